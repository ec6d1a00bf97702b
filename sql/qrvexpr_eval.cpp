/*
 * Evaluates expression token trees by sending each token, according to its token type and
 * operator, to a member handler of TQRVExprEvaluator, found in one of three tables built when the
 * program is compiled. The tables are written as (operator, handler) lists, and static assertions
 * check that every operator in a table's range is either named exactly once or listed as a gap.
 * EvaluateToken first makes sure the token has a value object, created from the token's type,
 * length, scale and collation, and then calls the handler, which writes its result into that
 * value. The values stay on the tokens across evaluations until Reset frees them bottom-up; the
 * next evaluation then builds fresh ones. Initialize likewise walks the tree children first,
 * calling the per-token InitializeToken hook.
 */
#include "sql/qrvexpr_eval.h"

#include <array>
#include <span>
#include <string>

#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval_values.h"
#include "sql/qrvvalue.h"

namespace qrv {

// The three dispatch tables, written as named (operator, handler) pairs so
// that a misplaced handler cannot hide behind an ordinal, and checked when
// the program is compiled: every place of a table's range is either named
// exactly once or listed once among its deliberate gaps.
struct TQRVEvaluatorTables {
  using E = TQRVExprEvaluator;
  // One table row: the operator it serves and the pointer to the evaluator member that computes
  // it.
  struct TEntry {
    TQRVTokenOperator Operator;
    E::THandler Handler;
  };

  // Serves both ttBINARY and ttUNARY tokens, so toNEGATE and toNOT share a table with the binary
  // operators. There are no gaps, so the assertions below make these 16 rows exactly the range
  // toADD to toSUBINTERVAL.
  static constexpr TEntry Operators[] = {
      {toADD, &E::EvaluateAdd},
      {toAND, &E::EvaluateAnd},
      {toDIV, &E::EvaluateDivide},
      {toEQ, &E::EvaluateEqual},
      {toGE, &E::EvaluateGreaterOrEqual},
      {toGT, &E::EvaluateGreater},
      {toLE, &E::EvaluateLessOrEqual},
      {toLT, &E::EvaluateLess},
      {toMOD, &E::EvaluateModulo},
      {toMUL, &E::EvaluateMultiply},
      {toNE, &E::EvaluateNotEqual},
      {toNEGATE, &E::EvaluateNegate},
      {toNOT, &E::EvaluateNot},
      {toOR, &E::EvaluateOr},
      {toSUB, &E::EvaluateSubtract},
      {toSUBINTERVAL, &E::EvaluateSubtractInterval},
  };

  // Used for ttEXTBINARY tokens only; its 12 rows must cover toBETWEEN to toNOTLIKE with no gaps.
  static constexpr TEntry ExtOperators[] = {
      {toBETWEEN, &E::EvaluateBetween},
      {toCONTAINS, &E::EvaluateContainsPredicate},
      {toCONTAINSANY, &E::EvaluateContainsAnyPredicate},
      {toIN, &E::EvaluateIn},
      {toISNOTNULL, &E::EvaluateIsNotNull},
      {toISNULL, &E::EvaluateIsNull},
      {toLIKE, &E::EvaluateLike},
      {toNOTBETWEEN, &E::EvaluateNotBetween},
      {toNOTCONTAINS, &E::EvaluateNotContainsPredicate},
      {toNOTCONTAINSANY, &E::EvaluateNotContainsAnyPredicate},
      {toNOTIN, &E::EvaluateNotIn},
      {toNOTLIKE, &E::EvaluateNotLike},
  };

  // Engine-context functions go to the evaluator's own virtual operations
  // (a pointer to a virtual member calls the derived override); cursor,
  // error and statement functions forward to their hooks.
  static constexpr TEntry Functions[] = {
      {toABORTED, &E::EvaluateAborted},
      {toBOF, &E::EvaluateCursorFunction},
      {toCARDINALITY, &E::EvaluateCardinality},
      {toCOLCOUNT, &E::EvaluateCursorFunction},
      {toCOLNAME, &E::EvaluateCursorFunction},
      {toCOUNT, &E::EvaluateCount},
      {toCURCOMPUTER, &E::EvaluateCurrentComputer},
      {toCURDATABASE, &E::EvaluateCurrentDatabase},
      {toCURUSER, &E::EvaluateCurrentUser},
      {toCURVERSION, &E::EvaluateCurrentVersion},
      {toEOF, &E::EvaluateCursorFunction},
      {toERRORCODE, &E::EvaluateErrorFunction},
      {toERRORMSG, &E::EvaluateErrorFunction},
      {toEXISTS, &E::EvaluateExistsFunction},
      {toINTRANS, &E::EvaluateInTransaction},
      {toLASTIDENTITY, &E::EvaluateLastIdentity},
      {toLIST, &E::EvaluateList},
      {toLOADINGUPDATES, &E::EvaluateLoadingUpdates},
      {toMAX, &E::EvaluateMax},
      {toMIN, &E::EvaluateMin},
      {toOPERATION, &E::EvaluateOperation},
      {toROWCOUNT, &E::EvaluateCursorFunction},
      {toROWSAFFECTED, &E::EvaluateStatementFunction},
      {toSENSITIVE, &E::EvaluateCursorFunction},
      {toSTMTRESULT, &E::EvaluateStmtResult},
      {toSUM, &E::EvaluateSum},
      {toSUMSQUARE, &E::EvaluateSumSquare},
      {toUDF, &E::EvaluateUDF},
      // Text and conversion.
      {toCAST, &E::EvaluateCast},
      {toCONCAT, &E::EvaluateConcat},
      {toCURGUID, &E::EvaluateCurrentGUID},
      {toLEFT, &E::EvaluateTextByCount},
      {toLENGTH, &E::EvaluateLength},
      {toLOWER, &E::EvaluateCaseMapping},
      {toOCCURS, &E::EvaluateSearch},
      {toPOS, &E::EvaluateSearch},
      {toQUOTEDSTR, &E::EvaluateQuotedStr},
      {toREPEATSTR, &E::EvaluateTextByCount},
      {toREPLACE, &E::EvaluateReplace},
      {toRIGHT, &E::EvaluateTextByCount},
      {toSUBSTRING, &E::EvaluateTextByCount},
      {toTRIMBOTH, &E::EvaluateTrimFunction},
      {toTRIMLEADING, &E::EvaluateTrimFunction},
      {toTRIMTRAILING, &E::EvaluateTrimFunction},
      {toUPPER, &E::EvaluateCaseMapping},
      // Numbers.
      {toABS, &E::EvaluateAbs},
      {toACOS, &E::EvaluateMathFunction},
      {toASIN, &E::EvaluateMathFunction},
      {toATAN, &E::EvaluateMathFunction},
      {toATAN2, &E::EvaluateMathFunction2},
      {toCEILING, &E::EvaluateCeilingFloor},
      {toCOS, &E::EvaluateMathFunction},
      {toCOT, &E::EvaluateMathFunction},
      {toDEGREES, &E::EvaluateMathFunction},
      {toEXP, &E::EvaluateMathFunction},
      {toFLOOR, &E::EvaluateCeilingFloor},
      {toLOG, &E::EvaluateMathFunction},
      {toLOG10, &E::EvaluateMathFunction},
      {toPI, &E::EvaluatePi},
      {toPOWER, &E::EvaluateMathFunction2},
      {toRADIANS, &E::EvaluateMathFunction},
      {toRAND, &E::EvaluateRand},
      {toROUND, &E::EvaluateRoundTruncate},
      {toSIGN, &E::EvaluateSign},
      {toSIN, &E::EvaluateMathFunction},
      {toSQRT, &E::EvaluateMathFunction},
      {toTAN, &E::EvaluateMathFunction},
      {toTRUNCATE, &E::EvaluateRoundTruncate},
      // Aggregate arithmetic.
      {toAVG, &E::EvaluateAvg},
      {toRUNSUM, &E::EvaluateRunSum},
      {toSTDDEV, &E::EvaluateStdDev},
      // Date and time.
      {toCURDATE, &E::EvaluateCurrentDateTime},
      {toCURTIME, &E::EvaluateCurrentDateTime},
      {toCURTIMESTAMP, &E::EvaluateCurrentDateTime},
      {toEXTRACTDAY, &E::EvaluateExtractField},
      {toEXTRACTDAYOFWEEK, &E::EvaluateExtractField},
      {toEXTRACTDAYOFYEAR, &E::EvaluateExtractField},
      {toEXTRACTHOUR, &E::EvaluateExtractField},
      {toEXTRACTMINUTE, &E::EvaluateExtractField},
      {toEXTRACTMONTH, &E::EvaluateExtractField},
      {toEXTRACTMSECOND, &E::EvaluateExtractField},
      {toEXTRACTSECOND, &E::EvaluateExtractField},
      {toEXTRACTWEEK, &E::EvaluateExtractField},
      {toEXTRACTYEAR, &E::EvaluateExtractField},
      // Conditional forms.
      {toCOALESCE, &E::EvaluateCoalesce},
      {toICASE, &E::EvaluateCase},
      {toIFNULL, &E::EvaluateIfNull},
      {toIIF, &E::EvaluateIif},
      {toNULLIF, &E::EvaluateNullIf},
  };

  // These places stay null in FunctionTable, so a ttFUNCREF token with one of these operators
  // reaches RaiseNoHandler if it is ever evaluated directly.
  static constexpr TQRVTokenOperator FunctionGaps[] = {
      // List nodes of CASE, evaluated by their CASE; generic words the
      // parser never emits as calls.
      toCASEOPTION, toCASERESULT, toEXTRACT, toTRIM,
  };

};

namespace {

using TEvalEntry = TQRVEvaluatorTables::TEntry;

// True when every place First .. First + Count - 1 is named by exactly one
// entry or gap and nothing lies outside the range.
constexpr bool CoversOnce(std::span<const TEvalEntry> Entries, std::span<const TQRVTokenOperator> Gaps,
                          int32_t First, int32_t Count) {
  // The first two loops reject any entry or gap outside the range. This is what keeps BuildTable's
  // index Entry.Operator - First inside the array.
  for (const TEvalEntry& Entry : Entries)
    if (Entry.Operator < First || Entry.Operator >= First + Count) return false;
  for (TQRVTokenOperator Gap : Gaps)
    if (Gap < First || Gap >= First + Count) return false;
  // Each place is counted over entries and gaps together. A duplicate row, or an operator that is
  // named both as an entry and as a gap, gives a count of 2; a forgotten operator gives 0. Either
  // case fails the assertion.
  for (int32_t Op = First; Op < First + Count; ++Op) {
    int32_t Seen = 0;
    for (const TEvalEntry& Entry : Entries) Seen += Entry.Operator == Op ? 1 : 0;
    for (TQRVTokenOperator Gap : Gaps) Seen += Gap == Op ? 1 : 0;
    if (Seen != 1) return false;
  }
  return true;
}

// Count must equal the range that CoversOnce checked for the same entries. BuildTable does no
// bounds check of its own.
template <int32_t Count>
constexpr std::array<TQRVExprEvaluator::THandler, Count> BuildTable(std::span<const TEvalEntry> Entries,
                                                                    int32_t First) {
  // Value-initialised, so every place no entry writes (the function gaps) holds a null handler.
  std::array<TQRVExprEvaluator::THandler, Count> Table{};
  for (const TEvalEntry& Entry : Entries) Table[Entry.Operator - First] = Entry.Handler;
  return Table;
}

using Tables = TQRVEvaluatorTables;
// Ties each count constant to the first and last operator of its group. An operator added to the
// enum inside a group therefore enlarges the range, and the coverage assertions below fail until
// it gets a handler or a gap.
static_assert(EvalOperatorCount == toSUBINTERVAL - toADD + 1 && EvalExtOperatorCount == toNOTLIKE - toBETWEEN + 1 &&
                  EvalFunctionCount == toUPPER - toABORTED + 1,
              "table ranges follow the operator groups");
static_assert(CoversOnce(Tables::Operators, {}, toADD, EvalOperatorCount), "operator table");
static_assert(CoversOnce(Tables::ExtOperators, {}, toBETWEEN, EvalExtOperatorCount), "extended-operator table");
static_assert(CoversOnce(Tables::Functions, Tables::FunctionGaps, toABORTED, EvalFunctionCount), "function table");
// Pins the function rows at 89 and the gaps at 4, which cover the 93 places from toABORTED to
// toUPPER. Adding a function means updating these numbers too.
static_assert(std::size(Tables::Functions) == 89 && std::size(Tables::FunctionGaps) == 4, "function table places");

constexpr std::array<TQRVExprEvaluator::THandler, EvalOperatorCount> OperatorTable =
    BuildTable<EvalOperatorCount>(Tables::Operators, toADD);
constexpr std::array<TQRVExprEvaluator::THandler, EvalExtOperatorCount> ExtOperatorTable =
    BuildTable<EvalExtOperatorCount>(Tables::ExtOperators, toBETWEEN);
constexpr std::array<TQRVExprEvaluator::THandler, EvalFunctionCount> FunctionTable =
    BuildTable<EvalFunctionCount>(Tables::Functions, toABORTED);

// Returns nullptr for any operator outside the table, which EvaluateToken turns into an exception.
template <size_t Count>
TQRVExprEvaluator::THandler Lookup(const std::array<TQRVExprEvaluator::THandler, Count>& Table,
                                   TQRVTokenOperator Operator, int32_t First) {
  // The unsigned cast folds both bounds into one test. An operator one below First gives Index
  // 0xFFFFFFFF, which is not less than Count, so the result is nullptr.
  uint32_t Index = static_cast<uint32_t>(Operator - First);
  return Index < Count ? Table[Index] : nullptr;
}

// The message gives the operator and token type as numbers.
[[noreturn]] void RaiseNoHandler(const TQRVExprToken* T) {
  throw Exception(u"The operator " + IntToText(T->TokenOperator()) + u" of token type " +
                  IntToText(T->TokenType()) + u" cannot be evaluated");
}

// Argument 0, the value being tested, is skipped. Every later argument must be a constant or a
// dynamic parameter reference, and a null argument makes the answer false. With only one argument
// the loop does not run and the answer is true.
bool IsListOfConstants(const TQRVExprToken* T) {
  for (int32_t I = 1; I < T->NumArguments(); ++I) {
    const TQRVExprToken* Item = T->ArgumentTokens(I);
    if (Item == nullptr || (Item->TokenType() != ttCONST && Item->TokenType() != ttDYNPARAMREF)) return false;
  }
  return true;
}

}  // namespace

// The character set is passed to every value this evaluator creates. The null flag decides the
// behaviour of NullResult and EvaluateRowValue.
TQRVExprEvaluator::TQRVExprEvaluator(int32_t CharacterSetToUse, bool UseStandardNullBehavior)
    : FCharacterSet(CharacterSetToUse), FStandardNullBehavior(UseStandardNullBehavior) {}

TQRVExprEvaluator::~TQRVExprEvaluator() = default;

TQRVExprEvaluator::THandler TQRVExprEvaluator::OperatorHandler(TQRVTokenOperator Operator) {
  return Lookup(OperatorTable, Operator, toADD);
}

TQRVExprEvaluator::THandler TQRVExprEvaluator::ExtOperatorHandler(TQRVTokenOperator Operator) {
  return Lookup(ExtOperatorTable, Operator, toBETWEEN);
}

TQRVExprEvaluator::THandler TQRVExprEvaluator::FunctionHandler(TQRVTokenOperator Operator) {
  return Lookup(FunctionTable, Operator, toABORTED);
}

// The public entry points accept a null root. The recursive routines they call do not check their
// own argument for null.
void TQRVExprEvaluator::Initialize(TQRVExprToken* T) {
  if (T != nullptr) InitializeTokens(T);
}

void TQRVExprEvaluator::Evaluate(TQRVExprToken* T) {
  if (T != nullptr) EvaluateToken(T);
}

void TQRVExprEvaluator::Reset(TQRVExprToken* T) {
  if (T != nullptr) ResetTokens(T);
}

// The value is attached before dispatch. Even token types that return at once, such as constants
// and references, therefore have a value when this returns, and a constant's value already holds
// its literal.
void TQRVExprEvaluator::EvaluateToken(TQRVExprToken* T) {
  AttachTokenValue(T);
  THandler Handler = nullptr;
  switch (T->TokenType()) {
    case ttBINARY:
    case ttUNARY:
      Handler = OperatorHandler(T->TokenOperator());
      break;
    case ttEXTBINARY:
      Handler = ExtOperatorHandler(T->TokenOperator());
      break;
    case ttFUNCREF:
      Handler = FunctionHandler(T->TokenOperator());
      break;
    case ttQUERY:
      return EvaluateQuery(T);
    case ttROWVALUE:
      return EvaluateRowValue(T);
    case ttTABLEREF:
      return EvaluateTableRef(T);
    default:
      // Constants keep their literal, references what their value reads.
      return;
  }
  // Reached for a gap, or for an operator that is outside its token type's table, for example a
  // ttBINARY token carrying toBETWEEN.
  if (Handler == nullptr) RaiseNoHandler(T);
  (this->*Handler)(T);
}

// The value kind is chosen from the token. A CAST token with Length 10 gets a cast value, while
// one with Length 0 gets the plain value. An IN token gets the IN value, which is given the token
// itself, only when IsListOfConstants holds.
std::unique_ptr<TQRVValue> TQRVExprEvaluator::CreateTokenValue(TQRVExprToken* T) {
  std::unique_ptr<TQRVContainedValue> V;
  if (T->TokenType() == ttFUNCREF && T->TokenOperator() == toCAST && T->Length() > 0)
    V = Create<TQRVCastContainedValue>(FCharacterSet);
  else if (T->TokenType() == ttEXTBINARY && T->TokenOperator() == toIN && IsListOfConstants(T))
    V = Create<TQRVInContainedValue>(FCharacterSet, T);
  else
    V = Create<TQRVContainedValue>(FCharacterSet);
  // Results that outgrow their declared length are cut, not refused.
  V->SetRaiseTruncationErrors(false);
  return V;
}

// An existing value is kept, so type properties are copied only once per token. The copy happens
// again only after FreeTokenValue.
void TQRVExprEvaluator::AttachTokenValue(TQRVExprToken* T) {
  if (T->Value() != nullptr) return;
  std::unique_ptr<TQRVValue> Created = CreateTokenValue(T);
  // The raw pointer is taken first because Created is empty after the move into the token.
  TQRVValue* V = Created.get();
  V->SetDataType(T->DataType());
  V->SetSubType(T->SubType());
  V->SetLength(T->Length());
  V->SetScale(T->Scale());
  V->SetCollation(T->Collation());
  T->SetValue(std::move(Created));
  // A non-null constant is set from its literal text. Every other token, including a NULL
  // constant, starts cleared.
  if (T->TokenType() == ttCONST && !T->NullConstant())
    V->SetAsString(T->TokenConstant());
  else
    V->Clear();
}

// Dropping the value makes the next AttachTokenValue build a new one from the token's current type
// properties.
void TQRVExprEvaluator::FreeTokenValue(TQRVExprToken* T) { T->SetValue(nullptr); }

// Null items are skipped. Under standard null behaviour the row is null only when every present
// item is null: (NULL, 1) is not null, (NULL, NULL) is null, and an empty row is null. Otherwise
// the row is always flagged null.
void TQRVExprEvaluator::EvaluateRowValue(TQRVExprToken* T) {
  bool AllNull = true;
  for (int32_t I = 0; I < T->NumArguments(); ++I) {
    TQRVExprToken* Item = T->ArgumentTokens(I);
    if (Item == nullptr) continue;
    EvaluateToken(Item);
    if (!Item->Value()->Null()) AllNull = false;
  }
  T->Value()->SetNullFlag(FStandardNullBehavior ? AllNull : true);
}

// Defaults that do nothing. Descendants override them to supply queries, aggregates, cursors and
// the engine context; EvaluateAborted answers false.
void TQRVExprEvaluator::EvaluateQuery(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateTableRef(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateUDF(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateCount(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateList(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateMax(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateMin(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateSum(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateSumSquare(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateInQuery(TQRVExprToken*, int32_t, TQRVExprToken*, TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateExists(TQRVExprToken*, TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateContains(TQRVExprToken*, TQRVExprToken*, TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateContainsAny(TQRVExprToken*, TQRVExprToken*, TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateErrorFunction(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateAborted(TQRVExprToken* T) { T->Value()->SetAsBoolean(false); }
void TQRVExprEvaluator::EvaluateCursorFunction(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateStatementFunction(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateCardinality(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateCurrentComputer(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateCurrentDatabase(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateCurrentUser(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateCurrentVersion(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateInTransaction(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateLastIdentity(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateLoadingUpdates(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateOperation(TQRVExprToken*) {}
void TQRVExprEvaluator::EvaluateStmtResult(TQRVExprToken* T) { EvaluateStatementFunction(T); }
void TQRVExprEvaluator::InitializeToken(TQRVExprToken*) {}

// Returns true only under standard null behaviour when A is null, after setting T's value to null.
// Otherwise it leaves T alone and returns false. A must already have a value attached.
bool TQRVExprEvaluator::NullResult(TQRVExprToken* T, TQRVExprToken* A) {
  if (!FStandardNullBehavior || !A->Value()->Null()) return false;
  T->Value()->SetNull(true);
  return true;
}

// The query argument is evaluated first when present. EvaluateExists is called even when it is
// null, and receives T to hold the result.
void TQRVExprEvaluator::EvaluateExistsFunction(TQRVExprToken* T) {
  TQRVExprToken* Query = T->ArgumentTokens(0);
  if (Query != nullptr) EvaluateToken(Query);
  EvaluateExists(Query, T);
}

namespace {

// LeftToken, RightToken, then each non-nil argument in order.
template <class TVisit>
void ForEachChild(TQRVExprToken* T, TVisit&& Visit) {
  // Null children are skipped, so the recursive walks below never pass nullptr down.
  if (T->LeftToken() != nullptr) Visit(T->LeftToken());
  if (T->RightToken() != nullptr) Visit(T->RightToken());
  for (int32_t I = 0; I < T->NumArguments(); ++I)
    if (TQRVExprToken* Argument = T->ArgumentTokens(I)) Visit(Argument);
}

}  // namespace

// Post-order, so that InitializeToken runs on a token only after all of its children have been
// initialised.
void TQRVExprEvaluator::InitializeTokens(TQRVExprToken* T) {
  ForEachChild(T, [this](TQRVExprToken* Child) { InitializeTokens(Child); });
  InitializeToken(T);
}

// Frees every value in the subtree, children before their parent.
void TQRVExprEvaluator::ResetTokens(TQRVExprToken* T) {
  ForEachChild(T, [this](TQRVExprToken* Child) { ResetTokens(Child); });
  FreeTokenValue(T);
}

}  // namespace qrv
