#!/usr/bin/env bash
# Makes every package of tarvel from the linux and windows builds (built
# beforehand, as ./run package and ./run test do) into one folder:
#   make_packages.sh LINUX_BUILD WINDOWS_BUILD OUT
# - Debian packages: CPack's, finished with dpkg-deb (finish_deb);
# - the Windows zip: CPack's;
# - Python wheels: the package of python/ with the stripped library of the
#   Debian package (linux_x86_64) or of the zip (win_amd64) inside it;
# - SHA256SUMS, and the sizes on standard output.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: make_packages.sh LINUX_BUILD WINDOWS_BUILD OUT" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
linux=$(cd "$1" && pwd) windows=$(cd "$2" && pwd)
out=$(mkdir -p "$3" && cd "$3" && pwd)
work=$out.work
python=${TARVEL_PACKAGE_PYTHON:-/usr/bin/python3}
version=$(sed -n 's/^#define TARVEL_VERSION_STRING "\(.*\)"$/\1/p' "$linux/include/tarvel/tarvel_version.h")
if [ -z "$version" ]; then
  echo "make_packages: no version in $linux/include/tarvel/tarvel_version.h" >&2
  exit 1
fi

rm -rf "$out" "$work"
mkdir -p "$out" "$work"
trap 'rm -rf "$work"' EXIT

# finish_deb DEB: what CPack leaves undone, then the package compressed (once:
# CPack writes it uncompressed).
# - A dbgsym package lists its files in md5sums by CPack's staging paths, and
#   has no doc folder: the md5sums are written again, and its doc folder is
#   its main package's (a link, as debhelper makes it; it depends on it).
# - A library package triggers ldconfig instead of calling it from postinst
#   and postrm.
finish_deb() {
  local deb=$1 tree name
  tree=$work/finish/$(basename "$deb")
  mkdir -p "$work/finish"
  dpkg-deb -R "$deb" "$tree"
  name=$(dpkg-deb -f "$deb" Package)
  if [[ $name == *-dbgsym ]]; then
    mkdir -p "$tree/usr/share/doc"
    ln -s "${name%-dbgsym}" "$tree/usr/share/doc/$name"
  fi
  if [ -f "$tree/DEBIAN/shlibs" ]; then
    rm -f "$tree/DEBIAN/postinst" "$tree/DEBIAN/postrm"
    echo "activate-noawait ldconfig" >"$tree/DEBIAN/triggers"
    chmod 0644 "$tree/DEBIAN/triggers"
  fi
  (cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 -r md5sum) >"$tree/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz -b "$tree" "$out/$(basename "$deb")" >/dev/null
}

echo "make_packages: Debian packages (CPack, $linux)"
cpack --config "$linux/CPackConfig.cmake" -B "$work/deb" >"$work/cpack-deb.log" 2>&1 ||
  { cat "$work/cpack-deb.log" >&2; exit 1; }
shopt -s nullglob
debs=("$work"/deb/*.deb "$work"/deb/*.ddeb)
if [ ${#debs[@]} -eq 0 ]; then
  echo "make_packages: CPack made no Debian package" >&2
  exit 1
fi
for deb in "${debs[@]}"; do finish_deb "$deb"; done

echo "make_packages: Windows zip (CPack, $windows)"
cpack --config "$windows/CPackConfig.cmake" -B "$work/zip" >"$work/cpack-zip.log" 2>&1 ||
  { cat "$work/cpack-zip.log" >&2; exit 1; }
zip=tarvel-$version-windows-x64.zip
mv "$work/zip/$zip" "$out/"
unzip -q "$out/$zip" -d "$work/zipped"

# make_wheel LIBRARY PLATFORM NAME: the wheel of python/ for PLATFORM with
# LIBRARY inside the package as NAME, where the package looks first.
make_wheel() {
  local library=$1 platform=$2 name=$3 stage=$work/wheel-$2
  mkdir -p "$stage"
  # The package as it is in the tree, without a library or build left there.
  tar -C "$root/python" --exclude=./tests --exclude=__pycache__ --exclude='*.egg-info' --exclude=./build \
    --exclude=./tarvel/libtarvel.so --exclude=./tarvel/tarvel.dll --exclude=./tarvel/_built_from \
    -cf - . | tar -C "$stage" -xf -
  cp "$library" "$stage/tarvel/$name"
  # A wheel of no Python version or ABI of its own (ctypes), for one platform.
  (cd "$stage" && "$python" setup.py -q bdist_wheel --python-tag py3 --plat-name "$platform" -d "$out") \
    >"$work/wheel-$platform.log" 2>&1 || { cat "$work/wheel-$platform.log" >&2; exit 1; }
}
echo "make_packages: Python wheels"
dpkg-deb -x "$out/libtarvel0_${version}_amd64.deb" "$work/runtime"
make_wheel "$work/runtime/usr/lib/libtarvel.so.$version" linux_x86_64 libtarvel.so
make_wheel "$work/zipped/tarvel-$version-windows-x64/bin/tarvel.dll" win_amd64 tarvel.dll

(cd "$out" && sha256sum -- * >SHA256SUMS)

echo "make_packages: in ${out#"$root"/}/"
{
  for f in "$out"/*; do
    [ "$(basename "$f")" = SHA256SUMS ] || printf '%10d  %s\n' "$(stat -c %s "$f")" "$(basename "$f")"
  done
  printf '%10d  %s\n' "$(stat -c %s "$work/runtime/usr/lib/libtarvel.so.$version")" \
    "libtarvel.so.$version (stripped, in libtarvel0)"
  printf '%10d  %s\n' "$(stat -c %s "$work/zipped/tarvel-$version-windows-x64/bin/tarvel.dll")" \
    "tarvel.dll (stripped, in the zip)"
} | sed 's/^/  /'
