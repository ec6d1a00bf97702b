/*
 * Tests a schema's table collections. A name must be unique, ignoring case, across tables,
 * temporary tables and views, but a maintenance copy may share its table's name. Session-only
 * changes and referenced-table lists must leave the catalog unmodified. Referenced-table lists
 * remove duplicates and sort by lock slot, ID or batch stamp. Tables that go into a referenced
 * list are owned by the test's own vectors or collections, and the list only receives their
 * addresses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "catalog_test_util.h"
#include "catalog/qrvtables.h"
#include "table_test_util.h"

namespace qrv {
namespace {

using test::ExpectEngineError;

// Adds two helpers to TableFixture, which supplies the Config, Catalog and Schema used below.
class TableCollections : public test::TableFixture {
 protected:
  // Creates an empty referenced-tables list parented to the fixture's schema; the tests fill it
  // with raw pointers to tables they own.
  std::unique_ptr<TQRVReferencedTables> NewList() {
    auto List = Create<TQRVReferencedTables>(&Config, &Catalog);
    List->SetParent(&Schema);
    return List;
  }
  // Collects each object's ID in list order, so one comparison checks both membership and order
  // after a dedupe or sort.
  std::vector<int32_t> IDs(const TQRVConfigObjects& List) {
    std::vector<int32_t> Result;
    for (int32_t I = 0; I < List.Count(); ++I) Result.push_back(List.Objects(I)->ID());
    return Result;
  }
};

// The clash check runs in both directions between the three collections of one schema, and the
// message names the existing object with its stored spelling.
TEST_F(TableCollections, ANameMustBeFreeAmongTablesTemporaryTablesAndViews) {
  NewTable(*Schema.TemporaryTables, u"ORDERS");
  std::unique_ptr<TQRVConfigObject> Clash = Schema.Tables->GetNewObject();
  Clash->SetName(u"Orders");
  // Add refuses with error 400 and does not take the object, which is why Clash is still non-null
  // afterwards.
  ExpectEngineError([&] { Schema.Tables->Add(std::move(Clash)); }, 400,
                    u"The temporary table ORDERS already exists in the schema Default");
  EXPECT_EQ(Schema.Tables->Count(), 0);
  ASSERT_NE(Clash, nullptr) << "the refused table stays with the caller";

  // A temporary table also clashes with a view or a stored table of the same name.
  NewTable(*Schema.Views, u"Report");
  ExpectEngineError([&] { NewTable(*Schema.TemporaryTables, u"REPORT"); }, 400,
                    u"The view Report already exists in the schema Default");
  NewTable(*Schema.Tables, u"Stock");
  ExpectEngineError([&] { NewTable(*Schema.TemporaryTables, u"stock"); }, 400,
                    u"The table Stock already exists in the schema Default");
  // The checks never loop and leave their guards down.
  EXPECT_FALSE(Schema.Tables->CheckingDuplicates());
  EXPECT_FALSE(Schema.TemporaryTables->CheckingDuplicates());
}

// A temporary table flagged as maintenance and carrying a stored table's ID is exempt from the
// name check, and FindMaintenanceCopy finds it again by that ID.
TEST_F(TableCollections, AMaintenanceCopyMayCarryItsTablesNameASessionTableMayNot) {
  TQRVBaseTable* Real = NewTable(*Schema.Tables, u"Orders");
  std::unique_ptr<TQRVConfigObject> Obj = Schema.TemporaryTables->GetNewObject();
  auto* Copy = static_cast<TQRVBaseTable*>(Obj.get());
  Copy->SetName(u"Orders");
  Copy->SetMaintenance(true);
  Copy->SetID(Real->ID());
  ASSERT_NE(Schema.TemporaryTables->Add(std::move(Obj)), nullptr);
  EXPECT_EQ(Schema.TemporaryTables->FindMaintenanceCopy(Real->ID()), Copy);

  // The exemption covers only maintenance copies: a plain session table of the same name still
  // clashes, and the error names the stored table.
  ExpectEngineError([&] { NewTable(*Schema.TemporaryTables, u"ORDERS"); }, 400,
                    u"The table Orders already exists in the schema Default");
}

// Adding and deleting temporary tables, and every referenced-list operation, leave
// Catalog.Modified false; only adding a stored table sets it and bumps TablesChangedCount.
TEST_F(TableCollections, TemporaryAndReferencedTablesNeverMarkTheCatalog) {
  Catalog.SetModified(false);
  TQRVBaseTable* Session = NewTable(*Schema.TemporaryTables, u"Scratch");
  EXPECT_FALSE(Catalog.Modified()) << "add";
  auto List = NewList();
  List->Add(static_cast<TQRVConfigObject*>(Session));
  List->SortByID();
  // The list drops its pointer before the table itself is deleted from TemporaryTables below, so
  // it never holds a freed table.
  List->Delete(0);
  EXPECT_FALSE(Catalog.Modified()) << "list";
  Schema.TemporaryTables->Delete(0);
  EXPECT_FALSE(Catalog.Modified());

  NewTable(*Schema.Tables, u"Stored");
  EXPECT_TRUE(Catalog.Modified());
  EXPECT_EQ(Schema.TablesChangedCount, 1) << "the schema rebuilds its tables and views";
}

// Input IDs run 3, 3, 5, 5, 5, 7; RemoveDuplicates keeps 3, 5, 7 in their original order.
TEST_F(TableCollections, RemoveDuplicatesKeepsOneOfEachID) {
  const int32_t Source[] = {3, 3, 5, 5, 5, 7};
  std::vector<std::unique_ptr<TQRVBaseTable>> Tables;
  auto List = NewList();
  for (int32_t ID : Source) {
    // The vector owns each table; the list only receives its address.
    Tables.push_back(std::make_unique<TQRVBaseTable>(&Config, &Catalog));
    Tables.back()->SetID(ID);
    List->Add(static_cast<TQRVConfigObject*>(Tables.back().get()));
  }
  List->RemoveDuplicates();
  EXPECT_EQ(IDs(*List), (std::vector<int32_t>{3, 5, 7}));
  // The first of each run stays.
  EXPECT_EQ(List->GetTable(1), Tables[2].get());
}

// IDs 10 to 13 get slots 4, 1, 3, 2, so sorting by slot (1, 2, 3, 4) gives IDs 11, 13, 12, 10, and
// SortByID then restores 10 to 13.
TEST_F(TableCollections, SortsByLockSlotAndID) {
  std::vector<std::unique_ptr<TQRVBaseTable>> Tables;
  auto List = NewList();
  const int32_t Slots[] = {4, 1, 3, 2};
  for (int32_t I = 0; I < 4; ++I) {
    Tables.push_back(std::make_unique<TQRVBaseTable>(&Config, &Catalog));
    Tables.back()->SetID(10 + I);
    Tables.back()->SetLockSlot(Slots[I]);
    List->Add(static_cast<TQRVConfigObject*>(Tables.back().get()));
  }
  List->SortByLockSlot();
  EXPECT_EQ(IDs(*List), (std::vector<int32_t>{11, 13, 12, 10}));
  List->SortByID();
  EXPECT_EQ(IDs(*List), (std::vector<int32_t>{10, 11, 12, 13}));
}

// Stamps 30, -5, 20, INT64_MAX and INT64_MIN on IDs 1 to 5 sort ascending to IDs 5, 2, 3, 1, 4;
// the extremes show the order holds at both ends of the int64 range.
TEST_F(TableCollections, SortByTimeStampOrdersByBatchStamp) {
  std::vector<std::unique_ptr<TQRVBaseTable>> Tables;
  auto List = NewList();
  const int64_t Stamps[] = {30, -5, 20, INT64_MAX, INT64_MIN};
  for (int32_t I = 0; I < 5; ++I) {
    Tables.push_back(std::make_unique<TQRVBaseTable>(&Config, &Catalog));
    Tables.back()->SetID(I + 1);
    Tables.back()->SetBatchTimeStamp(Stamps[I]);
    List->Add(static_cast<TQRVConfigObject*>(Tables.back().get()));
  }
  List->SortByTimeStamp();
  EXPECT_EQ(IDs(*List), (std::vector<int32_t>{5, 2, 3, 1, 4}));
}

// A virtual-tables collection does not own its members and caps at 4096 entries. Each collection
// class reports the table name it is stored under.
TEST_F(TableCollections, VirtualTablesHoldAtMost4096AndOwnNothing) {
  auto All = Create<TQRVVirtualTables>(&Config, &Catalog);
  EXPECT_FALSE(All->OwnsObjects());
  EXPECT_EQ(All->GetMaxCount(), 4096);
  EXPECT_EQ(All->GetTypeName(), u"table or view");
  EXPECT_EQ(TQRVBaseTables::ClassType().GetTableName(), u"Tables");
  EXPECT_EQ(TQRVTemporaryTables::ClassType().GetTableName(), u"TemporaryTables");
  EXPECT_EQ(TQRVTablePrivileges::ClassType().GetTableName(), u"TablePrivileges");
}

}  // namespace
}  // namespace qrv
