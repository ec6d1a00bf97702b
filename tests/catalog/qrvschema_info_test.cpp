// The information tables of schemas, views and routines: their shapes
// are known as soon as the catalog code is, and build like the
// configuration's own.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvschema_info.h"
#include "catalog/qrvtable_info.h"
#include "catalog/qrvview.h"
#include "platform/qrvplatform_text.h"
#include "table_shape_test_util.h"
#include "table_test_util.h"

namespace qrv {
namespace {

// One entry per information table: its columns in order and, in brackets, its key columns, as
// compared by CheckShapeBuilds.
const std::map<std::string, std::string> Expected = {
    {"Schema", "Name V40i, Description M [Name]"},
    {"SchemaObjects",
     "ParentName V40i, ParentType V30i, Name V40i, Type V30i, CreateSQL M, PostCreateSQL M, PreDropSQL M, DropSQL M "
     "[ParentName ParentType Name Type]"},
    {"SchemaDifference", "ParentName V40i, ParentType V30i, Name V40i, Type V30i, AlterSQL M "
                         "[ParentName ParentType Name Type]"},
    {"Views",
     "Name V40i, Description M, Attributes M, Version D2, Definition M, Updateable B, WithCheck B, CreateSQL Mi, "
     "DropSQL Mi [Name]"},
    {"TemporaryViews", "Name V40i, Description M, Definition M, Updateable B [Name]"},
    {"ViewColumns",
     "ViewName V40i, Name V40i, Origin V120i, Type V30i, Collation V40i, Length I, Precision I, Scale I, "
     "OrdinalPos I [ViewName Name]"},
    {"ViewIndexes", "ViewName V40i, Name V40i, Description M, Type V15i, CreateSQL Mi, DropSQL Mi [ViewName Name]"},
    {"ViewIndexColumns",
     "ViewName V40i, IndexName V40i, ColumnName V40i, Descending B, Collation V40i, OrdinalPos I "
     "[ViewName IndexName ColumnName]"},
    {"ViewPrivileges", "Name V40i, Privilege V15i, GrantedTo V40i, GrantedBy V40i [Name GrantedTo]"},
    {"Procedures",
     "Name V40i, Description M, Attributes M, Version D2, Implementation V15i, Definition M, ModuleName V60i, "
     "NumParams I, CreateSQL Mi, DropSQL Mi [Name]"},
    {"Functions",
     "Name V40i, Description M, Attributes M, Version D2, Implementation V15i, Definition M, ModuleName V60i, "
     "NumParams I, Type V30i, Collation V40i, Length I, Precision I, Scale I, CreateSQL Mi, DropSQL Mi [Name]"},
    {"ProcedureParams",
     "ProcedureName V40i, Name V40i, Description M, Mode V15i, Type V30i, Collation V40i, Length I, Precision I, "
     "Scale I, OrdinalPos I [ProcedureName Name]"},
    {"FunctionParams",
     "FunctionName V40i, Name V40i, Description M, Mode V15i, Type V30i, Collation V40i, Length I, Precision I, "
     "Scale I, OrdinalPos I [FunctionName Name]"},
    {"ProcedurePrivileges", "Name V40i, Privilege V15i, GrantedTo V40i, GrantedBy V40i [Name GrantedTo]"},
    {"FunctionPrivileges", "Name V40i, Privilege V15i, GrantedTo V40i, GrantedBy V40i [Name GrantedTo]"},
};

class SchemaInformationTables : public test::TableFixture {
 protected:
  // Character set 0 by default; the Unicode subclass passes 1.
  explicit SchemaInformationTables(int32_t CharacterSet = 0) : TableFixture(CharacterSet) {}

  // Checks both ways. A registered shape missing from Expected fails the ASSERT, and a listed
  // table that has no shape fails the check after the loop.
  void CheckEveryShape(int32_t MinimumBlobBlock) {
    std::map<std::string, bool> Seen;
    for (const TQRVTableShape& Shape : SchemaTableShapes()) {
      const std::string Name = platform::Utf16ToUtf8(std::u16string(Shape.TableName));
      SCOPED_TRACE(Name);
      Seen[Name] = true;
      auto Want = Expected.find(Name);
      ASSERT_NE(Want, Expected.end()) << "a shape the design does not list";
      // Registered before any test made a catalog.
      const TQRVTableShape* Found = FindTableShape(Shape.TableName);
      ASSERT_NE(Found, nullptr);
      EXPECT_EQ(Found->Columns.data(), Shape.Columns.data());
      // MinimumBlobBlock is passed on unchanged: 64 for character set 0 and 128 for the Unicode
      // fixture.
      test::CheckShapeBuilds(Config, Catalog, Shape.TableName, Want->second, MinimumBlobBlock);
    }
    for (const auto& [Name, Text] : Expected) EXPECT_TRUE(Seen[Name]) << Name << " has no shape";
  }
};

TEST_F(SchemaInformationTables, EveryShapeBuildsThroughDynamicCreation) { CheckEveryShape(64); }

class UnicodeSchemaInformationTables : public SchemaInformationTables {
 protected:
  UnicodeSchemaInformationTables() : SchemaInformationTables(1) {}
};

TEST_F(UnicodeSchemaInformationTables, EveryShapeBuildsWithTheUnicodeBlobMinimum) { CheckEveryShape(128); }

// Each collection class names its table, and that name has a registered shape. The index printed
// with a failure is the case's position in Cases.
TEST(SchemaInformationTableNames, TheCollectionsNameTheirTables) {
  struct Case {
    const TQRVConfigObjectsClass& Class;
    const char16_t* Name;
  };
  const Case Cases[] = {
      {TQRVSchemas::ClassType(), u"Schema"},
      {TQRVSchemaObjects::ClassType(), u"SchemaObjects"},
      {TQRVSchemaDifference::ClassType(), u"SchemaDifference"},
      {TQRVViews::ClassType(), u"Views"},
      {TQRVTemporaryViews::ClassType(), u"TemporaryViews"},
      {TQRVViewColumns::ClassType(), u"ViewColumns"},
      {TQRVViewIndexes::ClassType(), u"ViewIndexes"},
      {TQRVViewIndexColumns::ClassType(), u"ViewIndexColumns"},
      {TQRVViewPrivileges::ClassType(), u"ViewPrivileges"},
      {TQRVProcedures::ClassType(), u"Procedures"},
      {TQRVFunctions::ClassType(), u"Functions"},
      {TQRVProcedureParams::ClassType(), u"ProcedureParams"},
      {TQRVFunctionParams::ClassType(), u"FunctionParams"},
      {TQRVProcedurePrivileges::ClassType(), u"ProcedurePrivileges"},
      {TQRVFunctionPrivileges::ClassType(), u"FunctionPrivileges"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(C.Class.GetTableName(), C.Name);
    EXPECT_NE(FindTableShape(C.Class.TableName), nullptr) << &C - Cases;
  }
  // Registering again changes nothing.
  RegisterSchemaTableShapes();
  // SchemaTableShapes()[6] is the Procedures shape; a second registration leaves the registry on
  // that same column data.
  EXPECT_EQ(FindTableShape(u"Procedures")->Columns.data(), SchemaTableShapes()[6].Columns.data());
}

}  // namespace
}  // namespace qrv
