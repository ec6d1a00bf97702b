#!/usr/bin/env python3
"""Checks that the documents name only files, classes and functions that
exist: README.md, every file under docs/ and the README.md of every folder.

A name is a span in backticks outside fenced code:
- a path or file name (`storage/qrvtablefile.h`, `qrvindexnav.cpp`,
  `tests/helpers/`) must exist, looked up beside the document, then from
  the top of the tree, then (a bare file name) in any folder;
- a unit without its extension (`platform/qrvplatform_file`, `qrvstream`)
  or a pattern (`qrvvalue*`, `storage/qrvtablemgr_*.cpp`) must match a file;
- a suffix (`_locks.cpp`) must end the name of a file beside the document
  or in the last folder the document named;
- an identifier (`TQRVCursor`, `Cursor::First`, `ReadItemCount()`,
  `VANTREL_SOAK`) must appear as a word in some source file of the tree
  (code, CMake, scripts, tools), every part of a qualified name alike.
Spans holding blanks, operators or placeholders (`<name>`) are texts or
commands, not names, and names from outside the project are listed below.

Run it from anywhere; it prints each name that does not exist with its
document and line, and fails when there is one.
"""
import os
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SOURCE_SUFFIXES = {".cpp", ".h", ".c", ".cmake", ".sh", ".py", ".txt", ".supp"}
SKIP_DIRS = {".git", "build", ".zygote"}
# Names the documents use that belong to the system, the compiler, the C++
# library or other programs, not to this tree.
OUTSIDE = {
    "std", "u16string", "unique_ptr", "thread", "long", "double", "__int128", "what", "setlocale",
    "select", "poll", "fcntl", "F_SETLK", "F_OFD_GETLK", "MAP_SHARED", "MSG_NOSIGNAL", "SO_REUSEADDR",
    "getaddrinfo", "getservbyname_r", "RTLD_NOW", "RTLD_LOCAL", "SIGBUS", "sqlite3_step", "sqlite3_reset",
    "changes", "ctest", "ccache", "lld", "cmake", "ninja", "Env", "dpkg", "apt", "sudo", "taskset",
    "pch_external_checksum", "CROSSCOMPILING_EMULATOR", "ENVIRONMENT", "TEST_INCLUDE_FILES",
}
# Names of what the programs make at run time.
RUNTIME = {".zygote"}
IDENT = re.compile(r"^~?[A-Za-z_][A-Za-z0-9_]*((::|\.)~?[A-Za-z_][A-Za-z0-9_]*)*(\(\))?$")
PATHLIKE = re.compile(r"^[A-Za-z0-9_.*/-]+$")
FILE_EXT = re.compile(r"\.(cpp|h|c|py|sh|cmake|txt|md|supp|png)$")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def tree_files():
    files = []
    for dirpath, dirnames, filenames in os.walk(ROOT):
        rel = Path(dirpath).relative_to(ROOT)
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not (rel == Path(".") and d.startswith("build"))]
        for f in filenames:
            files.append(rel / f)
    return files


def documents(files):
    docs = [p for p in files if p.name == "README.md" or (p.parts and p.parts[0] == "docs" and p.suffix == ".md")]
    return sorted(docs)


def source_words(files):
    words = set()
    for p in files:
        if p.suffix in SOURCE_SUFFIXES or p.name in ("CMakeLists.txt", "run"):
            try:
                words.update(WORD.findall((ROOT / p).read_text(errors="replace")))
            except OSError:
                pass
    return words


def spans(text):
    """(line number, span) of every backtick span outside fenced code."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            for match in re.finditer(r"`([^`]+)`", line):
                yield number, match.group(1)


class Checker:
    def __init__(self):
        self.files = tree_files()
        self.paths = {p.as_posix() for p in self.files}
        self.dirs = {parent.as_posix() for p in self.files for parent in p.parents}
        self.names = {}
        for p in self.files:
            self.names.setdefault(p.name, []).append(p.as_posix())
        self.words = source_words(self.files)

    def exists(self, path):
        path = path.rstrip("/")
        return path in self.paths or path in self.dirs

    def matches(self, pattern, base):
        """Files matching pattern (a unit name, a glob or a path) beside base
        or from the top of the tree."""
        found = []
        for prefix in ([base] if base else []) + [""]:
            full = (prefix + "/" + pattern) if prefix else pattern
            if self.exists(full):
                return [full]
            regex = re.compile("^" + re.escape(full).replace(r"\*", "[^/]*") + r"(\.[A-Za-z]+)?$")
            found = [p for p in self.paths if regex.match(p)]
            if found:
                return found
        if "/" not in pattern:
            regex = re.compile("^" + re.escape(pattern).replace(r"\*", "[^/]*") + r"(\.[A-Za-z]+)?$")
            found = [p for name, ps in self.names.items() if regex.match(name) for p in ps]
        return found

    def check_span(self, span, base, folders):
        """Why span names nothing that exists, or None."""
        text = span.strip()
        if not text or any(c in text for c in " <>\"'|=,;%{}[]") or text.startswith(("-", "/", "build/", "$")):
            return None
        if text.rstrip("/") in RUNTIME or text in OUTSIDE:
            return None
        if text.startswith("_") and PATHLIKE.match(text):
            # The rest of a unit's name, after the unit named before it.
            stem = FILE_EXT.sub("", text)
            for folder in [base] + folders:
                prefix = folder + "/" if folder else ""
                if any(p.startswith(prefix) and FILE_EXT.sub("", p).endswith(stem) for p in self.paths):
                    return None
            return "no file ends with it"
        if "*" in text and "/" not in text and not text.startswith(("qrv", "*")) and not FILE_EXT.search(text):
            # A family of names (`ReadBody*`, `TestRunner.*`).
            regex = re.compile("^" + re.escape(text.split(".")[-1] if text.endswith(".*") else text).replace(r"\*", ".*") + "$")
            head = text.split(".")[0] if text.endswith(".*") else None
            if head is not None and head in self.words or head is None and any(regex.match(w) for w in self.words):
                return None
            return "not in the source"
        if "/" in text or FILE_EXT.search(text) or "*" in text or text.startswith("qrv") and IDENT.match(text) and "::" not in text:
            if not PATHLIKE.match(text):
                return None
            if self.matches(text, base):
                return None
            # A lower-case unit name may also be a word of the code (a namespace).
            if IDENT.match(text) and text in self.words:
                return None
            return "no such file"
        if IDENT.match(text):
            parts = [p.lstrip("~") for p in re.split(r"::|\.", text.removesuffix("()"))]
            if parts[0] in OUTSIDE:
                return None
            missing = [p for p in parts if p not in self.words and p not in OUTSIDE]
            # A program or unit named by its file (`bench_lexer`).
            if len(parts) == 1 and missing and self.matches(parts[0], base):
                return None
            if missing:
                return "not in the source: " + ", ".join(missing)
        return None

    def check(self, doc):
        base = "" if doc.parent == Path(".") else doc.parent.as_posix()
        if base == "docs":
            base = ""
        errors = []
        folders = []
        for number, span in spans((ROOT / doc).read_text()):
            text = span.strip().rstrip("/")
            if "/" in text and PATHLIKE.match(text):
                folder = text if self.exists(text) and text in self.dirs else text.rsplit("/", 1)[0]
                folders.insert(0, folder)
            why = self.check_span(span, base, folders[:3])
            if why:
                errors.append(f"{doc}:{number}: `{span}`: {why}")
        return errors


def main():
    checker = Checker()
    docs = documents(checker.files)
    errors = [e for doc in docs for e in checker.check(doc)]
    for e in errors:
        print(e)
    print(f"{len(docs)} documents checked, {len(errors)} names that do not exist")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
