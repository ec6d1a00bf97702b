// What the managers build on: the evaluation context and its scope, the
// System-user scope, the database raisers, and the parts of the virtual
// table manager that need no files (row errors, the read-only check,
// cursors through the factory, preparing expressions and triggers).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvtrigger.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvlockprobe.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvstoragedouble.h"
#include "foundation/qrvfilemgr_testutil.h"
#include "helpers/qrvtempdir.h"
#include "sql/qrvexpr.h"
#include "sql/qrvvalue.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {
namespace {

using test::ErrorOf;
using test::StorageFixture;

// A table or view manager with no files: every file and row operation
// refuses. InitializeObject prepares what the test lists.
class StubTableManager : public TQRVVirtualTableManager {
 public:
  // The stub adds nothing to the base construction; the database and table pointers go straight to
  // TQRVVirtualTableManager.
  StubTableManager(TQRVStorageDatabaseManager* Database, TQRVVirtualTable* Table)
      : TQRVVirtualTableManager(Database, Table) {}

  using TQRVVirtualTableManager::PrepareExpression;
  using TQRVVirtualTableManager::ResetExpression;

  // Expressions that InitializeObject prepares in order and FinalizeObject resets; the stub stores
  // raw pointers and never deletes them, so each must outlive the manager's open.
  std::vector<TQRVCompiledExpr*> ToPrepare;
  // Goes up on each OpenFiles and down on each CloseFiles, so it shows how many opens have not yet
  // been matched by a close.
  int32_t FilesOpen = 0;

  void OpenFiles() override { ++FilesOpen; }
  void CloseFiles() override { --FilesOpen; }
  // Expressions are prepared before triggers, so a failing expression throws before
  // InitializeTriggers runs; FinalizeObject undoes the two in the opposite order, triggers first.
  void InitializeObject() override {
    for (TQRVCompiledExpr* E : ToPrepare) PrepareExpression(*E);
    InitializeTriggers();
  }
  void FinalizeObject() override {
    ResetTriggers();
    for (TQRVCompiledExpr* E : ToPrepare) ResetExpression(*E);
  }

  // With no files there are no rowset, index, blob or update managers, and every count and size
  // answers 0.
  TQRVRowsetManager* GetRowsetManager() override { return nullptr; }
  TQRVIndexManager* GetIndexManager() override { return nullptr; }
  TQRVBlobManager* GetBlobManager() override { return nullptr; }
  TQRVPublishedUpdatesManager* GetPublishedUpdatesManager() override { return nullptr; }
  int32_t GetRowCount() override { return 0; }
  int32_t GetPhysicalRowCount() override { return 0; }
  int32_t GetRowSize() override { return 0; }
  int32_t GetUpdateCounter() override { return 0; }
  int32_t GetBatchSize() override { return 0; }
  bool GetEncrypted() override { return false; }
  // Columns and indexes come from the table definition itself, which is why Columns() later
  // compares equal to &Table().Columns().
  TQRVColumns* GetColumns() override { return &VirtualTable()->Columns(); }
  TQRVIndexes* GetIndexes() override { return &VirtualTable()->Indexes(); }
  // Any row, refresh, lock, index or stream operation calls Refuse and throws, while batch, flush
  // and unlock calls return without doing anything.
  void InsertRow(TQRVRowValues&, int32_t&, int32_t&, int32_t&, bool) override { Refuse(); }
  void UpdateRow(TQRVRowValues&, int32_t, int32_t, int32_t&) override { Refuse(); }
  void DeleteRow(TQRVRowValues&, int32_t, int32_t, int32_t&) override { Refuse(); }
  bool CheckForChanges(bool) override { return false; }
  void BeginBatchUpdate() override {}
  void FlushBatchUpdate() override {}
  void EndBatchUpdate() override {}
  void AbortBatchUpdate() override {}
  void Flush() override {}
  void Refresh(int32_t, int32_t, int32_t, bool, bool) override { Refuse(); }
  // Refuse is [[noreturn]], so the non-void overrides that only call it need no return statement.
  bool LockAndRefresh(void*, int32_t, int32_t, int32_t, bool, bool, bool) override { Refuse(); }
  void CheckLockVisibility(int32_t, int32_t) override {}
  void Unlock(int32_t) override {}
  void UnlockAll(void*) override {}
  std::unique_ptr<TQRVRowsetRow> CreateNewRow() override { Refuse(); }
  TQRVRowsetRow* GetRow(int32_t, int32_t) override { Refuse(); }
  void PutRow(TQRVRowsetRow*) override {}
  bool CreateIndex(int32_t, bool) override { Refuse(); }
  void BeginAlterIndex(int32_t) override {}
  bool EndAlterIndex(int32_t, bool) override { Refuse(); }
  void CancelAlterIndex(int32_t) override {}
  bool DropIndex(int32_t, bool) override { Refuse(); }
  void ReadBlobStream(int32_t, int32_t, TQRVMemoryStream&, bool) override { Refuse(); }
  void WriteBlobStream(int32_t, int32_t&, TQRVMemoryStream&, int32_t, int32_t&) override { Refuse(); }
  void ReadPublishedUpdatesStream(int32_t&, TQRVMemoryStream&, bool) override { Refuse(); }
  void WritePublishedUpdatesStream(TQRVMemoryStream&, int32_t) override { Refuse(); }

 private:
  // Throws std::logic_error rather than EQRVException, so reaching a refused operation cannot be
  // mistaken for an engine error code.
  [[noreturn]] static void Refuse() { throw std::logic_error("no files in this test"); }
};

using StubList = test::ManagerListDouble<StubTableManager, TQRVVirtualTable>;

// A compiled expression whose text parses to the integer constant 5.
class FiveExpr : public TQRVCompiledExpr {
 public:
  // The text is set so that error messages have a source to point into; Parse below supplies the
  // tree that evaluation uses.
  FiveExpr() { SetExpression(u"5"); }
  ~FiveExpr() override { Clear(); }
  // Builds a one-token tree, an integer constant "5", which is why evaluating Tokens() later
  // yields 5.
  TQRVExprToken* Parse() override {
    auto* T = new TQRVExprToken(ttCONST, toNONE);
    T->SetTokenConstant(u"5");
    T->SetDataType(dtInteger);
    return T;
  }
};

// Each test gets a fresh temporary folder and a StorageFixture on "db" whose table manager list is
// replaced by a StubList.
class StorageServicesTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    F = std::make_unique<StorageFixture>(Path("db"));
    auto L = Create<StubList>(&F->Database());
    // The raw pointer is taken before the unique_ptr moves into the database, which owns the list
    // from then on.
    List = L.get();
    F->Database().SetTableManagers(std::move(L));
  }
  void TearDown() override {
    // Destroys the fixture explicitly, so everything it holds is gone before the base class tears
    // down the temporary folder.
    F.reset();
    TempDirTest::TearDown();
  }
  TQRVBaseTable& Table() { return F->VideoList(); }
  // Path of the database lock file, for probing which byte ranges are locked.
  std::u16string LockFile() { return F->Database().LockManager()->FullFileName(); }

  // Clock is declared before ClockScope, so it is built first and destroyed last, and it outlives
  // the scope that points at it.
  test::RecordingClock Clock;
  TQRVScopedClockSource ClockScope{&Clock};
  std::unique_ptr<StorageFixture> F;
  StubList* List = nullptr;
};

// --- Contexts ------------------------------------------------------------------

// A database whose closes are counted and may fail.
class CountingDatabase : public test::StorageDatabaseDouble {
 public:
  using StorageDatabaseDouble::StorageDatabaseDouble;
  // Incremented before the possible throw, so a failing close is counted too.
  int32_t Closes = 0;
  bool FailClose = false;
  // Every close reached through RestoreDatabaseManager is checked to be an unforced one.
  void Close(bool ForceClose) override {
    ++Closes;
    EXPECT_FALSE(ForceClose);
    if (FailClose) throw EQRVException(402, u"close failed");
  }
};

// Sets every field of A to a non-default value, then checks that Assign carries each one over to
// B, callbacks included.
TEST_F(StorageServicesTest, ContextAssignCopiesEveryField) {
  TQRVEvaluatorContext A;
  int32_t Calls = 0;
  A.SetDatabaseManager(&F->Database());
  A.SetOnProgress([&](int32_t, bool&) { ++Calls; });
  A.SetOnStatusMessage([&](const std::u16string&, bool) { ++Calls; });
  A.SetOnLogMessage([&](const std::u16string&) { ++Calls; });
  A.SetOnNotification([&](TQRVExprToken*, const EQRVException*) { ++Calls; });
  A.SetAborted(true);
  A.SetStatementResult(true);
  A.SetEvaluationState(esStepInto);
  A.SetNotifyExceptions(true);
  EQRVException E(1, u"x");
  A.SetCurException(&E);
  A.SetRetryAfterException(true);
  A.SetLoadingUpdates(true);
  A.SetFoundErrors(true);
  A.SetOperationType(toVerifyRow);
  A.SetCurrentTable(&Table());
  // Two distinct addresses stand for rows; nothing reads them.
  int32_t RowA = 0, RowB = 0;
  // The casts only give two distinct addresses to compare; nothing dereferences them.
  auto* Row = reinterpret_cast<TQRVRowValues*>(&RowA);
  auto* ResultRow = reinterpret_cast<TQRVRowValues*>(&RowB);
  A.SetCurrentRowValues(Row);
  A.SetResultRowValues(ResultRow);
  TQRVEvaluatorContext B;
  B.Assign(A);
  EXPECT_EQ(B.DatabaseManager(), &F->Database());
  // Setting the base database manager also makes it the current one.
  EXPECT_EQ(B.CurrentDatabaseManager(), &F->Database());
  EXPECT_TRUE(B.Aborted() && B.StatementResult() && B.NotifyExceptions() && B.RetryAfterException() &&
              B.LoadingUpdates() && B.FoundErrors());
  EXPECT_EQ(B.EvaluationState(), esStepInto);
  EXPECT_EQ(B.CurException(), &E);
  EXPECT_EQ(B.OperationType(), toVerifyRow);
  EXPECT_EQ(B.CurrentTable(), &Table());
  EXPECT_EQ(B.CurrentRowValues(), Row);
  EXPECT_EQ(B.ResultRowValues(), ResultRow);
  bool Continue = true;
  // All four handlers share Calls, so a total of 4 shows that B invokes A's handlers and each one
  // once.
  B.OnProgress()(1, Continue);
  B.OnStatusMessage()(u"", false);
  B.OnLogMessage()(u"");
  B.OnNotification()(nullptr, nullptr);
  EXPECT_EQ(Calls, 4);
  // A fresh context is all zero.
  TQRVEvaluatorContext Z;
  // A default context has a null database, no handlers, toInsertRow and esRun.
  EXPECT_EQ(Z.DatabaseManager(), nullptr);
  EXPECT_FALSE(Z.Aborted() || Z.OnProgress() || Z.OnNotification());
  EXPECT_EQ(Z.OperationType(), toInsertRow);
  EXPECT_EQ(Z.EvaluationState(), esRun);
}

TEST_F(StorageServicesTest, RestoreDatabaseManagerClosesOnlyAnotherDatabase) {
  CountingDatabase Other(&F->Session(), &F->Database().Vostrel(), F->Files());
  TQRVEvaluatorContext C;
  C.SetDatabaseManager(&F->Database());
  // When the current database is already the base one, restoring closes nothing.
  C.RestoreDatabaseManager();
  EXPECT_EQ(C.CurrentDatabaseManager(), &F->Database());
  C.SetCurrentDatabaseManager(&Other);
  // Switching the current database leaves the base database as it was.
  EXPECT_EQ(C.DatabaseManager(), &F->Database());
  C.RestoreDatabaseManager();
  // Restoring closes the other database once and makes the base current again.
  EXPECT_EQ(Other.Closes, 1);
  EXPECT_EQ(C.CurrentDatabaseManager(), &F->Database());
  // A failing close still brings the base database back.
  Other.FailClose = true;
  C.SetCurrentDatabaseManager(&Other);
  // The close's error 402 reaches the caller, but the current database has already been set back
  // to the base one.
  EXPECT_EQ(ErrorOf([&] { C.RestoreDatabaseManager(); }).first, 402);
  EXPECT_EQ(C.CurrentDatabaseManager(), &F->Database());
}

// The scope gives the evaluator a new context copied from Template and puts the outer context back
// when it is destroyed, including during unwinding.
TEST_F(StorageServicesTest, ContextScopeRestoresTheOuterContextOnEveryPath) {
  test::ScriptedEvaluator& Eval = F->Evaluator();
  TQRVEvaluatorContext* Outer = Eval.Context();
  Outer->SetAborted(false);
  TQRVEvaluatorContext Template;
  Template.SetAborted(true);
  Template.SetOperationType(toDeleteRow);
  try {
    TQRVEvaluatorContextScope Scope(Eval, Template);
    EXPECT_NE(&Scope.Context(), Outer);
    EXPECT_TRUE(Scope.Context().Aborted());
    EXPECT_EQ(Scope.Context().OperationType(), toDeleteRow);
    Scope.Context().SetRetryAfterException(true);
    // Leaves the block by exception, so the scope is restored by its destructor.
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Eval.Context(), Outer);
  EXPECT_FALSE(Outer->Aborted());
  // The flag set inside the scope stays on the scope's own context and does not reach the outer
  // one.
  EXPECT_FALSE(Outer->RetryAfterException());
  EXPECT_EQ(Eval.Depth(), 0);
}

// While the scope lives, the session acts as the System user but still reports the real user's
// name; the scope undoes this on exception too.
TEST_F(StorageServicesTest, SystemUserScopeActsAsSystemAndRestores) {
  test::StorageSessionDouble& S = F->Session();
  TQRVUser* Administrator = S.CurrentUser();
  ASSERT_NE(Administrator, nullptr);
  ASSERT_NE(S.SystemUser(), nullptr);
  EXPECT_NE(S.SystemUser(), Administrator);
  try {
    TQRVSystemUserScope AsSystem(S);
    EXPECT_EQ(S.CurrentUser(), S.SystemUser());
    EXPECT_EQ(S.CurrentUserName(), Administrator->Name()) << "events still name the real user";
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(S.CurrentUser(), Administrator);
  EXPECT_EQ(S.UserDepth(), 0);
  // A maximum depth of 1 shows that exactly one user level was pushed.
  EXPECT_EQ(S.MaxUserDepth, 1);
}

// Each raiser has its own code and puts the database name Vostrel and the given detail, in
// parentheses, into the message.
TEST_F(StorageServicesTest, DatabaseRaisersNameTheDatabase) {
  TQRVStorageDatabaseManager& D = F->Database();
  EXPECT_EQ(ErrorOf([&] { D.RaiseBackupError(u"d"); }),
            std::make_pair(1300, std::u16string(u"Error backing up the database Vostrel (d)")));
  EXPECT_EQ(ErrorOf([&] { D.RaiseRestoreError(u"d"); }),
            std::make_pair(1301, std::u16string(u"Error restoring the database Vostrel (d)")));
  EXPECT_EQ(ErrorOf([&] { D.RaiseSaveUpdatesError(u"d"); }),
            std::make_pair(1304, std::u16string(u"Error saving updates for the database Vostrel (d)")));
  EXPECT_EQ(ErrorOf([&] { D.RaiseLoadUpdatesError(u"d"); }),
            std::make_pair(1305, std::u16string(u"Error loading the updates for the database Vostrel (d)")));
}

// --- Virtual table manager ---------------------------------------------------------

TEST_F(StorageServicesTest, RowErrorsAndTheReadOnlyCheck) {
  // Get with true creates the manager if it is missing, and StubList only creates
  // StubTableManager, so the cast holds.
  auto* M = static_cast<StubTableManager*>(List->Get(&Table(), true));
  EXPECT_EQ(M->VirtualTable(), &Table());
  // A new manager's context already points at its table.
  EXPECT_EQ(M->Context().CurrentTable(), &Table());
  struct Case {
    // Pointers to member functions let one loop check every raiser's code and text.
    void (TQRVVirtualTableManager::*Raise)();
    int32_t Code;
    const char16_t* Text;
  };
  const Case Cases[] = {
      {&TQRVVirtualTableManager::RaiseRowLockError, 1005, u"Cannot lock the row in the table VideoList"},
      {&TQRVVirtualTableManager::RaiseRowUnlockError, 1006, u"Cannot unlock the row in the table VideoList"},
      {&TQRVVirtualTableManager::RaiseRowDeleted, 1007,
       u"The row has been deleted since last cached for the table VideoList"},
      {&TQRVVirtualTableManager::RaiseRowModified, 1008,
       u"The row has been modified since last cached for the table VideoList"},
      {&TQRVVirtualTableManager::RaiseRowNotVisible, 1010, u"The row is no longer visible in the table VideoList"},
  };
  for (const Case& C : Cases) EXPECT_EQ(ErrorOf([&] { (M->*C.Raise)(); }), std::make_pair(C.Code, std::u16string(C.Text)));

  // A table that is not read-only passes without an error.
  M->CheckReadOnly(u"INSERT");
  Table().SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { M->CheckReadOnly(u"INSERT"); }),
            std::make_pair(403, std::u16string(
                                    u"The table VideoList is read-only and this operation cannot be performed (INSERT)")));
  // A system object is exempt: with both flags set, the check passes.
  Table().SetSystemObject(true);
  M->CheckReadOnly(u"DELETE");
  Table().SetSystemObject(false);
  Table().SetReadOnly(false);

  // With the stub's row counts of 0, Empty(false) answers true.
  EXPECT_TRUE(M->Empty(false));
  EXPECT_EQ(M->Columns(), &Table().Columns());
}

// OpenCursor hands the request to the database's OnCreateTableCursor, and without a handler the
// call throws std::logic_error.
TEST_F(StorageServicesTest, CursorsComeFromTheDatabaseFactory) {
  auto* M = static_cast<StubTableManager*>(List->Get(&Table(), true));
  EXPECT_THROW(M->OpenCursor(u"C", false, false, true), std::logic_error);
  std::vector<std::tuple<std::u16string, bool, bool, bool>> Calls;
  F->Database().OnCreateTableCursor = [&](TQRVVirtualTableManager& Manager, std::u16string_view Name, bool ReadOnly,
                                          bool Exclusive, bool Indexed) -> TQRVCursor* {
    EXPECT_EQ(&Manager, M);
    Calls.emplace_back(std::u16string(Name), ReadOnly, Exclusive, Indexed);
    // The returned cursor is never used, so null is enough here.
    return nullptr;
  };
  M->OpenCursor(u"A", false, true, true);
  Table().SetReadOnly(true);
  // The table is read-only now, so the factory receives ReadOnly true although false was passed;
  // Exclusive and Indexed pass through unchanged, as the recorded B tuple shows.
  M->OpenCursor(u"B", false, false, false);
  Table().SetReadOnly(false);
  EXPECT_EQ(Calls, (std::vector<std::tuple<std::u16string, bool, bool, bool>>{{u"A", false, true, true},
                                                                              {u"B", true, false, false}}));
}

TEST_F(StorageServicesTest, PreparedExpressionsRunAndRefusedOnesFailWith700) {
  auto* M = static_cast<StubTableManager*>(List->Get(&Table(), true));
  FiveExpr Five;
  // Preparing initializes the expression through the session's evaluator exactly once.
  M->PrepareExpression(Five);
  EXPECT_EQ(F->Evaluator().Initializes, 1);
  F->Evaluator().Evaluate(Five.Tokens());
  EXPECT_EQ(Five.Tokens()->Value()->AsInteger(), 5);
  // Resetting leaves the tree in place but clears the value computed for its root.
  M->ResetExpression(Five);
  EXPECT_EQ(Five.Tokens()->Value(), nullptr);

  F->Evaluator().Refuse = true;
  EXPECT_EQ(ErrorOf([&] { M->PrepareExpression(Five); }),
            std::make_pair(700, std::u16string(u"An error was found in the expression at line 1 and column 1 "
                                               u"(The expression cannot be evaluated)")));
}

// A plain compiled expression has no Parse of its own, so preparing the column default fails
// during the open; the open must then undo everything it did.
TEST_F(StorageServicesTest, ExpressionWithoutATreeFailsTheOpenAndLeavesNothing) {
  TQRVColumn* Name = static_cast<TQRVColumn*>(Table().Columns().FindByName(u"Name", true));
  Name->SetDefaulted(true);
  Name->DefaultExpr()->SetExpression(u"'none'");
  // Creating the manager before Open lets the test fill ToPrepare; Open reuses this manager and
  // removes it when it fails.
  TQRVSchemaObjectManager* Probe = List->Get(&Table(), true);
  static_cast<StubTableManager*>(Probe)->ToPrepare = {Name->DefaultExpr()};
  EXPECT_EQ(ErrorOf([&] { List->Open(&Table(), ltShared); }),
            std::make_pair(700, std::u16string(u"An error was found in the Name column default expression at line 1 "
                                               u"and column 1 (The expression cannot be evaluated)")));
  EXPECT_EQ(List->Get(&Table(), false), nullptr) << "no manager stays";
  EXPECT_EQ(Table().LockState(), 0);
  // No byte in VideoList's 4096-byte lock range starting at 12289 is still locked.
  EXPECT_TRUE(test::LockedRanges(LockFile(), 12289, 4096).empty()) << "no lock stays";
}

TEST_F(StorageServicesTest, TriggersArePreparedUnlessTheTableIsMaintained) {
  auto* M = static_cast<StubTableManager*>(List->Get(&Table(), true));
  // With no triggers, initializing and resetting touch the evaluator not at all.
  M->InitializeTriggers();
  M->ResetTriggers();
  EXPECT_EQ(F->Evaluator().Initializes, 0) << "no triggers";

  std::unique_ptr<TQRVConfigObject> Obj = Table().Triggers().GetNewObject();
  auto* Trigger = static_cast<TQRVTrigger*>(Obj.get());
  Trigger->SetName(u"Audit");
  Trigger->SetActionTime(1);
  Trigger->SetActionType(1);
  Trigger->Definition().SetExpression(u"BEGIN\nEND");
  Table().Triggers().Add(std::move(Obj));
  // Bodies have no tree yet: the open fails and leaves the context as it was.
  const auto [Code, Msg] = ErrorOf([&] { M->InitializeTriggers(); });
  EXPECT_EQ(Code, 700);
  // The message names the trigger definition by its TypeName.
  EXPECT_EQ(Msg, u"An error was found in the " + Trigger->Definition().TypeName() +
                     u" at line 1 and column 1 (The expression cannot be evaluated)");
  // After the failure the evaluator's context depth is back to 0.
  EXPECT_EQ(F->Evaluator().Depth(), 0);
  // Under maintenance, triggers are not prepared, so the same unparsable body no longer fails.
  Table().SetMaintenance(true);
  M->InitializeTriggers();
  M->ResetTriggers();
  Table().SetMaintenance(false);
}

}  // namespace
}  // namespace qrv
