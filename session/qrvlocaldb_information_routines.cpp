// The Information tables about views and routines: Views,
// TemporaryViews, ViewPrivileges, ViewColumns, ViewIndexes,
// ViewIndexColumns, Procedures, ProcedurePrivileges, ProcedureParams,
// Functions, FunctionPrivileges and FunctionParams. Definitions and
// scripts of views and routines are shown to administrators and the
// owner only: anyone who may merely select or execute gets NULL there.
#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvview.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocaldb_information.h"

namespace qrv {

namespace {

// Runs Action on each member of Objects that the viewer sees, in list order, and silently skips
// the rest. Objects(I) is cast to a privileged object, so the collection passed must hold views or
// routines, as every caller here passes.
template <class TObjects, class F>
void ForEachInformationMember(TObjects& Objects, const TQRVInformationViewer& Viewer, F&& Action) {
  for (int32_t I = 0; I < Objects.Count(); ++I) {
    auto& Object = static_cast<TQRVPrivilegedConfigObject&>(*Objects.Objects(I));
    if (Viewer.Sees(Object)) Action(Object);
  }
}

// Maps a parameter type to the Mode text; a type other than input, output or input-output reads
// Unknown.
std::u16string InformationParamMode(int32_t ParamType) {
  switch (ParamType) {
    case rpInput: return u"In";
    case rpOutput: return u"Out";
    case rpInputOutput: return u"InOut";
    default: return u"Unknown";
  }
}

// Procedures and Functions up to NumParams.
void SetInformationRoutineColumns(TQRVInformationRow& Row, const TQRVInformationViewer& Viewer,
                                  TQRVRoutine& Routine) {
  // The caller opens the row with Begin and posts it afterward; this function only sets columns.
  Row.Text(u"Name", Routine.Name());
  Row.TextWhenSet(u"Description", Routine.Description());
  Row.TextWhenSet(u"Attributes", Routine.Attributes());
  Row.Version(u"Version", Routine.UserVersion());
  // Only an external implementation fills ModuleName; every other implementation type reads SQL.
  const bool External = Routine.ImplementationType() == riExternal;
  Row.Text(u"Implementation", External ? u"External" : u"SQL");
  // Being allowed to execute a routine is not enough to see its body: without SeesDefinition,
  // Definition stays NULL.
  if (Viewer.SeesDefinition(Routine)) Row.TextWhenSet(u"Definition", Routine.Definition().Expression());
  if (External) Row.TextWhenSet(u"ModuleName", Routine.ModuleName());
  // NumParams counts every parameter, even for a viewer who is not shown the definition.
  Row.Integer(u"NumParams", Routine.Params().Count());
}

void SetInformationScripts(TQRVInformationRow& Row, const TQRVInformationViewer& Viewer,
                           TQRVPrivilegedConfigObject& Object) {
  // A viewer who is neither the owner nor an administrator gets neither script. CreateSQL is asked
  // with true as its first argument here, whereas SchemaObjects passes true only when there are no
  // mutual dependencies.
  if (!Viewer.SeesDefinition(Object)) return;
  Row.TextWhenSet(u"CreateSQL", Object.GetCreateSQL(true, false));
  Row.TextWhenSet(u"DropSQL", Object.GetDropSQL(false, false));
}

void LoadInformationParams(TQRVInformationRow& Row, TQRVStorageSessionManager* Session, TQRVConfig* Config,
                           std::u16string_view OwnerColumn, TQRVRoutine& Routine) {
  // One row per parameter, in list order, with OrdinalPos counted from 0, so the third parameter
  // gets 2. OwnerColumn names the column that holds the routine's name, ProcedureName or
  // FunctionName.
  TQRVRoutineParams& Params = Routine.Params();
  for (int32_t I = 0; I < Params.Count(); ++I) {
    TQRVRoutineParam& Param = *Params.GetParam(I);
    Row.Begin();
    Row.Text(OwnerColumn, Routine.Name());
    Row.Text(u"Name", Param.Name());
    Row.TextWhenSet(u"Description", Param.Description());
    Row.Text(u"Mode", InformationParamMode(Param.ParamType()));
    SetInformationTypeColumns(Row, Session, Config, Param.DataType(), Param.SubType(), Param.Length(), Param.Scale(),
                              Param.Collation());
    Row.Integer(u"OrdinalPos", I);
    Row.Post();
  }
}

}  // namespace

// One row per visible view of the default schema; Definition and the scripts stay NULL unless
// SeesDefinition holds.
void TQRVLocalDatabaseManager::LoadViews(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationMember(FCatalog->DefaultSchema()->Views(), Viewer, [&](TQRVPrivilegedConfigObject& Object) {
    auto& View = static_cast<TQRVView&>(Object);
    Row.Begin();
    Row.Text(u"Name", View.Name());
    Row.TextWhenSet(u"Description", View.Description());
    Row.TextWhenSet(u"Attributes", View.Attributes());
    Row.Version(u"Version", View.UserVersion());
    if (Viewer.SeesDefinition(View)) Row.TextWhenSet(u"Definition", View.Definition().Expression());
    Row.Boolean(u"Updateable", View.Updateable());
    Row.Boolean(u"WithCheck", View.WithCheck());
    SetInformationScripts(Row, Viewer, View);
    Row.Post();
  });
}

void TQRVLocalDatabaseManager::LoadTemporaryViews(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationMember(FCatalog->DefaultSchema()->TemporaryViews(), Viewer,
                           [&](TQRVPrivilegedConfigObject& Object) {
                             auto& View = static_cast<TQRVView&>(Object);
                             Row.Begin();
                             // Temporary views list InternalName rather than Name, and carry no
                             // Attributes, Version, WithCheck or scripts.
                             Row.Text(u"Name", View.InternalName());
                             Row.TextWhenSet(u"Description", View.Description());
                             if (Viewer.SeesDefinition(View))
                               Row.TextWhenSet(u"Definition", View.Definition().Expression());
                             Row.Boolean(u"Updateable", View.Updateable());
                             Row.Post();
                           });
}

void TQRVLocalDatabaseManager::LoadViewPrivileges(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  // The view's visibility gates its grants first; LoadInformationPrivileges then filters each
  // grant through SeesPrivilege.
  ForEachInformationMember(FCatalog->DefaultSchema()->Views(), Viewer, [&](TQRVPrivilegedConfigObject& View) {
    LoadInformationPrivileges(Row, Viewer, View.Name(), View.Privileges());
  });
}

void TQRVLocalDatabaseManager::LoadViewColumns(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  TQRVStorageSessionManager* Session = SessionManager();
  ForEachInformationMember(FCatalog->DefaultSchema()->Views(), Viewer, [&](TQRVPrivilegedConfigObject& Object) {
    auto& View = static_cast<TQRVView&>(Object);
    TQRVColumns& Columns = View.Columns();
    for (int32_t C = 0; C < Columns.Count(); ++C) {
      TQRVColumn& Column = *Columns.GetColumn(C);
      // Hidden columns give no row, but OrdinalPos is still the column's position in the full
      // list: with columns 0, 1 (hidden) and 2, the rows get 0 and 2.
      if (Column.Hidden()) continue;
      Row.Begin();
      Row.Text(u"ViewName", View.Name());
      Row.Text(u"Name", Column.Name());
      Row.TextWhenSet(u"Origin", Column.Origin());
      // The collation name comes from the session when there is one, and otherwise from the
      // configuration.
      SetInformationTypeColumns(Row, Session, FDatabase->Config(), Column.DataType(), Column.SubType(), Column.Length(),
                                Column.Scale(), Column.Collation());
      Row.Integer(u"OrdinalPos", C);
      Row.Post();
    }
  });
}

void TQRVLocalDatabaseManager::LoadViewIndexes(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationMember(FCatalog->DefaultSchema()->Views(), Viewer, [&](TQRVPrivilegedConfigObject& Object) {
    auto& View = static_cast<TQRVView&>(Object);
    TQRVIndexes& Indexes = View.Indexes();
    for (int32_t X = 0; X < Indexes.Count(); ++X) {
      TQRVIndex& Index = *Indexes.GetIndex(X);
      // Hidden indexes give no row, and Type is always Index in this table.
      if (Index.Hidden()) continue;
      Row.Begin();
      Row.Text(u"ViewName", View.Name());
      Row.Text(u"Name", Index.Name());
      Row.TextWhenSet(u"Description", Index.Description());
      Row.Text(u"Type", u"Index");
      SetInformationPartScripts(Row, Index);
      Row.Post();
    }
  });
}

void TQRVLocalDatabaseManager::LoadViewIndexColumns(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationMember(FCatalog->DefaultSchema()->Views(), Viewer, [&](TQRVPrivilegedConfigObject& Object) {
    auto& View = static_cast<TQRVView&>(Object);
    // The view is prepared before its indexes are read for their columns.
    View.CheckDynamicCreation();
    LoadInformationIndexColumns(Row, SessionManager(), FDatabase->Config(), u"ViewName", View);
  });
}

void TQRVLocalDatabaseManager::LoadProcedures(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationMember(FCatalog->DefaultSchema()->Procedures(), Viewer, [&](TQRVPrivilegedConfigObject& Object) {
    Row.Begin();
    // Procedure rows carry the shared routine columns and the scripts, but no result type.
    SetInformationRoutineColumns(Row, Viewer, static_cast<TQRVRoutine&>(Object));
    SetInformationScripts(Row, Viewer, Object);
    Row.Post();
  });
}

void TQRVLocalDatabaseManager::LoadProcedurePrivileges(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationMember(FCatalog->DefaultSchema()->Procedures(), Viewer, [&](TQRVPrivilegedConfigObject& Object) {
    LoadInformationPrivileges(Row, Viewer, Object.Name(), Object.Privileges());
  });
}

void TQRVLocalDatabaseManager::LoadProcedureParams(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  // Parameters of every visible procedure, under ProcedureName; unlike a function's result,
  // parameter types keep their integer Scale.
  ForEachInformationMember(FCatalog->DefaultSchema()->Procedures(), Viewer, [&](TQRVPrivilegedConfigObject& Object) {
    LoadInformationParams(Row, SessionManager(), FDatabase->Config(), u"ProcedureName",
                          static_cast<TQRVRoutine&>(Object));
  });
}

void TQRVLocalDatabaseManager::LoadFunctions(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  ForEachInformationMember(FCatalog->DefaultSchema()->Functions(), Viewer, [&](TQRVPrivilegedConfigObject& Object) {
    auto& Function = static_cast<TQRVRoutine&>(Object);
    Row.Begin();
    SetInformationRoutineColumns(Row, Viewer, Function);
    // A function's own type columns describe its result parameter. Passing false keeps Scale out
    // for an integer result, while a decimal result still gives it.
    TQRVRoutineParam& Result = Function.ResultParam();
    SetInformationTypeColumns(Row, SessionManager(), FDatabase->Config(), Result.DataType(), Result.SubType(),
                              Result.Length(), Result.Scale(), Result.Collation(), false);
    SetInformationScripts(Row, Viewer, Function);
    Row.Post();
  });
}

void TQRVLocalDatabaseManager::LoadFunctionPrivileges(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  // As with views, the function's visibility gates its grants before each grant is filtered on its
  // own.
  ForEachInformationMember(FCatalog->DefaultSchema()->Functions(), Viewer, [&](TQRVPrivilegedConfigObject& Object) {
    LoadInformationPrivileges(Row, Viewer, Object.Name(), Object.Privileges());
  });
}

void TQRVLocalDatabaseManager::LoadFunctionParams(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVInformationRow Row(TableManager);
  // Parameters of every visible function, under FunctionName; the result parameter is described in
  // Functions, not here.
  ForEachInformationMember(FCatalog->DefaultSchema()->Functions(), Viewer, [&](TQRVPrivilegedConfigObject& Object) {
    LoadInformationParams(Row, SessionManager(), FDatabase->Config(), u"FunctionName",
                          static_cast<TQRVRoutine&>(Object));
  });
}

}  // namespace qrv
