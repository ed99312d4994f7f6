#!/bin/sh
# Installs the build into a fresh prefix and runs the programs from there,
# with no PATH entry or COMSPEC pointing at the build: the installed
# command.com in lib/tabrix must be the one found.
# Usage: install_prefix.sh BUILD_DIR VERSION
set -u
build=$1
version=$2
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
# Every file that the build names as needed at run time is installed.
[ -s "$build/runtime-files.txt" ] || fail "the build names no runtime files"
while read -r f; do
  name=${f##*/}
  [ -f "$tmp/prefix/bin/$name" ] || [ -f "$tmp/prefix/lib/tabrix/$name" ] || fail "$name not installed"
done <"$build/runtime-files.txt"
for p in dos-sfx-stub.exe dos-tqfifpk.exe dos-tqinstal.exe dos-lzsfx.exe DATEREC.COM WAITJOB.COM JOBCODE.COM; do
  [ -f "$tmp/prefix/lib/tabrix/$p" ] || fail "$p not installed in lib/tabrix/"
done
for page in man1/tqinstal.1 man1/fontinst.1 man1/tabrix-disks.1 man7/tabrix-machine.7; do
  [ -f "$tmp/prefix/share/man/$page" ] || fail "manual page $page not installed"
done
# Every link of the installed docs to another file (a doc, a picture) leads
# to an installed file.
doc="$tmp/prefix/share/doc/tabrix-install"
[ -f "$doc/README.md" ] && [ -f "$doc/docs/host.md" ] || fail "the docs are not installed"
[ -f "$doc/docs/screens/tqinstal-listing.svg" ] || fail "the pictures are not installed"
for page in $(find "$doc" -name '*.md'); do
  for target in $(grep -o '](\([^)#]*\)' "$page" | sed 's/^](//' | grep -v '^[a-z]*:' | sort -u); do
    [ -f "$(dirname "$page")/$target" ] || fail "${page#$doc/} links to $target, which is not installed"
  done
done

# A clean machine: nothing of the build on PATH, no DOS settings.
run() {
  env -u COMSPEC -u DOS_CWD -u DOS_VIDEO_MODE -u DOS_MULTITASKER -u DOS_HOST_PROGRAMS \
      $(env | sed -n 's/^\(DOS_DRIVE_[A-Z]\)=.*/-u \1/p') \
      PATH=/usr/bin:/bin "$@"
}

# Started outside a diskette, tqinstal refuses with its first message.
mkdir "$tmp/empty"
out=$(cd "$tmp/empty" && run "$tmp/prefix/bin/tqinstal" C:\\TQ </dev/null 2>"$tmp/err")
status=$?
[ "$status" -eq 1 ] || fail "tqinstal outside Disk 1: status $status, expected 1"
[ "$out" = "Installation must be executed from Tabrix Disk 1" ] || fail "tqinstal outside Disk 1 printed: $out"
grep -q "^DOS_DRIVE_A is not set, so drive A: is the working folder $tmp/empty" "$tmp/err" ||
  fail "tqinstal outside Disk 1 said: $(cat "$tmp/err")"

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

# A whole installation from a merged diskette set by the installed
# tqinstal: its packed files (host programs on a folder, so asked for) only
# unpack if command.com is found in lib/tabrix.
"$tmp/prefix/bin/tabrix-disks" --merged "$tmp/disks" >/dev/null || fail "tabrix-disks failed"
# The installed tool finds the DOS programs in lib/tabrix too.
"$tmp/prefix/bin/tabrix-disks" --dos-programs "$tmp/dos-disks" >/dev/null || fail "tabrix-disks --dos-programs failed"
cmp -s "$tmp/dos-disks/disk1/TQEXE.EXE" "$tmp/disks/TQEXE.EXE" && fail "--dos-programs wrote the host stub"
mkdir "$tmp/c"
(cd "$tmp/disks" && printf 'xxxxxxxx' | run env DOS_DRIVE_C="$tmp/c" DOS_HOST_PROGRAMS=1 "$tmp/prefix/bin/tqinstal" 'C:\TQ' /R /T \
    >"$tmp/tqinstal.out" 2>&1)
status=$?
[ "$status" -eq 0 ] || { cat "$tmp/tqinstal.out"; fail "installation from the prefix: status $status"; }
for f in TQ.EXE TQSETUP.EXE TQ.OVL TQ.CNF TQ.HFC TQUN.EXE TQUNIN.DBF TQSTATES.NDX TQTUTOR.FIF; do
  [ -f "$tmp/c/TQ/$f" ] || { cat "$tmp/tqinstal.out"; fail "C:\\TQ\\$f not installed"; }
done
grep -q 'Cannot' "$tmp/tqinstal.out" && { cat "$tmp/tqinstal.out"; fail "installation reported a failure"; }

# And from diskette images whose packed files are DOS programs: DOSBox runs
# them with the installed command.com, DATEREC.COM, WAITJOB.COM and JOBCODE.COM.
if command -v dosbox >/dev/null && command -v mcopy >/dev/null; then
  "$tmp/prefix/bin/tabrix-disks" --dos-programs --images "$tmp/images" >/dev/null || fail "tabrix-disks --images failed"
  mkdir "$tmp/c2"
  joined="$tmp/images/disk1.img+$tmp/images/disk2.img+$tmp/images/disk3.img"
  (cd "$tmp/empty" && printf 'xxxx' | run env DOS_DRIVE_A="$joined" DOS_DRIVE_C="$tmp/c2" DOS_CWD='A:\' \
      "$tmp/prefix/bin/tqinstal" 'C:\TQ' /R /T >"$tmp/images.out" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || { cat "$tmp/images.out"; fail "installation from the images: status $status"; }
  [ "$(ls "$tmp/c2/TQ" | wc -l)" -eq 28 ] || { cat "$tmp/images.out"; fail "not 28 files installed from the images"; }
  grep -q 'Cannot' "$tmp/images.out" && { cat "$tmp/images.out"; fail "installation from the images reported a failure"; }
fi
echo "installed programs work from $tmp/prefix/bin"
exit 0
