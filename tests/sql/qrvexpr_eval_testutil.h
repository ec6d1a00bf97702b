// Test doubles and tree builders for the evaluator's tests.
//
// Trees are built with the token-tree helpers and typed by hand the way
// the validator types them: every operator token gets the result type the
// validator would give it, constants the type of their literal.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "sql/qrvcontained.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval.h"
#include "sql/qrvexpr_eval_values.h"
#include "sql/qrvvalue.h"
#include "tests/sql/qrvexpr_testtree.h"

namespace qrv::evaltest {

using test::OwnedTokenTree;

// A row value whose AnyNull reads its items, as query execution's row
// values will.
class TestRowValue : public TQRVContainedValue {
 public:
  TestRowValue(int32_t CharacterSetToUse, TQRVExprToken* Token)
      : TQRVContainedValue(CharacterSetToUse), FToken(Token) {}
  bool GetAnyNull() override {
    for (int32_t I = 0; I < FToken->NumArguments(); ++I)
      if (TQRVExprToken* Item = FToken->ArgumentTokens(I); Item && Item->Value() && Item->Value()->Null())
        return true;
    return GetNull();
  }

 private:
  TQRVExprToken* FToken;
};

// An evaluator whose hooks count their calls and give fixed answers
// (nullopt leaves NULL).
class TestEvaluator : public TQRVExprEvaluator {
 public:
  using TQRVExprEvaluator::AttachTokenValue;
  using TQRVExprEvaluator::TQRVExprEvaluator;

  std::optional<bool> InQueryAnswer, ExistsAnswer, ContainsAnswer;
  // Counted calls: the Boolean hook behind toINTRANS serves as an operand
  // whose evaluation a test can see.
  int32_t HookCalls = 0;
  bool InTransactionAnswer = true;
  std::vector<TQRVExprToken*> Initialized;
  TQRVExprToken* LastQueryToken = nullptr;

 protected:
  std::unique_ptr<TQRVValue> CreateTokenValue(TQRVExprToken* T) override {
    if (T->TokenType() == ttROWVALUE) return Create<TestRowValue>(CharacterSet(), T);
    return TQRVExprEvaluator::CreateTokenValue(T);
  }
  void EvaluateInQuery(TQRVExprToken*, int32_t, TQRVExprToken* Query, TQRVExprToken* In) override {
    ++HookCalls;
    LastQueryToken = Query;
    Answer(In, InQueryAnswer);
  }
  void EvaluateExists(TQRVExprToken* Query, TQRVExprToken* Exists) override {
    ++HookCalls;
    LastQueryToken = Query;
    Answer(Exists, ExistsAnswer);
  }
  void EvaluateContains(TQRVExprToken*, TQRVExprToken*, TQRVExprToken* T) override {
    ++HookCalls;
    Answer(T, ContainsAnswer);
  }
  void EvaluateContainsAny(TQRVExprToken*, TQRVExprToken*, TQRVExprToken* T) override {
    ++HookCalls;
    Answer(T, ContainsAnswer);
  }
  void EvaluateInTransaction(TQRVExprToken* T) override {
    ++HookCalls;
    T->Value()->SetAsBoolean(InTransactionAnswer);
  }
  void EvaluateCurrentUser(TQRVExprToken* T) override { T->Value()->SetAsString(u"SYSTEM"); }
  void InitializeToken(TQRVExprToken* T) override { Initialized.push_back(T); }

 private:
  static void Answer(TQRVExprToken* T, const std::optional<bool>& A) {
    if (A)
      T->Value()->SetAsBoolean(*A);
    else
      T->Value()->SetNull(true);
  }
};

// --- Typing by hand ------------------------------------------------------------

inline TQRVExprToken* Typed(TQRVExprToken* T, int32_t DataType, int32_t SubType = 0, int32_t Length = 0,
                            int32_t Scale = 0) {
  T->SetDataType(DataType);
  if (SubType != 0) T->SetSubType(SubType);
  if (Length != 0) T->SetLength(Length);
  if (Scale != 0) T->SetScale(Scale);
  return T;
}

// A literal of the given type.
inline TQRVExprToken* Const(std::u16string_view Text, int32_t DataType, int32_t SubType = 0, int32_t Scale = 0) {
  TQRVExprToken* T = test::NewNode(ttCONST);
  T->SetTokenConstant(Text);
  return Typed(T, DataType, SubType, 0, Scale);
}
inline TQRVExprToken* Decimal(std::u16string_view Text) { return Const(Text, dtDecimal, 0, 4); }
inline TQRVExprToken* Bool(bool Value) { return Const(Value ? u"TRUE" : u"FALSE", dtBoolean); }
inline TQRVExprToken* Date(std::u16string_view Text) { return Const(Text, dtDate); }
inline TQRVExprToken* Text(std::u16string_view Text, int32_t Collation = 0) {
  TQRVExprToken* T = test::TextConst(Text);
  T->SetCollation(Collation);
  return T;
}

// A binary operator token of the given result type.
inline TQRVExprToken* Op(TQRVTokenOperator Operator, TQRVExprToken* L, TQRVExprToken* R, int32_t DataType,
                         int32_t SubType = 0, int32_t Scale = 0) {
  return Typed(test::Binary(Operator, L, R), DataType, SubType, 0, Scale);
}
inline TQRVExprToken* Compare(TQRVTokenOperator Operator, TQRVExprToken* L, TQRVExprToken* R) {
  return Op(Operator, L, R, dtBoolean);
}
inline TQRVExprToken* Predicate(TQRVTokenOperator Operator, std::initializer_list<TQRVExprToken*> Arguments) {
  return Typed(test::ExtBinary(Operator, Arguments), dtBoolean);
}

// A Boolean operand that counts its evaluations (through the toINTRANS
// hook of TestEvaluator).
inline TQRVExprToken* CountedTrue() { return Typed(test::FuncRef(toINTRANS, {}), dtBoolean); }

// Evaluates a tree the evaluator takes over for the test's lifetime.
struct Evaluated {
  OwnedTokenTree Tree;
  TQRVValue* Value() const { return Tree->Value(); }
  bool Null() const { return Tree->Value()->Null(); }
  std::u16string Text() const { return Tree->Value()->AsString(); }
};

inline Evaluated Evaluate(TQRVExprEvaluator& E, TQRVExprToken* Root) {
  Evaluated Result{OwnedTokenTree(Root)};
  E.Initialize(Root);
  E.Evaluate(Root);
  return Result;
}

// "N", "1" or "0" for a Boolean result.
inline std::string Truth(const Evaluated& R) { return R.Null() ? "N" : (R.Value()->AsBoolean() ? "1" : "0"); }

// Expects error 1011 whose reason quotes ValueText as out of TypeName's
// range (the long form of a result's range error).
inline void ExpectResultRangeError(const std::function<void()>& Call, const std::u16string& ValueText,
                                   const std::u16string& TypeName) {
  try {
    Call();
    ADD_FAILURE() << "no error";
  } catch (const EQRVException& Error) {
    EXPECT_EQ(Error.ErrorCode(), 1011);
    std::u16string Reason =
        u"(The value " + ValueText + u" is out of the range of permissible values for the " + TypeName + u" type)";
    const std::u16string& Msg = Error.ErrorMsg();
    EXPECT_TRUE(Msg.size() >= Reason.size() && Msg.compare(Msg.size() - Reason.size(), Reason.size(), Reason) == 0)
        << std::string(Msg.begin(), Msg.end());
    EXPECT_EQ(Msg.rfind(u"An error occurred with the value ", 0), 0u);
  }
}

inline std::string Narrow(const std::u16string& S) { return std::string(S.begin(), S.end()); }

// The fields of a line of a tab-separated data file (empty fields kept).
inline std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> Fields;
  size_t Start = 0;
  for (size_t Tab; (Tab = Line.find('\t', Start)) != std::string::npos; Start = Tab + 1)
    Fields.push_back(Line.substr(Start, Tab - Start));
  Fields.push_back(Line.substr(Start));
  return Fields;
}

}  // namespace qrv::evaltest
