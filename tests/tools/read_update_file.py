#!/usr/bin/env python3
"""Reads a "<name>.QRVUpd" update file with nothing but struct and zlib and
prints what it holds, one fact a line, so that a test can check the
engine's writer against a reader it did not write itself.

Usage: read_update_file.py [--ansi] FILE

The file (all integers little-endian; a string is a signed 32-bit length
and then that many UTF-16LE code units, or Windows-1252 bytes with
--ansi):

  int32 H, then H header bytes:
    16 bytes signature, string description, string database name,
    string database path, int64 timestamp, string created by,
    int32 compression (0 to 9), int32 table count,
    per table: string name, int64 offset, int64 size
  then each table's part at its offset: entries, each an int32 size and
  that many bytes, a zlib stream of its own when the compression is
  above 0.

An entry (uncompressed) opens with int32 IDCount, IDCount strings (the
publish IDs), int32 operation (1 insert, 2 update, 3 delete) and int64
timestamp.

Output:
  header <H>
  signature <32 hex digits>
  description <text>
  database <text>
  path <text>
  timestamp <int>
  user <text>
  compression <int>
  tables <count>
  table <name> <offset> <size> <entries>
  entry <table> <index> <operation> <timestamp> <publish IDs> <stored size> <hex of the entry>
  end <file size>

Anything that does not add up (a field past the header, a part outside
the file or overlapping another, entries that do not fill their part
exactly, a bad zlib stream, bytes after the last part) ends the run with
"error <what>" on stderr and exit status 1.
"""
import sys

from transfer_reader import Damaged, Reader, common_header, inflate, run


def entry_head(entry, ansi, what):
    r = Reader(entry, ansi, what)
    ids = [r.text() for _ in range(max(0, r.int32()))]
    operation = r.int32()
    stamp = r.int64()
    return operation, stamp, ids


def read(path, ansi):
    data, h, header, out, compression = common_header(path, ansi, "timestamp")
    count = header.int32()
    if count < 0:
        raise Damaged("table count %d" % count)
    out.append("tables %d" % count)
    tables = [(header.text(), header.int64(), header.int64()) for _ in range(count)]
    if header.pos != h:
        raise Damaged("%d header bytes after the table list" % (h - header.pos))

    entries = []
    end = 4 + h
    for name, offset, size in tables:
        if size < 0:
            raise Damaged("table %s: size %d" % (name, size))
        if size == 0:
            out.append("table %s %d 0 0" % (name, offset))
            continue
        # Parts follow the header and each other without gaps.
        if offset != end:
            raise Damaged("table %s: part at %d, expected at %d" % (name, offset, end))
        if offset + size > len(data):
            raise Damaged("table %s: part ends at %d past the file's %d bytes" % (name, offset + size, len(data)))
        part = Reader(data[offset:offset + size], ansi, "table " + name)
        index = 0
        while part.pos < size:
            stored = part.int32()
            raw = part.take(stored)
            entry = inflate(raw, "table %s entry %d" % (name, index)) if compression > 0 else raw
            operation, stamp, ids = entry_head(entry, ansi, "table %s entry %d" % (name, index))
            entries.append("entry %s %d %d %d %s %d %s" % (name, index, operation, stamp, ",".join(ids) or "-",
                                                          stored, entry.hex()))
            index += 1
        out.append("table %s %d %d %d" % (name, offset, size, index))
        end = offset + size
    if end != len(data):
        raise Damaged("%d bytes after the last part" % (len(data) - end))
    out.extend(entries)
    out.append("end %d" % len(data))
    return out


if __name__ == "__main__":
    sys.exit(run(sys.argv, read, "read_update_file.py"))
