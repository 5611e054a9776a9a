target_sources(tarvel_objects PRIVATE link/bluetooth_client.cpp)
