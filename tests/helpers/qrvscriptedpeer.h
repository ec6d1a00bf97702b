// A scripted server for the client side of the protocol: a loopback
// listener that serves one connection at a time, reads every frame with
// the comms manager, records it, and answers from a script. What the
// script leaves alone gets the plain answers of a server: a connect reply
// (with the peer's version, handle and unique ID), an empty reply to
// reconnect and login, nothing to ping, the end of the connection for
// logout, and 1103 for anything else.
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
#include "clientserver/qrvsocket.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrvcurrency.h"
#include "foundation/qrverror.h"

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
  void RaiseCommsError(const std::u16string& Msg) override { throw Exception(Msg); }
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

  TScriptedPeer() {
    FListener.Listen(u"", u"127.0.0.1", false, 0, u"");
    FPort = FListener.LocalPort();
    FThread = std::thread([this] { Run(); });
  }
  ~TScriptedPeer() { Stop(); }
  TScriptedPeer(const TScriptedPeer&) = delete;
  TScriptedPeer& operator=(const TScriptedPeer&) = delete;

  int32_t Port() const { return FPort; }
  void SetScript(TScript Script) {
    std::lock_guard<std::mutex> Guard(FMutex);
    FScript = std::move(Script);
  }

  // What the peer says of itself in its connect reply.
  Currency Version = ProtocolVersion;
  int32_t Build = ProtocolBuild;
  int32_t Handle = 7;
  std::u16string UniqueID = u"{A1B2C3D4-0000-4000-8000-000000000007}";

  std::vector<TPeerFrame> Frames() {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FFrames;
  }
  std::vector<int32_t> Codes() {
    std::vector<int32_t> Result;
    for (const TPeerFrame& F : Frames()) Result.push_back(F.Code);
    return Result;
  }
  // The last received frame with Code.
  TPeerFrame Last(int32_t Code) {
    const std::vector<TPeerFrame> All = Frames();
    for (auto It = All.rbegin(); It != All.rend(); ++It)
      if (It->Code == Code) return *It;
    return {};
  }
  int32_t Connections() const { return FConnections.load(); }
  // Waits (at most a few seconds) until a frame with Code has come.
  bool WaitForCode(int32_t Code) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < Deadline) {
      for (int32_t C : Codes())
        if (C == Code) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Waits until the current connection has ended.
  bool WaitForIdle() {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < Deadline) {
      if (!FServing.load()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  void Stop() {
    if (FStopping.exchange(true)) return;
    FListener.Disconnect();
    {
      std::lock_guard<std::mutex> Guard(FConnectionMutex);
      if (FConnection) FConnection->Disconnect();
    }
    if (FThread.joinable()) FThread.join();
  }

  void Record(TPeerFrame Frame) {
    std::lock_guard<std::mutex> Guard(FMutex);
    FFrames.push_back(std::move(Frame));
  }
  // Receives one frame (waiting up to about two seconds): null when none.
  std::unique_ptr<TQRVCommsRequest> ReceiveFrame(TPeerCommsManager& Comms, int32_t Connection) {
    for (int32_t Attempt = 0; Attempt < 2 && !FStopping.load(); ++Attempt) {
      std::unique_ptr<TQRVCommsRequest> Request;
      bool StayConnected = true;
      Comms.Receive(Request, StayConnected);
      if (!StayConnected || !Request) continue;
      TQRVCommsMemoryStream& In = *Request->ReadStream();
      TPeerFrame Frame;
      Frame.Connection = Connection;
      Frame.RawBody.assign(In.Memory() + TQRVCommsMemoryStream::HeaderSize, In.Memory() + In.Size());
      Request->StartReading();
      Frame.Code = In.Code();
      Frame.Body.assign(In.Memory() + TQRVCommsMemoryStream::HeaderSize, In.Memory() + In.Size());
      Record(std::move(Frame));
      return Request;
    }
    return nullptr;
  }

  Currency ClientVersion = ProtocolVersion;

 private:
  void Run() {
    while (!FStopping.load()) {
      const intptr_t Accepted = FListener.Accept();
      if (Accepted == -1) {
        if (FStopping.load()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const int32_t Connection = ++FConnections;
      {
        std::lock_guard<std::mutex> Guard(FConnectionMutex);
        FConnection = std::make_unique<TQRVSocketWrapper>(Accepted);
      }
      FServing = true;
      try {
        Serve(Connection);
      } catch (...) {
      }
      {
        std::lock_guard<std::mutex> Guard(FConnectionMutex);
        FConnection->Disconnect();
        FConnection.reset();
      }
      FServing = false;
    }
  }

  void Serve(int32_t Connection) {
    TPeerCommsManager Comms(nullptr, &FCompressor, &FSettings);
    Comms.SetTimeout(1);
    Comms.Open(FConnection.get());
    Comms.SetInitializingConnection(true);
    while (!FStopping.load() && FConnection->Connected()) {
      std::unique_ptr<TQRVCommsRequest> Request = ReceiveFrame(Comms, Connection);
      if (!Request) continue;
      TPeerExchange Exchange(*this, Comms, *Request, Connection);
      TScript Script;
      {
        std::lock_guard<std::mutex> Guard(FMutex);
        Script = FScript;
      }
      if (!(Script && Script(Exchange))) Answer(Exchange, Comms);
      if (Exchange.Replied() && Comms.InitializingConnection()) Comms.SetInitializingConnection(false);
      Comms.PutRequest(std::move(Request));
      if (Exchange.Dropped()) return;
    }
  }

  void Answer(TPeerExchange& Exchange, TPeerCommsManager& Comms) {
    switch (Exchange.Code()) {
      case RequestConnect: {
        TQRVConnectRequest Connect;
        Connect.Read(Exchange.Body());
        ClientVersion = Connect.ClientVersion;
        Exchange.Reply(0, [&](TQRVCommsMemoryStream& S) {
          TQRVConnectReply R;
          R.ServerVersion = Version;
          R.ServerBuild = Build;
          R.SessionHandle = Handle;
          R.UniqueID = UniqueID;
          // Written by this peer's version, as a server of that version would.
          R.Write(S, Version < ClientVersion ? Version : ClientVersion);
        });
        Comms.SetEncrypted(Connect.ClientEncrypted);
        break;
      }
      case RequestReconnect:
      case RequestLogin:
        Exchange.Reply(0);
        break;
      case RequestLogout:
        Exchange.Drop();
        break;
      case RequestPing:
        break;
      default:
        Exchange.ReplyError(1103, u"An invalid or unknown request was sent to the server");
        break;
    }
  }

  TQRVSocketWrapper FListener;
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
  TQRVEngineManagerSettings FSettings{nullptr};
  TQRVCompressionManager FCompressor;
};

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
