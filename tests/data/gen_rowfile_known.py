#!/usr/bin/env python3
"""Writes rowfile_known.txt: bytes of the row, BLOB and published-updates
files packed with Python's struct, so the storage units are checked against
bytes they did not produce themselves.

Lines: <name> <character set> <hex bytes>
  row_header_fresh   bytes 54..87 of a new row file of the table
                     ("__RowID", Integer identity seed 100, VARCHAR(10)),
                     ANSI, written at local time 2026-03-05 10:20:30.250:
                     RowCount, LastRowID, LastVersion (int32), Status (byte),
                     Updated (int64 engine timestamp: milliseconds from
                     0001-01-01 as day 1), LastValues 0, 100, 0, one pad byte
  row_header_one     the same after the first insert (1 row, ID 1, version 1,
                     identity 100)
  row_one            the 40 bytes of row 1: NextNumber 0, Status 0, Version 1,
                     UpdateCounter 1, InternalCounter 0, then the slots
                     (has-value byte + value): ID 1, Integer 100, VARCHAR
                     "abc" (uint16 count, 10 bytes reserved), zero padding
  blob_start         the 17 header bytes of the start block of a 10,000-byte
                     value of row version 1 in 4096-byte blocks (block 1,
                     next 2, TotalSize 10000, Size 4079)
  blob_cont1         the 9 header bytes of block 2 (next 3, Size 4087)
  blob_cont2         the 9 header bytes of block 3 (last, Size 1834)
  blob_start_short   block 1 after rewriting the value with 100 bytes: still
                     linked to 2, TotalSize 100, Size 100
  pub_start          the 13 header bytes of the first block of a 3000-byte
                     entry in 1024-byte blocks, logged after a one-block
                     entry (block 2, next 3, TotalSize 3000, Size 1011)
  pub_cont1          block 3 (next 4, Size 1015)
  pub_cont2          block 4 (last, Size 974)
  pub_header_ts      bytes 54..63 of the published-updates header with
                     LastTimeStamp 63912345678901 and two pad bytes
"""
import datetime
import struct
import sys


def engine_timestamp(dt):
    day = dt.date().toordinal()
    ms = ((dt.hour * 60 + dt.minute) * 60 + dt.second) * 1000 + dt.microsecond // 1000
    return day * 86400000 + ms


UPDATED = engine_timestamp(datetime.datetime(2026, 3, 5, 10, 20, 30, 250000))


def row_header(count, last_id, last_version):
    body = struct.pack("<iiiBq", count, last_id, last_version, 0, UPDATED)
    body += struct.pack("<iii", 0, 100, 0)
    return body + bytes(88 - 54 - len(body))


def row_one():
    head = struct.pack("<iBiii", 0, 0, 1, 1, 0)
    slots = b"\x01" + struct.pack("<i", 1)
    slots += b"\x01" + struct.pack("<i", 100)
    slots += b"\x01" + struct.pack("<H", 3) + b"abc" + bytes(7)
    data = head + slots
    return data + bytes(40 - len(data))


RECORDS = [
    ("row_header_fresh", row_header(0, 0, 0)),
    ("row_header_one", row_header(1, 1, 1)),
    ("row_one", row_one()),
    ("blob_start", struct.pack("<iBiii", 2, 1, 1, 10000, 4079)),
    ("blob_cont1", struct.pack("<iBi", 3, 0, 4087)),
    ("blob_cont2", struct.pack("<iBi", 0, 0, 1834)),
    ("blob_start_short", struct.pack("<iBiii", 2, 1, 1, 100, 100)),
    ("pub_start", struct.pack("<iBii", 3, 1, 3000, 1011)),
    ("pub_cont1", struct.pack("<iBi", 4, 0, 1015)),
    ("pub_cont2", struct.pack("<iBi", 0, 0, 974)),
    ("pub_header_ts", struct.pack("<q", 63912345678901) + bytes(2)),
]


def main():
    out = sys.stdout if len(sys.argv) < 2 else open(sys.argv[1], "w")
    for name, data in RECORDS:
        out.write("%s 0 %s\n" % (name, data.hex()))


if __name__ == "__main__":
    main()
