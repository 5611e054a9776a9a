# Pieces both CAN bindings and drivers share.
target_sources(tarvel_driver PRIVATE
  driver/can/bus_tap.cpp
  driver/can/exchange.cpp
  driver/can/frame_driver.cpp
  driver/can/poll_pacer.cpp
  driver/can/vendor_load.cpp
)
