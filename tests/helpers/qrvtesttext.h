#pragma once
// Engine texts as UTF-8, for test messages and comparisons with literals.

#include <string>
#include <string_view>
#include <vector>

#include "platform/qrvplatform_text.h"

namespace qrv::test {

inline std::string Utf8(std::u16string_view S) { return platform::Utf16ToUtf8(S); }

// A text's lines, CR LF apart (an execution plan, a script); a text ending
// in CR LF ends in an empty line.
inline std::vector<std::u16string> CrLfLines(std::u16string_view Text) {
  std::vector<std::u16string> Lines;
  size_t Start = 0;
  for (;;) {
    const size_t End = Text.find(u"\r\n", Start);
    Lines.emplace_back(Text.substr(Start, End == std::u16string_view::npos ? std::u16string_view::npos : End - Start));
    if (End == std::u16string_view::npos) return Lines;
    Start = End + 2;
  }
}

}  // namespace qrv::test
