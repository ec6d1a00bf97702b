// Word lists and the strings list.
#include <algorithm>

#include "foundation/qrvcollate.h"
#include "foundation/qrvcommon.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvhost_strings.h"

namespace qrv {

// Always throws, so callers never reach the element access with a bad index.
void RaiseListIndexError(int32_t Index) {
  throw Exception(FormatMsg(u"List index out of bounds (%s)", {IntToText(Index)}));
}

namespace {

// The lists count their capacity in fixed steps, but the storage behind
// them grows geometrically: reserving exactly one step at a time would
// copy the whole array every step and make filling a list quadratic.
template <class T>
void ReserveFor(std::vector<T>& V, int32_t Capacity) {
  size_t Wanted = static_cast<size_t>(Capacity);
  // With a vector capacity of 128 and 192 wanted, 256 is reserved; a request at or below the
  // current capacity reserves nothing.
  if (Wanted > V.capacity()) V.reserve(std::max(Wanted, V.capacity() * 2));
}

}  // namespace

// ---------------------------------------------------------------------------
// Words

void TQRVWord::SetValue(std::u16string Value) {
  FValue = std::move(Value);
  size_t N = FValue.size();
  // A trailing '*' sets the ending flag, while the general flag needs a '*' before the last unit:
  // "ab*" sets only the first, "a*b" only the second, a lone "*" only the first and "**" both.
  FContainsEndingWildCard = N > 0 && FValue[N - 1] == u'*';
  FContainsWildCard = N > 1 && FValue.find(u'*') < N - 1;
}

TQRVWordList::TQRVWordList(uint32_t CollationToUse) : FCollation(CollationToUse) {}

TQRVWordList::~TQRVWordList() = default;

TQRVWord& TQRVWordList::Words(int32_t Index) {
  if (Index < 0 || Index >= FNumWords) RaiseListIndexError(Index);
  return *FWords[static_cast<size_t>(Index)];
}

const TQRVWord& TQRVWordList::Words(int32_t Index) const {
  if (Index < 0 || Index >= FNumWords) RaiseListIndexError(Index);
  return *FWords[static_cast<size_t>(Index)];
}

bool TQRVWordList::Find(std::u16string_view Value, int32_t PartialLength, int32_t& Index) const {
  // Binary search that relies on FWords staying sorted by FCollation, which Add keeps and Sort
  // restores; a positive PartialLength limits the comparison, anything else becomes 0.
  int32_t Lo = 0, Hi = FNumWords - 1;
  int32_t Mid = 0, Last = 0;
  while (Lo <= Hi) {
    Mid = (Lo + Hi) / 2;
    Last = CompareTextCollated(FCollation, FWords[static_cast<size_t>(Mid)]->Value(), Value,
                               PartialLength > 0 ? PartialLength : 0, false);
    if (Last < 0) {
      Lo = Mid + 1;
    } else if (Last > 0) {
      Hi = Mid - 1;
    } else {
      Index = Mid;
      return true;
    }
  }
  // On a miss Index becomes the insertion point: for words "b","d" and value "c", Mid 0 compares
  // low and Mid 1 compares high, so Index is 1; an empty list gives 0.
  Index = Last < 0 ? Mid + 1 : Mid;
  return false;
}

void TQRVWordList::Add(const std::u16string& Value) {
  int32_t Index = 0;
  // A word that the collation deems equal to an existing one is not added twice.
  if (Find(Value, 0, Index)) return;
  // FWordsCapacity only tracks steps of 64, and ReserveFor decides the real storage.
  if (FNumWords >= FWordsCapacity) {
    FWordsCapacity = RoundUpToMultiple(FNumWords + 1, 64);
    ReserveFor(FWords, FWordsCapacity);
  }
  // Inserting at the index Find returned keeps the list sorted.
  FWords.insert(FWords.begin() + Index, std::make_unique<TQRVWord>(Value));
  ++FNumWords;
}

void TQRVWordList::Remove(const std::u16string& Value) {
  int32_t Index = 0;
  if (!Find(Value, 0, Index)) return;
  FWords.erase(FWords.begin() + Index);
  --FNumWords;
}

bool TQRVWordList::Search(const std::u16string& Value, int32_t PartialLength) const {
  int32_t Index = 0;
  return Find(Value, PartialLength, Index);
}

void TQRVWordList::Sort() {
  // A merge sort stays within bounds whatever the comparison answers.
  std::stable_sort(FWords.begin(), FWords.end(), [this](const auto& A, const auto& B) {
    return CompareTextCollated(FCollation, A->Value(), B->Value(), 0, false) < 0;
  });
}

std::unique_ptr<TQRVWordList> TQRVWordList::Difference(const TQRVWordList& CompareWordList) const {
  // The result uses this list's collation, while each lookup in CompareWordList uses that list's
  // own; Add leaves the result sorted and free of repeats.
  auto Result = std::make_unique<TQRVWordList>(FCollation);
  for (const auto& W : FWords)
    if (!CompareWordList.Search(W->Value(), 0)) Result->Add(W->Value());
  return Result;
}

std::u16string TQRVWordList::ConvertToString(std::u16string_view Separator) const {
  TQRVStringBuilder Builder;
  for (int32_t I = 0; I < FNumWords; ++I) {
    // The separator goes only between words, so an empty list yields an empty string.
    if (I > 0) Builder.Append(Separator);
    Builder.Append(FWords[static_cast<size_t>(I)]->Value());
  }
  return Builder.ToString();
}

void TQRVWordList::ConvertFromString(std::u16string_view Value, std::u16string_view Separator) {
  // With no separator the whole value becomes one word.
  if (Separator.empty()) {
    Add(std::u16string(Value));
    return;
  }
  size_t From = 0;
  for (;;) {
    size_t P = Value.find(Separator, From);
    // Every piece is added, empty ones included, so "a;;b" or a trailing ";" yields an empty word;
    // Add still drops repeats.
    Add(std::u16string(Value.substr(From, P == std::u16string_view::npos ? P : P - From)));
    if (P == std::u16string_view::npos) break;
    From = P + Separator.size();
  }
}

bool TQRVWordList::ContainsWildcardWords() const {
  return std::any_of(FWords.begin(), FWords.end(), [](const auto& W) { return W->ContainsWildCard(); });
}

bool TQRVWordList::ContainsEndingWildcardWords() const {
  return std::any_of(FWords.begin(), FWords.end(), [](const auto& W) { return W->ContainsEndingWildCard(); });
}

// ---------------------------------------------------------------------------
// Strings list

void TQRVStringsList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= FCount) RaiseListIndexError(Index);
}

const std::u16string& TQRVStringsList::Strings(int32_t Index) const {
  CheckIndex(Index);
  return FStrings[static_cast<size_t>(Index)];
}

void TQRVStringsList::Grow(int32_t Needed) {
  // Only FCapacity is rounded up by CapacityStep(); FCount stays the number of strings actually
  // held in FStrings.
  if (Needed <= FCapacity) return;
  FCapacity = RoundUpToMultiple(Needed, CapacityStep());
  ReserveFor(FStrings, FCapacity);
}

// The NoChange forms skip Changed() so that bulk operations can notify once at the end.
void TQRVStringsList::AddNoChange(const std::u16string& Value) {
  Grow(FCount + 1);
  FStrings.push_back(Value);
  ++FCount;
}

void TQRVStringsList::ClearNoChange() {
  FStrings.clear();
  FCount = 0;
}

void TQRVStringsList::Add(const std::u16string& Value) {
  AddNoChange(Value);
  Changed();
}

void TQRVStringsList::Delete(int32_t Index) {
  CheckIndex(Index);
  FStrings.erase(FStrings.begin() + Index);
  --FCount;
  Changed();
}

bool TQRVStringsList::Remove(const std::u16string& Value) {
  // Matching ignores case, and only the first match is removed, through Delete, so Changed()
  // fires.
  for (int32_t I = 0; I < FCount; ++I) {
    if (TextEqualsNoCase(FStrings[static_cast<size_t>(I)], Value)) {
      Delete(I);
      return true;
    }
  }
  return false;
}

int32_t TQRVStringsList::IndexOf(const std::u16string& Value) const {
  for (int32_t I = 0; I < FCount; ++I)
    if (CompareStrings(FStrings[static_cast<size_t>(I)], Value)) return I;
  return -1;
}

void TQRVStringsList::Clear() {
  ClearNoChange();
  Changed();
}

void TQRVStringsList::Assign(const TQRVStringsList& Source) {
  // Assigning a list to itself copies nothing but still calls Changed().
  if (&Source != this) {
    ClearNoChange();
    Grow(Source.FCount);
    FStrings = Source.FStrings;
    FCount = Source.FCount;
  }
  Changed();
}

void TQRVStringsList::Assign(const host::TStrings& Source) {
  ClearNoChange();
  Grow(Source.Count());
  for (int32_t I = 0; I < Source.Count(); ++I) AddNoChange(Source.Strings(I));
  Changed();
}

void TQRVStringsList::AssignTo(host::TStrings& Dest) const {
  Dest.Clear();
  Dest.SetCapacity(FCount);
  for (const std::u16string& S : FStrings) Dest.Add(S);
}

void TQRVStringsList::Save(TQRVMemoryStream& Stream) const {
  Stream.WriteInteger(FCount);
  for (const std::u16string& S : FStrings) Stream.WriteString(S, 0, false, 0);
}

void TQRVStringsList::Load(TQRVMemoryStream& Stream) {
  // Loading rebuilds the list without calling Changed().
  ClearNoChange();
  int32_t N = Stream.ReadInteger();
  // Every string written carries a 4-byte length: a count that claims
  // more strings than the stream can hold stops where the data ends.
  for (int32_t I = 0; I < N && Stream.Available() >= 4; ++I) {
    std::u16string S;
    Stream.ReadString(S, false, 0);
    AddNoChange(S);
  }
}

// Name and value split at the first '=': "a=b=c" gives "a" and "b=c", and a string with no '='
// gives empty for both.
std::u16string TQRVStringsList::GetName(int32_t Index) const { return ExtractName(Strings(Index)); }

std::u16string TQRVStringsList::GetValueFromIndex(int32_t Index) const { return ExtractValue(Strings(Index)); }

std::u16string TQRVStringsList::GetValue(const std::u16string& Name) const {
  for (const std::u16string& S : FStrings)
    if (CompareStrings(ExtractName(S), Name)) return ExtractValue(S);
  // A missing name and an empty value both return an empty string.
  return {};
}

void TQRVStringsList::SetValue(const std::u16string& Name, const std::u16string& Value) {
  // Only an existing entry is rewritten, keeping its stored spelling of the name; an unknown name
  // adds nothing, and Changed() is not called.
  for (std::u16string& S : FStrings) {
    std::u16string Own = ExtractName(S);
    if (CompareStrings(Own, Name)) {
      S = Own + u"=" + Value;
      return;
    }
  }
}

std::u16string TQRVStringsList::CommaText() const {
  TQRVStringBuilder Builder;
  for (const std::u16string& S : FStrings) AppendWithSeparator(QuoteText(S, u'"'), Builder, u",");
  return Builder.ToString();
}

void TQRVStringsList::SetCommaText(std::u16string_view Value) {
  // Clear and each Add call Changed(), so there is one notification for the clear plus one per
  // item.
  Clear();
  size_t I = 0;
  while (I < Value.size()) {
    size_t Start, End;
    // A quoted item runs to its closing quote: in a,"b,""c""" the second item is b,""c"" until
    // UndoubleChar turns it into b,"c".
    if (Value[I] == u'"') {
      Start = ++I;
      // Two quotes in a row stand for one; an unclosed quote runs to the end.
      while (I < Value.size()) {
        if (Value[I] == u'"') {
          if (I + 1 < Value.size() && Value[I + 1] == u'"') {
            I += 2;
            continue;
          }
          break;
        }
        ++I;
      }
      End = I;
      if (I < Value.size()) ++I;  // the closing quote
      // Text after a closing quote that is not a comma starts the next item.
      if (I < Value.size() && Value[I] == u',') ++I;
    } else {
      Start = I;
      while (I < Value.size() && Value[I] != u',') ++I;
      End = I;
      if (I < Value.size()) ++I;  // the comma
    }
    Add(UndoubleChar(u'"', Value.substr(Start, End - Start)));
  }
}

std::u16string TQRVStringsList::Text() const { return JoinLines(FStrings, FCount); }

// Case-insensitive; IndexOf, GetValue and SetValue all match through it.
bool TQRVStringsList::CompareStrings(const std::u16string& S1, const std::u16string& S2) const {
  return TextEqualsNoCase(S1, S2);
}

std::u16string TQRVStringsList::QuoteIfNeeded(const std::u16string& S) const {
  // Quoting is needed for a double quote, a comma or any code from 0 to 32.
  bool Needed = std::any_of(S.begin(), S.end(),
                            [](char16_t C) { return C == u'"' || CommaTextDelimiterChars().CharInSet(C); });
  return Needed ? QuoteText(S, u'"') : S;
}

std::u16string TQRVStringsList::ExtractName(const std::u16string& S) const {
  size_t P = S.find(u'=');
  return P == std::u16string::npos ? std::u16string() : S.substr(0, P);
}

std::u16string TQRVStringsList::ExtractValue(const std::u16string& S) const {
  size_t P = S.find(u'=');
  return P == std::u16string::npos ? std::u16string() : S.substr(P + 1);
}

}  // namespace qrv
