// Frames moved by two comms managers over a real loopback connection:
// whole frames in chunks, a header split over two sends, peers that stop
// or lie about sizes, time-out hooks, progress on a stepping clock, and
// the socket's send time-out.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <random>
#include <thread>

#include "qrvcomms_fixture.h"

namespace qrv {
namespace {

using namespace commstest;

std::vector<uint8_t> TransferNoise(size_t Count, uint32_t Seed) {
  std::mt19937 Random(Seed);
  std::vector<uint8_t> Bytes(Count);
  for (uint8_t& B : Bytes) B = static_cast<uint8_t>(Random());
  return Bytes;
}

// Receives one frame on the link's receiving end and reads its body.
std::vector<uint8_t> ReceiveBody(TCommsLink& Link, std::unique_ptr<TQRVCommsRequest>& Request) {
  bool StayConnected = false;
  Link.Receiver().Receive(Request, StayConnected);
  EXPECT_TRUE(StayConnected);
  if (!Request) return {};
  Request->StartReading();
  return Request->ReadStream()->ReadBodyBytes(Request->ReadStream()->BodySize());
}

TEST(CommsTransferTest, FramesCrossTheLoopbackWhole) {
  struct Case {
    size_t Bytes;
    int32_t Level;
    bool Encrypted;
  };
  // Up to several chunks, compressed or not, encrypted or not.
  const Case Cases[] = {{0, 0, false}, {5, 6, true}, {2000, 6, false}, {300000, 0, false}, {300000, 6, true}};
  TCommsLink Link;
  uint32_t Seed = 1;
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Bytes) + " bytes, level " + std::to_string(C.Level));
    Link.Sender().SetEncrypted(C.Encrypted);
    Link.Receiver().SetEncrypted(C.Encrypted);
    const std::vector<uint8_t> Body = TransferNoise(C.Bytes, Seed++);
    auto Request = Link.Sender().GetNewRequest();
    BuildFrame(*Request, 250, Body, C.Level);
    const int32_t FrameSize = Request->WriteStream()->Size();
    // A frame larger than the socket buffers needs the receiver reading.
    std::thread SendThread([&] { Link.Sender().Send(*Request); });
    std::unique_ptr<TQRVCommsRequest> Received;
    const std::vector<uint8_t> Got = ReceiveBody(Link, Received);
    SendThread.join();
    ASSERT_TRUE(Received);
    EXPECT_EQ(Received->ReadStream()->Code(), 250);
    EXPECT_TRUE(Got == Body);
    EXPECT_EQ(Link.Receiver().ReceiveReports.back().NumBytes, FrameSize);
    EXPECT_EQ(Link.Receiver().ReceiveReports.back().PercentDone, 100);
    Link.Sender().PutRequest(std::move(Request));
    Link.Receiver().PutRequest(std::move(Received));
  }
  EXPECT_EQ(Link.Receiver().Timeouts, 0);
}

TEST(CommsTransferTest, AHeaderSplitOverTwoSendsIsReceived) {
  TCommsLink Link;
  const std::vector<uint8_t> Frame = KnownBytes("five.frame", 1);
  SendRawBytes(*Link.Client, std::vector<uint8_t>(Frame.begin(), Frame.begin() + 10));
  // The rest follows once the receiver is already waiting on the header.
  std::thread Later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SendRawBytes(*Link.Client, std::vector<uint8_t>(Frame.begin() + 10, Frame.end()));
  });
  std::unique_ptr<TQRVCommsRequest> Request;
  const std::vector<uint8_t> Got = ReceiveBody(Link, Request);
  Later.join();
  EXPECT_EQ(test::ToHex(Got), test::ToHex(KnownBytes("five.body", 1)));
  EXPECT_EQ(Request->ReadStream()->UnalignedSize(), 37);
}

// A peer may send frames back to back, and one receive may then take the
// end of one frame with the start of the next: every frame still comes
// whole and in order, also after the socket has no byte left.
TEST(CommsTransferTest, FramesSentBackToBackArriveOneByOne) {
  TCommsLink Link;
  // After the 20000-byte frame the receiving frame keeps a buffer that
  // takes the next frames several at a time.
  const size_t Sizes[] = {5, 7000, 3000, 0, 20000, 16, 9000, 40, 12000, 16, 3};
  std::vector<uint8_t> Stream;
  std::vector<std::vector<uint8_t>> Bodies;
  uint32_t Seed = 40;
  for (size_t Size : Sizes) {
    Bodies.push_back(TransferNoise(Size, Seed++));
    auto Request = Link.Sender().GetNewRequest();
    BuildFrame(*Request, 250 + static_cast<int32_t>(Bodies.size()), Bodies.back());
    const std::vector<uint8_t> Frame = StreamBytes(*Request->WriteStream());
    Stream.insert(Stream.end(), Frame.begin(), Frame.end());
    Link.Sender().PutRequest(std::move(Request));
  }
  SendRawBytes(*Link.Client, Stream);
  for (size_t I = 0; I < Bodies.size(); ++I) {
    SCOPED_TRACE("frame " + std::to_string(I));
    std::unique_ptr<TQRVCommsRequest> Received;
    const std::vector<uint8_t> Got = ReceiveBody(Link, Received);
    ASSERT_TRUE(Received);
    EXPECT_EQ(Received->ReadStream()->Code(), 251 + static_cast<int32_t>(I));
    EXPECT_TRUE(Got == Bodies[I]);
    Link.Receiver().PutRequest(std::move(Received));
  }
  // Nothing is left over: the next receive waits for the time-out.
  Link.Receiver().SetTimeout(1);
  std::unique_ptr<TQRVCommsRequest> None;
  bool StayConnected = true;
  Link.Receiver().Receive(None, StayConnected);
  EXPECT_FALSE(StayConnected);
  EXPECT_EQ(Link.Receiver().Timeouts, 1);
}

// A frame keeps the buffer of a usual reply for the next receive, which
// then takes such a reply in one call; a frame larger than one chunk lets
// its memory go with the next receive.
TEST(CommsTransferTest, AReceivingFrameKeepsAUsualBufferAndLetsALargeOneGo) {
  TCommsLink Link;
  std::unique_ptr<TQRVCommsRequest> Received;
  const auto Pass = [&](size_t Bytes, uint32_t Seed) {
    const std::vector<uint8_t> Body = TransferNoise(Bytes, Seed);
    auto Request = Link.Sender().GetNewRequest();
    BuildFrame(*Request, 250, Body);
    std::thread SendThread([&] { Link.Sender().Send(*Request); });
    EXPECT_TRUE(ReceiveBody(Link, Received) == Body);
    SendThread.join();
    Link.Sender().PutRequest(std::move(Request));
    return Received->ReadStream()->Capacity();
  };
  const int32_t AfterUsual = Pass(20000, 1);
  EXPECT_GE(AfterUsual, 20032);
  EXPECT_LE(AfterUsual, TQRVCommsMemoryStream::KeptCapacity);
  EXPECT_EQ(Pass(16, 2), AfterUsual) << "the buffer is kept";
  EXPECT_GT(Pass(300000, 3), TQRVCommsMemoryStream::KeptCapacity);
  EXPECT_EQ(Pass(16, 4), TQRVCommsMemoryStream::FrameBlockSize) << "a large buffer is let go";
}

// Both ends send each frame without waiting for the peer to acknowledge
// the one before (no small-write delay): a frame larger than one send
// would otherwise wait for a delayed acknowledgement.
TEST(CommsTransferTest, AnOpenedManagersSocketSendsWithoutDelay) {
  TCommsLink Link;
  for (TQRVSocketWrapper* End : {static_cast<TQRVSocketWrapper*>(Link.Client.get()), Link.Server.get()}) {
    int Value = 0;
    socklen_t Length = sizeof(Value);
    ASSERT_EQ(::getsockopt(static_cast<int>(End->Socket()), IPPROTO_TCP, TCP_NODELAY, &Value, &Length), 0);
    EXPECT_NE(Value, 0);
  }
}

TEST(CommsTransferTest, PeersThatStopEarlyOrClaimTooMuchEndInTheirErrors) {
  const std::vector<uint8_t> Five = KnownBytes("five.frame", 1);
  // 2147483608 bytes claimed, 100 sent.
  std::vector<uint8_t> Huge = WithFrameInt32(KnownBytes("empty.frame", 1), 16, 2147483608);
  Huge.resize(132, 0x55);
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Failure;
  };
  const Case Cases[] = {
      {"nothing", {}, "The stream signature was not received"},
      {"part of the header", std::vector<uint8_t>(Five.begin(), Five.begin() + 20),
       "The stream signature was not received"},
      {"part of the body", std::vector<uint8_t>(Five.begin(), Five.begin() + 36),
       "There was an error while receiving the stream"},
      {"a header claiming 2 GB", Huge, "There was an error while receiving the stream"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCommsLink Link;
    if (!C.Bytes.empty()) SendRawBytes(*Link.Client, C.Bytes);
    Link.Client->Disconnect();
    std::unique_ptr<TQRVCommsRequest> Request = Link.Receiver().GetNewRequest();
    bool StayConnected = false;
    EXPECT_EQ(CommsFailure([&] { Link.Receiver().Receive(Request, StayConnected); }), C.Failure);
    ASSERT_TRUE(Request) << "a request the caller passed stays the caller's";
    // Memory follows the bytes that came, not the size claimed.
    EXPECT_LT(Request->ReadStream()->Capacity(), 1 << 20);
  }
  // A request that Receive took goes back to the pool on failure.
  TCommsLink Link;
  Link.Client->Disconnect();
  std::unique_ptr<TQRVCommsRequest> Request;
  bool StayConnected = false;
  EXPECT_NE(CommsFailure([&] { Link.Receiver().Receive(Request, StayConnected); }), "");
  EXPECT_FALSE(Request);
  EXPECT_EQ(Link.Receiver().PooledRequests(), 1);
  // A connection already gone gives no frame, and says so.
  Link.Server->Disconnect();
  EXPECT_EQ(CommsFailure([&] { Link.Receiver().Receive(Request, StayConnected); }),
            "There was an error while receiving the stream");
}

TEST(CommsTransferTest, OpenSetsTheSendTimeoutAndCloseDetaches) {
  TCommsLink Link(7);
  EXPECT_EQ(Link.Client->SendTimeout(), 7000);
  Link.Sender().SetTimeout(2);
  EXPECT_EQ(Link.Client->SendTimeout(), 2000);
  Link.Sender().Close();
  EXPECT_FALSE(Link.Sender().Opened());
  EXPECT_EQ(Link.Sender().SocketWrapper(), nullptr);
  // A closed manager neither sends nor receives.
  auto Request = Link.Sender().GetNewRequest();
  BuildFrame(*Request, 7, {1});
  Link.Sender().Send(*Request);
  std::unique_ptr<TQRVCommsRequest> None;
  bool StayConnected = false;
  Link.Sender().Receive(None, StayConnected);
  EXPECT_FALSE(None);
  EXPECT_EQ(Link.Sender().SendReports.size(), 0u);
  Link.Sender().Open(Link.Client.get());
  EXPECT_EQ(Link.Sender().SocketWrapper(), Link.Client.get());
}

TEST(CommsTimeoutTest, AHookThatStaysConnectedWaitsAgainForTheFrame) {
  TCommsLink Link(1);
  auto Request = Link.Sender().GetNewRequest();
  BuildFrame(*Request, 250, {4, 5, 6});
  Link.Receiver().OnTimeout = [&](bool& StayConnected) {
    // Left True: wait again. The frame comes during the next wait.
    EXPECT_TRUE(StayConnected);
    if (Link.Receiver().Timeouts == 1) Link.Sender().Send(*Request);
  };
  std::unique_ptr<TQRVCommsRequest> Received;
  EXPECT_EQ(ReceiveBody(Link, Received), (TQRVBytes{4, 5, 6}));
  EXPECT_EQ(Link.Receiver().Timeouts, 1);
}

TEST(CommsTimeoutTest, AHookThatGivesUpEndsTheReceive) {
  TCommsLink Link(1);
  // A request Receive took goes back to the pool.
  std::unique_ptr<TQRVCommsRequest> Request;
  bool StayConnected = true;
  Link.Receiver().Receive(Request, StayConnected);
  EXPECT_FALSE(StayConnected);
  EXPECT_FALSE(Request);
  EXPECT_EQ(Link.Receiver().PooledRequests(), 1);
  EXPECT_EQ(Link.Receiver().Timeouts, 1);

  // Giving up in the middle of a frame still times the receive, on the
  // replaceable clock.
  TStepClock Clock(250);
  TQRVScopedClockSource Scoped(&Clock);
  const std::vector<uint8_t> Five = KnownBytes("five.frame", 1);
  SendRawBytes(*Link.Client, std::vector<uint8_t>(Five.begin(), Five.begin() + 34));
  Request = Link.Receiver().GetNewRequest();
  TQRVCommsRequest* Own = Request.get();
  Link.Receiver().Receive(Request, StayConnected);
  EXPECT_FALSE(StayConnected);
  EXPECT_EQ(Request.get(), Own) << "the caller's request stays with the caller";
  EXPECT_GT(Request->ReceiveTime(), 0u);
  EXPECT_EQ(Request->ReceiveTime(), Link.Receiver().ReceiveReports.back().Ticks -
                                        Link.Receiver().ReceiveReports.front().Ticks);
  EXPECT_EQ(Link.Receiver().Timeouts, 2);
}

// Checks one direction's reports: 0 at the start, at most one report per
// 1000 ms between, 100 % with the frame size at the end, and the time the
// run took.
void CheckTransferReports(const std::vector<TProgressReport>& Reports, int32_t FrameSize, uint32_t Elapsed) {
  ASSERT_GE(Reports.size(), 3u) << "a start, an interval report and the finish";
  EXPECT_EQ(Reports.front().NumBytes, 0);
  EXPECT_EQ(Reports.front().PercentDone, 0);
  EXPECT_EQ(Reports.back().NumBytes, FrameSize);
  EXPECT_EQ(Reports.back().PercentDone, 100);
  for (size_t I = 1; I + 1 < Reports.size(); ++I) {
    EXPECT_GE(Reports[I].Ticks - Reports[I - 1].Ticks, 1000u);
    EXPECT_GE(Reports[I].PercentDone, Reports[I - 1].PercentDone);
    EXPECT_EQ(Reports[I].PercentDone, static_cast<int32_t>(int64_t(Reports[I].NumBytes) * 100 / FrameSize));
  }
  EXPECT_EQ(Elapsed, Reports.back().Ticks - Reports.front().Ticks);
}

TEST(CommsProgressTest, ReportsFollowTheClockInBothDirections) {
  TStepClock Clock(300);
  TQRVScopedClockSource Scoped(&Clock);
  TCommsLink Link;
  auto Request = Link.Sender().GetNewRequest();
  BuildFrame(*Request, 250, TransferNoise(600000, 7));
  const int32_t FrameSize = Request->WriteStream()->Size();
  std::unique_ptr<TQRVCommsRequest> Received;
  std::thread ReceiveThread([&] { ReceiveBody(Link, Received); });
  Link.Sender().Send(*Request);
  ReceiveThread.join();
  ASSERT_TRUE(Received);
  CheckTransferReports(Link.Sender().SendReports, FrameSize, Request->SendTime());
  CheckTransferReports(Link.Receiver().ReceiveReports, FrameSize, Received->ReceiveTime());

  // A send that fails is timed too.
  Link.Sender().SendReports.clear();
  Link.Client->Disconnect();
  EXPECT_EQ(CommsFailure([&] { Link.Sender().Send(*Request); }), "There was an error while sending the stream");
  EXPECT_EQ(Request->SendTime(), 300u);
  ASSERT_EQ(Link.Sender().SendReports.size(), 2u);
  EXPECT_EQ(Link.Sender().SendReports.front().PercentDone, 0);
}

}  // namespace
}  // namespace qrv
