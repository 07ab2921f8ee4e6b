#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# The files made for the command line of tqcrypt and orv-rasim: each manual page (compressed, as
# installed) renders with man without a warning, and bash completion offers the commands,
# actions, options and values of the built programs.
#
#   command_line_files_test.sh SOURCE_DIR TQCRYPT TQCRYPT_PAGE ORV_RASIM ORV_RASIM_PAGE
set -u
readonly source_dir=$1 tqcrypt=$2 tqcrypt_page=$3 rasim=$4 rasim_page=$5
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for page in "$tqcrypt_page" "$rasim_page"; do
  name=$(basename "$page")
  name=${name%%.*}
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: man warns: $warnings"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  for part in NAME SYNOPSIS DESCRIPTION "$name --help" "Exit status"; do
    grep -qiF -- "$part" <<<"$text" || fail "$page: no '$part' in the rendered page"
  done
done

# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion || exit 1
# shellcheck source=../../completions/tqcrypt
source "$source_dir/completions/tqcrypt"
# shellcheck source=../../completions/orv-rasim
source "$source_dir/completions/orv-rasim"

# offers FUNCTION EXPECTED WORDS...: completing the last of WORDS offers every word of EXPECTED.
offers() {
  local function=$1 expected=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" 2>/dev/null
  local word
  for word in $expected; do
    [[ " ${COMPREPLY[*]} " == *" $word "* ]] ||
      fail "'${*:2}' offers '${COMPREPLY[*]}', not '$word'"
  done
}

offers _tqcrypt "gen-csr keystore pkcs12-info aes-decrypt" "$tqcrypt" ""
offers _tqcrypt "--help --version" "$tqcrypt" --
offers _tqcrypt "import list gen-csr" "$tqcrypt" keystore ""
offers _tqcrypt "encode" "$tqcrypt" base64 e
offers _tqcrypt "--detached --digest" "$tqcrypt" sign --key k.pem --d
offers _tqcrypt "--seal-pass --pfx-pass --help" "$tqcrypt" keystore import --
offers _tqcrypt "sha256 4" "$tqcrypt" gen-csr --digest ""
offers _tqcrypt "sha384 sha512" "$tqcrypt" sign --digest=sha
offers _tqcrypt "env: file: stdin" "$tqcrypt" csr --pass ""
offers _tqcrypt "aes-256-cbc" "$tqcrypt" envelope --cipher aes-2
offers _tqcrypt "notAfter" "$tqcrypt" cert-info --field not

offers _orv_rasim "serve account cert mobile fault" "$rasim" ""
offers _orv_rasim "--data --version" "$rasim" --
offers _orv_rasim "add list open close passwd" "$rasim" --data /tmp account ""
offers _orv_rasim "--listen --client-timeout --data" "$rasim" serve --
offers _orv_rasim "--pass --not-opened" "$rasim" account add A1 --
offers _orv_rasim "fetchcert version" "$rasim" --data=/tmp fault set ""
offers _orv_rasim "--days-left" "$rasim" cert expire 0A --d
offers _orv_rasim "stdin" "$rasim" serve --demo-pass ""

[ "$failures" -eq 0 ] && echo "all command-line files are as expected"
exit $((failures != 0))
