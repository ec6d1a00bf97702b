/*
 * Runs a loopback test server on a system-chosen port, serving one accepted connection at a time
 * on a background thread and recording every received frame under a mutex so the test thread can
 * inspect it. Each frame goes first to a test-supplied script; if there is none, or it returns
 * false, Answer gives a default reply. Tests poll the recorded frames with ten-second waits. Stop
 * disconnects both the listener and the live connection so the thread's blocking calls return,
 * then joins it.
 */
#include "helpers/qrvscriptedpeer.h"

#include "clientserver/qrvsocket.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcompress.h"

namespace qrv::test {

TScriptedPeer::TScriptedPeer()
    : FListener(std::make_unique<TQRVSocketWrapper>()),
      FSettings(std::make_unique<TQRVEngineManagerSettings>(nullptr)),
      FCompressor(std::make_unique<TQRVCompressionManager>()) {
  // Port 0 lets the system pick a free port, which is then read into FPort for tests to connect
  // to.
  FListener->Listen(u"", u"127.0.0.1", false, 0, u"");
  FPort = FListener->LocalPort();
  // The thread starts only after the listener and FPort are ready, since Run uses them at once.
  FThread = std::thread([this] { Run(); });
}

TScriptedPeer::~TScriptedPeer() { Stop(); }

void TScriptedPeer::SetScript(TScript Script) {
  std::lock_guard<std::mutex> Guard(FMutex);
  FScript = std::move(Script);
}

std::vector<TPeerFrame> TScriptedPeer::Frames() {
  std::lock_guard<std::mutex> Guard(FMutex);
  // Returns a copy so callers can iterate without holding the lock while the thread keeps
  // appending.
  return FFrames;
}

std::vector<int32_t> TScriptedPeer::Codes() {
  std::vector<int32_t> Result;
  for (const TPeerFrame& F : Frames()) Result.push_back(F.Code);
  return Result;
}

TPeerFrame TScriptedPeer::Last(int32_t Code) {
  const std::vector<TPeerFrame> All = Frames();
  // Searching from the end returns the newest frame with the code; a default-constructed frame
  // means none matched.
  for (auto It = All.rbegin(); It != All.rend(); ++It)
    if (It->Code == Code) return *It;
  return {};
}

namespace {
// Polls every 2 ms and gives up with false after 10 seconds.
bool WaitTenSeconds(const std::function<bool()>& Condition) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < Deadline) {
    if (Condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}
}  // namespace

bool TScriptedPeer::WaitForCode(int32_t Code) {
  return WaitTenSeconds([&] {
    for (int32_t C : Codes())
      if (C == Code) return true;
    return false;
  });
}

bool TScriptedPeer::WaitForIdle() {
  // Run clears FServing once a connection has been torn down.
  return WaitTenSeconds([&] { return !FServing.load(); });
}

void TScriptedPeer::Stop() {
  // The exchange makes Stop run once, so the destructor's call after an explicit Stop does
  // nothing.
  if (FStopping.exchange(true)) return;
  FListener->Disconnect();
  {
    std::lock_guard<std::mutex> Guard(FConnectionMutex);
    if (FConnection) FConnection->Disconnect();
  }
  if (FThread.joinable()) FThread.join();
}

std::unique_ptr<TQRVCommsRequest> TScriptedPeer::ReceiveFrame(TPeerCommsManager& Comms, int32_t Connection) {
  // At most two attempts; a lost connection or empty request falls to the next attempt and then to
  // nullptr, leaving Serve's loop to recheck the connection.
  for (int32_t Attempt = 0; Attempt < 2 && !FStopping.load(); ++Attempt) {
    std::unique_ptr<TQRVCommsRequest> Request;
    bool StayConnected = true;
    Comms.Receive(Request, StayConnected);
    if (!StayConnected || !Request) continue;
    TQRVCommsMemoryStream& In = *Request->ReadStream();
    TPeerFrame Frame;
    Frame.Connection = Connection;
    // RawBody is taken before StartReading and Body after it, so a test sees the payload both as
    // received and as it stands once reading has started.
    Frame.RawBody.assign(In.Memory() + TQRVCommsMemoryStream::HeaderSize, In.Memory() + In.Size());
    Request->StartReading();
    Frame.Code = In.Code();
    Frame.Body.assign(In.Memory() + TQRVCommsMemoryStream::HeaderSize, In.Memory() + In.Size());
    {
      std::lock_guard<std::mutex> Guard(FMutex);
      FFrames.push_back(std::move(Frame));
    }
    return Request;
  }
  return nullptr;
}

void TScriptedPeer::Run() {
  while (!FStopping.load()) {
    const intptr_t Accepted = FListener->Accept();
    // -1 means nothing was accepted; retry after 1 ms unless stopping.
    if (Accepted == -1) {
      if (FStopping.load()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const int32_t Connection = ++FConnections;
    {
      std::lock_guard<std::mutex> Guard(FConnectionMutex);
      // Guarded because Stop disconnects this socket from another thread.
      FConnection = std::make_unique<TQRVSocketWrapper>(Accepted);
    }
    FServing = true;
    // Exceptions are swallowed so cleanup below still runs and the peer keeps accepting.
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

void TScriptedPeer::Serve(int32_t Connection) {
  TPeerCommsManager Comms(nullptr, FCompressor.get(), FSettings.get());
  Comms.SetTimeout(1);
  Comms.Open(FConnection.get());
  // As a server: the first exchange is in clear whatever the client wants.
  Comms.SetInitializingConnection(true);
  while (!FStopping.load() && FConnection->Connected()) {
    std::unique_ptr<TQRVCommsRequest> Request = ReceiveFrame(Comms, Connection);
    if (!Request) continue;
    TPeerExchange Exchange(*this, Comms, *Request, Connection);
    TScript Script;
    {
      std::lock_guard<std::mutex> Guard(FMutex);
      // Copied under the lock so SetScript may replace the script while this exchange runs.
      Script = FScript;
    }
    if (!(Script && Script(Exchange))) Answer(Exchange, Comms);
    // Clear-text mode ends after the first exchange that sent a reply.
    if (Exchange.Replied() && Comms.InitializingConnection()) Comms.SetInitializingConnection(false);
    Comms.PutRequest(std::move(Request));
    // A dropped exchange ends this connection; Run then disconnects it.
    if (Exchange.Dropped()) return;
  }
}

void TScriptedPeer::Answer(TPeerExchange& Exchange, TPeerCommsManager& Comms) {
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
        // Written as a server of the peer's version would.
        R.Write(S, Version < ClientVersion ? Version : ClientVersion);
      });
      // Encryption follows the client's request and is set only after the connect reply.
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
      // Pings get no reply.
      break;
    default:
      Exchange.ReplyError(1103, u"An invalid or unknown request was sent to the server");
      break;
  }
}

int32_t ClosedLoopbackPort() {
  TQRVSocketWrapper Probe;
  Probe.Listen(u"", u"127.0.0.1", false, 0, u"");
  // The port is read while Probe still listens; Probe is destroyed on return.
  return Probe.LocalPort();
}

}  // namespace qrv::test
