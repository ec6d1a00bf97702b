// What keeps a table from being dropped, what an alter of a column drags
// along, and how a stored catalog sheds back references of keys to
// foreign keys that are gone.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "catalog/catalog_root_test_util.h"
#include "catalog/catalog_test_util.h"
#include "catalog/index_test_util.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/table_test_util.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvexpr.h"

namespace qrv {
namespace {

using test::ExpectEngineError;

using Build = test::TableBuilder;

class CatalogDependencies : public test::CatalogRootFixture {
 protected:
  // Every listed column is added as dtInteger with zero for both size arguments, in list order,
  // and the table is returned so keys and foreign keys can be hung on it.
  TQRVBaseTable* NewTable(std::u16string_view Name, std::initializer_list<const char16_t*> IntegerColumns) {
    TQRVBaseTable* Table = AddTable(Name);
    for (const char16_t* Column : IntegerColumns) Build::AddColumn(*Table, Column, dtInteger, 0, 0);
    return Table;
  }

  // Looks the table up by name among the Default schema's tables; the cast assumes the object
  // found there is a base table.
  TQRVBaseTable* Table(std::u16string_view Name) {
    return static_cast<TQRVBaseTable*>(Default().Tables().FindByName(Name, true));
  }
};

// P's primary key is named by C's foreign key, so only P is held; the self-referencing Tree and
// the referencing C may go, and P is free once both sides of the link are removed.
TEST_F(CatalogDependencies, AReferencedTableCannotBeDroppedUntilTheForeignKeyGoes) {
  TQRVBaseTable* P = NewTable(u"P", {u"A"});
  TQRVBaseTable* C = NewTable(u"C", {u"X"});
  TQRVConstraint* Key = Build::AddKey(*P, ctPrimaryKey, u"PK_P", {u"A"});
  TQRVConstraint* Foreign = Build::AddForeignKey(*C, u"FK_C", {u"X"}, *P, {u"A"});
  // A table whose foreign key points at its own key, and a view.
  TQRVBaseTable* Tree = NewTable(u"Tree", {u"ID", u"Up"});
  Build::AddKey(*Tree, ctPrimaryKey, u"PK_Tree", {u"ID"});
  Build::AddForeignKey(*Tree, u"FK_Up", {u"Up"}, *Tree, {u"ID"});
  AddView(u"V");

  // The error names the referencing constraint and its table, so the check has to walk the key's
  // list of foreign keys pointing at it.
  ExpectEngineError([&] { P->CheckDependencies(u"dropped"); }, 201,
                    u"The table P in the schema Default cannot be dropped because it is still referenced by the "
                    u"constraint FK_C in the table C");
  EXPECT_NO_THROW(C->CheckDependencies(u"dropped")) << "the referencing side is free to go";
  EXPECT_NO_THROW(Tree->CheckDependencies(u"dropped")) << "its own foreign key does not hold a table";

  // The back reference is removed first because the next line destroys Foreign, after which the
  // pointer would dangle.
  Key->RemoveSourceConstraint(*Foreign);
  // Remove hands back ownership and reset destroys the constraint at once.
  C->Constraints().Remove(Foreign).reset();
  EXPECT_NO_THROW(P->CheckDependencies(u"dropped"));
}

// Widening Code from 10 to 20 marks only UQ_Code and IX_Code, the key and index on Code; PK_T and
// IX_Other on Other stay unmarked.
TEST_F(CatalogDependencies, ALongerColumnMarksTheKeyAndPlainIndexOnIt) {
  TQRVBaseTable* T = NewTable(u"T", {u"Other"});
  TQRVColumn* Code = Build::AddColumn(*T, u"Code", dtCharacter, 0, 10);
  TQRVConstraint* OnCode = Build::AddKey(*T, ctUnique, u"UQ_Code", {u"Code"});
  TQRVConstraint* OnOther = Build::AddKey(*T, ctPrimaryKey, u"PK_T", {u"Other"});
  TQRVIndex* CodeIndex = Build::AddIndex(*T, u"IX_Code", u"Code");
  TQRVIndex* OtherIndex = Build::AddIndex(*T, u"IX_Other", u"Other");

  // The old definition stands beside the table, as ALTER TABLE keeps it.
  auto Old = Create<TQRVColumns>(&Config, &Catalog);
  // OldCode is a copy of Code kept in a separate column list; it must be taken before
  // SetLength(20) below, or the comparison would see no difference.
  std::unique_ptr<TQRVConfigObject> OldObj = Old->GetNewObject();
  OldObj->Assign(*Code, true);
  auto* OldCode = static_cast<TQRVColumn*>(Old->Add(std::move(OldObj)));
  Code->SetLength(20);

  // Besides returning the flags, the comparison marks every constraint and index on the column as
  // altered, which the checks below read.
  const TQRVAlterStates State = Code->GetAlterState(*OldCode);
  const TQRVAlterStates Expected{asColumnsAltered, asColumnAltered,       asRebuild,        asRebuildRows,
                                 asRebuildIndexes, asConstraintsAltered, asKeyConstraintAltered, asIndexesAltered};
  EXPECT_TRUE(State == Expected);
  EXPECT_TRUE(OnCode->Altered());
  EXPECT_TRUE(CodeIndex->Altered());
  EXPECT_FALSE(OnOther->Altered());
  EXPECT_FALSE(OtherIndex->Altered());

  // A change that leaves type, size and collation alone drags nothing.
  OnCode->SetAltered(false);
  CodeIndex->SetAltered(false);
  OldCode->SetLength(20);
  Code->SetRequired(true);
  // A required change alone touches check constraints but asks for no rebuild and no key or index
  // change.
  EXPECT_TRUE(Code->GetAlterState(*OldCode) ==
              (TQRVAlterStates{asColumnsAltered, asColumnAltered, asConstraintsAltered, asCheckConstraintAltered}));
  EXPECT_FALSE(OnCode->Altered());
  EXPECT_FALSE(CodeIndex->Altered());
}

// A type change reaches the check that reads Qty but not the text index on Code; a collation
// change on Code reaches the index but not the check.
TEST_F(CatalogDependencies, AChangedColumnMarksTheCheckAndTheTextIndexOnIt) {
  TQRVBaseTable* T = NewTable(u"T", {u"Qty"});
  TQRVColumn* Qty = Build::ColumnOf(*T, u"Qty");
  TQRVColumn* Code = Build::AddColumn(*T, u"Code", dtCharacter, 0, 10);
  // The check reads Qty, as its compile reports.
  TQRVConstraint* Check = test::NewConstraint(*T, u"CK_Qty", ctCheck, {});
  Check->CheckExpr()->SetExpression(u"\"Qty\" > 0");
  // The hand-made column reference at Qty's position, reported through ColumnFound and
  // AfterCompile, makes the check count as reading Qty.
  TQRVExprToken Ref(ttCOLUMNREF, toNONE);
  Ref.SetPosition(Qty->Position());
  Check->CheckExpr()->ColumnFound(&Ref);
  Check->CheckExpr()->AfterCompile();
  TQRVIndex* Words = test::NewIndex(*T, u"Words", itTextIndex, {{Code}});

  auto Old = Create<TQRVColumns>(&Config, &Catalog);
  // Keep snapshots a column into Old; both columns are kept before either one changes.
  auto Keep = [&](TQRVColumn& Column) {
    std::unique_ptr<TQRVConfigObject> Obj = Old->GetNewObject();
    Obj->Assign(Column, true);
    return static_cast<TQRVColumn*>(Old->Add(std::move(Obj)));
  };
  TQRVColumn* OldQty = Keep(*Qty);
  TQRVColumn* OldCode = Keep(*Code);

  // A wider number: the rows and the check go again, the text index stays.
  Qty->SetDataType(dtBigInt);
  // Integer to BigInt rebuilds rows and marks the check, yet brings no asRebuildIndexes because no
  // index covers Qty.
  EXPECT_TRUE(Qty->GetAlterState(*OldQty) == (TQRVAlterStates{asColumnsAltered, asColumnAltered, asRebuild,
                                                                asRebuildRows, asConstraintsAltered,
                                                                asCheckConstraintAltered}));
  EXPECT_TRUE(Check->Altered());
  EXPECT_FALSE(Words->Altered());

  // Another collation: only the text index is rebuilt, and its key takes
  // the new collation, ignoring case as text indexes do.
  Check->SetAltered(false);
  const int32_t German = 1031;
  Code->SetCollation(German);
  EXPECT_TRUE(Code->GetAlterState(*OldCode) ==
              (TQRVAlterStates{asColumnsAltered, asColumnAltered, asRebuild, asRebuildIndexes, asIndexesAltered}));
  EXPECT_TRUE(Words->Altered());
  EXPECT_FALSE(Check->Altered());
  // The index column's collation is the new value with CollationCaseInsensitive ORed in.
  EXPECT_EQ(static_cast<uint32_t>(Words->IndexColumns().GetIndexColumn(0)->Collation()),
            static_cast<uint32_t>(German) | CollationCaseInsensitive);
}

// Objects of the schema that note the renames passed to them and the
// changes they mark.
template <class TBase>
class TLogged : public TBase {
 public:
  // FLog is a reference to the fixture's Log, so that vector must outlive every logged object.
  TLogged(TQRVConfig* Config, TQRVCatalog* Catalog, std::vector<std::string>& Log)
      : TBase(Config, Catalog), FLog(Log) {}
  // The entry is written before delegating, so the log keeps the order in which the rename visits
  // objects, and Object.Name() still gives the old name, as in "B -> Beta".
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override {
    FLog.push_back(platform::Utf16ToUtf8(this->Name()) + ": " + platform::Utf16ToUtf8(Object.Name()) + " -> " +
                   platform::Utf16ToUtf8(std::u16string(NewName)));
    TBase::RenameReference(Object, NewName);
  }
  // Only true values are logged, and only after StartNoting, so the modifications made while the
  // object is named and added never reach the log.
  void SetModified(bool Value) override {
    if (Value && FNoting) FLog.push_back(platform::Utf16ToUtf8(this->Name()) + " modified");
    TBase::SetModified(Value);
  }
  void StartNoting() { FNoting = true; }

 private:
  std::vector<std::string>& FLog;
  bool FNoting = false;
};

class RenamedDependents : public CatalogDependencies {
 protected:
  // The raw pointer is taken before the move because Add takes ownership; noting starts only after
  // Add, and tables get their system columns before they are added.
  template <class T>
  T* AddLogged(TQRVConfigObjects& Collection, std::u16string_view Name) {
    auto Obj = std::make_unique<T>(&Config, &Catalog, Log);
    Obj->SetName(Name);
    if constexpr (std::is_base_of_v<TQRVBaseTable, T>) Obj->CreateSystemColumns();
    T* Added = Obj.get();
    Collection.Add(std::move(Obj));
    Added->StartNoting();
    return Added;
  }

  // Shared by every logged object of a test, in call order; the tests clear it between steps.
  std::vector<std::string> Log;
};

// A column rename is passed to every logged table and view even when they do not read the column;
// only a reader being rewritten marks the catalog modified.
TEST_F(RenamedDependents, AColumnRenameReachesEveryTableAndViewAndRewritesWhatReadsIt) {
  TQRVBaseTable* T = NewTable(u"T", {u"A", u"B"});
  TQRVColumn* A = Build::ColumnOf(*T, u"A");
  TQRVColumn* Total = Build::AddColumn(*T, u"Total", dtInteger, 0, 0);
  // Total is made to read A the way a compile would record it: a column reference at A's position
  // reported to its expression.
  Total->SetComputed(true);
  Total->ComputeExpr()->SetExpression(u"\"A\" * 2");
  TQRVExprToken Ref(ttCOLUMNREF, toNONE);
  Ref.SetPosition(A->Position());
  Total->ComputeExpr()->ColumnFound(&Ref);
  Total->ComputeExpr()->AfterCompile();
  AddLogged<TLogged<TQRVBaseTable>>(Default().Tables(), u"Other");
  AddLogged<TLogged<TQRVView>>(Default().Views(), u"V");

  // Cleared so that Modified afterwards shows only what the rename did.
  Catalog.SetModified(false);
  Build::ColumnOf(*T, u"B")->AlterDependencies(u"Beta");
  // T itself is not a logged object, so only Other and V appear, tables before views.
  EXPECT_EQ(Log, (std::vector<std::string>{"Other: B -> Beta", "V: B -> Beta"}));
  EXPECT_FALSE(Catalog.Modified()) << "nothing reads B";

  Log.clear();
  A->AlterDependencies(u"Amount");
  EXPECT_EQ(Log, (std::vector<std::string>{"Other: A -> Amount", "V: A -> Amount"}));
  EXPECT_TRUE(Catalog.Modified()) << "the computed column reading A is rewritten";
}

// A function rename visits tables, then views, then procedures in the order they were added; only
// V and Caller, which recorded a call of Twice, are marked modified.
TEST_F(RenamedDependents, ARoutineRenameReachesTablesViewsAndRoutinesAndMarksTheCallers) {
  TQRVFunction* Twice = AddFunction(u"Twice");
  auto* Caller = AddLogged<TLogged<TQRVProcedure>>(Default().Procedures(), u"Caller");
  AddLogged<TLogged<TQRVProcedure>>(Default().Procedures(), u"Idle");
  auto* View = AddLogged<TLogged<TQRVView>>(Default().Views(), u"V");
  AddLogged<TLogged<TQRVBaseTable>>(Default().Tables(), u"T");
  // A user-defined function call named Twice, reported to both the procedure and the view as a
  // parse would report it.
  TQRVExprToken Call(ttFUNCTION, toUDF);
  Call.SetName(u"Twice");
  Caller->FunctionFound(&Call);
  Caller->SortReferences();
  View->Definition().FunctionFound(&Call);
  View->Definition().AfterCompile();

  Twice->AlterDependencies(u"Thrice");
  EXPECT_EQ(Log, (std::vector<std::string>{"T: Twice -> Thrice", "V: Twice -> Thrice", "V modified",
                                           "Caller: Twice -> Thrice", "Caller modified", "Idle: Twice -> Thrice"}));

  // A procedure's rename reaches the routines too; nothing calls this one.
  Log.clear();
  // Idle is reached both as a routine receiving the notice and as the object being renamed, and
  // only it is marked modified, after its own notice.
  static_cast<TQRVConfigObject*>(Default().Procedures().FindByName(u"Idle", true))->AlterDependencies(u"Still");
  EXPECT_EQ(Log, (std::vector<std::string>{"T: Idle -> Still", "V: Idle -> Still", "Caller: Idle -> Still",
                                           "Idle: Idle -> Still", "Idle modified"}));
}

// Only Reader, whose referenced tables hold Orders, is marked modified; Bystander just gets the
// notice.
TEST_F(RenamedDependents, ATableRenameReachesTheViewsThatReadIt) {
  TQRVBaseTable* Orders = NewTable(u"Orders", {u"A"});
  auto* Reader = AddLogged<TLogged<TQRVView>>(Default().Views(), u"Reader");
  AddLogged<TLogged<TQRVView>>(Default().Views(), u"Bystander");
  Reader->ReferencedTables().Add(Orders);
  Orders->AlterDependencies(u"Sales");
  EXPECT_EQ(Log, (std::vector<std::string>{"Reader: Orders -> Sales", "Reader modified",
                                           "Bystander: Orders -> Sales"}));
}

// A key constraint's list of foreign keys naming it, after a catalog was
// stored with stale entries: a dropped foreign key, one now pointing at
// another key, and one of a dropped table.
class StaleSourceConstraints : public CatalogDependencies {
 protected:
  // PK_P ends with three stale back references: FK1 was removed, FK2 now targets UQ_P, and G with
  // FK3 is gone, none of them cleaned up; UQ_P keeps the valid FK4 entry.
  StaleSourceConstraints() {
    TQRVBaseTable* P = NewTable(u"P", {u"A", u"B"});
    TQRVBaseTable* C = NewTable(u"C", {u"X", u"Y"});
    TQRVBaseTable* G = NewTable(u"G", {u"Z"});
    PrimaryKeyID = Build::AddKey(*P, ctPrimaryKey, u"PK_P", {u"A"})->ID();
    TQRVConstraint* Unique = Build::AddKey(*P, ctUnique, u"UQ_P", {u"A", u"B"});
    UniqueID = Unique->ID();
    TQRVConstraint* Dropped = Build::AddForeignKey(*C, u"FK1", {u"X"}, *P, {u"A"});
    TQRVConstraint* Moved = Build::AddForeignKey(*C, u"FK2", {u"Y"}, *P, {u"A"});
    Build::AddForeignKey(*G, u"FK3", {u"Z"}, *P, {u"A"});
    // IDs are kept instead of pointers so that the same keys can be found in a loaded copy of the
    // catalog.
    KeptID = Build::AddForeignKey(*C, u"FK4", {u"X", u"Y"}, *P, {u"A", u"B"})->ID();
    // Left behind as a faulty update would: no back reference removed.
    C->Constraints().Remove(Dropped).reset();
    Moved->SetTargetTableConstraint(Unique);
    Default().Tables().Remove(G).reset();
  }

  // Works on any catalog holding a table P, which is how a test reaches the same key in the
  // original catalog and in a reloaded one.
  TQRVConstraint* KeyOf(TQRVCatalog& From, int32_t ID) {
    auto* P = static_cast<TQRVBaseTable*>(From.DefaultSchema()->Tables().FindByName(u"P", true));
    return static_cast<TQRVConstraint*>(P->Constraints().FindByID(ID, true));
  }

  int32_t PrimaryKeyID = 0;
  int32_t UniqueID = 0;
  int32_t KeptID = 0;
};

// Loading drops the three stale entries of PK_P, keeps FK4 under UQ_P and leaves the loaded
// catalog unmodified.
TEST_F(StaleSourceConstraints, ALoadedCatalogLosesThemAndIsNotModified) {
  ASSERT_EQ(KeyOf(Catalog, PrimaryKeyID)->SourceConstraints()->Count(), 3);
  auto Stream = SaveCatalog(Catalog);
  TQRVCatalog Loaded{&Config};
  Loaded.Load(*Stream);
  EXPECT_FALSE(Loaded.Modified());
  const TQRVConstraint* Primary = KeyOf(Loaded, PrimaryKeyID);
  ASSERT_NE(Primary->SourceConstraints(), nullptr);
  EXPECT_EQ(Primary->SourceConstraints()->Count(), 0);
  const TQRVConstraint* Unique = KeyOf(Loaded, UniqueID);
  ASSERT_EQ(Unique->SourceConstraints()->Count(), 1);
  EXPECT_EQ(Unique->SourceConstraints()->GetSourceConstraint(0)->SourceTableConstraintID(), KeptID);

  // Reloaded over itself the catalog keeps its objects and stays clean.
  Stream = SaveCatalog(Catalog);
  // Loads into the very catalog that was saved, over its existing objects.
  Catalog.Load(*Stream);
  EXPECT_FALSE(Catalog.Modified());
  EXPECT_EQ(KeyOf(Catalog, PrimaryKeyID)->SourceConstraints()->Count(), 0);
}

// Validate also sheds the stale entries, and the Modified flag keeps whatever value it had before;
// the second pass finds nothing stale left, so it checks only that a true flag survives.
TEST_F(StaleSourceConstraints, InsideAnUpdateThatChangedTheCatalogItStaysModified) {
  for (bool ChangedBefore : {false, true}) {
    SCOPED_TRACE(ChangedBefore ? "changed before" : "unchanged before");
    Catalog.SetModified(ChangedBefore);
    Table(u"P")->Validate();
    EXPECT_EQ(KeyOf(Catalog, PrimaryKeyID)->SourceConstraints()->Count(), 0);
    EXPECT_EQ(KeyOf(Catalog, UniqueID)->SourceConstraints()->Count(), 1);
    EXPECT_EQ(Catalog.Modified(), ChangedBefore);
  }
}

}  // namespace
}  // namespace qrv
