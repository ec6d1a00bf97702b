// Tree routines: copy, free, compare, operator mirroring and negation, NOT
// elimination, and the predicates that ask what a tree contains.
#include <unordered_map>
#include <vector>

#include "sql/qrvexpr.h"
#include "sql/qrvexpr_internal.h"

namespace qrv {

namespace exprdetail {

// The six relational operators. This is what MirrorComparisons and PushDownNot treat as
// comparisons.
bool IsComparison(TQRVTokenOperator Operator) {
  switch (Operator) {
    case toEQ:
    case toGE:
    case toGT:
    case toLE:
    case toLT:
    case toNE:
      return true;
    default:
      return false;
  }
}

bool IsAggregate(TQRVTokenOperator Operator) {
  switch (Operator) {
    case toAVG:
    case toCOUNT:
    case toLIST:
    case toMAX:
    case toMIN:
    case toRUNSUM:
    case toSTDDEV:
    case toSUM:
    case toSUMSQUARE:
      return true;
    default:
      return false;
  }
}

// Null-tolerant: gives nullptr for a null query or one with no FROM slot.
TQRVExprToken* FromClause(const TQRVExprToken* Q) {
  return Q != nullptr ? Q->ArgumentTokens(QuerySlot::From) : nullptr;
}

TQRVExprToken* FirstFromItem(const TQRVExprToken* Q) {
  const TQRVExprToken* From = FromClause(Q);
  return From != nullptr ? From->ArgumentTokens(0) : nullptr;
}

}  // namespace exprdetail

namespace {

using namespace exprdetail;

using TCopyMap = std::unordered_map<const TQRVExprToken*, TQRVExprToken*>;

// Each child copy hangs in its parent before its own children are copied,
// so a failure part-way leaves one consistent tree that the caller frees.
void CopyInto(const TQRVExprToken* Source, TQRVExprToken* Copy, TCopyMap& Copies) {
  // Each source node is mapped to its copy before recursing, so every copied node, root included,
  // is in the map when CopyTokenTree rebinds links.
  Copies[Source] = Copy;
  // Assign takes the source's parent along; the copy keeps its own.
  TQRVExprToken* Parent = Copy->UpperToken();
  Copy->Assign(Source, false);
  Copy->SetUpperToken(Parent);
  if (const TQRVExprToken* Left = Source->LeftToken()) {
    Copy->SetLeftToken(new TQRVExprToken);
    CopyInto(Left, Copy->LeftToken(), Copies);
  }
  if (const TQRVExprToken* Right = Source->RightToken()) {
    Copy->SetRightToken(new TQRVExprToken);
    CopyInto(Right, Copy->RightToken(), Copies);
  }
  for (int32_t I = 0; I < Source->NumArguments(); ++I) {
    if (const TQRVExprToken* Argument = Source->ArgumentTokens(I)) {
      // Null arguments stay null in the copy, because Assign(Source, false) already cleared every
      // place while keeping the count.
      Copy->SetArgument(I, new TQRVExprToken);
      CopyInto(Argument, Copy->ArgumentTokens(I), Copies);
    }
  }
}

// Kinds whose arguments are operands that the expression walks look into.
bool HasOperandArguments(TQRVTokenType Type) {
  return Type == ttEXTBINARY || Type == ttFUNCREF || Type == ttROWVALUE;
}

// True when Test holds for some node reached through ttBINARY and ttUNARY
// operands and the arguments of ttEXTBINARY, ttFUNCREF and ttROWVALUE.
template <class TTest>
bool AnyOperand(const TQRVExprToken* T, const TTest& Test) {
  // Pre-order: this node, then left, then right, then arguments in order, stopping at the first
  // true. Nodes of other kinds, ttQUERY included, are tested themselves but never entered, so a
  // subquery's contents are not visited.
  if (T == nullptr) return false;
  if (Test(T)) return true;
  switch (T->TokenType()) {
    case ttBINARY:
      return AnyOperand(T->LeftToken(), Test) || AnyOperand(T->RightToken(), Test);
    case ttUNARY:
      return AnyOperand(T->LeftToken(), Test);
    default:
      if (HasOperandArguments(T->TokenType()))
        for (int32_t I = 0; I < T->NumArguments(); ++I)
          if (AnyOperand(T->ArgumentTokens(I), Test)) return true;
      return false;
  }
}

}  // namespace

namespace exprdetail {

// The test always returns false, so the walk visits every reachable node and collects column
// references in pre-order.
void CollectColumnRefs(const TQRVExprToken* T, std::vector<const TQRVExprToken*>& Columns) {
  AnyOperand(T, [&Columns](const TQRVExprToken* Node) {
    if (Node->TokenType() == ttCOLUMNREF) Columns.push_back(Node);
    return false;
  });
}

}  // namespace exprdetail

namespace {

// Strict comparison: a token at the same line and column as After does not stand after it.
bool StandsAfter(const TQRVExprToken* T, const TQRVExprToken* After) {
  return T->Line() > After->Line() || (T->Line() == After->Line() && T->Col() > After->Col());
}

bool StandsBefore(const TQRVExprToken* T, const TQRVExprToken* Other) {
  return T->Line() < Other->Line() || (T->Line() == Other->Line() && T->Col() < Other->Col());
}

// Two columns, one from each list, bound to different table references of
// Query.
bool ColumnsOfTwoTables(const std::vector<const TQRVExprToken*>& A, const std::vector<const TQRVExprToken*>& B,
                        const TQRVExprToken* Query) {
  // A pair counts only when the two columns are bound to different table references and both
  // references have Query as their enclosing query. A column bound to an outer query's table never
  // makes a pair.
  for (const TQRVExprToken* C1 : A)
    for (const TQRVExprToken* C2 : B)
      if (C1->SourceToken() != C2->SourceToken() && FindEnclosingQuery(C1->SourceToken()) == Query &&
          FindEnclosingQuery(C2->SourceToken()) == Query)
        return true;
  return false;
}

// Children are checked first, so a combination anywhere below counts. a.x + b.y collects {a.x} and
// {b.y} and gives true. a.x = b.y gives false. (a.x + b.y) = c.z gives true through its left
// operand.
bool MultiTable(const TQRVExprToken* T, const TQRVExprToken* Query) {
  if (T == nullptr) return false;
  switch (T->TokenType()) {
    case ttBINARY: {
      if (MultiTable(T->LeftToken(), Query) || MultiTable(T->RightToken(), Query)) return true;
      // A comparison of two tables' columns is a join condition, not a
      // combined expression.
      if (IsComparison(T->TokenOperator())) return false;
      std::vector<const TQRVExprToken*> Left, Right;
      CollectColumnRefs(T->LeftToken(), Left);
      CollectColumnRefs(T->RightToken(), Right);
      return ColumnsOfTwoTables(Left, Right, Query);
    }
    case ttUNARY:
      return MultiTable(T->LeftToken(), Query);
    default:
      if (!HasOperandArguments(T->TokenType())) return false;
      for (int32_t I = 0; I < T->NumArguments(); ++I)
        if (MultiTable(T->ArgumentTokens(I), Query)) return true;
      // Only the first argument's columns are paired against the rest. COALESCE(a.x, b.y) gives
      // true, but f(1, a.x, b.y) gives false because the first argument has no columns. With no
      // arguments, ArgumentTokens(0) is nullptr and both lists stay empty.
      std::vector<const TQRVExprToken*> First, Others;
      CollectColumnRefs(T->ArgumentTokens(0), First);
      for (int32_t I = 1; I < T->NumArguments(); ++I) CollectColumnRefs(T->ArgumentTokens(I), Others);
      return ColumnsOfTwoTables(First, Others, Query);
  }
}

// Declared ahead because InputParamRef and InputParamRefInQuery call each other.
bool InputParamRefInQuery(const TQRVExprToken* Q);

// A subquery is answered by InputParamRefInQuery instead of being entered. A dynamic parameter
// reference counts only when it is bound to a declaration whose direction is input or
// input-output. An unbound reference counts as not input.
bool InputParamRef(const TQRVExprToken* T) {
  return AnyOperand(T, [](const TQRVExprToken* Node) {
    if (Node->TokenType() == ttQUERY) return InputParamRefInQuery(Node);
    if (Node->TokenType() != ttDYNPARAMREF || Node->SourceToken() == nullptr) return false;
    TQRVTokenOperator Direction = Node->SourceToken()->TokenOperator();
    return Direction == toINPUT || Direction == toINPUTOUTPUT;
  });
}

// Looks only in derived-table queries and join conditions of each FROM item, in the WHERE
// condition, and in HAVING. The select list and other slots are not examined.
bool InputParamRefInQuery(const TQRVExprToken* Q) {
  if (const TQRVExprToken* From = Q->ArgumentTokens(QuerySlot::From)) {
    for (int32_t I = 0; I < From->NumArguments(); ++I) {
      const TQRVExprToken* Item = From->ArgumentTokens(I);
      if (Item == nullptr) continue;
      if (Item->TokenOperator() == toDERIVED && InputParamRef(Item->ArgumentTokens(TableRefSlot::DerivedQuery)))
        return true;
      if (const TQRVExprToken* Conditions = Item->ArgumentTokens(TableRefSlot::Conditions))
        for (int32_t J = 0; J < Conditions->NumArguments(); ++J)
          if (InputParamRef(Conditions->ArgumentTokens(J))) return true;
    }
  }
  if (const TQRVExprToken* Where = Q->ArgumentTokens(QuerySlot::Where))
    if (InputParamRef(Where->ArgumentTokens(WhereSlot::Condition))) return true;
  // A query with no HAVING passes nullptr, which InputParamRef answers with false.
  return InputParamRef(Q->ArgumentTokens(QuerySlot::Having));
}

}  // namespace

// ---------------------------------------------------------------------------
// Copy, free, compare

TQRVExprToken* CopyTokenTree(const TQRVExprToken* Root) {
  // Null in, null out.
  if (Root == nullptr) return nullptr;
  TCopyMap Copies;
  // The copy stands alone (no parent): walking up from it must never reach
  // the source tree, which its owner may free.
  auto* Copy = new TQRVExprToken;
  // CopyInto keeps the partial copy one connected tree, so freeing the root reaches every node
  // allocated before the throw.
  try {
    CopyInto(Root, Copy, Copies);
  } catch (...) {
    FreeTokenTree(Copy);
    throw;
  }
  // Bindings inside the copied subtree follow the copy (table references,
  // select columns, declarations); bindings to nodes outside it stay.
  for (const auto& [Source, Node] : Copies) {
    if (Node->SourceToken() != nullptr) {
      auto Found = Copies.find(Node->SourceToken());
      if (Found != Copies.end()) Node->SetSourceToken(Found->second);
    }
    if (Node->TargetToken() != nullptr) {
      auto Found = Copies.find(Node->TargetToken());
      if (Found != Copies.end()) Node->SetTargetToken(Found->second);
    }
  }
  return Copy;
}

// Clears the caller's pointer before freeing. Children are pushed before their parent is deleted
// because the token's destructor frees only its own members, not the raw child pointers.
void FreeTokenTree(TQRVExprToken*& Root) {
  if (Root == nullptr) return;
  // Iterative: long AND chains and statement lists make deep trees.
  std::vector<TQRVExprToken*> Pending{Root};
  Root = nullptr;
  while (!Pending.empty()) {
    TQRVExprToken* T = Pending.back();
    Pending.pop_back();
    if (T->LeftToken() != nullptr) Pending.push_back(T->LeftToken());
    if (T->RightToken() != nullptr) Pending.push_back(T->RightToken());
    for (int32_t I = 0; I < T->NumArguments(); ++I)
      if (T->ArgumentTokens(I) != nullptr) Pending.push_back(T->ArgumentTokens(I));
    delete T;
  }
}

// Two nulls are equal and one null is not. Structure is compared first (left, right, argument
// count, each argument), then each node's own fields including constant text, so column names
// differing only in letter case still match.
bool TokenTreesEqual(const TQRVExprToken* A, const TQRVExprToken* B) {
  if (A == nullptr || B == nullptr) return A == B;
  if (!TokenTreesEqual(A->LeftToken(), B->LeftToken())) return false;
  if (!TokenTreesEqual(A->RightToken(), B->RightToken())) return false;
  if (A->NumArguments() != B->NumArguments()) return false;
  for (int32_t I = 0; I < A->NumArguments(); ++I)
    if (!TokenTreesEqual(A->ArgumentTokens(I), B->ArgumentTokens(I))) return false;
  return A->Compare(B, true);
}

// ---------------------------------------------------------------------------
// Mirroring and negation

bool IsComparisonOperator(TQRVTokenOperator Operator) { return exprdetail::IsComparison(Operator); }

// Gives the operator that keeps the meaning once the operands are swapped: a < b becomes b > a.
// toEQ and toNE read the same both ways and are left alone.
void MirrorComparisonOperator(TQRVExprToken* T) {
  switch (T->TokenOperator()) {
    case toGE: T->SetTokenOperator(toLE); break;
    case toLE: T->SetTokenOperator(toGE); break;
    case toGT: T->SetTokenOperator(toLT); break;
    case toLT: T->SetTokenOperator(toGT); break;
    default: break;
  }
}

// The setters re-set both children's parent links to T.
void SwapOperands(TQRVExprToken* T) {
  TQRVExprToken* Left = T->LeftToken();
  T->SetLeftToken(T->RightToken());
  T->SetRightToken(Left);
}

void MirrorComparison(TQRVExprToken* T) {
  MirrorComparisonOperator(T);
  SwapOperands(T);
}

// Descends only through non-comparison ttBINARY and ttUNARY nodes and mirrors the first comparison
// met on each path. Comparisons nested under a comparison, and anything inside arguments, are left
// alone.
void MirrorComparisons(TQRVExprToken* T) {
  if (T == nullptr) return;
  if (T->TokenType() == ttBINARY) {
    if (IsComparison(T->TokenOperator())) {
      MirrorComparison(T);
      return;
    }
    MirrorComparisons(T->LeftToken());
    MirrorComparisons(T->RightToken());
  } else if (T->TokenType() == ttUNARY) {
    MirrorComparisons(T->LeftToken());
  }
}

// Flips only this node. For toAND and toOR the operands must be negated too, as PushDownNot does.
// Comparisons go to their complement: toGE with toLT, toGT with toLE.
void NegateOperator(TQRVExprToken* T) {
  switch (T->TokenOperator()) {
    case toAND: T->SetTokenOperator(toOR); break;
    case toOR: T->SetTokenOperator(toAND); break;
    case toEQ: T->SetTokenOperator(toNE); break;
    case toNE: T->SetTokenOperator(toEQ); break;
    case toGE: T->SetTokenOperator(toLT); break;
    case toLT: T->SetTokenOperator(toGE); break;
    case toGT: T->SetTokenOperator(toLE); break;
    case toLE: T->SetTokenOperator(toGT); break;
    default: break;
  }
}

void NegateExtOperator(TQRVExprToken* T) {
  switch (T->TokenOperator()) {
    case toBETWEEN: T->SetTokenOperator(toNOTBETWEEN); break;
    case toNOTBETWEEN: T->SetTokenOperator(toBETWEEN); break;
    case toCONTAINS: T->SetTokenOperator(toNOTCONTAINS); break;
    case toNOTCONTAINS: T->SetTokenOperator(toCONTAINS); break;
    case toCONTAINSANY: T->SetTokenOperator(toNOTCONTAINSANY); break;
    case toNOTCONTAINSANY: T->SetTokenOperator(toCONTAINSANY); break;
    case toIN: T->SetTokenOperator(toNOTIN); break;
    case toNOTIN: T->SetTokenOperator(toIN); break;
    case toISNULL: T->SetTokenOperator(toISNOTNULL); break;
    case toISNOTNULL: T->SetTokenOperator(toISNULL); break;
    case toLIKE: T->SetTokenOperator(toNOTLIKE); break;
    case toNOTLIKE: T->SetTokenOperator(toLIKE); break;
    default: break;
  }
}

// Exchanges the two nodes' places under their parents and swaps their parent links through the
// setters. Nothing happens when either node has no parent or both are the same node. A node that
// is not its parent's left token is put back as the right one. Sharing one parent works because
// both sides are read before either is set.
void SwapTokens(TQRVExprToken* A, TQRVExprToken* B) {
  TQRVExprToken* ParentA = A->UpperToken();
  TQRVExprToken* ParentB = B->UpperToken();
  if (ParentA == nullptr || ParentB == nullptr || A == B) return;
  bool ALeft = ParentA->LeftToken() == A;
  bool BLeft = ParentB->LeftToken() == B;
  if (ALeft) ParentA->SetLeftToken(B); else ParentA->SetRightToken(B);
  if (BLeft) ParentB->SetLeftToken(A); else ParentB->SetRightToken(A);
}

// Returns the node that replaces T. A NOT node is deleted and other nodes may be wrapped, so the
// caller must store the result. Negate tells whether an odd number of NOTs lie above. NOT (a = 1
// AND b < 2) becomes a <> 1 OR b >= 2, and NOT NOT x becomes x.
TQRVExprToken* PushDownNot(TQRVExprToken* T, bool Negate) {
  if (T == nullptr) return nullptr;
  switch (T->TokenType()) {
    case ttBINARY:
      if (T->TokenOperator() == toAND || T->TokenOperator() == toOR) {
        // Children are replaced through the setters so each rewritten child's parent link is this
        // node.
        T->SetLeftToken(PushDownNot(T->LeftToken(), Negate));
        T->SetRightToken(PushDownNot(T->RightToken(), Negate));
        if (Negate) NegateOperator(T);
        return T;
      }
      if (IsComparison(T->TokenOperator())) {
        if (Negate) NegateOperator(T);
        return T;
      }
      break;
    case ttEXTBINARY:
      if (Negate) NegateExtOperator(T);
      return T;
    case ttUNARY:
      // The NOT node is removed and the negation flips for what lies below. The survivor takes
      // over the NOT's parent, and the NOT's left link is cleared before it is deleted.
      if (T->TokenOperator() == toNOT && T->LeftToken() != nullptr) {
        TQRVExprToken* Result = PushDownNot(T->LeftToken(), !Negate);
        Result->SetUpperToken(T->UpperToken());
        T->SetLeftToken(nullptr);
        delete T;
        return Result;
      }
      break;
    default:
      break;
  }
  if (!Negate) return T;
  // A node that cannot take the negation itself keeps a NOT above it;
  // dropping it would silently turn the condition around.
  auto* Not = new TQRVExprToken(ttUNARY, toNOT);
  // The parent is read before SetLeftToken moves T under the new NOT.
  Not->SetUpperToken(T->UpperToken());
  Not->SetDataType(4);
  Not->AssignPos(T);
  Not->SetLeftToken(T);
  return Not;
}

// ---------------------------------------------------------------------------
// Predicates

bool ContainsColumnRef(const TQRVExprToken* T) {
  // Only operand positions are searched, so column references inside a subquery are not found.
  return AnyOperand(T, [](const TQRVExprToken* N) { return N->TokenType() == ttCOLUMNREF; });
}

bool ContainsSelectColumnRef(const TQRVExprToken* T) {
  return AnyOperand(T, [](const TQRVExprToken* N) { return N->TokenType() == ttSELECTCOLUMNREF; });
}

bool ContainsQuery(const TQRVExprToken* T) {
  return AnyOperand(T, [](const TQRVExprToken* N) { return N->TokenType() == ttQUERY; });
}

bool ContainsCorrelatedQuery(const TQRVExprToken* T) {
  return AnyOperand(T, [](const TQRVExprToken* N) {
    return N->TokenType() == ttQUERY && N->TokenOperator() == toCORRELATED;
  });
}

bool ContainsUDF(const TQRVExprToken* T) {
  return AnyOperand(T, [](const TQRVExprToken* N) { return N->TokenType() == ttFUNCREF && N->TokenOperator() == toUDF; });
}

bool ContainsAggregate(const TQRVExprToken* T) {
  return AnyOperand(T, [](const TQRVExprToken* N) {
    return N->TokenType() == ttFUNCREF && IsAggregate(N->TokenOperator());
  });
}

// A column counts as outer when its enclosing query has a FROM and the column is not bound to the
// first FROM item. With FROM a, b, a column of b counts, as does one bound to an outer query's
// table. Columns of a query without FROM never count.
bool ContainsOuterColumnRef(const TQRVExprToken* T) {
  return AnyOperand(T, [](const TQRVExprToken* N) {
    if (N->TokenType() != ttCOLUMNREF) return false;
    const TQRVExprToken* Query = FindEnclosingQuery(N);
    if (Query == nullptr || Query->ArgumentTokens(QuerySlot::From) == nullptr) return false;
    return N->SourceToken() != FirstFromItem(Query);
  });
}

bool ContainsInputParamRef(const TQRVExprToken* T) { return InputParamRef(T); }

// Only subqueries found at operand positions are searched, through their whole tree with
// AnyTokenInTree. Column references directly in T are not counted.
bool QueryRefersToTable(const TQRVExprToken* T, const TQRVExprToken* TableRef) {
  if (TableRef == nullptr) return false;
  const auto RefersToTable = [TableRef](const TQRVExprToken* N) {
    return (N->TokenType() == ttCOLUMNREF || N->TokenType() == ttLINKEDCOLUMNREF) && N->SourceToken() == TableRef;
  };
  return AnyOperand(
      T, [&](const TQRVExprToken* N) { return N->TokenType() == ttQUERY && AnyTokenInTree(N, RefersToTable); });
}

// A row value qualifies only if every item is a column reference, so an empty row value returns
// true.
bool IsColumnOrColumnRow(const TQRVExprToken* T) {
  if (T == nullptr) return false;
  if (T->TokenType() == ttCOLUMNREF) return true;
  if (T->TokenType() != ttROWVALUE) return false;
  for (int32_t I = 0; I < T->NumArguments(); ++I) {
    const TQRVExprToken* Item = T->ArgumentTokens(I);
    if (Item == nullptr || Item->TokenType() != ttCOLUMNREF) return false;
  }
  return true;
}

// Gives the first column reference in walk order that stands after After, not necessarily the
// nearest one in the text. A null After gives the first column reference of all.
TQRVExprToken* NextColumnRef(TQRVExprToken* T, const TQRVExprToken* After) {
  const TQRVExprToken* Found = nullptr;
  AnyOperand(T, [&Found, After](const TQRVExprToken* N) {
    if (N->TokenType() != ttCOLUMNREF || (After != nullptr && !StandsAfter(N, After))) return false;
    Found = N;
    return true;
  });
  return const_cast<TQRVExprToken*>(Found);
}

// Descends only binary and unary nodes. A binary node with no children returns itself. When two
// candidates share a position, the right one wins because StandsBefore is strict.
TQRVExprToken* FirstTokenByPosition(TQRVExprToken* T) {
  if (T == nullptr) return nullptr;
  if (T->TokenType() == ttUNARY) return T->LeftToken() != nullptr ? FirstTokenByPosition(T->LeftToken()) : T;
  if (T->TokenType() != ttBINARY) return T;
  TQRVExprToken* Left = FirstTokenByPosition(T->LeftToken());
  TQRVExprToken* Right = FirstTokenByPosition(T->RightToken());
  if (Left == nullptr) return Right != nullptr ? Right : T;
  if (Right == nullptr) return Left;
  return StandsBefore(Left, Right) ? Left : Right;
}

// Columns are judged against T's own enclosing query.
bool HasMultiTableExpression(const TQRVExprToken* T) { return MultiTable(T, FindEnclosingQuery(T)); }

}  // namespace qrv
