// The execution manager's plan text (lines joined by CR LF, wrapped at 80
// characters on blanks and commas) and the base Execute.
#include <gtest/gtest.h>

#include <string>

#include "execution/qrvexecmgr.h"
#include "helpers/qrvtesttext.h"

namespace qrv {
namespace {

class CountingExecutionManager : public TQRVExecutionManager {
 public:
  using TQRVExecutionManager::TQRVExecutionManager;
  int32_t Binds = 0;
  void BindParams() override { ++Binds; }
  void SetCounters(int32_t Rows, uint32_t Elapsed) {
    FAffectedRowCount = Rows;
    FElapsedTime = Elapsed;
  }
};

TEST(ExecutionManagerPlan, LinesAreJoinedByCrLfAndWrappedAtEighty) {
  const std::u16string Long =
      u"The following filter condition was applied to the result set rows as they were generated, or not";
  const std::u16string Unbroken(90, u'x');
  struct Case {
    const char* Name;
    std::vector<std::pair<std::u16string, bool>> Lines;
    std::u16string Expected;
  };
  const Case Cases[] = {
      {"an empty first line adds nothing", {{u"", true}, {u"A", true}}, u"A"},
      {"an empty later line is a blank line", {{u"A", true}, {u"", true}, {u"B", false}}, u"A\r\n\r\nB"},
      {"no line break after the last line", {{u"A", false}, {u"B", false}}, u"A\r\nB"},
      {"wrapped at the last blank or comma before column 80",
       {{Long, true}},
       u"The following filter condition was applied to the result set rows as they were\r\ngenerated, or not"},
      {"a line without blank or comma stays whole", {{Unbroken, true}}, Unbroken},
      {"an unwrapped line stays as it is", {{Long, false}}, Long},
  };
  for (const Case& C : Cases) {
    CountingExecutionManager Manager(nullptr, nullptr);
    for (const auto& [Line, Wrap] : C.Lines) Manager.AddPlanLine(Line, Wrap);
    EXPECT_EQ(test::Utf8(Manager.GetPlanText()), test::Utf8(C.Expected)) << C.Name;
  }
}

TEST(ExecutionManagerPlan, SetAndClearReplaceTheText) {
  CountingExecutionManager Manager(nullptr, nullptr);
  Manager.AddPlanLine(u"First", true);
  Manager.SetPlanText(u"Copied\r\nplan");
  Manager.AddPlanLine(u"More", true);
  EXPECT_EQ(test::Utf8(Manager.GetPlanText()), "Copied\r\nplan\r\nMore");
  Manager.ClearPlan();
  EXPECT_EQ(Manager.GetPlanText(), u"");
  Manager.AddPlanLine(u"", true);
  EXPECT_EQ(Manager.GetPlanText(), u"");
}

TEST(ExecutionManagerPlan, ExecuteClearsTheCountersAndBindsTheParameters) {
  CountingExecutionManager Manager(nullptr, nullptr);
  Manager.SetCounters(12, 345);
  EXPECT_FALSE(Manager.Execute());
  EXPECT_EQ(Manager.AffectedRowCount(), 0);
  EXPECT_EQ(Manager.ElapsedTime(), 0u);
  EXPECT_EQ(Manager.Binds, 1);
  EXPECT_EQ(Manager.GetCatalog(), nullptr);
}

}  // namespace
}  // namespace qrv
