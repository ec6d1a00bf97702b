// A session of a second process for the database-manager tests. It keeps
// the database "Vostrel" of a configuration folder (tests/helpers/
// qrvlocaldbsession.h) and answers one line per command read from
// standard input:
//   open <folder> <slot> <lock type 0..5>     ok | err <code> <message>
//   close <force 0|1> | drop | rename <name>  ok | err <code> <message>
//   start <table,table,...|*>                 ok | err <code> <message>
//   commit | rollback                         ok | err <code> <message>
//   lockbyte <file> <offset> <length>         1 (could lock it) | 0
//   sleeps                                    <retry sleeps since the last ask>
//   count <folder> <table>                    <rows of the table of Vostrel> | err ...
//     (read by a session of its own, logged in as the administrator, on
//     the configuration in folder)
// Retry sleeps return at once. It exits at the end of its input.
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvosfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "qrvcommandloop.h"
#include "qrvlocaldbsession.h"
#include "qrvrecordingclock.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvtablemgr.h"

using namespace qrv;

namespace {

std::vector<std::u16string> SplitNames(const std::string& Text) {
  std::vector<std::u16string> Names;
  if (Text == "*") return Names;
  std::istringstream In(Text);
  std::string Name;
  while (std::getline(In, Name, ',')) Names.push_back(platform::Utf8ToUtf16(Name));
  return Names;
}

// The rows of TableName in the database "Vostrel" of the configuration in
// ConfigFolder, as a session of this process reads them.
int32_t CountRows(const std::u16string& ConfigFolder, const std::u16string& TableName) {
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  Engine->Settings()->SetConfigPath(ConfigFolder);
  auto* S = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
  struct Freeing {
    TQRVLocalSessionManager* S;
    ~Freeing() { S->Free(); }
  } Free{S};
  S->Open(u"host:78", u"Reader", u"Session Reader");
  S->Login(u"Administrator", u"KTVPrimary");
  auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(S->OpenDatabase(u"Vostrel", ltShared));
  if (M == nullptr) throw std::logic_error("not a local database");
  TQRVBaseTable* Table = M->Catalog()->FindTable(*M->Catalog()->DefaultSchema(), TableName, S->CurrentUser(), true, false);
  auto* TM = static_cast<TQRVTableManager*>(M->TableManagers()->Open(Table, ltShared));
  int32_t Count = 0;
  {
    TQRVTableReadScope Reading(*TM);
    TM->CheckForChanges(false);
    Count = TM->RowCount();
  }
  return Count;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  test::RecordingClock Clock;
  TQRVScopedClockSource ClockScope(&Clock);
  TQRVOSFileManager Files;
  std::unique_ptr<test::LocalDatabaseWorld> World;
  test::RunCommandLoop([&](const std::string& Cmd, std::istringstream& In, std::string& Reply) {
    if (Cmd == "open") {
      std::string Folder;
      int32_t Slot = 0, LockType = 1;
      In >> Folder >> Slot >> LockType;
      if (!World) {
        World = std::make_unique<test::LocalDatabaseWorld>(&Files, platform::Utf8ToUtf16(Folder), Slot);
        World->NewManager();
      }
      World->Manager->Open(static_cast<TQRVLockType>(LockType));
    } else if (Cmd == "lockbyte") {
      std::string File;
      int64_t Offset = 0, Length = 1;
      In >> File >> Offset >> Length;
      std::unique_ptr<TQRVFileStream> Stream = Files.OpenFile(platform::Utf8ToUtf16(File), false, false);
      const bool Locked = Stream->LockRegion(Offset, Length, true);
      if (Locked) Stream->LockRegion(Offset, Length, false);
      Reply = Locked ? "1" : "0";
    } else if (Cmd == "sleeps") {
      Reply = std::to_string(Clock.Count());
      Clock.Clear();
    } else if (Cmd == "count") {
      std::string Folder, Table;
      In >> Folder >> Table;
      Reply = std::to_string(CountRows(platform::Utf8ToUtf16(Folder), platform::Utf8ToUtf16(Table)));
    } else if (!World) {
      Reply = "not open";
    } else if (Cmd == "close") {
      int32_t Force = 0;
      In >> Force;
      World->Manager->Close(Force != 0);
    } else if (Cmd == "drop") {
      World->Manager->Drop(false);
    } else if (Cmd == "rename") {
      std::string Name;
      In >> Name;
      World->Manager->Rename(platform::Utf8ToUtf16(Name));
    } else if (Cmd == "start") {
      std::string Names;
      In >> Names;
      World->Manager->StartTransaction(SplitNames(Names), TQRVLockManager::NoLockTimeout);
    } else if (Cmd == "commit") {
      World->Manager->Commit(false, false);
    } else if (Cmd == "rollback") {
      World->Manager->Rollback();
    } else {
      Reply = "unknown command";
    }
  });
  return 0;
}
