#include "engine/qrvprogress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qrvcreate.h"

namespace qrv {
namespace {

// A tracker on a scripted tick count that records what it reports.
class ScriptedProgress : public TQRVProgress {
 public:
  uint32_t GetTicks() override { return Now; }
  // Unsigned subtraction: a tick count that wrapped still gives the
  // distance.
  uint32_t GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) const override { return EndTicks - StartTicks; }
  bool DoProgress() override {
    Reports.push_back(ProgressInfo()->PercentDone());
    return Answer;
  }
  void DoStatusMessage(const std::u16string& Msg) override { Statuses.push_back(Msg); }
  void DoLogMessage(const std::u16string& Msg) override { Logs.push_back(Msg); }

  uint32_t Now = 0;
  bool Answer = true;
  std::vector<int32_t> Reports;
  std::vector<std::u16string> Statuses;
  std::vector<std::u16string> Logs;
};

TEST(ProgressTest, IntervalReportsAreThrottled) {
  // Start just below the wrap of the 32-bit tick count, so the intervals
  // are measured across it.
  for (uint32_t StartTicks : {5000u, 0xFFFFFE00u}) {
    SCOPED_TRACE(StartTicks);
    auto P = Create<ScriptedProgress>();
    EXPECT_EQ(P->Interval(), 1000u);
    P->Now = StartTicks;
    P->Start();
    EXPECT_EQ(P->Reports, (std::vector<int32_t>{0}));

    P->ProgressInfo()->SetPercentDone(10);
    P->Now = StartTicks + 300;
    EXPECT_TRUE(P->CheckInterval());
    P->Now = StartTicks + 600;
    EXPECT_TRUE(P->CheckInterval());
    EXPECT_EQ(P->Reports.size(), 1u);
    P->Now = StartTicks + 1000;
    EXPECT_TRUE(P->CheckInterval());
    EXPECT_EQ(P->Reports, (std::vector<int32_t>{0, 10}));

    // The next interval counts from the last report, not from the start.
    P->ProgressInfo()->SetPercentDone(20);
    P->Now = StartTicks + 1999;
    EXPECT_TRUE(P->CheckInterval());
    EXPECT_EQ(P->Reports.size(), 2u);
    // The receiver's answer comes back as the operation's Continue.
    P->Answer = false;
    P->Now = StartTicks + 2000;
    EXPECT_FALSE(P->CheckInterval());
    EXPECT_EQ(P->Reports, (std::vector<int32_t>{0, 10, 20}));

    // A forced update is not throttled.
    P->ProgressInfo()->SetPercentDone(21);
    EXPECT_FALSE(P->UpdateProgress());
    P->Answer = true;
    EXPECT_TRUE(P->UpdateProgress());
    P->Finish();
    EXPECT_EQ(P->Reports, (std::vector<int32_t>{0, 10, 20, 21, 21, 100}));
  }
}

TEST(ProgressTest, IntervalIsSettable) {
  auto P = Create<ScriptedProgress>();
  P->SetInterval(0);
  P->Start();
  P->ProgressInfo()->SetPercentDone(1);
  EXPECT_TRUE(P->CheckInterval());
  EXPECT_TRUE(P->CheckInterval());
  EXPECT_EQ(P->Reports, (std::vector<int32_t>{0, 1, 1}));
}

TEST(ProgressTest, NestedRunsReportAsOne) {
  auto P = Create<ScriptedProgress>();
  P->Start();
  P->Now = 100;
  P->Start();
  EXPECT_EQ(P->UseCount(), 2);
  // The inner operation's checks neither report nor stop anything, however
  // long it runs and whatever the receiver would answer.
  P->Answer = false;
  P->ProgressInfo()->SetPercentDone(50);
  P->Now = 5000;
  EXPECT_TRUE(P->CheckInterval());
  EXPECT_TRUE(P->UpdateProgress());
  P->Finish();
  P->Answer = true;
  EXPECT_EQ(P->UseCount(), 1);
  EXPECT_EQ(P->Reports, (std::vector<int32_t>{0}));
  P->Finish();
  EXPECT_EQ(P->Reports, (std::vector<int32_t>{0, 100}));
  EXPECT_EQ(P->UseCount(), 0);
}

TEST(ProgressTest, FinishWithoutStartDoesNothing) {
  auto P = Create<ScriptedProgress>();
  P->Finish();
  EXPECT_EQ(P->UseCount(), 0);
  EXPECT_TRUE(P->Reports.empty());
  EXPECT_EQ(P->TotalTime(), 0u);
  // A surplus Finish after a run does not disturb the next one.
  P->Start();
  P->Finish();
  P->Finish();
  P->Start();
  EXPECT_EQ(P->UseCount(), 1);
  EXPECT_EQ(P->Reports, (std::vector<int32_t>{0, 100, 0}));
}

TEST(ProgressTest, TotalTimeOfTheLastCompleteRun) {
  auto P = Create<ScriptedProgress>();
  P->Now = 100;
  P->Start();
  P->Now = 900;
  EXPECT_EQ(P->TotalTime(), 0u);
  P->Start();
  P->Now = 1500;
  P->Finish();
  EXPECT_EQ(P->TotalTime(), 0u);  // the outer run is still open
  P->Now = 2600;
  P->Finish();
  EXPECT_EQ(P->TotalTime(), 2500u);

  // A run that ends on tick count 0 (just after the wrap) still has a time.
  P->Now = 0xFFFFFF00u;
  P->Start();
  EXPECT_EQ(P->TotalTime(), 0u);
  P->Now = 0;
  P->Finish();
  EXPECT_EQ(P->TotalTime(), 256u);
}

TEST(ProgressTest, StatusMessagesOfInnerOperationsAreDropped) {
  struct Case {
    int Depth;
    bool UserStatus;
    bool Delivered;
  };
  const Case Cases[] = {
      {0, false, true}, {0, true, true}, {1, false, false}, {1, true, true}, {2, false, false}, {2, true, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::Message() << "depth " << C.Depth << " user " << C.UserStatus);
    auto P = Create<ScriptedProgress>();
    for (int I = 0; I < C.Depth; ++I) P->Start();
    P->Status(u"Verifying", C.UserStatus);
    P->Log(u"Table checked");
    EXPECT_EQ(P->Statuses, C.Delivered ? std::vector<std::u16string>{u"Verifying"} : std::vector<std::u16string>{});
    // Log messages always pass.
    EXPECT_EQ(P->Logs, std::vector<std::u16string>{u"Table checked"});
  }
}

// A tracker whose record carries more than the percentage.
class TransferInfo : public TQRVProgressInfo {
 public:
  void Reset() override {
    TQRVProgressInfo::Reset();
    BytesDone = 0;
  }
  void Complete() override {
    TQRVProgressInfo::Complete();
    BytesDone = BytesTotal;
  }
  int64_t BytesDone = -1;
  int64_t BytesTotal = 4096;
};

class TransferProgress : public ScriptedProgress {
 public:
  std::unique_ptr<TQRVProgressInfo> CreateProgressInfo() override { return std::make_unique<TransferInfo>(); }
  TransferInfo& Transfer() { return static_cast<TransferInfo&>(*ProgressInfo()); }
};

TEST(ProgressTest, SubclassSuppliesItsOwnRecord) {
  auto P = Create<TransferProgress>();
  ASSERT_NE(dynamic_cast<TransferInfo*>(P->ProgressInfo()), nullptr);
  P->Start();
  EXPECT_EQ(P->Transfer().BytesDone, 0);
  P->Finish();
  EXPECT_EQ(P->Transfer().BytesDone, 4096);
  EXPECT_EQ(P->Reports, (std::vector<int32_t>{0, 100}));
}

}  // namespace
}  // namespace qrv
