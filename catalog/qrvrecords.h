// Configuration records around external modules: the modules themselves,
// and the text filters, word generators and migrators that name one.
//
// Text filter record, after the base record: FilterType, ModuleName
// (strings, also in CRC-only records). Word generator record: ModuleName.
// Renaming a module renames it in every record that names it.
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
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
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
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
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

class TQRVModule;

// A registered module library. Modules keep object ID 0, so their
// collection pairs stored records with members by name.
//
// Record, after the base record (modules carry no Attributes): Path
// (string), LockSlot (int32, always written; read from 2.04 on, and
// taken only while the configuration's FixModuleLockSlot is off).
// Shared and exclusive locks take the 4096 bytes from LockSlot x 4096 +
// 50339842 in the configuration lock file.
class TQRVModule : public TQRVLockableConfigObject {
 public:
  using TQRVLockableConfigObject::TQRVLockableConfigObject;

  const std::u16string& Path() const { return FPath; }
  void SetPath(std::u16string_view Value) { SetField(FPath, Value); }
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value) { SetField(FLockSlot, Value); }

  std::u16string GetTypeName() const override;
  // Text filters, word generators and migrators name their module.
  void CollectDependents() override;
  void RenameDependents(std::u16string_view NewName) override;
  void DropDependents() override;
  // A module keeps ID 0.
  void AssignNewID() override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 private:
  std::u16string FPath;
  int32_t FLockSlot = 0;
};

inline constexpr int32_t MaxModuleCount = 1024;

class TQRVModules : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  int32_t GetMaxCount() const override;
  // Merges by name: every module has ID 0, and pairing by ID would load
  // one module's record into another module's object.
  void Load(TQRVMemoryStream& Stream) override;
  TQRVModule* GetModule(int32_t Index) const { return static_cast<TQRVModule*>(Objects(Index)); }
};

// Record, after the base record: ModuleName (string).
class TQRVMigrator : public TQRVConfigObject {
 public:
  using TQRVConfigObject::TQRVConfigObject;

  const std::u16string& ModuleName() const { return FModuleName; }
  void SetModuleName(std::u16string_view Value) { SetField(FModuleName, Value); }
  // Error 401 when no module has that name.
  TQRVModule* Module() const;

  std::u16string GetTypeName() const override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 private:
  std::u16string FModuleName;
};

class TQRVMigrators : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  TQRVMigrator* GetMigrator(int32_t Index) const { return static_cast<TQRVMigrator*>(Objects(Index)); }
};

}  // namespace qrv
