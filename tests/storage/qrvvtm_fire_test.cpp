// The public row operations of a virtual table manager over a manager
// double that keeps no rows: read-only and privilege checks, the row-lock
// protocol of Update and Delete, and trigger firing around InsertRow
// (order, conditions, abort, ERROR triggers and retries, the System user,
// the event log) and the UPDATE OF column test.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/qrvconfig.h"
#include "engine/qrvsettings.h"
#include "foundation/qrverror.h"
#include "helpers/qrvstoragedouble.h"
#include "helpers/qrvtempdir.h"
#include "qrvvtm_testutil.h"
#include "storage/qrvstorageservices.h"

namespace qrv {
namespace {

using test::AddTestTrigger;
using test::BufferRowValues;
using test::RecordingTableManager;
using test::StorageFixture;
using test::TriggerNameOf;

// Each test gets a fresh fixture whose RecordingTableManager works on the VideoList table and
// records the calls it receives. The evaluator hook stands in for running a trigger body: it
// appends the trigger's name to Fired and the session's current user to Users, so both vectors
// grow in step with one entry per body run, and then it runs any action registered in Actions
// under that name.
class VtmFireTest : public test::TempDirTest {
 public:
  // The base SetUp runs first because Path needs the temporary folder it makes. Row is built over
  // the table's own columns, so Column(u"Name") and the trigger row bindings refer to the same
  // column set.
  void SetUp() override {
    test::TempDirTest::SetUp();
    F = std::make_unique<StorageFixture>(Path("cfg"));
    Table = &F->VideoList();
    Manager = std::make_unique<RecordingTableManager>(&F->Database(), Table);
    Row = Create<BufferRowValues>(0, &Table->Columns());
    // The hook captures this, so Fired, Users and Actions must outlive every Insert, Update or
    // Delete a test makes.
    F->Evaluator().OnExecuteRoutineBody = [this](TQRVExprToken* Body, TQRVEvaluatorContext& Context) {
      const std::u16string Name = TriggerNameOf(Body);
      Fired.push_back(Name);
      Users.push_back(F->Session().CurrentUser());
      if (auto It = Actions.find(Name); It != Actions.end()) It->second(Context);
    };
  }
  // Manager and Row were built from F's database and table, so they are released before F and
  // before the temporary folder goes.
  void TearDown() override {
    Manager.reset();
    Row.reset();
    F.reset();
    test::TempDirTest::TearDown();
  }

  // Number, Version and Counter are discarded; only the manager's boolean result matters here.
  bool Insert() {
    int32_t Number = 0, Version = 0, Counter = 0;
    return Manager->Insert(*Row, Number, Version, Counter, false);
  }
  // Row 7, version 2 and counter 3 are fixed values that reappear in the recorded call texts. The
  // fixture itself is passed as the lock owner, which the "already held" cases rely on.
  bool Update(int32_t RowNumber = 7) {
    int32_t Counter = 3;
    return Manager->Update(this, *Row, RowNumber, 2, Counter);
  }
  bool Delete(int32_t RowNumber = 7) {
    int32_t Counter = 3;
    return Manager->Delete(this, *Row, RowNumber, 2, Counter);
  }
  // Turns literals into a vector so EXPECT_EQ can compare it against Fired and print both on
  // failure.
  std::vector<std::u16string> Names(std::initializer_list<const char16_t*> List) {
    std::vector<std::u16string> Result;
    for (const char16_t* N : List) Result.emplace_back(N);
    return Result;
  }

  std::unique_ptr<StorageFixture> F;
  TQRVBaseTable* Table = nullptr;
  std::unique_ptr<RecordingTableManager> Manager;
  std::unique_ptr<BufferRowValues> Row;
  std::vector<std::u16string> Fired;
  std::vector<TQRVUser*> Users;
  std::map<std::u16string, std::function<void(TQRVEvaluatorContext&)>> Actions;
};

// Only EQRVException is caught. Any other exception escapes and fails the test, and an action that
// returns normally is reported with the code it was expected to raise.
void ExpectError(const std::function<void()>& Action, int32_t Code, const std::u16string& Message) {
  try {
    Action();
    ADD_FAILURE() << "no error " << Code;
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), Code);
    EXPECT_EQ(E.ErrorMsg(), Message);
  }
}

// Every operation on a read-only table is refused with 403 before the manager sees a call. Marking
// the table as a system object lets the same insert through.
TEST_F(VtmFireTest, ReadOnlyTableRefusesEachOperationButASystemTableDoesNot) {
  Table->SetReadOnly(true);
  Row->Column(u"Name").SetAsString(u"x");
  const std::u16string Text = u"The table VideoList is read-only and this operation cannot be performed (";
  ExpectError([&] { Insert(); }, 403, Text + u"INSERT)");
  ExpectError([&] { Update(); }, 403, Text + u"UPDATE)");
  ExpectError([&] { Delete(); }, 403, Text + u"DELETE)");
  EXPECT_TRUE(Manager->Calls.empty());
  Table->SetSystemObject(true);
  EXPECT_TRUE(Insert());
}

// Each pass refuses just one privilege. The single recorded check must name the table and that
// privilege, and the empty Calls shows the refusal comes before any row work.
TEST_F(VtmFireTest, MissingPrivilegeGives503WithTheOperation) {
  struct TCase {
    int32_t Privilege;
    std::function<bool(VtmFireTest&)> Run;
    std::u16string Operation;
  };
  Row->Column(u"Name").SetAsString(u"x");
  const TCase Cases[] = {{PrivilegeInsert, [](VtmFireTest& T) { return T.Insert(); }, u"INSERT"},
                         {PrivilegeUpdate, [](VtmFireTest& T) { return T.Update(); }, u"UPDATE"},
                         {PrivilegeDelete, [](VtmFireTest& T) { return T.Delete(); }, u"DELETE"}};
  for (const TCase& C : Cases) {
    F->Session().RefusedPrivileges = {C.Privilege};
    F->Session().PrivilegeChecks.clear();
    ExpectError([&] { C.Run(*this); }, 503,
                u"The current user does not have the proper privileges to perform this operation (" + C.Operation +
                    u")");
    ASSERT_EQ(F->Session().PrivilegeChecks.size(), 1u);
    EXPECT_EQ(F->Session().PrivilegeChecks[0].Object, Table);
    EXPECT_EQ(F->Session().PrivilegeChecks[0].Privilege, C.Privilege);
  }
  EXPECT_TRUE(Manager->Calls.empty());
}

// No column of Row was set, so nothing counts as modified. Update returns false without locking,
// writing or firing the BEFORE UPDATE trigger.
TEST_F(VtmFireTest, UpdateWithoutModifiedValuesDoesNothing) {
  AddTestTrigger(*Table, u"BU", tatBefore, ttyUpdate);
  EXPECT_FALSE(Update());
  EXPECT_TRUE(Manager->Calls.empty());
  EXPECT_TRUE(Fired.empty());
}

// In the first pass LockTaken is left as the call found it and Unlock follows the write. The
// recorded flag texts are compared as whole strings, not decoded.
TEST_F(VtmFireTest, OptimisticUpdateHoldsTheRowOnlyDuringTheCall) {
  F->Session().SetRowLockProtocol(rpOptimistic);
  Row->Column(u"Name").SetAsString(u"x");
  EXPECT_TRUE(Update());
  EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"LockAndRefresh 7 F F T", "UpdateRow 7", "Unlock 7"}));
  // A row the owner held already stays held.
  Manager->Calls.clear();
  // LockTaken false stands for a row the owner already held, so no Unlock may follow.
  Manager->LockTaken = false;
  EXPECT_TRUE(Update());
  EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"LockAndRefresh 7 F F T", "UpdateRow 7"}));
  // A failing write still releases the lock the call took.
  Manager->Calls.clear();
  // Both restored: the lock is taken here again, and OnUpdateRow throws from inside the write.
  Manager->LockTaken = true;
  Manager->OnUpdateRow = [] { throw EQRVException(1004, u"violated"); };
  ExpectError([&] { Update(); }, 1004, u"violated");
  EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"LockAndRefresh 7 F F T", "UpdateRow 7", "Unlock 7"}));
}

// Pessimistic is the session's default, which the ASSERT pins down. The row is refreshed without
// taking or releasing a lock.
TEST_F(VtmFireTest, PessimisticUpdateRefreshesWithoutLocking) {
  ASSERT_EQ(F->Session().RowLockProtocol(), rpPessimistic);
  Row->Column(u"Name").SetAsString(u"x");
  EXPECT_TRUE(Update());
  EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"Refresh 7 F F", "UpdateRow 7"}));
}

// Under both protocols Delete takes the lock. Its second flag is T where Update's is F.
TEST_F(VtmFireTest, DeleteAlwaysLocksAndForcesTheCheck) {
  for (TQRVRowLockProtocol Protocol : {rpPessimistic, rpOptimistic}) {
    F->Session().SetRowLockProtocol(Protocol);
    Manager->Calls.clear();
    Manager->LockTaken = true;
    EXPECT_TRUE(Delete());
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"LockAndRefresh 7 F T T", "DeleteRow 7", "Unlock 7"}));
    // Locked by the same owner before: locked after.
    Manager->Calls.clear();
    Manager->LockTaken = false;
    EXPECT_TRUE(Delete());
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"LockAndRefresh 7 F T T", "DeleteRow 7"}));
  }
}

// Triggers are added out of name order on purpose. BEFORE bodies run in the order they were added
// (B1, then B2 through ttyAll), then AFTER ones (A2, A1), and the update-only U1 never runs. Every
// body sees the System user, and the caller is current again afterwards.
TEST_F(VtmFireTest, InsertTriggersFireInCollectionOrderAsTheSystemUser) {
  AddTestTrigger(*Table, u"A2", tatAfter, ttyInsert);
  AddTestTrigger(*Table, u"B1", tatBefore, ttyInsert);
  AddTestTrigger(*Table, u"B2", tatBefore, ttyAll);
  AddTestTrigger(*Table, u"U1", tatBefore, ttyUpdate);
  AddTestTrigger(*Table, u"A1", tatAfter, ttyAll);
  TQRVUser* Caller = F->Session().CurrentUser();
  EXPECT_TRUE(Insert());
  EXPECT_EQ(Fired, Names({u"B1", u"B2", u"A2", u"A1"}));
  EXPECT_EQ(Manager->Calls, std::vector<std::string>{"InsertRow"});
  for (TQRVUser* U : Users) EXPECT_EQ(U, F->Session().SystemUser());
  EXPECT_EQ(F->Session().CurrentUser(), Caller);
  // Each body ran in a context of its own, with the operation and no
  // exception; none is left pushed.
  for (const TQRVEvaluatorContext& C : F->Evaluator().SeenContexts) {
    EXPECT_EQ(C.OperationType(), toInsertRow);
    EXPECT_EQ(C.CurException(), nullptr);
  }
  EXPECT_EQ(F->Evaluator().Depth(), 0);
}

// Conditions are told apart by their token names "<trigger>:when". A NULL result runs no body, the
// same as false, and a disabled trigger's condition is not consulted for a body run either.
TEST_F(VtmFireTest, DisabledTriggerAndFalseConditionRunNoBody) {
  TQRVTrigger* Off = AddTestTrigger(*Table, u"Off", tatBefore, ttyInsert);
  Off->SetEnabled(false);
  AddTestTrigger(*Table, u"WhenFalse", tatBefore, ttyInsert, {}, true);
  AddTestTrigger(*Table, u"WhenTrue", tatBefore, ttyInsert, {}, true);
  AddTestTrigger(*Table, u"WhenNull", tatBefore, ttyInsert, {}, true);
  F->Evaluator().OnEvaluate = [this](TQRVExprToken* Tokens, TQRVEvaluatorContext&) {
    TQRVValue& V = F->Evaluator().ResultValue(Tokens);
    if (Tokens->Name() == u"WhenNull:when") {
      V.SetNull(true);
    } else {
      V.SetAsBoolean(Tokens->Name() == u"WhenTrue:when");
    }
    return true;
  };
  EXPECT_TRUE(Insert());
  EXPECT_EQ(Fired, Names({u"WhenTrue"}));
}

// An aborting BEFORE trigger stops the later BEFORE triggers and the write, and Insert returns
// false. An aborting AFTER trigger only stops the later AFTER triggers: the row was already
// inserted and Insert returns true.
TEST_F(VtmFireTest, BeforeAbortWritesNothingAfterAbortKeepsTheRow) {
  AddTestTrigger(*Table, u"B1", tatBefore, ttyInsert);
  AddTestTrigger(*Table, u"B2", tatBefore, ttyInsert);
  Actions[u"B1"] = [](TQRVEvaluatorContext& C) { C.SetAborted(true); };
  EXPECT_FALSE(Insert());
  EXPECT_EQ(Fired, Names({u"B1"}));
  EXPECT_TRUE(Manager->Calls.empty());

  Table->Triggers().Clear();
  Fired.clear();
  Actions.clear();
  AddTestTrigger(*Table, u"A1", tatAfter, ttyInsert);
  AddTestTrigger(*Table, u"A2", tatAfter, ttyInsert);
  Actions[u"A1"] = [](TQRVEvaluatorContext& C) { C.SetAborted(true); };
  EXPECT_TRUE(Insert());
  EXPECT_EQ(Fired, Names({u"A1"}));
  EXPECT_EQ(Manager->Calls, std::vector<std::string>{"InsertRow"});
}

// Trace: attempt one runs B, InsertRow throws (Failures 2 to 1) and E1 asks for a retry. Attempt
// two does the same (1 to 0). Attempt three runs B, and InsertRow sees 0, which is not above 0, so
// it succeeds.
TEST_F(VtmFireTest, ErrorTriggerAbsorbsTheErrorOrHasTheWholeOperationRetried) {
  AddTestTrigger(*Table, u"B", tatBefore, ttyInsert);
  AddTestTrigger(*Table, u"E1", tatError, ttyInsert);
  AddTestTrigger(*Table, u"E2", tatError, ttyInsert);
  int32_t Failures = 2;
  Manager->OnInsertRow = [&] {
    if (Failures-- > 0) throw EQRVException(1004, u"key violated");
  };
  EQRVException* Seen = nullptr;
  Actions[u"E1"] = [&](TQRVEvaluatorContext& C) {
    Seen = C.CurException();
    EXPECT_EQ(C.CurException()->ErrorCode(), 1004);
    C.SetRetryAfterException(true);
  };
  EXPECT_TRUE(Insert());
  // Two failures, each retried from the BEFORE triggers on; E2 never ran
  // because E1 asked for the retry.
  EXPECT_EQ(Fired, Names({u"B", u"E1", u"B", u"E1", u"B"}));
  EXPECT_EQ(Manager->RetryCount(), 2);
  EXPECT_NE(Seen, nullptr);
  EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"InsertRow", "InsertRow", "InsertRow"}));

  // Without a retry the error is absorbed and the result stays False.
  Fired.clear();
  Actions.erase(u"E1");
  // E1 now runs with no action and asks for no retry, so E2 runs too and the absorbed error leaves
  // false.
  Failures = 1;
  EXPECT_FALSE(Insert());
  EXPECT_EQ(Fired, Names({u"B", u"E1", u"E2"}));
}

// A disabled ERROR trigger runs no body, so the engine error reaches the caller. A non-engine
// exception propagates even with E1 enabled, and no body runs at all.
TEST_F(VtmFireTest, ErrorsPropagateWhenNoErrorBodyRunsOrTheyAreNotEngineErrors) {
  TQRVTrigger* E1 = AddTestTrigger(*Table, u"E1", tatError, ttyInsert);
  E1->SetEnabled(false);
  Manager->OnInsertRow = [] { throw EQRVException(1004, u"key violated"); };
  ExpectError([&] { Insert(); }, 1004, u"key violated");
  E1->SetEnabled(true);
  Manager->OnInsertRow = [] { throw std::runtime_error("not an engine error"); };
  EXPECT_THROW(Insert(), std::runtime_error);
  EXPECT_TRUE(Fired.empty());
  // An ERROR trigger with a false condition runs no body either.
  Table->Triggers().Clear();
  AddTestTrigger(*Table, u"E3", tatError, ttyInsert, {}, true);
  // Every condition evaluates to false, so E3's body is skipped and the error propagates
  // unchanged.
  F->Evaluator().OnEvaluate = [this](TQRVExprToken* Tokens, TQRVEvaluatorContext&) {
    F->Evaluator().ResultValue(Tokens).SetAsBoolean(false);
    return true;
  };
  Manager->OnInsertRow = [] { throw EQRVException(1004, u"key violated"); };
  ExpectError([&] { Insert(); }, 1004, u"key violated");
  EXPECT_TRUE(Fired.empty());
}

// A body that throws is logged once as an error event with function code 153 and its own code. The
// user and evaluator depths unwind to 0, and because a BEFORE trigger failed, no InsertRow is
// made.
TEST_F(VtmFireTest, TriggerErrorsAreLoggedUnder153AndRestoreTheCaller) {
  AddTestTrigger(*Table, u"B", tatBefore, ttyInsert);
  Actions[u"B"] = [](TQRVEvaluatorContext&) { throw EQRVException(1011, u"bad value"); };
  TQRVUser* Caller = F->Session().CurrentUser();
  ExpectError([&] { Insert(); }, 1011, u"bad value");
  ASSERT_EQ(F->Session().Events.size(), 1u);
  EXPECT_EQ(F->Session().Events[0].Category, lcError);
  EXPECT_EQ(F->Session().Events[0].FunctionCode, 153);
  EXPECT_EQ(F->Session().Events[0].ErrorCode, 1011);
  EXPECT_EQ(F->Session().CurrentUser(), Caller);
  EXPECT_EQ(F->Session().UserDepth(), 0);
  EXPECT_EQ(F->Evaluator().Depth(), 0);
  EXPECT_TRUE(Manager->Calls.empty());

  // The failure of a trigger is one of the operation: an ERROR trigger
  // sees it.
  AddTestTrigger(*Table, u"E", tatError, ttyInsert);
  // With E present, the same failure is absorbed: E's body runs and Insert returns false instead
  // of throwing.
  Fired.clear();
  EXPECT_FALSE(Insert());
  EXPECT_EQ(Fired, Names({u"B", u"E"}));
}

TEST_F(VtmFireTest, RowVariablesAreBoundForTheRunAndRestoredAfterwards) {
  TQRVTrigger* B = AddTestTrigger(*Table, u"B", tatBefore, ttyInsert);
  TQRVExprToken* Body = B->Definition().Tokens();
  // A non-null starting value, so reading nullptr afterwards proves the body looked at the old-row
  // binding and found none for an insert.
  TQRVRowValues* SeenOld = reinterpret_cast<TQRVRowValues*>(1);
  TQRVRowValues* SeenNew = nullptr;
  Actions[u"B"] = [&](TQRVEvaluatorContext&) {
    SeenOld = F->Evaluator().Binding(test::OldRowVariable(Body));
    SeenNew = F->Evaluator().Binding(test::NewRowVariable(Body));
  };
  EXPECT_TRUE(Insert());
  EXPECT_EQ(SeenOld, nullptr);
  EXPECT_EQ(SeenNew, Row.get());
  // Once the run ends the new-row variable is unbound again and no saved value remains.
  EXPECT_EQ(F->Evaluator().Binding(test::NewRowVariable(Body)), nullptr);
  EXPECT_EQ(F->Evaluator().ParkedValues(), 0);
}

// The UPDATE OF test, asked of FireTrigger directly with an old row that
// holds the listed columns.
TEST_F(VtmFireTest, UpdateOfFiresOnlyWhenAListedColumnChanges) {
  TQRVTrigger* Before = AddTestTrigger(*Table, u"BU", tatBefore, ttyUpdate, {u"Name", u"Url"});
  TQRVTrigger* After = AddTestTrigger(*Table, u"AU", tatAfter, ttyUpdate, {u"Name", u"Url"});
  TQRVTrigger* Error = AddTestTrigger(*Table, u"EU", tatError, ttyUpdate, {u"Name", u"Url"});
  auto Old = Create<BufferRowValues>(0, &Table->Columns());
  Old->Column(u"Name").SetAsString(u"video");
  Old->Column(u"Url").SetAsString(u"https://a");
  Row->Column(u"Name").SetAsString(u"video");
  Row->Column(u"Url").SetAsString(u"https://a");
  Row->Column(u"Channel").SetAsString(u"other column");
  bool Aborted = false, Retry = false;
  // Calls FireTrigger straight for an update, with Row as the new values and Old as the old ones;
  // its result says whether the trigger fired.
  auto Fire = [&](TQRVTrigger& T) { return Manager->FireTrigger(T, toUpdateRow, Aborted, Retry, nullptr, Row.get(), Old.get()); };
  // Name and Url are equal in both rows, and only Channel, which is not listed, differs. So the
  // BEFORE trigger does not fire.
  EXPECT_FALSE(Fire(*Before));
  Row->SetModified(false);  // the write cleared the flags: AFTER reads the last ones
  EXPECT_FALSE(Fire(*After));

  // Url now differs from Old, so BEFORE fires, and after the flags are cleared AFTER still fires.
  // The ERROR trigger returns false and adds nothing to Fired.
  Row->Column(u"Url").SetAsString(u"https://b");
  EXPECT_TRUE(Fire(*Before));
  Row->SetModified(false);
  EXPECT_TRUE(Fire(*After));
  EXPECT_FALSE(Fire(*Error));
  // Other operations do not test the columns.
  EXPECT_TRUE(Manager->FireTrigger(*Before, toLoadRow, Aborted, Retry, nullptr, Row.get(), Old.get()));
  // BU and AU from the changed Url, then BU again from the toLoadRow call that skips the column
  // test.
  EXPECT_EQ(Fired, Names({u"BU", u"AU", u"BU"}));
}

}  // namespace
}  // namespace qrv
