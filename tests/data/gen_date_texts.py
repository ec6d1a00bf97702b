#!/usr/bin/env python3
"""Writes date_texts.tsv: a timestamp in milliseconds (day number x
86,400,000 + milliseconds of the day, day 1 being 0001-01-01, which is
Python's proleptic ordinal), its SQL text in 24-hour form and in 12-hour
form. Python's datetime splits the values."""
import datetime
import random

def time_text(t, twenty_four):
    h, m, s, ms = t.hour, t.minute, t.second, t.microsecond // 1000
    suffix = ""
    if not twenty_four:
        suffix = " PM" if h >= 12 else " AM"
        h = h - 12 if h >= 12 else h
        h = 12 if h == 0 else h
    text = "%02d:%02d" % (h, m)
    if s or ms:
        text += ":%02d" % s
    if ms:
        text += ".%03d" % ms
    return text + suffix

def main():
    rnd = random.Random(1104)
    first, last = datetime.date(1, 1, 1).toordinal(), datetime.date(9999, 12, 31).toordinal()
    days = [first, last, datetime.date(2016, 2, 29).toordinal(), datetime.date(1900, 2, 28).toordinal(),
            datetime.date(2000, 2, 29).toordinal(), datetime.date(1899, 12, 30).toordinal()]
    days += [rnd.randint(first, last) for _ in range(1500)]
    with open("date_texts.tsv", "w") as f:
        for i, d in enumerate(days):
            kind = i % 4
            ms = [0, rnd.randrange(86400) * 1000, rnd.randrange(1440) * 60000, rnd.randrange(86400000)][kind]
            dt = datetime.datetime.fromordinal(d) + datetime.timedelta(milliseconds=ms)
            date_text = dt.date().isoformat()
            f.write("%d\t%s %s\t%s %s\n" % (d * 86400000 + ms, date_text, time_text(dt.time(), True),
                                           date_text, time_text(dt.time(), False)))

main()
