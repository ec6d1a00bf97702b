// The dataset's record-buffer protocol, editing states and call orders,
// driven through the in-memory dataset of qrvhost_memdataset.h.
#include "platform/qrvhost_dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/qrvhost_memdataset.h"

namespace qrv::host::test {
namespace {

// Gives the stored form of a string column of Size characters: the text followed by zeros up to
// Size + 1 bytes. Tests compare it with Rows values.
std::vector<uint8_t> Ansi(const std::string& S, int32_t Size) {
  std::vector<uint8_t> B(size_t(Size) + 1, 0);
  std::memcpy(B.data(), S.data(), S.size());
  return B;
}

// Rows "ID" 1..Count with "Name" "row<ID>".
TComponentPtr<TMemDataSet> MakeDataSet(int32_t Count, int32_t Buffers = 3) {
  TComponentPtr<TMemDataSet> DS(TComponent::Create<TMemDataSet>(nullptr));
  DS->Columns = {{u"ID", ftInteger, 0}, {u"Name", ftString, 10}};
  for (int32_t I = 1; I <= Count; ++I) DS->AddRow({Int32(I), Ansi("row" + std::to_string(I), 10)});
  DS->SetBufferCount(Buffers);
  return DS;
}

int32_t Id(TMemDataSet& DS) { return DS.FieldByName(u"ID")->AsInteger(); }

// rfind(Prefix, 0) == 0 is a prefix test, so every entry starting with Prefix is dropped.
std::vector<std::string> Without(std::vector<std::string> Log, const std::string& Prefix) {
  Log.erase(std::remove_if(Log.begin(), Log.end(), [&](const std::string& S) { return S.rfind(Prefix, 0) == 0; }),
            Log.end());
  return Log;
}

TEST(HostDataSet, NavigatesMoreRowsThanBuffers) {
  auto DS = MakeDataSet(10);
  DS->Open();
  EXPECT_TRUE(DS->Bof());
  EXPECT_FALSE(DS->Eof());
  EXPECT_EQ(DS->BufferedRecordCount(), 3);
  std::vector<int32_t> Seen;
  while (!DS->Eof()) {
    Seen.push_back(Id(*DS));
    DS->Next();
  }
  // Ten rows pass through a three-buffer window, so Next must refetch as it goes. The Next after
  // row 10 sets Eof and leaves row 10 current.
  EXPECT_EQ(Seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(Id(*DS), 10);
  EXPECT_EQ(DS->FieldByName(u"Name")->AsString(), u"row10");
  Seen.clear();
  DS->Last();
  EXPECT_TRUE(DS->Eof());
  while (!DS->Bof()) {
    Seen.push_back(Id(*DS));
    DS->Prior();
  }
  EXPECT_EQ(Seen, (std::vector<int32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  DS->First();
  EXPECT_EQ(DS->MoveBy(4), 4);
  EXPECT_EQ(Id(*DS), 5);
  // From row 5 only four backward moves exist. MoveBy returns the moves it made, -4, and stops at
  // Bof.
  EXPECT_EQ(DS->MoveBy(-10), -4);
  EXPECT_TRUE(DS->Bof());
  EXPECT_EQ(DS->RecordCount(), 10);
}

TEST(HostDataSet, BuffersLiveBetweenInternalOpenAndInternalClose) {
  auto DS = MakeDataSet(5, 2);
  DS->LogReads = true;
  DS->Open();
  // With two buffers requested, Open allocates three record buffers. It then reads two records
  // with DoCheck on to fill the window.
  EXPECT_EQ(DS->Log, (std::vector<std::string>{"InternalOpen", "AllocRecordBuffer", "AllocRecordBuffer",
                                               "AllocRecordBuffer", "GetRecord next check=1 -> 0",
                                               "GetRecord next check=1 -> 0"}));
  DS->Log.clear();
  DS->Close();
  // All buffers are freed after DoBeforeClose and before InternalClose, so InternalClose never
  // sees a live buffer.
  EXPECT_EQ(DS->Log, (std::vector<std::string>{"DoBeforeClose", "FreeRecordBuffer", "FreeRecordBuffer",
                                               "FreeRecordBuffer", "InternalClose"}));
  EXPECT_EQ(DS->State(), dsInactive);
  EXPECT_EQ(DS->FieldCount(), 0);  // default fields go with the cursor
}

TEST(HostDataSet, EmptyTableShowsEmptyAfterAnErrorResult) {
  auto DS = MakeDataSet(0);
  DS->LogReads = true;
  DS->Open();
  EXPECT_TRUE(DS->IsEmpty());
  EXPECT_TRUE(DS->Bof());
  EXPECT_TRUE(DS->Eof());
  EXPECT_TRUE(DS->FieldByName(u"ID")->IsNull());
  // The first read returns 3 instead of 0. The dataset then shows empty, with both Bof and Eof set
  // and null fields.
  EXPECT_EQ(DS->Log.back(), "GetRecord next check=1 -> 3");
}

TEST(HostDataSet, EditPostAndCancel) {
  auto DS = MakeDataSet(5);
  DS->Open();
  DS->Next();
  DS->Edit();
  EXPECT_EQ(DS->State(), dsEdit);
  DS->FieldByName(u"Name")->SetAsString(u"changed");
  EXPECT_TRUE(DS->Modified());
  // OldValue keeps the value the row had before the edit, even after the field changed.
  EXPECT_EQ(DS->FieldByName(u"Name")->OldValue(), Variant::FromUnicodeString(u"row2"));
  DS->Post();
  EXPECT_EQ(DS->State(), dsBrowse);
  EXPECT_EQ(DS->FieldByName(u"Name")->AsString(), u"changed");
  EXPECT_EQ(Id(*DS), 2);

  DS->Edit();
  DS->FieldByName(u"Name")->SetAsString(u"dropped");
  DS->Cancel();
  EXPECT_EQ(DS->FieldByName(u"Name")->AsString(), u"changed");
  DS->First();
  DS->Next();
  EXPECT_EQ(DS->FieldByName(u"Name")->AsString(), u"changed");
  // Rows[1] is the second row, ID 2. The posted text reached storage and the cancelled one did
  // not.
  EXPECT_EQ(DS->Rows[1].Values[1], Ansi("changed", 10));
}

TEST(HostDataSet, EditAndDeletePositionTheCursorFirst) {
  auto DS = MakeDataSet(6);
  DS->Open();
  DS->Next();  // the window ends on row 3: the cursor stands there
  DS->Log.clear();
  DS->Edit();
  DS->Post();
  DS->Next();
  DS->Delete();
  // Each cursor value matches the current row: Edit moves the cursor from row 3 back to row 2
  // before InternalEdit. Post then writes row 2, and Delete works on row 3 after Next.
  EXPECT_EQ(Without(DS->Log, "Post state"),
            (std::vector<std::string>{"InternalEdit cursor=2", "InternalPost edit cursor=2", "InternalDelete cursor=3"}));
  EXPECT_EQ(Id(*DS), 4);  // the next row follows the deleted one
  EXPECT_EQ(DS->Rows.size(), 5u);
}

TEST(HostDataSet, InsertRunsInitRecordOnNewRecordThenPostOrCancel) {
  auto DS = MakeDataSet(5);
  std::vector<std::string> Events;
  DS->OnNewRecord = [&](TDataSet* D) {
    Events.push_back("OnNewRecord state=" + std::to_string(D->State()));
    D->FieldByName(u"ID")->SetAsInteger(100);
  };
  DS->Open();
  DS->Next();
  DS->Log.clear();
  DS->Insert();
  EXPECT_EQ(DS->State(), dsInsert);
  // InitRecord and InternalInitRecord run while the state is still browse. The state becomes
  // dsInsert before OnNewRecord, which sees 3.
  EXPECT_EQ(DS->Log, (std::vector<std::string>{"InitRecord state=1", "InternalInitRecord state=1", "DoOnNewRecord cursor=2"}));
  EXPECT_EQ(Events, (std::vector<std::string>{"OnNewRecord state=3"}));
  // The ID written by OnNewRecord does not set Modified.
  EXPECT_FALSE(DS->Modified());  // defaults are not a change
  DS->FieldByName(u"Name")->SetAsString(u"new");
  DS->Post();
  EXPECT_EQ(DS->Log.back(), "InternalPost insert cursor=2");
  EXPECT_EQ(Id(*DS), 100);
  EXPECT_EQ(DS->Rows.size(), 6u);
  // The insert lands before the row that was current, row 2, which is index 1.
  EXPECT_EQ(DS->Rows[1].Values[0], Int32(100));  // before the record that was current

  DS->Log.clear();
  DS->Insert();
  DS->FieldByName(u"Name")->SetAsString(u"gone");
  DS->Cancel();
  // Cancelling an insert stores nothing and returns to the posted row 100.
  EXPECT_EQ(DS->Rows.size(), 6u);
  EXPECT_EQ(DS->State(), dsBrowse);
  EXPECT_EQ(Id(*DS), 100);
}

TEST(HostDataSet, AppendedRowBecomesCurrent) {
  auto DS = MakeDataSet(5);
  DS->Open();
  DS->Append();
  EXPECT_EQ(DS->Log.back().rfind("DoOnNewRecord", 0), 0u);
  DS->FieldByName(u"ID")->SetAsInteger(6);
  DS->Post();
  EXPECT_EQ(Id(*DS), 6);
  // Append posts to the end. The new row becomes current, and Prior reaches row 5 before it.
  EXPECT_EQ(DS->Rows.back().Values[0], Int32(6));
  DS->Prior();
  EXPECT_EQ(Id(*DS), 5);
}

TEST(HostDataSet, FailingEditAndPostKeepTheirStates) {
  auto DS = MakeDataSet(3);
  DS->Open();
  DS->FailEdit = true;
  // A failed Edit stays in browse.
  EXPECT_THROW(DS->Edit(), EDatabaseError);
  EXPECT_EQ(DS->State(), dsBrowse);
  DS->FailEdit = false;
  DS->Edit();
  DS->FieldByName(u"Name")->SetAsString(u"kept");
  DS->FailPost = true;
  // A failed Post keeps dsEdit and the typed value, so the user can retry. FailPost stays set, so
  // the later Post of the appended row fails the same way.
  EXPECT_THROW(DS->Post(), EDatabaseError);
  EXPECT_EQ(DS->State(), dsEdit);
  EXPECT_EQ(DS->FieldByName(u"Name")->AsString(), u"kept");
  DS->Cancel();
  DS->Append();
  DS->FieldByName(u"Name")->SetAsString(u"also kept");
  EXPECT_THROW(DS->Post(), EDatabaseError);
  EXPECT_EQ(DS->State(), dsInsert);
  EXPECT_EQ(DS->FieldByName(u"Name")->AsString(), u"also kept");
  DS->FailPost = false;
  DS->Post();
  EXPECT_EQ(DS->Rows.size(), 4u);
}

TEST(HostDataSet, ErrorEventMayRetryTheOperation) {
  auto DS = MakeDataSet(3);
  DS->Open();
  DS->FailEdit = true;
  int Calls = 0;
  // Setting Action to daRetry makes Edit try again. The handler clears FailEdit first, so the
  // second try succeeds and the handler runs only once.
  DS->OnEditError = [&](TDataSet* D, EDatabaseError& E, TDataAction& Action) {
    EXPECT_EQ(E.Message(), u"row is locked");
    ++Calls;
    static_cast<TMemDataSet*>(D)->FailEdit = false;
    Action = daRetry;
  };
  DS->Edit();
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(DS->State(), dsEdit);
}

TEST(HostDataSet, PostAndCancelInSetKeyStateDoNothing) {
  auto DS = MakeDataSet(3);
  DS->Open();
  DS->SetState(dsSetKey);
  DS->Log.clear();
  DS->Post();
  DS->Cancel();
  EXPECT_EQ(DS->State(), dsSetKey);
  // In dsSetKey, Post logs its entry and nothing more, and Cancel does nothing at all. The state
  // is unchanged.
  EXPECT_EQ(DS->Log, (std::vector<std::string>{"Post state=4"}));
  DS->SetState(dsBrowse);
}

TEST(HostDataSet, CheckBrowseModePostsOrCancels) {
  auto DS = MakeDataSet(3);
  DS->Open();
  struct Case {
    TDataSetState State;
    bool Modify;
    std::vector<std::string> Log;
  };
  // A modified edit is posted. An unmodified edit is cancelled straight through InternalCancel
  // without Post. In dsSetKey, CheckBrowseMode calls Post, which then does nothing.
  for (const Case& C : {Case{dsEdit, true, {"Post state=2", "InternalPost edit cursor=1"}},
                        Case{dsEdit, false, {"InternalCancel state=2"}},
                        Case{dsSetKey, false, {"Post state=4"}}}) {
    if (C.State == dsEdit)
      DS->Edit();
    else
      DS->SetState(C.State);
    if (C.Modify) DS->FieldByName(u"Name")->SetAsString(u"x");
    DS->Log.clear();
    DS->CheckBrowseMode();
    EXPECT_EQ(DS->Log, C.Log) << int(C.State) << C.Modify;
    DS->SetState(dsBrowse);
  }
}

TEST(HostDataSet, ClearFieldsInAnEditClearsThroughTheFields) {
  auto DS = MakeDataSet(3);
  DS->Open();
  EXPECT_THROW(DS->ClearFields(), EDatabaseError);
  DS->Edit();
  DS->Log.clear();
  DS->ClearFields();
  // Clearing goes through InternalInitRecord in the edit state, then nulls every field and marks
  // the record modified. In browse state, ClearFields throws instead.
  EXPECT_EQ(DS->Log, (std::vector<std::string>{"InternalInitRecord state=2"}));
  EXPECT_TRUE(DS->FieldByName(u"ID")->IsNull());
  EXPECT_TRUE(DS->FieldByName(u"Name")->IsNull());
  EXPECT_TRUE(DS->Modified());
}

TEST(HostDataSet, FetchDoCheckAndRaisingFetchLeavesTheWindow) {
  auto DS = MakeDataSet(6);
  DS->LogReads = true;
  DS->Open();
  DS->Next();
  DS->Next();  // row 3, last of the window
  DS->FailReadId = 4;
  DS->Log.clear();
  EXPECT_THROW(DS->Next(), EDatabaseError);
  // The throwing fetch of row 4 leaves row 3 current, the window full and both Bof and Eof clear.
  EXPECT_EQ(Id(*DS), 3);
  EXPECT_EQ(DS->BufferedRecordCount(), 3);
  EXPECT_FALSE(DS->Eof());
  EXPECT_FALSE(DS->Bof());
  DS->FailReadId = 1;
  DS->Last();
  EXPECT_EQ(Id(*DS), 6);
  EXPECT_THROW(DS->First(), EDatabaseError);
  // First needs row 1, which fails, so row 6 stays current and the Eof set by Last is kept.
  EXPECT_EQ(Id(*DS), 6);
  EXPECT_TRUE(DS->Eof());
  DS->FailReadId = 0;
  DS->Log.clear();
  DS->First();
  DS->MoveBy(3);
  // First refills the three-buffer window with three reads, and MoveBy(3) fetches one more, row 4.
  // Every read is a checked next.
  EXPECT_EQ(DS->Log, (std::vector<std::string>{"GetRecord next check=1 -> 0", "GetRecord next check=1 -> 0",
                                               "GetRecord next check=1 -> 0", "GetRecord next check=1 -> 0"}));
  // Resync tries current, next and prior without DoCheck.
  DS->Log.clear();
  DS->Refresh();
  // Refresh re-reads the current record without DoCheck and keeps row 4 current.
  EXPECT_EQ(DS->Log.front(), "GetRecord current check=0 -> 0");
  EXPECT_EQ(Id(*DS), 4);
}

TEST(HostDataSet, AppendRecordReadsEachValueBack) {
  TComponentPtr<TMemDataSet> DS(TComponent::Create<TMemDataSet>(nullptr));
  DS->Columns = {{u"ID", ftAutoInc, 0},      {u"Kind", ftString, 20},      {u"M3UFileID", ftInteger, 0},
                 {u"Active", ftBoolean, 0},  {u"Duration", ftTime, 0},     {u"Created", ftDateTime, 0},
                 {u"Title", ftWideString, 30}};
  DS->Open();
  DS->Log.clear();
  const double Duration = (5 * 60 + 35) / 86400.0;
  const double Created = 41187 + (15 * 3600 + 23 * 60 + 45) / 86400.0;  // 2012-10-05 15:23:45
  // AppendRecord takes values in column order and runs the whole insert-then-post sequence. The
  // Null given for ID leaves that field null.
  DS->AppendRecord({Variant::Null(), Variant::FromUnicodeString(u"CHANNEL"), Variant::FromInteger(1),
                    Variant::FromBoolean(true), Variant::FromDate(Duration), Variant::FromDate(Created),
                    Variant::FromUnicodeString(u"\u00c9t\u00e9 \u65e5\u672c")});
  EXPECT_EQ(DS->Log, (std::vector<std::string>{"InitRecord state=1", "InternalInitRecord state=1", "DoOnNewRecord cursor=0",
                                               "Post state=3", "InternalPost insert cursor=0"}));
  EXPECT_EQ(DS->State(), dsBrowse);
  EXPECT_EQ(DS->Rows.size(), 1u);
  EXPECT_TRUE(DS->FieldByName(u"ID")->IsNull());
  EXPECT_EQ(DS->FieldByName(u"Kind")->AsString(), u"CHANNEL");
  EXPECT_EQ(DS->FieldByName(u"M3UFileID")->AsInteger(), 1);
  EXPECT_EQ(DS->FieldByName(u"Active")->Value(), Variant::FromBoolean(true));
  // 5*60 + 35 = 335 seconds shows as 00:05:35.
  EXPECT_EQ(DS->FieldByName(u"Duration")->AsString(), u"00:05:35");
  EXPECT_EQ(DS->FieldByName(u"Created")->AsString(), u"2012-10-05 15:23:45");
  EXPECT_DOUBLE_EQ(DS->FieldByName(u"Created")->AsDateTime(), Created);
  EXPECT_EQ(DS->FieldByName(u"Title")->AsString(), u"\u00c9t\u00e9 \u65e5\u672c");
}

TEST(HostDataSet, SetFieldsNullClearsEmptyLeavesTooManyRaises) {
  auto DS = MakeDataSet(2);
  DS->Open();
  DS->Edit();
  // A Null value clears its field, while an empty Variant() leaves the field as it was.
  DS->SetFields({Variant::Null(), Variant()});
  EXPECT_TRUE(DS->FieldByName(u"ID")->IsNull());
  EXPECT_EQ(DS->FieldByName(u"Name")->AsString(), u"row1");
  // Three values for two fields throws before anything is written.
  EXPECT_THROW(DS->SetFields({Variant::FromInteger(7), Variant::FromUnicodeString(u"a"), Variant::FromInteger(1)}),
               EDatabaseError);
  EXPECT_TRUE(DS->FieldByName(u"ID")->IsNull());  // nothing was written
  DS->Cancel();
}

TEST(HostDataSet, BookmarksRoundTripAndCompare) {
  auto DS = MakeDataSet(8);
  DS->Open();
  DS->MoveBy(2);
  TBookmark Third = DS->Bookmark();
  DS->MoveBy(3);
  TBookmark Sixth = DS->Bookmark();
  // A bookmark here is 4 bytes.
  EXPECT_EQ(Third.size(), 4u);
  DS->First();
  DS->GotoBookmark(Sixth);
  EXPECT_EQ(Id(*DS), 6);
  DS->GotoBookmark(Third);
  EXPECT_EQ(Id(*DS), 3);
  EXPECT_EQ(DS->CompareBookmarks(Third, Sixth), -1);
  EXPECT_EQ(DS->CompareBookmarks(Sixth, Third), 1);
  EXPECT_EQ(DS->CompareBookmarks(Third, Third), 0);
  // An empty bookmark sorts after any real one, and two empty bookmarks compare equal.
  EXPECT_EQ(DS->CompareBookmarks(Third, {}), -1);
  EXPECT_EQ(DS->CompareBookmarks({}, Third), 1);
  EXPECT_EQ(DS->CompareBookmarks({}, {}), 0);
  EXPECT_TRUE(DS->BookmarkValid(Third));
  DS->Delete();
  // Deleting row 3 invalidates its bookmark while row 6's stays valid. Row 4 becomes current.
  EXPECT_FALSE(DS->BookmarkValid(Third));
  EXPECT_TRUE(DS->BookmarkValid(Sixth));
  EXPECT_EQ(Id(*DS), 4);
}

// Persistent fields: every data column, plus a calculated "Twice".
TField* AddFields(TMemDataSet& DS) {
  // Update fills the defs from Columns. Each data column then gets a persistent field owned by DS,
  // and the calculated field is attached the same way through SetDataSet.
  DS.FieldDefs().Update();
  for (int32_t I = 0; I < DS.FieldDefs().Count(); ++I) DS.FieldDefs().Items(I).CreateField(&DS);
  TField* Calc = TComponent::Create<TIntegerField>(&DS);
  Calc->SetFieldName(u"Twice");
  Calc->SetFieldKind(fkCalculated);
  Calc->SetDataSet(&DS);
  return Calc;
}

TEST(HostDataSet, CalculatedFieldsAreFilledOnEveryFetch) {
  auto DS = MakeDataSet(6);
  TField* Twice = AddFields(*DS);
  int Calls = 0;
  DS->OnCalcFields = [&](TDataSet* D) {
    ++Calls;
    EXPECT_EQ(D->State(), dsCalcFields);
    D->FieldByName(u"Twice")->SetAsInteger(2 * D->FieldByName(u"ID")->AsInteger());
  };
  DS->Open();
  EXPECT_FALSE(DS->DefaultFields());
  // A calculated field has no FieldNo. It sits at offset 0 of the calculated area, whose size is 1
  // + 4 for this one integer field.
  EXPECT_EQ(Twice->FieldNo(), -1);
  EXPECT_EQ(Twice->Offset(), 0);
  EXPECT_EQ(DS->CalcFieldsSize(), 1 + 4);
  // Opening fetches the three-buffer window, and OnCalcFields runs once for each of the three
  // fetches.
  EXPECT_EQ(Calls, 3);
  for (int32_t I = 1; I <= 6; ++I, DS->Next()) EXPECT_EQ(Twice->AsInteger(), 2 * I);
  DS->First();
  DS->Edit();
  DS->FieldByName(u"ID")->SetAsInteger(21);
  EXPECT_EQ(Twice->AsInteger(), 42);  // recalculated on the change
  DS->Cancel();
  // A calculated field can be written only during calculation, so setting it in browse throws.
  EXPECT_THROW(Twice->SetAsInteger(1), EDatabaseError);  // browse state
  DS->Close();
  // The two data fields and the calculated one persist after Close, unlike default fields.
  EXPECT_EQ(DS->FieldCount(), 3);  // persistent fields stay
}

TEST(HostDataSet, FilterRecordSeesTheCandidateInFilterState) {
  auto DS = MakeDataSet(10);
  std::vector<int32_t> Asked;
  DS->SetOnFilterRecord([&](TDataSet* D, bool& Accept) {
    EXPECT_EQ(D->State(), dsFilter);
    int32_t Id = D->FieldByName(u"ID")->AsInteger();
    Asked.push_back(Id);
    Accept = Id % 3 == 0;
  });
  DS->SetFiltered(true);
  DS->Open();
  std::vector<int32_t> Seen;
  for (; !DS->Eof(); DS->Next()) Seen.push_back(Id(*DS));
  EXPECT_EQ(Seen, (std::vector<int32_t>{3, 6, 9}));
  // Filtering starts from row 1, so every candidate is offered. Only multiples of 3 are seen in
  // either direction.
  EXPECT_EQ(Asked.front(), 1);
  DS->Last();
  for (Seen.clear(); !DS->Bof(); DS->Prior()) Seen.push_back(Id(*DS));
  EXPECT_EQ(Seen, (std::vector<int32_t>{9, 6, 3}));
}

TEST(HostDataSet, BufferCountDropsToZeroAndComesBack) {
  auto DS = MakeDataSet(10, 4);
  DS->Open();
  DS->MoveBy(5);
  DS->SetBufferCount(0);
  // With no buffers there is no active record.
  EXPECT_EQ(DS->ActiveBuffer(), nullptr);
  DS->SetBufferCount(4);
  DS->Resync({});
  // Resync with no options refills the four buffers around the kept position, row 6.
  EXPECT_EQ(Id(*DS), 6);
  DS->SetBufferCount(2);
  EXPECT_EQ(Id(*DS), 6);
  DS->SetBufferCount(5);
  EXPECT_EQ(DS->BufferedRecordCount(), 5);
  // Shrinking to 2 and growing to 5 both keep row 6 current. The window fills all five buffers
  // because enough rows exist.
  EXPECT_EQ(Id(*DS), 6);
}

TEST(HostDataSet, FieldValuesOfOneOrSeveralFields) {
  auto DS = MakeDataSet(2);
  DS->Open();
  EXPECT_EQ(DS->FieldValues(u"ID"), Variant::FromInteger(1));
  // One name returns a plain value. A ";" list, matched without regard to case or spaces, returns
  // an array in the listed order.
  EXPECT_EQ(DS->FieldValues(u"id; NAME"),
            Variant::FromArray({Variant::FromInteger(1), Variant::FromUnicodeString(u"row1")}));
  try {
    DS->FieldValues(u"ID;Missing");
    FAIL();
  } catch (const EDatabaseError& E) {
    // An unknown name in the list throws with that name in the message.
    EXPECT_EQ(E.Message(), u"Field 'Missing' not found");
  }
}

TEST(HostDataSet, ReadOnlyDataSetAndClosedChecks) {
  auto DS = MakeDataSet(2);
  try {
    DS->First();
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Cannot perform this operation on a closed dataset");
  }
  DS->ReadOnlyDataSet = true;
  DS->Open();
  // A read-only dataset still opens. CheckInactive throws because it is now active.
  EXPECT_THROW(DS->CheckInactive(), EDatabaseError);
  try {
    DS->Edit();
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Cannot modify a read-only dataset");
  }
}

// Logs its closing steps where the test can still read them after Free().
class TClosingDataSet : public TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  // The log lives outside the dataset, so it can still be read after Free. It must be set before
  // the dataset closes, since both overrides write to it.
  std::vector<std::string>* Outside = nullptr;

 protected:
  void DoBeforeClose() override {
    Outside->push_back("DoBeforeClose state=" + std::to_string(State()));
    TMemDataSet::DoBeforeClose();
  }
  void InternalClose() override {
    Outside->push_back("InternalClose");
    TMemDataSet::InternalClose();
  }
};

TEST(HostDataSet, FreeClosesThroughTheSubclassWithoutEvents) {
  std::vector<std::string> Log;
  auto* DS = TComponent::Create<TClosingDataSet>(nullptr);
  DS->Outside = &Log;
  DS->Columns = {{u"ID", ftInteger, 0}};
  DS->AddRow({Int32(1)});
  DS->BeforeClose = [&](TDataSet*) { Log.push_back("BeforeClose event"); };
  DS->AfterClose = [&](TDataSet*) { Log.push_back("AfterClose event"); };
  DS->Open();
  DS->Edit();
  DS->Free();
  // Free while editing closes through the subclass overrides. DoBeforeClose sees the edit state,
  // so nothing was posted or cancelled first, and neither the BeforeClose nor the AfterClose event
  // fires.
  EXPECT_EQ(Log, (std::vector<std::string>{"DoBeforeClose state=2", "InternalClose"}));
}

TEST(HostDataSet, CloseLeavesAnEditUnposted) {
  auto DS = MakeDataSet(2);
  DS->Open();
  DS->Edit();
  DS->FieldByName(u"Name")->SetAsString(u"lost");
  DS->Log.clear();
  DS->Close();
  // Close neither posts nor cancels, and the stored row keeps its old text.
  EXPECT_EQ(Without(DS->Log, "FreeRecordBuffer"), (std::vector<std::string>{"DoBeforeClose", "InternalClose"}));
  EXPECT_EQ(DS->Rows[0].Values[1], Ansi("row1", 10));
}

// A form's Active is applied only once the form is read.
class TFormDataSet : public TMemDataSet {
 public:
  explicit TFormDataSet(TComponent* AOwner) : TMemDataSet(AOwner) {
    Columns = {{u"ID", ftInteger, 0}};
    AddRow({Int32(7)});
  }
  void SetActiveLogged(bool Value) {
    SetActive(Value);
    Log.push_back(std::string("Active set, open=") + (Active() ? "1" : "0"));
  }
};

TEST(HostDataSet, StoredActiveOpensInLoaded) {
  auto Root = ReadFormWithTrue<TFormDataSet>(u"TFormDataSet", u"Active", &TFormDataSet::SetActiveLogged);
  ASSERT_NE(Root->Child, nullptr);
  // The first record comes from the setter during reading and shows the dataset still closed. It
  // is open afterwards and reads row 7.
  EXPECT_EQ(Root->Child->Log.front(), "Active set, open=0");
  EXPECT_TRUE(Root->Child->Active());
  EXPECT_EQ(Root->Child->FieldByName(u"ID")->AsInteger(), 7);
}

TEST(HostDataSet, CreateFieldsPicksTheClassPerDefinition) {
  TComponentPtr<TMemDataSet> DS(TComponent::Create<TMemDataSet>(nullptr));
  DS->Columns = {{u"S", ftString, 5},        {u"F", ftFixedChar, 3},   {u"W", ftWideString, 4},
                 {u"G", ftGuid, 38},         {u"A", ftAutoInc, 0},     {u"N", ftSmallint, 0},
                 {u"L", ftLargeint, 0},      {u"D", ftFloat, 0},       {u"B", ftBCD, 4},
                 {u"O", ftBoolean, 0},       {u"DA", ftDate, 0},       {u"T", ftTime, 0},
                 {u"DT", ftDateTime, 0},     {u"BY", ftBytes, 6},      {u"VB", ftVarBytes, 6},
                 {u"BL", ftBlob, 0},         {u"M", ftMemo, 0},        {u"WM", ftWideMemo, 0},
                 {u"RO", ftInteger, 0, true}, {u"IC", ftInteger, 0, false, true}};
  DS->Open();
  // One field is created per column. The fourth column value true makes a field read-only, and the
  // fifth value true makes it fkInternalCalc.
  ASSERT_EQ(DS->FieldCount(), 20);
  auto Is = [&](const char16_t* Name, auto* Type) {
    using T = std::remove_pointer_t<decltype(Type)>;
    return dynamic_cast<T*>(DS->FieldByName(Name)) != nullptr;
  };
  EXPECT_TRUE(Is(u"S", (TStringField*)nullptr));
  EXPECT_TRUE(static_cast<TStringField*>(DS->FieldByName(u"F"))->FixedChar());
  EXPECT_TRUE(Is(u"W", (TWideStringField*)nullptr));
  EXPECT_TRUE(Is(u"G", (TGuidField*)nullptr));
  EXPECT_TRUE(Is(u"A", (TAutoIncField*)nullptr));
  EXPECT_TRUE(Is(u"N", (TSmallintField*)nullptr));
  EXPECT_TRUE(Is(u"L", (TLargeintField*)nullptr));
  EXPECT_TRUE(Is(u"D", (TFloatField*)nullptr));
  EXPECT_TRUE(Is(u"B", (TBCDField*)nullptr));
  EXPECT_TRUE(Is(u"O", (TBooleanField*)nullptr));
  EXPECT_TRUE(Is(u"DA", (TDateField*)nullptr));
  EXPECT_TRUE(Is(u"T", (TTimeField*)nullptr));
  EXPECT_TRUE(Is(u"DT", (TDateTimeField*)nullptr));
  EXPECT_TRUE(Is(u"BY", (TBytesField*)nullptr));
  EXPECT_TRUE(Is(u"VB", (TVarBytesField*)nullptr));
  EXPECT_TRUE(Is(u"BL", (TBlobField*)nullptr));
  EXPECT_TRUE(Is(u"M", (TMemoField*)nullptr));
  EXPECT_TRUE(Is(u"WM", (TWideMemoField*)nullptr));
  EXPECT_EQ(DS->FieldByName(u"S")->Size(), 5);
  EXPECT_EQ(DS->FieldByName(u"B")->Size(), 4);
  // FieldNo is the 1-based column position; VB is the fifteenth.
  EXPECT_EQ(DS->FieldByName(u"VB")->FieldNo(), 15);
  EXPECT_TRUE(DS->FieldByName(u"RO")->ReadOnly());
  EXPECT_FALSE(DS->FieldByName(u"S")->ReadOnly());
  EXPECT_EQ(DS->FieldByName(u"IC")->FieldKind(), fkInternalCalc);
  EXPECT_TRUE(DS->InternalCalcFields());
  // FieldByNumber is 1-based, and FieldByName ignores case.
  EXPECT_EQ(DS->FieldByNumber(20), DS->FieldByName(u"ic"));
}

TEST(HostDataSet, ReadOnlyFieldRefusedOutsideKeyAndFilterStates) {
  TComponentPtr<TMemDataSet> DS(TComponent::Create<TMemDataSet>(nullptr));
  DS->Columns = {{u"RO", ftInteger, 0, true}};
  DS->AddRow({Int32(1)});
  DS->Open();
  DS->Edit();
  try {
    DS->FieldByName(u"RO")->SetAsInteger(2);
    FAIL();
  } catch (const EDatabaseError& E) {
    // A read-only field is refused while editing, with its name in the message.
    EXPECT_EQ(E.Message(), u"Field 'RO' cannot be modified");
  }
  DS->Cancel();
  DS->SetState(dsSetKey);
  // In dsSetKey the same read-only field accepts a value.
  DS->FieldByName(u"RO")->SetAsInteger(3);
  EXPECT_EQ(DS->FieldByName(u"RO")->AsInteger(), 3);
  DS->SetState(dsBrowse);
}

}  // namespace
}  // namespace qrv::host::test
