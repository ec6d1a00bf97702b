// Query tree and join routines: enclosing queries and routines, what a query
// holds, and moving joins and table references around in the FROM list.
#include <vector>

#include "sql/qrvexpr.h"
#include "sql/qrvexpr_internal.h"

namespace qrv {

using exprdetail::FromClause;

namespace {

// The search starts at T's parent, so T itself is never returned even when it passes Test; a null
// T, or no passing ancestor, gives null.
TQRVExprToken* FindAncestor(const TQRVExprToken* T, bool (*Test)(const TQRVExprToken*)) {
  TQRVExprToken* Up = T != nullptr ? T->UpperToken() : nullptr;
  while (Up != nullptr && !Test(Up)) Up = Up->UpperToken();
  return Up;
}

bool IsQuery(const TQRVExprToken* T) { return T->TokenType() == ttQUERY; }

// The set operation that introduces the query, toNONE for a primary one.
TQRVTokenOperator SetOperationOf(const TQRVExprToken* Q) {
  // A nil SetOperation place marks a primary query, so only a query reached through a set
  // operation yields an operator here.
  const TQRVExprToken* Clause = Q->ArgumentTokens(QuerySlot::SetOperation);
  return Clause != nullptr ? Clause->TokenOperator() : toNONE;
}

// A query without a FROM clause counts as holding zero items, which also bounds the cycle guards
// further down.
int32_t FromCount(const TQRVExprToken* Q) {
  const TQRVExprToken* From = FromClause(Q);
  return From != nullptr ? From->NumArguments() : 0;
}

TQRVExprToken* JoinList(const TQRVExprToken* TableRef) {
  return TableRef != nullptr ? TableRef->ArgumentTokens(TableRefSlot::Joins) : nullptr;
}

// Items are matched by pointer, not by content; -1 means there is no FROM clause or Item is not
// one of its direct entries.
int32_t IndexInFrom(const TQRVExprToken* Q, const TQRVExprToken* Item) {
  const TQRVExprToken* From = FromClause(Q);
  if (From == nullptr) return -1;
  for (int32_t I = 0; I < From->NumArguments(); ++I)
    if (From->ArgumentTokens(I) == Item) return I;
  return -1;
}

// Calls Visit(FROM item, join) for every join of every FROM item until it
// answers true; returns whether one did.
template <class TVisit>
bool AnyJoin(const TQRVExprToken* Q, const TVisit& Visit) {
  // FROM items without a join list and nil join places are skipped, so Visit always gets a
  // non-null join.
  const TQRVExprToken* From = FromClause(Q);
  if (From == nullptr) return false;
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    const TQRVExprToken* Item = From->ArgumentTokens(I);
    const TQRVExprToken* Joins = JoinList(Item);
    if (Joins == nullptr) continue;
    for (int32_t J = 0; J < Joins->NumArguments(); ++J)
      if (const TQRVExprToken* Join = Joins->ArgumentTokens(J); Join != nullptr && Visit(Item, Join)) return true;
  }
  return false;
}

// Declared ahead because ReverseJoin, defined in the outer namespace, calls it before its
// definition below.
bool ReverseJoinAt(TQRVExprToken* Q, TQRVTokenOperator Operator, TQRVExprToken* Target, bool KeepPosition,
                   int32_t Depth);

}  // namespace

// ---------------------------------------------------------------------------
// Enclosing nodes

TQRVExprToken* FindEnclosingQuery(const TQRVExprToken* T) { return FindAncestor(T, IsQuery); }

// A query that a set operation introduces is passed over, so the result is the query that heads
// the chain of set operations, not one of its later members.
TQRVExprToken* FindEnclosingPrimaryQuery(const TQRVExprToken* T) {
  return FindAncestor(T, [](const TQRVExprToken* N) { return IsQuery(N) && SetOperationOf(N) == toNONE; });
}

// The search climbs outward from the nearest query until it finds one with operator toNONE, no set
// operation and no derived-table reference as its parent. For example, a column inside a derived
// table's query ends at the query whose FROM holds that derived table.
TQRVExprToken* FindStatementQuery(const TQRVExprToken* T) {
  TQRVExprToken* Result = FindEnclosingQuery(T);
  while (Result != nullptr) {
    const TQRVExprToken* Parent = Result->UpperToken();
    bool InDerivedTable = Parent != nullptr && Parent->TokenType() == ttTABLEREF && Parent->TokenOperator() == toDERIVED;
    if (Result->TokenOperator() == toNONE && SetOperationOf(Result) == toNONE && !InDerivedTable) break;
    TQRVExprToken* Outer = FindEnclosingQuery(Result);
    // At the top of the tree the outermost query is returned even if it fails the test above.
    if (Outer == nullptr) break;
    Result = Outer;
  }
  return Result;
}

TQRVExprToken* FindEnclosingRoutine(const TQRVExprToken* T) {
  return FindAncestor(T, [](const TQRVExprToken* N) {
    return N->TokenType() == ttFUNCTION || N->TokenType() == ttPROCEDURE || N->TokenType() == ttSCRIPT;
  });
}

TQRVExprToken* FindEnclosingBlock(const TQRVExprToken* T) {
  return FindAncestor(T, [](const TQRVExprToken* N) { return N->TokenType() == ttBLOCK; });
}

// Only places from FirstOption on are options; nil places are skipped and the first option with a
// matching operator wins.
TQRVExprToken* FindQueryOption(const TQRVExprToken* Q, TQRVTokenOperator Operator) {
  for (int32_t I = QuerySlot::FirstOption; I < Q->NumArguments(); ++I)
    if (TQRVExprToken* Option = Q->ArgumentTokens(I); Option != nullptr && Option->TokenOperator() == Operator)
      return Option;
  return nullptr;
}

// ---------------------------------------------------------------------------
// What a query holds

bool QueryHasMultipleTables(const TQRVExprToken* Q) { return FromCount(Q) > 1; }

// A conditions clause that is present but empty does not count; only WHERE or at least one
// condition on some FROM item makes this true.
bool QueryHasConditions(const TQRVExprToken* Q) {
  if (Q->ArgumentTokens(QuerySlot::Where) != nullptr) return true;
  const TQRVExprToken* From = FromClause(Q);
  if (From == nullptr) return false;
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    const TQRVExprToken* Item = From->ArgumentTokens(I);
    const TQRVExprToken* Conditions = Item != nullptr ? Item->ArgumentTokens(TableRefSlot::Conditions) : nullptr;
    if (Conditions != nullptr && Conditions->NumArguments() > 0) return true;
  }
  return false;
}

bool QueryHasNoJoinOptimizeHint(const TQRVExprToken* Q) { return FindQueryOption(Q, toNOJOINOPTIMIZE) != nullptr; }

bool QueryHasJoinOptimizeCostsHint(const TQRVExprToken* Q) {
  return FindQueryOption(Q, toJOINOPTIMIZECOSTS) != nullptr;
}

// Nil FROM items are skipped but still take up their index, so each position equals the item's
// place in the list; join positions count within each item's own join list.
void NumberTableRefs(TQRVExprToken* Q, bool WithJoins) {
  TQRVExprToken* From = FromClause(Q);
  if (From == nullptr) return;
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    TQRVExprToken* Item = From->ArgumentTokens(I);
    if (Item == nullptr) continue;
    Item->SetPosition(I);
    if (!WithJoins) continue;
    if (TQRVExprToken* Joins = JoinList(Item))
      for (int32_t J = 0; J < Joins->NumArguments(); ++J)
        if (TQRVExprToken* Join = Joins->ArgumentTokens(J)) Join->SetPosition(J);
  }
}

// ---------------------------------------------------------------------------
// Joins

TQRVExprToken* FindJoiningTableRef(const TQRVExprToken* Q, TQRVTokenOperator Operator, const TQRVExprToken* Target) {
  // When several items join Target with Operator, the first one in FROM order is returned.
  const TQRVExprToken* Found = nullptr;
  AnyJoin(Q, [&](const TQRVExprToken* Item, const TQRVExprToken* Join) {
    if (Join->TargetToken() != Target || Join->TokenOperator() != Operator) return false;
    Found = Item;
    return true;
  });
  return const_cast<TQRVExprToken*>(Found);
}

bool IsInnerJoinTarget(const TQRVExprToken* Q, const TQRVExprToken* Target) {
  return FindJoiningTableRef(Q, toINNERJOIN, Target) != nullptr;
}

bool IsJoinTargetInInnerJoinChain(const TQRVExprToken* Q, TQRVTokenOperator Operator, const TQRVExprToken* Target) {
  // A chain visits each FROM item at most once; a longer walk means a
  // cycle in a damaged tree, which must not hang.
  int32_t Steps = FromCount(Q) + 1;
  // The walk goes backward through inner joins. For FROM items A, B and C, where A LEFT-joins B
  // and B INNER-joins C: asking about C with LEFT finds no LEFT join to C, steps back to B, and
  // there finds A's LEFT join, so the answer is true.
  for (const TQRVExprToken* T = Target; T != nullptr && Steps-- > 0; T = FindJoiningTableRef(Q, toINNERJOIN, T))
    if (FindJoiningTableRef(Q, Operator, T) != nullptr) return true;
  return false;
}

// Join is excluded by identity, so another join to the same Target counts even if it has the same
// operator.
bool IsTargetOfOtherJoin(const TQRVExprToken* Q, const TQRVExprToken* Join, const TQRVExprToken* Target) {
  return AnyJoin(Q, [&](const TQRVExprToken*, const TQRVExprToken* Other) {
    return Other != Join && Other->TargetToken() == Target;
  });
}

bool ConditionRefersToTable(const TQRVExprToken* C, const TQRVExprToken* TableRef) {
  // Without a table an unbound column would seem to refer to it.
  if (C == nullptr || TableRef == nullptr) return false;
  // A correlated sub-query reads the row the table stands on as much as a
  // column of the condition itself does.
  if (QueryRefersToTable(C, TableRef)) return true;
  auto ColumnsReferTo = [TableRef](const TQRVExprToken* Operand) {
    // Every column counts: after a mirror the text order of the columns no
    // longer follows the tree order, so stepping by position could miss one.
    std::vector<const TQRVExprToken*> Columns;
    exprdetail::CollectColumnRefs(Operand, Columns);
    for (const TQRVExprToken* Column : Columns)
      if (Column->SourceToken() == TableRef) return true;
    return false;
  };
  // Only AND and OR are followed into both sides; any other binary operator that is not a
  // comparison yields false at the top level, even when its operands name the table.
  switch (C->TokenType()) {
    case ttBINARY:
      if (C->TokenOperator() == toAND || C->TokenOperator() == toOR)
        return ConditionRefersToTable(C->LeftToken(), TableRef) || ConditionRefersToTable(C->RightToken(), TableRef);
      if (exprdetail::IsComparison(C->TokenOperator()))
        return ColumnsReferTo(C->LeftToken()) || ColumnsReferTo(C->RightToken());
      return false;
    case ttEXTBINARY:
    case ttFUNCREF:
    case ttROWVALUE:
      for (int32_t I = 0; I < C->NumArguments(); ++I)
        if (ColumnsReferTo(C->ArgumentTokens(I))) return true;
      return false;
    case ttUNARY:
      return ConditionRefersToTable(C->LeftToken(), TableRef);
    default:
      return false;
  }
}

// Places before FirstCondition are not conditions, so only the conditions themselves are searched.
bool JoinRefersToTable(const TQRVExprToken* Join, const TQRVExprToken* TableRef) {
  for (int32_t I = JoinSlot::FirstCondition; I < Join->NumArguments(); ++I)
    if (ConditionRefersToTable(Join->ArgumentTokens(I), TableRef)) return true;
  return false;
}

// The join list is scanned from the end, and the first entry whose target the new join's
// conditions refer to places the join just after it. Otherwise an inner join goes before the
// earliest outer join: for joins [INNER x, LEFT y, INNER z] the result is 1. Any other case gives
// 0.
int32_t FindJoinInsertPosition(const TQRVExprToken* TableRef, const TQRVExprToken* Join) {
  const TQRVExprToken* Joins = JoinList(TableRef);
  if (Joins == nullptr) return 0;
  int32_t Result = 0;
  for (int32_t I = Joins->NumArguments() - 1; I >= 0; --I) {
    const TQRVExprToken* Entry = Joins->ArgumentTokens(I);
    if (Entry == nullptr) continue;
    if (JoinRefersToTable(Join, Entry->TargetToken())) return I + 1;
    if (Join->TokenOperator() == toINNERJOIN &&
        (Entry->TokenOperator() == toLEFTOUTERJOIN || Entry->TokenOperator() == toRIGHTOUTERJOIN))
      Result = I;
  }
  return Result;
}

// Nothing happens when there is no FROM clause, when either item is missing from it, or when A and
// B are the same item.
void MoveTableRef(TQRVExprToken* Q, TQRVExprToken* A, TQRVExprToken* B, bool Insert) {
  TQRVExprToken* From = FromClause(Q);
  int32_t PosA = IndexInFrom(Q, A);
  int32_t PosB = IndexInFrom(Q, B);
  if (From == nullptr || PosA < 0 || PosB < 0 || A == B) return;
  if (Insert) {
    From->DeleteArgument(PosB);
    // A's index is looked up again after B is removed, because removing an earlier B shifts A down
    // by one. For example, [B, X, A] becomes [X, B, A], and [A, X, B] becomes [B, A, X]; B always
    // ends just before A.
    From->InsertArgument(IndexInFrom(Q, A), B);
  } else {
    From->SetArgument(PosA, B);
    From->SetArgument(PosB, A);
  }
  NumberTableRefs(Q, false);
}

bool ReverseJoin(TQRVExprToken* Q, TQRVTokenOperator Operator, TQRVExprToken* Target, bool KeepPosition) {
  return ReverseJoinAt(Q, Operator, Target, KeepPosition, 0);
}

namespace {

bool ReverseJoinAt(TQRVExprToken* Q, TQRVTokenOperator Operator, TQRVExprToken* Target, bool KeepPosition,
                   int32_t Depth) {
  // Each step reverses the join into the previous source, so a sound FROM
  // list ends the chain within its length; a damaged one must not recurse
  // without end.
  if (Depth > FromCount(Q)) return false;
  TQRVTokenOperator Found = Operator;
  TQRVExprToken* Source = FindJoiningTableRef(Q, Found, Target);
  // If there is no join of the asked kind, a cross join to Target is used instead; Found records
  // which one matched so that the removal below takes that same join.
  if (Source == nullptr) Source = FindJoiningTableRef(Q, Found = toCROSSJOIN, Target);
  if (Source == nullptr) return false;
  // The join that reaches Source is reversed first, with its new position computed rather than
  // kept. A false result, for example when Source is no join's target, is ignored.
  ReverseJoinAt(Q, Operator, Source, false, Depth + 1);

  TQRVExprToken* SourceJoins = JoinList(Source);
  // The count is taken after the recursion and before the removal; it decides at the end whether
  // Target is swapped with Source or inserted before it.
  int32_t SourceJoinCount = SourceJoins->NumArguments();
  TQRVExprToken* Join = nullptr;
  for (int32_t I = 0; I < SourceJoinCount; ++I) {
    TQRVExprToken* Entry = SourceJoins->ArgumentTokens(I);
    // The join that was found, not another one to the same table.
    if (Entry != nullptr && Entry->TargetToken() == Target && Entry->TokenOperator() == Found) {
      Join = Entry;
      SourceJoins->DeleteArgument(I);
      break;
    }
  }
  if (Join == nullptr) return false;

  // A right outer join read the other way becomes a left outer join; every other operator is kept
  // as it is.
  if (Join->TokenOperator() == toRIGHTOUTERJOIN) Join->SetTokenOperator(toLEFTOUTERJOIN);
  Join->SetTargetToken(Source);
  // Each condition from FirstCondition on is handed to MirrorComparisons because the join now runs
  // from Target to Source.
  for (int32_t I = JoinSlot::FirstCondition; I < Join->NumArguments(); ++I) MirrorComparisons(Join->ArgumentTokens(I));

  TQRVExprToken* TargetJoins = JoinList(Target);
  if (TargetJoins == nullptr) {
    // Hand-built references may lack the clause the parser always adds.
    if (Target->NumArguments() < TableRefSlot::Count) Target->SetNumArguments(TableRefSlot::Count);
    TargetJoins = new TQRVExprToken(ttCLAUSE, toNONE);
    Target->SetArgument(TableRefSlot::Joins, TargetJoins);
  }
  int32_t InsertPos = KeepPosition ? Join->Position() : FindJoinInsertPosition(Target, Join);
  // A kept position beyond the list's end is clamped to an append; for example, position 5 in a
  // list of 2 joins inserts at 2.
  if (InsertPos < 0 || InsertPos > TargetJoins->NumArguments()) InsertPos = TargetJoins->NumArguments();
  TargetJoins->InsertArgument(InsertPos, Join);

  // If Source kept other joins, Target and each other target of Target's joins are moved to just
  // before Source. If this was Source's only join, the two items simply swap places, so [A, B]
  // becomes [B, A].
  bool Insert = SourceJoinCount > 1;
  MoveTableRef(Q, Source, Target, Insert);
  if (Insert) {
    for (int32_t I = 0; I < TargetJoins->NumArguments(); ++I) {
      TQRVExprToken* Entry = TargetJoins->ArgumentTokens(I);
      if (Entry != nullptr && Entry->TargetToken() != Source && Entry->TargetToken() != nullptr)
        MoveTableRef(Q, Source, Entry->TargetToken(), true);
    }
  }
  return true;
}

}  // namespace

// A join's conditions may refer to FROM items up to and including Source, and to the join's own
// target. For FROM [A, B, C], a join on A to B whose condition names C is out of scope.
bool JoinConditionInScope(const TQRVExprToken* Q, const TQRVExprToken* Source, const TQRVExprToken* Join) {
  const TQRVExprToken* From = FromClause(Q);
  int32_t SourcePos = IndexInFrom(Q, Source);
  if (From == nullptr || SourcePos < 0) return true;
  for (int32_t I = SourcePos + 1; I < From->NumArguments(); ++I) {
    const TQRVExprToken* Item = From->ArgumentTokens(I);
    if (Item != Join->TargetToken() && JoinRefersToTable(Join, Item)) return false;
  }
  return true;
}

// The answer is true when there is no FROM clause, and false as soon as any one join fails the
// check.
bool JoinConditionsInScope(const TQRVExprToken* Q) {
  if (FromClause(Q) == nullptr) return true;
  return !AnyJoin(Q, [Q](const TQRVExprToken* Item, const TQRVExprToken* Join) {
    return !JoinConditionInScope(Q, Item, Join);
  });
}

}  // namespace qrv
