#!/usr/bin/env bash
# Runs a Windows test under Wine with simulated drives on COM ports of its
# Wine prefix: each drive is the native tarvel-drive-sim on a pty, linked as
# PREFIX/dosdevices/comN.
#   with_simulators.sh SIM WINE_RUN PREFIX "N:sim options" ... -- PROGRAM.exe [ARGS...]
# The simulators are stopped when the command ends, however it ends.
set -euo pipefail

sim=$1 wine_run=$2 prefix=$3
shift 3
drives=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  drives+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
if [ ! -x "$sim" ]; then
  echo "with_simulators: no native simulator at $sim (build the linux preset first)" >&2
  exit 1
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# The prefix must exist before links go into it (a new prefix is made from scratch).
"$wine_run" "$prefix" cmd /c "exit 0" >/dev/null
for drive in "${drives[@]}"; do
  n=${drive%%:*}
  read -r -a options <<<"${drive#*:}"
  out=$(mktemp)
  "$sim" --serial --link "$prefix/dosdevices/com$n" "${options[@]}" >"$out" 2>&1 &
  pids+=($!)
  # It prints the port's path once it serves.
  for _ in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.05
  done
  if [ ! -s "$out" ]; then
    echo "with_simulators: the simulator for COM$n did not start" >&2
    exit 1
  fi
  rm -f "$out"
done

"$wine_run" "$prefix" "$@"
