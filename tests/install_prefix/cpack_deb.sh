#!/bin/sh
# Builds the Debian package from the build folder and checks what it holds.
# Usage: cpack_deb.sh BUILD_DIR CPACK
set -u
build=$1
cpack=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && "$cpack" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$tmp"/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$tmp/cpack.log"; fail "no .deb written"; }
contents=$(dpkg-deb --contents "$deb") || fail "dpkg-deb cannot read $deb"
for p in usr/bin/tqinstal usr/bin/fontinst usr/bin/tabrix-disks usr/lib/tabrix/command.com \
         usr/share/man/man1/tqinstal.1 usr/share/man/man7/tabrix-machine.7; do
  echo "$contents" | grep -q " \./$p\$" || { echo "$contents"; fail "$p missing from the package"; }
done
# No command.com on a user's PATH.
echo "$contents" | grep -q '/bin/command\.com$' && { echo "$contents"; fail "command.com in a bin folder"; }
# The binaries are stripped.
mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb cannot unpack $deb"
for p in usr/bin/tqinstal usr/bin/fontinst usr/bin/tabrix-disks usr/lib/tabrix/command.com; do
  readelf -S "$tmp/root/$p" | grep -q '\.symtab' && fail "$p is not stripped"
done
echo "$contents" | grep -q '/share/doc/tabrix-install/README.md$' || { echo "$contents"; fail "README.md missing"; }
echo "$contents" | grep -q '/share/doc/tabrix-install/docs/screens/tqinstal-instructions\.svg$' ||
  { echo "$contents"; fail "the docs' pictures are missing"; }
info=$(dpkg-deb --field "$deb" Package Maintainer) || fail "dpkg-deb --field failed"
echo "$info" | grep -q '^Package: tabrix-install$' || fail "package name: $info"
echo "$info" | grep -q '^Maintainer: .' || fail "no maintainer: $info"
echo "$(basename "$deb") holds the programs"
exit 0
