/*
 * Tests the locale table and locale-aware comparison. Every entry of SystemLocales must be found
 * again by its Id, and unknown ids must give null. CompareLocaleText must give the same answers
 * from six threads racing on first use as from one thread afterwards.
 */
#include "platform/qrvplatform_locale.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qrv::platform {
namespace {

TEST(PlatformLocaleTest, TableLookups) {
  const auto All = SystemLocales();
  ASSERT_FALSE(All.empty());
  for (const LocaleInfo& L : All) {
    // The pointers must be equal, so the lookup returns the very entry being visited.
    ASSERT_EQ(FindLocale(L.Id), &L);
    EXPECT_NE(L.IcuName[0], '\0');
  }
  EXPECT_EQ(FindLocale(0), nullptr);
  EXPECT_EQ(FindLocale(0x7777), nullptr);
  // An id with an extra high bit set is refused rather than matched on its low bits.
  EXPECT_EQ(FindLocale(1033 | 0x100000), nullptr);
  EXPECT_STREQ(FindLocale(0x10407)->IcuName, "de_DE@collation=phonebook");
}

// Collators are created on first use by whichever thread gets there first
// and then shared: concurrent first uses and comparisons must agree with
// the answers of a single thread.
TEST(PlatformLocaleTest, ConcurrentComparisonsAgree) {
  // 0x7777 matches no entry, so the path for an unknown locale is also compared across threads.
  const std::vector<uint32_t> Locales = {1033, 1031, 0x10407, 1049, 1041, 1055, 2052, 1036, 0x7777};
  const std::u16string A = u"M\u00fcller", B = u"Muff", C = u"\u00e9t\u00e9";
  struct Answer {
    int32_t Ab, Ac, Bc, AbFolded;
  };
  auto Compute = [&](uint32_t L) {
    return Answer{CompareLocaleText(L, 0, A.data(), A.size(), B.data(), B.size()),
                  CompareLocaleText(L, 0, A.data(), A.size(), C.data(), C.size()),
                  CompareLocaleText(L, 0, B.data(), B.size(), C.data(), C.size()),
                  CompareLocaleText(L, CompareIgnoreCase | CompareIgnoreAccents, A.data(), A.size(), B.data(),
                                    B.size())};
  };
  // Each thread runs 50 rounds but keeps only its round-0 answers; the later rounds only add
  // concurrent comparisons.
  std::vector<std::vector<Answer>> PerThread(6);
  std::vector<std::thread> Threads;
  for (size_t T = 0; T < PerThread.size(); ++T) {
    Threads.emplace_back([&, T] {
      for (int Round = 0; Round < 50; ++Round)
        for (uint32_t L : Locales) {
          const Answer R = Compute(L);
          if (Round == 0) PerThread[T].push_back(R);
        }
    });
  }
  for (auto& T : Threads) T.join();
  for (size_t I = 0; I < Locales.size(); ++I) {
    // The expected answers come from the main thread after every worker has joined.
    const Answer Expected = Compute(Locales[I]);
    for (const auto& Answers : PerThread) {
      EXPECT_EQ(Answers[I].Ab, Expected.Ab);
      EXPECT_EQ(Answers[I].Ac, Expected.Ac);
      EXPECT_EQ(Answers[I].Bc, Expected.Bc);
      EXPECT_EQ(Answers[I].AbFolded, Expected.AbFolded);
    }
  }
}

}  // namespace
}  // namespace qrv::platform
