// CREATE and ALTER of the configuration objects: databases, users, roles,
// modules, text filters, word generators, migrators, stores, and jobs with
// their schedules and the definition text a job keeps. Trees are compared
// as canonical dumps without positions; errors by code, inner text, line
// and column.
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

// Renders a whole tree as the indented text the expected strings below are written in: one line
// per token, children two spaces deeper, and an empty place shown as "[n]=nil".
std::string CfgStmtDump(const TQRVExprToken* Node) { return test::DumpTokenTree(Node, false); }

// --- Databases, users, roles, modules and module objects -------------------------------------

TEST(ConfigStatement, OneCreateAndOneAlterPerKind) {
  // Each pair is a statement and its expected dump. Within a kind, CREATE and ALTER share the
  // TokenID and differ only in the operator, and each kind keeps a fixed count of places: five for
  // a database, four for a user or text filter, three for the rest. An option left out stays nil.
  // For example, UNENCRYPTED CATALOG fills database place [2] with 'FALSE' where ENCRYPTED CATALOG
  // gives 'TRUE', and IN MEMORY fills no place at all.
  test::DefStmtCheck({
      {u"CREATE DATABASE d PATH 'c:\\data' ENCRYPTED CATALOG DESCRIPTION 'x' ATTRIBUTES 'a=1'",
       "ttDYNSTATEMENT toCREATE TokenID=1\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1] ttCONST toNONE TokenConstant='c:\\data' DataType=1 Length=7\n"
       "  [2] ttCONST toNONE TokenConstant='TRUE' DataType=4\n"
       "  [3] ttCONST toNONE TokenConstant='x' DataType=1 Length=1\n"
       "  [4] ttCONST toNONE TokenConstant='a=1' DataType=1 Length=3\n"},
      {u"ALTER DATABASE d IN MEMORY UNENCRYPTED CATALOG",
       "ttDYNSTATEMENT toALTER TokenID=1\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1]=nil\n"
       "  [2] ttCONST toNONE TokenConstant='FALSE' DataType=4\n"
       "  [3]=nil\n"
       "  [4]=nil\n"},
      {u"CREATE DATABASE d IN MEMORY",
       "ttDYNSTATEMENT toCREATE TokenID=1\n"
       "  [0] ttDATABASE toNONE Name='d'\n"
       "  [1]=nil\n"
       "  [2]=nil\n"
       "  [3]=nil\n"
       "  [4]=nil\n"},
      {u"CREATE USER u PASSWORD 'p' DESCRIPTION 'd' ATTRIBUTES 'a'",
       "ttDYNSTATEMENT toCREATE TokenID=13\n"
       "  [0] ttUSER toNONE Name='u'\n"
       "  [1] ttCONST toNONE TokenConstant='p' DataType=1 Length=1\n"
       "  [2] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"
       "  [3] ttCONST toNONE TokenConstant='a' DataType=1 Length=1\n"},
      {u"ALTER USER u PASSWORD 'q'",
       "ttDYNSTATEMENT toALTER TokenID=13\n"
       "  [0] ttUSER toNONE Name='u'\n"
       "  [1] ttCONST toNONE TokenConstant='q' DataType=1 Length=1\n"
       "  [2]=nil\n"
       "  [3]=nil\n"},
      {u"CREATE ROLE r DESCRIPTION 'd' ATTRIBUTES 'a'",
       "ttDYNSTATEMENT toCREATE TokenID=8\n"
       "  [0] ttROLE toNONE Name='r'\n"
       "  [1] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"
       "  [2] ttCONST toNONE TokenConstant='a' DataType=1 Length=1\n"},
      {u"ALTER ROLE r",
       "ttDYNSTATEMENT toALTER TokenID=8\n"
       "  [0] ttROLE toNONE Name='r'\n"
       "  [1]=nil\n"
       "  [2]=nil\n"},
      {u"CREATE MODULE m PATH 'lib.so' DESCRIPTION 'd'",
       "ttDYNSTATEMENT toCREATE TokenID=16\n"
       "  [0] ttMODULE toNONE Name='m'\n"
       "  [1] ttCONST toNONE TokenConstant='lib.so' DataType=1 Length=6\n"
       "  [2] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"},
      {u"ALTER MODULE m PATH 'lib2.so'",
       "ttDYNSTATEMENT toALTER TokenID=16\n"
       "  [0] ttMODULE toNONE Name='m'\n"
       "  [1] ttCONST toNONE TokenConstant='lib2.so' DataType=1 Length=7\n"
       "  [2]=nil\n"},
      {u"CREATE TEXT FILTER f TYPE 'text/plain' MODULE m DESCRIPTION 'd'",
       "ttDYNSTATEMENT toCREATE TokenID=10\n"
       "  [0] ttTEXTFILTER toNONE Name='f'\n"
       "  [1] ttCONST toNONE TokenConstant='text/plain' DataType=1 Length=10\n"
       "  [2] ttMODULE toNONE Name='m'\n"
       "  [3] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"},
      {u"ALTER TEXT FILTER f",
       "ttDYNSTATEMENT toALTER TokenID=10\n"
       "  [0] ttTEXTFILTER toNONE Name='f'\n"
       "  [1]=nil\n"
       "  [2]=nil\n"
       "  [3]=nil\n"},
      {u"ALTER TEXT FILTER f DESCRIPTION 'd'",
       "ttDYNSTATEMENT toALTER TokenID=10\n"
       "  [0] ttTEXTFILTER toNONE Name='f'\n"
       "  [1]=nil\n"
       "  [2]=nil\n"
       "  [3] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"},
      {u"CREATE WORD GENERATOR g MODULE m DESCRIPTION 'd'",
       "ttDYNSTATEMENT toCREATE TokenID=15\n"
       "  [0] ttWORDGEN toNONE Name='g'\n"
       "  [1] ttMODULE toNONE Name='m'\n"
       "  [2] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"},
      {u"ALTER WORD GENERATOR g DESCRIPTION 'd'",
       "ttDYNSTATEMENT toALTER TokenID=15\n"
       "  [0] ttWORDGEN toNONE Name='g'\n"
       "  [1]=nil\n"
       "  [2] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"},
      {u"CREATE MIGRATOR g MODULE m",
       "ttDYNSTATEMENT toCREATE TokenID=6\n"
       "  [0] ttMIGRATOR toNONE Name='g'\n"
       "  [1] ttMODULE toNONE Name='m'\n"
       "  [2]=nil\n"},
      {u"ALTER MIGRATOR g",
       "ttDYNSTATEMENT toALTER TokenID=6\n"
       "  [0] ttMIGRATOR toNONE Name='g'\n"
       "  [1]=nil\n"
       "  [2]=nil\n"},
  });
}

// Errors are checked by message, line and column. A "Missing" error points at the last character
// of the text, and an "Expected ... but instead found" error points at the first character of the
// token that was found.
TEST(ConfigStatement, ErrorsOfTheSimpleKinds) {
  // Worked columns: "CREATE DATABASE d" is 17 characters, so "Missing IN" is at 17. In "CREATE
  // DATABASE d DESCRIPTION 'x'", DESCRIPTION begins at column 19. CREATE requires either PATH or
  // IN MEMORY, and a quoted or numeric name is refused where a name is expected.
  test::DefStmtCheck({
      {u"CREATE DATABASE d", ProcError("Missing IN", 1, 17)},
      {u"CREATE DATABASE d DESCRIPTION 'x'", ProcError("Expected IN but instead found DESCRIPTION", 1, 19)},
      {u"CREATE DATABASE d IN DISK", ProcError("Expected MEMORY but instead found DISK", 1, 22)},
      {u"CREATE DATABASE d PATH 'p' ENCRYPTED", ProcError("Missing CATALOG", 1, 36)},
      {u"CREATE DATABASE 'd' IN MEMORY", ProcError("Expected database name but instead found 'd'", 1, 17)},
      // Options keep their order; one out of it is left to the end check.
      {u"CREATE DATABASE d IN MEMORY ATTRIBUTES 'a' DESCRIPTION 'x'",
       ProcError("Expected end of expression but instead found DESCRIPTION", 1, 44)},
      {u"CREATE USER u", ProcError("Missing PASSWORD", 1, 13)},
      {u"CREATE USER u DESCRIPTION 'd'", ProcError("Expected PASSWORD but instead found DESCRIPTION", 1, 15)},
      {u"CREATE ROLE", ProcError("Missing role name", 1, 11)},
      {u"CREATE MODULE m", ProcError("Missing PATH", 1, 15)},
      {u"CREATE TEXT FILTER f MODULE m", ProcError("Expected TYPE but instead found MODULE", 1, 22)},
      {u"CREATE TEXT FILTER f TYPE 'x'", ProcError("Missing MODULE", 1, 29)},
      {u"CREATE TEXT FILTER f TYPE 'x' MODULE 'm'", ProcError("Expected module name but instead found 'm'", 1, 38)},
      // The type and module of a text filter are not altered.
      {u"ALTER TEXT FILTER f TYPE 'x'", ProcError("Expected end of expression but instead found TYPE", 1, 21)},
      {u"ALTER WORD GENERATOR g MODULE m", ProcError("Expected end of expression but instead found MODULE", 1, 24)},
      {u"CREATE WORD GENERATOR g", ProcError("Missing MODULE", 1, 23)},
      {u"CREATE MIGRATOR 1 MODULE m", ProcError("Expected migrator name but instead found 1", 1, 17)},
  });
}

// --- Stores -------------------------------------------------------------------------------------

TEST(ConfigStatement, StoresHaveSeventeenPlaces) {
  {
    // A local store fills only PATH at [1] and the shared DESCRIPTION and ATTRIBUTES at [15] and
    // [16]. Places 2 to 14 hold the remote options and stay nil.
    test::OwnedTokenTree Local =
        test::DefStmtTree(u"CREATE STORE s AS LOCAL PATH 'c:\\s' DESCRIPTION 'd' ATTRIBUTES 'a'");
    // The dump shows all seventeen places, whether or not they are filled.
    EXPECT_EQ(CfgStmtDump(Local.get()),
              "ttDYNSTATEMENT toCREATE TokenID=5\n"
              "  [0] ttSTORE toNONE Name='s'\n"
              "  [1] ttCONST toNONE TokenConstant='c:\\s' DataType=1 Length=4\n"
              "  [2]=nil\n"
              "  [3]=nil\n"
              "  [4]=nil\n"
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
              "  [15] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"
              "  [16] ttCONST toNONE TokenConstant='a' DataType=1 Length=1\n");
  }
  {
    // The remote form is read by ALTER as well as CREATE. In the order written, the options land
    // in places 2, 4, 6 to 9, a bare clause at [10] for ENCRYPTED WITH with its password at [11],
    // then 12 to 15. PORT, COMPRESSION, TIMEOUT and PING give unquoted constants, USER a user
    // token, and STORE a store name.
    test::OwnedTokenTree Remote = test::DefStmtTree(
        u"ALTER STORE s AS REMOTE ADDRESS '1.2.3.4' PORT 12010 USER u PASSWORD 'p' STORE r SIGNATURE 'x' "
        u"ENCRYPTED WITH PASSWORD 'a' COMPRESSION 6 TIMEOUT 10 PING 5 DESCRIPTION 'd'");
    // ATTRIBUTES was not given here, so [16] stays nil while DESCRIPTION fills [15].
    EXPECT_EQ(CfgStmtDump(Remote.get()),
              "ttDYNSTATEMENT toALTER TokenID=5\n"
              "  [0] ttSTORE toNONE Name='s'\n"
              "  [1]=nil\n"
              "  [2] ttCONST toNONE TokenConstant='1.2.3.4' DataType=1 Length=7\n"
              "  [3]=nil\n"
              "  [4] ttCONST toNONE TokenConstant='12010' DataType=6\n"
              "  [5]=nil\n"
              "  [6] ttUSER toNONE Name='u'\n"
              "  [7] ttCONST toNONE TokenConstant='p' DataType=1 Length=1\n"
              "  [8] ttSTORE toNONE Name='r'\n"
              "  [9] ttCONST toNONE TokenConstant='x' DataType=1 Length=1\n"
              "  [10] ttCLAUSE toNONE\n"
              "  [11] ttCONST toNONE TokenConstant='a' DataType=1 Length=1\n"
              "  [12] ttCONST toNONE TokenConstant='6' DataType=6\n"
              "  [13] ttCONST toNONE TokenConstant='10' DataType=6\n"
              "  [14] ttCONST toNONE TokenConstant='5' DataType=6\n"
              "  [15] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"
              "  [16]=nil\n");
  }
  {
    // HOST and SERVICE take the other place of each pair; ENCRYPTION
    // PASSWORD stands without ENCRYPTED.
    test::OwnedTokenTree Remote = test::DefStmtTree(
        u"CREATE STORE s AS REMOTE HOST 'h' SERVICE 'svc' USER u PASSWORD 'p' STORE r ENCRYPTION PASSWORD 'b'");
    // HOST fills [3] instead of ADDRESS's [2], and SERVICE fills [5] instead of PORT's [4].
    // ENCRYPTION PASSWORD fills only [11] and leaves the [10] clause nil, unlike ENCRYPTED WITH
    // PASSWORD above.
    EXPECT_EQ(CfgStmtDump(Remote.get()),
              "ttDYNSTATEMENT toCREATE TokenID=5\n"
              "  [0] ttSTORE toNONE Name='s'\n"
              "  [1]=nil\n"
              "  [2]=nil\n"
              "  [3] ttCONST toNONE TokenConstant='h' DataType=1 Length=1\n"
              "  [4]=nil\n"
              "  [5] ttCONST toNONE TokenConstant='svc' DataType=1 Length=3\n"
              "  [6] ttUSER toNONE Name='u'\n"
              "  [7] ttCONST toNONE TokenConstant='p' DataType=1 Length=1\n"
              "  [8] ttSTORE toNONE Name='r'\n"
              "  [9]=nil\n"
              "  [10]=nil\n"
              "  [11] ttCONST toNONE TokenConstant='b' DataType=1 Length=1\n"
              "  [12]=nil\n"
              "  [13]=nil\n"
              "  [14]=nil\n"
              "  [15]=nil\n"
              "  [16]=nil\n");
  }
}

// The required parts of a store must come in order: AS, then LOCAL or REMOTE, then PATH, or
// ADDRESS/HOST, PORT/SERVICE, USER with PASSWORD, and STORE. Each failure names the words that
// were allowed at that point.
TEST(ConfigStatement, StoreErrors) {
  // The prefix is a complete remote store, 72 characters ending in a space, so any option appended
  // to it starts at column 73.
  const std::u16string Remote = u"CREATE STORE s AS REMOTE ADDRESS 'a' PORT 1 USER u PASSWORD 'p' STORE r ";
  // Worked columns for the last two cases: "ENCRYPTED WITH 'a'" puts 'a' at 73+15 = 88. In the
  // double-password case, ENCRYPTION follows "ENCRYPTED WITH PASSWORD 'a' " and starts at 101.
  test::DefStmtCheck({
      {u"CREATE STORE s LOCAL PATH 'p'", ProcError("Expected AS but instead found LOCAL", 1, 16)},
      {u"CREATE STORE s AS DISK", ProcError("Expected LOCAL, REMOTE but instead found DISK", 1, 19)},
      {u"CREATE STORE s AS LOCAL 'p'", ProcError("Expected PATH but instead found 'p'", 1, 25)},
      {u"CREATE STORE s AS REMOTE PORT 1", ProcError("Expected ADDRESS, HOST but instead found PORT", 1, 26)},
      {u"CREATE STORE s AS REMOTE ADDRESS 'a' HOST 'h'",
       ProcError("Expected PORT, SERVICE but instead found HOST", 1, 38)},
      {u"CREATE STORE s AS REMOTE ADDRESS 'a' PORT 1 PASSWORD 'p'",
       ProcError("Expected USER but instead found PASSWORD", 1, 45)},
      {u"CREATE STORE s AS REMOTE ADDRESS 'a' PORT 1 USER u PASSWORD 'p'", ProcError("Missing STORE", 1, 63)},
      // A local store takes nothing of a remote one.
      {u"CREATE STORE s AS LOCAL PATH 'p' TIMEOUT 5",
       ProcError("Expected end of expression but instead found TIMEOUT", 1, 34)},
      // The second password clause is not read: one must not silently
      // replace the other.
      {Remote + u"ENCRYPTED WITH PASSWORD 'a' ENCRYPTION PASSWORD 'b'",
       ProcError("Expected end of expression but instead found ENCRYPTION", 1, 101)},
      {Remote + u"ENCRYPTED WITH 'a'", ProcError("Expected PASSWORD but instead found 'a'", 1, 88)},
  });
}

// --- Jobs ------------------------------------------------------------------------------------------

// A job statement around Schedule, with an empty body.
std::u16string CfgStmtJob(std::u16string_view Schedule) {
  // "CREATE JOB j RUN AS u FROM 1 TO 2 " is 34 characters, so the schedule always starts at column
  // 35. The BETWEEN that follows is the token an unfinished schedule runs into.
  return u"CREATE JOB j RUN AS u FROM 1 TO 2 " + std::u16string(Schedule) + u" BETWEEN 3 AND 4 BEGIN END";
}

// For each schedule, the test checks that the schedule place holds a childless clause whose
// TokenID is the run type. It also checks the brief trees of the places that carry the schedule's
// parts.
TEST(ConfigStatement, JobRunTypesAndTheirPlaces) {
  struct TCfgStmtRunType {
    std::u16string_view Schedule;
    // The TokenID expected on the schedule clause.
    int32_t RunType;
    // The brief trees of places 5 to 9.
    std::string Places;
  };
  // Places are written as five parts joined by " | ", with "-" for nil. A day clause has seven
  // slots with Mon first, whatever order the days are written in: "ON Sun, Mon" fills slots 1 and
  // 7. A month clause has twelve slots with Jan first. The fourth place holds the ordinal ("1" for
  // first, "5" for LAST, empty when none is given) with the day's slot number as its child, for
  // example Fri gives 5 and sun gives 7. Day and month words match without regard to case.
  const TCfgStmtRunType Cases[] = {
      {u"ONCE", JobRunType::Once, "- | - | - | - | -"},
      {u"DAILY", JobRunType::Daily, "- | - | - | - | -"},
      {u"DAILY ON Tue", JobRunType::Daily, "- | CLAUSE[-, 1:\"Tue\"#3, -, -, -, -, -] | - | - | -"},
      {u"WEEKLY ON Mon, Wed, Fri", JobRunType::Weekly,
       "- | CLAUSE[1:\"Mon\"#3, -, 1:\"Wed\"#3, -, 1:\"Fri\"#3, -, -] | - | - | -"},
      {u"MONTHLY ON DAY 15 OF Mar, Jan", JobRunType::Monthly,
       "- | - | 6:\"15\" | - | CLAUSE[1:\"Jan\"#3, -, 1:\"Mar\"#3, -, -, -, -, -, -, -, -, -]"},
      {u"MONTHLY ON LAST Fri OF Dec", JobRunType::Monthly,
       "- | - | - | 6:\"5\"[6:\"5\"] | CLAUSE[-, -, -, -, -, -, -, -, -, -, -, 1:\"Dec\"#3]"},
      {u"MONTHLY ON first sun OF dec", JobRunType::Monthly,
       "- | - | - | 6:\"1\"[6:\"7\"] | CLAUSE[-, -, -, -, -, -, -, -, -, -, -, 1:\"Dec\"#3]"},
      {u"MONTHLY ON Fri OF Dec", JobRunType::Monthly,
       "- | - | - | 6:\"\"[6:\"5\"] | CLAUSE[-, -, -, -, -, -, -, -, -, -, -, 1:\"Dec\"#3]"},
      {u"EVERY 3 DAYS", JobRunType::EveryDays, "6:\"3\" | - | - | - | -"},
      {u"EVERY 2 WEEKS ON Sat", JobRunType::EveryWeeks, "6:\"2\" | CLAUSE[-, -, -, -, -, 1:\"Sat\"#3, -] | - | - | -"},
      {u"HOURLY", JobRunType::Hourly, "- | - | - | - | -"},
      {u"HOURLY ON Thu", JobRunType::Hourly, "- | CLAUSE[-, -, -, 1:\"Thu\"#3, -, -, -] | - | - | -"},
      {u"EVERY 4 HOURS ON Sun, Mon", JobRunType::EveryHours,
       "6:\"4\" | CLAUSE[1:\"Mon\"#3, -, -, -, -, -, 1:\"Sun\"#3] | - | - | -"},
      {u"EVERY 15 MINUTES", JobRunType::EveryMinutes, "6:\"15\" | - | - | - | -"},
      {u"AT SERVER START", JobRunType::AtServerStart, "- | - | - | - | -"},
  };
  for (const TCfgStmtRunType& C : Cases) {
    // Labels each failure with the schedule text. The text is converted to UTF-8 because gtest
    // prints narrow strings.
    SCOPED_TRACE(Utf16ToUtf8(C.Schedule));
    test::OwnedTokenTree Job = test::DefStmtTree(CfgStmtJob(C.Schedule));
    // This is an assertion because the indexes below would fall outside the job's places if the
    // count were wrong.
    ASSERT_EQ(Job->NumArguments(), JobDefSlot::Count);
    const TQRVExprToken* Schedule = Job->ArgumentTokens(JobDefSlot::Schedule);
    // Stops this case before the null schedule would be dereferenced.
    ASSERT_NE(Schedule, nullptr);
    EXPECT_EQ(Schedule->TokenType(), ttCLAUSE);
    EXPECT_EQ(Schedule->TokenID(), C.RunType);
    // The clause carries only the run type; the schedule's parts sit in the separate places
    // checked next.
    EXPECT_EQ(Schedule->NumArguments(), 0);
    // Renders the places from JobDefSlot::Every through JobDefSlot::Months in order, which are
    // places 5 to 9.
    EXPECT_EQ(test::DefStmtPlaces(Job.get(), JobDefSlot::Every, JobDefSlot::Months), C.Places);
  }
}

TEST(ConfigStatement, JobScheduleErrors) {
  // The schedule begins at column 35, so in "WEEKLY ON Mon, Mon" the second Mon is at 50. An
  // unknown word such as Xyz, a number, or the full name January is reported as no day or month
  // being given, rather than as a bad name. When a schedule ends early, as in "MONTHLY ON DAY 1",
  // the error lands on BETWEEN at 52.
  test::DefStmtCheck({
      {CfgStmtJob(u"WEEKLY ON Mon, Mon"), ProcError("Invalid expression Mon found, duplicate day specified", 1, 50)},
      {CfgStmtJob(u"WEEKLY ON Mon, Xyz"),
       ProcError("Invalid expression Xyz found, at least one day must be specified", 1, 50)},
      {CfgStmtJob(u"WEEKLY ON 1"), ProcError("Invalid expression 1 found, at least one day must be specified", 1, 45)},
      {CfgStmtJob(u"WEEKLY Mon"), ProcError("Expected ON but instead found Mon", 1, 42)},
      {CfgStmtJob(u"MONTHLY ON DAY 1 OF Jan, Jan"),
       ProcError("Invalid expression Jan found, duplicate month specified", 1, 60)},
      {CfgStmtJob(u"MONTHLY ON DAY 1 OF January"),
       ProcError("Invalid expression January found, at least one month must be specified", 1, 55)},
      {CfgStmtJob(u"MONTHLY ON LAST Day OF Jan"),
       ProcError("Invalid expression Day found, a day must be specified", 1, 51)},
      {CfgStmtJob(u"MONTHLY ON DAY 1"), ProcError("Expected OF but instead found BETWEEN", 1, 52)},
      {CfgStmtJob(u"MONTHLY DAY 1 OF Jan"), ProcError("Expected ON but instead found DAY", 1, 43)},
      {CfgStmtJob(u"EVERY 2 MONTHS"), ProcError("Expected DAYS, WEEKS but instead found MONTHS", 1, 43)},
      {CfgStmtJob(u"EVERY 2 WEEKS"), ProcError("Expected ON but instead found BETWEEN", 1, 49)},
      {CfgStmtJob(u"YEARLY"),
       ProcError("Expected ONCE, HOURLY, DAILY, WEEKLY, MONTHLY, EVERY, AT SERVER START but instead found YEARLY", 1,
                 35)},
      {CfgStmtJob(u"AT START"), ProcError("Expected SERVER but instead found START", 1, 38)},
      {u"CREATE JOB j RUN u", ProcError("Expected AS but instead found u", 1, 18)},
      {u"CREATE JOB j RUN AS u FROM 1 ONCE", ProcError("Expected TO but instead found ONCE", 1, 30)},
      {u"CREATE JOB j RUN AS u FROM 1 TO 2 ONCE BETWEEN 3 BEGIN END",
       ProcError("Expected AND but instead found BEGIN", 1, 50)},
      {u"CREATE JOB j RUN AS u FROM 1 TO 2 ONCE BETWEEN 3 AND 4", ProcError("Missing BEGIN", 1, 54)},
  });
}

TEST(ConfigStatement, JobKeepsItsDefinitionText) {
  // The name is quoted with a doubled quote inside it, and the dates and times are typed literals
  // rather than numbers.
  const std::u16string Text =
      u"CREATE JOB \"Night\"\"ly\" RUN AS u FROM DATE '2024-01-01' TO DATE '2024-12-31' ONCE "
      u"BETWEEN TIME '08:00' AND TIME '09:00' BEGIN END";
  test::OwnedTokenTree Job = test::DefStmtTree(Text);
  // The statement's constant keeps "JOB", the name as written, a CRLF and the body. The run user,
  // dates, schedule and hours are not part of that text. The tree's name has the doubled quote
  // undone. Place [0] holds the routine with its body as a named block, and [4] holds the ONCE
  // schedule.
  EXPECT_EQ(CfgStmtDump(Job.get()),
            "ttDYNSTATEMENT toCREATE TokenConstant='JOB \"Night\"\"ly\"\r\n"
            "BEGIN END' TokenID=4\n"
            "  [0] ttJOB toNONE Name='Night\"ly'\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1]=nil\n"
            "    [2]=nil\n"
            "    [3]=nil\n"
            "    [4]=nil\n"
            "    [5] ttBLOCK toNAMED\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "      [2]=nil\n"
            "      [3]=nil\n"
            "  [1] ttUSER toNONE Name='u'\n"
            "  [2] ttCONST toNONE TokenConstant='2024-01-01' DataType=10\n"
            "  [3] ttCONST toNONE TokenConstant='2024-12-31' DataType=10\n"
            "  [4] ttCLAUSE toNONE\n"
            "  [5]=nil\n"
            "  [6]=nil\n"
            "  [7]=nil\n"
            "  [8]=nil\n"
            "  [9]=nil\n"
            "  [10] ttCONST toNONE TokenConstant='08:00' DataType=11\n"
            "  [11] ttCONST toNONE TokenConstant='09:00' DataType=11\n"
            "  [12]=nil\n"
            "  [13]=nil\n"
            "  [14]=nil\n"
            "  [15]=nil\n");
  // The text stored for the job, later read back on its own without the statement around it.
  const std::u16string Definition = Job->TokenConstant();
  EXPECT_EQ(Utf16ToUtf8(Definition), "JOB \"Night\"\"ly\"\r\nBEGIN END");
  // Every run reads the text back with the job set: the same routine.
  test::ParseTestExpr Expr;
  Expr.SetExpression(Definition);
  TQRVExprParser Parser;
  Parser.Initialize(&Expr);
  // Reads the stored text with JobRoutineOptions, the same entry and option set a run of the job
  // uses.
  test::OwnedTokenTree Routine(Parser.ParseJobRoutine(JobRoutineOptions));
  // The name comes back unquoted, just as it is in the statement's tree.
  EXPECT_EQ(Utf16ToUtf8(Routine->Name()), "Night\"ly");
  // The routine read back must equal the one stored in the statement. On a mismatch, both dumps
  // are printed.
  EXPECT_TRUE(TokenTreesEqual(Routine.get(), Job->ArgumentTokens(JobDefSlot::Routine)))
      << CfgStmtDump(Routine.get()) << CfgStmtDump(Job->ArgumentTokens(JobDefSlot::Routine));
}

// CATEGORY stands before BEGIN and the other options stand after END. None of them enter the kept
// text, but the text holds the body up to just before DESCRIPTION, including the trailing space.
TEST(ConfigStatement, JobBodyAndTrailingOptions) {
  // The body as written, comments and line breaks kept, up to the next
  // option; the text reads back to the same routine.
  const std::u16string Text =
      u"CREATE JOB j RUN AS u FROM 1 TO 2 WEEKLY ON Mon BETWEEN 3 AND 4 CATEGORY 'c'\r\n"
      u"BEGIN\r\n  USE d; -- the job's own database\r\n  SET x = Orders.Total + 1;\r\nEND "
      u"DESCRIPTION 'd' VERSION 1.5 ATTRIBUTES 'a'";
  test::OwnedTokenTree Job = test::DefStmtTree(Text);
  // The name is written back quoted as "j" even though the statement wrote it bare. The comment
  // inside the body and the CRLF line breaks are kept.
  EXPECT_EQ(Utf16ToUtf8(Job->TokenConstant()),
            "JOB \"j\"\r\nBEGIN\r\n  USE d; -- the job's own database\r\n  SET x = Orders.Total + 1;\r\nEND ");
  EXPECT_EQ(test::BriefTree(Job->ArgumentTokens(JobDefSlot::Category)), "1:\"c\"#1");
  EXPECT_EQ(test::BriefTree(Job->ArgumentTokens(JobDefSlot::Description)), "1:\"d\"#1");
  // VERSION 1.5 is kept as a constant of its own type, not as a string.
  EXPECT_EQ(test::BriefTree(Job->ArgumentTokens(JobDefSlot::Version)), "8:\"1.5\"");
  EXPECT_EQ(test::BriefTree(Job->ArgumentTokens(JobDefSlot::Attributes)), "1:\"a\"#1");
  test::ParseTestExpr Expr;
  Expr.SetExpression(Job->TokenConstant());
  TQRVExprParser Parser;
  Parser.Initialize(&Expr);
  test::OwnedTokenTree Routine(Parser.ParseJobRoutine(JobRoutineOptions));
  // The body, with its comment and qualified column, reads back to the same routine tree.
  EXPECT_TRUE(TokenTreesEqual(Routine.get(), Job->ArgumentTokens(JobDefSlot::Routine)));
}

// ALTER restates a job whole: the same places, under its own operator.
TEST(ConfigStatement, AlterJobReadsTheWholeDefinition) {
  // The leading space lets the same text follow both CREATE and ALTER.
  const std::u16string Definition =
      u" JOB j RUN AS u FROM 1 TO 2 EVERY 2 WEEKS ON Tue BETWEEN 3 AND 4 CATEGORY 'c' BEGIN END VERSION 2";
  // Not const, because its first words are rewritten below. The tree returned by DefStmtTree is a
  // temporary that lives until the end of the statement, so the dump is taken before the tree is
  // freed.
  std::string Created = CfgStmtDump(test::DefStmtTree(u"CREATE" + Definition).get());
  const std::string Altered = CfgStmtDump(test::DefStmtTree(u"ALTER" + Definition).get());
  // rfind with position 0 tests that the dump starts with this text. It also shows the kept text
  // ends with "END " because VERSION follows the body.
  ASSERT_EQ(Created.rfind("ttDYNSTATEMENT toCREATE TokenConstant='JOB \"j\"\r\nBEGIN END ' TokenID=4", 0), 0u)
      << Created;
  // Swaps the operator on the first line only, so every other byte of the two dumps must match.
  Created.replace(0, std::string("ttDYNSTATEMENT toCREATE").size(), "ttDYNSTATEMENT toALTER");
  EXPECT_EQ(Altered, Created);
}

// What a run would refuse is refused when the job is created.
TEST(ConfigStatement, JobBodyIsReadWithTheSetOfItsRuns) {
  // Statements start at column 62, right after "BEGIN ". RETURN is found at 62, and the ? of "SET
  // x = ?" at 70.
  auto Body = [](std::u16string_view Statements) {
    return u"CREATE JOB j RUN AS u FROM 1 TO 2 ONCE BETWEEN 3 AND 4 BEGIN " + std::u16string(Statements) + u" END";
  };
  // A query, a dynamic parameter or a RETURN in the body is refused, and so is a parameter list
  // after the job name.
  test::DefStmtCheck({
      {Body(u"SET x = (SELECT 1);"), ProcError("Invalid expression SELECT found, query expression not allowed", 1, 71)},
      {Body(u"SET x = ?;"), ProcError("Invalid expression ? found, dynamic parameter references not allowed", 1, 70)},
      {Body(u"RETURN 1;"), ProcError("Invalid expression RETURN found, RETURN statement not allowed", 1, 62)},
      {u"CREATE JOB j (a INTEGER) RUN AS u", ProcError("Expected RUN but instead found (", 1, 14)},
  });
  // Passes when the outcome text does not begin with "error". USE and a table-qualified column are
  // accepted in a job body.
  EXPECT_NE(test::DefStmtOutcome(Body(u"USE d; SET x = Orders.Total;")).rfind("error", 0), 0u);
}

}  // namespace
}  // namespace qrv
