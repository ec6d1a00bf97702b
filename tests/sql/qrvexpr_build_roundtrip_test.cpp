// The builder's text reads back as the tree it was written from: every
// expression and query of the robustness corpus that parses is parsed,
// built, parsed again and compared, and the second tree builds to the same
// text. What may differ between the two trees is what the canonical text
// does not keep: positions, source texts captured for select items,
// sub-queries and derived tables, the word a data type was written with,
// and the precision of DECIMAL and FLOAT (always 19 and double).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvsoak.h"
#include "qrvexpr_corpus.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_parser.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;

using test::CorpusText;
using test::Permissive;
using test::QueryOptions;

// The tree of Text, or nil when it does not parse (error 700).
test::OwnedTokenTree Parse(std::u16string_view Text, TQRVParseOptions Options, bool Query) {
  test::ParseTestExpr Expr;
  Expr.SetAllowTableQualifier(true);
  Expr.SetExpression(Text);
  TQRVExprParser Parser;
  try {
    Parser.Initialize(&Expr);
    return test::OwnedTokenTree(Query ? Parser.ParseQuery(Options) : Parser.ParseExpr(Options));
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 700);
    return nullptr;
  }
}

std::u16string Build(const TQRVExprToken* Tree, bool Query, bool LineBreaks) {
  TQRVExprBuilder Builder;
  Builder.SetIncludeLineBreaks(LineBreaks);
  Builder.SetIndentationLevel(LineBreaks ? 0 : -1);
  if (Query)
    Builder.BuildQuery(Tree, false);
  else
    Builder.BuildExpr(Tree);
  return Builder.ExpressionLiteral();
}

void DropArgument(TQRVExprToken* Node, int32_t Index) {
  TQRVExprToken* Argument = Node->ArgumentTokens(Index);
  FreeTokenTree(Argument);
  Node->SetArgument(Index, nullptr);
}

// Clears what the canonical text does not keep (see the file's comment),
// in place.
void Normalize(TQRVExprToken* T) {
  if (T == nullptr) return;
  switch (T->TokenType()) {
    case ttSELECTCOLUMN:
    case ttQUERY:
      T->SetTokenConstant(u"");
      break;
    case ttTABLEREF:
      if (T->TokenOperator() == toDERIVED) T->SetTokenConstant(u"");
      break;
    case ttDATATYPE:
      T->SetTokenConstant(u"");
      if (T->DataType() == dtDecimal) {
        // Places: precision, scale.
        if (T->NumArguments() > 0) DropArgument(T, 0);
        if (T->NumArguments() < 2) T->SetNumArguments(2);
        T->SetParentheses(false);
      } else if (T->DataType() == dtFloat) {
        for (int32_t I = 0; I < T->NumArguments(); ++I) DropArgument(T, I);
        T->SetNumArguments(0);
        T->SetParentheses(false);
      }
      break;
    default:
      break;
  }
  Normalize(T->LeftToken());
  Normalize(T->RightToken());
  for (int32_t I = 0; I < T->NumArguments(); ++I) Normalize(T->ArgumentTokens(I));
}

std::string Dump(const TQRVExprToken* Tree) {
  test::OwnedTokenTree Copy(CopyTokenTree(Tree));
  Normalize(Copy.get());
  return test::DumpTokenTree(Copy.get(), false);
}

// Parses Text; when it parses, builds it (on one line, and with line
// breaks), parses that and compares. Returns whether Text parsed.
bool RoundTrip(std::u16string_view Source, TQRVParseOptions Options, bool Query) {
  test::OwnedTokenTree First = Parse(Source, Options, Query);
  if (First == nullptr) return false;
  for (const bool LineBreaks : {false, true}) {
    const std::u16string Text = Build(First.get(), Query, LineBreaks);
    SCOPED_TRACE(Utf16ToUtf8(Source) + "  built as  " + Utf16ToUtf8(Text));
    test::OwnedTokenTree Second = Parse(Text, Options, Query);
    if (Second == nullptr) {
      ADD_FAILURE() << "the built text does not parse";
      continue;
    }
    EXPECT_EQ(Dump(First.get()), Dump(Second.get()));
    EXPECT_EQ(Build(Second.get(), Query, LineBreaks), Text);
  }
  return true;
}

// Expressions are read with the options the parser's robustness test
// uses for them and with none; queries with the query options. Statements
// are written by the statement builders and have round trips of their own;
// routines are not written back.
std::vector<TQRVParseOptions> OptionsFor(const CorpusText& Entry) {
  if (Entry.Entry == test::peStatement || Entry.Entry == test::peRoutine) return {};
  if (Entry.Entry == test::peQuery) return {QueryOptions};
  return {Permissive, {}};
}

TEST(SqlBuildRoundTrip, CorpusTextsReadBackAsTheirTrees) {
  const std::vector<CorpusText> Corpus = test::LoadCorpus();
  ASSERT_GT(Corpus.size(), 300u);
  int32_t Trees = 0;
  for (const CorpusText& Entry : Corpus)
    for (const TQRVParseOptions& Options : OptionsFor(Entry))
      if (RoundTrip(Entry.Text, Options, Entry.Entry == test::peQuery)) ++Trees;
  // The corpus must hold texts that parse, or this tests nothing.
  EXPECT_GT(Trees, 200);
}

// The corpus texts mutated as the parser's robustness test mutates them:
// whatever parses reads back the same.
TEST(SqlBuildRoundTrip, MutatedCorpusTextsReadBackAsTheirTrees) {
  const std::vector<CorpusText> Corpus = test::LoadCorpus();
  ASSERT_GT(Corpus.size(), 300u);
  const int64_t Iterations = test::Soak() ? 3000000 : 15000;
  const uint32_t Seed = 20260466;
  SCOPED_TRACE("seed " + std::to_string(Seed) + ", " + std::to_string(Iterations) + " mutations");
  std::mt19937 Random(Seed);
  int64_t Trees = 0;
  for (int64_t I = 0; I < Iterations; ++I) {
    const CorpusText& Source = Corpus[Random() % Corpus.size()];
    const std::u16string Text = test::Mutate(Random, Corpus, Source.Text);
    const std::vector<TQRVParseOptions> Options = OptionsFor(Source);
    if (Options.empty()) continue;
    SCOPED_TRACE("mutation " + std::to_string(I));
    if (RoundTrip(Text, Options[static_cast<size_t>(I) % Options.size()], Source.Entry == test::peQuery)) ++Trees;
    if (HasFailure()) break;
  }
  EXPECT_GT(Trees, Iterations / 50);
}

}  // namespace
}  // namespace qrv
