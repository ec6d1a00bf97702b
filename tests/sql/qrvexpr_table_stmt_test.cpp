// CREATE TABLE and ALTER TABLE: columns with their value rules, NOT NULL
// and constraints; table constraints and referential actions; LIKE, AS
// and FROM UPDATES; the alterations; the table options. Whole trees are
// compared as canonical dumps without positions, parts of them in the
// short notation of the grammar tests; errors by inner text, line and
// column.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_defstmttest.h"
#include "qrvexpr_grammartest.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_proctest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::ProcError;

// The first element's node (a column, constraint or LIKE table) of a
// CREATE TABLE, in the short notation with its places, or the error.
std::string TblStmtElement(std::u16string_view Elements) {
  const std::u16string Text = u"CREATE TABLE t (" + std::u16string(Elements) + u")";
  const std::string Outcome = test::DefStmtOutcome(Text);
  // The text is tried once for its outcome, and an outcome starting with "error" is passed back
  // unchanged, so a case can expect a ProcError string. The rfind with position 0 tests only that
  // prefix. Because of this check, the tree is built only for text that parses.
  if (Outcome.rfind("error", 0) == 0) return Outcome;
  // The same text is parsed a second time to get an owned tree, since the outcome string carries
  // no nodes.
  test::OwnedTokenTree Table = test::DefStmtTree(Text);
  // The elements sit in the Entries place as one entry per element, in statement order. Index 0 is
  // the first element written inside the parentheses, and its Object place holds the column,
  // constraint or LIKE table compared below.
  const TQRVExprToken* Entry = Table->ArgumentTokens(TableDefSlot::Entries)->ArgumentTokens(0);
  return test::DefStmtBrief(Entry->ArgumentTokens(TableEntrySlot::Object));
}

// --- Whole statements ---------------------------------------------------------------------------

TEST(TableStatement, CreateTableTree) {
  // The dump puts the name in place 0, the entries clause in place 3, the table description in
  // place 4 and the twelve options in places 5 to 16. Each element is a toADD clause. NOT NULL
  // gives a clause with two nil places that ERROR CODE and MESSAGE would fill. The DEFAULT clause
  // keeps its source text up to the next word, trailing space included, which the quoting shows as
  // ''x' '.
  EXPECT_EQ(test::DefStmtOutcome(u"CREATE TEMPORARY TABLE t (a INTEGER NOT NULL, b VARCHAR(20) DEFAULT 'x' "
                                 u"DESCRIPTION 'b', CONSTRAINT pk PRIMARY KEY (a) ERROR CODE 2 MESSAGE 'm' "
                                 u"DESCRIPTION 'p') DESCRIPTION 'd'"),
            "ttDYNSTATEMENT toCREATE TokenID=9\n"
            "  [0] ttTABLE toNONE TokenID=1 Name='t'\n"
            "  [1]=nil\n"
            "  [2]=nil\n"
            "  [3] ttCLAUSE toNONE\n"
            "    [0] ttCLAUSE toADD\n"
            "      [0] ttCOLUMN toNONE Name='a'\n"
            "        [0] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
            "        [1]=nil\n"
            "        [2]=nil\n"
            "        [3] ttCLAUSE toNONE\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "        [4]=nil\n"
            "        [5]=nil\n"
            "    [1] ttCLAUSE toADD\n"
            "      [0] ttCOLUMN toNONE Name='b'\n"
            "        [0] ttDATATYPE toNONE TokenConstant='VARCHAR' DataType=1 Parentheses\n"
            "          [0] ttCONST toNONE TokenConstant='20' DataType=6\n"
            "          [1]=nil\n"
            "        [1]=nil\n"
            "        [2] ttCLAUSE toDEFAULT TokenConstant=''x' '\n"
            "          [0] ttCONST toNONE TokenConstant='x' DataType=1 Length=1\n"
            "        [3]=nil\n"
            "        [4]=nil\n"
            "        [5] ttCONST toNONE TokenConstant='b' DataType=1 Length=1\n"
            "    [2] ttCLAUSE toADD\n"
            "      [0] ttCONSTRAINT toPRIMARYKEY Name='pk'\n"
            "        [0] ttCLAUSE toNONE\n"
            "          [0] ttCOLUMN toNONE Name='a'\n"
            "        [1]=nil\n"
            "        [2]=nil\n"
            "        [3]=nil\n"
            "        [4]=nil\n"
            "        [5] ttCLAUSE toNONE\n"
            "          [0] ttCONST toNONE TokenConstant='2' DataType=6\n"
            "          [1] ttCONST toNONE TokenConstant='m' DataType=1 Length=1\n"
            "        [6] ttCONST toNONE TokenConstant='p' DataType=1 Length=1\n"
            "  [4] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"
            "  [5]=nil\n"
            "  [6]=nil\n"
            "  [7]=nil\n"
            "  [8]=nil\n"
            "  [9]=nil\n"
            "  [10]=nil\n"
            "  [11]=nil\n"
            "  [12]=nil\n"
            "  [13]=nil\n"
            "  [14]=nil\n"
            "  [15]=nil\n"
            "  [16]=nil\n");
}

// Options must come in one fixed order, and each option fills its own place. ALTER TABLE with
// nothing but options still gets the full Count places that CREATE TABLE gets.
TEST(TableStatement, AllOptionsInOrderFillPlacesFourToSixteen) {
  test::OwnedTokenTree Table = test::DefStmtTree(
      u"ALTER TABLE t DESCRIPTION 'd' VERSION 1.2 READONLY ENCRYPTED INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 512 "
      u"PUBLISH BLOCK SIZE 64 PUBLISH COMPRESSION 3 MAX ROW BUFFER SIZE 10 MAX INDEX BUFFER SIZE 11 "
      u"MAX BLOB BUFFER SIZE 12 MAX PUBLISH BUFFER SIZE 13 ATTRIBUTES 'a'");
  // The count is checked first, so the place range read below cannot run past the node's
  // arguments.
  ASSERT_EQ(Table->NumArguments(), TableDefSlot::Count);
  // Places run from FirstOption to Count - 1 inclusive, which is thirteen entries joined by " | ".
  // Both READONLY and ENCRYPTED are written as "TRUE".
  std::string Options = test::DefStmtPlaces(Table.get(), TableDefSlot::FirstOption, TableDefSlot::Count - 1);
  EXPECT_EQ(Options,
            "1:\"d\"#1 | 8:\"1.2\" | 4:\"TRUE\" | 4:\"TRUE\" | 6:\"8192\" | 6:\"512\" | 6:\"64\" | 6:\"3\" | 6:\"10\" "
            "| 6:\"11\" | 6:\"12\" | 6:\"13\" | 1:\"a\"#1");
  // The other form of each pair, and the MAX members in another order.
  Table = test::DefStmtTree(
      u"CREATE TABLE t (a INTEGER) READWRITE UNENCRYPTED PUBLISH COMPRESSION 4 "
      u"MAX PUBLISH BUFFER SIZE 1 MAX ROW BUFFER SIZE 2");
  // READWRITE and UNENCRYPTED fill the READONLY and ENCRYPTED places with "FALSE". The MAX members
  // land in their own places whatever order they are written in: ROW's 2 goes to the ninth entry
  // and PUBLISH's 1 to the twelfth.
  Options = test::DefStmtPlaces(Table.get(), TableDefSlot::FirstOption, TableDefSlot::Count - 1);
  EXPECT_EQ(Options, "- | - | 4:\"FALSE\" | 4:\"FALSE\" | - | - | - | 6:\"4\" | 6:\"2\" | - | - | 6:\"1\" | -");
}

// The script the catalog writes for a table, every storage clause in its
// order, reads back with each option in its place.
TEST(TableStatement, TheCatalogsTableScriptReadsBack) {
  // The text uses CRLF breaks and quoted names. Doubled quotes in literals are read back as one,
  // so 'Bob''s table' becomes Bob's table with length 11, and 'kind=''x''' becomes kind='x' with
  // length 8.
  test::OwnedTokenTree Table = test::DefStmtTree(
      u"CREATE TABLE \"Notes\"\r\n(\r\n\"A\" INTEGER,\r\nCONSTRAINT \"PK\" PRIMARY KEY (\"A\")\r\n)\r\n"
      u"DESCRIPTION 'Bob''s table'\r\nVERSION 1.00\r\nREADONLY\r\nENCRYPTED\r\nINDEX PAGE SIZE 4096\r\n"
      u"BLOB BLOCK SIZE 512\r\nPUBLISH BLOCK SIZE 512\r\nPUBLISH COMPRESSION 0\r\nMAX ROW BUFFER SIZE 32768\r\n"
      u"MAX INDEX BUFFER SIZE 65536\r\nMAX BLOB BUFFER SIZE 8192\r\nMAX PUBLISH BUFFER SIZE 32768\r\n"
      u"ATTRIBUTES 'kind=''x'''");
  std::string Options = test::DefStmtPlaces(Table.get(), TableDefSlot::FirstOption, TableDefSlot::Count - 1);
  EXPECT_EQ(Options,
            "1:\"Bob's table\"#11 | 8:\"1.00\" | 4:\"TRUE\" | 4:\"TRUE\" | 6:\"4096\" | 6:\"512\" | 6:\"512\" | "
            "6:\"0\" | 6:\"32768\" | 6:\"65536\" | 6:\"8192\" | 6:\"32768\" | 1:\"kind='x'\"#8");
  // Quoted names lose their quotes in the tree: "A" and "PK" show as A and PK.
  EXPECT_EQ(test::DefStmtBrief(Table->ArgumentTokens(TableDefSlot::Entries)),
            "CLAUSE[ADD[COLUMN A[INTEGER[], -, -, -, -, -]], ADD[CONSTRAINT PRIMARYKEY PK[CLAUSE[COLUMN A[]], -, -, -, "
            "-, -, -]]]");
}

// Columns count from 1 at the statement's first character. In "ALTER TABLE t MAX CACHE", CACHE
// starts at column 19. Each MAX or PUBLISH member may be named once, and the expected list then
// drops it: after MAX ROW, the second ROW at column 42 is met with INDEX, BLOB, PUBLISH only.
TEST(TableStatement, TableOptionErrors) {
  test::DefStmtCheck({
      {u"ALTER TABLE t MAX ROW BUFFER SIZE 10 MAX ROW BUFFER SIZE 20",
       ProcError("Expected INDEX, BLOB, PUBLISH but instead found ROW", 1, 42)},
      {u"ALTER TABLE t MAX CACHE BUFFER SIZE 10",
       ProcError("Expected ROW, INDEX, BLOB, PUBLISH but instead found CACHE", 1, 19)},
      {u"ALTER TABLE t PUBLISH SIZE 1", ProcError("Expected BLOCK, COMPRESSION but instead found SIZE", 1, 23)},
      {u"ALTER TABLE t PUBLISH BLOCK SIZE 1 PUBLISH BLOCK SIZE 2",
       ProcError("Expected COMPRESSION but instead found BLOCK", 1, 44)},
      {u"ALTER TABLE t INDEX SIZE 1", ProcError("Expected PAGE but instead found SIZE", 1, 21)},
      {u"ALTER TABLE t BLOB BLOCK 1", ProcError("Expected SIZE but instead found 1", 1, 26)},
      {u"ALTER TABLE t MAX ROW SIZE 1", ProcError("Expected BUFFER but instead found SIZE", 1, 23)},
      // The token after an option word may itself be bad.
      {u"ALTER TABLE t READONLY 'open", ProcError("Missing '", 1, 28)},
      {u"CREATE DATABASE d IN MEMORY ENCRYPTED 'open", ProcError("Missing '", 1, 43)},
      // Out of order: left unread, refused at the end.
      {u"ALTER TABLE t VERSION 1 DESCRIPTION 'd'",
       ProcError("Expected end of expression but instead found DESCRIPTION", 1, 25)},
      {u"ALTER TABLE t READONLY READWRITE", ProcError("Expected end of expression but instead found READWRITE", 1, 24)},
  });
}

// --- Columns -------------------------------------------------------------------------------------

TEST(TableStatement, ColumnValueRules) {
  // After the name, a column's six places are: data type, compression clause, value rule, NOT NULL
  // clause, constraints clause and description. The value rule's node keeps its source text up to
  // the next word, so "a + b " and "'x' || 'y'  " carry their trailing spaces. IDENTITY holds
  // START WITH and INCREMENT BY in two places, each nil when left out.
  const test::DefStmtCase Cases[] = {
      {u"a INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 10)",
       "COLUMN a[INTEGER[], -, IDENTITY[6:\"10\", -], -, -, -]"},
      {u"a INTEGER GENERATED ALWAYS AS IDENTITY", "COLUMN a[INTEGER[], -, IDENTITY[-, -], -, -, -]"},
      {u"a INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 10, INCREMENT BY 5) NOT NULL",
       "COLUMN a[INTEGER[], -, IDENTITY[6:\"10\", 6:\"5\"], CLAUSE[-, -], -, -]"},
      {u"a INTEGER GENERATED BY DEFAULT AS IDENTITY", "COLUMN a[INTEGER[], -, DEFAULTIDENTITY[-, -], -, -, -]"},
      {u"c INTEGER GENERATED ALWAYS AS (a + b)", "COLUMN c[INTEGER[], -, GENERATED \"(a + b)\"[(ADD(a, b))], -, -, -]"},
      {u"c INTEGER GENERATED ALWAYS AS a + b NOT NULL",
       "COLUMN c[INTEGER[], -, GENERATED \"a + b \"[ADD(a, b)], CLAUSE[-, -], -, -]"},
      {u"c INTEGER COMPUTED ALWAYS AS a * 2", "COLUMN c[INTEGER[], -, COMPUTED \"a * 2\"[MUL(a, 6:\"2\")], -, -, -]"},
      {u"b VARBYTE(4) DEFAULT X'0A'", "COLUMN b[VARBYTE[6:\"4\"], -, DEFAULT \"X'0A'\"[2:\"0A\"#1], -, -, -]"},
      {u"b VARBYTE(4) DEFAULT (X'0A')", "COLUMN b[VARBYTE[6:\"4\"], -, DEFAULT \"(X'0A')\"[(2:\"0A\"#1)], -, -, -]"},
      {u"b VARCHAR(4) DEFAULT 'x' || 'y'  NOT NULL",
       "COLUMN b[VARCHAR[6:\"4\", -], -, DEFAULT \"'x' || 'y'  \"[ADD:1(1:\"x\"#1, 1:\"y\"#1)], CLAUSE[-, -], -, -]"},
      {u"b VARCHAR(4) COMPRESSION 6 NOT NULL ERROR CODE 1 MESSAGE 'm' DESCRIPTION 'd'",
       "COLUMN b[VARCHAR[6:\"4\", -], CLAUSE[6:\"6\"], -, CLAUSE[6:\"1\", 1:\"m\"#1], -, 1:\"d\"#1]"},
  };
  // On a mismatch the failing text is printed beside it, converted to UTF-8 for the stream.
  for (const test::DefStmtCase& C : Cases) EXPECT_EQ(TblStmtElement(C.Text), C.Expected) << Utf16ToUtf8(C.Text);
}

// An error at the end of the text is reported at the column of its last character. "CREATE TABLE t
// (a INTEGER" is 25 characters long, and Missing ) comes at column 25. The schema qualifier error
// points at the dot, at column 21.
TEST(TableStatement, ColumnErrors) {
  test::DefStmtCheck({
      {u"CREATE TABLE t (a INTEGER GENERATED SOMETIMES AS IDENTITY)",
       ProcError("Expected ALWAYS, BY but instead found SOMETIMES", 1, 37)},
      {u"CREATE TABLE t (a INTEGER GENERATED BY IDENTITY)",
       ProcError("Expected DEFAULT but instead found IDENTITY", 1, 40)},
      {u"CREATE TABLE t (a INTEGER COMPUTED AS a)", ProcError("Expected ALWAYS but instead found AS", 1, 36)},
      {u"CREATE TABLE t (a INTEGER GENERATED ALWAYS AS IDENTITY (INCREMENT BY 2))",
       ProcError("Expected START but instead found INCREMENT", 1, 57)},
      {u"CREATE TABLE t (a INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1 INCREMENT BY 2))",
       ProcError("Expected ) but instead found INCREMENT", 1, 70)},
      // A default is an additive expression: a comparison needs
      // parentheses, else it is taken for the column's constraints.
      {u"CREATE TABLE t (a BOOLEAN DEFAULT 1 = 1)",
       ProcError("Expected PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK but instead found =", 1, 37)},
      {u"CREATE TABLE t (a INTEGER NOT 5)", ProcError("Expected NULL but instead found 5", 1, 31)},
      {u"CREATE TABLE t (a INTEGER NOT NULL ERROR 5)", ProcError("Expected CODE but instead found 5", 1, 42)},
      {u"CREATE TABLE t (a INTEGER NOT NULL ERROR CODE 5)", ProcError("Expected MESSAGE but instead found )", 1, 48)},
      {u"CREATE TABLE t (a)", ProcError("Expected data type but instead found )", 1, 18)},
      {u"CREATE TABLE t (a VARCHAR)", ProcError("Expected ( but instead found )", 1, 26)},
      {u"CREATE TABLE t ()", ProcError("Expected column name but instead found )", 1, 17)},
      {u"CREATE TABLE t (a INTEGER", ProcError("Missing )", 1, 25)},
      {u"CREATE TABLE t a INTEGER", ProcError("Expected ( but instead found a", 1, 16)},
      {u"CREATE TABLE Default.t (a INTEGER)",
       ProcError("Invalid expression . found, schema qualifier not allowed", 1, 21)},
  });
}

// --- Constraints ----------------------------------------------------------------------------------

TEST(TableStatement, ConstraintsOfColumnsAndTables) {
  // In the column form the first place, the column list, is nil, and ON UPDATE and ON DELETE fill
  // the fourth and fifth places. NO ACTION leaves its place nil, as the RESTRICT case shows. The
  // trailing DESCRIPTION 'd' in the second case goes to the column's own last place.
  const test::DefStmtCase Cases[] = {
      // Column constraints: no column list, REFERENCES allowed, an error
      // clause each, no description place.
      {u"ID INTEGER REFERENCES Customers (ID)",
       "COLUMN ID[INTEGER[], -, -, -, CLAUSE[CONSTRAINT FOREIGNKEY[-, TABLE Customers[], CLAUSE[COLUMN ID[]], -, -, "
       "-]], -]"},
      {u"ID INTEGER PRIMARY KEY UNIQUE ERROR CODE 3 MESSAGE 'u' CHECK ID > 0 DESCRIPTION 'd'",
       "COLUMN ID[INTEGER[], -, -, -, CLAUSE[CONSTRAINT PRIMARYKEY[-, -, -, -, -, -], CONSTRAINT UNIQUE[-, -, -, -, -, "
       "CLAUSE[6:\"3\", 1:\"u\"#1]], CONSTRAINT CHECK \"ID > 0 \"[GT(ID, 6:\"0\"), -, -, -, -, -]], 1:\"d\"#1]"},
      {u"ID INTEGER CONSTRAINT fk REFERENCES Customers (ID, Other) ON UPDATE CASCADE ON DELETE SET NULL",
       "COLUMN ID[INTEGER[], -, -, -, CLAUSE[CONSTRAINT FOREIGNKEY fk[-, TABLE Customers[], CLAUSE[COLUMN ID[], COLUMN "
       "Other[]], CASCADE[], SETNULL[], -]], -]"},
      // Table constraints.
      {u"PRIMARY KEY (a, b)", "CONSTRAINT PRIMARYKEY[CLAUSE[COLUMN a[], COLUMN b[]], -, -, -, -, -, -]"},
      {u"CONSTRAINT u1 UNIQUE (a) ERROR CODE 1 MESSAGE 'm' DESCRIPTION 'd'",
       "CONSTRAINT UNIQUE u1[CLAUSE[COLUMN a[]], -, -, -, -, CLAUSE[6:\"1\", 1:\"m\"#1], 1:\"d\"#1]"},
      {u"FOREIGN KEY (a) REFERENCES Customers (ID) ON DELETE CASCADE",
       "CONSTRAINT FOREIGNKEY[CLAUSE[COLUMN a[]], TABLE Customers[], CLAUSE[COLUMN ID[]], -, CASCADE[], -, -]"},
      {u"FOREIGN KEY (a) REFERENCES Customers (ID) ON UPDATE SET DEFAULT",
       "CONSTRAINT FOREIGNKEY[CLAUSE[COLUMN a[]], TABLE Customers[], CLAUSE[COLUMN ID[]], SETDEFAULT[], -, -, -]"},
      {u"FOREIGN KEY (a) REFERENCES Customers (ID) ON UPDATE RESTRICT ON DELETE NO ACTION",
       "CONSTRAINT FOREIGNKEY[CLAUSE[COLUMN a[]], TABLE Customers[], CLAUSE[COLUMN ID[]], RESTRICT[], -, -, -]"},
      {u"CHECK (a > 0 AND b < a)",
       "CONSTRAINT CHECK \"(a > 0 AND b < a)\"[(AND(GT(a, 6:\"0\"), LT(b, a))), -, -, -, -, -, -]"},
  };
  for (const test::DefStmtCase& C : Cases) EXPECT_EQ(TblStmtElement(C.Text), C.Expected) << Utf16ToUtf8(C.Text);
}

// ON UPDATE must come before ON DELETE. After ON DELETE a further ON is refused with Expected ).
// After ON UPDATE a second UPDATE leaves only DELETE in the expected list. REFERENCES is accepted
// as a column constraint but refused after CONSTRAINT c at table level. REFERENCES also refuses a
// schema qualifier.
TEST(TableStatement, ConstraintErrors) {
  test::DefStmtCheck({
      {u"CREATE TABLE t (a INTEGER, PRIMARY KEY)", ProcError("Expected ( but instead found )", 1, 39)},
      {u"CREATE TABLE t (CONSTRAINT c REFERENCES Customers (ID))",
       ProcError("Expected PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK but instead found REFERENCES", 1, 30)},
      {u"CREATE TABLE t (CONSTRAINT 'c' UNIQUE (a))",
       ProcError("Expected constraint name but instead found 'c'", 1, 28)},
      {u"CREATE TABLE t (FOREIGN KEY (a) REFERENCES Customers ON DELETE CASCADE)",
       ProcError("Expected ( but instead found ON", 1, 54)},
      {u"CREATE TABLE t (FOREIGN KEY (a) Customers (ID))",
       ProcError("Expected REFERENCES but instead found Customers", 1, 33)},
      {u"CREATE TABLE t (FOREIGN KEY (a) REFERENCES Customers (ID) ON DELETE CASCADE ON UPDATE RESTRICT)",
       ProcError("Expected ) but instead found ON", 1, 77)},
      {u"CREATE TABLE t (FOREIGN KEY (a) REFERENCES Customers (ID) ON INSERT CASCADE)",
       ProcError("Expected UPDATE, DELETE but instead found INSERT", 1, 62)},
      {u"CREATE TABLE t (FOREIGN KEY (a) REFERENCES Customers (ID) ON UPDATE CASCADE ON UPDATE CASCADE)",
       ProcError("Expected DELETE but instead found UPDATE", 1, 80)},
      {u"CREATE TABLE t (FOREIGN KEY (a) REFERENCES Customers (ID) ON DELETE SET ZERO)",
       ProcError("Expected NULL, DEFAULT but instead found ZERO", 1, 73)},
      {u"CREATE TABLE t (FOREIGN KEY (a) REFERENCES Customers (ID) ON DELETE NO WAY)",
       ProcError("Expected ACTION but instead found WAY", 1, 72)},
      {u"CREATE TABLE t (FOREIGN KEY (a) REFERENCES Customers (ID) ON DELETE IGNORE)",
       ProcError("Expected CASCADE, SET, RESTRICT, NO but instead found IGNORE", 1, 69)},
      {u"CREATE TABLE t (FOREIGN KEY (a) REFERENCES Sales.Customers (ID))",
       ProcError("Invalid expression . found, schema qualifier not allowed", 1, 49)},
      // A column constraint takes no column list.
      {u"CREATE TABLE t (a INTEGER PRIMARY KEY (a))",
       ProcError("Expected PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK but instead found (", 1, 39)},
      {u"CREATE TABLE t (a INTEGER UNIQUE NOT NULL)",
       ProcError("Expected PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK but instead found NOT", 1, 34)},
  });
}

// --- LIKE, AS, FROM UPDATES ------------------------------------------------------------------------

TEST(TableStatement, LikeOptions) {
  // Columns are counted in the wrapped statement, so the element's own offsets move by the 16
  // characters of "CREATE TABLE t (". The repeated INDEXES starts at 41 within the element and is
  // reported at 57. In the brief, only included words show as a clause: IDENTITY first and
  // TRIGGERS sixth, while EXCLUDING DEFAULTS leaves its place nil. LIKE accepts the qualified name
  // Sales.Orders and lower-case keywords.
  const test::DefStmtCase Cases[] = {
      {u"LIKE Orders", "TABLE Orders[-, -, -, -, -, -]"},
      {u"LIKE Orders INCLUDING IDENTITY EXCLUDING DEFAULTS INCLUDING TRIGGERS",
       "TABLE Orders[CLAUSE[], -, -, -, -, CLAUSE[]]"},
      {u"LIKE Sales.Orders INCLUDING indexes EXCLUDING INDEXES", "TABLE Sales.Orders[-, -, -, -, CLAUSE[], -]"},
      {u"LIKE Orders INCLUDING INDEXES INCLUDING INDEXES",
       ProcError("Expected IDENTITY, DEFAULTS, GENERATED, CONSTRAINTS, TRIGGERS but instead found INDEXES", 1, 57)},
      {u"LIKE Orders EXCLUDING ROWS",
       ProcError("Expected IDENTITY, DEFAULTS, GENERATED, CONSTRAINTS, INDEXES, TRIGGERS but instead found ROWS", 1,
                 39)},
  };
  // The error cases compare against whole ProcError strings, which TblStmtElement returns
  // unchanged.
  for (const test::DefStmtCase& C : Cases) EXPECT_EQ(TblStmtElement(C.Text), C.Expected) << Utf16ToUtf8(C.Text);
  // Once all six are given the loop stops.
  EXPECT_EQ(TblStmtElement(u"LIKE Orders INCLUDING IDENTITY INCLUDING DEFAULTS INCLUDING GENERATED INCLUDING "
                           u"CONSTRAINTS INCLUDING INDEXES INCLUDING TRIGGERS EXCLUDING INDEXES"),
            ProcError("Expected ) but instead found EXCLUDING", 1, 146));
}

// The AS clause goes in place 1 and FROM UPDATES in place 2, and the entries place 3 still gets an
// empty clause. WITH DATA puts an empty clause in the AS clause's second place, and WITH NO DATA
// leaves it nil. A parenthesized query shows as (QUERY ""). READONLY after NO DATA lands in place
// 6, the third option.
TEST(TableStatement, AsQueryAndFromUpdates) {
  const test::DefStmtCase Forms[] = {
      {u"CREATE TABLE t AS (SELECT a FROM u) WITH DATA",
       "CREATE[TABLE t[], CLAUSE[(QUERY \"\"), CLAUSE[]], -, CLAUSE[], -, -, -, -, -, -, -, -, -, -, -, -, -]"},
      {u"CREATE TABLE t AS SELECT a FROM u WITH NO DATA READONLY",
       "CREATE[TABLE t[], CLAUSE[QUERY \"\", -], -, CLAUSE[], -, -, 4:\"TRUE\", -, -, -, -, -, -, -, -, -, -]"},
      {u"CREATE TABLE t FROM UPDATES up IN STORE s",
       "CREATE[TABLE t[], -, CLAUSE[ttUPDATES up, ttSTORE s], CLAUSE[], -, -, -, -, -, -, -, -, -, -, -, -, -]"},
  };
  // These forms have no element list, so the brief of the whole statement node is compared.
  for (const test::DefStmtCase& C : Forms)
    EXPECT_EQ(test::DefStmtBrief(test::DefStmtTree(C.Text).get()), C.Expected) << Utf16ToUtf8(C.Text);
  // The query is the query grammar's tree, written in parentheses or not.
  test::OwnedTokenTree Table = test::DefStmtTree(u"CREATE TABLE t AS SELECT a, b + 1 FROM u WHERE a > 0 WITH DATA");
  // The same query is parsed alone through ParseQuery with the catalog options. The dumps are
  // compared without positions because the query starts at a different column inside the CREATE
  // TABLE text.
  const test::ParseOutcome Query =
      test::ParseText(u"SELECT a, b + 1 FROM u WHERE a > 0", CatalogStatementOptions, &TQRVExprParser::ParseQuery);
  EXPECT_EQ(
      test::DumpTokenTree(Table->ArgumentTokens(TableDefSlot::AsQuery)->ArgumentTokens(AsQuerySlot::Query), false),
      Query.Dump);
  // The end-of-text errors sit on the last character, as elsewhere: the 33-character text missing
  // WITH reports column 33.
  test::DefStmtCheck({
      {u"CREATE TABLE t AS SELECT a FROM u", ProcError("Missing WITH", 1, 33)},
      {u"CREATE TABLE t AS SELECT a FROM u WITH", ProcError("Missing DATA", 1, 38)},
      {u"CREATE TABLE t AS SELECT a FROM u WITH NO ROWS", ProcError("Expected DATA but instead found ROWS", 1, 43)},
      // The query is read without ORDER BY and RANGE.
      {u"CREATE TABLE t AS SELECT a FROM u ORDER BY a WITH DATA",
       ProcError("Expected WITH but instead found ORDER", 1, 35)},
      {u"CREATE TABLE t AS (SELECT a FROM u WITH DATA", ProcError("Expected ) but instead found WITH", 1, 36)},
      {u"CREATE TABLE t FROM u IN STORE s", ProcError("Expected UPDATES but instead found u", 1, 21)},
      {u"CREATE TABLE t FROM UPDATES up STORE s", ProcError("Expected IN but instead found STORE", 1, 32)},
  });
  // A session may select into variables; the AS query may not.
  EXPECT_EQ(test::ProcOutcome(u"CREATE TABLE t AS SELECT a INTO x FROM u WITH DATA", SessionStatementOptions,
                              &TQRVExprParser::ParseStatement),
            ProcError("Invalid expression INTO found, INTO clause not allowed", 1, 28));
}

// --- ALTER TABLE ------------------------------------------------------------------------------------

// The alteration entries of an ALTER TABLE, one per line: the entry's
// operator, then its node; or the error.
std::string TblStmtAlterations(std::u16string_view Alterations) {
  // This works like TblStmtElement: the outcome is checked first, and an error string is returned
  // as is. Otherwise the tree is parsed again and every entry is listed.
  const std::u16string Text = u"ALTER TABLE t " + std::u16string(Alterations);
  const std::string Outcome = test::DefStmtOutcome(Text);
  if (Outcome.rfind("error", 0) == 0) return Outcome;
  test::OwnedTokenTree Table = test::DefStmtTree(Text);
  const TQRVExprToken* Entries = Table->ArgumentTokens(TableDefSlot::Entries);
  std::string Out;
  // The entries are walked in statement order, one line each, giving the entry's operator word and
  // then its object's brief. When only table options follow the name, the clause is empty and the
  // result is "", as the last ColumnAlterations case expects.
  for (int32_t I = 0; I < Entries->NumArguments(); ++I) {
    const TQRVExprToken* Entry = Entries->ArgumentTokens(I);
    const TQRVExprToken* Object = Entry->ArgumentTokens(TableEntrySlot::Object);
    Out += test::OperatorWord(Entry->TokenOperator()) + " " + test::DefStmtBrief(Object) + "\n";
  }
  return Out;
}

// A column in an alteration has eight places: the six of a column, then the position given by AT
// or MOVE TO, then RESTART WITH's value. ALTER without AS marks the column node with an operator
// (SETDEFAULT, MOVECOLUMN, DROPDEFAULT, SETDESC, RESTARTIDENTITY) and fills only the place that
// operator changes. SET takes the value directly, so "SET 0" gives a DEFAULT of 0. RENAME holds
// the new name as a COLUMN child. DROP with or without COLUMN gives the same entry.
TEST(TableStatement, ColumnAlterations) {
  const test::DefStmtCase Cases[] = {
      {u"ADD COLUMN x INTEGER AT 2", "ADD COLUMN x[INTEGER[], -, -, -, -, -, 6:\"2\", -]\n"},
      {u"ADD x INTEGER NOT NULL UNIQUE AT 1",
       "ADD COLUMN x[INTEGER[], -, -, CLAUSE[-, -], CLAUSE[CONSTRAINT UNIQUE[-, -, -, -, -, -]], -, 6:\"1\", -]\n"},
      {u"ALTER y AS VARCHAR(10) DEFAULT X'0A'",
       "ALTER COLUMN y[VARCHAR[6:\"10\", -], -, DEFAULT \"X'0A'\"[2:\"0A\"#1], -, -, -, -, -]\n"},
      {u"ALTER COLUMN z SET 0", "ALTER COLUMN SETDEFAULT z[-, -, DEFAULT \"0\"[6:\"0\"], -, -, -, -, -]\n"},
      {u"ALTER w MOVE TO 1", "ALTER COLUMN MOVECOLUMN w[-, -, -, -, -, -, 6:\"1\", -]\n"},
      {u"ALTER v DROP DEFAULT", "ALTER COLUMN DROPDEFAULT v[-, -, -, -, -, -, -, -]\n"},
      {u"ALTER v DESCRIPTION 'd'", "ALTER COLUMN SETDESC v[-, -, -, -, -, 1:\"d\"#1, -, -]\n"},
      {u"ALTER v RESTART WITH 5", "ALTER COLUMN RESTARTIDENTITY v[-, -, -, -, -, -, -, 6:\"5\"]\n"},
      {u"RENAME u TO u2, DROP COLUMN q, DROP r",
       "RENAME COLUMN u[COLUMN u2[]]\n"
       "DROP COLUMN q[]\n"
       "DROP COLUMN r[]\n"},
      {u"DESCRIPTION 'only options'", ""},
  };
  for (const test::DefStmtCase& C : Cases) EXPECT_EQ(TblStmtAlterations(C.Text), C.Expected) << Utf16ToUtf8(C.Text);
}

// ALTER CONSTRAINT c AS replaces the whole definition, named c, with the CHECK text kept up to the
// next word. ALTER CONSTRAINT with DESCRIPTION marks the node SETDESC and fills only the seventh
// place. Comma-separated alterations give one line each.
TEST(TableStatement, ConstraintAlterations) {
  const test::DefStmtCase Cases[] = {
      {u"ADD CONSTRAINT c UNIQUE (a) DESCRIPTION 'd', ADD PRIMARY KEY (b)",
       "ADD CONSTRAINT UNIQUE c[CLAUSE[COLUMN a[]], -, -, -, -, -, 1:\"d\"#1]\n"
       "ADD CONSTRAINT PRIMARYKEY[CLAUSE[COLUMN b[]], -, -, -, -, -, -]\n"},
      {u"ALTER CONSTRAINT c AS CHECK (a > 0) ERROR CODE 1 MESSAGE 'm'",
       "ALTER CONSTRAINT CHECK c \"(a > 0) \"[(GT(a, 6:\"0\")), -, -, -, -, CLAUSE[6:\"1\", 1:\"m\"#1], -]\n"},
      {u"ALTER CONSTRAINT d DESCRIPTION 'x'", "ALTER CONSTRAINT SETDESC d[-, -, -, -, -, -, 1:\"x\"#1]\n"},
      {u"RENAME CONSTRAINT c TO e, DROP CONSTRAINT e",
       "RENAME CONSTRAINT c[CONSTRAINT e[]]\n"
       "DROP CONSTRAINT e[]\n"},
  };
  for (const test::DefStmtCase& C : Cases) EXPECT_EQ(TblStmtAlterations(C.Text), C.Expected) << Utf16ToUtf8(C.Text);
}

// A trailing comma demands another alteration. At the end of the text this is reported as Missing,
// and at a word as Expected. Table options cannot follow a comma, so DESCRIPTION there is refused.
// DROP without COLUMN accepts CONSTRAINT as its only keyword, so PRIMARY KEY is refused. ADD with
// AT and no value reports Missing expression at column 30, its last character.
TEST(TableStatement, AlterationErrors) {
  test::DefStmtCheck({
      {u"ALTER TABLE t DROP c,", ProcError("Missing ADD, ALTER, RENAME, DROP", 1, 21)},
      {u"ALTER TABLE t DROP c, DESCRIPTION 'd'",
       ProcError("Expected ADD, ALTER, RENAME, DROP but instead found DESCRIPTION", 1, 23)},
      {u"ALTER TABLE t ALTER COLUMN x SET DEFAULT 0",
       ProcError("Expected end of expression but instead found 0", 1, 42)},
      {u"ALTER TABLE t ALTER x TYPE INTEGER",
       ProcError("Expected SET, DROP, MOVE, DESCRIPTION, RESTART but instead found TYPE", 1, 23)},
      {u"ALTER TABLE t ALTER x DROP NULL", ProcError("Expected DEFAULT but instead found NULL", 1, 28)},
      {u"ALTER TABLE t ALTER x MOVE 1", ProcError("Expected TO but instead found 1", 1, 28)},
      {u"ALTER TABLE t ALTER x RESTART 1", ProcError("Expected WITH but instead found 1", 1, 31)},
      {u"ALTER TABLE t RENAME x y", ProcError("Expected TO but instead found y", 1, 24)},
      {u"ALTER TABLE t DROP PRIMARY KEY", ProcError("Expected CONSTRAINT but instead found PRIMARY", 1, 20)},
      {u"ALTER TABLE t ALTER CONSTRAINT c UNIQUE (a)",
       ProcError("Expected AS, DESCRIPTION but instead found UNIQUE", 1, 34)},
      {u"ALTER TABLE t ADD PRIMARY KEY", ProcError("Missing (", 1, 29)},
      // ALTER ... AS takes no AT.
      {u"ALTER TABLE t ALTER x AS INTEGER AT 1", ProcError("Expected end of expression but instead found AT", 1, 34)},
      {u"ALTER TABLE t ADD x INTEGER AT", ProcError("Missing expression", 1, 30)},
  });
}

}  // namespace
}  // namespace qrv
