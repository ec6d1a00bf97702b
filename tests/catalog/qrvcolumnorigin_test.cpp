// What a column learns from the rest of its catalog: the functions its
// expressions call (check constraints alike), the column its Origin leads
// to and whether that one is part of a key, and how a derived table's
// columns name it in errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/catalog_root_test_util.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatabase.h"
#include "catalog/table_test_util.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"

namespace qrv {
namespace {

using test::ExpectEngineError;

using Build = test::TableBuilder;

// Objects are created through each collection's GetNewObject and then added, so the catalog owns
// them; the fixture keeps only raw pointers. The Orders pointers stay null until BuildOrders runs.
class ColumnOrigins : public test::CatalogRootFixture {
 protected:
  // Character columns get length 20, since a character column here is always given one. An empty
  // Origin leaves the column as its own base. The pointer returned is the one the table now owns.
  static TQRVColumn* AddColumn(TQRVVirtualTable& Table, std::u16string_view Name, int32_t DataType,
                               std::u16string_view Origin = {}) {
    std::unique_ptr<TQRVConfigObject> Obj = Table.Columns().GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(Name);
    Column->SetDataType(DataType);
    if (DataType == dtCharacter) Column->SetLength(20);
    Column->SetOrigin(Origin);
    return static_cast<TQRVColumn*>(Table.Columns().Add(std::move(Obj)));
  }

  // Updateable decides whether BaseColumn carries on through this view's columns or stops at them.
  TQRVView* AddLiveView(std::u16string_view Name, bool Updateable) {
    TQRVView* View = AddView(Name);
    View->SetUpdateable(Updateable);
    return View;
  }

  // Orders: ID (primary key), Code and Region (unique together), Note.
  void BuildOrders() {
    // The composite unique key is declared before the primary key, and the two hold different
    // columns. So Region is only in a unique key and ID only in the primary key.
    Orders = AddTable(u"Orders");
    ID = AddColumn(*Orders, u"ID", dtInteger);
    Code = AddColumn(*Orders, u"Code", dtCharacter);
    Region = AddColumn(*Orders, u"Region", dtInteger);
    Note = AddColumn(*Orders, u"Note", dtCharacter);
    Build::AddKey(*Orders, ctUnique, u"UQ_CodeRegion", {u"Code", u"Region"});
    Build::AddKey(*Orders, ctPrimaryKey, u"PK_Orders", {u"ID"});
  }

  TQRVBaseTable* Orders = nullptr;
  TQRVColumn* ID = nullptr;
  TQRVColumn* Code = nullptr;
  TQRVColumn* Region = nullptr;
  TQRVColumn* Note = nullptr;
};

TEST_F(ColumnOrigins, BaseColumnFollowsUpdateableViewsDownToATable) {
  BuildOrders();
  TQRVView* Live = AddLiveView(u"Live", true);
  TQRVColumn* LiveCode = AddColumn(*Live, u"C", dtCharacter, u"Orders.Code");
  TQRVView* OnLive = AddLiveView(u"OnLive", true);
  // Top resolves through Default.Live.C to Live's C, whose Origin is Orders.Code. Two updateable
  // hops end at Code.
  TQRVColumn* Top = AddColumn(*OnLive, u"Top", dtCharacter, u"Default.Live.C");
  TQRVView* Static = AddLiveView(u"Static", false);
  // Lowercase code still reaches Code, so column lookup by Origin ignores case.
  TQRVColumn* StaticCode = AddColumn(*Static, u"S", dtCharacter, u"Orders.code");
  TQRVView* OnStatic = AddLiveView(u"OnStatic", true);
  TQRVColumn* Above = AddColumn(*OnStatic, u"A", dtCharacter, u"Static.S");

  EXPECT_EQ(Code->BaseColumn(), Code) << "no Origin: the column itself";
  EXPECT_EQ(LiveCode->BaseColumn(), Code);
  EXPECT_EQ(Top->BaseColumn(), Code);
  EXPECT_EQ(StaticCode->BaseColumn(), Code);
  EXPECT_EQ(Above->BaseColumn(), StaticCode) << "a static view's column is as far as it goes";

  // A database part names a configuration database whose catalog is
  // attached; the catalog then names the schema.
  std::unique_ptr<TQRVConfigObject> Obj = Config.Databases().GetNewObject();
  Obj->SetName(u"Sales");
  auto* Sales = static_cast<TQRVDatabaseContainer*>(Config.Databases().Add(std::move(Obj)));
  // Four parts read database, schema, table, column. The database part must match a configuration
  // database, not a schema.
  TQRVColumn* Qualified = AddColumn(*Live, u"Q", dtInteger, u"Sales.Default.Orders.ID");
  // Before a catalog is attached, the named database gives a metadata error with code 100 instead
  // of a lookup.
  ExpectEngineError([&] { Qualified->BaseColumn(); }, 100,
                    u"There is an error in the metadata for the database Sales (The catalog was not read properly)");
  Sales->SetCatalog(&Catalog);
  EXPECT_EQ(Qualified->BaseColumn(), ID);
  // Detaching returns Sales to having no catalog, as it had before the lookup.
  Sales->SetCatalog(nullptr);
}

TEST_F(ColumnOrigins, AnOriginNamingWhatIsNotThereIsRefused) {
  BuildOrders();
  TQRVView* Live = AddLiveView(u"Live", true);
  struct Case {
    const char16_t* Origin;
    const char16_t* Message;
  };
  // Two parts mean table and column in the schema Default, three add a schema, four add a
  // database. Each missing link is reported with code 401, naming the first part that fails.
  const Case Cases[] = {
      {u"Gone.ID", u"The table or view Gone does not exist in the schema Default"},
      {u"Orders.Zip", u"The column Zip does not exist in the table Orders"},
      {u"Other.Orders.ID", u"The schema Other does not exist"},
      {u"Nowhere.Default.Orders.ID", u"The database Nowhere does not exist"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(&C - Cases);
    TQRVColumn* Column = AddColumn(*Live, u"X", dtInteger, C.Origin);
    ExpectEngineError([&] { Column->BaseColumn(); }, 401, C.Message);
    // SetOriginConstraintInfo resolves the Origin the same way, so it fails with the same message.
    ExpectEngineError([&] { Column->SetOriginConstraintInfo(Live); }, 401, C.Message);
    // Remove hands ownership back and reset frees the column, so the next case can add another X
    // without hitting the duplicate name check.
    Live->Columns().Remove(Column).reset();
  }
}

TEST_F(ColumnOrigins, OriginsThatComeBackRoundEndWhereTheyMeetAColumnAgain) {
  TQRVView* A = AddLiveView(u"A", true);
  TQRVView* B = AddLiveView(u"B", true);
  // X and Y name each other. Each walk stops at the column it would reach a second time, so each
  // column's base is the other one.
  TQRVColumn* InA = AddColumn(*A, u"X", dtInteger, u"B.Y");
  TQRVColumn* InB = AddColumn(*B, u"Y", dtInteger, u"A.X");
  EXPECT_EQ(InA->BaseColumn(), InB);
  EXPECT_EQ(InB->BaseColumn(), InA);
  // The cycle holds no table, so no key or unique constraint is found and both flags stay false.
  InA->SetOriginConstraintInfo(A);
  EXPECT_FALSE(InA->OriginKey());
  EXPECT_FALSE(InA->OriginUnique());
}

TEST_F(ColumnOrigins, OriginConstraintFlagsComeFromTheFirstKeyHoldingTheBaseColumn) {
  BuildOrders();
  TQRVView* Static = AddLiveView(u"Static", false);
  TQRVColumn* ViaStatic = AddColumn(*Static, u"I", dtInteger, u"Orders.ID");
  TQRVView* OnStatic = AddLiveView(u"OnStatic", true);
  struct Case {
    const char16_t* Origin;
    bool Key, Unique;
  };
  // ID is in the primary key, Region in the composite unique key, Note in neither. Static.I
  // reaches ID even though BaseColumn stops at a static view's column, as the earlier test showed.
  const Case Cases[] = {
      {u"Orders.ID", true, false},      {u"Orders.Region", false, true}, {u"Orders.Note", false, false},
      {u"Static.I", true, false},  // through a static view as well
  };
  for (const Case& C : Cases) {
    TQRVColumn* Column = AddColumn(*OnStatic, u"X", dtInteger, C.Origin);
    // Both flags are set true first, so each case shows SetOriginConstraintInfo clearing a flag as
    // well as setting it.
    Column->SetOriginKey(true);
    Column->SetOriginUnique(true);
    Column->SetOriginConstraintInfo(OnStatic);
    EXPECT_EQ(Column->OriginKey(), C.Key) << static_cast<int>(&C - Cases);
    EXPECT_EQ(Column->OriginUnique(), C.Unique) << static_cast<int>(&C - Cases);
    OnStatic->Columns().Remove(Column).reset();
  }
  EXPECT_EQ(ViaStatic->BaseColumn(), ID);

  // Constraint order decides: a column in a unique key declared before
  // the primary key counts as unique only.
  TQRVBaseTable* Both = AddTable(u"Both");
  TQRVColumn* K = AddColumn(*Both, u"K", dtInteger);
  // The unique key on K precedes the primary key on the same column. The first constraint holding
  // K decides, so K counts as unique only.
  Build::AddKey(*Both, ctUnique, u"UQ_K", {u"K"});
  Build::AddKey(*Both, ctPrimaryKey, u"PK_K", {u"K"});
  TQRVColumn* OnBoth = AddColumn(*OnStatic, u"B", dtInteger, u"Both.K");
  OnBoth->SetOriginConstraintInfo(OnStatic);
  EXPECT_TRUE(OnBoth->OriginUnique());
  EXPECT_FALSE(OnBoth->OriginKey());
  EXPECT_EQ(K->BaseColumn(), K);

  // A column without Origin answers for the table that holds it.
  ID->SetOriginConstraintInfo(Orders);
  EXPECT_TRUE(ID->OriginKey());
  Note->SetOriginKey(true);
  Note->SetOriginConstraintInfo(Orders);
  EXPECT_FALSE(Note->OriginKey());
  EXPECT_FALSE(Note->OriginUnique());
}

// Expression hooks as a compile reports them.
class ColumnFunctions : public ColumnOrigins {
 protected:
  // Builds a function token the way a compile hands it to the expression hooks. Operator tells a
  // user function from a built-in, and Name is what gets looked up.
  static std::unique_ptr<TQRVExprToken> Call(TQRVTokenOperator Operator, std::u16string_view Name,
                                             int32_t Position) {
    auto Token = std::make_unique<TQRVExprToken>(ttFUNCTION, Operator);
    Token->SetName(Name);
    Token->SetPosition(Position);
    return Token;
  }
};

TEST_F(ColumnFunctions, UserFunctionsAreFoundInTheDefaultSchema) {
  TQRVFunction* Once = AddFunction(u"Once");
  TQRVFunction* Twice = AddFunction(u"Twice");
  TQRVBaseTable* T = AddTable(u"T");
  TQRVColumn* Total = AddColumn(*T, u"Total", dtInteger);
  Total->SetComputed(true);
  Total->SetDefaulted(false);

  // Lookup is by name and ignores case, so ONCE finds Once. A name with no function behind it is
  // skipped. Twice found twice still appears once after SortReferences.
  Total->FunctionFound(Call(toUDF, u"Twice", 1).get());
  Total->FunctionFound(Call(toUDF, u"ONCE", 1).get());  // position of another: found by name
  Total->FunctionFound(Call(toUDF, u"Twice", 1).get());
  Total->FunctionFound(Call(toUDF, u"Missing", 0).get());
  ASSERT_NE(Total->ReferencedFunctions(), nullptr);
  EXPECT_TRUE(Total->ReferencesFunctions());
  // SortReferences puts Once ahead of Twice although Twice was found first.
  Total->SortReferences();
  ASSERT_EQ(Total->ReferencedFunctions()->Count(), 2);
  EXPECT_EQ(Total->ReferencedFunctions()->GetConfigObject(0), Once);
  EXPECT_EQ(Total->ReferencedFunctions()->GetConfigObject(1), Twice);

  // A built-in function sets the flag and names nothing.
  TQRVColumn* Stamp = AddColumn(*T, u"Stamp", dtInteger);
  Stamp->SetGenerated(true);
  // A built-in sets ReferencesFunctions but adds nothing to the list, since there is no catalog
  // function to record.
  Stamp->FunctionFound(Call(toABS, u"ABS", 0).get());
  EXPECT_TRUE(Stamp->ReferencesFunctions());
  EXPECT_EQ(Stamp->ReferencedFunctions()->Count(), 0);

  // The default expression keeps a list of its own and no flag.
  TQRVColumn* Start = AddColumn(*T, u"Start", dtInteger);
  Start->SetDefaulted(true);
  // Default-expression hooks fill their own list, leave ReferencesFunctions unset, and likewise
  // skip the built-in.
  Start->DefaultFunctionFound(Call(toUDF, u"Once", 0).get());
  Start->DefaultFunctionFound(Call(toABS, u"ABS", 0).get());
  EXPECT_FALSE(Start->ReferencesFunctions());
  ASSERT_EQ(Start->ReferencedDefaultFunctions()->Count(), 1);
  EXPECT_EQ(Start->ReferencedDefaultFunctions()->GetConfigObject(0), Once);

  // ClearReferences empties the list and resets the flag together.
  Total->ClearReferences();
  EXPECT_FALSE(Total->ReferencesFunctions());
  EXPECT_EQ(Total->ReferencedFunctions()->Count(), 0);
}

TEST_F(ColumnFunctions, CheckConstraintsRecordTheUserFunctionsTheyCall) {
  TQRVFunction* Twice = AddFunction(u"Twice");
  TQRVBaseTable* T = AddTable(u"T");
  AddColumn(*T, u"Qty", dtInteger);
  std::unique_ptr<TQRVConfigObject> Obj = T->Constraints().GetNewObject();
  auto* Check = static_cast<TQRVConstraint*>(Obj.get());
  Check->SetName(u"CK");
  Check->SetConstraintType(ctCheck);
  Check->CheckExpr()->SetExpression(u"Twice(\"Qty\") > 0");
  T->Constraints().Add(std::move(Obj));
  // The check expression is already owned by a constraint in T. After the hooks, AfterCompile
  // leaves only the user function that exists in the constraint's list.
  Check->CheckExpr()->FunctionFound(Call(toUDF, u"Twice", 0).get());
  Check->CheckExpr()->FunctionFound(Call(toABS, u"ABS", 0).get());
  Check->CheckExpr()->FunctionFound(Call(toUDF, u"Missing", 0).get());
  Check->CheckExpr()->AfterCompile();
  ASSERT_EQ(Check->ReferencedCheckFunctions()->Count(), 1);
  EXPECT_EQ(Check->ReferencedCheckFunctions()->GetConfigObject(0), Twice);
  // So the function cannot go while the check calls it.
  ExpectEngineError([&] { Twice->CheckDependencies(u"dropped"); }, 201,
                    u"The function Twice in the schema Default cannot be dropped because it is still referenced by "
                    u"the constraint CK in the table T");
}

TEST_F(ColumnFunctions, AColumnListWithoutCatalogFindsNone) {
  // The column list has no parent, so a user function name has no catalog to be found in. The flag
  // is set while the list stays empty.
  auto Columns = Create<TQRVColumns>(&Config, nullptr);
  std::unique_ptr<TQRVConfigObject> Obj = Columns->GetNewObject();
  Obj->SetName(u"Loose");
  static_cast<TQRVColumn*>(Obj.get())->SetDataType(dtInteger);
  auto* Loose = static_cast<TQRVColumn*>(Columns->Add(std::move(Obj)));
  Loose->SetComputed(true);
  Loose->FunctionFound(Call(toUDF, u"Twice", 0).get());
  EXPECT_TRUE(Loose->ReferencesFunctions());
  EXPECT_EQ(Loose->ReferencedFunctions()->Count(), 0);
}

TEST_F(ColumnOrigins, DerivedTableColumnsNameTheirTableByItsInternalName) {
  TQRVView* Stored = AddView(u"Recent");
  TQRVColumn* InStored = AddColumn(*Stored, u"C", dtInteger);
  // Validate refuses this compression value and reports the column together with the view it
  // belongs to.
  InStored->SetBlobCompression(3);
  ExpectEngineError([&] { InStored->Validate(); }, 100,
                    u"There is an error in the metadata for the column C in the view Recent (The compression 3 is "
                    u"invalid)");

  // Temporary views stand for derived tables. Their internal name, not the given name, is what
  // appears in metadata errors.
  std::unique_ptr<TQRVConfigObject> Obj = Default().TemporaryViews().GetNewObject();
  auto* Derived = static_cast<TQRVView*>(Obj.get());
  Derived->SetName(u"Latest");
  Derived->SetInternalName(u"Latest_17");
  Derived->SetTemporary(true);
  Default().TemporaryViews().Add(std::move(Obj));
  TQRVColumn* InDerived = AddColumn(*Derived, u"C", dtInteger);
  InDerived->SetBlobCompression(3);
  // The same fault as for the stored view is reported against derived table Latest_17 rather than
  // view Latest.
  ExpectEngineError([&] { InDerived->Validate(); }, 100,
                    u"There is an error in the metadata for the column C in the derived table Latest_17 (The "
                    u"compression 3 is invalid)");
}

}  // namespace
}  // namespace qrv
