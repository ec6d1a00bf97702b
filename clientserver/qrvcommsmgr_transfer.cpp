// The comms manager: its pool, traces, and the moving of whole frames
// over its socket in chunks, with time-outs and progress.
//
// Failures of the socket layer and of the header reach the owner through
// RaiseCommsError with their own message. Exceptions of the owner's own
// hooks (a time-out hook that gives up by raising, a progress hook) pass
// through unchanged, so they are never wrapped twice.
#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

#include "clientserver/qrvcommsmgr.h"
#include "clientserver/qrvsocket.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvdatetime.h"

namespace qrv {

namespace {

constexpr int32_t FrameHeaderSize = TQRVCommsMemoryStream::HeaderSize;

// The text an exception of a lower layer hands to RaiseCommsError.
std::u16string FailureText(const std::exception& E) {
  if (const auto* Engine = dynamic_cast<const EQRVException*>(&E)) return Engine->ErrorMsg();
  if (const auto* Plain = dynamic_cast<const Exception*>(&E)) return Plain->Message();
  std::u16string Text;
  for (const char* P = E.what(); *P != 0; ++P) Text += static_cast<char16_t>(static_cast<unsigned char>(*P));
  return Text;
}

// Runs Action; its failure becomes the owner's comms error.
template <class F>
auto AsCommsError(TQRVCommsManager& Manager, F&& Action) -> decltype(Action()) {
  std::u16string Failure;
  try {
    return Action();
  } catch (const std::exception& E) {
    Failure = FailureText(E);
  }
  Manager.CommsError(Failure);
}

// Ends a progress run on a failure path: the failure being handled wins
// over one of the report.
void FinishQuietly(TQRVProgress& Progress) noexcept {
  try {
    Progress.Finish();
  } catch (...) {
  }
}

}  // namespace

TQRVCommsManager::TQRVCommsManager(TQRVEnvironment* Environment, TQRVCompressionManager* CompressionManager,
                                   TQRVEngineManagerSettings* EngineManagerSettings)
    : FEnvironment(Environment),
      FEngineManagerSettings(EngineManagerSettings),
      FCompressionManager(CompressionManager),
      FSendProgress(Create<TQRVCommsSendProgress>(this)),
      FReceiveProgress(Create<TQRVCommsReceiveProgress>(this)),
      FRequestStack(std::make_unique<TQRVCommsRequestStack>()),
      FTrace(std::make_unique<TQRVCommsTrace>()) {}

TQRVCommsManager::~TQRVCommsManager() = default;

void TQRVCommsManager::SetTimeout(int32_t Value) {
  FTimeout = Value;
  if (FOpened && FSocketWrapper) FSocketWrapper->SetSendTimeout(std::max(TimeoutMS(), 0));
}

void TQRVCommsManager::SetMaxFrameSize(int32_t Value) {
  FMaxFrameSize = std::clamp(Value, FrameHeaderSize, DefaultMaxFrameSize);
}

int32_t TQRVCommsManager::TimeoutMS() const {
  if (FTimeout < 0) return -1;
  return static_cast<int32_t>(std::min<int64_t>(int64_t(FTimeout) * 1000, std::numeric_limits<int32_t>::max()));
}

void TQRVCommsManager::Open(TQRVSocketWrapper* SocketWrapper) {
  if (FOpened) return;
  FSocketWrapper = SocketWrapper;
  FOpened = true;
  std::vector<uint8_t>().swap(FAhead);
  if (!FSocketWrapper) return;
  // A peer that stops reading must not hold a send for ever.
  FSocketWrapper->SetSendTimeout(std::max(TimeoutMS(), 0));
  // A frame larger than one send goes out in several: without this the
  // last of them would wait for the peer's delayed acknowledgement of the
  // others. A socket that refuses the option still carries frames.
  try {
    FSocketWrapper->SetNoDelay();
  } catch (const std::exception&) {
  }
}

void TQRVCommsManager::Close() {
  if (!FOpened) return;
  FSocketWrapper = nullptr;
  FOpened = false;
  std::vector<uint8_t>().swap(FAhead);
}

bool TQRVCommsManager::SocketConnected() const { return FSocketWrapper != nullptr && FSocketWrapper->Connected(); }

std::unique_ptr<TQRVCommsRequest> TQRVCommsManager::GetNewRequest() {
  std::unique_ptr<TQRVCommsRequest> Request = FRequestStack->Pop();
  if (!Request) Request = std::make_unique<TQRVCommsRequest>(this);
  return Request;
}

void TQRVCommsManager::PutRequest(std::unique_ptr<TQRVCommsRequest> Request) {
  if (Request) FRequestStack->Push(std::move(Request));
}

void TQRVCommsManager::DropPooledRequests() {
  while (FRequestStack->Pop()) {
  }
}

bool TQRVCommsManager::EncryptsCode(int32_t Code) const {
  if (FInitializingConnection) return false;
  return FEncrypted || Code == 3 || Code == 9000 || Code == 9998;
}

void TQRVCommsManager::CommsError(const std::u16string& Msg) {
  RaiseCommsError(Msg);
  throw Exception(Msg);
}

void TQRVCommsManager::ReportChunk(TQRVCommsProgress& Progress, const TQRVCommsMemoryStream& Frame,
                                   int32_t FrameSize) {
  TQRVCommsProgressInfo& Info = Progress.CommsInfo();
  Info.SetNumBytes(Frame.Position());
  Info.SetPercentDone(FrameSize > 0 ? static_cast<int32_t>(int64_t(Frame.Position()) * 100 / FrameSize) : 100);
  Progress.CheckInterval();
}

// ---------------------------------------------------------------- sending

int32_t TQRVCommsManager::SendChunk(TQRVCommsMemoryStream& Frame) {
  const int32_t Count = std::min(ChunkSize, Frame.Size() - Frame.Position());
  const int32_t Sent = AsCommsError(*this, [&] { return FSocketWrapper->SendStream(Frame, Count); });
  ReportChunk(*FSendProgress, Frame, Frame.Size());
  return Sent;
}

void TQRVCommsManager::Send(TQRVCommsRequest& Request) {
  if (!FOpened) return;
  TQRVCommsMemoryStream& Frame = *Request.FWriteStream;
  Request.FSendTime = 0;
  try {
    // Inside: a start report that fails still ends the run.
    FSendProgress->Start();
    Frame.SetPosition(0);
    // A send that moves nothing (the socket went, or an error handler
    // silenced a failure) ends the loop instead of spinning.
    while (FOpened && SocketConnected() && Frame.Position() < Frame.Size())
      if (SendChunk(Frame) <= 0) break;
    if (Frame.Position() != Frame.Size()) CommsError(std::u16string(CommsSendError));
    FSendProgress->CommsInfo().SetNumBytes(Frame.Size());
  } catch (...) {
    FinishQuietly(*FSendProgress);
    Request.FSendTime = FSendProgress->TotalTime();
    throw;
  }
  FSendProgress->Finish();
  Request.FSendTime = FSendProgress->TotalTime();
}

// ---------------------------------------------------------------- receiving

bool TQRVCommsManager::WaitForData() {
  // Bytes of the next frame that came with the last one are ready as they
  // are.
  if (!FAhead.empty()) return true;
  if (!SocketConnected()) return false;
  return AsCommsError(*this, [&] { return FSocketWrapper->WaitForData(TimeoutMS()); });
}

bool TQRVCommsManager::WaitForFrame(TQRVCommsMemoryStream& Frame) {
  Frame.Reset();
  Frame.SetPosition(0);
  if (!FAhead.empty()) {
    Frame.Write(FAhead.data(), static_cast<int32_t>(FAhead.size()));
    std::vector<uint8_t>().swap(FAhead);
    return true;
  }
  if (!SocketConnected()) return false;
  // The receive is the wait: a frame that comes is taken by the call that
  // waited for it, straight into the frame, as much of it as the buffer
  // the frame has holds. Nothing grows before the header is known. The
  // receive writes past the frame's size into its own capacity, whose
  // bytes beyond the size are zero: the size then grows over what came
  // without clearing the buffer's unused rest once more with every frame.
  const int32_t Room = Frame.Capacity();
  int32_t Received = 0;
  bool Came = false;
  try {
    Came = AsCommsError(*this, [&] { return FSocketWrapper->ReceiveWithin(Frame.Memory(), Room, TimeoutMS(), Received); });
  } catch (...) {
    // Whatever a failed receive wrote goes, so the unused rest stays zero.
    Frame.SetSize(Room);
    Frame.SetSize(0);
    throw;
  }
  Frame.SetSize(std::max(Received, 0));
  Frame.SetPosition(Frame.Size());
  return Came;
}

int32_t TQRVCommsManager::ReceiveSome(TQRVCommsMemoryStream& Frame, int32_t Count, bool& StayConnected,
                                      bool InHeader) {
  // What has arrived is taken at once; only a socket with nothing waiting
  // is waited on, so a frame that is there costs one call.
  while (FOpened && SocketConnected() && StayConnected) {
    int32_t Received = 0;
    if (AsCommsError(*this, [&] { return FSocketWrapper->TryReceiveStream(Frame, Count, Received); }))
      return Received;
    bool Waited = false;
    if (InHeader) {
      try {
        Waited = FSocketWrapper->WaitForData(TimeoutMS());
      } catch (const std::exception&) {
        return 0;  // a failed wait: the header did not come
      }
    } else {
      Waited = WaitForData();
    }
    // Also False once the socket has gone; the loop's test ends that.
    if (!Waited && SocketConnected()) DoTimeout(StayConnected);
  }
  return 0;
}

void TQRVCommsManager::ReceiveHeader(TQRVCommsMemoryStream& Frame, bool& StayConnected) {
  // TCP may split any send, the header's 32 bytes too: they are gathered
  // with the same waits as the body. Each receive takes what fits in the
  // frame's buffer, so that the frame grows by nothing before its header
  // is known.
  const int32_t Room = Frame.Capacity();
  while (FOpened && SocketConnected() && Frame.Position() < FrameHeaderSize) {
    if (ReceiveSome(Frame, Room - Frame.Position(), StayConnected, true) <= 0) {
      if (!StayConnected) return;
      break;
    }
  }
  if (Frame.Position() < FrameHeaderSize) CommsError(std::u16string(CommsSignatureNotReceived));
  const int32_t Got = Frame.Position();
  AsCommsError(*this, [&] { Frame.ReadHeader(); });
  // What lies past this frame is the start of the next one (a peer that
  // sent frames back to back): it waits for the next receive.
  const int32_t Aligned = Frame.AlignedSize();
  if (Got > Aligned) {
    FAhead.assign(Frame.Memory() + Aligned, Frame.Memory() + Got);
    Frame.SetSize(Aligned);
  }
  Frame.SetPosition(std::min(Got, Aligned));
}

int32_t TQRVCommsManager::ReceiveChunk(TQRVCommsMemoryStream& Frame, bool& StayConnected) {
  if (!FOpened || !FSocketWrapper) return 0;
  // The frame grows only by what arrives, whatever its header claimed.
  const int32_t Count = std::min(ChunkSize, Frame.AlignedSize() - Frame.Position());
  const int32_t Received = ReceiveSome(Frame, Count, StayConnected, false);
  if (Received > 0) ReportChunk(*FReceiveProgress, Frame, Frame.AlignedSize());
  return Received;
}

bool TQRVCommsManager::ReceiveFrame(TQRVCommsRequest& Request, bool& StayConnected) {
  TQRVCommsMemoryStream& Frame = *Request.FReadStream;
  Request.FReceiveTime = 0;
  bool Complete = false;
  try {
    FReceiveProgress->Start();
    ReceiveHeader(Frame, StayConnected);
    while (FOpened && SocketConnected() && StayConnected && Frame.Position() < Frame.AlignedSize())
      if (ReceiveChunk(Frame, StayConnected) <= 0) break;
    if (StayConnected) {
      if (Frame.Position() != Frame.AlignedSize()) CommsError(std::u16string(CommsReceiveError));
      FReceiveProgress->CommsInfo().SetNumBytes(Frame.Size());
      Complete = true;
    }
  } catch (...) {
    FinishQuietly(*FReceiveProgress);
    Request.FReceiveTime = FReceiveProgress->TotalTime();
    throw;
  }
  FReceiveProgress->Finish();
  Request.FReceiveTime = FReceiveProgress->TotalTime();
  return Complete;
}

void TQRVCommsManager::Receive(std::unique_ptr<TQRVCommsRequest>& Request, bool& StayConnected) {
  if (!FOpened) return;
  const bool Made = !Request;
  if (Made) Request = GetNewRequest();
  StayConnected = true;
  try {
    bool Received = false;
    while (!Received && FOpened && StayConnected && SocketConnected()) {
      if (WaitForFrame(*Request->FReadStream))
        Received = ReceiveFrame(*Request, StayConnected);
      else if (SocketConnected())
        DoTimeout(StayConnected);
    }
    // A connection that went before a frame came must not look like a
    // frame received.
    if (!Received && StayConnected) CommsError(std::u16string(CommsReceiveError));
  } catch (...) {
    if (Made) PutRequest(std::move(Request));
    throw;
  }
  if (!StayConnected && Made) PutRequest(std::move(Request));
}

// ---------------------------------------------------------------- tracing

void TQRVCommsManager::TraceRequest(const TQRVCommsRequest& Request, const std::u16string& TraceInfo) {
  const TQRVCommsMemoryStream& Frame = *Request.FWriteStream;
  FTrace->FDateTime = CurrentTimestamp(false);
  FTrace->FElapsedTime = Request.FSendTime;
  FTrace->FCompression = Frame.Compression();
  FTrace->FFunctionCode = Frame.Code();
  FTrace->FResultCode = -1;
  FTrace->FSize = Frame.Size();
  FTrace->FInfo = TraceInfo;
  DoTrace(*FTrace);
}

void TQRVCommsManager::TraceReply(const TQRVCommsRequest& Request) {
  const TQRVCommsMemoryStream& Frame = *Request.FReadStream;
  FTrace->FDateTime = CurrentTimestamp(false);
  FTrace->FElapsedTime = Request.FReceiveTime;
  FTrace->FCompression = Frame.Compression();
  FTrace->FResultCode = Frame.Code();
  FTrace->FSize = Frame.Size();
  FTrace->FInfo.clear();
  DoTrace(*FTrace);
}

}  // namespace qrv
