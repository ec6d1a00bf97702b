#!/usr/bin/env python3
"""Writes event_records.txt: event-log records packed with Python's struct,
so the engine's record writer and reader are checked against bytes they
did not produce themselves.

Lines: <name> <character set> <hex bytes of the whole record>
  A record is the event's fields in order (three signed 32-bit integers,
  the description, a signed 64-bit timestamp, a 64-bit currency count of
  ten-thousandths, a signed 32-bit build, five strings and two signed
  32-bit ids in their places, one Boolean byte), then zero filler up to
  512 characters of the set (512 bytes ANSI, 1024 Unicode). A string is a
  signed 32-bit count (UTF-16 code units, or Windows-1252 bytes) and the
  text; each is cut to its field's limit first. When the fields would
  still not fit the record, the description loses as many characters as
  the excess asks. The test builds the same events from the fields below.
"""
import struct
import sys

LIMITS = dict(description=300, product=10, user=30, process=30,
              session=30, sessiondesc=60, address=16)
RECORD_CHARS = 512


def text(value, charset):
    return value.encode("utf-16-le") if charset == 1 else value.encode("cp1252")


def string(value, charset):
    data = text(value, charset)
    units = len(data) // 2 if charset == 1 else len(data)
    return struct.pack("<i", units) + data


def record(e, charset):
    size = RECORD_CHARS * (2 if charset == 1 else 1)
    cut = {k: e[k][:LIMITS[k]] for k in LIMITS}

    def fields(description):
        out = struct.pack("<iii", e["category"], e["function"], e["error"])
        out += string(description, charset)
        out += struct.pack("<qqi", e["datetime"], e["version"], e["build"])
        for k in ("product", "user", "process"):
            out += string(cut[k], charset)
        out += struct.pack("<ii", e["thread"], e["sessionid"])
        for k in ("session", "sessiondesc", "address"):
            out += string(cut[k], charset)
        return out + struct.pack("<?", e["encrypted"])

    description = cut["description"]
    out = fields(description)
    excess = len(out) - size
    if excess > 0:
        unit = 2 if charset == 1 else 1
        description = description[:len(description) - (excess + unit - 1) // unit]
        out = fields(description)
    assert len(out) <= size
    return out + bytes(size - len(out))


EVENTS = {
    "typical": dict(category=2, function=3, error=101, description="L\u00f6sung failed",
                    datetime=63800000000000, version=22300, build=1234, product="PRLXWTAN",
                    user="Admin", process="HOST-1234", thread=77, sessionid=5,
                    session="Sess", sessiondesc="Nightly load", address="10.0.0.1",
                    encrypted=True),
    "maximal": dict(category=1, function=9005, error=9999, description="d" * 400,
                    datetime=-1, version=-922337203685477, build=-7, product="p" * 12,
                    user="u" * 31, process="r" * 40, thread=-2147483648,
                    sessionid=2147483647, session="s" * 30, sessiondesc="e" * 61,
                    address="a" * 20, encrypted=True),
    "empty": dict(category=0, function=0, error=0, description="", datetime=0,
                  version=0, build=0, product="", user="", process="", thread=0,
                  sessionid=0, session="", sessiondesc="", address="", encrypted=False),
}


def main():
    out = sys.stdout if len(sys.argv) < 2 else open(sys.argv[1], "w")
    for name, e in EVENTS.items():
        for charset in (0, 1):
            out.write("%s %d %s\n" % (name, charset, record(e, charset).hex()))


if __name__ == "__main__":
    main()
