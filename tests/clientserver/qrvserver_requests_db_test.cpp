// Requests on databases, transactions, stores and store files, and the
// server's identity, sent by a raw client to an in-process server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clientserver/qrvmixed.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvdatetime.h"
#include "qrvserver_requests_client.h"

namespace qrv::servertest {
namespace {

// Adds helpers for store tests: repeatable pseudo-random file contents, reading a file back from
// the test folder, and opening the server's "Files" store.
class ServerDbRequestsTest : public ServerRequestsTest {
 protected:
  // The same Size and Seed always give the same bytes, so a test can compare what the server wrote
  // against a second copy. Each byte is the low 8 bits of one mt19937 draw.
  static std::vector<uint8_t> StoreBytes(size_t Size, uint32_t Seed) {
    std::mt19937 Rng(Seed);
    std::vector<uint8_t> Bytes(Size);
    for (uint8_t& B : Bytes) B = static_cast<uint8_t>(Rng());
    return Bytes;
  }
  std::vector<uint8_t> FileBytes(const std::string& Name) {
    // If the file cannot be opened, the stream reads nothing and the result is an empty vector.
    std::ifstream In(Native(Name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  // 38 on "Files": the handle.
  static int32_t OpenFiles(TRawServerClient& C) {
    TRawReply R = C.Exchange(38, TBodyBytes().Str(u"Files").Byte(ltShared).Bytes);
    // The error text is read only for a positive code; for any other code the message is empty.
    EXPECT_EQ(R.Code, 0) << (R.Code > 0 ? ErrorReplyText(R) : "");
    return R.Code == 0 ? R.Body().ReadBodyInteger() : 0;
  }
};

// 33 opens a database by name and returns a handle, and 34 closes it by that handle. A name that
// does not exist fails with the session's own error, not 1103.
TEST_F(ServerDbRequestsTest, DatabasesOpenAndCloseByHandleAndAGoneHandleIsAnInvalidRequest) {
  MakeVostrel({});
  StartServer();
  auto C = Client();
  const int32_t Db = OpenVostrel(*C);
  EXPECT_GT(Db, 0);

  TRawReply Missing = C->Exchange(33, TBodyBytes().Str(u"Nowhere").Byte(ltShared).Bytes);
  EXPECT_NE(Missing.Code, 0);
  EXPECT_NE(Missing.Code, 1103) << "an engine error of the session, not a refused body";

  EXPECT_EQ(C->Exchange(34, TBodyBytes().Int(Db).Bytes).Code, 0);
  // Db is already closed here, so every value in this list is a handle the connection does not
  // hold, including 0, negative and large ones.
  for (int32_t Gone : {Db + 1, 0, -1, 4097}) {
    TRawReply R = C->Exchange(34, TBodyBytes().Int(Gone).Bytes);
    EXPECT_EQ(ErrorReplyText(R), "#1103 An invalid or unknown request was sent to the server") << Gone;
  }
  // A lock type beyond the last one is refused before anything opens.
  EXPECT_EQ(C->Exchange(33, TBodyBytes().Str(u"Vostrel").Byte(6).Bytes).Code, 1103);
  // The connection stays usable.
  EXPECT_GT(OpenVostrel(*C), 0);
}

// A dropped connection leaves the logged-in session with what it opened:
// the reconnected client goes on with the same database handle.
TEST_F(ServerDbRequestsTest, AReconnectedSessionKeepsTheDatabasesItOpened) {
  // The closed connection's thread may still hold the session for a moment
  // after the count drops: the reconnect's wait for it must take time.
  test::WaitingFixedClock Waits(Clock);
  // The waiting clock is installed only for this scope. The Server->Close at the end must run
  // before the scope ends, because server threads read this clock.
  TQRVScopedClockSource WaitScope(&Waits);
  MakeVostrel({});
  StartServer();
  TRawSession Raw;
  // Raw receives the session's handle and unique ID, which the reconnect body needs.
  auto First = ConnectedClient(Raw, true);
  const int32_t Db = OpenVostrel(*First);
  ASSERT_GT(Db, 0);
  First->Close();
  // The reconnect is sent only after the server counts no connected session. The waiting clock
  // lets the reconnect's own wait for the session take time.
  ASSERT_TRUE(ServerEventually([&] { return Server->GetConnectedSessionCount() == 0; }));

  auto Again = RawClient();
  Again->SetVersion(ClientVersion223);
  ASSERT_EQ(Again->Exchange(RequestReconnect, ReconnectBody(Raw.Handle, Raw.UniqueID)).Code, 0);
  // A handle from the first connection opens a cursor on the reconnected one, and closing it with
  // 34 also succeeds.
  EXPECT_GT(OpenVideoList(*Again, Db, true), 0) << "the database handle still serves";
  EXPECT_EQ(Again->Exchange(34, TBodyBytes().Int(Db).Bytes).Code, 0);
  // Its threads read the clock of this test: they end before it goes.
  Server->Close();
}

TEST_F(ServerDbRequestsTest, StartTransactionReadsALockTimeoutOnlyFromClientsOf203AndLater) {
  MakeVostrel({u"K1"});
  StartServer();
  struct TCase {
    int64_t Version;
    bool WithTimeout;
    int32_t Expected;
  };
  // The lock timeout integer is read only from 20300 on. A 20200 body without it passes. A 20300
  // body without it runs short and gets 1103.
  for (const TCase& Case : {TCase{20200, false, 0}, TCase{20300, true, 0}, TCase{20300, false, 1103}}) {
    auto C = Client(Case.Version);
    const int32_t Db = OpenVostrel(*C);
    TBodyBytes Body;
    Body.Int(Db).Int(1).Str(u"VideoList");
    if (Case.WithTimeout) Body.Int(-1);
    TRawReply R = C->Exchange(40, Body.Bytes);
    EXPECT_EQ(R.Code, Case.Expected) << Case.Version << " " << Case.WithTimeout;
    if (R.Code == 0) {
      // The transaction is ended with 42 on each success, so the next case starts on a fresh
      // client with none open.
      EXPECT_EQ(C->Exchange(42, TBodyBytes().Int(Db).Bytes).Code, 0);
    }
  }
}

// The server's sessions write the event log in turn with every other
// session of the configuration: a client connecting while another session
// reads the log waits for the reader instead of being refused with 300.
TEST_F(ServerDbRequestsTest, AClientConnectingWhileAnotherSessionReadsTheLogWaitsForTheReader) {
  MakeVostrel({});
  StartServer();
  std::unique_ptr<TQRVEngineManager> ReaderEngine;
  // The reader session uses its own engine on the server's configuration, so it shares the event
  // log that the server's sessions write.
  TQRVLocalSessionManager* Reader = NewLocalSession(ReaderEngine, u"host:78", u"LogReader");
  Reader->LogManager()->BeginRead();
  std::thread Release([Reader] {
    // The log is released after 300 ms. The connect below must still be waiting at that point and
    // then succeed, rather than fail with 300.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Reader->LogManager()->EndRead();
  });
  // Joined however the exchange ends, so that a failure fails this test
  // rather than ending the program with a thread still running.
  struct TJoin {
    std::thread& Thread;
    ~TJoin() {
      if (Thread.joinable()) Thread.join();
    }
  } JoinRelease{Release};
  auto C = RawClient();
  const int32_t Code = C->Exchange(RequestConnect, ConnectBody()).Code;
  // The explicit join leaves the thread unjoinable, so JoinRelease's destructor does nothing on
  // the normal path. Reader is freed only after the thread that uses it has ended.
  Release.join();
  Reader->Free();
  ReaderEngine.reset();
  EXPECT_EQ(Code, 0);
  EXPECT_EQ(C->Exchange(RequestLogin, LoginBody()).Code, 0);
}

TEST_F(ServerDbRequestsTest, TransactionCountsThatTheBodyCannotHoldAreRefusedBeforeAnythingStarts) {
  MakeVostrel({});
  StartServer();
  auto C = Client();
  const int32_t Db = OpenVostrel(*C);
  // The body names one table. A count of 2 runs past it, -1 is negative, and a billion cannot fit,
  // so each is refused with 1103.
  for (int32_t Count : {-1, 2, 1000000000}) {
    TRawReply R = C->Exchange(40, TBodyBytes().Int(Db).Int(Count).Str(u"VideoList").Int(-1).Bytes);
    EXPECT_EQ(R.Code, 1103) << Count;
  }
  // Nothing started: a rollback finds no transaction, a start succeeds.
  EXPECT_NE(C->Exchange(42, TBodyBytes().Int(Db).Bytes).Code, 0);
  // A count of 0 takes no names, so the body is just the handle, the count and the timeout.
  EXPECT_EQ(C->Exchange(40, TBodyBytes().Int(Db).Int(0).Int(-1).Bytes).Code, 0);
  EXPECT_EQ(C->Exchange(42, TBodyBytes().Int(Db).Bytes).Code, 0);
}

TEST_F(ServerDbRequestsTest, CommitWithKeepLocksLeavesTheTransactionOpen) {
  MakeVostrel({});
  StartServer();
  auto C = Client();
  const int32_t Db = OpenVostrel(*C);
  auto Start = [&] { return C->Exchange(40, TBodyBytes().Int(Db).Int(0).Int(-1).Bytes).Code; };
  // Body: the handle, a boolean that stays false, then KeepLocks.
  auto Commit = [&](bool KeepLocks) {
    return C->Exchange(41, TBodyBytes().Int(Db).Bool(false).Bool(KeepLocks).Bytes).Code;
  };
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Commit(true), 0);
  // Still in the transaction: it can be committed again, and then it ends.
  EXPECT_EQ(Commit(false), 0);
  // The third commit finds no transaction and fails with an engine error, not 1103.
  TRawReply None = C->Exchange(41, TBodyBytes().Int(Db).Bool(false).Bool(false).Bytes);
  EXPECT_NE(None.Code, 0);
  EXPECT_NE(None.Code, 1103);
}

TEST_F(ServerDbRequestsTest, AStoreFileWrittenInChunksReadsBackByteForByte) {
  MakeServerStore(u"Files", u"files");
  StartServer();
  auto C = Client();
  const int32_t Store = OpenFiles(*C);
  // 3 MiB + 17 bytes goes out as 48 full chunks of 65536 bytes and a last chunk of 17, which is 49
  // write requests in all.
  const std::vector<uint8_t> Data = StoreBytes(3 * 1024 * 1024 + 17, 105);

  ASSERT_EQ(C->Exchange(406, TBodyBytes().Int(Store).Str(u"big.bin").Bytes).Code, 0);
  for (size_t At = 0; At < Data.size(); At += 65536) {
    const size_t Count = std::min<size_t>(65536, Data.size() - At);
    TBodyBytes Body;
    Body.Int(Store).Int(static_cast<int32_t>(Count));
    Body.Bytes.insert(Body.Bytes.end(), Data.begin() + static_cast<std::ptrdiff_t>(At),
                      Data.begin() + static_cast<std::ptrdiff_t>(At + Count));
    // Each write returns the count it took. The file is read from disk only after 409 ends the
    // write.
    TRawReply R = C->Exchange(407, Body.Bytes);
    ASSERT_EQ(R.Code, 0);
    EXPECT_EQ(R.Body().ReadBodyInteger(), static_cast<int32_t>(Count));
  }
  ASSERT_EQ(C->Exchange(409, TBodyBytes().Int(Store).Bytes).Code, 0);
  EXPECT_EQ(FileBytes("cfg/files/big.bin"), Data);

  // The list is filtered by the pattern and loaded with the engine's own store files list, so the
  // name and size come in the client's form.
  TRawReply List = C->Exchange(401, TBodyBytes().Int(Store).Str(u"*.bin").Bytes);
  ASSERT_EQ(List.Code, 0);
  TQRVStoreFilesList Files;
  Files.Load(List.Body());
  ASSERT_EQ(Files.NumStoreFiles(), 1);
  EXPECT_EQ(Files.StoreFiles(0)->Name(), u"big.bin");
  EXPECT_EQ(Files.StoreFiles(0)->Size(), static_cast<int64_t>(Data.size()));

  TRawReply Begin = C->Exchange(402, TBodyBytes().Int(Store).Str(u"big.bin").Bytes);
  ASSERT_EQ(Begin.Code, 0);
  // The read begins by returning the file's size as a 64-bit integer.
  EXPECT_EQ(Begin.Body().ReadBodyLargeInt(), static_cast<int64_t>(Data.size()));
  std::vector<uint8_t> Read;
  while (Read.size() < Data.size()) {
    TRawReply R = C->Exchange(403, TBodyBytes().Int(Store).Int(65536).Bytes);
    ASSERT_EQ(R.Code, 0);
    const int32_t Count = R.Body().ReadBodyInteger();
    // Count must be positive, or a reply with zero bytes would repeat this loop forever.
    ASSERT_GT(Count, 0);
    const TQRVBytes Chunk = R.Body().ReadBodyBytes(Count);
    EXPECT_TRUE(R.BodyConsumed());
    Read.insert(Read.end(), Chunk.begin(), Chunk.end());
  }
  EXPECT_EQ(Read, Data);
  // Once every byte has been read, a further read returns a zero count and nothing after it.
  TRawReply AtEnd = C->Exchange(403, TBodyBytes().Int(Store).Int(65536).Bytes);
  ASSERT_EQ(AtEnd.Code, 0);
  EXPECT_EQ(AtEnd.Body().ReadBodyInteger(), 0);
  EXPECT_TRUE(AtEnd.BodyConsumed());
  EXPECT_EQ(C->Exchange(405, TBodyBytes().Int(Store).Bytes).Code, 0);

  // One reply carries at most 1 MiB, whatever is asked; below 0 is refused.
  ASSERT_EQ(C->Exchange(402, TBodyBytes().Int(Store).Str(u"big.bin").Bytes).Code, 0);
  // 5,000,000 bytes are asked for and only 1,048,576 come back: the first MiB of the file, since
  // the read restarted at 402.
  TRawReply Large = C->Exchange(403, TBodyBytes().Int(Store).Int(5000000).Bytes);
  ASSERT_EQ(Large.Code, 0);
  EXPECT_EQ(Large.Body().ReadBodyInteger(), 1048576);
  EXPECT_EQ(Large.Body().ReadBodyBytes(1048576), TQRVBytes(Data.begin(), Data.begin() + 1048576));
  EXPECT_EQ(C->Exchange(403, TBodyBytes().Int(Store).Int(-1).Bytes).Code, 1103);
  EXPECT_EQ(C->Exchange(404, TBodyBytes().Int(Store).Bytes).Code, 0);
}

TEST_F(ServerDbRequestsTest, AWriteClaimingMoreBytesThanItCarriesWritesNothing) {
  MakeServerStore(u"Files", u"files");
  StartServer();
  auto C = Client();
  const int32_t Store = OpenFiles(*C);
  ASSERT_EQ(C->Exchange(406, TBodyBytes().Int(Store).Str(u"short.bin").Bytes).Code, 0);
  // Each body carries 10 bytes but claims 1000 or -5. Both are refused with 1103, and the file
  // left after 409 is empty.
  for (int32_t Claimed : {1000, -5}) {
    TBodyBytes Body;
    Body.Int(Store).Int(Claimed);
    for (int I = 0; I < 10; ++I) Body.Byte(static_cast<uint8_t>(I));
    EXPECT_EQ(C->Exchange(407, Body.Bytes).Code, 1103) << Claimed;
  }
  ASSERT_EQ(C->Exchange(409, TBodyBytes().Int(Store).Bytes).Code, 0);
  EXPECT_TRUE(FileBytes("cfg/files/short.bin").empty());
}

TEST_F(ServerDbRequestsTest, StoreFilesAreCopiedRenamedAndDeletedAndTheStoreCloses) {
  MakeServerStore(u"Files", u"files");
  std::filesystem::create_directories(Native("cfg/files"));
  WriteText("cfg/files/a.txt", "alpha");
  StartServer();
  auto C = Client();
  const int32_t Store = OpenFiles(*C);
  // In order: a.txt is copied to b.txt, b.txt is renamed to c.txt, and a.txt is deleted. Only
  // c.txt remains, holding "alpha".
  EXPECT_EQ(C->Exchange(410, TBodyBytes().Int(Store).Str(u"a.txt").Str(u"b.txt").Bytes).Code, 0);
  EXPECT_EQ(C->Exchange(411, TBodyBytes().Int(Store).Str(u"b.txt").Str(u"c.txt").Bytes).Code, 0);
  EXPECT_EQ(C->Exchange(412, TBodyBytes().Int(Store).Str(u"a.txt").Bytes).Code, 0);
  EXPECT_FALSE(std::filesystem::exists(Native("cfg/files/a.txt")));
  EXPECT_FALSE(std::filesystem::exists(Native("cfg/files/b.txt")));
  EXPECT_EQ(FileBytes("cfg/files/c.txt"), (std::vector<uint8_t>{'a', 'l', 'p', 'h', 'a'}));
  // a.txt no longer exists, so this copy fails with the store's own error rather than 1103.
  TRawReply Missing = C->Exchange(410, TBodyBytes().Int(Store).Str(u"a.txt").Str(u"d.txt").Bytes);
  EXPECT_NE(Missing.Code, 0);
  EXPECT_NE(Missing.Code, 1103) << "the store's own error";
  EXPECT_EQ(C->Exchange(39, TBodyBytes().Int(Store).Bytes).Code, 0);
  // After 39 closes the store, a handle the store never had is refused with 1103.
  EXPECT_EQ(C->Exchange(401, TBodyBytes().Int(Store + 7).Str(u"*").Bytes).Code, 1103);
}

TEST_F(ServerDbRequestsTest, TheServerReportsItsNameDescriptionAndClockOnlyToASession) {
  StartServer();
  {
    auto Raw = RawClient();
    // This raw client has sent no connect. ErrorReplyText(R, 0) reads the reply in the oldest
    // layout.
    TRawReply R = Raw->Exchange(303, {});
    // Without a connect the server knows no client version: the reply has
    // the oldest layout.
    EXPECT_EQ(ErrorReplyText(R, 0), "#1103 An invalid or unknown request was sent to the server");
  }
  auto C = Client();
  TRawReply Name = C->Exchange(300, {});
  ASSERT_EQ(Name.Code, 0);
  EXPECT_EQ(Name.Body().ReadBodyString(), u"QRVSrvr");
  TRawReply Description = C->Exchange(301, {});
  ASSERT_EQ(Description.Code, 0);
  EXPECT_EQ(Description.Body().ReadBodyString(), u"Vantrel Server");
  TRawReply Local = C->Exchange(303, {});
  ASSERT_EQ(Local.Code, 0);
  // 303 returns local time and 304 returns UTC, each as a double date-time. Each is compared for
  // equality with the test's own reading through CurrentTimestamp.
  EXPECT_EQ(Local.Body().ReadBodyDouble(), TimestampToDateTime(CurrentTimestamp(false)));
  TRawReply UTC = C->Exchange(304, {});
  ASSERT_EQ(UTC.Code, 0);
  EXPECT_EQ(UTC.Body().ReadBodyDouble(), TimestampToDateTime(CurrentTimestamp(true)));
  EXPECT_TRUE(UTC.BodyConsumed());
}

TEST_F(ServerDbRequestsTest, ALocalSessionsRemoteStoreOnThisServerListsWritesAndReadsFiles) {
  MakeServerStore(u"Files", u"files");
  std::filesystem::create_directories(Native("cfg/files"));
  WriteText("cfg/files/notes.txt", "twelve bytes");
  StartServer();

  auto ClientEngine = Create<TQRVEngineManager>();
  ClientEngine->Settings()->SetConfigPath(Path("client"));
  std::filesystem::create_directories(Native("client"));
  // A mixed session on a separate "client" configuration reaches the server only through its store
  // R.
  auto* S = CreateSessionManager<TQRVMixedSessionManager>(ClientEngine.get(), false, true);
  S->Open(u"host:80", u"Mixed", u"Mixed");
  S->Login(u"Administrator", u"KTVPrimary");
  // Store R of kind 2 points at this server's address, port and administrator login, and names the
  // server store "Files".
  AddConfigStore(*S, u"R", 2, [&](TQRVStore& Store) {
    Store.SetAddress(u"127.0.0.1");
    Store.SetPort(Port);
    Store.SetTimeout(10);
    Store.SetUserName(u"Administrator");
    Store.SetPassword(u"KTVPrimary");
    Store.SetRemoteStore(u"Files");
  });
  TQRVStoreManager* M = S->OpenStore(u"R", ltShared, false);
  M->RefreshFiles(u"*");
  ASSERT_EQ(M->FilesList().NumStoreFiles(), 1);
  EXPECT_EQ(M->FilesList().StoreFiles(0)->Name(), u"notes.txt");
  // "twelve bytes" is 12 characters, so the listed size is 12.
  EXPECT_EQ(M->FilesList().StoreFiles(0)->Size(), 12);

  const std::vector<uint8_t> Data = StoreBytes(200000, 7);
  TQRVMemoryStream Source(1);
  Source.Write(Data.data(), static_cast<int32_t>(Data.size()));
  Source.SetPosition(0);
  // 200,000 bytes are written through the remote store. Both the file on the server's disk and the
  // bytes read back through the store must match Data.
  S->SaveStreamToStoreFile(u"R", u"copy.bin", Source);
  EXPECT_EQ(FileBytes("cfg/files/copy.bin"), Data);
  TQRVMemoryStream Dest(1);
  S->SaveStoreFileToStream(u"R", u"copy.bin", Dest);
  ASSERT_EQ(Dest.Size(), static_cast<int64_t>(Data.size()));
  EXPECT_EQ(std::vector<uint8_t>(Dest.Memory(), Dest.Memory() + Dest.Size()), Data);
  // The store is closed before the session is freed.
  S->CloseStore(M);
  S->Free();
}

}  // namespace
}  // namespace qrv::servertest
