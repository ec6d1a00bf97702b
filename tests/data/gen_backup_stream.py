#!/usr/bin/env python3
"""Writes backup_stream_known.txt: a table file's piece stream inside a
backup as Python's zlib and struct make it, for a 100,000-byte file whose
byte i is FILE[i] below.

Lines (the known-bytes form "name charset hex"):
  file-md5 0 <MD5 of the whole file>
  piece-crc32 <n> <zlib.crc32 of raw piece n, 8 hex digits>
  stream-level6 0 <the whole stream: for each piece the signed 32-bit
                   little-endian length of zlib.compress(piece, 6), then
                   those bytes; then the 0 end marker>
Pieces are the file's bytes cut in order into 65536-byte pieces.
"""
import hashlib
import struct
import sys
import zlib

PIECE = 65536
SIZE = 100000


def file_bytes():
    # "Row 00000 of the file\n", "Row 00001 ...", cut at SIZE bytes.
    data = b"".join(b"Row %05d of the file\n" % i for i in range(SIZE // 20 + 1))
    return data[:SIZE]


def main():
    data = file_bytes()
    pieces = [data[o:o + PIECE] for o in range(0, len(data), PIECE)]
    stream = b""
    for piece in pieces:
        packed = zlib.compress(piece, 6)
        stream += struct.pack("<i", len(packed)) + packed
    stream += struct.pack("<i", 0)
    with open(sys.argv[1] if len(sys.argv) > 1 else "backup_stream_known.txt", "w") as out:
        out.write("file-md5 0 %s\n" % hashlib.md5(data).hexdigest())
        for n, piece in enumerate(pieces):
            out.write("piece-crc32 %d %08x\n" % (n, zlib.crc32(piece)))
        out.write("stream-level6 0 %s\n" % stream.hex())


main()
