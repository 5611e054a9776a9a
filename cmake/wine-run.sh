#!/usr/bin/env bash
# Runs a Windows executable under Wine in a Wine prefix of its own (inside the
# build tree), so tests never touch ~/.wine and a clean build starts clean.
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# Tests run in parallel share the prefix: the first one creates it under a
# lock, the others wait for it. Every wait is bounded.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: wine-run.sh PREFIX PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
prefix=$1
shift
case $prefix in
  /?*) ;;
  *) echo "wine-run: PREFIX must be an absolute path, not '$prefix'" >&2; exit 2 ;;
esac

wine=${TARVEL_WINE:-wine}
wineserver=${TARVEL_WINESERVER:-wineserver}
init_timeout_s=${TARVEL_WINE_INIT_TIMEOUT_S:-300}

export WINEPREFIX=$prefix
# Quiet Wine: its fixme/err chatter would bury the test output.
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: console tests need neither, and installing them asks.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Console programs only; no window, even when a display is around.
unset DISPLAY WAYLAND_DISPLAY

ready=$prefix/.tarvel-prefix-ready
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  if ! flock -w "$init_timeout_s" 9; then
    echo "wine-run: timed out after ${init_timeout_s}s waiting for the Wine prefix $prefix" >&2
    exit 1
  fi
  if [ ! -f "$ready" ]; then
    # A half-made prefix (an earlier run was killed) is made again from scratch.
    rm -rf "$prefix"
    if ! timeout "$init_timeout_s" "$wine" wineboot -i >"$prefix.init.log" 2>&1 9>&-; then
      echo "wine-run: creating the Wine prefix $prefix failed; see $prefix.init.log" >&2
      exit 1
    fi
    # wineboot returns before the server has written the registry out.
    timeout "$init_timeout_s" "$wineserver" -w 9>&- || true
    touch "$ready"
  fi
  flock -u 9
  exec 9>&-
fi

exec "$wine" "$@"
