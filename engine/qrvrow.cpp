/*
 * Row values that read and write their columns in place inside a row buffer. Each
 * TQRVStaticRowValue finds its slot at the column's RowOffset in the buffer stream of the owning
 * TQRVRowValues. A slot starts with a has-value byte. It then holds either a little-endian scalar,
 * a 16-bit count with its units for the variable forms, the padded units for the fixed forms, or a
 * block number and size for large objects. Large objects, and texts or bytes read as streams, are
 * mirrored in a memory stream whose writes mark the value modified. The row values read and write
 * that stream's blocks through hooks.
 */
#include "engine/qrvrow.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <new>

#include "catalog/qrvcolumn.h"
#include "engine/qrvvalueerror.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

constexpr int32_t HasValueBytes = 1;
constexpr int32_t CountBytes = 2;  // the uint16 count of VARCHAR and VARBYTE
// Large-object slot: the has-value byte, a 4-byte block number at offset 1, then the 4-byte size
// at offset 5.
constexpr int32_t BlobSizeOffset = 5;

// Example: Width 2 over the bytes FE FF gives 0xFFFE, then (0xFFFE ^ 0x8000) - 0x8000 = -2.
int64_t ReadLE(const uint8_t* P, int32_t Width) {
  uint64_t V = 0;
  for (int32_t I = 0; I < Width; ++I) V |= static_cast<uint64_t>(P[I]) << (8 * I);
  // Sign-extend the narrower integers.
  if (Width < 8) {
    const uint64_t Sign = uint64_t{1} << (8 * Width - 1);
    V = (V ^ Sign) - Sign;
  }
  return static_cast<int64_t>(V);
}

// Only the low Width bytes are kept: 70000 with Width 2 stores 0x1170, which is 4464.
void WriteLE(uint8_t* P, int64_t Value, int32_t Width) {
  auto V = static_cast<uint64_t>(Value);
  for (int32_t I = 0; I < Width; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}

// Into Out's own buffer (no allocation once it is large enough); Data
// null: empty.
void DecodeLEUnits(std::u16string& Out, const uint8_t* Data, int32_t Units) {
  if (Data == nullptr || Units <= 0) {
    Out.clear();
    return;
  }
  // resize reuses the existing capacity when it suffices.
  Out.resize(static_cast<size_t>(Units));
  if constexpr (std::endian::native == std::endian::little) {
    // On a little-endian host the stored units already are char16_t values.
    std::memcpy(Out.data(), Data, static_cast<size_t>(Units) * 2);
  } else {
    for (int32_t I = 0; I < Units; ++I)
      Out[static_cast<size_t>(I)] = static_cast<char16_t>(Data[2 * I] | (Data[2 * I + 1] << 8));
  }
}

std::u16string FromLEUnits(const uint8_t* Data, int32_t Units) {
  std::u16string S;
  DecodeLEUnits(S, Data, Units);
  return S;
}

// Always little-endian, whatever the host, so it matches what DecodeLEUnits reads.
TQRVBytes ToLEUnits(std::u16string_view S) {
  TQRVBytes B(S.size() * 2);
  for (size_t I = 0; I < S.size(); ++I) {
    B[2 * I] = static_cast<uint8_t>(S[I]);
    B[2 * I + 1] = static_cast<uint8_t>(S[I] >> 8);
  }
  return B;
}

// Characters of a stored text without its trailing blanks.
int32_t TrimmedUnits(const uint8_t* Data, int32_t Units, int32_t UnitSize) {
  // Example: 'ab  ' with UnitSize 1 gives 2. In a Unicode text a unit is blank only if its low
  // byte is a space and its high byte is 0.
  while (Units > 0) {
    const uint8_t* Last = Data + static_cast<size_t>(Units - 1) * static_cast<size_t>(UnitSize);
    bool Blank = Last[0] == ' ' && (UnitSize == 1 || Last[1] == 0);
    if (!Blank) break;
    --Units;
  }
  return Units;
}

}  // namespace

// ---------------------------------------------------------------------------
// TQRVRowValue

TQRVRowValue::TQRVRowValue(TQRVRowValues& Owner, TQRVColumn& ColumnToUse)
    : TQRVValue(Owner.CharacterSet()), FRowValues(&Owner), FColumn(&ColumnToUse) {
  // The value takes its type from the column once, at construction.
  SetDataType(ColumnToUse.DataType());
  SetSubType(ColumnToUse.SubType());
  SetScale(ColumnToUse.Scale());
  SetCollation(ColumnToUse.Collation());
  // Kept apart from the value's current collation, which SetCollation can change later.
  FOriginalCollation = ColumnToUse.Collation();
}

void TQRVRowValue::RaiseTruncationError(std::u16string_view ValueText, bool IncludeValue) {
  RaiseNamedTruncationError(u"column", FColumn->Name(), ValueText, IncludeValue);
}

void TQRVRowValue::RaiseRangeError(std::u16string_view ValueText, bool IncludeValue) {
  RaiseNamedRangeError(u"column", FColumn->Name(), ValueText, IncludeValue, GetDataTypeName(FDataType, FSubType));
}

void TQRVRowValue::RaiseConversionError(std::u16string_view ValueText, bool IncludeValue) {
  RaiseNamedConversionError(u"column", FColumn->Name(), ValueText, IncludeValue);
}

void TQRVRowValue::RaiseReadOnlyError() {
  throw EQRVException(1011, FormatMsg(Msg1011Value, {u"column", FColumn->Name(), Detail1011ReadOnlyTarget}));
}

void TQRVRowValue::CheckReadOnly() {
  if (FColumn->ReadOnly()) RaiseReadOnlyError();
}

int32_t TQRVRowValue::ColumnPosition() const { return FColumn->Position(); }

void TQRVRowValue::NoteStreamLoaded() { FRowValues->FMayHoldLoadedStreams = true; }

void TQRVRowValue::NoteComputedResult() { FRowValues->FHoldsComputedResults = true; }

// A re-entry guard stops a chain of referencing computed columns from calling back into this
// value. Setting true spreads to each referencing computed column and to the row. Setting false
// touches this value alone.
void TQRVRowValue::SetModified(bool Value) {
  if (FSettingModified) return;
  FSettingModified = true;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } Guard{FSettingModified};
  // The previous state, which TQRVRowValues::SetModified reads to skip values that stayed clean.
  FLastModified = FModified;
  FModified = Value;
  if (!Value) return;
  if (FColumn->HasReferencingColumns()) {
    TQRVSelectedColumns& Referencing = FColumn->ReferencingColumns();
    for (int32_t I = 0; I < Referencing.Count(); ++I) {
      // RowValue answers null for a position outside the list or for a value of another kind, so
      // that column is skipped.
      if (TQRVRowValue* Computed = FRowValues->RowValue(Referencing.GetColumn(I)->Position()))
        Computed->SetModified(true);
    }
  }
  FRowValues->FModified = true;
}

// The base has no block storage; TQRVStaticRowValue overrides these four for large-object slots.
int32_t TQRVRowValue::GetBlobBlockNumber() { return 0; }
void TQRVRowValue::SetBlobBlockNumber(int32_t /*Value*/) {}
int32_t TQRVRowValue::GetBlobSize() { return 0; }
void TQRVRowValue::SetBlobSize(int32_t /*Value*/) {}

void TQRVRowValue::Reset() {
  // Cleared before unloading, because the static override keeps the stream of a modified value.
  FModified = false;
  UnloadBlobStream();
}

void TQRVRowValue::LoadBlobStream() {}
bool TQRVRowValue::BlobStreamPending() { return false; }
void TQRVRowValue::SaveBlobStream(int32_t /*RowVersion*/) {}
void TQRVRowValue::UnloadBlobStream() {}

// ---------------------------------------------------------------------------
// TQRVStaticRowValueBlobMemoryStream

void TQRVStaticRowValueBlobMemoryStream::Changed() {
  // Writes made while the stream is filled from the slot itself must not mark the value changed.
  if (FLoading) return;
  // Any write or resize gives the value content, so it stops being NULL.
  FRowValue->SetNullFlag(false);
  FRowValue->SetModified(true);
}

int32_t TQRVStaticRowValueBlobMemoryStream::Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) {
  int32_t Written = TQRVMemoryStream::Write(Buffer, Offset, Count);
  Changed();
  return Written;
}

int32_t TQRVStaticRowValueBlobMemoryStream::Write(const void* Buffer, int32_t Count) {
  int32_t Written = TQRVMemoryStream::Write(Buffer, Count);
  Changed();
  return Written;
}

void TQRVStaticRowValueBlobMemoryStream::DoSetSize(int64_t Value) {
  // Only a real change counts: SetSize to the current size marks nothing.
  bool Differs = Value != TQRVMemoryStream::DoGetSize();
  TQRVMemoryStream::DoSetSize(Value);
  if (Differs) Changed();
}

// ---------------------------------------------------------------------------
// TQRVStaticRowValue

namespace {

// Clears the loading flag however the load ends.
struct TLoadingScope {
  // The flag is set for the scope's lifetime, so writes and resizes inside it skip Changed.
  explicit TLoadingScope(TQRVStaticRowValueBlobMemoryStream& S) : Stream(S) { Stream.SetLoading(true); }
  ~TLoadingScope() { Stream.SetLoading(false); }
  TQRVStaticRowValueBlobMemoryStream& Stream;
};

}  // namespace

TQRVStaticRowValue::TQRVStaticRowValue(TQRVRowValues& Owner, TQRVColumn& ColumnToUse)
    : TQRVRowValue(Owner, ColumnToUse) {
  // Every form except a scalar gets a stream, because texts and bytes can be read as streams too.
  if (SlotForm() != sfScalar)
    FBlobStream = std::make_unique<TQRVStaticRowValueBlobMemoryStream>(*this, Owner.CharacterSet());
}

TQRVStaticRowValue::~TQRVStaticRowValue() = default;

// Decided by the column's type on every call, not by the value's own type.
TQRVStaticRowValue::TSlotForm TQRVStaticRowValue::SlotForm() const {
  switch (Column()->DataType()) {
    case dtCharacter: return Column()->SubType() == subVariable ? sfVarChars : sfFixedChars;
    case dtBytes: return Column()->SubType() == subVariable ? sfVarBytes : sfFixedBytes;
    case dtLargeObject: return sfLargeObject;
    default: return sfScalar;
  }
}

int32_t TQRVStaticRowValue::CharSize() const { return FCharacterSet == csUnicode ? 2 : 1; }

// Answers null for a computed column, a missing buffer, or a slot that would run past the buffer's
// end. It also moves the buffer's position to the slot.
uint8_t* TQRVStaticRowValue::Slot() {
  if (Column()->Computed()) return nullptr;
  TQRVMemoryStream* Buffer = RowValues()->BufferStream();
  if (Buffer == nullptr || Buffer->Memory() == nullptr) return nullptr;
  const int64_t Offset = Column()->RowOffset();
  // Example: offset 40 and rowset size 12 need a buffer of at least 52 bytes.
  if (Offset < 0 || Offset + Column()->RowsetSize() > Buffer->Size()) return nullptr;
  Buffer->SetPosition(static_cast<int32_t>(Offset));
  return Buffer->Memory() + Offset;
}

uint8_t* TQRVStaticRowValue::WritableSlot() {
  if (Column()->Computed()) return nullptr;
  uint8_t* S = Slot();
  // A write to a missing slot raises, whereas a read just sees NULL; a computed column answers
  // null without an error.
  if (S == nullptr) RaiseInvalidStreamPosition();
  return S;
}

// Example: a VARCHAR(10) slot whose count bytes read 300 answers 10, and a negative length answers
// 0.
int32_t TQRVStaticRowValue::StoredCount(const uint8_t* SlotBytes) const {
  const int32_t Stored = SlotBytes[1] | (SlotBytes[2] << 8);
  return std::clamp(Stored, 0, std::max(Column()->Length(), 0));
}

const uint8_t* TQRVStaticRowValue::StoredBytes(int32_t& ByteCount) {
  ByteCount = 0;
  TSlotForm Form = SlotForm();
  // Scalars have no byte content.
  if (Form == sfScalar) return nullptr;
  if (Form == sfLargeObject) {
    // A large object's bytes come from the loaded stream, not from the slot.
    LoadBlobStream();
    ByteCount = FBlobStream->Size();
    return FBlobStream->Memory();
  }
  const uint8_t* S = Slot();
  if (S == nullptr) return nullptr;
  const int32_t Declared = std::max(Column()->Length(), 0);
  const bool Variable = Form == sfVarChars || Form == sfVarBytes;
  const int32_t Units = Variable ? StoredCount(S) : Declared;
  const int32_t UnitSize = Form == sfVarChars || Form == sfFixedChars ? CharSize() : 1;
  const int32_t Prefix = HasValueBytes + (Variable ? CountBytes : 0);
  // Never more than the slot holds, whatever the column claims.
  ByteCount = std::min(Units * UnitSize, Column()->RowsetSize() - Prefix);
  if (ByteCount < 0) ByteCount = 0;
  return S + Prefix;
}

bool TQRVStaticRowValue::GetNull() {
  const uint8_t* S = Slot();
  // A missing slot reads as NULL.
  return S == nullptr || S[0] == 0;
}

void TQRVStaticRowValue::SetNullFlag(bool Value) {
  uint8_t* S = WritableSlot();
  if (S == nullptr) return;
  // Inverted: the byte is 1 when a value is present.
  S[0] = Value ? 0 : 1;
  SetModified(true);
}

int32_t TQRVStaticRowValue::GetSize() {
  if (SlotForm() == sfLargeObject) {
    LoadBlobStream();
    return FBlobStream->Size();
  }
  // For every form except a large object, the size is the column's, whatever the content.
  return Column()->Size();
}

// The size and length come from the column or the slot, so the two setters leave both unchanged.
void TQRVStaticRowValue::SetSize(int32_t /*Value*/) {}

int32_t TQRVStaticRowValue::GetLength() {
  switch (SlotForm()) {
    case sfFixedChars:
    case sfFixedBytes: return Column()->Length();
    case sfVarChars:
    case sfVarBytes: {
      const uint8_t* S = Slot();
      return S != nullptr ? StoredCount(S) : 0;
    }
    case sfLargeObject: {
      LoadBlobStream();
      int32_t Bytes = FBlobStream->Size();
      // A Unicode CLOB counts characters, so 10 bytes give 5; every other large object counts
      // bytes.
      return Column()->SubType() == subCLOB && FCharacterSet == csUnicode ? Bytes / 2 : Bytes;
    }
    default: return 0;
  }
}

void TQRVStaticRowValue::SetLength(int32_t /*Value*/) {}

TQRVMemoryStream* TQRVStaticRowValue::GetRawStream() { return GetBlobStream(); }

// The same text as the Unicode form.
std::u16string TQRVStaticRowValue::GetRawString() { return GetRawUnicodeString(); }

std::u16string TQRVStaticRowValue::GetRawUnicodeString() {
  if (FDataType != dtCharacter && FDataType != dtLargeObject) return {};
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  if (Data == nullptr || Bytes <= 0) return {};
  // Bytes / 2 drops an odd trailing byte.
  if (FCharacterSet == csUnicode) return FromLEUnits(Data, Bytes / 2);
  // Converted with this value's code page.
  return AnsiToUnicodeText(std::string_view(reinterpret_cast<const char*>(Data), static_cast<size_t>(Bytes)),
                           static_cast<uint32_t>(FCodePage));
}

std::string TQRVStaticRowValue::GetRawAnsiString() {
  if (FDataType != dtCharacter && FDataType != dtLargeObject) return {};
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  if (Data == nullptr || Bytes <= 0) return {};
  if (FCharacterSet == csUnicode)
    return UnicodeToAnsiText(FromLEUnits(Data, Bytes / 2), static_cast<uint32_t>(FCodePage));
  return std::string(reinterpret_cast<const char*>(Data), static_cast<size_t>(Bytes));
}

const char* TQRVStaticRowValue::GetRawAnsiChars(int32_t& Count) {
  Count = 0;
  // Only for an ANSI text; the pointer goes straight into the row buffer or the blob stream, with
  // no copy.
  if ((FDataType != dtCharacter && FDataType != dtLargeObject) || FCharacterSet != csAnsi) return nullptr;
  return reinterpret_cast<const char*>(StoredBytes(Count));
}

const char16_t* TQRVStaticRowValue::GetRawWideChars(int32_t& Count) {
  Count = 0;
  if ((FDataType != dtCharacter && FDataType != dtLargeObject) || FCharacterSet != csUnicode) return nullptr;
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  // Key comparisons call this for every entry they pass: the scratch
  // string keeps its buffer from one call to the next.
  DecodeLEUnits(FString1, Data != nullptr && Bytes > 0 ? Data : nullptr, Bytes / 2);
  Count = static_cast<int32_t>(FString1.size());
  // Points into FString1, which the next call of this method overwrites.
  return FString1.data();
}

TQRVBytes TQRVStaticRowValue::GetRawBytes() {
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  if (Data == nullptr || Bytes <= 0) return {};
  return TQRVBytes(Data, Data + Bytes);
}

// No copy: the pointer goes into the slot or the blob stream.
const uint8_t* TQRVStaticRowValue::GetRawBytesBuffer(int32_t& Count) { return StoredBytes(Count); }

int64_t TQRVStaticRowValue::ReadScalar(int32_t Width) {
  const uint8_t* S = Slot();
  // Width is the reader's width. A missing slot, a form other than a scalar, or a column narrower
  // than Width reads as 0.
  if (S == nullptr || SlotForm() != sfScalar || Column()->Size() < Width) return 0;
  return ReadLE(S + HasValueBytes, Width);
}

void TQRVStaticRowValue::WriteScalar(int64_t Value, int32_t Width) {
  // A form other than a scalar or a too-narrow column is ignored silently, while a missing slot
  // raises through WritableSlot.
  uint8_t* S = SlotForm() == sfScalar && Column()->Size() >= Width ? WritableSlot() : nullptr;
  if (S == nullptr) return;
  WriteLE(S + HasValueBytes, Value, Width);
  SetModified(true);
}

bool TQRVStaticRowValue::GetRawBoolean() { return ReadScalar(1) != 0; }
int16_t TQRVStaticRowValue::GetRawSmallInt() { return static_cast<int16_t>(ReadScalar(2)); }
int32_t TQRVStaticRowValue::GetRawInteger() { return static_cast<int32_t>(ReadScalar(4)); }
int64_t TQRVStaticRowValue::GetRawLargeInt() { return ReadScalar(8); }
// The currency's raw 64-bit form, stored unscaled.
Currency TQRVStaticRowValue::GetRawCurrency() { return Currency::FromRaw(ReadScalar(8)); }

double TQRVStaticRowValue::GetRawDouble() {
  // The 8 bytes are the double's bit pattern, copied out unchanged.
  const int64_t Bits = ReadScalar(8);
  double D = 0;
  std::memcpy(&D, &Bits, sizeof D);
  return D;
}

void TQRVStaticRowValue::SetRawBoolean(bool Value) { WriteScalar(Value ? 1 : 0, 1); }
void TQRVStaticRowValue::SetRawSmallInt(int16_t Value) { WriteScalar(Value, 2); }
void TQRVStaticRowValue::SetRawInteger(int32_t Value) { WriteScalar(Value, 4); }
void TQRVStaticRowValue::SetRawLargeInt(int64_t Value) { WriteScalar(Value, 8); }
void TQRVStaticRowValue::SetRawCurrency(Currency Value) { WriteScalar(Value.Value, 8); }

void TQRVStaticRowValue::SetRawDouble(double Value) {
  int64_t Bits = 0;
  std::memcpy(&Bits, &Value, sizeof Bits);
  WriteScalar(Bits, 8);
}

// Copies at most the declared units into a text or bytes slot and cuts the rest silently. Example:
// an ANSI VARCHAR(5) with rowset size 8 has a prefix of 3 and room for 5, so 'abcdefg' keeps
// 'abcde' with a count of 5.
void TQRVStaticRowValue::StoreUnits(const uint8_t* Data, int32_t Units, int32_t UnitSize, int32_t DeclaredUnits,
                                    uint8_t Pad) {
  TSlotForm Form = SlotForm();
  uint8_t* S = WritableSlot();
  if (S == nullptr) return;
  const bool Variable = Form == sfVarChars || Form == sfVarBytes;
  const int32_t Prefix = HasValueBytes + (Variable ? CountBytes : 0);
  const int32_t Capacity = std::max(Column()->RowsetSize() - Prefix, 0);
  // The declared units, never more than the slot holds.
  const int32_t Declared = std::min(std::max(DeclaredUnits, 0), Capacity / UnitSize);
  const int32_t Kept = std::clamp(Units, 0, Declared);
  uint8_t* Dest = S + Prefix;
  // memmove, not memcpy, because Data may lie inside this very slot.
  if (Kept > 0) std::memmove(Dest, Data, static_cast<size_t>(Kept) * static_cast<size_t>(UnitSize));
  // Fixed forms are padded to their length (blanks for characters, zeros
  // for bytes); the unused room of variable forms is zeroed so that no
  // earlier content lingers in the row.
  if (Variable) {
    if (Kept * UnitSize < Capacity)
      std::memset(Dest + Kept * UnitSize, 0, static_cast<size_t>(Capacity - Kept * UnitSize));
  } else {
    // Example: 'ab' in a Unicode CHAR(4) keeps 4 bytes. Bytes 4 to 7 then get Pad at the even
    // offsets and 0 at the odd ones, which gives two blank characters; room beyond the declared
    // units is zeroed.
    for (int32_t I = Kept * UnitSize; I < Capacity; ++I) {
      bool PadHere = I < Declared * UnitSize;
      Dest[I] = PadHere && (I % UnitSize == 0) ? Pad : 0;
    }
  }
  // The count is written after the units, in 2 bytes.
  if (Variable) WriteLE(S + HasValueBytes, Kept, CountBytes);
  // A stream copy of the old characters or bytes would read stale: the
  // next access copies the slot afresh.
  if (FBlobStreamLoaded) {
    FBlobStreamLoaded = false;
    // Inside a loading scope, so this resize neither clears the null flag nor marks the value a
    // second time.
    TLoadingScope Loading(*FBlobStream);
    FBlobStream->SetSize(0);
  }
  SetModified(true);
}

// Replaces the whole stream content and keeps the caller's read position where it still fits: a
// position of 50 becomes 20 after storing 20 bytes.
void TQRVStaticRowValue::StoreLargeObject(const uint8_t* Data, int32_t ByteCount) {
  // A computed column returns here without touching the stream, and a missing slot raises.
  if (WritableSlot() == nullptr) return;
  LoadBlobStream();
  const int32_t Previous = FBlobStream->Position();
  FBlobStream->SetSize(0);
  FBlobStream->SetPosition(0);
  // Written through the stream, so Changed clears the null flag and marks the value.
  FBlobStream->Write(Data, ByteCount);
  FBlobStream->SetPosition(std::min(Previous, FBlobStream->Size()));
  // Only the size is mirrored into the slot; the block number stays as it was until
  // SaveBlobStream.
  WriteLE(WritableSlot() + BlobSizeOffset, FBlobStream->Size(), 4);
  SetModified(true);
}

void TQRVStaticRowValue::SetRawString(std::u16string_view Value) { SetRawUnicodeString(Value); }

void TQRVStaticRowValue::SetRawUnicodeString(std::u16string_view Value) {
  TSlotForm Form = SlotForm();
  // Only character slots and large objects take text; every other form ignores it.
  if (Form != sfFixedChars && Form != sfVarChars && Form != sfLargeObject) return;
  TQRVBytes Stored;
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  if (FCharacterSet == csUnicode && Form != sfLargeObject && std::endian::native == std::endian::little) {
    // The text's own units are already the stored form: no copy per value
    // (StoreUnits moves them, so a text in this very slot is safe too).
    Data = reinterpret_cast<const uint8_t*>(Value.data());
    Size = Value.size() * 2;
  } else {
    if (FCharacterSet == csUnicode) {
      // A big-endian host or a large object needs an explicit little-endian copy.
      Stored = ToLEUnits(Value);
    } else {
      // An ANSI row stores the text converted with the value's code page.
      std::string Ansi = UnicodeToAnsiText(Value, static_cast<uint32_t>(FCodePage));
      Stored.assign(Ansi.begin(), Ansi.end());
    }
    Data = Stored.data();
    Size = Stored.size();
  }
  const int32_t UnitSize = CharSize();
  // Whole units only, clamped to the int32 range.
  const auto Units = static_cast<int32_t>(std::min<size_t>(Size / static_cast<size_t>(UnitSize), INT32_MAX));
  if (Form == sfLargeObject) {
    StoreLargeObject(Data, static_cast<int32_t>(std::min<size_t>(Size, INT32_MAX)));
    return;
  }
  // Only trailing blanks beyond the length are allowed. Example: VARCHAR(3) given 'abc  ' stores
  // 'abc' silently, while 'abcd' raises if the row asks for truncation errors. Fixed CHAR is cut
  // without an error.
  if (Form == sfVarChars && RowValues()->RaiseTruncationErrors() && TrimmedUnits(Data, Units, UnitSize) > Column()->Length())
    RaiseTruncationError(Value, true);
  StoreUnits(Data, Units, UnitSize, Column()->Length(), ' ');
}

void TQRVStaticRowValue::SetRawAnsiString(std::string_view Value) {
  // A Unicode row converts the text once and uses the Unicode path.
  if (FCharacterSet == csUnicode) {
    SetRawUnicodeString(AnsiToUnicodeText(Value, static_cast<uint32_t>(FCodePage)));
    return;
  }
  TSlotForm Form = SlotForm();
  if (Form != sfFixedChars && Form != sfVarChars && Form != sfLargeObject) return;
  const auto* Data = reinterpret_cast<const uint8_t*>(Value.data());
  const auto Units = static_cast<int32_t>(std::min<size_t>(Value.size(), INT32_MAX));
  if (Form == sfLargeObject) {
    StoreLargeObject(Data, Units);
    return;
  }
  if (Form == sfVarChars && RowValues()->RaiseTruncationErrors() && TrimmedUnits(Data, Units, 1) > Column()->Length())
    RaiseTruncationError(AnsiToUnicodeText(Value, static_cast<uint32_t>(FCodePage)), true);
  StoreUnits(Data, Units, 1, Column()->Length(), ' ');
}

void TQRVStaticRowValue::SetRawBytes(const TQRVBytes& Value) {
  const auto ByteCount = static_cast<int32_t>(std::min<size_t>(Value.size(), INT32_MAX));
  const bool Raise = RowValues()->RaiseTruncationErrors();
  switch (SlotForm()) {
    case sfFixedChars:
      // Bytes fill the declared characters' worth, zero-padded.
      StoreUnits(Value.data(), ByteCount, 1, Column()->Length() * CharSize(), 0);
      break;
    case sfVarChars: {
      // Whole characters only: an odd trailing byte of a Unicode row is
      // dropped.
      const int32_t Units = ByteCount / CharSize();
      // Unlike text, there is no allowance for trailing blanks here: the full unit count is
      // checked.
      if (Raise && Units > Column()->Length()) RaiseTruncationError(BytesToHex(Value), true);
      StoreUnits(Value.data(), Units, CharSize(), Column()->Length(), 0);
      break;
    }
    // Fixed bytes are cut or zero-padded without an error.
    case sfFixedBytes: StoreUnits(Value.data(), ByteCount, 1, Column()->Length(), 0); break;
    case sfVarBytes:
      if (Raise && ByteCount > Column()->Length()) RaiseTruncationError(BytesToHex(Value), true);
      StoreUnits(Value.data(), ByteCount, 1, Column()->Length(), 0);
      break;
    // Large objects take the bytes whole, with no length check.
    case sfLargeObject: StoreLargeObject(Value.data(), ByteCount); break;
    default: break;
  }
}

// A stream with Size 0 copies the whole stream from its start. A nonzero Size copies that many
// bytes from the stream's current position. A null stream only resizes the blob to Size.
void TQRVStaticRowValue::SetRawBlob(TQRVStream* Stream, int64_t Size) {
  if (SlotForm() != sfLargeObject || Column()->Computed()) return;
  const bool Whole = Stream != nullptr && Size == 0;
  if (Whole) Size = Stream->Size();
  // Sizes outside 0 to INT32_MAX raise, because the blob stream is int32-sized.
  if (Size < 0 || Size > INT32_MAX) RaiseInvalidStreamPosition();
  LoadBlobStream();
  FBlobStream->SetSize(Size);
  FBlobStream->SetPosition(0);
  if (Stream != nullptr && Size > 0) {
    if (Whole) Stream->SetPosition(0);
    FBlobStream->CopyFrom(*Stream, Size);
    FBlobStream->SetPosition(0);
  }
  SetModified(true);
}

int32_t TQRVStaticRowValue::CopyableScalarWidth() const {
  // A boolean reads as 0 or 1 whatever its byte holds, and a decimal is
  // rounded to the target's scale: neither is its bytes.
  const int32_t Type = Column()->DataType();
  if (Type == dtBoolean || Type == dtDecimal || SlotForm() != sfScalar) return 0;
  // The type's stored width in this character set; 0 means no raw copy.
  return static_cast<int32_t>(GetDataTypeSize(FCharacterSet, Type, 0));
}

// The bytes are copied straight across only when both columns and both values share one type,
// neither column is computed, and both slots are wide enough. False sends the caller to the
// general assignment.
bool TQRVStaticRowValue::AssignScalarSlot(TQRVStaticRowValue& Source) {
  TQRVColumn& From = *Source.Column();
  TQRVColumn& To = *Column();
  const int32_t Width = CopyableScalarWidth();
  if (Width == 0 || &Source == this || From.DataType() != To.DataType() || From.Computed() || To.Computed() ||
      From.Size() < Width || To.Size() < Width || Source.DataType() != From.DataType() ||
      DataType() != To.DataType())
    return false;
  const uint8_t* Bytes = Source.Slot();
  // A NULL clears the value first: the general path's.
  if (Bytes == nullptr || Bytes[0] == 0) return false;
  // Raises if this value's slot is missing.
  uint8_t* S = WritableSlot();
  // The presence byte is set directly; Assign does the marking.
  S[0] = 1;
  std::memcpy(S + HasValueBytes, Bytes + HasValueBytes, static_cast<size_t>(Width));
  return true;
}

// The same shortcut for VARCHAR and VARBYTE. Both sides must have the same form, the same
// character set and, for text, the same code page, so the units need no conversion. A source
// longer than this column answers false, and the general path applies its truncation rules.
bool TQRVStaticRowValue::AssignVariableSlot(TQRVStaticRowValue& Source) {
  const TSlotForm Form = SlotForm();
  if ((Form != sfVarChars && Form != sfVarBytes) || &Source == this || Source.SlotForm() != Form ||
      Column()->Computed() || Source.DataType() != Source.Column()->DataType() || DataType() != Column()->DataType() ||
      Source.FCharacterSet != FCharacterSet || (Form == sfVarChars && Source.FCodePage != FCodePage))
    return false;
  const uint8_t* From = Source.Slot();
  // A NULL clears the value first: the general path's.
  if (From == nullptr || From[0] == 0) return false;
  int32_t ByteCount = 0;
  const uint8_t* Data = Source.StoredBytes(ByteCount);
  // The character sets match, so the source's unit size equals this value's.
  const int32_t UnitSize = Form == sfVarChars ? CharSize() : 1;
  const int32_t Units = ByteCount / UnitSize;
  if (Data == nullptr || Units > Column()->Length()) return false;
  // The has-value byte and the units as the general path's text or bytes
  // write leaves them: the rest of the slot zeroed, the count written.
  WritableSlot()[0] = 1;
  StoreUnits(Data, Units, UnitSize, Column()->Length(), Form == sfVarChars ? ' ' : 0);
  return true;
}

void TQRVStaticRowValue::Assign(TQRVValue& FromValue) {
  // A stored scalar from another row (a column read into a result row, a
  // row copied to its reader) is its bytes: the reads and writes of the
  // general assignment give the same, each finding both slots again.
  TQRVValue& Source = FromValue.AssignSource();
  TQRVStaticRowValue* Stored =
      Source.IsRowValue() ? static_cast<TQRVRowValue&>(Source).AsStaticRowValue() : nullptr;
  if (Stored != nullptr && AssignScalarSlot(*Stored)) {
    // Marked as the value's write and the assignment each mark it: the
    // change before this one reads as a change too.
    SetModified(true);
    SetModified(true);
    return;
  }
  if (Stored != nullptr && AssignVariableSlot(*Stored)) {
    // The write marked it once; the assignment marks it again.
    SetModified(true);
    return;
  }
  // Every other source takes the base assignment: other types, computed columns, NULLs and
  // differing encodings.
  TQRVRowValue::Assign(FromValue);
  SetModified(true);
}

bool TQRVStaticRowValue::SaveRaw(void* Buffer, bool DatasetFormat) {
  // A stored scalar whose saved form is its slot's bytes (a dataset shows a
  // timestamp as a floating-point number instead) is copied as it lies:
  // a field read, a record's bookmark.
  const int32_t Width = CopyableScalarWidth();
  TQRVColumn& Own = *Column();
  if (Width == 0 || (DatasetFormat && Own.DataType() == dtTimestamp) || DataType() != Own.DataType() ||
      Own.Computed() || Own.Size() < Width)
    return TQRVRowValue::SaveRaw(Buffer, DatasetFormat);
  const uint8_t* S = Slot();
  // A NULL answers false and leaves Buffer untouched; a null Buffer only asks whether a value is
  // there.
  if (S == nullptr || S[0] == 0) return false;
  if (Buffer != nullptr) std::memcpy(Buffer, S + HasValueBytes, static_cast<size_t>(Width));
  return true;
}

TQRVMemoryStream* TQRVStaticRowValue::GetBlobStream() {
  // Loaded first, so the stream holds the current content.
  LoadBlobStream();
  return FBlobStream.get();
}

int32_t TQRVStaticRowValue::GetBlobBlockNumber() {
  const uint8_t* S = SlotForm() == sfLargeObject ? Slot() : nullptr;
  // A value of another form, or a missing slot, reads block 0.
  return S != nullptr ? static_cast<int32_t>(ReadLE(S + HasValueBytes, 4)) : 0;
}

void TQRVStaticRowValue::SetBlobBlockNumber(int32_t Value) {
  // Ignored for other forms; raises for a missing slot.
  uint8_t* S = SlotForm() == sfLargeObject ? WritableSlot() : nullptr;
  if (S != nullptr) WriteLE(S + HasValueBytes, Value, 4);
}

int32_t TQRVStaticRowValue::GetBlobSize() {
  const uint8_t* S = SlotForm() == sfLargeObject ? Slot() : nullptr;
  return S != nullptr ? static_cast<int32_t>(ReadLE(S + BlobSizeOffset, 4)) : 0;
}

void TQRVStaticRowValue::SetBlobSize(int32_t Value) {
  uint8_t* S = SlotForm() == sfLargeObject ? WritableSlot() : nullptr;
  if (S != nullptr) WriteLE(S + BlobSizeOffset, Value, 4);
}

void TQRVStaticRowValue::RaiseCorruptSlot() const {
  // Error 601 naming the column.
  throw EQRVException(601, FormatMsg(Msg601Corrupt, {u"column", Column()->Name(), Detail601NegativeBlobSize}));
}

// Fills the stream once. A large object is read from its block when the slot has a value and a
// positive block number; a text or bytes value is copied from its slot. A NULL or block 0 leaves
// the stream empty. Later calls return at once until StoreUnits or UnloadBlobStream clears the
// loaded flag.
void TQRVStaticRowValue::LoadBlobStream() {
  if (FBlobStreamLoaded || !FBlobStream) return;
  {
    TLoadingScope Loading(*FBlobStream);
    FBlobStream->SetSize(0);
    const uint8_t* S = Slot();
    const bool HasValue = S != nullptr && S[0] != 0;
    if (SlotForm() == sfLargeObject) {
      const int32_t Block = HasValue ? static_cast<int32_t>(ReadLE(S + HasValueBytes, 4)) : 0;
      if (Block > 0) {
        const auto Size = static_cast<int32_t>(ReadLE(S + BlobSizeOffset, 4));
        // A negative size is refused before the stream is resized.
        if (Size < 0) RaiseCorruptSlot();
        FBlobStream->SetSize(Size);
        FBlobStream->SetPosition(0);
        // Any positive compression setting counts as compressed.
        if (Size != 0) RowValues()->ReadBlobStream(Block, *FBlobStream, Column()->BlobCompression() > 0);
      }
    } else if (HasValue) {
      int32_t Bytes = 0;
      const uint8_t* Data = StoredBytes(Bytes);
      if (Data != nullptr && Bytes > 0) FBlobStream->Write(Data, Bytes);
    }
  }
  // Marked loaded even when left empty.
  FBlobStreamLoaded = true;
  // Tells the row a stream may be held; ResetValues consults this flag.
  NoteStreamLoaded();
  FBlobStream->SetPosition(0);
}

bool TQRVStaticRowValue::BlobStreamPending() {
  // A stream that is not loaded or not modified has nothing new to write.
  return SlotForm() == sfLargeObject && FBlobStreamLoaded && Modified() && !Column()->Computed();
}

void TQRVStaticRowValue::SaveBlobStream(int32_t RowVersion) {
  if (!BlobStreamPending()) return;
  uint8_t* S = WritableSlot();
  // The current block is handed to the hook.
  auto Block = static_cast<int32_t>(ReadLE(S + HasValueBytes, 4));
  int32_t Size = 0;
  RowValues()->WriteBlobStream(RowVersion, Block, Size, Column()->BlobCompression(), *FBlobStream);
  // The hook may have moved the row's buffer stream's position; the slot
  // itself stays where it was.
  S = WritableSlot();
  // The block and size are written back into the slot after the hook.
  WriteLE(S + HasValueBytes, Block, 4);
  WriteLE(S + BlobSizeOffset, Size, 4);
}

void TQRVStaticRowValue::UnloadBlobStream() {
  // A modified stream holds unsaved content, and a column without a positive ID keeps its stream.
  if (!FBlobStream || !FBlobStreamLoaded || Modified() || Column()->ID() <= 0) return;
  FBlobStreamLoaded = false;
  // The loading scope stops the resize from marking the value or clearing its null flag.
  TLoadingScope Loading(*FBlobStream);
  FBlobStream->SetSize(0);
}

// ---------------------------------------------------------------------------
// TQRVRowValues

TQRVRowValues::TQRVRowValues(int32_t CharacterSetToUse, TQRVColumns* ColumnsToUse, bool CreateComputed)
    : TQRVValues(CharacterSetToUse), FColumns(ColumnsToUse), FCreateComputedColumns(CreateComputed) {}

void TQRVRowValues::AfterConstruction() {
  TQRVValues::AfterConstruction();
  // Made here, after construction, so CreateValue resolves to the most derived override.
  CreateValues();
}

void TQRVRowValues::SetBufferStream(TQRVMemoryStream* Value) {
  // Setting the same stream again triggers no Reset.
  if (Value == FBufferStream) return;
  FBufferStream = Value;
  // Reset runs for every new buffer.
  Reset();
}

void TQRVRowValues::SetModified(bool Value) {
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVRowValue* V = RowValue(I);
    if (V == nullptr) continue;
    // Clearing a value that is unmodified and was so before changes
    // nothing; a written row clears every column but changed only a few.
    if (!Value && !V->Modified() && !V->LastModified()) continue;
    V->SetModified(Value);
  }
  // The row flag follows Value even when every value was skipped.
  FModified = Value;
}

TQRVRowValue* TQRVRowValues::RowValue(int32_t Index) const {
  // An index out of range answers null, not an error.
  if (Index < 0 || Index >= Count()) return nullptr;
  TQRVValue* Value = Items(Index);
  return Value != nullptr && Value->IsRowValue() ? static_cast<TQRVRowValue*>(Value) : nullptr;
}

// The block values were built with placement new, so they are destroyed by hand, the last one
// first; the unique_ptr then frees the raw bytes.
TQRVRowValues::~TQRVRowValues() {
  auto* Values = reinterpret_cast<TQRVStaticRowValue*>(FValueBlock.get());
  for (int32_t I = FBlockValues - 1; I >= 0; --I) Values[I].~TQRVStaticRowValue();
}

// Values that are not computed are built side by side in one raw block, one allocation per row
// instead of one per column. When FCreateComputedColumns is set, computed columns get their value
// from CreateValue. Example: 5 columns, one of them computed, with CreateComputed true give a
// block of 4, and the list keeps column order.
void TQRVRowValues::CreateValues() {
  if (FColumns == nullptr) return;
  const int32_t N = FColumns->Count();
  SetCapacity(N);
  int32_t Static = 0;
  for (int32_t I = 0; I < N; ++I)
    if (!(FColumns->GetColumn(I)->Computed() && FCreateComputedColumns)) ++Static;
  // Made once per row: a list that made its values before keeps them.
  if (Static == 0 || FValueBlock || Count() > 0) {
    // Every value then comes from CreateValue, one allocation each.
    for (int32_t I = 0; I < N; ++I) Add(CreateValue(I));
    return;
  }
  // The byte array's default alignment must suit the values placed in it.
  static_assert(alignof(TQRVStaticRowValue) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  // Left uninitialized; the values are constructed in place below.
  FValueBlock = std::make_unique_for_overwrite<std::byte[]>(static_cast<size_t>(Static) * sizeof(TQRVStaticRowValue));
  auto* Block = reinterpret_cast<TQRVStaticRowValue*>(FValueBlock.get());
  SetValueBlock(Block, Block + Static);
  for (int32_t I = 0; I < N; ++I) {
    TQRVColumn& Column = *FColumns->GetColumn(I);
    if (Column.Computed() && FCreateComputedColumns) {
      Add(CreateValue(I));
      continue;
    }
    // FBlockValues counts the values built so far, so the destructor destroys exactly these.
    TQRVStaticRowValue* Value = new (Block + FBlockValues) TQRVStaticRowValue(*this, Column);
    ++FBlockValues;
    Add(Value);
    // The second construction step that Create<T>() would otherwise run.
    Value->AfterConstruction();
  }
}

// A value marked modified marks the row, and a value that loads its
// stream says so: with neither there is nothing to forget or unload
// (Reset's test).
void TQRVRowValues::ResetValues() {
  bool StreamsKept = false;
  for (int32_t I = 0; I < Count(); ++I) {
    if (TQRVRowValue* V = RowValue(I)) {
      // Clears each value's modified flag and unloads its stream where it may.
      V->Reset();
      // A stream its value does not unload (a column without an ID) stays
      // for the next reset to look at.
      if (V->Column() != nullptr && V->Column()->ID() <= 0) StreamsKept = true;
    }
  }
  // The row's flags drop together with the values'.
  FModified = false;
  FHoldsComputedResults = false;
  // The stream flag survives only if it was set and a column without a positive ID may still hold
  // its stream.
  FMayHoldLoadedStreams = FMayHoldLoadedStreams && StreamsKept;
}

}  // namespace qrv
