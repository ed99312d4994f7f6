#!/bin/sh
# scripts/demo without a terminal, as CI and pipes run it: the unattended
# installation from the sample set, with every file listed where it went.
# Usage: demo_unattended.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; cat "$tmp/demo.out"; exit 1; }
# A file of the installation, in whichever letter case it was written (DOS
# programs write capitals).
installed() { ls "$1" 2>/dev/null | grep -qix "$2"; }

TABRIX_BUILD=$build "$source_dir/scripts/demo" "$tmp/demo" </dev/null >"$tmp/demo.out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "scripts/demo: status $status"
grep -q '^Tabrix is installed in C:\\TQ\.  Remove Tabrix Disk 2 from drive A\.$' "$tmp/demo.out" ||
  fail "no closing message"
grep -q "^== C:\\\\TQ is $tmp/demo/c/TQ on the host (28 files):\$" "$tmp/demo.out" || fail "no listing of C:\\TQ"
# The listing shows the diskettes' time stamps, kept by the installation.
grep -q ' 1994-03-15 04:20 TQSETUP.HFC$' "$tmp/demo.out" || fail "TQSETUP.HFC not listed with its stamp"
installed "$tmp/demo/c/TQ" tqtutor.fif || fail "tqtutor.fif not installed"
# From the diskette images, joined, when DOSBox and mtools are there.
if command -v dosbox >/dev/null && command -v mcopy >/dev/null && command -v nasm >/dev/null; then
  grep -q "^== unattended: tqinstal C:\\\\TQ /R /T, drive A: = $tmp/demo/disks/disk1.img+" "$tmp/demo.out" ||
    fail "the unattended run was not from the joined images"
fi
grep -q 'Cannot' "$tmp/demo.out" && fail "the installation reported a failure"

# Run again on its own folder, it replaces what it wrote and keeps the rest.
echo mine >"$tmp/demo/notes.txt"
TABRIX_BUILD=$build "$source_dir/scripts/demo" "$tmp/demo" </dev/null >"$tmp/demo.out" 2>&1 ||
  fail "scripts/demo on its own folder: status $?"
[ "$(cat "$tmp/demo/notes.txt")" = mine ] || fail "a file of the user's in the demo's folder was lost"

# A folder that is not its own is refused and left as it was; a relative DIR
# is taken from where the user stands.
mkdir "$tmp/user" "$tmp/user/work"
echo keep >"$tmp/user/work/letter.txt"
(cd "$tmp/user" && TABRIX_BUILD=$build "$source_dir/scripts/demo" work </dev/null >"$tmp/demo.out" 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "scripts/demo on a user's folder: status $status, expected 2"
[ "$(cat "$tmp/demo.out")" = "scripts/demo: $tmp/user/work is not empty and was not made by scripts/demo; name a new or empty folder" ] ||
  fail "scripts/demo on a user's folder printed something else"
[ "$(ls -A "$tmp/user/work")" = letter.txt ] && [ "$(cat "$tmp/user/work/letter.txt")" = keep ] ||
  fail "the user's folder was changed"
(cd "$tmp/user" && TABRIX_BUILD=$build "$source_dir/scripts/demo" fresh </dev/null >"$tmp/demo.out" 2>&1) ||
  fail "scripts/demo on a new relative folder: status $?"
installed "$tmp/user/fresh/c/TQ" tqtutor.fif || fail "a relative DIR was not taken from the caller's folder"

echo "scripts/demo installed the sample set unattended, and kept the user's files"
exit 0
