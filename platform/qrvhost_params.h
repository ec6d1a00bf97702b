// Stand-in for the host dataset framework's parameter lists: the named,
// typed values that queries, scripts, sessions and server procedures
// exchange with applications.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_dbtypes.h"
#include "platform/qrvhost_variant.h"

namespace qrv::host {

class TField;
class TParams;

class TParam : public TObject {
 public:
  // Standing alone; TParams::CreateParam makes one inside a list.
  TParam() = default;

  TParams* Collection() const { return FCollection; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string Value) { FName = std::move(Value); }
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType Value) { FParamType = Value; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value) { FSize = Value; }

  const Variant& Value() const { return FValue; }
  // Marks the parameter bound. A parameter without a data type takes the
  // one that fits the value's kind.
  void SetValue(Variant Value);
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }
  // No datum: the value is Null or was never assigned.
  bool IsNull() const { return FValue.IsNullOrEmpty(); }
  // The value becomes Null; the bound state stays.
  void Clear() { FValue = Variant::Null(); }
  // Takes the field's name, data type, size and value, and becomes bound.
  void AssignField(const TField* Field);

  // Leaves the list it is in and is deleted; one standing alone must have
  // been made with new.
  void Free();

 private:
  friend class TParams;
  void AssignValue(const TParam& Source);

  TParams* FCollection = nullptr;
  std::u16string FName;
  TParamType FParamType = ptUnknown;
  TFieldType FDataType = ftUnknown;
  int32_t FSize = 0;
  Variant FValue;
  bool FBound = false;
};

class TParams : public TObject {
 public:
  TParams() = default;
  ~TParams() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // An index outside 0..Count-1 raises EListError.
  TParam& Items(int32_t Index) const;
  void Clear();
  // Appends a parameter and returns it; the list owns it.
  TParam* CreateParam(TFieldType DataType, std::u16string Name, TParamType ParamType);

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate() {
    if (FUpdateCount > 0) --FUpdateCount;
  }
  int32_t UpdateCount() const { return FUpdateCount; }

  // The first parameter of that name ignoring case, or nullptr.
  TParam* FindParam(std::u16string_view Name) const;
  // As FindParam; a missing name raises EDatabaseError.
  TParam& ParamByName(std::u16string_view Name) const;

  // Becomes a copy of Source: names, kinds, types, sizes, values and
  // bound states.
  void Assign(const TParams& Source);
  // Every parameter that has a namesake in Source (ignoring case; the
  // first one) takes its value, data type, size and bound state; the
  // others stay as they are.
  void AssignValues(const TParams& Source);

 private:
  friend class TParam;
  std::unique_ptr<TParam> Extract(TParam* Param);

  std::vector<std::unique_ptr<TParam>> FItems;
  int32_t FUpdateCount = 0;
};

}  // namespace qrv::host
