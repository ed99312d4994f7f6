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

TABRIX_BUILD=$build "$source_dir/scripts/demo" "$tmp/demo" </dev/null >"$tmp/demo.out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "scripts/demo: status $status"
grep -q '^Tabrix is installed in C:\\TQ\.  Remove Tabrix Disk 2 from drive A\.$' "$tmp/demo.out" ||
  fail "no closing message"
grep -q "^== C:\\\\TQ is $tmp/demo/c/TQ on the host (28 files):\$" "$tmp/demo.out" || fail "no listing of C:\\TQ"
# The listing shows the diskettes' time stamps, kept by the installation.
grep -q ' 1994-03-15 04:20 tqsetup.hfc$' "$tmp/demo.out" || fail "tqsetup.hfc not listed with its stamp"
[ -f "$tmp/demo/c/TQ/tqtutor.fif" ] || fail "tqtutor.fif not installed"
grep -q 'Cannot' "$tmp/demo.out" && fail "the installation reported a failure"
echo "scripts/demo installed the sample set unattended"
exit 0
