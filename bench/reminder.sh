#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Expiry check benchmark: the check as the timer starts it (orv-certtool-reminder --check-expiry)
# beside the least a Qt program needs to post one notification (bench/startup/minimal_notifier,
# Qt's core and D-Bus modules), and, for reference, the check through orv-certtool --check-expiry,
# which hands its process over to the check's program. All run on a private session bus
# (dbus-daemon) with a notification server of the benchmark's own, and the check has one account
# due, so each program posts exactly one notification.
#   bench/reminder.sh [ROUNDS]        (9 rounds unless given)
# Every round starts each program once, in an order that rotates, and takes its peak memory (the
# maximum resident set of /usr/bin/time -v) and its wall time. The medians are printed with their
# ratios to the minimal notifier's; the goal: the check's peak memory at most 1.5x.
# ORV_SKIP_BUILD=1 takes the built programs as they are.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

readonly tool="$root/build/default/bin/orv-certtool"
readonly reminder="$root/build/default/libexec/orv-certtool/orv-certtool-reminder"
readonly bench_build="$root/build/startup-bench"
readonly notifier="$bench_build/minimal_notifier"
readonly lock="${ORV_BUILD_LOCK:-/tmp/orv-build.lock}"
readonly rounds="${1:-9}"

die() {
  printf 'reminder.sh: %s\n' "$*" >&2
  exit 1
}

[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive number, not '$rounds'"
[ -x /usr/bin/time ] || die "/usr/bin/time is missing"
command -v dbus-daemon >/dev/null || die "dbus-daemon is missing"

if [ -z "${ORV_SKIP_BUILD:-}" ]; then
  # Builds share the machine with other builds: one at a time.
  flock "$lock" cmake --preset default >/dev/null
  flock "$lock" cmake --build --preset default --target orv-certtool orv-certtool-reminder
  flock "$lock" cmake -S bench/startup -B "$bench_build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  flock "$lock" cmake --build "$bench_build" --target minimal_notifier
fi
for program in "$tool" "$reminder" "$notifier"; do
  [ -x "$program" ] || die "missing $program: build first"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orv-reminder.XXXXXX")
bus_pid="" server_pid=""
cleanup() {
  for pid in $server_pid $bus_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

dbus-daemon --session --nofork --print-address=1 >"$work/bus.address" 2>"$work/bus.log" &
bus_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/bus.address" ] && break
  sleep 0.05
done
address=$(head -n 1 "$work/bus.address")
[ -n "$address" ] || die "dbus-daemon gave no address: $(cat "$work/bus.log")"

# The same surroundings for every program: the private bus, folders of their own, no display.
mkdir -p "$work/home" "$work/state/orv-certtool" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES
  DBUS_SESSION_BUS_ADDRESS="$address" HOME="$work/home" XDG_STATE_HOME="$work/state"
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8)

"${run_env[@]}" "$notifier" --serve >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  grep -qx serving "$work/server.out" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || die "the notification server stopped: $(cat "$work/server.out")"
  sleep 0.05
done
grep -qx serving "$work/server.out" || die "the notification server did not start"

# One account due in 12 days, its certificate file as recorded; the check's "reminded today" file
# is removed before each run of the check, so every run posts its notification.
pfx="$work/home/A123456789_ORV.pfx"
printf 'PFX bytes of the benchmark' >"$pfx"
read -r modified size < <(stat -c '%.9Y %s' "$pfx")
not_after=$(date -u -d '+12 days 1 hour' +%Y%m%d%H%M%S+0000)
printf 'orv-certtool certificates 1\nA123456789\t01A2B3\t%s\t%s\t%s\t%s\n' \
  "$not_after" "${modified/./}" "$size" "$pfx" >"$work/state/orv-certtool/certificates"

names=(notifier reminder orv-certtool)
declare -A commands=(
  [notifier]="$notifier"
  [reminder]="$reminder --check-expiry"
  [orv-certtool]="$tool --check-expiry"
)

# measure NAME: runs the program once and prints "MILLISECONDS MAX_RSS_KB".
measure() {
  local name=$1 report="$work/time.out" started ended
  rm -f "$work/state/orv-certtool/reminded"
  started=$(date +%s%N)
  # shellcheck disable=SC2086 # the command holds its arguments
  "${run_env[@]}" /usr/bin/time -v -o "$report" ${commands[$name]} >"$work/$name.out" 2>&1 ||
    die "$name failed: $(cat "$work/$name.out")"
  ended=$(date +%s%N)
  if [ "$name" != notifier ] && grep -q . "$work/$name.out"; then
    die "$name said: $(cat "$work/$name.out")"
  fi
  printf '%s %s\n' "$(((ended - started) / 1000000))" \
    "$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$report")"
}

declare -A times=() peaks=()
for round in $(seq 1 "$rounds"); do
  for i in "${!names[@]}"; do
    name=${names[$(((i + round) % ${#names[@]}))]}
    read -r ms kb < <(measure "$name")
    times[$name]+="$ms "
    peaks[$name]+="$kb "
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Each run posted its notification: a check that found nothing due would be measured doing less.
posted=$(grep -cx posted "$work/server.out" || true)
[ "$posted" -eq $((rounds * ${#names[@]})) ] ||
  die "the server got $posted notifications, not one from each of $((rounds * ${#names[@]})) runs"

base_ms=$(median "${times[notifier]}")
base_kb=$(median "${peaks[notifier]}")
printf '%-14s %10s %8s %14s %8s\n' program "time (ms)" ratio "peak RSS (kB)" ratio
for name in "${names[@]}"; do
  ms=$(median "${times[$name]}")
  kb=$(median "${peaks[$name]}")
  printf '%-14s %10s %8s %14s %8s\n' "$name" "$ms" "$(ratio "$ms" "$base_ms")" "$kb" \
    "$(ratio "$kb" "$base_kb")"
done
printf 'medians of %s rounds; goal: the check (reminder) at most 1.5x the notifier in peak RSS\n' \
  "$rounds"
