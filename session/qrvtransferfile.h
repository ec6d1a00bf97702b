// The header that backup files and update files share, and the bounded
// reader every header parse goes through.
//
// Both kinds begin with a 32-bit header length H and the H header bytes.
// The header opens with the same fields in both kinds:
//
//   field              form
//   signature          16 bytes, the session's signature digest
//   description        string
//   database name      string
//   database path      string (empty for a system database)
//   created on         int64, local timestamp in milliseconds
//   created by         string, the user who wrote the file
//   compression level  int32, 0 (none) to 9
//
// then the kind's own fields (a backup: includes-catalog, catalog size
// and catalog), then the table count and one entry per table:
//
//   name      string
//   checksum  uint32 (backup files only: the table's catalog CheckSum)
//   offset    int64, where the table's part begins in the file
//   size      int64, the table's part in bytes of its files
//
// Strings are an int32 length and the text in the session's character
// set: UTF-16LE code units, or Windows-1252 bytes. Every read checks that
// its bytes are inside the header, so a damaged header ends the parse
// (the read answers False) instead of reading past it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/qrvcommon.h"

namespace qrv {

class TQRVMemoryStream;
class TQRVStream;

// Reads the fields of a header held in memory.
class TQRVHeaderReader {
 public:
  // Unicode: strings are UTF-16LE (else Windows-1252 bytes).
  TQRVHeaderReader(const std::vector<uint8_t>& Bytes, bool Unicode) : FBytes(Bytes), FUnicode(Unicode) {}

  bool Skip(int64_t Count);
  bool Raw(void* Dest, size_t Count);
  bool Int32(int32_t& Value);
  bool UInt32(uint32_t& Value);
  bool Int64(int64_t& Value);
  bool Bool(bool& Value);
  bool String(std::u16string& Value);
  // Bytes of the header not read yet.
  int64_t Remaining() const { return static_cast<int64_t>(FBytes.size() - FPos); }
  // Bytes read so far.
  int64_t Position() const { return static_cast<int64_t>(FPos); }

 private:
  template <class T>
  bool Little(T& Value);

  const std::vector<uint8_t>& FBytes;
  bool FUnicode = true;
  size_t FPos = 0;
};

// The fields both kinds of file open their header with.
struct TQRVTransferHeader {
  TQRVBytes Signature = TQRVBytes(16);
  std::u16string Description;
  std::u16string DatabaseName;
  std::u16string DatabasePath;
  int64_t CreatedOn = 0;
  std::u16string CreatedBy;
  int32_t Compression = 0;
};

// One table of a backup or update file.
struct TQRVTransferEntry {
  std::u16string Name;
  uint32_t CheckSum = 0;
  int64_t Offset = 0;
  int64_t Size = 0;
};

// Writes the common fields at Stream's position in its character set
// (the stream's own: create it with the session's).
void WriteTransferHeader(TQRVMemoryStream& Stream, const TQRVTransferHeader& Header);
// False when a field runs past the header.
bool ReadTransferHeader(TQRVHeaderReader& Reader, TQRVTransferHeader& Header);

// WithCheckSum: a backup file's entry (an update file's has none).
void WriteTransferEntry(TQRVMemoryStream& Stream, const TQRVTransferEntry& Entry, bool WithCheckSum);
bool ReadTransferEntry(TQRVHeaderReader& Reader, TQRVTransferEntry& Entry, bool WithCheckSum);

// The header length and the header bytes from the start of Stream. False
// when the length is below MinimumLength or runs past the end of the
// stream (nothing is allocated for such a length), or the bytes cannot be
// read.
bool ReadTransferHeaderBytes(TQRVStream& Stream, int32_t MinimumLength, std::vector<uint8_t>& Header);
// Writes the header length and Header at the start of File and leaves
// the position after it; False when a write came short.
bool WriteTransferHeaderBytes(TQRVStream& File, TQRVMemoryStream& Header);
// The engine's CRC-32 of the Length bytes of Stream from Offset; False
// when they are not all there.
bool StreamRangeCRC32(TQRVStream& Stream, int64_t Offset, int64_t Length, uint32_t& Crc);

}  // namespace qrv
