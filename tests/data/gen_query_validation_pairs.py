#!/usr/bin/env python3
"""Pairs of a query and the text the builder writes for its validated tree,
checked in SQLite: over a small fixture with NULLs both texts must return
the same rows (in the same order where the query orders them). Writes
query_validation_pairs.txt (query TAB built text, one pair a line) beside
this script; the query validation test reads it and checks that the
builder writes exactly the committed text.

Run: python3 tests/data/gen_query_validation_pairs.py
"""
import os
import sqlite3
import sys

FIXTURE = """
CREATE TABLE t (a INTEGER, b INTEGER, c VARCHAR(10));
CREATE TABLE u (a INTEGER, b INTEGER, c INTEGER);
CREATE TABLE v (a INTEGER, c INTEGER);
INSERT INTO t VALUES (1, 1, 'x'), (2, 1, 'y'), (3, 2, NULL), (4, NULL, 'x'), (NULL, 3, 'z'), (5, 2, 'w');
INSERT INTO u VALUES (1, 1, 3), (1, 2, NULL), (2, 1, 1), (3, NULL, 5), (6, 3, 2), (NULL, 1, 4);
INSERT INTO v VALUES (1, 3), (2, 1), (3, NULL), (5, 2), (NULL, 4);
"""

# (query, the builder's text of its validated tree)
PAIRS = [
    ('SELECT t.a, u.b FROM t JOIN u ON t.a = u.a WHERE t.b = 1 AND u.c > 2',
     'SELECT ALL "t"."a" AS "a", "u"."b" AS "b" FROM "t" INNER JOIN "u" ON "t"."a" = "u"."a" WHERE "t"."b" = 1 AND "u"."c" > 2'),
    ('SELECT t.a, u.b FROM t LEFT OUTER JOIN u ON t.a = u.a AND u.b = 1',
     'SELECT ALL "t"."a" AS "a", "u"."b" AS "b" FROM "t" LEFT OUTER JOIN "u" ON "t"."a" = "u"."a" AND "u"."b" = 1'),
    ('SELECT t.a, u.b FROM t LEFT OUTER JOIN u ON t.a = u.a WHERE u.c IS NULL',
     'SELECT ALL "t"."a" AS "a", "u"."b" AS "b" FROM "t" LEFT OUTER JOIN "u" ON "t"."a" = "u"."a" WHERE "u"."c" IS NULL'),
    ('SELECT t.a, u.b FROM t LEFT OUTER JOIN u ON t.a = u.a AND t.b = 2',
     'SELECT ALL "t"."a" AS "a", "u"."b" AS "b" FROM "t" LEFT OUTER JOIN "u" ON "t"."a" = "u"."a" AND "t"."b" = 2'),
    ('SELECT t.a, u.b FROM t RIGHT OUTER JOIN u ON t.a = u.a',
     'SELECT ALL "t"."a" AS "a", "u"."b" AS "b" FROM "u" LEFT OUTER JOIN "t" ON "u"."a" = "t"."a"'),
    ('SELECT t.a, u.b, v.c FROM t RIGHT OUTER JOIN u ON t.a = u.a LEFT OUTER JOIN v ON u.c = v.c AND v.a > 1',
     'SELECT ALL "t"."a" AS "a", "u"."b" AS "b", "v"."c" AS "c" FROM "u" LEFT OUTER JOIN "t" ON "u"."a" = "t"."a" LEFT OUTER JOIN "v" ON "u"."c" = "v"."c" AND "v"."a" > 1'),
    ('SELECT t.a, u.b, v.c FROM t JOIN u ON t.a = u.a JOIN v ON t.b = v.a',
     'SELECT ALL "t"."a" AS "a", "u"."b" AS "b", "v"."c" AS "c" FROM "t" INNER JOIN "u" ON "t"."a" = "u"."a" INNER JOIN "v" ON "t"."b" = "v"."a"'),
    ('SELECT t.a, u.c FROM t, u WHERE t.a = u.a AND NOT (t.b = 1 OR u.c < 2)',
     'SELECT ALL "t"."a" AS "a", "u"."c" AS "c" FROM "t", "u" WHERE "t"."b" <> 1 AND "u"."c" >= 2 AND "t"."a" = "u"."a"'),
    ('SELECT t.a, v.c FROM t LEFT OUTER JOIN u ON t.a = u.a JOIN v ON u.c = v.c',
     'SELECT ALL "t"."a" AS "a", "v"."c" AS "c" FROM "t" LEFT OUTER JOIN "u" ON "t"."a" = "u"."a" INNER JOIN "v" ON "u"."c" = "v"."c"'),
    ('SELECT c.a, a.b, b.c FROM t c LEFT OUTER JOIN u a ON c.a = a.a LEFT OUTER JOIN v b ON a.b = 1 AND a.a = b.a',
     'SELECT ALL "c"."a" AS "a", "a"."b" AS "b", "b"."c" AS "c" FROM "t" AS "c" LEFT OUTER JOIN "u" AS "a" ON "c"."a" = "a"."a" LEFT OUTER JOIN "v" AS "b" ON "a"."b" = 1 AND "a"."a" = "b"."a"'),
    ('SELECT t.a, u.a FROM t LEFT OUTER JOIN u ON u.b = 1',
     'SELECT ALL "t"."a" AS "a", "u"."a" AS "a1" FROM "t" LEFT OUTER JOIN "u" ON "u"."b" = 1'),
    ('SELECT t.a, u.a FROM t JOIN u ON u.b = 1',
     'SELECT ALL "t"."a" AS "a", "u"."a" AS "a1" FROM "t", "u" WHERE "u"."b" = 1'),
    ('SELECT t.a, u.a FROM t JOIN u ON t.a = u.a OR u.b = 3',
     'SELECT ALL "t"."a" AS "a", "u"."a" AS "a1" FROM "t" INNER JOIN "u" ON "t"."a" = "u"."a" OR "u"."b" = 3'),
    ('SELECT a, b FROM t WHERE NOT (a > 1 AND b < 3)',
     'SELECT ALL "a" AS "a", "b" AS "b" FROM "t" WHERE ("a" <= 1 OR "b" >= 3)'),
    ('SELECT a, b FROM t WHERE a IN (SELECT b FROM u)',
     'SELECT ALL "a" AS "a", "b" AS "b" FROM "t" WHERE "a" IN (SELECT ALL "b" AS "b" FROM "u" ORDER BY "b")'),
    ('SELECT a, b FROM t WHERE a NOT IN (SELECT b FROM u WHERE b IS NOT NULL)',
     'SELECT ALL "a" AS "a", "b" AS "b" FROM "t" WHERE "a" NOT IN (SELECT ALL "b" AS "b" FROM "u" WHERE "b" IS NOT NULL ORDER BY "b")'),
    ('SELECT a FROM t WHERE a IN (SELECT u.a FROM u WHERE u.b = t.b)',
     'SELECT ALL "a" AS "a" FROM "t" WHERE "a" IN (SELECT ALL "u"."a" AS "a" FROM "u" WHERE "u"."b" = "t"."b" ORDER BY "u"."a")'),
    ('SELECT t.a FROM t WHERE t.b = (SELECT v.c FROM v WHERE v.a = t.a)',
     'SELECT ALL "t"."a" AS "a" FROM "t" WHERE "t"."b" = (SELECT ALL "v"."c" AS "c" FROM "v" WHERE "v"."a" = "t"."a")'),
    ('SELECT t.a FROM t WHERE t.b < (SELECT v.c FROM v WHERE v.a = 2)',
     'SELECT ALL "t"."a" AS "a" FROM "t" WHERE "t"."b" < (SELECT ALL "v"."c" AS "c" FROM "v" WHERE "v"."a" = 2)'),
    ("SELECT a, c FROM t WHERE c LIKE 'x%' OR a BETWEEN 2 AND 3",
     'SELECT ALL "a" AS "a", "c" AS "c" FROM "t" WHERE "c" LIKE \'x%\' OR "a" BETWEEN 2 AND 3'),
    ('SELECT a, b FROM t ORDER BY b DESC, a',
     'SELECT ALL "a" AS "a", "b" AS "b" FROM "t" ORDER BY "b" DESC, "a"'),
    ('SELECT t.a, u.c FROM t JOIN u ON t.a = u.a ORDER BY u.c, t.a DESC',
     'SELECT ALL "t"."a" AS "a", "u"."c" AS "c" FROM "t" INNER JOIN "u" ON "t"."a" = "u"."a" ORDER BY "u"."c", "t"."a" DESC'),
    ('SELECT a + 1 AS x, b FROM t WHERE a IS NOT NULL ORDER BY x DESC',
     'SELECT ALL "a" + 1 AS "x", "b" AS "b" FROM "t" WHERE "a" IS NOT NULL ORDER BY "a" + 1 DESC'),
    ('SELECT a, b FROM t WHERE b IN (1, 3) AND a <> 2',
     'SELECT ALL "a" AS "a", "b" AS "b" FROM "t" WHERE "b" IN (1, 3) AND "a" <> 2'),
    ('SELECT b, COUNT(*) FROM t GROUP BY b',
     'SELECT ALL "b" AS "b", COUNT(*) AS "COUNT of ALL" FROM "t" GROUP BY "b"'),
    ('SELECT b, COUNT(a), SUM(a), MIN(c), MAX(c) FROM t GROUP BY b',
     'SELECT ALL "b" AS "b", COUNT("a") AS "COUNT of a", SUM("a") AS "SUM of a", MIN("c") AS "MIN of c", MAX("c") AS "MAX of c" FROM "t" GROUP BY "b"'),
    ('SELECT b, SUM(a) FROM t GROUP BY b HAVING COUNT(*) > 1',
     'SELECT ALL "b" AS "b", SUM("a") AS "SUM of a" FROM "t" GROUP BY "b" HAVING COUNT(*) > 1'),
    ("SELECT b, MAX(a) FROM t GROUP BY b HAVING MAX(a) > 2 AND MIN(c) < 'z'",
     'SELECT ALL "b" AS "b", MAX("a") AS "MAX of a" FROM "t" GROUP BY "b" HAVING MAX("a") > 2 AND MIN("c") < \'z\''),
    ('SELECT u.a, COUNT(*) FROM t JOIN u ON t.a = u.a GROUP BY u.a HAVING MIN(u.b) = 1',
     'SELECT ALL "u"."a" AS "a", COUNT(*) AS "COUNT of ALL" FROM "t" INNER JOIN "u" ON "t"."a" = "u"."a" GROUP BY "u"."a" HAVING MIN("u"."b") = 1'),
    ('SELECT COUNT(*), SUM(b), MIN(a), MAX(a) FROM t WHERE b > 1',
     'SELECT ALL COUNT(*) AS "COUNT of ALL", SUM("b") AS "SUM of b", MIN("a") AS "MIN of a", MAX("a") AS "MAX of a" FROM "t" WHERE "b" > 1'),
    ('SELECT b, COUNT(*) FROM t GROUP BY b ORDER BY 2 DESC, b',
     'SELECT ALL "b" AS "b", COUNT(*) AS "COUNT of ALL" FROM "t" GROUP BY "b" ORDER BY 2 DESC, "b"'),
    ('SELECT b, SUM(a) + 1 FROM t GROUP BY b HAVING SUM(a) > 2',
     'SELECT ALL "b" AS "b", SUM("a") + 1 AS "Expression" FROM "t" GROUP BY "b" HAVING SUM("a") > 2'),
    ('SELECT a, b FROM t WHERE b IN (SELECT u.b FROM u GROUP BY u.b HAVING COUNT(*) > 1)',
     'SELECT ALL "a" AS "a", "b" AS "b" FROM "t" WHERE "b" IN (SELECT ALL "u"."b" AS "b" FROM "u" GROUP BY "u"."b" HAVING COUNT(*) > 1 ORDER BY "u"."b")'),
    ('SELECT a FROM t WHERE EXISTS (SELECT u.a FROM u WHERE u.a = t.a)',
     'SELECT ALL "a" AS "a" FROM "t" WHERE EXISTS (SELECT ALL "u"."a" AS "a" FROM "u" WHERE "u"."a" = "t"."a") = TRUE'),
    ('SELECT a, b FROM t WHERE NOT EXISTS (SELECT v.a FROM v WHERE v.c = t.b)',
     'SELECT ALL "a" AS "a", "b" AS "b" FROM "t" WHERE EXISTS (SELECT ALL "v"."a" AS "a" FROM "v" WHERE "v"."c" = "t"."b") <> TRUE'),
    ('SELECT a FROM t WHERE EXISTS (SELECT u.a FROM u WHERE u.c > 4) AND b = 1',
     'SELECT ALL "a" AS "a" FROM "t" WHERE EXISTS (SELECT ALL "u"."a" AS "a" FROM "u" WHERE "u"."c" > 4) = TRUE AND "b" = 1'),
    ('SELECT t.a FROM t LEFT OUTER JOIN u ON t.a = u.a WHERE EXISTS (SELECT v.a FROM v WHERE v.a = u.b)',
     'SELECT ALL "t"."a" AS "a" FROM "t" LEFT OUTER JOIN "u" ON "t"."a" = "u"."a" WHERE EXISTS (SELECT ALL "v"."a" AS "a" FROM "v" WHERE "v"."a" = "u"."b") = TRUE'),
]


def rows(db, text):
    return db.execute(text).fetchall()


def main():
    db = sqlite3.connect(":memory:")
    db.executescript(FIXTURE)
    failed = False
    for query, built in PAIRS:
        expected = rows(db, query)
        got = rows(db, built)
        if "ORDER BY" not in query.upper():
            expected, got = sorted(expected, key=repr), sorted(got, key=repr)
        if expected != got:
            print("differ:\n  %s\n  %s\n  %r\n  %r" % (query, built, expected, got), file=sys.stderr)
            failed = True
    if failed:
        sys.exit(1)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "query_validation_pairs.txt")
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        for query, built in PAIRS:
            f.write(query + "\t" + built + "\n")


if __name__ == "__main__":
    main()
