// Randomised check of join stepping against a plain nested-loop model:
// random tables (NULLs and duplicate keys, with or without an index on the
// join column), random INNER, LEFT OUTER, RIGHT OUTER and comma joins with
// single- and cross-table conditions, each run under every combination of
// NOJOINOPTIMIZE and JOINOPTIMIZECOSTS through the query manager's source
// preparation. The multiset of combinations, forward and backward, must
// equal the model's.
//
// The model reads the join list the way the engine nests it: a join hangs
// on the table its ON condition names, so an inner join on a table that an
// outer join may leave NULL belongs to that outer join's inner side
// (A LEFT JOIN (B INNER JOIN C)); a RIGHT OUTER JOIN makes its table the
// outer side of everything joined before it. The shapes the model does not
// match yet are left out where the query is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "execution/qrvquerymgr.h"
#include "tests/execution/qrvjoin_testutil.h"
#include "tests/helpers/qrvsoak.h"

namespace qrv::test {
namespace {

enum JoinRandomKind : uint8_t { jrInner = 0, jrLeft = 1, jrRight = 2, jrComma = 3 };

struct JoinRandomJoin {
  JoinRandomKind Kind = jrInner;
  int32_t Partner = 0;
  // Comma joins: the key comparison goes to WHERE instead (or nowhere).
  bool WhereKey = false;
  // An extra "R<i>.V > Above" on the joined table in the ON clause.
  std::optional<int32_t> Above;
};

struct JoinRandomWhere {
  int32_t Table = 0;
  // -1: "R<Table>.V < Below"; otherwise "R<Table>.V <= R<Other>.V".
  int32_t Other = -1;
  int32_t Below = 0;
};

struct JoinRandomQuery {
  int32_t Tables = 2;
  std::vector<JoinRandomJoin> Joins;  // for tables 1 .. Tables-1
  std::vector<JoinRandomWhere> Wheres;
};

std::u16string JoinRandomNumber(int32_t N) {
  const std::string Text = std::to_string(N);
  return std::u16string(Text.begin(), Text.end());
}

// Each round makes tables of its own: R<round>_<i>.
std::u16string JoinRandomRoundPrefix;
std::u16string JoinRandomName(int32_t I) { return JoinRandomRoundPrefix + std::u16string(1, char16_t(u'0' + I)); }

std::u16string JoinRandomText(const JoinRandomQuery& Q, bool NoOptimize, bool Costs) {
  std::u16string Text = u"SELECT * FROM " + JoinRandomName(0);
  std::vector<std::u16string> Where;
  for (int32_t I = 1; I < Q.Tables; ++I) {
    const JoinRandomJoin& J = Q.Joins[I - 1];
    const std::u16string Name = JoinRandomName(I);
    const std::u16string Key = Name + u".K = " + JoinRandomName(J.Partner) + u".K";
    if (J.Kind == jrComma) {
      Text += u", " + Name;
      if (J.WhereKey) Where.push_back(Key);
      continue;
    }
    Text += J.Kind == jrInner ? u" INNER JOIN " : J.Kind == jrLeft ? u" LEFT OUTER JOIN " : u" RIGHT OUTER JOIN ";
    Text += Name + u" ON " + Key;
    if (J.Above) Text += u" AND " + Name + u".V > " + JoinRandomNumber(*J.Above);
  }
  for (const JoinRandomWhere& W : Q.Wheres) {
    if (W.Other < 0)
      Where.push_back(JoinRandomName(W.Table) + u".V < " + JoinRandomNumber(W.Below));
    else
      Where.push_back(JoinRandomName(W.Table) + u".V <= " + JoinRandomName(W.Other) + u".V");
  }
  for (size_t I = 0; I < Where.size(); ++I) Text += (I == 0 ? u" WHERE " : u" AND ") + Where[I];
  if (NoOptimize) Text += u" NOJOINOPTIMIZE";
  if (Costs) Text += u" JOINOPTIMIZECOSTS";
  return Text;
}

std::string JoinRandomUtf8(const std::u16string& Text) { return std::string(Text.begin(), Text.end()); }

class JoinRandomTest : public JoinQueryTest {
 public:
  // Rows of R<i>, by ID - 1.
  std::vector<std::vector<JoinRow>> Data;

  void MakeTables(std::mt19937& Random, int32_t Count) {
    Data.clear();
    for (int32_t I = 0; I < Count; ++I) {
      std::vector<JoinRow>& Rows = Data.emplace_back();
      const int32_t N = static_cast<int32_t>(Random() % 26);
      for (int32_t R = 0; R < N; ++R) {
        JoinRow Row;
        if (Random() % 6 != 0) Row.first = static_cast<int32_t>(Random() % 8);
        if (Random() % 6 != 0) Row.second = static_cast<int32_t>(Random() % 10);
        Rows.push_back(Row);
      }
      AddJoinTable(JoinRandomName(I), Random() % 2 == 0, Rows);
    }
  }

  // Kinds, when given, are the kinds of the joins in order instead of
  // drawn ones (where the shape allows them).
  JoinRandomQuery MakeQuery(std::mt19937& Random, const std::vector<JoinRandomKind>& Kinds = {}) {
    JoinRandomQuery Q;
    Q.Tables = static_cast<int32_t>(Data.size());
    // The first table of each table's join tree, and whether only inner
    // joins lead from there to it.
    std::vector<int32_t> Root(Data.size(), 0);
    std::vector<bool> InnerPath(Data.size(), true);
    std::vector<int32_t> Depth(Data.size(), 0);
    bool Comma = false;
    int32_t CommaAt = 0;
    for (int32_t I = 1; I < Q.Tables; ++I) {
      JoinRandomJoin J;
      const uint32_t Draw = Random() % 10;
      J.Kind = Draw < 4 ? jrInner : Draw < 7 ? jrLeft : Draw < 8 ? jrRight : jrComma;
      if (static_cast<size_t>(I) <= Kinds.size()) J.Kind = Kinds[I - 1];
      // A cross join of the larger tables would only make the run long.
      if (J.Kind == jrComma && (Comma || (Q.Tables > 3 && Kinds.empty()))) J.Kind = jrInner;
      // A RIGHT OUTER JOIN's partner: a table of a tree of the first table
      // and the tables inner-joined to it directly.
      const auto Shallow = [&](int32_t P) {
        for (int32_t T = 0; T < I; ++T)
          if (Root[T] == Root[P] && (!InnerPath[T] || Depth[T] > 1)) return false;
        return true;
      };
      // After a comma, a RIGHT OUTER JOIN's partner is a table after it: an
      // ON condition reaching across the comma is not modelled.
      std::vector<int32_t> Partners;
      for (int32_t P = 0; P < I; ++P)
        if (J.Kind != jrRight || (Shallow(P) && P >= CommaAt))
          Partners.push_back(P);
      if (Partners.empty()) {
        // A left outer join may hang on any table.
        J.Kind = jrLeft;
        Partners.push_back(I - 1);
      }
      J.Partner = Partners[Random() % Partners.size()];
      if (J.Kind == jrComma) {
        Comma = true;
        CommaAt = I;
        J.WhereKey = Random() % 2 == 0;
      } else if (Random() % 3 == 0) {
        J.Above = static_cast<int32_t>(Random() % 8);
      }
      switch (J.Kind) {
        case jrInner:
          Root[I] = Root[J.Partner];
          InnerPath[I] = InnerPath[J.Partner];
          Depth[I] = Depth[J.Partner] + 1;
          break;
        case jrLeft:
          Root[I] = Root[J.Partner];
          InnerPath[I] = false;
          break;
        case jrRight: {
          const int32_t Old = Root[J.Partner];
          for (int32_t T = 0; T < I; ++T)
            if (Root[T] == Old) {
              Root[T] = I;
              InnerPath[T] = false;
              Depth[T] = 2;
            }
          Root[I] = I;
          InnerPath[I] = true;
          break;
        }
        case jrComma:
          Root[I] = I;
          InnerPath[I] = true;
          break;
      }
      Q.Joins.push_back(J);
    }
    const int32_t Wheres = static_cast<int32_t>(Random() % 3);
    for (int32_t W = 0; W < Wheres; ++W) {
      JoinRandomWhere Where;
      Where.Table = static_cast<int32_t>(Random() % Q.Tables);
      if (Random() % 2 == 0) {
        Where.Other = static_cast<int32_t>(Random() % Q.Tables);
        if (Where.Other == Where.Table) Where.Other = -1;
      }
      Where.Below = static_cast<int32_t>(Random() % 10 + 1);
      Q.Wheres.push_back(Where);
    }
    return Q;
  }

  using JoinRandomIds = std::vector<std::optional<int32_t>>;  // by table, nullopt: NULL row

  // One join of the engine's tree: the join of table Join + 1, whose
  // subtree starts at Child.
  struct JoinRandomEdge {
    int32_t Join = 0;
    bool Outer = false;
    int32_t Child = 0;
  };

  const JoinRow* JoinRandomRow(const JoinRandomIds& Combo, int32_t Table) const {
    if (!Combo[Table]) return nullptr;
    return &Data[Table][*Combo[Table] - 1];
  }

  // Whether the ON condition of the join of table I holds for Combo.
  bool JoinRandomMatches(const JoinRandomJoin& J, int32_t I, const JoinRandomIds& Combo) const {
    const JoinRow* Other = JoinRandomRow(Combo, J.Partner);
    const JoinRow* Row = JoinRandomRow(Combo, I);
    if (Other == nullptr || Row == nullptr || !Other->first || !Row->first || *Other->first != *Row->first)
      return false;
    return !J.Above || (Row->second && *Row->second > *J.Above);
  }

  // The combinations of the subtree that starts at Table: each of its rows
  // with every combination of each join hung on it, or, for an outer join
  // without any, the NULL row of that join's whole subtree.
  std::vector<JoinRandomIds> JoinRandomSubtree(const JoinRandomQuery& Q,
                                               const std::vector<std::vector<JoinRandomEdge>>& Children,
                                               int32_t Table) const {
    std::vector<std::vector<JoinRandomIds>> Subtrees;
    for (const JoinRandomEdge& E : Children[Table]) Subtrees.push_back(JoinRandomSubtree(Q, Children, E.Child));
    std::vector<JoinRandomIds> Result;
    for (int32_t R = 0; R < static_cast<int32_t>(Data[Table].size()); ++R) {
      JoinRandomIds Base(Q.Tables);
      Base[Table] = R + 1;
      std::vector<JoinRandomIds> Partial = {Base};
      for (size_t E = 0; E < Children[Table].size(); ++E) {
        const JoinRandomEdge& Edge = Children[Table][E];
        std::vector<JoinRandomIds> Next;
        for (const JoinRandomIds& P : Partial) {
          bool Any = false;
          for (const JoinRandomIds& C : Subtrees[E]) {
            JoinRandomIds Joined = P;
            for (int32_t T = 0; T < Q.Tables; ++T)
              if (C[T]) Joined[T] = C[T];
            if (JoinRandomMatches(Q.Joins[Edge.Join], Edge.Join + 1, Joined)) {
              Next.push_back(Joined);
              Any = true;
            }
          }
          if (!Any && Edge.Outer) Next.push_back(P);
        }
        Partial = std::move(Next);
      }
      Result.insert(Result.end(), Partial.begin(), Partial.end());
    }
    return Result;
  }

  // The combinations of the query as the engine nests its joins.
  std::vector<JoinCombo> Model(const JoinRandomQuery& Q) const {
    using Ids = JoinRandomIds;
    const auto RowOf = [this](const Ids& Combo, int32_t Table) { return JoinRandomRow(Combo, Table); };
    std::vector<std::vector<JoinRandomEdge>> Children(Q.Tables);
    std::vector<int32_t> Roots = {0};
    std::vector<int32_t> Root(Q.Tables, 0);
    for (int32_t I = 1; I < Q.Tables; ++I) {
      const JoinRandomJoin& J = Q.Joins[I - 1];
      switch (J.Kind) {
        case jrComma:
          Roots.push_back(I);
          Root[I] = I;
          break;
        case jrInner:
        case jrLeft:
          Children[J.Partner].push_back({I - 1, J.Kind == jrLeft, I});
          Root[I] = Root[J.Partner];
          break;
        case jrRight: {
          // The tree that holds the partner becomes the outer join's inner
          // side; the inner joins on the way to the partner keep it a
          // single combination set, so it hangs whole on the new first table.
          const int32_t Old = Root[J.Partner];
          Children[I].push_back({I - 1, true, Old});
          std::replace(Roots.begin(), Roots.end(), Old, I);
          for (int32_t T = 0; T < I; ++T)
            if (Root[T] == Old) Root[T] = I;
          Root[I] = I;
          break;
        }
      }
    }
    std::vector<Ids> Acc = {Ids(Q.Tables)};
    for (const int32_t R : Roots) {
      const std::vector<Ids> Tree = JoinRandomSubtree(Q, Children, R);
      std::vector<Ids> Next;
      for (const Ids& A : Acc)
        for (const Ids& B : Tree) {
          Ids Joined = A;
          for (int32_t T = 0; T < Q.Tables; ++T)
            if (B[T]) Joined[T] = B[T];
          Next.push_back(Joined);
        }
      Acc = std::move(Next);
    }
    std::vector<JoinCombo> Result;
    for (const Ids& Combo : Acc) {
      bool Passes = true;
      for (int32_t I = 1; I < Q.Tables && Passes; ++I) {
        const JoinRandomJoin& J = Q.Joins[I - 1];
        if (J.Kind != jrComma || !J.WhereKey) continue;
        const JoinRow* A = RowOf(Combo, I);
        const JoinRow* B = RowOf(Combo, J.Partner);
        Passes = A != nullptr && B != nullptr && A->first && B->first && *A->first == *B->first;
      }
      for (const JoinRandomWhere& W : Q.Wheres) {
        if (!Passes) break;
        const JoinRow* A = RowOf(Combo, W.Table);
        if (A == nullptr || !A->second) {
          Passes = false;
        } else if (W.Other < 0) {
          Passes = *A->second < W.Below;
        } else {
          const JoinRow* B = RowOf(Combo, W.Other);
          Passes = B != nullptr && B->second && *A->second <= *B->second;
        }
      }
      if (!Passes) continue;
      JoinCombo Named;
      for (int32_t I = 0; I < Q.Tables; ++I) Named[JoinRandomName(I)] = Combo[I];
      Result.push_back(Named);
    }
    return Sorted(Result);
  }

  // The engine's combinations, prepared by the query manager.
  std::vector<JoinCombo> Run(const std::u16string& Text, bool Backward) {
    TQRVExprToken* Q = CompileQuery(Text);
    TQRVQueryManager Manager(Eval, Q);
    Manager.PrepareSources();
    std::vector<JoinCombo> Combos = Sorted(StepCombos(Q, Backward));
    Eval->Reset(Q);
    Queries.pop_back();
    return Combos;
  }

  // Rounds of random tables and queries, each checked against the model;
  // each call names its tables apart with its own letter. Kinds gives the
  // join kinds of every query of a round, in an order drawn per query.
  void CheckRounds(char16_t Letter, int32_t Rounds, uint32_t SeedStep, std::vector<JoinRandomKind> Kinds = {}) {
    for (int32_t Round = 0; Round < Rounds; ++Round) {
      const uint32_t Seed = SeedStep * static_cast<uint32_t>(Round) + 11u;
      std::mt19937 Random(Seed);
      SCOPED_TRACE("seed " + std::to_string(Seed));
      JoinRandomRoundPrefix = std::u16string(1, Letter) + JoinRandomNumber(Round) + u"_";
      const int32_t Tables = Kinds.empty() ? static_cast<int32_t>(Random() % 3 + 2)
                                           : static_cast<int32_t>(Kinds.size()) + 1;
      MakeTables(Random, Tables);
      for (int32_t Query = 0; Query < 6; ++Query) {
        for (size_t K = Kinds.size(); K > 1; --K) std::swap(Kinds[K - 1], Kinds[Random() % K]);
        const JoinRandomQuery Q = MakeQuery(Random, Kinds);
        const std::vector<JoinCombo> Expected = Model(Q);
        for (int32_t Hints = 0; Hints < 4; ++Hints) {
          const std::u16string Text = JoinRandomText(Q, (Hints & 1) != 0, (Hints & 2) != 0);
          SCOPED_TRACE(JoinRandomUtf8(Text));
          for (const bool Backward : {false, true}) {
            ASSERT_EQ(Run(Text, Backward), Expected) << (Backward ? "backward" : "forward");
          }
        }
      }
    }
  }

  // Runs Text under each join hint, stepping both ways: the same
  // combinations every time.
  void ExpectUnderEveryHint(const std::u16string& Text, const std::vector<JoinCombo>& Expected) {
    const std::vector<JoinCombo> Want = Sorted(Expected);
    for (const std::u16string Hints : {u"", u" NOJOINOPTIMIZE", u" JOINOPTIMIZECOSTS"}) {
      SCOPED_TRACE(JoinRandomUtf8(Text + Hints));
      for (const bool Backward : {false, true})
        EXPECT_EQ(Run(Text + Hints, Backward), Want) << (Backward ? "backward" : "forward");
    }
  }
};

TEST_F(JoinRandomTest, CombinationsEqualTheNestedLoopModel) { CheckRounds(u'R', Soak() ? 200 : 6, 7907u); }

// Drawn rarely above: a comma join before or after a RIGHT OUTER JOIN, and
// the same with an inner join beside them.
TEST_F(JoinRandomTest, CommaJoinsBesideARightOuterJoinEqualTheNestedLoopModel) {
  CheckRounds(u'S', Soak() ? 40 : 2, 7919u, {jrComma, jrRight});
  CheckRounds(u'T', Soak() ? 40 : 2, 7927u, {jrInner, jrComma, jrRight});
}

// An inner join below an outer join that finds no row leaves the outer row
// with NULLs; a one-table condition in that inner join's ON clause must not
// drop the row afterwards. A condition true for every row of D changes
// nothing. Answers from SQLite with the nesting written out:
// A LEFT JOIN (B JOIN C ON C.K = B.K JOIN D ON D.K = C.K AND ...) ON B.K = A.K.
TEST_F(JoinRandomTest, AConditionOfAnInnerJoinBelowAnOuterJoinKeepsTheOuterRow) {
  AddJoinTable(u"A", false, {{1, 1}, {2, 2}});
  AddJoinTable(u"B", true, {{1, 1}, {2, 2}});
  AddJoinTable(u"C", false, {{1, 1}});
  AddJoinTable(u"D", false, {{1, 1}, {1, 9}});
  const auto Combo = [](std::optional<int32_t> A, std::optional<int32_t> B, std::optional<int32_t> C,
                        std::optional<int32_t> D) { return JoinCombo{{u"A", A}, {u"B", B}, {u"C", C}, {u"D", D}}; };
  const std::u16string Head =
      u"SELECT * FROM A LEFT OUTER JOIN B ON B.K = A.K INNER JOIN C ON C.K = B.K INNER JOIN D ON D.K = C.K";
  const std::vector<JoinCombo> All = {Combo(1, 1, 1, 1), Combo(1, 1, 1, 2), Combo(2, {}, {}, {})};
  struct Case {
    std::u16string Extra;
    std::vector<JoinCombo> Expected;
  };
  const std::vector<Case> Cases = {
      {u"", All},
      {u" AND D.V > 0", All},
      {u" AND D.V > 7", {Combo(1, 1, 1, 2), Combo(2, {}, {}, {})}},
      {u" AND C.V > 5", {Combo(1, {}, {}, {}), Combo(2, {}, {}, {})}},
  };
  for (const Case& C : Cases) ExpectUnderEveryHint(Head + C.Extra, C.Expected);
}

// When an inner join below an outer join finds no row, a later join on the
// same table must not keep the row it found for the table's last row: the
// whole inner side reads as NULL. Answers from SQLite with the nesting
// written out: A LEFT JOIN (B JOIN C ON C.K = B.K [LEFT] JOIN D ON D.K = B.K)
// ON B.K = A.K.
TEST_F(JoinRandomTest, ASecondJoinOnATableAnOuterJoinLeavesNullReadsNull) {
  AddJoinTable(u"A", false, {{1, 1}, {2, 2}, {3, 3}});
  AddJoinTable(u"B", true, {{1, 1}, {2, 2}});
  AddJoinTable(u"C", false, {{1, 1}});
  AddJoinTable(u"D", true, {{1, 1}, {2, 2}, {2, 5}});
  const auto Combo = [](std::optional<int32_t> A, std::optional<int32_t> B, std::optional<int32_t> C,
                        std::optional<int32_t> D) { return JoinCombo{{u"A", A}, {u"B", B}, {u"C", C}, {u"D", D}}; };
  const std::vector<JoinCombo> Expected =
      Sorted({Combo(1, 1, 1, 1), Combo(2, {}, {}, {}), Combo(3, {}, {}, {})});
  for (const std::u16string Kind : {u" INNER JOIN ", u" LEFT OUTER JOIN "})
    ExpectUnderEveryHint(
        u"SELECT * FROM A LEFT OUTER JOIN B ON B.K = A.K INNER JOIN C ON C.K = B.K" + Kind + u"D ON D.K = B.K",
        Expected);
}

// A row combination of the tables P + "A", "B" and "C" that the fixed
// right-join tests below read.
auto CombosOf(const std::u16string& P) {
  return [P](std::optional<int32_t> A, std::optional<int32_t> B, std::optional<int32_t> C) {
    return JoinCombo{{P + u"A", A}, {P + u"B", B}, {P + u"C", C}};
  };
}

// A RIGHT OUTER JOIN after an inner join keeps every row of its table once,
// with the inner join's combinations that match it or with NULLs. Answers
// from SQLite, which reads the query the same way.
TEST_F(JoinRandomTest, ARightOuterJoinAfterAnInnerJoinKeepsEachOfItsRows) {
  for (const bool Indexed : {false, true}) {
    const std::u16string P = Indexed ? u"X" : u"N";
    AddJoinTable(P + u"A", Indexed, {{{}, 1}, {1, 2}, {2, 3}});
    AddJoinTable(P + u"B", Indexed, {{{}, 1}, {1, 2}});
    AddJoinTable(P + u"C", Indexed, {{{}, 1}, {1, 2}, {3, 3}});
    const auto Combo = CombosOf(P);
    const std::vector<JoinCombo> Expected = Sorted({Combo({}, {}, 1), Combo({}, {}, 3), Combo(2, 2, 2)});
    for (const std::u16string Partner : {u"B", u"A"})
      ExpectUnderEveryHint(u"SELECT * FROM " + P + u"A INNER JOIN " + P + u"B ON " + P + u"B.K = " + P +
                               u"A.K RIGHT OUTER JOIN " + P + u"C ON " + P + u"C.K = " + P + Partner + u".K",
                           Expected);
  }
}

// A one-table condition in the inner join's ON stays with that inner join
// when a RIGHT OUTER JOIN turns the tree around: the rows it refuses leave
// every row of the right table NULL-extended. Answers from SQLite.
TEST_F(JoinRandomTest, AOneTableConditionOfAnInnerJoinBeforeARightOuterJoinStaysInIt) {
  for (const bool Indexed : {false, true}) {
    const std::u16string P = Indexed ? u"X" : u"N";
    AddJoinTable(P + u"A", Indexed, {{{}, 1}, {1, 2}, {2, 3}});
    AddJoinTable(P + u"B", Indexed, {{{}, 1}, {1, 2}});
    AddJoinTable(P + u"C", Indexed, {{{}, 1}, {1, 2}, {3, 3}});
    const auto Combo = CombosOf(P);
    const std::vector<JoinCombo> Matched = Sorted({Combo({}, {}, 1), Combo({}, {}, 3), Combo(2, 2, 2)});
    const std::vector<JoinCombo> NoneMatched = Sorted({Combo({}, {}, 1), Combo({}, {}, 2), Combo({}, {}, 3)});
    const std::vector<std::pair<std::u16string, const std::vector<JoinCombo>*>> Cases = {
        {u"B.V > 1", &Matched}, {u"B.V > 2", &NoneMatched}, {u"A.V > 1", &Matched}, {u"A.V > 2", &NoneMatched}};
    for (const auto& [Condition, Expected] : Cases)
      for (const std::u16string Partner : {u"B", u"A"})
        ExpectUnderEveryHint(u"SELECT * FROM " + P + u"A INNER JOIN " + P + u"B ON " + P + u"B.K = " + P + u"A.K AND " +
                                 P + Condition + u" RIGHT OUTER JOIN " + P + u"C ON " + P + u"C.K = " + P + Partner +
                                 u".K",
                             *Expected);
  }
}

// A comma before a RIGHT OUTER JOIN crosses each row of the tables before
// it with every row of the outer join, NULL-extended ones included. Answers
// from SQLite with the nesting written out: A CROSS JOIN (B RIGHT OUTER JOIN
// C ON C.K = B.K).
TEST_F(JoinRandomTest, ACommaBeforeARightOuterJoinCrossesTheWholeOuterJoin) {
  for (const bool Indexed : {false, true}) {
    const std::u16string P = Indexed ? u"X" : u"N";
    AddJoinTable(P + u"A", Indexed, {{{}, 1}, {1, 2}, {2, 3}});
    AddJoinTable(P + u"B", Indexed, {{{}, 1}, {1, 2}, {2, 2}});
    AddJoinTable(P + u"C", Indexed, {{{}, 1}, {1, 2}, {3, 3}});
    const auto Combo = CombosOf(P);
    struct Case {
      std::u16string Where;
      std::vector<JoinCombo> Expected;
    };
    const std::vector<Case> Cases = {
        {u"",
         {Combo(1, 2, 2), Combo(1, {}, 1), Combo(1, {}, 3), Combo(2, 2, 2), Combo(2, {}, 1), Combo(2, {}, 3),
          Combo(3, 2, 2), Combo(3, {}, 1), Combo(3, {}, 3)}},
        {u" WHERE " + P + u"A.K = " + P + u"C.K", {Combo(2, 2, 2)}},
        {u" WHERE " + P + u"B.V > 1", {Combo(1, 2, 2), Combo(2, 2, 2), Combo(3, 2, 2)}},
        {u" WHERE " + P + u"A.V < " + P + u"C.V", {Combo(1, 2, 2), Combo(1, {}, 3), Combo(2, {}, 3)}},
    };
    for (const Case& C : Cases)
      ExpectUnderEveryHint(u"SELECT * FROM " + P + u"A, " + P + u"B RIGHT OUTER JOIN " + P + u"C ON " + P + u"C.K = " +
                               P + u"B.K" + C.Where,
                           C.Expected);
  }
}


// A comma after a RIGHT OUTER JOIN, or around one, crosses the whole outer
// join with the other tables: no table after the comma hangs below the
// side the outer join may leave NULL. Answers from SQLite with the nesting
// written out, e.g. (A RIGHT OUTER JOIN B ON B.K = A.K) CROSS JOIN C.
TEST_F(JoinRandomTest, ACommaAfterARightOuterJoinCrossesTheWholeOuterJoin) {
  for (const bool Indexed : {false, true}) {
    const std::u16string P = Indexed ? u"X" : u"N";
    AddJoinTable(P + u"A", Indexed, {{{}, 1}, {1, 2}, {2, 3}});
    AddJoinTable(P + u"B", Indexed, {{{}, 1}, {1, 2}, {2, 2}});
    AddJoinTable(P + u"C", Indexed, {{{}, 1}, {1, 2}, {3, 3}});
    AddJoinTable(P + u"D", Indexed, {{1, 1}, {2, 5}});
    const auto Combo = CombosOf(P);
    const auto Combo4 = [&P](std::optional<int32_t> A, std::optional<int32_t> B, std::optional<int32_t> C,
                             std::optional<int32_t> D) {
      return JoinCombo{{P + u"A", A}, {P + u"B", B}, {P + u"C", C}, {P + u"D", D}};
    };
    struct Case {
      std::u16string From;
      std::vector<JoinCombo> Expected;
    };
    const std::vector<Case> Cases = {
        {P + u"A RIGHT OUTER JOIN " + P + u"B ON " + P + u"B.K = " + P + u"A.K, " + P + u"C",
         {Combo({}, 1, 1), Combo({}, 1, 2), Combo({}, 1, 3), Combo(2, 2, 1), Combo(2, 2, 2), Combo(2, 2, 3),
          Combo(3, 3, 1), Combo(3, 3, 2), Combo(3, 3, 3)}},
        // A CROSS JOIN (B RIGHT OUTER JOIN C ON C.K = B.K) CROSS JOIN D
        {P + u"A, " + P + u"B RIGHT OUTER JOIN " + P + u"C ON " + P + u"C.K = " + P + u"B.K, " + P + u"D",
         {Combo4(1, {}, 1, 1), Combo4(1, {}, 1, 2), Combo4(1, {}, 3, 1), Combo4(1, {}, 3, 2), Combo4(1, 2, 2, 1),
          Combo4(1, 2, 2, 2), Combo4(2, {}, 1, 1), Combo4(2, {}, 1, 2), Combo4(2, {}, 3, 1), Combo4(2, {}, 3, 2),
          Combo4(2, 2, 2, 1), Combo4(2, 2, 2, 2), Combo4(3, {}, 1, 1), Combo4(3, {}, 1, 2), Combo4(3, {}, 3, 1),
          Combo4(3, {}, 3, 2), Combo4(3, 2, 2, 1), Combo4(3, 2, 2, 2)}},
        // (A INNER JOIN B ON B.K = A.K RIGHT OUTER JOIN C ON C.K = B.K) CROSS JOIN D
        {P + u"A INNER JOIN " + P + u"B ON " + P + u"B.K = " + P + u"A.K RIGHT OUTER JOIN " + P + u"C ON " + P +
             u"C.K = " + P + u"B.K, " + P + u"D",
         {Combo4({}, {}, 1, 1), Combo4({}, {}, 1, 2), Combo4({}, {}, 3, 1), Combo4({}, {}, 3, 2), Combo4(2, 2, 2, 1),
          Combo4(2, 2, 2, 2)}},
    };
    for (const Case& C : Cases) ExpectUnderEveryHint(u"SELECT * FROM " + C.From, C.Expected);
  }
}

// An ON condition may name a table written before a comma: the join then
// belongs with that table, and the comma crosses the result. Answers from
// SQLite with that nesting written out: (A ... JOIN C ON ...) CROSS JOIN B.
TEST_F(JoinRandomTest, AnOnConditionMayNameATableBeforeAComma) {
  for (const bool Indexed : {false, true}) {
    const std::u16string P = Indexed ? u"X" : u"N";
    AddJoinTable(P + u"A", Indexed, {{{}, 1}, {1, 2}, {2, 3}});
    AddJoinTable(P + u"B", Indexed, {{{}, 1}, {1, 2}, {2, 2}});
    AddJoinTable(P + u"C", Indexed, {{{}, 1}, {1, 2}, {3, 3}});
    const auto Combo = CombosOf(P);
    struct Case {
      std::u16string Join;
      std::vector<JoinCombo> Expected;
    };
    const std::u16string On = P + u"C.K = " + P + u"A.K";
    const std::vector<Case> Cases = {
        {u" INNER JOIN " + P + u"C ON " + On, {Combo(2, 1, 2), Combo(2, 2, 2), Combo(2, 3, 2)}},
        {u" LEFT OUTER JOIN " + P + u"C ON " + On,
         {Combo(1, 1, {}), Combo(1, 2, {}), Combo(1, 3, {}), Combo(2, 1, 2), Combo(2, 2, 2), Combo(2, 3, 2),
          Combo(3, 1, {}), Combo(3, 2, {}), Combo(3, 3, {})}},
        {u" INNER JOIN " + P + u"C ON " + On + u" AND " + P + u"C.V > " + P + u"B.V", {Combo(2, 1, 2)}},
        {u" RIGHT OUTER JOIN " + P + u"C ON " + On,
         {Combo({}, 1, 1), Combo({}, 1, 3), Combo({}, 2, 1), Combo({}, 2, 3), Combo({}, 3, 1), Combo({}, 3, 3),
          Combo(2, 1, 2), Combo(2, 2, 2), Combo(2, 3, 2)}},
    };
    for (const Case& C : Cases) ExpectUnderEveryHint(u"SELECT * FROM " + P + u"A, " + P + u"B" + C.Join, C.Expected);
  }
}

}  // namespace
}  // namespace qrv::test
