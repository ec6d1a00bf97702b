// How an expression filter finds its rows: row scans (the condition
// tested row by row in physical order) and index walks (the rows taken
// from the entries of one index, never reading a row).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qrvfunctionref.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvrowfile.h"

namespace qrv {

class TQRVEvaluatorService;
class TQRVExprFilter;
class TQRVExprToken;
class TQRVIndexKeyValues;
class TQRVLocalFilter;
class TQRVSparseBitmap;
class TQRVValue;
class TQRVWordList;

class TQRVFilterRowsetNavigator : public TQRVRowsetNavigator {
 public:
  explicit TQRVFilterRowsetNavigator(TQRVExprFilter* OwnerFilter);
  ~TQRVFilterRowsetNavigator() override;

  TQRVExprFilter* Filter() const { return FFilter; }

  // Seeded (UpperOperator fuAnd): each set bit is kept only when its row
  // is not deleted and Token is True for it. Otherwise the bitmap is
  // cleared and every live row for which Token is True is set. A change
  // on disk met on the way starts the scan again from what it began with.
  void BuildUnoptimizedBitmap(TQRVSparseBitmap& Bitmap, int32_t UpperOperator, TQRVExprToken* Token,
                              TQRVEvaluatorService& Evaluator);
  // With fuAnd: the set bits of deleted rows are cleared. Otherwise the
  // bitmap holds every live row.
  void BuildNonDeletedBitmap(TQRVSparseBitmap& Bitmap, int32_t Operator);
  // Of the rows set in Bitmap, keeps the live ones whose Column is not NULL.
  void KeepNonNullRows(TQRVSparseBitmap& Bitmap, TQRVExprToken* Column, TQRVEvaluatorService& Evaluator);
  // Of the rows set in Bitmap, keeps only the one whose Argument is the
  // smallest (largest with Max) non-NULL value, the first of equals;
  // none when every value is NULL.
  void KeepExtremeRow(TQRVSparseBitmap& Bitmap, TQRVExprToken* Argument, bool Max, TQRVEvaluatorService& Evaluator);

 protected:
  // The row buffer of RowNumber, held until PutRow (nil with
  // FoundChanges); ReadAhead rows from it forward come in the same read.
  virtual TQRVRowsetRow* ReadScanRow(int32_t RowNumber, int32_t ReadAhead, bool& FoundChanges);

 private:
  // Runs Test(row, number) on each row the scan visits; Test answers
  // whether the row keeps (seeded) or gets (unseeded) its bit. OnPass runs
  // before each pass (a change on disk starts another).
  template <class TTest, class TPass>
  void Scan(TQRVSparseBitmap& Bitmap, bool Seeded, TTest&& Test, TPass&& OnPass);
  // The row values of the scan current in the evaluator's context while
  // Test runs.
  template <class TTest, class TPass>
  void ScanRows(TQRVSparseBitmap& Bitmap, bool Seeded, TQRVEvaluatorService& Evaluator, TTest&& Test,
                TPass&& OnPass);

  TQRVExprFilter* FFilter = nullptr;
};

// A comparison, BETWEEN, IN, IS [NOT] NULL or LIKE: the conditions an
// ordinary index can serve.
bool IsIndexedKind(const TQRVExprToken* T);
// Whether a LIKE token's evaluated pattern is a literal prefix followed
// by a run of '%' with no '_': then its rows are one run of an index.
bool LikePrefixPattern(TQRVExprToken* Token);
// Whether search words must be matched against every key of a text
// index: a word with an inner '*', or a trailing '*' under a collation
// that is not binary.
bool WordsNeedScan(const TQRVWordList& Words);

// One index of the filter's table walked for a condition the optimiser
// gave to it. The key values hold the compared operand's values (the
// condition's own value objects, not copies, so that a value of another
// type than the key column compares as the row-by-row test compares it).
// Every walk and estimate starts again when it meets a change another
// session made to the files.
class TQRVFilterIndexNavigator final : public TQRVIndexNavigator {
 public:
  TQRVFilterIndexNavigator(TQRVLocalFilter* OwnerFilter, TQRVIndexManager& Owner, int32_t Number);
  ~TQRVFilterIndexNavigator() override;

  TQRVLocalFilter* Filter() const { return FFilter; }
  TQRVIndexKeyValues& KeyValues() const { return *FKeyValues; }
  int32_t KeyValueCount() const { return FKeyValueCount; }
  bool StandardNullBehavior() const { return FStandardNullBehavior; }
  bool Descending();

  // Key loading. The count: the arguments of a row value, else 1.
  void SetKeyValueCount(TQRVExprToken* Token);
  // The key becomes Token's value, or the values of a row value's
  // arguments in order.
  void LoadKeyValues(TQRVExprToken* Token);
  // Value := the LIKE pattern with its trailing run of '%' and its escape
  // characters removed; the pattern's token keeps the length in
  // FPartialLength.
  void SetLikePrefix(TQRVExprToken* Token, std::u16string& Value);
  // Value := Word without a trailing '*'; Token's FPartialLength := its
  // length when there was one, else 0.
  void SetWordPrefix(TQRVExprToken* Token, std::u16string& Value, std::u16string_view Word);

  // Estimated rows the condition selects, from two descents per bound.
  int32_t CountOptimized(TQRVExprToken* Token);
  int32_t CountOptimizedContains(TQRVExprToken* Token, TQRVWordList& SearchWordList);
  // Every entry.
  int32_t CountUnoptimized(TQRVExprToken* Token);

  // The index walk of a comparison, BETWEEN, IN, IS [NOT] NULL or prefix
  // LIKE; Bitmap is cleared first.
  void BuildOptimizedBitmap(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token);
  // Every key examined: LIKE, NOT LIKE and NOT IN, and MIN and MAX (the
  // one row holding the extreme key among those UpperOperator fuAnd
  // leaves in Bitmap).
  void BuildUnoptimizedBitmap(TQRVSparseBitmap& Bitmap, int32_t UpperOperator, TQRVExprToken* Token);
  // Text index: the rows of each search word, ANDed (CONTAINS) or ORed
  // (CONTAINS ANY) together; the words sought by prefix or matched
  // against every key.
  void BuildOptimizedContainsBitmap(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token, TQRVWordList& SearchWordList);
  void BuildUnoptimizedContainsBitmap(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token,
                                      TQRVWordList& SearchWordList);
  // The row of every entry.
  void BuildNonDeletedBitmap(TQRVSparseBitmap& Bitmap);
  // The rows (up to LastRow) of the entries equal to the value of the
  // equality Token, in index order: BuildOptimizedBitmap's walk of "=",
  // into a list.
  void SeekEqual(TQRVExprToken* Token, std::vector<int32_t>& Rows, int32_t LastRow);
  // Of the last build: the rows it set, the first and the last of them in
  // the order they were taken (0 when none).
  int32_t TakenRows() const { return FTakenRows; }
  int32_t FirstTaken() const { return FFirstTaken; }
  // The last walk went forward in index order (from its first entries).
  bool WalkedForward() const { return FWalkedForward; }
  int32_t LastTaken() const { return FLastTaken; }
  // Whether the entries of the index are ordered by whole keys that no
  // two entries share (a unique index other than a text index).
  bool DistinctKeys();
  // A unique index searched on every column of its key, exactly as it is
  // ordered: one entry at most (a NULL key's aside) holds the key.
  bool SingleEqual(int32_t PartialLength);

 private:
  enum TStart : uint8_t { wsFirst, wsLast, wsSearch };
  // Positions at Start (wsSearch: on FKeyValues with PartialLength) and
  // steps forward (or backward from wsLast) while Continue holds, setting
  // the row of each entry Take accepts. False when a change was met.
  // (A template: the two tests run on every entry walked, and a call
  // through std::function costs more than either.)
  template <class ContinueTest, class TakeTest>
  bool Walk(TQRVSparseBitmap& Bitmap, TStart Start, int32_t PartialLength, const ContinueTest& Continue,
            const TakeTest& Take);
  // The rows of each of NumWords words (WordRows fills a cleared bitmap),
  // ANDed for CONTAINS, ORed for CONTAINS ANY and their NOT forms.
  void CombineWords(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token, int32_t NumWords,
                    const std::function<bool(int32_t, TQRVSparseBitmap&)>& WordRows);
  // Runs Build until it completes without meeting a change.
  void Repeat(TQRVSparseBitmap& Bitmap, TQRVFunctionRef<bool()> Build);
  // The current key against FKeyValues, in index order.
  int32_t CompareKey(int32_t PartialLength);
  bool KeyHasNull();
  // The same, read through the saved bound's probe where it can be.
  bool KeyHasNullByBound();
  // Loads ValueToken's value(s) as the search key; True when the key
  // holds a NULL that selects nothing under standard NULL behaviour.
  bool LoadNullsOut(TQRVExprToken* ValueToken);
  // Loads NULLs into the compared key columns.
  void LoadNullKey();
  // Loads one text as the first key value.
  void LoadText(std::u16string_view Text);
  // B and A of the estimates for the key loaded; FoundChanges repeats.
  void Estimate(int32_t PartialLength, int32_t& Before, int32_t& After);
  int32_t EstimateEqual(int32_t PartialLength);
  int32_t Clamp(int64_t Count);
  bool CaseInsensitiveKey();
  // Three-way comparison of the current key with the saved bound.
  int32_t CompareBound(int32_t PartialLength);
  void SaveBound();
  void AddRow(TQRVSparseBitmap& Bitmap);
  // The same for the entry's row Number, read by the caller.
  void AddRow(TQRVSparseBitmap& Bitmap, int32_t Number);

  TQRVLocalFilter* FFilter = nullptr;
  std::unique_ptr<TQRVIndexKeyValues> FKeyValues;
  // The other bound of BETWEEN.
  std::unique_ptr<TQRVIndexKeyValues> FBoundValues;
  // The bound's numbers read once, for keys of whole numbers: a walk
  // compares every entry it takes with the bound.
  TQRVScalarKeyProbe FBoundProbe;
  // A text loaded as the key: a LIKE prefix or a search word.
  std::unique_ptr<TQRVValue> FTextValue;
  int32_t FKeyValueCount = 1;
  int32_t FTakenRows = 0;
  int32_t FFirstTaken = 0;
  bool FWalkedForward = true;
  int32_t FLastTaken = 0;
  bool FStandardNullBehavior = true;
};

}  // namespace qrv
