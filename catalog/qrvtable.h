// Table definitions: what storage opens every table file from (sizes,
// encryption, checksum, lock slot) and what execution reads (columns,
// indexes, constraints, triggers). Views share the table-or-view part,
// routines the schema-object part.
//
// Stream record of a base table (Load reads the record of the catalog's
// version; Save always writes the current 2.05 layout):
//
//   order  field                                    read when
//   1      base, lockable and privileged records    always
//   2      UserVersion (currency)                   2.04 and later
//   3      Columns record                           always
//   4      Indexes record                           always
//   5      Triggers record                          above 1.02
//   6      LockSlot (int32)                         always
//   7      CheckSum (uint32)                        always
//   8      UserVersion (currency)                   below 2.04 only
//   9      Encrypted (Boolean)                      always
//   10     RowsetRowSize (int32)                    always
//   11     IndexPageSize (int32)                    always
//   12     BlobBlockSize (int32)                    always
//   13     PublishBlockSize (int32)                 2.00 and later
//   14     Constraints record                       always
//   15     Triggers record                          1.02 and below only
//   16     MaxRowBufferSize, MaxIndexBufferSize,
//          MaxBlobBufferSize (int32 each)           above 1.04
//   17     MaxPublishBufferSize, PublishCompression 2.00 and later
//   18     IsPublished (Boolean)                    2.00 and later
//   19     PublishedOn (int64 ms)                   2.00 and later
//   20     PublishID (string)                       2.00 and later
//   21     PublishType (int32)                      2.04 and later
//
// Fields 1 to 6 are the table-or-view record, which a view continues with
// its own fields. A field not read keeps its default.
//
// Checksum record (CRC-only Save; the table files carry its CRC-32): the
// base records in their CRC-only forms, UserVersion, the columns'
// CRC-only record, the indexes' (a maintenance copy writes each index by
// itself without a count, leaving out key indexes that no constraint
// owns), then Encrypted, RowsetRowSize, IndexPageSize, BlobBlockSize,
// PublishBlockSize, PublishCompression (int32) and IsPublished. Triggers,
// lock slot, constraints, buffer sizes and the publishing time, ID and
// type take no part in it.
//
// Lock ranges in the database lock file, by lock slot S (1..4096):
//
//   lock kind             offset                       length
//   shared, exclusive     12289 + (S - 1) x 4096       4096
//   transaction           16789505 + (S - 1)           1
//   read, write           16793601 + (S - 1) x 4096    4096
//
// Definitions are per session: each session loads its own copy of a
// catalog, so a definition takes no in-process lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogobj.h"
#include "foundation/qrvcurrency.h"
#include "foundation/qrvlocktype.h"

namespace qrv {

class TQRVBaseTable;
class TQRVBaseTableDifference;
class TQRVBaseTableObjects;
class TQRVBaseTables;
class TQRVColumn;
class TQRVColumns;
class TQRVConstraint;
class TQRVConstraints;
class TQRVIndex;
class TQRVIndexes;
class TQRVReferencedTables;
class TQRVStringsList;
class TQRVTableManager;
class TQRVTargetTableColumns;
class TQRVTemporaryTables;
class TQRVTriggers;

// Buffer-cache limits of the table files; page and block sizes by
// character set are the configuration's (GetMinIndexPageSize, ...).
inline constexpr int32_t DefaultMaxRowBufferSize = 32768;
inline constexpr int32_t MinMaxRowBufferSize = 4096;
inline constexpr int32_t DefaultMaxIndexBufferSize = 65536;
inline constexpr int32_t MinMaxIndexBufferSize = 8192;
inline constexpr int32_t DefaultMaxBlobBufferSize = 32768;
inline constexpr int32_t MinMaxBlobBufferSize = 4096;
inline constexpr int32_t DefaultMaxPublishBufferSize = 32768;
inline constexpr int32_t MinMaxPublishBufferSize = 4096;
inline constexpr int32_t MaxTableLockSlot = 4096;

// Names of the hidden system parts of a table.
inline constexpr std::u16string_view RowIDColumnName = u"__RowID";
inline constexpr std::u16string_view SystemPrimaryKeyName = u"__PrimaryKey";

// Sets a re-entry flag for the life of a scope.
class TQRVFlagGuard {
 public:
  explicit TQRVFlagGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TQRVFlagGuard() { FFlag = false; }
  TQRVFlagGuard(const TQRVFlagGuard&) = delete;
  TQRVFlagGuard& operator=(const TQRVFlagGuard&) = delete;

 private:
  bool& FFlag;
};

// What tables and their collections need of the schema that holds them:
// the four collections whose names must stay apart, and the notice that
// the stored tables changed. The schema implements it; a table collection
// finds it as its parent.
class TQRVSchemaLinks {
 public:
  virtual ~TQRVSchemaLinks() = default;
  virtual TQRVBaseTables* SchemaTables() = 0;
  virtual TQRVTemporaryTables* SchemaTemporaryTables() = 0;
  // The views and temporary views (null while the schema has none).
  virtual TQRVConfigObjects* SchemaViews() = 0;
  virtual TQRVConfigObjects* SchemaTemporaryViews() = 0;
  // The stored tables changed: rebuild the list of tables and views.
  virtual void SchemaTablesChanged() = 0;
};

// Tables, views and routines: objects of a schema that carry a user
// version and attributes.
class TQRVPrivilegedSchemaObject : public TQRVPrivilegedCatalogObject {
 public:
  TQRVPrivilegedSchemaObject(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog)
      : TQRVPrivilegedCatalogObject(OwnerConfig, OwnerUser, OwnerCatalog) {}
  TQRVPrivilegedSchemaObject(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
      : TQRVPrivilegedCatalogObject(OwnerConfig, OwnerCatalog) {}

  // 1.00 by default.
  Currency UserVersion() const { return FUserVersion; }
  void SetUserVersion(Currency Value) { SetField(FUserVersion, Value); }
  // The schema that owns the object: its collection's parent; null
  // outside a schema.
  TQRVConfigObject* SchemaObject() const;
  // The same schema as tables see it; null outside a schema.
  TQRVSchemaLinks* SchemaLinks() const;

  bool GetUseAttributes() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  // The privileged record, then UserVersion (read from 2.04 on).
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;

 protected:
  // Older records carry the user version elsewhere; the table reads it.
  void LoadUserVersion(TQRVMemoryStream& Stream);

 private:
  Currency FUserVersion = Currency::FromUnits(1);
};

// The part tables and views share: columns, indexes, triggers, the lock
// slot and the maintenance flags.
class TQRVVirtualTable : public TQRVPrivilegedSchemaObject {
 public:
  TQRVVirtualTable(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog);
  TQRVVirtualTable(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVVirtualTable() override;

  TQRVColumns& Columns() const { return *FColumns; }
  TQRVIndexes& Indexes() const { return *FIndexes; }
  TQRVTriggers& Triggers() const { return *FTriggers; }
  // 1..4096 in the database lock file.
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value) { SetField(FLockSlot, Value); }
  // The working copy of a table under maintenance (alter, repair,
  // optimise): it lives in the schema's temporary tables under the real
  // table's ID, and its name is not validated.
  bool Maintenance() const { return FMaintenance; }
  void SetMaintenance(bool Value) { FMaintenance = Value; }
  // The copy belongs to a temporary table.
  bool TemporaryMaintenance() const { return FTemporaryMaintenance; }
  void SetTemporaryMaintenance(bool Value) { FTemporaryMaintenance = Value; }
  // The table is being maintained and has a working copy.
  bool Maintaining() const { return FMaintaining; }
  void SetMaintaining(bool Value) { FMaintaining = Value; }
  // Working flags of the table managers; not stored.
  bool BatchOperation() const { return FBatchOperation; }
  void SetBatchOperation(bool Value) { FBatchOperation = Value; }
  bool LoadingCache() const { return FLoadingCache; }
  void SetLoadingCache(bool Value) { FLoadingCache = Value; }
  bool Cached() const { return FCached; }
  void SetCached(bool Value) { FCached = Value; }

  // Appends the hidden Integer column "__RowID"; a new table calls it
  // first, so the column is column 0.
  void CreateSystemColumns();
  // Refuses indexes where the kind allows none; tables allow them.
  virtual void CheckIndexable();

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  // False for a maintenance copy.
  bool GetNameValidation() const override;
  // "table or view".
  std::u16string GetTypeName() const override;
  // The other tables and views of the schema that refer to this one.
  void CollectDependents() override;
  void RenameDependents(std::u16string_view NewName) override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void DropReference(TQRVConfigObject& Object) override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  // Fields 1 to 6 of the record above.
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  bool DependencyExists(const TQRVConfigObject* SourceObject, bool OrderedOnly) override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 protected:
  // The parts of the table-or-view record, for the table's own walk.
  void SaveParts(TQRVMemoryStream& Stream, bool CRCOnly, bool WithTriggers);
  // The table-or-view parts of the dependency walks, on this object's
  // own columns, indexes and triggers.
  void PartsAddDependentTo(TQRVConfigObject& Object);
  void PartsChangeReferencedID(TQRVConfigObject& Object, int32_t NewID);
  void PartsRenameReference(TQRVConfigObject& Object, std::u16string_view NewName);
  // Operation on every stored table and view of the owning schema.
  void ForSchemaTablesAndViews(const std::function<void(TQRVConfigObject&)>& Operation);

 private:
  std::unique_ptr<TQRVColumns> FColumns;
  std::unique_ptr<TQRVIndexes> FIndexes;
  std::unique_ptr<TQRVTriggers> FTriggers;
  int32_t FLockSlot = 0;
  bool FMaintenance = false;
  bool FTemporaryMaintenance = false;
  bool FMaintaining = false;
  bool FBatchOperation = false;
  bool FLoadingCache = false;
  bool FCached = false;
};

// Fills the rows of an information table when its table manager opens it.
using TQRVLoadTableMethod = std::function<void(TQRVTableManager&)>;

class TQRVBaseTable : public TQRVVirtualTable {
 public:
  TQRVBaseTable(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog);
  TQRVBaseTable(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVBaseTable() override;

  // --- Storage settings ----------------------------------------------------
  // The checksum the table files carry in their header.
  uint32_t CheckSum() const { return FCheckSum; }
  // CheckSum := CRC-32 of the checksum record; marks modified.
  void SetCheckSum();
  // Stores a checksum the caller already holds; marks modified.
  void AssignCheckSum(uint32_t Value);
  bool Encrypted() const { return FEncrypted; }
  void SetEncrypted(bool Value) { SetField(FEncrypted, Value); }
  // Bytes of one row in the row file: the columns' row size rounded up to
  // a multiple of 8 (Validate recomputes it).
  int32_t RowsetRowSize() const { return FRowsetRowSize; }
  // The size setters round up to a multiple of 8.
  void SetRowsetRowSize(int32_t Value);
  int32_t IndexPageSize() const { return FIndexPageSize; }
  void SetIndexPageSize(int32_t Value);
  int32_t BlobBlockSize() const { return FBlobBlockSize; }
  void SetBlobBlockSize(int32_t Value);
  int32_t PublishBlockSize() const { return FPublishBlockSize; }
  void SetPublishBlockSize(int32_t Value);
  // Buffer-cache limits of the four files; the setters raise a value
  // below the minimum to the minimum.
  int32_t MaxRowBufferSize() const { return FMaxRowBufferSize; }
  void SetMaxRowBufferSize(int32_t Value);
  int32_t MaxIndexBufferSize() const { return FMaxIndexBufferSize; }
  void SetMaxIndexBufferSize(int32_t Value);
  int32_t MaxBlobBufferSize() const { return FMaxBlobBufferSize; }
  void SetMaxBlobBufferSize(int32_t Value);
  int32_t MaxPublishBufferSize() const { return FMaxPublishBufferSize; }
  void SetMaxPublishBufferSize(int32_t Value);

  // --- Publishing ------------------------------------------------------------
  // zlib level 0..9 of the published updates.
  int32_t PublishCompression() const { return FPublishCompression; }
  void SetPublishCompression(int32_t Value) { SetField(FPublishCompression, Value); }
  bool IsPublished() const { return FIsPublished; }
  // On: PublishedOn := now, PublishID := a new GUID in braces; off: 0 and
  // empty. Marks modified when the value changes.
  void SetIsPublished(bool Value);
  int64_t PublishedOn() const { return FPublishedOn; }
  const std::u16string& PublishID() const { return FPublishID; }
  // A published table takes a new PublishID.
  void ResetPublishID();
  int32_t PublishType() const { return FPublishType; }
  void SetPublishType(int32_t Value) { SetField(FPublishType, Value); }

  // --- Constraints and foreign-key partners ---------------------------------
  TQRVConstraints& Constraints() const;
  // The tables linked to this one by foreign keys in either direction,
  // sorted by lock slot (non-owning, created on first use).
  TQRVReferencedTables& ConstraintTables();
  bool HasConstraintTables() const;
  // A foreign key of another table references a key of this one.
  bool IsTargetOfForeignKey() const { return FIsTargetOfForeignKey; }
  void SetIsTargetOfForeignKey(bool Value) { FIsTargetOfForeignKey = Value; }

  // Hidden primary key on "__RowID" for a table without a declared one.
  // Unless Altering, also the enforcing index.
  void CreateSystemConstraint(bool Altering);
  // Removes the hidden key (and, unless Altering, its index); answers
  // whether there was one.
  bool RemoveSystemConstraint(bool Altering);
  // CreateSystemConstraint(false) when no constraint is a primary key.
  void CheckForPrimaryKeyConstraint();

  // Rebuilds ConstraintTables and IsTargetOfForeignKey from the
  // constraints, resolving every partner afresh by ID.
  void SetupConstraintTables();
  void ResetConstraintTables();
  // When the table is dropped: its foreign keys leave their targets'
  // source lists.
  void RemoveSourceConstraints();
  // Whether the table's foreign keys lead, directly or through other
  // tables, to Table.
  bool DependsUponTable(const TQRVBaseTable* Table);
  // The first primary-key or unique constraint whose columns match the
  // target columns one for one; NoCandidateKeyError otherwise.
  TQRVConstraint* GetConstraintForColumns(TQRVTargetTableColumns& TargetColumns);
  // Decompiles the views that depend on the table.
  void DecompileDependentViews();

  // --- Information tables ------------------------------------------------------
  const TQRVLoadTableMethod& TableLoadMethod() const { return FTableLoadMethod; }
  void SetTableLoadMethod(TQRVLoadTableMethod Value) { FTableLoadMethod = std::move(Value); }
  // The collection class whose table name and shape the table takes.
  const TQRVConfigObjectsClass* TableLoadClass() const { return FTableLoadClass; }
  void SetTableLoadClass(const TQRVConfigObjectsClass* Value) { FTableLoadClass = Value; }
  bool TableLoaded() const { return FTableLoaded; }
  void SetTableLoaded(bool Value) { FTableLoaded = Value; }
  // The rows of a system table are filtered by the rights of the user
  // they were filled for, so they serve only that user: True when the
  // table is loaded and was filled for Viewer (the same user name,
  // ignoring case; nil stands for nobody logged in).
  bool TableLoadedFor(const TQRVUser* Viewer) const;
  // Loaded, filled for Viewer.
  void SetTableLoadedFor(const TQRVUser* Viewer);
  bool AlwaysLoadTable() const { return FAlwaysLoadTable; }
  void SetAlwaysLoadTable(bool Value) { FAlwaysLoadTable = Value; }
  bool NonCatalogTableLoad() const { return FNonCatalogTableLoad; }
  void SetNonCatalogTableLoad(bool Value) { FNonCatalogTableLoad = Value; }

  // --- Working state of the table managers and of ALTER TABLE ---------------
  int64_t BatchOffset() const { return FBatchOffset; }
  void SetBatchOffset(int64_t Value) { FBatchOffset = Value; }
  int64_t BatchSize() const { return FBatchSize; }
  void SetBatchSize(int64_t Value) { FBatchSize = Value; }
  int64_t BatchPos() const { return FBatchPos; }
  void SetBatchPos(int64_t Value) { FBatchPos = Value; }
  int64_t BatchTimeStamp() const { return FBatchTimeStamp; }
  void SetBatchTimeStamp(int64_t Value) { FBatchTimeStamp = Value; }
  bool DelayedConstraintCheck() const { return FDelayedConstraintCheck; }
  void SetDelayedConstraintCheck(bool Value) { FDelayedConstraintCheck = Value; }
  bool AlteringConstraint() const { return FAlteringConstraint; }
  void SetAlteringConstraint(bool Value) { FAlteringConstraint = Value; }
  // What an ALTER TABLE must do; collected on the new definition.
  const TQRVAlterStates& AlterState() const { return FAlterState; }
  void SetAlterState(const TQRVAlterStates& Value) { FAlterState = Value; }
  // The table-level part of an ALTER TABLE against the old definition:
  // {asRebuild, asRebuildAll} alone when the encryption changed, else the
  // rebuilds that page, block and compression changes and result-set
  // indexes ask for; empty when none.
  TQRVAlterStates GetAlterState(const TQRVBaseTable& OldTable) const;
  bool LoadingUpdates() const { return FLoadingUpdates; }
  void SetLoadingUpdates(bool Value) { FLoadingUpdates = Value; }
  TQRVStringsList& UpdatePublishIDs() const { return *FUpdatePublishIDs; }
  // The table is a query result.
  bool ResultSet() const { return FResultSet; }
  void SetResultSet(bool Value) { FResultSet = Value; }
  bool SuppressCreateWarning() const { return FSuppressCreateWarning; }
  void SetSuppressCreateWarning(bool Value) { FSuppressCreateWarning = Value; }
  // The last script rendered against another definition.
  const std::u16string& AlterSQLText() const { return FAlterSQL; }
  void SetAlterSQLText(std::u16string Value) { FAlterSQL = std::move(Value); }

  // The working copy of this table while it is maintained: the schema's
  // temporary table with this ID and Maintenance set; null when none.
  TQRVBaseTable* MaintenanceCopy() const;

  // --- SQL scripts (qrvtable_sql.cpp) ------------------------------------------
  // The selection of the table's objects and the difference between two
  // definitions' selections; created on first use, owned by the table.
  TQRVBaseTableObjects& TableObjects();
  TQRVBaseTableDifference& TableDifference();
  // The table-level clauses whose value in Other differs from this
  // table's, each on a line of its own with Other's value.
  std::u16string GetAttributeChangeSQL(const TQRVBaseTable& Other) const;

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  // "table", or "temporary table" for a (session-)temporary table that
  // is not a maintenance copy.
  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void Reset() override;
  // CheckSum is never copied.
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  bool DependencyExists(const TQRVConfigObject* SourceObject, bool OrderedOnly) override;
  void DynamicallyCreate() override;
  // CREATE TABLE with its columns, the constraints the two flags select,
  // and every storage clause.
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  // For tables caught in mutual foreign keys: the ALTER TABLE that adds
  // (drops) the foreign keys after (before) the tables are created
  // (dropped); empty otherwise.
  std::u16string GetPostCreateSQL() override;
  std::u16string GetPreDropSQL() override;
  std::u16string GetAlterSQL() override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  // atCreate: the CREATE TABLE and the CREATE statements of its plain and
  // text indexes and triggers; atDrop: DROP TABLE; atAlter: the statements
  // that turn this definition into OtherObject, empty when they agree.
  // Statements are joined by StatementTerminator and a blank line.
  void BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject, char16_t StatementTerminator) override;
  // Select, Insert, Update, Delete, Create, Alter, Drop.
  void GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) override;
  // Select; Insert, Update and Delete too unless a system table.
  void GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) override;

  // Error 100: "No candidate keys exist in the %s table for the foreign
  // key columns [%s]" (column names joined by ",").
  [[noreturn]] virtual void NoCandidateKeyError(std::u16string_view ColumnNames) const;
  // Error 100: "The compression %s is invalid".
  [[noreturn]] virtual void InvalidPublishCompressionError() const;

 private:
  void InitDefaults();
  void ValidateStorage();
  // Runs Operation on the constraints, or while the table is maintained
  // on the parts of its working copy.
  void ForMaintainedParts(const std::function<void(TQRVConfigObjects&)>& Operation);
  // The column of this table that a foreign key's target column names.
  TQRVColumn* TargetColumn(TQRVTargetTableColumns& TargetColumns, int32_t Index) const;
  // Completes the IDs of a new table's references to itself.
  void ResolveOwnReferences();
  // The indexes' part of the checksum record.
  void SaveIndexChecksum(TQRVMemoryStream& Stream);

  uint32_t FCheckSum = 0;
  bool FEncrypted = false;
  int32_t FRowsetRowSize = 0;
  int32_t FIndexPageSize = 0;
  int32_t FBlobBlockSize = 0;
  int32_t FPublishBlockSize = 0;
  std::unique_ptr<TQRVConstraints> FConstraints;
  std::unique_ptr<TQRVReferencedTables> FConstraintTables;
  bool FIsTargetOfForeignKey = false;
  int32_t FMaxRowBufferSize = DefaultMaxRowBufferSize;
  int32_t FMaxIndexBufferSize = DefaultMaxIndexBufferSize;
  int32_t FMaxBlobBufferSize = DefaultMaxBlobBufferSize;
  int32_t FMaxPublishBufferSize = DefaultMaxPublishBufferSize;
  int32_t FPublishCompression = 0;
  bool FIsPublished = false;
  int64_t FPublishedOn = 0;
  std::u16string FPublishID;
  int32_t FPublishType = 0;
  TQRVLoadTableMethod FTableLoadMethod;
  const TQRVConfigObjectsClass* FTableLoadClass = nullptr;
  bool FTableLoaded = false;
  std::u16string FTableLoadedFor;
  bool FAlwaysLoadTable = false;
  bool FNonCatalogTableLoad = false;
  int64_t FBatchOffset = 0;
  int64_t FBatchSize = 0;
  int64_t FBatchPos = 0;
  int64_t FBatchTimeStamp = 0;
  bool FDelayedConstraintCheck = false;
  bool FAlteringConstraint = false;
  TQRVAlterStates FAlterState;
  bool FLoadingUpdates = false;
  std::unique_ptr<TQRVStringsList> FUpdatePublishIDs;
  bool FResultSet = false;
  bool FSuppressCreateWarning = false;
  std::u16string FAlterSQL;
  // Re-entry guard of the foreign-key walks (setup, reset, dependency).
  bool FProcessingConstraintTables = false;
  // The difference refers to the selection's members: it goes first.
  std::unique_ptr<TQRVBaseTableObjects> FTableObjects;
  std::unique_ptr<TQRVBaseTableDifference> FTableDifference;
};

// The selection of a table's visible columns, constraints, plain and
// text indexes and triggers, in dependency order.
class TQRVBaseTableObjects : public TQRVSelectedConfigObjects {
 public:
  TQRVBaseTableObjects(TQRVConfig* OwnerConfig, TQRVBaseTable* OwnerTable)
      : TQRVSelectedConfigObjects(OwnerConfig), FTable(OwnerTable) {}

  TQRVBaseTable* Table() const { return FTable; }
  void CollectObjects() override;
  // A blank member of the table's collection of Object's kind (columns,
  // constraints, indexes, triggers); none for any other kind.
  std::unique_ptr<TQRVConfigObject> CreateObjectLike(const TQRVConfigObject& Object) override;

 private:
  TQRVBaseTable* FTable = nullptr;
};

class TQRVBaseTableDifference : public TQRVConfigObjectsDifference {
 public:
  using TQRVConfigObjectsDifference::TQRVConfigObjectsDifference;
};

// Raises the table's index page size to the index's required page size,
// rounded up to a multiple of the character set's default page size;
// never lowers it.
void EnsureIndexPageSize(TQRVBaseTable& Table, TQRVIndex& Index);
// Gives the key columns of the table's primary-key, foreign-key and
// unique indexes that read Column the column's collation.
void PropagateKeyColumnCollation(TQRVBaseTable& Table, TQRVColumn& Column);

}  // namespace qrv
