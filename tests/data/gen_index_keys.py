#!/usr/bin/env python3
"""Known bytes of index key slots and index pages, built with struct.

Writes index_keys.txt: lines "name charset hex" (charset 0 ANSI, 1 Unicode).
A slot is a presence byte (1 value, 0 NULL) and the content by type; texts
are Windows-1252 bytes (ANSI) or UTF-16LE (Unicode).
"""
import struct

def chars(text, cs):
    return text.encode('cp1252') if cs == 0 else text.encode('utf-16-le')

def varchar(text, length, cs, present=True):
    unit = 1 if cs == 0 else 2
    text = text[:length]
    body = struct.pack('<H', len(text)) + chars(text, cs)
    return bytes([1 if present else 0]) + body + bytes(2 + unit * length - len(body))

def fixchar(text, length, cs, present=True):
    text = text[:length].ljust(length)
    return bytes([1 if present else 0]) + chars(text, cs)

def varbytes(data, length):
    data = data[:length]
    return b'\x01' + struct.pack('<H', len(data)) + data + bytes(length - len(data))

def fixbytes(data, length):
    return b'\x01' + data[:length].ljust(length, b'\x00')

rows = []
for cs in (0, 1):
    slots = {
        'integer': b'\x01' + struct.pack('<i', 123456),
        'integer_null': b'\x00' + struct.pack('<i', 0),
        'smallint': b'\x01' + struct.pack('<h', -2),
        'bigint': b'\x01' + struct.pack('<q', -5000000000),
        'boolean': b'\x01\x01',
        'float': b'\x01' + struct.pack('<d', 1.5),
        'decimal': b'\x01' + struct.pack('<q', 15000),
        'date': b'\x01' + struct.pack('<i', 738000),
        'timestamp': b'\x01' + struct.pack('<q', 63700000000123),
        'varchar5': varchar('ab', 5, cs),
        'varchar5_cut': varchar('abcdefg', 5, cs),
        'varchar5_null': varchar('', 5, cs, present=False),
        'char3': fixchar('a', 3, cs),
        'char3_null': fixchar('', 3, cs, present=False),
        'varbyte4': varbytes(b'\x01\x02', 4),
        'byte3': fixbytes(b'\x09', 3),
        'word5': varchar('hello', 5, cs),
    }
    for name, data in slots.items():
        rows.append((name, cs, data))

# A unique leaf (type 3) of one INTEGER column with keys 10 and 20 pointing
# to rows 5 and 6: NextNumber, PageType, PriorNumber, KeyCount, entries
# (key slot, Number).
unique_page = struct.pack('<iBiH', 0, 3, 0, 2)
for key, number in ((10, 5), (20, 6)):
    unique_page += b'\x01' + struct.pack('<i', key) + struct.pack('<i', number)
rows.append(('unique_leaf', 1, unique_page))

# A non-unique leaf (type 2, next 7, prior 3) of one INTEGER column: key 10
# with rows (RowID 4, Number 40) and (9, 90), key 20 with (2, 20): all key
# entries (slot, RowCount) first, then the row entries in key and RowID
# order.
page = struct.pack('<iBiH', 7, 2, 3, 2)
page += b'\x01' + struct.pack('<i', 10) + struct.pack('<H', 2)
page += b'\x01' + struct.pack('<i', 20) + struct.pack('<H', 1)
for row_id, number in ((4, 40), (9, 90), (2, 20)):
    page += struct.pack('<ii', row_id, number)
rows.append(('nonunique_leaf', 1, page))

# The same keys on an internal page (type 1): no PriorNumber.
page = struct.pack('<iBH', 0, 1, 2)
page += b'\x01' + struct.pack('<i', 10) + struct.pack('<H', 2)
page += b'\x01' + struct.pack('<i', 20) + struct.pack('<H', 1)
for row_id, number in ((4, 40), (9, 90), (2, 20)):
    page += struct.pack('<ii', row_id, number)
rows.append(('nonunique_internal', 1, page))

with open('index_keys.txt', 'w') as f:
    for name, cs, data in rows:
        f.write(f'{name} {cs} {data.hex()}\n')
