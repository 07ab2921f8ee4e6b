#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Takes docs/images/screenshot.png, the README's picture: runs scripts/run.sh (install, build,
# local RA service, the tool in test mode) on a virtual display, logs in with the demo account
# C123456789, opens the announcements, and photographs the window. Needs Xvfb and xdotool
# (scripts/packages.txt).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ -z "${ORV_SCREENSHOT_DISPLAY:-}" ]; then
  scripts/install-deps.sh
  # run.sh builds only the programs it runs; the grabber is a test tool.
  scripts/build.sh default orv-certtool orv-rasim orv-grab-screen
  exec env ORV_SCREENSHOT_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

out="$root/docs/images/screenshot.png"
grab="$root/build/default/tests/gui/orv-grab-screen"
log=$(mktemp)
run_pid=""
tool_pid=""
cleanup() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null || true
  [ -n "$run_pid" ] && wait "$run_pid" 2>/dev/null || true
  rm -f "$log"
}
trap cleanup EXIT

scripts/run.sh >"$log" 2>&1 &
run_pid=$!

# The programs are built already; the first start of the service makes its CA and demo data.
wid=""
for _ in $(seq 1 3600); do
  kill -0 "$run_pid" 2>/dev/null || { cat "$log" >&2; echo "screenshot.sh: run.sh ended" >&2; exit 1; }
  wid=$(xdotool search --onlyvisible --name 'ORV' 2>/dev/null | head -n 1 || true)
  [ -n "$wid" ] && break
  sleep 1
done
[ -n "$wid" ] || { echo "screenshot.sh: no window appeared" >&2; exit 1; }
tool_pid=$(xdotool getwindowpid "$wid")

# The launch logs "error (null)" once the version reply came without a transport error.
for _ in $(seq 1 30); do
  grep -q 'orv-certtool\[[0-9]*\] error (null)' "$log" && break
  sleep 1
done
grep -q 'orv-certtool\[[0-9]*\] error (null)' "$log" || {
  cat "$log" >&2
  echo "screenshot.sh: the version check did not pass" >&2
  exit 1
}
sleep 1

xdotool windowfocus --sync "$wid"
xdotool type --delay 40 C123456789
xdotool key Tab
xdotool type --delay 40 demo1234
xdotool key Return
sleep 3
# "系統公告" in the navigation column.
xdotool mousemove --window "$wid" 60 331 click 1
sleep 4
# The first web view makes the toolkit create the window anew, under another id.
wid=$(xdotool search --onlyvisible --name 'ORV' | head -n 1)
mkdir -p "$(dirname "$out")"
"$grab" "$out" "$wid"
sed -n '/RA service/,/B123456789/p' "$log"
echo "Saved $out"
