#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Plants a badly formatted file beside a well formatted one in a scratch clone with the tree's
# .clang-format and expects the format check to name it alone and fail; once the file is
# formatted, the check must pass.
#   planted_format.sh CHECK CLANG_FORMAT_FILE
set -euo pipefail
check=$(realpath "$1")
style=$(realpath "$2")
command -v "${CLANG_FORMAT:-clang-format}" >/dev/null || {
  echo "SKIP: clang-format is missing"
  exit 77
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
git init -q .
cp "$style" .clang-format
mkdir -p src
# 97 columns with the pointer at the type: formatted for the tree's style, not for the default one.
cat >good.cpp <<'CPP'
// SPDX-License-Identifier: Apache-2.0
#include <string>

int CountCharactersOfTheLongestPossibleNameInTheWholeTreeOfThisProject(const std::string* name) {
  return static_cast<int>(name->size());
}
CPP
printf 'int  Planted( int *value ){return *value;}\n' >src/planted.cpp
printf 'int  Untracked( ){return 0;}\n' >untracked.cpp
git add good.cpp src/planted.cpp .clang-format

if output=$("$check" "$scratch" 2>/dev/null); then
  echo "the check passed a tree with a badly formatted file:"
  echo "$output"
  exit 1
fi
[ "$output" = src/planted.cpp ] || {
  echo "expected the check to name src/planted.cpp alone, it named:"
  echo "$output"
  exit 1
}

"${CLANG_FORMAT:-clang-format}" -i src/planted.cpp
output=$("$check" "$scratch") || {
  echo "the check failed once the file was formatted:"
  echo "$output"
  exit 1
}
echo "the check named the planted file and passed it once formatted"
