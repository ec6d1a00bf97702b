// Locales on a host without a Windows-style locale service: a table of our
// own keyed by Windows locale id (the ids are stored in catalogs and index
// keys, so they are never renumbered), comparison through cached ICU
// collators and length-keeping case mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qrv::platform {

struct LocaleInfo {
  uint32_t Id = 0;                    // Windows locale id (with sort id in bits 16-19)
  const char* IcuName = "";           // ICU locale, with collation keywords where needed
  const char16_t* Name = u"";         // language name
  const char16_t* ShortName = u"";    // three-letter abbreviation users write in COLLATE
  uint32_t AnsiCodePage = 0;          // 0: the locale has no ANSI code page
};

// Every locale the engine knows, in enumeration order: ascending id, with
// the phone-book German sort (0x10407) directly after 1031.
std::span<const LocaleInfo> SystemLocales();
// nullptr when the id is not in the table.
const LocaleInfo* FindLocale(uint32_t LocaleId);

// Options of a locale comparison. Each one folds both operands before they
// are compared at tertiary strength with punctuation significant.
inline constexpr uint32_t CompareIgnoreCase = 1;
inline constexpr uint32_t CompareIgnoreAccents = 2;
inline constexpr uint32_t CompareIgnoreKana = 4;
inline constexpr uint32_t CompareIgnoreWidth = 8;

// Returns only -1, 0 or 1. An unknown locale compares with the root
// collation, so the order never depends on whether a lookup failed.
int32_t CompareLocaleText(uint32_t LocaleId, uint32_t Options, const char16_t* Text1,
                          size_t Length1, const char16_t* Text2, size_t Length2);

// In-place case mapping that keeps the length. Upper-casing uses the plain
// per-character mappings; lower-casing the locale's linguistic ones (the
// dotless i of Turkish and Azeri). An unknown locale maps like the root.
void UpperLocaleChars(uint32_t LocaleId, char16_t* Text, size_t Length);
void LowerLocaleChars(uint32_t LocaleId, char16_t* Text, size_t Length);

}  // namespace qrv::platform
