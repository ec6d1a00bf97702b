// Shared pieces of the file-manager tests of every manager kind.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr.h"
#include "platform/qrvplatform_text.h"

namespace qrv::test {

// Runs Action and returns the engine error it raised (code and message).
template <class F>
std::pair<int32_t, std::u16string> ErrorOf(F Action) {
  try {
    Action();
  } catch (const EQRVException& E) {
    return {E.ErrorCode(), E.ErrorMsg()};
  }
  return {0, u"no error"};
}

// Eight threads open, read, lock, unlock and release four names at once;
// every read must see the name's contents and every own range be granted.
template <class Manager>
void HammerManager(Manager& M, const std::u16string& Dir) {
  const std::u16string Names[] = {Dir + u"n0", Dir + u"n1", Dir + u"n2", Dir + u"n3"};
  for (const auto& N : Names) {
    auto S = M.CreateFile(N, false, false);
    S->Write(platform::Utf16ToUtf8(N.substr(N.size() - 2)).data(), 2);
  }
  std::atomic<int32_t> Failures{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 8; ++T) {
    Threads.emplace_back([&, T] {
      for (int I = 0; I < 300; ++I) {
        const std::u16string& N = Names[(T + I) % 4];
        auto S = M.OpenFile(N, false, false);
        char Buf[2] = {};
        if (S->Read(Buf, 2) != 2 || std::u16string(Buf, Buf + 2) != N.substr(N.size() - 2)) ++Failures;
        // Each thread's range is its own.
        if (!S->LockRegion(1000 + T * 10, 10, true)) ++Failures;
        if (!S->LockRegion(1000 + T * 10, 10, false)) ++Failures;
        if (I % 50 == 0) (void)M.FileExists(N);
      }
    });
  }
  for (auto& Th : Threads) Th.join();
  EXPECT_EQ(Failures.load(), 0);
}

}  // namespace qrv::test
