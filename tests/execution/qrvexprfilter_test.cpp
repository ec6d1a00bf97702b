// Expression and query filters made from conditions on a table opened by
// OpenTable: creating and activating them, their compile errors, NULL
// rows, row changes by the cursor and by another session, a change met in
// the middle of a scan, query filters over a query's own tokens, and
// activations that fail while evaluating.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "execution/qrvfilterexpr.h"
#include "execution/qrvfilternav.h"
#include "foundation/qrverrormsgs.h"
#include "storage/qrvindexkey.h"
#include "tests/execution/qrvexprfilter_testutil.h"

namespace qrv::test {
namespace {

bool QtyAbove(const FilterRow& R, int32_t Limit) { return R.Qty && *R.Qty > Limit; }

TEST_F(ExprFilterTest, CreatedFilterWaitsForActivation) {
  TQRVIndexedLocalCursor& C = OpenT();
  FillStandard(C, 1000);
  const int32_t Handle = C.CreateFilter(u"Qty > 500", false, false, false);
  EXPECT_GT(Handle, 0);
  EXPECT_FALSE(C.FiltersInEffect());
  EXPECT_EQ(C.RowCount(), 1000);
  C.ActivateFilter(Handle);
  EXPECT_EQ(C.RowCount(), 450);
  EXPECT_EQ(ShownIDs(C), ModelIDs([](const FilterRow& R) { return QtyAbove(R, 500); }));
  C.DeactivateFilter(Handle);
  EXPECT_EQ(C.RowCount(), 1000);
  C.DropFilter(Handle);
  EXPECT_EQ(Raised([&] { C.ActivateFilter(Handle); }).ErrorMsg(), u"A filter error occurred (Filter not found)");
}

TEST_F(ExprFilterTest, SelectiveFilterBecomesTheKeyRange) {
  TQRVIndexedLocalCursor& C = OpenT();
  FillStandard(C, 1000);
  struct Case {
    const char16_t* Condition;
    int32_t Rows;
    bool Range;
  };
  for (const Case& K : {Case{u"Qty = 7", 1, true}, Case{u"Qty <= 33", 30, false}}) {
    SCOPED_TRACE(std::u16string(K.Condition).size());
    const int32_t Handle = C.CreateFilter(K.Condition, false, false, false);
    C.ActivateFilter(Handle);
    EXPECT_EQ(C.RowCount(), K.Rows);
    EXPECT_EQ(C.RangeInEffect(), K.Range);
    if (K.Range) {
      ASSERT_NE(C.RangeStartValues(), nullptr);
      EXPECT_EQ(C.RangeStartValues()->Items(0)->AsInteger(), 7);
      EXPECT_EQ(C.RangeEndValues()->Items(0)->AsInteger(), 7);
      EXPECT_EQ(ShownIDs(C), std::vector<int32_t>{7});
    }
    C.DropFilter(Handle);
  }
}

TEST_F(ExprFilterTest, CompileErrorsAddNoFilterAndUseNoHandle) {
  TQRVIndexedLocalCursor& C = OpenT();
  FillStandard(C, 20);
  const int32_t First = C.CreateFilter(u"ID > 0", false, false, false);
  const int32_t Members = C.UserFilters().Count();
  struct Case {
    const char16_t* Condition;
    const char16_t* Start;
  };
  const Case Cases[] = {
      {u"Qty >", u"A filter error occurred (An error was found in the filter expression at line 1 and column "},
      {u"Nope = 1", u"A filter error occurred (An error was found in the filter expression at line 1 and column 1"},
  };
  for (const Case& K : Cases) {
    const size_t EventsBefore = Events(*S).size();
    const EQRVException E = Raised([&] { C.CreateFilter(K.Condition, false, false, false); });
    EXPECT_EQ(E.ErrorCode(), 1001);
    EXPECT_EQ(E.ErrorMsg().rfind(K.Start, 0), 0u) << platform::Utf16ToUtf8(E.ErrorMsg());
    const std::vector<LoggedEvent> After = Events(*S);
    ASSERT_EQ(After.size(), EventsBefore + 1);
    EXPECT_EQ(After.back().Category, 2);
    EXPECT_EQ(After.back().FunctionCode, 222);
    // The error as the compiler raised it.
    EXPECT_EQ(After.back().ErrorCode, 700);
    EXPECT_EQ(C.UserFilters().Count(), Members);
  }
  EXPECT_EQ(C.CreateFilter(u"ID > 1", false, false, false), First + 1);
}

TEST_F(ExprFilterTest, RowsWithANullConditionNeverShow) {
  TQRVIndexedLocalCursor& C = OpenT();
  FillStandard(C, 1000);
  const std::vector<int32_t> Above5 = ModelIDs([](const FilterRow& R) { return QtyAbove(R, 5); });
  // The first filter passes the NULL rows on to the second as its seed.
  C.ActivateFilter(C.CreateFilter(u"ID > 0", false, false, false));
  C.ActivateFilter(C.CreateFilter(u"Qty > 5", false, false, false));
  EXPECT_EQ(ShownIDs(C), Above5);
  EXPECT_EQ(C.RowCount(), static_cast<int32_t>(Above5.size()));
  // Alone, the three conditions split the table.
  TQRVIndexedLocalCursor& D = OpenT();
  std::vector<int32_t> All;
  for (const char16_t* Condition : {u"Qty > 5", u"Qty <= 5", u"Qty IS NULL"}) {
    const int32_t Handle = D.CreateFilter(Condition, false, false, false);
    D.ActivateFilter(Handle);
    const std::vector<int32_t> Shown = ShownIDs(D);
    All.insert(All.end(), Shown.begin(), Shown.end());
    D.DropFilter(Handle);
  }
  std::sort(All.begin(), All.end());
  EXPECT_EQ(All, ModelIDs([](const FilterRow&) { return true; }));
  EXPECT_EQ(ModelIDs([](const FilterRow& R) { return !R.Qty; }).size(), 100u);
}

// Edits the row with that ID through C as a dataset does.
void ExprFilterSetQty(TQRVIndexedLocalCursor& C, int32_t ID, std::optional<int32_t> Qty) {
  ExprFilterTest::GoToID(C, ID);
  auto Row = C.CreateRow(false);
  C.GetCurrentRow(*Row, false);
  C.GetCurrentRow(*Row, true);
  ExprFilterTest::SetValues(C, Row->Values(), {ID, Qty, u"new"});
  ASSERT_TRUE(C.Update(*Row));
}

TEST_F(ExprFilterTest, RowChangesShowAsTheyPassOrFail) {
  TQRVIndexedLocalCursor& C = OpenT();
  FillStandard(C, 100);
  C.ActivateFilter(C.CreateFilter(u"Qty > 50", false, false, false));
  const std::vector<int32_t> Before = ShownIDs(C);
  auto Added = C.CreateRow(false);
  C.InitializeRow(*Added);
  SetValues(C, Added->Values(), {500, 600, u"new"});
  ASSERT_TRUE(C.Insert(*Added));
  std::vector<int32_t> With500 = Before;
  With500.push_back(500);
  EXPECT_EQ(ShownIDs(C), With500);
  // Failing by a value and by a NULL; passing again through a cursor
  // without filters.
  TQRVIndexedLocalCursor& Plain = OpenT();
  for (const std::optional<int32_t> Qty : {std::optional<int32_t>(3), std::optional<int32_t>()}) {
    ExprFilterSetQty(C, 500, Qty);
    EXPECT_EQ(ShownIDs(C), Before);
    ExprFilterSetQty(Plain, 500, 600);
    EXPECT_EQ(ShownIDs(C), With500);
  }
  GoToID(C, 500);
  auto Gone = C.CreateRow(false);
  C.GetCurrentRow(*Gone, false);
  ASSERT_TRUE(C.Delete(*Gone));
  EXPECT_EQ(ShownIDs(C), Before);
  // Another session's rows show at the next First when they pass.
  TQRVIndexedLocalCursor& Other = OpenT(OtherDb());
  Put(Other, {700, 800, u"other"});
  Put(Other, {701, 1, u"other"});
  std::vector<int32_t> With700 = Before;
  With700.push_back(700);
  EXPECT_EQ(ShownIDs(C), With700);
}

// Its first scan reads StaleRow as the row StaleAs was (the row before a
// change) and then, at InjectAt, meets the change. Reading FailAt raises
// the conversion error an evaluation of that row would.
class ExprFilterSeamNavigator : public TQRVFilterRowsetNavigator {
 public:
  using TQRVFilterRowsetNavigator::TQRVFilterRowsetNavigator;
  int32_t StaleRow = 0, StaleAs = 0, InjectAt = 0, FailAt = 0;
  bool Injected = false;

 protected:
  TQRVRowsetRow* ReadScanRow(int32_t RowNumber, int32_t ReadAhead, bool& FoundChanges) override {
    if (RowNumber == FailAt)
      throw EQRVException(1011, FormatMsg(Msg1011Value, {u"value", u"x", Detail1011Conversion}));
    if (!Injected && RowNumber == InjectAt) {
      Injected = true;
      FoundChanges = true;
      return nullptr;
    }
    if (!Injected && RowNumber == StaleRow)
      return TQRVFilterRowsetNavigator::ReadScanRow(StaleAs, 1, FoundChanges);
    return TQRVFilterRowsetNavigator::ReadScanRow(RowNumber, ReadAhead, FoundChanges);
  }
};

// An expression or query filter whose scans go through the seam.
template <class TBase>
class ExprFilterSeamFilter : public TBase {
 public:
  explicit ExprFilterSeamFilter(TQRVLocalCursor* Cursor) : TBase(Cursor, Cursor->TableManager()->Context()) {}
  int32_t StaleRow = 0, StaleAs = 0, InjectAt = 0, FailAt = 0;

 protected:
  std::unique_ptr<TQRVFilterRowsetNavigator> CreateRowsetNavigator() override {
    auto Navigator = std::make_unique<ExprFilterSeamNavigator>(this);
    Navigator->StaleRow = StaleRow;
    Navigator->StaleAs = StaleAs;
    Navigator->InjectAt = InjectAt;
    Navigator->FailAt = FailAt;
    return Navigator;
  }
};

TEST_F(ExprFilterTest, ChangeMetMidScanLeavesTheRowsOfAFullScan) {
  for (const bool Seeded : {true, false}) {
    SCOPED_TRACE(Seeded ? "seeded" : "first");
    TQRVIndexedLocalCursor& C = OpenT();
    if (Model.empty()) FillStandard(C, 100);
    if (Seeded) C.ActivateFilter(C.CreateFilter(u"ID > 0", false, false, false));
    // Seeded, row 7 first reads as failing; alone, row 3 first reads as
    // passing.
    auto Filter = std::make_unique<ExprFilterSeamFilter<TQRVExprFilter>>(&C);
    Filter->StaleRow = Seeded ? 7 : 3;
    Filter->StaleAs = Seeded ? 2 : 8;
    Filter->InjectAt = 50;
    Filter->Initialize();
    Filter->Compile(u"Qty > 5", false, false, false);
    C.ActivateFilter(C.UserFilters().Add(std::move(Filter), true)->Handle());
    EXPECT_EQ(ShownIDs(C), ModelIDs([](const FilterRow& R) { return QtyAbove(R, 5); }));
  }
}

TEST_F(ExprFilterTest, QueryFilterLeavesSharedTokensIntact) {
  TQRVIndexedLocalCursor& C = OpenT();
  FillStandard(C, 100);
  const int32_t Source = C.CreateFilter(u"Qty > 50", false, false, false);
  auto& SourceFilter = static_cast<TQRVExprFilter&>(*C.UserFilters().Find(Source));
  TQRVExprToken* Tokens = SourceFilter.Expr().Tokens();
  TQRVQueryFilter* Query =
      C.CreateQueryFilter(TableOf(C).Context(), Tokens, false, false, false, false, nullptr, true);
  ASSERT_NE(Query, nullptr);
  EXPECT_FALSE(Query->Expr().OwnsTokens());
  EXPECT_FALSE(Query->Active());
  const int32_t Handle = Query->Handle();
  C.ActivateQueryFilter(Handle);
  const std::vector<int32_t> Above50 = ModelIDs([](const FilterRow& R) { return QtyAbove(R, 50); });
  EXPECT_EQ(ShownIDs(C), Above50);
  C.DropQueryFilter(Handle);
  EXPECT_EQ(C.RowCount(), 100);
  // The tree is the source filter's still, and it evaluates.
  EXPECT_EQ(SourceFilter.Expr().Tokens(), Tokens);
  C.ActivateFilter(Source);
  EXPECT_EQ(ShownIDs(C), Above50);
  const EQRVException E = Raised([&] { C.DropQueryFilter(Handle); });
  EXPECT_EQ(E.ErrorCode(), 1001);
  EXPECT_EQ(E.ErrorMsg(), u"A filter error occurred (Filter not found)");
}

TEST_F(ExprFilterTest, FailedActivationLeavesTheCursorAsItWas) {
  TQRVIndexedLocalCursor& C = OpenT();
  FillStandard(C, 20);
  C.ActivateFilter(C.CreateFilter(u"Qty > 4", false, false, false));
  const std::vector<int32_t> Shown = ShownIDs(C);
  struct FailingCondition {
    std::u16string Text;
    // The row whose reading fails (0: none; the condition itself fails).
    int32_t FailAt = 0;
    std::u16string Error;
  };
  const std::vector<FailingCondition> Conditions = {
      // Fails on row 15, after some rows passed.
      {u"Qty > 0", 15, u"An error occurred with the value x (A conversion error occurred with the value)"},
      // The names ("N1", ...) are no numbers: the first name the scan reads
      // fails, whichever row it is (empty Error).
      {u"CAST(Name AS INTEGER) > 0", 0, u""},
  };
  // The conversion error of one of the names.
  auto NameConversion = [](const std::u16string& Msg) {
    for (int32_t ID = 1; ID <= 20; ++ID) {
      const std::u16string Name = u"N" + Utf16(std::to_string(ID));
      if (Msg == u"An error occurred with the value " + Name + u" (A conversion error occurred with the value " +
                     Name + u")")
        return true;
    }
    return false;
  };
  for (const FailingCondition& Condition : Conditions) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Condition.Text));
    auto User = std::make_unique<ExprFilterSeamFilter<TQRVExprFilter>>(&C);
    User->FailAt = Condition.FailAt;
    User->Initialize();
    User->Compile(Condition.Text, false, false, false);
    TQRVLocalFilter& UserFilter = *C.UserFilters().Add(std::move(User), true);
    auto Query = std::make_unique<ExprFilterSeamFilter<TQRVQueryFilter>>(&C);
    Query->FailAt = Condition.FailAt;
    Query->Initialize();
    Query->Expr().SetTokens(static_cast<TQRVExprFilter&>(UserFilter).Expr().Tokens());
    Query->Expr().Optimize();
    TQRVLocalFilter& QueryFilter = *C.QueryFilters().Add(std::move(Query), true);
    const std::u16string& Conversion = Condition.Error;
    for (const bool AsQuery : {false, true}) {
      SCOPED_TRACE(AsQuery ? "query filter" : "user filter");
      GoToID(C, 9);
      const EQRVException E = Raised([&] {
        if (AsQuery)
          C.ActivateQueryFilter(QueryFilter.Handle());
        else
          C.ActivateFilter(UserFilter.Handle());
      });
      EXPECT_EQ(E.ErrorCode(), AsQuery ? 1011 : 1001);
      const std::u16string Prefix = u"A filter error occurred (";
      if (Conversion.empty()) {
        const std::u16string& Msg = E.ErrorMsg();
        const bool Wrapped = Msg.rfind(Prefix, 0) == 0 && Msg.back() == u')';
        EXPECT_EQ(Wrapped, !AsQuery) << platform::Utf16ToUtf8(Msg);
        EXPECT_TRUE(NameConversion(Wrapped ? Msg.substr(Prefix.size(), Msg.size() - Prefix.size() - 1) : Msg))
            << platform::Utf16ToUtf8(Msg);
      } else {
        EXPECT_EQ(E.ErrorMsg(), AsQuery ? Conversion : Prefix + Conversion + u")");
      }
      EXPECT_FALSE(UserFilter.Active());
      EXPECT_FALSE(QueryFilter.Active());
      EXPECT_EQ(UserFilter.Bitmap().TotalBitsSet(), 0);
      EXPECT_EQ(QueryFilter.Bitmap().TotalBitsSet(), 0);
      auto Row = C.CreateRow(false);
      C.LoadCurrentRow(*Row);
      EXPECT_EQ(Row->Values().Items(Pos(C, u"ID"))->AsInteger(), 9);
      EXPECT_EQ(C.RowCount(), static_cast<int32_t>(Shown.size()));
      EXPECT_EQ(ShownIDs(C), Shown);
      // A later change does not bring the partial bitmap back.
      ExprFilterSetQty(C, 6, 60);
      EXPECT_EQ(ShownIDs(C), Shown);
    }
  }
}

}  // namespace
}  // namespace qrv::test
