// The local store manager: stores opened, listed, streamed, copied,
// renamed, deleted and dropped by a local session, and the session's
// choice of backups and updates store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvlockmgr.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvstore.h"
#include "engine/qrvcursor.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvstream.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvdamage.h"
#include "helpers/qrvhextest.h"
#include "helpers/qrvlockprobe.h"
#include "helpers/qrvtestdata.h"
#include "qrvlocaladmin_util.h"
#include "session/qrvlocalstore.h"

namespace qrv::test {
namespace {

// Builds on AdminTest with helpers that open a store through a session, locate a store's range in
// the configuration lock file, find a listed file by name and share a store with a child process;
// the tests below mix these with direct file checks under cfg.
class LocalStoreTest : public AdminTest {
 protected:
  static TQRVLocalStoreManager& Open(TQRVLocalSessionManager& S, const std::u16string& Name) {
    // The reference dynamic_cast throws std::bad_cast if OpenStore hands back a manager of another
    // kind, so a test stops at once instead of working on a null pointer; the store is opened with
    // ltShared.
    return dynamic_cast<TQRVLocalStoreManager&>(*S.OpenStore(Name, ltShared, false));
  }
  // A session with the store "S" on cfg/files, open.
  TQRVLocalStoreManager& OpenFilesStore() {
    // Kept in FSession so the copy tests can set the progress interval and handler on the same
    // session that owns the store manager.
    FSession = Admin();
    AddStore(*FSession, u"S", u"files");
    return Open(*FSession, u"S");
  }
  // Each byte is the low 8 bits of one 32-bit mt19937 draw, so the same Size and Seed always give
  // the same bytes and a result can be compared with the source byte for byte.
  static std::vector<uint8_t> Pattern(size_t Size, uint32_t Seed) {
    std::mt19937 Rng(Seed);
    std::vector<uint8_t> Bytes(Size);
    for (uint8_t& B : Bytes) B = static_cast<uint8_t>(Rng());
    return Bytes;
  }
  // The store's lock range in the configuration lock file.
  bool StoreLocked(const TQRVStore& Store) const {
    // A store owns 4096 bytes of the lock file starting at 33562626 + 4096 × its lock slot; slot
    // 2, for example, covers 33570818 through 33574913. The widening to int64_t keeps the product
    // from overflowing int32 for large slots.
    return !LockedRanges(Path("cfg/QRVConfig.QRVLck"), 33562626 + int64_t{Store.LockSlot()} * 4096, 4096).empty();
  }
  // A linear search for an exact name match, returning nullptr when the file is not in the current
  // listing; several tests dereference the result directly and rely on the file being listed.
  TQRVStoreFile* Listed(TQRVLocalStoreManager& M, const std::u16string& Name) {
    for (int32_t I = 0; I < M.FilesList().NumStoreFiles(); ++I)
      if (M.FilesList().StoreFiles(I)->Name() == Name) return M.FilesList().StoreFiles(I);
    return nullptr;
  }

  // The store "S" on cfg/files holding "F" (200,000 bytes drawn from
  // Seed), open in the second process Child; returns F's bytes.
  std::vector<uint8_t> ShareFilesStore(ChildProcess& Child, uint32_t Seed) {
    // The store entry, its folder and F are all in place before the child opens the configuration,
    // so the child's open store already contains F.
    AddStore(*Admin(), u"S", u"files");
    std::filesystem::create_directory(Native("cfg/files"));
    std::vector<uint8_t> Data = Pattern(200000, Seed);
    WriteBytes("cfg/files/F", Data);
    EXPECT_EQ(Child.Ask("open " + Native("cfg")), "ok");
    EXPECT_EQ(Child.Ask("openstore S"), "ok");
    return Data;
  }

  // Null until OpenFilesStore runs; only tests that start with OpenFilesStore may use it.
  TQRVLocalSessionManager* FSession = nullptr;
};

TEST_F(LocalStoreTest, OpenMakesTheFolderUnderTheConfigurationAndHoldsTheLockUntilTheLastClose) {
  TQRVLocalSessionManager& S = *Admin();
  TQRVStore* Store = AddStore(S, u"Backups", u"stores/backups");
  // Adding a store to the configuration neither creates its folder nor takes its lock; both happen
  // at the first open.
  ASSERT_FALSE(Exists("cfg/stores/backups"));
  EXPECT_FALSE(StoreLocked(*Store));

  // The lower-case name still finds the store named "Backups", so store names are matched
  // case-insensitively.
  TQRVStoreManager* First = S.OpenStore(u"backups", ltShared, false);
  EXPECT_TRUE(std::filesystem::is_directory(Native("cfg/stores/backups")));
  EXPECT_TRUE(StoreLocked(*Store));
  TQRVStoreManager* Second = S.OpenStore(u"Backups", ltShared, false);
  // A second open of an open store returns the same manager and counts one more use instead of
  // making another.
  EXPECT_EQ(First, Second);
  // A relative store path is resolved under the configuration folder, and the resolved path ends
  // with a separator.
  EXPECT_EQ(dynamic_cast<TQRVLocalStoreManager*>(First)->GetStorePath(), Path("cfg/stores/backups/"));

  // Closing drops one use only: the lock stays while another use remains and is released at the
  // last close.
  S.CloseStore(Second);
  EXPECT_TRUE(StoreLocked(*Store)) << "one use is left";
  S.CloseStore(First);
  EXPECT_FALSE(StoreLocked(*Store));
  EXPECT_TRUE(std::filesystem::is_directory(Native("cfg/stores/backups"))) << "closing keeps the folder";
}

TEST_F(LocalStoreTest, AnAbsolutePathIsTakenAsItStandsAndAnUncreatableOneIsRefused) {
  TQRVLocalSessionManager& S = *Admin();
  // An absolute path is used as given, and the two missing levels of folders are created on open.
  AddStore(S, u"Abs", Path("elsewhere/deep"));
  TQRVLocalStoreManager& M = Open(S, u"Abs");
  EXPECT_EQ(M.GetStorePath(), Path("elsewhere/deep/"));
  EXPECT_TRUE(std::filesystem::is_directory(Native("elsewhere/deep")));

  // A plain file at "blocker" makes creating "blocker/inside" fail, which is reported as error 401
  // with the path in the message.
  WriteText("blocker", "a file where the folder would go");
  AddStore(S, u"Blocked", Path("blocker/inside"));
  EQRVException E = Raised([&] { S.OpenStore(u"Blocked", ltShared, false); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_EQ(E.ErrorMsg(),
            u"The path specified for the store Blocked does not exist (" + Path("blocker/inside") + u")");
}

TEST_F(LocalStoreTest, AnotherProcessHoldsTheStoreLockWhileItHasTheStoreOpen) {
  TQRVLocalSessionManager& S = *Admin();
  TQRVStore* Store = AddStore(S, u"Shared", u"shared");
  ChildProcess Child("qrvstore_child");
  ASSERT_EQ(Child.Ask("open " + Native("cfg")), "ok");
  ASSERT_EQ(Child.Ask("openstore Shared"), "ok");
  // The lock taken by the child is seen from this process in the same lock file range, and the
  // child's open created the folder.
  EXPECT_TRUE(StoreLocked(*Store));
  EXPECT_TRUE(std::filesystem::is_directory(Native("cfg/shared")));
  ASSERT_EQ(Child.Ask("closestore"), "ok");
  EXPECT_FALSE(StoreLocked(*Store));
  EXPECT_EQ(Child.Ask("close"), "ok");
}

// --- Listing ---

TEST_F(LocalStoreTest, ListingReadsBackupAndUpdateHeadersWrittenByPython) {
  TQRVLocalStoreManager& M = OpenFilesStore();
  std::vector<HexRecord> Files = ReadHexRecords(DataPath("store_headers.txt"));
  ASSERT_FALSE(Files.empty());
  // Each hex record becomes a file of that name under the store folder, with the decoded bytes as
  // its contents.
  for (const HexRecord& F : Files) WriteBytes("cfg/files/" + F.Name, FromHex(F.Hex));

  // The "*.*" pattern also matches names without an extension, such as "notes".
  M.RefreshFiles(u"*.*");
  ASSERT_EQ(M.FilesList().NumStoreFiles(), static_cast<int32_t>(Files.size())) << "every file, \"notes\" too";
  for (const HexRecord& F : Files) {
    TQRVStoreFile* L = Listed(M, platform::Utf8ToUtf16(F.Name));
    ASSERT_NE(L, nullptr) << F.Name;
    // The listed size is the file's byte count, which is half the length of its hex text.
    EXPECT_EQ(L->Size(), static_cast<int64_t>(F.Hex.size() / 2)) << F.Name;
    EXPECT_NE(L->ModifiedOn(), 0) << F.Name;
  }

  TQRVStoreFile& B = *Listed(M, u"Nightly.QRVBkp");
  EXPECT_EQ(B.FileType(), sfBackup);
  EXPECT_EQ(B.Description(), u"Nightly backup");
  EXPECT_EQ(B.DatabaseName(), u"Vostrel");
  EXPECT_EQ(B.DatabasePath(), u"data/vostrel");
  EXPECT_EQ(B.CreatedOn(), 63902460090250);
  EXPECT_EQ(B.CreatedBy(), u"Administrator");
  EXPECT_EQ(B.CompressionLevel(), 6);
  EXPECT_TRUE(B.IncludesCatalog());
  EXPECT_EQ(B.CatalogVersion().Value, 20500);
  // Each table entry is a table name and a number joined by a tab.
  EXPECT_EQ(B.Tables(), (std::vector<std::u16string>{u"VideoList\t123456", u"Genres\t0"}));

  TQRVStoreFile& NoCatalog = *Listed(M, u"NoCatalog.QRVBkp");
  EXPECT_EQ(NoCatalog.FileType(), sfBackup);
  EXPECT_FALSE(NoCatalog.IncludesCatalog());
  EXPECT_EQ(NoCatalog.Tables(), std::vector<std::u16string>{u"VideoList\t123456"});

  TQRVStoreFile& U = *Listed(M, u"Hourly.QRVUpd");
  EXPECT_EQ(U.FileType(), sfUpdate);
  EXPECT_EQ(U.Description(), u"Hourly updates");
  EXPECT_EQ(U.CreatedBy(), u"Editor");
  EXPECT_EQ(U.CreatedOn(), 63902460091250);
  EXPECT_EQ(U.Tables(), std::vector<std::u16string>{u"VideoList\t77"});

  // Another signature, more than 4096 tables, a header past the end, and
  // files of other kinds: plain files with their size and times only.
  for (const char16_t* Name : {u"Foreign.QRVBkp", u"Many.QRVBkp", u"Truncated.QRVBkp", u"notes", u"readme.txt"}) {
    TQRVStoreFile& P = *Listed(M, Name);
    EXPECT_EQ(P.FileType(), sfPlain) << platform::Utf16ToUtf8(Name);
    EXPECT_TRUE(P.Description().empty());
    EXPECT_TRUE(P.DatabaseName().empty());
    EXPECT_EQ(P.NumTables(), 0);
    EXPECT_NE(P.CreatedOn(), 0);
  }

  // The pattern is applied on refresh; five of the files named above end in .QRVBkp and one ends
  // in .QRVUpd.
  M.RefreshFiles(u"*.QRVBkp");
  EXPECT_EQ(M.FilesList().NumStoreFiles(), 5);
  M.RefreshFiles(u"*.QRVUpd");
  ASSERT_EQ(M.FilesList().NumStoreFiles(), 1);
  EXPECT_EQ(M.FilesList().StoreFiles(0)->Name(), u"Hourly.QRVUpd");
}

TEST_F(LocalStoreTest, DamagedHeadersAreListedAsFilesAndNothingIsReadPastThem) {
  TQRVLocalStoreManager& M = OpenFilesStore();
  const std::vector<uint8_t> Good = FromHex(ReadHexRecordMap(DataPath("store_headers.txt"))[{"Nightly.QRVBkp", 1}]);
  const std::vector<uint8_t> Update = FromHex(ReadHexRecordMap(DataPath("store_headers.txt"))[{"Hourly.QRVUpd", 1}]);
  ASSERT_FALSE(Good.empty());
  const uint32_t Seed = 9207;
  std::mt19937 Rng(Seed);
  // Each round damages the backup header twice and the update header once with the seeded
  // generator, and the trace is logged for failures so that the seed and round number reproduce
  // the exact bytes.
  const int32_t Rounds = DamageRounds(150, 5000);
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    DamageBytes Backup = Good;
    DamageBytes Updates = Update;
    std::string Trace = DamageOnce(Backup, Rng, 200, 0, 0);
    Trace += "; " + DamageOnce(Backup, Rng, 200, 0, 0);
    Trace += "; " + DamageOnce(Updates, Rng, 160, 0, 0);
    WriteBytes("cfg/files/Damaged.QRVBkp", Backup);
    WriteBytes("cfg/files/Damaged.QRVUpd", Updates);
    // DamagedStep wraps the refresh, so a damaged header must never stop the listing; the
    // assertion prints the seed, round and trace needed to replay a failure.
    ASSERT_TRUE(DamagedStep([&] { M.RefreshFiles(u"*.*"); }))
        << "seed " << Seed << " round " << Round << ": " << Trace;
    // Each round rewrites the same two names, so the folder always holds exactly these two files.
    ASSERT_EQ(M.FilesList().NumStoreFiles(), 2) << "seed " << Seed << " round " << Round << ": " << Trace;
    EXPECT_EQ(Listed(M, u"Damaged.QRVBkp")->Size(), static_cast<int64_t>(Backup.size()));
    EXPECT_EQ(Listed(M, u"Damaged.QRVUpd")->Size(), static_cast<int64_t>(Updates.size()));
    // However the table count in a header is damaged, a listed file never reports more tables than
    // MaximumListedTables.
    for (int32_t I = 0; I < 2; ++I)
      EXPECT_LE(M.FilesList().StoreFiles(I)->NumTables(), TQRVLocalStoreManager::MaximumListedTables);
  }
}

// --- Reading and writing ---

TEST_F(LocalStoreTest, AMillionBytesWrittenAndReadBackInChunksAreEqual) {
  TQRVLocalStoreManager& M = OpenFilesStore();
  const std::vector<uint8_t> Data = Pattern(1000000, 7);
  M.BeginWriteFile(u"big.bin");
  // Chunks of 65536 bytes: 15 full chunks make 983040 bytes, and a last chunk of 16960 bytes
  // brings the total to 1000000.
  for (size_t Done = 0; Done < Data.size();) {
    const int32_t Count = static_cast<int32_t>(std::min<size_t>(65536, Data.size() - Done));
    TQRVMemoryStream Chunk(-1);
    Chunk.Write(Data.data() + Done, Count);
    // The chunk stream is rewound before WriteFile so the store reads it from its first byte.
    Chunk.SetPosition(0);
    ASSERT_EQ(M.WriteFile(Chunk, Count), Count);
    Done += static_cast<size_t>(Count);
  }
  M.EndWriteFile();
  EXPECT_EQ(ReadBytes("cfg/files/big.bin"), Data);

  // BeginReadFile returns the file's size, here the million bytes that were written.
  ASSERT_EQ(M.BeginReadFile(u"big.bin"), 1000000);
  std::vector<uint8_t> Back;
  for (;;) {
    TQRVMemoryStream Chunk(-1);
    const int32_t Read = M.ReadFile(Chunk, 65536);
    // A read of 0 bytes marks the end of the file and ends the loop.
    if (Read == 0) break;
    ASSERT_EQ(Chunk.Size(), Read);
    Back.insert(Back.end(), Chunk.Memory(), Chunk.Memory() + Read);
  }
  M.EndReadFile();
  EXPECT_EQ(Back, Data);
}

TEST_F(LocalStoreTest, ABeginningReadAbandonsTheWriteAndCancelledWritesLeaveNothing) {
  TQRVLocalStoreManager& M = OpenFilesStore();
  WriteText("cfg/files/other.txt", "other");
  M.BeginWriteFile(u"half.bin");
  TQRVMemoryStream Chunk(-1);
  Chunk.Write("12345", 5);
  Chunk.SetPosition(0);
  ASSERT_EQ(M.WriteFile(Chunk, 5), 5);
  // Starting a read while a write is in progress abandons the write: the partly written file is
  // removed and the manager is left reading.
  EXPECT_EQ(M.BeginReadFile(u"other.txt"), 5);
  EXPECT_FALSE(Exists("cfg/files/half.bin")) << "the half-written file is gone";
  EXPECT_TRUE(M.Reading());
  M.EndReadFile();

  M.BeginWriteFile(u"cancelled.bin");
  Chunk.SetPosition(0);
  M.WriteFile(Chunk, 5);
  // Cancelling a write removes what had been written so far.
  M.CancelWriteFile();
  EXPECT_FALSE(Exists("cfg/files/cancelled.bin"));

  // Deleting a name that does not exist raises nothing, since the test goes on past the call.
  M.DeleteFile(u"never-there.bin");
  M.DeleteFile(u"other.txt");
  EXPECT_FALSE(Exists("cfg/files/other.txt"));
}

// --- Copies ---

TEST_F(LocalStoreTest, ACopyIsEqualAndReportsItsPhases) {
  TQRVLocalStoreManager& M = OpenFilesStore();
  const std::vector<uint8_t> Data = Pattern(200000, 11);
  WriteBytes("cfg/files/F", Data);
  WriteText("cfg/files/G", "an older G that the copy replaces");
  std::vector<int32_t> Percents;
  // A zero interval, together with the handler that records each percentage, lets the test check
  // that the last report is 100.
  FSession->SetProgressInterval(0);
  FSession->SetOnProgress([&](int32_t Percent, bool&) { Percents.push_back(Percent); });
  Statuses.clear();
  // The copy replaces the existing G and leaves F unchanged; the checks on G.Tmp show that no
  // temporary file is left behind afterwards.
  M.CopyFile(u"F", u"G");
  EXPECT_EQ(ReadBytes("cfg/files/G"), Data);
  EXPECT_EQ(ReadBytes("cfg/files/F"), Data);
  EXPECT_FALSE(Exists("cfg/files/G.Tmp"));
  EXPECT_EQ(Statuses, (std::vector<std::u16string>{u"Copying the file G in the store S...",
                                                   u"The file G in the store S was copied successfully"}));
  ASSERT_FALSE(Percents.empty());
  EXPECT_EQ(Percents.back(), 100);

  // An empty source still produces the target, as an empty file.
  WriteText("cfg/files/Empty", "");
  M.CopyFile(u"Empty", u"Empty2");
  EXPECT_TRUE(Exists("cfg/files/Empty2"));
  EXPECT_EQ(ReadText("cfg/files/Empty2"), "");
}

TEST_F(LocalStoreTest, AStoppedOrFailedCopyLeavesNeitherTheTargetNorItsTemporaryFile) {
  TQRVLocalStoreManager& M = OpenFilesStore();
  const std::vector<uint8_t> Data = Pattern(200000, 13);
  WriteBytes("cfg/files/F", Data);
  FSession->SetProgressInterval(0);

  // A handler that clears Continue stops the copy without raising: neither the target nor G.Tmp
  // remains, and the second status reports that the copy did not complete.
  FSession->SetOnProgress([&](int32_t, bool& Continue) { Continue = false; });
  Statuses.clear();
  M.CopyFile(u"F", u"G");
  EXPECT_FALSE(Exists("cfg/files/G"));
  EXPECT_FALSE(Exists("cfg/files/G.Tmp"));
  EXPECT_EQ(ReadBytes("cfg/files/F"), Data);
  EXPECT_EQ(Statuses, (std::vector<std::u16string>{u"Copying the file G in the store S...",
                                                   u"The copy of the file G in the store S did not complete"}));

  // The source shrinks under the copy: a read comes back empty.
  FSession->SetOnProgress([&](int32_t Percent, bool&) {
    // Cutting F to 1000 bytes during the copy makes a later read come back short, which surfaces
    // as error 1306 naming the source, after the partial target has been removed.
    if (Percent > 0 && Percent < 100) std::filesystem::resize_file(Native("cfg/files/F"), 1000);
  });
  Statuses.clear();
  EQRVException E = Raised([&] { M.CopyFile(u"F", u"G"); });
  EXPECT_EQ(E.ErrorCode(), 1306);
  EXPECT_EQ(E.ErrorMsg(), u"Error with the store S (Error reading from the file F)");
  EXPECT_FALSE(Exists("cfg/files/G"));
  EXPECT_FALSE(Exists("cfg/files/G.Tmp"));
  EXPECT_EQ(Statuses.back(), u"The copy of the file G in the store S did not complete");
}

TEST_F(LocalStoreTest, AShortWriteInAnotherProcessRaisesTheWriteErrorAndLeavesNothing) {
  ChildProcess Child("qrvstore_child");
  const std::vector<uint8_t> Data = ShareFilesStore(Child, 17);
  // The child reports a failure as "err", the error code and the message; the write failure names
  // the target G, and no copy of it is left.
  EXPECT_EQ(Child.Ask("copy F G 0 100000"), "err 1306 Error with the store S (Error writing to the file G)");
  EXPECT_FALSE(Exists("cfg/files/G"));
  EXPECT_FALSE(Exists("cfg/files/G.Tmp"));
  EXPECT_EQ(ReadBytes("cfg/files/F"), Data);
}

TEST_F(LocalStoreTest, AProcessKilledWhileCopyingLeavesNoTargetAndTheSourceIntact) {
  ChildProcess Child("qrvstore_child");
  const std::vector<uint8_t> Data = ShareFilesStore(Child, 19);
  // The reply "<helper gone>" means the child died during the copy; F must still be whole and G
  // must not exist.
  EXPECT_EQ(Child.Ask("copy F G 2 0"), "<helper gone>");
  EXPECT_FALSE(Exists("cfg/files/G"));
  EXPECT_EQ(ReadBytes("cfg/files/F"), Data);
}

TEST_F(LocalStoreTest, NamesThatLeaveTheFolderAreRefusedBeforeAnyFileIsTouched) {
  TQRVLocalStoreManager& M = OpenFilesStore();
  WriteText("cfg/files/F", "inside");
  WriteText("cfg/x", "outside");
  const std::map<std::string, std::string> Before = Files("cfg");
  // Parent references, both separator kinds, an empty name, "." and an absolute path all name
  // something outside the store's own folder.
  const std::vector<std::u16string> BadNames = {u"../x", u"a/b", u"..", u"", u".", u"..\\x", u"/etc/passwd"};
  for (const std::u16string& Bad : BadNames) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Bad));
    // The message quotes the rejected name exactly as it was passed.
    const std::u16string Expected = u"The path specified for the store S does not exist (" + Bad + u")";
    const std::vector<std::function<void()>> Calls = {
        [&] { M.BeginReadFile(Bad); },      [&] { M.BeginWriteFile(Bad); },
        [&] { M.CopyFile(Bad, u"G"); },     [&] { M.CopyFile(u"F", Bad); },
        [&] { M.RenameFile(Bad, u"G"); },   [&] { M.RenameFile(u"F", Bad); },
        [&] { M.DeleteFile(Bad); },
    };
    for (size_t I = 0; I < Calls.size(); ++I) {
      EQRVException E = Raised(Calls[I]);
      EXPECT_EQ(E.ErrorCode(), 401) << "call " << I;
      EXPECT_EQ(E.ErrorMsg(), Expected) << "call " << I;
    }
  }
  // The snapshot of every file under cfg is unchanged, so none of the seven calls touched a file
  // before refusing.
  EXPECT_EQ(Files("cfg"), Before);
}

TEST_F(LocalStoreTest, RenamingMovesAFileWithinTheStore) {
  TQRVLocalStoreManager& M = OpenFilesStore();
  WriteText("cfg/files/F", "content");
  M.RenameFile(u"F", u"H");
  EXPECT_FALSE(Exists("cfg/files/F"));
  EXPECT_EQ(ReadText("cfg/files/H"), "content");
}

// --- Drop ---

TEST_F(LocalStoreTest, DropDeletesALocalStoresFilesAndFolderUnlessTheyAreKept) {
  TQRVLocalSessionManager& S = *Admin();
  TQRVStore* Store = AddStore(S, u"D", u"dropme");
  TQRVLocalStoreManager& M = Open(S, u"D");
  WriteText("cfg/dropme/a.txt", "a");
  WriteText("cfg/dropme/b", "b");
  TQRVStoreManager* Closing = &M;
  S.CloseStore(Closing);

  // Drop(true) keeps the files on disk; Drop(false) then removes the folder together with its
  // files, and the store's lock is no longer held.
  M.Drop(true);
  EXPECT_TRUE(Exists("cfg/dropme/a.txt"));
  M.Drop(false);
  EXPECT_FALSE(Exists("cfg/dropme"));
  EXPECT_FALSE(StoreLocked(*Store));
}

TEST_F(LocalStoreTest, DropKeepsTheFilesOfTheConfigurationAndOfDatabasesAndOfRemoteStores) {
  TQRVLocalSessionManager& S = *Admin();
  CreateDatabase(S, u"Db", u"dbfolder");
  OpenDatabase(S, u"Db");
  ASSERT_TRUE(Exists("cfg/dbfolder/QRVDatabase.QRVCat"));
  struct StoreCase {
    std::u16string Name, StorePath;
    std::string Kept;
  };
  // An empty path and "." both resolve to the configuration folder itself, and "dbfolder" holds a
  // database catalog; dropping any of these stores must leave those files in place.
  const std::vector<StoreCase> Cases = {{u"Here", u"", "cfg/QRVConfig.QRVCfg"},
                                        {u"Dot", u".", "cfg/QRVConfig.QRVLck"},
                                        {u"Db", u"dbfolder", "cfg/dbfolder/QRVDatabase.QRVCat"}};
  for (const StoreCase& C : Cases) {
    AddStore(S, C.Name + u"Store", C.StorePath);
    auto& M = Open(S, C.Name + u"Store");
    TQRVStoreManager* Closing = &M;
    S.CloseStore(Closing);
    M.Drop(false);
    EXPECT_TRUE(Exists(C.Kept)) << C.Kept;
  }
  EXPECT_TRUE(Exists("cfg/QRVConfig.QRVLog"));

  // A store added with 2 as the last argument is remote; the manager is built directly because
  // OpenStore refuses a remote store, as the next test shows.
  AddStore(S, u"Remote", u"remote", 2);
  std::filesystem::create_directory(Native("cfg/remote"));
  WriteText("cfg/remote/r.txt", "r");
  auto* Remote = static_cast<TQRVStore*>(S.Config()->Stores().FindByName(u"Remote", true));
  TQRVLocalStoreManager Manager(Remote, &S, S.ConfigFileManager());
  // Dropping a remote store leaves the local folder of the same name and its file alone.
  Manager.Drop(false);
  EXPECT_TRUE(Exists("cfg/remote/r.txt"));
}

TEST_F(LocalStoreTest, ARemoteStoreCannotBeOpenedAsALocalFolder) {
  TQRVLocalSessionManager& S = *Admin();
  AddStore(S, u"Remote", u"", 2);
  EQRVException E = Raised([&] { S.OpenStore(u"Remote", ltShared, false); });
  EXPECT_EQ(E.ErrorCode(), 1306);
  EXPECT_EQ(E.ErrorMsg(), u"Error with the store Remote (A remote store cannot be the target of a local operation)");
}

// --- The session's listing selections ---

TEST_F(LocalStoreTest, TheBackupsAndUpdatesStoresAreChosenByVisibleStoreName) {
  TQRVLocalSessionManager& S = *Admin();
  AddStore(S, u"Kept", u"kept");
  auto& Config = dynamic_cast<TQRVLocalDatabaseManager&>(*S.ConfigDatabaseManager());
  auto* Backups = static_cast<TQRVBaseTable*>(Config.Catalog()->DefaultSchema()->Tables().FindByName(u"Backups", true));
  Backups->SetTableLoaded(true);
  Statuses.clear();
  // The store is found regardless of case and kept as it was spelled; setting it clears the
  // Backups table's loaded flag, so the next read lists the new store.
  S.SetBackupsStore(u"kept");
  EXPECT_EQ(S.BackupsStore(), u"kept");
  EXPECT_FALSE(Backups->TableLoaded()) << "the Backups table lists the new store's files next time";
  S.SetUpdatesStore(u"Kept");
  EXPECT_EQ(S.UpdatesStore(), u"Kept");
  EXPECT_EQ(Statuses, (std::vector<std::u16string>{u"The backups store setting was set successfully",
                                                   u"The updates store setting was set successfully"}));

  EQRVException E = Raised([&] { S.SetBackupsStore(u"Missing"); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_EQ(E.ErrorMsg(), u"The store Missing does not exist in the configuration QRVConfig");
  // A refused name leaves the earlier choice and raises 401 without a success status.
  EXPECT_EQ(S.BackupsStore(), u"kept") << "a refused name changes nothing";

  // Clearing the choice lists no store's files: the table loads again.
  Backups->SetTableLoaded(true);
  // An empty name clears the choice; the table is marked for reloading and, with no store chosen,
  // reads as empty.
  S.SetBackupsStore(u"");
  EXPECT_EQ(S.BackupsStore(), u"");
  EXPECT_FALSE(Backups->TableLoaded());
  {
    std::unique_ptr<TQRVCursor> C(Config.OpenTable(u"", u"Backups", true, false));
    C->First();
    EXPECT_TRUE(C->EoF()) << "with no store chosen the Backups table reads empty";
  }
  S.SetUpdatesStore(u"");
  EXPECT_EQ(S.UpdatesStore(), u"");

  // An unknown migrator is refused with 401, while an empty name is accepted and reports success.
  E = Raised([&] { S.SetMigrator(u"NoSuchMigrator"); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_EQ(S.Migrator(), u"");
  Statuses.clear();
  S.SetMigrator(u"");
  EXPECT_EQ(Statuses, std::vector<std::u16string>{u"The migrator setting was set successfully"});
}

// The migrator's listing tables are marked for reloading only when the
// choice was taken: a refused name leaves them as loaded as they were.
TEST_F(LocalStoreTest, ARefusedMigratorMarksNoneOfItsTables) {
  TQRVLocalSessionManager& S = *Admin();
  auto& Config = dynamic_cast<TQRVLocalDatabaseManager&>(*S.ConfigDatabaseManager());
  std::vector<TQRVBaseTable*> Listings;
  for (const char16_t* Name :
       {u"MigratorParams", u"MigratorTables", u"MigratorViews", u"MigratorFunctions", u"MigratorProcedures"}) {
    auto* Table = static_cast<TQRVBaseTable*>(Config.Catalog()->DefaultSchema()->Tables().FindByName(Name, true));
    Table->SetTableLoaded(true);
    Listings.push_back(Table);
  }
  Statuses.clear();
  // The refusal adds no status and leaves all five listing tables marked as loaded.
  const EQRVException E = Raised([&] { S.SetMigrator(u"NoSuchMigrator"); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_EQ(E.ErrorMsg(), u"The migrator NoSuchMigrator does not exist in the configuration QRVConfig");
  EXPECT_EQ(S.Migrator(), u"");
  EXPECT_TRUE(Statuses.empty());
  for (TQRVBaseTable* Table : Listings) EXPECT_TRUE(Table->TableLoaded()) << platform::Utf16ToUtf8(Table->Name());

  // Accepting the empty name marks every one of the five tables for reloading.
  S.SetMigrator(u"");
  for (TQRVBaseTable* Table : Listings) EXPECT_FALSE(Table->TableLoaded()) << platform::Utf16ToUtf8(Table->Name());
}

TEST_F(LocalStoreTest, AStoreTheUserCannotSeeIsNotFound) {
  TQRVLocalSessionManager& S = *Admin();
  AddStore(S, u"Private", u"private");
  AddUser(S, u"Guest", u"guest-pw");
  // The same administrator helper logs in as Guest, who was never given access to "Private".
  TQRVLocalSessionManager& G = *Admin(u"Guest", u"guest-pw");
  EQRVException E = Raised([&] { G.SetBackupsStore(u"Private"); });
  EXPECT_EQ(E.ErrorCode(), 401);
  // A store the user cannot see gets the same 401 message as a store that does not exist, and the
  // choice stays empty.
  EXPECT_EQ(E.ErrorMsg(), u"The store Private does not exist in the configuration QRVConfig");
  EXPECT_EQ(G.BackupsStore(), u"");
}

}  // namespace
}  // namespace qrv::test
