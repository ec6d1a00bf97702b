// Support of the indexed cursor tests: a table "Stock" (Code VARCHAR(10),
// Qty INTEGER) with the primary key "PK" on (Code, Qty) and the plain
// index "ByQty" on Qty, a model of its keys, and indexed cursors over it
// as the cursor factory hands them out.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/qrvlockable.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvfilter.h"
#include "execution/qrvindexedcursor.h"
#include "foundation/qrverror.h"
#include "sql/qrvvalues.h"
#include "tests/execution/qrvlocalcursor_testutil.h"
#include "tests/helpers/qrvtempdir.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::test {

// A key of the primary key, as the model orders it.
using StockKey = std::pair<std::u16string, int32_t>;

inline std::string KeyText(const StockKey& Key) {
  return platform::Utf16ToUtf8(Key.first) + "/" + std::to_string(Key.second);
}

inline TableSpec StockSpec() {
  TableSpec Spec;
  Spec.Name = u"Stock";
  Spec.VarChar(u"Code", 10).Required = true;
  Spec.Integer(u"Qty").Required = true;
  Spec.Key(ctPrimaryKey, u"PK", {u"Code", u"Qty"});
  Spec.Index(u"ByQty", itIndex, {u"Qty"});
  return Spec;
}

class IndexedCursorTest : public TempDirTest {
 public:
  void SetUp() override {
    TempDirTest::SetUp();
    F = std::make_unique<StorageFixture>(Path("db"));
    Table = CreateTable(*F, StockSpec());
    Manager = &OpenTable(*F, *Table);
  }
  void TearDown() override {
    Cursors.clear();
    CloseTables(*F);
    F.reset();
    TempDirTest::TearDown();
  }

  // Inserts the row through Through (another session's manager, or this
  // one's) and records it in the model; its row number.
  int32_t Add(const std::u16string& Code, int32_t Qty, TQRVTableManager* Through = nullptr) {
    if (Through == nullptr) Through = Manager;
    RowBuffer Row(*Through);
    Row[1].SetAsString(Code);
    Row[2].SetAsInteger(Qty);
    const int32_t Number = InsertValues(*Through, *Row).Number;
    Model[{Code, Qty}] = Number;
    return Number;
  }
  // Deletes the row of Key through Through (another session's manager, or
  // this one's) and drops it from the model.
  void Remove(const StockKey& Key, TQRVTableManager* Through = nullptr) {
    if (Through == nullptr) Through = Manager;
    const int32_t Number = Model.at(Key);
    StoredRow(*Through, Number).Delete(*Through);
    Model.erase(Key);
  }

  // An indexed cursor on the primary key, as OpenCursor makes it.
  TQRVIndexedLocalCursor& Open() {
    TQRVCursor* C = CreateLocalTableCursor(OpenTable(*F, *Table), u"Stock", false, false, true);
    Cursors.emplace_back(static_cast<TQRVIndexedLocalCursor*>(C));
    return *Cursors.back();
  }

  // The current row's key; empty code and -1 without a row.
  static StockKey Current(TQRVCursor& C) {
    auto Row = C.CreateRow(false);
    C.LoadCurrentRow(*Row);
    if (Row->Number() == 0) return {u"", -1};
    return {Row->Values().Items(1)->AsString(), Row->Values().Items(2)->AsInteger()};
  }
  static std::vector<StockKey> WalkForward(TQRVCursor& C) {
    std::vector<StockKey> Keys;
    for (C.First(); !C.EoF(); C.Next()) Keys.push_back(Current(C));
    return Keys;
  }
  static std::vector<StockKey> WalkBackward(TQRVCursor& C) {
    std::vector<StockKey> Keys;
    for (C.Last(); !C.BoF(); C.Prior()) Keys.push_back(Current(C));
    return Keys;
  }
  std::vector<StockKey> ModelKeys() const {
    std::vector<StockKey> Keys;
    for (const auto& [Key, Number] : Model) Keys.push_back(Key);
    return Keys;
  }

  // Key values of the primary key as the dataset gives them: the first
  // Columns key columns of a cursor row, filled from Code and Qty.
  struct KeyRow {
    KeyRow(TQRVCursor& C, const std::u16string& Code, int32_t Qty, int32_t Columns) : Row(C.CreateRow(false)) {
      Row->Values().Items(1)->SetAsString(Code);
      Row->Values().Items(2)->SetAsInteger(Qty);
      C.PopulateKey(*Row, Columns);
    }
    TQRVValues& Key() const { return Row->KeyValues(); }
    std::unique_ptr<TQRVCursorRow> Row;
  };

  bool ReadLocked() const { return (Manager->Table()->LockState() & lsReadLocked) != 0; }

  std::unique_ptr<StorageFixture> F;
  TQRVBaseTable* Table = nullptr;
  TQRVTableManager* Manager = nullptr;
  std::map<StockKey, int32_t> Model;
  std::vector<std::unique_ptr<TQRVIndexedLocalCursor>> Cursors;
};

// A second session on the same database, writing rows the cursors of the
// first must find again.
class OtherSessionCursorTest : public IndexedCursorTest {
 public:
  void TearDown() override {
    if (Other) {
      CloseTables(*Other);
      Other.reset();
    }
    IndexedCursorTest::TearDown();
  }
  void OpenOtherSession() {
    StorageFixtureOptions Options;
    Options.Build = false;
    Other = std::make_unique<StorageFixture>(Path("db"), Options);
    OtherManager = &OpenTable(*Other, *FindTable(*Other, u"Stock"));
  }

  std::unique_ptr<StorageFixture> Other;
  TQRVTableManager* OtherManager = nullptr;
};

}  // namespace qrv::test
