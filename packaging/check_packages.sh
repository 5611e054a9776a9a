#!/usr/bin/env bash
# Checks the packages of make_packages.sh as a user gets them, against the
# drive simulator of the tools package:
#   check_packages.sh PACKAGES WINDOWS_BUILD
# PACKAGES is make_packages.sh's folder; WINDOWS_BUILD gives the Wine prefix
# the Windows checks run in (its wineprefix/, made if missing). ./run test
# and ./run package --check run it. Each check prints PASS or FAIL with its
# time; the exit status is 1 when one failed, and the logs stay in
# PACKAGES.check/ then (or always, with TARVEL_KEEP_CHECKS=1).
set -euo pipefail
# No 'grep -q' after a pipe here: it leaves at the first match, the writer then
# dies of SIGPIPE and pipefail turns the pipeline's status around.

if [ $# -ne 2 ]; then
  echo "usage: check_packages.sh PACKAGES WINDOWS_BUILD" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
packages=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$packages.check
python=${TARVEL_PACKAGE_PYTHON:-/usr/bin/python3}
wine_run=$root/cmake/wine-run.sh
wine_prefix=$windows/wineprefix
# A COM port of the Wine prefix no test suite uses (they own 5 to 14).
com=21

version=$(sed -n 's/^libtarvel0_\(.*\)_amd64\.deb$/\1/p' <(ls "$packages"))
if [ -z "$version" ]; then
  echo "check_packages: no libtarvel0_*_amd64.deb in $packages" >&2
  exit 1
fi
zip_name=tarvel-$version-windows-x64
rm -rf "$work"
mkdir -p "$work"

# ---- helpers -------------------------------------------------------------

fail() {
  echo "check failed: $*" >&2
  exit 1
}

# run CMD...: runs CMD, with its standard output and error (carriage returns
# dropped) in $output and in the log; a failure of CMD fails the check.
run() {
  local rc=0
  output=$("$@" 2>&1) || rc=$?
  output=${output//$'\r'/}
  printf '$ %s\n%s\n' "$*" "$output"
  [ $rc -eq 0 ] || fail "exit status $rc: $*"
}

# expect PATTERN WHAT: a line of $output matches the extended regular
# expression PATTERN.
expect() {
  grep -q -E -- "$1" <<<"$output" || fail "$2: no line matches /$1/"
}

# unpack PACKAGE... DIR: the packages' files, as dpkg would install them, under DIR.
unpack() {
  local dir=${*: -1} p
  mkdir -p "$dir"
  for p in "${@:1:$#-1}"; do dpkg-deb -x "$packages/$p" "$dir"; done
}

# The simulators a check starts; each check runs in a subshell of its own
# that stops them on the way out, however it ends.
sims=()
stop_sims() {
  local pid
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# start_sim: a simulated drive (node 1) on a pty, from the tools package;
# sets sim_port to the pty's path.
start_sim() {
  local out
  out=$(mktemp "$work/sim.XXXXXX")
  "$debian/usr/bin/tarvel-drive-sim" --serial --node 1 "$@" >"$out" 2>&1 </dev/null &
  sims+=($!)
  for _ in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.05
  done
  sim_port=$(head -n 1 "$out")
  [[ $sim_port == /dev/* ]] || fail "the drive simulator did not start: $(cat "$out")"
}

# The statusword of a fresh simulated drive: 0x0240, switch on disabled.
statusword_ok='^read_statusword: \{"ok":true,"data":576,"unit":null,"error":null\}$'

# ---- Debian packages -----------------------------------------------------

debian=$work/debian
unpack libtarvel0_"$version"_amd64.deb libtarvel-dev_"$version"_amd64.deb tarvel_"$version"_amd64.deb "$debian"

check_debian_lintian() {
  run lintian --fail-on error --tag-display-limit 0 "$packages"/*.deb "$packages"/*.ddeb
}

check_debian_files() {
  local lib=$debian/usr/lib/libtarvel.so.$version dbg=$work/dbgsym id f
  [ "$(readlink "$debian/usr/lib/libtarvel.so.0")" = "libtarvel.so.$version" ] || fail "libtarvel.so.0 is no link to libtarvel.so.$version"
  [ "$(readlink "$debian/usr/lib/libtarvel.so")" = "libtarvel.so.0" ] || fail "libtarvel.so is no link to libtarvel.so.0"
  readelf -d "$lib" | grep 'Library soname: \[libtarvel\.so\.0\]' >/dev/null || fail "the SONAME is not libtarvel.so.0"
  # Stripped, with the debug information in the dbgsym package under its build id.
  unpack libtarvel0-dbgsym_"$version"_amd64.ddeb tarvel-dbgsym_"$version"_amd64.ddeb "$dbg"
  for f in "$lib" "$debian/usr/bin/tarvel" "$debian/usr/bin/tarvel-drive-sim"; do
    ! readelf -S "$f" | grep -E '\.debug_info|\.symtab' >/dev/null || fail "$f is not stripped"
    id=$(readelf -n "$f" 2>/dev/null | sed -n 's/^ *Build ID: *//p')
    [ -n "$id" ] || fail "$f has no build id"
    readelf -S "$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" | grep '\.debug_info' >/dev/null ||
      fail "no debug information for $f (build id $id) in the dbgsym packages"
  done
  run dpkg-deb -f "$packages/libtarvel-dev_${version}_amd64.deb" Depends
  [ "$output" = "libtarvel0 (= $version)" ] || fail "libtarvel-dev depends on '$output'"
  for f in include/tarvel/tarvel.h include/tarvel/tarvel_version.h lib/pkgconfig/tarvel.pc \
      lib/cmake/tarvel/tarvelConfig.cmake lib/cmake/tarvel/tarvelConfigVersion.cmake; do
    [ -f "$debian/usr/$f" ] || fail "libtarvel-dev lacks usr/$f"
  done
  # The man pages say what the installed programs' --help says.
  MANWIDTH=80 run man -l "$debian/usr/share/man/man1/tarvel.1.gz"
  expect '^ +read-text NODE OBJECT' "tarvel(1)"
  MANWIDTH=80 run man -l "$debian/usr/share/man/man1/tarvel-drive-sim.1.gz"
  expect '^ +--can-hub$' "tarvel-drive-sim(1)"
  # Bash completion, from the installed tool's --help.
  PATH=$debian/usr/bin:$PATH run bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; _tarvel; echo "${COMPREPLY[*]}"; }
    complete_words tarvel mo
    complete_words tarvel --sim=c
    complete_words tarvel ports ""' _ "$debian/usr/share/bash-completion/completions/tarvel"
  [ "$output" = $'mode move monitor\n--sim=can --sim=cxcan\nserial pcan cxcan' ] || fail "bash completion"
}

check_debian_tool() {
  run "$debian/usr/bin/tarvel" --version
  expect "^tarvel $version" "tarvel --version"
  # --sim runs the packaged tarvel-drive-sim beside the tool.
  run "$debian/usr/bin/tarvel" --sim name status
  expect 'Tarvel simulated servo drive' "tarvel --sim name"
  expect '0x0240 \(switch on disabled\)' "tarvel --sim status"
}

check_debian_c_host() {
  start_sim
  # pkg-config, as the README builds a program.
  local flags libdir
  flags=$(PKG_CONFIG_PATH=$debian/usr/lib/pkgconfig pkg-config --cflags --libs tarvel)
  libdir=$(PKG_CONFIG_PATH=$debian/usr/lib/pkgconfig pkg-config --variable=libdir tarvel)
  # shellcheck disable=SC2086
  run cc -Wall -Wextra -Werror "$root/packaging/checks/host.c" $flags -Wl,-rpath,"$libdir" -o "$work/host-pc"
  run "$work/host-pc" "$sim_port"
  expect "$statusword_ok" "host built with pkg-config"
  # find_package(tarvel).
  run cmake -S "$root/packaging/checks" -B "$work/host-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$debian/usr" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror"
  run cmake --build "$work/host-cmake"
  run "$work/host-cmake/host" "$sim_port"
  expect "$statusword_ok" "host built with find_package(tarvel)"
}

check_debian_python() {
  # The runtime package alone, found where an installed one is: the package
  # from a folder of its own (no source tree beside it), LD_LIBRARY_PATH
  # standing in for /usr/lib.
  local runtime=$work/runtime-only
  unpack libtarvel0_"$version"_amd64.deb "$runtime"
  mkdir -p "$work/py"
  cp -r "$root/python/tarvel" "$work/py/"
  start_sim
  run env -C / -u TARVEL_LIBRARY PYTHONPATH="$work/py" LD_LIBRARY_PATH="$runtime/usr/lib" "$python" -c '
import sys, tarvel
with tarvel.Drive.serial(sys.argv[1], 115200) as drive:
    print("statusword", drive.statusword, drive.name)
print("library", tarvel.Library().path)' "$sim_port"
  expect '^statusword 576 Tarvel simulated servo drive$' "Python on libtarvel0"
  expect '^library libtarvel\.so\.0$' "the library Python loads"
}

check_debian_abi() {
  local dbg=$work/abi-dbgsym
  unpack libtarvel0-dbgsym_"$version"_amd64.ddeb "$dbg"
  run cmake -DLIB="$debian/usr/lib/libtarvel.so.$version" -DDEBUG_DIR="$dbg/usr/lib/debug" \
    -DRECORD="$root/tests/abi/libtarvel.so.0.abi" -DFUNCTIONS=37 -DHEADERS="$debian/usr/include" \
    -DWORK="$work/abi" -P "$root/tests/abi/check_abi.cmake"
}

check_csharp() {
  local zipped=$work/zip-csharp
  unzip -q "$packages/$zip_name.zip" "$zip_name/csharp/*" -d "$zipped"
  run mcs -nologo -warnaserror -out:"$work/StatusWord.exe" "$zipped/$zip_name/csharp/Tarvel.cs" \
    "$root/packaging/checks/StatusWord.cs"
  start_sim
  LD_LIBRARY_PATH=$debian/usr/lib run mono "$work/StatusWord.exe" "$sim_port"
  expect "$statusword_ok" "C# read_statusword"
  # Text both ways in UTF-8: the argument reaches the library, its error text comes back.
  expect '^list_ports: \{"ok":false,"data":null,"unit":null,"error":"invalid type: ÄRGER"\}$' "C# text argument"
  expect '^get_last_error_msg: invalid type: ÄRGER$' "C# get_last_error_msg"
}

# ---- Windows zip ---------------------------------------------------------

zipped=$work/zip
unzip -q "$packages/$zip_name.zip" -d "$zipped"
kit=$zipped/$zip_name

check_windows_files() {
  local f
  for f in README.md bin/tarvel.dll bin/tarvel.exe bin/tarvel-drive-sim.exe bin/tarvel-demo.exe \
      lib/tarvel.lib lib/libtarvel.dll.a lib/tarvel.def include/tarvel/tarvel.h include/tarvel/tarvel_version.h \
      csharp/Tarvel.cs; do
    [ -f "$kit/$f" ] || fail "the zip lacks $f"
  done
  for f in "$kit"/bin/*; do
    ! x86_64-w64-mingw32-objdump -h "$f" | grep '\.debug_info' >/dev/null || fail "$f is not stripped"
    run cmake -DFILE="$f" -DDUMP=x86_64-w64-mingw32-objdump -P "$root/tests/dll_deps/check_dll_deps.cmake"
  done
  # The .def and the import libraries name every function of the header, and only those.
  local declared
  declared=$(sed -n 's/^TARVEL_API [^(]*[ *]\([a-z_0-9]*\)(.*/\1/p' "$kit/include/tarvel/tarvel.h" | sort)
  [ "$(echo "$declared" | wc -l)" -eq 37 ] || fail "the header declares $(echo "$declared" | wc -l) functions"
  [ "$(awk '$1 != "EXPORTS" { print $1 }' "$kit/lib/tarvel.def" | sort)" = "$declared" ] || fail "tarvel.def differs from the header"
  for f in tarvel.lib libtarvel.dll.a; do
    [ "$(x86_64-w64-mingw32-nm "$kit/lib/$f" | sed -n 's/^.* T \([a-z_0-9]*\)$/\1/p' | sort -u)" = "$declared" ] ||
      fail "$f does not import exactly the header's functions"
  done
  run cmake -DLIB="$kit/bin/tarvel.dll" -DHEADER="$kit/include/tarvel/tarvel.h" -DDUMP=x86_64-w64-mingw32-objdump \
    -DWINDOWS=ON -P "$root/tests/exports/check_exports.cmake"
}

# wine PROGRAM.exe ARGS...: under Wine in the Windows build's prefix; Wine's
# own messages go to wine.log of the work folder, the program's to stdout.
wine() {
  "$wine_run" "$wine_prefix" "$@" 2>>"$work/wine.log"
}

# wine_with_sim PROGRAM.exe ARGS...: the same with a simulated drive on COM$com.
wine_with_sim() {
  "$root/tests/e2e/with_simulators.sh" "$debian/usr/bin/tarvel-drive-sim" "$wine_run" "$wine_prefix" \
    "$com:--node 1" -- "$@" 2>>"$work/wine.log"
}

check_windows_c_host() {
  # As Visual Studio links a host: the header's dllimport declarations and
  # tarvel.lib, nothing looked up at run time. Once with MinGW's linker, and
  # once for the MSVC ABI with lld-link (link.exe's rules).
  local dir=$work/windows-host exe
  mkdir -p "$dir"
  run x86_64-w64-mingw32-gcc-posix -Wall -Wextra -Werror -I "$kit/include" "$root/packaging/checks/host.c" \
    "$kit/lib/tarvel.lib" -o "$dir/host.exe"
  printf 'LIBRARY kernel32.dll\nEXPORTS\nGetStdHandle\nWriteFile\nGetCommandLineA\nExitProcess\n' >"$dir/kernel32.def"
  run llvm-dlltool -m i386:x86-64 -d "$dir/kernel32.def" -l "$dir/kernel32.lib"
  run clang --target=x86_64-pc-windows-msvc -Wall -Wextra -Werror -O1 -I "$kit/include" \
    -c "$root/packaging/checks/msvc_host.c" -o "$dir/msvc_host.obj"
  run lld-link /nologo /entry:start /subsystem:console /nodefaultlib /out:"$dir/msvc_host.exe" \
    "$dir/msvc_host.obj" "$kit/lib/tarvel.lib" "$dir/kernel32.lib"
  cp "$kit/bin/tarvel.dll" "$dir/"
  for exe in host.exe msvc_host.exe; do
    x86_64-w64-mingw32-objdump -p "$dir/$exe" | grep 'DLL Name: tarvel\.dll' >/dev/null || fail "$exe does not import tarvel.dll"
    ! x86_64-w64-mingw32-objdump -p "$dir/$exe" | grep -E 'GetProcAddress|LoadLibrary' >/dev/null ||
      fail "$exe looks functions up at run time"
    run wine_with_sim "$dir/$exe" "COM$com"
    expect "$statusword_ok" "$exe under Wine"
  done
}

check_windows_tools() {
  run wine "$kit/bin/tarvel.exe" --version
  expect "^tarvel $version" "tarvel.exe --version"
  run wine_with_sim "$kit/bin/tarvel.exe" --serial "COM$com" status
  expect '0x0240 \(switch on disabled\)' "tarvel.exe status under Wine"
  # tarvel-demo.exe starts tarvel-drive-sim.exe beside it as hub and drive.
  run wine "$kit/bin/tarvel-demo.exe" --sim=can name status
  expect 'Tarvel simulated servo drive' "tarvel-demo.exe --sim=can under Wine"
}

# ---- Python wheels -------------------------------------------------------

# readme_example PORT VENV: runs the README's first Python example in VENV,
# on the drive at PORT instead of /dev/ttyUSB0, then names the library loaded.
readme_example() {
  local script
  script=$("$python" - "$root/README.md" "$1" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = text[text.index("\n## Python\n"):]
print(re.search(r"^```python\n(.*?)^```$", section, re.M | re.S).group(1).replace("/dev/ttyUSB0", sys.argv[2]))
print("print('library', tarvel.Library().path)")
EOF
)
  env -C / -u TARVEL_LIBRARY -u LD_LIBRARY_PATH "$2/bin/python" - <<<"$script"
}

check_wheel_linux() {
  local venv=$work/venv
  # The wheel is the same on every machine: it names no source tree.
  ! unzip -l "$packages/tarvel-$version-py3-none-linux_x86_64.whl" | grep _built_from >/dev/null ||
    fail "the wheel names the tree it was built from"
  run "$python" -m venv "$venv"
  run "$venv/bin/pip" install -q --no-index "$packages/tarvel-$version-py3-none-linux_x86_64.whl"
  start_sim
  run readme_example "$sim_port" "$venv"
  expect 'Tarvel simulated servo drive' "the README's example"
  expect "^library $venv/lib/python[0-9.]+/site-packages/tarvel/libtarvel\.so$" "the library the wheel's package loads"
}

check_wheel_windows() {
  local target=$work/wheel-windows
  run "$python" -m pip install -q --no-index --no-deps --only-binary=:all: --platform win_amd64 --target "$target" \
    "$packages/tarvel-$version-py3-none-win_amd64.whl"
  cmp "$target/tarvel/tarvel.dll" "$kit/bin/tarvel.dll" || fail "the wheel's tarvel.dll is not the zip's"
  # On Windows the package's first place is the DLL inside it.
  run env -C / "$python" -c '
import sys
sys.platform = "win32"
sys.path.insert(0, sys.argv[1])
from tarvel import _loader
print(_loader.candidate_paths()[0])' "$target"
  [ "$output" = "$target/tarvel/tarvel.dll" ] || fail "the package looks first at $output on Windows"
}

# ---- running -------------------------------------------------------------

checks=(debian_lintian debian_files debian_tool debian_c_host debian_python debian_abi csharp
  windows_files windows_c_host windows_tools wheel_linux wheel_windows)
failed=()
for check in "${checks[@]}"; do
  start=$(date +%s%N)
  log=$work/$check.log
  # A subshell of its own, as a plain command: inside an if or || the
  # shell would ignore set -e in it and a failed step would pass.
  set +e
  (
    set -e
    trap stop_sims EXIT
    "check_$check"
  ) >"$log" 2>&1 </dev/null
  rc=$?
  set -e
  if [ $rc -eq 0 ]; then
    ms=$((($(date +%s%N) - start) / 1000000))
    printf 'PASS  %-16s %3d.%d s\n' "$check" $((ms / 1000)) $((ms % 1000 / 100))
  else
    printf 'FAIL  %-16s (log: %s)\n' "$check" "${log#"$root"/}"
    tail -n 25 "$log" | sed 's/^/      /'
    failed+=("$check")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "check_packages: ${#failed[@]} of ${#checks[@]} checks failed: ${failed[*]}"
  exit 1
fi
[ -n "${TARVEL_KEEP_CHECKS:-}" ] || rm -rf "$work"
echo "check_packages: ${#checks[@]} checks passed"
