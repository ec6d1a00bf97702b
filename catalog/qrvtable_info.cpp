/*
 * Holds the fixed shapes of the information tables as constexpr data, keeps a mutex-guarded list
 * of shapes that other units register at run time, and turns a shape into storage settings,
 * columns and indexes on a table. FindTableShape searches the registered shapes newest first and
 * then the built-in ones, comparing names while ignoring case. BuildTable looks up the class's
 * table name and applies the matching shape; ApplyTableShape sets the storage sizes before it adds
 * the columns and then the indexes. The index step must follow the column step, because each index
 * finds its key column by name among the columns just added.
 */
#include "catalog/qrvtable_info.h"

#include <array>
#include <memory>
#include <mutex>
#include <deque>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "foundation/qrvcollate.h"

namespace qrv {

namespace {

// Data types of the shapes.
constexpr int32_t dtChar = 1;
constexpr int32_t dtLob = 3;
constexpr int32_t dtBoolean = 4;
constexpr int32_t dtInteger = 6;
constexpr int32_t dtBigInt = 7;
constexpr int32_t dtDecimal = 9;
constexpr int32_t dtDate = 10;
constexpr int32_t dtTime = 11;
constexpr int32_t dtTimestamp = 12;
// stClob is used only by Clob, which passes it as the SubType next to dtLob.
constexpr int32_t stClob = 150;

// Text sets IgnoreCase, so every Text column gets the case-insensitive collation bit in
// AddShapeColumnsAndIndexes. TextCS below is the same column with case kept. Length goes straight
// to SetLength.
constexpr TQRVShapeColumn Text(std::u16string_view Name, int32_t Length) {
  return {Name, dtChar, 0, Length, 0, true};
}
// Clob keeps case by default. The CreateSQL and DropSQL columns of most shapes pass true, while
// Description, Attributes and Definition keep case.
constexpr TQRVShapeColumn Clob(std::u16string_view Name, bool IgnoreCase = false) {
  return {Name, dtLob, stClob, 0, 0, IgnoreCase};
}
constexpr TQRVShapeColumn Bool(std::u16string_view Name) { return {Name, dtBoolean, 0, 0, 0, false}; }
constexpr TQRVShapeColumn Int(std::u16string_view Name) { return {Name, dtInteger, 0, 0, 0, false}; }
// Dec fixes the scale at 2 and leaves the length at 0. It is used for Version, CatalogVersion and
// HitRatio.
constexpr TQRVShapeColumn Dec(std::u16string_view Name) { return {Name, dtDecimal, 0, 0, 2, false}; }
constexpr TQRVShapeColumn Stamp(std::u16string_view Name) { return {Name, dtTimestamp, 0, 0, 0, false}; }

// Used for Password, Signature, EncryptionPassword, DefaultValue and CreatedBy, the columns whose
// comparisons must keep case.
constexpr TQRVShapeColumn TextCS(std::u16string_view Name, int32_t Length) {
  return {Name, dtChar, 0, Length, 0, false};
}
constexpr TQRVShapeColumn Big(std::u16string_view Name) { return {Name, dtBigInt, 0, 0, 0, false}; }
constexpr TQRVShapeColumn Date(std::u16string_view Name) { return {Name, dtDate, 0, 0, 0, false}; }
constexpr TQRVShapeColumn Time(std::u16string_view Name) { return {Name, dtTime, 0, 0, 0, false}; }

// Shapes are tables of rows; indexes name the column they are on.
#define QRV_SHAPE(Var, TableName, Indexes, ...)              \
  constexpr TQRVShapeColumn Var##Columns[] = {__VA_ARGS__}; \
  constexpr TQRVTableShape Var{TableName, Var##Columns, Indexes}

// Each entry becomes a separate index on a single column, named after that column. ByTableName
// therefore gives two indexes, TableName and Name, not one compound key.
constexpr TQRVShapeIndex ByName[] = {{u"Name", u"Name"}};
constexpr TQRVShapeIndex ByNameGrantedTo[] = {{u"Name", u"Name"}, {u"GrantedTo", u"GrantedTo"}};
constexpr TQRVShapeIndex ByTableName[] = {{u"TableName", u"TableName"}, {u"Name", u"Name"}};
constexpr TQRVShapeIndex ByTableNameType[] = {
    {u"TableName", u"TableName"}, {u"Name", u"Name"}, {u"Type", u"Type"}};
constexpr TQRVShapeIndex ByParentAndName[] = {
    {u"ParentName", u"ParentName"}, {u"ParentType", u"ParentType"}, {u"Name", u"Name"}, {u"Type", u"Type"}};
// Eight separate one-column indexes, one for each column of the Dependencies shape.
constexpr TQRVShapeIndex ByDependency[] = {
    {u"ParentName", u"ParentName"},
    {u"ParentType", u"ParentType"},
    {u"Name", u"Name"},
    {u"Type", u"Type"},
    {u"DependentParentName", u"DependentParentName"},
    {u"DependentParentType", u"DependentParentType"},
    {u"DependentName", u"DependentName"},
    {u"DependentType", u"DependentType"},
};
// Used by FilesShape, which gets three indexes: Name, CreatedOn and ModifiedOn.
constexpr TQRVShapeIndex ByFileTimes[] = {
    {u"Name", u"Name"}, {u"CreatedOn", u"CreatedOn"}, {u"ModifiedOn", u"ModifiedOn"}};
constexpr TQRVShapeIndex ByIndexColumn[] = {
    {u"TableName", u"TableName"}, {u"IndexName", u"IndexName"}, {u"ColumnName", u"ColumnName"}};
constexpr TQRVShapeIndex ByConstraint[] = {
    {u"TableName", u"TableName"}, {u"Name", u"Name"}, {u"Type", u"Type"}, {u"TargetTable", u"TargetTable"}};
constexpr TQRVShapeIndex ByConstraintColumn[] = {
    {u"TableName", u"TableName"}, {u"ConstraintName", u"ConstraintName"}, {u"ColumnName", u"ColumnName"}};
constexpr TQRVShapeIndex ByTriggerColumn[] = {
    {u"TableName", u"TableName"}, {u"TriggerName", u"TriggerName"}, {u"ColumnName", u"ColumnName"}};

// --- Selections and dependencies ----------------------------------------
QRV_SHAPE(ConfigObjectsShape, u"ConfigObjects", ByParentAndName, Text(u"ParentName", 40), Text(u"ParentType", 30),
          Text(u"Name", 40), Text(u"Type", 30), Clob(u"CreateSQL"), Clob(u"PostCreateSQL"), Clob(u"PreDropSQL"),
          Clob(u"DropSQL"));
// Expands to ConfigDifferenceShapeColumns, a five-element constexpr array, and to
// ConfigDifferenceShape, whose Columns span views that array and whose Indexes span views
// ByParentAndName.
QRV_SHAPE(ConfigDifferenceShape, u"ConfigDifference", ByParentAndName, Text(u"ParentName", 40),
          Text(u"ParentType", 30), Text(u"Name", 40), Text(u"Type", 30), Clob(u"AlterSQL"));
QRV_SHAPE(DependenciesShape, u"Dependencies", ByDependency, Text(u"ParentName", 40), Text(u"ParentType", 15),
          Text(u"Name", 40), Text(u"Type", 15), Text(u"DependentParentName", 40), Text(u"DependentParentType", 15),
          Text(u"DependentName", 40), Text(u"DependentType", 40));

// --- Data types and collations --------------------------------------------
QRV_SHAPE(DataTypesShape, u"DataTypes", ByName, Text(u"Name", 40), Clob(u"Description"), Int(u"BinarySize"));
QRV_SHAPE(CollationsShape, u"Collations", ByName, Text(u"Name", 40), Clob(u"Description"));

// --- Modules, text filters, word generators, migrators ------------------------
QRV_SHAPE(ModulesShape, u"Modules", ByName, Text(u"Name", 40), Clob(u"Description"), Text(u"FilePath", 255),
          Text(u"FileVersion", 15), Clob(u"FileDescription"), Text(u"Type", 30), Text(u"CharacterSet", 30),
          Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
QRV_SHAPE(TextFiltersShape, u"TextFilters", ByName, Text(u"Name", 40), Clob(u"Description"), Text(u"Type", 15),
          Text(u"ModuleName", 255), Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
QRV_SHAPE(WordGeneratorsShape, u"WordGenerators", ByName, Text(u"Name", 40), Clob(u"Description"),
          Text(u"ModuleName", 255), Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
QRV_SHAPE(MigratorsShape, u"Migrators", ByName, Text(u"Name", 40), Clob(u"Description"), Text(u"ModuleName", 255),
          Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
QRV_SHAPE(MigratorParamsShape, u"MigratorParams", ByName, Text(u"Name", 40), Text(u"Mode", 15), Text(u"Type", 30),
          Text(u"Collation", 40), Int(u"Length"), Int(u"Precision"), Int(u"Scale"), TextCS(u"DefaultValue", 60),
          Int(u"OrdinalPos"));
// The four migrator object shapes have one column each, Name, which is indexed.
QRV_SHAPE(MigratorTablesShape, u"MigratorTables", ByName, Text(u"Name", 40));
QRV_SHAPE(MigratorViewsShape, u"MigratorViews", ByName, Text(u"Name", 40));
QRV_SHAPE(MigratorFunctionsShape, u"MigratorFunctions", ByName, Text(u"Name", 40));
QRV_SHAPE(MigratorProceduresShape, u"MigratorProcedures", ByName, Text(u"Name", 40));

// --- Authorizations, users and roles -------------------------------------------
QRV_SHAPE(AuthorizationsShape, u"Authorizations", ByName, Text(u"Name", 40), Clob(u"Description"),
          Clob(u"Attributes"), Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
// PasswordLastChanged is a timestamp column.
QRV_SHAPE(UsersShape, u"Users", ByName, Text(u"Name", 40), TextCS(u"Password", 40), Stamp(u"PasswordLastChanged"),
          Clob(u"Description"), Clob(u"Attributes"), Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
QRV_SHAPE(RolesShape, u"Roles", ByName, Text(u"Name", 40), Clob(u"Description"), Clob(u"Attributes"),
          Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
QRV_SHAPE(UserRolesShape, u"UserRoles", ByNameGrantedTo, Text(u"Name", 40), Text(u"GrantedTo", 40),
          Text(u"GrantedBy", 40), Clob(u"CreateSQL", true), Clob(u"DropSQL", true));

// --- Databases, jobs, stores -----------------------------------------------------
QRV_SHAPE(DatabasesShape, u"Databases", ByName, Text(u"Name", 40), Clob(u"Description"), Clob(u"Attributes"),
          Text(u"Path", 255), Bool(u"InMemory"), Bool(u"EncryptedCatalog"), Text(u"DefaultCollation", 40),
          Text(u"CatalogCharacterSet", 30), Dec(u"CatalogVersion"), Clob(u"CreateSQL", true),
          Clob(u"DropSQL", true));
// The four columns shared by the three privilege shapes below. Each of those shapes is indexed on
// Name and GrantedTo through ByNameGrantedTo.
#define QRV_PRIVILEGE_COLUMNS Text(u"Name", 40), Text(u"Privilege", 15), Text(u"GrantedTo", 40), Text(u"GrantedBy", 40)
QRV_SHAPE(DatabasePrivilegesShape, u"DatabasePrivileges", ByNameGrantedTo, QRV_PRIVILEGE_COLUMNS);
QRV_SHAPE(StorePrivilegesShape, u"StorePrivileges", ByNameGrantedTo, QRV_PRIVILEGE_COLUMNS);
QRV_SHAPE(TablePrivilegesShape, u"TablePrivileges", ByNameGrantedTo, QRV_PRIVILEGE_COLUMNS);
QRV_SHAPE(JobsShape, u"Jobs", ByName, Text(u"Name", 40), Clob(u"Description"), Clob(u"Attributes"),
          Dec(u"Version"), Text(u"Category", 15), Text(u"UserName", 40), Date(u"StartDate"), Date(u"EndDate"),
          Text(u"Type", 15), Int(u"Interval"), Text(u"Days", 60), Int(u"DayNumber"), Text(u"DayOfMonth", 15),
          Text(u"Months", 60), Time(u"StartTime"), Time(u"EndTime"), Clob(u"Definition"), Stamp(u"LastRun"),
          Stamp(u"NextRun"), Bool(u"Enabled"), Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
// Three secret-like columns, Password, Signature and EncryptionPassword, are TextCS, so their case
// is kept; all other character columns here ignore case.
QRV_SHAPE(StoresShape, u"Stores", ByName, Text(u"Name", 40), Clob(u"Description"), Clob(u"Attributes"),
          Text(u"Type", 15), Text(u"Path", 255), Text(u"Address", 16), Text(u"Host", 60), Int(u"Port"),
          Text(u"Service", 60), Text(u"UserName", 40), TextCS(u"Password", 60), Text(u"RemoteStore", 40),
          TextCS(u"Signature", 60), Bool(u"Encrypted"), TextCS(u"EncryptionPassword", 60), Int(u"Compression"),
          Int(u"Timeout"), Bool(u"Ping"), Int(u"PingInterval"), Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
// File names may be up to 255 long, and Size is a 64-bit BigInt.
QRV_SHAPE(FilesShape, u"Files", ByFileTimes, Text(u"Name", 255), Stamp(u"CreatedOn"), Stamp(u"ModifiedOn"),
          Big(u"Size"));

// --- Columns, indexes, constraints, triggers ----------------------------------------
QRV_SHAPE(TableColumnsShape, u"TableColumns", ByTableName, Text(u"TableName", 40), Text(u"Name", 40),
          Clob(u"Description"), Text(u"Type", 30), Text(u"Collation", 40), Int(u"Length"), Int(u"Precision"),
          Int(u"Scale"), Int(u"BlobCompression"), Bool(u"Nullable"), Int(u"ErrorCode"), Clob(u"ErrorMessage"),
          Bool(u"Generated"), Text(u"GeneratedWhen", 15), Clob(u"GenerateExpr"), Bool(u"Identity"),
          Int(u"IdentitySeed"), Int(u"IdentityIncrement"), Bool(u"Computed"), Clob(u"ComputeExpr"),
          Clob(u"DefaultExpr"), Int(u"OrdinalPos"), Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
// Indexed on TableName, Name and Type as three separate indexes.
QRV_SHAPE(IndexesShape, u"Indexes", ByTableNameType, Text(u"TableName", 40), Text(u"Name", 40),
          Clob(u"Description"), Text(u"Type", 15), Text(u"OwnerConstraint", 40), Int(u"IndexedWordLength"),
          Text(u"FilterTypeColumn", 40), Text(u"WordGenerator", 40), Clob(u"CreateSQL", true),
          Clob(u"DropSQL", true));
QRV_SHAPE(IndexColumnsShape, u"IndexColumns", ByIndexColumn, Text(u"TableName", 40), Text(u"IndexName", 40),
          Text(u"ColumnName", 40), Bool(u"Descending"), Text(u"Collation", 40), Int(u"OrdinalPos"));
QRV_SHAPE(ConstraintsShape, u"Constraints", ByConstraint, Text(u"TableName", 40), Text(u"Name", 40),
          Clob(u"Description"), Text(u"Type", 15), Text(u"EnforcingIndex", 40), Text(u"TargetTable", 40),
          Text(u"TargetTableConstraint", 40), Text(u"UpdateAction", 15), Text(u"DeleteAction", 15),
          Clob(u"CheckExpr"), Int(u"ErrorCode"), Clob(u"ErrorMessage"), Clob(u"CreateSQL", true),
          Clob(u"DropSQL", true));
QRV_SHAPE(ConstraintColumnsShape, u"ConstraintColumns", ByConstraintColumn, Text(u"TableName", 40),
          Text(u"ConstraintName", 40), Text(u"ColumnName", 40), Int(u"OrdinalPos"));
QRV_SHAPE(TriggerColumnsShape, u"TriggerColumns", ByTriggerColumn, Text(u"TableName", 40),
          Text(u"TriggerName", 40), Text(u"ColumnName", 40), Int(u"OrdinalPos"));
QRV_SHAPE(TriggersShape, u"Triggers", ByTableName, Text(u"TableName", 40), Text(u"Name", 40), Clob(u"Description"),
          Text(u"ActionTime", 15), Text(u"ActionType", 15), Clob(u"Condition"), Clob(u"Definition"),
          Bool(u"Enabled"), Int(u"OrdinalPos"), Clob(u"CreateSQL", true), Clob(u"DropSQL", true));

// --- Tables ------------------------------------------------------------------------------
QRV_SHAPE(TablesShape, u"Tables", ByName, Text(u"Name", 40), Clob(u"Description"), Clob(u"Attributes"),
          Dec(u"Version"), Bool(u"ReadOnly"), Bool(u"Encrypted"), Int(u"RowSize"), Int(u"IndexPageSize"),
          Int(u"BlobBlockSize"), Int(u"PublishBlockSize"), Int(u"PublishCompression"), Int(u"MaxRowBufferSize"),
          Int(u"MaxIndexBufferSize"), Int(u"MaxBlobBufferSize"), Int(u"MaxPublishBufferSize"), Bool(u"Published"),
          Stamp(u"PublishedOn"), Text(u"PublishID", 60), Clob(u"CreateSQL", true), Clob(u"DropSQL", true));
// Has the same leading columns as TablesShape but none of the publish columns, nor Published,
// PublishedOn, PublishID, CreateSQL or DropSQL.
QRV_SHAPE(TemporaryTablesShape, u"TemporaryTables", ByName, Text(u"Name", 40), Clob(u"Description"),
          Clob(u"Attributes"), Dec(u"Version"), Bool(u"ReadOnly"), Bool(u"Encrypted"), Int(u"RowSize"),
          Int(u"IndexPageSize"), Int(u"BlobBlockSize"), Int(u"MaxRowBufferSize"), Int(u"MaxIndexBufferSize"),
          Int(u"MaxBlobBufferSize"));

// --- The server's information: event log, store files, sessions -----------------
constexpr TQRVShapeIndex ByLogEvent[] = {
    {u"Category", u"Category"}, {u"Version", u"Version"}, {u"User", u"User"}, {u"Process", u"Process"}};
constexpr TQRVShapeIndex ByStoreFile[] = {{u"Name", u"Name"}, {u"CreatedOn", u"CreatedOn"}};
constexpr TQRVShapeIndex BySession[] = {{u"ID", u"ID"}, {u"Name", u"Name"}};
constexpr TQRVShapeIndex BySessionLock[] = {
    {u"SessionID", u"SessionID"}, {u"SessionName", u"SessionName"}, {u"DatabaseName", u"DatabaseName"}};
constexpr TQRVShapeIndex BySessionTable[] = {{u"SessionID", u"SessionID"},
                                             {u"SessionName", u"SessionName"},
                                             {u"DatabaseName", u"DatabaseName"},
                                             {u"TableName", u"TableName"}};
// Indexed on Category, Version, User and Process. The timestamp and the session columns carry no
// index.
QRV_SHAPE(LogEventsShape, u"LogEvents", ByLogEvent, Text(u"Category", 15), Text(u"Function", 40),
          Int(u"ErrorCode"), Clob(u"Description"), Stamp(u"LogTimeStamp"), Dec(u"Version"), Int(u"Build"),
          Text(u"ProductType", 40), Text(u"User", 40), Text(u"Process", 40), Int(u"ThreadID"), Int(u"SessionID"),
          Text(u"SessionName", 40), Clob(u"SessionDescription"), Text(u"IPAddress", 16), Bool(u"Encrypted"));
// Who made a store file is kept as written: "CreatedBy" keeps case.
#define QRV_STORE_FILE_COLUMNS                                                                              \
  Text(u"Name", 255), Clob(u"Description"), Text(u"DatabaseName", 40), Text(u"DatabasePath", 255),          \
      Stamp(u"CreatedOn"), TextCS(u"CreatedBy", 40), Int(u"CompressionLevel"), Big(u"Size")
// Starts with the eight shared store-file columns and then adds the columns specific to backups.
// UpdatesShape reuses the same prefix.
QRV_SHAPE(BackupsShape, u"Backups", ByStoreFile, QRV_STORE_FILE_COLUMNS, Bool(u"IncludesCatalog"),
          Dec(u"CatalogVersion"), Int(u"NumTables"), Clob(u"Tables"));
QRV_SHAPE(UpdatesShape, u"Updates", ByStoreFile, QRV_STORE_FILE_COLUMNS, Int(u"NumTables"), Clob(u"Tables"));
// The only built-in shapes indexed on an integer column are ServerSessions (ID) and the two
// session shapes after it (SessionID).
QRV_SHAPE(ServerSessionsShape, u"ServerSessions", BySession, Int(u"ID"), Text(u"Name", 40), Clob(u"Description"),
          Stamp(u"Created"), Stamp(u"LastConnected"), Bool(u"Connected"), Bool(u"Encrypted"),
          Text(u"IPAddress", 16), Text(u"User", 40), Text(u"Process", 40));
QRV_SHAPE(ServerSessionLocksShape, u"ServerSessionLocks", BySessionLock, Int(u"SessionID"),
          Text(u"SessionName", 40), Text(u"DatabaseName", 40), Text(u"ObjectName", 40), Text(u"ObjectType", 15),
          Text(u"LockType", 15), Int(u"Number"));
// The counters are BigInt columns, while the buffer sizes are Int columns.
QRV_SHAPE(ServerSessionStatisticsShape, u"ServerSessionStatistics", BySessionTable, Int(u"SessionID"),
          Text(u"SessionName", 40), Text(u"DatabaseName", 40), Text(u"TableName", 40), Text(u"BufferMgr", 40),
          Int(u"MaxBufferSize"), Int(u"CurrentBufferSize"), Big(u"Hits"), Big(u"Misses"), Dec(u"HitRatio"),
          Big(u"Reads"), Big(u"BytesRead"), Big(u"Writes"), Big(u"BytesWritten"));

#undef QRV_STORE_FILE_COLUMNS
#undef QRV_PRIVILEGE_COLUMNS
#undef QRV_SHAPE

// Forty entries, one for each shape above. The names are all distinct, so the scan order only
// matters against registered shapes, which are checked first.
constexpr const TQRVTableShape* BuiltInShapes[] = {
    &ConfigObjectsShape,  &ConfigDifferenceShape,   &DependenciesShape,      &DataTypesShape,
    &CollationsShape,     &ModulesShape,            &TextFiltersShape,       &WordGeneratorsShape,
    &MigratorsShape,      &MigratorParamsShape,     &MigratorTablesShape,    &MigratorViewsShape,
    &MigratorFunctionsShape, &MigratorProceduresShape, &AuthorizationsShape, &UsersShape,
    &RolesShape,          &UserRolesShape,          &DatabasesShape,         &DatabasePrivilegesShape,
    &StorePrivilegesShape, &TablePrivilegesShape,   &JobsShape,              &StoresShape,
    &FilesShape,          &TableColumnsShape,       &IndexesShape,           &IndexColumnsShape,
    &ConstraintsShape,    &ConstraintColumnsShape,  &TriggerColumnsShape,    &TriggersShape,
    &TablesShape,         &TemporaryTablesShape,    &LogEventsShape,         &BackupsShape,
    &UpdatesShape,        &ServerSessionsShape,     &ServerSessionLocksShape, &ServerSessionStatisticsShape,
};

// Shapes other units registered; a deque keeps the found ones in place.
std::mutex RegisteredMutex;
// A function-local static is built on first use, so registrations made during other units' static
// initialization find it ready. RegisteredMutex is a std::mutex, whose constructor is constexpr,
// so it is constant-initialized before any such code runs.
std::deque<TQRVTableShape>& Registered() {
  static std::deque<TQRVTableShape> Shapes;
  return Shapes;
}

}  // namespace

// Reports only the built-in shapes; shapes added through RegisterTableShape are not included.
std::span<const TQRVTableShape* const> BuiltInTableShapes() { return BuiltInShapes; }

// Copies only the TQRVTableShape itself, and its string views and spans still point into the
// caller's storage, so the caller's arrays and strings must outlive every later lookup. A
// duplicate name is stored again rather than replacing the earlier entry.
void RegisterTableShape(const TQRVTableShape& Shape) {
  std::lock_guard<std::mutex> Lock(RegisteredMutex);
  Registered().push_back(Shape);
}

const TQRVTableShape* FindTableShape(std::u16string_view TableName) {
  {
    // The lock covers only the registered list; the built-in array is constexpr and never changes,
    // so it is scanned after the lock is released.
    std::lock_guard<std::mutex> Lock(RegisteredMutex);
    const std::deque<TQRVTableShape>& Shapes = Registered();
    // Scanning from the back makes the latest registration win. For example, registering "Users"
    // twice makes a lookup of "users" return the second entry, and either entry hides the built-in
    // UsersShape.
    for (auto It = Shapes.rbegin(); It != Shapes.rend(); ++It)
      if (TextEqualsNoCase(It->TableName, TableName)) return &*It;
  }
  for (const TQRVTableShape* Shape : BuiltInShapes)
    if (TextEqualsNoCase(Shape->TableName, TableName)) return Shape;
  // Reached when neither the registered list nor the built-in list has the name.
  return nullptr;
}

// The Catalog argument is not used.
void ApplyTableShape(const TQRVTableShape& Shape, TQRVCatalog* /*Catalog*/, TQRVBaseTable& Table) {
  // The BLOB block size depends on the table's configured character set, via GetMinBlobBlockSize.
  Table.SetBlobBlockSize(GetMinBlobBlockSize(Table.ConfigCharacterSet()));
  // These three sizes overwrite whatever buffer sizes the table held before.
  Table.SetMaxRowBufferSize(4096);
  Table.SetMaxIndexBufferSize(8192);
  Table.SetMaxBlobBufferSize(4096);
  AddShapeColumnsAndIndexes(Shape, Table);
}

// Appends only; it does not check whether the table already has columns or indexes of the same
// names.
void AddShapeColumnsAndIndexes(const TQRVTableShape& Shape, TQRVBaseTable& Table) {
  TQRVColumns& Columns = Table.Columns();
  for (const TQRVShapeColumn& Spec : Shape.Columns) {
    // GetNewObject hands over a column that is not yet in the list. The static_cast assumes the
    // column collection creates TQRVColumn objects.
    std::unique_ptr<TQRVConfigObject> Obj = Columns.GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(Spec.Name);
    Column->SetDataType(Spec.DataType);
    Column->SetSubType(Spec.SubType);
    Column->SetLength(Spec.Length);
    Column->SetScale(Spec.Scale);
    // The case-insensitive flag is ORed into the collation the new column starts with, keeping its
    // other bits. The value is cast through uint32_t so the OR is done on an unsigned value.
    if (Spec.IgnoreCase)
      Column->SetCollation(static_cast<int32_t>(static_cast<uint32_t>(Column->Collation()) | CollationCaseInsensitive));
    // The column is added only after all its fields are set, and ownership moves to the list.
    Columns.Add(std::move(Obj));
  }
  TQRVIndexes& Indexes = Table.Indexes();
  // One index per spec, each with exactly one key column, and every index gets the ordinary type
  // itIndex.
  for (const TQRVShapeIndex& Spec : Shape.Indexes) {
    std::unique_ptr<TQRVConfigObject> Obj = Indexes.GetNewObject();
    auto* Index = static_cast<TQRVIndex*>(Obj.get());
    Index->SetName(Spec.Name);
    Index->SetIndexType(itIndex);
    TQRVIndexColumns& Keys = Index->IndexColumns();
    std::unique_ptr<TQRVConfigObject> KeyObj = Keys.GetNewObject();
    static_cast<TQRVIndexColumn*>(KeyObj.get())
        ->SetSourceColumn(static_cast<TQRVColumn*>(Columns.FindByName(Spec.ColumnName, true)));
    Keys.Add(std::move(KeyObj));
    // The key column is added to the index before the index is handed to the table's index list.
    Indexes.Add(std::move(Obj));
  }
}

// When no shape matches Class.TableName, the table is left unchanged.
void BuildTable(const TQRVConfigObjectsClass& Class, TQRVCatalog* Catalog, TQRVBaseTable& Table) {
  if (const TQRVTableShape* Shape = FindTableShape(Class.TableName)) ApplyTableShape(*Shape, Catalog, Table);
}

}  // namespace qrv
