target_sources(tarvel_link PRIVATE
  link/client.cpp
  link/types/datatype.cpp
  link/util/bytes.cpp
  link/util/index.cpp
  link/util/transfer_log.cpp
  link/util/upper.cpp
  link/handler/chk.cpp
  link/handler/cmd.cpp
  link/handler/deadline_lock.cpp
  link/handler/writer.cpp
  link/handler/exchange.cpp
  link/handler/rw_int.cpp
  link/handler/read_each.cpp
  link/handler/rw_txt.cpp
)
