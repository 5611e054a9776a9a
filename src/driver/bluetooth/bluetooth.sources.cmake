target_sources(tarvel_driver PRIVATE
  driver/bluetooth/receive_queue.cpp
  driver/bluetooth/driver.cpp
)
