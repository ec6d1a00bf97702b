/*
 * Tests the host string list: OnChange notification under nested update brackets, splitting and
 * joining text by line, a case-insensitive stable sort, and what copying carries over. Each test
 * observes changes through an OnChange lambda that counts calls or records senders. Lines flattens
 * a list into a vector so whole contents can be compared at once.
 */
#include "platform/qrvhost_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"

namespace qrv::host {
namespace {

std::vector<std::u16string> Lines(const TStrings& S) {
  std::vector<std::u16string> R;
  for (int32_t I = 0; I < S.Count(); ++I) R.push_back(S.Strings(I));
  return R;
}

// With nested brackets, OnChange fires once, with the list as sender, when the outermost EndUpdate
// closes after at least one change.
TEST(HostStrings, AnAssignmentInsideAnUpdateBracketFiresOnChangeOnce) {
  TStringList Source;
  Source.Add(u"SELECT *");
  Source.Add(u"FROM VideoList");
  TStringList Sql;
  std::vector<TObject*> Senders;
  Sql.OnChange = [&](TObject* Sender) { Senders.push_back(Sender); };

  Sql.BeginUpdate();
  Sql.Clear();  // empty already: no change
  Sql.BeginUpdate();
  Sql.Assign(Source);
  Sql.EndUpdate();
  EXPECT_TRUE(Senders.empty());  // the outer bracket is still open
  Sql.Add(u"WHERE ID = 1");
  Sql.EndUpdate();
  EXPECT_EQ(Senders, std::vector<TObject*>{&Sql});
  EXPECT_EQ(Lines(Sql), (std::vector<std::u16string>{u"SELECT *", u"FROM VideoList", u"WHERE ID = 1"}));

  // A bracket without a change fires nothing; changes outside fire each.
  Sql.BeginUpdate();
  Sql.EndUpdate();
  Sql.EndUpdate();  // unbalanced: ignored
  EXPECT_EQ(Senders.size(), 1u);
  Sql.Add(u"x");
  Sql.Clear();
  // Outside a bracket, Add and Clear each fire once, giving 1 + 2 = 3.
  EXPECT_EQ(Senders.size(), 3u);
}

TEST(HostStrings, TextRoundTripsLines) {
  struct Case {
    std::u16string Text;
    std::vector<std::u16string> Lines;
    std::u16string Back;
  };
  // CRLF, LF and CR each end a line, and Text writes CRLF after every line, the last one included.
  // One trailing break adds no empty line, but two do, as with "tail\n\n". Re-reading Text gives
  // the same lines.
  const std::vector<Case> Cases = {
      {u"", {}, u""},
      {u"one", {u"one"}, u"one\r\n"},
      {u"one\r\ntwo\r\n", {u"one", u"two"}, u"one\r\ntwo\r\n"},
      {u"a\nb\rc\r\n", {u"a", u"b", u"c"}, u"a\r\nb\r\nc\r\n"},
      {u"\r\n\r\nx", {u"", u"", u"x"}, u"\r\n\r\nx\r\n"},
      {u"tail\n\n", {u"tail", u""}, u"tail\r\n\r\n"},
  };
  for (const Case& C : Cases) {
    TStringList S;
    S.SetText(C.Text);
    EXPECT_EQ(Lines(S), C.Lines) << platform::Utf16ToUtf8(C.Text);
    EXPECT_EQ(S.Text(), C.Back);
    TStringList Again;
    Again.SetText(S.Text());
    EXPECT_EQ(Lines(Again), C.Lines);
  }
}

// Comparison ignores case and keeps equal lines in insertion order, so Alpha stays before ALPHA
// and beta before Beta. Digits compare as text, so "10" sorts before "9". The whole sort fires
// OnChange once.
TEST(HostStrings, SortIgnoresCaseAndKeepsEqualLinesInOrder) {
  TStringList S;
  for (const char16_t* L : {u"beta", u"Alpha", u"gamma", u"ALPHA", u"Beta", u"äpfel", u"10", u"9"}) S.Add(L);
  int Changes = 0;
  S.OnChange = [&](TObject*) { ++Changes; };
  S.Sort();
  EXPECT_EQ(Lines(S), (std::vector<std::u16string>{u"10", u"9", u"Alpha", u"ALPHA", u"äpfel", u"beta", u"Beta",
                                                   u"gamma"}));
  EXPECT_EQ(Changes, 1);
}

TEST(HostStrings, CopiesHaveTheLinesOnly) {
  TStringList S;
  S.SetText(u"a\r\nb");
  int Changes = 0;
  S.OnChange = [&](TObject*) { ++Changes; };
  // A copy takes the lines but not the OnChange handler, so Changes stays 0 after Copy.Add.
  // Assigning into S fires S's own handler once.
  TStringList Copy(S);
  Copy.Add(u"c");
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Copy.Count(), 3);
  S = Copy;
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(S.Text(), u"a\r\nb\r\nc\r\n");
  try {
    S.Strings(3);
    FAIL() << "no exception";
  } catch (const EListError& E) {
    // The message includes the offending index.
    EXPECT_EQ(E.Message(), u"List index out of bounds (3)");
  }
}

}  // namespace
}  // namespace qrv::host
