// Configuration records around external modules: the modules themselves
// (their library handling lives in qrvrecords_module.cpp), and the text
// filters, word generators and migrators that name one.
//
// Text filter record, after the base record: FilterType, ModuleName
// (strings, also in CRC-only records). Word generator record: ModuleName.
// Renaming a module renames it in every record that names it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvlockable.h"
#include "catalog/qrvmodule_api.h"

namespace qrv {

class TQRVModule;
class TQRVStringsList;

// What a text filter, word generator or migrator shares: the module it
// names, resolved by name and cached until the model changes, and the
// handle it holds open. Between OpenModule and CloseModule the object
// holds exactly one use of the module; outside that span none, so closing
// an object that never opened cannot give away another user's use.
class TQRVModuleUser : public TQRVConfigObject {
 public:
  using TQRVConfigObject::TQRVConfigObject;
  // Closes the module; errors are dropped, the object is going anyway.
  ~TQRVModuleUser() override;

  const std::u16string& ModuleName() const { return FModuleName; }
  void SetModuleName(std::u16string_view Value) { SetField(FModuleName, Value); }
  // Error 401 "The module M does not exist" when no module has the name.
  TQRVModule* Module();
  // Caches Value; a name that differs (exactly) is taken and marks the
  // object modified.
  void SetModule(TQRVModule* Value);
  intptr_t ModuleHandle() const { return FModuleHandle; }
  // One use and one handle, unless a handle is already open. A failed
  // open gives the use back and leaves the handle 0.
  void OpenModule();
  // Gives the handle and its use back; nothing without a handle. The use
  // is released also when the library's close raises.
  void CloseModule();

  void ResetDependencies() override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;

 protected:
  // 200, 300 or 400: what the module is loaded as.
  virtual int32_t UsedModuleType() const = 0;
  // The module's current name, for generated SQL (401 when missing).
  std::u16string QuotedModuleName();

  std::u16string FModuleName;

 private:
  TQRVModule* FModule = nullptr;
  uint64_t FModuleGeneration = 0;
  intptr_t FModuleHandle = 0;
};

class TQRVTextFilter : public TQRVModuleUser {
 public:
  using TQRVModuleUser::TQRVModuleUser;

  const std::u16string& FilterType() const { return FFilterType; }
  // A change of letter case alone is not a change: the type is matched
  // ignoring case everywhere.
  void SetFilterType(std::u16string_view Value);

  // Opens the module when needed and filters TextToFilter.
  void FilterText(int32_t Collation, std::u16string_view FilterType, std::u16string_view TextToFilter,
                  std::u16string& FilteredText);

  std::u16string GetTypeName() const override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 protected:
  int32_t UsedModuleType() const override { return mtTextFilter; }

 private:
  std::u16string FFilterType;
};

// The built-in "Default" generator has no module.
class TQRVWordGenerator : public TQRVModuleUser {
 public:
  using TQRVModuleUser::TQRVModuleUser;

  // Opens the module when needed; the library moves Position on.
  void GetNextTextIndexWord(int32_t Collation, std::u16string_view Text, int32_t& Position, std::u16string& Word,
                            bool SearchWords);

  std::u16string GetTypeName() const override;
  // Text indexes of the databases' catalogs name their generator.
  void CollectDependents() override;
  void RenameDependents(std::u16string_view NewName) override;
  void DropDependents() override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  // Empty for the built-in generator.
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 protected:
  int32_t UsedModuleType() const override { return mtWordGenerator; }
};

class TQRVTextFilters : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  TQRVTextFilter* GetTextFilter(int32_t Index) const { return static_cast<TQRVTextFilter*>(Objects(Index)); }
  // The first filter in collection order whose type equals SearchType
  // ignoring case; nullptr when none.
  TQRVTextFilter* FindByType(std::u16string_view SearchType) const;
  // Closes every member's module; the first error is raised after all.
  void CloseModules();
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
  void CloseModules();
};


// A registered module library, loaded at run time (catalog/qrvmodule_api.h
// describes the library interface). Modules keep object ID 0, so their
// collection pairs stored records with members by name.
//
// Record, after the base record (modules carry no Attributes): Path
// (string), LockSlot (int32, always written; read from 2.04 on, and
// taken only while the configuration's FixModuleLockSlot is off).
// Shared and exclusive locks take the 4096 bytes from LockSlot x 4096 +
// 50339842 in the configuration lock file.
//
// Uses. Every user (a text filter, word generator, migrator or external
// routine) holds one use from LoadModule to UnloadModule, and its own
// handle from OpenModule to CloseModule. The library is loaded with the
// first use and freed with the last, unless the configuration's
// CacheModuleDLLs keeps it loaded and set up. The configuration hears of
// every span of uses: OnModuleLoad when the count leaves 0, OnModuleUnload
// when that span ends (or OnModuleLoadError when loading failed inside
// it), so the session can hold the module's shared lock exactly while it
// is in use.
//
// Failures of the library, its entry points and its calls are error 202
// "An error occurred with the module M (detail)".
class TQRVModule : public TQRVLockableConfigObject {
 public:
  explicit TQRVModule(TQRVConfig* OwnerConfig);
  // Frees the library whatever the use count.
  ~TQRVModule() override;

  const std::u16string& Path() const { return FPath; }
  void SetPath(std::u16string_view Value) { SetField(FPath, Value); }
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value) { SetField(FLockSlot, Value); }
  // Path, or for a relative Path the configuration's folder, one "/" and Path.
  std::u16string FullPath() const;
  // The library file's version entries, read at every load (empty on Linux).
  const std::u16string& ModuleVersion() const { return FModuleVersion; }
  const std::u16string& ModuleDescription() const { return FModuleDescription; }
  // The output of the last text-filter call.
  const std::u16string& Text() const { return FText; }
  // The library handle while loaded, else 0.
  intptr_t ModuleInstance() const { return FModuleInstance; }
  int32_t ModuleInstanceCount() const { return FModuleInstanceCount; }
  // Validated for a type, given the callback and that type's entry points.
  bool ModuleSetup() const { return FModuleSetup; }

  // "External Routines", "Text Filter", "Word Generator", "Migrator";
  // empty for any other type.
  static std::u16string ModuleTypeNameOf(int32_t TypeOfModule);
  // "ANSI", "Unicode"; empty for any other value.
  static std::u16string ModuleCharSetNameOf(int32_t CharacterSet);
  // The engine's callback as libraries receive it: Instance is the
  // module's own value, looked up among the live modules. Never raises.
  static TQRVModuleCallback ModuleCallbackFunction();
  // The value the module passes its library as Instance.
  intptr_t CallbackInstance() const { return reinterpret_cast<intptr_t>(this); }

  // Probes: each loads the library for one use and releases it again.
  // ModuleType: 10 when the library does not load, 0 without
  // "ValidateQRVModule", else the first of 100, 200, 300, 400 it accepts
  // (0 when none). ModuleCharSet: -1 when it does not load or lacks
  // "ValidateQRVModuleCharacterSet", else 0 when it accepts ANSI, 1 when
  // it accepts Unicode, else -1.
  int32_t ModuleType();
  std::u16string ModuleTypeName();
  int32_t ModuleCharSet();
  std::u16string ModuleCharSetName();
  // The library is loaded and exports "GetQRVObjectNames" (known once it
  // has been set up as a migrator).
  bool ObjectMigratorModule() const;
  // "The module is not a %s module" / "... compiled to use the %s
  // character set" when the probe answers otherwise.
  void CheckModuleType(int32_t TypeOfModule);
  void CheckModuleCharSet(int32_t CharSetOfModule);

  // Takes one use and makes sure the library is loaded; the first load
  // for a type (not 0) validates it, hands it the callback and resolves
  // that type's entry points; later loads validate and resolve the entry
  // points of their own type (a library may serve several). Every failure
  // gives the use back.
  void LoadModule(int32_t TypeOfModule);
  // Gives one use back. Force (the module object going, or
  // UnloadAllModules) frees the library whatever the count and the cache.
  // A library that was never loaded frees nothing.
  void UnloadModule(bool Force = false);
  // "The module is not a %s module" / "... character set" for a library
  // that does not accept the type or the configuration's character set.
  void ValidateModule(int32_t TypeOfModule);
  void SetModuleCallbackFunction();
  // A new handle from "OpenQRVModule"; 0 is never handed out.
  intptr_t OpenModule();
  // Closes a non-zero handle; ModuleHandle is 0 afterwards in every case.
  void CloseModule(intptr_t& ModuleHandle);
  // What every user of a module does around its calls: OpenUse takes one
  // use and a handle for it, giving the use back when the open fails;
  // CloseUse closes the handle and gives its use back also when the close
  // raises (the error is raised afterwards). Handle 0 holds no use.
  intptr_t OpenUse(int32_t TypeOfModule);
  void CloseUse(intptr_t& ModuleHandle);

  // Calls. A false answer on a handle raises the library's own message
  // ("Module execution error: %s"); on handle 0, or without the entry
  // point, the call error naming it. Outputs are emptied first, so a
  // failed call never leaves an earlier result behind.
  void CallRoutine(intptr_t ModuleHandle, std::u16string_view RoutineName, TQRVModuleParams& ParamValues);
  // The result lands in Text.
  void CallTextFilter(intptr_t ModuleHandle, int32_t Collation, std::u16string_view FilterType,
                      std::u16string_view TextToFilter);
  void CallWordGenerator(intptr_t ModuleHandle, int32_t Collation, std::u16string_view Text, int32_t& Position,
                         std::u16string& Word, bool SearchWords);
  void CallGetParams(intptr_t ModuleHandle, TQRVModuleParams& ParamValues);
  void CallSetParams(intptr_t ModuleHandle, TQRVModuleParams& ParamValues);
  // Names lists replace the list's contents.
  void CallGetObjectNames(intptr_t ModuleHandle, TQRVStringsList& ObjectNames);
  void CallGetCreateObjectStatement(intptr_t ModuleHandle, std::u16string_view ObjectName,
                                    std::u16string_view ObjectType, bool PostCreate,
                                    std::u16string& CreateObjectStatement);
  void CallGetTableNames(intptr_t ModuleHandle, TQRVStringsList& TableNames);
  void CallGetCreateTableStatement(intptr_t ModuleHandle, std::u16string_view TableName,
                                   std::u16string& CreateTableStatement);
  void CallGetIndexNames(intptr_t ModuleHandle, std::u16string_view TableName, TQRVStringsList& IndexNames);
  void CallGetCreateIndexStatement(intptr_t ModuleHandle, std::u16string_view TableName,
                                   std::u16string_view IndexName, std::u16string& CreateIndexStatement);
  void CallGetTriggerNames(intptr_t ModuleHandle, std::u16string_view TableName, TQRVStringsList& TriggerNames);
  void CallGetCreateTriggerStatement(intptr_t ModuleHandle, std::u16string_view TableName,
                                     std::u16string_view TriggerName, std::u16string& CreateTriggerStatement);
  void CallGetViewNames(intptr_t ModuleHandle, TQRVStringsList& ViewNames);
  void CallGetCreateViewStatement(intptr_t ModuleHandle, std::u16string_view ViewName,
                                  std::u16string& CreateViewStatement);
  void CallGetFunctionNames(intptr_t ModuleHandle, TQRVStringsList& FunctionNames);
  void CallGetCreateFunctionStatement(intptr_t ModuleHandle, std::u16string_view FunctionName,
                                      std::u16string& CreateFunctionStatement);
  void CallGetProcedureNames(intptr_t ModuleHandle, TQRVStringsList& ProcedureNames);
  void CallGetCreateProcedureStatement(intptr_t ModuleHandle, std::u16string_view ProcedureName,
                                       std::u16string& CreateProcedureStatement);
  void CallGetRowsToInsert(intptr_t ModuleHandle, std::u16string_view TableName, int32_t& RowsToInsert);
  void CallGetInsertStatement(intptr_t ModuleHandle, std::u16string_view TableName, std::u16string& InsertStatement);

  // Error 202 with the detail; the others build their detail first.
  [[noreturn]] void RaiseModuleError(std::u16string_view Detail) const;
  // OSError: the loader's text for the failing open or lookup, else empty.
  [[noreturn]] void RaiseLoadError(std::u16string_view OSError) const;
  [[noreturn]] void RaiseCallError(std::u16string_view EntryPointName, std::u16string_view OSError) const;
  [[noreturn]] void RaiseExecutionError(std::u16string_view Message) const;
  [[noreturn]] void RaiseUnloadError(std::u16string_view Message) const;

  std::u16string GetTypeName() const override;
  // The configuration's databases (their external routines), text
  // filters, word generators and migrators name their module.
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
  // One use; the library is loaded when none is.
  void AcquireLibrary();
  void ClearEntryPoints();
  void ResolveEntryPoints(int32_t TypeOfModule);
  bool Unicode() const;
  // The slot's address, or nullptr.
  void* EntryPoint(int32_t Slot) const { return FEntryPoints[static_cast<size_t>(Slot)]; }
  // The slot's address; the call error naming it when the slot is empty.
  void* RequireEntryPoint(int32_t Slot) const;
  // The call error of an entry point: with the loader's text for it when
  // the library is loaded but does not export it.
  [[noreturn]] void RaiseEntryPointError(int32_t Slot) const;
  // A false answer of the slot's entry point on ModuleHandle.
  [[noreturn]] void RaiseFalseResult(intptr_t ModuleHandle, int32_t Slot);
  std::u16string FetchErrorMessage(intptr_t ModuleHandle);
  TQRVMemoryStream& ParamsStream();
  // Calls Fn with a null pointer of the configuration's text form
  // (char* for ANSI, char16_t* for Unicode) and answers what Fn answers.
  template <class F>
  decltype(auto) ByTextForm(F&& Fn);
  // The two-call fetch of one text from the entry point of TChar's form;
  // Inputs are the converted arguments before the buffer.
  template <class TChar, class... TInputs>
  std::u16string FetchText(intptr_t ModuleHandle, int32_t EntryPointA, uint32_t CodePage, TInputs... Inputs);
  template <class... TArgs>
  void FetchNames(intptr_t ModuleHandle, int32_t EntryPointA, TQRVStringsList& Names, TArgs... Args);
  template <class... TArgs>
  void FetchStatement(intptr_t ModuleHandle, int32_t EntryPointA, std::u16string& Statement, TArgs... Args);
  void FetchParams(intptr_t ModuleHandle, int32_t Slot, bool OutputsOnly, TQRVModuleParams& ParamValues);

  std::u16string FPath;
  int32_t FLockSlot = 0;
  intptr_t FModuleInstance = 0;
  int32_t FModuleInstanceCount = 0;
  bool FModuleSetup = false;
  // OnModuleLoad opened a span of uses that no unload or load-error
  // event has ended yet.
  bool FLoadAnnounced = false;
  std::u16string FModuleVersion;
  std::u16string FModuleDescription;
  // The loader's text of the last failed open.
  std::u16string FLoadError;
  std::array<void*, ModuleEntryPointCount> FEntryPoints{};
  std::unique_ptr<TQRVMemoryStream> FParamsStream;
  std::u16string FText;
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
//
// The wrappers below call the library on the migrator's handle; none
// opens the module by itself, so the caller brackets them with
// OpenModule and CloseModule.
class TQRVMigrator : public TQRVModuleUser {
 public:
  explicit TQRVMigrator(TQRVConfig* OwnerConfig);
  ~TQRVMigrator() override;

  // The parameters the library declares, in the configuration's
  // character set (made by the configuration's OnCreateModuleParams).
  TQRVModuleParams& ParamValues();

  // Replaces ParamValues with the library's declared parameters.
  void GetParams();
  // Hands ParamValues to the library.
  void SetParams();
  // Items of the form name=type.
  void GetObjectNames(TQRVStringsList& ObjectNames);
  void GetCreateObjectStatement(std::u16string_view ObjectName, std::u16string_view ObjectType, bool PostCreate,
                                std::u16string& CreateObjectStatement);
  void GetTableNames(TQRVStringsList& TableNames);
  void GetCreateTableStatement(std::u16string_view TableName, std::u16string& CreateTableStatement);
  void GetIndexNames(std::u16string_view TableName, TQRVStringsList& IndexNames);
  void GetCreateIndexStatement(std::u16string_view TableName, std::u16string_view IndexName,
                               std::u16string& CreateIndexStatement);
  void GetTriggerNames(std::u16string_view TableName, TQRVStringsList& TriggerNames);
  void GetCreateTriggerStatement(std::u16string_view TableName, std::u16string_view TriggerName,
                                 std::u16string& CreateTriggerStatement);
  void GetViewNames(TQRVStringsList& ViewNames);
  void GetCreateViewStatement(std::u16string_view ViewName, std::u16string& CreateViewStatement);
  void GetFunctionNames(TQRVStringsList& FunctionNames);
  void GetCreateFunctionStatement(std::u16string_view FunctionName, std::u16string& CreateFunctionStatement);
  void GetProcedureNames(TQRVStringsList& ProcedureNames);
  void GetCreateProcedureStatement(std::u16string_view ProcedureName, std::u16string& CreateProcedureStatement);
  void GetRowsToInsert(std::u16string_view TableName, int32_t& RowsToInsert);
  void GetInsertStatement(std::u16string_view TableName, std::u16string& InsertStatement);

  std::u16string GetTypeName() const override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 protected:
  int32_t UsedModuleType() const override { return mtMigrator; }

 private:
  std::unique_ptr<TQRVModuleParams> FParamValues;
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
