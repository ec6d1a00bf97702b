// Hostile peers: recorded frames, mutated at random (fixed seed), sent to
// a receiving manager over the loopback and followed by a close. Each
// must end in a delivered frame or one of the frame's own errors (or
// 1201 for a damaged zlib stream), with memory bounded by what was sent.
// VANTREL_SOAK=1 runs many more.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <map>
#include <set>

#include "helpers/qrvsoak.h"
#include "qrvcomms_fixture.h"

namespace qrv {
namespace {

using namespace commstest;

struct TRecordedFrame {
  std::vector<uint8_t> Bytes;
  bool Encrypted = false;
};

// Frames as senders build them: plain, compressed, encrypted, and
// encrypted under another key.
std::vector<TRecordedFrame> RecordedCommsFrames() {
  std::vector<TRecordedFrame> Frames;
  for (const char* Name : {"empty", "five", "r6_500", "r6_2000", "r6_1025", "r0_500"})
    Frames.push_back({KnownBytes(std::string(Name) + ".frame", 1), false});
  for (const std::u16string& Password : {std::u16string(), std::u16string(u"another key")}) {
    TCommsEnd Sender;
    if (!Password.empty()) Sender.Settings.SetCommsEncryptionPassword(Password);
    Sender.Manager->SetEncrypted(true);
    auto Request = Sender.Manager->GetNewRequest();
    BuildFrame(*Request, 250, KnownBytes("r6_2000.body", 1), 6);
    Frames.push_back({StreamBytes(*Request->WriteStream()), true});
    BuildFrame(*Request, 3, KnownBytes("five.body", 1));
    Frames.push_back({StreamBytes(*Request->WriteStream()), false});
  }
  return Frames;
}

TEST(CommsRobustTest, MutatedFramesAreDeliveredOrRefusedWithTheirErrors) {
  const uint32_t Seed = 20261213;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937 Random(Seed);
  const std::vector<TRecordedFrame> Frames = RecordedCommsFrames();
  const std::set<std::string> Allowed = {"",
                                         "The stream signature received is invalid",
                                         "The stream size received is invalid",
                                         "The stream signature was not received",
                                         "There was an error while receiving the stream"};
  std::map<std::string, int32_t> Outcomes;
  const int32_t Rounds = test::SoakOr(300, 20000);
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const TRecordedFrame& Frame = Frames[Random() % Frames.size()];
    const std::vector<uint8_t> Sent = MutateCommsFrame(Frame.Bytes, Random);
    TCommsLink Link(1);
    Link.Receiver().SetEncrypted(Frame.Encrypted);
    Link.Receiver().SetMaxFrameSize(1 << 20);
    if (!Sent.empty()) SendRawBytes(*Link.Client, Sent);
    Link.Client->Disconnect();

    std::unique_ptr<TQRVCommsRequest> Request = Link.Receiver().GetNewRequest();
    bool StayConnected = false;
    const std::string Failure = CommsFailure([&] {
      Link.Receiver().Receive(Request, StayConnected);
      EXPECT_LE(Request->ReadStream()->Capacity(), 2 * int32_t(Sent.size()) + 3 * 65536);
      Request->StartReading();
      TQRVCommsMemoryStream& Body = *Request->ReadStream();
      const int32_t BodySize = Body.BodySize();
      EXPECT_EQ(Body.ReadBodyBytes(BodySize).size(), size_t(BodySize));
    });
    ++Outcomes[Failure.rfind("#1201 ", 0) == 0 ? "#1201" : Failure];
    if (Failure.rfind("#1201 ", 0) != 0) {
      EXPECT_TRUE(Allowed.count(Failure)) << Failure;
    }
    EXPECT_TRUE(StayConnected) << "the peer closed: no time-out";
    EXPECT_LE(Request->ReadStream()->Capacity(), 2 * (1 << 20));
    EXPECT_EQ(Request->CompressStream()->Capacity(), 0);
    if (HasFailure()) break;
  }
  // The mutations reach every way a frame can end.
  for (const std::string& Outcome : Allowed) EXPECT_GT(Outcomes[Outcome], 0) << Outcome;
  EXPECT_GT(Outcomes["#1201"], 0);
}

}  // namespace
}  // namespace qrv
