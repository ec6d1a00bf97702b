#!/usr/bin/env python3
"""Writes import_export_known.txt: known bytes of cursor streams and of
import and export files, made and checked with Python's struct, hashlib,
csv and xml.etree.ElementTree.

Lines: <name> <character set or row number> <lower-case hex>

  stream_qty_flag <cs>      the cursor stream (with its size field) of
                            (Qty INTEGER, Flag BOOLEAN) holding (7, TRUE)
                            and (NULL, FALSE), signed with the default
                            signature; 1 Unicode, 0 ANSI
  export_delimited 1        the Unicode delimited export, with headers and
                            the statement defaults, of (ID INTEGER, Name
                            VARCHAR(20), Born DATE, At TIME, Ok BOOLEAN)
                            holding (1, 'a"b', 2024-02-29, 13:05:09.007,
                            TRUE) and (2, NULL, NULL, NULL, NULL); Python's
                            csv reader reads it back into those texts
  export_delimited_edge 0   the ANSI export of (ID, Name) holding a text
                            with the delimiter, a quote and a line break;
                            read back by the csv reader
  export_tagged <cs>        the tagged export, with headers, of the first
                            table plus (3, 'x&\\'<>"', ...); wrapped in a
                            root element it parses with ElementTree into
                            the quoted texts
  csv_minimal 0             a Windows-1252 file written by csv.writer
                            (QUOTE_MINIMAL) with a header line, of (ID,
                            Name, Born)
  csv_minimal_row <n>       row n of that file as its UTF-8 texts joined by
                            0x1f
"""
import csv
import hashlib
import io
import struct
import xml.etree.ElementTree as ET

SIGNATURE = "zrm_hallmarks"


def text_codec(cs):
    return "utf-16-le" if cs == 1 else "cp1252"


def stream_string(text, cs):
    # Int32 character count, then the characters in the character set.
    return struct.pack("<i", len(text)) + text.encode(text_codec(cs))


def block(payload):
    return struct.pack("<i", len(payload)) + payload


def stream_qty_flag(cs):
    digest = hashlib.md5(SIGNATURE.encode(text_codec(cs))).digest()
    header = block(digest + struct.pack("<q", 22300))
    columns = block(struct.pack("<i", 2) + stream_string("Qty", cs) + stream_string("Flag", cs))
    # A value: a null byte, then the content (INTEGER int32, BOOLEAN one byte).
    rows = (b"\x00" + struct.pack("<i", 7) + b"\x00\x01") + (b"\x01" + b"\x00\x00")
    body = header + columns + block(rows)
    return struct.pack("<i", len(body)) + body


def quote(text, q='"'):
    return q + text.replace(q, q + q) + q


def xml_escape(text):
    return (text.replace("&", "&amp;").replace('"', "&quot;").replace("'", "&apos;")
            .replace("<", "&lt;").replace(">", "&gt;"))


HEADER = ["ID", "Name", "Born", "At", "Ok"]
ROWS = [["1", 'a"b', "2024-02-29", "13:05:09.007", "TRUE"], ["2", None, None, None, None]]
TAGGED_ROWS = ROWS + [["3", "x&'<>\"", "1999-12-31", "00:00:00.000", "FALSE"]]


def delimited(header, rows, text_columns):
    lines = [",".join(quote(h) for h in header)]
    for row in rows:
        fields = []
        for i, v in enumerate(row):
            if v is None:
                fields.append("")
            elif i in text_columns:
                fields.append(quote(v))
            else:
                fields.append(v)
        lines.append(",".join(fields))
    return "".join(line + "\r\n" for line in lines)


def check_with_csv(text, header, rows):
    parsed = list(csv.reader(io.StringIO(text, newline="")))
    expected = [header] + [["" if v is None else v for v in row] for row in rows]
    assert parsed == expected, (parsed, expected)


def tagged(header, rows, text_columns):
    lines = ["<columns>"] + ["<column>%s</column>" % quote(h) for h in header] + ["</columns>"]
    for row in rows:
        lines.append("<row>")
        for i, v in enumerate(row):
            content = ""
            if v is not None:
                content = xml_escape(v)
                if i in text_columns:
                    content = quote(content)
            lines.append("<%s>%s</%s>" % (header[i], content, header[i]))
        lines.append("</row>")
    return "".join(line + "\r\n" for line in lines)


def check_with_elementtree(text, header, rows, text_columns):
    root = ET.fromstring("<export>" + text + "</export>")
    names = [c.text for c in root.find("columns").findall("column")]
    assert names == [quote(h) for h in header], names
    parsed = [[(e.text or "") for e in r] for r in root.findall("row")]
    expected = [[("" if v is None else ('"%s"' % v if i in text_columns else v)) for i, v in enumerate(row)]
                for row in rows]
    assert parsed == expected, (parsed, expected)


CSV_ROWS = [
    ["1", "plain", "2024-02-29"],
    ["2", "comma, inside", "1999-12-31"],
    ["3", 'quote " inside', "2000-01-01"],
    ["4", "line\r\nbreak", "1970-06-15"],
    ["5", "Z\u00fcrich \u20ac", "2023-10-05"],
    ["6", "trailing blank ", "0001-01-01"],
]


def main():
    out = []
    for cs in (1, 0):
        out.append(("stream_qty_flag", cs, stream_qty_flag(cs)))

    text = delimited(HEADER, ROWS, {1})
    check_with_csv(text, HEADER, ROWS)
    out.append(("export_delimited", 1, b"\xff\xfe" + text.encode("utf-16-le")))

    edge_rows = [["1", 'x,"y\r\nz'], ["2", ""]]
    edge = delimited(["ID", "Name"], edge_rows, {1})
    check_with_csv(edge, ["ID", "Name"], edge_rows)
    out.append(("export_delimited_edge", 0, edge.encode("cp1252")))

    tag = tagged(HEADER, TAGGED_ROWS, {1})
    check_with_elementtree(tag, HEADER, TAGGED_ROWS, {1})
    out.append(("export_tagged", 1, b"\xff\xfe" + tag.encode("utf-16-le")))
    out.append(("export_tagged", 0, tag.encode("cp1252")))

    buf = io.StringIO(newline="")
    writer = csv.writer(buf, quoting=csv.QUOTE_MINIMAL)
    writer.writerow(["ID", "Name", "Born"])
    writer.writerows(CSV_ROWS)
    out.append(("csv_minimal", 0, buf.getvalue().encode("cp1252")))
    for n, row in enumerate(CSV_ROWS):
        out.append(("csv_minimal_row", n, "\x1f".join(row).encode("utf-8")))

    with open("import_export_known.txt", "w") as f:
        for name, cs, data in out:
            f.write("%s %d %s\n" % (name, cs, data.hex()))


main()
