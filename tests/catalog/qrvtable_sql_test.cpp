// The scripts a table renders: CREATE TABLE with its storage clauses, the
// statements around tables caught in mutual foreign keys, DROP TABLE, and
// the ALTER script against a newer definition of the same table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "catalog/catalog_root_test_util.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtrigger.h"
#include "catalog/table_test_util.h"

namespace qrv {
namespace {

using test::Utf8;

using Build = test::TableBuilder;

// Storage clauses that a table left at its defaults writes after the closing parenthesis of its
// CREATE TABLE. They are one per line, with CR LF between them and none after the last, and tests
// append them to the column list they expect.
constexpr std::u16string_view DefaultTableClauses =
    u"VERSION 1.00\r\nREADWRITE\r\nUNENCRYPTED\r\nINDEX PAGE SIZE 4096\r\nBLOB BLOCK SIZE 512\r\n"
    u"PUBLISH BLOCK SIZE 512\r\nPUBLISH COMPRESSION 0\r\nMAX ROW BUFFER SIZE 32768\r\n"
    u"MAX INDEX BUFFER SIZE 65536\r\nMAX BLOB BUFFER SIZE 32768\r\nMAX PUBLISH BUFFER SIZE 32768";

// Catalog, from the fixture, holds each old definition and Newer holds the new one, both sharing
// Config, so a table and its newer form can both be named T in separate catalogs.
class TableScripts : public test::CatalogRootFixture {
 protected:
  TableScripts() { Newer.SetVersion(CurrentConfigVersion); }

  // A table of Integer columns in Where's Default schema, with the hidden
  // key when it declares none.
  static TQRVBaseTable* NewTable(TQRVCatalog& Where, std::u16string_view Name,
                                 std::initializer_list<const char16_t*> Columns) {
    TQRVSchema& Schema = *Where.DefaultSchema();
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Tables().GetNewObject();
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(Name);
    // System columns are created before the declared ones, and none of the scripts below list
    // them.
    Table->CreateSystemColumns();
    // Type 6 with zero length and scale, which every script below renders as INTEGER.
    for (const char16_t* Column : Columns) Build::AddColumn(*Table, Column, 6, 0, 0);
    // The lock slot comes from the catalog the table goes into, before Add takes ownership of the
    // object; the returned raw pointer stays owned by the schema's table list.
    Table->SetLockSlot(Where.GetNewVirtualTableLockSlot());
    Schema.Tables().Add(std::move(Obj));
    return Table;
  }

  static TQRVTrigger* AddTrigger(TQRVBaseTable& Table, std::u16string_view Name) {
    std::unique_ptr<TQRVConfigObject> Obj = Table.Triggers().GetNewObject();
    auto* Trigger = static_cast<TQRVTrigger*>(Obj.get());
    Trigger->SetName(Name);
    Trigger->SetActionTime(tatAfter);
    Trigger->SetActionType(ttyInsert);
    Trigger->Definition().SetExpression(u"CREATE TRIGGER head\r\nBEGIN\r\nEND");
    // Add returns the stored object, cast back so callers can use it as a trigger.
    return static_cast<TQRVTrigger*>(Table.Triggers().Add(std::move(Obj)));
  }

  // The script that turns Old into New, with ";" between statements.
  static std::u16string Alter(TQRVBaseTable& Old, TQRVBaseTable& New) {
    // BuildAlterSQL must run before GetAlterSQL, which returns the script just built; in atAlter
    // scripts the separator follows every statement, the last included.
    Old.BuildAlterSQL(atAlter, &New, u';');
    return Old.GetAlterSQL();
  }

  // Holds the newer definitions compared against those in Catalog.
  TQRVCatalog Newer{&Config};
};

TEST_F(TableScripts, CreateTableOfADefaultTableListsItsColumnsAndEveryStorageClause) {
  TQRVBaseTable* T = NewTable(Catalog, u"T", {u"A", u"B"});
  // With no key declared, the check leaves the script unchanged: the expected text lists only A
  // and B.
  T->CheckForPrimaryKeyConstraint();
  EXPECT_EQ(Utf8(T->GetCreateSQL(true, false)),
            Utf8(u"CREATE TABLE \"T\"\r\n(\r\n\"A\" INTEGER,\r\n\"B\" INTEGER\r\n)\r\n" + std::u16string(DefaultTableClauses)));
  // Neither the single DROP statement nor its atDrop script carries the separator passed in.
  EXPECT_EQ(T->GetDropSQL(false, false), u"DROP TABLE \"T\"");
  T->BuildAlterSQL(atDrop, nullptr, u';');
  EXPECT_EQ(T->GetAlterSQL(), u"DROP TABLE \"T\"");

  TQRVBaseTable* Q = NewTable(Catalog, u"Notes", {u"A"});
  // Trailing CR LF and spaces are dropped and the apostrophe is doubled, giving 'Bob''s table'.
  Q->SetDescription(u"Bob's table\r\n  ");
  Q->SetAttributes(u"kind='x'");
  Q->SetReadOnly(true);
  Q->SetEncrypted(true);
  Q->SetMaxBlobBufferSize(8192);
  const std::u16string Text = Q->GetCreateSQL(true, false);
  EXPECT_EQ(Text.rfind(u"CREATE TABLE \"Notes\"\r\n(\r\n\"A\" INTEGER\r\n)\r\n", 0), 0u);
  // DESCRIPTION comes before VERSION, and READONLY and ENCRYPTED take the places of READWRITE and
  // UNENCRYPTED.
  EXPECT_NE(Text.find(u"\r\n)\r\nDESCRIPTION 'Bob''s table'\r\nVERSION 1.00\r\nREADONLY\r\nENCRYPTED\r\n"),
            std::u16string::npos)
      << Utf8(Text);
  EXPECT_NE(Text.find(u"\r\nMAX BLOB BUFFER SIZE 8192\r\n"), std::u16string::npos);
  // The last 25 characters are CR LF, the 11 of "ATTRIBUTES " and the 12 of the quoted value with
  // each quote doubled, so ATTRIBUTES ends the script.
  EXPECT_EQ(Text.substr(Text.size() - 25), u"\r\nATTRIBUTES 'kind=''x'''");
}

// P1 and P2 reference each other, so neither can be created with its foreign key in place while
// the other is missing; Leaf only references P1.
TEST_F(TableScripts, ConstraintsFollowTheFlagsAndMutualForeignKeysMoveToTheStatementsAround) {
  TQRVBaseTable* P1 = NewTable(Catalog, u"P1", {u"ID", u"R"});
  TQRVBaseTable* P2 = NewTable(Catalog, u"P2", {u"ID", u"R"});
  TQRVBaseTable* Leaf = NewTable(Catalog, u"Leaf", {u"ID", u"R"});
  Build::AddKey(*P1, ctPrimaryKey, u"PK1", {u"ID"});
  Build::AddKey(*P2, ctPrimaryKey, u"PK2", {u"ID"});
  Build::AddKey(*Leaf, ctPrimaryKey, u"PKL", {u"ID"});
  TQRVConstraint* FK1 = Build::AddForeignKey(*P1, u"FK1", {u"R"}, *P2, {u"ID"});
  Build::AddForeignKey(*P2, u"FK2", {u"R"}, *P1, {u"ID"});
  Build::AddForeignKey(*Leaf, u"FKL", {u"R"}, *P1, {u"ID"});
  const std::u16string Columns = u"CREATE TABLE \"P1\"\r\n(\r\n\"ID\" INTEGER,\r\n\"R\" INTEGER,\r\n";
  const std::u16string Key = u"CONSTRAINT \"PK1\" PRIMARY KEY (\"ID\")";
  const std::u16string Definition = FK1->GetDefinitionSQL(true);

  // With the first flag false the foreign key is left out of CREATE TABLE; true puts it after the
  // primary key, separated by a comma.
  EXPECT_EQ(P1->GetCreateSQL(false, false), Columns + Key + u"\r\n)\r\n" + std::u16string(DefaultTableClauses));
  EXPECT_EQ(P1->GetCreateSQL(true, false),
            Columns + Key + u",\r\nCONSTRAINT \"FK1\" " + Definition + u"\r\n)\r\n" + std::u16string(DefaultTableClauses));
  // The left-out key comes back as a separate ALTER TABLE after creation and is dropped by one
  // before the table goes.
  EXPECT_EQ(Utf8(P1->GetPostCreateSQL()), Utf8(u"ALTER TABLE \"P1\"\r\nADD CONSTRAINT \"FK1\" " + Definition));
  EXPECT_EQ(Utf8(P1->GetPreDropSQL()), "ALTER TABLE \"P1\"\r\nDROP CONSTRAINT \"FK1\"");
  EXPECT_EQ(P2->GetPostCreateSQL().rfind(u"ALTER TABLE \"P2\"\r\nADD CONSTRAINT \"FK2\" FOREIGN KEY", 0), 0u);
  EXPECT_EQ(Leaf->GetPostCreateSQL(), u"") << "a foreign key one way round needs no second statement";
  EXPECT_EQ(Leaf->GetPreDropSQL(), u"");
}

TEST_F(TableScripts, TheCreateScriptAddsPlainIndexesAndTriggersAsStatementsOfTheirOwn) {
  TQRVBaseTable* Keyed = NewTable(Catalog, u"Keyed", {u"ID", u"Code"});
  Build::AddKey(*Keyed, ctPrimaryKey, u"PK", {u"ID"});
  Build::AddKey(*Keyed, ctUnique, u"UQ", {u"Code"});
  Keyed->BuildAlterSQL(atCreate, nullptr, u';');
  // A primary and a unique key bring their indexes with them, so the atCreate script is the CREATE
  // TABLE alone, with no separator after it.
  EXPECT_EQ(Keyed->GetAlterSQL(), Keyed->GetCreateSQL(true, false)) << "key indexes come with their constraints";

  TQRVBaseTable* T = NewTable(Catalog, u"T", {u"A", u"B"});
  T->CheckForPrimaryKeyConstraint();
  TQRVIndex* ByA = Build::AddIndex(*T, u"ByA", u"A");
  TQRVIndex* ByB = Build::AddIndex(*T, u"ByB", u"B");
  TQRVTrigger* Audit = AddTrigger(*T, u"Audit");
  // Each plain index and the trigger follow as statements of their own, joined by the separator
  // and a blank line, with nothing after the last.
  T->BuildAlterSQL(atCreate, nullptr, u'!');
  EXPECT_EQ(Utf8(T->GetAlterSQL()),
            Utf8(T->GetCreateSQL(true, false) + u"!\r\n\r\n" + ByA->GetCreateSQL(false, false) + u"!\r\n\r\n" +
                 ByB->GetCreateSQL(false, false) + u"!\r\n\r\n" + Audit->GetCreateSQL(false, false)));
}

TEST_F(TableScripts, AlterScriptsJoinColumnAndConstraintClausesIntoOneStatement) {
  struct Case {
    const char* Change;
    std::function<void(TQRVBaseTable&)> Apply;
    const char16_t* Script;
  };
  // Both tables start as T with columns A and B; each case changes only New and gives the script
  // expected from Old.
  const Case Cases[] = {
      {"nothing", [](TQRVBaseTable&) {}, u""},
      {"a larger row buffer", [](TQRVBaseTable& New) { New.SetMaxRowBufferSize(65536); },
       u"ALTER TABLE \"T\"\r\nMAX ROW BUFFER SIZE 65536;"},
      {"a new column and a description",
       [](TQRVBaseTable& New) {
         // Column and table clauses share one ALTER TABLE: the column clause and DESCRIPTION are
         // split by CR LF only, with no comma.
         Build::AddColumn(New, u"N", 6, 0, 0);
         New.SetDescription(u"new");
       },
       u"ALTER TABLE \"T\"\r\nADD COLUMN \"N\" INTEGER\r\nDESCRIPTION 'new';"},
      {"a new column and an index on it",
       [](TQRVBaseTable& New) {
         Build::AddColumn(New, u"N", 6, 0, 0);
         // The index on the new column follows the ALTER TABLE that adds the column, as a second
         // statement.
         Build::AddIndex(New, u"ByN", u"N");
       },
       u"ALTER TABLE \"T\"\r\nADD COLUMN \"N\" INTEGER;\r\n\r\nCREATE INDEX \"ByN\" ON \"T\" (\"N\");"},
      {"two new columns",
       [](TQRVBaseTable& New) {
         // Two column clauses are joined by a comma and CR LF.
         Build::AddColumn(New, u"N", 6, 0, 0);
         Build::AddColumn(New, u"M", 6, 0, 0);
       },
       u"ALTER TABLE \"T\"\r\nADD COLUMN \"N\" INTEGER,\r\nADD COLUMN \"M\" INTEGER;"},
      {"a dropped column",
       [](TQRVBaseTable& New) { New.Columns().Remove(Build::ColumnOf(New, u"B")).reset(); },
       u"ALTER TABLE \"T\"\r\nDROP COLUMN \"B\";"},
      {"an index and a version",
       [](TQRVBaseTable& New) {
         Build::AddIndex(New, u"ByA", u"A");
         // Here the CREATE INDEX comes first and the ALTER TABLE carrying VERSION follows;
         // FromUnits(2) is written as 2.00.
         New.SetUserVersion(Currency::FromUnits(2));
       },
       u"CREATE INDEX \"ByA\" ON \"T\" (\"A\");\r\n\r\nALTER TABLE \"T\"\r\nVERSION 2.00;"},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Change);
    // Each case builds fresh tables in both catalogs and removes both at the end, so the next case
    // can reuse the name T.
    TQRVBaseTable* Old = NewTable(Catalog, u"T", {u"A", u"B"});
    Old->CheckForPrimaryKeyConstraint();
    TQRVBaseTable* New = NewTable(Newer, u"T", {u"A", u"B"});
    New->CheckForPrimaryKeyConstraint();
    K.Apply(*New);
    EXPECT_EQ(Utf8(Alter(*Old, *New)), Utf8(K.Script));
    EXPECT_EQ(Old->TableDifference().Count(), 0) << "the difference keeps nothing once rendered";
    // Remove hands back ownership and reset destroys the table.
    Default().Tables().Remove(Old).reset();
    Newer.DefaultSchema()->Tables().Remove(New).reset();
  }
}

TEST_F(TableScripts, TableClausesThatDifferAreWrittenInTheirOrderWithTheNewValues) {
  TQRVBaseTable* Old = NewTable(Catalog, u"T", {u"A"});
  TQRVBaseTable* New = NewTable(Newer, u"T", {u"A"});
  Old->SetDescription(u"Old");
  Old->SetAttributes(u"a=1");
  // An empty description is written as DESCRIPTION '' rather than left out.
  New->SetDescription(u"");
  // Attributes that differ only in case still count as a change and are written.
  New->SetAttributes(u"A=1");
  // FromRaw(12500) is written as VERSION 1.25, four decimal places below the units.
  New->SetUserVersion(Currency::FromRaw(12500));
  New->SetReadOnly(true);
  New->SetEncrypted(true);
  New->SetIndexPageSize(8192);
  New->SetBlobBlockSize(1024);
  New->SetPublishBlockSize(2048);
  New->SetPublishCompression(6);
  New->SetMaxRowBufferSize(40000);
  New->SetMaxIndexBufferSize(70000);
  New->SetMaxBlobBufferSize(50000);
  New->SetMaxPublishBufferSize(60000);
  // Each clause begins with CR LF, so the text can follow ALTER TABLE "T" directly; clauses come
  // in their CREATE TABLE order, each with New's value.
  EXPECT_EQ(Utf8(Old->GetAttributeChangeSQL(*New)),
            "\r\nDESCRIPTION ''\r\nVERSION 1.25\r\nREADONLY\r\nENCRYPTED\r\nINDEX PAGE SIZE 8192\r\n"
            "BLOB BLOCK SIZE 1024\r\nPUBLISH BLOCK SIZE 2048\r\nPUBLISH COMPRESSION 6\r\n"
            "MAX ROW BUFFER SIZE 40000\r\nMAX INDEX BUFFER SIZE 70000\r\nMAX BLOB BUFFER SIZE 50000\r\n"
            "MAX PUBLISH BUFFER SIZE 60000\r\nATTRIBUTES 'A=1'");
  // A table compared with itself yields no clauses.
  EXPECT_EQ(New->GetAttributeChangeSQL(*New), u"");
}

}  // namespace
}  // namespace qrv
