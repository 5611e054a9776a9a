#!/usr/bin/env bash
# Runs a test with a virtual CAN bus around it: a hub and the simulated drives
# the CAN end-to-end tests expect (see bus_under_test.h), each the native
# tarvel-drive-sim, with TARVEL_SIM_CAN_HUB naming the hub for the test.
#   with_can_bus.sh SIM -- COMMAND [ARGS...]
# Under Wine COMMAND is the wine-run.sh line; the simulated vendor DLLs in the
# test reach the hub on 127.0.0.1 like any native program. The simulators are
# stopped when the command ends, however it ends.
set -euo pipefail

sim=$1
shift
[ "${1:-}" = "--" ] && shift
if [ ! -x "$sim" ]; then
  echo "with_can_bus: no native simulator at $sim (build the linux preset first)" >&2
  exit 1
fi

pids=()
outs=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "${outs[@]}"
}
trap cleanup EXIT

# start NAME OPTIONS...: starts a simulator and prints the address line it
# prints once it serves (bounded wait).
start() {
  local name=$1
  shift
  local out
  out=$(mktemp)
  outs+=("$out")
  "$sim" "$@" >"$out" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    [ -s "$out" ] && break
    sleep 0.05
  done
  if [ ! -s "$out" ]; then
    echo "with_can_bus: the $name did not start" >&2
    return 1
  fi
  head -n 1 "$out"
}

# Not in a command substitution: its subshell would keep the hub's pid from cleanup.
hub_line=$(mktemp)
outs+=("$hub_line")
start hub --can-hub 0 >"$hub_line"
hub=$(cat "$hub_line")
start "drive 1" --can "$hub" --node 1 >/dev/null
start "drive 2" --can "$hub" --node 2 --foreign-frame >/dev/null
start "drive 3" --can "$hub" --node 3 --short-length 4 >/dev/null
start "drive 4" --can "$hub" --node 4 --silent >/dev/null

export TARVEL_SIM_CAN_HUB=$hub
"$@"
