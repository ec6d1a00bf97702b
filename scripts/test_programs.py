#!/usr/bin/env python3
"""The build targets a narrow test run needs.

    test_programs.py BUILD_DIR [ctest arguments...]

Prints, one a line, the targets that hold the tests a `ctest -R REGEX` run
selects: each test program (tests/<folder>/ becomes <folder>_tests) with a
test whose name the regular expression finds, and the programs that the
matching tests of tests/CMakeLists.txt's own add_test calls run. Building
those targets builds what they depend on (helpers, modules, the load
generator's programs).

Prints nothing, so that everything is built, whenever it cannot be sure:
no -R, another option that selects tests (-E, -L, -I, --rerun-failed, ...),
an expression Python cannot read, or no test found at all (but a
script that runs no program of the build). The test names
are read from the sources (TEST, TEST_F, TEST_P with the prefixes of its
INSTANTIATE_TEST_SUITE_P, TYPED_TEST) as ctest lists them; a parameter or
type is tried as 0 to 9, so an expression that picks a parameterised test
only by another parameter's name does not find it (alone, it then finds
nothing, and everything is built).
"""
import os
import re
import subprocess
import sys

# ctest options that select tests in other ways than -R.
OTHER_SELECTIONS = {
    "-E", "--exclude-regex", "-L", "--label-regex", "-LE", "--label-exclude",
    "-I", "--tests-information", "-U", "--union", "--rerun-failed",
    "--tests-from-file", "--exclude-from-file", "-FA", "--fixture-exclude-any",
    "-FS", "--fixture-exclude-setup", "-FC", "--fixture-exclude-cleanup",
}
# Folders of tests/ that hold no test program of their own.
NOT_PROGRAMS = {"helpers", "runner", "support", "tools", "data"}
PARAMETERS = [str(i) for i in range(10)]

IDENT = r"\s*(\w+)\s*"
TEST_RE = re.compile(r"^\s*(TEST|TEST_F|TEST_P|TYPED_TEST)\(" + IDENT + "," + IDENT + r"\)", re.M)
INSTANTIATE_RE = re.compile(r"INSTANTIATE_TEST_SUITE_P\(" + IDENT + "," + IDENT + ",")


def selection(args):
    """The -R expression, or None when the run is not narrowed by it alone."""
    regex = None
    i = 0
    while i < len(args):
        arg = args[i]
        if arg in OTHER_SELECTIONS or arg.split("=", 1)[0] in OTHER_SELECTIONS:
            return None
        if arg in ("-R", "--tests-regex") and i + 1 < len(args):
            regex = args[i + 1]
            i += 1
        elif arg.startswith("--tests-regex="):
            regex = arg.split("=", 1)[1]
        i += 1
    return regex


def names_in(folder):
    """Every test name the sources of a tests/ folder give."""
    texts = []
    for entry in sorted(os.listdir(folder)):
        if entry.endswith(".cpp"):
            with open(os.path.join(folder, entry), encoding="utf-8", errors="replace") as f:
                texts.append(f.read())
    text = "\n".join(texts)
    prefixes = {}
    for prefix, suite in INSTANTIATE_RE.findall(text):
        prefixes.setdefault(suite, []).append(prefix)
    names = []
    for kind, suite, test in TEST_RE.findall(text):
        if kind == "TEST_P":
            for prefix in prefixes.get(suite, [""]):
                base = (prefix + "/" if prefix else "") + suite + "." + test
                names += [base + "/" + p for p in PARAMETERS] + [base]
        elif kind == "TYPED_TEST":
            names += [suite + "." + test + "<" + p + ">" for p in PARAMETERS] + [suite + "." + test]
        else:
            names.append(suite + "." + test)
    return names


def build_targets(build):
    out = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True, check=True)
    return {line.split(":", 1)[0] for line in out.stdout.splitlines() if ":" in line}


def plain_tests(build):
    """(name, arguments) of the tests that tests/CMakeLists.txt adds itself."""
    path = os.path.join(build, "tests", "CTestTestfile.cmake")
    found = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"add_test\((\[=*\[(.*?)\]=*\]|\"([^\"]*)\"|(\S+))\s+(.*)\)\s*$", line)
            if m:
                name = m.group(2) or m.group(3) or m.group(4)
                found.append((name, re.findall(r"\"([^\"]*)\"", m.group(5))))
    return found


def main(argv):
    if len(argv) < 2:
        return 0
    build = os.path.abspath(argv[1])
    regex = selection(argv[2:])
    if regex is None:
        return 0
    try:
        pattern = re.compile(regex)
        known = build_targets(build)
        tests_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
        targets = []
        matched = False
        for folder in sorted(os.listdir(tests_dir)):
            target = folder + "_tests"
            path = os.path.join(tests_dir, folder)
            if folder in NOT_PROGRAMS or target not in known or not os.path.isdir(path):
                continue
            if any(pattern.search(name) for name in names_in(path)):
                targets.append(target)
                matched = True
        for name, arguments in plain_tests(build):
            if not pattern.search(name):
                continue
            matched = True
            # The programs of the build it runs (a script of the sources
            # alone needs none).
            for arg in arguments:
                rel = os.path.relpath(arg, build) if os.path.isabs(arg) else ""
                if rel in known and rel not in targets:
                    targets.append(rel)
    except (re.error, OSError, subprocess.CalledProcessError):
        return 0
    if matched:
        # ctest starts every test through the launcher; it also stands for
        # "nothing else" when the tests run no program of the build.
        launcher = "tests/vantrel_test_launcher"
        print("\n".join([t for t in targets if t != launcher] + [launcher]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
