// Shared pieces of the comms manager tests: a manager that records its
// progress reports and traces and raises its comms errors as a plain
// exception, engine settings in either character set, and a loopback
// connection with a manager on each end.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "clientserver/qrvcommsmgr.h"
#include "clientserver/qrvsocket.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrverror.h"
#include "helpers/qrvhextest.h"
#include "helpers/qrvtestdata.h"
#include "platform/qrvplatform_text.h"
#include "qrvsocket_fixture.h"

namespace qrv::commstest {

struct TProgressReport {
  int32_t NumBytes = 0;
  int32_t PercentDone = 0;
  // The reporting thread's tick count at the report (see TStepClock).
  uint32_t Ticks = 0;
};

// Every thread reads its own tick count, which advances by Step at each
// reading, so a transfer's reports fall on known ticks whatever the other
// end of the connection does meanwhile.
class TStepClock : public TQRVClockSource {
 public:
  explicit TStepClock(uint32_t AStep) : Step(AStep) {}
  TQRVSystemTime LocalTime() override { return {}; }
  TQRVSystemTime UTCTime() override { return {}; }
  uint32_t TickCount() override { return Now() += Step; }
  void Sleep(uint32_t) override {}
  // The calling thread's tick count, without advancing it.
  static uint32_t& Now() {
    thread_local uint32_t Ticks = 0;
    return Ticks;
  }
  uint32_t Step = 0;
};

class TTestCommsManager : public TQRVCommsManager {
 public:
  using TQRVCommsManager::TQRVCommsManager;

  std::vector<TProgressReport> SendReports;
  std::vector<TProgressReport> ReceiveReports;
  std::vector<std::unique_ptr<TQRVCommsTrace>> Traces;
  // Called at every time-out; gives up (StayConnected False) when unset.
  std::function<void(bool& StayConnected)> OnTimeout;
  int32_t Timeouts = 0;

 protected:
  void DoTimeout(bool& StayConnected) override {
    ++Timeouts;
    if (OnTimeout)
      OnTimeout(StayConnected);
    else
      StayConnected = false;
  }
  void DoSendProgress(int32_t NumBytes, int32_t PercentDone) override {
    SendReports.push_back({NumBytes, PercentDone, TStepClock::Now()});
  }
  void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) override {
    ReceiveReports.push_back({NumBytes, PercentDone, TStepClock::Now()});
  }
  void RaiseCommsError(const std::u16string& Msg) override { throw Exception(Msg); }
  void DoTrace(TQRVCommsTrace& Trace) override {
    auto Copy = std::make_unique<TQRVCommsTrace>();
    Copy->Assign(Trace);
    Traces.push_back(std::move(Copy));
  }
};

// Settings, compressor and a recording manager of one end.
struct TCommsEnd {
  TQRVEngineManagerSettings Settings{nullptr};
  TQRVCompressionManager Compressor;
  std::unique_ptr<TTestCommsManager> Manager;

  explicit TCommsEnd(int32_t CharacterSet = 1, const std::u16string& Signature = u"") {
    Settings.SetCharacterSet(CharacterSet);
    if (!Signature.empty()) Settings.SetSignature(Signature);
    Manager = std::make_unique<TTestCommsManager>(nullptr, &Compressor, &Settings);
  }
};

// The message of the qrv exception Action raises, "#<code> <msg>" for an
// engine error; empty when none.
template <class F>
std::string CommsFailure(F&& Action) {
  try {
    Action();
  } catch (const EQRVException& E) {
    return "#" + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
  } catch (const Exception& E) {
    return E.what();
  }
  return {};
}

inline std::string Utf8Text(std::u16string_view Text) { return platform::Utf16ToUtf8(std::u16string(Text)); }

inline std::vector<uint8_t> StreamBytes(const TQRVMemoryStream& Stream) {
  return std::vector<uint8_t>(Stream.Memory(), Stream.Memory() + Stream.Size());
}

// Writes Body into a fresh frame of the request and finishes it.
inline void BuildFrame(TQRVCommsRequest& Request, int32_t Code, const std::vector<uint8_t>& Body,
                       int32_t Level = 0) {
  Request.SetCompression(Level);
  Request.StartWriting(Code);
  if (!Body.empty()) Request.Stream()->Write(Body.data(), static_cast<int32_t>(Body.size()));
  Request.FinishWriting();
}

// Puts received bytes into the request's read frame as the receive loop
// does: header validated, body as it came.
inline void LoadReceived(TQRVCommsRequest& Request, const std::vector<uint8_t>& Bytes) {
  TQRVCommsMemoryStream& Frame = *Request.ReadStream();
  Frame.Reset();
  Frame.SetPosition(0);
  Frame.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  Frame.ReadHeader();
}

// The known frames of tests/data/comms_frames.txt by name and character set.
inline const std::map<std::pair<std::string, int32_t>, std::string>& KnownFrames() {
  static const auto Cases = test::ReadHexRecordMap(test::DataPath("comms_frames.txt"));
  return Cases;
}
inline std::vector<uint8_t> KnownBytes(const std::string& Name, int32_t CharacterSet) {
  const auto It = KnownFrames().find({Name, CharacterSet});
  EXPECT_NE(It, KnownFrames().end()) << Name;
  return It == KnownFrames().end() ? std::vector<uint8_t>{} : test::FromHex(It->second);
}

// Stores the little-endian 32-bit Value at Offset (nothing past the end).
inline void PutFrameInt32(std::vector<uint8_t>& Bytes, size_t Offset, int32_t Value) {
  if (Offset + 4 > Bytes.size()) return;
  const auto U = static_cast<uint32_t>(Value);
  for (size_t I = 0; I < 4; ++I) Bytes[Offset + I] = static_cast<uint8_t>(U >> (8 * I));
}
inline std::vector<uint8_t> WithFrameInt32(std::vector<uint8_t> Bytes, size_t Offset, int32_t Value) {
  PutFrameInt32(Bytes, Offset, Value);
  return Bytes;
}

// Sends every byte.
inline void SendRawBytes(TQRVSocketWrapper& Wrapper, const std::vector<uint8_t>& Bytes) {
  sockettest::SendText(Wrapper, std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

// A loopback connection: the client end drives the Sender manager, the
// accepted end the Receiver; both open, with Timeout seconds.
struct TCommsLink {
  TQRVSocketWrapper Listener;
  std::unique_ptr<TQRVClientSocketWrapper> Client;
  std::unique_ptr<TQRVSocketWrapper> Server;
  TCommsEnd SenderEnd;
  TCommsEnd ReceiverEnd;

  explicit TCommsLink(int32_t Timeout = 5, int32_t CharacterSet = 1, const std::u16string& ReceiverSignature = u"")
      : SenderEnd(CharacterSet), ReceiverEnd(CharacterSet, ReceiverSignature) {
    const int32_t Port = sockettest::ListenOnLoopback(Listener);
    Client = sockettest::ConnectTo(Port);
    const intptr_t Accepted = Listener.Accept();
    EXPECT_NE(Accepted, -1);
    Server = std::make_unique<TQRVSocketWrapper>(Accepted);
    Sender().SetTimeout(Timeout);
    Receiver().SetTimeout(Timeout);
    Sender().Open(Client.get());
    Receiver().Open(Server.get());
  }
  TTestCommsManager& Sender() { return *SenderEnd.Manager; }
  TTestCommsManager& Receiver() { return *ReceiverEnd.Manager; }
};

// One random damage of a whole frame: bit flips, a cut, an extreme value
// in a header field or the body, garbage in the body, or bytes after it.
inline std::vector<uint8_t> MutateCommsFrame(const std::vector<uint8_t>& Frame, std::mt19937& Random) {
  static const int32_t Extremes[] = {0, -1, INT_MIN, INT_MAX, 31, 32, 33, 40, 2147483608, 2147483616, 1 << 20, -8};
  std::vector<uint8_t> Bytes = Frame;
  auto Below = [&](size_t N) { return N == 0 ? 0 : static_cast<size_t>(Random() % N); };
  switch (Random() % 5) {
    case 0:  // bit flips
      for (int I = 1 + static_cast<int>(Random() % 4); I > 0 && !Bytes.empty(); --I)
        Bytes[Below(Bytes.size())] ^= static_cast<uint8_t>(1u << (Random() % 8));
      break;
    case 1:  // cut short
      Bytes.resize(Below(Bytes.size()));
      break;
    case 2: {  // an extreme value in a header field or the body
      static const size_t Offsets[] = {16, 20, 24, 28};
      const size_t Offset = Random() % 5 < 4 ? Offsets[Random() % 4] : 32 + Below(Bytes.size() > 36 ? Bytes.size() - 36 : 0);
      PutFrameInt32(Bytes, Offset, Extremes[Random() % (sizeof(Extremes) / sizeof(Extremes[0]))]);
      break;
    }
    case 3:  // garbage in the (zlib) body
      if (Bytes.size() > 32) {
        const size_t Start = 32 + Below(Bytes.size() - 32);
        for (size_t I = Start; I < Bytes.size() && I < Start + 1 + Below(64); ++I) Bytes[I] = static_cast<uint8_t>(Random());
      }
      break;
    default:  // trailing bytes after the frame
      for (size_t I = 1 + Below(100); I > 0; --I) Bytes.push_back(static_cast<uint8_t>(Random()));
      break;
  }
  return Bytes;
}

}  // namespace qrv::commstest
