// The maintenance and administration statements: one tree per statement
// form, the optional clauses in their places (nil when not written), the
// flags, the format and encoding codes of IMPORT and EXPORT, and the
// errors with text and position. Trees are compared as canonical dumps
// without positions, under the session set.
#include <gtest/gtest.h>

#include <string>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_proctest.h"
#include "qrvexpr_stmttest.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::CheckStatementCases;
using test::ProcError;
using test::StatementOutcome;

// --- Backup and restore ---------------------------------------------------------------------

TEST(AdminStatement, BackupAndRestore) {
  // Each case pairs a statement with its expected dump. An absent clause prints as nil, so every
  // slot keeps its position for a given verb. For BACKUP, slots 0–8 hold the database, backup
  // name, store, TABLES, DESCRIPTION, COMPRESSION, INCLUDE CATALOG, ONLY and EXCLUDE PUBLISHED
  // UPDATES. RESTORE keeps the first four and puts INCLUDE CATALOG, ONLY and RESET PUBLISHED
  // TABLES in slots 4–6. A table written bare takes the statement's database as its DatabaseName
  // ('d'). A text constant's Length counts its characters, so 'nightly' gives 7.
  CheckStatementCases({
      {u"BACKUP DATABASE d AS b TO STORE s TABLES t1, t2 DESCRIPTION 'nightly' COMPRESSION 6 INCLUDE CATALOG "
       u"EXCLUDE PUBLISHED UPDATES",
       "ttDYNSTATEMENT toBACKUPDB\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttBACKUP toNONE Name='b'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3] ttCLAUSE toNONE\n"
       "    [0] ttTABLE toNONE DatabaseName='d' Name='t1'\n"
       "    [1] ttTABLE toNONE DatabaseName='d' Name='t2'\n"
       "  [4] ttCONST toNONE TokenConstant='nightly' DataType=1 Length=7\n"
       "  [5] ttCONST toNONE TokenConstant='6' DataType=6\n"
       "  [6] ttCONST toNONE TokenConstant='TRUE'\n"
       "  [7]=nil\n"
       "  [8] ttCONST toNONE TokenConstant='TRUE'\n"},
      // ONLY is consumed alone: the word after it is read on.
      {u"BACKUP DATABASE d AS b TO STORE s INCLUDE CATALOG ONLY EXCLUDE PUBLISHED UPDATES",
       "ttDYNSTATEMENT toBACKUPDB\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttBACKUP toNONE Name='b'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3]=nil\n"
       "  [4]=nil\n"
       "  [5]=nil\n"
       "  [6] ttCONST toNONE TokenConstant='TRUE'\n"
       "  [7] ttCONST toNONE TokenConstant='TRUE'\n"
       "  [8] ttCONST toNONE TokenConstant='TRUE'\n"},
      {u"BACKUP DATABASE d AS b TO STORE s",
       "ttDYNSTATEMENT toBACKUPDB\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttBACKUP toNONE Name='b'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3]=nil\n"
       "  [4]=nil\n"
       "  [5]=nil\n"
       "  [6]=nil\n"
       "  [7]=nil\n"
       "  [8]=nil\n"},
      {u"RESTORE DATABASE d FROM b IN STORE s TABLES t INCLUDE CATALOG RESET PUBLISHED TABLES",
       "ttDYNSTATEMENT toRESTOREDB\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttBACKUP toNONE Name='b'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3] ttCLAUSE toNONE\n"
       "    [0] ttTABLE toNONE DatabaseName='d' Name='t'\n"
       "  [4] ttCONST toNONE TokenConstant='TRUE'\n"
       "  [5]=nil\n"
       "  [6] ttCONST toNONE TokenConstant='TRUE'\n"},
      {u"RESTORE DATABASE d FROM b IN STORE s INCLUDE CATALOG ONLY",
       "ttDYNSTATEMENT toRESTOREDB\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttBACKUP toNONE Name='b'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3]=nil\n"
       "  [4] ttCONST toNONE TokenConstant='TRUE'\n"
       "  [5] ttCONST toNONE TokenConstant='TRUE'\n"
       "  [6]=nil\n"},
  });
}

// An error is checked as its text plus the line and 1-based column of the offending token. Worked
// for the first case: counting from BACKUP at column 1 with single spaces puts ONLY at 60. The
// RESTORE form has three more characters before ONLY: one from RESTORE against BACKUP and two from
// FROM against AS. That places it at 63.
TEST(AdminStatement, BackupAndRestoreErrors) {
  // Both verbs must give the same ONLY message, and its column points at ONLY itself, not at the
  // earlier TABLES clause that makes it invalid.
  const std::string Only =
      "Invalid expression ONLY found, the ONLY clause can only be specified when the TABLES clause is not specified";
  // These cases also pin the clause order. COMPRESSION before DESCRIPTION fails at DESCRIPTION
  // (column 49) as an early end of the statement, not as a misplaced clause. A schema-qualified
  // name in TABLES fails at the dot: Sales fills columns 42–46, so the dot is at 47. A missing
  // keyword is reported as "Expected X but instead found Y" at the word actually found.
  CheckStatementCases({
      {u"BACKUP DATABASE d AS b TO STORE s TABLES t INCLUDE CATALOG ONLY", ProcError(Only, 1, 60)},
      {u"RESTORE DATABASE d FROM b IN STORE s TABLES t INCLUDE CATALOG ONLY", ProcError(Only, 1, 63)},
      // RESET PUBLISHED TABLES needs INCLUDE CATALOG.
      {u"RESTORE DATABASE d FROM b IN STORE s RESET PUBLISHED TABLES",
       ProcError("Expected end of expression but instead found RESET", 1, 38)},
      {u"BACKUP d AS b TO STORE s", ProcError("Expected DATABASE but instead found d", 1, 8)},
      {u"BACKUP DATABASE d TO STORE s", ProcError("Expected AS but instead found TO", 1, 19)},
      {u"BACKUP DATABASE d AS b TO s", ProcError("Expected STORE but instead found s", 1, 27)},
      {u"BACKUP DATABASE d AS b TO STORE s INCLUDE ONLY", ProcError("Expected CATALOG but instead found ONLY", 1, 43)},
      {u"BACKUP DATABASE d AS b TO STORE s EXCLUDE UPDATES",
       ProcError("Expected PUBLISHED but instead found UPDATES", 1, 43)},
      // The optional clauses come in their order.
      {u"BACKUP DATABASE d AS b TO STORE s COMPRESSION 1 DESCRIPTION 'x'",
       ProcError("Expected end of expression but instead found DESCRIPTION", 1, 49)},
      {u"BACKUP DATABASE d AS b TO STORE s TABLES Sales.t",
       ProcError("Invalid expression . found, schema qualifier not allowed", 1, 47)},
      {u"RESTORE DATABASE d FROM b STORE s", ProcError("Expected IN but instead found STORE", 1, 27)},
  });
}

// --- Published updates, publishing, comparison and migration ------------------------------

TEST(AdminStatement, UpdatesPublishingComparisonAndMigration) {
  // SAVE UPDATES uses the same six leading slot roles as BACKUP, with ttUPDATES for the name. It
  // puts IF NOT EMPTY in slot 6 as a bare clause rather than a TRUE constant. LOAD UPDATES holds
  // its two optional flags as bare clauses in slots 4 and 5. PUBLISH tells BY ROW from BY COLUMN
  // only by the TokenID on slot 2: 1 for ROW, none printed for COLUMN. Each MIGRATE USING pair
  // becomes a clause with the parameter on L and the value on R. The C++ literal 'c:\\db' is the
  // five characters c:\db, hence Length=5.
  CheckStatementCases({
      {u"SAVE UPDATES FOR DATABASE d AS u TO STORE s TABLES t DESCRIPTION 'd' COMPRESSION 1 IF NOT EMPTY",
       "ttDYNSTATEMENT toSAVEDBUPDATES\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttUPDATES toNONE Name='u'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3] ttCLAUSE toNONE\n"
       "    [0] ttTABLE toNONE DatabaseName='d' Name='t'\n"
       "  [4] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"
       "  [5] ttCONST toNONE TokenConstant='1' DataType=6\n"
       "  [6] ttCLAUSE toNONE\n"},
      {u"SAVE UPDATES FOR DATABASE d AS u TO STORE s",
       "ttDYNSTATEMENT toSAVEDBUPDATES\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttUPDATES toNONE Name='u'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3]=nil\n"
       "  [4]=nil\n"
       "  [5]=nil\n"
       "  [6]=nil\n"},
      {u"LOAD UPDATES FOR DATABASE d FROM u IN STORE s TABLES t IGNORE MISSING UPDATES DISABLE TRIGGERS",
       "ttDYNSTATEMENT toLOADDBUPDATES\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttUPDATES toNONE Name='u'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3] ttCLAUSE toNONE\n"
       "    [0] ttTABLE toNONE DatabaseName='d' Name='t'\n"
       "  [4] ttCLAUSE toNONE\n"
       "  [5] ttCLAUSE toNONE\n"},
      {u"PUBLISH DATABASE d TABLES a, b BY ROW",
       "ttDYNSTATEMENT toPUBLISH\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttTABLE toNONE DatabaseName='d' Name='a'\n"
       "    [1] ttTABLE toNONE DatabaseName='d' Name='b'\n"
       "  [2] ttCLAUSE toNONE TokenID=1\n"},
      {u"PUBLISH DATABASE d BY COLUMN",
       "ttDYNSTATEMENT toPUBLISH\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1]=nil\n"
       "  [2] ttCLAUSE toNONE\n"},
      {u"UNPUBLISH DATABASE d TABLES a",
       "ttDYNSTATEMENT toUNPUBLISH\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttTABLE toNONE DatabaseName='d' Name='a'\n"},
      {u"COMPARE DATABASE d TO e STATEMENT TERM CHAR '!'",
       "ttDYNSTATEMENT toCOMPAREDB\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttDATABASE toNONE Name='e'\n"
       "  [2] ttCONST toNONE TokenConstant='!' DataType=1 Length=1\n"},
      {u"MIGRATE DATABASE FROM m USING Path = 'c:\\db', Mode = 2 WITH DATA",
       "ttDYNSTATEMENT toMIGRATEDB\n"
       "  [0] ttMIGRATOR toNONE Name='m'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      L ttPARAM toNONE Name='Path'\n"
       "      R ttCONST toNONE TokenConstant='c:\\db' DataType=1 Length=5\n"
       "    [1] ttCLAUSE toNONE\n"
       "      L ttPARAM toNONE Name='Mode'\n"
       "      R ttCONST toNONE TokenConstant='2' DataType=6\n"
       "  [2] ttCLAUSE toNONE\n"},
      {u"MIGRATE DATABASE FROM m WITH NO DATA",
       "ttDYNSTATEMENT toMIGRATEDB\n"
       "  [0] ttMIGRATOR toNONE Name='m'\n"
       "  [1] ttCLAUSE toNONE\n"
       "  [2]=nil\n"},
  });
}

// IF must be followed by NOT, so "IF EMPTY" fails at EMPTY, column 48. When the text ends before a
// required word, the message is "Missing DATA" instead of the Expected form. Its column, 31, is
// the last character of the text, since NO fills 30–31. MIGRATE takes no database name, so a name
// after DATABASE is reported where FROM was expected. Without USING, MIGRATE's slot 1 is still an
// empty clause; WITH NO DATA leaves slot 2 nil.
TEST(AdminStatement, UpdatesPublishingComparisonAndMigrationErrors) {
  CheckStatementCases({
      {u"SAVE UPDATES FOR DATABASE d AS u TO STORE s IF EMPTY",
       ProcError("Expected NOT but instead found EMPTY", 1, 48)},
      {u"LOAD UPDATES DATABASE d FROM u IN STORE s", ProcError("Expected FOR but instead found DATABASE", 1, 14)},
      {u"PUBLISH DATABASE d BY TABLE", ProcError("Expected COLUMN, ROW but instead found TABLE", 1, 23)},
      {u"COMPARE DATABASE d TO e STATEMENT CHAR ';'", ProcError("Expected TERM but instead found CHAR", 1, 35)},
      {u"MIGRATE DATABASE d FROM m", ProcError("Expected FROM but instead found d", 1, 18)},
      {u"MIGRATE DATABASE FROM m USING Path 'x'", ProcError("Expected = but instead found 'x'", 1, 36)},
      {u"MIGRATE DATABASE FROM m WITH NO", ProcError("Missing DATA", 1, 31)},
  });
}

// --- Session settings ------------------------------------------------------------------------

TEST(AdminStatement, SessionSettings) {
  // Successful and failing cases share one list here. A trailing ';' is accepted after a store
  // name and after a bare COLLATE TO. SET MIGRATOR without USING still carries an empty clause in
  // slot 1, as MIGRATE DATABASE does. The first error lists only BACKUPS, FILES and UPDATES,
  // although MIGRATOR and INFORMATION are also accepted after SET. The singular BACKUP fails at
  // column 5.
  CheckStatementCases({
      {u"SET BACKUPS STORE TO s",
       "ttDYNSTATEMENT toBACKUPSSTORE\n"
       "  [0] ttSTORE toNONE Name='s'\n"},
      {u"SET FILES STORE TO s",
       "ttDYNSTATEMENT toFILESSTORE\n"
       "  [0] ttSTORE toNONE Name='s'\n"},
      {u"SET UPDATES STORE TO s;",
       "ttDYNSTATEMENT toUPDATESSTORE\n"
       "  [0] ttSTORE toNONE Name='s'\n"},
      {u"SET MIGRATOR TO m USING a = 1",
       "ttDYNSTATEMENT toSETMIGRATOR\n"
       "  [0] ttMIGRATOR toNONE Name='m'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      L ttPARAM toNONE Name='a'\n"
       "      R ttCONST toNONE TokenConstant='1' DataType=6\n"},
      {u"SET MIGRATOR TO m",
       "ttDYNSTATEMENT toSETMIGRATOR\n"
       "  [0] ttMIGRATOR toNONE Name='m'\n"
       "  [1] ttCLAUSE toNONE\n"},
      {u"SET INFORMATION COLLATE TO ANSI_CI",
       "ttDYNSTATEMENT toINFOCOLLATE\n"
       "  [0] ttCOLLATIONREF toNONE Name='ANSI_CI'\n"},
      // No name: back to the default collation.
      {u"SET INFORMATION COLLATE TO;",
       "ttDYNSTATEMENT toINFOCOLLATE\n"
       "  [0]=nil\n"},
      {u"SET BACKUP STORE TO s", ProcError("Expected BACKUPS, FILES, UPDATES but instead found BACKUP", 1, 5)},
      {u"SET FILES TO s", ProcError("Expected STORE but instead found TO", 1, 11)},
      {u"SET INFORMATION COLLATE ANSI", ProcError("Expected TO but instead found ANSI", 1, 25)},
  });
}

// --- Import and export ---------------------------------------------------------------------------

TEST(AdminStatement, ImportAndExportPlaces) {
  // IMPORT and EXPORT share thirteen slots: table, file, store, column list, the encoding clause,
  // then delimiter through MAX ROWS. Encoding shows as slot 4's TokenID: -1 without ENCODING, 1
  // for UNICODE, none printed for ANSI. FORMAT XML instead sets TokenID=1 on the statement node;
  // DELIMITED prints none. The AM and PM literals hang under the time-format constant, and the
  // TRUE and FALSE literals under slot 10. INCLUDE HEADERS and USE HEADERS both fill slot 11. Here
  // a bare table gets no DatabaseName, while Sales.t gives 'Sales'.
  CheckStatementCases({
      // Without FORMAT and ENCODING: delimited, automatic encoding.
      {u"IMPORT TABLE t FROM f IN STORE s",
       "ttDYNSTATEMENT toIMPORTTABLE\n"
       "  [0] ttTABLE toNONE Name='t'\n"
       "  [1] ttFILE toNONE Name='f'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3]=nil\n"
       "  [4] ttCLAUSE toNONE TokenID=-1\n"
       "  [5]=nil\n"
       "  [6]=nil\n"
       "  [7]=nil\n"
       "  [8]=nil\n"
       "  [9]=nil\n"
       "  [10]=nil\n"
       "  [11]=nil\n"
       "  [12]=nil\n"},
      {u"EXPORT TABLE Sales.t TO f IN STORE s (a, b) FORMAT DELIMITED ENCODING UNICODE DELIMITER CHAR ';' "
       u"QUOTE CHAR '\"' DATE FORMAT 'yyyy-mm-dd' TIME FORMAT 'hh:mm ampm' AM LITERAL 'am' PM LITERAL 'pm' "
       u"DECIMAL CHAR ',' BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n' INCLUDE HEADERS MAX ROWS 100",
       "ttDYNSTATEMENT toEXPORTTABLE\n"
       "  [0] ttTABLE toNONE DatabaseName='Sales' Name='t'\n"
       "  [1] ttFILE toNONE Name='f'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3] ttCLAUSE toNONE\n"
       "    [0] ttCOLUMN toNONE Name='a'\n"
       "    [1] ttCOLUMN toNONE Name='b'\n"
       "  [4] ttCLAUSE toNONE TokenID=1\n"
       "  [5] ttCONST toNONE TokenConstant=';' DataType=1 Length=1\n"
       "  [6] ttCONST toNONE TokenConstant='\"' DataType=1 Length=1\n"
       "  [7] ttCONST toNONE TokenConstant='yyyy-mm-dd' DataType=1 Length=10\n"
       "  [8] ttCONST toNONE TokenConstant='hh:mm ampm' DataType=1 Length=10\n"
       "    [0] ttCONST toNONE TokenConstant='am' DataType=1 Length=2\n"
       "    [1] ttCONST toNONE TokenConstant='pm' DataType=1 Length=2\n"
       "  [9] ttCONST toNONE TokenConstant=',' DataType=1 Length=1\n"
       "  [10] ttCLAUSE toNONE\n"
       "    [0] ttCONST toNONE TokenConstant='y' DataType=1 Length=1\n"
       "    [1] ttCONST toNONE TokenConstant='n' DataType=1 Length=1\n"
       "  [11] ttCLAUSE toNONE\n"
       "  [12] ttCONST toNONE TokenConstant='100' DataType=6\n"},
      {u"IMPORT TABLE t FROM f IN STORE s FORMAT XML ENCODING ANSI USE HEADERS MAX ROWS -1",
       "ttDYNSTATEMENT toIMPORTTABLE TokenID=1\n"
       "  [0] ttTABLE toNONE Name='t'\n"
       "  [1] ttFILE toNONE Name='f'\n"
       "  [2] ttSTORE toNONE Name='s'\n"
       "  [3]=nil\n"
       "  [4] ttCLAUSE toNONE\n"
       "  [5]=nil\n"
       "  [6]=nil\n"
       "  [7]=nil\n"
       "  [8]=nil\n"
       "  [9]=nil\n"
       "  [10]=nil\n"
       "  [11] ttCLAUSE toNONE\n"
       "  [12] ttCONST toNONE TokenConstant='-1' DataType=6\n"},
  });
}

// Each message lists the choices in a fixed order: DELIMITED, XML for FORMAT and AUTO, ANSI,
// UNICODE for ENCODING. FROM and TO are tied to the verb, so IMPORT with TO and EXPORT with FROM
// both fail at column 16, right after "TABLE t ".
TEST(AdminStatement, ImportAndExportErrors) {
  // Worked column for the first case: everything up to and including "XML " is 42 characters, so
  // DELIMITER starts at 43. An empty column list fails at the closing parenthesis, column 35, with
  // the opening one at 34. MAX without ROWS fails at the number that follows it.
  CheckStatementCases({
      // An XML file has no delimiter.
      {u"EXPORT TABLE t TO f IN STORE s FORMAT XML DELIMITER CHAR ';'",
       ProcError("Expected end of expression but instead found DELIMITER", 1, 43)},
      {u"IMPORT TABLE t FROM f IN STORE s FORMAT CSV",
       ProcError("Expected DELIMITED, XML but instead found CSV", 1, 41)},
      {u"IMPORT TABLE t FROM f IN STORE s ENCODING UTF8",
       ProcError("Expected AUTO, ANSI, UNICODE but instead found UTF8", 1, 43)},
      {u"IMPORT TABLE t TO f IN STORE s", ProcError("Expected FROM but instead found TO", 1, 16)},
      {u"EXPORT TABLE t FROM f IN STORE s", ProcError("Expected TO but instead found FROM", 1, 16)},
      // Each verb has its own headers phrase.
      {u"IMPORT TABLE t FROM f IN STORE s INCLUDE HEADERS",
       ProcError("Expected end of expression but instead found INCLUDE", 1, 34)},
      {u"EXPORT TABLE t TO f IN STORE s USE HEADERS",
       ProcError("Expected end of expression but instead found USE", 1, 32)},
      {u"IMPORT TABLE t FROM f IN STORE s MAX 10", ProcError("Expected ROWS but instead found 10", 1, 38)},
      {u"IMPORT TABLE t FROM f IN STORE s ()", ProcError("Expected column name but instead found )", 1, 35)},
  });
}

// --- Tables, triggers, jobs, sessions and files -----------------------------------------------------

TEST(AdminStatement, TableMaintenance) {
  // REPAIR has two optional clause slots, both filled by STRUCTURE ONLY STATISTICS and both nil
  // when absent. VERIFY has one, so STATISTICS after it ends the statement early at column 16.
  // OPTIMIZE's USING names an index in slot 1. These table names refuse a schema qualifier at the
  // dot: in REPAIR TABLE Sales.t, Sales fills 14–18 and the dot is 19. EMPTY needs TABLE before
  // the name.
  CheckStatementCases({
      {u"EMPTY TABLE t IGNORE CONSTRAINTS",
       "ttDYNSTATEMENT toEMPTYTABLE\n"
       "  [0] ttTABLE toNONE Name='t'\n"
       "  [1] ttCLAUSE toNONE\n"},
      {u"REPAIR TABLE t STRUCTURE ONLY STATISTICS",
       "ttDYNSTATEMENT toREPAIRTABLE\n"
       "  [0] ttTABLE toNONE Name='t'\n"
       "  [1] ttCLAUSE toNONE\n"
       "  [2] ttCLAUSE toNONE\n"},
      {u"REPAIR TABLE t",
       "ttDYNSTATEMENT toREPAIRTABLE\n"
       "  [0] ttTABLE toNONE Name='t'\n"
       "  [1]=nil\n"
       "  [2]=nil\n"},
      {u"VERIFY TABLE t STRUCTURE ONLY",
       "ttDYNSTATEMENT toVERIFYTABLE\n"
       "  [0] ttTABLE toNONE Name='t'\n"
       "  [1] ttCLAUSE toNONE\n"},
      {u"OPTIMIZE TABLE t USING i",
       "ttDYNSTATEMENT toOPTIMIZETABLE\n"
       "  [0] ttTABLE toNONE Name='t'\n"
       "  [1] ttINDEX toNONE Name='i'\n"},
      {u"OPTIMIZE TABLE t",
       "ttDYNSTATEMENT toOPTIMIZETABLE\n"
       "  [0] ttTABLE toNONE Name='t'\n"
       "  [1]=nil\n"},
      {u"REPAIR TABLE Sales.t", ProcError("Invalid expression . found, schema qualifier not allowed", 1, 19)},
      {u"VERIFY TABLE t STATISTICS", ProcError("Expected end of expression but instead found STATISTICS", 1, 16)},
      {u"EMPTY t", ProcError("Expected TABLE but instead found t", 1, 7)},
  });
}

// The statement node's TokenID follows the object word, not the verb: 12 for trigger forms, 17 for
// SERVER SESSION STATISTICS, and 4 for jobs under both DISABLE and RESET. The plural forms
// TRIGGERS and JOBS leave slot 0 nil, where the singular names the object. Trigger forms keep slot
// 1 nil and put the ON table in slot 2. A session is given by a numeric or a text constant (12,
// 'abc'). COPY FILE's second IN STORE is optional, leaving slot 3 nil.
TEST(AdminStatement, TriggersJobsSessionsAndFiles) {
  // An alternative in the list may be a phrase, as RESET offers SERVER SESSION STATISTICS or JOB.
  // A partly written phrase fails at its first missing word: STATISTICS is expected at column 22,
  // where 1 stands. COPY FILE needs IN STORE before TO and fails at TO, column 13.
  CheckStatementCases({
      {u"ENABLE TRIGGER tr ON Orders",
       "ttDYNSTATEMENT toENABLE TokenID=12\n"
       "  [0] ttTRIGGER toNONE Name='tr'\n"
       "  [1]=nil\n"
       "  [2] ttTABLE toNONE Name='Orders'\n"},
      {u"ENABLE TRIGGERS ON Orders",
       "ttDYNSTATEMENT toENABLE TokenID=12\n"
       "  [0]=nil\n"
       "  [1]=nil\n"
       "  [2] ttTABLE toNONE Name='Orders'\n"},
      {u"DISABLE JOB j",
       "ttDYNSTATEMENT toDISABLE TokenID=4\n"
       "  [0] ttJOB toNONE Name='j'\n"},
      {u"DISABLE JOBS",
       "ttDYNSTATEMENT toDISABLE TokenID=4\n"
       "  [0]=nil\n"},
      {u"DISCONNECT SERVER SESSION 12",
       "ttDYNSTATEMENT toDISCONNECTSESSION\n"
       "  [0] ttCONST toNONE TokenConstant='12' DataType=6\n"},
      {u"REMOVE SERVER SESSION 'abc'",
       "ttDYNSTATEMENT toREMOVESESSION\n"
       "  [0] ttCONST toNONE TokenConstant='abc' DataType=1 Length=3\n"},
      {u"RESET SERVER SESSION STATISTICS 3",
       "ttDYNSTATEMENT toRESET TokenID=17\n"
       "  [0] ttCONST toNONE TokenConstant='3' DataType=6\n"},
      {u"RESET JOB j",
       "ttDYNSTATEMENT toRESET TokenID=4\n"
       "  [0] ttJOB toNONE Name='j'\n"},
      {u"COPY FILE f IN STORE s TO g",
       "ttDYNSTATEMENT toCOPYFILE\n"
       "  [0] ttFILE toNONE Name='f'\n"
       "  [1] ttSTORE toNONE Name='s'\n"
       "  [2] ttFILE toNONE Name='g'\n"
       "  [3]=nil\n"},
      {u"COPY FILE f IN STORE s TO g IN STORE t",
       "ttDYNSTATEMENT toCOPYFILE\n"
       "  [0] ttFILE toNONE Name='f'\n"
       "  [1] ttSTORE toNONE Name='s'\n"
       "  [2] ttFILE toNONE Name='g'\n"
       "  [3] ttSTORE toNONE Name='t'\n"},
      {u"ENABLE TABLE t", ProcError("Expected TRIGGER, TRIGGERS, JOB, JOBS but instead found TABLE", 1, 8)},
      {u"DISABLE TRIGGER tr t", ProcError("Expected ON but instead found t", 1, 20)},
      {u"RESET SESSION 1", ProcError("Expected SERVER SESSION STATISTICS, JOB but instead found SESSION", 1, 7)},
      {u"RESET SERVER SESSION 1", ProcError("Expected STATISTICS but instead found 1", 1, 22)},
      {u"DISCONNECT SESSION 1", ProcError("Expected SERVER but instead found SESSION", 1, 12)},
      {u"COPY FILE f TO g", ProcError("Expected IN but instead found TO", 1, 13)},
  });
}

}  // namespace
}  // namespace qrv
