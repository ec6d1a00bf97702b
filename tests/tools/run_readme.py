#!/usr/bin/env python3
"""Runs what README.md shows, as it shows it, so that the README cannot
fall behind the programs.

    run_readme.py example PROGRAM WORKDIR
        Runs the README's C++ example (the build compiles PROGRAM from the
        README's own text) on a fresh folder and compares what it prints
        with the block the README shows after the code.

    run_readme.py commands WORKDIR GENERATOR SETUP SERVER
        Runs every command of the README's code blocks, in a scenario that
        follows the README: the generator through scripts/run.sh, the
        server and the remote generator, a server of the other character
        set, a table left marked by a write that did not complete and its
        repair. GENERATOR, SETUP and SERVER are the programs of this build
        (side by side). Only two things differ from a user's run: "build/run"
        is WORKDIR/run, and the server's port is one that is free. A
        Release build of the programs is beyond a test's budget, so cmake
        is replaced by a stand-in that hands over the programs of this
        build (and records how it was called); every other part of the
        scripts runs as it is.

A line of a code block that the script does not know as a command it runs
(or as an error the programs print) fails the test, and so does a command
in running text that no block shows: every command the README gives is
one a test runs. `bash scripts/test.sh` is the command CI runs (.ci/run),
which the script checks instead of running it. Of the errors the README
shows, those of a marked table and of two character sets are made and
compared here; a full disk is left to the program tests.
"""
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
# The form of the generator's log line for each round ("7 | ID: ...").
ROUND = re.compile(r"^\d+ \| ")
LIMIT = 300  # seconds any one program may take: a stuck program fails, it is no timing check


class Failure(Exception):
    pass


def readme_lines():
    return README.read_text().splitlines()


def blocks(lines):
    """The indented code blocks outside fenced ones, each a list of (line
    number, text)."""
    found, current, fenced, previous_blank = [], None, False, True
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            fenced, current, previous_blank = not fenced, None, False
            continue
        if fenced:
            continue
        if line.startswith("    ") and (current is not None or previous_blank):
            if current is None:
                current = []
                found.append(current)
            current.append((number, line.strip()))
        elif line.strip():
            current = None
        previous_blank = not line.strip()
    return found


def example_block(lines):
    """The block the README shows after its C++ example: what it prints."""
    fence = next((n for n, line in enumerate(lines, 1) if line.startswith("```cpp")), None)
    if fence is None:
        raise Failure("README.md has no ```cpp example")
    block = next((b for b in blocks(lines) if b[0][0] > fence), None)
    if block is None:
        raise Failure("README.md shows no output after its example")
    return block


def block_lines(lines):
    """(line number, text) of every line of the code blocks but the
    example's output."""
    output = example_block(lines)
    return [entry for block in blocks(lines) if block != output for entry in block]


def inline_commands(lines):
    """Commands written in running text (each must be one of the blocks')."""
    spans = []
    fenced = False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            fenced = not fenced
        if fenced or line.startswith("    ") and not line.lstrip().startswith("-"):
            continue
        for span in re.findall(r"`([^`]+)`", line):
            if span.startswith(("bash ", "cmake ", "build/run/")):
                spans.append((number, span))
    return spans


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(args, env, cwd=ROOT, expect=0):
    result = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=LIMIT)
    if expect is not None and result.returncode != expect:
        raise Failure(f"{args}: status {result.returncode}, expected {expect}\n{result.stdout}\n{result.stderr}")
    return result


def rounds_of(args):
    words = shlex.split(args)
    return int(words[words.index("--rounds") + 1]) if "--rounds" in words else None


def check_rounds(text, out, rounds):
    lines = out.splitlines()
    count = sum(1 for line in lines if ROUND.match(line))
    if count != rounds or not lines or lines[-1] != "--- Scan canceled ---":
        raise Failure(f"{text}: {count} rounds, expected {rounds} and the cancel line\n{out}")


CMAKE_STAND_IN = """#!/usr/bin/env bash
# cmake for the README test: configuring makes the folder; building a
# target hands over the program of the test build.
echo "$*" >> "$VANTREL_README_WORK/cmake.log"
if [ "$1" = --build ]; then
  dir=$2; shift 2
  [ "$1" = --parallel ] && shift 2
  [ "$1" = --target ] || exit 3
  shift
  for t in "$@"; do
    ln -f "$VANTREL_README_BIN/$t" "$dir/$t" 2>/dev/null || cp "$VANTREL_README_BIN/$t" "$dir/$t"
  done
  exit 0
fi
while [ $# -gt 0 ]; do
  [ "$1" = -B ] && mkdir -p "$2"
  shift
done
"""


class Commands:
    def __init__(self, work, programs):
        self.bin = Path(programs[0]).resolve().parent
        for program in programs:
            if Path(program).resolve().parent != self.bin:
                raise Failure(f"{program} is not beside {programs[0]}")
        self.work = Path(work).resolve()
        shutil.rmtree(self.work, ignore_errors=True)
        (self.work / "bin").mkdir(parents=True)
        stand_in = self.work / "bin" / "cmake"
        stand_in.write_text(CMAKE_STAND_IN)
        stand_in.chmod(0o755)
        self.run_dir = self.work / "run"
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)
        self.env.update(PATH=f"{self.work / 'bin'}:{os.environ.get('PATH', '')}", VANTREL_RUN_DIR=str(self.run_dir),
                        VANTREL_README_WORK=str(self.work), VANTREL_README_BIN=str(self.bin))
        self.port = free_port()
        self.readme_port = None
        self.done = set()

    def text(self, line):
        """The README's command line as this run gives it."""
        line = line.replace("build/run", str(self.run_dir))
        if self.readme_port:
            line = line.replace(self.readme_port, str(self.port))
        return line

    def run_script(self, number, line, expect=0):
        rounds = rounds_of(line)
        if rounds is None:
            return self.run_until_interrupted(number, line)
        result = run(["bash", "-c", self.text(line)], self.env, expect=expect)
        if expect == 0:
            check_rounds(line, result.stdout, rounds)
        self.done.add(number)
        return result

    def run_until_interrupted(self, number, line):
        # Headless without a display: runs until Ctrl+C, which ends it
        # after its round with status 0.
        process = subprocess.Popen(["bash", "-c", "exec " + self.text(line)], cwd=ROOT, env=self.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = []
        deadline = time.time() + LIMIT
        while sum(1 for x in lines if ROUND.match(x)) < 2:
            out = process.stdout.readline()
            if not out or time.time() > deadline:
                process.kill()
                raise Failure(f"{line}: no rounds\n{''.join(lines)}{process.stderr.read()}")
            lines.append(out)
        process.send_signal(signal.SIGINT)
        rest, err = process.communicate(timeout=LIMIT)
        if process.returncode != 0:
            raise Failure(f"{line}: status {process.returncode} after Ctrl+C\n{err}")
        if not ROUND.match((lines + rest.splitlines(keepends=True))[-1]):
            raise Failure(f"{line}: the last line is not a round\n{rest}")
        self.done.add(number)

    def check_cmake_log(self):
        log = (self.work / "cmake.log").read_text()
        if "-DCMAKE_BUILD_TYPE=Release" not in log or "--target vantrel_generator vantrel_setup" not in log:
            raise Failure("scripts/run.sh did not build the programs in Release:\n" + log)

    def scenario(self):
        lines = readme_lines()
        shown = {line for _, line in block_lines(lines)}
        for number, span in inline_commands(lines):
            if span not in shown:
                raise Failure(f"README.md:{number}: `{span}` is a command no block shows, so no test runs it")
        known = {}
        for number, line in block_lines(lines):
            words = shlex.split(line) if not line.startswith("Vantrel Error") else []
            if line.startswith("Vantrel Error #"):
                kind = "error"
            elif words[:2] == ["bash", "scripts/run.sh"]:
                kind = "run"
            elif words == ["bash", "scripts/test.sh"]:
                kind = "ci"
            elif words[:3] == ["cmake", "--build", "build/run"] and words[3:4] == ["--target"]:
                kind = "build"
            elif words and words[0] in ("build/run/vantrel_server", "build/run/vantrel_generator",
                                        "build/run/vantrel_setup"):
                kind = words[0].rsplit("/", 1)[1]
            else:
                raise Failure(f"README.md:{number}: `{line}` is a command no test runs; "
                              "teach tests/tools/run_readme.py to run it")
            known.setdefault(kind, []).append((number, line))

        # CI runs the test command.
        for number, _ in known.get("ci", []):
            if "bash scripts/test.sh" not in (ROOT / ".ci" / "run").read_text():
                raise Failure(".ci/run does not run bash scripts/test.sh")
            self.done.add(number)

        # The load generator through scripts/run.sh, each way the README shows.
        for number, line in known.get("run", []):
            self.run_script(number, line)
        self.check_cmake_log()

        # The server and the generator through it.
        for number, line in known.get("build", []):
            run(["bash", "-c", self.text(line)], self.env)
            for target in shlex.split(line)[4:]:
                if not (self.run_dir / target).exists():
                    raise Failure(f"{line}: no {target}")
            self.done.add(number)
        for number, line in known.get("vantrel_server", []):
            ports = re.findall(r"--port (\d+)", line)
            self.readme_port = ports[0] if ports and ports[0] != "0" else None
            server = subprocess.Popen(shlex.split(self.text(line)), cwd=ROOT, env=self.env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
            first = server.stdout.readline().strip()
            if not first.startswith("Listening on port "):
                server.kill()
                raise Failure(f"{line}: {first}\n{server.stderr.read()}")
            try:
                for gen_number, gen_line in known.get("vantrel_generator", []):
                    result = run(shlex.split(self.text(gen_line)), self.env)
                    if "--rounds" in gen_line:
                        check_rounds(gen_line, result.stdout, rounds_of(gen_line))
                    self.done.add(gen_number)
            finally:
                server.send_signal(signal.SIGTERM)
                rest, err = server.communicate(timeout=LIMIT)
            if server.returncode != 0 or rest.strip() != "Server stopped":
                raise Failure(f"{line}: status {server.returncode} at SIGTERM\n{rest}\n{err}")
            self.done.add(number)

        # Client and server of two character sets: a server on a new
        # configuration (Unicode) refuses the generator's session.
        errors = known.get("error", [])
        for number, line in [(n, x) for n, x in errors if x.startswith("Vantrel Error #1100 ")]:
            gen_number, gen_line = known["vantrel_generator"][0]
            (self.work / "unicode").mkdir()
            server = subprocess.Popen([str(self.bin / "vantrel_server"), "--config", str(self.work / "unicode"),
                                       "--port", str(self.port), "--create"], cwd=ROOT, env=self.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                while not server.stdout.readline().startswith("Listening on port "):
                    if server.poll() is not None:
                        raise Failure(f"the Unicode server did not start\n{server.stderr.read()}")
                refused = run(shlex.split(self.text(gen_line)), self.env, expect=1)
            finally:
                server.send_signal(signal.SIGTERM)
                server.communicate(timeout=LIMIT)
            if refused.stderr.splitlines()[-1:] != [line]:
                raise Failure(f"README.md:{number}: the generator was refused with\n{refused.stderr}")
            self.done.add(number)

        # A write that did not complete: the row file's Writing byte (offset
        # 53 of the common header, storage/qrvtablefile.h) left set, as a
        # kill in the middle of a flush leaves it.
        errors = [(n, x) for n, x in errors if x.startswith("Vantrel Error #100 ")]
        if errors or known.get("vantrel_setup"):
            rows = self.run_dir / "Vostrel" / "VideoList.QRVTbl"
            with open(rows, "r+b") as f:
                f.seek(53)
                f.write(b"\x01")
            run_number, run_line = next((n, x) for n, x in known["run"] if rounds_of(x) is not None)
            stopped = self.run_script(run_number, run_line, expect=1)
            for number, line in errors:
                if stopped.stderr.splitlines()[-1:] != [line]:
                    raise Failure(f"README.md:{number}: the generator stopped with\n{stopped.stderr}")
                self.done.add(number)
            for number, line in known.get("vantrel_setup", []):
                result = run(shlex.split(self.text(line)), self.env)
                said = result.stdout.strip()
                if "--repair" in line and f"`{said}`" not in README.read_text():
                    raise Failure(f"{line} says {said!r}, which README.md does not quote")
                self.done.add(number)
            self.run_script(run_number, run_line)

        # Other errors the README shows are outputs of runs this script
        # does not make (a full disk: the program tests make that one).
        missed = [f"README.md:{n}: {x}" for kind, lines_ in known.items() for n, x in lines_
                  if n not in self.done and kind != "error"]
        if missed:
            raise Failure("not run:\n" + "\n".join(missed))
        print(f"{len(self.done)} README lines run or checked")


def example(program, work):
    block = [text for _, text in example_block(readme_lines())]
    work = Path(work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    result = run([str(Path(program).resolve()), str(work / "shop")], dict(os.environ), cwd=ROOT)
    if result.stdout.splitlines() != block or result.stderr:
        raise Failure(f"the example printed\n{result.stdout}{result.stderr}\nand README.md shows\n" + "\n".join(block))
    print("the example prints what README.md shows")


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "example":
            example(argv[2], argv[3])
        elif len(argv) == 6 and argv[1] == "commands":
            Commands(argv[2], argv[3:]).scenario()
        else:
            print(__doc__)
            return 2
    except Failure as failure:
        print(failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
