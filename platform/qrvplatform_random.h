// Random bytes from the operating system's entropy source, for values that
// must be unique across processes and machines (GUIDs).
#pragma once

#include <cstddef>

namespace qrv::platform {

// Fills Count bytes; false when the system source failed.
bool SystemRandomBytes(void* Buffer, size_t Count);

}  // namespace qrv::platform
