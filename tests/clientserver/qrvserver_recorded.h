// Recorded request bodies of every code the server serves, as a 2.23
// client writes them over the handles of one connection's session, and
// the damage the hostile-client tests do to them.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qrvserver_requests_client.h"

namespace qrv::servertest {

// The script OpenRequestWorld prepares to get W.Script, with CRLF line breaks; the recorded 360
// body prepares a different, empty script on the same database handle.
inline const std::u16string RobustScript =
    u"SCRIPT\r\nBEGIN\r\n  DECLARE x INTEGER DEFAULT 0;\r\n  SET x = 1;\r\n  SET x = 2;\r\nEND";

// One recorded request: the code it is sent under and the body bytes that go with it.
struct TRecordedRequest {
  int32_t Code;
  TBodyBytes Body;
};

// The handles of one connection's session and the row forms it sends.
struct TRequestWorld {
  // Each handle stays 0 when OpenRequestWorld's reply for it fails, and the recorded bodies then
  // carry that 0.
  int32_t Db = 0;
  int32_t Cursor = 0;
  int32_t Store = 0;
  int32_t Script = 0;
  int32_t Statement = 0;
  // The prepared statement's parameters as its prepare reply gave them.
  TBodyBytes StatementParams = TBodyBytes().Int(0);
  // Row and Sync stay empty until RecordRowForms fills them, so bodies that append them carry only
  // their other fields.
  TBodyBytes Row;
  TBodyBytes Sync;
};

// B is taken by value, so appending never changes the caller's body, which lets one prefix such as
// C be reused by many entries.
inline TBodyBytes With(TBodyBytes B, const TBodyBytes& More) { return Append(B, More); }

// One body per request, in list order; codes 300 to 304 go with empty bodies, and 363 appears
// twice with its flags reversed.
inline std::vector<TRecordedRequest> RecordedRequests(const TRequestWorld& W) {
  auto H = [&](int32_t Handle) { return TBodyBytes().Int(Handle); };
  // The cursor handle as a body prefix, shared by the cursor requests 180 to 243.
  const TBodyBytes C = H(W.Cursor);
  return {
      {33, TBodyBytes().Str(u"Vostrel").Byte(1)},
      {34, H(W.Db)},
      {40, TBodyBytes().Int(W.Db).Int(1).Str(u"VideoList").Int(-1)},
      {41, TBodyBytes().Int(W.Db).Bool(false).Bool(true)},
      {42, H(W.Db)},
      {38, TBodyBytes().Str(u"Files").Byte(1)},
      {39, H(W.Store)},
      {401, TBodyBytes().Int(W.Store).Str(u"*")},
      {402, TBodyBytes().Int(W.Store).Str(u"a.txt")},
      {403, TBodyBytes().Int(W.Store).Int(65536)},
      {404, H(W.Store)},
      {405, H(W.Store)},
      {406, TBodyBytes().Int(W.Store).Str(u"w.bin")},
      {407, TBodyBytes().Int(W.Store).Int(4).Int(0x01020304)},
      {408, H(W.Store)},
      {409, H(W.Store)},
      {410, TBodyBytes().Int(W.Store).Str(u"a.txt").Str(u"b.txt")},
      {411, TBodyBytes().Int(W.Store).Str(u"b.txt").Str(u"c.txt")},
      {412, TBodyBytes().Int(W.Store).Str(u"c.txt")},
      {300, {}},
      {301, {}},
      {303, {}},
      {304, {}},
      {123, TBodyBytes().Int(W.Db).Str(u"").Str(u"VideoList").Bool(false).Bool(false)},
      {180, With(C, W.Sync).Int(3)},
      {181, C},
      {183, TBodyBytes(C).Bool(false).Int(3)},
      {184, C},
      {190, TBodyBytes(C).Int(1).Int(1).Bool(true)},
      {200, With(TBodyBytes(C).Int(0), W.Sync).Int(3)},
      {210, TBodyBytes(C).Int(3)},
      {211, TBodyBytes(C).Int(3)},
      {212, With(C, W.Sync).Int(3)},
      {213, With(C, W.Sync).Int(3)},
      {214, TBodyBytes(C).Int(2).Int(3)},
      {215, TBodyBytes(C).Int(2).Int(3)},
      {217, TBodyBytes(C).Int(1).Byte(0).Int(3)},
      {218, TBodyBytes(C).Int(1).Int(0).Int(1).Byte(1).Int(0).Bool(false)},
      {219, TBodyBytes(C).Int(1).Byte(1).Bool(false).Bool(false)},
      {220, TBodyBytes(C).Int(0).Int(0)},
      {221, With(C, W.Sync).Int(3)},
      {222, TBodyBytes(C).Str(u"VideoKey = 'K1'").Bool(false).Bool(false).Bool(false)},
      {223, With(TBodyBytes(C).Int(1), W.Sync).Int(3)},
      {224, With(TBodyBytes(C).Int(1), W.Sync).Int(3)},
      {225, With(TBodyBytes(C).Int(1), W.Sync).Int(3)},
      {230, With(C, W.Row).Int(1).Int(1)},
      {231, With(C, W.Row)},
      {232, C},
      {233, C},
      {234, With(With(C, W.Row), W.Sync).Int(3)},
      {235, With(C, W.Row).Int(3)},
      {236, With(With(C, W.Row), W.Sync).Int(3)},
      {237, With(With(C, W.Row), W.Sync).Int(3)},
      {238, With(C, W.Row)},
      {240, With(TBodyBytes(C).Int(8).Int(0).Int(0), W.Sync).Int(3)},
      {241, With(C, W.Sync).Int(3)},
      {243, With(TBodyBytes(C).Bool(false).Int(4).Int(0), W.Sync).Int(3)},
      {250, TBodyBytes().Int(W.Db).Str(u"SELECT * FROM VideoList")},
      {251, With(TBodyBytes().Int(W.Statement).Bool(true).Bool(false).Bool(false).Int(0).Bool(false).Bool(false).Bool(false),
                 W.StatementParams)},
      {252, H(W.Statement)},
      {260, TBodyBytes().Int(W.Db).Str(u"Proc")},
      {261, TBodyBytes().Int(1).Bool(false).Bool(false).Bool(false).Int(0)},
      {262, TBodyBytes().Int(1)},
      {360, TBodyBytes().Int(W.Db).Str(u"SCRIPT BEGIN END")},
      {361, TBodyBytes().Int(W.Script).Bool(false).Bool(false).Bool(false).Int(0)},
      {362, H(W.Script)},
      {363, TBodyBytes().Int(W.Script).Bool(false).Bool(false).Bool(false).Bool(true).Bool(false).Int(0)},
      {363, TBodyBytes().Int(W.Script).Bool(true).Bool(true).Bool(true).Bool(false).Bool(true).Int(0)},
      {364, H(W.Script)},
      {365, TBodyBytes().Int(W.Script).Int(3)},
      {366, TBodyBytes().Int(W.Script).Int(3)},
      {367, TBodyBytes().Int(W.Script).Int(3)},
      {368, H(W.Script)},
      {369, H(W.Script)},
      {370, H(W.Script)},
      {371, H(W.Script)},
      {372, H(W.Script)},
      {373, H(W.Script)},
      {374, TBodyBytes().Int(W.Script).Str(u"x")},
      {10000, TBodyBytes().Str(u"Anything").Int(0)},
  };
}

// A damaged copy of a sound body: a field replaced by an extreme value,
// cut short, extended or flipped.
inline std::vector<uint8_t> MutateRequestBody(const std::vector<uint8_t>& Body, std::mt19937& Random) {
  // Values for an overwritten 4-byte field: zero, ±1, 2, the int32 limits, powers of two and
  // values one past a power of two.
  static const int32_t Extremes[] = {0, -1, 1, 2, INT_MIN, INT_MAX, 1 << 20, 1 << 30, 65536, 4097, 1048577};
  std::vector<uint8_t> Bytes = Body;
  // A value in [0, N); N == 0 gives 0, so an empty body never takes a modulo by zero.
  auto Below = [&](size_t N) { return N == 0 ? 0 : static_cast<size_t>(Random() % N); };
  // Each call applies exactly one of four damages.
  switch (Random() % 4) {
    case 0:
      if (Bytes.size() >= 4) {
        // At runs from 0 to size-4, so the four bytes always fit: a 10-byte body gives Below(7),
        // At in 0..6, last byte written at most 9.
        const size_t At = Below(Bytes.size() - 3);
        const auto V = static_cast<uint32_t>(Extremes[Random() % (sizeof(Extremes) / sizeof(Extremes[0]))]);
        // Written low byte first; INT_MIN becomes 00 00 00 80.
        for (size_t I = 0; I < 4; ++I) Bytes[At + I] = static_cast<uint8_t>(V >> (8 * I));
      }
      break;
    case 1:
      // Cuts to any length from 0 up to the full size, so the body may come back unchanged.
      Bytes.resize(Below(Bytes.size() + 1));
      break;
    case 2:
      // Appends 1 to 16 random bytes.
      for (size_t I = 1 + Below(16); I > 0; --I) Bytes.push_back(static_cast<uint8_t>(Random()));
      break;
    default:
      // Flips 1 to 3 single bits; the same bit may be hit twice and so restored, and an empty body
      // is left alone.
      for (int I = 1 + static_cast<int>(Random() % 3); I > 0 && !Bytes.empty(); --I)
        Bytes[Below(Bytes.size())] ^= static_cast<uint8_t>(1u << (Random() % 8));
      break;
  }
  return Bytes;
}

// Reads bytes 28 to 31 of a sent frame as a little-endian integer; a frame shorter than 32 bytes
// gives -1.
inline int32_t SentRequestCode(const std::vector<uint8_t>& Bytes) {
  if (Bytes.size() < 32) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(Bytes[28]) | static_cast<uint32_t>(Bytes[29]) << 8 |
                              static_cast<uint32_t>(Bytes[30]) << 16 | static_cast<uint32_t>(Bytes[31]) << 24);
}

// The rows a 2.23 client sends, made from the first row of Reader: the
// full row form and the bookmark block that synchronises a cursor.
inline void RecordRowForms(TQRVLocalCursor& Reader, TRequestWorld& W) {
  std::unique_ptr<TQRVCursorRow> Row = Reader.CreateRow(false);
  Reader.First();
  Reader.GetCurrentRow(*Row, false);
  TQRVMemoryStream S(1);
  // The full row form, saved with the flags the row form of W.Row needs.
  Row->Save(S, false, true);
  W.Row.Bytes.assign(S.Memory(), S.Memory() + S.Size());
  // The stream is reused: emptying it keeps the row's bytes out of the bookmark block.
  S.SetSize(0);
  // Only the bookmark values are saved for Sync, so they are reset from the current row first.
  Row->ResetBookmarkValues();
  Row->BookmarkValues().Save(S);
  W.Sync.Bytes.assign(S.Memory(), S.Memory() + S.Size());
  // Two false flags follow the bookmark block in every body that appends Sync.
  W.Sync.Bool(false).Bool(false);
}

// Opens W's handles on a logged-in connection through Exchange(Code,
// Body), which answers a TRawReply; a handle that cannot be had stays 0.
template <class X>
void OpenRequestWorld(X&& Exchange, TRequestWorld& W) {
  // Returns the first integer of a successful reply, or 0 when the reply failed or holds fewer
  // than 4 bytes; with Rest, also copies the bytes after that integer.
  auto Handle = [&](int32_t Code, const TBodyBytes& Body, TBodyBytes* Rest = nullptr) {
    TRawReply R = Exchange(Code, Body.Bytes);
    if (R.Code != 0 || R.Body().Size() - R.Body().Position() < 4) return 0;
    const int32_t Value = R.Body().ReadBodyInteger();
    if (Rest != nullptr) Rest->Bytes.assign(R.Body().Memory() + R.Body().Position(), R.Body().Memory() + R.Body().Size());
    return Value;
  };
  // The database is opened first because the cursor, script and statement bodies carry W.Db; if it
  // fails they are sent with 0.
  W.Db = Handle(33, TBodyBytes().Str(u"Vostrel").Byte(1));
  W.Cursor = Handle(123, TBodyBytes().Int(W.Db).Str(u"").Str(u"VideoList").Bool(false).Bool(false));
  W.Store = Handle(38, TBodyBytes().Str(u"Files").Byte(1));
  W.Script = Handle(360, TBodyBytes().Int(W.Db).Str(RobustScript));
  // The statement's parameter block, the rest of its prepare reply, becomes the tail of the
  // recorded 251 body.
  W.Statement = Handle(250, TBodyBytes().Int(W.Db).Str(u"SELECT * FROM VideoList WHERE VideoKey = ?"),
                       &W.StatementParams);
}

}  // namespace qrv::servertest
