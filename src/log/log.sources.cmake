target_sources(tarvel_log PRIVATE log/logger.cpp)
