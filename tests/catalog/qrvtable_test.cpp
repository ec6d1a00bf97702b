#include <gtest/gtest.h>

#include <memory>

#include "catalog_test_util.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvtable.h"
#include "table_test_util.h"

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
  EXPECT_EQ(Ansi.IndexPageSize(), 4096);
  EXPECT_EQ(Ansi.BlobBlockSize(), 512);
  EXPECT_EQ(Ansi.PublishBlockSize(), 512);
  EXPECT_EQ(Ansi.MaxRowBufferSize(), 32768);
  EXPECT_EQ(Ansi.MaxIndexBufferSize(), 65536);
  EXPECT_EQ(Ansi.MaxBlobBufferSize(), 32768);
  EXPECT_EQ(Ansi.MaxPublishBufferSize(), 32768);
  EXPECT_EQ(Ansi.UserVersion(), Currency::FromUnits(1));
  Config.SetCharacterSet(1);
  TQRVBaseTable Unicode(&Config, &Catalog);
  EXPECT_EQ(Unicode.IndexPageSize(), 8192);
  EXPECT_EQ(Unicode.BlobBlockSize(), 1024);
  EXPECT_EQ(Unicode.PublishBlockSize(), 1024);
}

TEST_F(TableDefinition, SizeSettersRoundUpAndBufferSettersKeepTheMinimum) {
  TQRVBaseTable* Table = NewTable(*Schema.Tables, u"T");
  Table->SetIndexPageSize(1001);
  EXPECT_EQ(Table->IndexPageSize(), 1008);
  Table->SetBlobBlockSize(65);
  EXPECT_EQ(Table->BlobBlockSize(), 72);
  Table->SetPublishBlockSize(-3);
  EXPECT_EQ(Table->PublishBlockSize(), 0);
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
  Table->SetIndexPageSize(1005);
  Table->SetLockSlot(Table->LockSlot());
  EXPECT_FALSE(Catalog.Modified());
  Table->SetPublishCompression(3);
  EXPECT_TRUE(Catalog.Modified());
}

TEST_F(TableDefinition, TypeNameNamesTemporaryTablesButNotMaintenanceCopies) {
  TQRVBaseTable Table(&Config, &Catalog);
  EXPECT_EQ(Table.GetTypeName(), u"table");
  Table.SetTemporaryForSession(true);
  EXPECT_EQ(Table.GetTypeName(), u"temporary table");
  Table.SetMaintenance(true);
  EXPECT_EQ(Table.GetTypeName(), u"table");
  EXPECT_FALSE(Table.GetNameValidation());
}

}  // namespace
}  // namespace qrv
