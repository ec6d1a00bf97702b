// LIKE and wildcard matching, and the prefix-pattern helpers of the
// filter optimiser.
#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

// The greedy matcher with one back-tracking point: on a mismatch the
// pattern resumes after the last any-run with the text one character
// further than the previous attempt. Each pattern step is given to Step,
// which consumes pattern and text or reports a mismatch; it never reads
// outside either text.
template <class StepFn>
bool MatchWithAnyRun(std::u16string_view Text, std::u16string_view Pattern, char16_t AnyRun, StepFn Step) {
  size_t P = 0, T = 0;
  size_t StarP = std::u16string_view::npos, StarT = 0;
  for (;;) {
    bool Ok;
    if (P == Pattern.size()) {
      if (T == Text.size()) return true;
      Ok = false;
    } else if (AnyRun != 0 && Pattern[P] == AnyRun) {
      while (P < Pattern.size() && Pattern[P] == AnyRun) ++P;
      if (P == Pattern.size()) return true;
      StarP = P;
      StarT = T;
      continue;
    } else {
      Ok = Step(P, T);
    }
    if (Ok) continue;
    if (StarP == std::u16string_view::npos || StarT >= Text.size()) return false;
    P = StarP;
    T = ++StarT;
  }
}

}  // namespace

bool MatchLikePattern(uint32_t Collation, std::u16string_view Text, std::u16string_view Pattern, char16_t AnyRun,
                      char16_t OneChar, char16_t Escape) {
  auto Special = [&](char16_t C) { return C != 0 && (C == AnyRun || C == OneChar || C == Escape); };
  auto Step = [&](size_t& P, size_t& T) {
    char16_t C = Pattern[P];
    size_t From = P, Count;
    if (OneChar != 0 && C == OneChar) {
      if (T >= Text.size()) return false;
      ++P;
      ++T;
      return true;
    }
    if (Escape != 0 && C == Escape) {
      // An escape at the very end stands for itself.
      From = P + 1 < Pattern.size() ? P + 1 : P;
      Count = 1;
      P = From + 1;
    } else {
      Count = 1;
      while (From + Count < Pattern.size() && !Special(Pattern[From + Count])) ++Count;
      P = From + Count;
    }
    // A literal run longer than the rest of the text cannot match.
    if (Count > Text.size() - T) return false;
    if (CompareBufferCollated(Collation, Pattern.data() + From, static_cast<int32_t>(Count), Text.data() + T,
                              static_cast<int32_t>(Count), false, 0) != 0)
      return false;
    T += Count;
    return true;
  };
  return MatchWithAnyRun(Text, Pattern, AnyRun, Step);
}

bool MatchWildcardText(std::u16string_view Text, std::u16string_view Pattern, char16_t Escape, bool CaseSensitive) {
  auto Step = [&](size_t& P, size_t& T) {
    if (Escape != 0 && Pattern[P] == Escape && P + 1 < Pattern.size()) ++P;
    if (T >= Text.size()) return false;
    std::u16string_view A(&Pattern[P], 1), B(&Text[T], 1);
    if ((CaseSensitive ? CompareTextCase(A, B) : CompareTextNoCase(A, B)) != 0) return false;
    ++P;
    ++T;
    return true;
  };
  return MatchWithAnyRun(Text, Pattern, u'*', Step);
}

bool IsPrefixPattern(std::u16string_view Pattern, char16_t AnyRun, char16_t Escape) {
  // Escapes are read left to right, so an escaped escape does not hide
  // the any-run after it.
  size_t FirstRun = std::u16string_view::npos;
  for (size_t I = 0; I < Pattern.size(); ++I) {
    char16_t C = Pattern[I];
    if (FirstRun != std::u16string_view::npos) {
      if (C != AnyRun) return false;
    } else if (Escape != 0 && C == Escape && I + 1 < Pattern.size()) {
      ++I;
    } else if (C == AnyRun) {
      FirstRun = I;
    }
  }
  return FirstRun != std::u16string_view::npos;
}

int32_t TrimPatternWildcards(std::u16string& Pattern, char16_t AnyRun, char16_t Escape) {
  std::u16string Result;
  Result.reserve(Pattern.size());
  // Length of Result up to its last character that is not an unescaped
  // any-run.
  size_t Keep = 0;
  for (size_t I = 0; I < Pattern.size(); ++I) {
    char16_t C = Pattern[I];
    if (Escape != 0 && C == Escape && I + 1 < Pattern.size()) {
      Result += Pattern[++I];
      Keep = Result.size();
    } else {
      Result += C;
      if (C != AnyRun) Keep = Result.size();
    }
  }
  Result.resize(Keep);
  Pattern = std::move(Result);
  return static_cast<int32_t>(Pattern.size());
}

}  // namespace qrv
