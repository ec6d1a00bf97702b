// TEMPORARY stand-ins with the interface of the string-utility unit, until
// it lands; replaced by its header then.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrv {

// A character set given as inclusive ranges; CharInSet scans them in order, so overlapping or
// repeated ranges do no harm.
class PendingCharSet {
 public:
  PendingCharSet(std::initializer_list<std::pair<char16_t, char16_t>> Ranges) : FRanges(Ranges) {}
  bool CharInSet(char16_t C) const {
    for (auto [A, B] : FRanges)
      if (C >= A && C <= B) return true;
    return false;
  }

 private:
  std::vector<std::pair<char16_t, char16_t>> FRanges;
};

inline const PendingCharSet& DateFormatChars() {
  static PendingCharSet S{{'d', 'd'}, {'D', 'D'}, {'m', 'm'}, {'M', 'M'}, {'y', 'y'}, {'Y', 'Y'}};
  return S;
}
inline const PendingCharSet& TimeFormatChars() {
  static PendingCharSet S{{'h', 'h'}, {'H', 'H'}, {'m', 'm'}, {'M', 'M'}, {'s', 's'},
                          {'S', 'S'}, {'z', 'z'}, {'Z', 'Z'}, {'n', 'n'}, {'N', 'N'}};
  return S;
}
inline const PendingCharSet& AMPMChars() {
  static PendingCharSet S{{'a', 'a'}, {'A', 'A'}, {'m', 'm'}, {'M', 'M'}, {'p', 'p'}, {'P', 'P'}};
  return S;
}
inline const PendingCharSet& DigitChars() {
  static PendingCharSet S{{'0', '9'}};
  return S;
}
inline const PendingCharSet& LetterChars() {
  // Within 0 to 255, LetterChars, DigitChars and SeparatorChars together cover every code exactly
  // once: for example 130 is a separator, 131 a letter and 132 a separator again. Codes above 255
  // are in none of the three.
  static PendingCharSet S{{'A', 'Z'}, {'a', 'z'}, {131, 131}, {138, 138}, {140, 140}, {142, 142},
                          {154, 154}, {156, 156}, {158, 159}, {192, 214}, {216, 246}, {248, 255}};
  return S;
}
inline const PendingCharSet& SeparatorChars() {
  static PendingCharSet S{{0, 47},    {58, 64},   {91, 96},   {123, 130}, {132, 137}, {139, 139}, {141, 141},
                          {143, 153}, {155, 155}, {157, 157}, {160, 191}, {215, 215}, {247, 247}};
  return S;
}

// Pads on the left up to N characters; a longer text, or N of zero or below, is returned
// unchanged: "7" with 3 gives "007".
inline std::u16string ZeroPadLeft(std::u16string_view S, int32_t N) {
  std::u16string R(S);
  if (static_cast<int32_t>(R.size()) < N) R.insert(0, N - R.size(), u'0');
  return R;
}
// Works from the last Sep and only ever adds zeros, never cuts: "1.5" with 3 gives "1.500", and
// "12" with 2 gives "12.00". A text without Sep gains one even when N is zero.
inline std::u16string PadDecimals(std::u16string_view S, int32_t N, char16_t Sep) {
  std::u16string R(S);
  const size_t P = R.rfind(Sep);
  size_t Have = 0;
  if (P == std::u16string::npos)
    R += Sep;
  else
    Have = R.size() - P - 1;
  if (static_cast<int32_t>(Have) < N) R.append(N - Have, u'0');
  return R;
}
// Spaces are stripped only once, before the CR LF pairs, so " \r\n x" becomes " x". A lone CR or
// LF, tabs and other blanks stay.
inline std::u16string TrimSpaces(std::u16string_view S) {
  auto Strip = [&] {
    while (!S.empty() && S.front() == u' ') S.remove_prefix(1);
    while (!S.empty() && S.back() == u' ') S.remove_suffix(1);
  };
  Strip();
  while (S.size() >= 2 && S[0] == u'\r' && S[1] == u'\n') S.remove_prefix(2);
  while (S.size() >= 2 && S[S.size() - 2] == u'\r' && S.back() == u'\n') S.remove_suffix(2);
  return std::u16string(S);
}

}  // namespace qrv
