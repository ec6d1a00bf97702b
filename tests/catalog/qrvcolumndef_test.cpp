// Column definitions beyond the row layout: expressions and their
// references, stored records, SQL texts and alter states.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvcatalog.h"
#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvhexstream.h"
#include "sql/qrvexpr.h"
#include "helpers/qrvtesttext.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using ::qrv::test::Utf8;

using test::AddColumn;
using test::ExpectEngineError;
using test::MakeColumns;

// A table's column list inside a catalog: changes mark the catalog.
struct CatalogColumns {
  // Config must be declared before Catalog, because Catalog is built from &Config and members are
  // initialized in declaration order. Columns is declared last, so it is destroyed first.
  TQRVConfig Config;
  TQRVCatalog Catalog{&Config};
  test::TTestTable Table{u"T"};
  std::unique_ptr<TQRVColumns> Columns;

  CatalogColumns() {
    // The list gets both config and catalog, so changes to its columns mark Catalog. Table gives
    // error messages a table name.
    Columns = Create<TQRVColumns>(&Config, &Catalog);
    Columns->SetParent(&Table);
  }
  // Columns are added through the list, so they take its character set and parent.
  TQRVColumn* Add(const test::ColumnSpec& Spec) { return AddColumn(*Columns, Spec); }
};


// ---------------------------------------------------------------------------
// Expressions

TEST(ColumnExpressions, TypeWordsNameTheOwner) {
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  TQRVColumn* Price = AddColumn(*Columns, {u"Price", dtInteger, 0, 0});
  Price->SetGenerated(true);
  // TypeName puts the column's name before the kind of expression. The compile errors below quote
  // this same text.
  EXPECT_EQ(Utf8(Price->GenerateExpr()->TypeName()), "Price generated column expression");
  Price->SetComputed(true);
  EXPECT_EQ(Utf8(Price->ComputeExpr()->TypeName()), "Price computed column expression");
  Price->SetDefaulted(true);
  EXPECT_EQ(Utf8(Price->DefaultExpr()->TypeName()), "Price column default expression");
  TQRVColumnExpr Plain(Price);
  EXPECT_EQ(Utf8(Plain.TypeName()), "Price column expression");
  // A bare column expression owns its tokens by default.
  EXPECT_TRUE(Plain.OwnsExprTokens());
  EXPECT_TRUE(Plain.OwnsTokens());
  Plain.SetOwnsExprTokens(false);
  // OwnsTokens follows OwnsExprTokens, so clearing one clears both.
  EXPECT_FALSE(Plain.OwnsTokens());

  TQRVCatalogObject Routine(nullptr, nullptr);
  Routine.SetName(u"Nightly");
  EXPECT_EQ(Utf8(TQRVProcedureRoutine(&Routine).TypeName()), "Nightly procedure");
  EXPECT_EQ(Utf8(TQRVFunctionRoutine(&Routine).TypeName()), "Nightly function");
  // Unlike procedure and function bodies, the user routine base type gives no owner's name.
  EXPECT_EQ(Utf8(TQRVUserRoutine(&Routine).TypeName()), "routine");
}

TEST(ColumnExpressions, CompileErrorsNameColumnAndKind) {
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  TQRVColumn* Price = AddColumn(*Columns, {u"Price", dtInteger, 0, 0});
  Price->SetDefaulted(true);
  // RaiseCompileError raises error 700. The message holds the expression's type name, the line and
  // column given, and the detail in parentheses.
  ExpectEngineError([&] { Price->DefaultExpr()->RaiseCompileError(u"x", 1, 5); }, 700,
                    u"An error was found in the Price column default expression at line 1 and column 5 (x)");
  Price->SetGenerated(true);
  ExpectEngineError([&] { Price->GenerateExpr()->RaiseCompileError(u"x", 1, 5); }, 700,
                    u"An error was found in the Price generated column expression at line 1 and column 5 (x)");
  Price->SetComputed(true);
  ExpectEngineError([&] { Price->ComputeExpr()->RaiseCompileError(u"x", 1, 5); }, 700,
                    u"An error was found in the Price computed column expression at line 1 and column 5 (x)");
}

TEST(ColumnExpressions, ChangedTextMarksTheCatalog) {
  CatalogColumns T;
  TQRVColumn* Price = T.Add({u"Price", dtInteger, 0, 0});
  Price->SetDefaulted(true);
  Price->SetComputed(true);
  // Both expressions reach the catalog of the list that owns their column.
  EXPECT_EQ(Price->DefaultExpr()->Catalog(), &T.Catalog);
  EXPECT_EQ(Price->ComputeExpr()->Catalog(), &T.Catalog);
  T.Catalog.SetModified(false);
  T.Config.SetModified(false);
  Price->DefaultExpr()->SetExpression(u"1");
  EXPECT_TRUE(T.Catalog.Modified());
  // A new expression text marks the catalog but not the config.
  EXPECT_FALSE(T.Config.Modified());
  T.Catalog.SetModified(false);
  Price->DefaultExpr()->SetExpression(u"1");
  EXPECT_FALSE(T.Catalog.Modified()) << "the same text is no change";
}

TEST(ColumnExpressions, HooksKeepTheReferenceLists) {
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  TQRVColumn* A = AddColumn(*Columns, {u"A", dtInteger, 0, 0});
  TQRVColumn* B = AddColumn(*Columns, {u"B", dtInteger, 0, 0});
  TQRVColumn* C = AddColumn(*Columns, {u"C", dtInteger, 0, 0});
  A->SetID(30);
  B->SetID(20);
  C->SetID(10);
  C->SetComputed(true);
  TQRVComputedColumnExpr* Expr = C->ComputeExpr();

  TQRVExprToken Source(ttTABLEREF, toNONE);
  TQRVExprToken Ref(ttCOLUMNREF, toNONE);
  // Bound to another source (a sub-query's table): not a column of ours.
  Ref.SetSourceToken(&Source);
  Ref.SetPosition(0);
  Expr->ColumnFound(&Ref);
  EXPECT_EQ(C->ReferencedColumns()->Count(), 0);
  Ref.SetSourceToken(nullptr);
  // Positions 0, 1 and 0 name A, B and A again. Position 2 is C itself and position 5 lies past
  // the list's end, so both are dropped, leaving three entries with the duplicate still in.
  for (int32_t Position : {0, 1, 0, 2, 5}) {
    Ref.SetPosition(Position);
    Expr->ColumnFound(&Ref);
  }
  ASSERT_EQ(C->ReferencedColumns()->Count(), 3) << "the column itself and positions outside are skipped";
  TQRVExprToken Call(ttFUNCREF, toNONE);
  Expr->FunctionFound(&Call);
  EXPECT_TRUE(C->ReferencesFunctions());

  // AfterCompile sorts the referenced columns by ID and drops duplicates. A (30), B (20), A
  // becomes B then A.
  Expr->AfterCompile();
  ASSERT_EQ(C->ReferencedColumns()->Count(), 2);
  EXPECT_EQ(C->ReferencedColumns()->GetColumn(0), B);
  EXPECT_EQ(C->ReferencedColumns()->GetColumn(1), A);

  // Compile on the list fills the other side: each referenced column gets C on its referencing
  // list.
  Columns->Compile();
  ASSERT_TRUE(A->HasReferencingColumns());
  EXPECT_EQ(A->ReferencingColumns().GetColumn(0), C);
  ASSERT_TRUE(B->HasReferencingColumns());

  Expr->AfterDecompile();
  EXPECT_FALSE(A->HasReferencingColumns());
  EXPECT_FALSE(B->HasReferencingColumns());
  EXPECT_EQ(C->ReferencedColumns()->Count(), 0);
  EXPECT_FALSE(C->ReferencesFunctions());

  // The default expression keeps lists of its own.
  A->SetDefaulted(true);
  Ref.SetPosition(1);
  // The same reference is reported twice, but the sorted default list keeps B only once.
  A->DefaultExpr()->ColumnFound(&Ref);
  A->DefaultExpr()->ColumnFound(&Ref);
  A->DefaultExpr()->AfterCompile();
  ASSERT_EQ(A->ReferencedDefaultColumns()->Count(), 1);
  EXPECT_EQ(A->ReferencedDefaultColumns()->GetColumn(0), B);
  A->DefaultExpr()->AfterDecompile();
  EXPECT_EQ(A->ReferencedDefaultColumns()->Count(), 0);
}

TEST(ColumnExpressions, WithoutCatalogOnlySiblingColumnsBind) {
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  test::TTestTable Owner(u"Result");
  Columns->SetParent(&Owner);
  // Unicode is set so the VARCHAR length of 12 is taken in that character set.
  Columns->SetCatalogCharacterSet(csUnicode);
  AddColumn(*Columns, {u"Price", dtCharacter, subVariable, 12});
  TQRVColumn* Total = AddColumn(*Columns, {u"Total", dtInteger, 0, 0});
  Total->SetComputed(true);
  TQRVComputedColumnExpr* Expr = Total->ComputeExpr();
  EXPECT_EQ(Expr->GetOwnerTable(), &Owner);
  // Without a catalog, the source name is "Default" and the table name is empty.
  EXPECT_EQ(Utf8(Expr->GetDefaultSourceName(nullptr)), "Default");
  EXPECT_EQ(Utf8(Expr->GetDefaultTableName(nullptr)), "");
  EXPECT_TRUE(Expr->AllowTableQualifier());

  TQRVExprToken Ref(ttCOLUMNREF, toNONE);
  Ref.SetName(u"price");
  // The name is matched regardless of case ("price" finds Price), and the token takes the column's
  // position, type and length.
  Expr->BindReference(&Ref, ttCOLUMNREF);
  EXPECT_EQ(Ref.Position(), 0);
  EXPECT_EQ(Ref.DataType(), dtCharacter);
  EXPECT_EQ(Ref.Length(), 12);

  // A view column's origin position wins.
  Columns->GetColumn(0)->SetOriginPosition(7);
  // Once a column has an origin position, binding uses it (7) instead of the list position.
  Expr->BindReference(&Ref, ttCOLUMNREF);
  EXPECT_EQ(Ref.Position(), 7);

  TQRVExprToken Table(ttTABLEREF, toNONE);
  Table.SetName(u"Nowhere");
  Expr->BindReference(&Table, ttTABLEREF);
  // A table reference is left unbound, so its position stays -1.
  EXPECT_EQ(Table.Position(), -1) << "only column references are bound";

  TQRVExprToken Missing(ttCOLUMNREF, toNONE);
  Missing.SetName(u"Nope");
  Missing.SetLine(2);
  Missing.SetCol(3);
  // An unknown name raises 700 from the expression, carrying the token's line and column and the
  // owner table's name.
  ExpectEngineError([&] { Expr->BindReference(&Missing, ttCOLUMNREF); }, 700,
                    u"An error was found in the Total computed column expression at line 2 and column 3 "
                    u"(The column Nope does not exist in the table Result)");

  // A result set's default is never evaluated: it has no tree to bind.
  Total->SetDefaulted(true);
  Total->DefaultExpr()->SetExpression(u"Price");
  // Parse returns nullptr, so nothing is bound for this default.
  EXPECT_EQ(Total->DefaultExpr()->Parse(), nullptr);
}

TEST(ColumnExpressions, WithCatalogNamesComeFromTableAndSchema) {
  TQRVConfig Config;
  TQRVCatalog Catalog(&Config);
  TQRVCatalogObject Schema(&Config, &Catalog);
  Schema.SetName(u"Sales");
  auto Tables = Create<TQRVCatalogObjects>(&Config, &Catalog);
  Tables->SetParent(&Schema);
  test::TTestTable Table(u"Orders");
  // The chain column list, table, table list, schema is what the expression walks to find its
  // names.
  Table.SetParent(Tables.get());
  auto Columns = Create<TQRVColumns>(&Config, &Catalog);
  Columns->SetParent(&Table);
  TQRVColumn* Total = AddColumn(*Columns, {u"Total", dtInteger, 0, 0});
  Total->SetGenerated(true);
  TQRVGeneratedColumnExpr* Expr = Total->GenerateExpr();
  // With a catalog, the source name comes from the schema and the table name from the owning
  // table.
  EXPECT_EQ(Utf8(Expr->GetDefaultSourceName(nullptr)), "Sales");
  EXPECT_EQ(Utf8(Expr->GetDefaultTableName(nullptr)), "Orders");
  EXPECT_EQ(Expr->GetOwnerTable(), &Table);
}

// A stored routine stand-in that records what its body reports.
class TTestRoutine : public TQRVCatalogObject, public TQRVRoutineReferences {
 public:
  TTestRoutine() : TQRVCatalogObject(nullptr, nullptr) { SetName(u"Calc"); }
  // Each hook appends one letter, so the test can check both which calls arrived and their order.
  void FunctionFound(TQRVExprToken*) override { Calls += "f"; }
  void ProcedureFound(TQRVExprToken*) override { Calls += "p"; }
  void SortReferences() override { Calls += "s"; }
  void ClearReferences() override { Calls += "c"; }
  std::string Calls;
};

TEST(ColumnExpressions, RoutineBodiesForwardToTheirRoutine) {
  TTestRoutine Routine;
  TQRVFunctionRoutine Body(&Routine);
  TQRVExprToken Token(ttFUNCREF, toUDF);
  Body.FunctionFound(&Token);
  Body.ProcedureFound(&Token);
  Body.AfterCompile();
  Body.AfterDecompile();
  EXPECT_EQ(Routine.Calls, "fpsc");
  // A parent that keeps no references is left alone.
  TQRVCatalogObject Other(nullptr, nullptr);
  TQRVProcedureRoutine Loose(&Other);
  // When the parent does not implement TQRVRoutineReferences, the body's hooks do nothing and
  // raise nothing.
  EXPECT_NO_THROW(Loose.FunctionFound(&Token));
}

TEST(ColumnExpressions, ReferencedColumnsKnowTheirDependents) {
  auto Columns = MakeColumns(csAnsi, {{u"A", dtInteger, 0, 0}, {u"B", dtInteger, 0, 0}, {u"C", dtInteger, 0, 0}});
  TQRVColumn* A = Columns->GetColumn(0);
  TQRVColumn* B = Columns->GetColumn(1);
  TQRVColumn* C = Columns->GetColumn(2);
  A->SetID(1);
  B->SetID(2);
  C->SetID(3);
  C->SetComputed(true);
  TQRVExprToken Ref(ttCOLUMNREF, toNONE);
  Ref.SetPosition(0);
  C->ComputeExpr()->ColumnFound(&Ref);
  // AddDependentTo records C as a dependency of a column only if C's computation refers to that
  // column. C reads position 0, so A gets it and B does not.
  C->AddDependentTo(*A);
  C->AddDependentTo(*B);
  ASSERT_EQ(A->Dependencies().Count(), 1);
  EXPECT_EQ(A->Dependencies().GetConfigObject(0), C);
  EXPECT_EQ(B->Dependencies().Count(), 0);

  // The lists are counted in the column's memory.
  const int64_t WithComputation = C->MemorySize();
  C->SetComputed(false);
  // Dropping the computation frees the expression and its reference lists, which MemorySize
  // counted.
  EXPECT_LT(C->MemorySize(), WithComputation);
}

// ---------------------------------------------------------------------------
// Setters and validation

TEST(ColumnSetters, ModifiedOnlyOnRealChanges) {
  CatalogColumns T;
  TQRVColumn* C = T.Add({u"Name", dtCharacter, subVariable, 20});
  C->SetOrigin(u"Sales.Customers.Name");
  T.Catalog.SetModified(false);
  // Origin texts are compared without regard to case. This one matches, so nothing is marked and
  // the first spelling stays.
  C->SetOrigin(u"SALES.customers.NAME");
  EXPECT_FALSE(T.Catalog.Modified());
  EXPECT_EQ(Utf8(C->Origin()), "Sales.Customers.Name") << "a change of case alone is not stored";

  C->SetIgnoreCase(false);
  EXPECT_TRUE(T.Catalog.Modified()) << "the flag setters always mark";
  T.Catalog.SetModified(false);
  C->SetIgnoreAccent(true);
  EXPECT_TRUE(C->IgnoreAccent());
  // From this column's starting collation, clearing ignore-case and setting ignore-accent leaves
  // exactly bit 21.
  EXPECT_EQ(C->Collation(), 1 << 21);
  T.Catalog.SetModified(false);
  C->SetErrorMessage(u"x");
  EXPECT_TRUE(T.Catalog.Modified());
  T.Catalog.SetModified(false);
  // The same message again is no change, so the catalog stays unmarked.
  C->SetErrorMessage(u"x");
  EXPECT_FALSE(T.Catalog.Modified());
  C->SetErrorMessage(u"X");
  EXPECT_TRUE(T.Catalog.Modified()) << "messages compare exactly";

  T.Catalog.SetModified(false);
  C->SetOldPosition(3);
  C->SetLastValue(9);
  C->SetOriginPosition(2);
  // Old position, last value and origin position are working values, not stored definitions.
  EXPECT_FALSE(T.Catalog.Modified()) << "working values mark nothing";
  // The increment keeps its default of 1, since the test never set it.
  EXPECT_EQ(C->IncrementValue(), 1);
}

TEST(ColumnSetters, CollationChangesReachTheList) {
  class TWatchedColumns : public TQRVColumns {
   public:
    using TQRVColumns::TQRVColumns;
    // Records each column whose collation change reaches the list's hook.
    void ColumnCollationChanged(TQRVColumn& Column) override { Changed.push_back(Column.Name()); }
    std::vector<std::u16string> Changed;
  };
  auto Columns = Create<TWatchedColumns>(nullptr, nullptr);
  TQRVColumn* Name = AddColumn(*Columns, {u"Name", dtCharacter, subVariable, 20});
  Name->SetCollation(1033);
  // The second call sets the same value, so the hook does not fire again.
  Name->SetCollation(1033);
  ASSERT_EQ(Columns->Changed.size(), 1u) << "only a change is passed on";
  auto Source = MakeColumns(csAnsi, {{u"Other", dtCharacter, subVariable, 20}});
  // Assign copies the other column's definition, name included, which is why the hook reports
  // "Other".
  Name->Assign(*Source->GetColumn(0), false);
  ASSERT_EQ(Columns->Changed.size(), 2u) << "an assignment always passes it on";
  EXPECT_EQ(Utf8(Columns->Changed[1]), "Other");
}

TEST(ColumnSetters, ExpressionsExistExactlyWhileTheirFlagIs) {
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  TQRVColumn* C = AddColumn(*Columns, {u"G", dtInteger, 0, 0});
  // The reference lists do not exist until the column gets a computation.
  EXPECT_EQ(C->ReferencedColumns(), nullptr);
  C->SetComputed(true);
  ASSERT_NE(C->ComputeExpr(), nullptr);
  ASSERT_NE(C->ReferencedColumns(), nullptr);
  ASSERT_NE(C->ReferencedFunctions(), nullptr);
  C->SetGenerated(true);
  EXPECT_EQ(C->ComputeExpr(), nullptr);
  EXPECT_NE(C->GenerateExpr(), nullptr);
  // Switching from computed to generated keeps the reference lists; only the expression object
  // changes.
  EXPECT_NE(C->ReferencedColumns(), nullptr);
  C->SetGenerated(false);
  EXPECT_EQ(C->GenerateExpr(), nullptr);
  // With neither flag set, the lists are freed too, but the column stays read-only.
  EXPECT_EQ(C->ReferencedColumns(), nullptr);
  EXPECT_TRUE(C->ReadOnly());
  C->SetDefaulted(true);
  EXPECT_NE(C->DefaultExpr(), nullptr);
  // The default expression has reference lists of its own, separate from the computation's.
  EXPECT_NE(C->ReferencedDefaultColumns(), nullptr);
  C->SetDefaulted(false);
  EXPECT_EQ(C->DefaultExpr(), nullptr);
  EXPECT_EQ(C->ReferencedDefaultFunctions(), nullptr);
}

TEST(ColumnValidation, RulesBeyondTheSize) {
  test::TTestTable Table(u"T");
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  Columns->SetParent(&Table);
  const std::u16string Prefix = u"There is an error in the metadata for the column C in the table T (";
  struct Case {
    const char* Label;
    void (*Setup)(TQRVColumn&);
    const char16_t* Detail;
  };
  const Case Cases[] = {
      {"identity with default",
       [](TQRVColumn& C) {
         C.SetIdentity(true);
         C.SetDefaulted(true);
       },
       u"Default expressions cannot be specified for identity columns"},
      {"generated identity",
       [](TQRVColumn& C) {
         C.SetIdentity(true);
         C.SetGenerated(true);
       },
       u"Identity columns cannot be also generated columns"},
      {"generated with default",
       [](TQRVColumn& C) {
         C.SetGenerated(true);
         C.SetDefaulted(true);
       },
       u"Default expressions cannot be specified for generated columns"},
      {"decimal scale 4", [](TQRVColumn& C) {
         C.SetDataType(dtDecimal);
         // A scale of 4 is the highest accepted; a loaded scale of 5 is rejected further down.
         C.SetScale(4);
       },
       nullptr},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Label);
    // The column is never added to the list, so Validate is called on it directly. Its messages
    // still name table T through the list.
    std::unique_ptr<TQRVConfigObject> Obj = Columns->GetNewObject();
    auto* C = static_cast<TQRVColumn*>(Obj.get());
    C->SetName(u"C");
    C->SetDataType(dtInteger);
    // Each setup starts from an Integer column named C.
    K.Setup(*C);
    if (K.Detail == nullptr)
      EXPECT_NO_THROW(C->Validate());
    else
      ExpectEngineError([&] { C->Validate(); }, 100, Prefix + K.Detail + u")");
  }

  TQRVColumn* Plain = AddColumn(*Columns, {u"C", dtInteger, 0, 0});
  // On a non-identity column the setter raises 100 and leaves the flag false.
  ExpectEngineError([&] { Plain->SetAlterRestartIdentity(true); }, 100,
                    Prefix + u"Only identity columns can have their sequence restarted)");
  EXPECT_FALSE(Plain->AlterRestartIdentity());
  Plain->SetIdentity(true);
  Plain->SetAlterRestartIdentity(true);
  EXPECT_TRUE(Plain->AlterRestartIdentity());

  // The lowercase name "__rowid" also counts as the system column, so CheckSystemObject raises
  // 200.
  Plain->SetName(u"__rowid");
  ExpectEngineError([&] { Plain->CheckSystemObject(); }, 200,
                    u"This operation cannot be performed on the system column __rowid in the table T or any privileges "
                    u"granted to it");
}

TEST(ColumnValidation, ErrorsNameTheOwnerByItsName) {
  class TTestView : public TQRVCatalogObject {
   public:
    TTestView() : TQRVCatalogObject(nullptr, nullptr) {
      SetName(u"Recent");
      SetInternalName(u"Recent_17");
    }
    // The owner's type name replaces "table" in the message, and its Name (not its internal name)
    // is quoted.
    std::u16string GetTypeName() const override { return u"view"; }
  } View;
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  Columns->SetParent(&View);
  TQRVColumn* C = AddColumn(*Columns, {u"C", dtInteger, 0, 0});
  // Compression 3 on an Integer column is invalid, which gives Validate something to report.
  C->SetBlobCompression(3);
  ExpectEngineError([&] { C->Validate(); }, 100,
                    u"There is an error in the metadata for the column C in the view Recent (The compression 3 is "
                    u"invalid)");
  // Only a real derived table goes by its internal name (the origin
  // tests show one).
  View.SetTemporary(true);
  // Being temporary does not switch the message to the internal name Recent_17.
  ExpectEngineError([&] { C->Validate(); }, 100,
                    u"There is an error in the metadata for the column C in the view Recent (The compression 3 is "
                    u"invalid)");
}

// ---------------------------------------------------------------------------
// Stored records

std::map<std::pair<std::string, int32_t>, std::string>& Records() {
  // The function-local static reads the data file once, on first use. Keys pair a case label with
  // a character set, and values are expected hex texts.
  static auto Cases = test::ReadHexRecordMap(::qrv::test::DataPath("column_records.txt"));
  return Cases;
}

// The fixture's columns, set through the setters.
void SetUpCase(TQRVColumn& C, const std::string& Case) {
  // The "name" case covers collation, default, origin and origin-unique. "qty" covers identity,
  // seed, error code and message. Any other label builds the computed Total column.
  if (Case == "name") {
    C.SetID(5);
    C.SetName(u"N\u00e4me");
    C.SetDataType(dtCharacter);
    C.SetLength(30);
    C.SetCollation(1033 | (1 << 20));
    C.SetRequired(true);
    C.SetDefaulted(true);
    C.DefaultExpr()->SetExpression(u"'none'");
    C.SetOrigin(u"Sales.Customers.Name");
    C.SetOriginUnique(true);
  } else if (Case == "qty") {
    C.SetID(6);
    C.SetName(u"Qty");
    C.SetDescription(u"Quantity");
    C.SetDataType(dtInteger);
    C.SetRequired(true);
    C.SetIdentity(true);
    C.SetSeedValue(1);
    C.SetErrorCode(1234);
    C.SetErrorMessage(u"Qty needed");
  } else {
    C.SetID(7);
    C.SetName(u"Total");
    C.SetDataType(dtInteger);
    C.SetComputed(true);
    C.ComputeExpr()->SetExpression(u"Price * Qty");
  }
}

// A list with no catalog must be told the character set and the version, which decide the record
// layout used for saving and loading.
std::unique_ptr<TQRVColumns> BareList(int32_t CharacterSet, Currency Version = CurrentConfigVersion) {
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  Columns->SetCatalogCharacterSet(CharacterSet);
  Columns->SetCatalogVersion(Version);
  return Columns;
}

TEST(ColumnRecords, SaveMatchesKnownBytesAndLoadReadsThemBack) {
  for (int32_t CharacterSet : {csAnsi, csUnicode}) {
    for (const std::string Case : {"name", "qty", "total"}) {
      SCOPED_TRACE(Case + " " + std::to_string(CharacterSet));
      auto Columns = BareList(CharacterSet);
      std::unique_ptr<TQRVConfigObject> Obj = Columns->GetNewObject();
      auto* C = static_cast<TQRVColumn*>(Obj.get());
      SetUpCase(*C, Case);
      TQRVMemoryStream Full(CharacterSet);
      // Save with false writes the full record. Save with true writes the form the checksum is
      // built from, which has its own expected bytes.
      C->Save(Full, false);
      EXPECT_EQ(test::ToHex(Full), (Records()[{Case, CharacterSet}]));
      TQRVMemoryStream Crc(CharacterSet);
      C->Save(Crc, true);
      EXPECT_EQ(test::ToHex(Crc), (Records()[{"crc_" + Case, CharacterSet}]));
      char Hex[9];
      // The checksum is written as eight lowercase hex digits to match the data file.
      std::snprintf(Hex, sizeof Hex, "%08x", C->CRC32());
      EXPECT_EQ(std::string(Hex), (Records()[{"crc32_" + Case, CharacterSet}]));

      std::unique_ptr<TQRVConfigObject> Copy = Columns->GetNewObject();
      auto* Loaded = static_cast<TQRVColumn*>(Copy.get());
      Full.SetPosition(0);
      // Reading from the start must consume exactly the saved record.
      Loaded->Load(Full);
      EXPECT_EQ(Full.Position(), Full.Size());
      // Size, read-only, origin and origin-unique are checked on their own, since Compare ignores
      // the origin.
      EXPECT_TRUE(Loaded->Compare(*C, true));
      EXPECT_EQ(Loaded->Size(), C->Size());
      EXPECT_EQ(Loaded->ReadOnly(), C->ReadOnly());
      EXPECT_EQ(Loaded->Origin(), C->Origin());
      EXPECT_EQ(Loaded->OriginUnique(), C->OriginUnique());
    }
  }
}

TEST(ColumnRecords, OlderLayoutsLoad) {
  struct Case {
    const char* Record;
    int64_t Version;
  };
  for (const Case& K : {Case{"name203", 20300}, Case{"name106", 10600}, Case{"name100", 10000}}) {
    for (int32_t CharacterSet : {csAnsi, csUnicode}) {
      SCOPED_TRACE(std::string(K.Record) + " " + std::to_string(CharacterSet));
      // A catalog of that version, and a bare list told the version.
      TQRVConfig Config;
      Config.SetCharacterSet(CharacterSet);
      TQRVCatalog Catalog(&Config);
      Catalog.SetVersion(Currency::FromRaw(K.Version));
      auto InCatalog = Create<TQRVColumns>(&Config, &Catalog);
      // Each version is loaded twice: once into the catalog-owned list and once into a bare list
      // told the same version.
      for (TQRVColumns* Columns : {InCatalog.get(), BareList(CharacterSet, Currency::FromRaw(K.Version)).release()}) {
        // Owned takes the released bare list so it is freed every pass, and holds nothing for the
        // catalog list.
        std::unique_ptr<TQRVColumns> Owned(Columns == InCatalog.get() ? nullptr : Columns);
        TQRVMemoryStream S(CharacterSet);
        // A list record begins with its column count, here 1, ahead of the stored column record.
        S.WriteInteger(1);
        test::LoadHex(S, Records()[{K.Record, CharacterSet}]);
        S.SetPosition(0);
        Columns->Load(S);
        EXPECT_EQ(S.Position(), S.Size());
        ASSERT_EQ(Columns->Count(), 1);
        TQRVColumn* C = Columns->GetColumn(0);
        EXPECT_EQ(Utf8(C->Name()), "N\u00e4me");
        EXPECT_EQ(C->ErrorCode(), 0);
        EXPECT_EQ(C->ErrorMessage(), u"");
        EXPECT_FALSE(C->Generated());
        EXPECT_TRUE(C->Defaulted());
        EXPECT_EQ(Utf8(C->DefaultExpr()->Expression()), "'none'");
        EXPECT_EQ(Utf8(C->Origin()), "Sales.Customers.Name");
        // The fixture sets origin-unique, but it reads back true only for versions of at least
        // 10700. So the 20300 record keeps it, and 10600 and 10000 lose it.
        EXPECT_EQ(C->OriginUnique(), K.Version >= 10700);
        // Loading rebuilds the layout: the base of 17 plus this column's slot.
        EXPECT_EQ(Columns->RowsetRowSize(), 17 + C->RowsetSize());
      }
    }
  }
}

// A one-column list record whose flags or size disagree with its type.
struct OddSpec {
  int32_t DataType = dtCharacter, SubType = subVariable, Length = 30, StoredSize = 32, Scale = 0;
  bool Generated = false, Computed = false;
};

// Writes a column count of 1 and then one column record. Data type, sub-type, length, stored size
// and scale appear in that order, and the expression texts "1" and "2" follow their flags only
// when those flags are set.
std::vector<uint8_t> OddRecord(const OddSpec& Spec, int32_t CharacterSet) {
  TQRVMemoryStream S(CharacterSet);
  S.WriteInteger(1);
  S.WriteInteger(4);
  S.WriteString(u"Odd");
  S.WriteString(u"");
  S.WriteBoolean(false);
  S.WriteBoolean(true);
  for (int32_t V : {Spec.DataType, Spec.SubType, Spec.Length, Spec.StoredSize, Spec.Scale}) S.WriteInteger(V);
  S.WriteInteger(0);
  S.WriteBoolean(false);
  S.WriteInteger(0);
  S.WriteString(u"");
  S.WriteBoolean(Spec.Generated);
  if (Spec.Generated) S.WriteString(u"1");
  S.WriteBoolean(false);
  S.WriteBoolean(false);
  S.WriteInteger(0);
  S.WriteInteger(1);
  S.WriteBoolean(Spec.Computed);
  if (Spec.Computed) S.WriteString(u"2");
  S.WriteBoolean(false);
  S.WriteInteger(0);
  S.WriteString(u"");
  S.WriteBoolean(false);
  S.WriteBoolean(false);
  return test::StreamBytes(S);
}

TEST(ColumnRecords, LoadDerivesTheSizeAndKeepsOneComputationKind) {
  test::TTestTable Table(u"T");
  // Each record is loaded into a fresh bare list under table T, and must be consumed to its end.
  auto Load = [&](const OddSpec& Spec, int32_t CharacterSet = csAnsi) {
    auto Columns = BareList(CharacterSet);
    Columns->SetParent(&Table);
    TQRVMemoryStream S(CharacterSet);
    test::LoadBytes(S, OddRecord(Spec, CharacterSet));
    Columns->Load(S);
    EXPECT_EQ(S.Position(), S.Size());
    return Columns;
  };
  // A short stored size would let the value run into the next slot.
  struct SizeCase {
    const char* Label;
    OddSpec Spec;
    int32_t CharacterSet, Size, RowsetRowSize;
  };
  // Size is always derived from the type, never taken from the record. ANSI VARCHAR(30) gives 30 +
  // 2 = 32 and Unicode gives 2 × 30 + 2 = 62, each with a slot one larger. An Integer is 4
  // whatever is stored. CLOB 2 × 2147483000 passes the int range and is clamped to 2147483647 (the
  // slot is still 9). A negative length gives 0, with a 1-byte slot.
  const SizeCase Sizes[] = {
      {"short VARCHAR", {.StoredSize = 10}, csAnsi, 32, 17 + 33},
      {"VARCHAR in Unicode", {.StoredSize = 32}, csUnicode, 62, 17 + 63},
      {"short Integer", {.DataType = dtInteger, .SubType = 0, .Length = 0, .StoredSize = 2}, csAnsi, 4, 17 + 5},
      {"Integer with a length",
       {.DataType = dtInteger, .SubType = 0, .Length = 9, .StoredSize = 4},
       csAnsi,
       4,
       17 + 5},
      {"CLOB length past the int range",
       {.DataType = dtLargeObject, .SubType = subCLOB, .Length = 2147483000, .StoredSize = 0},
       csUnicode,
       2147483647,
       17 + 9},
      {"negative length", {.Length = -5, .StoredSize = 0}, csAnsi, 0, 17 + 1},
  };
  for (const SizeCase& K : Sizes) {
    SCOPED_TRACE(K.Label);
    auto Columns = Load(K.Spec, K.CharacterSet);
    EXPECT_EQ(Columns->GetColumn(0)->Size(), K.Size);
    EXPECT_EQ(Columns->RowsetRowSize(), K.RowsetRowSize);
  }
  // A length stored for an Integer is reset to 0 on load.
  EXPECT_EQ(Load({.DataType = dtInteger, .SubType = 0, .Length = 9, .StoredSize = 4})->GetColumn(0)->Length(), 0);

  // With both flags in the record, only the computation is kept: the generated flag, its
  // expression and the generated sub-list are dropped.
  auto Both = Load({.Generated = true, .Computed = true});
  TQRVColumn* C = Both->GetColumn(0);
  EXPECT_TRUE(C->Computed());
  EXPECT_FALSE(C->Generated());
  EXPECT_EQ(C->GenerateExpr(), nullptr);
  EXPECT_EQ(Utf8(C->ComputeExpr()->Expression()), "2");
  EXPECT_FALSE(Both->HasGeneratedColumns());
  // The one column is computed, so the row has no stored slot and stays at the base of 17.
  EXPECT_EQ(Both->RowsetRowSize(), 17);

  auto Scaled = Load({.DataType = dtDecimal, .SubType = 0, .Length = 0, .StoredSize = 8, .Scale = 5});
  // A scale of 5 loads without error, but Validate rejects it against the maximum of 4.
  ExpectEngineError([&] { Scaled->Validate(); }, 100,
                    u"There is an error in the metadata for the column Odd in the table T "
                    u"(The scale is above the maximum of 4)");
}

TEST(ColumnRecords, ATruncatedRecordLeavesAConsistentColumn) {
  auto Columns = BareList(csAnsi);
  TQRVColumn* C = AddColumn(*Columns, {u"Odd", dtCharacter, subVariable, 30});
  C->SetID(4);
  C->SetGenerated(true);
  C->GenerateExpr()->SetExpression(u"1");
  // The same column, no longer generated, cut off after that flag.
  std::vector<uint8_t> Bytes = OddRecord({}, csAnsi);
  Bytes.resize(55);
  TQRVMemoryStream S(csAnsi);
  test::LoadBytes(S, Bytes);
  // What is missing reads as zeros.
  EXPECT_NO_THROW(Columns->Load(S));
  // Load updates the list's existing column in place rather than replacing it.
  ASSERT_EQ(Columns->GetColumn(0), C);
  // The record says not generated, so the expression and the reference lists are freed.
  EXPECT_EQ(C->GenerateExpr(), nullptr);
  EXPECT_EQ(C->ReferencedColumns(), nullptr);
  EXPECT_FALSE(C->Generated());
  TQRVMemoryStream Out(csAnsi);
  EXPECT_NO_THROW(Columns->Save(Out, false));
  EXPECT_EQ(Utf8(C->GetDefinitionSQL(false)), "VARCHAR(30) COLLATE \"\"");
  // The column still has its VARCHAR(30) ANSI slot: 17 + 33.
  EXPECT_EQ(Columns->RowsetRowSize(), 17 + 33);
}

TEST(ColumnRecords, BareListStartsAtTheNewestLayout) {
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  // A list created without a catalog defaults to the newest version, so the newest layout is
  // saved.
  EXPECT_EQ(Columns->CatalogVersion(), CurrentConfigVersion);
  TQRVColumn* C = AddColumn(*Columns, {u"Qty", dtInteger, 0, 0});
  C->SetErrorCode(77);
  C->SetOriginKey(true);
  TQRVMemoryStream S(Columns->CatalogCharacterSet());
  Columns->Save(S, false);
  S.SetPosition(0);
  auto Copy = Create<TQRVColumns>(nullptr, nullptr);
  Copy->Load(S);
  EXPECT_EQ(S.Position(), S.Size());
  ASSERT_EQ(Copy->Count(), 1);
  EXPECT_EQ(Copy->GetColumn(0)->ErrorCode(), 77);
  // Error code and origin key round-trip, which shows the newest layout carries both.
  EXPECT_TRUE(Copy->GetColumn(0)->OriginKey());
}

TEST(ColumnRecords, ChecksumFollowsOnlyWhatShapesTheRows) {
  auto Columns = MakeColumns(csAnsi, {{u"V", dtCharacter, subVariable, 10}});
  TQRVColumn* C = Columns->GetColumn(0);
  const uint32_t Base = C->CRC32();
  C->SetCollation(1033);
  C->SetRequired(true);
  C->SetOrigin(u"x.y");
  // Collation, required and origin leave the checksum unchanged.
  EXPECT_EQ(C->CRC32(), Base);
  C->SetLength(11);
  // A new length changes the row shape, and so the checksum.
  EXPECT_NE(C->CRC32(), Base);
}

TEST(ColumnRecords, CompareIgnoresOriginButNotExpressions) {
  auto A = MakeColumns(csAnsi, {{u"V", dtInteger, 0, 0}});
  auto B = MakeColumns(csAnsi, {{u"V", dtInteger, 0, 0}});
  A->GetColumn(0)->SetOrigin(u"a.b");
  EXPECT_TRUE(A->GetColumn(0)->Compare(*B->GetColumn(0), true));
  A->GetColumn(0)->SetDefaulted(true);
  B->GetColumn(0)->SetDefaulted(true);
  A->GetColumn(0)->DefaultExpr()->SetExpression(u"'abc'");
  B->GetColumn(0)->DefaultExpr()->SetExpression(u"'abc'  ");
  // Trailing spaces in the default text do not count when comparing.
  EXPECT_TRUE(A->GetColumn(0)->Compare(*B->GetColumn(0), true));
  B->GetColumn(0)->DefaultExpr()->SetExpression(u"'ABC'");
  EXPECT_FALSE(A->GetColumn(0)->Compare(*B->GetColumn(0), true)) << "literals keep their case";
}

// ---------------------------------------------------------------------------
// Copies

TEST(ColumnCopies, LayoutAfterAssignAndLoad) {
  auto From = MakeColumns(csAnsi, {{u"I", dtInteger, 0, 0}, {u"V", dtCharacter, 0, 10}, {u"C", dtInteger, 0, 0}});
  From->GetColumn(2)->SetComputed(true);
  From->Validate();
  auto Assigned = BareList(csAnsi);
  Assigned->Assign(*From, false);
  TQRVMemoryStream S(csAnsi);
  From->Save(S, false);
  S.SetPosition(0);
  auto Loaded = BareList(csAnsi);
  Loaded->Load(S);
  for (TQRVColumns* Columns : {From.get(), Assigned.get(), Loaded.get()}) {
    // ANSI trace: 17 + 5 (I) + 13 (VARCHAR(10)) = 35. The computed C comes after the last stored
    // column, so its offset is 35, the row's end.
    EXPECT_EQ(Columns->RowsetRowSize(), 35);
    EXPECT_EQ(Columns->GetColumn(2)->RowOffset(), 35);
    EXPECT_TRUE(Columns->HasComputedColumns());
  }
}

TEST(ColumnCopies, ReferencesPointIntoTheirOwnList) {
  // An ALTER TABLE works on a copy and assigns the table from it; the
  // copy is freed afterwards.
  auto Table = MakeColumns(csAnsi, {{u"A", dtInteger, 0, 0}, {u"B", dtInteger, 0, 0}});
  auto Copy = MakeColumns(csAnsi, {{u"A", dtInteger, 0, 0}, {u"B", dtInteger, 0, 0}});
  Copy->GetColumn(0)->SetID(11);
  Copy->GetColumn(1)->SetID(12);
  TQRVColumn* B = Copy->GetColumn(1);
  B->SetComputed(true);
  TQRVExprToken Ref(ttCOLUMNREF, toNONE);
  Ref.SetPosition(0);
  B->ComputeExpr()->ColumnFound(&Ref);
  Copy->Compile();
  ASSERT_TRUE(Copy->GetColumn(0)->HasReferencingColumns());

  // Assign with true rebuilds the references against Table's own columns, so they stay valid once
  // Copy is freed.
  Table->Assign(*Copy, true);
  Copy.reset();
  TQRVColumn* TableA = Table->GetColumn(0);
  TQRVColumn* TableB = Table->GetColumn(1);
  ASSERT_TRUE(TableA->HasReferencingColumns());
  EXPECT_EQ(TableA->ReferencingColumns().GetColumn(0), TableB);
  EXPECT_EQ(Utf8(TableA->ReferencingColumns().GetColumn(0)->Name()), "B");
  ASSERT_EQ(TableB->ReferencedColumns()->Count(), 1);
  EXPECT_EQ(TableB->ReferencedColumns()->GetColumn(0), TableA);
  // Dropping the computation reaches the table's own column.
  TableB->SetComputed(false);
  EXPECT_FALSE(TableA->HasReferencingColumns());

  // A single column assigned alone keeps only what its list has.
  auto Other = MakeColumns(csAnsi, {{u"X", dtInteger, 0, 0}});
  Other->GetColumn(0)->SetID(99);
  TableA->ReferencingColumns().Add(Other->GetColumn(0));
  TQRVColumn Single(nullptr, nullptr);
  // Single belongs to no list, so the referencing entry has nothing to resolve against and is
  // dropped.
  Single.Assign(*TableA, true);
  EXPECT_FALSE(Single.HasReferencingColumns());
  TableB->Assign(*TableA, true);
  EXPECT_FALSE(TableB->HasReferencingColumns()) << "ID 99 is no member of this list";
}

TEST(ColumnCopies, ListsForgetColumnsThatLeave) {
  // Two computed readers of A in a list without a catalog: every ID is 0.
  auto Columns = MakeColumns(
      csAnsi, {{u"A", dtInteger, 0, 0}, {u"C1", dtInteger, 0, 0}, {u"C2", dtInteger, 0, 0}, {u"B", dtInteger, 0, 0}});
  TQRVColumn* A = Columns->GetColumn(0);
  TQRVExprToken Ref(ttCOLUMNREF, toNONE);
  Ref.SetPosition(0);
  for (int32_t I : {1, 2}) {
    Columns->GetColumn(I)->SetComputed(true);
    Columns->GetColumn(I)->ComputeExpr()->ColumnFound(&Ref);
  }
  // C1 also reads B: two references, not one "ID 0".
  Ref.SetPosition(3);
  // C1 now reads both A and B, and both references have ID 0.
  Columns->GetColumn(1)->ComputeExpr()->ColumnFound(&Ref);
  Columns->GetColumn(1)->ComputeExpr()->AfterCompile();
  Ref.SetPosition(0);
  // The two entries survive AfterCompile even though their IDs are equal.
  EXPECT_EQ(Columns->GetColumn(1)->ReferencedColumns()->Count(), 2);
  Columns->Compile();
  // Compile puts C1 and C2, both ID 0, on A's referencing list.
  ASSERT_EQ(A->ReferencingColumns().Count(), 2);
  // C2 forgets its references: the entry that goes is C2's, not the
  // first one that merely has the same ID.
  TQRVColumn* C1 = Columns->GetColumn(1);
  // Removal matches the column object, so only C2's entry goes.
  Columns->GetColumn(2)->ComputeExpr()->AfterDecompile();
  ASSERT_EQ(A->ReferencingColumns().Count(), 1);
  EXPECT_EQ(A->ReferencingColumns().GetColumn(0), C1);

  // A column taken out of the list is no longer referred to.
  std::unique_ptr<TQRVConfigObject> Gone = Columns->Delete(1);
  Gone.reset();
  // Once C1 has been taken out of the list and freed, A's referencing list is empty.
  EXPECT_FALSE(A->HasReferencingColumns());
}

// ---------------------------------------------------------------------------
// SQL

TEST(ColumnSQL, DefinitionsAndAlterTexts) {
  TQRVConfig Config;
  // Maps collation 1033 to "ANSI_US" and any other collation to "OTHER"; the SQL texts below quote
  // these names.
  Config.SetOnGetInformationCollationName([](int32_t Collation, std::u16string& Name) {
    Name = Collation == 1033 ? u"ANSI_US" : u"OTHER";
  });
  auto Columns = Create<TQRVColumns>(&Config, nullptr);
  TQRVColumn* Qty = AddColumn(*Columns, {u"Qty", dtInteger, 0, 0});
  SetUpCase(*Qty, "qty");
  // The clauses come in this order: identity, NOT NULL, error code and message, then description.
  EXPECT_EQ(Utf8(Qty->GetCreateSQL(false, false)),
            "\"Qty\" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1, INCREMENT BY 1) NOT NULL ERROR CODE 1234 "
            "MESSAGE 'Qty needed' DESCRIPTION 'Quantity'");
  EXPECT_EQ(Utf8(Qty->GetDropSQL(false, false)), "DROP COLUMN \"Qty\"");

  TQRVColumn* Name = AddColumn(*Columns, {u"Name", dtCharacter, subVariable, 30});
  Name->SetCollation(1033);
  Name->SetDefaulted(true);
  Name->DefaultExpr()->SetExpression(u"'it''s'\r\n  ");
  // The trailing line break and spaces of the default text are trimmed in the SQL.
  EXPECT_EQ(Utf8(Name->GetCreateSQL(false, false)), "\"Name\" VARCHAR(30) COLLATE \"ANSI_US\" DEFAULT 'it''s'");

  TQRVColumn* Doc = AddColumn(*Columns, {u"Doc", dtLargeObject, subBLOB, 0});
  Doc->SetBlobCompression(6);
  EXPECT_EQ(Utf8(Doc->GetCreateSQL(false, false)), "\"Doc\" BLOB COMPRESSION 6");
  Doc->SetDefaultIdentity(true);

  TQRVColumn Altered(&Config, nullptr);
  Altered.Assign(*Qty, false);
  Qty->BuildAlterSQL(atAlter, &Altered, u';');
  // An identical target gives an empty alter text.
  EXPECT_EQ(Utf8(Qty->GetAlterSQL()), "") << "nothing when equal";
  Altered.SetIdentity(false);
  Altered.SetErrorCode(0);
  Altered.SetDescription(u"");
  Qty->BuildAlterSQL(atAlter, &Altered, u';');
  // The dropped identity and the error code of 0 leave no clause. The emptied description is still
  // written, as ''.
  EXPECT_EQ(Utf8(Qty->GetAlterSQL()), "ALTER COLUMN \"Qty\" AS INTEGER NOT NULL DESCRIPTION ''");
  Qty->BuildAlterSQL(atCreate, nullptr, u';');
  // The create form is "ADD COLUMN" followed by the column's full create text.
  EXPECT_EQ(Utf8(Qty->GetAlterSQL()), "ADD COLUMN " + Utf8(Qty->GetCreateSQL(false, false)));
  Qty->BuildAlterSQL(atDrop, nullptr, u';');
  EXPECT_EQ(Utf8(Qty->GetAlterSQL()), "DROP COLUMN \"Qty\"");

  // Generation comes before identity, computation and default.
  TQRVColumn* Total = AddColumn(*Columns, {u"Total", dtInteger, 0, 0});
  Total->SetComputed(true);
  Total->ComputeExpr()->SetExpression(u"Price * Qty");
  EXPECT_EQ(Utf8(Total->GetDefinitionSQL(true)), "INTEGER COMPUTED ALWAYS AS Price * Qty");
  Total->SetGenerated(true);
  Total->GenerateExpr()->SetExpression(u"Price + 1");
  Total->SetIdentity(true);
  Total->SetDefaultIdentity(true);
  // With generation set, the identity and default-identity flags do not show in the definition.
  EXPECT_EQ(Utf8(Total->GetDefinitionSQL(true)), "INTEGER GENERATED ALWAYS AS Price + 1");
  Total->SetGenerated(false);
  EXPECT_EQ(Utf8(Total->GetDefinitionSQL(true)),
            "INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 0, INCREMENT BY 1)");
}

// ---------------------------------------------------------------------------
// Alter states

TEST(ColumnAlterState, WhatAnAlterMustRebuild) {
  const TQRVAlterStates Base{asColumnsAltered, asColumnAltered};
  // Base appears in every outcome; Rows adds the rebuild states for changes that alter the stored
  // rows.
  const TQRVAlterStates Rows = Base + TQRVAlterStates{asRebuild, asRebuildRows};
  struct Case {
    const char* Label;
    test::ColumnSpec Old;
    void (*Change)(TQRVColumn& Old, TQRVColumn& New);
    TQRVAlterStates Expected;
  };
  const Case Cases[] = {
      {"unchanged", {u"C", dtInteger, 0, 0}, [](TQRVColumn&, TQRVColumn&) {}, Base},
      {"longer VARCHAR", {u"C", dtCharacter, 0, 10}, [](TQRVColumn&, TQRVColumn& N) { N.SetLength(20); }, Rows},
      {"becomes NOT NULL",
       {u"C", dtInteger, 0, 0},
       [](TQRVColumn&, TQRVColumn& N) { N.SetRequired(true); },
       Base + TQRVAlterStates{asConstraintsAltered, asCheckConstraintAltered}},
      {"stops being NOT NULL",
       {u"C", dtInteger, 0, 0},
       [](TQRVColumn& O, TQRVColumn&) { O.SetRequired(true); },
       Base},
      {"BLOB compression",
       {u"C", dtLargeObject, subBLOB, 0},
       [](TQRVColumn&, TQRVColumn& N) { N.SetBlobCompression(4); },
       Rows},
      {"collation only", {u"C", dtCharacter, 0, 10}, [](TQRVColumn&, TQRVColumn& N) { N.SetCollation(1033); }, Base},
      {"becomes computed", {u"C", dtInteger, 0, 0}, [](TQRVColumn&, TQRVColumn& N) { N.SetComputed(true); }, Rows},
      {"generation text",
       {u"C", dtInteger, 0, 0},
       [](TQRVColumn& O, TQRVColumn& N) {
         O.SetGenerated(true);
         O.GenerateExpr()->SetExpression(u"1");
         N.SetGenerated(true);
         N.GenerateExpr()->SetExpression(u"2");
       },
       Rows},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Label);
    auto Old = MakeColumns(csAnsi, {K.Old});
    auto New = MakeColumns(csAnsi, {K.Old});
    // Only the old column has a position of 4, so the check below shows whether the new column
    // took it over.
    Old->GetColumn(0)->SetOldPosition(4);
    K.Change(*Old->GetColumn(0), *New->GetColumn(0));
    // GetAlterState is called on the new definition, with the old one passed in.
    EXPECT_TRUE(New->GetColumn(0)->GetAlterState(*Old->GetColumn(0)) == K.Expected);
    const bool TextChanged = std::string(K.Label) == "generation text";
    // The new column takes the old position of 4, except when the generation text changed, where
    // it shows -1.
    EXPECT_EQ(New->GetColumn(0)->OldPosition(), TextChanged ? -1 : 4);
  }
}

}  // namespace
}  // namespace qrv
