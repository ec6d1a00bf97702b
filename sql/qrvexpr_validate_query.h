// Query validation, shared by its units: one query's validation
// (TQRVQueryValidation, the steps of ValidateQuery) and the helpers its
// steps have in common. Internal to the validator's query units.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_internal.h"
#include "sql/qrvexpr_validate.h"

namespace qrv {

namespace querydetail {

// A character or bytes select expression without a length gets this one;
// above the largest it becomes a large object.
inline constexpr int32_t DefaultSelectLength = 60;
inline constexpr int32_t LargestSelectLength = 1024;
inline constexpr int32_t MaxSortItems = 256;

// Reasons of the "Invalid expression %s found, %s" form that only query
// validation gives.
inline constexpr std::u16string_view Reason700JoinOutOfScope =
    u"this expression refers to a table or column that is not in scope yet";
inline constexpr std::u16string_view Reason700MultipleJoinTarget = u"this table is the target of multiple join conditions";
inline constexpr std::u16string_view Reason700DuplicateTableName = u"duplicate table or table correlation name found";
inline constexpr std::u16string_view Reason700InvalidCorrelationName = u"invalid correlation name";
inline constexpr std::u16string_view Reason700NullSelectExpression =
    u"a constant NULL value is not allowed as a SELECT expression";
inline constexpr std::u16string_view Reason700NoBlobs = u"BLOB expressions not allowed";
inline constexpr std::u16string_view Reason700FromRequired = u"FROM clause required for any column references";
inline constexpr std::u16string_view Reason700GroupByRequired = u"GROUP BY clause required for any column references";
inline constexpr std::u16string_view Reason700IntoCount =
    u"the number of SELECT column must match the number of INTO clause parameters";
inline constexpr std::u16string_view Reason700GroupByAggregates = u"aggregate functions not allowed in the GROUP BY clause";
inline constexpr std::u16string_view Reason700NestedAggregates = u"nested aggregate functions not allowed";
inline constexpr std::u16string_view Reason700ColumnCounts = u"column counts do not match";
inline constexpr std::u16string_view Reason700NoOrderBy = u"ORDER BY clause not allowed";
inline constexpr std::u16string_view Reason700MaxGroupBy = u"the maximum number of GROUP BY columns (%s) exceeded";
inline constexpr std::u16string_view Reason700MaxOrderBy = u"the maximum number of ORDER BY columns (%s) exceeded";

inline constexpr std::u16string_view RowIDName = u"__RowID";
inline constexpr std::u16string_view ExpressionName = u"Expression";

inline bool IsLargeObject(const TQRVExprToken* T) { return T != nullptr && T->DataType() == dtLargeObject; }

inline bool IsAggregateCall(const TQRVExprToken* T) {
  return T != nullptr && T->TokenType() == ttFUNCREF && exprdetail::IsAggregate(T->TokenOperator());
}

inline bool IsAllColumns(const TQRVExprToken* T) {
  return T != nullptr && T->TokenType() == ttCOLUMNREF && T->Name() == u"*";
}

inline TQRVExprToken* Clause(const TQRVExprToken* Query, int32_t Slot) { return Query->ArgumentTokens(Slot); }

// A clause place that may be missing from a hand-built node is made.
inline TQRVExprToken* EnsureClause(TQRVExprToken* Owner, int32_t Slot, TQRVTokenOperator Operator = toNONE) {
  if (Owner->NumArguments() <= Slot) Owner->SetNumArguments(Slot + 1);
  TQRVExprToken* Result = Owner->ArgumentTokens(Slot);
  if (Result == nullptr) {
    Result = new TQRVExprToken(ttCLAUSE, Operator);
    Owner->SetArgument(Slot, Result);
  }
  return Result;
}

inline std::vector<TQRVExprToken*> Arguments(const TQRVExprToken* T) {
  std::vector<TQRVExprToken*> Result;
  if (T == nullptr) return Result;
  for (int32_t I = 0; I < T->NumArguments(); ++I)
    if (TQRVExprToken* A = T->ArgumentTokens(I)) Result.push_back(A);
  return Result;
}

inline int32_t IndexOf(const TQRVExprToken* List, const TQRVExprToken* Item) {
  for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I)
    if (List->ArgumentTokens(I) == Item) return I;
  return -1;
}

// Operand places of the expression walks: both operands, and the
// arguments of predicates, calls and rows (never into queries).
template <class TVisit>
void ForEachOperand(TQRVExprToken* T, const TVisit& Visit) {
  switch (T->TokenType()) {
    case ttBINARY:
      if (T->LeftToken() != nullptr) Visit(T->LeftToken());
      if (T->RightToken() != nullptr) Visit(T->RightToken());
      return;
    case ttUNARY:
      if (T->LeftToken() != nullptr) Visit(T->LeftToken());
      return;
    case ttEXTBINARY:
    case ttFUNCREF:
    case ttROWVALUE:
      for (int32_t I = 0; I < T->NumArguments(); ++I)
        if (TQRVExprToken* A = T->ArgumentTokens(I)) Visit(A);
      return;
    default:
      return;
  }
}

// The first column reference outside aggregate calls, or nil.
inline TQRVExprToken* ColumnOutsideAggregates(TQRVExprToken* T) {
  if (T == nullptr || IsAggregateCall(T)) return nullptr;
  if (T->TokenType() == ttCOLUMNREF || T->TokenType() == ttROWCOLUMNREF) return T;
  TQRVExprToken* Found = nullptr;
  ForEachOperand(T, [&Found](TQRVExprToken* Operand) {
    if (Found == nullptr) Found = ColumnOutsideAggregates(Operand);
  });
  return Found;
}

// --- Output names ---------------------------------------------------------------

}  // namespace querydetail

// ---------------------------------------------------------------------------
// One query's validation: the steps share the query, its parameter clause
// and what the select list holds.

class TQRVQueryValidation {
 public:
  TQRVQueryValidation(TQRVExprValidater& Validater, TQRVExprToken* Query) : V(Validater), Q(Query) {}

  void Run();

 private:
  TQRVCompiledExpr* Expr() const { return V.Expr(); }
  TQRVExprToken* From() const { return exprdetail::FromClause(Q); }
  TQRVExprToken* SelectList() const { return querydetail::Clause(Q, QuerySlot::SelectList); }
  bool Distinct() const { return SelectList() != nullptr && SelectList()->TokenOperator() == toDISTINCT; }
  bool IsFromItem(const TQRVExprToken* Table) const {
    return Table != nullptr && From() != nullptr && Table->UpperToken() == From();
  }

  // Steps, in the order Run takes them.
  void MarkCorrelation();
  void BeginParameters();
  void BindFromList();
  void ValidateJoinConditions();
  void CheckTableNames();
  void PlaceJoins();
  void ReverseRightJoins();
  std::vector<TQRVExprToken*> DetachCrossJoins(TQRVExprToken* Root, const TQRVExprToken* Stop);
  void UntangleJoinTargets();
  void CheckJoinTargets();
  void FollowWrittenOrder();
  void ValidateSelectList();
  // Bare names in Node that name no column of the FROM tables but the
  // alias of a select item before Before become references to that item.
  void BindEarlierItemNames(TQRVExprToken* Node, int32_t Before);
  void NameSelectColumns();
  void ComputeSelectFlags();
  void CheckClauseRequirements();
  void ValidateInto();
  void ValidateWhere();
  void DistributeOnConditions();
  // A member of a set operation computes the enclosing query's ORDER BY
  // keys over its own rows: in hidden columns where its select list does
  // not hold them already.
  void MatchEnclosingOrderBy();
  void ValidateGroupBy();
  void ValidateHaving();
  void ValidateSetOperation();
  void AddDefaultInOrder();
  void ValidateOrderBy();
  void ProcessSelectAggregates();
  void ValidateRange();

  // Validates a condition with Boolean leaves transformed; its NOT-free
  // form replaces it in Owner's argument place.
  void ValidateCondition(TQRVExprToken* Owner, int32_t Place);
  void CheckSortItemCount(const TQRVExprToken* Items, std::u16string_view Reason);
  // A select column named like any other (no name yet: derived), unique
  // among those before it.
  void NameSelectColumn(int32_t Index);
  static std::u16string NameKey(std::u16string_view Name);
  void TypeSelectExpression(TQRVExprToken* Expression);
  // Matching: Node (in its place) becomes a reference to the select
  // column computing it, a hidden one appended where none does.
  TQRVExprToken* MatchSelectColumn(TQRVExprToken* Node, bool Validated = false);
  TQRVExprToken* AddHiddenColumn(TQRVExprToken* Node);
  void TurnIntoReference(TQRVExprToken* Node, TQRVExprToken* Column);
  void MatchSortItem(TQRVExprToken* Item, bool GroupBy);
  // Whether every column Key names can be found in this query's FROM
  // tables (and it holds no aggregate or sub-query).
  bool KeyOfOwnTables(const TQRVExprToken* Key);
  // Aggregate processing of an expression; TopColumn is the select column
  // whose whole expression Node is (nil elsewhere).
  void ProcessAggregates(TQRVExprToken* Node, TQRVExprToken* TopColumn, bool Convert, bool InHaving);
  // A reference to a hidden select column Operator(Argument) with the
  // quantifier (DISTINCT) of the aggregate it is a part of.
  TQRVExprToken* PartialAggregate(TQRVTokenOperator Operator, const TQRVExprToken* Argument, int32_t Quantifier);
  // Closes what the sub-tree opened (going on past a failing close), then
  // frees it; the first failure is raised.
  void CloseOpened(TQRVExprToken* T, std::exception_ptr& FirstError);
  void ReleaseTree(TQRVExprToken* T);

  // Distribution.
  TQRVExprToken* ConditionTable(TQRVExprToken* Condition);
  bool HasThisQueryColumns(const TQRVExprToken* T) const;
  bool IsCrossTableComparison(const TQRVExprToken* T) const;
  bool ContainsCrossTableComparison(const TQRVExprToken* T) const;
  bool IsOuterTarget(const TQRVExprToken* Table) const {
    return IsJoinTargetInInnerJoinChain(Q, toLEFTOUTERJOIN, Table);
  }
  void MoveCondition(TQRVExprToken* Condition, TQRVExprToken* Table);
  // Each returns what stays of Condition (nil when all of it moved); the
  // moved parts are in their tables' lists.
  TQRVExprToken* DistributeWhere(TQRVExprToken* Condition);
  TQRVExprToken* DistributeOn(TQRVExprToken* Condition, TQRVExprToken* Join, bool InsideOr);
  TQRVExprToken* MoveOn(TQRVExprToken* Condition, TQRVExprToken* Join);
  // An AND or OR whose sides were examined apart: removed when both left,
  // replaced by the side that stays when one did.
  static TQRVExprToken* JoinSides(TQRVExprToken* Node, TQRVExprToken* Left, TQRVExprToken* Right);

  TQRVExprValidater& V;
  TQRVExprToken* Q;
  TQRVExprToken* FParamClause = nullptr;
  int32_t FParamStart = 0;
  bool FHasAggregates = false;
  TQRVExprToken* FFirstColumn = nullptr;  // outside aggregates
  std::vector<TQRVExprToken*> FMovedOn;   // of the join being distributed
  // The select columns named so far, by NameKey.
  std::unordered_multimap<std::u16string, int32_t> FNamesGiven;
};

}  // namespace qrv
