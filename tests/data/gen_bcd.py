#!/usr/bin/env python3
"""Writes bcd_known.txt: packed-decimal records of currency values and
the currency values of packed-decimal records, from Python's decimal.

A record is 34 bytes: precision, sign-and-places (bit 7 negative, bit 6
special, bits 0..5 places), then 32 bytes of digits, two a byte, high
nibble first, most significant digit first. Currency values are signed
counts of ten-thousandths.

Lines:
  W curr precision decimals hex      curr written with that many digits
                                     and decimals (half away from zero)
  W curr precision decimals FAIL     does not fit
  R hex curr                         the record read back as currency
                                     (half away from zero to 4 places)
  R hex FAIL                         not a number or outside 64 bits
"""
import decimal
import sys

D = decimal.Decimal
decimal.getcontext().prec = 200
LO, HI = -(2 ** 63), 2 ** 63 - 1


def record(negative, places, digits, precision, special=False):
    b = bytearray(34)
    b[0] = precision
    b[1] = places | (0x80 if negative else 0) | (0x40 if special else 0)
    for i, d in enumerate(digits):
        b[2 + i // 2] |= (d << 4) if i % 2 == 0 else d
    return b.hex()


def write(curr, precision, decimals):
    if not (1 <= precision <= 64 and 0 <= decimals <= min(precision, 63)):
        return "FAIL"
    v = (D(curr) / 10000).quantize(D(1).scaleb(-decimals), rounding=decimal.ROUND_HALF_UP)
    mag = abs(v).scaleb(decimals)
    text = str(int(mag)) if mag != 0 else ""
    if len(text) > precision:
        return "FAIL"
    digits = [int(c) for c in text.rjust(precision, "0")]
    return record(v < 0 and mag != 0, decimals, digits, precision)


def read(negative, places, digits, precision, special=False):
    if special or not (1 <= precision <= 64) or places > precision or any(d > 9 for d in digits):
        return "FAIL"
    mag = D(int("".join(map(str, digits)))).scaleb(-places)
    v = (-mag if negative else mag).scaleb(4).quantize(D(1), rounding=decimal.ROUND_HALF_UP)
    if not (LO <= v <= HI):
        return "FAIL"
    return str(int(v))


def digits_of(text, precision):
    return [int(c) for c in text.rjust(precision, "0")]


def main():
    out = []
    currs = [0, 1, -1, 5000, -5000, 12345, -12345, 12350, 15000, 99999, 100000000, -100000000,
             922337203685477, 9223372036854775807, -9223372036854775808, 49, 50, -50, 4999]
    for c in currs:
        for precision, decimals in [(32, 0), (32, 1), (32, 2), (32, 3), (32, 4), (32, 6), (19, 4), (18, 4),
                                    (5, 2), (64, 63), (0, 0), (65, 2), (4, 5)]:
            out.append(f"W {c} {precision} {decimals} {write(c, precision, decimals)}")
    reads = [
        (False, 2, "123", 32), (True, 2, "123", 32), (False, 0, "922337203685477", 32),
        (False, 0, "922337203685478", 32), (True, 4, "9223372036854775808", 19),
        (False, 4, "9223372036854775808", 19), (False, 4, "9223372036854775807", 19),
        (False, 6, "1234550", 32), (False, 6, "1234549", 32), (True, 6, "1234550", 32),
        (False, 63, "5" + "0" * 58, 64), (False, 60, "1" * 64, 64), (False, 3, "1", 1),
        (False, 0, "0", 1), (False, 0, "1" * 64, 64),
    ]
    for neg, places, text, precision in reads:
        digits = digits_of(text, precision)
        out.append(f"R {record(neg, places, digits, precision)} {read(neg, places, digits, precision)}")
    # Records that are not numbers: special bit, bad precision, a nibble above 9.
    out.append(f"R {record(False, 2, digits_of('1', 32), 32, special=True)} FAIL")
    out.append(f"R {record(False, 0, [], 0)} FAIL")
    bad = bytearray.fromhex(record(False, 2, digits_of('123', 32), 32))
    bad[2] = 0xA0
    out.append(f"R {bad.hex()} FAIL")
    big = bytearray.fromhex(record(False, 2, digits_of('123', 32), 32))
    big[0] = 65
    out.append(f"R {big.hex()} FAIL")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
