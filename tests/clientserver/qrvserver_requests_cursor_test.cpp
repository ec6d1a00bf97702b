// Cursor requests sent by a raw client: rows read ahead in both
// directions, bookmarks, row locks, the row forms of each client version,
// and the bounds of a rows block.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qrvserver_requests_client.h"

namespace qrv::servertest {
namespace {

// Adds two helpers over the base fixture: one builds the sync block that tells the server where
// the client stands, and the other picks one record out of a rows block that the server sent.
class ServerCursorRequestsTest : public ServerRequestsTest {
 protected:
  // A client with VideoList open: its cursor handle.
  int32_t OpenCursor(TRawServerClient& C) { return OpenVideoList(C, OpenVostrel(C)); }

  // The sync block of a client standing on Row.
  static TBodyBytes SyncBytes(TQRVCursorRow* Row, bool BOF, bool EOF_) {
    // The sync block is the row's bookmark values, or a single zero integer when there is no row,
    // followed by the BOF and EOF booleans. Cursor requests take it between the handle and the
    // rows count.
    TQRVMemoryStream S(1);
    if (Row != nullptr) {
      Row->ResetBookmarkValues();
      Row->BookmarkValues().Save(S);
    } else {
      S.WriteInteger(0);
    }
    TBodyBytes B;
    B.Bytes.assign(S.Memory(), S.Memory() + S.Size());
    return B.Bool(BOF).Bool(EOF_);
  }

  // The record at Index of a rows block, loaded into a row of the reader.
  std::unique_ptr<TQRVCursorRow> Record(const TRawRows& Rows, int32_t Index) {
    // Each record in a block starts with a 4-byte integer, which is skipped, and then the row's
    // data follows. The loop loads Index + 1 records into one row, so the last one loaded is kept.
    // For example, Index 1 loads K1 and then overwrites it with K2.
    TQRVMemoryStream S(1);
    S.Write(Rows.Records.data(), static_cast<int32_t>(Rows.Records.size()));
    S.SetPosition(0);
    std::unique_ptr<TQRVCursorRow> Row = ReaderCursor().CreateRow(false);
    for (int32_t I = 0; I <= Index; ++I) {
      S.ReadInteger();
      Row->Load(S);
    }
    return Row;
  }
};

// Keys are inserted as K3, K1, K4, K2, and every reply lists them sorted. The ordering of the rows
// is therefore the cursor's, not the order of insertion.
TEST_F(ServerCursorRequestsTest, LastReadsBackSoThatTheBlockEndsOnTheLastRow) {
  MakeVostrel({u"K3", u"K1", u"K4", u"K2"});
  StartServer();
  auto C = Client();
  const int32_t Cursor = OpenCursor(*C);
  // The request asks for 10 rows and only 4 exist. The block holds all four and ends on the last,
  // so EOF is set and BOF is not.
  TRawCursorReply Last = CursorExchange(*C, 211, TBodyBytes().Int(Cursor).Int(10));
  EXPECT_FALSE(Last.Rows.BOF);
  EXPECT_TRUE(Last.Rows.EOF_);
  EXPECT_EQ(RecordKeys(Last.Rows), (std::vector<std::u16string>{u"K1", u"K2", u"K3", u"K4"}));
  // Each record is the rowset row size plus the 4-byte prefix. With four records, LastRowOffset is
  // 3 * RecordSize, which is where K4 starts.
  const int32_t RecordSize = ReaderCursor().Columns().RowsetRowSize() + 4;
  EXPECT_EQ(Last.Rows.RowsSize, 4 * RecordSize);
  EXPECT_EQ(Last.Rows.LastRowOffset, Last.Rows.RowsSize - RecordSize);
  EXPECT_EQ(Last.Status.RowCount, 4);
  EXPECT_EQ(Last.Status.TotalRowCount, 4);

  // This forward block of two rows reports LastRowOffset 0, although its second record starts at
  // RecordSize.
  TRawCursorReply First = CursorExchange(*C, 210, TBodyBytes().Int(Cursor).Int(2));
  EXPECT_TRUE(First.Rows.BOF);
  EXPECT_FALSE(First.Rows.EOF_);
  EXPECT_EQ(RecordKeys(First.Rows), (std::vector<std::u16string>{u"K1", u"K2"}));
  EXPECT_EQ(First.Rows.LastRowOffset, 0);

  // Next from the client's last cached row (K2): the server goes there
  // first, whatever it read ahead.
  std::unique_ptr<TQRVCursorRow> K2 = Record(First.Rows, 1);
  // Body: the cursor handle, then the sync block standing on K2 (neither BOF nor EOF), then the
  // number of rows to read.
  TBodyBytes Next;
  Next.Int(Cursor);
  Append(Next, SyncBytes(K2.get(), false, false)).Int(1);
  TRawCursorReply AfterK2 = CursorExchange(*C, 212, Next);
  EXPECT_EQ(RecordKeys(AfterK2.Rows), (std::vector<std::u16string>{u"K3"}));

  // Prior from K2 reads back to K1.
  TBodyBytes Prior;
  Prior.Int(Cursor);
  // Five rows are asked for, but only K1 lies before K2, so the block holds one record.
  Append(Prior, SyncBytes(K2.get(), false, false)).Int(5);
  TRawCursorReply BeforeK2 = CursorExchange(*C, 213, Prior);
  EXPECT_EQ(RecordKeys(BeforeK2.Rows), (std::vector<std::u16string>{u"K1"}));
  EXPECT_EQ(BeforeK2.Rows.LastRowOffset, 0);
}

// Both directions on an empty table report BOF and EOF together, with no record bytes. Keep holds
// the raw reply, so BodyConsumed shows that nothing follows LastRowOffset.
TEST_F(ServerCursorRequestsTest, AnEmptyTableGivesBothFlagsAndNoRecords) {
  MakeVostrel({});
  StartServer();
  auto C = Client();
  const int32_t Cursor = OpenCursor(*C);
  for (int32_t Code : {210, 211}) {
    TRawReply Keep;
    TRawCursorReply R = CursorExchange(*C, Code, TBodyBytes().Int(Cursor).Int(10), nullptr, &Keep);
    EXPECT_TRUE(R.Rows.BOF) << Code;
    EXPECT_TRUE(R.Rows.EOF_) << Code;
    EXPECT_EQ(R.Rows.RowsSize, 0) << Code;
    EXPECT_EQ(R.Rows.LastRowOffset, 0) << Code;
    EXPECT_TRUE(Keep.BodyConsumed());
  }
}

// The forty keys get a two-letter suffix from I % 26 and I / 26: I = 0 gives "KAa" and I = 27
// gives "KBb", so no two keys are equal.
TEST_F(ServerCursorRequestsTest, RowsToReadCountAtLeastOneAndAtMostWhatFitsInOneBlock) {
  std::vector<std::u16string> Keys;
  for (int I = 0; I < 40; ++I) Keys.push_back(u"K" + std::u16string(1, static_cast<char16_t>(u'A' + I % 26)) +
                                             std::u16string(1, static_cast<char16_t>(u'a' + I / 26)));
  MakeVostrel(Keys);
  StartServer();
  auto C = Client();
  const int32_t Cursor = OpenCursor(*C);
  const int32_t RecordSize = ReaderCursor().Columns().RowsetRowSize() + 4;
  // Bound is how many records fit in 1 MiB, and never less than 1. For example, a RecordSize of
  // 100 gives 10485, so the largest request returns all 40 rows.
  const int32_t Bound = std::max(1, 1048576 / RecordSize);
  struct TCase {
    int32_t Asked;
    int32_t Records;
  };
  // Counts of 0 and -7 still return one record, 3 returns exactly 3, and INT32_MAX is capped at
  // whichever is smaller, the 1 MiB bound or the table's 40 rows.
  for (const TCase& Case : {TCase{0, 1}, TCase{-7, 1}, TCase{3, 3}, TCase{2147483647, std::min(Bound, 40)}}) {
    TRawCursorReply R = CursorExchange(*C, 210, TBodyBytes().Int(Cursor).Int(Case.Asked));
    EXPECT_EQ(R.Rows.RowsSize, Case.Records * RecordSize) << Case.Asked;
  }
}

TEST_F(ServerCursorRequestsTest, ABookmarkOfADeletedRowIsNotFound) {
  MakeVostrel({u"K1", u"K2", u"K3"});
  StartServer();
  auto C = Client();
  const int32_t Cursor = OpenCursor(*C);
  TRawCursorReply First = CursorExchange(*C, 210, TBodyBytes().Int(Cursor).Int(3));
  std::unique_ptr<TQRVCursorRow> K2 = Record(First.Rows, 1);
  // The bookmark is taken once and the same Set body is sent again after the delete, so both
  // lookups use identical bytes.
  K2->ResetBookmarkValues();
  TQRVMemoryStream Mark(1);
  K2->BookmarkValues().Save(Mark);
  TBodyBytes Bookmark;
  Bookmark.Bytes.assign(Mark.Memory(), Mark.Memory() + Mark.Size());

  TRawReply Found;
  TBodyBytes Set;
  Set.Int(Cursor);
  Append(Set, Bookmark).Int(1);
  // For this request a found flag follows the status and rows blocks. Keep holds the reply, so the
  // flag is read after CursorExchange has consumed the blocks.
  CursorExchange(*C, 217, Set, nullptr, &Found);
  EXPECT_TRUE(Found.Body().ReadBodyBoolean());

  TBodyBytes Delete;
  Delete.Int(Cursor);
  // The delete body is the handle, the row's bytes with blobs, the sync block and a rows count.
  Append(Delete, RowBytes(*K2, false, true));
  Append(Delete, SyncBytes(K2.get(), false, false)).Int(1);
  TRawCursorReply Deleted = CursorExchange(*C, 237, Delete);
  // RowCount drops from 3 to 2 after the delete.
  EXPECT_EQ(Deleted.Status.RowCount, 2);

  TRawReply NotFound;
  // The deleted row's bookmark now reports not found, and the rows block that follows starts at
  // K3.
  TRawCursorReply After = CursorExchange(*C, 217, Set, nullptr, &NotFound);
  EXPECT_FALSE(NotFound.Body().ReadBodyBoolean());
  EXPECT_TRUE(NotFound.BodyConsumed());
  EXPECT_EQ(RecordKeys(After.Rows), (std::vector<std::u16string>{u"K3"}));
}

// The editor's read of the current row returns three rows, but only K1, the row it was sent, stays
// locked. A second client locks K2 with code 0 and is refused on K1 with 1005.
TEST_F(ServerCursorRequestsTest, GetCurrentRowLocksTheFirstRowOfItsBlockOnly) {
  MakeVostrel({u"K1", u"K2", u"K3"});
  StartServer();
  auto Editor = Client();
  const int32_t Cursor = OpenCursor(*Editor);
  TRawCursorReply First = CursorExchange(*Editor, 210, TBodyBytes().Int(Cursor).Int(3));
  std::unique_ptr<TQRVCursorRow> K1 = Record(First.Rows, 0);
  std::unique_ptr<TQRVCursorRow> K2 = Record(First.Rows, 1);
  TBodyBytes Get;
  Get.Int(Cursor);
  Append(Get, RowBytes(*K1, false, true));
  Append(Get, SyncBytes(K1.get(), true, false)).Int(3);
  TRawCursorReply Got = CursorExchange(*Editor, 234, Get);
  EXPECT_EQ(RecordKeys(Got.Rows), (std::vector<std::u16string>{u"K1", u"K2", u"K3"}));

  auto Other = Client();
  const int32_t OtherCursor = OpenCursor(*Other);
  auto Lock = [&](TQRVCursorRow& Row) {
    TBodyBytes Body;
    Body.Int(OtherCursor);
    // Body: the other client's own cursor handle, the row's bytes, and two integers that are both
    // 1.
    Append(Body, RowBytes(Row, false, true)).Int(1).Int(1);
    return Other->Exchange(230, Body.Bytes);
  };
  EXPECT_EQ(Lock(*K2).Code, 0);
  TRawReply Refused = Lock(*K1);
  EXPECT_EQ(Refused.Code, 1005);
}

TEST_F(ServerCursorRequestsTest, InitializeRowRepliesInTheFormOfTheClientsVersion) {
  MakeVostrel({});
  StartServer();
  struct TCase {
    int64_t Version;
    bool Plain;
    bool Blobs;
  };
  // Each case connects a client of its own version. 20400 expects the plain row form, 20600 the
  // form loaded with Load(Body, true, false), and 22300 the same with blobs.
  for (const TCase& Case : {TCase{20400, true, false}, TCase{20600, false, false}, TCase{22300, false, true}}) {
    auto C = Client(Case.Version);
    const int32_t Cursor = OpenCursor(*C);
    TRawReply R = C->Exchange(233, TBodyBytes().Int(Cursor).Bytes);
    ASSERT_EQ(R.Code, 0) << Case.Version;
    std::unique_ptr<TQRVCursorRow> Row = ReaderCursor().CreateRow(false);
    TQRVCommsMemoryStream& Body = R.Body();
    if (Case.Plain)
      Row->Load(Body);
    else
      Row->Load(Body, true, Case.Blobs);
    // BodyConsumed shows that the reply holds nothing beyond the row in the form chosen for that
    // version.
    EXPECT_TRUE(R.BodyConsumed()) << Case.Version;
    EXPECT_TRUE(Row->Values().Items(VideoKeyIndex())->Null()) << Case.Version;
  }
}

TEST_F(ServerCursorRequestsTest, EmptyReadsItsFlagBeforeTheRowsCountAndUnservedCodesAreInvalid) {
  MakeVostrel({u"K1", u"K2"});
  StartServer();
  auto C = Client();
  const int32_t Cursor = OpenCursor(*C);
  TRawReply Keep;
  // Body: the handle, a boolean, then the rows count. The test name says the flag must come before
  // the count.
  TRawCursorReply Emptied = CursorExchange(*C, 183, TBodyBytes().Int(Cursor).Bool(true).Int(5), nullptr, &Keep);
  EXPECT_EQ(Emptied.Status.TotalRowCount, 0);
  EXPECT_TRUE(Emptied.Rows.BOF && Emptied.Rows.EOF_) << "no row is left to stand on";
  EXPECT_EQ(Emptied.Rows.RowsSize, 0);
  EXPECT_TRUE(Keep.BodyConsumed());
  // Each of these codes gets #1103 even with a well-formed cursor handle in its body.
  for (int32_t Code : {182, 191, 226, 227, 242, 244}) {
    TRawReply R = C->Exchange(Code, TBodyBytes().Int(Cursor).Int(1).Int(2).Bytes);
    EXPECT_EQ(ErrorReplyText(R), "#1103 An invalid or unknown request was sent to the server") << Code;
  }
  // A cursor handle that resolves nowhere, and a freed one.
  EXPECT_EQ(C->Exchange(210, TBodyBytes().Int(Cursor + 50).Int(1).Bytes).Code, 1103);
  // Freeing the cursor with 184 succeeds. After that, the same handle is as unknown as Cursor +
  // 50.
  EXPECT_EQ(C->Exchange(184, TBodyBytes().Int(Cursor).Bytes).Code, 0);
  EXPECT_EQ(C->Exchange(210, TBodyBytes().Int(Cursor).Int(1).Bytes).Code, 1103);
}

TEST_F(ServerCursorRequestsTest, RowsInsertedAndUpdatedThroughTheServerAreRead) {
  MakeVostrel({u"K1"});
  StartServer();
  auto C = Client();
  const int32_t Cursor = OpenCursor(*C);
  // The new row is built on the reader cursor and has the server's columns. Only VideoKey is set,
  // to K0.
  std::unique_ptr<TQRVCursorRow> New = ReaderCursor().CreateRow(false);
  New->Initialize();
  New->Values().Items(VideoKeyIndex())->SetAsString(u"K0");
  TBodyBytes Insert;
  Insert.Int(Cursor);
  // StreamModified is true, so the row is sent with its modified marks. The trailing 5 is the rows
  // count for the reply.
  Append(Insert, RowBytes(*New, true, true)).Int(5);
  TRawCursorReply Inserted = CursorExchange(*C, 235, Insert);
  EXPECT_EQ(Inserted.Status.TotalRowCount, 2);

  TRawCursorReply First = CursorExchange(*C, 210, TBodyBytes().Int(Cursor).Int(5));
  // K0 is read back ahead of K1.
  EXPECT_EQ(RecordKeys(First.Rows), (std::vector<std::u16string>{u"K0", u"K1"}));

  // A read-only cursor refuses changes with the cursor's own error.
  const int32_t ReadOnly = OpenVideoList(*C, OpenVostrel(*C), true);
  TBodyBytes Refused;
  Refused.Int(ReadOnly);
  Append(Refused, RowBytes(*New, true, true)).Int(1);
  TRawReply R = C->Exchange(235, Refused.Bytes);
  EXPECT_EQ(R.Code, 1000);
}

TEST_F(ServerCursorRequestsTest, ApplyCachedUpdatesTakesItsUpdatesBeforeTheSyncBlockAndRefusesBrokenOnes) {
  MakeVostrel({u"K1", u"K2"});
  StartServer();
  auto C = Client();
  const int32_t Cursor = OpenCursor(*C);
  // K1 comes straight from the reader cursor's first row, not from a server reply, so the sync
  // block is built without any prior read.
  std::unique_ptr<TQRVCursorRow> K1 = ReaderCursor().CreateRow(false);
  ReaderCursor().First();
  ReaderCursor().GetCurrentRow(*K1, false);
  const TBodyBytes Sync = SyncBytes(K1.get(), false, false);
  // IgnoreMissingUpdates, the counted updates, sync, rows to read.
  auto Apply = [&](int32_t Handle, const TBodyBytes& Updates) {
    TBodyBytes B;
    B.Int(Handle).Bool(false);
    Append(B, Updates);
    return Append(B, Sync).Int(5);
  };
  TRawReply Keep;
  int32_t Code = -1;
  // An update count of 0 applies nothing, and the reply still carries both rows.
  TRawCursorReply None = CursorExchange(*C, 243, Apply(Cursor, TBodyBytes().Int(0)), &Code, &Keep);
  ASSERT_EQ(Code, 0);
  EXPECT_EQ(None.Status.TotalRowCount, 2);
  EXPECT_EQ(RecordKeys(None.Rows), (std::vector<std::u16string>{u"K1", u"K2"}));
  EXPECT_TRUE(Keep.BodyConsumed());

  struct TCase {
    const char* What;
    int32_t Handle;
    TBodyBytes Updates;
    std::string Reply;
  };
  const int32_t ReadOnly = OpenVideoList(*C, OpenVostrel(*C), true);
  // Each update block starts with a size integer. The first two cases have a size that the body
  // can hold but broken entries inside it, and get #1305. The next two have a size the body cannot
  // hold, either 1 MiB or negative, and get #1103. Only the prefix of the error text is compared.
  const std::vector<TCase> Cases = {
      {"an entry that runs past the updates", Cursor, TBodyBytes().Int(8).Int(100).Int(0), "#1305"},
      {"an empty entry", Cursor, TBodyBytes().Int(4).Int(0), "#1305"},
      {"a size beyond the body", Cursor, TBodyBytes().Int(1 << 20).Int(4), "#1103"},
      {"a negative size", Cursor, TBodyBytes().Int(-4), "#1103"},
      {"a read-only cursor", ReadOnly, TBodyBytes().Int(0), "#1000"},
  };
  for (const TCase& Case : Cases) {
    TRawReply R = C->Exchange(243, Apply(Case.Handle, Case.Updates).Bytes);
    EXPECT_EQ(ErrorReplyText(R).substr(0, Case.Reply.size()), Case.Reply) << Case.What;
  }
  // None of them changed the table, and the cursor still serves.
  TRawCursorReply First = CursorExchange(*C, 210, TBodyBytes().Int(Cursor).Int(5));
  EXPECT_EQ(RecordKeys(First.Rows), (std::vector<std::u16string>{u"K1", u"K2"}));
}

}  // namespace
}  // namespace qrv::servertest
