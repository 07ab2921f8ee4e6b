#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and runs them one after
# another: every target, or only TARGET, for SECONDS each (60 by default).
#   scripts/fuzz.sh [TARGET|all] [SECONDS]
# Each run starts from seeds made afresh by fuzz_seeds (build/fuzz/seeds) and keeps the inputs
# it learns in build/fuzz/corpus/TARGET; a crash, leak or timeout leaves its input in
# build/fuzz/findings/TARGET and stops the script, except a timeout whose input runs within the
# timeout when run alone (a stall of a loaded machine). Logs go to build/fuzz/logs/TARGET.log.
# A finding that has been fixed belongs in fuzz/regressions/TARGET, which the tests replay.
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:-all}"
seconds="${2:-60}"
build=build/fuzz
lock="${ORV_BUILD_LOCK:-/tmp/orv-build.lock}"

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh needs clang with libFuzzer (Debian: clang libclang-rt-dev)" >&2
  exit 2
fi

mapfile -t all < <(cd fuzz && ls -- *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
if [ "$target" = all ]; then
  targets=("${all[@]}")
elif [ -f "fuzz/${target}_fuzz.cpp" ]; then
  targets=("$target")
else
  echo "unknown target '$target'; one of: ${all[*]}" >&2
  exit 2
fi

# Building shares the machine with other builds: one at a time. The fuzz preset builds in $build.
locked() { flock "$lock" "$@"; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  locked cmake --preset fuzz >/dev/null
fi
locked cmake --build --preset fuzz -j2 --target fuzz_seeds "${targets[@]/%/_fuzz}"

rm -rf "$build/seeds"
"$build/fuzz/fuzz_seeds" "$build/seeds"

# A loaded machine can stall one run past the timeout (the sanitizer's allocator, another build)
# for an input that is fast. timeout_not_reproduced runs the input of target $1's timeout alone,
# up to three times; when every run ends within the timeout, the input is kept aside in
# findings/TARGET/not-reproduced and the campaign goes on. A crash or a timeout that recurs
# stays a finding.
timeout_not_reproduced() {
  local t=$1 log="$build/logs/$1.log" input
  grep -q 'ERROR: libFuzzer: timeout' "$log" || return 1
  input=$(sed -n 's/.*Test unit written to \(.*timeout-[0-9a-f]*\).*/\1/p' "$log" | tail -1)
  [ -n "$input" ] && [ -f "$input" ] || return 1
  for _ in 1 2 3; do
    "$build/fuzz/${t}_fuzz" -timeout=10 -runs=1 "$input" >>"$build/logs/$t.rerun.log" 2>&1 || return 1
  done
  mkdir -p "$build/findings/$t/not-reproduced"
  mv "$input" "$build/findings/$t/not-reproduced/"
  echo "$t: timeout not reproduced when run alone (input kept in findings/$t/not-reproduced)"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
  inputs=("$build/corpus/$t" "$build/seeds/$t")
  [ -d "fuzz/regressions/$t" ] && inputs+=("fuzz/regressions/$t")
  echo "== $t for ${seconds}s"
  status=0
  "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t/" "${inputs[@]}" \
    >"$build/logs/$t.log" 2>&1 || status=$?
  grep -E '^#[0-9]+.*(DONE|pulse|NEW)' "$build/logs/$t.log" | tail -1 || true
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/logs/$t.log" || true
  if [ "$status" -ne 0 ] && timeout_not_reproduced "$t"; then
    status=0
  fi
  if [ "$status" -ne 0 ]; then
    echo "$t: finding, see $build/logs/$t.log and $build/findings/$t" >&2
    exit 1
  fi
done
