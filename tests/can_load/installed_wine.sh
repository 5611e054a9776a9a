#!/usr/bin/env bash
# Runs the installed-vendor-library test under Wine as a user's machine has
# it: the stand-in PCAN-Basic DLL as PCANBasic.dll in the Wine prefix's system
# directory, the stand-in VCI DLL as ControlCAN.dll beside the test executable,
# and a virtual CAN bus around the run. Both files are removed afterwards,
# however the run ends.
#   installed_wine.sh WINE_RUN PREFIX TEST.exe PCAN_STANDIN CXCAN_STANDIN NATIVE_SIM
set -euo pipefail

wine_run=$1 prefix=$2 exe=$3 pcan=$4 cxcan=$5 sim=$6

# The prefix is made on first use; its system directory is needed before.
"$wine_run" "$prefix" "$exe" --gtest_list_tests >/dev/null

system32=$prefix/drive_c/windows/system32
beside=$(dirname "$exe")/ControlCAN.dll
cleanup() { rm -f "$system32/PCANBasic.dll" "$beside"; }
trap cleanup EXIT
cp "$pcan" "$system32/PCANBasic.dll"
cp "$cxcan" "$beside"

"$(dirname "$0")/../can_e2e/with_can_bus.sh" "$sim" -- "$wine_run" "$prefix" "$exe"
