#!/usr/bin/env python3
"""Writes store_files.txt: the stream form of store-file listings, packed
with Python's struct so the engine's writer is checked against bytes it
did not produce itself.

Lines: <name> <character set> <hex bytes>
  Each line is a whole listing: a signed 32-bit count, then each file as
  type, name and the fields of its type (all little-endian; strings are a
  signed 32-bit length prefix, then UTF-16LE code units or Windows-1252
  bytes). The test rebuilds the same listing from the fields below and
  compares bytes both ways (save, and load then save again).
"""
import struct
import sys


def s(text, charset):
    data = text.encode("utf-16-le") if charset == 1 else text.encode("cp1252")
    units = len(text)
    return struct.pack("<i", units) + data


def plain(charset, name, created, size, modified):
    return struct.pack("<i", 0) + s(name, charset) + struct.pack("<qqq", created, size, modified)


def backup_or_update(charset, ftype, name, dbname, dbpath, created, by, level,
                     size, modified, includes, version, tables):
    out = struct.pack("<i", ftype) + s(name, charset) + s(dbname, charset) + s(dbpath, charset)
    out += struct.pack("<q", created) + s(by, charset) + struct.pack("<iqq", level, size, modified)
    if ftype == 1:
        # Currency: a signed 64-bit count of ten-thousandths.
        out += struct.pack("<Bq", 1 if includes else 0, version)
    out += struct.pack("<i", len(tables))
    for t in tables:
        out += s(t, charset)
    return out


def other(charset, ftype, name):
    return struct.pack("<i", ftype) + s(name, charset)


def listing(files):
    return struct.pack("<i", len(files)) + b"".join(files)


LINES = []
for cs in (0, 1):
    files = [
        plain(cs, "notes.txt", 63_900_000_000_123, 5_000_000_000, 63_900_000_999_000),
        backup_or_update(cs, 1, "Nightly.bkp", "Sales", "/data/sales", 63_911_111_111_111,
                         "Admin", 6, 1_234_567, 63_911_111_222_222, True, 22300,
                         ["Customers", "Orders", "Caf\u00e9"]),
        backup_or_update(cs, 2, "Delta.upd", "Sales", "/data/sales", 63_922_222_222_222,
                         "Clerk", 0, 77, 63_922_222_333_333, False, 0, ["Orders"]),
        other(cs, 7, "Unknown kind"),
    ]
    LINES.append("listing %d %s" % (cs, listing(files).hex()))

with open(sys.argv[1] if len(sys.argv) > 1 else "store_files.txt", "w") as f:
    f.write("\n".join(LINES) + "\n")
