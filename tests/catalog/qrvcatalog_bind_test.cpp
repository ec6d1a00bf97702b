// Name binding through the catalog expressions: columns of tables and
// views, trigger rows, collations, routines, database switches and
// qualifiers, derived tables, and the answers the validator asks for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_bind_test_util.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvtables.h"
#include "sql/qrvexpr_build.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::TBoundQuery;
using test::TQueryBinder;
using test::Utf8;

// Adds two ways to get an expression over the fixture's catalog without a full bind. NewExpr gives
// an empty expression for calling the binding methods one at a time. Parsed gives a query whose
// token tree is in place but unbound, so a test can bind a single piece of it.
class Binding : public test::BindingFixture {
 protected:
  // A plain catalog expression of this catalog (type word "expression").
  std::unique_ptr<TQRVCatalogExpr> NewExpr() {
    // The expression has no owner. SetCatalog is what lets the lookups below find the fixture's
    // tables, databases and routines.
    auto Expr = std::make_unique<TQRVCatalogExpr>(nullptr);
    Expr->SetCatalog(&Catalog);
    return Expr;
  }
  // Text parsed as a query but not bound.
  std::unique_ptr<TQRVCatalogQuery> Parsed(std::u16string_view Text) {
    auto Query = std::make_unique<TQRVCatalogQuery>(nullptr);
    Query->SetCatalog(&Catalog);
    Query->SetExpression(Text);
    // Parse hands back a tree that the caller owns; the query itself holds no tree until
    // SetTokens.
    TQRVExprToken* Root = Query->Parse();
    // SetTokens keeps an owned copy; the parsed tree goes.
    Query->SetTokens(Root);
    FreeTokenTree(Root);
    return Query;
  }
};

// A select item over the updateable view V reports the column of T it comes from. Its Position
// counts in T's row, and its type, length and case come from T's column. A computed item of the
// view takes a position past T's own columns.
TEST_F(Binding, ColumnsBindToTheirTableAndThroughUpdateableViewsToTheBaseColumn) {
  TQRVView* V = AddCompiledView(u"V", u"SELECT A, A + 1 AS Next, C FROM T");
  ASSERT_TRUE(V->Updateable());
  std::unique_ptr<TBoundQuery> Q = Bind(u"SELECT Next, C, A FROM V");
  struct Case {
    int32_t Item;
    const char16_t* OriginName;
    int32_t Position;
    int32_t DataType;
    int32_t Length;
    bool IgnoreCase;
  };
  // T's row: __RowID, A, B, C; the computed column comes after them.
  const Case Cases[] = {
      {0, u"Next", 4, 6, 0, false},
      {1, u"C", 3, 1, 20, true},
      {2, u"A", 1, 6, 0, false},
  };
  // Next is A + 1 in V, so it reaches no column of T and takes position 4, right after T's four
  // columns. C and A reach T's columns 3 and 1, with C's length 20 and case insensitivity.
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Item);
    TQRVExprToken* Reference = SelectExpression(*Q, K.Item);
    EXPECT_EQ(Utf8(Reference->OriginName()), Utf8(K.OriginName));
    EXPECT_EQ(Reference->Position(), K.Position);
    EXPECT_EQ(Reference->DataType(), K.DataType);
    EXPECT_EQ(Reference->Length(), K.Length);
    EXPECT_EQ(Reference->IgnoreCase(), K.IgnoreCase);
  }

  // C is the fixture's text column of T; its description shows on a reference to it through
  // CorrelationDescription.
  C->SetDescription(u"the words");
  std::unique_ptr<TBoundQuery> Plain = Bind(u"SELECT B, C FROM T");
  // B is T's second column after __RowID, hence position 2.
  EXPECT_EQ(SelectExpression(*Plain, 0)->Position(), 2);
  EXPECT_TRUE(SelectExpression(*Plain, 0)->OriginName().empty()) << "a table column has no origin";
  EXPECT_EQ(SelectExpression(*Plain, 1)->CorrelationDescription(), u"the words");
}

// A missing column raises error 700 at the position of the token that names it, whether the
// reference is bound alone or inside a query.
TEST_F(Binding, AMissingColumnIsACompileErrorAtTheReference) {
  std::unique_ptr<TQRVCatalogExpr> Expr = NewExpr();
  // T.Z parses as a column reference with T as its source.
  Expr->SetExpression(u"T.Z");
  TQRVExprToken* Root = Expr->Parse();
  ASSERT_NE(Root, nullptr);
  ExpectEngineError([&] { Expr->BindReference(Root, ttCOLUMNREF); }, 700,
                    u"An error was found in the expression at line 1 and column 1 "
                    u"(The column Z does not exist in the table T)");
  // The tree from Parse stays the test's to free, also after the bind has thrown.
  FreeTokenTree(Root);

  ExpectEngineError([&] { Bind(u"SELECT A,\r\n  Z FROM T"); }, 700,
                    u"An error was found in the query at line 2 and column 3 "
                    u"(The column Z does not exist in the table T)");
}

// Binding a collation name sets the locale part of the collation ID and one insensitivity flag for
// each suffix.
TEST_F(Binding, CollationsTakeTheirIDAndTheInsensitivityFlagsOfTheirSuffixes) {
  std::unique_ptr<TQRVCatalogExpr> Expr = NewExpr();
  struct Case {
    const char16_t* Name;
    int32_t Locale;
    bool Case, Accent, Kana, Width;
  };
  const Case Cases[] = {
      {u"ANSI", 0, false, false, false, false},
      {u"ANSI_CI", 0, true, false, false, false},
      {u"deu_ai_ci", 1031, true, true, false, false},
      {u"DEU_KI_WI", 1031, false, false, true, true},
  };
  // Suffixes match in any letter case and stack in any order. deu_ai_ci sets accent and case.
  // DEU_KI_WI sets kana and width but leaves case off. A name with no suffix sets no flag.
  for (const Case& K : Cases) {
    SCOPED_TRACE(Utf8(K.Name));
    // A bare token stands in for a COLLATE name, so BindReference can be called on it directly.
    TQRVExprToken Collation(ttCOLLATIONREF, toNONE);
    Collation.SetName(K.Name);
    Expr->BindReference(&Collation, ttCOLLATIONREF);
    // The mask drops the flag bits, so only the locale part is compared.
    EXPECT_EQ(Collation.Collation() & 0xFFFFF, K.Locale);
    EXPECT_EQ(Collation.IgnoreCase(), K.Case);
    EXPECT_EQ(Collation.IgnoreAccent(), K.Accent);
    EXPECT_EQ(Collation.IgnoreKana(), K.Kana);
    EXPECT_EQ(Collation.IgnoreWidth(), K.Width);
  }
  // The error names the collation without its suffix, XYZ, and takes its place from the token's
  // own line and column.
  TQRVExprToken Unknown(ttCOLLATIONREF, toNONE);
  Unknown.SetName(u"XYZ_CI");
  Unknown.SetLine(3);
  Unknown.SetCol(9);
  ExpectEngineError([&] { Expr->BindReference(&Unknown, ttCOLLATIONREF); }, 700,
                    u"An error was found in the expression at line 3 and column 9 "
                    u"(The collation XYZ does not exist)");

  // A COLLATE in a query binds the same way and gives the column its collation.
  std::unique_ptr<TBoundQuery> Q = Bind(u"SELECT C COLLATE DEU_CI FROM T");
  // The bound item carries locale 1031 with the case bit set: the same value that binding DEU_CI
  // as a bare token gives.
  EXPECT_EQ(SelectExpression(*Q, 0)->Collation(), 1031 | TokenIgnoreCaseBit);
}

// A CREATE TRIGGER statement as the statement parser lays it out: the
// trigger name (operator: the kind; second argument: the old and new row
// variables), then the table, then one column reference to bind.
TQRVExprToken* TriggerRowsStatement(TQRVTokenOperator Kind, std::u16string_view Qualifier) {
  // BindRowColumnRef checks this token ID. Later, the case that sets 11 instead leaves the column
  // untouched.
  auto* Root = new TQRVExprToken(ttDYNSTATEMENT, toCREATE);
  Root->SetTokenID(12);
  auto* Trigger = new TQRVExprToken(ttTRIGGER, Kind);
  Trigger->SetName(u"Audit");
  auto* Rows = new TQRVExprToken(ttCLAUSE, toNONE);
  for (const char16_t* Row : {u"OldRow", u"NewRow"}) {
    auto* Variable = new TQRVExprToken(ttROWVARIABLE, toNONE);
    Variable->SetName(Row);
    Rows->AddArgument(Variable);
  }
  // Slot 0 of the trigger stays empty so that the row variables land in slot 1, where the test
  // reads them back.
  Trigger->AddArgument(nullptr);
  Trigger->AddArgument(Rows);
  Root->AddArgument(Trigger);
  // Argument 1 of the statement is left empty. The table and the column sit at 2 and 3, the
  // indexes the test reads.
  Root->AddArgument(nullptr);
  auto* Table = new TQRVExprToken(ttTABLEREF, toNONE);
  Table->SetName(u"T");
  Root->AddArgument(Table);
  auto* Column = new TQRVExprToken(ttCOLUMNREF, toNONE);
  // The qualifier goes into the source name, where it is compared with the row variable names.
  Column->SetSourceName(Qualifier);
  Column->SetName(u"B");
  Root->AddArgument(Column);
  return Root;
}

// A trigger statement binds a row-qualified column to the old or new row variable, depending on
// which rows its kind has. The column then resolves in the trigger's table.
TEST_F(Binding, TriggerRowsBindToTheTriggersTableByTheRowsTheKindHas) {
  // A table named like a row must not be taken for it.
  TQRVBaseTable* Decoy = AddTable(u"NewRow");
  // Decoy has a column Q but no B. Binding B must still land in T and not in this table named like
  // a row.
  AddColumn(*Decoy, u"Q", 6);
  struct Case {
    TQRVTokenOperator Kind;
    const char16_t* Qualifier;
    int32_t Row;  // 0 old, 1 new, -1 none
  };
  const Case Cases[] = {
      {toAFTERINSERT, u"NewRow", 1}, {toBEFOREINSERT, u"OldRow", -1}, {toERRORDELETE, u"oldrow", 0},
      {toAFTERDELETE, u"NewRow", -1}, {toBEFOREUPDATE, u"OldRow", 0}, {toAFTERUPDATE, u"NEWROW", 1},
      {toERRORLOAD, u"NewRow", 1},     {toAFTERALL, u"OldRow", 0},    {toAFTERALL, u"Other", -1},
  };
  // Inserts see the new row only and deletes the old row only. Update and all kinds see both, and
  // the load kind here sees the new one. Qualifiers match in any letter case, and an unknown
  // qualifier binds no row.
  for (const Case& K : Cases) {
    SCOPED_TRACE(&K - Cases);
    TQRVCatalogStatement Statement(nullptr);
    Statement.SetCatalog(&Catalog);
    TQRVExprToken* Root = TriggerRowsStatement(K.Kind, K.Qualifier);
    // SetTokens copies the tree. The row and column pointers must therefore be read from
    // Statement.Tokens() and not from Root, which is freed next.
    Statement.SetTokens(Root);
    FreeTokenTree(Root);
    TQRVExprToken* Rows = Statement.Tokens()->ArgumentTokens(0)->ArgumentTokens(1);
    TQRVExprToken* Column = Statement.Tokens()->ArgumentTokens(3);
    // The default table of the column is the trigger's table, taken from argument 2 of the
    // statement.
    EXPECT_EQ(Statement.GetDefaultTableName(Column), u"T");
    // The token type becomes ttROWCOLUMNREF even when no row matches. Only SourceToken tells a
    // matched row from none.
    Statement.BindRowColumnRef(Column);
    EXPECT_EQ(Column->TokenType(), ttROWCOLUMNREF);
    EXPECT_EQ(Column->SourceToken(), K.Row < 0 ? nullptr : Rows->ArgumentTokens(K.Row));
    // An unmatched reference is not bound any further.
    if (K.Row < 0) continue;
    // B resolves in T at position 2 with T's type, not in the decoy.
    Statement.BindReference(Column, ttROWCOLUMNREF);
    EXPECT_EQ(Column->Position(), 2) << "column B of the trigger's table";
    EXPECT_EQ(Column->DataType(), 6);
  }

  // Any other statement leaves its columns alone.
  TQRVCatalogStatement Other(nullptr);
  TQRVExprToken* Root = TriggerRowsStatement(toAFTERINSERT, u"NewRow");
  // Any token ID other than the trigger's makes BindRowColumnRef leave the column alone.
  Root->SetTokenID(11);
  Other.SetTokens(Root);
  FreeTokenTree(Root);
  TQRVExprToken* Column = Other.Tokens()->ArgumentTokens(3);
  // A distinct operator shows that the token is not touched at all, not even reset.
  Column->SetTokenOperator(toDESC);
  Other.BindRowColumnRef(Column);
  EXPECT_EQ(Column->TokenType(), ttCOLUMNREF);
  EXPECT_EQ(Column->TokenOperator(), toDESC);
  EXPECT_EQ(Column->SourceToken(), nullptr);
}

// Begins and Ends are the fixture's counts of catalog reads per database name. They show when
// entering or qualifying a database really reads it.
TEST_F(Binding, EnteringAndLeavingDatabasesReadTheirCatalogsOnlyWhenTheyChange) {
  std::unique_ptr<TQRVCatalogExpr> Expr = NewExpr();
  // Names compare without case, so main is the fixture's current database Main. Neither a begin
  // nor an end is counted for it.
  TQRVExprToken Here(ttDATABASE, toNONE);
  Here.SetName(u"main");
  Expr->EnterDatabase(&Here);
  EXPECT_EQ(Expr->Catalog(), &Catalog);
  EXPECT_EQ(Begins["Main"], 0) << "the current database is not read again";
  EXPECT_TRUE(Here.DatabaseOpen());
  Expr->LeaveDatabase(&Here);
  EXPECT_EQ(Ends["Main"], 0);

  // Entering Other reads its catalog once and switches Catalog(). OriginalCatalog() keeps the
  // catalog to return to.
  TQRVExprToken There(ttDATABASE, toNONE);
  There.SetName(u"Other");
  Expr->EnterDatabase(&There);
  EXPECT_EQ(Begins["Other"], 1);
  EXPECT_EQ(Expr->Catalog(), &OtherCatalog);
  EXPECT_EQ(Expr->OriginalCatalog(), &Catalog);
  Expr->EnterDatabase(nullptr);
  EXPECT_EQ(Expr->Catalog(), &Catalog) << "nil goes back";
  // Unlocking starts from the expression's own catalog again.
  Expr->ResetCatalog();
  // Leaving Other ends its read and clears the token's open flag.
  Expr->LeaveDatabase(&There);
  EXPECT_EQ(Ends["Other"], 1);
  EXPECT_FALSE(There.DatabaseOpen());

  // A qualifier opens its database every time; each open is closed once.
  TQRVExprToken Qualified(ttTABLEREF, toNONE);
  Qualified.SetDatabaseName(u"Other");
  Expr->OpenQualifiedDatabase(&Qualified);
  Expr->OpenQualifiedDatabase(&Qualified);
  // Two opens add two begins to the one from entering, giving 3. The two closes add two ends to
  // the one from leaving, giving 2.
  EXPECT_EQ(Begins["Other"], 3);
  Expr->CloseQualifiedDatabase(&Qualified);
  Expr->CloseQualifiedDatabase(&Qualified);
  EXPECT_EQ(Ends["Other"], 2);
  TQRVExprToken Unqualified(ttTABLEREF, toNONE);
  // A table token with no database name opens and closes nothing, so no new name appears in the
  // counts.
  Expr->OpenQualifiedDatabase(&Unqualified);
  Expr->CloseQualifiedDatabase(&Unqualified);
  EXPECT_EQ(Begins.size(), 2u) << "no event for a name without database";
  EXPECT_EQ(Ends.size(), 2u);
  EXPECT_EQ(Begins["Other"], 3);
  EXPECT_EQ(Ends["Other"], 2);

  TQRVExprToken Nowhere(ttDATABASE, toNONE);
  Nowhere.SetName(u"Nowhere");
  Nowhere.SetLine(4);
  Nowhere.SetCol(5);
  // Entering an unknown database is an expression error at the token's position.
  ExpectEngineError([&] { Expr->EnterDatabase(&Nowhere); }, 700,
                    u"An error was found in the expression at line 4 and column 5 "
                    u"(The database Nowhere does not exist)");
  Nowhere.SetDatabaseName(u"Nowhere");
  // Opening an unknown database by qualifier raises the catalog's own error 401, which has no
  // position.
  ExpectEngineError([&] { Expr->OpenQualifiedDatabase(&Nowhere); }, 401, u"The database Nowhere does not exist");
}

// A name qualified by another database opens that database while binding and resolves there.
TEST_F(Binding, ReferencesQualifiedByAnotherDatabaseBindInItsCatalog) {
  std::unique_ptr<TBoundQuery> Q = Bind(u"SELECT Y, W.X FROM Other.W");
  EXPECT_EQ(Begins["Other"], 1) << "the binder opened the qualified database";
  // In W, X comes before Y, so Y is at position 2 and X at 1.
  EXPECT_EQ(SelectExpression(*Q, 0)->Position(), 2);
  EXPECT_EQ(SelectExpression(*Q, 1)->Position(), 1);
  // GetReferenceCatalog gives the catalog in which a bound reference was found: Other's for both
  // the column and the table.
  EXPECT_EQ(Q->GetReferenceCatalog(SelectExpression(*Q, 0)), &OtherCatalog);
  EXPECT_EQ(Q->GetReferenceCatalog(FromTable(*Q, 0)), &OtherCatalog);

  // A database whose catalog was never read is an error, not a crash.
  AddDatabase(u"Unread", nullptr);
  // Unread has an entry but no catalog. The error points at column 15, where Unread.W starts, and
  // nests the metadata message.
  ExpectEngineError([&] { Bind(u"SELECT X FROM Unread.W"); }, 700,
                    u"An error was found in the query at line 1 and column 15 (There is an error in the metadata for "
                    u"the database Unread (The catalog was not read properly))");
}

// Parameter lookups by routine name and index, and how a call or procedure reference binds to its
// routine.
TEST_F(Binding, RoutineParametersAndReferences) {
  TQRVFunction* F = AddFunction(u"F");
  // Parameters are named P0, P1 and so on, from the count at the time each one is added.
  auto AddParam = [](TQRVRoutine& Routine, int32_t DataType, int32_t Length) {
    std::unique_ptr<TQRVConfigObject> Obj = Routine.Params().GetNewObject();
    auto* Param = static_cast<TQRVRoutineParam*>(Obj.get());
    Param->SetName(u"P" + std::u16string(1, u'0' + Routine.Params().Count()));
    Param->SetParamType(rpInput);
    Param->SetDataType(DataType);
    Param->SetLength(Length);
    Routine.Params().Add(std::move(Obj));
  };
  AddParam(*F, 6, 0);
  AddParam(*F, 1, 10);
  // The result parameter of F carries the type and scale that a call to F takes on.
  F->ResultParam().SetParamType(rpResult);
  F->ResultParam().SetDataType(9);
  F->ResultParam().SetScale(2);
  TQRVProcedure* P = AddProcedure(u"P");
  AddParam(*P, 12, 0);

  std::unique_ptr<TQRVCatalogExpr> Expr = NewExpr();
  struct Case {
    bool Function;
    const char16_t* Name;
    int32_t Index;
    int32_t DataType;  // 0: no parameter
    int32_t Length;
  };
  const Case Cases[] = {
      {true, u"f", 0, 6, 0},   {true, u"F", 1, 1, 10},  {true, u"F", 2, 0, 0}, {true, u"F", -1, 0, 0},
      {true, u"Nope", 0, 0, 0}, {false, u"P", 0, 12, 0}, {false, u"P", 1, 0, 0}, {false, u"F", 0, 0, 0},
  };
  // Function names match in any case: f finds F. An index past the last parameter, a negative
  // index, an unknown routine, or a function looked up as a procedure each give nullptr.
  for (const Case& K : Cases) {
    SCOPED_TRACE(&K - Cases);
    // A found parameter comes back as a new token that the caller deletes.
    TQRVExprToken* Param = K.Function ? Expr->GetFunctionParam(K.Name, K.Index) : Expr->GetProcedureParam(K.Name, K.Index);
    if (K.DataType == 0) {
      EXPECT_EQ(Param, nullptr);
      continue;
    }
    ASSERT_NE(Param, nullptr);
    EXPECT_EQ(Param->Position(), K.Index);
    EXPECT_EQ(Param->DataType(), K.DataType);
    EXPECT_EQ(Param->Length(), K.Length);
    delete Param;
  }

  // A UDF call binds to the function's result parameter for its type and scale, and to the
  // function for its position.
  TQRVExprToken Call(ttFUNCREF, toUDF);
  Call.SetName(u"F");
  Expr->BindReference(&Call, ttFUNCREF);
  EXPECT_EQ(Call.DataType(), 9);
  EXPECT_EQ(Call.Scale(), 2);
  EXPECT_EQ(Call.Position(), F->Position());
  TQRVExprToken Missing(ttPROCREF, toNONE);
  Missing.SetName(u"Q");
  // The schema Default is where unqualified names are looked up. Line and column are 0 because the
  // token was never given any.
  ExpectEngineError([&] { Expr->BindReference(&Missing, ttPROCREF); }, 700,
                    u"An error was found in the expression at line 0 and column 0 (The procedure Q does not exist "
                    u"in the schema Default)");
  TQRVExprToken Found(ttPROCREF, toNONE);
  Found.SetName(u"P");
  Expr->BindReference(&Found, ttPROCREF);
}

// TableHasColumn answers true or false and raises no error for unknown tables or schemas.
TEST_F(Binding, TableHasColumnAnswersWithoutErrors) {
  std::unique_ptr<TQRVCatalogExpr> Expr = NewExpr();
  // Binding this registers the derived table X as the temporary view X1, which the last two cases
  // find by that name.
  std::unique_ptr<TBoundQuery> Derived = Bind(u"SELECT * FROM (SELECT A FROM T) AS X");
  struct Case {
    const char16_t* Schema;
    const char16_t* Table;
    const char16_t* Column;
    TQRVTokenType Kind;
    bool Has;
  };
  const Case Cases[] = {
      {u"", u"T", u"a", ttCOLUMNREF, true},           {u"", u"T", u"Z", ttCOLUMNREF, false},
      {u"", u"Gone", u"A", ttCOLUMNREF, false},       {u"Default", u"T", u"A", ttCOLUMNREF, true},
      {u"NoSuchSchema", u"T", u"A", ttCOLUMNREF, false}, {u"", u"T", u"A", ttROWCOLUMNREF, false},
      {u"", u"X1", u"A", ttCOLUMNREF, true},          {u"", u"X1", u"B", ttCOLUMNREF, false},
  };
  // Unknown tables and schemas give false, and column names match in any case. A row column
  // reference is not answered from a table. X1 has only the A it selects.
  for (const Case& K : Cases) {
    SCOPED_TRACE(&K - Cases);
    TQRVExprToken Table(ttTABLEREF, toNONE);
    Table.SetSourceName(K.Schema);
    Table.SetName(K.Table);
    TQRVExprToken Column(K.Kind, toNONE);
    Column.SetName(K.Column);
    EXPECT_EQ(Expr->TableHasColumn(&Table, &Column), K.Has);
  }
}

TEST_F(Binding, TextIndexesAreFoundThroughUpdateableViewsButNotInStaticOnes) {
  // V renames C to Words and stays updateable, so it still leads to the text index on C. G groups
  // by C, which makes it static, so its C has no index behind it.
  AddCompiledView(u"V", u"SELECT C AS Words, B FROM T");
  AddCompiledView(u"G", u"SELECT C, COUNT(*) AS N FROM T GROUP BY C");
  struct Case {
    const char16_t* Query;
    bool Indexed;
  };
  const Case Cases[] = {
      {u"SELECT C FROM T", true},
      {u"SELECT B FROM T", false},
      {u"SELECT Words FROM V", true},
      {u"SELECT B FROM V", false},
      {u"SELECT C FROM G", false},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(Utf8(K.Query));
    std::unique_ptr<TBoundQuery> Q = Bind(K.Query);
    EXPECT_EQ(Q->IsTextIndexed(SelectExpression(*Q, 0)), K.Indexed);
  }
}

TEST_F(Binding, DerivedTablesBecomeTemporaryViewsUntilTheirStatementGoes) {
  std::vector<std::u16string> Added, Removed;
  // The add handler only records names. The remove handler also takes the view out of the schema's
  // temporary views, frees it, and sets the pointer it got by reference to nullptr.
  Catalog.SetOnAddTemporaryView([&](TQRVView* View) { Added.push_back(View->Name()); });
  Catalog.SetOnRemoveTemporaryView([&](TQRVView*& View) {
    Removed.push_back(View->Name());
    Default().TemporaryViews().Remove(View).reset();
    View = nullptr;
  });
  std::unique_ptr<TBoundQuery> Q = Bind(u"SELECT * FROM (SELECT A FROM T) AS T, (SELECT B FROM T) AS T");
  // Both derived tables carry the alias T. Their views get the names T1 and T2, while InternalName
  // keeps T.
  TQRVTemporaryViews& Views = Default().TemporaryViews();
  ASSERT_EQ(Views.Count(), 2);
  for (int32_t I = 0; I < 2; ++I) {
    SCOPED_TRACE(I);
    TQRVView* View = Views.GetView(I);
    EXPECT_EQ(View->Name(), I == 0 ? u"T1" : u"T2");
    EXPECT_EQ(View->InternalName(), u"T");
    EXPECT_TRUE(View->Temporary());
    EXPECT_EQ(View->TypeName(), u"derived table");
    EXPECT_TRUE(View->Updateable());
    // Each temporary view has the hidden __RowID ahead of the one column its query selects.
    EXPECT_EQ(ColumnNames(*View), I == 0 ? "~__RowID A" : "~__RowID B");
    EXPECT_EQ(FromTable(*Q, I)->Name(), View->Name());
    EXPECT_EQ(FromTable(*Q, I)->ID(), View->ID());
  }
  EXPECT_EQ(Added, (std::vector<std::u16string>{u"T1", u"T2"}));
  EXPECT_FALSE(Catalog.Modified()) << "derived tables are no change of the catalog";
  // The star reads both, through the views down to T.
  EXPECT_EQ(SelectExpression(*Q, 0)->Position(), 1);
  EXPECT_EQ(SelectExpression(*Q, 1)->Position(), 2);

  // Binding the same FROM token again finds it already bound and adds no third view.
  Q->BindReference(FromTable(*Q, 0), ttTABLEREF);
  EXPECT_EQ(Views.Count(), 2) << "a bound derived table is bound once";
  EXPECT_EQ(Added.size(), 2u);

  // Destroying the bound query removes its temporary views through the handler, in the order they
  // were added.
  Q.reset();
  EXPECT_EQ(Removed, (std::vector<std::u16string>{u"T1", u"T2"}));
  EXPECT_EQ(Views.Count(), 0);
}

TEST_F(Binding, WithoutARemoveHandlerAReleasedDerivedTableLeavesAndIsFreed) {
  std::unique_ptr<TBoundQuery> Q = Bind(u"SELECT X.A FROM (SELECT A FROM T) X");
  EXPECT_EQ(Default().TemporaryViews().Count(), 1);
  Q->Decompile();
  EXPECT_EQ(Default().TemporaryViews().Count(), 0);
  Q->Compile();
  EXPECT_EQ(Default().TemporaryViews().Count(), 1) << "the next compile makes a fresh one";
  EXPECT_EQ(Default().TemporaryViews().GetView(0)->Name(), u"X1");
}

TEST_F(Binding, AFailingAddEventLeavesNoTemporaryViewAndTheTokenAsItWas) {
  // The add handler throws, so making the temporary view fails.
  Catalog.SetOnAddTemporaryView([](TQRVView*) { throw EQRVException(999, u"no room"); });
  std::unique_ptr<TQRVCatalogQuery> Q = Parsed(u"SELECT A FROM (SELECT A FROM T) D");
  TQRVExprToken* Derived = FromTable(*Q, 0);
  // Only the inner query is bound, so that the FROM token can then be bound alone. DerivedQuery is
  // the slot that holds its subquery.
  TQueryBinder(*Q).BindQuery(Derived->ArgumentTokens(TableRefSlot::DerivedQuery));
  // The handler's message is wrapped in error 700 at column 16, where the inner SELECT begins.
  ExpectEngineError([&] { Q->BindReference(Derived, ttTABLEREF); }, 700,
                    u"An error was found in the query at line 1 and column 16 (no room)");
  // After the failure no view is left, and the token keeps ID 0 and its alias D.
  EXPECT_EQ(Default().TemporaryViews().Count(), 0);
  EXPECT_EQ(Derived->ID(), 0);
  EXPECT_EQ(Derived->Name(), u"D");

  // The whole compile fails the same way and leaves nothing behind.
  ExpectEngineError([&] { Bind(u"SELECT * FROM (SELECT B FROM T) E"); }, 700,
                    u"An error was found in the query at line 1 and column 16 (no room)");
  EXPECT_EQ(Default().TemporaryViews().Count(), 0);
}

// ExpandAllColumns replaces a star with one item for each visible column. Items it has already
// inserted stay in place when a later table lookup fails.
TEST_F(Binding, ExpandingAStarKeepsTheColumnsInsertedBeforeALookupFails) {
  std::unique_ptr<TQRVCatalogQuery> Q = Parsed(u"SELECT *, B FROM T, Gone");
  // QuerySlot::SelectList holds the select items; item 0 is the star.
  TQRVExprToken* List = Q->Tokens()->ArgumentTokens(QuerySlot::SelectList);
  int32_t Position = 0;
  // The FROM list is walked in order. T's three columns go in where the star was, then Gone fails
  // with error 401. Position has been advanced once per inserted item, so it ends at 3.
  ExpectEngineError([&] { Q->ExpandAllColumns(Q->Tokens(), nullptr, Position, List->ArgumentTokens(0)); }, 401,
                    u"The table or view Gone does not exist in the schema Default");
  ASSERT_EQ(List->NumArguments(), 4) << "A, B, C of T, then the B that followed the star";
  EXPECT_EQ(Position, 3);
  // The items are numbered 0 to 2 by their place in the list, while their column references point
  // at T's columns 1 to 3.
  for (int32_t I = 0; I < 3; ++I) {
    const TQRVExprToken* Item = List->ArgumentTokens(I);
    EXPECT_EQ(Item->Position(), I);
    EXPECT_EQ(Item->ArgumentTokens(0)->Name(), I == 0 ? u"A" : I == 1 ? u"B" : u"C");
    EXPECT_EQ(Item->ArgumentTokens(0)->SourceName(), u"T");
    EXPECT_EQ(Item->ArgumentTokens(0)->Position(), I + 1);
  }
  EXPECT_EQ(List->ArgumentTokens(3)->ArgumentTokens(0)->Position(), -1) << "not bound yet";

  // A qualified star expands its own table only, named by its alias.
  std::unique_ptr<TBoundQuery> Bound = Bind(u"SELECT U1.*, A FROM T, U AS U1");
  // Only U1's columns expand: its one column D, qualified by the alias, with the second FROM table
  // as its source.
  TQRVExprToken* Items = Bound->Tokens()->ArgumentTokens(QuerySlot::SelectList);
  ASSERT_EQ(Items->NumArguments(), 2);
  EXPECT_EQ(Items->ArgumentTokens(0)->ArgumentTokens(0)->Name(), u"D");
  EXPECT_EQ(Items->ArgumentTokens(0)->ArgumentTokens(0)->SourceName(), u"U1");
  EXPECT_EQ(Items->ArgumentTokens(0)->ArgumentTokens(0)->SourceToken(), FromTable(*Bound, 1));
}

// AddTableColumns appends a bound column reference for each visible column of a table, leaving out
// __RowID.
TEST_F(Binding, AddTableColumnsAppendsOneBoundReferencePerVisibleColumn) {
  std::unique_ptr<TQRVCatalogExpr> Expr = NewExpr();
  TQRVExprToken Table(ttTABLEREF, toNONE);
  Table.SetName(u"T");
  // The list is a heap token because FreeTokenTree frees it at the end together with the
  // references added to it.
  TQRVExprToken* List = new TQRVExprToken(ttCLAUSE, toNONE);
  Expr->AddTableColumns(&Table, List);
  ASSERT_EQ(List->NumArguments(), 3);
  // Each reference takes the table token as its source, has two arguments, and takes T's position
  // 1 to 3 for A, B and C.
  for (int32_t I = 0; I < 3; ++I) {
    const TQRVExprToken* Reference = List->ArgumentTokens(I);
    EXPECT_EQ(Reference->TokenType(), ttCOLUMNREF);
    EXPECT_EQ(Reference->SourceToken(), &Table);
    EXPECT_EQ(Reference->NumArguments(), 2);
    EXPECT_EQ(Reference->Position(), I + 1);
  }
  EXPECT_EQ(List->ArgumentTokens(2)->DataType(), 1);
  FreeTokenTree(List);
}

TEST_F(Binding, ViewsNestedDeeperThanSixLevelsOrReadingEachOtherAreRefused) {
  AddCompiledView(u"V1", u"SELECT A, B FROM T");
  // V2 to V7 each read the view below them, so V7 sits seven views deep over T.
  for (int32_t I = 2; I <= 7; ++I) {
    const std::u16string Name = u"V" + std::u16string(1, u'0' + I);
    const std::u16string Below = u"V" + std::u16string(1, u'0' + I - 1);
    AddCompiledView(Name, u"SELECT A, B FROM " + Below);
  }
  std::unique_ptr<TBoundQuery> Six = Bind(u"SELECT A FROM V6");
  EXPECT_EQ(SelectExpression(*Six, 0)->Position(), 1) << "six views down to T";
  // The error names V1, where the limit is passed, and is wrapped as a query error at column 8,
  // where A stands.
  ExpectEngineError([&] { Bind(u"SELECT A FROM V7"); }, 700,
                    u"An error was found in the query at line 1 and column 8 (An error occurred with the view V1 "
                    u"(Views cannot be nested more than 6 levels deep))");

  // ALTER VIEW can make two views read each other.
  TQRVView* V = AddCompiledView(u"V", u"SELECT A FROM T");
  AddCompiledView(u"W", u"SELECT A FROM V");
  // Giving V's column A the origin W.A makes V read W while W reads V. Binding then stops at the
  // same depth limit.
  static_cast<TQRVColumn*>(V->Columns().FindByName(u"A", true))->SetOrigin(u"W.A");
  ExpectEngineError([&] { Bind(u"SELECT A FROM W"); }, 700,
                    u"An error was found in the query at line 1 and column 8 (An error occurred with the view W "
                    u"(Views cannot be nested more than 6 levels deep))");
}

TEST_F(Binding, ParseReadsTheTextWithTheGrammarOfItsKind) {
  std::unique_ptr<TQRVCatalogExpr> Expr = NewExpr();
  // A plain expression reads with the expression grammar; here a binary + is the root.
  Expr->SetExpression(u"T.A + 1");
  TQRVExprToken* Root = Expr->Parse();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->TokenType(), ttBINARY);
  FreeTokenTree(Root);
  // Without the session's validator nothing binds the tree: a compile
  // keeps none.
  Expr->Compile();
  EXPECT_TRUE(Expr->Compiled());
  EXPECT_EQ(Expr->Tokens(), nullptr);

  TQRVCatalogQuery Query(nullptr);
  Query.SetCatalog(&Catalog);
  // A query reads with the query grammar, including a derived table and a schema-qualified name.
  Query.SetExpression(u"SELECT A FROM (SELECT A FROM Default.T) X");
  Root = Query.Parse();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->TokenType(), ttQUERY);
  FreeTokenTree(Root);
  // A stray closing parenthesis at column 17 makes Parse throw a query error.
  Query.SetExpression(u"SELECT A FROM T )");
  ExpectEngineError([&] { FreeTokenTree(Root = Query.Parse()); }, 700,
                    u"An error was found in the query at line 1 and column 17 (Expected end of query but instead "
                    u"found ))");

  TQRVCatalogStatement Statement(nullptr);
  Statement.SetCatalog(&Catalog);
  // A statement reads with the statement grammar and accepts the trailing semicolon.
  Statement.SetExpression(u"DROP TABLE T;");
  Root = Statement.Parse();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->TokenType(), ttDYNSTATEMENT);
  EXPECT_EQ(Root->TokenOperator(), toDROP);
  FreeTokenTree(Root);
  TQRVCatalogRoutine Body(nullptr);
  Body.SetCatalog(&Catalog);
  Body.SetExpression(u"PROCEDURE P() BEGIN END");
  Root = Body.Parse();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->TokenType(), ttPROCEDURE) << "a body of no stored routine reads as a procedure";
  FreeTokenTree(Root);

  // Column expressions: no user functions but in a generated column.
  std::unique_ptr<TQRVConfigObject> Obj = T->Columns().GetNewObject();
  // E is added to T only after its expressions are parsed, so T keeps its shape while the errors
  // are checked.
  auto* Column = static_cast<TQRVColumn*>(Obj.get());
  Column->SetName(u"E");
  Column->SetDataType(6);
  Column->SetComputed(true);
  Column->ComputeExpr()->SetExpression(u"A + F(1)");
  // A computed column may not call a user function. The error names the column and points at F in
  // column 5.
  ExpectEngineError([&] { FreeTokenTree(Root = Column->ComputeExpr()->Parse()); }, 700,
                    u"An error was found in the E computed column expression at line 1 and column 5 (Invalid "
                    u"expression F found, user-defined function references not allowed)");
  // The same text parses in a generated column.
  Column->SetGenerated(true);
  Column->GenerateExpr()->SetExpression(u"A + F(1)");
  Root = Column->GenerateExpr()->Parse();
  ASSERT_NE(Root, nullptr);
  FreeTokenTree(Root);
  T->Columns().Add(std::move(Obj));

  // Without a catalog a column expression reads with its list's parser.
  auto Loose = Create<TQRVColumns>(nullptr, nullptr);
  // Create makes a column list with no configuration or catalog, so its expressions parse only
  // with a parser set on the list.
  test::AddColumn(*Loose, {u"K", 6, 0, 0});
  TQRVColumn* K = Loose->GetColumn(0);
  K->SetComputed(true);
  K->ComputeExpr()->SetExpression(u"K * 2");
  EXPECT_EQ(K->ComputeExpr()->Parse(), nullptr) << "no parser given to the list";
  Loose->SetParser(&Parser);
  Root = K->ComputeExpr()->Parse();
  ASSERT_NE(Root, nullptr);
  FreeTokenTree(Root);
  K->SetDefaulted(true);
  K->DefaultExpr()->SetExpression(u"1");
  EXPECT_EQ(K->DefaultExpr()->Parse(), nullptr) << "a result set's default has no tree";
}

TEST_F(Binding, BuildWritesTheTreeOnOneLineWithTheConfigurationsBuilder) {
  TQRVExprBuilder Builder;
  std::unique_ptr<TQRVCatalogExpr> Expr = NewExpr();
  Expr->SetExpression(u"T.A +\r\n  1");
  TQRVExprToken* Root = Expr->Parse();
  EXPECT_EQ(Expr->Build(Root, false, false, false), u"") << "no builder, no text";
  // The indentation and line-break settings are set before Build to show that Build does not keep
  // them.
  Config.SetBuilder(&Builder);
  Builder.SetIndentationLevel(2);
  Builder.SetIncludeLineBreaks(true);
  // The text comes out on one line with quoted names, though the source had a line break.
  const std::u16string Text = Expr->Build(Root, true, true, false);
  EXPECT_EQ(Utf8(Text), "\"T\".\"A\" + 1");
  // Build leaves these settings on the shared builder. A caller that needs its own settings must
  // set them again afterwards.
  EXPECT_EQ(Builder.IndentationLevel(), -1);
  EXPECT_FALSE(Builder.IncludeLineBreaks());
  EXPECT_TRUE(Builder.IncludePlan());
  EXPECT_TRUE(Builder.IncludePlanCosts());
  EXPECT_EQ(Builder.ExpressionLiteral(), u"") << "the shared builder is left empty";
  FreeTokenTree(Root);

  // Both trees as read, before binding names the select items.
  std::unique_ptr<TQRVCatalogQuery> Q = Parsed(u"SELECT A FROM T WHERE B > 1");
  // Built before binding, the query writes the default ALL explicitly and gives the select item no
  // name.
  const std::string Query = "SELECT ALL \"A\" FROM \"T\" WHERE \"B\" > 1";
  EXPECT_EQ(Utf8(Q->Build(nullptr, false, false, false)), Query) << "nil builds the whole tree";
  TQRVCatalogStatement Statement(nullptr);
  Statement.SetCatalog(&Catalog);
  Statement.SetExpression(u"SELECT A FROM T WHERE B > 1");
  Root = Statement.Parse();
  // A statement parsed from the same text builds the same SELECT.
  EXPECT_EQ(Utf8(Statement.Build(Root, false, false, false)), Query);
  FreeTokenTree(Root);

  // A column list without a catalog writes with its own builder.
  auto Loose = Create<TQRVColumns>(nullptr, nullptr);
  test::AddColumn(*Loose, {u"K", 6, 0, 0});
  TQRVColumn* K = Loose->GetColumn(0);
  K->SetComputed(true);
  K->ComputeExpr()->SetExpression(u"K * 2");
  Loose->SetParser(&Parser);
  Root = K->ComputeExpr()->Parse();
  // The list has a parser but no builder yet, so Build gives empty text until SetBuilder.
  EXPECT_EQ(K->ComputeExpr()->Build(Root, false, false, false), u"");
  Loose->SetBuilder(&Builder);
  EXPECT_EQ(Utf8(K->ComputeExpr()->Build(Root, false, false, false)), "\"K\" * 2");
  FreeTokenTree(Root);
  // The configuration's builder is cleared because Builder is a local that goes out of scope here.
  Config.SetBuilder(nullptr);
}

}  // namespace
}  // namespace qrv
