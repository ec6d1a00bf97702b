// Random sequences of filter switches, filter texts, record filters,
// searches, locates and cached edits on a table component, checked after
// every step against a map of the rows and of the subset on view.
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qrvhost_dataset.h"
#include "platform/qrvplatform_text.h"
#include "tests/components/qrvcomps_tablefixture.h"
#include "tests/helpers/qrvsoak.h"

namespace qrv::test {
namespace {

// One row as the test expects it; ModelRows keys it by VideoKey, and since std::map iterates in
// ascending key order, every expected list comes out sorted by key.
struct ModelRow {
  std::u16string Name;
  std::u16string Channel;
};
using ModelRows = std::map<std::u16string, ModelRow>;

// Pairs a filter text handed to SetFilter with a predicate that gives the same verdict on a
// ModelRow, so the table and the model can be filtered alike; for example "Name = 'a*'" matches
// the predicate starts_with(u"a").
struct FilterChoice {
  std::u16string Text;
  std::function<bool(const ModelRow&)> Accepts;
};

class FilterModelTest : public TableTest {};

TEST_F(FilterModelTest, StepsAgreeWithAMapOfTheRowsAndOfTheView) {
  // A fixed seed replays the same sequence of steps on every run, and the trace prints it so a
  // failure can be reproduced.
  const uint32_t Seed = 1091;
  const int Steps = SoakOr(120, 2000);
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937 Random(Seed);
  // Reduces the generator's output modulo N, so Pick(6) yields 0 to 5.
  auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<uint32_t>(N)); };

  const std::vector<FilterChoice> Choices = {
      {u"", [](const ModelRow&) { return true; }},
      {u"Channel = 'c1'", [](const ModelRow& R) { return R.Channel == u"c1"; }},
      {u"Channel = 'c2'", [](const ModelRow& R) { return R.Channel == u"c2"; }},
      {u"Name = 'a*'", [](const ModelRow& R) { return R.Name.starts_with(u"a"); }},
  };
  // The record filter: names of even length.
  auto RecordAccepts = [](const ModelRow& R) { return R.Name.size() % 2 == 0; };
  // The lengths run 1, 2, 3, 1, 2, 3, so the record filter passes only "ab" and "bc".
  const std::vector<std::u16string> Names = {u"a", u"ab", u"abc", u"b", u"bc", u"bcd"};
  // Builds "k" plus two digits, e.g. Key(7) = "k07" and Key(11) = "k11"; for N below 100 the zero
  // padding keeps string order equal to numeric order.
  auto Key = [](int N) {
    std::u16string K = u"k";
    K += static_cast<char16_t>(u'0' + N / 10);
    K += static_cast<char16_t>(u'0' + N % 10);
    return K;
  };

  // Twelve rows with random names and channels go both into the table and into Stored, which holds
  // keys k00 to k11.
  TQRVTable* T = OpenTable(u"VideoList");
  ModelRows Stored;
  for (int I = 0; I < 12; ++I) {
    ModelRow R{Names[static_cast<size_t>(Pick(6))], Pick(2) == 0 ? u"c1" : u"c2"};
    AppendVideo(*T, Key(I), R.Name, R.Channel);
    Stored[Key(I)] = R;
  }

  // The model's copy of the table state: Filtered mirrors SetFiltered, Choice indexes the last
  // filter text set, and RecordFilter tells whether the handler is installed.
  bool Filtered = false;
  size_t Choice = 0;
  bool RecordFilter = false;
  bool Caching = false;
  // While caching, Cache models the rows the table shows, and CacheStart keeps Cache as it was at
  // BeginCachedUpdates so that apply can tell which rows were deleted.
  ModelRows Cache;
  ModelRows CacheStart;

  // While caching, the table must report itself unfiltered (the assertion after each step checks
  // this), so every cached row counts as on view; otherwise a row shows when it passes the text
  // predicate and, if set, the record filter.
  auto InView = [&](const ModelRow& R) {
    if (Caching || !Filtered) return true;
    return Choices[Choice].Accepts(R) && (!RecordFilter || RecordAccepts(R));
  };
  auto Expected = [&] {
    std::vector<std::u16string> Keys;
    for (const auto& [K, R] : Caching ? Cache : Stored)
      if (InView(R)) Keys.push_back(K);
    return Keys;
  };
  // The handler mirrors RecordAccepts but reads Name from the dataset it is given, so the table
  // decides on its own data.
  auto SetRecordFilter = [&](bool On) {
    RecordFilter = On;
    if (On)
      T->SetOnFilterRecord([&](host::TDataSet* D, bool& Accept) {
        Accept = D->FieldByName(u"Name")->AsString().size() % 2 == 0;
      });
    else
      T->SetOnFilterRecord(nullptr);
  };

  // The next unused key number; the initial rows took 0 to 11.
  int NextKey = 12;
  // The steps so far, for a failure's message.
  std::string Log;
  for (int Step = 0; Step < Steps; ++Step) {
    // Actions 7 to 9, the cached edits, are drawn only while caching.
    const int Action = Pick(Caching ? 10 : 7);
    std::string What;
    switch (Action) {
      case 0:
        // Actions 0 to 2 do nothing while caching, but What still names them in the log.
        What = "switch filtered";
        // While caching the filter state rests aside.
        if (Caching) break;
        Filtered = !Filtered;
        T->SetFiltered(Filtered);
        break;
      case 1:
        What = "filter text";
        if (Caching) break;
        Choice = static_cast<size_t>(Pick(static_cast<int>(Choices.size())));
        T->SetFilter(Choices[Choice].Text);
        break;
      case 2:
        What = "record filter";
        if (Caching) break;
        SetRecordFilter(!RecordFilter);
        break;
      case 3: {
        What = "locate";
        // Draws from 0 to NextKey + 1, so up to two keys never exist; together with deleted keys
        // this exercises failing locates.
        const std::u16string K = Key(Pick(NextKey + 2));
        const ModelRows& Rows = Caching ? Cache : Stored;
        auto It = Rows.find(K);
        const bool Visible = It != Rows.end() && InView(It->second);
        // The key under the cursor before the call, or empty when there are no rows; a failed
        // Locate must leave the cursor here.
        const std::u16string Before = T->IsEmpty() ? u"" : T->FieldByName(u"VideoKey")->AsString();
        EXPECT_EQ(T->Locate(u"VideoKey", Str(K), {}), Visible) << What << " step " << Step;
        EXPECT_EQ(T->IsEmpty() ? u"" : T->FieldByName(u"VideoKey")->AsString(), Visible ? K : Before)
            << What << " step " << Step;
        break;
      }
      case 4: {
        What = "find first and next";
        if (Caching) break;
        // Unfiltered, the searches follow the text (and record filter).
        const bool SavedFiltered = Filtered;
        // The matches ignore Filtered, because the find calls apply the filter text and record
        // filter even when filtering is off, and they must leave Filtered as it was.
        std::vector<std::u16string> Matches;
        for (const auto& [K, R] : Stored)
          if (Choices[Choice].Accepts(R) && (!RecordFilter || RecordAccepts(R))) Matches.push_back(K);
        std::vector<std::u16string> Found;
        if (T->FindFirst()) {
          Found.push_back(T->FieldByName(u"VideoKey")->AsString());
          while (T->FindNext()) Found.push_back(T->FieldByName(u"VideoKey")->AsString());
        }
        EXPECT_EQ(Found, Matches) << What << " step " << Step;
        EXPECT_EQ(T->Filtered(), SavedFiltered);
        std::vector<std::u16string> Back;
        if (T->FindLast()) {
          // Walking backwards from FindLast, each key is inserted at the front, so Back ends up in
          // ascending order and compares directly with Matches.
          Back.insert(Back.begin(), T->FieldByName(u"VideoKey")->AsString());
          while (T->FindPrior()) Back.insert(Back.begin(), T->FieldByName(u"VideoKey")->AsString());
        }
        EXPECT_EQ(Back, Matches) << What << " step " << Step;
        break;
      }
      case 5:
      case 6:
        if (Caching) {
          What = Action == 5 ? "apply" : "cancel";
          if (Action == 5) {
            T->ApplyCachedUpdates();
            // The cache held the rows on view: those it lost go, the rest
            // take its values; rows out of view stay as they were.
            for (const auto& [K, R] : CacheStart)
              if (!Cache.contains(K)) Stored.erase(K);
            for (const auto& [K, R] : Cache) Stored[K] = R;
          } else {
            // Cancel leaves Stored as it was; Cache is simply dropped.
            T->CancelCachedUpdates();
          }
          Caching = false;
        } else {
          What = "begin caching";
          // The cache starts with the rows currently on view, which are the rows the cached
          // updates can reach.
          Cache.clear();
          for (const auto& [K, R] : Stored)
            if (InView(R)) Cache[K] = R;
          CacheStart = Cache;
          T->BeginCachedUpdates();
          Caching = true;
        }
        break;
      case 7: {
        What = "cached insert";
        // The post-increment gives each insert a key not used before.
        const std::u16string K = Key(NextKey++);
        ModelRow R{Names[static_cast<size_t>(Pick(6))], Pick(2) == 0 ? u"c1" : u"c2"};
        AppendVideo(*T, K, R.Name, R.Channel);
        Cache[K] = R;
        break;
      }
      case 8: {
        What = "cached rename";
        if (T->IsEmpty()) break;
        // Renames the row under the cursor in both the table and the model.
        const std::u16string K = T->FieldByName(u"VideoKey")->AsString();
        const std::u16string Name = Names[static_cast<size_t>(Pick(6))];
        T->Edit();
        T->FieldByName(u"Name")->SetAsString(Name);
        T->Post();
        Cache[K].Name = Name;
        break;
      }
      case 9: {
        What = "cached delete";
        if (T->IsEmpty()) break;
        // The model entry is removed before Delete, because afterwards the cursor rests on another
        // row.
        Cache.erase(T->FieldByName(u"VideoKey")->AsString());
        T->Delete();
        break;
      }
    }
    // Accumulates "step:what; " entries, so a failing assertion prints the whole history.
    Log += std::to_string(Step) + ":" + What + "; ";
    ASSERT_EQ(T->Filtered(), Filtered && !Caching) << Log;
    ASSERT_EQ(ShownKeys(*T), Expected()) << Log << " filter " << platform::Utf16ToUtf8(Choices[Choice].Text)
                                        << " record filter " << RecordFilter;
  }
  // Leaves no cached updates pending when the loop ends while caching.
  if (Caching) T->CancelCachedUpdates();
}

}  // namespace
}  // namespace qrv::test
