// The execution manager's plan text (lines joined by CR LF, wrapped at 80
// characters on blanks and commas) and the base Execute.
#include <gtest/gtest.h>

#include <string>

#include "execution/qrvexecmgr.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvtesttext.h"

namespace qrv {
namespace {

// Test double that counts the calls to BindParams and can set the protected row and time counters,
// so a test can see whether Execute resets them and what the DML closing prints from them.
class CountingExecutionManager : public TQRVExecutionManager {
 public:
  using TQRVExecutionManager::TQRVExecutionManager;
  int32_t Binds = 0;
  void BindParams() override { ++Binds; }
  // Writes the counters directly. In the DML test, 3 rows and 250 come out as "3 row(s) ... in
  // 0.25 secs".
  void SetCounters(int32_t Rows, uint32_t Elapsed) {
    FAffectedRowCount = Rows;
    FElapsedTime = Elapsed;
  }
};

TEST(ExecutionManagerPlan, LinesAreJoinedByCrLfAndWrappedAtEighty) {
  // "were" ends at column 78 and the next blank is column 79, while the comma after "generated" is
  // past column 80. The line therefore breaks at that blank, and the blank itself is dropped.
  const std::u16string Long =
      u"The following filter condition was applied to the result set rows as they were generated, or not";
  // With no blank or comma there is no break point, so the 90 characters must come back on one
  // line.
  const std::u16string Unbroken(90, u'x');
  struct Case {
    const char* Name;
    std::vector<std::pair<std::u16string, bool>> Lines;
    std::u16string Expected;
  };
  // Each case feeds its (line, wrap) pairs to AddPlanLine in order. In the comma case the comma is
  // column 76, the last one within 80, and it stays at the end of the first line. In the 80-a case
  // the blank is column 81, yet the case expects a break there.
  const Case Cases[] = {
      {"an empty first line adds nothing", {{u"", true}, {u"A", true}}, u"A"},
      {"an empty later line is a blank line", {{u"A", true}, {u"", true}, {u"B", false}}, u"A\r\n\r\nB"},
      {"no line break after the last line", {{u"A", false}, {u"B", false}}, u"A\r\nB"},
      {"wrapped at the last blank or comma before column 80",
       {{Long, true}},
       u"The following filter condition was applied to the result set rows as they were\r\ngenerated, or not"},
      {"a line without blank or comma stays whole", {{Unbroken, true}}, Unbroken},
      {"a line of 100 characters without blank or comma stays whole",
       {{std::u16string(100, u'y'), true}},
       std::u16string(100, u'y')},
      {"at a comma the comma stays",
       {{std::u16string(75, u'a') + u",bbbbbbbbbb,cc", true}},
       std::u16string(75, u'a') + u",\r\nbbbbbbbbbb,cc"},
      {"the last blank within 80 columns breaks",
       {{std::u16string(80, u'a') + u" b", true}},
       std::u16string(80, u'a') + u"\r\nb"},
      {"a blank after a comma is the break",
       {{u"SELECT " + std::u16string(70, u'c') + u", dd, ee", true}},
       u"SELECT " + std::u16string(70, u'c') + u",\r\ndd, ee"},
      {"a line of exactly 80 stays", {{std::u16string(79, u'a') + u" ", true}}, std::u16string(79, u'a') + u" "},
      {"each line of a text wraps on its own",
       {{u"A\r\n" + std::u16string(78, u'b') + u" cc dd", true}},
       u"A\r\n" + std::u16string(78, u'b') + u"\r\ncc dd"},
      {"an unwrapped line stays as it is", {{Long, false}}, Long},
  };
  // A fresh manager for each case, so no plan text carries over from the case before.
  for (const Case& C : Cases) {
    CountingExecutionManager Manager(nullptr, nullptr);
    for (const auto& [Line, Wrap] : C.Lines) Manager.AddPlanLine(Line, Wrap);
    EXPECT_EQ(test::Utf8(Manager.GetPlanText()), test::Utf8(C.Expected)) << C.Name;
  }
}

// SetPlanText replaces "First" rather than appending to it. The next AddPlanLine continues after a
// CR LF. After ClearPlan, an empty line is again a first line and adds nothing.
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

// Even with null construction arguments and a false result, Execute zeroes both counters and binds
// the parameters exactly once.
TEST(ExecutionManagerPlan, ExecuteClearsTheCountersAndBindsTheParameters) {
  CountingExecutionManager Manager(nullptr, nullptr);
  Manager.SetCounters(12, 345);
  EXPECT_FALSE(Manager.Execute());
  EXPECT_EQ(Manager.AffectedRowCount(), 0);
  EXPECT_EQ(Manager.ElapsedTime(), 0u);
  EXPECT_EQ(Manager.Binds, 1);
  EXPECT_EQ(Manager.GetCatalog(), nullptr);
}

TEST(ExecutionManagerPlan, HitRatioIsRoundedHalfAwayFromZero) {
  // Fixes the display separators to '.' so the expected texts do not depend on the machine's
  // number format.
  const TQRVScopedDisplaySettings Display(TQRVDisplaySettings{u'.', u'.'});
  struct Case {
    int64_t Hits;
    int64_t Misses;
    const char16_t* Text;
  };
  // The ratio is hits over hits plus misses. For example, 1/8 is 0.125 and rounds to 0.13, and 2/3
  // rounds to 0.67. No lookups gives "0", and trailing zeros go, as in 0.5 and 1. Counts of 2^60
  // still give 0.5.
  const Case Cases[] = {{0, 0, u"0"}, {1, 7, u"0.13"}, {2, 1, u"0.67"}, {0, 5, u"0"},
                        {4, 0, u"1"}, {1, 1, u"0.5"},  {int64_t{1} << 60, int64_t{1} << 60, u"0.5"}};
  for (const Case& C : Cases)
    EXPECT_EQ(test::Utf8(PlanHitRatioText(C.Hits, C.Misses)), test::Utf8(C.Text)) << C.Hits << "/" << C.Misses;
}

// The pieces the INSERT, UPDATE and DELETE managers put together; without
// a catalog the SQL text is empty.
TEST(ExecutionManagerPlan, DMLHeadTargetAndClosing) {
  const TQRVScopedDisplaySettings Display(TQRVDisplaySettings{u'.', u'.'});
  const std::string Equals(80, '=');
  struct Case {
    TQRVPlanStatementKind Kind;
    const char* Title;
    const char* Verb;
  };
  const Case Cases[] = {{TQRVPlanStatementKind::Insert, "SQL Insert", "inserted"},
                        {TQRVPlanStatementKind::Update, "SQL Update", "updated"},
                        {TQRVPlanStatementKind::Delete, "SQL Delete", "deleted"}};
  for (const Case& C : Cases) {
    for (const bool Aborted : {false, true}) {
      SCOPED_TRACE(std::string(C.Title) + (Aborted ? " aborted" : ""));
      CountingExecutionManager Manager(nullptr, nullptr);
      // Leftover text that the expected result leaves out, so AddDMLPlanHead starts the plan
      // afresh.
      Manager.AddPlanLine(u"left from the last execution", true);
      Manager.AddDMLPlanHead(C.Kind);
      Manager.AddTargetTablePlanLine(u"T", 3);
      Manager.SetCounters(3, 250);
      Manager.AddDMLPlanClosing(C.Kind, Aborted);
      // The expected text is built from three parts. First an 80-character rule, the title and the
      // note. Then the target table heading and "T: 3 rows". Last the closing, where "The
      // execution was aborted, " comes first only when Aborted is set, followed by the kind's
      // verb.
      const std::string Expected =
          Equals + "\r\n" + C.Title + " (Executed by Vantrel 2.23 Build 1)\r\n\r\n" +
          "Note: The SQL  shown here is generated by Vantrel and may not be exactly the\r\n"
          "same as the SQL that was originally entered.  However, none of the differences\r\n"
          "alter the execution results in any way.\r\n\r\n" +
          Equals + "\r\n\r\n\r\n\r\nTarget Table\r\n------------\r\n\r\nT: 3 rows\r\n\r\n" + Equals + "\r\n" +
          (Aborted ? "The execution was aborted, " : "") + "3 row(s) " + C.Verb + " in 0.25 secs\r\n" + Equals +
          "\r\n";
      EXPECT_EQ(test::Utf8(Manager.GetPlanText()), Expected);
    }
  }
}

}  // namespace
}  // namespace qrv
