// Query validation: binds a SELECT query and brings it into the shape that
// execution and the catalog's result tables read. Joins are checked and
// put in an order execution can run, every select column is typed and
// named, GROUP BY, ORDER BY, HAVING and aggregate references become
// references to select columns (hidden ones where the list has none), and
// conditions that restrict one table move to that table's list. This unit
// runs the steps and holds the FROM list, the select list, INTO, the set
// operation and RANGE; qrvexpr_validate_query_conditions.cpp distributes
// conditions, qrvexpr_validate_query_select.cpp matches clauses against
// the select list.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_validate_func.h"
#include "sql/qrvexpr_validate_query.h"

namespace qrv {

using namespace querydetail;
using exprdetail::FromClause;

namespace {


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

}  // namespace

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
  MatchEnclosingOrderBy();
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

// Takes the comma joins out of the join lists of Root's tree, the tables
// reached through joins other than Stop and commas, and returns them in
// their order.
std::vector<TQRVExprToken*> TQRVQueryValidation::DetachCrossJoins(TQRVExprToken* Root, const TQRVExprToken* Stop) {
  std::vector<TQRVExprToken*> Detached;
  std::vector<TQRVExprToken*> Pending = {Root};
  std::vector<TQRVExprToken*> Seen;
  while (!Pending.empty()) {
    TQRVExprToken* Table = Pending.back();
    Pending.pop_back();
    // A damaged tree may reach a table twice; it is walked once.
    if (Table == nullptr || std::find(Seen.begin(), Seen.end(), Table) != Seen.end()) continue;
    Seen.push_back(Table);
    TQRVExprToken* Joins = Table->ArgumentTokens(TableRefSlot::Joins);
    for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments();) {
      TQRVExprToken* Entry = Joins->ArgumentTokens(J);
      if (Entry != nullptr && Entry->TokenOperator() == toCROSSJOIN) {
        Detached.push_back(Entry);
        Joins->DeleteArgument(J);
        continue;
      }
      if (Entry != nullptr && Entry != Stop) Pending.push_back(Entry->TargetToken());
      ++J;
    }
  }
  return Detached;
}

void TQRVQueryValidation::ReverseRightJoins() {
  int32_t Rounds = 1;
  for (TQRVExprToken* Table : Arguments(From()))
    Rounds += static_cast<int32_t>(Arguments(Table->ArgumentTokens(TableRefSlot::Joins)).size());
  // Each round turns one right outer join around; turning the inner joins
  // that reach its table around as well shifts the join lists, so every
  // round looks again from the start.
  for (bool Changed = true; Changed && Rounds-- > 0;) {
    Changed = false;
    for (TQRVExprToken* Table : Arguments(From())) {
      const std::vector<TQRVExprToken*> Joins = Arguments(Table->ArgumentTokens(TableRefSlot::Joins));
      for (auto It = Joins.rbegin(); It != Joins.rend() && !Changed; ++It) {
        TQRVExprToken* Join = *It;
        if (Join == nullptr || Join->TokenOperator() != toRIGHTOUTERJOIN) continue;
        // Commas cross whole groups: the group that holds the left side
        // must be crossed as a whole, now driven by the right table. Turning
        // the comma joins around too would hang the other groups below the
        // side the outer join may leave NULL, so they are held apart here.
        TQRVExprToken* Root = Table;
        for (int32_t Steps = From()->NumArguments(); Steps-- > 0;) {
          TQRVExprToken* Above = FindJoiningTableRef(Q, toINNERJOIN, Root);
          if (Above == nullptr) break;
          Root = Above;
        }
        TQRVExprToken* CrossSource = FindJoiningTableRef(Q, toCROSSJOIN, Root);
        TQRVExprToken* Incoming = nullptr;
        int32_t IncomingAt = -1;
        if (CrossSource != nullptr) {
          TQRVExprToken* CrossJoins = CrossSource->ArgumentTokens(TableRefSlot::Joins);
          for (int32_t C = 0; C < CrossJoins->NumArguments() && Incoming == nullptr; ++C) {
            TQRVExprToken* Entry = CrossJoins->ArgumentTokens(C);
            if (Entry != nullptr && Entry->TokenOperator() == toCROSSJOIN && Entry->TargetToken() == Root) {
              Incoming = Entry;
              IncomingAt = C;
              CrossJoins->DeleteArgument(C);
            }
          }
        }
        const std::vector<TQRVExprToken*> Outgoing = DetachCrossJoins(Root, Join);
        // The reversal points the join back at this table.
        TQRVExprToken* Right = Join->TargetToken();
        // The tables inner-joined to this one form the left side of the
        // outer join with it: they must hang below the right table as a
        // whole, not stay a driver of their own beside it.
        if (IsInnerJoinTarget(Q, Table)) ReverseJoin(Q, toINNERJOIN, Table, false);
        ReverseJoin(Q, toRIGHTOUTERJOIN, Right, false);
        if (Incoming != nullptr) {
          Incoming->SetTargetToken(Right);
          CrossSource->ArgumentTokens(TableRefSlot::Joins)->InsertArgument(IncomingAt, Incoming);
        }
        for (TQRVExprToken* Cross : Outgoing) EnsureClause(Right, TableRefSlot::Joins)->AddArgument(Cross);
        Changed = true;
      }
      if (Changed) break;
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
  if (Expression == nullptr) return;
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
      BindEarlierItemNames(Expression, P);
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

void TQRVQueryValidation::BindEarlierItemNames(TQRVExprToken* Node, int32_t Before) {
  if (Node == nullptr) return;
  if (Node->TokenType() != ttCOLUMNREF) {
    querydetail::ForEachOperand(Node, [&](TQRVExprToken* Operand) { BindEarlierItemNames(Operand, Before); });
    return;
  }
  if (!Node->SourceName().empty() || Node->SourceToken() != nullptr) return;
  // A column of the FROM tables keeps its meaning over an alias.
  const TQRVExprToken* From = Q->ArgumentTokens(QuerySlot::From);
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I)
    if (From->ArgumentTokens(I) != nullptr && Expr()->TableHasColumn(From->ArgumentTokens(I), Node)) return;
  TQRVExprToken* List = SelectList();
  for (int32_t I = 0; I < Before; ++I) {
    TQRVExprToken* Item = List->ArgumentTokens(I);
    if (Item == nullptr || Item->Hidden() || Item->CorrelationName().empty() ||
        !TextEqualsNoCase(Item->CorrelationName(), Node->Name()))
      continue;
    TurnIntoReference(Node, Item);
    // The item was validated before: the reference takes its type.
    if (const TQRVExprToken* Expression = Item->ArgumentTokens(SelectColumnSlot::Expression))
      Node->AssignType(Expression);
    return;
  }
}

void TQRVQueryValidation::NameSelectColumn(int32_t Index) {
  TQRVExprToken* List = SelectList();
  TQRVExprToken* Item = List->ArgumentTokens(Index);
  const std::u16string First = Item->CorrelationName().empty()
                                   ? DerivedName(Item->ArgumentTokens(SelectColumnSlot::Expression))
                                   : Item->CorrelationName();
  // Names given so far are found by a key that names equal ignoring case
  // always share; the key's candidates are then compared exactly, so a
  // list of thousands of columns is named in linear time.
  auto Taken = [&](const std::u16string& Name) {
    if (TextEqualsNoCase(Name, RowIDName)) return true;
    auto [Begin, End] = FNamesGiven.equal_range(NameKey(Name));
    for (auto It = Begin; It != End; ++It)
      if (const TQRVExprToken* Earlier = List->ArgumentTokens(It->second);
          It->second < Index && Earlier != nullptr && TextEqualsNoCase(Earlier->CorrelationName(), Name))
        return true;
    return false;
  };
  std::u16string Name = First;
  for (int32_t Counter = 1; Taken(Name); ++Counter) Name = First + IntToText(Counter);
  if (!IsValidIdentifier(Name))
    V.RaiseInvalid(Item->ArgumentTokens(SelectColumnSlot::Expression), Reason700InvalidCorrelationName);
  Item->SetCorrelationName(Name);
  FNamesGiven.emplace(NameKey(Name), Index);
}

std::u16string TQRVQueryValidation::NameKey(std::u16string_view Name) {
  // Trailing blanks and the case of letters do not count; any other
  // character than ASCII stands for all of them.
  size_t End = Name.size();
  while (End > 0 && Name[End - 1] == u' ') --End;
  std::u16string Key(Name.substr(0, End));
  for (char16_t& C : Key) {
    if (C >= u'a' && C <= u'z')
      C = static_cast<char16_t>(C - u'a' + u'A');
    else if (C >= 128)
      C = 0xFFFF;
  }
  return Key;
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
    // The item keeps its place in the list (result column Position + 1,
    // which GROUP BY, ORDER BY and select-column references name); only
    // its place in the text follows the expression.
    Item->AssignPos(Expression);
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
    // A member combined with a further query already holds the type
    // widened over the queries after it; only the last one takes its
    // expression's type again.
    if (Clause(Next, QuerySlot::NextQuery) == nullptr) Theirs[P]->AssignType(Other);
    if (WithoutAll && (IsLargeObject(Column) || IsLargeObject(Theirs[P])))
      V.RaiseInvalid(IsLargeObject(Other) ? Other : Column->ArgumentTokens(SelectColumnSlot::Expression),
                     Reason700NoBlobs);
    // The column takes the wider of the two types, so that every member's
    // values fit.
    funccheck::WidenCommonType(*Column, Theirs[P]);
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
