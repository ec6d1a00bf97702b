// The engine's byte streams: the abstract TQRVStream, the in-memory
// TQRVMemoryStream that fixes the engine's binary conventions, and the
// engine's CRC-32.
//
// Stream forms written and read by TQRVMemoryStream (all little-endian):
//
//   value              bytes  form
//   Byte, Boolean      1      Boolean written 1 or 0, read true when non-zero
//   SmallInt, Word     2      signed / unsigned
//   Integer, LongWord  4      signed / unsigned
//   LargeInt           8      signed, low 32-bit word first
//   Double             8      IEEE 754 binary64
//   Currency           8      signed count of ten-thousandths
//   prefix             2 | 4  word-sized: unsigned 16-bit; else signed 32-bit
//   bytes              p + n  prefix n, then n bytes
//   string (Unicode)   p + 2n prefix n = UTF-16 code units, then UTF-16LE
//   string (ANSI)      p + n  prefix n = bytes, then code-page bytes
//   fixed string       2c | c exactly Count characters, blank-padded or cut
//
// No terminator is ever written. A stream with character set -1 is a raw
// buffer: its string operations write and read nothing.
//
// The engine's CRC-32 is the reflected IEEE table started at 0xFFFFFFFF
// with no final inversion, so each stored checksum is the complement of
// the usual CRC-32 of the same bytes.
//
// Every bound that comes from data is checked: reads, moves and copies
// take only the bytes that exist; a write that would not store what it
// describes (a count beyond its source, a negative position, a word-sized
// prefix that cannot hold the count) raises qrv::Exception
// "Invalid stream position or count" and writes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/qrvcommon.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVBlowfish;
class TQRVDigest;

enum TQRVStreamOrigin : uint8_t { orBeginning = 0, orCurrent = 1, orEnd = 2 };

// Raises the plain exception "Invalid stream position or count".
[[noreturn]] void RaiseInvalidStreamPosition();

class TQRVMemoryStream;

// Reads an int32 count of items that each take at least MinItemBytes of
// the stream. A count that is negative or that the bytes left cannot hold
// raises "Invalid stream position or count" (after the stream's
// DataInvalid): counts read from data drive allocations and must never be
// trusted.
int32_t ReadItemCount(TQRVMemoryStream& Stream, int64_t MinItemBytes);
// A stream's data does not hold what its reader needs: the stream's
// DataInvalid, then "Invalid stream position or count".
[[noreturn]] void RaiseStreamDataInvalid(TQRVMemoryStream& Stream);

// The engine's CRC-32 (see above) of Count bytes at Data, continuing from
// Crc: 0xFFFFFFFF starts one.
uint32_t ContinueCRC32(uint32_t Crc, const void* Data, size_t Count);

// UTF-16 code units as little-endian bytes and back, whatever the host
// order.
std::string Utf16ToLEBytes(std::u16string_view Text);
std::u16string Utf16FromLEBytes(const uint8_t* Bytes, size_t Units);

class TQRVStream {
 public:
  TQRVStream() = default;
  TQRVStream(const TQRVStream&) = delete;
  TQRVStream& operator=(const TQRVStream&) = delete;
  virtual ~TQRVStream() = default;

  int64_t Position() const { return DoGetPosition(); }
  void SetPosition(int64_t Value) { DoSetPosition(Value); }
  int64_t Size() const { return DoGetSize(); }
  void SetSize(int64_t Value) { DoSetSize(Value); }

  // CRC-32 of the first Count bytes from byte 0 (0 = the whole stream; a
  // larger count stops at the end). The position is left where it was.
  virtual uint32_t CalculateCRC32(int32_t Count);
  virtual int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) = 0;
  virtual int32_t Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count) = 0;
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Read 4 bytes; Value is 0 unless all 4 came back. Result: bytes read.
  virtual int32_t ReadInteger(int32_t& Value);
  virtual int32_t ReadLongWord(uint32_t& Value);
  virtual int32_t Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual int32_t WriteInteger(int32_t Value);
  virtual int32_t WriteLongWord(uint32_t Value);
  // Copies Count bytes of Stream from its position (0 = all of Stream from
  // byte 0). Stops early when Stream runs out. Result: bytes written.
  virtual int64_t CopyFrom(TQRVStream& Stream, int64_t Count);

 protected:
  // The accessors behind Position and Size.
  virtual int64_t DoGetPosition() const = 0;
  virtual void DoSetPosition(int64_t Value) = 0;
  virtual int64_t DoGetSize() const = 0;
  virtual void DoSetSize(int64_t Value) = 0;
};

// Continues Crc (see ContinueCRC32) over the next Count bytes of Stream
// from its position, read a chunk at a time; stops early where the stream
// runs out. Result: the bytes taken in.
int64_t ContinueStreamCRC32(TQRVStream& Stream, int64_t Count, uint32_t& Crc);

// A growable (or borrowed) byte buffer with a position. Size and position
// are 32-bit: it holds at most 2^31 - 1 bytes. Not synchronised.
//
// Two position setters: through TQRVStream& the position is clamped to
// [0, Size]; this class's own SetPosition and Seek store the value as
// given (reads there return nothing; writes at a negative one raise).
class TQRVMemoryStream : public TQRVStream {
 public:
  // CharacterSetToUse: -1 raw buffer, 0 ANSI, 1 Unicode.
  explicit TQRVMemoryStream(int32_t CharacterSetToUse);
  ~TQRVMemoryStream() override;

  using TQRVStream::ReadInteger;
  using TQRVStream::ReadLongWord;

  int32_t CharacterSet() const { return FCharacterSet; }
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Value) { FPosition = Value; }
  int32_t Size() const { return FSize; }
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t Value);
  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t Value) { FBlockSize = Value; }
  bool ShrinkAllowed() const { return FShrinkAllowed; }
  void SetShrinkAllowed(bool Value) { FShrinkAllowed = Value; }
  uint8_t* Memory() const { return FMemory; }
  int32_t Available() const { return FSize - FPosition; }

  uint32_t CalculateCRC32(int32_t Count) override;
  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override;
  int32_t Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

  // Uses Length bytes at Value as the buffer from now on, without owning
  // them: size and capacity become Length, the position 0. Any later
  // size change raises "Cannot reallocate memory stream when stream does
  // not own memory".
  void SetMemory(void* Value, int32_t Length);
  void Truncate() { SetSize(0); }
  // The buffer operations below count from the position; Count 0 means
  // the bytes available there, and every count is clamped to the bytes
  // that exist.
  void Clear(int32_t Count);
  void MoveTo(TQRVMemoryStream& Destination, int32_t Count);
  void InsertSpace(int32_t Count, int32_t UsedSize);
  void MoveSpace(int32_t Count, int32_t MovePos);
  void DeleteSpace(int32_t Count, int32_t UsedSize);
  int32_t CopyToStream(TQRVStream& Stream, int32_t Count);
  int32_t SaveToStream(TQRVStream& Stream, int32_t Count);
  int32_t CopyFromStream(TQRVStream& Stream, int32_t Count);
  int32_t LoadFromStream(TQRVStream& Stream, int32_t Count);

  // Keys the stream's Blowfish with the digest's 16 bytes. Encrypt and
  // Decrypt then process Count div 8 whole blocks at the position in CBC
  // mode from a zero chaining vector (every call starts afresh), leave
  // the tail of Count mod 8 bytes in clear and stop after the last block.
  void InitEncryption(const TQRVDigest& PasswordDigest);
  void Encrypt(int32_t Count);
  void Decrypt(int32_t Count);

  // What a reader found does not hold what its form needs: a fixed-width
  // value, or a text or byte run, cut short by the end of the stream, a
  // negative length, or a count the reader cannot take. Nothing here: the
  // read takes what is there (ReadItemCount and the value lists raise
  // their own error). A stream whose content must be whole (a received
  // message body) raises its own error instead, so that nothing read past
  // its end passes for data.
  virtual void DataInvalid() {}

  // Fixed-width values: a read with fewer bytes left than its width
  // returns 0 (false) and does not move.
  void WriteByte(uint8_t Value);
  void WriteBoolean(bool Value);
  void WriteSmallInt(int16_t Value);
  void WriteWord(uint16_t Value);
  void WriteLargeInt(int64_t Value);
  void WriteDouble(double Value);
  void WriteCurrency(Currency Value);
  uint8_t ReadByte();
  bool ReadBoolean();
  int16_t ReadSmallInt();
  uint16_t ReadWord();
  int32_t ReadInteger();
  uint32_t ReadLongWord();
  int64_t ReadLargeInt();
  double ReadDouble();
  Currency ReadCurrency();

  // Count 0 means the whole array.
  void WriteBytes(const TQRVBytes& Value, int32_t Count = 0, bool WordSized = false);
  void ReadBytes(TQRVBytes& Value, bool WordSized = false);
  void WriteFixedBytes(const TQRVBytes& Value, int32_t Count);
  void ReadFixedBytes(TQRVBytes& Value, int32_t Count);

  // CodePage converts between the text's form and the stream's character
  // set when they differ (0 = the system ANSI code page). Count 0 means
  // the whole text; a count stores only the first Count characters (bytes
  // of the converted text on an ANSI stream).
  void WriteUnicodeString(std::u16string_view Value, int32_t Count = 0, bool WordSized = false,
                          uint32_t CodePage = 0);
  void WriteAnsiString(std::string_view Value, int32_t Count = 0, bool WordSized = false,
                       uint32_t CodePage = 0);
  void WriteString(std::u16string_view Value, int32_t Count = 0, bool WordSized = false,
                   uint32_t CodePage = 0) {
    WriteUnicodeString(Value, Count, WordSized, CodePage);
  }
  void WriteFixedUnicodeString(std::u16string_view Value, int32_t Count, uint32_t CodePage = 0);
  void WriteFixedAnsiString(std::string_view Value, int32_t Count, uint32_t CodePage = 0);
  void WriteFixedString(std::u16string_view Value, int32_t Count, uint32_t CodePage = 0) {
    WriteFixedUnicodeString(Value, Count, CodePage);
  }
  void ReadUnicodeString(std::u16string& Value, bool WordSized = false, uint32_t CodePage = 0);
  void ReadAnsiString(std::string& Value, bool WordSized = false, uint32_t CodePage = 0);
  void ReadString(std::u16string& Value, bool WordSized = false, uint32_t CodePage = 0) {
    ReadUnicodeString(Value, WordSized, CodePage);
  }
  // Padding is not removed.
  void ReadFixedUnicodeString(std::u16string& Value, int32_t Count, uint32_t CodePage = 0);
  void ReadFixedAnsiString(std::string& Value, int32_t Count, uint32_t CodePage = 0);
  void ReadFixedString(std::u16string& Value, int32_t Count, uint32_t CodePage = 0) {
    ReadFixedUnicodeString(Value, Count, CodePage);
  }

 protected:
  int64_t DoGetPosition() const override { return FPosition; }
  void DoSetPosition(int64_t Value) override;
  int64_t DoGetSize() const override { return FSize; }
  void DoSetSize(int64_t Value) override;

 private:
  // Grows the size so that Count bytes fit at the position (raising when
  // they cannot) and returns the address to store them at.
  uint8_t* PrepareWrite(int64_t Count);
  // Bytes that a read of up to Count bytes at the position can take.
  int32_t ReadableBytes(int64_t Count) const;
  // The same for a typed read, which needs all Count: DataInvalid when
  // fewer are there (or Count is negative).
  int32_t TypedReadableBytes(int64_t Count);
  void WritePrefix(int64_t Count, bool WordSized);
  int64_t ReadPrefix(bool WordSized);
  void WriteRawString(const void* Data, int64_t Units, int32_t UnitSize, int32_t Count, bool WordSized);
  void WriteFixedRaw(const void* Data, int64_t Units, int32_t UnitSize, int32_t Count, uint16_t Pad);
  template <class T>
  void WriteFixed(T Value);
  template <class T>
  T ReadFixed();
  void CryptBlocks(int32_t Count, bool Encrypting);
  std::u16string TakeUnicode(int64_t Units, uint32_t CodePage);
  std::string TakeAnsi(int64_t Units, uint32_t CodePage);

  int32_t FCharacterSet = -1;
  // Owned (freed here) while FOwnsMemory; borrowed after SetMemory.
  uint8_t* FMemory = nullptr;
  bool FOwnsMemory = true;
  int32_t FBlockSize = 8;
  int32_t FSize = 0;
  int32_t FPosition = 0;
  // Bytes [FSize, FCapacity) are kept zero, so growing exposes no stale data.
  int32_t FCapacity = 0;
  bool FShrinkAllowed = false;
  std::unique_ptr<TQRVBlowfish> FBlowfish;
};

}  // namespace qrv
