// Prepared scripts of a local database: registration and freeing, the
// compiled tree and its parameters, breakpoints found by line, and what the
// debugger controls answer without a debug run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/qrvobjfile.h"
#include "engine/qrvparam.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "tests/session/qrvscriptmgr_testutil.h"

namespace qrv::scrtest {
namespace {

// Lines 1 to 22; the statements stand on the lines the cases name.
const std::u16string BreakpointScript =
    u"SCRIPT\r\n"                          // 1
    u"BEGIN\r\n"                           // 2
    u"  DECLARE x INTEGER DEFAULT 0;\r\n"  // 3
    u"\r\n"                                // 4
    u"  SET x = 1;\r\n"                    // 5
    u"  IF x > 0 THEN\r\n"                 // 6
    u"    SET x = 2;\r\n"                  // 7
    u"  ELSEIF x < 0 THEN\r\n"             // 8
    u"    SET x = 3;\r\n"                  // 9
    u"  ELSE\r\n"                          // 10
    u"    SET x = 4;\r\n"                  // 11
    u"  END IF;\r\n"                       // 12
    u"  WHILE x < 5 DO\r\n"                // 13
    u"    SET x = x + 1;\r\n"              // 14
    u"  END WHILE;\r\n"                    // 15
    u"  REPEAT\r\n"                        // 16
    u"    SET x = x - 1;\r\n"              // 17
    u"  UNTIL x < 3 END REPEAT;\r\n"       // 18
    u"  LOOP\r\n"                          // 19
    u"    LEAVE;\r\n"                      // 20
    u"  END LOOP;\r\n"                     // 21
    u"EXCEPTION\r\n"                       // 22
    u"  SET x = 9;\r\n"                    // 23
    u"END";                                // 24

TEST_F(ScriptManagerTest, BreakpointsAreFoundByTheLineOfAStatement) {
  TQRVLocalScriptManager* Script = PreparedScript(BreakpointScript);
  struct Case {
    int32_t Line;
    bool Found;
  };
  const std::vector<Case> Cases = {
      {1, false},   // the SCRIPT word
      {3, false},   // a declaration is no statement
      {4, false},   // an empty line
      {5, true},    // SET
      {6, true},    // the IF condition
      {7, true},    // a statement of the first branch
      {8, true},    // the ELSEIF condition
      {10, false},  // ELSE has no condition
      {11, true},   // the ELSE branch's statement
      {12, false},  // END IF
      {13, true},   // the WHILE condition
      {14, true},   // inside WHILE
      {16, false},  // REPEAT itself
      {17, true},   // inside REPEAT
      {18, true},   // the UNTIL condition
      {19, false},  // LOOP itself
      {20, true},   // inside LOOP
      {23, true},   // a statement of the EXCEPTION clause
      {24, false},
      {99, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Line);
    EXPECT_FALSE(Script->BreakpointSet(C.Line));
    EXPECT_EQ(Script->SetBreakpoint(C.Line), C.Found);
    EXPECT_EQ(Script->BreakpointSet(C.Line), C.Found);
    EXPECT_EQ(Script->RemoveBreakpoint(C.Line), C.Found);
    EXPECT_FALSE(Script->BreakpointSet(C.Line));
  }
  // Set twice and removed once: a breakpoint is a flag, not a count.
  EXPECT_TRUE(Script->SetBreakpoint(14));
  EXPECT_TRUE(Script->SetBreakpoint(14));
  EXPECT_TRUE(Script->RemoveBreakpoint(14));
  EXPECT_FALSE(Script->BreakpointSet(14));
}

TEST_F(ScriptManagerTest, NeitherAForStatementNorItsBodyTakesABreakpoint) {
  // The parser does not build FOR statements yet: the LOOP of the script
  // is turned into one in the compiled tree.
  TQRVLocalScriptManager* Script = PreparedScript(BreakpointScript);
  ASSERT_TRUE(Script->SetBreakpoint(20));
  TQRVExprToken* Statements = Script->Script()->Tokens()->ArgumentTokens(RoutineSlot::Body)->ArgumentTokens(
      BlockSlot::Statements);
  TQRVExprToken* Loop = Statements->ArgumentTokens(Statements->NumArguments() - 1);
  ASSERT_EQ(Loop->TokenOperator(), toLOOP);
  Loop->SetTokenOperator(toFOR);
  EXPECT_FALSE(Script->BreakpointSet(20));
  EXPECT_FALSE(Script->SetBreakpoint(19));
  EXPECT_FALSE(Script->RemoveBreakpoint(20));
  Loop->SetTokenOperator(toLOOP);
}

TEST_F(ScriptManagerTest, BreakpointsOfAnUnpreparedScriptAreNotFound) {
  auto* Script = Create<TQRVLocalScriptManager>(M).release();
  Scripts.push_back(Script);
  EXPECT_FALSE(Script->SetBreakpoint(1));
  EXPECT_FALSE(Script->BreakpointSet(1));
  Script->Prepare(u"SCRIPT\r\nBEGIN\r\n  SET STATUS MESSAGE TO 'x';\r\nEND");
  EXPECT_TRUE(Script->SetBreakpoint(3));
  // A new text drops the tree with its breakpoints.
  Script->Prepare(u"SCRIPT\r\nBEGIN\r\n\r\n  SET STATUS MESSAGE TO 'y';\r\nEND");
  EXPECT_FALSE(Script->BreakpointSet(3));
  EXPECT_FALSE(Script->BreakpointSet(4));
  Script->UnPrepare();
  EXPECT_EQ(Script->Script(), nullptr);
  EXPECT_FALSE(Script->SetBreakpoint(4));
  // A second UnPrepare frees nothing.
  Script->UnPrepare();
}

TEST_F(ScriptManagerTest, DebuggerControlsWithoutARunRaise701) {
  TQRVLocalScriptManager* Script = PreparedScript(BreakpointScript);
  TQRVStringsList Names;
  const std::vector<std::pair<const char*, std::function<void()>>> Controls = {
      {"Pause", [&] { Script->Pause(); }},
      {"StepOver", [&] { Script->StepOver(); }},
      {"StepInto", [&] { Script->StepInto(); }},
      {"Resume", [&] { Script->Resume(); }},
      {"Stop", [&] { Script->Stop(); }},
      {"GetVariableNames", [&] { Script->GetVariableNames(Names); }},
  };
  for (const auto& [Name, Control] : Controls) {
    SCOPED_TRACE(Name);
    const EQRVException E = Raised(Control);
    EXPECT_EQ(E.ErrorCode(), 701);
    EXPECT_EQ(E.ErrorMsg(), u"Debugger error (Debugger not active)");
  }
  EXPECT_EQ(Script->GetDebugCursor(), nullptr);
}

TEST_F(ScriptManagerTest, VariableDataOutsideARunIsTheEmptyRecord) {
  TQRVLocalScriptManager* Script = PreparedScript(BreakpointScript);
  for (const std::u16string Name : {u"x", u"X", u"missing", u""}) {
    const TQRVVariableData Data = Script->GetVariableData(Name);
    EXPECT_EQ(Data.VariableType, -1);
    EXPECT_EQ(Data.Line, 0);
    EXPECT_EQ(Data.Column, 0);
    EXPECT_EQ(Data.Count, 0);
    EXPECT_TRUE(Data.Name.empty());
    EXPECT_TRUE(Data.DataType.empty());
    EXPECT_TRUE(Data.Value.empty());
  }
}

TEST_F(ScriptManagerTest, ParametersAreTheScriptsOwnValues) {
  TQRVLocalScriptManager* Script = PreparedScript(u"SCRIPT (a INTEGER, b VARCHAR(10))\r\nBEGIN\r\nEND");
  TQRVParamValues& Params = Script->ParamValues();
  ASSERT_EQ(Params.Count(), 2);
  TQRVExprToken* List = Script->Script()->Tokens()->ArgumentTokens(RoutineSlot::Parameters);
  EXPECT_EQ(Params.Items(0), List->ArgumentTokens(0)->Value());
  EXPECT_EQ(Params.Items(1), List->ArgumentTokens(1)->Value());
  Script->Prepare(u"SCRIPT BEGIN END");
  EXPECT_EQ(Script->ParamValues().Count(), 0);
}

TEST_F(ScriptManagerTest, ManagersAreRegisteredUntilFreed) {
  TQRVLocalScriptManager* Script = PreparedScript(u"SCRIPT BEGIN END");
  const int32_t Handle = Script->Handle();
  EXPECT_EQ(M->ScriptManagers().FindObject(Handle), Script);
  EXPECT_EQ(S->ScriptManagers().FindObject(Handle), Script);
  Forget(Script);
  Script->Free();
  EXPECT_FALSE(M->ScriptManagers().ObjectExists(Handle));
  EXPECT_FALSE(S->ScriptManagers().ObjectExists(Handle));
}

TEST_F(ScriptManagerTest, ACompileErrorLeavesTheCatalogUnlocked) {
  TQRVConfigObjectManager* Catalog = M->CatalogManager();
  const int32_t Before = Catalog->ReadLockCounter();
  PreparedScript(u"SCRIPT BEGIN DECLARE x INTEGER; SET x = 1; END");
  EXPECT_EQ(Catalog->ReadLockCounter(), Before);
  auto* Failing = Create<TQRVLocalScriptManager>(M).release();
  Scripts.push_back(Failing);
  const EQRVException E = Raised([&] { Failing->Prepare(u"SCRIPT BEGIN SET y = 1; END"); });
  EXPECT_EQ(E.ErrorCode(), 700);
  EXPECT_EQ(Catalog->ReadLockCounter(), Before);
  EXPECT_EQ(Failing->Script()->Tokens(), nullptr);
  EXPECT_THROW(Failing->Execute(), Exception);
  EXPECT_THROW(Failing->Debug(), Exception);
  EXPECT_FALSE(Failing->Debugging());
}

// A script whose unprepare fails, for the teardown's error path.
class FailingUnprepareScript : public TQRVLocalScriptManager {
 public:
  using TQRVLocalScriptManager::TQRVLocalScriptManager;
  void UnPrepare() override {
    TQRVLocalScriptManager::UnPrepare();
    throw EQRVException(9002, u"Unprepare failed", 0, 0);
  }
};

TEST_F(ScriptManagerTest, AFailingTeardownIsLoggedAs362AndRaised) {
  auto* Script = PreparedScript<FailingUnprepareScript>(u"SCRIPT BEGIN END");
  Forget(Script);
  const int32_t Handle = Script->Handle();
  const EQRVException E = Raised([&] { Script->Free(); });
  EXPECT_EQ(E.ErrorCode(), 9002);
  EXPECT_FALSE(M->ScriptManagers().ObjectExists(Handle));
  const std::vector<test::LoggedEvent> Logged = Events(*S);
  ASSERT_FALSE(Logged.empty());
  EXPECT_EQ(Logged.back().FunctionCode, EventFreeScript);
  EXPECT_EQ(Logged.back().ErrorCode, 9002);
}

}  // namespace
}  // namespace qrv::scrtest
