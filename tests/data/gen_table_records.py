#!/usr/bin/env python3
"""Writes table_records.txt: stream records of one base table as catalogs
of several versions store it, built with Python's struct.

Lines (tab-separated): case  charset  hex   (charset 0: strings are an
int32 byte count and Windows-1252 bytes)

The table: ID 5, name "Orders", description "Kunden", owner System (ID 4
in the records before 2.00), lock slot 3,
checksum 0x11223344, user version 1.50, encrypted, row size 24, index
page 8192, BLOB block 1024, and, where the version has them, publish
block 2048, buffers 40960 / 81920 / 20480 / 16384, compression 6,
published on 123456789 with ID "{P}", publish type 0. No columns,
indexes or constraints; the 1.02 and 1.04 records carry one Before
Insert trigger "Stamp" (ID 9) with the routine "X\\r\\nBEGIN END".

  v203   a 2.03 catalog: no attributes, UserVersion after CheckSum, no
         PublishType
  v205   the same table as a 2.05 catalog writes it
  page12, blob12, publish12
         the v205 record with an index page of 4100, a BLOB block of 1028
         or a publish block of 2052: sizes no setter would store
  v102   a 1.02 catalog: owner by ID, no publish fields, no buffer
         sizes, the triggers after the constraints
  v104   a 1.04 catalog: the triggers after the indexes, no buffer sizes
"""
import struct


def s(text):
    data = text.encode("cp1252")
    return struct.pack("<i", len(data)) + data


def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v)


def i64(v):
    return struct.pack("<q", v)


def b(v):
    return struct.pack("<?", v)


def base(ident, name, desc):
    return i32(ident) + s(name) + s(desc) + b(False) + b(False)


EMPTY = i32(0)
USER_VERSION = i64(15000)


def trigger(with_version):
    out = base(9, "Stamp", "") + i32(1) + i32(1) + s("") + s("X\r\nBEGIN END")
    if with_version:
        out += i64(20500)
    return out


def v203():
    out = base(5, "Orders", "Kunden") + s("System") + EMPTY  # owner, privileges
    out += EMPTY + EMPTY + EMPTY  # columns, indexes, triggers
    out += i32(3) + u32(0x11223344) + USER_VERSION
    out += b(True) + i32(24) + i32(8192) + i32(1024) + i32(2048)
    out += EMPTY  # constraints
    out += i32(40960) + i32(81920) + i32(20480)
    out += i32(16384) + i32(6) + b(True) + i64(123456789) + s("{P}")
    return out


def v205(page=8192, blob=1024, publish=2048):
    out = base(5, "Orders", "Kunden") + s("") + s("System") + EMPTY  # attributes, owner, privileges
    out += USER_VERSION
    out += EMPTY + EMPTY + EMPTY
    out += i32(3) + u32(0x11223344)
    out += b(True) + i32(24) + i32(page) + i32(blob) + i32(publish)
    out += EMPTY
    out += i32(40960) + i32(81920) + i32(20480)
    out += i32(16384) + i32(6) + b(True) + i64(123456789) + s("{P}") + i32(0)
    return out


def v102():
    out = base(5, "Orders", "Kunden") + i32(4) + EMPTY  # owner ID (System), privileges
    out += EMPTY + EMPTY  # columns, indexes
    out += i32(3) + u32(0x11223344) + USER_VERSION
    out += b(True) + i32(24) + i32(8192) + i32(1024)
    out += EMPTY  # constraints
    out += i32(1) + trigger(False)
    return out


def v104():
    out = base(5, "Orders", "Kunden") + i32(4) + EMPTY
    out += EMPTY + EMPTY + i32(1) + trigger(False)
    out += i32(3) + u32(0x11223344) + USER_VERSION
    out += b(True) + i32(24) + i32(8192) + i32(1024)
    out += EMPTY
    return out


def main():
    lines = [("v203", v203()), ("v205", v205()), ("v102", v102()), ("v104", v104()),
             ("page12", v205(page=4100)), ("blob12", v205(blob=1028)), ("publish12", v205(publish=2052))]
    with open("table_records.txt", "w") as f:
        for name, data in lines:
            f.write("%s\t0\t%s\n" % (name, data.hex()))


if __name__ == "__main__":
    main()
