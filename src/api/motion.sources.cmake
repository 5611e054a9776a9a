# The drive motion calls.
target_sources(tarvel_api PRIVATE
  api/motion_conversions.cpp
  api/motion_calls.cpp
)
