// Small builders shared by the contained-value, storage-form and
// value-list tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/qrvcommon.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"
#include "foundation/qrvfilemgr_testutil.h"  // ErrorOf: an engine error's code and message
#include "platform/qrvplatform_text.h"
#include "sql/qrvcontained.h"

namespace qrv::test {

// A contained value that holds its texts and bytes to the declared
// length, as CAST values and computed columns do.
class TDefinedLengthValue : public TQRVContainedValue {
 public:
  using TQRVContainedValue::TQRVContainedValue;
  bool UsesDefinedLength() override { return true; }
};

template <class T = TQRVContainedValue>
std::unique_ptr<T> MakeValue(int32_t CharacterSet, int32_t DataType, int32_t SubType = 0, int32_t Length = 0,
                             int32_t Scale = 0) {
  auto V = Create<T>(CharacterSet);
  V->SetDataType(DataType);
  V->SetSubType(SubType);
  if (Length != 0) V->SetLength(Length);
  if (Scale != 0) V->SetScale(Scale);
  return V;
}

inline TQRVBytes StreamBytes(const TQRVMemoryStream& S) { return TQRVBytes(S.Memory(), S.Memory() + S.Size()); }

inline TQRVBytes HexBytes(const std::string& Hex) {
  TQRVBytes B;
  for (size_t I = 0; I + 1 < Hex.size(); I += 2) B.push_back(static_cast<uint8_t>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
  return B;
}

inline std::string ToHex(const uint8_t* Data, size_t Count) {
  static const char* Digits = "0123456789abcdef";
  std::string Hex;
  for (size_t I = 0; I < Count; ++I) {
    Hex += Digits[Data[I] >> 4];
    Hex += Digits[Data[I] & 15];
  }
  return Hex;
}

inline std::string ToHex(const TQRVBytes& B) { return ToHex(B.data(), B.size()); }

// The plain exception's text ("" when nothing was raised).
template <class F>
std::u16string PlainError(F&& Fn) {
  try {
    Fn();
  } catch (const EQRVException&) {
    return u"(engine error)";
  } catch (const Exception& E) {
    return E.Message();
  }
  return u"";
}

inline const std::u16string InvalidStreamText = u"Invalid stream position or count";

}  // namespace qrv::test
