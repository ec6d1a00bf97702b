// A schema stand-in for table tests: the four collections whose names
// must stay apart, a configuration and a catalog stamped with the
// current format version.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "foundation/qrvstream.h"

namespace qrv::test {

// Views have no class of their own here: a table-or-view definition
// typed "view", in a collection that checks names like the others.
class TTestView : public TQRVVirtualTable {
 public:
  using TQRVVirtualTable::TQRVVirtualTable;
  // Only the type name is overridden, so a TTestView behaves as a TQRVVirtualTable in every other
  // way.
  std::u16string GetTypeName() const override { return u"view"; }
};

// Takes the name checks of the temporary-table collection but fills it with TTestView objects;
// NewTable relies on this and treats any new object that is not a TQRVBaseTable as one of these
// views.
class TTestViews : public TQRVTemporaryTables {
 public:
  using TQRVTemporaryTables::TQRVTemporaryTables;
  std::u16string GetTypeName() const override { return u"view"; }
  // Each new view gets the collection's own config and catalog, so GetNewObject on Views yields a
  // TTestView tied to the same catalog as the tables.
  std::unique_ptr<TQRVConfigObject> CreateObject() override { return std::make_unique<TTestView>(Config(), Catalog()); }
};

// Owns the three collections through unique_ptr and answers the schema links with raw pointers
// into them, which stay valid while the schema lives; temporary views are reported as absent, and
// a change notice only bumps a counter.
class TTestSchema : public TQRVPrivilegedCatalogObject, public TQRVSchemaLinks {
 public:
  TTestSchema(TQRVConfig* Config, TQRVCatalog* Catalog) : TQRVPrivilegedCatalogObject(Config, Catalog) {
    SetName(u"Default");
    // Each collection gets this schema as its parent as soon as it is made, before any table goes
    // in; only the temporary-table collection is also flagged temporary here.
    Tables = Create<TQRVBaseTables>(Config, Catalog);
    Tables->SetParent(this);
    TemporaryTables = Create<TQRVTemporaryTables>(Config, Catalog);
    TemporaryTables->SetParent(this);
    TemporaryTables->SetTemporary(true);
    Views = Create<TTestViews>(Config, Catalog);
    Views->SetParent(this);
  }
  std::u16string GetTypeName() const override { return u"schema"; }

  TQRVBaseTables* SchemaTables() override { return Tables.get(); }
  TQRVTemporaryTables* SchemaTemporaryTables() override { return TemporaryTables.get(); }
  TQRVConfigObjects* SchemaViews() override { return Views.get(); }
  TQRVConfigObjects* SchemaTemporaryViews() override { return nullptr; }
  // Tests read TablesChangedCount to see how often a table change reached the schema; nothing else
  // happens on the notice.
  void SchemaTablesChanged() override { ++TablesChangedCount; }

  std::unique_ptr<TQRVBaseTables> Tables;
  std::unique_ptr<TQRVTemporaryTables> TemporaryTables;
  std::unique_ptr<TTestViews> Views;
  int32_t TablesChangedCount = 0;
};

// Config, Catalog and Schema are declared and so initialised in that order, so the catalog
// receives an already constructed config and the schema receives both before the constructor body
// runs.
class TableFixture : public ::testing::Test {
 protected:
  // The character set defaults to 0. The catalog is marked unmodified after its format version is
  // stamped, so any later modified flag comes from the test's own steps.
  explicit TableFixture(int32_t CharacterSet = 0) {
    Config.SetCharacterSet(CharacterSet);
    Catalog.SetVersion(CurrentConfigVersion);
    Catalog.SetModified(false);
  }

  // A new table in Collection: "__RowID", then Integer columns by name.
  TQRVBaseTable* NewTable(TQRVConfigObjects& Collection, std::u16string_view Name,
                          std::initializer_list<const char16_t*> IntegerColumns = {}) {
    // The collection makes the object but holds it only after Add, so the view branch below must
    // still add it before returning.
    std::unique_ptr<TQRVConfigObject> Obj = Collection.GetNewObject();
    auto* Table = dynamic_cast<TQRVBaseTable*>(Obj.get());
    if (Table == nullptr) {  // a view: only its name counts here
      // A failed cast is taken to mean a TTestView, so Collection must be Views or a collection of
      // base tables.
      static_cast<TQRVVirtualTable*>(Obj.get())->SetName(Name);
      Collection.Add(std::move(Obj));
      return nullptr;
    }
    Table->SetName(Name);
    // System columns go in first, so the Integer columns (data type 6, written "I" in the shape
    // notation) follow them in the order listed.
    Table->CreateSystemColumns();
    for (const char16_t* Column : IntegerColumns) AddColumn(*Table, Column, 6, 0, 0);
    // Add takes ownership and returns the stored object, which is cast back for the caller.
    return static_cast<TQRVBaseTable*>(Collection.Add(std::move(Obj)));
  }

  static TQRVColumn* AddColumn(TQRVBaseTable& Table, std::u16string_view Name, int32_t DataType, int32_t SubType,
                               int32_t Length) {
    // Only name, type, subtype and length are set; everything else keeps what GetNewObject gives,
    // and nothing is validated here.
    std::unique_ptr<TQRVConfigObject> Obj = Table.Columns().GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(Name);
    Column->SetDataType(DataType);
    Column->SetSubType(SubType);
    Column->SetLength(Length);
    return static_cast<TQRVColumn*>(Table.Columns().Add(std::move(Obj)));
  }

  static TQRVColumn* ColumnOf(TQRVBaseTable& Table, std::u16string_view Name) {
    // Callers pass the result on without a null check, so Name must already be a column of Table,
    // and it must exist before an index, key or foreign key names it.
    return static_cast<TQRVColumn*>(Table.Columns().FindByName(Name, true));
  }

  // A one-column index of Type on Column.
  static TQRVIndex* AddIndex(TQRVVirtualTable& Table, std::u16string_view Name, TQRVColumn& Column,
                             int32_t Type = itIndex) {
    // The key column goes into the index before the index goes into the table, so the index is
    // complete when Add sees it; Type defaults to a plain index.
    std::unique_ptr<TQRVConfigObject> Obj = Table.Indexes().GetNewObject();
    auto* Index = static_cast<TQRVIndex*>(Obj.get());
    Index->SetName(Name);
    Index->SetIndexType(Type);
    std::unique_ptr<TQRVConfigObject> Key = Index->IndexColumns().GetNewObject();
    static_cast<TQRVIndexColumn*>(Key.get())->SetSourceColumn(&Column);
    Index->IndexColumns().Add(std::move(Key));
    return static_cast<TQRVIndex*>(Table.Indexes().Add(std::move(Obj)));
  }
  static TQRVIndex* AddIndex(TQRVBaseTable& Table, std::u16string_view Name, std::u16string_view Column) {
    return AddIndex(Table, Name, *ColumnOf(Table, Column));
  }

  // A primary-key (1) or unique (3) constraint on the named columns.
  static TQRVConstraint* AddKey(TQRVBaseTable& Table, int32_t Type, std::u16string_view Name,
                                std::initializer_list<const char16_t*> Columns) {
    // Columns are added in the order listed, and each name must already be a column of Table
    // because ColumnOf's result is stored as is.
    std::unique_ptr<TQRVConfigObject> Obj = Table.Constraints().GetNewObject();
    auto* Key = static_cast<TQRVConstraint*>(Obj.get());
    Key->SetName(Name);
    Key->SetConstraintType(Type);
    for (const char16_t* Column : Columns) {
      std::unique_ptr<TQRVConfigObject> Part = Key->ConstraintColumns()->GetNewObject();
      static_cast<TQRVConstraintColumn*>(Part.get())->SetColumn(ColumnOf(Table, Column));
      Key->ConstraintColumns()->Add(std::move(Part));
    }
    return static_cast<TQRVConstraint*>(Table.Constraints().Add(std::move(Obj)));
  }

  // A foreign key of Table on Columns referencing TargetColumns of Target,
  // linked as statement execution links it: the target's candidate key
  // gets a back reference.
  static TQRVConstraint* AddForeignKey(TQRVBaseTable& Table, std::u16string_view Name,
                                       std::initializer_list<const char16_t*> Columns, TQRVBaseTable& Target,
                                       std::initializer_list<const char16_t*> TargetColumns) {
    std::unique_ptr<TQRVConfigObject> Obj = Table.Constraints().GetNewObject();
    auto* Foreign = static_cast<TQRVConstraint*>(Obj.get());
    Foreign->SetName(Name);
    Foreign->SetConstraintType(ctForeignKey);
    for (const char16_t* Column : Columns) {
      std::unique_ptr<TQRVConfigObject> Part = Foreign->ConstraintColumns()->GetNewObject();
      static_cast<TQRVConstraintColumn*>(Part.get())->SetColumn(ColumnOf(Table, Column));
      Foreign->ConstraintColumns()->Add(std::move(Part));
    }
    Foreign->SetTargetTable(&Target);
    for (const char16_t* Column : TargetColumns) {
      std::unique_ptr<TQRVConfigObject> Part = Foreign->TargetTableColumns()->GetNewObject();
      static_cast<TQRVTargetTableColumn*>(Part.get())->SetTargetColumn(ColumnOf(Target, Column));
      Foreign->TargetTableColumns()->Add(std::move(Part));
    }
    // Source columns, target table and target columns must all be set before this lookup, which
    // matches a key of Target against TargetTableColumns; Target needs such a key already (for
    // example from AddKey), since Key is used unchecked below.
    TQRVConstraint* Key = Target.GetConstraintForColumns(*Foreign->TargetTableColumns());
    Foreign->SetTargetTableConstraint(Key);
    Foreign->SetDeleteAction(raRestrict);
    Table.Constraints().Add(std::move(Obj));
    // The back reference is registered only after the foreign key is in Table, and the function
    // returns the object it built, which Table now owns.
    Key->AddSourceConstraint(&Table, *Foreign);
    return Foreign;
  }

  TQRVConfig Config;
  TQRVCatalog Catalog{&Config};
  TTestSchema Schema{&Config, &Catalog};
};

// The table-building helpers of TableFixture, for tests on a real schema.
struct TableBuilder : TableFixture {
  using TableFixture::AddColumn;
  using TableFixture::AddForeignKey;
  using TableFixture::AddIndex;
  using TableFixture::AddKey;
  using TableFixture::ColumnOf;
  // An empty TestBody makes the class concrete, so a test can create a TableBuilder outside a TEST
  // body just for its helpers and its schema.
  void TestBody() override {}
};

}  // namespace qrv::test
