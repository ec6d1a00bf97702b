// Dataset filters, searching and record numbers, driven through the table
// component over a real local session. The expected row sets of the
// filter texts agree with SQLite's answers for the same rows and WHERE
// clauses (GLOB for the case-sensitive prefix).
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/qrvcursor.h"
#include "platform/qrvhost_dataset.h"
#include "platform/qrvhost_fields.h"
#include "tests/components/qrvcomps_tablefixture.h"

namespace qrv::test {
namespace {

using host::EDatabaseError;
using host::TComponent;
using host::TFilterOptions;
using host::TLocateOptions;
using host::Variant;

// One VideoList row. Name, Channel and M3UFileID are stored in the columns of those names. The
// rows are built so the tests can tell cases apart: k5's Name holds a literal asterisk, k2's
// "Alps" differs from "alpha" only by case, M3UFileID 1 appears twice, and k4's M3UFileID is left
// null.
struct FilterRowSpec {
  const char16_t* Key;
  const char16_t* Name;
  const char16_t* Channel;
  int32_t M3U;  // 0: NULL
};

// VideoList in key order.
const FilterRowSpec FilterRows[] = {
    {u"k1", u"alpha", u"c1", 10}, {u"k2", u"Alps", u"c2", 12}, {u"k3", u"beta", u"c1", 1},
    {u"k4", u"gamma", u"c2", 0},  {u"k5", u"al*", u"c1", 21},  {u"k6", u"delta", u"c2", 1},
};

// Reads VideoKey from the current record; the tests use it to check where the cursor stands.
std::u16string KeyAt(TQRVTable& T) { return T.FieldByName(u"VideoKey")->AsString(); }

class FilterTest : public TableTest {
 protected:
  // VideoList filled with FilterRows, open, on its first record.
  TQRVTable* Filled() {
    // Each row is appended and posted one at a time; a zero M3U skips the assignment so the field
    // stays null.
    TQRVTable* T = OpenTable(u"VideoList");
    for (const FilterRowSpec& R : FilterRows) {
      T->Append();
      T->FieldByName(u"VideoKey")->SetAsString(R.Key);
      T->FieldByName(u"Name")->SetAsString(R.Name);
      T->FieldByName(u"Channel")->SetAsString(R.Channel);
      if (R.M3U != 0) T->FieldByName(u"M3UFileID")->SetAsInteger(R.M3U);
      T->Post();
    }
    // Callers can rely on starting at k1.
    T->First();
    return T;
  }
};

// ---------------------------------------------------------------------------
// Filters

TEST_F(FilterTest, FilteredWithoutTextOrHandlerMakesNoCursorFilterAndMovesFirst) {
  // Switching on with no text and no handler sets the flag but puts no filter on the cursor. The
  // switch still moves to the first record, so k1 replaces k6 and all six rows count.
  TQRVTable* T = Filled();
  T->Last();
  T->SetFiltered(true);
  EXPECT_TRUE(T->Filtered());
  EXPECT_FALSE(T->Handle()->FiltersInEffect());
  EXPECT_EQ(KeyAt(*T), u"k1");
  EXPECT_EQ(T->RecordCount(), 6);
}

// Worked cases: by default 'al*' is a case-sensitive prefix match, giving alpha and "al*" (k1,
// k5). foCaseInsensitive adds Alps (k2). foNoPartialCompare takes the asterisk literally, leaving
// only k5. ">= 10" picks 10, 12 and 21, and leaves out k4's null.
TEST_F(FilterTest, FilterTextsAndOptionsShowTheMatchingRows) {
  struct Case {
    std::u16string Text;
    TFilterOptions Options;
    std::vector<std::u16string> Keys;
  };
  const std::vector<Case> Cases = {
      {u"Channel = 'c2'", {}, {u"k2", u"k4", u"k6"}},
      {u"Name = 'beta'", {}, {u"k3"}},
      {u"Name = 'al*'", {}, {u"k1", u"k5"}},
      {u"Name = 'al*'", {host::foCaseInsensitive}, {u"k1", u"k2", u"k5"}},
      {u"Name = 'al*'", {host::foNoPartialCompare}, {u"k5"}},
      {u"Channel = 'c1' AND Name <> 'beta'", {}, {u"k1", u"k5"}},
      {u"M3UFileID = 1", {}, {u"k3", u"k6"}},
      {u"M3UFileID >= 10", {}, {u"k1", u"k2", u"k5"}},
  };
  TQRVTable* T = Filled();
  for (const Case& C : Cases) {
    const std::string Label = platform::Utf16ToUtf8(C.Text);
    // The filter is switched off before each case changes its options and text, so every case
    // builds its filter from scratch.
    T->SetFiltered(false);
    T->SetFilterOptions(C.Options);
    T->SetFilter(C.Text);
    T->SetFiltered(true);
    EXPECT_EQ(ShownKeys(*T), C.Keys) << Label;
    EXPECT_EQ(T->RecordCount(), static_cast<int32_t>(C.Keys.size())) << Label;
  }
  T->SetFiltered(false);
  EXPECT_EQ(ShownKeys(*T).size(), 6u);
}

// Filter and Filtered are set while the table is closed; the filter applies on Open and again
// after the table is reopened.
TEST_F(FilterTest, AFilterSetBeforeOpeningAppliesWhenTheDatasetOpens) {
  Filled()->Close();
  TQRVTable* T = NewTable(u"VideoList");
  T->SetFilter(u"Channel = 'c1'");
  T->SetFiltered(true);
  T->Open();
  EXPECT_EQ(ShownKeys(*T), (std::vector<std::u16string>{u"k1", u"k3", u"k5"}));
  T->Close();
  T->Open();
  EXPECT_EQ(ShownKeys(*T), (std::vector<std::u16string>{u"k1", u"k3", u"k5"}));
}

// While the dataset is filtered, changing the options rebuilds the filter. 'ALPHA' first matches
// nothing, then k1 once case is ignored.
TEST_F(FilterTest, FilterOptionsRebuildAnOpenFilterAndOnlyStoreOtherwise) {
  TQRVTable* T = Filled();
  T->SetFilter(u"Name = 'ALPHA'");
  T->SetFiltered(true);
  EXPECT_TRUE(T->IsEmpty());
  T->SetFilterOptions({host::foCaseInsensitive});
  EXPECT_EQ(KeyAt(*T), u"k1");
  EXPECT_EQ(T->RecordCount(), 1);

  // Unfiltered: stored, no filter made, the position kept.
  T->SetFiltered(false);
  T->Last();
  // Unfiltered, the new options are only stored, and the cursor stays on k6.
  T->SetFilterOptions({});
  EXPECT_EQ(KeyAt(*T), u"k6");
  EXPECT_EQ(T->RecordCount(), 6);
  EXPECT_TRUE(T->FilterOptions().Empty());
  // Switching on again uses the stored empty options, so the case-sensitive 'ALPHA' matches
  // nothing again.
  T->SetFiltered(true);
  EXPECT_TRUE(T->IsEmpty());
}

// The handler runs in dsFilter state, and the dataset returns to dsBrowse afterwards. Seen shows
// that rows from the rejected channel c1 were offered too.
TEST_F(FilterTest, RecordFilterSeesEachCandidateAndRejectsWhatItRefuses) {
  TQRVTable* T = Filled();
  std::vector<std::u16string> Seen;
  T->SetOnFilterRecord([&](host::TDataSet* D, bool& Accept) {
    EXPECT_EQ(D->State(), host::dsFilter);
    Seen.push_back(D->FieldByName(u"Name")->AsString());
    Accept = D->FieldByName(u"Channel")->AsString() == u"c2";
  });
  T->SetFiltered(true);
  EXPECT_EQ(ShownKeys(*T), (std::vector<std::u16string>{u"k2", u"k4", u"k6"}));
  EXPECT_EQ(T->State(), host::dsBrowse);
  for (const char16_t* Name : {u"alpha", u"Alps", u"beta", u"delta"})
    EXPECT_NE(std::find(Seen.begin(), Seen.end(), Name), Seen.end()) << platform::Utf16ToUtf8(Name);

  // With a text as well, both have to accept.
  T->SetFilter(u"Name <> 'gamma'");
  // c2 gives k2, k4 and k6; the text then removes gamma (k4).
  EXPECT_EQ(ShownKeys(*T), (std::vector<std::u16string>{u"k2", u"k6"}));
  // Unassigned while filtered: the text alone.
  T->SetOnFilterRecord(nullptr);
  // With the handler gone, the text alone hides only k4.
  EXPECT_EQ(ShownKeys(*T), (std::vector<std::u16string>{u"k1", u"k2", u"k3", u"k5", u"k6"}));
  // One that refuses everything leaves nothing to show.
  T->SetFilter(u"");
  T->SetOnFilterRecord([](host::TDataSet*, bool& Accept) { Accept = false; });
  EXPECT_TRUE(T->IsEmpty());
  EXPECT_TRUE(ShownKeys(*T).empty());
  // Moving to Last on a dataset where every row is refused still finds nothing.
  T->Last();
  EXPECT_TRUE(T->IsEmpty());
}

TEST_F(FilterTest, AnExceptionInTheRecordFilterGoesToTheApplicationsHandler) {
  TQRVTable* T = Filled();
  int Reported = 0;
  // The handler checks that the table is reported as the sender and that a real exception is
  // passed along.
  host::SetApplicationExceptionHandler([&](host::TObject* Sender, std::exception_ptr E) {
    EXPECT_EQ(Sender, T);
    EXPECT_TRUE(E);
    ++Reported;
  });
  // The destructor clears the handler even if an expectation above aborts the test, so the handler
  // cannot leak into later tests.
  struct TRestore {
    ~TRestore() { host::SetApplicationExceptionHandler({}); }
  } Restore;
  T->SetOnFilterRecord([](host::TDataSet* D, bool& Accept) {
    if (D->FieldByName(u"VideoKey")->AsString() == u"k3") throw std::runtime_error("handler failed");
    // Rows before the failure decide as usual; the failing row counts
    // as Accept stood when it raised.
    Accept = D->FieldByName(u"Channel")->AsString() == u"c2";
  });
  T->SetFiltered(true);
  // k1 is rejected and k2 accepted as usual. k3 is shown because its handler raised before
  // assigning Accept. Filtering then continues, so k4 and k6 follow.
  EXPECT_EQ(ShownKeys(*T), (std::vector<std::u16string>{u"k2", u"k3", u"k4", u"k6"}));
  EXPECT_GE(Reported, 1);
  EXPECT_EQ(T->State(), host::dsBrowse);
}

TEST_F(FilterTest, ABadTextWhenSwitchingOnRaises1001AndLeavesTheDatasetUnfiltered) {
  TQRVTable* T = Filled();
  T->SetFilter(u"Name = = 'x'");
  // The parse error surfaces as engine error 1001 when the filter is switched on, not when the
  // text is set, and the Filtered flag stays false.
  EXPECT_EQ(QRVErrorOf([&] { T->SetFiltered(true); }).first, 1001);
  EXPECT_FALSE(T->Filtered());
  EXPECT_EQ(ShownKeys(*T).size(), 6u);
  // The text can be mended and the switch made afterwards.
  T->SetFilter(u"Name = 'beta'");
  T->SetFiltered(true);
  EXPECT_EQ(ShownKeys(*T), (std::vector<std::u16string>{u"k3"}));
}

TEST_F(FilterTest, ABadTextWhileFilteredRaisesAndKeepsThePreviousFilter) {
  TQRVTable* T = Filled();
  T->SetFilter(u"Channel = 'c2'");
  T->SetFiltered(true);
  // While filtered, the bad text is parsed at once and refused. The old text, its rows and its
  // count of 3 stay in force.
  EXPECT_EQ(QRVErrorOf([&] { T->SetFilter(u"Channel = = 'c2'"); }).first, 1001);
  EXPECT_TRUE(T->Filtered());
  EXPECT_EQ(T->Filter(), u"Channel = 'c2'");
  EXPECT_EQ(ShownKeys(*T), (std::vector<std::u16string>{u"k2", u"k4", u"k6"}));
  EXPECT_EQ(T->RecordCount(), 3);
}

// ---------------------------------------------------------------------------
// FindFirst and its kin

TEST_F(FilterTest, FindFollowsTheFilterTextOfAnUnfilteredDataset) {
  // The text is set but Filtered stays false; the Find methods still use the text while the
  // dataset itself stays unfiltered.
  TQRVTable* T = Filled();
  T->SetFilter(u"Channel = 'c2'");
  struct Step {
    const char* Name;
    bool (host::TDataSet::*Find)();
    bool Found;
    const char16_t* Key;
  };
  // c2 holds k2, k4 and k6. A FindNext from k6 and a FindPrior from k2 both return false and leave
  // the cursor where it was.
  const Step Steps[] = {
      {"FindFirst", &host::TDataSet::FindFirst, true, u"k2"},
      {"FindNext", &host::TDataSet::FindNext, true, u"k4"},
      {"FindNext", &host::TDataSet::FindNext, true, u"k6"},
      {"FindNext", &host::TDataSet::FindNext, false, u"k6"},
      {"FindPrior", &host::TDataSet::FindPrior, true, u"k4"},
      {"FindLast", &host::TDataSet::FindLast, true, u"k6"},
      {"FindPrior", &host::TDataSet::FindPrior, true, u"k4"},
      {"FindPrior", &host::TDataSet::FindPrior, true, u"k2"},
      {"FindPrior", &host::TDataSet::FindPrior, false, u"k2"},
  };
  for (const Step& S : Steps) {
    EXPECT_EQ((T->*S.Find)(), S.Found) << S.Name;
    EXPECT_EQ(T->Found(), S.Found) << S.Name;
    EXPECT_EQ(KeyAt(*T), S.Key) << S.Name;
    EXPECT_FALSE(T->Filtered()) << S.Name;
    EXPECT_FALSE(T->Handle()->FiltersInEffect()) << S.Name;
  }
  // Unfiltered again: the next record is the next row of all.
  ASSERT_TRUE(T->FindFirst());
  // Since no filter is in force, Next from k2 lands on k3, a c1 row.
  T->Next();
  EXPECT_EQ(KeyAt(*T), u"k3");
  EXPECT_EQ(T->RecordCount(), 6);
}

TEST_F(FilterTest, FindOnAFilteredDatasetAndWithoutAnyFilter) {
  TQRVTable* T = Filled();
  // No filter at all: every row qualifies.
  EXPECT_TRUE(T->FindLast());
  EXPECT_EQ(KeyAt(*T), u"k6");
  // The handler applies to Find even though Filtered is off: only k4 has a null M3UFileID, so
  // FindNext has nothing further to find.
  T->SetOnFilterRecord([](host::TDataSet* D, bool& Accept) { Accept = D->FieldByName(u"M3UFileID")->IsNull(); });
  EXPECT_TRUE(T->FindFirst());
  EXPECT_EQ(KeyAt(*T), u"k4");
  EXPECT_FALSE(T->FindNext());
  EXPECT_FALSE(T->Found());
  T->SetOnFilterRecord(nullptr);
  T->SetFilter(u"Channel = 'c1'");
  T->SetFiltered(true);
  // On a filtered dataset, FindLast keeps to the filtered rows (k1, k3, k5) and leaves the filter
  // in place.
  EXPECT_TRUE(T->FindLast());
  EXPECT_EQ(KeyAt(*T), u"k5");
  EXPECT_TRUE(T->Filtered());
  EXPECT_EQ(T->RecordCount(), 3);
}

// ---------------------------------------------------------------------------
// Locate and Lookup

TEST_F(FilterTest, LocateMatchesByOptionsAndValueLists) {
  struct Case {
    const char* Label;
    std::u16string Fields;
    Variant Values;
    TLocateOptions Options;
    const char16_t* Key;  // null: not found
  };
  // Each case starts from k6. Worked: "Al" is case-sensitive, so it matches Alps (k2) and not
  // alpha. "al" ignoring case reaches k1 first. A partial key on an integer still matches exactly.
  // A third value beyond the two listed fields is ignored. An empty value list finds nothing.
  const std::vector<Case> Cases = {
      {"partial text", u"Name", Str(u"Al"), {host::loPartialKey}, u"k2"},
      {"partial ignoring case", u"Name", Str(u"al"), {host::loPartialKey, host::loCaseInsensitive}, u"k1"},
      {"whole text", u"Name", Str(u"Al"), {}, nullptr},
      {"ignoring case", u"Name", Str(u"ALPS"), {host::loCaseInsensitive}, u"k2"},
      {"partial on an integer is exact", u"M3UFileID", Variant::FromInteger(1), {host::loPartialKey}, u"k3"},
      {"integer", u"M3UFileID", Variant::FromInteger(21), {}, u"k5"},
      {"three values over two fields", u"Channel;Name",
       Variant::FromArray({Str(u"c2"), Str(u"gamma"), Str(u"ignored")}), {}, u"k4"},
      {"array over a partial text", u"Channel;Name", Variant::FromArray({Str(u"c1"), Str(u"be")}),
       {host::loPartialKey}, u"k3"},
      {"no values", u"Name", Variant::FromArray({}), {host::loPartialKey}, nullptr},
      {"no row", u"Name", Str(u"omega"), {}, nullptr},
  };
  TQRVTable* T = Filled();
  for (const Case& C : Cases) {
    T->Last();
    const bool Found = T->Locate(C.Fields, C.Values, C.Options);
    EXPECT_EQ(Found, C.Key != nullptr) << C.Label;
    EXPECT_EQ(KeyAt(*T), C.Key != nullptr ? C.Key : u"k6") << C.Label;
    // Stepping after the Locate shows the cursor really moved: Eof follows only a miss (which left
    // it on k6) or a hit on k6.
    T->Next();
    EXPECT_EQ(T->Eof(), C.Key == nullptr || std::u16string(C.Key) == u"k6") << C.Label;
  }
}

TEST_F(FilterTest, LocateRefusesBlankAndUnknownFieldNames) {
  TQRVTable* T = Filled();
  for (const char16_t* Blank : {u"", u"   "})
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { T->Locate(Blank, Str(u"x"), {}); }), u"No fields specified for locate");
  // An unknown field name surfaces as engine error 401, and the cursor stays on k1.
  EXPECT_EQ(QRVErrorOf([&] { T->Locate(u"NoSuchField", Str(u"x"), {}); }).first, 401);
  EXPECT_EQ(KeyAt(*T), u"k1");
}

TEST_F(FilterTest, LocateFiresScrollEventsOnlyAfterAHit) {
  TQRVTable* T = Filled();
  int Before = 0, After = 0;
  T->BeforeScroll = [&](host::TDataSet*) { ++Before; };
  T->AfterScroll = [&](host::TDataSet*) { ++After; };
  // A miss still fires BeforeScroll but not AfterScroll.
  EXPECT_FALSE(T->Locate(u"Name", Str(u"omega"), {}));
  EXPECT_EQ(Before, 1);
  EXPECT_EQ(After, 0);
  EXPECT_TRUE(T->Locate(u"Name", Str(u"delta"), {}));
  EXPECT_EQ(Before, 2);
  EXPECT_EQ(After, 1);
}

// A calculated Label field is added next to three persistent fields. Lookup returns null on a
// miss, a single value for one field, and an array in the listed order when several fields are
// named; the array includes the calculated field.
TEST_F(FilterTest, LookupReadsWithoutMovingAndIncludesCalculatedFields) {
  Filled()->Close();
  TQRVTable* T = NewTable(u"VideoList");
  // Update reads the table's field definitions, and fields are then created for three columns
  // only.
  T->FieldDefs().Update();
  for (const char16_t* Name : {u"VideoKey", u"Name", u"Channel"}) T->FieldDefs().Find(Name).CreateField(T);
  auto* Label = TComponent::Create<host::TStringField>(T);
  Label->SetFieldName(u"Label");
  Label->SetSize(30);
  Label->SetFieldKind(host::fkCalculated);
  Label->SetDataSet(T);
  T->OnCalcFields = [](host::TDataSet* D) {
    D->FieldByName(u"Label")->SetAsString(u"[" + D->FieldByName(u"Name")->AsString() + u"]");
  };
  T->Open();
  T->Next();
  T->Next();
  ASSERT_EQ(KeyAt(*T), u"k3");

  EXPECT_TRUE(T->Lookup(u"VideoKey", Str(u"k9"), u"Name").IsNull());
  EXPECT_EQ(KeyAt(*T), u"k3");
  // The current record's calculated value is still its own after a failed Lookup.
  EXPECT_EQ(Text(*T, u"Label"), u"[beta]");

  Variant One = T->Lookup(u"Name", Str(u"gamma"), u"VideoKey");
  EXPECT_EQ(One.AsUnicodeString(), u"k4");
  Variant Many = T->Lookup(u"VideoKey", Str(u"k6"), u"Name;Label;Channel");
  ASSERT_EQ(Many.Elements().size(), 3u);
  EXPECT_EQ(Many.Elements()[0].AsUnicodeString(), u"delta");
  EXPECT_EQ(Many.Elements()[1].AsUnicodeString(), u"[delta]");
  EXPECT_EQ(Many.Elements()[2].AsUnicodeString(), u"c2");
  // Nothing moved: neither the record nor its neighbours.
  EXPECT_EQ(KeyAt(*T), u"k3");
  // After Lookup has visited k6, the current record still shows its own calculated value,
  // "[beta]", not k6's.
  EXPECT_EQ(Text(*T, u"Label"), u"[beta]");
  T->Next();
  EXPECT_EQ(KeyAt(*T), u"k4");
}

// ---------------------------------------------------------------------------
// Record numbers

TEST_F(FilterTest, SequenceFieldGivesRecordNumbersAndMovesThroughItsEvent) {
  // Without a sequence field RecNo is 0. Name (a text) and ID (an identity column) are both
  // refused with the same message.
  TQRVTable* T = Filled();
  EXPECT_FALSE(T->IsSequenced());
  EXPECT_EQ(T->RecNo(), 0);
  // A text and an identity column are no Integer fields.
  for (const char16_t* Name : {u"Name", u"ID"})
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { T->SetSequenceFieldName(Name); }),
              u"A sequence field must have an Integer field type");
  EXPECT_FALSE(T->IsSequenced());

  T->SetSequenceFieldName(u"M3UFileID");
  EXPECT_TRUE(T->IsSequenced());
  EXPECT_EQ(T->SequenceField(), T->FieldByName(u"M3UFileID"));
  // RecNo now reads the field's value (10 for k1, 12 for k2), not the row's position.
  EXPECT_EQ(T->RecNo(), 10);
  T->Next();
  EXPECT_EQ(T->RecNo(), 12);
  // An unknown name keeps the field in force.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { T->SetSequenceFieldName(u"Nothing"); }), u"Field 'Nothing' not found");
  EXPECT_EQ(T->SequenceField(), T->FieldByName(u"M3UFileID"));
  // The same name in other letters changes nothing.
  T->SetSequenceFieldName(u"m3ufileid");
  EXPECT_EQ(T->RecNo(), 12);

  std::vector<int32_t> Asked;
  // SetRecNo hands the wanted value to this event, and the handler chooses where to move; here it
  // locates the row by M3UFileID.
  T->OnSetSequence = [&](TQRVDataSet* D, int32_t Value) {
    Asked.push_back(Value);
    D->Locate(u"M3UFileID", Variant::FromInteger(Value), {});
  };
  T->SetRecNo(21);
  EXPECT_EQ(Asked, (std::vector<int32_t>{21}));
  EXPECT_EQ(KeyAt(*T), u"k5");
  EXPECT_EQ(T->RecNo(), 21);
  // Asking for the value already current does not call the event again.
  T->SetRecNo(21);
  EXPECT_EQ(Asked.size(), 1u);
  // Closing lets go of the field.
  T->Close();
  T->Open();
  EXPECT_FALSE(T->IsSequenced());
}

TEST_F(FilterTest, WithoutASequenceFieldRecNoMovesThroughTheCursor) {
  TQRVTable* T = Filled();
  // Without a sequence field, SetRecNo counts rows in cursor order, so 4 reaches k4. The following
  // Next proves the cursor itself moved.
  T->SetRecNo(4);
  EXPECT_EQ(KeyAt(*T), u"k4");
  T->Next();
  EXPECT_EQ(KeyAt(*T), u"k5");
  T->SetRecNo(1);
  EXPECT_EQ(KeyAt(*T), u"k1");
}

}  // namespace
}  // namespace qrv::test
