// The wire frame and the comms manager that moves whole frames over one
// connected socket.
//
// Every message between a remote session and the server is one frame (all
// integers little-endian, signed 32-bit):
//
//   offset  size              field
//   0       16                signature: MD5 digest of the sender's engine
//                             signature (the receiver also accepts the
//                             built-in default's digest)
//   16      4                 aligned size: the whole frame, header
//                             included; a multiple of 8, 32 at least and
//                             at most the receiver's MaxFrameSize
//   20      4                 unaligned size: 32 + the meaningful body
//                             bytes, 32..aligned size
//   24      4                 compression: U when U = R, else U + 10 * R
//                             (R the level the sender asked for, U the one
//                             it used for this body)
//   28      4                 code: the request code; in a reply 0 or the
//                             error code
//   32      aligned size - 32 body (zlib stream when U > 0), then 0 to 7
//                             padding bytes; the whole region is
//                             Blowfish-CBC encrypted (zero chaining vector,
//                             restarted per frame) when the encryption rule
//                             holds
//
// Body fields use TQRVMemoryStream's forms; strings follow the engine's
// character set, so both ends must run with the same one. The encryption
// rule: nothing while the connection is being set up; otherwise every
// frame of an encrypted manager, and login (3), the login callback (9000)
// and its reply (9998) always, because they carry passwords.
//
// What a peer sends is never trusted: the header is validated before any
// memory is committed to the body, the frame grows only as bytes actually
// arrive, inflating stops at MaxFrameSize, and a requested compression
// level taken from a peer is clamped to 0..9.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/qrvprogress.h"
#include "foundation/qrvcommon.h"
#include "foundation/qrvcurrency.h"
#include "foundation/qrvdigest.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstack.h"
#include "foundation/qrvstream.h"

namespace qrv {

class TQRVCommsManager;
class TQRVCompressionManager;
class TQRVEngineManagerSettings;
class TQRVEnvironment;
class TQRVSocketWrapper;

// Texts of the frame's failures. They are plain exceptions handed to
// RaiseCommsError, which each side turns into its own numbered error.
inline constexpr std::u16string_view CommsSignatureInvalid = u"The stream signature received is invalid";
inline constexpr std::u16string_view CommsSizeInvalid = u"The stream size received is invalid";
inline constexpr std::u16string_view CommsSignatureNotReceived = u"The stream signature was not received";
inline constexpr std::u16string_view CommsSendError = u"There was an error while sending the stream";
inline constexpr std::u16string_view CommsReceiveError = u"There was an error while receiving the stream";
inline constexpr std::u16string_view CommsBodyInvalid = u"The message received is incomplete or invalid";
// A session refused because its two ends run with different character
// sets: the client's set, then the server's ("ANSI" or "Unicode").
inline constexpr std::u16string_view CommsCharacterSetMismatch =
    u"The client's character set (%s) is not the server's (%s): both must use the same";

// A received body that does not hold the fields its reader expects: a
// field cut short, a negative count, or a string or byte run longer than
// what is left. The server answers it as an invalid request, the client
// treats it as a lost connection.
class EQRVCommsBodyException : public Exception {
 public:
  EQRVCommsBodyException() : Exception(std::u16string(CommsBodyInvalid)) {}
};

enum TQRVCommsManagerState : uint8_t { cmWriting = 0, cmReading = 1 };

// One frame in memory: the header at 0..31, the body from 32.
class TQRVCommsMemoryStream : public TQRVMemoryStream {
 public:
  static constexpr int32_t HeaderSize = 32;
  static constexpr int32_t FrameBlockSize = 8192;
  // The most memory Reset leaves a frame (one socket chunk).
  static constexpr int32_t KeptCapacity = 65536;

  // In the character set of the manager's engine settings, stamped with
  // their signature digest and keyed with their comms password digest.
  explicit TQRVCommsMemoryStream(TQRVCommsManager* CommsManager);
  ~TQRVCommsMemoryStream() override;

  TQRVCommsManager* CommsManager() const { return FCommsManager; }
  int32_t AlignedSize() const { return FAlignedSize; }
  int32_t UnalignedSize() const { return FUnalignedSize; }
  const TQRVDigest& Signature() const { return *FSignature; }
  int32_t Compression() const { return FCompression; }
  void SetCompression(int32_t Value) { FCompression = Value; }
  int32_t Code() const { return FCode; }
  void SetCode(int32_t Value) { FCode = Value; }
  int32_t BodySize() const { return Size() - HeaderSize; }

  // Pads the frame to a multiple of 8 and writes the header at 0.
  virtual void WriteHeader();
  // Reads and validates the header at 0..31 (the stream must hold them).
  // A signature the receiver does not accept, or sizes that no sound
  // frame has (see the table above), raise the plain exceptions
  // CommsSignatureInvalid / CommsSizeInvalid. The body is not touched:
  // it grows as it is received. While the connection is being set up, a
  // frame signed with the same signature in the other character set is
  // taken (see SenderCharacterSet): its strings cannot be read, but the
  // side that reads it can refuse the session naming both sets.
  virtual void ReadHeader();
  // The character set the frame's signature was taken in: the receiver's
  // own, but for a frame of the other set taken during connection set-up.
  int32_t SenderCharacterSet() const { return FSenderCharacterSet; }

  // Size 32, sizes 32, code and compression 0. The buffer stays when it
  // holds 8192 to KeptCapacity bytes, else goes back to 8192 bytes; the
  // bytes past the size are zero.
  void Reset();
  void SaveSignature();
  void LoadSignature();
  void EncryptBody();
  void DecryptBody();
  void Assign(const TQRVCommsMemoryStream& Other);

  // A frame's body is whole or invalid: any typed read that runs past its
  // end, also one deep inside a value, row or list that the body carries,
  // and a count a list cannot take raise EQRVCommsBodyException instead of
  // reading zeros.
  void DataInvalid() override;

  // Checked reads of a received body at the position: each raises
  // EQRVCommsBodyException rather than giving a default for data that is
  // not there. ReadBodyBytes takes exactly Count bytes.
  uint8_t ReadBodyByte();
  bool ReadBodyBoolean();
  int32_t ReadBodyInteger();
  uint32_t ReadBodyLongWord();
  int64_t ReadBodyLargeInt();
  double ReadBodyDouble();
  Currency ReadBodyCurrency();
  std::u16string ReadBodyString();
  TQRVBytes ReadBodyBytes(int32_t Count);

 private:
  // Raises EQRVCommsBodyException unless Count bytes are left.
  void CheckBodyBytes(int64_t Count) const;

  TQRVCommsManager* FCommsManager = nullptr;  // not owned
  int32_t FAlignedSize = HeaderSize;
  int32_t FUnalignedSize = HeaderSize;
  std::unique_ptr<TQRVDigest> FSignature;
  int32_t FCompression = 0;
  int32_t FCode = 0;
  int32_t FSenderCharacterSet = -1;
};

// One request/reply exchange, reused for both directions.
class TQRVCommsRequest {
 public:
  explicit TQRVCommsRequest(TQRVCommsManager* CommsManager);
  ~TQRVCommsRequest();
  TQRVCommsRequest(const TQRVCommsRequest&) = delete;
  TQRVCommsRequest& operator=(const TQRVCommsRequest&) = delete;

  TQRVCommsManager* CommsManager() const { return FCommsManager; }
  // The level asked for when this request's frames are written.
  int32_t Compression() const { return FCompression; }
  void SetCompression(int32_t Value) { FCompression = Value; }
  TQRVCommsManagerState State() const { return FState; }
  // The write frame while writing, the read frame while reading.
  TQRVCommsMemoryStream* Stream() const { return FState == cmWriting ? FWriteStream.get() : FReadStream.get(); }
  TQRVCommsMemoryStream* WriteStream() const { return FWriteStream.get(); }
  TQRVCommsMemoryStream* ReadStream() const { return FReadStream.get(); }
  TQRVMemoryStream* CompressStream() const { return FCompressStream.get(); }
  uint32_t SendTime() const { return FSendTime; }
  uint32_t ReceiveTime() const { return FReceiveTime; }

  // A fresh write frame with the code, positioned for the body.
  void StartWriting(int32_t Code);
  // Compresses when it pays, writes the header and encrypts by the rule.
  void FinishWriting();
  // Decrypts by the rule, cuts the padding, inflates and positions the
  // read frame at its body. A body that would inflate beyond the
  // manager's MaxFrameSize raises CommsSizeInvalid through the manager;
  // a damaged zlib stream raises 1201.
  void StartReading();

 private:
  friend class TQRVCommsManager;

  TQRVCommsManager* FCommsManager = nullptr;  // not owned
  TQRVCommsManagerState FState = cmWriting;
  int32_t FCompression = 0;
  std::unique_ptr<TQRVCommsMemoryStream> FWriteStream;
  std::unique_ptr<TQRVCommsMemoryStream> FReadStream;
  // Scratch space of compressing and inflating; emptied (memory given
  // back) after each use, so one large body does not pin memory.
  std::unique_ptr<TQRVMemoryStream> FCompressStream;
  uint32_t FSendTime = 0;
  uint32_t FReceiveTime = 0;
};

// The idle requests of a manager; it owns and frees them.
class TQRVCommsRequestStack {
 public:
  void Push(std::unique_ptr<TQRVCommsRequest> Request) { FStack.Push(std::move(Request)); }
  // Null when empty.
  std::unique_ptr<TQRVCommsRequest> Pop() { return FStack.Pop(); }
  int32_t Count() const { return FStack.Count(); }

 private:
  TQRVObjectStack<TQRVCommsRequest> FStack;
};

class TQRVCommsProgressInfo : public TQRVProgressInfo {
 public:
  int32_t NumBytes() const { return FNumBytes; }
  void SetNumBytes(int32_t Value) { FNumBytes = Value; }
  void Reset() override;

 private:
  int32_t FNumBytes = 0;
};

// The progress of one frame's transfer, on the manager's tick count.
// Status and log messages mean nothing here.
class TQRVCommsProgress : public TQRVProgress {
 public:
  explicit TQRVCommsProgress(TQRVCommsManager* CommsManager) : FCommsManager(CommsManager) {}

  TQRVCommsManager* CommsManager() const { return FCommsManager; }
  TQRVCommsProgressInfo& CommsInfo() { return static_cast<TQRVCommsProgressInfo&>(*ProgressInfo()); }

  std::unique_ptr<TQRVProgressInfo> CreateProgressInfo() override;
  uint32_t GetTicks() override;
  uint32_t GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) const override;
  void DoStatusMessage(const std::u16string&) override {}
  void DoLogMessage(const std::u16string&) override {}

 protected:
  TQRVCommsManager* FCommsManager = nullptr;  // not owned
};

class TQRVCommsSendProgress : public TQRVCommsProgress {
 public:
  using TQRVCommsProgress::TQRVCommsProgress;
  bool DoProgress() override;
};

class TQRVCommsReceiveProgress : public TQRVCommsProgress {
 public:
  using TQRVCommsProgress::TQRVCommsProgress;
  bool DoProgress() override;
};

// One traced exchange. The manager reuses one record for every trace; a
// hook that keeps records copies them with Assign.
class TQRVCommsTrace {
 public:
  TQRVCommsTrace() = default;
  virtual ~TQRVCommsTrace() = default;
  TQRVCommsTrace(const TQRVCommsTrace&) = delete;
  TQRVCommsTrace& operator=(const TQRVCommsTrace&) = delete;

  // Local time, milliseconds.
  int64_t DateTime() const { return FDateTime; }
  uint32_t ElapsedTime() const { return FElapsedTime; }
  int32_t Compression() const { return FCompression; }
  int32_t FunctionCode() const { return FFunctionCode; }
  // -1 in a request's record.
  int32_t ResultCode() const { return FResultCode; }
  int32_t Size() const { return FSize; }
  const std::u16string& Info() const { return FInfo; }
  std::u16string FunctionName() const;

  virtual void Assign(const TQRVCommsTrace& Other);
  // Every field but Info.
  virtual bool Compare(const TQRVCommsTrace& Other) const;
  virtual void Save(TQRVMemoryStream& Stream) const;
  virtual void Load(TQRVMemoryStream& Stream);

 private:
  friend class TQRVCommsManager;

  int64_t FDateTime = 0;
  uint32_t FElapsedTime = 0;
  int32_t FCompression = 0;
  int32_t FFunctionCode = 0;
  int32_t FResultCode = 0;
  int32_t FSize = 0;
  std::u16string FInfo;
};

// Moves whole frames over one socket. Client and server derive their own
// managers and decide there what a time-out, a progress step, a failure
// and a trace record mean. One thread at a time uses a manager.
class TQRVCommsManager {
 public:
  // Chunks of one socket call.
  static constexpr int32_t ChunkSize = 65536;
  // The largest frame any receiver accepts: the largest multiple of 8
  // below 0x7FFFFFE0, so that sizes never near the 32-bit limit.
  static constexpr int32_t DefaultMaxFrameSize = 0x7FFFFFD8;
  // Seconds per wait until the owner sets its own.
  static constexpr int32_t DefaultTimeout = 180;

  // None of the three is owned; Environment may be null (the tick count
  // then comes straight from the clock source).
  TQRVCommsManager(TQRVEnvironment* Environment, TQRVCompressionManager* CompressionManager,
                   TQRVEngineManagerSettings* EngineManagerSettings);
  virtual ~TQRVCommsManager();
  TQRVCommsManager(const TQRVCommsManager&) = delete;
  TQRVCommsManager& operator=(const TQRVCommsManager&) = delete;

  TQRVEnvironment* Environment() const { return FEnvironment; }
  TQRVCompressionManager* CompressionManager() const { return FCompressionManager; }
  TQRVEngineManagerSettings* EngineManagerSettings() const { return FEngineManagerSettings; }
  TQRVSocketWrapper* SocketWrapper() const { return FSocketWrapper; }
  bool Opened() const { return FOpened; }
  bool InitializingConnection() const { return FInitializingConnection; }
  void SetInitializingConnection(bool Value) { FInitializingConnection = Value; }
  bool AdaptiveCompression() const { return FAdaptiveCompression; }
  void SetAdaptiveCompression(bool Value) { FAdaptiveCompression = Value; }
  int32_t Compression() const { return FCompression; }
  void SetCompression(int32_t Value) { FCompression = Value; }
  bool Encrypted() const { return FEncrypted; }
  void SetEncrypted(bool Value) { FEncrypted = Value; }
  // Seconds per wait (negative: no limit); also the socket's send
  // time-out while open.
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t Value);
  // The largest frame received (header included), and the largest body
  // an inflated one may have plus 32. Clamped to 32..DefaultMaxFrameSize;
  // a server lowers it until the peer has logged in.
  int32_t MaxFrameSize() const { return FMaxFrameSize; }
  void SetMaxFrameSize(int32_t Value);

  // Attaches (Open) or detaches (Close) the connected socket; neither
  // touches the socket itself.
  void Open(TQRVSocketWrapper* SocketWrapper);
  void Close();

  // A request from the pool, or a new one bound to this manager.
  std::unique_ptr<TQRVCommsRequest> GetNewRequest();
  void PutRequest(std::unique_ptr<TQRVCommsRequest> Request);
  // Frees the pooled requests: their frames keep the character set,
  // signature and key of the settings in force when they were made.
  void DropPooledRequests();
  int32_t PooledRequests() const { return FRequestStack->Count(); }

  // Sends the request's finished write frame. Nothing when not open.
  void Send(TQRVCommsRequest& Request);
  // Receives one frame into the request's read frame; a null Request is
  // taken from the pool and handed to the caller. StayConnected False on
  // return means a time-out hook gave up: a request this call took is
  // then back in the pool and Request null. A failure also gives back a
  // request this call took. Nothing when not open.
  void Receive(std::unique_ptr<TQRVCommsRequest>& Request, bool& StayConnected);

  // Fill the trace record and hand it to DoTrace. A reply's record names
  // the code of the last traced request.
  void TraceRequest(const TQRVCommsRequest& Request, const std::u16string& TraceInfo);
  void TraceReply(const TQRVCommsRequest& Request);
  TQRVCommsTrace& Trace() { return *FTrace; }

  // True when a frame with Code is encrypted on this manager now.
  bool EncryptsCode(int32_t Code) const;
  // RaiseCommsError, and a plain exception should the override return.
  [[noreturn]] void CommsError(const std::u16string& Msg);

 protected:
  friend class TQRVCommsSendProgress;
  friend class TQRVCommsReceiveProgress;

  // May set StayConnected False to stop waiting; True waits another
  // Timeout seconds.
  virtual void DoTimeout(bool& StayConnected) = 0;
  virtual void DoSendProgress(int32_t NumBytes, int32_t PercentDone) = 0;
  virtual void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) = 0;
  // Must raise: the owner's error for a failed transfer.
  virtual void RaiseCommsError(const std::u16string& Msg) = 0;
  virtual void DoTrace(TQRVCommsTrace& Trace) = 0;

  // One socket send of at most ChunkSize bytes: the bytes taken.
  int32_t SendChunk(TQRVCommsMemoryStream& Frame);
  // True when data is ready, False when Timeout seconds passed (or the
  // socket is gone). A failed wait raises through CommsError.
  bool WaitForData();
  // The wait for the next frame: Frame is reset and its first receive,
  // with the manager's time-out, lands in the buffer Frame already has
  // (bytes of it left from the last receive come first, without a wait).
  // False after the time-out; True when bytes came or the connection
  // ended.
  bool WaitForFrame(TQRVCommsMemoryStream& Frame);
  // Completes and validates the 32-byte header after WaitForFrame,
  // waiting as the body does; whatever of the body came in the same
  // receives stays. Returns with StayConnected False when a time-out hook
  // gave up.
  void ReceiveHeader(TQRVCommsMemoryStream& Frame, bool& StayConnected);
  // One socket receive of at most ChunkSize bytes of the frame's body,
  // waiting only when nothing has arrived: the bytes received, 0 when the
  // peer closed or a time-out hook gave up.
  int32_t ReceiveChunk(TQRVCommsMemoryStream& Frame, bool& StayConnected);

 private:
  // Receives one frame after the first byte is ready: True when complete,
  // False when a time-out hook gave up.
  bool ReceiveFrame(TQRVCommsRequest& Request, bool& StayConnected);
  // One receive of up to Count bytes into the frame at its position; waits
  // (with the time-out hook) only while nothing has arrived. The bytes
  // received, 0 when the peer closed, a time-out hook gave up or (InHeader)
  // the wait failed; outside the header a failed wait raises.
  int32_t ReceiveSome(TQRVCommsMemoryStream& Frame, int32_t Count, bool& StayConnected, bool InHeader);
  bool SocketConnected() const;
  // Timeout in milliseconds for the socket calls; negative: no limit.
  int32_t TimeoutMS() const;
  void ReportChunk(TQRVCommsProgress& Progress, const TQRVCommsMemoryStream& Frame, int32_t FrameSize);

  TQRVEnvironment* FEnvironment = nullptr;                      // not owned
  TQRVEngineManagerSettings* FEngineManagerSettings = nullptr;  // not owned
  TQRVCompressionManager* FCompressionManager = nullptr;        // not owned
  TQRVSocketWrapper* FSocketWrapper = nullptr;                  // not owned
  bool FOpened = false;
  bool FInitializingConnection = false;
  bool FAdaptiveCompression = false;
  int32_t FCompression = 0;
  bool FEncrypted = false;
  int32_t FTimeout = DefaultTimeout;
  int32_t FMaxFrameSize = DefaultMaxFrameSize;
  std::unique_ptr<TQRVCommsSendProgress> FSendProgress;
  std::unique_ptr<TQRVCommsReceiveProgress> FReceiveProgress;
  std::unique_ptr<TQRVCommsRequestStack> FRequestStack;
  std::unique_ptr<TQRVCommsTrace> FTrace;
  // Bytes past the last frame received (the start of the next one, from a
  // peer that sent frames back to back); less than KeptCapacity.
  std::vector<uint8_t> FAhead;
};

// The level a compression field says the sender asked for, clamped to
// 0..9, and the level it used (non-zero: the body is a zlib stream).
int32_t CommsRequestedLevel(int32_t CompressionField);
int32_t CommsUsedLevel(int32_t CompressionField);

}  // namespace qrv
