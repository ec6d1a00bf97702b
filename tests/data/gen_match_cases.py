#!/usr/bin/env python3
"""Generates match_cases.txt: LIKE answers from SQLite and "*" wildcard
answers from Python's fnmatch, as outside references for the matchers.

Line format (tab-separated):
  LIKE_CS <text> <pattern> <0|1>   LIKE, "%", "_", escape "\\", case-sensitive
  LIKE_CI <text> <pattern> <0|1>   the same ignoring ASCII case
  WILD_CS <text> <pattern> <0|1>   "*" only, no escape, case-sensitive
"""
import fnmatch
import random
import sqlite3

random.seed(20240607)
con = sqlite3.connect(":memory:")


def like(text, pattern, case_sensitive):
    con.execute("PRAGMA case_sensitive_like=%s" % ("ON" if case_sensitive else "OFF"))
    return con.execute("SELECT ? LIKE ? ESCAPE '\\'", (text, pattern)).fetchone()[0]


def rand_text(alphabet, n):
    return "".join(random.choice(alphabet) for _ in range(random.randint(0, n)))


def rand_like_pattern():
    out = []
    for _ in range(random.randint(0, 6)):
        c = random.choice("aAb %%%__\\")
        if c == "\\":
            out.append("\\" + random.choice("a%_\\"))
        else:
            out.append(c)
    return "".join(out)


lines = []
seen = set()
while len(lines) < 1500:
    t = rand_text("aAb %_\\", 6)
    p = rand_like_pattern()
    for kind, cs in (("LIKE_CS", True), ("LIKE_CI", False)):
        if (kind, t, p) in seen:
            continue
        seen.add((kind, t, p))
        lines.append("%s\t%s\t%s\t%d" % (kind, t, p, like(t, p, cs)))

while len(lines) < 2300:
    t = rand_text("ab.", 8)
    p = "".join(random.choice("ab.**") for _ in range(random.randint(0, 6)))
    if ("W", t, p) in seen:
        continue
    seen.add(("W", t, p))
    lines.append("WILD_CS\t%s\t%s\t%d" % (t, p, fnmatch.fnmatchcase(t, p)))

with open("match_cases.txt", "w", newline="\n") as f:
    f.write("\n".join(lines) + "\n")
