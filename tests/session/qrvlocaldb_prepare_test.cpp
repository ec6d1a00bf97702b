// What a local database hands out for SQL and routines: prepared statement
// and procedure managers (registered in both handle tables, nothing left
// behind when the text does not prepare, failures logged with their own
// function codes), routine managers under a shared lock, plain query
// cursors, and statements run once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "engine/qrvparam.h"
#include "execution/qrvindexedcursor.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvhandle.h"
#include "session/qrvprocmgr.h"
#include "session/qrvscriptmgr.h"
#include "session/qrvstmtmgr.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvviewmgr.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::qmtest {
namespace {

class PrepareOnDatabaseTest : public QueryManagerTest {
 protected:
  void SetUp() override {
    QueryManagerTest::SetUp();
    // Table T gets four rows with IDs 1 to 4. The prepared query with ID > 2 returns 3 and 4, and
    // the executed insert of 9 is read back after them.
    CreateTable(u"T", true);
    InsertNumbered(u"T", 4);
  }

  // A procedure Name without parameters and with an empty body.
  void AddEmptyProcedure(const std::u16string& Name) {
    TQRVSchema& Schema = *M->Catalog()->DefaultSchema();
    // Catalog changes are made between BeginUpdate and EndUpdate, and this pair brackets the whole
    // build of the procedure, the Add included.
    M->CatalogManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Procedures().GetNewObject(S->CurrentUser());
    auto* Procedure = static_cast<TQRVRoutine*>(Obj.get());
    Procedure->SetName(Name);
    // The routine gets its own lock slot from the catalog before it is added. The lock tests below
    // read LockState on this routine.
    Procedure->SetLockSlot(M->Catalog()->GetNewRoutineLockSlot());
    // The body text is kept as written, CRLF line breaks included. The routine test compares
    // Expression() with this exact string after a refused ALTER.
    Procedure->Definition().SetExpression(u"PROCEDURE " + Name + u"()\r\nBEGIN\r\nEND");
    Procedure->GrantDefaultPrivileges();
    // Add takes ownership of Obj, which is empty after the move; Procedure is not used again.
    Schema.Procedures().Add(std::move(Obj));
    M->CatalogManager()->EndUpdate();
  }
  TQRVRoutine* Routine(const std::u16string& Name) const {
    return static_cast<TQRVRoutine*>(M->Catalog()->DefaultSchema()->Routines().FindByName(Name, true));
  }
  // The managers registered in the session's and the database's tables.
  static int32_t RegisteredCount(const TQRVHandleObjects& Table) {
    // Walks the table with NextObject from handle 0 until it reports no more entries. The Object
    // it fills in is ignored, so only the number of registrations counts.
    int32_t Count = 0;
    int32_t Handle = 0;
    TQRVHandleObject* Object = nullptr;
    while (Table.NextObject(Handle, Object)) ++Count;
    return Count;
  }
  std::pair<int32_t, int32_t> StatementHandles() const {
    // Returns the pair (session table, database table). A successful prepare should raise both
    // counts by one, and Free should bring both back.
    return {RegisteredCount(S->StatementManagers()), RegisteredCount(M->StatementManagers())};
  }
  std::pair<int32_t, int32_t> ProcedureHandles() const {
    return {RegisteredCount(S->ProcedureManagers()), RegisteredCount(M->ProcedureManagers())};
  }
  // The last event logged as an error, as (function code, error code).
  std::pair<int32_t, int32_t> LastError() const {
    // Takes the last event that Events returns. With nothing logged it gives (0, 0), which matches
    // none of the expected pairs.
    const std::vector<test::LoggedEvent> Logged = Events(*S);
    if (Logged.empty()) return {0, 0};
    return {Logged.back().FunctionCode, Logged.back().ErrorCode};
  }
  TQRVLocalDatabaseManager* OpenQInSecondSession() {
    TQRVLocalSessionManager* Other = LoginSession(u"S2");
    // The second session is recorded in OtherSessions before Q is opened in it, so a test can keep
    // just the returned database manager.
    OtherSessions.push_back(Other);
    return OpenQ(*Other);
  }
};

TEST_F(PrepareOnDatabaseTest, PreparedStatementIsRegisteredAndRuns) {
  const auto Before = StatementHandles();
  // dynamic_cast yields null if the manager handed out is not the local statement kind, and the
  // ASSERT then stops the test.
  auto* Stmt = dynamic_cast<TQRVLocalStatementManager*>(M->PrepareStatement(u"SELECT ID FROM T WHERE ID > ?"));
  ASSERT_NE(Stmt, nullptr);
  EXPECT_EQ(StatementHandles(), std::make_pair(Before.first + 1, Before.second + 1));
  EXPECT_EQ(M->StatementManagers().FindObject(Stmt->Handle()), Stmt);
  // The single ? placeholder gives exactly one parameter value.
  ASSERT_EQ(Stmt->ParamValues().Count(), 1);
  Stmt->ParamValues().Items(0)->SetAsInteger(2);
  std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
  ASSERT_NE(Cursor, nullptr);
  // With the parameter set to 2, the cursor holds IDs 3 and 4 in that order.
  EXPECT_EQ(ColumnTexts(*Cursor, u"ID"), (std::vector<std::u16string>{u"3", u"4"}));
  // The cursor is released before its statement manager is freed.
  Cursor.reset();
  Stmt->Free();
  // Free takes the manager out of both handle tables.
  EXPECT_EQ(StatementHandles(), Before);
}

TEST_F(PrepareOnDatabaseTest, InvalidSqlFreesTheManagerAndReportsFromTheStart) {
  // The start position, when set, is where the error is reported: the
  // text's own position is what a caller without one sees. Each of the
  // two is taken on its own, also when the error is on a later line of
  // the text: procedural code passes the place of the whole statement.
  struct Case {
    std::u16string Text;
    int32_t StartLine;
    int32_t StartColumn;
    int32_t Line;
    int32_t Column;
  };
  const std::u16string OneLine = u"SELECT FROM T";
  const std::u16string TwoLines = u"SELECT\r\n   FROM T";
  const std::vector<Case> Cases = {{OneLine, 0, 0, 1, 8},  {OneLine, 7, 12, 7, 12}, {OneLine, 4, 0, 4, 8},
                                   {TwoLines, 0, 0, 2, 4}, {TwoLines, 5, 0, 5, 4},  {TwoLines, 0, 9, 2, 9},
                                   {TwoLines, 5, 9, 5, 9}};
  const auto Before = StatementHandles();
  for (const Case& C : Cases) {
    // Raised runs the call and hands back the EQRVException it threw.
    const EQRVException E = Raised([&] { M->PrepareStatement(C.Text, C.StartLine, C.StartColumn); });
    SCOPED_TRACE(platform::Utf16ToUtf8(C.Text) + " from " + std::to_string(C.StartLine) + ":" +
                 std::to_string(C.StartColumn));
    EXPECT_EQ(E.ErrorCode(), 700);
    EXPECT_EQ(E.ErrorLine(), C.Line);
    EXPECT_EQ(E.ErrorColumn(), C.Column);
    // The message must name the same line and column as the exception's fields.
    EXPECT_NE(E.ErrorMsg().find(u"at line " + IntToText(C.Line) + u" and column " + IntToText(C.Column)),
              std::u16string::npos)
        << platform::Utf16ToUtf8(E.ErrorMsg());
    // Each failed prepare is logged with the prepare-statement function code and error 700.
    EXPECT_EQ(LastError(), std::make_pair(EventPrepareStatement, 700));
    // The manager built for the failing text is gone from both tables after each case.
    EXPECT_EQ(StatementHandles(), Before);
  }
  // A missing table fails in validation, after the parse: the same path.
  const EQRVException Missing = Raised([&] { M->PrepareStatement(u"SELECT * FROM Nowhere"); });
  EXPECT_EQ(Missing.ErrorCode(), 700);
  EXPECT_EQ(StatementHandles(), Before);
  // The database is still usable.
  auto* Good = dynamic_cast<TQRVLocalStatementManager*>(M->PrepareStatement(u"SELECT * FROM T"));
  ASSERT_NE(Good, nullptr);
  Good->Free();
}

TEST_F(PrepareOnDatabaseTest, ClosedDatabaseRefusesEveryPrepare) {
  // CloseDatabase takes the pointer by reference and nulls it, as the session test shows. So a
  // copy is passed, and M still points at the closed manager whose refusals are checked.
  TQRVDatabaseManager* Closing = M;
  S->CloseDatabase(Closing);
  ASSERT_FALSE(M->Opened());
  struct Case {
    std::function<void()> Prepare;
    std::u16string Detail;
    int32_t Event;
  };
  // The detail in parentheses is the operation and its text. The start position given in the
  // second case does not show in it.
  const std::vector<Case> Cases = {
      {[&] { M->PrepareStatement(u"SELECT 1"); }, u"PREPARE STATEMENT SELECT 1", EventPrepareStatement},
      {[&] { M->PrepareStatement(u"SELECT 2", 3, 4); }, u"PREPARE STATEMENT SELECT 2", EventPrepareStatement},
      {[&] { M->PrepareProcedure(u"P"); }, u"PREPARE PROCEDURE P", EventPrepareProcedure},
      {[&] { M->PrepareScript(u"BEGIN END"); }, u"PREPARE SCRIPT BEGIN END", EventPrepareScript},
  };
  for (const Case& C : Cases) {
    const EQRVException E = Raised(C.Prepare);
    EXPECT_EQ(E.ErrorCode(), 402);
    EXPECT_EQ(E.ErrorMsg(), u"The database Q must be open in order to perform this operation (" + C.Detail + u")");
    EXPECT_EQ(LastError(), std::make_pair(C.Event, 402)) << platform::Utf16ToUtf8(C.Detail);
  }
  // M is pointed at a freshly opened Q, since the manager closed above stays closed.
  M = OpenQ(*S);
}

TEST_F(PrepareOnDatabaseTest, PreparedProcedureHoldsItsRoutineShared) {
  AddEmptyProcedure(u"P");
  const auto Before = ProcedureHandles();
  // An unknown procedure name is refused with 401 and logged under the prepare-procedure code. No
  // manager is left registered.
  const EQRVException Missing = Raised([&] { M->PrepareProcedure(u"Nope"); });
  EXPECT_EQ(Missing.ErrorCode(), 401);
  EXPECT_EQ(LastError(), std::make_pair(EventPrepareProcedure, 401));
  EXPECT_EQ(ProcedureHandles(), Before);

  auto* Proc = dynamic_cast<TQRVLocalProcedureManager*>(M->PrepareProcedure(u"P"));
  ASSERT_NE(Proc, nullptr);
  EXPECT_EQ(ProcedureHandles(), std::make_pair(Before.first + 1, Before.second + 1));
  ASSERT_NE(Proc->RoutineManager(), nullptr);
  // The prepared procedure keeps a routine manager whose presence goes with a shared lock on P.
  EXPECT_NE(Routine(u"P")->LockState() & lsSharedLocked, 0);
  // Another session cannot take it exclusively while it is prepared.
  TQRVLocalDatabaseManager* Other = OpenQInSecondSession();
  // The exclusive open from the second session fails with 300 while that shared lock is held.
  const EQRVException Locked = Raised([&] {
    Other->RoutineManagers()->Open(
        static_cast<TQRVRoutine*>(Other->Catalog()->DefaultSchema()->Routines().FindByName(u"P", true)),
        ltExclusive);
  });
  EXPECT_EQ(Locked.ErrorCode(), 300);
  Proc->Free();
  EXPECT_EQ(ProcedureHandles(), Before);
  // Freeing the procedure manager clears the shared lock bit on P.
  EXPECT_EQ(Routine(u"P")->LockState() & lsSharedLocked, 0);
}

TEST_F(PrepareOnDatabaseTest, PreparedScriptIsRegisteredAndABadOneLeavesNothing) {
  const auto Scripts = [&] {
    return std::make_pair(RegisteredCount(S->ScriptManagers()), RegisteredCount(M->ScriptManagers()));
  };
  const auto Before = Scripts();
  // A misspelled keyword in the body fails the prepare with 700, logged under the prepare-script
  // code, and nothing stays registered.
  const EQRVException Bad = Raised([&] { M->PrepareScript(u"SCRIPT BEGIN SELEKT END"); });
  EXPECT_EQ(Bad.ErrorCode(), 700);
  EXPECT_EQ(LastError(), std::make_pair(EventPrepareScript, 700));
  EXPECT_EQ(Scripts(), Before);
  auto* Script = dynamic_cast<TQRVLocalScriptManager*>(M->PrepareScript(u"SCRIPT (x INTEGER) BEGIN END"));
  ASSERT_NE(Script, nullptr);
  EXPECT_EQ(Scripts(), std::make_pair(Before.first + 1, Before.second + 1));
  Script->Free();
  EXPECT_EQ(Scripts(), Before);
}

TEST_F(PrepareOnDatabaseTest, OpenRoutineTakesASharedLockUntilClosed) {
  AddEmptyProcedure(u"P");
  // An empty schema name finds P in the default schema.
  TQRVRoutineManager* Opened = M->OpenRoutine(u"", u"P");
  ASSERT_NE(Opened, nullptr);
  EXPECT_EQ(Opened->Routine(), Routine(u"P"));
  EXPECT_NE(Routine(u"P")->LockState() & lsSharedLocked, 0);
  TQRVLocalDatabaseManager* Other = OpenQInSecondSession();
  auto* Theirs = static_cast<TQRVRoutine*>(Other->Catalog()->DefaultSchema()->Routines().FindByName(u"P", true));
  const EQRVException Locked = Raised([&] { Other->RoutineManagers()->Open(Theirs, ltExclusive); });
  EXPECT_EQ(Locked.ErrorCode(), 300);
  // So is the statement that would change it under the holder.
  const EQRVException Altered =
      Raised([&] { Other->ExecuteStatement(u"ALTER PROCEDURE P () BEGIN SET LOG MESSAGE TO 'new'; END"); });
  EXPECT_EQ(Altered.ErrorCode(), 300) << platform::Utf16ToUtf8(Altered.ErrorMsg());
  EXPECT_EQ(Routine(u"P")->Definition().Expression(), u"PROCEDURE P()\r\nBEGIN\r\nEND");
  // Shared opens live side by side.
  TQRVRoutineManager* Shared = Other->OpenRoutine(u"", u"P");
  Shared->Close(false, true, true);
  Opened->Close(false, true, true);
  auto* Exclusive = Other->RoutineManagers()->Open(Theirs, ltExclusive);
  ASSERT_NE(Exclusive, nullptr);
  Exclusive->Close(false, true, true);
  // With the lock released the ALTER goes through.
  Other->ExecuteStatement(u"ALTER PROCEDURE P () BEGIN SET LOG MESSAGE TO 'new'; END");

  // An unknown routine and an unknown schema are both refused with 401.
  const EQRVException Missing = Raised([&] { M->OpenRoutine(u"", u"Nope"); });
  EXPECT_EQ(Missing.ErrorCode(), 401);
  const EQRVException NoSchema = Raised([&] { M->OpenRoutine(u"Elsewhere", u"P"); });
  EXPECT_EQ(NoSchema.ErrorCode(), 401);
}

TEST_F(PrepareOnDatabaseTest, QueryTableIsAPlainSharedCursor) {
  std::unique_ptr<TQRVCursor> Cursor(M->OpenQueryTable(u"", u"T", false));
  ASSERT_NE(Cursor, nullptr);
  // The table cursor is the plain local kind, not the indexed one, and it takes no exclusive lock.
  EXPECT_EQ(dynamic_cast<TQRVIndexedLocalCursor*>(Cursor.get()), nullptr);
  EXPECT_NE(dynamic_cast<TQRVLocalCursor*>(Cursor.get()), nullptr);
  EXPECT_FALSE(Cursor->Exclusive());
  // ReadOnly follows the last argument: false here, true for the second session's cursor.
  EXPECT_FALSE(Cursor->ReadOnly());
  EXPECT_EQ(ColumnTexts(*Cursor, u"ID").size(), 4U);
  // A second session opens it too: no exclusive lock was taken.
  TQRVLocalDatabaseManager* Other = OpenQInSecondSession();
  // The second session opens T while the first cursor is still open.
  std::unique_ptr<TQRVCursor> Theirs(Other->OpenQueryTable(u"", u"T", true));
  EXPECT_TRUE(Theirs->ReadOnly());
  Theirs.reset();
  Cursor.reset();

  const EQRVException Missing = Raised([&] { M->OpenQueryTable(u"", u"Nope", false); });
  EXPECT_EQ(Missing.ErrorCode(), 401);
  // A missing table is refused with 401 and logged under the open-table code.
  EXPECT_EQ(LastError(), std::make_pair(EventOpenTable, 401));
}

TEST_F(PrepareOnDatabaseTest, ExecuteStatementRunsOnceAndLeavesNothing) {
  const auto Before = StatementHandles();
  M->ExecuteStatement(u"INSERT INTO T (ID, Grp, Name, Price) VALUES (9, 0, 'N9', 90)");
  M->ExecuteStatement(u"SELECT * FROM T");
  // Neither call leaves a statement manager registered, whether or not the statement returns rows.
  EXPECT_EQ(StatementHandles(), Before);
  std::unique_ptr<TQRVCursor> Cursor(M->OpenQueryTable(u"", u"T", true));
  // The row with ID 9 comes after the four fixture rows.
  EXPECT_EQ(ColumnTexts(*Cursor, u"ID"), (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"9"}));
  Cursor.reset();
  // A failing run frees its manager too.
  const EQRVException Duplicate =
      Raised([&] { M->ExecuteStatement(u"INSERT INTO T (ID, Grp, Name, Price) VALUES (9, 0, 'N9', 90)"); });
  EXPECT_NE(Duplicate.ErrorCode(), 0);
  EXPECT_EQ(StatementHandles(), Before);
}

}  // namespace
}  // namespace qrv::qmtest
