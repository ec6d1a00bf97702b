// The value of a computed column in a row.
//
// A computed column has no slot in the row buffer: its value is the
// column's expression evaluated over the current row. The result is cached
// in a contained value held to the column's declared length (cut silently,
// never refused) and stays current until the row is reset or a column the
// expression reads is written; writing such a column marks this value
// modified through the column's referencing columns, which makes it stale.
// The evaluation itself is the owning row's EvaluateComputedColumn hook.
//
// A computed column cannot be written: every setter is ignored, except
// while a stream form is being loaded into it, so that a row carried over
// the network keeps the result its sender computed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/qrvrow.h"
#include "sql/qrvcontained.h"
#include "sql/qrvexpr.h"

namespace qrv {

class TQRVComputedRowValue;

// The computed column's expression as the row sees it: it refers to the
// token tree of the column's compiled expression and never owns it.
class TQRVComputedRowValueExpr : public TQRVExpr {
 public:
  explicit TQRVComputedRowValueExpr(TQRVComputedRowValue& RowValue) : FRowValue(&RowValue) {}
  ~TQRVComputedRowValueExpr() override;

  TQRVComputedRowValue* RowValue() const { return FRowValue; }
  // The column's compiled expression's tree at this moment (nil while it
  // has none); taken afresh because the column may recompile.
  TQRVExprToken* CurrentTokens();

  // The compiled expression's kind of text.
  std::u16string GetTypeName() const override;
  bool GetOwnsTokens() const override { return false; }

 private:
  TQRVComputedRowValue* FRowValue = nullptr;
};

// The cached result: held to the column's declared length.
class TQRVContainedRowExprValue : public TQRVContainedValue {
 public:
  using TQRVContainedValue::TQRVContainedValue;

  bool UsesDefinedLength() override { return true; }
};

class TQRVComputedRowValue : public TQRVRowValue {
 public:
  TQRVComputedRowValue(TQRVRowValues& Owner, TQRVColumn& ColumnToUse);
  ~TQRVComputedRowValue() override;

  bool Evaluated() const { return FEvaluated; }
  // True evaluates (unless current), False marks the result stale. Does
  // nothing during an evaluation or a load.
  void SetEvaluated(bool Value);
  void Evaluate() { SetEvaluated(true); }
  TQRVComputedRowValueExpr& Expr() { return *FExpr; }
  TQRVContainedValue& ResultValue() { return *FValue; }

  bool GetNull() override;
  void SetNullFlag(bool Value) override;
  int32_t GetSize() override;
  void SetSize(int32_t Value) override;
  int32_t GetLength() override;
  void SetLength(int32_t Value) override;
  TQRVMemoryStream* GetRawStream() override;

  std::u16string GetRawString() override;
  std::string GetRawAnsiString() override;
  std::u16string GetRawUnicodeString() override;
  const char* GetRawAnsiChars(int32_t& Count) override;
  const char16_t* GetRawWideChars(int32_t& Count) override;
  TQRVBytes GetRawBytes() override;
  const uint8_t* GetRawBytesBuffer(int32_t& Count) override;
  bool GetRawBoolean() override;
  int16_t GetRawSmallInt() override;
  int32_t GetRawInteger() override;
  int64_t GetRawLargeInt() override;
  Currency GetRawCurrency() override;
  double GetRawDouble() override;

  void SetRawString(std::u16string_view Value) override;
  void SetRawAnsiString(std::string_view Value) override;
  void SetRawUnicodeString(std::u16string_view Value) override;
  void SetRawBytes(const TQRVBytes& Value) override;
  void SetRawBlob(TQRVStream* Stream, int64_t Size) override;
  void SetRawBoolean(bool Value) override;
  void SetRawSmallInt(int16_t Value) override;
  void SetRawInteger(int32_t Value) override;
  void SetRawLargeInt(int64_t Value) override;
  void SetRawCurrency(Currency Value) override;
  void SetRawDouble(double Value) override;

  // A computed column is never assigned.
  void Assign(TQRVValue& FromValue) override;
  // Loads the stream form into the result and keeps it as evaluated.
  void Load(TQRVMemoryStream& Stream) override;

  TQRVMemoryStream* GetBlobStream() override;
  // Marks the result stale, then records the flag.
  void SetModified(bool Value) override;
  // Marks the result stale, then forgets the modification.
  void Reset() override;

 private:
  // The result after evaluating; its stream positioned at 0 on the first
  // stream access after each evaluation.
  TQRVContainedValue& Current();
  TQRVMemoryStream* CurrentStream();
  // The result while a load stores into it, else nullptr.
  TQRVContainedValue* Loading() { return FLoading ? FValue.get() : nullptr; }

  bool FEvaluating = false;
  bool FEvaluated = false;
  bool FLoading = false;
  bool FBlobPositioned = false;
  std::unique_ptr<TQRVComputedRowValueExpr> FExpr;
  std::unique_ptr<TQRVContainedValue> FValue;
};

}  // namespace qrv
