// Helpers of the serial forms shared by values and value lists.
#pragma once

#include <cstdint>

namespace qrv {

class TQRVMemoryStream;

// Reads an int32 count of items that each take at least MinItemBytes of
// the stream. A count that is negative or that the bytes left cannot hold
// raises "Invalid stream position or count": counts read from data drive
// allocations and must never be trusted.
int32_t ReadItemCount(TQRVMemoryStream& Stream, int32_t MinItemBytes);

}  // namespace qrv
