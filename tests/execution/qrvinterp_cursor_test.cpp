// STATEMENT and CURSOR variables in procedural code: PREPARE, EXECUTE and
// EXECUTE IMMEDIATE with their errors at the caller's position, OPEN and
// FETCH in every direction, INSERT, UPDATE and DELETE through a cursor,
// CLOSE, the cursor and statement functions, and what sensitivity changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/qrvcursorrow.h"
#include "helpers/qrvraised.h"
#include "helpers/qrvrecordingclock.h"
#include "session/qrvprocmgr.h"
#include "session/qrvstmtmgr.h"
#include "tests/execution/qrvinterp_testutil.h"

namespace qrv::interptest {
namespace {

using CursorTexts = std::vector<std::u16string>;

class InterpCursorTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    CreateTable(u"T");
    InsertNumbered(u"T", 4);
  }
  // A body with a cursor c on its statement s, integers a, b, x (7, 8,
  // 9), k and nm, the names "ID" and "Name" (key words, so named through
  // variables), declared before Steps.
  static std::u16string CursorBody(const std::u16string& Steps, const std::u16string& Cursor = u"CURSOR") {
    return u"BEGIN DECLARE c " + Cursor + u" FOR s; DECLARE a INTEGER DEFAULT 7;"
           u" DECLARE b INTEGER DEFAULT 8; DECLARE x INTEGER DEFAULT 9; DECLARE k VARCHAR(10) DEFAULT 'ID';"
           u" DECLARE nm VARCHAR(10) DEFAULT 'Name'; " +
           Steps + u" END";
  }
  // The table's keys as a query of the session reads them.
  std::vector<std::u16string> TableIds() {
    auto* Stmt = static_cast<TQRVLocalStatementManager*>(M->PrepareStatement(u"SELECT ID FROM T ORDER BY ID"));
    std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
    std::vector<std::u16string> Ids = ColumnTexts(*Cursor, u"ID");
    Cursor.reset();
    Stmt->Free();
    return Ids;
  }
};

// CAST text of an integer variable, and a word when a flag holds.
constexpr const char16_t* LogA = u" SET LOG MESSAGE TO COALESCE(CAST(a AS VARCHAR(12)), 'null');";
constexpr const char16_t* LogBof = u" IF BOF(c) THEN SET LOG MESSAGE TO 'bof'; END IF;";
constexpr const char16_t* LogEof = u" IF EOF(c) THEN SET LOG MESSAGE TO 'eof'; END IF;";

TEST_F(InterpCursorTest, FetchMovesInEveryDirection) {
  struct FetchCase {
    std::u16string Steps;
    CursorTexts Expected;
  };
  const std::u16string Open = u"PREPARE s FROM 'SELECT ID FROM T ORDER BY ID'; OPEN c;";
  const std::vector<FetchCase> Cases = {
      {u"FETCH FROM c INTO a;" + std::u16string(LogA) + u" FETCH PRIOR FROM c INTO a;" + LogA, {u"2", u"1"}},
      {u"FETCH LAST FROM c INTO a;" + std::u16string(LogA) + u" FETCH FIRST FROM c INTO a;" + LogA, {u"4", u"1"}},
      // From the second row three steps on stop on the last.
      {u"FETCH ABSOLUTE 2 FROM c INTO a; FETCH RELATIVE 3 FROM c INTO a;" + std::u16string(LogA) + LogEof,
       {u"4", u"eof"}},
      // From the third, five steps back stop at the beginning.
      {u"SET x = -5; FETCH ABSOLUTE 3 FROM c INTO a; FETCH RELATIVE x FROM c;" + std::u16string(LogBof), {u"bof"}},
      {u"FETCH ABSOLUTE 2 FROM c; FETCH RELATIVE 0 FROM c INTO a;" + std::u16string(LogA), {u"2"}},
      {u"FETCH ABSOLUTE 3 FROM c INTO a;" + std::u16string(LogA), {u"3"}},
      // The most negative count has no 32-bit negation: counted in 64 bits.
      {u"SET x = -2147483648; FETCH ABSOLUTE 4 FROM c; FETCH RELATIVE x FROM c;" + std::u16string(LogBof), {u"bof"}},
      // Columns taken by name, in any order.
      {u"FETCH ABSOLUTE 2 FROM c (k) INTO a;" + std::u16string(LogA), {u"2"}},
  };
  for (const FetchCase& C : Cases) {
    Logs.clear();
    RunScript(CursorBody(Open + C.Steps));
    EXPECT_EQ(Logs, C.Expected) << platform::Utf16ToUtf8(C.Steps);
  }
  // A count beyond 32 bits is refused, not cut.
  const EQRVException Big =
      ScriptError(u"BEGIN DECLARE c CURSOR FOR s; DECLARE n BIGINT DEFAULT 4294967297; " + Open +
                  u"FETCH RELATIVE n FROM c; END");
  EXPECT_EQ(Big.ErrorCode(), 1011);
}

TEST_F(InterpCursorTest, MoreEntriesThanColumnsChangeNothing) {
  const std::u16string Open = u"PREPARE s FROM 'SELECT ID, Grp FROM T ORDER BY ID'; OPEN c; ";
  const std::u16string Catch =
      u" EXCEPTION SET LOG MESSAGE TO CAST(ERRORCODE() AS VARCHAR(10)) || ' ' || ERRORMSG(); END;";
  // The error stands at the statement's own place in the text, which
  // follows "SCRIPT " on its line.
  const auto ColumnOf = [](const std::u16string& Body, std::u16string_view Statement) {
    return IntToText(static_cast<int64_t>(Body.find(Statement)) + 8);
  };
  const std::u16string Fetch =
      CursorBody(Open + u"BEGIN FETCH FROM c INTO a, b, x;" + Catch +
                 u" SET LOG MESSAGE TO CAST(a AS VARCHAR(5)) || CAST(b AS VARCHAR(5)) || CAST(x AS VARCHAR(5));");
  RunScript(Fetch);
  ASSERT_EQ(Logs.size(), 2U);
  EXPECT_EQ(Logs[0], u"1000 An error occurred with the cursor c at line 1 and column " + ColumnOf(Fetch, u"FETCH") +
                         u" (The number of columns in the cursor does not match the source or target values for the "
                         u"FETCH)");
  EXPECT_EQ(Logs[1], u"789");

  Logs.clear();
  const std::u16string Insert = CursorBody(Open + u"BEGIN INSERT INTO c VALUES (10, 1, 2);" + Catch);
  RunScript(Insert);
  ASSERT_EQ(Logs.size(), 1U);
  EXPECT_EQ(Logs[0], u"1000 An error occurred with the cursor c at line 1 and column " + ColumnOf(Insert, u"INSERT") +
                         u" (The number of columns in the cursor does not match the source or target values for the "
                         u"INSERT)");
  EXPECT_EQ(TableIds(), (CursorTexts{u"1", u"2", u"3", u"4"}));
}

TEST_F(InterpCursorTest, ChangesThroughASensitiveCursorReachTheTable) {
  RunScript(CursorBody(
      u"PREPARE s FROM 'SELECT ID, Name FROM T'; OPEN c;"
      u" INSERT INTO c (k, nm) VALUES (9, 'N9');"
      u" FETCH ABSOLUTE 1 FROM c; UPDATE c SET k = 0;"
      u" FETCH NEXT FROM c; DELETE FROM c; FETCH RELATIVE 0 FROM c INTO a;" +
      std::u16string(LogA) + u" SET LOG MESSAGE TO CAST(ROWCOUNT(c) AS VARCHAR(5)); CLOSE c;"));
  // The row after the deleted one is current.
  EXPECT_EQ(Logs, (CursorTexts{u"3", u"4"}));
  EXPECT_EQ(TableIds(), (CursorTexts{u"0", u"3", u"4", u"9"}));
}

// A FETCH that runs off an end leaves the local cursor on the row it came
// from; the routine stands on no row then, and UPDATE and DELETE say so.
// Moves that land on a row (FIRST sets BOF, a NEXT onto the last row)
// keep them allowed.
TEST_F(InterpCursorTest, ChangesAfterAFetchPastAnEndAreRefused) {
  struct PastEndCase {
    std::u16string Steps;
    bool Refused;
  };
  const std::u16string Open = u"PREPARE s FROM 'SELECT ID, Name FROM T ORDER BY ID'; OPEN c; ";
  const std::vector<PastEndCase> Cases = {
      {u"FETCH LAST FROM c; FETCH NEXT FROM c; UPDATE c SET nm = 'x';", true},
      {u"FETCH LAST FROM c; FETCH NEXT FROM c; DELETE FROM c;", true},
      {u"FETCH FIRST FROM c; FETCH PRIOR FROM c; UPDATE c SET nm = 'x';", true},
      {u"FETCH ABSOLUTE 2 FROM c; FETCH RELATIVE 3 FROM c; UPDATE c SET nm = 'x';", true},
      {u"SET x = -5; FETCH ABSOLUTE 3 FROM c; FETCH RELATIVE x FROM c; DELETE FROM c;", true},
      // Back on a row after running off, or never off.
      {u"FETCH LAST FROM c; FETCH NEXT FROM c; FETCH PRIOR FROM c; UPDATE c SET nm = 'x';", false},
      {u"FETCH LAST FROM c; FETCH NEXT FROM c; FETCH FIRST FROM c; UPDATE c SET nm = 'x';", false},
      {u"FETCH FIRST FROM c; UPDATE c SET nm = 'x';", false},
      {u"FETCH ABSOLUTE 3 FROM c; FETCH NEXT FROM c; UPDATE c SET nm = 'x';", false},
      {u"FETCH ABSOLUTE 2 FROM c; FETCH RELATIVE 2 FROM c; UPDATE c SET nm = 'x';", false},
      {u"SET x = -2; FETCH ABSOLUTE 3 FROM c; FETCH RELATIVE x FROM c; UPDATE c SET nm = 'x';", false},
      {u"FETCH LAST FROM c; FETCH NEXT FROM c; FETCH RELATIVE 0 FROM c; CLOSE c; OPEN c; UPDATE c SET nm = 'x';",
       false},
  };
  // The refused cases come first: until the first allowed one no row is
  // renamed.
  const auto Renamed = [this] {
    auto* Names = static_cast<TQRVLocalStatementManager*>(M->PrepareStatement(u"SELECT ID FROM T WHERE Name = 'x'"));
    std::unique_ptr<TQRVCursor> Cursor(Names->Execute());
    const std::vector<std::u16string> Ids = ColumnTexts(*Cursor, u"ID");
    Cursor.reset();
    Names->Free();
    return Ids;
  };
  for (const PastEndCase& C : Cases) {
    const std::string Shown = platform::Utf16ToUtf8(C.Steps);
    const EQRVException E = ScriptError(CursorBody(Open + C.Steps));
    if (C.Refused) {
      EXPECT_EQ(E.ErrorCode(), 1000) << Shown;
      EXPECT_NE(E.ErrorMsg().find(u"(The cursor has no active row)"), std::u16string::npos)
          << Shown << " " << platform::Utf16ToUtf8(E.ErrorMsg());
      EXPECT_EQ(TableIds(), (CursorTexts{u"1", u"2", u"3", u"4"})) << Shown;
      EXPECT_TRUE(Renamed().empty()) << Shown;
    } else {
      EXPECT_EQ(E.ErrorCode(), 0) << Shown << " " << platform::Utf16ToUtf8(E.ErrorMsg());
    }
  }
  EXPECT_EQ(Renamed(), (CursorTexts{u"1", u"3", u"4"}));
}

// A row the check constraint refuses stays the routine's current row, but
// not locked: another session, asked to try once, takes its edit lock
// while the routine still holds the cursor open, and after it lets go the
// routine can change the row with an allowed value.
TEST_F(InterpCursorTest, AnUpdateRefusedByACheckLeavesTheRowUnlocked) {
  M->ExecuteStatement(
      u"CREATE TABLE K (ID INTEGER NOT NULL, Qty INTEGER CONSTRAINT QtyCheck CHECK (Qty > 0) ERROR CODE 20000"
      u" MESSAGE 'Qty must be positive', PRIMARY KEY (ID))");
  for (const char16_t* Row : {u"(1, 10)", u"(2, 20)", u"(3, 30)"})
    M->ExecuteStatement(u"INSERT INTO K (ID, Qty) VALUES " + std::u16string(Row));
  TQRVLocalSessionManager* Other = LoginSession(u"S2");
  OtherSessions.push_back(Other);
  TQRVLocalDatabaseManager* Theirs = OpenQ(*Other);
  ASSERT_NE(Theirs, nullptr);
  Other->SetRowLockRetries(1);
  test::RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  // The other session's attempt, made when the routine logs "probe".
  std::vector<std::u16string> Probes;
  Scope->Context().SetOnLogMessage([&](const std::u16string& Msg) {
    if (Msg != u"probe") {
      Logs.push_back(Msg);
      return;
    }
    std::unique_ptr<TQRVCursor> Holder(Theirs->OpenTable(u"", u"K", false, false));
    Holder->SetRowNumber(2);
    std::unique_ptr<TQRVCursorRow> Held = Holder->CreateRow(false);
    Holder->GetCurrentRow(*Held, false);
    const EQRVException E = test::Raised([&] { Holder->GetCurrentRow(*Held, true); });
    Probes.push_back(E.ErrorCode() == 0 ? std::u16string(u"locked") : IntToText(E.ErrorCode()));
    if (E.ErrorCode() == 0) Holder->Cancel(*Held);
  });
  RunScript(CursorBody(
      u"DECLARE q VARCHAR(10) DEFAULT 'Qty'; PREPARE s FROM 'SELECT ID, Qty FROM K ORDER BY ID'; OPEN c;"
      u" FETCH ABSOLUTE 2 FROM c;"
      u" BEGIN UPDATE c SET q = -5;"
      u" EXCEPTION SET LOG MESSAGE TO CAST(ERRORCODE() AS VARCHAR(10)) || ' ' || ERRORMSG(); END;"
      u" SET LOG MESSAGE TO 'probe'; UPDATE c SET q = 25; FETCH RELATIVE 0 FROM c INTO a, b;"
      u" SET LOG MESSAGE TO CAST(a AS VARCHAR(5)) || '=' || CAST(b AS VARCHAR(5)); CLOSE c;"));
  EXPECT_EQ(Probes, (CursorTexts{u"locked"}));
  ASSERT_EQ(Logs.size(), 2U);
  EXPECT_EQ(Logs[0].rfind(u"20000 ", 0), 0U) << platform::Utf16ToUtf8(Logs[0]);
  EXPECT_NE(Logs[0].find(u"Qty must be positive"), std::u16string::npos) << platform::Utf16ToUtf8(Logs[0]);
  EXPECT_EQ(Logs[1], u"2=25");
  EXPECT_TRUE(Clock.Sleeps().empty());
}

// An INSENSITIVE cursor reads a canned result, the routine's private copy
// of the rows: INSERT, UPDATE and DELETE through it change that copy,
// which the cursor shows at once, and never the table. A SENSITIVE cursor
// whose query cannot be live gets a canned result and behaves the same.
// A REFRESH keeps the copy's changes; CLOSE and OPEN run the query afresh.
TEST_F(InterpCursorTest, AnInsensitiveCursorsChangesStayInItsResult) {
  TQRVLocalSessionManager* Other = LoginSession(u"S2");
  OtherSessions.push_back(Other);
  TQRVLocalDatabaseManager* Theirs = OpenQ(*Other);
  ASSERT_NE(Theirs, nullptr);
  struct ChangeCase {
    std::u16string Cursor;
    std::u16string Steps;
    CursorTexts Expected;
  };
  const std::u16string Open = u"PREPARE s FROM 'SELECT ID, Name FROM T ORDER BY ID'; OPEN c;";
  const std::u16string LogCount = u" SET LOG MESSAGE TO CAST(ROWCOUNT(c) AS VARCHAR(5));";
  const std::u16string LogName = u" SET LOG MESSAGE TO k;";
  const std::vector<ChangeCase> Cases = {
      // Columns by name and by position; the new rows take their places
      // in the result's order.
      {u"INSENSITIVE CURSOR",
       Open + u" INSERT INTO c (k, nm) VALUES (9, 'N9'); INSERT INTO c VALUES (0, 'N0');" + LogCount +
           u" FETCH LAST FROM c (nm) INTO k;" + LogName + u" FETCH FIRST FROM c INTO a;" + LogA,
       {u"6", u"N9", u"0"}},
      {u"INSENSITIVE CURSOR",
       Open + u" FETCH ABSOLUTE 2 FROM c; UPDATE c SET nm = 'changed'; FETCH FIRST FROM c;"
              u" FETCH NEXT FROM c (nm) INTO k;" + LogName + LogCount,
       {u"changed", u"4"}},
      // The row after the deleted one is current.
      {u"INSENSITIVE CURSOR",
       Open + u" FETCH ABSOLUTE 2 FROM c; DELETE FROM c; FETCH RELATIVE 0 FROM c INTO a;" + LogA + LogCount,
       {u"3", u"3"}},
      {u"INSENSITIVE CURSOR", Open + u" INSERT INTO c (k, nm) VALUES (9, 'N9'); REFRESH c;" + LogCount, {u"5"}},
      {u"INSENSITIVE CURSOR",
       Open + u" INSERT INTO c (k, nm) VALUES (9, 'N9'); FETCH FIRST FROM c; DELETE FROM c; CLOSE c; OPEN c;" +
           LogCount + u" FETCH FIRST FROM c INTO a;" + LogA + u" FETCH LAST FROM c INTO a;" + LogA,
       {u"4", u"1", u"4"}},
      {u"SENSITIVE CURSOR",
       u"PREPARE s FROM 'SELECT Grp, COUNT(*) AS n FROM T GROUP BY Grp'; OPEN c;"
       u" IF NOT SENSITIVE(c) THEN SET LOG MESSAGE TO 'canned'; END IF;"
       u" INSERT INTO c VALUES (7, 1);" + LogCount,
       {u"canned", u"4"}},
  };
  for (const ChangeCase& C : Cases) {
    Logs.clear();
    RunScript(CursorBody(C.Steps, C.Cursor));
    EXPECT_EQ(Logs, C.Expected) << platform::Utf16ToUtf8(C.Steps);
    EXPECT_EQ(TableIds(), (CursorTexts{u"1", u"2", u"3", u"4"})) << platform::Utf16ToUtf8(C.Steps);
  }
  auto* Read = static_cast<TQRVLocalStatementManager*>(Theirs->PrepareStatement(u"SELECT ID, Name FROM T ORDER BY ID"));
  std::unique_ptr<TQRVCursor> Rows(Read->Execute());
  EXPECT_EQ(ColumnTexts(*Rows, u"ID"), (CursorTexts{u"1", u"2", u"3", u"4"}));
  EXPECT_EQ(ColumnTexts(*Rows, u"Name"), (CursorTexts{u"N1", u"N2", u"N3", u"N4"}));
  Rows.reset();
  Read->Free();
}

// Only the routine writes its canned result: the same cursor handed back
// WITH RETURN is read-only to the caller, with the routine's own row in
// it; so is a canned result the session's statement hands out.
TEST_F(InterpCursorTest, ACannedResultStaysReadOnlyOutsideTheRoutine) {
  AddRoutine(u"P",
             u"PROCEDURE P() BEGIN DECLARE c INSENSITIVE CURSOR WITH RETURN FOR s;"
             u" PREPARE s FROM 'SELECT ID, Name FROM T ORDER BY ID'; OPEN c;"
             u" INSERT INTO c VALUES (9, 'N9'); END",
             false);
  auto* Proc = static_cast<TQRVLocalProcedureManager*>(M->PrepareProcedure(u"P"));
  std::unique_ptr<TQRVCursor> Returned(Proc->Execute());
  ASSERT_NE(Returned, nullptr);
  EXPECT_EQ(ColumnTexts(*Returned, u"ID"), (CursorTexts{u"1", u"2", u"3", u"4", u"9"}));

  auto* Stmt = static_cast<TQRVLocalStatementManager*>(M->PrepareStatement(u"SELECT ID, Name FROM T ORDER BY ID"));
  Stmt->SetWantLiveResult(false);
  std::unique_ptr<TQRVCursor> Canned(Stmt->Execute());
  ASSERT_NE(Canned, nullptr);
  for (TQRVCursor* Cursor : {Returned.get(), Canned.get()}) {
    std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(true);
    Cursor->InitializeRow(*Row);
    Row->Values().Items(static_cast<TQRVCursorColumn*>(Cursor->CursorColumns().FindByName(u"ID", true))
                            ->SourceColumn()
                            ->Position())
        ->SetAsInteger(8);
    const EQRVException Refused = test::Raised([&] { Cursor->Insert(*Row); });
    EXPECT_EQ(Refused.ErrorCode(), 1000);
    EXPECT_EQ(Refused.ErrorMsg(),
              u"An error occurred with the cursor " + Cursor->Name() +
                  u" (An attempt was made to update a read-only cursor)");
  }
  EXPECT_EQ(ColumnTexts(*Returned, u"ID"), (CursorTexts{u"1", u"2", u"3", u"4", u"9"}));
  EXPECT_EQ(ColumnTexts(*Canned, u"ID"), (CursorTexts{u"1", u"2", u"3", u"4"}));
  Canned.reset();
  Stmt->Free();
  Returned.reset();
  Proc->Free();
  EXPECT_EQ(TableIds(), (CursorTexts{u"1", u"2", u"3", u"4"}));
}

// A SENSITIVE cursor over a live single-table SELECT writes the table
// itself: another session reads the change as soon as the routine made it.
TEST_F(InterpCursorTest, ASensitiveCursorsChangeIsReadByAnotherSession) {
  TQRVLocalSessionManager* Other = LoginSession(u"S2");
  OtherSessions.push_back(Other);
  TQRVLocalDatabaseManager* Theirs = OpenQ(*Other);
  ASSERT_NE(Theirs, nullptr);
  RunScript(CursorBody(
      u"PREPARE s FROM 'SELECT ID, Name FROM T'; OPEN c;"
      u" INSERT INTO c (k, nm) VALUES (9, 'N9'); FETCH FIRST FROM c; UPDATE c SET nm = 'changed';",
      u"SENSITIVE CURSOR"));
  auto* Read = static_cast<TQRVLocalStatementManager*>(Theirs->PrepareStatement(u"SELECT ID, Name FROM T ORDER BY ID"));
  std::unique_ptr<TQRVCursor> Rows(Read->Execute());
  EXPECT_EQ(ColumnTexts(*Rows, u"ID"), (CursorTexts{u"1", u"2", u"3", u"4", u"9"}));
  EXPECT_EQ(ColumnTexts(*Rows, u"Name"), (CursorTexts{u"changed", u"N2", u"N3", u"N4", u"N9"}));
  Rows.reset();
  Read->Free();
}

TEST_F(InterpCursorTest, SensitivityFollowsTheDeclaration) {
  const std::u16string Steps =
      u"PREPARE s FROM 'SELECT ID, Name FROM T'; OPEN c;"
      u" IF SENSITIVE(c) THEN SET LOG MESSAGE TO 'live'; ELSE SET LOG MESSAGE TO 'canned'; END IF;";
  RunScript(CursorBody(Steps));
  RunScript(CursorBody(Steps, u"INSENSITIVE CURSOR"));
  EXPECT_EQ(Logs, (CursorTexts{u"live", u"canned"}));
}

TEST_F(InterpCursorTest, ClosedCursorsAndRowlessUpdatesAreRefused) {
  struct RefusalCase {
    std::u16string Steps;
    std::u16string Detail;
  };
  const std::u16string Open = u"PREPARE s FROM 'SELECT ID FROM T'; OPEN c; ";
  const std::u16string Empty = u"PREPARE s FROM 'SELECT ID FROM T WHERE ID > 100'; OPEN c; ";
  const std::vector<RefusalCase> Cases = {
      {u"FETCH FROM c;", u"An attempt was made to access a closed cursor"},
      {u"UPDATE c SET k = 1;", u"An attempt was made to access a closed cursor"},
      {u"REFRESH c;", u"An attempt was made to access a closed cursor"},
      {u"IF BOF(c) THEN SET a = 1; END IF;", u"An attempt was made to access a closed cursor"},
      {Open + u"CLOSE c; FETCH FROM c;", u"An attempt was made to access a closed cursor"},
      {Empty + u"UPDATE c SET k = 1;", u"The cursor has no active row"},
      {Empty + u"DELETE FROM c;", u"The cursor has no active row"},
  };
  for (const RefusalCase& C : Cases) {
    const EQRVException E = ScriptError(CursorBody(C.Steps));
    EXPECT_EQ(E.ErrorCode(), 1000) << platform::Utf16ToUtf8(C.Steps);
    EXPECT_NE(E.ErrorMsg().find(u"cursor c at line 1"), std::u16string::npos) << platform::Utf16ToUtf8(E.ErrorMsg());
    EXPECT_NE(E.ErrorMsg().find(u"(" + C.Detail + u")"), std::u16string::npos)
        << platform::Utf16ToUtf8(E.ErrorMsg());
  }
  EXPECT_EQ(TableIds(), (CursorTexts{u"1", u"2", u"3", u"4"}));
}

TEST_F(InterpCursorTest, ColumnFunctionsAndReopeningWithFreshValues) {
  RunScript(CursorBody(
      u"PREPARE s FROM 'SELECT ID, Name FROM T WHERE ID > ? ORDER BY ID'; OPEN c USING 2;"
      u" SET LOG MESSAGE TO CAST(COLUMNCOUNT(c) AS VARCHAR(5)) || '|' || COLUMNNAME(c, 1) || '|' ||"
      u" COLUMNNAME(c, 2) || '|' || COLUMNNAME(c, 0) || '|' || COLUMNNAME(c, 3) || '|';"
      u" SET LOG MESSAGE TO CAST(ROWCOUNT(c) AS VARCHAR(5)); CLOSE c; OPEN c USING 0;"
      u" SET LOG MESSAGE TO CAST(ROWCOUNT(c) AS VARCHAR(5));"));
  EXPECT_EQ(Logs, (CursorTexts{u"2|ID|Name|||", u"2", u"4"}));
}

TEST_F(InterpCursorTest, StatementsRunWithTheirErrorsAtTheCallersPlace) {
  RunScript(
      u"BEGIN DECLARE s STATEMENT; DECLARE n INTEGER DEFAULT 3;"
      u" PREPARE s FROM 'DELETE FROM T WHERE ID < ?'; EXECUTE s USING n;"
      u" SET LOG MESSAGE TO CAST(ROWSAFFECTED(s) AS VARCHAR(5)); END");
  EXPECT_EQ(Logs, (CursorTexts{u"2"}));
  EXPECT_EQ(TableIds(), (CursorTexts{u"3", u"4"}));

  // EXECUTE stands at line 1, column 35 (after "SCRIPT ").
  const EQRVException Unprepared = ScriptError(u"BEGIN DECLARE s STATEMENT; EXECUTE s; END");
  EXPECT_EQ(Unprepared.ErrorCode(), 900);
  EXPECT_EQ(Unprepared.ErrorLine(), 1);
  EXPECT_EQ(Unprepared.ErrorColumn(), 35);

  const EQRVException Statement = ScriptError(u"BEGIN DECLARE s STATEMENT; SET LOG MESSAGE TO CAST(ROWSAFFECTED(s) AS VARCHAR(5)); END");
  EXPECT_EQ(Statement.ErrorCode(), 900);
}

// A SELECT INTO run as a statement hands its OUT parameters back to the
// variables given in USING, in the order of the parameters in the text.
TEST_F(InterpCursorTest, OutParametersComeBackThroughUsing) {
  const std::u16string Show =
      u" SET LOG MESSAGE TO COALESCE(t, 'null') || ' ' || CAST(b AS VARCHAR(5)) || ' ' || CAST(a AS VARCHAR(5));";
  const std::u16string Select = u"'SELECT Name, Price INTO ?, ? FROM T WHERE ID = ?'";
  struct OutCase {
    std::u16string Run;
    CursorTexts Expected;
  };
  const std::vector<OutCase> Cases = {
      {u"PREPARE s FROM " + Select + u"; EXECUTE s USING t, b, a;", {u"N3 30 3"}},
      // The same statement run again with a new key.
      {u"PREPARE s FROM " + Select + u"; EXECUTE s USING t, b, a;" + Show + u" SET a = 1; EXECUTE s USING t, b, a;",
       {u"N3 30 3", u"N1 10 1"}},
      {u"EXECUTE IMMEDIATE " + Select + u" USING t, b, a;", {u"N3 30 3"}},
  };
  for (const OutCase& C : Cases) {
    Logs.clear();
    RunScript(u"BEGIN DECLARE s STATEMENT; DECLARE t VARCHAR(10); DECLARE b INTEGER DEFAULT 100;"
              u" DECLARE a INTEGER DEFAULT 3; " +
              C.Run + Show + u" END");
    EXPECT_EQ(Logs, C.Expected) << platform::Utf16ToUtf8(C.Run);
  }
}

TEST_F(InterpCursorTest, ExecuteImmediateNamesTheTextsPlace) {
  RunScript(u"BEGIN EXECUTE IMMEDIATE 'INSERT INTO T (ID) VALUES (?)' USING 20; END");
  EXPECT_EQ(TableIds(), (CursorTexts{u"1", u"2", u"3", u"4", u"20"}));
  // The text stands at line 2, column 20.
  const EQRVException E = ScriptError(u"BEGIN\r\n EXECUTE IMMEDIATE 'SELEKT 1'; END");
  EXPECT_EQ(E.ErrorCode(), 700);
  EXPECT_EQ(E.ErrorLine(), 2);
  EXPECT_EQ(E.ErrorColumn(), 20);
  EXPECT_EQ(E.ErrorMsg().rfind(u"An error occurred with the statement at line 2 and column 20 (", 0), 0U)
      << platform::Utf16ToUtf8(E.ErrorMsg());
  // A failing run frees its statement: the session holds none afterwards.
  const EQRVException Dup = ScriptError(u"BEGIN EXECUTE IMMEDIATE 'INSERT INTO T (ID) VALUES (1)'; END");
  EXPECT_NE(Dup.ErrorCode(), 0);
  int32_t Handle = 0;
  TQRVHandleObject* Object = nullptr;
  EXPECT_FALSE(S->StatementManagers().NextObject(Handle, Object));
}

TEST_F(InterpCursorTest, AProceduresReturnCursorGoesToItsCallerOnly) {
  AddRoutine(u"P",
             u"PROCEDURE P() BEGIN DECLARE c CURSOR WITH RETURN FOR s; DECLARE d CURSOR FOR t;"
             u" PREPARE s FROM 'SELECT ID FROM T WHERE ID > 1 ORDER BY ID'; OPEN c;"
             u" PREPARE t FROM 'SELECT ID FROM T'; OPEN d; END",
             false);
  auto* Proc = static_cast<TQRVLocalProcedureManager*>(M->PrepareProcedure(u"P"));
  std::unique_ptr<TQRVCursor> Result(Proc->Execute());
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(ColumnTexts(*Result, u"ID"), (CursorTexts{u"2", u"3", u"4"}));
  Result.reset();
  Proc->Free();
  // Called from procedural code, the cursor is freed with its statement.
  RunScript(u"BEGIN CALL P(); CALL P(); SET LOG MESSAGE TO 'done'; END");
  EXPECT_EQ(Logs, (CursorTexts{u"done"}));
}

// A returned cursor over a canned result reads the result table of its
// statement's query: freeing the cursor gives that table back before the
// statement (and the table with it) goes, each time it is called.
TEST_F(InterpCursorTest, AReturnedCannedCursorIsFreedBeforeItsQuery) {
  AddRoutine(u"P",
             u"PROCEDURE P() BEGIN DECLARE c CURSOR WITH RETURN FOR s;"
             u" PREPARE s FROM 'SELECT Grp, COUNT(*) AS n FROM T GROUP BY Grp'; OPEN c; END",
             false);
  for (int32_t Call = 0; Call < 2; ++Call) {
    auto* Proc = static_cast<TQRVLocalProcedureManager*>(M->PrepareProcedure(u"P"));
    std::unique_ptr<TQRVCursor> Result(Proc->Execute());
    ASSERT_NE(Result, nullptr);
    EXPECT_EQ(ColumnTexts(*Result, u"Grp"), (CursorTexts{u"0", u"1", u"2"}));
    EXPECT_EQ(ColumnTexts(*Result, u"n"), (CursorTexts{u"1", u"2", u"1"}));
    Result.reset();
    Proc->Free();
  }
}

// The result cursor outlives the procedure's block; the block's other
// cursor was closed with it. Another session shows which tables are still
// open: the result's table cannot be had exclusively while the caller
// holds the cursor, the other cursor's table can.
TEST_F(InterpCursorTest, OnlyTheReturnCursorOutlivesItsBlock) {
  CreateTable(u"U");
  InsertNumbered(u"U", 2);
  AddRoutine(u"P",
             u"PROCEDURE P() BEGIN DECLARE c CURSOR WITH RETURN FOR s; DECLARE d CURSOR FOR t;"
             u" PREPARE s FROM 'SELECT ID FROM T ORDER BY ID'; OPEN c;"
             u" PREPARE t FROM 'SELECT ID FROM U'; OPEN d; FETCH FROM d; END",
             false);
  TQRVLocalSessionManager* Other = LoginSession(u"S2");
  OtherSessions.push_back(Other);
  TQRVLocalDatabaseManager* Theirs = OpenQ(*Other);
  ASSERT_NE(Theirs, nullptr);
  test::RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  const auto StatementsHeld = [this] {
    int32_t Count = 0;
    int32_t Handle = 0;
    TQRVHandleObject* Object = nullptr;
    while (S->StatementManagers().NextObject(Handle, Object)) ++Count;
    return Count;
  };
  const int32_t HeldBefore = StatementsHeld();

  auto* Proc = static_cast<TQRVLocalProcedureManager*>(M->PrepareProcedure(u"P"));
  std::unique_ptr<TQRVCursor> Result(Proc->Execute());
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(ColumnTexts(*Result, u"ID"), (CursorTexts{u"1", u"2", u"3", u"4"}));
  // Only the result's statement is left in the session.
  EXPECT_EQ(StatementsHeld(), HeldBefore + 1);

  const EQRVException Busy =
      test::Raised([&] { std::unique_ptr<TQRVCursor>(Theirs->OpenTable(u"", u"T", true, true)); });
  EXPECT_EQ(Busy.ErrorCode(), 300);
  EXPECT_EQ(Busy.ErrorMsg(), u"Cannot lock the table T in the schema Default for exclusive access");
  const EQRVException Free =
      test::Raised([&] { std::unique_ptr<TQRVCursor>(Theirs->OpenTable(u"", u"U", true, true)); });
  EXPECT_EQ(Free.ErrorCode(), 0) << platform::Utf16ToUtf8(Free.ErrorMsg());

  Result.reset();
  Proc->Free();
  const EQRVException Released =
      test::Raised([&] { std::unique_ptr<TQRVCursor>(Theirs->OpenTable(u"", u"T", true, true)); });
  EXPECT_EQ(Released.ErrorCode(), 0) << platform::Utf16ToUtf8(Released.ErrorMsg());
}

}  // namespace
}  // namespace qrv::interptest
