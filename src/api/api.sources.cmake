target_sources(tarvel_objects PRIVATE
  api/client.cpp
  api/session.cpp
  api/exports_session.cpp
  api/exports_objects.cpp
)
