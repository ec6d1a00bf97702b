// Row writes of the table manager: the first insert, identity values,
// kept row IDs, index entries touched only when keys change, text index
// words, and the published-update log entries byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/qrvstream.h"
#include "helpers/qrvhextest.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowwrites_util.h"
#include "storage/table_file_test_util.h"

namespace qrv::test {
namespace {

// Each test gets a fresh fixture at db in its temporary directory; TearDown destroys it before the
// base tear-down runs.
class RowWritesTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    F = std::make_unique<StorageFixture>(Path("db"));
  }
  void TearDown() override {
    F.reset();
    TempDirTest::TearDown();
  }
  std::unique_ptr<StorageFixture> F;
};

// Column 0 is a system column that the insert fills in the caller's buffer, here with 1;
// afterwards the buffer no longer counts as modified.
TEST_F(RowWritesTest, FirstInsertIsRowOneVersionOneCounterOne) {
  TQRVTableManager& M = OpenTable(*F, F->VideoList());
  RowBuffer Row(M);
  Row[ColumnPosition(M, u"VideoKey")].SetAsString(u"K1");
  const WrittenRow R = InsertValues(M, *Row);
  EXPECT_EQ(R.Number, 1);
  EXPECT_EQ(R.Version, 1);
  EXPECT_EQ(R.UpdateCounter, 1);
  EXPECT_EQ(Row[0].AsInteger(), 1);
  EXPECT_FALSE(Row->Modified());
  EXPECT_EQ(M.RowCount(), 1);
  // Written at once: the files carry the row.
  EXPECT_FALSE(M.GetRowsetManager()->Modified());
  EXPECT_EQ(M.GetRowsetManager()->WriteBufferCount(), 0);
  // A fresh read from the manager confirms that the stored row matches.
  StoredRow Stored(M, 1);
  EXPECT_EQ(Stored[0].AsInteger(), 1);
  EXPECT_EQ(Stored[ColumnPosition(M, u"VideoKey")].AsString(), u"K1");
}

TEST_F(RowWritesTest, IdentityValues) {
  TableSpec Spec;
  Spec.Name = u"Ids";
  // Always takes the next value whatever is given; ByDefault keeps a given value and draws from
  // its counter only when none is given.
  TableColumnSpec& Always = Spec.Integer(u"Always");
  Always.Identity = true;
  TableColumnSpec& ByDefault = Spec.Integer(u"ByDefault");
  ByDefault.Identity = true;
  ByDefault.DefaultIdentity = true;
  TQRVTableManager& M = OpenTable(*F, *CreateTable(*F, Spec));
  // Returns both identity columns as the insert left them in the buffer.
  auto Insert = [&](int32_t GivenAlways, bool GiveDefault, int32_t GivenDefault) {
    RowBuffer Row(M);
    Row[1].SetAsInteger(GivenAlways);
    if (GiveDefault) Row[2].SetAsInteger(GivenDefault);
    InsertValues(M, *Row);
    return std::make_pair(Row[1].AsInteger(), Row[2].AsInteger());
  };
  // Not by default: always the next value, whatever was given.
  EXPECT_EQ(Insert(99, false, 0), std::make_pair(1, 1));
  // By default: a given value stays; one below the counter leaves it.
  EXPECT_EQ(Insert(99, true, -7), std::make_pair(2, -7));
  // ByDefault draws 2 here: only the first insert moved its counter, and the given -7 left it at
  // 1.
  EXPECT_EQ(Insert(99, false, 0), std::make_pair(3, 2));
  // The counter of column position 2, ByDefault.
  EXPECT_EQ(M.GetRowsetManager()->LastValue(2), 2);
}

TEST_F(RowWritesTest, KeptRowIDIsStoredAndNotLogged) {
  TableSpec Spec;
  Spec.Name = u"Pub";
  Spec.Integer(u"A");
  Spec.VarChar(u"B", 10);
  Spec.Published = true;
  TQRVTableManager& M = OpenTable(*F, *CreateTable(*F, Spec));
  RowBuffer Row(M);
  Row[0].SetAsInteger(77);
  Row[1].SetAsInteger(5);
  // KeepExistingValues keeps the given 77 in the system column.
  const WrittenRow R = InsertValues(M, *Row, true);
  EXPECT_EQ(StoredRow(M, R.Number)[0].AsInteger(), 77);
  // The last row ID follows the kept value.
  EXPECT_EQ(M.GetRowsetManager()->LastRowID(), 77);
  // No log block was written, although the table is published.
  EXPECT_EQ(M.GetPublishedUpdatesManager()->LastNumber(), 0);
}

TEST_F(RowWritesTest, UpdateTouchesIndexesOnlyWhenKeysChange) {
  TQRVTableManager& M = OpenTable(*F, F->VideoList());
  const WrittenRow R = InsertVideoKey(M, u"K1");
  InsertVideoKey(M, u"K2");
  TQRVIndexManager& Index = *M.GetIndexManager();
  // Index counters before the updates; every index access moves hits or misses.
  const int64_t Hits = Index.Hits();
  const int64_t Misses = Index.Misses();
  {
    StoredRow Row(M, R.Number);
    Row[ColumnPosition(M, u"Name")].SetAsString(u"renamed");
    Row.Update(M);
  }
  // A Name-only update must leave the index manager's counters as they were.
  EXPECT_EQ(Index.Hits(), Hits);
  EXPECT_EQ(Index.Misses(), Misses);
  {
    StoredRow Row(M, R.Number);
    Row[ColumnPosition(M, u"VideoKey")].SetAsString(u"K0");
    Row.Update(M);
  }
  // Changing VideoKey must touch the index.
  EXPECT_GT(Index.Hits() + Index.Misses(), Hits + Misses);
  RowBuffer Probe(M);
  Probe[ColumnPosition(M, u"VideoKey")].SetAsString(u"K0");
  TQRVTableReadScope Scope(M);
  M.CheckForChanges(false);
  // The new key finds the same row number, and the old key is gone.
  EXPECT_TRUE(M.FindRowByKey(*Probe.Row, *Probe, true, 0));
  EXPECT_EQ(Probe.Row->Number(), R.Number);
  Probe[ColumnPosition(M, u"VideoKey")].SetAsString(u"K1");
  EXPECT_FALSE(M.FindRowByKey(*Probe.Row, *Probe, false, 0));
}

TEST_F(RowWritesTest, TextUpdateChangesOnlyTheWordsThatDiffer) {
  TableSpec Spec;
  Spec.Name = u"Docs";
  Spec.VarChar(u"Body", 200);
  Spec.Index(u"Words", itTextIndex, {u"Body"});
  TQRVTableManager& M = OpenTable(*F, *CreateTable(*F, Spec));
  RowBuffer Row(M);
  Row[1].SetAsString(u"alpha beta gamma");
  const WrittenRow R = InsertValues(M, *Row);
  const int32_t Words = M.Table()->Indexes().FindByName(u"Words", true)->Position();
  TQRVIndexManager& Index = *M.GetIndexManager();
  // The index accesses of one update of Body to Text; each call starts from the row as the
  // previous call left it.
  auto Cost = [&](const std::u16string& Text) {
    const int64_t Before = Index.Hits() + Index.Misses();
    StoredRow Stored(M, R.Number);
    Stored[1].SetAsString(Text);
    Stored.Update(M);
    return Index.Hits() + Index.Misses() - Before;
  };
  const int64_t OneWord = Cost(u"alpha beta delta");      // gamma goes, delta comes
  const int64_t ThreeWords = Cost(u"epsilon zeta eta");   // three go, three come
  const int64_t NoWord = Cost(u"eta zeta epsilon");       // the same words
  EXPECT_GT(OneWord, 0);
  // Three words out and three in cost three times one out and one in, so the cost follows only the
  // words that differ.
  EXPECT_EQ(ThreeWords, 3 * OneWord);
  // Reordered words form the same set, so nothing is touched.
  EXPECT_EQ(NoWord, 0);
  StoredRow Stored(M, R.Number);
  TQRVTableReadScope Scope(M);
  M.CheckForChanges(false);
  EXPECT_TRUE(M.VerifyTextIndexKeys(*Stored, R.Number, Words));
  Index.SetIndexNumber(Words);
  // Three keys, one for each current word.
  EXPECT_EQ(Index.ExternalKeys(), 3);
  // Words the row does not hold are not there; a text without words is
  // verified trivially.
  RowBuffer Other(M);
  Other[0].SetAsInteger(Stored[0].AsInteger());
  Other[1].SetAsString(u"alpha");
  // alpha left the row with the first Cost update, so its entry must be absent.
  EXPECT_FALSE(M.VerifyTextIndexKeys(*Other, R.Number, Words));
  Other[1].SetNull(true);
  EXPECT_TRUE(M.VerifyTextIndexKeys(*Other, R.Number, Words));
}

// --- Published updates ---

class PublishedLogTest : public RowWritesTest {
 protected:
  // A published table of A and B at positions 1 and 2, with the given publish type.
  TQRVTableManager& PublishedTable(int32_t PublishType) {
    TableSpec Spec;
    Spec.Name = u"Pub";
    Spec.Integer(u"A");
    Spec.VarChar(u"B", 10);
    Spec.Published = true;
    Spec.PublishType = PublishType;
    return OpenTable(*F, *CreateTable(*F, Spec));
  }
  // Every entry of the log, as hex.
  std::vector<std::string> Entries(TQRVTableManager& M) {
    std::vector<std::string> Result;
    // Nothing in the loop but the read call can change Block, so the loop relies on that call to
    // move it past LastNumber.
    int32_t Block = 1;
    TQRVMemoryStream Stream(0);
    while (Block <= M.GetPublishedUpdatesManager()->LastNumber()) {
      M.ReadPublishedUpdatesStream(Block, Stream, false);
      Result.push_back(ToHex(Stream.Memory(), static_cast<size_t>(Stream.Size())));
    }
    return Result;
  }
  static std::string Hex32(int32_t V) {
    uint8_t B[4];
    // Least significant byte first: 5 becomes 05000000.
    for (int I = 0; I < 4; ++I) B[I] = static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * I));
    return ToHex(B, 4);
  }
  static std::string Hex64(int64_t V) {
    uint8_t B[8];
    for (int I = 0; I < 8; ++I) B[I] = static_cast<uint8_t>(static_cast<uint64_t>(V) >> (8 * I));
    return ToHex(B, 8);
  }
  // A four-byte length, then one byte per char16_t after narrowing, which keeps only ASCII text
  // whole: u"xy" becomes 02000000 followed by 7879.
  static std::string Text(const std::u16string& S) {
    std::string Bytes(S.begin(), S.end());
    return Hex32(static_cast<int32_t>(Bytes.size())) +
           ToHex(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  }
  // The header of every entry: a fixed field, then the table's publish ID as Text.
  std::string Ids(TQRVTableManager& M) { return "01000000" + Text(M.Table()->PublishID()); }
  // A column as logged: its name, two fields whose first differs between the integer column
  // (06000000) and the string column (01000000), a zero byte before a present value, then the
  // value.
  static std::string ColumnA(int32_t V) { return Text(u"A") + "06000000" + "00000000" + "00" + Hex32(V); }
  static std::string ColumnB(const std::u16string& V) { return Text(u"B") + "01000000" + "00000000" + "00" + Text(V); }
  // The row key of update and delete entries: one key column, __RowID, laid out as ColumnA lays
  // out an integer.
  static std::string RowIDKey(int32_t V) {
    return "01000000" + Text(u"__RowID") + "06000000" + "00000000" + "00" + Hex32(V);
  }
};

TEST_F(PublishedLogTest, InsertUpdateAndDeleteEntries) {
  TQRVTableManager& M = PublishedTable(0);
  ASSERT_EQ(M.Table()->PublishID().size(), 38u);
  RowBuffer Row(M);
  Row[1].SetAsInteger(5);
  Row[2].SetAsString(u"xy");
  const WrittenRow R = InsertValues(M, *Row);
  TQRVPublishedUpdatesManager& Log = *M.GetPublishedUpdatesManager();
  // Each timestamp is read right after its write, so it equals the one logged in that write's
  // entry.
  const int64_t Inserted = Log.LastTimeStamp();
  {
    StoredRow Stored(M, R.Number);
    Stored[2].SetAsString(u"z");
    Stored.Update(M);
  }
  const int64_t Updated = Log.LastTimeStamp();
  EXPECT_GT(Updated, Inserted);
  const int32_t Blocks = Log.LastNumber();
  {
    // The same value again: nothing to log.
    StoredRow Stored(M, R.Number);
    Stored[2].SetAsString(u"z");
    Stored.Update(M);
  }
  // Writing an unchanged value adds no block.
  EXPECT_EQ(Log.LastNumber(), Blocks);
  {
    StoredRow Stored(M, R.Number);
    Stored.Delete(M);
  }
  const int64_t Deleted = Log.LastTimeStamp();
  const std::vector<std::string> Got = Entries(M);
  ASSERT_EQ(Got.size(), 3u);
  // The field after the header is 1, 2 and 3 for the insert, update and delete entries. With type
  // 0 the update lists only the changed B after the row key, and the delete holds only the row
  // key.
  EXPECT_EQ(Got[0], Ids(M) + "01000000" + Hex64(Inserted) + "02000000" + ColumnA(5) + ColumnB(u"xy"));
  EXPECT_EQ(Got[1], Ids(M) + "02000000" + Hex64(Updated) + RowIDKey(1) + "01000000" + ColumnB(u"z"));
  EXPECT_EQ(Got[2], Ids(M) + "03000000" + Hex64(Deleted) + RowIDKey(1));
}

// With publish type 1 the update lists both columns as well, changed or not.
TEST_F(PublishedLogTest, PublishTypeOneListsEveryColumn) {
  TQRVTableManager& M = PublishedTable(1);
  RowBuffer Row(M);
  Row[2].SetAsString(u"xy");
  const WrittenRow R = InsertValues(M, *Row);
  {
    StoredRow Stored(M, R.Number);
    Stored[2].SetAsString(u"z");
    Stored.Update(M);
  }
  const std::vector<std::string> Got = Entries(M);
  ASSERT_EQ(Got.size(), 2u);
  // A NULL value has 01 in place of the zero byte and no value after it.
  const std::string NullA = Text(u"A") + "06000000" + "00000000" + "01";
  // Only the column part is searched for, so the header and timestamp need not be rebuilt.
  EXPECT_NE(Got[0].find("02000000" + NullA + ColumnB(u"xy")), std::string::npos) << Got[0];
  EXPECT_NE(Got[1].find(RowIDKey(1) + "02000000" + NullA + ColumnB(u"z")), std::string::npos) << Got[1];
}

}  // namespace
}  // namespace qrv::test
