// The rewrites of OPTIMIZE TABLE and ALTER TABLE: rows, the published
// log and the header fields copied from this table's files into the
// files of a maintenance copy, which the database manager then swaps in.
//
// Nothing here writes this table's files; a rewrite that fails or is
// stopped leaves them as they were, and the copy's files are dropped by
// the caller. Rows go into the copy through its own InsertRow with the
// existing values kept: "__RowID" stays, nothing is logged again for
// publishing (the log itself is carried over whole), and the copy's
// indexes and key constraints are filled as the rows arrive.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvrow.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowbinding.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

namespace {

constexpr std::u16string_view OptimizationStartedLine = u"Optimization of the %s %s started at %s";
constexpr std::u16string_view OptimizationEndedLine = u"Optimization of the %s %s ended at %s";
constexpr std::u16string_view OptimizationRowError =
    u"The optimization could not complete due to an error with the row %s (%s)";
constexpr std::u16string_view CheckingConstraintsStatus = u"Checking constraints";
constexpr std::u16string_view PublishedUpdatesStatus = u"Altering published updates";

std::u16string NowText() { return TimestampToText(CurrentTimestamp(false), true); }

int32_t Percent(int64_t Done, int64_t Total) {
  return Total <= 0 ? 100 : static_cast<int32_t>(std::lround(static_cast<double>(Done) * 100.0 / Total));
}

std::u16string ErrorText(const std::exception& E) {
  if (const auto* Q = dynamic_cast<const Exception*>(&E)) return Q->Message();
  return platform::Utf8ToUtf16(E.what());
}

// A progress run of the session for a scope.
class TProgressRun {
 public:
  explicit TProgressRun(TQRVStorageSessionManager& Session) : FSession(Session) { FSession.StartProgress(); }
  ~TProgressRun() {
    try {
      FSession.EndProgress();
    } catch (...) {
    }
  }
  TProgressRun(const TProgressRun&) = delete;
  TProgressRun& operator=(const TProgressRun&) = delete;

 private:
  TQRVStorageSessionManager& FSession;
};

}  // namespace

bool TQRVTableManager::Optimize(TQRVTableManager& NewManager, int32_t IndexToUse) {
  TQRVStorageSessionManager& Session = *SessionManager();
  const std::u16string TypeName = FTable->TypeName();
  const std::u16string Name = FTable->Name();
  Session.LogMessage(FormatMsg(OptimizationStartedLine, {TypeName, Name, NowText()}));
  TQRVFinally Ended([&] {
    try {
      Session.LogMessage(FormatMsg(OptimizationEndedLine, {TypeName, Name, NowText()}));
    } catch (...) {
    }
  });
  // Without an index (a table without a primary key) the rows keep
  // their row-number order.
  if (IndexToUse >= IndexNavigatorCount() || (IndexToUse >= 0 && IndexNavigator(IndexToUse) == nullptr))
    throw Exception(u"Optimize needs an index of the table or none");
  TProgressRun Progress(Session);
  TQRVTableReadScope Scope(*this);
  CheckForChanges(false);
  TQRVRowsetManager& Rows = *FRowsetManager;
  const int32_t Last = Rows.LastNumber();
  std::vector<bool> Copied(static_cast<size_t>(Last > 0 ? Last : 0) + 1, false);
  std::unique_ptr<TQRVRowsetRowValues> OldValues = Create<TQRVRowsetRowValues>(&Rows);
  std::unique_ptr<TQRVRowsetRow> NewRow = NewManager.CreateNewRow();
  std::unique_ptr<TQRVRowsetRowValues> NewValues = Create<TQRVRowsetRowValues>(NewManager.GetRowsetManager());
  TQRVColumns& NewColumns = *NewManager.GetColumns();
  int64_t Visited = 0;
  // Copies row Number (live and not copied yet) into the new table.
  auto CopyRow = [&](int32_t Number, int32_t ReadAhead) {
    if (Number < 1 || Number > Last || Copied[static_cast<size_t>(Number)]) return;
    TQRVBufferHold<TQRVRowsetRow> Held(Rows, Rows.GetRow(Number, true, ReadDirectionForward, ReadAhead));
    // An index entry of a deleted row is damage the copy leaves behind.
    if (Held->Status() == TQRVRowsetRow::rsDeleted) return;
    TQRVRowBinding OldBinding(*OldValues, Held.Get());
    try {
      NewRow->Initialize();
      TQRVRowBinding NewBinding(*NewValues, NewRow.get());
      NewValues->Clear();
      for (int32_t I = 0; I < NewColumns.Count() && I < OldValues->Count(); ++I)
        NewValues->Items(I)->Assign(*OldValues->Items(I));
      int32_t NewNumber = 0, NewVersion = 0, NewCounter = 0;
      NewManager.InsertRow(*NewValues, NewNumber, NewVersion, NewCounter, true);
    } catch (const std::exception& E) {
      try {
        Session.LogMessage(FormatMsg(OptimizationRowError, {RowText(*OldValues, Number), ErrorText(E)}));
      } catch (...) {
      }
      throw;
    }
    Copied[static_cast<size_t>(Number)] = true;
  };
  bool Result = true;
  if (IndexToUse >= 0) {
    TQRVIndexNavigator& Navigator = *IndexNavigator(IndexToUse);
    bool FoundChanges = false;
    for (bool More = Navigator.First(FoundChanges); More && Result; More = Navigator.Next(FoundChanges)) {
      const int32_t Number = Navigator.GetRowNumber();
      const int32_t ReadAhead =
          std::max(1, Navigator.GetReadAhead(Number, ReadDirectionForward, Rows.MaxReadAheadBuffers()));
      CopyRow(Number, ReadAhead);
      Result = Session.CheckProgressInterval(Percent(++Visited, Last));
    }
  }
  // The rows the walk missed: rows without words in a text index, or
  // entries a damaged index lost.
  for (int32_t Number = 1; Number <= Last && Result; ++Number) {
    if (Copied[static_cast<size_t>(Number)]) continue;
    CopyRow(Number, Rows.MaxReadAheadBuffers());
  }
  if (!Result) return false;
  if (NewManager.GetRowsetManager()->RowCount() != Rows.RowCount())
    RaiseMetadataError(FormatMsg(Detail100OptimizedRowCount, {IntToText(NewManager.GetRowsetManager()->RowCount()),
                                                               IntToText(Rows.RowCount())}));
  if (NewManager.Table()->DelayedConstraintCheck()) {
    Result = NewManager.CheckAllRows(toInsertRow, std::u16string(CheckingConstraintsStatus),
                                     std::u16string(OptimizationRowError));
    if (!Result) return false;
  }
  Result = AlterPublishedUpdates(NewManager);
  if (!Result) return false;
  NewManager.CopyHeadersFrom(*this);
  NewManager.MarkFilesModified();
  NewManager.Flush();
  return true;
}

bool TQRVTableManager::AlterPublishedUpdates(TQRVTableManager& NewManager) {
  if (!Published() || !NewManager.Published() || FPublishedUpdatesManager == nullptr) return true;
  TQRVStorageSessionManager& Session = *SessionManager();
  Session.AlterationStatusMessage(StatusPhaseStart, FTable, PublishedUpdatesStatus);
  TProgressRun Progress(Session);
  TQRVTableReadScope Scope(*this);
  CheckForChanges(false);
  TQRVPublishedUpdatesManager& Updates = *FPublishedUpdatesManager;
  const int32_t Last = Updates.LastNumber();
  const bool Decompress = FTable->PublishCompression() > 0;
  const int32_t NewCompression = NewManager.Table()->PublishCompression();
  TQRVMemoryStream& Entry = *FPublishedUpdatesStream;
  TQRVFinally Emptied([&Entry] {
    try {
      Entry.SetSize(0);
    } catch (...) {
    }
  });
  bool Result = true;
  int32_t Block = 1;
  while (Block <= Last && Result) {
    const int32_t Before = Block;
    Entry.SetSize(0);
    ReadPublishedUpdatesStream(Block, Entry, Decompress);
    // A chain that does not move on would loop for ever.
    if (Block <= Before) RaiseMetadataError(std::u16string(Detail100InternalStructure));
    Entry.SetPosition(0);
    NewManager.WritePublishedUpdatesStream(Entry, NewCompression);
    Result = Session.CheckProgressInterval(Percent(std::min(Block, Last), Last));
  }
  if (!Result) return false;
  if (NewManager.GetPublishedUpdatesManager() != nullptr)
    NewManager.GetPublishedUpdatesManager()->CopyHeaderFrom(Updates);
  NewManager.MarkFilesModified();
  return true;
}

bool TQRVTableManager::AlterIdentityColumns(TQRVBaseTable& NewTable) {
  TQRVColumns& Columns = NewTable.Columns();
  for (int32_t I = 0; I < Columns.Count(); ++I) {
    TQRVColumn* Column = Columns.GetColumn(I);
    if (!Column->Identity() || !Column->AlterRestartIdentity()) continue;
    const int32_t Position = Column->OldPosition() >= 0 ? Column->OldPosition() : Column->Position();
    FRowsetManager->SetLastValue(Position, Column->SeedValue());
  }
  return true;
}

void TQRVTableManager::UpdateCheckSum(uint32_t NewCheckSum) {
  FTable->AssignCheckSum(NewCheckSum);
  for (TQRVTableFileManager* File : FileSet()) File->SetCheckSum(NewCheckSum);
  MarkFilesModified();
}

}  // namespace qrv
