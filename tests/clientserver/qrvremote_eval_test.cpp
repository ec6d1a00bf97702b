// Column references of computed columns on the client side.
#include <gtest/gtest.h>

#include <memory>

#include "clientserver/qrvremote_eval.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"

namespace qrv {
namespace {

class TRemoteEvalProbe : public TQRVRemoteExprEvaluator {
 public:
  using TQRVRemoteExprEvaluator::TQRVRemoteExprEvaluator;
  using TQRVRemoteExprEvaluator::AttachTokenValue;
};

TEST(RemoteEvalTest, ColumnReferencesReadTheCurrentRow) {
  auto Evaluator = std::make_unique<TRemoteEvalProbe>(1, false);
  TQRVExprToken Column(ttCOLUMNREF, toNONE);
  Column.SetDataType(dtInteger);
  Column.SetPosition(1);
  Evaluator->AttachTokenValue(&Column);
  auto* Ref = dynamic_cast<TQRVRemoteColumnReferenceValue*>(Column.Value());
  ASSERT_NE(Ref, nullptr);
  EXPECT_EQ(Ref->DataType(), dtInteger);
  EXPECT_EQ(Ref->Token(), &Column);
  // No row: nothing to read.
  EXPECT_EQ(Ref->GetReferencedValue(), nullptr);

  // Any other token gets the plain value.
  TQRVExprToken Constant(ttVARIABLE, toNONE);
  Constant.SetDataType(dtInteger);
  Evaluator->AttachTokenValue(&Constant);
  ASSERT_NE(Constant.Value(), nullptr);
  EXPECT_EQ(dynamic_cast<TQRVRemoteColumnReferenceValue*>(Constant.Value()), nullptr);
}

}  // namespace
}  // namespace qrv
