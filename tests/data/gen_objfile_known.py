#!/usr/bin/env python3
"""Writes objfile_known.txt: known bytes of configuration and catalog
object files, built with Python's struct and hashlib.

Lines: name  charset  hex

The 56-byte header: MD5 of the default signature "zrm_hallmarks" (its
Windows-1252 bytes for character set 0, UTF-16LE for 1), the character
set (int32), the encrypted flag (one byte), MD5 of the default encryption
password "quorvantile" in the same bytes, the update counter, the
compression level and the body size (int32 each), then 7 zero bytes.

record_file:   a whole plain catalog file holding the test record
               03 'a' 'b' 'c' (a length byte and three bytes), padded to 8.
record_one:    the plain file of the 1-byte record 00: 56 + 8 bytes.
config_header: the plain (decrypted) header of a new configuration file:
               encrypted 1, counter 1, body size given by the fresh
               configuration stream of config_fresh.txt padded to 8.
"""
import hashlib
import struct


def text_bytes(text, cs):
    return text.encode("cp1252") if cs == 0 else text.encode("utf-16-le")


def header(cs, encrypted, counter, body_size, compression=0):
    out = hashlib.md5(text_bytes("zrm_hallmarks", cs)).digest()
    out += struct.pack("<i?", cs, encrypted)
    out += hashlib.md5(text_bytes("quorvantile", cs)).digest()
    out += struct.pack("<iii", counter, compression, body_size)
    out += bytes(7)
    assert len(out) == 56
    return out


def padded(body):
    return body + bytes(-len(body) % 8)


fresh = {}
with open("config_fresh.txt") as f:
    for line in f:
        cs, hexdata = line.split()
        fresh[int(cs)] = bytes.fromhex(hexdata)

with open("objfile_known.txt", "w") as f:
    for cs in (0, 1):
        body = padded(bytes([3]) + b"abc")
        f.write(f"record_file {cs} {(header(cs, False, 1, len(body)) + body).hex()}\n")
        body = padded(bytes([0]))
        f.write(f"record_one {cs} {(header(cs, False, 1, len(body)) + body).hex()}\n")
        f.write(f"config_header {cs} {header(cs, True, 1, len(padded(fresh[cs]))).hex()}\n")
