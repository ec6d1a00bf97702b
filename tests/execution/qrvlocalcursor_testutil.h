// Support of the local cursor and filter tests: a VideoList with rows
// whose VideoKey is "K0001", "K0002", ... in row order (so row n holds key
// n), cursors over its table manager, and a test filter whose condition is
// a predicate on that key number.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvlockable.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrverror.h"
#include "tests/helpers/qrvtempdir.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::test {

inline std::u16string KeyOf(int32_t N) {
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "K%04d", N);
  return std::u16string(Buffer, Buffer + std::char_traits<char>::length(Buffer));
}

// The key number of "Knnnn", 0 for anything else.
inline int32_t KeyNumber(const std::u16string& Key) {
  if (Key.size() < 2 || Key[0] != u'K') return 0;
  int32_t N = 0;
  for (size_t I = 1; I < Key.size(); ++I) {
    if (Key[I] < u'0' || Key[I] > u'9') return 0;
    N = N * 10 + (Key[I] - u'0');
  }
  return N;
}

// Passes the rows whose key number satisfies Accept. Update reads no row:
// row n holds key n. Counts its updates and records how it was seeded.
class TestFilter : public TQRVLocalFilter {
 public:
  TestFilter(TQRVLocalCursor* Cursor, std::function<bool(int32_t)> AcceptKey, int32_t OptimizeType = foFull,
             int32_t ExecutionType = fxExpression)
      : TQRVLocalFilter(Cursor), Accept(std::move(AcceptKey)) {
    SetOptimizeType(OptimizeType);
    SetExecutionType(ExecutionType);
  }
  void Update(int32_t UpperOperator, int32_t /*IndexNumberToUse*/) override {
    ++Updates;
    LastUpperOperator = UpperOperator;
    SeedBits = UpperOperator == fuAnd ? Bitmap().TotalBitsSet() : -1;
    const int32_t Count = Bitmap().BitCount();
    for (int32_t N = 1; N <= Count; ++N) {
      const bool Seeded = UpperOperator != fuAnd || Bitmap().BitSet(N);
      if (Seeded && Accept(N))
        Bitmap().SetBit(N);
      else
        Bitmap().ClearBit(N);
    }
  }
  bool CheckRow(TQRVValues& RowValues) override {
    ++Checks;
    return Accept(KeyNumber(RowValues.Items(RowValues.Count() - 1)->AsString()));
  }
  std::function<bool(int32_t)> Accept;
  int32_t Updates = 0;
  int32_t Checks = 0;
  int32_t LastUpperOperator = -1;
  int32_t SeedBits = -1;
};

// Passes the rows whose row number satisfies Accept (deleted rows too:
// Update reads no row).
class RowNumberFilter : public TQRVLocalFilter {
 public:
  RowNumberFilter(TQRVLocalCursor* Cursor, std::function<bool(int32_t)> AcceptRow)
      : TQRVLocalFilter(Cursor), Accept(std::move(AcceptRow)) {
    SetOptimizeType(foFull);
  }
  void Update(int32_t /*UpperOperator*/, int32_t /*IndexNumberToUse*/) override {
    for (int32_t N = 1; N <= Bitmap().BitCount(); ++N) Accept(N) ? Bitmap().SetBit(N) : Bitmap().ClearBit(N);
  }
  std::function<bool(int32_t)> Accept;
};

// One session on a fresh Vostrel database with its VideoList manager.
class CursorTest : public TempDirTest {
 public:
  void SetUp() override {
    TempDirTest::SetUp();
    F = std::make_unique<StorageFixture>(Path("db"));
    Manager = &OpenTable(*F, F->VideoList());
  }
  void TearDown() override {
    Cursors.clear();
    CloseTables(*F);
    F.reset();
    TempDirTest::TearDown();
  }
  // Rows From..To with keys KFrom.. (row n holds key n from an empty table).
  void AddRows(int32_t From, int32_t To, TQRVTableManager* M = nullptr) {
    if (M == nullptr) M = Manager;
    for (int32_t N = From; N <= To; ++N) InsertVideoKey(*M, KeyOf(N));
  }
  // A cursor over the manager, opened for one more user (its Reset closes
  // that use again).
  TQRVLocalCursor& Open(TQRVTableManager* M = nullptr, StorageFixture* Session = nullptr) {
    if (Session == nullptr) Session = F.get();
    if (M == nullptr) M = &OpenTable(*Session, Session->VideoList());
    Cursors.push_back(std::make_unique<TQRVLocalCursor>(M, u"C" + KeyOf(static_cast<int32_t>(Cursors.size())),
                                                         false, false));
    // As the cursor factory hands it out.
    Cursors.back()->MapDefaultTableColumns();
    return *Cursors.back();
  }
  // The current row's key number (0 without a row).
  static int32_t CurrentKey(TQRVLocalCursor& C) {
    auto Row = C.CreateRow(false);
    C.LoadCurrentRow(*Row);
    if (Row->Number() == 0) return 0;
    return KeyNumber(Row->Values().Items(Row->Values().Count() - 1)->AsString());
  }
  // Adds an inactive test filter to the top layer's user filters.
  static TestFilter& AddFilter(TQRVLocalCursor& C, std::function<bool(int32_t)> Accept,
                               int32_t OptimizeType = foFull) {
    return static_cast<TestFilter&>(
        *C.UserFilters().Add(std::make_unique<TestFilter>(&C, std::move(Accept), OptimizeType), true));
  }
  // The row numbers a First/Next walk visits.
  static std::vector<int32_t> Walk(TQRVLocalCursor& C) {
    std::vector<int32_t> Rows;
    for (C.First(); !C.EoF(); C.Next()) Rows.push_back(C.RowNumber());
    return Rows;
  }
  bool ReadLocked() const { return (Manager->Table()->LockState() & lsReadLocked) != 0; }

  std::unique_ptr<StorageFixture> F;
  TQRVTableManager* Manager = nullptr;
  std::vector<std::unique_ptr<TQRVLocalCursor>> Cursors;
};

inline std::vector<int32_t> Range(int32_t From, int32_t To) {
  std::vector<int32_t> Rows;
  for (int32_t N = From; N <= To; ++N) Rows.push_back(N);
  return Rows;
}

// The last steps of a random driver, told with a failure.
class StepTrail {
 public:
  void Note(int32_t Step, const std::string& What) {
    FLines.push_back("step " + std::to_string(Step) + ": " + What);
    if (FLines.size() > 12) FLines.erase(FLines.begin());
  }
  std::string Lines() const {
    std::string Result;
    for (const std::string& Line : FLines) Result += "\n  " + Line;
    return Result;
  }

 private:
  std::vector<std::string> FLines;
};

}  // namespace qrv::test
