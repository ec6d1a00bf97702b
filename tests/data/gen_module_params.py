#!/usr/bin/env python3
"""Writes module_params.txt: the parameter data an external module
receives and returns, built with Python's struct (lines "name charset
hex", charset 0 Windows-1252, 1 UTF-16LE).

Parameter data: int32 count, then per parameter int32 ParamType, the name
(int32 character count and the characters), int32 DataType, SubType,
Length, Scale, Collation, then the value: a null byte (1 NULL, nothing
follows; 0 a value) and the content (text an int32 character count and
the characters; Integer an int32). Output data: the values of the output
parameters (types 2, 3, 4) alone, in list order.

echo_in     what the engine passes for the routine Echo(IN A INTEGER = 42,
            IN B VARCHAR(20) = 'e-acute', OUT C INTEGER, OUT D VARCHAR(20),
            RETURNS INTEGER): the outputs still NULL
migrator_set what the engine passes SetQRVParams after the library's
            parameters (IN Source VARCHAR(60) = 'old.db', IN Limit INTEGER
            = 10) had Limit set to 5
"""
import struct


def enc(text, cs):
    return text.encode("cp1252") if cs == 0 else text.encode("utf-16-le")


def text(value, cs):
    return struct.pack("<i", len(value)) + enc(value, cs)


def param(cs, kind, name, datatype, length, value):
    head = struct.pack("<i", kind) + text(name, cs) + struct.pack("<5i", datatype, 0, length, 0, 0)
    if value is None:
        return head + b"\x01"
    if isinstance(value, int):
        return head + b"\x00" + struct.pack("<i", value)
    return head + b"\x00" + text(value, cs)


def image(cs, params):
    return struct.pack("<i", len(params)) + b"".join(param(cs, *p) for p in params)


def main():
    lines = []
    for cs in (0, 1):
        echo = [(1, "A", 6, 0, 42), (1, "B", 1, 20, "\u00e9"), (2, "C", 6, 0, None), (2, "D", 1, 20, None),
                (4, "Result", 6, 0, None)]
        lines.append("echo_in %d %s" % (cs, image(cs, echo).hex()))
        migrator = [(1, "Source", 1, 60, "old.db"), (1, "Limit", 6, 0, 5)]
        lines.append("migrator_set %d %s" % (cs, image(cs, migrator).hex()))
    with open("module_params.txt", "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
