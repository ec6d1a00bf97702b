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
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvrow.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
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
#include "storage/qrvtablemgr_rowutil.h"

namespace qrv {

namespace {

// The log lines, status texts and row-error formats below are filled by FormatMsg, with each %s
// taken in order from the argument list; both row-error formats take the row text first and the
// error text second.
constexpr std::u16string_view OptimizationStartedLine = u"Optimization of the %s %s started at %s";
constexpr std::u16string_view OptimizationEndedLine = u"Optimization of the %s %s ended at %s";
constexpr std::u16string_view OptimizationRowError =
    u"The optimization could not complete due to an error with the row %s (%s)";
constexpr std::u16string_view CheckingConstraintsStatus = u"Checking constraints";
constexpr std::u16string_view PublishedUpdatesStatus = u"Altering published updates";
constexpr std::u16string_view AlterationRowError =
    u"The alteration could not complete due to an error with the row %s (%s)";
constexpr std::u16string_view ValueSetNullLine =
    u"The value for the %s column has been set to NULL for the row %s due to an error (%s)";
constexpr std::u16string_view AlteringRowsStatus = u"Altering rows";
constexpr std::u16string_view AlteringCheckConstraintsStatus = u"Altering check constraints";
constexpr std::u16string_view BackingUpIndexesStatus = u"Backing up indexes used for constraints";
constexpr std::u16string_view AlteringObjectStatus = u"Altering %s %s";
constexpr std::u16string_view AddingObjectStatus = u"Adding %s %s";
constexpr std::u16string_view DroppingObjectStatus = u"Dropping %s %s";
// Byte count of each read and write step in CopyIndexFileTo; a 200000-byte index file goes across
// as 65536, 65536, 65536 and 3392 bytes, with a progress check after each piece.
constexpr int64_t IndexCopyPiece = 65536;

// The current timestamp as text, for the started and ended lines Optimize logs.
std::u16string NowText() { return TimestampToText(CurrentTimestamp(false), true); }

// Done over Total as a percentage, rounded to the nearest integer; a Total of zero or less counts
// as finished (100), so an empty rowset or file never divides by zero. Example: Done 1 of Total 3
// gives 33.33, rounded to 33; Done 2 of 3 gives 66.67, rounded to 67.
int32_t Percent(int64_t Done, int64_t Total) {
  return Total <= 0 ? 100 : static_cast<int32_t>(std::lround(static_cast<double>(Done) * 100.0 / Total));
}

// An engine Exception gives its own message; any other exception gives its what() text converted
// from UTF-8 to UTF-16.
std::u16string ErrorText(const std::exception& E) {
  if (const auto* Q = dynamic_cast<const Exception*>(&E)) return Q->Message();
  return platform::Utf8ToUtf16(E.what());
}

// An engine error's own text, without its number.
std::u16string BareErrorText(const std::exception& E) {
  // Any other exception falls back to ErrorText, so ValueSetNullLine always gets some error text.
  if (const auto* Q = dynamic_cast<const EQRVException*>(&E)) return Q->ErrorMsg();
  return ErrorText(E);
}

// A progress run of the session for a scope.
class TProgressRun {
 public:
  // Progress starts on construction, and the destructor ends it on every way out of the scope; an
  // error from EndProgress is swallowed so a destructor running during exception unwinding cannot
  // throw a second time.
  explicit TProgressRun(TQRVStorageSessionManager& Session) : FSession(Session) { FSession.StartProgress(); }
  ~TProgressRun() {
    try {
      FSession.EndProgress();
    } catch (...) {
    }
  }
  // Copying is deleted so each StartProgress is paired with exactly one EndProgress.
  TProgressRun(const TProgressRun&) = delete;
  TProgressRun& operator=(const TProgressRun&) = delete;

 private:
  TQRVStorageSessionManager& FSession;
};

}  // namespace

// Copies every live row into NewManager in the order of index IndexToUse, or in row-number order
// when IndexToUse is negative. It then runs delayed constraint checks, carries over the published
// log and copies the header fields. It answers false when a progress check stops it; a row error
// is logged and rethrown.
bool TQRVTableManager::Optimize(TQRVTableManager& NewManager, int32_t IndexToUse) {
  TQRVStorageSessionManager& Session = *SessionManager();
  const std::u16string TypeName = FTable->TypeName();
  const std::u16string Name = FTable->Name();
  // The TQRVFinally logs the ended line on every exit, including early false returns and
  // exceptions; a failure to log it is swallowed so it cannot replace the error already in flight.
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
  // Progress and the read scope open only after the index argument is validated, so a bad
  // IndexToUse throws before any progress run starts.
  TProgressRun Progress(Session);
  TQRVTableReadScope Scope(*this);
  CheckForChanges(false);
  TQRVRowsetManager& Rows = *FRowsetManager;
  const int32_t Last = Rows.LastNumber();
  // One flag per row number, with slot 0 unused, so a row reached through the index is not copied
  // again by the row-number sweep. With LastNumber 0 the vector has a single element, and CopyRow
  // rejects every number.
  std::vector<bool> Copied(static_cast<size_t>(Last > 0 ? Last : 0) + 1, false);
  // OldValues read this table's rows and NewValues write into NewRow of the copy; inside CopyRow,
  // TQRVRowBinding binds each of them to the current row.
  std::unique_ptr<TQRVRowsetRowValues> OldValues = Create<TQRVRowsetRowValues>(&Rows);
  std::unique_ptr<TQRVRowsetRow> NewRow = NewManager.CreateNewRow();
  std::unique_ptr<TQRVRowsetRowValues> NewValues = Create<TQRVRowsetRowValues>(NewManager.GetRowsetManager());
  TQRVColumns& NewColumns = *NewManager.GetColumns();
  int64_t Visited = 0;
  // Copies row Number (live and not copied yet) into the new table.
  auto CopyRow = [&](int32_t Number, int32_t ReadAhead) {
    // Index entries that point outside 1..Last, and rows already copied, are skipped silently.
    if (Number < 1 || Number > Last || Copied[static_cast<size_t>(Number)]) return;
    TQRVBufferHold<TQRVRowsetRow> Held(Rows, Rows.GetRow(Number, true, ReadDirectionForward, ReadAhead));
    // An index entry of a deleted row is damage the copy leaves behind.
    if (Held->Status() == TQRVRowsetRow::rsDeleted) return;
    // OldBinding keeps OldValues on the held row for the whole copy, including the error log in
    // the catch block; the hold releases the buffer when CopyRow returns.
    TQRVRowBinding OldBinding(*OldValues, Held.Get());
    try {
      NewRow->Initialize();
      TQRVRowBinding NewBinding(*NewValues, NewRow.get());
      NewValues->Clear();
      // Values are assigned by position, up to the shorter of the two value lists, because
      // Optimize keeps the column layout unchanged.
      for (int32_t I = 0; I < NewColumns.Count() && I < OldValues->Count(); ++I)
        NewValues->Items(I)->Assign(*OldValues->Items(I));
      int32_t NewNumber = 0, NewVersion = 0, NewCounter = 0;
      // The final true keeps the existing values, as the header comment describes; the numbers
      // written back by the call are not used.
      NewManager.InsertRow(*NewValues, NewNumber, NewVersion, NewCounter, true);
    } catch (const std::exception& E) {
      // Logging is best effort: a failure to log is swallowed, so the rethrow carries the row's
      // own error.
      try {
        Session.LogMessage(FormatMsg(OptimizationRowError, {RowText(*OldValues, Number), ErrorText(E)}));
      } catch (...) {
      }
      throw;
    }
    // A row is marked only after a successful insert. A deleted row stays unmarked, so the sweep
    // below reaches it and skips it a second time.
    Copied[static_cast<size_t>(Number)] = true;
  };
  bool Result = true;
  if (IndexToUse >= 0) {
    TQRVIndexNavigator& Navigator = *IndexNavigator(IndexToUse);
    bool FoundChanges = false;
    // The loop ends as soon as a progress check answers false. FoundChanges is passed to the
    // navigator but is not read here.
    for (bool More = Navigator.First(FoundChanges); More && Result; More = Navigator.Next(FoundChanges)) {
      const int32_t Number = Navigator.GetRowNumber();
      // The navigator sets how many rows to read ahead from this row, within the rowset's buffer
      // limit; the result is raised to at least 1.
      const int32_t ReadAhead =
          std::max(1, Navigator.GetReadAhead(Number, ReadDirectionForward, Rows.MaxReadAheadBuffers()));
      CopyRow(Number, ReadAhead);
      // Visited counts index entries, not copied rows, so the percentage compares entries with the
      // row-number range; 50 entries with Last 200 report 25.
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
  // A copy whose row count differs from this table's fails with a metadata error instead of being
  // handed back as complete.
  if (NewManager.GetRowsetManager()->RowCount() != Rows.RowCount())
    RaiseMetadataError(FormatMsg(Detail100OptimizedRowCount, {IntToText(NewManager.GetRowsetManager()->RowCount()),
                                                               IntToText(Rows.RowCount())}));
  // When the copy checks constraints after loading, one more pass runs them over all copied rows,
  // logging failures with the optimization row format.
  if (NewManager.Table()->DelayedConstraintCheck()) {
    Result = NewManager.CheckAllRows(toInsertRow, std::u16string(CheckingConstraintsStatus),
                                     std::u16string(OptimizationRowError));
    if (!Result) return false;
  }
  // The published log goes across after the rows; a stop during that step also answers false.
  Result = AlterPublishedUpdates(NewManager);
  if (!Result) return false;
  // Header fields are copied only after every insert, so the copied values are the ones left in
  // place; the files are then marked modified and flushed.
  NewManager.CopyHeadersFrom(*this);
  NewManager.MarkFilesModified();
  NewManager.Flush();
  return true;
}

// Copies each entry of this table's published log into NewManager. Each entry is decompressed
// according to this table's setting and written with the new table's PublishCompression, so a
// compression change also applies to the carried-over log. The step does nothing and answers true
// unless both tables are published and this one has a log manager.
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
  // One stream of this manager is reused as the buffer for every entry; the TQRVFinally empties it
  // on every exit, so no entry data stays held after the step.
  TQRVMemoryStream& Entry = *FPublishedUpdatesStream;
  TQRVFinally Emptied([&Entry] {
    try {
      Entry.SetSize(0);
    } catch (...) {
    }
  });
  bool Result = true;
  // ReadPublishedUpdatesStream moves Block past the entry it read, and that movement is what ends
  // the loop.
  int32_t Block = 1;
  while (Block <= Last && Result) {
    const int32_t Before = Block;
    // The stream is emptied before each read so an entry is not joined to the bytes of the
    // previous one.
    Entry.SetSize(0);
    ReadPublishedUpdatesStream(Block, Entry, Decompress);
    // A chain that does not move on would loop for ever.
    if (Block <= Before) RaiseMetadataError(std::u16string(Detail100InternalStructure));
    // The stream is rewound so the write takes the entry from its first byte.
    Entry.SetPosition(0);
    NewManager.WritePublishedUpdatesStream(Entry, NewCompression);
    // After the last entry, Block can pass Last, so it is clamped for the percentage: Block 12
    // with Last 10 reports 100.
    Result = Session.CheckProgressInterval(Percent(std::min(Block, Last), Last));
  }
  if (!Result) return false;
  // The log header fields are copied only when the copy has a log manager; a missing manager is
  // skipped rather than dereferenced.
  if (NewManager.GetPublishedUpdatesManager() != nullptr)
    NewManager.GetPublishedUpdatesManager()->CopyHeaderFrom(Updates);
  NewManager.MarkFilesModified();
  return true;
}

// For each identity column of NewTable that is marked for restart, sets the last value in this
// table's rowset to the column's seed. The slot used is the column's old position, or its current
// position when it has none. Always answers true.
bool TQRVTableManager::AlterIdentityColumns(TQRVBaseTable& NewTable) {
  TQRVColumns& Columns = NewTable.Columns();
  for (int32_t I = 0; I < Columns.Count(); ++I) {
    TQRVColumn* Column = Columns.GetColumn(I);
    if (!Column->Identity() || !Column->AlterRestartIdentity()) continue;
    // An OldPosition below zero marks a column this alteration added, as in MoveRowValues; such a
    // column uses its new position instead.
    const int32_t Position = Column->OldPosition() >= 0 ? Column->OldPosition() : Column->Position();
    FRowsetManager->SetLastValue(Position, Column->SeedValue());
  }
  return true;
}

// Stores the checksum in the table definition and in every file of the table's file set, then
// marks the files modified so the new value is written out.
void TQRVTableManager::UpdateCheckSum(uint32_t NewCheckSum) {
  FTable->AssignCheckSum(NewCheckSum);
  for (TQRVTableFileManager* File : FileSet()) File->SetCheckSum(NewCheckSum);
  MarkFilesModified();
}

// ------------------------------------------------------------------ ALTER

namespace {

// Logs the alteration's failure line for the row Name() names; the
// error goes on with the caller.
template <class TName>
void LogAlterationFailure(TQRVStorageSessionManager& Session, TName&& Name, const std::exception& E) {
  // Name is called inside the try, so a failure while building the row text is swallowed like a
  // logging failure and cannot replace E.
  try {
    Session.LogMessage(FormatMsg(AlterationRowError, {Name(), ErrorText(E)}));
  } catch (...) {
  }
}

// Primary key, foreign key and unique constraints have an enforcing index; AlterConstraints uses
// this test to choose which constraints get their indexes dropped, added or rebuilt.
bool IsKeyConstraint(const TQRVConstraint& Constraint) {
  const int32_t Type = Constraint.ConstraintType();
  return Type == ctPrimaryKey || Type == ctForeignKey || Type == ctUnique;
}

// Each new column takes the old value it came from (by OldPosition); a
// value its new type cannot hold leaves it NULL, with a log line, and
// the row goes on. New columns stay NULL.
void MoveRowValues(TQRVTableManager& Old, TQRVRowValues& OldValues, int32_t RowNumber, TQRVColumns& NewColumns,
                   TQRVRowValues& NewValues) {
  // The loop stops at the shorter of the new column list and the new value list.
  for (int32_t I = 0; I < NewColumns.Count() && I < NewValues.Count(); ++I) {
    TQRVColumn* Column = NewColumns.GetColumn(I);
    const int32_t From = Column->OldPosition();
    // Added columns, old positions beyond the old values, and computed columns get no old value in
    // this loop.
    if (From < 0 || From >= OldValues.Count() || Column->Computed()) continue;
    try {
      // When Assign fails, for example because the new type cannot hold the value, only this
      // column becomes NULL and the failure is logged; the loop continues with the next column and
      // the row is kept.
      NewValues.Items(I)->Assign(*OldValues.Items(From));
    } catch (const std::exception& E) {
      NewValues.Items(I)->SetNull(true);
      // The log line carries the bare engine text, without its error number.
      Old.SessionManager()->LogMessage(
          FormatMsg(ValueSetNullLine, {Column->Name(), Old.RowText(OldValues, RowNumber), BareErrorText(E)}));
    }
  }
}

// The NOT NULL columns of Table against Values, through Manager's error.
void CheckRequiredColumns(TQRVTableManager& Manager, TQRVBaseTable& Table, TQRVRowValues& Values) {
  TQRVColumns& Columns = Table.Columns();
  for (int32_t I = 0; I < Columns.Count(); ++I) {
    TQRVColumn* Column = Columns.GetColumn(I);
    // Only Required columns are checked.
    if (!Column->Required()) continue;
    TQRVValue* Value = Values.Items(I);
    // A missing value slot counts the same as a NULL value.
    if (Value == nullptr || Value->GetNull()) Manager.RaiseNotNull(*Column);
  }
}

// The visible check constraints of Table against Values, when the
// alteration added or changed one; a False result (not NULL) violates.
void CheckCheckConstraints(TQRVTableManager& Manager, TQRVBaseTable& Table, TQRVRowValues& Values) {
  // Check constraints are evaluated only when the constraints were altered and a check constraint
  // was added or altered; tables whose checks did not change skip this per-row evaluation.
  const TQRVAlterStates& Flags = Table.AlterState();
  if (!Flags.Contains(asConstraintsAltered) ||
      !(Flags.Contains(asCheckConstraintAdded) || Flags.Contains(asCheckConstraintAltered)))
    return;
  TQRVConstraints& Constraints = Table.Constraints();
  for (int32_t I = 0; I < Constraints.Count(); ++I) {
    TQRVConstraint* Constraint = Constraints.GetConstraint(I);
    if (Constraint->ConstraintType() != ctCheck || Constraint->Hidden()) continue;
    // The scope makes Values the current row while the expression is evaluated, and it ends with
    // each loop iteration.
    rowutil::TRowContextScope Scope(Manager, Values);
    TQRVValue& Result = rowutil::EvaluateExpr(Manager, Constraint->CheckExpr());
    // A NULL result passes, and only False raises; a check that evaluates to NULL for a row lets
    // that row through.
    if (!Result.GetNull() && !Result.AsBoolean())
      Manager.RaiseConstraintViolation(*Constraint, std::u16string(Detail1004CheckFalse));
  }
}

// A restarted identity column of the new file starts again at its seed,
// whatever the copied rows hold.
void RestartIdentityColumns(TQRVRowsetManager& NewRows, TQRVColumns& NewColumns) {
  for (int32_t I = 0; I < NewColumns.Count(); ++I) {
    TQRVColumn* Column = NewColumns.GetColumn(I);
    // The index used is the column's position in the new file, unlike AlterIdentityColumns, which
    // uses the old position in this table's rows.
    if (Column->Identity() && Column->AlterRestartIdentity()) NewRows.SetLastValue(I, Column->SeedValue());
  }
}

// Result-set indexes leave the new table, last to first.
void DropResultSetIndexes(TQRVTableManager& NewManager) {
  TQRVIndexes& Indexes = NewManager.Table()->Indexes();
  // Walking from last to first keeps the positions of the indexes still to visit valid when an
  // index is removed.
  for (int32_t I = Indexes.Count() - 1; I >= 0; --I) {
    TQRVIndex* Index = Indexes.GetIndex(I);
    if (!Index->ResultSetIndex()) continue;
    // An index leaves the definition only when DropIndex succeeds; Removed takes ownership and
    // destroys the index object at the end of that statement.
    if (NewManager.DropIndex(I, false)) std::unique_ptr<TQRVConfigObject> Removed = Indexes.Remove(Index);
  }
}

// The index of a key constraint: named after it (made unique among the
// table's indexes), of its type, over its columns in order.
void SetupEnforcingIndex(TQRVBaseTable& Table, TQRVConstraint& Constraint, TQRVIndex& Index) {
  // The columns are cleared first so the index keeps no columns from any earlier setup.
  Index.IndexColumns().Clear();
  std::u16string Name = Constraint.Name();
  // The constraint's name is used unchanged unless an index already has that name, in which case
  // GetUniqueName supplies another.
  if (Table.Indexes().FindByName(Name, false) != nullptr) Name = Table.Indexes().GetUniqueName(Name);
  Index.SetName(Name);
  // The constraint type value is used directly as the index type.
  Index.SetIndexType(Constraint.ConstraintType());
  Index.SetOwnerConstraint(&Constraint);
  TQRVConstraintColumns& Columns = *Constraint.ConstraintColumns();
  for (int32_t I = 0; I < Columns.Count(); ++I) {
    std::unique_ptr<TQRVConfigObject> Column = Index.IndexColumns().GetNewObject();
    static_cast<TQRVIndexColumn*>(Column.get())->SetSourceColumn(Columns.GetConstraintColumn(I)->Column());
    Index.IndexColumns().Add(std::move(Column));
  }
}

// Index Number of the new table, emptied in the new index file with the
// key size its pages were written with, then made ready to fill.
void EmptyAlteredIndex(TQRVTableManager& NewManager, int32_t Number, const TQRVIndex& OldIndex) {
  // The new definition's key size is saved so it can be restored afterwards.
  TQRVIndex& Index = *NewManager.Table()->Indexes().GetIndex(Number);
  const int32_t KeySize = Index.IndexColumns().KeySize();
  // AlterIndex runs with the old key size, the size the copied pages were written with; the new
  // size is put back afterwards, on failure as well as on success.
  Index.IndexColumns().SetKeySize(OldIndex.KeySize());
  try {
    NewManager.GetIndexManager()->AlterIndex(Number);
  } catch (...) {
    Index.IndexColumns().SetKeySize(KeySize);
    throw;
  }
  Index.IndexColumns().SetKeySize(KeySize);
  // The key values and the navigator are freed and created again after the index is emptied, so
  // both match the new definition before the index is filled.
  NewManager.FreeIndexKeyValues(Number);
  NewManager.FreeIndexNavigator(Number);
  NewManager.CreateIndexNavigator(Number);
  NewManager.CreateIndexKeyValues(Number);
}

// Visits every live row of Rows bound to Values, in row-number order,
// with the progress of a run of its own; Visit answers nothing, a stop
// answers False.
template <class TVisit>
bool ForEachLiveRow(TQRVStorageSessionManager& Session, TQRVRowsetManager& Rows, TQRVRowsetRowValues& Values,
                    TVisit&& Visit, bool Progress = true) {
  // Row numbers run 1..LastNumber, including deleted slots, which count only toward progress.
  // Example: with Last 4 and row 2 deleted, rows 1, 3 and 4 are visited, and progress reports 25,
  // 50, 75 and 100.
  const int32_t Last = Rows.LastNumber();
  bool Result = true;
  for (int32_t Number = 1; Number <= Last && Result; ++Number) {
    TQRVBufferHold<TQRVRowsetRow> Row(Rows,
                                      Rows.GetRow(Number, true, ReadDirectionForward, Rows.MaxReadAheadBuffers()));
    if (Row->Status() != TQRVRowsetRow::rsDeleted) {
      // The binding lasts only for the Visit call, so Values describe row Number while Visit runs.
      TQRVRowBinding Binding(Values, Row.Get());
      Visit(Number);
    }
    // With Progress false, nothing can stop the walk and the result is always true.
    if (Progress) Result = Session.CheckProgressInterval(Percent(Number, Last));
  }
  return Result;
}

}  // namespace

// Copies each live row of this table into NewManager through its InsertRow, moving the values by
// old position. It then runs delayed constraint checks, carries over the published log and header
// fields, and restarts identity columns. It answers false on a stop; a row error is logged and
// rethrown.
bool TQRVTableManager::Alter(TQRVTableManager& NewManager) {
  TQRVStorageSessionManager& Session = *SessionManager();
  // Result-set indexes are dropped from the copy before any row goes in, so the inserts do not
  // fill them.
  DropResultSetIndexes(NewManager);
  TProgressRun Progress(Session);
  TQRVTableReadScope Scope(*this);
  CheckForChanges(false);
  TQRVRowsetManager& Rows = *FRowsetManager;
  std::unique_ptr<TQRVRowsetRowValues> OldValues = Create<TQRVRowsetRowValues>(&Rows);
  std::unique_ptr<TQRVRowsetRow> NewRow = NewManager.CreateNewRow();
  std::unique_ptr<TQRVRowsetRowValues> NewValues = Create<TQRVRowsetRowValues>(NewManager.GetRowsetManager());
  TQRVColumns& NewColumns = *NewManager.GetColumns();
  bool Result = ForEachLiveRow(Session, Rows, *OldValues, [&](int32_t Number) {
    try {
      NewRow->Initialize();
      TQRVRowBinding NewBinding(*NewValues, NewRow.get());
      NewValues->Clear();
      MoveRowValues(*this, *OldValues, Number, NewColumns, *NewValues);
      int32_t NewNumber = 0, NewVersion = 0, NewCounter = 0;
      NewManager.InsertRow(*NewValues, NewNumber, NewVersion, NewCounter, true);
    } catch (const std::exception& E) {
      // The row text is built from OldValues, the row as it stands in this table.
      LogAlterationFailure(Session, [&] { return RowText(*OldValues, Number); }, E);
      throw;
    }
  });
  if (!Result) return false;
  if (NewManager.Table()->DelayedConstraintCheck()) {
    Result = NewManager.CheckAllRows(toInsertRow, std::u16string(CheckingConstraintsStatus),
                                     std::u16string(AlterationRowError));
    if (!Result) return false;
  }
  if (!AlterPublishedUpdates(NewManager)) return false;
  // RestartIdentityColumns runs after CopyHeadersFrom, so the seeds it sets are the values that
  // stay in the new file.
  NewManager.CopyHeadersFrom(*this);
  RestartIdentityColumns(*NewManager.GetRowsetManager(), NewColumns);
  NewManager.MarkFilesModified();
  NewManager.Flush();
  return true;
}

// Rewrites each row slot of this table, deleted slots included, into the new rowset at the same
// number, so row numbers, versions and counters carry over. Live rows get their values moved,
// identity, generated and default values applied, and NOT NULL and changed check constraints
// tested. The rows do not go through InsertRow, so no index or key constraint of the copy is
// filled here.
bool TQRVTableManager::AlterRows(TQRVTableManager& NewManager) {
  TQRVStorageSessionManager& Session = *SessionManager();
  Session.AlterationStatusMessage(StatusPhaseStart, FTable, AlteringRowsStatus);
  TProgressRun Progress(Session);
  TQRVTableReadScope Scope(*this);
  CheckForChanges(false);
  TQRVRowsetManager& Rows = *FRowsetManager;
  TQRVRowsetManager& NewRows = *NewManager.GetRowsetManager();
  TQRVBaseTable& NewTable = *NewManager.Table();
  TQRVColumns& NewColumns = NewTable.Columns();
  // Every row keeps its number only when the new file starts empty.
  if (NewRows.LastNumber() != 0) RaiseMetadataError(std::u16string(Detail100InternalStructure));
  NewManager.StartWritingFiles();
  std::unique_ptr<TQRVRowsetRowValues> OldValues = Create<TQRVRowsetRowValues>(&Rows);
  std::unique_ptr<TQRVRowsetRowValues> NewValues = Create<TQRVRowsetRowValues>(&NewRows);
  // Last comes from this table; each pass takes the new rowset's next free row, which keeps
  // numbers in step with Number only because the new file was checked to be empty.
  const int32_t Last = Rows.LastNumber();
  // Live counts only non-deleted slots and becomes the new row count.
  int32_t Live = 0;
  bool Result = true;
  for (int32_t Number = 1; Number <= Last && Result; ++Number) {
    TQRVBufferHold<TQRVRowsetRow> Old(Rows,
                                      Rows.GetRow(Number, true, ReadDirectionForward, Rows.MaxReadAheadBuffers()));
    TQRVBufferHold<TQRVRowsetRow> New(NewRows, NewRows.GetNextFreeRow());
    TQRVRowBinding NewBinding(*NewValues, New.Get());
    NewValues->Clear();
    // Version and both counters are copied for deleted and live slots alike.
    New->SetVersion(Old->Version());
    New->SetUpdateCounter(Old->UpdateCounter());
    New->SetInternalCounter(Old->InternalCounter());
    if (Old->Status() == TQRVRowsetRow::rsDeleted) {
      // The header fields alone: the old bytes would overrun a smaller
      // new row, and old large-object block numbers would hand other
      // rows' chains in the new file to the next insert here.
      New->SetStatus(TQRVRowsetRow::rsDeleted);
      // The deleted slot keeps its link to the next number, so the free chain carries over as it
      // was.
      New->SetNextNumber(Old->NextNumber());
    } else {
      TQRVRowBinding OldBinding(*OldValues, Old.Get());
      try {
        MoveRowValues(*this, *OldValues, Number, NewColumns, *NewValues);
        // Identity values are assigned, and the rowset's last values updated from them, before
        // generated columns and defaults are applied.
        NewManager.AssignIdentityValues(*NewValues);
        NewRows.UpdateIdentityLastValues(*NewValues);
        NewManager.GenerateColumnValues(*NewValues, true);
        NewManager.ApplyDefaults(*NewValues);
        CheckRequiredColumns(NewManager, NewTable, *NewValues);
        CheckCheckConstraints(NewManager, NewTable, *NewValues);
        // Old large-object block numbers are cleared so the save writes new chains into the new
        // file under the row's version.
        NewValues->ClearBlobBlockNumbers();
        NewValues->SaveBlobStreams(New->Version());
      } catch (const std::exception& E) {
        LogAlterationFailure(Session, [&] { return RowText(*OldValues, Number); }, E);
        throw;
      }
      ++Live;
    }
    // Deleted and live slots alike are marked modified.
    New->SetModified(true);
    Result = Session.CheckProgressInterval(Percent(Number, Last));
  }
  if (!Result) return false;
  // The header fields come from this table; the row count and next free number are then set over
  // them. The count becomes the live rows seen, and the free number becomes this table's raw
  // value, matching the copied free chain.
  NewRows.CopyHeaderFrom(Rows);
  NewRows.SetRowCount(Live);
  NewRows.SetNextFreeNumber(Rows.RawNextFreeNumber());
  // The restart comes after the header copy, so the seeds are the values left in place.
  RestartIdentityColumns(NewRows, NewColumns);
  NewManager.MarkFilesModified();
  NewManager.Flush();
  return true;
}

// Checks this table's rows in place against NewTable's NOT NULL columns and changed check
// constraints, without writing any row. The first failing row is logged and its error rethrown. It
// always answers true, because its row pass runs with progress stops turned off.
bool TQRVTableManager::AlterCheckConstraints(TQRVBaseTable& NewTable) {
  TQRVStorageSessionManager& Session = *SessionManager();
  Session.AlterationStatusMessage(StatusPhaseStart, FTable, AlteringCheckConstraintsStatus);
  // The new definition's checks are prepared here when no manager of its
  // own prepared them, and released again afterwards.
  std::vector<TQRVCompiledExpr*> Prepared;
  TQRVFinally Released([&] {
    for (TQRVCompiledExpr* Expr : Prepared) {
      try {
        ResetExpression(*Expr);
      } catch (...) {
      }
    }
  });
  {
    // The compile context has no current row during preparation.
    TQRVEvaluatorContextScope Compile(*Evaluator(), Context());
    Compile.Context().SetCurrentRowValues(nullptr);
    TQRVConstraints& Constraints = NewTable.Constraints();
    for (int32_t I = 0; I < Constraints.Count(); ++I) {
      TQRVConstraint* Constraint = Constraints.GetConstraint(I);
      // Hidden checks, checks without an expression, and expressions that already have tokens are
      // skipped, so only expressions prepared here are released afterwards.
      if (Constraint->ConstraintType() != ctCheck || Constraint->Hidden() || Constraint->CheckExpr() == nullptr ||
          Constraint->CheckExpr()->Tokens() != nullptr)
        continue;
      PrepareExpression(*Constraint->CheckExpr());
      // Each expression is recorded right after it is prepared, so the TQRVFinally resets it even
      // when a later preparation fails.
      Prepared.push_back(Constraint->CheckExpr());
    }
  }
  // The read scope opens only after every check expression is prepared.
  TQRVTableReadScope Scope(*this);
  CheckForChanges(false);
  std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(FRowsetManager.get());
  ForEachLiveRow(
      Session, *FRowsetManager, *Values,
      [&](int32_t Number) {
        try {
          CheckRequiredColumns(*this, NewTable, *Values);
          CheckCheckConstraints(*this, NewTable, *Values);
        } catch (const std::exception& E) {
          LogAlterationFailure(Session, [&] { return RowText(*Values, Number); }, E);
          throw;
        }
      },
      false);
  return true;
}

// Copies this table's index file byte for byte into NewManager's index file, then has the target
// reread its header, so the copy starts with every index as it stands here. It answers false when
// a progress check stops it.
bool TQRVTableManager::CopyIndexFileTo(TQRVTableManager& NewManager) {
  TQRVStorageSessionManager& Session = *SessionManager();
  Session.AlterationStatusMessage(StatusPhaseStart, FTable, BackingUpIndexesStatus);
  TProgressRun Progress(Session);
  TQRVIndexManager& From = *FIndexManager;
  TQRVIndexManager& To = *NewManager.GetIndexManager();
  TQRVFileStream& Source = *From.FileStream();
  TQRVFileStream& Target = *To.FileStream();
  // The target's buffers are discarded before its file is overwritten underneath them.
  To.DiscardBuffers(false);
  const int64_t Size = Source.Size();
  std::vector<uint8_t> Piece(static_cast<size_t>(IndexCopyPiece));
  Source.Seek(0, orBeginning);
  Target.Seek(0, orBeginning);
  int64_t Done = 0;
  bool Result = true;
  while (Done < Size && Result) {
    // The last piece is the remainder, so Count never reaches past the source size.
    const auto Count = static_cast<int32_t>(std::min<int64_t>(IndexCopyPiece, Size - Done));
    // A short read or a short write raises the owning file manager's error, with the file's full
    // name in the text.
    if (Source.Read(Piece.data(), Count) != Count)
      From.FileManager()->RaiseFileManagerError(FormatMsg(Detail1306FileRead, {From.FullFileName()}));
    if (Target.Write(Piece.data(), Count) != Count)
      To.FileManager()->RaiseFileManagerError(FormatMsg(Detail101FileWrite, {To.FullFileName()}));
    Done += Count;
    Result = Session.CheckProgressInterval(Percent(Done, Size));
  }
  if (!Result) return false;
  // The target is sized to the source, so a longer target keeps no bytes past the copied ones.
  Target.SetSize(Size);
  // The header is reread from the copied bytes, so the target index manager matches its new file.
  To.ReadHeader(false);
  return true;
}

// Either rebuilds every index of the new table from rows, or starts from a byte copy of this index
// file and rebuilds only the altered plain and text indexes. A stop in any build answers false.
bool TQRVTableManager::AlterIndexes(TQRVTableManager& NewManager) {
  TQRVStorageSessionManager& Session = *SessionManager();
  TQRVBaseTable& NewTable = *NewManager.Table();
  const TQRVAlterStates Flags = NewTable.AlterState();
  // The rows come from the copy when asRebuildRows is set, because AlterRows then wrote the new
  // rows there; otherwise they come from this table.
  TQRVTableManager& Source = Flags.Contains(asRebuildRows) ? NewManager : *this;
  TQRVIndexes& Indexes = NewTable.Indexes();
  // Fills index Number of the new index file from Source's rows.
  auto Build = [&](int32_t Number) {
    TQRVIndex& Index = *Indexes.GetIndex(Number);
    Session.AlterationStatusMessage(StatusPhaseStart, FTable,
                                    FormatMsg(AlteringObjectStatus, {Index.TypeName(), Index.Name()}));
    TProgressRun Run(Session);
    TQRVRowsetManager& Rows = *Source.GetRowsetManager();
    std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(&Rows);
    // Text indexes get their keys through InsertTextIndexKeys; every other index gets them through
    // InsertIndexKey.
    const bool Text = Index.IndexType() == itTextIndex;
    return ForEachLiveRow(Session, Rows, *Values, [&](int32_t Number2) {
      try {
        if (Text)
          NewManager.InsertTextIndexKeys(*Values, Number2, Number);
        else
          NewManager.InsertIndexKey(*Values, Number2, Number);
      } catch (const std::exception& E) {
        // The row text is built through NewManager, whichever table Source is.
        LogAlterationFailure(Session, [&] { return NewManager.RowText(*Values, Number2); }, E);
        throw;
      }
    });
  };
  TQRVTableReadScope Scope(*this);
  CheckForChanges(false);
  if (Flags.Contains(asRebuildAllIndexes)) {
    // Result-set indexes are dropped before the rebuild, so the loop covers only the indexes that
    // remain.
    if (Flags.Contains(asIndexesDropped)) DropResultSetIndexes(NewManager);
    // A stopped build ends the step: an index left half-built must not
    // be swapped in as if complete.
    for (int32_t I = 0; I < Indexes.Count(); ++I)
      if (!Build(I)) return false;
  } else {
    // The index file is copied first; then result-set indexes are dropped from the copy, and the
    // altered ones are emptied and refilled.
    if (!CopyIndexFileTo(NewManager)) return false;
    if (Flags.Contains(asIndexesDropped)) DropResultSetIndexes(NewManager);
    if (Flags.Contains(asIndexesAltered)) {
      for (int32_t I = 0; I < Indexes.Count(); ++I) {
        TQRVIndex& Index = *Indexes.GetIndex(I);
        // Only altered plain and text indexes are rebuilt here.
        if (!Index.Altered() || (Index.IndexType() != itIndex && Index.IndexType() != itTextIndex)) continue;
        auto* OldIndex = static_cast<TQRVIndex*>(FTable->Indexes().FindByID(Index.ID(), false));
        // An altered index with no match by ID in this table has no old key size to empty with and
        // is skipped.
        if (OldIndex == nullptr) continue;
        EmptyAlteredIndex(NewManager, I, *OldIndex);
        if (!Build(I)) return false;
      }
    }
  }
  NewManager.MarkFilesModified();
  NewManager.Flush();
  return true;
}

// Drops the enforcing indexes of removed key constraints, creates and fills indexes for added
// ones, and empties and refills those of altered ones, checking every row against each constraint
// it builds. The step starts from a byte copy of this index file unless an index flag shows
// AlterIndexes already produced the new one.
bool TQRVTableManager::AlterConstraints(TQRVTableManager& NewManager) {
  TQRVStorageSessionManager& Session = *SessionManager();
  TQRVBaseTable& NewTable = *NewManager.Table();
  const TQRVAlterStates Flags = NewTable.AlterState();
  TQRVTableManager& Source = Flags.Contains(asRebuildRows) ? NewManager : *this;
  TQRVIndexes& Indexes = NewTable.Indexes();
  TQRVTableReadScope Scope(*this);
  CheckForChanges(false);
  if (!Flags.Contains(asRebuildAllIndexes) && !Flags.Contains(asIndexesAltered) &&
      !Flags.Contains(asIndexesDropped) && !CopyIndexFileTo(NewManager))
    return false;
  // Fills the enforcing index of Constraint from Source's rows, checking
  // each row against it; the part of the check that waits for every row
  // runs in a second pass.
  auto Build = [&](TQRVConstraint& Constraint) {
    const int32_t Number = Constraint.EnforcingIndex()->Position();
    // The delayed-check flag is cleared before the first pass; the second pass runs only if the
    // flag is set again when the first pass ends.
    NewTable.SetDelayedConstraintCheck(false);
    TProgressRun Run(Session);
    TQRVRowsetManager& Rows = *Source.GetRowsetManager();
    std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(&Rows);
    auto Check = [&](int32_t Row, bool Delayed) {
      try {
        // In the first pass, a row that passes the check has its key inserted into the enforcing
        // index; with Delayed true, the row is only checked again.
        NewManager.CheckConstraint(Constraint, *Values, Row, toInsertRow, Delayed);
        if (!Delayed) NewManager.InsertIndexKey(*Values, Row, Number);
        // Keys locked by the check are unlocked after every row, on failure as well as on success.
        NewManager.UnlockConstraintKeys();
      } catch (const std::exception& E) {
        try {
          NewManager.UnlockConstraintKeys();
        } catch (...) {
        }
        LogAlterationFailure(Session, [&] { return NewManager.RowText(*Values, Row); }, E);
        throw;
      }
    };
    // A stop in the first pass answers false; the second pass runs with stops turned off.
    if (!ForEachLiveRow(Session, Rows, *Values, [&](int32_t Row) { Check(Row, false); })) return false;
    if (NewTable.DelayedConstraintCheck())
      ForEachLiveRow(Session, Rows, *Values, [&](int32_t Row) { Check(Row, true); }, false);
    return true;
  };
  TQRVConstraints& OldConstraints = FTable->Constraints();
  TQRVConstraints& NewConstraints = NewTable.Constraints();
  if (Flags.Contains(asKeyConstraintDropped)) {
    for (int32_t I = 0; I < OldConstraints.Count(); ++I) {
      TQRVConstraint& Old = *OldConstraints.GetConstraint(I);
      // A key constraint of this table that has no match by ID in the new table was dropped.
      if (!IsKeyConstraint(Old) || NewConstraints.FindByID(Old.ID(), false) != nullptr) continue;
      Session.AlterationStatusMessage(StatusPhaseStart, FTable,
                                      FormatMsg(DroppingObjectStatus, {Old.ConstraintTypeName(), Old.Name()}));
      TProgressRun Run(Session);
      // The index is looked up among the new table's indexes by the old enforcing index ID; when
      // none is found, there is nothing to drop.
      auto* Index = static_cast<TQRVIndex*>(Indexes.FindByID(Old.EnforcingIndexID(), false));
      if (Index == nullptr) continue;
      // A false answer from DropIndex ends the step; otherwise the index object is removed and
      // destroyed.
      if (!NewManager.DropIndex(Index->Position(), false)) return false;
      std::unique_ptr<TQRVConfigObject> Removed = Indexes.Remove(Index);
    }
  }
  if (Flags.Contains(asKeyConstraintAdded)) {
    for (int32_t I = 0; I < NewConstraints.Count(); ++I) {
      TQRVConstraint& Added = *NewConstraints.GetConstraint(I);
      if (!IsKeyConstraint(Added) || OldConstraints.FindByID(Added.ID(), false) != nullptr) continue;
      Session.AlterationStatusMessage(StatusPhaseStart, FTable,
                                      FormatMsg(AddingObjectStatus, {Added.ConstraintTypeName(), Added.Name()}));
      // The new index object is set up and added before it is linked to the constraint.
      std::unique_ptr<TQRVConfigObject> Object = Indexes.GetNewObject();
      auto* Index = static_cast<TQRVIndex*>(Object.get());
      Index->SetHidden(Added.Hidden());
      SetupEnforcingIndex(NewTable, Added, *Index);
      Indexes.Add(std::move(Object));
      // The position is read after Add, once the index has its place in the list.
      Added.SetEnforcingIndex(Index);
      const int32_t Number = Index->Position();
      // The navigator, the key values and the index in the file are created before Build inserts
      // keys.
      NewManager.CreateIndexNavigator(Number);
      NewManager.CreateIndexKeyValues(Number);
      NewManager.GetIndexManager()->CreateIndex(Number);
      if (!Build(Added)) return false;
    }
  }
  if (Flags.Contains(asKeyConstraintAltered)) {
    for (int32_t I = 0; I < NewConstraints.Count(); ++I) {
      TQRVConstraint& Altered = *NewConstraints.GetConstraint(I);
      if (!IsKeyConstraint(Altered) || !Altered.Altered()) continue;
      auto* Old = static_cast<TQRVConstraint*>(OldConstraints.FindByID(Altered.ID(), false));
      // The constraint is skipped when either side lacks an enforcing index, since there is then
      // nothing to empty or fill.
      if (Old == nullptr || Old->EnforcingIndex() == nullptr || Altered.EnforcingIndex() == nullptr) continue;
      Session.AlterationStatusMessage(StatusPhaseStart, FTable,
                                      FormatMsg(AlteringObjectStatus, {Altered.ConstraintTypeName(), Altered.Name()}));
      // The enforcing index is emptied with the old index's key size, then refilled and checked
      // row by row.
      EmptyAlteredIndex(NewManager, Altered.EnforcingIndex()->Position(), *Old->EnforcingIndex());
      if (!Build(Altered)) return false;
    }
  }
  NewManager.MarkFilesModified();
  NewManager.Flush();
  return true;
}

}  // namespace qrv
