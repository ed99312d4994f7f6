#!/bin/sh
# Installs the build into a fresh prefix and runs the programs from there,
# with no PATH entry or COMSPEC pointing at the build: the installed
# command.com beside them must be the one found.
# Usage: install_prefix.sh BUILD_DIR [TABRIX_DISKS]
set -u
build=$1
disks_tool=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "cmake --install failed"; }
for p in tqinstal fontinst command.com; do
  [ -x "$tmp/prefix/bin/$p" ] || fail "$p not installed as an executable in bin/"
done

# A clean machine: nothing of the build on PATH, no DOS settings.
run() {
  env -u COMSPEC -u DOS_CWD -u DOS_VIDEO_MODE -u DOS_MULTITASKER \
      $(env | sed -n 's/^\(DOS_DRIVE_[A-Z]\)=.*/-u \1/p') \
      PATH=/usr/bin:/bin "$@"
}

# Started outside a diskette, tqinstal refuses with its first message.
mkdir "$tmp/empty"
out=$(cd "$tmp/empty" && run "$tmp/prefix/bin/tqinstal" C:\\TQ </dev/null)
status=$?
[ "$status" -eq 1 ] || fail "tqinstal outside Disk 1: status $status, expected 1"
[ "$out" = "Installation must be executed from Tabrix Disk 1" ] || fail "tqinstal outside Disk 1 printed: $out"

# command.com runs from the prefix: a missing program is a bad command.
err=$(cd "$tmp/empty" && run "$tmp/prefix/bin/command.com" /c NOSUCH 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "command.com /c NOSUCH: status $status, expected 1"
[ "$err" = "Bad command or file name" ] || fail "command.com /c NOSUCH printed: $err"

if [ -n "$disks_tool" ]; then
  # A whole installation from a merged diskette set by the installed
  # tqinstal: its packed files only unpack if command.com is found beside it.
  "$disks_tool" --merged "$tmp/disks" >/dev/null || fail "tabrix-disks failed"
  mkdir "$tmp/c"
  (cd "$tmp/disks" && printf 'xxxxxxxx' | run env DOS_DRIVE_C="$tmp/c" "$tmp/prefix/bin/tqinstal" 'C:\TQ' /R /T \
      >"$tmp/tqinstal.out" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || { cat "$tmp/tqinstal.out"; fail "installation from the prefix: status $status"; }
  for f in tq.exe tqsetup.exe tq.ovl tq.cnf tq.hfc tqun.exe tqunin.dbf tqstates.ndx tqtutor.fif; do
    [ -f "$tmp/c/TQ/$f" ] || { cat "$tmp/tqinstal.out"; fail "C:\\TQ\\$f not installed"; }
  done
  grep -q 'Cannot' "$tmp/tqinstal.out" && { cat "$tmp/tqinstal.out"; fail "installation reported a failure"; }
fi
echo "installed programs work from $tmp/prefix/bin"
exit 0
