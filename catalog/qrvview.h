// Views: stored queries that behave like tables (columns and indexes
// derived from the query, privileges, a version, attributes, a slot in
// the database lock file). The same class serves the derived tables of
// queries (sub-queries in FROM), which live as temporary views of the
// schema while a statement runs.
//
// Stream record of a view (the checksum form is the same walk):
//
//   order  field
//   1-6    the table-or-view record (base, lockable, privileged records,
//          UserVersion, Columns, Indexes, Triggers, LockSlot)
//   7      Definition (expression text)
//   8      WithCheck (Boolean)
//   9      Updateable (Boolean)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvcatalogobj.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"

namespace qrv {

class TQRVBaseTable;
class TQRVReferencedVirtualTables;
class TQRVSelectedFunctions;
class TQRVView;

// Views nest at most this deep: in one cursor, and in every walk that
// follows a view down to what it reads.
inline constexpr int32_t MaxNestedViews = 6;

// Error 902 "An error occurred with the view V (Views cannot be nested
// more than 6 levels deep)".
[[noreturn]] void RaiseViewNestingError(std::u16string_view ViewName);

// Counts the views that walks on this thread are passing through, nested
// walks included (binding a column of a view compiles it, which binds its
// own query, and so on). ALTER VIEW can make two views read each other,
// and such a walk would otherwise go round for ever. A scope gives back
// the levels it entered when it ends.
class TQRVViewNestingScope {
 public:
  TQRVViewNestingScope() = default;
  ~TQRVViewNestingScope();
  TQRVViewNestingScope(const TQRVViewNestingScope&) = delete;
  TQRVViewNestingScope& operator=(const TQRVViewNestingScope&) = delete;

  // One level deeper, into View; RaiseViewNestingError naming View when
  // that makes more than MaxNestedViews.
  void Enter(const TQRVView& View);

 private:
  int32_t FEntered = 0;
};

// A query bound to a catalog.
class TQRVCatalogQuery : public TQRVCatalogExpr {
 public:
  using TQRVCatalogExpr::TQRVCatalogExpr;

  // "query".
  std::u16string GetTypeName() const override;
  // One query (SELECT or TABLE) that may hold sub-queries and name
  // schemas and tables; nil without a parser.
  TQRVExprToken* Parse() override;
};

// The query of a view. A derived table's tree belongs to the enclosing
// statement, so the definition does not own it then.
class TQRVViewDefinition : public TQRVCatalogQuery {
 public:
  explicit TQRVViewDefinition(TQRVView* ParentView);

  TQRVView* View() const { return FView; }

  // "<view name> view".
  std::u16string GetTypeName() const override;
  bool GetOwnsTokens() const override;
  void TableFound(TQRVExprToken* Token) override;
  void FunctionFound(TQRVExprToken* Token) override;
  // The reference lists sorted; then the view's shape follows the bound
  // query: kept when the live decision, the visible columns, their names
  // and types still agree, else rebuilt as a live or a static result
  // (which by itself never marks the catalog modified); last, the
  // computed columns of a live view get their positions after the source
  // table's columns.
  void AfterCompile() override;
  void AfterDecompile() override;

 private:
  // The view's columns still describe the visible select items of Query,
  // and Live is what the view already says.
  bool ShapeMatches(const TQRVExprToken& Query, bool Live) const;

  TQRVView* FView = nullptr;
};

class TQRVView : public TQRVVirtualTable {
 public:
  TQRVView(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog);
  TQRVView(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVView() override;

  TQRVViewDefinition& Definition() const { return *FDefinition; }
  bool WithCheck() const { return FWithCheck; }
  void SetWithCheck(bool Value) { SetField(FWithCheck, Value); }
  // Set by compiling: the query gives a live result.
  bool Updateable() const { return FUpdateable; }
  void SetUpdateable(bool Value) { SetField(FUpdateable, Value); }
  TQRVReferencedVirtualTables& ReferencedTables() const { return *FReferencedTables; }
  TQRVSelectedFunctions& ReferencedFunctions() const { return *FReferencedFunctions; }
  const std::u16string& AlterSQL() const { return FAlterSQL; }

  // Copies the view's visible indexes onto ResultTable (the result table
  // of a query on the view), matching key columns by name; error 401 for
  // a column the result does not have, the new index freed.
  void CreateResultTableIndexes(TQRVBaseTable& ResultTable);
  // Error 902 "An error occurred with the view V (You cannot create an
  // index on an updateable view)".
  [[noreturn]] virtual void UpdateableViewIndexError() const;
  // "VIEW "V" AS", line break, the definition; in the CREATE form also
  // WITH CHECK OPTION, DESCRIPTION, VERSION and ATTRIBUTES lines.
  std::u16string BuildViewSQL(bool IncludeExtras) const;

  std::u16string GetTypeName() const override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject, char16_t StatementTerminator) override;
  int64_t GetMemorySize() const override;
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
  // Select, Insert, Update, Delete, Create, Alter, Drop.
  void GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) override;
  // Select, Insert, Update, Delete, also for system views.
  void GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) override;
  // An updateable view refuses indexes.
  void CheckIndexable() override;

 private:
  void InitParts();

  std::unique_ptr<TQRVViewDefinition> FDefinition;
  bool FWithCheck = false;
  bool FUpdateable = false;
  std::unique_ptr<TQRVReferencedVirtualTables> FReferencedTables;
  std::unique_ptr<TQRVSelectedFunctions> FReferencedFunctions;
  std::u16string FAlterSQL;
};

class TQRVViews : public TQRVPrivilegedCatalogObjects {
 public:
  using TQRVPrivilegedCatalogObjects::TQRVPrivilegedCatalogObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  std::unique_ptr<TQRVConfigObject> CreateOwnedObject(TQRVUser* OwnerUser) override;
  // Own members, then the schema's Tables (which ask the temporary
  // tables and derived tables).
  void CheckDuplicate(const TQRVConfigObject& NewObject) const override;
  // A 4097th table or view is refused before it gets in.
  TQRVConfigObject* Add(std::unique_ptr<TQRVConfigObject>&& NewObject) override;
  TQRVConfigObject* Insert(int32_t InsertPos, std::unique_ptr<TQRVConfigObject>&& NewObject) override;
  using TQRVPrivilegedCatalogObjects::Add;
  using TQRVPrivilegedCatalogObjects::Insert;
  void ObjectsChanged() override;
  TQRVView* GetView(int32_t Index) const { return static_cast<TQRVView*>(Objects(Index)); }
  bool CheckingDuplicates() const { return FCheckingDuplicates; }

 private:
  mutable bool FCheckingDuplicates = false;
};

// The derived tables of running queries; never mark the catalog modified.
class TQRVTemporaryViews : public TQRVPrivilegedCatalogObjects {
 public:
  using TQRVPrivilegedCatalogObjects::TQRVPrivilegedCatalogObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  void SetModified(bool Value) override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  std::unique_ptr<TQRVConfigObject> CreateOwnedObject(TQRVUser* OwnerUser) override;
  // Own members, then Tables, TemporaryTables and Views.
  void CheckDuplicate(const TQRVConfigObject& NewObject) const override;
  // "The derived table <internal name> already exists".
  [[noreturn]] void RaiseAlreadyExistsError(const TQRVConfigObject& Object) const override;
  TQRVView* GetView(int32_t Index) const { return static_cast<TQRVView*>(Objects(Index)); }
  bool CheckingDuplicates() const { return FCheckingDuplicates; }

 private:
  mutable bool FCheckingDuplicates = false;
};

// Names and shapes of the view information tables.
class TQRVViewColumns : public TQRVColumns {
 public:
  using TQRVColumns::TQRVColumns;
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

class TQRVViewIndexes : public TQRVIndexes {
 public:
  using TQRVIndexes::TQRVIndexes;
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

class TQRVViewIndexColumns : public TQRVIndexes {
 public:
  using TQRVIndexes::TQRVIndexes;
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

class TQRVViewPrivileges : public TQRVPrivileges {
 public:
  using TQRVPrivileges::TQRVPrivileges;
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

}  // namespace qrv
