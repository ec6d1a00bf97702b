// Tables of the row-write tests, made in the Vostrel catalog the way
// CREATE TABLE makes them (under a catalog update), and table managers
// opened on them through a manager list of the storage double.
//
//   TableSpec P{u"P"};
//   P.Integer(u"K").Required = true;
//   P.Key(ctPrimaryKey, u"PK", {u"K"});
//   TQRVBaseTable* T = CreateTable(F, P);
//   TQRVTableManager& M = OpenTable(F, *T);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <stdexcept>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "engine/qrvrow.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "tests/helpers/qrvstoragedouble.h"
#include "tests/storage/qrvtablemgr_test_util.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv::test {

struct TableColumnSpec {
  std::u16string Name;
  int32_t DataType = dtInteger;
  int32_t SubType = 0;
  int32_t Length = 0;
  int32_t Scale = 0;
  bool Required = false;
  bool Identity = false;
  bool DefaultIdentity = false;
  int32_t ErrorCode = 0;
  std::u16string ErrorMessage;
  // The column's collation id when set (>= 0).
  int32_t Collation = -1;
};

struct ConstraintSpec {
  int32_t Type = ctPrimaryKey;
  std::u16string Name;
  std::vector<std::u16string> Columns;
  // Foreign keys: the parent table and its key constraint.
  TQRVBaseTable* Target = nullptr;
  std::u16string TargetConstraint;
  int32_t ErrorCode = 0;
  std::u16string ErrorMessage;
};

struct IndexSpec {
  std::u16string Name;
  int32_t Type = itIndex;
  std::vector<std::u16string> Columns;
  // Per key column; missing entries ascend.
  std::vector<bool> Descending;
  // Per key column, the collation when not the column's (>= 0).
  std::vector<int32_t> Collations;
};

struct TableSpec {
  std::u16string Name;
  std::vector<TableColumnSpec> Columns;
  std::vector<ConstraintSpec> Constraints;
  std::vector<IndexSpec> Indexes;
  bool Published = false;
  int32_t PublishType = 0;
  // Encrypted with the session's encryption password.
  bool Encrypted = false;

  TableColumnSpec& Integer(const std::u16string& Column) { return AddColumn(Column, dtInteger, 0, 0); }
  TableColumnSpec& VarChar(const std::u16string& Column, int32_t Length) {
    return AddColumn(Column, dtCharacter, subVariable, Length);
  }
  ConstraintSpec& Key(int32_t Type, const std::u16string& Constraint, std::vector<std::u16string> KeyColumns) {
    ConstraintSpec& C = Constraints.emplace_back();
    C.Type = Type;
    C.Name = Constraint;
    C.Columns = std::move(KeyColumns);
    return C;
  }
  ConstraintSpec& ForeignKey(const std::u16string& Constraint, std::vector<std::u16string> KeyColumns,
                             TQRVBaseTable* Parent, const std::u16string& ParentKey) {
    ConstraintSpec& C = Key(ctForeignKey, Constraint, std::move(KeyColumns));
    C.Target = Parent;
    C.TargetConstraint = ParentKey;
    return C;
  }
  TableColumnSpec& AddColumn(const std::u16string& Column, int32_t DataType, int32_t SubType, int32_t Length) {
    TableColumnSpec& C = Columns.emplace_back();
    C.Name = Column;
    C.DataType = DataType;
    C.SubType = SubType;
    C.Length = Length;
    return C;
  }
  IndexSpec& Index(const std::u16string& IndexName, int32_t Type, std::vector<std::u16string> IndexColumns) {
    IndexSpec& I = Indexes.emplace_back();
    I.Name = IndexName;
    I.Type = Type;
    I.Columns = std::move(IndexColumns);
    return I;
  }
};

namespace detail {

inline TQRVColumn* FindColumn(TQRVBaseTable& Table, const std::u16string& Name) {
  return static_cast<TQRVColumn*>(Table.Columns().FindByName(Name, true));
}

inline TQRVIndex* AddIndex(TQRVBaseTable& Table, const std::u16string& Name, int32_t Type,
                           const std::vector<std::u16string>& Columns, TQRVConstraint* Owner,
                           const IndexSpec* Spec = nullptr) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Indexes().GetNewObject();
  auto* Index = static_cast<TQRVIndex*>(Obj.get());
  Index->SetName(Name);
  Index->SetIndexType(Type);
  if (Owner != nullptr) Index->SetOwnerConstraint(Owner);
  for (const std::u16string& Column : Columns) {
    std::unique_ptr<TQRVConfigObject> ColumnObj = Index->IndexColumns().GetNewObject();
    auto* Key = static_cast<TQRVIndexColumn*>(ColumnObj.get());
    Key->SetSourceColumn(FindColumn(Table, Column));
    const size_t At = static_cast<size_t>(Index->IndexColumns().Count());
    if (Spec != nullptr && At < Spec->Descending.size() && Spec->Descending[At]) Key->SetDescending(true);
    if (Spec != nullptr && At < Spec->Collations.size() && Spec->Collations[At] >= 0)
      Key->SetCollation(Spec->Collations[At]);
    Index->IndexColumns().Add(std::move(ColumnObj));
  }
  Table.Indexes().Add(std::move(Obj));
  return Index;
}

inline void Fill(TQRVBaseTable& Table, const TableSpec& Spec) {
  Table.CreateSystemColumns();
  for (const TableColumnSpec& C : Spec.Columns) {
    std::unique_ptr<TQRVConfigObject> Obj = Table.Columns().GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(C.Name);
    Column->SetDataType(C.DataType);
    Column->SetSubType(C.SubType);
    Column->SetLength(C.Length);
    if (C.Scale != 0) Column->SetScale(C.Scale);
    if (C.Identity) {
      Column->SetIdentity(true);
      Column->SetDefaultIdentity(C.DefaultIdentity);
    }
    if (C.Required) Column->SetRequired(true);
    if (C.Collation >= 0) Column->SetCollation(C.Collation);
    if (!C.ErrorMessage.empty()) {
      Column->SetErrorCode(C.ErrorCode);
      Column->SetErrorMessage(C.ErrorMessage);
    }
    Column->SetOldPosition(-1);
    Table.Columns().Add(std::move(Obj));
  }
  Table.RemoveSystemConstraint(false);
  for (const ConstraintSpec& S : Spec.Constraints) {
    std::unique_ptr<TQRVConfigObject> Obj = Table.Constraints().GetNewObject();
    auto* Constraint = static_cast<TQRVConstraint*>(Obj.get());
    Constraint->SetName(S.Name);
    Constraint->SetConstraintType(S.Type);
    for (const std::u16string& Column : S.Columns) {
      std::unique_ptr<TQRVConfigObject> ColumnObj = Constraint->ConstraintColumns()->GetNewObject();
      static_cast<TQRVConstraintColumn*>(ColumnObj.get())->SetColumn(FindColumn(Table, Column));
      Constraint->ConstraintColumns()->Add(std::move(ColumnObj));
    }
    if (!S.ErrorMessage.empty()) {
      Constraint->SetErrorCode(S.ErrorCode);
      Constraint->SetErrorMessage(S.ErrorMessage);
    }
    TQRVConstraint* Target = nullptr;
    if (S.Type == ctForeignKey) {
      TQRVBaseTable* Parent = S.Target != nullptr ? S.Target : &Table;
      Target = static_cast<TQRVConstraint*>(Parent->Constraints().FindByName(S.TargetConstraint, true));
      Constraint->SetTargetTable(Parent);
      Constraint->SetTargetTableConstraint(Target);
    }
    Table.Constraints().Add(std::move(Obj));
    Constraint->SetEnforcingIndex(AddIndex(Table, S.Name, S.Type, S.Columns, Constraint));
    if (Target != nullptr) Target->AddSourceConstraint(&Table, *Constraint);
  }
  for (const IndexSpec& S : Spec.Indexes) AddIndex(Table, S.Name, S.Type, S.Columns, nullptr, &S);
  if (Spec.Published) {
    Table.SetIsPublished(true);
    Table.SetPublishType(Spec.PublishType);
  }
  if (Spec.Encrypted) Table.SetEncrypted(true);
  Table.Compile();
  Table.Decompile();
  Table.CheckForPrimaryKeyConstraint();
  Table.Validate();
}

}  // namespace detail

// Creates the table in the default schema of the fixture's database.
// Adds the table of Spec to Catalog's default schema, owned by User, under
// one update of CatalogManager.
template <class TCatalogManager>
inline void AddSpecTable(TQRVCatalog& Catalog, TCatalogManager& CatalogManager, TQRVUser* User,
                         const TableSpec& Spec) {
  CatalogManager.BeginUpdate();
  try {
    TQRVSchema& Schema = *Catalog.DefaultSchema();
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Tables().GetNewObject(User);
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(Spec.Name);
    Table->SetInternalName(Spec.Name);
    Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
    Table->GrantDefaultPrivileges();
    Schema.Tables().Add(std::move(Obj));
    detail::Fill(*Table, Spec);
    Table->SetCheckSum();
    CatalogManager.EndUpdate();
  } catch (...) {
    CatalogManager.CancelUpdate();
    throw;
  }
}

inline TQRVBaseTable* CreateTable(StorageFixture& F, const TableSpec& Spec) {
  VostrelDatabase& Db = F.Database().Vostrel();
  AddSpecTable(Db.Catalog(), Db.Manager(), F.Vostrel().CurrentUser(), Spec);
  return FindTable(F, Spec.Name);
}

// Installs the database's table manager list once.
inline void InstallTableManagers(StorageFixture& F) {
  if (F.Database().TableManagers() == nullptr) F.Database().SetTableManagers(Create<TQRVTableManagers>(&F.Database()));
}

// Closes every table manager while the list still stands (partners close
// each other through it), before the fixture goes.
inline void CloseTables(StorageFixture& F) {
  if (TQRVSchemaObjectManagers* Managers = F.Database().TableManagers()) Managers->CloseAll();
}

// Closes every table manager whatever its users (each OpenTable counts
// one), so that the files are free for whole-file work.
inline void ForceCloseTables(TQRVSchemaObjectManagers& Managers) {
  int32_t Handle = 0;
  TQRVSchemaObjectManager* Manager = nullptr;
  while (Managers.NextManager(Handle, Manager)) Manager->ForceClose();
}
inline void ForceCloseTables(StorageFixture& F) {
  if (TQRVSchemaObjectManagers* Managers = F.Database().TableManagers()) ForceCloseTables(*Managers);
}

// Opens the table's manager for one more user under LockType.
inline TQRVTableManager& OpenTable(StorageFixture& F, TQRVBaseTable& Table, TQRVLockType LockType = ltShared) {
  InstallTableManagers(F);
  return *static_cast<TQRVTableManager*>(F.Database().TableManagers()->Open(&Table, LockType));
}

// Row values of a table manager over a private row buffer, all NULL.
struct RowBuffer {
  explicit RowBuffer(TQRVTableManager& Manager)
      : Row(Manager.CreateNewRow()), Values(Create<TQRVRowsetRowValues>(Manager.GetRowsetManager())) {
    Values->SetRow(Row.get());
    Values->Clear();
  }
  ~RowBuffer() { Values->SetRow(nullptr); }
  TQRVValue& operator[](int32_t Position) const { return *Values->Items(Position); }
  TQRVRowsetRowValues& operator*() const { return *Values; }
  TQRVRowsetRowValues* operator->() const { return Values.get(); }

  std::unique_ptr<TQRVRowsetRow> Row;
  std::unique_ptr<TQRVRowsetRowValues> Values;
};

// A row as written: its number, version and update counter.
struct WrittenRow {
  int32_t Number = 0;
  int32_t Version = 0;
  int32_t UpdateCounter = 0;
};

// The position of a column of Manager's table.
inline int32_t ColumnPosition(TQRVTableManager& Manager, const std::u16string& Name) {
  return Manager.Table()->Columns().FindByName(Name, true)->Position();
}

// Inserts Row as the table's row operation does; the written row.
inline WrittenRow InsertValues(TQRVTableManager& Manager, TQRVRowValues& Row, bool KeepExistingValues = false) {
  WrittenRow Written;
  Manager.InsertRow(Row, Written.Number, Written.Version, Written.UpdateCounter, KeepExistingValues);
  return Written;
}

// A VideoList row with VideoKey Key (and Name "Video <Key>").
inline WrittenRow InsertVideoKey(TQRVTableManager& Manager, const std::u16string& Key) {
  RowBuffer Row(Manager);
  Row[ColumnPosition(Manager, u"VideoKey")].SetAsString(Key);
  Row[ColumnPosition(Manager, u"Name")].SetAsString(u"Video " + Key);
  return InsertValues(Manager, *Row);
}

// The stored row Number bound to values of its own (for updates and
// deletes as a cursor makes them: every value as stored, none modified).
struct StoredRow : RowBuffer {
  StoredRow(TQRVTableManager& Manager, int32_t Number) : RowBuffer(Manager) {
    TQRVTableReadScope Scope(Manager);
    Manager.CheckForChanges(false);
    if (!Manager.ReadRowByNumber(Number, *Row)) throw std::logic_error("no such row");
    Values->SetRow(Row.get());
    Values->SetModified(false);
    this->Number = Number;
    Version = Row->Version();
    UpdateCounter = Row->UpdateCounter();
  }
  void Update(TQRVTableManager& Manager) { Manager.UpdateRow(*Values, Number, Version, UpdateCounter); }
  void Delete(TQRVTableManager& Manager) { Manager.DeleteRow(*Values, Number, Version, UpdateCounter); }
  int32_t Number = 0;
  int32_t Version = 0;
  int32_t UpdateCounter = 0;
};

// A transaction of one table as the database runs it: the table's
// transaction lock, the table object's transaction state, the files'.
class TableTransaction {
 public:
  explicit TableTransaction(TQRVTableManager& Manager) : FManager(Manager) {
    // Nested transaction locks are counted: every lock has its unlock.
    Manager.LockObject(ltTransaction);
    Manager.Table()->StartTransaction();
    Manager.StartTransaction(true);
  }
  ~TableTransaction() {
    try {
      End(false);
    } catch (...) {
    }
  }
  void Commit() { End(true); }
  void Rollback() { End(false); }

 private:
  void End(bool Commit) {
    if (FEnded) return;
    FEnded = true;
    if (Commit)
      FManager.Commit(false);
    else
      FManager.Rollback();
    FManager.Table()->EndTransaction();
    FManager.UnlockObject(ltTransaction);
  }
  TQRVTableManager& FManager;
  bool FEnded = false;
};

// Both lock bytes of row Number of the manager's row file, as another
// process sees them.
inline bool RowBytesLocked(TQRVTableManager& Manager, int32_t Number, bool& Both) {
  int64_t Primary = 0, Secondary = 0;
  Manager.GetRowsetManager()->RowLockOffsets(Number, Primary, Secondary);
  const std::u16string Name = Manager.GetRowsetManager()->FullFileName();
  const bool A = BytesLocked(Name, Primary, 1);
  // A row lock of one byte has no second one to miss.
  const bool B = Secondary != 0 ? BytesLocked(Name, Secondary, 1) : A;
  Both = A && B;
  return A || B;
}

}  // namespace qrv::test
