// The validator's protocol: dispatch of a root by its kind and of nodes by
// their operator (checks still to come raise the plain exception), the
// unlock walk, the calling protocol's unlock after a failure, and nested
// validations started from inside a hook, which leave the outer
// validation's state as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "helpers/qrvtesttext.h"
#include "qrvexpr_validate_double.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_validate.h"

namespace qrv::test {
namespace {

// The text of the plain exception F raised; a numbered error or nothing
// fails the test.
template <class F>
std::string ProtocolPlainError(F&& Action) {
  try {
    Action();
  } catch (const EQRVException& E) {
    ADD_FAILURE() << "error " << E.ErrorCode() << ": " << E.what();
    return "";
  } catch (const Exception& E) {
    return Utf8(E.Message());
  }
  ADD_FAILURE() << "nothing raised";
  return "";
}

class ValidaterProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Catalog.AddTable(u"t", {{u"a", dtInteger}, {u"flag", dtBoolean}});
    Catalog.AddTable(u"u", {{u"b", dtInteger}, {u"c", dtInteger}});
    Catalog.AddTable(u"v", {{u"c", dtInteger}, {u"flag", dtBoolean}});
  }

  FakeCatalog Catalog;
  TQRVExprValidater Validater{false};
  ValidaterDouble Expr{Catalog, Validater};
};

TEST_F(ValidaterProtocolTest, ChecksStillToComeRaiseThePlainExceptionNamingTheOperator) {
  struct ProtocolPendingCase {
    std::u16string Text;
    ParseEntry Entry;
    std::string Message;
  };
  const std::vector<ProtocolPendingCase> Cases = {
      // Every function has its check; one reaching a check still to come
      // through its argument (a query, ttQUERY) raises from there.
      {u"1 + ABS((SELECT a FROM t))", &TQRVExprParser::ParseExpr,
       "The operator 0 of token type 39 cannot be validated"},
      // A statement root (toDROP, ttDYNSTATEMENT) and a query root.
      {u"DROP TABLE t", &TQRVExprParser::ParseStatement, "The operator 225 of token type 23 cannot be validated"},
      {u"SELECT a FROM t", &TQRVExprParser::ParseStatement, "The operator 0 of token type 39 cannot be validated"},
      {u"1 = (SELECT a FROM t)", &TQRVExprParser::ParseExpr, "The operator 0 of token type 39 cannot be validated"},
  };
  for (const ProtocolPendingCase& Case : Cases) {
    Expr.SetParseEntry(Case.Entry, SessionStatementOptions);
    Expr.SetExpression(Case.Text);
    EXPECT_EQ(ProtocolPlainError([&] { Expr.Compile(); }), Case.Message) << Utf8(Case.Text);
    EXPECT_FALSE(Expr.Compiled());
    EXPECT_EQ(Validater.Depth(), 0);
    EXPECT_EQ(Validater.Expr(), nullptr);
  }
  // A routine root (ttPROCEDURE).
  Expr.Adopt(RoutineNode(ttPROCEDURE, u"p", {}, BlockNode({}, {})));
  EXPECT_EQ(ProtocolPlainError([&] { Expr.Validate(); }), "The operator 0 of token type 37 cannot be validated");
}

TEST_F(ValidaterProtocolTest, AnOperatorOutsideItsTableNeverIndexesIt) {
  OwnedTokenTree Nodes(NewNode(ttCLAUSE, toNONE,
                               {NewNode(ttDYNSTATEMENT, toADD), NewNode(ttDYNSTATEMENT, toUPDATESSTORE),
                                NewNode(ttCONTROL, toALTER), NewNode(ttFUNCREF, toBETWEEN),
                                NewNode(static_cast<TQRVTokenType>(200))}));
  Validater.Initialize(&Expr);
  auto Node = [&](int32_t I) { return Nodes->ArgumentTokens(I); };
  EXPECT_EQ(ProtocolPlainError([&] { Validater.ValidateStatement(Node(0)); }),
            "The operator 1 of token type 23 cannot be validated");
  EXPECT_EQ(ProtocolPlainError([&] { Validater.ValidateStatement(Node(1)); }),
            "The operator 255 of token type 23 cannot be validated");
  EXPECT_EQ(ProtocolPlainError([&] { Validater.ValidateControl(Node(2)); }),
            "The operator 215 of token type 16 cannot be validated");
  EXPECT_EQ(ProtocolPlainError([&] { Validater.ValidateFunction(Node(3)); }),
            "The operator 110 of token type 26 cannot be validated");
  EXPECT_EQ(ProtocolPlainError([&] { Validater.ValidateExpression(Node(4)); }),
            "The operator 0 of token type 200 cannot be validated");
  // A place still to come raises the same way.
  EXPECT_EQ(TQRVExprValidater::FStatementsTable.Places[toUPDATESSTORE - toALTER], cpToCome);
}

TEST_F(ValidaterProtocolTest, InitializeStartsAfreshAndTheNextValidateOrUnlockRestores) {
  // What an earlier caller left set is not the next validation's: a
  // catalog statement validated after a column default has no required
  // type.
  Validater.SetRequiredDataType(dtInteger);
  Validater.SetRequiredSubType(7);
  Validater.SetTransformBooleans(true);
  Validater.SetParamOperator(toOUTPUT);
  Validater.Initialize(&Expr);
  EXPECT_EQ(Validater.Expr(), &Expr);
  EXPECT_EQ(Validater.Depth(), 1);
  EXPECT_EQ(Validater.RequiredDataType(), 0);
  EXPECT_EQ(Validater.RequiredSubType(), 0);
  EXPECT_FALSE(Validater.TransformBooleans());
  EXPECT_EQ(Validater.ParamOperator(), toINPUT);
  EXPECT_EQ(Validater.ParamNum(), 1);
  Validater.Validate();
  EXPECT_EQ(Validater.Depth(), 0);
  EXPECT_EQ(Validater.Expr(), nullptr);
  EXPECT_EQ(Validater.RequiredDataType(), dtInteger);
  EXPECT_EQ(Validater.ParamOperator(), toOUTPUT);
  // Unlock restores the same way; without an Initialize before it,
  // Validate and Unlock leave the state alone.
  Validater.Initialize(&Expr);
  Validater.Unlock();
  Validater.Validate();
  Validater.Unlock();
  EXPECT_EQ(Validater.Depth(), 0);
  EXPECT_EQ(Validater.RequiredSubType(), 7);
  EXPECT_TRUE(Validater.TransformBooleans());
}

TEST_F(ValidaterProtocolTest, AnEmptyTreeIsValidAndHasNothingToUnlock) {
  Expr.Validate();
  Expr.Unlock();
  EXPECT_EQ(Expr.Calls(), (std::vector<std::string>{"Validate", "Unlock"}));
  EXPECT_EQ(Validater.Depth(), 0);
}

TEST_F(ValidaterProtocolTest, UnlockClosesEveryOpenReferenceAlsoAfterAFailingClose) {
  OwnedTokenTree Query = Expr.ParseOwned(
      u"SELECT a FROM db1.t, db2.u WHERE EXISTS (SELECT c FROM db2.v) ORDER BY a");
  // What validation opens: every FROM table named with its database, and
  // a user-defined function call in a place the FROM lists do not reach.
  TQRVExprToken* Call = NewNode(ttFUNCREF, toUDF);
  Call->SetName(u"f");
  Call->SetDatabaseName(u"db3");
  Query->ArgumentTokens(QuerySlot::OrderBy)->AddArgument(Call);
  std::vector<TQRVExprToken*> Tables = FindNodes(Query.get(), ttTABLEREF);
  ASSERT_EQ(Tables.size(), 3u);
  for (TQRVExprToken* Table : Tables) Expr.OpenQualifiedDatabase(Table);
  Expr.OpenQualifiedDatabase(Call);
  Expr.Adopt(Query.release());

  Expr.RaiseAtCall("CloseQualifiedDatabase", 1);
  try {
    Expr.Unlock();
    FAIL() << "the failing close was not raised";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), DoubleHookErrorCode);
  }
  // The first close (db1.t) failed; every other one ran.
  EXPECT_EQ(Expr.Closes(u"db1"), 0);
  EXPECT_EQ(Expr.Closes(u"db2"), 2);
  EXPECT_EQ(Expr.Closes(u"db3"), 1);
  EXPECT_TRUE(Tables[0]->DatabaseOpen());
  EXPECT_FALSE(Tables[1]->DatabaseOpen() || Tables[2]->DatabaseOpen() || Call->DatabaseOpen());
  EXPECT_EQ(Validater.Depth(), 0);
  // A second Unlock closes what is still open, and only that.
  Expr.Unlock();
  EXPECT_EQ(Expr.Closes(u"db1"), 1);
  EXPECT_EQ(Expr.Closes(u"db2"), 2);
  EXPECT_EQ(Expr.Opens(u"db2"), 2);
}

TEST_F(ValidaterProtocolTest, UnlockLeavesEveryDatabaseAUseStatementEntered) {
  TQRVExprToken* Database = NewNode(ttDATABASE);
  Database->SetName(u"Other");
  // What entering marked; leaving, not closing, undoes it.
  Database->SetDatabaseOpen(true);
  Database->SetDatabaseName(u"Other");
  Expr.Adopt(RoutineNode(ttSCRIPT, u"", {},
                         BlockNode({}, {ControlNode(toUSEDB, {Database}), ControlNode(toUSEDB, {nullptr})})));
  Expr.Unlock();
  EXPECT_EQ(Expr.Calls(), (std::vector<std::string>{"Unlock", "LeaveDatabase Other", "LeaveDatabase"}));
}

TEST_F(ValidaterProtocolTest, AFailedValidationIsUnlockedBeforeItsErrorLeaves) {
  Expr.SetParseEntry(&TQRVExprParser::ParseExpr, {});
  Expr.DefaultTableName = u"t";
  OwnedTokenTree Tree = Expr.ParseOwned(u"nope = f(1)");
  TQRVExprToken* Call = FindNode(Tree.get(), ttFUNCREF);
  Call->SetDatabaseName(u"db1");
  // Binding the column opens the call's database (as validating the call
  // would), then the column turns out unknown.
  Expr.OnBindReference = [&](TQRVExprToken*, TQRVTokenType) { Expr.OpenQualifiedDatabase(Call); };
  Expr.Borrow(Tree.get());
  try {
    Expr.Validate();
    FAIL() << "an unknown column passed";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 700);
    EXPECT_EQ(Utf8(E.ErrorMsg()),
              "An error was found in the expression at line 1 and column 1 (The column nope does not exist)");
  }
  EXPECT_EQ(Expr.Opens(u"db1"), 1);
  EXPECT_EQ(Expr.Closes(u"db1"), 1);
  EXPECT_FALSE(Call->DatabaseOpen());
  EXPECT_EQ(Validater.Depth(), 0);
  // An error of that Unlock gives way to the validation's own.
  Expr.RaiseAtCall("CloseQualifiedDatabase", 1);
  try {
    Expr.Validate();
    FAIL() << "an unknown column passed";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 700);
  }
}

// --- Nested validations --------------------------------------------------------
// The outer expression's first column binding validates a second
// expression, whose first binding validates a third.
class ValidaterNestingTest : public ValidaterProtocolTest {
 protected:
  void SetUp() override {
    ValidaterProtocolTest::SetUp();
    Outer.SetTypeName(u"outer expression");
    Inner.SetTypeName(u"inner expression");
    Third.SetTypeName(u"third expression");
    Outer.OnBindReference = [this](TQRVExprToken*, TQRVTokenType) {
      if (!OuterNested) {
        OuterNested = true;
        Inner.Validate();
      }
    };
    Inner.OnBindReference = [this](TQRVExprToken*, TQRVTokenType) {
      if (!InnerNested) {
        InnerNested = true;
        Third.Validate();
      }
    };
    Third.OnBindReference = [this](TQRVExprToken*, TQRVTokenType) { DepthInThird = Validater.Depth(); };
    // The third: a column of v, as a cursor filter would be.
    Third.SetParseEntry(&TQRVExprParser::ParseExpr, {});
    Third.DefaultTableName = u"v";
    Third.SetTransformBooleans(true);
    ThirdTree = Third.ParseOwned(u"flag");
    Third.Borrow(ThirdTree.get());
  }

  ValidaterDouble Outer{Catalog, Validater};
  ValidaterDouble Inner{Catalog, Validater};
  ValidaterDouble Third{Catalog, Validater};
  OwnedTokenTree ThirdTree;
  bool OuterNested = false;
  bool InnerNested = false;
  int32_t DepthInThird = 0;
};

TEST_F(ValidaterNestingTest, TheOuterKeepsItsParameterCountAndItsBooleanTransformation) {
  OwnedTokenTree OuterQuery = Outer.ParseOwned(u"SELECT a FROM t WHERE a = ? AND flag AND ? = a");
  Outer.Borrow(WhereCondition(OuterQuery.get()));
  Outer.SetTransformBooleans(true);
  OwnedTokenTree InnerQuery = Inner.ParseOwned(u"SELECT b FROM u WHERE b = ? AND ? = c");
  Inner.Borrow(WhereCondition(InnerQuery.get()));

  Outer.Validate();
  EXPECT_EQ(DepthInThird, 3);
  EXPECT_EQ(Validater.Depth(), 0);
  EXPECT_EQ(Validater.Expr(), nullptr);
  auto Names = [](const TQRVExprToken* Query) {
    std::vector<std::string> Result;
    const TQRVExprToken* Clause = Query->ArgumentTokens(QuerySlot::Parameters);
    for (int32_t I = 0; I < Clause->NumArguments(); ++I) Result.push_back(Utf8(Clause->ArgumentTokens(I)->Name()));
    return Result;
  };
  EXPECT_EQ(Names(OuterQuery.get()), (std::vector<std::string>{"Parameter1", "Parameter2"}));
  EXPECT_EQ(Names(InnerQuery.get()), (std::vector<std::string>{"Parameter1", "Parameter2"}));
  // The outer transforms its Boolean leaf after the inner validations (which
  // did not transform theirs: the inner had it off) ended.
  EXPECT_EQ(Utf8(Outer.Build(WhereCondition(OuterQuery.get()), false, false, false)),
            "\"a\" = ? AND \"flag\" = TRUE AND ? = \"a\"");
  EXPECT_EQ(Utf8(Third.Build(ThirdTree.get(), false, false, false)), "\"flag\" = TRUE");
}

TEST_F(ValidaterNestingTest, TheOuterKeepsItsRequiredTypeAndItsErrorsNameIt) {
  Outer.SetParseEntry(&TQRVExprParser::ParseExpr, {});
  Outer.DefaultTableName = u"t";
  Outer.SetRequiredType(dtInteger);
  OwnedTokenTree OuterTree = Outer.ParseOwned(u"flag");
  Outer.Borrow(OuterTree.get());
  // The inner accepts a Boolean and is valid.
  Inner.SetParseEntry(&TQRVExprParser::ParseExpr, {});
  Inner.DefaultTableName = u"t";
  Inner.SetRequiredType(dtBoolean);
  OwnedTokenTree InnerTree = Inner.ParseOwned(u"flag");
  Inner.Borrow(InnerTree.get());
  try {
    Outer.Validate();
    FAIL() << "a Boolean met the outer's Integer requirement";
  } catch (const EQRVException& E) {
    EXPECT_EQ(Utf8(E.ErrorMsg()),
              "An error was found in the outer expression at line 1 and column 1 (Expected NULL, SmallInt, "
              "Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, Interval Minute, "
              "Interval Second, or Interval MSecond expression but instead found \"flag\")");
  }
  EXPECT_EQ(DepthInThird, 3);
  EXPECT_EQ(Validater.Depth(), 0);
}

TEST_F(ValidaterNestingTest, AnInnerFailureNamesTheInnerAndRestoresEveryLevel) {
  Outer.SetParseEntry(&TQRVExprParser::ParseExpr, {});
  Outer.DefaultTableName = u"t";
  OwnedTokenTree OuterTree = Outer.ParseOwned(u"a");
  Outer.Borrow(OuterTree.get());
  Inner.SetParseEntry(&TQRVExprParser::ParseExpr, {});
  Inner.DefaultTableName = u"u";
  OwnedTokenTree InnerTree = Inner.ParseOwned(u"b");
  Inner.Borrow(InnerTree.get());
  Third.DefaultTableName = u"u";
  try {
    Outer.Validate();
    FAIL() << "the third's unknown column passed";
  } catch (const EQRVException& E) {
    EXPECT_EQ(Utf8(E.ErrorMsg()),
              "An error was found in the third expression at line 1 and column 1 (The column flag does not exist)");
  }
  EXPECT_EQ(Validater.Depth(), 0);
  EXPECT_EQ(Validater.Expr(), nullptr);
  // The validator serves the next validation as new.
  Third.DefaultTableName = u"v";
  OuterNested = InnerNested = false;
  EXPECT_NO_THROW(Outer.Validate());
  EXPECT_EQ(OuterTree->DataType(), dtInteger);
}

}  // namespace
}  // namespace qrv::test
