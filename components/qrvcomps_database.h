// The database component: the application's connection to one engine
// database within one session component.
//
// It has two names: DatabaseName, the alias datasets find it by, and
// Database, the engine database it opens. Connecting binds the session
// named by SessionName (empty: the default session), connects it and opens
// the database with a shared lock; disconnecting closes the registered
// datasets (last first) and releases the database manager. Components are
// placed by the application or made on demand by the session's
// OpenDatabase as temporary ones, which are reference-counted and freed
// instead of closed. Transactions go to the database manager; the
// component remembers which tables the active one covers.
//
// Create it with TComponent::Create<TQRVDatabase>(Owner): a session owner
// is its session, any other owner binds the default session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/qrvcomps_session.h"
#include "platform/qrvhost_connection.h"
#include "platform/qrvhost_variant.h"

namespace qrv::host {
class TClassDescriptor;
class TParams;
}

namespace qrv {

class TQRVDatabaseManager;
class TQRVDBDataSet;
class TQRVQuery;
class TQRVScript;

class TQRVDatabase : public host::TCustomConnection {
 public:
  static constexpr std::u16string_view EngineVersion = u"2.23 Build 1";

  explicit TQRVDatabase(host::TComponent* AOwner);
  ~TQRVDatabase() override;

  // The open engine database; null while closed.
  TQRVDatabaseManager* Handle() const { return FHandle; }
  bool InTransaction() const { return FInTransaction; }
  // The session the component is bound to (null only while it is freed).
  TQRVSession* Session() const { return FSession; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  // Users counted by the session's OpenDatabase.
  int32_t RefCount() const { return FRefCount; }

  const std::u16string& DatabaseName() const { return FDatabaseName; }
  // While a form is read the value is only stored; otherwise nothing for
  // a name equal ignoring case, else the component must be closed and the
  // name must be free in the session.
  void SetDatabaseName(const std::u16string& Value);
  const std::u16string& Database() const { return FDatabase; }
  void SetDatabase(const std::u16string& Value);
  bool KeepConnection() const { return FKeepConnection; }
  // Turned off while nobody uses the component, it closes it.
  void SetKeepConnection(bool Value);
  const std::u16string& SessionName() const { return FSessionName; }
  // Binds the session of that name (without connecting).
  void SetSessionName(const std::u16string& Value);

  // Events handed to the temporary query and script components of Execute
  // and ExecuteScript.
  TQRVProgressNotifyEvent OnProgress;
  TQRVMessageEvent OnStatusMessage;
  TQRVMessageEvent OnLogMessage;

  // Transactions. Timeout in milliseconds, -1 without limit. An empty
  // table list covers every table.
  virtual void Commit(bool ForceFlush);
  virtual void Rollback();
  virtual void StartTransaction(const std::vector<std::u16string>& Tables, int32_t Timeout);
  // The array-of-constants form: every element must be text (ANSI or
  // UTF-16); anything else raises "Invalid table name passed to
  // StartTransaction in position %s" with its 0-based position.
  virtual void StartTransaction(const std::vector<host::Variant>& Tables, int32_t Timeout);
  // False without an active transaction; with a transaction over every
  // table, whether the database's Information.Tables lists the name.
  bool TableInTransaction(const std::u16string& TableName);

  // Open this component and run SQL on its database through Query (closed
  // first and given this component's names), or through a temporary query
  // that gets this component's message events and is freed afterwards.
  // Params, when given, are copied in and, after the run, back. Execute
  // returns the rows affected.
  int32_t Execute(const std::u16string& SQL, host::TParams* Params = nullptr, TQRVQuery* Query = nullptr);
  void ExecuteScript(const std::u16string& SQL, host::TParams* Params = nullptr, TQRVScript* Script = nullptr);

  // Closes every registered dataset, last first.
  void CloseDataSets();
  // Refuses a DatabaseName another component of the session has ("Database
  // name '%s' already exists"); an unused temporary one is freed instead.
  void ValidateName(const std::u16string& Name);
  TQRVDBDataSet* GetDataSet(int32_t Index) const;

  void RegisterClient(host::TObject* Client, host::TConnectChangeEvent Event = nullptr) override;
  void UnRegisterClient(host::TObject* Client) override;
  // Connects when the form stored Connected True, else binds the session
  // by name without connecting.
  void Loaded() override;
  // The removal of its (non-default) session closes it and binds the
  // default session.
  void Notification(host::TComponent* AComponent, host::TOperation Operation) override;

 protected:
  bool GetConnected() override { return FHandle != nullptr; }
  void DoConnect() override;
  void DoDisconnect() override;
  void BeforeDestruction() override;

 private:
  friend class TQRVSession;

  void CheckDatabaseName();
  void CheckActive();
  void CheckInactive();
  // Binds the session named by SessionName; with Connect an unknown name
  // raises and the session connects.
  void BindSession(bool Connect);
  void EndTransaction(bool Commit, bool ForceFlush);
  // Leaves the bound session's list (and its free notification) and joins
  // Value's; null only leaves.
  void AttachSession(TQRVSession* Value);

  bool FKeepConnection = true;
  bool FTemporary = false;
  int32_t FRefCount = 0;
  // Owned by the session manager; released through its CloseDatabase.
  TQRVDatabaseManager* FHandle = nullptr;
  bool FInTransaction = false;
  std::vector<std::u16string> FTransactionTables;
  TQRVSession* FSession = nullptr;
  std::u16string FSessionName;
  std::u16string FDatabaseName;
  std::u16string FDatabase;
  bool FDestroying = false;
  // Inside DoDisconnect: datasets letting go only uncount.
  bool FDisconnecting = false;
};

// The form classes of the session and database components (registered by
// name "TQRVSession" and "TQRVDatabase" by whoever reads forms).
const host::TClassDescriptor& QRVSessionClass();
const host::TClassDescriptor& QRVDatabaseClass();

}  // namespace qrv
