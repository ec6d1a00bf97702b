// ALTER TABLE through the local database manager when the change reaches
// the table's files: rows copied by number through the new definition,
// values converted or set NULL, new key constraints and altered indexes
// built in a copy of the index file, check constraints and NOT NULL
// checked against the rows, identity restarts, and the stops and
// failures that must leave the old files and the old catalog in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvsoak.h"
#include "qrvlocaladmin_util.h"
#include "foundation/qrvstream.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr_test_util.h"

namespace qrv {
namespace local_alter_test {
namespace {

using AlterTexts = std::vector<std::u16string>;

// One column of a table of these tests.
struct AlterColumnDef {
  std::u16string Name;
  int32_t DataType = dtInteger;
  int32_t Length = 0;
  bool Required = false;
  bool Identity = false;
  int32_t SubType = 0;
};

TQRVColumn* AddAlterColumn(TQRVBaseTable& Table, const AlterColumnDef& Def) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Columns().GetNewObject();
  auto* Column = static_cast<TQRVColumn*>(Obj.get());
  Column->SetName(Def.Name);
  Column->SetDataType(Def.DataType);
  Column->SetSubType(Def.SubType);
  Column->SetLength(Def.Length);
  if (Def.Identity) {
    Column->SetIdentity(true);
    Column->SetDefaultIdentity(false);
  }
  if (Def.Required) Column->SetRequired(true);
  Column->SetOldPosition(-1);
  Table.Columns().Add(std::move(Obj));
  return Column;
}

// A key or check constraint, without an index (an ALTER adds the
// enforcing index of a new key constraint itself).
TQRVConstraint* AddAlterConstraint(TQRVBaseTable& Table, const std::u16string& Name, int32_t Type,
                                   const std::vector<std::u16string>& Columns, const std::u16string& Check = {}) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Constraints().GetNewObject();
  auto* Constraint = static_cast<TQRVConstraint*>(Obj.get());
  Constraint->SetName(Name);
  Constraint->SetConstraintType(Type);
  for (const std::u16string& Column : Columns) {
    std::unique_ptr<TQRVConfigObject> ColumnObj = Constraint->ConstraintColumns()->GetNewObject();
    static_cast<TQRVConstraintColumn*>(ColumnObj.get())
        ->SetColumn(static_cast<TQRVColumn*>(Table.Columns().FindByName(Column, true)));
    Constraint->ConstraintColumns()->Add(std::move(ColumnObj));
  }
  if (Type == ctCheck) Constraint->CheckExpr()->SetExpression(Check);
  Table.Constraints().Add(std::move(Obj));
  return Constraint;
}

TQRVIndex* AddAlterIndex(TQRVBaseTable& Table, const std::u16string& Name, int32_t Type,
                         const std::vector<std::u16string>& Columns, TQRVConstraint* Owner = nullptr) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Indexes().GetNewObject();
  auto* Index = static_cast<TQRVIndex*>(Obj.get());
  Index->SetName(Name);
  Index->SetIndexType(Type);
  if (Owner != nullptr) Index->SetOwnerConstraint(Owner);
  for (const std::u16string& Column : Columns) {
    std::unique_ptr<TQRVConfigObject> ColumnObj = Index->IndexColumns().GetNewObject();
    static_cast<TQRVIndexColumn*>(ColumnObj.get())
        ->SetSourceColumn(static_cast<TQRVColumn*>(Table.Columns().FindByName(Column, true)));
    Index->IndexColumns().Add(std::move(ColumnObj));
  }
  Table.Indexes().Add(std::move(Obj));
  if (Owner != nullptr) Owner->SetEnforcingIndex(Index);
  return Index;
}

// A row given as column name -> value text (absent: NULL).
using AlterRow = std::map<std::u16string, std::u16string>;

class LocalAlterRowsTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    Clock.Local = {2016, 1, 5, 1, 12, 34, 56, 789};
  }

  // "D" with table T: Columns, a primary key "PK" over K unless
  // WithKey is False (then the hidden key of the system), and plain
  // indexes over each of IndexColumns ("I" + column name; "#" first: a
  // text index "T" + column name).
  TQRVLocalDatabaseManager& Database(TQRVLocalSessionManager*& S, const std::vector<AlterColumnDef>& Columns,
                                     bool WithKey = true, const std::vector<std::u16string>& IndexColumns = {},
                                     bool Published = false) {
    S = Admin();
    CreateDatabase(*S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    TQRVBaseTable* Table = M.BeginCreateTable(u"T");
    try {
      Table->CreateSystemColumns();
      for (const AlterColumnDef& Def : Columns) AddAlterColumn(*Table, Def);
      if (WithKey) {
        Table->RemoveSystemConstraint(false);
        TQRVConstraint* Key = AddAlterConstraint(*Table, u"PK", ctPrimaryKey, {u"K"});
        AddAlterIndex(*Table, u"PK", itPrimaryKey, {u"K"}, Key);
      }
      // "#C": a text index "TC" over C; else a plain index "IC".
      for (const std::u16string& Column : IndexColumns) {
        if (Column.starts_with(u"#"))
          AddAlterIndex(*Table, u"T" + Column.substr(1), itTextIndex, {Column.substr(1)});
        else
          AddAlterIndex(*Table, u"I" + Column, itIndex, {Column});
      }
      if (Published) Table->SetIsPublished(true);
      Table->Compile();
      Table->Decompile();
      Table->CheckForPrimaryKeyConstraint();
      Table->Validate();
      M.EndCreateTable(Table);
    } catch (...) {
      M.CancelCreateTable(Table);
      throw;
    }
    return M;
  }

  static void Insert(TQRVLocalDatabaseManager& M, const std::vector<AlterRow>& Rows) {
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    struct TClose {
      TQRVTableManager& T;
      ~TClose() { CloseTable(T); }
    } Closing{T};
    for (const AlterRow& Row : Rows) {
      std::unique_ptr<TQRVRowsetRow> Buffer = T.CreateNewRow();
      auto Values = Create<TQRVRowsetRowValues>(T.GetRowsetManager());
      Values->SetRow(Buffer.get());
      Values->Clear();
      int32_t Number = 0, Version = 0, Counter = 0;
      for (const auto& [Name, Text] : Row)
        Values->Items(T.Table()->Columns().FindByName(Name, true)->Position())->SetAsString(Text);
      struct TUnbind {
        TQRVRowsetRowValues& V;
        ~TUnbind() { V.SetRow(nullptr); }
      } Unbind{*Values};
      T.InsertRow(*Values, Number, Version, Counter, false);
    }
  }

  static void DeleteNumbers(TQRVLocalDatabaseManager& M, const std::vector<int32_t>& Numbers) {
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    for (int32_t Number : Numbers) DeleteRowNumber(T, Number);
    CloseTable(T);
  }

  // Every row by number: "-" for a deleted row, else its visible columns
  // as "name=value" ("name=NULL") joined by ",".
  static std::vector<std::u16string> Dump(TQRVLocalDatabaseManager& M) {
    std::vector<std::u16string> Result;
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    {
      TQRVTableReadScope Scope(T);
      T.CheckForChanges(false);
      TQRVRowsetManager& Rows = *T.GetRowsetManager();
      auto Values = Create<TQRVRowsetRowValues>(&Rows);
      TQRVColumns& Columns = T.Table()->Columns();
      for (int32_t I = 1; I <= Rows.LastNumber(); ++I) {
        TQRVBufferHold<TQRVRowsetRow> Row(Rows, Rows.GetRow(I, false, ReadDirectionNone, 0));
        if (Row->Status() == TQRVRowsetRow::rsDeleted) {
          Result.push_back(u"-");
          continue;
        }
        Values->SetRow(Row.Get());
        std::u16string Line;
        for (int32_t C = 0; C < Columns.Count(); ++C) {
          if (Columns.GetColumn(C)->Hidden()) continue;
          TQRVValue* Value = Values->Items(C);
          Line += (Line.empty() ? u"" : u",") + Columns.GetColumn(C)->Name() + u"=" +
                  (Value->GetNull() ? std::u16string(u"NULL") : Value->AsString());
        }
        Values->SetRow(nullptr);
        Result.push_back(Line);
      }
    }
    CloseTable(T);
    return Result;
  }

  // The number of the row the next insert takes.
  static int32_t NextFree(TQRVLocalDatabaseManager& M) {
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    int32_t Result = 0;
    {
      TQRVTableReadScope Scope(T);
      T.CheckForChanges(false);
      Result = T.GetRowsetManager()->NextFreeNumber();
    }
    CloseTable(T);
    return Result;
  }

  // BEGIN ALTER TABLE T and the maintenance copy the handler changes.
  static TQRVBaseTable* BeginAlter(TQRVLocalDatabaseManager& M, TQRVBaseTable*& T) {
    T = M.BeginAlterTable(u"T");
    return M.CreateMaintenanceTable(*T);
  }

  // Every file header of T carries the catalog's checksum.
  void ExpectHeadersMatchCatalog(TQRVLocalDatabaseManager& M) {
    const uint32_t Sum = FindTable(M, u"T")->CheckSum();
    for (const auto& [Name, Bytes] : Files("cfg/D")) {
      if (Name.rfind("T.", 0) != 0) continue;
      ASSERT_GE(Bytes.size(), 4u) << Name;
      const uint32_t Stored = static_cast<uint32_t>(static_cast<uint8_t>(Bytes[0])) |
                              static_cast<uint32_t>(static_cast<uint8_t>(Bytes[1])) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(Bytes[2])) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(Bytes[3])) << 24;
      EXPECT_EQ(Stored, Sum) << Name;
    }
  }
  // VERIFY TABLE T finds nothing; its findings are shown otherwise.
  void ExpectVerifyClean(TQRVLocalDatabaseManager& M) {
    const size_t From = LogLines.size();
    const bool Found = M.VerifyTable(u"T", false);
    std::string Findings;
    for (size_t I = From; I < LogLines.size(); ++I) Findings += platform::Utf16ToUtf8(LogLines[I]) + "\n";
    EXPECT_FALSE(Found) << Findings;
  }
  bool HasStatus(const std::u16string& Text) const {
    return std::find(Statuses.begin(), Statuses.end(), Text) != Statuses.end();
  }
  // What a second process reads of T: "ok <live rows> <values>".
  std::string ReadInAnotherProcess() {
    test::ChildProcess Child("qrvsession_child");
    EXPECT_EQ(Child.Ask("open " + Native("cfg")).substr(0, 2), "ok");
    EXPECT_EQ(Child.Ask("login Administrator KTVPrimary"), "ok");
    EXPECT_EQ(Child.Ask("opendb D"), "ok");
    return Child.Ask("rows D T");
  }
  // Only T's own files remain: no backup copy, no file of the copy.
  void ExpectOnlyTableFiles() {
    for (const auto& [Name, Bytes] : Files("cfg/D")) {
      if (Name.rfind("QRVDatabase", 0) == 0) continue;
      EXPECT_TRUE(Name.rfind("T.", 0) == 0) << Name;
      EXPECT_EQ(Name.find(".Old"), std::string::npos) << Name;
    }
  }
};

// New columns with a default, without one, and an identity column: the
// rows keep their numbers, deleted rows stay deleted where they were, and
// the next insert takes the same free row.
TEST_F(LocalAlterRowsTest, AddedColumnsKeepEveryRowNumber) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M =
      Database(S, {{u"K", dtInteger, 0, true}, {u"V", dtCharacter, 20}});
  Insert(M, {{{u"K", u"1"}, {u"V", u"v1"}},
             {{u"K", u"2"}, {u"V", u"v2"}},
             {{u"K", u"3"}},
             {{u"K", u"4"}, {u"V", u"v4"}},
             {{u"K", u"5"}, {u"V", u"v5"}}});
  DeleteNumbers(M, {4, 2});
  const int32_t FreeBefore = NextFree(M);
  ASSERT_EQ(FreeBefore, 2);
  M.TableManagers()->CloseAll();
  Statuses.clear();
  LogLines.clear();

  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  TQRVColumn* D = AddAlterColumn(*Copy, {u"D", dtInteger});
  D->SetDefaulted(true);
  D->DefaultExpr()->SetExpression(u"7");
  AddAlterColumn(*Copy, {u"N", dtCharacter, 10});
  AddAlterColumn(*Copy, {u"I", dtInteger, 0, false, true});
  Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnAdded, asIdentityColumnsAltered});
  M.EndAlterTable(T, Copy);
  EXPECT_EQ(Copy, nullptr);
  EXPECT_EQ(LogLines, (AlterTexts{u"Alteration of the table T started at 2016-01-01 12:34:56.789",
                                  u"Alteration of the table T ended at 2016-01-01 12:34:56.789"}));
  ASSERT_GE(Statuses.size(), 2u);
  EXPECT_EQ(Statuses.front(), u"Altering the table T...");
  EXPECT_EQ(Statuses.back(), u"The table T was altered successfully");

  EXPECT_EQ(Dump(M), (AlterTexts{u"K=1,V=v1,D=7,N=NULL,I=1", u"-", u"K=3,V=NULL,D=7,N=NULL,I=2", u"-",
                                 u"K=5,V=v5,D=7,N=NULL,I=3"}));
  EXPECT_EQ(NextFree(M), FreeBefore);
  ExpectOnlyTableFiles();
  ExpectHeadersMatchCatalog(M);
  ExpectVerifyClean(M);
  M.TableManagers()->CloseAll();
  EXPECT_EQ(ReadInAnotherProcess(), "ok 3 18") << "three rows of the row ID and five columns";
  // The free list and the identity counter go on where they stood.
  Insert(M, {{{u"K", u"6"}}, {{u"K", u"7"}}});
  const AlterTexts After = Dump(M);
  ASSERT_EQ(After.size(), 5u);
  EXPECT_EQ(After[1], u"K=6,V=NULL,D=7,N=NULL,I=4");
  EXPECT_EQ(After[3], u"K=7,V=NULL,D=7,N=NULL,I=5");
  // Another session opens the table under the new definition.
  {
    TQRVLocalSessionManager* Other = Admin();
    TQRVLocalDatabaseManager& OM = OpenDatabase(*Other, u"D");
    EXPECT_EQ(Dump(OM), After);
    Other->Free();
  }
  S->Free();
}

// A dropped column goes from every row; a column moved up keeps its
// values.
TEST_F(LocalAlterRowsTest, DroppedColumnLeavesTheOthersIntact) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M =
      Database(S, {{u"K", dtInteger, 0, true}, {u"V", dtCharacter, 20}, {u"W", dtInteger}});
  Insert(M, {{{u"K", u"1"}, {u"V", u"v1"}, {u"W", u"10"}}, {{u"K", u"2"}, {u"V", u"v2"}, {u"W", u"20"}}});
  M.TableManagers()->CloseAll();
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  std::unique_ptr<TQRVConfigObject> Dropped = Copy->Columns().Remove(Copy->Columns().FindByName(u"V", true));
  Dropped.reset();
  Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnDropped});
  M.EndAlterTable(T, Copy);
  EXPECT_EQ(Dump(M), (AlterTexts{u"K=1,W=10", u"K=2,W=20"}));
  ExpectHeadersMatchCatalog(M);
  ExpectVerifyClean(M);
  S->Free();
}

// Values the new type cannot hold become NULL, one log line each; the
// others are converted.
TEST_F(LocalAlterRowsTest, UnconvertibleValuesBecomeNull) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, {{u"K", dtInteger, 0, true}, {u"C", dtCharacter, 20}});
  Insert(M, {{{u"K", u"1"}, {u"C", u"12"}},
             {{u"K", u"2"}, {u"C", u"abc"}},
             {{u"K", u"3"}, {u"C", u"-7"}},
             {{u"K", u"4"}, {u"C", u"abc"}}});
  M.TableManagers()->CloseAll();
  LogLines.clear();
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  auto* C = static_cast<TQRVColumn*>(Copy->Columns().FindByName(u"C", true));
  C->SetDataType(dtInteger);
  C->SetLength(0);
  Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnAltered});
  M.EndAlterTable(T, Copy);
  ASSERT_EQ(LogLines.size(), 4u);
  for (int32_t I : {1, 2}) {
    const std::u16string Row = I == 1 ? u"2" : u"4";
    EXPECT_EQ(LogLines[static_cast<size_t>(I)].rfind(
                  u"The value for the C column has been set to NULL for the row " + Row + u" due to an error (", 0),
              0u)
        << platform::Utf16ToUtf8(LogLines[static_cast<size_t>(I)]);
    EXPECT_EQ(LogLines[static_cast<size_t>(I)].find(u"Vantrel Error"), std::u16string::npos);
  }
  EXPECT_EQ(Dump(M), (AlterTexts{u"K=1,C=12", u"K=2,C=NULL", u"K=3,C=-7", u"K=4,C=NULL"}));
  ExpectVerifyClean(M);
  ExpectHeadersMatchCatalog(M);
  M.TableManagers()->CloseAll();
  EXPECT_EQ(ReadInAnotherProcess(), "ok 4 12");
  S->Free();
}

// A primary key over duplicate values: the first row repeating an earlier
// key is named, the ALTER raises, and nothing changed.
TEST_F(LocalAlterRowsTest, PrimaryKeyOverDuplicatesFailsWithoutATrace) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, {{u"K", dtInteger}, {u"V", dtCharacter, 20}}, false);
  Insert(M, {{{u"K", u"5"}, {u"V", u"a"}}, {{u"K", u"6"}, {u"V", u"b"}}, {{u"K", u"5"}, {u"V", u"c"}}});
  M.TableManagers()->CloseAll();
  const auto Before = Files("cfg/D");
  Statuses.clear();
  LogLines.clear();
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  ASSERT_TRUE(Copy->RemoveSystemConstraint(true));
  AddAlterConstraint(*Copy, u"PK", ctPrimaryKey, {u"K"});
  Copy->SetAlterState({asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintAdded,
                       asKeyConstraintDropped});
  const EQRVException E = Raised([&] { M.EndAlterTable(T, Copy); });
  EXPECT_EQ(E.ErrorCode(), 1004);
  EXPECT_EQ(Copy, nullptr);
  ASSERT_EQ(LogLines.size(), 3u);
  EXPECT_EQ(LogLines[1], u"The alteration could not complete due to an error with the row 5 (" + E.Message() + u")");
  EXPECT_EQ(Statuses.back(), u"The alteration of the table T did not complete");
  EXPECT_FALSE(M.CatalogManager()->Updating());
  EXPECT_EQ(M.Catalog()->DefaultSchema()->TemporaryTables().Count(), 0);
  M.TableManagers()->CloseAll();
  EXPECT_EQ(Files("cfg/D"), Before);
  EXPECT_EQ(Dump(M), (AlterTexts{u"K=5,V=a", u"K=6,V=b", u"K=5,V=c"}));
  S->Free();
}

// Without duplicates the same change builds the key's index.
TEST_F(LocalAlterRowsTest, PrimaryKeyAddedBuildsItsIndex) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, {{u"K", dtInteger}, {u"V", dtCharacter, 20}}, false);
  Insert(M, {{{u"K", u"9"}, {u"V", u"a"}}, {{u"K", u"6"}, {u"V", u"b"}}, {{u"K", u"7"}, {u"V", u"c"}}});
  M.TableManagers()->CloseAll();
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  ASSERT_TRUE(Copy->RemoveSystemConstraint(true));
  AddAlterConstraint(*Copy, u"PK", ctPrimaryKey, {u"K"});
  Copy->SetAlterState({asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintAdded,
                       asKeyConstraintDropped});
  M.EndAlterTable(T, Copy);
  TQRVBaseTable* Altered = FindTable(M, u"T");
  ASSERT_EQ(Altered->Indexes().Count(), 1);
  EXPECT_EQ(Altered->Indexes().GetIndex(0)->Name(), u"PK");
  ExpectOnlyTableFiles();
  ExpectHeadersMatchCatalog(M);
  ExpectVerifyClean(M);
  // The key is enforced, and OPTIMIZE walks it.
  EXPECT_THROW(Insert(M, {{{u"K", u"6"}}}), EQRVException);
  M.OptimizeTable(u"T", u"");
  EXPECT_EQ(Dump(M), (AlterTexts{u"K=6,V=b", u"K=7,V=c", u"K=9,V=a"}));
  S->Free();
}

// A check constraint added over a row that breaks it: no rebuild, the
// violation raised and logged, the files untouched.
TEST_F(LocalAlterRowsTest, CheckConstraintOverABreakingRowIsRefused) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, {{u"K", dtInteger, 0, true}, {u"V", dtInteger}});
  Insert(M, {{{u"K", u"1"}, {u"V", u"3"}}, {{u"K", u"2"}, {u"V", u"-1"}}});
  M.TableManagers()->CloseAll();
  const auto Before = Files("cfg/D");
  LogLines.clear();
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  AddAlterConstraint(*Copy, u"CK", ctCheck, {}, u"V > 0");
  Copy->SetAlterState({asConstraintsAltered, asCheckConstraintAdded});
  const EQRVException E = Raised([&] { M.EndAlterTable(T, Copy); });
  EXPECT_EQ(E.ErrorCode(), 1004);
  EXPECT_EQ(E.ErrorMsg(),
            u"The check constraint CK for the table T has been violated (Check expression evaluated to False)");
  ASSERT_EQ(LogLines.size(), 3u);
  EXPECT_EQ(LogLines[1], u"The alteration could not complete due to an error with the row 2 (" + E.Message() + u")");
  M.TableManagers()->CloseAll();
  EXPECT_EQ(Files("cfg/D"), Before);
  EXPECT_EQ(FindTable(M, u"T")->Constraints().FindByName(u"CK", false), nullptr);

  // A row that holds it lets the same constraint in, without a rebuild.
  Statuses.clear();
  Copy = BeginAlter(M, T);
  AddAlterConstraint(*Copy, u"CK", ctCheck, {}, u"V > -5");
  Copy->SetAlterState({asConstraintsAltered, asCheckConstraintAdded});
  M.EndAlterTable(T, Copy);
  EXPECT_EQ(Statuses.back(), u"The table T was altered successfully");
  EXPECT_NE(FindTable(M, u"T")->Constraints().FindByName(u"CK", false), nullptr);
  ExpectHeadersMatchCatalog(M);
  S->Free();
}

// NOT NULL put on a column with a NULL row: the column's error.
TEST_F(LocalAlterRowsTest, RequiredColumnOverANullIsRefused) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, {{u"K", dtInteger, 0, true}, {u"V", dtInteger}});
  Insert(M, {{{u"K", u"1"}, {u"V", u"3"}}, {{u"K", u"2"}}});
  M.TableManagers()->CloseAll();
  const auto Before = Files("cfg/D");
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  static_cast<TQRVColumn*>(Copy->Columns().FindByName(u"V", true))->SetRequired(true);
  Copy->SetAlterState({asColumnsAltered, asColumnAltered, asConstraintsAltered, asCheckConstraintAltered});
  const EQRVException E = Raised([&] { M.EndAlterTable(T, Copy); });
  EXPECT_EQ(E.ErrorCode(), 1004);
  EXPECT_NE(E.ErrorMsg().find(u"V"), std::u16string::npos) << platform::Utf16ToUtf8(E.ErrorMsg());
  M.TableManagers()->CloseAll();
  EXPECT_EQ(Files("cfg/D"), Before);
  S->Free();
}

// RESTART of an identity column: the next insert gets the seed plus the
// increment; in an ALTER that fails, the old counter stays.
TEST_F(LocalAlterRowsTest, IdentityRestartOnlyWhenTheAlterationCompletes) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M =
      Database(S, {{u"K", dtInteger, 0, true}, {u"V", dtInteger}, {u"I", dtInteger, 0, false, true}});
  Insert(M, {{{u"K", u"1"}, {u"V", u"1"}}, {{u"K", u"2"}, {u"V", u"-1"}}, {{u"K", u"3"}, {u"V", u"1"}}});
  M.TableManagers()->CloseAll();
  auto Restart = [&](int32_t Seed, bool WithFailingCheck) {
    TQRVBaseTable* T = nullptr;
    TQRVBaseTable* Copy = BeginAlter(M, T);
    auto* I = static_cast<TQRVColumn*>(Copy->Columns().FindByName(u"I", true));
    I->SetSeedValue(Seed);
    I->SetAlterRestartIdentity(true);
    TQRVAlterStates Flags{asColumnsAltered, asColumnAltered, asIdentityColumnsAltered};
    if (WithFailingCheck) {
      AddAlterConstraint(*Copy, u"CK", ctCheck, {}, u"V > 0");
      Flags += {asConstraintsAltered, asCheckConstraintAdded};
    }
    Copy->SetAlterState(Flags);
    M.EndAlterTable(T, Copy);
  };
  EXPECT_THROW(Restart(100, true), EQRVException);
  Insert(M, {{{u"K", u"4"}, {u"V", u"1"}}});
  EXPECT_EQ(Dump(M).back(), u"K=4,V=1,I=4");
  Restart(100, false);
  Insert(M, {{{u"K", u"5"}, {u"V", u"1"}}});
  EXPECT_EQ(Dump(M).back(), u"K=5,V=1,I=101");
  ExpectHeadersMatchCatalog(M);
  // With the rows rewritten the restart goes with the new row file.
  {
    TQRVBaseTable* T = nullptr;
    TQRVBaseTable* Copy = BeginAlter(M, T);
    auto* I = static_cast<TQRVColumn*>(Copy->Columns().FindByName(u"I", true));
    I->SetSeedValue(500);
    I->SetAlterRestartIdentity(true);
    AddAlterColumn(*Copy, {u"X", dtInteger});
    Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnAdded, asIdentityColumnsAltered});
    M.EndAlterTable(T, Copy);
  }
  Insert(M, {{{u"K", u"6"}, {u"V", u"1"}}});
  EXPECT_EQ(Dump(M).back(), u"K=6,V=1,I=501,X=NULL");
  ExpectVerifyClean(M);
  S->Free();
}

// One index of three altered: the others keep their entries, the
// altered one is built again; a stop in the first of two builds keeps
// the old files.
TEST_F(LocalAlterRowsTest, AlteredIndexIsRebuiltTheOthersCopied) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(
      S, {{u"K", dtInteger, 0, true}, {u"A", dtInteger}, {u"B", dtCharacter, 10}, {u"C", dtInteger}}, true,
      {u"A", u"B", u"C"});
  std::vector<AlterRow> Rows;
  for (int32_t I = 1; I <= 40; ++I)
    Rows.push_back({{u"K", IntToText(I)}, {u"A", IntToText((I * 7) % 13)}, {u"B", u"b" + IntToText(I % 5)},
                    {u"C", IntToText(40 - I)}});
  Insert(M, Rows);
  M.TableManagers()->CloseAll();
  auto Dumps = [&] {
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    std::vector<std::u16string> Result;
    {
      TQRVTableReadScope Scope(T);
      T.CheckForChanges(false);
      for (int32_t I = 0; I < T.Table()->Indexes().Count(); ++I) Result.push_back(T.DumpIndex(I, true));
    }
    CloseTable(T);
    M.TableManagers()->CloseAll();
    return Result;
  };
  const std::vector<std::u16string> Before = Dumps();
  const auto FilesBefore = Files("cfg/D");

  // Both altered, the first build stopped: nothing changes.
  {
    TQRVBaseTable* T = nullptr;
    TQRVBaseTable* Copy = BeginAlter(M, T);
    static_cast<TQRVIndex*>(Copy->Indexes().FindByName(u"IA", true))->SetAltered(true);
    static_cast<TQRVIndex*>(Copy->Indexes().FindByName(u"IB", true))->SetAltered(true);
    Copy->SetAlterState({asRebuild, asRebuildIndexes, asIndexesAltered});
    bool InBuild = false;
    int32_t BuildReports = 0;
    S->SetProgressInterval(0);
    S->SetOnStatusMessage([&](const std::u16string& Msg) {
      Statuses.push_back(Msg);
      InBuild = Msg.find(u"IA") != std::u16string::npos;
    });
    S->SetOnProgress([&](int32_t, bool& Continue) { Continue = !(InBuild && ++BuildReports == 3); });
    Statuses.clear();
    M.EndAlterTable(T, Copy);
    S->SetOnProgress(nullptr);
    Record(*S);
    EXPECT_GE(BuildReports, 3);
    EXPECT_EQ(Copy, nullptr);
    EXPECT_EQ(Statuses.back(), u"The alteration of the table T did not complete");
    for (const std::u16string& Status : Statuses) EXPECT_EQ(Status.find(u"IB"), std::u16string::npos);
    M.TableManagers()->CloseAll();
    EXPECT_EQ(Files("cfg/D"), FilesBefore);
  }

  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  static_cast<TQRVIndex*>(Copy->Indexes().FindByName(u"IB", true))->SetAltered(true);
  Copy->SetAlterState({asRebuild, asRebuildIndexes, asIndexesAltered});
  Statuses.clear();
  M.EndAlterTable(T, Copy);
  EXPECT_EQ(Statuses.back(), u"The table T was altered successfully");
  EXPECT_TRUE(HasStatus(u"Altering the table T - Backing up indexes used for constraints..."));
  EXPECT_TRUE(HasStatus(u"Altering the table T - Altering index IB..."));
  EXPECT_FALSE(HasStatus(u"Altering the table T - Altering index IA..."));
  EXPECT_EQ(Dumps(), Before);
  // The row file was not rewritten.
  EXPECT_EQ(ReadText("cfg/D/T.QRVTbl").substr(256), FilesBefore.at("T.QRVTbl").substr(256));
  ExpectOnlyTableFiles();
  ExpectHeadersMatchCatalog(M);
  ExpectVerifyClean(M);
  S->Free();
}


// A deleted row goes into the new file as a deleted row without its old
// large-object chains: the next insert there writes its own large object
// and every other row keeps its own.
TEST_F(LocalAlterRowsTest, DeletedRowsLeaveNoLargeObjectChainsBehind) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M =
      Database(S, {{u"K", dtInteger, 0, true}, {u"B", dtLargeObject, 0, false, false, subCLOB}});
  std::vector<AlterRow> Rows;
  for (int32_t I = 1; I <= 4; ++I)
    Rows.push_back({{u"K", IntToText(I)}, {u"B", std::u16string(static_cast<size_t>(I * 900), char16_t(u'p' + I))}});
  Insert(M, Rows);
  DeleteNumbers(M, {2});
  M.TableManagers()->CloseAll();
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  AddAlterColumn(*Copy, {u"X", dtInteger});
  Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnAdded});
  M.EndAlterTable(T, Copy);
  Insert(M, {{{u"K", u"5"}, {u"B", std::u16string(2500, u'z')}}});
  const AlterTexts After = Dump(M);
  ASSERT_EQ(After.size(), 4u);
  for (int32_t I : {1, 3, 4})
    EXPECT_EQ(After[static_cast<size_t>(I - 1)], u"K=" + IntToText(I) + u",B=" +
                                                     std::u16string(static_cast<size_t>(I * 900), char16_t(u'p' + I)) +
                                                     u",X=NULL");
  EXPECT_EQ(After[1], u"K=5,B=" + std::u16string(2500, u'z') + u",X=NULL");
  ExpectVerifyClean(M);
  S->Free();
}

// A column retyped under an index: the rows are written anew and the
// index is built again from them, never left empty or in the old form.
TEST_F(LocalAlterRowsTest, IndexOverARetypedColumnIsBuiltFromTheNewRows) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, {{u"K", dtInteger, 0, true}, {u"C", dtCharacter, 10}}, true, {u"C"});
  Insert(M, {{{u"K", u"1"}, {u"C", u"10"}}, {{u"K", u"2"}, {u"C", u"9"}}, {{u"K", u"3"}, {u"C", u"100"}}});
  M.TableManagers()->CloseAll();
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  auto* C = static_cast<TQRVColumn*>(Copy->Columns().FindByName(u"C", true));
  C->SetDataType(dtInteger);
  C->SetLength(0);
  static_cast<TQRVIndex*>(Copy->Indexes().FindByName(u"IC", true))->SetAltered(true);
  Copy->SetAlterState(
      {asRebuild, asRebuildRows, asRebuildIndexes, asIndexesAltered, asColumnsAltered, asColumnAltered});
  M.EndAlterTable(T, Copy);
  ExpectVerifyClean(M);
  // The index walk orders by number now.
  TQRVTableManager& Manager = OpenTable(M, FindTable(M, u"T"));
  std::vector<int32_t> Walk;
  {
    TQRVTableReadScope Scope(Manager);
    Manager.CheckForChanges(false);
    std::unique_ptr<TQRVRowsetRow> Row = Manager.CreateNewRow();
    auto Values = Create<TQRVRowsetRowValues>(Manager.GetRowsetManager());
    const int32_t Index = Manager.Table()->Indexes().FindByName(u"IC", true)->Position();
    for (bool More = Manager.FirstRowByIndex(*Row, Index); More; More = Manager.NextRowByIndex(*Row, Index)) {
      Values->SetRow(Row.get());
      Walk.push_back(Values->Items(2)->AsInteger());
      Values->SetRow(nullptr);
    }
  }
  CloseTable(Manager);
  EXPECT_EQ(Walk, (std::vector<int32_t>{9, 10, 100}));
  S->Free();
}

// The table as a model: key -> column -> value text (absent: NULL).
struct AlterModel {
  std::vector<std::pair<std::u16string, bool>> Columns;  // name, text (else integer); after K and I
  std::map<int32_t, std::map<std::u16string, std::u16string>> Rows;
  int32_t NextIdentity = 1;
  int32_t NextKey = 1;
  int32_t NextColumn = 1;
  std::u16string UniqueColumn;  // the column of constraint "U", empty when none
  std::map<std::u16string, std::u16string> Indexes;  // plain index name -> its column
  int32_t NextIndex = 1;

  bool Indexed(const std::u16string& Column) const {
    for (const auto& [Name, Over] : Indexes)
      if (Over == Column) return true;
    return false;
  }
  // The values of Column in the order a walk of an index over it gives:
  // NULLs first, then ascending (numbers by value, texts by code unit:
  // the values are whole numbers, whose characters sort so in the
  // default collation too).
  std::vector<std::u16string> IndexOrder(const std::u16string& Column) const {
    bool Text = false;
    for (const auto& [Name, IsText] : Columns)
      if (Name == Column) Text = IsText;
    std::vector<std::u16string> Values;
    for (const auto& [Key, Row] : Rows) {
      auto Value = Row.find(Column);
      Values.push_back(Value == Row.end() ? std::u16string(u"NULL") : Value->second);
    }
    std::stable_sort(Values.begin(), Values.end(), [&](const std::u16string& A, const std::u16string& B) {
      if (A == u"NULL" || B == u"NULL") return A == u"NULL" && B != u"NULL";
      if (Text) return A < B;
      return std::stol(platform::Utf16ToUtf8(A)) < std::stol(platform::Utf16ToUtf8(B));
    });
    return Values;
  }

  std::map<int32_t, std::u16string> Lines() const {
    std::map<int32_t, std::u16string> Result;
    for (const auto& [Key, Values] : Rows) {
      std::u16string Line = u"K=" + IntToText(Key);
      auto Identity = Values.find(u"I");
      Line += u",I=" + (Identity == Values.end() ? std::u16string(u"NULL") : Identity->second);
      for (const auto& [Name, Text] : Columns) {
        auto Value = Values.find(Name);
        Line += u"," + Name + u"=" + (Value == Values.end() ? std::u16string(u"NULL") : Value->second);
      }
      Result[Key] = Line;
    }
    return Result;
  }
};

// Key -> row line of every live row of T.
std::map<int32_t, std::u16string> AlterLinesByKey(const std::vector<std::u16string>& Dump) {
  std::map<int32_t, std::u16string> Result;
  for (const std::u16string& Line : Dump) {
    if (Line == u"-") continue;
    const size_t Comma = Line.find(u',');
    Result[static_cast<int32_t>(std::stol(platform::Utf16ToUtf8(Line.substr(2, Comma - 2))))] = Line;
  }
  return Result;
}

// ALTERs, OPTIMIZEs and index changes of every kind in random order
// against the model: after each, the rows, the primary-key walk, the walk
// of every plain index and VERIFY agree with it.
TEST_F(LocalAlterRowsTest, RandomAlterationsFollowTheModel) {
  const uint32_t Seed = 4221;
  std::mt19937 Rng(Seed);
  auto Draw = [&](int32_t Bound) { return static_cast<int32_t>(Rng() % static_cast<uint32_t>(Bound)); };
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M =
      Database(S, {{u"K", dtInteger, 0, true}, {u"I", dtInteger, 0, false, true}, {u"C0", dtInteger}});
  AlterModel Model;
  Model.Columns.push_back({u"C0", false});
  auto RandomValue = [&]() -> std::u16string { return Draw(4) == 0 ? u"" : IntToText(Draw(30) - 10); };
  auto InsertRandomRow = [&] {
    AlterRow Row{{u"K", IntToText(Model.NextKey)}};
    std::map<std::u16string, std::u16string> Values{{u"I", IntToText(Model.NextIdentity++)}};
    for (const auto& [Name, Text] : Model.Columns) {
      // A unique column gets values no other row has.
      const std::u16string Value = Name == Model.UniqueColumn ? IntToText(1000 + Model.NextKey) : RandomValue();
      if (Value.empty()) continue;
      Row[Name] = Value;
      Values[Name] = Value;
    }
    Insert(M, {Row});
    Model.Rows[Model.NextKey++] = Values;
  };
  for (int32_t I = 0; I < 12; ++I) InsertRandomRow();
  auto Check = [&](const std::string& What) {
    SCOPED_TRACE("seed " + std::to_string(Seed) + ", after " + What);
    EXPECT_EQ(AlterLinesByKey(Dump(M)), Model.Lines());
    // The primary key's walk.
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    std::vector<int32_t> Walk;
    {
      TQRVTableReadScope Scope(T);
      T.CheckForChanges(false);
      std::unique_ptr<TQRVRowsetRow> Row = T.CreateNewRow();
      auto Values = Create<TQRVRowsetRowValues>(T.GetRowsetManager());
      const int32_t Key = T.Table()->Columns().FindByName(u"K", true)->Position();
      for (bool More = T.FirstRowByIndex(*Row, 0); More; More = T.NextRowByIndex(*Row, 0)) {
        Values->SetRow(Row.get());
        Walk.push_back(Values->Items(Key)->AsInteger());
        Values->SetRow(nullptr);
      }
    }
    CloseTable(T);
    std::vector<int32_t> Keys;
    for (const auto& [Key, Values] : Model.Rows) Keys.push_back(Key);
    EXPECT_EQ(Walk, Keys);
    // Each plain index: every live row once, in the order of its column.
    for (const auto& [Name, Column] : Model.Indexes) {
      TQRVTableManager& Walked = OpenTable(M, FindTable(M, u"T"));
      std::vector<std::u16string> Values;
      std::vector<int32_t> Found;
      {
        TQRVTableReadScope Scope(Walked);
        Walked.CheckForChanges(false);
        std::unique_ptr<TQRVRowsetRow> Row = Walked.CreateNewRow();
        auto RowValues = Create<TQRVRowsetRowValues>(Walked.GetRowsetManager());
        TQRVColumns& Columns = Walked.Table()->Columns();
        const int32_t Key = Columns.FindByName(u"K", true)->Position();
        const int32_t Over = Columns.FindByName(Column, true)->Position();
        const int32_t Index = Walked.Table()->Indexes().FindByName(Name, true)->Position();
        for (bool More = Walked.FirstRowByIndex(*Row, Index); More; More = Walked.NextRowByIndex(*Row, Index)) {
          RowValues->SetRow(Row.get());
          TQRVValue* Value = RowValues->Items(Over);
          Values.push_back(Value->GetNull() ? std::u16string(u"NULL") : Value->AsString());
          Found.push_back(RowValues->Items(Key)->AsInteger());
          RowValues->SetRow(nullptr);
        }
      }
      CloseTable(Walked);
      std::sort(Found.begin(), Found.end());
      EXPECT_EQ(Found, Keys) << "index " << platform::Utf16ToUtf8(Name);
      EXPECT_EQ(Values, Model.IndexOrder(Column)) << "index " << platform::Utf16ToUtf8(Name);
    }
    ExpectVerifyClean(M);
    return !::testing::Test::HasFailure();
  };
  ASSERT_TRUE(Check("the first rows"));
  const int32_t Steps = test::SoakOr<int32_t>(40, 200);
  int32_t IndexesCreated = 0;
  int32_t IndexesDropped = 0;
  for (int32_t Step = 0; Step < Steps; ++Step) {
    TQRVBaseTable* T = nullptr;
    std::string What;
    const int32_t Kind = Draw(11);
    // Columns free to drop or retype: neither under the unique key nor
    // under a plain index (their statements change or refuse those).
    std::vector<std::u16string> Plain;
    for (const auto& [Name, Text] : Model.Columns)
      if (Name != Model.UniqueColumn && !Model.Indexed(Name)) Plain.push_back(Name);
    if (Kind == 0 || (Kind <= 2 && Plain.empty())) {
      const bool Text = Draw(2) == 0;
      const std::u16string Name = u"N" + IntToText(Model.NextColumn++);
      What = "adding " + platform::Utf16ToUtf8(Name);
      TQRVBaseTable* Copy = BeginAlter(M, T);
      AddAlterColumn(*Copy, {Name, Text ? dtCharacter : dtInteger, Text ? 20 : 0});
      Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnAdded});
      M.EndAlterTable(T, Copy);
      Model.Columns.push_back({Name, Text});
    } else if (Kind == 1) {
      const std::u16string Name = Plain[static_cast<size_t>(Draw(static_cast<int32_t>(Plain.size())))];
      What = "dropping " + platform::Utf16ToUtf8(Name);
      TQRVBaseTable* Copy = BeginAlter(M, T);
      std::unique_ptr<TQRVConfigObject> Dropped = Copy->Columns().Remove(Copy->Columns().FindByName(Name, true));
      Dropped.reset();
      Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnDropped});
      M.EndAlterTable(T, Copy);
      std::erase_if(Model.Columns, [&](const auto& C) { return C.first == Name; });
      for (auto& [Key, Values] : Model.Rows) Values.erase(Name);
    } else if (Kind == 2) {
      const std::u16string Name = Plain[static_cast<size_t>(Draw(static_cast<int32_t>(Plain.size())))];
      auto Column = std::find_if(Model.Columns.begin(), Model.Columns.end(), [&](const auto& C) { return C.first == Name; });
      What = "retyping " + platform::Utf16ToUtf8(Name);
      TQRVBaseTable* Copy = BeginAlter(M, T);
      auto* Altered = static_cast<TQRVColumn*>(Copy->Columns().FindByName(Name, true));
      Altered->SetDataType(Column->second ? dtInteger : dtCharacter);
      Altered->SetLength(Column->second ? 0 : 20);
      Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnAltered});
      M.EndAlterTable(T, Copy);
      // Every value is a whole number: it converts both ways unchanged.
      Column->second = !Column->second;
    } else if (Kind == 3 && Model.UniqueColumn.empty() && !Plain.empty()) {
      const std::u16string Name = Plain[static_cast<size_t>(Draw(static_cast<int32_t>(Plain.size())))];
      What = "adding a unique key over " + platform::Utf16ToUtf8(Name);
      std::map<std::u16string, int32_t> Seen;
      bool Duplicates = false;
      for (const auto& [Key, Values] : Model.Rows) {
        auto Value = Values.find(Name);
        if (Value != Values.end() && ++Seen[Value->second] > 1) Duplicates = true;
      }
      TQRVBaseTable* Copy = BeginAlter(M, T);
      AddAlterConstraint(*Copy, u"U", ctUnique, {Name});
      Copy->SetAlterState({asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintAdded});
      if (Duplicates) {
        EXPECT_EQ(Raised([&] { M.EndAlterTable(T, Copy); }).ErrorCode(), 1004) << What;
      } else {
        M.EndAlterTable(T, Copy);
        Model.UniqueColumn = Name;
      }
    } else if (Kind == 4 && !Model.UniqueColumn.empty()) {
      What = "dropping the unique key";
      TQRVBaseTable* Copy = BeginAlter(M, T);
      std::unique_ptr<TQRVConfigObject> Dropped = Copy->Constraints().Remove(Copy->Constraints().FindByName(u"U", true));
      Dropped.reset();
      Copy->SetAlterState({asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintDropped});
      M.EndAlterTable(T, Copy);
      Model.UniqueColumn.clear();
    } else if (Kind == 5) {
      // Above every stored value: VERIFY holds a counter below one a
      // row carries for damage.
      const int32_t NewSeed = Model.NextIdentity + Draw(500);
      What = "restarting the identity at " + std::to_string(NewSeed);
      TQRVBaseTable* Copy = BeginAlter(M, T);
      auto* Identity = static_cast<TQRVColumn*>(Copy->Columns().FindByName(u"I", true));
      Identity->SetSeedValue(NewSeed);
      Identity->SetAlterRestartIdentity(true);
      Copy->SetAlterState({asColumnsAltered, asColumnAltered, asIdentityColumnsAltered});
      M.EndAlterTable(T, Copy);
      Model.NextIdentity = NewSeed + 1;
    } else if (Kind == 6) {
      What = "optimizing";
      M.OptimizeTable(u"T", u"");
    } else if (Kind == 7 && !Model.Rows.empty()) {
      auto Victim = Model.Rows.begin();
      std::advance(Victim, Draw(static_cast<int32_t>(Model.Rows.size())));
      What = "deleting " + std::to_string(Victim->first);
      int32_t Number = 0;
      for (const std::u16string& Line : Dump(M)) {
        ++Number;
        if (Line.rfind(u"K=" + IntToText(Victim->first) + u",", 0) == 0) break;
      }
      DeleteNumbers(M, {Number});
      Model.Rows.erase(Victim);
    } else if (Kind == 8 && !Model.Columns.empty()) {
      const std::u16string Column =
          Model.Columns[static_cast<size_t>(Draw(static_cast<int32_t>(Model.Columns.size())))].first;
      const std::u16string Name = u"X" + IntToText(Model.NextIndex++);
      What = "creating the index " + platform::Utf16ToUtf8(Name) + " over " + platform::Utf16ToUtf8(Column);
      test::NewIndex(M, u"T", Name, Column);
      Model.Indexes[Name] = Column;
      ++IndexesCreated;
    } else if (Kind == 9 && !Model.Indexes.empty()) {
      auto Victim = Model.Indexes.begin();
      std::advance(Victim, Draw(static_cast<int32_t>(Model.Indexes.size())));
      What = "dropping the index " + platform::Utf16ToUtf8(Victim->first);
      M.DropIndex(u"T", Victim->first);
      Model.Indexes.erase(Victim);
      ++IndexesDropped;
    } else {
      What = "inserting";
      InsertRandomRow();
    }
    M.TableManagers()->CloseAll();
    ASSERT_TRUE(Check(What + " (step " + std::to_string(Step) + ")"));
  }
  // The seed's run reaches the index steps: walks over live indexes were
  // checked through the other changes.
  EXPECT_GT(IndexesCreated, 1);
  EXPECT_GT(IndexesDropped, 0);
  S->Free();
}


// Every entry of T's published log, inflated, and its last timestamp.
std::vector<std::string> AlterLogEntries(TQRVTableManager& T, int64_t& LastTimeStamp) {
  std::vector<std::string> Entries;
  TQRVTableReadScope Scope(T);
  T.CheckForChanges(false);
  TQRVPublishedUpdatesManager& Log = *T.GetPublishedUpdatesManager();
  LastTimeStamp = Log.LastTimeStamp();
  TQRVMemoryStream Entry(0);
  for (int32_t Block = 1; Block <= Log.LastNumber();) {
    Entry.SetSize(0);
    T.ReadPublishedUpdatesStream(Block, Entry, T.Table()->PublishCompression() > 0);
    Entries.emplace_back(reinterpret_cast<const char*>(Entry.Memory()), static_cast<size_t>(Entry.Size()));
  }
  return Entries;
}

// A published table altered with its rows and its log's compression: the
// log keeps its entries (inflated bytes equal) and its last timestamp,
// and no entry is added for the rows written again.
TEST_F(LocalAlterRowsTest, PublishedLogIsCarriedOverAndRecompressed) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, {{u"K", dtInteger, 0, true}, {u"V", dtCharacter, 40}}, true, {}, true);
  Insert(M, {{{u"K", u"1"}, {u"V", u"one one one one one one"}},
             {{u"K", u"2"}, {u"V", u"two two two two two two"}},
             {{u"K", u"3"}, {u"V", u"three three three three"}}});
  DeleteNumbers(M, {2});
  int64_t Stamp = 0;
  std::vector<std::string> Before;
  {
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    Before = AlterLogEntries(T, Stamp);
    CloseTable(T);
  }
  ASSERT_EQ(Before.size(), 4u);
  M.TableManagers()->CloseAll();
  const std::string LogName = "cfg/D/T" + platform::Utf16ToUtf8(Engine->Settings()->PublishExtension());
  const std::string LogBefore = ReadText(LogName);
  ASSERT_FALSE(LogBefore.empty());
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  AddAlterColumn(*Copy, {u"X", dtInteger});
  Copy->SetPublishCompression(9);
  Copy->SetAlterState({asRebuild, asRebuildRows, asRebuildUpdates, asColumnsAltered, asColumnAdded});
  M.EndAlterTable(T, Copy);
  EXPECT_EQ(Statuses.back(), u"The table T was altered successfully");
  {
    TQRVTableManager& After = OpenTable(M, FindTable(M, u"T"));
    int64_t StampAfter = 0;
    EXPECT_EQ(AlterLogEntries(After, StampAfter), Before);
    EXPECT_EQ(StampAfter, Stamp);
    CloseTable(After);
  }
  M.TableManagers()->CloseAll();
  EXPECT_NE(ReadText(LogName), LogBefore) << "compressed anew";
  EXPECT_EQ(Dump(M), (AlterTexts{u"K=1,V=one one one one one one,X=NULL", u"-", u"K=3,V=three three three three,X=NULL"}));
  ExpectHeadersMatchCatalog(M);
  ExpectVerifyClean(M);
  S->Free();
}

// Every row through the new definition's insert (the table encrypted):
// rows, row IDs and deleted rows' absence as OPTIMIZE leaves them.
TEST_F(LocalAlterRowsTest, FullRebuildInsertsEveryLiveRow) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, {{u"K", dtInteger, 0, true}, {u"V", dtCharacter, 20}});
  Insert(M, {{{u"K", u"3"}, {u"V", u"c"}}, {{u"K", u"1"}, {u"V", u"a"}}, {{u"K", u"2"}, {u"V", u"b"}}});
  DeleteNumbers(M, {2});
  M.TableManagers()->CloseAll();
  const std::string RowsBefore = ReadText("cfg/D/T.QRVTbl");
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = BeginAlter(M, T);
  Copy->SetEncrypted(true);
  Copy->SetAlterState({asRebuild, asRebuildAll});
  M.EndAlterTable(T, Copy);
  EXPECT_EQ(Statuses.back(), u"The table T was altered successfully");
  EXPECT_TRUE(FindTable(M, u"T")->Encrypted());
  EXPECT_EQ(Dump(M), (AlterTexts{u"K=3,V=c", u"K=2,V=b"}));
  M.TableManagers()->CloseAll();
  EXPECT_NE(ReadText("cfg/D/T.QRVTbl"), RowsBefore);
  ExpectOnlyTableFiles();
  ExpectVerifyClean(M);
  S->Free();
}

// OPTIMIZE by a named secondary index on a table with large objects:
// the rows follow that index, every large object arrives whole.
TEST_F(LocalAlterRowsTest, OptimizeByANamedIndexKeepsLargeObjects) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M =
      Database(S, {{u"K", dtInteger, 0, true}, {u"V", dtCharacter, 20}, {u"B", dtLargeObject, 0, false, false, subCLOB}}, true, {u"V"});
  std::vector<AlterRow> Rows;
  for (int32_t I = 1; I <= 9; ++I)
    Rows.push_back({{u"K", IntToText(I)}, {u"V", u"v" + IntToText((I * 4) % 9)},
                    {u"B", std::u16string(static_cast<size_t>(I * 700), static_cast<char16_t>(u'a' + I))}});
  Insert(M, Rows);
  DeleteNumbers(M, {3, 7});
  std::map<int32_t, std::u16string> Before = AlterLinesByKey(Dump(M));
  M.TableManagers()->CloseAll();
  M.OptimizeTable(u"T", u"IV");
  EXPECT_EQ(Statuses.back(), u"The table T was optimized successfully");
  const AlterTexts After = Dump(M);
  EXPECT_EQ(AlterLinesByKey(After), Before);
  std::vector<std::u16string> Order;
  for (const std::u16string& Line : After) Order.push_back(Line.substr(Line.find(u"V="), 4));
  EXPECT_TRUE(std::is_sorted(Order.begin(), Order.end()));
  EXPECT_EQ(After.size(), 7u) << "no deleted rows remain";
  ExpectVerifyClean(M);
  S->Free();
}

// OPTIMIZE by a text index, whose walk meets a row once per word: each
// row arrives once, the rows without words too.
TEST_F(LocalAlterRowsTest, OptimizeByATextIndexCopiesEachRowOnce) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, {{u"K", dtInteger, 0, true}, {u"V", dtCharacter, 60}}, true, {u"#V"});
  Insert(M, {{{u"K", u"1"}, {u"V", u"zebra apple zebra"}},
             {{u"K", u"2"}},
             {{u"K", u"3"}, {u"V", u"apple mango"}},
             {{u"K", u"4"}, {u"V", u"banana"}}});
  M.TableManagers()->CloseAll();
  const std::map<int32_t, std::u16string> Before = AlterLinesByKey(Dump(M));
  M.OptimizeTable(u"T", u"TV");
  EXPECT_EQ(Statuses.back(), u"The table T was optimized successfully");
  const AlterTexts After = Dump(M);
  EXPECT_EQ(After.size(), 4u);
  EXPECT_EQ(AlterLinesByKey(After), Before);
  ExpectVerifyClean(M);
  S->Free();
}

}  // namespace
}  // namespace local_alter_test
}  // namespace qrv
