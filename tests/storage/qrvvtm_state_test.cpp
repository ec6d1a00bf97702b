// Update and Delete of the public row operations on a real table manager
// of "VideoList": the old row a trigger sees (only the columns some
// trigger reads or lists in UPDATE OF), UPDATE OF against the stored
// values, nested writes from a trigger, the row-lock protocols seen from
// the lock byte, and writes a trigger stops.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvtrigger.h"
#include "foundation/qrvcreate.h"
#include "helpers/qrvstoragedouble.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_text.h"
#include "qrvtablemgr_test_util.h"
#include "qrvvtm_testutil.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"
#include "storage/qrvtriggerstate.h"

namespace qrv {
namespace {

using test::AddTestTrigger;
using test::TableSession;
using test::TriggerNameOf;

// A row of "VideoList" read for editing, as a cursor holds it.
struct EditRow {
  // Creates a row buffer from the manager, binds the values to it and reads row Number at once, so
  // that Version and Counter hold what is stored before any edit is made.
  EditRow(TQRVTableManager& Manager, int32_t Number) : M(Manager), Row(Manager.CreateNewRow()) {
    Values = Create<TQRVRowsetRowValues>(M.GetRowsetManager());
    Values->SetRow(Row.get());
    Read(Number);
  }
  // Unbinds the values from Row before the members are destroyed, so Values never points at a
  // freed row.
  ~EditRow() { Values->SetRow(nullptr); }
  // Records RowNumber, Version and Counter, which Update and Delete pass back later. A write
  // changes what is stored, so the tests call Read again before the next operation on the same
  // row.
  void Read(int32_t Number) {
    TQRVTableReadScope Scope(M);
    M.CheckForChanges(false);
    EXPECT_TRUE(M.ReadRowByNumber(Number, *Row));
    Values->Reset();
    RowNumber = Number;
    Version = Row->Version();
    Counter = Row->UpdateCounter();
  }
  // Looks the column up by name in the table and returns the value at its position, so tests
  // address columns by name in any order.
  TQRVValue& operator[](const std::u16string& Column) {
    return *Values->Items(M.Table()->Columns().FindByName(Column, true)->Position());
  }
  // Passes this object as the owner, the same pointer the lock test gives LockAndRefresh, and
  // returns false when a BEFORE trigger aborts the write.
  bool Update() { return M.Update(this, *Values, RowNumber, Version, Counter); }
  bool Delete() { return M.Delete(this, *Values, RowNumber, Version, Counter); }

  TQRVTableManager& M;
  std::unique_ptr<TQRVRowsetRow> Row;
  std::unique_ptr<TQRVRowsetRowValues> Values;
  int32_t RowNumber = 0, Version = 0, Counter = 0;
};

// What a body saw of its old row.
struct SeenRow {
  // False when the body had no old row variable bound.
  bool Bound = false;
  std::map<std::u16string, std::u16string> Values;  // NULL as "<null>"
};

// Each test adds its triggers to Table before calling OpenWithRows, because the manager prepares
// them when it opens.
class VtmStateTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    S = std::make_unique<TableSession>(Path("db"));
    Table = &S->Table();
  }
  void TearDown() override {
    // Rows go first because each EditRow refers to M and unbinds its values on destruction; M is
    // closed before the session that owns it is reset.
    Rows.clear();
    if (M != nullptr) M->Close(true, true, true);
    S.reset();
    test::TempDirTest::TearDown();
  }
  // Opens the table (triggers added before are prepared then) and
  // inserts the rows K1.. with Url and Channel set.
  void OpenWithRows(int Count) {
    M = S->Open();
    for (int I = 1; I <= Count; ++I) {
      const std::u16string Key = u"K" + platform::Utf8ToUtf16(std::to_string(I));
      const int32_t Number = test::InsertVideo(*M, Key);
      EditRow R(*M, Number);
      R[u"Url"].SetAsString(u"https://v/" + Key);
      R[u"Channel"].SetAsString(u"CH" + Key);
      ASSERT_TRUE(R.Update());
    }
    // The hook is installed only after the rows are set up, so Fired and OldRows record only what
    // the test itself does.
    S->F.Evaluator().OnExecuteRoutineBody = [this](TQRVExprToken* Body, TQRVEvaluatorContext& Context) {
      const std::u16string Name = TriggerNameOf(Body);
      Fired.push_back(Name);
      SeenRow Seen;
      // Binding returns null when nothing is bound to the body's OLDROW token, and Seen.Bound then
      // stays false.
      if (TQRVRowValues* Old = S->F.Evaluator().Binding(test::OldRowVariable(Body))) {
        Seen.Bound = true;
        for (const char16_t* Column : {u"Name", u"Url", u"Channel", u"VideoKey"}) {
          TQRVValue& V = *Old->Items(Table->Columns().FindByName(Column, true)->Position());
          // A column that the old row does not carry reads as NULL and is recorded as "<null>".
          Seen.Values[Column] = V.Null() ? u"<null>" : V.AsString();
        }
      }
      OldRows[Name].push_back(Seen);
      // The scripted action runs after this firing is recorded, so a nested firing that the action
      // causes is recorded after it.
      if (auto It = Actions.find(Name); It != Actions.end()) It->second(Context);
    };
  }
  // Each EditRow is held by unique_ptr, so the returned reference stays valid as Rows grows.
  EditRow& Edit(int32_t Number) {
    Rows.push_back(std::make_unique<EditRow>(*M, Number));
    return *Rows.back();
  }
  // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
  std::string FileBytes(const std::u16string& Extension) {
    std::ifstream In(platform::Utf16ToUtf8(S->TablePath(Extension)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
  // Visits every physical row from 1 to PhysicalRowCount, skips deleted ones and checks each live
  // row's key in index 0.
  void ExpectIndexesRight() {
    TQRVTableReadScope Scope(*M);
    M->CheckForChanges(false);
    auto Row = M->CreateNewRow();
    auto Values = Create<TQRVRowsetRowValues>(M->GetRowsetManager());
    Values->SetRow(Row.get());
    for (int32_t Number = 1; Number <= M->PhysicalRowCount(); ++Number) {
      ASSERT_TRUE(M->ReadRowByNumber(Number, *Row));
      if (Row->Status() == TQRVRowsetRow::rsDeleted) continue;
      Values->Reset();
      EXPECT_TRUE(M->VerifyIndexKey(*Values, Number, 0)) << "row " << Number;
    }
    Values->SetRow(nullptr);
  }

  std::unique_ptr<TableSession> S;
  TQRVBaseTable* Table = nullptr;
  TQRVTableManager* M = nullptr;
  std::vector<std::unique_ptr<EditRow>> Rows;
  std::vector<std::u16string> Fired;
  std::map<std::u16string, std::vector<SeenRow>> OldRows;
  std::map<std::u16string, std::function<void(TQRVEvaluatorContext&)>> Actions;
};

TEST_F(VtmStateTest, UpdateOfStaysSilentForCurrentValuesAndFiresOnAChange) {
  // Neither trigger reads OLDROW: only the UPDATE OF list puts Name and
  // Url into the old row, which the column test compares against.
  AddTestTrigger(*Table, u"BU", tatBefore, ttyUpdate, {u"Name", u"Url"});
  AddTestTrigger(*Table, u"AU", tatAfter, ttyUpdate, {u"Name", u"Url"});
  AddTestTrigger(*Table, u"EU", tatError, ttyUpdate, {u"Name"});
  OpenWithRows(1);
  EditRow& R = Edit(1);
  // Name and Url are written back unchanged, and Channel is not in any UPDATE OF list, so no
  // trigger fires, including EU.
  R[u"Name"].SetAsString(R[u"Name"].AsString());
  R[u"Url"].SetAsString(R[u"Url"].AsString());
  R[u"Channel"].SetAsString(u"changed, but not listed");
  EXPECT_TRUE(R.Update());
  EXPECT_TRUE(Fired.empty());

  // Re-read because the first update changed the stored version and counter.
  R.Read(1);
  R[u"Url"].SetAsString(u"https://v/other");
  EXPECT_TRUE(R.Update());
  // Only Url changes; BU fires before AU, and EU does not fire because the update succeeds.
  EXPECT_EQ(Fired, (std::vector<std::u16string>{u"BU", u"AU"}));
}

// BU reads Channel and lists Name in UPDATE OF, so its old row carries only those two columns.
TEST_F(VtmStateTest, OldRowHoldsOnlyReferencedAndUpdateOfColumns) {
  AddTestTrigger(*Table, u"BU", tatBefore, ttyUpdate, {u"Name"}, false, {u"Channel"});
  AddTestTrigger(*Table, u"BD", tatBefore, ttyDelete);
  OpenWithRows(1);
  EditRow& R = Edit(1);
  R[u"Name"].SetAsString(u"new name");
  EXPECT_TRUE(R.Update());
  ASSERT_EQ(OldRows[u"BU"].size(), 1u);
  const SeenRow& Old = OldRows[u"BU"][0];
  EXPECT_TRUE(Old.Bound);
  // Name was never set in OpenWithRows, so this is the value InsertVideo stored.
  EXPECT_EQ(Old.Values.at(u"Name"), u"Video K1");
  EXPECT_EQ(Old.Values.at(u"Channel"), u"CHK1");
  EXPECT_EQ(Old.Values.at(u"Url"), u"<null>");
  EXPECT_EQ(Old.Values.at(u"VideoKey"), u"<null>");
  // The state lives only for the operation.
  EXPECT_EQ(M->TriggerState(), nullptr);

  R.Read(1);
  EXPECT_TRUE(R.Delete());
  ASSERT_EQ(OldRows[u"BD"].size(), 1u);
  // BD lists no columns, yet its old row carries Name, holding the value the update just wrote.
  EXPECT_EQ(OldRows[u"BD"][0].Values.at(u"Name"), u"new name");
  EXPECT_EQ(M->RowCount(), 0);
}

TEST_F(VtmStateTest, TriggerWritingAnotherRowKeepsBothRowsAndTheirIndexEntries) {
  // BU reads VideoKey, so every firing records the old key.
  AddTestTrigger(*Table, u"BU", tatBefore, ttyUpdate, {}, false, {u"VideoKey"});
  OpenWithRows(2);
  int Depth = 0;
  Actions[u"BU"] = [&](TQRVEvaluatorContext&) {
    // Depth lets only the outer firing act; without it the inner update of row 2 would fire BU
    // again and recurse.
    if (Depth++ > 0) return;
    // The outer update of row 1 changes row 2's key first.
    EditRow Other(*M, 2);
    Other[u"VideoKey"].SetAsString(u"K2-moved");
    EXPECT_TRUE(Other.Update());
  };
  EditRow& R = Edit(1);
  R[u"VideoKey"].SetAsString(u"K1-moved");
  EXPECT_TRUE(R.Update());
  // Each firing saw its own old row.
  ASSERT_EQ(OldRows[u"BU"].size(), 2u);
  // Entry 0 is the outer firing for row 1, recorded before its action ran; entry 1 is the nested
  // firing for row 2.
  EXPECT_EQ(OldRows[u"BU"][0].Values.at(u"VideoKey"), u"K1");
  EXPECT_EQ(OldRows[u"BU"][1].Values.at(u"VideoKey"), u"K2");
  EXPECT_EQ(test::VideoKeys(*M), u"K1-moved,K2-moved");
  ExpectIndexesRight();
  // Probe reuses row 1 only as a buffer: Clear leaves just the key to search for.
  EditRow Probe(*M, 1);
  int32_t Found = 0;
  for (const char16_t* Key : {u"K1-moved", u"K2-moved"}) {
    Probe.Values->Clear();
    Probe[u"VideoKey"].SetAsString(Key);
    TQRVTableReadScope Scope(*M);
    M->CheckForChanges(false);
    if (M->FindRowByKey(*Probe.Row, *Probe.Values, false, 0)) ++Found;
  }
  EXPECT_EQ(Found, 2);
}

TEST_F(VtmStateTest, LockProtocolsSeenFromTheLockByte) {
  AddTestTrigger(*Table, u"BU", tatBefore, ttyUpdate);
  OpenWithRows(1);
  const std::u16string RowFile = S->TablePath(u".QRVTbl");
  bool HeldInside = false;
  int64_t Offset = 0, Secondary = 0;
  // Offset is the byte in the table file that guards row 1.
  M->GetRowsetManager()->RowLockOffsets(1, Offset, Secondary);
  // HeldInside is overwritten on each firing, so each assertion checks only the latest update.
  Actions[u"BU"] = [&](TQRVEvaluatorContext&) { HeldInside = test::BytesLocked(RowFile, Offset, 1); };

  S->F.Session().SetRowLockProtocol(rpOptimistic);
  EditRow& R = Edit(1);
  R[u"Name"].SetAsString(u"a");
  EXPECT_TRUE(R.Update());
  // Optimistic: the lock byte is held while the trigger runs and released when the update returns.
  EXPECT_TRUE(HeldInside);
  EXPECT_FALSE(test::BytesLocked(RowFile, Offset, 1));

  S->F.Session().SetRowLockProtocol(rpPessimistic);
  R.Read(1);
  R[u"Name"].SetAsString(u"b");
  EXPECT_TRUE(R.Update());
  // Pessimistic: the row byte is not held while the trigger runs.
  EXPECT_FALSE(HeldInside);

  // A delete of a row its owner locked before leaves it locked.
  R.Read(1);
  // R is the owner here, the same pointer R.Delete passes, so the delete finds the row already
  // locked by its owner.
  EXPECT_TRUE(M->LockAndRefresh(&R, 1, R.Version, R.Counter, false, false, false));
  EXPECT_TRUE(R.Delete());
  EXPECT_TRUE(test::BytesLocked(RowFile, Offset, 1));
  M->Unlock(1);
  EXPECT_FALSE(test::BytesLocked(RowFile, Offset, 1));
}

TEST_F(VtmStateTest, DeleteForcesTheChangeCheck) {
  OpenWithRows(1);
  // Change detection is off for the session, which is what lets the stale update below pass.
  ASSERT_FALSE(S->F.Session().DetectRowChanges());
  // Stale reads before Fresh writes, so its Version and Counter no longer match what is stored.
  EditRow& Stale = Edit(1);
  EditRow& Fresh = Edit(1);
  Fresh[u"Name"].SetAsString(u"changed meanwhile");
  EXPECT_TRUE(Fresh.Update());
  // An update with the stale counter passes without change detection...
  Stale[u"Channel"].SetAsString(u"x");
  EXPECT_TRUE(Stale.Update());
  // ...a delete never does.
  Stale.Read(1);
  // After the re-read, one less than the stored counter makes Stale stale again.
  Stale.Counter -= 1;
  try {
    Stale.Delete();
    ADD_FAILURE() << "deleted";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1008);
    EXPECT_EQ(E.ErrorMsg(), u"The row has been modified since last cached for the table VideoList");
  }
  // The failed delete leaves the row in place.
  EXPECT_EQ(M->RowCount(), 1);
}

TEST_F(VtmStateTest, BeforeAbortLeavesTheFilesAsTheyWere) {
  AddTestTrigger(*Table, u"BI", tatBefore, ttyInsert);
  AddTestTrigger(*Table, u"BU", tatBefore, ttyUpdate);
  AddTestTrigger(*Table, u"BD", tatBefore, ttyDelete);
  AddTestTrigger(*Table, u"AI", tatAfter, ttyInsert);
  OpenWithRows(1);
  for (const char16_t* Name : {u"BI", u"BU", u"BD"})
    Actions[Name] = [](TQRVEvaluatorContext& C) { C.SetAborted(true); };
  // Both files are captured after setup, so the comparison covers only the three aborted writes.
  const std::string Rows = FileBytes(u".QRVTbl"), Index = FileBytes(u".QRVIdx");
  EditRow& R = Edit(1);
  R[u"Name"].SetAsString(u"never written");
  EXPECT_FALSE(R.Update());
  R.Read(1);
  EXPECT_FALSE(R.Delete());
  // Cleared so the insert carries only VideoKey K9.
  R.Values->Clear();
  R[u"VideoKey"].SetAsString(u"K9");
  int32_t Number = 0, Version = 0, Counter = 0;
  EXPECT_FALSE(M->Insert(*R.Values, Number, Version, Counter, false));
  EXPECT_EQ(FileBytes(u".QRVTbl"), Rows);
  EXPECT_EQ(FileBytes(u".QRVIdx"), Index);

  // An AFTER trigger that aborts comes after the write.
  Actions.erase(u"BI");
  Actions[u"AI"] = [](TQRVEvaluatorContext& C) { C.SetAborted(true); };
  // Only AI aborts now, and it runs after the row is written, so the insert succeeds and the table
  // holds two rows.
  EXPECT_TRUE(M->Insert(*R.Values, Number, Version, Counter, false));
  EXPECT_EQ(M->RowCount(), 2);
}

}  // namespace
}  // namespace qrv
