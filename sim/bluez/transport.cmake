# The --gatt-socket transport of tarvel-drive-sim: the drive's characteristics
# for the BlueZ stand-in (bluez_standin.py), which plays the radio. A Unix
# seqpacket socket, so POSIX only (the stand-in runs on Linux).
if(NOT WIN32)
  target_sources(tarvel-drive-sim PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gatt_socket.cpp)
endif()
