// Shared by the catalog and engine tests: the exact engine error a call
// raises, and a table object that gives collections a parent to name.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog/qrvcatalogobj.h"
#include "catalog/qrvcolumn.h"
#include "foundation/qrverror.h"
#include "helpers/qrvraised.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtesttext.h"

namespace qrv::test {

using ::qrv::test::Utf8;

inline void ExpectEngineError(const std::function<void()>& Call, int32_t Code, const std::u16string& Msg) {
  try {
    Call();
    ADD_FAILURE() << "no error, expected " << Code << " " << Utf8(Msg);
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), Code) << Utf8(E.ErrorMsg());
    EXPECT_EQ(Utf8(E.ErrorMsg()), Utf8(Msg));
  }
}

// Stands in for the table that owns column and index lists in messages.
class TTestTable : public TQRVCatalogObject {
 public:
  explicit TTestTable(std::u16string_view TableName) : TQRVCatalogObject(nullptr, nullptr) { SetName(TableName); }
  std::u16string GetTypeName() const override { return u"table"; }
};

struct ColumnSpec {
  const char16_t* Name;
  int32_t DataType;
  int32_t SubType;
  int32_t Length;
};

// Adds a column set up the way a table definition does: type, sub-type,
// then length.
inline TQRVColumn* AddColumn(TQRVColumns& Columns, const ColumnSpec& Spec) {
  std::unique_ptr<TQRVConfigObject> Obj = Columns.GetNewObject();
  auto* Column = static_cast<TQRVColumn*>(Obj.get());
  Column->SetName(Spec.Name);
  Column->SetDataType(Spec.DataType);
  Column->SetSubType(Spec.SubType);
  Column->SetLength(Spec.Length);
  return Columns.Add(std::move(Obj)) ? Column : nullptr;
}

// A validated column list (so laid out) in the given character set.
inline std::unique_ptr<TQRVColumns> MakeColumns(int32_t CharacterSet, std::initializer_list<ColumnSpec> Specs) {
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  Columns->SetCatalogCharacterSet(CharacterSet);
  for (const ColumnSpec& Spec : Specs) AddColumn(*Columns, Spec);
  Columns->Validate();
  return Columns;
}

}  // namespace qrv::test
