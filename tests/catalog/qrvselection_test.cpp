/*
 * Exercises dependency tracking, dependency-ordered selections and schema differences on
 * configurations built from test doubles. Each test makes a TQRVConfig with a TRefObjects
 * collection of named objects and links them through RefersTo. It then checks either the engine
 * errors raised on drop, rename or system checks, or the order and membership that a TRefSelection
 * or TQRVConfigObjectsDifference collects. The selection tests rely on the configuration's model
 * generation. A selection is collected again only after a membership change or a marked change
 * moves that generation, and the Collected counter makes this visible.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/config_test_doubles.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconfigobj.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::NamesOf;
using test::TRefObject;
using test::TRefObjects;
using test::TRefSelection;
using Names = std::vector<std::string>;

// Shared fixture: one configuration, an owning collection under it, and a selection that reads
// that collection through Source. Members are destroyed in reverse order of declaration, so the
// selection goes first, then the collection, and the configuration last.
struct Model {
  TQRVConfig Config;
  std::unique_ptr<TRefObjects> Tables;
  std::unique_ptr<TRefSelection> Selection;
  Model() {
    Tables = Create<TRefObjects>(&Config);
    Tables->SetParent(&Config);
    Selection = Create<TRefSelection>(&Config);
    Selection->Source = Tables.get();
  }
};

TEST(Dependencies, FirstDependentInIDOrderIsNamedInAllFourForms) {
  Model M;
  // IDs are given explicitly so that the order of adding differs from ID order: Nine (9) is added
  // before Four (4).
  TRefObject* Target = M.Tables->AddNamed(u"Orders", 20);
  M.Tables->AddNamed(u"Nine", 9)->RefersTo(Target);
  M.Tables->AddNamed(u"Four", 4)->RefersTo(Target);
  M.Tables->AddNamed(u"Free", 2);
  // Of the two dependents, the message names Four, the one with the lower ID, not Nine, the one
  // added first; 201 is the code for a dependency error.
  ExpectEngineError([&] { Target->CheckDependencies(u"dropped"); }, 201,
                    u"The table Orders cannot be dropped because it is still referenced by the table Four");
  // Dependencies() lists the dependents in the same ascending ID order, 4 then 9.
  EXPECT_EQ(NamesOf(Target->Dependencies()), (Names{"Four", "Nine"}));
  // Index 3 is Free, which nothing refers to, so the check passes.
  EXPECT_NO_THROW(M.Tables->Ref(3)->CheckDependencies(u"dropped"));

  // The long forms follow each side's parent words.
  test::TTestTable OrdersTable(u"Orders");
  // These tables serve only as parents; the column and index collections have no configuration.
  test::TTestTable ItemsTable(u"Items");
  auto Columns = Create<TRefObjects>(nullptr);
  Columns->TypeWord = u"column";
  auto Indexes = Create<TRefObjects>(nullptr);
  Indexes->TypeWord = u"index";
  TRefObject* Column = Columns->AddNamed(u"A");
  TRefObject* Index = Indexes->AddNamed(u"D");
  struct Case {
    bool ColumnInTable, IndexInTable;
    std::u16string Msg;
  };
  const Case Cases[] = {
      {false, false, u"The column A cannot be renamed because it is still referenced by the index D"},
      {true, false, u"The column A in the table Orders cannot be renamed because it is still referenced by the index D"},
      {false, true, u"The column A cannot be renamed because it is still referenced by the index D in the table Items"},
      {true, true,
       u"The column A in the table Orders cannot be renamed because it is still referenced by the index D in the "
       u"table Items"},
  };
  // Each flag adds the parent phrase to its own side only: the column's table follows the column
  // name, and the index's table follows the index name.
  for (const Case& C : Cases) {
    Columns->SetParent(C.ColumnInTable ? &OrdersTable : nullptr);
    Indexes->SetParent(C.IndexInTable ? &ItemsTable : nullptr);
    ExpectEngineError([&] { Column->RaiseDependencyError(*Index, u"renamed"); }, 201, C.Msg);
  }
  // The last case left Columns under Orders, so the system-object message (code 200) carries the
  // table phrase.
  Column->SetSystemObject(true);
  ExpectEngineError([&] { Column->CheckSystemObject(); }, 200,
                    u"This operation cannot be performed on the system column A in the table Orders or any "
                    u"privileges granted to it");
}

// A dependents list filled before a DROP must not be read after it: the
// dropped object is gone, and objects added since are missing from it.
TEST(Dependencies, ListsAreRefilledOnceTheModelChanged) {
  Model M;
  TRefObject* Table = M.Tables->AddNamed(u"A");
  TRefObject* View = M.Tables->AddNamed(u"V");
  View->RefersTo(Table);
  // This first check fills the dependents list for A while V still exists.
  ExpectEngineError([&] { Table->CheckDependencies(u"dropped"); }, 201,
                    u"The table A cannot be dropped because it is still referenced by the table V");
  // Remove hands ownership back and reset frees V, so a list kept from before this point would
  // still name it.
  M.Tables->Remove(View).reset();
  EXPECT_NO_THROW(Table->CheckDependencies(u"dropped"));
  EXPECT_FALSE(Table->HasDependencies());

  // W is added after the last check; a list kept from before would miss it and let the alter
  // through.
  TRefObject* Other = M.Tables->AddNamed(u"W");
  Other->RefersTo(Table);
  ExpectEngineError([&] { Table->CheckDependencies(u"altered"); }, 201,
                    u"The table A cannot be altered because it is still referenced by the table W");

  // Without a configuration nothing is cached at all.
  auto Loose = Create<TRefObjects>(nullptr);
  TRefObject* B = Loose->AddNamed(u"B", 1);
  TRefObject* C = Loose->AddNamed(u"C", 2);
  C->RefersTo(B);
  EXPECT_THROW(B->CheckDependencies(u"dropped"), EQRVException);
  // Delete takes an index, and index 1 is C, B's only dependent; once C is freed, B can be
  // dropped.
  Loose->Delete(1).reset();
  EXPECT_NO_THROW(B->CheckDependencies(u"dropped"));
}

TEST(Dependencies, MutualDependenciesAndReferenceForwarding) {
  Model M;
  TRefObject* A = M.Tables->AddNamed(u"A");
  TRefObject* B = M.Tables->AddNamed(u"B");
  TRefObject* C = M.Tables->AddNamed(u"C");
  A->RefersTo(B);
  B->RefersTo(A);
  C->RefersTo(A);
  // A and B refer to each other; C refers to A with nothing coming back, so C has no mutual
  // dependency.
  EXPECT_TRUE(A->HasMutualDependencies());
  EXPECT_TRUE(B->HasMutualDependencies());
  EXPECT_FALSE(C->HasMutualDependencies());
  // A refers to B, so B reports true, while C reports false even though C refers to A: the check
  // runs from the argument toward the receiver.
  EXPECT_TRUE(B->DependencyExists(A, false));
  EXPECT_FALSE(C->DependencyExists(A, false));

  // A reference list follows a new ID and stays sorted.
  C->RefersTo(B);
  // After sorting, A (added first, lower ID) sits at index 0 and B at index 1.
  C->References().SortByID();
  int32_t NewID = 100;
  // Giving A the ID 100 moves it past B, so the list keeps its sort by putting A at index 1; A's
  // own ID changes as well.
  C->References().ChangeReferencedID(*A, NewID);
  EXPECT_EQ(C->References().GetConfigObject(1), A);
  EXPECT_EQ(A->ID(), 100);

  int32_t Before = B->ID();
  // The new ID comes from the configuration, which afterwards reports it as its last issued ID.
  B->ResetID();
  EXPECT_GT(B->ID(), Before) << "a fresh ID is drawn from the configuration";
  EXPECT_EQ(B->ID(), M.Config.LastID());
}

TEST(Selection, DependencyOrder) {
  struct Case {
    const char* What;
    std::vector<std::pair<int, int>> Refers;  // (from, to) by index of A, B, C
    Names Expected;
  };
  // Referenced objects come before the objects that refer to them, and objects in a cycle keep the
  // order they were added in. Worked: in the chain A->B->C, C refers to nothing and comes first,
  // then B, then A.
  const Case Cases[] = {
      {"chain A->B->C", {{0, 1}, {1, 2}}, {"C", "B", "A"}},
      {"mutual pair", {{0, 1}, {1, 0}}, {"A", "B", "C"}},
      {"three-cycle", {{0, 1}, {1, 2}, {2, 0}}, {"A", "B", "C"}},
      // A may not pass C just because its mutual partner B came first.
      {"A<->B, A->C", {{0, 1}, {1, 0}, {0, 2}}, {"B", "C", "A"}},
      {"C->A only", {{2, 0}}, {"A", "B", "C"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Model M;
    TRefObject* Obj[3] = {M.Tables->AddNamed(u"A"), M.Tables->AddNamed(u"B"), M.Tables->AddNamed(u"C")};
    for (auto [From, To] : C.Refers) Obj[From]->RefersTo(Obj[To]);
    M.Selection->Build();
    EXPECT_EQ(NamesOf(*M.Selection), C.Expected);
    // DependencyOrder is the 1-based position of the object in the built selection.
    for (int32_t I = 0; I < M.Selection->Count(); ++I) EXPECT_EQ(M.Selection->GetConfigObject(I)->DependencyOrder(), I + 1);
  }
}

TEST(Selection, BuiltOncePerModelGenerationWithoutHiddenObjects) {
  Model M;
  // B (ID 8) is added before A (ID 5); Secret (ID 6) is hidden and must not appear.
  M.Tables->AddNamed(u"B", 8);
  M.Tables->AddNamed(u"A", 5);
  M.Tables->AddNamed(u"Secret", 6)->SetHidden(true);
  M.Selection->Build();
  // Nothing changes between the two builds, so the second does not collect again and Collected
  // stays at 1.
  M.Selection->Build();
  EXPECT_EQ(M.Selection->Collected, 1);
  EXPECT_EQ(NamesOf(*M.Selection), (Names{"A", "B"}));
  // The selection only points at objects that the collection owns.
  EXPECT_FALSE(M.Selection->OwnsObjects());

  // Index 0 is B; freeing it moves the generation, so the next Build collects again.
  M.Tables->Delete(0).reset();
  M.Selection->Build();
  EXPECT_EQ(M.Selection->Collected, 2) << "a member was freed: the selection is refilled";
  EXPECT_EQ(NamesOf(*M.Selection), (Names{"A"}));
  // GetTableName gives the information table that each kind of list fills.
  EXPECT_EQ(M.Selection->GetTableName(), u"ConfigObjects");
  EXPECT_EQ(Create<TQRVConfigObjectsDifference>(nullptr)->GetTableName(), u"ConfigDifference");
  EXPECT_EQ(Create<TQRVDependencies>(nullptr)->GetTableName(), u"Dependencies");
  EXPECT_EQ(M.Tables->GetTableName(), u"");
}

// Every membership change of an owning collection, and every change
// marked on an object of the configuration, even one the file never sees,
// moves the generation.
TEST(Selection, EveryModelChangeMovesTheGeneration) {
  struct Case {
    const char* What;
    // The lambdas in the table capture nothing, so each converts to this plain function pointer.
    void (*Change)(TRefObjects&);
  };
  const Case Cases[] = {
      {"add of a system object", [](TRefObjects& T) { T.AddNamed(u"Sys")->SetSystemObject(true); }},
      {"insert",
       [](TRefObjects& T) {
         // GetNewObject only creates the object; Insert at position 0 is the membership change
         // under test.
         std::unique_ptr<TQRVConfigObject> Obj = T.GetNewObject();
         Obj->SetName(u"First");
         T.Insert(0, std::move(Obj));
       }},
      {"delete", [](TRefObjects& T) { T.Delete(0).reset(); }},
      {"remove", [](TRefObjects& T) { T.Remove(T.Ref(1)).reset(); }},
      {"clear", [](TRefObjects& T) { T.Clear(); }},
      {"set count", [](TRefObjects& T) { T.SetCount(1); }},
      {"load",
       [](TRefObjects& T) {
         // The stream holds one zero integer; rewinding to 0 makes Load read from the start rather
         // than after the written value.
         TQRVMemoryStream S(1);
         S.WriteInteger(0);
         S.SetPosition(0);
         T.Load(S);
       }},
      {"rename of a temporary object",
       [](TRefObjects& T) {
         // A temporary object is one the file never sees; renaming it must still move the
         // generation.
         T.Ref(0)->SetTemporary(true);
         T.Ref(0)->SetName(u"Renamed");
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Model M;
    M.Tables->AddNamed(u"A");
    M.Tables->AddNamed(u"B");
    // The build before the change means that a second collection after it, Collected 2, shows the
    // selection noticed the change.
    M.Selection->Build();
    uint64_t Before = M.Config.ModelGeneration();
    C.Change(*M.Tables);
    EXPECT_GT(M.Config.ModelGeneration(), Before);
    M.Selection->Build();
    EXPECT_EQ(M.Selection->Collected, 2);
  }
}

TEST(Selection, DifferenceCreatesAltersThenDrops) {
  TQRVConfig Config;
  auto Source = Create<TRefObjects>(&Config);
  auto Target = Create<TRefObjects>(&Config);
  TRefObject* Orders = Source->AddNamed(u"orders");
  TRefObject* Gone = Source->AddNamed(u"Gone");
  TRefObject* Kept = Source->AddNamed(u"Kept");
  TRefObject* Gone2 = Source->AddNamed(u"Gone2");
  Source->AddNamed(u"HiddenSource")->SetHidden(true);
  TRefObject* OrdersNew = Target->AddNamed(u"ORDERS");
  OrdersNew->SetDescription(u"changed");
  Target->AddNamed(u"New1");
  Target->AddNamed(u"Kept");
  Target->AddNamed(u"HiddenTarget")->SetHidden(true);
  Target->AddNamed(u"New2");
  auto SourceSel = Create<TRefSelection>(&Config);
  SourceSel->Source = Source.get();
  auto TargetSel = Create<TRefSelection>(&Config);
  TargetSel->Source = Target.get();

  auto Difference = Create<TQRVConfigObjectsDifference>(&Config);
  // The ALTER text ends with the separator passed here, while the CREATE and DROP texts end with
  // '!'.
  Difference->Build(*SourceSel, *TargetSel, u';');
  // Alters come first, then creates in target order, then drops in reverse source order, so Gone2
  // precedes Gone. Hidden objects on either side and the unchanged Kept are left out.
  EXPECT_EQ(NamesOf(*Difference), (Names{"orders", "New1", "New2", "Gone2", "Gone"}));
  // orders and ORDERS match when case is ignored, so the source object itself is listed and
  // carries the ALTER.
  EXPECT_EQ(Difference->GetConfigObject(0), Orders) << "a case-only name difference is the same object";
  EXPECT_EQ(Orders->AlterText, u"ALTER orders AS ORDERS;");
  // Entries to create are new objects that the difference makes and owns; NewObjectCount counts
  // them, here New1 and New2.
  EXPECT_EQ(static_cast<TRefObject*>(Difference->GetConfigObject(1))->AlterText, u"CREATE New1!");
  EXPECT_EQ(Gone->AlterText, u"DROP Gone!");
  EXPECT_EQ(Gone2->AlterText, u"DROP Gone2!");
  EXPECT_EQ(Kept->AlterText, u"") << "no change: not listed";
  EXPECT_EQ(Difference->NewObjectCount(), 2);
  EXPECT_EQ(Difference->GetConfigObject(1)->TypeName(), u"table");

  // A second Build frees what the first created; Clear frees the rest.
  Difference->Build(*SourceSel, *TargetSel, u';');
  // The rebuild makes fresh copies of the two created objects, so the count stays 2 rather than
  // growing to 4.
  EXPECT_EQ(Difference->NewObjectCount(), 2);
  Difference->Clear();
  // Clear empties the list and frees the created objects, leaving both counts at 0.
  EXPECT_EQ(Difference->Count(), 0);
  EXPECT_EQ(Difference->NewObjectCount(), 0);
}

}  // namespace
}  // namespace qrv
