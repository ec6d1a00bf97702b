// What the type-rule tests share: a table with a column of every type and
// qualifier class, and the outcome of validating one expression written
// as the WHERE condition of a query on it (so that "?" has a statement to
// be declared in), as a short text: the node's type, or the error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvtesttext.h"
#include "qrvexpr_validate_double.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_validate.h"

namespace qrv::test {

// Collations the text columns carry, so results show whose they took.
inline constexpr int32_t TypeTestLeftCollation = 7;
inline constexpr int32_t TypeTestRightCollation = 9;

// The table "t": one column per representative of a type or qualifier
// class, named as the type-rule tests write them.
inline void AddTypeTestTable(FakeCatalog& Catalog) {
  Catalog.AddTable(u"t", {
                             {u"vc", dtCharacter, subVariable, 2, 0, TypeTestLeftCollation},
                             {u"vc3", dtCharacter, subVariable, 3, 0, TypeTestRightCollation},
                             {u"ch", dtCharacter, subFixed, 5},
                             {u"g", dtCharacter, subGUID},
                             {u"vb", dtBytes, subVariable, 4},
                             {u"fb", dtBytes, subFixed, 3},
                             {u"gb", dtBytes, subGUID},
                             {u"cl", dtLargeObject, subCLOB, 0, 0, TypeTestLeftCollation},
                             {u"bl", dtLargeObject, subBLOB},
                             {u"b", dtBoolean},
                             {u"si", dtSmallInt},
                             {u"i", dtInteger},
                             {u"bi", dtBigInt},
                             {u"f", dtFloat},
                             {u"d", dtDecimal, 0, 0, 2},
                             {u"d4", dtDecimal, 0, 0, 4},
                             {u"dt", dtDate},
                             {u"tm", dtTime},
                             {u"ts", dtTimestamp},
                             {u"imo", dtYearMonthInterval, iqMonth},
                             {u"iyr", dtYearMonthInterval, iqYear},
                             {u"iytm", dtYearMonthInterval, iqYear | iqMonth},
                             {u"iday", dtDayTimeInterval, iqDay},
                             {u"ihour", dtDayTimeInterval, iqHour},
                             {u"idh", dtDayTimeInterval, iqDay | iqHour},
                             {u"ihm", dtDayTimeInterval, iqHour | iqMinute},
                             {u"doc", dtCharacter, subVariable, 100, 0, 0, false, true},
                         });
}

// "6", "14/128", "1/0 len 5 coll 7", "9 scale 2": the data type, the
// sub-type when it is not 0 or the type is text, then the length, scale
// and collation where they are not 0.
inline std::string TypeTestText(const TQRVExprToken* Token) {
  std::string Text = std::to_string(Token->DataType());
  const int32_t Type = Token->DataType();
  if (Token->SubType() != 0 || Type == dtCharacter || Type == dtBytes || Type == dtLargeObject)
    Text += "/" + std::to_string(Token->SubType());
  if (Token->Length() != 0) Text += " len " + std::to_string(Token->Length());
  if (Token->Scale() != 0) Text += " scale " + std::to_string(Token->Scale());
  if (Token->Collation() != 0) Text += " coll " + std::to_string(Token->Collation());
  return Text;
}

class TypeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddTypeTestTable(Catalog);
    Expr.SetParseEntry(&TQRVExprParser::ParseStatement, TypeTestOptions());
  }

  static TQRVParseOptions TypeTestOptions() {
    TQRVParseOptions Options = SessionStatementOptions;
    Options.Include(poAllowRowValues);
    Options.Include(poAllowContains);
    return Options;
  }

  // Parses "SELECT i FROM t WHERE <Condition>" and keeps the query.
  TQRVExprToken* ParseCondition(std::u16string_view Condition) {
    Query = Expr.ParseOwned(u"SELECT i FROM t WHERE " + std::u16string(Condition));
    return WhereCondition(Query.get());
  }

  // Validates Condition as the WHERE condition: its node's type, or the
  // error's detail.
  std::string Outcome(std::u16string_view Condition) {
    TQRVExprToken* Node = ParseCondition(Condition);
    Expr.Borrow(Node);
    const std::string Error = ValidationReason(Expr);
    return Error.empty() ? TypeTestText(Node) : Error;
  }

  FakeCatalog Catalog;
  TQRVExprValidater Validater{false};
  ValidaterDouble Expr{Catalog, Validater};
  OwnedTokenTree Query;
};

// The same with standard NULL behaviour.
class StandardNullTypeCheckTest : public TypeCheckTest {
 protected:
  StandardNullTypeCheckTest() : Standard(true), StandardExpr(Catalog, Standard) {
    StandardExpr.SetParseEntry(&TQRVExprParser::ParseStatement, TypeTestOptions());
  }

  std::string StandardOutcome(std::u16string_view Condition) {
    Query = StandardExpr.ParseOwned(u"SELECT i FROM t WHERE " + std::u16string(Condition));
    TQRVExprToken* Node = WhereCondition(Query.get());
    StandardExpr.Borrow(Node);
    const std::string Error = ValidationReason(StandardExpr);
    return Error.empty() ? TypeTestText(Node) : Error;
  }

  TQRVExprValidater Standard;
  ValidaterDouble StandardExpr;
};

}  // namespace qrv::test
