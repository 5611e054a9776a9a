target_sources(tarvel_objects PRIVATE
  driver/bluetooth/receive_queue.cpp
  driver/bluetooth/driver.cpp
)
