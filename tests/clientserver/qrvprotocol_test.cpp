// The session messages byte by byte, for both ends, at the versions where
// fields appear.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clientserver/qrvprotocol.h"
#include "qrvcomms_fixture.h"
#include "qrvremote_fixture.h"

namespace qrv {
namespace {

using remotetest::TBodyBytes;

// A frame holding Bytes as its body, positioned at the body.
struct TProtocolFrame {
  // Each frame has its own comms end, and the stream is built on that end's manager.
  commstest::TCommsEnd End;
  TQRVCommsMemoryStream Frame{End.Manager.get()};
  // The position moves past the header before writing, so the body starts at HeaderSize, then
  // rewinds there for reading. An empty Bytes gives an empty body.
  explicit TProtocolFrame(const std::vector<uint8_t>& Bytes = {}) {
    Frame.Reset();
    Frame.SetPosition(TQRVCommsMemoryStream::HeaderSize);
    if (!Bytes.empty()) Frame.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    Frame.SetPosition(TQRVCommsMemoryStream::HeaderSize);
  }
  std::vector<uint8_t> Body() const {
    // The body is every byte after the header up to the stream's size, which is what a Write left
    // there.
    return std::vector<uint8_t>(Frame.Memory() + TQRVCommsMemoryStream::HeaderSize, Frame.Memory() + Frame.Size());
  }
};

TBodyBytes ConnectHead(int64_t Version) {
  // These are the fields every version sends, version first. The tests append the fields that
  // depend on the version after them.
  TBodyBytes B;
  B.Large(Version).Int(1).Str(u"QRVPRLXWTAN").Bool(true).Str(u"pc:9").Str(u"S").Str(u"D").Int(77);
  B.Bool(true).Byte(1).Int(15).Int(100).Bool(true).Bool(false).Int(1000);
  return B;
}

TEST(ProtocolTest, ConnectRequestFieldsByClientVersion) {
  struct TCase {
    int64_t Version;
    bool HasODBC;
    bool HasReserved;
  };
  // Version 20000 has neither extra field, 20100 adds the ODBC version, and 20300 adds a trailing
  // bool as well. In each case the read must end exactly at the end of the body.
  for (const TCase& C : {TCase{20000, false, false}, TCase{20100, true, false}, TCase{20300, true, true}}) {
    SCOPED_TRACE(C.Version);
    TBodyBytes B = ConnectHead(C.Version);
    if (C.HasODBC) B.Int(2);
    if (C.HasReserved) B.Bool(true);  // any value is ignored
    TProtocolFrame F(B.Bytes);
    TQRVConnectRequest R;
    R.Read(F.Frame);
    EXPECT_EQ(F.Frame.Position(), F.Frame.Size());
    EXPECT_EQ(R.ClientVersion, Currency::FromRaw(C.Version));
    EXPECT_TRUE(R.ClientEncrypted);
    EXPECT_EQ(R.ProcessName, u"pc:9");
    EXPECT_EQ(R.ThreadID, 77);
    EXPECT_EQ(R.RowLockProtocol, 1);
    EXPECT_EQ(R.ProgressInterval, 1000u);
    // Without the ODBC field, the read leaves ODBCVersion at 0.
    EXPECT_EQ(R.ODBCVersion, C.HasODBC ? 2 : 0);
  }
  // This system writes all seventeen, the last one False.
  TQRVConnectRequest W;
  W.ClientEncrypted = true;
  W.ProcessName = u"pc:9";
  W.SessionName = u"S";
  W.SessionDescription = u"D";
  W.ThreadID = 77;
  W.KeepTablesOpen = true;
  W.RowLockProtocol = 1;
  W.RowLockRetries = 15;
  W.RowLockWait = 100;
  W.DetectRowChanges = true;
  W.ProgressInterval = 1000;
  W.ODBCVersion = 3;
  TProtocolFrame Out;
  W.Write(Out.Frame);
  // W's ClientVersion is never set, yet the body carries 22300, followed by the ODBC version 3 and
  // a false last field.
  EXPECT_EQ(Out.Body(), ConnectHead(22300).Int(3).Bool(false).Bytes);
}

TEST(ProtocolTest, UniqueIDAndErrorPositionFollowTheVersions) {
  struct TCase {
    int64_t Version;
    bool HasID;
    bool HasPosition;
  };
  // UniqueID appears at 21600 but not at 21500. The error position appears at 10900 but not at
  // 10800.
  for (const TCase& C : {TCase{10800, false, false}, TCase{10900, false, true}, TCase{21500, false, true},
                         TCase{21600, true, true}}) {
    SCOPED_TRACE(C.Version);
    const Currency V = Currency::FromRaw(C.Version);
    TQRVConnectReply Reply{ProtocolVersion, 1, u"QRVPRLXWTAN", 9, u"{id}"};
    TProtocolFrame ReplyOut;
    Reply.Write(ReplyOut.Frame, V);
    TBodyBytes ReplyBytes;
    ReplyBytes.Large(22300).Int(1).Str(u"QRVPRLXWTAN").Int(9);
    if (C.HasID) ReplyBytes.Str(u"{id}");
    EXPECT_EQ(ReplyOut.Body(), ReplyBytes.Bytes);

    TQRVReconnectRequest Reconnect;
    Reconnect.SessionHandle = 9;
    Reconnect.UniqueID = u"{id}";
    TProtocolFrame ReconnectOut;
    Reconnect.Write(ReconnectOut.Frame, V);
    TBodyBytes ReconnectBytes;
    // The fields left unset on the reconnect request go out as false, two empty strings and 0,
    // then handle 9.
    ReconnectBytes.Large(22300).Int(1).Str(u"QRVPRLXWTAN").Bool(false).Str(u"").Str(u"").Int(0).Int(9);
    if (C.HasID) ReconnectBytes.Str(u"{id}");
    EXPECT_EQ(ReconnectOut.Body(), ReconnectBytes.Bytes);

    TQRVErrorReply Error{u"Bad", 3, 4};
    TProtocolFrame ErrorOut;
    Error.Write(ErrorOut.Frame, V);
    TBodyBytes ErrorBytes;
    ErrorBytes.Str(u"Bad");
    if (C.HasPosition) ErrorBytes.Int(3).Int(4);
    EXPECT_EQ(ErrorOut.Body(), ErrorBytes.Bytes);
    TProtocolFrame ErrorIn(ErrorBytes.Bytes);
    TQRVErrorReply Read;
    // The reply is read back at the same version it was written with. Where no position was sent,
    // line and column read as 0.
    Read.Read(ErrorIn.Frame, V);
    EXPECT_EQ(Read.ErrorMsg, u"Bad");
    EXPECT_EQ(Read.ErrorLine, C.HasPosition ? 3 : 0);
    EXPECT_EQ(Read.ErrorColumn, C.HasPosition ? 4 : 0);
  }
}

TEST(ProtocolTest, CutShortBodiesAreRefused) {
  const std::vector<std::pair<const char*, std::function<void(TQRVCommsMemoryStream&)>>> Readers = {
      {"connect", [](TQRVCommsMemoryStream& S) { TQRVConnectRequest().Read(S); }},
      {"connect reply", [](TQRVCommsMemoryStream& S) { TQRVConnectReply().Read(S); }},
      {"reconnect", [](TQRVCommsMemoryStream& S) { TQRVReconnectRequest().Read(S); }},
      {"login", [](TQRVCommsMemoryStream& S) { TQRVLoginRequest().Read(S); }},
      {"login prompt", [](TQRVCommsMemoryStream& S) { TQRVLoginCallback().Read(S); }},
      {"login answer", [](TQRVCommsMemoryStream& S) { TQRVLoginCallbackAnswer().Read(S); }},
      {"debugger", [](TQRVCommsMemoryStream& S) { TQRVDebugNotificationCallback().Read(S); }},
      {"error", [](TQRVCommsMemoryStream& S) { TQRVErrorReply().Read(S, ProtocolVersion); }},
  };
  // A whole login prompt, then every shorter prefix of it.
  const std::vector<uint8_t> Prompt = TBodyBytes().Str(u"user").Str(u"pw").Bool(true).Bytes;
  // Each reader must throw on an empty body, and on a body that holds only the int 0x7FFFFFFF.
  for (const auto& [Name, Read] : Readers) {
    SCOPED_TRACE(Name);
    TProtocolFrame Empty;
    EXPECT_THROW(Read(Empty.Frame), EQRVCommsBodyException);
    TProtocolFrame Huge(TBodyBytes().Int(0x7FFFFFFF).Bytes);
    EXPECT_THROW(Read(Huge.Frame), EQRVCommsBodyException);
  }
  // Every prefix of the prompt, from 0 bytes up to one byte short of the whole, must throw. Cut is
  // streamed out so a failure names the length that did not throw.
  for (size_t Cut = 0; Cut < Prompt.size(); ++Cut) {
    TProtocolFrame F(std::vector<uint8_t>(Prompt.begin(), Prompt.begin() + Cut));
    EXPECT_THROW(TQRVLoginCallback().Read(F.Frame), EQRVCommsBodyException) << Cut;
  }
  // The whole prompt reads all three fields back, so the failures above come only from the cut
  // length.
  TProtocolFrame Whole(Prompt);
  TQRVLoginCallback P;
  P.Read(Whole.Frame);
  EXPECT_EQ(P.UserName, u"user");
  EXPECT_EQ(P.Password, u"pw");
  EXPECT_TRUE(P.Continue);
}

}  // namespace
}  // namespace qrv
