// Several processes share VideoList: writers run the generator's rounds
// (with a shortened pause) while a reader walks the table in a loop and
// checks that every row it sees is whole (each write keeps M3UFileID and
// UpdateDate paired). Afterwards every drawn key has exactly one row, the
// primary-key index and the row file hold the same rows and the IDs are
// unique. Once with a reader that may write the table (it takes the read
// lock only where a header moved; its other reads, like the writers' own
// key searches, check themselves against the files' headers), once with a
// reader that may only read the files (it never holds a lock that keeps
// the writers out).
//
// A third test kills one of four writers by SIGKILL again and again (as
// a user stops a program with kill -9): a kill either leaves the table
// working for everyone, or leaves it asking for a repair, which REPAIR
// TABLE then grants, every key again holding one ID.
//
// A few seconds by default; VANTREL_SOAK=1 runs for minutes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvsoak.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvgenloop_world.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession_fixture.h"
#include "session/qrvstmtmgr.h"

namespace qrv::test {
namespace {

constexpr uint32_t SharedGenLoopKeys = 300;

struct SharedGenLoopWriterCounts {
  int64_t Inserts = 0;
  int64_t Edits = 0;
  int64_t Repeats = 0;
  std::string Error;
};

struct SharedGenLoopReaderCounts {
  int64_t Walks = 0;
  int64_t Rows = 0;
  int64_t Torn = 0;
  std::string Error;
};

class SharedGenLoopTest : public LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    CreateGenLoopDatabase(Engine.get());
    // The engine of this process lets go of the files: the helpers and
    // the final check open their own.
    Engine.reset();
  }

  // Writers run their rounds in chunks (each reply comes within the
  // helpers' time limit) while the reader walks until they are done.
  void Run(int32_t Writers, int64_t RoundsEach, bool ReadOnlyReader) {
    const int64_t Chunk = 100;
    std::vector<std::unique_ptr<ChildProcess>> Procs;
    for (int32_t I = 0; I < Writers; ++I) {
      Procs.push_back(std::make_unique<ChildProcess>("qrvgenloop_child"));
      ASSERT_EQ(Procs.back()->Ask("open " + Native("cfg") + " W" + std::to_string(I)), "ok");
    }
    if (ReadOnlyReader) {
      // The writers hold the files open for writing; what opens them now
      // may only read them.
      for (const char* Name : {"VideoList.QRVTbl", "VideoList.QRVIdx"})
        ASSERT_EQ(::chmod(Native("cfg/Vostrel/" + std::string(Name)).c_str(), 0444), 0) << Name;
    }
    ChildProcess Reader("qrvgenloop_child");
    ASSERT_EQ(Reader.Ask("open " + Native("cfg") + " R"), "ok");

    std::vector<SharedGenLoopWriterCounts> Counts(static_cast<size_t>(Writers));
    std::atomic<int32_t> Running{Writers};
    std::vector<std::thread> Threads;
    for (int32_t I = 0; I < Writers; ++I) {
      Threads.emplace_back([&, I] {
        SharedGenLoopWriterCounts& C = Counts[static_cast<size_t>(I)];
        for (int64_t Done = 0; Done < RoundsEach && C.Error.empty(); Done += Chunk) {
          // Each chunk goes on with the writer's sequence of draws: the
          // helper starts its draws afresh, so the chunks take seeds of
          // their own.
          const std::string Reply =
              Procs[static_cast<size_t>(I)]->Ask("rounds " + std::to_string(SeedOf(I) + Done) + " " +
                                                 std::to_string(SharedGenLoopKeys) + " " + std::to_string(Chunk) + " 1000 " +
                                                 std::to_string(FirstM3U(I) + C.Edits));
          std::istringstream In(Reply);
          std::string Ok;
          int64_t Inserts = 0, Edits = 0, Repeats = 0;
          if (!(In >> Ok >> Inserts >> Edits >> Repeats) || Ok != "ok") {
            C.Error = Reply;
            break;
          }
          C.Inserts += Inserts;
          C.Edits += Edits;
          C.Repeats += Repeats;
        }
        --Running;
      });
    }
    SharedGenLoopReaderCounts Read;
    while (Running.load() > 0 || Read.Walks == 0) {
      std::istringstream In(Reader.Ask("walk"));
      std::string Ok;
      int64_t Rows = 0, Torn = 0;
      if (!(In >> Ok >> Rows >> Torn) || Ok != "ok") {
        Read.Error = In.str();
        break;
      }
      ++Read.Walks;
      Read.Rows += Rows;
      Read.Torn += Torn;
    }
    for (std::thread& T : Threads) T.join();
    Procs.clear();

    int64_t Inserts = 0;
    for (const SharedGenLoopWriterCounts& C : Counts) {
      EXPECT_EQ(C.Error, "");
      EXPECT_EQ(C.Inserts + C.Edits, RoundsEach);
      Inserts += C.Inserts;
    }
    EXPECT_EQ(Read.Error, "");
    EXPECT_GT(Read.Rows, 0);
    EXPECT_EQ(Read.Torn, 0) << "rows seen whole, of " << Read.Rows << " in " << Read.Walks << " walks";
    EXPECT_EQ(Reader.Ask("walk").substr(0, 3), "ok ");

    // Every key drawn has one row; the walks in key order and in row order
    // find the same rows, under IDs of their own.
    std::set<std::string> Drawn;
    for (int32_t I = 0; I < Writers; ++I)
      for (int64_t Done = 0; Done < RoundsEach; Done += Chunk) {
        GenRoundDraws Draws(SeedOf(I) + static_cast<uint32_t>(Done), SharedGenLoopKeys);
        for (int64_t R = 0; R < Chunk; ++R) Drawn.insert(GenRoundKey(GenRoundUrl(Draws.Next())));
      }
    EXPECT_EQ(Inserts, static_cast<int64_t>(Drawn.size())) << "each key inserted once";
    EXPECT_EQ(KeysOfTable(), Drawn);
  }

  // The keys of VideoList, read by a session of this process once no
  // other process writes; every key must hold one row under an ID of its
  // own, and the walks in key order and in row order must find the same
  // rows.
  std::set<std::string> KeysOfTable() {
    if (!Engine) {
      Engine = Create<TQRVEngineManager>();
      Engine->Settings()->SetConfigPath(Path("cfg"));
    }
    GenLoopSession Check(Engine.get(), u"Check");
    TQRVCursor& C = Check.OpenTable(true);
    std::string KeyOrder;
    const std::map<std::string, GenLoopRow> ByKey = GenLoopWalk(C, &KeyOrder);
    std::set<std::string> Keys;
    std::string Expected;
    for (const auto& [Key, Row] : ByKey) {
      Keys.insert(Key);
      Expected += Key + "\n";
    }
    EXPECT_EQ(KeyOrder, Expected) << "one index entry per key, in key order";
    EXPECT_EQ(C.RowCount(), static_cast<int32_t>(Keys.size()));
    C.SetActiveIndex(-1);
    std::map<std::string, int32_t> ByRow;
    std::set<int32_t> IDs;
    GenLoopVisit(C, [&](const std::string& Key, int32_t ID, int32_t) {
      EXPECT_TRUE(ByRow.emplace(Key, ID).second) << "a second row for " << Key;
      EXPECT_TRUE(IDs.insert(ID).second) << "ID " << ID << " twice";
    });
    EXPECT_EQ(ByRow.size(), ByKey.size());
    for (const auto& [Key, Row] : ByKey) EXPECT_EQ(ByRow[Key], Row.ID) << Key;
    return Keys;
  }

  // Writers that run rounds in chunks, each in a thread of its own, until
  // told to stop or until a round fails; a failure that is the table
  // asking for a repair (100) only ends the writer.
  class SteadyWriters {
   public:
    SteadyWriters(SharedGenLoopTest& Test, int32_t Count, uint32_t Generation) {
      for (int32_t I = 0; I < Count; ++I) {
        auto W = std::make_unique<Writer>();
        W->Proc = std::make_unique<ChildProcess>("qrvgenloop_child");
        EXPECT_EQ(W->Proc->Ask("open " + Test.Native("cfg") + " S" + std::to_string(I)), "ok");
        W->Seed = SeedOf(I) + 7919u * Generation;
        W->M3U = FirstM3U(I);
        FWriters.push_back(std::move(W));
      }
      for (auto& W : FWriters) W->Thread = std::thread([this, P = W.get()] { Loop(*P); });
    }
    // Stops and ends the writers; the replies that were no round's.
    std::vector<std::string> Finish() {
      FStop = true;
      std::vector<std::string> Errors;
      for (auto& W : FWriters) {
        W->Thread.join();
        W->Proc.reset();
        if (!W->Error.empty() && W->Error.rfind("err 100 ", 0) != 0) Errors.push_back(W->Error);
      }
      FWriters.clear();
      return Errors;
    }
    ~SteadyWriters() {
      if (!FWriters.empty()) Finish();
    }

   private:
    struct Writer {
      std::unique_ptr<ChildProcess> Proc;
      std::thread Thread;
      uint32_t Seed = 0;
      int32_t M3U = 0;
      std::string Error;
    };
    void Loop(Writer& W) {
      while (!FStop.load()) {
        const std::string Reply = W.Proc->Ask("rounds " + std::to_string(W.Seed++) + " " +
                                              std::to_string(SharedGenLoopKeys) + " 20 1000 " + std::to_string(W.M3U));
        std::istringstream In(Reply);
        std::string Ok;
        int64_t Inserts = 0, Edits = 0;
        if (!(In >> Ok >> Inserts >> Edits) || Ok != "ok") {
          W.Error = Reply;
          return;
        }
        W.M3U += static_cast<int32_t>(Edits);
      }
    }
    std::vector<std::unique_ptr<Writer>> FWriters;
    std::atomic<bool> FStop{false};
  };

  // Whether VideoList opens ("ok") or asks for a repair ("repair"),
  // asked by a session of this process while other processes may write.
  std::string TableState() {
    WaitingFixedClock Waits(Clock);
    TQRVScopedClockSource UseWaits(&Waits);
    try {
      GenLoopSession Check(Engine.get(), u"Check");
      Check.OpenTable();
      return "ok";
    } catch (const EQRVException& E) {
      if (E.ErrorCode() == 100 && E.ErrorMsg().find(u"repair is required") != std::u16string::npos) return "repair";
      return std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
    }
  }

  // REPAIR TABLE VideoList, as a statement of a session of this process.
  void RepairTable() {
    GenLoopSession Repairer(Engine.get(), u"Repairer");
    auto* Database = dynamic_cast<TQRVLocalDatabaseManager*>(&Repairer.Database());
    ASSERT_NE(Database, nullptr);
    TQRVLocalStatementManager* Stmt = Create<TQRVLocalStatementManager>(Database).release();
    try {
      Stmt->Prepare(u"REPAIR TABLE VideoList");
      delete Stmt->Execute();
    } catch (...) {
      Stmt->Free();
      throw;
    }
    Stmt->Free();
  }

  static uint32_t SeedOf(int32_t Writer) { return 1000003u * static_cast<uint32_t>(Writer + 1); }
  // Each writer's M3UFileID values are its own.
  static int32_t FirstM3U(int32_t Writer) { return 2 + 100000000 * Writer; }
};

TEST_F(SharedGenLoopTest, FourWritersAndAReaderKeepEveryRowWhole) {
  Run(4, SoakOr<int64_t>(300, 20000), false);
}

TEST_F(SharedGenLoopTest, AReaderThatMayOnlyReadTheFilesSeesWholeRows) {
  Run(2, SoakOr<int64_t>(300, 20000), true);
}

TEST_F(SharedGenLoopTest, AWriterKilledAtRandomLeavesATableThatWorksOrThatARepairBringsBack) {
  const uint32_t Seed = 133;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937 Draw(Seed);
  // Kills at a random moment of the victim's rounds (their share that
  // left a repair to do is the figure printed), and kills right after a
  // random one of its writes, which mostly land inside a flush and so
  // make sure that the repair is exercised.
  const int32_t TimedKills = SoakOr(8, 2000);
  const int32_t WriteKills = SoakOr(3, 100);
  Engine = Create<TQRVEngineManager>();
  Engine->Settings()->SetConfigPath(Path("cfg"));
  uint32_t Generation = 0;
  auto Writers = std::make_unique<SteadyWriters>(*this, 3, Generation);
  int32_t TimedRepairs = 0, WriteRepairs = 0;
  for (int32_t Kill = 0; Kill < TimedKills + WriteKills; ++Kill) {
    const bool Timed = Kill < TimedKills;
    std::string When;
    {
      ChildProcess Victim("qrvgenloop_child");
      ASSERT_EQ(Victim.Ask("open " + Native("cfg") + " V"), "ok");
      When = Timed ? "die " + std::to_string(std::uniform_int_distribution<int32_t>(0, 20000)(Draw))
                   : "diewrite " + std::to_string(std::uniform_int_distribution<int32_t>(1, 24)(Draw));
      ASSERT_EQ(Victim.Ask("rounds " + std::to_string(Seed + 100u * static_cast<uint32_t>(Kill)) + " " +
                           std::to_string(SharedGenLoopKeys) + " 1000000 1000 " + std::to_string(500000000 + 10000 * Kill) +
                           " " + When),
                "<helper gone>")
          << When;
    }
    const std::string State = TableState();
    if (State == "ok") continue;
    ASSERT_EQ(State, "repair") << "after kill " << Kill << " (" << When << ")";
    (Timed ? TimedRepairs : WriteRepairs) += 1;
    EXPECT_EQ(Writers->Finish(), std::vector<std::string>{}) << "after kill " << Kill;
    RepairTable();
    EXPECT_EQ(TableState(), "ok") << "repaired after kill " << Kill << " (" << When << ")";
    KeysOfTable();
    if (HasFailure()) return;
    Writers = std::make_unique<SteadyWriters>(*this, 3, ++Generation);
  }
  EXPECT_EQ(Writers->Finish(), std::vector<std::string>{});
  KeysOfTable();
  std::cout << "[ kills    ] " << TimedRepairs << " of " << TimedKills << " kills at a random moment ("
            << 100.0 * TimedRepairs / TimedKills << "%) and " << WriteRepairs << " of " << WriteKills
            << " kills after a random write left the table asking for a repair" << std::endl;
}

}  // namespace
}  // namespace qrv::test
