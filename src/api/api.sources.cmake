target_sources(tarvel_api PRIVATE
  api/envelope.cpp
  api/error_store.cpp
  api/exports_frame.cpp
  api/client.cpp
  api/errors.cpp
  api/ranges.cpp
  api/session.cpp
  api/exports_session.cpp
  api/exports_objects.cpp
)
