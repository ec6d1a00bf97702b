// Compiling catalog expressions: routine, job, script and trigger bodies
// read with the grammar and the set of their owner (old bodies converted),
// and trees bound by the configuration's validator, with what validation
// opened released again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_bind_test_util.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvtrigger.h"
#include "catalog/qrvview.h"
#include "foundation/qrvcurrency.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_validate.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::Utf8;

// The first node of Kind (and Operator, unless toNONE) in the tree, top
// down; nil when there is none.
TQRVExprToken* FindCompileNode(TQRVExprToken* T, TQRVTokenType Kind, TQRVTokenOperator Operator) {
  if (T == nullptr) return nullptr;
  if (T->TokenType() == Kind && (Operator == toNONE || T->TokenOperator() == Operator)) return T;
  if (TQRVExprToken* Found = FindCompileNode(T->LeftToken(), Kind, Operator)) return Found;
  if (TQRVExprToken* Found = FindCompileNode(T->RightToken(), Kind, Operator)) return Found;
  for (int32_t I = 0; I < T->NumArguments(); ++I)
    if (TQRVExprToken* Found = FindCompileNode(T->ArgumentTokens(I), Kind, Operator)) return Found;
  return nullptr;
}

class CatalogCompile : public test::BindingFixture {
 protected:
  CatalogCompile() {
    Config.SetValidater(&Validater);
    Config.SetBuilder(&Builder);
  }
  ~CatalogCompile() override {
    Config.SetValidater(nullptr);
    Config.SetBuilder(nullptr);
  }

  TQRVTrigger* AddCompileTrigger(std::u16string_view Name, int32_t Time, int32_t Type = ttyInsert,
                                 TQRVBaseTable* On = nullptr) {
    TQRVBaseTable* Owner = On != nullptr ? On : T;
    std::unique_ptr<TQRVConfigObject> Obj = Owner->Triggers().GetNewObject();
    auto* Trigger = static_cast<TQRVTrigger*>(Obj.get());
    Trigger->SetName(Name);
    Trigger->SetActionTime(Time);
    Trigger->SetActionType(Type);
    return static_cast<TQRVTrigger*>(Owner->Triggers().Add(std::move(Obj)));
  }

  TQRVConstraint* AddCheck(std::u16string_view Name, std::u16string_view Text) {
    std::unique_ptr<TQRVConfigObject> Obj = T->Constraints().GetNewObject();
    auto* Check = static_cast<TQRVConstraint*>(Obj.get());
    Check->SetName(Name);
    Check->SetConstraintType(ctCheck);
    Check->CheckExpr()->SetExpression(Text);
    return static_cast<TQRVConstraint*>(T->Constraints().Add(std::move(Obj)));
  }

  TQRVExprValidater Validater{false};
  TQRVExprBuilder Builder;
};

// Each body is read by the reader of its owner's kind, with that owner's
// set; errors name the owner by its type word.
TEST_F(CatalogCompile, BodiesReadWithTheGrammarAndTheSetOfTheirOwner) {
  TQRVProcedure* P = AddProcedure(u"P");
  TQRVFunction* F = AddFunction(u"F");
  TQRVJob Job(&Config);
  Job.SetName(u"Nightly");
  TQRVTrigger* Before = AddCompileTrigger(u"Tb", tatBefore);
  TQRVTrigger* Error = AddCompileTrigger(u"Te", tatError);
  TQRVScriptRoutine Script(nullptr);
  Script.SetCatalog(&Catalog);
  TQRVCatalogRoutine Free(nullptr);
  Free.SetCatalog(&Catalog);

  struct TBodyCase {
    TQRVCatalogRoutine* Body;
    std::u16string Text;
    TQRVTokenType Root;   // ttNONE: an error
    std::u16string Error;  // the compile error's text
  };
  const std::vector<TBodyCase> Cases = {
      {&P->Definition(), u"PROCEDURE \"P\" (OUT a INTEGER) BEGIN DECLARE c CURSOR WITH RETURN FOR s; END",
       ttPROCEDURE, u""},
      {&F->Definition(), u"FUNCTION \"F\" (a INTEGER) RETURNS INTEGER BEGIN RETURN a; END", ttFUNCTION, u""},
      // A function returns a value, never a result cursor.
      {&F->Definition(),
       u"FUNCTION \"F\" () RETURNS INTEGER BEGIN DECLARE c CURSOR WITH RETURN FOR s; RETURN 1; END", ttNONE,
       u"An error was found in the F function at line 1 and column 56 (Invalid expression WITH found, result "
       u"cursor declarations not allowed)"},
      {&P->Definition(), u"PROCEDURE \"P\" () BEGIN END;\r\nSELECT 1", ttNONE,
       u"An error was found in the P procedure at line 1 and column 27 (Expected end of expression but instead "
       u"found ;)"},
      {&Job.Definition(), u"JOB \"Nightly\"\r\nBEGIN\r\nUSE Other;\r\nSTART TRANSACTION ON TABLES Other.W;\r\nEND", ttJOB, u""},
      {&Job.Definition(), u"JOB \"Nightly\"\r\nBEGIN\r\nRAISE;\r\nEND", ttNONE,
       u"An error was found in the Nightly job at line 3 and column 1 (Invalid expression RAISE found, exception "
       u"handling statements and functions not allowed)"},
      {&Before->Definition(), u"TRIGGER \"Tb\" BEGIN SET NewRow.A = 1; END", ttTRIGGER, u""},
      {&Before->Definition(), u"TRIGGER \"Tb\" BEGIN RETRY; END", ttNONE,
       u"An error was found in the Tb trigger at line 1 and column 20 (Invalid expression RETRY found, exception "
       u"handling statements and functions not allowed)"},
      {&Error->Definition(), u"TRIGGER \"Te\" BEGIN RETRY; END", ttTRIGGER, u""},
      {&Script, u"SCRIPT (IN a INTEGER) BEGIN USE Other; RAISE; END", ttSCRIPT, u""},
      {&Free, u"PROCEDURE \"X\" () BEGIN END", ttPROCEDURE, u""},
  };
  for (const TBodyCase& Case : Cases) {
    SCOPED_TRACE(Utf8(Case.Text));
    Case.Body->SetExpression(Case.Text);
    if (Case.Root == ttNONE) {
      ExpectEngineError(
          [&] {
            TQRVExprToken* Parsed = Case.Body->Parse();
            FreeTokenTree(Parsed);
          },
          700, Case.Error);
      continue;
    }
    TQRVExprToken* Root = Case.Body->Parse();
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(Root->TokenType(), Case.Root);
    FreeTokenTree(Root);
  }
  Config.SetParser(nullptr);
  EXPECT_EQ(P->Definition().Parse(), nullptr) << "no parser, no tree";
  Config.SetParser(&Parser);
}

// Valid procedure, function and job bodies compile through the
// configuration's validator: parameters, variables, cursors and
// statements bound, a result cursor recorded with the routine.
TEST_F(CatalogCompile, ValidRoutineAndJobBodiesCompile) {
  TQRVProcedure* P = AddProcedure(u"P");
  TQRVFunction* F = AddFunction(u"F");
  TQRVJob Job(&Config);
  Job.SetName(u"Nightly");
  struct TCompileCase {
    TQRVCatalogRoutine* Body;
    std::u16string Text;
  };
  const std::vector<TCompileCase> Cases = {
      {&P->Definition(),
       u"PROCEDURE \"P\" (IN a INTEGER, OUT b INTEGER) BEGIN DECLARE c CURSOR WITH RETURN FOR s; DECLARE x INTEGER "
       u"DEFAULT a; SET b = x + 1; PREPARE s FROM 'SELECT A FROM T'; OPEN c; END"},
      {&F->Definition(),
       u"FUNCTION \"F\" (a INTEGER) RETURNS INTEGER BEGIN DECLARE x INTEGER; SET x = a * 2; IF x > 10 THEN SET x "
       u"= 10; END IF; RETURN x; END"},
      {&Job.Definition(),
       u"JOB \"Nightly\"\r\nBEGIN\r\nSTART TRANSACTION ON TABLES 'T';\r\nEXECUTE IMMEDIATE 'DELETE FROM T';\r\n"
       u"COMMIT;\r\nEND"},
  };
  for (const TCompileCase& Case : Cases) {
    SCOPED_TRACE(Utf8(Case.Text));
    Case.Body->SetExpression(Case.Text);
    Case.Body->Compile();
    EXPECT_TRUE(Case.Body->Compiled());
    ASSERT_NE(Case.Body->Tokens(), nullptr);
  }
  const TQRVExprToken* Procedure = P->Definition().Tokens();
  const TQRVExprToken* Set = FindCompileNode(const_cast<TQRVExprToken*>(Procedure), ttCONTROL, toSET);
  ASSERT_NE(Set, nullptr);
  EXPECT_EQ(Set->ArgumentTokens(0)->LeftToken()->TokenType(), ttPARAMREF);
  EXPECT_EQ(Set->ArgumentTokens(0)->RightToken()->LeftToken()->TokenType(), ttVARIABLEREF);
  ASSERT_NE(Procedure->ArgumentTokens(RoutineSlot::ResultCursor), nullptr);
  EXPECT_EQ(Procedure->ArgumentTokens(RoutineSlot::ResultCursor)->TokenType(), ttSTATEMENTREF);

  F->Definition().SetExpression(u"FUNCTION \"F\" (a INTEGER) RETURNS INTEGER BEGIN SET a = 1; RETURN a; END");
  ExpectEngineError([&] { F->Definition().Compile(); }, 700,
                    u"An error was found in the F function at line 1 and column 52 (Invalid expression a found, a "
                    u"value cannot be assigned to an INPUT parameter)");
  EXPECT_EQ(F->Definition().Tokens(), nullptr);
}

// Bodies stored before 2.04 named their transaction tables by bare
// words; they are read as the texts they meant.
TEST_F(CatalogCompile, BodiesStoredBefore204ReadTheirDynamicNamesAsTexts) {
  const Currency CatalogVersion = Catalog.Version();
  const Currency ConfigVersion = Config.Version();
  for (const int64_t Raw : {20300, 20400}) {
    const Currency Version = Currency::FromRaw(Raw);
    SCOPED_TRACE(Raw);
    // Each owner stamps its routine version from its catalog or
    // configuration whenever its text changes.
    Catalog.SetVersion(Version);
    Config.SetVersion(Version);
    TQRVProcedure* P = AddProcedure(u"P" + std::u16string(Raw == 20300 ? u"Old" : u"New"),
                                    0, u"PROCEDURE \"P\" () BEGIN START TRANSACTION ON TABLES Orders; END");
    TQRVFunction* F =
        AddFunction(u"F" + std::u16string(Raw == 20300 ? u"Old" : u"New"), 0,
                    u"FUNCTION \"F\" () RETURNS INTEGER BEGIN START TRANSACTION ON TABLES Orders; RETURN 1; END");
    TQRVJob Job(&Config);
    Job.SetName(u"J");
    Job.Definition().SetExpression(u"JOB \"J\" BEGIN START TRANSACTION ON TABLES Orders; END");
    TQRVTrigger* Trigger = AddCompileTrigger(u"T" + std::u16string(Raw == 20300 ? u"Old" : u"New"), tatAfter);
    Trigger->Definition().SetExpression(u"TRIGGER \"T\" BEGIN START TRANSACTION ON TABLES Orders; END");
    EXPECT_EQ(P->RoutineVersion(), Version);
    EXPECT_EQ(Job.RoutineVersion(), Version);
    EXPECT_EQ(Trigger->RoutineVersion(), Version);
    for (TQRVCatalogRoutine* Body : std::vector<TQRVCatalogRoutine*>{&P->Definition(), &F->Definition(),
                                                                     &Job.Definition(), &Trigger->Definition()}) {
      SCOPED_TRACE(Utf8(Body->GetTypeName()));
      TQRVExprToken* Root = Body->Parse();
      ASSERT_NE(Root, nullptr);
      const TQRVExprToken* Start = FindCompileNode(Root, ttCONTROL, toSTARTTRANS);
      ASSERT_NE(Start, nullptr);
      const TQRVExprToken* Table = Start->ArgumentTokens(0)->ArgumentTokens(0);
      if (Raw == 20300) {
        EXPECT_EQ(Table->TokenType(), ttCONST);
        EXPECT_EQ(Table->TokenConstant(), u"Orders");
      } else {
        EXPECT_EQ(Table->TokenType(), ttCOLUMNREF);
        EXPECT_EQ(Table->Name(), u"Orders");
      }
      FreeTokenTree(Root);
    }
  }
  Catalog.SetVersion(CatalogVersion);
  Config.SetVersion(ConfigVersion);
}

// A check constraint binds its columns in its table through the
// configuration's validator and records what it read; a failing compile
// keeps no tree and no references.
TEST_F(CatalogCompile, ChecksBindThroughTheConfigurationsValidator) {
  TQRVConstraint* Check = AddCheck(u"Positive", u"B > A");
  Check->CheckExpr()->Compile();
  const TQRVExprToken* Root = Check->CheckExpr()->Tokens();
  ASSERT_NE(Root, nullptr);
  for (const auto& [Operand, Column] : {std::pair{Root->LeftToken(), B}, std::pair{Root->RightToken(), A}}) {
    EXPECT_EQ(Operand->TokenType(), ttCOLUMNREF);
    EXPECT_EQ(Operand->Position(), Column->Position());
    EXPECT_EQ(Operand->DataType(), 6);
  }
  ASSERT_EQ(Check->ReferencedCheckColumns()->Count(), 2);
  EXPECT_EQ(Check->ReferencedCheckColumns()->GetColumn(0), A) << "sorted by ID";

  TQRVConstraint* Missing = AddCheck(u"Missing", u"A > 0 AND Z > 0");
  ExpectEngineError([&] { Missing->CheckExpr()->Compile(); }, 700,
                    u"An error was found in the Missing check constraint expression at line 1 and column 11 (The "
                    u"column Z does not exist in the table T)");
  EXPECT_EQ(Missing->CheckExpr()->Tokens(), nullptr);
  EXPECT_FALSE(Missing->CheckExpr()->Compiled());
  EXPECT_EQ(Missing->ReferencedCheckColumns()->Count(), 0);

  // Without a validator nothing binds: the compile keeps no tree.
  Config.SetValidater(nullptr);
  TQRVConstraint* Unbound = AddCheck(u"Unbound", u"A > 0");
  Unbound->CheckExpr()->Compile();
  EXPECT_TRUE(Unbound->CheckExpr()->Compiled());
  EXPECT_EQ(Unbound->CheckExpr()->Tokens(), nullptr);
}

// Column expressions must yield their column's type; a column list
// without a catalog binds with its own validator, to sibling columns.
TEST_F(CatalogCompile, ColumnExpressionsValidateAgainstTheirColumnsType) {
  std::unique_ptr<TQRVConfigObject> Obj = T->Columns().GetNewObject();
  auto* E = static_cast<TQRVColumn*>(Obj.get());
  E->SetName(u"E");
  E->SetDataType(6);
  E->SetComputed(true);
  E->ComputeExpr()->SetExpression(u"B");
  T->Columns().Add(std::move(Obj));
  E->ComputeExpr()->Compile();
  ASSERT_NE(E->ComputeExpr()->Tokens(), nullptr);
  EXPECT_EQ(E->ComputeExpr()->Tokens()->Position(), B->Position());
  E->ComputeExpr()->SetExpression(u"'text'");
  ExpectEngineError([&] { E->ComputeExpr()->Compile(); }, 700,
                    u"An error was found in the E computed column expression at line 1 and column 1 (Expected "
                    u"NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, "
                    u"Interval Minute, Interval Second, or Interval MSecond expression but instead found 'text')");
  EXPECT_EQ(E->ComputeExpr()->Tokens(), nullptr);

  auto Loose = Create<TQRVColumns>(nullptr, nullptr);
  test::AddColumn(*Loose, {u"K", 6, 0, 0});
  test::AddColumn(*Loose, {u"L", 6, 0, 0});
  Loose->SetParser(&Parser);
  Loose->SetBuilder(&Builder);
  TQRVColumn* K = Loose->GetColumn(0);
  TQRVColumn* L = Loose->GetColumn(1);
  K->SetOriginPosition(7);
  L->SetComputed(true);
  L->ComputeExpr()->SetExpression(u"K");
  L->ComputeExpr()->Compile();
  EXPECT_EQ(L->ComputeExpr()->Tokens(), nullptr) << "a list without a validator binds nothing";
  Loose->SetValidater(&Validater);
  L->ComputeExpr()->Decompile();
  L->ComputeExpr()->Compile();
  ASSERT_NE(L->ComputeExpr()->Tokens(), nullptr);
  EXPECT_EQ(L->ComputeExpr()->Tokens()->Position(), 7) << "the sibling's origin position";
  L->ComputeExpr()->SetExpression(u"Z");
  ExpectEngineError([&] { L->ComputeExpr()->Compile(); }, 700,
                    u"An error was found in the L computed column expression at line 1 and column 1 (The column Z "
                    u"does not exist)");
}

// A COLLATE clause in a computed column binds the same collation with or
// without a catalog (a cursor's copy of the columns has none); a name no
// configuration knows is refused either way.
TEST_F(CatalogCompile, ACollateClauseBindsAlikeWithAndWithoutACatalog) {
  auto Computed = [](TQRVColumns& Columns, const std::u16string& Text) {
    std::unique_ptr<TQRVConfigObject> Obj = Columns.GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(u"Collated" + IntToText(Columns.Count()));
    Column->SetDataType(1);
    Column->SetLength(20);
    Column->SetComputed(true);
    Column->ComputeExpr()->SetExpression(Text);
    Columns.Add(std::move(Obj));
    return Column;
  };
  auto Loose = Create<TQRVColumns>(nullptr, nullptr);
  test::AddColumn(*Loose, {u"C", 1, 0, 20});
  Loose->SetParser(&Parser);
  Loose->SetValidater(&Validater);
  Loose->SetBuilder(&Builder);
  for (const char16_t* Name : {u"DEU", u"deu_ci", u"DEU_AI_CI", u"ANSI", u"ansi_ci"}) {
    SCOPED_TRACE(Utf8(Name));
    const std::u16string Text = u"C COLLATE " + std::u16string(Name);
    TQRVColumn* InCatalog = Computed(T->Columns(), Text);
    TQRVColumn* Without = Computed(*Loose, Text);
    InCatalog->ComputeExpr()->Compile();
    Without->ComputeExpr()->Compile();
    ASSERT_NE(InCatalog->ComputeExpr()->Tokens(), nullptr);
    ASSERT_NE(Without->ComputeExpr()->Tokens(), nullptr);
    EXPECT_EQ(Without->ComputeExpr()->Tokens()->Collation(), InCatalog->ComputeExpr()->Tokens()->Collation());
  }
  EXPECT_EQ(CollationToLocale(Loose->GetColumn(2)->ComputeExpr()->Tokens()->Collation()), 1031u);
  TQRVColumn* Unknown = Computed(*Loose, u"C COLLATE XYZ_CI");
  ExpectEngineError([&] { Unknown->ComputeExpr()->Compile(); }, 700,
                    u"An error was found in the Collated6 computed column expression at line 1 and column 11 (The "
                    u"collation XYZ does not exist)");
}

// A trigger's condition must be Boolean (an integer counts as one).
TEST_F(CatalogCompile, TriggerConditionsMustBeBoolean) {
  TQRVTrigger* Trigger = AddCompileTrigger(u"Tc", tatAfter);
  Trigger->Definition().SetExpression(u"TRIGGER \"Tc\" BEGIN END");
  TQRVTriggerExpr& Condition = Trigger->ConditionExpr();
  Condition.SetExpression(u"TRUE");
  Trigger->Compile();
  EXPECT_NE(Condition.Tokens(), nullptr);
  Condition.SetExpression(u"NewRow.C");
  ExpectEngineError([&] { Trigger->Compile(); }, 700,
                    u"An error was found in the Tc check constraint expression at line 1 and column 1 (Expected "
                    u"NULL, Boolean, SmallInt, Integer, or BigInt expression but instead found \"NewRow\".\"C\")");
}

// The row column references of a trigger's routine and condition bind to
// the routine's row variables by their qualifier, as the trigger kind has
// them, and to the columns of the trigger's table; the columns read
// through each row are recorded with the trigger.
TEST_F(CatalogCompile, TriggerRowColumnsBindToTheTriggersTable) {
  TQRVTrigger* Trigger = AddCompileTrigger(u"Tu", tatBefore, ttyUpdate);
  Trigger->Definition().SetExpression(u"TRIGGER \"Tu\" BEGIN SET NewRow.A = oldrow.A + 1; END");
  Trigger->ConditionExpr().SetExpression(u"NEWROW.B > OldRow.B");
  Trigger->Compile();

  TQRVExprToken* Routine = Trigger->Definition().Tokens();
  ASSERT_NE(Routine, nullptr);
  const TQRVExprToken* Rows = Routine->ArgumentTokens(RoutineSlot::RowVariables);
  const TQRVExprToken* Set = FindCompileNode(Routine, ttCONTROL, toSET);
  ASSERT_NE(Set, nullptr);
  const TQRVExprToken* Target = Set->ArgumentTokens(0)->LeftToken();
  const TQRVExprToken* Read = Set->ArgumentTokens(0)->RightToken()->LeftToken();
  for (const auto& [Ref, Row] : {std::pair{Target, RowVariable::New}, std::pair{Read, RowVariable::Old}}) {
    EXPECT_EQ(Ref->TokenType(), ttROWCOLUMNREF);
    EXPECT_EQ(Ref->SourceToken(), Rows->ArgumentTokens(Row));
    EXPECT_EQ(Ref->Position(), A->Position());
    EXPECT_EQ(Ref->DataType(), A->DataType());
  }
  TQRVExprToken* Condition = Trigger->ConditionExpr().Tokens();
  ASSERT_NE(Condition, nullptr);
  EXPECT_EQ(Condition->LeftToken()->SourceToken(), Rows->ArgumentTokens(RowVariable::New));
  EXPECT_EQ(Condition->RightToken()->SourceToken(), Rows->ArgumentTokens(RowVariable::Old));
  EXPECT_EQ(Condition->LeftToken()->Position(), B->Position());

  const auto Names = [](const TQRVSelectedColumns& List) {
    std::vector<std::u16string> Out;
    for (int32_t I = 0; I < List.Count(); ++I) Out.push_back(List.GetColumn(I)->Name());
    return Out;
  };
  EXPECT_EQ(Names(Trigger->ReferencedOldRowColumns()), (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(Names(Trigger->ReferencedNewRowColumns()), (std::vector<std::u16string>{u"A", u"B"}));
  Trigger->Decompile();
  EXPECT_EQ(Trigger->ReferencedOldRowColumns().Count(), 0);
}

// Derived tables through the validator itself: each becomes a temporary
// view of the Default schema named after its alias, its columns bound
// through the view to T's, announced once and removed once when the tree
// goes; a failing derived query leaves no view behind.
TEST_F(CatalogCompile, DerivedTablesBindAsTemporaryViewsThroughTheValidator) {
  std::vector<std::u16string> Added, Removed;
  Catalog.SetOnAddTemporaryView([&](TQRVView* View) { Added.push_back(View->Name()); });
  Catalog.SetOnRemoveTemporaryView([&](TQRVView*& View) {
    Removed.push_back(View->Name());
    Default().TemporaryViews().Remove(View).reset();
    View = nullptr;
  });
  TQRVTemporaryViews& Views = Default().TemporaryViews();
  {
    TQRVCatalogQuery Query(nullptr);
    Query.SetCatalog(&Catalog);
    Query.SetExpression(
        u"SELECT X.A, Y.C FROM (SELECT A, B FROM T WHERE B > 1) AS X "
        u"INNER JOIN (SELECT B, C FROM T) AS Y ON X.A = Y.B");
    Query.Compile();
    ASSERT_EQ(Views.Count(), 2);
    const TQRVExprToken* From = Query.Tokens()->ArgumentTokens(QuerySlot::From);
    for (int32_t I = 0; I < 2; ++I) {
      SCOPED_TRACE(I);
      TQRVView* View = Views.GetView(I);
      EXPECT_EQ(View->Name(), I == 0 ? u"X1" : u"Y1");
      EXPECT_EQ(View->InternalName(), I == 0 ? u"X" : u"Y");
      EXPECT_TRUE(View->Temporary());
      EXPECT_EQ(ColumnNames(*View), I == 0 ? "~__RowID A B" : "~__RowID B C");
      EXPECT_EQ(From->ArgumentTokens(I)->ID(), View->ID());
      EXPECT_EQ(From->ArgumentTokens(I)->Name(), View->Name());
    }
    // The outer columns bind through the updateable views to T's own
    // columns: A at 1, C at 3.
    const TQRVExprToken* List = Query.Tokens()->ArgumentTokens(QuerySlot::SelectList);
    const TQRVExprToken* XA = List->ArgumentTokens(0)->ArgumentTokens(SelectColumnSlot::Expression);
    const TQRVExprToken* YC = List->ArgumentTokens(1)->ArgumentTokens(SelectColumnSlot::Expression);
    EXPECT_EQ(XA->Position(), 1);
    EXPECT_EQ(XA->DataType(), A->DataType());
    EXPECT_EQ(YC->Position(), 3);
    EXPECT_EQ(YC->DataType(), C->DataType());
    EXPECT_EQ(Added, (std::vector<std::u16string>{u"X1", u"Y1"}));
    EXPECT_TRUE(Removed.empty());
    EXPECT_FALSE(Catalog.Modified()) << "derived tables are no change of the catalog";
  }
  EXPECT_EQ(Removed, (std::vector<std::u16string>{u"X1", u"Y1"}));
  EXPECT_EQ(Views.Count(), 0);

  Added.clear();
  Removed.clear();
  TQRVCatalogQuery Failing(nullptr);
  Failing.SetCatalog(&Catalog);
  Failing.SetExpression(u"SELECT Z.A FROM (SELECT Missing FROM T) AS Z");
  ExpectEngineError([&] { Failing.Compile(); }, 700,
                    u"An error was found in the query at line 1 and column 25 (The column Missing does not exist "
                    u"in the table T)");
  EXPECT_EQ(Views.Count(), 0);
  EXPECT_EQ(Added.size(), Removed.size());
}

// The stored functions and procedures a trigger's body calls are recorded
// with the trigger once each, sorted by ID, so that a rename or a drop of
// one reaches the trigger; a decompile forgets them.
TEST_F(CatalogCompile, TriggerRecordsTheRoutinesItsBodyCalls) {
  TQRVFunction* Second = AddFunction(u"G", 0, u"FUNCTION G() RETURNS INTEGER BEGIN RETURN 2; END");
  TQRVFunction* First = AddFunction(u"F");
  for (TQRVFunction* Function : {Second, First}) {
    Function->ResultParam().SetParamType(rpResult);
    Function->ResultParam().SetDataType(6);
  }
  TQRVProcedure* Called = AddProcedure(u"P");
  AddProcedure(u"Q", 0, u"PROCEDURE Q() BEGIN END");
  TQRVTrigger* Trigger = AddCompileTrigger(u"Tr", tatBefore, ttyInsert);
  Trigger->Definition().SetExpression(
      u"TRIGGER \"Tr\" BEGIN SET NewRow.A = F() + G() + F(); CALL P(); CALL P(); END");
  Trigger->Compile();

  const auto Listed = [](const TQRVSelectedConfigObjects& List) {
    std::vector<std::u16string> Out;
    for (int32_t I = 0; I < List.Count(); ++I) Out.push_back(List.GetConfigObject(I)->Name());
    return Out;
  };
  // G was made first, so it holds the lower ID.
  ASSERT_LT(Second->ID(), First->ID());
  EXPECT_EQ(Listed(Trigger->ReferencedFunctions()), (std::vector<std::u16string>{u"G", u"F"}));
  EXPECT_EQ(Listed(Trigger->ReferencedProcedures()), (std::vector<std::u16string>{u"P"}));
  EXPECT_EQ(Trigger->ReferencedProcedures().GetConfigObject(0), Called);
  Trigger->Decompile();
  EXPECT_EQ(Trigger->ReferencedFunctions().Count(), 0);
  EXPECT_EQ(Trigger->ReferencedProcedures().Count(), 0);
}

// A row the trigger kind does not have, a bare column, an unknown column
// and a column the trigger's own table lacks each fail at the reference.
TEST_F(CatalogCompile, TriggerRowColumnsTheTriggerCannotReadFail) {
  TQRVTrigger* Insert = AddCompileTrigger(u"Ti", tatAfter, ttyInsert);
  TQRVTrigger* Delete = AddCompileTrigger(u"Td", tatAfter, ttyDelete);
  TQRVTrigger* OnU = AddCompileTrigger(u"Tv", tatBefore, ttyUpdate, U);
  struct TRowRefCase {
    TQRVTrigger* Trigger;
    std::u16string Body;
    std::u16string Condition;
    std::u16string Error;
  };
  const std::vector<TRowRefCase> Cases = {
      {Insert, u"TRIGGER \"Ti\" BEGIN SET NewRow.A = OldRow.A; END", u"",
       u"An error was found in the Ti trigger at line 1 and column 35 (Invalid expression \"OldRow\".\"A\" "
       u"found, the column reference must be prefaced with a row identifier)"},
      {Delete, u"TRIGGER \"Td\" BEGIN DECLARE x INTEGER; SET x = NewRow.A; END", u"",
       u"An error was found in the Td trigger at line 1 and column 47 (Invalid expression \"NewRow\".\"A\" "
       u"found, the column reference must be prefaced with a row identifier)"},
      {Insert, u"TRIGGER \"Ti\" BEGIN END", u"A > 0",
       u"An error was found in the Ti check constraint expression at line 1 and column 1 (Invalid expression "
       u"\"A\" found, the column reference must be prefaced with a row identifier)"},
      {Insert, u"TRIGGER \"Ti\" BEGIN SET NewRow.Z = 1; END", u"",
       u"An error was found in the Ti trigger at line 1 and column 24 (The column Z does not exist in the table "
       u"T)"},
      {Insert, u"TRIGGER \"Ti\" BEGIN END", u"NewRow.Z IS NULL",
       u"An error was found in the Ti check constraint expression at line 1 and column 1 (The column Z does not "
       u"exist in the table T)"},
      {OnU, u"TRIGGER \"Tv\" BEGIN SET NewRow.A = 1; END", u"",
       u"An error was found in the Tv trigger at line 1 and column 24 (The column A does not exist in the table "
       u"U)"},
      {OnU, u"TRIGGER \"Tv\" BEGIN END", u"OldRow.A = 1",
       u"An error was found in the Tv check constraint expression at line 1 and column 1 (The column A does not "
       u"exist in the table U)"},
  };
  for (const TRowRefCase& Case : Cases) {
    SCOPED_TRACE(Utf8(Case.Body + u" WHEN " + Case.Condition));
    Case.Trigger->Definition().SetExpression(Case.Body);
    Case.Trigger->ConditionExpr().SetExpression(Case.Condition);
    ExpectEngineError([&] { Case.Trigger->Compile(); }, 700, Case.Error);
  }
}

// An expression whose parse opens a qualified database, so that a failing
// validation has something to release.
class TOpeningExpr : public TQRVCatalogExpr {
 public:
  using TQRVCatalogExpr::TQRVCatalogExpr;
  TQRVExprToken* Parse() override {
    TQRVExprToken* Root = TQRVCatalogExpr::Parse();
    TQRVExprToken* Left = Root->LeftToken();
    Left->SetDatabaseName(u"Other");
    OpenQualifiedDatabase(Left);
    return Root;
  }
};

// What validation opened is closed again, when it fails and on Unlock,
// and binding is back in the expression's own catalog either way.
// A stored view compiles through the configuration's validator itself:
// its select columns are named and typed, and a condition on its one
// table moves to that table.
TEST_F(CatalogCompile, ViewsCompileThroughTheValidator) {
  TQRVView* View = AddView(u"Totals", 0, u"SELECT A, B AS Total, A FROM T WHERE A = 1 AND B > 2");
  View->Compile();
  const TQRVExprToken* Root = View->Definition().Tokens();
  ASSERT_NE(Root, nullptr);
  const TQRVExprToken* List = Root->ArgumentTokens(QuerySlot::SelectList);
  ASSERT_EQ(List->NumArguments(), 3);
  const char16_t* Names[] = {u"A", u"Total", u"A1"};
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_EQ(List->ArgumentTokens(I)->CorrelationName(), Names[I]);
    EXPECT_EQ(List->ArgumentTokens(I)->DataType(), 6);
  }
  EXPECT_EQ(Root->ArgumentTokens(QuerySlot::Where), nullptr);
  const TQRVExprToken* Table = Root->ArgumentTokens(QuerySlot::From)->ArgumentTokens(0);
  EXPECT_EQ(Table->ArgumentTokens(TableRefSlot::Conditions)->NumArguments(), 1);

  TQRVView* Wrong = AddView(u"Wrong", 0, u"SELECT A FROM T, T");
  ExpectEngineError([&] { Wrong->Compile(); }, 700,
                    u"An error was found in the Wrong view at line 1 and column 18 (Invalid expression \"T\" found, "
                    u"duplicate table or table correlation name found)");
}

TEST_F(CatalogCompile, ValidationReleasesWhatItOpenedAndReturnsToItsCatalog) {
  TOpeningExpr Failing(nullptr);
  Failing.SetCatalog(&Catalog);
  Failing.SetExpression(u"X > 1");
  EXPECT_THROW(Failing.Compile(), EQRVException);
  EXPECT_EQ(Begins["Other"], 1);
  EXPECT_EQ(Ends["Other"], 1) << "the failed validation was unlocked";
  EXPECT_EQ(Failing.Catalog(), &Catalog);

  // A USE inside a job switches binding; Unlock leaves the database and
  // returns to the own catalog.
  TQRVConfigRoutine Body(nullptr);
  Body.SetCatalog(&Catalog);
  Body.SetExpression(u"JOB \"J\" BEGIN USE Other; END");
  TQRVExprToken* Root = Body.Parse();
  Body.SetTokens(Root);
  FreeTokenTree(Root);
  TQRVExprToken* Use = FindCompileNode(Body.Tokens(), ttCONTROL, toUSEDB);
  ASSERT_NE(Use, nullptr);
  Body.EnterDatabase(Use->ArgumentTokens(0));
  EXPECT_EQ(Body.Catalog(), &OtherCatalog);
  EXPECT_EQ(Begins["Other"], 2);
  Body.Unlock();
  EXPECT_EQ(Ends["Other"], 2);
  EXPECT_FALSE(Use->ArgumentTokens(0)->DatabaseOpen());
  EXPECT_EQ(Body.Catalog(), &Catalog);
  Body.Unlock();
  EXPECT_EQ(Ends["Other"], 2) << "a database left once is not left again";
}

}  // namespace
}  // namespace qrv
