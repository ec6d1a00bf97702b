#!/usr/bin/env python3
"""Writes eval_extract_known.txt: the fields EXTRACT takes from dates and
timestamps, from Python's datetime.

Lines (tab-separated):
  DATE <yyyy-mm-dd> <year> <month> <day> <dayofweek> <dayofyear> <week>
  TIMESTAMP <yyyy-mm-dd hh:mm:ss.zzz> <year> <month> <day> <hour> <minute>
            <second> <msecond> <dayofweek> <dayofyear> <week>
Day of the week is isoweekday() (1 Monday .. 7 Sunday), the week is the ISO
8601 week of isocalendar().
"""
import datetime as dt
import random

random.seed(20261228)
LO, HI = dt.date(1, 1, 1).toordinal(), dt.date(9999, 12, 31).toordinal()

dates = [dt.date(2016, 1, 1), dt.date(2016, 1, 4), dt.date(2015, 12, 31), dt.date(2012, 2, 29),
         dt.date(2008, 12, 29), dt.date(2010, 1, 3), dt.date(1, 1, 1), dt.date(9999, 12, 31)]
dates += [dt.date.fromordinal(random.randint(LO, HI)) for _ in range(60)]
# Year ends, where ISO weeks cross into the neighbouring year.
dates += [dt.date(random.randint(1, 9998), 12, random.randint(28, 31)) for _ in range(20)]
dates += [dt.date(random.randint(2, 9999), 1, random.randint(1, 4)) for _ in range(20)]


def date_fields(d):
    return [d.year, d.month, d.day, d.isoweekday(), d.timetuple().tm_yday, d.isocalendar()[1]]


lines = []
for d in dates:
    lines.append("\t".join(["DATE", d.isoformat()] + [str(v) for v in date_fields(d)]))
for _ in range(60):
    d = dt.date.fromordinal(random.randint(LO, HI))
    t = dt.datetime(d.year, d.month, d.day, random.randint(0, 23), random.randint(0, 59), random.randint(0, 59),
                    random.randint(0, 999) * 1000)
    text = "%04d-%02d-%02d %02d:%02d:%02d.%03d" % (t.year, t.month, t.day, t.hour, t.minute, t.second,
                                                 t.microsecond // 1000)
    y, m, dd, dow, doy, week = date_fields(d)
    fields = [y, m, dd, t.hour, t.minute, t.second, t.microsecond // 1000, dow, doy, week]
    lines.append("\t".join(["TIMESTAMP", text] + [str(v) for v in fields]))

with open("eval_extract_known.txt", "w") as out:
    out.write("\n".join(lines) + "\n")
