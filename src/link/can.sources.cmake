target_sources(tarvel_objects PRIVATE link/can_clients.cpp)
