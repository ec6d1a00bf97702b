#!/usr/bin/env python3
"""Writes config_records.txt: stream records of configuration objects,
built with Python's struct, and the checksums zlib gives for them.

Lines (tab-separated): case  charset  hex
  charset 0: strings are an int32 byte count and Windows-1252 bytes;
  charset 1: an int32 count of UTF-16 units and UTF-16LE.
Cases, for a lockable object with attributes (ID 7, name "Kundé",
description "Main customers", not hidden, read-only, attributes "A=1"):
  full      ID, name, description, hidden, read-only, attributes
  full203   the same without attributes (a 2.03 stream has none)
  crc       the CRC-only record: name, hidden
  crc32     the object's checksum: the complement of zlib.crc32 of
            "crc", as 8 hex digits
  list      a collection of one system member (not written) and the
            object above twice, IDs 7 and 9, the second named "Zweite"
            and hidden
  nameless  checksum of a class without a name whose CRC-only record is
            Hidden false (charset -1: a raw stream)
"""
import struct
import zlib


def string(text, cs):
    if cs == 0:
        data = text.encode("cp1252")
        return struct.pack("<i", len(data)) + data
    data = text.encode("utf-16-le")
    return struct.pack("<i", len(data) // 2) + data


def record(cs, ident, name, desc, hidden, readonly, attrs):
    out = struct.pack("<i", ident) + string(name, cs) + string(desc, cs)
    out += struct.pack("<??", hidden, readonly)
    if attrs is not None:
        out += string(attrs, cs)
    return out


def crc_record(cs, name, hidden):
    return string(name, cs) + struct.pack("<?", hidden)


def checksum(data):
    return "%08x" % (~zlib.crc32(data) & 0xFFFFFFFF)


def main():
    lines = []
    for cs in (0, 1):
        full = record(cs, 7, "Kundé", "Main customers", False, True, "A=1")
        lines.append(("full", cs, full.hex()))
        lines.append(("full203", cs, record(cs, 7, "Kundé", "Main customers", False, True, None).hex()))
        crc = crc_record(cs, "Kundé", False)
        lines.append(("crc", cs, crc.hex()))
        lines.append(("crc32", cs, checksum(crc)))
        second = record(cs, 9, "Zweite", "Main customers", True, True, "A=1")
        lines.append(("list", cs, (struct.pack("<i", 2) + full + second).hex()))
    lines.append(("nameless", -1, checksum(struct.pack("<?", False))))
    with open("config_records.txt", "w", encoding="ascii") as f:
        for case, cs, text in lines:
            f.write("%s\t%d\t%s\n" % (case, cs, text))


if __name__ == "__main__":
    main()
