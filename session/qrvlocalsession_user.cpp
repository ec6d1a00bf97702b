// The local session's current user with its stack, the checks every
// public operation makes before it changes anything, the event log, and
// opening databases and stores by name.
#include <exception>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "engine/qrveventlog.h"
#include "engine/qrvmanager.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocalsession.h"

namespace qrv {

// --- Current user ---

void TQRVLocalSessionManager::PushCurrentUser() {
  // The count is the stack's depth; the vector only grows, so slots past the count may hold older
  // entries that are never read.
  ++FNumCurrentUsers;
  if (static_cast<int32_t>(FCurrentUsers.size()) < FNumCurrentUsers) FCurrentUsers.resize(FNumCurrentUsers);
  // The user saved is the one current before the caller switches, e.g. with A current Push saves
  // A; SetCurrentUser(B) still reports A, and Pop makes A current again.
  FCurrentUsers[FNumCurrentUsers - 1] = FCurrentUser;
  RefreshCurrentUserName();
}

void TQRVLocalSessionManager::PopCurrentUser() {
  // Popping an empty stack does nothing, so an extra Pop leaves the current user as it is.
  if (FNumCurrentUsers <= 0) return;
  FCurrentUser = FCurrentUsers[FNumCurrentUsers - 1];
  --FNumCurrentUsers;
  RefreshCurrentUserName();
}

// While a push is in effect this changes whom the session acts as, but the reported name stays
// with the outermost saved user.
void TQRVLocalSessionManager::SetCurrentUser(TQRVUser* User) {
  FCurrentUser = User;
  RefreshCurrentUserName();
}

TQRVUser* TQRVLocalSessionManager::GetSavedCurrentUser() const {
  // The innermost saved user, the one Pop would restore; nullptr when nothing is pushed.
  return FNumCurrentUsers > 0 ? FCurrentUsers[FNumCurrentUsers - 1] : nullptr;
}

TQRVUser* TQRVLocalSessionManager::GetOutermostCurrentUser() const {
  // The user saved by the first Push still in effect; nullptr when nothing is pushed.
  return FNumCurrentUsers > 0 ? FCurrentUsers[0] : nullptr;
}

void TQRVLocalSessionManager::RefreshCurrentUserName() {
  // While the session acts as someone else, the user who was current when
  // the outermost switch began is the one reported. That entry may be
  // nil (work done before login or after logout): nobody, not a crash.
  const TQRVUser* Reported = FNumCurrentUsers > 0 ? FCurrentUsers[0] : FCurrentUser;
  FCurrentUserName = Reported != nullptr ? Reported->Name() : std::u16string();
}

// Returns the name cached by RefreshCurrentUserName, not a fresh read of FCurrentUser.
std::u16string TQRVLocalSessionManager::GetCurrentUserName() { return FCurrentUserName; }

bool TQRVLocalSessionManager::IsSystemUser(const TQRVUser* User) const {
  // A null argument stands for the current user; with no current user or no configuration the
  // answer is false.
  if (User == nullptr) User = FCurrentUser;
  return User != nullptr && FConfig != nullptr && User == FConfig->SystemUser();
}

bool TQRVLocalSessionManager::IsAdministratorUser(const TQRVUser* User) const {
  if (User == nullptr) User = FCurrentUser;
  return User != nullptr && FConfig != nullptr && FConfig->IsAdministrator(User);
}

// --- Checks ---

void TQRVLocalSessionManager::CheckLoggedIn(const std::u16string& Text) {
  // Text names the refused operation, e.g. OPEN DATABASE followed by the database name.
  if (!GetLoggedIn()) RaiseNotLoggedInError(Text);
}

void TQRVLocalSessionManager::CheckAdministrator(const std::u16string& Text) {
  if (!IsAdministratorUser(nullptr)) RaiseAdministratorError(Text);
}

void TQRVLocalSessionManager::CheckConfigNotReadOnly(const std::u16string& Text) {
  if (FConfig != nullptr && FConfig->ReadOnly()) RaiseConfigReadOnlyError(Text);
}

void TQRVLocalSessionManager::CheckPrivilege(TQRVPrivilegedConfigObject* Object, int32_t Privilege,
                                             std::u16string_view Text) {
  // A null object fails the check too, so the caller gets the privilege error rather than a null
  // dereference.
  if (Object == nullptr || !Object->CheckPrivilege(FCurrentUser, Privilege))
    RaisePrivilegeError(std::u16string(Text));
}

void TQRVLocalSessionManager::RaiseNotLoggedInError(const std::u16string& Text) {
  throw EQRVException(500, FormatMsg(Msg500NotLoggedIn, {Text}));
}

void TQRVLocalSessionManager::RaiseAdministratorError(const std::u16string& Text) {
  throw EQRVException(502, FormatMsg(Msg502AdminRequired, {Text}));
}

void TQRVLocalSessionManager::RaiseConfigReadOnlyError(const std::u16string& Text) {
  // The message names the configuration by type and name, so FConfig must be set;
  // CheckConfigNotReadOnly raises this only when it is.
  throw EQRVException(403, FormatMsg(Msg403ReadOnly, {FConfig->GetTypeName(), FConfig->Name(), Text}));
}

void TQRVLocalSessionManager::RaisePrivilegeError(const std::u16string& Text) {
  throw EQRVException(503, FormatMsg(Msg503NoPrivileges, {Text}));
}

// --- Event log ---

void TQRVLocalSessionManager::LogEvent(int32_t EventCategory, int32_t EventFunctionCode, int32_t EventErrorCode,
                                       std::u16string_view EventDescription) {
  // A row that changed or vanished since it was read is the reader's
  // concern, not a failure of the engine.
  if (EventErrorCode == 1008 || EventErrorCode == 1010) EventCategory = lcWarning;
  // Reclassifying first means codes 1008 and 1010 are kept or dropped by the warning category's
  // setting, not the error category's.
  if (!LogCategoryIncluded(FSettings->LogCategories(), EventCategory)) return;
  // Events exist only between Open and Close.
  if (!FEvent || !FLogManager) return;
  // One event object per session is refilled for every entry; each field is set here or in
  // StampLogEvent before it is written.
  FEvent->SetCategory(EventCategory);
  FEvent->SetFunctionCode(EventFunctionCode);
  FEvent->SetErrorCode(EventErrorCode);
  FEvent->SetDescription(EventDescription);
  FEvent->SetDateTime(CurrentTimestamp(false));
  StampLogEvent();
  FLogManager->LogEvent(*FEvent);
}

void TQRVLocalSessionManager::StampLogEvent() {
  FEvent->SetVersion(EngineManager()->Version());
  FEvent->SetBuild(EngineManager()->BuildNumber());
  FEvent->SetProductType(ProductType);
  // The cached name, so an event logged while acting as another user carries the outermost user's
  // name.
  FEvent->SetUserName(FCurrentUserName);
  FEvent->SetProcessName(ProcessName());
  FEvent->SetThreadID(static_cast<int32_t>(EngineManager()->Environment()->ThreadID()));
  // A session being freed has left the engine's table (handle 0) before
  // its close logs the logout.
  FEvent->SetSessionID(Handle() != 0 ? Handle() : FOpenedHandle);
  FEvent->SetSessionName(Name());
  FEvent->SetSessionDescription(Description());
}

void TQRVLocalSessionManager::LogException(const std::exception& E, int32_t EventFunctionCode) {
  // The failure being reported is what the caller raises next: a log that
  // cannot be written must not replace it.
  try {
    // Engine exceptions keep their own code and message; any other failure is logged with code
    // 9999, a plain std::exception with its what() text converted from UTF-8.
    if (const auto* Engine = dynamic_cast<const EQRVException*>(&E))
      LogEvent(lcError, EventFunctionCode, Engine->ErrorCode(), Engine->ErrorMsg());
    else if (const auto* Plain = dynamic_cast<const Exception*>(&E))
      LogEvent(lcError, EventFunctionCode, 9999, Plain->Message());
    else
      LogEvent(lcError, EventFunctionCode, 9999, platform::Utf8ToUtf16(E.what()));
  } catch (...) {
  }
}

void TQRVLocalSessionManager::LogException(const std::exception_ptr& E, int32_t EventFunctionCode) {
  if (!E) return;
  try {
    // Rethrowing is the only way to reach the stored exception; one that is not a std::exception
    // is not logged, and a null pointer logs nothing.
    std::rethrow_exception(E);
  } catch (const std::exception& Failure) {
    LogException(Failure, EventFunctionCode);
  } catch (...) {
  }
}

// --- Databases and stores by name ---

TQRVDatabaseManager* TQRVLocalSessionManager::OpenDatabase(const std::u16string& DatabaseName,
                                                           TQRVLockType DatabaseLockType) {
  try {
    CheckLoggedIn(FormatMsg(u"OPEN DATABASE %s", {DatabaseName}));
    // The configuration stays read-locked while the container is found and its manager opened; the
    // scope ends when the try block is left, before the catch logs.
    TQRVConfigReadScope Reading(*FConfigManager);
    auto* Container =
        static_cast<TQRVDatabaseContainer*>(FConfig->Databases().FindByName(DatabaseName, FCurrentUser, true));
    TQRVDatabaseManager* Manager = GetDatabaseManager(*Container);
    Manager->Open(DatabaseLockType);
    return Manager;
  } catch (const std::exception& E) {
    // The failure is logged under the open-database function code and then rethrown unchanged.
    LogException(E, LocalOpenDatabaseFunction);
    throw;
  }
}

void TQRVLocalSessionManager::CloseDatabase(TQRVDatabaseManager*& DatabaseManagerToClose) {
  TQRVDatabaseManager* Manager = DatabaseManagerToClose;
  // The caller's pointer is cleared before Close runs, so it is null even if Close throws.
  DatabaseManagerToClose = nullptr;
  if (Manager != nullptr) Manager->Close(false);
}

TQRVStoreManager* TQRVLocalSessionManager::OpenStore(const std::u16string& StoreName, TQRVLockType StoreLockType,
                                                     bool LocalOnly) {
  try {
    CheckLoggedIn(FormatMsg(u"OPEN STORE %s", {StoreName}));
    TQRVConfigReadScope Reading(*FConfigManager);
    auto* Store = static_cast<TQRVStore*>(FConfig->Stores().FindByName(StoreName, FCurrentUser, true));
    // With LocalOnly, a remote store raises error 1306 before any manager is fetched.
    if (LocalOnly && Store->StoreType() == 2) RaiseRemoteStoreError(*Store);
    TQRVStoreManager* Manager = GetStoreManager(*Store);
    Manager->Open(StoreLockType);
    return Manager;
  } catch (const std::exception& E) {
    LogException(E, LocalOpenStoreFunction);
    throw;
  }
}

void TQRVLocalSessionManager::CloseStore(TQRVStoreManager*& StoreManagerToClose) {
  if (StoreManagerToClose == nullptr) return;
  // Here the pointer is cleared only after Close returns, so a Close that throws leaves it set.
  StoreManagerToClose->Close(false);
  StoreManagerToClose = nullptr;
}

void TQRVLocalSessionManager::RaiseLocalStoreError(const TQRVStore& Store, const std::u16string& Text) {
  throw EQRVException(1306, FormatMsg(Msg1306Store, {Store.GetTypeName(), Store.Name(), Text}));
}

// An override of RaiseLocalStoreError that returns must not let the
// operation carry on as if it had succeeded.
void TQRVLocalSessionManager::RaiseRemoteStoreError(const TQRVStore& Store) {
  const std::u16string Text(Detail1306RemoteStoreLocal);
  // The virtual call lets an override raise its own error; the qualified call after it raises 1306
  // if the override returned.
  RaiseLocalStoreError(Store, Text);
  TQRVLocalSessionManager::RaiseLocalStoreError(Store, Text);
}

void TQRVLocalSessionManager::RaiseLocalStoreFileReadError(const TQRVStore& Store, const std::u16string& FileName) {
  const std::u16string Text = FormatMsg(Detail1306FileRead, {FileName});
  // As in RaiseRemoteStoreError, the override goes first and the qualified call raises if it
  // returned.
  RaiseLocalStoreError(Store, Text);
  TQRVLocalSessionManager::RaiseLocalStoreError(Store, Text);
}

void TQRVLocalSessionManager::RaiseLocalStoreFileWriteError(const TQRVStore& Store,
                                                            const std::u16string& FileName) {
  const std::u16string Text = FormatMsg(Detail1306FileWrite, {FileName});
  // The same pair of calls as for a read, with the write detail text.
  RaiseLocalStoreError(Store, Text);
  TQRVLocalSessionManager::RaiseLocalStoreError(Store, Text);
}

}  // namespace qrv
