/*
 * Checks a base table's storage settings apart from any script: the byte ranges its lock slot maps
 * to, and defaults set by the configuration's character set. It also checks how setters round or
 * raise values and when they mark the catalog modified, which settings feed the checksum, and the
 * metadata errors Validate raises. TableRecords reads hex records from table_records.txt and loads
 * each under the catalog version it was written for, then saves one back in the current form.
 * Tests share the fixture's Config, Catalog and Schema and build tables with NewTable and
 * AddColumn.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "catalog_test_util.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "helpers/qrvhexstream.h"
#include "catalog/qrvtrigger.h"
#include "table_test_util.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using test::ExpectEngineError;

class TableDefinition : public test::TableFixture {};

TEST_F(TableDefinition, LockRangesFollowTheSlot) {
  TQRVBaseTable* Table = NewTable(*Schema.Tables, u"T");
  struct Case {
    int32_t Slot;
    TQRVLockType Type;
    int32_t Offset;
    int32_t Range;
  };
  // Expected values follow slot S. Shared and exclusive locks sit at 8193 + 4096·S, transaction
  // bytes at 16789504 + S, and read and write locks at 16789505 + 4096·S. Slot 1 gives 12289,
  // 16789505 and 16793601; ltNone gives a zero range.
  const Case Cases[] = {
      {1, ltShared, 12289, 4096},           {1, ltExclusive, 12289, 4096},
      {4096, ltShared, 16785409, 4096},     {1, ltRead, 16793601, 4096},
      {4096, ltWrite, 33566721, 4096},      {1, ltTransaction, 16789505, 1},
      {4096, ltTransaction, 16793600, 1},   {1, ltNone, 0, 0},
      // A slot outside 1..4096 would lie on another table's bytes.
      {0, ltShared, 0, 0},                  {4097, ltRead, 0, 0},
  };
  for (const Case& C : Cases) {
    Table->SetLockSlot(C.Slot);
    EXPECT_EQ(Table->GetLockOffset(C.Type), C.Offset) << C.Slot << " " << int(C.Type);
    EXPECT_EQ(Table->GetLockRange(C.Type), C.Range) << C.Slot << " " << int(C.Type);
  }
}

TEST_F(TableDefinition, DefaultsFollowTheCharacterSet) {
  TQRVBaseTable Ansi(&Config, &Catalog);
  // A table built before the character set changes takes 4096-byte index pages, 512-byte blocks
  // and a user version of 1.00.
  EXPECT_EQ(Ansi.IndexPageSize(), 4096);
  EXPECT_EQ(Ansi.BlobBlockSize(), 512);
  EXPECT_EQ(Ansi.PublishBlockSize(), 512);
  EXPECT_EQ(Ansi.MaxRowBufferSize(), 32768);
  EXPECT_EQ(Ansi.MaxIndexBufferSize(), 65536);
  EXPECT_EQ(Ansi.MaxBlobBufferSize(), 32768);
  EXPECT_EQ(Ansi.MaxPublishBufferSize(), 32768);
  EXPECT_EQ(Ansi.UserVersion(), Currency::FromUnits(1));
  // Character set 1 is set before the second table is built, and that table's page and block sizes
  // are twice the first table's.
  Config.SetCharacterSet(1);
  TQRVBaseTable Unicode(&Config, &Catalog);
  EXPECT_EQ(Unicode.IndexPageSize(), 8192);
  EXPECT_EQ(Unicode.BlobBlockSize(), 1024);
  EXPECT_EQ(Unicode.PublishBlockSize(), 1024);
}

TEST_F(TableDefinition, SizeSettersRoundUpAndBufferSettersKeepTheMinimum) {
  TQRVBaseTable* Table = NewTable(*Schema.Tables, u"T");
  // Page and block sizes are rounded up to a multiple of 8, so 1001 becomes 1008 and 65 becomes
  // 72, and a negative value becomes 0.
  Table->SetIndexPageSize(1001);
  EXPECT_EQ(Table->IndexPageSize(), 1008);
  Table->SetBlobBlockSize(65);
  EXPECT_EQ(Table->BlobBlockSize(), 72);
  Table->SetPublishBlockSize(-3);
  EXPECT_EQ(Table->PublishBlockSize(), 0);
  // Buffer sizes below their minimum are raised to it, 8192 for index buffers and 4096 for row and
  // publish buffers; 5000 is above the minimum and kept.
  Table->SetMaxIndexBufferSize(100);
  EXPECT_EQ(Table->MaxIndexBufferSize(), 8192);
  Table->SetMaxRowBufferSize(1);
  EXPECT_EQ(Table->MaxRowBufferSize(), 4096);
  Table->SetMaxBlobBufferSize(5000);
  EXPECT_EQ(Table->MaxBlobBufferSize(), 5000);
  Table->SetMaxPublishBufferSize(0);
  EXPECT_EQ(Table->MaxPublishBufferSize(), 4096);

  // An unchanged value marks nothing.
  Catalog.SetModified(false);
  // 1005 rounds to the 1008 already stored and the slot is assigned its own value, so neither
  // setter marks the catalog modified.
  Table->SetIndexPageSize(1005);
  Table->SetLockSlot(Table->LockSlot());
  EXPECT_FALSE(Catalog.Modified());
  Table->SetPublishCompression(3);
  EXPECT_TRUE(Catalog.Modified());
}

TEST_F(TableDefinition, TypeNameNamesTemporaryTablesButNotMaintenanceCopies) {
  TQRVBaseTable Table(&Config, &Catalog);
  EXPECT_EQ(Table.GetTypeName(), u"table");
  // Being temporary for the session gives the longer name, unless the table is also marked as a
  // maintenance copy.
  Table.SetTemporaryForSession(true);
  EXPECT_EQ(Table.GetTypeName(), u"temporary table");
  Table.SetMaintenance(true);
  EXPECT_EQ(Table.GetTypeName(), u"table");
  EXPECT_FALSE(Table.GetNameValidation());
}

TEST_F(TableDefinition, ChecksumFollowsOnlyWhatShapesTheFiles) {
  TQRVBaseTable* Table = NewTable(*Schema.Tables, u"T", {u"A"});
  // Name has length 10 and no index, which the collation case relies on.
  TQRVColumn* Text = AddColumn(*Table, u"Name", 1, 0, 10);
  std::unique_ptr<TQRVConfigObject> Obj = Table->Indexes().GetNewObject();
  auto* Index = static_cast<TQRVIndex*>(Obj.get());
  Index->SetName(u"ByA");
  std::unique_ptr<TQRVConfigObject> KeyObj = Index->IndexColumns().GetNewObject();
  auto* Key = static_cast<TQRVIndexColumn*>(KeyObj.get());
  Key->SetSourceColumn(ColumnOf(*Table, u"A"));
  Index->IndexColumns().Add(std::move(KeyObj));
  Table->Indexes().Add(std::move(Obj));
  // Validate runs once after the index is built, before any checksum is taken.
  Table->Validate();
  struct Case {
    const char* What;
    std::function<void()> Change;
    bool Changes;
  };
  const Case Cases[] = {
      {"row buffer", [&] { Table->SetMaxRowBufferSize(90000); }, false},
      {"other buffers", [&] { Table->SetMaxIndexBufferSize(90000); Table->SetMaxPublishBufferSize(90000); }, false},
      {"lock slot", [&] { Table->SetLockSlot(77); }, false},
      {"key direction", [&] { Key->SetDescending(true); }, false},
      {"NOT NULL", [&] { Text->SetRequired(true); }, false},
      {"collation of an unindexed column", [&] { Text->SetCollation(1033); }, false},
      {"publish type", [&] { Table->SetPublishType(2); }, false},
      {"trigger", [&] {
         auto Trigger = std::make_unique<TQRVTrigger>(&Config, &Catalog);
         Trigger->SetName(u"Tr");
         Trigger->SetActionTime(tatBefore);
         Trigger->SetActionType(ttyInsert);
         Table->Triggers().Add(std::move(Trigger));
       }, false},
      {"publish compression", [&] { Table->SetPublishCompression(4); }, true},
      {"published", [&] { Table->SetIsPublished(true); }, true},
      {"column length", [&] { Text->SetLength(11); }, true},
      {"encryption", [&] { Table->SetEncrypted(true); }, true},
      {"index page", [&] { Table->SetIndexPageSize(8192); }, true},
  };
  for (const Case& C : Cases) {
    // The checksum is recomputed before each change, so Before already includes the previous
    // case's change and each case is judged alone.
    Table->SetCheckSum();
    const uint32_t Before = Table->CheckSum();
    C.Change();
    Table->SetCheckSum();
    EXPECT_EQ(Table->CheckSum() != Before, C.Changes) << C.What;
  }
  // The checksum is the CRC of the checksum record; a copy does not take it.
  EXPECT_EQ(Table->CheckSum(), Table->CRC32());
  TQRVBaseTable Copy(&Config, &Catalog);
  // Assign with false copies the settings, index page size 8192 included, but leaves the checksum
  // at 0 until AssignCheckSum sets it; after that the copy compares equal.
  Copy.Assign(*Table, false);
  EXPECT_EQ(Copy.CheckSum(), 0u);
  EXPECT_EQ(Copy.IndexPageSize(), 8192);
  Copy.AssignCheckSum(Table->CheckSum());
  EXPECT_TRUE(Copy.Compare(*Table, true));
}

TEST_F(TableDefinition, ValidateRoundsTheRowSizeAndChecksEveryStorageSetting) {
  TQRVBaseTable* Table = NewTable(*Schema.Tables, u"T", {u"A"});
  AddColumn(*Table, u"B", 1, 0, 3);
  // Validate rounds the columns' 33 bytes up to 40, the next multiple of the 8 set here.
  Table->SetRowsetRowSize(8);
  Table->Validate();
  EXPECT_EQ(Table->Columns().RowsetRowSize(), 33);
  EXPECT_EQ(Table->RowsetRowSize(), 40);

  const std::u16string Prefix = u"There is an error in the metadata for the table T in the schema Default (";
  struct Case {
    std::function<void(TQRVBaseTable&)> Change;
    const char16_t* Detail;
  };
  // Each case breaks one setting: 1016 is a multiple of 8 yet below the 1024 minimum, 56 and 0 are
  // below 64, and compressions 10 and -1 are both rejected.
  const Case Cases[] = {
      {[](TQRVBaseTable& X) { X.SetIndexPageSize(1016); }, u"The index page size is below the minimum of 1024"},
      {[](TQRVBaseTable& X) { X.SetBlobBlockSize(56); }, u"The BLOB block size is below the minimum of 64"},
      {[](TQRVBaseTable& X) { X.SetPublishBlockSize(0); },
       u"The published updates log block size is below the minimum of 64"},
      {[](TQRVBaseTable& X) { X.SetPublishCompression(10); }, u"The compression 10 is invalid"},
      {[](TQRVBaseTable& X) { X.SetPublishCompression(-1); }, u"The compression -1 is invalid"},
  };
  for (const Case& C : Cases) {
    // Each case starts from a copy of the valid table, so Validate meets only one bad setting;
    // name and parent are set so the message names T and the Default schema.
    TQRVBaseTable Fresh(&Config, &Catalog);
    Fresh.Assign(*Table, false);
    C.Change(Fresh);
    Fresh.SetName(u"T");
    Fresh.SetParent(Schema.Tables.get());
    // Engine error 100 carries the fixed prefix, then the detail in parentheses.
    ExpectEngineError([&] { Fresh.Validate(); }, 100, Prefix + C.Detail + u")");
    Fresh.SetParent(nullptr);
  }
}

class UnicodeTableDefinition : public test::TableFixture {
 protected:
  // The fixture built with 1 raises the minimums checked below: 2048 for index pages and 128 for
  // BLOB blocks.
  UnicodeTableDefinition() : TableFixture(1) {}
};

TEST_F(UnicodeTableDefinition, AnIndexPageOf1001IsStoredAs1008AndFailsTheUnicodeMinimum) {
  TQRVBaseTable* Table = NewTable(*Schema.Tables, u"T");
  // Rounding gives 1008, which is below the 2048 minimum here.
  Table->SetIndexPageSize(1001);
  EXPECT_EQ(Table->IndexPageSize(), 1008);
  ExpectEngineError([&] { Table->Validate(); }, 100,
                    u"There is an error in the metadata for the table T in the schema Default (The index page size "
                    u"is below the minimum of 2048)");
  Table->SetIndexPageSize(2048);
  // 120 is a multiple of 8 but below the 128 minimum.
  Table->SetBlobBlockSize(120);
  ExpectEngineError([&] { Table->Validate(); }, 100,
                    u"There is an error in the metadata for the table T in the schema Default (The BLOB block size "
                    u"is below the minimum of 128)");
}

// The stored forms of a table as catalogs of several versions hold them.
class TableRecords : public test::TableFixture {
 protected:
  // Records are keyed by name and a number, and Record reads entry 0 of each name.
  std::map<std::pair<std::string, int32_t>, std::string> Records =
      test::ReadHexRecordMap(::qrv::test::DataPath("table_records.txt"));

  std::string Record(const std::string& Name) { return Records[std::make_pair(Name, 0)]; }

  // A table loaded from the named record under the given catalog version.
  std::unique_ptr<TQRVBaseTable> LoadRecord(const std::string& Name, int64_t Version) {
    // The catalog version is set before Load, which reads the layout of that version, and restored
    // afterwards so later saves and loads use the current one.
    Catalog.SetVersion(Currency::FromRaw(Version));
    auto Table = std::make_unique<TQRVBaseTable>(&Config, &Catalog);
    Table->SetParent(Schema.Tables.get());
    TQRVMemoryStream Stream(0);
    test::LoadHex(Stream, Record(Name));
    Table->Load(Stream);
    // No unread bytes may remain, which shows the version's layout matched the record.
    EXPECT_EQ(Stream.Position(), Stream.Size()) << Name << " read to its end";
    Catalog.SetVersion(CurrentConfigVersion);
    return Table;
  }
};

TEST_F(TableRecords, A203RecordReadsTheUserVersionAfterTheChecksumAndIsWrittenBackCurrent) {
  auto Table = LoadRecord("v203", 20300);
  EXPECT_EQ(Table->ID(), 5);
  EXPECT_EQ(Table->Name(), u"Orders");
  // FromRaw(15000) is user version 1.50.
  EXPECT_EQ(Table->UserVersion(), Currency::FromRaw(15000));
  EXPECT_EQ(Table->CheckSum(), 0x11223344u);
  EXPECT_EQ(Table->LockSlot(), 3);
  EXPECT_TRUE(Table->Encrypted());
  EXPECT_EQ(Table->PublishBlockSize(), 2048);
  EXPECT_EQ(Table->MaxPublishBufferSize(), 16384);
  EXPECT_EQ(Table->PublishCompression(), 6);
  EXPECT_TRUE(Table->IsPublished());
  EXPECT_EQ(Table->PublishedOn(), 123456789);
  EXPECT_EQ(Table->PublishID(), u"{P}");
  EXPECT_EQ(Table->PublishType(), 0);

  TQRVMemoryStream Out(0);
  // Saving writes the current layout, which must match the v205 record byte for byte, and loading
  // that record as 2.05 must give an equal table.
  Table->Save(Out, false);
  EXPECT_EQ(test::ToHex(Out), Record("v205"));
  auto Again = LoadRecord("v205", 20500);
  EXPECT_TRUE(Again->Compare(*Table, true));
}

TEST_F(TableRecords, OldCatalogsPlaceTriggersByVersionAndKeepBufferDefaults) {
  // Records of 1.02 and 1.04 both load one before-insert trigger and keep the default buffer sizes
  // and publish block size, while the BLOB block size of 1024, unlike the 512 default, comes from
  // the record.
  for (const auto& [Name, Version] : {std::pair<std::string, int64_t>{"v102", 10200}, {"v104", 10400}}) {
    SCOPED_TRACE(Name);
    auto Table = LoadRecord(Name, Version);
    ASSERT_EQ(Table->Triggers().Count(), 1);
    EXPECT_EQ(Table->Triggers().GetTrigger(0)->Name(), u"Stamp");
    EXPECT_EQ(Table->Triggers().BeforeInsertTriggers().Count(), 1);
    EXPECT_EQ(Table->UserVersion(), Currency::FromRaw(15000));
    EXPECT_EQ(Table->BlobBlockSize(), 1024);
    EXPECT_EQ(Table->PublishBlockSize(), 512) << "the default stays";
    EXPECT_EQ(Table->MaxRowBufferSize(), 32768);
    EXPECT_EQ(Table->MaxIndexBufferSize(), 65536);
    EXPECT_EQ(Table->MaxBlobBufferSize(), 32768);
  }
}

// Each record stores a size that the setters would round or raise, so only Validate can reject it;
// every case loads as catalog version 2.05.
TEST_F(TableRecords, SizesNoSetterStoresFailValidationOnce) {
  struct Case {
    const char* Record;
    const char16_t* Detail;
  };
  const Case Cases[] = {
      {"page12", u"The index page size must be a multiple of 8"},
      {"blob12", u"The BLOB block size must be a multiple of 8"},
      {"publish12", u"The published updates log block size must be a multiple of 8"},
      {"rowbuf", u"The row buffer size is below the minimum of 4096"},
      {"indexbuf", u"The index buffer size is below the minimum of 8192"},
      {"blobbuf", u"The BLOB buffer size is below the minimum of 4096"},
      {"publishbuf", u"The published updates log buffer size is below the minimum of 4096"},
  };
  for (const Case& C : Cases) {
    auto Table = LoadRecord(C.Record, 20500);
    ExpectEngineError([&] { Table->Validate(); }, 100,
                      std::u16string(u"There is an error in the metadata for the table Orders in the schema Default (") +
                          C.Detail + u")");
  }
}

}  // namespace
}  // namespace qrv
