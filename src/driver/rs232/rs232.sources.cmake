target_sources(tarvel_driver PRIVATE driver/rs232/driver.cpp)
