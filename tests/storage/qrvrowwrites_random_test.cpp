// Randomised row writes against a model: inserts, key and non-key
// updates and deletes on a table with a primary key, a unique key that
// allows NULLs, a plain and a text index. Every refusal (NOT NULL,
// duplicate keys) is predicted by the model; at intervals and after
// reopening, every index walk equals the model, every row's entries
// verify and the files verify clean.
//
// The seed is fixed and printed on failure. VANTREL_ROWWRITES_OPERATIONS
// sets the number of operations (a soak); the default keeps the test to
// seconds under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvrowwrites_util.h"
#include "storage/table_file_test_util.h"

namespace qrv::test {
namespace {

// Fixed so that every run draws the same operations; the test traces it so that a failure can be
// replayed.
constexpr uint32_t Seed = 40'2026'1212;

// One expected row, kept in Model under its K: an empty U stands for NULL, and Number is the row
// number the insert returned, which later reads, updates and deletes use to reach the stored row.
struct TModelRow {
  std::optional<int32_t> U;
  std::u16string P;
  std::u16string T;
  int32_t Number = 0;
};

class RandomRowWritesTest : public TempDirTest {
 protected:
  static constexpr int32_t PKIndex = 0;

  // Resolves the table, its manager and the index positions from the current fixture. It runs
  // after Create and again after the reopen, when the earlier pointers belonged to a destroyed
  // fixture.
  void Open() {
    Table = FindTable(*F, u"RT");
    M = &OpenTable(*F, *Table);
    UIndex = Table->Constraints().GetConstraint(1)->EnforcingIndex()->Position();
    PIndex = Table->Indexes().FindByName(u"PIx", true)->Position();
    TIndex = Table->Indexes().FindByName(u"TIx", true)->Position();
  }
  // The spec's columns follow the system column at position 0, so K, U, P and T sit at positions 1
  // to 4, which Fill, Step and the walks use directly.
  void Create() {
    TableSpec S;
    S.Name = u"RT";
    S.Integer(u"K").Required = true;
    S.Integer(u"U");
    S.VarChar(u"P", 20);
    S.VarChar(u"T", 100);
    S.Key(ctPrimaryKey, u"PK", {u"K"});
    S.Key(ctUnique, u"UQ", {u"U"});
    S.Index(u"PIx", itIndex, {u"P"});
    S.Index(u"TIx", itTextIndex, {u"T"});
    CreateTable(*F, S);
    Open();
  }

  // Only twelve words, so P values and text words repeat across rows and the indexes hold
  // duplicate entries.
  std::u16string Word() {
    static const char16_t* Words[] = {u"amber", u"birch", u"cedar", u"delta", u"ember", u"fjord",
                                      u"gale",  u"heron", u"iris",  u"juniper", u"kestrel", u"larch"};
    return Words[Random() % 12];
  }
  std::u16string Text() {
    std::u16string Result;
    const uint32_t Count = Random() % 5;
    for (uint32_t I = 0; I < Count; ++I) {
      if (!Result.empty()) Result += u' ';
      Result += Word();
    }
    return Result;
  }
  // NULL three times in ten, otherwise 1 to 400; the narrow range makes clashes with existing U
  // values frequent, so the duplicate refusal is reached often.
  std::optional<int32_t> RandomU() {
    if (Random() % 10 < 3) return std::nullopt;
    return static_cast<int32_t>(Random() % 400 + 1);
  }
  // NULL never counts, so any number of rows may hold a NULL U. Inserts pass ExceptK 0, which
  // matches no key since keys are drawn from 1 to 3000.
  bool UTaken(const std::optional<int32_t>& U, int32_t ExceptK) {
    if (!U) return false;
    for (const auto& [K, Row] : Model)
      if (K != ExceptK && Row.U == U) return true;
    return false;
  }
  // Sets U, P and T only; K is left to the caller, so a non-key update keeps the stored key.
  void Fill(TQRVRowValues& Row, const TModelRow& R) {
    if (R.U)
      Row.Items(2)->SetAsInteger(*R.U);
    else
      Row.Items(2)->SetNull(true);
    Row.Items(3)->SetAsString(R.P);
    Row.Items(4)->SetAsString(R.T);
  }
  // Runs Write, expecting the error code (0: none).
  void Expect(int32_t Code, const std::function<void()>& Write) {
    int32_t Got = 0;
    std::string Message;
    try {
      Write();
    } catch (const EQRVException& E) {
      Got = E.ErrorCode();
      Message = Utf8(E.ErrorMsg());
    }
    // A failed assertion returns from Expect only; Step then goes on, and the test loop stops on
    // HasFatalFailure.
    ASSERT_EQ(Got, Code) << "operation " << Operation << ": " << Message;
  }

  // With an empty model the step always inserts; otherwise Kind 0 to 3 inserts, 4 and 5 delete, 6
  // and 7 change the key, and 8 and 9 change other columns. Model changes only when the write was
  // expected to succeed.
  void Step() {
    const uint32_t Kind = Model.empty() ? 0 : Random() % 10;
    if (Kind < 4) {
      // Insert, sometimes without its key.
      const bool NoKey = Random() % 20 == 0;
      const int32_t K = static_cast<int32_t>(Random() % 3000 + 1);
      TModelRow R{RandomU(), Word(), Text(), 0};
      RowBuffer Row(*M);
      if (!NoKey) Row[1].SetAsInteger(K);
      Fill(*Row, R);
      // A missing K, a key already in Model or a U held by any row each predict 1004; inserting K
      // 12 while 12 is in Model expects 1004 and leaves Model untouched.
      const int32_t Code = NoKey || Model.count(K) != 0 || UTaken(R.U, 0) ? 1004 : 0;
      WrittenRow Written;
      Expect(Code, [&] { Written = InsertValues(*M, *Row); });
      if (Code == 0) {
        R.Number = Written.Number;
        Model[K] = R;
      }
      return;
    }
    auto It = Model.begin();
    std::advance(It, static_cast<std::ptrdiff_t>(Random() % Model.size()));
    const int32_t K = It->first;
    TModelRow R = It->second;
    // Read as stored with nothing marked modified, so the update writes only what is changed after
    // this line.
    StoredRow Row(*M, R.Number);
    if (Kind < 6) {
      StoredRow& Stored = Row;
      Expect(0, [&] { Stored.Delete(*M); });
      Model.erase(It);
      return;
    }
    if (Kind < 8) {
      // Key update.
      const int32_t NewK = static_cast<int32_t>(Random() % 3000 + 1);
      Row[1].SetAsInteger(NewK);
      // A NewK equal to K is still written and must succeed; the model then stays as it is.
      const int32_t Code = NewK != K && Model.count(NewK) != 0 ? 1004 : 0;
      Expect(Code, [&] { Row.Update(*M); });
      if (Code == 0 && NewK != K) {
        Model.erase(It);
        // R keeps its Number because the row is expected to stay at the same row number;
        // CheckAgainstModel checks this by reading column 1 of that row.
        Model[NewK] = R;
      }
      return;
    }
    // Non-key columns: the unique one now and then, the others often.
    TModelRow New = R;
    if (Random() % 3 == 0) New.U = RandomU();
    if (Random() % 2 == 0) New.P = Word();
    New.T = Random() % 2 == 0 ? Text() : R.T;
    Fill(*Row, New);
    // Only a changed, non-NULL U can clash, and UTaken skips this row's own key.
    const int32_t Code = New.U != R.U && UTaken(New.U, K) ? 1004 : 0;
    Expect(Code, [&] { Row.Update(*M); });
    if (Code == 0) It->second = New;
  }

  // The source column's values of every entry of index Index, in order.
  std::vector<std::u16string> Walk(int32_t Index, int32_t Column) {
    std::vector<std::u16string> Result;
    TQRVTableReadScope Scope(*M);
    M->CheckForChanges(false);
    RowBuffer Row(*M);
    for (bool More = M->FirstRowByIndex(*Row.Row, Index); More; More = M->NextRowByIndex(*Row.Row, Index)) {
      Row->SetRow(Row.Row.get());
      // NULL is rendered as <null>, matching the expected lists in CheckAgainstModel.
      Result.push_back(Row[Column].Null() ? u"<null>" : Row[Column].AsString());
    }
    return Result;
  }
  void CheckAgainstModel() {
    SCOPED_TRACE(testing::Message() << "after operation " << Operation);
    std::vector<std::u16string> Keys, Us, Ps;
    std::multiset<std::u16string> SortedPs;
    int32_t Words = 0;
    std::vector<int32_t> NullUs;
    std::multiset<int32_t> SortedUs;
    for (const auto& [K, R] : Model) {
      // Model orders K numerically, like the primary-key index, and both sides become text only
      // afterwards, so 9 precedes 10 in both.
      Keys.push_back(IntToText(K));
      if (R.U)
        SortedUs.insert(*R.U);
      else
        NullUs.push_back(0);
      SortedPs.insert(R.P);
      TQRVIndex* Text = Table->Indexes().GetIndex(TIndex);
      // Counts per row the words the text index would hold, so the text walk is compared by size
      // only.
      Words += Text->BuildWordList(R.T, false)->NumWords();
    }
    // The unique index is expected to list all NULLs first, then the values in ascending order.
    for (size_t I = 0; I < NullUs.size(); ++I) Us.push_back(u"<null>");
    for (int32_t U : SortedUs) Us.push_back(IntToText(U));
    Ps.assign(SortedPs.begin(), SortedPs.end());
    ASSERT_EQ(Walk(PKIndex, 1), Keys);
    ASSERT_EQ(Walk(UIndex, 2), Us);
    ASSERT_EQ(Walk(PIndex, 3), Ps);
    ASSERT_EQ(static_cast<int32_t>(Walk(TIndex, 1).size()), Words);
    TQRVTableReadScope Scope(*M);
    M->CheckForChanges(false);
    for (const auto& [K, R] : Model) {
      StoredRow Row(*M, R.Number);
      ASSERT_EQ(Row[1].AsInteger(), K);
      for (int32_t I : {PKIndex, UIndex, PIndex}) ASSERT_TRUE(M->VerifyIndexKey(*Row, R.Number, I)) << K << " " << I;
      ASSERT_TRUE(M->VerifyTextIndexKeys(*Row, R.Number, TIndex)) << K;
    }
    ASSERT_EQ(M->RowCount(), static_cast<int32_t>(Model.size()));
    for (TQRVTableFileManager* File : M->FileSet()) {
      bool Found = true;
      // Found starts true, so the next assertion also proves that Verify reset it.
      ASSERT_TRUE(File->Verify(Found, false));
      ASSERT_FALSE(Found) << Utf8(File->FullFileName());
    }
  }
  // Every random choice goes through this one engine, so Seed fixes the whole run.
  uint32_t Random() { return static_cast<uint32_t>(Generator()); }

  std::mt19937 Generator{Seed};
  std::unique_ptr<StorageFixture> F;
  TQRVBaseTable* Table = nullptr;
  TQRVTableManager* M = nullptr;
  int32_t UIndex = 0;
  int32_t PIndex = 0;
  int32_t TIndex = 0;
  std::map<int32_t, TModelRow> Model;
  int32_t Operation = 0;
};

TEST_F(RandomRowWritesTest, ModelAgreesThroughInsertsUpdatesDeletesAndReopening) {
  SCOPED_TRACE(testing::Message() << "seed " << Seed);
  // The variable overrides 3000; a non-numeric or non-positive value gives 1 operation.
  int32_t Operations = 3000;
  if (const char* Soak = std::getenv("VANTREL_ROWWRITES_OPERATIONS")) Operations = std::max(1, std::atoi(Soak));
  // About ten checks per run: 3000 operations check every 300; below 10 operations Interval is 1
  // and every step is checked.
  const int32_t Interval = std::max(1, Operations / 10);
  F = std::make_unique<StorageFixture>(Path("db"));
  Create();
  for (Operation = 1; Operation <= Operations; ++Operation) {
    Step();
    // A fatal failure inside Step only leaves Step, so the loop must stop here.
    if (HasFatalFailure()) return;
    if (Operation % Interval == 0) {
      CheckAgainstModel();
      if (HasFatalFailure()) return;
    }
  }
  // Reopened by a new session: everything came from the files.
  F.reset();
  StorageFixtureOptions Options;
  Options.Build = false;
  F = std::make_unique<StorageFixture>(Path("db"), Options);
  // Open resolves everything again from the new fixture, so the check sees only what the files
  // held.
  Open();
  CheckAgainstModel();
}

}  // namespace
}  // namespace qrv::test
