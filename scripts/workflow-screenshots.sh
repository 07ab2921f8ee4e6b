#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Takes the user guide's pictures of the certificate workflows (docs/images/), with the real
# program in test mode against a real local RA service on a virtual display:
#   progress-overlay.png      A123456789 applies for a new certificate; the overlay while the tool
#                             waits for the CA;
#   status-pane.png           the status pane refreshed with the new certificate;
#   repair-pane.png           D123456789 (expired) applies again while the service refuses the
#                             first fetch, so the key file stays and the repair pane offers its
#                             button;
#   check-pane.png            C123456789 checks the service's demo PFX file, copied into HOME;
#   upload-pane.png           C123456789 uploads that file and the service's answer is shown;
#   change-password-pane.png  the password change of that file filled in, passwords masked; the
#                             change is then made and must succeed.
# The service's data, the tool's HOME and the downloaded files live in a throw-away folder, so
# nothing of the user's is read or changed. Needs Xvfb and xdotool (scripts/packages.txt) and the
# port 127.0.0.1:8443, the tool's built-in test address.
# ORV_SKIP_BUILD=1 takes the build tree as it is instead of installing and building first.
#
# Options:
#   --scale N  runs the tool at the scale factor N (QT_SCALE_FACTOR), as on a screen of N times the
#              density, on a virtual screen N times as large; the pictures go to
#              docs/images/scaleN/.
#   --lang en  runs the tool in English (its --lang option); the pictures go to docs/images/en/
#              (or docs/images/scaleN/en/). zh_TW, the default, keeps them where they were.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/lib/rasim.sh
source "$root/scripts/lib/rasim.sh"

readonly build_dir="$root/build/default"
readonly tool="$build_dir/bin/orv-certtool"
readonly rasim="$build_dir/rasim/orv-rasim"
readonly grab="$build_dir/tests/gui/orv-grab-screen"

die() {
  printf 'workflow-screenshots.sh: %s\n' "$*" >&2
  exit 1
}

# The options; each may change the tool's settings and the folder the pictures go to. They are
# handed on as given when the script starts itself again on the virtual display.
arguments=("$@")
scale=1
lang=zh_TW
while [ $# -gt 0 ]; do
  case $1 in
    --scale)
      [ $# -ge 2 ] || die "--scale needs a factor"
      scale=$2
      shift 2
      ;;
    --scale=*)
      scale=${1#--scale=}
      shift
      ;;
    --lang)
      [ $# -ge 2 ] || die "--lang needs a language"
      lang=$2
      shift 2
      ;;
    --lang=*)
      lang=${1#--lang=}
      shift
      ;;
    *) die "unknown option: $1" ;;
  esac
done
[[ $scale =~ ^[1-4]$ ]] || die "--scale takes a whole factor from 1 to 4, not $scale"
picture_dir=docs/images
[[ $lang == zh_TW || $lang == en ]] || die "--lang takes zh_TW or en, not $lang"
[ "$scale" -eq 1 ] || picture_dir="$picture_dir/scale$scale"
[ "$lang" = zh_TW ] || picture_dir="$picture_dir/$lang"

if [ -z "${ORV_SCREENSHOT_DISPLAY:-}" ]; then
  if [ -z "${ORV_SKIP_BUILD:-}" ]; then
    scripts/install-deps.sh
    cmake --preset default >/dev/null
    cmake --build --preset default --target orv-certtool orv-rasim orv-grab-screen
  fi
  exec env ORV_SCREENSHOT_DISPLAY=1 \
    xvfb-run -a -s "-screen 0 $((1280 * scale))x$((800 * scale))x24" "$0" "${arguments[@]}"
fi

for program in "$tool" "$rasim" "$grab"; do
  [ -x "$program" ] || die "missing $program: build first"
done
rasim_address_taken && die "$rasim_host:$rasim_port is taken; stop what listens there first"

# Where the controls are in the 1080x720 main window, which opens at the screen's corner, in the
# window's own units below its menu bar; click() turns them into the screen's pixels.
readonly menu_bar_height=23
readonly logout_button="1023 23"
readonly account_field="130 22"
readonly apply_button="995 273"
readonly repair_navigation="46 117"
readonly upload_navigation="46 157"
readonly check_navigation="46 197"
readonly password_navigation="46 237"
readonly pfx_path_field="620 110"
# The upload pane's hint takes two lines in English, which moves its field and button down.
if [ "$lang" = en ]; then
  readonly upload_password_field="680 156" upload_button="995 192"
else
  readonly upload_password_field="680 138" upload_button="995 173"
fi

# Its name shows in the password-change picture, so it says what it is.
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-demo.XXXXXX")
data="$work/rasim"
home="$work/home"
downloads="$home/Documents"
tool_log="$work/tool.log"
mkdir -p "$data" "$downloads"
chmod 700 "$data"
tool_pid=""
cleanup() {
  if [ -n "$tool_pid" ]; then
    kill "$tool_pid" 2>/dev/null || true
    wait "$tool_pid" 2>/dev/null || true
  fi
  stop_rasim
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS WHAT COMMAND...: polls COMMAND every tenth of a second.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq 1 $((seconds * 10))); do
    "$@" && return 0
    [ -z "$tool_pid" ] || kill -0 "$tool_pid" 2>/dev/null || {
      cat "$tool_log" >&2
      die "the tool stopped while waiting for $what"
    }
    sleep 0.1
  done
  cat "$tool_log" >&2
  die "timed out waiting for $what"
}

# The application's log line for a reply that accepted the request.
readonly accepted_line=$' receive 0\t'
log_count() { grep -c -- "$1" "$tool_log" || true; }
log_has_more() { [ "$(log_count "$1")" -gt "$2" ]; }
# Message boxes and choosers are windows of their own, of the program's window class (a chooser's
# title names its purpose, not the program).
window_count() { xdotool search --onlyvisible --class 'orv-certtool' 2>/dev/null | wc -l; }
windows_are() { [ "$(window_count)" -eq "$1" ]; }

# click "X Y": clicks the window at the position X Y of its own units.
click() {
  local x y
  read -r x y <<<"$1"
  xdotool mousemove --window "$wid" $((x * scale)) $(((y + menu_bar_height) * scale)) click 1
}

# accept_chooser LINE COUNT: presses Return in the file chooser until it has gone, which the log
# line LINE appearing beyond COUNT times or the chooser's window closing shows. A Return may only
# close the completion list that typing the name opened; a box after LINE must not be answered.
accept_chooser() {
  local attempt
  for attempt in 1 2 3; do
    xdotool key Return
    for _ in $(seq 1 20); do
      log_has_more "$1" "$2" && return 0
      windows_are 1 && return 0
      sleep 0.1
    done
    echo "workflow-screenshots.sh: the chooser is still open after Return $attempt" >&2
  done
  die "the file chooser did not take the file"
}

photograph() {
  mkdir -p "$root/$picture_dir"
  "$grab" "$root/$picture_dir/$1" "$wid"
  echo "Saved $picture_dir/$1"
}

# log_in ACCOUNT: logs in from an empty login bar and waits for the status pane's queries.
log_in() {
  local queried
  queried=$(log_count 'ErrorCode ')
  click "$account_field"
  xdotool type --delay 40 "$1"
  xdotool key Tab
  xdotool type --delay 40 demo1234
  xdotool key Return
  wait_for 30 "the status pane of $1" log_has_more 'ErrorCode ' "$queried"
  sleep 1
}

# apply_for ACCOUNT PASSWORD: presses the status pane's button, agrees, names the download folder
# and the PFX password (twice), and waits until the service has accepted the request.
apply_for() {
  local accepted
  accepted=$(log_count "$accepted_line")
  click "$apply_button"
  wait_for 10 "the agreement" windows_are 2
  xdotool key Return # "我同意"
  sleep 1
  wait_for 10 "the download prompt" windows_are 2
  xdotool type --delay 20 "$downloads/$1"
  xdotool key Tab Tab # past the browse button
  xdotool type --delay 40 "$2"
  xdotool key Tab
  xdotool type --delay 40 "$2" # the repetition
  xdotool key Return
  wait_for 30 "the accepted application of $1" log_has_more "$accepted_line" "$accepted"
}

start_rasim_and_wait "$rasim" "$data" "$work/rasim.log" 60 || exit 1

# The tool's settings, records and keys stay in the throw-away HOME.
tool_env=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/.local/state"
  SSL_CERT_FILE="$data/ca.pem")
# The web engine refuses to start its sandbox as root; only then is it switched off.
[ "$(id -u)" -eq 0 ] && tool_env+=(QTWEBENGINE_DISABLE_SANDBOX=1)
[ "$scale" -eq 1 ] || tool_env+=(QT_SCALE_FACTOR="$scale")
env "${tool_env[@]}" "$tool" --lang "$lang" test >"$tool_log" 2>&1 &
tool_pid=$!
wait_for 60 "the main window" windows_are 1
wid=$(xdotool search --onlyvisible --name 'ORV' | head -n 1)
# The launch logs "error (null)" once the version reply came without a transport error.
wait_for 30 "the version check" grep -q 'orv-certtool\[[0-9]*\] error (null)' "$tool_log"
xdotool windowfocus --sync "$wid"

# A new application that goes through: the overlay counts down the pause before the fetch.
log_in A123456789
refreshed=$(log_count 'ErrorCode ')
apply_for A123456789 pfx-pass-A
sleep 2
photograph progress-overlay.png
# The message that names the written file comes first; the pane refreshes once it is answered.
wait_for 30 "the message that names the file" windows_are 2
xdotool key Return
wait_for 30 "the refreshed status pane" log_has_more 'ErrorCode ' "$refreshed"
[ -s "$downloads/A123456789_ORV.pfx" ] || die "the application wrote no PFX file"
sleep 1
photograph status-pane.png

# An application whose fetch the service refuses once: the key file stays for the repair.
"$rasim" --data "$data" fault set fetchcert 3007 --message '憑證尚未核發，請稍後再試' --times 1
click "$logout_button"
wait_for 10 "the logout question" windows_are 2
xdotool key Return # "是"
wait_for 10 "the logout" windows_are 1
log_in D123456789
apply_for D123456789 pfx-pass-D
wait_for 30 "the failure message" windows_are 2
xdotool key Return
wait_for 10 "the failure message to close" windows_are 1
[ -f "$home/D123456789.privatekey" ] || die "the failed application kept no key file"
click "$repair_navigation"
sleep 2
photograph repair-pane.png

# The demo account's certificate: its PFX file, copied where the customer keeps it.
click "$logout_button"
wait_for 10 "the logout question" windows_are 2
xdotool key Return # "是"
wait_for 10 "the logout" windows_are 1
log_in C123456789
pfx="$home/C123456789_ORV.pfx"
cp "$data/demo/C123456789_ORV.pfx" "$pfx"

# The check: the prompt asks for the file and its password, then the table shows what it holds.
click "$check_navigation"
wait_for 10 "the check prompt" windows_are 2
sleep 1 # until the box has the keyboard
xdotool type --delay 20 "$pfx"
xdotool key Tab Tab # past the browse button
xdotool type --delay 40 demo1234
xdotool key Return # "確定"
wait_for 10 "the check prompt to close" windows_are 1
sleep 2
# A wrong password or an unreadable file would have brought a message.
windows_are 1 || die "the check of $pfx failed"
photograph check-pane.png

# The upload: the password, the file from the chooser, and the service's answer in a box.
click "$upload_navigation"
sleep 1
click "$upload_password_field"
sleep 0.5
xdotool type --delay 40 demo1234
uploaded=$(log_count 'UPLOAD Cert ')
click "$upload_button"
wait_for 10 "the file chooser" windows_are 2
sleep 1
xdotool type --delay 20 "$pfx"
sleep 1
accept_chooser 'UPLOAD Cert ' "$uploaded"
wait_for 30 "the upload" log_has_more 'UPLOAD Cert ' "$uploaded"
wait_for 10 "the service's answer" windows_are 2
grep -q 'UPLOAD Cert 0' "$tool_log" || die "the service refused the upload"
sleep 1
photograph upload-pane.png
xdotool key Return # "確定"
wait_for 10 "the answer to close" windows_are 1

# The password change, filled in; then made, which must succeed.
click "$password_navigation"
sleep 1
click "$pfx_path_field"
sleep 0.5
xdotool type --delay 20 "$pfx"
xdotool key Tab Tab # past the browse button
xdotool type --delay 40 demo1234
xdotool key Tab
xdotool type --delay 40 new-pass-C
xdotool key Tab
xdotool type --delay 40 new-pass-C
sleep 1
photograph change-password-pane.png
xdotool key Return # in the repeated password: "確定"
wait_for 10 "the change's message" windows_are 2
sleep 1
xdotool key Return
wait_for 10 "the change's message to close" windows_are 1
openssl pkcs12 -legacy -in "$pfx" -noout -passin pass:new-pass-C 2>/dev/null ||
  die "the PFX file does not open with its new password"
