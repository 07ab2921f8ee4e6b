#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Plants includes that climb a layer into a scratch tree and expects the layer check to name
# each of them and fail.
set -euo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{base,src,service,app,workflows,desktop}
touch "$scratch/base/hex.h" "$scratch/desktop/program.h" "$scratch/workflows/cert_fix_view.h" "$scratch/src/TQCryptoLib.h"
printf '#include "TQCryptoLib.h"\n#include "program.h"\n' >"$scratch/src/planted.cpp"
printf '#include <QString>\n#include "workflows/cert_fix_view.h"\n' >"$scratch/app/planted.h"
printf '#include "TQCryptoLib.h"\n#include "base/hex.h"\n' >"$scratch/service/fine.cpp"
printf '#include "hex.h"\n#include "TQCryptoLib.h"\n' >"$scratch/base/planted.cpp"
if output=$("$check" "$scratch"); then
  echo "the check passed a tree with planted includes:"
  echo "$output"
  exit 1
fi
for expected in "base/planted.cpp: includes src/TQCryptoLib.h (base may not use library)" \
                "src/planted.cpp: includes desktop/program.h (library may not use desktop)" \
                "app/planted.h: the Qt header <QString> outside the Qt side" \
                "app/planted.h: includes workflows/cert_fix_view.h (app may not use workflows)"; do
  grep -qxF "$expected" <<<"$output" || { echo "missing: $expected"; echo "$output"; exit 1; }
done
[[ $(grep -c ':' <<<"$output") -eq 4 ]] || { echo "too many findings:"; echo "$output"; exit 1; }
echo "the check caught every planted include"
