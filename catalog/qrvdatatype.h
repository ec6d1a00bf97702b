// The data-type and collation lists the configuration carries for the
// "DataTypes" and "Collations" information tables. The session layer
// fills both at start-up; neither is ever stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalog/qrvconfigobj.h"

namespace qrv {

class TQRVDataType : public TQRVConfigObject {
 public:
  using TQRVConfigObject::TQRVConfigObject;

  int32_t DataType() const { return FDataType; }
  void SetDataType(int32_t Value) { SetField(FDataType, Value); }
  int32_t SubType() const { return FSubType; }
  void SetSubType(int32_t Value) { SetField(FSubType, Value); }
  // Bytes of one stored unit of the type (one character, one byte, or the
  // fixed size) in the configuration's character set.
  int32_t BinarySize() const;

  std::u16string GetTypeName() const override;
  // A data type keeps the ID the filler gives it.
  void AssignNewID() override;

 private:
  int32_t FDataType = 0;
  int32_t FSubType = 0;
};

class TQRVDataTypes : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  TQRVDataType* GetDataType(int32_t Index) const { return static_cast<TQRVDataType*>(Objects(Index)); }
};

// One collation: its ID is the collation id, its name and description
// those of the locale.
class TQRVCollation : public TQRVConfigObject {
 public:
  using TQRVConfigObject::TQRVConfigObject;

  std::u16string GetTypeName() const override;
  void AssignNewID() override;
};

class TQRVCollations : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  // Locales share names; the filler skips the duplicates itself.
  void CheckDuplicate(const TQRVConfigObject& NewObject) const override;
  TQRVCollation* GetCollation(int32_t Index) const { return static_cast<TQRVCollation*>(Objects(Index)); }
};

}  // namespace qrv
