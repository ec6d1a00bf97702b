// Value lists and key values: capacity steps and ownership, comparison,
// search, sort and the stream form.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrvtype.h"
#include "qrvcontained_testutil.h"
#include "sql/qrvvalues.h"

namespace qrv::test {
namespace {

// Counts destroyed values, so that tests see which values a list frees.
class TCountedValue : public TQRVContainedValue {
 public:
  // Freed must stay valid until the value is destroyed, because the destructor adds one to the
  // counter it points to.
  explicit TCountedValue(int32_t Cs, int32_t* Freed) : TQRVContainedValue(Cs), FFreed(Freed) {}
  ~TCountedValue() override { ++*FFreed; }

 private:
  int32_t* FFreed;
};

// Returns a raw pointer for a list or the caller to own. Without Freed, destructions go to a
// shared static counter that no test reads.
TQRVValue* NewInt(int32_t N, int32_t* Freed = nullptr) {
  static int32_t Ignored = 0;
  auto* V = new TCountedValue(csUnicode, Freed ? Freed : &Ignored);
  V->AfterConstruction();
  V->SetDataType(dtInteger);
  V->SetAsInteger(N);
  return V;
}

// Collation 0 is the default that compares case by case; Ci here makes the text ignore case under
// its own collation. release hands ownership to the caller.
TQRVValue* NewText(std::u16string_view Text, int32_t Collation = 0) {
  auto V = MakeValue(csUnicode, dtCharacter);
  V->SetCollation(Collation);
  V->SetAsString(Text);
  return V.release();
}

// A list that creates integer values for the slots Load finds empty.
class TIntValues : public TQRVValues {
 public:
  using TQRVValues::TQRVValues;
  // Each slot Load has to fill gets a fresh integer 0 whose destruction is counted nowhere; Load
  // then reads the stream into it.
  TQRVValue* CreateValue(int32_t) override { return NewInt(0); }
};

class TRefValues : public TQRVValues {
 public:
  using TQRVValues::TQRVValues;
  // Lists of this class hold values they do not free: OwnsValues is false and Assign shares the
  // source's pointers.
  bool DefaultOwnsValues() override { return false; }
};

// Key columns described by the test.
class TTestKey : public TQRVKeyValues {
 public:
  using TQRVKeyValues::TQRVKeyValues;
  // Columns past the end of FCollations use collation 0, under which "abcdef" compares greater
  // than "ABCDEF".
  int32_t GetColumnCollation(int32_t Index) override {
    return Index < static_cast<int32_t>(FCollations.size()) ? FCollations[static_cast<size_t>(Index)] : 0;
  }
  // Columns past the end of FDescending are ascending.
  bool GetColumnDescending(int32_t Index) override {
    return Index < static_cast<int32_t>(FDescending.size()) && FDescending[static_cast<size_t>(Index)];
  }
  // Save writes this value after the values, and Load restores it through SetRowID.
  int32_t GetRowID() override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }
  std::vector<int32_t> FCollations;
  std::vector<bool> FDescending;
  int32_t FRowID = 0;
};

// Values for key lists, owned by the test.
struct TOwned {
  std::vector<std::unique_ptr<TQRVValue>> Values;
  // Keeps ownership and returns the same pointer, so the value can go straight into a list that
  // does not own it. Declared before those lists, it outlives them, and it frees its values only
  // after they are gone.
  TQRVValue* operator()(TQRVValue* V) {
    Values.emplace_back(V);
    return V;
  }
};

// The first Add raises capacity from 0 to 8, and the ninth raises it to 16. Items gives nullptr
// for any index outside [0, Count), even one inside the capacity, such as 9.
TEST(ValueList, CapacityGrowsAndShrinksInStepsOfEight) {
  int32_t Freed = 0;
  auto L = Create<TQRVValues>(csUnicode);
  EXPECT_TRUE(L->OwnsValues());
  EXPECT_EQ(L->Capacity(), 0);
  L->Add(NewInt(1, &Freed));
  EXPECT_EQ(L->Capacity(), 8);
  for (int32_t I = 2; I <= 9; ++I) L->Add(NewInt(I, &Freed));
  EXPECT_EQ(L->Capacity(), 16);
  EXPECT_EQ(L->Items(8)->AsInteger(), 9);
  EXPECT_EQ(L->Items(9), nullptr);
  EXPECT_EQ(L->Items(16), nullptr);
  EXPECT_EQ(L->Items(-1), nullptr);

  auto Seven = Create<TQRVValues>(csUnicode);
  for (int32_t I = 1; I <= 7; ++I) Seven->Add(NewInt(I, &Freed));
  // Asking for 5 rounds up to 8, which still holds all seven values, so nothing is freed.
  Seven->SetCapacity(5);
  EXPECT_EQ(Seven->Capacity(), 8);
  EXPECT_EQ(Seven->Count(), 7);
  EXPECT_EQ(Freed, 0);

  auto Twelve = Create<TQRVValues>(csUnicode);
  for (int32_t I = 1; I <= 12; ++I) Twelve->Add(NewInt(I, &Freed));
  // Asking for 3 rounds up to 8. Values 9 to 12 fall outside and, because the list owns them, are
  // freed, so Freed becomes 4 and the first eight stay.
  Twelve->SetCapacity(3);
  EXPECT_EQ(Twelve->Capacity(), 8);
  EXPECT_EQ(Twelve->Count(), 8);
  EXPECT_EQ(Freed, 4);
  EXPECT_EQ(Twelve->Items(7)->AsInteger(), 8);
  // Destroying the owning list frees the remaining eight values, which brings Freed to 12.
  Twelve.reset();
  EXPECT_EQ(Freed, 12);
}

TEST(ValueList, InsertDeleteAndDeleteAllNeverFree) {
  int32_t Freed = 0;
  auto L = Create<TQRVValues>(csUnicode);
  for (int32_t I : {1, 3}) L->Add(NewInt(I, &Freed));
  L->Insert(1, NewInt(2, &Freed));
  L->Insert(99, NewInt(4, &Freed));  // past the end: appended
  ASSERT_EQ(L->Count(), 4);
  for (int32_t I = 0; I < 4; ++I) EXPECT_EQ(L->Items(I)->AsInteger(), I + 1);

  // Ownership is taken before Delete, because Delete only drops the pointer.
  std::unique_ptr<TQRVValue> Taken(L->Items(1));
  L->Delete(1);
  EXPECT_EQ(L->Count(), 3);
  EXPECT_EQ(L->Items(1)->AsInteger(), 3);
  EXPECT_EQ(L->Items(3), nullptr);
  L->Delete(7);  // outside the list: nothing
  EXPECT_EQ(L->Count(), 3);
  EXPECT_EQ(Freed, 0);
  Taken.reset();
  EXPECT_EQ(Freed, 1);

  std::vector<std::unique_ptr<TQRVValue>> Rest;
  // Each remaining value is taken over before DeleteAll, which also frees nothing. Resetting the
  // list afterwards leaves Freed at 1.
  for (int32_t I = 0; I < L->Count(); ++I) Rest.emplace_back(L->Items(I));
  L->DeleteAll();
  EXPECT_EQ(L->Count(), 0);
  EXPECT_EQ(L->Items(0), nullptr);
  L.reset();
  EXPECT_EQ(Freed, 1);
  Rest.clear();
  EXPECT_EQ(Freed, 4);

  auto Empty = Create<TQRVValues>(csUnicode);
  // Delete on an empty list does nothing.
  Empty->Delete(0);
  EXPECT_EQ(Empty->Count(), 0);
}

TEST(ValueList, ClearMakesEveryValueNullAndKeepsThem) {
  auto L = Create<TQRVValues>(csUnicode);
  L->Add(NewInt(5));
  L->Add(NewText(u"x"));
  // Clear keeps the count and the pointers and sets each value to null.
  L->Clear();
  ASSERT_EQ(L->Count(), 2);
  EXPECT_TRUE(L->Items(0)->Null());
  EXPECT_TRUE(L->Items(1)->Null());
}

TEST(ValueList, AssignConvertsIntoOwnedValuesAndSharesOtherwise) {
  auto Source = Create<TQRVValues>(csUnicode);
  Source->Add(NewText(u"12"));
  Source->Add(NewInt(7));
  Source->Add(NewInt(8));
  auto Owning = Create<TQRVValues>(csUnicode);
  Owning->Add(NewInt(0));
  Owning->Add(NewText(u""));
  // Owning keeps its count of two. Each of its values takes the source value at the same position,
  // converted to its own type: text "12" becomes integer 12 and integer 7 becomes text "7". The
  // source's third value is not used.
  Owning->Assign(*Source);
  EXPECT_EQ(Owning->Count(), 2);
  EXPECT_EQ(Owning->Items(0)->DataType(), dtInteger);
  EXPECT_EQ(Owning->Items(0)->AsInteger(), 12);
  EXPECT_EQ(Owning->Items(1)->AsString(), u"7");

  auto Refs = Create<TRefValues>(csUnicode);
  EXPECT_FALSE(Refs->OwnsValues());
  // Only pointers are taken, so after SetCount the slots are the very same values as in Source.
  Refs->Assign(*Source);
  EXPECT_EQ(Refs->Count(), 0);  // the caller sets the count
  Refs->SetCount(3);
  EXPECT_EQ(Refs->Items(2), Source->Items(2));
}

TEST(ValueList, CompareOverTheCommonPrefix) {
  auto A = Create<TQRVValues>(csUnicode);
  auto B = Create<TQRVValues>(csUnicode);
  for (int32_t I : {1, 2}) A->Add(NewInt(I));
  for (int32_t I : {1, 2, 3}) B->Add(NewInt(I));
  EXPECT_EQ(A->Compare(*B, 0, false), 0);
  EXPECT_EQ(B->Compare(*A, 0, false), 0);
  // Position 1 now holds 2 against 5, so A is less (-1) and the reversed call gives 1. Before this
  // change, the two positions the lists share were equal, so the longer B still compared as 0.
  B->Items(1)->SetAsInteger(5);
  EXPECT_EQ(A->Compare(*B, 0, false), -1);
  EXPECT_EQ(B->Compare(*A, 0, false), 1);

  // A text compares under its own collation; the partial length and the
  // case switch apply only at the other list's last position.
  const int32_t Ci = static_cast<int32_t>(CollationCaseInsensitive);
  auto T = Create<TQRVValues>(csUnicode);
  T->Add(NewText(u"abcdef"));
  T->Add(NewInt(1));
  auto P = Create<TQRVValues>(csUnicode);
  P->Add(NewText(u"abc"));
  // With a partial length of 3, only "abc" of "abcdef" is compared, which gives equal. With 0, the
  // longer text is greater.
  EXPECT_EQ(T->Compare(*P, 3, false), 0);
  EXPECT_EQ(T->Compare(*P, 0, false), 1);
  P->Add(NewInt(1));
  EXPECT_EQ(T->Compare(*P, 3, false), 1);  // position 0 is no longer the last
  auto Upper = Create<TQRVValues>(csUnicode);
  Upper->Add(NewText(u"ABCDEF"));
  auto Lower = Create<TQRVValues>(csUnicode);
  Lower->Add(NewText(u"abcdef", Ci));
  EXPECT_EQ(Lower->Compare(*Upper, 0, false), 0);    // Lower's own collation ignores case
  EXPECT_NE(Upper->Compare(*Lower, 0, false), 0);    // Upper's is binary
  EXPECT_EQ(Upper->Compare(*Lower, 0, true), 0);     // unless asked to ignore case
}

TEST(ValueList, FindValueGivesTheInsertionPosition) {
  auto L = Create<TQRVValues>(csUnicode);
  // Starts at a value that FindValue must overwrite.
  int32_t Index = -5;
  // On an empty list the result is 1 and the insertion position is 0.
  EXPECT_EQ(L->FindValue(*std::unique_ptr<TQRVValue>(NewInt(1)), 0, Index), 1);
  EXPECT_EQ(Index, 0);
  for (int32_t I : {1, 3, 5}) L->Add(NewInt(I));
  const struct {
    int32_t Find, Result, Index;
  } Cases[] = {{4, 1, 2}, {6, -1, 3}, {0, 1, 0}, {1, 0, 0}, {3, 0, 1}, {5, 0, 2}, {2, -1, 1}};
  for (const auto& C : Cases) {
    std::unique_ptr<TQRVValue> V(NewInt(C.Find));
    EXPECT_EQ(L->FindValue(*V, 0, Index), C.Result) << C.Find;
    EXPECT_EQ(Index, C.Index) << C.Find;
  }
}

TEST(ValueList, SortUnderACollation) {
  auto L = Create<TQRVValues>(csUnicode);
  for (const char16_t* T : {u"b", u"C", u"a", u"B"}) L->Add(NewText(T));
  L->Sort(0);
  std::u16string Binary;
  for (int32_t I = 0; I < L->Count(); ++I) Binary += L->Items(I)->AsString();
  // Under collation 0, capitals come before lower case, so the result is "BCab".
  EXPECT_EQ(Binary, u"BCab");
  L->Sort(static_cast<int32_t>(CollationCaseInsensitive));
  std::u16string Folded;
  for (int32_t I = 0; I < L->Count(); ++I) Folded += L->Items(I)->AsString();
  // When case is ignored, "b" and "B" tie, and either order between them is accepted.
  EXPECT_TRUE(Folded == u"abBC" || Folded == u"aBbC") << platform::Utf16ToUtf8(Folded);
  // Found again under the collation it was sorted by.
  std::unique_ptr<TQRVValue> Key(NewText(u"c"));
  int32_t Index = 0;
  // "c" matches "C", the last of the four, only because the same case-ignoring collation is used.
  EXPECT_EQ(L->FindValue(*Key, static_cast<int32_t>(CollationCaseInsensitive), Index), 0);
  EXPECT_EQ(Index, 3);
}

TEST(ValueList, SortAgreesWithASortedModel) {
  const uint32_t Seed = 20261212;
  // A fixed seed makes every round repeat exactly, and the trace prints the seed and round of a
  // failure.
  std::mt19937 Rng(Seed);
  for (int Round = 0; Round < 50; ++Round) {
    SCOPED_TRACE(testing::Message() << "seed " << Seed << " round " << Round);
    auto L = Create<TQRVValues>(csUnicode);
    std::vector<int32_t> Model;
    // Up to 39 values, each in -10..9, so duplicates and empty rounds occur.
    const int N = static_cast<int>(Rng() % 40);
    for (int I = 0; I < N; ++I) {
      const int32_t X = static_cast<int32_t>(Rng() % 20) - 10;
      Model.push_back(X);
      L->Add(NewInt(X));
    }
    // NULLs sort first.
    if (Round % 5 == 0) {
      auto* Null = NewInt(0);
      Null->SetNull(true);
      L->Add(Null);
    }
    L->Sort(0);
    std::sort(Model.begin(), Model.end());
    const int32_t Offset = Round % 5 == 0 ? 1 : 0;
    if (Offset) {
      EXPECT_TRUE(L->Items(0)->Null());
    }
    // ASSERT stops the round at its first mismatch, so a shifted list reports once.
    for (int I = 0; I < N; ++I) ASSERT_EQ(L->Items(I + Offset)->AsInteger(), Model[static_cast<size_t>(I)]);
  }
}

TEST(ValueList, StreamForm) {
  auto Nulls = Create<TQRVValues>(csUnicode);
  for (int I = 0; I < 3; ++I) {
    Nulls->Add(NewInt(0));
    Nulls->Items(I)->SetNull(true);
  }
  TQRVMemoryStream S(csUnicode);
  Nulls->Save(S);
  // A little-endian 4-byte count of 3, then one null flag byte per value. A null value writes
  // nothing after its flag.
  EXPECT_EQ(ToHex(StreamBytes(S)), "03000000010101");

  // Loading a shorter list frees the values beyond it; a longer one
  // creates values for its empty slots.
  int32_t Freed = 0;
  auto Ints = Create<TIntValues>(csUnicode);
  for (int32_t I = 0; I < 5; ++I) Ints->Add(NewInt(I, &Freed));
  S.SetPosition(0);
  // The stream holds three values, so the list drops to three: values 3 and 4, which it owns, are
  // freed (Freed is 2), and the three kept values become null.
  Ints->Load(S);
  EXPECT_EQ(Ints->Count(), 3);
  EXPECT_EQ(Freed, 2);
  EXPECT_TRUE(Ints->Items(2)->Null());

  TQRVMemoryStream Four(csUnicode);
  Four.WriteInteger(4);
  for (int32_t I = 0; I < 4; ++I) {
    // A value that is not null is written as flag false followed by its integer.
    Four.WriteBoolean(false);
    Four.WriteInteger(I * 10);
  }
  Four.SetPosition(0);
  // The fourth slot is empty, so it is filled through CreateValue before being read, and the whole
  // stream is consumed.
  Ints->Load(Four);
  ASSERT_EQ(Ints->Count(), 4);
  EXPECT_EQ(Ints->Items(3)->AsInteger(), 30);
  EXPECT_EQ(Four.Position(), Four.Size());
}

TEST(ValueList, MalformedCountsAreRefused) {
  // Writes Count followed by Bytes null flags, each standing for one null value. Returns the error
  // text Load raised, or an empty string when it raised none.
  auto Refused = [](TQRVValues& L, int32_t Count, int32_t Bytes) {
    TQRVMemoryStream S(csUnicode);
    S.WriteInteger(Count);
    for (int32_t I = 0; I < Bytes; ++I) S.WriteBoolean(true);
    S.SetPosition(0);
    return PlainError([&] { L.Load(S); });
  };
  auto Ints = Create<TIntValues>(csUnicode);
  EXPECT_EQ(Refused(*Ints, -1, 0), InvalidStreamText);
  // Three values are claimed but only two flags follow, so the load fails when the stream runs
  // out.
  EXPECT_EQ(Refused(*Ints, 3, 2), InvalidStreamText);
  // The largest int32 count, with only four bytes behind it, is refused.
  EXPECT_EQ(Refused(*Ints, 2147483647, 4), InvalidStreamText);
  // The count matches the flags, so the load succeeds.
  EXPECT_EQ(Refused(*Ints, 2, 2), u"");
  // The base list has nothing to create values with.
  auto Plain = Create<TQRVValues>(csUnicode);
  Plain->Add(NewInt(1));
  EXPECT_EQ(Refused(*Plain, 2, 2), InvalidStreamText);
  EXPECT_EQ(Plain->Count(), 1);  // no empty slot inside the count
  EXPECT_NE(Plain->Items(0), nullptr);
  // A list that does not own its values loads exactly the values it has:
  // it could not make more, and one it forgot would be lost to its owner.
  TOwned Own;
  auto Refs = Create<TRefValues>(csUnicode);
  Refs->Add(Own(NewInt(1)));
  Refs->Add(Own(NewInt(2)));
  EXPECT_EQ(Refused(*Refs, 3, 3), InvalidStreamText);
  EXPECT_EQ(Refs->Count(), 2);
  EXPECT_EQ(Refused(*Refs, 1, 1), InvalidStreamText);
  EXPECT_EQ(Refs->Count(), 2);
  // Neither refused load changed a value: value 0 is still not null.
  EXPECT_FALSE(Own.Values[0]->Null());
  EXPECT_EQ(Refused(*Refs, 2, 2), u"");
  EXPECT_TRUE(Own.Values[0]->Null());
  EXPECT_TRUE(Own.Values[1]->Null());
}

// Values are made as they are read: a count the stream does not bear out
// costs no more than the values actually there, and the list has no empty
// slot inside its count when a read fails.
TEST(ValueList, ValuesAreMadeAsTheyAreRead) {
  class TStrictStream : public TQRVMemoryStream {
   public:
    using TQRVMemoryStream::TQRVMemoryStream;
    // Turns running out of data into the plain message "cut", which the test checks.
    void DataInvalid() override { throw Exception(u"cut"); }
  };
  class TCountingValues : public TQRVValues {
   public:
    using TQRVValues::TQRVValues;
    // Counts how many slots Load had to create.
    TQRVValue* CreateValue(int32_t) override {
      ++Made;
      return NewInt(0);
    }
    int32_t Made = 0;
  };
  // Five values claimed; two whole integers and the null flag of a third.
  TStrictStream S(csUnicode);
  S.WriteInteger(5);
  for (int32_t I = 0; I < 2; ++I) {
    S.WriteBoolean(false);
    S.WriteInteger(I + 1);
  }
  // The third value's null flag is present, but its integer is missing.
  S.WriteBoolean(false);
  S.SetPosition(0);
  auto Ints = Create<TCountingValues>(csUnicode);
  EXPECT_EQ(PlainError([&] { Ints->Load(S); }), u"cut");
  // The third value is created once its flag is read, and kept when the integer read fails. That
  // makes three values, none of them empty, with the first two read whole.
  EXPECT_EQ(Ints->Made, 3);
  ASSERT_EQ(Ints->Count(), 3);
  for (int32_t I = 0; I < Ints->Count(); ++I) EXPECT_NE(Ints->Items(I), nullptr);
  EXPECT_EQ(Ints->Items(1)->AsInteger(), 2);
}

TEST(KeyValues, CompareWithDirectionsAndPartialKeys) {
  TOwned Own;
  // Values go into Own, because key lists do not own their values.
  auto Key = [&](std::initializer_list<TQRVValue*> Values) {
    auto K = Create<TTestKey>(csUnicode);
    for (TQRVValue* V : Values) K->Add(Own(V));
    return K;
  };
  auto Empty = Key({});
  auto Empty2 = Key({});
  EXPECT_FALSE(Empty->OwnsValues());
  auto Five = Key({NewInt(5)});
  auto Three = Key({NewInt(3)});
  // Whenever either key is empty the result is -1, even for two empty keys and in both orders.
  EXPECT_EQ(Empty->Compare(*Empty2, 0, false), -1);
  EXPECT_EQ(Empty->Compare(*Five, 0, false), -1);
  EXPECT_EQ(Five->Compare(*Empty, 0, false), -1);
  EXPECT_EQ(Five->Compare(*Three, 0, false), 1);
  // A descending column flips the sign, so 5 against 3 turns from 1 into -1.
  Five->FDescending = {true};
  EXPECT_EQ(Five->Compare(*Three, 0, false), -1);

  auto Full = Key({NewText(u"abcdef"), NewInt(1)});
  auto Partial = Key({NewText(u"abc")});
  EXPECT_EQ(Full->Compare(*Partial, 3, false), 0);
  EXPECT_EQ(Full->Compare(*Partial, 0, false), 1);
  auto Both = Key({NewText(u"abc"), NewInt(1)});
  EXPECT_EQ(Full->Compare(*Both, 3, false), 1);  // the partial length is not for position 0 here
  // The column's collation decides, not the value's.
  auto Upper = Key({NewText(u"ABCDEF")});
  EXPECT_EQ(Full->Compare(*Upper, 0, false), 1);
  Full->FCollations = {static_cast<int32_t>(CollationCaseInsensitive)};
  // The column's case-ignoring collation makes the texts equal, even though both values carry
  // collation 0.
  EXPECT_EQ(Full->Compare(*Upper, 0, false), 0);
}

TEST(KeyValues, StreamFormCarriesTheRowID) {
  TOwned Own;
  auto K = Create<TTestKey>(csAnsi);
  K->Add(Own(NewInt(7)));
  K->FRowID = 0x01020304;
  TQRVMemoryStream S(csAnsi);
  K->Save(S);
  // Count 1, then flag 00 and integer 7, then the row ID, each integer little-endian. The stream
  // is built with csAnsi, like the key.
  EXPECT_EQ(ToHex(StreamBytes(S)), "01000000" "0007000000" "04030201");
  auto Back = Create<TTestKey>(csAnsi);
  // Back gets one value to load into, so its count matches the stream's.
  Back->Add(Own(NewInt(0)));
  S.SetPosition(0);
  Back->Load(S);
  EXPECT_EQ(Back->RowID(), 0x01020304);
  EXPECT_EQ(Back->Items(0)->AsInteger(), 7);

  auto Copy = Create<TTestKey>(csAnsi);
  // Assign copies the row ID and shares the value pointers, and the count is set by the caller.
  Copy->Assign(*K);
  Copy->SetCount(1);
  EXPECT_EQ(Copy->RowID(), 0x01020304);
  EXPECT_EQ(Copy->Items(0), K->Items(0));
}

}  // namespace
}  // namespace qrv::test
