#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Startup benchmark: orv-certtool beside a minimal Qt Widgets window (the yardstick) and, for
# reference, the same window with the web engine's libraries loaded but no web view made
# ("weblib"), the same window with libcurl and OpenSSL loaded ("netlib"), the same window in
# Traditional Chinese with the tool's face ("chinese"), that one with libcurl and OpenSSL loaded
# too ("chinese-net", the tool's unavoidable parts together), and a minimal Qt WebEngine window,
# in one run on a virtual display (Xvfb).
#   bench/startup.sh [ROUNDS]        (5 rounds unless given)
#   ORV_STARTUP_PROGRAMS="widgets chinese-net orv-certtool" bench/startup.sh   (only those)
# Every round starts each program once, in an order that rotates from round to round, and takes
#   - first window: the time from the program's start until its first top-level window is mapped
#     (bench/startup/startup_probe, which watches the X server's MapNotify events);
#   - memory at rest: REST seconds (ORV_STARTUP_REST, 3 unless set) after the window appeared,
#     the PSS and the RSS of the process and all its descendants, from /proc/PID/smaps_rollup.
# orv-certtool runs in test mode against a local orv-rasim on 127.0.0.1:8443 (the tool's test
# address, which must be free), so its version check passes and it rests at the login bar with
# no web pane opened. The medians are printed with their ratios to the minimal Qt Widgets window
# and the tool's with its ratios to chinese-net; the goals, against chinese-net: first window at
# most 1.3x, memory at rest (RSS) at most 1.7x.
# ORV_SKIP_BUILD=1 takes the built programs as they are.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/lib/rasim.sh
source "$root/scripts/lib/rasim.sh"

readonly tool="$root/build/default/bin/orv-certtool"
readonly rasim="$root/build/default/rasim/orv-rasim"
readonly bench_build="$root/build/startup-bench"
readonly probe="$bench_build/startup_probe"
readonly lock="${ORV_BUILD_LOCK:-/tmp/orv-build.lock}"
readonly rounds="${1:-5}"
readonly rest="${ORV_STARTUP_REST:-3}"

die() {
  printf 'startup.sh: %s\n' "$*" >&2
  exit 1
}

[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive number, not '$rounds'"

if [ -z "${ORV_STARTUP_DISPLAY:-}" ]; then
  if [ -z "${ORV_SKIP_BUILD:-}" ]; then
    # Builds share the machine with other builds: one at a time.
    flock "$lock" cmake --preset default >/dev/null
    flock "$lock" cmake --build --preset default --target orv-certtool orv-rasim
    flock "$lock" cmake -S bench/startup -B "$bench_build" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    flock "$lock" cmake --build "$bench_build"
  fi
  exec env ORV_STARTUP_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

for program in "$tool" "$rasim" "$probe" "$bench_build/minimal_widgets_window" \
  "$bench_build/minimal_widgets_window_weblib" "$bench_build/minimal_widgets_window_netlib" \
  "$bench_build/minimal_chinese_window" "$bench_build/minimal_chinese_window_netlib" \
  "$bench_build/minimal_webengine_window"; do
  [ -x "$program" ] || die "missing $program: build first"
done
rasim_address_taken && die "$rasim_host:$rasim_port is taken; stop what listens there first"

work=$(mktemp -d "${TMPDIR:-/tmp}/orv-startup.XXXXXX")
cleanup() {
  stop_rasim
  rm -rf "$work"
}
trap cleanup EXIT

start_rasim_and_wait "$rasim" "$work/rasim" "$work/rasim.log" 60 || exit 1

# Every program gets the same surroundings: a home and runtime folder of its own, and (as root,
# where the web engine refuses its sandbox) the sandbox switched off for both web engine users.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
common_env=(HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime")
[ "$(id -u)" -eq 0 ] && common_env+=(QTWEBENGINE_DISABLE_SANDBOX=1)

# The ratios need the minimal window and chinese-net in every run.
read -r -a names <<<"${ORV_STARTUP_PROGRAMS:-weblib netlib chinese webengine orv-certtool}"
# shellcheck disable=SC2207 # program names hold no blanks
names=(widgets chinese-net $(printf '%s\n' "${names[@]}" | grep -vx 'widgets\|chinese-net' || true))
declare -A commands=(
  [widgets]="$bench_build/minimal_widgets_window"
  [weblib]="$bench_build/minimal_widgets_window_weblib"
  [netlib]="$bench_build/minimal_widgets_window_netlib"
  [chinese]="$bench_build/minimal_chinese_window"
  [chinese-net]="$bench_build/minimal_chinese_window_netlib"
  [webengine]="$bench_build/minimal_webengine_window"
  [orv-certtool]="$tool test"
)
declare -A extra_env=([orv-certtool]="SSL_CERT_FILE=$work/rasim/ca.pem")

# descendants PID: PID and every process below it.
descendants() {
  local -A parent_of=()
  local stat pid rest_of_line ppid
  for stat in /proc/[0-9]*/stat; do
    # "PID (COMMAND) STATE PPID ...", where COMMAND may hold blanks and parentheses.
    read -r rest_of_line 2>/dev/null <"$stat" || continue
    pid=${rest_of_line%% *}
    rest_of_line=${rest_of_line##*) }
    ppid=$(cut -d' ' -f2 <<<"$rest_of_line")
    parent_of[$pid]=$ppid
  done
  local -a found=("$1") queue=("$1")
  while [ ${#queue[@]} -gt 0 ]; do
    local current=${queue[0]}
    queue=("${queue[@]:1}")
    for pid in "${!parent_of[@]}"; do
      if [ "${parent_of[$pid]}" = "$current" ]; then
        found+=("$pid")
        queue+=("$pid")
      fi
    done
  done
  printf '%s\n' "${found[@]}"
}

# memory_kb PID: "PSS RSS" in kB, summed over PID and its descendants.
memory_kb() {
  local pid pss=0 rss=0 kind value
  for pid in $(descendants "$1"); do
    while read -r kind value _; do
      case $kind in
        Pss:) pss=$((pss + value)) ;;
        Rss:) rss=$((rss + value)) ;;
      esac
    done < <(cat "/proc/$pid/smaps_rollup" 2>/dev/null || true)
  done
  echo "$pss $rss"
}

# measure NAME: starts the program, prints "MILLISECONDS PSS_KB RSS_KB", and ends it.
measure() {
  local name=$1 out="$work/probe.out" probe_pid pid ms memory
  : >"$out"
  # shellcheck disable=SC2086 # the command is words on purpose
  env "${common_env[@]}" ${extra_env[$name]:-} "$probe" 60 ${commands[$name]} \
    >"$out" 2>>"$work/$name.log" &
  probe_pid=$!
  while [ ! -s "$out" ]; do
    kill -0 "$probe_pid" 2>/dev/null || {
      tail -n 20 "$work/$name.log" >&2
      die "$name showed no window"
    }
    sleep 0.02
  done
  read -r pid ms <"$out"
  sleep "$rest"
  kill -0 "$pid" 2>/dev/null || {
    tail -n 20 "$work/$name.log" >&2
    die "$name ended before its memory at rest was taken"
  }
  memory=$(memory_kb "$pid")
  kill -TERM -- "-$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
  echo "$ms $memory"
}

declare -A samples=()
for round in $(seq 1 "$rounds"); do
  order=("${names[@]:$(((round - 1) % ${#names[@]}))}" "${names[@]:0:$(((round - 1) % ${#names[@]}))}")
  for name in "${order[@]}"; do
    result=$(measure "$name")
    samples[$name]+="$result"$'\n'
    printf 'round %d  %-13s first window %7.1f ms  PSS %7d kB  RSS %7d kB\n' "$round" "$name" $result
  done
done

# median COLUMN NAME: the median of one column of a program's samples.
median() {
  printf '%s' "${samples[$2]}" | awk -v c="$1" 'NF { print $c }' | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo
echo "Medians of $rounds rounds (memory $rest s after the first window):"
printf '%-13s %12s %10s %10s\n' program "window (ms)" "PSS (MB)" "RSS (MB)"
for name in "${names[@]}"; do
  printf '%-13s %12.1f %10.1f %10.1f\n' "$name" "$(median 1 "$name")" \
    "$(awk -v k="$(median 2 "$name")" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$(median 3 "$name")" 'BEGIN { print k / 1024 }')"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
for name in "${names[@]:1}"; do
  printf '%s / widgets: first window %sx, PSS %sx, RSS %sx\n' "$name" \
    "$(ratio "$(median 1 "$name")" "$(median 1 widgets)")" \
    "$(ratio "$(median 2 "$name")" "$(median 2 widgets)")" \
    "$(ratio "$(median 3 "$name")" "$(median 3 widgets)")"
done
[[ " ${names[*]} " == *" orv-certtool "* ]] || exit 0
printf 'orv-certtool / chinese-net: first window %sx, PSS %sx, RSS %sx\n' \
  "$(ratio "$(median 1 orv-certtool)" "$(median 1 chinese-net)")" \
  "$(ratio "$(median 2 orv-certtool)" "$(median 2 chinese-net)")" \
  "$(ratio "$(median 3 orv-certtool)" "$(median 3 chinese-net)")"
# The tool's language and its libraries are not what the goals are about: the tool is judged
# against the Chinese window that loads them too.
window_ratio=$(ratio "$(median 1 orv-certtool)" "$(median 1 chinese-net)")
# RSS, not PSS: the PSS of shared libraries moves with whatever else runs on the machine.
memory_ratio=$(ratio "$(median 3 orv-certtool)" "$(median 3 chinese-net)")
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "met" : "missed" }'; }
echo "Goals against chinese-net: first window <= 1.3x: $(verdict "$window_ratio" 1.3);" \
  "memory at rest (RSS) <= 1.7x: $(verdict "$memory_ratio" 1.7)"
