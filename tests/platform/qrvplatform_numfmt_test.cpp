/*
 * Tests that UserLocaleDecimalSeparators follows the locale variables: LC_ALL over LC_NUMERIC or
 * LC_MONETARY, and those over LANG. LocaleEnv clears the four variables for the test and restores
 * the saved values when it is destroyed.
 */
#include "platform/qrvplatform_numfmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qrv::platform {
namespace {

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnv {
 public:
  LocaleEnv() {
    for (const char* V : Vars) {
      const char* Old = std::getenv(V);
      // An unset variable is saved as nullopt, so the destructor unsets it instead of setting it
      // to an empty value.
      Saved[Index(V)] = Old ? std::optional<std::string>(Old) : std::nullopt;
      unsetenv(V);
    }
  }
  ~LocaleEnv() {
    for (const char* V : Vars) {
      if (Saved[Index(V)])
        setenv(V, Saved[Index(V)]->c_str(), 1);
      else
        unsetenv(V);
    }
  }
  void Set(const char* Var, const char* Value) { setenv(Var, Value, 1); }

 private:
  static constexpr const char* Vars[] = {"LC_ALL", "LC_NUMERIC", "LC_MONETARY", "LANG"};
  static size_t Index(const char* V) {
    for (size_t I = 0; I < 4; ++I)
      if (std::string(Vars[I]) == V) return I;
    // Only names from Vars are passed in, so the fallback of 0 is never used.
    return 0;
  }
  std::optional<std::string> Saved[4];
};

TEST(LocaleDecimalSeparatorsTest, FollowTheLocaleVariables) {
  LocaleEnv Env;
  // With all variables cleared, the separator is '.'.
  EXPECT_EQ(UserLocaleDecimalSeparators().Number, u'.');
  Env.Set("LANG", "C.UTF-8");
  EXPECT_EQ(UserLocaleDecimalSeparators().Number, u'.');
  Env.Set("LANG", "de_DE.UTF-8");
  EXPECT_EQ(UserLocaleDecimalSeparators().Number, u',');
  EXPECT_EQ(UserLocaleDecimalSeparators().Monetary, u',');
  Env.Set("LC_NUMERIC", "en_US.UTF-8");
  // LC_NUMERIC overrides LANG for numbers only; the monetary separator still follows de_DE.
  EXPECT_EQ(UserLocaleDecimalSeparators().Number, u'.');
  EXPECT_EQ(UserLocaleDecimalSeparators().Monetary, u',');
  Env.Set("LC_ALL", "fr_FR");
  EXPECT_EQ(UserLocaleDecimalSeparators().Number, u',');
  Env.Set("LC_ALL", "POSIX");
  EXPECT_EQ(UserLocaleDecimalSeparators().Monetary, u'.');
}

}  // namespace
}  // namespace qrv::platform
