// The storage services for tests: a session and a database that storage
// calls upward, over the real engine manager, its disk file manager, the
// real lock manager and catalog of the Vostrel test database
// (tests/helpers/qrvvostrel.h), and the scripted evaluator
// (tests/helpers/qrvscriptedeval.h).
//
// The session double records every event, exception, status and log line
// and privilege check; grants every privilege unless told to refuse some;
// answers progress reports from a script (True when the script is empty)
// and reports every one (its tick count moves a second a reading). The
// database double hands out the Vostrel database's catalog, lock manager
// and folder; its manager lists are the ones a test installs.
//
//   StorageFixture F(Folder);            // builds Vostrel in Folder
//   F.Database().SetTableManagers(...);  // a list of the test's managers
//   TQRVBaseTable& T = F.VideoList();
//
// Several fixtures over one folder are several sessions of one process,
// each with its own lock slot.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/qrvdatabase.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvuser.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablemgr.h"
#include "qrvscriptedeval.h"
#include "qrvvostrel.h"

namespace qrv::test {

struct RecordedEvent {
  int32_t Category = 0;
  int32_t FunctionCode = 0;
  int32_t ErrorCode = 0;
  std::u16string Description;
};

struct RecordedPrivilegeCheck {
  TQRVPrivilegedConfigObject* Object = nullptr;
  int32_t Privilege = 0;
  std::u16string Operation;
};

class StorageSessionDouble : public TQRVStorageSessionManager {
 public:
  // Create with CreateSessionManager<StorageSessionDouble>(...), free with
  // Free(). Neither the Vostrel session nor the evaluator is owned.
  StorageSessionDouble(TQRVEngineManager* Engine, VostrelSession* Vostrel, TQRVEvaluatorService* EvaluatorToUse,
                       bool LargeFiles)
      : TQRVStorageSessionManager(Engine, false), FVostrel(Vostrel), FEvaluator(EvaluatorToUse) {
    FSettings.Assign(&Vostrel->Settings());
    FSettings.SetLargeFileSupport(LargeFiles);
    FCurrentUser = Vostrel->CurrentUser();
  }

  // --- Script ------------------------------------------------------------------
  // Answers of the coming progress reports, first first; True when empty.
  std::deque<bool> ProgressAnswers;
  // Privileges refused to everybody (503).
  std::set<int32_t> RefusedPrivileges;
  // Fills a Configuration table; without it the call is only recorded.
  std::function<void(TQRVTableManager&)> OnLoadConfigurationTable;
  void SetEvaluator(TQRVEvaluatorService* Value) { FEvaluator = Value; }

  // --- Record --------------------------------------------------------------------
  std::vector<RecordedEvent> Events;
  std::vector<int32_t> ProgressReports;
  std::vector<std::u16string> StatusLines;
  std::vector<std::u16string> LogLines;
  std::vector<RecordedPrivilegeCheck> PrivilegeChecks;
  int32_t ConfigurationLoads = 0;
  // The deepest the current-user stack went.
  int32_t MaxUserDepth = 0;
  int32_t UserDepth() const { return static_cast<int32_t>(FUserStack.size()); }

  // --- TQRVStorageSessionManager -------------------------------------------------
  TQRVEngineManagerSettings* Settings() override { return &FSettings; }
  TQRVConfig* Config() override { return &FVostrel->Config(); }
  TQRVConfigObjectManager* ConfigManager() override { return &FVostrel->Manager(); }
  // The fixture keeps no event-log file: events are recorded instead.
  TQRVLogManager* LogManager() override { return nullptr; }
  TQRVCompressionManager* CompressionManager() override { return &FCompression; }
  TQRVEvaluatorService* Evaluator() override { return FEvaluator; }
  TQRVUser* CurrentUser() override { return FCurrentUser; }
  void PushCurrentUser() override {
    FUserStack.push_back(FCurrentUser);
    if (UserDepth() > MaxUserDepth) MaxUserDepth = UserDepth();
  }
  void SetCurrentUser(TQRVUser* User) override { FCurrentUser = User; }
  void PopCurrentUser() override {
    if (FUserStack.empty()) return;
    FCurrentUser = FUserStack.back();
    FUserStack.pop_back();
  }
  void CheckPrivilege(TQRVPrivilegedConfigObject* Object, int32_t Privilege,
                      std::u16string_view OperationText) override {
    PrivilegeChecks.push_back({Object, Privilege, std::u16string(OperationText)});
    if (RefusedPrivileges.count(Privilege) != 0)
      throw EQRVException(503, FormatMsg(Msg503NoPrivileges, {OperationText}));
  }
  void LogEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode, std::u16string_view Description) override {
    Events.push_back({Category, FunctionCode, ErrorCode, std::u16string(Description)});
  }
  void LogException(const std::exception& E, int32_t FunctionCode) override {
    if (auto* Engine = dynamic_cast<const EQRVException*>(&E))
      LogEvent(lcError, FunctionCode, Engine->ErrorCode(), Engine->ErrorMsg());
    else
      LogEvent(lcError, FunctionCode, 9999, platform::Utf8ToUtf16(E.what()));
  }
  void LoadConfigurationTable(TQRVTableManager& TableManager) override {
    ++ConfigurationLoads;
    if (OnLoadConfigurationTable) OnLoadConfigurationTable(TableManager);
    TableManager.Table()->SetTableLoaded(true);
  }
  void VerificationStatusMessage(int32_t Phase, TQRVConfigObject* Object, std::u16string_view Detail) override {
    PhaseStatus(Phase, Object, Detail, u"Verifying", u"verify", u"verified");
  }
  void AlterationStatusMessage(int32_t Phase, TQRVConfigObject* Object, std::u16string_view Detail) override {
    PhaseStatus(Phase, Object, Detail, u"Altering", u"alteration", u"altered");
  }
  std::u16string GetFixedText(bool Repaired) override { return Repaired ? u"Fixed" : u"Not Fixed"; }

  // --- TQRVSessionManager --------------------------------------------------------
  bool DoProgress(int32_t PercentDone) override {
    ProgressReports.push_back(PercentDone);
    if (ProgressAnswers.empty()) return true;
    const bool Answer = ProgressAnswers.front();
    ProgressAnswers.pop_front();
    return Answer;
  }
  void DoStatusMessage(const std::u16string& Msg) override { StatusLines.push_back(Msg); }
  void DoLogMessage(const std::u16string& Msg) override { LogLines.push_back(Msg); }
  int32_t GetCharacterSet() override { return FSettings.CharacterSet(); }
  std::u16string GetCurrentUserName() override {
    TQRVUser* User = FUserStack.empty() ? FCurrentUser : FUserStack.front();
    return User != nullptr ? User->Name() : std::u16string();
  }
  // Every reading a second later than the last, so that every interval
  // check reports.
  uint32_t GetTicks() override { return FTicks += TickStep; }
  // How far each reading moves the clock; AdvanceTicks moves it without a
  // reading (time spent inside an operation).
  uint32_t TickStep = 1000;
  void AdvanceTicks(uint32_t Milliseconds) { FTicks += Milliseconds; }
  uint32_t GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override { return EndTicks - StartTicks; }
  std::u16string GetCollationName(uint32_t) override { return FSettings.CharacterSet() == 0 ? u"ANSI" : u"UNI"; }
  void Login(const std::u16string&, const std::u16string&) override {}
  void Logout() override {}
  TQRVDatabaseManager* OpenDatabase(const std::u16string&, TQRVLockType) override {
    throw std::logic_error("the storage double opens no databases");
  }
  TQRVStoreManager* OpenStore(const std::u16string&, TQRVLockType, bool) override {
    throw std::logic_error("the storage double opens no stores");
  }

 private:
  void PhaseStatus(int32_t Phase, TQRVConfigObject* Object, std::u16string_view Detail, std::u16string_view Doing,
                   std::u16string_view Noun, std::u16string_view Done) {
    const std::u16string Type = Object->TypeName();
    const std::u16string Name = Object->Name();
    std::u16string Text;
    if (Phase == StatusPhaseStart)
      Text = std::u16string(Doing) + u" the " + Type + u" " + Name +
             (Detail.empty() ? std::u16string() : u" - " + std::u16string(Detail)) + u"...";
    else if (Phase == StatusPhaseIncomplete)
      Text = u"The " + std::u16string(Noun) + u" of the " + Type + u" " + Name + u" did not complete";
    else
      Text = u"The " + Type + u" " + Name + u" was " + std::u16string(Done) + u" successfully";
    StatusMessage(Text, false);
  }

  VostrelSession* FVostrel;
  TQRVEvaluatorService* FEvaluator;
  TQRVEngineManagerSettings FSettings{nullptr};
  TQRVCompressionManager FCompression;
  TQRVUser* FCurrentUser = nullptr;
  std::vector<TQRVUser*> FUserStack;
  uint32_t FTicks = 0;
};

// A manager list whose managers are TManager(Database, Object) (their
// constructors take the database double's interface and the object);
// 4096 entries like the real lists.
template <class TManager, class TObject = TQRVPrivilegedSchemaObject>
class ManagerListDouble : public TQRVSchemaObjectManagers {
 public:
  using TQRVSchemaObjectManagers::TQRVSchemaObjectManagers;
  std::unique_ptr<TQRVSchemaObjectManager> CreateManager(TQRVStorageDatabaseManager* Owner,
                                                         TQRVPrivilegedSchemaObject* Object) override {
    return std::make_unique<TManager>(Owner, static_cast<TObject*>(Object));
  }
  int32_t GetMaximumSize() override { return 4096; }
};

class StorageDatabaseDouble : public TQRVStorageDatabaseManager {
 public:
  // Nothing is owned but the lists installed.
  StorageDatabaseDouble(StorageSessionDouble* Session, VostrelDatabase* Vostrel, TQRVFileManager* Files)
      : FSession(Session), FVostrel(Vostrel), FFiles(Files) {}
  // Lists go first, while the catalog and locks they use still stand.
  ~StorageDatabaseDouble() override { FreeLists(); }

  void SetTableManagers(std::unique_ptr<TQRVSchemaObjectManagers> Value) { FTableManagers = std::move(Value); }
  void SetViewManagers(std::unique_ptr<TQRVSchemaObjectManagers> Value) { FViewManagers = std::move(Value); }
  void SetRoutineManagers(std::unique_ptr<TQRVSchemaObjectManagers> Value) { FRoutineManagers = std::move(Value); }
  void FreeLists() {
    FRoutineManagers.reset();
    FViewManagers.reset();
    FTableManagers.reset();
  }
  // Fills an Information table; without it the call is only recorded.
  std::function<void(TQRVTableManager&)> OnLoadInformationTable;
  int32_t InformationLoads = 0;
  // Makes the cursors of OpenCursor; without it OpenCursor raises.
  std::function<TQRVCursor*(TQRVVirtualTableManager&, std::u16string_view, bool, bool, bool)> OnCreateTableCursor;
  VostrelDatabase& Vostrel() const { return *FVostrel; }

  TQRVStorageSessionManager* SessionManager() override { return FSession; }
  TQRVDatabaseContainer* Database() override { return &FVostrel->Database(); }
  TQRVCatalog* Catalog() override { return &FVostrel->Catalog(); }
  TQRVConfigObjectManager* CatalogManager() override { return &FVostrel->Manager(); }
  TQRVLockManager* LockManager() override { return &FVostrel->Locks(); }
  // The Configuration database is on the same disk manager here.
  TQRVFileManager* GetSchemaFileManager(std::u16string_view SchemaName) override {
    if (SchemaName.empty() || SameText(SchemaName, u"Default") || SameText(SchemaName, u"Information")) return FFiles;
    return nullptr;
  }
  std::u16string GetDatabasePath() override { return FVostrel->Path(); }
  TQRVSchemaObjectManagers* TableManagers() override { return FTableManagers.get(); }
  TQRVSchemaObjectManagers* ViewManagers() override { return FViewManagers.get(); }
  TQRVSchemaObjectManagers* RoutineManagers() override { return FRoutineManagers.get(); }
  void LoadInformationTable(TQRVTableManager& TableManager) override {
    ++InformationLoads;
    if (OnLoadInformationTable) OnLoadInformationTable(TableManager);
  }
  TQRVCursor* CreateTableCursor(TQRVVirtualTableManager& Manager, std::u16string_view CursorName, bool OpenReadOnly,
                                bool OpenExclusive, bool Indexed) override {
    if (!OnCreateTableCursor) throw std::logic_error("the storage double makes no cursors");
    return OnCreateTableCursor(Manager, CursorName, OpenReadOnly, OpenExclusive, Indexed);
  }

  TQRVCursor* OpenTable(std::u16string_view, std::u16string_view, bool, bool) override { return Unsupported(); }
  TQRVCursor* OpenQueryTable(std::u16string_view, std::u16string_view, bool) override { return Unsupported(); }
  TQRVStatementManager* PrepareStatement(std::u16string_view) override { return Unsupported(); }
  TQRVProcedureManager* PrepareProcedure(std::u16string_view) override { return Unsupported(); }
  TQRVScriptManager* PrepareScript(std::u16string_view) override { return Unsupported(); }
  void StartTransaction(const std::vector<std::u16string>&, int32_t) override { Unsupported(); }
  void Commit(bool, bool) override { Unsupported(); }
  void Rollback() override { Unsupported(); }

 private:
  [[noreturn]] static std::nullptr_t Unsupported() {
    throw std::logic_error("the storage double does not run statements or transactions");
  }
  static bool SameText(std::u16string_view A, std::u16string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I) {
      char16_t X = A[I], Y = B[I];
      if (X >= u'a' && X <= u'z') X = static_cast<char16_t>(X - 32);
      if (Y >= u'a' && Y <= u'z') Y = static_cast<char16_t>(Y - 32);
      if (X != Y) return false;
    }
    return true;
  }

  StorageSessionDouble* FSession;
  VostrelDatabase* FVostrel;
  TQRVFileManager* FFiles;
  std::unique_ptr<TQRVSchemaObjectManagers> FTableManagers;
  std::unique_ptr<TQRVSchemaObjectManagers> FViewManagers;
  std::unique_ptr<TQRVSchemaObjectManagers> FRoutineManagers;
};

struct StorageFixtureOptions {
  int32_t CharacterSet = 0;
  bool LargeFiles = false;
  // False: Folder holds the Vostrel database already (another session
  // built it); the fixture only opens it.
  bool Build = true;
};

// A session that builds the Vostrel database on large files, and one that
// joins a database another session built.
inline StorageFixtureOptions BuildLargeFiles() { return StorageFixtureOptions{0, true, true}; }
inline StorageFixtureOptions JoinLargeFiles() { return StorageFixtureOptions{0, true, false}; }

// One session of the test process on the Vostrel database in Folder, with
// the database open (shared) and the scripted evaluator installed.
class StorageFixture {
 public:
  explicit StorageFixture(const std::u16string& Folder, StorageFixtureOptions Options = {})
      : FEngine(Create<TQRVEngineManager>()) {
    FFiles = Options.LargeFiles ? static_cast<TQRVFileManager*>(FEngine->LargeOSFileManager())
                                : static_cast<TQRVFileManager*>(FEngine->OSFileManager());
    if (!FFiles->PathExists(Folder)) FFiles->CreatePath(Folder);
    if (Options.Build) {
      FVostrel = BuildVostrel(FFiles, Folder, Options.CharacterSet);
    } else {
      FVostrel = std::make_unique<VostrelSession>(FFiles, Folder, Options.CharacterSet);
      FVostrel->Open();
      FVostrel->Login(VostrelUser, VostrelPassword);
      FVostrel->OpenDatabase(VostrelDatabaseName);
    }
    FEvaluator = std::make_unique<ScriptedEvaluator>(Options.CharacterSet);
    FSession = CreateSessionManager<StorageSessionDouble>(FEngine.get(), FVostrel.get(), FEvaluator.get(),
                                                          Options.LargeFiles);
    FDatabase = std::make_unique<StorageDatabaseDouble>(FSession, &FVostrel->OpenDatabase(VostrelDatabaseName),
                                                        FFiles);
  }
  ~StorageFixture() {
    // Managers first (they release files and locks), then the session
    // double, the Vostrel session (database, login, configuration) and
    // the engine.
    FDatabase.reset();
    if (FSession != nullptr) FSession->Free();
    FVostrel.reset();
    FEvaluator.reset();
    try {
      FEngine->Close();
    } catch (...) {
    }
  }
  StorageFixture(const StorageFixture&) = delete;
  StorageFixture& operator=(const StorageFixture&) = delete;

  TQRVEngineManager& Engine() const { return *FEngine; }
  TQRVFileManager* Files() const { return FFiles; }
  StorageSessionDouble& Session() const { return *FSession; }
  StorageDatabaseDouble& Database() const { return *FDatabase; }
  ScriptedEvaluator& Evaluator() const { return *FEvaluator; }
  VostrelSession& Vostrel() const { return *FVostrel; }
  // "VideoList" as the logged-in administrator sees it.
  TQRVBaseTable& VideoList() const {
    return *FDatabase->Vostrel().VideoList(FVostrel->CurrentUser());
  }

 private:
  std::unique_ptr<TQRVEngineManager> FEngine;
  TQRVFileManager* FFiles = nullptr;
  std::unique_ptr<VostrelSession> FVostrel;
  std::unique_ptr<ScriptedEvaluator> FEvaluator;
  StorageSessionDouble* FSession = nullptr;
  std::unique_ptr<StorageDatabaseDouble> FDatabase;
};

// The table by name as the administrator sees it.
inline TQRVBaseTable* FindTable(StorageFixture& F, const std::u16string& Name) {
  VostrelDatabase& Db = F.Database().Vostrel();
  Db.Manager().BeginRead();
  struct TEnd {
    CatalogFileManager& M;
    ~TEnd() { M.EndRead(); }
  } End{Db.Manager()};
  return Db.Catalog().FindTable(*Db.Catalog().DefaultSchema(), Name, F.Vostrel().CurrentUser(), true, false);
}

}  // namespace qrv::test
