// Kinds of object locks and the lock-state bits of lockable objects.
#pragma once

#include <cstdint>

namespace qrv {

enum TQRVLockType : uint8_t {
  ltNone = 0,
  ltShared = 1,
  ltExclusive = 2,
  ltRead = 3,
  ltWrite = 4,
  ltTransaction = 5,
};

// A set of lock states, as the integer of its bits.
using TQRVLockStates = uint8_t;
inline constexpr TQRVLockStates lsSharedLocked = 1;
inline constexpr TQRVLockStates lsExclusiveLocked = 2;
inline constexpr TQRVLockStates lsReadLocked = 4;
inline constexpr TQRVLockStates lsWriteLocked = 8;
inline constexpr TQRVLockStates lsTransactionLocked = 16;

}  // namespace qrv
