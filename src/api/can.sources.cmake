target_sources(tarvel_objects PRIVATE api/exports_can.cpp)
