#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Finds interface texts that bypass translation.

Every string literal with Chinese characters in the controllers (app/, workflows/) and the Qt
side (desktop/) must be an argument of a translation call -- Translate, TranslateCount,
MarkText, or Qt's translate/tr -- so lupdate collects it and the English interface shows it
translated; or of InOwnLanguage, for a text written in the language it names. Comments are skipped. Prints each offending literal as FILE:LINE and exits 1 when
there is one.

Usage: scripts/check-texts.py [SOURCE_ROOT]
"""
import pathlib
import re
import sys

FOLDERS = ("app", "workflows", "desktop")
# InOwnLanguage marks a text written in the language it names (a language's own name), which
# is never translated.
MARKERS = {"Translate", "TranslateCount", "MarkText", "translate", "tr", "InOwnLanguage"}
HAN = re.compile(r"[\u3400-\u9fff\uf900-\ufaff]")
LITERAL = re.compile(r'(?:u8|u|U|L)?R"([^(\s]*)\((.*?)\)\1"|(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"', re.S)


def strip_comments(code):
    """Blanks out comments, keeping line breaks and string and character literals."""
    out, i, n = [], 0, len(code)
    while i < n:
        if code.startswith("//", i):
            end = code.find("\n", i)
            i = n if end < 0 else end
        elif code.startswith("/*", i):
            end = code.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * code.count("\n", i, end))
            i = end
        elif code[i] in "\"'R":
            match = LITERAL.match(code, i) if code[i] != "'" else re.compile(r"'(?:[^'\\\n]|\\.)*'").match(code, i)
            if match:
                out.append(match.group(0))
                i = match.end()
            else:
                out.append(code[i])
                i += 1
        else:
            out.append(code[i])
            i += 1
    return "".join(out)


def called_by_marker(code, start):
    """Whether the literal at |start| is an argument of a marker call: back over whitespace,
    concatenated literals and the context argument to the call's "(" and its name."""
    i = start
    while True:
        i -= 1
        while i >= 0 and code[i].isspace():
            i -= 1
        if i >= 0 and code[i] == '"':
            # Another literal: a concatenation or the context argument; skip to its start.
            j = i - 1
            while j >= 0 and not (code[j] == '"' and (j == 0 or code[j - 1] != "\\")):
                j -= 1
            i = j
            continue
        if i >= 0 and code[i] == ",":
            continue
        break
    if i < 0 or code[i] != "(":
        return False
    name = re.search(r"([A-Za-z_]\w*)\s*$", code[:i])
    return name is not None and name.group(1) in MARKERS


def offences(root):
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            code = strip_comments(path.read_text(encoding="utf-8"))
            for match in LITERAL.finditer(code):
                if HAN.search(match.group(0)) and not called_by_marker(code, match.start()):
                    line = code.count("\n", 0, match.start()) + 1
                    yield f"{path.relative_to(root)}:{line}: {match.group(0)[:60]}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = list(offences(root))
    for offence in found:
        print(f"untranslatable text: {offence}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
