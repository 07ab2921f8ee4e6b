# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# What CI changes in the builds the scripts configure; sourced, not run:
#   source scripts/lib/ci.sh
#   cmake --preset NAME "${ci_configure_options[@]}"

# in_ci: whether this runs in CI, which CI services say by setting CI (mostly to "true").
in_ci() {
  case "${CI:-}" in
    '' | false | 0) return 1 ;;
    *) return 0 ;;
  esac
}

# In CI a warning is an error; elsewhere warnings stay warnings. The option is given at every
# configure, since a tree configured before keeps its cached setting.
ci_configure_options=()
if in_ci; then
  ci_configure_options+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
fi
