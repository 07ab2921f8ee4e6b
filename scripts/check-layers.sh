#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that no layer includes a higher one. The layers, lowest first:
#   base/       the helpers every program shares (encodings, OpenSSL handles, secrets, files)
#   src/        the crypto library
#   service/    the RA service client
#   app/        the controllers and the platform seam
#   workflows/  the certificate workflows
#   desktop/    the Qt side
# beside them testing/ (the seam's test doubles, over the controllers) and the programs rasim/ and
# tqcrypt/ (over the library alone). Every layer may use base/, which uses nothing but itself.
# Only the Qt side includes Qt. Every quoted include is looked up as the compiler would (beside
# the file, from the root, from src/ and from desktop/); one that names a file of a layer the
# includer may not use is printed, and the check fails.
#   scripts/check-layers.sh [ROOT]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

layer_of() {
  case "$1" in
    base/*) echo base ;;
    src/*) echo library ;;
    service/*) echo service ;;
    app/*) echo app ;;
    workflows/*) echo workflows ;;
    desktop/*) echo desktop ;;
    testing/*) echo testing ;;
    rasim/*) echo rasim ;;
    tqcrypt/*) echo tqcrypt ;;
    *) echo other ;;
  esac
}

may_use() {  # may_use INCLUDER_LAYER INCLUDED_LAYER
  [[ $2 == base ]] && return 0
  case "$1" in
    base) false ;;
    library) [[ $2 == library ]] ;;
    service) [[ $2 =~ ^(library|service)$ ]] ;;
    app) [[ $2 =~ ^(library|service|app)$ ]] ;;
    workflows) [[ $2 =~ ^(library|service|app|workflows)$ ]] ;;
    desktop) [[ $2 =~ ^(library|service|app|workflows|desktop)$ ]] ;;
    testing) [[ $2 =~ ^(library|service|app|testing)$ ]] ;;
    rasim | tqcrypt) [[ $2 == library || $2 == "$1" ]] ;;
    *) true ;;
  esac
}

# resolve FILE INCLUDE prints the project file the include names, or nothing for a system header.
resolve() {
  local candidate
  for candidate in "$(dirname "$1")/$2" "$2" "src/$2" "desktop/$2"; do
    if [[ -f $candidate ]]; then
      realpath --relative-to=. "$candidate"
      return
    fi
  done
}

failures=0
while IFS= read -r file; do
  layer=$(layer_of "$file")
  [[ $layer == other ]] && continue
  while IFS= read -r line; do
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*)\> && $layer != desktop ]]; then
      echo "$file: the Qt header <${BASH_REMATCH[1]}> outside the Qt side"
      failures=$((failures + 1))
    elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      included=$(resolve "$file" "${BASH_REMATCH[1]}")
      [[ -z $included ]] && continue
      target=$(layer_of "$included")
      if ! may_use "$layer" "$target"; then
        echo "$file: includes $included ($layer may not use $target)"
        failures=$((failures + 1))
      fi
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find base src service app workflows desktop testing rasim tqcrypt -type f \
           \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null | sort)

if ((failures > 0)); then
  echo "$failures include(s) climb a layer"
  exit 1
fi
echo "layers: no include climbs a layer"
