// Configuration records that name external modules: text filters and
// word generators, plus the module, migrator and job collections the
// configuration holds.
//
// Text filter record, after the base record: FilterType, ModuleName
// (strings, also in CRC-only records). Word generator record: ModuleName.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvlockable.h"

namespace qrv {

class TQRVTextFilter : public TQRVConfigObject {
 public:
  using TQRVConfigObject::TQRVConfigObject;

  const std::u16string& FilterType() const { return FFilterType; }
  void SetFilterType(std::u16string_view Value) { SetField(FFilterType, Value); }
  const std::u16string& ModuleName() const { return FModuleName; }
  void SetModuleName(std::u16string_view Value) { SetField(FModuleName, Value); }

  std::u16string GetTypeName() const override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;

 private:
  std::u16string FFilterType;
  std::u16string FModuleName;
};

// The built-in "Default" generator has no module.
class TQRVWordGenerator : public TQRVConfigObject {
 public:
  using TQRVConfigObject::TQRVConfigObject;

  const std::u16string& ModuleName() const { return FModuleName; }
  void SetModuleName(std::u16string_view Value) { SetField(FModuleName, Value); }

  std::u16string GetTypeName() const override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;

 private:
  std::u16string FModuleName;
};

class TQRVTextFilters : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  TQRVTextFilter* GetTextFilter(int32_t Index) const { return static_cast<TQRVTextFilter*>(Objects(Index)); }
};

class TQRVWordGenerators : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  TQRVWordGenerator* GetWordGenerator(int32_t Index) const {
    return static_cast<TQRVWordGenerator*>(Objects(Index));
  }
};

// The collections whose member records are not read by this engine yet:
// a stream that holds members of them fails to load with error 100
// instead of being misread.
class TQRVMigrators : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
};

class TQRVJobs : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  int32_t GetMaxCount() const override;
};

class TQRVModules : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
};

}  // namespace qrv
