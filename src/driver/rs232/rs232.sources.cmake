target_sources(tarvel_objects PRIVATE driver/rs232/driver.cpp)
