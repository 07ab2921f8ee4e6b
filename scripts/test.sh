#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: first in the normal build, then
# again under AddressSanitizer + UndefinedBehaviorSanitizer. `--quick` skips the sanitizer run.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=(default asan)
[ "${1:-}" = "--quick" ] && presets=(default)

scripts/install-deps.sh
for preset in "${presets[@]}"; do
  echo "== $preset build"
  scripts/build.sh "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$(nproc)"
done
