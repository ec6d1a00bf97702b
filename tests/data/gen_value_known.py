#!/usr/bin/env python3
"""Writes value_known.txt: known answers for typed-value conversions, from
Python's decimal and datetime.

Lines:
  C x units          FLOAT x read as a DECIMAL (AsCurrency): the exact
                     binary value of x rounded to ten-thousandths, ties to
                     even; units is the count of ten-thousandths, or R
                     when it leaves the signed 64-bit range
  F s x units        FLOAT x assigned to a DECIMAL of scale s: x rounded
                     half away from zero to s decimals (on its exact
                     binary value), as ten-thousandths
  A s v units        DECIMAL v (ten-thousandths) assigned to a DECIMAL of
                     scale s: rounded half away from zero to s decimals
  D text day hostday DATE text, its day number (day 1 = 0001-01-01) and
                     its host date-time (days since 1899-12-30)
  S text ms          TIMESTAMP text in its canonical form (HH:MM, then
                     :SS when seconds or milliseconds are not 0, then .mmm
                     when milliseconds are not 0) and its milliseconds
                     (day number x 86,400,000 + milliseconds of the day)
Floats are written in hexadecimal (float.hex) so that they read back
exactly. Fixed seed: the file is reproducible.
"""
import datetime
import decimal
import random
import sys

D = decimal.Decimal
decimal.getcontext().prec = 400
LIMIT = 2 ** 63
DAY0 = datetime.date(1899, 12, 30)


def currency_even(x):
    q = D(x).quantize(D("0.0001"), rounding=decimal.ROUND_HALF_EVEN)
    u = int(q * 10000)
    return str(u) if -LIMIT <= u < LIMIT else "R"


def round_away(value, scale):
    return value.quantize(D(1).scaleb(-scale), rounding=decimal.ROUND_HALF_UP)


def time_text(ms):
    h, rest = divmod(ms, 3600000)
    m, rest = divmod(rest, 60000)
    s, z = divmod(rest, 1000)
    text = "%02d:%02d" % (h, m)
    if s or z:
        text += ":%02d" % s
    if z:
        text += ".%03d" % z
    return text


def main(out):
    rnd = random.Random(20261212)
    floats = [0.03125, 0.09375, -0.03125, 0.00005, 0.00015, 0.00025, -0.00025, 1.00005, 2.5e-5, 1.23455,
              0.1, 0.7, -2.675, 1e-300, 5e-324, 922337203685477.5, 922337203685477.6, -922337203685477.5808,
              922337203685478.0, 1e15, -1e300]
    for _ in range(300):
        k = rnd.randint(0, 4)
        if k == 0:
            x = rnd.randint(-10 ** 8, 10 ** 8) / 20000 + rnd.choice([0, 0.00005])
        elif k == 1:
            x = rnd.uniform(-1, 1)
        elif k == 2:
            x = rnd.uniform(-1e14, 1e14)
        elif k == 3:
            x = rnd.randint(-10 ** 12, 10 ** 12) / 10 ** 5
        else:
            x = rnd.uniform(-1e-3, 1e-3)
        floats.append(x)
    for x in floats:
        out.write("C %s %s\n" % (float.hex(x), currency_even(x)))
    for x in floats:
        if abs(x) >= 1e14:
            continue
        for s in range(5):
            out.write("F %d %s %d\n" % (s, float.hex(x), int(round_away(D(x), s) * 10000)))
    decimals = [12345, 12350, -12350, 12355, 5, -5, 15, 25, 49999, 50000, -50000, 9223372036854775807,
                -9223372036854775808 + 1]
    for _ in range(100):
        decimals.append(rnd.randint(-10 ** 12, 10 ** 12))
    for v in decimals:
        for s in range(5):
            r = int(round_away(D(v) / 10000, s) * 10000)
            if -LIMIT <= r < LIMIT:
                out.write("A %d %d %d\n" % (s, v, r))
    dates = [datetime.date(1, 1, 1), datetime.date(9999, 12, 31), datetime.date(1899, 12, 30),
             datetime.date(1900, 2, 28), datetime.date(2000, 2, 29), datetime.date(2024, 2, 29)]
    for _ in range(150):
        dates.append(datetime.date.fromordinal(rnd.randint(1, datetime.date(9999, 12, 31).toordinal())))
    for d in dates:
        out.write("D %s %d %d\n" % (d.isoformat(), d.toordinal(), (d - DAY0).days))
    for i in range(150):
        d = dates[i % len(dates)]
        ms = rnd.choice([0, 60000 * rnd.randint(0, 1439), 1000 * rnd.randint(0, 86399), rnd.randint(0, 86399999)])
        out.write("S %s %s %d\n" % (d.isoformat(), time_text(ms), d.toordinal() * 86400000 + ms))


if __name__ == "__main__":
    main(sys.stdout)
