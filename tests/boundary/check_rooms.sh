#!/bin/sh
# The rooms of platform/ use each other only along the arrows that
# docs/architecture.md lists between "<!-- rooms -->" and "<!-- end of rooms -->"
# (lines "ROOM: ROOMS IT MAY INCLUDE"). A room is a folder of platform/ or one
# of its top-level files (platform/NAME.h, platform/NAME.cpp); platform/host.h,
# where the rooms meet, may be included by every room.
# Usage: check_rooms.sh SOURCE_DIR
set -u
cd "$1" || exit 1
arrows=$(sed -n '/<!-- rooms -->/,/<!-- end of rooms -->/p' docs/architecture.md | grep -E '^[[:space:]]*[a-z_]+:' |
  sed 's/^[[:space:]]*//')
if [ -z "$arrows" ]; then
  echo "docs/architecture.md lists no arrows between the rooms"
  exit 1
fi
room_of() {
  case "$1" in
    platform/*/*) r=${1#platform/}; echo "${r%%/*}" ;;
    platform/*) r=${1#platform/}; echo "${r%.*}" ;;
  esac
}
bad=""
for file in $(find platform -name '*.cpp' -o -name '*.h' | sort); do
  from=$(room_of "$file")
  allowed=$(printf '%s\n' "$arrows" | grep -E "^$from:" | sed 's/^[^:]*://')
  if ! printf '%s\n' "$arrows" | grep -q -E "^$from:"; then
    bad="$bad
$file: the room $from is not in docs/architecture.md"
    continue
  fi
  for target in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(platform\/[^"]*\)".*/\1/p' "$file"); do
    to=$(room_of "$target")
    [ "$to" = "$from" ] && continue
    [ "$target" = "platform/host.h" ] && continue
    case " $allowed " in
      *" $to "*) ;;
      *) bad="$bad
$file includes $target ($from may not use $to)" ;;
    esac
  done
done
if [ -n "$bad" ]; then
  echo "includes between the rooms of platform/ that docs/architecture.md does not allow:$bad"
  exit 1
fi
echo "the rooms of platform/ include one another only along the arrows of docs/architecture.md"
exit 0
