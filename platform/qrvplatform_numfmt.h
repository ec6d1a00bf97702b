// The decimal separators of the user's locale, as the display texts of
// numbers use them. Read from the process environment (LC_ALL,
// LC_NUMERIC, LC_MONETARY, LANG) through ICU; the C runtime's locale is
// never touched, so nothing here depends on setlocale.
#pragma once

namespace qrv::platform {

struct LocaleDecimalSeparators {
  char16_t Number = u'.';    // floats
  char16_t Monetary = u'.';  // decimals (currency)
};

// "." for either separator the locale does not give as one character.
LocaleDecimalSeparators UserLocaleDecimalSeparators();

}  // namespace qrv::platform
