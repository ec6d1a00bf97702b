// The extended predicates: BETWEEN, IN, IS NULL, LIKE, CONTAINS and
// CONTAINS ANY, each with its NOT form. Operands are the predicate token's
// arguments: A0 the tested value, then the others. Every comparison is
// A0's value against the other under A0's collation.
#include <string>

#include "foundation/qrvcreate.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval.h"
#include "sql/qrvexpr_eval_operand.h"
#include "sql/qrvexpr_eval_values.h"
#include "sql/qrvvalue.h"

namespace qrv {

using evaloperand::BooleanOf;

// ---------------------------------------------------------------------------
// The IN value

TQRVInContainedValue::TQRVInContainedValue(int32_t CharacterSetToUse, TQRVExprToken* Token)
    : TQRVContainedValue(CharacterSetToUse), FToken(Token) {}

// The base class's AfterConstruction runs first. The list is then sized for every item after the
// tested value. For example, an IN token with A0 plus three items reserves 3 slots, and a token
// with one or no arguments reserves 0.
void TQRVInContainedValue::AfterConstruction() {
  TQRVContainedValue::AfterConstruction();
  FValues = Create<TQRVInValues>(CharacterSet());
  FValues->SetCapacity(FToken->NumArguments() > 1 ? FToken->NumArguments() - 1 : 0);
}

int32_t TQRVInContainedValue::NumValues() const { return FValues->Count(); }

void TQRVInContainedValue::AddValue(TQRVValue* ValueToAdd) { FValues->Add(ValueToAdd); }

// This uses the tested value's collation, so sorting and searching order values the same way
// CompareArguments does. It gives 0 when the token has no first argument.
int32_t TQRVInContainedValue::ListCollation() const {
  const TQRVExprToken* First = FToken->ArgumentTokens(0);
  return First != nullptr ? First->Collation() : 0;
}

void TQRVInContainedValue::SortValues() { FValues->Sort(ListCollation()); }

// The position that FValues->FindValue reports is discarded; only a return of 0 counts as found.
bool TQRVInContainedValue::FindValue(TQRVValue& Value) {
  int32_t Index = 0;
  return FValues->FindValue(Value, ListCollation(), Index) == 0;
}

// ---------------------------------------------------------------------------
// Predicates

namespace {

// Compares A0 with Other, using the predicate's partial length and A0's collation. The sign of the
// result gives the order, which the callers below test.
int32_t CompareArguments(TQRVExprToken* T, TQRVExprToken* A0, TQRVExprToken* Other) {
  return A0->Value()->Compare(*Other->Value(), T->PartialLength(), false, A0->Collation());
}

}  // namespace

// Returns false after setting T to NULL when standard NULL behaviour is on and any part of the
// tested value or of either bound is NULL. When A0 is already NULL, the bounds are not evaluated.
// Without standard NULLs, this always returns true and NULL parts reach the comparisons.
bool TQRVExprEvaluator::EvaluateBetweenOperands(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  TQRVExprToken* A2 = T->ArgumentTokens(2);
  EvaluateToken(A0);
  if (StandardNullBehavior() && A0->Value()->AnyNull()) {
    T->Value()->SetNull(true);
    return false;
  }
  EvaluateToken(A1);
  EvaluateToken(A2);
  if (StandardNullBehavior() && (A1->Value()->AnyNull() || A2->Value()->AnyNull())) {
    T->Value()->SetNull(true);
    return false;
  }
  return true;
}

// Both bounds are inclusive, and they are never swapped. With bounds 2 and 5, the value 5 compares
// 0 against A2 and gives TRUE. BETWEEN 5 AND 2 gives FALSE for 3.
void TQRVExprEvaluator::EvaluateBetween(TQRVExprToken* T) {
  if (!EvaluateBetweenOperands(T)) return;
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  T->Value()->SetAsBoolean(CompareArguments(T, A0, T->ArgumentTokens(1)) >= 0 &&
                           CompareArguments(T, A0, T->ArgumentTokens(2)) <= 0);
}

void TQRVExprEvaluator::EvaluateNotBetween(TQRVExprToken* T) {
  if (!EvaluateBetweenOperands(T)) return;
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  T->Value()->SetAsBoolean(CompareArguments(T, A0, T->ArgumentTokens(1)) < 0 ||
                           CompareArguments(T, A0, T->ArgumentTokens(2)) > 0);
}

// This is the shared front of IN and NOT IN. It returns true once T holds its final value: NULL
// for a NULL tested value under standard NULLs, Negated for an empty list, or the hook's answer
// for a subquery. It returns false when the caller must search the list items itself.
bool TQRVExprEvaluator::EvaluateInFrame(TQRVExprToken* T, bool Negated) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVValue* V = T->Value();
  EvaluateToken(A0);
  if (StandardNullBehavior() && A0->Value()->AnyNull()) {
    V->SetNull(true);
    return true;
  }
  if (T->NumArguments() < 2) {
    V->SetAsBoolean(Negated);
    return true;
  }
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  // Only a ttQUERY second argument goes to the hook. Any other kind, or a missing one, is left to
  // the list search.
  if (A1 == nullptr || A1->TokenType() != ttQUERY) return false;
  EvaluateToken(A1);
  EvaluateInQuery(A0, T->PartialLength(), A1, T);
  // A NULL left by the hook reads as FALSE, so NOT IN turns it TRUE.
  if (Negated) V->SetAsBoolean(!BooleanOf(T));
  return true;
}

void TQRVExprEvaluator::EvaluateIn(TQRVExprToken* T) {
  if (EvaluateInFrame(T, false)) return;
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVValue* V = T->Value();
  // Only a TQRVInContainedValue result keeps a sorted list. Other results fall through to the
  // linear scan below.
  if (auto* List = dynamic_cast<TQRVInContainedValue*>(V)) {
    // Constants and dynamic parameters: collected and sorted once per
    // Reset, then searched by halving.
    if (List->NumValues() == 0) {
      // The list is filled only while it is empty. So a list whose items were all skipped as NULL
      // is rebuilt on every call.
      for (int32_t I = 1; I < T->NumArguments(); ++I) {
        TQRVExprToken* Item = T->ArgumentTokens(I);
        EvaluateToken(Item);
        // NULL items are left out only under standard NULLs. Otherwise they are collected and
        // sorted with the rest.
        if (StandardNullBehavior() && Item->Value()->AnyNull()) continue;
        List->AddValue(Item->Value());
      }
      List->SortValues();
    }
    V->SetAsBoolean(List->FindValue(*A0->Value()));
    return;
  }
  // The scan stops at the first equal item, so items after a match are not evaluated.
  bool Found = false;
  for (int32_t I = 1; I < T->NumArguments() && !Found; ++I) {
    TQRVExprToken* Item = T->ArgumentTokens(I);
    if (Item == nullptr) continue;
    EvaluateToken(Item);
    if (StandardNullBehavior() && Item->Value()->AnyNull()) continue;
    Found = CompareArguments(T, A0, Item) == 0;
  }
  V->SetAsBoolean(Found);
}

void TQRVExprEvaluator::EvaluateNotIn(TQRVExprToken* T) {
  if (EvaluateInFrame(T, true)) return;
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  // NULL items are skipped in both modes; a list of nothing but NULLs
  // excludes nothing and answers FALSE. Every item is evaluated.
  bool AllNull = true, Found = false;
  for (int32_t I = 1; I < T->NumArguments(); ++I) {
    TQRVExprToken* Item = T->ArgumentTokens(I);
    if (Item == nullptr) continue;
    EvaluateToken(Item);
    // Unlike IN, this skips NULL items in either NULL mode. For tested value 4, NOT IN (NULL, 3)
    // gives TRUE and NOT IN (NULL) gives FALSE.
    if (Item->Value()->AnyNull()) continue;
    AllNull = false;
    if (!Found) Found = CompareArguments(T, A0, Item) == 0;
  }
  T->Value()->SetAsBoolean(!AllNull && !Found);
}

// IS NULL tests Null(), while IS NOT NULL tests AnyNull(). The two are exact opposites only where
// those tests agree.
void TQRVExprEvaluator::EvaluateIsNull(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  // The optional second argument is evaluated, but its value is never read.
  if (TQRVExprToken* A1 = T->ArgumentTokens(1)) EvaluateToken(A1);
  T->Value()->SetAsBoolean(A0->Value()->Null());
}

void TQRVExprEvaluator::EvaluateIsNotNull(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  if (TQRVExprToken* A1 = T->ArgumentTokens(1)) EvaluateToken(A1);
  T->Value()->SetAsBoolean(!A0->Value()->AnyNull());
}

// Returns -1 after setting T to NULL, 1 on a match and 0 otherwise. The escape character is the
// first character of A2's text, or 0 when A2 is absent or empty. The pattern's NULL test comes
// only after A2 has been evaluated.
int32_t TQRVExprEvaluator::MatchLike(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  TQRVExprToken* A2 = T->ArgumentTokens(2);
  EvaluateToken(A0);
  if (StandardNullBehavior() && A0->Value()->Null()) {
    T->Value()->SetNull(true);
    return -1;
  }
  EvaluateToken(A1);
  char16_t Escape = 0;
  if (A2 != nullptr) {
    EvaluateToken(A2);
    std::u16string EscapeText = evaloperand::TOperand(A2).Text();
    if (!EscapeText.empty()) Escape = EscapeText[0];
  }
  if (StandardNullBehavior() && A1->Value()->Null()) {
    T->Value()->SetNull(true);
    return -1;
  }
  // '%' and '_' are the wildcards, and both text and pattern are matched under A0's collation.
  return MatchLikePattern(static_cast<uint32_t>(A0->Collation()), evaloperand::TOperand(A0).Text(),
                          evaloperand::TOperand(A1).Text(), u'%', u'_', Escape)
             ? 1
             : 0;
}

// A result of -1 leaves the NULL set by MatchLike in place.
void TQRVExprEvaluator::EvaluateLike(TQRVExprToken* T) {
  int32_t Match = MatchLike(T);
  if (Match >= 0) T->Value()->SetAsBoolean(Match == 1);
}

void TQRVExprEvaluator::EvaluateNotLike(TQRVExprToken* T) {
  int32_t Match = MatchLike(T);
  if (Match >= 0) T->Value()->SetAsBoolean(Match == 0);
}

// Returns false only after setting T to NULL for a NULL A0 under standard NULLs. Otherwise the
// hook has written T. A NULL A1 is passed on to the hook.
bool TQRVExprEvaluator::EvaluateContainsHook(TQRVExprToken* T, bool AnyWord) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  EvaluateToken(A0);
  if (StandardNullBehavior() && A0->Value()->Null()) {
    T->Value()->SetNull(true);
    return false;
  }
  EvaluateToken(A1);
  if (AnyWord)
    EvaluateContainsAny(A0, A1, T);
  else
    EvaluateContains(A0, A1, T);
  return true;
}

void TQRVExprEvaluator::EvaluateContainsPredicate(TQRVExprToken* T) { EvaluateContainsHook(T, false); }

void TQRVExprEvaluator::EvaluateContainsAnyPredicate(TQRVExprToken* T) { EvaluateContainsHook(T, true); }

// A NULL the hook leaves (a NULL column under standard NULLs) stays NULL:
// unknown is not turned round.
void TQRVExprEvaluator::EvaluateNotContainsPredicate(TQRVExprToken* T) {
  if (EvaluateContainsHook(T, false)) T->Value()->SetAsBoolean(!BooleanOf(T));
}

void TQRVExprEvaluator::EvaluateNotContainsAnyPredicate(TQRVExprToken* T) {
  if (EvaluateContainsHook(T, true)) T->Value()->SetAsBoolean(!BooleanOf(T));
}

}  // namespace qrv
