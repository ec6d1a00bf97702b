/*
 * Ties one engine database to a session component and to the datasets registered with it.
 * Construction binds a session, and later session-name changes rebind it through BindSession.
 * DoConnect connects the bound session and opens a shared database manager handle from it.
 * DoDisconnect closes the datasets, releases the handle through the session and resets the
 * reference count and transaction state, raising the first failure only at the end. Transactions
 * go to the handle while the component tracks the covered tables. The last two functions build the
 * form class descriptors that map stored property names to setters.
 */
#include "components/qrvcomps_database.h"

#include <exception>
#include <memory>
#include <utility>

#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_execute.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_prepared.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvmanager.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

namespace {

// TableInTransaction scans this query's rows through ForEachSecondColumn when the active
// transaction names no tables.
constexpr std::u16string_view AllTablesQuery = u"SELECT * FROM Information.Tables";

}  // namespace

// A session owner becomes the bound session; any other owner takes the default session, and if
// there is none the component stays unbound with an empty SessionName.
TQRVDatabase::TQRVDatabase(host::TComponent* AOwner) : host::TCustomConnection(AOwner) {
  TQRVSession* Session = dynamic_cast<TQRVSession*>(AOwner);
  if (Session == nullptr) Session = DefaultSession();
  if (Session != nullptr) {
    FSessionName = Session->SessionName();
    AttachSession(Session);
  }
}

TQRVDatabase::~TQRVDatabase() {
  // Only for a component deleted without Free(): no list keeps it.
  if (FSession != nullptr) FSession->RemoveDatabase(this);
}

// FDestroying is set first so that a BindSession reached during the close only detaches instead of
// binding again. A failing Close is held back so that the session list is left and the base class
// finishes before the failure is rethrown.
void TQRVDatabase::BeforeDestruction() {
  FDestroying = true;
  std::exception_ptr First;
  try {
    Close();
  } catch (...) {
    First = std::current_exception();
  }
  AttachSession(nullptr);
  host::TCustomConnection::BeforeDestruction();
  if (First) std::rethrow_exception(First);
}

// Binding the session already held only calls AddDatabase again. A change leaves the old session's
// list and drops its free notification before FSession moves, then joins the new one.
void TQRVDatabase::AttachSession(TQRVSession* Value) {
  if (Value == FSession) {
    if (Value != nullptr) Value->AddDatabase(this);
    return;
  }
  if (FSession != nullptr) {
    FSession->RemoveDatabase(this);
    RemoveFreeNotification(FSession);
  }
  FSession = Value;
  if (FSession != nullptr) {
    FSession->FreeNotification(this);
    FSession->AddDatabase(this);
  }
}

void TQRVDatabase::CheckActive() {
  if (FHandle == nullptr) host::DatabaseError(std::u16string(SDatabaseClosed));
}

void TQRVDatabase::CheckInactive() {
  if (FHandle != nullptr) host::DatabaseError(std::u16string(SDatabaseOpen));
}

void TQRVDatabase::CheckDatabaseName() {
  if (FDatabaseName.empty()) host::DatabaseError(std::u16string(SDatabaseNameMissing));
}

// --- Names and the session ---

void TQRVDatabase::SetDatabaseName(const std::u16string& Value) {
  // While a form loads the session may not be bound yet, so the name is only stored; BindSession,
  // called from Loaded, validates it afterwards.
  if (ComponentState().Contains(host::csLoading)) {
    FDatabaseName = Value;
    return;
  }
  // The comparison ignores case, so renaming "Main" to "MAIN" changes nothing and keeps the stored
  // spelling.
  if (TextEqualsNoCase(Value, FDatabaseName)) return;
  CheckInactive();
  ValidateName(Value);
  FDatabaseName = Value;
}

void TQRVDatabase::SetDatabase(const std::u16string& Value) {
  if (TextEqualsNoCase(Value, FDatabase)) return;
  CheckInactive();
  FDatabase = Value;
}

void TQRVDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  // Turning KeepConnection off while no counted user holds the component closes it at once.
  if (!Value && FRefCount == 0) Close();
}

void TQRVDatabase::SetSessionName(const std::u16string& Value) {
  if (ComponentState().Contains(host::csLoading)) {
    FSessionName = Value;
    return;
  }
  // Unlike database names, session names are compared with case.
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  // Without Connect, an unknown name finds no session, so the current session stays bound.
  BindSession(false);
}

// Empty names and unbound components are not checked, and the first other component whose name
// matches ignoring case decides the outcome. For example, a temporary "Data" with RefCount 0 is
// freed when this component takes "data", but the same name raises if that component is placed by
// the application or still in use.
void TQRVDatabase::ValidateName(const std::u16string& Name) {
  if (Name.empty() || FSession == nullptr) return;
  TQRVDatabase* Other = nullptr;
  for (int32_t I = 0; I < FSession->DatabaseCount(); ++I) {
    TQRVDatabase* D = FSession->Databases(I);
    if (D != this && TextEqualsNoCase(D->DatabaseName(), Name)) {
      Other = D;
      break;
    }
  }
  if (Other == nullptr) return;
  if (!Other->Temporary() || Other->RefCount() > 0)
    host::DatabaseError(host::HostFormat(SDuplicateDatabaseName, {Name}));
  Other->Free();
}

// During destruction it only detaches, so a closing component never binds a new session. Connect
// uses GetSessionByName, while a plain rebind uses FindSession and leaves the component as it is
// when nothing matches.
void TQRVDatabase::BindSession(bool Connect) {
  if (FDestroying || ComponentState().Contains(host::csDestroying)) {
    AttachSession(nullptr);
    return;
  }
  TQRVEngineInstance& Engine = RequireEngineInstance();
  TQRVSession* Found = Connect ? Engine.GetSessionByName(FSessionName) : Engine.FindSession(FSessionName);
  if (Found != nullptr && Found != FSession) AttachSession(Found);
  try {
    ValidateName(FDatabaseName);
  } catch (...) {
    // A name that collides is dropped before rethrowing, so the component does not stay in the
    // session under a duplicate name.
    FDatabaseName.clear();
    throw;
  }
  if (Connect && FSession != nullptr) FSession->SetConnected(true);
}

// --- Connect and disconnect ---

void TQRVDatabase::DoConnect() {
  // Opening twice does nothing. The database name is checked before any session is bound or
  // connected.
  if (FHandle != nullptr) return;
  CheckDatabaseName();
  BindSession(true);
  // The session is looked up again here because BindSession(true) may have attached none.
  if (FSession == nullptr) host::DatabaseError(host::HostFormat(SInvalidSessionName, {FSessionName}));
  FSession->SetConnected(true);
  try {
    // Engine failures while opening are turned into the component's error form by
    // RaiseComponentError.
    FHandle = FSession->FHandle->OpenDatabase(FDatabase, ltShared);
  } catch (...) {
    RaiseComponentError();
  }
}

void TQRVDatabase::DoDisconnect() {
  if (FHandle == nullptr) return;
  // Always ends closed, uncounted and outside a transaction: a dataset
  // that fails to close does not keep the database open; the first
  // failure is raised afterwards.
  std::exception_ptr First;
  // Set only while the datasets close, so that datasets letting go at this point only uncount.
  FDisconnecting = true;
  try {
    CloseDataSets();
  } catch (...) {
    First = std::current_exception();
  }
  FDisconnecting = false;
  if (FHandle != nullptr) {
    try {
      // The handle is released through the session's manager only if that manager still exists,
      // and engine aborts are swallowed. FHandle is cleared whatever happened.
      if (FSession != nullptr && FSession->FHandle != nullptr)
        FSession->FHandle->CloseDatabase(FHandle);
    } catch (const EQRVAbortException&) {
    } catch (...) {
      if (!First) First = std::current_exception();
    }
    FHandle = nullptr;
  }
  FRefCount = 0;
  FInTransaction = false;
  FTransactionTables.clear();
  if (First) RaiseComponentError(First);
}

void TQRVDatabase::CloseDataSets() {
  // Each dataset gets its close, also after another's failed: the
  // disconnect frees the cursors of those still open. The first failure
  // is raised at the end.
  std::exception_ptr First;
  while (DataSetCount() > 0) {
    const int32_t Count = DataSetCount();
    // Closing from the end means a dataset that unregisters itself does not shift the indexes of
    // those still waiting.
    host::TDataSet* Last = DataSets(Count - 1);
    try {
      // Engine datasets close through CloseDataSet; any other registered dataset uses the host
      // Close.
      if (auto* DataSet = dynamic_cast<TQRVDBDataSet*>(Last))
        DataSet->CloseDataSet();
      else
        Last->Close();
    } catch (...) {
      if (!First) First = std::current_exception();
    }
    // A dataset that stays registered must not hold the loop.
    if (DataSetCount() == Count) UnRegisterClient(Last);
  }
  if (First) std::rethrow_exception(First);
}

// Gives null for a registered dataset that is not an engine dataset.
TQRVDBDataSet* TQRVDatabase::GetDataSet(int32_t Index) const { return dynamic_cast<TQRVDBDataSet*>(DataSets(Index)); }

void TQRVDatabase::RegisterClient(host::TObject* Client, host::TConnectChangeEvent Event) {
  host::TCustomConnection::RegisterClient(Client, std::move(Event));
}

void TQRVDatabase::UnRegisterClient(host::TObject* Client) { host::TCustomConnection::UnRegisterClient(Client); }

void TQRVDatabase::Loaded() {
  host::TCustomConnection::Loaded();
  // A connected component already bound its session while connecting, so only a closed one binds
  // here.
  if (FHandle == nullptr) BindSession(false);
}

void TQRVDatabase::Notification(host::TComponent* AComponent, host::TOperation Operation) {
  host::TCustomConnection::Notification(AComponent, Operation);
  // Only the removal of the bound session matters; other components and insertions pass through to
  // the base class.
  if (Operation != host::opRemove || AComponent == nullptr || AComponent != FSession) return;
  if (FSession->IsDefault()) {
    // The default session going away leaves nothing to bind.
    FHandle = nullptr;
    FSession = nullptr;
    return;
  }
  // After the close and detach, the cleared name makes BindSession(false) look up the default
  // session.
  Close();
  AttachSession(nullptr);
  FSessionName.clear();
  BindSession(false);
}

// --- Transactions ---

void TQRVDatabase::StartTransaction(const std::vector<std::u16string>& Tables, int32_t Timeout) {
  CheckActive();
  // Nested transactions are refused. The tables are recorded only after the engine accepted the
  // start, so a failure leaves the component outside a transaction.
  if (FInTransaction) host::DatabaseError(host::HostFormat(SActiveTransaction, {FDatabaseName}));
  try {
    FHandle->StartTransaction(Tables, Timeout);
  } catch (...) {
    RaiseComponentError();
  }
  FTransactionTables = Tables;
  FInTransaction = true;
}

void TQRVDatabase::StartTransaction(const std::vector<host::Variant>& Tables, int32_t Timeout) {
  std::vector<std::u16string> Names;
  Names.reserve(Tables.size());
  // ANSI elements are converted using the system ANSI code page. The first element that is not
  // text raises before any transaction starts.
  for (size_t I = 0; I < Tables.size(); ++I) {
    const host::Variant& V = Tables[I];
    if (V.Kind() == host::vkUnicodeString)
      Names.push_back(V.AsUnicodeString());
    else if (V.Kind() == host::vkAnsiString)
      Names.push_back(platform::CodePageToUtf16(V.AsAnsiString(), platform::SystemAnsiCodePage));
    else
      host::DatabaseError(host::HostFormat(SInvalidTransactionTable, {host::HostIntToText(static_cast<int64_t>(I))}));
  }
  StartTransaction(Names, Timeout);
}

void TQRVDatabase::Commit(bool ForceFlush) {
  CheckActive();
  EndTransaction(true, ForceFlush);
}

void TQRVDatabase::Rollback() {
  CheckActive();
  EndTransaction(false, false);
}

// An abort clears the component's transaction state just as success does.
void TQRVDatabase::EndTransaction(bool Commit, bool ForceFlush) {
  if (FHandle == nullptr || !FInTransaction)
    host::DatabaseError(host::HostFormat(SNoActiveTransaction, {FDatabaseName}));
  try {
    if (Commit)
      FHandle->Commit(ForceFlush, false);
    else
      FHandle->Rollback();
  } catch (const EQRVAbortException&) {
    // An abort ends the transaction as far as the component knows.
  } catch (...) {
    RaiseComponentError();
  }
  FInTransaction = false;
  FTransactionTables.clear();
}

bool TQRVDatabase::TableInTransaction(const std::u16string& TableName) {
  CheckActive();
  if (!FInTransaction) return false;
  // An explicit table list is matched ignoring case.
  if (!FTransactionTables.empty()) {
    for (const std::u16string& Name : FTransactionTables)
      if (TextEqualsNoCase(Name, TableName)) return true;
    return false;
  }
  // A transaction over every table covers whatever the database lists.
  bool Found = false;
  try {
    // The callback returns false to stop at the first match. A failing scan is swallowed and
    // reports what it had found so far, which is false unless a row already matched.
    ForEachSecondColumn(*FHandle, AllTablesQuery, [&](const std::u16string& Name) {
      Found = TextEqualsNoCase(Name, TableName);
      return !Found;
    });
  } catch (...) {
  }
  return Found;
}

int32_t TQRVDatabase::Execute(const std::u16string& SQL, host::TParams* Params, TQRVQuery* Query) {
  // Opening first makes sure the database is connected under the names that are then passed on.
  Open();
  return ExecuteThrough(Query, FSessionName, FDatabaseName, SQL, Params, OnProgress, OnStatusMessage, OnLogMessage);
}

void TQRVDatabase::ExecuteScript(const std::u16string& SQL, host::TParams* Params, TQRVScript* Script) {
  Open();
  ExecuteThrough(Script, FSessionName, FDatabaseName, SQL, Params, OnProgress, OnStatusMessage, OnLogMessage);
}

// --- Form classes ---

const host::TClassDescriptor& QRVDatabaseClass() {
  // The function-local statics build the descriptor on the first call only, and the lambda
  // registers the properties exactly once.
  static host::TClassOf<TQRVDatabase> C(u"TQRVDatabase");
  static const bool Described = [] {
    C.Boolean(u"Connected", [](TQRVDatabase& D, bool V) { D.SetConnected(V); })
        .String(u"DatabaseName", [](TQRVDatabase& D, const std::u16string& V) { D.SetDatabaseName(V); })
        .String(u"Database", [](TQRVDatabase& D, const std::u16string& V) { D.SetDatabase(V); })
        .Boolean(u"KeepConnection", [](TQRVDatabase& D, bool V) { D.SetKeepConnection(V); })
        .String(u"SessionName", [](TQRVDatabase& D, const std::u16string& V) { D.SetSessionName(V); });
    return true;
  }();
  (void)Described;
  return C;
}

const host::TClassDescriptor& QRVSessionClass() {
  static host::TClassOf<TQRVSession> C(u"TQRVSession");
  static const bool Described = [] {
    // An Enum's stored value is the position in its name list, cast to the setter's type; for
    // example "lpOptimistic" gives 1.
    C.Boolean(u"Connected", [](TQRVSession& S, bool V) { S.SetConnected(V); })
        .Boolean(u"AutoSessionName", [](TQRVSession& S, bool V) { S.SetAutoSessionName(V); })
        .String(u"SessionName", [](TQRVSession& S, const std::u16string& V) { S.SetSessionName(V); })
        .String(u"SessionDescription", [](TQRVSession& S, const std::u16string& V) { S.SetSessionDescription(V); })
        .Boolean(u"KeepConnections", [](TQRVSession& S, bool V) { S.SetKeepConnections(V); })
        .Boolean(u"KeepTablesOpen", [](TQRVSession& S, bool V) { S.SetKeepTablesOpen(V); })
        .Boolean(u"ForceBufferFlush", [](TQRVSession& S, bool V) { S.SetForceBufferFlush(V); })
        .Enum(u"RecordLockProtocol", {u"lpPessimistic", u"lpOptimistic"},
              [](TQRVSession& S, int32_t V) { S.SetRecordLockProtocol(static_cast<TQRVRecordLockProtocol>(V)); })
        .Integer(u"RecordLockRetryCount", [](TQRVSession& S, int32_t V) { S.SetRecordLockRetryCount(V); })
        .Integer(u"RecordLockWaitTime", [](TQRVSession& S, int32_t V) { S.SetRecordLockWaitTime(V); })
        .Boolean(u"RecordChangeDetection", [](TQRVSession& S, bool V) { S.SetRecordChangeDetection(V); })
        .String(u"LoginUser", [](TQRVSession& S, const std::u16string& V) { S.SetLoginUser(V); })
        .String(u"LoginPassword", [](TQRVSession& S, const std::u16string& V) { S.SetLoginPassword(V); })
        .Integer(u"ProgressTimeInterval", [](TQRVSession& S, int32_t V) { S.SetProgressTimeInterval(V); })
        .Enum(u"SessionType", {u"stLocal", u"stRemote"},
              [](TQRVSession& S, int32_t V) { S.SetSessionType(static_cast<TQRVSessionType>(V)); })
        .Enum(u"CharacterSet", {u"csAnsi", u"csUnicode"}, [](TQRVSession& S, int32_t V) { S.SetCharacterSet(V); })
        .String(u"LocalConfigPath", [](TQRVSession& S, const std::u16string& V) { S.SetLocalConfigPath(V); })
        .String(u"RemoteAddress", [](TQRVSession& S, const std::u16string& V) { S.SetRemoteAddress(V); })
        .Integer(u"RemotePort", [](TQRVSession& S, int32_t V) { S.SetRemotePort(V); });
    return true;
  }();
  (void)Described;
  return C;
}

}  // namespace qrv
