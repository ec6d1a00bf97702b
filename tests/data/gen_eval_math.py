#!/usr/bin/env python3
"""Writes eval_math_known.txt: answers of Python's math module for the
evaluator's floating-point functions.

Lines (tab-separated): <function> <argument> [<argument>] <result>
The result is repr() of the double, or NULL where math raises a domain or
range error or the answer is not finite (the evaluator gives NULL there).
Arguments are repr() texts of doubles. COT is 1 / tan; CEILING and FLOOR
keep to values whose result fits 64 bits.
"""
import math
import random

random.seed(20261227)


def rnd(lo, hi):
    return random.uniform(lo, hi)


def result(f, *args):
    try:
        r = f(*args)
    except (ValueError, OverflowError, ZeroDivisionError):
        return "NULL"
    if isinstance(r, int):
        return str(r)
    if not math.isfinite(r):
        return "NULL"
    return repr(r)


ONE = {
    "SQRT": (math.sqrt, [lambda: rnd(0, 1e6), lambda: rnd(0, 1)], [2.0, 0.0, -1.0, 1e300]),
    "SIN": (math.sin, [lambda: rnd(-10, 10)], [0.0, math.pi / 2]),
    "COS": (math.cos, [lambda: rnd(-10, 10)], [0.0, math.pi]),
    "TAN": (math.tan, [lambda: rnd(-1.5, 1.5)], [0.0, 1.0]),
    "ATAN": (math.atan, [lambda: rnd(-100, 100)], [0.0, 1.0, 1e300]),
    "ACOS": (math.acos, [lambda: rnd(-1, 1)], [1.0, -1.0, 2.0, -1.0000001]),
    "ASIN": (math.asin, [lambda: rnd(-1, 1)], [1.0, 0.5, 2.0]),
    "COT": (lambda x: 1 / math.tan(x), [lambda: rnd(0.1, 3.0)], [1.0, 0.0]),
    "EXP": (math.exp, [lambda: rnd(-50, 50)], [0.0, 1.0, 709.0, 1000.0]),
    "LOG": (math.log, [lambda: rnd(1e-5, 1e6)], [1.0, math.e, 0.0, -1.0]),
    "LOG10": (math.log10, [lambda: rnd(1e-5, 1e6)], [1000.0, 0.001, 0.0, -5.0]),
    "DEGREES": (math.degrees, [lambda: rnd(-7, 7)], [math.pi, 0.0]),
    "RADIANS": (math.radians, [lambda: rnd(-720, 720)], [180.0, 90.0]),
    "CEILING": (math.ceil, [lambda: rnd(-1e6, 1e6)], [1.5, -1.5, 2.0, -0.5]),
    "FLOOR": (math.floor, [lambda: rnd(-1e6, 1e6)], [1.5, -1.5, 2.0, -0.5]),
}

TWO = {
    "ATAN2": (math.atan2, lambda: (rnd(-10, 10), rnd(-10, 10)), [(1.0, 0.0), (0.0, -1.0), (-1.0, -1.0)]),
    "POWER": (math.pow, lambda: (rnd(0.01, 100), rnd(-5, 5)), [(2.0, 10.0), (10.0, 400.0), (0.0, -1.0), (-8.0, 1.0 / 3),
                                                             (-2.0, 3.0), (0.0, 0.0)]),
}

lines = []
for name, (f, gens, fixed) in ONE.items():
    args = list(fixed) + [g() for g in gens for _ in range(12)]
    for a in args:
        lines.append("\t".join([name, repr(float(a)), result(f, a)]))
for name, (f, gen, fixed) in TWO.items():
    for a, b in list(fixed) + [gen() for _ in range(16)]:
        lines.append("\t".join([name, repr(float(a)), repr(float(b)), result(f, a, b)]))

with open("eval_math_known.txt", "w") as out:
    out.write("\n".join(lines) + "\n")
