/*
 * Runs zlib's deflate and inflate over engine streams in fixed 64 KiB chunks. Compress reads
 * Source until a short read and hands each chunk to deflate, draining output into Target until
 * deflate stops filling the buffer. Decompress and DecompressAtMost both go through Inflate, which
 * can stop at a byte limit and moves Source back over any input zlib did not consume. Failures
 * become exception 1200 when compressing or 1201 when uncompressing, carrying zlib's message or a
 * fixed reason. The End guards run deflateEnd or inflateEnd on every exit, including raises.
 */
#include "foundation/qrvcompress.h"

#include <zlib.h>

#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

namespace {

// Bytes moved through zlib per pass.
constexpr int32_t ChunkSize = 65536;

[[noreturn]] void RaiseCompressError(std::u16string_view Reason) {
  throw EQRVException(1200, FormatMsg(Msg1200Compress, {Reason}));
}

[[noreturn]] void RaiseUncompressError(std::u16string_view Reason) {
  throw EQRVException(1201, FormatMsg(Msg1201Uncompress, {Reason}));
}

// zlib's own words for a result code.
std::u16string ZlibReason(int Code, const z_stream& Z) {
  // zlib sets msg only for some failures; otherwise zError supplies the generic text for the
  // result code.
  if (Z.msg != nullptr) return platform::Utf8ToUtf16(Z.msg);
  return platform::Utf8ToUtf16(zError(Code));
}

// A short write raises with the code for the current direction, so a partial write never passes
// unnoticed.
void WriteAll(TQRVStream& Target, const uint8_t* Data, int32_t Count, bool Compressing) {
  if (Count > 0 && Target.Write(Data, Count) != Count) {
    if (Compressing) RaiseCompressError(u"The target stream cannot be written");
    RaiseUncompressError(u"The target stream cannot be written");
  }
}

// Ends the z_stream on every path.
struct TDeflateEnd {
  // The guard is declared after the z_stream, so it is destroyed first and ends a stream that is
  // still alive.
  z_stream& Z;
  ~TDeflateEnd() { deflateEnd(&Z); }
};
struct TInflateEnd {
  z_stream& Z;
  ~TInflateEnd() { inflateEnd(&Z); }
};

}  // namespace

void TQRVCompressionManager::SetCompressionLevel(int32_t Value) {
  // The check comes before the assignment, so a rejected value leaves the level unchanged.
  if (Value < 0 || Value > 9) RaiseCompressError(Detail1200InvalidLevel);
  FCompressionLevel = Value;
}

void TQRVCompressionManager::Compress(TQRVStream& Source, TQRVStream& Target) {
  z_stream Z{};
  int Result = deflateInit(&Z, FCompressionLevel);
  // The guard is built only after a successful init, so a failed init is never ended.
  if (Result != Z_OK) RaiseCompressError(ZlibReason(Result, Z));
  TDeflateEnd End{Z};
  std::vector<uint8_t> In(ChunkSize);
  std::vector<uint8_t> Out(ChunkSize);
  bool Finished = false;
  while (!Finished) {
    const int32_t Read = Source.Read(In.data(), ChunkSize);
    // A read shorter than ChunkSize counts as the end of Source, so that chunk goes in with
    // Z_FINISH. For example, 70000 bytes arrive as 65536 then 4464, and the second pass finishes;
    // exactly 65536 bytes finish on a following empty read.
    const int Flush = Read < ChunkSize ? Z_FINISH : Z_NO_FLUSH;
    Z.next_in = In.data();
    // A negative read is passed as no input.
    Z.avail_in = static_cast<uInt>(Read > 0 ? Read : 0);
    // While deflate fills the whole output buffer it may still hold pending output, so the loop
    // drains it again.
    do {
      Z.next_out = Out.data();
      Z.avail_out = ChunkSize;
      Result = deflate(&Z, Flush);
      if (Result == Z_STREAM_ERROR) RaiseCompressError(ZlibReason(Result, Z));
      WriteAll(Target, Out.data(), ChunkSize - static_cast<int32_t>(Z.avail_out), true);
    } while (Z.avail_out == 0);
    Finished = Flush == Z_FINISH;
  }
  // After Z_FINISH has been drained, deflate reports Z_STREAM_END; any other result means the
  // stream is incomplete.
  if (Result != Z_STREAM_END) RaiseCompressError(ZlibReason(Result, Z));
}

void TQRVCompressionManager::Decompress(TQRVStream& Source, TQRVStream& Target) { Inflate(Source, Target, -1); }

bool TQRVCompressionManager::DecompressAtMost(TQRVStream& Source, TQRVStream& Target, int64_t MaxSize) {
  // A negative limit is clamped to 0 so that it never becomes the unbounded case.
  return Inflate(Source, Target, MaxSize < 0 ? 0 : MaxSize);
}

int64_t TQRVCompressionManager::CompressedBound(int64_t Size) {
  // Sizes of 0 or less get the bound for empty input, so a negative size is never converted to a
  // huge uLong.
  if (Size <= 0) return static_cast<int64_t>(compressBound(0));
  return static_cast<int64_t>(compressBound(static_cast<uLong>(Size)));
}

bool TQRVCompressionManager::Inflate(TQRVStream& Source, TQRVStream& Target, int64_t MaxSize) {
  z_stream Z{};
  int Result = inflateInit(&Z);
  if (Result != Z_OK) RaiseUncompressError(ZlibReason(Result, Z));
  TInflateEnd End{Z};
  std::vector<uint8_t> In(ChunkSize);
  std::vector<uint8_t> Out(ChunkSize);
  // The result is reset so the outer loop runs at least once.
  Result = Z_OK;
  int64_t Written = 0;
  while (Result != Z_STREAM_END) {
    const int32_t Read = Source.Read(In.data(), ChunkSize);
    // The source ended before the zlib stream did.
    if (Read <= 0) RaiseUncompressError(u"The compressed data is truncated");
    Z.next_in = In.data();
    Z.avail_in = static_cast<uInt>(Read);
    do {
      Z.next_out = Out.data();
      Z.avail_out = ChunkSize;
      Result = inflate(&Z, Z_NO_FLUSH);
      if (Result == Z_NEED_DICT) RaiseUncompressError(u"A preset dictionary is required");
      if (Result == Z_DATA_ERROR || Result == Z_MEM_ERROR || Result == Z_STREAM_ERROR)
        RaiseUncompressError(ZlibReason(Result, Z));
      // No progress: more input is needed (with input left it is damage).
      if (Result == Z_BUF_ERROR) {
        // With no input left, Z_BUF_ERROR only means this chunk is used up; the break goes on to
        // read the next one.
        if (Z.avail_in == 0) break;
        RaiseUncompressError(ZlibReason(Result, Z));
      }
      const int32_t Produced = ChunkSize - static_cast<int32_t>(Z.avail_out);
      if (MaxSize >= 0) {
        // Bounded: nothing past the limit is written, and inflating stops
        // there, so a small stream that expands hugely costs no more.
        if (Produced > MaxSize - Written) {
          // Only the remaining allowance is written. For example, with MaxSize 100000, Written
          // 65536 and Produced 65536, 34464 bytes are written and the call returns false.
          WriteAll(Target, Out.data(), static_cast<int32_t>(MaxSize - Written), false);
          return false;
        }
        Written += Produced;
      }
      WriteAll(Target, Out.data(), Produced, false);
      // At the stream end, both loops stop, and avail_in still counts the trailing bytes that the
      // rewind returns to Source.
      if (Result == Z_STREAM_END) break;
    } while (Z.avail_out == 0 || Z.avail_in != 0);
  }
  // What the source holds after the zlib stream is not ours: give it back.
  if (Z.avail_in > 0) Source.SetPosition(Source.Position() - static_cast<int64_t>(Z.avail_in));
  return true;
}

}  // namespace qrv
