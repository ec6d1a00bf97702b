#include "platform/qrvplatform_locale.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qrv::platform {

namespace {

// Ids sorted for lookup, each with its position in the table.
const std::vector<std::pair<uint32_t, size_t>>& SortedIds() {
  static const std::vector<std::pair<uint32_t, size_t>> Ids = [] {
    std::vector<std::pair<uint32_t, size_t>> V;
    const auto All = SystemLocales();
    for (size_t I = 0; I < All.size(); ++I) V.emplace_back(All[I].Id, I);
    std::sort(V.begin(), V.end());
    return V;
  }();
  return Ids;
}

// Position of the locale in the table, or -1.
ptrdiff_t LocaleIndex(uint32_t LocaleId) {
  const auto& Ids = SortedIds();
  auto It = std::lower_bound(Ids.begin(), Ids.end(), std::make_pair(LocaleId, size_t{0}));
  if (It == Ids.end() || It->first != LocaleId) return -1;
  return static_cast<ptrdiff_t>(It->second);
}

// Collators are built once per locale and then shared: comparing through
// a const collator is thread-safe in ICU, and building one costs far more
// than any comparison.
UCollator* OpenCollator(const char* IcuName) {
  UErrorCode Err = U_ZERO_ERROR;
  UCollator* C = ucol_open(IcuName, &Err);
  if (U_FAILURE(Err)) {
    if (C) ucol_close(C);
    Err = U_ZERO_ERROR;
    C = ucol_open("", &Err);
    if (U_FAILURE(Err)) {
      if (C) ucol_close(C);
      return nullptr;
    }
  }
  Err = U_ZERO_ERROR;
  // Quaternary only adds the level on which Japanese tells hiragana from
  // katakana; with punctuation significant it changes nothing elsewhere.
  ucol_setStrength(C, UCOL_QUATERNARY);
  ucol_setAttribute(C, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &Err);
  return C;
}

struct CollatorCache {
  std::vector<std::atomic<UCollator*>> ByLocale;
  std::atomic<UCollator*> Root{nullptr};
  CollatorCache() : ByLocale(SystemLocales().size()) {
    for (auto& C : ByLocale) C.store(nullptr, std::memory_order_relaxed);
  }
};

// Never destroyed: a comparison running on some thread while the process
// exits must not meet closed collators.
CollatorCache& Collators() {
  static CollatorCache* Cache = new CollatorCache;
  return *Cache;
}

UCollator* Cached(std::atomic<UCollator*>& Slot, const char* IcuName) {
  UCollator* C = Slot.load(std::memory_order_acquire);
  if (C) return C;
  UCollator* Fresh = OpenCollator(IcuName);
  if (!Fresh) return nullptr;
  if (Slot.compare_exchange_strong(C, Fresh, std::memory_order_acq_rel)) return Fresh;
  ucol_close(Fresh);  // another thread was first
  return C;
}

UCollator* CollatorFor(uint32_t LocaleId) {
  CollatorCache& Cache = Collators();
  const ptrdiff_t I = LocaleIndex(LocaleId);
  UCollator* C = nullptr;
  if (I >= 0) C = Cached(Cache.ByLocale[static_cast<size_t>(I)], SystemLocales()[static_cast<size_t>(I)].IcuName);
  if (!C) C = Cached(Cache.Root, "");
  return C;
}

// Width: full-width ASCII and half-width kana take their ordinary forms.
// Half-width voiced marks decompose to combining marks, so the result is
// recomposed afterwards.
bool FoldWidth(std::u16string& S) {
  static const UNormalizer2* Nfkc = [] {
    UErrorCode Err = U_ZERO_ERROR;
    return unorm2_getNFKCInstance(&Err);
  }();
  static const UNormalizer2* Nfc = [] {
    UErrorCode Err = U_ZERO_ERROR;
    return unorm2_getNFCInstance(&Err);
  }();
  if (!Nfkc || !Nfc) return false;
  std::u16string Out;
  Out.reserve(S.size());
  bool Changed = false;
  for (size_t I = 0; I < S.size();) {
    UChar32 C;
    size_t Start = I;
    U16_NEXT(S.data(), I, S.size(), C);
    const int32_t Dt = u_getIntPropertyValue(C, UCHAR_DECOMPOSITION_TYPE);
    if (Dt == U_DT_WIDE || Dt == U_DT_NARROW) {
      UChar Buf[8];
      UErrorCode Err = U_ZERO_ERROR;
      const int32_t N = unorm2_normalize(Nfkc, reinterpret_cast<const UChar*>(S.data() + Start),
                                         static_cast<int32_t>(I - Start), Buf, 8, &Err);
      if (U_SUCCESS(Err) && N > 0) {
        Out.append(reinterpret_cast<const char16_t*>(Buf), static_cast<size_t>(N));
        Changed = true;
        continue;
      }
    }
    Out.append(S, Start, I - Start);
  }
  if (!Changed) return false;
  UErrorCode Err = U_ZERO_ERROR;
  std::u16string Composed(Out.size() + 8, u'\0');
  const int32_t N = unorm2_normalize(Nfc, reinterpret_cast<const UChar*>(Out.data()), static_cast<int32_t>(Out.size()),
                                     reinterpret_cast<UChar*>(Composed.data()),
                                     static_cast<int32_t>(Composed.size()), &Err);
  if (U_SUCCESS(Err)) {
    Composed.resize(static_cast<size_t>(N));
    S = std::move(Composed);
  } else {
    S = std::move(Out);
  }
  return true;
}

// Kana: hiragana become the matching katakana.
void FoldKana(std::u16string& S) {
  for (char16_t& C : S) {
    if ((C >= 0x3041 && C <= 0x3096) || C == 0x309D || C == 0x309E) C = static_cast<char16_t>(C + 0x60);
  }
}

// Accents: canonical decomposition without its non-spacing marks.
void FoldAccents(std::u16string& S) {
  static const UNormalizer2* Nfd = [] {
    UErrorCode Err = U_ZERO_ERROR;
    return unorm2_getNFDInstance(&Err);
  }();
  if (!Nfd) return;
  std::u16string D(S.size() * 3 + 8, u'\0');
  UErrorCode Err = U_ZERO_ERROR;
  int32_t N = unorm2_normalize(Nfd, reinterpret_cast<const UChar*>(S.data()), static_cast<int32_t>(S.size()),
                               reinterpret_cast<UChar*>(D.data()), static_cast<int32_t>(D.size()), &Err);
  if (Err == U_BUFFER_OVERFLOW_ERROR) {
    D.assign(static_cast<size_t>(N), u'\0');
    Err = U_ZERO_ERROR;
    N = unorm2_normalize(Nfd, reinterpret_cast<const UChar*>(S.data()), static_cast<int32_t>(S.size()),
                         reinterpret_cast<UChar*>(D.data()), static_cast<int32_t>(D.size()), &Err);
  }
  if (U_FAILURE(Err)) return;
  S.clear();
  for (int32_t I = 0; I < N;) {
    UChar32 C;
    const int32_t Start = I;
    U16_NEXT(D.data(), I, N, C);
    if (u_charType(C) != U_NON_SPACING_MARK) S.append(D, static_cast<size_t>(Start), static_cast<size_t>(I - Start));
  }
}

// Case: the default (non-Turkic) simple case folding, for every locale.
void FoldCase(std::u16string& S) {
  const size_t Len = S.size();
  for (size_t I = 0; I < Len;) {
    if (S[I] < 0x80) {  // keys are mostly ASCII: skip the property lookup
      if (S[I] >= u'A' && S[I] <= u'Z') S[I] = static_cast<char16_t>(S[I] + 32);
      ++I;
      continue;
    }
    UChar32 C;
    const size_t Start = I;
    U16_NEXT(S.data(), I, Len, C);
    const UChar32 F = u_foldCase(C, U_FOLD_CASE_DEFAULT);
    if (F != C && U16_LENGTH(F) == static_cast<int32_t>(I - Start)) {
      size_t J = Start;
      U16_APPEND_UNSAFE(S.data(), J, F);
    }
  }
}

void Fold(std::u16string& S, uint32_t Options) {
  if (Options & CompareIgnoreWidth) FoldWidth(S);
  if (Options & CompareIgnoreKana) FoldKana(S);
  if (Options & CompareIgnoreAccents) FoldAccents(S);
  if (Options & CompareIgnoreCase) FoldCase(S);
}

int32_t Sign(UCollationResult R) { return R == UCOL_LESS ? -1 : (R == UCOL_GREATER ? 1 : 0); }

// Binary order of code units, used only if ICU cannot give any collator.
int32_t CompareUnits(const char16_t* A, size_t La, const char16_t* B, size_t Lb) {
  const size_t N = std::min(La, Lb);
  for (size_t I = 0; I < N; ++I)
    if (A[I] != B[I]) return A[I] > B[I] ? 1 : -1;
  return La == Lb ? 0 : (La > Lb ? 1 : -1);
}

bool IsTurkic(uint32_t LocaleId) {
  const LocaleInfo* L = FindLocale(LocaleId);
  if (!L) return false;
  const char* N = L->IcuName;
  const bool TwoLetters = N[0] && N[1] && (N[2] == '\0' || N[2] == '_' || N[2] == '@');
  return TwoLetters && (std::strncmp(N, "tr", 2) == 0 || std::strncmp(N, "az", 2) == 0);
}

template <class Map>
void MapChars(char16_t* Text, size_t Length, Map M) {
  for (size_t I = 0; I < Length;) {
    UChar32 C;
    const size_t Start = I;
    U16_NEXT(Text, I, Length, C);
    const UChar32 F = M(C);
    if (F != C && U16_LENGTH(F) == static_cast<int32_t>(I - Start)) {
      size_t J = Start;
      U16_APPEND_UNSAFE(Text, J, F);
    }
  }
}

}  // namespace

const LocaleInfo* FindLocale(uint32_t LocaleId) {
  const ptrdiff_t I = LocaleIndex(LocaleId);
  return I < 0 ? nullptr : &SystemLocales()[static_cast<size_t>(I)];
}

int32_t CompareLocaleText(uint32_t LocaleId, uint32_t Options, const char16_t* Text1, size_t Length1,
                          const char16_t* Text2, size_t Length2) {
  // ICU takes int32_t lengths and reads a negative one as "up to a NUL".
  Length1 = std::min<size_t>(Length1, INT32_MAX);
  Length2 = std::min<size_t>(Length2, INT32_MAX);
  UCollator* C = CollatorFor(LocaleId);
  if (Options == 0) {
    if (!C) return CompareUnits(Text1, Length1, Text2, Length2);
    return Sign(ucol_strcoll(C, reinterpret_cast<const UChar*>(Text1), static_cast<int32_t>(Length1),
                             reinterpret_cast<const UChar*>(Text2), static_cast<int32_t>(Length2)));
  }
  // Reused per thread so that a comparison under flags does not allocate.
  thread_local std::u16string F1, F2;
  F1.assign(Text1, Length1);
  F2.assign(Text2, Length2);
  Fold(F1, Options);
  Fold(F2, Options);
  if (!C) return CompareUnits(F1.data(), F1.size(), F2.data(), F2.size());
  return Sign(ucol_strcoll(C, reinterpret_cast<const UChar*>(F1.data()), static_cast<int32_t>(F1.size()),
                           reinterpret_cast<const UChar*>(F2.data()), static_cast<int32_t>(F2.size())));
}

void UpperLocaleChars(uint32_t, char16_t* Text, size_t Length) {
  MapChars(Text, Length, [](UChar32 C) { return u_toupper(C); });
}

void LowerLocaleChars(uint32_t LocaleId, char16_t* Text, size_t Length) {
  if (IsTurkic(LocaleId)) {
    MapChars(Text, Length, [](UChar32 C) -> UChar32 {
      if (C == u'I') return 0x0131;
      if (C == 0x0130) return u'i';
      return u_tolower(C);
    });
  } else {
    MapChars(Text, Length, [](UChar32 C) { return u_tolower(C); });
  }
}

}  // namespace qrv::platform
