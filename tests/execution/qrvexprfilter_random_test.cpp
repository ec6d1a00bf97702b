// Random conditions as expression filters. Over a table of up to 300 rows
// with NULLs, random trees of comparisons, BETWEEN, IN, IS [NOT] NULL and
// LIKE joined by AND, OR and NOT run as a first filter and as a second one
// seeded by another, with case-insensitive matching off and on, under
// both NULL behaviours. The rows a cursor shows must be those for which
// CheckRow of the same conditions is True on every live row, and, for
// conditions over integers alone under standard NULLs, those a
// three-valued model passes. Again after random writes through the
// filtered cursor and another session. The seed is fixed and printed on
// failure; VANTREL_SOAK=1 runs more seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalog/qrvindex.h"
#include "session/qrvstmtmgr.h"
#include "execution/qrvfilterexpr.h"
#include "foundation/qrvcollate.h"
#include "tests/execution/qrvexprfilter_testutil.h"
#include "tests/helpers/qrvsoak.h"

namespace qrv::test {
namespace {

// Three-valued truth.
enum FilterRandomTruth { frFalse, frTrue, frNull };

struct FilterRandomCondition {
  std::string Text;
  // Set for conditions over ID and Qty alone.
  std::function<FilterRandomTruth(int32_t ID, std::optional<int32_t> Qty)> Model;
};

class FilterRandomMaker {
 public:
  // Indexed: the table has the indexes of the indexed fixtures, so
  // CONTAINS on Name is made too.
  FilterRandomMaker(std::mt19937& Generator, bool Indexed) : FGenerator(Generator), FIndexed(Indexed) {}

  int32_t Draw(int32_t Low, int32_t High) { return std::uniform_int_distribution<int32_t>(Low, High)(FGenerator); }

  FilterRandomCondition Condition(int32_t Depth) {
    if (Depth < 3 && Draw(0, 2) == 0) {
      FilterRandomCondition L = Condition(Depth + 1);
      if (Draw(0, 3) == 0) return Not(std::move(L));
      FilterRandomCondition R = Condition(Depth + 1);
      return Join(std::move(L), std::move(R), Draw(0, 1) == 0);
    }
    return Leaf();
  }

  std::optional<std::u16string> Name() {
    if (Draw(0, 6) == 0) return std::nullopt;
    std::u16string Text;
    for (int32_t I = Draw(1, 4); I > 0; --I) Text += u"abAB"[Draw(0, 3)];
    return Text;
  }
  std::optional<int32_t> Qty() {
    if (Draw(0, 6) == 0) return std::nullopt;
    return Draw(0, 300);
  }

 private:
  static FilterRandomTruth Compare(int32_t Op, int32_t L, int32_t R) {
    static const std::function<bool(int32_t, int32_t)> Ops[] = {
        [](int32_t A, int32_t B) { return A == B; }, [](int32_t A, int32_t B) { return A != B; },
        [](int32_t A, int32_t B) { return A < B; },  [](int32_t A, int32_t B) { return A <= B; },
        [](int32_t A, int32_t B) { return A > B; },  [](int32_t A, int32_t B) { return A >= B; }};
    return Ops[Op](L, R) ? frTrue : frFalse;
  }
  static std::optional<int32_t> Column(bool IsID, int32_t ID, std::optional<int32_t> Qty) {
    return IsID ? std::optional<int32_t>(ID) : Qty;
  }
  static constexpr const char* OpTexts[] = {"=", "<>", "<", "<=", ">", ">="};

  FilterRandomCondition Leaf() {
    const bool IsID = Draw(0, 2) == 0;
    const std::string Col = IsID ? "ID" : "Qty";
    FilterRandomCondition C;
    switch (Draw(0, FIndexed ? 9 : 8)) {
      case 0:
      case 1: {
        const int32_t Op = Draw(0, 5), K = Draw(-5, 305);
        C.Text = Col + " " + OpTexts[Op] + " " + std::to_string(K);
        C.Model = [=](int32_t ID, std::optional<int32_t> Q) {
          const std::optional<int32_t> V = Column(IsID, ID, Q);
          return V ? Compare(Op, *V, K) : frNull;
        };
        break;
      }
      case 2: {
        const int32_t Op = Draw(0, 5);
        C.Text = std::string("Qty ") + OpTexts[Op] + " ID";
        C.Model = [=](int32_t ID, std::optional<int32_t> Q) { return Q ? Compare(Op, *Q, ID) : frNull; };
        break;
      }
      case 3: {
        const int32_t A = Draw(-5, 305), B = Draw(-5, 305);
        C.Text = Col + " BETWEEN " + std::to_string(A) + " AND " + std::to_string(B);
        C.Model = [=](int32_t ID, std::optional<int32_t> Q) {
          const std::optional<int32_t> V = Column(IsID, ID, Q);
          return V ? (*V >= A && *V <= B ? frTrue : frFalse) : frNull;
        };
        break;
      }
      case 4: {
        std::vector<int32_t> List;
        C.Text = Col + " IN (";
        for (int32_t I = Draw(1, 4); I > 0; --I) {
          List.push_back(Draw(0, 300));
          C.Text += (List.size() > 1 ? ", " : "") + std::to_string(List.back());
        }
        C.Text += ")";
        C.Model = [=](int32_t ID, std::optional<int32_t> Q) {
          const std::optional<int32_t> V = Column(IsID, ID, Q);
          if (!V) return frNull;
          for (int32_t K : List)
            if (K == *V) return frTrue;
          return frFalse;
        };
        break;
      }
      case 5: {
        const bool Not = Draw(0, 1) == 0;
        const bool OnName = Draw(0, 1) == 0;
        C.Text = std::string(OnName ? "Name" : "Qty") + (Not ? " IS NOT NULL" : " IS NULL");
        if (!OnName)
          C.Model = [=](int32_t, std::optional<int32_t> Q) { return (Q.has_value() == Not) ? frTrue : frFalse; };
        break;
      }
      case 6: {
        std::string Pattern;
        for (int32_t I = Draw(0, 4); I > 0; --I) Pattern += "abA%_"[Draw(0, 4)];
        C.Text = std::string("Name ") + (Draw(0, 3) == 0 ? "NOT LIKE '" : "LIKE '") + Pattern + "'";
        break;
      }
      case 9: {
        static constexpr const char* ContainsTexts[] = {"CONTAINS", "CONTAINS ANY", "DOES NOT CONTAIN",
                                                        "DOES NOT CONTAIN ANY"};
        std::string Words;
        for (int32_t I = Draw(0, 2); I > 0; --I) {
          Words += Words.empty() ? "" : " ";
          for (int32_t L = Draw(1, 3); L > 0; --L) Words += "abAB"[Draw(0, 3)];
          if (Draw(0, 3) == 0) Words += "*";
        }
        C.Text = std::string("Name ") + ContainsTexts[Draw(0, 3)] + " '" + Words + "'";
        break;
      }
      default: {
        std::string Text;
        for (int32_t I = Draw(1, 3); I > 0; --I) Text += "abAB"[Draw(0, 3)];
        C.Text = std::string("Name ") + OpTexts[Draw(0, 5)] + " '" + Text + "'";
        break;
      }
    }
    return C;
  }

  static FilterRandomCondition Not(FilterRandomCondition L) {
    FilterRandomCondition C;
    C.Text = "NOT (" + L.Text + ")";
    if (L.Model)
      C.Model = [M = L.Model](int32_t ID, std::optional<int32_t> Q) {
        const FilterRandomTruth T = M(ID, Q);
        return T == frNull ? frNull : (T == frTrue ? frFalse : frTrue);
      };
    return C;
  }
  static FilterRandomCondition Join(FilterRandomCondition L, FilterRandomCondition R, bool And) {
    FilterRandomCondition C;
    C.Text = "(" + L.Text + (And ? ") AND (" : ") OR (") + R.Text + ")";
    if (L.Model && R.Model)
      C.Model = [A = L.Model, B = R.Model, And](int32_t ID, std::optional<int32_t> Q) {
        const FilterRandomTruth X = A(ID, Q), Y = B(ID, Q);
        const FilterRandomTruth Decides = And ? frFalse : frTrue;
        if (X == Decides || Y == Decides) return Decides;
        if (X == frNull || Y == frNull) return frNull;
        return And ? frTrue : frFalse;
      };
    return C;
  }

  std::mt19937& FGenerator;
  bool FIndexed = false;
};

class ExprFilterRandomTest : public ExprFilterTest {
 public:
  void Run(uint32_t Seed) {
    SCOPED_TRACE(testing::Message() << "seed " << Seed << (StandardNulls() ? ", standard NULLs" : ", other NULLs"));
    std::mt19937 Generator{Seed};
    FilterRandomMaker Make(Generator, Indexed());
    // Row values draw from their own sequence: the filters of a seed stay
    // those they were.
    std::mt19937 RowValueGenerator{Seed + 1000};
    FilterRandomMaker MakeRowValue(RowValueGenerator, Indexed());
    TQRVIndexedLocalCursor& F = OpenT();
    TQRVIndexedLocalCursor& Truth = OpenT();
    if (OtherDatabase == nullptr) OtherDatabase = OtherDb();
    TQRVIndexedLocalCursor& Other = OpenT(OtherDatabase);
    // Later seeds (in a soak run) add to the rows of the earlier ones.
    for (int32_t I = Make.Draw(120, 300) - static_cast<int32_t>(Model.size()); I > 0; --I)
      Put(F, {NextID++, Make.Qty(), Make.Name()});
    for (int32_t Round = 0; Round < SoakOr(8, 30); ++Round) {
      FilterRandomCondition A = Make.Condition(0);
      FilterRandomCondition B = Make.Condition(0);
      const bool Seeded = Make.Draw(0, 1) == 0;
      const bool CaseInsensitive = Make.Draw(0, 1) == 0;
      const bool Costs = Indexed() && Make.Draw(0, 1) == 0;
      SCOPED_TRACE(testing::Message() << "round " << Round << (Seeded ? ": " + A.Text + " then " : ": ") << B.Text
                                      << (CaseInsensitive ? " (case-insensitive)" : "")
                                      << (Costs ? " (costs)" : ""));
      std::vector<int32_t> Handles;
      for (const FilterRandomCondition* Cond : {Seeded ? &A : nullptr, &B}) {
        if (Cond == nullptr) continue;
        Handles.push_back(F.CreateFilter(Utf16(Cond->Text), CaseInsensitive, false, Costs));
        F.ActivateFilter(Handles.back());
      }
      std::vector<const FilterRandomCondition*> Conds;
      if (Seeded) Conds.push_back(&A);
      Conds.push_back(&B);
      Check(F, Truth, Handles, Conds);
      if (::testing::Test::HasFailure()) return;
      // Writes through the filtered cursor, then another session's.
      for (int32_t W = Make.Draw(1, 4); W > 0; --W) {
        const std::vector<int32_t> Shown = ShownIDs(F);
        const int32_t Kind = Shown.empty() ? 0 : Make.Draw(0, 2);
        if (Kind == 0) {
          auto Row = F.CreateRow(false);
          F.InitializeRow(*Row);
          SetValues(F, Row->Values(), {NextID++, Make.Qty(), Make.Name()});
          ASSERT_TRUE(F.Insert(*Row));
        } else {
          GoToID(F, Shown[static_cast<size_t>(Make.Draw(0, static_cast<int32_t>(Shown.size()) - 1))]);
          auto Row = F.CreateRow(false);
          F.GetCurrentRow(*Row, false);
          if (Kind == 1) {
            F.GetCurrentRow(*Row, true);
            SetValues(F, Row->Values(),
                      {Row->Values().Items(Pos(F, u"ID"))->AsInteger(), Make.Qty(), Make.Name()});
            ASSERT_TRUE(F.Update(*Row));
          } else {
            ASSERT_TRUE(F.Delete(*Row));
          }
        }
      }
      Put(Other, {NextID++, Make.Qty(), Make.Name()});
      Check(F, Truth, Handles, Conds);
      if (::testing::Test::HasFailure()) return;
      for (auto It = Handles.rbegin(); It != Handles.rend(); ++It) F.DropFilter(*It);
      if (Indexed()) {
        CheckRowValueQuery(Truth, RowValueCondition(MakeRowValue));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }

  // A comparison of a row of columns with a row of constants, over the
  // two-column indexes (Qty, ID) and the unique (Name, ID), now and then
  // joined with another condition. Filter text takes no row values, so
  // these run as the WHERE of a SELECT. Scan is the same condition with
  // its columns in expressions no index serves; those keep a NULL column
  // NULL, since under the other NULL behaviour NULL + 0 is 0 and
  // NULL || '' is '', which compare above a NULL.
  struct RowValueCase {
    std::string Text;
    std::string Scan;
  };
  static RowValueCase RowValueCondition(FilterRandomMaker& Make) {
    static constexpr const char* Ops[] = {"=", "<>", "<", "<=", ">", ">="};
    const std::string Op = Ops[Make.Draw(0, 5)];
    const std::string ID = std::to_string(Make.Draw(-2, 320));
    RowValueCase C;
    if (Make.Draw(0, 1) == 0) {
      const std::string Qty = std::to_string(Make.Draw(-5, 305));
      const std::string Right = " " + Op + " (" + Qty + ", " + ID + ")";
      C = {"(Qty, ID)" + Right, "(CASE WHEN Qty IS NOT NULL THEN Qty + 0 END, ID + 0)" + Right};
    } else {
      std::string Name;
      for (int32_t I = Make.Draw(1, 3); I > 0; --I) Name += "abAB"[Make.Draw(0, 3)];
      const std::string Right = " " + Op + " ('" + Name + "', " + ID + ")";
      C = {"(Name, ID)" + Right, "(CASE WHEN Name IS NOT NULL THEN Name || '' END, ID + 0)" + Right};
    }
    std::string Joined;
    switch (Make.Draw(0, 3)) {
      case 0:
        Joined = ") AND (Qty < " + std::to_string(Make.Draw(0, 300)) + ")";
        break;
      case 1:
        Joined = ") OR (ID = " + std::to_string(Make.Draw(1, 300)) + ")";
        break;
      default:
        return C;
    }
    return {"(" + C.Text + Joined, "(" + C.Scan + Joined};
  }

  // The rows of "SELECT * FROM T WHERE" the condition must be the live
  // rows its own query filter's CheckRow passes, and those of the same
  // condition read by a row scan.
  void CheckRowValueQuery(TQRVIndexedLocalCursor& Truth, const RowValueCase& Condition) {
    SCOPED_TRACE("row values: " + Condition.Text);
    auto Run = [&](const std::string& Where, std::vector<int32_t>* Checked) {
      std::vector<int32_t> IDs;
      auto* Statement =
          dynamic_cast<TQRVLocalStatementManager*>(Db->PrepareStatement(Utf16("SELECT * FROM T WHERE " + Where)));
      if (Statement == nullptr) {
        ADD_FAILURE() << "no statement for " << Where;
        return IDs;
      }
      std::unique_ptr<TQRVCursor> Result(Statement->Execute());
      EXPECT_NE(Result, nullptr);
      if (Result != nullptr) {
        IDs = ShownIDs(*Result);
        std::sort(IDs.begin(), IDs.end());
      }
      if (Result != nullptr && Checked != nullptr) {
        auto* Live = dynamic_cast<TQRVLocalCursor*>(Result.get());
        EXPECT_NE(Live, nullptr);
        auto Row = Truth.CreateRow(false);
        for (Truth.First(); Live != nullptr && !Truth.EoF(); Truth.Next()) {
          Truth.LoadCurrentRow(*Row);
          if (Live->QueryFilters().CheckRow(Row->Values()))
            Checked->push_back(Row->Values().Items(Pos(Truth, u"ID"))->AsInteger());
        }
      }
      Result.reset();
      Statement->Free();
      return IDs;
    };
    std::vector<int32_t> Checked;
    const std::vector<int32_t> Indexed = Run(Condition.Text, &Checked);
    EXPECT_EQ(Indexed, Checked);
    EXPECT_EQ(Indexed, Run(Condition.Scan, nullptr)) << "as a row scan: " << Condition.Scan;
  }

  virtual bool Indexed() const { return false; }

  int32_t NextID = 1;
  TQRVLocalDatabaseManager* OtherDatabase = nullptr;

  // F shows the live rows every filter's CheckRow passes, and the model
  // agrees where it can tell.
  void Check(TQRVIndexedLocalCursor& F, TQRVIndexedLocalCursor& Truth, const std::vector<int32_t>& Handles,
             const std::vector<const FilterRandomCondition*>& Conds) {
    std::vector<TQRVExprFilter*> Filters;
    for (int32_t Handle : Handles) Filters.push_back(static_cast<TQRVExprFilter*>(F.UserFilters().Find(Handle)));
    std::vector<int32_t> Expected;
    auto Row = Truth.CreateRow(false);
    for (Truth.First(); !Truth.EoF(); Truth.Next()) {
      Truth.LoadCurrentRow(*Row);
      TQRVCursorRowValues& Values = Row->Values();
      const int32_t ID = Values.Items(Pos(Truth, u"ID"))->AsInteger();
      TQRVValue& QtyValue = *Values.Items(Pos(Truth, u"Qty"));
      const std::optional<int32_t> Qty = QtyValue.Null() ? std::nullopt : std::optional<int32_t>(QtyValue.AsInteger());
      bool Passes = true;
      for (size_t I = 0; I < Filters.size(); ++I) {
        const bool Checked = Filters[I]->CheckRow(Values);
        if (StandardNulls() && Conds[I]->Model) {
          EXPECT_EQ(Checked, Conds[I]->Model(ID, Qty) == frTrue) << Conds[I]->Text << " on row ID " << ID;
        }
        Passes = Passes && Checked;
      }
      if (Passes) Expected.push_back(ID);
    }
    EXPECT_EQ(ShownIDs(F), Expected);
    EXPECT_EQ(F.RowCount(), static_cast<int32_t>(Expected.size()));
  }
};

class ExprFilterRandomOtherNullsTest : public ExprFilterRandomTest {
 public:
  bool StandardNulls() const override { return false; }
};

// T with indexes: on Qty (descending or ascending, each under both NULL
// behaviours), on Name binary and case-insensitive, on (Qty, ID), a unique
// one on (Name, ID) and a text index on Name. Every condition is run with
// and without cost optimisation; the rows must still be those CheckRow
// passes on the same table read without any index.
class ExprFilterRandomIndexedTest : public ExprFilterRandomTest {
 public:
  bool Indexed() const override { return true; }
  virtual bool DescendingQty() const { return StandardNulls(); }
  void AddIndexes(TableSpec& Spec) override {
    Spec.Index(u"QtyIdx", itIndex, {u"Qty"}).Descending = {DescendingQty()};
    Spec.Index(u"NameIdx", itIndex, {u"Name"});
    Spec.Index(u"NameCIIdx", itIndex, {u"Name"}).Collations = {static_cast<int32_t>(CollationCaseInsensitive)};
    Spec.Index(u"QtyIDIdx", itIndex, {u"Qty", u"ID"});
    Spec.Key(ctUnique, u"NameID", {u"Name", u"ID"});
    Spec.Index(u"NameText", itTextIndex, {u"Name"});
  }
};

class ExprFilterRandomIndexedOtherNullsTest : public ExprFilterRandomIndexedTest {
 public:
  bool StandardNulls() const override { return false; }
};

// The other direction of the index on Qty under each NULL behaviour.
class ExprFilterRandomIndexedAscendingTest : public ExprFilterRandomIndexedTest {
 public:
  bool DescendingQty() const override { return false; }
};

class ExprFilterRandomIndexedDescendingOtherNullsTest : public ExprFilterRandomIndexedOtherNullsTest {
 public:
  bool DescendingQty() const override { return true; }
};

TEST_F(ExprFilterRandomIndexedTest, ShownRowsAreThoseTheConditionsPass) {
  for (uint32_t Seed = 772026; Seed < 772026 + SoakOr(1u, 10u); ++Seed) {
    Run(Seed);
    if (HasFailure()) return;
  }
}

TEST_F(ExprFilterRandomIndexedOtherNullsTest, ShownRowsAreThoseTheConditionsPass) {
  for (uint32_t Seed = 772027; Seed < 772027 + SoakOr(1u, 10u); ++Seed) {
    Run(Seed);
    if (HasFailure()) return;
  }
}

TEST_F(ExprFilterRandomIndexedAscendingTest, ShownRowsAreThoseTheConditionsPass) {
  for (uint32_t Seed = 772028; Seed < 772028 + SoakOr(1u, 10u); ++Seed) {
    Run(Seed);
    if (HasFailure()) return;
  }
}

TEST_F(ExprFilterRandomIndexedDescendingOtherNullsTest, ShownRowsAreThoseTheConditionsPass) {
  for (uint32_t Seed = 772029; Seed < 772029 + SoakOr(1u, 10u); ++Seed) {
    Run(Seed);
    if (HasFailure()) return;
  }
}

TEST_F(ExprFilterRandomTest, ShownRowsAreThoseTheConditionsPass) {
  for (uint32_t Seed = 762026; Seed < 762026 + SoakOr(1u, 10u); ++Seed) {
    Run(Seed);
    if (HasFailure()) return;
  }
}

TEST_F(ExprFilterRandomOtherNullsTest, ShownRowsAreThoseTheConditionsPass) {
  for (uint32_t Seed = 762027; Seed < 762027 + SoakOr(1u, 10u); ++Seed) {
    Run(Seed);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace qrv::test
