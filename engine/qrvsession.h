// The abstract session: what every kind of session (local, remote client,
// server-side) offers to the components above it and to the server,
// whatever does the work underneath.
//
// A session keeps its open databases and stores, its cursors and its
// prepared statements, procedures and scripts in six handle tables that own
// them; it carries the settings the layers below read when they act (row
// lock protocol and retries, flushing, the ODBC version of the client), and
// the six callbacks through which progress, status and log messages, log-in
// questions and debugger events reach whoever drives it. Two operations are
// finished here, built only on the abstract ones: copying a store file into
// a stream and a stream into a store file.
//
// A session is used by one thread at a time. Where more than one thread can
// reach it (a remote session's keep-alive timer, the server's request
// threads, administration acting on another session), a thread takes the
// session's Lock first and releases it with Unlock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/qrvprogress.h"
#include "foundation/qrvhandle.h"
#include "foundation/qrvlocktype.h"

namespace qrv {

class Exception;
class TQRVStream;
class TQRVSessionManager;
class TQRVDatabaseManager;
class TQRVStoreManager;
class TQRVCursor;
class TQRVStatementManager;
class TQRVProcedureManager;
class TQRVScriptManager;

enum TQRVRowLockProtocol : uint8_t {
  // A row is locked when editing starts.
  rpPessimistic = 0,
  // A row is locked only while its change is written.
  rpOptimistic = 1,
};

// Handled starts False; Continue True.
using TQRVHandledLoginEvent =
    std::function<void(bool& Handled, std::u16string& UserName, std::u16string& Password, bool& Continue)>;
using TQRVProgressEvent = std::function<void(int32_t PercentDone, bool& Continue)>;
using TQRVStatusMessageEvent = std::function<void(const std::u16string& StatusMessage)>;
using TQRVLogMessageEvent = std::function<void(const std::u16string& LogMessage)>;
// Exception is the failure the debugger stopped at, or null.
using TQRVDebugNotificationEvent =
    std::function<void(int32_t SourceLine, const Exception* E, bool PauseOnException)>;
using TQRVDebugCompletionEvent = std::function<void(bool Stopped)>;

// The progress tracker of a session: ticks, elapsed times and every report
// go to the session's own operations. Create it with Create<T>().
class TQRVSessionProgress : public TQRVProgress {
 public:
  explicit TQRVSessionProgress(TQRVSessionManager* SessionManagerToUse) : FSessionManager(SessionManagerToUse) {}

  TQRVSessionManager* SessionManager() const { return FSessionManager; }

  uint32_t GetTicks() override;
  uint32_t GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) const override;
  bool DoProgress() override;
  void DoStatusMessage(const std::u16string& StatusMsg) override;
  void DoLogMessage(const std::u16string& LogMsg) override;

 private:
  TQRVSessionManager* FSessionManager = nullptr;
};

// The six callbacks of a session, as one set that can be parked.
struct TQRVSessionEvents {
  TQRVHandledLoginEvent OnLogin;
  TQRVProgressEvent OnProgress;
  TQRVStatusMessageEvent OnStatusMessage;
  TQRVLogMessageEvent OnLogMessage;
  TQRVDebugNotificationEvent OnDebugNotification;
  TQRVDebugCompletionEvent OnDebugCompletion;
};

class TQRVSessionManager : public TQRVHandleObject {
 public:
  // Capacities of the session's handle tables.
  static constexpr int32_t MaximumDatabaseManagers = 4096;
  static constexpr int32_t MaximumStoreManagers = 4096;
  static constexpr int32_t MaximumCursors = 16384;
  static constexpr int32_t MaximumStatementManagers = 8192;
  static constexpr int32_t MaximumProcedureManagers = 4096;
  static constexpr int32_t MaximumScriptManagers = 8192;
  // Store copies move this many bytes a pass.
  static constexpr int32_t StoreCopyBufferSize = 65536;

  TQRVSessionManager();
  // Frees the scripts, procedures, statements, cursors, stores and
  // databases the tables still hold, in that order, then the tracker.
  ~TQRVSessionManager() override;

  // A GUID text in braces, unique across processes.
  const std::u16string& UniqueID() const { return FUniqueID; }
  bool Opened() const { return FOpened; }
  const std::u16string& Name() const { return FName; }
  const std::u16string& Description() const { return FDescription; }
  // Of the client process; the components pass "<computer>:<process id>".
  const std::u16string& ProcessName() const { return FProcessName; }

  TQRVHandleObjects& DatabaseManagers() { return *FDatabaseManagers; }
  TQRVHandleObjects& StoreManagers() { return *FStoreManagers; }
  TQRVHandleObjects& Cursors() { return *FCursors; }
  TQRVHandleObjects& StatementManagers() { return *FStatementManagers; }
  TQRVHandleObjects& ProcedureManagers() { return *FProcedureManagers; }
  TQRVHandleObjects& ScriptManagers() { return *FScriptManagers; }

  // Settings that implementations read when they act.
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }
  TQRVRowLockProtocol RowLockProtocol() const { return FRowLockProtocol; }
  void SetRowLockProtocol(TQRVRowLockProtocol Value) { FRowLockProtocol = Value; }
  int32_t RowLockRetries() const { return FRowLockRetries; }
  void SetRowLockRetries(int32_t Value) { FRowLockRetries = Value; }
  // Base wait in milliseconds between row lock retries (randomised back-off).
  int32_t RowLockWait() const { return FRowLockWait; }
  void SetRowLockWait(int32_t Value) { FRowLockWait = Value; }
  // A row whose update counter changed under us counts as changed.
  bool DetectRowChanges() const { return FDetectRowChanges; }
  void SetDetectRowChanges(bool Value) { FDetectRowChanges = Value; }
  bool FlushWrites() const { return FFlushWrites; }
  void SetFlushWrites(bool Value) { FFlushWrites = Value; }
  int32_t ODBCVersion() const { return FODBCVersion; }
  void SetODBCVersion(int32_t Value) { FODBCVersion = Value; }
  bool WantProgress() const { return FWantProgress; }
  void SetWantProgress(bool Value) { FWantProgress = Value; }
  bool WantStatusMessages() const { return FWantStatusMessages; }
  void SetWantStatusMessages(bool Value) { FWantStatusMessages = Value; }
  bool WantLogMessages() const { return FWantLogMessages; }
  void SetWantLogMessages(bool Value) { FWantLogMessages = Value; }

  TQRVProgress& Progress() { return *FProgress; }
  uint32_t ProgressInterval() const { return FProgress->Interval(); }
  void SetProgressInterval(uint32_t Milliseconds) { FProgress->SetInterval(Milliseconds); }
  // Milliseconds of the last complete progress run.
  uint32_t TotalProgressTime() const { return FProgress->TotalTime(); }

  int32_t CharacterSet() { return GetCharacterSet(); }
  std::u16string CurrentUserName() { return GetCurrentUserName(); }

  const TQRVHandledLoginEvent& OnLogin() const { return FEvents.OnLogin; }
  void SetOnLogin(TQRVHandledLoginEvent Value) { FEvents.OnLogin = std::move(Value); }
  const TQRVProgressEvent& OnProgress() const { return FEvents.OnProgress; }
  void SetOnProgress(TQRVProgressEvent Value) { FEvents.OnProgress = std::move(Value); }
  const TQRVStatusMessageEvent& OnStatusMessage() const { return FEvents.OnStatusMessage; }
  void SetOnStatusMessage(TQRVStatusMessageEvent Value) { FEvents.OnStatusMessage = std::move(Value); }
  const TQRVLogMessageEvent& OnLogMessage() const { return FEvents.OnLogMessage; }
  void SetOnLogMessage(TQRVLogMessageEvent Value) { FEvents.OnLogMessage = std::move(Value); }
  const TQRVDebugNotificationEvent& OnDebugNotification() const { return FEvents.OnDebugNotification; }
  void SetOnDebugNotification(TQRVDebugNotificationEvent Value) { FEvents.OnDebugNotification = std::move(Value); }
  const TQRVDebugCompletionEvent& OnDebugCompletion() const { return FEvents.OnDebugCompletion; }
  void SetOnDebugCompletion(TQRVDebugCompletionEvent Value) { FEvents.OnDebugCompletion = std::move(Value); }

  // Parks the six callbacks and clears them (the server parks them across
  // a disconnect; a debugger callback runs with them parked).
  void SaveEvents();
  // Puts the parked set back; the parking place is empty afterwards, so a
  // restore with nothing parked clears all six.
  void RestoreEvents();

  // Handled: OnLogin's answer (False without a handler).
  virtual bool DoLogin(std::u16string& UserName, std::u16string& Password, bool& Continue);
  // Continue: OnProgress's answer (True without a handler).
  virtual bool DoProgress(int32_t PercentDone);
  virtual void DoStatusMessage(const std::u16string& Msg);
  virtual void DoLogMessage(const std::u16string& Msg);
  // 0 ANSI or 1 Unicode.
  virtual int32_t GetCharacterSet() = 0;
  virtual std::u16string GetCurrentUserName() = 0;
  // Milliseconds, and the time between two tick counts.
  virtual uint32_t GetTicks() = 0;
  virtual uint32_t GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) = 0;
  // 1306 "Error with the store <StoreName> (<Text>)".
  [[noreturn]] virtual void RaiseStoreError(const std::u16string& StoreName, const std::u16string& Text);
  [[noreturn]] virtual void RaiseStoreFileReadError(const std::u16string& StoreName, const std::u16string& FileName);
  [[noreturn]] virtual void RaiseStoreFileWriteError(const std::u16string& StoreName, const std::u16string& FileName);
  [[noreturn]] virtual void RaiseStoreStreamReadError(const std::u16string& StoreName, const std::u16string& FileName);
  [[noreturn]] virtual void RaiseStoreStreamWriteError(const std::u16string& StoreName, const std::u16string& FileName);
  virtual std::u16string GetCollationName(uint32_t ID) = 0;
  // The session's lock against use by other threads.
  virtual void Lock(uint32_t WaitCount, uint32_t WaitTime) = 0;
  virtual bool TryLock(uint32_t WaitCount, uint32_t WaitTime) = 0;
  virtual void Unlock() = 0;
  virtual void Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                    const std::u16string& SessionDescription);
  virtual void Close();
  virtual void Login(const std::u16string& UserName, const std::u16string& Password) = 0;
  virtual void Logout() = 0;
  virtual TQRVDatabaseManager* OpenDatabase(const std::u16string& DatabaseName, TQRVLockType DatabaseLockType) = 0;
  // Closes it without forcing.
  virtual void CloseDatabase(TQRVDatabaseManager*& DatabaseManagerToClose);
  virtual TQRVStoreManager* OpenStore(const std::u16string& StoreName, TQRVLockType StoreLockType,
                                      bool LocalOnly) = 0;
  // Closes it without forcing.
  virtual void CloseStore(TQRVStoreManager*& StoreManagerToClose);
  virtual void StartProgress();
  virtual bool CheckProgressInterval(int32_t PercentDone);
  virtual bool CheckProgressInterval();
  virtual bool SetProgress(int32_t PercentDone);
  // Makes a running operation of the session stop at its next progress
  // check; nothing here (the server session implements it).
  virtual void CancelProgress() {}
  virtual void EndProgress();
  virtual void StatusMessage(const std::u16string& Msg, bool UserStatus);
  virtual void LogMessage(const std::u16string& Msg);
  // Calls OnDebugNotification with all six callbacks parked, so nothing the
  // debugger handler causes on this session (nested notifications included)
  // reaches a handler; they come back afterwards, also when the handler
  // raises.
  virtual void DebugNotification(int32_t LineNumber, const Exception* E, bool PauseOnException);
  virtual void DebugCompletion(bool Stopped);
  virtual void SaveStoreFileToStream(const std::u16string& StoreName, const std::u16string& FileName,
                                     TQRVStream& DestStream);
  // Copies from the source's position to its end; a copy stopped by the
  // progress handler, or failed, abandons the store file.
  virtual void SaveStreamToStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                     TQRVStream& SourceStream);

 protected:
  void SetOpened(bool Value) { FOpened = Value; }

 private:
  // The copy's closing status: copied, or did not complete.
  void StoreCopyStatus(const std::u16string& StoreName, const std::u16string& FileName, bool Completed);

  // Declared first so that it goes last.
  std::unique_ptr<TQRVProgress> FProgress;
  std::u16string FUniqueID;
  bool FOpened = false;
  // Destroyed in reverse order: scripts first, databases last.
  std::unique_ptr<TQRVHandleObjects> FDatabaseManagers;
  std::unique_ptr<TQRVHandleObjects> FStoreManagers;
  std::unique_ptr<TQRVHandleObjects> FCursors;
  std::unique_ptr<TQRVHandleObjects> FStatementManagers;
  std::unique_ptr<TQRVHandleObjects> FProcedureManagers;
  std::unique_ptr<TQRVHandleObjects> FScriptManagers;
  std::u16string FName;
  std::u16string FDescription;
  std::u16string FProcessName;
  bool FKeepTablesOpen = false;
  TQRVRowLockProtocol FRowLockProtocol = rpPessimistic;
  int32_t FRowLockRetries = 15;
  int32_t FRowLockWait = 100;
  bool FDetectRowChanges = false;
  bool FFlushWrites = false;
  int32_t FODBCVersion = 3;
  bool FWantProgress = false;
  bool FWantStatusMessages = false;
  bool FWantLogMessages = false;
  TQRVSessionEvents FEvents;
  TQRVSessionEvents FSavedEvents;
};

}  // namespace qrv
