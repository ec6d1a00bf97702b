/*
 * Each change to the string list reports through Changed. Changed calls OnChange at once, or,
 * while an update is open, only notes the change so that the outermost EndUpdate reports it once.
 */
#include "platform/qrvhost_strings.h"

#include <algorithm>

#include "platform/qrvplatform_locale.h"

namespace qrv::host {

void TStrings::Changed() {
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  if (OnChange) OnChange(this);
}

void TStrings::EndUpdate() {
  if (FUpdateCount == 0) return;
  // Two nested updates with three Adds inside fire OnChange once, at the second EndUpdate. An
  // EndUpdate with no update open does nothing.
  if (--FUpdateCount == 0 && FChangedInUpdate) {
    FChangedInUpdate = false;
    Changed();
  }
}

void TStrings::Add(std::u16string Value) {
  FItems.push_back(std::move(Value));
  Changed();
}

void TStrings::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

void TStrings::Assign(const TStrings& Source) {
  if (&Source == this) return;
  FItems = Source.FItems;
  Changed();
}

std::u16string TStrings::Text() const {
  std::u16string Result;
  for (const std::u16string& S : FItems) {
    Result += S;
    Result += u"\r\n";
  }
  return Result;
}

void TStrings::SetText(std::u16string_view Value) {
  std::vector<std::u16string> Lines;
  size_t Start = 0;
  for (size_t I = 0; I < Value.size(); ++I) {
    if (Value[I] != u'\r' && Value[I] != u'\n') continue;
    Lines.emplace_back(Value.substr(Start, I - Start));
    // A CR LF pair is one break, and a lone CR or LF is another: "a\r\n\nb" gives "a", "", "b".
    if (Value[I] == u'\r' && I + 1 < Value.size() && Value[I + 1] == u'\n') ++I;
    Start = I + 1;
  }
  // A trailing break adds no empty line, so SetText(Text()) gives back the same lines.
  if (Start < Value.size()) Lines.emplace_back(Value.substr(Start));
  FItems = std::move(Lines);
  Changed();
}

void TStrings::Sort() {
  // The root collation: the order must not depend on the machine's locale.
  std::stable_sort(FItems.begin(), FItems.end(), [](const std::u16string& A, const std::u16string& B) {
    return platform::CompareLocaleText(0, platform::CompareIgnoreCase, A.data(), A.size(), B.data(), B.size()) < 0;
  });
  Changed();
}

}  // namespace qrv::host
