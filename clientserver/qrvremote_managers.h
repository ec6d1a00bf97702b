// What a remote session hands out: the database manager of an open
// database, the prepared statement, procedure and script managers, and
// the remote cursor over a cursor that lives on the server.
//
// Each object holds the handle of its counterpart on the server and turns
// every operation into one request under the session's request pattern
// (TQRVRemoteRequestScope). The remote cursor keeps the rows the server
// read ahead: moves within that cache cost nothing, and before a request
// that depends on the position it tells the server where the client
// stands (the bookmark of its current row and the boundary flags).
//
// Freeing any of them sends the server's free request and swallows every
// failure of it: a server that restarted or a lost connection must not
// keep a client from letting go of its objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/qrvcursor.h"
#include "engine/qrvmanager.h"
#include "foundation/qrvhandle.h"

namespace qrv {

class TQRVCommsMemoryStream;
class TQRVContainedBookmarkValues;
class TQRVContainedCursorKeyValues;
class TQRVCursorRow;
class TQRVMemoryStream;
class TQRVRemoteCursor;
class TQRVRemoteSessionManager;

class TQRVRemoteDatabaseManager : public TQRVDatabaseManager {
 public:
  TQRVRemoteDatabaseManager(TQRVRemoteSessionManager* SessionManager, int32_t ServerHandle);
  // Closes the manager: its scripts, procedures, statements and cursors
  // are freed, each with its own free request.
  ~TQRVRemoteDatabaseManager() override;

  TQRVRemoteSessionManager* SessionManager() const { return FSessionManager; }
  int32_t ServerHandle() const { return FServerHandle; }

  TQRVCursor* OpenTable(std::u16string_view SchemaName, std::u16string_view TableName, bool OpenReadOnly,
                        bool OpenExclusive) override;
  TQRVStatementManager* PrepareStatement(std::u16string_view StatementToPrepare) override;
  TQRVProcedureManager* PrepareProcedure(std::u16string_view ProcedureToPrepare) override;
  TQRVScriptManager* PrepareScript(std::u16string_view ScriptToPrepare) override;
  void StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) override;
  void Commit(bool Flush, bool KeepLocks) override;
  void Rollback() override;

  // The remote cursor a reply's cursor description names (handle, name,
  // flags, layout, status); nil for handle 0.
  TQRVRemoteCursor* ReadCursorDescription(TQRVCommsMemoryStream& Reply);

 private:
  TQRVRemoteSessionManager* FSessionManager = nullptr;  // not owned
  int32_t FServerHandle = 0;
};

// What the three prepared managers share: the server handle, the
// session, the free request and the progress run around an execution.
class TQRVRemotePreparedLink {
 public:
  TQRVRemotePreparedLink(TQRVRemoteDatabaseManager* DatabaseManager, int32_t ServerHandle)
      : FDatabaseManager(DatabaseManager), FServerHandle(ServerHandle) {}

  TQRVRemoteDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  int32_t ServerHandle() const { return FServerHandle; }
  TQRVRemoteSessionManager& Session() const { return *FDatabaseManager->SessionManager(); }

 protected:
  // Sends the free request; every failure is swallowed.
  void FreeOnServer(int32_t Code) noexcept;

 private:
  TQRVRemoteDatabaseManager* FDatabaseManager = nullptr;  // not owned
  int32_t FServerHandle = 0;
};

class TQRVRemoteStatementManager : public TQRVStatementManager, public TQRVRemotePreparedLink {
 public:
  // Registers in the database's statement table. Create through Create<T>().
  TQRVRemoteStatementManager(TQRVRemoteDatabaseManager* DatabaseManager, int32_t ServerHandle);
  ~TQRVRemoteStatementManager() override;

  std::unique_ptr<TQRVParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  TQRVCursor* Execute() override;
  bool GetLiveResult() override { return FLiveResult; }
  std::u16string GetExecutionPlan() override { return FExecutionPlan; }
  int32_t GetAffectedRowCount() override { return FAffectedRowCount; }
  bool GetStmtResult() override { return FStmtResult; }

 private:
  bool FLiveResult = false;
  std::u16string FExecutionPlan;
  int32_t FAffectedRowCount = 0;
  uint32_t FElapsedTime = 0;
  bool FStmtResult = false;
};

class TQRVRemoteProcedureManager : public TQRVProcedureManager, public TQRVRemotePreparedLink {
 public:
  // Registers in the database's procedure table. Create through Create<T>().
  TQRVRemoteProcedureManager(TQRVRemoteDatabaseManager* DatabaseManager, int32_t ServerHandle);
  ~TQRVRemoteProcedureManager() override;

  std::unique_ptr<TQRVParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  TQRVCursor* Execute() override;

 private:
  uint32_t FElapsedTime = 0;
};

class TQRVRemoteScriptManager : public TQRVScriptManager, public TQRVRemotePreparedLink {
 public:
  // Registers in the database's script table. Create through Create<T>().
  TQRVRemoteScriptManager(TQRVRemoteDatabaseManager* DatabaseManager, int32_t ServerHandle);
  ~TQRVRemoteScriptManager() override;

  std::unique_ptr<TQRVParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  TQRVCursor* Execute() override;
  bool SetBreakpoint(int32_t LineNumber) override;
  bool BreakpointSet(int32_t LineNumber) override;
  bool RemoveBreakpoint(int32_t LineNumber) override;
  // Returns once the run stopped at a line or ended; the debugger
  // callbacks of that stretch have reached the session before.
  void Debug() override;
  TQRVCursor* GetDebugCursor() override;
  void Pause() override;
  void StepOver() override;
  void StepInto() override;
  void Resume() override;
  void Stop() override;
  void GetVariableNames(TQRVStringsList& VariableNames) override;
  TQRVVariableData GetVariableData(std::u16string_view VariableName) override;

 private:
  bool BreakpointRequest(int32_t Code, int32_t LineNumber);
  void DebuggerCommand(int32_t Code);
  // Output parameters, elapsed time and the result cursor of 361 and 364.
  TQRVCursor* ReadExecutionReply(TQRVCommsMemoryStream& Reply);

  uint32_t FElapsedTime = 0;
};

// A filter created on a remote cursor: the server's handle and the
// expression it was made from.
class TQRVRemoteFilter : public TQRVHandleObject {
 public:
  TQRVRemoteFilter(int32_t ServerHandle, std::u16string_view Filter) : FServerHandle(ServerHandle), FFilter(Filter) {}
  int32_t ServerHandle() const { return FServerHandle; }
  const std::u16string& Filter() const { return FFilter; }

 private:
  int32_t FServerHandle = 0;
  std::u16string FFilter;
};

// The status block of a cursor reply.
struct TQRVRemoteCursorStatus {
  int32_t ActiveIndex = -1;
  bool FiltersInEffect = false;
  double FilterExecutionTime = 0;
  bool RangeInEffect = false;
  int32_t RowCount = 0;
  int32_t TotalRowCount = 0;
};

// A rows block as received, not yet taken into the cache.
struct TQRVRemoteRowsBlock {
  bool BOF = false;
  bool EOF_ = false;
  std::vector<uint8_t> Records;
  int32_t Offset = 0;
  // The block's count was negative or more than the reply holds.
  bool Truncated = false;
};

struct TQRVRemoteCursorReply {
  TQRVRemoteCursorStatus Status;
  TQRVRemoteRowsBlock Rows;
};

class TQRVRemoteCursor : public TQRVCursor {
 public:
  static constexpr int32_t MaxFilters = 256;

  // Registers in the database's cursor table. The creator loads the
  // description (LoadDescription) before anything else is asked.
  TQRVRemoteCursor(TQRVRemoteDatabaseManager* DatabaseManager, bool OpenExclusive, bool OpenReadOnly,
                   std::u16string_view CursorName, int32_t ServerHandle);
  // Leaves the database's table and frees the server's cursor (failures
  // ignored).
  ~TQRVRemoteCursor() override;

  TQRVRemoteDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  int32_t ServerHandle() const { return FServerHandle; }
  TQRVRemoteSessionManager& Session() const;
  // The bookmark the next synchronisation block carries; its BOF and EOF.
  TQRVContainedBookmarkValues* SynchronizeBookmarkValues() const { return FSynchronizeBookmarkValues.get(); }
  bool CachedBOF() const { return FCachedBOF; }
  bool CachedEOF() const { return FCachedEOF; }
  // Bytes of row records in the cache.
  int32_t CachedRowsSize() const;

  // Columns, then (when WithCursorColumns) the cursor columns, indexes and
  // the status block, in the server's layout; without cursor columns every
  // column that is not hidden is one.
  void LoadDescription(TQRVCommsMemoryStream& Reply, bool WithCursorColumns);

  // ---- TQRVCursor ----------------------------------------------------------
  int32_t GetActiveIndex() override { return FActiveIndex; }
  void SetActiveIndex(int32_t Value) override;
  bool GetRangeInEffect() override { return FRangeInEffect; }
  TQRVKeyValues* GetRangeStartValues() override;
  TQRVKeyValues* GetRangeEndValues() override;
  bool GetInternalBOF() override { return FCachedBOF; }
  bool GetInternalEOF() override { return FCachedEOF; }
  bool GetFiltersInEffect() override { return FFiltersInEffect; }
  double GetFilterExecutionTime() override { return FFilterExecutionTime; }
  int32_t GetRowNumber() override { return FRowNumber; }
  void SetRowNumber(int32_t Value) override;
  int32_t GetRowCount() override { return FRowCount; }
  int32_t GetTotalRowCount() override { return FTotalRowCount; }
  void LoadCurrentRow(TQRVCursorRow& Row) override;
  void MoveNext() override;
  void MovePrior() override;
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& Stream, bool Compressed) override;
  // Large objects travel with the rows of 235 and 236.
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, int32_t& Size, int32_t BlobCompression,
                       TQRVMemoryStream& Stream) override;
  void EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVRowValues& RowValues, TQRVValue& ResultValue) override;
  std::u16string GetCollationName(int32_t ID) override;
  void First() override;
  void Next() override;
  void Prior() override;
  void Last() override;
  bool Refresh() override;
  void LockRow(TQRVCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime) override;
  void UnlockRow(TQRVCursorRow& RowToUnlock) override;
  void UnlockAllRows() override;
  void InitializeRow(TQRVCursorRow& NewRow) override;
  void GetCurrentRow(TQRVCursorRow& CurrentRow, bool LockIt) override;
  bool Insert(TQRVCursorRow& NewRow) override;
  bool Update(TQRVCursorRow& ExistingRow) override;
  bool Delete(TQRVCursorRow& ExistingRow) override;
  void Cancel(TQRVCursorRow& ExistingRow) override;
  void Flush() override;
  bool SetToBookmark(TQRVValues& BookmarkValues) override;
  void SetToSequenceNumber(int32_t Value) override;
  void SetToRowValues(TQRVValues& Values) override;
  bool Locate(TQRVMappedCursorColumns& ColumnsToSearch, TQRVValues& ColumnValues, int32_t PartialLength,
              bool CaseInsensitive) override;
  bool Find(TQRVValues& Values, bool NearestMatch, bool CaseInsensitive) override;
  void SetRange(TQRVValues& StartValues, TQRVValues& EndValues) override;
  void CancelRange() override;
  void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) override;
  void CancelSequenceRange() override;
  int32_t CreateFilter(std::u16string_view FilterExpression, bool CaseInsensitiveMatch, bool NoPartialMatch,
                       bool OptimizationCosts) override;
  void DropFilter(int32_t FilterHandle) override;
  void ActivateFilter(int32_t FilterHandle) override;
  void DeactivateFilter(int32_t FilterHandle) override;
  void LoadFromStream(TQRVStream& SourceStream, int64_t BytesToLoad) override;
  void SaveToStream(TQRVStream& DestinationStream, bool WriteSize) override;
  void Copy(TQRVCursor& DestinationCursor) override;
  void Empty(bool IgnoreConstraints) override;
  // The copy is made on the client once per cursor and (re)filled with the
  // rows this cursor shows; edits to it stay on the client.
  TQRVCursor* StartCachedUpdates() override;
  // Sends the copy's recorded updates (243); they are discarded only once
  // the server has applied them, so a refused or lost apply can be
  // repeated or cancelled. Nothing to do before StartCachedUpdates.
  void ApplyCachedUpdates(bool IgnoreMissingUpdates) override;
  // Discards the recorded updates and the row cache; no request.
  void CancelCachedUpdates() override;

  // The filter of a handle CreateFilter returned; error 1001 "Filter not
  // found" for any other.
  TQRVRemoteFilter& FindFilter(int32_t FilterHandle);
  // The local copy StartCachedUpdates made; nil before.
  TQRVCursor* CachedUpdatesCursor() const { return FCachedUpdatesCursor.get(); }

 protected:
  // One step within the cache; False (nothing moved) at its end. Either
  // way the cached BOF and EOF are cleared.
  bool NextCachedRow();
  bool PriorCachedRow();
  // The row at the cache position, in its plain form; the bookmark of the
  // next synchronisation block follows it.
  void LoadCachedRow(TQRVCursorRow& Row);

 private:
  std::u16string TraceName(const std::u16string& Number) const;
  // A request answered with status and rows: the handle, Fields, the
  // synchronisation block when Sync, the rows to read.
  // KeepAhead (a request that leaves the client on the row it stands
  // on): when the cache already holds the rows the reply would read ahead
  // of that row, only the row itself is asked for and put in its place.
  void Positioning(int32_t Code, bool Sync, const std::function<void(TQRVMemoryStream&)>& Fields,
                   const std::u16string& Number = std::u16string(), bool KeepAhead = false);
  // The same with the found flag that follows the rows.
  bool FoundPositioning(int32_t Code, bool Sync, const std::function<void(TQRVMemoryStream&)>& Fields);
  // A request with an empty reply.
  void Simple(int32_t Code, const std::function<void(TQRVMemoryStream&)>& Fields,
              const std::u16string& Number = std::u16string());
  void WriteSynchronization(TQRVMemoryStream& Body);
  void WriteRowsToRead(TQRVMemoryStream& Body);
  static TQRVRemoteCursorStatus ReadStatusBlock(TQRVCommsMemoryStream& Reply);
  static TQRVRemoteRowsBlock ReadRowsBlock(TQRVCommsMemoryStream& Reply);
  static TQRVRemoteCursorReply ReadCursorReply(TQRVCommsMemoryStream& Reply);
  // Checks the rows block (1003 for one the cache cannot take) before
  // status and rows are taken: a refused reply leaves both as they were.
  void TakeReply(TQRVRemoteCursorReply& Reply);
  void CheckRowsBlock(const TQRVRemoteRowsBlock& Rows);
  void ApplyStatus(const TQRVRemoteCursorStatus& Status);
  void ApplyRows(TQRVRemoteRowsBlock& Rows);
  // True when the cache holds the current record and the RowsToRead - 1
  // records after it.
  bool CacheHoldsReadAhead() const;
  // A one-record block that is the current record again (same row number
  // and same row) replaces that record alone; True when it did. The
  // synchronisation bookmark must be the current record's (the request
  // wrote its synchronisation block).
  bool SpliceCurrentRecord(const TQRVRemoteRowsBlock& Rows);
  void ReadCachedRowNumber();
  void CreateSynchronizeObjects();
  // Locate's and Find's result after the row filter step.
  bool SearchResult(bool Found, TQRVColumns& ColumnsToMatch, TQRVValues& Values, bool CaseInsensitive,
                    int32_t PartialLength);
  // Insert, Update, Delete: the row sent, the server's position and row
  // taken back into Row.
  bool ChangeRow(int32_t Code, TQRVCursorRow& Row, bool Modified, bool Sync, bool KeepAhead = false);
  // The row form of lock, unlock, delete and cancel requests.
  void WritePlainRow(TQRVMemoryStream& Body, TQRVCursorRow& Row);
  // Record of one cached row: its number and the row.
  int32_t RecordSize() const;

  TQRVRemoteDatabaseManager* FDatabaseManager = nullptr;  // not owned
  int32_t FServerHandle = 0;
  std::unique_ptr<TQRVCursorRow> FSynchronizeRow;
  std::unique_ptr<TQRVContainedBookmarkValues> FSynchronizeBookmarkValues;
  int32_t FActiveIndex = -1;
  bool FCachedBOF = false;
  bool FCachedEOF = false;
  std::unique_ptr<TQRVHandleObjects> FFilters;
  bool FFiltersInEffect = false;
  double FFilterExecutionTime = 0;
  bool FRangeInEffect = false;
  std::unique_ptr<TQRVContainedCursorKeyValues> FRangeStartValues;
  std::unique_ptr<TQRVContainedCursorKeyValues> FRangeEndValues;
  int32_t FRowNumber = 0;
  int32_t FRowCount = 0;
  int32_t FTotalRowCount = 0;
  std::unique_ptr<TQRVMemoryStream> FCachedRowsStream;
  // Position of the current record's row data in the cache.
  int32_t FCachePosition = 0;
  // The copy the application edits under cached updates, in the remote
  // session's private cache (which outlives this cursor).
  std::unique_ptr<TQRVCursor> FCachedUpdatesCursor;
};

}  // namespace qrv
