#!/usr/bin/env python3
"""Writes value_forms.txt: the stream form and both record-buffer forms
of one typed value per line, built with Python's struct.

Fields (tab-separated):
  name  value-charset  stream-charset  datatype  subtype  length  scale
  kind  input  stream-hex  raw-hex  dataset-raw-hex
Kinds and inputs: N null (input -), T text (UTF-8 hex), B bytes (hex),
I integer (decimal), F double (float.hex), C decimal (signed count of
ten-thousandths), L Boolean (0 or 1).
A "-" raw column means nothing is written (a NULL or a large object).
Character sets: 0 one byte a character (Windows-1252), 1 UTF-16LE.
The stream form: a null byte (1 NULL, 0 value), then by type: text an
int32 character count and the characters in the stream's character set;
bytes an int32 count and the bytes; a large object an int32 byte count
and its bytes in the value's own encoding; numbers little-endian.
The record forms: text zero-terminated in the value's encoding; BYTE its
declared bytes; a bytes GUID its 16 bytes (or its braced upper-case text
and a 0 byte in the dataset form); VARBYTE a uint16 count and the bytes; Booleans one byte
(or a 16-bit word of all bits in the dataset form); TIMESTAMP an int64
(or a double in the dataset form); DECIMAL an int64 (or a 34-byte packed
decimal of 32 digits and the scale's places in the dataset form).
"""
import struct
import sys
import uuid


def enc(text, cs):
    return text.encode("cp1252") if cs == 0 else text.encode("utf-16-le")


def bcd(curr, scale):
    # Values here are already at their scale: the digits are exact.
    mag = abs(curr) // 10 ** (4 - scale)
    b = bytearray(34)
    b[0] = 32
    b[1] = scale | (0x80 if curr < 0 else 0)
    for i, c in enumerate(str(mag).rjust(32, "0")):
        b[2 + i // 2] |= (int(c) << 4) if i % 2 == 0 else int(c)
    return bytes(b)


DT = dict(char=1, bytes=2, lob=3, bool=4, small=5, int=6, big=7, float=8, dec=9, date=10, time=11, ts=12, ym=13, dt=14)
rows = []


def add(name, vcs, scs, dtype, sub, length, scale, kind, inp, stream, raw, dsraw=None):
    if dsraw is None:
        dsraw = raw
    h = lambda b: "-" if b is None else (b.hex() if b else "")
    if kind == "T":
        inp = inp.encode("utf-8").hex()
    rows.append("\t".join(map(str, [name, vcs, scs, DT[dtype], sub, length, scale, kind, "" if inp is None else inp,
                                      stream.hex(), h(raw), h(dsraw)])))


for vcs in (0, 1):
    for scs in (0, 1):
        tag = f"v{vcs}s{scs}"
        z = b"\0" * (1 + vcs)
        # CHAR(5) holds "ab" blank-padded to its declared length.
        t = "ab   "
        add(f"char5_{tag}", vcs, scs, "char", 130, 5, 0, "T", "ab",
            b"\0" + struct.pack("<i", 5) + enc(t, scs), enc(t, vcs) + z)
        for text in ("abc", "caf\u00e9", ""):
            add(f"varchar_{len(text)}_{tag}", vcs, scs, "char", 0, 0, 0, "T", text,
                b"\0" + struct.pack("<i", len(text)) + enc(text, scs), enc(text, vcs) + z)
        guid = "{01234567-89AB-CDEF-0123-456789ABCDEF}"
        add(f"guid_{tag}", vcs, scs, "char", 140, 0, 0, "T", guid,
            b"\0" + struct.pack("<i", 38) + enc(guid, scs), enc(guid, vcs) + z)
        # A CLOB's bytes stay in the value's encoding whatever the stream.
        clob = "abc\u00e9"
        add(f"clob_{tag}", vcs, scs, "lob", 150, 0, 0, "T", clob,
            b"\0" + struct.pack("<i", len(enc(clob, vcs))) + enc(clob, vcs), None)

for cs in (0, 1):
    tag = f"cs{cs}"
    add(f"null_{tag}", cs, cs, "int", 0, 0, 0, "N", "-", b"\1", None)
    add(f"byte4_{tag}", cs, cs, "bytes", 130, 4, 0, "B", "0102",
        b"\0" + struct.pack("<i", 4) + bytes([1, 2, 0, 0]), bytes([1, 2, 0, 0]))
    # The dataset shows a bytes GUID as its braced text, in the byte order
    # of the text (RFC 4122), whatever the character set.
    for g in (bytes(range(16)), uuid.NAMESPACE_DNS.bytes):
        text = ("{" + str(uuid.UUID(bytes=g)).upper() + "}").encode("ascii") + b"\0"
        add(f"guidbytes_{g.hex()[:4]}_{tag}", cs, cs, "bytes", 140, 0, 0, "B", g.hex(),
            b"\0" + struct.pack("<i", 16) + g, g, text)
    add(f"varbyte_{tag}", cs, cs, "bytes", 0, 0, 0, "B", "010203",
        b"\0" + struct.pack("<i", 3) + bytes([1, 2, 3]), struct.pack("<H", 3) + bytes([1, 2, 3]))
    # An empty VARBYTE still writes its count: a zero count, never stale bytes.
    add(f"varbyte_empty_{tag}", cs, cs, "bytes", 0, 0, 0, "B", "",
        b"\0" + struct.pack("<i", 0), struct.pack("<H", 0))
    add(f"blob_{tag}", cs, cs, "lob", 0, 0, 0, "B", "78797a00ff",
        b"\0" + struct.pack("<i", 5) + bytes.fromhex("78797a00ff"), None)
    add(f"true_{tag}", cs, cs, "bool", 0, 0, 0, "L", 1, b"\0\1", b"\1", b"\xff\xff")
    add(f"false_{tag}", cs, cs, "bool", 0, 0, 0, "L", 0, b"\0\0", b"\0", b"\0\0")
    add(f"small_{tag}", cs, cs, "small", 0, 0, 0, "I", -2, b"\0" + struct.pack("<h", -2), struct.pack("<h", -2))
    for dtype, sub, v in (("int", 0, -123456), ("date", 0, 738000), ("time", 0, 3723004), ("ym", 6, -6)):
        add(f"{dtype}_{tag}", cs, cs, dtype, sub, 0, 0, "I", v, b"\0" + struct.pack("<i", v), struct.pack("<i", v))
    for dtype, sub, v in (("big", 0, -(2 ** 40) - 5), ("dt", 128 | 64 | 32 | 16 | 8, 90061001)):
        add(f"{dtype}_{tag}", cs, cs, dtype, sub, 0, 0, "I", v, b"\0" + struct.pack("<q", v), struct.pack("<q", v))
    ts = 63780000000123
    add(f"ts_{tag}", cs, cs, "ts", 0, 0, 0, "I", ts, b"\0" + struct.pack("<q", ts), struct.pack("<q", ts),
        struct.pack("<d", float(ts)))
    for v in (1.5, -0.0, 1e300):
        add(f"float_{v}_{tag}", cs, cs, "float", 0, 0, 0, "F", float.hex(v), b"\0" + struct.pack("<d", v),
            struct.pack("<d", v))
    for curr, scale in ((12300, 2), (-12300, 2), (0, 0), (9223372036854775807, 4), (-9223372036854770000, 0)):
        add(f"dec_{curr}_{scale}_{tag}", cs, cs, "dec", 0, 0, scale, "C", curr, b"\0" + struct.pack("<q", curr),
            struct.pack("<q", curr), bcd(curr, scale))

sys.stdout.write("\n".join(rows) + "\n")
