/*
 * Gives a computed column's row value a lazily evaluated, cached result and implements row-wide
 * operations on TQRVRowValues. Every getter goes through Current(), which runs the owning row's
 * EvaluateComputedColumn when the cache is stale; SetModified and Reset mark it stale, and setters
 * reach the cache only while Load holds FLoading. FEvaluating and FLoading make SetEvaluated
 * return at once when re-entered. The row-wide part copies, saves and loads the row buffer after
 * its 17-byte header, compares rows column by column and visits blob columns by position.
 */
#include "engine/qrvrow_computed.h"

#include <algorithm>
#include <cstring>

#include "catalog/qrvcolumn.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"

namespace qrv {

namespace {

// The row header that the row stream form leaves out.
constexpr int32_t RowHeaderSize = 17;

// Sets a flag for the length of a scope, however it ends.
struct TFlagScope {
  // Writes false on exit whatever the flag held on entry, so it suits a flag that is false when
  // the scope opens.
  explicit TFlagScope(bool& F) : Flag(F) { Flag = true; }
  ~TFlagScope() { Flag = false; }
  bool& Flag;
};

}  // namespace

// Row loading calls this before reading anything when the stream holds fewer bytes than the row
// and its flags need.
void RaiseInvalidCursorStream() {
  throw EQRVException(1003, FormatMsg(Msg1003CursorStream, {Detail1003TruncatedOrInvalid}));
}

// ---------------------------------------------------------------------------
// TQRVComputedRowValueExpr

TQRVComputedRowValueExpr::~TQRVComputedRowValueExpr() {
  // The tree belongs to the column's compiled expression.
  SetTokensField(nullptr, false);
}

// The token field is re-pointed on every call without taking ownership, so a recompiled column is
// picked up; it becomes null when the column has no compiled expression.
TQRVExprToken* TQRVComputedRowValueExpr::CurrentTokens() {
  TQRVCompiledExpr* Source = FRowValue->Column()->ComputeExpr();
  SetTokensField(Source != nullptr ? Source->Tokens() : nullptr, false);
  return Tokens();
}

// Falls back to the base expression's type name when the column has no compiled expression.
std::u16string TQRVComputedRowValueExpr::GetTypeName() const {
  TQRVCompiledExpr* Source = FRowValue->Column()->ComputeExpr();
  return Source != nullptr ? Source->TypeName() : TQRVExpr::GetTypeName();
}

// ---------------------------------------------------------------------------
// TQRVComputedRowValue

TQRVComputedRowValue::TQRVComputedRowValue(TQRVRowValues& Owner, TQRVColumn& ColumnToUse)
    : TQRVRowValue(Owner, ColumnToUse),
      FExpr(std::make_unique<TQRVComputedRowValueExpr>(*this)),
      FValue(Create<TQRVContainedRowExprValue>(Owner.CharacterSet())) {
  // With truncation errors off, a result longer than the column's length is cut instead of
  // raising.
  FValue->SetRaiseTruncationErrors(false);
  // The cache takes the column's type, subtype, length and scale, and this value's collation, so
  // results read like a stored column's.
  FValue->SetDataType(ColumnToUse.DataType());
  FValue->SetSubType(ColumnToUse.SubType());
  FValue->SetLength(ColumnToUse.Length());
  FValue->SetScale(ColumnToUse.Scale());
  FValue->SetCollation(Collation());
}

TQRVComputedRowValue::~TQRVComputedRowValue() = default;

void TQRVComputedRowValue::SetEvaluated(bool Value) {
  // Checked before the scope opens: a re-entrant call leaves FEvaluated unchanged and the caller
  // reads whatever is cached.
  if (FEvaluating || FLoading) return;
  // An expression that reads this column again gets the cached content.
  TFlagScope Evaluating(FEvaluating);
  if (Value == FEvaluated) return;
  if (Value) {
    // If evaluation throws, FEvaluated stays false and the scope still clears FEvaluating, so the
    // next read evaluates again.
    RowValues()->EvaluateComputedColumn(FExpr->CurrentTokens(), *FValue);
    // Cleared so the next stream access rewinds the new result.
    FBlobPositioned = false;
    NoteComputedResult();
  }
  FEvaluated = Value;
}

// Evaluates only when stale; otherwise returns the cached result unchanged.
TQRVContainedValue& TQRVComputedRowValue::Current() {
  Evaluate();
  return *FValue;
}

TQRVMemoryStream* TQRVComputedRowValue::CurrentStream() {
  TQRVMemoryStream* Stream = Current().GetRawStream();
  // Rewinds once per evaluation, so a reader advancing through the stream keeps its position
  // across calls until the result changes; a null stream is returned as it is.
  if (!FBlobPositioned && Stream != nullptr) {
    Stream->SetPosition(0);
    FBlobPositioned = true;
  }
  return Stream;
}

bool TQRVComputedRowValue::GetNull() { return Current().GetNull(); }
int32_t TQRVComputedRowValue::GetSize() { return Current().GetSize(); }
int32_t TQRVComputedRowValue::GetLength() { return Current().GetLength(); }
TQRVMemoryStream* TQRVComputedRowValue::GetRawStream() { return CurrentStream(); }
TQRVMemoryStream* TQRVComputedRowValue::GetBlobStream() { return CurrentStream(); }

std::u16string TQRVComputedRowValue::GetRawString() { return Current().GetRawString(); }
std::string TQRVComputedRowValue::GetRawAnsiString() { return Current().GetRawAnsiString(); }
std::u16string TQRVComputedRowValue::GetRawUnicodeString() { return Current().GetRawUnicodeString(); }
const char* TQRVComputedRowValue::GetRawAnsiChars(int32_t& Count) { return Current().GetRawAnsiChars(Count); }
const char16_t* TQRVComputedRowValue::GetRawWideChars(int32_t& Count) { return Current().GetRawWideChars(Count); }
TQRVBytes TQRVComputedRowValue::GetRawBytes() { return Current().GetRawBytes(); }
const uint8_t* TQRVComputedRowValue::GetRawBytesBuffer(int32_t& Count) { return Current().GetRawBytesBuffer(Count); }
bool TQRVComputedRowValue::GetRawBoolean() { return Current().GetRawBoolean(); }
int16_t TQRVComputedRowValue::GetRawSmallInt() { return Current().GetRawSmallInt(); }
int32_t TQRVComputedRowValue::GetRawInteger() { return Current().GetRawInteger(); }
int64_t TQRVComputedRowValue::GetRawLargeInt() { return Current().GetRawLargeInt(); }
Currency TQRVComputedRowValue::GetRawCurrency() { return Current().GetRawCurrency(); }
double TQRVComputedRowValue::GetRawDouble() { return Current().GetRawDouble(); }

// Writes reach the result only while a stream form is loaded into it.
void TQRVComputedRowValue::SetNullFlag(bool Value) {
  // Outside a load the write is dropped without error.
  if (auto* V = Loading()) V->SetNullFlag(Value);
}
void TQRVComputedRowValue::SetSize(int32_t Value) {
  if (auto* V = Loading()) V->SetSize(Value);
}
void TQRVComputedRowValue::SetLength(int32_t Value) {
  if (auto* V = Loading()) V->SetLength(Value);
}
void TQRVComputedRowValue::SetRawString(std::u16string_view Value) {
  if (auto* V = Loading()) V->SetRawString(Value);
}
void TQRVComputedRowValue::SetRawAnsiString(std::string_view Value) {
  if (auto* V = Loading()) V->SetRawAnsiString(Value);
}
void TQRVComputedRowValue::SetRawUnicodeString(std::u16string_view Value) {
  if (auto* V = Loading()) V->SetRawUnicodeString(Value);
}
void TQRVComputedRowValue::SetRawBytes(const TQRVBytes& Value) {
  if (auto* V = Loading()) V->SetRawBytes(Value);
}
void TQRVComputedRowValue::SetRawBlob(TQRVStream* Stream, int64_t Size) {
  if (auto* V = Loading()) V->SetRawBlob(Stream, Size);
}
void TQRVComputedRowValue::SetRawBoolean(bool Value) {
  if (auto* V = Loading()) V->SetRawBoolean(Value);
}
void TQRVComputedRowValue::SetRawSmallInt(int16_t Value) {
  if (auto* V = Loading()) V->SetRawSmallInt(Value);
}
void TQRVComputedRowValue::SetRawInteger(int32_t Value) {
  if (auto* V = Loading()) V->SetRawInteger(Value);
}
void TQRVComputedRowValue::SetRawLargeInt(int64_t Value) {
  if (auto* V = Loading()) V->SetRawLargeInt(Value);
}
void TQRVComputedRowValue::SetRawCurrency(Currency Value) {
  if (auto* V = Loading()) V->SetRawCurrency(Value);
}
void TQRVComputedRowValue::SetRawDouble(double Value) {
  if (auto* V = Loading()) V->SetRawDouble(Value);
}

// The source value is ignored entirely.
void TQRVComputedRowValue::Assign(TQRVValue& /*FromValue*/) {}

void TQRVComputedRowValue::Load(TQRVMemoryStream& Stream) {
  {
    // The block ends the scope, so FLoading is false again before the result is marked evaluated.
    TFlagScope Loading(FLoading);
    FValue->Load(Stream);
  }
  // The sender's result stands until the row or a column it reads changes.
  FEvaluated = true;
  NoteComputedResult();
  FBlobPositioned = false;
}

void TQRVComputedRowValue::SetModified(bool Value) {
  // Staled first so the next read re-evaluates; during an evaluation SetEvaluated does nothing and
  // the cached result stays.
  SetEvaluated(false);
  TQRVRowValue::SetModified(Value);
}

void TQRVComputedRowValue::Reset() {
  SetEvaluated(false);
  TQRVRowValue::Reset();
}

// ---------------------------------------------------------------------------
// TQRVRowValues: what concerns the whole row

TQRVValue* TQRVRowValues::CreateValue(int32_t Index) {
  // Returns nullptr without columns or for an index out of range.
  if (FColumns == nullptr || Index < 0 || Index >= FColumns->Count()) return nullptr;
  TQRVColumn& Column = *FColumns->GetColumn(Index);
  // When FCreateComputedColumns is false a computed column gets a static value like any other
  // column; the caller takes ownership of the released object.
  if (Column.Computed() && FCreateComputedColumns) return Create<TQRVComputedRowValue>(*this, Column).release();
  return Create<TQRVStaticRowValue>(*this, Column).release();
}

int32_t TQRVRowValues::Compare(TQRVValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) {
  // Only the shorter count is compared, so extra trailing values never affect the result.
  const int32_t N = std::min(Count(), ValuesToCompare.Count());
  for (int32_t I = 0; I < N; ++I) {
    // Hidden columns are skipped; indexes past the column list are still compared.
    if (FColumns != nullptr && I < FColumns->Count() && FColumns->GetColumn(I)->Hidden()) continue;
    TQRVValue* Value = Items(I);
    const int32_t Result =
        CompareAt(I, ValuesToCompare, PartialLength, CaseInsensitive, Value != nullptr ? Value->Collation() : 0);
    if (Result != 0) return Result;
  }
  return 0;
}

int32_t TQRVRowValues::Compare(TQRVValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive,
                               TQRVColumns& ColumnsToCompare) {
  // This row's value is taken at the column's position but matched against the other side's I-th
  // value: columns at positions 3 and 1 compare Items(3) with other Items(0), then Items(1) with
  // Items(1).
  const int32_t N = ColumnsToCompare.Count();
  for (int32_t I = 0; I < N; ++I) {
    TQRVValue* Value = Items(ColumnsToCompare.GetColumn(I)->Position());
    TQRVValue* Other = ValuesToCompare.Items(I);
    int32_t Result = 0;
    // Only collated values use the partial length, and only on the last column; others compare
    // exactly and case-sensitively.
    if (Value != nullptr && IsCollated(*Value))
      Result = CompareItems(Value, Other, I == N - 1 ? PartialLength : 0, CaseInsensitive, Value->Collation());
    else
      Result = CompareItems(Value, Other, 0, false, 0);
    if (Result != 0) return Result;
  }
  return 0;
}

void TQRVRowValues::Save(TQRVMemoryStream& Stream, bool StreamModified) {
  // The buffer is written without its header: a 117-byte buffer writes 100 bytes; a buffer of 17
  // bytes or less writes none.
  if (FBufferStream != nullptr && FBufferStream->Size() > RowHeaderSize)
    Stream.Write(FBufferStream->Memory() + RowHeaderSize, FBufferStream->Size() - RowHeaderSize);
  if (!StreamModified) return;
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVRowValue* V = RowValue(I);
    // A null slot writes 0, keeping one byte per value so Load can read Count() bytes back.
    Stream.WriteByte(V != nullptr && V->Modified() ? 1 : 0);
  }
}

void TQRVRowValues::Load(TQRVMemoryStream& Stream, bool StreamModified) {
  // Reset first clears cached results and modified flags before the new content arrives.
  Reset();
  const int32_t RowBytes =
      FBufferStream != nullptr ? std::max<int32_t>(FBufferStream->Size() - RowHeaderSize, 0) : 0;
  // One flag byte per value is added, e.g. 100 row bytes and 5 values need 105; checked before any
  // read, so a short stream leaves the buffer untouched.
  const int64_t Needed = int64_t{RowBytes} + (StreamModified ? Count() : 0);
  if (Stream.Available() < Needed) RaiseInvalidCursorStream();
  if (RowBytes > 0) Stream.Read(FBufferStream->Memory() + RowHeaderSize, RowBytes);
  if (!StreamModified) return;
  for (int32_t I = 0; I < Count(); ++I) {
    // The byte is read even when its flag is discarded, keeping the stream aligned.
    const bool Flag = Stream.ReadByte() != 0;
    TQRVRowValue* V = RowValue(I);
    // Computed and generated columns ignore the stored flag, so loading cannot stale a computed
    // result this way.
    if (V == nullptr || V->Column()->Computed() || V->Column()->Generated()) continue;
    V->SetModified(Flag);
  }
}

void TQRVRowValues::ForEachBlobValue(const std::function<void(int32_t Position, TQRVRowValue& Value)>& Action) {
  if (FColumns == nullptr || !FColumns->HasBlobColumns()) return;
  TQRVSelectedColumns& Blobs = FColumns->BlobColumns();
  for (int32_t I = 0; I < Blobs.Count(); ++I) {
    const int32_t Position = Blobs.GetColumn(I)->Position();
    // Positions with no row value are skipped.
    if (TQRVRowValue* V = RowValue(Position)) Action(Position, *V);
  }
}

void TQRVRowValues::LoadBlobStreams() {
  ForEachBlobValue([](int32_t, TQRVRowValue& V) { V.LoadBlobStream(); });
}

void TQRVRowValues::SaveBlobStreams(int32_t RowVersion) {
  ForEachBlobValue([RowVersion](int32_t, TQRVRowValue& V) { V.SaveBlobStream(RowVersion); });
}

void TQRVRowValues::UnloadBlobStreams() {
  // Visits every value, not only blob columns.
  for (int32_t I = 0; I < Count(); ++I) {
    if (TQRVRowValue* V = RowValue(I)) V->UnloadBlobStream();
  }
}

void TQRVRowValues::SetBlobBlockNumbers(TQRVRowValues& NewValues) {
  ForEachBlobValue([&NewValues](int32_t Position, TQRVRowValue& V) {
    // Block numbers are matched by column position across the two rows.
    if (TQRVRowValue* From = NewValues.RowValue(Position)) V.SetBlobBlockNumber(From->BlobBlockNumber());
  });
}

void TQRVRowValues::ClearBlobBlockNumbers() {
  ForEachBlobValue([](int32_t, TQRVRowValue& V) { V.SetBlobBlockNumber(0); });
}

void TQRVRowValues::Clear() {
  if (FBufferStream != nullptr && FBufferStream->Memory() != nullptr)
    std::memset(FBufferStream->Memory(), 0, static_cast<size_t>(FBufferStream->Size()));
  Reset();
}

void TQRVRowValues::Assign(TQRVValues& FromValues) {
  TQRVRowValues* From = FromValues.AsRowValues();
  // Values that are not row values fall back to the base assignment.
  if (From == nullptr) {
    TQRVValues::Assign(FromValues);
    return;
  }
  Reset();
  TQRVMemoryStream* Source = From->FBufferStream;
  // After Reset, self-assignment or a missing buffer copies nothing.
  if (Source == nullptr || FBufferStream == nullptr || Source == FBufferStream) return;
  // Copies the smaller size minus the header: sizes 117 and 97 copy 80 bytes.
  const int32_t Bytes = std::min(Source->Size(), FBufferStream->Size()) - RowHeaderSize;
  if (Bytes > 0)
    std::memcpy(FBufferStream->Memory() + RowHeaderSize, Source->Memory() + RowHeaderSize, static_cast<size_t>(Bytes));
}

}  // namespace qrv
