// Configuration and catalog object files in one process: the file layout
// against bytes built outside (Python's struct and hashlib, OpenSSL's
// Blowfish), the header checks, update counters, backup copies, damaged
// files and failing writes.
#include <gtest/gtest.h>
// OpenSSL's Blowfish entry points are deprecated; they serve here only as
// an independent oracle.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/privilege_test_util.h"
#include "catalog/qrvobjfile.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvosfilemgr.h"
#include "helpers/qrvhextest.h"
#include "helpers/qrvobjfilemgrs.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::FromHex;
using test::RecordCatalogSession;
using test::ToHex;
using Bytes = std::vector<uint8_t>;

// The text of error 100, which every damaged-file case below expects.
const std::u16string RepairText =
    u"There is an error in the metadata for the catalog Vostrel (A write operation did not complete and a repair is "
    u"required)";

// The data file is read once, into a map keyed by case name and character set. A missing key fails
// the test and returns an empty string, so the hex comparison fails as well.
std::string Known(const std::string& Name, int32_t CharSet) {
  static const auto Cases = test::ReadHexRecordMap(::qrv::test::DataPath("objfile_known.txt"));
  auto It = Cases.find({Name, CharSet});
  EXPECT_NE(It, Cases.end()) << Name << " " << CharSet;
  return It == Cases.end() ? std::string() : It->second;
}

// A disk file manager whose n-th write (counted over every file) comes up
// one byte short, as a full disk would.
class FailingFileManager : public TQRVOSFileManager {
 public:
  // Writes is incremented before it is compared with FailAt, so FailAt 1 shortens the first write.
  // The count runs over every stream this manager creates, and tests reset it before the writes
  // they count.
  int32_t FailAt = 0;  // 0: never
  int32_t Writes = 0;

  // Every stream the catalog opens through this manager is the counting Stream below.
  std::unique_ptr<TQRVFileStream> CreateFileStream(TQRVFile* FileToUse) override {
    return std::make_unique<Stream>(FileToUse, this);
  }

 private:
  class Stream : public TQRVFileStream {
   public:
    Stream(TQRVFile* File, FailingFileManager* Owner) : TQRVFileStream(File), FOwner(Owner) {}
    int32_t Write(const void* Buffer, int32_t Count) override {
      // Only a write of at least one byte is shortened, by exactly one byte, through the base
      // Write. The tests expect that short write to surface as error 101 naming the file.
      if (++FOwner->Writes == FOwner->FailAt && Count > 0) return TQRVFileStream::Write(Buffer, Count - 1);
      return TQRVFileStream::Write(Buffer, Count);
    }

   private:
    // Points back to the manager whose counters every stream shares; it is not owned.
    FailingFileManager* FOwner;
  };
};

// Each test gets a disk file manager and a recording clock installed for its duration; sessions
// are made per test by NewSession.
class ObjectFileTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Scope = std::make_unique<TQRVScopedClockSource>(&Clock);
  }
  void TearDown() override {
    Scope.reset();
    TempDirTest::TearDown();
  }

  std::unique_ptr<RecordCatalogSession> NewSession(int32_t CharSet = 0, bool Encrypted = false,
                                                   TQRVFileManager* Files = nullptr) {
    // A FailingFileManager can be passed in place of Disk; the session always works in the
    // temporary directory.
    return std::make_unique<RecordCatalogSession>(Files != nullptr ? Files : &Disk, platform::Utf8ToUtf16(FDir), CharSet, Encrypted);
  }
  Bytes FileBytes(const std::string& Name = "QRVDatabase.QRVCat") const {
    std::string Text = ReadText(Name);
    return Bytes(Text.begin(), Text.end());
  }
  void WriteBytes(const Bytes& Data, const std::string& Name = "QRVDatabase.QRVCat") const {
    WriteText(Name, std::string(Data.begin(), Data.end()));
  }
  bool Exists(const std::string& Name) const { return std::filesystem::exists(Native(Name)); }
  // Changes the payload inside an update bracket.
  static void Update(RecordCatalogSession& S, const Bytes& Payload) {
    S.Manager->BeginUpdate();
    S.Catalog->SetPayload(Payload);
    S.Manager->EndUpdate();
  }

  test::RecordingClock Clock;
  std::unique_ptr<TQRVScopedClockSource> Scope;
  TQRVOSFileManager Disk;
};

// ---------------------------------------------------------------------------
// Layout

TEST_F(ObjectFileTest, PlainCatalogFileMatchesKnownBytes) {
  // The file is removed first, so each character set's session creates it anew.
  for (int32_t CharSet : {0, 1}) {
    SCOPED_TRACE(CharSet);
    std::filesystem::remove(Native("QRVDatabase.QRVCat"));
    {
      auto S = NewSession(CharSet);
      S->Catalog->SetPayload({'a', 'b', 'c'});
      S->Open();
      // A newly created file starts at update counter 1.
      EXPECT_EQ(S->Manager->UpdateCounter(), 1);
      EXPECT_EQ(S->Manager->ConfigObjectSize(), 8);
      EXPECT_FALSE(S->Manager->Encrypted());
      EXPECT_EQ(S->Catalog->Version(), CurrentConfigVersion) << "stamped before the first write";
    }
    // The session is destroyed at the end of the block, before its file is compared with the known
    // bytes.
    EXPECT_EQ(ToHex(FileBytes()), Known("record_file", CharSet));
    // A new file has no backup copy: there was nothing to copy.
    EXPECT_FALSE(Exists("QRVDatabase.QRVCat.Old"));

    // Another session reads it back.
    auto Reader = NewSession(CharSet);
    // A second session over the same file reads back the payload, the loaded flag and counter 1.
    Reader->Open();
    EXPECT_EQ(Reader->Catalog->Payload(), Bytes({'a', 'b', 'c'}));
    EXPECT_TRUE(Reader->Catalog->Loaded());
    EXPECT_EQ(Reader->Manager->UpdateCounter(), 1);
  }
}

TEST_F(ObjectFileTest, OneByteRecordTakesOneBlock) {
  for (int32_t CharSet : {0, 1}) {
    std::filesystem::remove(Native("QRVDatabase.QRVCat"));
    {
      auto S = NewSession(CharSet);
      S->Open();
    }
    Bytes File = FileBytes();
    // With no payload set, the body is a single 8-byte block after the 56-byte header, 64 bytes in
    // all.
    EXPECT_EQ(File.size(), 64u);
    EXPECT_EQ(ToHex(File), Known("record_one", CharSet));
  }
}

// Blowfish-CBC from a zero vector with OpenSSL, the way the file keeps
// its header and body: each decrypted on its own.
Bytes OpenSSLDecrypt(const Bytes& Data, const TQRVDigest& Key) {
  // Header and body are each decrypted with a fresh zero IV. BF_cbc_encrypt works in 8-byte
  // blocks, and both parts are multiples of 8: the header is 56 bytes and the body is padded.
  BF_KEY K;
  const TQRVBytes KeyBytes = Key.AsBytes();
  BF_set_key(&K, static_cast<int>(KeyBytes.size()), KeyBytes.data());
  unsigned char IV[8] = {};
  Bytes Out(Data.size());
  BF_cbc_encrypt(Data.data(), Out.data(), static_cast<long>(Data.size()), &K, IV, BF_DECRYPT);
  return Out;
}

TEST_F(ObjectFileTest, ConfigurationFileIsEncryptedHeaderAndBodyApart) {
  // The pinned clock fixes the time for the test, so the fresh configuration bytes can match the
  // stored data.
  test::PinnedClock Pinned;
  TQRVScopedClockSource Pin(&Pinned);
  std::map<int, Bytes> Fresh;
  {
    std::ifstream In(::qrv::test::DataPath("config_fresh.txt"));
    int CharSet = 0;
    std::string Hex;
    while (In >> CharSet >> Hex) Fresh[CharSet] = FromHex(Hex);
  }
  // Each line of the data file holds a character set and a hex string; exactly two character sets
  // are expected.
  ASSERT_EQ(Fresh.size(), 2u);
  for (int32_t CharSet : {0, 1}) {
    SCOPED_TRACE(CharSet);
    std::filesystem::remove(Native("QRVConfig.QRVCfg"));
    TQRVEngineManagerSettings Settings(nullptr);
    Settings.SetCharacterSet(CharSet);
    {
      TQRVConfig Config;
      Config.SetCharacterSet(CharSet);
      // Initialize runs before the opens, and the lock manager is opened before the file manager,
      // as in every session below.
      test::SessionLockManager Locks(&Config, &Disk);
      Locks.SetFileName(Path("QRVConfig.QRVLck"));
      test::ConfigFileManager Manager(&Config, &Locks, &Disk, &Settings);
      Manager.SetFileName(Path("QRVConfig.QRVCfg"));
      Manager.SetBackupCopyFileName(Path("QRVConfig.QRVCfg.Old"));
      Manager.Initialize();
      Locks.Open();
      Manager.Open();
      EXPECT_TRUE(Manager.Encrypted());
    }
    Bytes File = FileBytes("QRVConfig.QRVCfg");
    ASSERT_GE(File.size(), 56u);
    // The first 56 bytes are decrypted as the header on their own, and the rest as the body. The
    // body is compared with the fresh bytes zero-padded to whole blocks.
    Bytes Header = OpenSSLDecrypt(Bytes(File.begin(), File.begin() + 56), Settings.EncryptionPasswordDigest());
    EXPECT_EQ(ToHex(Header), Known("config_header", CharSet));
    Bytes Body = OpenSSLDecrypt(Bytes(File.begin() + 56, File.end()), Settings.EncryptionPasswordDigest());
    Bytes Expected = Fresh[CharSet];
    // Rounds up to whole 8-byte blocks: 13 bytes become (13 + 7) / 8 * 8 = 16.
    Expected.resize((Expected.size() + 7) / 8 * 8, 0);
    EXPECT_EQ(ToHex(Body), ToHex(Expected)) << "Version 20500 first, then the fresh configuration";

    // A second session loads it; a wrong password is refused.
    TQRVConfig Again;
    // A second configuration, loaded with the same settings, gets the current version and an admin
    // user from the file.
    Again.SetCharacterSet(CharSet);
    test::SessionLockManager Locks(&Again, &Disk);
    Locks.SetFileName(Path("QRVConfig.QRVLck"));
    test::ConfigFileManager Manager(&Again, &Locks, &Disk, &Settings);
    Manager.SetFileName(Path("QRVConfig.QRVCfg"));
    Manager.Initialize();
    Locks.Open();
    Manager.Open();
    EXPECT_EQ(Again.Version(), CurrentConfigVersion);
    EXPECT_NE(Again.AdminUser(), nullptr);
  }
}

// ---------------------------------------------------------------------------
// Header checks

struct HeaderCase {
  // Names the case in the trace.
  const char* Name;
  // Applied to the settings and database of the reading session.
  std::function<void(RecordCatalogSession&)> Reader;
  // The character set of the reading session; the writer always uses 0.
  int32_t ReaderCharSet;
  std::u16string Detail;
};

// Each case gives an encrypted file to a reader that differs from the writer in one way, and the
// first check to fail determines the message.
TEST_F(ObjectFileTest, HeaderChecksInOrder) {
  const std::u16string Prefix = u"There is an error in the metadata for the catalog Vostrel (";
  const std::vector<HeaderCase> Cases = {
      {"encrypted file, plain engine", [](RecordCatalogSession& S) { S.Database->SetEncryptedCatalog(false); }, 0,
       u"The encryption status does not match the encryption status in the configuration or catalog"},
      {"wrong password", [](RecordCatalogSession& S) { S.Settings.SetEncryptionPassword(u"other"); }, 0,
       u"The encryption password does not match the default or current engine encryption password, which may be "
       u"caused by the character set not matching the character set in use by the engine"},
      // The password digest follows the character set, so it fails first.
      {"other character set", [](RecordCatalogSession&) {}, 1,
       u"The encryption password does not match the default or current engine encryption password, which may be "
       u"caused by the character set not matching the character set in use by the engine"},
      {"other signature", [](RecordCatalogSession& S) { S.Settings.SetSignature(u"mine"); }, 0, u""},
  };
  {
    // The writer leaves an encrypted catalog holding 1, 2, 3, and every case reads that same file.
    auto Writer = NewSession(0, true);
    Writer->Catalog->SetPayload({1, 2, 3});
    Writer->Open();
  }
  const Bytes Original = FileBytes();
  for (const HeaderCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto S = NewSession(C.ReaderCharSet, true);
    C.Reader(*S);
    S->Manager->Initialize();
    S->Locks->Open();
    // An empty Detail marks the one case whose open is expected to succeed.
    if (C.Detail.empty()) {
      // The engine accepts its default signature besides its own.
      S->Manager->Open();
      EXPECT_EQ(S->Catalog->Payload(), Bytes({1, 2, 3}));
    } else {
      ExpectEngineError([&] { S->Manager->Open(); }, 100, Prefix + C.Detail + u")");
      // A refused open leaves the manager unopened with counter 0.
      EXPECT_FALSE(S->Manager->Opened());
      EXPECT_EQ(S->Manager->UpdateCounter(), 0);
    }
    // Whatever the reader does, the file is never rewritten.
    EXPECT_EQ(FileBytes(), Original);
  }

  // A plain file read by an engine that expects encryption; a plain file of
  // the other character set; a signature nobody accepts.
  std::filesystem::remove(Native("QRVDatabase.QRVCat"));
  {
    auto Writer = NewSession(0, false);
    Writer->Open();
  }
  {
    // The plain header is deciphered first, so its flag byte reads as
    // whatever the cipher makes of it (set, for these fixed bytes): the
    // password digest is what gives it away.
    auto S = NewSession(0, true);
    // A plain file meets a reader that expects encryption.
    S->Locks->Open();
    ExpectEngineError([&] { S->Manager->Open(); }, 100,
                      Prefix +
                          u"The encryption password does not match the default or current engine encryption password, "
                          u"which may be caused by the character set not matching the character set in use by the "
                          u"engine)");
  }
  {
    auto S = NewSession(1, false);
    // Plain on both sides, but the reader uses character set 1, which yields the character set
    // message.
    S->Locks->Open();
    ExpectEngineError([&] { S->Manager->Open(); }, 100,
                      Prefix + u"The character set does not match the character set in use by the engine)");
  }
  {
    Bytes File = FileBytes();
    // Flipping every bit of the first byte gives a signature that matches no accepted one.
    File[0] ^= 0xFF;
    WriteBytes(File);
    auto S = NewSession(0, false);
    S->Locks->Open();
    ExpectEngineError([&] { S->Manager->Open(); }, 100,
                      Prefix + u"The signature does not match the default or current engine signature)");
  }
}

// ---------------------------------------------------------------------------
// Counters, backup copies, temporary roots

TEST_F(ObjectFileTest, UpdatesCountAndKeepThePreviousFile) {
  // The update counter moves only on a real change, and each written update first copies the
  // previous file to .Old.
  auto S = NewSession();
  S->Catalog->SetPayload({'x'});
  S->Open();
  const Bytes First = FileBytes();

  // Nothing changed: nothing written, no backup copy.
  S->Manager->BeginUpdate();
  // An update bracket with no change writes nothing: the file, the counter and the absence of a
  // backup copy all stay as they were.
  EXPECT_TRUE(S->Manager->Updating());
  S->Manager->EndUpdate();
  EXPECT_FALSE(S->Manager->Updating());
  EXPECT_EQ(FileBytes(), First);
  EXPECT_FALSE(Exists("QRVDatabase.QRVCat.Old"));
  EXPECT_EQ(S->Manager->UpdateCounter(), 1);

  // The first real change copies the old file to .Old, raises the counter to 2, and writes a
  // 20-byte payload as 56 + 24 bytes.
  Update(*S, Bytes(20, 'y'));
  EXPECT_EQ(S->Manager->UpdateCounter(), 2);
  EXPECT_EQ(FileBytes("QRVDatabase.QRVCat.Old"), First);
  const Bytes Second = FileBytes();
  EXPECT_EQ(Second.size(), 56u + 24u);
  Update(*S, {'z'});
  EXPECT_EQ(FileBytes("QRVDatabase.QRVCat.Old"), Second);
  // Each update replaces .Old with the file as it stood before. A one-byte payload shrinks the
  // file back to 64 bytes.
  EXPECT_EQ(FileBytes().size(), 64u) << "the file is cut to the new body";

  // The largest counter is followed by 1.
  Bytes File = FileBytes();
  // Bytes 37 to 40 hold the update counter, low byte first, as the reread value 2147483647 shows.
  // The next update wraps it to 1, not to a negative value.
  File[37] = 0xFF, File[38] = 0xFF, File[39] = 0xFF, File[40] = 0x7F;
  WriteBytes(File);
  auto Other = NewSession();
  Other->Open();
  EXPECT_EQ(Other->Manager->UpdateCounter(), 2147483647);
  Update(*Other, {'w'});
  EXPECT_EQ(Other->Manager->UpdateCounter(), 1);
  EXPECT_EQ(FileBytes()[37], 1);
  // The first session sees the change at its next bracket.
  S->Manager->BeginRead();
  // S's counter differs from the file's, so its outer bracket reloads and sees Other's payload.
  EXPECT_EQ(S->Catalog->Payload(), Bytes({'w'}));
  S->Manager->EndRead();
}

// A temporary catalog goes through open, update, read and drop without creating the file or a
// backup copy.
TEST_F(ObjectFileTest, TemporaryRootTouchesNoFile) {
  auto S = NewSession();
  S->Catalog->SetTemporary(true);
  S->Open();
  EXPECT_TRUE(S->Manager->Opened());
  S->Manager->BeginUpdate();
  S->Catalog->SetPayload({1});
  S->Manager->EndUpdate();
  S->Manager->BeginRead();
  S->Manager->EndRead();
  S->Manager->Drop();
  EXPECT_FALSE(Exists("QRVDatabase.QRVCat"));
  EXPECT_FALSE(Exists("QRVDatabase.QRVCat.Old"));
}

// Drop removes the catalog file and closes the manager, but leaves a backup copy equal to the
// dropped file.
TEST_F(ObjectFileTest, DropKeepsTheBackupCopy) {
  auto S = NewSession();
  S->Catalog->SetPayload({'d'});
  S->Open();
  const Bytes File = FileBytes();
  S->Manager->Drop();
  EXPECT_FALSE(S->Manager->Opened());
  EXPECT_FALSE(Exists("QRVDatabase.QRVCat"));
  EXPECT_EQ(FileBytes("QRVDatabase.QRVCat.Old"), File);
}

// ---------------------------------------------------------------------------
// Brackets in one process

TEST_F(ObjectFileTest, ReadInsideAnUpdateKeepsTheChange) {
  auto S = NewSession();
  S->Open();
  S->Manager->BeginUpdate();
  S->Catalog->SetPayload({'n'});
  // Binding may reopen the same catalog inside an update.
  S->Manager->BeginRead();
  // The inner read does not reload over the pending change; Modified stays true, so EndUpdate
  // still writes 'n'.
  S->Manager->EndRead();
  EXPECT_TRUE(S->Catalog->Modified());
  S->Manager->EndUpdate();
  auto Other = NewSession();
  Other->Open();
  EXPECT_EQ(Other->Catalog->Payload(), Bytes({'n'}));
}

// Within nested read brackets, only the outermost BeginRead checks the file and reloads.
TEST_F(ObjectFileTest, NestedReadsReloadOnlyAtTheOuterBracket) {
  auto S = NewSession();
  S->Open();
  auto Other = NewSession();
  Other->Open();
  const Bytes Old = FileBytes();
  Update(*Other, {'1'});
  const Bytes New = FileBytes();
  // A writer waits for every reader, so the change is put in place by hand
  // while S holds its bracket.
  WriteBytes(Old);
  // Loads counts model loads, so it shows exactly when a bracket reread the file.
  const int32_t Loads = S->Catalog->Loads;
  S->Manager->BeginRead();
  EXPECT_EQ(S->Catalog->Loads, Loads) << "nothing changed";
  // The new bytes are written in while S's outer bracket is still open.
  WriteBytes(New);
  S->Manager->BeginRead();
  EXPECT_EQ(S->Catalog->Loads, Loads) << "a nested bracket does not reload";
  EXPECT_EQ(S->Manager->ReadLockCounter(), 2);
  S->Manager->EndRead();
  S->Manager->EndRead();
  EXPECT_EQ(S->Manager->ReadLockCounter(), 0);
  // A fresh outer bracket finds the changed counter and loads once.
  S->Manager->BeginRead();
  EXPECT_EQ(S->Catalog->Loads, Loads + 1);
  EXPECT_EQ(S->Catalog->Payload(), Bytes({'1'}));
  S->Manager->EndRead();
  // Open again only reloads.
  Update(*Other, {'2'});
  // The update counter differs, so Open reloads the model rather than creating or rechecking
  // anything else.
  S->Manager->Open();
  EXPECT_EQ(S->Catalog->Payload(), Bytes({'2'}));
}

// Cancelling an update rereads the file only when the model was changed, and in every case it
// releases the transaction lock.
TEST_F(ObjectFileTest, CancelRereadsTheFile) {
  auto S = NewSession();
  S->Catalog->SetPayload({'a'});
  S->Open();
  const int32_t Loads = S->Catalog->Loads;
  // Unchanged: nothing read.
  S->Manager->BeginUpdate();
  // Nothing was changed, so the cancel loads nothing.
  S->Manager->CancelUpdate();
  EXPECT_EQ(S->Catalog->Loads, Loads);
  // With a change pending, the cancel reloads the file and the payload is back to 'a'.
  S->Manager->BeginUpdate();
  S->Catalog->SetPayload({'b'});
  S->Manager->CancelUpdate();
  EXPECT_FALSE(S->Manager->Updating());
  EXPECT_EQ(S->Catalog->Payload(), Bytes({'a'}));
  // The transaction lock is gone: another session can update.
  auto Other = NewSession();
  // Other's update succeeding shows that the cancel gave up the transaction lock; the counter goes
  // from 1 to 2.
  Other->Open();
  Update(*Other, {'c'});
  EXPECT_EQ(Other->Manager->UpdateCounter(), 2);
}

// The manager was never opened, so no file exists. EndUpdate raises 101 with the path and leaves
// Modified set, and the cancel then ends the bracket without creating the file.
TEST_F(ObjectFileTest, ChangeWithoutAnOpenFileIsRefused) {
  auto S = NewSession();
  S->Locks->Open();
  S->Manager->BeginUpdate();
  S->Catalog->SetPayload({'u'});
  ExpectEngineError([&] { S->Manager->EndUpdate(); }, 101,
                    u"There was an error updating the catalog Vostrel (Error writing to the file " +
                        platform::Utf8ToUtf16(FDir) + u"/QRVDatabase.QRVCat)");
  EXPECT_TRUE(S->Catalog->Modified());
  S->Manager->CancelUpdate();
  EXPECT_FALSE(S->Manager->Updating());
  EXPECT_FALSE(Exists("QRVDatabase.QRVCat"));
}

// The file is cut to 40 bytes, inside the header, while the update is pending, so the cancel's
// reread fails.
TEST_F(ObjectFileTest, FailingCancelStillEndsTheBracket) {
  auto S = NewSession();
  S->Catalog->SetPayload({'a'});
  S->Open();
  S->Manager->BeginUpdate();
  S->Catalog->SetPayload({'b'});
  Bytes File = FileBytes();
  File.resize(40);
  WriteBytes(File);
  // Even so, the cancel ends the bracket, resets the counter to 0 and drops the transaction lock.
  ExpectEngineError([&] { S->Manager->CancelUpdate(); }, 100, RepairText);
  EXPECT_FALSE(S->Manager->Updating());
  EXPECT_EQ(S->Manager->UpdateCounter(), 0);
  EXPECT_EQ(S->Catalog->TransactionLockCount(), 0);
  // Another manager can take the transaction lock (and refuses the file).
  auto Other = NewSession();
  // Only the lock manager is opened here, before the manager's Open.
  Other->Locks->Open();
  ExpectEngineError([&] { Other->Manager->Open(); }, 100, RepairText);
  // The failed one refuses at every bracket while the file stays damaged.
  ExpectEngineError([&] { S->Manager->BeginRead(); }, 100, RepairText);
  // With the counter at 0, every new bracket rereads and is refused again, and none of them leaves
  // a read lock or lock state behind.
  ExpectEngineError([&] { S->Manager->BeginUpdate(); }, 100, RepairText);
  EXPECT_EQ(S->Manager->ReadLockCounter(), 0);
  EXPECT_EQ(S->Catalog->LockState(), 0);
}

TEST_F(ObjectFileTest, ReadOnlyRootRefusesUpdates) {
  {
    auto Writer = NewSession();
    Writer->Catalog->SetPayload({'r'});
    Writer->Open();
  }
  // Made read-only only after the writer has closed.
  ASSERT_EQ(chmod(Native("QRVDatabase.QRVCat").c_str(), 0444), 0);
  auto S = NewSession();
  S->Open();
  // The read-only state is picked up at open: reads work, and BeginUpdate raises 101.
  EXPECT_TRUE(S->Catalog->ReadOnly());
  S->Manager->BeginRead();
  EXPECT_EQ(S->Catalog->Payload(), Bytes({'r'}));
  S->Manager->EndRead();
  ExpectEngineError([&] { S->Manager->BeginUpdate(); }, 101,
                    u"There was an error updating the catalog Vostrel (The file is read-only)");
  EXPECT_FALSE(S->Manager->Updating());
}

// ---------------------------------------------------------------------------
// Damaged files

TEST_F(ObjectFileTest, DamagedFilesAreRefusedAndLeftAlone) {
  // Each case damages a copy of the good file in one way.
  struct DamageCase {
    const char* Name;
    std::function<void(Bytes&)> Damage;
  };
  // The header is 56 bytes. Bytes 45 to 48 hold the body size, low byte first (17 in the low byte
  // is not a multiple of 8; 0xFF in byte 48 makes it negative). Byte 56 begins the record, whose
  // length 200 overruns the body.
  const std::vector<DamageCase> Cases = {
      {"empty", [](Bytes& F) { F.clear(); }},
      {"cut inside the header", [](Bytes& F) { F.resize(30); }},
      {"cut to the header", [](Bytes& F) { F.resize(56); }},
      {"cut to one block", [](Bytes& F) { F.resize(64); }},
      {"grown by a block", [](Bytes& F) { F.resize(F.size() + 8, 0); }},
      {"body size not a block multiple", [](Bytes& F) { F[45] = 17; }},
      {"body size negative", [](Bytes& F) { F[48] = 0xFF; }},
      {"body size 2147483647", [](Bytes& F) { F[45] = 0xFF, F[46] = 0xFF, F[47] = 0xFF, F[48] = 0x7F; }},
      {"zero-filled body", [](Bytes& F) { std::fill(F.begin() + 56, F.end(), 0); }},
      {"record longer than the body", [](Bytes& F) { F[56] = 200; }},
  };
  {
    auto Writer = NewSession();
    Writer->Catalog->SetPayload(Bytes(20, 'p'));
    Writer->Open();
  }
  const Bytes Good = FileBytes();
  // A 20-byte payload gives 56 + 24 = 80 bytes.
  ASSERT_EQ(Good.size(), 80u);
  for (const DamageCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Bytes File = Good;
    C.Damage(File);
    WriteBytes(File);
    auto S = NewSession();
    S->Locks->Open();
    // A fresh session refuses every damaged file with the same text, and leaves both the file and
    // its lock state as they were.
    ExpectEngineError([&] { S->Manager->Open(); }, 100, RepairText);
    EXPECT_FALSE(S->Manager->Opened());
    EXPECT_EQ(FileBytes(), File) << "left as it is";
    EXPECT_EQ(S->Catalog->LockState(), 0) << "no lock left behind";
  }
  // The good bytes are put back after the last case.
  WriteBytes(Good);
}

TEST_F(ObjectFileTest, LoadedModelRepairsADamagedFile) {
  auto S = NewSession();
  S->Catalog->SetPayload(Bytes(20, 'p'));
  S->Open();
  Bytes File = FileBytes();
  std::fill(File.begin() + 56, File.end(), 0);
  WriteBytes(File);
  // The counter did not move, so the loaded model stays and is written.
  S->Manager->BeginRead();
  // The update then writes the whole file from the model, so a new session reads the 'q' payload
  // back intact.
  S->Manager->EndRead();
  Update(*S, Bytes(20, 'q'));
  auto Other = NewSession();
  Other->Open();
  EXPECT_EQ(Other->Catalog->Payload(), Bytes(20, 'q'));
}

TEST_F(ObjectFileTest, FailedReloadRepeatsUntilTheFileIsWhole) {
  auto S = NewSession();
  S->Catalog->SetPayload({'s'});
  S->Open();
  auto Other = NewSession();
  Other->Open();
  // Other's update leaves S one counter behind, so S must reload at its next bracket, and the body
  // it would load is about to be zeroed.
  Update(*Other, Bytes(20, 'o'));
  const Bytes Good = FileBytes();
  Bytes Damaged = Good;
  std::fill(Damaged.begin() + 56, Damaged.end(), 0);
  WriteBytes(Damaged);
  // Two rounds show that the refusal repeats. Each attempt leaves counter 0, no update bracket, no
  // read lock and no lock state.
  for (int Round = 0; Round < 2; ++Round) {
    ExpectEngineError([&] { S->Manager->BeginRead(); }, 100, RepairText);
    ExpectEngineError([&] { S->Manager->BeginUpdate(); }, 100, RepairText);
    EXPECT_EQ(S->Manager->UpdateCounter(), 0);
    EXPECT_FALSE(S->Manager->Updating());
    EXPECT_EQ(S->Manager->ReadLockCounter(), 0);
    EXPECT_EQ(S->Catalog->LockState(), 0);
  }
  EXPECT_EQ(FileBytes(), Damaged);
  // With the good bytes back, the next read loads Other's payload and counter 2.
  WriteBytes(Good);
  S->Manager->BeginRead();
  EXPECT_EQ(S->Catalog->Payload(), Bytes(20, 'o'));
  S->Manager->EndRead();
  EXPECT_EQ(S->Manager->UpdateCounter(), 2);
}

// ---------------------------------------------------------------------------
// Failing writes

TEST_F(ObjectFileTest, FailedWriteLeavesTheFileAsBefore) {
  // Writes of an update: the backup copy, the body, the header.
  for (int32_t FailAt : {1, 2, 3}) {
    // FailAt 1 shortens the backup copy, so the error names .Old; 2 and 3 shorten body or header
    // writes to the catalog file itself.
    SCOPED_TRACE(FailAt);
    std::filesystem::remove(Native("QRVDatabase.QRVCat"));
    std::filesystem::remove(Native("QRVDatabase.QRVCat.Old"));
    FailingFileManager Files;
    auto S = NewSession(0, false, &Files);
    S->Catalog->SetPayload({'o', 'l', 'd'});
    S->Open();
    const Bytes Before = FileBytes();
    Files.Writes = 0;
    Files.FailAt = FailAt;
    S->Manager->BeginUpdate();
    S->Catalog->SetPayload(Bytes(30, 'n'));
    const std::u16string Target = FailAt == 1 ? Path("QRVDatabase.QRVCat.Old") : Path("QRVDatabase.QRVCat");
    ExpectEngineError([&] { S->Manager->EndUpdate(); }, 101,
                      u"There was an error updating the catalog Vostrel (Error writing to the file " + Target + u")");
    // At every failure point the catalog file is byte for byte as before, and no backup copy
    // remains.
    EXPECT_EQ(FileBytes(), Before);
    EXPECT_FALSE(Exists("QRVDatabase.QRVCat.Old"));
    EXPECT_TRUE(S->Manager->Updating()) << "the caller cancels";
    EXPECT_TRUE(S->Catalog->Modified());
    EXPECT_EQ(S->Manager->UpdateCounter(), 1);
    // The cancel reloads the file, so the model drops the 30 'n' bytes and holds "old" again.
    S->Manager->CancelUpdate();
    EXPECT_EQ(S->Catalog->Payload(), Bytes({'o', 'l', 'd'})) << "the model equals the file again";
    // A later update writes only its own change.
    Update(*S, {'x'});
    // Counter 2 here shows that the failed update never counted.
    auto Other = NewSession();
    Other->Open();
    EXPECT_EQ(Other->Catalog->Payload(), Bytes({'x'}));
    EXPECT_EQ(Other->Manager->UpdateCounter(), 2);
  }
}

// Creating the file fails at its first or second write. Open raises 101 naming the catalog file,
// no file is left, and the transaction lock is released.
TEST_F(ObjectFileTest, FailedCreationLeavesNoFile) {
  for (int32_t FailAt : {1, 2}) {
    SCOPED_TRACE(FailAt);
    std::filesystem::remove(Native("QRVDatabase.QRVCat"));
    FailingFileManager Files;
    Files.FailAt = FailAt;
    auto S = NewSession(0, false, &Files);
    S->Catalog->SetPayload({'c'});
    S->Locks->Open();
    ExpectEngineError([&] { S->Manager->Open(); }, 101,
                      u"There was an error updating the catalog Vostrel (Error writing to the file " +
                          Path("QRVDatabase.QRVCat") + u")");
    EXPECT_FALSE(S->Manager->Opened());
    EXPECT_FALSE(Exists("QRVDatabase.QRVCat"));
    EXPECT_EQ(S->Catalog->TransactionLockCount(), 0);
    // The next open creates it.
    S->Manager->Open();
    // The retry creates the file at counter 1.
    EXPECT_TRUE(Exists("QRVDatabase.QRVCat"));
    EXPECT_EQ(S->Manager->UpdateCounter(), 1);
  }
}

}  // namespace
}  // namespace qrv
