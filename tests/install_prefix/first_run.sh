#!/bin/sh
# The README's first command as a newcomer runs it: a fresh copy of the tree
# (what git would commit, no build folder), `scripts/demo DIR` with no
# terminal and no locale, building into the copy's own build/. It must
# install all 28 files with the diskettes' sizes and dates, with status 0.
# Then `cmake --install` of that build into a prefix, and the installed
# programs install from the images (install_prefix.sh).
# Usage: tests/install_prefix/first_run.sh   (from anywhere in the tree)
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$top/tests/install_prefix
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/demo.out" ] && tail -60 "$tmp/demo.out"; exit 1; }

mkdir "$tmp/clone" "$tmp/home"
(cd "$top" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp -P --parents -t "$tmp/clone") ||
  fail "the tree could not be copied"
[ -e "$tmp/clone/build" ] && fail "the copy holds a build folder"

# A newcomer's shell: nothing of ours in the environment, no terminal.
env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$tmp/home" \
    "$tmp/clone/scripts/demo" "$tmp/demo" </dev/null >"$tmp/demo.out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "scripts/demo on a fresh copy: status $status"
grep -q "^== C:\\\\TQ is $tmp/demo/c/TQ on the host (28 files):\$" "$tmp/demo.out" || fail "not 28 files listed"
sed -n '/^== C:\\TQ is/,$p' "$tmp/demo.out" | grep '^-' | awk '{print $5, $6, $7, $8}' >"$tmp/listing"
diff "$here/first_run.expected" "$tmp/listing" >"$tmp/diff" || { cat "$tmp/diff"; fail "sizes, dates or names differ"; }
grep -q 'Cannot' "$tmp/demo.out" && fail "the installation reported a failure"

version=$(sed -n 's/^project(tabrix_install VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
sh "$here/install_prefix.sh" "$tmp/clone/build" "$version" || fail "the fresh build's installation"
echo "a fresh copy's scripts/demo installed the 28 files; its build installs and runs"
