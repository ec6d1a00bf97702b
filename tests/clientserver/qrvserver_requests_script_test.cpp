// Script requests and the script debugger over the connection: the
// debugger's callbacks come before the reply of the request that waits
// for them, and every wait ends when the run stops at a line or ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qrvstring.h"
#include "qrvserver_requests_client.h"

namespace qrv::servertest {
namespace {

const std::u16string DebuggedScript =
    u"SCRIPT\r\n"                          // 1
    u"BEGIN\r\n"                           // 2
    u"  DECLARE x INTEGER DEFAULT 0;\r\n"  // 3
    u"  SET x = 1;\r\n"                    // 4
    u"  SET x = 2;\r\n"                    // 5
    u"END";                                // 6

class ServerScriptRequestsTest : public ServerRequestsTest {
 protected:
  void SetUp() override {
    ServerRequestsTest::SetUp();
    MakeVostrel({});
    StartServer();
    C = Client();
    Db = OpenVostrel(*C);
    TRawReply R = C->Exchange(360, TBodyBytes().Int(Db).Str(DebuggedScript).Bytes);
    EXPECT_EQ(R.Code, 0) << (R.Code > 0 ? ErrorReplyText(R) : "");
    Script = R.Code == 0 ? R.Body().ReadBodyInteger() : 0;
  }
  void TearDown() override {
    C.reset();
    ServerRequestsTest::TearDown();
  }
  bool SetBreakpoint(int32_t Line) {
    TRawReply R = C->Exchange(365, TBodyBytes().Int(Script).Int(Line).Bytes);
    EXPECT_EQ(R.Code, 0);
    return R.Code == 0 && R.Body().ReadBodyBoolean();
  }
  // 363 without parameters.
  bool SendDebug(bool WantDebug) {
    return C->Send(363, TBodyBytes().Int(Script).Bool(false).Bool(false).Bool(false).Bool(WantDebug).Bool(false).Int(0).Bytes);
  }
  // The next frame must be the callback Code; it is answered.
  TRawReply ExpectCallback(int32_t Code) {
    TRawReply R = C->Read();
    EXPECT_EQ(R.Code, Code);
    C->Send(AnswerGeneralCallback, {});
    return R;
  }

  std::unique_ptr<TRawServerClient> C;
  int32_t Db = 0;
  int32_t Script = 0;
};

TEST_F(ServerScriptRequestsTest, BreakpointsAreSetReadAndRemovedByLine) {
  struct TCase {
    int32_t Code;
    int32_t Line;
    bool Result;
  };
  for (const TCase& Case : {TCase{366, 5, false}, TCase{365, 5, true}, TCase{366, 5, true}, TCase{365, 1, false},
                            TCase{367, 5, true}, TCase{366, 5, false}}) {
    TRawReply R = C->Exchange(Case.Code, TBodyBytes().Int(Script).Int(Case.Line).Bytes);
    ASSERT_EQ(R.Code, 0) << Case.Code;
    EXPECT_EQ(R.Body().ReadBodyBoolean(), Case.Result) << Case.Code << " line " << Case.Line;
    EXPECT_TRUE(R.BodyConsumed());
  }
}

TEST_F(ServerScriptRequestsTest, TheEndOfADebugRunReachesTheClientBeforeTheDebugReply) {
  ASSERT_TRUE(SendDebug(true));
  // Whatever the run reported on its way (a failure comes as a 9004 with
  // its error, and lets nothing go), its end comes as 9005, then the reply.
  std::vector<int32_t> Codes;
  for (;;) {
    TRawReply R = C->Read();
    ASSERT_TRUE(R.Received);
    Codes.push_back(R.Code);
    if (R.Code != CallbackDebugNotification && R.Code != CallbackDebugCompletion) break;
    if (R.Code == CallbackDebugNotification) {
      TQRVDebugNotificationCallback Note;
      Note.Read(R.Body());
      EXPECT_NE(Note.ErrorCode, 0) << "no breakpoint, so only a failure stops here";
    }
    C->Send(AnswerGeneralCallback, {});
  }
  ASSERT_GE(Codes.size(), 2u);
  EXPECT_EQ(Codes[Codes.size() - 2], CallbackDebugCompletion);
  EXPECT_EQ(Codes.back(), 0);
  // The run is over: the debugger commands get the manager's error at once.
  TRawReply NoRun = C->Exchange(369, TBodyBytes().Int(Script).Bytes);
  EXPECT_EQ(ErrorReplyText(NoRun), "#701 Debugger error (Debugger not active)");
  TRawReply Cursor = C->Exchange(364, TBodyBytes().Int(Script).Bytes);
  ASSERT_EQ(Cursor.Code, 0);
  Cursor.Body().ReadBodyInteger();  // elapsed time
  EXPECT_EQ(Cursor.Body().ReadBodyInteger(), 0) << "no result cursor";
  EXPECT_TRUE(Cursor.BodyConsumed());
}

TEST_F(ServerScriptRequestsTest, ABreakpointStopsTheRunAndEachCommandWaitsForTheNextStop) {
  ASSERT_TRUE(SetBreakpoint(4));
  ASSERT_TRUE(SendDebug(true));
  // The stop at the breakpoint comes first, then the reply to 363.
  TRawReply Stop = C->Read();
  ASSERT_EQ(Stop.Code, CallbackDebugNotification);
  TQRVDebugNotificationCallback AtBreakpoint;
  AtBreakpoint.Read(Stop.Body());
  EXPECT_EQ(AtBreakpoint.SourceLine, 4);
  EXPECT_EQ(AtBreakpoint.ErrorCode, 0);
  C->Send(AnswerGeneralCallback, {});
  TRawReply DebugReply = C->Read();
  EXPECT_EQ(DebugReply.Code, 0);
  EXPECT_TRUE(DebugReply.BodyConsumed());

  // Pause while the run stands at a line: no stop follows, so no wait.
  TRawReply Pause = C->Exchange(368, TBodyBytes().Int(Script).Bytes);
  EXPECT_EQ(Pause.Code, 0);

  // Step over: the next statement's stop, during which the client reads a
  // variable, then the reply.
  ASSERT_TRUE(C->Send(369, TBodyBytes().Int(Script).Bytes));
  TRawReply Next = C->Read();
  ASSERT_EQ(Next.Code, CallbackDebugNotification);
  TQRVDebugNotificationCallback AtNext;
  AtNext.Read(Next.Body());
  EXPECT_EQ(AtNext.SourceLine, 5);
  TRawReply Variable = C->Exchange(374, TBodyBytes().Int(Script).Str(u"x").Bytes);
  ASSERT_EQ(Variable.Code, 0) << ErrorReplyText(Variable);
  EXPECT_EQ(Variable.Body().ReadBodyString(), u"x");
  Variable.Body().ReadBodyInteger();  // variable type
  Variable.Body().ReadBodyInteger();  // line
  Variable.Body().ReadBodyInteger();  // column
  Variable.Body().ReadBodyString();   // data type
  Variable.Body().ReadBodyInteger();  // count
  EXPECT_EQ(Variable.Body().ReadBodyString(), u"1");
  C->Send(AnswerGeneralCallback, {});
  EXPECT_EQ(C->Read().Code, 0);

  // Stop: the end of the run (Stopped True), then the empty reply.
  ASSERT_TRUE(C->Send(372, TBodyBytes().Int(Script).Bytes));
  TRawReply Completion = C->Read();
  ASSERT_EQ(Completion.Code, CallbackDebugCompletion);
  EXPECT_TRUE(Completion.Body().ReadBodyBoolean());
  C->Send(AnswerGeneralCallback, {});
  TRawReply StopReply = C->Read();
  EXPECT_EQ(StopReply.Code, 0);
  EXPECT_TRUE(StopReply.BodyConsumed());
  // Nothing runs any more.
  TRawReply Resume = C->Exchange(371, TBodyBytes().Int(Script).Bytes);
  EXPECT_EQ(ErrorReplyText(Resume), "#701 Debugger error (Debugger not active)");
}

TEST_F(ServerScriptRequestsTest, ADebugRunWithoutDebuggerCallbacksRepliesWhenTheScriptEnds) {
  ASSERT_TRUE(SetBreakpoint(4));
  ASSERT_TRUE(SendDebug(false));
  TRawReply Reply = C->Read();
  EXPECT_EQ(Reply.Code, 0) << "no 9004 or 9005 came first";
  for (int32_t Code : {368, 370, 371, 372}) {
    TRawReply R = C->Exchange(Code, TBodyBytes().Int(Script).Bytes);
    EXPECT_EQ(ErrorReplyText(R), "#701 Debugger error (Debugger not active)") << Code;
  }
}

TEST_F(ServerScriptRequestsTest, AFreedScriptHandleIsAnInvalidRequest) {
  EXPECT_EQ(C->Exchange(362, TBodyBytes().Int(Script).Bytes).Code, 0);
  for (int32_t Code : {361, 362, 363, 364, 368, 373}) {
    TRawReply R = C->Exchange(Code, TBodyBytes().Int(Script).Bool(false).Bool(false).Bool(false).Int(0).Bytes);
    EXPECT_EQ(R.Code, 1103) << Code;
  }
}

}  // namespace
}  // namespace qrv::servertest
