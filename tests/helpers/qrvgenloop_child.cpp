// A process of the shared-table tests: a local session of its own on the
// configuration in a folder, logged in as the administrator, "VideoList"
// of "Vostrel" open as a cursor on its primary key. One reply line per
// command read from standard input; engine errors answer
// "err <code> <message>":
//   open <config folder> <session>   ok
//   rounds <seed> <keys> <count> <pause us> <first M3UFileID>
//                                    ok <inserts> <edits> <repeats>
//       The generator's rounds over <keys> keys, drawn from <seed>: a
//       found row gets M3UFileID <first>, <first> + 1, ... with the
//       UpdateDate that goes with it (the paired edit of
//       tests/helpers/qrvgenround.h). After each round the generator's
//       pause of 100 ms, which this process's clock sleeps as <pause us>
//       microseconds (its lock back-offs shrink in the same proportion).
//       A round that meets a lock held too long (300, 1005), a key
//       another writer has just added (1004) or a row another writer
//       changed under the edit (1007, 1008) runs again.
//   rounds <seed> <keys> <count> <pause us> <first M3UFileID> die <us>
//   rounds <seed> <keys> <count> <pause us> <first M3UFileID> diewrite <n>
//                                    (no reply)
//       The same rounds, but the process dies by SIGKILL <us> microseconds
//       after the command arrived, wherever its rounds then stand, or
//       right after its n-th write to a file from then on.
//   walk                             ok <rows> <torn>
//       One First/Next walk: the live rows seen, and those whose
//       M3UFileID and UpdateDate do not belong together.
// It exits at the end of its input.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvosfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "tests/helpers/qrvfilekindengine.h"
#include "tests/session/qrvgenloop_world.h"

using namespace qrv;
using namespace qrv::test;

namespace {

// The system's clock whose sleeps last PauseMicros per 100 ms asked.
class ShortPauseClock : public TQRVClockSource {
 public:
  TQRVSystemTime LocalTime() override { return FSystem->LocalTime(); }
  TQRVSystemTime UTCTime() override { return FSystem->UTCTime(); }
  uint32_t TickCount() override { return FSystem->TickCount(); }
  void Sleep(uint32_t Milliseconds) override {
    const uint64_t Micros = static_cast<uint64_t>(Milliseconds) * PauseMicros / 100;
    if (Micros > 0) ::usleep(static_cast<useconds_t>(Micros));
  }
  // Sleeps last as long as asked until a rounds command shortens them: a
  // process that only walks waits out other processes' flushes in full.
  uint64_t PauseMicros = 100000;

 private:
  TQRVClockSource* FSystem = &ClockSource();
};

// Writes to the files from the moment a "diewrite" arms the count.
std::atomic<int64_t> WritesLeft{0};

class CountingFile : public TQRVOSFile {
 public:
  using TQRVOSFile::TQRVOSFile;
  using TQRVOSFile::Write;
  int32_t Write(const void* Buffer, int32_t Count) override {
    const int32_t Result = TQRVOSFile::Write(Buffer, Count);
    if (WritesLeft.load() > 0 && --WritesLeft == 0) kill(getpid(), SIGKILL);
    return Result;
  }
};

template <class TBase>
using CountingFileManager = FileKindManager<CountingFile, TBase>;
// An engine whose disk files count their writes.
using CountingEngine = FileKindEngine<CountingFileManager>;

// Ends the process by SIGKILL after Micros microseconds, whatever it does
// by then.
void DieAfter(uint64_t Micros) {
  std::thread([Micros] {
    ::usleep(static_cast<useconds_t>(Micros));
    kill(getpid(), SIGKILL);
  }).detach();
}

struct World {
  std::unique_ptr<TQRVEngineManager> Engine;
  std::unique_ptr<GenLoopSession> Session;
  std::unique_ptr<GenLoopRound> Loop;
  ~World() {
    Loop.reset();
    Session.reset();
    if (Engine) Engine->Close();
  }
};

bool Repeatable(int32_t Code) {
  return Code == 300 || Code == 1004 || Code == 1005 || Code == 1007 || Code == 1008;
}

}  // namespace

int main() {
  ShortPauseClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  std::unique_ptr<World> W;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Command;
    In >> Command;
    std::string Reply;
    try {
      if (Command == "open") {
        std::string Folder, Name;
        In >> Folder >> Name;
        W = std::make_unique<World>();
        W->Engine = Create<CountingEngine>();
        W->Engine->Settings()->SetConfigPath(platform::Utf8ToUtf16(Folder));
        W->Session = std::make_unique<GenLoopSession>(W->Engine.get(), platform::Utf8ToUtf16(Name));
        W->Loop = std::make_unique<GenLoopRound>(W->Session->OpenTable());
        Reply = "ok";
      } else if (Command == "rounds") {
        uint32_t Seed = 0, Keys = 0;
        int64_t Count = 0;
        int32_t Next = 0;
        In >> Seed >> Keys >> Count >> Clock.PauseMicros >> Next;
        std::string Death;
        int64_t When = 0;
        if (In >> Death >> When) {
          if (Death == "die") DieAfter(static_cast<uint64_t>(When));
          if (Death == "diewrite") WritesLeft = When;
        }
        GenRoundDraws Draws(Seed, Keys);
        int64_t Inserts = 0, Edits = 0, Repeats = 0;
        for (int64_t I = 0; I < Count; ++I) {
          const uint32_t N = Draws.Next();
          for (;;) {
            try {
              const GenLoopOutcome Out = W->Loop->Round(N, Next, true);
              if (Out.Inserted) {
                ++Inserts;
              } else {
                ++Edits;
                ++Next;
              }
              break;
            } catch (const EQRVException& E) {
              if (!Repeatable(E.ErrorCode())) throw;
              ++Repeats;
            }
          }
          SleepMS(100);
        }
        Reply = "ok " + std::to_string(Inserts) + " " + std::to_string(Edits) + " " + std::to_string(Repeats);
      } else if (Command == "walk") {
        TQRVCursor& C = W->Session->Cursor();
        TQRVCursorRow& Row = W->Loop->Row();
        int64_t Rows = 0, Torn = 0;
        for (C.First(); !C.EoF(); C.Next()) {
          C.GetCurrentRow(Row, false);
          if (Row.Status() != 0) continue;
          ++Rows;
          if (!W->Loop->PairIntact()) ++Torn;
        }
        Reply = "ok " + std::to_string(Rows) + " " + std::to_string(Torn);
      } else {
        Reply = "err 0 unknown command";
      }
    } catch (const EQRVException& E) {
      Reply = "err " + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
    } catch (const std::exception& E) {
      Reply = std::string("err 9999 ") + E.what();
    }
    std::cout << Reply << std::endl;
  }
  return 0;
}
