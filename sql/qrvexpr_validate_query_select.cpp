// Query validation: GROUP BY, ORDER BY, HAVING and aggregate references
// turned into references to the select columns computing them, hidden
// select columns added where none does.
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_validate_query.h"

namespace qrv {

using namespace querydetail;

namespace {

bool SameReferenceName(const TQRVExprToken* A, const TQRVExprToken* B) {
  return TextEqualsNoCase(A->Name(), B->Name());
}

bool MatchingTrees(const TQRVExprToken* A, const TQRVExprToken* B);

bool MatchingParts(const TQRVExprToken* A, const TQRVExprToken* B) {
  if (A->NumArguments() != B->NumArguments()) return false;
  if (!MatchingTrees(A->LeftToken(), B->LeftToken()) || !MatchingTrees(A->RightToken(), B->RightToken()))
    return false;
  for (int32_t I = 0; I < A->NumArguments(); ++I)
    if (!MatchingTrees(A->ArgumentTokens(I), B->ArgumentTokens(I))) return false;
  return true;
}

// Whether a GROUP BY, ORDER BY or HAVING expression computes what a select
// expression computes.
bool MatchingTrees(const TQRVExprToken* A, const TQRVExprToken* B) {
  if (A == nullptr || B == nullptr) return A == B;
  if (A->TokenType() != B->TokenType() || A->TokenOperator() != B->TokenOperator()) return false;
  switch (A->TokenType()) {
    case ttCOLUMNREF:
    case ttROWCOLUMNREF:
      return A->SourceToken() == B->SourceToken() && SameReferenceName(A, B);
    case ttCONST:
      // Character constants are compared exactly: 'x' and 'X' are two
      // different values, and merging them would change a result.
      if (A->DataType() == dtCharacter || B->DataType() == dtCharacter || IsLargeObject(A) || IsLargeObject(B))
        return A->DataType() == B->DataType() && A->TokenConstant() == B->TokenConstant();
      return TextEqualsNoCase(A->TokenConstant(), B->TokenConstant());
    case ttPARAMREF:
    case ttVARIABLEREF:
    case ttARRAYREF:
    case ttDYNPARAMREF:
    case ttSELECTCOLUMNREF:
      return A->SourceToken() == B->SourceToken();
    case ttARRAYELEMENTREF:
      return A->SourceToken() == B->SourceToken() && MatchingParts(A, B);
    case ttQUERY:
      return false;
    case ttFUNCREF:
      if (A->TokenOperator() == toUDF && !TextEqualsNoCase(A->Name(), B->Name())) return false;
      return A->TokenID() == B->TokenID() && MatchingParts(A, B);
    case ttBINARY:
    case ttUNARY:
    case ttEXTBINARY:
    case ttROWVALUE:
      return MatchingParts(A, B);
    default:
      return A->Compare(B, true) && MatchingParts(A, B);
  }
}

// --- Condition shapes ----------------------------------------------------------

}  // namespace

// ---------------------------------------------------------------------------
// Matching against the select list

void TQRVQueryValidation::CloseOpened(TQRVExprToken* T, std::exception_ptr& FirstError) {
  if (T == nullptr) return;
  if (T->DatabaseOpen()) {
    try {
      Expr()->CloseQualifiedDatabase(T);
    } catch (...) {
      if (!FirstError) FirstError = std::current_exception();
    }
  }
  CloseOpened(T->LeftToken(), FirstError);
  CloseOpened(T->RightToken(), FirstError);
  for (int32_t I = 0; I < T->NumArguments(); ++I) CloseOpened(T->ArgumentTokens(I), FirstError);
}

void TQRVQueryValidation::ReleaseTree(TQRVExprToken* T) {
  if (T == nullptr) return;
  // A sub-tree that a reference replaces takes its opened databases with
  // it: nothing that Unlock walks later would find them.
  std::exception_ptr FirstError;
  CloseOpened(T, FirstError);
  FreeTokenTree(T);
  if (FirstError) std::rethrow_exception(FirstError);
}

TQRVExprToken* TQRVQueryValidation::AddHiddenColumn(TQRVExprToken* Node) {
  TQRVExprToken* List = EnsureClause(Q, QuerySlot::SelectList, toALL);
  auto* Column = new TQRVExprToken(ttSELECTCOLUMN, toNONE);
  Column->SetHidden(true);
  Column->AddArgument(nullptr);
  List->AddArgument(Column);
  const int32_t Index = List->NumArguments() - 1;
  Column->SetPosition(Index);
  TQRVExprToken* Copy = CopyTokenTree(Node);
  Column->SetArgument(SelectColumnSlot::Expression, Copy);
  // The copy names the same columns and parameters; validated in its new
  // place it binds there.
  V.ValidateExpression(Copy);
  Copy = Column->ArgumentTokens(SelectColumnSlot::Expression);
  TypeSelectExpression(Copy);
  NameSelectColumn(Index);
  Column->AssignType(Copy);
  return Column;
}

void TQRVQueryValidation::TurnIntoReference(TQRVExprToken* Node, TQRVExprToken* Column) {
  std::vector<TQRVExprToken*> Freed;
  if (Node->LeftToken() != nullptr) Freed.push_back(Node->LeftToken());
  if (Node->RightToken() != nullptr) Freed.push_back(Node->RightToken());
  for (int32_t I = 0; I < Node->NumArguments(); ++I)
    if (TQRVExprToken* A = Node->ArgumentTokens(I)) Freed.push_back(A);
  Node->SetLeftToken(nullptr);
  Node->SetRightToken(nullptr);
  for (int32_t I = 0; I < Node->NumArguments(); ++I) Node->SetArgument(I, nullptr);
  Node->SetNumArguments(0);
  // What the node itself opened is closed with it: the reference no longer
  // names a database.
  if (Node->DatabaseOpen()) Expr()->CloseQualifiedDatabase(Node);
  Node->SetDatabaseName(u"");
  Node->SetTokenType(ttSELECTCOLUMNREF);
  Node->SetTokenOperator(toNONE);
  Node->SetTokenConstant(u"");
  Node->SetSourceName(u"");
  // The reference is its select column's: a name it was matched by would
  // only differ from that of the same reference matched by expression.
  Node->SetName(u"");
  Node->SetSourceToken(Column);
  Node->AssignType(Column);
  for (TQRVExprToken* Child : Freed) {
    Child->SetUpperToken(nullptr);
    ReleaseTree(Child);
  }
}

TQRVExprToken* TQRVQueryValidation::MatchSelectColumn(TQRVExprToken* Node, bool Validated) {
  TQRVExprToken* List = SelectList();
  TQRVExprToken* Column = nullptr;
  if (Node->TokenType() == ttCOLUMNREF && Node->SourceName().empty() && Node->SourceToken() == nullptr)
    for (TQRVExprToken* Item : Arguments(List))
      if (TextEqualsNoCase(Item->CorrelationName(), Node->Name())) {
        Column = Item;
        break;
      }
  if (Column == nullptr) {
    if (Node->TokenType() == ttSELECTCOLUMNREF) return Node->SourceToken();
    if (!Validated) V.ValidateExpression(Node);
    for (TQRVExprToken* Item : Arguments(List))
      if (MatchingTrees(Node, Item->ArgumentTokens(SelectColumnSlot::Expression))) {
        Column = Item;
        break;
      }
  }
  if (Column == nullptr) Column = AddHiddenColumn(Node);
  TurnIntoReference(Node, Column);
  return Column;
}

void TQRVQueryValidation::CheckSortItemCount(const TQRVExprToken* Items, std::u16string_view Reason) {
  if (Items->NumArguments() <= MaxSortItems) return;
  V.RaiseInvalid(Items->ArgumentTokens(MaxSortItems), FormatMsg(Reason, {IntToText(MaxSortItems)}));
}

void TQRVQueryValidation::MatchSortItem(TQRVExprToken* Item, bool GroupBy) {
  V.BindCollation(Item);
  TQRVExprToken* Expression = Item->ArgumentTokens(SelectColumnRefSlot::Expression);
  if (Expression == nullptr) return;
  if (GroupBy && ContainsAggregate(Expression)) V.RaiseInvalid(Expression, Reason700GroupByAggregates);
  const TQRVExprToken* Column = MatchSelectColumn(Expression);
  if (IsLargeObject(Column)) V.RaiseInvalid(Expression, Reason700NoBlobs);
}

namespace {

std::u16string_view EffectiveTableName(const TQRVExprToken* Table) {
  return Table->CorrelationName().empty() ? std::u16string_view(Table->Name())
                                          : std::u16string_view(Table->CorrelationName());
}

// Whether the ORDER BY key names a visible column of the query's result,
// by its output name or as the column reference the column shows: such a
// key sorts by that column, whose value every member gives at the same
// place.
bool NamesResultColumn(const TQRVExprToken* Query, const TQRVExprToken* Key) {
  if (Key->TokenType() != ttCOLUMNREF) return false;
  for (const TQRVExprToken* Item : Arguments(Clause(Query, QuerySlot::SelectList))) {
    if (Item->Hidden()) continue;
    if (Key->SourceName().empty() && TextEqualsNoCase(Item->CorrelationName(), Key->Name())) return true;
    const TQRVExprToken* Shown = Item->ArgumentTokens(SelectColumnSlot::Expression);
    if (Shown == nullptr || Shown->TokenType() != ttCOLUMNREF || !TextEqualsNoCase(Shown->Name(), Key->Name()))
      continue;
    if (Key->SourceName().empty() ||
        (Shown->SourceToken() != nullptr && TextEqualsNoCase(EffectiveTableName(Shown->SourceToken()), Key->SourceName())))
      return true;
  }
  return false;
}

}  // namespace

bool TQRVQueryValidation::KeyOfOwnTables(const TQRVExprToken* Key) {
  if (ContainsAggregate(Key) || ContainsQuery(Key) || From() == nullptr) return false;
  std::vector<const TQRVExprToken*> Columns;
  exprdetail::CollectColumnRefs(Key, Columns);
  // Bound as the query's own column references are on their first pass.
  return std::all_of(Columns.begin(), Columns.end(), [this](const TQRVExprToken* Column) {
    return exprdetail::MatchFromTable(Expr(), Q, const_cast<TQRVExprToken*>(Column), false) != nullptr;
  });
}

void TQRVQueryValidation::MatchEnclosingOrderBy() {
  const TQRVExprToken* Member = Clause(Q, QuerySlot::SetOperation);
  if (Member == nullptr || Member->TokenOperator() == toNONE) return;
  const TQRVExprToken* Primary = FindEnclosingPrimaryQuery(Q);
  const TQRVExprToken* OrderBy = Primary != nullptr ? Clause(Primary, QuerySlot::OrderBy) : nullptr;
  for (const TQRVExprToken* Item : Arguments(OrderBy)) {
    TQRVExprToken* Key = Item->ArgumentTokens(SelectColumnRefSlot::Expression);
    // A key naming a result column needs nothing here; one naming what
    // this query's tables do not hold has no value in its rows (and must
    // not bind to the enclosing query's tables instead).
    if (Key == nullptr || Key->TokenType() == ttSELECTCOLUMNREF || NamesResultColumn(Primary, Key) ||
        !KeyOfOwnTables(Key))
      continue;
    const std::vector<TQRVExprToken*> Items = Arguments(SelectList());
    if (Key->TokenType() == ttCOLUMNREF && Key->SourceName().empty() &&
        std::any_of(Items.begin(), Items.end(),
                    [Key](const TQRVExprToken* C) { return TextEqualsNoCase(C->CorrelationName(), Key->Name()); }))
      continue;
    // The copy is validated in its place; a list that computes it already
    // (or a query validated twice) keeps no second column for it.
    TQRVExprToken* Column = AddHiddenColumn(Key);
    const TQRVExprToken* Computed = Column->ArgumentTokens(SelectColumnSlot::Expression);
    TQRVExprToken* List = SelectList();
    for (int32_t I = 0; I + 1 < List->NumArguments(); ++I) {
      const TQRVExprToken* Other = List->ArgumentTokens(I);
      if (Other == nullptr || !MatchingTrees(Computed, Other->ArgumentTokens(SelectColumnSlot::Expression))) continue;
      List->DeleteArgument(List->NumArguments() - 1);
      ReleaseTree(Column);
      break;
    }
  }
}

void TQRVQueryValidation::ValidateGroupBy() {
  TQRVExprToken* GroupBy = Clause(Q, QuerySlot::GroupBy);
  if (GroupBy == nullptr) return;
  CheckSortItemCount(GroupBy, Reason700MaxGroupBy);
  for (TQRVExprToken* Item : Arguments(GroupBy)) MatchSortItem(Item, true);
}

void TQRVQueryValidation::ValidateOrderBy() {
  TQRVExprToken* OrderBy = Clause(Q, QuerySlot::OrderBy);
  if (OrderBy == nullptr) return;
  if (FHasAggregates && FFirstColumn == nullptr && OrderBy->NumArguments() > 0)
    V.RaiseInvalid(OrderBy->ArgumentTokens(0), Reason700NoOrderBy);
  CheckSortItemCount(OrderBy, Reason700MaxOrderBy);
  for (TQRVExprToken* Item : Arguments(OrderBy)) MatchSortItem(Item, false);
}

void TQRVQueryValidation::AddDefaultInOrder() {
  if (Clause(Q, QuerySlot::OrderBy) != nullptr || Q->TokenOperator() == toNONE) return;
  const TQRVExprToken* Parent = Q->UpperToken();
  if (Parent == nullptr || Parent->TokenType() != ttEXTBINARY ||
      (Parent->TokenOperator() != toIN && Parent->TokenOperator() != toNOTIN))
    return;
  if (FHasAggregates && FFirstColumn == nullptr) return;
  TQRVExprToken* OrderBy = EnsureClause(Q, QuerySlot::OrderBy);
  for (TQRVExprToken* Column : Arguments(SelectList())) {
    if (Column->Hidden()) continue;
    auto* Name = new TQRVExprToken(ttCOLUMNREF, toNONE);
    Name->SetName(Column->CorrelationName());
    auto* Item = new TQRVExprToken(ttSELECTCOLUMNREF, toNONE);
    Item->AddArgument(Name);
    Item->AddArgument(nullptr);
    Item->AddArgument(nullptr);
    OrderBy->AddArgument(Item);
  }
}

// ---------------------------------------------------------------------------
// Aggregates and HAVING

TQRVExprToken* TQRVQueryValidation::PartialAggregate(TQRVTokenOperator Operator, const TQRVExprToken* Argument,
                                                     int32_t Quantifier) {
  auto* Call = new TQRVExprToken(ttFUNCREF, Operator);
  Call->SetTokenID(Quantifier);
  Call->AddArgument(CopyTokenTree(Argument));
  TQRVExprToken* Column = nullptr;
  for (TQRVExprToken* Item : Arguments(SelectList()))
    if (Item->Hidden() && MatchingTrees(Call, Item->ArgumentTokens(SelectColumnSlot::Expression))) {
      Column = Item;
      break;
    }
  try {
    // The copy in the select list is validated there; the call itself
    // only becomes the reference.
    if (Column == nullptr) Column = AddHiddenColumn(Call);
    TurnIntoReference(Call, Column);
  } catch (...) {
    FreeTokenTree(Call);
    throw;
  }
  return Call;
}

void TQRVQueryValidation::ProcessAggregates(TQRVExprToken* Node, TQRVExprToken* TopColumn, bool Convert,
                                            bool InHaving) {
  if (Node == nullptr) return;
  if (IsAggregateCall(Node)) {
    for (int32_t I = 0; I < Node->NumArguments(); ++I)
      if (ContainsAggregate(Node->ArgumentTokens(I))) V.RaiseInvalid(Node, Reason700NestedAggregates);
    if (TopColumn == nullptr) {
      MatchSelectColumn(Node, !InHaving);
      return;
    }
    // Running totals and averages are computed from the parts the result
    // builder keeps in hidden columns.
    std::vector<TQRVTokenOperator> Parts;
    switch (Node->TokenOperator()) {
      case toAVG:
        Parts = {toSUM, toCOUNT};
        break;
      case toRUNSUM:
        Parts = {toSUM};
        break;
      case toSTDDEV:
        Parts = {toSUM, toSUMSQUARE, toCOUNT};
        break;
      default:
        return;
    }
    // Already done for this call (a query validated twice).
    if (Node->NumArguments() > 1) return;
    const TQRVExprToken* Argument = Node->ArgumentTokens(0);
    // The parts take the call's DISTINCT: an average of the distinct
    // values is their sum over their count.
    for (TQRVTokenOperator Part : Parts) Node->AddArgument(PartialAggregate(Part, Argument, Node->TokenID()));
    return;
  }
  if (Convert && (Node->TokenType() == ttCOLUMNREF || Node->TokenType() == ttROWCOLUMNREF ||
                  (InHaving && Node->TokenType() == ttQUERY))) {
    MatchSelectColumn(Node, !InHaving);
    return;
  }
  std::vector<TQRVExprToken*> Operands;
  ForEachOperand(Node, [&Operands](TQRVExprToken* Operand) { Operands.push_back(Operand); });
  for (TQRVExprToken* Operand : Operands) ProcessAggregates(Operand, nullptr, Convert, InHaving);
}

void TQRVQueryValidation::ValidateHaving() {
  if (Clause(Q, QuerySlot::Having) == nullptr) return;
  if (FFirstColumn != nullptr && !FHasAggregates && Clause(Q, QuerySlot::GroupBy) == nullptr)
    V.RaiseInvalid(FFirstColumn, Reason700GroupByRequired);
  ProcessAggregates(Clause(Q, QuerySlot::Having), nullptr, true, true);
  V.ValidateExpression(Clause(Q, QuerySlot::Having));
  V.CheckTypes(Clause(Q, QuerySlot::Having), TypeSets::BooleanTypes);
}

void TQRVQueryValidation::ProcessSelectAggregates() {
  TQRVExprToken* List = SelectList();
  for (int32_t P = 0; List != nullptr && P < List->NumArguments(); ++P) {
    TQRVExprToken* Column = List->ArgumentTokens(P);
    TQRVExprToken* Expression = Column != nullptr ? Column->ArgumentTokens(SelectColumnSlot::Expression) : nullptr;
    if (Expression == nullptr || !ContainsAggregate(Expression)) continue;
    // An item that refers to other items is computed once the groups are
    // complete: its aggregates accumulate in hidden items of their own. An
    // aggregate that is the whole item refers only to its own parts (a
    // copy of a validated sub-query is validated again where it is put):
    // matched against the list it would find itself.
    if (ContainsSelectColumnRef(Expression) && !IsAggregateCall(Expression))
      ProcessAggregates(Expression, nullptr, true, false);
    else
      ProcessAggregates(Expression, Column, true, false);
  }
}

}  // namespace qrv
