# The link-driver contract and the shared error values.
target_sources(tarvel_driver PRIVATE
  driver/driver.cpp
  driver/errors.cpp
)
