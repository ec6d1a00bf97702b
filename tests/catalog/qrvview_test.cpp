/*
 * Tests views in a catalog. A view record round trips through a whole-catalog save and load, and
 * the tests check the CREATE, DROP and ALTER texts with the check option. They also check that
 * only a non-updateable view takes an index, that a view's visible indexes are copied onto a
 * result table by column name, and the privilege sets of views and derived tables. Dependency
 * tracking through referenced tables is tested last. CatalogRootFixture supplies the config, the
 * catalog and the default schema, and the static helpers add a column or a one-column index
 * through each collection's GetNewObject and Add.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_root_test_util.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvuser.h"
#include "helpers/qrvhexstream.h"

namespace qrv {
namespace {

using test::CatalogRootFixture;
using test::ExpectEngineError;
using test::StreamBytes;

class Views : public CatalogRootFixture {
 protected:
  // Goes through the collection's Add, so the same checks apply as for any new column.
  static TQRVColumn* AddColumn(TQRVVirtualTable& Table, std::u16string_view Name, int32_t DataType,
                               int32_t Length = 0) {
    std::unique_ptr<TQRVConfigObject> Obj = Table.Columns().GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(Name);
    Column->SetDataType(DataType);
    Column->SetLength(Length);
    return static_cast<TQRVColumn*>(Table.Columns().Add(std::move(Obj)));
  }

  // Builds an index over one column; a Collation of 0 skips SetCollation and leaves the key
  // column's own collation.
  static TQRVIndex* AddIndex(TQRVVirtualTable& Table, std::u16string_view Name, TQRVColumn& Column,
                             bool Descending, int32_t Collation, bool Hidden = false) {
    std::unique_ptr<TQRVConfigObject> Obj = Table.Indexes().GetNewObject();
    auto* Index = static_cast<TQRVIndex*>(Obj.get());
    Index->SetName(Name);
    Index->SetHidden(Hidden);
    std::unique_ptr<TQRVConfigObject> ColumnObj = Index->IndexColumns().GetNewObject();
    auto* Key = static_cast<TQRVIndexColumn*>(ColumnObj.get());
    Key->SetSourceColumn(&Column);
    if (Collation != 0) Key->SetCollation(Collation);
    Key->SetDescending(Descending);
    Index->IndexColumns().Add(std::move(ColumnObj));
    return static_cast<TQRVIndex*>(Table.Indexes().Add(std::move(Obj)));
  }
};

// Saves the whole catalog and loads it into a second one. The view keeps its definition, check
// option, updateable flag, user version and lock slot.
TEST_F(Views, TheRecordRoundTripsDefinitionCheckOptionAndUpdateable) {
  AddTable(u"Orders");
  TQRVView* View = AddView(u"BigOrders", 0, u"SELECT * FROM \"Orders\" WHERE \"Total\" > 100");
  View->SetWithCheck(true);
  View->SetUpdateable(true);
  View->SetUserVersion(Currency::FromRaw(30000));
  View->SetAttributes(u"kind=report");
  auto Stream = SaveCatalog(Catalog);

  TQRVCatalog Other(&Config);
  Other.Load(*Stream);
  ASSERT_EQ(Other.DefaultSchema()->Views().Count(), 1);
  TQRVView* Loaded = Other.DefaultSchema()->Views().GetView(0);
  EXPECT_EQ(Loaded->Definition().Expression(), u"SELECT * FROM \"Orders\" WHERE \"Total\" > 100");
  EXPECT_TRUE(Loaded->WithCheck());
  EXPECT_TRUE(Loaded->Updateable());
  EXPECT_EQ(Loaded->UserVersion(), Currency::FromRaw(30000));
  EXPECT_EQ(Loaded->LockSlot(), View->LockSlot());
  EXPECT_TRUE(Loaded->Compare(*View, true));
  // Compare counts the check option.
  Loaded->SetWithCheck(false);
  EXPECT_FALSE(Loaded->Compare(*View, true));
  // The original catalog saves to the same bytes again.
  EXPECT_EQ(StreamBytes(*SaveCatalog(Catalog)), StreamBytes(*Stream));

  // The setters mark the catalog only on a change.
  Catalog.SetModified(false);
  // WithCheck is already true, so this is no change.
  View->SetWithCheck(true);
  EXPECT_FALSE(Catalog.Modified());
  View->SetUpdateable(false);
  EXPECT_TRUE(Catalog.Modified());
}

// The create text drops the definition's trailing blank line. It then adds WITH CHECK OPTION,
// DESCRIPTION with doubled quotes, VERSION with two decimals and ATTRIBUTES, each on its own line.
// Empty options are left out, but VERSION appears in both forms, 1.00 by default.
TEST_F(Views, CreateDropAndAlterTexts) {
  TQRVView* View = AddView(u"V", 0, u"SELECT \"A\" FROM \"T\"\r\n  ");
  View->SetWithCheck(true);
  View->SetDescription(u"Bob's");
  View->SetAttributes(u"x=1");
  EXPECT_EQ(View->GetCreateSQL(false, false),
            u"CREATE VIEW \"V\" AS\r\nSELECT \"A\" FROM \"T\"\r\nWITH CHECK OPTION\r\nDESCRIPTION 'Bob''s'\r\n"
            u"VERSION 1.00\r\nATTRIBUTES 'x=1'");
  EXPECT_EQ(View->GetDropSQL(false, false), u"DROP VIEW \"V\"");
  View->SetWithCheck(false);
  View->SetDescription(u"");
  View->SetAttributes(u"");
  EXPECT_EQ(View->GetCreateSQL(false, false), u"CREATE VIEW \"V\" AS\r\nSELECT \"A\" FROM \"T\"\r\nVERSION 1.00");

  // A second view from the same collection, never added, used only for comparison.
  auto Obj = Default().Views().GetNewObject();
  auto* Other = static_cast<TQRVView*>(Obj.get());
  Other->Assign(*View, false);
  // Equal views give an empty script.
  View->BuildAlterSQL(atAlter, Other, u';');
  EXPECT_EQ(View->GetAlterSQL(), u"");
  Other->SetWithCheck(true);
  // The ALTER text restates the definition and takes its clauses from Other, here Other's check
  // option.
  View->BuildAlterSQL(atAlter, Other, u';');
  EXPECT_EQ(View->GetAlterSQL(), u"ALTER VIEW \"V\" AS\r\nSELECT \"A\" FROM \"T\"\r\nWITH CHECK OPTION");
  // Differing only in the check option, the other way round.
  View->SetWithCheck(true);
  Other->SetWithCheck(false);
  View->BuildAlterSQL(atAlter, Other, u';');
  EXPECT_EQ(View->GetAlterSQL(), u"ALTER VIEW \"V\" AS\r\nSELECT \"A\" FROM \"T\"\r\nWITHOUT CHECK OPTION");
  // Once description, version and attributes also differ, each follows the check clause on its own
  // line; raw 20000 prints as 2.00.
  Other->SetDescription(u"New");
  Other->SetUserVersion(Currency::FromRaw(20000));
  Other->SetAttributes(u"y");
  View->BuildAlterSQL(atAlter, Other, u';');
  EXPECT_EQ(View->GetAlterSQL(),
            u"ALTER VIEW \"V\" AS\r\nSELECT \"A\" FROM \"T\"\r\nWITHOUT CHECK OPTION\r\nDESCRIPTION 'New'\r\n"
            u"VERSION 2.00\r\nATTRIBUTES 'y'");
  // atDrop needs no other view and gives the DROP text.
  View->BuildAlterSQL(atDrop, nullptr, u';');
  EXPECT_EQ(View->GetAlterSQL(), u"DROP VIEW \"V\"");
}

// A static view and a base table both pass CheckIndexable; once updateable, the view is refused
// with error 902.
TEST_F(Views, OnlyAStaticViewTakesAnIndex) {
  TQRVView* View = AddView(u"V");
  View->CheckIndexable();
  View->SetUpdateable(true);
  ExpectEngineError([&] { View->CheckIndexable(); }, 902,
                    u"An error occurred with the view V (You cannot create an index on an updateable view)");
  TQRVBaseTable* Table = AddTable(u"T");
  Table->CheckIndexable();
}

// Copies each visible view index onto the result table and keeps its descending flag and
// collation. Key columns are matched by name, ignoring case, so Name matches NAME. The hidden
// index is skipped.
TEST_F(Views, ResultTablesTakeTheVisibleIndexesByColumnName) {
  TQRVView* View = AddView(u"V");
  TQRVColumn* Name = AddColumn(*View, u"Name", 1, 1024);
  TQRVColumn* Qty = AddColumn(*View, u"Qty", 6);
  AddIndex(*View, u"ByName", *Name, true, 1031);
  AddIndex(*View, u"__Hidden", *Qty, false, 0, true);
  AddIndex(*View, u"ByQty", *Qty, false, 0);

  TQRVBaseTable Result(&Config, &Catalog);
  Result.CreateSystemColumns();
  // The result columns are in upper case and in the opposite order from the view's, so only a
  // case-insensitive match by name can pair them.
  AddColumn(Result, u"QTY", 6);
  TQRVColumn* ResultName = AddColumn(Result, u"NAME", 1, 1024);
  // Page size before any index exists, to show that the long key grows it.
  const int32_t PageSize = Result.IndexPageSize();
  View->CreateResultTableIndexes(Result);
  ASSERT_EQ(Result.Indexes().Count(), 2);
  TQRVIndex* ByName = Result.Indexes().GetIndex(0);
  EXPECT_EQ(ByName->Name(), u"ByName");
  ASSERT_EQ(ByName->IndexColumns().Count(), 1);
  TQRVIndexColumn* Key = ByName->IndexColumns().GetIndexColumn(0);
  EXPECT_EQ(Key->SourceColumn(), ResultName);
  EXPECT_TRUE(Key->Descending());
  EXPECT_EQ(Key->Collation(), 1031);
  EXPECT_EQ(Result.Indexes().GetIndex(1)->Name(), u"ByQty");
  EXPECT_FALSE(Result.Indexes().GetIndex(1)->IndexColumns().GetIndexColumn(0)->Descending());
  // A 1024-character key does not fit the default page.
  EXPECT_GT(Result.IndexPageSize(), PageSize);

  TQRVBaseTable Narrow(&Config, &Catalog);
  Narrow.CreateSystemColumns();
  AddColumn(Narrow, u"Qty", 6);
  // ByName is copied first and its column is missing, so error 401 comes before any index is
  // added.
  ExpectEngineError([&] { View->CreateResultTableIndexes(Narrow); }, 401, u"The column Name does not exist");
  EXPECT_EQ(Narrow.Indexes().Count(), 0);
}

// A view gets seven privileges numbered 0 to 6. A temporary system view is a derived table and
// gets four restricted privileges, the last being delete. Adding it to TemporaryViews leaves the
// catalog unmodified.
TEST_F(Views, TypeWordsAndGrants) {
  TQRVView* View = AddView(u"V");
  EXPECT_EQ(View->TypeName(), u"view");
  EXPECT_EQ(View->Definition().GetTypeName(), u"V view");
  View->GrantAllPrivileges(Config.SystemUser(), Config.PublicRole());
  ASSERT_EQ(View->Privileges().Count(), 7);
  for (int32_t I = 0; I < 7; ++I) EXPECT_EQ(View->Privileges().GetPrivilege(I)->Number(), I);

  std::unique_ptr<TQRVConfigObject> Obj = Default().TemporaryViews().GetNewObject();
  auto* Derived = static_cast<TQRVView*>(Obj.get());
  Derived->SetName(u"D1");
  Derived->SetSystemObject(true);
  Derived->SetTemporary(true);
  EXPECT_EQ(Derived->TypeName(), u"derived table");
  Derived->GrantRestrictedPrivileges(Config.SystemUser(), Config.PublicRole());
  ASSERT_EQ(Derived->Privileges().Count(), 4);
  EXPECT_EQ(Derived->Privileges().GetPrivilege(3)->Number(), PrivilegeDelete);
  Catalog.SetModified(false);
  Default().TemporaryViews().Add(std::move(Obj));
  EXPECT_FALSE(Catalog.Modified());
}

TEST_F(Views, DependencyHooksFollowTheReferencedTables) {
  TQRVBaseTable* Orders = AddTable(u"Orders");
  TQRVBaseTable* Items = AddTable(u"Items");
  TQRVView* View = AddView(u"V");
  // Orders is added twice; one entry is left once the definition is compiled.
  View->ReferencedTables().Add(Orders);
  View->ReferencedTables().Add(Orders);
  View->Definition().AfterCompile();
  EXPECT_EQ(View->ReferencedTables().Count(), 1);
  // The walk a table's dependents collection makes over the schema.
  Default().VirtualTables().AddDependentTo(*Orders);
  ASSERT_EQ(Orders->Dependencies().Count(), 1);
  EXPECT_EQ(Orders->Dependencies().GetConfigObject(0), View);
  Default().VirtualTables().AddDependentTo(*Items);
  EXPECT_EQ(Items->Dependencies().Count(), 0);
  View->Definition().AfterDecompile();
  EXPECT_EQ(View->ReferencedTables().Count(), 0);
}

}  // namespace
}  // namespace qrv
