#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Finds links and repository paths in the documentation that lead nowhere.

Reads README.md and every Markdown page under docs/. A relative link (Markdown or an HTML
src/href) must name a file or folder that exists; a #anchor must match a heading of the target
page, made into an anchor the way GitHub does it. A path in backticks whose first folder is a
top folder of the repository (`workflows/expiry_records.cpp`, `tests/keystore/`) must exist;
a placeholder in it (DIR, <area>, ..., $VAR) ends what is checked, a * is matched as a glob.
Prints each finding as FILE:LINE: WHAT and exits 1 when there is one.

Usage: scripts/check-docs.py [SOURCE_ROOT]
"""
import fnmatch
import os
import pathlib
import re
import sys
import unicodedata
import urllib.parse

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)[ \t]*(?:#+[ \t]*)?$")
CODE_SPAN = re.compile(r"(?<!`)(`+)(?!`)(.+?)(?<!`)\1(?!`)", re.S)
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^()\s<>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s.*)?$", re.M)
HTML_LINK = re.compile(r"\b(?:src|href)\s*=\s*[\"']([^\"']+)[\"']", re.I)
HTML_ANCHOR = re.compile(r"<a\s[^>]*\b(?:name|id)\s*=\s*[\"']([^\"']+)[\"']", re.I)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
LINE_ANCHOR = re.compile(r"^L\d+(?:-L\d+)?$")
PLACEHOLDER = re.compile(r"^[A-Z][A-Z0-9_]*$|[<>$…{}]|\.\.\.")
PAIRED_SUFFIX = re.compile(r"^(.*)\.(\w+)/\.(\w+)$")


def ignored_top_folders(root):
    """The top-level folder patterns that .gitignore names (build trees and the like)."""
    patterns = []
    gitignore = root / ".gitignore"
    if gitignore.is_file():
        for line in gitignore.read_text(encoding="utf-8").splitlines():
            line = line.strip()
            if line and not line.startswith("#") and line.endswith("/"):
                patterns.append(line.strip("/"))
    return patterns


def top_folders(root):
    ignored = ignored_top_folders(root)
    return {
        entry.name
        for entry in root.iterdir()
        if entry.is_dir()
        and entry.name != ".git"
        and not any(fnmatch.fnmatch(entry.name, pattern) for pattern in ignored)
    }


def blocks(text):
    """Yields (first line number, lines) of each run of prose lines between blank lines and
    code blocks, and (line number, heading text) for headings, tagged by kind."""
    lines = text.split("\n")
    fence = None
    paragraph, start = [], 0
    previous_blank = True
    for number, line in enumerate(lines, 1):
        if fence:
            if line.strip().startswith(fence):
                fence = None
            previous_blank = False
            continue
        opened = FENCE.match(line)
        indented_code = previous_blank and line.startswith("    ") and not paragraph
        if opened or indented_code or not line.strip():
            if paragraph:
                yield "prose", start, paragraph
                paragraph = []
            if opened:
                fence = opened.group(1)[0] * 3
            previous_blank = not line.strip() or (indented_code and previous_blank)
            continue
        previous_blank = False
        heading = HEADING.match(line)
        if heading:
            if paragraph:
                yield "prose", start, paragraph
                paragraph = []
            yield "heading", number, [heading.group(2)]
            continue
        if not paragraph:
            start = number
        paragraph.append(line)
    if paragraph:
        yield "prose", start, paragraph


def slug(heading):
    """The anchor GitHub gives a heading: its text as shown, lower case, punctuation dropped,
    blanks as hyphens."""
    text = CODE_SPAN.sub(lambda m: m.group(2).strip(), heading)
    text = LINK.sub(lambda m: re.sub(r"^!?\[|\]\(.*$", "", m.group(0), flags=re.S), text)
    text = re.sub(r"<[^>]+>", "", text).replace("*", "").lower()
    kept = (
        c
        for c in text
        if c.isalnum() or c in "-_ " or unicodedata.category(c).startswith("M")
    )
    return "".join(kept).replace(" ", "-")


class Page:
    """One Markdown file: its anchors, its links and its paths in backticks, with lines."""

    def __init__(self, path):
        self.path = path
        self.anchors = set()
        self.links = []
        self.spans = []
        text = path.read_text(encoding="utf-8")
        counts = {}
        for kind, start, lines in blocks(text):
            if kind == "heading":
                self.add_heading(lines[0], counts)
            self.read_prose(start, "\n".join(lines))

    def add_heading(self, heading, counts):
        base = slug(heading)
        seen = counts.get(base, 0)
        counts[base] = seen + 1
        self.anchors.add(base if seen == 0 else f"{base}-{seen}")

    def read_prose(self, start, prose):
        def line_of(offset):
            return start + prose.count("\n", 0, offset)

        for match in CODE_SPAN.finditer(prose):
            self.spans.append((line_of(match.start()), match.group(2)))
        # Links inside code spans are text, not links; blank the spans but keep the offsets.
        plain = CODE_SPAN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), prose)
        for pattern in (LINK, HTML_LINK, REFERENCE):
            for match in pattern.finditer(plain):
                self.links.append((line_of(match.start()), match.group(1)))
        for match in HTML_ANCHOR.finditer(plain):
            self.anchors.add(match.group(1))


class Checker:
    def __init__(self, root):
        self.root = root
        self.tops = top_folders(root)
        self.pages = {}
        self.findings = []

    def page(self, path):
        key = os.path.normpath(path)
        if key not in self.pages:
            self.pages[key] = Page(pathlib.Path(key))
        return self.pages[key]

    def report(self, page, line, what):
        where = os.path.relpath(page.path, self.root)
        self.findings.append(f"{where}:{line}: {what}")

    def check_page(self, path):
        page = self.page(path)
        for line, target in page.links:
            self.check_link(page, line, target)
        for line, span in page.spans:
            for word in span.split():
                self.check_path_word(page, line, word)

    def check_link(self, page, line, target):
        if SCHEME.match(target) or target.startswith("//"):
            return
        file_part, _, anchor = target.partition("#")
        file_part = urllib.parse.unquote(file_part)
        if not file_part:
            destination = page.path
        elif file_part.startswith("/"):
            destination = self.root / file_part.lstrip("/")
        else:
            destination = page.path.parent / file_part
        destination = pathlib.Path(os.path.normpath(destination))
        inside = os.path.relpath(destination, self.root)
        if inside == ".." or inside.startswith(".." + os.sep):
            self.report(page, line, f"link {target} leaves the repository")
            return
        if not destination.exists():
            self.report(page, line, f"link {target}: {inside} does not exist")
            return
        if anchor:
            self.check_anchor(page, line, target, destination, urllib.parse.unquote(anchor))

    def check_anchor(self, page, line, target, destination, anchor):
        if destination.suffix.lower() == ".md" and destination.is_file():
            if anchor.lower() not in {a.lower() for a in self.page(destination).anchors}:
                inside = os.path.relpath(destination, self.root)
                self.report(page, line, f"link {target}: {inside} has no heading #{anchor}")
        elif not (destination.is_file() and LINE_ANCHOR.match(anchor)):
            self.report(page, line, f"link {target}: an anchor into a page that is not Markdown")

    def check_path_word(self, page, line, word):
        word = word.strip("\"'()[],;")
        word = word.rpartition("=")[2]
        word = re.split(r"[?#]", word)[0]
        if "/" not in word or word.split("/")[0] not in self.tops:
            return
        paired = PAIRED_SUFFIX.match(word)
        candidates = [word]
        if paired:
            stem, first, second = paired.groups()
            candidates = [f"{stem}.{first}", f"{stem}.{second}"]
        for candidate in candidates:
            if not self.path_exists(candidate):
                self.report(page, line, f"`{candidate}` does not exist")

    def path_exists(self, written):
        components = [c for c in written.split("/") if c]
        place = self.root
        for index, component in enumerate(components):
            if any(c in component for c in "*?["):
                rest = "/".join(components[index:])
                return any(True for _ in place.glob(rest))
            following = place / component
            if not following.exists():
                return bool(PLACEHOLDER.search(component)) and place.is_dir()
            place = following
        return place.is_dir() if written.endswith("/") else place.exists()


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").absolute()
    checker = Checker(root)
    pages = [root / "README.md"] + sorted((root / "docs").rglob("*.md"))
    for path in pages:
        if path.is_file():
            checker.check_page(path)
    for finding in checker.findings:
        print(finding)
    if checker.findings:
        print(f"{len(checker.findings)} links or paths lead nowhere", file=sys.stderr)
        return 1
    print(f"every link and repository path in {len(pages)} pages resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main())
