target_sources(tarvel_link PRIVATE link/bluetooth_client.cpp)
