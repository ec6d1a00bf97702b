// The filters of a local cursor: each keeps a bitmap of the physical row
// numbers that pass it, and the cursor ANDs the bitmaps of the active ones
// into its own filter bitmap, layer by layer.
//
// A filter collection keeps its members ordered by execution type (range,
// expression, expression range, sequence range) and, within a type, by
// descending optimise type, so that filters which need the earlier bitmaps
// (optimise types 0 and 1) are evaluated seeded with them and only test
// rows that already pass. Handles are unique within one collection.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/qrvhandle.h"

namespace qrv {

class TQRVContainedIndexKeyValues;
class TQRVEvaluatorContext;
class TQRVEvaluatorService;
class TQRVExprFilter;
class TQRVExprToken;
class TQRVFilterExpr;
class TQRVFilterIndexNavigator;
class TQRVFilterRowsetNavigator;
class TQRVLocalCursor;
class TQRVQueryFilter;
class TQRVRangeFilter;
class TQRVRowsetManager;
class TQRVRowsetRowValues;
class TQRVSparseBitmap;
class TQRVValues;

// Execution types.
inline constexpr int32_t fxRange = 0;
inline constexpr int32_t fxExpression = 1;
inline constexpr int32_t fxExprRange = 2;
inline constexpr int32_t fxSeqRange = 3;

// Optimise types.
inline constexpr int32_t foNone = 0;
inline constexpr int32_t foPartial = 1;
inline constexpr int32_t foFull = 2;

// The operator passed to Update for seeded filters.
inline constexpr int32_t fuNone = 0;
inline constexpr int32_t fuAnd = 1;

class TQRVLocalFilter : public TQRVHandleObject {
 public:
  explicit TQRVLocalFilter(TQRVLocalCursor* OwnerCursor);
  ~TQRVLocalFilter() override;

  TQRVLocalCursor* Cursor() const { return FCursor; }
  // A cursor that takes the filter over with its layer.
  void SetCursor(TQRVLocalCursor* Value) { FCursor = Value; }
  int32_t Position() const { return FPosition; }
  bool Dependencies() const { return FDependencies; }
  bool Active() const { return FActive; }
  // Whoever is handed the bitmap may change it: it is no longer known
  // clear.
  TQRVSparseBitmap& Bitmap() const {
    FBitmapClear = false;
    return *FBitmap;
  }
  int32_t ExecutionType() const { return FExecutionType; }
  int32_t OptimizeType() const { return FOptimizeType; }

  // Becoming inactive clears the bitmap.
  virtual void SetActive(bool Value);
  virtual void SetPosition(int32_t Value) { FPosition = Value; }
  virtual void SetDependencies(bool Value) { FDependencies = Value; }
  virtual void Prepare(int32_t /*IndexNumber*/) {}
  virtual void Unprepare() {}
  virtual void Reoptimize() {}
  virtual void Assign(TQRVLocalFilter& /*ObjectToAssign*/) {}
  // This filter as a range filter, or null: a cast that fails walks the
  // class hierarchy, at every activation of a statement's filter.
  virtual TQRVRangeFilter* AsRangeFilter() { return nullptr; }
  // Fills the bitmap; a seeded filter (UpperOperator fuAnd) only tests
  // the rows already set.
  virtual void Update(int32_t UpperOperator, int32_t IndexNumberToUse) = 0;
  virtual bool CheckRow(TQRVValues& RowValues);
  // Sets the row's bit when CheckRow passes, clears it otherwise.
  virtual bool ValidateRow(int32_t RowNumber, TQRVValues& RowValues);
  virtual void UpdateRow(int32_t RowNumber, TQRVValues& RowValues);
  virtual void DeleteRow(int32_t RowNumber);
  // The filter as a condition filter, or null: asked once for every row of
  // a join, where a dynamic cast costs more than the rest of the test.
  virtual TQRVExprFilter* AsExprFilter() { return nullptr; }
  // The filter as a query's condition filter, or null: asked as every
  // result cursor of a prepared SELECT is freed.
  virtual TQRVQueryFilter* AsQueryFilter() { return nullptr; }

  // Indexes of the cursor when the filter was made.
  int32_t NumIndexNavigators() const { return FNumIndexNavigators; }
  // The filter's own navigator over that index, made on first use; the
  // index file is told the index being worked on. A number outside the
  // filter's indexes is refused.
  TQRVFilterIndexNavigator& GetIndexNavigator(int32_t IndexNumber);

  // The rows holding the lowest and highest key of the bitmap in the order
  // of index WalkedIndex, and how many rows it holds: known while one
  // forward walk of that unique index built the whole bitmap and nothing
  // changed it since, so that the key range of the rows needs only those
  // two rows read. WalkedIndex is -1 otherwise.
  int32_t WalkedIndex() const { return FWalkedIndex; }
  int32_t WalkedLowRow() const { return FWalkedLowRow; }
  int32_t WalkedHighRow() const { return FWalkedHighRow; }
  int32_t WalkedRows() const { return FWalkedRows; }
  // The navigator that walked, where it stopped.
  TQRVFilterIndexNavigator* WalkedNavigator() const { return FWalkedNavigator; }

 protected:
  void SetWalked(TQRVFilterIndexNavigator* Navigator, int32_t IndexNumber, int32_t LowRow, int32_t HighRow,
                 int32_t Rows) {
    FWalkedNavigator = Navigator;
    FWalkedIndex = IndexNumber;
    FWalkedLowRow = LowRow;
    FWalkedHighRow = HighRow;
    FWalkedRows = Rows;
  }
  void ForgetWalked() { FWalkedIndex = -1; }
  void SetExecutionType(int32_t Value) { FExecutionType = Value; }
  void SetOptimizeType(int32_t Value) { FOptimizeType = Value; }
  // Raises the bit count to RowNumber when it is lower.
  void CoverRow(int32_t RowNumber);

 private:
  TQRVLocalCursor* FCursor = nullptr;
  int32_t FPosition = 0;
  bool FDependencies = false;
  bool FActive = false;
  std::unique_ptr<TQRVSparseBitmap> FBitmap;
  // Cleared by the last deactivation and not handed out since: a filter
  // deactivated again (every range filter of a cursor taking over its
  // predecessor's parts, then at every build) walks no empty bitmap.
  mutable bool FBitmapClear = false;
  int32_t FExecutionType = fxExpression;
  int32_t FOptimizeType = foNone;
  int32_t FNumIndexNavigators = 0;
  std::vector<std::unique_ptr<TQRVFilterIndexNavigator>> FIndexNavigators;
  int32_t FWalkedIndex = -1;
  int32_t FWalkedLowRow = 0;
  int32_t FWalkedHighRow = 0;
  int32_t FWalkedRows = 0;
  TQRVFilterIndexNavigator* FWalkedNavigator = nullptr;
};

// A filter over a Boolean condition on the cursor's columns. A row passes
// only when the condition is True: False and NULL both fail, whether the
// row is tested alone (CheckRow, ValidateRow, UpdateRow) or in a scan.
// Construct, then Initialize (which makes the expression through the
// virtual CreateExpr).
class TQRVExprFilter : public TQRVLocalFilter {
 public:
  // The filter's context is a fresh one over ContextToUse's database and
  // current table.
  TQRVExprFilter(TQRVLocalCursor* OwnerCursor, const TQRVEvaluatorContext& ContextToUse);
  ~TQRVExprFilter() override;

  void Initialize();
  TQRVFilterExpr& Expr() const { return *FExpr; }
  TQRVEvaluatorService& Evaluator() const { return *FEvaluator; }
  TQRVEvaluatorContext& Context() const { return *FContext; }

  // Sets the text and compiles it (parse with CONTAINS, Boolean
  // validation), then cost optimisation, Normalize, Prepare and Optimize:
  // what CreateFilter does between making the filter and adding it.
  void Compile(std::u16string_view FilterExpression, bool CaseInsensitiveMatch, bool NoPartialMatch,
               bool OptimizationCosts);

  // The evaluator's values for the tree, with no current row.
  void Prepare(int32_t IndexNumber) override;
  // The evaluator's values go again when the tree is the filter's own.
  void Unprepare() override;
  void Reoptimize() override;
  void Update(int32_t UpperOperator, int32_t IndexNumberToUse) override;
  TQRVExprFilter* AsExprFilter() override { return this; }
  bool CheckRow(TQRVValues& RowValues) override;
  void UpdateRow(int32_t RowNumber, TQRVValues& RowValues) override;

  // Fills Bitmap for the condition Token; UpperOperator fuAnd when Bitmap
  // arrives seeded with the rows that already pass.
  void BuildBitmap(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token, int32_t UpperOperator);
  // Whether Token is True for RowValues (evaluated in a context of its
  // own with the row current).
  bool RowPasses(TQRVExprToken* Token, TQRVValues& RowValues);
  // Evaluates Token in the current context: True only for a non-NULL
  // True.
  bool TokenTrue(TQRVExprToken* Token);
  // Whether Token's value may differ from row to row: it names a column of
  // the cursor, or holds a sub-query that reads the row of the query's
  // table reference (LinkToken).
  bool DependsOnRow(const TQRVExprToken* Token) const;
  // Whether the condition is an equality of a column of the cursor with a
  // value that reads none of its rows, served whole by an index: its rows
  // can then be sought for the value as it stands, without the bitmap
  // (a join's lookup for each row of the table it hangs on).
  bool SeekableEquality();
  // The rows of such an equality for the value as it evaluates now, in
  // index order: the walk BuildBitmap makes, into a list.
  void SeekEqualRows(std::vector<int32_t>& Rows);

  TQRVFilterRowsetNavigator& RowsetNavigator();
  // The index a condition on the column or row value Token can walk
  // (its first columns those of Token), the text index that serves it;
  // -1 for none.
  int32_t GetIndexNumberForToken(TQRVExprToken* Token);
  int32_t GetTextIndexNumberForToken(TQRVExprToken* Token);
  // Nil for -1.
  TQRVFilterIndexNavigator* GetOptimizeNavigator(int32_t IndexNumber);
  // The primary key's navigator, else the first index's; nil without
  // indexes.
  TQRVFilterIndexNavigator* GetDefaultNavigator();
  // The optimiser's verdict on the root condition.
  void SetExprOptimizeType(int32_t Value) { SetOptimizeType(Value); }
  // The query's table reference whose cursor the filter restricts (not
  // owned); nil for a filter of its own text.
  TQRVExprToken* LinkToken() const { return FLinkToken; }
  void SetLinkToken(TQRVExprToken* Value) { FLinkToken = Value; }

 protected:
  virtual std::unique_ptr<TQRVFilterExpr> CreateExpr();
  virtual std::unique_ptr<TQRVFilterRowsetNavigator> CreateRowsetNavigator();

 private:
  std::unique_ptr<TQRVEvaluatorContext> FContext;
  std::unique_ptr<TQRVFilterExpr> FExpr;
  TQRVEvaluatorService* FEvaluator = nullptr;
  // The parts of BuildBitmap.
  void BuildAndOr(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token, int32_t UpperOperator, bool And);
  void BuildContains(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token);
  void BuildMinMax(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token, int32_t UpperOperator);
  // Evaluates the operands of Token after the first.
  void EvaluateOperands(TQRVExprToken* Token);

  std::unique_ptr<TQRVFilterRowsetNavigator> FRowsetNavigator;
  bool FPrepared = false;
  TQRVExprToken* FLinkToken = nullptr;
};

// A filter over a WHERE or join condition the query already compiled.
class TQRVQueryFilter : public TQRVExprFilter {
 public:
  using TQRVExprFilter::TQRVExprFilter;
  ~TQRVQueryFilter() override;
  TQRVQueryFilter* AsQueryFilter() override { return this; }

 protected:
  std::unique_ptr<TQRVFilterExpr> CreateExpr() override;
};

// A key interval of one index; its bitmap holds the rows whose key lies
// between the start and end key, both included.
class TQRVRangeFilter : public TQRVLocalFilter {
 public:
  explicit TQRVRangeFilter(TQRVLocalCursor* OwnerCursor);
  ~TQRVRangeFilter() override;

  TQRVRangeFilter* AsRangeFilter() override { return this; }

  bool Prepared() const { return FPrepared; }
  int32_t IndexNumber() const { return FIndexNumber; }
  bool Assigned() const { return FAssigned; }
  // Expression ranges alone were merged. Such a merge gives only its
  // keys: its rows are the cursor's filter bitmap itself, which the bound
  // range is ANDed into, so a copy of them would change nothing there;
  // the filter's own bitmap then stays empty and is not its rows.
  bool ExprRowsOnly() const { return FAssigned && !FRowsAssigned; }
  // Nil while unprepared.
  TQRVContainedIndexKeyValues* StartKeyValues() const { return FStartKeyValues.get(); }
  TQRVContainedIndexKeyValues* EndKeyValues() const { return FEndKeyValues.get(); }

  // Deactivating also forgets the merges.
  void SetActive(bool Value) override;
  // Unless prepared: key values for IndexNumber in the cursor's
  // character set.
  void Prepare(int32_t IndexNumber) override;
  void Unprepare() override;
  // Merges another active range filter: the first merge copies its keys
  // and bitmap, later ones keep the larger start, the smaller end and the
  // AND of the bitmaps (an expression range's bitmap is not merged: see
  // RowsAssigned). An unprepared filter is prepared on the merged
  // filter's index first.
  void Assign(TQRVLocalFilter& ObjectToAssign) override;
  // The rows whose key lies between the keys, from an index walk.
  void Update(int32_t UpperOperator, int32_t IndexNumberToUse) override;
  bool CheckRow(TQRVValues& RowValues) override;
  void UpdateRow(int32_t RowNumber, TQRVValues& RowValues) override;

 private:
  bool FPrepared = false;
  int32_t FIndexNumber = -1;
  bool FAssigned = false;
  bool FRowsAssigned = false;
  std::unique_ptr<TQRVContainedIndexKeyValues> FStartKeyValues;
  std::unique_ptr<TQRVContainedIndexKeyValues> FEndKeyValues;
};

// The key interval of the rows left by a selective expression filter: the
// rows are given, Update finds the smallest and largest key among them.
// The cursor gives its filter bitmap itself, for that Update alone, rather
// than a copy: nothing reads the rows afterwards.
class TQRVExprRangeFilter : public TQRVRangeFilter {
 public:
  explicit TQRVExprRangeFilter(TQRVLocalCursor* OwnerCursor);
  ~TQRVExprRangeFilter() override;
  // The filter whose bitmap alone was given, for the next Update (nil:
  // none known): when its index walk knows the rows of its lowest and
  // highest key, only those two rows are read. BitsSet: the bits of the
  // bitmap given, when its giver counted them (-1 otherwise).
  // Rows: the rows of the next Update (not kept, not owned); nil for the
  // filter's own bitmap.
  void SetSource(const TQRVLocalFilter* Value, int32_t BitsSet = -1, const TQRVSparseBitmap* Rows = nullptr) {
    FSource = Value;
    FSourceBits = BitsSet;
    FGivenRows = Rows;
  }
  void Update(int32_t UpperOperator, int32_t IndexNumberToUse) override;
  // The last Update took its keys from the source's walk: the entries of
  // the index between them are the walk's, every one a row of the bitmap.
  bool FromWalk() const { return FFromWalk; }
  // With FromWalk, the row of the range's first entry and the walk's
  // navigator (the filter's own, standing where the walk stopped).
  int32_t WalkFirstRow() const { return FWalkFirstRow; }
  int32_t WalkLastRow() const { return FWalkLastRow; }
  TQRVFilterIndexNavigator* WalkNavigator() const { return FWalkNavigator; }

 private:
  // Start and end keys from the two rows the source's walk knows; False
  // (nothing changed) when the source does not answer for this bitmap.
  bool UpdateFromWalk(const TQRVSparseBitmap& Rows);
  // Both keys from the entry of the one row Row that Source's walk stands
  // on, without reading the row; False (nothing changed) where that entry
  // cannot give the key the row would.
  bool KeyOfWalkedEntry(const TQRVLocalFilter& Source, int32_t Row);
  // Values over the table's rows for their keys, made once: every
  // execution of a statement finds its range again.
  TQRVRowsetRowValues& RowValues(TQRVRowsetManager& Manager);

  const TQRVLocalFilter* FSource = nullptr;
  int32_t FSourceBits = -1;
  const TQRVSparseBitmap* FGivenRows = nullptr;
  bool FFromWalk = false;
  int32_t FWalkFirstRow = 0;
  int32_t FWalkLastRow = 0;
  TQRVFilterIndexNavigator* FWalkNavigator = nullptr;
  std::unique_ptr<TQRVRowsetRowValues> FRowValues;
  TQRVRowsetManager* FRowValuesManager = nullptr;
};

// A run of positions in index order.
class TQRVSeqRangeFilter : public TQRVRangeFilter {
 public:
  explicit TQRVSeqRangeFilter(TQRVLocalCursor* OwnerCursor);
  int32_t StartSequenceNumber() const { return FStartSequenceNumber; }
  int32_t EndSequenceNumber() const { return FEndSequenceNumber; }
  void SetSequenceNumbers(int32_t Start, int32_t End) {
    FStartSequenceNumber = Start;
    FEndSequenceNumber = End;
  }
  // The rows at the sequence positions of the index, walked by the
  // cursor; nothing without an index.
  void Update(int32_t UpperOperator, int32_t IndexNumberToUse) override;

 private:
  int32_t FStartSequenceNumber = 0;
  int32_t FEndSequenceNumber = 0;
};

class TQRVLocalFilters {
 public:
  explicit TQRVLocalFilters(TQRVLocalCursor* OwnerCursor);
  ~TQRVLocalFilters();
  TQRVLocalFilters(const TQRVLocalFilters&) = delete;
  TQRVLocalFilters& operator=(const TQRVLocalFilters&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FFilters.size()); }
  void SetCursor(TQRVLocalCursor* Value) { FCursor = Value; }
  TQRVLocalFilter* Filters(int32_t Index) const { return FFilters[static_cast<size_t>(Index)].get(); }
  int32_t LastHandle() const { return FLastHandle; }
  void SetLastHandle(int32_t Value) { FLastHandle = Value; }

  // Takes the filter over, gives it the next free handle and inserts it by
  // execution type; with SetDependencies, before the members of its type
  // with a lower optimise type, and its dependencies are computed.
  TQRVLocalFilter* Add(std::unique_ptr<TQRVLocalFilter> Filter, bool SetDependencies);
  // Removes and frees it; the order of the others stays.
  void Delete(TQRVLocalFilter* Filter);
  void DeleteAll();
  // The member with that handle, its position and dependencies set; nil
  // when none. Validate raises 1001 "Filter not found" instead.
  TQRVLocalFilter* Find(int32_t FilterHandle);
  TQRVLocalFilter* Validate(int32_t FilterHandle);
  // From the filter's position on, some active member of optimise type 0
  // or 1 makes its Dependencies True.
  void SetDependencies(TQRVLocalFilter& Filter);
  bool GetActive() const;
  bool CheckRow(TQRVValues& NewRowValues);
  void ValidateRow(int32_t ExistingRowNumber, TQRVValues& ExistingRowValues);
  void DeleteRow(int32_t ExistingRowNumber);
  // Sizes the filter's bitmap to BitCount, seeds it with the AND of the
  // earlier active members unless it is fully optimised, then Update.
  void Evaluate(TQRVLocalFilter& FilterToEvaluate, int32_t BitCount, int32_t IndexNumber);
  void EvaluateFrom(int32_t StartPosition, int32_t BitCount, int32_t IndexNumber);
  // Merges every active member into FilterBitmap (and the range members
  // into BoundingRangeFilter).
  void Build(TQRVSparseBitmap& FilterBitmap, TQRVRangeFilter& BoundingRangeFilter, bool& FoundExpr,
             bool& FoundRange, bool& FoundActive);

 private:
  int32_t NextHandle() const;

  TQRVLocalCursor* FCursor = nullptr;
  int32_t FLastHandle = 0;
  std::vector<std::unique_ptr<TQRVLocalFilter>> FFilters;
};

}  // namespace qrv
