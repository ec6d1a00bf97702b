// Defaults, generated columns and check constraints of the row writes,
// answered by the scripted evaluator. Catalog expressions have no parser
// here, so each expression gets a one-node tree of its own (SetTokens
// counts it compiled, and the open prepares it like a parsed one); the
// evaluator answers that tree from the row values of its context.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "helpers/qrvtempdir.h"
#include "sql/qrvexpr.h"
#include "storage/qrvrowwrites_util.h"
#include "storage/table_file_test_util.h"

namespace qrv::test {
namespace {

// E(K INTEGER NOT NULL, D INTEGER DEFAULT 7, A INTEGER, G INTEGER
// GENERATED AS A * 2, primary key PK (K), check CK A < 100).
class ExpressionColumnsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    F = std::make_unique<StorageFixture>(Path("db"));
    TableSpec Spec;
    Spec.Name = u"E";
    Spec.Integer(u"K").Required = true;
    Spec.Integer(u"D");
    Spec.Integer(u"A");
    Spec.Integer(u"G");
    Spec.Key(ctPrimaryKey, u"PK", {u"K"});
    Table = CreateTable(*F, Spec);
    AddExpressions();
    GiveTrees();
    F->Evaluator().OnEvaluate = [this](TQRVExprToken* Tokens, TQRVEvaluatorContext& Context) {
      return Answer(Tokens, Context);
    };
    M = &OpenTable(*F, *Table);
  }
  void TearDown() override {
    if (F) CloseTables(*F);
    F.reset();
    TempDirTest::TearDown();
  }

  TQRVColumn& Column(const std::u16string& Name) const { return *detail::FindColumn(*Table, Name); }
  TQRVConstraint& Check() const { return *static_cast<TQRVConstraint*>(Table->Constraints().FindByName(u"CK", true)); }

  // The expressions as CREATE TABLE leaves them: texts only.
  void AddExpressions() {
    VostrelDatabase& Db = F->Database().Vostrel();
    Db.Manager().BeginUpdate();
    try {
      Column(u"D").SetDefaulted(true);
      Column(u"D").DefaultExpr()->SetExpression(u"7");
      Column(u"G").SetGenerated(true);
      Column(u"G").GenerateExpr()->SetExpression(u"A * 2");
      std::unique_ptr<TQRVConfigObject> Obj = Table->Constraints().GetNewObject();
      auto* Constraint = static_cast<TQRVConstraint*>(Obj.get());
      Constraint->SetName(u"CK");
      Constraint->SetConstraintType(ctCheck);
      Constraint->CheckExpr()->SetExpression(u"A < 100");
      Table->Constraints().Add(std::move(Obj));
      Table->Columns().Validate();  // lays the row out again: the selections
      Table->SetCheckSum();
      Db.Manager().EndUpdate();
    } catch (...) {
      Db.Manager().CancelUpdate();
      throw;
    }
    ASSERT_TRUE(Table->Columns().HasDefaultColumns());
    ASSERT_TRUE(Table->Columns().HasGeneratedColumns());
  }
  static TQRVExprToken* GiveTree(TQRVCompiledExpr& Expr, int32_t DataType) {
    auto* Node = new TQRVExprToken();
    Node->SetDataType(DataType);  // the result value takes the tree's type
    Expr.SetTokens(Node);
    if (Expr.OwnsTokens()) delete Node;  // the expression keeps a copy
    return Expr.Tokens();
  }
  void GiveTrees() {
    DefaultTree = GiveTree(*Column(u"D").DefaultExpr(), dtInteger);
    GenerateTree = GiveTree(*Column(u"G").GenerateExpr(), dtInteger);
    CheckTree = GiveTree(*Check().CheckExpr(), dtBoolean);
  }
  // 7; A * 2; A < 100, each NULL when A is, from the context's row.
  bool Answer(TQRVExprToken* Tokens, TQRVEvaluatorContext& Context) {
    ScriptedEvaluator& E = F->Evaluator();
    if (Tokens == DefaultTree) {
      ++Defaults;
      E.ResultValue(Tokens).SetAsInteger(7);
      return true;
    }
    if (Tokens != GenerateTree && Tokens != CheckTree) return false;
    TQRVRowValues* Row = Context.CurrentRowValues();
    EXPECT_NE(Row, nullptr);
    if (Row == nullptr) return false;
    TQRVValue& A = *Row->Items(ColumnPosition(*M, u"A"));
    TQRVValue& Result = E.ResultValue(Tokens);
    if (A.GetNull()) {
      Result.SetNull(true);
    } else if (Tokens == GenerateTree) {
      ++Generations;
      Result.SetAsInteger(A.AsInteger() * 2);
    } else {
      ++Checks;
      Result.SetAsBoolean(A.AsInteger() < 100);
    }
    return true;
  }

  WrittenRow Insert(int32_t K, int32_t A, const int32_t* D = nullptr) {
    RowBuffer Row(*M);
    Row[ColumnPosition(*M, u"K")].SetAsInteger(K);
    Row[ColumnPosition(*M, u"A")].SetAsInteger(A);
    if (D != nullptr) Row[ColumnPosition(*M, u"D")].SetAsInteger(*D);
    return InsertValues(*M, *Row);
  }
  int32_t Stored(int32_t Number, const std::u16string& Name) {
    return StoredRow(*M, Number)[ColumnPosition(*M, Name)].AsInteger();
  }
  bool StoredNull(int32_t Number, const std::u16string& Name) {
    return StoredRow(*M, Number)[ColumnPosition(*M, Name)].GetNull();
  }
  // Files and cache as they stand; Unchanged compares with them.
  void Snapshot() {
    RowsBefore = ReadWholeFile(*F->Files(), M->GetRowsetManager()->FullFileName());
    IndexBefore = ReadWholeFile(*F->Files(), M->GetIndexManager()->FullFileName());
    LastRowID = M->GetRowsetManager()->LastRowID();
    LastVersion = M->GetRowsetManager()->LastVersion();
    RowCount = M->RowCount();
  }
  void ExpectUnchanged() {
    EXPECT_EQ(M->RowCount(), RowCount);
    EXPECT_EQ(M->GetRowsetManager()->LastRowID(), LastRowID);
    EXPECT_EQ(M->GetRowsetManager()->LastVersion(), LastVersion);
    EXPECT_FALSE(M->GetRowsetManager()->Modified());
    EXPECT_FALSE(M->GetIndexManager()->Modified());
    EXPECT_EQ(M->GetRowsetManager()->WriteBufferCount(), 0);
    EXPECT_EQ(ReadWholeFile(*F->Files(), M->GetRowsetManager()->FullFileName()), RowsBefore);
    EXPECT_EQ(ReadWholeFile(*F->Files(), M->GetIndexManager()->FullFileName()), IndexBefore);
  }

  static constexpr char16_t CheckViolation[] =
      u"The check constraint CK for the table E has been violated (Check expression evaluated to False)";

  std::unique_ptr<StorageFixture> F;
  TQRVBaseTable* Table = nullptr;
  TQRVTableManager* M = nullptr;
  TQRVExprToken* DefaultTree = nullptr;
  TQRVExprToken* GenerateTree = nullptr;
  TQRVExprToken* CheckTree = nullptr;
  int32_t Defaults = 0;
  int32_t Generations = 0;
  int32_t Checks = 0;
  Bytes RowsBefore;
  Bytes IndexBefore;
  int32_t LastRowID = 0;
  int32_t LastVersion = 0;
  int64_t RowCount = 0;
};

TEST_F(ExpressionColumnsTest, OpenPreparesEveryExpressionThroughTheEvaluator) {
  // Each tree was handed to the evaluator once when the table opened.
  EXPECT_GE(F->Evaluator().Initializes, 3);
  EXPECT_TRUE(Column(u"D").DefaultExpr()->Compiled());
  EXPECT_TRUE(Column(u"G").GenerateExpr()->Compiled());
  EXPECT_TRUE(Check().CheckExpr()->Compiled());
}

TEST_F(ExpressionColumnsTest, InsertFillsDefaultAndGeneratedColumns) {
  const WrittenRow First = Insert(1, 5);
  EXPECT_EQ(First.Number, 1);
  EXPECT_EQ(Stored(1, u"D"), 7);
  EXPECT_EQ(Stored(1, u"G"), 10);
  EXPECT_EQ(Defaults, 1);
  EXPECT_EQ(Generations, 1);
  EXPECT_EQ(Checks, 1);
  // A given value keeps the default out; a generated column is computed
  // whatever the row brought.
  const int32_t Given = 3;
  RowBuffer Row(*M);
  Row[ColumnPosition(*M, u"K")].SetAsInteger(2);
  Row[ColumnPosition(*M, u"A")].SetAsInteger(8);
  Row[ColumnPosition(*M, u"D")].SetAsInteger(Given);
  Row[ColumnPosition(*M, u"G")].SetAsInteger(999);
  InsertValues(*M, *Row);
  EXPECT_EQ(Stored(2, u"D"), 3);
  EXPECT_EQ(Stored(2, u"G"), 16);
  EXPECT_EQ(Defaults, 1);
  // A NULL source generates NULL, and a NULL check result passes.
  RowBuffer NullA(*M);
  NullA[ColumnPosition(*M, u"K")].SetAsInteger(3);
  InsertValues(*M, *NullA);
  EXPECT_EQ(Stored(3, u"D"), 7);
  EXPECT_TRUE(StoredNull(3, u"G"));
  EXPECT_EQ(M->RowCount(), 3);
}

TEST_F(ExpressionColumnsTest, CheckRefusingAnInsertChangesNothing) {
  Insert(1, 5);
  Snapshot();
  ExpectError([&] { Insert(2, 100); }, 1004, CheckViolation);
  ExpectUnchanged();
  // The next insert takes the next row and ID as if nothing had happened.
  const WrittenRow Next = Insert(2, 99);
  EXPECT_EQ(Next.Number, 2);
  EXPECT_EQ(StoredRow(*M, 2)[0].AsInteger(), LastRowID + 1);
}

TEST_F(ExpressionColumnsTest, OwnErrorOfACheckPassesAsGiven) {
  VostrelDatabase& Db = F->Database().Vostrel();
  Db.Manager().BeginUpdate();
  Check().SetErrorCode(20002);
  Check().SetErrorMessage(u"A must stay below 100");
  Db.Manager().EndUpdate();
  ExpectError([&] { Insert(1, 250); }, 20002, u"A must stay below 100");
  EXPECT_EQ(M->RowCount(), 0);
}

TEST_F(ExpressionColumnsTest, UpdateRegeneratesAndRechecks) {
  Insert(1, 5);
  const int32_t ChecksBefore = Checks;
  {
    StoredRow Row(*M, 1);
    Row[ColumnPosition(*M, u"A")].SetAsInteger(200);
    Snapshot();
    ExpectError([&] { Row.Update(*M); }, 1004, CheckViolation);
    ExpectUnchanged();
  }
  EXPECT_EQ(Checks, ChecksBefore + 1);
  EXPECT_EQ(Stored(1, u"A"), 5);
  EXPECT_EQ(Stored(1, u"G"), 10);
  {
    StoredRow Row(*M, 1);
    Row[ColumnPosition(*M, u"A")].SetAsInteger(6);
    // The row values flag a generated column modified when a column it
    // reads changes; the update recomputes exactly those.
    Row->RowValue(ColumnPosition(*M, u"G"))->SetModified(true);
    Row.Update(*M);
  }
  EXPECT_EQ(Checks, ChecksBefore + 2);
  EXPECT_EQ(Stored(1, u"A"), 6);
  EXPECT_EQ(Stored(1, u"G"), 12);
  // An update leaves a stored default alone: defaults fill inserts only.
  EXPECT_EQ(Stored(1, u"D"), 7);
  const int32_t DefaultsBefore = Defaults;
  {
    StoredRow Row(*M, 1);
    Row[ColumnPosition(*M, u"D")].SetNull(true);
    Row.Update(*M);
  }
  EXPECT_EQ(Defaults, DefaultsBefore);
  EXPECT_TRUE(StoredNull(1, u"D"));
}

TEST_F(ExpressionColumnsTest, ACheckRefusalInATransactionKeepsEarlierRows) {
  {
    TableTransaction T(*M);
    Insert(1, 5);
    ExpectError([&] { Insert(2, 100); }, 1004, CheckViolation);
    T.Commit();
  }
  EXPECT_EQ(M->RowCount(), 1);
  EXPECT_EQ(Stored(1, u"G"), 10);
}

}  // namespace
}  // namespace qrv::test
