#!/usr/bin/env python3
"""Writes catalog_fresh.txt: the catalog stream of a freshly created
catalog stamped with version 2.05, built with Python's struct.

Lines: charset  hex   (0 ANSI: int32 byte count + Windows-1252 bytes;
                       1 Unicode: int32 count of UTF-16 units + UTF-16LE)

The stream: Version (int64, 2.05 x 10000), LastID 4 (the catalog is 1,
the schemas "Information" and "Default" drew 3 and 4), the schema
collection with one stored schema (the system schema "Information" is
never written), then the Default schema's record: ID, Name,
Description, Hidden, ReadOnly, Attributes, OwnerName "System", an empty
privilege list, and empty Tables, Views, Procedures and Functions.
"""
import struct


def text(charset, s):
    if charset == 0:
        b = s.encode('cp1252')
        return struct.pack('<i', len(b)) + b
    b = s.encode('utf-16-le')
    return struct.pack('<i', len(b) // 2) + b


def stream(charset):
    out = struct.pack('<qii', 20500, 4, 1)
    out += struct.pack('<i', 4)
    out += text(charset, 'Default') + text(charset, 'Default Schema')
    out += struct.pack('<??', False, False)
    out += text(charset, '')
    out += text(charset, 'System')
    out += struct.pack('<i', 0)
    out += struct.pack('<iiii', 0, 0, 0, 0)
    return out


with open('catalog_fresh.txt', 'w') as f:
    for cs in (0, 1):
        f.write('%d %s\n' % (cs, stream(cs).hex()))
