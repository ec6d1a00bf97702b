#include "catalog/qrvcolumn.h"

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

constexpr int32_t RowHeaderSize = 17;
// Has-value byte, int32 first block and int32 stored size.
constexpr int32_t BlobSlotSize = 9;
constexpr int32_t MinColumnLength = 1;
constexpr int32_t MaxColumnLength = 1024;
constexpr int32_t MaxBlobCompression = 9;
constexpr int32_t MaxColumns = 2048;

TQRVSelectedColumns& NeedSelection(std::unique_ptr<TQRVSelectedColumns>& Selection, TQRVConfig* Config) {
  if (!Selection) Selection = Create<TQRVSelectedColumns>(Config);
  return *Selection;
}

bool HasMembers(const std::unique_ptr<TQRVSelectedColumns>& Selection) {
  return Selection && Selection->Count() > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TQRVColumn

TQRVColumn::TQRVColumn(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVCatalogObject(OwnerConfig, OwnerCatalog) {}

TQRVColumn::~TQRVColumn() = default;

void TQRVColumn::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  SetTypeDataType(ConfigCharacterSet(), Value, FDataType, FSubType, FLength, FSize, FScale, FCollation);
  DeriveSize();
  SetModified(true);
}

void TQRVColumn::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  SetTypeSubType(ConfigCharacterSet(), FDataType, Value, FSubType, FLength, FSize, FScale, FCollation);
  DeriveSize();
  SetModified(true);
}

// The slot size follows from type, sub-type, length and character set
// alone, whatever order they were set in: a size left over from the
// previous sub-type (a fixed column made variable loses its length
// prefix) would let a row write into the next column's slot.
void TQRVColumn::DeriveSize() {
  const int32_t Declared = FLength;
  SetTypeLength(ConfigCharacterSet(), FDataType, FSubType, Declared, FLength, FSize, true);
}

void TQRVColumn::SetLength(int32_t Value) {
  if (Value == FLength) return;
  SetTypeLength(ConfigCharacterSet(), FDataType, FSubType, Value, FLength, FSize, true);
  SetModified(true);
}

void TQRVColumn::SetScale(int32_t Value) {
  if (Value == FScale) return;
  SetTypeScale(FDataType, FSubType, Value, FScale);
  SetModified(true);
}

void TQRVColumn::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  SetTypeCollation(FDataType, FSubType, Value, FCollation);
  SetModified(true);
}

std::u16string TQRVColumn::DataTypeName() const { return GetDataTypeName(FDataType, FSubType); }

void TQRVColumn::SetRequired(bool Value) { SetField(FRequired, Value); }

void TQRVColumn::SetIdentity(bool Value) { SetField(FIdentity, Value); }

void TQRVColumn::SetGenerated(bool Value) {
  if (Value == FGenerated) return;
  if (Value) SetComputed(false);
  FGenerated = Value;
  if (Value) SetReadOnly(true);
  SetModified(true);
}

void TQRVColumn::SetComputed(bool Value) {
  if (Value == FComputed) return;
  if (Value) SetGenerated(false);
  FComputed = Value;
  if (Value) SetReadOnly(true);
  SetModified(true);
}

void TQRVColumn::SetDefaulted(bool Value) { SetField(FDefaulted, Value); }

void TQRVColumn::SetBlobCompression(int32_t Value) { SetField(FBlobCompression, Value); }

int32_t TQRVColumn::RowsetSize() const { return FDataType == dtLargeObject ? BlobSlotSize : FSize + 1; }

bool TQRVColumn::HasReferencingColumns() const { return HasMembers(FReferencingColumns); }

TQRVSelectedColumns& TQRVColumn::ReferencingColumns() { return NeedSelection(FReferencingColumns, Config()); }

int32_t TQRVColumn::GetConfigCharacterSet() const { return OwnerCharacterSet(); }

void TQRVColumn::SetHidden(bool Value) {
  if (Value == Hidden()) return;
  TQRVCatalogObject::SetHidden(Value);
  SetModified(true);
}

void TQRVColumn::SetReadOnly(bool Value) {
  if (Value == ReadOnly()) return;
  TQRVCatalogObject::SetReadOnly(Value);
  SetModified(true);
}

std::u16string TQRVColumn::GetTypeName() const { return u"column"; }

void TQRVColumn::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVColumn*>(&FromObject);
  if (From == nullptr) return;
  FRowOffset = From->FRowOffset;
  FDataType = From->FDataType;
  FSubType = From->FSubType;
  FLength = From->FLength;
  FSize = From->FSize;
  FScale = From->FScale;
  FCollation = From->FCollation;
  FRequired = From->FRequired;
  FGenerated = From->FGenerated;
  FIdentity = From->FIdentity;
  FComputed = From->FComputed;
  if (From->HasReferencingColumns())
    ReferencingColumns().Assign(*From->FReferencingColumns, CopyReferences);
  else
    FReferencingColumns.reset();
  FDefaulted = From->FDefaulted;
  FBlobCompression = From->FBlobCompression;
}

bool TQRVColumn::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVColumn*>(&ObjectToCompare);
  if (Other == nullptr) return true;
  return FDataType == Other->FDataType && FSubType == Other->FSubType && FLength == Other->FLength &&
         FSize == Other->FSize && FScale == Other->FScale && FCollation == Other->FCollation &&
         FRequired == Other->FRequired && FGenerated == Other->FGenerated && FIdentity == Other->FIdentity &&
         FComputed == Other->FComputed && FDefaulted == Other->FDefaulted &&
         FBlobCompression == Other->FBlobCompression;
}

void TQRVColumn::RaiseColumnError(std::u16string_view Detail, std::u16string_view Arg) const {
  RaiseMetadataError(FormatMsg(Detail, {Arg}), 0, 0);
}

void TQRVColumn::Validate() {
  TQRVCatalogObject::Validate();
  if (FDataType == dtNone) RaiseColumnError(Detail100InvalidDataType, DataTypeName());
  if (FDataType == dtCharacter || FDataType == dtBytes) {
    if (FLength < MinColumnLength) RaiseColumnError(Detail100MinimumSize, IntToText(MinColumnLength));
    if (FLength > MaxColumnLength) RaiseColumnError(Detail100MaximumSize, IntToText(MaxColumnLength));
  } else if (FDataType == dtDecimal) {
    if (FScale < 0) RaiseColumnError(Detail100MinimumScale, IntToText(0));
    if (FScale > MaxDecimalScale) RaiseColumnError(Detail100MaximumScale, IntToText(MaxDecimalScale));
  }
  bool BadCompression = FDataType == dtLargeObject
                            ? FBlobCompression < 0 || FBlobCompression > MaxBlobCompression
                            : FBlobCompression != 0;
  if (BadCompression) RaiseColumnError(Detail100InvalidCompression, IntToText(FBlobCompression));
  if (FIdentity) {
    if (FDataType != dtInteger) RaiseColumnError(Detail100InvalidIdentityDataType, DataTypeName());
    if (FDefaulted) RaiseColumnError(Detail100IdentityDefault, {});
  }
  if (FGenerated) {
    if (FIdentity) RaiseColumnError(Detail100IdentityGenerated, {});
    if (FDefaulted) RaiseColumnError(Detail100GeneratedDefault, {});
  }
}

// ---------------------------------------------------------------------------
// TQRVColumns

TQRVColumns::TQRVColumns(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVCatalogObjects(OwnerConfig, OwnerCatalog) {}

TQRVColumns::~TQRVColumns() = default;

bool TQRVColumns::HasBlobColumns() const { return HasMembers(FBlobColumns); }
TQRVSelectedColumns& TQRVColumns::BlobColumns() { return NeedSelection(FBlobColumns, Config()); }
bool TQRVColumns::HasRequiredColumns() const { return HasMembers(FRequiredColumns); }
TQRVSelectedColumns& TQRVColumns::RequiredColumns() { return NeedSelection(FRequiredColumns, Config()); }
bool TQRVColumns::HasGeneratedColumns() const { return HasMembers(FGeneratedColumns); }
TQRVSelectedColumns& TQRVColumns::GeneratedColumns() { return NeedSelection(FGeneratedColumns, Config()); }
bool TQRVColumns::HasIdentityColumns() const { return HasMembers(FIdentityColumns); }
TQRVSelectedColumns& TQRVColumns::IdentityColumns() { return NeedSelection(FIdentityColumns, Config()); }
bool TQRVColumns::HasComputedColumns() const { return HasMembers(FComputedColumns); }
TQRVSelectedColumns& TQRVColumns::ComputedColumns() { return NeedSelection(FComputedColumns, Config()); }
bool TQRVColumns::HasDefaultColumns() const { return HasMembers(FDefaultColumns); }
TQRVSelectedColumns& TQRVColumns::DefaultColumns() { return NeedSelection(FDefaultColumns, Config()); }

std::u16string TQRVColumns::GetTypeName() const { return u"column"; }

void TQRVColumns::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObjects::Assign(FromObject, CopyReferences);
  CalculateRowLayout();
}

void TQRVColumns::Validate() {
  TQRVCatalogObjects::Validate();
  CalculateRowLayout();
}

std::unique_ptr<TQRVConfigObject> TQRVColumns::CreateObject() {
  return std::make_unique<TQRVColumn>(Config(), Catalog());
}

int32_t TQRVColumns::GetMaxCount() const { return MaxColumns; }

void TQRVColumns::CalculateRowLayout() {
  FRowsetRowSize = RowHeaderSize;
  for (auto* Selection : {&FBlobColumns, &FRequiredColumns, &FGeneratedColumns, &FIdentityColumns,
                          &FComputedColumns, &FDefaultColumns}) {
    if (*Selection) (*Selection)->Clear();
  }
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVColumn* Column = GetColumn(I);
    Column->SetRowOffset(FRowsetRowSize);
    if (Column->DataType() == dtLargeObject) BlobColumns().Add(Column);
    if (Column->Required()) RequiredColumns().Add(Column);
    if (Column->Generated()) GeneratedColumns().Add(Column);
    if (Column->Identity()) IdentityColumns().Add(Column);
    if (Column->Computed()) ComputedColumns().Add(Column);
    if (Column->Defaulted()) DefaultColumns().Add(Column);
    if (!Column->Computed()) FRowsetRowSize += Column->RowsetSize();
  }
}

}  // namespace qrv
