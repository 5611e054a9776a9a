#!/bin/sh
# without_libsystemd.sh PROGRAM [ARGS...]: runs PROGRAM where the system's
# libsystemd cannot be loaded: in a mount namespace of its own (private, so
# nothing outside sees it) with /dev/null mounted over every libsystemd.so.0
# of the system's library directories. Exit 77 (skipped) where mount
# namespaces are not permitted.
if ! unshare -m true 2>/dev/null; then
  echo "without_libsystemd: unshare -m is not permitted here: skipped"
  exit 77
fi
exec unshare -m --propagation private sh -c '
  for f in /usr/lib/*/libsystemd.so.0 /lib/*/libsystemd.so.0 /usr/lib64/libsystemd.so.0 /lib64/libsystemd.so.0 \
           /usr/lib/libsystemd.so.0 /lib/libsystemd.so.0; do
    if [ -e "$f" ]; then mount --bind /dev/null "$f" || exit 1; fi
  done
  exec "$@"' without_libsystemd "$@"
