// The Information tables about base tables: Tables, TemporaryTables,
// TablePrivileges, TableColumns, Constraints, ConstraintColumns, Indexes,
// IndexColumns, Triggers and TriggerColumns.
#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvtrigger.h"
#include "foundation/qrvtype.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocaldb_information.h"

namespace qrv {

namespace {

// Every visible table of the Default schema, prepared for use.
template <class F>
void ForEachInformationTable(TQRVCatalog& Catalog, const TQRVInformationViewer& Viewer, F&& Action) {
  // Only the base tables of the Default schema are walked here. Temporary tables sit in a separate
  // collection, which LoadTemporaryTables reads on its own.
  TQRVBaseTables& Tables = Catalog.DefaultSchema()->Tables();
  for (int32_t I = 0; I < Tables.Count(); ++I) {
    TQRVBaseTable& Table = *Tables.GetTable(I);
    // The visibility test comes first, so a table the viewer cannot see gets neither
    // CheckDynamicCreation nor the action.
    if (!Viewer.Sees(Table)) continue;
    Table.CheckDynamicCreation();
    Action(Table);
  }
}

// The columns Tables and TemporaryTables share.
void SetInformationTableSettings(TQRVInformationRow& Row, TQRVBaseTable& Table, std::u16string_view Name) {
  // The name comes in as a parameter instead of being read from Table. Both callers pass
  // Table.Name(), and the shared columns stay the same for base and temporary tables.
  Row.Text(u"Name", Name);
  Row.TextWhenSet(u"Description", Table.Description());
  Row.TextWhenSet(u"Attributes", Table.Attributes());
  Row.Version(u"Version", Table.UserVersion());
  Row.Boolean(u"ReadOnly", Table.ReadOnly());
  Row.Boolean(u"Encrypted", Table.Encrypted());
  Row.Integer(u"RowSize", Table.RowsetRowSize());
  Row.Integer(u"IndexPageSize", Table.IndexPageSize());
  Row.Integer(u"BlobBlockSize", Table.BlobBlockSize());
  Row.Integer(u"MaxRowBufferSize", Table.MaxRowBufferSize());
  Row.Integer(u"MaxIndexBufferSize", Table.MaxIndexBufferSize());
  Row.Integer(u"MaxBlobBufferSize", Table.MaxBlobBufferSize());
}

// Maps a constraint type code to the text of the Type column. Any other code gives an empty text,
// which LoadConstraints still writes with Text.
std::u16string InformationConstraintType(int32_t Type) {
  switch (Type) {
    case ctPrimaryKey: return u"Primary Key";
    case ctForeignKey: return u"Foreign Key";
    case ctUnique: return u"Unique";
    case ctCheck: return u"Check";
    default: return u"";
  }
}

// Maps an index type code to its Type text. Primary Key, Foreign Key and Unique read the same as
// the constraint texts, so an index and the constraint that owns it match. Any other code gives an
// empty text.
std::u16string InformationIndexType(int32_t Type) {
  switch (Type) {
    case itIndex: return u"Index";
    case itPrimaryKey: return u"Primary Key";
    case itForeignKey: return u"Foreign Key";
    case itUnique: return u"Unique";
    case itTextIndex: return u"Text Index";
    default: return u"";
  }
}

// The name of the column a constraint or trigger column refers to.
std::u16string InformationReferencedColumnName(TQRVColumnReference& Reference) {
  // When the reference does not resolve to a column, the reference's own stored name is used
  // instead. The row then still names a column.
  TQRVColumn* Column = Reference.ReferencedColumn();
  return Column != nullptr ? Column->Name() : Reference.Name();
}

}  // namespace

// Index columns of tables and of views: the source column, its sort
// order, the collation of text columns, the position from 0.
void LoadInformationIndexColumns(TQRVInformationRow& Row, TQRVStorageSessionManager* Session, TQRVConfig* Config,
                                 std::u16string_view OwnerColumn, TQRVVirtualTable& Table) {
  // The table is taken as a TQRVVirtualTable so that any owner with indexes can share this
  // routine. OwnerColumn is the name of the first column, for example "TableName" from
  // LoadIndexColumns.
  TQRVIndexes& Indexes = Table.Indexes();
  for (int32_t X = 0; X < Indexes.Count(); ++X) {
    TQRVIndex& Index = *Indexes.GetIndex(X);
    // A hidden index is skipped together with all of its key columns.
    if (Index.Hidden()) continue;
    TQRVIndexColumns& Keys = Index.IndexColumns();
    for (int32_t K = 0; K < Keys.Count(); ++K) {
      TQRVIndexColumn& Key = *Keys.GetIndexColumn(K);
      // The source column may be null. In that case ColumnName and Collation stay unset, but the
      // row is still posted with the index name, Descending and OrdinalPos.
      TQRVColumn* Source = Key.PeekSourceColumn();
      Row.Begin();
      Row.Text(OwnerColumn, Table.Name());
      Row.Text(u"IndexName", Index.Name());
      if (Source != nullptr) Row.Text(u"ColumnName", Source->Name());
      Row.Boolean(u"Descending", Key.Descending());
      // Collation is written only for text data: character columns, and large objects of the CLOB
      // subtype.
      if (Source != nullptr &&
          (Source->DataType() == dtCharacter || (Source->DataType() == dtLargeObject && Source->SubType() == subCLOB))) {
        Row.TextWhenSet(u"Collation", InformationCollationName(Session, Config, Key.Collation()));
      }
      // K is the key's position inside its index, counted from 0. For example, the second column
      // of a two-column index gets 1.
      Row.Integer(u"OrdinalPos", K);
      Row.Post();
    }
  }
}

// Each Load method builds a viewer from the database config and FInformationViewer, and one row
// writer bound to TableManager. Every row of the result goes through that writer.
void TQRVLocalDatabaseManager::LoadTables(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationTable(*FCatalog, Viewer, [&](TQRVBaseTable& Table) {
    Row.Begin();
    SetInformationTableSettings(Row, Table, Table.Name());
    // The publish settings appear only in Tables. TemporaryTables shares only the columns set by
    // SetInformationTableSettings.
    Row.Integer(u"PublishBlockSize", Table.PublishBlockSize());
    Row.Integer(u"PublishCompression", Table.PublishCompression());
    Row.Integer(u"MaxPublishBufferSize", Table.MaxPublishBufferSize());
    Row.Boolean(u"Published", Table.IsPublished());
    // PublishedOn and PublishID are written only for a published table. For any other table they
    // are left unset.
    if (Table.IsPublished()) {
      Row.TimeStamp(u"PublishedOn", Table.PublishedOn());
      Row.Text(u"PublishID", Table.PublishID());
    }
    Row.TextWhenSet(u"CreateSQL", Table.GetCreateSQL(true, false));
    Row.TextWhenSet(u"DropSQL", Table.GetDropSQL(false, false));
    Row.Post();
  });
}

// This walks the temporary collection directly instead of calling ForEachInformationTable. No
// CheckDynamicCreation is called here, and only the shared settings columns are filled.
void TQRVLocalDatabaseManager::LoadTemporaryTables(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  TQRVTemporaryTables& Tables = FCatalog->DefaultSchema()->TemporaryTables();
  for (int32_t I = 0; I < Tables.Count(); ++I) {
    TQRVBaseTable& Table = *Tables.GetTable(I);
    // Only what the session created as a temporary table: the engine's own
    // work tables (query results and the like) are not the user's.
    if (!Table.TemporaryForSession() || !Viewer.Sees(Table)) continue;
    Row.Begin();
    SetInformationTableSettings(Row, Table, Table.Name());
    Row.Post();
  }
}

void TQRVLocalDatabaseManager::LoadTablePrivileges(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationTable(*FCatalog, Viewer, [&](TQRVBaseTable& Table) {
    // One table can produce several privilege rows. They all go through the same Row, with the
    // table's name as the owner.
    LoadInformationPrivileges(Row, Viewer, Table.Name(), Table.Privileges());
  });
}

void TQRVLocalDatabaseManager::LoadTableColumns(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  // The session manager is fetched once and then reused for the type columns of every column of
  // every table.
  TQRVStorageSessionManager* Session = SessionManager();
  ForEachInformationTable(*FCatalog, Viewer, [&](TQRVBaseTable& Table) {
    TQRVColumns& Columns = Table.Columns();
    for (int32_t C = 0; C < Columns.Count(); ++C) {
      TQRVColumn& Column = *Columns.GetColumn(C);
      // A hidden column is skipped, but OrdinalPos still uses C, its position among all columns.
      // If column 1 is hidden, the visible columns report 0 and 2.
      if (Column.Hidden()) continue;
      Row.Begin();
      Row.Text(u"TableName", Table.Name());
      Row.Text(u"Name", Column.Name());
      Row.TextWhenSet(u"Description", Column.Description());
      SetInformationTypeColumns(Row, Session, FDatabase->Config(), Column.DataType(), Column.SubType(), Column.Length(),
                                Column.Scale(), Column.Collation());
      // BlobCompression is written only for large object columns.
      if (Column.DataType() == dtLargeObject) Row.Integer(u"BlobCompression", Column.BlobCompression());
      // Nullable is the inverse of Required.
      Row.Boolean(u"Nullable", !Column.Required());
      SetInformationError(Row, Column.ErrorCode(), Column.ErrorMessage());
      // The branches are tested in this order: generated with an expression, identity, computed,
      // defaulted. A column that matches several reports only the first. A Generated flag with a
      // null GenerateExpr falls through to the identity test.
      if (Column.Generated() && Column.GenerateExpr() != nullptr) {
        Row.Boolean(u"Generated", true);
        Row.Text(u"GeneratedWhen", u"Always");
        Row.TextWhenSet(u"GenerateExpr", Column.GenerateExpr()->Expression());
      } else if (Column.Identity()) {
        Row.Boolean(u"Generated", true);
        // An identity column may be generated By Default or Always. An expression-generated column
        // above is always reported as Always.
        Row.Text(u"GeneratedWhen", Column.DefaultIdentity() ? u"By Default" : u"Always");
        Row.Boolean(u"Identity", true);
        Row.Integer(u"IdentitySeed", Column.SeedValue());
        Row.Integer(u"IdentityIncrement", Column.IncrementValue());
      } else if (Column.Computed() && Column.ComputeExpr() != nullptr) {
        Row.Boolean(u"Computed", true);
        Row.TextWhenSet(u"ComputeExpr", Column.ComputeExpr()->Expression());
      } else if (Column.Defaulted() && Column.DefaultExpr() != nullptr) {
        Row.TextWhenSet(u"DefaultExpr", Column.DefaultExpr()->Expression());
      }
      Row.Integer(u"OrdinalPos", C);
      SetInformationPartScripts(Row, Column);
      Row.Post();
    }
  });
}

void TQRVLocalDatabaseManager::LoadConstraints(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationTable(*FCatalog, Viewer, [&](TQRVBaseTable& Table) {
    TQRVConstraints& Constraints = Table.Constraints();
    for (int32_t K = 0; K < Constraints.Count(); ++K) {
      TQRVConstraint& Constraint = *Constraints.GetConstraint(K);
      if (Constraint.Hidden()) continue;
      Row.Begin();
      Row.Text(u"TableName", Table.Name());
      Row.Text(u"Name", Constraint.Name());
      Row.TextWhenSet(u"Description", Constraint.Description());
      // The type is read once. It drives both the Type text and every branch below.
      const int32_t Type = Constraint.ConstraintType();
      Row.Text(u"Type", InformationConstraintType(Type));
      // Check constraints never report an enforcing index. For the other types, the set flag is
      // tested before the lookup, and a null index leaves the column unset.
      if (Type != ctCheck && Constraint.EnforcingIndexSet())
        if (TQRVIndex* Enforcing = Constraint.EnforcingIndex()) Row.Text(u"EnforcingIndex", Enforcing->Name());
      if (Type == ctForeignKey) {
        // If the target table does not resolve, TargetTable and TargetTableConstraint stay unset.
        // The two actions are still written.
        if (TQRVBaseTable* Target = Constraint.PeekTargetTable()) {
          Row.Text(u"TargetTable", Target->Name());
          // The target constraint is looked up only when its stored ID is not 0. A null result
          // leaves the column unset.
          if (Constraint.TargetTableConstraintID() != 0)
            if (TQRVConstraint* Key = Constraint.TargetTableConstraint()) Row.Text(u"TargetTableConstraint", Key->Name());
        }
        // Both referential actions are written for every foreign key, even one whose target table
        // did not resolve.
        Row.Text(u"UpdateAction", TQRVConstraint::GetCreateActionName(Constraint.UpdateAction()));
        Row.Text(u"DeleteAction", TQRVConstraint::GetCreateActionName(Constraint.DeleteAction()));
      }
      if (Type == ctCheck && Constraint.CheckExpr() != nullptr)
        Row.TextWhenSet(u"CheckExpr", Constraint.CheckExpr()->Expression());
      // Every constraint row carries the constraint's error code and message, whatever its type.
      SetInformationError(Row, Constraint.ErrorCode(), Constraint.ErrorMessage());
      SetInformationPartScripts(Row, Constraint);
      Row.Post();
    }
  });
}

void TQRVLocalDatabaseManager::LoadConstraintColumns(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationTable(*FCatalog, Viewer, [&](TQRVBaseTable& Table) {
    TQRVConstraints& Constraints = Table.Constraints();
    for (int32_t K = 0; K < Constraints.Count(); ++K) {
      TQRVConstraint& Constraint = *Constraints.GetConstraint(K);
      // Check constraints are skipped, and so is any constraint with a null column list. Such a
      // constraint gives no rows here, even though LoadConstraints lists it.
      if (Constraint.Hidden() || Constraint.ConstraintType() == ctCheck || Constraint.ConstraintColumns() == nullptr)
        continue;
      TQRVConstraintColumns& Columns = *Constraint.ConstraintColumns();
      for (int32_t C = 0; C < Columns.Count(); ++C) {
        Row.Begin();
        Row.Text(u"TableName", Table.Name());
        Row.Text(u"ConstraintName", Constraint.Name());
        // Objects(C) returns a generic object, which is cast to a column reference. The name comes
        // from the referenced column when it resolves.
        Row.Text(u"ColumnName", InformationReferencedColumnName(*static_cast<TQRVColumnReference*>(Columns.Objects(C))));
        // C is the column's position within this constraint's list, counted from 0.
        Row.Integer(u"OrdinalPos", C);
        Row.Post();
      }
    }
  });
}

void TQRVLocalDatabaseManager::LoadIndexes(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationTable(*FCatalog, Viewer, [&](TQRVBaseTable& Table) {
    TQRVIndexes& Indexes = Table.Indexes();
    for (int32_t X = 0; X < Indexes.Count(); ++X) {
      TQRVIndex& Index = *Indexes.GetIndex(X);
      if (Index.Hidden()) continue;
      Row.Begin();
      Row.Text(u"TableName", Table.Name());
      Row.Text(u"Name", Index.Name());
      Row.TextWhenSet(u"Description", Index.Description());
      const int32_t Type = Index.IndexType();
      Row.Text(u"Type", InformationIndexType(Type));
      // Key-type indexes report their owning constraint. Text indexes report their word settings.
      // A plain Index writes neither.
      if (Type == itPrimaryKey || Type == itForeignKey || Type == itUnique) {
        // The owning constraint is resolved only when its stored ID is not 0.
        if (Index.OwnerConstraintID() != 0)
          if (TQRVConstraint* Owner = Index.OwnerConstraint()) Row.Text(u"OwnerConstraint", Owner->Name());
      } else if (Type == itTextIndex) {
        Row.Integer(u"IndexedWordLength", Index.TextWordLength());
        // The filter type column is optional. It is resolved only when its ID is not 0, and a null
        // result leaves the column unset.
        if (Index.TextFilterTypeColumnID() != 0)
          if (TQRVColumn* Filter = Index.TextFilterTypeColumn()) Row.Text(u"FilterTypeColumn", Filter->Name());
        // Without a word generator, WordGenerator stays unset.
        if (TQRVWordGenerator* Generator = Index.WordGenerator()) Row.Text(u"WordGenerator", Generator->Name());
      }
      SetInformationPartScripts(Row, Index);
      Row.Post();
    }
  });
}

void TQRVLocalDatabaseManager::LoadIndexColumns(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationTable(*FCatalog, Viewer, [&](TQRVBaseTable& Table) {
    // This reuses the shared index column routine, passing "TableName" as the owner column. The
    // session manager and config are fetched again for each table.
    LoadInformationIndexColumns(Row, SessionManager(), FDatabase->Config(), u"TableName", Table);
  });
}

void TQRVLocalDatabaseManager::LoadTriggers(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationTable(*FCatalog, Viewer, [&](TQRVBaseTable& Table) {
    TQRVTriggers& Triggers = Table.Triggers();
    for (int32_t I = 0; I < Triggers.Count(); ++I) {
      TQRVTrigger& Trigger = *Triggers.GetTrigger(I);
      Row.Begin();
      Row.Text(u"TableName", Table.Name());
      Row.Text(u"Name", Trigger.Name());
      Row.TextWhenSet(u"Description", Trigger.Description());
      Row.Text(u"ActionTime", Trigger.ActionTimeName());
      Row.Text(u"ActionType", Trigger.ActionTypeName());
      // Condition and Definition are read through references, not pointers, so there is no null
      // test here as there is for constraint expressions.
      Row.TextWhenSet(u"Condition", Trigger.ConditionExpr().Expression());
      Row.TextWhenSet(u"Definition", Trigger.Definition().Expression());
      Row.Boolean(u"Enabled", Trigger.Enabled());
      Row.Integer(u"OrdinalPos", I);
      SetInformationPartScripts(Row, Trigger);
      Row.Post();
    }
  });
}

void TQRVLocalDatabaseManager::LoadTriggerColumns(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationTable(*FCatalog, Viewer, [&](TQRVBaseTable& Table) {
    TQRVTriggers& Triggers = Table.Triggers();
    for (int32_t I = 0; I < Triggers.Count(); ++I) {
      TQRVTrigger& Trigger = *Triggers.GetTrigger(I);
      // Trigger columns are listed for every trigger. C is each column's position within its
      // trigger, counted from 0.
      TQRVTriggerColumns& Columns = Trigger.TriggerColumns();
      for (int32_t C = 0; C < Columns.Count(); ++C) {
        Row.Begin();
        Row.Text(u"TableName", Table.Name());
        Row.Text(u"TriggerName", Trigger.Name());
        // GetTriggerColumn already returns a column reference, so no cast is needed here, unlike
        // for constraint columns.
        Row.Text(u"ColumnName", InformationReferencedColumnName(*Columns.GetTriggerColumn(C)));
        Row.Integer(u"OrdinalPos", C);
        Row.Post();
      }
    }
  });
}

}  // namespace qrv
