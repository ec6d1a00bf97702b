#!/usr/bin/env python3
"""Writes eval_decimal_known.txt: exact answers for the evaluator's
integer and decimal arithmetic from Python's decimal module.

Operands are written as the kind letter and the stored integer:
  I<n>  a 32-bit integer, B<n> a 64-bit integer,
  D<n>  a decimal held as n ten-thousandths (scale 4).
Lines (tab-separated):
  <op> <left> <right> <result>
op is ADD, SUB, MUL, DIV or MOD. A decimal result (either operand D) is
its count of ten-thousandths, rounded once to the nearest ten-thousandth,
ties to even, or OVERFLOW when that count leaves 64 bits; an integer
result is exact (MOD truncates, the remainder has the dividend's sign),
or OVERFLOW when it leaves 64 bits. A zero divisor gives NULL.
"""
import decimal
import random

D = decimal.Decimal
ctx = decimal.Context(prec=120, rounding=decimal.ROUND_HALF_EVEN)
decimal.setcontext(ctx)
LO, HI = -(2 ** 63), 2 ** 63 - 1
Q = D("0.0001")

random.seed(20261212)


def rand_int(bits):
    r = random.random()
    lim = 2 ** (bits - 1)
    if r < 0.15:
        return random.choice([0, 1, -1, 2, -2, lim - 1, -lim, 7, -7, 3])
    if r < 0.5:
        return random.randint(-1000, 1000)
    return random.randint(-lim, lim - 1) >> random.randint(0, bits - 2)


def rand_operand():
    k = random.choice("IBDDD")
    if k == "I":
        return ("I", rand_int(32))
    if k == "B":
        return ("B", rand_int(64))
    return ("D", rand_int(64))


def value(op):
    k, n = op
    return D(n) * Q if k == "D" else D(n)


def result(op, a, b):
    decimal_result = a[0] == "D" or b[0] == "D"
    x, y = value(a), value(b)
    if op in ("DIV", "MOD") and y == 0:
        return "NULL"
    if op == "MOD":
        if decimal_result:
            return None
        r = abs(a[1]) % abs(b[1])
        return str(-r if a[1] < 0 else r)
    if op == "DIV" and not decimal_result:
        return None  # a floating-point quotient, not exact
    if op == "ADD":
        z = x + y
    elif op == "SUB":
        z = x - y
    elif op == "MUL":
        z = x * y
    else:
        z = x / y
    if decimal_result:
        n = int((z / Q).quantize(D(1), rounding=decimal.ROUND_HALF_EVEN))
    else:
        n = int(z)
    return str(n) if LO <= n <= HI else "OVERFLOW"


lines = []
# The cases every reader checks by eye come first.
fixed = [
    ("DIV", ("D", 10000), ("I", 3)),
    ("DIV", ("D", 20000), ("D", 30000)),
    ("DIV", ("D", 1), ("I", 2)),
    ("DIV", ("D", 3), ("I", 2)),
    ("MUL", ("D", 5), ("D", 5000)),
    ("ADD", ("B", 922337203685477), ("D", 5807)),
    ("ADD", ("B", 922337203685477), ("D", 5808)),
    ("MOD", ("I", 7), ("I", 2)),
    ("MOD", ("I", -7), ("I", 2)),
    ("MOD", ("I", 7), ("I", -2)),
    ("MOD", ("I", -2147483648), ("I", -1)),
    ("MOD", ("B", -9223372036854775808), ("B", -1)),
    ("DIV", ("I", 7), ("D", 0)),
    ("MOD", ("I", 7), ("I", 0)),
    ("MUL", ("B", 9223372036854775807), ("B", 2)),
    ("SUB", ("B", -9223372036854775808), ("I", 1)),
    ("DIV", ("I", 1), ("D", 30000)),
    ("DIV", ("B", 9223372036854775807), ("D", 1)),
]
for op, a, b in fixed:
    lines.append("%s\t%s%d\t%s%d\t%s" % (op, a[0], a[1], b[0], b[1], result(op, a, b)))
while len(lines) < 1500:
    op = random.choice(["ADD", "SUB", "MUL", "DIV", "MOD"])
    a, b = rand_operand(), rand_operand()
    if op == "MOD":
        a, b = (random.choice("IB"), rand_int(32)), (random.choice("IB"), rand_int(32))
        if random.random() < 0.5:
            b = (b[0], random.randint(-20, 20))
    r = result(op, a, b)
    if r is None:
        continue
    lines.append("%s\t%s%d\t%s%d\t%s" % (op, a[0], a[1], b[0], b[1], r))

with open("eval_decimal_known.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
