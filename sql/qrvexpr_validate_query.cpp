// Query validation: binds a SELECT query and brings it into the shape that
// execution and the catalog's result tables read. Joins are checked and
// put in an order execution can run, every select column is typed and
// named, GROUP BY, ORDER BY, HAVING and aggregate references become
// references to select columns (hidden ones where the list has none), and
// conditions that restrict one table move to that table's list.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_internal.h"
#include "sql/qrvexpr_validate.h"

namespace qrv {

namespace {

using exprdetail::FromClause;

// A character or bytes select expression without a length gets this one;
// above the largest it becomes a large object.
constexpr int32_t DefaultSelectLength = 60;
constexpr int32_t LargestSelectLength = 1024;
constexpr int32_t MaxSortItems = 256;

// Reasons of the "Invalid expression %s found, %s" form that only query
// validation gives.
constexpr std::u16string_view Reason700JoinOutOfScope =
    u"this expression refers to a table or column that is not in scope yet";
constexpr std::u16string_view Reason700MultipleJoinTarget = u"this table is the target of multiple join conditions";
constexpr std::u16string_view Reason700DuplicateTableName = u"duplicate table or table correlation name found";
constexpr std::u16string_view Reason700InvalidCorrelationName = u"invalid correlation name";
constexpr std::u16string_view Reason700NullSelectExpression =
    u"a constant NULL value is not allowed as a SELECT expression";
constexpr std::u16string_view Reason700NoBlobs = u"BLOB expressions not allowed";
constexpr std::u16string_view Reason700FromRequired = u"FROM clause required for any column references";
constexpr std::u16string_view Reason700GroupByRequired = u"GROUP BY clause required for any column references";
constexpr std::u16string_view Reason700IntoCount =
    u"the number of SELECT column must match the number of INTO clause parameters";
constexpr std::u16string_view Reason700GroupByAggregates = u"aggregate functions not allowed in the GROUP BY clause";
constexpr std::u16string_view Reason700NestedAggregates = u"nested aggregate functions not allowed";
constexpr std::u16string_view Reason700ColumnCounts = u"column counts do not match";
constexpr std::u16string_view Reason700NoOrderBy = u"ORDER BY clause not allowed";
constexpr std::u16string_view Reason700MaxGroupBy = u"the maximum number of GROUP BY columns (%s) exceeded";
constexpr std::u16string_view Reason700MaxOrderBy = u"the maximum number of ORDER BY columns (%s) exceeded";

constexpr std::u16string_view RowIDName = u"__RowID";
constexpr std::u16string_view ExpressionName = u"Expression";

bool IsLargeObject(const TQRVExprToken* T) { return T != nullptr && T->DataType() == dtLargeObject; }

bool IsAggregateCall(const TQRVExprToken* T) {
  return T != nullptr && T->TokenType() == ttFUNCREF && exprdetail::IsAggregate(T->TokenOperator());
}

bool IsAllColumns(const TQRVExprToken* T) {
  return T != nullptr && T->TokenType() == ttCOLUMNREF && T->Name() == u"*";
}

TQRVExprToken* Clause(const TQRVExprToken* Query, int32_t Slot) { return Query->ArgumentTokens(Slot); }

// A clause place that may be missing from a hand-built node is made.
TQRVExprToken* EnsureClause(TQRVExprToken* Owner, int32_t Slot, TQRVTokenOperator Operator = toNONE) {
  if (Owner->NumArguments() <= Slot) Owner->SetNumArguments(Slot + 1);
  TQRVExprToken* Result = Owner->ArgumentTokens(Slot);
  if (Result == nullptr) {
    Result = new TQRVExprToken(ttCLAUSE, Operator);
    Owner->SetArgument(Slot, Result);
  }
  return Result;
}

std::vector<TQRVExprToken*> Arguments(const TQRVExprToken* T) {
  std::vector<TQRVExprToken*> Result;
  if (T == nullptr) return Result;
  for (int32_t I = 0; I < T->NumArguments(); ++I)
    if (TQRVExprToken* A = T->ArgumentTokens(I)) Result.push_back(A);
  return Result;
}

int32_t IndexOf(const TQRVExprToken* List, const TQRVExprToken* Item) {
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
TQRVExprToken* ColumnOutsideAggregates(TQRVExprToken* T) {
  if (T == nullptr || IsAggregateCall(T)) return nullptr;
  if (T->TokenType() == ttCOLUMNREF || T->TokenType() == ttROWCOLUMNREF) return T;
  TQRVExprToken* Found = nullptr;
  ForEachOperand(T, [&Found](TQRVExprToken* Operand) {
    if (Found == nullptr) Found = ColumnOutsideAggregates(Operand);
  });
  return Found;
}

// --- Output names ---------------------------------------------------------------

std::u16string_view AggregatePrefix(TQRVTokenOperator Operator) {
  switch (Operator) {
    case toAVG:
      return u"AVG of";
    case toCOUNT:
      return u"COUNT of";
    case toLIST:
      return u"LIST of";
    case toMAX:
      return u"MAX of";
    case toMIN:
      return u"MIN of";
    case toRUNSUM:
      return u"RUNSUM of";
    case toSTDDEV:
      return u"STDDEV of";
    case toSUM:
      return u"SUM of";
    case toSUMSQUARE:
      return u"SUM SQUARES of";
    default:
      return {};
  }
}

// What a select column is called when its text gives it no name.
std::u16string DerivedName(const TQRVExprToken* Expression) {
  if (Expression == nullptr) return std::u16string(ExpressionName);
  if (Expression->TokenType() == ttCOLUMNREF || Expression->TokenType() == ttROWCOLUMNREF) return Expression->Name();
  if (IsAggregateCall(Expression)) {
    const TQRVExprToken* Argument = Expression->ArgumentTokens(0);
    std::u16string Name(AggregatePrefix(Expression->TokenOperator()));
    Name += u' ';
    if (IsAllColumns(Argument))
      Name += u"ALL";
    else if (Argument != nullptr && (Argument->TokenType() == ttCOLUMNREF || Argument->TokenType() == ttROWCOLUMNREF))
      Name += Argument->Name();
    else
      Name += ExpressionName;
    return Name;
  }
  return std::u16string(ExpressionName);
}

// --- Matching ----------------------------------------------------------------------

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

bool IsAndOr(const TQRVExprToken* T) {
  return T->TokenType() == ttBINARY && (T->TokenOperator() == toAND || T->TokenOperator() == toOR);
}

bool IsComparisonNode(const TQRVExprToken* T) {
  return T->TokenType() == ttBINARY && exprdetail::IsComparison(T->TokenOperator());
}

}  // namespace

// ---------------------------------------------------------------------------
// One query's validation: the steps share the query, its parameter clause
// and what the select list holds.

class TQRVQueryValidation {
 public:
  TQRVQueryValidation(TQRVExprValidater& Validater, TQRVExprToken* Query) : V(Validater), Q(Query) {}

  void Run();

 private:
  TQRVCompiledExpr* Expr() const { return V.Expr(); }
  TQRVExprToken* From() const { return FromClause(Q); }
  TQRVExprToken* SelectList() const { return Clause(Q, QuerySlot::SelectList); }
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
  void UntangleJoinTargets();
  void CheckJoinTargets();
  void FollowWrittenOrder();
  void ValidateSelectList();
  void NameSelectColumns();
  void ComputeSelectFlags();
  void CheckClauseRequirements();
  void ValidateInto();
  void ValidateWhere();
  void DistributeOnConditions();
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
  void TypeSelectExpression(TQRVExprToken* Expression);
  // Matching: Node (in its place) becomes a reference to the select
  // column computing it, a hidden one appended where none does.
  TQRVExprToken* MatchSelectColumn(TQRVExprToken* Node, bool Validated = false);
  TQRVExprToken* AddHiddenColumn(TQRVExprToken* Node);
  void TurnIntoReference(TQRVExprToken* Node, TQRVExprToken* Column);
  void MatchSortItem(TQRVExprToken* Item, bool GroupBy);
  // Aggregate processing of an expression; TopColumn is the select column
  // whose whole expression Node is (nil elsewhere).
  void ProcessAggregates(TQRVExprToken* Node, TQRVExprToken* TopColumn, bool Convert, bool InHaving);
  TQRVExprToken* PartialAggregate(TQRVTokenOperator Operator, const TQRVExprToken* Argument);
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
};

void TQRVExprValidater::ValidateQuery(TQRVExprToken* Query) {
  TQRVQueryValidation Validation(*this, Query);
  Validation.Run();
}


void TQRVQueryValidation::Run() {
  // Whatever a step leaves set, the caller's settings come back.
  struct TRestore {
    TQRVExprValidater& V;
    bool Transform;
    TQRVTokenOperator Param;
    ~TRestore() {
      V.SetTransformBooleans(Transform);
      V.SetParamOperator(Param);
    }
  } Restore{V, V.TransformBooleans(), V.ParamOperator()};
  V.SetTransformBooleans(false);

  MarkCorrelation();
  BeginParameters();
  int32_t FromDeclared = 0;
  if (From() != nullptr) {
    BindFromList();
    ValidateJoinConditions();
    CheckTableNames();
    PlaceJoins();
    ReverseRightJoins();
    UntangleJoinTargets();
    CheckJoinTargets();
    FollowWrittenOrder();
    NumberTableRefs(Q, true);
    // Parameters of the select list and INTO come first in the text, so
    // they are declared before those the FROM list declared.
    FromDeclared = FParamClause->Position() - FParamStart;
    FParamClause->SetPosition(FParamStart);
  }
  ValidateSelectList();
  NameSelectColumns();
  ComputeSelectFlags();
  CheckClauseRequirements();
  if (SelectList() != nullptr && SelectList()->NumArguments() == 1) Q->AssignType(SelectList()->ArgumentTokens(0));
  ValidateInto();
  FParamClause->SetPosition(FParamClause->Position() + FromDeclared);
  ValidateWhere();
  DistributeOnConditions();
  ValidateGroupBy();
  ValidateHaving();
  ValidateSetOperation();
  AddDefaultInOrder();
  ValidateOrderBy();
  ComputeSelectFlags();
  CheckClauseRequirements();
  ProcessSelectAggregates();
  ValidateRange();
}

// ---------------------------------------------------------------------------
// Correlation and parameters

void TQRVQueryValidation::MarkCorrelation() {
  const TQRVExprToken* SetOperation = Clause(Q, QuerySlot::SetOperation);
  const TQRVExprToken* Parent = Q->UpperToken();
  if (Q->TokenOperator() != toNONE || (SetOperation != nullptr && SetOperation->TokenOperator() != toNONE) ||
      Parent == nullptr)
    return;
  if (Parent->TokenType() == ttTABLEREF && Parent->TokenOperator() == toDERIVED) return;
  // Binding turns it into toCORRELATED when a column is found outside.
  Q->SetTokenOperator(toUNCORRELATED);
}

void TQRVQueryValidation::BeginParameters() {
  TQRVExprToken* Statement = FindStatementQuery(Q);
  if (Statement == nullptr) Statement = Q;
  FParamClause = EnsureClause(Statement, QuerySlot::Parameters);
  if (FParamClause->Position() < 0) FParamClause->SetPosition(0);
  FParamStart = FParamClause->Position();
}

// ---------------------------------------------------------------------------
// FROM list and joins

void TQRVQueryValidation::BindFromList() {
  TQRVExprToken* List = From();
  for (int32_t I = 0; I < List->NumArguments(); ++I) {
    TQRVExprToken* Table = List->ArgumentTokens(I);
    if (Table == nullptr) continue;
    Table->SetPosition(I);
    if (Table->TokenOperator() == toDERIVED)
      if (TQRVExprToken* Derived = Table->ArgumentTokens(TableRefSlot::DerivedQuery)) V.ValidateQuery(Derived);
    Expr()->OpenQualifiedDatabase(Table);
    Expr()->BindReference(Table, ttTABLEREF);
    Expr()->TableFound(Table);
  }
}

void TQRVQueryValidation::ValidateCondition(TQRVExprToken* Owner, int32_t Place) {
  V.SetTransformBooleans(true);
  V.ValidateExpression(Owner->ArgumentTokens(Place));
  V.SetTransformBooleans(false);
  TQRVExprToken* Condition = Owner->ArgumentTokens(Place);
  V.CheckTypes(Condition, TypeSets::BooleanTypes);
  Owner->SetArgument(Place, PushDownNot(Condition, false));
}

void TQRVQueryValidation::ValidateJoinConditions() {
  for (TQRVExprToken* Table : Arguments(From())) {
    TQRVExprToken* Joins = Table->ArgumentTokens(TableRefSlot::Joins);
    for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
      TQRVExprToken* Join = Joins->ArgumentTokens(J);
      if (Join == nullptr || Join->TokenOperator() == toCROSSJOIN) continue;
      Join->SetPosition(J);
      for (int32_t C = JoinSlot::FirstCondition; C < Join->NumArguments(); ++C)
        if (Join->ArgumentTokens(C) != nullptr) ValidateCondition(Join, C);
    }
  }
}

void TQRVQueryValidation::CheckTableNames() {
  std::vector<TQRVExprToken*> Tables = Arguments(From());
  for (size_t I = 0; I < Tables.size(); ++I) {
    TQRVExprToken* Table = Tables[I];
    const std::u16string& Name = Table->CorrelationName().empty() ? Table->Name() : Table->CorrelationName();
    for (size_t E = 0; E < I; ++E) {
      const TQRVExprToken* Earlier = Tables[E];
      const std::u16string& EarlierName =
          Earlier->CorrelationName().empty() ? Earlier->Name() : Earlier->CorrelationName();
      if (TextEqualsNoCase(Name, EarlierName)) V.RaiseInvalid(Table, Reason700DuplicateTableName);
    }
    if (!Table->CorrelationName().empty() && !IsValidIdentifier(Table->CorrelationName()))
      V.RaiseInvalid(Table, Reason700InvalidCorrelationName);
  }
}

void TQRVQueryValidation::PlaceJoins() {
  TQRVExprToken* List = From();
  for (int32_t I = List->NumArguments() - 1; I >= 0; --I) {
    TQRVExprToken* Table = List->ArgumentTokens(I);
    TQRVExprToken* Joins = Table != nullptr ? Table->ArgumentTokens(TableRefSlot::Joins) : nullptr;
    for (int32_t J = Joins != nullptr ? Joins->NumArguments() - 1 : -1; J >= 0; --J) {
      TQRVExprToken* Join = Joins->ArgumentTokens(J);
      if (Join == nullptr || Join->TokenOperator() == toCROSSJOIN) continue;
      const int32_t TargetAt = IndexOf(List, Join->TargetToken());
      // The last table before the target that the conditions name.
      TQRVExprToken* Owner = nullptr;
      for (int32_t K = List->NumArguments() - 1; K >= 0 && Owner == nullptr; --K) {
        TQRVExprToken* Candidate = List->ArgumentTokens(K);
        if (K < TargetAt && JoinRefersToTable(Join, Candidate)) Owner = Candidate;
      }
      if (Owner == nullptr || Owner == Table) continue;
      Joins->DeleteArgument(J);
      TQRVExprToken* OwnerJoins = EnsureClause(Owner, TableRefSlot::Joins);
      // Where the conditions decide nothing, the joins keep the order of
      // their tables in the text, so that the query written out reads
      // back the same.
      int32_t At = FindJoinInsertPosition(Owner, Join);
      while (At < OwnerJoins->NumArguments()) {
        const TQRVExprToken* Next = OwnerJoins->ArgumentTokens(At);
        // Tables joined by a comma are written where they stand, not with
        // the joins.
        if (Next == nullptr || Next->TokenOperator() == toCROSSJOIN || IndexOf(List, Next->TargetToken()) > TargetAt)
          break;
        if (Join->TokenOperator() == toINNERJOIN &&
            (Next->TokenOperator() == toLEFTOUTERJOIN || Next->TokenOperator() == toRIGHTOUTERJOIN))
          break;
        ++At;
      }
      OwnerJoins->InsertArgument(At, Join);
    }
  }
}

void TQRVQueryValidation::ReverseRightJoins() {
  for (TQRVExprToken* Table : Arguments(From())) {
    TQRVExprToken* Joins = Table->ArgumentTokens(TableRefSlot::Joins);
    for (int32_t J = Joins != nullptr ? Joins->NumArguments() - 1 : -1; J >= 0; --J) {
      if (J >= Joins->NumArguments()) continue;
      TQRVExprToken* Join = Joins->ArgumentTokens(J);
      if (Join != nullptr && Join->TokenOperator() == toRIGHTOUTERJOIN)
        ReverseJoin(Q, toRIGHTOUTERJOIN, Join->TargetToken(), false);
    }
  }
  for (TQRVExprToken* Table : Arguments(From()))
    for (TQRVExprToken* Join : Arguments(Table->ArgumentTokens(TableRefSlot::Joins)))
      if (!JoinConditionInScope(Q, Table, Join))
        V.RaiseInvalid(Join->ArgumentTokens(JoinSlot::FirstCondition), Reason700JoinOutOfScope);
}

void TQRVQueryValidation::UntangleJoinTargets() {
  int32_t Rounds = 0;
  for (TQRVExprToken* Table : Arguments(From()))
    Rounds += static_cast<int32_t>(Arguments(Table->ArgumentTokens(TableRefSlot::Joins)).size());
  // A tree whose targets cannot be untangled (a cycle) stops after as many
  // rounds as it has joins; the check after this raises for it.
  for (bool Changed = true; Changed && Rounds-- > 0;) {
    Changed = false;
    for (TQRVExprToken* Table : Arguments(From())) {
      for (TQRVExprToken* Join : Arguments(Table->ArgumentTokens(TableRefSlot::Joins))) {
        if (!IsTargetOfOtherJoin(Q, Join, Join->TargetToken())) continue;
        if (ReverseJoin(Q, toINNERJOIN, Join->TargetToken(), false)) {
          Changed = true;
          break;
        }
      }
      if (Changed) break;
    }
  }
}

void TQRVQueryValidation::CheckJoinTargets() {
  for (TQRVExprToken* Table : Arguments(From()))
    for (TQRVExprToken* Join : Arguments(Table->ArgumentTokens(TableRefSlot::Joins)))
      if (IsTargetOfOtherJoin(Q, Join, Join->TargetToken())) {
        TQRVExprToken* At = Join->ArgumentTokens(JoinSlot::FirstCondition);
        V.RaiseInvalid(At != nullptr ? At : Join->TargetToken(), Reason700MultipleJoinTarget);
      }
}

// The FROM list takes the order in which the query is written out: each
// table that no join targets, followed by the targets of its joins. The
// text of a validated query then reads back into the same tree.
void TQRVQueryValidation::FollowWrittenOrder() {
  TQRVExprToken* List = From();
  std::vector<TQRVExprToken*> Current = Arguments(List);
  if (Current.size() != static_cast<size_t>(List->NumArguments())) return;
  auto Joined = [this](const TQRVExprToken* Table) {
    return FindJoiningTableRef(Q, toINNERJOIN, Table) != nullptr ||
           FindJoiningTableRef(Q, toLEFTOUTERJOIN, Table) != nullptr ||
           FindJoiningTableRef(Q, toRIGHTOUTERJOIN, Table) != nullptr;
  };
  std::vector<TQRVExprToken*> Order;
  for (TQRVExprToken* Table : Current) {
    if (!Joined(Table)) Order.push_back(Table);
    for (TQRVExprToken* Join : Arguments(Table->ArgumentTokens(TableRefSlot::Joins)))
      if (Join->TokenOperator() != toCROSSJOIN && Join->TargetToken() != nullptr) Order.push_back(Join->TargetToken());
  }
  // Only a permutation of the list, and only where every join still names
  // tables before it, replaces it.
  if (Order.size() != Current.size() || Order == Current) return;
  for (TQRVExprToken* Table : Current)
    if (std::count(Order.begin(), Order.end(), Table) != 1) return;
  for (size_t I = 0; I < Order.size(); ++I) List->SetArgument(static_cast<int32_t>(I), Order[I]);
  if (JoinConditionsInScope(Q)) return;
  for (size_t I = 0; I < Current.size(); ++I) List->SetArgument(static_cast<int32_t>(I), Current[I]);
}

// ---------------------------------------------------------------------------
// Select list

void TQRVQueryValidation::TypeSelectExpression(TQRVExprToken* Expression) {
  const int32_t Type = Expression->DataType();
  if (Type != dtCharacter && Type != dtBytes) return;
  if (Expression->Length() == 0) {
    Expression->SetLength(DefaultSelectLength);
  } else if (Expression->Length() > LargestSelectLength) {
    Expression->SetDataType(dtLargeObject);
    Expression->SetSubType(Type == dtCharacter ? subCLOB : subBLOB);
  }
}

void TQRVQueryValidation::ValidateSelectList() {
  TQRVExprToken* List = SelectList();
  if (List == nullptr) return;
  for (int32_t P = 0; P < List->NumArguments();) {
    TQRVExprToken* Item = List->ArgumentTokens(P);
    if (Item == nullptr) {
      ++P;
      continue;
    }
    Item->SetPosition(P);
    TQRVExprToken* Expression = Item->ArgumentTokens(SelectColumnSlot::Expression);
    if (!IsAllColumns(Expression)) {
      V.ValidateExpression(Expression);
      TypeSelectExpression(Item->ArgumentTokens(SelectColumnSlot::Expression));
      ++P;
      continue;
    }
    if (From() == nullptr) V.RaiseInvalid(Expression, Reason700FromRequired);
    TQRVExprToken* Table = nullptr;
    if (!Expression->SourceName().empty()) {
      V.ValidateExpression(Expression);
      Table = Expression->SourceToken();
    }
    const int32_t Before = P;
    // Kept to report an expansion that leaves no column at all.
    struct TFreeCopy {
      TQRVExprToken* Node;
      ~TFreeCopy() { FreeTokenTree(Node); }
    } Star{CopyTokenTree(Expression)};
    Expr()->ExpandAllColumns(Q, Table, P, Item);
    // A table without visible columns inserts nothing; the "*" must not
    // be met again.
    if (P == Before && List->ArgumentTokens(P) == Item) {
      List->DeleteArgument(P);
      FreeTokenTree(Item);
    }
    // A select list must give at least one column.
    if (List->NumArguments() == 0) V.RaiseExpected(Star.Node, ExpectedWord::ColumnExpression);
    // The inserted columns are validated like written ones, so that "*"
    // and its columns written out give the same select list (types,
    // lengths, and the notifications the catalog records dependencies by).
    for (int32_t I = Before; I < P && I < List->NumArguments(); ++I) {
      TQRVExprToken* Inserted = List->ArgumentTokens(I);
      if (Inserted == nullptr) continue;
      Inserted->SetPosition(I);
      V.ValidateExpression(Inserted->ArgumentTokens(SelectColumnSlot::Expression));
      TypeSelectExpression(Inserted->ArgumentTokens(SelectColumnSlot::Expression));
    }
  }
}

void TQRVQueryValidation::NameSelectColumn(int32_t Index) {
  TQRVExprToken* List = SelectList();
  TQRVExprToken* Item = List->ArgumentTokens(Index);
  const std::u16string First = Item->CorrelationName().empty()
                                   ? DerivedName(Item->ArgumentTokens(SelectColumnSlot::Expression))
                                   : Item->CorrelationName();
  auto Taken = [&](const std::u16string& Name) {
    if (TextEqualsNoCase(Name, RowIDName)) return true;
    for (int32_t I = 0; I < Index; ++I)
      if (const TQRVExprToken* Earlier = List->ArgumentTokens(I);
          Earlier != nullptr && TextEqualsNoCase(Earlier->CorrelationName(), Name))
        return true;
    return false;
  };
  std::u16string Name = First;
  for (int32_t Counter = 1; Taken(Name); ++Counter) Name = First + IntToText(Counter);
  if (!IsValidIdentifier(Name)) V.RaiseInvalid(Item->ArgumentTokens(SelectColumnSlot::Expression), Reason700InvalidCorrelationName);
  Item->SetCorrelationName(Name);
}

void TQRVQueryValidation::NameSelectColumns() {
  TQRVExprToken* List = SelectList();
  for (int32_t P = 0; List != nullptr && P < List->NumArguments(); ++P) {
    TQRVExprToken* Item = List->ArgumentTokens(P);
    if (Item == nullptr) continue;
    NameSelectColumn(P);
    TQRVExprToken* Expression = Item->ArgumentTokens(SelectColumnSlot::Expression);
    if (Expression == nullptr) continue;
    if (Expression->NullConstant()) V.RaiseInvalid(Expression, Reason700NullSelectExpression);
    if (Distinct() && IsLargeObject(Expression)) V.RaiseInvalid(Expression, Reason700NoBlobs);
    Item->AssignType(Expression);
    Item->SetPosition(Expression->Position());
  }
}

void TQRVQueryValidation::ComputeSelectFlags() {
  FHasAggregates = false;
  FFirstColumn = nullptr;
  for (TQRVExprToken* Item : Arguments(SelectList())) {
    TQRVExprToken* Expression = Item->ArgumentTokens(SelectColumnSlot::Expression);
    FHasAggregates = FHasAggregates || ContainsAggregate(Expression);
    if (FFirstColumn == nullptr) FFirstColumn = ColumnOutsideAggregates(Expression);
  }
}

void TQRVQueryValidation::CheckClauseRequirements() {
  if (FFirstColumn == nullptr) return;
  if (From() == nullptr) V.RaiseInvalid(FFirstColumn, Reason700FromRequired);
  if (FHasAggregates && Clause(Q, QuerySlot::GroupBy) == nullptr) V.RaiseInvalid(FFirstColumn, Reason700GroupByRequired);
}

void TQRVQueryValidation::ValidateInto() {
  TQRVExprToken* Into = Clause(Q, QuerySlot::Into);
  if (Into == nullptr) return;
  TQRVExprToken* List = SelectList();
  const int32_t Columns = List != nullptr ? List->NumArguments() : 0;
  if (Into->NumArguments() != Columns) V.RaiseInvalid(Into->ArgumentTokens(0), Reason700IntoCount);
  V.SetParamOperator(toOUTPUT);
  for (int32_t I = 0; I < Into->NumArguments(); ++I) {
    TQRVExprToken* Target = Into->ArgumentTokens(I);
    if (Target == nullptr) continue;
    V.ValidateExpression(Target);
    if (Target->TokenType() != ttDYNPARAMREF || Target->SourceToken() == nullptr)
      V.RaiseExpected(Target, u"dynamic parameter");
    const TQRVExprToken* Column = List->ArgumentTokens(I);
    Target->SourceToken()->AssignType(Column);
    Target->AssignType(Target->SourceToken());
  }
  V.SetParamOperator(toINPUT);
}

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
  if (Join->TokenOperator() == toINNERJOIN) {
    if (!IsOuterTarget(Table)) {
      MoveCondition(Condition, Table);
    } else {
      // Below an outer join an inner join's filter applies to the joined
      // rows as a whole, as WHERE does.
      EnsureClause(Q, QuerySlot::Where)->AddArgument(Condition);
    }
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

TQRVExprToken* TQRVQueryValidation::PartialAggregate(TQRVTokenOperator Operator, const TQRVExprToken* Argument) {
  auto* Call = new TQRVExprToken(ttFUNCREF, Operator);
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
    for (TQRVTokenOperator Part : Parts) Node->AddArgument(PartialAggregate(Part, Argument));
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
    ProcessAggregates(Expression, Column, true, false);
  }
}

// ---------------------------------------------------------------------------
// Set operation and RANGE

void TQRVQueryValidation::ValidateSetOperation() {
  TQRVExprToken* Next = Clause(Q, QuerySlot::NextQuery);
  if (Next == nullptr) return;
  V.ValidateQuery(Next);
  auto Visible = [](const TQRVExprToken* Query) {
    std::vector<TQRVExprToken*> Result;
    for (TQRVExprToken* Column : Arguments(Clause(Query, QuerySlot::SelectList)))
      if (!Column->Hidden()) Result.push_back(Column);
    return Result;
  };
  const std::vector<TQRVExprToken*> Mine = Visible(Q);
  const std::vector<TQRVExprToken*> Theirs = Visible(Next);
  if (Mine.size() != Theirs.size()) V.RaiseInvalid(Next, Reason700ColumnCounts);
  const TQRVExprToken* SetOperation = Clause(Next, QuerySlot::SetOperation);
  const TQRVTokenOperator Operator = SetOperation != nullptr ? SetOperation->TokenOperator() : toNONE;
  const bool WithoutAll = Operator == toUNION || Operator == toEXCEPT || Operator == toINTERSECT;
  for (size_t P = 0; P < Mine.size(); ++P) {
    TQRVExprToken* Column = Mine[P];
    TQRVExprToken* Other = Theirs[P]->ArgumentTokens(SelectColumnSlot::Expression);
    if (Other == nullptr) continue;
    V.CheckAssignment(Other, Column);
    Theirs[P]->AssignType(Other);
    if (WithoutAll && (IsLargeObject(Column) || IsLargeObject(Other)))
      V.RaiseInvalid(IsLargeObject(Other) ? Other : Column->ArgumentTokens(SelectColumnSlot::Expression),
                     Reason700NoBlobs);
    // The column takes the wider of the two types, so that every member's
    // values fit.
    const int32_t Mine0 = Column->DataType();
    const int32_t Theirs0 = Other->DataType();
    if ((Mine0 == dtCharacter && Theirs0 == dtCharacter) || (Mine0 == dtBytes && Theirs0 == dtBytes)) {
      const bool FixedMine = Column->SubType() != 0;
      if (FixedMine && Other->SubType() == 0) Column->SetSubType(0);
      if (Other->Length() > Column->Length()) Column->SetLength(Other->Length());
    } else if ((Mine0 == dtCharacter || Mine0 == dtBytes) && Theirs0 == dtLargeObject) {
      Column->AssignType(Other);
    } else if ((Mine0 == dtSmallInt && (Theirs0 == dtInteger || Theirs0 == dtBigInt || Theirs0 == dtFloat ||
                                        Theirs0 == dtDecimal)) ||
               (Mine0 == dtInteger && (Theirs0 == dtBigInt || Theirs0 == dtFloat || Theirs0 == dtDecimal)) ||
               (Mine0 == dtBigInt && (Theirs0 == dtFloat || Theirs0 == dtDecimal)) ||
               (Mine0 == dtDecimal && Theirs0 == dtFloat)) {
      Column->AssignType(Other);
    } else if (Mine0 == dtDecimal && Theirs0 == dtDecimal && Other->Scale() > Column->Scale()) {
      Column->SetScale(Other->Scale());
    }
    if (Distinct() && IsLargeObject(Column))
      V.RaiseInvalid(Column->ArgumentTokens(SelectColumnSlot::Expression), Reason700NoBlobs);
  }
}

void TQRVQueryValidation::ValidateRange() {
  TQRVExprToken* Range = FindQueryOption(Q, toRANGE);
  if (Range == nullptr) return;
  for (int32_t Place : {RangeSlot::From, RangeSlot::To}) {
    TQRVExprToken* Bound = Range->ArgumentTokens(Place);
    if (Bound == nullptr) continue;
    V.ValidateExpression(Bound);
    if (Bound->TokenType() == ttDYNPARAMREF) {
      if (TQRVExprToken* Declared = Bound->SourceToken()) Declared->SetDataType(dtInteger);
      Bound->SetDataType(dtInteger);
    } else if (Bound->TokenType() != ttCONST) {
      V.RaiseExpected(Bound, TQRVExprValidater::TokenKindListText(std::vector<TQRVTokenType>{ttCONST}));
    }
    V.CheckTypes(Bound, TypeSets::IntegerTypes);
  }
}

}  // namespace qrv
