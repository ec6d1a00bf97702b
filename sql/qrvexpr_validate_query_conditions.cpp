// Query validation: WHERE and ON conditions distributed to the tables they
// restrict, without changing what outer joins return.
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_validate_query.h"

namespace qrv {

using namespace querydetail;
using exprdetail::FromClause;

namespace {

bool IsAndOr(const TQRVExprToken* T) {
  return T->TokenType() == ttBINARY && (T->TokenOperator() == toAND || T->TokenOperator() == toOR);
}

bool IsComparisonNode(const TQRVExprToken* T) {
  return T->TokenType() == ttBINARY && exprdetail::IsComparison(T->TokenOperator());
}

}  // namespace

// ---------------------------------------------------------------------------
// Distribution of conditions

bool TQRVQueryValidation::HasThisQueryColumns(const TQRVExprToken* T) const {
  std::vector<const TQRVExprToken*> Columns;
  exprdetail::CollectColumnRefs(T, Columns);
  for (const TQRVExprToken* Column : Columns)
    if (IsFromItem(Column->SourceToken())) return true;
  return false;
}

bool TQRVQueryValidation::IsCrossTableComparison(const TQRVExprToken* T) const {
  if (!IsComparisonNode(T)) return false;
  std::vector<const TQRVExprToken*> Left, Right;
  exprdetail::CollectColumnRefs(T->LeftToken(), Left);
  exprdetail::CollectColumnRefs(T->RightToken(), Right);
  for (const TQRVExprToken* L : Left)
    for (const TQRVExprToken* R : Right)
      if (IsFromItem(L->SourceToken()) && IsFromItem(R->SourceToken()) && L->SourceToken() != R->SourceToken())
        return true;
  return false;
}

bool TQRVQueryValidation::ContainsCrossTableComparison(const TQRVExprToken* T) const {
  if (T == nullptr) return false;
  if (IsCrossTableComparison(T)) return true;
  bool Found = false;
  ForEachOperand(const_cast<TQRVExprToken*>(T),
                 [&](TQRVExprToken* Operand) { Found = Found || ContainsCrossTableComparison(Operand); });
  return Found;
}

TQRVExprToken* TQRVQueryValidation::ConditionTable(TQRVExprToken* Condition) {
  for (TQRVExprToken* Column = NextColumnRef(Condition, nullptr); Column != nullptr;
       Column = NextColumnRef(Condition, Column))
    if (IsFromItem(Column->SourceToken())) return Column->SourceToken();
  return exprdetail::FirstFromItem(Q);
}

void TQRVQueryValidation::MoveCondition(TQRVExprToken* Condition, TQRVExprToken* Table) {
  EnsureClause(Table, TableRefSlot::Conditions)->AddArgument(Condition);
}

TQRVExprToken* TQRVQueryValidation::JoinSides(TQRVExprToken* Node, TQRVExprToken* Left, TQRVExprToken* Right) {
  if (Left != nullptr && Right != nullptr) {
    Node->SetLeftToken(Left);
    Node->SetRightToken(Right);
    return Node;
  }
  // The node lost at least one side: it goes, the other side takes its place.
  TQRVExprToken* Stays = Left != nullptr ? Left : Right;
  Node->SetLeftToken(nullptr);
  Node->SetRightToken(nullptr);
  FreeTokenTree(Node);
  if (Stays != nullptr) Stays->SetUpperToken(nullptr);
  return Stays;
}

TQRVExprToken* TQRVQueryValidation::DistributeWhere(TQRVExprToken* Condition) {
  if (Condition == nullptr) return nullptr;
  const bool Correlated = ContainsCorrelatedQuery(Condition);
  bool Movable = false;
  bool Sides = false;
  if (!ContainsColumnRef(Condition) && !Correlated) {
    Movable = true;
  } else if (IsAndOr(Condition)) {
    if (!ContainsCrossTableComparison(Condition) && !Correlated && !HasMultiTableExpression(Condition))
      Movable = true;
    Sides = Condition->TokenOperator() == toAND;
  } else if (IsComparisonNode(Condition)) {
    if (!ContainsColumnRef(Condition->LeftToken()) && ContainsColumnRef(Condition->RightToken()))
      MirrorComparison(Condition);
    Movable = !IsCrossTableComparison(Condition) && !Correlated && !HasMultiTableExpression(Condition);
  } else if (Condition->TokenType() == ttEXTBINARY || Condition->TokenType() == ttFUNCREF ||
             Condition->TokenType() == ttROWVALUE) {
    Movable = !Correlated && !HasMultiTableExpression(Condition);
  }
  TQRVExprToken* Table = Movable ? ConditionTable(Condition) : nullptr;
  // A table on the inner side of an outer join keeps its NULL rows: a
  // WHERE condition that removes them must stay where it sees them.
  if (Table != nullptr && !IsOuterTarget(Table)) {
    MoveCondition(Condition, Table);
    return nullptr;
  }
  if (!Sides) return Condition;
  // Each side is examined while it hangs in the query (the tests of
  // binding look for its enclosing query); what stays hangs there again.
  Condition->SetLeftToken(DistributeWhere(Condition->LeftToken()));
  Condition->SetRightToken(DistributeWhere(Condition->RightToken()));
  return JoinSides(Condition, Condition->LeftToken(), Condition->RightToken());
}

TQRVExprToken* TQRVQueryValidation::MoveOn(TQRVExprToken* Condition, TQRVExprToken* Join) {
  TQRVExprToken* Table = ConditionTable(Condition);
  if (Table == nullptr) return Condition;
  // A sub-query that names another table of this query reads the row that
  // table stands on while the join is stepped; a filter on Table alone
  // would test it against whatever row that is.
  for (const TQRVExprToken* Other : Arguments(From()))
    if (Other != Table && QueryRefersToTable(Condition, Other)) return Condition;
  if (Join->TokenOperator() == toINNERJOIN) {
    // An inner join on the inner side of an outer join hangs inside it:
    // when it finds no row the outer join still yields its row with NULLs.
    // In WHERE the condition would then drop that row as well, so it stays
    // in the ON clause and only decides which rows join.
    if (IsOuterTarget(Table)) return Condition;
    MoveCondition(Condition, Table);
    FMovedOn.push_back(Condition);
    return nullptr;
  }
  // An outer join's condition only filters its own target before the
  // join; a condition on any other table decides which rows match and
  // stays in the ON clause.
  if (Table != Join->TargetToken()) return Condition;
  MoveCondition(Condition, Table);
  FMovedOn.push_back(Condition);
  return nullptr;
}

TQRVExprToken* TQRVQueryValidation::DistributeOn(TQRVExprToken* Condition, TQRVExprToken* Join, bool InsideOr) {
  if (Condition == nullptr) return nullptr;
  if (IsAndOr(Condition)) {
    const bool Or = Condition->TokenOperator() == toOR;
    const bool MultiTable = HasMultiTableExpression(Condition);
    if (Or && MultiTable) return Condition;
    if (!InsideOr && !MultiTable && !ContainsCrossTableComparison(Condition->LeftToken()) &&
        !ContainsCrossTableComparison(Condition->RightToken())) {
      if (MoveOn(Condition, Join) == nullptr) return nullptr;
    }
    Condition->SetLeftToken(DistributeOn(Condition->LeftToken(), Join, InsideOr || Or));
    Condition->SetRightToken(DistributeOn(Condition->RightToken(), Join, InsideOr || Or));
    return JoinSides(Condition, Condition->LeftToken(), Condition->RightToken());
  }
  if (InsideOr) return Condition;
  if (IsComparisonNode(Condition)) {
    const bool Left = ContainsColumnRef(Condition->LeftToken());
    const bool Right = ContainsColumnRef(Condition->RightToken());
    if (Left == Right || HasMultiTableExpression(Condition)) return Condition;
    if (Right) MirrorComparison(Condition);
    return MoveOn(Condition, Join);
  }
  if ((Condition->TokenType() == ttEXTBINARY || Condition->TokenType() == ttROWVALUE) &&
      !HasMultiTableExpression(Condition))
    return MoveOn(Condition, Join);
  return Condition;
}

void TQRVQueryValidation::ValidateWhere() {
  TQRVExprToken* Where = Clause(Q, QuerySlot::Where);
  if (Where == nullptr) return;
  for (int32_t I = 0; I < Where->NumArguments(); ++I)
    if (Where->ArgumentTokens(I) != nullptr) ValidateCondition(Where, I);
  if (From() == nullptr) return;
  for (int32_t I = 0; I < Where->NumArguments();) {
    TQRVExprToken* Condition = Where->ArgumentTokens(I);
    TQRVExprToken* Stays = Condition != nullptr ? DistributeWhere(Condition) : nullptr;
    if (Stays == nullptr) {
      Where->DeleteArgument(I);
      continue;
    }
    Where->SetArgument(I, Stays);
    ++I;
  }
  if (Where->NumArguments() == 0) {
    Q->SetArgument(QuerySlot::Where, nullptr);
    FreeTokenTree(Where);
  }
}

void TQRVQueryValidation::DistributeOnConditions() {
  for (TQRVExprToken* Table : Arguments(From())) {
    TQRVExprToken* Joins = Table->ArgumentTokens(TableRefSlot::Joins);
    for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments();) {
      TQRVExprToken* Join = Joins->ArgumentTokens(J);
      if (Join == nullptr || Join->TokenOperator() == toCROSSJOIN) {
        ++J;
        continue;
      }
      FMovedOn.clear();
      for (int32_t C = JoinSlot::FirstCondition; C < Join->NumArguments();) {
        TQRVExprToken* Condition = Join->ArgumentTokens(C);
        TQRVExprToken* Stays = Condition != nullptr ? DistributeOn(Condition, Join, false) : nullptr;
        if (Stays == nullptr) {
          Join->DeleteArgument(C);
          continue;
        }
        Join->SetArgument(C, Stays);
        ++C;
      }
      if (Join->NumArguments() > 0) {
        ++J;
        continue;
      }
      if (Join->TokenOperator() != toINNERJOIN) {
        // An outer join without a condition would join every row; its
        // last condition goes back to the ON clause.
        if (!FMovedOn.empty()) {
          TQRVExprToken* Last = FMovedOn.back();
          TQRVExprToken* Owner = Last->UpperToken();
          Owner->DeleteArgument(IndexOf(Owner, Last));
          Join->AddArgument(Last);
        }
        ++J;
        continue;
      }
      if (Joins->NumArguments() > 1) {
        Joins->DeleteArgument(J);
        FreeTokenTree(Join);
        continue;
      }
      Join->SetTokenOperator(toCROSSJOIN);
      ++J;
    }
  }
}

}  // namespace qrv
