// Statement, procedure and user-defined requests sent by a raw client.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "clientserver/qrvserver_procedure.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvparamvalues.h"
#include "qrvserver_requests_client.h"

namespace qrv::servertest {
namespace {

// Fixture for requests that carry a name and a saved parameter list, with helpers to build that
// body and read the output values back.
class ServerExecRequestsTest : public ServerRequestsTest {
 protected:
  // In (input integer 5), Out (output integer 7), Both (input/output
  // text "x").
  std::unique_ptr<TQRVParamValues> Params() {
    auto P = Create<TQRVParamValues>(Server->Settings()->CharacterSet());
    test::AddParam(*P, u"In", ptInput, dtInteger)->SetAsInteger(5);
    test::AddParam(*P, u"Out", ptOutput, dtInteger)->SetAsInteger(7);
    // Both is a character parameter of size 10, so "x" and "changed" both fit.
    test::AddParam(*P, u"Both", ptInputOutput, dtCharacter, 10)->SetAsString(u"x");
    return P;
  }
  // The body is the name string followed by the raw bytes of Params() as saved to a memory stream.
  // Because it is rebuilt on each call, every request starts from 5, 7 and "x".
  TBodyBytes ProcedureBody(const std::u16string& Name) {
    TQRVMemoryStream S(1);
    Params()->Save(S);
    TBodyBytes B;
    B.Str(Name);
    // The stream's whole contents are appended after the name, with no length prefix of their own.
    B.Bytes.insert(B.Bytes.end(), S.Memory(), S.Memory() + S.Size());
    return B;
  }
  // The output form of a reply read into a list of the request's shape.
  std::unique_ptr<TQRVParamValues> Outputs(TRawReply& R) {
    // The reply is read into a fresh Params() so the names, types and order match the request.
    // LoadOutputParams fills only the output values, and BodyConsumed checks that nothing follows
    // them.
    std::unique_ptr<TQRVParamValues> P = Params();
    P->LoadOutputParams(R.Body());
    EXPECT_TRUE(R.BodyConsumed());
    return P;
  }
};

// Without a server handler, code 10000 sends the named request and returns Out and Both unchanged,
// as 7 and "x".
TEST_F(ServerExecRequestsTest, AUserDefinedRequestWithoutAHandlerReturnsTheOutputValuesAsSent) {
  StartServer();
  auto C = Client();
  TRawReply R = C->Exchange(10000, ProcedureBody(u"Echo").Bytes);
  ASSERT_EQ(R.Code, 0);
  std::unique_ptr<TQRVParamValues> Out = Outputs(R);
  EXPECT_EQ(Out->FindByName(u"Out")->AsInteger(), 7);
  EXPECT_EQ(Out->FindByName(u"Both")->AsString(), u"x");
}

TEST_F(ServerExecRequestsTest, AHandlerChangesTheOutputValuesAndItsFailureIsReplied) {
  std::u16string SeenName;
  int32_t SeenIn = 0;
  // The handler records the name and In for each call. It throws for two names, and for any other
  // name it overwrites both output values.
  Server->SetOnServerEngineManagerProcedureEvent([&](TQRVServerEngineManagerProcedure* P) {
    SeenName = P->Name();
    SeenIn = P->ParamValues().FindByName(u"In")->AsInteger();
    // An EQRVException keeps its own code in the reply text, here "#1234 refused by the handler".
    if (P->Name() == u"Engine") throw EQRVException(1234, u"refused by the handler");
    // A non-QRV exception is replied with code 9999 and its message, as the next assertions
    // expect.
    if (P->Name() == u"Plain") throw std::runtime_error("plain failure");
    P->ParamValues().FindByName(u"Out")->SetAsInteger(42);
    P->ParamValues().FindByName(u"Both")->SetAsString(u"changed");
  });
  StartServer();
  auto C = Client();
  TRawReply R = C->Exchange(10000, ProcedureBody(u"Change").Bytes);
  ASSERT_EQ(R.Code, 0);
  EXPECT_EQ(SeenName, u"Change");
  EXPECT_EQ(SeenIn, 5);
  std::unique_ptr<TQRVParamValues> Out = Outputs(R);
  EXPECT_EQ(Out->FindByName(u"Out")->AsInteger(), 42);
  EXPECT_EQ(Out->FindByName(u"Both")->AsString(), u"changed");

  TRawReply Engine = C->Exchange(10000, ProcedureBody(u"Engine").Bytes);
  EXPECT_EQ(ErrorReplyText(Engine), "#1234 refused by the handler");
  TRawReply Plain = C->Exchange(10000, ProcedureBody(u"Plain").Bytes);
  EXPECT_EQ(ErrorReplyText(Plain), "#9999 plain failure");

  // The next call starts from its own values, not the last call's.
  Server->SetOnServerEngineManagerProcedureEvent(nullptr);
  // With the handler cleared, Out comes back as 7 and not 42. The server therefore kept no values
  // from the earlier "Change" call.
  TRawReply Again = C->Exchange(10000, ProcedureBody(u"Again").Bytes);
  ASSERT_EQ(Again.Code, 0);
  EXPECT_EQ(Outputs(Again)->FindByName(u"Out")->AsInteger(), 7);
}

TEST_F(ServerExecRequestsTest, PreparedHandlesThatResolveNowhereAreInvalidRequests) {
  MakeVostrel({});
  StartServer();
  auto C = Client();
  // Handle 77 was never handed out. Execute (251, 261) and the other codes in this list all answer
  // 1103 instead of treating it as a valid handle.
  for (int32_t Code : {251, 252, 261, 262}) {
    TRawReply R = C->Exchange(Code, TBodyBytes().Int(77).Bool(false).Bool(false).Bool(false).Int(0).Bytes);
    EXPECT_EQ(ErrorReplyText(R), "#1103 An invalid or unknown request was sent to the server") << Code;
  }
  // Database handle 55 was never opened, so preparing a statement (250) or a procedure (260)
  // against it is also 1103.
  EXPECT_EQ(C->Exchange(250, TBodyBytes().Int(55).Str(u"SELECT 1").Bytes).Code, 1103);
  EXPECT_EQ(C->Exchange(260, TBodyBytes().Int(55).Str(u"P").Bytes).Code, 1103);
}


// 251's body without parameters.
TBodyBytes ExecuteStatementBody(int32_t Statement) {
  // The statement handle, then fixed boolean and integer fields that carry no parameter list.
  return TBodyBytes().Int(Statement).Bool(true).Bool(false).Bool(false).Int(0).Bool(false).Bool(false).Bool(false).Int(0);
}

// 250 without parameters: the statement handle.
int32_t PrepareStatementRequest(TRawServerClient& C, int32_t Db, const std::u16string& Text) {
  TRawReply R = C.Exchange(250, TBodyBytes().Int(Db).Str(Text).Bytes);
  EXPECT_EQ(R.Code, 0) << (R.Code > 0 ? ErrorReplyText(R) : "");
  // After a failed prepare the helper returns 0 so the test can go on. The failure is already
  // recorded by the assertion above.
  if (R.Code != 0) return 0;
  const int32_t Handle = R.Body().ReadBodyInteger();
  // The reply is the handle, then a parameter count, which is 0 for these texts.
  EXPECT_EQ(R.Body().ReadBodyInteger(), 0) << "no parameters";
  EXPECT_TRUE(R.BodyConsumed());
  return Handle;
}

TEST_F(ServerExecRequestsTest, AnUpdateRepliesItsCountAndNoCursorAndStmtResultOnlyFrom208) {
  MakeVostrel({u"K1", u"K2", u"K3"});
  StartServer();
  // Both client versions run the same update against a fresh connection. Only the extra boolean
  // differs between them.
  for (int64_t Version : {20500, 20800}) {
    auto C = Client(Version);
    const int32_t Db = OpenVostrel(*C);
    const int32_t Statement = PrepareStatementRequest(*C, Db, u"UPDATE VideoList SET Name = 'n'");
    TRawReply R = C->Exchange(251, ExecuteStatementBody(Statement).Bytes);
    ASSERT_EQ(R.Code, 0) << ErrorReplyText(R);
    R.Body().ReadBodyBoolean();  // live result
    R.Body().ReadBodyString();   // plan
    // The row count is 3 because the update touches all three records made above.
    EXPECT_EQ(R.Body().ReadBodyInteger(), 3) << Version;
    R.Body().ReadBodyInteger();  // elapsed time
    if (Version >= 20800) R.Body().ReadBodyBoolean();
    EXPECT_EQ(R.Body().ReadBodyInteger(), 0) << "no cursor, and nothing after it";
    EXPECT_TRUE(R.BodyConsumed()) << Version;
    EXPECT_EQ(C->Exchange(252, TBodyBytes().Int(Statement).Bytes).Code, 0);
    // Once 252 has freed the handle, executing it again is an unknown request.
    EXPECT_EQ(C->Exchange(251, ExecuteStatementBody(Statement).Bytes).Code, 1103) << "freed";
  }
}

TEST_F(ServerExecRequestsTest, ASelectHandsTheClientACursorItBrowses) {
  MakeVostrel({u"K1", u"K2", u"K3"});
  StartServer();
  auto C = Client();
  const int32_t Db = OpenVostrel(*C);
  const int32_t Statement = PrepareStatementRequest(*C, Db, u"SELECT * FROM VideoList");
  TRawReply R = C->Exchange(251, ExecuteStatementBody(Statement).Bytes);
  ASSERT_EQ(R.Code, 0) << ErrorReplyText(R);
  // These are the same leading fields the update test reads: live result, plan, count, elapsed
  // time and the boolean.
  R.Body().ReadBodyBoolean();
  R.Body().ReadBodyString();
  R.Body().ReadBodyInteger();
  R.Body().ReadBodyInteger();
  R.Body().ReadBodyBoolean();
  // A select returns a nonzero cursor handle, followed by that cursor's description.
  const int32_t Cursor = R.Body().ReadBodyInteger();
  ASSERT_NE(Cursor, 0);
  R.Body().ReadBodyString();
  R.Body().ReadBodyBoolean();
  R.Body().ReadBodyBoolean();
  // The catalog version comes from the client's version. It is set on each list before Load, and
  // the lists are read in reply order: columns, cursor columns, indexes, then status.
  const Currency Version = Currency::FromRaw(C->Version());
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  Columns->SetCatalogVersion(Version);
  Columns->Load(R.Body());
  auto CursorColumns = Create<TQRVCursorColumns>(&ReaderCursor());
  CursorColumns->SetCatalogVersion(Version);
  CursorColumns->Load(R.Body());
  auto Indexes = Create<TQRVCursorIndexes>(&ReaderCursor());
  Indexes->SetCatalogVersion(Version);
  Indexes->Load(R.Body());
  const TRawCursorStatus Status = ReadCursorStatus(R.Body());
  EXPECT_EQ(Status.RowCount, 3);
  EXPECT_TRUE(R.BodyConsumed());

  // Code 210 fetches up to 10 rows from the cursor. Three records of one size make RowsSize a
  // multiple of 3, and a first fetch starts at BOF.
  TRawCursorReply First = CursorExchange(*C, 210, TBodyBytes().Int(Cursor).Int(10));
  EXPECT_GT(First.Rows.RowsSize, 0);
  EXPECT_EQ(First.Rows.RowsSize % 3, 0) << "three records of one size";
  EXPECT_TRUE(First.Rows.BOF);
  EXPECT_EQ(C->Exchange(184, TBodyBytes().Int(Cursor).Bytes).Code, 0);
}

TEST_F(ServerExecRequestsTest, AProcedureFromA101ClientIsExecutedWithoutFlags) {
  MakeVostrel({});
  StartServer();
  {
    // The creating client lives only in this block. It is destroyed before the old client
    // connects.
    auto Maker = Client();
    const int32_t Db = OpenVostrel(*Maker);
    const int32_t Create = PrepareStatementRequest(
        *Maker, Db, u"CREATE PROCEDURE AddOne (IN a INTEGER, OUT b INTEGER)\r\nBEGIN\r\n  SET b = a + 1;\r\nEND");
    TRawReply Created = Maker->Exchange(251, ExecuteStatementBody(Create).Bytes);
    ASSERT_EQ(Created.Code, 0) << ErrorReplyText(Created);
  }
  // Before 1.02 the parameter values follow the handle at once; before
  // 1.06 the reply has no elapsed time after the output values.
  auto Old = Client(10100);
  const int32_t Db = OpenVostrel(*Old);
  TRawReply Prepared = Old->Exchange(260, TBodyBytes().Int(Db).Str(u"AddOne").Bytes);
  ASSERT_EQ(Prepared.Code, 0) << ErrorReplyText(Prepared);
  // The 260 reply is the procedure handle followed by its saved parameter list.
  const int32_t Procedure = Prepared.Body().ReadBodyInteger();
  auto Values = Create<TQRVParamValues>(Server->Settings()->CharacterSet());
  Values->Load(Prepared.Body());
  ASSERT_EQ(Values->Count(), 2);
  // With a = 41 the procedure sets b = a + 1, which is 42.
  Values->FindByName(u"a")->SetAsInteger(41);
  TQRVMemoryStream S(1);
  Values->Save(S);
  // For this version the body is the handle followed directly by the saved values, with no flags
  // in between.
  TBodyBytes Body = TBodyBytes().Int(Procedure);
  Body.Bytes.insert(Body.Bytes.end(), S.Memory(), S.Memory() + S.Size());
  TRawReply R = Old->Exchange(261, Body.Bytes);
  ASSERT_EQ(R.Code, 0) << ErrorReplyText(R);
  Values->LoadOutputParams(R.Body());
  EXPECT_EQ(Values->FindByName(u"b")->AsInteger(), 42);
  // After the output values comes a 0 cursor handle. No elapsed time follows it, as BodyConsumed
  // confirms.
  EXPECT_EQ(R.Body().ReadBodyInteger(), 0) << "no result cursor";
  EXPECT_TRUE(R.BodyConsumed());
}

}  // namespace
}  // namespace qrv::servertest
