#!/usr/bin/env python3
"""Writes float_sql_texts.tsv: the bit pattern of a double (16 hex digits)
and its SQL text (15 significant digits, shortest; fixed notation for
1e-5 <= |x| < 1e15, otherwise mantissa "E" exponent).

Also writes float_exact_texts.tsv: the bit pattern and the text an
exported file holds: the 15-digit text when that reads back as the same
double, else the 16-digit one when that does, else the 17-digit one
(which always does), in the same layout.

Python's '%.Ne' formatting and float() both round correctly; the layout
follows them."""
import random
import struct

def sql_text(x, n=15):
    if x == 0:
        return "0"
    s = "%.*e" % (n - 1, x)
    sign = ""
    if s[0] == "-":
        sign, s = "-", s[1:]
    mant, exp = s.split("e")
    exp = int(exp)
    digits = mant.replace(".", "")
    # Texts that would read back beyond the double range keep the largest
    # 15-digit text below it.
    if n == 15 and exp == 308 and digits > "179769313486231":
        digits = "179769313486231"
    digits = digits.rstrip("0") or "0"
    if -5 <= exp < 15:
        if exp < 0:
            return sign + "0." + "0" * (-exp - 1) + digits
        whole = digits[: exp + 1].ljust(exp + 1, "0")
        frac = digits[exp + 1 :]
        return sign + whole + ("." + frac if frac else "")
    return sign + digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "E" + str(exp)

def reads_back(text, x):
    try:
        return float(text) == x
    except OverflowError:
        return False


def exact_text(x):
    for n in (15, 16):
        t = sql_text(x, n)
        if reads_back(t, x):
            return t
    t = sql_text(x, 17)
    assert float(t) == x
    return t


def exact_values():
    rnd = random.Random(20240229)
    values = [0.1 + 0.2, 0.1, 1 / 3, 2 / 3, 1e15 + 0.3, 5e-324, 1.7976931348623157e308,
              -1.7976931348623157e308, 2.2250738585072014e-308, 123456789.123456789, 1e23,
              9007199254740993.0, 0.30000000000000004 * 3, -2.5, 100.0]
    while len(values) < 2000:
        if rnd.random() < 0.5:
            bits = rnd.getrandbits(64)
            x = struct.unpack("<d", struct.pack("<Q", bits))[0]
            if x != x or x in (float("inf"), float("-inf")):
                continue
        else:
            x = rnd.uniform(-1, 1) * 10 ** rnd.randint(-8, 17)
        values.append(x)
    return values


def main():
    rnd = random.Random(20160404)
    values = [0.1, 1.0, -1.5e-3, 1e20, 1.5e-6, 1e-5, 9.99999999999999e-6, 1e15, 999999999999999.0,
              999999999999999.9, 123456789012345678.0, 5e-324, 1.7976931348623157e308, -2.5, 1 / 3,
              2 / 3, 100.0, 0.5, 1e-7, 12345.678, -0.000123]
    while len(values) < 3000:
        kind = rnd.random()
        if kind < 0.4:
            bits = rnd.getrandbits(64)
            x = struct.unpack("<d", struct.pack("<Q", bits))[0]
            if x != x or x in (float("inf"), float("-inf")):
                continue
        elif kind < 0.8:
            x = rnd.uniform(-1, 1) * 10 ** rnd.randint(-8, 17)
        else:
            x = float(rnd.randint(-10**16, 10**16)) / 10 ** rnd.randint(0, 6)
        values.append(x)
    with open("float_sql_texts.tsv", "w") as f:
        for x in values:
            f.write("%016x\t%s\n" % (struct.unpack("<Q", struct.pack("<d", x))[0], sql_text(x)))
    with open("float_exact_texts.tsv", "w") as f:
        for x in exact_values():
            f.write("%016x\t%s\n" % (struct.unpack("<Q", struct.pack("<d", x))[0], exact_text(x)))

main()
