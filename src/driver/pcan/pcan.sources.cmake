target_sources(tarvel_objects PRIVATE
  driver/pcan/binding.cpp
  driver/pcan/driver.cpp
  driver/pcan/listing.cpp
  driver/pcan/loader.cpp
  driver/pcan/new_lib.cpp
)
