// Data types of the host dataset framework: the field types in which
// datasets describe their columns and parameters, and the kinds of
// parameter. The ordinals are our own; nothing stores them.
#pragma once

#include <cstdint>

namespace qrv::host {

enum TFieldType : uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftTypedBinary = 18,
  ftFixedChar = 19,
  ftWideString = 20,
  ftLargeint = 21,
  ftGuid = 22,
  ftFixedWideChar = 23,
  ftWideMemo = 24,
};

enum TParamType : uint8_t {
  ptUnknown = 0,
  ptInput = 1,
  ptOutput = 2,
  ptInputOutput = 3,
  ptResult = 4,
};

}  // namespace qrv::host
