// Function calls end to end: parsed, validated and evaluated, so the
// evaluator runs on exactly the types the checks gave. Where SQLite
// answers the same call, its result is the known answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "helpers/qrvtestdata.h"
#include "helpers/qrvtesttext.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_eval_testutil.h"
#include "qrvexpr_validate_typestest.h"

namespace qrv::test {
namespace {

class FuncEvalTest : public TypeCheckTest {
 protected:
  // Parses "SELECT <Expression> FROM t", validates the select expression
  // and evaluates it; empty with a failure when validation refused it.
  TQRVExprToken* Evaluated(std::u16string_view Expression) {
    Query = Expr.ParseOwned(u"SELECT " + std::u16string(Expression) + u" FROM t");
    TQRVExprToken* Call = SelectExpression(Query.get(), 0);
    Expr.Borrow(Call);
    const std::string Error = ValidationReason(Expr);
    if (!Error.empty()) {
      ADD_FAILURE() << Utf8(Expression) << ": " << Error;
      return nullptr;
    }
    Evaluator.Initialize(Call);
    Evaluator.Evaluate(Call);
    return Call;
  }

  // The value as text, "NULL" for none.
  std::string EvaluatedText(std::u16string_view Expression) {
    TQRVExprToken* Call = Evaluated(Expression);
    if (Call == nullptr) return "(refused)";
    return Call->Value()->Null() ? "NULL" : Utf8(Call->Value()->AsString());
  }

  evaltest::TestEvaluator Evaluator{csUnicode, false};
};

bool FuncEvalNumber(const std::string& Text, double& Value) {
  if (Text.empty()) return false;
  char* End = nullptr;
  Value = std::strtod(Text.c_str(), &End);
  return End == Text.c_str() + Text.size();
}

TEST_F(FuncEvalTest, CallsAgreeWithSQLite) {
  std::ifstream File(DataPath("func_sqlite_answers.tsv"));
  ASSERT_TRUE(File.is_open());
  std::string Line;
  int32_t Rows = 0;
  while (std::getline(File, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    const std::vector<std::string> Fields = evaltest::SplitTabs(Line);
    ASSERT_EQ(Fields.size(), 3u) << Line;
    const std::string Ours = EvaluatedText(platform::Utf8ToUtf16(Fields[0]));
    double Mine = 0, Theirs = 0;
    if (FuncEvalNumber(Ours, Mine) && FuncEvalNumber(Fields[2], Theirs))
      EXPECT_NEAR(Mine, Theirs, 1e-9) << Fields[0] << " against " << Fields[1];
    else
      EXPECT_EQ(Ours, Fields[2]) << Fields[0] << " against " << Fields[1];
    ++Rows;
  }
  EXPECT_GT(Rows, 0);
}

// The type the checks give decides how the evaluator stores the result.
TEST_F(FuncEvalTest, ResultsAreStoredInTheCheckedTypes) {
  struct FuncEvalCase {
    std::u16string Expression;
    std::string Type;
    std::string Value;
  };
  const std::vector<FuncEvalCase> Cases = {
      {u"CEILING(2.1)", "6", "3"},
      {u"SIGN(-2.5)", "6", "-1"},
      {u"ABS(-2)", "6", "2"},
      {u"SQRT(2.25)", "8", "1.5"},
      {u"EXTRACT(YEAR FROM DATE '2020-05-06')", "6", "2020"},
      {u"EXTRACT(HOUR FROM INTERVAL '3 04' DAY TO HOUR)", "6", "4"},
      {u"LEFT('hello' FOR 2)", "1/0 len 2", "he"},
      {u"RIGHT('hello', 3)", "1/0 len 3", "llo"},
      {u"REPEAT('ab' FOR 3)", "1/0 len 6", "ababab"},
      // A count the checks cannot read leaves the text's length, which
      // bounds nothing: the result is not cut to it.
      {u"REPEAT('ab' FOR CAST(3 AS INTEGER))", "1/0 len 2", "ababab"},
      {u"REPLACE('a' WITH 'xyz' IN 'aa')", "1/0 len 2", "xyzxyz"},
      {u"SUBSTRING('hello', 2, 3)", "1/0 len 3", "ell"},
      {u"CONCAT('ab' WITH 'cde')", "1/0 len 5", "abcde"},
      {u"QUOTEDSTR('it''s')", "1/0 len 4", "'it''s'"},
      {u"UPPER(CAST('ab' AS CHAR(4)))", "1/130 len 4", "AB  "},
      {u"TRIM(BOTH ' ' FROM CAST('ab' AS CHAR(4)))", "1/0 len 4", "ab"},
      {u"IF(TRUE THEN 1 ELSE 2.5)", "8", "1"},
      {u"IF(FALSE THEN 1 ELSE CAST(2.5 AS DECIMAL(10, 2)))", "9 scale 2", "2.5"},
      {u"COALESCE(NULL, 7, 2.25)", "8", "7"},
      {u"CASE WHEN 1 = 2 THEN 'a' ELSE 'bcd' END", "1/0 len 3", "bcd"},
      {u"NULLIF(CAST(5 AS SMALLINT), 5)", "6", "NULL"},
      {u"LENGTH('héllo')", "6", "5"},
      {u"POS('lo' IN 'hello')", "6", "4"},
  };
  for (const FuncEvalCase& Case : Cases) {
    TQRVExprToken* Call = Evaluated(Case.Expression);
    if (Call == nullptr) continue;
    EXPECT_EQ(TypeTestText(Call), Case.Type) << Utf8(Case.Expression);
    EXPECT_EQ(Call->Value()->Null() ? "NULL" : Utf8(Call->Value()->AsString()), Case.Value) << Utf8(Case.Expression);
  }
  // CEILING and FLOOR are Integers: a result beyond that range is refused,
  // never wrapped.
  if (TQRVExprToken* Call = Evaluated(u"FLOOR(2147483647.5)")) {
    EXPECT_EQ(Call->Value()->AsInteger(), 2147483647);
  }
  try {
    Evaluated(u"CEILING(2147483647.5)");
    ADD_FAILURE() << "no range error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1011);
  }
  // RAND(n) draws a whole number below n, of n's type.
  if (TQRVExprToken* Call = Evaluated(u"RAND(10)")) {
    EXPECT_EQ(TypeTestText(Call), "6");
    EXPECT_GE(Call->Value()->AsInteger(), 0);
    EXPECT_LT(Call->Value()->AsInteger(), 10);
  }
}

}  // namespace
}  // namespace qrv::test
