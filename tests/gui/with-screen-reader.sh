#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a command as a screen reader's user runs the tool: on a private session bus that carries
# the desktop's accessibility bus (at-spi2-core), marked as having a screen reader as one marks it
# when it starts, and on a virtual X display, where Qt's bridge to that bus works.
set -eu
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "with-screen-reader.sh: $launcher is missing (at-spi2-core)" >&2; exit 1; }
exec dbus-run-session -- sh -c '
  "$0" --launch-immediately &
  launcher=$!
  tries=0
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { echo "with-screen-reader.sh: no accessibility bus" >&2; exit 1; }
    sleep 0.1
  done
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled "<true>" \
    >/dev/null
  status=0
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$@" || status=$?
  kill "$launcher" 2>/dev/null || true
  exit "$status"
' "$launcher" "$@"
