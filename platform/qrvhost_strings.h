// Stand-in for the host framework's string list, the form in which the
// components hand lists of names to applications. Text is UTF-16 either
// way, so one class serves for the plain and the wide-string list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/qrvhost_error.h"

namespace qrv::host {

class TStrings {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::u16string& Strings(int32_t Index) const {
    if (Index < 0 || Index >= Count())
      throw EListError(u"List index out of bounds (" + HostIntToText(Index) + u")");
    return FItems[static_cast<size_t>(Index)];
  }
  void Add(std::u16string Value) { FItems.push_back(std::move(Value)); }
  void Clear() { FItems.clear(); }
  int32_t Capacity() const { return static_cast<int32_t>(FItems.capacity()); }
  void SetCapacity(int32_t Value) {
    if (Value > 0) FItems.reserve(static_cast<size_t>(Value));
  }

 private:
  std::vector<std::u16string> FItems;
};

using TStringList = TStrings;
using TWideStringList = TStrings;

}  // namespace qrv::host
