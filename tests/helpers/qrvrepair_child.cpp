// A local session of a second process for the table-maintenance tests,
// whose disk files count their writes and can die after a chosen one. It
// answers one line per command read from standard input:
//   open <config folder> <database>   ok | err <code> <message>
//                                      (logged in as the administrator)
//   repair <table> <n>                 ok <found 0|1> <writes of the repair>
//                                      | err ...; with n > 0 it dies by
//                                      SIGKILL right after the repair's n-th
//                                      write to any file
//   optimize <table> <n>               ok <writes of the optimization>
//                                      <renames of table files>
//                                      | err ...; dies the same way; with
//                                      n "r<k>" it dies right after the
//                                      k-th rename of a table file instead
//   insert <table> <key> <n>           ok <writes of the insert> | err ...;
//                                      a row with VideoKey <key> through a
//                                      cursor, as a server inserts a
//                                      client's row; dies the same way
//   limit <bytes>                      ok; table files hold at most that
//                                      many bytes from now on (0: the
//                                      file manager's own limit)
//   alter <table> <n>                  ok <writes of the alteration>
//                                      <renames of table files>
//                                      | err ...; ALTER TABLE adding the
//                                      column "Extra" (INTEGER, NULL), which
//                                      rewrites the rows; dies the same way
//                                      (also "r<k>"), writes to the catalog
//                                      file not counted; with n "catalog"
//                                      it dies once the catalog file is
//                                      written, before the next change to
//                                      any other file (at the latest when
//                                      the alteration returns)
//   arm <n>                            ok; the process dies by SIGKILL right
//                                      after the n-th write to any file from
//                                      now, whatever command makes it
//   sql <statement>                    ok | err ...; runs the statement (one
//                                      line) in the open database
// It exits at the end of its input.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvtable.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvosfilemgr.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "tests/helpers/qrvcommandloop.h"
#include "tests/helpers/qrvfilekindengine.h"

using namespace qrv;

namespace {

struct WriteCounter {
  int64_t Writes = 0;
  int64_t KillAfter = 0;
  // Writes to the catalog file are not counted: the catalog file's own
  // recovery is not what these cuts are about, and a kill then comes
  // with the first write after the catalog is written.
  bool SkipCatalog = false;
  // Above 0: the size beyond which the table files count as full.
  int64_t FileLimit = 0;
  // Renames of files other than the catalog's, and the one to die after.
  int64_t Renames = 0;
  int64_t KillAfterRename = 0;
  // Die before the first change to another file once the catalog file
  // was written.
  bool KillAfterCatalog = false;
  bool CatalogWritten = false;
};

WriteCounter Counter;

bool IsCatalogFile(const std::u16string& Name) {
  return Name.size() >= 7 && Name.compare(Name.size() - 7, 7, u".QRVCat") == 0;
}

// A change to a file other than the catalog's, about to happen.
void BeforeOtherFileChange(const std::u16string& Name) {
  if (Counter.KillAfterCatalog && Counter.CatalogWritten && !IsCatalogFile(Name)) kill(getpid(), SIGKILL);
}

class CountingFile : public TQRVOSFile {
 public:
  using TQRVOSFile::TQRVOSFile;
  using TQRVOSFile::Write;
  int32_t Write(const void* Buffer, int32_t Count) override {
    BeforeOtherFileChange(FileName());
    const int32_t Result = TQRVOSFile::Write(Buffer, Count);
    const std::u16string& Name = FileName();
    if (IsCatalogFile(Name)) Counter.CatalogWritten = true;
    if (Counter.SkipCatalog && IsCatalogFile(Name)) return Result;
    ++Counter.Writes;
    if (Counter.KillAfter > 0 && Counter.Writes == Counter.KillAfter) kill(getpid(), SIGKILL);
    return Result;
  }
  void Rename(const std::u16string& NewFileName) override {
    const std::u16string Name = FileName();
    BeforeOtherFileChange(Name);
    TQRVOSFile::Rename(NewFileName);
    if (Name.find(u".QRVCat") != std::u16string::npos) return;
    ++Counter.Renames;
    if (Counter.KillAfterRename > 0 && Counter.Renames == Counter.KillAfterRename) kill(getpid(), SIGKILL);
  }
  void Delete() override {
    BeforeOtherFileChange(FileName());
    TQRVOSFile::Delete();
  }
};

template <class TBase>
class CountingFileManager : public TBase {
 public:
  using TBase::TBase;
  std::unique_ptr<TQRVFile> CreateFileObject() override { return std::make_unique<CountingFile>(this); }
  int64_t MaximumLockedFileSize() const override {
    return Counter.FileLimit > 0 ? Counter.FileLimit : TBase::MaximumLockedFileSize();
  }
};

// An engine whose disk file managers count.
using CountingEngine = test::FileKindEngine<CountingFileManager>;

// The cut of an optimize or alter command: "<n>" the n-th write from
// now, "r<k>" the k-th rename, "catalog" the catalog write, "0" none.
void ArmCut(std::istringstream& In) {
  std::string Cut;
  In >> Cut;
  Counter.KillAfter = 0;
  Counter.KillAfterRename = 0;
  Counter.KillAfterCatalog = false;
  Counter.CatalogWritten = false;
  if (Cut == "catalog") {
    Counter.KillAfterCatalog = true;
  } else if (!Cut.empty() && Cut[0] == 'r') {
    Counter.KillAfterRename = Counter.Renames + std::stoll(Cut.substr(1));
  } else {
    const int64_t N = std::stoll(Cut);
    Counter.KillAfter = N > 0 ? Counter.Writes + N : 0;
  }
}

void Disarm() {
  Counter.KillAfter = 0;
  Counter.KillAfterRename = 0;
  Counter.KillAfterCatalog = false;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::unique_ptr<TQRVEngineManager> Engine;
  TQRVLocalSessionManager* Session = nullptr;
  TQRVLocalDatabaseManager* Database = nullptr;
  test::RunCommandLoop([&](const std::string& Cmd, std::istringstream& In, std::string& Reply) {
    if (Cmd == "open") {
      std::string Folder, Name;
      In >> Folder >> Name;
      Engine = Create<CountingEngine>();
      Engine->Settings()->SetConfigPath(platform::Utf8ToUtf16(Folder));
      Session = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
      Session->Open(u"child:" + platform::Utf8ToUtf16(std::to_string(getpid())), u"Repairer", u"");
      Session->Login(u"Administrator", u"KTVPrimary");
      Database = dynamic_cast<TQRVLocalDatabaseManager*>(Session->OpenDatabase(platform::Utf8ToUtf16(Name), ltShared));
      if (Database == nullptr) throw std::logic_error("not a local database");
    } else if (Cmd == "repair" && Database != nullptr) {
      std::string Table;
      int64_t N = 0;
      In >> Table >> N;
      const int64_t Before = Counter.Writes;
      Counter.KillAfter = N > 0 ? Before + N : 0;
      const bool Found = Database->RepairTable(platform::Utf8ToUtf16(Table), false);
      Counter.KillAfter = 0;
      Reply = std::string("ok ") + (Found ? "1 " : "0 ") + std::to_string(Counter.Writes - Before);
    } else if (Cmd == "optimize" && Database != nullptr) {
      std::string Table;
      In >> Table;
      const int64_t Before = Counter.Writes;
      const int64_t RenamesBefore = Counter.Renames;
      ArmCut(In);
      Database->OptimizeTable(platform::Utf8ToUtf16(Table), u"");
      Disarm();
      Reply = "ok " + std::to_string(Counter.Writes - Before) + " " + std::to_string(Counter.Renames - RenamesBefore);
    } else if (Cmd == "insert" && Database != nullptr) {
      std::string Table, Key;
      In >> Table >> Key;
      std::unique_ptr<TQRVCursor> Cursor(Database->OpenTable(u"", platform::Utf8ToUtf16(Table), false, false));
      std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(false);
      Cursor->InitializeRow(*Row);
      Row->Values().Items(Cursor->Columns().FindByName(u"VideoKey", true)->Position())->SetAsString(
          platform::Utf8ToUtf16(Key));
      const int64_t Before = Counter.Writes;
      ArmCut(In);
      Cursor->Insert(*Row);
      Disarm();
      Reply = "ok " + std::to_string(Counter.Writes - Before);
    } else if (Cmd == "limit") {
      In >> Counter.FileLimit;
    } else if (Cmd == "alter" && Database != nullptr) {
      std::string Table;
      In >> Table;
      const int64_t Before = Counter.Writes;
      const int64_t RenamesBefore = Counter.Renames;
      ArmCut(In);
      Counter.SkipCatalog = true;
      TQRVBaseTable* Existing = Database->BeginAlterTable(platform::Utf8ToUtf16(Table));
      TQRVBaseTable* Copy = nullptr;
      try {
        Copy = Database->CreateMaintenanceTable(*Existing);
        std::unique_ptr<TQRVConfigObject> Object = Copy->Columns().GetNewObject();
        auto* Column = static_cast<TQRVColumn*>(Object.get());
        Column->SetName(u"Extra");
        Column->SetDataType(dtInteger);
        Column->SetOldPosition(-1);
        Copy->Columns().Add(std::move(Object));
        Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnAdded});
      } catch (...) {
        Database->CancelAlterTable(Existing, Copy);
        throw;
      }
      Database->EndAlterTable(Existing, Copy);
      if (Counter.KillAfterCatalog && Counter.CatalogWritten) kill(getpid(), SIGKILL);
      Disarm();
      Counter.SkipCatalog = false;
      Reply = "ok " + std::to_string(Counter.Writes - Before) + " " + std::to_string(Counter.Renames - RenamesBefore);
    } else if (Cmd == "arm") {
      int64_t N = 0;
      In >> N;
      Counter.KillAfter = N > 0 ? Counter.Writes + N : 0;
    } else if (Cmd == "sql" && Database != nullptr) {
      std::string Statement;
      std::getline(In >> std::ws, Statement);
      Database->ExecuteStatement(platform::Utf8ToUtf16(Statement));
    } else {
      Reply = "err 0 unknown command";
    }
  });
  return 0;
}
