#!/usr/bin/env python3
"""Writes column_records.txt: stream records of table columns, built with
Python's struct, and the checksums zlib gives for them.

Lines (tab-separated): case  charset  hex
  charset 0: strings are an int32 byte count and Windows-1252 bytes;
  charset 1: an int32 count of UTF-16 units and UTF-16LE.
A record is the base record (ID, name, description, hidden, read-only),
then DataType, SubType, Length, Size, Scale, Collation, Required,
ErrorCode, ErrorMessage, Generated [text], Identity, DefaultIdentity,
SeedValue, IncrementValue, Computed [text], Defaulted [text],
BlobCompression, Origin, OriginUnique, OriginKey (2.05 layout).
Cases:
  name     VARCHAR(30) "Näme" (ID 5), collation 1033 | ignore case,
           NOT NULL, default 'none', origin "Sales.Customers.Name",
           origin unique
  qty      INTEGER "Qty" (ID 6), identity ALWAYS from 1 by 1, NOT NULL
           with error 1234 "Qty needed", description "Quantity"
  total    INTEGER "Total" (ID 7), computed as Price * Qty, read-only
  name203  "name" as a 2.03 catalog stores it (no ErrorCode/ErrorMessage)
  name106  "name" at 1.06 (no origin flags)
  name100  "name" at 1.00 (no Generated, no ErrorCode/ErrorMessage, no
           origin flags)
  crc_*    the checksum record of a case: name, hidden, DataType ..
           Scale, Identity, Computed, BlobCompression
  crc32_*  the column's checksum: the complement of zlib.crc32 of the
           checksum record, as 8 hex digits
"""
import os
import struct
import zlib


def string(text, cs):
    if cs == 0:
        data = text.encode("cp1252")
        return struct.pack("<i", len(data)) + data
    data = text.encode("utf-16-le")
    return struct.pack("<i", len(data) // 2) + data


def boolean(v):
    return struct.pack("<B", 1 if v else 0)


def ints(*vs):
    return struct.pack("<%di" % len(vs), *vs)


def size_of(cs, data_type, sub_type, length):
    width = 2 if cs == 1 else 1
    if data_type == 1:
        return length * width + (2 if sub_type == 0 else 0)
    if data_type == 6:
        return 4
    raise ValueError(data_type)


def record(cs, c, version=20500):
    size = size_of(cs, c["type"], c["sub"], c["length"])
    out = ints(c["id"]) + string(c["name"], cs) + string(c.get("desc", ""), cs)
    out += boolean(False) + boolean(c.get("readonly", False))
    out += ints(c["type"], c["sub"], c["length"], size, 0)
    out += ints(c.get("collation", 0)) + boolean(c.get("required", False))
    if version >= 20400:
        out += ints(c.get("errcode", 0)) + string(c.get("errmsg", ""), cs)
    if version > 10000:
        out += boolean(False)
    out += boolean(c.get("identity", False)) + boolean(False)
    out += ints(c.get("seed", 0), c.get("inc", 1))
    computed = c.get("computed")
    out += boolean(computed is not None)
    if computed is not None:
        out += string(computed, cs)
    default = c.get("default")
    out += boolean(default is not None)
    if default is not None:
        out += string(default, cs)
    out += ints(0) + string(c.get("origin", ""), cs)
    if version >= 10700:
        out += boolean(c.get("origin_unique", False)) + boolean(False)
    return out


def crc_record(cs, c):
    size = size_of(cs, c["type"], c["sub"], c["length"])
    out = string(c["name"], cs) + boolean(False)
    out += ints(c["type"], c["sub"], c["length"], size, 0)
    out += boolean(c.get("identity", False)) + boolean(c.get("computed") is not None)
    out += ints(0)
    return out


CASES = {
    "name": dict(id=5, name="N\u00e4me", type=1, sub=0, length=30, collation=1033 | (1 << 20),
                 required=True, default="'none'", origin="Sales.Customers.Name", origin_unique=True),
    "qty": dict(id=6, name="Qty", desc="Quantity", type=6, sub=0, length=0, required=True,
                identity=True, seed=1, inc=1, errcode=1234, errmsg="Qty needed"),
    "total": dict(id=7, name="Total", type=6, sub=0, length=0, computed="Price * Qty", readonly=True),
}


def main():
    lines = []
    for cs in (0, 1):
        for key, c in CASES.items():
            lines.append((key, cs, record(cs, c).hex()))
            crc = crc_record(cs, c)
            lines.append(("crc_" + key, cs, crc.hex()))
            lines.append(("crc32_" + key, cs, "%08x" % (~zlib.crc32(crc) & 0xFFFFFFFF)))
        lines.append(("name203", cs, record(cs, CASES["name"], 20300).hex()))
        lines.append(("name106", cs, record(cs, CASES["name"], 10600).hex()))
        lines.append(("name100", cs, record(cs, CASES["name"], 10000).hex()))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "column_records.txt")
    with open(path, "w") as f:
        for name, cs, hexed in lines:
            f.write("%s\t%d\t%s\n" % (name, cs, hexed))


if __name__ == "__main__":
    main()
