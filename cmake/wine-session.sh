#!/usr/bin/env bash
# One Wine session for a whole test run:
#   wine-session.sh start|end PREFIX
# The first Windows program of a prefix starts Wine's server and its service
# programs, and they keep that program's standard output and error open for as
# long as the session lasts: ctest then waits for the pipe of a test that ended
# long ago, and times it out. `start` makes a keeper, whose output is
# /dev/null, the session's first program and keeps the session open with it;
# `end` (the cleanup after the last test) ends the keeper and the session.
set -euo pipefail

action=${1:-} prefix=${2:-}
case $action:$prefix in
  start:/?* | end:/?*) ;;
  *) echo "usage: wine-session.sh start|end PREFIX (an absolute path)" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
keeper_pid=$prefix.session
# The keeper ends by itself after this, should `end` never come.
keeper_limit_s=${TARVEL_WINE_SESSION_LIMIT_S:-5400}

end_session() {
  if [ -s "$keeper_pid" ]; then
    # The keeper leads a process group of its own (setsid).
    kill -TERM -- "-$(cat "$keeper_pid")" 2>/dev/null || true
    rm -f "$keeper_pid"
  fi
  WINEPREFIX=$prefix timeout 30 "${TARVEL_WINESERVER:-wineserver}" -k 2>/dev/null || true
}

if [ "$action" = end ]; then
  end_session
  exit 0
fi

end_session  # a keeper left by a run that was killed
rm -f "$keeper_pid"
export keeper_pid keeper_limit_s here prefix
# shellcheck disable=SC2016
setsid bash -c 'echo $$ >"$keeper_pid"; exec timeout "$keeper_limit_s" "$here/wine-run.sh" "$prefix" \
  cmd /c "ping -n $keeper_limit_s 127.0.0.1 >nul"' </dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$keeper_pid" ] && break; sleep 0.05; done
# A second program, waited for: once it has run, the prefix exists and the
# session with its services is up (started by the keeper or by this one, both
# without the test's output).
"$here/wine-run.sh" "$prefix" cmd /c "exit 0" </dev/null >/dev/null 2>&1
if ! kill -0 "$(cat "$keeper_pid")" 2>/dev/null; then
  echo "wine-session: the keeper ended at once; each test's programs start the session themselves" >&2
fi
