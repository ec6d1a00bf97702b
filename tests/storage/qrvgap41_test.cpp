// Views and manager lists, the cases their own tests leave out: a row
// inserted through a view reaches the base table's published-update log
// (the view's triggers fire, the table's do not), the routine list's
// capacity, and transactions that pass over managers not opened.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvroutine.h"
#include "catalog/qrvview.h"
#include "foundation/qrvstream.h"
#include "helpers/qrvhextest.h"
#include "helpers/qrvstoragedouble.h"
#include "helpers/qrvtempdir.h"
#include "qrvrowwrites_util.h"
#include "qrvtablemgr_test_util.h"
#include "qrvvtm_testutil.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"
#include "storage/qrvviewmgr.h"

namespace qrv {
namespace {

using test::AddTestTrigger;
using test::TriggerNameOf;

class PlainView : public TQRVView {
 public:
  using TQRVView::TQRVView;
  void Compile() override {}
  void Decompile() override {}
};

// Answers the base table's manager as the view's result table.
class BaseTableQuery : public TQRVViewQueryManager {
 public:
  // Keeps the manager it is given. Every other override is empty or returns null, so
  // ResultTableManager is the only path by which the view manager reaches a table, and here that
  // is the base table's manager.
  explicit BaseTableQuery(TQRVVirtualTableManager* Result) : FResult(Result) {}
  void SetWantLiveResult(bool) override {}
  void SetWantConstrained(bool) override {}
  void Prepare() override {}
  void PrepareResult(bool) override {}
  TQRVVirtualTableManager* ResultTableManager() override { return FResult; }
  TQRVCursor* Execute(bool, std::u16string_view, bool, bool, bool&, bool) override { return nullptr; }
  void PushFilterLayer(TQRVCursor&) override {}
  void CloseResultTable() override {}

 private:
  TQRVVirtualTableManager* FResult;
};

// CreateViewQueryManager looks the view up in Results by pointer, so the test must fill Results
// for the view before the view manager asks; an absent view gets a null entry inserted by
// operator[].
class ViewDatabaseDouble : public test::StorageDatabaseDouble, public TQRVQueryServices {
 public:
  using test::StorageDatabaseDouble::StorageDatabaseDouble;
  std::map<TQRVView*, TQRVVirtualTableManager*> Results;
  std::unique_ptr<TQRVViewQueryManager> CreateViewQueryManager(TQRVViewManager& ViewManager) override {
    return std::make_unique<BaseTableQuery>(Results[ViewManager.View()]);
  }
};

// Writes the value's four bytes low byte first, so Hex32(5) gives "05000000" and Hex32(1) gives
// "01000000", the form of the literal fields in the expected entry.
std::string Hex32(int32_t V) {
  uint8_t B[4];
  for (int I = 0; I < 4; ++I) B[I] = static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * I));
  return test::ToHex(B, 4);
}

// The same low-first layout over eight bytes, used for the log entry's timestamp.
std::string Hex64(int64_t V) {
  uint8_t B[8];
  for (int I = 0; I < 8; ++I) B[I] = static_cast<uint8_t>(static_cast<uint64_t>(V) >> (8 * I));
  return test::ToHex(B, 8);
}

// A name or text as the log writes it: 32-bit length, then its bytes.
std::string LogText(const std::u16string& S) {
  // Narrows each UTF-16 unit to one byte, so it matches only names whose characters fit in a byte;
  // LogText(u"xy") is "02000000" followed by the hex of those two bytes.
  std::string Bytes(S.begin(), S.end());
  return Hex32(static_cast<int32_t>(Bytes.size())) +
         test::ToHex(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

class Gap41ViewTest : public test::TempDirTest {
 protected:
  // Pub is created published, so its manager keeps a published-update log; the view double then
  // gets its own table and view manager lists over F's session, database and files.
  void SetUp() override {
    test::TempDirTest::SetUp();
    F = std::make_unique<test::StorageFixture>(Path("db"));
    test::TableSpec Spec;
    Spec.Name = u"Pub";
    Spec.Integer(u"A");
    Spec.VarChar(u"B", 10);
    Spec.Published = true;
    Table = test::CreateTable(*F, Spec);
    Db = std::make_unique<ViewDatabaseDouble>(&F->Session(), &F->Database().Vostrel(), F->Files());
    Db->SetTableManagers(Create<TQRVTableManagers>(Db.get()));
    Db->SetViewManagers(Create<TQRVViewManagers>(Db.get()));
  }
  // Tears down in the reverse order of creation: the double and the view were built over F's
  // session and catalog, so F goes last.
  void TearDown() override {
    Db.reset();
    View.reset();
    F.reset();
    test::TempDirTest::TearDown();
  }

  std::unique_ptr<test::StorageFixture> F;
  std::unique_ptr<ViewDatabaseDouble> Db;
  std::unique_ptr<PlainView> View;
  TQRVBaseTable* Table = nullptr;
};

TEST_F(Gap41ViewTest, InsertThroughAViewWritesTheBaseTablesPublishedLog) {
  // M is the base table's manager, opened shared through the double's list; the view will write
  // through it.
  auto* M = static_cast<TQRVTableManager*>(Db->TableManagers()->Open(Table, ltShared));
  View = std::make_unique<PlainView>(&F->Vostrel().Config(), &F->Database().Vostrel().Catalog());
  View->SetName(u"PubView");
  AddTestTrigger(*View, u"ViewBefore", tatBefore, ttyInsert);
  AddTestTrigger(*View, u"ViewAfter", tatAfter, ttyInsert);
  AddTestTrigger(*Table, u"TableBefore", tatBefore, ttyInsert);
  AddTestTrigger(*Table, u"TableAfter", tatAfter, ttyInsert);
  std::vector<std::u16string> Fired;
  // Every trigger body the evaluator runs appends its trigger's name, so Fired holds the triggers
  // in firing order.
  F->Evaluator().OnExecuteRoutineBody = [&](TQRVExprToken* Body, TQRVEvaluatorContext&) {
    Fired.push_back(TriggerNameOf(Body));
  };
  Db->Results[View.get()] = M;
  auto* V = static_cast<TQRVViewManager*>(Db->ViewManagers()->Open(View.get(), ltNone));
  TQRVPublishedUpdatesManager& Log = *M->GetPublishedUpdatesManager();
  ASSERT_EQ(Log.LastNumber(), 0);

  // Column positions come from the base table because the view's result table is the base table's
  // manager.
  std::unique_ptr<TQRVRowsetRow> Row = V->CreateNewRow();
  auto Values = Create<TQRVRowsetRowValues>(V->GetRowsetManager());
  Values->SetRow(Row.get());
  Values->Clear();
  Values->Items(Table->Columns().FindByName(u"A", true)->Position())->SetAsInteger(5);
  Values->Items(Table->Columns().FindByName(u"B", true)->Position())->SetAsString(u"xy");
  int32_t Number = 0, Version = 0, Counter = 0;
  EXPECT_TRUE(V->Insert(*Values, Number, Version, Counter, false));
  Values->SetRow(nullptr);
  // The table's own insert triggers were added too, yet only the view's two fired.
  EXPECT_EQ(Fired, (std::vector<std::u16string>{u"ViewBefore", u"ViewAfter"}));
  EXPECT_EQ(M->RowCount(), 1);

  // One insert entry, of the base table's publish ID, with both columns.
  ASSERT_EQ(Log.LastNumber(), 1);
  // Block 1 holds the first entry; the stream starts empty and grows as it is read into.
  int32_t Block = 1;
  TQRVMemoryStream Stream(0);
  M->ReadPublishedUpdatesStream(Block, Stream, false);
  const std::string Entry = test::ToHex(Stream.Memory(), static_cast<size_t>(Stream.Size()));
  // Each column is its name, two 32-bit fields and one byte as fixed here, then its value: A as a
  // 32-bit integer, B as a length-prefixed text.
  const std::string ColumnA = LogText(u"A") + "06000000" + "00000000" + "00" + Hex32(5);
  const std::string ColumnB = LogText(u"B") + "01000000" + "00000000" + "00" + LogText(u"xy");
  // The entry is a 32-bit 1, the table's publish ID as text, another 32-bit 1, the log's last
  // timestamp, a column count of 2, then the columns in order.
  EXPECT_EQ(Entry, "01000000" + LogText(Table->PublishID()) + "01000000" + Hex64(Log.LastTimeStamp()) + "02000000" +
                       ColumnA + ColumnB);

  V->Close(false, true, true);
  M->Close(false, true, true);
}

// ---------------------------------------------------------------------------
// Lists

class Gap41ListTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    S = std::make_unique<test::TableSession>(Path("db"));
  }
  void TearDown() override {
    S.reset();
    test::TempDirTest::TearDown();
  }
  std::unique_ptr<test::TableSession> S;
};

TEST_F(Gap41ListTest, RoutineListRefusesThe4097thManager) {
  auto Routines = Create<TQRVRoutineManagers>(&S->F.Database());
  std::vector<std::unique_ptr<TQRVProcedure>> Procedures;
  auto NewProcedure = [&]() -> TQRVProcedure& {
    Procedures.push_back(
        std::make_unique<TQRVProcedure>(&S->F.Vostrel().Config(), &S->F.Database().Vostrel().Catalog()));
    // After push_back, size() is 1 for the first procedure, giving "Pb"; names cycle every 26, so
    // repeats do not keep a procedure from getting a manager.
    Procedures.back()->SetName(u"P" + std::u16string(1, static_cast<char16_t>(u'a' + Procedures.size() % 26)));
    return *Procedures.back();
  };
  for (int32_t I = 0; I < 4096; ++I) {
    TQRVProcedure& P = NewProcedure();
    ASSERT_NE(dynamic_cast<TQRVRoutineManager*>(Routines->Get(&P, true)), nullptr) << I;
  }
  TQRVProcedure& Extra = NewProcedure();
  try {
    Routines->Get(&Extra, true);
    ADD_FAILURE() << "the 4097th routine manager was taken";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), u"Handle objects container capacity (4096) exceeded");
  }
  // The refused procedure keeps handle 0, and a lookup that may not create returns null.
  EXPECT_EQ(Extra.ManagerHandle(), 0);
  EXPECT_EQ(Routines->Get(&Extra, false), nullptr);
  // A freed slot takes the next one.
  Routines->Remove(Procedures.front().get());
  EXPECT_NE(Routines->Get(&Extra, true), nullptr);
  Routines.reset();
}

TEST_F(Gap41ListTest, StartTransactionPassesOverManagersNotOpenedBesideOpenOnes) {
  test::TableSpec Spec;
  Spec.Name = u"Other";
  Spec.Integer(u"A");
  TQRVBaseTable* Other = test::CreateTable(S->F, Spec);
  TQRVTableManager* Open = S->Open();
  // Closed is taken from the list without being opened.
  TQRVTableManager* Closed = S->Managers().GetTableManager(Other, true);
  ASSERT_NE(Closed, nullptr);
  // Both tables' transactions start before the list's and end after its Commit, in reverse order.
  S->Table().StartTransaction();
  Other->StartTransaction();
  S->Managers().StartTransaction();
  // Only the opened manager is marked KeepOpen; the unopened one is passed over and stays closed
  // through Commit, which clears the mark.
  EXPECT_TRUE(Open->KeepOpen());
  EXPECT_FALSE(Closed->Opened());
  EXPECT_FALSE(Closed->KeepOpen());
  S->Managers().Commit(false);
  EXPECT_FALSE(Open->KeepOpen());
  EXPECT_FALSE(Closed->Opened());
  Other->EndTransaction();
  S->Table().EndTransaction();
  Open->Close(false, true, true);
}

}  // namespace
}  // namespace qrv
