#!/usr/bin/env python3
"""Writes calendar_known.txt: day numbers, parts, ISO weeks and month ends
from Python's datetime (proleptic Gregorian ordinals, day 1 = 0001-01-01).

Lines:
  Y year jan1 weekone jan1week dec31week
      jan1      ordinal of 1 January
      weekone   ordinal of the Monday of ISO week 1
      jan1week  ISO week number of 1 January, dec31week that of 31 December
  D ordinal year month day isoweek isoweekday dayofyear lastdayofmonth
      lastdayofmonth is the ordinal of the last day of the date's month

Every year 1..9999 has a Y line. D lines: every day of chosen years, the
days 25 December .. 7 January around every year boundary of one whole
400-year cycle (1600..2000) and of the first and last years, and a fixed
random sample over the whole range.
"""
import calendar
import datetime
import random
import sys

MAX_ORD = datetime.date(9999, 12, 31).toordinal()


def day_line(o):
    d = datetime.date.fromordinal(o)
    iso = d.isocalendar()
    last = datetime.date(d.year, d.month, calendar.monthrange(d.year, d.month)[1]).toordinal()
    return f"D {o} {d.year} {d.month} {d.day} {iso[1]} {iso[2]} {d.timetuple().tm_yday} {last}"


def main(path):
    lines = []
    for y in range(1, 10000):
        jan1 = datetime.date(y, 1, 1)
        dec31 = datetime.date(y, 12, 31)
        weekone = datetime.date.fromisocalendar(y, 1, 1).toordinal()
        lines.append(f"Y {y} {jan1.toordinal()} {weekone} {jan1.isocalendar()[1]} {dec31.isocalendar()[1]}")
    days = set()
    for y in (1, 2, 4, 100, 400, 1582, 1899, 1900, 1999, 2000, 2015, 2016, 2020, 9998, 9999):
        start = datetime.date(y, 1, 1).toordinal()
        days.update(range(start, datetime.date(y, 12, 31).toordinal() + 1))
    for y in list(range(1600, 2001)) + list(range(2, 12)) + list(range(9990, 10000)):
        jan1 = datetime.date(y, 1, 1).toordinal()
        days.update(o for o in range(jan1 - 7, jan1 + 7) if 1 <= o <= MAX_ORD)
    rnd = random.Random(20160104)
    days.update(rnd.randint(1, MAX_ORD) for _ in range(4000))
    lines.extend(day_line(o) for o in sorted(days))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "calendar_known.txt")
