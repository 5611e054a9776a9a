# What the library may do while the process ends.
target_sources(tarvel_platform PRIVATE platform/${TARVEL_PLATFORM}/process_end.cpp)
