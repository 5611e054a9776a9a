target_sources(tarvel_objects PRIVATE
  api/client.cpp
  api/errors.cpp
  api/ranges.cpp
  api/session.cpp
  api/exports_session.cpp
  api/exports_objects.cpp
)
