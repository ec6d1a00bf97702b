/*
 * Converts text between UTF-16 and UTF-8 by hand, and between UTF-16 and code-page bytes through
 * ICU. Code-page conversion first tries a shortcut: text that is all ASCII, in a code page that
 * keeps ASCII unchanged, is copied unit by unit. Otherwise each thread uses its own clone of a
 * prototype converter, which is taken from a process-wide cache under a mutex and reset before
 * each use. When no converter can be had, bytes are widened one to one, and code units above 255
 * become "?".
 */
#include "platform/qrvplatform_text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace qrv::platform {

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    uint32_t C = Text[I];
    // A high surrogate followed by a low one is combined, e.g. D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, and the low unit is skipped.
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 &&
        Text[I + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      C = 0xFFFD;
    }
    if (C < 0x80) {
      Out += static_cast<char>(C);
    } else if (C < 0x800) {
      Out += static_cast<char>(0xC0 | (C >> 6));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      Out += static_cast<char>(0xE0 | (C >> 12));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      Out += static_cast<char>(0xF0 | (C >> 18));
      Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string Out;
  Out.reserve(Text.size());
  const auto* P = reinterpret_cast<const unsigned char*>(Text.data());
  const size_t N = Text.size();
  size_t I = 0;
  while (I < N) {
    uint32_t C = P[I];
    int More = 0;
    uint32_t Min = 0;
    // The lead byte sets the count of continuation bytes and the smallest value that form may
    // carry; Min rejects overlong forms, e.g. C0 80 decodes to 0, which is below 0x80.
    if (C < 0x80) {
      More = 0;
    } else if ((C & 0xE0) == 0xC0) {
      More = 1, C &= 0x1F, Min = 0x80;
    } else if ((C & 0xF0) == 0xE0) {
      More = 2, C &= 0x0F, Min = 0x800;
    } else if ((C & 0xF8) == 0xF0) {
      More = 3, C &= 0x07, Min = 0x10000;
    } else {
      Out += u'\xFFFD';
      ++I;
      continue;
    }
    // The whole sequence must lie inside the text; a truncated one at the end fails here.
    bool Ok = I + static_cast<size_t>(More) < N;
    for (int K = 1; Ok && K <= More; ++K) {
      if ((P[I + K] & 0xC0) != 0x80) Ok = false;
      else C = (C << 6) | (P[I + K] & 0x3F);
    }
    if (!Ok || (More > 0 && C < Min) || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) {
      // Only the lead byte is consumed, so the bytes after it are tried again as new lead bytes.
      Out += u'\xFFFD';
      ++I;
      continue;
    }
    I += static_cast<size_t>(More) + 1;
    // Code points above the BMP become a surrogate pair: 0x1F600 minus 0x10000 is 0xF600, which
    // gives D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    if (C >= 0x10000) {
      C -= 0x10000;
      Out += static_cast<char16_t>(0xD800 + (C >> 10));
      Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
    } else {
      Out += static_cast<char16_t>(C);
    }
  }
  return Out;
}

namespace {

// Writes "?" for every byte sequence that has no mapping in the code page.
void QuestionMarkToU(const void*, UConverterToUnicodeArgs* Args, const char*, int32_t,
                     UConverterCallbackReason Reason, UErrorCode* Err) {
  // Only unassigned, illegal and irregular input get a "?"; reset, close and clone calls pass
  // through untouched.
  if (Reason > UCNV_IRREGULAR) return;
  *Err = U_ZERO_ERROR;
  const UChar Q = u'?';
  ucnv_cbToUWriteUChars(Args, &Q, 1, 0, Err);
}

// ICU converters are not thread-safe, but cloning is cheap compared with
// opening by name; every thread gets its own clone of a cached prototype.
struct ConverterCloser {
  void operator()(UConverter* C) const { ucnv_close(C); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

std::string IcuNameFor(uint32_t CodePage) {
  switch (CodePage) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 20127: return "US-ASCII";
    case 28591: return "ISO-8859-1";
    case 932: return "windows-31j";
    case 936: return "windows-936-2000";
    case 949: return "windows-949-2000";
    case 950: return "windows-950-2000";
    // Other numbers become "windows-" plus the number, e.g. 1251 gives "windows-1251"; whether ICU
    // knows that name shows only when it is opened.
    default: return "windows-" + std::to_string(CodePage);
  }
}

// Returns the cached prototype converter for a code page, opening it on
// first use; nullptr (also cached) when ICU does not know the code page.
UConverter* Prototype(std::unordered_map<uint32_t, ConverterPtr>& Cache, uint32_t CodePage) {
  auto It = Cache.find(CodePage);
  if (It != Cache.end()) return It->second.get();
  UErrorCode Err = U_ZERO_ERROR;
  UConverter* C = ucnv_open(IcuNameFor(CodePage).c_str(), &Err);
  if (U_FAILURE(Err) && C) {
    ucnv_close(C);
    C = nullptr;
  }
  if (C) {
    Err = U_ZERO_ERROR;
    ucnv_setSubstChars(C, "?", 1, &Err);  // unmappable characters become "?"
  }
  // A null result is cached too, so an unknown code page is not opened again on every call.
  Cache.emplace(CodePage, ConverterPtr(C));
  return C;
}

ConverterPtr OpenConverter(uint32_t CodePage) {
  static std::mutex Guard;
  static std::unordered_map<uint32_t, ConverterPtr> Cache;
  std::lock_guard<std::mutex> Lock(Guard);
  UConverter* P = Prototype(Cache, CodePage == 0 ? SystemAnsiCodePage : CodePage);
  // The system page's converter is then cloned, but the caller caches it under the code page it
  // asked for.
  if (!P) P = Prototype(Cache, SystemAnsiCodePage);
  if (!P) return nullptr;
  UErrorCode Err = U_ZERO_ERROR;
  // The clone is made while the lock is held, because every thread clones from the shared
  // prototype.
  UConverter* Clone = ucnv_clone(P, &Err);
  if (U_FAILURE(Err)) {
    if (Clone) ucnv_close(Clone);
    return nullptr;
  }
  return ConverterPtr(Clone);
}

// This thread's converter for a code page (a clone of the prototype, kept
// for the thread's life and reset before each use); null when none.
UConverter* ThreadConverter(uint32_t CodePage) {
  thread_local std::unordered_map<uint32_t, ConverterPtr> Clones;
  auto It = Clones.find(CodePage);
  // A null converter is stored as well, so this thread does not retry a failed open.
  if (It == Clones.end()) It = Clones.emplace(CodePage, OpenConverter(CodePage)).first;
  // The reset drops any partial state left by an earlier conversion on this thread.
  if (It->second) ucnv_reset(It->second.get());
  return It->second.get();
}

// Code pages that map the 128 ASCII code units to themselves, both ways:
// a text made only of those needs no converter.
bool AsciiCompatible(uint32_t CodePage) {
  return CodePage == 0 || (CodePage >= 1250 && CodePage <= 1258) || CodePage == 20127 ||
         (CodePage >= 28591 && CodePage <= 28599) || CodePage == 28603 || CodePage == 28605 || CodePage == 65001;
}

template <class TUnit>
bool AllAscii(const TUnit* Units, size_t Count) {
  for (size_t I = 0; I < Count; ++I)
    if (static_cast<uint32_t>(static_cast<std::make_unsigned_t<TUnit>>(Units[I])) >= 0x80) return false;
  return true;
}

}  // namespace

bool CodePageAvailable(uint32_t CodePage) {
  // Opens a fresh converter each time, without using the cache.
  if (CodePage == 0) return true;
  UErrorCode Err = U_ZERO_ERROR;
  UConverter* C = ucnv_open(IcuNameFor(CodePage).c_str(), &Err);
  bool Ok = U_SUCCESS(Err) && C != nullptr;
  if (C) ucnv_close(C);
  return Ok;
}

std::u16string CodePageToUtf16(const char* Bytes, size_t Count, uint32_t CodePage) {
  std::u16string Out;
  if (Count == 0) return Out;
  if (AsciiCompatible(CodePage) && AllAscii(Bytes, Count)) return std::u16string(Bytes, Bytes + Count);
  UConverter* C = ThreadConverter(CodePage);
  if (C == nullptr) {
    Out.reserve(Count);
    // Without a converter, each byte value becomes the code unit of the same value.
    for (size_t I = 0; I < Count; ++I) Out += static_cast<char16_t>(static_cast<unsigned char>(Bytes[I]));
    return Out;
  }
  UErrorCode Err = U_ZERO_ERROR;
  // The callback is set on every call; the converter is this thread's own, so no other thread sees
  // the change.
  ucnv_setToUCallBack(C, QuestionMarkToU, nullptr, nullptr, nullptr, &Err);
  Err = U_ZERO_ERROR;
  Out.resize(Count * 2 + 2);
  int32_t Len = ucnv_toUChars(C, Out.data(), static_cast<int32_t>(Out.size()), Bytes,
                              static_cast<int32_t>(Count), &Err);
  // Any failure, including a buffer that is too small, gives an empty string. The not-terminated
  // warning only means the output filled the buffer exactly.
  if (U_FAILURE(Err) && Err != U_STRING_NOT_TERMINATED_WARNING) return {};
  Out.resize(static_cast<size_t>(Len));
  return Out;
}

std::string Utf16ToCodePage(const char16_t* Text, size_t Count, uint32_t CodePage) {
  std::string Out;
  if (Count == 0) return Out;
  if (AsciiCompatible(CodePage) && AllAscii(Text, Count)) {
    Out.resize(Count);
    for (size_t I = 0; I < Count; ++I) Out[I] = static_cast<char>(Text[I]);
    return Out;
  }
  UConverter* C = ThreadConverter(CodePage);
  if (C == nullptr) {
    // Without a converter, units below 256 are kept as a single byte and any other unit becomes
    // "?".
    for (size_t I = 0; I < Count; ++I) Out += Text[I] < 256 ? static_cast<char>(Text[I]) : '?';
    return Out;
  }
  UErrorCode Err = U_ZERO_ERROR;
  Out.resize(Count * 4 + 4);
  int32_t Len = ucnv_fromUChars(C, Out.data(), static_cast<int32_t>(Out.size()),
                                reinterpret_cast<const UChar*>(Text), static_cast<int32_t>(Count), &Err);
  if (U_FAILURE(Err) && Err != U_STRING_NOT_TERMINATED_WARNING) return {};
  Out.resize(static_cast<size_t>(Len));
  return Out;
}

}  // namespace qrv::platform
