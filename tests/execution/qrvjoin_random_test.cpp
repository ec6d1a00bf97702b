// Randomised check of join stepping against a plain nested-loop model:
// random tables (NULLs and duplicate keys, with or without an index on the
// join column), random INNER, LEFT OUTER, RIGHT OUTER and comma joins with
// single- and cross-table conditions, each run under every combination of
// NOJOINOPTIMIZE and JOINOPTIMIZECOSTS through the query manager's source
// preparation. The multiset of combinations, forward and backward, must
// equal the model's.
//
// The queries keep to shapes where the left-to-right reading of the join
// list and the nesting the engine gives it agree: an inner join never
// compares with a table an outer join may have left NULL, and a RIGHT
// OUTER JOIN only joins the first two tables.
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

  JoinRandomQuery MakeQuery(std::mt19937& Random) {
    JoinRandomQuery Q;
    Q.Tables = static_cast<int32_t>(Data.size());
    std::vector<bool> MayBeNull(Data.size(), false);
    bool Comma = false;
    for (int32_t I = 1; I < Q.Tables; ++I) {
      JoinRandomJoin J;
      const uint32_t Draw = Random() % 10;
      J.Kind = Draw < 4 ? jrInner : Draw < 7 ? jrLeft : Draw < 8 ? jrRight : jrComma;
      if (J.Kind == jrRight && I != 1) J.Kind = jrLeft;
      // A cross join of the larger tables would only make the run long.
      if (J.Kind == jrComma && (Comma || Q.Tables > 3)) J.Kind = jrInner;
      std::vector<int32_t> Partners;
      for (int32_t P = 0; P < I; ++P)
        if (J.Kind != jrInner || !MayBeNull[P]) Partners.push_back(P);
      if (Partners.empty()) {
        J.Kind = jrLeft;
        for (int32_t P = 0; P < I; ++P) Partners.push_back(P);
      }
      J.Partner = Partners[Random() % Partners.size()];
      if (J.Kind == jrComma) {
        Comma = true;
        J.WhereKey = Random() % 2 == 0;
      } else if (Random() % 3 == 0) {
        J.Above = static_cast<int32_t>(Random() % 8);
      }
      if (J.Kind == jrLeft) MayBeNull[I] = true;
      if (J.Kind == jrRight) MayBeNull[0] = true;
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

  // The combinations of the query read left to right.
  std::vector<JoinCombo> Model(const JoinRandomQuery& Q) const {
    using Ids = std::vector<std::optional<int32_t>>;  // by table, nullopt: NULL row
    const auto RowOf = [this](const Ids& Combo, int32_t Table) -> const JoinRow* {
      if (!Combo[Table]) return nullptr;
      return &Data[Table][*Combo[Table] - 1];
    };
    std::vector<Ids> Acc;
    for (int32_t R = 0; R < static_cast<int32_t>(Data[0].size()); ++R) {
      Ids Combo(Q.Tables);
      Combo[0] = R + 1;
      Acc.push_back(Combo);
    }
    for (int32_t I = 1; I < Q.Tables; ++I) {
      const JoinRandomJoin& J = Q.Joins[I - 1];
      const auto Matches = [&](const Ids& Combo, const JoinRow& Row) {
        if (J.Kind == jrComma) return true;
        const JoinRow* Other = RowOf(Combo, J.Partner);
        if (Other == nullptr || !Other->first || !Row.first || *Other->first != *Row.first) return false;
        return !J.Above || (Row.second && *Row.second > *J.Above);
      };
      std::vector<Ids> Next;
      if (J.Kind == jrRight) {
        for (int32_t R = 0; R < static_cast<int32_t>(Data[I].size()); ++R) {
          bool Any = false;
          for (const Ids& Combo : Acc)
            if (Matches(Combo, Data[I][R])) {
              Ids Joined = Combo;
              Joined[I] = R + 1;
              Next.push_back(Joined);
              Any = true;
            }
          if (!Any) {
            Ids Alone(Q.Tables);
            Alone[I] = R + 1;
            Next.push_back(Alone);
          }
        }
      } else {
        for (const Ids& Combo : Acc) {
          bool Any = false;
          for (int32_t R = 0; R < static_cast<int32_t>(Data[I].size()); ++R)
            if (Matches(Combo, Data[I][R])) {
              Ids Joined = Combo;
              Joined[I] = R + 1;
              Next.push_back(Joined);
              Any = true;
            }
          if (!Any && J.Kind == jrLeft) Next.push_back(Combo);
        }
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
};

TEST_F(JoinRandomTest, CombinationsEqualTheNestedLoopModel) {
  const int32_t Rounds = Soak() ? 200 : 6;
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    const uint32_t Seed = 7907u * static_cast<uint32_t>(Round) + 11u;
    std::mt19937 Random(Seed);
    SCOPED_TRACE("seed " + std::to_string(Seed));
    JoinRandomRoundPrefix = u"R" + JoinRandomNumber(Round) + u"_";
    MakeTables(Random, static_cast<int32_t>(Random() % 3 + 2));
    for (int32_t Query = 0; Query < 6; ++Query) {
      const JoinRandomQuery Q = MakeQuery(Random);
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

}  // namespace
}  // namespace qrv::test
