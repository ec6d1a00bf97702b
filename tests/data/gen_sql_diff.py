#!/usr/bin/env python3
"""Writes sql_diff_corpus.txt: tables, rows and SELECTs with SQLite's answers.

The engine's SELECT results are checked against SQLite on the same rows.
Run from this folder: python3 gen_sql_diff.py (the seed is fixed, so the
output only changes with this script). "python3 gen_sql_diff.py
--random-seed N --out FILE" writes the randomised part alone, drawn from
seed N (the soak run asks for further seeds so).

Corpus format, one item per line:
  table <Name> <column:TYPE[:index]>...       TYPE is INTEGER, FLOAT or
                                              VARCHAR(n); the first column is
                                              the key
  row <Name> <v1>|<v2>|...                    NULL for a NULL
  query <category> <ordered 0|1> <sql>
  result <v1>|<v2>|...                        one line per result row
  end
  dml <category> <target> <sql>               a statement run after the ones
                                              before it, on the tables as they
                                              left them
  changes <n>                                 SQLite's changes() after it
  staterow <v1>|<v2>|...                      every row of the target after it
  end
  pquery <category> <ordered 0|1> <sql>       a SELECT with "?" parameters,
                                              prepared once
  params <v1>|<v2>|...                        one execution: the values in the
                                              parameters' text order, 'text
                                              for a text value
  result <v1>|<v2>|...                        its rows
  end
  blocks                                      the blocks begin: the table
                                              lines after it are theirs
  block <label>                               its row lines fill those tables
                                              afresh; its query and dml items
                                              run in order on them

Left out, because the two dialects differ there:
  - integer "/" (SQLite truncates integers, the engine gives a decimal),
    AVG of integers, and arithmetic on NULL columns;
  - comparisons other than IS [NOT] NULL on columns holding NULLs (the
    engine's NULL behaviour is a session setting), and IN lists or IN
    sub-queries over columns with NULLs;
  - LIKE except with case_sensitive_like on and patterns of lower-case
    letters, "%" and "_";
  - text with trailing blanks, upper-case letters or anything beyond a-z in
    ORDER BY (collations differ);
  - RANGE (SQLite has no such form), and before the randomised part, set
    operations of three members (see there);
  - an UPDATE that leaves every column of a row as it was because it sets
    NULL columns to NULL does not write nor count that row, where SQLite's
    changes() counts it: the statements set NULL only where N is not NULL;
  - in INSERT, UPDATE and DELETE: arithmetic on N (it holds NULLs),
    duplicate keys (the statements keep ID unique), and aggregate
    sub-queries (checked by the engine's own tests).
The INSERT, UPDATE and DELETE statements run on tables of their own (DA,
DB), drawn from a generator of their own after the queries, so that the
query part of the corpus stays as it was.
The parameterised SELECTs come last, from a generator of their own, on
the query tables (which the statements never touch).
Later checks add their categories to this script and corpus.

The grouping categories (group, having, distinct, empty, setop, scalaragg,
float) are drawn from a second generator seeded apart, so that the earlier
categories stay as they were; the derived-table categories (derivedjoin,
derivedmore) from a third. FLOAT results compare with a relative
tolerance of 1e-9; AVG only runs over FLOAT.

The randomised part (RANDOM_SEED, RANDOM_BLOCKS blocks of BLOCK_STATEMENTS
statements) runs on four small tables T1 to T4 (BLOCK_TABLES) with NULLs,
duplicates, negative numbers and empty texts: WHERE, inner and left outer
joins with correlated EXISTS and IN in ON and WHERE, derived tables (with
constant, computed, grouped and combined columns), GROUP BY and HAVING
with DISTINCT aggregates, scalar sub-queries, UNION, UNION ALL, EXCEPT and
INTERSECT with ORDER BY, and UPDATE, DELETE and INSERT each followed by
every row of its target. Its results compare field by field as numbers
where both read as numbers (8, 8.0 and 8.0000 are equal). Its texts are
made of a, b, c and an inner blank, its FLOAT values are quarters (sums
are exact), and it keeps to the rules above on "/", AVG and LIKE.
Comparisons, arithmetic and aggregates there take NULLs as SQL does in
both dialects; it words its statements around the differences that remain:
  - IN and NOT IN: the tested operand is never NULL (COALESCE) and the list
    or sub-query holds no NULL (IS NOT NULL). The engine's IN gives FALSE
    for a list that holds NULL but no match (its NOT IN TRUE), and NULL for
    a NULL operand even over an empty list or sub-query; SQLite gives NULL,
    NULL, and FALSE (TRUE for NOT IN). An IN list takes no NULL literal.
  - MIN and MAX take no DISTINCT in the engine.
  - A scalar sub-query gives one row at most (a key, or an aggregate): with
    two rows the engine raises error 1011 where SQLite takes the first.
  - An UPDATE writes and counts a row unless every column it sets was NULL
    and stays NULL; SQLite's changes() counts every row matched. The
    corpus holds the engine's count, taken from SQLite's rows.
  - A chain of set operations groups from the right in the engine: A UNION
    B UNION ALL C is A UNION (B UNION ALL C), each member's columns widened
    over the members after it. SQLite groups from the left, so it is asked
    A UNION SELECT * FROM (B UNION ALL C).
  - ORDER BY of a set operation names result columns (SQLite refuses any
    other key). In the engine another key is computed by each member over
    its own rows, when its tables hold the columns the key names; a
    statement case (gen_stmt_sqlite_cases.py) checks that against SQLite
    asked over a derived table.
  - A LEFT JOIN B ... INNER JOIN C ... is read as A LEFT JOIN (B INNER
    JOIN C), so an inner join that does not find a row of C leaves the row
    of A with NULLs for B and C; SQLite reads (A LEFT JOIN B) INNER JOIN C.
    The joins put every inner join before the first outer join.
  - The sub-queries of an UPDATE's or DELETE's WHERE see the rows that the
    statement changed before (SQLite's see the table as it was when the
    statement began): those sub-queries read the other tables only.
"""
import random
import sqlite3
import sys

SEED = 20261213
rng = random.Random(SEED)

TABLES = {
    # name: [(column, type, indexed)]
    "QA": [("ID", "INTEGER", False), ("K", "INTEGER", True), ("S", "VARCHAR(8)", False), ("N", "INTEGER", False)],
    "QB": [("ID", "INTEGER", False), ("K", "INTEGER", False), ("S", "VARCHAR(8)", True), ("N", "INTEGER", False)],
    "QC": [("ID", "INTEGER", False), ("K", "INTEGER", True), ("S", "VARCHAR(8)", False), ("N", "INTEGER", True)],
}
ROWS = {"QA": 200, "QB": 120, "QC": 80}
LETTERS = "abcde"


def word():
    return "".join(rng.choice(LETTERS) for _ in range(rng.randint(1, 4)))


def make_rows(name, count):
    rows = []
    for i in range(1, count + 1):
        k = rng.randint(0, 40)
        s = word()
        n = None if rng.random() < 0.25 else rng.randint(0, 50)
        rows.append((i, k, s, n))
    return rows


def fmt(v):
    if v is None:
        return "NULL"
    return str(v)


def conditions(alias):
    """One-table conditions over non-NULL columns K and S, and N by IS [NOT] NULL."""
    a = alias + "." if alias else ""
    c = rng.randint(0, 40)
    lo = rng.randint(0, 30)
    hi = lo + rng.randint(0, 10)
    pat = rng.choice(["a%", "%b", "_c%", "d_", "%e%", "ab%"])
    basic = [
        f"{a}K = {c}",
        f"{a}K > {c}",
        f"{a}K <= {c}",
        f"{a}K <> {c}",
        f"{a}K BETWEEN {lo} AND {hi}",
        f"{a}K NOT BETWEEN {lo} AND {hi}",
        f"{a}K IN ({c}, {lo}, {hi})",
        f"{a}K NOT IN ({c}, {hi})",
        f"{a}S LIKE '{pat}'",
        f"{a}S NOT LIKE '{pat}'",
        f"{a}N IS NULL",
        f"{a}N IS NOT NULL",
        f"{a}S = '{word()}'",
    ]
    return basic


def condition(alias):
    parts = conditions(alias)
    kind = rng.randint(0, 4)
    if kind == 0:
        return rng.choice(parts)
    if kind == 1:
        return f"{rng.choice(parts)} AND {rng.choice(parts)}"
    if kind == 2:
        return f"({rng.choice(parts)} OR {rng.choice(parts)})"
    if kind == 3:
        return f"NOT ({rng.choice(parts)})"
    return f"({rng.choice(parts)} OR {rng.choice(parts)}) AND {rng.choice(parts)}"


def queries():
    out = []
    for _ in range(25):
        t = rng.choice(list(TABLES))
        out.append(("where", False, f"SELECT ID, K, S, N FROM {t} WHERE {condition('')}"))
    for _ in range(10):
        t = rng.choice(list(TABLES))
        out.append(("order", True, f"SELECT ID, K, S FROM {t} WHERE {condition('')} ORDER BY K, ID"))
        out.append(("order", True, f"SELECT K, ID FROM {t} WHERE {condition('')} ORDER BY K DESC, ID"))
    pairs = [("QA", "QB"), ("QB", "QC"), ("QA", "QC"), ("QC", "QA")]
    for _ in range(8):
        l, r = rng.choice(pairs)
        out.append(("join", False,
                    f"SELECT {l}.ID, {r}.ID, {r}.S FROM {l} INNER JOIN {r} ON {l}.K = {r}.K WHERE {condition(l)}"))
        out.append(("join", False,
                    f"SELECT {l}.ID, {r}.ID FROM {l} LEFT OUTER JOIN {r} ON {l}.K = {r}.K AND {r}.N IS NULL "
                    f"WHERE {condition(l)}"))
        out.append(("join", False,
                    f"SELECT {l}.ID, {r}.ID FROM {l}, {r} WHERE {l}.K = {r}.K AND {condition(r)}"))
        out.append(("join", True,
                    f"SELECT {l}.ID, {r}.ID FROM {l} INNER JOIN {r} ON {l}.ID = {r}.K ORDER BY {l}.ID, {r}.ID"))
    for _ in range(6):
        l, r = rng.choice(pairs)
        out.append(("subquery", False, f"SELECT ID, K FROM {l} WHERE K IN (SELECT K FROM {r} WHERE {condition('')})"))
        out.append(("subquery", False,
                    f"SELECT ID FROM {l} WHERE EXISTS (SELECT ID FROM {r} WHERE {r}.K = {l}.K AND {r}.N IS NULL)"))
        out.append(("subquery", False,
                    f"SELECT ID FROM {l} WHERE NOT EXISTS (SELECT ID FROM {r} WHERE {r}.K = {l}.K AND {condition(r)})"))
        out.append(("subquery", True,
                    f"SELECT ID, (SELECT S FROM {r} WHERE {r}.ID = {l}.K) FROM {l} WHERE {condition(l)} ORDER BY ID"))
    for _ in range(4):
        t = rng.choice(list(TABLES))
        out.append(("derived", False,
                    f"SELECT D.ID, D.K FROM (SELECT ID, K FROM {t} WHERE {condition('')}) AS D WHERE D.K > 3"))
    return out


GROUP_SEED = SEED + 1
grng = random.Random(GROUP_SEED)
FLOAT_ROWS = 90


def make_float_rows():
    rows = []
    for i in range(1, FLOAT_ROWS + 1):
        g = grng.randint(0, 6)
        f = None if grng.random() < 0.15 else round(grng.uniform(-100, 100), 3)
        rows.append((i, g, f))
    return rows


def group_condition():
    global rng
    saved = rng
    rng = grng
    try:
        return condition('')
    finally:
        rng = saved


def grouping_queries():
    out = []
    tables = list(TABLES)
    pairs = [("QA", "QB"), ("QB", "QC"), ("QA", "QC"), ("QC", "QA")]
    for _ in range(3):
        t = grng.choice(tables)
        out.append(("group", False, f"SELECT K, COUNT(*), SUM(N), MIN(S), MAX(N), COUNT(N) FROM {t} GROUP BY K"))
        out.append(("group", False,
                    f"SELECT K, COUNT(*), MAX(S) FROM {t} WHERE {group_condition()} GROUP BY K"))
        out.append(("group", False, f"SELECT S, COUNT(ID), MIN(K) FROM {t} GROUP BY S"))
        out.append(("group", False, f"SELECT N, COUNT(*) FROM {t} GROUP BY N"))
        out.append(("group", True, f"SELECT K, SUM(ID) FROM {t} GROUP BY K ORDER BY K"))
    for _ in range(3):
        t = grng.choice(tables)
        n = grng.randint(2, 8)
        out.append(("having", False, f"SELECT K, COUNT(*) FROM {t} GROUP BY K HAVING COUNT(*) > {n // 2}"))
        out.append(("having", False,
                    f"SELECT K, SUM(ID) FROM {t} WHERE {group_condition()} GROUP BY K HAVING SUM(ID) > {n * 40}"))
        out.append(("having", False, f"SELECT S FROM {t} GROUP BY S HAVING MAX(K) - MIN(K) >= {n}"))
    for _ in range(3):
        t = grng.choice(tables)
        out.append(("distinct", False, f"SELECT DISTINCT K FROM {t} WHERE {group_condition()}"))
        out.append(("distinct", False, f"SELECT DISTINCT S, K FROM {t}"))
        out.append(("distinct", False, f"SELECT DISTINCT N FROM {t}"))
        out.append(("distinct", True, f"SELECT DISTINCT K FROM {t} ORDER BY K"))
    for _ in range(2):
        t = grng.choice(tables)
        out.append(("empty", False,
                    f"SELECT COUNT(*), SUM(K), MIN(S), MAX(N), COUNT(N) FROM {t} WHERE K > 1000"))
        out.append(("empty", False, f"SELECT COUNT(K), 7 FROM {t} WHERE K < 0"))
        out.append(("empty", False, f"SELECT COUNT(*), SUM(K), MIN(S) FROM {t} WHERE {group_condition()}"))
        out.append(("empty", False, f"SELECT MAX(K), MIN(K) FROM {t} WHERE {group_condition()}"))
    for _ in range(3):
        l, r = grng.choice(pairs)
        for op in ["UNION", "UNION ALL", "EXCEPT", "INTERSECT"]:
            out.append(("setop", False,
                        f"SELECT K FROM {l} WHERE {group_condition()} {op} SELECT K FROM {r} WHERE {group_condition()}"))
        op = grng.choice(["UNION", "EXCEPT", "INTERSECT"])
        out.append(("setop", False, f"SELECT K, S FROM {l} {op} SELECT K, S FROM {r}"))
    for _ in range(2):
        l, r = grng.choice(pairs)
        out.append(("scalaragg", False,
                    f"SELECT ID, (SELECT MAX(N) FROM {r} WHERE {r}.K = {l}.K) FROM {l} WHERE ID <= 40 AND {group_condition()}"))
        out.append(("scalaragg", False, f"SELECT ID, K FROM {l} WHERE K = (SELECT MAX(K) FROM {r})"))
        out.append(("scalaragg", False,
                    f"SELECT COUNT(*) FROM {l} WHERE K > (SELECT MIN(K) FROM {r} WHERE {group_condition()})"))
        out.append(("scalaragg", False, f"SELECT ID, (SELECT COUNT(*) FROM {r} WHERE {r}.K = {l}.K) FROM {l} WHERE {l}.ID <= 30"))
    out.append(("float", True, "SELECT G, COUNT(*), SUM(F), MIN(F), MAX(F), AVG(F), COUNT(F) FROM QF GROUP BY G "
                               "ORDER BY G"))
    for _ in range(2):
        lo = grng.randint(1, 60)
        out.append(("float", False, f"SELECT AVG(F), SUM(F), MIN(F), MAX(F) FROM QF WHERE ID > {lo}"))
        out.append(("float", True,
                    f"SELECT G, AVG(F) FROM QF WHERE ID <= {lo + 20} GROUP BY G HAVING COUNT(F) > 1 ORDER BY G"))
    out.append(("float", False, "SELECT AVG(F), SUM(F), COUNT(F) FROM QF WHERE ID > 1000"))
    return out


DERIVED_SEED = SEED + 2


def derived_queries():
    """Derived tables joined, nested, grouped and read by sub-queries.

    Drawn from a generator of their own (the one-table conditions swap it in
    for the module's), so that the categories before stay as they were.
    """
    out = []
    tables = list(TABLES)
    pairs = [("QA", "QB"), ("QB", "QC"), ("QA", "QC"), ("QC", "QA")]
    for _ in range(3):
        l, r = rng.choice(pairs)
        t = rng.choice(tables)
        out.append(("derivedjoin", False,
                    f"SELECT D.ID, {r}.ID FROM (SELECT ID, K FROM {l} WHERE {condition('')}) AS D "
                    f"INNER JOIN {r} ON D.K = {r}.K"))
        out.append(("derivedjoin", False,
                    f"SELECT D.ID, E.ID FROM (SELECT ID, K FROM {l} WHERE {condition('')}) AS D "
                    f"INNER JOIN (SELECT ID, K FROM {r} WHERE {condition('')}) AS E ON D.K = E.K"))
        out.append(("derivedjoin", False,
                    f"SELECT {l}.ID, D.ID FROM {l} LEFT OUTER JOIN (SELECT ID, K FROM {r} WHERE {condition('')}) AS D "
                    f"ON {l}.K = D.K WHERE {condition(l)}"))
        out.append(("derivedjoin", False,
                    f"SELECT D.ID, {r}.ID FROM (SELECT ID, K FROM {l} WHERE {condition('')}) AS D, {r} "
                    f"WHERE D.K = {r}.K AND {condition(r)}"))
        out.append(("derivedmore", True,
                    f"SELECT D.ID, D.S FROM (SELECT ID, S, K FROM {t} WHERE {condition('')}) AS D ORDER BY D.ID"))
        out.append(("derivedmore", False,
                    f"SELECT D.K, D.C FROM (SELECT K, COUNT(*) AS C FROM {t} GROUP BY K) AS D WHERE D.C > 1"))
        lo = rng.randint(5, 40)
        out.append(("derivedmore", False,
                    f"SELECT D.ID, D.KK FROM (SELECT ID, K * 2 + 1 AS KK FROM {t} "
                    f"WHERE K BETWEEN {lo // 2} AND {lo // 2 + 10}) AS D"))
        # A condition on the computed column itself.
        out.append(("derivedmore", False,
                    f"SELECT D.ID, D.KK FROM (SELECT ID, K * 2 + 1 AS KK FROM {t}) AS D "
                    f"WHERE D.KK BETWEEN {lo} AND {lo + 20}"))
        out.append(("derivedmore", False,
                    f"SELECT E.ID, E.K FROM (SELECT D.ID, D.K FROM (SELECT ID, K FROM {t} WHERE {condition('')}) AS D "
                    f"WHERE D.K < 30) AS E"))
        out.append(("derivedmore", False,
                    f"SELECT COUNT(*), SUM(D.K), MAX(D.S) FROM (SELECT ID, K, S FROM {t} WHERE {condition('')}) AS D"))
        out.append(("derivedmore", False,
                    f"SELECT ID FROM {l} WHERE K IN (SELECT D.K FROM (SELECT K FROM {r} WHERE {condition('')}) AS D)"))
        out.append(("derivedmore", False, f"SELECT D.K FROM (SELECT DISTINCT K FROM {t}) AS D WHERE D.K > 20"))
        out.append(("derivedmore", False,
                    f"SELECT D.K FROM (SELECT K FROM {l} WHERE {condition('')} UNION SELECT K FROM {r}) AS D"))
    return out


DML_TABLES = {
    "DA": [("ID", "INTEGER", False), ("K", "INTEGER", True), ("S", "VARCHAR(8)", False), ("N", "INTEGER", False)],
    "DB": [("ID", "INTEGER", False), ("K", "INTEGER", False), ("S", "VARCHAR(8)", False), ("N", "INTEGER", False)],
}
DML_ROWS = {"DA": 60, "DB": 40}


def dml_statements(drng, next_id):
    """A seeded sequence of INSERT, UPDATE and DELETE statements: (category, target, sql)."""
    global rng
    saved, rng = rng, drng
    try:
        out = []
        offset = 1000
        for _ in range(48):
            kind = drng.randint(0, 9)
            t, o = drng.choice([("DA", "DB"), ("DB", "DA")])
            if kind == 0:
                values = []
                for _ in range(drng.randint(1, 4)):
                    n = "NULL" if drng.random() < 0.3 else str(drng.randint(0, 50))
                    values.append("(%d, %d, '%s', %s)" % (next_id[0], drng.randint(0, 40), word(), n))
                    next_id[0] += 1
                out.append(("insert_values", t, "INSERT INTO %s VALUES %s" % (t, ", ".join(values))))
            elif kind == 1:
                out.append(("insert_values", t, "INSERT INTO %s (S, ID, K) VALUES ('%s', %d, %d)" % (
                    t, word(), next_id[0], drng.randint(0, 40))))
                next_id[0] += 1
            elif kind == 2:
                out.append(("insert_select", t, "INSERT INTO %s SELECT ID + %d, K, S, N FROM %s WHERE %s" % (
                    t, offset, o, condition(''))))
                offset += 1000
            elif kind == 3:
                out.append(("update", t, "UPDATE %s SET K = K + 1, S = '%s' WHERE %s" % (t, word(), condition(''))))
            elif kind == 4:
                out.append(("update", t, "UPDATE %s SET K = N, N = K WHERE N IS NOT NULL AND %s" % (
                    t, condition(''))))
            elif kind == 5:
                out.append(("update", t, "UPDATE %s SET N = NULL WHERE N IS NOT NULL AND %s" % (t, condition(''))))
            elif kind == 6:
                out.append(("update_subquery", t, "UPDATE %s SET S = '%s' WHERE K IN (SELECT K FROM %s WHERE %s)" % (
                    t, word(), o, condition(''))))
            elif kind == 7:
                out.append(("update_subquery", t,
                            "UPDATE %s SET N = K WHERE NOT EXISTS (SELECT ID FROM %s WHERE %s.K = %s.K)" % (
                                t, o, o, t)))
            elif kind == 8:
                out.append(("delete", t, "DELETE FROM %s WHERE %s" % (t, condition(''))))
            else:
                out.append(("delete_subquery", t, "DELETE FROM %s WHERE K IN (SELECT K FROM %s WHERE %s)" % (
                    t, o, condition(''))))
        return out
    finally:
        rng = saved


# SELECTs with dynamic parameters ("?", as the engine's statements take
# them): (category, ordered, sql, parameter kinds), each kind "int" (a key
# value K), "id" (an ID) or "text" (a word).
PARAM_QUERIES = [
    ("where", False, "SELECT ID, S FROM QA WHERE K = ?", ["int"]),
    ("order", True, "SELECT ID, K FROM QB WHERE K BETWEEN ? AND ? ORDER BY ID", ["int", "int"]),
    ("where", False, "SELECT ID, K FROM QB WHERE S = ? AND K > ?", ["text", "int"]),
    ("join", False, "SELECT a.ID, c.ID FROM QA a INNER JOIN QC c ON a.K = c.K WHERE a.ID < ?", ["int"]),
    ("subquery", False, "SELECT ID FROM QA WHERE EXISTS (SELECT ID FROM QC WHERE QC.K = QA.K AND QC.ID > ?)",
     ["id"]),
    ("group", False, "SELECT K, COUNT(*) FROM QA WHERE ID > ? GROUP BY K", ["id"]),
    ("scalaragg", False, "SELECT COUNT(*), SUM(K) FROM QC WHERE ID <= ?", ["id"]),
]


def param_queries(prng):
    """Each parameterised SELECT with three drawn sets of values."""
    out = []
    for category, ordered, sql, kinds in PARAM_QUERIES:
        sets = []
        for _ in range(3):
            values = []
            for kind in kinds:
                if kind == "text":
                    values.append("".join(prng.choice(LETTERS) for _ in range(prng.randint(1, 2))))
                elif kind == "id":
                    values.append(prng.randint(0, 90))
                else:
                    values.append(prng.randint(0, 40))
            if len(kinds) == 2 and kinds == ["int", "int"] and values[0] > values[1]:
                values.reverse()
            sets.append(values)
        out.append((category, ordered, sql, sets))
    return out


def param_text(v):
    return "'" + v if isinstance(v, str) else str(v)


def create_tables(db, lines, tables, counts):
    """Creates the tables in db with their rows and writes them to lines."""
    for name, cols in tables.items():
        db.execute("CREATE TABLE %s (%s)" % (name, ", ".join(
            "%s %s%s" % (c, t, " PRIMARY KEY" if i == 0 else "") for i, (c, t, _) in enumerate(cols))))
        lines.append("table %s %s" % (name, " ".join(
            "%s:%s%s" % (c, t, ":index" if ix else "") for c, t, ix in cols)))
        for row in make_rows(name, counts[name]):
            db.execute("INSERT INTO %s VALUES (?, ?, ?, ?)" % name, row)
            lines.append("row %s %s" % (name, "|".join(fmt(v) for v in row)))


# ---------------------------------------------------------------------------
# Blocks: each fills the tables below afresh and runs its statements on
# them (gen_stmt_sqlite_cases.py makes groups of cases on the same tables).

BLOCK_TABLES = {
    "T1": [("id", "INTEGER", False), ("ka", "INTEGER", True), ("ia", "INTEGER", False),
           ("sa", "VARCHAR(10)", False), ("fa", "FLOAT", False)],
    "T2": [("id", "INTEGER", False), ("ka", "INTEGER", False), ("ia", "INTEGER", False),
           ("sa", "VARCHAR(10)", True), ("fa", "FLOAT", False)],
    "T3": [("id", "INTEGER", False), ("ka", "INTEGER", False), ("ia", "INTEGER", True),
           ("sa", "VARCHAR(10)", False), ("fa", "FLOAT", False)],
    "T4": [("id", "INTEGER", False), ("ka", "INTEGER", False), ("ia", "INTEGER", False),
           ("sa", "VARCHAR(10)", False), ("fa", "FLOAT", True)],
}


def block_tables():
    """The line that begins the blocks, and their tables."""
    return ["blocks"] + ["table %s %s" % (name, " ".join("%s:%s%s" % (c, t, ":index" if ix else "")
                                                            for c, t, ix in cols))
                         for name, cols in BLOCK_TABLES.items()]


def block_database(lines, rows):
    """SQLite's copy of the block tables holding rows (by table), which
    are written to lines."""
    db = sqlite3.connect(":memory:")
    db.execute("PRAGMA case_sensitive_like = ON")
    for name, cols in BLOCK_TABLES.items():
        db.execute("CREATE TABLE %s (%s)" % (name, ", ".join(
            "%s %s%s" % (c, t, " PRIMARY KEY" if i == 0 else "") for i, (c, t, _) in enumerate(cols))))
        for row in rows.get(name, []):
            db.execute("INSERT INTO %s VALUES (?, ?, ?, ?, ?)" % name, row)
            lines.append("row %s %s" % (name, "|".join(fmt(v) for v in row)))
    return db


def answer_query(db, lines, category, ordered, sql, lite):
    """A query with SQLite's rows for lite (the same question in its words)."""
    lines.append("query %s %d %s" % (category, 1 if ordered else 0, sql))
    for row in db.execute(lite):
        lines.append("result " + "|".join(fmt(v) for v in row))
    lines.append("end")


# ---------------------------------------------------------------------------
# The randomised part: blocks of queries and changes drawn from a seeded
# generator over four small tables (T1 to T4) with NULLs, duplicates,
# negative numbers and empty texts. Each block fills the tables afresh and
# runs its statements in order; a change is followed by every row of its
# target. The committed corpus holds RANDOM_BLOCKS blocks of RANDOM_SEED;
# "gen_sql_diff.py --random-seed N --out FILE" writes the blocks of another
# seed alone (the soak run asks for them).

RANDOM_SEED = SEED + 3
RANDOM_BLOCKS = 48
BLOCK_STATEMENTS = 50

COLUMN_KINDS = {"id": "int", "ka": "int", "ia": "int", "sa": "text", "fa": "float"}
TEXTS = ["", "a", "b", "ab", "ba", "b a", "abc", "ca", "c"]
PATTERNS = ["a%", "%a", "b%", "_", "%b%", "_a%", "%"]


def random_rows(r):
    count = r.choice([0, 1, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8])
    rows = []
    for i in sorted(r.sample(range(1, 13), count)):
        ka = None if r.random() < 0.1 else r.randint(-3, 6)
        ia = None if r.random() < 0.25 else r.randint(-12, 12)
        sa = None if r.random() < 0.15 else r.choice(TEXTS)
        fa = None if r.random() < 0.2 else r.randint(-40, 40) / 4
        rows.append((i, ka, ia, sa, fa))
    return rows


def num_kind(*kinds):
    return "float" if "float" in kinds else "int"


class Scope:
    """The tables a condition or expression may name: (alias, {column: kind})."""

    def __init__(self, tables, outer=None):
        self.tables = tables
        self.outer = outer

    def columns(self, kinds, outer=False):
        found = [(a, c, k) for a, cols in self.tables for c, k in cols.items() if k in kinds]
        if outer and self.outer is not None:
            found += self.outer.columns(kinds, True)
        return found


class RandomSql:
    def __init__(self, r):
        self.r = r
        self.aliases = 0

    def alias(self):
        self.aliases += 1
        return "a%d" % self.aliases

    def chance(self, p):
        return self.r.random() < p

    def int_const(self):
        v = self.r.randint(-4, 9)
        return ("(%d)" % v) if v < 0 else str(v)

    def float_const(self):
        v = self.r.choice([-7.5, -0.25, 0.0, 0.5, 1.25, 2.5, 6.75])
        return ("(%s)" % v) if v < 0 else str(v)

    def text_const(self):
        return "'%s'" % self.r.choice(TEXTS + ["ab", "b"])

    def column(self, scope, kinds, outer=False):
        found = scope.columns(kinds, outer)
        if not found:
            return None
        a, c, k = self.r.choice(found)
        return "%s.%s" % (a, c), k

    # --- expressions -----------------------------------------------------

    def num(self, scope, depth=0, allow_sub=True):
        """A numeric expression: (sql, kind)."""
        r = self.r
        roll = r.random()
        col = self.column(scope, ("int", "float"))
        if col is not None and (roll < 0.45 or depth >= 2):
            return col
        if roll < 0.55 or depth >= 2:
            return (self.int_const(), "int") if self.chance(0.7) else (self.float_const(), "float")
        if roll < 0.75:
            a, ka = self.num(scope, depth + 1, allow_sub)
            op = r.choice(["+", "-", "*"])
            if op == "*":
                b, kb = self.int_const(), "int"
            else:
                b, kb = self.num(scope, depth + 1, allow_sub)
            return "(%s %s %s)" % (a, op, b), num_kind(ka, kb)
        if roll < 0.82 and col is not None:
            c, kc = col
            d, kd = (self.int_const(), "int") if kc == "int" else (self.float_const(), "float")
            return "COALESCE(%s, %s)" % (c, d), num_kind(kc, kd)
        if roll < 0.9:
            a, ka = self.num(scope, depth + 1, allow_sub)
            b, kb = self.num(scope, depth + 1, allow_sub)
            return "CASE WHEN %s THEN %s ELSE %s END" % (self.cond(scope, depth + 1, False), a, b), num_kind(ka, kb)
        if allow_sub and depth < 2:
            return self.scalar(scope, depth + 1)
        return col if col is not None else (self.int_const(), "int")

    def not_null(self, e):
        """The operand of IN and NOT IN, never NULL (see the header)."""
        return e if e.lstrip("(-").rstrip(")").isdigit() else "COALESCE(%s, 0)" % e

    def text(self, scope):
        col = self.column(scope, ("text",))
        if col is not None and self.chance(0.75):
            return col[0]
        if col is not None and self.chance(0.5):
            return "COALESCE(%s, %s)" % (col[0], self.text_const())
        return self.text_const()

    def expr(self, scope, kind=None, allow_sub=True):
        """An expression of the kind ("num" or "text"; any when None)."""
        if kind is None:
            kind = "text" if self.chance(0.3) else "num"
        if kind == "text":
            return self.text(scope), "text"
        return self.num(scope, 0, allow_sub)

    def scalar(self, scope, depth):
        """A scalar sub-query that yields at most one row."""
        t = self.r.choice(list(BLOCK_TABLES))
        b = self.alias()
        inner = Scope([(b, COLUMN_KINDS)], scope)
        where = []
        if self.chance(0.7):
            outer = self.column(scope, ("int", "float"), True)
            if outer is not None:
                where.append("%s.%s = %s" % (b, self.r.choice(["ka", "ia", "fa"]), outer[0]))
        if self.chance(0.4):
            where.append(self.cond(Scope([(b, COLUMN_KINDS)]), depth + 1, False))
        w = (" WHERE " + " AND ".join(where)) if where else ""
        roll = self.r.random()
        if roll < 0.3:
            # A key: one row or none.
            outer = self.column(scope, ("int",), True)
            key = outer[0] if outer is not None else self.int_const()
            col = self.r.choice(["ka", "ia", "fa"])
            item = "%s.%s" % (b, col)
            if self.chance(0.3):
                item = "COALESCE(%s, %s)" % (item, self.int_const())
            return "(SELECT %s FROM %s %s WHERE %s.id = %s)" % (item, t, b, b, key), COLUMN_KINDS[col]
        agg = self.r.choice(["MAX", "MIN", "SUM", "COUNT", "AVG"])
        col = self.r.choice(["ka", "ia", "fa", "id"])
        if agg == "AVG":
            col = "fa"
        kind = "int" if agg == "COUNT" else COLUMN_KINDS[col]
        distinct = "DISTINCT " if agg in ("SUM", "COUNT") and self.chance(0.3) else ""
        arg = "*" if agg == "COUNT" and not distinct and self.chance(0.5) else "%s%s.%s" % (distinct, b, col)
        return "(SELECT %s(%s) FROM %s %s%s)" % (agg, arg, t, b, w), kind

    # --- conditions ------------------------------------------------------

    def comparison(self, scope, depth):
        r = self.r
        if self.chance(0.25):
            col = self.column(scope, ("text",))
            if col is not None:
                op = r.choice(["=", "<>", "<", ">", "<=", ">="])
                other = self.text(scope) if self.chance(0.3) else self.text_const()
                return "%s %s %s" % (col[0], op, other)
        a, _ = self.num(scope, depth + 1)
        op = r.choice(["=", "<>", "<", "<=", ">", ">="])
        if self.chance(0.5):
            b = self.int_const() if self.chance(0.7) else self.float_const()
        else:
            b, _ = self.num(scope, depth + 1)
        return "%s %s %s" % (a, op, b)

    def sub_table(self, scope):
        t = self.r.choice(list(BLOCK_TABLES))
        b = self.alias()
        return t, b, Scope([(b, COLUMN_KINDS)], scope)

    def correlation(self, b, scope, kinds=("int", "float")):
        outer = self.column(scope, kinds, True)
        if outer is None:
            return None
        col = self.r.choice([c for c, k in COLUMN_KINDS.items() if k in kinds and k != "text"] or ["ka"])
        if outer[1] == "text":
            col = "sa"
        return "%s.%s %s %s" % (b, col, self.r.choice(["=", "=", "<", ">="]), outer[0])

    def cond(self, scope, depth=0, allow_sub=True):
        r = self.r
        roll = r.random()
        if depth >= 2 or roll < 0.35:
            return self.comparison(scope, depth)
        if roll < 0.45:
            col = self.column(scope, ("int", "float", "text"))
            if col is not None:
                return "%s IS %sNULL" % (col[0], r.choice(["", "NOT "]))
        if roll < 0.52:
            a, _ = self.num(scope, depth + 1)
            lo = r.randint(-6, 6)
            return "%s %sBETWEEN %s AND %s" % (a, r.choice(["", "NOT "]), ("(%d)" % lo) if lo < 0 else lo,
                                              lo + r.randint(-1, 8))
        if roll < 0.58:
            a, _ = self.num(scope, depth + 1)
            items = [self.int_const() for _ in range(r.randint(1, 3))]
            return "%s %sIN (%s)" % (self.not_null(a), r.choice(["", "NOT "]), ", ".join(items))
        if roll < 0.62:
            col = self.column(scope, ("text",))
            if col is not None:
                return "%s %sLIKE '%s'" % (col[0], r.choice(["", "NOT "]), r.choice(PATTERNS))
        if roll < 0.68:
            return "NOT (%s)" % self.cond(scope, depth + 1, allow_sub)
        if roll < 0.8:
            return "(%s %s %s)" % (self.cond(scope, depth + 1, allow_sub), r.choice(["AND", "OR"]),
                                   self.cond(scope, depth + 1, allow_sub))
        if not allow_sub:
            return self.comparison(scope, depth)
        if roll < 0.9:
            t, b, inner = self.sub_table(scope)
            where = [w for w in [self.correlation(b, scope)] if w]
            if self.chance(0.6):
                where.append(self.cond(Scope([(b, COLUMN_KINDS)]), depth + 1, False))
            w = (" WHERE " + " AND ".join(where)) if where else ""
            return "%sEXISTS (SELECT %s.id FROM %s %s%s)" % (r.choice(["", "NOT "]), b, t, b, w)
        t, b, inner = self.sub_table(scope)
        a, ka = self.num(scope, depth + 1, False)
        col = r.choice(["ka", "ia", "fa", "id"])
        # IN and NOT IN read no NULLs (see the header).
        where = [] if col == "id" else ["%s.%s IS NOT NULL" % (b, col)]
        if self.chance(0.4):
            c = self.correlation(b, scope)
            if c:
                where.append(c)
        if self.chance(0.5):
            where.append(self.cond(Scope([(b, COLUMN_KINDS)]), depth + 1, False))
        w = (" WHERE " + " AND ".join(where)) if where else ""
        if self.chance(0.25):
            return "%s %s (SELECT %s(%s.%s) FROM %s %s%s)" % (a, r.choice(["=", "<", ">="]),
                                                               r.choice(["MAX", "MIN"]), b, col, t, b, w)
        return "%s %sIN (SELECT %s.%s FROM %s %s%s)" % (self.not_null(a), r.choice(["", "NOT "]), b, col, t, b, w)

    # --- queries ---------------------------------------------------------

    def base(self):
        t = self.r.choice(list(BLOCK_TABLES))
        a = self.alias()
        return t, a, (a, dict(COLUMN_KINDS))

    def select_items(self, scope, count, kinds=None, allow_sub=True):
        items = []
        out = {}
        for i in range(count):
            kind = kinds[i] if kinds else None
            e, k = self.expr(scope, kind, allow_sub)
            items.append("%s AS c%d" % (e, i + 1))
            out["c%d" % (i + 1)] = k
        return items, out

    def order_by(self, out):
        names = list(out)
        self.r.shuffle(names)
        return " ORDER BY " + ", ".join(n + self.r.choice(["", "", " DESC"]) for n in names)

    def where_query(self):
        t, a, entry = self.base()
        scope = Scope([entry])
        items, out = self.select_items(scope, self.r.randint(1, 3))
        sql = "SELECT %s FROM %s %s WHERE %s" % (", ".join(items), t, a, self.cond(scope))
        if self.chance(0.3):
            return "randwhere", True, sql + self.order_by(out)
        return "randwhere", False, sql

    def join_clause(self, tables):
        """FROM t1 a1 JOIN t2 a2 ON ... [JOIN t3 a3 ON ...]; inner joins before left ones."""
        r = self.r
        t, a, entry = self.base()
        parts = ["%s %s" % (t, a)]
        entries = [entry]
        left = False
        for _ in range(tables - 1):
            t2, b, e2 = self.base()
            kind = "LEFT OUTER JOIN" if left or self.chance(0.4) else "INNER JOIN"
            left = left or kind.startswith("LEFT")
            prev = r.choice(entries)
            conds = ["%s.%s = %s.%s" % (prev[0], r.choice(["ka", "ia", "id"]), b, r.choice(["ka", "ia", "id"]))]
            if self.chance(0.35):
                conds.append(self.cond(Scope([e2]), 1, False))
            if self.chance(0.35):
                # A correlated sub-query naming the joined table, and the
                # table before it now and then.
                both = Scope([prev, e2])
                t3, c, _ = self.sub_table(both)
                where = ["%s.sa = %s.sa" % (c, b)]
                if self.chance(0.5):
                    where.append("%s.ka <> %s.ka" % (c, prev[0]))
                if self.chance(0.7):
                    conds.append("%sEXISTS (SELECT %s.id FROM %s %s WHERE %s)" % (
                        r.choice(["", "NOT "]), c, t3, c, " AND ".join(where)))
                else:
                    where.append("%s.ka IS NOT NULL" % c)
                    conds.append("%s IN (SELECT %s.ka FROM %s %s WHERE %s)" % (
                        self.not_null("%s.%s" % (r.choice([prev[0], b]), r.choice(["ka", "ia"]))), c, t3, c,
                        " AND ".join(where)))
            parts.append("%s %s %s ON %s" % (kind, t2, b, " AND ".join(conds)))
            entries.append(e2)
        return " ".join(parts), entries

    def select_from(self, category, scope, frm, where, ordered):
        """(category, ordered, sql): SELECT items FROM frm, with a WHERE and
        an ORDER BY by the chances given."""
        items, out = self.select_items(scope, self.r.randint(1, 3))
        sql = "SELECT %s FROM %s" % (", ".join(items), frm)
        if self.chance(where):
            sql += " WHERE " + self.cond(scope)
        if self.chance(ordered):
            return category, True, sql + self.order_by(out)
        return category, False, sql

    def join_query(self):
        frm, entries = self.join_clause(self.r.randint(2, 3))
        return self.select_from("randjoin", Scope(entries), frm, 0.6, 0.25)

    def derived_table(self):
        """(SELECT ... ) alias with constant, computed and plain columns, or a
        grouped or combined one."""
        r = self.r
        roll = r.random()
        if roll < 0.12:
            t, a, entry = self.base()
            g = r.choice(["ka", "sa", "ia"])
            d = self.alias()
            return ("(SELECT %s.%s AS c1, COUNT(*) AS c2, SUM(%s.ia) AS c3, %s AS c4 FROM %s %s GROUP BY %s.%s) %s" % (
                a, g, a, self.int_const(), t, a, a, g, d),
                (d, {"c1": COLUMN_KINDS[g], "c2": "int", "c3": "int", "c4": "int"}))
        if roll < 0.2:
            t, a, _ = self.base()
            t2, b, _ = self.base()
            d = self.alias()
            return ("(SELECT %s.ka AS c1, %s.sa AS c2 FROM %s %s %s SELECT %s.ia, %s.sa FROM %s %s) %s" % (
                a, a, t, a, r.choice(["UNION", "UNION ALL"]), b, b, t2, b, d), (d, {"c1": "int", "c2": "text"}))
        t, a, entry = self.base()
        scope = Scope([entry])
        cols = {}
        items = []
        for i in range(r.randint(2, 4)):
            name = "c%d" % (i + 1)
            roll = r.random()
            if roll < 0.3:
                v, k = (self.int_const(), "int") if self.chance(0.6) else (
                    (self.float_const(), "float") if self.chance(0.5) else (self.text_const(), "text"))
            else:
                v, k = self.expr(scope, None, False)
            if k != "text":
                k = "float" if k == "float" else "int"
            items.append("%s AS %s" % (v, name))
            cols[name] = k
        sql = "SELECT %s%s FROM %s %s" % ("DISTINCT " if self.chance(0.15) else "", ", ".join(items), t, a)
        if self.chance(0.5):
            sql += " WHERE " + self.cond(scope, 1)
        d = self.alias()
        return "(%s) %s" % (sql, d), (d, cols)

    def derived_query(self):
        r = self.r
        frm, entry = self.derived_table()
        entries = [entry]
        if self.chance(0.5):
            if self.chance(0.5):
                t2, b, e2 = self.base()
            else:
                f2, e2 = self.derived_table()
                b = e2[0]
            kind = r.choice(["INNER JOIN", "LEFT OUTER JOIN"])
            nums = [c for c, k in entry[1].items() if k != "text"]
            theirs = [c for c, k in e2[1].items() if k != "text"]
            if nums and theirs:
                on = "%s.%s %s %s.%s" % (entry[0], r.choice(nums), r.choice(["=", "<>", "<"]), b, r.choice(theirs))
            else:
                on = self.comparison(Scope([entry, e2]), 1)
            target = ("%s %s" % (t2, b)) if e2[1] is COLUMN_KINDS or "id" in e2[1] else f2
            frm += " %s %s ON %s" % (kind, target, on)
            entries.append(e2)
        return self.select_from("randderived", Scope(entries), frm, 0.7, 0.2)

    def aggregate(self, a):
        r = self.r
        roll = r.random()
        if roll < 0.15:
            return "COUNT(*)"
        if roll < 0.2:
            # Over a scalar sub-query, correlated now and then.
            b = self.alias()
            corr = (" WHERE %s.ka = %s.ka" % (b, a)) if self.chance(0.5) else ""
            return "%s((SELECT %s(%s.fa) FROM %s %s%s))" % (r.choice(["SUM", "MAX", "COUNT"]), r.choice(["MAX", "AVG"]),
                                                           b, r.choice(list(BLOCK_TABLES)), b, corr)
        col = r.choice(["ka", "ia", "fa", "sa", "id"])
        name = r.choice(["MIN", "MAX", "COUNT"] if col == "sa" else
                        ["AVG", "SUM", "COUNT"] if col == "fa" and self.chance(0.3) else ["SUM", "MIN", "MAX", "COUNT"])
        # MIN and MAX take no DISTINCT.
        distinct = "DISTINCT " if name not in ("MIN", "MAX") and self.chance(0.4) else ""
        return "%s(%s%s.%s)" % (name, distinct, a, col)

    def group_query(self):
        r = self.r
        if self.chance(0.3):
            frm, entries = self.join_clause(2)
        else:
            t, a, entry = self.base()
            frm, entries = "%s %s" % (t, a), [entry]
        scope = Scope(entries)
        a = entries[0][0]
        aggs = [self.aggregate(r.choice(entries)[0]) for _ in range(r.randint(1, 3))]
        sql_where = (" WHERE " + self.cond(scope)) if self.chance(0.4) else ""
        if self.chance(0.2):
            items = ["%s AS c%d" % (g, i + 1) for i, g in enumerate(aggs)]
            return "randgroup", False, "SELECT %s FROM %s%s" % (", ".join(items), frm, sql_where)
        group = "%s.%s" % (a, r.choice(["ka", "sa", "ia"]))
        items = ["%s AS c1" % group] + ["%s AS c%d" % (g, i + 2) for i, g in enumerate(aggs)]
        sql = "SELECT %s FROM %s%s GROUP BY %s" % (", ".join(items), frm, sql_where, group)
        if self.chance(0.4):
            h = self.aggregate(r.choice(entries)[0])
            if h.startswith("MIN(") and ".sa)" in h or h.startswith("MAX(") and ".sa)" in h:
                sql += " HAVING %s > '%s'" % (h, r.choice(TEXTS))
            else:
                sql += " HAVING %s %s %d" % (h, r.choice([">", "<", ">=", "<>"]), r.randint(-2, 6))
        if self.chance(0.3):
            return "randgroup", True, sql + " ORDER BY c1"
        return "randgroup", False, sql

    def scalar_query(self):
        t, a, entry = self.base()
        scope = Scope([entry])
        s, _ = self.scalar(scope, 1)
        items = ["%s.id AS c1" % a, "%s AS c2" % s]
        sql = "SELECT %s FROM %s %s" % (", ".join(items), t, a)
        if self.chance(0.4):
            s2, _ = self.scalar(scope, 1)
            sql += " WHERE %s %s %s" % (s2, self.r.choice(["=", "<", ">", "<>"]), self.int_const())
        return "randscalar", False, sql

    def set_member(self, kinds, named):
        t, a, entry = self.base()
        scope = Scope([entry])
        items = []
        for i, k in enumerate(kinds):
            e, _ = self.expr(scope, k, False)
            items.append("%s AS c%d" % (e, i + 1) if named else e)
        sql = "SELECT %s%s FROM %s %s" % ("DISTINCT " if self.chance(0.1) else "", ", ".join(items), t, a)
        if self.chance(0.6):
            sql += " WHERE " + self.cond(scope, 1)
        return sql

    def setop_query(self):
        """Returns (category, ordered, engine sql, SQLite sql): a chain of set
        operations groups from the right in the engine."""
        r = self.r
        kinds = [("text" if self.chance(0.3) else "num") for _ in range(r.randint(1, 2))]
        ops = ["UNION", "UNION ALL", "EXCEPT", "INTERSECT"]
        members = [self.set_member(kinds, True)]
        chosen = []
        for _ in range(2 if self.chance(0.3) else 1):
            chosen.append(r.choice(ops))
            members.append(self.set_member(kinds, self.chance(0.7)))
        order = ""
        if self.chance(0.6):
            order = self.order_by({"c%d" % (i + 1): k for i, k in enumerate(kinds)})
        sql = members[0]
        for op, m in zip(chosen, members[1:]):
            sql += " %s %s" % (op, m)
        sql += order
        if len(members) == 2:
            lite = sql
        else:
            lite = "%s %s SELECT * FROM (%s %s %s)%s" % (members[0], chosen[0], members[1], chosen[1], members[2],
                                                       order)
        return "randsetop", bool(order), sql, lite

    def change(self, next_id):
        """(category, target, sql): an UPDATE, DELETE or INSERT; sub-queries
        read the other tables only."""
        r = self.r
        t = r.choice(list(BLOCK_TABLES))
        others = [o for o in BLOCK_TABLES if o != t]
        scope = Scope([(t, dict(COLUMN_KINDS))])
        saved = BLOCK_TABLES
        roll = r.random()

        def other_cond():
            # Sub-queries of the changes name the other tables only.
            c = self.cond(scope, 1, False)
            if self.chance(0.4):
                o = r.choice(others)
                b = self.alias()
                c2 = "%s.ka = %s.ka" % (b, t) if self.chance(0.7) else "%s.sa = %s.sa" % (b, t)
                c = "(%s %s %sEXISTS (SELECT %s.id FROM %s %s WHERE %s))" % (
                    c, r.choice(["AND", "OR"]), r.choice(["", "NOT "]), b, o, b, c2)
            return c

        if roll < 0.15:
            rows = []
            for _ in range(r.randint(1, 2)):
                ka = "NULL" if self.chance(0.1) else str(r.randint(-3, 6))
                ia = "NULL" if self.chance(0.25) else str(r.randint(-12, 12))
                sa = "NULL" if self.chance(0.15) else "'%s'" % r.choice(TEXTS)
                fa = "NULL" if self.chance(0.2) else str(r.randint(-40, 40) / 4)
                rows.append("(%d, %s, %s, %s, %s)" % (next_id[0], ka, ia, sa, fa))
                next_id[0] += 1
            return "randinsert", t, "INSERT INTO %s VALUES %s" % (t, ", ".join(rows))
        if roll < 0.45:
            return "randdelete", t, "DELETE FROM %s WHERE %s" % (t, other_cond())
        sets = []
        for col in r.sample(["ka", "ia", "sa", "fa"], r.randint(1, 2)):
            if col == "sa":
                sets.append("sa = %s" % self.text_const())
            elif col == "fa" and self.chance(0.3):
                o = r.choice(others)
                b = self.alias()
                sets.append("fa = (SELECT MAX(%s.fa) FROM %s %s WHERE %s.ka = %s.ka)" % (b, o, b, b, t))
            else:
                e, k = self.num(scope, 1, False)
                if col != "fa" and k == "float":
                    e = "%s.%s + 1" % (t, col)
                sets.append("%s = %s" % (col, e))
        where = other_cond()
        # The rows it matches, for the count of the rows it writes.
        self.last_update = ("SELECT * FROM %s WHERE %s" % (t, where), [e.split(" = ")[0] for e in sets])
        return "randupdate", t, "UPDATE %s SET %s WHERE %s" % (t, ", ".join(sets), where)

    def statement(self, next_id):
        roll = self.r.random()
        if roll < 0.14:
            return ("query",) + self.where_query()
        if roll < 0.32:
            return ("query",) + self.join_query()
        if roll < 0.46:
            return ("query",) + self.derived_query()
        if roll < 0.6:
            return ("query",) + self.group_query()
        if roll < 0.7:
            return ("query",) + self.scalar_query()
        if roll < 0.82:
            category, ordered, sql, lite = self.setop_query()
            return ("setop", category, ordered, sql, lite)
        return ("change",) + self.change(next_id)


def random_part(seed, blocks):
    """The lines of the randomised blocks."""
    r = random.Random(seed)
    lines = []
    for block in range(1, blocks + 1):
        lines.append("block %d.%d" % (seed, block))
        db = block_database(lines, dict((name, random_rows(r)) for name in BLOCK_TABLES))
        gen = RandomSql(r)
        next_id = [100]
        for _ in range(BLOCK_STATEMENTS):
            step = gen.statement(next_id)
            if step[0] == "change":
                _, category, target, sql = step
                matched = []
                if category == "randupdate":
                    select, columns = gen.last_update
                    names = [c for c, _, _ in BLOCK_TABLES[target]]
                    places = [names.index(c) for c in columns]
                    matched = list(db.execute(select))
                db.execute(sql)
                changes = db.execute("SELECT changes()").fetchone()[0]
                if category == "randupdate":
                    # A row whose SET columns all stay NULL is not written.
                    after = dict((row[0], row) for row in db.execute("SELECT * FROM %s" % target))
                    changes = sum(1 for row in matched if any(
                        row[p] is not None or after[row[0]][p] is not None for p in places))
                lines.append("dml %s %s %s" % (category, target, sql))
                lines.append("changes %d" % changes)
                for row in db.execute("SELECT * FROM %s" % target):
                    lines.append("staterow " + "|".join(fmt(v) for v in row))
                lines.append("end")
                continue
            if step[0] == "setop":
                _, category, ordered, sql, lite = step
            else:
                _, category, ordered, sql = step
                lite = sql
            answer_query(db, lines, category, ordered, sql, lite)
        db.close()
    return lines


def main():
    args = sys.argv[1:]
    if "--random-seed" in args:
        seed = int(args[args.index("--random-seed") + 1])
        out = args[args.index("--out") + 1] if "--out" in args else "sql_diff_random.txt"
        lines = ["# Generated by gen_sql_diff.py --random-seed %d; SQLite %s." % (seed, sqlite3.sqlite_version)]
        lines += block_tables()
        lines += random_part(seed, RANDOM_BLOCKS)
        with open(out, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(lines) + "\n")
        return
    write_corpus()


def write_corpus():
    global rng
    db = sqlite3.connect(":memory:")
    db.execute("PRAGMA case_sensitive_like = ON")
    lines = ["# Generated by gen_sql_diff.py (seed %d); SQLite %s. Do not edit." % (SEED, sqlite3.sqlite_version)]
    create_tables(db, lines, TABLES, ROWS)
    all_queries = queries()
    db.execute("CREATE TABLE QF (ID INTEGER PRIMARY KEY, G INTEGER, F FLOAT)")
    lines.append("table QF ID:INTEGER G:INTEGER:index F:FLOAT")
    float_rows = make_float_rows()
    for row in float_rows:
        db.execute("INSERT INTO QF VALUES (?, ?, ?)", row)
        lines.append("row QF %s" % "|".join(fmt(v) for v in row))
    all_queries += grouping_queries()
    saved, rng = rng, random.Random(DERIVED_SEED)
    all_queries += derived_queries()
    rng = saved
    for category, ordered, sql in all_queries:
        lines.append("query %s %d %s" % (category, 1 if ordered else 0, sql))
        for row in db.execute(sql):
            lines.append("result " + "|".join(fmt(v) for v in row))
        lines.append("end")
    drng = random.Random(SEED + 1)
    saved, rng = rng, drng
    create_tables(db, lines, DML_TABLES, DML_ROWS)
    rng = saved
    next_id = [10000]
    for category, target, sql in dml_statements(drng, next_id):
        db.execute(sql)
        changes = db.execute("SELECT changes()").fetchone()[0]
        lines.append("dml %s %s %s" % (category, target, sql))
        lines.append("changes %d" % changes)
        for row in db.execute("SELECT * FROM %s" % target):
            lines.append("staterow " + "|".join(fmt(v) for v in row))
        lines.append("end")
    for category, ordered, sql, sets in param_queries(random.Random(SEED + 2)):
        lines.append("pquery %s %d %s" % (category, 1 if ordered else 0, sql))
        for values in sets:
            lines.append("params " + "|".join(param_text(v) for v in values))
            for row in db.execute(sql, values):
                lines.append("result " + "|".join(fmt(v) for v in row))
            lines.append("end")
    lines += block_tables()
    lines += random_part(RANDOM_SEED, RANDOM_BLOCKS)
    with open("sql_diff_corpus.txt", "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
