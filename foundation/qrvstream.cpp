/*
 * Computes CRC-32 values and provides in-memory stream storage with typed, little-endian reading
 * and writing. The generic TQRVStream helpers (CRC, 32-bit words, copying) use only Read, Write,
 * Position, SetPosition and Size. TQRVMemoryStream keeps one buffer: SetCapacity allocates it,
 * DoSetSize resizes it and clamps the position, and PrepareWrite grows it before each write,
 * leaving the caller to advance FPosition. Strings are length-prefixed (16- or 32-bit) or
 * fixed-length and space-padded, and FCharacterSet picks UTF-16LE or code-page bytes. A short
 * typed read calls DataInvalid and yields an empty or zero value.
 */
#include "foundation/qrvstream.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/qrvblowfish.h"
#include "foundation/qrvdigest.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvtype.h"

namespace qrv {

namespace {

// Caps sizes and capacities because positions, sizes and capacities are held as int32_t.
constexpr int32_t MaxStreamSize = INT32_MAX;
// Chunk size for stream-to-stream copies and stream CRCs; buffers are only min(Count, this) long.
constexpr int32_t TransferSize = 65536;
// The largest buffer a stream emptied without leave to shrink keeps.
constexpr int32_t KeptOnEmptyCapacity = 65536;

// Slice-by-16 tables of the reflected IEEE CRC-32: Tables[0] is the usual
// byte table; Tables[k][b] is byte b's contribution k bytes further on.
// Folding 16 bytes per step gives the same value as the byte-wise loop.
constexpr int CrcSlices = 16;

// Evaluated at compile time. Row 0 runs eight shift steps per byte; each later row pushes the row
// before it through one more zero byte.
constexpr std::array<std::array<uint32_t, 256>, CrcSlices> MakeCrcTables() {
  std::array<std::array<uint32_t, 256>, CrcSlices> T{};
  for (uint32_t I = 0; I < 256; ++I) {
    uint32_t C = I;
    for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
    T[0][I] = C;
  }
  for (uint32_t I = 0; I < 256; ++I)
    for (int S = 1; S < CrcSlices; ++S) T[S][I] = (T[S - 1][I] >> 8) ^ T[0][T[S - 1][I] & 0xFF];
  return T;
}

constexpr auto CrcTables = MakeCrcTables();

// Assembles little-endian whatever the host order: bytes 01 02 03 04 give 0x04030201.
inline uint32_t LoadLE32(const uint8_t* P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}

// The four table look-ups of one 32-bit word whose first byte lies
// Slice + 3 bytes before the end of the step.
inline uint32_t FoldWord(uint32_t W, int Slice) {
  const auto& T = CrcTables;
  // The word's first byte is furthest from the end of the step, so it takes the highest row, Slice
  // + 3.
  return T[Slice + 3][W & 0xFF] ^ T[Slice + 2][(W >> 8) & 0xFF] ^ T[Slice + 1][(W >> 16) & 0xFF] ^
         T[Slice][W >> 24];
}

// Applies no inversion before or after; the caller chooses the start value, and this file's CRC
// functions return the register as it stands.
uint32_t UpdateCRC32(uint32_t Crc, const uint8_t* P, size_t N) {
  while (N >= CrcSlices) {
    // Only the first word carries the running register, because the register lines up with the
    // step's first four bytes. Byte j of the 16 uses row 15 - j: byte 0 takes row 15 through slice
    // 12, byte 15 takes row 0.
    Crc = FoldWord(LoadLE32(P) ^ Crc, 12) ^ FoldWord(LoadLE32(P + 4), 8) ^ FoldWord(LoadLE32(P + 8), 4) ^
          FoldWord(LoadLE32(P + 12), 0);
    P += CrcSlices;
    N -= CrcSlices;
  }
  while (N--) Crc = CrcTables[0][(*P++ ^ Crc) & 0xFF] ^ (Crc >> 8);
  return Crc;
}

// Restores a stream's position on every way out.
class PositionKeeper {
 public:
  explicit PositionKeeper(TQRVStream& Stream) : FStream(Stream), FSaved(Stream.Position()) {}
  ~PositionKeeper() {
    // A destructor must not throw, so a failed restore is dropped.
    try {
      FStream.SetPosition(FSaved);
    } catch (...) {
    }
  }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

 private:
  TQRVStream& FStream;
  int64_t FSaved;
};

// Clamps Count into [0, Limit]: Count 10 with Limit 4 gives 4, and any negative Limit gives 0.
int32_t ClampCount(int64_t Count, int64_t Limit) {
  return static_cast<int32_t>(std::max<int64_t>(0, std::min(Count, Limit)));
}

}  // namespace

void RaiseInvalidStreamPosition() { throw Exception(u"Invalid stream position or count"); }

// With Count 0 the register comes back unchanged and Data is never read.
uint32_t ContinueCRC32(uint32_t Crc, const void* Data, size_t Count) {
  return Count == 0 ? Crc : UpdateCRC32(Crc, static_cast<const uint8_t*>(Data), Count);
}

void RaiseStreamDataInvalid(TQRVMemoryStream& Stream) {
  // The stream is marked invalid before the exception is raised.
  Stream.DataInvalid();
  RaiseInvalidStreamPosition();
}

// Rejects a negative count, or one whose items could not fit in the bytes left. Count 1000 with
// MinItemBytes 8 and 4000 bytes available needs 8000 and raises, so corrupt data cannot make a
// caller size a container past what remains.
int32_t ReadItemCount(TQRVMemoryStream& Stream, int64_t MinItemBytes) {
  const int32_t Count = Stream.ReadInteger();
  const int64_t Available = Stream.Available() > 0 ? Stream.Available() : 0;
  if (Count < 0 || int64_t(Count) * MinItemBytes > Available) RaiseStreamDataInvalid(Stream);
  return Count;
}

// ---------------------------------------------------------------------------
// TQRVStream

int64_t ContinueStreamCRC32(TQRVStream& Stream, int64_t Count, uint32_t& Crc) {
  // Reads nothing and reports 0 when Count is zero or negative.
  if (Count <= 0) return 0;
  std::vector<uint8_t> Chunk(static_cast<size_t>(std::min<int64_t>(Count, TransferSize)));
  int64_t Remaining = Count;
  while (Remaining > 0) {
    const int32_t Got = Stream.Read(Chunk.data(), static_cast<int32_t>(std::min<int64_t>(Remaining, TransferSize)));
    // Stops at the first empty or failed read and keeps what was hashed so far.
    if (Got <= 0) break;
    Crc = UpdateCRC32(Crc, Chunk.data(), static_cast<size_t>(Got));
    Remaining -= Got;
  }
  // Bytes actually hashed; less than Count when the stream ran out early.
  return Count - Remaining;
}

// Count 0 covers the whole stream and larger counts are cut to Size. Hashing always starts at
// position 0, and Keep restores the caller's position on return or throw.
uint32_t TQRVStream::CalculateCRC32(int32_t Count) {
  PositionKeeper Keep(*this);
  const int64_t Wanted = Count == 0 ? Size() : std::min<int64_t>(Count, Size());
  SetPosition(0);
  uint32_t Crc = 0xFFFFFFFFu;
  ContinueStreamCRC32(*this, Wanted, Crc);
  return Crc;
}

// The raw bits are reinterpreted as signed. After a short read Value is 0 and the return value
// gives the bytes read.
int32_t TQRVStream::ReadInteger(int32_t& Value) {
  uint32_t V = 0;
  const int32_t N = ReadLongWord(V);
  Value = static_cast<int32_t>(V);
  return N;
}

int32_t TQRVStream::ReadLongWord(uint32_t& Value) {
  // Header fields are read this way many times per operation: no heap.
  uint8_t B[4] = {};
  const int32_t N = Read(B, 4);
  // A partial read yields 0, never a value built from some of the four bytes.
  Value = N == 4 ? LoadLE32(B) : 0;
  return N;
}

int32_t TQRVStream::WriteInteger(int32_t Value) { return WriteLongWord(static_cast<uint32_t>(Value)); }

int32_t TQRVStream::WriteLongWord(uint32_t Value) {
  // Written low byte first, matching LoadLE32.
  const uint8_t B[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
  return Write(B, 4);
}

// Count 0 copies the whole source from its start; a positive Count copies from the source's
// current position. The result adds up what Write reported.
int64_t TQRVStream::CopyFrom(TQRVStream& Stream, int64_t Count) {
  if (Count == 0) {
    Stream.SetPosition(0);
    Count = Stream.Size();
  }
  if (Count <= 0) return 0;
  std::vector<uint8_t> Buffer(static_cast<size_t>(std::min<int64_t>(Count, TransferSize)));
  int64_t Copied = 0;
  while (Copied < Count) {
    const int32_t Want = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(Buffer.size()), Count - Copied));
    const int32_t Got = Stream.Read(Buffer.data(), Want);
    // Stops once the source has nothing more to give.
    if (Got <= 0) break;
    Copied += Write(Buffer.data(), Got);
  }
  return Copied;
}

// ---------------------------------------------------------------------------
// TQRVMemoryStream: buffer management

TQRVMemoryStream::TQRVMemoryStream(int32_t CharacterSetToUse)
    : FCharacterSet(CharacterSetToUse) {}

TQRVMemoryStream::~TQRVMemoryStream() {
  // Memory handed in through SetMemory is not owned, so it is left to its provider.
  if (FOwnsMemory) std::free(FMemory);
}

// Rounds Value up to a multiple of FBlockSize, capped at MaxStreamSize: with a block of 1024,
// Value 1500 becomes 2048. Growth zeroes the new tail. A smaller request shrinks only when
// FShrinkAllowed, and Value 0 always frees the buffer.
void TQRVMemoryStream::SetCapacity(int32_t Value) {
  if (Value == FCapacity) return;
  if (!FOwnsMemory) throw Exception(u"Cannot reallocate memory stream when stream does not own memory");
  if (Value < 0) RaiseInvalidStreamPosition();
  const int64_t Block = FBlockSize > 0 ? FBlockSize : 1;
  const int64_t Rounded = std::min<int64_t>((Value + Block - 1) / Block * Block, MaxStreamSize);
  // Reached only for Value 0, which drops the buffer and empties the stream.
  if (Rounded <= 0) {
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    FSize = 0;
  } else if (Rounded > FCapacity) {
    auto* P = static_cast<uint8_t*>(std::realloc(FMemory, static_cast<size_t>(Rounded)));
    // A failed realloc leaves the old block in place and the fields unchanged.
    if (!P) throw std::bad_alloc();
    // realloc keeps the old bytes; only the added range is zeroed, so every byte past the size
    // stays zero.
    std::memset(P + FCapacity, 0, static_cast<size_t>(Rounded - FCapacity));
    FMemory = P;
    FCapacity = static_cast<int32_t>(Rounded);
  } else if (FShrinkAllowed && Rounded < FCapacity) {
    auto* P = static_cast<uint8_t*>(std::realloc(FMemory, static_cast<size_t>(Rounded)));
    if (!P) throw std::bad_alloc();
    FMemory = P;
    FCapacity = static_cast<int32_t>(Rounded);
    // The size is cut to the requested Value, not to the rounded capacity.
    FSize = std::min(FSize, Value);
    // Keep the unused tail zero.
    std::memset(FMemory + FSize, 0, static_cast<size_t>(FCapacity - FSize));
  }
}

void TQRVMemoryStream::DoSetSize(int64_t Value) {
  if (Value == FSize) return;
  if (!FOwnsMemory) throw Exception(u"Cannot reallocate memory stream when stream does not own memory");
  if (Value < 0 || Value > MaxStreamSize) RaiseInvalidStreamPosition();
  const auto NewSize = static_cast<int32_t>(Value);
  // A shrink that keeps the buffer clears the cut bytes, so a later growth
  // reads zeros rather than old data.
  if (NewSize < FSize && FMemory && NewSize < FCapacity)
    std::memset(FMemory + NewSize, 0, static_cast<size_t>(std::min(FSize, FCapacity) - NewSize));
  // Growth asks for half the capacity again at least, still in block
  // steps: a record written piece by piece into a small-block stream
  // would otherwise be copied once per block, quadratic in its length.
  int64_t Wanted = NewSize;
  if (NewSize > FCapacity) {
    // Capacity 1000 asked for 1001 requests 1500, and SetCapacity then rounds that to the block
    // size.
    Wanted = std::min<int64_t>(std::max<int64_t>(Wanted, int64_t(FCapacity) * 3 / 2), MaxStreamSize);
  } else if (NewSize == 0 && !FShrinkAllowed && FCapacity <= KeptOnEmptyCapacity) {
    // Values and records empty their stream before every refill: a small
    // block kept (already zeroed above) spares a free and an allocation
    // per refill. Large blocks still go back at once.
    Wanted = FCapacity;
  }
  // Below capacity without FShrinkAllowed, SetCapacity keeps the buffer as it is.
  SetCapacity(static_cast<int32_t>(Wanted));
  FSize = NewSize;
  // Keeps the position inside the new size.
  if (FPosition > FSize) FPosition = FSize;
}

void TQRVMemoryStream::DoSetPosition(int64_t Value) {
  // Clamps into [0, size]: size 10 asked for 15 gives 10.
  FPosition = static_cast<int32_t>(std::clamp<int64_t>(Value, 0, FSize));
}

// Unlike DoSetPosition, Seek does not clamp to the size, so it can leave the position past the end
// or below zero. ReadableBytes then yields 0 and PrepareWrite raises for a negative position. Size
// 100 with orEnd and offset -200 gives -100.
int64_t TQRVMemoryStream::Seek(int64_t Offset, TQRVStreamOrigin Origin) {
  int64_t Base = 0;
  switch (Origin) {
    case orBeginning: Base = 0; break;
    case orCurrent: Base = FPosition; break;
    case orEnd: Base = FSize; break;
    default: RaiseInvalidStreamPosition();
  }
  // Bounds the offset before adding it, so the int32_t range check below works on a sum that fits.
  if (Offset > int64_t(INT32_MAX) * 2 || Offset < int64_t(INT32_MIN) * 2) RaiseInvalidStreamPosition();
  const int64_t NewPosition = Base + Offset;
  if (NewPosition > INT32_MAX || NewPosition < INT32_MIN) RaiseInvalidStreamPosition();
  FPosition = static_cast<int32_t>(NewPosition);
  return FPosition;
}

// Adopts the caller's buffer without owning it: any later size or capacity change throws and the
// destructor leaves it alone. Position returns to 0.
void TQRVMemoryStream::SetMemory(void* Value, int32_t Length) {
  if (Length < 0 || (Length > 0 && !Value)) RaiseInvalidStreamPosition();
  if (FOwnsMemory) std::free(FMemory);
  FMemory = static_cast<uint8_t*>(Value);
  FOwnsMemory = false;
  FCapacity = Length;
  FSize = Length;
  FPosition = 0;
}

// Bytes from the position to the end, at most Count: size 10, position 7 and Count 5 give 3.
int32_t TQRVMemoryStream::ReadableBytes(int64_t Count) const {
  if (FPosition < 0 || Count <= 0) return 0;
  return ClampCount(Count, int64_t(FSize) - FPosition);
}

// A short or negative request calls DataInvalid but still returns the clamped count, without
// throwing here.
int32_t TQRVMemoryStream::TypedReadableBytes(int64_t Count) {
  const int32_t N = ReadableBytes(Count);
  if (Count < 0 || N < Count) DataInvalid();
  return N;
}

// Grows the size to cover the write and returns a pointer at the position, which the caller
// advances. The pointer is valid only until the buffer is next resized.
uint8_t* TQRVMemoryStream::PrepareWrite(int64_t Count) {
  if (FPosition < 0 || Count < 0) RaiseInvalidStreamPosition();
  const int64_t End = int64_t(FPosition) + Count;
  if (End > MaxStreamSize) RaiseInvalidStreamPosition();
  if (End > FSize) DoSetSize(End);
  return FMemory + FPosition;
}

int32_t TQRVMemoryStream::Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count) {
  if (Offset < 0 || static_cast<size_t>(Offset) > Buffer.size()) return 0;
  // Count is also cut to the room after Offset in Buffer.
  const int32_t N = ReadableBytes(std::min<int64_t>(Count, int64_t(Buffer.size()) - Offset));
  if (N <= 0) return 0;
  std::memmove(Buffer.data() + Offset, FMemory + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int32_t TQRVMemoryStream::Read(void* Buffer, int32_t Count) {
  const int32_t N = ReadableBytes(Count);
  // A null Buffer reads nothing and leaves the position alone.
  if (N <= 0 || !Buffer) return 0;
  std::memmove(Buffer, FMemory + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int32_t TQRVMemoryStream::Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) {
  // The whole Offset and Count range must lie inside Buffer, or the call raises.
  if (Offset < 0 || Count < 0 || int64_t(Offset) + Count > int64_t(Buffer.size())) RaiseInvalidStreamPosition();
  return Write(Buffer.data() + Offset, Count);
}

int32_t TQRVMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count < 0 || (Count > 0 && !Buffer)) RaiseInvalidStreamPosition();
  const auto* Src = static_cast<const uint8_t*>(Buffer);
  // Only a write that passes the current size can resize, and so move, the buffer a source inside
  // it points into.
  if (FMemory && Src >= FMemory && Src < FMemory + FCapacity && int64_t(FPosition) + Count > FSize) {
    // The source lies in this buffer, which growing may move: copy it out.
    const TQRVBytes Copy(Src, Src + Count);
    return Write(Copy.data(), Count);
  }
  uint8_t* Dest = PrepareWrite(Count);
  if (Count > 0) std::memmove(Dest, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

// Zeroes up to Count bytes from the position (Count 0 means all available) and steps past them.
void TQRVMemoryStream::Clear(int32_t Count) {
  if (FPosition < 0) return;
  const int32_t N = ReadableBytes(Count == 0 ? Available() : Count);
  if (N > 0) std::memset(FMemory + FPosition, 0, static_cast<size_t>(N));
  FPosition += N;
}

// Copies to Destination's position, limited by the bytes here and the room before Destination's
// size. Destination is never grown, and neither position moves.
void TQRVMemoryStream::MoveTo(TQRVMemoryStream& Destination, int32_t Count) {
  if (Destination.FPosition < 0) return;
  int32_t N = ReadableBytes(Count == 0 ? Available() : Count);
  N = ClampCount(N, int64_t(Destination.FSize) - Destination.FPosition);
  if (N > 0) std::memmove(Destination.FMemory + Destination.FPosition, FMemory + FPosition, static_cast<size_t>(N));
}

// Shifts the bytes from the position up to End right by Count; the opened gap keeps its old
// contents and the position stays. Size 20, position 5, Count 4 and UsedSize 30 give End 16,
// moving 11 bytes from 5 to 9.
void TQRVMemoryStream::InsertSpace(int32_t Count, int32_t UsedSize) {
  if (Count <= 0 || FPosition < 0) return;
  // Bytes pushed past the end of the stream are dropped.
  const int64_t End = std::min<int64_t>(UsedSize, int64_t(FSize) - Count);
  if (End <= FPosition) return;
  std::memmove(FMemory + FPosition + Count, FMemory + FPosition, static_cast<size_t>(End - FPosition));
}

// Copies up to Count bytes at the position to MovePos, limited by the bytes readable and by the
// room after MovePos. The position stays where it is.
void TQRVMemoryStream::MoveSpace(int32_t Count, int32_t MovePos) {
  if (Count <= 0 || FPosition < 0 || MovePos < 0) return;
  const int32_t N = ClampCount(std::min<int64_t>(ReadableBytes(Count), int64_t(FSize) - MovePos), Count);
  if (N > 0) std::memmove(FMemory + MovePos, FMemory + FPosition, static_cast<size_t>(N));
}

// Shifts bytes after the gap left and zeroes the freed tail. Used 20, position 5 and Count 4 move
// 11 bytes from 9 to 5 and zero 16 to 19.
void TQRVMemoryStream::DeleteSpace(int32_t Count, int32_t UsedSize) {
  if (Count <= 0 || FPosition < 0) return;
  const int32_t Used = std::min(UsedSize, FSize);
  if (Used <= FPosition) return;
  const int32_t N = std::min(Count, Used - FPosition);
  std::memmove(FMemory + FPosition, FMemory + FPosition + N, static_cast<size_t>(Used - FPosition - N));
  std::memset(FMemory + Used - N, 0, static_cast<size_t>(N));
}

int32_t TQRVMemoryStream::CopyToStream(TQRVStream& Stream, int32_t Count) {
  const int32_t N = ReadableBytes(Count == 0 ? Available() : Count);
  if (N <= 0) return 0;
  const int32_t Written = Stream.Write(FMemory + FPosition, N);
  // The position moves by what the target accepted, not by N.
  FPosition += Written;
  return Written;
}

// Writes from the start of the buffer whatever the position, which it leaves unchanged.
int32_t TQRVMemoryStream::SaveToStream(TQRVStream& Stream, int32_t Count) {
  const int32_t N = ClampCount(Count == 0 ? FSize : Count, FSize);
  if (N <= 0) return 0;
  return Stream.Write(FMemory, N);
}

// Fills existing bytes at the position and never grows the stream. Count 0 takes the smaller of
// what the source has left and what is available here.
int32_t TQRVMemoryStream::CopyFromStream(TQRVStream& Stream, int32_t Count) {
  const int64_t Want = Count == 0 ? std::min<int64_t>(Stream.Size() - Stream.Position(), Available()) : Count;
  const int32_t N = ReadableBytes(Want);
  if (N <= 0) return 0;
  const int32_t Got = Stream.Read(FMemory + FPosition, N);
  if (Got > 0) FPosition += Got;
  return std::max(Got, 0);
}

// Reads into the start of the buffer and leaves this stream's position as it was. It grows the
// size when needed but never shrinks it. Count 0 rewinds the source and loads all of it.
int32_t TQRVMemoryStream::LoadFromStream(TQRVStream& Stream, int32_t Count) {
  int64_t Want = Count;
  if (Count == 0) {
    Stream.SetPosition(0);
    Want = Stream.Size();
  }
  if (Want <= 0) return 0;
  if (Want > MaxStreamSize) RaiseInvalidStreamPosition();
  if (Want > FSize) DoSetSize(Want);
  const int32_t Got = Stream.Read(FMemory, static_cast<int32_t>(Want));
  return std::max(Got, 0);
}

uint32_t TQRVMemoryStream::CalculateCRC32(int32_t Count) {
  const int32_t N = ClampCount(Count == 0 ? FSize : Count, FSize);
  // From the buffer's start; an empty stream yields the start value.
  if (N <= 0) return 0xFFFFFFFFu;
  return UpdateCRC32(0xFFFFFFFFu, FMemory, static_cast<size_t>(N));
}

// ---------------------------------------------------------------------------
// Encryption

// The cipher's key schedule (over 4 KB) is made only for a stream that
// encrypts: most streams never do, and many are made per operation.
void TQRVMemoryStream::InitEncryption(const TQRVDigest& PasswordDigest) {
  // Created once per stream and rekeyed on every call.
  if (!FBlowfish) FBlowfish = std::make_unique<TQRVBlowfish>();
  FBlowfish->Init(PasswordDigest.AsBytes(), 16, TQRVBytes());
}

void TQRVMemoryStream::CryptBlocks(int32_t Count, bool Encrypting) {
  // Unkeyed: the cipher refuses blocks as it always did.
  if (!FBlowfish) FBlowfish = std::make_unique<TQRVBlowfish>();
  // Calls Reset on the cipher on every way out, including the early return and a throw, so one
  // call's state never reaches the next.
  struct ChainReset {
    TQRVBlowfish& Cipher;
    ~ChainReset() { Cipher.Reset(); }
  } Reset{*FBlowfish};
  const int32_t N = ReadableBytes(Count == 0 ? Available() : Count);
  // Only whole 8-byte blocks are processed: 20 readable bytes give 2 blocks. The last 4 bytes stay
  // untouched, and the position stops in front of them.
  const int32_t Blocks = N / 8;
  if (Blocks <= 0) return;
  if (Encrypting)
    FBlowfish->EncryptBlocks(FMemory + FPosition, Blocks);
  else
    FBlowfish->DecryptBlocks(FMemory + FPosition, Blocks);
  FPosition += Blocks * 8;
}

void TQRVMemoryStream::Encrypt(int32_t Count) { CryptBlocks(Count, true); }
void TQRVMemoryStream::Decrypt(int32_t Count) { CryptBlocks(Count, false); }

// ---------------------------------------------------------------------------
// Typed values

template <class T>
void TQRVMemoryStream::WriteFixed(T Value) {
  // The value's bits pass through a uint64_t and go out low byte first, so the bytes are
  // little-endian on any host; T is at most 8 bytes.
  uint8_t* Dest = PrepareWrite(sizeof(T));
  uint64_t Bits = 0;
  std::memcpy(&Bits, &Value, sizeof(T));
  for (size_t I = 0; I < sizeof(T); ++I) Dest[I] = uint8_t(Bits >> (8 * I));
  FPosition += sizeof(T);
}

template <class T>
T TQRVMemoryStream::ReadFixed() {
  // A short read leaves the position alone and returns T{}, while TypedReadableBytes has already
  // called DataInvalid.
  if (TypedReadableBytes(sizeof(T)) < static_cast<int32_t>(sizeof(T))) return T{};
  const uint8_t* Src = FMemory + FPosition;
  uint64_t Bits = 0;
  for (size_t I = 0; I < sizeof(T); ++I) Bits |= uint64_t(Src[I]) << (8 * I);
  T Value;
  std::memcpy(&Value, &Bits, sizeof(T));
  FPosition += sizeof(T);
  return Value;
}

void TQRVMemoryStream::WriteByte(uint8_t Value) { WriteFixed(Value); }
void TQRVMemoryStream::WriteBoolean(bool Value) { WriteFixed<uint8_t>(Value ? 1 : 0); }
void TQRVMemoryStream::WriteSmallInt(int16_t Value) { WriteFixed(Value); }
void TQRVMemoryStream::WriteWord(uint16_t Value) { WriteFixed(Value); }
void TQRVMemoryStream::WriteLargeInt(int64_t Value) { WriteFixed(Value); }
void TQRVMemoryStream::WriteDouble(double Value) { WriteFixed(Value); }
// Only the raw Value field is stored, and ReadCurrency restores it through FromRaw.
void TQRVMemoryStream::WriteCurrency(Currency Value) { WriteFixed(Value.Value); }
uint8_t TQRVMemoryStream::ReadByte() { return ReadFixed<uint8_t>(); }
bool TQRVMemoryStream::ReadBoolean() { return ReadFixed<uint8_t>() != 0; }
int16_t TQRVMemoryStream::ReadSmallInt() { return ReadFixed<int16_t>(); }
uint16_t TQRVMemoryStream::ReadWord() { return ReadFixed<uint16_t>(); }
int32_t TQRVMemoryStream::ReadInteger() { return ReadFixed<int32_t>(); }
uint32_t TQRVMemoryStream::ReadLongWord() { return ReadFixed<uint32_t>(); }
int64_t TQRVMemoryStream::ReadLargeInt() { return ReadFixed<int64_t>(); }
double TQRVMemoryStream::ReadDouble() { return ReadFixed<double>(); }
Currency TQRVMemoryStream::ReadCurrency() { return Currency::FromRaw(ReadFixed<int64_t>()); }

// ---------------------------------------------------------------------------
// Length-prefixed and fixed-length bytes and strings

void TQRVMemoryStream::WritePrefix(int64_t Count, bool WordSized) {
  // A word prefix keeps just the low 16 bits; WriteRawString has already checked that the count
  // fits.
  if (WordSized)
    WriteFixed(static_cast<uint16_t>(Count));
  else
    WriteFixed(static_cast<int32_t>(Count));
}

int64_t TQRVMemoryStream::ReadPrefix(bool WordSized) {
  // A word prefix reads as 0..65535, while a 32-bit one may be negative; TypedReadableBytes later
  // turns that into a DataInvalid call and an empty result.
  return WordSized ? int64_t(ReadFixed<uint16_t>()) : int64_t(ReadFixed<int32_t>());
}

// Writes a prefix and the first Count units of Data (all Units when Count
// is 0). Everything is checked before the first byte is written, so a
// prefix never disagrees with the bytes after it.
void TQRVMemoryStream::WriteRawString(const void* Data, int64_t Units, int32_t UnitSize, int32_t Count,
                                      bool WordSized) {
  const int64_t N = Count == 0 ? Units : Count;
  // The count is in units, not bytes, and a word prefix cannot hold more than 0xFFFF.
  if (N < 0 || N > Units || (WordSized && N > 0xFFFF) || FPosition < 0) RaiseInvalidStreamPosition();
  const int64_t Bytes = N * UnitSize;
  // The prefix and the data are checked together before anything is written.
  if (int64_t(FPosition) + (WordSized ? 2 : 4) + Bytes > MaxStreamSize) RaiseInvalidStreamPosition();
  WritePrefix(N, WordSized);
  uint8_t* Dest = PrepareWrite(Bytes);
  if (Bytes > 0) std::memcpy(Dest, Data, static_cast<size_t>(Bytes));
  FPosition += static_cast<int32_t>(Bytes);
}

// Writes exactly Count units: the first min(Count, Units) of Data, then Pad.
void TQRVMemoryStream::WriteFixedRaw(const void* Data, int64_t Units, int32_t UnitSize, int32_t Count,
                                     uint16_t Pad) {
  // A count of zero or less writes nothing, not even padding.
  if (Count <= 0) return;
  uint8_t* Dest = PrepareWrite(int64_t(Count) * UnitSize);
  const int64_t Copy = std::min<int64_t>(Count, Units) * UnitSize;
  if (Copy > 0) std::memcpy(Dest, Data, static_cast<size_t>(Copy));
  // Count 5, UnitSize 2 and 3 units copy 6 bytes, then pad bytes 6 to 9, each unit low byte first.
  for (int64_t I = Copy; I < int64_t(Count) * UnitSize; I += UnitSize) {
    Dest[I] = uint8_t(Pad);
    if (UnitSize == 2) Dest[I + 1] = uint8_t(Pad >> 8);
  }
  FPosition += Count * UnitSize;
}

// Each unit becomes two bytes, low first: u'A' (0x0041) gives 0x41 then 0x00.
std::string Utf16ToLEBytes(std::u16string_view Text) {
  std::string Bytes(Text.size() * 2, '\0');
  for (size_t I = 0; I < Text.size(); ++I) {
    Bytes[2 * I] = char(Text[I] & 0xFF);
    Bytes[2 * I + 1] = char(Text[I] >> 8);
  }
  return Bytes;
}

std::u16string Utf16FromLEBytes(const uint8_t* Bytes, size_t Units) {
  std::u16string Text(Units, u'\0');
  for (size_t I = 0; I < Units; ++I) Text[I] = char16_t(Bytes[2 * I] | (Bytes[2 * I + 1] << 8));
  return Text;
}

void TQRVMemoryStream::WriteBytes(const TQRVBytes& Value, int32_t Count, bool WordSized) {
  WriteRawString(Value.data(), static_cast<int64_t>(Value.size()), 1, Count, WordSized);
}

void TQRVMemoryStream::ReadBytes(TQRVBytes& Value, bool WordSized) {
  // The prefix is clamped into int32_t, and a count past the end is shortened by
  // TypedReadableBytes.
  ReadFixedBytes(Value, static_cast<int32_t>(std::min<int64_t>(ReadPrefix(WordSized), INT32_MAX)));
}

void TQRVMemoryStream::WriteFixedBytes(const TQRVBytes& Value, int32_t Count) {
  WriteFixedRaw(Value.data(), static_cast<int64_t>(Value.size()), 1, Count, 0);
}

void TQRVMemoryStream::ReadFixedBytes(TQRVBytes& Value, int32_t Count) {
  // Value is cleared even when nothing can be read.
  const int32_t N = TypedReadableBytes(Count);
  Value.clear();
  if (N <= 0) return;
  Value.assign(FMemory + FPosition, FMemory + FPosition + N);
  FPosition += N;
}

void TQRVMemoryStream::WriteUnicodeString(std::u16string_view Value, int32_t Count, bool WordSized,
                                          uint32_t CodePage) {
  // A character set other than these two writes nothing, not even a prefix.
  if (FCharacterSet == csUnicode) {
    const std::string Bytes = Utf16ToLEBytes(Value);
    WriteRawString(Bytes.data(), static_cast<int64_t>(Value.size()), 2, Count, WordSized);
  } else if (FCharacterSet == csAnsi) {
    // In the ANSI branch Count counts converted bytes, not source characters.
    const std::string Bytes = UnicodeToAnsiText(Value, CodePage);
    WriteRawString(Bytes.data(), static_cast<int64_t>(Bytes.size()), 1, Count, WordSized);
  }
}

void TQRVMemoryStream::WriteAnsiString(std::string_view Value, int32_t Count, bool WordSized, uint32_t CodePage) {
  if (FCharacterSet == csAnsi) {
    WriteRawString(Value.data(), static_cast<int64_t>(Value.size()), 1, Count, WordSized);
  } else if (FCharacterSet == csUnicode) {
    // Counts here are UTF-16 units after conversion.
    const std::u16string Text = AnsiToUnicodeText(Value, CodePage);
    const std::string Bytes = Utf16ToLEBytes(Text);
    WriteRawString(Bytes.data(), static_cast<int64_t>(Text.size()), 2, Count, WordSized);
  }
}

void TQRVMemoryStream::WriteFixedUnicodeString(std::u16string_view Value, int32_t Count, uint32_t CodePage) {
  if (FCharacterSet == csUnicode) {
    // Count characters are kept before conversion; a negative Count keeps none.
    const std::string Bytes = Utf16ToLEBytes(Value.substr(0, std::max(Count, 0)));
    WriteFixedRaw(Bytes.data(), static_cast<int64_t>(Bytes.size() / 2), 2, Count, u' ');
  } else if (FCharacterSet == csAnsi) {
    // The whole string is converted, and WriteFixedRaw then cuts or pads its bytes to Count.
    const std::string Bytes = UnicodeToAnsiText(Value, CodePage);
    WriteFixedRaw(Bytes.data(), static_cast<int64_t>(Bytes.size()), 1, Count, ' ');
  }
}

void TQRVMemoryStream::WriteFixedAnsiString(std::string_view Value, int32_t Count, uint32_t CodePage) {
  if (FCharacterSet == csAnsi) {
    WriteFixedRaw(Value.data(), static_cast<int64_t>(Value.size()), 1, Count, ' ');
  } else if (FCharacterSet == csUnicode) {
    // Converted first, then written through the Unicode branch, which keeps Count characters.
    WriteFixedUnicodeString(AnsiToUnicodeText(Value, CodePage), Count, CodePage);
  }
}

// Takes up to Units characters in the stream's form at the position,
// clamped to the bytes there, as UTF-16 or as code-page text.
std::u16string TQRVMemoryStream::TakeUnicode(int64_t Units, uint32_t CodePage) {
  // In Unicode mode Units characters span Units * 2 bytes; a read cut short at the end still takes
  // the bytes present.
  const int32_t Bytes = TypedReadableBytes(FCharacterSet == csUnicode ? Units * 2 : Units);
  if (Bytes <= 0) return {};
  const uint8_t* Src = FMemory + FPosition;
  // The position moves past the raw bytes before conversion; Src stays valid because nothing here
  // resizes the buffer.
  FPosition += Bytes;
  if (FCharacterSet == csUnicode) return Utf16FromLEBytes(Src, static_cast<size_t>(Bytes / 2));
  return AnsiToUnicodeText(std::string_view(reinterpret_cast<const char*>(Src), size_t(Bytes)), CodePage);
}

std::string TQRVMemoryStream::TakeAnsi(int64_t Units, uint32_t CodePage) {
  // In Unicode mode the stream holds UTF-16, so it is read as such and then converted to the code
  // page.
  if (FCharacterSet == csUnicode) return UnicodeToAnsiText(TakeUnicode(Units, CodePage), CodePage);
  const int32_t Bytes = TypedReadableBytes(Units);
  if (Bytes <= 0) return {};
  const char* Src = reinterpret_cast<const char*>(FMemory + FPosition);
  FPosition += Bytes;
  return std::string(Src, size_t(Bytes));
}

void TQRVMemoryStream::ReadUnicodeString(std::u16string& Value, bool WordSized, uint32_t CodePage) {
  Value.clear();
  // The prefix counts characters in the stream's form, not bytes.
  if (FCharacterSet == csUnicode || FCharacterSet == csAnsi) Value = TakeUnicode(ReadPrefix(WordSized), CodePage);
}

void TQRVMemoryStream::ReadAnsiString(std::string& Value, bool WordSized, uint32_t CodePage) {
  Value.clear();
  if (FCharacterSet == csUnicode || FCharacterSet == csAnsi) Value = TakeAnsi(ReadPrefix(WordSized), CodePage);
}

void TQRVMemoryStream::ReadFixedUnicodeString(std::u16string& Value, int32_t Count, uint32_t CodePage) {
  Value.clear();
  if (FCharacterSet == csUnicode || FCharacterSet == csAnsi) Value = TakeUnicode(Count, CodePage);
}

void TQRVMemoryStream::ReadFixedAnsiString(std::string& Value, int32_t Count, uint32_t CodePage) {
  Value.clear();
  if (FCharacterSet == csUnicode || FCharacterSet == csAnsi) Value = TakeAnsi(Count, CodePage);
}

}  // namespace qrv
