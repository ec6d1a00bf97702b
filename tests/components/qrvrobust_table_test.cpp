// Long seeded sequences of operations on table components over a small
// table, checked after every step against a model: a std::map from the
// primary key to the row. The table "Robust" has a text primary key "K",
// a text column "T", an integer column "N" that may be NULL, and the
// non-unique index "ByN" on "N".
//
// Each step runs one operation on one component and then checks its
// current record against the model and, through a component of another
// session refreshed first, the whole table in the active index's order.
// VANTREL_SOAK=1 runs many more steps and seeds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_table.h"
#include "engine/qrvcursor.h"
#include "foundation/qrvclock.h"
#include "platform/qrvhost_dataset.h"
#include "platform/qrvplatform_text.h"
#include "tests/components/qrvcomps_tablefixture.h"
#include "tests/helpers/qrvrecordingclock.h"
#include "helpers/qrvsoak.h"
#include "helpers/qrvtesttext.h"

namespace qrv::test {
namespace {

using host::dsBrowse;
using host::dsEdit;
using host::dsInsert;
using host::TBookmark;
using host::Variant;

using ::qrv::test::Utf8;

TableSpec RobustSpec() {
  TableSpec Spec;
  Spec.Name = u"Robust";
  Spec.VarChar(u"K", 8).Required = true;
  Spec.VarChar(u"T", 20);
  Spec.Integer(u"N");
  Spec.Key(ctPrimaryKey, u"RobustKey", {u"K"});
  Spec.Index(u"ByN", itIndex, {u"N"});
  return Spec;
}

struct Row {
  std::u16string T;
  std::optional<int32_t> N;
  // Which inserted row this is: edits, also of the key, keep it.
  int32_t Id = 0;
};

std::string Show(const std::u16string& K, const Row& R) {
  return Utf8(K) + "/" + Utf8(R.T) + "/" + (R.N ? std::to_string(*R.N) : std::string("null"));
}

// NULL sorts before every number.
bool NLess(const std::optional<int32_t>& A, const std::optional<int32_t>& B) {
  if (!A) return B.has_value();
  return B && *A < *B;
}

// The record a component stands on.
std::optional<std::pair<std::u16string, Row>> CurrentOf(TQRVTable& Table) {
  if (Table.IsEmpty()) return std::nullopt;
  Row R;
  host::TField* T = Table.FieldByName(u"T");
  host::TField* N = Table.FieldByName(u"N");
  R.T = T->IsNull() ? u"<null>" : T->AsString();
  if (!N->IsNull()) R.N = N->AsInteger();
  return std::make_pair(Table.FieldByName(u"K")->AsString(), R);
}

class RobustTableTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    CreateSpecTable(dynamic_cast<TQRVLocalDatabaseManager&>(*FWorld.Database->Handle()), RobustSpec());
  }
};

// One writing component and what the model says it shows.
struct View {
  TQRVTable* Table = nullptr;
  std::string Name;
  std::u16string Index;  // "" is the primary key
  // Range bounds on the active index's column, inclusive.
  bool Ranged = false;
  std::u16string LoK, HiK;
  int32_t LoN = 0, HiN = 0;
  std::optional<std::u16string> Cur;
  // The number of the current record as last seen.
  std::optional<int32_t> SeenN;
  struct Mark {
    TBookmark Bytes;
    std::u16string K;
    std::optional<int32_t> N;
    int32_t Id = 0;
  };
  std::vector<Mark> Marks;
};

class Driver {
 public:
  Driver(std::vector<View> Views, TQRVTable& Observer, uint32_t Seed) : FViews(std::move(Views)), FObserver(Observer), FRandom(Seed) {}

  void Run(int32_t Steps) {
    for (FStep = 0; FStep < Steps && !::testing::Test::HasFailure(); ++FStep) {
      View& V = FViews[Pick(static_cast<int32_t>(FViews.size()))];
      try {
        if (FViews.size() > 1 && &V != FLast) {
          // Another component wrote since this one last looked.
          Note(V, "Refresh");
          V.Table->Refresh();
          AfterRefresh(V);
        } else {
          Step(V);
        }
        FLast = &V;
        Check(V);
      } catch (const EQRVError& E) {
        ADD_FAILURE() << "error " << E.ErrorCode() << " " << Utf8(E.Message()) << Trail();
      } catch (const std::exception& E) {
        ADD_FAILURE() << E.what() << Trail();
      }
    }
  }

  int32_t Inserted() const { return FNextId; }

 private:
  int32_t Pick(int32_t Count) { return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(Count)); }
  bool Chance(int32_t Percent) { return Pick(100) < Percent; }
  std::u16string RandomKey() {
    const int32_t I = Pick(30);
    std::u16string K = u"k";
    K += static_cast<char16_t>(u'0' + I / 10);
    K += static_cast<char16_t>(u'0' + I % 10);
    return K;
  }
  std::optional<int32_t> RandomN() {
    if (Chance(10)) return std::nullopt;
    return Pick(8);
  }
  std::u16string RandomText() { return u"t" + platform::Utf8ToUtf16(std::to_string(Pick(1000))); }

  void Note(View& V, const std::string& What) {
    std::ostringstream S;
    S << "step " << FStep << " on " << V.Name << ": " << What;
    FLog.push_back(S.str());
    if (FLog.size() > 12) FLog.erase(FLog.begin());
  }
  std::string Trail() const {
    std::string Result;
    for (const std::string& L : FLog) Result += "\n  " + L;
    return Result;
  }

  bool Visible(const View& V, const std::u16string& K) const {
    if (!V.Ranged) return true;
    if (V.Index.empty()) return FModel.count(K) && V.LoK <= K && K <= V.HiK;
    auto It = FModel.find(K);
    if (It == FModel.end()) return false;
    const Row& R = It->second;
    return R.N && V.LoN <= *R.N && *R.N <= V.HiN;
  }

  // The rows V shows, in its index's order as the observer reads it
  // (equal numbers of "ByN" in an order of the engine's choosing), checked
  // against the model.
  std::vector<std::u16string> Order(View& V) {
    std::vector<std::u16string> Result;
    for (const std::u16string& K : Scan(V.Index))
      if (Visible(V, K)) Result.push_back(K);
    return Result;
  }

  // Every row through the observer after a refresh, in the order of Index.
  std::vector<std::u16string> Scan(const std::u16string& Index) {
    if (FObserver.IndexName() != Index) FObserver.SetIndexName(Index);
    FObserver.Refresh();
    std::vector<std::u16string> Keys;
    std::map<std::u16string, Row> Seen;
    FObserver.First();
    while (!FObserver.Eof()) {
      auto C = CurrentOf(FObserver);
      if (!C) break;
      Keys.push_back(C->first);
      Seen[C->first] = C->second;
      FObserver.Next();
      if (Keys.size() > FModel.size() + 5) break;
    }
    EXPECT_EQ(Keys.size(), FModel.size()) << Trail();
    EXPECT_EQ(Seen.size(), FModel.size()) << "a key read twice" << Trail();
    for (const auto& [K, R] : FModel) {
      auto It = Seen.find(K);
      if (It == Seen.end()) {
        ADD_FAILURE() << "missing " << Show(K, R) << Trail();
        continue;
      }
      EXPECT_EQ(It->second.T, R.T) << Utf8(K) << Trail();
      EXPECT_EQ(It->second.N, R.N) << Utf8(K) << Trail();
    }
    for (const auto& [K, R] : Seen)
      if (!FModel.count(K)) ADD_FAILURE() << "extra " << Show(K, R) << Trail();
    for (size_t I = 1; I < Keys.size(); ++I) {
      const std::u16string& A = Keys[I - 1];
      const std::u16string& B = Keys[I];
      if (!Seen.count(A) || !Seen.count(B)) continue;
      if (Index.empty())
        EXPECT_LT(A, B) << "primary key order" << Trail();
      else
        EXPECT_FALSE(NLess(Seen[B].N, Seen[A].N)) << Utf8(A) << " before " << Utf8(B) << Trail();
    }
    return Keys;
  }

  // The component's current record against the model.
  void Check(View& V) {
    auto C = CurrentOf(*V.Table);
    EXPECT_EQ(V.Table->State(), dsBrowse) << Trail();
    if (!V.Cur) {
      EXPECT_FALSE(C.has_value()) << "stands on " << (C ? Show(C->first, C->second) : "") << Trail();
    } else if (!C) {
      ADD_FAILURE() << "no record, expected " << Utf8(*V.Cur) << Trail();
    } else {
      V.SeenN = C->second.N;
      EXPECT_EQ(Utf8(C->first), Utf8(*V.Cur)) << Trail();
      auto It = FModel.find(C->first);
      if (It == FModel.end()) {
        ADD_FAILURE() << "stands on a row the model lacks: " << Show(C->first, C->second) << Trail();
      } else {
        EXPECT_EQ(Utf8(C->second.T), Utf8(It->second.T)) << Trail();
        EXPECT_EQ(C->second.N, It->second.N) << Utf8(C->first) << Trail();
      }
    }
    EXPECT_EQ(V.Table->Ranged(), V.Ranged) << Trail();
    const std::vector<std::u16string> Keys = Order(V);
    if (Chance(30)) {
      EXPECT_EQ(V.Table->RecordCount(), static_cast<int32_t>(Keys.size())) << Trail();
    }
    if (V.Cur) {
      EXPECT_NE(std::find(Keys.begin(), Keys.end(), *V.Cur), Keys.end()) << Utf8(*V.Cur) << Trail();
    }
  }

  // Where a component lands that has to settle somewhere (its record gone
  // or out of its range): on some row it shows, or nowhere when none.
  void Adopt(View& V) {
    auto C = CurrentOf(*V.Table);
    V.Cur.reset();
    if (C) V.Cur = C->first;
  }

  void AfterRefresh(View& V) {
    // The same record when it is still there.
    // A component finds its record again by the record's key in the
    // active index as it last read it: when another session moved the
    // record within that index, it lands on the entry at or after the
    // old place.
    const bool Moved = V.Cur && !V.Index.empty() && FModel.count(*V.Cur) && FModel.at(*V.Cur).N != V.SeenN;
    if (V.Cur && FModel.count(*V.Cur) && Visible(V, *V.Cur) && !Moved) return;
    // Rows where there were none: the first of them.
    if (!V.Cur) return FirstWhenNone(V);
    Adopt(V);
  }

  void Step(View& V) {
    const int32_t Op = Pick(100);
    if (Op < 16)
      AddRow(V);
    else if (Op < 28)
      EditRow(V, true);
    else if (Op < 33)
      EditRow(V, false);
    else if (Op < 42)
      DeleteRow(V);
    else if (Op < 62)
      Move(V);
    else if (Op < 72)
      Bookmarks(V);
    else if (Op < 77)
      SwitchIndex(V);
    else if (Op < 85)
      Range(V);
    else if (Op < 92)
      Find(V);
    else if (Op < 95)
      Lock(V);
    else {
      Note(V, "Refresh");
      V.Table->Refresh();
      AfterRefresh(V);
    }
  }

  void SetFields(TQRVTable& T, const std::u16string& K, const Row& R) {
    T.FieldByName(u"K")->SetAsString(K);
    T.FieldByName(u"T")->SetAsString(R.T);
    if (R.N)
      T.FieldByName(u"N")->SetAsInteger(*R.N);
    else
      T.FieldByName(u"N")->Clear();
  }

  // A post the model refuses: the duplicate key error, the component still
  // editing with the values given, and after Cancel nothing changed.
  void ExpectDuplicate(View& V, const std::u16string& K) {
    auto [Code, Message] = QRVErrorOf([&] { V.Table->Post(); });
    EXPECT_EQ(Code, 1004) << Utf8(Message) << Trail();
    EXPECT_NE(Message.find(u"Duplicate key"), std::u16string::npos) << Utf8(Message) << Trail();
    EXPECT_NE(V.Table->State(), dsBrowse) << Trail();
    EXPECT_EQ(Utf8(V.Table->FieldByName(u"K")->AsString()), Utf8(K)) << Trail();
    V.Table->Cancel();
  }

  void AddRow(View& V) {
    const bool Append = Chance(50);
    const std::u16string K = RandomKey();
    Row R{RandomText(), RandomN(), 0};
    Note(V, std::string(Append ? "Append " : "Insert ") + Show(K, R));
    if (Append)
      V.Table->Append();
    else
      V.Table->Insert();
    EXPECT_EQ(V.Table->State(), dsInsert);
    SetFields(*V.Table, K, R);
    if (FModel.count(K)) {
      ExpectDuplicate(V, K);
      // Cancel leaves an insert where it stood and an append at the end.
      if (Append) {
        const std::vector<std::u16string> Keys = Order(V);
        V.Cur.reset();
        if (!Keys.empty()) V.Cur = Keys.back();
      }
      return;
    }
    V.Table->Post();
    R.Id = ++FNextId;
    FModel[K] = R;
    if (Visible(V, K))
      V.Cur = K;
    else
      Adopt(V);
  }

  void EditRow(View& V, bool Post) {
    if (!V.Cur) return;
    const std::u16string Old = *V.Cur;
    Row R = FModel.at(Old);
    std::u16string K = Old;
    if (Chance(35)) K = RandomKey();
    R.T = RandomText();
    if (Chance(50)) R.N = RandomN();
    Note(V, std::string(Post ? "Edit+Post " : "Edit+Cancel ") + Utf8(Old) + " -> " + Show(K, R));
    V.Table->Edit();
    EXPECT_EQ(V.Table->State(), dsEdit);
    SetFields(*V.Table, K, R);
    if (!Post) {
      V.Table->Cancel();
      return;
    }
    if (K != Old && FModel.count(K)) {
      ExpectDuplicate(V, K);
      return;
    }
    V.Table->Post();
    FModel.erase(Old);
    FModel[K] = R;
    if (Visible(V, K))
      V.Cur = K;
    else
      Adopt(V);
  }

  void DeleteRow(View& V) {
    if (!V.Cur) return;
    Note(V, "Delete " + Utf8(*V.Cur));
    const std::vector<std::u16string> Before = Order(V);
    const auto At = std::find(Before.begin(), Before.end(), *V.Cur);
    V.Table->Delete();
    FModel.erase(*V.Cur);
    V.Cur.reset();
    if (At != Before.end() && At + 1 != Before.end())
      V.Cur = *(At + 1);
    else if (At != Before.end() && At != Before.begin())
      V.Cur = *(At - 1);
  }

  void Move(View& V) {
    const std::vector<std::u16string> Keys = Order(V);
    const int32_t Count = static_cast<int32_t>(Keys.size());
    int32_t Pos = -1;
    if (V.Cur) Pos = static_cast<int32_t>(std::find(Keys.begin(), Keys.end(), *V.Cur) - Keys.begin());
    const int32_t Kind = Pick(5);
    int32_t Target = Pos;
    if (Kind == 0) {
      Note(V, "First");
      V.Table->First();
      Target = 0;
      EXPECT_TRUE(V.Table->Bof()) << Trail();
    } else if (Kind == 1) {
      Note(V, "Last");
      V.Table->Last();
      Target = Count - 1;
      EXPECT_TRUE(V.Table->Eof()) << Trail();
    } else {
      const int32_t By = Kind == 2 ? 1 : Kind == 3 ? -1 : Pick(9) - 4;
      Note(V, "MoveBy " + std::to_string(By));
      if (By == 1)
        V.Table->Next();
      else if (By == -1)
        V.Table->Prior();
      else
        V.Table->MoveBy(By);
      if (Count == 0) {
        Target = -1;
      } else {
        Target = Pos + By;
        if (By > 0 && Target >= Count) {
          EXPECT_TRUE(V.Table->Eof()) << Trail();
        }
        if (By < 0 && Target < 0) {
          EXPECT_TRUE(V.Table->Bof()) << Trail();
        }
        Target = std::clamp(Target, 0, Count - 1);
      }
    }
    V.Cur.reset();
    if (Count > 0) V.Cur = Keys[static_cast<size_t>(Target)];
  }

  void Bookmarks(View& V) {
    if (V.Cur && (V.Marks.empty() || Chance(40))) {
      Note(V, "Bookmark " + Utf8(*V.Cur));
      const Row& R = FModel.at(*V.Cur);
      V.Marks.push_back({V.Table->Bookmark(), *V.Cur, R.N, R.Id});
      if (V.Marks.size() > 6) V.Marks.erase(V.Marks.begin());
      return;
    }
    if (V.Marks.empty()) return;
    const View::Mark M = V.Marks[static_cast<size_t>(Pick(static_cast<int32_t>(V.Marks.size())))];
    Note(V, "GotoBookmark " + Utf8(M.K));
    // A bookmark holds the key values of its index: the row with that
    // key, whichever it is now.
    std::optional<std::u16string> Target;
    if (V.Index.empty()) {
      if (FModel.count(M.K)) Target = M.K;
    } else {
      for (const auto& [K, R] : FModel)
        if (R.Id == M.Id && R.N == M.N) Target = K;
    }
    if (Target && !Visible(V, *Target)) Target.reset();
    if (Target) {
      EXPECT_TRUE(V.Table->BookmarkValid(M.Bytes)) << Trail();
      V.Table->GotoBookmark(M.Bytes);
      V.Cur = Target;
      return;
    }
    // The row is gone: the component goes on to the next row of the index,
    // and with none after it refuses with "Record not found", staying
    // where it was.
    std::optional<std::u16string> Next;
    if (V.Index.empty()) {
      const std::vector<std::u16string> Keys = Order(V);
      auto It = std::lower_bound(Keys.begin(), Keys.end(), M.K);
      if (It != Keys.end()) Next = *It;
    }
    std::u16string Error;
    try {
      V.Table->GotoBookmark(M.Bytes);
    } catch (const host::EDatabaseError& E) {
      Error = E.Message();
    }
    if (!V.Index.empty() || V.Ranged) {
      // Bookmarks of "ByN" hold row numbers, which new rows reuse.
      if (Error.empty()) Adopt(V);
      EXPECT_TRUE(Error.empty() || Error == u"Record not found") << Utf8(Error) << Trail();
      return;
    }
    if (Next) {
      EXPECT_EQ(Utf8(Error), "") << Trail();
      V.Cur = Next;
    } else {
      EXPECT_EQ(Utf8(Error), "Record not found") << Trail();
    }
  }

  // V locks its record: the other component, on the same record, cannot
  // edit it until V unlocks (waits between its retries counted, not
  // slept).
  void Lock(View& V) {
    if (!V.Cur || FViews.size() < 2) return;
    View& W = &V == &FViews[0] ? FViews[1] : FViews[0];
    const std::u16string K = *V.Cur;
    if (!W.Index.empty() || !Visible(W, K)) return;
    Note(V, "Lock " + Utf8(K) + ", " + W.Name + " edits it");
    V.Table->LockCurrentRecord();
    EXPECT_TRUE(V.Table->RecordIsLocked()) << Trail();
    W.Table->Refresh();
    ASSERT_TRUE(W.Table->FindKey({Variant::FromUnicodeString(K)})) << Trail();
    W.Cur = K;
    {
      RecordingClock Clock;
      TQRVScopedClockSource Scope(&Clock);
      auto [Code, Message] = QRVErrorOf([&] { W.Table->Edit(); });
      EXPECT_EQ(Code, 1005) << Utf8(Message) << Trail();
      EXPECT_EQ(W.Table->State(), dsBrowse) << Trail();
    }
    V.Table->UnlockCurrentRecord();
    EXPECT_FALSE(V.Table->RecordIsLocked()) << Trail();
    W.Table->Edit();
    EXPECT_EQ(W.Table->State(), dsEdit) << Trail();
    W.Table->Cancel();
    Check(W);
  }

  void SwitchIndex(View& V) {
    const std::u16string Index = V.Index.empty() ? u"ByN" : u"";
    Note(V, "IndexName " + Utf8(Index));
    // The range ends first: without a record the first one of the old
    // order, kept in the new one.
    V.Ranged = false;
    FirstWhenNone(V);
    V.Table->SetIndexName(Index);
    V.Index = Index;
    V.Ranged = false;
    V.Marks.clear();
    // The same record in the new order; without a range, the first
    // record when there was none.
    FirstWhenNone(V);
  }

  void FirstWhenNone(View& V) {
    if (V.Cur) return;
    const std::vector<std::u16string> Keys = Order(V);
    if (!Keys.empty()) V.Cur = Keys.front();
  }

  void Range(View& V) {
    if (V.Ranged && Chance(40)) {
      Note(V, "CancelRange");
      V.Table->CancelRange();
      V.Ranged = false;
      FirstWhenNone(V);
      return;
    }
    bool Same = false;
    if (V.Index.empty()) {
      std::u16string Lo = RandomKey(), Hi = RandomKey();
      if (Hi < Lo) std::swap(Lo, Hi);
      Note(V, "SetRange " + Utf8(Lo) + ".." + Utf8(Hi));
      Same = V.Ranged && Lo == V.LoK && Hi == V.HiK;
      V.Table->SetRange({Variant::FromUnicodeString(Lo)}, {Variant::FromUnicodeString(Hi)});
      V.LoK = Lo;
      V.HiK = Hi;
    } else {
      int32_t Lo = Pick(8), Hi = Pick(8);
      if (Hi < Lo) std::swap(Lo, Hi);
      Note(V, "SetRange " + std::to_string(Lo) + ".." + std::to_string(Hi));
      Same = V.Ranged && Lo == V.LoN && Hi == V.HiN;
      V.Table->SetRange({Variant::FromInteger(Lo)}, {Variant::FromInteger(Hi)});
      V.LoN = Lo;
      V.HiN = Hi;
    }
    V.Ranged = true;
    if (Same) return;
    // A new range starts at its first row.
    const std::vector<std::u16string> Keys = Order(V);
    V.Cur.reset();
    if (!Keys.empty()) V.Cur = Keys.front();
  }

  void Find(View& V) {
    const std::vector<std::u16string> Keys = Order(V);
    if (Keys.empty() || Chance(25)) {
      // A key nobody has: the component stays where it is.
      Note(V, "FindKey missing");
      const bool Found = V.Index.empty() ? V.Table->FindKey({Variant::FromUnicodeString(u"zz")})
                                         : V.Table->FindKey({Variant::FromInteger(99)});
      EXPECT_FALSE(Found) << Trail();
      return;
    }
    const std::u16string& K = Keys[static_cast<size_t>(Pick(static_cast<int32_t>(Keys.size())))];
    if (V.Index.empty()) {
      Note(V, "FindKey " + Utf8(K));
      EXPECT_TRUE(V.Table->FindKey({Variant::FromUnicodeString(K)})) << Trail();
      V.Cur = K;
      return;
    }
    const std::optional<int32_t> N = FModel.at(K).N;
    Note(V, "FindKey N=" + (N ? std::to_string(*N) : std::string("null")));
    EXPECT_TRUE(V.Table->FindKey({N ? Variant::FromInteger(*N) : Variant::Null()})) << Trail();
    // The first row with that number.
    for (const std::u16string& Each : Keys)
      if (FModel.at(Each).N == N) {
        V.Cur = Each;
        break;
      }
  }

  std::vector<View> FViews;
  TQRVTable& FObserver;
  std::mt19937 FRandom;
  std::map<std::u16string, Row> FModel;
  std::vector<std::string> FLog;
  View* FLast = nullptr;
  int32_t FStep = 0;
  int32_t FNextId = 0;
};

uint32_t Seeds() { return test::Soak() ? 40u : 4u; }
int32_t Steps() { return test::Soak() ? 4000 : 400; }

TEST_F(RobustTableTest, OneComponentAgreesWithTheModel) {
  for (uint32_t Seed = 1; Seed <= Seeds() && !HasFailure(); ++Seed) {
    SCOPED_TRACE("seed " + std::to_string(Seed));
    TQRVTable* Writer = OpenTable(u"Robust");
    TQRVTable* Observer = Second().NewTable(u"Robust");
    Observer->Open();
    View V;
    V.Table = Writer;
    V.Name = "A";
    Driver D({V}, *Observer, Seed);
    D.Run(Steps());
    // The sequence did write.
    EXPECT_GT(D.Inserted(), 10);
    // The next seed starts over an empty table.
    Writer->CancelRange();
    Writer->First();
    while (!Writer->IsEmpty()) Writer->Delete();
  }
}

TEST_F(RobustTableTest, TwoSessionsWritingInTurnAgreeWithTheModel) {
  for (uint32_t Seed = 101; Seed <= 100 + Seeds() && !HasFailure(); ++Seed) {
    SCOPED_TRACE("seed " + std::to_string(Seed));
    View A;
    A.Table = OpenTable(u"Robust");
    A.Name = "A";
    View B;
    B.Table = Second().NewTable(u"Robust");
    B.Table->Open();
    B.Name = "B";
    TQRVTable* Observer = OpenTable(u"Robust");
    Driver D({A, B}, *Observer, Seed);
    D.Run(Steps());
    // The sequence did write.
    EXPECT_GT(D.Inserted(), 10);
    A.Table->CancelRange();
    A.Table->Refresh();
    A.Table->First();
    while (!A.Table->IsEmpty()) A.Table->Delete();
  }
}


// ---------------------------------------------------------------------------
// Faults the sequences found, each shown on its own

// Writes one row of "Robust" through Table and posts it.
void PostRow(TQRVTable& Table, const std::u16string& K, const std::u16string& T, int32_t N) {
  Table.FieldByName(u"K")->SetAsString(K);
  Table.FieldByName(u"T")->SetAsString(T);
  Table.FieldByName(u"N")->SetAsInteger(N);
  Table.Post();
}

void AppendRow(TQRVTable& Table, const std::u16string& K, const std::u16string& T, int32_t N) {
  Table.Append();
  PostRow(Table, K, T, N);
}

std::string KeyOf(TQRVTable& Table) { return Table.IsEmpty() ? "<none>" : Utf8(Table.FieldByName(u"K")->AsString()); }

TEST_F(RobustTableTest, AnEmptyTableShowsNoRecordAfterSwitchingTheIndex) {
  TQRVTable* Table = OpenTable(u"Robust");
  for (const char16_t* Index : {u"ByN", u"", u"ByN"}) {
    SCOPED_TRACE(Utf8(Index));
    Table->SetIndexName(Index);
    EXPECT_TRUE(Table->IsEmpty());
    EXPECT_TRUE(Table->Bof());
    EXPECT_TRUE(Table->Eof());
    EXPECT_EQ(Table->RecordCount(), 0);
  }
  AppendRow(*Table, u"k1", u"one", 1);
  Table->First();
  EXPECT_EQ(KeyOf(*Table), "k1");
}

// Without rows in the range the table shows none; once the range ends,
// by CancelRange or by another index, it shows the first record.
TEST_F(RobustTableTest, EndingARangeWithoutRowsShowsTheFirstRecord) {
  TQRVTable* Table = OpenTable(u"Robust");
  AppendRow(*Table, u"k2", u"two", 5);
  AppendRow(*Table, u"k1", u"one", 7);
  AppendRow(*Table, u"k3", u"three", 2);
  struct Case {
    const char16_t* Index;
    Variant Low, High;
    std::function<void()> End;
    std::string First;
  };
  const Case Cases[] = {
      {u"", Variant::FromUnicodeString(u"k5"), Variant::FromUnicodeString(u"k9"), [&] { Table->CancelRange(); }, "k1"},
      {u"ByN", Variant::FromInteger(8), Variant::FromInteger(9), [&] { Table->CancelRange(); }, "k3"},
      // The range ends before the switch: the first record of "ByN".
      {u"ByN", Variant::FromInteger(8), Variant::FromInteger(9), [&] { Table->SetIndexName(u""); }, "k3"},
      {u"", Variant::FromUnicodeString(u"k5"), Variant::FromUnicodeString(u"k9"),
       [&] { Table->SetIndexName(u"ByN"); }, "k1"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf8(C.Index) + " then " + C.First);
    Table->SetIndexName(C.Index);
    Table->SetRange({C.Low}, {C.High});
    ASSERT_TRUE(Table->IsEmpty());
    C.End();
    EXPECT_FALSE(Table->Ranged());
    EXPECT_EQ(Table->RecordCount(), 3);
    EXPECT_EQ(KeyOf(*Table), C.First);
  }
}

// Refresh asks the cursor for the rows as they are now: a component of
// another session sees rows that were written, changed and deleted.
TEST_F(RobustTableTest, RefreshShowsWhatAnotherSessionWrote) {
  TQRVTable* Reader = OpenTable(u"Robust");
  TQRVTable* Writer = Second().NewTable(u"Robust");
  Writer->Open();
  ASSERT_TRUE(Reader->IsEmpty());

  AppendRow(*Writer, u"k2", u"two", 2);
  Reader->Refresh();
  EXPECT_EQ(KeyOf(*Reader), "k2");
  EXPECT_EQ(Reader->RecordCount(), 1);

  Writer->Edit();
  Writer->FieldByName(u"T")->SetAsString(u"changed");
  Writer->Post();
  Reader->Refresh();
  EXPECT_EQ(Utf8(Reader->FieldByName(u"T")->AsString()), "changed");

  // The record gone: the next one after its key.
  AppendRow(*Writer, u"k3", u"three", 3);
  ASSERT_TRUE(Writer->FindKey({Variant::FromUnicodeString(u"k2")}));
  Writer->Delete();
  Reader->Refresh();
  EXPECT_EQ(KeyOf(*Reader), "k3");
  EXPECT_EQ(Reader->RecordCount(), 1);

  // Every record gone.
  Writer->Delete();
  ASSERT_TRUE(Writer->IsEmpty());
  Reader->Refresh();
  EXPECT_TRUE(Reader->IsEmpty());
}

}  // namespace
}  // namespace qrv::test
