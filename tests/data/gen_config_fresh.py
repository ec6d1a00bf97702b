#!/usr/bin/env python3
"""Writes config_fresh.txt: the configuration stream of a freshly created
configuration stamped with version 2.05, built with Python's struct.

Lines: charset  hex   (0 ANSI: int32 byte count + Windows-1252 bytes;
                       1 Unicode: int32 count of UTF-16 units + UTF-16LE)

The stream: Version (int64, 2.05 x 10000), LastID 34, empty text filter,
word generator and migrator collections, the users collection with the
administrator alone (the System user is never written), then empty role,
database, job, store and module collections. The administrator's
PasswordChanged is the engine timestamp (day number from 0001-01-01 = 1,
times 86,400,000, plus the milliseconds of the day) of the clock the
test pins: 2026-03-04 05:06:07.890 local time.
"""
import datetime
import struct

PINNED = datetime.datetime(2026, 3, 4, 5, 6, 7, 890000)


def timestamp(moment):
    ms = ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 1000 + moment.microsecond // 1000
    return moment.date().toordinal() * 86400000 + ms


def string(text, cs):
    if cs == 0:
        data = text.encode("cp1252")
        return struct.pack("<i", len(data)) + data
    data = text.encode("utf-16-le")
    return struct.pack("<i", len(data) // 2) + data


def admin(cs):
    out = struct.pack("<i", 7) + string("Administrator", cs) + string("Administrator User", cs)
    out += struct.pack("<??", False, False)  # hidden, read-only
    out += string("", cs)  # attributes
    out += string("KTVPrimary", cs)
    out += struct.pack("<q?ii", timestamp(PINNED), False, 2, 4096)
    # One granted role: ID 8, hidden, read-only, RoleID 5, granted by System.
    out += struct.pack("<i", 1) + struct.pack("<i??i", 8, False, False, 5) + string("System", cs)
    return out


def stream(cs):
    out = struct.pack("<qi", 20500, 34)
    out += struct.pack("<iii", 0, 0, 0)
    out += struct.pack("<i", 1) + admin(cs)
    out += struct.pack("<iiiii", 0, 0, 0, 0, 0)
    return out


with open("config_fresh.txt", "w") as f:
    for cs in (0, 1):
        data = stream(cs)
        f.write(f"{cs} {data.hex()}\n")
print(len(stream(0)), len(stream(1)))
