// Stand-in for the host dataset framework's field objects: one per column
// (or calculated value) of a dataset, reading and writing the dataset's
// record buffers through the dataset's GetFieldData and SetFieldData.
//
// Field buffer of each type (little-endian; the buffer is DataSize bytes,
// unaligned, and nothing beyond it is read):
//
//   ftString, ftFixedChar, ftGuid   code-page 1252 bytes, then a 0 byte;
//                                   DataSize = Size + 1
//   ftWideString, ftFixedWideChar   UTF-16 code units, then a 2-byte 0;
//                                   DataSize = 2 x (Size + 1)
//   ftBytes                         Size bytes
//   ftVarBytes                      uint16 count, then the bytes; Size + 2
//   ftBoolean                       int16: -1 True, 0 False (any non-zero
//                                   reads True)
//   ftSmallint                      int16
//   ftInteger, ftAutoInc            int32
//   ftLargeint                      int64
//   ftFloat                         IEEE double
//   ftBCD                           TBcd, 34 bytes: precision 32, places
//                                   = Size
//   ftDate                          int32 engine day number (day 693,594
//                                   is date-time 0)
//   ftTime                          int32 milliseconds of the day
//   ftDateTime                      the engine's millisecond timestamp as
//                                   an IEEE double
//   ftBlob, ftMemo, ftWideMemo      nothing: the content goes through the
//                                   dataset's CreateBlobStream
//
// Texts and numbers convert without regard to the user's locale: "."
// decimals, ISO dates ("2012-10-05 15:23:45"), "True" and "False".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_dbtypes.h"
#include "platform/qrvhost_variant.h"

namespace qrv::host {

class TDataSet;
class TField;

enum TFieldKind : uint8_t { fkData = 0, fkCalculated = 1, fkLookup = 2, fkInternalCalc = 3 };

using TFieldNotifyEvent = std::function<void(TField* Sender)>;

class TField : public TComponent {
 public:
  explicit TField(TComponent* AOwner);

  TDataSet* DataSet() const { return FDataSet; }
  // Joins DataSet's field list (leaving the old one); refused while either
  // dataset is open.
  void SetDataSet(TDataSet* Value);

  const std::u16string& FieldName() const { return FFieldName; }
  void SetFieldName(std::u16string Value);
  // 1-based column number once bound; -1 for calculated and lookup fields.
  int32_t FieldNo() const { return FFieldNo; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return FFieldKind == fkCalculated || FFieldKind == fkLookup; }
  TFieldType DataType() const { return FDataType; }
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  // Bytes of the field's value in a record buffer (see above).
  int32_t DataSize() const;
  // Where a calculated field's flag byte starts within the dataset's
  // calculated part.
  int32_t Offset() const { return FOffset; }
  bool IsBlob() const { return FDataType == ftBlob || FDataType == ftMemo || FDataType == ftWideMemo; }

  const std::u16string& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(std::u16string Value) { FDisplayLabel = std::move(Value); }
  const std::u16string& DisplayName() const { return DisplayLabel(); }
  const std::u16string& Origin() const { return FOrigin; }
  void SetOrigin(std::u16string Value) { FOrigin = std::move(Value); }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }

  bool IsNull() const;
  void Clear();

  Variant Value() const;
  // Null and Empty clear the field.
  void SetValue(const Variant& Value);
  // The value before the current edit (the dataset's old-value state).
  Variant OldValue() const;
  std::u16string AsString() const;
  void SetAsString(std::u16string_view Value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t Value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime Value);
  // As SetValue: Null clears, Empty leaves the field as it is.
  void AssignValue(const Variant& Value);
  // Takes Source's value (Null when Source is nullptr).
  void Assign(const TField* Source);

  // Runs OnValidate with Buffer as the field's value: inside the handler
  // the field reads the value about to be written. A nullptr Buffer is
  // the Null value.
  void Validate(const void* Buffer);
  TFieldNotifyEvent OnValidate;

  // The field's buffer, DataSize() bytes; False (Buffer untouched) when
  // the value is Null. A nullptr Buffer only asks for the Null state.
  bool GetData(void* Buffer) const;
  // Writes the field's buffer; nullptr writes Null.
  void SetData(const void* Buffer);

 protected:
  void SetDataType(TFieldType Value) { FDataType = Value; }
  void BeforeDestruction() override;

 private:
  friend class TDataSet;
  friend class TFieldDef;
  friend class TFields;

  [[noreturn]] void RaiseAccess(std::u16string_view TypeName) const;
  [[noreturn]] void RaiseRange(std::u16string_view Text) const;
  // The text value written into the field's buffer, checked against Size.
  void SetText(std::u16string_view Value);
  void SetBytes(const std::vector<uint8_t>& Value);
  void SetInt(int64_t Value, std::u16string_view Text);
  void SetDouble(double Value);
  void SetCurrency(int64_t TenThousandths);
  void SetBoolean(bool Value);
  void SetDate(TDateTime Value);
  void SetBlobBytes(const std::string& Bytes);
  std::string BlobBytes() const;

  TDataSet* FDataSet = nullptr;
  std::u16string FFieldName;
  int32_t FFieldNo = 0;
  TFieldKind FFieldKind = fkData;
  TFieldType FDataType = ftUnknown;
  int32_t FSize = 0;
  int32_t FOffset = 0;
  std::u16string FDisplayLabel;
  std::u16string FOrigin;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FValidating = false;
  const void* FValueBuffer = nullptr;
};

// One class per field type, as the dataset picks them for its field
// definitions.
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftString); SetSize(20); }
  // ftFixedChar: the column is padded to its length.
  bool FixedChar() const { return DataType() == ftFixedChar; }
};
class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* AOwner) : TStringField(AOwner) { SetDataType(ftWideString); }
};
class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* AOwner) : TStringField(AOwner) { SetDataType(ftGuid); SetSize(38); }
};
class TNumericField : public TField {
 public:
  using TField::TField;
};
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftInteger); }
};
class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftSmallint); }
};
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftAutoInc); }
};
class TLargeintField : public TNumericField {
 public:
  explicit TLargeintField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftLargeint); }
};
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftFloat); }
};
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftBCD); SetSize(4); }
  // Digits in all; the record form always carries 32.
  int32_t Precision() const { return 32; }
};
class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }
};
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftDateTime); }
};
class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftDate); }
};
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftTime); }
};
class TBinaryField : public TField {
 public:
  using TField::TField;
};
class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(TComponent* AOwner) : TBinaryField(AOwner) { SetDataType(ftBytes); SetSize(16); }
};
class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* AOwner) : TBytesField(AOwner) { SetDataType(ftVarBytes); }
};
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBlob); }
  // Set when a stream changed the content since the record was read.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }

 private:
  bool FModified = false;
};
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftMemo); }
};
class TWideMemoField : public TMemoField {
 public:
  explicit TWideMemoField(TComponent* AOwner) : TMemoField(AOwner) { SetDataType(ftWideMemo); }
};

// A class reference of the field classes: creates a field of that class.
using TFieldClass = TField* (*)(TComponent* AOwner);
// The class the framework uses for a field type; nullptr for ftUnknown
// and the types it has no class for.
TFieldClass DefaultFieldClass(TFieldType DataType);

// The fields of a dataset, in order. The list does not own them.
class TFields : public TObject {
 public:
  explicit TFields(TDataSet* DataSet) : FDataSet(DataSet) {}

  TDataSet* DataSet() const { return FDataSet; }
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  // An index outside 0..Count-1 raises EDatabaseError.
  TField* Fields(int32_t Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndex();
    return FList[static_cast<size_t>(Index)];
  }
  int32_t IndexOf(const TField* Field) const;
  // By name ignoring case; nullptr when none.
  TField* FindField(std::u16string_view FieldName) const;
  TField* FieldByName(std::u16string_view FieldName) const;
  // By FieldNo; nullptr when none.
  TField* FieldByNumber(int32_t FieldNo) const;

 private:
  friend class TField;
  friend class TDataSet;
  void Add(TField* Field) { FList.push_back(Field); }
  void Remove(TField* Field);
  [[noreturn]] static void RaiseIndex();

  TDataSet* FDataSet = nullptr;
  std::vector<TField*> FList;
};

}  // namespace qrv::host
