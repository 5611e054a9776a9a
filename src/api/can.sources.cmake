target_sources(tarvel_api PRIVATE api/exports_can.cpp)
