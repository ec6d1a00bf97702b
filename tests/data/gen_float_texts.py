#!/usr/bin/env python3
"""Writes float_sql_texts.tsv: the bit pattern of a double (16 hex digits)
and its SQL text (15 significant digits, shortest; fixed notation for
1e-5 <= |x| < 1e15, otherwise mantissa "E" exponent).

Python's '%.14e' formatting rounds correctly; the layout follows it."""
import random
import struct

def sql_text(x):
    if x == 0:
        return "0"
    s = "%.14e" % x
    sign = ""
    if s[0] == "-":
        sign, s = "-", s[1:]
    mant, exp = s.split("e")
    exp = int(exp)
    digits = mant.replace(".", "")
    # Texts that would read back beyond the double range keep the largest
    # 15-digit text below it.
    if exp == 308 and digits > "179769313486231":
        digits = "179769313486231"
    digits = digits.rstrip("0") or "0"
    if -5 <= exp < 15:
        if exp < 0:
            return sign + "0." + "0" * (-exp - 1) + digits
        whole = digits[: exp + 1].ljust(exp + 1, "0")
        frac = digits[exp + 1 :]
        return sign + whole + ("." + frac if frac else "")
    return sign + digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "E" + str(exp)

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

main()
