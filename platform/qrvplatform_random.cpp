/*
 * Fills the buffer from getrandom in a loop, since one call may deliver fewer bytes than asked; an
 * interrupted call is simply retried.
 */
#include "platform/qrvplatform_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace qrv::platform {

bool SystemRandomBytes(void* Buffer, size_t Count) {
  auto* Out = static_cast<uint8_t*>(Buffer);
  size_t Done = 0;
  while (Done < Count) {
    ssize_t N = getrandom(Out + Done, Count - Done, 0);
    if (N < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Done += static_cast<size_t>(N);
  }
  return true;
}

}  // namespace qrv::platform
