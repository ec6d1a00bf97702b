// Filling the Information tables: the load bracket, the loaders' row
// writer and visibility rules, and the loaders of the schema-wide tables
// (SchemaObjects, SchemaDifference, Dependencies).
#include "session/qrvlocaldb_information.h"

#include <optional>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvuser.h"
#include "catalog/qrvview.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "session/qrvlocaldb.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

// ------------------------------------------------------------ row writer

TQRVInformationRow::TQRVInformationRow(TQRVTableManager& TableManager)
    : FManager(TableManager), FRow(TableManager.CreateNewRow()) {
  // FValues is the buffer every setter writes through. It is bound to FRow, the manager's new row,
  // which FRow owns for the writer's whole life, so one buffer serves every row a loader posts.
  FValues = Create<TQRVRowsetRowValues>(TableManager.GetRowsetManager());
  FValues->SetRow(FRow.get());
  // Names and texts of the catalog may be longer than the columns that
  // list them: they are cut, never refused.
  FValues->SetRaiseTruncationErrors(false);
}

// Unbinds the buffer from FRow before the members are destroyed; the check skips the call when no
// values object exists.
TQRVInformationRow::~TQRVInformationRow() {
  if (FValues) FValues->SetRow(nullptr);
}

// The buffer is reused for each row, so Begin must come before the first setter of every row;
// without it, columns set for the previous row would be posted again with the next one.
void TQRVInformationRow::Begin() { FValues->Clear(); }

// Every setter resolves its column here: a name lookup in the buffer's columns, then the value at
// that column's position. A loader that writes ten columns per row does ten lookups per row.
TQRVValue& TQRVInformationRow::Value(std::u16string_view Column) {
  TQRVConfigObject* Found = FValues->Columns()->FindByName(Column, true);
  return *FValues->Items(Found->Position());
}

// With truncation errors off, a value longer than its column is stored cut rather than raising.
void TQRVInformationRow::Text(std::u16string_view Column, std::u16string_view Value) {
  this->Value(Column).SetAsString(Value);
}

// An empty Value leaves the column as Begin left it, so it reads NULL rather than an empty text.
void TQRVInformationRow::TextWhenSet(std::u16string_view Column, std::u16string_view Value) {
  if (!Value.empty()) Text(Column, Value);
}

void TQRVInformationRow::Integer(std::u16string_view Column, int32_t Value) { this->Value(Column).SetAsInteger(Value); }

void TQRVInformationRow::BigInt(std::u16string_view Column, int64_t Value) { this->Value(Column).SetAsLargeInt(Value); }

void TQRVInformationRow::Boolean(std::u16string_view Column, bool Value) { this->Value(Column).SetAsBoolean(Value); }

// Version columns take a Currency, the type UserVersion gives in the loaders of views and
// routines.
void TQRVInformationRow::Version(std::u16string_view Column, Currency Value) {
  this->Value(Column).SetAsCurrency(Value);
}

void TQRVInformationRow::TimeStamp(std::u16string_view Column, int64_t Value) {
  this->Value(Column).SetAsTimeStamp(Value);
}

void TQRVInformationRow::Date(std::u16string_view Column, int32_t Value) { this->Value(Column).SetAsDate(Value); }

void TQRVInformationRow::Time(std::u16string_view Column, int32_t Value) { this->Value(Column).SetAsTime(Value); }

// Inserts the buffered values as one new row. The three locals start at 0, are handed to Insert
// and are not read afterward; the buffer keeps its values until the next Begin.
void TQRVInformationRow::Post() {
  int32_t Number = 0, Version = 0, Counter = 0;
  FManager.Insert(*FValues, Number, Version, Counter, false);
}

// ------------------------------------------------------------ visibility

TQRVInformationViewer::TQRVInformationViewer(TQRVConfig* Config, TQRVUser* Viewer)
    : FUser(Viewer), FAdministrator(Config != nullptr && Viewer != nullptr && Config->IsAdministrator(Viewer)) {}

// An administrator sees every object. Anyone else needs a user, and then the object's own
// ObjectVisible answers; a viewer with no user sees nothing.
bool TQRVInformationViewer::Sees(TQRVPrivilegedConfigObject& Object) const {
  if (FAdministrator) return true;
  return FUser != nullptr && Object.ObjectVisible(FUser);
}

// Walks from Object itself up through Parent to the first privileged object: for a privileged
// object that is the object itself, for a part whose parent is a table it is the table. A chain
// that ends without one gives nullptr.
TQRVPrivilegedConfigObject* TQRVInformationViewer::OwningObject(TQRVConfigObject& Object) {
  for (TQRVConfigObject* Step = &Object; Step != nullptr; Step = Step->Parent())
    if (auto* Privileged = dynamic_cast<TQRVPrivilegedConfigObject*>(Step)) return Privileged;
  return nullptr;
}

// A part is as visible as its owning object; a part with no privileged object above it is hidden
// from everyone but administrators.
bool TQRVInformationViewer::SeesOwner(TQRVConfigObject& Object) const {
  if (FAdministrator) return true;
  TQRVPrivilegedConfigObject* Owner = OwningObject(Object);
  return Owner != nullptr && Sees(*Owner);
}

// Only ownership counts here, not grants: the owner name is compared with the viewer's name
// ignoring case, so an owner Sales matches a user SALES.
bool TQRVInformationViewer::SeesDefinition(TQRVPrivilegedConfigObject& Object) const {
  if (FAdministrator) return true;
  return FUser != nullptr && TextEqualsNoCase(Object.OwnerName(), FUser->Name());
}

// The empty-grantee test runs before the administrator test, so a grant with no grantee name is
// hidden even from administrators.
bool TQRVInformationViewer::SeesPrivilege(TQRVPrivilege& Privilege) const {
  if (Privilege.GrantedToName().empty()) return false;
  if (FAdministrator) return true;
  if (FUser == nullptr) return false;
  // A grant made directly to the viewer, matched by name without regard to case.
  if (TextEqualsNoCase(Privilege.GrantedToName(), FUser->Name())) return true;
  // Otherwise the grantee must be a role the viewer has been granted; a grantee that is not a role
  // fails the cast and the grant stays hidden.
  const auto* Role = dynamic_cast<const TQRVRole*>(Privilege.GrantedTo());
  return Role != nullptr && FUser->HasBeenGrantedRole(Role);
}

// Decided by the object's dynamic type alone: every view or routine, whoever owns it.
bool TQRVInformationViewer::HidesDefinition(TQRVConfigObject& Object) {
  return dynamic_cast<TQRVView*>(&Object) != nullptr || dynamic_cast<TQRVRoutine*>(&Object) != nullptr;
}

// ------------------------------------------------------------ shared columns

void SetInformationPartScripts(TQRVInformationRow& Row, TQRVConfigObject& Part) {
  // Empty scripts leave both columns NULL.
  Row.TextWhenSet(u"CreateSQL", Part.GetCreateSQL(false, false));
  Row.TextWhenSet(u"DropSQL", Part.GetDropSQL(false, false));
}

void SetInformationError(TQRVInformationRow& Row, int32_t ErrorCode, std::u16string_view ErrorMessage) {
  // A nonzero code with an empty message fills ErrorCode only.
  if (ErrorCode == 0) return;
  Row.Integer(u"ErrorCode", ErrorCode);
  Row.TextWhenSet(u"ErrorMessage", ErrorMessage);
}

std::u16string InformationCollationName(TQRVStorageSessionManager* Session, TQRVConfig* Config, int32_t Collation) {
  std::u16string Name;
  // The session's lookup takes precedence; the configuration's callback is asked only when there
  // is no session. With neither, or with no callback set, the name stays empty and a Collation
  // column written with TextWhenSet stays NULL.
  if (Session != nullptr)
    Name = Session->GetCollationName(static_cast<uint32_t>(Collation));
  else if (Config != nullptr && Config->OnGetCollationName())
    Config->OnGetCollationName()(Collation, Name);
  return Name;
}

void SetInformationTypeColumns(TQRVInformationRow& Row, TQRVStorageSessionManager* Session, TQRVConfig* Config,
                               int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale, int32_t Collation,
                               bool IntegerScale) {
  // Type is filled for every data type; the lambda defers the collation lookup so only character
  // types and CLOB large objects pay for it.
  Row.Text(u"Type", GetDataTypeName(DataType, SubType));
  auto CollationName = [&] { return InformationCollationName(Session, Config, Collation); };
  switch (DataType) {
    case dtCharacter:
      Row.TextWhenSet(u"Collation", CollationName());
      Row.Integer(u"Length", Length);
      break;
    // Bytes get only Length; a large object other than a CLOB gets nothing beyond Type.
    case dtBytes:
      Row.Integer(u"Length", Length);
      break;
    case dtLargeObject:
      if (SubType == subCLOB) Row.TextWhenSet(u"Collation", CollationName());
      break;
    // Integer types give Scale only when IntegerScale is set; the Functions loader passes false
    // for a function's result.
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      if (IntegerScale) Row.Integer(u"Scale", Scale);
      break;
    // Precision is fixed per type, 16 for floats and 19 for decimals, whatever Length holds;
    // decimals also give Scale.
    case dtFloat:
      Row.Integer(u"Precision", 16);
      break;
    case dtDecimal:
      Row.Integer(u"Precision", 19);
      Row.Integer(u"Scale", Scale);
      break;
    // Any other data type fills only Type.
    default:
      break;
  }
}

void LoadInformationPrivileges(TQRVInformationRow& Row, const TQRVInformationViewer& Viewer,
                               std::u16string_view ObjectName, TQRVPrivileges& Privileges) {
  // One row per grant that SeesPrivilege admits, all under the same ObjectName: an object with
  // three grants of which the viewer may see one yields one row. The caller's Row is reused, each
  // grant opening it with Begin.
  for (int32_t I = 0; I < Privileges.Count(); ++I) {
    TQRVPrivilege& Privilege = *Privileges.GetPrivilege(I);
    if (!Viewer.SeesPrivilege(Privilege)) continue;
    Row.Begin();
    Row.Text(u"Name", ObjectName);
    Row.Text(u"Privilege", GetPrivilegeName(Privilege.Number()));
    Row.Text(u"GrantedTo", Privilege.GrantedToName());
    Row.Text(u"GrantedBy", Privilege.GrantedByName());
    Row.Post();
  }
}

// ------------------------------------------------------------ the load

void FillSystemTableBatch(TQRVTableManager& TableManager) {
  // Everything between BeginBatchUpdate and EndBatchUpdate is one batch. A table whose load method
  // is unset is still emptied and ends with no rows.
  TQRVBaseTable& Table = *TableManager.Table();
  TableManager.BeginBatchUpdate();
  try {
    TableManager.Empty(true);
    if (Table.TableLoadMethod()) Table.TableLoadMethod()(TableManager);
    TableManager.EndBatchUpdate();
  } catch (...) {
    // Marked not loaded before the abort, so the table is not taken as loaded even if the abort
    // itself fails.
    Table.SetTableLoaded(false);
    // An error from the abort is swallowed so that the rethrow below carries the loader's own
    // exception rather than the abort's.
    try {
      TableManager.AbortBatchUpdate();
    } catch (...) {
    }
    throw;
  }
}

// Looks the Information table's name up in a fixed list of loaders, ignoring case: a class whose
// TableName is tablecolumns binds LoadTableColumns. A name that is not listed gives an empty
// function.
std::function<void(TQRVTableManager&)> TQRVLocalDatabaseManager::InformationTableLoader(
    const TQRVConfigObjectsClass& Class) {
  using TLoader = void (TQRVLocalDatabaseManager::*)(TQRVTableManager&);
  struct TBinding {
    std::u16string_view TableName;
    TLoader Loader;
  };
  static constexpr TBinding Bindings[] = {
      {u"SchemaObjects", &TQRVLocalDatabaseManager::LoadSchemaObjects},
      {u"SchemaDifference", &TQRVLocalDatabaseManager::LoadSchemaDifference},
      {u"Dependencies", &TQRVLocalDatabaseManager::LoadDependencies},
      {u"Tables", &TQRVLocalDatabaseManager::LoadTables},
      {u"TemporaryTables", &TQRVLocalDatabaseManager::LoadTemporaryTables},
      {u"TablePrivileges", &TQRVLocalDatabaseManager::LoadTablePrivileges},
      {u"TableColumns", &TQRVLocalDatabaseManager::LoadTableColumns},
      {u"Constraints", &TQRVLocalDatabaseManager::LoadConstraints},
      {u"ConstraintColumns", &TQRVLocalDatabaseManager::LoadConstraintColumns},
      {u"Indexes", &TQRVLocalDatabaseManager::LoadIndexes},
      {u"IndexColumns", &TQRVLocalDatabaseManager::LoadIndexColumns},
      {u"Triggers", &TQRVLocalDatabaseManager::LoadTriggers},
      {u"TriggerColumns", &TQRVLocalDatabaseManager::LoadTriggerColumns},
      {u"Views", &TQRVLocalDatabaseManager::LoadViews},
      {u"TemporaryViews", &TQRVLocalDatabaseManager::LoadTemporaryViews},
      {u"ViewPrivileges", &TQRVLocalDatabaseManager::LoadViewPrivileges},
      {u"ViewColumns", &TQRVLocalDatabaseManager::LoadViewColumns},
      {u"ViewIndexes", &TQRVLocalDatabaseManager::LoadViewIndexes},
      {u"ViewIndexColumns", &TQRVLocalDatabaseManager::LoadViewIndexColumns},
      {u"Procedures", &TQRVLocalDatabaseManager::LoadProcedures},
      {u"ProcedurePrivileges", &TQRVLocalDatabaseManager::LoadProcedurePrivileges},
      {u"ProcedureParams", &TQRVLocalDatabaseManager::LoadProcedureParams},
      {u"Functions", &TQRVLocalDatabaseManager::LoadFunctions},
      {u"FunctionPrivileges", &TQRVLocalDatabaseManager::LoadFunctionPrivileges},
      {u"FunctionParams", &TQRVLocalDatabaseManager::LoadFunctionParams},
  };
  for (const TBinding& Binding : Bindings)
    if (TextEqualsNoCase(Binding.TableName, Class.TableName)) {
      const TLoader Loader = Binding.Loader;
      // The returned function holds this and the member pointer, so it may only be called while
      // this manager exists; each call runs the loader against the table manager it is given.
      return [this, Loader](TQRVTableManager& Manager) { (this->*Loader)(Manager); };
    }
  return {};
}

void TQRVLocalDatabaseManager::LoadInformationTable(TQRVTableManager& TableManager) {
  TQRVBaseTable& Table = *TableManager.Table();
  // The rows filter by the user who reads; the work itself runs as System.
  TQRVUser* Viewer = FSession->GetDatabaseUser();
  TQRVStorageSessionManager* Session = SessionManager();
  std::optional<TQRVSystemUserScope> AsSystem;
  // The system scope is entered only when there is a session with a system user; otherwise the
  // load runs under the current user. Viewer was read before this switch, so filtering still
  // follows the reader.
  if (Session != nullptr && Session->SystemUser() != nullptr) AsSystem.emplace(*Session);
  // The outer values are saved and then restored, so a load that starts while another is running
  // hands them back when it ends.
  TQRVUser* const OuterViewer = FInformationViewer;
  TQRVTableManager* const OuterTable = FLoadingInformationTable;
  FInformationViewer = Viewer;
  FLoadingInformationTable = &TableManager;
  // Restore runs at scope exit, on success and on exception alike; besides restoring the two
  // fields, it sets the table to stay open either way.
  TQRVFinally Restore([&] {
    FInformationViewer = OuterViewer;
    FLoadingInformationTable = OuterTable;
    TableManager.SetKeepOpen(true);
  });
  // A throwing fill skips the next line, so a failed load is never recorded for Viewer.
  FillSystemTableBatch(TableManager);
  // The table is marked loaded for this viewer only, because its rows follow this user's
  // visibility.
  Table.SetTableLoadedFor(Viewer);
}

// ------------------------------------------------------------ schema-wide tables

namespace {

// Every schema-wide loader reads the catalog's default schema.
TQRVSchema& InformationDefaultSchema(TQRVCatalog& Catalog) { return *Catalog.DefaultSchema(); }

// The listing rule of SchemaObjects and SchemaDifference: a privileged
// object when visible (prepared first), any other object when the
// privileged object it belongs to is visible.
bool InformationObjectListed(const TQRVInformationViewer& Viewer, TQRVConfigObject& Object) {
  // An administrator lists every object, privileged or not.
  if (Viewer.Administrator()) return true;
  if (auto* Privileged = dynamic_cast<TQRVPrivilegedConfigObject*>(&Object)) {
    if (!Viewer.Sees(*Privileged)) return false;
    Privileged->CheckDynamicCreation();
    return true;
  }
  // A non-privileged object is judged by its parent. One with no parent is never listed; for one
  // under a table, the table's visibility decides, through SeesOwner's walk up from the parent.
  return Object.Parent() != nullptr && Viewer.SeesOwner(*Object.Parent());
}

// Scripts of views and routines stay NULL for anyone but administrators
// and the owner.
bool InformationScriptsShown(const TQRVInformationViewer& Viewer, TQRVConfigObject& Object) {
  // Objects other than views and routines show their scripts to whoever may list them. The cast
  // relies on views and routines being privileged objects.
  if (!TQRVInformationViewer::HidesDefinition(Object)) return true;
  return Viewer.SeesDefinition(static_cast<TQRVPrivilegedConfigObject&>(Object));
}

void InformationObjectNames(TQRVInformationRow& Row, TQRVConfigObject& Object) {
  // Type names pass through CapitalizeWords; the names themselves are stored as they are.
  Row.Text(u"ParentName", Object.ParentName());
  Row.Text(u"ParentType", CapitalizeWords(Object.ParentTypeName()));
  Row.Text(u"Name", Object.Name());
  Row.Text(u"Type", CapitalizeWords(Object.TypeName()));
}

}  // namespace

void TQRVLocalDatabaseManager::LoadSchemaObjects(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVSchemaObjects& Objects = InformationDefaultSchema(*FCatalog).SchemaObjects();
  // Build runs once per load, before Count and the reads below.
  Objects.Build();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Objects.Count(); ++I) {
    TQRVConfigObject& Object = *Objects.GetConfigObject(I);
    // Objects the viewer may not list get no row at all. Listed objects whose scripts are hidden
    // still get a row with their names and NULL scripts.
    if (!InformationObjectListed(Viewer, Object)) continue;
    Row.Begin();
    InformationObjectNames(Row, Object);
    if (InformationScriptsShown(Viewer, Object)) {
      // The first argument of GetCreateSQL is true only for objects that have no mutual
      // dependencies.
      Row.TextWhenSet(u"CreateSQL", Object.GetCreateSQL(!Object.HasMutualDependencies(), false));
      Row.TextWhenSet(u"PostCreateSQL", Object.GetPostCreateSQL());
      Row.TextWhenSet(u"PreDropSQL", Object.GetPreDropSQL());
      Row.TextWhenSet(u"DropSQL", Object.GetDropSQL(false, false));
    }
    Row.Post();
  }
}

// Unlike SchemaObjects, the difference list is read as it stands, with no Build first. The same
// listing and script rules apply, and AlterSQL is the only script.
void TQRVLocalDatabaseManager::LoadSchemaDifference(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVSchemaDifference& Difference = InformationDefaultSchema(*FCatalog).SchemaDifference();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Difference.Count(); ++I) {
    TQRVConfigObject& Object = *Difference.GetConfigObject(I);
    if (!InformationObjectListed(Viewer, Object)) continue;
    Row.Begin();
    InformationObjectNames(Row, Object);
    if (InformationScriptsShown(Viewer, Object)) Row.TextWhenSet(u"AlterSQL", Object.GetAlterSQL());
    Row.Post();
  }
}

void TQRVLocalDatabaseManager::LoadDependencies(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(FDatabase->Config(), FInformationViewer);
  TQRVSchema& Schema = InformationDefaultSchema(*FCatalog);
  TQRVInformationRow Row(TableManager);
  // Emit writes one row per dependent of Object whose owning object the viewer sees: Object's
  // names go in ParentName, ParentType, Name and Type, and the dependent's go in the Dependent
  // columns. An object with two dependents, one of them under a hidden table, gives one row.
  auto Emit = [&](TQRVConfigObject& Object) {
    // Dependencies are refreshed before HasDependencies and the list are read.
    Object.UpdateDependencies();
    if (!Object.HasDependencies()) return;
    TQRVSelectedConfigObjects& Dependents = Object.Dependencies();
    for (int32_t I = 0; I < Dependents.Count(); ++I) {
      TQRVConfigObject& Dependent = *Dependents.GetConfigObject(I);
      if (!Viewer.SeesOwner(Dependent)) continue;
      Row.Begin();
      InformationObjectNames(Row, Object);
      Row.Text(u"DependentParentName", Dependent.ParentName());
      Row.Text(u"DependentParentType", CapitalizeWords(Dependent.ParentTypeName()));
      Row.Text(u"DependentName", Dependent.Name());
      Row.Text(u"DependentType", CapitalizeWords(Dependent.TypeName()));
      Row.Post();
    }
  };
  // A table's constraints and its plain and text indexes (the others
  // stand for constraints); a view's every index.
  auto EmitParts = [&](TQRVVirtualTable& Table, TQRVConstraints* Constraints) {
    Emit(Table);
    TQRVColumns& Columns = Table.Columns();
    // Columns are taken from position 1, so the column at position 0 gets no dependency rows.
    for (int32_t C = 1; C < Columns.Count(); ++C) Emit(*Columns.Objects(C));
    if (Constraints != nullptr)
      for (int32_t K = 0; K < Constraints->Count(); ++K) Emit(*Constraints->GetConstraint(K));
    TQRVIndexes& Indexes = Table.Indexes();
    for (int32_t X = 0; X < Indexes.Count(); ++X) {
      TQRVIndex& Index = *Indexes.GetIndex(X);
      if (Constraints == nullptr || Index.IndexType() == itIndex || Index.IndexType() == itTextIndex) Emit(Index);
    }
  };
  TQRVBaseTables& Tables = Schema.Tables();
  for (int32_t T = 0; T < Tables.Count(); ++T) {
    TQRVBaseTable& Table = *Tables.GetTable(T);
    // A hidden table yields no rows for itself or for any of its parts; a visible table is
    // prepared before its parts are read.
    if (!Viewer.Sees(Table)) continue;
    Table.CheckDynamicCreation();
    EmitParts(Table, &Table.Constraints());
  }
  TQRVViews& Views = Schema.Views();
  for (int32_t V = 0; V < Views.Count(); ++V) {
    TQRVView& View = *Views.GetView(V);
    // Views pass nullptr, which both skips constraints and lets every index through.
    if (Viewer.Sees(View)) EmitParts(View, nullptr);
  }
  TQRVProcedures& Procedures = Schema.Procedures();
  // Procedures and functions are emitted as whole objects, with no parts.
  for (int32_t P = 0; P < Procedures.Count(); ++P)
    if (Viewer.Sees(*Procedures.GetProcedure(P))) Emit(*Procedures.GetProcedure(P));
  TQRVFunctions& Functions = Schema.Functions();
  for (int32_t F = 0; F < Functions.Count(); ++F)
    if (Viewer.Sees(*Functions.GetFunction(F))) Emit(*Functions.GetFunction(F));
}

}  // namespace qrv
