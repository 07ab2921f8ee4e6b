#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs lupdate over the code, as the build's update_translations does, on a copy of the English
# translation file, and fails when the copy then holds a text without a finished translation
# (a new text, or one changed in the code) or a translation of a text the code no longer has.
#   finished_translations.sh LUPDATE TS_FILE SOURCE_LIST [LUPDATE_OPTION...]
set -euo pipefail
lupdate=$1
ts_file=$2
sources=$3
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/$(basename "$ts_file")"
cp "$ts_file" "$copy"
"$lupdate" -silent "$@" "@$sources" -ts "$copy"
problems=$(python3 - "$copy" <<'PY'
import sys, xml.etree.ElementTree as ET
for context in ET.parse(sys.argv[1]).getroot().iter("context"):
    name = context.findtext("name")
    for message in context.iter("message"):
        kind = message.find("translation").get("type")
        if kind in ("unfinished", "vanished", "obsolete"):
            source = message.findtext("source").replace("\n", "\\n")
            print(f"{kind}: {name}: {source}")
PY
)
if [[ -n "$problems" ]]; then
  echo "$problems"
  echo "Bring the file up to date with 'cmake --build --preset default --target update_translations'"
  echo "and translate what it marks unfinished (Qt Linguist, or by hand) in $ts_file."
  exit 1
fi
echo "every text has its English translation, and none is left over"
