target_sources(tarvel_base PRIVATE
  base/error.cpp
  base/hex.cpp
  base/utf8.cpp
  base/wildcard.cpp
)
