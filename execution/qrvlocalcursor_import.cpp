// The local cursor's import and export files: the entry points that bind
// the formats of execution/qrvimportexport.h to the cursor's rows, its
// import columns, its batch and the session's progress.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvtable.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvimportexport.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvtypefunc.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// The name errors give a file: a file stream's own, nothing for others.
std::u16string StreamFileName(TQRVStream& Stream) {
  // The cast yields null for any stream that is not a file stream, so error messages for other
  // streams carry an empty file name.
  if (auto* File = dynamic_cast<TQRVFileStream*>(&Stream)) return File->FileName();
  return {};
}

// Ends the session's progress run on every path.
class TProgressRun {
 public:
  // Progress starts when the run is built and ends when it is destroyed, so an export or import
  // that throws still ends the session's progress.
  explicit TProgressRun(TQRVStorageSessionManager* Session) : FSession(Session) { FSession->StartProgress(); }
  ~TProgressRun() {
    // Errors from EndProgress are swallowed because the destructor may run while a 904 or 905 is
    // unwinding, and a second exception escaping a destructor would terminate the program.
    try {
      FSession->EndProgress();
    } catch (...) {
    }
  }
  // Copies are refused so that only one object ends a given run.
  TProgressRun(const TProgressRun&) = delete;
  TProgressRun& operator=(const TProgressRun&) = delete;

 private:
  TQRVStorageSessionManager* FSession;
};

// Format and encoding numbers outside the two kinds are refused before
// anything is read or written.
void CheckFileKind(int32_t Format, int32_t Encoding, const std::function<void(std::u16string_view)>& Refuse) {
  // Both callers pass a Refuse that throws, so a bad format is reported before the encoding is
  // looked at, and nothing after either check runs.
  if (Format != ifDelimited && Format != ifTagged) Refuse(FormatMsg(Detail904InvalidFormat, {IntToText(Format)}));
  if (Encoding != ieDefault && Encoding != ieAnsi && Encoding != ieUnicode)
    Refuse(FormatMsg(Detail904InvalidEncoding, {IntToText(Encoding)}));
}

TQRVTextFileFormat MakeFileFormat(int32_t Format, char16_t DelimiterChar, char16_t QuoteChar,
                                  std::u16string_view DateFormatStr, std::u16string_view TimeFormatStr,
                                  std::u16string_view AMStr, std::u16string_view PMStr, char16_t DecimalChar,
                                  std::u16string_view TrueStr, std::u16string_view FalseStr, bool Headers,
                                  int32_t MaxRows) {
  TQRVTextFileFormat Options;
  Options.Format = Format;
  Options.DelimiterChar = DelimiterChar;
  Options.QuoteChar = QuoteChar;
  Options.SetDateTimeFormats(DateFormatStr, TimeFormatStr, AMStr, PMStr);
  Options.DecimalChar = DecimalChar;
  Options.TrueStr = TrueStr;
  Options.FalseStr = FalseStr;
  Options.Headers = Headers;
  Options.MaxRows = MaxRows;
  return Options;
}

// The cursor's row under the import columns, as the reader fills it.
class TCursorImportTarget : public TQRVImportTarget {
 public:
  // FRow is declared before FPlaces, so it exists before the body's AddPlace calls take value
  // pointers into it. Each existing import column gets one place, in the list's order.
  TCursorImportTarget(TQRVLocalCursor& Cursor, std::u16string FileName)
      : FCursor(Cursor), FFileName(std::move(FileName)), FRow(Cursor.CreateRow(false)) {
    TQRVMappedCursorColumns& Columns = *Cursor.ImportColumns();
    for (int32_t I = 0; I < Columns.Count(); ++I) AddPlace(Columns.GetCursorColumn(I));
  }

  // Both the cursor's import columns and the places are emptied, so a header can rebuild them from
  // nothing.
  void ClearColumns() override {
    FCursor.ImportColumns()->Clear();
    FPlaces.clear();
  }
  // An unknown name adds no import column, but with KeepPlace it still takes an empty place,
  // keeping positions aligned. For example, header "A,X,B" with X unknown gives places A, empty,
  // B, so the third field still lands in B.
  void AddColumn(std::u16string_view Name, bool KeepPlace) override {
    auto* Column = static_cast<TQRVCursorColumn*>(FCursor.CursorColumns().FindByName(Name, false));
    if (Column != nullptr) FCursor.ImportColumns()->Add(Column);
    if (Column != nullptr || KeepPlace) AddPlace(Column);
  }
  int32_t ColumnCount() override { return static_cast<int32_t>(FPlaces.size()); }
  // A place kept for an unknown column gives null here.
  TQRVValue* ColumnValue(int32_t Index) override { return FPlaces[static_cast<size_t>(Index)].Value; }
  TQRVValue* FindColumnValue(std::u16string_view Name) override {
    // Elements usually come in column order: try the place after the
    // last one found first.
    const size_t Count = FPlaces.size();
    // For example, with places A, B, C, finding B sets FNextPlace to 2, so a search for C succeeds
    // on its first try. Past the end, the modulo wraps back to 0. With no places the loop never
    // runs, so the modulo never divides by zero.
    for (size_t I = 0; I < Count; ++I) {
      const size_t At = (FNextPlace + I) % Count;
      // Empty places have a null Value and never match a name.
      if (FPlaces[At].Value != nullptr && TextEqualsNoCase(FPlaces[At].Name, Name)) {
        FNextPlace = At + 1;
        return FPlaces[At].Value;
      }
    }
    return nullptr;
  }
  void InitializeRow() override { FCursor.InitializeRow(*FRow); }
  bool InsertRow() override { return FCursor.Insert(*FRow); }
  void FlushRows() override { FCursor.FlushUpdate(); }
  int32_t BatchSize() override { return FCursor.TableManager()->BatchSize(); }
  bool Progress(int32_t PercentDone) override {
    return FCursor.TableManager()->SessionManager()->CheckProgressInterval(PercentDone);
  }
  void RaiseError(std::u16string_view Message, int32_t Line, int32_t Column) override {
    // RaiseImportError takes the column before the line, so the order is swapped here.
    FCursor.RaiseImportError(FFileName, Message, Column, Line);
  }

 private:
  struct TPlace {
    std::u16string Name;
    TQRVValue* Value = nullptr;
  };
  // The place is added before the null check, so an unknown column still occupies its position.
  void AddPlace(TQRVCursorColumn* Column) {
    TPlace& Place = FPlaces.emplace_back();
    if (Column == nullptr) return;
    Place.Name = Column->Name();
    // The pointer refers into FRow's values at the column's source position. It stays valid for as
    // long as this target owns FRow.
    Place.Value = FRow->Values().Items(Column->SourceColumn()->Position());
  }

  TQRVLocalCursor& FCursor;
  std::u16string FFileName;
  std::unique_ptr<TQRVCursorRow> FRow;
  std::vector<TPlace> FPlaces;
  // FNextPlace is the index in FPlaces where the next name search begins. It may equal Count,
  // which the modulo turns into 0.
  size_t FNextPlace = 0;
};

}  // namespace

// An empty name list selects every cursor column in cursor order. Otherwise GetColumnsForNames
// builds the list from the names.
void TQRVLocalCursor::SetImportColumns(const std::vector<std::u16string>& Names) {
  if (!Names.empty()) {
    FImportColumns = GetColumnsForNames(Names);
    return;
  }
  FImportColumns = Create<TQRVMappedCursorColumns>(this);
  for (int32_t I = 0; I < CursorColumns().Count(); ++I) FImportColumns->Add(CursorColumns().GetCursorColumn(I));
}

void TQRVLocalCursor::RaiseImportError(std::u16string_view FileName, std::u16string_view Message, int32_t Column,
                                       int32_t Line) {
  TQRVVirtualTable* Table = GetTable();
  // Import errors carry the line and column both in the message and on the exception. Export
  // errors (905) carry neither.
  throw EQRVException(904,
                      FormatMsg(Msg904Import, {FileName, Table->TypeName(), Table->Name(), IntToText(Line),
                                               IntToText(Column), Message}),
                      Line, Column);
}

void TQRVLocalCursor::RaiseExportError(std::u16string_view FileName, std::u16string_view Message) {
  TQRVVirtualTable* Table = GetTable();
  throw EQRVException(905, FormatMsg(Msg905Export, {Table->TypeName(), Table->Name(), FileName, Message}));
}

bool TQRVLocalCursor::ExportTo(TQRVStream& ExportFileStream, const std::vector<std::u16string>& ColumnsToExport,
                               int32_t Format, int32_t Encoding, char16_t DelimiterChar, char16_t QuoteChar,
                               std::u16string_view DateFormatStr, std::u16string_view TimeFormatStr,
                               std::u16string_view AMStr, std::u16string_view PMStr, char16_t DecimalChar,
                               std::u16string_view TrueStr, std::u16string_view FalseStr, bool IncludeHeaders,
                               int32_t MaxRows) {
  const std::u16string FileName = StreamFileName(ExportFileStream);
  // The format and encoding are checked before the column list is rebuilt or any byte is written.
  CheckFileKind(Format, Encoding, [&](std::u16string_view Detail) { RaiseExportError(FileName, Detail); });
  // Export reuses the import column list as its selection of columns to write.
  SetImportColumns(ColumnsToExport);
  const TQRVTextFileFormat Options =
      MakeFileFormat(Format, DelimiterChar, QuoteChar, DateFormatStr, TimeFormatStr, AMStr, PMStr, DecimalChar,
                     TrueStr, FalseStr, IncludeHeaders, MaxRows);

  TQRVStorageSessionManager* Session = FTableManager->SessionManager();
  // The progress run is declared before Writer, so Writer is destroyed first and progress ends
  // last, even on a throw.
  TProgressRun Progress(Session);
  // ieDefault resolves to the cursor's own character set.
  TQRVExportWriter Writer(ExportFileStream, Encoding == ieDefault ? CharacterSet() : Encoding,
                          [&] { RaiseExportError(FileName, Detail905WriteFailed); });
  Writer.WriteMark();
  std::vector<std::u16string> Names;
  auto Row = CreateRow(true);
  std::vector<TQRVValue*> Values;
  // Each entry of Values points into Row at its column's source position. LoadCurrentRow fills
  // those values, and WriteRow reads them in header order.
  for (int32_t I = 0; I < FImportColumns->Count(); ++I) {
    TQRVCursorColumn* Column = FImportColumns->GetCursorColumn(I);
    Names.push_back(Column->Name());
    Values.push_back(Row->Values().Items(Column->SourceColumn()->Position()));
  }
  if (IncludeHeaders) Writer.WriteHeader(Names, Options);

  // The count only scales the progress: a negative MaxRows writes every
  // row shown, whatever the count says.
  const int32_t RowsToWrite = MaxRows >= 0 ? MaxRows : RowCount();
  int32_t Written = 0;
  bool Continue = true;
  // With MaxRows 0 no rows are read, although a header may already have been written.
  if (MaxRows != 0) {
    // Other sessions cannot write the table while its rows are written.
    std::optional<TQRVTableReadScope> Scope;
    // Without a storage manager, no read scope is taken.
    if (FStorageManager != nullptr) Scope.emplace(*FStorageManager);
    FTableManager->CheckForChanges(false);
    First();
    while (Continue && !EoF()) {
      LoadCurrentRow(*Row);
      // Rows that are not live are skipped and not counted in Written.
      if (Row->Status() == TQRVRowsetRow::rsLive) {
        Writer.WriteRow(Names, Values, Options);
        ++Written;
        // Reaching MaxRows leaves the loop before the progress check, so Continue stays true.
        if (MaxRows > 0 && Written >= MaxRows) break;
      }
      // The percentage rounds to the nearest whole number. For example, 1 of 3 rows gives
      // (200+3)/6 = 33, and 2 of 3 gives 403/6 = 67. The cap of 100 holds when more live rows come
      // than RowCount reported.
      const int32_t Percent =
          RowsToWrite > 0 ? static_cast<int32_t>(std::min<int64_t>(100, (int64_t{Written} * 200 + RowsToWrite) /
                                                                             (int64_t{RowsToWrite} * 2)))
                          : 100;
      // A false result from the progress check stops the loop, leaves the cursor on the last row,
      // and becomes the return value.
      Continue = Session->CheckProgressInterval(Percent);
      if (Continue) Next();
    }
  }
  // The flush runs after the read scope has closed, including when progress stopped the export.
  Writer.Flush();
  // No row asked for is all of them.
  if (MaxRows == 0) Continue = Session->CheckProgressInterval(100);
  return Continue;
}

bool TQRVLocalCursor::ImportFrom(TQRVStream& ImportFileStream, const std::vector<std::u16string>& ColumnsToImport,
                                 int32_t Format, int32_t Encoding, char16_t DelimiterChar, char16_t QuoteChar,
                                 std::u16string_view DateFormatStr, std::u16string_view TimeFormatStr,
                                 std::u16string_view AMStr, std::u16string_view PMStr, char16_t DecimalChar,
                                 std::u16string_view TrueStr, std::u16string_view FalseStr, bool UseHeaders,
                                 int32_t MaxRows) {
  const std::u16string FileName = StreamFileName(ImportFileStream);
  CheckFileKind(Format, Encoding, [&](std::u16string_view Detail) { RaiseImportError(FileName, Detail, 0, 0); });
  // With headers the file decides the columns: until its header has been
  // read there are none.
  if (UseHeaders)
    FImportColumns = Create<TQRVMappedCursorColumns>(this);
  else
    SetImportColumns(ColumnsToImport);
  const TQRVTextFileFormat Options =
      MakeFileFormat(Format, DelimiterChar, QuoteChar, DateFormatStr, TimeFormatStr, AMStr, PMStr, DecimalChar,
                     TrueStr, FalseStr, UseHeaders, MaxRows);

  // The target is built after the import columns are chosen, because its constructor copies them
  // into places. With headers, that list is still empty at this point.
  TCursorImportTarget Target(*this, FileName);
  TProgressRun Progress(FTableManager->SessionManager());
  // An exhausted stream or a MaxRows of 0 returns true without starting a batch. The progress run
  // still ends as the function returns.
  if (ImportFileStream.Size() - ImportFileStream.Position() <= 0 || MaxRows == 0) return true;
  TQRVImportReader Reader(ImportFileStream, Encoding, Options, Target);
  bool Result = true;
  // BeginUpdate refuses a read-only cursor. It sits outside the try, so its own failure needs no
  // abort.
  BeginUpdate();
  try {
    Result = Reader.Run();
  } catch (...) {
    // A failure in AbortUpdate is swallowed so that the reader's original exception is the one
    // rethrown.
    try {
      AbortUpdate();
    } catch (...) {
    }
    throw;
  }
  // A false result from Run still ends the batch normally, so rows inserted before the stop are
  // kept.
  EndUpdate();
  return Result;
}

}  // namespace qrv
