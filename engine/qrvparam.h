// Parameters of statements, procedures and scripts.
//
// A TQRVParamValue is a contained value with a name and a parameter type:
// 0 none given, 1 IN, 2 OUT, 3 INOUT, 4 RETURNS (2, 3 and 4 are the output
// parameters). Texts and bytes are held to the declared length.
//
// Stream form of a parameter with type information (int32 little-endian;
// the name in the stream's text form with a 32-bit character count):
//
//   order  field
//   1      ParamType
//   2      Name
//   3      DataType
//   4      SubType
//   5      declared length
//   6      Scale
//   7      Collation
//   8      the value's stream form (null flag, then the content)
//
// Without type information the form is item 8 alone; the output
// parameters travel back that way, in list order. Types read from a
// stream go through the same setters as any other, so a declared length
// the value could not hold is refused with error 1011.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/qrvmodule_api.h"
#include "sql/qrvcontained.h"
#include "sql/qrvvalues.h"

namespace qrv {

inline constexpr int32_t ptNone = 0;
inline constexpr int32_t ptInput = 1;
inline constexpr int32_t ptOutput = 2;
inline constexpr int32_t ptInputOutput = 3;
inline constexpr int32_t ptResult = 4;

class TQRVParamValue : public TQRVContainedValue {
 public:
  using TQRVContainedValue::TQRVContainedValue;

  int32_t ParamType() const { return FParamType; }
  void SetParamType(int32_t Value) { FParamType = Value; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string_view Value) { FName = Value; }
  // Types 2, 3 and 4.
  bool IsOutput() const;

  bool UsesDefinedLength() override { return true; }
  // Errors 1011 name the parameter.
  [[noreturn]] void RaiseTruncationError(std::u16string_view ValueText, bool IncludeValue) override;
  [[noreturn]] void RaiseRangeError(std::u16string_view ValueText, bool IncludeValue) override;
  [[noreturn]] void RaiseConversionError(std::u16string_view ValueText, bool IncludeValue) override;
  // The form with type information.
  void Save(TQRVMemoryStream& Stream) override;
  void Load(TQRVMemoryStream& Stream) override;

  virtual void Save(TQRVMemoryStream& Stream, bool SaveTypeInfo);
  virtual void Load(TQRVMemoryStream& Stream, bool LoadTypeInfo);

 private:
  int32_t FParamType = ptNone;
  std::u16string FName;
};

// The parameters of one statement, procedure or script; owns them.
// External modules exchange them in the form of Save and LoadOutputParams.
class TQRVParamValues : public TQRVValues, public TQRVModuleParams {
 public:
  using TQRVValues::TQRVValues;

  // The caller keeps Index below Count.
  TQRVParamValue* ParamValue(int32_t Index) const { return static_cast<TQRVParamValue*>(Items(Index)); }

  // A TQRVParamValue in the list's character set.
  TQRVValue* CreateValue(int32_t Index) override;
  // The form with type information: six int32 fields, the name's count
  // and the null byte.
  int32_t MinStreamItemSize() override { return 29; }
  // Error 401 naming the missing parameter; a subclass may return instead,
  // and FindByName then answers nil.
  virtual void RaiseParamNotFoundError(std::u16string_view ParamName);
  // Every output parameter's value form without type information, in
  // list order; Load reads them back into a list of the same shape.
  virtual void SaveOutputParams(TQRVMemoryStream& Stream);
  virtual void LoadOutputParams(TQRVMemoryStream& Stream);

  // The first parameter named ParamName, ignoring case and trailing blanks.
  TQRVParamValue* FindByName(std::u16string_view ParamName);
  // A new parameter appended to the list.
  TQRVParamValue* CreateNew();
  // Frees every parameter of an owning list; a referencing list keeps them.
  void RemoveAll();

  void SaveModuleParams(TQRVMemoryStream& Stream) override { Save(Stream); }
  void LoadModuleParams(TQRVMemoryStream& Stream) override { Load(Stream); }
  void LoadModuleOutputParams(TQRVMemoryStream& Stream) override { LoadOutputParams(Stream); }
  void ClearModuleParams() override { RemoveAll(); }
};

// The same list over parameters owned elsewhere.
class TQRVReferencedParamValues : public TQRVParamValues {
 public:
  using TQRVParamValues::TQRVParamValues;

  bool DefaultOwnsValues() override { return false; }
};

}  // namespace qrv
