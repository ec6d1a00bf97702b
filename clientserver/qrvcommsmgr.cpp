// The frame, its requests, progress and trace records. The transfers of
// the comms manager are in qrvcommsmgr_transfer.cpp.
#include "clientserver/qrvcommsmgr.h"

#include <algorithm>

#include "engine/qrvsettings.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvfunc.h"

namespace qrv {

namespace {

constexpr int32_t FrameHeaderSize = TQRVCommsMemoryStream::HeaderSize;

}  // namespace

int32_t CommsRequestedLevel(int32_t CompressionField) {
  // The field is peer data: any 32-bit value may come.
  const int32_t Requested = CompressionField < 10 ? CompressionField : CompressionField / 10;
  return std::clamp(Requested, 0, 9);
}

int32_t CommsUsedLevel(int32_t CompressionField) {
  return CompressionField < 10 ? CompressionField : CompressionField % 10;
}

// ---------------------------------------------------------------- frame

TQRVCommsMemoryStream::TQRVCommsMemoryStream(TQRVCommsManager* CommsManager)
    : TQRVMemoryStream(CommsManager->EngineManagerSettings()->CharacterSet()),
      FCommsManager(CommsManager),
      FSignature(std::make_unique<TQRVDigest>()) {
  const TQRVEngineManagerSettings& Settings = *CommsManager->EngineManagerSettings();
  FSignature->Assign(Settings.SignatureDigest());
  InitEncryption(Settings.CommsEncryptionPasswordDigest());
  SetBlockSize(FrameBlockSize);
  FSenderCharacterSet = CharacterSet();
}

TQRVCommsMemoryStream::~TQRVCommsMemoryStream() = default;

void TQRVCommsMemoryStream::Reset() {
  // Only here may the buffer shrink: one large message must not pin its
  // memory for the life of the connection. A buffer of a usual reply (a
  // rows block) is kept, so that a connection does not give back and ask
  // again for the same memory, zeroed anew, with every frame.
  if (Capacity() > KeptCapacity || Capacity() < FrameBlockSize) {
    SetShrinkAllowed(true);
    SetCapacity(FrameBlockSize);
    SetShrinkAllowed(false);
  }
  SetSize(FrameHeaderSize);
  FAlignedSize = FrameHeaderSize;
  FUnalignedSize = FrameHeaderSize;
  FCode = 0;
  FCompression = 0;
  FSenderCharacterSet = CharacterSet();
}

void TQRVCommsMemoryStream::SaveSignature() {
  SetPosition(0);
  FSignature->Save(*this);
}

void TQRVCommsMemoryStream::LoadSignature() {
  SetPosition(0);
  FSignature->Load(*this);
}

void TQRVCommsMemoryStream::WriteHeader() {
  FUnalignedSize = Size();
  FAlignedSize = RoundUpToMultiple(FUnalignedSize, 8);
  SetSize(FAlignedSize);
  SaveSignature();
  WriteInteger(FAlignedSize);
  WriteInteger(FUnalignedSize);
  WriteInteger(FCompression);
  WriteInteger(FCode);
}

void TQRVCommsMemoryStream::ReadHeader() {
  LoadSignature();
  const int32_t SenderSet = FCommsManager->EngineManagerSettings()->SignatureCharacterSet(*FSignature);
  if (SenderSet < 0 || (SenderSet != CharacterSet() && !FCommsManager->InitializingConnection()))
    throw Exception(std::u16string(CommsSignatureInvalid));
  SetPosition(16);
  const int32_t Aligned = ReadInteger();
  const int32_t Unaligned = ReadInteger();
  const int32_t Compression = ReadInteger();
  const int32_t Code = ReadInteger();
  // Sizes drive the receive loop, the decryption and the truncation: a
  // frame that is not whole blocks, claims more body than it holds, or is
  // larger than this receiver takes is refused before any of them runs.
  if (Aligned < FrameHeaderSize || Aligned % 8 != 0 || Aligned > FCommsManager->MaxFrameSize() ||
      Unaligned < FrameHeaderSize || Unaligned > Aligned)
    throw Exception(std::u16string(CommsSizeInvalid));
  FAlignedSize = Aligned;
  FUnalignedSize = Unaligned;
  FCompression = Compression;
  FCode = Code;
  FSenderCharacterSet = SenderSet;
}

void TQRVCommsMemoryStream::EncryptBody() {
  if (BodySize() <= 0) return;
  SetPosition(FrameHeaderSize);
  Encrypt(BodySize());
}

void TQRVCommsMemoryStream::DecryptBody() {
  if (BodySize() <= 0) return;
  SetPosition(FrameHeaderSize);
  Decrypt(BodySize());
}

void TQRVCommsMemoryStream::Assign(const TQRVCommsMemoryStream& Other) {
  if (&Other == this) return;
  Reset();
  SetSize(Other.Size());
  if (Other.Size() > 0) std::copy(Other.Memory(), Other.Memory() + Other.Size(), Memory());
  SetPosition(0);
  FSignature->Assign(*Other.FSignature);
  FAlignedSize = Other.FAlignedSize;
  FUnalignedSize = Other.FUnalignedSize;
  FCompression = Other.FCompression;
  FCode = Other.FCode;
  FSenderCharacterSet = Other.FSenderCharacterSet;
}

void TQRVCommsMemoryStream::DataInvalid() { throw EQRVCommsBodyException(); }

void TQRVCommsMemoryStream::CheckBodyBytes(int64_t Count) const {
  if (Count < 0 || Position() < 0 || Count > int64_t(Size()) - Position()) throw EQRVCommsBodyException();
}

uint8_t TQRVCommsMemoryStream::ReadBodyByte() {
  CheckBodyBytes(1);
  return ReadByte();
}

bool TQRVCommsMemoryStream::ReadBodyBoolean() {
  CheckBodyBytes(1);
  return ReadBoolean();
}

int32_t TQRVCommsMemoryStream::ReadBodyInteger() {
  CheckBodyBytes(4);
  return ReadInteger();
}

uint32_t TQRVCommsMemoryStream::ReadBodyLongWord() {
  CheckBodyBytes(4);
  return ReadLongWord();
}

int64_t TQRVCommsMemoryStream::ReadBodyLargeInt() {
  CheckBodyBytes(8);
  return ReadLargeInt();
}

double TQRVCommsMemoryStream::ReadBodyDouble() {
  CheckBodyBytes(8);
  return ReadDouble();
}

Currency TQRVCommsMemoryStream::ReadBodyCurrency() {
  CheckBodyBytes(8);
  return ReadCurrency();
}

std::u16string TQRVCommsMemoryStream::ReadBodyString() {
  const int32_t Start = Position();
  const int32_t Count = ReadBodyInteger();
  const int64_t UnitSize = CharacterSet() == 1 ? 2 : 1;
  if (Count < 0) throw EQRVCommsBodyException();
  CheckBodyBytes(int64_t(Count) * UnitSize);
  SetPosition(Start);
  std::u16string Value;
  ReadString(Value);
  return Value;
}

TQRVBytes TQRVCommsMemoryStream::ReadBodyBytes(int32_t Count) {
  CheckBodyBytes(Count);
  TQRVBytes Value(static_cast<size_t>(Count));
  if (Count > 0) Read(Value.data(), Count);
  return Value;
}

// ---------------------------------------------------------------- request

TQRVCommsRequest::TQRVCommsRequest(TQRVCommsManager* CommsManager)
    : FCommsManager(CommsManager),
      FWriteStream(std::make_unique<TQRVCommsMemoryStream>(CommsManager)),
      FReadStream(std::make_unique<TQRVCommsMemoryStream>(CommsManager)),
      FCompressStream(std::make_unique<TQRVMemoryStream>(-1)) {
  FWriteStream->Reset();
  FReadStream->Reset();
  // Not allowed to shrink: a stream that may shrink sets its capacity to
  // its size at every write, so the chunks of one inflated or compressed
  // body would each copy the whole of it. Its memory goes back after each
  // use all the same (EmptyScratch).
  FCompressStream->SetBlockSize(TQRVCommsMemoryStream::FrameBlockSize);
}

TQRVCommsRequest::~TQRVCommsRequest() = default;

void TQRVCommsRequest::StartWriting(int32_t Code) {
  FState = cmWriting;
  FWriteStream->Reset();
  FWriteStream->SetCode(Code);
  FWriteStream->SetPosition(FrameHeaderSize);
}

namespace {

// Empties the scratch stream and gives its memory back.
void EmptyScratch(TQRVMemoryStream& Scratch) noexcept {
  try {
    Scratch.SetSize(0);
    Scratch.SetCapacity(0);
  } catch (...) {
  }
}

// Replaces the body of Frame (from 32) with the scratch stream's bytes,
// and empties the scratch stream whatever happens.
void TakeBodyFrom(TQRVCommsMemoryStream& Frame, TQRVMemoryStream& Scratch) {
  struct TEmpty {
    TQRVMemoryStream& S;
    ~TEmpty() { EmptyScratch(S); }
  } Empty{Scratch};
  Frame.SetSize(int64_t(FrameHeaderSize) + Scratch.Size());
  Frame.SetPosition(FrameHeaderSize);
  if (Scratch.Size() > 0) Frame.Write(Scratch.Memory(), Scratch.Size());
}

}  // namespace

void TQRVCommsRequest::FinishWriting() {
  TQRVCommsMemoryStream& Frame = *FWriteStream;
  const int32_t Requested = FCompression;
  const int32_t Body = Frame.BodySize();
  // Small bodies do not pay for compression, and mid-sized ones not for
  // more than the fastest level.
  int32_t Used = 0;
  if (Requested != 0) Used = Body <= 16 ? 0 : Body <= 1024 ? 1 : Requested;
  Frame.SetCompression(Used == Requested ? Used : Used + 10 * Requested);
  if (Used > 0) {
    TQRVMemoryStream& Scratch = *FCompressStream;
    Scratch.SetSize(0);
    Scratch.SetCapacity(Frame.Size());
    try {
      FCommsManager->CompressionManager()->SetCompressionLevel(Used);
      Frame.SetPosition(FrameHeaderSize);
      FCommsManager->CompressionManager()->Compress(Frame, Scratch);
    } catch (...) {
      EmptyScratch(Scratch);
      throw;
    }
    TakeBodyFrom(Frame, Scratch);
  }
  Frame.WriteHeader();
  if (FCommsManager->EncryptsCode(Frame.Code())) Frame.EncryptBody();
}

void TQRVCommsRequest::StartReading() {
  FState = cmReading;
  TQRVCommsMemoryStream& Frame = *FReadStream;
  if (FCommsManager->EncryptsCode(Frame.Code())) Frame.DecryptBody();
  Frame.SetSize(Frame.UnalignedSize());
  if (FCommsManager->AdaptiveCompression()) FCompression = CommsRequestedLevel(Frame.Compression());
  if (CommsUsedLevel(Frame.Compression()) != 0) {
    TQRVMemoryStream& Scratch = *FCompressStream;
    Scratch.SetSize(0);
    Scratch.SetCapacity(Frame.Size());
    bool Fits = false;
    try {
      Frame.SetPosition(FrameHeaderSize);
      // A few bytes of zlib can stand for gigabytes: the body may not
      // inflate beyond what this receiver would take as a frame.
      Fits = FCommsManager->CompressionManager()->DecompressAtMost(
          Frame, Scratch, int64_t(FCommsManager->MaxFrameSize()) - FrameHeaderSize);
    } catch (...) {
      EmptyScratch(Scratch);
      throw;
    }
    if (!Fits) {
      EmptyScratch(Scratch);
      FCommsManager->CommsError(std::u16string(CommsSizeInvalid));
    }
    TakeBodyFrom(Frame, Scratch);
  }
  Frame.SetPosition(FrameHeaderSize);
}

// ---------------------------------------------------------------- progress

void TQRVCommsProgressInfo::Reset() {
  TQRVProgressInfo::Reset();
  FNumBytes = 0;
}

std::unique_ptr<TQRVProgressInfo> TQRVCommsProgress::CreateProgressInfo() {
  return std::make_unique<TQRVCommsProgressInfo>();
}

uint32_t TQRVCommsProgress::GetTicks() {
  TQRVEnvironment* Environment = FCommsManager->Environment();
  return Environment ? Environment->TickCount() : TickCount32();
}

uint32_t TQRVCommsProgress::GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) const {
  return TQRVEnvironment::CalcElapsedTime(StartTicks, EndTicks);
}

bool TQRVCommsSendProgress::DoProgress() {
  FCommsManager->DoSendProgress(CommsInfo().NumBytes(), CommsInfo().PercentDone());
  return true;
}

bool TQRVCommsReceiveProgress::DoProgress() {
  FCommsManager->DoReceiveProgress(CommsInfo().NumBytes(), CommsInfo().PercentDone());
  return true;
}

// ---------------------------------------------------------------- trace

std::u16string TQRVCommsTrace::FunctionName() const { return FunctionCodeToName(FFunctionCode); }

void TQRVCommsTrace::Assign(const TQRVCommsTrace& Other) {
  FDateTime = Other.FDateTime;
  FElapsedTime = Other.FElapsedTime;
  FCompression = Other.FCompression;
  FFunctionCode = Other.FFunctionCode;
  FResultCode = Other.FResultCode;
  FSize = Other.FSize;
  FInfo = Other.FInfo;
}

bool TQRVCommsTrace::Compare(const TQRVCommsTrace& Other) const {
  return FDateTime == Other.FDateTime && FElapsedTime == Other.FElapsedTime && FCompression == Other.FCompression &&
         FFunctionCode == Other.FFunctionCode && FResultCode == Other.FResultCode && FSize == Other.FSize;
}

void TQRVCommsTrace::Save(TQRVMemoryStream& Stream) const {
  Stream.WriteLargeInt(FDateTime);
  Stream.WriteInteger(static_cast<int32_t>(FElapsedTime));
  Stream.WriteInteger(FCompression);
  Stream.WriteInteger(FFunctionCode);
  Stream.WriteInteger(FResultCode);
  Stream.WriteInteger(FSize);
  Stream.WriteString(FInfo);
}

void TQRVCommsTrace::Load(TQRVMemoryStream& Stream) {
  FDateTime = Stream.ReadLargeInt();
  FElapsedTime = static_cast<uint32_t>(Stream.ReadInteger());
  FCompression = Stream.ReadInteger();
  FFunctionCode = Stream.ReadInteger();
  FResultCode = Stream.ReadInteger();
  FSize = Stream.ReadInteger();
  Stream.ReadString(FInfo);
}

}  // namespace qrv
