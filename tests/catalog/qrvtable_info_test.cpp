/*
 * Checks the built-in information table shapes against the list the design gives, and the shape
 * registry behind them. InformationTableShapes holds the expected shape of each table as text.
 * CheckEveryShape walks every built-in shape, requires a listed entry for it, and builds the table
 * through the fixture's configuration and catalog. It then requires that each listed name was
 * seen, so a shape missing on either side fails. The same walk runs under two character sets,
 * which differ only in the minimum BLOB block passed in.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtable_info.h"
#include "foundation/qrvcollate.h"
#include "platform/qrvplatform_text.h"
#include "table_shape_test_util.h"
#include "table_test_util.h"

namespace qrv {
namespace {

// The information tables as the design lists them, one line each, in the
// notation of DescribeShape.
const std::map<std::string, std::string> InformationTableShapes = {
    {"ConfigObjects",
     "ParentName V40i, ParentType V30i, Name V40i, Type V30i, CreateSQL M, PostCreateSQL M, PreDropSQL M, DropSQL M "
     "[ParentName ParentType Name Type]"},
    {"ConfigDifference", "ParentName V40i, ParentType V30i, Name V40i, Type V30i, AlterSQL M "
                         "[ParentName ParentType Name Type]"},
    {"Dependencies",
     "ParentName V40i, ParentType V15i, Name V40i, Type V15i, DependentParentName V40i, DependentParentType V15i, "
     "DependentName V40i, DependentType V40i [ParentName ParentType Name Type DependentParentName "
     "DependentParentType DependentName DependentType]"},
    {"DataTypes", "Name V40i, Description M, BinarySize I [Name]"},
    {"Collations", "Name V40i, Description M [Name]"},
    {"Modules",
     "Name V40i, Description M, FilePath V255i, FileVersion V15i, FileDescription M, Type V30i, "
     "CharacterSet V30i, CreateSQL Mi, DropSQL Mi [Name]"},
    {"TextFilters", "Name V40i, Description M, Type V15i, ModuleName V255i, CreateSQL Mi, DropSQL Mi [Name]"},
    {"WordGenerators", "Name V40i, Description M, ModuleName V255i, CreateSQL Mi, DropSQL Mi [Name]"},
    {"Migrators", "Name V40i, Description M, ModuleName V255i, CreateSQL Mi, DropSQL Mi [Name]"},
    {"MigratorParams",
     "Name V40i, Mode V15i, Type V30i, Collation V40i, Length I, Precision I, Scale I, DefaultValue V60, "
     "OrdinalPos I [Name]"},
    {"MigratorTables", "Name V40i [Name]"},
    {"MigratorViews", "Name V40i [Name]"},
    {"MigratorFunctions", "Name V40i [Name]"},
    {"MigratorProcedures", "Name V40i [Name]"},
    {"Authorizations", "Name V40i, Description M, Attributes M, CreateSQL Mi, DropSQL Mi [Name]"},
    {"Users",
     "Name V40i, Password V40, PasswordLastChanged TS, Description M, Attributes M, CreateSQL Mi, DropSQL Mi "
     "[Name]"},
    {"Roles", "Name V40i, Description M, Attributes M, CreateSQL Mi, DropSQL Mi [Name]"},
    {"UserRoles", "Name V40i, GrantedTo V40i, GrantedBy V40i, CreateSQL Mi, DropSQL Mi [Name GrantedTo]"},
    {"Databases",
     "Name V40i, Description M, Attributes M, Path V255i, InMemory B, EncryptedCatalog B, DefaultCollation V40i, "
     "CatalogCharacterSet V30i, CatalogVersion D2, CreateSQL Mi, DropSQL Mi [Name]"},
    {"DatabasePrivileges", "Name V40i, Privilege V15i, GrantedTo V40i, GrantedBy V40i [Name GrantedTo]"},
    {"StorePrivileges", "Name V40i, Privilege V15i, GrantedTo V40i, GrantedBy V40i [Name GrantedTo]"},
    {"TablePrivileges", "Name V40i, Privilege V15i, GrantedTo V40i, GrantedBy V40i [Name GrantedTo]"},
    {"Jobs",
     "Name V40i, Description M, Attributes M, Version D2, Category V15i, UserName V40i, StartDate DT, EndDate DT, "
     "Type V15i, Interval I, Days V60i, DayNumber I, DayOfMonth V15i, Months V60i, StartTime TM, EndTime TM, "
     "Definition M, LastRun TS, NextRun TS, Enabled B, CreateSQL Mi, DropSQL Mi [Name]"},
    {"Stores",
     "Name V40i, Description M, Attributes M, Type V15i, Path V255i, Address V16i, Host V60i, Port I, "
     "Service V60i, UserName V40i, Password V60, RemoteStore V40i, Signature V60, Encrypted B, "
     "EncryptionPassword V60, Compression I, Timeout I, Ping B, PingInterval I, CreateSQL Mi, DropSQL Mi [Name]"},
    {"Files", "Name V255i, CreatedOn TS, ModifiedOn TS, Size BI [Name CreatedOn ModifiedOn]"},
    {"TableColumns",
     "TableName V40i, Name V40i, Description M, Type V30i, Collation V40i, Length I, Precision I, Scale I, "
     "BlobCompression I, Nullable B, ErrorCode I, ErrorMessage M, Generated B, GeneratedWhen V15i, "
     "GenerateExpr M, Identity B, IdentitySeed I, IdentityIncrement I, Computed B, ComputeExpr M, DefaultExpr M, "
     "OrdinalPos I, CreateSQL Mi, DropSQL Mi [TableName Name]"},
    {"Indexes",
     "TableName V40i, Name V40i, Description M, Type V15i, OwnerConstraint V40i, IndexedWordLength I, "
     "FilterTypeColumn V40i, WordGenerator V40i, CreateSQL Mi, DropSQL Mi [TableName Name Type]"},
    {"IndexColumns",
     "TableName V40i, IndexName V40i, ColumnName V40i, Descending B, Collation V40i, OrdinalPos I "
     "[TableName IndexName ColumnName]"},
    {"Constraints",
     "TableName V40i, Name V40i, Description M, Type V15i, EnforcingIndex V40i, TargetTable V40i, "
     "TargetTableConstraint V40i, UpdateAction V15i, DeleteAction V15i, CheckExpr M, ErrorCode I, "
     "ErrorMessage M, CreateSQL Mi, DropSQL Mi [TableName Name Type TargetTable]"},
    {"ConstraintColumns",
     "TableName V40i, ConstraintName V40i, ColumnName V40i, OrdinalPos I [TableName ConstraintName ColumnName]"},
    {"TriggerColumns",
     "TableName V40i, TriggerName V40i, ColumnName V40i, OrdinalPos I [TableName TriggerName ColumnName]"},
    {"Triggers",
     "TableName V40i, Name V40i, Description M, ActionTime V15i, ActionType V15i, Condition M, Definition M, "
     "Enabled B, OrdinalPos I, CreateSQL Mi, DropSQL Mi [TableName Name]"},
    {"Tables",
     "Name V40i, Description M, Attributes M, Version D2, ReadOnly B, Encrypted B, RowSize I, IndexPageSize I, "
     "BlobBlockSize I, PublishBlockSize I, PublishCompression I, MaxRowBufferSize I, MaxIndexBufferSize I, "
     "MaxBlobBufferSize I, MaxPublishBufferSize I, Published B, PublishedOn TS, PublishID V60i, CreateSQL Mi, "
     "DropSQL Mi [Name]"},
    {"TemporaryTables",
     "Name V40i, Description M, Attributes M, Version D2, ReadOnly B, Encrypted B, RowSize I, IndexPageSize I, "
     "BlobBlockSize I, MaxRowBufferSize I, MaxIndexBufferSize I, MaxBlobBufferSize I [Name]"},
    // The server's information: 16, 12, 10, 10, 7 and 14 columns.
    {"LogEvents",
     "Category V15i, Function V40i, ErrorCode I, Description M, LogTimeStamp TS, Version D2, Build I, "
     "ProductType V40i, User V40i, Process V40i, ThreadID I, SessionID I, SessionName V40i, SessionDescription M, "
     "IPAddress V16i, Encrypted B [Category Version User Process]"},
    {"Backups",
     "Name V255i, Description M, DatabaseName V40i, DatabasePath V255i, CreatedOn TS, CreatedBy V40, "
     "CompressionLevel I, Size BI, IncludesCatalog B, CatalogVersion D2, NumTables I, Tables M [Name CreatedOn]"},
    {"Updates",
     "Name V255i, Description M, DatabaseName V40i, DatabasePath V255i, CreatedOn TS, CreatedBy V40, "
     "CompressionLevel I, Size BI, NumTables I, Tables M [Name CreatedOn]"},
    {"ServerSessions",
     "ID I, Name V40i, Description M, Created TS, LastConnected TS, Connected B, Encrypted B, IPAddress V16i, "
     "User V40i, Process V40i [ID Name]"},
    {"ServerSessionLocks",
     "SessionID I, SessionName V40i, DatabaseName V40i, ObjectName V40i, ObjectType V15i, LockType V15i, "
     "Number I [SessionID SessionName DatabaseName]"},
    {"ServerSessionStatistics",
     "SessionID I, SessionName V40i, DatabaseName V40i, TableName V40i, BufferMgr V40i, MaxBufferSize I, "
     "CurrentBufferSize I, Hits BI, Misses BI, HitRatio D2, Reads BI, BytesRead BI, Writes BI, BytesWritten BI "
     "[SessionID SessionName DatabaseName TableName]"},
};

// Fixture that passes its character set to TableFixture, which supplies the Config and Catalog
// used to build tables.
class InformationTables : public test::TableFixture {
 protected:
  explicit InformationTables(int32_t CharacterSet = 0) : TableFixture(CharacterSet) {}

  // MinimumBlobBlock goes to CheckShapeBuilds with each shape. It is the only input that differs
  // between the two fixtures that call this helper.
  void CheckEveryShape(int32_t MinimumBlobBlock) {
    // Records the names of the built-in shapes met during the walk. operator[] on a name never met
    // yields false, and the reverse check at the end relies on this.
    std::map<std::string, bool> Seen;
    for (const TQRVTableShape* Shape : BuiltInTableShapes()) {
      // Shape names are UTF-16, while the expected list is keyed by UTF-8 strings, so each name is
      // converted before lookup.
      const std::string Name = platform::Utf16ToUtf8(std::u16string(Shape->TableName));
      SCOPED_TRACE(Name);
      // Marked before the assertions, so a shape that fails below still counts as present in the
      // reverse check.
      Seen[Name] = true;
      auto Want = InformationTableShapes.find(Name);
      // ASSERT ends this helper at the first unlisted shape, so any shapes after it go unchecked
      // in that run.
      ASSERT_NE(Want, InformationTableShapes.end()) << "a shape the design does not list";
      // Builds the table from the named shape and compares the result with the listed text, using
      // the given BLOB block minimum.
      test::CheckShapeBuilds(Config, Catalog, Shape->TableName, Want->second, MinimumBlobBlock);
      // Lookup by the shape's own name must return this very entry, not another shape of the same
      // name.
      EXPECT_EQ(FindTableShape(Shape->TableName), Shape);
    }
    // Reverse direction: a listed table that has no built-in shape fails here with its name in the
    // message.
    for (const auto& [Name, Text] : InformationTableShapes) EXPECT_TRUE(Seen[Name]) << Name << " has no shape";
  }
};

// 64 is the minimum BLOB block expected under the default character set 0.
TEST_F(InformationTables, EveryShapeBuildsThroughDynamicCreation) { CheckEveryShape(64); }

class UnicodeInformationTables : public InformationTables {
 protected:
  // Runs every check with character set 1, for which the expected minimum BLOB block is 128.
  UnicodeInformationTables() : InformationTables(1) {}
};

TEST_F(UnicodeInformationTables, EveryShapeBuildsWithTheUnicodeBlobMinimum) { CheckEveryShape(128); }

// The listing gives CreatedBy as V40 and DatabaseName as V40i. Here that shows up in their
// collations: a change of case is a mismatch in CreatedBy and a match in DatabaseName.
TEST_F(InformationTables, BackupsAreSearchedByCreatorWithCaseAndByDatabaseWithout) {
  // Names the shape to load, so dynamic creation builds the Backups columns from it.
  const TQRVConfigObjectsClass Class{u"Backups"};
  TQRVBaseTable Table(&Config, &Catalog);
  Table.SetName(u"Backups");
  // The load class, then the flag, then the check: the columns looked up below exist only once
  // CheckDynamicCreation has run.
  Table.SetTableLoadClass(&Class);
  Table.SetDynamicCreation(true);
  Table.CheckDynamicCreation();
  // Compares two strings under the named column's own collation and returns true only when they
  // compare equal.
  auto Matches = [&](std::u16string_view Column, std::u16string_view Stored, std::u16string_view Searched) {
    auto* Found = static_cast<TQRVColumn*>(Table.Columns().FindByName(Column, true));
    return CompareTextCollated(static_cast<uint32_t>(Found->Collation()), Stored, Searched) == 0;
  };
  // Admin and ADMIN differ in CreatedBy, so the creator is matched with case.
  EXPECT_FALSE(Matches(u"CreatedBy", u"Admin", u"ADMIN"));
  EXPECT_TRUE(Matches(u"CreatedBy", u"Admin", u"Admin"));
  // Vostrel and VOSTREL match in DatabaseName, so the database is matched without case.
  EXPECT_TRUE(Matches(u"DatabaseName", u"Vostrel", u"VOSTREL"));
}

TEST_F(InformationTables, UnknownNamesHaveNoShapeAndRegisteredOnesAreFound) {
  // An unknown name yields a null pointer rather than an error.
  EXPECT_EQ(FindTableShape(u"NoSuchTable"), nullptr);
  // Lowercase tables finds the built-in Tables shape.
  EXPECT_NE(FindTableShape(u"tables"), nullptr) << "names compare ignoring case";
  // Static storage keeps the column and index arrays alive after this test returns, for as long as
  // the registered shape may refer to them.
  static constexpr TQRVShapeColumn Columns[] = {{u"Name", 1, 0, 40, 0, true}};
  static constexpr TQRVShapeIndex Indexes[] = {{u"Name", u"Name"}};
  // A registered shape is found afterwards like a built-in one, by name with case ignored.
  RegisterTableShape({u"TestOnlyShape", Columns, Indexes});
  const TQRVTableShape* Found = FindTableShape(u"TESTONLYSHAPE");
  ASSERT_NE(Found, nullptr);
  // The found shape carries the single column it was registered with.
  EXPECT_EQ(Found->Columns.size(), 1u);
}

}  // namespace
}  // namespace qrv
