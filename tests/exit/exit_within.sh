#!/usr/bin/env bash
# Runs a host that ends with a session open, with the drive it needs, and
# fails unless the host is gone within the time given.
#   exit_within.sh SECONDS SIM serial|pcan WINE_RUN|- -- HOST LIBRARY return|exit|unload
# serial: a simulated drive on a pty (natively) or on COM5 of the Wine
# prefix (WINE_RUN is wine-run.sh PREFIX; "-" runs natively).
# pcan: the host runs inside with_can_bus.sh, on the simulated PCAN-USB adapter.
set -euo pipefail

seconds=$1 sim=$2 kind=$3 wine_run=$4
shift 4
wine_prefix=""
if [ "$wine_run" != "-" ]; then
  wine_prefix=$1
  shift
fi
[ "${1:-}" = "--" ] && shift
host=$1 library=$2 how=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

run_host() {  # run_host PORT_OR_BUS
  local status=0
  local start=$SECONDS
  if [ "$wine_run" = "-" ]; then
    timeout -s KILL "$seconds" "$host" "$library" "$kind" "$1" "$how" || status=$?
  else
    timeout -s KILL "$seconds" "$wine_run" "$wine_prefix" "$host" "$library" "$kind" "$1" "$how" || status=$?
  fi
  if [ "$status" = 137 ]; then
    echo "exit_within: the host did not end within $seconds s after ending by $how" >&2
    return 1
  fi
  echo "exit_within: the host ended by $how with status $status after $((SECONDS - start)) s"
  return "$status"
}

if [ "$kind" = pcan ]; then
  # with_can_bus.sh exports TARVEL_SIM_CAN_HUB for the command it runs.
  export -f run_host
  export seconds host library kind how wine_run wine_prefix
  exec "$here/../can_e2e/with_can_bus.sh" "$sim" -- bash -c 'run_host USB0'
fi

dir=$(mktemp -d)
out="$dir/sim.out"
if [ "$wine_run" = "-" ]; then
  port="$dir/drive"
  link="$port"
else
  # A COM port of the prefix of its own for each way of ending, so that the
  # tests can run side by side.
  case $how in return) n=11 ;; exit) n=12 ;; *) n=13 ;; esac
  port="COM$n"
  link="$wine_prefix/dosdevices/com$n"
  "$wine_run" "$wine_prefix" cmd /c "exit 0" >/dev/null  # the prefix must exist first
fi
"$sim" --serial --link "$link" --node 1 >"$out" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; wait $sim_pid 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 100); do
  [ -s "$out" ] && break
  sleep 0.05
done
run_host "$port"
