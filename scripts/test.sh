#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, then builds and runs every test: first in the normal build, then
# again under AddressSanitizer + UndefinedBehaviorSanitizer.
#   scripts/test.sh [--quick] [--tsan]
# --quick skips the AddressSanitizer run; --tsan adds, after the others, the ThreadSanitizer run
# of the library, tqcrypt, service client, orv-rasim, controller, workflow and end-to-end tests
# (the tsan preset).
# `scripts/test.sh --quick --tsan` is the normal run and the ThreadSanitizer one. In CI (CI set)
# every build treats a warning as an error (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

asan=asan
tsan=
for option in "$@"; do
  case "$option" in
    --quick) asan= ;;
    --tsan) tsan=tsan ;;
    *)
      echo "usage: scripts/test.sh [--quick] [--tsan]" >&2
      exit 2
      ;;
  esac
done
presets=(default $asan $tsan)

scripts/install-deps.sh
for preset in "${presets[@]}"; do
  echo "== $preset build"
  scripts/build.sh "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$(nproc)"
done
