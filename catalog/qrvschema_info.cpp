/*
 * Builds the column and index shapes of the schema, view and routine information tables and hands
 * them to the table-shape registry. Ten shapes are written out here as constexpr arrays. Five more
 * copy the column and index spans of a built-in shape, which is looked up by name.
 * SchemaTableShapes puts both groups into one array the first time it is called: the written-out
 * shapes first, in OwnShapes order, then the copied ones in Borrowed order.
 * RegisterSchemaTableShapes passes each entry of that array to RegisterTableShape once per
 * process.
 */
#include "catalog/qrvschema_info.h"

#include <array>
#include <mutex>
#include <string_view>

#include "foundation/qrvtype.h"

namespace qrv {

namespace {

// Character columns ignore case unless the shape says otherwise; CLOBs
// keep it unless they are SQL texts.
constexpr TQRVShapeColumn Text(std::u16string_view Name, int32_t Length) {
  // The last field is the case flag from the comment above: it is true for text, false for CLOBs,
  // and set again for SQL texts.
  return {Name, dtCharacter, subVariable, Length, 0, true};
}
constexpr TQRVShapeColumn Clob(std::u16string_view Name) { return {Name, dtLargeObject, subCLOB, 0, 0, false}; }
// Sql differs from Clob only in that last flag.
constexpr TQRVShapeColumn Sql(std::u16string_view Name) { return {Name, dtLargeObject, subCLOB, 0, 0, true}; }
constexpr TQRVShapeColumn Bool(std::u16string_view Name) { return {Name, dtBoolean, 0, 0, 0, false}; }
constexpr TQRVShapeColumn Int(std::u16string_view Name) { return {Name, dtInteger, 0, 0, 0, false}; }
constexpr TQRVShapeColumn Version(std::u16string_view Name) { return {Name, dtDecimal, 0, 0, 2, false}; }

constexpr TQRVShapeIndex ByName[] = {{u"Name", u"Name"}};
// The owner's name comes first, so a routine's parameters sort together, by name within each
// routine.
constexpr TQRVShapeIndex ByProcedure[] = {{u"ProcedureName", u"ProcedureName"}, {u"Name", u"Name"}};
constexpr TQRVShapeIndex ByFunction[] = {{u"FunctionName", u"FunctionName"}, {u"Name", u"Name"}};
constexpr TQRVShapeIndex ByView[] = {{u"ViewName", u"ViewName"}, {u"Name", u"Name"}};
constexpr TQRVShapeIndex ByViewIndexColumn[] = {
    {u"ViewName", u"ViewName"}, {u"IndexName", u"IndexName"}, {u"ColumnName", u"ColumnName"}};

constexpr TQRVShapeColumn SchemaColumns[] = {Text(u"Name", 40), Clob(u"Description")};

// Procedures and functions share their first eight columns.
#define QRV_ROUTINE_COLUMNS                                                                                 \
  Text(u"Name", 40), Clob(u"Description"), Clob(u"Attributes"), Version(u"Version"),                       \
      Text(u"Implementation", 15), Clob(u"Definition"), Text(u"ModuleName", 60), Int(u"NumParams")
// Eight shared columns plus two SQL texts give 10 columns. Functions add five type columns before
// their SQL texts, giving 15.
constexpr TQRVShapeColumn ProceduresColumns[] = {QRV_ROUTINE_COLUMNS, Sql(u"CreateSQL"), Sql(u"DropSQL")};
constexpr TQRVShapeColumn FunctionsColumns[] = {
    QRV_ROUTINE_COLUMNS, Text(u"Type", 30), Text(u"Collation", 40), Int(u"Length"), Int(u"Precision"),
    Int(u"Scale"),       Sql(u"CreateSQL"), Sql(u"DropSQL")};
#undef QRV_ROUTINE_COLUMNS

// Only the first column's name depends on Owner, so the procedure and function parameter tables
// differ in that column alone. Each has 10 columns.
#define QRV_PARAM_COLUMNS(Owner)                                                                            \
  Text(Owner, 40), Text(u"Name", 40), Clob(u"Description"), Text(u"Mode", 15), Text(u"Type", 30),          \
      Text(u"Collation", 40), Int(u"Length"), Int(u"Precision"), Int(u"Scale"), Int(u"OrdinalPos")
constexpr TQRVShapeColumn ProcedureParamsColumns[] = {QRV_PARAM_COLUMNS(u"ProcedureName")};
constexpr TQRVShapeColumn FunctionParamsColumns[] = {QRV_PARAM_COLUMNS(u"FunctionName")};
#undef QRV_PARAM_COLUMNS

constexpr TQRVShapeColumn ViewsColumns[] = {
    Text(u"Name", 40),    Clob(u"Description"), Clob(u"Attributes"), Version(u"Version"), Clob(u"Definition"),
    Bool(u"Updateable"), Bool(u"WithCheck"),   Sql(u"CreateSQL"),   Sql(u"DropSQL")};
// A subset of the Views columns: no attributes, version, check option or SQL texts.
constexpr TQRVShapeColumn TemporaryViewsColumns[] = {
    Text(u"Name", 40), Clob(u"Description"), Clob(u"Definition"), Bool(u"Updateable")};
constexpr TQRVShapeColumn ViewColumnsColumns[] = {
    Text(u"ViewName", 40), Text(u"Name", 40), Text(u"Origin", 120), Text(u"Type", 30), Text(u"Collation", 40),
    Int(u"Length"),        Int(u"Precision"), Int(u"Scale"),        Int(u"OrdinalPos")};
constexpr TQRVShapeColumn ViewIndexesColumns[] = {
    Text(u"ViewName", 40), Text(u"Name", 40), Clob(u"Description"), Text(u"Type", 15), Sql(u"CreateSQL"),
    Sql(u"DropSQL")};
constexpr TQRVShapeColumn ViewIndexColumnsColumns[] = {
    Text(u"ViewName", 40),   Text(u"IndexName", 40), Text(u"ColumnName", 40),
    Bool(u"Descending"),     Text(u"Collation", 40), Int(u"OrdinalPos")};

// The tables whose columns are the configuration's own under another name.
struct TBorrowedShape {
  std::u16string_view TableName;
  std::u16string_view From;
};
// Each entry names the table to create and the built-in shape whose columns and indexes it reuses.
constexpr TBorrowedShape Borrowed[] = {
    {u"SchemaObjects", u"ConfigObjects"},        {u"SchemaDifference", u"ConfigDifference"},
    {u"ViewPrivileges", u"TablePrivileges"},     {u"ProcedurePrivileges", u"TablePrivileges"},
    {u"FunctionPrivileges", u"TablePrivileges"},
};

constexpr TQRVTableShape OwnShapes[] = {
    {u"Schema", SchemaColumns, ByName},
    {u"Views", ViewsColumns, ByName},
    {u"TemporaryViews", TemporaryViewsColumns, ByName},
    {u"ViewColumns", ViewColumnsColumns, ByView},
    {u"ViewIndexes", ViewIndexesColumns, ByView},
    {u"ViewIndexColumns", ViewIndexColumnsColumns, ByViewIndexColumn},
    {u"Procedures", ProceduresColumns, ByName},
    {u"Functions", FunctionsColumns, ByName},
    {u"ProcedureParams", ProcedureParamsColumns, ByProcedure},
    {u"FunctionParams", FunctionParamsColumns, ByFunction},
};

// 10 written-out shapes plus 5 borrowed ones give 15.
constexpr size_t ShapeCount = std::size(OwnShapes) + std::size(Borrowed);

std::array<TQRVTableShape, ShapeCount> BuildShapes() {
  std::array<TQRVTableShape, ShapeCount> Shapes{};
  size_t N = 0;
  for (const TQRVTableShape& Shape : OwnShapes) Shapes[N++] = Shape;
  for (const TBorrowedShape& Entry : Borrowed) {
    // The built-in shapes live as long as the program.
    const TQRVTableShape* From = FindTableShape(Entry.From);
    // If no shape has that name, the table is still listed under its own name, but with no columns
    // and no indexes.
    Shapes[N++] = From != nullptr ? TQRVTableShape{Entry.TableName, From->Columns, From->Indexes}
                                  : TQRVTableShape{Entry.TableName, {}, {}};
  }
  return Shapes;
}

}  // namespace

std::span<const TQRVTableShape> SchemaTableShapes() {
  // This function-local static is built once, on the first call. Every later call returns a span
  // over the same array.
  static const std::array<TQRVTableShape, ShapeCount> Shapes = BuildShapes();
  return Shapes;
}

void RegisterSchemaTableShapes() {
  static std::once_flag Once;
  // call_once makes repeat or concurrent calls register nothing a second time.
  std::call_once(Once, [] {
    for (const TQRVTableShape& Shape : SchemaTableShapes()) RegisterTableShape(Shape);
  });
}

}  // namespace qrv
