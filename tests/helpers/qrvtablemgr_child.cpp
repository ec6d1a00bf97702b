// A second process for the table-manager tests: a session of its own on
// the Vostrel database of a folder, answering one line per command read
// from standard input:
//   open <folder>          ok | err <code> <message>   (opens "VideoList" shared)
//   insert <key>           ok | err ...                (a row with VideoKey <key>)
//   keys                   <key>,<key>,...             (the live rows, physical order)
//   writes <key>           <n>                         (inserts and answers how many
//                                                       writes its table files saw)
//   killafter <n> <key>    (inserts <key> and dies by SIGKILL right after the n-th
//                           write to a table file)
//   swap <n> <target> <source>  ok | err ...           (holds both tables exclusively
//                           and swaps every file of source in place of target's; with
//                           n > 0 it dies by SIGKILL right after the n-th rename)
//   close                  ok
// It exits at the end of its input.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvosfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "tests/helpers/qrvcommandloop.h"
#include "tests/helpers/qrvstoragedouble.h"
#include "tests/storage/qrvrowwrites_util.h"
#include "tests/storage/qrvtablemgr_test_util.h"

namespace {

using namespace qrv;

// Disk files that count their writes and can die after a chosen one.
struct WriteCounter {
  int64_t Writes = 0;
  int64_t KillAfter = 0;
  int64_t Renames = 0;
  int64_t KillAfterRename = 0;
};

class CountingFile : public TQRVOSFile {
 public:
  CountingFile(TQRVFileManager* Owner, WriteCounter* Counter) : TQRVOSFile(Owner), FCounter(Counter) {}
  using TQRVOSFile::Write;
  int32_t Write(const void* Buffer, int32_t Count) override {
    const int32_t Result = TQRVOSFile::Write(Buffer, Count);
    ++FCounter->Writes;
    if (FCounter->KillAfter > 0 && FCounter->Writes == FCounter->KillAfter) kill(getpid(), SIGKILL);
    return Result;
  }
  void Rename(const std::u16string& NewFileName) override {
    TQRVOSFile::Rename(NewFileName);
    ++FCounter->Renames;
    if (FCounter->KillAfterRename > 0 && FCounter->Renames == FCounter->KillAfterRename) kill(getpid(), SIGKILL);
  }

 private:
  WriteCounter* FCounter;
};

class CountingFileManager : public TQRVOSFileManager {
 public:
  WriteCounter Counter;
  std::unique_ptr<TQRVFile> CreateFileObject() override { return std::make_unique<CountingFile>(this, &Counter); }
};

struct ChildSession {
  explicit ChildSession(const std::u16string& Folder)
      : F(Folder, test::StorageFixtureOptions{0, true, false}),
        Database(&F.Session(), &F.Database().Vostrel(), &Files) {
    Database.SetTableManagers(Create<TQRVTableManagers>(&Database));
  }
  ~ChildSession() { Database.FreeLists(); }
  TQRVTableManager* Open() {
    return static_cast<TQRVTableManager*>(Database.TableManagers()->Open(&F.VideoList(), ltShared));
  }

  test::StorageFixture F;
  CountingFileManager Files;
  test::StorageDatabaseDouble Database;
  TQRVTableManager* Manager = nullptr;
};

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::unique_ptr<ChildSession> Session;
  test::RunCommandLoop([&](const std::string& Cmd, std::istringstream& In, std::string& Reply) {
    if (Cmd == "open") {
      std::string Folder;
      std::getline(In >> std::ws, Folder);
      Session.reset();
      Session = std::make_unique<ChildSession>(platform::Utf8ToUtf16(Folder));
      Session->Manager = Session->Open();
    } else if (Cmd == "insert") {
      std::string Key;
      In >> Key;
      test::InsertVideo(*Session->Manager, platform::Utf8ToUtf16(Key));
    } else if (Cmd == "keys") {
      Reply = platform::Utf16ToUtf8(test::VideoKeys(*Session->Manager));
    } else if (Cmd == "writes") {
      std::string Key;
      In >> Key;
      const int64_t Before = Session->Files.Counter.Writes;
      test::InsertVideo(*Session->Manager, platform::Utf8ToUtf16(Key));
      Reply = std::to_string(Session->Files.Counter.Writes - Before);
    } else if (Cmd == "killafter") {
      int64_t N = 0;
      std::string Key;
      In >> N >> Key;
      Session->Files.Counter.KillAfter = Session->Files.Counter.Writes + N;
      test::InsertVideo(*Session->Manager, platform::Utf8ToUtf16(Key));
      Reply = "survived";
    } else if (Cmd == "swap") {
      int64_t N = 0;
      std::string Target, Source;
      In >> N >> Target >> Source;
      TQRVTableManagers& Managers = *static_cast<TQRVTableManagers*>(Session->Database.TableManagers());
      TQRVTableManager* To = Managers.GetTableManager(test::FindTable(Session->F, platform::Utf8ToUtf16(Target)), true);
      TQRVTableManager* From = Managers.GetTableManager(test::FindTable(Session->F, platform::Utf8ToUtf16(Source)), true);
      To->LockObject(ltExclusive);
      From->LockObject(ltExclusive);
      Session->Files.Counter.KillAfterRename = N > 0 ? Session->Files.Counter.Renames + N : 0;
      To->SwapFiles(*From, true, true, true, true);
      Session->Files.Counter.KillAfterRename = 0;
      From->UnlockObject(ltExclusive);
      To->UnlockObject(ltExclusive);
    } else if (Cmd == "close") {
      if (Session && Session->Manager) Session->Manager->Close(false, true, true);
      Session.reset();
    } else {
      Reply = "err 0 unknown command";
    }
  });
  return 0;
}
