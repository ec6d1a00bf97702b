// Shapes of the system information tables. Every collection class that
// backs a table of the Information or Configuration database names its
// table (TQRVConfigObjectsClass::TableName); the shape of that table is
// a row of data here: its columns after the hidden "__RowID" and its
// one-column indexes. BuildTable gives a table that already has its
// hidden column and key the common storage settings (BLOB block at the
// character set's minimum, row buffer 4096, index buffer 8192, BLOB
// buffer 4096), the columns in order and the indexes.
//
// Units that own further information tables describe them the same way
// and register them once with RegisterTableShape.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qrv {

class TQRVBaseTable;
class TQRVCatalog;
struct TQRVConfigObjectsClass;

// One column of a shape. Character columns (1) are variable-length;
// IgnoreCase makes character and character large-object columns compare
// ignoring case.
struct TQRVShapeColumn {
  std::u16string_view Name;
  int32_t DataType = 0;
  int32_t SubType = 0;
  int32_t Length = 0;
  int32_t Scale = 0;
  bool IgnoreCase = false;
};

// An ordinary (type 0) index on one column.
struct TQRVShapeIndex {
  std::u16string_view Name;
  std::u16string_view ColumnName;
};

struct TQRVTableShape {
  std::u16string_view TableName;
  std::span<const TQRVShapeColumn> Columns;
  std::span<const TQRVShapeIndex> Indexes;
};

// The shape of the information table named TableName (ignoring case);
// null when none is known.
const TQRVTableShape* FindTableShape(std::u16string_view TableName);
// Every shape this unit knows, in a fixed order (for tests and listings).
std::span<const TQRVTableShape* const> BuiltInTableShapes();
// Adds a shape of another unit; a later shape of the same name wins.
void RegisterTableShape(const TQRVTableShape& Shape);

// Applies Shape to Table: storage settings, columns, indexes.
void ApplyTableShape(const TQRVTableShape& Shape, TQRVCatalog* Catalog, TQRVBaseTable& Table);
// Appends Shape's columns and then its indexes to Table, nothing else.
void AddShapeColumnsAndIndexes(const TQRVTableShape& Shape, TQRVBaseTable& Table);
// The class-level BuildTable: the shape of Class's table name; nothing
// when no shape is known.
void BuildTable(const TQRVConfigObjectsClass& Class, TQRVCatalog* Catalog, TQRVBaseTable& Table);

}  // namespace qrv
