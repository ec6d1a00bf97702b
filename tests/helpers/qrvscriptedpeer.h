// A scripted server for the client side of the protocol: a loopback
// listener that serves one connection at a time, reads every frame with
// the comms manager, records it, and answers from a script. What the
// script leaves alone gets the plain answers of a server: a connect reply
// (with the peer's version, handle and unique ID), an empty reply to
// reconnect and login, nothing to ping, the end of the connection for
// logout, and 1103 for anything else.
//
// The peer is compiled on its own (tests/support), so that the socket
// layer's names never meet those of the components in one unit.
//
// The script may answer with any code or body (also a cut-short one),
// call back first (9000 to 9005, answered by the client), send 9500
// frames, wait, or drop the connection at any step. Waits on the peer's
// side use short time-outs so that a test never hangs on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clientserver/qrvcommsmgr.h"
#include "clientserver/qrvprotocol.h"
#include "foundation/qrvcurrency.h"
#include "foundation/qrverror.h"

namespace qrv {
class TQRVCompressionManager;
class TQRVEngineManagerSettings;
class TQRVSocketWrapper;
}  // namespace qrv

namespace qrv::test {

// One frame the peer received: its code, its body as it travelled (still
// encrypted where it was) and as read.
struct TPeerFrame {
  int32_t Connection = 0;
  int32_t Code = -1;
  std::vector<uint8_t> RawBody;
  std::vector<uint8_t> Body;
};

class TPeerCommsManager : public TQRVCommsManager {
 public:
  using TQRVCommsManager::TQRVCommsManager;

 protected:
  void DoTimeout(bool& StayConnected) override { StayConnected = false; }
  void DoSendProgress(int32_t, int32_t) override {}
  void DoReceiveProgress(int32_t, int32_t) override {}
  void RaiseCommsError(const std::u16string& Msg) override { throw qrv::Exception(Msg); }
  void DoTrace(TQRVCommsTrace&) override {}
};

class TScriptedPeer;

// A request the peer received, and the means to answer it.
class TPeerExchange {
 public:
  using TWriter = std::function<void(TQRVCommsMemoryStream&)>;

  TPeerExchange(TScriptedPeer& Peer, TPeerCommsManager& Comms, TQRVCommsRequest& Request, int32_t Connection)
      : FPeer(Peer), FComms(Comms), FRequest(Request), FConnection(Connection) {}

  int32_t Code() const { return FRequest.ReadStream()->Code(); }
  int32_t Connection() const { return FConnection; }
  // The request body, positioned at its start.
  TQRVCommsMemoryStream& Body() { return *FRequest.ReadStream(); }

  void Reply(int32_t ReplyCode, const TWriter& Writer = nullptr) {
    Send(ReplyCode, Writer);
    FReplied = true;
  }
  // Code, message and (from a peer of 1.09 and later) line and column.
  inline void ReplyError(int32_t ErrorCode, const std::u16string& Msg, int32_t Line = 0, int32_t Column = 0);
  // A reply whose body is exactly these bytes (cut short, say).
  void ReplyBytes(int32_t ReplyCode, const std::vector<uint8_t>& Bytes) {
    Reply(ReplyCode, [&](TQRVCommsMemoryStream& S) {
      if (!Bytes.empty()) S.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    });
  }
  // A frame without waiting for anything (a 9500, say).
  void Send(int32_t FrameCode, const TWriter& Writer = nullptr) {
    std::unique_ptr<TQRVCommsRequest> Out = FComms.GetNewRequest();
    Out->StartWriting(FrameCode);
    if (Writer) Writer(*Out->WriteStream());
    Out->FinishWriting();
    FComms.Send(*Out);
    FComms.PutRequest(std::move(Out));
  }
  // Sends a callback and waits for the client's answer (recorded as well).
  inline TPeerFrame Callback(int32_t CallbackCode, const TWriter& Writer);
  // Ends the connection without a word.
  void Drop() { FDropped = true; }
  bool Dropped() const { return FDropped; }
  bool Replied() const { return FReplied; }

 private:
  TScriptedPeer& FPeer;
  TPeerCommsManager& FComms;
  TQRVCommsRequest& FRequest;
  int32_t FConnection = 0;
  bool FDropped = false;
  bool FReplied = false;
};

class TScriptedPeer {
 public:
  // Returns True when it dealt with the request; False leaves it to the
  // plain answers.
  using TScript = std::function<bool(TPeerExchange& Exchange)>;

  // Listens on a loopback port of its own and serves at once.
  TScriptedPeer();
  ~TScriptedPeer();
  TScriptedPeer(const TScriptedPeer&) = delete;
  TScriptedPeer& operator=(const TScriptedPeer&) = delete;

  int32_t Port() const { return FPort; }
  void SetScript(TScript Script);
  // The settings the peer frames with (signature, comms password); change
  // them before the client connects.
  TQRVEngineManagerSettings& Settings() { return *FSettings; }

  // What the peer says of itself in its connect reply.
  Currency Version = ProtocolVersion;
  int32_t Build = ProtocolBuild;
  int32_t Handle = 7;
  std::u16string UniqueID = u"{A1B2C3D4-0000-4000-8000-000000000007}";
  // The version of the client, from its connect request.
  Currency ClientVersion = ProtocolVersion;

  std::vector<TPeerFrame> Frames();
  std::vector<int32_t> Codes();
  // The last received frame with Code.
  TPeerFrame Last(int32_t Code);
  int32_t Connections() const { return FConnections.load(); }
  // Waits (at most ten seconds) until a frame with Code has come.
  bool WaitForCode(int32_t Code);
  // Waits (at most ten seconds) until no connection is being served.
  bool WaitForIdle();
  // Ends the connection being served and stops listening.
  void Stop();

  // Receives one frame (waiting up to about two seconds) and records it:
  // null when none came.
  std::unique_ptr<TQRVCommsRequest> ReceiveFrame(TPeerCommsManager& Comms, int32_t Connection);

 private:
  void Run();
  void Serve(int32_t Connection);
  void Answer(TPeerExchange& Exchange, TPeerCommsManager& Comms);

  std::unique_ptr<TQRVSocketWrapper> FListener;
  int32_t FPort = 0;
  std::thread FThread;
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FServing{false};
  std::atomic<int32_t> FConnections{0};
  std::mutex FMutex;
  std::mutex FConnectionMutex;
  std::unique_ptr<TQRVSocketWrapper> FConnection;
  TScript FScript;
  std::vector<TPeerFrame> FFrames;
  std::unique_ptr<TQRVEngineManagerSettings> FSettings;
  std::unique_ptr<TQRVCompressionManager> FCompressor;
};

// A loopback port that nobody listens on (it was free a moment ago).
int32_t ClosedLoopbackPort();

inline void TPeerExchange::ReplyError(int32_t ErrorCode, const std::u16string& Msg, int32_t Line, int32_t Column) {
  Reply(ErrorCode, [&](TQRVCommsMemoryStream& S) {
    TQRVErrorReply Error{Msg, Line, Column};
    // A peer below 1.09 knows no position.
    Error.Write(S, FPeer.Version < FPeer.ClientVersion ? FPeer.Version : FPeer.ClientVersion);
  });
}

inline TPeerFrame TPeerExchange::Callback(int32_t CallbackCode, const TWriter& Writer) {
  Send(CallbackCode, Writer);
  std::unique_ptr<TQRVCommsRequest> Answer = FPeer.ReceiveFrame(FComms, FConnection);
  if (!Answer) return {};
  FComms.PutRequest(std::move(Answer));
  return FPeer.Frames().back();
}

}  // namespace qrv::test
