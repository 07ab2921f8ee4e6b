# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# The local RA service for the scripts that run the tool against it; sourced, not run:
#   source scripts/lib/rasim.sh
#   trap stop_rasim EXIT            (or call stop_rasim from the script's own clean-up)
#   rasim_address_taken && ...      (something answers on the tool's test address already)
#   start_rasim_and_wait PROGRAM DATA LOG [SECONDS] || exit 1
# Messages name the script that sourced this file.

# The tool's built-in test address.
readonly rasim_host=127.0.0.1
readonly rasim_port=8443
# The service start_rasim_and_wait started, which stop_rasim ends.
rasim_pid=""

# rasim_address_taken: whether something listens on the tool's test address.
rasim_address_taken() { (exec 3<>"/dev/tcp/$rasim_host/$rasim_port") 2>/dev/null; }

# start_rasim_and_wait PROGRAM DATA LOG [SECONDS]: starts the orv-rasim PROGRAM serving the data
# folder DATA on the test address, its output in LOG, and waits up to SECONDS (60 unless given)
# until it listens; the first start creates the CA and the demo data before that. Fails, saying
# why, when the service stops or does not listen in time.
start_rasim_and_wait() {
  local program=$1 data=$2 log=$3 seconds=${4:-60}
  "$program" --data "$data" serve --listen "$rasim_host:$rasim_port" >"$log" 2>&1 &
  rasim_pid=$!
  local tenths
  for ((tenths = 0; tenths < seconds * 10; tenths++)); do
    rasim_listens "$log" && return 0
    kill -0 "$rasim_pid" 2>/dev/null || {
      rasim_says "orv-rasim stopped: $(tail -n 5 "$log")"
      return 1
    }
    sleep 0.1
  done
  rasim_listens "$log" && return 0
  rasim_says "orv-rasim did not start within ${seconds}s; see $log"
  return 1
}

# stop_rasim: ends the service start_rasim_and_wait started, if it still runs.
stop_rasim() {
  [ -n "$rasim_pid" ] || return 0
  kill "$rasim_pid" 2>/dev/null || true
  wait "$rasim_pid" 2>/dev/null || true
  rasim_pid=""
}

rasim_listens() { grep -q '^listening on ' "$1" 2>/dev/null; }
rasim_says() { printf '%s: %s\n' "${0##*/}" "$*" >&2; }
