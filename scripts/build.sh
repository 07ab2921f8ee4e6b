#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures and builds one preset (default: "default"; "asan" for the sanitizer build), either
# everything or only the TARGETs named after it:
#   scripts/build.sh [PRESET [TARGET...]]
# The presets hand ccache the source root as its base folder, so clones in other folders share
# its objects. In CI (CI set, as CI services do) a warning is an error (scripts/lib/ci.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
shift || true
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
# shellcheck source=scripts/lib/ci.sh
source scripts/lib/ci.sh
cmake --preset "$preset" "${ci_configure_options[@]}" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
