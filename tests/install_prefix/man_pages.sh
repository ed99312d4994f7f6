#!/bin/sh
# The manual pages render without a warning, and man shows each one.
# Usage: man_pages.sh MAN_DIR
set -u
dir=$1
fail() { echo "FAIL: $*"; exit 1; }
for page in tqinstal.1 fontinst.1 tabrix-disks.1 tabrix-machine.7; do
  [ -f "$dir/$page" ] || fail "$page missing"
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$dir/$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$dir/$page" 2>&1) || fail "man -l $page failed: $text"
  echo "$text" | grep -q '^NAME' || fail "man -l $page shows no NAME section"
done
echo "the manual pages render cleanly"
exit 0
