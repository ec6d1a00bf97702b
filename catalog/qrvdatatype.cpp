/*
 * Implements the configuration's data-type and collation lists. Each list hands back its static
 * class record and creates bare items tied to its configuration. Items keep whatever ID the filler
 * assigns them.
 */
#include "catalog/qrvdatatype.h"

#include <limits>

#include "foundation/qrvtype.h"

namespace qrv {

namespace {

constexpr TQRVConfigObjectsClass DataTypesClass{u"DataTypes"};
constexpr TQRVConfigObjectsClass CollationsClass{u"Collations"};

}  // namespace

int32_t TQRVDataType::BinarySize() const {
  // The size is asked for one unit (length 1). A 64-bit size beyond the int32 range is reported as
  // 0 rather than truncated.
  int64_t Size = GetDataTypeSize(ConfigCharacterSet(), FDataType, 1);
  return Size > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(Size);
}

std::u16string TQRVDataType::GetTypeName() const { return u"data type"; }
void TQRVDataType::AssignNewID() {}

const TQRVConfigObjectsClass& TQRVDataTypes::ClassType() { return DataTypesClass; }
const TQRVConfigObjectsClass& TQRVDataTypes::GetClassType() const { return ClassType(); }
std::u16string TQRVDataTypes::GetTypeName() const { return u"data type"; }

std::unique_ptr<TQRVConfigObject> TQRVDataTypes::CreateObject() { return std::make_unique<TQRVDataType>(Config()); }

std::u16string TQRVCollation::GetTypeName() const { return u"collation"; }
void TQRVCollation::AssignNewID() {}

const TQRVConfigObjectsClass& TQRVCollations::ClassType() { return CollationsClass; }
const TQRVConfigObjectsClass& TQRVCollations::GetClassType() const { return ClassType(); }
std::u16string TQRVCollations::GetTypeName() const { return u"collation"; }

std::unique_ptr<TQRVConfigObject> TQRVCollations::CreateObject() { return std::make_unique<TQRVCollation>(Config()); }

// Every new collation is accepted without checking it against its peers, so equal names may sit
// side by side.
void TQRVCollations::CheckDuplicate(const TQRVConfigObject& /*NewObject*/) const {}

}  // namespace qrv
