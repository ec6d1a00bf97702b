// The root of one database's catalog: it owns the schemas (the system
// schema "Information" and the stored schema "Default"), numbers the
// catalog's objects and lock slots, carries the catalog's format version
// and its own modified flag (a change inside a catalog marks the catalog,
// not the configuration), and finds tables and views by name for every
// caller that opens one. The catalog file stores it.
//
// Catalog stream (the body of the catalog file; integers little-endian):
//
//   order  field     form
//   1      Version   int64, version x 10000 (2.05 is 20500)
//   2      LastID    int32
//   3      Schemas   int32 count of stored schemas (the Default schema and
//                    any other non-system one), then each schema's record
//
// The root writes no base record of its own. Loading merges the schemas
// by ID, so the objects whose IDs survive a reload are the very same
// objects; afterwards DefaultSchema is the loaded schema named "Default"
// whatever its ID.
//
// Lock ranges of the catalog in the database lock file:
//
//   lock kind             offset  length
//   transaction           8192    1
//   read, write           8193    4096
//   shared, exclusive     0       0
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvlockable.h"
#include "foundation/qrvcurrency.h"
#include "sql/qrvexpr_enums.h"

namespace qrv {

class TQRVDatabaseContainer;
class TQRVColumn;
class TQRVColumns;
class TQRVExprToken;
class TQRVIndex;
class TQRVSchema;
class TQRVSchemas;
class TQRVUser;
class TQRVVirtualTable;
class TQRVBaseTable;
class TQRVView;

class TQRVCatalog : public TQRVLockableConfigObject {
 public:
  using TViewEvent = std::function<void(TQRVView* View)>;
  // The handler takes the view over (Release it or keep it) and may
  // clear the pointer.
  using TRemoveViewEvent = std::function<void(TQRVView*& View)>;

  // A new catalog: ID 1, LastID 2, then the schemas "Information" (a
  // system object, never stored) and "Default", which draw IDs 3 and 4.
  explicit TQRVCatalog(TQRVConfig* OwnerConfig);
  ~TQRVCatalog() override;

  int32_t LastID() const { return FLastID; }
  // As loaded; never marks the catalog.
  void SetLastID(int32_t Value) { FLastID = Value; }
  // The next object ID of this catalog; the largest ID is followed by 1.
  int32_t GetNextID();
  Currency Version() const { return FVersion; }
  // Stores and marks the catalog modified when the value differs.
  void SetVersion(Currency Value);
  // The owning database container (the catalog's parent); null when none.
  TQRVDatabaseContainer* Database() const;
  TQRVSchemas& Schemas() const { return *FSchemas; }
  TQRVSchema* InformationSchema() const { return FInformationSchema; }
  TQRVSchema* DefaultSchema() const { return FDefaultSchema; }

  const TViewEvent& OnAddTemporaryView() const { return FOnAddTemporaryView; }
  void SetOnAddTemporaryView(TViewEvent Value) { FOnAddTemporaryView = std::move(Value); }
  const TRemoveViewEvent& OnRemoveTemporaryView() const { return FOnRemoveTemporaryView; }
  void SetOnRemoveTemporaryView(TRemoveViewEvent Value) { FOnRemoveTemporaryView = std::move(Value); }

  // The smallest slot from 1 that no procedure or function / no table or
  // view of the Default schema holds.
  int32_t GetNewRoutineLockSlot() const;
  int32_t GetNewVirtualTableLockSlot() const;

  // With IncludeTemporary, first the schema's temporary tables, then its
  // temporary views, by name and without a visibility check; then the
  // tables and views visible to EffectiveUser, error 401 when
  // RaiseException and none is found (or visible).
  TQRVVirtualTable* FindVirtualTable(TQRVSchema& Schema, std::u16string_view TableName, TQRVUser* EffectiveUser,
                                     bool RaiseException, bool IncludeTemporary) const;
  // The same over temporary tables, then base tables only.
  TQRVBaseTable* FindTable(TQRVSchema& Schema, std::u16string_view TableName, TQRVUser* EffectiveUser,
                           bool RaiseException, bool IncludeTemporary) const;

  // --- Name binding (qrvcatalog_bind.cpp) ----------------------------------
  // The catalog expressions call these for the validator's hooks. Each
  // raises the errors of the finds it uses (401 for a missing schema,
  // table, view, column, routine or collation; privileged finds also
  // refuse what EffectiveUser may not see).

  // The Default schema for a token without a source name, else the schema
  // it names (found without a user).
  TQRVSchema* FindSchema(const TQRVExprToken& Token, bool RaiseException) const;
  // The table or view a reference belongs to: a column reference bound to
  // a FROM table names it; an unqualified name belongs to CurrentTable
  // when there is one; otherwise the token's source name in the schema
  // DefaultSchemaName (the Default schema when empty), where an empty
  // source name and the trigger rows "OldRow" and "NewRow" stand for
  // DefaultTableName.
  TQRVVirtualTable* FindReferenceTable(const TQRVExprToken& Token, TQRVUser* EffectiveUser,
                                       TQRVConfigObject* CurrentTable, std::u16string_view DefaultSchemaName,
                                       std::u16string_view DefaultTableName, bool IncludeTemporary);
  // Binds a reference of TokenType: collations (ID and insensitivity
  // flags), columns (through updateable views to their base columns),
  // row columns, functions, procedures and tables. A derived table is
  // turned into a temporary view the first time it is bound.
  void BindReference(TQRVExprToken& Token, TQRVTokenType TokenType, TQRVUser* EffectiveUser,
                     TQRVConfigObject* CurrentTable, std::u16string_view DefaultSchemaName,
                     std::u16string_view DefaultTableName);
  // Gives up the temporary view of a bound derived table; nothing for any
  // other token or a view that is gone.
  void ReleaseDerivedTable(const TQRVExprToken& Token, TQRVUser* EffectiveUser);
  // A new token typed like parameter Index of the Default schema's routine
  // Name; nil when there is no such routine or parameter.
  std::unique_ptr<TQRVExprToken> GetFunctionParam(std::u16string_view Name, int32_t Index) const;
  std::unique_ptr<TQRVExprToken> GetProcedureParam(std::u16string_view Name, int32_t Index) const;
  // Whether the table or view TableToken names (temporary ones included)
  // has the column ColumnToken names; never raises: whatever is missing
  // answers false.
  bool TableHasColumn(const TQRVExprToken& TableToken, const TQRVExprToken& ColumnToken,
                      TQRVUser* EffectiveUser) const;
  // Whether the column of Token (through updateable views) has a text
  // index; a static view's column has none.
  bool IsTextIndexed(const TQRVExprToken& Token, TQRVUser* EffectiveUser, std::u16string_view DefaultSchemaName,
                     std::u16string_view DefaultTableName, TQRVConfigObject* CurrentTable);
  // Inserts, at Count of the select list that holds StarItem, one select
  // item per visible column of Table, each a column reference bound
  // against Table through TableToken; Count moves past them.
  void ExpandAllColumns(TQRVVirtualTable& Table, int32_t& Count, const TQRVExprToken& StarItem,
                        TQRVExprToken& TableToken);
  // Appends to TargetToken one bound column reference per visible column
  // of Table.
  void AddTableColumns(TQRVVirtualTable& Table, TQRVExprToken& TableToken, TQRVExprToken& TargetToken);
  // The temporary-view events; without a remove handler the view leaves
  // its schema's temporary views and is freed, so a catalog without a
  // session does not keep a view per statement.
  void DoAddTemporaryView(TQRVView& View);
  void DoRemoveTemporaryView(TQRVView& View);

  // --- Queries and result tables (qrvcatalog_result.cpp) --------------------
  // QueryToken is a bound SELECT (a ttQUERY node).

  // The first FROM table (across databases), nil without FROM. With
  // ResolveViews an updateable view is followed down to what its query
  // reads (error 902 past MaxNestedViews views).
  TQRVVirtualTable* FindLiveSourceTable(const TQRVExprToken& QueryToken, bool ResolveViews);
  bool ReturnsNoTableResult(const TQRVExprToken& QueryToken) const;
  bool ReturnsParamsResult(const TQRVExprToken& QueryToken) const;
  bool ReturnsGroupedResult(const TQRVExprToken& QueryToken) const;
  bool ReturnsOrderedResult(const TQRVExprToken& QueryToken) const;
  bool ReturnsMergedResult(const TQRVExprToken& QueryToken) const;
  bool ReturnsMergedInputResult(const TQRVExprToken& QueryToken) const;
  bool ReturnsDistinctResult(const TQRVExprToken& QueryToken) const;
  bool ReturnsSingleRowResult(const TQRVExprToken& QueryToken) const;
  bool ReturnsRangedResult(const TQRVExprToken& QueryToken) const;
  // COUNT(*), or MIN or MAX of an indexed column, over one table.
  bool ReturnsFunctionResult(const TQRVExprToken& QueryToken);
  // Whether rows can be read live from one table, and in which index
  // (the primary key, 0 without one, or the index ORDER BY or DISTINCT
  // needs); LiveIndex -1 when not.
  bool ReturnsLiveResult(const TQRVExprToken& QueryToken, int32_t& LiveIndex);
  // True when the list (select list or ORDER BY) is empty or Index's
  // leading key columns are its columns in order, with the same
  // collations and directions.
  bool IndexMatchesColumns(const TQRVExprToken& QueryToken, TQRVColumns& Columns, const TQRVExprToken* ListToken,
                           TQRVIndex& Index);
  // Shapes of a result table: "__RowID", one column per select item, and
  // the hidden "__GroupBy", "__OrderBy" and "__Distinct" indexes.
  void BuildResultTable(const TQRVExprToken& QueryToken, TQRVVirtualTable& TableToUse, bool IncludePrimaryKey,
                        bool IncludeColumnOrigins);
  // A live result: the source table's columns as selected, computed ones
  // with their own types.
  void BuildLiveResultTable(const TQRVExprToken& QueryToken, TQRVVirtualTable& TableToUse);
  // The result of reading published updates.
  void BuildUpdatesTable(TQRVBaseTable& TableToUse);
  // Key columns of IndexToUse from the first MaxColumns visible items of
  // TokensToUse (a select, GROUP BY or ORDER BY list).
  void BuildResultIndex(TQRVColumns& ColumnsToUse, TQRVIndex& IndexToUse, int32_t MaxColumns,
                        const TQRVExprToken* TokensToUse);
  // The order a result takes without ORDER BY: the selected key columns of
  // the source table, else "__RowID".
  void BuildDefaultResultIndex(const TQRVExprToken& QueryToken, TQRVColumns& ColumnsToUse,
                               const TQRVExprToken* TokensToUse, TQRVIndex& IndexToUse);
  // Numbers the computed columns of an updateable view after the columns
  // of what it reads (views below it included).
  void SetLiveOriginPositions(TQRVView& View, int32_t& Count);

  Currency GetConfigVersion() const override;
  bool GetModified() const override;
  void SetModified(bool Value) override;
  // Store, then pass to the Default schema only.
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  bool GetNameRequired() const override;
  std::u16string GetTypeName() const override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  // Another catalog: equal Version and schemas. The name, description,
  // attributes and ID are not in the catalog stream and take no part.
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  // Error 100 for a stream of a newer version, and "The catalog was not
  // read properly" for one without a "Default" schema (a fresh, empty
  // Default schema stands in then).
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  void Decompile() override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 private:
  // DefaultSchema := the member named "Default"; a fresh one when none.
  bool RefreshDefaultSchema();
  std::unique_ptr<TQRVSchema> NewSchema(std::u16string_view Name, std::u16string_view Description);

  int32_t FLastID = 2;
  Currency FVersion;
  bool FModified = false;
  std::unique_ptr<TQRVSchemas> FSchemas;
  TQRVSchema* FInformationSchema = nullptr;
  TQRVSchema* FDefaultSchema = nullptr;
  TViewEvent FOnAddTemporaryView;
  TRemoveViewEvent FOnRemoveTemporaryView;
};

// The catalog of the configuration's database DatabaseName (error 401
// when there is none). With Load a catalog that is not attached yet is
// read in through the configuration's catalog events; error 100 when the
// database still has none.
TQRVCatalog* FindDatabaseCatalog(TQRVConfig* Config, std::u16string_view DatabaseName, bool Load);

// The type of Source given to Target (a bound token, a result column):
// DataType first, whose setter resets what the new type does not allow,
// then SubType, Length, Scale and Collation.
template <class TTarget, class TSource>
void CopyTypeFields(TTarget& Target, const TSource& Source) {
  Target.SetDataType(Source.DataType());
  Target.SetSubType(Source.SubType());
  Target.SetLength(Source.Length());
  Target.SetScale(Source.Scale());
  Target.SetCollation(Source.Collation());
}

}  // namespace qrv
