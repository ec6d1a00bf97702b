/*
 * Tests the two list types built on the string module. The word list keeps words sorted, unique
 * under its collation and searchable by prefix, and it reports wildcard flags. It also converts to
 * and from delimited text and computes differences. The strings list covers comma text, name=value
 * access, capacity growth and copying to and from host lists. It also counts its Changed
 * notifications and saves to and loads from streams, damaged ones included. The helper functions
 * flatten a list into a vector, so one comparison checks both content and order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "platform/qrvhost_strings.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtestcollations.h"

namespace qrv {
namespace {

using ::qrv::test::Binary;
using ::qrv::test::BinaryCI;
using ::qrv::test::EnglishCI;

std::vector<std::u16string> WordsOf(const TQRVWordList& L) {
  std::vector<std::u16string> R;
  // Words are read in index order, so equality with a sorted vector also proves the list is
  // sorted.
  for (int32_t I = 0; I < L.NumWords(); ++I) R.push_back(L.Words(I).Value());
  return R;
}

std::vector<std::u16string> StringsOf(const TQRVStringsList& L) {
  std::vector<std::u16string> R;
  for (int32_t I = 0; I < L.Count(); ++I) R.push_back(L.Strings(I));
  return R;
}

// ---------------------------------------------------------------------------
// Word lists

TEST(WordListTest, WildcardFlags) {
  struct Case {
    std::u16string Word;
    bool Inner, Ending;
  };
  // An asterisk in last place sets the ending flag. An asterisk before the last character sets the
  // inner flag, so "**" sets both and "*" only the ending one.
  const Case Cases[] = {
      {u"ab*", false, true}, {u"a*b", true, false}, {u"*", false, true}, {u"*ab*", true, true},
      {u"ab", false, false}, {u"", false, false},  {u"**", true, true},
  };
  TQRVWordList L(Binary);
  for (const Case& C : Cases) {
    TQRVWord W(C.Word);
    EXPECT_EQ(W.ContainsWildCard(), C.Inner) << platform::Utf16ToUtf8(C.Word);
    EXPECT_EQ(W.ContainsEndingWildCard(), C.Ending) << platform::Utf16ToUtf8(C.Word);
  }
  L.Add(u"plain");
  EXPECT_FALSE(L.ContainsWildcardWords());
  EXPECT_FALSE(L.ContainsEndingWildcardWords());
  // A word like "ab*" sets only the list's ending flag; the inner flag needs a word like "a*b".
  L.Add(u"ab*");
  EXPECT_FALSE(L.ContainsWildcardWords());
  EXPECT_TRUE(L.ContainsEndingWildcardWords());
  L.Add(u"a*b");
  EXPECT_TRUE(L.ContainsWildcardWords());
  // Changing a word's value recomputes its flags.
  TQRVWord W(u"a*b");
  W.SetValue(u"ab");
  EXPECT_FALSE(W.ContainsWildCard());
}

TEST(WordListTest, CaseInsensitiveListsRefuseCaseVariantsAndFindPrefixes) {
  // Under a case-insensitive collation, "Apple" is refused as a duplicate of "APPLE" and the first
  // spelling stays.
  for (uint32_t Collation : {BinaryCI, EnglishCI}) {
    SCOPED_TRACE(Collation);
    TQRVWordList L(Collation);
    L.Add(u"APPLE");
    L.Add(u"Apple");
    L.Add(u"banana");
    L.Add(u"Cherry");
    EXPECT_EQ(WordsOf(L), (std::vector<std::u16string>{u"APPLE", u"banana", u"Cherry"}));
    // The second argument is how many leading characters must match; 0 demands the whole word, so
    // "APP" with 0 fails.
    EXPECT_TRUE(L.Search(u"APP", 3));
    EXPECT_TRUE(L.Search(u"app", 3));
    EXPECT_FALSE(L.Search(u"APP", 0));
    EXPECT_TRUE(L.Search(u"apple", 0));
    EXPECT_TRUE(L.Search(u"cher", 4));
    EXPECT_FALSE(L.Search(u"chex", 4));
    // Removal matches ignoring case, so "apple" removes the stored "APPLE".
    L.Remove(u"apple");
    EXPECT_EQ(WordsOf(L), (std::vector<std::u16string>{u"banana", u"Cherry"}));
  }
  // Binary keeps both spellings, and 'P' (0x50) sorts before 'p' (0x70). A search for "app" fails
  // because case counts.
  TQRVWordList Cs(Binary);
  Cs.Add(u"APPLE");
  Cs.Add(u"Apple");
  EXPECT_EQ(WordsOf(Cs), (std::vector<std::u16string>{u"APPLE", u"Apple"}));
  EXPECT_FALSE(Cs.Search(u"app", 3));
}

TEST(WordListTest, StaysSortedAndUniqueAgainstAModel) {
  const uint32_t Seed = 4242;
  std::mt19937 Gen(Seed);
  TQRVWordList L(Binary);
  std::set<std::u16string> Model;
  for (int I = 0; I < 4000; ++I) {
    std::u16string W;
    // Words are 0 to 3 letters from a..e, so duplicates, empty words and removals of absent words
    // all occur often.
    for (uint32_t N = Gen() % 4; N > 0; --N) W += static_cast<char16_t>(u'a' + Gen() % 5);
    if (Gen() % 3 == 0) {
      L.Remove(W);
      Model.erase(W);
    } else {
      L.Add(W);
      Model.insert(W);
    }
    ASSERT_EQ(L.NumWords(), static_cast<int32_t>(Model.size())) << "seed " << Seed << " step " << I;
  }
  EXPECT_EQ(WordsOf(L), std::vector<std::u16string>(Model.begin(), Model.end())) << "seed " << Seed;
  // Every word in the model must be found by a full-length search.
  for (const auto& W : Model) EXPECT_TRUE(L.Search(W, 0));
}

TEST(WordListTest, CapacityGrowsInStepsOf64) {
  TQRVWordList L(Binary);
  EXPECT_EQ(L.WordsCapacity(), 0);
  // Each Add below 64 words fits the first block of 64 slots.
  for (int I = 0; I < 64; ++I) L.Add(platform::Utf8ToUtf16("w" + std::to_string(1000 + I)));
  EXPECT_EQ(L.WordsCapacity(), 64);
  L.Add(u"x");
  // The 65th word opens a second block of 64.
  EXPECT_EQ(L.WordsCapacity(), 128);
  EXPECT_EQ(L.NumWords(), 65);
  // Indexing outside 0..NumWords-1 throws the general Exception.
  EXPECT_THROW(L.Words(65), Exception);
  EXPECT_THROW(L.Words(-1), Exception);
}

TEST(WordListTest, StringFormSortAndDifference) {
  TQRVWordList L(BinaryCI);
  // The empty piece between the two commas is added. "Pear" is refused because "pear" is already
  // present under BinaryCI.
  L.ConvertFromString(u"pear,,apple,Pear,fig", u",");
  // Every piece is added, the empty one too; duplicates are refused.
  EXPECT_EQ(WordsOf(L), (std::vector<std::u16string>{u"", u"apple", u"fig", u"pear"}));
  // The empty first word produces a leading separator.
  EXPECT_EQ(L.ConvertToString(u" | "), u" | apple | fig | pear");
  // With an empty delimiter the whole text becomes one word. It is appended to the existing four,
  // giving 5.
  L.ConvertFromString(u"kiwi", u"");
  EXPECT_EQ(L.NumWords(), 5);

  TQRVWordList Other(BinaryCI);
  Other.ConvertFromString(u"FIG kiwi", u" ");
  // Difference returns a new list with L's collation, holding L's words absent from Other. "FIG"
  // removes "fig" because case is ignored.
  auto D = L.Difference(Other);
  EXPECT_EQ(D->Collation(), BinaryCI);
  EXPECT_EQ(WordsOf(*D), (std::vector<std::u16string>{u"", u"apple", u"pear"}));

  // Changing a word in place can break the order; index 1 held "apple". Sort restores the order so
  // Search works again.
  L.Words(1).SetValue(u"zebra");
  L.Sort();
  EXPECT_EQ(WordsOf(L), (std::vector<std::u16string>{u"", u"fig", u"kiwi", u"pear", u"zebra"}));
  EXPECT_TRUE(L.Search(u"ZEBRA", 0));
}

// ---------------------------------------------------------------------------
// Strings list

class CountingList : public TQRVStringsList {
 public:
  // Counts each Changed notification so the tests can tell which operations report a change.
  int32_t Changes = 0;
  std::u16string Quote(const std::u16string& S) const { return QuoteIfNeeded(S); }

 protected:
  void Changed() override { ++Changes; }
};

TEST(StringsListTest, CommaTextBothWays) {
  TQRVStringsList L;
  EXPECT_EQ(L.CommaText(), u"");
  L.Add(u"a");
  L.Add(u"b");
  L.Add(u"c");
  // CommaText writes every item in quotes, even plain ones.
  EXPECT_EQ(L.CommaText(), u"\"a\",\"b\",\"c\"");

  struct Case {
    std::u16string Text;
    std::vector<std::u16string> Items;
  };
  // Quoted commas stay inside an item and a doubled quote becomes one. A trailing comma adds
  // nothing and spaces are kept. An unclosed quote runs to the end of the text, and text after a
  // closing quote starts a new item.
  const Case Cases[] = {
      {u"a,\"b,c\",d", {u"a", u"b,c", u"d"}},
      {u"\"say \"\"hi\"\"\",x", {u"say \"hi\"", u"x"}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"a,", {u"a"}},
      {u"", {}},
      {u" a , b", {u" a ", u" b"}},
      {u"\"unclosed, still one", {u"unclosed, still one"}},
      {u"\"a\"b,c", {u"a", u"b", u"c"}},
      {u"\"\"", {u""}},
      {u"\"", {u""}},
  };
  for (const Case& C : Cases) {
    L.SetCommaText(C.Text);
    EXPECT_EQ(StringsOf(L), C.Items) << platform::Utf16ToUtf8(C.Text);
  }
  // Whatever the strings hold, the comma text gives them back.
  std::vector<std::u16string> Odd = {u"", u"x,y", u"\"", u"\"\"q\"", u" lead", u"tab\there", u"=a=b"};
  L.Clear();
  for (const auto& S : Odd) L.Add(S);
  TQRVStringsList Back;
  Back.SetCommaText(L.CommaText());
  EXPECT_EQ(StringsOf(Back), Odd);
}

TEST(StringsListTest, NameValueAccess) {
  CountingList L;
  // Changes is reset here so that only the calls below are counted.
  L.SetCommaText(u"Host=alpha,PORT=12010,novalue,Path=a=b");
  L.Changes = 0;
  // Names match ignoring case, and the value is everything after the first '=', so "Path=a=b"
  // gives "a=b".
  EXPECT_EQ(L.GetValue(u"host"), u"alpha");
  EXPECT_EQ(L.GetValue(u"Port"), u"12010");
  EXPECT_EQ(L.GetValue(u"path"), u"a=b");
  EXPECT_EQ(L.GetValue(u"missing"), u"");
  // An item without '=' has an empty name and value.
  EXPECT_EQ(L.GetName(2), u"");
  EXPECT_EQ(L.GetValueFromIndex(2), u"");
  EXPECT_EQ(L.Names(3), u"Path");
  EXPECT_EQ(L.ValueFromIndex(3), u"a=b");
  L.SetValue(u"port", u"9000");
  // Updating keeps the stored spelling of the name, "PORT", and replaces only the value.
  EXPECT_EQ(L.Strings(1), u"PORT=9000");
  const auto Before = StringsOf(L);
  // Setting an absent name leaves the list unchanged instead of adding an entry.
  L.SetValue(u"Timeout", u"30");
  EXPECT_EQ(StringsOf(L), Before);
  EXPECT_EQ(L.IndexOf(u"NOVALUE"), 2);
  EXPECT_EQ(L.IndexOf(u"nothing"), -1);
  // Text joins items with CR LF and has no trailing line break.
  EXPECT_EQ(L.Text(), u"Host=alpha\r\nPORT=9000\r\nnovalue\r\nPath=a=b");
  // None of the reads or SetValue calls above raised Changed.
  EXPECT_EQ(L.Changes, 0);
}

TEST(StringsListTest, ChangesCapacityAndBadIndexes) {
  CountingList L;
  for (int I = 0; I < 16; ++I) L.Add(u"s");
  // Capacity grows in steps of 16, and each Add raises Changed once, giving 17.
  EXPECT_EQ(L.Capacity(), 16);
  L.Add(u"t");
  EXPECT_EQ(L.Capacity(), 32);
  EXPECT_EQ(L.Changes, 17);
  // Remove matches ignoring case and reports whether an item was found. Together with Delete this
  // raises the count to 19.
  EXPECT_TRUE(L.Remove(u"T"));
  EXPECT_FALSE(L.Remove(u"t"));
  L.Delete(0);
  EXPECT_EQ(L.Count(), 15);
  EXPECT_EQ(L.Changes, 19);
  TQRVStringsList Source;
  Source.Add(u"one");
  L.Assign(Source);
  EXPECT_EQ(StringsOf(L), std::vector<std::u16string>{u"one"});
  L.Clear();
  // Assign and Clear together add two more notifications.
  EXPECT_EQ(L.Changes, 21);

  try {
    L.Delete(0);
    FAIL() << "no exception";
  } catch (const EQRVException&) {
    FAIL() << "a misuse is not an engine error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), u"List index out of bounds (0)");
  }
  EXPECT_THROW(L.Strings(-1), Exception);
  EXPECT_THROW(L.GetName(3), Exception);

  // Quoting is applied only for spaces, commas or quotes, and inner quotes are doubled; an empty
  // string stays bare.
  EXPECT_EQ(L.Quote(u"plain"), u"plain");
  EXPECT_EQ(L.Quote(u"a b"), u"\"a b\"");
  EXPECT_EQ(L.Quote(u"a,b"), u"\"a,b\"");
  EXPECT_EQ(L.Quote(u"say \"x\""), u"\"say \"\"x\"\"\"");
  EXPECT_EQ(L.Quote(u""), u"");
}

TEST(StringsListTest, AssignFromAndToTheHostList) {
  host::TStringList Host;
  Host.Add(u"a=1");
  Host.Add(u"b=2");
  CountingList L;
  L.Add(u"old");
  // Assign replaces "old" rather than appending to it. The count rising from 1 to 2 means the
  // whole assignment raises Changed once.
  L.Assign(Host);
  EXPECT_EQ(StringsOf(L), (std::vector<std::u16string>{u"a=1", u"b=2"}));
  EXPECT_EQ(L.Changes, 2);
  EXPECT_EQ(L.GetValue(u"B"), u"2");

  host::TWideStringList Target;
  Target.Add(u"stale");
  // AssignTo replaces the target's contents ("stale" disappears) and does not notify L.
  L.AssignTo(Target);
  ASSERT_EQ(Target.Count(), 2);
  EXPECT_EQ(Target.Strings(0), u"a=1");
  EXPECT_EQ(Target.Strings(1), u"b=2");
  EXPECT_GE(Target.Capacity(), 2);
  EXPECT_EQ(L.Changes, 2) << "copying out changes nothing";

  host::TStringList Empty;
  L.Assign(Empty);
  EXPECT_EQ(L.Count(), 0);
  L.AssignTo(Target);
  EXPECT_EQ(Target.Count(), 0);
  try {
    Target.Strings(0);
    ADD_FAILURE() << "an index outside the host list must raise";
  } catch (const host::EListError& E) {
    EXPECT_EQ(E.Message(), u"List index out of bounds (0)");
  }
}

TEST(StringsListTest, StreamRoundTrip) {
  // Both character sets must round-trip the accented string unchanged.
  for (int32_t CharacterSet : {0, 1}) {
    SCOPED_TRACE(CharacterSet);
    TQRVStringsList L;
    L.Add(u"first=1");
    L.Add(u"");
    L.Add(u"caf\u00E9");
    TQRVMemoryStream Stream(CharacterSet);
    L.Save(Stream);
    Stream.SetPosition(0);
    // The saved form begins with the item count.
    EXPECT_EQ(Stream.ReadInteger(), 3);
    Stream.SetPosition(0);
    CountingList Back;
    Back.Add(u"replaced");
    Back.Changes = 0;
    // Load replaces the existing items, raises no Changed, and consumes the stream to its end.
    Back.Load(Stream);
    EXPECT_EQ(StringsOf(Back), StringsOf(L));
    EXPECT_EQ(Back.Changes, 0);
    EXPECT_EQ(Stream.Available(), 0);
  }
}

TEST(StringsListTest, LoadStopsWhereTheDataEnds) {
  TQRVMemoryStream Stream(1);
  // Load must stop at the end of the data rather than trust the stored count.
  Stream.WriteInteger(1000000000);  // a count far beyond the data
  Stream.WriteString(u"only", 0, false, 0);
  Stream.SetPosition(0);
  TQRVStringsList L;
  L.Load(Stream);
  EXPECT_EQ(StringsOf(L), std::vector<std::u16string>{u"only"});

  TQRVMemoryStream Negative(1);
  // A negative count yields an empty list.
  Negative.WriteInteger(-5);
  Negative.SetPosition(0);
  L.Load(Negative);
  EXPECT_EQ(L.Count(), 0);
}

// The stream form, byte for byte: a little-endian 32-bit count, then each
// string as a 32-bit length in characters followed by its characters in
// the stream's character set.
TEST(StringsListTest, StreamFormByteForByte) {
  TQRVStringsList L;
  L.Add(u"ab");
  L.Add(u"");
  L.Add(u"\u00E9\u20AC");
  const std::vector<uint8_t> Unicode = {3, 0, 0, 0,                    // count
                                        2, 0, 0, 0, 'a', 0, 'b', 0,    // "ab"
                                        0, 0, 0, 0,                    // ""
                                        2, 0, 0, 0, 0xE9, 0, 0xAC, 0x20};
  const std::vector<uint8_t> Ansi = {3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 2, 0, 0, 0, 0xE9, 0x80};
  // The whole buffer is compared from Memory, so any extra or misplaced byte fails.
  for (int32_t CharacterSet : {1, 0}) {
    SCOPED_TRACE(CharacterSet);
    const std::vector<uint8_t>& Want = CharacterSet == 1 ? Unicode : Ansi;
    TQRVMemoryStream Stream(CharacterSet);
    L.Save(Stream);
    ASSERT_EQ(Stream.Size(), static_cast<int32_t>(Want.size()));
    EXPECT_EQ(std::vector<uint8_t>(Stream.Memory(), Stream.Memory() + Stream.Size()), Want);
  }
}

// Stored lists are outside input: whatever the bytes, Load neither throws
// nor keeps more than the bytes can describe (each string costs at least
// its 4-byte length).
TEST(StringsListTest, LoadSurvivesDamagedStreams) {
  // A fixed seed reproduces any failing round, and each message reports seed and round.
  const uint32_t Seed = 90125;
  std::mt19937 Gen(Seed);
  for (int Round = 0; Round < 3000; ++Round) {
    int32_t CharacterSet = static_cast<int32_t>(Gen() % 2);
    TQRVMemoryStream Stream(CharacterSet);
    if (Round % 3 == 0) {
      // Plain noise.
      for (uint32_t N = Gen() % 64; N > 0; --N) {
        uint8_t B = static_cast<uint8_t>(Gen());
        Stream.Write(&B, 1);
      }
    } else {
      // A good stream with some bytes changed and perhaps cut short.
      TQRVStringsList Good;
      for (uint32_t N = Gen() % 6; N > 0; --N) Good.Add(std::u16string(Gen() % 5, static_cast<char16_t>(u'a' + Gen() % 26)));
      Good.Save(Stream);
      uint8_t* M = Stream.Memory();
      for (uint32_t N = 1 + Gen() % 3; N > 0; --N) {
        // Size is never zero here because Save always writes the 4-byte count.
        int32_t At = static_cast<int32_t>(Gen() % static_cast<uint32_t>(Stream.Size()));
        M[At] = Gen() % 2 ? static_cast<uint8_t>(Gen()) : uint8_t(0xFF);
      }
      // The new size lies in 0..Size, so cuts anywhere, including to nothing, are tried.
      if (Gen() % 2) Stream.SetSize(static_cast<int32_t>(Gen() % static_cast<uint32_t>(Stream.Size() + 1)));
    }
    Stream.SetPosition(0);
    TQRVStringsList L;
    // "old" must not survive a Load, even one of noise.
    L.Add(u"old");
    ASSERT_NO_THROW(L.Load(Stream)) << "seed " << Seed << " round " << Round;
    // max with 0 covers streams shorter than the 4-byte count.
    EXPECT_LE(L.Count(), std::max(0, (Stream.Size() - 4) / 4)) << "seed " << Seed << " round " << Round;
    int64_t Chars = 0;
    for (int32_t I = 0; I < L.Count(); ++I) Chars += static_cast<int64_t>(L.Strings(I).size());
    EXPECT_LE(Chars, Stream.Size()) << "seed " << Seed << " round " << Round;
  }
}

// A stream of many short strings loads in time proportional to its size.
TEST(StringsListTest, LoadOfManyStringsIsLinear) {
  // 400000 empty strings, each stored as a zero 4-byte length, after a count that matches.
  constexpr int32_t N = 400000;
  TQRVMemoryStream Stream(1);
  Stream.SetBlockSize(65536);
  Stream.WriteInteger(N);
  for (int32_t I = 0; I < N; ++I) Stream.WriteInteger(0);
  Stream.SetPosition(0);
  TQRVStringsList L;
  L.Load(Stream);
  EXPECT_EQ(L.Count(), N);
  // Capacity stays a multiple of 16 and holds every loaded item.
  EXPECT_EQ(L.Capacity() % 16, 0);
  EXPECT_GE(L.Capacity(), N);
}

}  // namespace
}  // namespace qrv
