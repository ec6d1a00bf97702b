// What the Information tables say about views, routines, dependencies,
// the schema's objects and the last comparison's differences, and which
// definitions and scripts a user who is not the owner is shown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvuser.h"
#include "catalog/qrvview.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvtestmodulepaths.h"
#include "helpers/qrvtesttext.h"
#include "platform/qrvplatform_text.h"
#include "qrvinformation_util.h"

namespace qrv {
namespace {

using RoutineStrings = std::vector<std::u16string>;

// Tests that the Information tables of the database "Info" report views, routines, dependencies,
// schema objects and the last schema comparison, and what they hold back from a user who is not
// the owner. The helpers build catalog objects directly inside BeginUpdate/EndUpdate pairs on M's
// catalog. Seal then takes back the Public role's grants, so that Grant gives Bob exactly the
// privilege a test needs. Bob's reads go through a second session logged in with his name and
// password. Read leaves NULL columns out of each row, so a column held back from Bob shows as a
// count of 0, not as empty text.
class InformationRoutinesTest : public test::InformationTest {
 protected:
  // CREATE VIEW "AlphaView" AS SELECT * FROM "Alpha", owned by the
  // administrator, referring to Alpha as its compilation would.
  TQRVView* CreateAlphaView(TQRVBaseTable& Alpha) {
    TQRVSchema& Schema = *M->Catalog()->DefaultSchema();
    M->CatalogManager()->BeginUpdate();
    // The object is made for the session's current user, so the administrator is the owner who
    // later reads the scripts.
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Views().GetNewObject(S->CurrentUser());
    auto* View = static_cast<TQRVView*>(Obj.get());
    View->SetName(u"AlphaView");
    // Each view takes its own lock slot from the catalog before it is added.
    View->SetLockSlot(M->Catalog()->GetNewVirtualTableLockSlot());
    View->Definition().SetExpression(u"SELECT * FROM \"Alpha\"");
    View->GrantDefaultPrivileges();
    Schema.Views().Add(std::move(Obj));
    // Nothing compiles the view here, so the reference to Alpha is set by hand; the Dependencies
    // row the tests expect rests on it, and a second session's catalog needs it added again.
    View->ReferencedTables().Add(&Alpha);
    M->CatalogManager()->EndUpdate();
    return View;
  }
  // Mode is one of the rp constants and Type a dt constant; Length and Scale default to 0, and the
  // pointer returned is the one Add hands back, cast to the parameter type.
  static TQRVRoutineParam* AddRoutineParam(TQRVRoutine& Routine, const std::u16string& Name, int32_t Mode,
                                           int32_t Type, int32_t Length = 0, int32_t Scale = 0) {
    std::unique_ptr<TQRVConfigObject> Obj = Routine.Params().GetNewObject();
    auto* Param = static_cast<TQRVRoutineParam*>(Obj.get());
    Param->SetName(Name);
    Param->SetParamType(Mode);
    Param->SetDataType(Type);
    Param->SetLength(Length);
    Param->SetScale(Scale);
    return static_cast<TQRVRoutineParam*>(Routine.Params().Add(std::move(Obj)));
  }
  // A procedure Name with one parameter of each mode, and a function
  // Name + "Fn" returning an INTEGER.
  void CreateRoutines(const std::u16string& Name) {
    TQRVSchema& Schema = *M->Catalog()->DefaultSchema();
    M->CatalogManager()->BeginUpdate();
    // Both routines are made for the current user, the administrator.
    std::unique_ptr<TQRVConfigObject> P = Schema.Procedures().GetNewObject(S->CurrentUser());
    auto* Procedure = static_cast<TQRVRoutine*>(P.get());
    Procedure->SetName(Name);
    Procedure->SetLockSlot(M->Catalog()->GetNewRoutineLockSlot());
    Procedure->Definition().SetExpression(u"BEGIN\r\nEND");
    // The four parameters go in this order so that ProcedureParams can be checked against ordinals
    // 0 to 3 and the modes Unknown, In, Out and InOut; rpNone is what appears as Unknown.
    AddRoutineParam(*Procedure, u"Any", rpNone, dtInteger);
    // Only this parameter gets a length, 30, and only the DECIMAL one a scale, 2.
    AddRoutineParam(*Procedure, u"Given", rpInput, dtCharacter, 30);
    AddRoutineParam(*Procedure, u"Taken", rpOutput, dtDecimal, 0, 2);
    AddRoutineParam(*Procedure, u"Both", rpInputOutput, dtFloat);
    Procedure->GrantDefaultPrivileges();
    Schema.Procedures().Add(std::move(P));
    std::unique_ptr<TQRVConfigObject> F = Schema.Functions().GetNewObject(S->CurrentUser());
    auto* Function = static_cast<TQRVRoutine*>(F.get());
    Function->SetName(Name + u"Fn");
    Function->SetLockSlot(M->Catalog()->GetNewRoutineLockSlot());
    Function->Definition().SetExpression(u"BEGIN\r\nRETURN 1;\r\nEND");
    // An INTEGER result, so the Functions row reads Type Integer and carries no Scale column.
    Function->ResultParam().SetDataType(dtInteger);
    AddRoutineParam(*Function, u"X", rpInput, dtInteger);
    Function->GrantDefaultPrivileges();
    Schema.Functions().Add(std::move(F));
    M->CatalogManager()->EndUpdate();
    // Sealing takes Public's default grants back, so a second user sees either routine only
    // through an explicit Grant, which the Execute check relies on.
    Seal({Procedure, Function});
  }
};

TEST_F(InformationRoutinesTest, ViewDefinitionsAndScriptsOnlyForTheOwnerAndAdministrators) {
  TQRVBaseTable* Alpha = CreateTable(*M, u"Alpha");
  TQRVView* View = CreateAlphaView(*Alpha);
  // Without Seal the Public role would let Bob read both objects whatever the grants below.
  Seal({Alpha, View});
  TQRVUser* Bob = AddBob();
  // Bob gets SELECT on the view only and none on Alpha, which is what keeps Alpha out of his
  // SchemaObjects.
  Grant(*View, Bob, PrivilegeSelect);

  const std::vector<test::InformationRow> Own = Read(u"Views");
  ASSERT_EQ(Own.size(), 1u);
  EXPECT_EQ(Own[0].at(u"Name"), u"AlphaView");
  EXPECT_EQ(Own[0].at(u"Definition"), u"SELECT * FROM \"Alpha\"");
  EXPECT_EQ(Own[0].at(u"CreateSQL"), View->GetCreateSQL(true, false));
  EXPECT_EQ(Own[0].at(u"DropSQL"), u"DROP VIEW \"AlphaView\"");

  // A second session logged in as Bob; BM is his own catalog of Info, so reads through it apply
  // his privileges.
  TQRVLocalSessionManager* B = Admin(u"Bob", u"BobPassword");
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"Info");
  const std::vector<test::InformationRow> Seen = Read(BM, u"Views");
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0].at(u"Name"), u"AlphaView");
  // The three columns are absent, not empty: Read leaves a NULL column out of the map, so count
  // returns 0.
  for (const char16_t* Hidden : {u"Definition", u"CreateSQL", u"DropSQL"})
    EXPECT_EQ(Seen[0].count(Hidden), 0u) << test::Utf8(Hidden);

  // The same scripts stay hidden in SchemaObjects; Bob sees no table.
  const std::vector<test::InformationRow> Objects = Read(BM, u"SchemaObjects");
  // Bob holds no privilege on Alpha, so its whole row is left out, not just its scripts.
  EXPECT_TRUE(Where(Objects, u"Name", u"Alpha").empty());
  const std::vector<test::InformationRow> ViewRows = Where(Objects, u"Name", u"AlphaView");
  ASSERT_EQ(ViewRows.size(), 1u);
  EXPECT_EQ(ViewRows[0].at(u"Type"), u"View");
  for (const char16_t* Hidden : {u"CreateSQL", u"PostCreateSQL", u"PreDropSQL", u"DropSQL"})
    EXPECT_EQ(ViewRows[0].count(Hidden), 0u) << test::Utf8(Hidden);
  // Read without a manager goes through M, the administrator's session; indexing [0] assumes the
  // view's row is there.
  EXPECT_TRUE(Where(Read(u"SchemaObjects"), u"Name", u"AlphaView")[0].count(u"CreateSQL"))
      << "the owner reads the scripts";
}

// No Seal here: every read is the administrator's, and the dependency comes from the reference
// CreateAlphaView sets by hand.
TEST_F(InformationRoutinesTest, SchemaObjectsInDependencyOrderAndDependencies) {
  TQRVBaseTable* Alpha = CreateTable(*M, u"Alpha");
  CreateAlphaView(*Alpha);
  const std::vector<test::InformationRow> Objects = Read(u"SchemaObjects");
  const RoutineStrings Names = Column(Objects, u"Name");
  const auto Table = std::find(Names.begin(), Names.end(), u"Alpha");
  const auto View = std::find(Names.begin(), Names.end(), u"AlphaView");
  ASSERT_NE(Table, Names.end());
  ASSERT_NE(View, Names.end());
  // Comparing the iterators compares positions in Column's result, which keeps the row order of
  // SchemaObjects.
  EXPECT_LT(Table, View) << "the table comes before the view over it";
  // The offset of the name in Names is the index of the same row in Objects.
  const test::InformationRow& ViewRow = Objects[static_cast<size_t>(View - Names.begin())];
  EXPECT_EQ(ViewRow.at(u"Type"), u"View");
  // rfind with position 0 matches only at the start, so this checks that the script begins with
  // CREATE VIEW.
  EXPECT_EQ(ViewRow.at(u"CreateSQL").rfind(u"CREATE VIEW \"AlphaView\"", 0), 0u);
  EXPECT_EQ(ViewRow.at(u"DropSQL"), u"DROP VIEW \"AlphaView\"");
  // The view is the schema's only one, so index 0 is AlphaView; ParentType must be its
  // ParentTypeName with the words capitalized.
  EXPECT_EQ(ViewRow.at(u"ParentType"), CapitalizeWords(M->Catalog()->DefaultSchema()->Views().GetView(0)->ParentTypeName()));

  // Of all dependency rows only those whose dependent is the view are kept; there must be exactly
  // one, on Alpha.
  const std::vector<test::InformationRow> Rows = Where(Read(u"Dependencies"), u"DependentName", u"AlphaView");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].at(u"Name"), u"Alpha");
  EXPECT_EQ(Rows[0].at(u"Type"), u"Table");
  EXPECT_EQ(Rows[0].at(u"DependentType"), u"View");
}

// Here Bob may see Alpha but not the view, the reverse of the first test.
TEST_F(InformationRoutinesTest, DependenciesHideWhatTheReaderMayNotSee) {
  TQRVBaseTable* Alpha = CreateTable(*M, u"Alpha");
  TQRVView* View = CreateAlphaView(*Alpha);
  Seal({Alpha, View});
  TQRVUser* Bob = AddBob();
  Grant(*Alpha, Bob, PrivilegeSelect);
  TQRVLocalSessionManager* B = Admin(u"Bob", u"BobPassword");
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"Info");
  // Bob's catalog has the view from the file: it refers to Alpha once
  // more, as compiling it would.
  auto* BobView = static_cast<TQRVView*>(BM.Catalog()->DefaultSchema()->Views().FindByName(u"AlphaView", true));
  BobView->ReferencedTables().Add(
      static_cast<TQRVBaseTable*>(BM.Catalog()->DefaultSchema()->Tables().FindByName(u"Alpha", true)));
  // The view is sealed and not granted to Bob, so its dependency row is hidden even though he may
  // see Alpha.
  EXPECT_TRUE(Where(Read(BM, u"Dependencies"), u"DependentName", u"AlphaView").empty());
  // Read as System (a routine body) the dependency is there.
  B->PushCurrentUser();
  B->SetCurrentUser(B->SystemUser());
  EXPECT_EQ(Where(Read(BM, u"Dependencies"), u"DependentName", u"AlphaView").size(), 1u);
  B->PopCurrentUser();
}

TEST_F(InformationRoutinesTest, ProceduresFunctionsAndTheirParameters) {
  CreateRoutines(u"Ship");
  const std::vector<test::InformationRow> Procedures = Read(u"Procedures");
  ASSERT_EQ(Column(Procedures, u"Name"), RoutineStrings{u"Ship"});
  EXPECT_EQ(Procedures[0].at(u"Implementation"), u"SQL");
  // NumParams counts the four parameters CreateRoutines added.
  EXPECT_EQ(Procedures[0].at(u"NumParams"), u"4");
  EXPECT_EQ(Procedures[0].at(u"Definition"), u"BEGIN\r\nEND");
  // An SQL routine has no module, so the column is NULL and absent.
  EXPECT_EQ(Procedures[0].count(u"ModuleName"), 0u);
  EXPECT_EQ(Procedures[0].at(u"DropSQL"), u"DROP PROCEDURE \"Ship\"");

  const std::vector<test::InformationRow> Params = Read(u"ProcedureParams");
  EXPECT_EQ(Column(Params, u"Name"), (RoutineStrings{u"Any", u"Given", u"Taken", u"Both"}));
  EXPECT_EQ(Column(Params, u"Mode"), (RoutineStrings{u"Unknown", u"In", u"Out", u"InOut"}));
  // OrdinalPos numbers parameters from 0 in the order they were added.
  EXPECT_EQ(Column(Params, u"OrdinalPos"), (RoutineStrings{u"0", u"1", u"2", u"3"}));
  // Column writes <null> for each NULL column, so these lists show which of Precision, Scale and
  // Length each parameter's type carries.
  EXPECT_EQ(Column(Params, u"Precision"), (RoutineStrings{u"<null>", u"<null>", u"19", u"16"}));
  EXPECT_EQ(Column(Params, u"Scale"), (RoutineStrings{u"0", u"<null>", u"2", u"<null>"}));
  EXPECT_EQ(Column(Params, u"Length"), (RoutineStrings{u"<null>", u"30", u"<null>", u"<null>"}));

  const std::vector<test::InformationRow> Functions = Read(u"Functions");
  ASSERT_EQ(Column(Functions, u"Name"), RoutineStrings{u"ShipFn"});
  EXPECT_EQ(Functions[0].at(u"Type"), u"Integer");
  EXPECT_EQ(Functions[0].count(u"Scale"), 0u) << "an integer result has no scale";
  EXPECT_EQ(Functions[0].at(u"NumParams"), u"1");
  // FunctionParams holds only ShipFn's single parameter, named by its function.
  EXPECT_EQ(Column(Read(u"FunctionParams"), u"FunctionName"), RoutineStrings{u"ShipFn"});

  // Execute makes a routine visible; its definition stays the owner's.
  TQRVUser* Bob = AddBob();
  TQRVSchema& Schema = *M->Catalog()->DefaultSchema();
  // Ship is the schema's only procedure, so index 0 finds it.
  Grant(*Schema.Procedures().GetProcedure(0), Bob, PrivilegeExecute);
  TQRVLocalSessionManager* B = Admin(u"Bob", u"BobPassword");
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"Info");
  const std::vector<test::InformationRow> Seen = Read(BM, u"Procedures");
  ASSERT_EQ(Column(Seen, u"Name"), RoutineStrings{u"Ship"});
  for (const char16_t* Hidden : {u"Definition", u"CreateSQL", u"DropSQL"})
    EXPECT_EQ(Seen[0].count(Hidden), 0u) << test::Utf8(Hidden);
  // ShipFn was sealed and never granted, so Bob's Functions table is empty.
  EXPECT_TRUE(Read(BM, u"Functions").empty());
  // Seal removed Public's grant, so Bob's EXECUTE is the only privilege row.
  EXPECT_EQ(Column(Read(BM, u"ProcedurePrivileges"), u"GrantedTo"), RoutineStrings{u"Bob"});
}

TEST_F(InformationRoutinesTest, AnExternalProcedureNamesItsModule) {
  // The module Tools must exist before a procedure can name it; on any failure the create is
  // cancelled before the exception goes on, so no half-made module stays open.
  TQRVModule* Module = S->BeginCreateModule(u"Tools");
  try {
    Module->SetPath(platform::Utf8ToUtf16(test::TestModulePath("routines_u")));
    S->EndCreateModule(Module);
  } catch (...) {
    S->CancelCreateModule(Module);
    throw;
  }
  // An external procedure gets no SQL definition; it names its module and is created through the
  // database's Begin/End pair, cancelled on failure like the module.
  TQRVProcedure* Procedure = M->BeginCreateProcedure(u"Ship");
  try {
    Procedure->SetImplementationType(riExternal);
    Procedure->SetModuleName(u"Tools");
    AddRoutineParam(*Procedure, u"Given", rpInput, dtInteger);
    Procedure->GrantDefaultPrivileges();
    M->EndCreateProcedure(Procedure);
  } catch (...) {
    M->CancelCreateProcedure(Procedure);
    throw;
  }
  // CreateRoutines adds the SQL procedure Plain, and PlainFn, to set against the external one in
  // the same table.
  CreateRoutines(u"Plain");

  const std::vector<test::InformationRow> Rows = Read(u"Procedures");
  const std::vector<test::InformationRow> External = Where(Rows, u"Name", u"Ship");
  const std::vector<test::InformationRow> Sql = Where(Rows, u"Name", u"Plain");
  ASSERT_EQ(External.size(), 1u);
  ASSERT_EQ(Sql.size(), 1u);
  EXPECT_EQ(External[0].at(u"Implementation"), u"External");
  EXPECT_EQ(External[0].at(u"ModuleName"), u"Tools");
  EXPECT_EQ(External[0].at(u"NumParams"), u"1");
  // The external procedure's script names its module in an EXTERNAL NAME clause.
  EXPECT_NE(External[0].at(u"CreateSQL").find(u"EXTERNAL NAME \"Tools\""), std::u16string::npos);
  EXPECT_EQ(Sql[0].at(u"Implementation"), u"SQL");
  EXPECT_EQ(Sql[0].count(u"ModuleName"), 0u);
  // Only Ship's parameters are kept; its one parameter is an input.
  EXPECT_EQ(Column(Where(Read(u"ProcedureParams"), u"ProcedureName", u"Ship"), u"Mode"), RoutineStrings{u"In"});
}

TEST_F(InformationRoutinesTest, SchemaDifferenceListsTheLastComparison) {
  CreateTable(*M, u"OnlyHere");
  CreateDatabase(*S, u"Other", u"other");
  TQRVLocalDatabaseManager& Other = OpenDatabase(*S, u"Other");
  CreateTable(Other, u"OnlyThere");
  // Before any comparison the table has no rows.
  EXPECT_TRUE(Read(u"SchemaDifference").empty());
  // Comparing Info with Other fills SchemaDifference with the scripts that would make Info match
  // Other: OnlyThere is created and OnlyHere dropped.
  S->CompareDatabase(u"Info", u"Other", u';');
  const std::vector<test::InformationRow> Rows = Read(u"SchemaDifference");
  // The CREATE for the table only in Other comes before the DROP for the table only in Info.
  EXPECT_EQ(Column(Rows, u"Name"), (RoutineStrings{u"OnlyThere", u"OnlyHere"}));
  EXPECT_EQ(Column(Rows, u"Type"), (RoutineStrings{u"Table", u"Table"}));
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[0].at(u"AlterSQL").rfind(u"CREATE TABLE \"OnlyThere\"", 0), 0u);
  EXPECT_EQ(Rows[1].at(u"AlterSQL"), u"DROP TABLE \"OnlyHere\"");
}

// Other is left empty, so the comparison lists Info's view as a drop.
TEST_F(InformationRoutinesTest, SchemaDifferenceHidesViewScriptsFromOtherUsers) {
  TQRVBaseTable* Alpha = CreateTable(*M, u"Alpha");
  TQRVView* View = CreateAlphaView(*Alpha);
  Seal({Alpha, View});
  TQRVUser* Bob = AddBob();
  Grant(*View, Bob, PrivilegeSelect);
  CreateDatabase(*S, u"Other", u"other");
  TQRVLocalSessionManager* B = Admin(u"Bob", u"BobPassword");
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"Info");
  // The comparison runs as System; its rows stay after the pop, and the later read as Bob filters
  // what he sees.
  B->PushCurrentUser();
  B->SetCurrentUser(B->SystemUser());
  B->CompareDatabase(u"Info", u"Other", u';');
  const std::vector<test::InformationRow> AsSystem = Where(Read(BM, u"SchemaDifference"), u"Name", u"AlphaView");
  B->PopCurrentUser();
  ASSERT_EQ(AsSystem.size(), 1u);
  EXPECT_EQ(AsSystem[0].at(u"AlterSQL"), u"DROP VIEW \"AlphaView\"");

  // The same comparison read as Bob: rows for objects he may not see are gone, and the visible
  // view loses its script.
  const std::vector<test::InformationRow> Seen = Read(BM, u"SchemaDifference");
  EXPECT_TRUE(Where(Seen, u"Name", u"Alpha").empty()) << "Bob may not see the table";
  const std::vector<test::InformationRow> ViewRows = Where(Seen, u"Name", u"AlphaView");
  ASSERT_EQ(ViewRows.size(), 1u);
  EXPECT_EQ(ViewRows[0].at(u"Type"), u"View");
  EXPECT_EQ(ViewRows[0].count(u"AlterSQL"), 0u);
}

}  // namespace
}  // namespace qrv
