// Shapes of the information tables of schemas, views and routines:
// "Schema", "SchemaObjects", "SchemaDifference", "Views",
// "TemporaryViews", "ViewColumns", "ViewIndexes", "ViewIndexColumns",
// "ViewPrivileges", "Procedures", "Functions", "ProcedureParams",
// "FunctionParams", "ProcedurePrivileges" and "FunctionPrivileges". The
// selection, difference and privilege tables take the columns of the
// configuration's own ("ConfigObjects", "ConfigDifference",
// "TablePrivileges") under their own names.
//
// The schema unit registers them with RegisterTableShape before any
// catalog exists, so BuildTable finds them by the collections' table
// names like the built-in ones.
#pragma once

#include <span>

#include "catalog/qrvtable_info.h"

namespace qrv {

// Every shape of this unit, in a fixed order.
std::span<const TQRVTableShape> SchemaTableShapes();
// Registers them once; later calls do nothing.
void RegisterSchemaTableShapes();

}  // namespace qrv
