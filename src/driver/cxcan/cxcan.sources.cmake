target_sources(tarvel_objects PRIVATE
  driver/cxcan/binding.cpp
  driver/cxcan/driver.cpp
  driver/cxcan/listing.cpp
  driver/cxcan/loader.cpp
  driver/cxcan/new_lib.cpp
)
