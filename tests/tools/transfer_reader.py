"""What the outside readers of backup and update files share: a bounded
reader of little-endian fields, the header fields the two formats have in
common, and the command line around a reader.

A string is a signed 32-bit length and then that many UTF-16LE code
units, or Windows-1252 bytes for a file written under the ANSI
character set.
"""
import struct
import sys
import zlib


class Damaged(Exception):
    pass


class Reader:
    """Fields of data[pos:end]; reading past end raises Damaged."""

    def __init__(self, data, ansi, what, pos=0, end=None):
        self.data = data
        self.pos = pos
        self.end = len(data) if end is None else end
        self.ansi = ansi
        self.what = what

    def take(self, count):
        if count < 0 or count > self.end - self.pos:
            raise Damaged("%s: %d bytes wanted at %d of %d" % (self.what, count, self.pos, self.end))
        chunk = self.data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def int32(self):
        return struct.unpack("<i", self.take(4))[0]

    def uint32(self):
        return struct.unpack("<I", self.take(4))[0]

    def int64(self):
        return struct.unpack("<q", self.take(8))[0]

    def text(self):
        length = self.int32()
        if length < 0:
            raise Damaged("%s: string length %d" % (self.what, length))
        if self.ansi:
            return self.take(length).decode("cp1252")
        return self.take(2 * length).decode("utf-16-le", errors="surrogatepass")


def inflate(raw, what):
    """A piece that must be one whole zlib stream, inflated."""
    try:
        inflater = zlib.decompressobj()
        piece = inflater.decompress(raw) + inflater.flush()
    except zlib.error as e:
        raise Damaged("%s: %s" % (what, e))
    if not inflater.eof or inflater.unused_data:
        raise Damaged("%s: not one whole zlib stream" % what)
    return piece


def common_header(path, ansi, stamp_label):
    """The file's bytes, the header length H, a reader of the header placed
    after the common fields, the output lines of those fields (the time
    stamp under stamp_label) and the compression level.

    The common fields: int32 H, then in the H header bytes 16 bytes
    signature, string description, string database name, string database
    path, int64 time stamp, string user, int32 compression (0 to 9)."""
    with open(path, "rb") as f:
        data = f.read()
    r = Reader(data, ansi, "file")
    h = r.int32()
    if h <= 0:
        raise Damaged("header length %d" % h)
    header = Reader(r.take(h), ansi, "header")
    out = ["header %d" % h, "signature " + header.take(16).hex(), "description " + header.text(),
           "database " + header.text(), "path " + header.text(), "%s %d" % (stamp_label, header.int64()),
           "user " + header.text()]
    compression = header.int32()
    if not 0 <= compression <= 9:
        raise Damaged("compression %d" % compression)
    out.append("compression %d" % compression)
    return data, h, header, out, compression


def run(argv, read, program):
    """The command line of a reader: [--ansi] FILE; the lines of
    read(path, ansi) on stdout, or "error <what>" on stderr and status 1."""
    args = argv[1:]
    ansi = "--ansi" in args
    args = [a for a in args if a != "--ansi"]
    if len(args) != 1:
        sys.stderr.write("usage: %s [--ansi] FILE\n" % program)
        return 2
    try:
        lines = read(args[0], ansi)
    except (Damaged, UnicodeDecodeError) as e:
        sys.stderr.write("error %s\n" % e)
        return 1
    sys.stdout.write("\n".join(lines) + "\n")
    return 0
