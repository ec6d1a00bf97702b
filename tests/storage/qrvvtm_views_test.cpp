// Manager lists, view managers and routine managers: the result-set choice
// and capacity of the lists, transactions over the table list, views that
// forward to the innermost base table (a query-manager double answers the
// result table manager), cursors of tables and views, and routines opened
// as the System user and closed whatever their reset does.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/qrvroutine.h"
#include "catalog/qrvview.h"
#include "engine/qrvsettings.h"
#include "helpers/qrvstoragedouble.h"
#include "helpers/qrvtempdir.h"
#include "qrvtablemgr_test_util.h"
#include "qrvvtm_testutil.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"
#include "storage/qrvviewmgr.h"

namespace qrv {
namespace {

using test::AddTestTrigger;
using test::TableSession;
using test::TriggerNameOf;

// A view whose compiling is scripted: no parser is needed.
class ScriptedView : public TQRVView {
 public:
  using TQRVView::TQRVView;
  int32_t Compiles = 0;
  int32_t Decompiles = 0;
  void Compile() override { ++Compiles; }
  void Decompile() override { ++Decompiles; }
};

// Arguments of one Execute call.
struct ExecuteCall {
  std::u16string CursorName;
  bool ReadOnly = false;
  bool Indexed = false;
};

// Answers the result table manager the test gave for its view.
class QueryManagerDouble : public TQRVViewQueryManager {
 public:
  // Writes Prepare, PrepareResult, PushFilterLayer and CloseResultTable into the log it shares
  // with the database double, so tests can check the order of calls across every view.
  QueryManagerDouble(TQRVVirtualTableManager* Result, std::vector<std::string>* Log) : FResult(Result), FLog(Log) {}
  bool WantLive = false;
  bool WantConstrained = false;
  TQRVCursor* CursorToAnswer = nullptr;
  std::vector<ExecuteCall> Executions;

  void SetWantLiveResult(bool Value) override { WantLive = Value; }
  void SetWantConstrained(bool Value) override { WantConstrained = Value; }
  void Prepare() override { FLog->push_back("Prepare"); }
  void PrepareResult(bool WantLiveResult) override {
    FLog->push_back(WantLiveResult ? "PrepareResult T" : "PrepareResult F");
  }
  TQRVVirtualTableManager* ResultTableManager() override { return FResult; }
  // Records the cursor name and flags and returns CursorToAnswer, which is null unless a test sets
  // it.
  TQRVCursor* Execute(bool GenerateCursor, std::u16string_view Name, bool ReadOnly, bool Indexed, bool&,
                      bool) override {
    EXPECT_TRUE(GenerateCursor);
    Executions.push_back({std::u16string(Name), ReadOnly, Indexed});
    return CursorToAnswer;
  }
  void PushFilterLayer(TQRVCursor&) override { FLog->push_back("PushFilterLayer"); }
  void CloseResultTable() override { FLog->push_back("CloseResultTable"); }

 private:
  TQRVVirtualTableManager* FResult;
  std::vector<std::string>* FLog;
};

// A database double whose views read what the test says.
class QueryDatabaseDouble : public test::StorageDatabaseDouble, public TQRVQueryServices {
 public:
  using test::StorageDatabaseDouble::StorageDatabaseDouble;
  // Results must be filled in before a view is opened: operator[] in CreateViewQueryManager
  // inserts null for a view the test left out. Made gives the test access to each view's double.
  std::map<TQRVView*, TQRVVirtualTableManager*> Results;
  std::map<TQRVView*, QueryManagerDouble*> Made;
  std::vector<std::string> Log;
  std::unique_ptr<TQRVViewQueryManager> CreateViewQueryManager(TQRVViewManager& ViewManager) override {
    auto Q = std::make_unique<QueryManagerDouble>(Results[ViewManager.View()], &Log);
    Made[ViewManager.View()] = Q.get();
    return Q;
  }
};

// Views outlive the session until TearDown clears them first.
class VtmViewsTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    S = std::make_unique<TableSession>(Path("db"));
  }
  void TearDown() override {
    Views.clear();
    S.reset();
    test::TempDirTest::TearDown();
  }
  TQRVConfig* Config() { return &S->F.Vostrel().Config(); }
  TQRVCatalog* Catalog() { return &S->F.Database().Vostrel().Catalog(); }
  // The fixture owns the view, so the reference stays valid until TearDown.
  ScriptedView& NewView(const std::u16string& Name) {
    auto View = std::make_unique<ScriptedView>(Config(), Catalog());
    View->SetName(Name);
    Views.push_back(std::move(View));
    return *Views.back();
  }

  std::unique_ptr<TableSession> S;
  std::vector<std::unique_ptr<ScriptedView>> Views;
};

// ---------------------------------------------------------------------------
// Lists

class ResultTableManager : public TQRVTableManager {
 public:
  using TQRVTableManager::TQRVTableManager;
};

// Swaps the global factory for one that builds ResultTableManager; TRestore puts the old factory
// back when the test body ends, even if it ends early.
TEST_F(VtmViewsTest, ResultSetTableGetsTheFactoryManager) {
  auto Previous = TQRVTableManagers::ResultSetManagerFactory;
  TQRVTableManagers::ResultSetManagerFactory = [](TQRVStorageDatabaseManager* Db,
                                                  TQRVBaseTable* Table) -> std::unique_ptr<TQRVTableManager> {
    return std::make_unique<ResultTableManager>(Db, Table);
  };
  struct TRestore {
    TQRVTableManagers::TQRVResultSetManagerFactory P;
    ~TRestore() { TQRVTableManagers::ResultSetManagerFactory = P; }
  } Restore{Previous};
  // A result-set table gets its manager from the factory.
  S->Table().SetResultSet(true);
  EXPECT_NE(dynamic_cast<ResultTableManager*>(S->Managers().Get(&S->Table(), true)), nullptr);
  // Removed first so the next Get builds a new manager under the cleared flag instead of returning
  // the cached one.
  S->Managers().Remove(&S->Table());
  S->Table().SetResultSet(false);
  TQRVSchemaObjectManager* Plain = S->Managers().Get(&S->Table(), true);
  EXPECT_EQ(dynamic_cast<ResultTableManager*>(Plain), nullptr);
  EXPECT_NE(dynamic_cast<TQRVTableManager*>(Plain), nullptr);
}

// Both lists are capped at 4096 managers.
TEST_F(VtmViewsTest, ListsHold4096Managers) {
  auto ViewList = Create<TQRVViewManagers>(&S->F.Database());
  auto RoutineList = Create<TQRVRoutineManagers>(&S->F.Database());
  EXPECT_EQ(ViewList->GetMaximumSize(), 4096);
  EXPECT_EQ(RoutineList->GetMaximumSize(), 4096);
  for (int32_t I = 0; I < 4096; ++I) {
    // Names repeat every 26 views (Va to Vz), yet each object takes its own slot, so the count
    // goes by object, not by name.
    ScriptedView& View = NewView(u"V" + std::u16string(1, u'a' + I % 26));
    ASSERT_NE(ViewList->Get(&View, true), nullptr);
  }
  // Manager number 4097 must fail with the capacity message.
  ScriptedView& Extra = NewView(u"Extra");
  try {
    ViewList->Get(&Extra, true);
    ADD_FAILURE() << "the 4097th manager was taken";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), u"Handle objects container capacity (4096) exceeded");
  }
  // After the failure the view has no handle and is not registered.
  EXPECT_EQ(Extra.ManagerHandle(), 0);
  EXPECT_EQ(ViewList->Get(&Extra, false), nullptr);
  TQRVProcedure Procedure(Config(), Catalog());
  // A procedure gets a routine manager from the routine list.
  EXPECT_NE(dynamic_cast<TQRVRoutineManager*>(RoutineList->Get(&Procedure, true)), nullptr);
  // The lists are released before TearDown clears the views they point to.
  RoutineList.reset();
  ViewList.reset();
}

TEST_F(VtmViewsTest, StartTransactionSkipsManagersNotOpened) {
  // The manager exists but is not opened yet, so starting a transaction must not mark it KeepOpen.
  TQRVTableManager* M = S->Managers().GetTableManager(&S->Table(), true);
  S->Table().StartTransaction();
  S->Managers().StartTransaction();
  EXPECT_FALSE(M->Opened());
  EXPECT_FALSE(M->KeepOpen());
  S->Table().EndTransaction();

  // Open returns the same manager that Get created before.
  ASSERT_EQ(S->Open(), M);
  S->Table().StartTransaction();
  S->Managers().StartTransaction();
  // A started table stays open for the transaction.
  EXPECT_TRUE(M->KeepOpen());
  // Rollback clears KeepOpen again; the manager is then closed by hand.
  S->Managers().Rollback();
  EXPECT_FALSE(M->KeepOpen());
  S->Table().EndTransaction();
  M->Close(false, true, true);
}

// ---------------------------------------------------------------------------
// Cursors

TEST_F(VtmViewsTest, TableCursorComesFromTheFactoryWithItsArguments) {
  struct TCall {
    TQRVVirtualTableManager* Manager;
    std::u16string Name;
    bool ReadOnly, Exclusive, Indexed;
  };
  std::vector<TCall> Calls;
  // Records each call and returns no cursor; only the arguments matter here.
  S->F.Database().OnCreateTableCursor = [&](TQRVVirtualTableManager& M, std::u16string_view Name, bool ReadOnly,
                                            bool Exclusive, bool Indexed) -> TQRVCursor* {
    Calls.push_back({&M, std::u16string(Name), ReadOnly, Exclusive, Indexed});
    return nullptr;
  };
  TQRVTableManager* M = S->Open();
  // The arguments after the name map to ReadOnly, Exclusive and Indexed, as the checks below show.
  M->OpenCursor(u"C1", false, true, true);
  S->Table().SetReadOnly(true);
  // C2 asks for a writable cursor, but the table is now read-only, so the cursor is created
  // read-only.
  M->OpenCursor(u"C2", false, false, false);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].Manager, M);
  EXPECT_EQ(Calls[0].Name, u"C1");
  EXPECT_FALSE(Calls[0].ReadOnly);
  EXPECT_TRUE(Calls[0].Exclusive);
  EXPECT_TRUE(Calls[0].Indexed);
  EXPECT_EQ(Calls[1].Name, u"C2");
  EXPECT_TRUE(Calls[1].ReadOnly);
  EXPECT_FALSE(Calls[1].Exclusive);
  EXPECT_FALSE(Calls[1].Indexed);
  S->Table().SetReadOnly(false);
  M->Close(false, true, true);
}

// ---------------------------------------------------------------------------
// Views

class VtmViewDatabaseTest : public test::TempDirTest {
 protected:
  // Db shares the fixture's session, catalog and files, so a table opened through Db's lists is
  // the fixture's VideoList.
  void SetUp() override {
    test::TempDirTest::SetUp();
    F = std::make_unique<test::StorageFixture>(Path("db"));
    // The fixture's database double is replaced by one that answers
    // query managers, over the same session and Vostrel database.
    Db = std::make_unique<QueryDatabaseDouble>(&F->Session(), &F->Database().Vostrel(), F->Files());
    Db->SetTableManagers(Create<TQRVTableManagers>(Db.get()));
    Db->SetViewManagers(Create<TQRVViewManagers>(Db.get()));
    Table = &F->VideoList();
  }
  // Db goes first because its managers refer to the fixture's objects.
  void TearDown() override {
    Db.reset();
    Views.clear();
    F.reset();
    test::TempDirTest::TearDown();
  }
  TQRVTableManagers& Tables() { return *static_cast<TQRVTableManagers*>(Db->TableManagers()); }
  TQRVViewManagers& ViewList() { return *static_cast<TQRVViewManagers*>(Db->ViewManagers()); }
  ScriptedView& NewView(const std::u16string& Name) {
    auto View = std::make_unique<ScriptedView>(&F->Vostrel().Config(), &F->Database().Vostrel().Catalog());
    View->SetName(Name);
    Views.push_back(std::move(View));
    return *Views.back();
  }
  // Opens with ltNone through Db's view list, which creates the query manager through
  // CreateViewQueryManager.
  TQRVViewManager* OpenView(ScriptedView& View) {
    return static_cast<TQRVViewManager*>(ViewList().Open(&View, ltNone));
  }

  std::unique_ptr<test::StorageFixture> F;
  std::unique_ptr<QueryDatabaseDouble> Db;
  TQRVBaseTable* Table = nullptr;
  std::vector<std::unique_ptr<ScriptedView>> Views;
};

// Inner's result is M and Outer's result is Inner's manager, so Outer reaches the base table only
// through Inner.
TEST_F(VtmViewDatabaseTest, ViewOverViewForwardsToTheInnermostBaseTable) {
  auto* M = static_cast<TQRVTableManager*>(Tables().Open(Table, ltShared));
  test::InsertVideo(*M, u"K1");
  test::InsertVideo(*M, u"K2");
  ScriptedView& Inner = NewView(u"Inner");
  // With check on, Inner's query manager is asked for constrained results.
  Inner.SetWithCheck(true);
  ScriptedView& Outer = NewView(u"Outer");
  Db->Results[&Inner] = M;
  TQRVViewManager* InnerManager = OpenView(Inner);
  // Inner's manager must exist before Outer opens, because Outer's double answers with it.
  Db->Results[&Outer] = InnerManager;
  TQRVViewManager* OuterManager = OpenView(Outer);

  EXPECT_EQ(Inner.Compiles, 1);
  EXPECT_TRUE(Db->Made[&Inner]->WantLive);
  EXPECT_TRUE(Db->Made[&Inner]->WantConstrained);
  EXPECT_FALSE(Db->Made[&Outer]->WantConstrained);
  EXPECT_EQ(InnerManager->BaseTableManager(), M);
  // Outer goes through Inner down to M, and each query below is forwarded to M.
  EXPECT_EQ(OuterManager->BaseTableManager(), M);
  EXPECT_EQ(OuterManager->StorageManager(), M);
  EXPECT_EQ(OuterManager->Columns(), &Table->Columns());
  EXPECT_EQ(OuterManager->Indexes(), &Table->Indexes());
  EXPECT_EQ(OuterManager->RowCount(), 2);
  EXPECT_EQ(OuterManager->BatchSize(), M->BatchSize());
  EXPECT_EQ(OuterManager->GetRowsetManager(), M->GetRowsetManager());
  // Each open prepares its query and asks for a live result: Inner first, then Outer.
  EXPECT_EQ(Db->Log, (std::vector<std::string>{"Prepare", "PrepareResult T", "Prepare", "PrepareResult T"}));

  OuterManager->Close(false, true, true);
  EXPECT_FALSE(OuterManager->Opened());
  EXPECT_EQ(Outer.Decompiles, 1);
  EXPECT_EQ(Db->Log.back(), "CloseResultTable");
  InnerManager->Close(false, true, true);
  M->Close(false, true, true);
}

// Both triggers are BEFORE INSERT, on the view and on its base table.
TEST_F(VtmViewDatabaseTest, InsertThroughAViewFiresTheViewsTriggersNotTheTables) {
  auto* M = static_cast<TQRVTableManager*>(Tables().Open(Table, ltShared));
  ScriptedView& View = NewView(u"Videos");
  AddTestTrigger(View, u"ViewBefore", tatBefore, ttyInsert);
  AddTestTrigger(*Table, u"TableBefore", tatBefore, ttyInsert);
  std::vector<std::u16string> Fired;
  F->Evaluator().OnExecuteRoutineBody = [&](TQRVExprToken* Body, TQRVEvaluatorContext&) {
    Fired.push_back(TriggerNameOf(Body));
  };
  Db->Results[&View] = M;
  TQRVViewManager* V = OpenView(View);
  // The row buffer comes from the view manager, and its rowset manager is M's, so the column
  // positions of the base table apply.
  std::unique_ptr<TQRVRowsetRow> Row = V->CreateNewRow();
  auto Values = Create<TQRVRowsetRowValues>(V->GetRowsetManager());
  Values->SetRow(Row.get());
  Values->Items(Table->Columns().FindByName(u"VideoKey", true)->Position())->SetAsString(u"K1");
  int32_t Number = 0, Version = 0, Counter = 0;
  EXPECT_TRUE(V->Insert(*Values, Number, Version, Counter, false));
  // Only the view's trigger fires, even though the row lands in the base table.
  EXPECT_EQ(Fired, std::vector<std::u16string>{u"ViewBefore"});
  EXPECT_EQ(M->RowCount(), 1);
  EXPECT_EQ(test::VideoKeys(*M), u"K1");
  {
    // The base table's index has the new row's key.
    TQRVTableReadScope Scope(*M);
    M->CheckForChanges(false);
    auto Probe = M->CreateNewRow();
    EXPECT_TRUE(M->FindRowByKey(*Probe, *Values, false, 0));
  }
  // The base table's constraints hold for rows written through the view:
  // VideoKey is required.
  Values->Clear();
  try {
    V->Insert(*Values, Number, Version, Counter, false);
    ADD_FAILURE() << "a row without its key was taken";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1004);
  }
  EXPECT_EQ(M->RowCount(), 1);
  // The view's privileges were checked, not the table's.
  ASSERT_FALSE(F->Session().PrivilegeChecks.empty());
  EXPECT_EQ(F->Session().PrivilegeChecks.back().Object, &View);

  // Once the view is read-only, inserting through it is refused with the view's name and the
  // operation in the message.
  View.SetReadOnly(true);
  try {
    V->Insert(*Values, Number, Version, Counter, false);
    ADD_FAILURE() << "a read-only view took a row";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 403);
    EXPECT_EQ(E.ErrorMsg(), u"The view Videos is read-only and this operation cannot be performed (INSERT)");
  }
  // Values is unbound before the managers that own the row are closed.
  Values->SetRow(nullptr);
  V->Close(false, true, true);
  M->Close(false, true, true);
}

TEST_F(VtmViewDatabaseTest, ViewCursorRunsTheQueryAndOpensAFilterLayer) {
  auto* M = static_cast<TQRVTableManager*>(Tables().Open(Table, ltShared));
  ScriptedView& View = NewView(u"Videos");
  Db->Results[&View] = M;
  TQRVViewManager* V = OpenView(View);
  // The cursor comes from the query; a stand-in object is enough to see
  // that the filter layer is opened on it.
  alignas(16) unsigned char Storage[1] = {};
  Db->Made[&View]->CursorToAnswer = reinterpret_cast<TQRVCursor*>(Storage);
  // OpenCursor returns the query's cursor unchanged.
  EXPECT_EQ(V->OpenCursor(u"Cur", true, true, false), reinterpret_cast<TQRVCursor*>(Storage));
  ASSERT_EQ(Db->Made[&View]->Executions.size(), 1u);
  EXPECT_EQ(Db->Made[&View]->Executions[0].CursorName, u"Cur");
  // The flags come from OpenCursor's arguments: ReadOnly true, Indexed false.
  EXPECT_TRUE(Db->Made[&View]->Executions[0].ReadOnly);
  EXPECT_FALSE(Db->Made[&View]->Executions[0].Indexed);
  // The filter layer is pushed after the query runs.
  EXPECT_EQ(Db->Log.back(), "PushFilterLayer");
  V->Close(false, true, true);
  M->Close(false, true, true);
}

TEST_F(VtmViewDatabaseTest, ViewWithoutQueryServicesDoesNotOpen) {
  // The fixture's own database double offers no query services.
  F->Database().SetViewManagers(Create<TQRVViewManagers>(&F->Database()));
  ScriptedView& View = NewView(u"Videos");
  try {
    F->Database().ViewManagers()->Open(&View, ltNone);
    ADD_FAILURE() << "opened";
  } catch (const EQRVException& E) {
    // A failed open leaves the view unregistered.
    EXPECT_EQ(E.ErrorCode(), 402);
  }
  EXPECT_EQ(F->Database().ViewManagers()->Get(&View, false), nullptr);
}

// ---------------------------------------------------------------------------
// Routines

class ScriptedProcedure : public TQRVProcedure {
 public:
  using TQRVProcedure::TQRVProcedure;
  int32_t Compiles = 0;
  int32_t Decompiles = 0;
  void Compile() override {
    ++Compiles;
    auto* Body = new TQRVExprToken(ttPROCEDURE, toNONE);
    Definition().SetTokens(Body);
    FreeTokenTree(Body);
  }
  void Decompile() override {
    ++Decompiles;
    Definition().SetTokens(nullptr);
  }
};

class ResetRaisingEvaluator : public test::ScriptedEvaluator {
 public:
  bool RaiseOnReset = false;
  // The base Reset runs before the optional throw, so the evaluator is reset even when Close sees
  // an exception.
  void Reset(TQRVExprToken* Tokens) override {
    test::ScriptedEvaluator::Reset(Tokens);
    if (RaiseOnReset) throw EQRVException(1011, u"reset failed");
  }
};

TEST_F(VtmViewDatabaseTest, SqlRoutineOpensAsTheSystemUserAndClosesWhateverItsResetDoes) {
  ResetRaisingEvaluator Evaluator;
  // The session's evaluator is swapped for one whose Reset can throw; the last line of the test
  // puts the fixture's evaluator back.
  F->Session().SetEvaluator(&Evaluator);
  ScriptedProcedure Procedure(&F->Vostrel().Config(), &F->Database().Vostrel().Catalog());
  Procedure.SetName(u"P");
  auto Routines = Create<TQRVRoutineManagers>(Db.get());
  TQRVUser* Caller = F->Session().CurrentUser();
  TQRVUser* OpenedAs = nullptr;
  // Records which user is current while the body is being initialized.
  Evaluator.OnInitialize = [&](TQRVExprToken*) { OpenedAs = F->Session().CurrentUser(); };
  TQRVSchemaObjectManager* M = Routines->Open(&Procedure, ltNone);
  EXPECT_EQ(Procedure.Compiles, 1);
  EXPECT_EQ(Evaluator.Initializes, 1);
  // Initializing runs as the System user, and the caller is current again once Open returns.
  EXPECT_EQ(OpenedAs, F->Session().SystemUser());
  EXPECT_EQ(F->Session().CurrentUser(), Caller);
  // Open leaves no evaluation scope open.
  EXPECT_EQ(Evaluator.Depth(), 0);

  Evaluator.RaiseOnReset = true;
  M->Close(false, true, true);
  EXPECT_FALSE(M->Opened());
  EXPECT_EQ(Procedure.Decompiles, 1);
  // The thrown error is logged once as an error event with its code, and Close does not rethrow
  // it.
  ASSERT_EQ(F->Session().Events.size(), 1u);
  EXPECT_EQ(F->Session().Events[0].Category, lcError);
  EXPECT_EQ(F->Session().Events[0].FunctionCode, 0);
  EXPECT_EQ(F->Session().Events[0].ErrorCode, 1011);
  Routines.reset();
  F->Session().SetEvaluator(&F->Evaluator());
}

}  // namespace
}  // namespace qrv
