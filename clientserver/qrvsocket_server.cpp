// The listener, its accept thread and the pooled connection threads.
//
// Who may free a pooled thread, and when (its FPoolState, changed under
// the listener's threads section, or by the thread alone once nobody else
// knows it):
// - psRunning: handed a connection or serving one. While it is in the
//   busy table, Disconnect may claim it; otherwise only the thread itself
//   touches it, and when it ends in this state it frees itself.
// - psIdle: on the idle stack, which owns it; it ends only when the stack
//   is cleared, and the stack frees it.
// - psClaimed: taken out of the busy table by Disconnect, which terminates
//   it, waits for it and frees it.
// - psRetired: ending on its own with FreeOnTerminate set.
// A thread's last touch of the listener is the decrement of
// FNumPoolThreads, which the listener's destructor waits for.
#include "clientserver/qrvsocket.h"

#include <exception>
#include <vector>

#include "foundation/qrvclock.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvstack.h"
#include "platform/qrvplatform_socket.h"

namespace qrv {

namespace {

constexpr uint32_t ThreadsSectionWait = 1;

// A connection that no thread will serve.
void CloseAcceptedSocket(intptr_t Socket) {
  platform::ShutdownSocket(Socket);
  platform::CloseSocket(Socket);
}

}  // namespace

// ------------------------------------------------------ accepted wrapper

TQRVServerClientSocketWrapper::TQRVServerClientSocketWrapper(intptr_t Socket,
                                                             TQRVServerSocketWrapper* ServerSocketWrapper)
    : TQRVSocketWrapper(Socket), FServerSocketWrapper(ServerSocketWrapper) {
  if (FServerSocketWrapper) FServerSocketWrapper->FNumConnections.fetch_add(1);
}

TQRVServerClientSocketWrapper::~TQRVServerClientSocketWrapper() {
  SetOnSocketEvent(nullptr);
  DisconnectQuietly();
  if (!FServerSocketWrapper) return;
  if (FAwaitingThread.exchange(false)) FServerSocketWrapper->ReleaseReservation(this);
  FServerSocketWrapper->FNumConnections.fetch_sub(1);
}

// ---------------------------------------------------------------- listener

TQRVServerSocketWrapper::TQRVServerSocketWrapper(intptr_t ASocket)
    : TQRVServerSocketWrapper(ASocket, MaxBusyThreads) {}

TQRVServerSocketWrapper::TQRVServerSocketWrapper(intptr_t ASocket, int32_t BusyThreads)
    : TQRVSocketWrapper(ASocket),
      FThreadStack(std::make_unique<TQRVThreadStack>()),
      FThreads(std::make_unique<TQRVHandleObjects>(BusyThreads, false)) {}

TQRVServerSocketWrapper::~TQRVServerSocketWrapper() {
  // The accept thread reads the events: it goes first.
  DisconnectQuietly();
  SetOnSocketEvent(nullptr);
  // A thread whose refused connection was still ending may park after the
  // stack was cleared, so clear until no pooled thread runs any more.
  for (;;) {
    try {
      FThreadStack->Clear();
    } catch (...) {
    }
    if (FNumPoolThreads.load() <= 0) break;
    SleepMS(1);
  }
}

int32_t TQRVServerSocketWrapper::ActiveThreads() const { return FNumThreads.load(); }

int32_t TQRVServerSocketWrapper::IdleThreads() const { return FNumIdle.load(); }

void TQRVServerSocketWrapper::Listen(const std::u16string& Host, const std::u16string& Address, bool NoDelay,
                                     uint16_t Port, const std::u16string& Service) {
  TQRVSocketWrapper::Listen(Host, Address, NoDelay, Port, Service);
  if (!Connected()) return;
  try {
    FDataServerAcceptThread = Create<TQRVServerAcceptThread>(false, this);
  } catch (...) {
    try {
      TQRVSocketWrapper::Disconnect();
    } catch (...) {
    }
    throw;
  }
}

intptr_t TQRVServerSocketWrapper::AcceptConnection() { return TQRVSocketWrapper::Accept(); }

intptr_t TQRVServerSocketWrapper::Accept() {
  // The accept thread calls again at once after -1: every -1 that is no
  // hand-over waits first, so the thread never spins.
  if (FDisconnecting.load()) {
    SleepMS(AcceptRetryWait);
    return -1;
  }
  const intptr_t Socket = AcceptConnection();
  if (Socket == -1) {
    // EMFILE, ENFILE, ENOBUFS...: the listener is still there to retry on.
    if (!FDisconnecting.load() && Connected()) SleepMS(AcceptRetryWait);
    return -1;
  }
  // Reserve a busy slot before anything is handed over, so that a full
  // table or a listener going down closes the connection here and now,
  // instead of leaving a thread that can neither serve nor park.
  bool Refused = false;
  uint32_t Generation = 0;
  {
    TQRVWriteLock Guard(FThreadsSection, ThreadsSectionWait);
    Refused = FDisconnecting.load() || FNumThreads.load() + FNumReserved.load() >= FThreads->MaximumSize();
    if (!Refused) {
      FNumReserved.fetch_add(1);
      Generation = FGeneration;
    }
  }
  if (Refused) {
    CloseAcceptedSocket(Socket);
    return -1;
  }
  std::unique_ptr<TQRVServerClientSocketWrapper> Wrapper;
  try {
    Wrapper = GetSocketWrapper(Socket);
  } catch (...) {
    FNumReserved.fetch_sub(1);
    CloseAcceptedSocket(Socket);
    throw;
  }
  if (!Wrapper) {
    FNumReserved.fetch_sub(1);
    CloseAcceptedSocket(Socket);
    return -1;
  }
  // From here on the wrapper gives the reservation back if no thread
  // takes it into the busy table.
  Wrapper->FGeneration = Generation;
  Wrapper->FAwaitingThread.store(true);
  DoSocketEvent(Wrapper.get(), seAccept);
  GetThread(std::move(Wrapper));
  return Socket;
}

std::unique_ptr<TQRVServerClientSocketWrapper> TQRVServerSocketWrapper::GetSocketWrapper(intptr_t Socket) {
  std::unique_ptr<TQRVServerClientSocketWrapper> Result;
  if (FOnGetSocketWrapper) FOnGetSocketWrapper(this, Socket, Result);
  if (!Result) Result = std::make_unique<TQRVServerClientSocketWrapper>(Socket, this);
  return Result;
}

void TQRVServerSocketWrapper::GetThread(std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocket) {
  if (std::unique_ptr<TQRVThread> Idle = FThreadStack->Pop()) {
    auto* Thread = static_cast<TQRVServerClientThread*>(Idle.release());
    FNumIdle.fetch_sub(1);
    Thread->FPoolState.store(TQRVServerClientThread::psRunning);
    Thread->SetClientSocketWrapper(std::move(ClientSocket));
    return;
  }
  TQRVServerClientThread* Thread = nullptr;
  if (FOnGetThread) FOnGetThread(this, ClientSocket, Thread);
  // A supplied thread runs on its own already and is not touched again.
  if (!Thread && ClientSocket) CreateThread(std::move(ClientSocket));
}

void TQRVServerSocketWrapper::CreateThread(std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocket) {
  // The thread may serve, retire and free itself before Create returns.
  Create<TQRVServerClientThread>(false, std::move(ClientSocket)).release();
}

bool TQRVServerSocketWrapper::AddThread(TQRVServerClientThread* Thread) {
  TQRVServerClientSocketWrapper* Connection = Thread->ClientSocketWrapper();
  TQRVWriteLock Guard(FThreadsSection, ThreadsSectionWait);
  if (Connection && Connection->FAwaitingThread.exchange(false)) FNumReserved.fetch_sub(1);
  // A connection from before a Disconnect is not served: the Disconnect
  // may already have ended every busy thread.
  if (!Connection || FDisconnecting.load() || Connection->FGeneration != FGeneration) return false;
  try {
    FThreads->AddObject(Thread);
  } catch (...) {
    return false;  // every busy slot taken
  }
  FNumThreads.fetch_add(1);
  return true;
}

bool TQRVServerSocketWrapper::RemoveThread(TQRVServerClientThread* Thread, bool Park) {
  TQRVWriteLock Guard(FThreadsSection, ThreadsSectionWait);
  if (Thread->FPoolState.load() == TQRVServerClientThread::psClaimed) return false;
  if (FThreads->RemoveObject(Thread)) FNumThreads.fetch_sub(1);
  // A terminated thread is never parked: it would sit on the stack dead
  // and swallow the next connection handed to it.
  if (!Park || Thread->Terminated() || FNumIdle.load() >= FThreadCacheSize.load()) return false;
  FNumIdle.fetch_add(1);
  Thread->FPoolState.store(TQRVServerClientThread::psIdle);
  FThreadStack->Push(std::unique_ptr<TQRVThread>(Thread));
  return true;
}

void TQRVServerSocketWrapper::ThreadLeaving(TQRVServerClientThread* Thread) {
  // Out of the busy table by now, so nobody else changes the state.
  if (Thread->FPoolState.load() == TQRVServerClientThread::psRunning) {
    Thread->FPoolState.store(TQRVServerClientThread::psRetired);
    Thread->SetFreeOnTerminate(true);
  }
}

void TQRVServerSocketWrapper::ReleaseReservation(TQRVServerClientSocketWrapper*) { FNumReserved.fetch_sub(1); }

void TQRVServerSocketWrapper::StopAcceptThread() {
  if (!FDataServerAcceptThread) {
    TQRVSocketWrapper::Disconnect();
    return;
  }
  FDataServerAcceptThread->Terminate();
  // Closing the listening socket releases the blocked accept.
  std::exception_ptr Failure;
  try {
    TQRVSocketWrapper::Disconnect();
  } catch (...) {
    Failure = std::current_exception();
  }
  std::unique_ptr<TQRVServerAcceptThread> Thread = std::move(FDataServerAcceptThread);
  Thread->WaitFor();
  Thread.reset();
  if (Failure) std::rethrow_exception(Failure);
}

void TQRVServerSocketWrapper::Disconnect() {
  Lock();
  struct TRelease {
    TQRVServerSocketWrapper* Self;
    ~TRelease() {
      Self->FDisconnecting.store(false);
      Self->Unlock();
    }
  } Release{this};
  std::vector<TQRVServerClientThread*> Busy;
  {
    TQRVWriteLock Guard(FThreadsSection, ThreadsSectionWait);
    FDisconnecting.store(true);
    // Connections accepted before this point and not yet served are
    // refused by AddThread from now on, also after the Disconnect.
    ++FGeneration;
    int32_t Handle = 0;
    TQRVHandleObject* Object = nullptr;
    while (FThreads->NextObject(Handle, Object)) {
      auto* Thread = static_cast<TQRVServerClientThread*>(Object);
      // A connection thread that disconnects its own listener cannot wait
      // for itself; it leaves the busy table when its work is done.
      if (!Thread->IsCurrentThread()) Busy.push_back(Thread);
    }
    for (TQRVServerClientThread* Thread : Busy) {
      FThreads->RemoveObject(Thread);
      Thread->FPoolState.store(TQRVServerClientThread::psClaimed);
    }
    FNumThreads.fetch_sub(static_cast<int32_t>(Busy.size()));
  }
  // Terminating closes each connection, which ends a blocked receive.
  for (TQRVServerClientThread* Thread : Busy) Thread->Terminate();
  for (TQRVServerClientThread* Thread : Busy) {
    try {
      Thread->WaitFor();
    } catch (...) {
    }
    delete Thread;
  }
  StopAcceptThread();
}

void TQRVServerSocketWrapper::DoThreadStart(TQRVServerClientThread* Thread) {
  if (FOnThreadStart) FOnThreadStart(this, Thread);
}

void TQRVServerSocketWrapper::DoThreadEnd(TQRVServerClientThread* Thread) {
  if (FOnThreadEnd) FOnThreadEnd(this, Thread);
}

void TQRVServerSocketWrapper::DoClientConnect(TQRVSocketWrapper* Socket) {
  if (FOnClientConnect) FOnClientConnect(this, Socket);
}

void TQRVServerSocketWrapper::DoClientDisconnect(TQRVSocketWrapper* Socket) {
  if (FOnClientDisconnect) FOnClientDisconnect(this, Socket);
}

void TQRVServerSocketWrapper::DoClientError(TQRVSocketWrapper* Socket, TQRVSocketError Error, int32_t& ErrorCode) {
  if (FOnClientError) FOnClientError(this, Socket, Error, ErrorCode);
}

void TQRVServerSocketWrapper::ClientSocketEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketEvent SocketEvent) {
  if (SocketEvent == seConnect)
    DoClientConnect(SocketWrapper);
  else if (SocketEvent == seDisconnect)
    DoClientDisconnect(SocketWrapper);
}

void TQRVServerSocketWrapper::ClientErrorEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketError Error,
                                               int32_t& ErrorCode) {
  DoClientError(SocketWrapper, Error, ErrorCode);
}

// ---------------------------------------------------------------- accept thread

TQRVServerAcceptThread::TQRVServerAcceptThread(bool CreateSuspended, TQRVServerSocketWrapper* ServerSocketWrapper)
    : TQRVThread(CreateSuspended), FServerSocketWrapper(ServerSocketWrapper) {}

TQRVServerAcceptThread::~TQRVServerAcceptThread() {
  try {
    Close();
  } catch (...) {
  }
}

void TQRVServerAcceptThread::Execute() {
  while (!Terminated()) {
    // A failed hand-over (a handler that raised, no thread to be had)
    // costs that one connection, never the listener.
    try {
      FServerSocketWrapper->Accept();
    } catch (...) {
      if (!Terminated()) SleepMS(TQRVServerSocketWrapper::AcceptRetryWait);
    }
  }
}

// ---------------------------------------------------------------- connection thread

TQRVServerClientThread::TQRVServerClientThread(bool CreateSuspended,
                                               std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocketWrapper)
    : TQRVThread(true), FEvent(std::make_unique<TQRVEvent>()), FNewThread(true), FCreateSuspended(CreateSuspended) {
  SetClientSocketWrapper(std::move(ClientSocketWrapper));
}

TQRVServerClientThread::~TQRVServerClientThread() {
  try {
    Close();
  } catch (...) {
  }
  // A thread freed without having run to its end still counts with its
  // listener.
  if (FCounted) {
    FCounted = false;
    if (TQRVServerSocketWrapper* Server = FServerSocketWrapper.load()) Server->FNumPoolThreads.fetch_sub(1);
  }
}

void TQRVServerClientThread::AfterConstruction() {
  TQRVThread::AfterConstruction();
  if (!FCreateSuspended) Resume();
}

TQRVServerClientSocketWrapper* TQRVServerClientThread::ClientSocketWrapper() const {
  std::lock_guard<std::mutex> Guard(FWrapperMutex);
  return FClientSocketWrapper.get();
}

void TQRVServerClientThread::SetClientSocketWrapper(std::unique_ptr<TQRVServerClientSocketWrapper> Value) {
  TQRVServerClientSocketWrapper* Connection = Value.get();
  if (Connection) {
    Connection->SetOnSocketEvent([this](void*, TQRVSocketWrapper* Wrapper, TQRVSocketEvent Event) {
      DoSocketEvent(Wrapper, Event);
    });
    Connection->SetOnErrorEvent([this](void*, TQRVSocketWrapper* Wrapper, TQRVSocketError Error,
                                       int32_t& ErrorCode) { DoErrorEvent(Wrapper, Error, ErrorCode); });
    // The first listener the thread serves counts it until its Execute
    // ends, so that the listener outlives it.
    if (!FServerSocketWrapper.load() && Connection->ServerSocketWrapper()) {
      FServerSocketWrapper.store(Connection->ServerSocketWrapper());
      FServerSocketWrapper.load()->FNumPoolThreads.fetch_add(1);
      FCounted = true;
    }
  }
  std::unique_ptr<TQRVServerClientSocketWrapper> Previous;
  {
    std::lock_guard<std::mutex> Guard(FWrapperMutex);
    Previous = std::move(FClientSocketWrapper);
    FClientSocketWrapper = std::move(Value);
  }
  Previous.reset();
  if (Connection && !FNewThread.load()) FEvent->Signal();
}

void TQRVServerClientThread::Terminate() {
  TQRVThread::Terminate();
  {
    std::lock_guard<std::mutex> Guard(FWrapperMutex);
    if (FClientSocketWrapper && FClientSocketWrapper->Connected()) {
      try {
        FClientSocketWrapper->Disconnect();
      } catch (...) {
      }
    }
  }
  FEvent->Signal();
}

void TQRVServerClientThread::EndConnection() {
  std::unique_ptr<TQRVServerClientSocketWrapper> Connection;
  {
    std::lock_guard<std::mutex> Guard(FWrapperMutex);
    Connection = std::move(FClientSocketWrapper);
  }
  if (!Connection) return;
  // Nobody waits for the close of a finished connection.
  try {
    Connection->Disconnect();
  } catch (...) {
  }
}

void TQRVServerClientThread::Serve() {}

void TQRVServerClientThread::Execute() {
  TQRVServerSocketWrapper* Server = FServerSocketWrapper.load();
  if (!Server) return;
  std::exception_ptr Failure;
  try {
    Server->DoThreadStart(this);
    while (!Terminated()) {
      if (!FNewThread.exchange(false)) FEvent->WaitFor(platform::Event::WaitWithoutLimit);
      if (Terminated()) break;
      if (Server->AddThread(this)) {
        try {
          Serve();
        } catch (...) {
          // The thread ends with its failure: it must not park.
          EndConnection();
          Server->RemoveThread(this, false);
          throw;
        }
      }
      EndConnection();
      if (!Server->RemoveThread(this, true)) break;
    }
  } catch (...) {
    Failure = std::current_exception();
  }
  // A connection handed over but never served is closed here, while the
  // listener is sure to exist.
  EndConnection();
  try {
    Server->DoThreadEnd(this);
  } catch (...) {
  }
  Server->ThreadLeaving(this);
  FCounted = false;
  // The last touch of the listener: it may be gone right after.
  Server->FNumPoolThreads.fetch_sub(1);
  if (Failure) std::rethrow_exception(Failure);
}

void TQRVServerClientThread::DoSocketEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketEvent SocketEvent) {
  if (TQRVServerSocketWrapper* Server = FServerSocketWrapper.load())
    Server->ClientSocketEvent(SocketWrapper, SocketEvent);
}

void TQRVServerClientThread::DoErrorEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketError Error,
                                          int32_t& ErrorCode) {
  if (TQRVServerSocketWrapper* Server = FServerSocketWrapper.load())
    Server->ClientErrorEvent(SocketWrapper, Error, ErrorCode);
}

}  // namespace qrv
