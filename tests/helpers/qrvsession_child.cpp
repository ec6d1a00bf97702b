// A local session of a second process for the local-session tests. It
// answers one line per command read from standard input:
//   open <dir>                  ok <session slot> | err <code> <message>
//   login <user> <password>     ok | err <code> <message>
//   logout                      ok | err ...
//   lockuser <user>             ok | err ...   (exclusive lock on the user)
//   unlockuser <user>           ok | err ...
//   probe <offset>              locked | free  (the byte of the lock file,
//                                               held by any other open file)
//   opendb <database>           ok | err ...   (OpenDatabase, shared)
//   closedb <database>          ok | err ...   (CloseDatabase; the manager stays)
//   opentable <database> <table>  ok | err ... (its table manager, shared)
//   closetable <database> <table> ok | err ...
//   rows <database> <table>     ok <live rows> <column values read>
//                               | err ...  (every value of every live row
//                                           read as text, then closed)
//   select <database> <sql>     ok <row>;<row>;... | err ...  (runs the
//                               query in the database, opened shared and
//                               closed again; each row's values as text
//                               joined by "|", NULL as "NULL")
//   holdcatalog <database>      ok | err ...   (opens it and keeps its catalog
//                                              in an update)
//   releasecatalog <database>   ok | err ...   (ends that update, closes it)
//   readconfig                  ok <database managers of the session>
//                                              (after a configuration read)
//   backup <database> <name> <store> <n> <limit>   ok | err ...
//                                  (BACKUP DATABASE of every table at level
//                                  1 with the catalog and the published
//                                  updates; n > 0: the process kills itself
//                                  at the n-th progress report; limit > 0:
//                                  files may grow to that many bytes
//                                  meanwhile)
//   restore <database> <name> <store> <n> <limit> [<r>]  ok | err ...
//                                  (RESTORE DATABASE of every table, killed
//                                  or limited the same way; r > 0: the
//                                  process kills itself right after the
//                                  r-th file rename of the restore, and a
//                                  restore that ends first answers
//                                  "ok <renames made>")
//   saveupdates <database> <name> <store> <n> <limit> [<rename>]  ok | err ...
//   loadupdates <database> <name> <store> <n> <limit>  ok | err ...
//                                  (SAVE UPDATES of every table at level 0,
//                                  LOAD UPDATES of every table, killed or
//                                  limited the same way; rename "before" or
//                                  "after": the save kills the process just
//                                  before or just after the rename that
//                                  gives a ".QRVUpd" file its name; rename
//                                  "sync": the reply is "ok synced" when the
//                                  file renamed had been synced to the disk
//                                  before, else "ok unsynced")
//   insert <database> <table> <key>  ok | err ...  (one row of the
//                                  VideoList shape, VideoKey and Name set)
//   lockjob <job>               ok | err ...   (the exclusive lock a run
//                                              of the job holds)
//   unlockjob <job>             ok | err ...
//   loadmodule <module> <type>  ok | err ...   (loads it: held shared)
//   unloadmodule <module>       ok | err ...
//   close                       ok
// It exits at the end of its input.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvuser.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstmtmgr.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

#include "tests/helpers/qrvcommandloop.h"
#include "tests/helpers/qrvfilesizelimit.h"
using namespace qrv;

// What a save does around the rename of its update file: 0 nothing, 1
// kill this process before it, 2 kill it after it, 3 note whether the
// file had been synced. The engine renames and syncs through renameat2
// and fsync; this program's own definitions below come first, so the
// kill falls exactly at the step, with no hook in the engine.
int AroundUpdatesRename = 0;
std::set<std::string> SyncedFiles;
int RenamedUpdatesSynced = -1;
// A restore's renames: counted while KillAfterRename > 0, and the process
// killed right after the KillAfterRename-th.
int64_t RestoreRenames = 0;
int64_t KillAfterRename = 0;

bool EndsWith(const char* Text, const char* Tail) {
  const size_t N = std::strlen(Text), M = std::strlen(Tail);
  return N >= M && std::strcmp(Text + N - M, Tail) == 0;
}

extern "C" int fsync(int Fd) {
  using TSync = int (*)(int);
  static const auto Real = reinterpret_cast<TSync>(dlsym(RTLD_NEXT, "fsync"));
  if (AroundUpdatesRename == 3) {
    char Path[4096];
    const ssize_t N = readlink(("/proc/self/fd/" + std::to_string(Fd)).c_str(), Path, sizeof(Path) - 1);
    if (N > 0) SyncedFiles.emplace(Path, static_cast<size_t>(N));
  }
  return Real(Fd);
}

extern "C" int renameat2(int OldDir, const char* Old, int NewDir, const char* New, unsigned int Flags) noexcept {
  using TRename = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto Real = reinterpret_cast<TRename>(dlsym(RTLD_NEXT, "renameat2"));
  const bool Armed = AroundUpdatesRename != 0 && EndsWith(New, ".QRVUpd");
  if (Armed && AroundUpdatesRename == 1) kill(getpid(), SIGKILL);
  if (Armed && AroundUpdatesRename == 3) {
    char* Full = realpath(Old, nullptr);
    RenamedUpdatesSynced = Full != nullptr && SyncedFiles.count(Full) > 0 ? 1 : 0;
    std::free(Full);
  }
  const int Result = Real(OldDir, Old, NewDir, New, Flags);
  if (Armed && AroundUpdatesRename == 2 && Result == 0) kill(getpid(), SIGKILL);
  if (KillAfterRename > 0 && Result == 0 && ++RestoreRenames == KillAfterRename) kill(getpid(), SIGKILL);
  return Result;
}

namespace {

bool ByteLocked(const std::string& FileName, int64_t Offset) {
  int Fd = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) return false;
  struct flock L {};
  L.l_type = F_WRLCK;
  L.l_whence = SEEK_SET;
  L.l_start = Offset;
  L.l_len = 1;
  const bool Locked = ::fcntl(Fd, F_OFD_GETLK, &L) == 0 && L.l_type != F_UNLCK;
  ::close(Fd);
  return Locked;
}

TQRVLocalDatabaseManager& FindDatabase(TQRVLocalSessionManager& Session, const std::string& Name) {
  TQRVConfigReadScope Reading(*Session.ConfigManager());
  auto* Container = static_cast<TQRVDatabaseContainer*>(
      Session.Config()->Databases().FindByName(platform::Utf8ToUtf16(Name), true));
  return dynamic_cast<TQRVLocalDatabaseManager&>(*Session.GetDatabaseManager(*Container));
}

TQRVBaseTable* FindTable(TQRVLocalDatabaseManager& Database, const std::string& Name, TQRVUser* User) {
  TQRVCatalog& Catalog = *Database.Catalog();
  Database.CatalogManager()->BeginRead();
  struct TEnd {
    TQRVLocalDatabaseManager& D;
    ~TEnd() { D.CatalogManager()->EndRead(); }
  } End{Database};
  return Catalog.FindTable(*Catalog.DefaultSchema(), platform::Utf8ToUtf16(Name), User, true, false);
}

TQRVUser* FindUser(TQRVLocalSessionManager& Session, const std::string& Name) {
  return static_cast<TQRVUser*>(Session.Config()->Users().FindByName(platform::Utf8ToUtf16(Name), true));
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::unique_ptr<TQRVEngineManager> Engine;
  TQRVLocalSessionManager* Session = nullptr;
  std::string Dir;
  test::RunCommandLoop([&](const std::string& Cmd, std::istringstream& In, std::string& Reply) {
    if (Cmd == "open") {
      std::getline(In >> std::ws, Dir);
      Engine = Create<TQRVEngineManager>();
      Engine->Settings()->SetConfigPath(platform::Utf8ToUtf16(Dir));
      Session = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
      Session->Open(u"child:" + platform::Utf8ToUtf16(std::to_string(getpid())), u"Child", u"");
      Reply = "ok " + std::to_string(Session->LockManager()->SessionLockSlot());
    } else if (Cmd == "login" && Session != nullptr) {
      std::string User, Password;
      In >> User >> Password;
      Session->Login(platform::Utf8ToUtf16(User), platform::Utf8ToUtf16(Password));
    } else if (Cmd == "logout" && Session != nullptr) {
      Session->Logout();
    } else if (Cmd == "lockuser" && Session != nullptr) {
      std::string User;
      In >> User;
      Session->ConfigManager()->BeginRead();
      TQRVUser* Target = FindUser(*Session, User);
      Session->ConfigManager()->EndRead();
      Session->LockManager()->LockObject(Target, ltExclusive);
    } else if (Cmd == "unlockuser" && Session != nullptr) {
      std::string User;
      In >> User;
      Session->LockManager()->UnlockObject(FindUser(*Session, User), ltExclusive);
    } else if (Cmd == "probe") {
      int64_t Offset = 0;
      In >> Offset;
      Reply = ByteLocked(Dir + "/QRVConfig.QRVLck", Offset) ? "locked" : "free";
    } else if (Cmd == "opendb" && Session != nullptr) {
      std::string Name;
      In >> Name;
      Session->OpenDatabase(platform::Utf8ToUtf16(Name), ltShared);
    } else if (Cmd == "closedb" && Session != nullptr) {
      std::string Name;
      In >> Name;
      TQRVDatabaseManager* Manager = &FindDatabase(*Session, Name);
      Session->CloseDatabase(Manager);
    } else if ((Cmd == "opentable" || Cmd == "closetable") && Session != nullptr) {
      std::string Name, Table;
      In >> Name >> Table;
      TQRVLocalDatabaseManager& Database = FindDatabase(*Session, Name);
      TQRVBaseTable* Found = FindTable(Database, Table, Session->CurrentUser());
      if (Cmd == "opentable")
        Database.TableManagers()->Open(Found, ltShared);
      else
        Database.TableManagers()->Get(Found, false)->Close(false, true, true);
    } else if (Cmd == "rows" && Session != nullptr) {
      std::string Name, Table;
      In >> Name >> Table;
      TQRVLocalDatabaseManager& Database = FindDatabase(*Session, Name);
      TQRVBaseTable* Found = FindTable(Database, Table, Session->CurrentUser());
      auto* Manager = static_cast<TQRVTableManager*>(Database.TableManagers()->Open(Found, ltShared));
      int64_t Rows = 0, Values = 0;
      {
        TQRVTableReadScope Scope(*Manager);
        Manager->CheckForChanges(false);
        TQRVRowsetManager& File = *Manager->GetRowsetManager();
        auto Row = Create<TQRVRowsetRowValues>(&File);
        for (int32_t Number = 1; Number <= File.LastNumber(); ++Number) {
          TQRVBufferHold<TQRVRowsetRow> Held(File, File.GetRow(Number, false, ReadDirectionNone, 0));
          if (Held->Status() == TQRVRowsetRow::rsDeleted) continue;
          Row->SetRow(Held.Get());
          for (int32_t I = 0; I < Row->Count(); ++I) {
            if (!Row->Items(I)->GetNull()) Row->Items(I)->AsString();
            ++Values;
          }
          Row->SetRow(nullptr);
          ++Rows;
        }
      }
      Manager->Close(false, true, true);
      Reply = "ok " + std::to_string(Rows) + " " + std::to_string(Values);
    } else if (Cmd == "select" && Session != nullptr) {
      std::string Name, Sql;
      In >> Name;
      std::getline(In >> std::ws, Sql);
      TQRVDatabaseManager* Database = Session->OpenDatabase(platform::Utf8ToUtf16(Name), ltShared);
      std::string Rows;
      try {
        auto* Stmt = Create<TQRVLocalStatementManager>(dynamic_cast<TQRVLocalDatabaseManager*>(Database)).release();
        try {
          Stmt->Prepare(platform::Utf8ToUtf16(Sql));
          std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
          std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(true);
          TQRVCursorColumns& Columns = Cursor->CursorColumns();
          for (Cursor->First(); !Cursor->EoF(); Cursor->Next()) {
            Cursor->LoadCurrentRow(*Row);
            Rows += Rows.empty() ? "" : ";";
            for (int32_t I = 0; I < Columns.Count(); ++I) {
              TQRVValue* Value = Row->Values().Items(Columns.GetCursorColumn(I)->SourceColumn()->Position());
              Rows += (I > 0 ? "|" : "") + (Value->Null() ? std::string("NULL") : platform::Utf16ToUtf8(Value->AsString()));
            }
          }
        } catch (...) {
          Stmt->Free();
          throw;
        }
        Stmt->Free();
      } catch (...) {
        Session->CloseDatabase(Database);
        throw;
      }
      Session->CloseDatabase(Database);
      Reply = "ok " + Rows;
    } else if (Cmd == "holdcatalog" && Session != nullptr) {
      std::string Name;
      In >> Name;
      auto& Manager =
          dynamic_cast<TQRVLocalDatabaseManager&>(*Session->OpenDatabase(platform::Utf8ToUtf16(Name), ltShared));
      Manager.CatalogManager()->BeginUpdate();
    } else if (Cmd == "releasecatalog" && Session != nullptr) {
      std::string Name;
      In >> Name;
      TQRVLocalDatabaseManager& Held = FindDatabase(*Session, Name);
      Held.CatalogManager()->EndUpdate();
      TQRVDatabaseManager* Manager = &Held;
      Session->CloseDatabase(Manager);
    } else if (Cmd == "readconfig" && Session != nullptr) {
      Session->ConfigManager()->BeginRead();
      Session->ConfigManager()->EndRead();
      int32_t Count = 0, Handle = 0;
      TQRVHandleObject* Object = nullptr;
      while (Session->DatabaseManagers().NextObject(Handle, Object)) ++Count;
      Reply = "ok " + std::to_string(Count);
    } else if ((Cmd == "backup" || Cmd == "restore" || Cmd == "saveupdates" || Cmd == "loadupdates") &&
               Session != nullptr) {
      std::string Name, Backup, Store;
      int32_t KillAt = 0;
      int64_t Limit = 0;
      std::string Rename;
      In >> Name >> Backup >> Store >> KillAt >> Limit >> Rename;
      if (Cmd == "saveupdates")
        AroundUpdatesRename = Rename == "before" ? 1 : Rename == "after" ? 2 : Rename == "sync" ? 3 : 0;
      RestoreRenames = 0;
      KillAfterRename = Cmd == "restore" && !Rename.empty() ? std::stoll(Rename) : 0;
      SyncedFiles.clear();
      RenamedUpdatesSynced = -1;
      int32_t Reports = 0;
      Session->SetProgressInterval(0);
      Session->SetOnProgress([&Reports, KillAt](int32_t, bool& Continue) {
        Continue = true;
        if (KillAt > 0 && ++Reports == KillAt) kill(getpid(), SIGKILL);
      });
      struct TProgressReset {
        TQRVLocalSessionManager* S;
        ~TProgressReset() {
          S->SetOnProgress(nullptr);
          AroundUpdatesRename = 0;
          KillAfterRename = 0;
        }
      } Reset{Session};
      test::TFileSizeLimit Guard(static_cast<rlim_t>(Limit));
      const std::u16string Database = platform::Utf8ToUtf16(Name);
      if (Cmd == "saveupdates") {
        Session->SaveDatabaseUpdates(Database, platform::Utf8ToUtf16(Backup), platform::Utf8ToUtf16(Store), {}, u"",
                                     0, false);
        if (RenamedUpdatesSynced >= 0) Reply = RenamedUpdatesSynced == 1 ? "ok synced" : "ok unsynced";
      }
      else if (Cmd == "loadupdates")
        Session->LoadDatabaseUpdates(Database, platform::Utf8ToUtf16(Backup), platform::Utf8ToUtf16(Store), {},
                                     false, false);
      else if (Cmd == "backup")
        Session->BackupDatabase(Database, platform::Utf8ToUtf16(Backup), platform::Utf8ToUtf16(Store), {}, u"", 1,
                                true, false, true);
      else {
        Session->RestoreDatabase(Database, platform::Utf8ToUtf16(Backup), platform::Utf8ToUtf16(Store), {}, false,
                                 false, false);
        if (KillAfterRename > 0) Reply = "ok " + std::to_string(RestoreRenames);
      }
    } else if (Cmd == "insert" && Session != nullptr) {
      std::string Name, Table, Key;
      In >> Name >> Table >> Key;
      TQRVLocalDatabaseManager& Database = FindDatabase(*Session, Name);
      TQRVBaseTable* Found = FindTable(Database, Table, Session->CurrentUser());
      auto* Manager = static_cast<TQRVTableManager*>(Database.TableManagers()->Open(Found, ltShared));
      struct TCloseTable {
        TQRVTableManager* M;
        ~TCloseTable() {
          try {
            M->Close(false, true, true);
          } catch (...) {
          }
        }
      } CloseTable{Manager};
      std::unique_ptr<TQRVRowsetRow> Row = Manager->CreateNewRow();
      auto Values = Create<TQRVRowsetRowValues>(Manager->GetRowsetManager());
      Values->SetRow(Row.get());
      TQRVColumns& Columns = Found->Columns();
      const std::u16string KeyText = platform::Utf8ToUtf16(Key);
      Values->Items(Columns.FindByName(u"VideoKey", true)->Position())->SetAsString(KeyText);
      Values->Items(Columns.FindByName(u"Name", true)->Position())->SetAsString(u"Video " + KeyText);
      int32_t Number = 0, Version = 0, Counter = 0;
      Manager->InsertRow(*Values, Number, Version, Counter, false);
      Values->SetRow(nullptr);
    } else if ((Cmd == "lockjob" || Cmd == "unlockjob") && Session != nullptr) {
      // What a run of the job holds: its exclusive lock.
      std::string Name;
      In >> Name;
      Session->ConfigManager()->BeginRead();
      auto* Job = static_cast<TQRVLockableConfigObject*>(
          Session->Config()->Jobs().FindByName(platform::Utf8ToUtf16(Name), true));
      Session->ConfigManager()->EndRead();
      if (Cmd == "lockjob")
        Session->LockManager()->LockObject(Job, ltExclusive);
      else
        Session->LockManager()->UnlockObject(Job, ltExclusive);
    } else if ((Cmd == "loadmodule" || Cmd == "unloadmodule") && Session != nullptr) {
      // A module in use: the session holds it shared while it is loaded.
      std::string Name;
      int32_t Type = 0;
      In >> Name >> Type;
      Session->ConfigManager()->BeginRead();
      auto* Module =
          static_cast<TQRVModule*>(Session->Config()->Modules().FindByName(platform::Utf8ToUtf16(Name), true));
      Session->ConfigManager()->EndRead();
      if (Cmd == "loadmodule")
        Module->LoadModule(Type);
      else
        Module->UnloadModule();
    } else if (Cmd == "close") {
      if (Session != nullptr) Session->Free();
      Session = nullptr;
      Engine.reset();
    } else {
      Reply = "err 0 unknown command";
    }
  });
  if (Session != nullptr) Session->Free();
  return 0;
}
