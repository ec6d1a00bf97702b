// TQRVExprEvaluator: computes the value of a validated token tree.
//
// Every token the evaluator touches gets a value object (a contained
// value, owned by the token) that carries its last result, so a tree is
// evaluated again and again (once per row of a filter, once per call of a
// routine) without fresh allocations; Reset frees them all. The base class
// evaluates constants, operators, the extended predicates and the
// functions that need nothing but their arguments. What needs the engine
// (the current row, parameters, variables, sub-queries, aggregates,
// cursors, statements, user-defined functions, the session) goes through
// the virtual hooks below, which query execution and the remote client
// override.
//
// Dispatch is one table lookup per token. The three tables (operators,
// extended predicates, functions) are indexed by the token's operator;
// they are built and checked at compile time from named (operator,
// handler) pairs, and a handler that names a virtual hook dispatches to
// the derived evaluator's override. A token whose operator leads to an
// empty place raises qrv::Exception instead of being evaluated.
//
// NULL behaviour. With standard NULL behaviour an operator or function
// with a NULL operand yields NULL unless stated otherwise. Without it a
// NULL operand reads as its type's empty value (FALSE, 0, empty text),
// NULL compares equal to NULL and below everything else.
//
// The evaluator belongs to one session and runs on its thread; a tree with
// attached values is never evaluated by two threads at once.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/qrvexpr_enums.h"

namespace qrv {

class TQRVExprToken;
class TQRVValue;

// Place counts of the three tables: toADD .. toSUBINTERVAL, toBETWEEN ..
// toNOTLIKE, toABORTED .. toUPPER.
inline constexpr int32_t EvalOperatorCount = 16;
inline constexpr int32_t EvalExtOperatorCount = 12;
inline constexpr int32_t EvalFunctionCount = 93;

class TQRVExprEvaluator {
 public:
  // A handler evaluates the token it is given, leaving the result in the
  // token's Value.
  using THandler = void (TQRVExprEvaluator::*)(TQRVExprToken* T);

  TQRVExprEvaluator(int32_t CharacterSetToUse, bool UseStandardNullBehavior);
  virtual ~TQRVExprEvaluator();
  TQRVExprEvaluator(const TQRVExprEvaluator&) = delete;
  TQRVExprEvaluator& operator=(const TQRVExprEvaluator&) = delete;

  int32_t CharacterSet() const { return FCharacterSet; }
  bool StandardNullBehavior() const { return FStandardNullBehavior; }

  // Per-token preparation, bottom-up; nil does nothing.
  void Initialize(TQRVExprToken* T);
  // Computes T's value into T's Value; nil does nothing.
  virtual void Evaluate(TQRVExprToken* T);
  // Frees every value of the tree, bottom-up; nil does nothing. The next
  // evaluation creates fresh values (and collects IN lists again).
  void Reset(TQRVExprToken* T);

  // The handler places, for tests and for the built-in functions that join
  // the function table later: nil marks an empty place. Index is the
  // operator's ordinal.
  static THandler OperatorHandler(TQRVTokenOperator Operator);
  static THandler ExtOperatorHandler(TQRVTokenOperator Operator);
  static THandler FunctionHandler(TQRVTokenOperator Operator);

 protected:
  // --- Values ----------------------------------------------------------------
  // A new value for T (see AttachTokenValue); a CAST with a length gets a
  // value held to that length, an IN over constants and dynamic parameters
  // one that keeps its sorted list.
  virtual std::unique_ptr<TQRVValue> CreateTokenValue(TQRVExprToken* T);
  // Gives T a value when it has none: created, typed like T, and holding
  // the literal of a constant, otherwise NULL with the type's empty
  // content. Overrides give reference tokens values that read engine state
  // and fall back to this.
  virtual void AttachTokenValue(TQRVExprToken* T);
  virtual void FreeTokenValue(TQRVExprToken* T);

  // --- Hooks -------------------------------------------------------------------
  // A value-producing hook leaves its result in T's Value (attaching one
  // first when T has none) with T's data type. The base does nothing
  // unless stated.
  // Evaluates every item; the row is NULL when every item is (standard
  // NULL behaviour), otherwise its null flag is set.
  virtual void EvaluateRowValue(TQRVExprToken* T);
  virtual void EvaluateQuery(TQRVExprToken* T);
  virtual void EvaluateTableRef(TQRVExprToken* T);
  virtual void EvaluateUDF(TQRVExprToken* T);
  virtual void EvaluateCount(TQRVExprToken* T);
  virtual void EvaluateList(TQRVExprToken* T);
  virtual void EvaluateMax(TQRVExprToken* T);
  virtual void EvaluateMin(TQRVExprToken* T);
  virtual void EvaluateSum(TQRVExprToken* T);
  virtual void EvaluateSumSquare(TQRVExprToken* T);
  // Sets InToken's Value to whether ValueToken's value occurs among the
  // query's result values.
  virtual void EvaluateInQuery(TQRVExprToken* ValueToken, int32_t PartialLength, TQRVExprToken* QueryToken,
                               TQRVExprToken* InToken);
  // Sets ExistsToken's Value to whether the query has a row.
  virtual void EvaluateExists(TQRVExprToken* QueryToken, TQRVExprToken* ExistsToken);
  // Set Token's Value to whether the text holds all (any) of the words.
  virtual void EvaluateContains(TQRVExprToken* ValueToken, TQRVExprToken* SearchToken, TQRVExprToken* Token);
  virtual void EvaluateContainsAny(TQRVExprToken* ValueToken, TQRVExprToken* SearchToken, TQRVExprToken* Token);
  virtual void EvaluateErrorFunction(TQRVExprToken* T);
  // The base answers FALSE.
  virtual void EvaluateAborted(TQRVExprToken* T);
  virtual void EvaluateCursorFunction(TQRVExprToken* T);
  virtual void EvaluateStatementFunction(TQRVExprToken* T);
  virtual void EvaluateCardinality(TQRVExprToken* T);
  virtual void EvaluateCurrentComputer(TQRVExprToken* T);
  virtual void EvaluateCurrentDatabase(TQRVExprToken* T);
  virtual void EvaluateCurrentUser(TQRVExprToken* T);
  virtual void EvaluateCurrentVersion(TQRVExprToken* T);
  virtual void EvaluateInTransaction(TQRVExprToken* T);
  virtual void EvaluateLastIdentity(TQRVExprToken* T);
  virtual void EvaluateLoadingUpdates(TQRVExprToken* T);
  virtual void EvaluateOperation(TQRVExprToken* T);
  // The base calls EvaluateStatementFunction.
  virtual void EvaluateStmtResult(TQRVExprToken* T);
  // Per-token preparation before evaluation (routine calls and sub-queries
  // are prepared here by query execution).
  virtual void InitializeToken(TQRVExprToken* T);
  // The bottom-up walks of Initialize and Reset: LeftToken's subtree,
  // RightToken's, each argument's, then the token itself.
  virtual void InitializeTokens(TQRVExprToken* T);
  virtual void ResetTokens(TQRVExprToken* T);

  // Attaches T's value and runs T's handler; every operator evaluates its
  // operands through this.
  void EvaluateToken(TQRVExprToken* T);

 private:
  friend struct TQRVEvaluatorTables;

  // Operators (qrvexpr_eval_operators.cpp).
  void EvaluateAdd(TQRVExprToken* T);
  void EvaluateSubtract(TQRVExprToken* T);
  void EvaluateMultiply(TQRVExprToken* T);
  void EvaluateDivide(TQRVExprToken* T);
  void EvaluateModulo(TQRVExprToken* T);
  void EvaluateSubtractInterval(TQRVExprToken* T);
  void EvaluateNegate(TQRVExprToken* T);
  void EvaluateEqual(TQRVExprToken* T);
  void EvaluateNotEqual(TQRVExprToken* T);
  void EvaluateLess(TQRVExprToken* T);
  void EvaluateLessOrEqual(TQRVExprToken* T);
  void EvaluateGreater(TQRVExprToken* T);
  void EvaluateGreaterOrEqual(TQRVExprToken* T);
  void EvaluateAnd(TQRVExprToken* T);
  void EvaluateOr(TQRVExprToken* T);
  void EvaluateNot(TQRVExprToken* T);
  // Both operands evaluated; true when the result is already decided as
  // NULL (standard NULL behaviour and a NULL operand by the given test).
  bool EvaluateOperands(TQRVExprToken* T, bool TestAnyNull);
  // The comparison result C of L against R, after the common frame; false
  // when T became NULL.
  bool CompareOperands(TQRVExprToken* T, int32_t& C);

  // Extended predicates (qrvexpr_eval_predicates.cpp).
  void EvaluateBetween(TQRVExprToken* T);
  void EvaluateNotBetween(TQRVExprToken* T);
  void EvaluateIn(TQRVExprToken* T);
  void EvaluateNotIn(TQRVExprToken* T);
  void EvaluateIsNull(TQRVExprToken* T);
  void EvaluateIsNotNull(TQRVExprToken* T);
  void EvaluateLike(TQRVExprToken* T);
  void EvaluateNotLike(TQRVExprToken* T);
  void EvaluateContainsPredicate(TQRVExprToken* T);
  void EvaluateNotContainsPredicate(TQRVExprToken* T);
  void EvaluateContainsAnyPredicate(TQRVExprToken* T);
  void EvaluateNotContainsAnyPredicate(TQRVExprToken* T);
  // The shared steps of BETWEEN and NOT BETWEEN; false when T became NULL.
  bool EvaluateBetweenOperands(TQRVExprToken* T);
  // The steps IN and NOT IN share: the tested value, its NULL test, the
  // empty list and the query hook. True when T holds the answer.
  bool EvaluateInFrame(TQRVExprToken* T, bool Negated);
  // LIKE's match, or -1 when T became NULL.
  int32_t MatchLike(TQRVExprToken* T);
  // CONTAINS and CONTAINS ANY through their hook; false when T became NULL.
  bool EvaluateContainsHook(TQRVExprToken* T, bool AnyWord);

  // Function places that forward (qrvexpr_eval.cpp).
  void EvaluateExistsFunction(TQRVExprToken* T);

  // Built-in functions. Optional arguments are read by count and nil
  // place; a handler that has nothing to assign makes T NULL rather than
  // leave the previous evaluation's result.
  // True when T became NULL: standard NULL behaviour and A's value NULL.
  bool NullResult(TQRVExprToken* T, TQRVExprToken* A);

  // Text and conversion (qrvexpr_eval_text.cpp).
  void EvaluateConcat(TQRVExprToken* T);
  // LEFT, RIGHT, SUBSTRING and REPEAT: a text and counts.
  void EvaluateTextByCount(TQRVExprToken* T);
  // POSITION and OCCURS.
  void EvaluateSearch(TQRVExprToken* T);
  void EvaluateLength(TQRVExprToken* T);
  void EvaluateCaseMapping(TQRVExprToken* T);
  void EvaluateQuotedStr(TQRVExprToken* T);
  void EvaluateReplace(TQRVExprToken* T);
  void EvaluateTrimFunction(TQRVExprToken* T);
  void EvaluateCurrentGUID(TQRVExprToken* T);
  void EvaluateCast(TQRVExprToken* T);

  // Numbers and aggregate arithmetic (qrvexpr_eval_numeric.cpp).
  void EvaluateAbs(TQRVExprToken* T);
  void EvaluateSign(TQRVExprToken* T);
  void EvaluateCeilingFloor(TQRVExprToken* T);
  void EvaluateRoundTruncate(TQRVExprToken* T);
  // SQRT, SIN, COS, TAN, ATAN, ACOS, ASIN, COT, EXP, LOG, LOG10, DEGREES,
  // RADIANS: one floating-point argument.
  void EvaluateMathFunction(TQRVExprToken* T);
  // ATAN2 and POWER.
  void EvaluateMathFunction2(TQRVExprToken* T);
  void EvaluatePi(TQRVExprToken* T);
  void EvaluateRand(TQRVExprToken* T);
  void EvaluateAvg(TQRVExprToken* T);
  void EvaluateStdDev(TQRVExprToken* T);
  void EvaluateRunSum(TQRVExprToken* T);

  // Date-time and conditional forms (qrvexpr_eval_conditional.cpp).
  void EvaluateExtractField(TQRVExprToken* T);
  void EvaluateCurrentDateTime(TQRVExprToken* T);
  void EvaluateCase(TQRVExprToken* T);
  void EvaluateIif(TQRVExprToken* T);
  void EvaluateIfNull(TQRVExprToken* T);
  void EvaluateNullIf(TQRVExprToken* T);
  void EvaluateCoalesce(TQRVExprToken* T);
  // Evaluates Result and assigns it to T (NULL under standard NULL
  // behaviour when it is NULL); a nil Result makes T NULL.
  void AssignResult(TQRVExprToken* T, TQRVExprToken* Result);

  int32_t FCharacterSet = 0;
  bool FStandardNullBehavior = false;
};

}  // namespace qrv
