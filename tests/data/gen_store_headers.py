#!/usr/bin/env python3
"""Writes store_headers.txt: backup and update files as Python's struct and
hashlib make them, for the store listing tests.

Lines (the known-bytes form "name charset hex"): a file name, the character
set its strings are written in (1 UTF-16LE), and the whole file.

Backup header (after the signed 32-bit header length H): the MD5 of the
signature's UTF-16LE bytes, description, database name, database path,
created-on (int64), created-by, compression (int32), includes-catalog
(byte), catalog size C (int32), C catalog bytes (the first 8 the catalog
version 2.05 as a currency, 20500), table count (int32), then per table the
name, checksum (uint32), offset (int64), size (int64). An update file has no
catalog fields and no checksum. Strings: int32 character count, UTF-16LE.
"""
import hashlib
import struct
import sys

SIGNATURE = "zrm_hallmarks"  # the engine's default signature
CREATED_ON = 63902460090250  # 2026-12-06 12:21:30.250 in engine milliseconds


def text(s):
    return struct.pack("<i", len(s)) + s.encode("utf-16-le")


def digest(signature):
    return hashlib.md5(signature.encode("utf-16-le")).digest()


def backup(signature, tables, catalog=b"", includes=True, data=b""):
    head = digest(signature)
    head += text("Nightly backup") + text("Vostrel") + text("data/vostrel")
    head += struct.pack("<q", CREATED_ON) + text("Administrator") + struct.pack("<i", 6)
    cat = (struct.pack("<q", 20500) + catalog) if includes else b""
    head += struct.pack("<B", 1 if includes else 0) + struct.pack("<i", len(cat)) + cat
    head += struct.pack("<i", len(tables))
    for name, checksum, offset, size in tables:
        head += text(name) + struct.pack("<Iqq", checksum, offset, size)
    return struct.pack("<i", len(head)) + head + data


def update(tables, data=b""):
    head = digest(SIGNATURE)
    head += text("Hourly updates") + text("Vostrel") + text("data/vostrel")
    head += struct.pack("<q", CREATED_ON + 1000) + text("Editor") + struct.pack("<i", 0)
    head += struct.pack("<i", len(tables))
    for name, offset, size in tables:
        head += text(name) + struct.pack("<qq", offset, size)
    return struct.pack("<i", len(head)) + head + data


def main():
    tables = [("VideoList", 0xA1B2C3D4, 400, 123456), ("Genres", 0x01020304, 900, 0)]
    files = [
        ("Nightly.QRVBkp", backup(SIGNATURE, tables, catalog=b"catalog-bytes", data=b"\x00" * 64)),
        ("NoCatalog.QRVBkp", backup(SIGNATURE, tables[:1], includes=False)),
        ("Hourly.QRVUpd", update([("VideoList", 300, 77)], data=b"\x01" * 16)),
        ("Foreign.QRVBkp", backup("another signature", tables)),
        # 5000 complete entries: only the count keeps it from being listed.
        ("Many.QRVBkp", backup(SIGNATURE, [("", 0, 0, 1)] * 5000)),
    ]
    whole = backup(SIGNATURE, tables)
    files.append(("Truncated.QRVBkp", whole[: len(whole) // 2]))
    files.append(("notes", b"plain text without an extension\n"))
    files.append(("readme.txt", b"a plain file\n"))
    out = sys.stdout if len(sys.argv) < 2 else open(sys.argv[1], "w")
    for name, data in files:
        out.write("%s 1 %s\n" % (name, data.hex()))


if __name__ == "__main__":
    main()
