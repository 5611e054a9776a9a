#!/usr/bin/env bash
# Runs a command with the BlueZ stand-in as the system's Bluetooth stack: a
# private D-Bus bus (named by DBUS_SYSTEM_BUS_ADDRESS for the command, as the
# D-Bus client's standard rule reads it) with sim/bluez/bluez_standin.py on it
# and tarvel-drive-sim behind that. Both are stopped when the command ends,
# however it ends.
#   with_bluez_standin.sh BUS_CONFIG PYTHON STANDIN DRIVE_SIM [STANDIN_OPTIONS...] -- COMMAND [ARGS...]
set -euo pipefail

config=$1 python=$2 standin=$3 drive_sim=$4
shift 4
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift

work=$(mktemp -d)
daemon=
stand_in=
cleanup() {
  # The stand-in ends with its input (and takes the drive simulator with it).
  exec 3>&- 2>/dev/null || true
  if [ -n "$stand_in" ]; then
    for _ in $(seq 100); do kill -0 "$stand_in" 2>/dev/null || break; sleep 0.05; done
    kill "$stand_in" 2>/dev/null || true
    wait "$stand_in" 2>/dev/null || true
  fi
  if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

dbus-daemon --config-file="$config" --nofork --print-address=1 >"$work/address" 2>/dev/null &
daemon=$!
for _ in $(seq 200); do [ -s "$work/address" ] && break; sleep 0.05; done
address=$(head -n 1 "$work/address")
[ -n "$address" ] || { echo "with_bluez_standin: dbus-daemon gave no address" >&2; exit 1; }

mkfifo "$work/in"
"$python" "$standin" --drive-sim "$drive_sim" --bus "$address" "${options[@]}" <"$work/in" >"$work/out" &
stand_in=$!
exec 3>"$work/in"
for _ in $(seq 400); do grep -q '^ready$' "$work/out" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready$' "$work/out" || { echo "with_bluez_standin: the stand-in did not start" >&2; exit 1; }

DBUS_SYSTEM_BUS_ADDRESS=$address "$@"
