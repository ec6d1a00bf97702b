#!/usr/bin/env python3
"""Writes eval_logic_known.txt: SQL three-valued logic and BETWEEN answers
from SQLite, the outside reference for the evaluator's standard NULL
behaviour.

Lines (tab-separated; N stands for NULL, 1 for TRUE, 0 for FALSE):
  AND <a> <b> <result>
  OR  <a> <b> <result>
  NOT <a> <result>
  BETWEEN <x> <low> <high> <result>       x BETWEEN low AND high
  NOTBETWEEN <x> <low> <high> <result>    x NOT BETWEEN low AND high
BETWEEN bounds are never NULL; x and the bounds are small integers.
"""
import random
import sqlite3

random.seed(20261213)
con = sqlite3.connect(":memory:")


def text(v):
    return "N" if v is None else str(v)


def ask(sql, args):
    return con.execute(sql, args).fetchone()[0]


lines = []
values = [None, 0, 1]
for a in values:
    for b in values:
        lines.append("AND\t%s\t%s\t%s" % (text(a), text(b), text(ask("SELECT ? AND ?", (a, b)))))
        lines.append("OR\t%s\t%s\t%s" % (text(a), text(b), text(ask("SELECT ? OR ?", (a, b)))))
for a in values:
    lines.append("NOT\t%s\t%s" % (text(a), text(ask("SELECT NOT ?", (a,)))))
for _ in range(300):
    x, lo, hi = (random.randint(-5, 5) for _ in range(3))
    lines.append("BETWEEN\t%d\t%d\t%d\t%s" % (x, lo, hi, text(ask("SELECT ? BETWEEN ? AND ?", (x, lo, hi)))))
    lines.append("NOTBETWEEN\t%d\t%d\t%d\t%s" % (x, lo, hi, text(ask("SELECT ? NOT BETWEEN ? AND ?", (x, lo, hi)))))

with open("eval_logic_known.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
