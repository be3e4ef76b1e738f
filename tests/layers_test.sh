#!/bin/sh
# Checks that includes run one way: each folder of src/ may include only the
# folders listed for it below (its own, and the layers beneath it). Tests,
# test fixtures and the binaries' mains sit on top and may include anything.
# Prints each include that breaks the rule and fails when there is one.
set -eu
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"

# folder: the folders it may include from.
allowed() {
  case "$1" in
    platform) echo "platform" ;;
    platform/*) echo "platform" ;;  # backends know only the boundary (and their own parts)
    core) echo "core platform" ;;
    ax | input | capture) echo "$1 core platform" ;;
    windows | menus) echo "$1 ax core platform" ;;
    server) echo "server ax input capture windows menus core platform" ;;
    record) echo "record ax input capture windows menus core platform" ;;
    mcp) echo "mcp server ax input capture windows menus core platform" ;;
    *) echo "" ;;
  esac
}

bad=0
cd "$src"
for file in $(find . -name '*.h' -o -name '*.cc' | sed 's#^\./##' | sort); do
  case "$file" in
    *_test.cc | *_test.h | *_testutil.h | *_fixture.h | *_main.cc) continue ;;
  esac
  folder=$(dirname "$file")
  may=$(allowed "$folder")
  for inc in $(sed -n 's#^\#include "\([^"]*\)".*#\1#p' "$file"); do
    target=$(dirname "$inc")
    case "$target" in
      .) continue ;;  # generated code beside the build, not a folder of src/
      platform/*) target=platform ;;
    esac
    ok=0
    for m in $may; do [ "$m" = "$target" ] && ok=1; done
    if [ $ok = 0 ]; then
      echo "$file includes $inc: $folder may include only from: ${may:-nothing listed}"
      bad=1
    fi
  done
done
exit $bad
