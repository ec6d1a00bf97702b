/*
 * Keeps parameters owned by a list: TParams holds each TParam through a unique pointer, and each
 * parameter points back at its list, so Free can hand itself over to be deleted. A value set on an
 * untyped parameter picks a field type from its variant kind. Assign, AssignValues and AssignField
 * copy types, sizes, values and bound states between lists and fields.
 */
#include "platform/qrvhost_params.h"

#include "platform/qrvhost_error.h"
#include "platform/qrvhost_fields.h"

namespace qrv::host {

namespace {

// Maps each integer kind to a field type wide enough for its range, so an unsigned 32-bit value,
// which can exceed a signed 32-bit one, becomes ftLargeint. Empty, Null and arrays give ftUnknown.
TFieldType FieldTypeOfVariant(const Variant& V) {
  switch (V.Kind()) {
    case vkShortInt:
    case vkByte:
    case vkSmallInt:
      return ftSmallint;
    case vkWord:
      return ftWord;
    case vkInteger:
      return ftInteger;
    case vkLongWord:
    case vkInt64:
    case vkUInt64:
      return ftLargeint;
    case vkSingle:
    case vkDouble:
      return ftFloat;
    case vkCurrency:
      return ftCurrency;
    case vkDate:
      return ftDateTime;
    case vkBoolean:
      return ftBoolean;
    case vkUnicodeString:
      return ftWideString;
    case vkAnsiString:
      return ftString;
    case vkBytes:
      return ftVarBytes;
    default:
      return ftUnknown;
  }
}

}  // namespace

void TParam::SetValue(Variant Value) {
  // Only an unknown type is inferred: SetValue(Variant::FromInteger(5)) on a new parameter sets
  // ftInteger, and a later double value keeps it ftInteger.
  if (FDataType == ftUnknown) FDataType = FieldTypeOfVariant(Value);
  FValue = std::move(Value);
  FBound = true;
}

void TParam::Free() {
  if (FCollection != nullptr)
    FCollection->Extract(this);  // the returned owner deletes it
  else
    delete this;
}

void TParam::AssignValue(const TParam& Source) {
  FValue = Source.FValue;
  FDataType = Source.FDataType;
  FSize = Source.FSize;
  FBound = Source.FBound;
}

TParams::~TParams() { Clear(); }

TParam& TParams::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(HostFormat(SListIndexError, {HostIntToText(Index)}));
  return *FItems[static_cast<size_t>(Index)];
}

void TParams::Clear() {
  // The destructor relies on this: clearing the vector deletes every parameter once its
  // back-pointer is dropped.
  for (auto& P : FItems) P->FCollection = nullptr;
  FItems.clear();
}

TParam* TParams::CreateParam(TFieldType DataType, std::u16string Name, TParamType ParamType) {
  auto P = std::make_unique<TParam>();
  P->FCollection = this;
  P->FDataType = DataType;
  P->FName = std::move(Name);
  P->FParamType = ParamType;
  FItems.push_back(std::move(P));
  return FItems.back().get();
}

std::unique_ptr<TParam> TParams::Extract(TParam* Param) {
  for (auto It = FItems.begin(); It != FItems.end(); ++It)
    if (It->get() == Param) {
      std::unique_ptr<TParam> Result = std::move(*It);
      FItems.erase(It);
      Result->FCollection = nullptr;
      return Result;
    }
  return nullptr;
}

TParam* TParams::FindParam(std::u16string_view Name) const {
  for (const auto& P : FItems)
    if (SameText(P->FName, Name)) return P.get();
  return nullptr;
}

TParam& TParams::ParamByName(std::u16string_view Name) const {
  TParam* P = FindParam(Name);
  if (P == nullptr) DatabaseError(HostFormat(SParamNotFound, {Name}));
  return *P;
}

void TParams::Assign(const TParams& Source) {
  // Without this guard, Clear would empty Source before anything was copied.
  if (&Source == this) return;
  BeginUpdate();
  Clear();
  for (const auto& S : Source.FItems) {
    TParam* P = CreateParam(S->FDataType, S->FName, S->FParamType);
    P->AssignValue(*S);
  }
  EndUpdate();
}

void TParams::AssignValues(const TParams& Source) {
  if (&Source == this) return;
  for (const auto& P : FItems)
    if (const TParam* S = Source.FindParam(P->FName)) P->AssignValue(*S);
}

void TParam::AssignField(const TField* Field) {
  if (Field == nullptr) return;
  FName = Field->FieldName();
  // The counter of an identity column is a plain integer to the receiver.
  FDataType = Field->DataType() == ftAutoInc ? ftInteger : Field->DataType();
  FSize = Field->Size();
  // A null field yields Null, not Empty, so the parameter reads as null yet bound.
  FValue = Field->IsNull() ? Variant::Null() : Field->Value();
  FBound = true;
}

}  // namespace qrv::host
