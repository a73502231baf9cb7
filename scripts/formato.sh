#!/usr/bin/env bash
# Checks that every tracked C++ file under src, tools, tests, bench and fuzz
# is exactly as clang-format leaves it with the repository's .clang-format.
# Prints each file that differs and fails (exit status 1); changes nothing.
#
#   scripts/formato.sh            check every such file
#   scripts/formato.sh FILE...    check only these files
#
# To mend a file it names: clang-format -i FILE.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if ! command -v clang-format >/dev/null 2>&1; then
  echo "formato: clang-format not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  # Tracked files only, so build folders and scratch copies are never read;
  # outside a git checkout (an unpacked archive), every such file on disk.
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git -C "$root" ls-files -- src tools tests bench fuzz |
      grep -E '\.(cpp|cc|h|hpp)$' || true)
  else
    mapfile -t files < <(find src tools tests bench fuzz -type f \
      \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' \) | sort)
  fi
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "formato: no C++ files to check" >&2
  exit 2
fi

# One clang-format process per batch of files, two batches at a time:
# --dry-run --Werror reports "FILE:LINE:COL: error: code should be
# clang-formatted" for each difference and fails on any.
out=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 40 -P 2 clang-format --style=file --dry-run --Werror 2>&1) && rc=0 || rc=$?
differ=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$out" | sort -u)
if [ -n "$differ" ]; then
  n=$(wc -l <<<"$differ")
  sed 's/^/formato: /' <<<"$differ" >&2
  echo "formato: $n of ${#files[@]} file(s) differ from clang-format; mend each with: clang-format -i FILE" >&2
  exit 1
fi
if [ "$rc" -ne 0 ]; then
  # clang-format failed for another reason (a missing file, a bad .clang-format).
  printf '%s\n' "$out" >&2
  echo "formato: clang-format failed (exit status $rc)" >&2
  exit 1
fi
echo "formato: all ${#files[@]} files as clang-format leaves them"
