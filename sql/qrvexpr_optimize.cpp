// Condition optimisation of compiled filter expressions.
//
// Optimize records on every condition node of a filter how it will run
// over the table being filtered: OptimizeType 0 (row by row), 1 (partly
// through an index) or 2 (through an index), with the index or table name,
// a hint for an index that would help, and, when CostOptimization is on,
// an estimated row count and cost. It decides nothing about one condition
// itself: the OptimizeCondition hook (the filter of query execution) does,
// from the table's indexes. What is done here is combining those answers
// over AND and OR, moving the best condition of each AND chain to the
// front, and turning an index scan into a scan of the rows another
// condition already found when that is cheaper.
//
// Counts are summed saturating at 2,147,483,647 and costs at the largest
// 64-bit value: estimates of huge tables must not wrap into small (and so
// preferred) ones.
#include <cstdint>
#include <limits>

#include "foundation/qrvcollate.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_internal.h"

namespace qrv {

namespace {

bool IsAnd(const TQRVExprToken* T) { return T->TokenType() == ttBINARY && T->TokenOperator() == toAND; }
bool IsOr(const TQRVExprToken* T) { return T->TokenType() == ttBINARY && T->TokenOperator() == toOR; }

bool IsContainsFamily(const TQRVExprToken* T) {
  switch (T->TokenOperator()) {
    case toCONTAINS:
    case toCONTAINSANY:
    case toNOTCONTAINS:
    case toNOTCONTAINSANY:
      return true;
    default:
      return false;
  }
}

int32_t AddCounts(int32_t A, int32_t B) {
  const int64_t Sum = int64_t{A} + B;
  if (Sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (Sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Sum);
}

int64_t AddCosts(int64_t A, int64_t B) {
  int64_t Sum = 0;
  if (__builtin_add_overflow(A, B, &Sum))
    return B > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return Sum;
}

// A count of rows times the row size never leaves 64 bits.
int64_t ScanCost(int32_t Count, int32_t RowSize) { return int64_t{Count} * RowSize; }

// For AND: one way when both sides run one way, else partly through an
// index.
int32_t CombineOptimizeTypes(int32_t A, int32_t B) { return A == B ? A : 1; }

// For OR: both sides must be served for the whole to be; a text-index
// condition is served by its index even beside a scan.
int32_t CombineOrOptimizeTypes(int32_t A, bool AContains, int32_t B, bool BContains) {
  if (A == B) return A;
  if (A == 2 && AContains) return 1;
  if (B == 2 && BContains) return 1;
  return 0;
}

int32_t CombineOr(const TQRVExprToken* L, const TQRVExprToken* R) {
  return CombineOrOptimizeTypes(L->OptimizeType(), IsContainsFamily(L), R->OptimizeType(), IsContainsFamily(R));
}

// An AND or OR runs as one scan only when both sides run the same way over
// the same index or table.
void MergeOptimizeNames(TQRVExprToken* T) {
  const TQRVExprToken* L = T->LeftToken();
  const TQRVExprToken* R = T->RightToken();
  if (L->OptimizeType() != R->OptimizeType() || !TextEqualsNoCase(L->OptimizeName(), R->OptimizeName())) {
    T->SetOptimizeName(u"");
    return;
  }
  if (L->LastOptimizeType() != 0)
    T->SetLastOptimizeType(L->LastOptimizeType());
  else if (R->LastOptimizeType() != 0)
    T->SetLastOptimizeType(R->LastOptimizeType());
  T->SetOptimizeName(L->OptimizeName());
  const std::u16string& LH = L->OptimizeHintName();
  const std::u16string& RH = R->OptimizeHintName();
  if (TextEqualsNoCase(LH, RH))
    T->SetOptimizeHintName(LH);
  else if (!LH.empty() && !RH.empty())
    T->SetOptimizeHintName(LH + u"," + RH);
  else
    T->SetOptimizeHintName(LH.empty() ? RH : LH);
}

bool IsOperandFree(const TQRVExprToken* T, int32_t From) {
  for (int32_t I = From; I < T->NumArguments(); ++I)
    if (ContainsColumnRef(T->ArgumentTokens(I))) return false;
  return true;
}

// Whether OptimizeCondition can serve an extended predicate: its tested
// operand a column (or a row of them), its other operands free of columns.
bool ServablePredicate(const TQRVExprToken* T) {
  if (!IsColumnOrColumnRow(T->ArgumentTokens(0))) return false;
  switch (T->TokenOperator()) {
    case toISNULL:
    case toISNOTNULL:
      return true;
    case toBETWEEN:
    case toNOTBETWEEN:
    case toIN:
    case toNOTIN:
      return IsOperandFree(T, 1);
    case toLIKE:
    case toNOTLIKE:
    case toCONTAINS:
    case toCONTAINSANY:
    case toNOTCONTAINS:
    case toNOTCONTAINSANY:
      return !ContainsColumnRef(T->ArgumentTokens(1));
    default:
      return false;
  }
}

class TOptimizer {
 public:
  explicit TOptimizer(TQRVCompiledExpr& Expr) : FExpr(Expr), FCosts(Expr.CostOptimization()) {}

  void Run(TQRVExprToken* Root) {
    Analyse(Root);
    if (Reorder(Root)) Analyse(Root);
    ApplyCosts(Root);
  }

 private:
  void Analyse(TQRVExprToken* T) {
    T->SetOptimizeType(0);
    T->SetOptimizeName(FExpr.GetScanTableName());
    T->SetOptimizeNumber(-1);
    // What an earlier run decided does not survive into this one: a
    // condition that is no longer switched to a scan must not read as one
    // whose index scan was dropped.
    T->SetLastOptimizeType(0);
    T->SetOptimizeHintName(u"");
    if (FCosts) {
      T->SetOptimizeCount(FExpr.GetRowCount());
      T->SetOptimizeCost(ScanCost(T->OptimizeCount(), FExpr.GetRowSize()));
    }
    if (!ContainsColumnRef(T)) {
      FExpr.OptimizeCondition(T, FCosts);
      return;
    }
    switch (T->TokenType()) {
      case ttBINARY:
        if (IsAnd(T) || IsOr(T)) {
          TQRVExprToken* L = T->LeftToken();
          TQRVExprToken* R = T->RightToken();
          Analyse(L);
          Analyse(R);
          MergeOptimizeNames(T);
          T->SetOptimizeType(IsAnd(T) ? CombineOptimizeTypes(L->OptimizeType(), R->OptimizeType()) : CombineOr(L, R));
          if (FCosts) {
            if (T->OptimizeType() == 2) T->SetOptimizeCount(AddCounts(L->OptimizeCount(), R->OptimizeCount()));
            T->SetOptimizeCost(AddCosts(L->OptimizeCost(), R->OptimizeCost()));
          }
        } else if (exprdetail::IsComparison(T->TokenOperator()) && IsColumnOrColumnRow(T->LeftToken()) &&
                   !ContainsColumnRef(T->RightToken())) {
          FExpr.OptimizeCondition(T, FCosts);
        }
        return;
      case ttEXTBINARY:
        if (ServablePredicate(T)) FExpr.OptimizeCondition(T, FCosts);
        return;
      case ttFUNCREF:
      case ttROWVALUE:
      case ttUNARY:
        FExpr.OptimizeCondition(T, FCosts);
        return;
      default:
        return;
    }
  }

  // The cheaper of two conditions, or the one served better; equal ones
  // give the second.
  const TQRVExprToken* PickBetter(const TQRVExprToken* A, const TQRVExprToken* B) const {
    if (FCosts && A->OptimizeCost() != B->OptimizeCost()) return A->OptimizeCost() < B->OptimizeCost() ? A : B;
    return B->OptimizeType() < A->OptimizeType() ? A : B;
  }

  TQRVExprToken* Best(TQRVExprToken* T) const {
    if (!IsAnd(T)) return T;
    T->LeftToken()->SetLevel(T->Level() + 1);
    T->RightToken()->SetLevel(T->Level() + 1);
    TQRVExprToken* BL = Best(T->LeftToken());
    TQRVExprToken* BR = Best(T->RightToken());
    return PickBetter(BL, BR) == BL ? BL : BR;
  }

  // Moves the best condition of each AND chain to its front.
  bool Reorder(TQRVExprToken* T) {
    T->SetLevel(1);
    if (!IsAnd(T)) return false;
    T->LeftToken()->SetLevel(2);
    T->RightToken()->SetLevel(2);
    TQRVExprToken* BL = Best(T->LeftToken());
    TQRVExprToken* BR = Best(T->RightToken());
    bool Changed = false;
    if (PickBetter(BL, BR) == BL) {
      if (BL->Level() > BR->Level()) {
        SwapTokens(BL, BR);
        SwapOperands(T);
        Changed = true;
      }
    } else {
      Changed = true;
      if (BR->Level() > BL->Level())
        SwapTokens(BL, BR);
      else
        SwapOperands(T);
    }
    const bool LeftChanged = Reorder(T->LeftToken());
    const bool RightChanged = Reorder(T->RightToken());
    return Changed || LeftChanged || RightChanged;
  }

  // Switches Scanned to a scan over the rows Other found.
  void ScanOver(TQRVExprToken* Scanned, const TQRVExprToken* Other, int32_t RowSize) {
    Scanned->SetLastOptimizeType(Scanned->OptimizeType());
    Scanned->SetOptimizeType(0);
    Scanned->SetOptimizeName(FExpr.GetScanTableName());
    Scanned->SetOptimizeHintName(u"");
    Scanned->SetOptimizeCount(Other->OptimizeCount());
    Scanned->SetOptimizeCost(ScanCost(Other->OptimizeCount(), RowSize));
  }

  void ApplyCosts(TQRVExprToken* T) {
    if (!(IsAnd(T) || IsOr(T)) || !ContainsColumnRef(T)) return;
    ApplyCosts(T->LeftToken());
    ApplyCosts(T->RightToken());
    if (!FCosts) return;
    TQRVExprToken* L = T->LeftToken();
    TQRVExprToken* R = T->RightToken();
    if (IsOr(T)) {
      T->SetOptimizeCost(AddCosts(L->OptimizeCost(), R->OptimizeCost()));
      T->SetOptimizeType(CombineOr(L, R));
      MergeOptimizeNames(T);
      return;
    }
    if (IsContainsFamily(L) || IsContainsFamily(R) || L->OptimizeCost() == R->OptimizeCost()) {
      T->SetOptimizeCost(AddCosts(L->OptimizeCost(), R->OptimizeCost()));
      T->SetOptimizeType(CombineOptimizeTypes(L->OptimizeType(), R->OptimizeType()));
      MergeOptimizeNames(T);
      return;
    }
    const int32_t RowSize = FExpr.GetRowSize();
    // Once the cheaper side has found its rows, the other side may test
    // just those rows instead of running its own scan.
    const bool LeftCheaper = L->OptimizeCost() < R->OptimizeCost();
    TQRVExprToken* Cheap = LeftCheaper ? L : R;
    TQRVExprToken* Dear = LeftCheaper ? R : L;
    if (ScanCost(Cheap->OptimizeCount(), RowSize) >= Dear->OptimizeCost()) return;
    ScanOver(Dear, Cheap, RowSize);
    T->SetOptimizeCount(Cheap->OptimizeCount());
    T->SetOptimizeCost(AddCosts(L->OptimizeCost(), R->OptimizeCost()));
    T->SetOptimizeType(CombineOptimizeTypes(L->OptimizeType(), R->OptimizeType()));
    if (!LeftCheaper) SwapOperands(T);
    MergeOptimizeNames(T);
  }

  TQRVCompiledExpr& FExpr;
  const bool FCosts;
};

}  // namespace

void TQRVCompiledExpr::Optimize() {
  if (!Compiled() || Tokens() == nullptr) return;
  TOptimizer(*this).Run(Tokens());
}

}  // namespace qrv
