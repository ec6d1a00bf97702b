#!/usr/bin/env python3
"""Writes engine_digests.txt: MD5 digests of the engine settings' texts as
the settings take them, computed with Python's hashlib.

Lines: <text> <character set> <upper-case hex MD5>
  Character set 1 hashes the text's UTF-16LE bytes, 0 its Windows-1252
  bytes.
"""
import hashlib
import sys

TEXTS = ["zrm_hallmarks", "quorvantile", "Other_Signature", "ZRM_HALLMARKS"]

with open(sys.argv[1] if len(sys.argv) > 1 else "engine_digests.txt", "w") as out:
    for text in TEXTS:
        for charset, codec in ((1, "utf-16-le"), (0, "cp1252")):
            digest = hashlib.md5(text.encode(codec)).hexdigest().upper()
            out.write(f"{text} {charset} {digest}\n")
