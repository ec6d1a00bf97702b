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
// Retry sleeps return at once. It exits at the end of its input.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvosfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "qrvlocaldbsession.h"
#include "qrvrecordingclock.h"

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

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  test::RecordingClock Clock;
  TQRVScopedClockSource ClockScope(&Clock);
  TQRVOSFileManager Files;
  std::unique_ptr<test::LocalDatabaseWorld> World;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Cmd;
    In >> Cmd;
    std::string Reply = "ok";
    try {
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
    } catch (const EQRVException& E) {
      Reply = "err " + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
    } catch (const std::exception& E) {
      Reply = std::string("err 0 ") + E.what();
    }
    std::cout << Reply << std::endl;
  }
  return 0;
}
