#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs ORV Cert Tool in test mode against the local RA service, ready to try out:
#   1. installs what is missing and builds the two programs it runs (orv-certtool brings its web
#      view module along), not the tests
#      (scripts/install-deps.sh, scripts/build.sh default orv-certtool orv-rasim);
#   2. starts orv-rasim with its data under ${XDG_STATE_HOME:-~/.local/state}/orv-certtool/rasim,
#      unless it already answers on 127.0.0.1:8443 (the tool's built-in test address);
#   3. launches "orv-certtool test" trusting the local service's CA (SSL_CERT_FILE), prints the
#      demo accounts to log in with, and stops the service it started when the tool exits.
# Extra arguments go to the tool after "test" (e.g. scripts/run.sh notrenew).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/lib/rasim.sh
source "$root/scripts/lib/rasim.sh"

readonly state_dir="${XDG_STATE_HOME:-$HOME/.local/state}/orv-certtool/rasim"
readonly build_dir="$root/build/default"
readonly tool="$build_dir/bin/orv-certtool"
readonly rasim="$build_dir/rasim/orv-rasim"

say() { printf '%s\n' "$*"; }
die() {
  printf 'run.sh: %s\n' "$*" >&2
  exit 1
}

# The service on the port is ours when it proves itself with the CA of our data folder.
answers_with_our_ca() {
  [ -s "$state_dir/ca.pem" ] &&
    curl --silent --fail --max-time 5 --cacert "$state_dir/ca.pem" --data '' \
      "https://$rasim_host:$rasim_port/APRAWEB/MacAPInfo.jsp" >/dev/null
}

scripts/install-deps.sh
say "Building (first run takes a while)..."
scripts/build.sh default orv-certtool orv-rasim
[ -x "$tool" ] || die "the build did not produce $tool"

trap stop_rasim EXIT
trap 'exit 130' INT TERM

mkdir -p "$state_dir"
if rasim_address_taken; then
  answers_with_our_ca ||
    die "port $rasim_port on $rasim_host is taken by something that is not the local RA service of $state_dir; stop it first"
  say "Local RA service already running on https://$rasim_host:$rasim_port"
else
  [ -x "$rasim" ] || die "the build did not produce $rasim"
  rasim_log="$state_dir/serve.log"
  start_rasim_and_wait "$rasim" "$state_dir" "$rasim_log" 30 || exit 1
  say "Started the local RA service: $(head -n 1 "$rasim_log") (log: $rasim_log)"
fi
[ -s "$state_dir/ca.pem" ] || die "no CA certificate at $state_dir/ca.pem"

cat <<'TEXT'

Log in with a demo account (password: demo1234):
  A123456789  no certificate yet: apply for one
  C123456789  certificate about to expire, with mobile certificates
  D123456789  certificate expired
  B123456789  certificate service not opened

TEXT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  say "No display found: run this in a desktop session (or under xvfb-run)." >&2
fi

tool_env=(SSL_CERT_FILE="$state_dir/ca.pem")
# The web engine refuses to start its sandbox as root; only then is it switched off.
[ "$(id -u)" -eq 0 ] && tool_env+=(QTWEBENGINE_DISABLE_SANDBOX=1)

status=0
env "${tool_env[@]}" "$tool" test "$@" || status=$?
exit "$status"
