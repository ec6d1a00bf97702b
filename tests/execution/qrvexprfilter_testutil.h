// Support of the expression filter tests: a logged-in local session with
// the database "Vostrel" and its table T (ID INTEGER primary key, Qty
// INTEGER, Name VARCHAR(20)), cursors opened on it by OpenTable, and a
// model of its rows to compare what the cursors show with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/qrvcursorrow.h"
#include "execution/qrvfilter.h"
#include "execution/qrvindexedcursor.h"
#include "foundation/qrverror.h"
#include "foundation/qrvlocktype.h"
#include "session/qrvlocaldb.h"
#include "storage/qrvtablemgr.h"
#include "tests/helpers/qrvlocaltable.h"
#include "tests/session/qrvlocalsession_fixture.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::test {

// One row of T as the model keeps it.
struct FilterRow {
  int32_t ID = 0;
  std::optional<int32_t> Qty;
  std::optional<std::u16string> Name;
};

class ExprFilterTest : public LocalSessionTest {
 public:
  void SetUp() override {
    LocalSessionTest::SetUp();
    Engine->Settings()->SetStandardNullBehavior(StandardNulls());
    S = LoginSession(u"S1");
    Sessions.push_back(S);
    Db = AddLocalDatabase(*S, u"Vostrel", u"Vostrel");
    CreateT(*Db, *S);
  }
  void TearDown() override {
    Cursors.clear();
    for (TQRVLocalSessionManager* Session : Sessions) Session->Free();
    LocalSessionTest::TearDown();
  }

  // The sessions' NULL behaviour.
  virtual bool StandardNulls() const { return true; }

  static TQRVLocalDatabaseManager* OpenDb(TQRVLocalSessionManager& Session) {
    return dynamic_cast<TQRVLocalDatabaseManager*>(Session.OpenDatabase(u"Vostrel", ltShared));
  }
  void CreateT(TQRVLocalDatabaseManager& Manager, TQRVLocalSessionManager& Session) {
    TableSpec Spec;
    Spec.Name = u"T";
    Spec.Integer(u"ID").Required = true;
    Spec.Integer(u"Qty");
    Spec.VarChar(u"Name", 20);
    Spec.Key(ctPrimaryKey, u"PK", {u"ID"});
    AddIndexes(Spec);
    CreateLocalTable(Manager, Session, Spec);
  }
  // Indexes beside the primary key.
  virtual void AddIndexes(TableSpec& /*Spec*/) {}

  // A second logged-in session on the same database.
  TQRVLocalDatabaseManager* OtherDb() {
    TQRVLocalSessionManager* Other = LoginSession(u"S" + std::u16string(1, char16_t(u'1' + Sessions.size())));
    Sessions.push_back(Other);
    return OpenDb(*Other);
  }

  // T opened by OpenTable (in Db, or this session's database).
  TQRVIndexedLocalCursor& OpenT(TQRVLocalDatabaseManager* Manager = nullptr) {
    if (Manager == nullptr) Manager = Db;
    Cursors.emplace_back(Manager->OpenTable(u"", u"T", false, false));
    return *dynamic_cast<TQRVIndexedLocalCursor*>(Cursors.back().get());
  }
  static TQRVTableManager& TableOf(TQRVLocalCursor& C) { return *static_cast<TQRVTableManager*>(C.TableManager()); }
  static int32_t Pos(TQRVCursor& C, const std::u16string& Name) {
    return C.Columns().FindByName(Name, true)->Position();
  }

  // Inserts Row through C and keeps it in Model; its row number.
  int32_t Put(TQRVLocalCursor& C, const FilterRow& Row) {
    auto New = C.CreateRow(false);
    C.InitializeRow(*New);
    SetValues(C, New->Values(), Row);
    EXPECT_TRUE(C.Insert(*New));
    const int32_t Number = New->Number();
    if (static_cast<int32_t>(Model.size()) < Number) Model.resize(static_cast<size_t>(Number));
    Model[static_cast<size_t>(Number - 1)] = Row;
    return Number;
  }
  static void SetValues(TQRVCursor& C, TQRVValues& Values, const FilterRow& Row) {
    Values.Items(Pos(C, u"ID"))->SetAsInteger(Row.ID);
    if (Row.Qty)
      Values.Items(Pos(C, u"Qty"))->SetAsInteger(*Row.Qty);
    else
      Values.Items(Pos(C, u"Qty"))->Clear();
    if (Row.Name)
      Values.Items(Pos(C, u"Name"))->SetAsString(*Row.Name);
    else
      Values.Items(Pos(C, u"Name"))->Clear();
  }
  // The table of the issue: rows 1..Count, Qty = ID except NULL at the
  // multiples of 10, Name "N<ID>".
  void FillStandard(TQRVLocalCursor& C, int32_t Count) {
    for (int32_t ID = 1; ID <= Count; ++ID) {
      FilterRow Row;
      Row.ID = ID;
      if (ID % 10 != 0) Row.Qty = ID;
      Row.Name = u"N" + Utf16(std::to_string(ID));
      // Straight into the table: no other session has it open yet.
      RowBuffer Buffer(TableOf(C));
      SetValues(C, *Buffer, Row);
      const int32_t Number = InsertValues(TableOf(C), *Buffer).Number;
      if (static_cast<int32_t>(Model.size()) < Number) Model.resize(static_cast<size_t>(Number));
      Model[static_cast<size_t>(Number - 1)] = Row;
    }
  }
  static std::u16string Utf16(const std::string& Text) { return std::u16string(Text.begin(), Text.end()); }

  // The IDs a First/Next walk shows, in the cursor's order.
  static std::vector<int32_t> ShownIDs(TQRVCursor& C) {
    std::vector<int32_t> IDs;
    auto Row = C.CreateRow(false);
    for (C.First(); !C.EoF(); C.Next()) {
      C.LoadCurrentRow(*Row);
      IDs.push_back(Row->Values().Items(Pos(C, u"ID"))->AsInteger());
    }
    return IDs;
  }
  // The IDs of the model's rows that Accept passes, ascending.
  template <class F>
  std::vector<int32_t> ModelIDs(F&& Accept) const {
    std::vector<int32_t> IDs;
    for (const std::optional<FilterRow>& Row : Model)
      if (Row && Accept(*Row)) IDs.push_back(Row->ID);
    std::sort(IDs.begin(), IDs.end());
    return IDs;
  }
  // Places C on the row with that ID (its primary key).
  static void GoToID(TQRVIndexedLocalCursor& C, int32_t ID) {
    auto Key = C.CreateRow(false);
    Key->Values().Items(Pos(C, u"ID"))->SetAsInteger(ID);
    C.PopulateKey(*Key, 1);
    ASSERT_TRUE(C.Find(Key->KeyValues(), false, false)) << ID;
  }

  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager* Db = nullptr;
  std::vector<TQRVLocalSessionManager*> Sessions;
  std::vector<std::unique_ptr<TQRVCursor>> Cursors;
  // By row number - 1; empty for deleted rows.
  std::vector<std::optional<FilterRow>> Model;
};

}  // namespace qrv::test
