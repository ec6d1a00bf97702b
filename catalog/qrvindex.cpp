#include "catalog/qrvindex.h"

#include "catalog/qrvcolumn.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvtype.h"

namespace qrv {

namespace {

constexpr int32_t CaseInsensitiveBit = 1 << 20;
constexpr int32_t MaxIndexes = 512;

bool IsCollated(const TQRVColumn& Column) {
  return Column.DataType() == dtCharacter || (Column.DataType() == dtLargeObject && Column.SubType() == subCLOB);
}

}  // namespace

// ---------------------------------------------------------------------------
// TQRVIndexColumn

TQRVIndex* TQRVIndexColumn::OwnerIndex() const {
  return Parent() != nullptr ? dynamic_cast<TQRVIndex*>(Parent()->Parent()) : nullptr;
}

TQRVColumns* TQRVIndexColumn::OwnerColumns() const {
  TQRVIndex* Index = OwnerIndex();
  auto* Indexes = Index != nullptr ? dynamic_cast<TQRVIndexes*>(Index->Parent()) : nullptr;
  return Indexes != nullptr ? Indexes->Columns() : nullptr;
}

TQRVColumn* TQRVIndexColumn::GetSourceColumn() {
  if (FSourceColumn == nullptr) {
    if (TQRVColumns* Columns = OwnerColumns())
      FSourceColumn = static_cast<TQRVColumn*>(Columns->FindByID(FSourceColumnID, true));
  }
  return FSourceColumn;
}

void TQRVIndexColumn::SetSourceColumn(TQRVColumn* Value) {
  FSourceColumn = Value;
  if (Value == nullptr || Value->ID() == FSourceColumnID) return;
  FSourceColumnID = Value->ID();
  if (IsCollated(*Value)) {
    FCollation = Value->Collation();
    TQRVIndex* Index = OwnerIndex();
    if (Index != nullptr && Index->IndexType() == itTextIndex) FCollation |= CaseInsensitiveBit;
  }
  FDefaultCollation = true;
  SetModified(true);
}

void TQRVIndexColumn::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  TQRVColumn* Column = GetSourceColumn();
  if (Column == nullptr || !IsCollated(*Column)) return;
  FCollation = Value;
  FDefaultCollation = false;
  SetModified(true);
}

void TQRVIndexColumn::SetDescending(bool Value) { SetField(FDescending, Value); }

std::u16string TQRVIndexColumn::GetName() const {
  // Messages use the name, so it never raises: an unresolved ID has none.
  if (FSourceColumn != nullptr) return FSourceColumn->Name();
  TQRVColumns* Columns = OwnerColumns();
  TQRVConfigObject* Column = Columns != nullptr ? Columns->FindByID(FSourceColumnID, false) : nullptr;
  return Column != nullptr ? Column->Name() : std::u16string();
}

bool TQRVIndexColumn::GetNameRequired() const { return false; }
std::u16string TQRVIndexColumn::GetTypeName() const { return u"index column"; }

void TQRVIndexColumn::ResetDependencies() {
  TQRVCatalogObject::ResetDependencies();
  FSourceColumn = nullptr;
}

void TQRVIndexColumn::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVIndexColumn*>(&FromObject);
  if (From == nullptr) return;
  FSourceColumnID = From->FSourceColumnID;
  FSourceColumn = nullptr;
  FCollation = From->FCollation;
  FDefaultCollation = From->FDefaultCollation;
  FDescending = From->FDescending;
}

bool TQRVIndexColumn::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TQRVIndexColumn*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (CompareID ? FSourceColumnID != Other->FSourceColumnID : !TextEqualsNoCase(GetName(), Other->GetName()))
    return false;
  return FCollation == Other->FCollation && FDefaultCollation == Other->FDefaultCollation &&
         FDescending == Other->FDescending;
}

// ---------------------------------------------------------------------------
// TQRVIndexColumns

std::u16string TQRVIndexColumns::GetTypeName() const { return u"index column"; }

std::unique_ptr<TQRVConfigObject> TQRVIndexColumns::CreateObject() {
  return std::make_unique<TQRVIndexColumn>(Config(), Catalog());
}

bool TQRVIndexColumns::IsDuplicate(const TQRVConfigObject& /*NewObject*/, const TQRVConfigObject& /*Member*/) const {
  return false;
}

// ---------------------------------------------------------------------------
// TQRVIndex

TQRVIndex::TQRVIndex(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVCatalogObject(OwnerConfig, OwnerCatalog),
      FIndexColumns(Create<TQRVIndexColumns>(OwnerConfig, OwnerCatalog)) {
  FIndexColumns->SetParent(this);
}

TQRVIndex::~TQRVIndex() = default;

void TQRVIndex::SetIndexType(int32_t Value) { SetField(FIndexType, Value); }

void TQRVIndex::SetTextWordLength(int32_t Value) { SetField(FTextWordLength, Value); }

int32_t TQRVIndex::GetConfigCharacterSet() const { return OwnerCharacterSet(); }

void TQRVIndex::SetHidden(bool Value) {
  if (Value == Hidden()) return;
  TQRVCatalogObject::SetHidden(Value);
  SetModified(true);
}

void TQRVIndex::SetSystemObject(bool Value) {
  TQRVCatalogObject::SetSystemObject(Value);
  FIndexColumns->SetSystemObject(Value);
}

void TQRVIndex::SetTemporary(bool Value) {
  TQRVCatalogObject::SetTemporary(Value);
  FIndexColumns->SetTemporary(Value);
}

void TQRVIndex::SetTemporaryForSession(bool Value) {
  TQRVCatalogObject::SetTemporaryForSession(Value);
  FIndexColumns->SetTemporaryForSession(Value);
}

std::u16string TQRVIndex::GetTypeName() const { return u"index"; }

void TQRVIndex::Reset() {
  TQRVCatalogObject::Reset();
  FIndexColumns->Reset();
}

void TQRVIndex::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVIndex*>(&FromObject);
  if (From == nullptr) return;
  FIndexType = From->FIndexType;
  FIndexColumns->Assign(*From->FIndexColumns, CopyReferences);
  FTextWordLength = From->FTextWordLength;
}

bool TQRVIndex::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVIndex*>(&ObjectToCompare);
  if (Other == nullptr) return true;
  return FIndexType == Other->FIndexType && FIndexColumns->Compare(*Other->FIndexColumns, CompareID) &&
         FTextWordLength == Other->FTextWordLength;
}

// ---------------------------------------------------------------------------
// TQRVIndexes

int32_t TQRVIndexes::GetIndexNumberForType(int32_t IndexType) const {
  for (int32_t I = 0; I < Count(); ++I) {
    if (GetIndex(I)->IndexType() == IndexType) return I;
  }
  return -1;
}

TQRVColumns* TQRVIndexes::GetColumns() const { return nullptr; }
std::u16string TQRVIndexes::GetTypeName() const { return u"index"; }

std::unique_ptr<TQRVConfigObject> TQRVIndexes::CreateObject() {
  return std::make_unique<TQRVIndex>(Config(), Catalog());
}

int32_t TQRVIndexes::GetMaxCount() const { return MaxIndexes; }

}  // namespace qrv
