#!/usr/bin/env python3
"""Known day numbers for the calendar core: Python's proleptic Gregorian
ordinal (0001-01-01 is 1) and the ISO date of each, one pair a line.
Run: python3 tests/data/gen_days.py > tests/data/days_known.txt"""
import datetime
import random

random.seed(49)
days = {1, 2, 31, 32, 59, 60, 365, 366, 693594, 693593, 693595, 3652059, 3652058}
for y in (4, 100, 200, 400, 1600, 1700, 1899, 1900, 2000, 2001, 2012, 2100, 2400, 9999):
    for m, d in ((1, 1), (2, 28), (3, 1), (12, 31)):
        days.add(datetime.date(y, m, d).toordinal())
    if y % 4 == 0 and (y % 100 != 0 or y % 400 == 0):
        days.add(datetime.date(y, 2, 29).toordinal())
while len(days) < 400:
    days.add(random.randint(1, 3652059))
for n in sorted(days):
    print(n, datetime.date.fromordinal(n).isoformat())
