// The factory of a local session component's session manager: a mixed
// session, which is a local session that also reaches remote stores.
#include "clientserver/qrvmixed.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvenginemgr.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocalsession.h"

namespace qrv {

namespace {

// The session's own copy of the settings takes the component's Local…
// values, in the order the engine instance copies its own at start.
void ApplyLocalSettings(TQRVEngineManagerSettings& S, const TQRVSession& Session) {
  S.SetCharacterSet(Session.CharacterSet());
  S.SetSignature(Session.LocalSignature());
  S.SetEncryptionPassword(Session.LocalEncryptionPassword());
  S.SetCommsEncryptionPassword(Session.LocalEncryptionPassword());
  S.SetLargeFileSupport(Session.LocalLargeFileSupport());
  S.SetStandardNullBehavior(Session.LocalStandardNullBehavior());
  S.SetConfigMemory(Session.LocalConfigMemory());
  S.SetConfigPath(Session.LocalConfigPath());
  S.SetConfigName(Session.LocalConfigName());
  S.SetConfigExtension(Session.LocalConfigExtension());
  S.SetLockExtension(Session.LocalLockExtension());
  S.SetLogExtension(Session.LocalLogExtension());
  S.SetMaximumLogFileSize(Session.LocalMaxLogFileSize());
  S.SetLogCategories(LogCategoriesToBits(Session.LocalLogCategories()));
  S.SetCatalogName(Session.LocalCatalogName());
  S.SetCatalogExtension(Session.LocalCatalogExtension());
  S.SetBackupExtension(Session.LocalBackupExtension());
  S.SetUpdateExtension(Session.LocalUpdateExtension());
  S.SetRowExtension(Session.LocalTableExtension());
  S.SetIndexExtension(Session.LocalTableIndexExtension());
  S.SetBlobExtension(Session.LocalTableBlobExtension());
  S.SetPublishExtension(Session.LocalTablePublishExtension());
  S.SetTempTablesPath(Session.LocalTempTablesPath());
  S.SetShowPasswords(Session.LocalShowUserPasswords());
  S.SetShowCatalogInfo(Session.LocalShowDatabaseCatalogInfo());
  S.SetCacheModuleDLLs(Session.LocalCacheModules());
}

}  // namespace

TQRVEngineSessionManager* CreateLocalSessionManager(TQRVEngineManager* EngineManager, const TQRVSession& Session) {
  auto* Manager = CreateSessionManager<TQRVMixedSessionManager>(EngineManager, false, true);
  try {
    if (RequireEngineInstance().UseLocalSessionEngineSettings()) ApplyLocalSettings(*Manager->Settings(), Session);
  } catch (...) {
    Manager->Free();
    throw;
  }
  return Manager;
}

}  // namespace qrv
