target_sources(tarvel_objects PRIVATE
  base/utf8.cpp
  link/client.cpp
  link/handler/deadline_lock.cpp
  link/handler/writer.cpp
  link/handler/exchange.cpp
  link/handler/rw_int.cpp
  link/handler/rw_txt.cpp
  link/util/transfer_log.cpp
  link/util/upper.cpp
)
