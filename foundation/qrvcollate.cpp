/*
 * Compares and case-maps text under a 32-bit collation id, and the locale part of the id decides
 * the path. Locale 0 selects a binary comparison over code units, optionally through a fixed
 * 256-entry case table. Any other locale first applies the same length rule to the raw units, then
 * passes them to the platform's locale comparison with options built from bits 20-23. ANSI text
 * under a locale is converted to UTF-16 through the locale's code page after the length rule. Case
 * mapping follows the same split.
 */
#include "foundation/qrvcollate.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/qrvenv.h"
#include "platform/qrvplatform_locale.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

namespace {

// Built at compile time. Both tables start as identity, so any code not listed maps to itself.
// 97-122 upper-case to 65-90 and 65-90 lower-case to 97-122, the upper ranges are shifted by 32
// the same way, and four pairs are set by hand.
struct FixedTables {
  std::array<uint8_t, 256> Upper{};
  std::array<uint8_t, 256> Lower{};
  constexpr FixedTables() {
    for (int I = 0; I < 256; ++I) Upper[I] = Lower[I] = static_cast<uint8_t>(I);
    for (int I = 97; I <= 122; ++I) Upper[I] = static_cast<uint8_t>(I - 32);
    for (int I = 224; I <= 246; ++I) Upper[I] = static_cast<uint8_t>(I - 32);
    for (int I = 248; I <= 254; ++I) Upper[I] = static_cast<uint8_t>(I - 32);
    Upper[154] = 138;
    Upper[156] = 140;
    Upper[158] = 142;
    Upper[255] = 159;
    for (int I = 65; I <= 90; ++I) Lower[I] = static_cast<uint8_t>(I + 32);
    for (int I = 192; I <= 214; ++I) Lower[I] = static_cast<uint8_t>(I + 32);
    for (int I = 216; I <= 222; ++I) Lower[I] = static_cast<uint8_t>(I + 32);
    Lower[138] = 154;
    Lower[140] = 156;
    Lower[142] = 158;
    Lower[159] = 255;
  }
};

constexpr FixedTables Fixed;

inline uint32_t Unit(char16_t C) { return C; }
// Goes through unsigned char, so bytes above 127 index the tables as 128-255 even where char is
// signed.
inline uint32_t Unit(char C) { return static_cast<unsigned char>(C); }
// Codes of 256 and above have no table entry and stay as they are.
inline uint32_t UpperUnit(uint32_t C) { return C < 256 ? Fixed.Upper[C] : C; }

// Negative lengths count as empty.
size_t Clamp(int32_t Length) { return Length > 0 ? static_cast<size_t>(Length) : 0; }

template <class Ch>
size_t TrimmedLength(const Ch* Buffer, size_t Length) {
  while (Length > 0 && Unit(Buffer[Length - 1]) == 32) --Length;
  return Length;
}

// Applies the length rule: MaxLength > 0 caps each operand, otherwise
// trailing blanks do not count. Scans backwards; nothing is copied.
template <class Ch>
void ApplyLengthRule(const Ch* B1, size_t& L1, const Ch* B2, size_t& L2, int32_t MaxLength) {
  // With MaxLength 3, "abcX" and "abcY" compare equal. With MaxLength 0, "ab  " and "ab" compare
  // equal because the trailing blanks are trimmed.
  if (MaxLength > 0) {
    L1 = std::min(L1, static_cast<size_t>(MaxLength));
    L2 = std::min(L2, static_cast<size_t>(MaxLength));
  } else {
    L1 = TrimmedLength(B1, L1);
    L2 = TrimmedLength(B2, L2);
  }
}

template <class Ch>
int32_t CompareBinary(const Ch* B1, size_t L1, const Ch* B2, size_t L2, bool IgnoreCase, int32_t MaxLength) {
  ApplyLengthRule(B1, L1, B2, L2, MaxLength);
  const size_t N = std::min(L1, L2);
  if (IgnoreCase) {
    for (size_t I = 0; I < N; ++I) {
      // Both sides go through the upper table, so 'a' (97) and 'A' (65) both compare as 65.
      const uint32_t C1 = UpperUnit(Unit(B1[I])), C2 = UpperUnit(Unit(B2[I]));
      if (C1 != C2) return C1 > C2 ? 1 : -1;
    }
  } else if constexpr (sizeof(Ch) == 1) {
    // Bytes order as unsigned units, which is memcmp's order: index
    // searches compare keys this way many times per operation.
    const int R = N != 0 ? std::memcmp(B1, B2, N) : 0;
    // memcmp may return any magnitude, so the result is folded to 1 or -1 as the contract
    // requires.
    if (R != 0) return R > 0 ? 1 : -1;
  } else {
    for (size_t I = 0; I < N; ++I) {
      const uint32_t C1 = Unit(B1[I]), C2 = Unit(B2[I]);
      if (C1 != C2) return C1 > C2 ? 1 : -1;
    }
  }
  // Lengths already capped at MaxLength: equal prefixes of MaxLength
  // characters come out equal here too.
  return L1 == L2 ? 0 : (L1 > L2 ? 1 : -1);
}

uint32_t CompareOptions(uint32_t Collation, bool IgnoreCase) {
  uint32_t Options = 0;
  if (IgnoreCase || IsBitSet(Collation, CollationCaseInsensitiveBit)) Options |= platform::CompareIgnoreCase;
  if (IsBitSet(Collation, CollationAccentInsensitiveBit)) Options |= platform::CompareIgnoreAccents;
  if (IsBitSet(Collation, CollationKanaInsensitiveBit)) Options |= platform::CompareIgnoreKana;
  if (IsBitSet(Collation, CollationWidthInsensitiveBit)) Options |= platform::CompareIgnoreWidth;
  return Options;
}

bool BinaryIgnoresCase(uint32_t Collation, bool IgnoreCase) {
  return IgnoreCase || IsBitSet(Collation, CollationCaseInsensitiveBit);
}

int32_t CompareUnitsCollated(uint32_t Collation, const char16_t* B1, size_t L1, const char16_t* B2, size_t L2,
                             bool IgnoreCase, int32_t MaxLength) {
  const uint32_t Locale = CollationToLocale(Collation);
  // On the binary path, CompareBinary applies the length rule itself. The locale path applies it
  // here because the platform call compares whole ranges.
  if (Locale == 0) return CompareBinary(B1, L1, B2, L2, BinaryIgnoresCase(Collation, IgnoreCase), MaxLength);
  ApplyLengthRule(B1, L1, B2, L2, MaxLength);
  return platform::CompareLocaleText(Locale, CompareOptions(Collation, IgnoreCase), B1, L1, B2, L2);
}

template <class Ch, class Map>
std::basic_string<Ch> MapFixed(std::basic_string_view<Ch> S, const Map& Table) {
  std::basic_string<Ch> Out(S);
  for (Ch& C : Out) {
    const uint32_t U = Unit(C);
    // Units of 256 and above are copied unchanged.
    if (U < 256) C = static_cast<Ch>(Table[U]);
  }
  return Out;
}

std::u16string MapCase(uint32_t Collation, std::u16string_view S, const std::array<uint8_t, 256>& Table,
                       void (*LocaleMap)(uint32_t, char16_t*, size_t)) {
  const uint32_t Locale = CollationToLocale(Collation);
  // Locale 0 uses the fixed table. Otherwise the platform maps a copy in place, so the length is
  // kept.
  if (Locale == 0) return MapFixed(S, Table);
  std::u16string Out(S);
  LocaleMap(Locale, Out.data(), Out.size());
  return Out;
}

void RemoveAllNoCase(std::u16string& Base, std::u16string_view Suffix) {
  for (size_t I = 0; I + Suffix.size() <= Base.size();) {
    if (TextEqualsNoCase(std::u16string_view(Base).substr(I, Suffix.size()), Suffix)) Base.erase(I, Suffix.size());
    else ++I;
  }
}

}  // namespace

// Bit numbers outside 0-31 read as clear instead of shifting by an out-of-range amount, which C++
// leaves undefined.
bool IsBitSet(uint32_t Value, int32_t Bit) { return Bit >= 0 && Bit < 32 && ((Value >> Bit) & 1u) != 0; }

// Bit numbers outside 0-31 leave Value unchanged.
void SetBitOf(uint32_t& Value, int32_t Bit) {
  if (Bit >= 0 && Bit < 32) Value |= (1u << Bit);
}

void ClearBitOf(uint32_t& Value, int32_t Bit) {
  if (Bit >= 0 && Bit < 32) Value &= ~(1u << Bit);
}

uint32_t CollationToLocale(uint32_t Collation) { return Collation & ~CollationFlagsMask; }

// Only ORs flags in, so flags already set in Dest are never cleared.
void CopyCollationFlags(uint32_t Source, uint32_t& Dest) { Dest |= (Source & CollationFlagsMask); }

std::u16string ParseCollationSuffixes(std::u16string_view Name, bool& CaseInsensitive, bool& AccentInsensitive,
                                      bool& KanaInsensitive, bool& WidthInsensitive) {
  std::u16string Base(Name);
  bool* Flags[] = {&CaseInsensitive, &AccentInsensitive, &KanaInsensitive, &WidthInsensitive};
  const std::u16string_view Suffixes[] = {u"_CI", u"_AI", u"_KI", u"_WI"};
  for (size_t K = 0; K < 4; ++K) {
    // Searching an upper-cased copy makes the match case-insensitive. Base shrinks after each
    // suffix, so "A_CIX" yields "AX" with CaseInsensitive set. Each flag is assigned every time,
    // so a missing suffix sets it false.
    const bool Found = UpperTextFixed(Base).find(Suffixes[K]) != std::u16string::npos;
    *Flags[K] = Found;
    if (Found) RemoveAllNoCase(Base, Suffixes[K]);
  }
  return Base;
}

int32_t CompareBufferCollated(uint32_t Collation, const char16_t* Buffer1, int32_t Length1, const char16_t* Buffer2,
                              int32_t Length2, bool IgnoreCase, int32_t MaxLength) {
  return CompareUnitsCollated(Collation, Buffer1, Clamp(Length1), Buffer2, Clamp(Length2), IgnoreCase, MaxLength);
}

int32_t CompareTextCollated(uint32_t Collation, std::u16string_view S1, std::u16string_view S2, int32_t MaxLength,
                            bool IgnoreCase) {
  return CompareUnitsCollated(Collation, S1.data(), S1.size(), S2.data(), S2.size(), IgnoreCase, MaxLength);
}

int32_t CompareAnsiCollated(uint32_t Collation, const char* Buffer1, int32_t Length1, const char* Buffer2,
                            int32_t Length2, bool IgnoreCase, int32_t MaxLength) {
  const uint32_t Locale = CollationToLocale(Collation);
  size_t L1 = Clamp(Length1), L2 = Clamp(Length2);
  // The binary path compares the raw bytes; no code page is involved.
  if (Locale == 0) return CompareBinary(Buffer1, L1, Buffer2, L2, BinaryIgnoresCase(Collation, IgnoreCase), MaxLength);
  // The length rule runs on bytes before decoding, so MaxLength counts bytes, not UTF-16 units.
  ApplyLengthRule(Buffer1, L1, Buffer2, L2, MaxLength);
  // Stored ANSI values are in their locale's code page, not the process's.
  const uint32_t CodePage = LocaleCodePage(Locale);
  const std::u16string U1 = platform::CodePageToUtf16(Buffer1, L1, CodePage);
  const std::u16string U2 = platform::CodePageToUtf16(Buffer2, L2, CodePage);
  return platform::CompareLocaleText(Locale, CompareOptions(Collation, IgnoreCase), U1.data(), U1.size(), U2.data(),
                                     U2.size());
}

int32_t CompareTextBinary(std::u16string_view S1, std::u16string_view S2, int32_t MaxLength, bool IgnoreCase) {
  return CompareBinary(S1.data(), S1.size(), S2.data(), S2.size(), IgnoreCase, MaxLength);
}

int32_t CompareBufferBinary(const char16_t* Buffer1, int32_t Length1, const char16_t* Buffer2, int32_t Length2,
                            bool IgnoreCase, int32_t MaxLength) {
  return CompareBinary(Buffer1, Clamp(Length1), Buffer2, Clamp(Length2), IgnoreCase, MaxLength);
}

int32_t CompareAnsiBinary(const char* Buffer1, int32_t Length1, const char* Buffer2, int32_t Length2, bool IgnoreCase,
                          int32_t MaxLength) {
  return CompareBinary(Buffer1, Clamp(Length1), Buffer2, Clamp(Length2), IgnoreCase, MaxLength);
}

// All four use MaxLength 0, so trailing blanks are ignored: TextEquals("a ", "a") is true.
bool TextEqualsNoCase(std::u16string_view S1, std::u16string_view S2) { return CompareTextBinary(S1, S2, 0, true) == 0; }
int32_t CompareTextNoCase(std::u16string_view S1, std::u16string_view S2) { return CompareTextBinary(S1, S2, 0, true); }
bool TextEquals(std::u16string_view S1, std::u16string_view S2) { return CompareTextBinary(S1, S2, 0, false) == 0; }
int32_t CompareTextCase(std::u16string_view S1, std::u16string_view S2) { return CompareTextBinary(S1, S2, 0, false); }

std::u16string UpperTextLocale(uint32_t Collation, std::u16string_view S) {
  return MapCase(Collation, S, Fixed.Upper, platform::UpperLocaleChars);
}

std::u16string LowerTextLocale(uint32_t Collation, std::u16string_view S) {
  return MapCase(Collation, S, Fixed.Lower, platform::LowerLocaleChars);
}

std::u16string UpperText(std::u16string_view S) { return UpperTextLocale(0, S); }

char16_t UpperCharFixed(char16_t C) { return C < 256 ? static_cast<char16_t>(Fixed.Upper[C]) : C; }
char16_t LowerCharFixed(char16_t C) { return C < 256 ? static_cast<char16_t>(Fixed.Lower[C]) : C; }
std::u16string UpperTextFixed(std::u16string_view S) { return MapFixed(S, Fixed.Upper); }
std::u16string LowerTextFixed(std::u16string_view S) { return MapFixed(S, Fixed.Lower); }
std::string UpperTextFixed(std::string_view S) { return MapFixed(S, Fixed.Upper); }
std::string LowerTextFixed(std::string_view S) { return MapFixed(S, Fixed.Lower); }

}  // namespace qrv
