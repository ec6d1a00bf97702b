#!/usr/bin/env python3
"""Reads a "<name>.QRVBkp" backup file with nothing but struct and zlib and
prints what it holds, one fact a line, so that a test can check the
engine's writer against a reader it did not write itself.

Usage: read_backup_file.py [--ansi] FILE

The file (all integers little-endian; a string is a signed 32-bit length
and then that many UTF-16LE code units, or Windows-1252 bytes with
--ansi):

  int32 H, then H header bytes:
    16 bytes signature, string description, string database name,
    string database path, int64 created on, string created by,
    int32 compression (0 to 9), byte includes-catalog (0 or 1),
    int32 catalog size, that many catalog bytes (an int64 version
    first), int32 table count,
    per table: string name, uint32 checksum, int64 offset, int64 size,
    then, in a backup that carries them, the checks: uint32 tag
    0x43524351, int32 table count, per table an int64 length of its
    part and a uint32 CRC-32 of it, and a uint32 CRC-32 of the header
    length field and every header byte before it (the engine's CRC-32
    is the complement of zlib's)
  then each table's part at its offset: one stream per file of the
  table, each a run of pieces (an int32 length and that many bytes, a
  zlib stream of its own when the compression is above 0) ended by a
  piece of length 0. The size of a table is the sum of its files'
  bytes, uncompressed.

Output:
  header <H>
  signature <32 hex digits>
  description <text>
  database <text>
  path <text>
  created <int>
  user <text>
  compression <int>
  includescatalog <0|1>
  catalogsize <bytes>
  catalogversion <int64, when the catalog holds one>
  catalog <hex of the catalog bytes>
  tables <count>
  checks <0|1>
  table <name> <checksum> <offset> <size> <streams>
  stream <table> <index> <length> <hex of the file's bytes>
  end <file size>

Anything that does not add up (a field past the header, a part outside
the file, overlapping another or not where the previous one ended,
streams whose bytes do not sum to the table's size, a bad zlib piece,
bytes after the last part, a check that does not match) ends the run
with "error <what>" on stderr and exit status 1.
"""
import struct
import sys
import zlib

from transfer_reader import Damaged, Reader, common_header, inflate, run

CHECK_TAG = 0x43524351


def engine_crc(data):
    return ~zlib.crc32(data) & 0xFFFFFFFF


def file_stream(part, compression, what):
    """One file's pieces up to the 0 marker, inflated."""
    out = bytearray()
    index = 0
    while True:
        length = part.int32()
        if length < 0:
            raise Damaged("%s piece %d: length %d" % (what, index, length))
        if length == 0:
            return bytes(out)
        raw = part.take(length)
        out += inflate(raw, "%s piece %d" % (what, index)) if compression > 0 else raw
        index += 1


def read(path, ansi):
    data, h, header, out, compression = common_header(path, ansi, "created")
    includes = header.take(1)[0]
    if includes not in (0, 1):
        raise Damaged("includes-catalog byte %d" % includes)
    out.append("includescatalog %d" % includes)
    catalog_size = header.int32()
    if catalog_size < 0:
        raise Damaged("catalog size %d" % catalog_size)
    catalog = header.take(catalog_size)
    out.append("catalogsize %d" % catalog_size)
    if catalog_size >= 8:
        out.append("catalogversion %d" % struct.unpack("<q", catalog[:8])[0])
    out.append("catalog " + catalog.hex())
    count = header.int32()
    if count < 0:
        raise Damaged("table count %d" % count)
    out.append("tables %d" % count)
    tables = [(header.text(), header.uint32(), header.int64(), header.int64()) for _ in range(count)]
    checks = None
    if header.pos != h:
        if header.uint32() != CHECK_TAG or header.int32() != count:
            raise Damaged("header bytes after the table list that are no checks")
        checks = [(header.int64(), header.uint32()) for _ in range(count)]
        checked = header.pos
        if header.uint32() != engine_crc(data[:4 + checked]):
            raise Damaged("the header's check does not match")
        if header.pos != h:
            raise Damaged("%d header bytes after the checks" % (h - header.pos))
    out.append("checks %d" % (0 if checks is None else 1))

    # A table's part runs from its offset to the next part's (or to the
    # end of the file); parts follow the header and each other.
    with_parts = [t for t in tables if t[3] > 0]
    streams = []
    end = 4 + h
    for index, (name, checksum, offset, size) in enumerate(tables):
        if checks is not None:
            length, crc = checks[index]
            if length < 0 or offset + length > len(data) or engine_crc(data[offset:offset + length]) != crc:
                raise Damaged("table %s: its part does not match its check" % name)
        if size < 0:
            raise Damaged("table %s: size %d" % (name, size))
        if size == 0:
            out.append("table %s %d %d 0 0" % (name, checksum, offset))
            continue
        if offset != end:
            raise Damaged("table %s: part at %d, expected at %d" % (name, offset, end))
        later = [t[2] for t in with_parts if t[2] > offset]
        limit = min(later) if later else len(data)
        if limit > len(data):
            raise Damaged("table %s: part ends at %d past the file's %d bytes" % (name, limit, len(data)))
        part = Reader(data, ansi, "table " + name, offset, limit)
        files = []
        while part.pos < limit:
            files.append(file_stream(part, compression, "table %s file %d" % (name, len(files))))
        total = sum(len(f) for f in files)
        if total != size:
            raise Damaged("table %s: %d bytes in its files, %d in its entry" % (name, total, size))
        out.append("table %s %d %d %d %d" % (name, checksum, offset, size, len(files)))
        for index, f in enumerate(files):
            streams.append("stream %s %d %d %s" % (name, index, len(f), f.hex()))
        end = limit
    if end != len(data):
        raise Damaged("%d bytes after the last part" % (len(data) - end))
    out.extend(streams)
    out.append("end %d" % len(data))
    return out


if __name__ == "__main__":
    sys.exit(run(sys.argv, read, "read_backup_file.py"))
