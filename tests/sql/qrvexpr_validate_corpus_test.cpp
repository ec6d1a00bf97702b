// Statement and routine validation over the robustness corpus and the
// texts of the syntax tests' case tables (tests/data/sql_syntax_texts.txt):
// every statement and routine text that parses validates against the
// double or fails with the message listed for it
// (tests/data/validate_corpus_outcomes.txt); with every name qualified by
// another database, a USE of it in each routine, and the double failing at
// each of its hook calls in turn, the caller's Unlock closes every database
// that was opened and leaves every database a USE entered; and INSERT,
// UPDATE and DELETE texts read back as their trees, also once validated.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "helpers/qrvtestdata.h"
#include "helpers/qrvtesttext.h"
#include "qrvexpr_corpus.h"
#include "qrvexpr_testtree.h"
#include "qrvexpr_validate_double.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_validate.h"

namespace qrv::test {
namespace {

// The readers of routine texts by their first word, with the set their
// callers give them.
struct CorpusRoutineReader {
  std::u16string_view Keyword;
  TQRVExprToken* (TQRVExprParser::*Reader)(TQRVParseOptions);
  TQRVParseOptions Options;
};

const std::vector<CorpusRoutineReader>& CorpusRoutineReaders() {
  static const std::vector<CorpusRoutineReader> Readers = {
      {u"FUNCTION", &TQRVExprParser::ParseFunctionRoutine, FunctionRoutineOptions},
      {u"PROCEDURE", &TQRVExprParser::ParseProcedureRoutine, ProcedureRoutineOptions},
      {u"SCRIPT", &TQRVExprParser::ParseScriptRoutine, ScriptRoutineOptions},
      {u"JOB", &TQRVExprParser::ParseJobRoutine, JobRoutineOptions},
      {u"TRIGGER", &TQRVExprParser::ParseTriggerRoutine, ErrorTriggerRoutineOptions},
  };
  return Readers;
}

// The names the corpus texts use, in the session's database and, for
// the qualified runs, in db1.
void DeclareCorpusNames(FakeCatalog& Catalog) {
  for (std::u16string_view Database : {u"Main", u"db1", u"Sales", u"d"}) {
    for (std::u16string_view Table : {u"t", u"u", u"Customers", u"Orders"})
      Catalog.AddTable(Table,
                       {{u"a", dtInteger}, {u"b", dtInteger}, {u"c", dtInteger}, {u"x", dtInteger},
                        {u"body", dtCharacter}, {u"kind", dtCharacter}, {u"ID", dtInteger}},
                       Database);
    Catalog.AddProcedure(u"q", {{u"x", dtInteger}, {u"y", dtCharacter}}, Database);
    Catalog.AddProcedure(u"r", {}, Database);
    Catalog.AddFunction(u"f", {{u"x", dtInteger}}, {u"Result", dtInteger}, Database);
  }
}

// Trigger texts bind their columns to the rows of the trigger's table.
bool IsTriggerText(const CorpusText& Text) {
  const std::u16string_view Head = std::u16string_view(Text.Text).substr(0, 14);
  return TextEqualsNoCase(Head.substr(0, std::min<size_t>(7, Head.size())), u"TRIGGER") ||
         TextEqualsNoCase(Head, u"CREATE TRIGGER");
}

// The entry a corpus text is read with; false for expressions and queries.
bool CorpusEntry(const CorpusText& Text, ParseEntry& Entry, TQRVParseOptions& Options) {
  if (Text.Entry == peStatement) {
    Entry = &TQRVExprParser::ParseStatement;
    Options = SessionStatementOptions;
    Options.Include(poAllowDatabaseQualifier);
    return true;
  }
  if (Text.Entry != peRoutine) return false;
  for (const CorpusRoutineReader& Reader : CorpusRoutineReaders()) {
    if (Text.Text.size() < Reader.Keyword.size()) continue;
    if (!TextEqualsNoCase(Text.Text.substr(0, Reader.Keyword.size()), Reader.Keyword)) continue;
    Entry = Reader.Reader;
    Options = Reader.Options;
    return true;
  }
  return false;
}

// Validates the double's tree: "" when it passed, else the reason; a
// plain exception (a node no check knows) shows as "plain: " with its
// text.
std::string CorpusOutcome(ValidaterDouble& Expr) {
  try {
    return ValidationReason(Expr);
  } catch (const EQRVException& E) {
    return "error " + std::to_string(E.ErrorCode()) + ": " + Utf8(E.ErrorMsg());
  } catch (const Exception& E) {
    return "plain: " + Utf8(E.Message());
  }
}

// The syntax tests' texts, one a line with line breaks and backslashes
// escaped.
std::vector<CorpusText> LoadSyntaxTexts() {
  std::ifstream In(DataPath("sql_syntax_texts.txt"));
  std::vector<CorpusText> Texts;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.size() < 3 || Line[1] != '\t' || (Line[0] != 'S' && Line[0] != 'R')) continue;
    std::string Text;
    for (size_t I = 2; I < Line.size(); ++I) {
      if (Line[I] != '\\' || I + 1 == Line.size()) {
        Text += Line[I];
        continue;
      }
      const char Escaped = Line[++I];
      Text += Escaped == 'n' ? '\n' : Escaped == 'r' ? '\r' : Escaped;
    }
    Texts.push_back({Line[0] == 'S' ? peStatement : peRoutine, platform::Utf8ToUtf16(Text)});
  }
  return Texts;
}

// The statement and routine texts of the closing check: the corpus's,
// then the syntax tests'.
std::vector<CorpusText> ClosingCheckTexts() {
  std::vector<CorpusText> Texts;
  for (CorpusText& Text : LoadCorpus())
    if (Text.Entry == peStatement || Text.Entry == peRoutine) Texts.push_back(std::move(Text));
  for (CorpusText& Text : LoadSyntaxTexts()) Texts.push_back(std::move(Text));
  return Texts;
}

// A routine text with "USE db1;" as the last statement of its body, so
// that a database is entered wherever validation stops; nothing when the
// text has no closing END to put it before. Only scripts and jobs take
// it: the parser refuses USE in procedures, functions and triggers.
std::optional<CorpusText> WithUse(const CorpusText& Text) {
  if (Text.Entry != peRoutine) return std::nullopt;
  const std::u16string& Source = Text.Text;
  for (size_t At = Source.size(); At-- > 0;) {
    if (At + 3 > Source.size() || !TextEqualsNoCase(std::u16string_view(Source).substr(At, 3), u"END")) continue;
    const bool WordStart = At == 0 || !IsIdentChar(Source[At - 1]);
    const bool WordEnd = At + 3 == Source.size() || !IsIdentChar(Source[At + 3]);
    if (WordStart && WordEnd) return CorpusText{peRoutine, Source.substr(0, At) + u"USE db1; " + Source.substr(At)};
  }
  return std::nullopt;
}

// Every database-qualifiable reference of the tree names db1.
void QualifyEverything(TQRVExprToken* T) {
  if (T == nullptr) return;
  const TQRVTokenType Kind = T->TokenType();
  if ((Kind == ttTABLEREF && T->TokenOperator() != toDERIVED) || Kind == ttPROCREF ||
      (Kind == ttFUNCREF && T->TokenOperator() == toUDF))
    T->SetDatabaseName(u"db1");
  QualifyEverything(T->LeftToken());
  QualifyEverything(T->RightToken());
  for (int32_t I = 0; I < T->NumArguments(); ++I) QualifyEverything(T->ArgumentTokens(I));
}

class ValidaterCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override { DeclareCorpusNames(Catalog); }

  // The tree of Text, or nil when it does not parse.
  OwnedTokenTree ParseCorpusText(const CorpusText& Text) {
    ParseEntry Entry;
    TQRVParseOptions Options;
    if (!CorpusEntry(Text, Entry, Options)) return nullptr;
    Catalog.TriggerTable = IsTriggerText(Text) ? u"t" : u"";
    Expr.SetParseEntry(Entry, Options);
    try {
      return Expr.ParseOwned(Text.Text);
    } catch (const EQRVException&) {
      return nullptr;
    }
  }

  FakeCatalog Catalog;
  TQRVExprValidater Validater{false};
  ValidaterDouble Expr{Catalog, Validater};
};

// A text as the outcome list writes it: line breaks as \n and \r.
std::string OutcomeKey(const std::u16string& Text) {
  std::string Key;
  for (char C : Utf8(Text)) Key += C == '\n' ? std::string("\\n") : C == '\r' ? std::string("\\r") : std::string(1, C);
  return Key;
}

// The listed outcomes: a line per text, "<text>\t<outcome>" (the outcome
// empty when it passes).
std::map<std::string, std::string> ListedCorpusOutcomes() {
  std::map<std::string, std::string> Listed;
  std::ifstream In(DataPath("validate_corpus_outcomes.txt"));
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Tab = Line.find('\t');
    if (Line.empty() || Line[0] == '#' || Tab == std::string::npos) continue;
    Listed[Line.substr(0, Tab)] = Line.substr(Tab + 1);
  }
  return Listed;
}

TEST_F(ValidaterCorpusTest, EveryStatementAndRoutineValidatesOrFailsAsListed) {
  const std::map<std::string, std::string> Listed = ListedCorpusOutcomes();
  ASSERT_FALSE(Listed.empty());
  int32_t Validated = 0;
  std::string Missing;
  for (const CorpusText& Text : ClosingCheckTexts()) {
    OwnedTokenTree Tree = ParseCorpusText(Text);
    if (Tree == nullptr) continue;
    Expr.Adopt(Tree.release());
    const std::string Outcome = CorpusOutcome(Expr);
    if (Outcome.empty()) ++Validated;
    const std::string Source = OutcomeKey(Text.Text);
    auto It = Listed.find(Source);
    if (It == Listed.end()) {
      Missing += Source + "\t" + Outcome + "\n";
      continue;
    }
    EXPECT_EQ(Outcome, It->second) << Source;
    EXPECT_EQ(Validater.Depth(), 0);
  }
  EXPECT_EQ(Missing, "") << "texts without a listed outcome";
  EXPECT_GT(Validated, 200);
}

TEST_F(ValidaterCorpusTest, UnlockReleasesEverythingWhereverValidationStops) {
  int32_t Texts = 0, Used = 0;
  for (const CorpusText& Original : ClosingCheckTexts()) {
    // The routine with a USE when it still parses so, else as it stands.
    CorpusText Text = Original;
    OwnedTokenTree Probe;
    if (std::optional<CorpusText> Using = WithUse(Original)) {
      Probe = ParseCorpusText(*Using);
      if (Probe != nullptr) {
        Text = std::move(*Using);
        ++Used;
      }
    }
    if (Probe == nullptr) Probe = ParseCorpusText(Text);
    if (Probe == nullptr) continue;
    ++Texts;
    QualifyEverything(Probe.get());
    Expr.Adopt(Probe.release());
    Expr.ClearCalls();
    CorpusOutcome(Expr);
    const int32_t Calls = static_cast<int32_t>(Expr.Calls().size());
    for (int32_t K = 1; K <= Calls; ++K) {
      SCOPED_TRACE(Utf8(Text.Text) + " failing at hook call " + std::to_string(K));
      OwnedTokenTree Tree = ParseCorpusText(Text);
      ASSERT_NE(Tree, nullptr);
      QualifyEverything(Tree.get());
      ValidaterDouble Fresh(Catalog, Validater);
      Fresh.Adopt(Tree.release());
      Fresh.RaiseAtCall("", K);
      CorpusOutcome(Fresh);
      Fresh.Unlock();
      EXPECT_EQ(Fresh.Opens(u"db1"), Fresh.Closes(u"db1"));
      std::map<std::string, int32_t> Entered;
      for (const std::string& Call : Fresh.Calls()) {
        if (Call.starts_with("EnterDatabase")) ++Entered[Call.substr(13)];
        if (Call.starts_with("LeaveDatabase")) --Entered[Call.substr(13)];
      }
      for (const auto& [Database, Balance] : Entered) EXPECT_LE(Balance, 0) << "not left: " << Database;
      EXPECT_EQ(Validater.Depth(), 0);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(Texts, 250);
  EXPECT_GT(Used, 10) << "scripts and jobs that took a USE";
}

// --- DML round trip ---------------------------------------------------------------

// What the statement text does not keep: positions (left out of the
// dump), the source texts of queries and select items.
void DmlNormalize(TQRVExprToken* T) {
  if (T == nullptr) return;
  if (T->TokenType() == ttSELECTCOLUMN || T->TokenType() == ttQUERY) T->SetTokenConstant(u"");
  DmlNormalize(T->LeftToken());
  DmlNormalize(T->RightToken());
  for (int32_t I = 0; I < T->NumArguments(); ++I) DmlNormalize(T->ArgumentTokens(I));
}

std::string DmlDump(const TQRVExprToken* Tree) {
  OwnedTokenTree Copy(CopyTokenTree(Tree));
  DmlNormalize(Copy.get());
  return DumpTokenTree(Copy.get(), false);
}

std::u16string DmlBuild(const TQRVExprToken* Tree) {
  TQRVExprBuilder Builder;
  Builder.SetIncludeLineBreaks(false);
  Builder.SetIndentationLevel(-1);
  Builder.BuildStatement(Tree);
  return Builder.ExpressionLiteral();
}

bool IsDmlText(const CorpusText& Text) {
  if (Text.Entry != peStatement) return false;
  for (std::u16string_view Verb : {u"INSERT ", u"UPDATE ", u"DELETE "})
    if (Text.Text.starts_with(Verb) && !Text.Text.starts_with(u"DELETE FILE")) return true;
  return false;
}

TEST_F(ValidaterCorpusTest, DmlTextsReadBackAsTheirTreesAlsoOnceValidated) {
  int32_t Trees = 0;
  int32_t ValidatedTrees = 0;
  for (const CorpusText& Text : LoadCorpus()) {
    if (!IsDmlText(Text)) continue;
    OwnedTokenTree First = ParseCorpusText(Text);
    if (First == nullptr) continue;
    ++Trees;
    const std::u16string Built = DmlBuild(First.get());
    SCOPED_TRACE(Utf8(Text.Text) + "  built as  " + Utf8(Built));
    OwnedTokenTree Second = ParseCorpusText({peStatement, Built});
    ASSERT_NE(Second, nullptr) << "the built text does not parse";
    EXPECT_EQ(DmlDump(First.get()), DmlDump(Second.get()));

    // Validated, built, read and validated again: the same tree.
    Expr.Adopt(First.release());
    if (!CorpusOutcome(Expr).empty()) continue;
    const std::u16string ValidatedText = DmlBuild(Expr.Tokens());
    SCOPED_TRACE("validated, built as  " + Utf8(ValidatedText));
    const std::string ValidatedDump = DmlDump(Expr.Tokens());
    OwnedTokenTree Third = ParseCorpusText({peStatement, ValidatedText});
    ASSERT_NE(Third, nullptr) << "the validated tree's text does not parse";
    Expr.Adopt(Third.release());
    ASSERT_EQ(CorpusOutcome(Expr), "");
    EXPECT_EQ(DmlDump(Expr.Tokens()), ValidatedDump);
    ++ValidatedTrees;
  }
  EXPECT_GT(Trees, 10);
  EXPECT_GE(ValidatedTrees, 6);
}

}  // namespace
}  // namespace qrv::test
