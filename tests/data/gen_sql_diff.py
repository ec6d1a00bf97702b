#!/usr/bin/env python3
"""Writes sql_diff_corpus.txt: tables, rows and SELECTs with SQLite's answers.

The engine's SELECT results are checked against SQLite on the same rows.
Run from this folder: python3 gen_sql_diff.py (the seed is fixed, so the
output only changes with this script).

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
                                              run in order on them ("block
                                              case <name>": a case written by
                                              hand, queries only)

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
  - set operations of three members and RANGE (SQLite has neither form);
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
"""
import random
import sqlite3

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
# them. The randomised blocks and the cases share these tables.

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


def case_block(name, rows, queries):
    """The lines of a case: its rows in the block tables, then
    its queries (sql, ordered, and SQLite's text where it words them apart)."""
    lines = ["block case %s" % name]
    db = block_database(lines, rows)
    for query in queries:
        sql, ordered = query[0], query[1]
        answer_query(db, lines, "case", ordered, sql, query[2] if len(query) > 2 else sql)
    db.close()
    return lines


# Queries written by hand, each group on rows of its own: answers that
# were wrong once, kept right by a test of their own (the case's name).
# Each query is (sql, ordered[, the same question in SQLite's words]).
CASES = [
    ("derived table constants", {
        "T1": [(1, 2, 0, "a", 1.0), (2, 2, 5, "b", 1.5), (3, 2, None, "c", 2.0), (4, 3, 7, "d", -1.0)],
        "T2": [(1, 1, 0, "x", 0.0), (2, 1, 0, "y", 0.0), (3, 1, 1, "z", 0.0)],
        "T3": [(3, 3, None, "", 6.75)],
    }, [
        ("SELECT 4.5 AS c1 FROM (SELECT a1.ia AS c1, 1 AS c2, a1.sa AS c3 FROM T3 a1) a2 WHERE ((a2.c2 - (-7.5)) > 0.0)",
         False),
        ("SELECT a1.sa FROM T1 a1 INNER JOIN (SELECT 64 AS c1, 0 AS c2 FROM T2 a2) a3 ON (a1.ia <> a3.c2)", False),
        ("SELECT a3.sa FROM (SELECT a1.ia AS c1, 6 AS c2 FROM T1 a1) a2 INNER JOIN T2 a3 ON a2.c2 <> a3.ka", False),
        ("SELECT a2.c1, a2.c2 FROM (SELECT a1.id AS c1, 'k' AS c2, 2.5 AS c3 FROM T1 a1) a2 "
         "WHERE a2.c2 = 'k' AND a2.c3 > 2", False),
    ]),
    ("derived table read by a sub-query", {
        "T1": [(1, 2, 0, "a", 1.0), (2, 2, 5, "b", 1.5)],
        "T3": [(1, 1, 5, "a", 7.0), (6, 3, 4, "c", 1.0)],
    }, [
        ("SELECT (SELECT a3.ka FROM T3 a3 WHERE a3.id = a2.c1) AS c1 FROM (SELECT 6 AS c1 FROM T1 a1) a2", False),
        ("SELECT a2.c2, (SELECT a3.sa FROM T3 a3 WHERE a3.ia = a2.c1) AS c1 "
         "FROM (SELECT 4 AS c1, a1.sa AS c2 FROM T1 a1) a2", False),
    ]),
    ("outer join without a row of a derived table", {
        "T1": [(1, 2, 0, "a", 1.0), (2, 2, 5, "b", 1.5), (3, 4, 5, "c", 2.0)],
        "T2": [(1, None, 0, "x", 0.0), (2, 2, 0, "y", 0.0)],
    }, [
        ("SELECT a1.id, a3.c1, a3.c2, a3.c3 FROM T1 a1 LEFT OUTER JOIN "
         "(SELECT 'c' AS c1, COALESCE(a2.ka, 3) AS c2, a2.ka AS c3 FROM T2 a2) a3 ON a1.id = a3.c3", False),
    ]),
    ("joins on correlated sub-queries", {
        "T1": [(1, 1, 5, "a", 1.0), (2, 2, 6, "b", 1.0), (3, 2, 7, "c", 1.0), (4, 3, 6, "a", 2.0)],
        "T2": [(5, 1, 0, "a", 1.0), (6, 2, 6, "x", 1.0), (7, 2, 7, "b", 1.0), (8, 3, 6, "a", 1.0)],
        "T3": [(1, 1, 0, "a", 1.0), (2, 2, 7, "b", 1.0), (3, 3, 6, "x", 1.0), (4, 2, 6, "a", 1.0)],
        "T4": [(1, 1, 5, "a", 1.0), (2, 2, 6, "b", 1.0), (3, 2, 7, "c", 1.0), (4, 3, 9, "a", 1.0),
               (9, 1, 8, "y", 1.0)],
    }, [
        ("SELECT (SELECT SUM(a2.id) FROM T4 a2 INNER JOIN T2 a3 ON (EXISTS (SELECT a4.ka FROM T3 a4 "
         "WHERE (a4.sa = a2.sa)))) FROM T2 a1", False),
        ("SELECT a1.id, a2.id FROM T1 a1 INNER JOIN T2 a2 ON a1.sa = a2.sa AND "
         "EXISTS (SELECT a3.id FROM T3 a3 WHERE a3.ka = a1.ka AND a3.ia = a2.ia)", False),
        ("SELECT a1.id, a2.id FROM T4 a1 INNER JOIN T2 a2 ON a1.ia = a2.id AND "
         "NOT EXISTS (SELECT a3.id FROM T3 a3 WHERE a3.sa = a2.sa)", False),
        ("SELECT a1.id, a2.id FROM T4 a1 LEFT OUTER JOIN T2 a2 ON a1.ia = a2.id AND "
         "EXISTS (SELECT a3.id FROM T3 a3 WHERE a3.sa = a2.sa AND a3.ka <> a1.ka)", False),
        ("SELECT a1.id, a2.id FROM T1 a1 INNER JOIN T2 a2 ON a1.ka = a2.ka AND "
         "a1.ia IN (SELECT a3.ia FROM T3 a3 WHERE a3.sa = a2.sa)", False),
        ("SELECT a1.id, a2.id FROM T1 a1 INNER JOIN T2 a2 ON a1.ka = a2.ka AND "
         "a2.id = (SELECT MIN(a3.id) + 4 FROM T3 a3 WHERE a3.ka = a2.ka)", False),
    ]),
    ("index conditions whose operands read the row", {
        "T1": [(1, 1, 5, "a", 1.0), (2, 2, 1, "b", 1.0), (3, 3, 2, "c", 1.0), (4, 4, 9, "d", 2.0)],
        "T2": [(1, 1, 0, "a", 1.0), (2, 2, 6, "b", 1.0), (3, 3, 7, "x", 1.0), (4, 4, 0, "a", 1.0)],
    }, [
        ("SELECT a1.id FROM T1 a1 WHERE a1.ka BETWEEN a1.ia AND 3", False),
        ("SELECT a1.id FROM T1 a1 WHERE a1.ka IN (a1.ia, 4)", False),
        ("SELECT a1.id FROM T1 a1 WHERE a1.ka = (SELECT MAX(a2.ka) FROM T2 a2 WHERE a2.ia > a1.ia)", False),
        ("SELECT a1.id, a2.id FROM T2 a1 INNER JOIN T1 a2 ON a1.id = a2.id AND "
         "a2.ka = (SELECT COUNT(*) FROM T2 a3 WHERE a3.sa <= a2.sa)", False),
        ("SELECT a1.id, a2.id FROM T2 a1 INNER JOIN T1 a2 ON a1.id = a2.id AND "
         "a2.ka BETWEEN (SELECT COUNT(*) FROM T2 a3 WHERE a3.sa <= a2.sa) AND 3", False),
    ]),
    ("sort keys of a set operation", {
        "T1": [(1, 1, 5, "a", 1.0), (2, 1, 6, "c", 1.0), (3, 2, 7, "d", 1.0)],
        "T2": [(1, 4, 0, "e", 1.0), (2, 2, 9, "f", 1.0), (3, 3, 8, "b", 1.0)],
    }, [
        ("SELECT a1.ka FROM T1 a1 UNION ALL SELECT a2.ka FROM T2 a2 ORDER BY sa", True,
         "SELECT ka FROM (SELECT a1.ka, a1.sa FROM T1 a1 UNION ALL SELECT a2.ka, a2.sa FROM T2 a2) ORDER BY sa"),
        ("SELECT a1.ka FROM T1 a1 UNION ALL SELECT a2.ka FROM T2 a2 ORDER BY ia DESC", True,
         "SELECT ka FROM (SELECT a1.ka, a1.ia FROM T1 a1 UNION ALL SELECT a2.ka, a2.ia FROM T2 a2) ORDER BY ia DESC"),
        ("SELECT a1.ka AS c1 FROM T1 a1 UNION ALL SELECT a2.ia FROM T2 a2 ORDER BY c1 DESC", True),
        ("SELECT a1.ka AS c1, a1.sa AS c2 FROM T1 a1 UNION SELECT a2.ia, a2.sa FROM T2 a2 ORDER BY c2", True),
    ]),
    ("set operation members of three queries", {
        "T1": [(1, 1, 5, "a", 2.25), (2, 3, 6, "abc", -1.75)],
        "T2": [(1, 1, 0, "b a", 1.0)],
    }, [
        ("SELECT a1.sa FROM T2 a1 UNION SELECT 'ab' FROM T2 a2 UNION ALL SELECT a5.sa FROM T2 a5", False,
         "SELECT a1.sa FROM T2 a1 UNION SELECT * FROM (SELECT 'ab' FROM T2 a2 UNION ALL SELECT a5.sa FROM T2 a5)"),
        ("SELECT a1.ka FROM T1 a1 UNION ALL SELECT 7 FROM T2 a2 UNION ALL SELECT a3.fa FROM T1 a3", False),
        ("SELECT 'x' FROM T2 a1 UNION ALL SELECT 'y' FROM T2 a2 UNION ALL SELECT a3.sa FROM T1 a3", False),
    ]),
    ("set operations compare whole values", {
        "T1": [(1, 1, 5, "abc", 2.5), (2, 2, 6, "ab", 2.0)],
        "T2": [(1, 2, 0, "b a", 1.0)],
    }, [
        ("SELECT 'abcdef' FROM T2 a5 INTERSECT SELECT 'abc' FROM T2 a2", False),
        ("SELECT a1.sa FROM T1 a1 INTERSECT SELECT 'ab' FROM T2 a2", False),
        ("SELECT a1.fa FROM T1 a1 INTERSECT SELECT a2.ka FROM T2 a2", False),
        ("SELECT a1.fa FROM T1 a1 EXCEPT SELECT a2.ka FROM T2 a2", False),
    ]),
    ("IN sub-queries compare whole values", {
        "T1": [(1, 1, 5, "abc", 2.5), (2, 2, 6, "ab", 2.0), (3, 3, 7, "b", 3.5)],
        "T2": [(2, 2, 0, "b a", 1.0), (3, 3, 0, "c", 1.0)],
    }, [
        ("SELECT a1.id FROM T1 a1 WHERE a1.fa IN (SELECT a2.id FROM T2 a2)", False),
        ("SELECT a1.id FROM T1 a1 WHERE a1.fa NOT IN (SELECT a2.id FROM T2 a2)", False),
        ("SELECT a1.id FROM T1 a1 WHERE a1.sa IN (SELECT 'ab' FROM T2 a2)", False),
        ("SELECT a2.id FROM T2 a2 WHERE a2.id IN (SELECT a1.fa FROM T1 a1)", False),
    ]),
]


def main():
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
    for case in CASES:
        lines += case_block(*case)
    with open("sql_diff_corpus.txt", "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
