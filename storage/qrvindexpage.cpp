#include "storage/qrvindexpage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

#include "catalog/qrvindex.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexkey.h"

namespace qrv {

namespace {

constexpr int32_t KeyRowCountsStep = 64;
constexpr int32_t InnerHeaderSize = 7;
constexpr int32_t LeafHeaderSize = 11;
constexpr int32_t NumberBytes = 4;
constexpr int32_t RowCountBytes = 2;
constexpr int32_t RowEntryBytes = 8;

std::u16string IntText(int64_t Value) {
  std::string S = std::to_string(Value);
  return std::u16string(S.begin(), S.end());
}

// The searched values' side of a key comparison, read once for a whole
// halving search: each probe then reads only the page entry's bytes, where
// the key's own Compare asked both sides (and the index column's
// collation) again for every probe. It stands in for Key.Compare(Values,
// PartialLength, CaseInsensitive) only where both sides of every compared
// column are texts of one character set, ANSI or Unicode, the common key;
// anything else (other types, mixed character sets, a value missing, a
// Unicode column longer than the probe's buffer) leaves the probe unusable
// and the search compares through the values as before.
class TTextKeyProbe {
 public:
  TTextKeyProbe(TQRVIndexKey& Key, TQRVValues& Values, int32_t PartialLength, bool CaseInsensitive)
      : FCaseInsensitive(CaseInsensitive) {
    if (Key.Count() == 0 || Values.Count() == 0) return;
    const int32_t N = std::min(Key.Count(), Values.Count());
    if (N > MaxColumns) return;
    for (int32_t I = 0; I < N; ++I) {
      // Every value of an index key is one of its slots.
      auto* Entry = static_cast<TQRVIndexKeyValue*>(Key.Items(I));
      TQRVValue* Searched = Values.Items(I);
      if (Entry == nullptr || Searched == nullptr || !IsText(*Entry) ||
          Searched->DataType() != dtCharacter || Searched->CharacterSet() != Entry->CharacterSet())
        return;
      TColumn& C = FColumns[static_cast<size_t>(I)];
      C.Entry = Entry;
      C.Wide = Entry->CharacterSet() == csUnicode;
      if (C.Wide && Entry->ColumnLength() > MaxWideUnits) return;
      C.Collation = static_cast<uint32_t>(Key.GetColumnCollation(I));
      C.Descending = Key.GetColumnDescending(I);
      // A partial key is partial only in its last value.
      C.Partial = I == Values.Count() - 1 ? PartialLength : 0;
      C.Null = Searched->GetNull();
      C.Chars = nullptr;
      C.WideChars = nullptr;
      C.Count = 0;
      // Binary order that ignores no case compares the units themselves:
      // the searched side's length rule is applied here once.
      C.Binary = CollationToLocale(C.Collation) == 0 && !CaseInsensitive &&
                 !IsBitSet(C.Collation, CollationCaseInsensitiveBit);
      if (C.Null) continue;
      if (C.Wide) {
        C.WideChars = Searched->GetRawWideChars(C.Count);
        if (C.Binary) C.Count = LengthByRule(C.WideChars, C.Count, C.Partial);
      } else {
        C.Chars = Searched->GetRawAnsiChars(C.Count);
        if (C.Binary) C.Count = LengthByRule(C.Chars, C.Count, C.Partial);
      }
    }
    FCount = N;
    FUsable = true;
  }

  bool Usable() const { return FUsable; }

  // The entry at EntryOffset of the page bytes against the searched
  // values, as the key's Compare answers when it stands there: NULL
  // first, then the collated texts, descending columns reversed.
  int32_t Compare(const uint8_t* Page, int64_t PageSize, int32_t EntryOffset) {
    for (int32_t I = 0; I < FCount; ++I) {
      TColumn& C = FColumns[static_cast<size_t>(I)];
      const uint8_t* Bytes = nullptr;
      int32_t Count = 0;
      const bool EntryNull = !C.Entry->TextAt(Page, PageSize, EntryOffset, Bytes, Count);
      int32_t Result = 0;
      if (EntryNull || C.Null) {
        Result = EntryNull == C.Null ? 0 : (EntryNull ? -1 : 1);
      } else if (C.Binary) {
        Result = C.Wide ? CompareWideBinary(Bytes, Count, C) : CompareAnsiBinary(Bytes, Count, C);
      } else if (C.Wide) {
        // The page's units may stand at any byte offset: they are copied
        // to aligned storage before the comparison reads them.
        const int32_t Units = std::min(Count, MaxWideUnits);
        if constexpr (std::endian::native == std::endian::little) {
          if (Units > 0) std::memcpy(FWide, Bytes, static_cast<size_t>(Units) * 2);
        } else {
          for (int32_t U = 0; U < Units; ++U)
            FWide[U] = static_cast<char16_t>(Bytes[2 * U] | (Bytes[2 * U + 1] << 8));
        }
        Result = CompareBufferCollated(C.Collation, FWide, Units, C.WideChars, C.Count, FCaseInsensitive, C.Partial);
      } else {
        Result = CompareAnsiCollated(C.Collation, reinterpret_cast<const char*>(Bytes), Count, C.Chars, C.Count,
                                     FCaseInsensitive, C.Partial);
      }
      if (Result != 0) return C.Descending ? -Result : Result;
    }
    return 0;
  }

 private:
  static constexpr int32_t MaxColumns = 8;
  // Longer Unicode key columns are rare: their searches take the values'
  // path instead of a larger buffer on every search's stack.
  static constexpr int32_t MaxWideUnits = 512;
  struct TColumn {
    // Left unset: the constructor fills the columns it uses, and a search
    // builds a probe on every page it passes.
    TQRVIndexKeyValue* Entry;
    uint32_t Collation;
    bool Descending;
    bool Wide;
    bool Binary;
    int32_t Partial;
    bool Null;
    const char* Chars;
    const char16_t* WideChars;
    // For a binary column, the length after the rule below.
    int32_t Count;
  };

  // The binary comparison's length rule: a partial search counts its
  // first Partial characters, a whole one leaves out trailing blanks.
  template <class TUnitAt>
  static int32_t LengthByRule(int32_t Count, int32_t Partial, TUnitAt&& UnitAt) {
    if (Partial > 0) return std::min(Count, Partial);
    while (Count > 0 && UnitAt(Count - 1) == ' ') --Count;
    return Count;
  }
  template <class Unit>
  static int32_t LengthByRule(const Unit* Units, int32_t Count, int32_t Partial) {
    return LengthByRule(Count, Partial, [Units](int32_t I) { return Units[I]; });
  }

  static int32_t Sign(int32_t Value) { return Value > 0 ? 1 : (Value < 0 ? -1 : 0); }

  // The entry's ANSI text against the searched one as unsigned bytes,
  // then by length: the binary collation's order.
  static int32_t CompareAnsiBinary(const uint8_t* Bytes, int32_t Count, const TColumn& C) {
    const int32_t Length = LengthByRule(Bytes, Count, C.Partial);
    const int32_t Common = std::min(Length, C.Count);
    if (Common > 0)
      if (const int R = std::memcmp(Bytes, C.Chars, static_cast<size_t>(Common)); R != 0) return Sign(R);
    return Sign(Length - C.Count);
  }

  // The same for Unicode: the page's little-endian units, read where they
  // lie (at any byte offset), against the searched units.
  static int32_t CompareWideBinary(const uint8_t* Bytes, int32_t Count, const TColumn& C) {
    const auto UnitAt = [Bytes](int32_t I) {
      return static_cast<char16_t>(Bytes[2 * I] | (Bytes[2 * I + 1] << 8));
    };
    const int32_t Length = LengthByRule(Count, C.Partial, UnitAt);
    const int32_t Common = std::min(Length, C.Count);
    for (int32_t I = 0; I < Common; ++I) {
      const char16_t Unit = UnitAt(I);
      if (Unit != C.WideChars[I]) return Unit > C.WideChars[I] ? 1 : -1;
    }
    return Sign(Length - C.Count);
  }

  static bool IsText(TQRVValue& Value) {
    return Value.DataType() == dtCharacter &&
           (Value.CharacterSet() == csAnsi || Value.CharacterSet() == csUnicode);
  }

  TColumn FColumns[MaxColumns];
  // Not cleared: a comparison writes the units it then reads.
  char16_t FWide[MaxWideUnits];
  int32_t FCount = 0;
  bool FCaseInsensitive = false;
  bool FUsable = false;
};

}  // namespace

int32_t TQRVScalarKeyProbe::CompareKey(TQRVIndexKey& Key) const {
  TQRVIndexPage& Page = *Key.IndexPage();
  return Compare(Page.BufferStream().Memory(), Page.BufferStream().Size(), Page.KeyEntryOffset(Key.KeyIndex()));
}

bool TQRVScalarKeyProbe::EntryHasNull(TQRVIndexKey& Key, int32_t Columns) const {
  TQRVIndexPage& Page = *Key.IndexPage();
  const uint8_t* Bytes = Page.BufferStream().Memory();
  const int64_t Size = Page.BufferStream().Size();
  const int32_t EntryOffset = Page.KeyEntryOffset(Key.KeyIndex());
  for (int32_t I = 0; I < std::min(Columns, FCount); ++I) {
    const TColumn& C = FColumns[static_cast<size_t>(I)];
    int64_t Value = 0;
    if (!C.Entry->ScalarAt(Bytes, Size, EntryOffset, C.Width, Value)) return true;
  }
  return false;
}

namespace {

// The halving search every search of a page makes: CompareAt(I) answers
// entry I against the searched key. Mid ends on the last entry compared
// (-1 for none), and the answer is that comparison's.
template <class TCompareAt>
int32_t HalvingSearch(int32_t Count, bool StopOnEqual, bool EqualGoesRight, int32_t& Mid, TCompareAt&& CompareAt) {
  int32_t Lo = 0;
  int32_t Hi = Count - 1;
  int32_t Result = 1;
  Mid = -1;
  while (Lo <= Hi) {
    Mid = Lo + (Hi - Lo) / 2;
    Result = CompareAt(Mid);
    if (Result == 0 && StopOnEqual) break;
    if (Result < 0 || (Result == 0 && EqualGoesRight))
      Lo = Mid + 1;
    else
      Hi = Mid - 1;
  }
  return Result;
}

}  // namespace

bool TQRVScalarKeyProbe::SearchOne(const uint8_t* Page, int64_t PageSize, int32_t First, int32_t Stride,
                                   int32_t Count, bool StopOnEqual, bool EqualGoesRight, int32_t& Mid,
                                   int32_t& Result) const {
  if (FCount != 1 || Count < 1 || Page == nullptr || Stride < 0) return false;
  const TColumn& C = FColumns[0];
  constexpr int32_t Presence = 1;
  const int64_t Start = int64_t{First} + C.Entry->KeyOffset();
  if (C.Boolean || C.Null || C.Entry->ColumnSize() < C.Width || Start < 0 ||
      Start + int64_t{Count - 1} * Stride + Presence + C.Entry->ColumnSize() > PageSize)
    return false;
  // Every entry lies inside the page: each probe reads its presence byte
  // and its number where they stand, a NULL entry first.
  const uint8_t* Entries = Page + Start;
  const int32_t Width = C.Width;
  const int64_t Searched = C.Value;
  const int32_t Sign = C.Descending ? -1 : 1;
  Result = HalvingSearch(Count, StopOnEqual, EqualGoesRight, Mid, [&](int32_t Index) {
    const uint8_t* Slot = Entries + static_cast<int64_t>(Index) * Stride;
    if (Slot[0] == 0) return -Sign;
    const int64_t Value = ReadIndexLE(Slot + Presence, Width);
    return (Value < Searched ? -1 : (Value > Searched ? 1 : 0)) * Sign;
  });
  return true;
}

namespace {

// A halving search over the page's entries with Probe standing in for the
// key's Compare; the key is moved once, to the last entry compared, where
// the search through the values leaves it too.
template <class TProbe>
int32_t ProbeSearch(TProbe& Probe, TQRVIndexKey& SearchKey, int32_t KeyCount, bool StopOnEqual, bool EqualGoesRight,
                    bool LastFirst) {
  TQRVIndexPage& Page = *SearchKey.IndexPage();
  const uint8_t* Bytes = Page.BufferStream().Memory();
  const int64_t Size = Page.BufferStream().Size();
  if (LastFirst && KeyCount > 0) {
    const int32_t Last = Probe.Compare(Bytes, Size, Page.KeyEntryOffset(KeyCount - 1));
    if (Last < 0) {
      SearchKey.MoveTo(KeyCount - 1);
      return Last;
    }
  }
  int32_t Result = 1;
  int32_t Mid = -1;
  if constexpr (std::is_same_v<TProbe, TQRVScalarKeyProbe>) {
    // One number (a primary key, a join's lookup) is searched in its bytes.
    if (Probe.SearchOne(Bytes, Size, Page.KeyEntryOffset(0), Page.KeyEntryOffset(1) - Page.KeyEntryOffset(0),
                        KeyCount, StopOnEqual, EqualGoesRight, Mid, Result)) {
      if (Mid >= 0) SearchKey.MoveTo(Mid);
      return Result;
    }
  }
  Result = HalvingSearch(KeyCount, StopOnEqual, EqualGoesRight, Mid,
                         [&](int32_t Index) { return Probe.Compare(Bytes, Size, Page.KeyEntryOffset(Index)); });
  if (Mid >= 0) SearchKey.MoveTo(Mid);
  return Result;
}

}  // namespace

TQRVIndexPage::TQRVIndexPage(TQRVIndexManager& Owner)
    : TQRVTableFileBuffer(&Owner), FIndexManager(&Owner), FOwnerIndex(Owner.ActiveIndex()) {
  UpdateLayout();
  FTotalPageSize = FHeaderSize;
  GrowKeyRowCounts(1);
}

TQRVIndexPage::~TQRVIndexPage() = default;

bool TQRVIndexPage::IsTextIndex() const { return FOwnerIndex != nullptr && FOwnerIndex->IndexType() == itTextIndex; }

void TQRVIndexPage::UpdateLayout() {
  FHeaderSize = FPageType == ptRoot || FPageType == ptInternal ? InnerHeaderSize : LeafHeaderSize;
  const bool Unique = FOwnerIndex != nullptr && FOwnerIndex->UniqueKeys();
  FKeySize = FOwnerIndex != nullptr ? FOwnerIndex->KeySize() : 0;
  FKeyStreamSize = FKeySize + (Unique ? NumberBytes : RowCountBytes);
  FRowStreamSize = Unique ? 0 : RowEntryBytes;
}

int32_t TQRVIndexPage::PageSize() { return FIndexManager->BufferSize(); }

int32_t TQRVIndexPage::MaxKeyCount() {
  const int32_t EntryBytes = FKeyStreamSize + FRowStreamSize;
  if (EntryBytes <= 0) return 0;
  return std::min((PageSize() - FHeaderSize) / EntryBytes, MaxIndexPageKeys);
}

int32_t TQRVIndexPage::KeyRows(int32_t KeyIndex) const {
  if (UniqueKeys()) return 1;
  if (KeyIndex < 0 || KeyIndex >= FKeyCount) return 0;
  return FKeyRowCounts[static_cast<size_t>(KeyIndex) + 1] - FKeyRowCounts[static_cast<size_t>(KeyIndex)];
}

bool TQRVIndexPage::Overflowed() {
  if (FTotalPageSize > PageSize() || FKeyCount > MaxIndexPageKeys) return true;
  // Only a page with more rows than a key may hold can hold such a key.
  if (UniqueKeys() || FRowCount <= MaxIndexKeyRows) return false;
  for (int32_t I = 0; I < FKeyCount; ++I)
    if (KeyRows(I) > MaxIndexKeyRows) return true;
  return false;
}

void TQRVIndexPage::SetPageType(uint8_t Value) {
  if (Value == FPageType) return;
  const int32_t OldHeaderSize = FHeaderSize;
  FPageType = Value;
  UpdateLayout();
  // The entries stay where they are; the used size follows the header.
  FTotalPageSize += FHeaderSize - OldHeaderSize;
  SetModified(true);
}

void TQRVIndexPage::SetPriorNumber(int32_t Value) {
  if (Value == FPriorNumber) return;
  FPriorNumber = Value;
  SetModified(true);
}

void TQRVIndexPage::SetKeyCount(int32_t Value) {
  if (Value == FKeyCount) return;
  FKeyCount = Value;
  if (!UniqueKeys()) GrowKeyRowCounts(FKeyCount + 1);
  SetModified(true);
}

void TQRVIndexPage::ReserveKeyRowCounts(int32_t Count) {
  const auto Capacity = static_cast<size_t>((Count + KeyRowCountsStep - 1) / KeyRowCountsStep * KeyRowCountsStep);
  if (FKeyRowCounts.capacity() < Capacity) FKeyRowCounts.reserve(Capacity);
}

void TQRVIndexPage::GrowKeyRowCounts(int32_t Count) {
  ReserveKeyRowCounts(Count);
  FKeyRowCounts.resize(static_cast<size_t>(Count), 0);
}

uint8_t* TQRVIndexPage::At(int32_t Offset, int32_t Width) {
  TQRVMemoryStream& Stream = BufferStream();
  if (Offset < 0 || Offset + Width > Stream.Size()) RaiseInvalidStreamPosition();
  return Stream.Memory() + Offset;
}

int32_t TQRVIndexPage::ReadInt32(int32_t Offset) { return static_cast<int32_t>(ReadIndexLE(At(Offset, 4), 4)); }

void TQRVIndexPage::WriteInt32(int32_t Offset, int32_t Value) { WriteIndexLE(At(Offset, 4), Value, 4); }

uint16_t TQRVIndexPage::ReadUInt16(int32_t Offset) { return static_cast<uint16_t>(ReadIndexLE(At(Offset, 2), 2)); }

void TQRVIndexPage::WriteUInt16(int32_t Offset, uint16_t Value) { WriteIndexLE(At(Offset, 2), Value, 2); }

void TQRVIndexPage::EnsureStreamSize(int32_t Size) {
  TQRVMemoryStream* Stream = &BufferStream();
  if (Stream->Size() < Size) Stream->SetSize(Size);
}

void TQRVIndexPage::OpenSpace(int32_t Offset, int32_t Count, int32_t UsedSize) {
  EnsureStreamSize(UsedSize + Count);
  uint8_t* M = BufferStream().Memory();
  if (UsedSize > Offset) std::memmove(M + Offset + Count, M + Offset, static_cast<size_t>(UsedSize - Offset));
}

void TQRVIndexPage::CloseSpace(int32_t Offset, int32_t Count, int32_t UsedSize) {
  uint8_t* M = BufferStream().Memory();
  if (UsedSize > Offset + Count)
    std::memmove(M + Offset, M + Offset + Count, static_cast<size_t>(UsedSize - Offset - Count));
}

void TQRVIndexPage::RaiseEmpty() {
  FIndexManager->RaiseCorrupt(FormatMsg(Detail601IsEmpty, {FIndexManager->BufferName()}));
}

void TQRVIndexPage::RaiseKeyCount(int32_t Count) {
  FIndexManager->RaiseCorrupt(
      FormatMsg(Detail601InvalidKeyCount, {FIndexManager->BufferName(), IntText(Number()), IntText(Count)}));
}

void TQRVIndexPage::RebuildKeyRowCounts() {
  if (UniqueKeys()) {
    FRowCount = FKeyCount;
    FTotalPageSize = FHeaderSize + FKeyCount * FKeyStreamSize;
    return;
  }
  GrowKeyRowCounts(FKeyCount + 1);
  int32_t Sum = 0;
  for (int32_t I = 0; I < FKeyCount; ++I) {
    FKeyRowCounts[static_cast<size_t>(I)] = Sum;
    Sum += ReadUInt16(KeyEntryOffset(I) + FKeySize);
  }
  FKeyRowCounts[static_cast<size_t>(FKeyCount)] = Sum;
  FRowCount = Sum;
  FTotalPageSize = FHeaderSize + FKeyCount * FKeyStreamSize + FRowCount * FRowStreamSize;
}

void TQRVIndexPage::Save(TQRVMemoryStream& Stream) {
  // An insert that failed before its split leaves an overflowed page in the
  // cache; written, it would spill into the next page or wrap its 16-bit
  // counts. The caller's undo rereads the index instead.
  if (Overflowed()) RaiseKeyCount(FKeyCount);
  TQRVTableFileBuffer::Save(Stream);
  if (Stream.Size() < FHeaderSize) Stream.SetSize(FHeaderSize);
  Stream.SetPosition(4);
  Stream.WriteByte(FPageType);
  if (IsLeaf()) Stream.WriteInteger(FPriorNumber);
  Stream.WriteWord(static_cast<uint16_t>(std::min(FKeyCount, MaxIndexPageKeys)));
}

void TQRVIndexPage::Load(TQRVMemoryStream& Stream) {
  TQRVTableFileBuffer::Load(Stream);
  if (FIndexManager->ReadingFreePage()) {
    // Only the free-list link counts; the rest belongs to no index.
    FOwnerIndex = FIndexManager->ActiveIndex();
    FPageType = ptRootLeaf;
    UpdateLayout();
    FPriorNumber = 0;
    FKeyCount = 0;
    RebuildKeyRowCounts();
    SetModified(false);
    return;
  }
  const int32_t Available = std::min(Stream.Size(), PageSize());
  if (Available < LeafHeaderSize) RaiseKeyCount(0);
  const uint8_t* M = Stream.Memory();
  const uint8_t Type = M[4];
  if (Type > ptRootLeaf) RaiseKeyCount(M[9] | (M[10] << 8));
  FOwnerIndex = FIndexManager->ActiveIndex();
  FPageType = Type;
  UpdateLayout();
  if (IsLeaf()) {
    FPriorNumber = static_cast<int32_t>(ReadIndexLE(M + 5, 4));
  } else {
    FPriorNumber = 0;
  }
  const int32_t CountOffset = FHeaderSize - 2;
  FKeyCount = M[CountOffset] | (M[CountOffset + 1] << 8);
  // The counts must describe bytes inside the page before any key is read.
  if (int64_t{FHeaderSize} + int64_t{FKeyCount} * FKeyStreamSize > Available) RaiseKeyCount(FKeyCount);
  if (!UniqueKeys())
    for (int32_t I = 0; I < FKeyCount; ++I)
      if (ReadUInt16(KeyEntryOffset(I) + FKeySize) == 0) RaiseKeyCount(FKeyCount);
  RebuildKeyRowCounts();
  if (FTotalPageSize > Available) RaiseKeyCount(FKeyCount);
  SetModified(false);
}

void TQRVIndexPage::Initialize() {
  TQRVTableFileBuffer::Initialize();
  FOwnerIndex = FIndexManager->ActiveIndex();
  FPageType = ptRootLeaf;
  UpdateLayout();
  FPriorNumber = 0;
  FKeyCount = 0;
  FRowCount = 0;
  GrowKeyRowCounts(1);
  FKeyRowCounts[0] = 0;
  FTotalPageSize = FHeaderSize;
}

void TQRVIndexPage::Assign(TQRVIndexPage& FromPage) {
  TQRVTableFileBuffer::Assign(FromPage);
  AssignFields(FromPage);
}

void TQRVIndexPage::AssignForReading(TQRVIndexPage& FromPage) {
  // Header, keys and rows fill the page from its start: a parsed page's
  // entries end at its total size. A page not parsed yet, or whose sizes
  // do not hold together, is copied whole.
  const int32_t Used = FromPage.FTotalPageSize;
  if (!FromPage.LoadFlag() || Used < FromPage.FHeaderSize || Used > FromPage.BufferStream().Size()) {
    Assign(FromPage);
    return;
  }
  // What the buffer's own Assign takes, but only the used bytes; the
  // number goes before the modified mark, which setting it may change.
  SetNumber(FromPage.Number());
  SetNextNumber(FromPage.NextNumber());
  SetModified(FromPage.Modified());
  const int32_t Count = std::min(BufferStream().Size(), Used);
  std::memcpy(BufferStream().Memory(), FromPage.BufferStream().Memory(), static_cast<size_t>(Count));
  AssignFields(FromPage);
}

void TQRVIndexPage::AssignFields(TQRVIndexPage& FromPage) {
  FOwnerIndex = FromPage.FOwnerIndex;
  FPageType = FromPage.FPageType;
  FHeaderSize = FromPage.FHeaderSize;
  FKeySize = FromPage.FKeySize;
  FKeyStreamSize = FromPage.FKeyStreamSize;
  FRowStreamSize = FromPage.FRowStreamSize;
  FPriorNumber = FromPage.FPriorNumber;
  FKeyCount = FromPage.FKeyCount;
  FRowCount = FromPage.FRowCount;
  if (!UniqueKeys()) {
    GrowKeyRowCounts(FKeyCount + 1);
    std::copy_n(FromPage.FKeyRowCounts.begin(), FKeyCount + 1, FKeyRowCounts.begin());
  }
  FTotalPageSize = FromPage.FTotalPageSize;
}

bool TQRVIndexPage::Compare(TQRVIndexPage& PageToCompare) {
  return TQRVTableFileBuffer::Compare(PageToCompare) && FPageType == PageToCompare.FPageType &&
         FPriorNumber == PageToCompare.FPriorNumber && FKeyCount == PageToCompare.FKeyCount &&
         FRowCount == PageToCompare.FRowCount;
}

int32_t TQRVIndexPage::GetReadAhead(TQRVIndexKey& Key, int32_t Direction, int32_t MaxReadAhead) {
  if (FKeyCount == 0) RaiseEmpty();
  if (MaxReadAhead < 1) return 0;
  int32_t Result = 1;
  int32_t Expected = Key.GetNumber();
  while (Result < MaxReadAhead) {
    const bool Moved = Direction == 1 ? Key.Next() : Key.Prior();
    if (!Moved) break;
    Expected += Direction == 1 ? 1 : -1;
    if (Key.GetNumber() != Expected) {
      // Rest on the last entry counted.
      if (Direction == 1)
        Key.Prior();
      else
        Key.Next();
      break;
    }
    ++Result;
  }
  return Result;
}

// ---- searches --------------------------------------------------------------------

int32_t TQRVIndexPage::BinarySearch(TQRVValues& Values, int32_t PartialLength, bool CaseInsensitive,
                                    TQRVIndexKey& SearchKey, bool StopOnEqual, bool EqualGoesRight,
                                    bool LastFirst) {
  if (SearchKey.IndexPage() != nullptr) {
    // The probes read the entries where they lie.
    TQRVScalarKeyProbe Scalars(SearchKey, Values);
    if (Scalars.Usable()) return ProbeSearch(Scalars, SearchKey, FKeyCount, StopOnEqual, EqualGoesRight, LastFirst);
    TTextKeyProbe Texts(SearchKey, Values, PartialLength, CaseInsensitive);
    if (Texts.Usable()) return ProbeSearch(Texts, SearchKey, FKeyCount, StopOnEqual, EqualGoesRight, LastFirst);
  }
  if (LastFirst && FKeyCount > 0) {
    SearchKey.MoveTo(FKeyCount - 1);
    const int32_t Last = SearchKey.Compare(Values, PartialLength, CaseInsensitive);
    if (Last < 0) return Last;
  }
  int32_t Mid = -1;
  return HalvingSearch(FKeyCount, StopOnEqual, EqualGoesRight, Mid, [&](int32_t Index) {
    SearchKey.MoveTo(Index);
    return SearchKey.Compare(Values, PartialLength, CaseInsensitive);
  });
}

int32_t TQRVIndexPage::SequentialSearch(TQRVValues& Values, int32_t PartialLength, bool CaseInsensitive,
                                        TQRVIndexKey& SearchKey, bool UpperBound) {
  int32_t Result = 1;
  for (int32_t I = 0; I < FKeyCount; ++I) {
    SearchKey.MoveTo(I);
    Result = SearchKey.Compare(Values, PartialLength, CaseInsensitive);
    if (UpperBound ? Result > 0 : Result >= 0) break;
  }
  return Result;
}

int32_t TQRVIndexPage::FinishSearch(TQRVValues& Values, int32_t PartialLength, bool CaseInsensitive,
                                    TQRVIndexKey& SearchKey, int32_t Result, TAfterSearch Mode) {
  const bool StepsForward = Result < 0 || (Result == 0 && (Mode == asNext || Mode == asRangeEnd));
  if (StepsForward) {
    SearchKey.LastRow();
    // On a leaf the answer is the entry after the probed key, which may
    // lie on the next page (the result then stays).
    if (IsLeaf() && Mode != asRangeEnd && SearchKey.Next())
      Result = SearchKey.Compare(Values, PartialLength, CaseInsensitive);
    return Result;
  }
  const bool StepsBack = Mode == asRangeEnd ? Result > 0 : !IsLeaf() && (Result > 0 || Mode == asPartial);
  if (StepsBack) SearchKey.Prior();
  return Result;
}

int32_t TQRVIndexPage::ExactSearch(TQRVValues& Values, bool CaseInsensitive, TQRVIndexKey& SearchKey,
                                   TAfterSearch Mode) {
  if (FKeyCount == 0) RaiseEmpty();
  const int32_t Result = BinarySearch(Values, 0, CaseInsensitive, SearchKey, true, false);
  return FinishSearch(Values, 0, CaseInsensitive, SearchKey, Result, Mode);
}

int32_t TQRVIndexPage::BoundSearch(TQRVValues& Values, int32_t PartialLength, bool CaseInsensitive,
                                   TQRVIndexKey& SearchKey, bool UseSequentialSearch, bool UpperBound,
                                   TAfterSearch Mode) {
  if (FKeyCount == 0) RaiseEmpty();
  const int32_t Result =
      UseSequentialSearch ? SequentialSearch(Values, PartialLength, CaseInsensitive, SearchKey, UpperBound)
                          : BinarySearch(Values, PartialLength, CaseInsensitive, SearchKey, false, UpperBound);
  return FinishSearch(Values, PartialLength, CaseInsensitive, SearchKey, Result, Mode);
}

int32_t TQRVIndexPage::Search(TQRVValues& SearchValues, bool CaseInsensitive, TQRVIndexKey& SearchKey) {
  return ExactSearch(SearchValues, CaseInsensitive, SearchKey, asExact);
}

int32_t TQRVIndexPage::Search(TQRVValues& SearchValues, bool CaseInsensitive, TQRVIndexKey& SearchKey,
                              TQRVScalarKeyProbe& Probe) {
  if (FKeyCount == 0) RaiseEmpty();
  if (SearchKey.IndexPage() == nullptr) return Search(SearchValues, CaseInsensitive, SearchKey);
  const int32_t Result = ProbeSearch(Probe, SearchKey, FKeyCount, true, false, false);
  return FinishSearch(SearchValues, 0, CaseInsensitive, SearchKey, Result, asExact);
}

int32_t TQRVIndexPage::SearchPartial(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                     TQRVIndexKey& SearchKey, bool UseSequentialSearch) {
  return BoundSearch(SearchValues, PartialLength, CaseInsensitive, SearchKey, UseSequentialSearch, false, asPartial);
}

int32_t TQRVIndexPage::SearchNext(TQRVValues& SearchValues, bool CaseInsensitive, TQRVIndexKey& SearchKey) {
  return ExactSearch(SearchValues, CaseInsensitive, SearchKey, asNext);
}

int32_t TQRVIndexPage::SearchNextPartial(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                         TQRVIndexKey& SearchKey, bool UseSequentialSearch) {
  return BoundSearch(SearchValues, PartialLength, CaseInsensitive, SearchKey, UseSequentialSearch, true, asNext);
}

int32_t TQRVIndexPage::SearchRangeStartKey(TQRVKeyValues& SearchKeyValues, TQRVIndexKey& SearchKey) {
  return SearchPartial(SearchKeyValues, 0, false, SearchKey, false);
}

int32_t TQRVIndexPage::SearchRangeEndKey(TQRVKeyValues& SearchKeyValues, TQRVIndexKey& SearchKey) {
  return BoundSearch(SearchKeyValues, 0, false, SearchKey, false, true, asRangeEnd);
}

int32_t TQRVIndexPage::SearchKey(TQRVKeyValues& SearchKeyValues, TQRVIndexKey& SearchKey, bool LastFirst) {
  if (FKeyCount == 0) RaiseEmpty();
  int32_t Result = BinarySearch(SearchKeyValues, 0, false, SearchKey, true, false, LastFirst);
  if (Result != 0) return FinishSearch(SearchKeyValues, 0, false, SearchKey, Result, asExact);
  Result = SearchKey.SearchRow(SearchKeyValues.GetRowID());
  if (Result < 0 && IsLeaf())
    SearchKey.Next();
  else if (Result > 0 && !IsLeaf())
    SearchKey.Prior();
  return Result;
}

int32_t TQRVIndexPage::SearchKeyForInsert(TQRVKeyValues& SearchKeyValues, TQRVIndexKey& SearchKey) {
  SearchKey.First();
  const int32_t Result = BinarySearch(SearchKeyValues, 0, false, SearchKey, true, false, true);
  if (Result < 0)
    SearchKey.MoveTo(SearchKey.KeyIndex() + 1);
  else if (Result == 0)
    SearchKey.SearchRowForInsert(SearchKeyValues.GetRowID());
  return Result;
}

// ---- changes -----------------------------------------------------------------------

void TQRVIndexPage::WriteKey(TQRVIndexKey& Key, TQRVKeyValues& Values) {
  Key.Clear();
  Key.Assign(Values);
  // A NULL value's content holds its type's empty value, as any other
  // writer of the slot leaves it.
  for (int32_t I = 0; I < Key.Count(); ++I) {
    TQRVValue* Value = Key.Items(I);
    if (Value != nullptr && Value->Null()) Value->Clear();
  }
}

void TQRVIndexPage::InsertKey(TQRVKeyValues& NewValues, int32_t NewNumber, TQRVIndexKey& NewKey) {
  NewKey.SetIndexPage(this);
  int32_t Comparison = 1;
  if (FKeyCount == 0)
    NewKey.First();
  else
    Comparison = SearchKeyForInsert(NewValues, NewKey);
  PlaceKey(NewValues, NewNumber, NewKey, Comparison);
}

bool TQRVIndexPage::AppendKey(TQRVKeyValues& NewValues, int32_t NewNumber, TQRVIndexKey& NewKey) {
  // A new key and one row entry, with no split to follow.
  if (FKeyCount == 0 || !IsLeaf() || FTotalPageSize + FKeyStreamSize + FRowStreamSize > PageSize() ||
      FKeyCount >= MaxIndexPageKeys || Overflowed())
    return false;
  NewKey.SetIndexPage(this);
  NewKey.First();
  // The last key is probed first: values past it end the search there, as
  // they do in the insert's own search.
  const int32_t Comparison = BinarySearch(NewValues, 0, false, NewKey, true, false, true);
  if (Comparison >= 0 || NewKey.KeyIndex() != FKeyCount - 1) return false;
  NewKey.MoveTo(FKeyCount);
  PlaceKey(NewValues, NewNumber, NewKey, Comparison);
  return true;
}

void TQRVIndexPage::PlaceKey(TQRVKeyValues& NewValues, int32_t NewNumber, TQRVIndexKey& NewKey, int32_t Comparison) {
  const int32_t K = NewKey.KeyIndex();
  if (UniqueKeys()) {
    if (Comparison == 0)
      FIndexManager->RaiseCorrupt(FormatMsg(Detail601DuplicateKeys, {FOwnerIndex->Name()}));
    OpenSpace(KeyEntryOffset(K), FKeyStreamSize, FTotalPageSize);
    ++FKeyCount;
    ++FRowCount;
    FTotalPageSize += FKeyStreamSize;
    NewKey.SetPosition(K, 0);
    WriteKey(NewKey, NewValues);
    NewKey.SetNumber(NewNumber);
  } else if (Comparison != 0) {
    const int32_t FirstRow = FKeyRowCounts[static_cast<size_t>(K)];
    // Key entry first (the row area moves up), then the row entry at the
    // new key's first-row ordinal, counted with the grown key area.
    OpenSpace(KeyEntryOffset(K), FKeyStreamSize, FTotalPageSize);
    FTotalPageSize += FKeyStreamSize;
    ++FKeyCount;
    OpenSpace(RowEntryOffset(FirstRow), FRowStreamSize, FTotalPageSize);
    FTotalPageSize += FRowStreamSize;
    ReserveKeyRowCounts(FKeyCount + 1);
    FKeyRowCounts.insert(FKeyRowCounts.begin() + K, FirstRow);
    for (int32_t I = K + 1; I <= FKeyCount; ++I) ++FKeyRowCounts[static_cast<size_t>(I)];
    ++FRowCount;
    NewKey.SetPosition(K, 0);
    WriteKey(NewKey, NewValues);
    NewKey.SetNumber(NewNumber);
    NewKey.SetRowCount(1);
  } else {
    const int32_t Row = NewKey.RowIndex();
    // Only a row of this key can be the same entry: one past the key's
    // last row the entry belongs to the next key.
    if (Row < KeyRows(K) && NewKey.GetNumber() == NewNumber) {
      // A word that occurs twice in one row is indexed once.
      if (IsTextIndex()) return;
      FIndexManager->RaiseCorrupt(FormatMsg(Detail601DuplicateKeys, {FOwnerIndex->Name()}));
    }
    const int32_t Ordinal = FKeyRowCounts[static_cast<size_t>(K)] + Row;
    OpenSpace(RowEntryOffset(Ordinal), FRowStreamSize, FTotalPageSize);
    FTotalPageSize += FRowStreamSize;
    for (int32_t I = K + 1; I <= FKeyCount; ++I) ++FKeyRowCounts[static_cast<size_t>(I)];
    ++FRowCount;
    NewKey.SetPosition(K, Row);
    NewKey.SetRowID(NewValues.GetRowID());
    NewKey.SetNumber(NewNumber);
    NewKey.SetRowCount(KeyRows(K));
  }
  if (IsLeaf())
    FIndexManager->IncExternalKeys();
  else if (FPageType == ptInternal)
    FIndexManager->IncInternalKeys();
  SetModified(true);
}

void TQRVIndexPage::DeleteKey(TQRVIndexKey& ExistingKey) {
  const int32_t K = ExistingKey.KeyIndex();
  const int32_t Row = ExistingKey.RowIndex();
  if (K < 0 || K >= FKeyCount) return;
  if (UniqueKeys()) {
    CloseSpace(KeyEntryOffset(K), FKeyStreamSize, FTotalPageSize);
    --FKeyCount;
    FTotalPageSize -= FKeyStreamSize;
  } else {
    const int32_t Rows = KeyRows(K);
    const int32_t Ordinal = FKeyRowCounts[static_cast<size_t>(K)] + Row;
    if (Rows == 1) {
      CloseSpace(RowEntryOffset(Ordinal), FRowStreamSize, FTotalPageSize);
      FTotalPageSize -= FRowStreamSize;
      CloseSpace(KeyEntryOffset(K), FKeyStreamSize, FTotalPageSize);
      FTotalPageSize -= FKeyStreamSize;
      FKeyRowCounts.erase(FKeyRowCounts.begin() + K);
      --FKeyCount;
      for (int32_t I = K; I <= FKeyCount; ++I) --FKeyRowCounts[static_cast<size_t>(I)];
    } else {
      CloseSpace(RowEntryOffset(Ordinal), FRowStreamSize, FTotalPageSize);
      FTotalPageSize -= FRowStreamSize;
      for (int32_t I = K + 1; I <= FKeyCount; ++I) --FKeyRowCounts[static_cast<size_t>(I)];
      WriteUInt16(KeyEntryOffset(K) + FKeySize, static_cast<uint16_t>(std::min(Rows - 1, MaxIndexKeyRows)));
    }
  }
  --FRowCount;
  if (IsLeaf())
    FIndexManager->DecExternalKeys();
  else if (FPageType == ptInternal)
    FIndexManager->DecInternalKeys();
  SetModified(true);
  ExistingKey.SetPosition(K, Row);
}

void TQRVIndexPage::Split(TQRVIndexPage& NewPage) {
  TQRVMemoryStream* NewStream = &NewPage.BufferStream();
  const uint8_t* Memory = BufferStream().Memory();
  if (UniqueKeys()) {
    const int32_t Stay = FKeyCount - FKeyCount / 2;
    const int32_t Move = FKeyCount - Stay;
    NewPage.EnsureStreamSize(NewPage.FHeaderSize + Move * FKeyStreamSize);
    if (Move > 0)
      std::memcpy(NewStream->Memory() + NewPage.FHeaderSize, Memory + KeyEntryOffset(Stay),
                  static_cast<size_t>(Move) * static_cast<size_t>(FKeyStreamSize));
    NewPage.FKeyCount = Move;
    NewPage.RebuildKeyRowCounts();
    NewPage.SetModified(true);
    FKeyCount = Stay;
    RebuildKeyRowCounts();
    SetModified(true);
    return;
  }
  const int32_t Page = PageSize();
  const int32_t Total = FRowCount;
  // The split point a is a row ordinal: rows 0 .. a - 1 stay. It starts in
  // the middle and moves one row at a time until both halves fit their
  // bytes and the 16-bit counts.
  int32_t A = Total - Total / 2;
  int32_t K = 0;
  int32_t R = 0;
  for (int32_t Step = 0; Step <= 2 * Total + 2; ++Step) {
    A = std::clamp(A, 1, std::max(Total - 1, 1));
    auto It = std::upper_bound(FKeyRowCounts.begin(), FKeyRowCounts.begin() + FKeyCount, A);
    K = static_cast<int32_t>(It - FKeyRowCounts.begin()) - 1;
    R = A - FKeyRowCounts[static_cast<size_t>(K)];
    const int32_t Moving = FKeyCount - K;
    const int32_t Staying = K + (R > 0 ? 1 : 0);
    const int64_t NewSize = int64_t{NewPage.FHeaderSize} + int64_t{Moving} * FKeyStreamSize +
                            int64_t{Total - A} * FRowStreamSize;
    const int64_t ThisSize = int64_t{FHeaderSize} + int64_t{Staying} * FKeyStreamSize + int64_t{A} * FRowStreamSize;
    const int32_t NewFirstRows = KeyRows(K) - R;
    const int32_t ThisLastRows = R > 0 ? R : (K > 0 ? KeyRows(K - 1) : 0);
    int32_t Next = A;
    if (NewSize > Page || Moving > MaxIndexPageKeys || NewFirstRows > MaxIndexKeyRows)
      Next = A + 1;
    else if (ThisSize > Page || Staying > MaxIndexPageKeys || ThisLastRows > MaxIndexKeyRows)
      Next = A - 1;
    if (Next == A || Next < 1 || Next > Total - 1) break;
    A = Next;
  }
  const int32_t Moving = FKeyCount - K;
  const int32_t Staying = K + (R > 0 ? 1 : 0);
  const int32_t MovingRows = Total - A;
  NewPage.EnsureStreamSize(NewPage.FHeaderSize + Moving * FKeyStreamSize + MovingRows * FRowStreamSize);
  uint8_t* Dest = NewStream->Memory() + NewPage.FHeaderSize;
  std::memcpy(Dest, Memory + KeyEntryOffset(K), static_cast<size_t>(Moving) * static_cast<size_t>(FKeyStreamSize));
  std::memcpy(Dest + Moving * FKeyStreamSize, Memory + RowEntryOffset(A),
              static_cast<size_t>(MovingRows) * static_cast<size_t>(FRowStreamSize));
  NewPage.FKeyCount = Moving;
  NewPage.WriteUInt16(NewPage.FHeaderSize + FKeySize,
                      static_cast<uint16_t>(std::min(KeyRows(K) - R, MaxIndexKeyRows)));
  NewPage.RebuildKeyRowCounts();
  NewPage.SetModified(true);
  // This page keeps keys 0 .. Staying - 1 and rows 0 .. a - 1; its row
  // area moves down behind the shorter key area.
  if (R > 0) WriteUInt16(KeyEntryOffset(K) + FKeySize, static_cast<uint16_t>(std::min(R, MaxIndexKeyRows)));
  uint8_t* M = BufferStream().Memory();
  std::memmove(M + KeyEntryOffset(Staying), M + RowEntryOffset(0),
               static_cast<size_t>(A) * static_cast<size_t>(FRowStreamSize));
  FKeyCount = Staying;
  RebuildKeyRowCounts();
  SetModified(true);
}

void TQRVIndexPage::Merge(TQRVIndexPage& MergePage, int32_t MergeAdjustKeyCount) {
  const uint8_t* Memory = BufferStream().Memory();
  if (UniqueKeys()) {
    const int32_t Bytes = FKeyCount * FKeyStreamSize;
    MergePage.EnsureStreamSize(MergePage.FTotalPageSize + Bytes);
    if (Bytes > 0)
      std::memcpy(MergePage.BufferStream().Memory() + MergePage.FTotalPageSize, Memory + FHeaderSize,
                  static_cast<size_t>(Bytes));
    MergePage.FKeyCount += FKeyCount;
  } else {
    const int32_t Adjust = std::clamp(MergeAdjustKeyCount, 0, FKeyCount);
    const int32_t Keys = FKeyCount - Adjust;
    const int32_t KeyBytes = Keys * FKeyStreamSize;
    const int32_t RowBytes = FRowCount * FRowStreamSize;
    const int32_t KeyAreaEnd = MergePage.KeyEntryOffset(MergePage.FKeyCount);
    MergePage.OpenSpace(KeyAreaEnd, KeyBytes, MergePage.FTotalPageSize);
    MergePage.EnsureStreamSize(MergePage.FTotalPageSize + KeyBytes + RowBytes);
    uint8_t* Dest = MergePage.BufferStream().Memory();
    if (KeyBytes > 0)
      std::memcpy(Dest + KeyAreaEnd, Memory + KeyEntryOffset(Adjust), static_cast<size_t>(KeyBytes));
    if (RowBytes > 0)
      std::memcpy(Dest + MergePage.FTotalPageSize + KeyBytes, Memory + RowEntryOffset(0),
                  static_cast<size_t>(RowBytes));
    MergePage.FKeyCount += Keys;
  }
  MergePage.RebuildKeyRowCounts();
  MergePage.SetModified(true);
  FKeyCount = 0;
  RebuildKeyRowCounts();
  SetModified(true);
}

bool TQRVIndexPage::HasRoomFor(TQRVIndexPage& OtherPage) {
  if (PageSize() - FTotalPageSize < OtherPage.FTotalPageSize) return false;
  if (FKeyCount + OtherPage.FKeyCount > MaxIndexPageKeys) return false;
  // Counted as if the two keys at the seam were one.
  if (!UniqueKeys() && FKeyCount > 0 && OtherPage.FKeyCount > 0 &&
      KeyRows(FKeyCount - 1) + OtherPage.KeyRows(0) > MaxIndexKeyRows)
    return false;
  return true;
}

int32_t TQRVIndexPage::GetEntryOrdinal(TQRVIndexKey& Key) const {
  if (UniqueKeys()) return Key.KeyIndex();
  if (Key.KeyIndex() < 0 || Key.KeyIndex() > FKeyCount) return 0;
  return FKeyRowCounts[static_cast<size_t>(Key.KeyIndex())] + Key.RowIndex();
}

}  // namespace qrv
