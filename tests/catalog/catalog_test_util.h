// Shared by the catalog and engine tests: the exact engine error a call
// raises, and a table object that gives collections a parent to name.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog/qrvcatalogobj.h"
#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"

namespace qrv::test {

inline std::string Utf8(const std::u16string& S) { return platform::Utf16ToUtf8(S); }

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

}  // namespace qrv::test
