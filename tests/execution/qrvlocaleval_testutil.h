// What the local evaluator's tests share: hand-built, typed and bound
// token trees (so that the evaluator is tested apart from the parser and
// the validator), a result or current row
// over a real column list, and the evaluator with a context of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvcolumn.h"
#include "engine/qrvrow.h"
#include "execution/qrvevalvalues.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvexpr.h"
#include "storage/qrvevalservice.h"
#include "tests/sql/qrvexpr_eval_testutil.h"
#include "tests/sql/qrvexpr_testtree.h"
#include "helpers/qrvtesttext.h"

namespace qrv::localevaltest {

using evaltest::Const;
using evaltest::Typed;
using test::ColumnSpec;
using test::OwnedTokenTree;

using ::qrv::test::Utf8;

// The error's code and whole message.
template <class TCall>
void ExpectError(TCall&& Call, int32_t Code, const std::u16string& Msg) {
  try {
    Call();
    ADD_FAILURE() << "no error, expected " << Code << " " << Utf8(Msg);
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), Code);
    EXPECT_EQ(Utf8(E.ErrorMsg()), Utf8(Msg));
  }
}

// The plain exception of a place that waits for a later executor, naming
// the token type.
template <class TCall>
void ExpectNotAvailable(TCall&& Call, const std::string& TypeName) {
  try {
    Call();
    ADD_FAILURE() << "no error, expected the plain exception for " << TypeName;
  } catch (const EQRVException& E) {
    ADD_FAILURE() << "engine error " << E.ErrorCode() << " " << Utf8(E.ErrorMsg());
  } catch (const Exception& E) {
    EXPECT_NE(std::string(E.what()).find(TypeName), std::string::npos) << E.what();
  }
}

// A row of the test's own over a column list and a zeroed buffer (large
// objects are not used here).
class TestRow : public TQRVRowValues {
 public:
  using TQRVRowValues::TQRVRowValues;
  void ReadBlobStream(int32_t, TQRVMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, int32_t&, int32_t, TQRVMemoryStream&) override {}
  void EvaluateComputedColumn(TQRVExprToken*, TQRVValue&) override {}
};

struct RowFixture {
  RowFixture(int32_t CharacterSet, std::initializer_list<ColumnSpec> Specs)
      : Columns(test::MakeColumns(CharacterSet, Specs)), Buffer(-1) {
    Buffer.SetSize(Columns->RowsetRowSize());
    std::fill(Buffer.Memory(), Buffer.Memory() + Buffer.Size(), 0);
    Row = Create<TestRow>(CharacterSet, Columns.get(), false);
    Row->SetBufferStream(&Buffer);
  }
  TQRVValue& Item(int32_t Index) { return *Row->Items(Index); }
  // A new row over the same buffer, for columns changed after the first.
  void Rebuild() {
    const int32_t CharacterSet = Row->CharacterSet();
    Row = Create<TestRow>(CharacterSet, Columns.get(), false);
    Row->SetBufferStream(&Buffer);
  }

  std::unique_ptr<TQRVColumns> Columns;
  TQRVMemoryStream Buffer;
  std::unique_ptr<TestRow> Row;
};

// The evaluator with a first context of the test's own (as the session
// gives its own).
struct EvaluatorFixture {
  explicit EvaluatorFixture(bool Standard = true, int32_t CharacterSet = csUnicode)
      : Evaluator(CharacterSet, Standard) {
    Evaluator.SetContext(&SessionContext);
  }
  TQRVEvaluatorContext SessionContext;
  TQRVLocalExprEvaluator Evaluator;
};

// --- Declarations ----------------------------------------------------------------

inline TQRVExprToken* Named(TQRVExprToken* T, std::u16string_view Name) {
  T->SetName(Name);
  return T;
}

// A declaration of the given kind and type.
inline TQRVExprToken* Declaration(TQRVTokenType Type, std::u16string_view Name, int32_t DataType,
                                  int32_t SubType = 0, int32_t Length = 0, TQRVTokenOperator Operator = toNONE) {
  return Named(Typed(test::NewNode(Type, Operator), DataType, SubType, Length), Name);
}

// A reference of the given kind bound to Source, typed like it.
inline TQRVExprToken* ReferenceTo(TQRVTokenType Type, TQRVExprToken* Source) {
  TQRVExprToken* T = test::NewNode(Type);
  T->SetName(Source->Name());
  T->AssignType(Source);
  T->SetSourceToken(Source);
  return T;
}

// An array declaration ttARRAY of Cardinality elements in the shape the
// declaration gives it: the type clause holds the maximum cardinality as
// its third argument and, through one clause, the array token.
struct ArrayDeclaration {
  ArrayDeclaration(std::u16string_view Name, int32_t DataType, std::u16string_view Cardinality,
                   int32_t SubType = 0, int32_t Length = 0) {
    Array = Declaration(ttARRAY, Name, DataType, SubType, Length);
    TQRVExprToken* Holder = test::NewNode(ttCLAUSE, toNONE, {Array});
    TQRVExprToken* Size = test::NewNode(ttCONST);
    Size->SetTokenConstant(Cardinality);
    Size->SetDataType(dtInteger);
    Tree.reset(test::NewNode(ttDATATYPE, toNONE, {nullptr, nullptr, Size, Holder}));
  }
  // A use of element Index (an expression, taken over by the tree).
  TQRVExprToken* Element(TQRVExprToken* Index) {
    TQRVExprToken* T = ReferenceTo(ttARRAYELEMENTREF, Array);
    T->AddArgument(test::NewNode(ttCLAUSE, toNONE, {Index}));
    Uses.emplace_back(T);
    return T;
  }
  TQRVExprToken* Whole() {
    TQRVExprToken* T = ReferenceTo(ttARRAYREF, Array);
    Uses.emplace_back(T);
    return T;
  }

  TQRVExprToken* Array = nullptr;
  OwnedTokenTree Tree;
  std::vector<OwnedTokenTree> Uses;
};

// An aggregate call of the given type over Argument, as the validator
// leaves it: inside a select item at Position.
struct AggregateCall {
  AggregateCall(TQRVTokenOperator Operator, TQRVExprToken* Argument, int32_t DataType, int32_t Position,
                int32_t Quantifier = 0, TQRVExprToken* Delimiter = nullptr) {
    Call = Typed(Delimiter != nullptr ? test::FuncRef(Operator, {Argument, Delimiter})
                                      : test::FuncRef(Operator, {Argument}),
                 DataType);
    if (DataType == dtDecimal) Call->SetScale(MaxDecimalScale);
    Call->SetTokenID(Quantifier);
    Item.reset(test::NewNode(ttSELECTCOLUMN, toNONE, {Call}));
    Item->SetPosition(Position);
  }
  TQRVExprToken* Call = nullptr;
  OwnedTokenTree Item;
};

}  // namespace qrv::localevaltest
