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
constexpr int32_t dtDecimal = 9;
constexpr int32_t dtTimestamp = 12;
constexpr int32_t stClob = 150;

constexpr TQRVShapeColumn Text(std::u16string_view Name, int32_t Length) {
  return {Name, dtChar, 0, Length, 0, true};
}
constexpr TQRVShapeColumn Clob(std::u16string_view Name, bool IgnoreCase = false) {
  return {Name, dtLob, stClob, 0, 0, IgnoreCase};
}
constexpr TQRVShapeColumn Bool(std::u16string_view Name) { return {Name, dtBoolean, 0, 0, 0, false}; }
constexpr TQRVShapeColumn Int(std::u16string_view Name) { return {Name, dtInteger, 0, 0, 0, false}; }
constexpr TQRVShapeColumn Dec(std::u16string_view Name) { return {Name, dtDecimal, 0, 0, 2, false}; }
constexpr TQRVShapeColumn Stamp(std::u16string_view Name) { return {Name, dtTimestamp, 0, 0, 0, false}; }

// --- Tables, temporary tables, table privileges --------------------------

constexpr TQRVShapeColumn TablesColumns[] = {
    Text(u"Name", 40),           Clob(u"Description"),        Clob(u"Attributes"),
    Dec(u"Version"),             Bool(u"ReadOnly"),           Bool(u"Encrypted"),
    Int(u"RowSize"),             Int(u"IndexPageSize"),       Int(u"BlobBlockSize"),
    Int(u"PublishBlockSize"),    Int(u"PublishCompression"),  Int(u"MaxRowBufferSize"),
    Int(u"MaxIndexBufferSize"),  Int(u"MaxBlobBufferSize"),   Int(u"MaxPublishBufferSize"),
    Bool(u"Published"),          Stamp(u"PublishedOn"),       Text(u"PublishID", 60),
    Clob(u"CreateSQL", true),    Clob(u"DropSQL", true),
};
constexpr TQRVShapeColumn TemporaryTablesColumns[] = {
    Text(u"Name", 40),          Clob(u"Description"),        Clob(u"Attributes"),      Dec(u"Version"),
    Bool(u"ReadOnly"),          Bool(u"Encrypted"),          Int(u"RowSize"),          Int(u"IndexPageSize"),
    Int(u"BlobBlockSize"),      Int(u"MaxRowBufferSize"),    Int(u"MaxIndexBufferSize"), Int(u"MaxBlobBufferSize"),
};
constexpr TQRVShapeColumn TablePrivilegesColumns[] = {
    Text(u"Name", 40), Text(u"Privilege", 15), Text(u"GrantedTo", 40), Text(u"GrantedBy", 40),
};
constexpr TQRVShapeColumn TriggersColumns[] = {
    Text(u"TableName", 40),      Text(u"Name", 40),         Clob(u"Description"),    Text(u"ActionTime", 15),
    Text(u"ActionType", 15),     Clob(u"Condition"),        Clob(u"Definition"),     Bool(u"Enabled"),
    Int(u"OrdinalPos"),          Clob(u"CreateSQL", true),  Clob(u"DropSQL", true),
};

constexpr TQRVShapeIndex NameIndex[] = {{u"Name", u"Name"}};
constexpr TQRVShapeIndex NameGrantedToIndexes[] = {{u"Name", u"Name"}, {u"GrantedTo", u"GrantedTo"}};
constexpr TQRVShapeIndex TableNameNameIndexes[] = {{u"TableName", u"TableName"}, {u"Name", u"Name"}};

constexpr TQRVTableShape TablesShape{u"Tables", TablesColumns, NameIndex};
constexpr TQRVTableShape TemporaryTablesShape{u"TemporaryTables", TemporaryTablesColumns, NameIndex};
constexpr TQRVTableShape TablePrivilegesShape{u"TablePrivileges", TablePrivilegesColumns, NameGrantedToIndexes};
constexpr TQRVTableShape TriggersShape{u"Triggers", TriggersColumns, TableNameNameIndexes};

constexpr const TQRVTableShape* BuiltInShapes[] = {
    &TablesShape,
    &TemporaryTablesShape,
    &TablePrivilegesShape,
    &TriggersShape,
};

// Shapes other units registered; a deque keeps the found ones in place.
std::mutex RegisteredMutex;
std::deque<TQRVTableShape>& Registered() {
  static std::deque<TQRVTableShape> Shapes;
  return Shapes;
}

}  // namespace

std::span<const TQRVTableShape* const> BuiltInTableShapes() { return BuiltInShapes; }

void RegisterTableShape(const TQRVTableShape& Shape) {
  std::lock_guard<std::mutex> Lock(RegisteredMutex);
  Registered().push_back(Shape);
}

const TQRVTableShape* FindTableShape(std::u16string_view TableName) {
  {
    std::lock_guard<std::mutex> Lock(RegisteredMutex);
    const std::deque<TQRVTableShape>& Shapes = Registered();
    for (auto It = Shapes.rbegin(); It != Shapes.rend(); ++It)
      if (TextEqualsNoCase(It->TableName, TableName)) return &*It;
  }
  for (const TQRVTableShape* Shape : BuiltInShapes)
    if (TextEqualsNoCase(Shape->TableName, TableName)) return Shape;
  return nullptr;
}

void ApplyTableShape(const TQRVTableShape& Shape, TQRVCatalog* /*Catalog*/, TQRVBaseTable& Table) {
  Table.SetBlobBlockSize(GetMinBlobBlockSize(Table.ConfigCharacterSet()));
  Table.SetMaxRowBufferSize(4096);
  Table.SetMaxIndexBufferSize(8192);
  Table.SetMaxBlobBufferSize(4096);
  TQRVColumns& Columns = Table.Columns();
  for (const TQRVShapeColumn& Spec : Shape.Columns) {
    std::unique_ptr<TQRVConfigObject> Obj = Columns.GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(Spec.Name);
    Column->SetDataType(Spec.DataType);
    Column->SetSubType(Spec.SubType);
    Column->SetLength(Spec.Length);
    Column->SetScale(Spec.Scale);
    if (Spec.IgnoreCase)
      Column->SetCollation(static_cast<int32_t>(static_cast<uint32_t>(Column->Collation()) | CollationCaseInsensitive));
    Columns.Add(std::move(Obj));
  }
  TQRVIndexes& Indexes = Table.Indexes();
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
    Indexes.Add(std::move(Obj));
  }
}

void BuildTable(const TQRVConfigObjectsClass& Class, TQRVCatalog* Catalog, TQRVBaseTable& Table) {
  if (const TQRVTableShape* Shape = FindTableShape(Class.TableName)) ApplyTableShape(*Shape, Catalog, Table);
}

}  // namespace qrv
