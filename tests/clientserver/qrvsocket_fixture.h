// Shared pieces of the socket tests: loopback listeners on port 0, an echo
// connection thread, and bounded waits.
//
// Waits here run on the real clock, never through the replaceable sleep,
// because some tests install a recording clock whose sleeps return at
// once. Only a failure ever waits the whole patience.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "clientserver/qrvsocket.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvstream.h"
#include "platform/qrvplatform_text.h"

namespace qrv::sockettest {

inline constexpr int32_t PatienceMS = 20000;

inline bool WaitUntil(const std::function<bool()>& Condition) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PatienceMS);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline std::string Utf8(const std::u16string& Text) { return platform::Utf16ToUtf8(Text); }

// The message of the socket exception Action raises; empty when none.
template <class F>
std::string SocketFailure(F&& Action) {
  try {
    Action();
  } catch (const EQRVSocketException& E) {
    return E.what();
  }
  return {};
}

// Sends every byte of Text.
inline void SendText(TQRVSocketWrapper& Wrapper, std::string_view Text) {
  TQRVMemoryStream Stream(-1);
  Stream.Write(Text.data(), static_cast<int32_t>(Text.size()));
  Stream.SetPosition(0);
  while (Stream.Position() < Stream.Size())
    ASSERT_GT(Wrapper.SendStream(Stream, Stream.Size() - Stream.Position()), 0);
}

// Receives until Bytes have come or the peer has closed.
inline std::string ReceiveText(TQRVSocketWrapper& Wrapper, size_t Bytes) {
  TQRVMemoryStream Stream(-1);
  while (static_cast<size_t>(Stream.Size()) < Bytes) {
    if (!Wrapper.WaitForData(PatienceMS)) break;
    if (Wrapper.ReceiveStream(Stream, static_cast<int32_t>(Bytes) - Stream.Size()) <= 0) break;
  }
  return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
}

// True when the peer closes the connection (a receive gives 0 bytes or
// fails) rather than sending something.
inline bool PeerCloses(TQRVSocketWrapper& Wrapper) {
  if (!Wrapper.WaitForData(PatienceMS)) return false;
  TQRVMemoryStream Stream(-1);
  try {
    return Wrapper.ReceiveStream(Stream, 16) == 0;
  } catch (const EQRVSocketException&) {
    return true;
  }
}

// Aborts an accepted connection that no wrapper holds: the peer gets a
// reset, not an orderly end.
inline void ResetConnection(intptr_t Socket) {
  ASSERT_NE(Socket, -1);
  linger Abort{};
  Abort.l_onoff = 1;
  Abort.l_linger = 0;
  ASSERT_EQ(setsockopt(static_cast<int>(Socket), SOL_SOCKET, SO_LINGER, &Abort, sizeof(Abort)), 0);
  close(static_cast<int>(Socket));
}

inline std::unique_ptr<TQRVClientSocketWrapper> ConnectTo(int32_t Port, const std::u16string& Address = u"127.0.0.1") {
  auto Client = std::make_unique<TQRVClientSocketWrapper>();
  Client->Open(u"", Address, false, PatienceMS, static_cast<uint16_t>(Port), u"");
  return Client;
}

// Sends back whatever arrives until the peer closes.
class TEchoThread : public TQRVServerClientThread {
 public:
  using TQRVServerClientThread::TQRVServerClientThread;
  ~TEchoThread() override { Close(); }

 protected:
  void Serve() override {
    TQRVServerClientSocketWrapper* Connection = ClientSocketWrapper();
    TQRVMemoryStream Buffer(-1);
    try {
      for (;;) {
        Buffer.SetSize(0);
        const int32_t Count = Connection->ReceiveStream(Buffer, 4096);
        if (Count <= 0) return;
        Buffer.SetPosition(0);
        while (Buffer.Position() < Count)
          if (Connection->SendStream(Buffer, Count - Buffer.Position()) <= 0) return;
      }
    } catch (const EQRVSocketException&) {
      // The connection failed: it is over either way.
    }
  }
};

// Counts what a listener does with its threads and hands every new
// connection to a thread of type T (an echo thread by default).
struct TPoolLog {
  std::atomic<int> Made{0};
  std::atomic<int> Started{0};
  std::atomic<int> Ended{0};
  std::atomic<int> Accepted{0};

  template <class T = TEchoThread>
  void Attach(TQRVServerSocketWrapper& Server) {
    Server.SetOnGetThread([this](void*, std::unique_ptr<TQRVServerClientSocketWrapper>& Connection,
                                 TQRVServerClientThread*& Thread) {
      ++Made;
      Thread = Create<T>(false, std::move(Connection)).release();
    });
    Server.SetOnThreadStart([this](void*, TQRVServerClientThread*) { ++Started; });
    Server.SetOnThreadEnd([this](void*, TQRVServerClientThread*) { ++Ended; });
    Server.SetOnSocketEvent([this](void*, TQRVSocketWrapper*, TQRVSocketEvent Event) {
      if (Event == seAccept) ++Accepted;
    });
  }
};

// Listens on 127.0.0.1, port 0; the port it got.
inline int32_t ListenOnLoopback(TQRVSocketWrapper& Server) {
  Server.Listen(u"", u"127.0.0.1", false, 0, u"");
  return Server.LocalPort();
}

}  // namespace qrv::sockettest
