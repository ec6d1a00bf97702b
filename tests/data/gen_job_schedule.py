#!/usr/bin/env python3
"""Writes the known answers of the job schedule tests from Python's calendar
and datetime (proleptic Gregorian ordinals: day 1 = 0001-01-01, a Monday).

job_month_days.txt, one line per month of 2000..2100:
  year month length codes
  codes holds three digits per day of the month: the weekday (1 Monday ..
  7 Sunday), which occurrence of that weekday in the month it is (1..5),
  and 1 when it is the last occurrence, else 0.

job_next_runs.txt, one line per schedule (a fixed random sample):
  runtype startdate enddate starttime endtime interval days daynumber
  dayofmonth dayofweek months lastrun nextrun
  days and months are bit masks (bit 0 Monday, bit 0 January); dates are
  ordinals, times milliseconds since midnight, lastrun and nextrun
  milliseconds since day 1 (nextrun 0: no next run). nextrun follows the
  forecast rules day by day: the first day from the start date up to the
  end date whose weekday or month rule and last-run test hold, at the
  start time.
"""
import calendar
import datetime
import random

DAY = 86400000


def month_lines():
    for year in range(2000, 2101):
        for month in range(1, 13):
            length = calendar.monthrange(year, month)[1]
            codes = []
            for day in range(1, length + 1):
                weekday = datetime.date(year, month, day).isoweekday()
                occurrence = (day - 1) // 7 + 1
                last = 1 if day + 7 > length else 0
                # cross-check the arithmetic against calendar's own weeks
                same = [d for d in range(1, length + 1) if datetime.date(year, month, d).isoweekday() == weekday]
                assert same.index(day) + 1 == occurrence and (same[-1] == day) == bool(last)
                codes.append(f"{weekday}{occurrence}{last}")
            yield f"{year} {month} {length} {''.join(codes)}"


def month_rule(d, s):
    date = datetime.date.fromordinal(d)
    if not (s["months"] >> (date.month - 1)) & 1:
        return False
    length = calendar.monthrange(date.year, date.month)[1]
    if s["dayofmonth"] == 0:
        return date.day == s["daynumber"] or (date.day < s["daynumber"] and date.day == length)
    if date.isoweekday() != s["dayofweek"]:
        return False
    same = [x for x in range(1, length + 1) if datetime.date(date.year, date.month, x).isoweekday() == s["dayofweek"]]
    if s["dayofmonth"] == 5:
        return same[-1] == date.day
    return len(same) >= s["dayofmonth"] and same[s["dayofmonth"] - 1] == date.day


def flagged(d, s):
    return bool((s["days"] >> (datetime.date.fromordinal(d).isoweekday() - 1)) & 1)


def next_run(s):
    rt = s["runtype"]
    if rt > 8 or s["starttime"] > s["endtime"]:
        return 0
    if rt == 0:
        return s["startdate"] * DAY + s["starttime"] if s["lastrun"] == 0 else 0
    L = s["lastrun"]
    ld, lt = L // DAY, L % DAY
    t = s["starttime"]
    h, m = t // 3600000, (t // 60000) % 60
    lh, lm = lt // 3600000, (lt // 60000) % 60
    n = s["interval"]
    for d in range(s["startdate"], s["enddate"] + 1):
        if rt in (1, 2):
            ok = flagged(d, s) and ld < d
        elif rt == 3:
            ok = month_rule(d, s) and ld < d
        elif rt == 4:
            ok = ld + n < d
        elif rt == 5:
            ok = flagged(d, s) and ld + 7 * n < d
        elif rt == 6:
            ok = flagged(d, s) and ((ld == d and h >= lh + 1) or ld < d)
        elif rt == 7:
            ok = flagged(d, s) and ld <= d and h + 24 * (d - ld) >= lh + n
        else:
            ok = flagged(d, s) and not (ld > d or (ld == d and h < lh)) and \
                1440 * (d - ld) + 60 * (h - lh) + (m - lm) >= n
        if ok:
            return d * DAY + t
    return 0


def schedules(rnd, count):
    base = datetime.date(2024, 1, 1).toordinal()
    for _ in range(count):
        start = base + rnd.randrange(-400, 400)
        s = {
            "runtype": rnd.randrange(0, 10),
            "startdate": start,
            "enddate": start + rnd.randrange(-5, 3 * 365),
            "starttime": rnd.randrange(0, 24) * 3600000 + rnd.randrange(0, 60) * 60000,
            "endtime": rnd.choice([86399999, rnd.randrange(0, 86400) * 1000 + 999]),
            "interval": rnd.choice([1, 2, 3, 7, 30, 90, rnd.randrange(1, 400)]),
            "days": rnd.choice([0, 1, 0x7F, 0x60, rnd.randrange(0, 128)]),
            "daynumber": rnd.choice([1, 15, 29, 30, 31, rnd.randrange(1, 32)]),
            "dayofmonth": rnd.choice([0, 0, 1, 2, 3, 4, 5]),
            "dayofweek": rnd.randrange(1, 8),
            "months": rnd.choice([0xFFF, 0x002, 0x801, rnd.randrange(0, 4096)]),
        }
        last_day = rnd.choice([0, start - 3, start + rnd.randrange(0, 400)])
        s["lastrun"] = 0 if last_day == 0 else last_day * DAY + rnd.randrange(0, DAY // 60000) * 60000
        yield s


def main():
    with open("job_month_days.txt", "w", newline="\n") as f:
        for line in month_lines():
            f.write(line + "\n")
    rnd = random.Random(75)
    keys = ["runtype", "startdate", "enddate", "starttime", "endtime", "interval", "days", "daynumber",
            "dayofmonth", "dayofweek", "months", "lastrun"]
    with open("job_next_runs.txt", "w", newline="\n") as f:
        for s in schedules(rnd, 400):
            f.write(" ".join(str(s[k]) for k in keys) + f" {next_run(s)}\n")


if __name__ == "__main__":
    main()
