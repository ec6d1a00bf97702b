/*
 * Implements the bounded reader over a header held in memory, and the matching write and read
 * pairs for the common header fields and for one table entry. Also implements reading and writing
 * the length-prefixed header block at the start of a file, and a CRC over a range of a stream.
 * Writers go through TQRVMemoryStream. Readers go through TQRVHeaderReader, which checks Remaining
 * before each field advances FPos. Each Write function and its Read partner must keep the same
 * field order. The reader holds a reference to its byte vector, so that vector must outlive it.
 */
#include "session/qrvtransferfile.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/qrvstream.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

// A negative count or one past the end is refused, and the position is left unchanged.
bool TQRVHeaderReader::Skip(int64_t Count) {
  if (Count < 0 || Count > Remaining()) return false;
  FPos += static_cast<size_t>(Count);
  return true;
}

bool TQRVHeaderReader::Raw(void* Dest, size_t Count) {
  if (static_cast<int64_t>(Count) > Remaining()) return false;
  // memcpy is skipped for zero bytes because an empty vector's data() may be null, and memcpy with
  // a null pointer is undefined even for a count of zero.
  if (Count > 0) std::memcpy(Dest, FBytes.data() + FPos, Count);
  FPos += Count;
  return true;
}

bool TQRVHeaderReader::Bool(bool& Value) {
  uint8_t B = 0;
  if (!Raw(&B, 1)) return false;
  // Any nonzero byte reads as true.
  Value = B != 0;
  return true;
}

bool TQRVHeaderReader::String(std::u16string& Value) {
  int32_t Length = 0;
  // A failed or negative length returns false. The 4 length bytes have already been consumed at
  // that point, and Value is left untouched.
  if (!Int32(Length) || Length < 0) return false;
  // Computed in 64 bits so that twice a large int32 cannot overflow; for example, 5 UTF-16 units
  // take 10 bytes.
  const int64_t Bytes = FUnicode ? int64_t{Length} * 2 : int64_t{Length};
  if (Bytes > Remaining()) return false;
  const uint8_t* At = FBytes.data() + FPos;
  if (FUnicode)
    Value = Utf16FromLEBytes(At, static_cast<size_t>(Length));
  else
    Value = platform::CodePageToUtf16(reinterpret_cast<const char*>(At), static_cast<size_t>(Length), 1252);
  FPos += static_cast<size_t>(Bytes);
  return true;
}

template <class T>
bool TQRVHeaderReader::Little(T& Value) {
  // Bytes are read first and then folded from the last byte to the first, so the result does not
  // depend on host byte order.
  uint8_t B[sizeof(T)];
  if (!Raw(B, sizeof(T))) return false;
  std::make_unsigned_t<T> U = 0;
  // For an int32 with bytes 01 02 03 04, U goes 04, 0403, 040302, 04030201. The shifts are done on
  // the unsigned type, never on a signed one.
  for (size_t I = sizeof(T); I-- > 0;) U = static_cast<std::make_unsigned_t<T>>((U << 8) | B[I]);
  Value = static_cast<T>(U);
  return true;
}

bool TQRVHeaderReader::Int32(int32_t& Value) { return Little(Value); }
bool TQRVHeaderReader::UInt32(uint32_t& Value) { return Little(Value); }
bool TQRVHeaderReader::Int64(int64_t& Value) { return Little(Value); }

void WriteTransferHeader(TQRVMemoryStream& Stream, const TQRVTransferHeader& Header) {
  // The signature is copied and resized to exactly 16 bytes: a shorter one is padded with zeros
  // and a longer one is cut.
  TQRVBytes Signature = Header.Signature;
  Signature.resize(16);
  Stream.Write(Signature.data(), 16);
  Stream.WriteString(Header.Description);
  Stream.WriteString(Header.DatabaseName);
  Stream.WriteString(Header.DatabasePath);
  Stream.WriteLargeInt(Header.CreatedOn);
  Stream.WriteString(Header.CreatedBy);
  Stream.WriteInteger(Header.Compression);
}

bool ReadTransferHeader(TQRVHeaderReader& Reader, TQRVTransferHeader& Header) {
  // Sized to 16 first so Raw has room. The && chain stops at the first field that runs past the
  // header, and later fields keep their old values.
  Header.Signature.assign(16, 0);
  return Reader.Raw(Header.Signature.data(), 16) && Reader.String(Header.Description) &&
         Reader.String(Header.DatabaseName) && Reader.String(Header.DatabasePath) && Reader.Int64(Header.CreatedOn) &&
         Reader.String(Header.CreatedBy) && Reader.Int32(Header.Compression);
}

void WriteTransferEntry(TQRVMemoryStream& Stream, const TQRVTransferEntry& Entry, bool WithCheckSum) {
  Stream.WriteString(Entry.Name);
  // The checksum sits between name and offset only for backup entries, so the reader must be given
  // the same WithCheckSum.
  if (WithCheckSum) Stream.WriteLongWord(Entry.CheckSum);
  Stream.WriteLargeInt(Entry.Offset);
  Stream.WriteLargeInt(Entry.Size);
}

bool ReadTransferEntry(TQRVHeaderReader& Reader, TQRVTransferEntry& Entry, bool WithCheckSum) {
  // Zeroed first, so an entry read without a checksum reports 0.
  Entry.CheckSum = 0;
  return Reader.String(Entry.Name) && (!WithCheckSum || Reader.UInt32(Entry.CheckSum)) && Reader.Int64(Entry.Offset) &&
         Reader.Int64(Entry.Size);
}

bool ReadTransferHeaderBytes(TQRVStream& Stream, int32_t MinimumLength, std::vector<uint8_t>& Header) {
  // Cleared on entry and again after a short read, so Header is empty whenever the function
  // returns false.
  Header.clear();
  const int64_t StreamSize = Stream.Size();
  if (StreamSize < 4) return false;
  Stream.Seek(0, orBeginning);
  uint8_t LengthBytes[4] = {};
  if (Stream.Read(LengthBytes, 4) != 4) return false;
  // The 4 bytes are assembled little-endian as unsigned and then cast. A length with the top bit
  // set becomes negative and is refused below.
  const auto Length = static_cast<int32_t>(
      static_cast<uint32_t>(LengthBytes[0]) | (static_cast<uint32_t>(LengthBytes[1]) << 8) |
      (static_cast<uint32_t>(LengthBytes[2]) << 16) | (static_cast<uint32_t>(LengthBytes[3]) << 24));
  // The length decides the one allocation made for the header: it must
  // lie inside the file.
  if (Length < MinimumLength || Length <= 0 || Length > StreamSize - 4) return false;
  // For a 100-byte stream the largest length accepted is 96; a length of 97 is refused before any
  // allocation.
  Header.resize(static_cast<size_t>(Length));
  if (Stream.Read(Header.data(), Length) != Length) {
    Header.clear();
    return false;
  }
  return true;
}

bool WriteTransferHeaderBytes(TQRVStream& File, TQRVMemoryStream& Header) {
  // The block always starts at offset 0, and the stream position ends just after the header bytes.
  File.Seek(0, orBeginning);
  if (File.WriteInteger(Header.Size()) < 4) return false;
  return File.Write(Header.Memory(), Header.Size()) == Header.Size();
}

bool StreamRangeCRC32(TQRVStream& Stream, int64_t Offset, int64_t Length, uint32_t& Crc) {
  // The seed is stored before validation, so on false Crc still holds 0xFFFFFFFF.
  Crc = 0xFFFFFFFFu;
  // The bound is written as Size minus Offset so that Offset plus Length cannot overflow.
  if (Offset < 0 || Length < 0 || Length > Stream.Size() - Offset) return false;
  Stream.Seek(Offset, orBeginning);
  return ContinueStreamCRC32(Stream, Length, Crc) == Length;
}

}  // namespace qrv
