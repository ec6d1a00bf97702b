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
#include "helpers/qrvhexstream.h"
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
