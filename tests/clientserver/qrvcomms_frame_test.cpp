// The frame as built and parsed in memory: known answers from Python's
// struct, zlib and hashlib (tests/data/gen_comms_frames.py), OpenSSL's
// Blowfish as the oracle of the encrypted body, the header's checks, the
// compression field, checked body reads, traces and the request pool.
#include <gtest/gtest.h>

// The OpenSSL Blowfish entry points are deprecated; they serve here only
// as an independent oracle.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

#include <climits>
#include <cstring>

#include "foundation/qrvdatetime.h"
#include "helpers/qrvfixedclock.h"
#include "qrvcomms_fixture.h"

namespace qrv {
namespace {

using namespace commstest;

// Blowfish in CBC mode with an all-zero IV over the whole buffer, with output the same length as
// input; the bodies passed in come from whole frames, whose aligned sizes are multiples of 8, so
// every block is full.
std::vector<uint8_t> CommsBlowfishCbc(const std::vector<uint8_t>& Key, const std::vector<uint8_t>& Plain) {
  BF_KEY K;
  BF_set_key(&K, int(Key.size()), Key.data());
  unsigned char IV[8] = {};
  std::vector<uint8_t> Out(Plain.size());
  BF_cbc_encrypt(Plain.data(), Out.data(), long(Plain.size()), &K, IV, BF_ENCRYPT);
  return Out;
}

// One known frame: Name picks the ".body" and ".frame" records, Level is the compression asked of
// BuildFrame, Code is the function code, and Field is what the header's compression field must
// then hold, which differs from Level in several rows.
struct TKnownFrameCase {
  const char* Name;
  int32_t Level;
  int32_t Code;
  int32_t Field;
};

const TKnownFrameCase KnownFrameCases[] = {
    {"empty", 0, 33, 0},       {"five", 0, 7, 0},         {"r6_10", 6, 250, 60},   {"r6_500", 6, 250, 61},
    {"r6_2000", 6, 250, 6},    {"r1_500", 1, 250, 1},     {"r0_500", 0, 250, 0},   {"r6_16", 6, 250, 60},
    {"r6_17", 6, 250, 61},     {"r6_1024", 6, 250, 61},   {"r6_1025", 6, 250, 6},
};

// Each known body is framed in both character sets and compared byte for byte with the recorded
// frame. It is then fed to a second manager as received bytes and read back, so building and
// parsing are checked against the same record.
TEST(CommsFrameTest, FramesMatchPythonsStructAndZlibAndReadBack) {
  for (int32_t CharSet : {1, 0}) {
    TCommsEnd Sender(CharSet);
    TCommsEnd Receiver(CharSet);
    for (const TKnownFrameCase& C : KnownFrameCases) {
      SCOPED_TRACE(std::string(C.Name) + " charset " + std::to_string(CharSet));
      const std::vector<uint8_t> Body = KnownBytes(std::string(C.Name) + ".body", CharSet);
      auto Request = Sender.Manager->GetNewRequest();
      BuildFrame(*Request, C.Code, Body, C.Level);
      const TQRVCommsMemoryStream& Frame = *Request->WriteStream();
      EXPECT_EQ(test::ToHex(StreamBytes(Frame)), test::ToHex(KnownBytes(std::string(C.Name) + ".frame", CharSet)));
      EXPECT_EQ(Frame.Compression(), C.Field);
      EXPECT_EQ(Frame.Code(), C.Code);
      // The frame is padded to a whole number of 8-byte blocks, and the stream holds exactly the
      // aligned size.
      EXPECT_EQ(Frame.AlignedSize(), Frame.Size());
      EXPECT_EQ(Frame.AlignedSize() % 8, 0);

      auto Reply = Receiver.Manager->GetNewRequest();
      LoadReceived(*Reply, StreamBytes(Frame));
      Reply->StartReading();
      EXPECT_EQ(Reply->State(), cmReading);
      // StartReading leaves the position just past the 32-byte header, at the first body byte.
      EXPECT_EQ(Reply->Stream()->Position(), 32);
      EXPECT_EQ(test::ToHex(Reply->ReadStream()->ReadBodyBytes(Reply->ReadStream()->BodySize())), test::ToHex(Body));
      EXPECT_EQ(Reply->ReadStream()->Code(), C.Code);
    }
  }
  // The sizes the header states for the two smallest bodies.
  TCommsEnd End;
  // The same request builds both frames below, so the second BuildFrame must fully replace the
  // first header's sizes.
  auto Request = End.Manager->GetNewRequest();
  BuildFrame(*Request, 1, {});
  EXPECT_EQ(Request->WriteStream()->AlignedSize(), 32);
  EXPECT_EQ(Request->WriteStream()->UnalignedSize(), 32);
  // A 5-byte body states 32 + 5 = 37 unaligned and rounds up to 40 aligned, while the empty body
  // left both at the bare 32-byte header.
  BuildFrame(*Request, 1, {1, 2, 3, 4, 5});
  EXPECT_EQ(Request->WriteStream()->UnalignedSize(), 37);
  EXPECT_EQ(Request->WriteStream()->AlignedSize(), 40);
}

TEST(CommsFrameTest, SignatureOpensTheFrameAndOnlyKnownOnesAreAccepted) {
  // MD5 of "zrm_hallmarks" in Windows-1252 and in UTF-16LE (hashlib).
  const std::pair<int32_t, const char*> Signatures[] = {{0, "6603953bc2d98846164ca6fec7a91296"},
                                                        {1, "c29ef696bdc739af153016db0d9f0bfd"}};
  for (const auto& [CharSet, Hex] : Signatures) {
    TCommsEnd Sender(CharSet);
    auto Request = Sender.Manager->GetNewRequest();
    BuildFrame(*Request, 7, {9});
    // The first 16 bytes of every frame are the signature, compared here as given for each
    // character set.
    EXPECT_EQ(test::ToHex(Request->WriteStream()->Memory(), 16), Hex);

    // A receiver with its own signature still takes the default one.
    TCommsEnd Receiver(CharSet, u"abc");
    auto Reply = Receiver.Manager->GetNewRequest();
    // The signature error would come out of LoadReceived, that is, while the header is read and
    // before any StartReading.
    EXPECT_EQ(CommsFailure([&] { LoadReceived(*Reply, StreamBytes(*Request->WriteStream())); }), "");

    TCommsEnd OwnSender(CharSet, u"abc");
    auto Own = OwnSender.Manager->GetNewRequest();
    BuildFrame(*Own, 7, {9});
    EXPECT_EQ(CommsFailure([&] { LoadReceived(*Reply, StreamBytes(*Own->WriteStream())); }), "");

    // A signature that is neither the default nor the receiver's own is refused with the signature
    // error.
    TCommsEnd Stranger(CharSet, u"xyz");
    auto Foreign = Stranger.Manager->GetNewRequest();
    BuildFrame(*Foreign, 7, {9});
    EXPECT_EQ(CommsFailure([&] { LoadReceived(*Reply, StreamBytes(*Foreign->WriteStream())); }),
              "The stream signature received is invalid");
  }
}

// A peer of the other character set signs with the same signature in its
// bytes: taken only while a connection is set up, so that the side that
// reads it can refuse the session naming both sets; a stranger never.
TEST(CommsFrameTest, AFrameOfTheOtherCharacterSetIsTakenOnlyWhileConnecting) {
  // For each receiver set, senders of the other set with the default signature, the receiver's own
  // signature and an unknown one are each tried outside and during connection set-up; one Reply is
  // reused throughout.
  for (const int32_t ReceiverSet : {1, 0}) {
    SCOPED_TRACE(ReceiverSet);
    const int32_t OtherSet = 1 - ReceiverSet;
    TCommsEnd Receiver(ReceiverSet, u"abc");
    struct SenderCase {
      std::u16string Signature;
      bool Known;
    };
    for (const SenderCase& C : {SenderCase{u"", true}, SenderCase{u"abc", true}, SenderCase{u"xyz", false}}) {
      SCOPED_TRACE(Utf8Text(C.Signature));
      TCommsEnd Sender(OtherSet, C.Signature);
      auto Request = Sender.Manager->GetNewRequest();
      BuildFrame(*Request, 2, {9});
      const std::vector<uint8_t> Bytes = StreamBytes(*Request->WriteStream());
      auto Reply = Receiver.Manager->GetNewRequest();
      for (const bool Connecting : {false, true}) {
        // Only this flag changes between the two loads of the same bytes, so any difference in
        // outcome comes from connection set-up alone.
        Receiver.Manager->SetInitializingConnection(Connecting);
        EXPECT_EQ(CommsFailure([&] { LoadReceived(*Reply, Bytes); }),
                  Connecting && C.Known ? "" : "The stream signature received is invalid")
            << "connecting " << Connecting;
      }
      // The last load ran with Connecting true, so for a known sender Reply holds that frame, and
      // it reports the other character set.
      if (C.Known) {
        EXPECT_EQ(Reply->ReadStream()->SenderCharacterSet(), OtherSet);
      }
      // Cleared so the own-set check after the loop runs outside connection set-up.
      Receiver.Manager->SetInitializingConnection(false);
    }
    // A frame of its own set is its own, connecting or not.
    TCommsEnd Same(ReceiverSet);
    auto Request = Same.Manager->GetNewRequest();
    BuildFrame(*Request, 2, {9});
    auto Reply = Receiver.Manager->GetNewRequest();
    LoadReceived(*Reply, StreamBytes(*Request->WriteStream()));
    EXPECT_EQ(Reply->ReadStream()->SenderCharacterSet(), ReceiverSet);
  }
}

// The encrypted frame keeps its plain header and its size, its body is exactly the oracle's
// Blowfish-CBC of the recorded plain body, and a receiver with the same setting reads the five
// bytes back.
TEST(CommsFrameTest, EncryptedBodyIsBlowfishCbcOfThePaddedBody) {
  for (int32_t CharSet : {1, 0}) {
    SCOPED_TRACE("charset " + std::to_string(CharSet));
    const std::vector<uint8_t> Key = KnownBytes("key", CharSet);
    const std::vector<uint8_t> Body = KnownBytes("five.body", CharSet);
    // Login travels encrypted on any connection; other codes when the
    // manager is encrypted.
    for (const auto& [Name, Encrypted] : {std::pair<const char*, bool>{"login5", false}, {"five", true}}) {
      // Plain is the recorded unencrypted frame for this case; it supplies the header to compare
      // against and the padded body to encrypt.
      const std::vector<uint8_t> Plain = KnownBytes(std::string(Name) + ".frame", CharSet);
      TCommsEnd Sender(CharSet);
      Sender.Manager->SetEncrypted(Encrypted);
      auto Request = Sender.Manager->GetNewRequest();
      // Code 3 is used for the login case and code 7 for the other.
      BuildFrame(*Request, Name == std::string("login5") ? 3 : 7, Body);
      const std::vector<uint8_t> Sent = StreamBytes(*Request->WriteStream());
      ASSERT_EQ(Sent.size(), Plain.size());
      EXPECT_TRUE(std::equal(Plain.begin(), Plain.begin() + 32, Sent.begin())) << "the header is never encrypted";
      // The oracle uses this character set's key record; the body from byte 32 is already padded
      // to 8, so nothing is added before encrypting.
      const std::vector<uint8_t> Cipher = CommsBlowfishCbc(Key, std::vector<uint8_t>(Plain.begin() + 32, Plain.end()));
      EXPECT_EQ(test::ToHex(Sent.data() + 32, Sent.size() - 32), test::ToHex(Cipher));

      TCommsEnd Receiver(CharSet);
      Receiver.Manager->SetEncrypted(Encrypted);
      auto Reply = Receiver.Manager->GetNewRequest();
      LoadReceived(*Reply, Sent);
      Reply->StartReading();
      EXPECT_EQ(test::ToHex(Reply->ReadStream()->ReadBodyBytes(5)), test::ToHex(Body));
    }
  }
}

// On a plain manager only codes 3, 9000 and 9998 are encrypted, and 7, 9999 and 0 are not. An
// encrypted manager encrypts every code. During connection set-up none is, whatever the manager's
// setting.
TEST(CommsFrameTest, EncryptionRuleFollowsTheCodeAndTheConnectionSetUp) {
  struct Case {
    bool Encrypted;
    bool Initializing;
    int32_t Code;
    bool Expected;
  };
  const Case Cases[] = {
      {false, false, 3, true},    {false, false, 9000, true}, {false, false, 9998, true}, {false, false, 7, false},
      {false, false, 9999, false}, {false, false, 0, false},   {true, false, 7, true},     {true, false, 0, true},
      {true, true, 3, false},     {false, true, 9000, false}, {false, true, 9998, false}, {true, true, 7, false},
  };
  // At level 0 a 24-byte body is already three whole blocks, so an unencrypted body appears
  // verbatim after the header and any difference means it was encrypted.
  const std::vector<uint8_t> Body(24, 0x41);
  for (const Case& C : Cases) {
    SCOPED_TRACE("code " + std::to_string(C.Code) + " encrypted " + std::to_string(C.Encrypted) + " initializing " +
                 std::to_string(C.Initializing));
    TCommsEnd Sender;
    Sender.Manager->SetEncrypted(C.Encrypted);
    Sender.Manager->SetInitializingConnection(C.Initializing);
    EXPECT_EQ(Sender.Manager->EncryptsCode(C.Code), C.Expected);
    auto Request = Sender.Manager->GetNewRequest();
    BuildFrame(*Request, C.Code, Body);
    const std::vector<uint8_t> Sent = StreamBytes(*Request->WriteStream());
    EXPECT_EQ(std::vector<uint8_t>(Sent.begin() + 32, Sent.end()) != Body, C.Expected);
  }
}

// The aligned size sits at offset 16 and the unaligned size at 20. The rows accept an aligned size
// that is a multiple of 8 from 32 to 2147483608, with an unaligned size from 32 up to it. For
// example, {40, 37} passes, {33, 33} fails as not a multiple of 8, {40, 41} fails as past the
// aligned size, and {24, 24} fails as shorter than the header.
TEST(CommsFrameTest, HeaderSizesOutsideASoundFrameAreRefused) {
  struct Case {
    int32_t Aligned;
    int32_t Unaligned;
    bool Accepted;
  };
  const Case Cases[] = {
      {32, 32, true},           {40, 37, true},           {40, 40, true},          {2147483608, 32, true},
      {31, 31, false},          {31, 32, false},          {33, 33, false},         {2147483616, 32, false},
      {INT_MAX, 32, false},     {0, 0, false},            {-8, 32, false},         {INT_MIN, 32, false},
      {40, 31, false},          {40, 41, false},          {40, -1, false},         {40, INT_MIN, false},
      {24, 24, false},
  };
  const std::vector<uint8_t> Empty = KnownBytes("empty.frame", 1);
  TCommsEnd Receiver;
  auto Request = Receiver.Manager->GetNewRequest();
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Aligned) + "/" + std::to_string(C.Unaligned));
    // Only the two size fields of the empty frame change, so any refusal comes from them.
    const std::vector<uint8_t> Header = WithFrameInt32(WithFrameInt32(Empty, 16, C.Aligned), 20, C.Unaligned);
    EXPECT_EQ(CommsFailure([&] { LoadReceived(*Request, Header); }),
              C.Accepted ? "" : "The stream size received is invalid");
    if (C.Accepted) {
      EXPECT_EQ(Request->ReadStream()->AlignedSize(), C.Aligned);
      EXPECT_EQ(Request->ReadStream()->UnalignedSize(), C.Unaligned);
      // Only the header is held: the body grows as it comes.
      EXPECT_LT(Request->ReadStream()->Capacity(), 65536);
    }
  }
  // A receiver that takes less refuses anything larger.
  Receiver.Manager->SetMaxFrameSize(1024);
  // The limit is inclusive: an aligned size of exactly 1024 passes, and the next multiple of 8,
  // 1032, does not.
  EXPECT_EQ(CommsFailure([&] { LoadReceived(*Request, WithFrameInt32(Empty, 16, 1024)); }), "");
  EXPECT_EQ(CommsFailure([&] { LoadReceived(*Request, WithFrameInt32(Empty, 16, 1032)); }),
            "The stream size received is invalid");
}

// With adaptive compression the reply's level comes from the received header's compression field,
// limited to 0..9: 61 gives 6, negative values give 0, and 1234 or INT_MAX give 9.
TEST(CommsFrameTest, AdaptiveCompressionTakesTheRequestedLevelClamped) {
  struct Case {
    int32_t Field;
    int32_t Level;
  };
  const Case Cases[] = {{61, 6}, {6, 6}, {0, 0}, {1234, 9}, {-7, 0}, {214748364, 9}, {INT_MIN, 0}, {INT_MAX, 9}, {99, 9}};
  TCommsEnd Sender;
  auto Request = Sender.Manager->GetNewRequest();
  const std::vector<uint8_t> Body(2000, 0x5A);
  BuildFrame(*Request, 250, Body, 6);
  const std::vector<uint8_t> Sent = StreamBytes(*Request->WriteStream());

  for (const Case& C : Cases) {
    SCOPED_TRACE("field " + std::to_string(C.Field));
    TCommsEnd Server;
    Server.Manager->SetAdaptiveCompression(true);
    auto Reply = Server.Manager->GetNewRequest();
    // Every row reuses the same frame, compressed at level 6; only its field at offset 24 is
    // overwritten.
    LoadReceived(*Reply, WithFrameInt32(Sent, 24, C.Field));
    const std::string Failure = CommsFailure([&] { Reply->StartReading(); });
    // A used level of 0 leaves the zlib stream as the body; any other
    // inflates it.
    EXPECT_EQ(Failure, "");
    EXPECT_EQ(Reply->Compression(), C.Level);
    // The reply is compressed at that level without the compressor
    // refusing it.
    EXPECT_EQ(CommsFailure([&] { BuildFrame(*Reply, 0, Body, Reply->Compression()); }), "");
    EXPECT_EQ(Reply->WriteStream()->Compression(), C.Level);
  }
  // Without adaptive compression the request keeps its own level.
  TCommsEnd Client;
  // A manager without adaptive compression ignores the received field, so the level set before
  // reading survives StartReading.
  auto Reply = Client.Manager->GetNewRequest();
  Reply->SetCompression(2);
  LoadReceived(*Reply, Sent);
  Reply->StartReading();
  EXPECT_EQ(Reply->Compression(), 2);
}

// 2 MiB of zeros compresses to under 64 KiB on the wire, so the limit can only be hit while
// inflating. At a 1 MiB maximum StartReading fails with the size error and gives back the inflate
// buffer.
TEST(CommsFrameTest, InflatingStopsAtTheReceiversFrameSizeAndDamageGives1201) {
  TCommsEnd Sender;
  auto Request = Sender.Manager->GetNewRequest();
  const std::vector<uint8_t> Zeros(2 << 20, 0);
  BuildFrame(*Request, 250, Zeros, 6);
  const std::vector<uint8_t> Sent = StreamBytes(*Request->WriteStream());
  ASSERT_LT(Sent.size(), 65536u);

  TCommsEnd Receiver;
  Receiver.Manager->SetMaxFrameSize(1 << 20);
  auto Reply = Receiver.Manager->GetNewRequest();
  LoadReceived(*Reply, Sent);
  EXPECT_EQ(CommsFailure([&] { Reply->StartReading(); }), "The stream size received is invalid");
  EXPECT_EQ(Reply->CompressStream()->Capacity(), 0) << "the scratch space is given back";

  // At the default maximum the same bytes inflate to the full 2 MiB body.
  Receiver.Manager->SetMaxFrameSize(TQRVCommsManager::DefaultMaxFrameSize);
  LoadReceived(*Reply, Sent);
  Reply->StartReading();
  EXPECT_EQ(Reply->ReadStream()->BodySize(), 2 << 20);

  std::vector<uint8_t> Damaged = Sent;
  // Inverting eight bytes from offset 40, inside the compressed body after the 32-byte header,
  // makes inflating fail with an engine error, which CommsFailure renders starting "#1201".
  for (size_t I = 40; I < 48; ++I) Damaged[I] ^= 0xFF;
  LoadReceived(*Reply, Damaged);
  EXPECT_EQ(CommsFailure([&] { Reply->StartReading(); }).substr(0, 5), "#1201");
}

// One body carries every field type, and each read must stay within the unaligned size, not the
// padded one.
TEST(CommsBodyReadTest, ReadsTakeOnlyFieldsThatAreWholeInTheBody) {
  for (int32_t CharSet : {1, 0}) {
    SCOPED_TRACE("charset " + std::to_string(CharSet));
    TCommsEnd End(CharSet);
    auto Request = End.Manager->GetNewRequest();
    Request->StartWriting(250);
    TQRVCommsMemoryStream& W = *Request->Stream();
    W.WriteByte(200);
    W.WriteBoolean(true);
    W.WriteInteger(-5);
    W.WriteLongWord(4000000000u);
    W.WriteLargeInt(-9000000000LL);
    W.WriteDouble(2.5);
    W.WriteCurrency(Currency::FromRaw(22300));
    W.WriteString(u"Gr\u00fc\u00dfe");
    const uint8_t Three[3] = {7, 8, 9};
    W.Write(Three, 3);
    Request->FinishWriting();
    const std::vector<uint8_t> Whole = StreamBytes(*Request->WriteStream());
    const int32_t Unaligned = Request->WriteStream()->UnalignedSize();

    auto ReadAll = [](TQRVCommsMemoryStream& R) {
      EXPECT_EQ(R.ReadBodyByte(), 200);
      EXPECT_TRUE(R.ReadBodyBoolean());
      EXPECT_EQ(R.ReadBodyInteger(), -5);
      EXPECT_EQ(R.ReadBodyLongWord(), 4000000000u);
      EXPECT_EQ(R.ReadBodyLargeInt(), -9000000000LL);
      EXPECT_EQ(R.ReadBodyDouble(), 2.5);
      EXPECT_EQ(R.ReadBodyCurrency().Value, 22300);
      EXPECT_EQ(R.ReadBodyString(), u"Gr\u00fc\u00dfe");
      EXPECT_EQ(R.ReadBodyBytes(3), (TQRVBytes{7, 8, 9}));
    };
    auto Reply = End.Manager->GetNewRequest();
    LoadReceived(*Reply, Whole);
    Reply->StartReading();
    ReadAll(*Reply->ReadStream());
    EXPECT_EQ(Reply->ReadStream()->Available(), 0);

    // Every cut short of the whole body fails the reads with the one error.
    for (int32_t Cut = 32; Cut < Unaligned; ++Cut) {
      SCOPED_TRACE("cut at " + std::to_string(Cut));
      // Each cut sets the unaligned size to Cut and the aligned size to Cut rounded up to 8, then
      // truncates there. At Cut 33 the frame is 40 bytes with one body byte counted, and the
      // padding still holds the original field bytes, so only a check against the unaligned size
      // makes the reads past that byte fail.
      std::vector<uint8_t> Short = WithFrameInt32(WithFrameInt32(Whole, 20, Cut), 16, RoundUpToMultiple(Cut, 8));
      Short.resize(static_cast<size_t>(RoundUpToMultiple(Cut, 8)));
      LoadReceived(*Reply, Short);
      Reply->StartReading();
      EXPECT_EQ(CommsFailure([&] { ReadAll(*Reply->ReadStream()); }), "The message received is incomplete or invalid");
    }

    // Counts that are negative or longer than what is left.
    for (int32_t Count : {-1, INT_MIN, 3, INT_MAX}) {
      SCOPED_TRACE("count " + std::to_string(Count));
      Request->StartWriting(250);
      // The body is a length prefix of Count followed by a single byte 65. Negative counts and
      // counts longer than the one remaining byte both make ReadBodyString throw.
      Request->Stream()->WriteInteger(Count);
      Request->Stream()->WriteByte(65);
      Request->FinishWriting();
      LoadReceived(*Reply, StreamBytes(*Request->WriteStream()));
      Reply->StartReading();
      EXPECT_THROW(Reply->ReadStream()->ReadBodyString(), EQRVCommsBodyException);
      // Rewinding to the body start shows the prefix was written as given. After
      // ReadBodyBytes(Count) throws, the next read still finds the byte 65, so a refused read
      // leaves the position where it was.
      Reply->ReadStream()->SetPosition(32);
      EXPECT_EQ(Reply->ReadStream()->ReadBodyInteger(), Count);
      EXPECT_THROW(Reply->ReadStream()->ReadBodyBytes(Count), EQRVCommsBodyException);
      EXPECT_EQ(Reply->ReadStream()->ReadBodyBytes(1), TQRVBytes{65});
    }
  }
}

TEST(CommsTraceTest, RequestAndReplyRecordsRoundTripThroughAStream) {
  TQRVSystemTime Local{};
  Local.Year = 2026;
  Local.Month = 3;
  Local.Day = 14;
  Local.Hour = 15;
  Local.Minute = 9;
  Local.Second = 26;
  Local.Milliseconds = 535;
  // Local and UTC time are both fixed, so the trace's DateTime is known exactly.
  test::FixedClock Clock(Local, Local);
  TQRVScopedClockSource Scoped(&Clock);

  TCommsEnd Client;
  auto Request = Client.Manager->GetNewRequest();
  // 100 bytes at level 6 give a header field of 61, which the trace records as its compression.
  BuildFrame(*Request, 33, std::vector<uint8_t>(100, 1), 6);
  Client.Manager->TraceRequest(*Request, u"Orders");
  ASSERT_EQ(Client.Manager->Traces.size(), 1u);
  const TQRVCommsTrace& Sent = *Client.Manager->Traces[0];
  EXPECT_EQ(Sent.DateTime(), SystemTimeToTimestamp(Local));
  EXPECT_EQ(Sent.ElapsedTime(), Request->SendTime());
  EXPECT_EQ(Sent.Compression(), 61);
  EXPECT_EQ(Sent.FunctionCode(), 33);
  EXPECT_EQ(Utf8Text(Sent.FunctionName()), "Open Database");
  // A request trace has no result yet and records -1.
  EXPECT_EQ(Sent.ResultCode(), -1);
  EXPECT_EQ(Sent.Size(), Request->WriteStream()->Size());
  EXPECT_EQ(Utf8Text(Sent.Info()), "Orders");

  TCommsEnd Server;
  auto Answer = Server.Manager->GetNewRequest();
  BuildFrame(*Answer, 1007, {1, 2, 3});
  // The server's answer is loaded into the client's own request, so TraceReply takes the function
  // code from that request and the result code from the reply frame's code.
  LoadReceived(*Request, StreamBytes(*Answer->WriteStream()));
  Request->StartReading();
  Client.Manager->TraceReply(*Request);
  ASSERT_EQ(Client.Manager->Traces.size(), 2u);
  const TQRVCommsTrace& Reply = *Client.Manager->Traces[1];
  EXPECT_EQ(Reply.FunctionCode(), 33) << "a reply names the request it answers";
  EXPECT_EQ(Reply.ResultCode(), 1007);
  EXPECT_EQ(Reply.Size(), Request->ReadStream()->Size());
  EXPECT_EQ(Reply.Info(), u"");

  // A round trip through Save and Load gives an equal trace and consumes every saved byte.
  TQRVMemoryStream Stream(1);
  Sent.Save(Stream);
  Stream.SetPosition(0);
  TQRVCommsTrace Loaded;
  Loaded.Load(Stream);
  EXPECT_TRUE(Loaded.Compare(Sent));
  EXPECT_EQ(Loaded.Info(), Sent.Info());
  EXPECT_EQ(Stream.Available(), 0);
  // Info is not compared; every other field is.
  EXPECT_TRUE(Reply.Compare(Reply));
  EXPECT_FALSE(Reply.Compare(Sent));
  TQRVMemoryStream Other(1);
  Sent.Save(Other);
  // The offset assumes Info is saved last as a 4-byte count followed by two bytes per character:
  // "Orders" takes 4 + 6 × 2 = 16 bytes. Overwriting it with "Items" changes only Info, and
  // Compare still holds.
  Other.SetPosition(Other.Size() - 12 - 4);
  Other.WriteString(u"Items");
  Other.SetPosition(0);
  Loaded.Load(Other);
  EXPECT_EQ(Loaded.Info(), u"Items");
  EXPECT_TRUE(Loaded.Compare(Sent));
}

// A request given back with PutRequest waits in the pool, and the next GetNewRequest returns that
// same object and leaves the pool empty.
TEST(CommsPoolTest, RequestsAreReusedAndResetLetsGoOfALargeFrame) {
  TCommsEnd End;
  TQRVCommsManager& Manager = *End.Manager;
  auto First = Manager.GetNewRequest();
  auto Second = Manager.GetNewRequest();
  EXPECT_NE(First.get(), Second.get());
  EXPECT_EQ(First->CommsManager(), &Manager);
  TQRVCommsRequest* Raw = First.get();
  Manager.PutRequest(std::move(First));
  EXPECT_EQ(Manager.PooledRequests(), 1);
  auto Again = Manager.GetNewRequest();
  EXPECT_EQ(Again.get(), Raw);
  EXPECT_EQ(Manager.PooledRequests(), 0);

  // A 3 MiB uncompressed body makes the write buffer grow to at least that size.
  BuildFrame(*Again, 250, std::vector<uint8_t>(3 << 20, 0x33));
  EXPECT_GE(Again->WriteStream()->Capacity(), 3 << 20);
  // A copy holds the same frame.
  TQRVCommsMemoryStream Copy(&Manager);
  // Besides the bytes, Assign carries over the size fields, code and signature.
  Copy.Assign(*Again->WriteStream());
  EXPECT_TRUE(StreamBytes(Copy) == StreamBytes(*Again->WriteStream()));
  EXPECT_EQ(Copy.AlignedSize(), Again->WriteStream()->AlignedSize());
  EXPECT_EQ(Copy.UnalignedSize(), Again->WriteStream()->UnalignedSize());
  EXPECT_EQ(Copy.Code(), 250);
  EXPECT_TRUE(Copy.Signature().Compare(Again->WriteStream()->Signature()));
  // Compressing a large body leaves no scratch memory behind either.
  BuildFrame(*Again, 250, std::vector<uint8_t>(3 << 20, 0x33), 6);
  EXPECT_LT(Again->WriteStream()->Size(), 65536);
  EXPECT_EQ(Again->CompressStream()->Capacity(), 0);
  // StartWriting shrinks the write buffer back to 8192 bytes holding only a fresh 32-byte header
  // with the new code and compression field 0, and makes it the current stream.
  Again->StartWriting(1);
  EXPECT_EQ(Again->WriteStream()->Capacity(), 8192);
  EXPECT_EQ(Again->WriteStream()->Size(), 32);
  EXPECT_EQ(Again->WriteStream()->Code(), 1);
  EXPECT_EQ(Again->WriteStream()->Compression(), 0);
  EXPECT_EQ(Again->Stream(), Again->WriteStream());
}

}  // namespace
}  // namespace qrv

#pragma GCC diagnostic pop
