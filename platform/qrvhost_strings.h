// Stand-in for the host framework's string list, the form in which the
// components hand lists of names to applications and take SQL text from
// them. Text is UTF-16 either way, so one class serves for the plain and
// the wide-string list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_error.h"

namespace qrv::host {

class TStrings : public TObject {
 public:
  TStrings() = default;
  // A copy has the lines only: no handler, no open update bracket.
  TStrings(const TStrings& Source) : TObject(), FItems(Source.FItems) {}
  TStrings& operator=(const TStrings& Source) {
    Assign(Source);
    return *this;
  }

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::u16string& Strings(int32_t Index) const {
    if (Index < 0 || Index >= Count()) throw EListError(HostFormat(SListIndexError, {HostIntToText(Index)}));
    return FItems[static_cast<size_t>(Index)];
  }
  void Add(std::u16string Value);
  void Clear();
  int32_t Capacity() const { return static_cast<int32_t>(FItems.capacity()); }
  void SetCapacity(int32_t Value) {
    if (Value > 0) FItems.reserve(static_cast<size_t>(Value));
  }

  // Takes over Source's lines; one change.
  void Assign(const TStrings& Source);

  // Changes inside a bracket fire OnChange once, when the outermost
  // EndUpdate closes it, and only when something changed.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }
  // Called with the list as Sender after each change outside a bracket.
  TNotifyEvent OnChange;

  // Every line followed by CR LF.
  std::u16string Text() const;
  // Splits at CR LF, LF or CR; a break at the very end adds no empty line.
  void SetText(std::u16string_view Value);

  // Orders the lines alphabetically, ignoring case; equal lines keep
  // their order.
  void Sort();

 private:
  void Changed();

  std::vector<std::u16string> FItems;
  int32_t FUpdateCount = 0;
  bool FChangedInUpdate = false;
};

using TStringList = TStrings;
using TWideStringList = TStrings;

}  // namespace qrv::host
