/*
 * Checks the catalog root and the schemas under it. A new catalog holds two schemas, Information
 * and Default, and answers fixed lock ranges. Its stream is compared byte for byte with stored
 * fixtures and must load back into another catalog so that Compare passes. The tests also cover
 * version and missing-Default refusals, lock-slot choice, lookups by name, temporary flags, and
 * how schemas and databases pass locks and transactions to their tables. Finally they check the
 * combined table-and-view limit, schema selections and differences, and the name spaces that kinds
 * share. Most tests build their objects through the CatalogRootFixture helpers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <typeinfo>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog_root_test_util.h"
#include "catalog/privilege_test_util.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using test::CatalogRootFixture;
using test::ExpectEngineError;
using test::StreamBytes;

// Reads a data file of pairs, each a character-set number followed by a hex string. Each pair of
// hex digits becomes one byte, and a trailing odd digit is dropped. A later line for the same
// character set replaces an earlier one. A missing file gives an empty map.
std::map<int, std::vector<uint8_t>> FreshCatalogFixtures() {
  std::map<int, std::vector<uint8_t>> Out;
  std::ifstream In(::qrv::test::DataPath("catalog_fresh.txt"));
  int CharSet = 0;
  std::string Hex;
  while (In >> CharSet >> Hex) {
    std::vector<uint8_t> Bytes;
    // The bound I + 1 < size stops before an unpaired last digit, so a 5-digit string yields two
    // bytes.
    for (size_t I = 0; I + 1 < Hex.size(); I += 2)
      Bytes.push_back(static_cast<uint8_t>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
    Out[CharSet] = Bytes;
  }
  return Out;
}

// ---------------------------------------------------------------------------
// The root and its stream

TEST(CatalogRoot, NewCatalogHoldsTheBuiltInSchemasAndTheRootLockRanges) {
  TQRVConfig Config;
  TQRVCatalog Catalog(&Config);
  EXPECT_EQ(Catalog.ID(), 1);
  EXPECT_EQ(Catalog.LastID(), 4);
  EXPECT_FALSE(Catalog.Modified());
  ASSERT_EQ(Catalog.Schemas().Count(), 2);
  TQRVSchema* Information = Catalog.InformationSchema();
  TQRVSchema* Default = Catalog.DefaultSchema();
  ASSERT_NE(Information, nullptr);
  ASSERT_NE(Default, nullptr);
  EXPECT_EQ(Information, Catalog.Schemas().GetSchema(0));
  EXPECT_EQ(Default, Catalog.Schemas().GetSchema(1));
  // The catalog takes ID 1 and the two schemas take 3 and 4, which leaves LastID at 4 without
  // marking the catalog.
  EXPECT_EQ(Information->ID(), 3);
  EXPECT_EQ(Information->Name(), u"Information");
  EXPECT_EQ(Information->Description(), u"Information Schema");
  EXPECT_TRUE(Information->SystemObject());
  EXPECT_EQ(Default->ID(), 4);
  EXPECT_EQ(Default->Name(), u"Default");
  EXPECT_EQ(Default->Description(), u"Default Schema");
  EXPECT_FALSE(Default->SystemObject());
  EXPECT_EQ(Catalog.Database(), nullptr);

  struct TRange {
    TQRVLockType Kind;
    int32_t Offset, Length;
  };
  // Read and write share offset 8193 with length 4096, transaction takes 8192 with length 1, and
  // shared, exclusive and none answer 0 for both offset and length.
  for (const TRange& R : {TRange{ltRead, 8193, 4096}, TRange{ltWrite, 8193, 4096}, TRange{ltTransaction, 8192, 1},
                          TRange{ltShared, 0, 0}, TRange{ltExclusive, 0, 0}, TRange{ltNone, 0, 0}}) {
    EXPECT_EQ(Catalog.GetLockOffset(R.Kind), R.Offset) << R.Kind;
    EXPECT_EQ(Catalog.GetLockRange(R.Kind), R.Length) << R.Kind;
  }
}

TEST(CatalogRoot, FreshCatalogStreamMatchesTheKnownBytes) {
  auto Fixtures = FreshCatalogFixtures();
  // Exactly two fixtures are expected, one for each character set tried below.
  ASSERT_EQ(Fixtures.size(), 2u);
  for (int32_t CharSet : {0, 1}) {
    TQRVConfig Config;
    Config.SetCharacterSet(CharSet);
    TQRVCatalog Catalog(&Config);
    // The version is pinned so that the saved bytes can match the fixture exactly.
    Catalog.SetVersion(CurrentConfigVersion);
    TQRVMemoryStream Stream(CharSet);
    Catalog.Save(Stream, false);
    EXPECT_EQ(StreamBytes(Stream), Fixtures[CharSet]) << "character set " << CharSet;
    // Saving leaves the catalog unmarked.
    EXPECT_FALSE(Catalog.Modified());

    // The same bytes read into another catalog keep its built-in objects.
    TQRVCatalog Other(&Config);
    // The Default schema pointer is taken before the load, so the check below shows that the load
    // fills the existing built-in object instead of replacing it.
    TQRVSchema* OtherDefault = Other.DefaultSchema();
    Stream.SetPosition(0);
    Other.Load(Stream);
    EXPECT_EQ(Other.DefaultSchema(), OtherDefault);
    EXPECT_EQ(Other.Version(), CurrentConfigVersion);
    EXPECT_TRUE(Other.Compare(Catalog, true));
  }
}

TEST(CatalogRoot, AStreamOfANewerVersionIsRefused) {
  TQRVConfig Config;
  TQRVCatalog Catalog(&Config);
  // A stream stamped with this version is refused on load with engine error 100.
  Catalog.SetVersion(Currency::FromRaw(20501));
  TQRVMemoryStream Stream(0);
  Catalog.Save(Stream, false);
  Stream.SetPosition(0);
  TQRVCatalog Other(&Config);
  ExpectEngineError([&] { Other.Load(Stream); }, 100,
                    u"There is an error in the metadata for the catalog  (The object has been updated by a newer "
                    u"version of the engine)");
}

class CatalogStream : public CatalogRootFixture {};

// The stream carries the tables, views and routines of the Default schema. A loaded catalog must
// compare equal in both directions and must re-save to the same bytes. Its combined lists put
// tables before views and functions before procedures, whatever order the objects were added in.
TEST_F(CatalogStream, TablesViewsAndRoutinesRoundTripIntoTheCombinedLists) {
  // The session names a catalog after its database; the stream does not
  // carry the name.
  Catalog.SetName(u"Sales");
  TQRVBaseTable* Table = AddTable(u"Orders");
  TQRVView* View = AddView(u"BigOrders");
  TQRVProcedure* Procedure = AddProcedure(u"Purge");
  TQRVFunction* Function = AddFunction(u"Twice");
  EXPECT_TRUE(Catalog.Modified());
  // Saving clears the modified flag that the four additions set.
  auto Stream = SaveCatalog(Catalog);
  EXPECT_FALSE(Catalog.Modified());

  TQRVCatalog Other(&Config);
  Other.Load(*Stream);
  EXPECT_FALSE(Other.Modified());
  EXPECT_TRUE(Other.Compare(Catalog, true));
  EXPECT_TRUE(Catalog.Compare(Other, true));
  EXPECT_TRUE(Other.Compare(Catalog, false));
  EXPECT_EQ(StreamBytes(*SaveCatalog(Other)), StreamBytes(*Stream));
  TQRVSchema& Loaded = *Other.DefaultSchema();
  ASSERT_EQ(Loaded.VirtualTables().Count(), 2);
  EXPECT_EQ(Loaded.VirtualTables().GetVirtualTable(0)->Name(), u"Orders");
  EXPECT_EQ(Loaded.VirtualTables().GetVirtualTable(1)->Name(), u"BigOrders");
  ASSERT_EQ(Loaded.Routines().Count(), 2);
  EXPECT_EQ(Loaded.Routines().GetRoutine(0)->Name(), u"Twice");
  EXPECT_EQ(Loaded.Routines().GetRoutine(1)->Name(), u"Purge");
  // The loaded catalog's ID counter matches the source's, so new IDs drawn in either catalog
  // continue from the same point.
  EXPECT_EQ(Other.LastID(), Catalog.LastID());

  // Any stored difference shows.
  auto* LoadedView = static_cast<TQRVView*>(Loaded.Views().GetView(0));
  // Changing a view's definition breaks Compare, and restoring the original expression makes it
  // pass again.
  LoadedView->Definition().SetExpression(u"SELECT 1");
  EXPECT_FALSE(Other.Compare(Catalog, true));
  LoadedView->Definition().SetExpression(View->Definition().Expression());
  EXPECT_TRUE(Other.Compare(Catalog, true));
  // A different catalog version alone is enough to make Compare fail.
  Other.SetVersion(Currency::FromRaw(20400));
  EXPECT_FALSE(Other.Compare(Catalog, true));

  // A reload into the same catalog keeps the very objects.
  Stream->SetPosition(0);
  // Loading into a catalog that already holds these objects keeps the same object pointers, in
  // every list that holds them.
  Catalog.Load(*Stream);
  EXPECT_EQ(Default().Tables().GetTable(0), Table);
  EXPECT_EQ(Default().VirtualTables().GetVirtualTable(0), Table);
  EXPECT_EQ(Default().Views().GetView(0), View);
  EXPECT_EQ(Default().Procedures().GetProcedure(0), Procedure);
  EXPECT_EQ(Default().Functions().GetFunction(0), Function);
  EXPECT_EQ(Default().Routines().GetRoutine(0), Function);
}

// After a load, the Default schema is found by its name, not by its ID.
TEST_F(CatalogStream, TheLoadedSchemaNamedDefaultBecomesTheDefaultWhateverItsID) {
  AddTable(u"Orders");
  // The ID 77 differs from the built-in Default's 4, yet after loading, the schema named Default
  // is still taken as the default.
  Default().SetID(77);
  auto Stream = SaveCatalog(Catalog);

  TQRVCatalog Other(&Config);
  Other.Load(*Stream);
  ASSERT_NE(Other.DefaultSchema(), nullptr);
  EXPECT_EQ(Other.DefaultSchema()->ID(), 77);
  EXPECT_EQ(Other.Schemas().Count(), 2);
  ASSERT_EQ(Other.DefaultSchema()->Tables().Count(), 1);
  // The lookup does not depend on letter case: "orders" finds the table stored as "Orders".
  EXPECT_NE(Other.FindTable(*Other.DefaultSchema(), u"orders", nullptr, false, false), nullptr);
  EXPECT_EQ(Other.InformationSchema()->Name(), u"Information");
}

// When the stream has no schema named Default, the load throws engine error 100. The target is
// then left with a fresh, empty Default schema, free lock slots and no modified mark.
TEST_F(CatalogStream, AStreamWithoutADefaultSchemaIsRefusedAndAnEmptyOneStandsIn) {
  AddTable(u"Orders");
  Default().SetName(u"Other");
  auto Stream = SaveCatalog(Catalog);

  TQRVCatalog Target(&Config);
  ExpectEngineError([&] { Target.Load(*Stream); }, 100,
                    u"There is an error in the metadata for the catalog  (The catalog was not read properly)");
  ASSERT_NE(Target.DefaultSchema(), nullptr);
  EXPECT_EQ(Target.DefaultSchema()->Name(), u"Default");
  EXPECT_EQ(Target.DefaultSchema()->Tables().Count(), 0);
  EXPECT_EQ(Target.GetNewVirtualTableLockSlot(), 1);
  EXPECT_FALSE(Target.Modified());
}

// ---------------------------------------------------------------------------
// Lock slots and finds

TEST_F(CatalogStream, NewLockSlotsTakeTheLowestFreeSlot) {
  // On an empty schema, both slot kinds start at 1.
  EXPECT_EQ(Catalog.GetNewVirtualTableLockSlot(), 1);
  EXPECT_EQ(Catalog.GetNewRoutineLockSlot(), 1);
  AddTable(u"A", 1);
  AddView(u"V", 3);
  // Slots 1 and 3 are in use, so the lowest free slot is 2; once 2 is taken as well, the next one
  // is 4.
  EXPECT_EQ(Catalog.GetNewVirtualTableLockSlot(), 2);
  AddTable(u"B", 2);
  EXPECT_EQ(Catalog.GetNewVirtualTableLockSlot(), 4);
  AddProcedure(u"P", 1);
  AddFunction(u"F", 3);
  // Procedures and functions keep a slot sequence separate from tables, so slots 1 and 3 in use
  // give 2.
  EXPECT_EQ(Catalog.GetNewRoutineLockSlot(), 2);
}

TEST_F(CatalogStream, FindsPreferTemporaryTablesOnlyWhenAsked) {
  TQRVBaseTable* Stored = AddTable(u"Orders");
  TQRVView* View = AddView(u"Recent");
  // A maintenance copy carries its table's name.
  std::unique_ptr<TQRVConfigObject> Obj = Default().TemporaryTables().GetNewObject();
  auto* Copy = static_cast<TQRVBaseTable*>(Obj.get());
  Copy->SetName(u"Orders");
  // The maintenance copy goes into the temporary tables list under the same name as the stored
  // table.
  Copy->SetMaintenance(true);
  Copy->CreateSystemColumns();
  Default().TemporaryTables().Add(std::move(Obj));

  // The fourth argument chooses between throwing and returning null when nothing is found. The
  // fifth lets a temporary table of the same name win over the stored one.
  EXPECT_EQ(Catalog.FindVirtualTable(Default(), u"ORDERS", nullptr, true, true), Copy);
  EXPECT_EQ(Catalog.FindVirtualTable(Default(), u"ORDERS", nullptr, true, false), Stored);
  EXPECT_EQ(Catalog.FindTable(Default(), u"orders", nullptr, true, true), Copy);
  EXPECT_EQ(Catalog.FindTable(Default(), u"orders", nullptr, true, false), Stored);
  EXPECT_EQ(Catalog.FindVirtualTable(Default(), u"recent", nullptr, true, true), View);
  // FindTable sees base tables only.
  EXPECT_EQ(Catalog.FindTable(Default(), u"Recent", nullptr, false, true), nullptr);
  // FindTable throws error 401 for a view name, because it looks only at tables.
  ExpectEngineError([&] { Catalog.FindTable(Default(), u"Recent", nullptr, true, false); }, 401,
                    u"The table Recent does not exist in the schema Default");
  ExpectEngineError([&] { Catalog.FindVirtualTable(Default(), u"Nothing", nullptr, true, true); }, 401,
                    u"The table or view Nothing does not exist in the schema Default");
  // With the fourth argument false, a missing name yields nullptr instead of error 401.
  EXPECT_EQ(Catalog.FindVirtualTable(Default(), u"Nothing", nullptr, false, true), nullptr);
}

TEST_F(CatalogStream, ATableTheUserCannotSeeIsNotFound) {
  TQRVBaseTable* Table = AddTable(u"Secret");
  TQRVUser* Clerk = test::AddUser(Config, u"Clerk");
  // When a user is given, a table that user cannot see is reported as missing, with the same 401
  // message an absent table gets.
  ExpectEngineError([&] { Catalog.FindVirtualTable(Default(), u"Secret", Clerk, true, false); }, 401,
                    u"The table or view Secret does not exist in the schema Default");
  // After the system user grants select to Clerk, the same lookup finds the table.
  Table->GrantPrivilege(Config.SystemUser(), Clerk, PrivilegeSelect);
  EXPECT_EQ(Catalog.FindVirtualTable(Default(), u"Secret", Clerk, true, false), Table);
}

TEST(CatalogRoot, ATemporaryCatalogMakesItsDefaultSchemaTemporaryButNotTheInformationSchema) {
  TQRVConfig Config;
  TQRVCatalog Catalog(&Config);
  Catalog.SetTemporary(true);
  EXPECT_TRUE(Catalog.Temporary());
  // The temporary flag passes from the catalog down to the Default schema and its tables list, but
  // the Information schema keeps its own flags.
  EXPECT_TRUE(Catalog.DefaultSchema()->Temporary());
  EXPECT_TRUE(Catalog.DefaultSchema()->Tables().Temporary());
  EXPECT_FALSE(Catalog.InformationSchema()->Temporary());
  Catalog.SetTemporaryForSession(true);
  EXPECT_TRUE(Catalog.DefaultSchema()->TemporaryForSession());
  EXPECT_FALSE(Catalog.InformationSchema()->TemporaryForSession());
}

// ---------------------------------------------------------------------------
// Schemas

// Records the order in which the schema reaches its transaction tables.
class TLoggedTable : public TQRVBaseTable {
 public:
  // Each logged call records whether the owning schema already holds a lock or transaction at that
  // moment, so that the expected logs can check the order in which the schema and its tables act.
  TLoggedTable(TQRVConfig* Config, TQRVCatalog* Catalog, TQRVSchema& Schema, std::vector<std::string>& Log,
               std::string Name)
      : TQRVBaseTable(Config, Catalog), FSchema(Schema), FLog(Log), FTag(std::move(Name)) {}

  void Lock(TQRVLockType LockType) override {
    // "after schema" means the schema's lock state is already nonzero when this table is locked.
    FLog.push_back("lock " + FTag + (FSchema.LockState() != 0 ? " after schema" : " before schema"));
    TQRVBaseTable::Lock(LockType);
  }
  void Unlock(TQRVLockType LockType) override {
    FLog.push_back("unlock " + FTag + (FSchema.LockState() != 0 ? " before schema" : " after schema"));
    TQRVBaseTable::Unlock(LockType);
  }
  void StartTransaction() override {
    // The osInTransaction bit of the schema tells whether the schema started its own transaction
    // before reaching this table.
    FLog.push_back("start " + FTag + (FSchema.ObjectState() & osInTransaction ? " after schema" : " first"));
    TQRVBaseTable::StartTransaction();
  }
  void EndTransaction() override {
    FLog.push_back("end " + FTag + (FSchema.ObjectState() & osInTransaction ? " before schema" : " last"));
    TQRVBaseTable::EndTransaction();
  }

 private:
  TQRVSchema& FSchema;
  std::vector<std::string>& FLog;
  std::string FTag;
};

class SchemaLocks : public CatalogRootFixture {
 protected:
  // The two tables are added as pointers to fixture members that live for the whole test. Log is
  // declared before A and B, so each table's reference to it is bound to a vector that already
  // exists.
  SchemaLocks() {
    Default().TransactionTables().Add(&A);
    Default().TransactionTables().Add(&B);
  }
  std::vector<std::string> Log;
  TLoggedTable A{&Config, &Catalog, Default(), Log, "A"};
  TLoggedTable B{&Config, &Catalog, Default(), Log, "B"};
};

TEST_F(SchemaLocks, WriteAndTransactionLocksReachTheTransactionTablesInOrder) {
  for (TQRVLockType Kind : {ltWrite, ltTransaction}) {
    Log.clear();
    Default().Lock(Kind);
    EXPECT_NE(A.LockState(), 0);
    EXPECT_NE(B.LockState(), 0);
    Default().Unlock(Kind);
    EXPECT_EQ(Default().LockState(), 0);
    EXPECT_EQ(A.LockState(), 0);
    // For both kinds the schema locks itself before A and B, and unlocks A and B while it still
    // holds its own lock.
    EXPECT_EQ(Log, (std::vector<std::string>{"lock A after schema", "lock B after schema", "unlock A before schema",
                                             "unlock B before schema"}))
        << Kind;
  }
}

// Shared, read and exclusive locks change only the schema's lock state and never reach the
// transaction tables, so the log stays empty.
TEST_F(SchemaLocks, SharedAndReadLocksTouchOnlyTheSchema) {
  for (TQRVLockType Kind : {ltShared, ltRead, ltExclusive}) {
    Default().Lock(Kind);
    EXPECT_NE(Default().LockState(), 0);
    Default().Unlock(Kind);
  }
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(A.LockState(), 0);
}

// The transaction lock count goes up and down on each transaction table along with the schema.
// Start and end follow the same outside-in order as locks.
TEST_F(SchemaLocks, TransactionsAndTheirCountsReachTheTables) {
  Default().StartTransaction();
  Default().IncTransactionLockCount();
  EXPECT_EQ(A.TransactionLockCount(), 1);
  EXPECT_EQ(B.TransactionLockCount(), 1);
  Default().DecTransactionLockCount();
  EXPECT_EQ(A.TransactionLockCount(), 0);
  Default().EndTransaction();
  EXPECT_EQ(Log, (std::vector<std::string>{"start A after schema", "start B after schema", "end A before schema",
                                           "end B before schema"}));
}

TEST_F(SchemaLocks, ADatabaseLockReachesItsDefaultSchemaOnlyWhileACatalogIsAttached) {
  TQRVDatabaseContainer Database(&Config);
  Database.SetName(u"Sales");
  // With no catalog attached, a database write lock leaves the Default schema unlocked.
  Database.Lock(ltWrite);
  EXPECT_EQ(Default().LockState(), 0);
  Database.Unlock(ltWrite);

  // Once the catalog is attached, the lock passes from the database to the Default schema and on
  // to its transaction tables.
  Database.SetCatalog(&Catalog);
  Database.Lock(ltWrite);
  EXPECT_NE(Database.LockState(), 0);
  EXPECT_NE(Default().LockState(), 0);
  EXPECT_NE(A.LockState(), 0);
  Database.Unlock(ltWrite);
  EXPECT_EQ(Default().LockState(), 0);
  EXPECT_EQ(B.LockState(), 0);
  EXPECT_EQ(Database.LockState(), 0);

  Database.StartTransaction();
  Database.IncTransactionLockCount();
  EXPECT_EQ(Default().TransactionLockCount(), 1);
  EXPECT_EQ(A.TransactionLockCount(), 1);
  Database.DecTransactionLockCount();
  Database.EndTransaction();
  EXPECT_EQ(Default().TransactionLockCount(), 0);
  // Eight entries: the lock and unlock of A and B, then the start and end of A and B. The lock
  // taken before the catalog was attached reached no table.
  EXPECT_EQ(Log.size(), 8u);
}

// Dependency walks and reference renames start at the database and reach only those routines of
// its Default schema that name the module, matched regardless of case.
TEST_F(CatalogStream, ADatabasePassesDependencyWalksToItsDefaultSchema) {
  auto Owned = std::make_unique<TQRVModule>(&Config);
  Owned->SetName(u"Tools");
  auto* Tools = static_cast<TQRVModule*>(Config.Modules().Add(std::move(Owned)));
  TQRVProcedure* External = AddProcedure(u"Ext");
  External->SetImplementationType(riExternal);
  External->SetModuleName(u"TOOLS");
  AddProcedure(u"Plain");
  TQRVDatabaseContainer Database(&Config);
  Database.SetName(u"Sales");

  // Without a catalog there is nothing inside to ask.
  Database.AddDependentTo(*Tools);
  EXPECT_EQ(Tools->Dependencies().Count(), 0);

  Database.SetCatalog(&Catalog);
  // With the catalog attached, only the external procedure that names TOOLS is recorded as
  // depending on the module; Plain is skipped.
  Database.AddDependentTo(*Tools);
  ASSERT_EQ(Tools->Dependencies().Count(), 1);
  EXPECT_EQ(Tools->Dependencies().GetConfigObject(0), External);

  Catalog.SetModified(false);
  // Renaming the module rewrites the procedure's module name and marks the catalog modified.
  Database.RenameReference(*Tools, u"Kit");
  EXPECT_EQ(External->ModuleName(), u"Kit");
  EXPECT_TRUE(Catalog.Modified());
}

// Tables and views count against one limit of 4096 per schema. Once the limit is reached, Add and
// Insert both refuse a new table or view with error 405 and leave every list unchanged, and a
// stream holding too many is refused on load.
TEST_F(CatalogStream, TheCombinedTableAndViewLimitRefusesTheNextMemberUnchanged) {
  // 4095 tables come in through a stream: a load checks no names, so the
  // schema fills in one pass. The records copy one table's, each with its
  // own ID and a name of the same length.
  AddTable(u"T0000", 1);
  TQRVMemoryStream One(0);
  Default().Tables().Save(One, false);
  // The leading four bytes of the saved list are skipped, and Many writes its own count in their
  // place. Record keeps a single table's bytes.
  const std::vector<uint8_t> Record(One.Memory() + 4, One.Memory() + One.Size());
  TQRVMemoryStream Many(0);
  Many.SetBlockSize(64 * 1024);
  Many.WriteInteger(4095);
  for (int32_t I = 1; I <= 4095; ++I) {
    std::vector<uint8_t> Copy = Record;
    const int32_t ID = 1000 + I;
    // The first four bytes of each record take the ID with the low byte first, so I = 7 writes
    // 1007.
    for (int32_t B = 0; B < 4; ++B) Copy[static_cast<size_t>(B)] = static_cast<uint8_t>(ID >> (8 * B));
    // The name is padded to four digits to match the length of "T0000": I = 42 gives "T0042".
    const std::string Name = "T" + std::string(4 - std::to_string(I).size(), '0') + std::to_string(I);
    // The name's characters are written one byte each from offset 8 of the record, overwriting
    // "T0000" in the copied bytes.
    for (size_t C = 0; C < Name.size(); ++C) Copy[8 + C] = static_cast<uint8_t>(Name[C]);
    Many.Write(Copy.data(), static_cast<int32_t>(Copy.size()));
  }
  Many.SetPosition(0);
  Default().Tables().Load(Many);
  ASSERT_EQ(Default().Tables().Count(), 4095);
  // The view is the 4096th member of the combined list, which fills it to the limit.
  AddView(u"V", 4096);
  ASSERT_EQ(Default().VirtualTables().Count(), 4096);
  const std::u16string Limit = u"The maximum number of table or views in the schema Default has been reached (4096)";
  ExpectEngineError([&] { AddTable(u"Extra", 1); }, 405, Limit);
  ExpectEngineError([&] { AddView(u"ExtraView", 1); }, 405, Limit);
  for (TQRVConfigObjects* List : {static_cast<TQRVConfigObjects*>(&Default().Tables()),
                                  static_cast<TQRVConfigObjects*>(&Default().Views())}) {
    std::unique_ptr<TQRVConfigObject> Obj = List->GetNewObject();
    Obj->SetName(u"Inserted");
    // Only a table gets system columns here; for a view the cast yields null and the step is
    // skipped.
    if (auto* Table = dynamic_cast<TQRVBaseTable*>(Obj.get())) Table->CreateSystemColumns();
    // Insert at position 0 is refused with the same limit error that Add raises.
    ExpectEngineError([&] { List->Insert(0, std::move(Obj)); }, 405, Limit);
  }
  EXPECT_EQ(Default().Tables().Count(), 4095);
  EXPECT_EQ(Default().Views().Count(), 1);
  EXPECT_EQ(Default().VirtualTables().Count(), 4096);

  // A stream can hold more than Add lets in; loading it is refused.
  std::unique_ptr<TQRVConfigObject> Obj = Default().Tables().GetNewObject();
  Obj->SetName(u"Smuggled");
  static_cast<TQRVBaseTable*>(Obj.get())->CreateSystemColumns();
  // The call is qualified to reach TQRVBaseTables' own Add, and it still throws.
  EXPECT_THROW(Default().Tables().TQRVBaseTables::Add(std::move(Obj)), EQRVException);
  auto Stream = SaveCatalog(Catalog);
  TQRVCatalog Other(&Config);
  // A catalog saved from this schema throws the same limit error 405 when loaded into another
  // catalog.
  ExpectEngineError([&] { Other.Load(*Stream); }, 405, Limit);
}

// ---------------------------------------------------------------------------
// Selections and differences

std::vector<std::u16string> Names(const TQRVSelectedConfigObjects& List) {
  // Collects the names of a selection in list order, for comparison with an expected vector.
  std::vector<std::u16string> Out;
  for (int32_t I = 0; I < List.Count(); ++I) Out.push_back(List.GetConfigObject(I)->Name());
  return Out;
}

TEST_F(CatalogStream, TheSchemaSelectionTakesVisibleTablesViewsFunctionsAndProcedures) {
  AddProcedure(u"P");
  AddFunction(u"F");
  AddView(u"V");
  AddTable(u"T");
  AddTable(u"Hidden")->SetHidden(true);
  TQRVSchemaObjects& Objects = Default().SchemaObjects();
  EXPECT_EQ(Objects.Schema(), &Default());
  Objects.CollectObjects();
  // The selection is ordered tables, views, functions, procedures, whatever the order the objects
  // were added in, and it skips the hidden table.
  EXPECT_EQ(Names(Objects), (std::vector<std::u16string>{u"T", u"V", u"F", u"P"}));

  // Blank objects of each kind, owned like the model, not added anywhere.
  TQRVUser* Clerk = test::AddUser(Config, u"Clerk");
  for (int32_t I = 0; I < Objects.Count(); ++I) {
    auto* Model = static_cast<TQRVPrivilegedConfigObject*>(Objects.GetConfigObject(I));
    Model->SetOwner(Clerk);
    // Each blank object has the model's dynamic type and owner but no name, and it is not added to
    // any list.
    std::unique_ptr<TQRVConfigObject> Blank = Objects.CreateObjectLike(*Model);
    ASSERT_NE(Blank, nullptr);
    EXPECT_EQ(typeid(*Blank), typeid(*Model));
    EXPECT_EQ(static_cast<TQRVPrivilegedConfigObject*>(Blank.get())->Owner(), Clerk);
    EXPECT_EQ(Blank->Name(), u"");
  }
  EXPECT_EQ(Objects.CreateObjectLike(Default()), nullptr) << "a schema is none of the four";
  // Resetting the dependencies empties the selection.
  Default().ResetDependencies();
  EXPECT_EQ(Objects.Count(), 0);
}

// Building a difference from this schema to a loaded copy that was then changed yields three
// statements: an ALTER for the changed view, a CREATE for the function added to the target and a
// DROP for the removed procedure. The unchanged view is left out.
TEST_F(CatalogStream, TheSchemaDifferenceCreatesAltersAndDropsViewsAndRoutines) {
  AddView(u"Same");
  AddView(u"Changed");
  AddProcedure(u"Gone");
  TQRVCatalog Target(&Config);
  Target.SetVersion(CurrentConfigVersion);
  auto Stream = SaveCatalog(Catalog);
  Target.Load(*Stream);
  TQRVSchema& To = *Target.DefaultSchema();
  static_cast<TQRVView*>(To.Views().FindByName(u"Changed", true))->SetWithCheck(true);
  // Remove hands the procedure back, and reset destroys it, so the target no longer holds "Gone".
  To.Procedures().Remove(To.Procedures().FindByName(u"Gone", true)).reset();
  std::unique_ptr<TQRVConfigObject> Obj = To.Functions().GetNewObject();
  auto* Added = static_cast<TQRVFunction*>(Obj.get());
  Added->SetName(u"Fresh");
  Added->Definition().SetExpression(u"FUNCTION \"Fresh\" () RETURNS INTEGER BEGIN RETURN 1; END");
  Added->ResultParam().SetParamType(rpResult);
  Added->ResultParam().SetDataType(6);
  Added->SetLockSlot(1);
  To.Functions().Add(std::move(Obj));

  TQRVSchemaDifference& Difference = Default().SchemaDifference();
  Difference.Build(Default().SchemaObjects(), To.SchemaObjects(), u';');
  // The statements come out as alter, create, drop, and NewObjectCount counts only the created
  // function.
  ASSERT_EQ(Difference.Count(), 3);
  EXPECT_EQ(Difference.GetConfigObject(0)->GetAlterSQL(),
            u"ALTER VIEW \"Changed\" AS\r\nSELECT * FROM \"Orders\"\r\nWITH CHECK OPTION");
  EXPECT_EQ(Difference.GetConfigObject(1)->GetAlterSQL(),
            u"CREATE FUNCTION \"Fresh\" ()\r\nRETURNS INTEGER\r\nBEGIN RETURN 1; END\r\nVERSION 1.00");
  EXPECT_EQ(Difference.NewObjectCount(), 1);
  EXPECT_EQ(Difference.GetConfigObject(2)->GetAlterSQL(), u"DROP PROCEDURE \"Gone\"");
  EXPECT_EQ(To.Functions().Count(), 1) << "the created copy belongs to the difference";
}

// ---------------------------------------------------------------------------
// Names across kinds

TEST_F(CatalogStream, TablesViewsAndDerivedTablesShareOneNameSpace) {
  // Tables and views share one name space, and names match regardless of case. The 400 error names
  // the existing object's kind and its stored spelling.
  AddView(u"ORDERS");
  ExpectEngineError([&] { AddTable(u"Orders"); }, 400, u"The view ORDERS already exists in the schema Default");
  AddTable(u"Items");
  ExpectEngineError([&] { AddView(u"ITEMS"); }, 400, u"The table Items already exists in the schema Default");

  std::unique_ptr<TQRVConfigObject> Obj = Default().TemporaryViews().GetNewObject();
  Obj->SetName(u"T");
  Obj->SetInternalName(u"__Derived7");
  Default().TemporaryViews().Add(std::move(Obj));
  // A clash with a derived table reports that table by its internal name, not by the name it was
  // given.
  ExpectEngineError([&] { AddTable(u"T"); }, 400, u"The derived table __Derived7 already exists");
  ExpectEngineError([&] { AddView(u"t"); }, 400, u"The derived table __Derived7 already exists");
  // Only the ORDERS view and the Items table count here; the temporary view stays out of the
  // combined list.
  EXPECT_EQ(Default().VirtualTables().Count(), 2);
  // Derived tables never mark the catalog.
  EXPECT_EQ(Default().TemporaryViews().Count(), 1);
}

// Procedures and functions share one name space, again regardless of case, and the error names the
// kind that already holds the name.
TEST_F(CatalogStream, ProceduresAndFunctionsShareOneNameSpace) {
  AddFunction(u"F");
  ExpectEngineError([&] { AddProcedure(u"f"); }, 400, u"The function F already exists in the schema Default");
  AddProcedure(u"P");
  ExpectEngineError([&] { AddFunction(u"P"); }, 400, u"The procedure P already exists in the schema Default");
  EXPECT_EQ(Default().Routines().Count(), 2);
}

}  // namespace
}  // namespace qrv
