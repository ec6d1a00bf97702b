#!/usr/bin/env python3
"""Writes rounding_known.txt: rounding and truncation to N decimals of
doubles and of decimals (signed 64-bit counts of ten-thousandths), from
Python's decimal and fractions arithmetic.

Lines:
  R n x expected     float rounded half away from zero, on the exact
                     binary value of x (no representation nudge)
  T n x expected     float truncated toward zero after the nudge
                     E = max(|x| * 1e-16, 1e-16) toward x's sign (never
                     farther from zero than x)
  C n v round trunc  decimal v rounded (half away from zero) and truncated
Floats are written in hexadecimal (float.hex) so that they read back
exactly. A float whose scaled value leaves 64 bits comes back unchanged;
so does a decimal asked for more than 3 decimals or rounded beyond 64 bits.
"""
import decimal
import random
import sys
from fractions import Fraction

D = decimal.Decimal
decimal.getcontext().prec = 200
LIMIT = 2 ** 63


def trunc_frac(f):
    return f.numerator // f.denominator if f >= 0 else -((-f).numerator // (-f).denominator)


def round_float(n, x):
    n = max(0, min(n, 20))
    s = Fraction(x) * 10 ** n
    s = s + Fraction(1, 2) if x > 0 else s - Fraction(1, 2)
    if abs(s) >= LIMIT:
        return x
    return float(Fraction(trunc_frac(s), 10 ** n))


def trunc_float(n, x):
    """None when the scaled value lies too close to a boundary for a
    64-bit-mantissa computation to be judged against the exact one."""
    n = min(n, 20)
    if n <= 0:
        return float(trunc_frac(Fraction(x)))
    e = max(abs(Fraction(x)) * Fraction(1, 10 ** 16), Fraction(1, 10 ** 16))
    s = (Fraction(x) + (e if x > 0 else -e)) * 10 ** n
    whole = trunc_frac(s)
    margin = min(abs(s - whole), abs(abs(s) - abs(whole) - 1))
    if margin < abs(s) * Fraction(1, 10 ** 17) or abs(abs(s) - LIMIT) < LIMIT * Fraction(1, 10 ** 17):
        return None
    if abs(s) >= LIMIT:
        return x
    result = float(Fraction(whole, 10 ** n))
    # truncation never moves away from zero
    return x if abs(result) > abs(x) else result


def currency(n, v, mode):
    if v == 0 or n > 3:
        return v
    n = max(n, 0)
    q = (D(v) / 10000).quantize(D(1).scaleb(-n), rounding=mode)
    r = int(q * 10000)
    return r if -LIMIT <= r < LIMIT else v


def main(path):
    rnd = random.Random(1234567)
    lines = []
    floats = [2.5, -2.5, 0.5, -0.5, 1.5, 2.345, -2.345, 2.375, -2.375, 1.15, -1.15, 1.005, 0.125, 1e-20,
              123456789.125, 9.2e18, -9.2e18, 9.3e18, -9.3e18, 1e300, -1e300, 4503599627370495.5]
    for _ in range(700):
        digits = rnd.randint(0, 6)
        mag = rnd.choice([1, 10, 1000, 10 ** 6, 10 ** 9, 10 ** 12])
        text = f"{rnd.uniform(-mag, mag):.{digits}f}"
        if rnd.random() < 0.3:
            text = text + "5"  # a decimal tie at one more place
        floats.append(float(text))
    for x in floats:
        if x == 0:
            continue
        for n in (-1, 0, 1, 2, 3, 4):
            lines.append(f"R {n} {x.hex()} {round_float(n, x).hex()}")
            t = trunc_float(n, x)
            if t is not None:
                lines.append(f"T {n} {x.hex()} {t.hex()}")
    values = [1, -1, 5000, -5000, 4999, -4999, 12345678, -12345678, 15000, 25000, -25000, 2 ** 63 - 1, -(2 ** 63),
              2 ** 63 - 4000, -(2 ** 63) + 4000, 9223372036854770000, -9223372036854770000]
    for _ in range(700):
        kind = rnd.random()
        if kind < 0.4:
            values.append(rnd.randint(-10 ** 9, 10 ** 9))
        elif kind < 0.7:
            values.append(rnd.randint(-(2 ** 63), 2 ** 63 - 1))
        else:
            values.append(rnd.choice([1, -1]) * (2 ** 63 - 1 - rnd.randint(0, 10 ** 7)))
    for v in values:
        for n in (-1, 0, 1, 2, 3, 4):
            lines.append(f"C {n} {v} {currency(n, v, decimal.ROUND_HALF_UP)} {currency(n, v, decimal.ROUND_DOWN)}")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "rounding_known.txt")
