#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that clang-format, with the tree's .clang-format, would change no tracked C or C++ file:
#   scripts/check-format.sh [ROOT]      (ROOT: the clone to check, this one unless given)
# Names every file it would change and fails; `clang-format -i FILE` mends one. CLANG_FORMAT names
# another clang-format program. Exits 77 when there is none, as a skipped test does.
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
readonly clang_format=${CLANG_FORMAT:-clang-format}

command -v "$clang_format" >/dev/null || {
  echo "check-format.sh: $clang_format is missing: run scripts/install-deps.sh" >&2
  exit 77
}
[ -f "$root/.clang-format" ] || {
  echo "check-format.sh: $root has no .clang-format" >&2
  exit 1
}

cd "$root"
mapfile -d '' -t files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.inc')
# A file deleted in the working tree but not yet in the index is no longer there to check.
present=()
for file in "${files[@]}"; do
  [ -f "$file" ] && present+=("$file")
done
[ ${#present[@]} -gt 0 ] || {
  echo "check-format.sh: no C or C++ files tracked in $root"
  exit 0
}

# One run over every file; clang-format finds the .clang-format above each file itself and reports
# a file it would change as "FILE:LINE:COLUMN: error: code should be clang-formatted".
status=0
output=$("$clang_format" --dry-run --Werror --ferror-limit=1 "${present[@]}" 2>&1) || status=$?
mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
  <<<"$output" | sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '%s\n' "${unformatted[@]}"
  echo "check-format.sh: clang-format would change ${#unformatted[@]} of ${#present[@]} files" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  printf '%s\n' "$output" >&2
  echo "check-format.sh: $clang_format failed" >&2
  exit 1
fi
echo "check-format.sh: all ${#present[@]} C and C++ files are formatted"
