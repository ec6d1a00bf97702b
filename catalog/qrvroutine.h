// Stored procedures and functions of a schema: a parameter list, an
// optional result, and either an SQL body or the name of an external
// routine module. A routine knows which functions and procedures its
// body calls (so renames follow and drops are refused), renders its own
// CREATE, ALTER and DROP text and holds a lock slot in the database lock
// file.
//
// Stream record of a parameter, after the base record (also in CRC-only
// records): ParamType, DataType, SubType, Length, Size, Scale, Collation,
// each an int32.
//
// Stream record of a routine, after the privileged schema object's record
// (the same in CRC-only records except where nested objects differ):
//
//   order  field               form                    read from version
//   1      ImplementationType  int32                   always
//   2      SecurityType        int32                   always
//   3      Definition          expression text         always
//   4      ModuleName          string                  always
//   5      Params              collection record       always
//   6      ResultParam         parameter record        always
//   7      RoutineVersion      int64 (x 10000)         2.04
//   8      LockSlot            int32                   always
//
// Lock ranges in the database lock file: shared and exclusive take the
// 4096 bytes from 33566721 + LockSlot x 4096 (slot 1 starts at
// 33570817); other lock kinds have none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvcatalogobj.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtrigger.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVExprToken;
class TQRVModule;
class TQRVModuleParams;
class TQRVSelectedProcedures;
class TQRVSchema;

// Parameter kinds.
inline constexpr int32_t rpNone = 0;
inline constexpr int32_t rpInput = 1;
inline constexpr int32_t rpOutput = 2;
inline constexpr int32_t rpInputOutput = 3;
inline constexpr int32_t rpResult = 4;

// Implementation kinds.
inline constexpr int32_t riSQL = 0;
inline constexpr int32_t riExternal = 1;

class TQRVRoutineParam : public TQRVCatalogObject {
 public:
  using TQRVCatalogObject::TQRVCatalogObject;

  // Stored without checks.
  int32_t ParamType() const { return FParamType; }
  void SetParamType(int32_t Value) { SetField(FParamType, Value); }
  // The type attributes follow the column type rules in the catalog's
  // character set; Size is derived.
  int32_t DataType() const { return FDataType; }
  void SetDataType(int32_t Value);
  int32_t SubType() const { return FSubType; }
  void SetSubType(int32_t Value);
  int32_t Length() const { return FLength; }
  void SetLength(int32_t Value);
  int32_t Size() const { return FSize; }
  int32_t Scale() const { return FScale; }
  void SetScale(int32_t Value);
  int32_t Collation() const { return FCollation; }
  void SetCollation(int32_t Value);
  std::u16string DataTypeName() const;

  std::u16string GetTypeName() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  // IN "A" INTEGER, RETURNS INTEGER, ... COLLATE "...", DESCRIPTION '...'.
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 private:
  int32_t FParamType = rpNone;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FSize = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
};

class TQRVRoutineParams : public TQRVCatalogObjects {
 public:
  using TQRVCatalogObjects::TQRVCatalogObjects;

  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  std::u16string GetCreateSQLSeparator() const override;
  TQRVRoutineParam* GetParam(int32_t Index) const { return static_cast<TQRVRoutineParam*>(Objects(Index)); }
};

// Name the information tables of the parameters.
class TQRVProcedureParams : public TQRVRoutineParams {
 public:
  using TQRVRoutineParams::TQRVRoutineParams;
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

class TQRVFunctionParams : public TQRVRoutineParams {
 public:
  using TQRVRoutineParams::TQRVRoutineParams;
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

// The body (TQRVUserRoutine) reports the routines it calls through
// TQRVRoutineReferences.
class TQRVRoutine : public TQRVPrivilegedSchemaObject, public TQRVRoutineReferences {
 public:
  TQRVRoutine(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog);
  TQRVRoutine(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVRoutine() override;

  int32_t ImplementationType() const { return FImplementationType; }
  void SetImplementationType(int32_t Value) { SetField(FImplementationType, Value); }
  int32_t SecurityType() const { return FSecurityType; }
  void SetSecurityType(int32_t Value) { SetField(FSecurityType, Value); }
  // The routine text; owned.
  TQRVUserRoutine& Definition() const { return *FDefinition; }
  const std::u16string& ModuleName() const { return FModuleName; }
  // Compared exactly.
  void SetModuleName(std::u16string_view Value);
  // The configuration module named ModuleName, resolved on first use and
  // again after the model changed (error 401 when missing).
  TQRVModule* Module();
  // Also copies the module's name into ModuleName.
  void SetModule(TQRVModule* Value);
  TQRVRoutineParams& Params() const { return *FParams; }
  TQRVRoutineParam& ResultParam() const { return *FResultParam; }
  // The handle of the opened external routine, 0 while closed.
  intptr_t ModuleHandle() const { return FModuleHandle; }
  // The catalog version that last wrote the routine.
  Currency RoutineVersion() const { return FRoutineVersion; }
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value) { SetField(FLockSlot, Value); }
  TQRVSelectedFunctions& ReferencedFunctions() const { return *FReferencedFunctions; }
  TQRVSelectedProcedures& ReferencedProcedures() const { return *FReferencedProcedures; }
  const std::u16string& AlterSQL() const { return FAlterSQL; }
  // IN and INOUT parameters / OUT and INOUT parameters; the result is in
  // neither.
  int32_t NumInputParams() const;
  int32_t NumOutputParams() const;

  // From a compiled routine header: argument 0 the parameter list,
  // argument 2 the RETURNS clause, argument 4 the EXTERNAL NAME.
  void BuildParams(TQRVExprToken* Tokens);
  void BuildResultParam(TQRVExprToken* Tokens);
  // With an EXTERNAL NAME the module must be an external-routines module.
  void BuildModule(TQRVExprToken* Tokens);

  // External routines only (the others ignore them). OpenModule loads the
  // module for one use and opens a handle; a failed open gives the use
  // back and leaves the handle 0. CloseModule closes the handle and gives
  // the use back whatever the close did. CallExternalRoutine runs the
  // routine of this name in the library, its outputs coming back into
  // ParamValues.
  void OpenModule();
  void CloseModule();
  void CallExternalRoutine(TQRVModuleParams& ParamValues);

  // Hooks of the body while it is validated and compiled.
  void FunctionFound(TQRVExprToken* Token) override;
  void ProcedureFound(TQRVExprToken* Token) override;
  void SortReferences() override;
  void ClearReferences() override;

  // The definition text from its first word "BEGIN" on (the whole text
  // when there is none), without trailing blanks and line breaks.
  std::u16string GetBodySQL() const;
  // "PROCEDURE "P" (...)" or "FUNCTION ...", the result, the body or
  // EXTERNAL NAME, and with IncludeExtras DESCRIPTION, VERSION and
  // ATTRIBUTES; lines joined by CR LF.
  std::u16string BuildRoutineSQL(bool IncludeExtras) const;

  // "PROCEDURE" or "FUNCTION".
  virtual std::u16string RoutineKeyword() const = 0;
  virtual std::unique_ptr<TQRVUserRoutine> CreateDefinition() = 0;

  void SetModified(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  void CollectDependents() override;
  void RenameDependents(std::u16string_view NewName) override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject, char16_t StatementTerminator) override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetAlterSQL() override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;
  // Execute only, both.
  void GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) override;
  void GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) override;

 protected:
  // Subclass constructors call it: the definition's class is theirs.
  void InitDefinition();

 private:
  void InitParts();
  TQRVSchema* DefaultSchema() const;

  int32_t FImplementationType = riSQL;
  int32_t FSecurityType = 0;
  std::unique_ptr<TQRVUserRoutine> FDefinition;
  std::u16string FModuleName;
  TQRVModule* FModule = nullptr;  // cache, not owned
  uint64_t FModuleGeneration = 0;
  std::unique_ptr<TQRVRoutineParams> FParams;
  std::unique_ptr<TQRVRoutineParam> FResultParam;
  intptr_t FModuleHandle = 0;
  Currency FRoutineVersion;
  int32_t FLockSlot = 0;
  std::unique_ptr<TQRVSelectedFunctions> FReferencedFunctions;
  std::unique_ptr<TQRVSelectedProcedures> FReferencedProcedures;
  std::u16string FAlterSQL;
};

class TQRVProcedure : public TQRVRoutine {
 public:
  TQRVProcedure(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog);
  TQRVProcedure(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);

  std::u16string RoutineKeyword() const override;
  std::unique_ptr<TQRVUserRoutine> CreateDefinition() override;
  std::u16string GetTypeName() const override;
};

class TQRVFunction : public TQRVRoutine {
 public:
  TQRVFunction(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog);
  TQRVFunction(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);

  std::u16string RoutineKeyword() const override;
  std::unique_ptr<TQRVUserRoutine> CreateDefinition() override;
  std::u16string GetTypeName() const override;
};

// The function of Catalog's Default schema that a compiled call (a toUDF
// token) is bound to: the one at the token's position when its name
// matches, else the one of the token's name. Null for any other token, a
// function not there or no catalog.
TQRVFunction* FindCalledFunction(const TQRVCatalog* Catalog, const TQRVExprToken* Token);

// A schema's procedures; a name may not be taken by a function of the
// same schema either.
class TQRVProcedures : public TQRVPrivilegedCatalogObjects {
 public:
  using TQRVPrivilegedCatalogObjects::TQRVPrivilegedCatalogObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  std::unique_ptr<TQRVConfigObject> CreateOwnedObject(TQRVUser* OwnerUser) override;
  void CheckDuplicate(const TQRVConfigObject& NewObject) const override;
  void ObjectsChanged() override;
  TQRVProcedure* GetProcedure(int32_t Index) const { return static_cast<TQRVProcedure*>(Objects(Index)); }

 private:
  mutable bool FCheckingDuplicates = false;
};

class TQRVFunctions : public TQRVPrivilegedCatalogObjects {
 public:
  using TQRVPrivilegedCatalogObjects::TQRVPrivilegedCatalogObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  std::unique_ptr<TQRVConfigObject> CreateOwnedObject(TQRVUser* OwnerUser) override;
  void CheckDuplicate(const TQRVConfigObject& NewObject) const override;
  void ObjectsChanged() override;
  TQRVFunction* GetFunction(int32_t Index) const { return static_cast<TQRVFunction*>(Objects(Index)); }

 private:
  mutable bool FCheckingDuplicates = false;
};

// A schema's functions followed by its procedures; owns nothing.
class TQRVRoutines : public TQRVPrivilegedCatalogObjects {
 public:
  using TQRVPrivilegedCatalogObjects::TQRVPrivilegedCatalogObjects;

  std::u16string GetTypeName() const override;
  bool DefaultOwnsObjects() const override;
  int32_t GetMaxCount() const override;
  TQRVRoutine* GetRoutine(int32_t Index) const { return static_cast<TQRVRoutine*>(Objects(Index)); }
};

class TQRVProcedurePrivileges : public TQRVPrivileges {
 public:
  using TQRVPrivileges::TQRVPrivileges;
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

class TQRVFunctionPrivileges : public TQRVPrivileges {
 public:
  using TQRVPrivileges::TQRVPrivileges;
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

}  // namespace qrv
