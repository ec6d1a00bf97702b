// Which bytes of a file other open file descriptions hold locked, seen as
// a second process would see them: an open-file-description lock query
// (F_OFD_GETLK) through a descriptor of its own, which never takes a lock.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/qrvplatform_text.h"

namespace qrv::test {

// The locked ranges [first, first + length) within [Start, Start + Length),
// in order; each as the lock that holds it reports itself. Empty when the
// file cannot be opened.
inline std::vector<std::pair<int64_t, int64_t>> LockedRanges(const std::u16string& File, int64_t Start,
                                                             int64_t Length) {
  std::vector<std::pair<int64_t, int64_t>> Result;
  const int Fd = open(platform::Utf16ToUtf8(File).c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Result;
  int64_t At = Start;
  const int64_t End = Start + Length;
  while (At < End) {
    struct flock L = {};
    L.l_type = F_WRLCK;
    L.l_whence = SEEK_SET;
    L.l_start = At;
    L.l_len = End - At;
    if (fcntl(Fd, F_OFD_GETLK, &L) != 0 || L.l_type == F_UNLCK) break;
    const int64_t From = L.l_start < At ? At : L.l_start;
    const int64_t To = L.l_len == 0 ? End : (L.l_start + L.l_len < End ? L.l_start + L.l_len : End);
    if (!Result.empty() && Result.back().first + Result.back().second == From)
      Result.back().second += To - From;
    else
      Result.emplace_back(From, To - From);
    At = To;
  }
  close(Fd);
  return Result;
}

inline bool ByteLocked(const std::u16string& File, int64_t Offset) { return !LockedRanges(File, Offset, 1).empty(); }

}  // namespace qrv::test
