# What the library may do while the process ends.
target_sources(tarvel_objects PRIVATE platform/${TARVEL_PLATFORM}/process_end.cpp)
