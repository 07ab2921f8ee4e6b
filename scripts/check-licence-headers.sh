#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Lists the tracked source, script and build files that do not name their licence with an SPDX
# line near the top, and fails when there is any.
#   scripts/check-licence-headers.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
missing=0
while IFS= read -r file; do
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: Apache-2.0'; then
    echo "no SPDX line: $file"
    missing=1
  fi
done < <(git ls-files -- '*.cpp' '*.h' '*.c' '*.js' '*.css' '*.sh' '*.py' '*.cmake' \
  '*CMakeLists.txt' '.ci/run')
exit "$missing"
