#!/usr/bin/env python3
"""Writes comms_frames.txt: wire frames as a sender builds them, computed
with Python's struct, zlib and hashlib.

Lines: <name> <character set> <hex>
  <case>.body   the body the sender writes (before compression)
  <case>.frame  the whole frame on the wire, unencrypted
  key           the comms encryption key: MD5 of "quorvantile"
The frame: 16-byte MD5 of the default signature "zrm_hallmarks" (UTF-16LE
bytes for character set 1, Windows-1252 for 0), then little-endian signed
32-bit aligned size, unaligned size, compression field and code; then the
body (a zlib stream at the level used, when one is used), zero-padded to a
multiple of 8.

The level used for a body of B bytes at requested level R: 0 when R is 0
or B <= 16, 1 when B <= 1024, else R. The field is U when U = R, else
U + 10 * R.
"""
import hashlib
import struct
import sys
import zlib

# name, requested level, code, body length
CASES = [
    ("empty", 0, 33, 0),
    ("five", 0, 7, 5),
    ("r6_10", 6, 250, 10),
    ("r6_500", 6, 250, 500),
    ("r6_2000", 6, 250, 2000),
    ("r1_500", 1, 250, 500),
    ("r0_500", 0, 250, 500),
    ("r6_16", 6, 250, 16),
    ("r6_17", 6, 250, 17),
    ("r6_1024", 6, 250, 1024),
    ("r6_1025", 6, 250, 1025),
    ("login5", 0, 3, 5),
]


def body(length):
    # Text-like and repetitive, so that compression has something to do.
    words = b"select name, size from frames where code = 250 order by name; "
    return bytes(words[(i * 7) % len(words)] ^ (i // 64 % 4) for i in range(length))


def frame(charset, level, code, data):
    codec = "utf-16-le" if charset == 1 else "cp1252"
    signature = hashlib.md5("zrm_hallmarks".encode(codec)).digest()
    used = 0 if level == 0 or len(data) <= 16 else (1 if len(data) <= 1024 else level)
    field = used if used == level else used + 10 * level
    payload = data
    if used > 0:
        payload = zlib.compress(data, used)
        assert zlib.decompress(payload) == data
    unaligned = 32 + len(payload)
    aligned = (unaligned + 7) // 8 * 8
    header = signature + struct.pack("<iiii", aligned, unaligned, field, code)
    return header + payload + bytes(aligned - unaligned)


with open(sys.argv[1] if len(sys.argv) > 1 else "comms_frames.txt", "w") as out:
    for charset, codec in ((1, "utf-16-le"), (0, "cp1252")):
        out.write(f"key {charset} {hashlib.md5('quorvantile'.encode(codec)).hexdigest()}\n")
        for name, level, code, length in CASES:
            data = body(length)
            out.write(f"{name}.body {charset} {data.hex()}\n")
            out.write(f"{name}.frame {charset} {frame(charset, level, code, data).hex()}\n")
