#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Plants links and paths that lead nowhere into a copy of the README, in a scratch tree that
# otherwise mirrors the source tree, and expects the docs check to name each of them, and
# nothing more than it names in the tree as it is.
set -euo pipefail
python=$1
check=$2
source_root=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for entry in "$source_root"/* "$source_root"/.[!.]*; do
  [ -e "$entry" ] && ln -s "$entry" "$scratch/$(basename "$entry")"
done
rm "$scratch/README.md"
cp "$source_root/README.md" "$scratch/README.md"
before=$("$python" "$check" "$scratch" 2>/dev/null | grep ':' || true)

lines=$(wc -l <"$scratch/README.md")
cat >>"$scratch/README.md" <<'PLANTED'
A page that is not there: [the page](docs/gone.md).
A heading that is not there: [the heading](#no-such-heading).
<img src="docs/images/gone.png" alt="A picture that is not there">
A script that is not there: `scripts/no-such-script.sh`.
```
[only text in a code block](docs/no-such-page-either.md)
```
PLANTED
if after=$("$python" "$check" "$scratch" 2>/dev/null); then
  echo "the check passed a README with planted faults:"
  echo "$after"
  exit 1
fi
for expected in \
  "README.md:$((lines + 1)): link docs/gone.md: docs/gone.md does not exist" \
  "README.md:$((lines + 2)): link #no-such-heading: README.md has no heading #no-such-heading" \
  "README.md:$((lines + 3)): link docs/images/gone.png: docs/images/gone.png does not exist" \
  "README.md:$((lines + 4)): \`scripts/no-such-script.sh\` does not exist"; do
  grep -qxF "$expected" <<<"$after" || { echo "missing: $expected"; echo "$after"; exit 1; }
done
planted=$(comm -13 <(sort <<<"$before") <(grep ':' <<<"$after" | sort))
if [[ $(grep -c ':' <<<"$planted") -ne 4 ]]; then
  echo "findings beyond the planted ones:"
  echo "$planted"
  exit 1
fi
echo "the check caught every planted fault"
