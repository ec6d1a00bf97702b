// The index side of expression filters: key loading, row-count estimates
// and the walks that take a condition's rows from index entries.
//
// Walks compare the current entry with the loaded key in index order (a
// descending column's comparison is already negated), so a set of values
// that is a prefix or a suffix in value order is a suffix or a prefix of
// the index when its first column descends. Under standard NULL
// behaviour an entry with a NULL among the compared columns is never
// taken by a comparison.
#include <algorithm>
#include <limits>
#include <vector>

#include "catalog/qrvindex.h"
#include "execution/qrvfilter.h"
#include "execution/qrvfilternav.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "sql/qrvcontained.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval.h"
#include "sql/qrvvalue.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexkey.h"

namespace qrv {

namespace {

TQRVExprToken* ColumnOperand(TQRVExprToken* Token) {
  return Token->TokenType() == ttBINARY ? Token->LeftToken() : Token->ArgumentTokens(0);
}

TQRVExprToken* ValueOperand(TQRVExprToken* Token, int32_t Index = 1) {
  return Token->TokenType() == ttBINARY ? Token->RightToken() : Token->ArgumentTokens(Index);
}

bool IsNullValue(TQRVExprToken* Token) {
  if (Token == nullptr || Token->Value() == nullptr) return true;
  if (Token->TokenType() == ttROWVALUE) {
    for (int32_t I = 0; I < Token->NumArguments(); ++I)
      if (IsNullValue(Token->ArgumentTokens(I))) return true;
    return false;
  }
  return Token->Value()->AnyNull();
}

std::u16string TextOf(TQRVValue* Value) {
  return Value == nullptr || Value->Null() ? std::u16string() : Value->AsString();
}

char16_t LikeEscape(TQRVExprToken* Token) {
  if (Token->NumArguments() < 3 || Token->ArgumentTokens(2) == nullptr) return 0;
  const std::u16string Text = TextOf(Token->ArgumentTokens(2)->Value());
  return Text.empty() ? 0 : Text[0];
}

}  // namespace

bool IsIndexedKind(const TQRVExprToken* T) {
  switch (T->TokenOperator()) {
    case toEQ:
    case toGE:
    case toGT:
    case toLE:
    case toLT:
    case toNE:
      return T->TokenType() == ttBINARY;
    case toBETWEEN:
    case toNOTBETWEEN:
    case toIN:
    case toNOTIN:
    case toISNULL:
    case toISNOTNULL:
    case toLIKE:
    case toNOTLIKE:
      return T->TokenType() == ttEXTBINARY;
    default:
      return false;
  }
}

bool LikePrefixPattern(TQRVExprToken* Token) {
  TQRVExprToken* Pattern = ValueOperand(Token);
  if (Pattern == nullptr || Pattern->Value() == nullptr || Pattern->Value()->Null()) return false;
  const std::u16string Text = Pattern->Value()->AsString();
  const char16_t Escape = LikeEscape(Token);
  if (!IsPrefixPattern(Text, u'%', Escape)) return false;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Escape != 0 && Text[I] == Escape) {
      ++I;
      continue;
    }
    if (Text[I] == u'_') return false;
  }
  return true;
}

bool WordsNeedScan(const TQRVWordList& Words) {
  const bool Binary = CollationToLocale(Words.Collation()) == 0;
  for (int32_t I = 0; I < Words.NumWords(); ++I) {
    const std::u16string& Word = Words.Words(I).Value();
    const size_t Star = Word.find(u'*');
    if (Star == std::u16string::npos) continue;
    if (Star + 1 < Word.size() || !Binary) return true;
  }
  return false;
}

TQRVFilterIndexNavigator::TQRVFilterIndexNavigator(TQRVLocalFilter* OwnerFilter, TQRVIndexManager& Owner,
                                                   int32_t Number)
    : TQRVIndexNavigator(Owner, Number), FFilter(OwnerFilter) {
  TQRVIndex& Index = *Owner.ActiveIndex();
  const int32_t CharSet = OwnerFilter->Cursor()->CharacterSet();
  FKeyValues = Create<TQRVIndexKeyValues>(CharSet, Index);
  FBoundValues = Create<TQRVIndexKeyValues>(CharSet, Index);
  FTextValue = Create<TQRVContainedValue>(CharSet);
  FTextValue->SetDataType(dtCharacter);
  if (auto* Expr = dynamic_cast<TQRVExprFilter*>(OwnerFilter))
    if (auto* Evaluator = dynamic_cast<TQRVExprEvaluator*>(&Expr->Evaluator()))
      FStandardNullBehavior = Evaluator->StandardNullBehavior();
}

TQRVFilterIndexNavigator::~TQRVFilterIndexNavigator() = default;

bool TQRVFilterIndexNavigator::Descending() { return Key().GetColumnDescending(0); }

// ---- Key loading -------------------------------------------------------------------

void TQRVFilterIndexNavigator::SetKeyValueCount(TQRVExprToken* Token) {
  FKeyValueCount = Token != nullptr && Token->TokenType() == ttROWVALUE ? std::max(Token->NumArguments(), 1) : 1;
}

void TQRVFilterIndexNavigator::LoadKeyValues(TQRVExprToken* Token) {
  FKeyValues->DeleteAll();
  if (Token != nullptr && Token->TokenType() == ttROWVALUE) {
    for (int32_t I = 0; I < Token->NumArguments(); ++I) FKeyValues->Add(Token->ArgumentTokens(I)->Value());
  } else if (Token != nullptr) {
    FKeyValues->Add(Token->Value());
  }
}

void TQRVFilterIndexNavigator::LoadNullKey() {
  FTextValue->Clear();
  FKeyValues->DeleteAll();
  for (int32_t I = 0; I < FKeyValueCount; ++I) FKeyValues->Add(FTextValue.get());
}

void TQRVFilterIndexNavigator::LoadText(std::u16string_view Text) {
  FTextValue->SetAsString(Text);
  FKeyValues->DeleteAll();
  FKeyValues->Add(FTextValue.get());
}

bool TQRVFilterIndexNavigator::LoadNullsOut(TQRVExprToken* ValueToken) {
  LoadKeyValues(ValueToken);
  return FStandardNullBehavior && IsNullValue(ValueToken);
}

void TQRVFilterIndexNavigator::SetLikePrefix(TQRVExprToken* Token, std::u16string& Value) {
  // A pattern of '%' runs alone or with other wildcards is no prefix; the
  // caller only asks for patterns IsPrefixPattern accepts without '_'.
  Value = TextOf(ValueOperand(Token)->Value());
  Token->SetPartialLength(TrimPatternWildcards(Value, u'%', LikeEscape(Token)));
}

void TQRVFilterIndexNavigator::SetWordPrefix(TQRVExprToken* Token, std::u16string& Value, std::u16string_view Word) {
  Value = Word;
  if (!Value.empty() && Value.back() == u'*') {
    Value.pop_back();
    Token->SetPartialLength(static_cast<int32_t>(Value.size()));
  } else {
    Token->SetPartialLength(0);
  }
}

// ---- Walks -------------------------------------------------------------------------

bool TQRVFilterIndexNavigator::CaseInsensitiveKey() { return false; }

int32_t TQRVFilterIndexNavigator::CompareKey(int32_t PartialLength) {
  return Key().Compare(*FKeyValues, PartialLength, CaseInsensitiveKey());
}

void TQRVFilterIndexNavigator::SaveBound() {
  FBoundValues->DeleteAll();
  for (int32_t I = 0; I < FKeyValues->Count(); ++I) FBoundValues->Add(FKeyValues->Items(I));
  FBoundProbe.Take(Key(), *FBoundValues);
}

int32_t TQRVFilterIndexNavigator::CompareBound(int32_t PartialLength) {
  // As the index's own search compares such keys: the entry's number where
  // it lies against the bound's, read once.
  if (FBoundProbe.Usable() && Key().IndexPage() != nullptr) return FBoundProbe.CompareKey(Key());
  return Key().Compare(*FBoundValues, PartialLength, CaseInsensitiveKey());
}

bool TQRVFilterIndexNavigator::KeyHasNull() { return Key().AnyNull(FKeyValueCount); }

bool TQRVFilterIndexNavigator::KeyHasNullByBound() {
  // The bound's probe reads the same columns where the entry lies.
  if (FBoundProbe.Usable() && FKeyValueCount <= FBoundProbe.Count() && Key().IndexPage() != nullptr)
    return FBoundProbe.EntryHasNull(Key(), FKeyValueCount);
  return KeyHasNull();
}

void TQRVFilterIndexNavigator::AddRow(TQRVSparseBitmap& Bitmap) { AddRow(Bitmap, RowNumber()); }

void TQRVFilterIndexNavigator::AddRow(TQRVSparseBitmap& Bitmap, int32_t Number) {
  if (Number <= 0 || Number > Bitmap.BitCount()) return;
  Bitmap.SetBit(Number);
  if (FTakenRows++ == 0) FFirstTaken = Number;
  FLastTaken = Number;
}

bool TQRVFilterIndexNavigator::SingleEqual(int32_t PartialLength) {
  return DistinctKeys() && PartialLength == 0 && !CaseInsensitiveKey() &&
         FKeyValueCount >= SelectedIndex()->IndexColumns().Count();
}

bool TQRVFilterIndexNavigator::DistinctKeys() {
  const TQRVIndex* Index = SelectedIndex();
  return Index != nullptr && Index->UniqueKeys() && Index->IndexType() != itTextIndex;
}

template <class ContinueTest, class TakeTest>
bool TQRVFilterIndexNavigator::Walk(TQRVSparseBitmap& Bitmap, TStart Start, int32_t PartialLength,
                                    const ContinueTest& Continue, const TakeTest& Take) {
  bool FoundChanges = false;
  bool On = false;
  switch (Start) {
    case wsFirst:
      On = First(FoundChanges);
      break;
    case wsLast:
      On = Last(FoundChanges);
      break;
    case wsSearch:
      Search(*FKeyValues, PartialLength, CaseInsensitiveKey(), FoundChanges);
      On = !FoundChanges && !EoF() && RowNumber() > 0;
      break;
  }
  if (FoundChanges) return false;
  const bool Forward = Start != wsLast;
  FWalkedForward = Forward;
  // Within the leaf in hand the step's tests cannot refuse an entry: no
  // range or restricted key bounds this navigator, and its validation
  // takes every entry while the index counts any. The count changes only
  // with the header, which only a step to another leaf reads again.
  bool Counted = GetRowCount() > 0;
  while (On) {
    const int32_t Number = RowNumber();
    if (Number <= 0 || !Continue()) break;
    if (Take()) AddRow(Bitmap, Number);
    if (Counted && MoveOnLeaf(Forward)) continue;
    On = Forward ? Next(FoundChanges) : Prior(FoundChanges);
    if (FoundChanges) return false;
    Counted = GetRowCount() > 0;
  }
  return true;
}

void TQRVFilterIndexNavigator::Repeat(TQRVSparseBitmap& Bitmap, TQRVFunctionRef<bool()> Build) {
  for (;;) {
    Bitmap.ClearBits();
    FTakenRows = 0;
    FFirstTaken = 0;
    FLastTaken = 0;
    FWalkedForward = true;
    if (Build()) return;
    FFilter->Cursor()->CheckUpdateCounter(false);
  }
}

void TQRVFilterIndexNavigator::BuildNonDeletedBitmap(TQRVSparseBitmap& Bitmap) {
  Repeat(Bitmap, [&] { return Walk(Bitmap, wsFirst, 0, [] { return true; }, [] { return true; }); });
}

void TQRVFilterIndexNavigator::SeekEqual(TQRVExprToken* Token, std::vector<int32_t>& Rows, int32_t LastRow) {
  SetKeyValueCount(ColumnOperand(Token));
  const int32_t Partial = Token->PartialLength();
  for (;;) {
    Rows.clear();
    if (LoadNullsOut(ValueOperand(Token))) return;
    bool FoundChanges = false;
    if (SingleEqual(Partial)) {
      // The one entry of a whole key in a unique index (a primary key
      // looked up for each joining row) needs only its row number: read
      // where the search found it, not from a copy of its leaf.
      int32_t Number = 0;
      if (FindUniqueRow(*FKeyValues, CaseInsensitiveKey(), FKeyValueCount, Number, FoundChanges)) {
        if (!FoundChanges) {
          if (Number > 0 && Number <= LastRow) Rows.push_back(Number);
          return;
        }
        FFilter->Cursor()->CheckUpdateCounter(false);
        continue;
      }
    }
    // A search that answers 0 has compared the entry it stands on with
    // the same key, length and case: that first entry is not compared
    // again.
    const int32_t Searched = Search(*FKeyValues, Partial, CaseInsensitiveKey(), FoundChanges);
    bool On = !FoundChanges && !EoF() && RowNumber() > 0;
    bool Equal = On && Searched == 0;
    // A unique index holds one entry for a whole key compared as exactly
    // as it is ordered (a primary key looked up for each joining row): the
    // entry found is the only one, a NULL key's aside.
    const bool Single = SingleEqual(Partial);
    while (On && RowNumber() > 0 && (Equal || CompareKey(Partial) == 0)) {
      Equal = false;
      const int32_t Number = RowNumber();
      const bool Null = KeyHasNull();
      if ((!FStandardNullBehavior || !Null) && Number <= LastRow) Rows.push_back(Number);
      if (Single && !Null) break;
      On = Next(FoundChanges);
    }
    if (!FoundChanges) return;
    FFilter->Cursor()->CheckUpdateCounter(false);
  }
}

void TQRVFilterIndexNavigator::BuildOptimizedBitmap(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token) {
  TQRVExprToken* Column = ColumnOperand(Token);
  SetKeyValueCount(Column);
  const bool Std = FStandardNullBehavior;
  const bool Desc = Descending();
  const int32_t Partial = Token->PartialLength();
  auto NotNull = [this, Std] { return !Std || !KeyHasNull(); };
  auto Always = [] { return true; };
  auto Equal = [this, Partial] { return CompareKey(Partial) == 0; };
  // In index order: the entries below the key, then those above it.
  auto Below = [this, Partial] { return CompareKey(Partial) < 0; };
  auto Above = [this, Partial] { return CompareKey(Partial) > 0; };
  auto NotBelow = [this, Partial] { return CompareKey(Partial) >= 0; };
  auto NotAbove = [this, Partial] { return CompareKey(Partial) <= 0; };
  const int32_t Op = Token->TokenOperator();
  Repeat(Bitmap, [&]() -> bool {
    switch (Op) {
      case toEQ:
        if (LoadNullsOut(ValueOperand(Token))) return true;
        if (SingleEqual(Partial)) {
          // The one entry of a whole key in a unique index: the search's
          // own answer says whether it is the key's, with no step after it
          // to see that the next one differs.
          bool FoundChanges = false;
          const int32_t Searched = Search(*FKeyValues, Partial, CaseInsensitiveKey(), FoundChanges);
          if (FoundChanges) return false;
          if (EoF() || RowNumber() <= 0 || Searched != 0) return true;
          if (!KeyHasNull()) {
            AddRow(Bitmap);
            return true;
          }
        }
        return Walk(Bitmap, wsSearch, Partial, Equal, NotNull);
      case toGE:
      case toGT:
      case toLE:
      case toLT: {
        if (LoadNullsOut(ValueOperand(Token))) return true;
        // Greater values lie at the end of an ascending index.
        const bool Upper = (Op == toGE || Op == toGT) != Desc;
        const bool Inclusive = Op == toGE || Op == toLE;
        if (Upper)
          return Inclusive ? Walk(Bitmap, wsLast, Partial, NotBelow, NotNull)
                           : Walk(Bitmap, wsLast, Partial, Above, NotNull);
        return Inclusive ? Walk(Bitmap, wsFirst, Partial, NotAbove, NotNull)
                         : Walk(Bitmap, wsFirst, Partial, Below, NotNull);
      }
      case toNE:
        if (LoadNullsOut(ValueOperand(Token))) return true;
        return Walk(Bitmap, wsFirst, Partial, Below, NotNull) && Walk(Bitmap, wsLast, Partial, Above, NotNull);
      case toBETWEEN:
      case toNOTBETWEEN: {
        // In index order the interval runs from the lower bound of an
        // ascending index, from the upper one of a descending index.
        TQRVExprToken* Low = ValueOperand(Token, Desc ? 2 : 1);
        TQRVExprToken* High = ValueOperand(Token, Desc ? 1 : 2);
        if (LoadNullsOut(High)) return true;
        SaveBound();
        if (LoadNullsOut(Low)) return true;
        // The search rests on the last entry when every key lies below the
        // lower bound, and an empty interval has its upper bound below the
        // lower one: each entry is held to both bounds.
        if (Op == toBETWEEN) {
          // Entries walked forward from one at or above the lower bound
          // stay above it: only those before the first such are compared.
          bool Reached = false;
          return Walk(Bitmap, wsSearch, Partial, [this, Partial] { return CompareBound(Partial) <= 0; },
                      [&] { return (Reached = Reached || NotBelow()) && (!Std || !KeyHasNullByBound()); });
        }
        return Walk(Bitmap, wsFirst, Partial, Below, NotNull) &&
               Walk(Bitmap, wsLast, Partial, [this, Partial] { return CompareBound(Partial) > 0; }, NotNull);
      }
      case toIN:
        for (int32_t I = 1; I < Token->NumArguments(); ++I) {
          if (LoadNullsOut(Token->ArgumentTokens(I))) continue;
          if (!Walk(Bitmap, wsSearch, Partial, Equal, NotNull)) return false;
        }
        return true;
      case toISNULL: {
        LoadNullKey();
        auto AllNull = [this] { return Key().AllNull(FKeyValueCount); };
        return Walk(Bitmap, Desc ? wsLast : wsFirst, 0, [this] { return Key().AnyNull(1); }, AllNull);
      }
      case toISNOTNULL:
        return Walk(Bitmap, Desc ? wsFirst : wsLast, 0, [this] { return !Key().AnyNull(1); },
                    [this] { return !KeyHasNull(); });
      case toLIKE:
      case toNOTLIKE: {
        TQRVExprToken* Pattern = ValueOperand(Token);
        if (IsNullValue(Pattern)) return true;
        std::u16string Prefix;
        SetLikePrefix(Token, Prefix);
        const int32_t Length = Token->PartialLength();
        if (Length == 0) {
          // '%' alone: every value, NULL too unless NULLs never match.
          if (Op == toNOTLIKE) return true;
          return Walk(Bitmap, wsFirst, 0, Always, NotNull);
        }
        LoadText(Prefix);
        auto Same = [this, Length] { return CompareKey(Length) == 0; };
        if (Op == toLIKE) return Walk(Bitmap, wsSearch, Length, Same, NotNull);
        return Walk(Bitmap, wsFirst, Length, [this, Length] { return CompareKey(Length) < 0; }, NotNull) &&
               Walk(Bitmap, wsLast, Length, [this, Length] { return CompareKey(Length) > 0; }, NotNull);
      }
      default:
        return Walk(Bitmap, wsFirst, 0, Always, Always);
    }
  });
}

void TQRVFilterIndexNavigator::BuildUnoptimizedBitmap(TQRVSparseBitmap& Bitmap, int32_t UpperOperator,
                                                      TQRVExprToken* Token) {
  const int32_t Op = Token->TokenOperator();
  const bool Std = FStandardNullBehavior;
  if (Token->TokenType() == ttFUNCREF && (Op == toMIN || Op == toMAX)) {
    // The extreme non-NULL key among the rows that pass: the first such
    // entry from the end that holds the smallest (MIN) or largest (MAX).
    FKeyValueCount = 1;
    TQRVSparseBitmap Seed(true);
    const bool Seeded = UpperOperator == fuAnd;
    if (Seeded) Seed.Assign(Bitmap);
    const bool FromFirst = (Op == toMIN) != Descending();
    int32_t Found = 0;
    for (;;) {
      Found = 0;
      auto Passes = [&] {
        if (Key().AnyNull(1)) return false;
        const int32_t Number = RowNumber();
        return !Seeded || (Number <= Seed.BitCount() && Seed.BitSet(Number));
      };
      const bool Done = Walk(Bitmap, FromFirst ? wsFirst : wsLast, 0, [&] { return Found == 0; },
                             [&] {
                               if (!Passes()) return false;
                               Found = RowNumber();
                               return false;
                             });
      if (Done) break;
      FFilter->Cursor()->CheckUpdateCounter(false);
    }
    Bitmap.ClearBits();
    if (Found > 0 && Found <= Bitmap.BitCount()) Bitmap.SetBit(Found);
    return;
  }
  TQRVExprToken* Column = ColumnOperand(Token);
  SetKeyValueCount(Column);
  if (Op == toLIKE || Op == toNOTLIKE) {
    TQRVExprToken* Pattern = ValueOperand(Token);
    if (Std && IsNullValue(Pattern)) {
      Bitmap.ClearBits();
      return;
    }
    const std::u16string PatternText = TextOf(Pattern->Value());
    const char16_t Escape = LikeEscape(Token);
    const uint32_t Collation = static_cast<uint32_t>(Column->Collation());
    const bool Negated = Op == toNOTLIKE;
    Repeat(Bitmap, [&] {
      return Walk(Bitmap, wsFirst, 0, [] { return true; }, [&] {
        if (Key().AnyNull(1) && Std) return false;
        const bool Match =
            MatchLikePattern(Collation, TextOf(Key().Items(0)), PatternText, u'%', u'_', Escape);
        return Match != Negated;
      });
    });
    return;
  }
  if (Op == toNOTIN) {
    // Equal to none of the non-NULL elements; a list of NULLs alone
    // excludes nothing and selects nothing, as the row test answers.
    std::vector<TQRVExprToken*> Elements;
    for (int32_t I = 1; I < Token->NumArguments(); ++I)
      if (Token->ArgumentTokens(I) != nullptr && !IsNullValue(Token->ArgumentTokens(I)))
        Elements.push_back(Token->ArgumentTokens(I));
    if (Elements.empty()) {
      Bitmap.ClearBits();
      return;
    }
    const int32_t Partial = Token->PartialLength();
    Repeat(Bitmap, [&] {
      return Walk(Bitmap, wsFirst, 0, [] { return true; }, [&] {
        if (Std && KeyHasNull()) return false;
        for (TQRVExprToken* Element : Elements) {
          LoadKeyValues(Element);
          if (CompareKey(Partial) == 0) return false;
        }
        return true;
      });
    });
    return;
  }
  BuildOptimizedBitmap(Bitmap, Token);
}

// ---- Text index --------------------------------------------------------------------

void TQRVFilterIndexNavigator::CombineWords(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token, int32_t NumWords,
                                            const std::function<bool(int32_t, TQRVSparseBitmap&)>& WordRows) {
  const bool Any = Token->TokenOperator() == toCONTAINSANY || Token->TokenOperator() == toNOTCONTAINSANY;
  FKeyValueCount = 1;
  TQRVSparseBitmap Word(true);
  Repeat(Bitmap, [&] {
    for (int32_t I = 0; I < NumWords; ++I) {
      Word.SetBitCount(Bitmap.BitCount());
      Word.ClearBits();
      if (!WordRows(I, Word)) return false;
      if (I == 0)
        Bitmap.Assign(Word);
      else if (Any)
        Bitmap.OrBits(Word);
      else
        Bitmap.AndBits(Word);
    }
    return true;
  });
}

void TQRVFilterIndexNavigator::BuildOptimizedContainsBitmap(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token,
                                                            TQRVWordList& SearchWordList) {
  CombineWords(Bitmap, Token, SearchWordList.NumWords(), [&](int32_t I, TQRVSparseBitmap& Word) {
    std::u16string Prefix;
    SetWordPrefix(Token, Prefix, SearchWordList.Words(I).Value());
    const int32_t Partial = Token->PartialLength();
    LoadText(Prefix);
    return Walk(Word, wsSearch, Partial, [this, Partial] { return CompareKey(Partial) == 0; }, [] { return true; });
  });
  Token->SetPartialLength(0);
}

void TQRVFilterIndexNavigator::BuildUnoptimizedContainsBitmap(TQRVSparseBitmap& Bitmap, TQRVExprToken* Token,
                                                              TQRVWordList& SearchWordList) {
  const bool CaseSensitive = (SearchWordList.Collation() & CollationCaseInsensitive) == 0;
  CombineWords(Bitmap, Token, SearchWordList.NumWords(), [&](int32_t I, TQRVSparseBitmap& Word) {
    const std::u16string Pattern = SearchWordList.Words(I).Value();
    return Walk(Word, wsFirst, 0, [] { return true; },
                [&] { return MatchWildcardText(TextOf(Key().Items(0)), Pattern, 0, CaseSensitive); });
  });
}

// ---- Estimates ---------------------------------------------------------------------

int32_t TQRVFilterIndexNavigator::Clamp(int64_t Count) {
  if (Count < 0) return IndexManager()->AverageExternalKeys();
  return static_cast<int32_t>(std::min<int64_t>(Count, std::numeric_limits<int32_t>::max()));
}

void TQRVFilterIndexNavigator::Estimate(int32_t PartialLength, int32_t& Before, int32_t& After) {
  for (;;) {
    bool FoundChanges = false;
    Before = GetRowCountEstimate(*FKeyValues, PartialLength, CaseInsensitiveKey(), FoundChanges);
    if (!FoundChanges) After = GetNextRowCountEstimate(*FKeyValues, PartialLength, CaseInsensitiveKey(), FoundChanges);
    if (!FoundChanges) return;
    FFilter->Cursor()->CheckUpdateCounter(false);
  }
}

int32_t TQRVFilterIndexNavigator::EstimateEqual(int32_t PartialLength) {
  int32_t B = 0, A = 0;
  Estimate(PartialLength, B, A);
  return A - B;
}

int32_t TQRVFilterIndexNavigator::CountUnoptimized(TQRVExprToken* /*Token*/) { return GetRowCount(); }

int32_t TQRVFilterIndexNavigator::CountOptimized(TQRVExprToken* Token) {
  SetKeyValueCount(ColumnOperand(Token));
  const int64_t T = GetRowCount();
  const bool Desc = Descending();
  const int32_t Partial = Token->PartialLength();
  const int32_t Op = Token->TokenOperator();
  int32_t B = 0, A = 0;
  switch (Op) {
    case toEQ:
    case toGE:
    case toGT:
    case toLE:
    case toLT:
    case toNE: {
      if (LoadNullsOut(ValueOperand(Token))) return 0;
      Estimate(Partial, B, A);
      switch (Op) {
        case toEQ:
          return Clamp(int64_t{A} - B);
        case toGE:
          return Clamp(Desc ? A : T - B);
        case toGT:
          return Clamp(Desc ? B : T - A);
        case toLE:
          return Clamp(Desc ? T - B : A);
        case toLT:
          return Clamp(Desc ? T - A : B);
        default:
          return Clamp(B + (T - A));
      }
    }
    case toBETWEEN:
    case toNOTBETWEEN: {
      // Lower and upper bound in index order: a descending index holds
      // the upper bound's keys first.
      int32_t BLow = 0, ALow = 0, BHigh = 0, AHigh = 0;
      if (LoadNullsOut(ValueOperand(Token, Desc ? 2 : 1))) return 0;
      Estimate(Partial, BLow, ALow);
      if (LoadNullsOut(ValueOperand(Token, Desc ? 1 : 2))) return 0;
      Estimate(Partial, BHigh, AHigh);
      if (Op == toBETWEEN) return Clamp(int64_t{AHigh} - BLow);
      return Clamp(BLow + (T - AHigh));
    }
    case toIN: {
      int64_t Sum = 0;
      for (int32_t I = 1; I < Token->NumArguments(); ++I) {
        if (IsNullValue(Token->ArgumentTokens(I))) continue;
        LoadKeyValues(Token->ArgumentTokens(I));
        Sum += std::max(EstimateEqual(Partial), 0);
      }
      return Clamp(Sum);
    }
    case toISNULL:
    case toISNOTNULL:
      LoadNullKey();
      Estimate(0, B, A);
      return Clamp(Op == toISNULL ? int64_t{A} - B : B + (T - A));
    case toLIKE:
    case toNOTLIKE: {
      TQRVExprToken* Pattern = ValueOperand(Token);
      if (IsNullValue(Pattern)) return 0;
      std::u16string Prefix;
      const int32_t Saved = Token->PartialLength();
      SetLikePrefix(Token, Prefix);
      const int32_t Length = Token->PartialLength();
      Token->SetPartialLength(Saved);
      if (Length == 0) {
        if (Op == toNOTLIKE) return 0;
        LoadNullKey();
        Estimate(0, B, A);
        return Clamp(B + (T - A));
      }
      LoadText(Prefix);
      Estimate(Length, B, A);
      return Clamp(Op == toLIKE ? int64_t{A} - B : B + (T - A));
    }
    default:
      return Clamp(T);
  }
}

int32_t TQRVFilterIndexNavigator::CountOptimizedContains(TQRVExprToken* Token, TQRVWordList& SearchWordList) {
  FKeyValueCount = 1;
  int64_t Sum = 0;
  for (int32_t I = 0; I < SearchWordList.NumWords(); ++I) {
    std::u16string Prefix;
    SetWordPrefix(Token, Prefix, SearchWordList.Words(I).Value());
    LoadText(Prefix);
    Sum += std::max(EstimateEqual(Token->PartialLength()), 0);
  }
  Token->SetPartialLength(0);
  return Clamp(Sum);
}

}  // namespace qrv
