target_sources(tarvel_link PRIVATE link/can_clients.cpp)
