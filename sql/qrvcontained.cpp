/*
 * Implements a value that keeps its datum in its own memory stream (TQRVContainedValue) and a
 * value that forwards every access to another value (TQRVReferenceValue). The stream layout
 * follows TextForm. Fixed CHAR and BYTE hold FLength units. Variable ones hold a 4-byte
 * little-endian unit count followed by the units. Large objects hold raw bytes, and other types
 * hold their scalar at offset 0. The type, subtype and length setters validate the declared length
 * through CheckedStorageSize and roll fields back on failure. Text setters convert to the storage
 * form, apply the length limit through KeptUnits and write through StoreText. Getters read through
 * StoredBytes, which clamps every count to the stream's size.
 */
#include "sql/qrvcontained.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/qrvenv.h"
#include "foundation/qrvmath.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// A memory stream holds at most this many bytes.
constexpr int64_t MaxStorageSize = MaxInt;
// Width in bytes of the unit-count prefix of variable data.
constexpr int32_t CountWidth = 4;

// Text in the storage form of a character set: code-page bytes, or UTF-16
// code units as little-endian byte pairs.
struct TStoredText {
  // Bytes holds the storage form, and Units is Bytes.size() divided by the unit size, capped at
  // MaxInt.
  std::string Bytes;
  int32_t Units = 0;
  int32_t TrimmedUnits = 0;  // Units without trailing blanks
};

// For csUnicode, each code unit is written low byte first whatever the host order; u'A' (0x0041)
// becomes 41 00. Units are not counted here; CountUnits fills them in.
TStoredText FromUnicode(std::u16string_view Text, int32_t CharacterSet, uint32_t CodePage) {
  TStoredText T;
  if (CharacterSet == csUnicode) {
    T.Bytes.resize(Text.size() * 2);
    for (size_t I = 0; I < Text.size(); ++I) {
      T.Bytes[2 * I] = static_cast<char>(Text[I] & 0xFF);
      T.Bytes[2 * I + 1] = static_cast<char>(Text[I] >> 8);
    }
  } else {
    T.Bytes = UnicodeToAnsiText(Text, CodePage);
  }
  return T;
}

// The units of Bytes, and those without trailing blanks, into T.
void CountUnitsOf(std::string_view Bytes, int32_t UnitSize, TStoredText& T) {
  // An odd trailing byte is dropped by the integer division. With a unit size of 1, "ab  " gives 4
  // Units and 2 TrimmedUnits.
  T.Units = static_cast<int32_t>(std::min<size_t>(Bytes.size() / static_cast<size_t>(UnitSize), MaxInt));
  int32_t N = T.Units;
  auto Blank = [&](int32_t I) {
    const size_t B = static_cast<size_t>(I) * static_cast<size_t>(UnitSize);
    // A two-byte unit counts as blank only as the pair 20 00.
    return Bytes[B] == ' ' && (UnitSize == 1 || Bytes[B + 1] == 0);
  };
  while (N > 0 && Blank(N - 1)) --N;
  T.TrimmedUnits = N;
}

void CountUnits(TStoredText& T, int32_t UnitSize) { CountUnitsOf(T.Bytes, UnitSize, T); }

// Reads 2*Units bytes, so the caller must supply at least that many.
std::u16string FromLEUnits(const uint8_t* Bytes, int32_t Units) {
  std::u16string Text(static_cast<size_t>(Units), u'\0');
  for (int32_t I = 0; I < Units; ++I) Text[I] = static_cast<char16_t>(Bytes[2 * I] | (Bytes[2 * I + 1] << 8));
  return Text;
}

// Restores a stream's position on leaving, clamped to its size then.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TQRVMemoryStream& Stream) : FStream(Stream), FPosition(Stream.Position()) {}
  // Clamped because the stream may have shrunk meanwhile; a position of 10 over a stream now 4
  // bytes long becomes 4.
  ~TPositionKeeper() { FStream.SetPosition(std::clamp(FPosition, 0, FStream.Size())); }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  TQRVMemoryStream& FStream;
  int32_t FPosition;
};

}  // namespace

// ---- TQRVContainedValue -----------------------------------------------------

TQRVContainedValue::TQRVContainedValue(int32_t CharacterSetToUse)
    : TQRVValue(CharacterSetToUse), FRawStream(std::make_unique<TQRVMemoryStream>(CharacterSetToUse)) {}

// Defaulted here; the unique_ptr releases the stream.
TQRVContainedValue::~TQRVContainedValue() = default;

// Runs after construction, so UsesDefinedLength is called on the finished object. Its result is
// cached for KeptUnits and SetRawBytes.
void TQRVContainedValue::AfterConstruction() {
  TQRVValue::AfterConstruction();
  FUseDefinedLength = UsesDefinedLength();
}

TQRVContainedValue::TTextForm TQRVContainedValue::TextForm() const {
  switch (FDataType) {
    case dtCharacter:
    // Only the variable subtype is tfVariable; every other subtype of CHAR or BYTE counts as
    // fixed.
    case dtBytes: return FSubType == subVariable ? tfVariable : tfFixed;
    case dtLargeObject: return tfLargeObject;
    default: return tfNone;
  }
}

int32_t TQRVContainedValue::CharSize() const {
  // Only CHAR and CLOB count characters, so BYTE and other large objects use unit size 1. A
  // non-positive size from the character set falls back to 1, which keeps the later divisions from
  // dividing by zero.
  const bool Characters = FDataType == dtCharacter || (FDataType == dtLargeObject && FSubType == subCLOB);
  if (!Characters) return 1;
  const int32_t Size = CharacterSetCharSize(FCharacterSet);
  return Size > 0 ? Size : 1;
}

int32_t TQRVContainedValue::StoredCount() {
  const int32_t Size = FRawStream->Size();
  if (Size < CountWidth) return 0;
  const uint8_t* M = FRawStream->Memory();
  const auto Count = static_cast<int32_t>(uint32_t(M[0]) | uint32_t(M[1]) << 8 | uint32_t(M[2]) << 16 |
                                          uint32_t(M[3]) << 24);
  // The count is clamped to the units actually present. With a 10-byte stream and CharSize 2, at
  // most (10-4)/2 = 3 units are reported, and a negative count reads as 0.
  return std::clamp(Count, 0, (Size - CountWidth) / CharSize());
}

const uint8_t* TQRVContainedValue::StoredBytes(int32_t& ByteCount) {
  ByteCount = 0;
  const int32_t Size = FRawStream->Size();
  uint8_t* Memory = FRawStream->Memory();
  // An empty datum still has an address: comparisons hand these buffers
  // to memcmp-like routines, which must never see a null pointer.
  alignas(char16_t) static const uint8_t Empty[2] = {0, 0};
  switch (TextForm()) {
    case tfFixed:
      // A fixed value that was never written has size 0, so it reports 0 bytes rather than FLength
      // units.
      ByteCount = static_cast<int32_t>(std::min<int64_t>(int64_t(FLength) * CharSize(), Size));
      return ByteCount > 0 ? Memory : Empty;
    case tfVariable:
      ByteCount = StoredCount() * CharSize();
      return ByteCount > 0 ? Memory + CountWidth : Empty;
    case tfLargeObject:
      ByteCount = Size;
      return Size > 0 ? Memory : Empty;
    // Scalar types yield null with ByteCount 0.
    default: return nullptr;
  }
}

int32_t TQRVContainedValue::CheckedStorageSize(int64_t Length) {
  // The largest datum the declared length allows must fit a memory
  // stream; storage itself is never allocated ahead of a datum.
  int64_t Largest = 0;
  switch (TextForm()) {
    case tfFixed:
    // Multiplied in 64 bits. A variable Unicode CHAR of length 1,000,000,000 needs 4 +
    // 2,000,000,000 bytes, which is over MaxInt and raises the range error.
    case tfLargeObject: Largest = Length * CharSize(); break;
    case tfVariable: Largest = CountWidth + Length * CharSize(); break;
    default: break;
  }
  // Types without a length ignore it (their Length stays 0).
  if (TextForm() != tfNone && (Length < 0 || Largest > MaxStorageSize)) RaiseRangeError(Int64ToText(Length), false);
  // The result is the stream's initial size: 4 for variable data, the type's size for scalars, and
  // 0 for fixed and large objects, which grow only when written.
  switch (TextForm()) {
    case tfVariable: return CountWidth;  // the count of an empty datum
    case tfNone: return static_cast<int32_t>(GetDataTypeSize(FCharacterSet, FDataType, 0));
    default: return 0;
  }
}

void TQRVContainedValue::ResetStorage() {
  const int32_t Size = CheckedStorageSize(FLength);
  // Set to 0 first so the old datum is dropped before the stream takes its new initial size.
  FRawStream->SetSize(0);
  FRawStream->SetSize(Size);
  FRawStream->SetPosition(0);
}

void TQRVContainedValue::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  // SetTypeDataType works on local copies; the members change only after it returns.
  int32_t DataType = FDataType, SubType = FSubType, Length = FLength, Size = GetSize(), Scale = FScale,
          Collation = FCollation;
  SetTypeDataType(FCharacterSet, Value, DataType, SubType, Length, Size, Scale, Collation);
  const int32_t OldDataType = FDataType, OldSubType = FSubType, OldLength = FLength;
  FDataType = DataType;
  FSubType = SubType;
  // Types with no text form carry a length of 0.
  FLength = TextForm() == tfNone ? 0 : Length;
  try {
    // A declared length kept from the old type may not fit the new one.
    CheckedStorageSize(FLength);
  } catch (...) {
    FDataType = OldDataType;
    FSubType = OldSubType;
    FLength = OldLength;
    throw;
  }
  // Scale and collation are set only after the length check passes, so a failure leaves them
  // untouched.
  FScale = Scale;
  TQRVValue::SetCollation(Collation);
  // Every change of data type empties the datum.
  ResetStorage();
}

void TQRVContainedValue::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  int32_t SubType = FSubType, Length = FLength, Size = GetSize(), Scale = FScale, Collation = FCollation;
  SetTypeSubType(FCharacterSet, FDataType, Value, SubType, Length, Size, Scale, Collation);
  // Returns when SetTypeSubType kept the old subtype, even if Value differed.
  if (SubType == FSubType) return;
  const int32_t OldSubType = FSubType, OldLength = FLength;
  FSubType = SubType;
  FLength = Length;
  // Only CHAR and BYTE are reset. A large object keeps its bytes across a subtype change.
  if (FDataType == dtCharacter || FDataType == dtBytes) {
    // Fixed and variable data are laid out differently: start empty.
    try {
      CheckedStorageSize(FLength);
    } catch (...) {
      FSubType = OldSubType;
      FLength = OldLength;
      throw;
    }
    ResetStorage();
  }
  TQRVValue::SetCollation(Collation);
}

void TQRVContainedValue::SetScale(int32_t Value) {
  if (Value == FScale) return;
  int32_t Scale = FScale;
  // SetTypeScale decides the resulting scale from the type, and the base setter stores it.
  SetTypeScale(FDataType, FSubType, Value, Scale);
  TQRVValue::SetScale(Scale);
}

void TQRVContainedValue::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  int32_t Collation = FCollation;
  SetTypeCollation(FDataType, FSubType, Value, Collation);
  // The code page follows the collation's locale, as it does for every
  // value: ANSI texts are stored and compared in one code page.
  TQRVValue::SetCollation(Collation);
}

// The size is the stream's byte count, including the count prefix of variable data.
int32_t TQRVContainedValue::GetSize() { return FRawStream->Size(); }

// Resizes the stream directly, with no check against the declared length.
void TQRVContainedValue::SetSize(int32_t Value) { FRawStream->SetSize(Value); }

int32_t TQRVContainedValue::GetLength() {
  switch (TextForm()) {
    case tfFixed: return FLength;
    case tfVariable: return StoredCount();
    // For example, a 10-byte Unicode CLOB reports a length of 5.
    case tfLargeObject: return FRawStream->Size() / CharSize();
    default: return 0;
  }
}

void TQRVContainedValue::SetLength(int32_t Value) {
  // Checked before any member changes, so a range error leaves the value as it was.
  CheckedStorageSize(Value);
  int32_t Length = FLength, TypeSize = 0;
  SetTypeLength(FCharacterSet, FDataType, FSubType, Value, Length, TypeSize, false);
  FLength = Length;
  // Restores the caller's stream position after any resize or padding below.
  TPositionKeeper Keep(*FRawStream);
  const int32_t Old = FRawStream->Size();
  // For example, an ANSI CHAR(3) holding "abc" set to length 5 grows to 5 bytes, with blanks
  // written at offsets 3 and 4.
  if (TextForm() == tfFixed && Old > 0) {
    // A stored CHAR or BYTE takes the new length at once: cut, or padded
    // with blanks (CHAR) or zero bytes (BYTE). One never written stays
    // unallocated, so a type alone (CAST targets, parameters from the
    // network) costs no memory however long it is declared.
    const int32_t Size = FLength * CharSize();
    FRawStream->SetSize(Size);
    if (FDataType == dtCharacter && Size > Old) {
      FRawStream->SetPosition(Old);
      FRawStream->WriteFixedAnsiString({}, (Size - Old) / CharSize());
    }
  } else if (TextForm() == tfVariable && Old < CountWidth) {
    FRawStream->SetSize(CountWidth);
  }
}

TQRVMemoryStream* TQRVContainedValue::GetRawStream() { return FRawStream.get(); }

// Always answers through the Unicode getter.
std::u16string TQRVContainedValue::GetRawString() { return GetRawUnicodeString(); }

std::string TQRVContainedValue::GetRawAnsiString() {
  // Only CHAR and large objects answer; the bytes of any large-object subtype are returned as text
  // too.
  if (FDataType != dtCharacter && FDataType != dtLargeObject) return {};
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  if (Bytes <= 0) return {};
  if (FCharacterSet == csUnicode)
    return UnicodeToAnsiText(FromLEUnits(Data, Bytes / 2), static_cast<uint32_t>(FCodePage));
  return std::string(reinterpret_cast<const char*>(Data), static_cast<size_t>(Bytes));
}

std::u16string TQRVContainedValue::GetRawUnicodeString() {
  if (FDataType != dtCharacter && FDataType != dtLargeObject) return {};
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  if (Bytes <= 0) return {};
  if (FCharacterSet == csUnicode) return FromLEUnits(Data, Bytes / 2);
  return AnsiToUnicodeText(std::string_view(reinterpret_cast<const char*>(Data), static_cast<size_t>(Bytes)),
                           static_cast<uint32_t>(FCodePage));
}

// Returns a pointer into the value's own stream, or into the shared empty buffer, not a copy.
const char* TQRVContainedValue::GetRawAnsiChars(int32_t& Count) {
  Count = 0;
  if ((FDataType != dtCharacter && FDataType != dtLargeObject) || FCharacterSet != csAnsi) return nullptr;
  const uint8_t* Data = StoredBytes(Count);
  return reinterpret_cast<const char*>(Data);
}

const char16_t* TQRVContainedValue::GetRawWideChars(int32_t& Count) {
  Count = 0;
  if ((FDataType != dtCharacter && FDataType != dtLargeObject) || FCharacterSet != csUnicode) return nullptr;
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  // Count is in UTF-16 units, which is half the byte count.
  Count = Bytes / 2;
  return reinterpret_cast<const char16_t*>(Data);
}

// Copies the bytes. Scalars and empty data give an empty result, because StoredBytes reports 0
// bytes for them.
TQRVBytes TQRVContainedValue::GetRawBytes() {
  int32_t Bytes = 0;
  const uint8_t* Data = StoredBytes(Bytes);
  if (Bytes <= 0) return {};
  return TQRVBytes(Data, Data + Bytes);
}

const uint8_t* TQRVContainedValue::GetRawBytesBuffer(int32_t& Count) { return StoredBytes(Count); }

template <class T>
T TQRVContainedValue::ReadScalar() {
  // A stream too short for T yields a zero or false value instead of a partial read.
  if (FRawStream->Size() < static_cast<int32_t>(sizeof(T))) return T{};
  // Always reads from offset 0 and leaves the position just after the scalar.
  FRawStream->SetPosition(0);
  if constexpr (std::is_same_v<T, bool>) return FRawStream->ReadBoolean();
  else if constexpr (std::is_same_v<T, int16_t>) return FRawStream->ReadSmallInt();
  else if constexpr (std::is_same_v<T, int32_t>) return FRawStream->ReadInteger();
  else if constexpr (std::is_same_v<T, int64_t>) return FRawStream->ReadLargeInt();
  else if constexpr (std::is_same_v<T, Currency>) return FRawStream->ReadCurrency();
  else return FRawStream->ReadDouble();
}

template <class T>
void TQRVContainedValue::WriteScalar(T Value) {
  // Writes at offset 0 without shrinking the stream.
  FRawStream->SetPosition(0);
  if constexpr (std::is_same_v<T, bool>) FRawStream->WriteBoolean(Value);
  else if constexpr (std::is_same_v<T, int16_t>) FRawStream->WriteSmallInt(Value);
  else if constexpr (std::is_same_v<T, int32_t>) FRawStream->WriteInteger(Value);
  else if constexpr (std::is_same_v<T, int64_t>) FRawStream->WriteLargeInt(Value);
  else if constexpr (std::is_same_v<T, Currency>) FRawStream->WriteCurrency(Value);
  else FRawStream->WriteDouble(Value);
}

bool TQRVContainedValue::GetRawBoolean() { return ReadScalar<bool>(); }
int16_t TQRVContainedValue::GetRawSmallInt() { return ReadScalar<int16_t>(); }
int32_t TQRVContainedValue::GetRawInteger() { return ReadScalar<int32_t>(); }
int64_t TQRVContainedValue::GetRawLargeInt() { return ReadScalar<int64_t>(); }
Currency TQRVContainedValue::GetRawCurrency() { return ReadScalar<Currency>(); }
double TQRVContainedValue::GetRawDouble() { return ReadScalar<double>(); }

void TQRVContainedValue::SetRawBoolean(bool Value) { WriteScalar(Value); }
void TQRVContainedValue::SetRawSmallInt(int16_t Value) { WriteScalar(Value); }
void TQRVContainedValue::SetRawInteger(int32_t Value) { WriteScalar(Value); }
void TQRVContainedValue::SetRawLargeInt(int64_t Value) { WriteScalar(Value); }
void TQRVContainedValue::SetRawCurrency(Currency Value) { WriteScalar(Value); }
void TQRVContainedValue::SetRawDouble(double Value) { WriteScalar(Value); }

// How many units of an over-long variable datum are kept; raises the
// truncation error instead where the defined length says so. Trailing
// blanks of a text beyond the declared length are dropped without error.
int32_t TQRVContainedValue::KeptUnits(int32_t Units, int32_t TrimmedUnits, TQRVFunctionRef<std::u16string()> NameText) {
  // A length of 0 means no limit. For example, with FLength 5: "abcde   " (8 units, 5 trimmed)
  // keeps 5 units with no error, while "abcdefgh" raises the error if truncation errors are on,
  // and keeps 5 otherwise.
  if (!FUseDefinedLength || FLength == 0 || Units <= FLength) return Units;
  // NameText is called only when raising, so the text for the message is built only on error.
  if (FRaiseTruncationErrors && TrimmedUnits > FLength) RaiseTruncationError(NameText(), true);
  return FLength;
}

void TQRVContainedValue::StoreText(const void* Data, int32_t Units) {
  const int32_t UnitSize = CharSize();
  // Multiplied in 64 bits so the bounds below compare without overflow.
  const int64_t Bytes = int64_t(Units) * UnitSize;
  switch (TextForm()) {
    case tfFixed: {
      const int32_t Fixed = FLength * UnitSize;
      FRawStream->SetSize(0);
      FRawStream->SetSize(Fixed);
      // At most FLength units are copied. An ANSI CHAR(4) given "ab" copies 2 bytes, and the
      // padding below writes blanks at offsets 2 and 3.
      if (Fixed > 0 && Bytes > 0) std::memcpy(FRawStream->Memory(), Data, static_cast<size_t>(std::min<int64_t>(Bytes, Fixed)));
      if (FDataType == dtCharacter && Units < FLength) {
        FRawStream->SetPosition(Units * UnitSize);
        FRawStream->WriteFixedAnsiString({}, FLength - Units);
      }
      FRawStream->SetPosition(0);
      break;
    }
    case tfVariable:
      // Checked before the stream is cleared, so a refused datum leaves the old one in place.
      if (Bytes + CountWidth > MaxStorageSize) RaiseInvalidStreamPosition();
      FRawStream->SetSize(0);
      FRawStream->SetPosition(0);
      // The count is written first, so the data lands just after the prefix.
      FRawStream->WriteInteger(Units);
      if (Bytes > 0) FRawStream->Write(Data, static_cast<int32_t>(Bytes));
      FRawStream->SetPosition(0);
      break;
    case tfLargeObject: {
      // Unlike the other forms, a large object keeps the caller's position.
      TPositionKeeper Keep(*FRawStream);
      FRawStream->SetSize(0);
      FRawStream->SetSize(Bytes);
      if (Bytes > 0) std::memcpy(FRawStream->Memory(), Data, static_cast<size_t>(Bytes));
      break;
    }
    default: break;
  }
}

void TQRVContainedValue::SetRawString(std::u16string_view Value) { SetRawUnicodeString(Value); }

void TQRVContainedValue::SetRawUnicodeString(std::u16string_view Value) {
  if (FDataType != dtCharacter && FDataType != dtLargeObject) return;
  // On a little-endian host, UTF-16 memory is already the stored byte-pair form, so no conversion
  // is needed.
  if (FCharacterSet == csUnicode && CharSize() == 2 && std::endian::native == std::endian::little) {
    // The text's own units are the stored form: stored straight from them
    // (a key built for every search copies no text), unless they lie in
    // this value's own stream, which storing rewrites.
    std::string_view Bytes(reinterpret_cast<const char*>(Value.data()), Value.size() * 2);
    TStoredText T;
    const auto* Memory = reinterpret_cast<const char*>(FRawStream->Memory());
    // This test checks whether the text overlaps the stream's allocated capacity; if it does, the
    // text is copied into T first, because StoreText clears and rewrites that memory.
    if (Memory != nullptr && Bytes.data() + Bytes.size() > Memory && Bytes.data() < Memory + FRawStream->Capacity()) {
      T.Bytes.assign(Bytes);
      Bytes = T.Bytes;
    }
    CountUnitsOf(Bytes, 2, T);
    int32_t Units = T.Units;
    // Only variable CHAR applies the defined-length rule. Fixed CHAR is cut to FLength inside
    // StoreText, and large objects are not limited.
    if (FDataType == dtCharacter && TextForm() == tfVariable)
      Units = KeptUnits(T.Units, T.TrimmedUnits, [Value] { return std::u16string(Value); });
    StoreText(Bytes.data(), Units);
    return;
  }
  TStoredText T = FromUnicode(Value, FCharacterSet, static_cast<uint32_t>(FCodePage));
  CountUnits(T, CharSize());
  int32_t Units = T.Units;
  if (FDataType == dtCharacter && TextForm() == tfVariable)
    Units = KeptUnits(T.Units, T.TrimmedUnits, [Value] { return std::u16string(Value); });
  StoreText(T.Bytes.data(), Units);
}

void TQRVContainedValue::SetRawAnsiString(std::string_view Value) {
  if (FDataType != dtCharacter && FDataType != dtLargeObject) return;
  if (FCharacterSet == csUnicode) {
    // A Unicode value converts the text and takes the Unicode path, including its truncation rule.
    SetRawUnicodeString(AnsiToUnicodeText(Value, static_cast<uint32_t>(FCodePage)));
    return;
  }
  // Stored straight from the caller's bytes, unless they lie in this
  // value's own stream, which storing rewrites.
  TStoredText T;
  const auto* Memory = reinterpret_cast<const char*>(FRawStream->Memory());
  if (Memory != nullptr && Value.data() + Value.size() > Memory && Value.data() < Memory + FRawStream->Capacity()) {
    T.Bytes.assign(Value);
    // Value now views the private copy, which the lambda below also reads by reference.
    Value = T.Bytes;
  }
  CountUnitsOf(Value, 1, T);
  int32_t Units = T.Units;
  if (FDataType == dtCharacter && TextForm() == tfVariable)
    Units = KeptUnits(T.Units, T.TrimmedUnits, [&] { return AnsiToUnicodeText(Value, static_cast<uint32_t>(FCodePage)); });
  StoreText(Value.data(), Units);
}

void TQRVContainedValue::SetRawBytes(const TQRVBytes& Value) {
  const int32_t UnitSize = CharSize();
  // A byte count that is not a multiple of the unit size loses its odd tail; 5 bytes into a
  // Unicode CHAR give 2 units.
  const int32_t Units = static_cast<int32_t>(std::min<size_t>(Value.size() / static_cast<size_t>(UnitSize), MaxInt));
  switch (TextForm()) {
    case tfFixed:
      // Fixed CHAR takes the raw bytes up to FLength units without blank padding, while fixed BYTE
      // goes through StoreText.
      if (FDataType == dtCharacter) {
        // Bytes fill the declared characters' worth, zero-padded.
        const int32_t Fixed = FLength * UnitSize;
        FRawStream->SetSize(0);
        FRawStream->SetSize(Fixed);
        if (Fixed > 0 && !Value.empty())
          std::memcpy(FRawStream->Memory(), Value.data(), std::min<size_t>(Value.size(), static_cast<size_t>(Fixed)));
        FRawStream->SetPosition(0);
      } else {
        StoreText(Value.data(), Units);
      }
      break;
    case tfVariable: {
      // Over-long bytes are never kept past a defined length: refused, or
      // cut when truncation errors are off.
      int32_t Kept = Units;
      if (FUseDefinedLength && FLength != 0 && Units > FLength) {
        // The message shows the bytes in hex.
        if (FRaiseTruncationErrors) RaiseTruncationError(BytesToHex(Value), true);
        Kept = FLength;
      }
      StoreText(Value.data(), Kept);
      break;
    }
    case tfLargeObject: {
      // Large objects keep every byte up to MaxStorageSize, with no unit rounding.
      if (Value.size() > static_cast<size_t>(MaxStorageSize)) RaiseInvalidStreamPosition();
      TPositionKeeper Keep(*FRawStream);
      FRawStream->SetSize(0);
      FRawStream->SetSize(static_cast<int64_t>(Value.size()));
      if (!Value.empty()) std::memcpy(FRawStream->Memory(), Value.data(), Value.size());
      break;
    }
    default: break;
  }
}

void TQRVContainedValue::SetRawBlob(TQRVStream* Stream, int64_t Size) {
  // The size is checked before anything changes.
  if (Size < 0 || Size > MaxStorageSize) RaiseInvalidStreamPosition();
  TPositionKeeper Keep(*FRawStream);
  if (Stream == FRawStream.get()) {
    // Our own bytes: Size 0 copies the whole stream onto itself.
    if (Size == 0) return;
    TQRVBytes Own;
    // Reads Size bytes from the stream's current position into a copy before the stream is emptied
    // and resized.
    FRawStream->ReadFixedBytes(Own, static_cast<int32_t>(Size));
    FRawStream->SetSize(0);
    FRawStream->SetSize(Size);
    if (!Own.empty()) std::memcpy(FRawStream->Memory(), Own.data(), Own.size());
    return;
  }
  FRawStream->SetSize(0);
  FRawStream->SetSize(Size);
  // A null source leaves the stream empty at offset 0 after the resize, holding Size bytes that
  // are never copied into.
  if (!Stream) return;
  FRawStream->SetPosition(0);
  if (Size == 0) {
    // Size 0 asks CopyFrom for the whole source, the same meaning Size 0 has for the value's own
    // stream above.
    FRawStream->CopyFrom(*Stream, 0);
  } else {
    FRawStream->CopyFrom(*Stream, Size);
  }
}

// Counts the stream's allocated capacity, which can exceed its current size.
int32_t TQRVContainedValue::GetMemorySize() { return TQRVValue::GetMemorySize() + FRawStream->Capacity(); }

// ---- TQRVReferenceValue -----------------------------------------------------

TQRVValue& TQRVReferenceValue::Target() {
  TQRVValue* Value = GetReferencedValue();
  // Every forwarder below goes through Target, so any access on a reference with no target throws
  // this exception instead of dereferencing null.
  if (!Value) throw Exception(u"The value reference has no target");
  return *Value;
}

// The reference holds no datum of its own: reads and writes act on the target directly.
bool TQRVReferenceValue::GetNull() { return Target().GetNull(); }
void TQRVReferenceValue::SetNullFlag(bool Value) { Target().SetNullFlag(Value); }
int32_t TQRVReferenceValue::GetSize() { return Target().GetSize(); }
void TQRVReferenceValue::SetSize(int32_t Value) { Target().SetSize(Value); }
int32_t TQRVReferenceValue::GetLength() { return Target().GetLength(); }
void TQRVReferenceValue::SetLength(int32_t Value) { Target().SetLength(Value); }
TQRVMemoryStream* TQRVReferenceValue::GetRawStream() { return Target().GetRawStream(); }

std::u16string TQRVReferenceValue::GetRawString() { return Target().GetRawString(); }
std::string TQRVReferenceValue::GetRawAnsiString() { return Target().GetRawAnsiString(); }
std::u16string TQRVReferenceValue::GetRawUnicodeString() { return Target().GetRawUnicodeString(); }
const char* TQRVReferenceValue::GetRawAnsiChars(int32_t& Count) { return Target().GetRawAnsiChars(Count); }
const char16_t* TQRVReferenceValue::GetRawWideChars(int32_t& Count) { return Target().GetRawWideChars(Count); }
TQRVBytes TQRVReferenceValue::GetRawBytes() { return Target().GetRawBytes(); }
const uint8_t* TQRVReferenceValue::GetRawBytesBuffer(int32_t& Count) { return Target().GetRawBytesBuffer(Count); }
bool TQRVReferenceValue::GetRawBoolean() { return Target().GetRawBoolean(); }
int16_t TQRVReferenceValue::GetRawSmallInt() { return Target().GetRawSmallInt(); }
int32_t TQRVReferenceValue::GetRawInteger() { return Target().GetRawInteger(); }
int64_t TQRVReferenceValue::GetRawLargeInt() { return Target().GetRawLargeInt(); }
Currency TQRVReferenceValue::GetRawCurrency() { return Target().GetRawCurrency(); }
double TQRVReferenceValue::GetRawDouble() { return Target().GetRawDouble(); }

void TQRVReferenceValue::SetRawString(std::u16string_view Value) { Target().SetRawString(Value); }
void TQRVReferenceValue::SetRawAnsiString(std::string_view Value) { Target().SetRawAnsiString(Value); }
void TQRVReferenceValue::SetRawUnicodeString(std::u16string_view Value) { Target().SetRawUnicodeString(Value); }
void TQRVReferenceValue::SetRawBytes(const TQRVBytes& Value) { Target().SetRawBytes(Value); }
void TQRVReferenceValue::SetRawBlob(TQRVStream* Stream, int64_t Size) { Target().SetRawBlob(Stream, Size); }
void TQRVReferenceValue::SetRawBoolean(bool Value) { Target().SetRawBoolean(Value); }
void TQRVReferenceValue::SetRawSmallInt(int16_t Value) { Target().SetRawSmallInt(Value); }
void TQRVReferenceValue::SetRawInteger(int32_t Value) { Target().SetRawInteger(Value); }
void TQRVReferenceValue::SetRawLargeInt(int64_t Value) { Target().SetRawLargeInt(Value); }
void TQRVReferenceValue::SetRawCurrency(Currency Value) { Target().SetRawCurrency(Value); }
void TQRVReferenceValue::SetRawDouble(double Value) { Target().SetRawDouble(Value); }

}  // namespace qrv
