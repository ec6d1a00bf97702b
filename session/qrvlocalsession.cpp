// The local session: construction, the lazy initialisation, Open, Close,
// Login, Logout, and the configuration's opening and closing.
#include "session/qrvlocalsession.h"

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvlockable.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvuser.h"
#include "engine/qrveventlog.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "session/qrvcachedupdates.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocalbind.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_validate.h"
#include "storage/qrvevalservice.h"

namespace qrv {

using adminsteps::KeepFirst;

// The settings object is built for this session and engine manager; the engine's own settings are
// copied in afterwards, and only when an engine manager is given.
TQRVLocalSessionManager::TQRVLocalSessionManager(TQRVEngineManager* EngineManagerToUse, bool AcquireLock,
                                                 bool CreateConfigInformation)
    : TQRVStorageSessionManager(EngineManagerToUse, AcquireLock),
      FSettings(std::make_unique<TQRVLocalSessionEngineManagerSettings>(EngineManagerToUse, this)),
      FCreateConfigInformation(CreateConfigInformation) {
  if (EngineManagerToUse != nullptr) FSettings->Assign(EngineManagerToUse->Settings());
}

// Finalize runs again here even when Close already finalised. Resetting a null unique_ptr does
// nothing, so the second call is harmless.
TQRVLocalSessionManager::~TQRVLocalSessionManager() {
  try {
    Close();
  } catch (...) {
  }
  // Close finalises on every path; an exception from Close itself must
  // not leave owned objects pointing at each other.
  Finalize();
}

TQRVLocalSessionEngineManagerSettings* TQRVLocalSessionManager::Settings() { return FSettings.get(); }
TQRVCompressionManager* TQRVLocalSessionManager::CompressionManager() { return FCompressionManager.get(); }
TQRVConfig* TQRVLocalSessionManager::Config() { return FConfig.get(); }
TQRVConfigManager* TQRVLocalSessionManager::ConfigManager() { return FConfigManager.get(); }
TQRVLocalLogManager* TQRVLocalSessionManager::LogManager() { return FLogManager.get(); }
TQRVEvaluatorService* TQRVLocalSessionManager::Evaluator() { return FEvaluator.get(); }

int32_t TQRVLocalSessionManager::GetCharacterSet() { return FSettings->CharacterSet(); }

uint32_t TQRVLocalSessionManager::GetTicks() { return TickCount32(); }

uint32_t TQRVLocalSessionManager::GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) {
  return TQRVEnvironment::CalcElapsedTime(StartTicks, EndTicks);
}

std::u16string TQRVLocalSessionManager::GetCollationName(uint32_t ID) {
  return EngineManager()->Environment()->GetCollationName(ID, FSettings->CharacterSet());
}

// --- Lazy initialisation ---

void TQRVLocalSessionManager::Initialize() {
  // Before anything is created: an unusable path leaves nothing behind.
  CheckConfigPath();
  // Objects are created in the order that Finalize undoes. FConfig receives raw pointers to the
  // parser, validater and builder, and Finalize frees FConfig before them.
  try {
    TQRVEngineManagerSettings& S = *FSettings;
    CreateEvaluator();
    FCompressionManager = std::make_unique<TQRVCompressionManager>();
    FParser = std::make_unique<TQRVExprParser>();
    // The NULL behaviour is read from the settings once, here. A settings change only takes effect
    // at the next Initialize, that is, an Open after a Close.
    FValidater = std::make_unique<TQRVExprValidater>(S.StandardNullBehavior());
    FBuilder = std::make_unique<TQRVExprBuilder>();

    FConfig = std::make_unique<TQRVConfig>();
    FConfig->SetName(S.ConfigName());
    FConfig->SetCharacterSet(S.CharacterSet());
    FConfig->SetPath(S.ConfigPath());
    FConfig->SetCacheModuleDLLs(S.CacheModuleDLLs());
    FConfig->SetParser(FParser.get());
    FConfig->SetValidater(FValidater.get());
    FConfig->SetBuilder(FBuilder.get());
    FConfig->SetOnCreateModuleParams(
        [](int32_t CharacterSet) -> std::unique_ptr<TQRVModuleParams> { return Create<TQRVParamValues>(CharacterSet); });
    FConfig->SetModified(false);
    InstallConfigHandlers();

    // The file manager belongs to the engine. Finalize only forgets it and never frees it.
    FConfigFileManager = EngineManager()->GetConfigFileManager(S.ConfigMemory(), S.LargeFileSupport());

    CreateDataTypes();
    CreateCollations();

    // This must follow the file manager lookup, because CreateConfigLockManager passes
    // FConfigFileManager on. Called earlier, it would hand the lock manager a null file manager.
    FLockManager = CreateConfigLockManager();
    // Each file name is the configuration name plus its setting's extension. For example, a name
    // "Cfg" with a lock extension ".lck" gives "Cfg.lck".
    FLockManager->SetFileName(S.ConfigName() + S.LockExtension());

    FConfigManager = std::make_unique<TQRVConfigManager>(FConfig.get(), FLockManager.get(), FConfigFileManager, this);
    FConfigManager->Initialize();
    FConfigManager->SetFileName(S.ConfigName() + S.ConfigExtension());
    FConfigManager->SetBackupCopyFileName(FConfigManager->FileName() + S.CopyExtension());
    // These handlers capture this. The managers holding them are owned by the session and freed in
    // Finalize, so no handler outlives the session.
    FConfigManager->SetConfigObjectChanged(
        [this](TQRVConfigObjectManager&, TQRVLockableConfigObject&) { ConfigurationChanged(); });
    FConfigManager->SetOnSaveConfigObject(
        [this](TQRVConfigObjectManager&, TQRVLockableConfigObject&) { BeforeSaveConfiguration(); });

    FLog = std::make_unique<TQRVLog>(FConfig.get());
    FLog->SetName(S.ConfigName() + S.LogExtension());
    // The log manager shares the one lock manager and file manager with the configuration manager.
    FLogManager = std::make_unique<TQRVLocalLogManager>(FLog.get(), FLockManager.get(), FConfigFileManager, this);
    FLogManager->SetFileName(S.ConfigName() + S.LogExtension());
    FLogManager->SetMaximumFileSize(S.MaximumLogFileSize());
    FLogManager->SetLogEventsChanged([this](TQRVLog*) { LogEventsChanged(); });

    FEvent = std::make_unique<TQRVLogEvent>(FLogManager.get());

    // The database half's selections are cleared, so a session opened again does not inherit the
    // stores, migrator or collation of its previous open.
    FBackupsStore.clear();
    FFilesStore.clear();
    FUpdatesStore.clear();
    FMigrator.clear();
    FInformationCollation.clear();
    FInformationCollationID = 0;
    // This is set last, so only a complete initialisation counts. Login and
    // CloseConfigurationFiles test this flag.
    FInitialized = true;
  } catch (...) {
    // Finalize frees whatever was made before the failure; the objects not yet made are still
    // null.
    Finalize();
    throw;
  }
}

void TQRVLocalSessionManager::Finalize() noexcept {
  // Nobody can be current once the model that holds the users is gone.
  FCurrentUser = nullptr;
  FCurrentUserID = 0;
  FNumCurrentUsers = 0;
  FCurrentUserName.clear();
  // This field is only forgotten here, not freed; the header lists it among the database managers.
  FConfigDatabaseManager = nullptr;
  FConfigTableManager = nullptr;
  // Its private session leaves the engine with it.
  FCachedUpdatesManager.reset();
  FEvent.reset();
  FLogManager.reset();
  FLog.reset();
  FConfigManager.reset();
  FLockManager.reset();
  FConfig.reset();
  FConfigFileManager = nullptr;
  FBuilder.reset();
  FValidater.reset();
  FParser.reset();
  FCompressionManager.reset();
  // The evaluator refers to the session's context: it goes first.
  FEvaluator.reset();
  FContext.reset();
  FSessionPathPrefix.clear();
  FOpenedHandle = 0;
  FInitialized = false;
}

// An in-memory configuration needs no path. Only an on-disk one with an empty path raises 409.
// Initialize calls this before creating anything, so a failure here leaves nothing to free.
void TQRVLocalSessionManager::CheckConfigPath() {
  if (!FSettings->ConfigMemory() && FSettings->ConfigPath().empty())
    RaiseConfigurationError(std::u16string(Detail409ConfigPathEmpty));
}

std::unique_ptr<TQRVConfigLockManager> TQRVLocalSessionManager::CreateConfigLockManager() {
  return std::make_unique<TQRVConfigLockManager>(FConfig.get(), FConfigFileManager, this);
}

// --- Open and close ---

void TQRVLocalSessionManager::Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                                   const std::u16string& SessionDescription) {
  // A second Open is a no-op and does not rebuild the objects of an open session.
  if (Opened()) return;
  Initialize();
  TQRVEngineSessionManager::Open(SessionProcessName, SessionName, SessionDescription);
  FOpenedHandle = Handle();
  // For example, process "P", handle 7 and session name "S" give the prefix "P/7/S/".
  FSessionPathPrefix = ProcessName() + u'/' + IntToText(Handle()) + u'/' + Name() + u'/';
  try {
    // On failure, a failure of CloseConfiguration is swallowed so that the original one is raised.
    // The engine session is left and Finalize runs, so the session ends closed and uninitialised.
    OpenConfiguration();
  } catch (...) {
    try {
      CloseConfiguration();
    } catch (...) {
    }
    TQRVEngineSessionManager::Close();
    Finalize();
    throw;
  }
}

// The lock file opens first, then the configuration file and the log. The Configuration database's
// path must be set from the prefix before OpenConfigDatabase, and its tables are created only once
// it is open.
void TQRVLocalSessionManager::OpenConfiguration() {
  FLockManager->Open();
  FConfigManager->Open();
  FLogManager->Open();
  // The Configuration database lives in the engine's in-memory files;
  // its path only keeps the sessions apart.
  if (TQRVDatabaseContainer* ConfigDatabase = FConfig->ConfigDatabase())
    ConfigDatabase->SetPath(FSessionPathPrefix + ConfigDatabase->Name());
  OpenConfigDatabase();
  CreateConfigurationTables();
}

// Logout runs first, while the lock manager and log are still open, because it unlocks the user
// and writes an event.
void TQRVLocalSessionManager::Close() {
  if (!Opened()) return;
  std::exception_ptr Failure;
  // A failing logout must not keep the slot, the files and the user lock
  // until the process ends: the close goes on and raises it afterwards.
  KeepFirst(Failure, [&] { Logout(); });
  // Opened is checked again after the logout. Only a session that is still open closes its
  // configuration and leaves the engine, but Finalize runs in every case.
  if (Opened()) {
    KeepFirst(Failure, [&] { CloseConfiguration(); });
    TQRVEngineSessionManager::Close();
  }
  Finalize();
  if (Failure) std::rethrow_exception(Failure);
}

// The order is: managers reset, cached updates closed, database and store managers closed, the
// Configuration database closed then dropped, the managers freed, the modules closed, and the
// three files last. Each step runs even when an earlier one failed.
void TQRVLocalSessionManager::CloseConfiguration() {
  std::exception_ptr Failure;
  KeepFirst(Failure, [&] { ResetDatabaseManagers(); });
  // After the reset: each cursor frees its copy in the cache then, which
  // must still be open.
  if (FCachedUpdatesManager) KeepFirst(Failure, [&] { FCachedUpdatesManager->Close(); });
  KeepFirst(Failure, [&] { CloseDatabaseManagers(); });
  KeepFirst(Failure, [&] { CloseStoreManagers(); });
  KeepFirst(Failure, [&] { CloseConfigDatabase(); });
  KeepFirst(Failure, [&] { DropConfigDatabase(); });
  KeepFirst(Failure, [&] { FreeDatabaseManagers(); });
  KeepFirst(Failure, [&] { FreeStoreManagers(); });
  // Every library goes while the lock file that holds the modules' locks
  // is still open: the text filters' handles first, then the word
  // generators', each closed by its library, then every library.
  if (FConfig) {
    KeepFirst(Failure, [&] { FConfig->TextFilters().CloseModules(); });
    KeepFirst(Failure, [&] { FConfig->WordGenerators().CloseModules(); });
    KeepFirst(Failure, [&] { FConfig->UnloadAllModules(); });
  }
  KeepFirst(Failure, [&] { CloseConfigurationFiles(); });
  if (Failure) std::rethrow_exception(Failure);
}

void TQRVLocalSessionManager::CloseConfigurationFiles() {
  // Without initialisation the three managers are null, so there is nothing to close.
  if (!FInitialized) return;
  std::exception_ptr Failure;
  // An isolated in-memory configuration belongs to this session alone:
  // its files go with it.
  const bool DropFiles = FSettings->ConfigMemory() && FSettings->ConfigMemorySessionIsolation();
  if (DropFiles) {
    KeepFirst(Failure, [&] { FConfigManager->Drop(); });
    KeepFirst(Failure, [&] { FLogManager->Drop(); });
    KeepFirst(Failure, [&] { FLockManager->Drop(); });
  } else {
    // In every other case the files are only closed and stay on disk or in memory.
    KeepFirst(Failure, [&] { FConfigManager->Close(); });
    KeepFirst(Failure, [&] { FLogManager->Close(); });
    KeepFirst(Failure, [&] { FLockManager->Close(); });
  }
  if (Failure) std::rethrow_exception(Failure);
}

// --- Login and logout ---

void TQRVLocalSessionManager::Login(const std::u16string& UserName, const std::u16string& Password) {
  // Only FInitialized is tested here. Open sets it through Initialize, and Close clears it through
  // Finalize.
  if (!FInitialized) throw Exception(u"The session is not open");
  try {
    // The read spans every attempt. It ends during unwinding, before the catch logs the failure.
    TQRVConfigReadScope Reading(*FConfigManager);
    DoLoginAttempts(UserName, Password);
  } catch (const std::exception& E) {
    LogException(E, LocalLoginFunction);
    throw;
  }
}

// When both name and password are given, the first attempt uses them without asking DoLogin. For
// example, wrong credentials fail attempt 1. The names are then cleared and DoLogin is asked, so
// three failed checks in all end with Detail501MaxAttempts. A DoLogin that reports nothing handled
// fails at once with Detail501BadCredentials.
void TQRVLocalSessionManager::DoLoginAttempts(const std::u16string& UserName, const std::u16string& Password) {
  std::u16string Name = UserName;
  std::u16string Pass = Password;
  bool Handled = !Name.empty() && !Pass.empty();
  bool Continue = true;
  int32_t Attempts = 0;
  while (FCurrentUser == nullptr) {
    if (!Handled) Handled = DoLogin(Name, Pass, Continue);
    if (!Handled) RaiseLoginError(std::u16string(Detail501BadCredentials));
    if (!Continue) RaiseLoginError(std::u16string(Detail501LoginAborted));
    auto* User = static_cast<TQRVUser*>(FConfig->Users().FindByName(Name, false));
    if (User != nullptr && User->Login(Pass)) {
      FCurrentUser = User;
      FCurrentUserID = User->ID();
      // The name is refreshed before LogEvent, so the login event carries the new user's name.
      RefreshCurrentUserName();
      bool UserLocked = false;
      try {
        // UserLocked records whether the lock was taken, so AbandonLogin releases only a lock that
        // is actually held.
        UserLocked = FLockManager->LockObject(User, ltShared, TQRVLockManager::NoLockTimeout);
        LogEvent(lcInformation, LocalLoginFunction, 0, u"");
      } catch (...) {
        // A login that reports failure leaves nobody logged in.
        AbandonLogin(UserLocked);
        throw;
      }
      return;
    }
    // After a failed check nobody is current, and the next pass asks DoLogin for fresh
    // credentials.
    FCurrentUser = nullptr;
    FCurrentUserID = 0;
    RefreshCurrentUserName();
    Name.clear();
    Pass.clear();
    if (++Attempts >= MaximumLoginAttempts) RaiseLoginError(std::u16string(Detail501MaxAttempts));
    Handled = false;
  }
}

// This is noexcept and swallows an unlock failure, so the login's own exception is the one that
// gets rethrown.
void TQRVLocalSessionManager::AbandonLogin(bool UserLocked) noexcept {
  if (UserLocked && FCurrentUser != nullptr) {
    try {
      FLockManager->UnlockObject(FCurrentUser, ltShared);
    } catch (...) {
    }
  }
  FCurrentUser = nullptr;
  FCurrentUserID = 0;
  RefreshCurrentUserName();
}

void TQRVLocalSessionManager::Logout() {
  // With nobody logged in, Logout does nothing and logs nothing.
  if (FCurrentUser == nullptr) return;
  try {
    // The unlock comes before the event. When the unlock raises, the user stays current and the
    // failure is logged and rethrown.
    FLockManager->UnlockObject(FCurrentUser, ltShared);
    try {
      LogEvent(lcInformation, LocalLogoutFunction, 0, u"");
    } catch (...) {
      // The user lock is gone already: a session that stayed logged in
      // without it could lose its user to another session's DROP USER.
      FCurrentUser = nullptr;
      RefreshCurrentUserName();
      throw;
    }
    FCurrentUser = nullptr;
    RefreshCurrentUserName();
  } catch (const std::exception& E) {
    LogException(E, LocalLogoutFunction);
    throw;
  }
}

bool TQRVLocalSessionManager::GetLoggedIn() { return FCurrentUser != nullptr; }

void TQRVLocalSessionManager::RaiseLoginError(const std::u16string& Text) {
  // The text is wrapped in the 501 message "Login failed (<Text>)".
  throw EQRVException(501, FormatMsg(Msg501LoginFailed, {Text}));
}

void TQRVLocalSessionManager::RaiseConfigurationError(const std::u16string& Text) {
  // Unlike the login error, the text here is the whole message.
  throw EQRVException(409, Text);
}

}  // namespace qrv
