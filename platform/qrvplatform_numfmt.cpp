#include "platform/qrvplatform_numfmt.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <cstdlib>
#include <string>

namespace qrv::platform {

namespace {

// The POSIX precedence for one category: LC_ALL, then the category, then
// LANG. "C" and "POSIX" (and an unset environment) mean the neutral locale.
std::string LocaleNameFor(const char* Category) {
  for (const char* Var : {"LC_ALL", Category, "LANG"}) {
    const char* V = std::getenv(Var);
    if (V != nullptr && *V != '\0') return V;
  }
  return {};
}

char16_t SeparatorOf(const std::string& PosixName, icu::DecimalFormatSymbols::ENumberFormatSymbol Which) {
  std::string Name = PosixName.substr(0, PosixName.find_first_of(".@"));
  if (Name.empty() || Name == "C" || Name == "POSIX") return u'.';
  UErrorCode Status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols Symbols(icu::Locale::createCanonical(Name.c_str()), Status);
  if (U_FAILURE(Status)) return u'.';
  const icu::UnicodeString& S = Symbols.getConstSymbol(Which);
  return S.length() == 1 ? static_cast<char16_t>(S.charAt(0)) : u'.';
}

}  // namespace

LocaleDecimalSeparators UserLocaleDecimalSeparators() {
  LocaleDecimalSeparators R;
  R.Number = SeparatorOf(LocaleNameFor("LC_NUMERIC"), icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
  R.Monetary = SeparatorOf(LocaleNameFor("LC_MONETARY"), icu::DecimalFormatSymbols::kMonetarySeparatorSymbol);
  return R;
}

}  // namespace qrv::platform
