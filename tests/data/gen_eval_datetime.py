#!/usr/bin/env python3
"""Writes eval_datetime_known.txt: date and timestamp arithmetic answers
from Python's datetime, for the evaluator's date-time operators.

Engine day numbers are proleptic Gregorian ordinals (0001-01-01 is 1, as
date.toordinal()); timestamps are day number x 86,400,000 + milliseconds.
Lines (tab-separated):
  DATE_ADD_DAYS   <date> <n>    <day number>   DATE + INTERVAL 'n' DAY
  DATE_ADD_MONTHS <date> <n>    <day number>   DATE + INTERVAL 'n' MONTH,
                                               the day clamped to the month
  DATE_SUB_DATE   <date> <date> <days>         DATE - DATE as INTERVAL DAY
  TS_ADD_DT       <timestamp> <interval> <ms>  TIMESTAMP + INTERVAL DAY TO
                                               MSECOND ("d h:mm:ss.zzz")
  TS_SUB_DATE     <timestamp> <date> <ms>      TIMESTAMP - DATE, the date at
                                               midnight, in milliseconds
Results leaving years 1..9999 are never generated.
"""
import calendar
import datetime as dt
import random

random.seed(20261214)
MS_DAY = 86400000
LO, HI = dt.date(1, 1, 1).toordinal(), dt.date(9999, 12, 31).toordinal()


def rand_date():
    return dt.date.fromordinal(random.randint(LO + 400, HI - 400))


def rand_ts():
    d = rand_date()
    return dt.datetime(d.year, d.month, d.day, random.randint(0, 23), random.randint(0, 59),
                       random.randint(0, 59), random.randint(0, 999) * 1000)


def ts_text(t):
    return "%04d-%02d-%02d %02d:%02d:%02d.%03d" % (t.year, t.month, t.day, t.hour, t.minute, t.second,
                                                 t.microsecond // 1000)


def ts_ms(t):
    return t.date().toordinal() * MS_DAY + ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.microsecond // 1000


def add_months(d, n):
    m = d.year * 12 + d.month - 1 + n
    y, mo = divmod(m, 12)
    mo += 1
    return dt.date(y, mo, min(d.day, calendar.monthrange(y, mo)[1]))


def interval_text(ms):
    sign = "-" if ms < 0 else ""
    ms = abs(ms)
    d, rest = divmod(ms, MS_DAY)
    h, rest = divmod(rest, 3600000)
    mi, rest = divmod(rest, 60000)
    s, z = divmod(rest, 1000)
    return "%s%d %d:%02d:%02d.%03d" % (sign, d, h, mi, s, z)


lines = []
# Month ends and leap days first.
for d, n in [(dt.date(2012, 1, 31), 1), (dt.date(2011, 1, 31), 1), (dt.date(2012, 2, 29), 12),
             (dt.date(2012, 3, 31), -1), (dt.date(2000, 2, 29), -12)]:
    lines.append("DATE_ADD_MONTHS\t%s\t%d\t%d" % (d.isoformat(), n, add_months(d, n).toordinal()))
for _ in range(60):
    d, n = rand_date(), random.randint(-399, 399)
    lines.append("DATE_ADD_DAYS\t%s\t%d\t%d" % (d.isoformat(), n, (d + dt.timedelta(days=n)).toordinal()))
    n = random.randint(-120, 120)
    lines.append("DATE_ADD_MONTHS\t%s\t%d\t%d" % (d.isoformat(), n, add_months(d, n).toordinal()))
    e = rand_date()
    lines.append("DATE_SUB_DATE\t%s\t%s\t%d" % (d.isoformat(), e.isoformat(), (d - e).days))
    t = rand_ts()
    ms = random.randint(-300 * MS_DAY, 300 * MS_DAY)
    lines.append("TS_ADD_DT\t%s\t%s\t%d" % (ts_text(t), interval_text(ms), ts_ms(t + dt.timedelta(milliseconds=ms))))
    lines.append("TS_SUB_DATE\t%s\t%s\t%d" % (ts_text(t), e.isoformat(),
                                             ts_ms(t) - e.toordinal() * MS_DAY))

with open("eval_datetime_known.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
