#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Plants texts in a scratch tree and expects the text check to name each one that bypasses a
# translation call, and none of the others.
set -euo pipefail
python=$1
check=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{app,workflows,desktop}
cat >"$scratch/app/planted.cpp" <<'CODE'
// A comment may say "登入".
void Planted() {
  alert("帳號或密碼為空白");
  alert(Translate("mainController", "帳號或密碼為空白"));
  alert(Fill(Translate("x",
                       "第一行"
                       "第二行"), {"8001"}));
  constexpr TextId kFine = MarkText("x", "無");
  log("ascii only");
}
CODE
cat >"$scratch/desktop/planted.cpp" <<'CODE'
auto* label = new QLabel(QStringLiteral("密碼"), bar);
auto* fine = new QLabel(QCoreApplication::translate("MainWindow", "密碼"), bar);
const std::vector<std::string> labels{"身分證字號", "憑證序號"};
CODE
if output=$("$python" "$check" "$scratch"); then
  echo "the check passed a tree with planted texts:"
  echo "$output"
  exit 1
fi
expected="untranslatable text: app/planted.cpp:3: \"帳號或密碼為空白\"
untranslatable text: desktop/planted.cpp:1: \"密碼\"
untranslatable text: desktop/planted.cpp:3: \"身分證字號\"
untranslatable text: desktop/planted.cpp:3: \"憑證序號\""
if [[ "$output" != "$expected" ]]; then
  printf 'expected:\n%s\nfound:\n%s\n' "$expected" "$output"
  exit 1
fi
echo "the check caught every planted text"
