/*
 * Reads and writes index key values in place on an index page, and holds key values in memory
 * typed like an index's key columns. A TQRVIndexKey is positioned on an entry of its page by key
 * index and row index, and after each move UpdateOffsets recomputes where the key's bytes and its
 * row entry lie. Each TQRVIndexKeyValue reads and writes its own slot at the key's page offset
 * plus its offset inside the key, where a slot is one presence byte followed by the column's size.
 * Unique keys store their number right after the key bytes and have no row id. Non-unique keys
 * keep a row id and number pair per row in the page's row entries. TQRVIndexKeyValues and
 * TQRVContainedIndexKeyValues hold the same typed values apart from any page, so that they can be
 * assigned and compared.
 */
#include "storage/qrvindexkey.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "storage/qrvindexpage.h"

namespace qrv {

namespace {

// The stored little-endian UTF-16 units into Out's own buffer, which keeps
// its capacity between calls; Data null or no bytes: empty.
void DecodeUnits(std::u16string& Out, const uint8_t* Data, int32_t Bytes) {
  // Units is Bytes / 2, so an odd trailing byte is dropped: for example, 7 bytes give 3 units.
  const size_t Units = Data != nullptr && Bytes > 0 ? static_cast<size_t>(Bytes / 2) : 0;
  Out.resize(Units);
  // On little-endian hosts the stored bytes already have the char16_t layout, so one copy
  // suffices; otherwise each unit is built from its low byte and then its high byte.
  if constexpr (std::endian::native == std::endian::little) {
    if (Units > 0) std::memcpy(Out.data(), Data, Units * 2);
  } else {
    for (size_t I = 0; I < Units; ++I) Out[I] = static_cast<char16_t>(Data[2 * I] | (Data[2 * I + 1] << 8));
  }
}

// Every slot starts with one byte that is 0 for null and 1 otherwise (see GetNull and
// SetNullFlag).
constexpr int32_t PresenceBytes = 1;
constexpr int32_t CountBytes = 2;  // the uint16 count of VARCHAR and VARBYTE

// A position outside the index's columns gives nullptr, which the callers turn into defaults:
// collation 0, not descending, and a TKeyType of dtNone with size 0.
TQRVIndexColumn* KeyColumn(TQRVIndex& Index, int32_t Position) {
  if (Position < 0 || Position >= Index.IndexColumns().Count()) return nullptr;
  return Index.IndexColumns().GetIndexColumn(Position);
}


// The type a key column's values take: the source column's, except that
// a text index keys on words.
struct TKeyType {
  TQRVColumn* Column = nullptr;
  int32_t DataType = dtNone;
  int32_t SubType = 0;
  int32_t Scale = 0;
  int32_t Length = 0;
  int32_t Size = 0;
  int32_t Collation = 0;
};

// For a text index, every value is a variable character slot of TextWordLength characters, sized
// as KeySize less the presence byte, with negative values clamped to 0. For other indexes the type
// facts are copied from the source column, and a key column without one keeps dtNone and size 0.
TKeyType KeyTypeOf(TQRVIndex& Index, int32_t Position, int32_t CharacterSet) {
  TKeyType T;
  TQRVIndexColumn* Key = KeyColumn(Index, Position);
  if (Key == nullptr) return T;
  T.Column = Key->SourceColumn();
  T.Collation = Key->Collation();
  if (Index.IndexType() == itTextIndex) {
    T.DataType = dtCharacter;
    T.SubType = subVariable;
    T.Length = std::max(Index.TextWordLength(), 0);
    // The whole key is the word's slot.
    T.Size = std::max(Index.KeySize() - PresenceBytes, 0);
    (void)CharacterSet;
  } else if (T.Column != nullptr) {
    T.DataType = T.Column->DataType();
    T.SubType = T.Column->SubType();
    T.Scale = T.Column->Scale();
    T.Length = T.Column->Length();
    T.Size = T.Column->Size();
  }
  return T;
}

}  // namespace

// Writes the low Width bytes of Value, least significant first; for example, 0x1234 with Width 2
// gives the bytes 34 12, and negative values keep their two's complement bytes.
void WriteIndexLE(uint8_t* P, int64_t Value, int32_t Width) {
  auto V = static_cast<uint64_t>(Value);
  for (int32_t I = 0; I < Width; ++I, V >>= 8) P[I] = static_cast<uint8_t>(V);
}

// Gives 0 for the types that cannot be compared as a fixed-width whole number, and the type's size
// from GetDataTypeSize for the rest.
int32_t WholeNumberWidth(int32_t DataType) {
  // A float has a fixed size too, but orders neither as its bits nor with
  // one zero; texts and bytes have no fixed size.
  if (DataType == dtFloat || DataType == dtCharacter || DataType == dtBytes || DataType == dtLargeObject) return 0;
  return static_cast<int32_t>(GetDataTypeSize(0, DataType, 0));
}

// Gives decimals as their raw scaled currency integer; any type not listed is read as a large int.
int64_t WholeNumberOf(TQRVValue& Value) {
  switch (Value.DataType()) {
    case dtBoolean: return Value.GetRawBoolean() ? 1 : 0;
    case dtSmallInt: return Value.GetRawSmallInt();
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval: return Value.GetRawInteger();
    case dtDecimal: return Value.GetRawCurrency().Value;
    default: return Value.GetRawLargeInt();
  }
}

// ---- TQRVIndexKeyValue ----------------------------------------------------------

TQRVIndexKeyValue::TQRVIndexKeyValue(TQRVIndexKey& Owner, int32_t BindPosition, int32_t BindOffset)
    : TQRVValue(Owner.CharacterSet()), FIndexKey(&Owner), FKeyPosition(BindPosition), FKeyOffset(BindOffset) {
  // Type and slot size come from the key column at BindPosition. BindOffset is where this value's
  // slot starts inside the key, as handed out by TQRVIndexKey::CreateValue.
  TKeyType T = KeyTypeOf(*Owner.OwnerIndex(), BindPosition, Owner.CharacterSet());
  FColumn = T.Column;
  FColumnLength = T.Length;
  FColumnSize = T.Size;
  SetDataType(T.DataType);
  SetSubType(T.SubType);
  SetScale(T.Scale);
  SetCollation(T.Collation);
}

// Variable forms carry a 2-byte count after the presence byte and fixed forms do not; every type
// other than text and bytes is a scalar.
TQRVIndexKeyValue::TSlotForm TQRVIndexKeyValue::SlotForm() const {
  switch (FDataType) {
    case dtCharacter: return FSubType == subVariable ? sfVarChars : sfFixedChars;
    case dtBytes: return FSubType == subVariable ? sfVarBytes : sfFixedBytes;
    default: return sfScalar;
  }
}

// Unicode stores 2 bytes per character and the other character sets 1.
int32_t TQRVIndexKeyValue::CharSize() const { return FCharacterSet == csUnicode ? 2 : 1; }

uint8_t* TQRVIndexKeyValue::Slot() {
  TQRVIndexPage* Page = FIndexKey->IndexPage();
  if (Page == nullptr) return nullptr;
  TQRVMemoryStream* Stream = &Page->BufferStream();
  if (Stream == nullptr || Stream->Memory() == nullptr) return nullptr;
  // Gives nullptr when the page, the stream or the range is missing. For example, PageOffset 100,
  // FKeyOffset 5 and FColumnSize 8 need a stream of at least 114 bytes.
  const int64_t Offset = int64_t{FIndexKey->PageOffset()} + FKeyOffset;
  if (Offset < 0 || Offset + PresenceBytes + FColumnSize > Stream->Size()) return nullptr;
  return Stream->Memory() + Offset;
}

uint8_t* TQRVIndexKeyValue::WritableSlot() {
  uint8_t* S = Slot();
  // Writers raise when the slot is out of range, whereas readers fall back to null, zero or empty.
  if (S == nullptr) RaiseInvalidStreamPosition();
  return S;
}

const uint8_t* TQRVIndexKeyValue::StoredBytes(int32_t& ByteCount) {
  ByteCount = 0;
  const TSlotForm Form = SlotForm();
  if (Form == sfScalar) return nullptr;
  const uint8_t* S = Slot();
  if (S == nullptr) return nullptr;
  const bool Variable = Form == sfVarChars || Form == sfVarBytes;
  if (Variable && FColumnSize < CountBytes) return nullptr;
  // Variable forms take their unit count from the stored count, and fixed forms take it from the
  // column length.
  const int32_t Units = Variable ? StoredCount(S) : std::max(FColumnLength, 0);
  const int32_t UnitSize = Form == sfVarChars || Form == sfFixedChars ? CharSize() : 1;
  // Prefix is 1 for fixed forms and 3 for variable ones. For example, a Unicode VARCHAR slot with
  // FColumnSize 12 and a stored count of 4 gives 8 bytes, within the room of 1 + 12 - 3 = 10.
  const int32_t Prefix = PresenceBytes + (Variable ? CountBytes : 0);
  // Never more than the slot holds, whatever the column claims.
  ByteCount = std::clamp(Units * UnitSize, 0, PresenceBytes + FColumnSize - Prefix);
  return S + Prefix;
}

bool TQRVIndexKeyValue::GetNull() {
  const uint8_t* S = Slot();
  // A slot that cannot be reached reads as null.
  return S == nullptr || S[0] == 0;
}

// True writes 0 and false writes 1, the same encoding GetNull reads.
void TQRVIndexKeyValue::SetNullFlag(bool Value) { WritableSlot()[0] = Value ? 0 : 1; }

int32_t TQRVIndexKeyValue::GetLength() {
  switch (SlotForm()) {
    case sfFixedChars:
    case sfFixedBytes: return FColumnLength;
    case sfVarChars:
    case sfVarBytes: {
      const uint8_t* S = Slot();
      // Variable forms read the stored count, or 0 when the slot is missing or too small to hold
      // it; fixed forms report the column length whatever is stored.
      return S != nullptr && FColumnSize >= CountBytes ? StoredCount(S) : 0;
    }
    default: return 0;
  }
}

std::u16string TQRVIndexKeyValue::GetRawString() { return GetRawUnicodeString(); }

std::u16string TQRVIndexKeyValue::GetRawUnicodeString() {
  if (FDataType != dtCharacter) return {};
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  if (Data == nullptr || Bytes <= 0) return {};
  // Unicode slots are decoded directly; other slots are converted using FCodePage.
  if (FCharacterSet == csUnicode) {
    std::u16string S;
    DecodeUnits(S, Data, Bytes);
    return S;
  }
  return AnsiToUnicodeText(std::string_view(reinterpret_cast<const char*>(Data), static_cast<size_t>(Bytes)),
                           static_cast<uint32_t>(FCodePage));
}

std::string TQRVIndexKeyValue::GetRawAnsiString() {
  if (FDataType != dtCharacter) return {};
  // A Unicode slot is decoded first and then converted to FCodePage.
  if (FCharacterSet == csUnicode) return UnicodeToAnsiText(GetRawUnicodeString(), static_cast<uint32_t>(FCodePage));
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  if (Data == nullptr || Bytes <= 0) return {};
  return std::string(reinterpret_cast<const char*>(Data), static_cast<size_t>(Bytes));
}

const char* TQRVIndexKeyValue::GetRawAnsiChars(int32_t& Count) {
  Count = 0;
  // Gives a pointer into the page buffer only for ANSI text slots, and Count is the byte count
  // from StoredBytes.
  if (FDataType != dtCharacter || FCharacterSet != csAnsi) return nullptr;
  return reinterpret_cast<const char*>(StoredBytes(Count));
}

const char16_t* TQRVIndexKeyValue::GetRawWideChars(int32_t& Count) {
  Count = 0;
  if (FDataType != dtCharacter || FCharacterSet != csUnicode) return nullptr;
  // A descent compares with every entry it passes: the scratch string
  // keeps its buffer from one call to the next.
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  DecodeUnits(FString1, Data, Bytes);
  Count = static_cast<int32_t>(FString1.size());
  // The pointer stays valid only until FString1 next changes.
  return FString1.data();
}

// Copies the stored data bytes of text and byte slots; scalars give an empty value because
// StoredBytes returns nullptr for them.
TQRVBytes TQRVIndexKeyValue::GetRawBytes() {
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  if (Data == nullptr || Bytes <= 0) return {};
  return TQRVBytes(Data, Data + Bytes);
}

// Points into the page buffer rather than to a copy.
const uint8_t* TQRVIndexKeyValue::GetRawBytesBuffer(int32_t& Count) { return StoredBytes(Count); }

int64_t TQRVIndexKeyValue::ReadScalar(int32_t Width) {
  // Reads Width bytes little-endian after the presence byte; a non-scalar slot, or one narrower
  // than Width, reads 0.
  if (SlotForm() != sfScalar || FColumnSize < Width) return 0;
  const uint8_t* S = Slot();
  return S != nullptr ? ReadIndexLE(S + PresenceBytes, Width) : 0;
}

void TQRVIndexKeyValue::WriteScalar(int64_t Value, int32_t Width) {
  // Ignored for non-scalar slots or slots narrower than Width; a missing slot raises through
  // WritableSlot.
  if (SlotForm() != sfScalar || FColumnSize < Width) return;
  WriteIndexLE(WritableSlot() + PresenceBytes, Value, Width);
}

bool TQRVIndexKeyValue::GetRawBoolean() { return ReadScalar(1) != 0; }
// The casts keep only the low bytes of the value read.
int16_t TQRVIndexKeyValue::GetRawSmallInt() { return static_cast<int16_t>(ReadScalar(2)); }
int32_t TQRVIndexKeyValue::GetRawInteger() { return static_cast<int32_t>(ReadScalar(4)); }
int64_t TQRVIndexKeyValue::GetRawLargeInt() { return ReadScalar(8); }
Currency TQRVIndexKeyValue::GetRawCurrency() { return Currency::FromRaw(ReadScalar(8)); }

// A double is stored as its 8 raw bit-pattern bytes, moved through memcpy.
double TQRVIndexKeyValue::GetRawDouble() {
  const int64_t Bits = ReadScalar(8);
  double D = 0;
  std::memcpy(&D, &Bits, sizeof D);
  return D;
}

void TQRVIndexKeyValue::SetRawBoolean(bool Value) { WriteScalar(Value ? 1 : 0, 1); }
void TQRVIndexKeyValue::SetRawSmallInt(int16_t Value) { WriteScalar(Value, 2); }
void TQRVIndexKeyValue::SetRawInteger(int32_t Value) { WriteScalar(Value, 4); }
void TQRVIndexKeyValue::SetRawLargeInt(int64_t Value) { WriteScalar(Value, 8); }
void TQRVIndexKeyValue::SetRawCurrency(Currency Value) { WriteScalar(Value.Value, 8); }

void TQRVIndexKeyValue::SetRawDouble(double Value) {
  int64_t Bits = 0;
  std::memcpy(&Bits, &Value, sizeof Bits);
  WriteScalar(Bits, 8);
}

// Units is the data's length, UnitSize the bytes per unit and DeclaredUnits the column's length;
// Pad fills the rest of fixed forms.
void TQRVIndexKeyValue::StoreUnits(const uint8_t* Data, int32_t Units, int32_t UnitSize, int32_t DeclaredUnits,
                                   uint8_t Pad) {
  const TSlotForm Form = SlotForm();
  const bool Variable = Form == sfVarChars || Form == sfVarBytes;
  if (Variable && FColumnSize < CountBytes) return;
  uint8_t* S = WritableSlot();
  const int32_t Prefix = PresenceBytes + (Variable ? CountBytes : 0);
  const int32_t Capacity = std::max(PresenceBytes + FColumnSize - Prefix, 0);
  // Declared is capped by the slot's room. For example, a fixed Unicode slot with FColumnSize 10
  // has a Capacity of 10, so a length of 6 gives Declared = min(6, 5) = 5.
  const int32_t Declared = std::min(std::max(DeclaredUnits, 0), Capacity / UnitSize);
  // Input longer than Declared is cut without error.
  const int32_t Kept = std::clamp(Units, 0, Declared);
  uint8_t* Dest = S + Prefix;
  // memmove tolerates Data overlapping the slot.
  if (Kept > 0) std::memmove(Dest, Data, static_cast<size_t>(Kept) * static_cast<size_t>(UnitSize));
  // Fixed forms are padded to their length; the unused room of variable
  // forms is zeroed, so equal keys are equal bytes.
  for (int32_t I = Kept * UnitSize; I < Capacity; ++I) {
    // Pad goes only into the first byte of each padded unit, so a Unicode space is stored as ' '
    // then 0. Bytes beyond Declared, and the whole rest of a variable form, are zeroed. For
    // example, ANSI CHAR(4) "ab" is stored as a, b, space, space.
    const bool PadHere = !Variable && I < Declared * UnitSize;
    Dest[I] = PadHere && (I % UnitSize == 0) ? Pad : 0;
  }
  // The count records kept units, not bytes.
  if (Variable) WriteIndexLE(S + PresenceBytes, Kept, CountBytes);
}

void TQRVIndexKeyValue::SetRawString(std::u16string_view Value) { SetRawUnicodeString(Value); }

void TQRVIndexKeyValue::SetRawUnicodeString(std::u16string_view Value) {
  const TSlotForm Form = SlotForm();
  // Slots that hold no text ignore string writes.
  if (Form != sfFixedChars && Form != sfVarChars) return;
  // A non-Unicode slot gets the text converted to FCodePage and stored through the ANSI path, and
  // SetRawAnsiString does the reverse for Unicode slots.
  if (FCharacterSet != csUnicode) {
    SetRawAnsiString(UnicodeToAnsiText(Value, static_cast<uint32_t>(FCodePage)));
    return;
  }
  // Each unit is encoded low byte first, matching DecodeUnits.
  TQRVBytes Stored(Value.size() * 2);
  for (size_t I = 0; I < Value.size(); ++I) {
    Stored[2 * I] = static_cast<uint8_t>(Value[I]);
    Stored[2 * I + 1] = static_cast<uint8_t>(Value[I] >> 8);
  }
  // The count is capped so that Units * 2 stays inside int32.
  const auto Units = static_cast<int32_t>(std::min<size_t>(Value.size(), INT32_MAX / 2));
  StoreUnits(Stored.data(), Units, 2, FColumnLength, ' ');
}

void TQRVIndexKeyValue::SetRawAnsiString(std::string_view Value) {
  const TSlotForm Form = SlotForm();
  if (Form != sfFixedChars && Form != sfVarChars) return;
  if (FCharacterSet == csUnicode) {
    SetRawUnicodeString(AnsiToUnicodeText(Value, static_cast<uint32_t>(FCodePage)));
    return;
  }
  const auto Units = static_cast<int32_t>(std::min<size_t>(Value.size(), INT32_MAX));
  StoreUnits(reinterpret_cast<const uint8_t*>(Value.data()), Units, 1, FColumnLength, ' ');
}

void TQRVIndexKeyValue::SetRawBytes(const TQRVBytes& Value) {
  const auto ByteCount = static_cast<int32_t>(std::min<size_t>(Value.size(), INT32_MAX));
  switch (SlotForm()) {
    // Raw bytes go in unconverted and are padded with 0, not space. Fixed chars count bytes
    // against length times character size. Variable chars count whole characters, so an odd
    // trailing byte of a Unicode value is dropped.
    case sfFixedChars: StoreUnits(Value.data(), ByteCount, 1, FColumnLength * CharSize(), 0); break;
    case sfVarChars: StoreUnits(Value.data(), ByteCount / CharSize(), CharSize(), FColumnLength, 0); break;
    case sfFixedBytes:
    case sfVarBytes: StoreUnits(Value.data(), ByteCount, 1, FColumnLength, 0); break;
    default: break;
  }
}

// ---- TQRVIndexKey ------------------------------------------------------------------

TQRVIndexKey::TQRVIndexKey(int32_t CharacterSetToUse, TQRVIndex& Owner)
    : TQRVKeyValues(CharacterSetToUse), FOwnerIndex(&Owner), FUniqueKeys(Owner.UniqueKeys()) {}

// A text index keys on at most one column; other indexes take one value per index column.
void TQRVIndexKey::AfterConstruction() {
  TQRVKeyValues::AfterConstruction();
  const int32_t Count = FOwnerIndex->IndexType() == itTextIndex ? std::min(FOwnerIndex->IndexColumns().Count(), 1)
                                                                 : FOwnerIndex->IndexColumns().Count();
  // FKeyOffset restarts at 0 and grows in CreateValue, so it ends as the length of the whole key.
  FKeyOffset = 0;
  SetCapacity(Count);
  for (int32_t I = 0; I < Count; ++I) Add(CreateValue(I));
}

TQRVValue* TQRVIndexKey::CreateValue(int32_t Index) {
  auto* Value = new TQRVIndexKeyValue(*this, Index, FKeyOffset);
  // For example, columns of sizes 4 and 10 get offsets 0 and 5, and FKeyOffset ends at 16.
  FKeyOffset += PresenceBytes + Value->ColumnSize();
  return Value;
}

void TQRVIndexKey::Clear() {
  if (FIndexPage == nullptr) return;
  TQRVMemoryStream* Stream = &FIndexPage->BufferStream();
  // The key's bytes are zeroed only when they lie inside the stream, which marks every value null;
  // a non-unique key also has its row id zeroed.
  if (FPageOffset >= 0 && FPageOffset + FKeyOffset <= Stream->Size())
    std::memset(Stream->Memory() + FPageOffset, 0, static_cast<size_t>(FKeyOffset));
  if (!FUniqueKeys && FRowIDPageOffset > 0) FIndexPage->WriteInt32(FRowIDPageOffset, 0);
}

int32_t TQRVIndexKey::GetColumnCollation(int32_t Index) {
  TQRVIndexColumn* Key = KeyColumn(*FOwnerIndex, Index);
  return Key != nullptr ? Key->Collation() : 0;
}

bool TQRVIndexKey::GetColumnDescending(int32_t Index) {
  TQRVIndexColumn* Key = KeyColumn(*FOwnerIndex, Index);
  return Key != nullptr && Key->Descending();
}

int32_t TQRVIndexKey::GetRowID() {
  // Unique keys have no row id: it reads 0 and writes are ignored.
  if (FUniqueKeys || FIndexPage == nullptr || FRowIDPageOffset <= 0) return 0;
  return FIndexPage->ReadInt32(FRowIDPageOffset);
}

void TQRVIndexKey::SetRowID(int32_t Value) {
  if (FUniqueKeys || FIndexPage == nullptr || FRowIDPageOffset <= 0) return;
  FIndexPage->WriteInt32(FRowIDPageOffset, Value);
}

// Unique keys keep the number right after the key bytes; non-unique keys keep it 4 bytes after the
// row id in the row entry.
int32_t TQRVIndexKey::GetNumber() {
  if (FIndexPage == nullptr) return 0;
  if (FUniqueKeys) return FIndexPage->ReadInt32(FPageOffset + FKeyOffset);
  return FRowIDPageOffset > 0 ? FIndexPage->ReadInt32(FRowIDPageOffset + 4) : 0;
}

void TQRVIndexKey::SetNumber(int32_t Value) {
  if (FIndexPage == nullptr) return;
  if (FUniqueKeys)
    FIndexPage->WriteInt32(FPageOffset + FKeyOffset, Value);
  else if (FRowIDPageOffset > 0)
    FIndexPage->WriteInt32(FRowIDPageOffset + 4, Value);
}

int32_t TQRVIndexKey::GetRowCount() {
  // A unique key always counts 1 row.
  if (FUniqueKeys || FIndexPage == nullptr) return 1;
  return FIndexPage->KeyRows(FKeyIndex);
}

void TQRVIndexKey::SetRowCount(int32_t Value) {
  if (FUniqueKeys || FIndexPage == nullptr) return;
  // The stored count is 16 bits: a page holding more rows of one key is
  // overflowed and split before it is written.
  FIndexPage->WriteUInt16(FPageOffset + FKeyOffset, static_cast<uint16_t>(std::clamp(Value, 0, 65535)));
  FIndexPage->SetModified(true);
}

void TQRVIndexKey::IncRowCount(int32_t IncrementBy) {
  if (FUniqueKeys || FIndexPage == nullptr) return;
  // Reads the raw stored count. SetRowCount clamps the sum to 0..65535, so decrementing below zero
  // stores 0.
  const int32_t Stored = FIndexPage->ReadUInt16(FPageOffset + FKeyOffset);
  SetRowCount(Stored + IncrementBy);
}

void TQRVIndexKey::DecRowCount(int32_t IncrementBy) { IncRowCount(-IncrementBy); }

void TQRVIndexKey::UpdateOffsets() {
  if (FIndexPage == nullptr) return;
  // Run after every move: it finds the key's entry offset and, for non-unique keys, the row entry
  // of the key's first row plus FRowIndex.
  FPageOffset = FIndexPage->KeyEntryOffset(FKeyIndex);
  // Unique keys, empty pages and positions past the last key get a row entry offset of 0, which
  // the row accessors treat as none.
  if (FUniqueKeys || FIndexPage->KeyCount() == 0 || FKeyIndex >= FIndexPage->KeyCount()) {
    FRowIDPageOffset = 0;
    // A key being appended still gets its row entry's place.
    if (!FUniqueKeys && FIndexPage->KeyCount() > 0 && FKeyIndex == FIndexPage->KeyCount())
      FRowIDPageOffset = FIndexPage->RowEntryOffset(FIndexPage->RowCount() + FRowIndex);
    return;
  }
  // The KeyRowCounts value at FKeyIndex serves as the index of the key's first row entry; for
  // example, 7 with FRowIndex 2 addresses row entry 9.
  FRowIDPageOffset = FIndexPage->RowEntryOffset(FIndexPage->KeyRowCounts()[static_cast<size_t>(FKeyIndex)] + FRowIndex);
}

void TQRVIndexKey::SetPosition(int32_t NewKeyIndex, int32_t NewRowIndex) {
  FKeyIndex = NewKeyIndex;
  // A unique key has one row, so its row index stays 0.
  FRowIndex = FUniqueKeys ? 0 : NewRowIndex;
  UpdateOffsets();
}

void TQRVIndexKey::First() { SetPosition(0, 0); }

void TQRVIndexKey::Last() {
  const int32_t Count = FIndexPage->KeyCount();
  if (Count == 0) {
    SetPosition(0, 0);
    return;
  }
  // Moves to the last row of the last key.
  SetPosition(Count - 1, FIndexPage->KeyRows(Count - 1) - 1);
}

bool TQRVIndexKey::Next() {
  const int32_t Count = FIndexPage->KeyCount();
  if (Count == 0) return false;
  // Non-unique keys step through their own rows before moving to the next key. Returning false
  // leaves the position unchanged.
  if (!FUniqueKeys && FRowIndex + 1 < FIndexPage->KeyRows(FKeyIndex)) {
    SetPosition(FKeyIndex, FRowIndex + 1);
    return true;
  }
  if (FKeyIndex + 1 >= Count) return false;
  SetPosition(FKeyIndex + 1, 0);
  return true;
}

bool TQRVIndexKey::Prior() {
  if (FIndexPage->KeyCount() == 0) return false;
  if (!FUniqueKeys && FRowIndex > 0) {
    SetPosition(FKeyIndex, FRowIndex - 1);
    return true;
  }
  if (FKeyIndex <= 0) return false;
  // Steps back to the previous key's last row.
  SetPosition(FKeyIndex - 1, FIndexPage->KeyRows(FKeyIndex - 1) - 1);
  return true;
}

void TQRVIndexKey::MoveTo(int32_t NewKeyIndex) { SetPosition(NewKeyIndex, 0); }

void TQRVIndexKey::MoveToRow(int32_t NewRowIndex) { SetPosition(FKeyIndex, NewRowIndex); }

void TQRVIndexKey::FirstRow() { SetPosition(FKeyIndex, 0); }

void TQRVIndexKey::LastRow() {
  if (FKeyIndex < 0 || FKeyIndex >= FIndexPage->KeyCount()) return;
  SetPosition(FKeyIndex, FIndexPage->KeyRows(FKeyIndex) - 1);
}

void TQRVIndexKey::MoveToKey(TQRVIndexKey& KeyToUse) {
  // The page, position and offsets are copied as they stand, not recomputed.
  FIndexPage = KeyToUse.FIndexPage;
  FKeyIndex = KeyToUse.FKeyIndex;
  FRowIndex = KeyToUse.FRowIndex;
  FPageOffset = KeyToUse.FPageOffset;
  FRowIDPageOffset = KeyToUse.FRowIDPageOffset;
}

// Binary search over the current key's row ids, which are taken to be ascending. It returns 0 and
// stays at the row when found. Otherwise it returns the sign of the last comparison, where -1
// means the row there is lower. For example, with rows 3, 8, 12, searching for 10 ends at row 2
// with 1. No rows give 1, and unique keys give 0.
int32_t TQRVIndexKey::SearchRow(int32_t SearchRowID) {
  if (FUniqueKeys) return 0;
  const int32_t Rows = FKeyIndex < FIndexPage->KeyCount() ? FIndexPage->KeyRows(FKeyIndex) : 0;
  if (Rows <= 0) return 1;
  int32_t Lo = 0;
  int32_t Hi = Rows - 1;
  int32_t Result = 1;
  while (Lo <= Hi) {
    const int32_t Mid = Lo + (Hi - Lo) / 2;
    MoveToRow(Mid);
    const int32_t RowID = GetRowID();
    Result = RowID < SearchRowID ? -1 : (RowID > SearchRowID ? 1 : 0);
    if (Result == 0) break;
    if (Result < 0)
      Lo = Mid + 1;
    else
      Hi = Mid - 1;
  }
  return Result;
}

int32_t TQRVIndexKey::SearchRowForInsert(int32_t SearchRowID) {
  const int32_t Result = SearchRow(SearchRowID);
  // After -1 the insert point is one row further on. For example, with rows 3 and 8, searching for
  // 9 ends at row 1 with -1 and moves to row 2.
  if (!FUniqueKeys && Result < 0) MoveToRow(FRowIndex + 1);
  return Result;
}

void TQRVIndexKey::SetNextBitmapValue(TQRVSparseBitmap& Bitmap) {
  // Sets the bits of all row numbers from the current row to the key's last row, skipping numbers
  // outside 1..BitCount.
  const int32_t Rows = GetRowCount();
  for (;;) {
    const int32_t N = GetNumber();
    if (N > 0 && N <= Bitmap.BitCount()) Bitmap.SetBit(N);
    if (FUniqueKeys || FRowIndex + 1 >= Rows) break;
    MoveToRow(FRowIndex + 1);
  }
}

// Does the same, walking back to row 0.
void TQRVIndexKey::SetPriorBitmapValue(TQRVSparseBitmap& Bitmap) {
  for (;;) {
    const int32_t N = GetNumber();
    if (N > 0 && N <= Bitmap.BitCount()) Bitmap.SetBit(N);
    if (FUniqueKeys || FRowIndex <= 0) break;
    MoveToRow(FRowIndex - 1);
  }
}

// Checks only the first NumKeyValues values, clipped to the count; with none, AnyNull is false and
// AllNull is true.
bool TQRVIndexKey::AnyNull(int32_t NumKeyValues) {
  const int32_t N = std::min(NumKeyValues, Count());
  for (int32_t I = 0; I < N; ++I)
    if (Items(I)->Null()) return true;
  return false;
}

bool TQRVIndexKey::AllNull(int32_t NumKeyValues) {
  const int32_t N = std::min(NumKeyValues, Count());
  for (int32_t I = 0; I < N; ++I)
    if (!Items(I)->Null()) return false;
  return true;
}

// ---- TQRVIndexKeyValues -------------------------------------------------------------

TQRVIndexKeyValues::TQRVIndexKeyValues(int32_t CharacterSetToUse, TQRVIndex& Owner)
    : TQRVKeyValues(CharacterSetToUse), FOwnerIndex(&Owner) {}

// Sets every value null and resets the row id.
void TQRVIndexKeyValues::Clear() {
  for (int32_t I = 0; I < Count(); ++I)
    if (TQRVValue* Value = Items(I)) Value->SetNull(true);
  FRowID = 0;
}

int32_t TQRVIndexKeyValues::GetColumnCollation(int32_t Index) {
  TQRVIndexColumn* Key = KeyColumn(*FOwnerIndex, Index);
  return Key != nullptr ? Key->Collation() : 0;
}

bool TQRVIndexKeyValues::GetColumnDescending(int32_t Index) {
  TQRVIndexColumn* Key = KeyColumn(*FOwnerIndex, Index);
  return Key != nullptr && Key->Descending();
}

// ---- TQRVContainedIndexKeyValues -----------------------------------------------------

TQRVContainedIndexKeyValues::TQRVContainedIndexKeyValues(int32_t CharacterSetToUse, TQRVIndex& Owner)
    : TQRVIndexKeyValues(CharacterSetToUse, Owner) {}

TQRVContainedIndexKeyValues::~TQRVContainedIndexKeyValues() = default;

void TQRVContainedIndexKeyValues::AfterConstruction() {
  TQRVIndexKeyValues::AfterConstruction();
  TQRVIndex& Index = *OwnerIndex();
  // Uses the same column count rule as TQRVIndexKey, kept in FColumnCount so that Assign can use
  // it.
  FColumnCount = Index.IndexType() == itTextIndex ? std::min(Index.IndexColumns().Count(), 1)
                                                   : Index.IndexColumns().Count();
  SetCapacity(FColumnCount);
  for (int32_t I = 0; I < FColumnCount; ++I) Add(CreateValue(I));
}

TQRVValue* TQRVContainedIndexKeyValues::CreateValue(int32_t Index) {
  TKeyType T = KeyTypeOf(*OwnerIndex(), Index, CharacterSet());
  auto Value = Create<TQRVContainedIndexKeyValue>(CharacterSet());
  Value->SetDataType(T.DataType);
  Value->SetSubType(T.SubType);
  Value->SetLength(T.Length);
  Value->SetScale(T.Scale);
  Value->SetCollation(T.Collation);
  // The values take the key's length (the word length for a text index), with truncation errors
  // turned off.
  Value->SetRaiseTruncationErrors(false);
  return Value.release();
}

// The count is cut to the number of key columns before the base class copies, so five values into
// a two-column key keep only room for two.
void TQRVContainedIndexKeyValues::Assign(TQRVValues& FromValues) {
  // The slots beyond the count keep their values: the list frees its whole
  // capacity when it goes.
  SetCount(std::min(FromValues.Count(), FColumnCount));
  TQRVIndexKeyValues::Assign(FromValues);
}

}  // namespace qrv
