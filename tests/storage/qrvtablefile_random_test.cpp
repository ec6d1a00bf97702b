// The cache against a plain model (number -> stamp) over random gets,
// changes, appends, holds, flushes under the three write behaviours,
// transactions, discards, trims and reopens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "foundation/qrvlocktype.h"
#include "storage/qrvtablefile.h"
#include "table_file_test_util.h"
#include "qrvtablefile_testowner.h"

namespace qrv::test {
namespace {

// Fixed; VANTREL_CACHE_SEED replays another one.
const uint32_t CacheRandomSeed = std::getenv("VANTREL_CACHE_SEED") ? static_cast<uint32_t>(std::strtoul(std::getenv("VANTREL_CACHE_SEED"), nullptr, 10)) : 20261212u;
// Each step draws one operation from the weighted choice in the test body.
constexpr int Steps = 3000;

// Model is what every buffer must read. Unflushed holds numbers changed since the last flush, Held
// holds buffers kept with a use count across steps, and Snapshot is the model restored by a
// rollback.
class CacheModelRun {
 public:
  CacheModelRun() : Rng(CacheRandomSeed), File(&Owner) {
    File.BlockSize = 512;
    File.MaxBuffers = 7;  // 8 buckets, 2 read-ahead
    File.CreateAndOpen();
  }
  ~CacheModelRun() {
    for (auto& H : Held) File.ReleaseBuffer(H.second);
  }

  // Returns a value in 0..Below-1; Below must not be 0, which is why callers return early on an
  // empty model.
  uint32_t Draw(uint32_t Below) { return static_cast<uint32_t>(Rng() % Below); }
  // Marking the buffer modified is what makes a later flush write the stamp at offset 200.
  static void PutStamp(TQRVTableFileBuffer* B, uint32_t Value) {
    B->BufferStream().SetPosition(200);
    B->BufferStream().WriteLongWord(Value);
    B->SetModified(true);
  }
  static uint32_t Stamp(TQRVTableFileBuffer* B) {
    B->BufferStream().SetPosition(200);
    return B->BufferStream().ReadLongWord();
  }
  bool Pending() const { return !Unflushed.empty(); }
  // Under shared use the table manager flushes after every change (a
  // read-ahead must find on disk what NextNumber promises).
  void AfterChange() {
    if (!Exclusive && !InTransaction) Flush();
  }

  void Get() {
    if (Model.empty()) return;
    // Buffer numbers run without gaps from 1 to Model.size(), as Append asserts, so any draw names
    // an existing buffer.
    const int32_t N = static_cast<int32_t>(Draw(static_cast<uint32_t>(Model.size()))) + 1;
    // A held buffer is skipped because Get may change it, and Hold keeps its buffers unchanged.
    if (Held.count(N)) return;
    // 0 reads without read-ahead; 1 or 2 read 4 buffers ahead in that direction.
    const int32_t Direction = static_cast<int32_t>(Draw(3));
    TQRVTableFileBuffer* B = File.GetBufferOrRaise(N, Direction != 0, 4, Direction);
    ASSERT_EQ(Stamp(B), Model[N]) << "buffer " << N;
    if (Draw(2) == 0) {
      Model[N] = static_cast<uint32_t>(Rng());
      PutStamp(B, Model[N]);
      Unflushed.insert(N);
    }
    File.ReleaseBuffer(B);
    AfterChange();
  }
  void Append() {
    // Appending at NextNumber must give exactly the next model number, so the file never skips or
    // reuses a number.
    TQRVTableFileBuffer* B = File.GetBufferOrRaise(File.NextNumber(), false, 0, 0, true);
    const int32_t N = B->Number();
    ASSERT_EQ(N, static_cast<int32_t>(Model.size()) + 1);
    Model[N] = static_cast<uint32_t>(Rng());
    PutStamp(B, Model[N]);
    Unflushed.insert(N);
    File.ReleaseBuffer(B);
    AfterChange();
  }
  // Holds an unchanged buffer for a while (never changed meanwhile).
  void Hold() {
    // Holding at most 3 buffers leaves room in the 7-buffer cache.
    if (Model.empty() || Held.size() >= 3) return;
    const int32_t N = static_cast<int32_t>(Draw(static_cast<uint32_t>(Model.size()))) + 1;
    if (Held.count(N) || Unflushed.count(N)) return;
    TQRVTableFileBuffer* B = File.GetBufferOrRaise(N, false, 0, 0);
    ASSERT_EQ(Stamp(B), Model[N]);
    Held[N] = B;
  }
  void Unhold() {
    if (Held.empty()) return;
    auto It = Held.begin();
    // Discards, trims and reopens may have run meanwhile, yet the held buffer must still read its
    // model value.
    ASSERT_EQ(Stamp(It->second), Model[It->first]);
    File.ReleaseBuffer(It->second);
    Held.erase(It);
  }
  void Flush() {
    if (InTransaction) return;
    // Either flush argument is used. Inside a transaction nothing is flushed, since writes wait
    // for Commit.
    File.FlushHeader(Draw(2) == 0);
    Unflushed.clear();
  }
  void SwitchBehaviour() {
    if (InTransaction) return;
    if (Exclusive) {
      // Changes are written before the exclusive lock goes.
      Flush();
      Owner.TableDef->Unlock(ltExclusive);
    }
    else {
      Owner.TableDef->Lock(ltExclusive);
    }
    Exclusive = !Exclusive;
    // Called after each lock change, so the file's write behaviour follows the new lock.
    File.ResetWriteBehavior();
  }
  void Transaction() {
    if (!InTransaction) {
      // The table manager flushes every change before a transaction starts.
      if (Pending() || File.Modified()) File.FlushHeader(false);
      Unflushed.clear();
      Owner.TableDef->Lock(ltTransaction);
      File.StartTransaction();
      Snapshot = Model;
      // The call log length at the start lets every later Transaction call check that nothing
      // reached the file.
      CallsAtStart = Owner.MemoryFiles.Log.Calls.size();
      InTransaction = true;
      return;
    }
    ASSERT_EQ(Owner.MemoryFiles.Log.Calls.size(), CallsAtStart) << "written inside a transaction";
    // A transaction is never ended while buffers are held.
    if (!Held.empty()) return;
    if (Draw(2) == 0) {
      File.Commit(Draw(2) == 0, Draw(2) == 0);
    } else {
      File.Rollback();
      // A rollback must leave the cache reading the model as it was at the start.
      Model = Snapshot;
    }
    Owner.TableDef->Unlock(ltTransaction);
    Unflushed.clear();
    InTransaction = false;
  }
  void Discard() {
    // A discard is skipped while changes are unflushed or a transaction is open, so the model
    // never has to account for dropped changes.
    if (Pending() || InTransaction) return;
    File.DiscardBuffers(Draw(2) == 0);
  }
  void Trim() { File.TrimCache(Draw(2) == 0); }
  void Reopen() {
    if (InTransaction || !Held.empty()) return;
    if (!Exclusive) {
      File.FlushHeader(false);
      Unflushed.clear();
    }
    // Under exclusive use nothing is flushed first, so the later gets check that Close kept the
    // cached changes.
    File.Close();
    Unflushed.clear();
    File.Open();
  }

  // The buffer list and the lookup must agree: each listed buffer is found by its number, none but
  // held ones is in use, and BufferCount matches the list length.
  void CheckCache() {
    int32_t Count = 0;
    for (TQRVTableFileBuffer* B = File.FirstBuffer(); B != nullptr; B = B->NextBuffer()) {
      ++Count;
      if (!Held.count(B->Number())) {
        ASSERT_EQ(B->UseCount(), 0) << "buffer " << B->Number();
      }
      ASSERT_EQ(File.FindCachedBuffer(B->Number()), B);
    }
    ASSERT_EQ(File.BufferCount(), Count);
  }

  TestTableOwner Owner;
  std::mt19937 Rng;
  TestFile File;
  std::map<int32_t, uint32_t> Model;
  std::map<int32_t, uint32_t> Snapshot;
  std::set<int32_t> Unflushed;
  std::map<int32_t, TQRVTableFileBuffer*> Held;
  bool Exclusive = false;
  bool InTransaction = false;
  size_t CallsAtStart = 0;
};

TEST(TableFileCacheModel, RandomOperationsMatchTheModel) {
  SCOPED_TRACE("seed " + std::to_string(CacheRandomSeed));
  CacheModelRun Run;
  for (int Step = 0; Step < Steps; ++Step) {
    SCOPED_TRACE("step " + std::to_string(Step));
    const uint32_t Op = Run.Draw(100);
    if (Op < 35) Run.Get();
    else if (Op < 50) Run.Append();
    else if (Op < 58) Run.Hold();
    else if (Op < 68) Run.Unhold();
    else if (Op < 78) Run.Flush();
    else if (Op < 82) Run.SwitchBehaviour();
    else if (Op < 88) Run.Transaction();
    else if (Op < 92) Run.Discard();
    else if (Op < 96) Run.Trim();
    else Run.Reopen();
    // An ASSERT inside a CacheModelRun method only returns from that method, so the loop stops
    // here on a fatal failure.
    if (::testing::Test::HasFatalFailure()) return;
    Run.CheckCache();
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Settle and read everything back from a fresh open.
  while (!Run.Held.empty()) Run.Unhold();
  // An open transaction is committed so the final read sees the model.
  if (Run.InTransaction) {
    Run.File.Commit(true, true);
    Run.Owner.TableDef->Unlock(ltTransaction);
    Run.InTransaction = false;
  }
  Run.File.FlushHeader(true);
  Run.File.Close();
  Run.File.Open();
  // Every appended buffer survived the flushes, reopens and rollbacks.
  ASSERT_EQ(Run.File.LastNumber(), static_cast<int32_t>(Run.Model.size()));
  for (const auto& [N, Value] : Run.Model) {
    TQRVTableFileBuffer* B = Run.File.GetBufferOrRaise(N, true, 2, ReadDirectionForward);
    ASSERT_EQ(CacheModelRun::Stamp(B), Value) << "buffer " << N;
    Run.File.ReleaseBuffer(B);
  }
  Run.CheckCache();
  // After the flush and reopen no buffer waits to be written.
  EXPECT_EQ(Run.File.WriteBufferCount(), 0);
}

}  // namespace
}  // namespace qrv::test
