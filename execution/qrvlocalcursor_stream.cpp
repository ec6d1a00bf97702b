// The cursor stream: how a cursor writes the rows it shows and reads such
// rows back as new rows. Components save and load table data with it,
// the server hands it to remote clients and cached updates copy cursors
// through it, so every producer and consumer shares this layout.
//
// All integers little-endian; texts and values in the cursor's character
// set (ANSI: one Windows-1252 byte a character; Unicode: UTF-16LE).
//
//   width      content
//   [4]        int32 size of everything that follows (only when asked for)
//   4          int32 24: block 1
//   16         signature digest (MD5) of the writing session
//   8          engine version as Currency (22300 = 2.23)
//   4          int32 length of block 2
//   4          int32 N, the columns written (at least 1)
//   N * (4+c)  each column name: int32 character count, the characters
//   then, zero or more data blocks:
//   4          int32 length L
//   L          whole rows, one after the other: N values in the order of
//              block 2, each in the value stream form (a null byte, then
//              the content by type; sql/qrvvalue_storage.cpp)
//
// The columns are all of the cursor's columns but the row ID (column 0).
// A data block is closed after the row that takes it past 65,536 bytes,
// so it holds at least one row; an empty cursor writes no data block.
//
// Reading trusts nothing: every length is checked against the bytes that
// may still be read (the caller's count, the stream's end), and a value is
// loaded only once it is known to lie wholly inside its block. Blocks 1
// and 2 must be complete. After them a missing length field ends the load
// quietly (a writer stopped between blocks), and a block shorter than its
// length gives the rows it holds; but a row cut inside a value, or a
// negative length, is refused, and then nothing of the load stays.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvsettings.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvdigest.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// A data block is closed once its rows pass this many bytes.
constexpr int32_t StreamBlockSize = 65536;
// The version the header block carries: 2.23.
constexpr int64_t StreamEngineVersion = 22300;

[[noreturn]] void RaiseStreamError(std::u16string_view Detail) {
  throw EQRVException(1003, FormatMsg(Msg1003CursorStream, {Detail}));
}

void WriteOrRaise(TQRVStream& Destination, const void* Data, int32_t Count) {
  if (Count > 0 && Destination.Write(Data, Count) != Count) RaiseStreamError(Detail1003NotWritten);
}

void WriteIntegerOrRaise(TQRVStream& Destination, int32_t Value) {
  if (Destination.WriteInteger(Value) != 4) RaiseStreamError(Detail1003NotWritten);
}

// Writes the work stream as one block and empties it; Total counts every
// byte written after the size field.
void WriteBlock(TQRVStream& Destination, TQRVMemoryStream& Work, int64_t& Total) {
  const int32_t Size = Work.Size();
  WriteIntegerOrRaise(Destination, Size);
  WriteOrRaise(Destination, Work.Memory(), Size);
  Total += int64_t{Size} + 4;
  Work.SetSize(0);
  Work.SetPosition(0);
}

// The blocks of a stream, read within the bytes a load may take.
class TStreamBlockReader {
 public:
  TStreamBlockReader(TQRVStream& Source, int64_t Limit) : FSource(Source), FLeft(Limit) {}

  // Reads the next block into Work (from its start). Strict: a missing or
  // short block raises. Lenient: no complete length field left gives
  // False; a block shorter than its length gives what there is.
  bool Next(TQRVMemoryStream& Work, bool Strict) {
    Work.SetSize(0);
    Work.SetPosition(0);
    if (FLeft < 4) {
      if (Strict) RaiseStreamError(Detail1003TruncatedOrInvalid);
      return false;
    }
    int32_t Length = 0;
    const int32_t Got = FSource.ReadInteger(Length);
    FLeft -= std::max(Got, 0);
    if (Got != 4) {
      if (Strict) RaiseStreamError(Detail1003TruncatedOrInvalid);
      return false;
    }
    if (Length < 0) RaiseStreamError(Detail1003TruncatedOrInvalid);
    const int32_t Wanted = static_cast<int32_t>(std::min<int64_t>(Length, FLeft));
    if (Strict && Wanted < Length) RaiseStreamError(Detail1003TruncatedOrInvalid);
    Work.SetSize(Wanted);
    const int32_t Read = Wanted > 0 ? std::max(FSource.Read(Work.Memory(), Wanted), 0) : 0;
    FLeft -= Read;
    if (Read < Wanted) {
      if (Strict) RaiseStreamError(Detail1003TruncatedOrInvalid);
      Work.SetSize(Read);
      // Whatever follows is gone: no further block can be trusted.
      FLeft = 0;
    }
    Work.SetPosition(0);
    return true;
  }

  bool Exhausted() const { return FLeft <= 0; }

 private:
  TQRVStream& FSource;
  int64_t FLeft;
};

int32_t PeekInteger(const TQRVMemoryStream& Work, int32_t Offset) {
  const uint8_t* P = Work.Memory() + Work.Position() + Offset;
  return static_cast<int32_t>(uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24);
}

// Whether the value stream form of a value of DataType lies wholly in
// Work from its position.
bool ValueComplete(const TQRVMemoryStream& Work, int32_t DataType) {
  const int64_t Available = Work.Available();
  if (Available < 1) return false;
  if (Work.Memory()[Work.Position()] != 0) return true;  // NULL: the flag alone
  int64_t Content = 0;
  switch (DataType) {
    case dtCharacter:
    case dtBytes:
    case dtLargeObject: {
      if (Available < 5) return false;
      const int32_t Count = PeekInteger(Work, 1);
      if (Count < 0) return false;
      const int64_t Unit = DataType == dtCharacter && Work.CharacterSet() == csUnicode ? 2 : 1;
      Content = 4 + Count * Unit;
      break;
    }
    case dtBoolean: Content = 1; break;
    case dtSmallInt: Content = 2; break;
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval: Content = 4; break;
    case dtBigInt:
    case dtTimestamp:
    case dtDayTimeInterval:
    case dtFloat:
    case dtDecimal: Content = 8; break;
    default: break;
  }
  return Available >= 1 + Content;
}

}  // namespace

void TQRVLocalCursor::SaveToStream(TQRVStream& DestinationStream, bool WriteSize) {
  RunOperation(fcCursorSaveToStream, [&] {
    auto Work = std::make_unique<TQRVMemoryStream>(CharacterSet());
    Work->SetCapacity(StreamBlockSize + StreamBlockSize / 4);
    const int64_t SizePosition = DestinationStream.Position();
    if (WriteSize) WriteIntegerOrRaise(DestinationStream, 0);
    int64_t Total = 0;

    FTableManager->SessionManager()->Settings()->SignatureDigest().Save(*Work);
    Work->WriteCurrency(Currency{StreamEngineVersion});
    WriteBlock(DestinationStream, *Work, Total);

    const int32_t N = Columns().Count() - 1;
    Work->WriteInteger(N);
    for (int32_t I = 1; I <= N; ++I) Work->WriteString(Columns().GetColumn(I)->Name());
    WriteBlock(DestinationStream, *Work, Total);

    auto Row = CreateRow(true);
    TQRVCursorRowValues& Values = Row->Values();
    First();
    while (!EoF()) {
      LoadCurrentRow(*Row);
      // A plain cursor also walks deleted slots; their old values are
      // not rows.
      if (Row->Status() == TQRVRowsetRow::rsLive) {
        for (int32_t I = 1; I <= N; ++I) Values.Items(I)->Save(*Work);
        if (Work->Size() > StreamBlockSize) WriteBlock(DestinationStream, *Work, Total);
      }
      Next();
    }
    if (Work->Size() > 0) WriteBlock(DestinationStream, *Work, Total);

    if (WriteSize) {
      // The size field is an int32: a larger stream cannot describe itself.
      if (Total > INT32_MAX) RaiseStreamError(Detail1003NotWritten);
      const int64_t EndPosition = DestinationStream.Position();
      struct TBackToEnd {
        TQRVStream& Stream;
        int64_t Position;
        ~TBackToEnd() {
          try {
            Stream.Seek(Position, orBeginning);
          } catch (...) {
          }
        }
      } BackToEnd{DestinationStream, EndPosition};
      DestinationStream.Seek(SizePosition, orBeginning);
      WriteIntegerOrRaise(DestinationStream, static_cast<int32_t>(Total));
    }
  });
  ApplyRowFilter(0);
}

void TQRVLocalCursor::LoadFromStream(TQRVStream& SourceStream, int64_t BytesToLoad) {
  RunOperation(
      fcCursorLoadFromStream,
      [&] {
        const int64_t Available = std::max<int64_t>(SourceStream.Size() - SourceStream.Position(), 0);
        if (BytesToLoad < 0) RaiseStreamError(Detail1003TruncatedOrInvalid);
        TStreamBlockReader Reader(SourceStream, BytesToLoad == 0 ? Available : std::min(BytesToLoad, Available));
        RunUpdateBatch([&] {
          auto Work = std::make_unique<TQRVMemoryStream>(CharacterSet());

          Reader.Next(*Work, true);
          TQRVDigest Signature;
          if (Work->Available() < 16) RaiseStreamError(Detail1003TruncatedOrInvalid);
          Signature.Load(*Work);
          if (!FTableManager->SessionManager()->Settings()->ValidateSignature(Signature))
            RaiseStreamError(Detail1003InvalidSignature);
          if (Work->Available() < 8) RaiseStreamError(Detail1003TruncatedOrInvalid);
          Work->ReadCurrency();

          Reader.Next(*Work, true);
          if (Work->Available() < 4) RaiseStreamError(Detail1003TruncatedOrInvalid);
          const int32_t N = Work->ReadInteger();
          if (N < 1) RaiseStreamError(Detail1003InvalidColumnCount);
          // Every name takes at least its count field.
          if (N > Work->Available() / 4) RaiseStreamError(Detail1003TruncatedOrInvalid);
          auto Row = CreateRow(false);
          std::vector<TQRVValue*> Targets;
          Targets.reserve(static_cast<size_t>(N));
          for (int32_t I = 0; I < N; ++I) {
            if (Work->Available() < 4) RaiseStreamError(Detail1003TruncatedOrInvalid);
            const int32_t Count = PeekInteger(*Work, 0);
            const int64_t Unit = Work->CharacterSet() == csUnicode ? 2 : 1;
            if (Count < 0 || 4 + Count * Unit > Work->Available()) RaiseStreamError(Detail1003TruncatedOrInvalid);
            std::u16string Name;
            Work->ReadString(Name);
            auto* Column = static_cast<TQRVColumn*>(Columns().FindByName(Name, true));
            Targets.push_back(Row->Values().Items(Column->Position()));
          }

          while (!Reader.Exhausted() && Reader.Next(*Work, false)) {
            while (Work->Available() > 0) {
              Row->Initialize();
              for (TQRVValue* Target : Targets) {
                if (!ValueComplete(*Work, Target->DataType())) RaiseStreamError(Detail1003TruncatedOrInvalid);
                Target->Load(*Work);
              }
              Insert(*Row);
            }
          }
        });
      },
      false);
  ApplyRowFilter(0);
}

void TQRVLocalCursor::RunUpdateBatch(TQRVFunctionRef<void()> Body) {
  BeginUpdate();
  try {
    Body();
    {
      std::optional<TQRVTableReadScope> Scope;
      if (FStorageManager != nullptr) Scope.emplace(*FStorageManager);
      FTableManager->CheckForChanges(false);
      Resync();
    }
    EndUpdate();
  } catch (...) {
    try {
      AbortUpdate();
    } catch (...) {
    }
    throw;
  }
}

void TQRVLocalCursor::Copy(TQRVCursor& DestinationCursor) {
  RunOperation(
      fcCursorCopy,
      [&] {
        TQRVMemoryStream Rows(CharacterSet());
        SaveToStream(Rows, false);
        Rows.SetPosition(0);
        DestinationCursor.LoadFromStream(Rows, 0);
      },
      false);
  ApplyRowFilter(0);
}

}  // namespace qrv
