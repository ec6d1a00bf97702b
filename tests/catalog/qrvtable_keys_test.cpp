/*
 * Tests how tables keep their keys, their rebuild state, index page sizes, foreign key links and
 * batch order. NewTable, AddColumn, AddKey and AddForeignKey from TableFixture create catalog
 * objects in Schema.Tables. Each test then calls one table method and checks the constraints,
 * indexes, IDs and back-references it leaves. ForeignKeys adds a parent table P, with a primary
 * key on A and a unique key on A, B, and a child table C, for the tests that link tables. The
 * batch-order tests put tables into a TQRVReferencedTables list and check SortByTimeStamp, once on
 * a fixed chain and once on seeded random graphs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "catalog_test_util.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "table_test_util.h"

namespace qrv {
namespace {

using test::ExpectEngineError;

class TableKeys : public test::TableFixture {
 protected:
  // Collects the IDs of a list's objects in list order, so that orders can be compared as plain
  // vectors.
  std::vector<int32_t> IDs(const TQRVConfigObjects& List) {
    std::vector<int32_t> Result;
    for (int32_t I = 0; I < List.Count(); ++I) Result.push_back(List.Objects(I)->ID());
    return Result;
  }
};

TEST_F(TableKeys, ANewTableGetsAHiddenRowIDKeyThatADeclaredKeyReplaces) {
  TQRVBaseTable* Table = NewTable(*Schema.Tables, u"T", {u"A"});
  // Column 0 of a new table is the system row ID column, hidden from users.
  TQRVColumn* RowID = Table->Columns().GetColumn(0);
  EXPECT_EQ(RowID->Name(), u"__RowID");
  EXPECT_EQ(RowID->DataType(), 6);
  EXPECT_TRUE(RowID->Hidden());

  // With no declared key, this adds a hidden __PrimaryKey constraint on __RowID together with its
  // primary key index, and links each one to the other.
  Table->CheckForPrimaryKeyConstraint();
  ASSERT_EQ(Table->Constraints().Count(), 1);
  TQRVConstraint* Key = Table->Constraints().GetConstraint(0);
  EXPECT_EQ(Key->Name(), u"__PrimaryKey");
  EXPECT_TRUE(Key->Hidden());
  EXPECT_EQ(Key->ConstraintType(), ctPrimaryKey);
  ASSERT_EQ(Key->ConstraintColumns()->Count(), 1);
  EXPECT_EQ(Key->ConstraintColumns()->GetConstraintColumn(0)->ColumnID(), RowID->ID());
  ASSERT_EQ(Table->Indexes().Count(), 1);
  TQRVIndex* Index = Table->Indexes().GetIndex(0);
  EXPECT_EQ(Index->Name(), u"__PrimaryKey");
  EXPECT_EQ(Index->IndexType(), itPrimaryKey);
  EXPECT_EQ(Index->OwnerConstraint(), Key);
  EXPECT_EQ(Key->EnforcingIndex(), Index);
  EXPECT_EQ(Index->IndexColumns().GetIndexColumn(0)->SourceColumnID(), RowID->ID());
  Table->CheckForPrimaryKeyConstraint();
  EXPECT_EQ(Table->Constraints().Count(), 1) << "a second call adds nothing";

  // A declared key is refused while the hidden one stands.
  ExpectEngineError([&] { AddKey(*Table, ctPrimaryKey, u"PK", {u"A"}); }, 400,
                    u"The constraint __PrimaryKey already exists in the table T");
  // With false, both the constraint and its index are removed. The result tells whether there was
  // a system key to remove, so a second call returns false.
  EXPECT_TRUE(Table->RemoveSystemConstraint(false));
  EXPECT_EQ(Table->Constraints().Count(), 0);
  EXPECT_EQ(Table->Indexes().Count(), 0);
  EXPECT_FALSE(Table->RemoveSystemConstraint(false));
  // Once the hidden key is gone the declared one is accepted, and a later check leaves it as the
  // only constraint.
  ASSERT_NE(AddKey(*Table, ctPrimaryKey, u"PK", {u"A"}), nullptr);
  Table->CheckForPrimaryKeyConstraint();
  EXPECT_EQ(Table->Constraints().Count(), 1);

  // During an alteration the index is left to the alter pass.
  TQRVBaseTable* Altered = NewTable(*Schema.Tables, u"U");
  Altered->CreateSystemConstraint(true);
  EXPECT_EQ(Altered->Constraints().Count(), 1);
  EXPECT_EQ(Altered->Indexes().Count(), 0);
  // Removal with true still finds the system constraint made during the alteration and reports it
  // removed.
  EXPECT_TRUE(Altered->RemoveSystemConstraint(true));
}

TEST_F(TableKeys, AlterStateOfTheTableItself) {
  // Old stays unchanged; each case compares a changed copy against it.
  TQRVBaseTable* Old = NewTable(*Schema.Tables, u"T");
  struct Case {
    const char* What;
    std::function<void(TQRVBaseTable&)> Change;
    TQRVAlterStates Expected;
  };
  const Case Cases[] = {
      {"nothing", [](TQRVBaseTable&) {}, {}},
      {"encryption beats everything",
       [](TQRVBaseTable& T) {
         // Encryption decides the result alone: the page and block changes made with it add no
         // further states.
         T.SetEncrypted(true);
         T.SetIndexPageSize(8192);
         T.SetBlobBlockSize(1024);
       },
       {asRebuild, asRebuildAll}},
      {"index page", [](TQRVBaseTable& T) { T.SetIndexPageSize(8192); },
       {asRebuild, asRebuildIndexes, asRebuildAllIndexes}},
      {"BLOB block", [](TQRVBaseTable& T) { T.SetBlobBlockSize(1024); }, {asRebuild, asRebuildRows}},
      {"publish compression", [](TQRVBaseTable& T) { T.SetPublishCompression(5); }, {asRebuild, asRebuildUpdates}},
      {"publish block", [](TQRVBaseTable& T) { T.SetPublishBlockSize(4096); }, {asRebuild, asRebuildUpdates}},
      {"result-set index",
       [](TQRVBaseTable& T) {
         // A hidden index named __OrderBy yields asIndexesDropped along with the index rebuild.
         std::unique_ptr<TQRVConfigObject> Obj = T.Indexes().GetNewObject();
         Obj->SetName(u"__OrderBy");
         Obj->SetHidden(true);
         T.Indexes().Add(std::move(Obj));
       },
       {asRebuild, asRebuildIndexes, asIndexesDropped}},
  };
  for (const Case& C : Cases) {
    TQRVBaseTable New(&Config, &Catalog);
    // Assign copies Old's settings into a fresh table, so the case's change is the only
    // difference.
    New.Assign(*Old, false);
    C.Change(New);
    // == requires exactly the listed states, so a case that produces an extra state fails too.
    EXPECT_TRUE(New.GetAlterState(*Old) == C.Expected) << C.What;
  }
}

TEST_F(TableKeys, IndexPagesGrowInWholeDefaultPagesAndNeverShrink) {
  TQRVBaseTable* Table = NewTable(*Schema.Tables, u"T");
  // Two wide text columns make an index key too big for the default page: the index requires 8256
  // against the table's 4096.
  AddColumn(*Table, u"Long", 1, 0, 1024);
  AddColumn(*Table, u"Wide", 1, 0, 1020);
  std::unique_ptr<TQRVConfigObject> Obj = Table->Indexes().GetNewObject();
  auto* Index = static_cast<TQRVIndex*>(Obj.get());
  Index->SetName(u"Big");
  for (const char16_t* Name : {u"Long", u"Wide"}) {
    std::unique_ptr<TQRVConfigObject> Key = Index->IndexColumns().GetNewObject();
    static_cast<TQRVIndexColumn*>(Key.get())->SetSourceColumn(ColumnOf(*Table, Name));
    Index->IndexColumns().Add(std::move(Key));
  }
  ASSERT_EQ(Index->RequiredPageSize(), 8256);
  EXPECT_EQ(Table->IndexPageSize(), 4096);
  // Add refuses the index with code 100 while the page is too small. The test relies on the
  // failing Add leaving Obj in place for the retry below.
  ExpectEngineError([&] { Table->Indexes().Add(std::move(Obj)); }, 100,
                    u"There is an error in the metadata for the index Big in the table T (The index page size is "
                    u"below the required of 8256)");
  // The page grows in whole multiples of the 4096 default. 8256 needs a little over two pages, so
  // three are taken, giving 12288.
  EnsureIndexPageSize(*Table, *Index);
  EXPECT_EQ(Table->IndexPageSize(), 12288);
  // With the larger page, the same index is accepted.
  ASSERT_NE(Table->Indexes().Add(std::move(Obj)), nullptr);
  Table->SetIndexPageSize(16384);
  // A page already larger than required, here 16384, is left as it is.
  EnsureIndexPageSize(*Table, *Index);
  EXPECT_EQ(Table->IndexPageSize(), 16384);
}

TEST_F(TableKeys, KeyCollationsFollowTheirColumnOnlyInKeyIndexes) {
  TQRVBaseTable* Table = NewTable(*Schema.Tables, u"T");
  TQRVColumn* Name = AddColumn(*Table, u"Name", 1, 0, 20);
  struct Made {
    int32_t Type;
    TQRVIndexColumn* Key;
  };
  std::vector<Made> Keys;
  // One index of each type, each keyed on the Name column.
  for (int32_t Type : {itIndex, itPrimaryKey, itForeignKey, itUnique}) {
    std::unique_ptr<TQRVConfigObject> Obj = Table->Indexes().GetNewObject();
    auto* Index = static_cast<TQRVIndex*>(Obj.get());
    Index->SetName(u"I" + std::u16string(1, char16_t(u'0' + Type)));
    Index->SetIndexType(Type);
    std::unique_ptr<TQRVConfigObject> KeyObj = Index->IndexColumns().GetNewObject();
    auto* Key = static_cast<TQRVIndexColumn*>(KeyObj.get());
    Key->SetSourceColumn(Name);
    Index->IndexColumns().Add(std::move(KeyObj));
    Index->SetParent(&Table->Indexes());
    Keys.push_back({Type, Key});
    // Inserted at the end, so the collection and Keys stay in the same order.
    Table->Indexes().Insert(Table->Indexes().Count(), std::move(Obj));
  }
  const int32_t CaseInsensitiveUS = 1033 | (1 << 20);
  // The column's own setter passes the collation on to the keys.
  Name->SetCollation(CaseInsensitiveUS);
  // A key in a plain itIndex keeps its own collation, while keys in primary, foreign and unique
  // indexes take the column's collation.
  for (const Made& M : Keys)
    EXPECT_EQ(M.Key->Collation() == CaseInsensitiveUS, M.Type != itIndex) << "index type " << M.Type;
}

// --- Foreign keys across tables ---------------------------------------------

class ForeignKeys : public TableKeys {
 protected:
  // Fields initialise in declaration order, so both tables exist before the keys are added to P
  // below.
  TQRVBaseTable* Parent = NewTable(*Schema.Tables, u"P", {u"A", u"B"});
  TQRVBaseTable* Child = NewTable(*Schema.Tables, u"C", {u"X", u"Y"});
  TQRVConstraint* PrimaryKey = AddKey(*Parent, ctPrimaryKey, u"PK_P", {u"A"});
  // P now has two candidate keys: the primary key on A and the unique key on A, B.
  TQRVConstraint* Unique = AddKey(*Parent, ctUnique, u"UQ_P", {u"A", u"B"});
};

TEST_F(ForeignKeys, TargetColumnsMustMatchACandidateKeyInOrder) {
  // [B,A] has the columns of UQ_P but not their order, so no candidate key matches (code 100).
  ExpectEngineError([&] { AddForeignKey(*Child, u"FK", {u"X", u"Y"}, *Parent, {u"B", u"A"}); }, 100,
                    u"There is an error in the metadata for the table P in the schema Default (No candidate keys "
                    u"exist in the P table for the foreign key columns [B,A])");
  // [A,B] matches UQ_P and [A] matches PK_P: the target is the key with the same columns in the
  // same order.
  TQRVConstraint* Foreign = AddForeignKey(*Child, u"FK", {u"X", u"Y"}, *Parent, {u"A", u"B"});
  EXPECT_EQ(Foreign->TargetTableConstraint(), Unique);
  EXPECT_EQ(AddForeignKey(*Child, u"FK2", {u"X"}, *Parent, {u"A"})->TargetTableConstraint(), PrimaryKey);

  // The text ends with the update and delete actions that a new foreign key takes by default.
  const std::u16string Text = Foreign->GetCreateSQL(true, false);
  const std::u16string Tail = u"   ON UPDATE NO ACTION ON DELETE RESTRICT";
  ASSERT_GE(Text.size(), Tail.size());
  EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail);
  // With the other flag pair, the text starts as an ADD CONSTRAINT clause.
  EXPECT_EQ(Foreign->GetCreateSQL(false, true).rfind(u"ADD CONSTRAINT \"FK\" ", 0), 0u);
}

TEST_F(ForeignKeys, PartnersAreListedByLockSlotOnceEach) {
  TQRVBaseTable* Other = NewTable(*Schema.Tables, u"O", {u"K"});
  AddKey(*Other, ctPrimaryKey, u"PK_O", {u"K"});
  // The lock slots 9, 2 and 5 differ from the order the tables were made in, so an order by slot
  // shows up in the lists below.
  Parent->SetLockSlot(9);
  Child->SetLockSlot(2);
  Other->SetLockSlot(5);
  AddForeignKey(*Child, u"FK1", {u"X"}, *Parent, {u"A"});
  AddForeignKey(*Child, u"FK2", {u"X", u"Y"}, *Parent, {u"A", u"B"});
  AddForeignKey(*Child, u"FK3", {u"Y"}, *Other, {u"K"});
  AddForeignKey(*Other, u"FK4", {u"K"}, *Parent, {u"A"});

  // C links to P twice and to O once; each partner appears once, ordered by slot: O (5), then P
  // (9).
  Child->SetupConstraintTables();
  EXPECT_EQ(IDs(Child->ConstraintTables()), (std::vector<int32_t>{Other->ID(), Parent->ID()}));
  EXPECT_FALSE(Child->IsTargetOfForeignKey());
  // P is targeted by C (slot 2) and by O (slot 5).
  Parent->SetupConstraintTables();
  EXPECT_EQ(IDs(Parent->ConstraintTables()), (std::vector<int32_t>{Child->ID(), Other->ID()}));
  EXPECT_TRUE(Parent->IsTargetOfForeignKey());
  // O links both ways, targeting P and targeted by C; the list is C (2), then P (9).
  Other->SetupConstraintTables();
  EXPECT_EQ(IDs(Other->ConstraintTables()), (std::vector<int32_t>{Child->ID(), Parent->ID()}));

  // DependsUponTable follows the referencing direction only: C refers to P, but P does not refer
  // to C.
  EXPECT_TRUE(Child->DependsUponTable(Parent));
  EXPECT_FALSE(Parent->DependsUponTable(Child));
  // The reset clears the partner list and, with it, the flag that marks P as a target.
  Parent->ResetConstraintTables();
  EXPECT_FALSE(Parent->HasConstraintTables());
  EXPECT_FALSE(Parent->IsTargetOfForeignKey());
}

TEST_F(ForeignKeys, ANewTableReferencingItselfGetsBothIDsOnValidate) {
  // The table is built outside the collection, so it has no ID yet.
  std::unique_ptr<TQRVConfigObject> Obj = Schema.Tables->GetNewObject();
  auto* Tree = static_cast<TQRVBaseTable*>(Obj.get());
  Tree->SetName(u"Tree");
  Tree->CreateSystemColumns();
  AddColumn(*Tree, u"ID", 6, 0, 0);
  AddColumn(*Tree, u"Up", 6, 0, 0);
  TQRVConstraint* Key = AddKey(*Tree, ctPrimaryKey, u"PK_Tree", {u"ID"});
  TQRVConstraint* Foreign = AddForeignKey(*Tree, u"FK_Up", {u"Up"}, *Tree, {u"ID"});
  // Until the table is added its ID is 0, and so are the IDs carried by its foreign key and by its
  // key's back-reference.
  ASSERT_EQ(Tree->ID(), 0);
  EXPECT_EQ(Foreign->TargetTableID(), 0);
  EXPECT_EQ(Key->SourceConstraints()->GetSourceConstraint(0)->SourceTableID(), 0);

  // Adding assigns the ID and writes it into both ends of the self-reference.
  Schema.Tables->Add(std::move(Obj));
  ASSERT_NE(Tree->ID(), 0);
  EXPECT_EQ(Foreign->TargetTableID(), Tree->ID());
  ASSERT_EQ(Key->SourceConstraints()->Count(), 1);
  EXPECT_EQ(Key->SourceConstraints()->GetSourceConstraint(0)->SourceTableID(), Tree->ID());
  EXPECT_EQ(Foreign->TargetTable(), Tree);
}

TEST_F(ForeignKeys, SessionTablesAndStoredTablesCannotBeLinked) {
  // Session tables go into TemporaryTables; Maintenance marks the one that serves as a maintenance
  // copy.
  auto NewSessionTable = [&](std::u16string_view Name, bool Maintenance) {
    std::unique_ptr<TQRVConfigObject> Obj = Schema.TemporaryTables->GetNewObject();
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(Name);
    Table->SetMaintenance(Maintenance);
    Table->SetTemporaryForSession(true);
    Table->CreateSystemColumns();
    return static_cast<TQRVBaseTable*>(Schema.TemporaryTables->Add(std::move(Obj)));
  };
  // The constraint object is never added: SetTargetTable alone raises the error, and the object is
  // freed when the lambda returns.
  auto TryLink = [](TQRVBaseTable& From, TQRVBaseTable& To) {
    std::unique_ptr<TQRVConfigObject> Obj = From.Constraints().GetNewObject();
    auto* Foreign = static_cast<TQRVConstraint*>(Obj.get());
    Foreign->SetName(u"FK");
    Foreign->SetConstraintType(ctForeignKey);
    Foreign->SetTargetTable(&To);
  };
  TQRVBaseTable* Session = NewSessionTable(u"S", false);
  TQRVBaseTable* Other = NewSessionTable(u"S2", false);
  TQRVBaseTable* Copy = NewSessionTable(u"C", true);
  // Links from session to stored and from stored to session are both refused with code 100, and
  // each message names the table that holds the constraint.
  ExpectEngineError([&] { TryLink(*Session, *Parent); }, 100,
                    u"There is an error in the metadata for the constraint FK in the temporary table S (Foreign keys "
                    u"cannot be established between temporary tables and non-temporary tables)");
  ExpectEngineError([&] { TryLink(*Child, *Session); }, 100,
                    u"There is an error in the metadata for the constraint FK in the table C (Foreign keys cannot be "
                    u"established between temporary tables and non-temporary tables)");
  // Two session tables may be linked, and so may a maintenance copy and a stored table.
  TryLink(*Session, *Other);
  TryLink(*Copy, *Parent);
}

TEST_F(ForeignKeys, StaleBackReferencesVanishOnValidate) {
  // FK1, FK2 and FK3 all target PK_P, which gives it three back-references; FK4 targets UQ_P.
  TQRVConstraint* Dropped = AddForeignKey(*Child, u"FK1", {u"X"}, *Parent, {u"A"});
  TQRVConstraint* Moved = AddForeignKey(*Child, u"FK2", {u"Y"}, *Parent, {u"A"});
  TQRVBaseTable* Gone = NewTable(*Schema.Tables, u"G", {u"Z"});
  AddForeignKey(*Gone, u"FK3", {u"Z"}, *Parent, {u"A"});
  TQRVConstraint* Kept = AddForeignKey(*Child, u"FK4", {u"X", u"Y"}, *Parent, {u"A", u"B"});
  ASSERT_EQ(PrimaryKey->SourceConstraints()->Count(), 3);

  // Three ways a back-reference goes stale: its constraint is removed, its constraint is
  // retargeted to UQ_P, or its table is removed.
  Child->Constraints().Remove(Dropped);
  Moved->SetTargetTableConstraint(Unique);
  Schema.Tables->Remove(Gone);
  // Clearing the flag first lets the final check show whether Validate marked the catalog
  // modified.
  Catalog.SetModified(false);
  Parent->Validate();
  EXPECT_EQ(PrimaryKey->SourceConstraints()->Count(), 0);
  // Only FK4 is recorded on UQ_P; retargeting FK2 did not add it there.
  ASSERT_EQ(Unique->SourceConstraints()->Count(), 1);
  EXPECT_EQ(Unique->SourceConstraints()->GetSourceConstraint(0)->SourceTableConstraintID(), Kept->ID());
  EXPECT_FALSE(Catalog.Modified()) << "dropping stale entries is no change to write";
}

TEST_F(ForeignKeys, AWorkTableWithTheMaintainedTablesIDIsNeverTakenForItsCopy) {
  AddForeignKey(*Child, u"FK", {u"X"}, *Parent, {u"A"});
  // A session table numbered locally can carry the parent's ID.
  std::unique_ptr<TQRVConfigObject> Obj = Schema.TemporaryTables->GetNewObject();
  auto* Work = static_cast<TQRVBaseTable*>(Obj.get());
  Work->SetName(u"Work");
  // The table gets P's ID by hand, but without the Maintenance flag it is a work table, not P's
  // copy.
  Work->SetID(Parent->ID());
  Work->CreateSystemColumns();
  Schema.TemporaryTables->Add(std::move(Obj));
  // Maintaining stays set for the lookups below and is cleared at the end of the test.
  Parent->SetMaintaining(true);
  EXPECT_EQ(Schema.TemporaryTables->FindMaintenanceCopy(Parent->ID()), nullptr);
  EXPECT_EQ(Parent->MaintenanceCopy(), nullptr);

  // Dependency walks and renames go to the copy once there is one, never
  // to the work table.
  std::unique_ptr<TQRVConfigObject> CopyObj = Schema.TemporaryTables->GetNewObject();
  auto* Copy = static_cast<TQRVBaseTable*>(CopyObj.get());
  // Assign copies P's columns, so the copy has its own column A.
  Copy->Assign(*Parent, false);
  Copy->SetMaintenance(true);
  Copy->SetID(Parent->ID());
  Schema.TemporaryTables->Add(std::move(CopyObj));
  ASSERT_EQ(Parent->MaintenanceCopy(), Copy);
  TQRVColumn* CopyA = ColumnOf(*Copy, u"A");
  // Cleared so that the count below shows only what AddDependentTo registers.
  CopyA->Dependencies().Clear();
  Parent->AddDependentTo(*CopyA);
  EXPECT_GT(CopyA->Dependencies().Count(), 0) << "the copy's key registers on its column";
  TQRVColumn* WorkRowID = Work->Columns().GetColumn(0);
  WorkRowID->Dependencies().Clear();
  // The work table carries P's ID as well, but nothing is registered on its columns.
  Parent->AddDependentTo(*WorkRowID);
  EXPECT_EQ(WorkRowID->Dependencies().Count(), 0);
  Parent->SetMaintaining(false);
}

// --- Batch order ---------------------------------------------------------------

TEST_F(TableKeys, EqualStampsPutATableAfterTheTablesItDependsUpon) {
  // Made in the order C, B, A, with A referring to B and B referring to C.
  TQRVBaseTable* C = NewTable(*Schema.Tables, u"CT", {u"K"});
  TQRVBaseTable* B = NewTable(*Schema.Tables, u"BT", {u"K", u"R"});
  TQRVBaseTable* A = NewTable(*Schema.Tables, u"AT", {u"K", u"R"});
  AddKey(*C, ctPrimaryKey, u"PK_C", {u"K"});
  AddKey(*B, ctPrimaryKey, u"PK_B", {u"K"});
  AddForeignKey(*B, u"FK_B", {u"R"}, *C, {u"K"});
  AddForeignKey(*A, u"FK_A", {u"R"}, *B, {u"K"});
  auto List = Create<TQRVReferencedTables>(&Config, &Catalog);
  // Added as A, B, C, the reverse of the dependency order. No batch stamp is set, so only the
  // dependencies can decide.
  for (TQRVBaseTable* T : {A, B, C}) List->Add(static_cast<TQRVConfigObject*>(T));
  List->SortByTimeStamp();
  // Each table comes after the tables it depends on: C, then B, which refers to C, then A.
  EXPECT_EQ(IDs(*List), (std::vector<int32_t>{C->ID(), B->ID(), A->ID()}));
  EXPECT_TRUE(A->DependsUponTable(C)) << "through B";
}

TEST_F(TableKeys, RandomGraphsWithUnrelatedTablesSortWithinBounds) {
  // The order is not a strict weak order; the sort must still stay in its
  // bounds and keep every table. Runs under the sanitizers.
  const uint32_t Seed = 20261212;
  // The fixed seed makes a failing round rerunnable, and the trace names the seed and the round.
  std::mt19937 Random(Seed);
  for (int32_t Round = 0; Round < 40; ++Round) {
    SCOPED_TRACE(::testing::Message() << "seed " << Seed << " round " << Round);
    // Between 2 and 25 tables per round; at most 25 keeps the index letter within a to y.
    const int32_t Count = 2 + static_cast<int32_t>(Random() % 24);
    std::vector<TQRVBaseTable*> Tables;
    for (int32_t I = 0; I < Count; ++I) {
      // Names combine a round letter with an index letter, so they are unique within the round.
      TQRVBaseTable* T = NewTable(*Schema.Tables, u"R" + std::u16string(1, char16_t(u'A' + Round % 26)) +
                                                      std::u16string(1, char16_t(u'a' + I)),
                                  {u"K", u"R"});
      AddKey(*T, ctPrimaryKey, u"PK", {u"K"});
      // Stamps run from 0 to 2, so many tables share a stamp and dependencies decide among them.
      T->SetBatchTimeStamp(static_cast<int64_t>(Random() % 3));
      Tables.push_back(T);
    }
    for (int32_t I = 0; I < Count; ++I)
      if (Random() % 3 == 0) {
        TQRVBaseTable* Target = Tables[Random() % static_cast<uint32_t>(Count)];
        AddForeignKey(*Tables[I], u"FK", {u"R"}, *Target, {u"K"});
      }
    auto List = Create<TQRVReferencedTables>(&Config, &Catalog);
    for (TQRVBaseTable* T : Tables) List->Add(static_cast<TQRVConfigObject*>(T));
    List->SortByTimeStamp();
    // Nothing is lost or duplicated: the sorted IDs after the sort must equal the sorted IDs
    // before.
    ASSERT_EQ(List->Count(), Count);
    std::vector<int32_t> Sorted = IDs(*List);
    std::sort(Sorted.begin(), Sorted.end());
    std::vector<int32_t> Original;
    for (TQRVBaseTable* T : Tables) Original.push_back(T->ID());
    std::sort(Original.begin(), Original.end());
    EXPECT_EQ(Sorted, Original);
    // Stamps must never decrease along the list, whatever the dependencies.
    for (int32_t I = 1; I < List->Count(); ++I)
      EXPECT_LE(List->GetTable(I - 1)->BatchTimeStamp(), List->GetTable(I)->BatchTimeStamp());
    // The list is released before the tables it points at are cleared, and the clear leaves an
    // empty collection for the next round.
    List.reset();
    Schema.Tables->Clear();
  }
}

}  // namespace
}  // namespace qrv
