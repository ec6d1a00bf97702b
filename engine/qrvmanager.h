// What a session hands out for an open database and for prepared SQL:
// the database manager (one open database), the statement manager (one
// prepared statement), the procedure manager (one prepared procedure
// call) and the script manager (one prepared script, with its debugger).
// The local implementations execute against local files, the remote ones
// send each operation to a server; the dataset components use nothing
// else. All four are handle objects: their handles name them in the
// session's tables and on the wire.
//
// The statement, procedure and script managers make their parameter list
// through the virtual CreateParamValues, so they are created through
// Create<T>() (foundation/qrvcreate.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvhandle.h"
#include "foundation/qrvlocktype.h"

namespace qrv {

class TQRVCursor;
class TQRVParamValues;
class TQRVProcedureManager;
class TQRVScriptManager;
class TQRVStatementManager;
class TQRVStringsList;

// Capacities of an open database's handle tables.
inline constexpr int32_t MaxDatabaseCursors = 4096;
inline constexpr int32_t MaxDatabaseStatements = 2048;
inline constexpr int32_t MaxDatabaseProcedures = 1024;
inline constexpr int32_t MaxDatabaseScripts = 2048;

class TQRVStatementManager : public TQRVHandleObject {
 public:
  TQRVStatementManager() = default;
  ~TQRVStatementManager() override;

  // Makes the parameter list through CreateParamValues.
  virtual void AfterConstruction();

  TQRVParamValues& ParamValues() const { return *FParamValues; }
  bool WantLiveResult() const { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) { FWantLiveResult = Value; }
  bool WantConstrained() const { return FWantConstrained; }
  void SetWantConstrained(bool Value) { FWantConstrained = Value; }
  bool WantExecutionPlan() const { return FWantExecutionPlan; }
  void SetWantExecutionPlan(bool Value) { FWantExecutionPlan = Value; }
  bool WantProgress() const { return FWantProgress; }
  void SetWantProgress(bool Value) { FWantProgress = Value; }
  bool WantStatusMessages() const { return FWantStatusMessages; }
  void SetWantStatusMessages(bool Value) { FWantStatusMessages = Value; }
  bool WantLogMessages() const { return FWantLogMessages; }
  void SetWantLogMessages(bool Value) { FWantLogMessages = Value; }
  bool LiveResult() { return GetLiveResult(); }
  std::u16string ExecutionPlan() { return GetExecutionPlan(); }
  int32_t AffectedRowCount() { return GetAffectedRowCount(); }
  uint32_t ElapsedTime() { return GetElapsedTime(); }
  bool StmtResult() { return GetStmtResult(); }

  virtual std::unique_ptr<TQRVParamValues> CreateParamValues() = 0;
  // Whether the result is live (updatable, linked to its source).
  virtual bool GetLiveResult() = 0;
  virtual std::u16string GetExecutionPlan() = 0;
  virtual int32_t GetAffectedRowCount() = 0;
  // Milliseconds of the last execution.
  virtual uint32_t GetElapsedTime() = 0;
  virtual bool GetStmtResult() = 0;
  // The result cursor; nil for a statement without a result set.
  virtual TQRVCursor* Execute() = 0;

 private:
  std::unique_ptr<TQRVParamValues> FParamValues;
  bool FWantLiveResult = true;
  bool FWantConstrained = false;
  bool FWantExecutionPlan = false;
  bool FWantProgress = false;
  bool FWantStatusMessages = false;
  bool FWantLogMessages = false;
};

class TQRVProcedureManager : public TQRVHandleObject {
 public:
  TQRVProcedureManager() = default;
  ~TQRVProcedureManager() override;

  virtual void AfterConstruction();

  TQRVParamValues& ParamValues() const { return *FParamValues; }
  bool WantProgress() const { return FWantProgress; }
  void SetWantProgress(bool Value) { FWantProgress = Value; }
  bool WantStatusMessages() const { return FWantStatusMessages; }
  void SetWantStatusMessages(bool Value) { FWantStatusMessages = Value; }
  bool WantLogMessages() const { return FWantLogMessages; }
  void SetWantLogMessages(bool Value) { FWantLogMessages = Value; }
  uint32_t ElapsedTime() { return GetElapsedTime(); }

  virtual std::unique_ptr<TQRVParamValues> CreateParamValues() = 0;
  virtual uint32_t GetElapsedTime() = 0;
  // A result set when the procedure returns one, else nil.
  virtual TQRVCursor* Execute() = 0;

 private:
  std::unique_ptr<TQRVParamValues> FParamValues;
  bool FWantProgress = false;
  bool FWantStatusMessages = false;
  bool FWantLogMessages = false;
};

// One variable of a paused script, as the debugger reports it.
struct TQRVVariableData {
  std::u16string Name;
  int32_t VariableType = 0;
  int32_t Line = 0;
  int32_t Column = 0;
  std::u16string DataType;
  int32_t Count = 0;
  std::u16string Value;
};

class TQRVScriptManager : public TQRVHandleObject {
 public:
  TQRVScriptManager() = default;
  ~TQRVScriptManager() override;

  virtual void AfterConstruction();

  TQRVParamValues& ParamValues() const { return *FParamValues; }
  bool WantProgress() const { return FWantProgress; }
  void SetWantProgress(bool Value) { FWantProgress = Value; }
  bool WantStatusMessages() const { return FWantStatusMessages; }
  void SetWantStatusMessages(bool Value) { FWantStatusMessages = Value; }
  bool WantLogMessages() const { return FWantLogMessages; }
  void SetWantLogMessages(bool Value) { FWantLogMessages = Value; }
  // Run under the debugger.
  bool WantDebug() const { return FWantDebug; }
  void SetWantDebug(bool Value) { FWantDebug = Value; }
  // Pause when an exception is raised.
  bool WantDebugExceptions() const { return FWantDebugExceptions; }
  void SetWantDebugExceptions(bool Value) { FWantDebugExceptions = Value; }
  uint32_t ElapsedTime() { return GetElapsedTime(); }

  virtual std::unique_ptr<TQRVParamValues> CreateParamValues() = 0;
  virtual uint32_t GetElapsedTime() = 0;
  virtual TQRVCursor* Execute() = 0;
  virtual bool SetBreakpoint(int32_t LineNumber) = 0;
  virtual bool BreakpointSet(int32_t LineNumber) = 0;
  virtual bool RemoveBreakpoint(int32_t LineNumber) = 0;
  // Starts the script under the debugger.
  virtual void Debug() = 0;
  virtual TQRVCursor* GetDebugCursor() = 0;
  virtual void Pause() = 0;
  virtual void StepOver() = 0;
  virtual void StepInto() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  // Fills VariableNames.
  virtual void GetVariableNames(TQRVStringsList& VariableNames) = 0;
  virtual TQRVVariableData GetVariableData(std::u16string_view VariableName) = 0;

 private:
  std::unique_ptr<TQRVParamValues> FParamValues;
  bool FWantProgress = false;
  bool FWantStatusMessages = false;
  bool FWantLogMessages = false;
  bool FWantDebug = false;
  bool FWantDebugExceptions = false;
};

class TQRVDatabaseManager : public TQRVHandleObject {
 public:
  // The four handle tables (not lockable, handles from 1).
  TQRVDatabaseManager();
  ~TQRVDatabaseManager() override;

  bool Opened() const { return FOpened; }
  // What belongs to this open database; each table owns its members.
  TQRVHandleObjects& Cursors() const { return *FCursors; }
  TQRVHandleObjects& StatementManagers() const { return *FStatementManagers; }
  TQRVHandleObjects& ProcedureManagers() const { return *FProcedureManagers; }
  TQRVHandleObjects& ScriptManagers() const { return *FScriptManagers; }

  // The base marks the manager opened; implementations open the catalog
  // and lock the database with DatabaseLockType first.
  virtual void Open(TQRVLockType DatabaseLockType);
  // The base marks it closed and frees every script, procedure and
  // statement manager and every cursor it still holds, in that order.
  virtual void Close(bool ForceClose);
  // The returned objects are registered in this manager's tables, which
  // own them.
  virtual TQRVCursor* OpenTable(std::u16string_view SchemaName, std::u16string_view TableName, bool OpenReadOnly,
                                bool OpenExclusive) = 0;
  virtual TQRVStatementManager* PrepareStatement(std::u16string_view StatementToPrepare) = 0;
  virtual TQRVProcedureManager* PrepareProcedure(std::u16string_view ProcedureToPrepare) = 0;
  virtual TQRVScriptManager* PrepareScript(std::u16string_view ScriptToPrepare) = 0;
  // LockTimeout: milliseconds for the lock manager; -1 bounds the wait by
  // the lock retries only.
  virtual void StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) = 0;
  virtual void Commit(bool Flush, bool KeepLocks) = 0;
  virtual void Rollback() = 0;

 private:
  bool FOpened = false;
  // Declared so that destruction frees scripts, procedures, statements,
  // then cursors.
  std::unique_ptr<TQRVHandleObjects> FCursors;
  std::unique_ptr<TQRVHandleObjects> FStatementManagers;
  std::unique_ptr<TQRVHandleObjects> FProcedureManagers;
  std::unique_ptr<TQRVHandleObjects> FScriptManagers;
};

}  // namespace qrv
