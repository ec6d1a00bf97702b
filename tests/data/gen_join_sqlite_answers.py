#!/usr/bin/env python3
"""Writes join_sqlite_answers.txt: join queries over three small tables with
SQLite's combinations.

Run offline (python3 tests/data/gen_join_sqlite_answers.py > tests/data/join_sqlite_answers.txt);
the join test builds the same tables, prepares each query through the query
manager (with and without NOJOINOPTIMIZE and JOINOPTIMIZECOSTS), steps the
driver forward and backward and compares the multiset of combinations.

Lines:
  TABLE <name> <indexed 0/1> <K,V;K,V;...>   rows in ID order (ID from 1), N for NULL
  QUERY <SELECT text>                         the tables named in <names>
  NAMES <name> <name> ...                     the order of the IDs below
  ROW <id> <id> ...                           one combination, N for a NULL row
  END

Only queries both dialects answer alike: inner, left outer and comma (cross)
joins, a right outer join of two tables, ON conditions on the joined table,
and WHERE conditions on one or two tables. Left out: an inner join that
compares with a table an outer join may leave NULL (the engine nests such a
join inside the outer join's right side, SQLite reads it left to right).
"""
import sqlite3

TABLES = [
    ("JA", 0, [(1, 10), (2, 20), (None, 30), (3, None), (2, 25), (4, 40)]),
    ("JB", 1, [(2, 5), (2, 6), (3, 7), (None, 8), (5, 9), (1, None)]),
    ("JC", 0, [(2, 1), (3, 2), (3, 3), (7, 4)]),
]

QUERIES = [
    ("SELECT * FROM JA INNER JOIN JB ON JA.K = JB.K", ["JA", "JB"]),
    ("SELECT * FROM JA LEFT OUTER JOIN JB ON JA.K = JB.K", ["JA", "JB"]),
    ("SELECT * FROM JA RIGHT OUTER JOIN JB ON JA.K = JB.K", ["JA", "JB"]),
    ("SELECT * FROM JA, JC", ["JA", "JC"]),
    ("SELECT * FROM JA, JC WHERE JA.K = JC.K", ["JA", "JC"]),
    ("SELECT * FROM JA INNER JOIN JB ON JA.K = JB.K INNER JOIN JC ON JB.K = JC.K", ["JA", "JB", "JC"]),
    ("SELECT * FROM JA INNER JOIN JB ON JA.K = JB.K LEFT OUTER JOIN JC ON JB.K = JC.K", ["JA", "JB", "JC"]),
    ("SELECT * FROM JA LEFT OUTER JOIN JB ON JA.K = JB.K LEFT OUTER JOIN JC ON JB.K = JC.K", ["JA", "JB", "JC"]),
    ("SELECT * FROM JA LEFT OUTER JOIN JB ON JA.K = JB.K AND JB.V > 5", ["JA", "JB"]),
    ("SELECT * FROM JA INNER JOIN JB ON JA.K = JB.K WHERE JA.V > 15", ["JA", "JB"]),
    ("SELECT * FROM JA LEFT OUTER JOIN JB ON JA.K = JB.K WHERE JB.V < 7", ["JA", "JB"]),
    ("SELECT * FROM JA INNER JOIN JC ON JA.K = JC.K WHERE JA.V > JC.V * 5", ["JA", "JC"]),
    ("SELECT * FROM JA INNER JOIN JB ON JA.K = JB.K INNER JOIN JC ON JA.K = JC.K WHERE JB.V <= JC.V + 5",
     ["JA", "JB", "JC"]),
    # The indexed JB looked up by a value the joining row computes, among
    # the rows a condition of its own leaves, and in the middle of a chain.
    ("SELECT * FROM JA INNER JOIN JB ON JB.K = JA.V - 8", ["JA", "JB"]),
    ("SELECT * FROM JA INNER JOIN JB ON JA.K = JB.K WHERE JB.V > 5", ["JA", "JB"]),
    ("SELECT * FROM JA LEFT OUTER JOIN JB ON JB.K = JA.K + 1 AND JB.V <> 7", ["JA", "JB"]),
    ("SELECT * FROM JC INNER JOIN JB ON JB.K = JC.K LEFT OUTER JOIN JA ON JA.K = JB.K", ["JC", "JB", "JA"]),
]


def main():
    db = sqlite3.connect(":memory:")
    for name, indexed, rows in TABLES:
        db.execute(f"CREATE TABLE {name} (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER)")
        db.executemany(f"INSERT INTO {name} VALUES (?, ?, ?)", [(i + 1, k, v) for i, (k, v) in enumerate(rows)])
        text = ";".join(f"{'N' if k is None else k},{'N' if v is None else v}" for k, v in rows)
        print(f"TABLE {name} {indexed} {text}")
    for query, names in QUERIES:
        ids = ", ".join(f"{n}.ID" for n in names)
        rows = db.execute(query.replace("SELECT *", f"SELECT {ids}", 1)).fetchall()
        print(f"QUERY {query}")
        print("NAMES " + " ".join(names))
        for row in sorted(rows, key=lambda r: tuple(-1 if x is None else x for x in r)):
            print("ROW " + " ".join("N" if x is None else str(x) for x in row))
        print("END")


if __name__ == "__main__":
    main()
