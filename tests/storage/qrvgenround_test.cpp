// The load generator's round on the table manager of the Vostrel fixture
// (ANSI, large files, the session's defaults: pessimistic locking, 15
// retries, 100 ms, FlushWrites off), opened shared through the manager
// list so that every row change is flushed: rounds against a model, the
// files verified after reopening, a second process that sees, locks and
// changes the same rows, and two processes running rounds at once.
//
// Sizes: VANTREL_FULL_ROUNDS=1 runs the full 10,000 rounds (5,000 per
// process for the race); by default fewer, so the sanitizer build stays
// quick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/qrvsection.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvgenround.h"
#include "helpers/qrvstoragedouble.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_text.h"
#include "qrvtablemgr_test_util.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv {
namespace {

using test::GenRoundDraws;
using test::GenRoundKey;
using test::GenRoundName;
using test::GenRoundOutcome;
using test::GenRoundTable;
using test::GenRoundUrl;

constexpr uint32_t Seed = 20121005;

int64_t Rounds(int64_t Full, int64_t Quick) { return std::getenv("VANTREL_FULL_ROUNDS") != nullptr ? Full : Quick; }

test::StorageFixtureOptions GeneratorOptions(bool Build) { return test::StorageFixtureOptions{0, true, Build}; }

// One session with the table-manager list and "VideoList" opened shared.
struct RoundSession {
  RoundSession(const std::u16string& Folder, bool Build) : F(Folder, GeneratorOptions(Build)) {
    F.Database().SetTableManagers(Create<TQRVTableManagers>(&F.Database()));
    Manager = static_cast<TQRVTableManager*>(F.Database().TableManagers()->Open(&F.VideoList(), ltShared));
    Table = std::make_unique<GenRoundTable>(*Manager);
  }
  ~RoundSession() {
    Table.reset();
    F.Database().FreeLists();
  }

  test::StorageFixture F;
  TQRVTableManager* Manager = nullptr;
  std::unique_ptr<GenRoundTable> Table;
};

// What the rounds should have done: per key its N, Name and ID.
struct ModelRow {
  uint32_t N = 0;
  int32_t ID = 0;
};
struct Model {
  std::map<std::string, ModelRow> Rows;
  int64_t Inserts = 0;
  int64_t Edits = 0;
  int32_t LastID = 0;
};

std::vector<std::string> PrimaryKeyWalk(GenRoundTable& T) {
  TQRVTableManager& M = T.Manager();
  std::vector<std::string> Keys;
  TQRVTableReadScope Scope(M);
  M.CheckForChanges(false);
  for (bool More = M.FirstRowByIndex(T.Row(), T.KeyIndex()); More; More = M.NextRowByIndex(T.Row(), T.KeyIndex())) {
    T.Values().Reset();
    Keys.push_back(T.Value(GenRoundTable::VideoKey).AsAnsiString());
  }
  return Keys;
}

std::vector<std::string> SortedKeys(const Model& M) {
  std::vector<std::string> Keys;
  for (const auto& [Key, Row] : M.Rows) Keys.push_back(Key);
  return Keys;
}

class GenRoundTest : public test::TempDirTest {
 protected:
  std::u16string Folder() { return Path("gen"); }
};

TEST(GenRoundDrawsTest, KeyIsTheUpperCaseSha1OfTheUrl) {
  // sha1("https://videos.example/v/0") and of ".../v/9999", from Python's
  // hashlib.
  EXPECT_EQ(GenRoundUrl(0), "https://videos.example/v/0");
  EXPECT_EQ(GenRoundKey(GenRoundUrl(0)), "70B5E737889766250B641AAB1EA74DD308F31F4E");
  EXPECT_EQ(GenRoundKey(GenRoundUrl(9999)), "EDD390390D910B77D03C81A0B06FA7582B233814");
  EXPECT_EQ(test::GenRoundLogLine(12, 7, 5, 7, "My Videoname 3", "AB"),
            "12 | ID: 7 | New: 5 | Edit: 7 | My Videoname 3 | AB");
}

TEST_F(GenRoundTest, RoundsFollowTheModelAndLeaveSoundFiles) {
  const int64_t Count = Rounds(10000, 4000);
  SCOPED_TRACE("seed " + std::to_string(Seed) + ", " + std::to_string(Count) + " rounds");
  Model Expected;
  {
    RoundSession S(Folder(), true);
    ASSERT_EQ(S.F.Session().RowLockProtocol(), rpPessimistic);
    ASSERT_EQ(S.F.Session().RowLockRetries(), 15);
    ASSERT_FALSE(S.F.Session().FlushWrites());
    GenRoundDraws Draws(Seed);
    for (int64_t Round = 1; Round <= Count; ++Round) {
      const uint32_t N = Draws.Next();
      const std::string Key = GenRoundKey(GenRoundUrl(N));
      const bool Known = Expected.Rows.count(Key) != 0;
      GenRoundOutcome Out = S.Table->Round(N);
      ASSERT_EQ(Out.Inserted, !Known) << "round " << Round << " N " << N;
      ASSERT_EQ(Out.Name, GenRoundName(N));
      if (Out.Inserted) {
        ++Expected.Inserts;
        ASSERT_GT(Out.ID, Expected.LastID) << "IDs grow in insertion order";
        Expected.LastID = Out.ID;
        Expected.Rows[Key] = {N, Out.ID};
      } else {
        ++Expected.Edits;
        ASSERT_EQ(Out.ID, Expected.Rows[Key].ID);
      }
    }
    EXPECT_EQ(S.Manager->RowCount(), static_cast<int32_t>(Expected.Rows.size()));
    EXPECT_EQ(Expected.Inserts + Expected.Edits, Count);
    // Every key is found with its own name.
    for (const auto& [Key, Row] : Expected.Rows) {
      int32_t Number = 0;
      ASSERT_TRUE(S.Table->Find(Key, Number)) << Key;
      EXPECT_EQ(S.Table->Value(GenRoundTable::Name).AsAnsiString(), GenRoundName(Row.N));
      EXPECT_EQ(S.Table->Value(GenRoundTable::ID).AsInteger(), Row.ID);
    }
  }
  // Reopened by a new session: the files verify clean, every row's index
  // entries are there, and the primary key walks the model's keys.
  RoundSession S(Folder(), false);
  TQRVTableManager& M = *S.Manager;
  EXPECT_EQ(M.RowCount(), static_cast<int32_t>(Expected.Rows.size()));
  for (TQRVTableFileManager* File : M.FileSet()) {
    bool FoundErrors = false;
    EXPECT_TRUE(File->Verify(FoundErrors, false));
    EXPECT_FALSE(FoundErrors);
  }
  EXPECT_TRUE(S.F.Session().LogLines.empty()) << platform::Utf16ToUtf8(S.F.Session().LogLines.front());
  {
    TQRVTableReadScope Scope(M);
    M.CheckForChanges(false);
    TQRVRowsetRowValues& Values = S.Table->Values();
    for (int32_t Number = 1; Number <= M.PhysicalRowCount(); ++Number) {
      ASSERT_TRUE(M.ReadRowByNumber(Number, S.Table->Row()));
      if (S.Table->Row().Status() == TQRVRowsetRow::rsDeleted) continue;
      Values.Reset();
      for (int32_t Index = 0; Index < M.Table()->Indexes().Count(); ++Index)
        EXPECT_TRUE(M.VerifyIndexKey(Values, Number, Index)) << "row " << Number << " index " << Index;
    }
  }
  EXPECT_EQ(PrimaryKeyWalk(*S.Table), SortedKeys(Expected));
}

class GenRoundProcessTest : public GenRoundTest {
 protected:
  void StartHelper() {
    Helper = std::make_unique<test::ChildProcess>("qrvgenround_child");
    ASSERT_EQ(Helper->Ask("open " + platform::Utf16ToUtf8(Folder())), "ok");
  }
  std::unique_ptr<test::ChildProcess> Helper;
};

TEST_F(GenRoundProcessTest, HelperSeesLocksAndChangesTheSameRows) {
  RoundSession S(Folder(), true);
  GenRoundDraws Draws(Seed);
  std::set<uint32_t> Drawn;
  for (int I = 0; I < 200; ++I) {
    const uint32_t N = Draws.Next();
    Drawn.insert(N);
    S.Table->Round(N);
  }
  StartHelper();
  EXPECT_EQ(Helper->Ask("count"), std::to_string(Drawn.size()));
  const uint32_t N = *Drawn.begin();
  int32_t Row = 0;
  ASSERT_TRUE(S.Table->Find(GenRoundKey(GenRoundUrl(N)), Row));
  EXPECT_EQ(Helper->Ask("find " + std::to_string(N)), std::to_string(Row));

  // While this session holds the row, the helper cannot lock it, and the
  // row's lock byte is held in the row file.
  S.Table->Lock(Row);
  EXPECT_EQ(Helper->Ask("lock " + std::to_string(N)).substr(0, 8), "err 1005");
  const std::u16string RowFile = S.F.Database().GetDatabasePath() + u"/VideoList.QRVTbl";
  EXPECT_TRUE(test::BytesLocked(RowFile, 128000000000LL + Row, 1));
  S.Manager->Unlock(Row);
  EXPECT_FALSE(test::BytesLocked(RowFile, 128000000000LL + Row, 1));

  // The helper changes the row; this session notices and reads the value.
  EXPECT_EQ(Helper->Ask("set " + std::to_string(N) + " 2"), "ok");
  {
    TQRVTableReadScope Scope(*S.Manager);
    EXPECT_TRUE(S.Manager->CheckForChanges(false));
  }
  ASSERT_TRUE(S.Table->Find(GenRoundKey(GenRoundUrl(N)), Row));
  EXPECT_EQ(S.Table->Value(GenRoundTable::M3U).AsInteger(), 2);
  EXPECT_EQ(Helper->Ask("close"), "ok");
}

// A cache miss while every header is still the one this session knows
// reads without the read lock, so another process may flush in the middle
// of it: those bytes are dropped, the miss that follows sees the moved
// header and takes the lock, and the search finds the other process's row.
TEST_F(GenRoundProcessTest, MissOnUnchangedHeadersReadsUnlockedAndDropsAFlushMetOnTheWay) {
  RoundSession S(Folder(), true);
  GenRoundDraws Draws(Seed);
  const uint32_t N = Draws.Next();
  for (int I = 0; I < 20; ++I) S.Table->Round(I == 0 ? N : Draws.Next());
  StartHelper();
  const std::string Key = GenRoundKey(GenRoundUrl(N));
  int32_t Row = 0;
  ASSERT_TRUE(S.Table->Find(Key, Row));
  // The headers stay known; only the row must come from the file again.
  TQRVTableFileManager* RowFile = S.Manager->GetRowsetManager();
  RowFile->DiscardBuffers(false);
  std::vector<bool> ReadLockedAtMiss;
  std::string HelperReply;
  TQRVTableFileManager::SetFaultHook([&](TQRVTableFileManager& File, TQRVTableFileEvent Event) {
    if (Event != tfeMiss || &File != RowFile) return;
    ReadLockedAtMiss.push_back((S.Manager->Table()->LockState() & lsReadLocked) != 0);
    if (ReadLockedAtMiss.size() == 1) HelperReply = Helper->Ask("set " + std::to_string(N) + " 7");
  });
  bool Found = false;
  try {
    Found = S.Table->Find(Key, Row);
  } catch (...) {
    TQRVTableFileManager::SetFaultHook(nullptr);
    throw;
  }
  TQRVTableFileManager::SetFaultHook(nullptr);
  EXPECT_EQ(HelperReply, "ok");
  ASSERT_TRUE(Found);
  EXPECT_EQ(S.Table->Value(GenRoundTable::M3U).AsInteger(), 7);
  EXPECT_EQ(ReadLockedAtMiss, (std::vector<bool>{false, true}));
  // Unchanged headers again: the next miss reads without the lock.
  RowFile->DiscardBuffers(false);
  ReadLockedAtMiss.clear();
  TQRVTableFileManager::SetFaultHook([&](TQRVTableFileManager& File, TQRVTableFileEvent Event) {
    if (Event == tfeMiss && &File == RowFile)
      ReadLockedAtMiss.push_back((S.Manager->Table()->LockState() & lsReadLocked) != 0);
  });
  Found = S.Table->Find(Key, Row);
  TQRVTableFileManager::SetFaultHook(nullptr);
  EXPECT_TRUE(Found);
  EXPECT_EQ(ReadLockedAtMiss, std::vector<bool>{false});
  EXPECT_EQ(Helper->Ask("close"), "ok");
}

TEST_F(GenRoundProcessTest, TwoProcessesLeaveOneRowPerKey) {
  const int64_t Count = Rounds(5000, 1000);
  constexpr uint32_t HelperSeed = 7;
  SCOPED_TRACE("seeds " + std::to_string(Seed) + " and " + std::to_string(HelperSeed));
  RoundSession S(Folder(), true);
  S.F.Session().SetRowLockRetries(0);
  StartHelper();
  std::string HelperReply;
  std::thread Asker([&] { HelperReply = Helper->Ask("rounds " + std::to_string(HelperSeed) + " " + std::to_string(Count)); });
  GenRoundDraws Draws(Seed);
  int64_t Repeats = 0;
  for (int64_t I = 0; I < Count; ++I) {
    const uint32_t N = Draws.Next();
    for (;;) {
      try {
        S.Table->Round(N);
        break;
      } catch (const EQRVException& E) {
        if (E.ErrorCode() != 1004 && E.ErrorCode() != 1005) throw;
        ++Repeats;
      }
    }
  }
  Asker.join();
  ASSERT_NE(HelperReply.find(' '), std::string::npos) << HelperReply;

  std::set<std::string> Keys;
  GenRoundDraws Mine(Seed), Theirs(HelperSeed);
  for (int64_t I = 0; I < Count; ++I) {
    Keys.insert(GenRoundKey(GenRoundUrl(Mine.Next())));
    Keys.insert(GenRoundKey(GenRoundUrl(Theirs.Next())));
  }
  {
    TQRVTableReadScope Scope(*S.Manager);
    S.Manager->CheckForChanges(false);
  }
  EXPECT_EQ(S.Manager->RowCount(), static_cast<int32_t>(Keys.size()));
  EXPECT_EQ(PrimaryKeyWalk(*S.Table), std::vector<std::string>(Keys.begin(), Keys.end()));
  EXPECT_EQ(Helper->Ask("close"), "ok");
}

}  // namespace
}  // namespace qrv
