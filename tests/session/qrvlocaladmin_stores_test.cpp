// Store and store-file administration through the local session: lock
// slots and privileges of a new store, what DROP STORE deletes and what it
// refuses to, file copies inside and across stores (chunks, empty files,
// a stop), the store privileges of the file statements, file names that
// would leave the store, and the Files selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/qrvlockable.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtable.h"
#include "qrvlocaladmin_util.h"

namespace qrv {
namespace {

using StoreTexts = std::vector<std::u16string>;

// Adds store helpers to the admin fixture. MakeStore runs the create sequence, StoreNamed reads
// the store back from the configuration, WriteBytes writes into a store folder and Pattern builds
// file contents for the copy tests.
class StoreAdminTest : public test::AdminTest {
 protected:
  // CREATE STORE Name AS LOCAL PATH StorePath.
  static TQRVStore* MakeStore(TQRVLocalSessionManager& S, const std::u16string& Name, const std::u16string& StorePath) {
    // A throw from SetStoreType, SetPath or EndCreateStore cancels the create before it is
    // rethrown, so a failed create does not stay open.
    TQRVStore* Store = S.BeginCreateStore(Name);
    try {
      Store->SetStoreType(1);
      Store->SetPath(StorePath);
      S.EndCreateStore(Store);
    } catch (...) {
      S.CancelCreateStore(Store);
      throw;
    }
    return Store;
  }
  static TQRVStore* StoreNamed(TQRVLocalSessionManager& S, const std::u16string& Name) {
    // The lookup runs under a configuration read scope. Tests compare the result with nullptr to
    // see that no store has the name.
    TQRVConfigReadScope Reading(*S.ConfigManager());
    return static_cast<TQRVStore*>(S.Config()->Stores().FindByName(Name, false));
  }
  void WriteBytes(const std::string& Name, const std::string& Bytes) const {
    // Creating a store makes no folder (see the first test), so the parent folder is created here
    // before the file is written.
    std::filesystem::create_directories(std::filesystem::path(Native(Name)).parent_path());
    WriteText(Name, Bytes);
  }
  // Bytes 0..Size-1 of a pattern no chunk boundary repeats.
  static std::string Pattern(size_t Size) {
    std::string Bytes(Size, '\0');
    // The I / 65536 term shifts every 64 KiB block by one. Byte 0 is 0, byte 1 is 7 and byte 37 is
    // 259 & 0xFF = 3. Byte 65536 is (458752 + 1) & 0xFF = 1 rather than 0, so a chunk written at
    // the wrong offset changes the file.
    for (size_t I = 0; I < Size; ++I) Bytes[I] = static_cast<char>((I * 7 + I / 65536) & 0xFF);
    return Bytes;
  }
};

// ---------------------------------------------------------------- stores

TEST_F(StoreAdminTest, CreateTakesTheLowestFreeSlotAndTheDefaultPrivilegesAndMakesNoFolder) {
  TQRVLocalSessionManager* S = Admin();
  MakeStore(*S, u"A", u"a");
  MakeStore(*S, u"B", u"b");
  // Slots go out in creation order: A gets 1 and B gets 2.
  EXPECT_EQ(StoreNamed(*S, u"A")->LockSlot(), 1);
  EXPECT_EQ(StoreNamed(*S, u"B")->LockSlot(), 2);
  // Dropping A frees slot 1, so C takes it below B's 2 instead of getting 3.
  S->DropStore(u"A", false);
  // Cleared so that only C's create texts are compared.
  Statuses.clear();
  MakeStore(*S, u"C", u"c");
  EXPECT_EQ(StoreNamed(*S, u"C")->LockSlot(), 1);
  EXPECT_EQ(Statuses, (StoreTexts{u"Creating the store C...", u"The store C was created successfully"}));
  EXPECT_GT(StoreNamed(*S, u"C")->Privileges().Count(), 0);
  // Store paths are relative to the configuration folder, and neither store created its folder.
  EXPECT_FALSE(Exists("cfg/c"));
  EXPECT_FALSE(Exists("cfg/b"));
}

TEST_F(StoreAdminTest, AlterHoldsTheStoreExclusivelyUntilItsEnd) {
  TQRVLocalSessionManager* S = Admin();
  MakeStore(*S, u"A", u"a");
  TQRVStore* Store = S->BeginAlterStore(u"A");
  // The exclusive lock is taken at Begin, not at End.
  EXPECT_TRUE(Store->LockState() & lsExclusiveLocked);
  Store->SetPath(u"elsewhere");
  S->EndAlterStore(Store);
  EXPECT_FALSE(StoreNamed(*S, u"A")->LockState() & lsExclusiveLocked);
  EXPECT_EQ(StoreNamed(*S, u"A")->Path(), u"elsewhere");
  Store = S->BeginAlterStore(u"A");
  S->CancelAlterStore(Store);
  EXPECT_FALSE(StoreNamed(*S, u"A")->LockState() & lsExclusiveLocked);
}

TEST_F(StoreAdminTest, RenameTouchesNoFileAndDropDeletesUnlessKeepContents) {
  TQRVLocalSessionManager* S = Admin();
  MakeStore(*S, u"A", u"a");
  MakeStore(*S, u"K", u"k");
  WriteBytes("cfg/a/one.bin", "1");
  WriteBytes("cfg/a/two.bin", "22");
  WriteBytes("cfg/k/kept.bin", "3");
  // A rename changes the name and InternalName; the files stay under the old path "a".
  S->RenameStore(u"A", u"B");
  EXPECT_EQ(StoreNamed(*S, u"B")->InternalName(), u"B");
  EXPECT_EQ(Names(Files("cfg/a")), (std::vector<std::string>{"one.bin", "two.bin"}));
  Statuses.clear();
  // Without KEEP CONTENTS the whole store folder goes, with both files in it.
  S->DropStore(u"B", false);
  EXPECT_EQ(Statuses, (StoreTexts{u"Dropping the store B...", u"The store B was dropped successfully"}));
  EXPECT_FALSE(Exists("cfg/a"));
  // With KEEP CONTENTS the entry goes and every file stays.
  S->DropStore(u"K", true);
  EXPECT_EQ(Names(Files("cfg/k")), (std::vector<std::string>{"kept.bin"}));
  EXPECT_EQ(StoreNamed(*S, u"B"), nullptr);
  EXPECT_EQ(StoreNamed(*S, u"K"), nullptr);
}

TEST_F(StoreAdminTest, DropRefusesAFolderThatHoldsTheConfigurationOrADatabase) {
  TQRVLocalSessionManager* S = Admin();
  CreateDatabase(*S, u"D", u"D");
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  CreateTable(M, u"T");
  TQRVDatabaseManager* Closing = &M;
  S->CloseDatabase(Closing);
  // An empty path is the configuration folder itself, and "D" is the folder of database D.
  MakeStore(*S, u"Here", u"");
  MakeStore(*S, u"Beside", u"D");
  // Snapshot taken before either refused drop, to show that nothing under cfg was deleted.
  const auto ConfigFiles = Files("cfg");
  for (const std::u16string Name : {u"Here", u"Beside"}) {
    const EQRVException E = Raised([&] { S->DropStore(Name, false); });
    // The refusal keeps the store, and leaves no configuration update open.
    EXPECT_EQ(E.ErrorCode(), 1306);
    EXPECT_EQ(E.ErrorMsg(),
              u"Error with the store " + Name + u" (The store folder holds the configuration or a database)");
    EXPECT_NE(StoreNamed(*S, Name), nullptr);
    EXPECT_FALSE(S->ConfigManager()->Updating());
  }
  // Only names are compared: no file under cfg was added or deleted.
  EXPECT_EQ(Names(Files("cfg")), Names(ConfigFiles));
  // Keeping the contents drops the store alone.
  S->DropStore(u"Beside", true);
  EXPECT_EQ(StoreNamed(*S, u"Beside"), nullptr);
  EXPECT_EQ(Names(Files("cfg")), Names(ConfigFiles));
}

// ----------------------------------------------------------------- files

TEST_F(StoreAdminTest, ACopyInsideOneStoreUsesTheStoresOwnCopy) {
  TQRVLocalSessionManager* S = Admin();
  MakeStore(*S, u"A", u"a");
  WriteBytes("cfg/a/f.bin", "abc");
  // An empty target and the source name in another case both count as the source store, so each
  // iteration takes the inside-one-store path.
  for (const std::u16string Target : {u"", u"a"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Target));
    Statuses.clear();
    S->CopyStoreFile(u"A", u"f.bin", u"g.bin", Target);
    EXPECT_EQ(ReadText("cfg/a/g.bin"), "abc");
    // Only the store manager's own texts.
    EXPECT_EQ(Statuses, (StoreTexts{u"Copying the file g.bin in the store A...",
                                    u"The file g.bin in the store A was copied successfully"}));
    // Removed so that the next iteration copies onto a missing destination again.
    std::filesystem::remove(Native("cfg/a/g.bin"));
  }
}

TEST_F(StoreAdminTest, ACopyAcrossStoresGoesInChunksAndCopiesEmptyFiles) {
  TQRVLocalSessionManager* S = Admin();
  MakeStore(*S, u"A", u"a");
  MakeStore(*S, u"B", u"b");
  // 132,072 bytes: two full 65,536-byte chunks and a last chunk of 1,000 bytes.
  const std::string Big = Pattern(65536 * 2 + 1000);
  WriteBytes("cfg/a/big.bin", Big);
  WriteBytes("cfg/a/empty.bin", "");
  // Creates the folder of B, which MakeStore does not create.
  WriteBytes("cfg/b/.keep", "");
  Statuses.clear();
  S->CopyStoreFile(u"A", u"big.bin", u"copy.bin", u"B");
  // Compared inside EXPECT_TRUE so that a failure does not print both 132 KB buffers.
  EXPECT_TRUE(ReadText("cfg/b/copy.bin") == Big);
  // The texts name the source file and store, not copy.bin or B.
  EXPECT_EQ(Statuses, (StoreTexts{u"Copying the file big.bin in the store A...",
                                  u"The file big.bin in the store A was copied successfully"}));
  S->CopyStoreFile(u"A", u"empty.bin", u"empty.bin", u"B");
  // An empty source still gives an empty destination file.
  EXPECT_TRUE(Exists("cfg/b/empty.bin"));
  EXPECT_EQ(ReadText("cfg/b/empty.bin"), "");
}

TEST_F(StoreAdminTest, ACopyAcrossStoresReportsProgressAfterEachChunk) {
  TQRVLocalSessionManager* S = Admin();
  MakeStore(*S, u"A", u"a");
  MakeStore(*S, u"B", u"b");
  WriteBytes("cfg/a/big.bin", Pattern(65536 * 2 + 1000));
  WriteBytes("cfg/a/empty.bin", "");
  WriteBytes("cfg/b/.keep", "");
  // With an interval of 0 every report reaches the handler.
  S->SetProgressInterval(0);
  std::vector<int32_t> Percents;
  S->SetOnProgress([&](int32_t Percent, bool& Continue) {
    Percents.push_back(Percent);
    // Setting Continue to true lets the copy go on.
    Continue = true;
  });
  // The start, one report after each chunk (65,536, 131,072 and 132,072
  // bytes copied), the end.
  S->CopyStoreFile(u"A", u"big.bin", u"copy.bin", u"B");
  // Each percentage is bytes copied * 100 / 132,072, truncated. 65,536 gives 49.6, so 49; 131,072
  // gives 99.2, so 99; 132,072 gives 100. A final 100 comes at the end.
  EXPECT_EQ(Percents, (std::vector<int32_t>{0, 49, 99, 100, 100}));
  // Nothing to read: no chunk, only the start and the end.
  Percents.clear();
  S->CopyStoreFile(u"A", u"empty.bin", u"empty.bin", u"B");
  EXPECT_EQ(Percents, (std::vector<int32_t>{0, 100}));
  // The handler captures Percents by reference, so it is removed before the test ends.
  S->SetOnProgress(nullptr);
  EXPECT_TRUE(ReadText("cfg/b/copy.bin") == ReadText("cfg/a/big.bin"));
}

TEST_F(StoreAdminTest, AStoppedCopyLeavesNoDestinationFile) {
  TQRVLocalSessionManager* S = Admin();
  MakeStore(*S, u"A", u"a");
  MakeStore(*S, u"B", u"b");
  // Three full chunks, so the copy is still running when it is stopped.
  WriteBytes("cfg/a/big.bin", Pattern(65536 * 3));
  WriteBytes("cfg/b/.keep", "");
  S->SetProgressInterval(0);
  int32_t Reports = 0;
  // Report 1 (the start) keeps going, because 1 < 2. Report 2 (after the first chunk) stops the
  // copy, because 2 < 2 is false.
  S->SetOnProgress([&](int32_t, bool& Continue) { Continue = ++Reports < 2; });
  Statuses.clear();
  EXPECT_NO_THROW(S->CopyStoreFile(u"A", u"big.bin", u"copy.bin", u"B")) << "a stop is no failure";
  S->SetOnProgress(nullptr);
  // The partly written destination is removed.
  EXPECT_FALSE(Exists("cfg/b/copy.bin"));
  EXPECT_EQ(Statuses, (StoreTexts{u"Copying the file big.bin in the store A...",
                                  u"The copy of the file big.bin in the store A did not complete"}));
}

TEST_F(StoreAdminTest, FileStatementsNeedTheirStorePrivilege) {
  TQRVLocalSessionManager* Setup = Admin();
  MakeStore(*Setup, u"A", u"a");
  MakeStore(*Setup, u"B", u"b");
  AddUser(*Setup, u"U", u"pw");
  // Both visible (Select); Create on A only.
  Setup->GrantPrivilege(u"U", u"A", otStore, 0);
  Setup->GrantPrivilege(u"U", u"A", otStore, 4);
  Setup->GrantPrivilege(u"U", u"B", otStore, 0);
  // The setup session is freed before U logs in on a session of its own.
  Setup->Free();
  WriteBytes("cfg/a/f.bin", "abc");
  WriteBytes("cfg/b/.keep", "");
  TQRVLocalSessionManager* S = Admin(u"U", u"pw");
  struct Case {
    const char* Name;
    std::function<void(TQRVLocalSessionManager&)> Action;
    std::u16string Operation;
  };
  const std::vector<Case> Cases = {
      {"copy into B", [](TQRVLocalSessionManager& U) { U.CopyStoreFile(u"A", u"f.bin", u"g.bin", u"B"); },
       u"COPY FILE f.bin TO g.bin"},
      {"rename in A", [](TQRVLocalSessionManager& U) { U.RenameStoreFile(u"A", u"f.bin", u"g.bin"); },
       u"RENAME FILE f.bin IN STORE A TO g.bin"},
      {"delete in A", [](TQRVLocalSessionManager& U) { U.DeleteStoreFile(u"A", u"f.bin"); }, u"DELETE FILE f.bin"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const EQRVException E = Raised([&] { C.Action(*S); });
    // All three cases are refused. The copy is refused because U has no Create on B. Rename and
    // delete are refused even on A, where U has Create.
    EXPECT_EQ(E.ErrorCode(), 503);
    EXPECT_EQ(E.ErrorMsg(),
              u"The current user does not have the proper privileges to perform this operation (" + C.Operation + u")");
  }
  // No refused statement changed either folder.
  EXPECT_EQ(Names(Files("cfg/a")), (std::vector<std::string>{"f.bin"}));
  EXPECT_EQ(Names(Files("cfg/b")), (std::vector<std::string>{".keep"}));
  // Create on A is enough for a copy inside it.
  S->CopyStoreFile(u"A", u"f.bin", u"g.bin", u"A");
  EXPECT_EQ(ReadText("cfg/a/g.bin"), "abc");
}

TEST_F(StoreAdminTest, NamesThatLeaveTheStoreAreRefusedAndEveryFileStays) {
  TQRVLocalSessionManager* S = Admin();
  MakeStore(*S, u"A", u"a");
  MakeStore(*S, u"B", u"b");
  WriteBytes("cfg/a/f.bin", "abc");
  WriteBytes("cfg/b/.keep", "");
  const auto Before = Files("cfg");
  // The names are: parent steps, a backslash, empty, the current folder and a subfolder.
  for (const std::u16string Bad : {u"..", u"../QRVConfig.QRVCfg", u"a\\b", u"", u".", u"x/y"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Bad));
    const std::u16string Expected = u"Error with the store A (Invalid file name " + Bad + u")";
    // Each bad source or in-store name is reported against store A. This includes the copy with an
    // empty target (same store) and a cross-store copy whose source is bad.
    const std::vector<std::function<void()>> Actions = {
        [&] { S->DeleteStoreFile(u"A", Bad); },
        [&] { S->RenameStoreFile(u"A", Bad, u"g.bin"); },
        [&] { S->RenameStoreFile(u"A", u"f.bin", Bad); },
        [&] { S->CopyStoreFile(u"A", Bad, u"g.bin", u""); },
        [&] { S->CopyStoreFile(u"A", u"f.bin", Bad, u"A"); },
        [&] { S->CopyStoreFile(u"A", Bad, u"g.bin", u"B"); },
    };
    for (const auto& Action : Actions) {
      const EQRVException E = Raised(Action);
      EXPECT_EQ(E.ErrorCode(), 1306);
      EXPECT_EQ(E.ErrorMsg(), Expected);
    }
    // A bad destination in a copy across stores is reported against the target store B.
    const EQRVException Across = Raised([&] { S->CopyStoreFile(u"A", u"f.bin", Bad, u"B"); });
    EXPECT_EQ(Across.ErrorCode(), 1306);
    EXPECT_EQ(Across.ErrorMsg(), u"Error with the store B (Invalid file name " + Bad + u")");
  }
  // Names and contents of every file under cfg are unchanged.
  EXPECT_EQ(Files("cfg"), Before);
}

TEST_F(StoreAdminTest, TheFilesStoreSelection) {
  TQRVLocalSessionManager* Setup = Admin();
  MakeStore(*Setup, u"A", u"a");
  MakeStore(*Setup, u"Hidden", u"h");
  AddUser(*Setup, u"U", u"pw");
  Setup->GrantPrivilege(u"U", u"A", otStore, 0);
  Setup->Free();
  TQRVLocalSessionManager* S = Admin(u"U", u"pw");
  auto& Config = dynamic_cast<TQRVLocalDatabaseManager&>(*S->ConfigDatabaseManager());
  // The Files table of the configuration database's default schema.
  auto* Listing = static_cast<TQRVBaseTable*>(Config.Catalog()->DefaultSchema()->Tables().FindByName(u"Files", false));
  ASSERT_NE(Listing, nullptr);
  // U was granted nothing on Hidden, so selecting it is refused and the setting stays empty.
  const EQRVException E = Raised([&] { S->SetFilesStore(u"Hidden"); });
  EXPECT_NE(E.ErrorCode(), 0);
  EXPECT_EQ(S->FilesStore(), u"");
  // Marked loaded so that the next line can be seen to unload it; the listing is read again for
  // the new store.
  Listing->SetTableLoaded(true);
  Statuses.clear();
  S->SetFilesStore(u"A");
  EXPECT_EQ(S->FilesStore(), u"A");
  EXPECT_FALSE(Listing->TableLoaded());
  EXPECT_EQ(Statuses, (StoreTexts{u"The files store setting was set successfully"}));
  // An empty name clears the selection.
  S->SetFilesStore(u"");
  EXPECT_EQ(S->FilesStore(), u"");
}

}  // namespace
}  // namespace qrv
