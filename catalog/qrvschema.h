// Schemas: the containers of one catalog's tables, views, procedures and
// functions, and of the working lists that sessions attach to them
// (temporary tables, derived tables, the tables of the current batch and
// transaction). A catalog holds two: the system schema "Information" and
// the stored schema "Default".
//
// Stream record of a schema (the same walk in CRC-only records, CRCOnly
// passed on to every part):
//
//   order  field
//   1      base, lockable and privileged records
//   2      Tables collection (count of stored tables, then each table)
//   3      Views collection
//   4      Procedures collection
//   5      Functions collection
//
// Temporary tables and views, the batch and transaction lists and the two
// combined lists are never stored: VirtualTables (every table, then every
// view) and Routines (every function, then every procedure) are rebuilt
// whenever their sources change.
//
// Locks: a write or transaction lock takes the schema's own lock first and
// then the same lock on every transaction table in list order; releasing
// goes the other way round, tables first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogobj.h"
#include "catalog/qrvtable.h"

namespace qrv {

class TQRVBaseTables;
class TQRVTemporaryTables;
class TQRVReferencedTables;
class TQRVVirtualTables;
class TQRVViews;
class TQRVTemporaryViews;
class TQRVProcedures;
class TQRVFunctions;
class TQRVRoutines;
class TQRVSchema;

// At most this many tables and views together in one schema, and this
// many routines.
inline constexpr int32_t MaxSchemaTableCount = 4096;
inline constexpr int32_t MaxSchemaRoutineCount = 4096;

// The schema that holds a schema collection (its Parent); null outside one.
TQRVSchema* OwnerSchema(const TQRVConfigObjects& Collection);

// The table, view and routine collections of a schema check names against
// each other; Check runs unless Flag says a check of that collection is
// already under way, so the checks never loop.
template <class F>
void RunDuplicateCheckOnce(bool& Flag, F&& Check) {
  if (Flag) return;
  Flag = true;
  struct TReset {
    bool& Running;
    ~TReset() { Running = false; }
  } Reset{Flag};
  Check();
}

// The selection of a schema's non-hidden objects: tables, views,
// functions, procedures.
class TQRVSchemaObjects : public TQRVSelectedConfigObjects {
 public:
  TQRVSchemaObjects(TQRVConfig* OwnerConfig, TQRVSchema* OwnerSchema)
      : TQRVSelectedConfigObjects(OwnerConfig), FSchema(OwnerSchema) {}

  TQRVSchema* Schema() const { return FSchema; }

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  void CollectObjects() override;
  // A blank object of Object's kind from the schema's collection of that
  // kind, with Object's owner; none for any other kind.
  std::unique_ptr<TQRVConfigObject> CreateObjectLike(const TQRVConfigObject& Object) override;

 private:
  TQRVSchema* FSchema = nullptr;
};

class TQRVSchemaDifference : public TQRVConfigObjectsDifference {
 public:
  using TQRVConfigObjectsDifference::TQRVConfigObjectsDifference;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

// Tables and their collections reach the schema through TQRVSchemaLinks.
class TQRVSchema : public TQRVPrivilegedCatalogObject, public TQRVSchemaLinks {
 public:
  TQRVSchema(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog);
  TQRVSchema(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVSchema() override;

  TQRVBaseTables& Tables() const { return *FTables; }
  TQRVTemporaryTables& TemporaryTables() const { return *FTemporaryTables; }
  TQRVTemporaryViews& TemporaryViews() const { return *FTemporaryViews; }
  // Filled and ordered by the database manager; never owned here.
  TQRVReferencedTables& BatchTables() const { return *FBatchTables; }
  TQRVReferencedTables& TransactionTables() const { return *FTransactionTables; }
  TQRVViews& Views() const { return *FViews; }
  TQRVVirtualTables& VirtualTables() const { return *FVirtualTables; }
  TQRVProcedures& Procedures() const { return *FProcedures; }
  TQRVFunctions& Functions() const { return *FFunctions; }
  TQRVRoutines& Routines() const { return *FRoutines; }
  TQRVSchemaObjects& SchemaObjects() const { return *FSchemaObjects; }
  TQRVSchemaDifference& SchemaDifference() const { return *FSchemaDifference; }

  // Every table, then every view; error 405 for a result above 4096
  // members (a loaded schema can hold more than Add lets in).
  void RefreshVirtualTables();
  // Every function, then every procedure.
  void RefreshRoutines();
  // Error 405 "The maximum number of table or views in the schema ..."
  // when one more table or view would pass 4096; the collections' Add and
  // Insert ask first, so a refused member never gets in.
  void CheckVirtualTableCapacity() const;
  [[noreturn]] void RaiseVirtualTableCountError() const;

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  void Decompile() override;
  void Lock(TQRVLockType LockType) override;
  void Unlock(TQRVLockType LockType) override;
  void IncTransactionLockCount() override;
  void DecTransactionLockCount() override;
  void StartTransaction() override;
  void EndTransaction() override;

  TQRVBaseTables* SchemaTables() override;
  TQRVTemporaryTables* SchemaTemporaryTables() override;
  TQRVConfigObjects* SchemaViews() override;
  TQRVConfigObjects* SchemaTemporaryViews() override;
  void SchemaTablesChanged() override;

 private:
  void CreateCollections();

  // Created in this order and freed in the reverse one.
  std::unique_ptr<TQRVVirtualTables> FVirtualTables;
  std::unique_ptr<TQRVBaseTables> FTables;
  std::unique_ptr<TQRVTemporaryTables> FTemporaryTables;
  std::unique_ptr<TQRVReferencedTables> FBatchTables;
  std::unique_ptr<TQRVReferencedTables> FTransactionTables;
  std::unique_ptr<TQRVViews> FViews;
  std::unique_ptr<TQRVTemporaryViews> FTemporaryViews;
  std::unique_ptr<TQRVRoutines> FRoutines;
  std::unique_ptr<TQRVProcedures> FProcedures;
  std::unique_ptr<TQRVFunctions> FFunctions;
  std::unique_ptr<TQRVSchemaObjects> FSchemaObjects;
  std::unique_ptr<TQRVSchemaDifference> FSchemaDifference;
};

class TQRVSchemas : public TQRVPrivilegedCatalogObjects {
 public:
  using TQRVPrivilegedCatalogObjects::TQRVPrivilegedCatalogObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  std::unique_ptr<TQRVConfigObject> CreateOwnedObject(TQRVUser* OwnerUser) override;
  TQRVSchema* GetSchema(int32_t Index) const { return static_cast<TQRVSchema*>(Objects(Index)); }
};

}  // namespace qrv
