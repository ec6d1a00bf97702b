#!/usr/bin/env python3
"""Answers for tests/session/qrvstmtmgr_test.cpp: the statements run, with
the same parameters, through SQLite; prints the expected rows of T (ID,
Grp, Name, Price, ordered by ID) and each statement's changed-row count.

T starts as rows 1..6: Grp = ID % 3, Name = 'N' || ID, Price = ID * 10.
"""
import sqlite3

STEPS = [
    ("INSERT INTO T (ID, Grp, Name, Price) VALUES (?, ?, ?, ?)", (7, 1, "N7", 70)),
    ("INSERT INTO T (ID, Grp, Name, Price) VALUES (?, ?, ?, ?)", (8, 2, "N8", 80)),
    ("UPDATE T SET Price = Price + ? WHERE Grp = ?", (5, 1)),
    ("UPDATE T SET Name = ? WHERE ID = ?", ("Changed", 2)),
    ("DELETE FROM T WHERE Price > ?", (60,)),
    ("DELETE FROM T WHERE ID = ?", (3,)),
]

con = sqlite3.connect(":memory:")
con.execute("CREATE TABLE T (ID INTEGER PRIMARY KEY, Grp INTEGER, Name VARCHAR(20), Price INTEGER)")
con.executemany("INSERT INTO T VALUES (?, ?, ?, ?)", [(i, i % 3, "N%d" % i, i * 10) for i in range(1, 7)])
for sql, params in STEPS:
    cur = con.execute(sql, params)
    print("%-60s %-24r -> %d rows" % (sql, params, cur.rowcount))
for row in con.execute("SELECT ID, Grp, Name, Price FROM T ORDER BY ID"):
    print("|".join(str(v) for v in row))
