#!/usr/bin/env python3
"""Writes sha1hex_known.txt: SHA-1 digests of texts as the video key
routine takes them, computed with Python's hashlib.

Lines: <encoding> <the text as UTF-16LE hex, "-" when empty> <upper-case hex SHA-1>
  Encoding "ansi" hashes the text's Windows-1252 bytes ("?" for a
  character Windows-1252 lacks), "utf8" its UTF-8 bytes.
"""
import hashlib
import sys

PREFIX = "https://videos.example/v/"
TEXTS = [
    "", "abc", "\u20ac", "\u00e9", "\u03a9", "?",
    "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
    "Gr\u00fc\u00dfe \u20ac \u2018quoted\u2019 \u0152uvre",
    "mixed \u03a9 and \u4e2d\u6587 and \U0001F600 end",
    "line\r\nbreak\x00nul",
    "x" * 1000,
    # Around the length up to which a text is narrowed without a new
    # string, and a text of that length whose last character is not ASCII.
    "a" * 64, "b" * 255, "c" * 256, "d" * 257, "e" * 255 + "\u00e9", "f" * 256 + "\u00e9",
] + [PREFIX + str(n) for n in (0, 1, 4711, 9999)]


def utf16hex(text):
    return text.encode("utf-16-le").hex() or "-"


with open(sys.argv[1] if len(sys.argv) > 1 else "sha1hex_known.txt", "w") as out:
    for text in TEXTS:
        for name, codec in (("ansi", "cp1252"), ("utf8", "utf-8")):
            data = text.encode(codec, "replace")
            out.write(f"{name} {utf16hex(text)} {hashlib.sha1(data).hexdigest().upper()}\n")
