#!/bin/sh
# Checks that the C++ sources keep the style of .clang-format. Prints the
# files that do not, and fails when there is one.
set -eu
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
command -v clang-format >/dev/null || { echo "format: clang-format is not installed (scripts/install-deps)" >&2; exit 1; }
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then git ls-files -z '*.cc' '*.h'
  else find src tests bench -name '*.cc' -print0 -o -name '*.h' -print0; fi
}
if out=$(sources | xargs -0 clang-format --dry-run --Werror 2>&1); then exit 0; fi
echo "Not formatted as .clang-format says (mend with clang-format -i FILE):" >&2
echo "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/  \1/p' | sort -u >&2
exit 1
