#!/bin/sh
# Installs the build into a fresh prefix and runs the programs from there,
# with no PATH entry or COMSPEC pointing at the build: the installed
# command.com in lib/tabrix must be the one found.
# Usage: install_prefix.sh BUILD_DIR VERSION [TABRIX_DISKS]
# (TABRIX_DISKS only says that the sample tool was built.)
set -u
build=$1
version=$2
disks_tool=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "cmake --install failed"; }
for p in tqinstal fontinst tabrix-disks; do
  [ -x "$tmp/prefix/bin/$p" ] || fail "$p not installed as an executable in bin/"
done
# command.com is no command for a user's PATH.
[ -e "$tmp/prefix/bin/command.com" ] && fail "command.com installed in bin/"
for p in command.com tabrix-dsk sfx-stub tqfifpk; do
  [ -x "$tmp/prefix/lib/tabrix/$p" ] || fail "$p not installed in lib/tabrix/"
done
if command -v nasm >/dev/null; then
  for p in dos-sfx-stub.exe dos-tqfifpk.exe dos-tqinstal.exe dos-lzsfx.exe DATEREC.COM; do
    [ -f "$tmp/prefix/lib/tabrix/$p" ] || fail "$p not installed in lib/tabrix/"
  done
fi
for page in man1/tqinstal.1 man1/fontinst.1 man1/tabrix-disks.1 man7/tabrix-machine.7; do
  [ -f "$tmp/prefix/share/man/$page" ] || fail "manual page $page not installed"
done
# Every picture the docs show lies in screens/ beside them.
doc="$tmp/prefix/share/doc/tabrix-install"
for picture in $(grep -ho 'screens/[a-z0-9-]*\.svg' "$doc"/*.md | sort -u); do
  [ -f "$doc/$picture" ] || fail "$picture, shown in the docs, is not installed"
done
[ -f "$doc/screens/tqinstal-listing.svg" ] || fail "the pictures are not installed"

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

# Help and version come before anything else: no Disk 1 check, no screen.
for p in tqinstal fontinst tabrix-disks; do
  out=$(cd "$tmp/empty" && run "$tmp/prefix/bin/$p" --help </dev/null 2>&1)
  status=$?
  [ "$status" -eq 0 ] || fail "$p --help: status $status"
  echo "$out" | grep -q "^usage: $p\|^Usage: $p" || fail "$p --help printed: $out"
  echo "$out" | grep -q "$p(1)" || fail "$p --help names no manual page: $out"
  out=$(cd "$tmp/empty" && run "$tmp/prefix/bin/$p" --version </dev/null 2>&1)
  [ "$out" = "$p (Tabrix installation tools) $version" ] || fail "$p --version printed: $out"
done
for p in tqinstal fontinst; do
  out=$(cd "$tmp/empty" && run "$tmp/prefix/bin/$p" --help </dev/null 2>&1)
  echo "$out" | grep -q 'DOS_DRIVE_A' || fail "$p --help names no DOS_* settings: $out"
done

out=$(cd "$tmp/empty" && run "$tmp/prefix/lib/tabrix/command.com" --help </dev/null 2>&1)
[ $? -eq 0 ] || fail "command.com --help: status not 0"
echo "$out" | grep -q '^Usage: command.com /c LINE$' || fail "command.com --help printed: $out"

# command.com runs from the prefix: a missing program is a bad command.
err=$(cd "$tmp/empty" && run "$tmp/prefix/lib/tabrix/command.com" /c NOSUCH 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "command.com /c NOSUCH: status $status, expected 1"
[ "$err" = "Bad command or file name" ] || fail "command.com /c NOSUCH printed: $err"

if [ -n "$disks_tool" ]; then
  # A whole installation from a merged diskette set by the installed
  # tqinstal: its packed files only unpack if command.com is found in lib/tabrix.
  "$tmp/prefix/bin/tabrix-disks" --merged "$tmp/disks" >/dev/null || fail "tabrix-disks failed"
  if command -v nasm >/dev/null; then
    # The installed tool finds the DOS programs in lib/tabrix too.
    "$tmp/prefix/bin/tabrix-disks" --dos-programs "$tmp/dos-disks" >/dev/null || fail "tabrix-disks --dos-programs failed"
    cmp -s "$tmp/dos-disks/disk1/TQEXE.EXE" "$tmp/disks/TQEXE.EXE" && fail "--dos-programs wrote the host stub"
  fi
  mkdir "$tmp/c"
  (cd "$tmp/disks" && printf 'xxxxxxxx' | run env DOS_DRIVE_C="$tmp/c" "$tmp/prefix/bin/tqinstal" 'C:\TQ' /R /T \
      >"$tmp/tqinstal.out" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || { cat "$tmp/tqinstal.out"; fail "installation from the prefix: status $status"; }
  for f in TQ.EXE TQSETUP.EXE TQ.OVL TQ.CNF TQ.HFC TQUN.EXE TQUNIN.DBF TQSTATES.NDX TQTUTOR.FIF; do
    [ -f "$tmp/c/TQ/$f" ] || { cat "$tmp/tqinstal.out"; fail "C:\\TQ\\$f not installed"; }
  done
  grep -q 'Cannot' "$tmp/tqinstal.out" && { cat "$tmp/tqinstal.out"; fail "installation reported a failure"; }
fi
echo "installed programs work from $tmp/prefix/bin"
exit 0
