#!/bin/sh
# The programs' code sees the host only through the DOS services and the PC:
# nothing in screen/, dialog/, install/ or fontinst/ includes another part of
# platform/, or a POSIX or other system header beyond the C and C++ libraries.
# Usage: check_includes.sh SOURCE_DIR
set -u
cd "$1" || exit 1
bad=$(grep -n '^[[:space:]]*#[[:space:]]*include' $(find screen dialog install fontinst -name '*.cpp' -o -name '*.h') |
  grep -v -E '#[[:space:]]*include[[:space:]]*"(screen|dialog|install|fontinst)/' |
  grep -v -E '#[[:space:]]*include[[:space:]]*"platform/(dos/dos|pc/pc)\.h"' |
  grep -v -E '#[[:space:]]*include[[:space:]]*<c[a-z]+>' |
  grep -v -E '#[[:space:]]*include[[:space:]]*<(algorithm|array|string|vector|utility|limits|new|type_traits|initializer_list|iterator|functional|memory|map|set)>')
if [ -n "$bad" ]; then
  echo "includes across the host boundary:"
  echo "$bad"
  exit 1
fi
echo "the programs' code includes only dos.h and pc.h of the platform"
exit 0
