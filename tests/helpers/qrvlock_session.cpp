// A session of a second process for the lock-manager tests. It keeps one
// lock manager on a database lock file, with the database "Sales" as the
// managed object and as the object it locks, and answers one line per
// command read from standard input:
//   slot <n>                     ok          (preset slot before open)
//   open <path>                  ok <slot> | err <code> <message>
//   lock <kind> [timeout]        true | false | err <code> <message>
//   unlock <kind>                ok | err <code> <message>
//   state                        <lock state bits> <transaction lock count>
//   sleeps                       <number of retry sleeps since the last ask>
//   close                        ok
// <kind> is shared, exclusive, read, write or transaction. Retry sleeps
// return at once. It exits at the end of its input.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "catalog/qrvdatabase.h"
#include "foundation/qrvosfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "qrvlocksession.h"
#include "qrvrecordingclock.h"

using namespace qrv;

namespace {

TQRVLockType KindOf(const std::string& Word) {
  if (Word == "shared") return ltShared;
  if (Word == "exclusive") return ltExclusive;
  if (Word == "read") return ltRead;
  if (Word == "write") return ltWrite;
  if (Word == "transaction") return ltTransaction;
  return ltNone;
}

std::string ErrorReply(const EQRVException& E) {
  return "err " + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  test::RecordingClock Clock;
  TQRVScopedClockSource ClockScope(&Clock);
  TQRVOSFileManager Files;
  TQRVDatabaseContainer Database(nullptr);
  Database.SetName(u"Sales");
  auto Manager = std::make_unique<test::SessionLockManager>(&Database, &Files);
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Cmd;
    In >> Cmd;
    std::string Reply;
    try {
      if (Cmd == "slot") {
        int32_t Slot = 0;
        In >> Slot;
        Manager->SetSessionLockSlot(Slot);
        Reply = "ok";
      } else if (Cmd == "open") {
        std::string Path;
        std::getline(In >> std::ws, Path);
        Manager->SetFileName(platform::Utf8ToUtf16(Path));
        Manager->Open();
        Reply = "ok " + std::to_string(Manager->SessionLockSlot());
      } else if (Cmd == "lock") {
        std::string Kind;
        int32_t Timeout = TQRVLockManager::NoLockTimeout;
        In >> Kind >> Timeout;
        Reply = Manager->LockObject(&Database, KindOf(Kind), Timeout) ? "true" : "false";
      } else if (Cmd == "unlock") {
        std::string Kind;
        In >> Kind;
        Manager->UnlockObject(&Database, KindOf(Kind));
        Reply = "ok";
      } else if (Cmd == "state") {
        Reply = std::to_string(Database.LockState()) + " " + std::to_string(Database.TransactionLockCount());
      } else if (Cmd == "sleeps") {
        Reply = std::to_string(Clock.Sleeps().size());
        Clock.Clear();
      } else if (Cmd == "close") {
        Manager->Close();
        Reply = "ok";
      } else {
        Reply = "err 0 unknown command";
      }
    } catch (const EQRVException& E) {
      Reply = ErrorReply(E);
    } catch (const std::exception& E) {
      Reply = std::string("err 0 ") + E.what();
    }
    std::cout << Reply << std::endl;
  }
  return 0;
}
