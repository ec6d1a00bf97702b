// The dataset base over "VideoList": the record-buffer layout, reading
// records, bookmarks, the database flags and what the dataset mends.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_database.h"
#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvcursorrow.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_fields.h"
#include "tests/components/qrvcomps_dbfixture.h"

namespace qrv::test {
namespace {

using host::EDatabaseError;

using DataSetTest = DatabaseTest;

TEST_F(DataSetTest, RecordBufferLayoutFollowsTheBookmarkSize) {
  struct Case {
    bool Unicode;
    int32_t BookmarkSize;
  };
  // VideoKey VARCHAR(40) under the primary key, no row id: a null flag and
  // 40 characters with their terminator.
  for (const Case& C : {Case{false, 42}, Case{true, 83}}) {
    SCOPED_TRACE(C.Unicode ? "Unicode" : "ANSI");
    MakeVostrel(C.Unicode, Keys(2));
    TTestTable* T = NewTable();
    // A calculated field gives the buffer a calculated part.
    T->FieldDefs().Update();
    for (int32_t I = 0; I < T->FieldDefs().Count(); ++I) T->FieldDefs().Items(I).CreateField(T);
    auto* Calc = host::TComponent::Create<host::TIntegerField>(T);
    Calc->SetFieldName(u"Calc");
    Calc->SetFieldKind(host::fkCalculated);
    Calc->SetDataSet(T);
    T->OnCalcFields = [](host::TDataSet* D) {
      D->FieldByName(u"Calc")->SetAsInteger(static_cast<int32_t>(D->FieldByName(u"VideoKey")->AsString().size()));
    };
    T->Open();
    EXPECT_EQ(T->BookmarkSize(), C.BookmarkSize);
    EXPECT_FALSE(T->Handle()->BookmarkRowID());
    EXPECT_EQ(T->CalcFieldsSize(), 5);
    EXPECT_EQ(T->RecordInfoOffset(), T->CalcFieldsSize() + 4);
    EXPECT_EQ(T->BookmarkOffset(), T->CalcFieldsSize() + 12);
    EXPECT_EQ(T->RecordBufferSize(), T->CalcFieldsSize() + 12 + C.BookmarkSize);
    EXPECT_EQ(T->FieldByName(u"Calc")->AsInteger(), 3);
    EXPECT_EQ(T->Bookmark().size(), static_cast<size_t>(C.BookmarkSize));

    // A freed cursor-row slot is taken again before the table grows.
    const int32_t Slots = T->CursorRowSlots();
    host::TRecordBuffer A = T->NewBuffer();
    host::TRecordBuffer B = T->NewBuffer();
    const int32_t IndexA = *reinterpret_cast<const int32_t*>(A);
    EXPECT_EQ(T->CursorRowSlots(), Slots + 2);
    T->DisposeBuffer(A);
    host::TRecordBuffer Again = T->NewBuffer();
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(Again), IndexA);
    EXPECT_EQ(T->CursorRowSlots(), Slots + 2);
    T->DisposeBuffer(Again);
    T->DisposeBuffer(B);
    T->Close();
    EXPECT_EQ(T->UsedCursorRows(), 0);
    TearDown();
    SetUp();
  }
}

TEST_F(DataSetTest, AnEmptyTableIsAnEmptyDataSet) {
  MakeVostrel();
  TTestTable* T = NewTable();
  T->Open();
  EXPECT_TRUE(T->Bof());
  EXPECT_TRUE(T->Eof());
  EXPECT_TRUE(T->IsEmpty());
  EXPECT_EQ(T->RecordCount(), 0);
  // Both cursor flags set: an error result, but nothing raised.
  EXPECT_EQ(T->GetRecord(T->TempBuffer(), host::gmCurrent, true), host::grError);
  EXPECT_EQ(T->GetRecord(T->TempBuffer(), host::gmNext, true), host::grEOF);
  EXPECT_EQ(T->Bookmark().size(), 0u);
  T->Next();
  EXPECT_TRUE(T->Eof());
}

TEST_F(DataSetTest, ASingleRowIsLoadedOnceAndTheCursorStaysOnIt) {
  MakeVostrel(false, {u"only"});
  TTestTable* T = NewTable();
  T->Open();
  EXPECT_FALSE(T->Eof());
  EXPECT_EQ(T->FieldByName(u"VideoKey")->AsString(), u"only");
  EXPECT_EQ(T->FieldByName(u"Name")->AsString(), u"Video only");
  // The first read stepped past the end and came back by bookmark.
  EXPECT_FALSE(T->Handle()->BoF());
  EXPECT_FALSE(T->Handle()->EoF());
  T->Next();
  EXPECT_TRUE(T->Eof());
  EXPECT_EQ(T->FieldByName(u"VideoKey")->AsString(), u"only");
  EXPECT_EQ(T->RecordCount(), 1);
}

TEST_F(DataSetTest, RowsReadInKeyOrderBothWaysAndBookmarksReturn) {
  std::vector<std::u16string> Expected = Keys(25);
  std::vector<std::u16string> Shuffled = Expected;
  std::reverse(Shuffled.begin(), Shuffled.begin() + 12);
  MakeVostrel(false, Shuffled);
  TTestTable* T = NewTable();
  T->Open();
  EXPECT_EQ(T->RecordCount(), 25);
  EXPECT_EQ(T->RecNo(), 0);
  T->First();
  EXPECT_EQ(Walk(*T, true), Expected);
  EXPECT_TRUE(T->Eof());
  EXPECT_EQ(T->RecNo(), 0);
  T->Last();
  std::vector<std::u16string> Backward = Walk(*T, false);
  std::reverse(Backward.begin(), Backward.end());
  EXPECT_EQ(Backward, Expected);
  EXPECT_TRUE(T->Bof());

  T->First();
  T->MoveBy(6);
  ASSERT_EQ(T->FieldByName(u"VideoKey")->AsString(), u"K07");
  EXPECT_EQ(T->RecNo(), 0);
  host::TBookmark Seventh = T->Bookmark();
  T->Last();
  T->GotoBookmark(Seventh);
  EXPECT_EQ(T->FieldByName(u"VideoKey")->AsString(), u"K07");
  T->Next();
  EXPECT_EQ(T->FieldByName(u"VideoKey")->AsString(), u"K08");

  // With a larger window the same rows come in the same order.
  T->Close();
  T->SetBlockReadSize(7);
  EXPECT_EQ(T->RemoteReadSize(), 7);
  T->Open();
  EXPECT_EQ(Walk(*T, true), Expected);
}

TEST_F(DataSetTest, AShortOrUnterminatedBookmarkIsNoBookmark) {
  MakeVostrel(false, Keys(9));
  TTestTable* T = NewTable();
  T->Open();
  T->MoveBy(6);
  host::TBookmark Seventh = T->Bookmark();
  ASSERT_EQ(Seventh.size(), 42u);
  EXPECT_TRUE(T->DecodeBookmark(*T->BookmarkValues1(), Seventh.data(), Seventh.size()));
  EXPECT_EQ(T->BookmarkValues1()->Items(0)->AsString(), u"K07");

  // One byte short: no bookmark, and nothing read past its end (the
  // sanitizer watches the vector's bytes).
  host::TBookmark Short(Seventh.begin(), Seventh.end() - 1);
  EXPECT_FALSE(T->DecodeBookmark(*T->BookmarkValues1(), Short.data(), Short.size()));
  EXPECT_TRUE(T->BookmarkValues1()->Items(0)->GetNull());
  T->First();
  T->GotoBookmark(Short);
  EXPECT_EQ(T->FieldByName(u"VideoKey")->AsString(), u"K01");

  // A text slot without its terminator.
  host::TBookmark Unterminated = Seventh;
  std::fill(Unterminated.begin() + 1, Unterminated.end(), uint8_t{'x'});
  EXPECT_FALSE(T->DecodeBookmark(*T->BookmarkValues1(), Unterminated.data(), Unterminated.size()));
  // A NULL key is a bookmark whatever its slot holds.
  host::TBookmark Null = Unterminated;
  Null[0] = 1;
  EXPECT_TRUE(T->DecodeBookmark(*T->BookmarkValues1(), Null.data(), Null.size()));
  EXPECT_TRUE(T->BookmarkValues1()->Items(0)->GetNull());
  EXPECT_FALSE(T->DecodeBookmark(*T->BookmarkValues1(), nullptr, 42));
}

TEST_F(DataSetTest, AReadErrorWhileScrollingIsRaisedNotTakenForTheEnd) {
  MakeVostrel(false, Keys(5));
  TTestTable* T = NewTable();
  // The open's first read steps once and back; the next scroll steps
  // again; the third step fails, and every one after it.
  T->MakeCursor = [](TQRVCursor& Opened) -> TQRVCursor* { return new TFailingCursor(Opened, 3); };
  T->Open();
  T->Next();
  ASSERT_EQ(T->FieldByName(u"VideoKey")->AsString(), u"K02");
  try {
    T->Next();
    ADD_FAILURE() << "the failing read was not raised";
  } catch (const EQRVError& E) {
    EXPECT_EQ(E.ErrorCode(), 100);
    EXPECT_EQ(E.ErrorMsg(), u"The row could not be read");
  }
  EXPECT_FALSE(T->Eof());
  EXPECT_EQ(T->FieldByName(u"VideoKey")->AsString(), u"K02");
  // A read that does not check stays an error result.
  EXPECT_EQ(T->GetRecord(T->TempBuffer(), host::gmNext, false), host::grError);
  EXPECT_THROW(T->GetRecord(T->TempBuffer(), host::gmNext, true), EQRVError);
  T->Close();
  EXPECT_EQ(T->Database(), nullptr);
}

TEST_F(DataSetTest, DatabaseFlagsOpenAndReleaseTheDatabase) {
  MakeVostrel(false, Keys(3));
  TQRVSession& S = *DefaultSession();
  TTestTable* T = NewTable();
  T->Open();
  EXPECT_TRUE(T->DatabaseFlags().Contains(dbfOpened));
  TQRVDatabase* D = T->Database();
  ASSERT_NE(D, nullptr);
  EXPECT_TRUE(D->Temporary());
  EXPECT_TRUE(D->Connected());
  EXPECT_EQ(D->RefCount(), 1);
  ASSERT_EQ(D->DataSetCount(), 1);
  EXPECT_EQ(D->GetDataSet(0), T);
  EXPECT_EQ(T->DBHandle(), D->Handle());
  EXPECT_EQ(T->DBSession(), &S);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { T->SetDatabaseName(u"Other"); }),
            u"Cannot perform this operation on an open dataset");
  // A second reason to hold the database counts nothing more.
  EXPECT_FALSE(T->SetDBFlag(dbfTable, true));
  EXPECT_TRUE(T->SetDBFlag(dbfTable, true));
  EXPECT_EQ(D->RefCount(), 1);
  EXPECT_TRUE(T->SetDBFlag(dbfTable, false));
  T->Close();
  EXPECT_TRUE(T->DatabaseFlags().Empty());
  EXPECT_EQ(T->Database(), nullptr);
  EXPECT_EQ(D->DataSetCount(), 0);
  // KeepConnections keeps the temporary component open at count 0.
  EXPECT_EQ(S.FindDatabase(u"Vostrel"), D);
  EXPECT_TRUE(D->Connected());

  // Closing the database closes its datasets.
  T->Open();
  D->Close();
  EXPECT_FALSE(T->Active());
  EXPECT_TRUE(T->DatabaseFlags().Empty());

  // Without KeepConnections the last release frees it; a failed open
  // releases it too.
  S.SetKeepConnections(false);
  S.DropConnections();
  T->TableName = u"Nope";
  try {
    T->Open();
    ADD_FAILURE() << "opened a table that does not exist";
  } catch (const EQRVError& E) {
    EXPECT_EQ(E.ErrorCode(), 401);
  }
  EXPECT_TRUE(T->DatabaseFlags().Empty());
  EXPECT_EQ(S.FindDatabase(u"Vostrel"), nullptr);
  T->TableName = u"VideoList";
  T->NoCursor = true;
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { T->Open(); }), u"Error creating table handle");
  EXPECT_FALSE(T->Active());
  EXPECT_TRUE(T->DatabaseFlags().Empty());
  EXPECT_EQ(S.FindDatabase(u"Vostrel"), nullptr);
}

TEST_F(DataSetTest, FiltersSetBeforeOpeningApplyOnOpen) {
  MakeVostrel(false, Keys(3));
  TTestTable* T = NewTable();
  T->SetFilter(u"VideoKey <> 'K01'");
  T->SetFiltered(true);
  T->Open();
  EXPECT_EQ(T->RecordCount(), 2);
  EXPECT_EQ(Walk(*T, true), (std::vector<std::u16string>{u"K02", u"K03"}));
  T->First();
  T->SetOnFilterRecord([](host::TDataSet* D, bool& Accept) {
    Accept = D->FieldByName(u"VideoKey")->AsString() != u"K03";
  });
  EXPECT_EQ(Walk(*T, true), (std::vector<std::u16string>{u"K02"}));
  T->SetFiltered(false);
  EXPECT_EQ(Walk(*T, true), (std::vector<std::u16string>{u"K01", u"K02", u"K03"}));
}

TEST_F(DataSetTest, FieldWritesNeedAnEditingState) {
  MakeVostrel(false, Keys(2));
  TTestTable* T = NewTable();
  T->Open();
  host::TField* Name = T->FieldByName(u"Name");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Name->SetAsString(u"x"); }), u"Dataset not in edit or insert mode");
  // In a state that writes, the value goes into the record's cursor row.
  host::TDataSetState Saved = T->SetTempState(host::dsNewValue);
  Name->SetAsString(u"Renamed");
  EXPECT_EQ(Name->AsString(), u"Renamed");
  Name->SetDisplayLabel(u"Video name");
  Name->SetReadOnly(true);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Name->SetAsString(u"y"); }), u"Field 'Video name' cannot be modified");
  T->RestoreState(Saved);
  // A field number outside the cursor's columns reads as NULL.
  EXPECT_FALSE(T->GetFieldData(99, nullptr));
  EXPECT_FALSE(T->GetFieldData(0, nullptr));
}

}  // namespace
}  // namespace qrv::test
