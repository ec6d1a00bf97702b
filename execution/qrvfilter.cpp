/*
 * Restricts a cursor's rows to those set in a sparse bitmap of row numbers, and keeps that bitmap
 * in step as rows are validated, updated and deleted. An expression filter compiles its expression
 * into tokens and builds the bitmap token by token: it walks an index navigator where a condition
 * is fully optimized and reads the rows through a rowset navigator where it is not. Range filters
 * hold a start and an end key on one index and set the rows between them, found by an index walk,
 * by the bounds of given rows or by sequence numbers. The filter list orders a cursor's filters by
 * execution type, hands out handles and evaluates each filter seeded with the rows that the active
 * filters before it pass. Build then ANDs every active bitmap into one. An expression filter needs
 * Initialize before Compile, because Compile uses the expression that Initialize creates.
 */
#include "execution/qrvfilter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "catalog/qrvindex.h"
#include "engine/qrvrow.h"
#include "execution/qrvfilterexpr.h"
#include "execution/qrvfilternav.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"
#include "sql/qrvvalue.h"
#include "sql/qrvvalues.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

// ---- TQRVLocalFilter ---------------------------------------------------------------

TQRVLocalFilter::TQRVLocalFilter(TQRVLocalCursor* OwnerCursor)
    : FCursor(OwnerCursor),
      FBitmap(std::make_unique<TQRVSparseBitmap>(true)),
      FNumIndexNavigators(OwnerCursor != nullptr ? OwnerCursor->IndexNavigatorCount() : 0) {}

TQRVLocalFilter::~TQRVLocalFilter() = default;

// Turning a filter off empties its bitmap, at most once while nothing has covered a row since, and
// drops the recorded walk, which described rows that are now gone.
void TQRVLocalFilter::SetActive(bool Value) {
  FActive = Value;
  if (Value) return;
  if (!FBitmapClear) FBitmap->ClearBits();
  FBitmapClear = true;
  ForgetWalked();
}

// The base filter lets every row pass; the subclasses test their own condition.
bool TQRVLocalFilter::CheckRow(TQRVValues& /*RowValues*/) { return true; }

// Navigators are made on first use, one per index number, and reused after that. The shared index
// manager is pointed at the requested index on every call, reused navigator or not.
TQRVFilterIndexNavigator& TQRVLocalFilter::GetIndexNavigator(int32_t IndexNumber) {
  if (IndexNumber < 0 || IndexNumber >= FNumIndexNavigators)
    throw Exception(u"The index number is outside the filter's indexes");
  TQRVIndexManager* Manager = FCursor->TableManager()->GetIndexManager();
  if (Manager == nullptr) throw Exception(u"The filter's table has no index file");
  // The cache is grown to the cursor's navigator count once and never shrinks.
  if (FIndexNavigators.size() < static_cast<size_t>(FNumIndexNavigators))
    FIndexNavigators.resize(static_cast<size_t>(FNumIndexNavigators));
  std::unique_ptr<TQRVFilterIndexNavigator>& Navigator = FIndexNavigators[static_cast<size_t>(IndexNumber)];
  Manager->SetIndexNumber(IndexNumber);
  if (!Navigator) Navigator = std::make_unique<TQRVFilterIndexNavigator>(this, *Manager, IndexNumber);
  return *Navigator;
}

// Grows the bitmap until it reaches RowNumber and never shrinks it: with 10 bits, row 12 makes 12.
// It also marks the bitmap as holding rows, so the next deactivation clears it.
void TQRVLocalFilter::CoverRow(int32_t RowNumber) {
  FBitmapClear = false;
  if (FBitmap->BitCount() < RowNumber) FBitmap->SetBitCount(RowNumber);
}

// A row changed in place is tested again and its bit is set or cleared. The walk record goes
// because the bitmap no longer holds just the rows that the walk took.
bool TQRVLocalFilter::ValidateRow(int32_t RowNumber, TQRVValues& RowValues) {
  ForgetWalked();
  CoverRow(RowNumber);
  const bool Passes = CheckRow(RowValues);
  if (Passes)
    FBitmap->SetBit(RowNumber);
  else
    FBitmap->ClearBit(RowNumber);
  return Passes;
}

// The base filter sets the bit without testing the row; subclasses test afterwards and clear the
// bit if the row fails.
void TQRVLocalFilter::UpdateRow(int32_t RowNumber, TQRVValues& /*RowValues*/) {
  ForgetWalked();
  CoverRow(RowNumber);
  FBitmap->SetBit(RowNumber);
}

void TQRVLocalFilter::DeleteRow(int32_t RowNumber) {
  ForgetWalked();
  CoverRow(RowNumber);
  FBitmap->ClearBit(RowNumber);
}

// ---- TQRVExprFilter -----------------------------------------------------------------

TQRVExprFilter::TQRVExprFilter(TQRVLocalCursor* OwnerCursor, const TQRVEvaluatorContext& ContextToUse)
    : TQRVLocalFilter(OwnerCursor),
      FContext(std::make_unique<TQRVEvaluatorContext>()),
      FEvaluator(OwnerCursor->TableManager()->Evaluator()) {
  // Only the database manager and the current table are taken from ContextToUse, not the rest of
  // it. OwnerCursor must not be null, since the evaluator is read through it.
  SetExecutionType(fxExpression);
  FContext->SetDatabaseManager(ContextToUse.DatabaseManager());
  FContext->SetCurrentTable(ContextToUse.CurrentTable());
}

// Unprepare reads FExpr's tokens, so it has to run before FExpr is reset.
TQRVExprFilter::~TQRVExprFilter() {
  try {
    Unprepare();
  } catch (...) {
    // Freeing the filter must not fail for its evaluator's sake.
  }
  FRowsetNavigator.reset();
  FExpr.reset();
}

// Must come before Compile, SeekableEquality excepted, since Compile dereferences FExpr. The
// effective user is set only when the table has a session manager.
void TQRVExprFilter::Initialize() {
  FExpr = CreateExpr();
  if (TQRVStorageSessionManager* Session = Cursor()->TableManager()->SessionManager())
    FExpr->SetEffectiveUser(Session->CurrentUser());
}

// A factory that subclasses override; the query filter returns its own expression type here.
std::unique_ptr<TQRVFilterExpr> TQRVExprFilter::CreateExpr() {
  return std::make_unique<TQRVFilterExpr>(this, Cursor()->GetCatalog());
}

std::unique_ptr<TQRVFilterRowsetNavigator> TQRVExprFilter::CreateRowsetNavigator() {
  return std::make_unique<TQRVFilterRowsetNavigator>(this);
}

// Made on first use and kept for the life of the filter.
TQRVFilterRowsetNavigator& TQRVExprFilter::RowsetNavigator() {
  if (!FRowsetNavigator) FRowsetNavigator = CreateRowsetNavigator();
  return *FRowsetNavigator;
}

// The order matters. The text is compiled into tokens, the cost flag is set, and the tokens are
// normalized for the match options. Prepare then initializes the evaluator on those tokens, and
// only after that does Optimize run. Passing -1 means that no index is involved.
void TQRVExprFilter::Compile(std::u16string_view FilterExpression, bool CaseInsensitiveMatch, bool NoPartialMatch,
                             bool OptimizationCosts) {
  FExpr->SetExpression(FilterExpression);
  FExpr->Compile();
  FExpr->SetCostOptimization(OptimizationCosts);
  FExpr->Normalize(CaseInsensitiveMatch, NoPartialMatch);
  Prepare(-1);
  FExpr->Optimize();
}

// Does nothing until tokens exist. The evaluator works under the filter's own context, with no
// current row, while it is initialized.
void TQRVExprFilter::Prepare(int32_t /*IndexNumber*/) {
  if (FExpr == nullptr || FExpr->Tokens() == nullptr) return;
  TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
  Scope.Context().SetCurrentRowValues(nullptr);
  FEvaluator->Initialize(FExpr->Tokens());
  FPrepared = true;
}

// Resets the tokens at most once for each successful Prepare.
void TQRVExprFilter::Unprepare() {
  if (!FPrepared) return;
  FPrepared = false;
  // Shared tokens keep their values: they are the query's.
  if (FExpr != nullptr && FExpr->OwnsTokens() && FExpr->Tokens() != nullptr) FEvaluator->Reset(FExpr->Tokens());
}

void TQRVExprFilter::Reoptimize() { FExpr->Optimize(); }

// The index number is ignored, and the build always starts at the root token into the filter's own
// bitmap. fuAnd as UpperOperator means the bitmap already holds the rows that the earlier filters
// pass.
void TQRVExprFilter::Update(int32_t UpperOperator, int32_t /*IndexNumberToUse*/) {
  ForgetWalked();
  BuildBitmap(Bitmap(), FExpr->Tokens(), UpperOperator);
}

// A token that refers to no column, and to no query that refers to the linked table, has the same
// value for every row.
bool TQRVExprFilter::DependsOnRow(const TQRVExprToken* Token) const {
  return ContainsColumnRef(Token) || QueryRefersToTable(Token, FLinkToken);
}

// A missing or NULL result counts as false.
bool TQRVExprFilter::TokenTrue(TQRVExprToken* Token) {
  FEvaluator->Evaluate(Token);
  TQRVValue* Result = Token->Value();
  return Result != nullptr && !Result->Null() && Result->AsBoolean();
}

// Only row values of the TQRVRowValues kind can stand as the current row; any other kind throws.
// The row is current only while the scope lasts.
bool TQRVExprFilter::RowPasses(TQRVExprToken* Token, TQRVValues& RowValues) {
  auto* Row = dynamic_cast<TQRVRowValues*>(&RowValues);
  if (Row == nullptr) throw Exception(u"A filter condition needs the values of a row");
  TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
  Scope.Context().SetCurrentRowValues(Row);
  return TokenTrue(Token);
}

// With no compiled tokens every row passes.
bool TQRVExprFilter::CheckRow(TQRVValues& RowValues) {
  if (FExpr->Tokens() == nullptr) return true;
  return RowPasses(FExpr->Tokens(), RowValues);
}

// The base sets the bit, and a row that fails the expression has it cleared again here.
void TQRVExprFilter::UpdateRow(int32_t RowNumber, TQRVValues& RowValues) {
  TQRVLocalFilter::UpdateRow(RowNumber, RowValues);
  if (!CheckRow(RowValues)) Bitmap().ClearBit(RowNumber);
}

namespace {

// The four CONTAINS operators count only on extended binary tokens.
bool IsContainsKind(const TQRVExprToken* T) {
  switch (T->TokenOperator()) {
    case toCONTAINS:
    case toCONTAINSANY:
    case toNOTCONTAINS:
    case toNOTCONTAINSANY:
      return T->TokenType() == ttEXTBINARY;
    default:
      return false;
  }
}

// A MIN or MAX function reference, which needs whole-table handling rather than a per-row test.
bool IsMinMax(const TQRVExprToken* T) {
  return T->TokenType() == ttFUNCREF && (T->TokenOperator() == toMIN || T->TokenOperator() == toMAX);
}

}  // namespace

// Gives -1 for a null token, a table with no indexes, a filter with no navigators, or an index
// number beyond the navigators the filter has.
int32_t TQRVExprFilter::GetIndexNumberForToken(TQRVExprToken* Token) {
  TQRVIndexes* Indexes = Cursor()->TableManager()->Indexes();
  if (Token == nullptr || Indexes == nullptr || NumIndexNavigators() == 0) return -1;
  const int32_t Number = Indexes->GetIndexNumberForToken(*Token);
  return Number < NumIndexNavigators() ? Number : -1;
}

// Works like the lookup above, but asks for a text index that fits the token.
int32_t TQRVExprFilter::GetTextIndexNumberForToken(TQRVExprToken* Token) {
  TQRVIndexes* Indexes = Cursor()->TableManager()->Indexes();
  if (Token == nullptr || Indexes == nullptr || NumIndexNavigators() == 0) return -1;
  const int32_t Number = Indexes->GetTextIndexNumberForToken(*Token);
  return Number < NumIndexNavigators() ? Number : -1;
}

// A negative number means no index, so no navigator; anything else gets its navigator, made on
// first use.
TQRVFilterIndexNavigator* TQRVExprFilter::GetOptimizeNavigator(int32_t IndexNumber) {
  return IndexNumber < 0 ? nullptr : &GetIndexNavigator(IndexNumber);
}

// Uses the primary key's navigator when it is within range, else index 0.
TQRVFilterIndexNavigator* TQRVExprFilter::GetDefaultNavigator() {
  TQRVIndexes* Indexes = Cursor()->TableManager()->Indexes();
  if (Indexes == nullptr || NumIndexNavigators() == 0) return nullptr;
  const int32_t Primary = Indexes->GetIndexNumberForType(itPrimaryKey);
  if (Primary >= 0 && Primary < NumIndexNavigators()) return &GetIndexNavigator(Primary);
  return &GetIndexNavigator(0);
}

// Only the operands that hold values are evaluated for the navigator: the right side of a binary
// token, or arguments 1 onward. The column, left side or argument 0, stays unevaluated.
void TQRVExprFilter::EvaluateOperands(TQRVExprToken* Token) {
  if (Token->TokenType() == ttBINARY) {
    FEvaluator->Evaluate(Token->RightToken());
    return;
  }
  for (int32_t I = 1; I < Token->NumArguments(); ++I)
    if (Token->ArgumentTokens(I) != nullptr) FEvaluator->Evaluate(Token->ArgumentTokens(I));
}

// The cases are tried in this order: MIN/MAX, row-independent, optimized AND/OR, fully optimized
// CONTAINS, fully optimized indexed comparison, and finally a scan of the rows. An empty bitmap or
// a null token leaves the bitmap as it is.
void TQRVExprFilter::BuildBitmap(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token, int32_t UpperOperator) {
  if (Bitmap.BitCount() == 0 || Token == nullptr) return;
  TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
  Scope.Context().SetCurrentRowValues(nullptr);
  // MIN and MAX are checked first because their result depends on every row, not on one row at a
  // time.
  if (IsMinMax(Token)) {
    BuildMinMax(Bitmap, Token, UpperOperator);
    return;
  }
  if (!DependsOnRow(Token)) {
    // The same for every row: evaluated once.
    if (!TokenTrue(Token)) {
      Bitmap.ClearBits();
      return;
    }
    // Under fuAnd the bitmap already holds the seed rows, and a true constant keeps all of them.
    if (UpperOperator == fuAnd) return;
    // Every live row: an index has an entry for each, and reads no row.
    if (TQRVFilterIndexNavigator* Navigator = GetDefaultNavigator())
      Navigator->BuildNonDeletedBitmap(Bitmap);
    else
      RowsetNavigator().BuildNonDeletedBitmap(Bitmap, fuNone);
    return;
  }
  // Only an AND or OR that the optimizer marked is split; an unmarked one falls to the row scan as
  // a whole.
  const bool AndOr = Token->TokenType() == ttBINARY &&
                     (Token->TokenOperator() == toAND || Token->TokenOperator() == toOR);
  if (AndOr && Token->OptimizeType() != foNone) {
    BuildAndOr(Bitmap, Token, UpperOperator, Token->TokenOperator() == toAND);
    return;
  }
  if (Token->OptimizeType() == foFull && IsContainsKind(Token)) {
    BuildContains(Bitmap, Token);
    return;
  }
  // A negative OptimizeNumber means no index has been found yet, so the lookup runs again until
  // one is and is then kept on the token.
  if (Token->OptimizeType() == foFull && IsIndexedKind(Token)) {
    TQRVExprToken* Column = Token->TokenType() == ttBINARY ? Token->LeftToken() : Token->ArgumentTokens(0);
    if (Token->OptimizeNumber() < 0) Token->SetOptimizeNumber(GetIndexNumberForToken(Column));
    if (TQRVFilterIndexNavigator* Navigator = GetOptimizeNavigator(Token->OptimizeNumber())) {
      EvaluateOperands(Token);
      const int32_t Op = Token->TokenOperator();
      // NOT IN never walks the index. LIKE and NOT LIKE walk only when the token's ID is 1 and the
      // pattern has a prefix; every other case goes through the index without a key walk.
      bool Walk = Op != toNOTIN;
      if (Op == toLIKE || Op == toNOTLIKE) Walk = Token->TokenID() == 1 && LikePrefixPattern(Token);
      if (Walk) {
        Navigator->BuildOptimizedBitmap(Bitmap, Token);
        // An equality, BETWEEN or comparison is one walk: over distinct
        // keys the rows it took first and last hold the lowest and highest
        // key in index order, the other way round for a walk backwards.
        const bool OneWalk = Op == toEQ || Op == toBETWEEN || Op == toGE || Op == toGT || Op == toLE || Op == toLT;
        // The walk is recorded only for a top-level condition built into the filter's own bitmap.
        // A nested build fills a scratch bitmap that AND/OR merges later, so its walk is not the
        // filter's final rows.
        if (&Bitmap == &this->Bitmap() && Token == FExpr->Tokens() && OneWalk && Navigator->StandardNullBehavior() &&
            Navigator->DistinctKeys()) {
          const bool Forward = Navigator->WalkedForward();
          SetWalked(Navigator, Token->OptimizeNumber(), Forward ? Navigator->FirstTaken() : Navigator->LastTaken(),
                    Forward ? Navigator->LastTaken() : Navigator->FirstTaken(), Navigator->TakenRows());
        }
      } else
        Navigator->BuildUnoptimizedBitmap(Bitmap, UpperOperator, Token);
      return;
    }
  }
  // No index navigator to use: every candidate row is read and the token is evaluated against it.
  RowsetNavigator().BuildUnoptimizedBitmap(Bitmap, UpperOperator, Token, *FEvaluator);
}

// True only when the root is a fully optimized, row-dependent equality whose left side has an
// index. The index number found is cached on the token for SeekEqualRows.
bool TQRVExprFilter::SeekableEquality() {
  TQRVExprToken* Token = FExpr != nullptr ? FExpr->Tokens() : nullptr;
  if (Token == nullptr || Token->TokenType() != ttBINARY || Token->TokenOperator() != toEQ) return false;
  if (Token->OptimizeType() != foFull || !DependsOnRow(Token)) return false;
  if (Token->OptimizeNumber() < 0) Token->SetOptimizeNumber(GetIndexNumberForToken(Token->LeftToken()));
  return Token->OptimizeNumber() >= 0;
}

// Expects SeekableEquality to have returned true, since the navigator is used without a null
// check. Rows is emptied first.
void TQRVExprFilter::SeekEqualRows(std::vector<int32_t>& Rows) {
  Rows.clear();
  TQRVExprToken* Token = FExpr->Tokens();
  TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
  Scope.Context().SetCurrentRowValues(nullptr);
  TQRVFilterIndexNavigator* Navigator = GetOptimizeNavigator(Token->OptimizeNumber());
  EvaluateOperands(Token);
  // A filter's bitmap holds the rows up to the table's physical count.
  Navigator->SeekEqual(Token, Rows, Cursor()->TableManager()->PhysicalRowCount());
}

// The left side is built into a scratch bitmap of the same size. With a seed, both sides are ANDed
// with it again afterwards, so rows set by an index walk outside the seed drop out. For example,
// seed {1,2,3} with left {2,5} and right {3,7}: OR gives {2,3,7}, and ANDing with the seed gives
// {2,3}.
void TQRVExprFilter::BuildAndOr(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token, int32_t UpperOperator, bool And) {
  TQRVSparseBitmap Left(true);
  Left.SetBitCount(Bitmap.BitCount());
  const bool Seeded = UpperOperator == fuAnd;
  // A seeded left side starts from the seed, whatever way it runs: a scan
  // inside it must test the rows that pass so far, not none.
  if (Seeded) {
    Left.Assign(Bitmap);
    BuildBitmap(Left, Token->LeftToken(), fuAnd);
    Left.AndBits(Bitmap);
  } else {
    BuildBitmap(Left, Token->LeftToken(), UpperOperator);
  }
  // AND: the right side starts from the left side's rows as its seed, and the result is cut back
  // to them.
  if (And) {
    Bitmap.Assign(Left);
    BuildBitmap(Bitmap, Token->RightToken(), fuAnd);
    Bitmap.AndBits(Left);
    return;
  }
  // OR: the right side is built unseeded so it can add rows the left lacks, and the seed saved
  // beforehand restores the outer restriction.
  TQRVSparseBitmap Seed(true);
  if (Seeded) Seed.Assign(Bitmap);
  BuildBitmap(Bitmap, Token->RightToken(), fuNone);
  Bitmap.OrBits(Left);
  if (Seeded) Bitmap.AndBits(Seed);
}

// Without a text index the rows are scanned. A NULL search value is searched as empty text. The
// fast path is taken only when the token's ID is 1 and no word in the list needs a scan.
void TQRVExprFilter::BuildContains(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token) {
  TQRVExprToken* Column = Token->ArgumentTokens(0);
  if (Token->OptimizeNumber() < 0) Token->SetOptimizeNumber(GetTextIndexNumberForToken(Column));
  TQRVFilterIndexNavigator* Navigator = GetOptimizeNavigator(Token->OptimizeNumber());
  if (Navigator == nullptr) {
    RowsetNavigator().BuildUnoptimizedBitmap(Bitmap, fuNone, Token, *FEvaluator);
    return;
  }
  TQRVExprToken* Search = Token->ArgumentTokens(1);
  FEvaluator->Evaluate(Search);
  const std::u16string Text =
      Search->Value() == nullptr || Search->Value()->Null() ? std::u16string() : Search->Value()->AsString();
  TQRVIndex& Index = *Cursor()->TableManager()->Indexes()->GetIndex(Token->OptimizeNumber());
  std::unique_ptr<TQRVWordList> Words = Index.BuildWordList(Text, true);
  if (Token->TokenID() == 1 && !WordsNeedScan(*Words))
    Navigator->BuildOptimizedContainsBitmap(Bitmap, Token, *Words);
  else
    Navigator->BuildUnoptimizedContainsBitmap(Bitmap, Token, *Words);
  // Inverting the bitmap also sets rows that are deleted, so the result is cut back either to
  // non-NULL rows or to live rows.
  if (Token->TokenOperator() == toNOTCONTAINS || Token->TokenOperator() == toNOTCONTAINSANY) {
    Bitmap.NotBits();
    // Under standard NULLs a NULL column leaves every form unknown, yet its
    // row has no entry in the text index to tell it from a row that merely
    // lacks the words: the rows are read to leave it out.
    if (Navigator->StandardNullBehavior())
      RowsetNavigator().KeepNonNullRows(Bitmap, Column, *FEvaluator);
    else
      RowsetNavigator().BuildNonDeletedBitmap(Bitmap, fuAnd);
  }
}

// With an index on the argument the navigator builds the result. Without one, an unseeded build
// starts from every live row, and a missing argument leaves no rows.
void TQRVExprFilter::BuildMinMax(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token, int32_t UpperOperator) {
  TQRVExprToken* Argument = Token->NumArguments() > 0 ? Token->ArgumentTokens(0) : nullptr;
  if (Token->OptimizeNumber() < 0) Token->SetOptimizeNumber(GetIndexNumberForToken(Argument));
  if (TQRVFilterIndexNavigator* Navigator = GetOptimizeNavigator(Token->OptimizeNumber())) {
    Navigator->BuildUnoptimizedBitmap(Bitmap, UpperOperator, Token);
    return;
  }
  // No index to walk: the rows that pass are read, and the one with the
  // extreme value (the first of equals) stays.
  if (UpperOperator != fuAnd) RowsetNavigator().BuildNonDeletedBitmap(Bitmap, fuNone);
  if (Argument == nullptr) {
    Bitmap.ClearBits();
    return;
  }
  RowsetNavigator().KeepExtremeRow(Bitmap, Argument, Token->TokenOperator() == toMAX, *FEvaluator);
}

// ---- TQRVQueryFilter -------------------------------------------------------------------

TQRVQueryFilter::~TQRVQueryFilter() = default;

// Differs from the expression filter only in the expression type it creates.
std::unique_ptr<TQRVFilterExpr> TQRVQueryFilter::CreateExpr() {
  return std::make_unique<TQRVQueryFilterExpr>(this, Cursor()->GetCatalog());
}

// ---- TQRVRangeFilter -----------------------------------------------------------------

TQRVRangeFilter::TQRVRangeFilter(TQRVLocalCursor* OwnerCursor) : TQRVLocalFilter(OwnerCursor) {
  // A range filter is fully optimized, so the filter list never seeds it with earlier filters'
  // rows.
  SetExecutionType(fxRange);
  SetOptimizeType(foFull);
}

TQRVRangeFilter::~TQRVRangeFilter() { Unprepare(); }

// On deactivation the merged keys and rows are also forgotten, so the next Assign starts a new
// merge.
void TQRVRangeFilter::SetActive(bool Value) {
  TQRVLocalFilter::SetActive(Value);
  if (Value) return;
  FAssigned = false;
  FRowsAssigned = false;
}

// Runs once. The start and end key buffers take the layout of the given index, which must exist
// because it is dereferenced, and later index numbers are ignored until Unprepare.
void TQRVRangeFilter::Prepare(int32_t IndexNumber) {
  if (FPrepared) return;
  TQRVIndex& Index = *Cursor()->TableManager()->Indexes()->GetIndex(IndexNumber);
  FIndexNumber = IndexNumber;
  FStartKeyValues = Create<TQRVContainedIndexKeyValues>(Cursor()->CharacterSet(), Index);
  FEndKeyValues = Create<TQRVContainedIndexKeyValues>(Cursor()->CharacterSet(), Index);
  FPrepared = true;
}

void TQRVRangeFilter::Unprepare() {
  FStartKeyValues.reset();
  FEndKeyValues.reset();
  FPrepared = false;
}

// Merging narrows the range to the overlap of the sources: the higher start and the lower end. For
// example, sources [5,20] and [10,30] give [10,20]. Rows are ANDed the same way, but an
// fxExprRange source contributes only its keys.
void TQRVRangeFilter::Assign(TQRVLocalFilter& ObjectToAssign) {
  TQRVRangeFilter* Source = ObjectToAssign.AsRangeFilter();
  if (Source == nullptr || !Source->Active() || !Source->Prepared()) return;
  // Nothing else prepares a bound range filter, and an index change frees
  // its keys: the merged filter's index decides.
  Prepare(Source->IndexNumber());
  if (!FAssigned) {
    FStartKeyValues->Assign(*Source->StartKeyValues());
    FEndKeyValues->Assign(*Source->EndKeyValues());
    FAssigned = true;
  } else {
    if (Source->StartKeyValues()->Compare(*FStartKeyValues, 0, false) > 0)
      FStartKeyValues->Assign(*Source->StartKeyValues());
    if (Source->EndKeyValues()->Compare(*FEndKeyValues, 0, false) < 0)
      FEndKeyValues->Assign(*Source->EndKeyValues());
  }
  if (Source->ExecutionType() == fxExprRange) return;
  if (!FRowsAssigned) {
    Bitmap().Assign(Source->Bitmap());
    FRowsAssigned = true;
  } else {
    Bitmap().AndBits(Source->Bitmap());
  }
}

// Sets a bit for each entry from the start key up to the end key, stopping at EoF, at row number 0
// or at a key past the end. When the navigator reports changes during the walk, the bitmap is
// cleared and the walk starts again after the cursor checks its update counter.
void TQRVRangeFilter::Update(int32_t /*UpperOperator*/, int32_t IndexNumberToUse) {
  Prepare(IndexNumberToUse);
  TQRVCursorIndexNavigator* Navigator = Cursor()->IndexNavigator(FIndexNumber);
  if (Navigator == nullptr) return;
  TQRVUnboundedWalk Walk(*Navigator);
  for (;;) {
    bool FoundChanges = false;
    Bitmap().ClearBits();
    Navigator->Search(*FStartKeyValues, 0, false, FoundChanges);
    // With every key below the start, the search rests on the last one.
    const bool Below = !FoundChanges && !Navigator->EoF() && Navigator->RowNumber() > 0 &&
                       Navigator->Key().Compare(*FStartKeyValues, 0, false) < 0;
    while (!Below && !FoundChanges && !Navigator->EoF() && Navigator->RowNumber() > 0) {
      if (Navigator->Key().Compare(*FEndKeyValues, 0, false) > 0) break;
      CoverRow(Navigator->RowNumber());
      Bitmap().SetBit(Navigator->RowNumber());
      if (!Navigator->Next(FoundChanges)) break;
    }
    if (!FoundChanges) return;
    Cursor()->CheckUpdateCounter(false);
  }
}

// The cursor decides whether a row's key falls within this filter's range.
bool TQRVRangeFilter::CheckRow(TQRVValues& RowValues) { return Cursor()->CheckRangeFilter(*this, RowValues); }

void TQRVRangeFilter::UpdateRow(int32_t RowNumber, TQRVValues& RowValues) {
  TQRVLocalFilter::UpdateRow(RowNumber, RowValues);
  if (!Cursor()->CheckRangeFilter(*this, RowValues)) Bitmap().ClearBit(RowNumber);
}

// ---- TQRVExprRangeFilter, TQRVSeqRangeFilter ------------------------------------------------

TQRVExprRangeFilter::TQRVExprRangeFilter(TQRVLocalCursor* OwnerCursor) : TQRVRangeFilter(OwnerCursor) {
  // Its keys come from given rows, not from a key search, so it counts as unoptimized.
  SetExecutionType(fxExprRange);
  SetOptimizeType(foNone);
}

TQRVExprRangeFilter::~TQRVExprRangeFilter() = default;

// One row-values object is kept for each rowset manager; a different manager gets a new one.
TQRVRowsetRowValues& TQRVExprRangeFilter::RowValues(TQRVRowsetManager& Manager) {
  if (!FRowValues || FRowValuesManager != &Manager) {
    FRowValues.reset();
    FRowValues = Create<TQRVRowsetRowValues>(&Manager);
    FRowValuesManager = &Manager;
  }
  // Bound to no row: a row's buffer bound again as it was would keep the
  // values read from it before (a use that failed half way leaves one).
  FRowValues->SetRow(nullptr);
  return *FRowValues;
}

namespace {

// A row read and not deleted.
bool LiveRow(const TQRVRowsetRow* Row) { return Row != nullptr && Row->Status() != TQRVRowsetRow::rsDeleted; }

}  // namespace

bool TQRVExprRangeFilter::KeyOfWalkedEntry(const TQRVLocalFilter& Source, int32_t Row) {
  // The walk still stands on the row's entry, on a leaf nobody changed
  // since: the entry's key is the row's. Only where the row's key and the
  // entry's are the same values: whole numbers (a text's stored form, a
  // float's, may read back otherwise) of a primary key (other indexes'
  // keys carry the row's ID, which their entries do not).
  TQRVFilterIndexNavigator* Walked = Source.WalkedNavigator();
  if (Walked == nullptr || Walked->GetRowNumber() != Row || !Walked->OnCurrentEntry()) return false;
  TQRVIndexKey& Entry = Walked->Key();
  if (Entry.OwnerIndex() == nullptr || Entry.OwnerIndex()->IndexType() != itPrimaryKey) return false;
  for (int32_t I = 0; I < Entry.Count(); ++I) {
    TQRVValue* Value = Entry.Items(I);
    if (Value == nullptr || WholeNumberWidth(Value->DataType()) == 0 || Value->Null()) return false;
  }
  // The entry's row ID is reset to 0, and the end key copies the start key, so a one-row walk
  // spans a single key.
  StartKeyValues()->Assign(Entry);
  StartKeyValues()->SetRowID(0);
  EndKeyValues()->Assign(*StartKeyValues());
  return true;
}

// FSource and FSourceBits are used once and cleared before any check, so a later Update never
// reuses an old walk. Returning true means the keys came from the walk, or that the walk took no
// rows and the keys were left as they were. Returning false leaves the caller to read every row.
bool TQRVExprRangeFilter::UpdateFromWalk(const TQRVSparseBitmap& Given) {
  const TQRVLocalFilter* Source = FSource;
  const int32_t GivenBits = FSourceBits;
  FSource = nullptr;
  FSourceBits = -1;
  FWalkFirstRow = 0;
  FWalkLastRow = 0;
  FWalkNavigator = nullptr;
  if (Source == nullptr || Source->WalkedIndex() < 0 || Source->WalkedIndex() != IndexNumber()) return false;
  // The bitmap given must be the walk's own.
  const int32_t Rows = Source->WalkedRows();
  // FSourceBits, when set, gives the bit count without counting the bitmap again.
  if ((GivenBits >= 0 ? GivenBits : Given.TotalBitsSet()) != Rows) return false;
  if (Rows == 0) return true;
  const int32_t Low = Source->WalkedLowRow();
  const int32_t High = Source->WalkedHighRow();
  // The walk's first and last rows must still be set in the given bitmap.
  if (!Given.BitSet(Low) || (High != Low && !Given.BitSet(High))) return false;
  if (Low == High && KeyOfWalkedEntry(*Source, Low)) {
    FWalkFirstRow = Low;
    FWalkLastRow = High;
    FWalkNavigator = Source->WalkedNavigator();
    return true;
  }
  TQRVVirtualTableManager& Manager = *Cursor()->TableManager();
  TQRVRowsetManager& RowsetManager = *Manager.GetRowsetManager();
  TQRVRowsetRowValues* Values = &RowValues(RowsetManager);
  // Both rows are read before either key is kept: a row gone since the
  // walk leaves the keys to the reading of every row.
  TQRVRowsetRow* LowRow = RowsetManager.GetRow(Low, false, RowDirectionForward, 1);
  TQRVRowBufferHold HoldLow(RowsetManager, LowRow);
  if (!LiveRow(LowRow)) return false;
  TQRVRowsetRow* OtherRow = High != Low ? RowsetManager.GetRow(High, false, RowDirectionForward, 1) : nullptr;
  TQRVRowBufferHold HoldHigh(RowsetManager, OtherRow);
  TQRVRowsetRow* HighRow = High != Low ? OtherRow : LowRow;
  if (!LiveRow(HighRow)) return false;
  Values->SetRow(LowRow);
  StartKeyValues()->Assign(Cursor()->BuildKeyValues(*Values, IndexNumber()));
  if (HighRow == LowRow) {
    // One row (a lookup of one key): both ends are its key.
    EndKeyValues()->Assign(*StartKeyValues());
  } else {
    Values->SetRow(HighRow);
    EndKeyValues()->Assign(Cursor()->BuildKeyValues(*Values, IndexNumber()));
  }
  Values->SetRow(nullptr);
  FWalkFirstRow = Low;
  FWalkLastRow = High;
  FWalkNavigator = Source->WalkedNavigator();
  return true;
}

void TQRVExprRangeFilter::Update(int32_t /*UpperOperator*/, int32_t IndexNumberToUse) {
  // FGivenRows supplies the rows once and is then cleared; without it the filter's own bitmap
  // serves.
  const TQRVSparseBitmap& Given = FGivenRows != nullptr ? *FGivenRows : Bitmap();
  FGivenRows = nullptr;
  Prepare(IndexNumberToUse);
  FFromWalk = UpdateFromWalk(Given);
  if (FFromWalk) return;
  TQRVVirtualTableManager& Manager = *Cursor()->TableManager();
  TQRVRowsetManager& Rows = *Manager.GetRowsetManager();
  const int32_t MaxReadAhead = std::max(Rows.MaxReadAheadBuffers(), 1);
  TQRVRowsetRowValues* Values = &RowValues(Rows);
  bool Seen = false;
  int32_t Number = 0;
  // Without a usable walk every given row is read. The first live row sets both keys, and each
  // later row widens them to the lowest and highest key on the index.
  while (Number < Given.BitCount() && Given.NextBitSet(Number)) {
    // Only the rows selected are wanted: a full read-ahead at each of
    // scattered rows copies (and evicts) buffers nobody reads.
    const int32_t ReadAhead = Given.NextBitsSet(Number - 1, MaxReadAhead);
    // Read-ahead is asked for only when more than one of the next given rows is set.
    TQRVRowsetRow* Row = Rows.GetRow(Number, ReadAhead > 1, RowDirectionForward, ReadAhead);
    TQRVRowBufferHold Hold(Rows, Row);
    if (!LiveRow(Row)) continue;
    Values->SetRow(Row);
    TQRVContainedIndexKeyValues& Key = Cursor()->BuildKeyValues(*Values, IndexNumber());
    Values->SetRow(nullptr);
    if (!Seen || Key.Compare(*StartKeyValues(), 0, false) < 0) StartKeyValues()->Assign(Key);
    if (!Seen || Key.Compare(*EndKeyValues(), 0, false) > 0) EndKeyValues()->Assign(Key);
    Seen = true;
  }
}

TQRVSeqRangeFilter::TQRVSeqRangeFilter(TQRVLocalCursor* OwnerCursor) : TQRVRangeFilter(OwnerCursor) {
  SetExecutionType(fxSeqRange);
}

void TQRVSeqRangeFilter::Update(int32_t /*UpperOperator*/, int32_t IndexNumberToUse) {
  // A negative index number leaves the bitmap untouched.
  if (IndexNumberToUse < 0) return;
  Prepare(IndexNumberToUse);
  // The cursor fills the bitmap from the key and sequence-number bounds on the index.
  Cursor()->BuildSequenceRangeBitmap(Bitmap(), IndexNumber(), *EndKeyValues(), *StartKeyValues(),
                                     FEndSequenceNumber, FStartSequenceNumber);
}

// ---- TQRVLocalFilters -------------------------------------------------------------------

TQRVLocalFilters::TQRVLocalFilters(TQRVLocalCursor* OwnerCursor) : FCursor(OwnerCursor) {}

TQRVLocalFilters::~TQRVLocalFilters() = default;

// Handles are never 0 or negative. Counting starts after the last handle given and wraps from the
// int32 maximum to 1, skipping any in use. For example, with last handle 5 and handle 6 still
// held, the next one is 7.
int32_t TQRVLocalFilters::NextHandle() const {
  const auto InUse = [this](int32_t Handle) {
    return std::any_of(FFilters.begin(), FFilters.end(), [Handle](const auto& F) { return F->Handle() == Handle; });
  };
  // After the largest handle the lowest free one: handles stay unique.
  int32_t Handle = FLastHandle < std::numeric_limits<int32_t>::max() ? FLastHandle + 1 : 1;
  while (InUse(Handle)) Handle = Handle < std::numeric_limits<int32_t>::max() ? Handle + 1 : 1;
  return Handle;
}

// The list stays sorted by execution type in ascending order, and a new filter goes after those of
// its own type. With SetDependencies it goes instead before the first filter of that type with a
// lower optimize type. Positions are renumbered after each insertion.
TQRVLocalFilter* TQRVLocalFilters::Add(std::unique_ptr<TQRVLocalFilter> Filter, bool SetDependencies) {
  Filter->SetHandle(NextHandle());
  FLastHandle = Filter->Handle();
  const int32_t Type = Filter->ExecutionType();
  size_t At = 0;
  while (At < FFilters.size() && FFilters[At]->ExecutionType() <= Type) {
    if (SetDependencies && FFilters[At]->ExecutionType() == Type &&
        FFilters[At]->OptimizeType() < Filter->OptimizeType())
      break;
    ++At;
  }
  TQRVLocalFilter* Added = Filter.get();
  FFilters.insert(FFilters.begin() + static_cast<std::ptrdiff_t>(At), std::move(Filter));
  for (size_t I = 0; I < FFilters.size(); ++I) FFilters[I]->SetPosition(static_cast<int32_t>(I));
  if (SetDependencies) this->SetDependencies(*Added);
  return Added;
}

// An unknown filter is ignored. Erasing destroys the filter, since the list owns it, and the
// positions of the rest are renumbered.
void TQRVLocalFilters::Delete(TQRVLocalFilter* Filter) {
  auto It = std::find_if(FFilters.begin(), FFilters.end(), [Filter](const auto& F) { return F.get() == Filter; });
  if (It == FFilters.end()) return;
  FFilters.erase(It);
  for (size_t I = 0; I < FFilters.size(); ++I) FFilters[I]->SetPosition(static_cast<int32_t>(I));
}

void TQRVLocalFilters::DeleteAll() { FFilters.clear(); }

// Finding a filter also refreshes its position and recomputes its dependency flag from scratch.
TQRVLocalFilter* TQRVLocalFilters::Find(int32_t FilterHandle) {
  for (size_t I = 0; I < FFilters.size(); ++I) {
    TQRVLocalFilter* Filter = FFilters[I].get();
    if (Filter->Handle() != FilterHandle) continue;
    Filter->SetDependencies(false);
    Filter->SetPosition(static_cast<int32_t>(I));
    SetDependencies(*Filter);
    return Filter;
  }
  return nullptr;
}

TQRVLocalFilter* TQRVLocalFilters::Validate(int32_t FilterHandle) {
  TQRVLocalFilter* Filter = Find(FilterHandle);
  // An unknown handle is reported through the cursor's filter error.
  if (Filter == nullptr) FCursor->RaiseFilterError(Detail1001FilterNotFound);
  return Filter;
}

// Sets the flag when any active filter at this position or after it, the filter itself included,
// is not fully optimized. It only ever sets the flag; Find clears it first.
void TQRVLocalFilters::SetDependencies(TQRVLocalFilter& Filter) {
  for (int32_t I = std::max(Filter.Position(), 0); I < Count(); ++I) {
    TQRVLocalFilter* Member = Filters(I);
    if (Member->Active() && (Member->OptimizeType() == foNone || Member->OptimizeType() == foPartial)) {
      Filter.SetDependencies(true);
      return;
    }
  }
}

bool TQRVLocalFilters::GetActive() const {
  return std::any_of(FFilters.begin(), FFilters.end(), [](const auto& F) { return F->Active(); });
}

// A new row must pass every active filter; the first failure ends the test.
bool TQRVLocalFilters::CheckRow(TQRVValues& NewRowValues) {
  for (const auto& Filter : FFilters)
    if (Filter->Active() && !Filter->CheckRow(NewRowValues)) return false;
  return true;
}

// Every active filter tests the existing row again and sets or clears its bit.
void TQRVLocalFilters::ValidateRow(int32_t ExistingRowNumber, TQRVValues& ExistingRowValues) {
  for (const auto& Filter : FFilters)
    if (Filter->Active()) Filter->ValidateRow(ExistingRowNumber, ExistingRowValues);
}

void TQRVLocalFilters::DeleteRow(int32_t ExistingRowNumber) {
  for (const auto& Filter : FFilters)
    if (Filter->Active()) Filter->DeleteRow(ExistingRowNumber);
}

// A filter that is not fully optimized is seeded with the AND of the active filters before it and
// built with fuAnd. For example, with A {1,2,3} and B {2,3} active, a partial filter C starts from
// {2,3}. A fully optimized filter starts unseeded, with fuNone.
void TQRVLocalFilters::Evaluate(TQRVLocalFilter& FilterToEvaluate, int32_t BitCount, int32_t IndexNumber) {
  if (BitCount <= 0 || !FilterToEvaluate.Active()) return;
  TQRVSparseBitmap& Bitmap = FilterToEvaluate.Bitmap();
  Bitmap.SetBitCount(BitCount);
  int32_t UpperOperator = fuNone;
  if (FilterToEvaluate.OptimizeType() != foFull) {
    for (const auto& Filter : FFilters) {
      if (Filter.get() == &FilterToEvaluate) break;
      if (!Filter->Active()) continue;
      if (UpperOperator == fuNone) {
        Bitmap.Assign(Filter->Bitmap());
        Bitmap.SetBitCount(BitCount);
        UpperOperator = fuAnd;
      } else {
        Bitmap.AndBits(Filter->Bitmap());
      }
    }
  }
  FilterToEvaluate.Update(UpperOperator, IndexNumber);
}

// Re-evaluates each filter from StartPosition onward, in list order, so each one is seeded from
// filters that are already up to date.
void TQRVLocalFilters::EvaluateFrom(int32_t StartPosition, int32_t BitCount, int32_t IndexNumber) {
  for (int32_t I = std::max(StartPosition, 0); I < Count(); ++I) Evaluate(*Filters(I), BitCount, IndexNumber);
}

namespace {

// The filter's rows as the filter bitmap's: a walk that took one row (a
// key looked up) sets its bit alone rather than copying every node.
void CopyRows(TQRVSparseBitmap& Target, const TQRVLocalFilter& Filter) {
  // A walk that took one row, within range, copies only that bit; any other case copies the whole
  // bitmap.
  const TQRVSparseBitmap& Rows = Filter.Bitmap();
  const int32_t Row = Filter.WalkedLowRow();
  if (Filter.WalkedIndex() < 0 || Filter.WalkedRows() != 1 || Row < 1 || Row > Rows.BitCount()) {
    Target.Assign(Rows);
    return;
  }
  Target.ClearBits();
  Target.SetBitCount(Rows.BitCount());
  Target.SetBit(Row);
}

}  // namespace

// ANDs every active filter's bitmap into FilterBitmap and merges the range filters into
// BoundingRangeFilter. The flags are only ever set, never cleared. If FoundActive is already true,
// even the first filter is ANDed into the bitmap the caller passed.
void TQRVLocalFilters::Build(TQRVSparseBitmap& FilterBitmap, TQRVRangeFilter& BoundingRangeFilter, bool& FoundExpr,
                             bool& FoundRange, bool& FoundActive) {
  for (const auto& Filter : FFilters) {
    if (!Filter->Active()) continue;
    if (Filter->ExecutionType() != fxRange) {
      FoundExpr = true;
    } else {
      BoundingRangeFilter.Assign(*Filter);
      FoundRange = true;
    }
    if (!FoundActive) {
      CopyRows(FilterBitmap, *Filter);
      FoundActive = true;
    } else {
      FilterBitmap.AndBits(Filter->Bitmap());
    }
  }
}

}  // namespace qrv
