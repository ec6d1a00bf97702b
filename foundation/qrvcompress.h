// The engine's compression: one zlib stream (RFC 1950) per call.
//
// Large objects, published-update entries, backups, update files and the
// client/server frames are compressed through one manager per user (a
// session, a comms manager). Levels run from 0 (stored, still a zlib
// stream) to 9.
#pragma once

#include <cstdint>

namespace qrv {

class TQRVStream;

class TQRVCompressionManager {
 public:
  static constexpr int32_t DefaultCompressionLevel = 6;

  TQRVCompressionManager() = default;
  TQRVCompressionManager(const TQRVCompressionManager&) = delete;
  TQRVCompressionManager& operator=(const TQRVCompressionManager&) = delete;

  int32_t CompressionLevel() const { return FCompressionLevel; }
  // 0..9; any other value raises 1200 "An error occurred while compressing
  // data (Invalid compression level)" and keeps the level.
  void SetCompressionLevel(int32_t Value);
  // Writes the bytes of Source from its position to its end as one zlib
  // stream at Target's position; Source ends at its end. A failure raises
  // 1200 with zlib's reason.
  void Compress(TQRVStream& Source, TQRVStream& Target);
  // Inflates the zlib stream at Source's position into Target at its
  // position; Source ends just after that stream. A damaged or truncated
  // stream raises 1201 "An error occurred while uncompressing data
  // (<reason>)"; Target may then hold part of the data.
  void Decompress(TQRVStream& Source, TQRVStream& Target);
  // Decompress for data that must not inflate past MaxSize bytes (a piece
  // read from a backup): False, with at most MaxSize bytes written, as
  // soon as it would.
  bool DecompressAtMost(TQRVStream& Source, TQRVStream& Target, int64_t MaxSize);
  // The most bytes one zlib stream of Size input bytes can take at any
  // level (zlib's own bound).
  static int64_t CompressedBound(int64_t Size);

 private:
  // MaxSize below 0: no limit.
  bool Inflate(TQRVStream& Source, TQRVStream& Target, int64_t MaxSize);

  int32_t FCompressionLevel = DefaultCompressionLevel;
};

}  // namespace qrv
