// Binding of whole queries against a model: random nested queries (IN,
// EXISTS and scalar sub-queries, derived tables) over random FROM lists, with and
// without correlation names, and random bare or qualified column
// references. A plain resolver written here from the binding rules
// (nearest query first, correlation names before table names, no search
// beyond a derived table) says which table each column belongs to and
// which sub-queries are correlated; the validator must agree on every one.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "helpers/qrvsoak.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_validate_querytest.h"

namespace qrv::test {
namespace {

// Integer columns only, so that every comparison the writer makes types.
const std::vector<std::pair<std::string, std::vector<std::string>>>& BindModelSchema() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> Schema = {
      {"t", {"a", "b"}}, {"u", {"a", "b", "c"}}, {"v", {"a", "c"}}};
  return Schema;
}

const std::vector<std::string>& BindModelColumnsOf(const std::string& Table) {
  for (const auto& [Name, Columns] : BindModelSchema())
    if (Name == Table) return Columns;
  return BindModelSchema()[0].second;
}

bool BindModelHas(const std::string& Table, const std::string& Column) {
  for (const std::string& Known : BindModelColumnsOf(Table))
    if (Known == Column) return true;
  return false;
}

struct BindModelTable {
  std::string Name;
  std::string Correlation;
  int32_t TextPos = 0;  // 1-based position of the table name
};

struct BindModelColumn {
  std::string Name;
  std::string Qualifier;
  int32_t Query = 0;
  int32_t Table = -1;   // what the resolver binds it to
  int32_t TextPos = 0;  // 1-based position of the reference
};

// A FROM item: a table, or a derived table's query.
struct BindModelItem {
  bool Derived = false;
  int32_t Index = 0;
};

struct BindModelCondition {
  int32_t Kind = 0;  // 0: column op column, 1: column IN (query), 2: column = (query),
                    // 3: column IS NOT NULL AND EXISTS (query)
  int32_t Left = -1;
  int32_t Right = -1;  // column (kind 0) or query
};

struct BindModelQuery {
  int32_t Outer = -1;
  bool Derived = false;
  bool Correlated = false;
  std::vector<BindModelItem> From;
  std::vector<int32_t> Tables;  // the plain tables of From, in order
  std::vector<int32_t> Select;  // columns; empty: the constant 1
  std::vector<BindModelCondition> Where;
  int32_t TextPos = 0;  // of its first plain FROM table, 0 when none
};

class BindModel {
 public:
  explicit BindModel(std::mt19937& Random) : FRandom(Random) {}

  std::string Make() {
    Build(-1, false, 0, 0);
    Write(0);
    return FText;
  }

  std::vector<BindModelTable> Tables;
  std::vector<BindModelColumn> Columns;
  std::vector<BindModelQuery> Queries;

 private:
  int32_t Draw(int32_t N) { return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(N)); }

  // The resolver: the first table, from the column's query outwards, that
  // has the column (bare) or that the qualifier names (its correlation
  // name, or its name when it has none; on a second pass its name
  // alone). Queries left on the way are correlated.
  int32_t Resolve(const BindModelColumn& Column) {
    for (int32_t Pass = 0; Pass < (Column.Qualifier.empty() ? 1 : 2); ++Pass) {
      std::vector<int32_t> Left;
      for (int32_t Q = Column.Query; Q >= 0; Q = Queries[Q].Outer) {
        for (int32_t T : Queries[Q].Tables) {
          const BindModelTable& Table = Tables[T];
          bool Match;
          if (Column.Qualifier.empty())
            Match = BindModelHas(Table.Name, Column.Name);
          else if (Pass == 1 || Table.Correlation.empty())
            Match = Table.Name == Column.Qualifier;
          else
            Match = Table.Correlation == Column.Qualifier;
          if (!Match) continue;
          for (int32_t Inner : Left) Queries[Inner].Correlated = true;
          return T;
        }
        if (Queries[Q].Derived) break;
        Left.push_back(Q);
      }
    }
    return -1;
  }

  // A column drawn from a table in reach, written bare, with the table's
  // effective name or with its table name; kept only when the resolver
  // binds it to a table that has it.
  int32_t MakeColumn(int32_t Q) {
    std::vector<int32_t> Reach;
    for (int32_t R = Q; R >= 0; R = Queries[R].Outer) {
      Reach.insert(Reach.end(), Queries[R].Tables.begin(), Queries[R].Tables.end());
      if (Queries[R].Derived) break;
    }
    if (Reach.empty()) return -1;
    for (int32_t Try = 0; Try < 20; ++Try) {
      const BindModelTable& From = Tables[Reach[Draw(static_cast<int32_t>(Reach.size()))]];
      const std::vector<std::string>& Names = BindModelColumnsOf(From.Name);
      BindModelColumn Column{Names[Draw(static_cast<int32_t>(Names.size()))], "", Q, -1, 0};
      const int32_t Form = Draw(3);
      if (Form == 1) Column.Qualifier = From.Correlation.empty() ? From.Name : From.Correlation;
      if (Form == 2) Column.Qualifier = From.Name;
      const std::vector<BindModelQuery> Saved = Queries;
      Column.Table = Resolve(Column);
      if (Column.Table < 0 || !BindModelHas(Tables[Column.Table].Name, Column.Name)) {
        Queries = Saved;
        continue;
      }
      Columns.push_back(Column);
      return static_cast<int32_t>(Columns.size()) - 1;
    }
    return -1;
  }

  int32_t Build(int32_t Outer, bool Derived, int32_t Depth, int32_t SelectCount) {
    const int32_t Q = static_cast<int32_t>(Queries.size());
    Queries.push_back({Outer, Derived, false, {}, {}, {}, {}, 0});
    std::vector<std::string> Used;
    const int32_t Items = 1 + Draw(3);
    for (int32_t I = 0; I < Items; ++I) {
      if (Depth < 2 && Draw(6) == 0) {
        const int32_t Sub = Build(Q, true, Depth + 1, 0);
        Queries[Q].From.push_back({true, Sub});
        continue;
      }
      const std::string& Name = BindModelSchema()[Draw(3)].first;
      std::string Correlation;
      if (Draw(2) == 0) Correlation = std::string(1, static_cast<char>('p' + Draw(4)));
      const std::string Effective = Correlation.empty() ? Name : Correlation;
      bool Taken = false;
      for (const std::string& Other : Used) Taken = Taken || Other == Effective;
      if (Taken) continue;
      Used.push_back(Effective);
      Tables.push_back({Name, Correlation, 0});
      const int32_t T = static_cast<int32_t>(Tables.size()) - 1;
      Queries[Q].From.push_back({false, T});
      Queries[Q].Tables.push_back(T);
    }
    if (Queries[Q].From.empty()) {
      Tables.push_back({"t", "", 0});
      Queries[Q].From.push_back({false, static_cast<int32_t>(Tables.size()) - 1});
      Queries[Q].Tables.push_back(static_cast<int32_t>(Tables.size()) - 1);
    }
    const int32_t Selected = SelectCount > 0 ? SelectCount : 1 + Draw(3);
    for (int32_t I = 0; I < Selected; ++I) {
      const int32_t Column = MakeColumn(Q);
      if (Column >= 0) Queries[Q].Select.push_back(Column);
    }
    if (Queries[Q].Select.empty() && SelectCount > 0) {
      // A sub-query of a condition must give one value.
      BindModelColumn Column{BindModelColumnsOf(Tables[Queries[Q].Tables[0]].Name)[0], "", Q, -1, 0};
      Column.Qualifier = Tables[Queries[Q].Tables[0]].Correlation.empty() ? Tables[Queries[Q].Tables[0]].Name
                                                                           : Tables[Queries[Q].Tables[0]].Correlation;
      Column.Table = Resolve(Column);
      Columns.push_back(Column);
      Queries[Q].Select.push_back(static_cast<int32_t>(Columns.size()) - 1);
    }
    const int32_t Conditions = Draw(3);
    for (int32_t I = 0; I < Conditions; ++I) {
      BindModelCondition Condition;
      Condition.Kind = Depth < 3 ? Draw(4) : 0;
      Condition.Left = MakeColumn(Q);
      if (Condition.Left < 0) continue;
      Condition.Right = Condition.Kind == 0 ? MakeColumn(Q) : Build(Q, false, Depth + 1, 1);
      if (Condition.Right < 0) continue;
      Queries[Q].Where.push_back(Condition);
    }
    return Q;
  }

  void Put(const std::string& Text) { FText += Text; }
  int32_t Pos() const { return static_cast<int32_t>(FText.size()) + 1; }

  void WriteColumn(int32_t C) {
    BindModelColumn& Column = Columns[C];
    Column.TextPos = Pos();
    if (!Column.Qualifier.empty()) Put(Column.Qualifier + ".");
    Put(Column.Name);
  }

  void Write(int32_t Q) {
    Put("SELECT ");
    if (Queries[Q].Select.empty()) Put("1");
    for (size_t I = 0; I < Queries[Q].Select.size(); ++I) {
      if (I > 0) Put(", ");
      WriteColumn(Queries[Q].Select[I]);
    }
    Put(" FROM ");
    for (size_t I = 0; I < Queries[Q].From.size(); ++I) {
      if (I > 0) Put(", ");
      const BindModelItem& Item = Queries[Q].From[I];
      if (Item.Derived) {
        Put("(");
        Write(Item.Index);
        Put(") d" + std::to_string(FDerived++));
        continue;
      }
      BindModelTable& Table = Tables[Item.Index];
      Table.TextPos = Pos();
      if (Queries[Q].TextPos == 0) Queries[Q].TextPos = Table.TextPos;
      Put(Table.Name);
      if (!Table.Correlation.empty()) Put(" " + Table.Correlation);
    }
    for (size_t I = 0; I < Queries[Q].Where.size(); ++I) {
      const BindModelCondition& Condition = Queries[Q].Where[I];
      Put(I == 0 ? " WHERE " : " AND ");
      WriteColumn(Condition.Left);
      if (Condition.Kind == 0) {
        Put(" = ");
        WriteColumn(Condition.Right);
        continue;
      }
      Put(Condition.Kind == 1 ? " IN (" : Condition.Kind == 2 ? " = (" : " IS NOT NULL AND EXISTS (");
      Write(Condition.Right);
      Put(")");
    }
  }

  std::mt19937& FRandom;
  std::string FText;
  int32_t FDerived = 0;
};

// The model's schema: every column an Integer.
class QueryBindingModelTest : public QueryValidationFixture {
 protected:
  void SetUp() override {
    for (const auto& [Name, Columns] : BindModelSchema()) {
      FakeTable& Table = Catalog.AddTable(platform::Utf8ToUtf16(Name), {});
      for (const std::string& Column : Columns) Table.Columns.push_back({platform::Utf8ToUtf16(Column), dtInteger});
    }
  }
};

TEST_F(QueryBindingModelTest, ColumnsBindWhereThePlainResolverSays) {
  const uint32_t Seed = 20261213;
  const int32_t Rounds = Soak() ? 20000 : 300;
  std::mt19937 Random(Seed);
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    BindModel Model(Random);
    const std::string Text = Model.Make();
    SCOPED_TRACE("seed " + std::to_string(Seed) + ", round " + std::to_string(Round) + ": " + Text);
    ASSERT_EQ(Check(platform::Utf8ToUtf16(Text)), "");

    // Every table and column by where it stands in the text.
    std::map<int32_t, const TQRVExprToken*> TablesAt;
    for (const TQRVExprToken* Table : FindNodes(Root(), ttTABLEREF)) TablesAt[Table->ExprPos()] = Table;
    std::map<int32_t, const TQRVExprToken*> ColumnsAt;
    for (const TQRVExprToken* Column : FindNodes(Root(), ttCOLUMNREF))
      if (Column->ExprPos() > 0) ColumnsAt[Column->ExprPos()] = Column;
    for (const BindModelColumn& Column : Model.Columns) {
      if (Column.TextPos == 0) continue;
      SCOPED_TRACE("column at " + std::to_string(Column.TextPos));
      ASSERT_EQ(ColumnsAt.count(Column.TextPos), 1u);
      const TQRVExprToken* Source = ColumnsAt[Column.TextPos]->SourceToken();
      ASSERT_NE(Source, nullptr);
      EXPECT_EQ(Source->ExprPos(), Model.Tables[Column.Table].TextPos);
    }
    for (size_t Q = 1; Q < Model.Queries.size(); ++Q) {
      const BindModelQuery& Query = Model.Queries[Q];
      if (Query.Derived || Query.TextPos == 0) continue;
      const TQRVExprToken* Node = FindEnclosingQuery(TablesAt[Query.TextPos]);
      ASSERT_NE(Node, nullptr);
      EXPECT_EQ(Node->TokenOperator(), Query.Correlated ? toCORRELATED : toUNCORRELATED) << "query " << Q;
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qrv::test
