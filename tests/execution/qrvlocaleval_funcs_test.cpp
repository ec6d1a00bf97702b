// The hooks that reach the database through the storage services: CONTAINS
// and CONTAINS ANY over text indexes, the environment, transaction and
// trigger-state functions, and the context's database switch.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/index_test_util.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "foundation/qrvenv.h"
#include "helpers/qrvstoragedouble.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvvirtualtablemgr.h"
#include "tests/execution/qrvlocaleval_testutil.h"

namespace qrv::localevaltest {
namespace {

// A database double that names another database container and counts its
// closes, failing them when asked.
class OtherDatabase : public test::StorageDatabaseDouble {
 public:
  // Shares the fixture's session, database and files, so only the container differs:
  // CURRENT_DATABASE and RestoreDatabaseManager can be checked against a second database without
  // opening one.
  OtherDatabase(test::StorageFixture& F, TQRVDatabaseContainer* Container)
      : StorageDatabaseDouble(&F.Session(), &F.Database().Vostrel(), F.Files()), FContainer(Container) {}
  // CURRENT_DATABASE reads the name through this container, which is why a switch to this double
  // answers "Other".
  TQRVDatabaseContainer* Database() override { return FContainer; }
  // The count and the flag are recorded before the optional throw, so a failing close is counted
  // too: the second restore in the test expects Closes to be 2.
  void Close(bool ForceClose) override {
    ++Closes;
    LastForce = ForceClose;
    if (FailClose) throw EQRVException(1006, u"close failed");
  }
  int32_t Closes = 0;
  // Starts true so that a later false proves the restore asked for a close that is not forced.
  bool LastForce = true;
  bool FailClose = false;

 private:
  TQRVDatabaseContainer* FContainer;
};

// Each test gets a storage fixture in a temporary directory and an evaluator whose context names
// the fixture's database (Vostrel) as its database manager.
class LocalEvalDatabase : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Storage = std::make_unique<test::StorageFixture>(Path("cfg"));
    // The second argument is the NULL behaviour: Standard is true here, and the CONTAINS tests
    // build a second evaluator with false to reach the non-standard one.
    Evaluator = std::make_unique<TQRVLocalExprEvaluator>(csAnsi, Standard);
    Context.SetDatabaseManager(&Storage->Database());
    Evaluator->SetContext(&Context);
  }
  void TearDown() override {
    // The evaluator goes first, then the storage that its context's database manager belongs to.
    Evaluator.reset();
    Storage.reset();
    TempDirTest::TearDown();
  }

  // Evaluates a function call of the given result type.
  TQRVValue* Call(TQRVTokenOperator Operator, int32_t DataType, std::initializer_list<TQRVExprToken*> Arguments = {}) {
    // The tree is kept in Trees so that the returned value pointer stays valid until teardown;
    // Typed gives the call the result type the parser would.
    Trees.emplace_back(Typed(test::FuncRef(Operator, Arguments), DataType));
    Evaluator->Evaluate(Trees.back().get());
    return Trees.back()->Value();
  }
  // Prints NULL as "NULL", so a NULL result is told apart from an empty string.
  std::string Text(TQRVValue* V) { return V->Null() ? "NULL" : Utf8(V->AsString()); }
  TQRVBaseTable& VideoList() { return Storage->VideoList(); }

  bool Standard = true;
  std::unique_ptr<test::StorageFixture> Storage;
  std::unique_ptr<TQRVLocalExprEvaluator> Evaluator;
  TQRVEvaluatorContext Context;
  std::vector<OwnedTokenTree> Trees;
};

TEST_F(LocalEvalDatabase, EnvironmentFunctions) {
  // The parser gives CURRENT_VERSION two decimals.
  Trees.emplace_back(Typed(test::FuncRef(toCURVERSION, {}), dtDecimal, 0, 0, 2));
  Evaluator->Evaluate(Trees.back().get());
  TQRVValue* Version = Trees.back()->Value();
  EXPECT_EQ(Version->DataType(), dtDecimal);
  // The decimal is held scaled by 10,000: 2.23 reads as 22300 through AsCurrency.
  EXPECT_EQ(Version->AsCurrency().Value, 22300);
  EXPECT_EQ(Text(Version), "2.23");
  EXPECT_EQ(Text(Call(toCURDATABASE, dtCharacter)), "Vostrel");
  EXPECT_EQ(Text(Call(toCURUSER, dtCharacter)), "Administrator");
  // Compared against the engine's environment rather than a fixed name, so the test does not
  // depend on the machine it runs on.
  EXPECT_EQ(Text(Call(toCURCOMPUTER, dtCharacter)), Utf8(Storage->Engine().Environment()->ComputerName()));
  // The session the evaluator was given comes first.
  Evaluator->SetSessionManager(&Storage->Session());
  // Giving the evaluator a session manager leaves the user answer unchanged.
  EXPECT_EQ(Text(Call(toCURUSER, dtCharacter)), "Administrator");
  // State of the context.
  EXPECT_EQ(Text(Call(toABORTED, dtBoolean)), "FALSE");
  EXPECT_EQ(Text(Call(toLOADINGUPDATES, dtBoolean)), "FALSE");
  // ABORTED and LOADINGUPDATES read these flags from the evaluator's context at each call, so the
  // change shows on the next evaluation.
  Context.SetAborted(true);
  Context.SetLoadingUpdates(true);
  EXPECT_EQ(Text(Call(toABORTED, dtBoolean)), "TRUE");
  EXPECT_EQ(Text(Call(toLOADINGUPDATES, dtBoolean)), "TRUE");
}

TEST_F(LocalEvalDatabase, CurrentDatabaseFollowsTheContextAndRestoreClosesTheOtherOnce) {
  TQRVDatabaseContainer Container(&Storage->Vostrel().Config());
  Container.SetName(u"Other");
  OtherDatabase Other(*Storage, &Container);
  // CURRENT_DATABASE follows the context's current database manager, not the one set at SetUp.
  Context.SetCurrentDatabaseManager(&Other);
  EXPECT_EQ(Text(Call(toCURDATABASE, dtCharacter)), "Other");
  // Restoring makes the base database current again and closes the switched-to one once, with
  // ForceClose false.
  Context.RestoreDatabaseManager();
  EXPECT_EQ(Other.Closes, 1);
  EXPECT_FALSE(Other.LastForce);
  EXPECT_EQ(Context.CurrentDatabaseManager(), &Storage->Database());
  EXPECT_EQ(Text(Call(toCURDATABASE, dtCharacter)), "Vostrel");
  // The base database is not closed.
  Context.RestoreDatabaseManager();
  EXPECT_EQ(Other.Closes, 1);
  // A failing close still makes the base database current.
  Context.SetCurrentDatabaseManager(&Other);
  Other.FailClose = true;
  // The close error reaches the caller, yet the base database is current afterwards, so callers
  // need not restore again after a failure.
  EXPECT_THROW(Context.RestoreDatabaseManager(), EQRVException);
  EXPECT_EQ(Other.Closes, 2);
  EXPECT_EQ(Context.CurrentDatabaseManager(), &Storage->Database());
  // No database: NULL.
  Context.SetCurrentDatabaseManager(nullptr);
  // With no current database manager the answer is NULL rather than an error.
  EXPECT_EQ(Text(Call(toCURDATABASE, dtCharacter)), "NULL");
  // A pushed context switches on its own; the outer one keeps its database.
  Context.SetCurrentDatabaseManager(&Storage->Database());
  {
    // The scope pushes a copy of Context; the switch inside changes only the copy, so after the
    // scope ends the outer context still answers "Vostrel".
    TQRVEvaluatorContextScope Scope(*Evaluator, Context);
    Evaluator->Context()->SetCurrentDatabaseManager(&Other);
    EXPECT_EQ(Text(Call(toCURDATABASE, dtCharacter)), "Other");
  }
  EXPECT_EQ(Text(Call(toCURDATABASE, dtCharacter)), "Vostrel");
}

TEST_F(LocalEvalDatabase, InTransaction) {
  // An unknown table answers FALSE rather than raising.
  EXPECT_EQ(Text(Call(toINTRANS, dtBoolean, {evaltest::Text(u"NoSuchTable")})), "FALSE");
  EXPECT_EQ(Text(Call(toINTRANS, dtBoolean, {evaltest::Text(u"VideoList")})), "FALSE");
  EXPECT_EQ(Text(Call(toINTRANS, dtBoolean)), "FALSE");
  VideoList().StartTransaction();
  // The table name is matched without regard to case: "videolist" finds VideoList.
  EXPECT_EQ(Text(Call(toINTRANS, dtBoolean, {evaltest::Text(u"videolist")})), "TRUE");
  VideoList().EndTransaction();
  Storage->Database().Database()->StartTransaction();
  // Without an argument the function asks about the database's transaction, not a table's.
  EXPECT_EQ(Text(Call(toINTRANS, dtBoolean)), "TRUE");
  Storage->Database().Database()->EndTransaction();
  EXPECT_EQ(Text(Call(toINTRANS, dtBoolean, {evaltest::Text(u"VideoList")})), "FALSE");
  // Without a database nothing is in a transaction.
  Context.SetCurrentDatabaseManager(nullptr);
  // With no current database every answer is FALSE, even for a table that exists.
  EXPECT_EQ(Text(Call(toINTRANS, dtBoolean, {evaltest::Text(u"VideoList")})), "FALSE");
}

TEST_F(LocalEvalDatabase, LastIdentityOfMissingOrPlainColumnsIsZero) {
  // Four cases: a column that is not an identity column, a missing column, a missing table, and
  // ID, which also answers 0 with the fixture's own table managers; the next test swaps in
  // managers that have a row file header.
  for (const auto& [Table, Column] : {std::pair{u"VideoList", u"Name"}, std::pair{u"VideoList", u"NoSuchColumn"},
                                      std::pair{u"NoSuchTable", u"ID"}, std::pair{u"VideoList", u"ID"}}) {
    EXPECT_EQ(Call(toLASTIDENTITY, dtInteger, {evaltest::Text(Table), evaltest::Text(Column)})->AsInteger(), 0)
        << Utf8(Table) << "." << Utf8(Column);
  }
}

// A table manager that has only its row file header (identity counters in
// memory): what LASTIDENTITY reads.
class IdentityTableManager : public TQRVVirtualTableManager, public TQRVTableFileOwner {
 public:
  // The header is initialized at construction, so identity counters exist in memory without any
  // file being opened.
  IdentityTableManager(TQRVStorageDatabaseManager* Database, TQRVBaseTable* Table)
      : TQRVVirtualTableManager(Database, Table), FTable(Table), FRows(this, nullptr) {
    FRows.InitializeHeader();
  }
  // Static, so it counts opens across every instance the manager list creates; the test resets it
  // before counting.
  static inline int32_t Opens = 0;
  // Counts the open and touches no files.
  void OpenFiles() override { ++Opens; }

  // --- TQRVTableFileOwner ---
  TQRVEngineManager* EngineManager() const override { return DatabaseManager()->SessionManager()->EngineManager(); }
  TQRVSessionManager* SessionManager() const override { return DatabaseManager()->SessionManager(); }
  TQRVBaseTable* Table() const override { return FTable; }
  // No file manager: the rowset manager's header is the only storage this table has.
  TQRVFileManager* FileManager() const override { return nullptr; }
  TQRVEngineManagerSettings* EngineSettings() const override {
    return DatabaseManager()->SessionManager()->Settings();
  }
  TQRVDatabaseContainer* Database() const override { return DatabaseManager()->Database(); }
  std::u16string DatabasePath() const override { return DatabaseManager()->GetDatabasePath(); }
  bool InformationSchema() const override { return false; }
  bool CheckForChanges() override { return false; }
  void LogEvent(int32_t, int32_t, const std::u16string&) override {}

  // --- TQRVVirtualTableManager: only the row file is there ---
  TQRVRowsetManager* GetRowsetManager() override { return &FRows; }
  // Everything below except the columns and indexes answers empty or does nothing; LASTIDENTITY
  // needs only the rowset manager.
  TQRVIndexManager* GetIndexManager() override { return nullptr; }
  TQRVBlobManager* GetBlobManager() override { return nullptr; }
  TQRVPublishedUpdatesManager* GetPublishedUpdatesManager() override { return nullptr; }
  int32_t GetRowCount() override { return 0; }
  int32_t GetPhysicalRowCount() override { return 0; }
  int32_t GetRowSize() override { return 0; }
  int32_t GetUpdateCounter() override { return 0; }
  int32_t GetBatchSize() override { return 0; }
  bool GetEncrypted() override { return false; }
  // Columns and indexes come straight from the catalog table, so positions such as ID's match the
  // table's.
  TQRVColumns* GetColumns() override { return &FTable->Columns(); }
  TQRVIndexes* GetIndexes() override { return &FTable->Indexes(); }
  void InsertRow(TQRVRowValues&, int32_t&, int32_t&, int32_t&, bool) override {}
  void UpdateRow(TQRVRowValues&, int32_t, int32_t, int32_t&) override {}
  void DeleteRow(TQRVRowValues&, int32_t, int32_t, int32_t&) override {}
  bool CheckForChanges(bool) override { return false; }
  void BeginBatchUpdate() override {}
  void FlushBatchUpdate() override {}
  void EndBatchUpdate() override {}
  void AbortBatchUpdate() override {}
  void Flush() override {}
  void Refresh(int32_t, int32_t, int32_t, bool, bool) override {}
  bool LockAndRefresh(void*, int32_t, int32_t, int32_t, bool, bool, bool) override { return false; }
  void CheckLockVisibility(int32_t, int32_t) override {}
  void Unlock(int32_t) override {}
  void UnlockAll(void*) override {}
  std::unique_ptr<TQRVRowsetRow> CreateNewRow() override { return nullptr; }
  TQRVRowsetRow* GetRow(int32_t, int32_t) override { return nullptr; }
  void PutRow(TQRVRowsetRow*) override {}
  bool CreateIndex(int32_t, bool) override { return false; }
  void BeginAlterIndex(int32_t) override {}
  bool EndAlterIndex(int32_t, bool) override { return false; }
  void CancelAlterIndex(int32_t) override {}
  bool DropIndex(int32_t, bool) override { return false; }
  void ReadBlobStream(int32_t, int32_t, TQRVMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TQRVMemoryStream&, int32_t, int32_t&) override {}
  void ReadPublishedUpdatesStream(int32_t&, TQRVMemoryStream&, bool) override {}
  void WritePublishedUpdatesStream(TQRVMemoryStream&, int32_t) override {}

 private:
  // Declared, and so initialized, before FRows, which is built with this as its owner.
  TQRVBaseTable* FTable;
  TQRVRowsetManager FRows;
};

TEST_F(LocalEvalDatabase, LastIdentityReadsTheRowFileCounter) {
  // From here on every table of the database is served by an IdentityTableManager built through
  // the manager list double.
  Storage->Database().SetTableManagers(
      Create<test::ManagerListDouble<IdentityTableManager, TQRVBaseTable>>(&Storage->Database()));
  auto* Id = static_cast<TQRVColumn*>(VideoList().Columns().FindByName(u"ID", true));
  // A table nobody uses is opened for the read, and closed again.
  IdentityTableManager::Opens = 0;
  // VideoList is not open, so the read opens it once (Opens becomes 1) and, with no row inserted,
  // gets the column's seed value.
  EXPECT_EQ(Call(toLASTIDENTITY, dtInteger, {evaltest::Text(u"VideoList"), evaltest::Text(u"ID")})->AsInteger(),
            Id->SeedValue());
  EXPECT_EQ(IdentityTableManager::Opens, 1);
  // An explicit open keeps the manager alive, so the counter set below stays in place for the next
  // read.
  TQRVSchemaObjectManager* Manager = Storage->Database().TableManagers()->Open(&VideoList(), ltShared);
  EXPECT_EQ(IdentityTableManager::Opens, 2);
  auto* Rows = static_cast<IdentityTableManager*>(Manager)->GetRowsetManager();
  // Sets the in-memory counter for ID's position to 41, which LASTIDENTITY must read back.
  Rows->SetLastValue(Id->Position(), 41);
  // Lower-case table and column names still find VideoList.ID, and the open manager is read as it
  // is: Opens stays 2.
  EXPECT_EQ(Call(toLASTIDENTITY, dtInteger, {evaltest::Text(u"videolist"), evaltest::Text(u"id")})->AsInteger(), 41);
  EXPECT_EQ(IdentityTableManager::Opens, 2) << "an open table is read as it is";
  // A column that is no identity column answers 0.
  EXPECT_EQ(Call(toLASTIDENTITY, dtInteger, {evaltest::Text(u"VideoList"), evaltest::Text(u"M3UFileID")})->AsInteger(),
            0);
  // Releases the open made by the test so that teardown finds no table still held.
  Manager->Close(false, true, true);
}

TEST_F(LocalEvalDatabase, OperationNamesTheRunningRowOperationOnly) {
  EXPECT_EQ(Text(Call(toOPERATION, dtCharacter)), "NULL");
  // OPERATION answers only while a table is current; before this line it is NULL.
  Context.SetCurrentTable(&VideoList());
  const struct {
    TQRVTableOperation Operation;
    const char* Expected;
  } Cases[] = {{toInsertRow, "Insert"}, {toUpdateRow, "Update"}, {toDeleteRow, "Delete"},
               {toLoadRow, "NULL"},     {toVerifyRow, "NULL"}};
  // One tree is evaluated again for each case, so each evaluation must overwrite the previous
  // answer.
  OwnedTokenTree Operation(Typed(test::FuncRef(toOPERATION, {}), dtCharacter));
  for (const auto& C : Cases) {
    // Only insert, update and delete are named; load and verify are row operations too but answer
    // NULL.
    Context.SetOperationType(C.Operation);
    Evaluator->Evaluate(Operation.get());
    EXPECT_EQ(Text(Operation->Value()), C.Expected);
  }
  // Back outside any row operation: NULL, not the previous answer.
  Context.SetOperationType(toUpdateRow);
  Evaluator->Evaluate(Operation.get());
  // The operation type stays toUpdateRow; dropping the current table alone is enough to make the
  // answer NULL.
  Context.SetCurrentTable(nullptr);
  Evaluator->Evaluate(Operation.get());
  EXPECT_EQ(Text(Operation->Value()), "NULL");
}

// --- CONTAINS -----------------------------------------------------------------------

class LocalEvalContains : public LocalEvalDatabase {
 protected:
  void SetUp() override {
    LocalEvalDatabase::SetUp();
    TQRVBaseTable& T = VideoList();
    auto* Name = static_cast<TQRVColumn*>(T.Columns().FindByName(u"Name", true));
    // A text index on Name is what lets CONTAINS search that column; other columns stay unindexed.
    Words = test::NewIndex(T, u"NameWords", itTextIndex, {{Name}});
    Buffer.SetSize(T.Columns().RowsetRowSize());
    // The row buffer is sized to one rowset row and zeroed, so every column but Name starts from
    // known bytes.
    std::fill(Buffer.Memory(), Buffer.Memory() + Buffer.Size(), 0);
    Row = Create<TestRow>(csAnsi, &T.Columns(), false);
    Row->SetBufferStream(&Buffer);
    NamePosition = Name->Position();
    // The words every CONTAINS case below is matched against: "the", "database" and "works".
    Row->Items(NamePosition)->SetAsString(u"the database works");
    Context.SetCurrentTable(&T);
    // Unbound columns are read from these row values of the current table.
    Context.SetCurrentRowValues(Row.get());
  }
  void TearDown() override {
    // The row goes before the base teardown frees the storage whose columns it was built on.
    Row.reset();
    LocalEvalDatabase::TearDown();
  }
  // A column of VideoList as a filter names it: unbound, typed like the
  // column, collated like the text index's key so that the index serves it.
  TQRVExprToken* Column(std::u16string_view Name) {
    auto* C = static_cast<TQRVColumn*>(VideoList().Columns().FindByName(Name, true));
    TQRVExprToken* T = Typed(test::ColumnRef(Name), C->DataType(), C->SubType(), C->Length());
    // The filter takes the collation of the index's first key column; that is what allows the
    // index to serve the search.
    T->SetCollation(static_cast<int32_t>(Words->IndexColumns().GetIndexColumn(0)->Collation()));
    // The position makes the unbound column read Name's item from the context's row.
    T->SetPosition(C->Position());
    return T;
  }
  std::string Search(TQRVTokenOperator Operator, std::u16string_view Text, std::u16string_view ColumnName = u"Name") {
    Trees.emplace_back(evaltest::Predicate(Operator, {Column(ColumnName), evaltest::Text(Text)}));
    Evaluator->Evaluate(Trees.back().get());
    TQRVValue* V = Trees.back()->Value();
    // "N" for NULL, "1" for true, "0" for false, so the cases read as one short table.
    return V->Null() ? "N" : (V->AsBoolean() ? "1" : "0");
  }

  TQRVIndex* Words = nullptr;
  TQRVMemoryStream Buffer{-1};
  std::unique_ptr<TestRow> Row;
  int32_t NamePosition = 0;
};

// Traced against "the database works": "data" alone fails because only whole words or wildcards
// match, "da*se" matches inside a word, CONTAINS needs every word ("zzz data*" fails) while
// CONTAINS ANY needs one, empty text matches nothing, and the NOT forms invert.
TEST_F(LocalEvalContains, WordsPrefixesAndWildcards) {
  const struct {
    TQRVTokenOperator Operator;
    const char16_t* Text;
    const char* Expected;
  } Cases[] = {
      {toCONTAINS, u"data*", "1"},         {toCONTAINS, u"da*se", "1"},
      {toCONTAINS, u"data", "0"},          {toCONTAINS, u"database", "1"},
      {toCONTAINS, u"DATABASE works", "1"}, {toCONTAINS, u"database zzz", "0"},
      {toCONTAINS, u"w*s data*", "1"},     {toCONTAINS, u"zzz data*", "0"},
      {toCONTAINSANY, u"zzz data*", "1"},  {toCONTAINSANY, u"zzz yyy", "0"},
      {toCONTAINSANY, u"z*z work*", "1"},  {toCONTAINS, u"", "0"},
      {toCONTAINSANY, u"", "0"},           {toNOTCONTAINS, u"data*", "0"},
      {toNOTCONTAINSANY, u"zzz", "1"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Search(C.Operator, C.Text), C.Expected) << Utf8(C.Text) << C.Operator;
}

TEST_F(LocalEvalContains, NoIndexOrNoWordsIsFalse) {
  // A column without a text index.
  Row->Items(static_cast<TQRVColumn*>(VideoList().Columns().FindByName(u"Channel", true))->Position())
      ->SetAsString(u"database");
  // Channel holds the word, yet without a text index the answer is false, not an error.
  EXPECT_EQ(Search(toCONTAINS, u"database", u"Channel"), "0");
  EXPECT_EQ(Search(toCONTAINSANY, u"database", u"Channel"), "0");
  // A NULL column has no words (the hook is asked under non-standard NULL
  // behaviour; the standard one makes the predicate NULL first).
  Row->Items(NamePosition)->SetNull(true);
  // Under standard NULL behaviour the predicate turns NULL before the search hook is asked.
  EXPECT_EQ(Search(toCONTAINS, u"data*"), "N");
  // A new evaluator with non-standard NULL behaviour needs the context set again before use.
  Evaluator = std::make_unique<TQRVLocalExprEvaluator>(csAnsi, false);
  Evaluator->SetContext(&Context);
  EXPECT_EQ(Search(toCONTAINS, u"data*"), "0");
  EXPECT_EQ(Search(toCONTAINSANY, u"data*"), "0");
  // Only the table of the context serves unbound columns; a view's would
  // not be searched.
  Context.SetCurrentTable(nullptr);
  Context.SetCurrentRowValues(nullptr);
  // With no current table an unbound column has nowhere to be searched, and evaluation raises.
  EXPECT_THROW(Search(toCONTAINS, u"data*"), Exception);
}

TEST_F(LocalEvalContains, BoundColumnsFindTheirTableInTheCatalog) {
  // A column bound to a table reference finds its table by the
  // reference's name in the schema its source name gives (the default one
  // when none), whatever the context's current table.
  Context.SetCurrentTable(nullptr);
  // An empty source name and "Default" both resolve in the default schema.
  for (const char16_t* Schema : {u"", u"Default"}) {
    OwnedTokenTree TableRef(test::NewNode(ttTABLEREF));
    TableRef->SetName(u"VideoList");
    TableRef->SetSourceName(Schema);
    TQRVExprToken* Name = Column(u"Name");
    Name->SetSourceToken(TableRef.get());
    EXPECT_EQ(Evaluator->FindTokenTable(Name), &VideoList());
    Trees.emplace_back(evaltest::Predicate(toCONTAINS, {Name, evaltest::Text(u"work*")}));
    Evaluator->Evaluate(Trees.back().get());
    // The tree is moved into Evaluated for the check, and pop_back then drops the emptied slot.
    EXPECT_EQ(evaltest::Truth(evaltest::Evaluated{std::move(Trees.back())}), "1") << Utf8(Schema);
    Trees.pop_back();
  }
  OwnedTokenTree Missing(test::NewNode(ttTABLEREF));
  Missing->SetName(u"NoSuchTable");
  OwnedTokenTree Name(Column(u"Name"));
  Name->SetSourceToken(Missing.get());
  // A missing table is error 401, and the message names the schema that was searched.
  ExpectError([&] { Evaluator->FindTokenTable(Name.get()); }, 401,
              u"The table or view NoSuchTable does not exist in the schema Default");
  // An unbound column uses the context's current table.
  Context.SetCurrentTable(&VideoList());
  OwnedTokenTree Unbound(Column(u"Name"));
  // With no table reference the column falls back to the context's current table.
  EXPECT_EQ(Evaluator->FindTokenTable(Unbound.get()), &VideoList());
}

}  // namespace
}  // namespace qrv::localevaltest
