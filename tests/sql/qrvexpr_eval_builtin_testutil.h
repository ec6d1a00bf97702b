// Builders and a case runner for the tests of the built-in functions.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/sql/qrvexpr_eval_testutil.h"
#include "helpers/qrvtestdata.h"

namespace qrv::evaltest {

// A function call typed as the validator types it.
inline TQRVExprToken* Fn(TQRVTokenOperator Operator, std::initializer_list<TQRVExprToken*> Arguments,
                         int32_t DataType, int32_t SubType = 0, int32_t Length = 0, int32_t Scale = 0) {
  return Typed(test::FuncRef(Operator, Arguments), DataType, SubType, Length, Scale);
}
// A text result with room for every case.
inline TQRVExprToken* TextFn(TQRVTokenOperator Operator, std::initializer_list<TQRVExprToken*> Arguments) {
  return Fn(Operator, Arguments, dtCharacter, 0, 200);
}
inline TQRVExprToken* Float(std::u16string_view Text) { return Const(Text, dtFloat); }
inline TQRVExprToken* Int(int64_t Value) { return test::IntConst(Value); }
inline TQRVExprToken* Null() { return test::NullConst(); }
// A typed NULL operand: a column reference, which the base evaluator
// leaves NULL.
inline TQRVExprToken* NullOf(int32_t DataType, int32_t SubType = 0) {
  return Typed(test::NewNode(ttCOLUMNREF), DataType, SubType);
}

struct BuiltinCase {
  const char* Name;
  std::function<TQRVExprToken*()> Build;
  const char16_t* Expected;  // AsString of the result; nullptr for NULL
};

inline void RunCases(TQRVExprEvaluator& E, std::initializer_list<BuiltinCase> Cases, const char* Mode = "") {
  for (const BuiltinCase& C : Cases) {
    Evaluated R = Evaluate(E, C.Build());
    if (C.Expected == nullptr)
      EXPECT_TRUE(R.Null()) << Mode << C.Name << " gave " << Narrow(R.Text());
    else
      EXPECT_EQ(R.Null() ? u"NULL" : R.Text(), C.Expected) << Mode << C.Name;
  }
}

// The tab-separated fields of every line of a file under tests/data;
// empty when the file cannot be read.
inline std::vector<std::vector<std::string>> DataLines(const char* Name) {
  std::ifstream In(::qrv::test::DataPath(Name));
  std::vector<std::vector<std::string>> Lines;
  for (std::string Line; std::getline(In, Line);) Lines.push_back(SplitTabs(Line));
  return Lines;
}

inline std::string JoinFields(const std::vector<std::string>& Fields) {
  std::string Line;
  for (const std::string& F : Fields) Line += (Line.empty() ? "" : " ") + F;
  return Line;
}

inline std::u16string Wide(const std::string& S) { return std::u16string(S.begin(), S.end()); }

// Expects error Code with exactly Message.
inline void ExpectError(const std::function<void()>& Call, int32_t Code, const std::u16string& Message) {
  try {
    Call();
    ADD_FAILURE() << "no error";
  } catch (const EQRVException& Error) {
    EXPECT_EQ(Error.ErrorCode(), Code);
    EXPECT_EQ(Narrow(Error.ErrorMsg()), Narrow(Message));
  }
}

}  // namespace qrv::evaltest
