// Collations: how every sort, search, index key and expression of the
// engine compares and case-maps text.
//
// A collation id is 32 bits:
//   bits 0-19   Windows locale id (0 = binary comparison)
//   bit 20      case-insensitive    "_CI"
//   bit 21      accent-insensitive  "_AI"
//   bit 22      kana-insensitive    "_KI"
//   bit 23      width-insensitive   "_WI"
//   bits 24-31  always 0
// Ids are stored in catalogs and index keys, so this layout never changes.
//
// Every comparison returns only -1, 0 or 1. With MaxLength 0 whole texts
// are compared and trailing blanks (code 32) do not count; with MaxLength
// > 0 at most MaxLength characters of each operand count, blanks included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrv {

inline constexpr int32_t CollationCaseInsensitiveBit = 20;
inline constexpr int32_t CollationAccentInsensitiveBit = 21;
inline constexpr int32_t CollationKanaInsensitiveBit = 22;
inline constexpr int32_t CollationWidthInsensitiveBit = 23;
inline constexpr uint32_t CollationCaseInsensitive = 1u << CollationCaseInsensitiveBit;
inline constexpr uint32_t CollationAccentInsensitive = 1u << CollationAccentInsensitiveBit;
inline constexpr uint32_t CollationKanaInsensitive = 1u << CollationKanaInsensitiveBit;
inline constexpr uint32_t CollationWidthInsensitive = 1u << CollationWidthInsensitiveBit;
// Bits 20-23 together.
inline constexpr uint32_t CollationFlagsMask = 0x00F00000;

// Bit helpers on 32-bit values.
bool IsBitSet(uint32_t Value, int32_t Bit);
void SetBitOf(uint32_t& Value, int32_t Bit);
void ClearBitOf(uint32_t& Value, int32_t Bit);
// The collation's locale id: the id with bits 20-23 cleared.
uint32_t CollationToLocale(uint32_t Collation);
// Sets in Dest each of bits 20-23 that is set in Source.
void CopyCollationFlags(uint32_t Source, uint32_t& Dest);

// Splits "DEU_WI_CI" into the base "DEU" and its flags. Each suffix is
// found anywhere in the name, ignoring case, and every occurrence of it is
// removed: "enu_ai_ci" gives "enu" with case- and accent-insensitivity.
std::u16string ParseCollationSuffixes(std::u16string_view Name, bool& CaseInsensitive,
                                      bool& AccentInsensitive, bool& KanaInsensitive,
                                      bool& WidthInsensitive);

// Collated comparison. IgnoreCase adds case-insensitivity to what the id
// says. A collation whose locale part is 0 compares binary (ignoring case
// through the fixed table when bit 20 or IgnoreCase is set).
int32_t CompareTextCollated(uint32_t Collation, std::u16string_view S1, std::u16string_view S2,
                            int32_t MaxLength = 0, bool IgnoreCase = false);
int32_t CompareBufferCollated(uint32_t Collation, const char16_t* Buffer1, int32_t Length1,
                              const char16_t* Buffer2, int32_t Length2, bool IgnoreCase = false,
                              int32_t MaxLength = 0);
// ANSI bytes are decoded with the code page of the collation's locale
// before a locale comparison; the binary collation compares the bytes.
int32_t CompareAnsiCollated(uint32_t Collation, const char* Buffer1, int32_t Length1,
                            const char* Buffer2, int32_t Length2, bool IgnoreCase = false,
                            int32_t MaxLength = 0);

// Binary comparison of code values (bytes for ANSI), optionally through the
// fixed upper-case table.
int32_t CompareTextBinary(std::u16string_view S1, std::u16string_view S2, int32_t MaxLength = 0,
                          bool IgnoreCase = false);
int32_t CompareBufferBinary(const char16_t* Buffer1, int32_t Length1, const char16_t* Buffer2,
                            int32_t Length2, bool IgnoreCase = false, int32_t MaxLength = 0);
int32_t CompareAnsiBinary(const char* Buffer1, int32_t Length1, const char* Buffer2, int32_t Length2,
                          bool IgnoreCase = false, int32_t MaxLength = 0);

// Shorthands on the binary collation.
bool TextEqualsNoCase(std::u16string_view S1, std::u16string_view S2);
int32_t CompareTextNoCase(std::u16string_view S1, std::u16string_view S2);
bool TextEquals(std::u16string_view S1, std::u16string_view S2);
int32_t CompareTextCase(std::u16string_view S1, std::u16string_view S2);

// Case mapping; the result always has the length of S. Under a locale,
// upper-casing uses the plain per-character mappings and lower-casing the
// locale's linguistic ones (Turkish "I" lowers to dotless "ı"); under
// locale 0 the fixed table applies.
std::u16string UpperTextLocale(uint32_t Collation, std::u16string_view S);
std::u16string LowerTextLocale(uint32_t Collation, std::u16string_view S);
// The engine's upper-casing of keywords, names and SQL texts: the fixed
// table.
std::u16string UpperText(std::u16string_view S);

// The fixed case table of the binary collation: ASCII and Latin-1 letters,
// plus 154/138, 156/140, 158/142 and 255/159. The same table serves the
// bytes of ANSI text.
char16_t UpperCharFixed(char16_t C);
char16_t LowerCharFixed(char16_t C);
std::u16string UpperTextFixed(std::u16string_view S);
std::u16string LowerTextFixed(std::u16string_view S);
std::string UpperTextFixed(std::string_view S);
std::string LowerTextFixed(std::string_view S);

}  // namespace qrv
