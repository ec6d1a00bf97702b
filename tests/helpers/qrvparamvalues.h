// Parameter lists for tests: a parameter appended with its kind and type.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/qrvparam.h"

namespace qrv::test {

inline TQRVParamValue* AddParam(TQRVParamValues& Params, std::u16string_view Name, int32_t Type, int32_t DataType,
                                int32_t Length = 0) {
  TQRVParamValue* P = Params.CreateNew();
  P->SetName(Name);
  P->SetParamType(Type);
  P->SetDataType(DataType);
  if (Length > 0) P->SetLength(Length);
  return P;
}

}  // namespace qrv::test
