/*
 * Tests the records that describe stored files, the listing that holds them, and the smallest
 * working store manager. Four builders make one file of each kind. Each file is saved to a memory
 * stream in both character sets, loaded back, and compared on the fields its type's form carries.
 * The listing tests compare the listing's stream with known hex and check growth in steps of 64,
 * deep copying, replacement on Load, and refusal of damaged counts. NullStore fills in only the
 * abstract members, so that Open, RefreshFiles and Close can run against the base class.
 */
#include "engine/qrvstoremgr.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/qrvstream.h"
#include "helpers/qrvhexstream.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

// Leaves the file type as constructed. The size of 5,000,000,000 is above 2^32, so a round trip
// proves that the size is kept in more than 32 bits.
std::unique_ptr<TQRVStoreFile> PlainFile() {
  auto F = std::make_unique<TQRVStoreFile>();
  F->SetName(u"notes.txt");
  F->SetDescription(u"Meeting notes");
  F->SetCreatedOn(63900000000123);
  F->SetSize(5000000000);
  F->SetModifiedOn(63900000999000);
  return F;
}

// Sets every field a file can have. The third table name holds a non-ASCII character, so the round
// trips in character sets 0 and 1 both carry it.
std::unique_ptr<TQRVStoreFile> BackupFile() {
  auto F = std::make_unique<TQRVStoreFile>();
  F->SetFileType(sfBackup);
  F->SetName(u"Nightly.bkp");
  F->SetDescription(u"Nightly backup");
  F->SetDatabaseName(u"Sales");
  F->SetDatabasePath(u"/data/sales");
  F->SetCreatedOn(63911111111111);
  F->SetCreatedBy(u"Admin");
  F->SetCompressionLevel(6);
  F->SetSize(1234567);
  F->SetModifiedOn(63911111222222);
  F->SetIncludesCatalog(true);
  F->SetCatalogVersion(Currency::FromRaw(22300));
  F->SetNumTables(3);
  F->Tables()[0] = u"Customers";
  F->Tables()[1] = u"Orders";
  F->Tables()[2] = u"Caf\u00e9";
  return F;
}

std::unique_ptr<TQRVStoreFile> UpdateFile() {
  auto F = std::make_unique<TQRVStoreFile>();
  F->SetFileType(sfUpdate);
  F->SetName(u"Delta.upd");
  F->SetDatabaseName(u"Sales");
  F->SetDatabasePath(u"/data/sales");
  F->SetCreatedOn(63922222222222);
  F->SetCreatedBy(u"Clerk");
  F->SetSize(77);
  F->SetModifiedOn(63922222333333);
  F->SetNumTables(1);
  F->Tables()[0] = u"Orders";
  return F;
}

// Type 7 has no named constant, so this file takes the "any other type" path, whose form keeps
// only the name.
std::unique_ptr<TQRVStoreFile> OtherFile() {
  auto F = std::make_unique<TQRVStoreFile>();
  F->SetFileType(7);
  F->SetName(u"Unknown kind");
  return F;
}

// Description is left out on purpose: no form carries it, and loaded files always read it back as
// empty.
void ExpectSameCarriedFields(const TQRVStoreFile& A, const TQRVStoreFile& B) {
  EXPECT_EQ(A.FileType(), B.FileType());
  EXPECT_EQ(A.Name(), B.Name());
  EXPECT_EQ(A.DatabaseName(), B.DatabaseName());
  EXPECT_EQ(A.DatabasePath(), B.DatabasePath());
  EXPECT_EQ(A.CreatedOn(), B.CreatedOn());
  EXPECT_EQ(A.CreatedBy(), B.CreatedBy());
  EXPECT_EQ(A.CompressionLevel(), B.CompressionLevel());
  EXPECT_EQ(A.Size(), B.Size());
  EXPECT_EQ(A.ModifiedOn(), B.ModifiedOn());
  EXPECT_EQ(A.IncludesCatalog(), B.IncludesCatalog());
  EXPECT_EQ(A.CatalogVersion(), B.CatalogVersion());
  EXPECT_EQ(A.NumTables(), B.NumTables());
  EXPECT_EQ(A.Tables(), B.Tables());
}

TEST(StoreFileTest, EachTypeRoundTripsWhatItsFormCarries) {
  struct Case {
    const char* Name;
    std::unique_ptr<TQRVStoreFile> (*Make)();
  };
  const Case Cases[] = {{"plain", PlainFile}, {"backup", BackupFile}, {"update", UpdateFile}, {"other", OtherFile}};
  // Every case runs in both character sets, because strings are written differently in each.
  for (int32_t CharSet : {0, 1}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(::testing::Message() << C.Name << " in character set " << CharSet);
      auto Original = C.Make();
      TQRVMemoryStream S(CharSet);
      Original->Save(S);
      S.SetPosition(0);
      TQRVStoreFile Loaded;
      Loaded.Load(S);
      // Load must consume exactly the bytes Save wrote, leaving nothing unread, for every type.
      EXPECT_EQ(S.Position(), S.Size());
      ExpectSameCarriedFields(*Original, Loaded);
      // Description is never saved, so it is empty after loading even for the backup file, which
      // sets one.
      EXPECT_EQ(Loaded.Description(), u"");
    }
  }
}

TEST(StoreFileTest, FieldsOutsideTheTypesFormAreNotCarried) {
  // A plain file drops the backup details; an update file drops the
  // catalog flag and version; any other type keeps only its name.
  auto Plain = BackupFile();
  // The same fully filled backup file is relabelled three times, so any field that survives a
  // round trip shows what that type's form carries.
  Plain->SetFileType(sfPlain);
  auto Update = BackupFile();
  Update->SetFileType(sfUpdate);
  auto Other = BackupFile();
  Other->SetFileType(3);
  struct Case {
    TQRVStoreFile* File;
    bool KeepsBackupDetails;
    // KeepsTimes covers both Size and CreatedOn, which the plain and update forms keep and the
    // other-type form drops.
    bool KeepsTimes;
  };
  for (const Case& C : {Case{Plain.get(), false, true}, Case{Update.get(), true, true}, Case{Other.get(), false, false}}) {
    SCOPED_TRACE(C.File->FileType());
    TQRVMemoryStream S(1);
    C.File->Save(S);
    S.SetPosition(0);
    TQRVStoreFile Loaded;
    Loaded.Load(S);
    EXPECT_EQ(Loaded.Name(), u"Nightly.bkp");
    EXPECT_EQ(Loaded.Size(), C.KeepsTimes ? 1234567 : 0);
    EXPECT_EQ(Loaded.CreatedOn(), C.KeepsTimes ? 63911111111111 : 0);
    EXPECT_EQ(Loaded.DatabaseName(), C.KeepsBackupDetails ? u"Sales" : u"");
    EXPECT_EQ(Loaded.NumTables(), C.KeepsBackupDetails ? 3 : 0);
    // No type's form carries the catalog flag or version, not even the update form that keeps the
    // backup details.
    EXPECT_FALSE(Loaded.IncludesCatalog());
    EXPECT_EQ(Loaded.CatalogVersion().Value, 0);
  }
}

// Assign differs from Save and Load in that it also copies Description.
TEST(StoreFileTest, AssignCopiesEverythingAndNumTablesResizes) {
  auto Original = BackupFile();
  TQRVStoreFile Copy;
  Copy.Assign(*Original);
  ExpectSameCarriedFields(*Original, Copy);
  EXPECT_EQ(Copy.Description(), u"Nightly backup");

  // Growing keeps the existing names and pads with empty ones. Shrinking drops the tail. A
  // negative count throws and leaves the count as it was.
  Copy.SetNumTables(5);
  EXPECT_EQ(Copy.Tables(), (std::vector<std::u16string>{u"Customers", u"Orders", u"Caf\u00e9", u"", u""}));
  Copy.SetNumTables(1);
  EXPECT_EQ(Copy.Tables(), std::vector<std::u16string>{u"Customers"});
  EXPECT_THROW(Copy.SetNumTables(-1), Exception);
  EXPECT_EQ(Copy.NumTables(), 1);
}

// Each hex record holds a listing of the four builder files in one character set. The saved bytes
// must equal the record, loading the record must give the same carried fields, and saving the
// loaded listing must reproduce the record byte for byte.
TEST(StoreFilesListTest, StreamFormMatchesKnownBytes) {
  const auto Records = test::ReadHexRecords(::qrv::test::DataPath("store_files.txt"));
  ASSERT_FALSE(Records.empty());
  int Lines = 0;
  for (const auto& [Name, CharSet, HexText] : Records) {
    SCOPED_TRACE(::testing::Message() << Name << " " << CharSet);
    ++Lines;

    TQRVStoreFilesList List;
    for (auto* Make : {PlainFile, BackupFile, UpdateFile, OtherFile}) List.AddStoreFile(Make());
    TQRVMemoryStream Saved(CharSet);
    List.Save(Saved);
    EXPECT_EQ(test::ToHex(Saved), HexText);

    TQRVMemoryStream Known(CharSet);
    test::LoadHex(Known, HexText);
    TQRVStoreFilesList Loaded;
    Loaded.Load(Known);
    ASSERT_EQ(Loaded.NumStoreFiles(), 4);
    for (int32_t I = 0; I < 4; ++I) ExpectSameCarriedFields(*List.StoreFiles(I), *Loaded.StoreFiles(I));
    TQRVMemoryStream Again(CharSet);
    Loaded.Save(Again);
    EXPECT_EQ(test::ToHex(Again), HexText);
  }
  // Requires exactly two records, so a data file that is short or has extra records fails the
  // test.
  EXPECT_EQ(Lines, 2);
}

TEST(StoreFilesListTest, GrowsInStepsOf64AndCopies) {
  TQRVStoreFilesList List;
  EXPECT_EQ(List.StoreFilesCapacity(), 0);
  for (int32_t I = 0; I < 65; ++I) {
    auto F = PlainFile();
    // With I % 26 the names repeat after 26 files, so the listing has to accept duplicate names.
    F->SetName(u"file" + std::u16string(1, static_cast<char16_t>(u'A' + I % 26)));
    F->SetSize(I);
    List.AddStoreFile(std::move(F));
    // Capacity is 0 while empty, becomes 64 on the first add, and becomes 128 on the 65th.
    EXPECT_EQ(List.StoreFilesCapacity(), I < 64 ? 64 : 128);
  }
  EXPECT_EQ(List.NumStoreFiles(), 65);
  EXPECT_EQ(List.StoreFiles(64)->Size(), 64);
  // An index outside 0..count-1, on either side, gives nullptr rather than throwing.
  EXPECT_EQ(List.StoreFiles(65), nullptr);
  EXPECT_EQ(List.StoreFiles(-1), nullptr);

  TQRVStoreFilesList Copy;
  Copy.AddStoreFile(BackupFile());
  Copy.Assign(List);
  ASSERT_EQ(Copy.NumStoreFiles(), 65);
  for (int32_t I = 0; I < 65; ++I) {
    EXPECT_EQ(Copy.StoreFiles(I)->Size(), I);
    EXPECT_EQ(Copy.StoreFiles(I)->Description(), u"Meeting notes");
    EXPECT_NE(Copy.StoreFiles(I), List.StoreFiles(I));
  }

  // Load replaces the listing.
  TQRVMemoryStream S(1);
  TQRVStoreFilesList Two;
  Two.AddStoreFile(UpdateFile());
  Two.AddStoreFile(OtherFile());
  Two.Save(S);
  S.SetPosition(0);
  // Loading replaces all 65 copied entries with the two from the stream.
  Copy.Load(S);
  ASSERT_EQ(Copy.NumStoreFiles(), 2);
  EXPECT_EQ(Copy.StoreFiles(0)->Name(), u"Delta.upd");
  Copy.Clear();
  EXPECT_EQ(Copy.NumStoreFiles(), 0);
}

TEST(StoreFilesListTest, CountsBeyondTheStreamAreRefused) {
  // A listing of one update file whose counts are then damaged in place.
  TQRVMemoryStream Good(1);
  TQRVStoreFilesList Source;
  Source.AddStoreFile(UpdateFile());
  Source.Save(Good);
  // The update file's table count sits just before its one table name
  // (4-byte prefix + 6 UTF-16 units).
  const int32_t NumTablesAt = Good.Size() - 4 - 12 - 4;

  struct Case {
    const char* Name;
    int32_t Offset;
    int32_t Value;
  };
  const Case Cases[] = {
      {"negative file count", 0, -1},
      {"file count beyond the bytes", 0, 1000},
      {"huge file count", 0, 0x7FFFFFFF},
      {"negative table count", NumTablesAt, -5},
      {"table count beyond the bytes", NumTablesAt, 5},
      {"huge table count", NumTablesAt, 0x7FFFFFFF},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQRVMemoryStream Bad(1);
    Bad.Write(Good.Memory(), Good.Size());
    Bad.SetPosition(C.Offset);
    Bad.WriteInteger(C.Value);
    Bad.SetPosition(0);
    TQRVStoreFilesList List;
    List.AddStoreFile(PlainFile());
    // EQRVException is caught first so that a numbered error can be told apart from the generic
    // stream error the test expects.
    try {
      List.Load(Bad);
      ADD_FAILURE() << "no exception";
    } catch (const EQRVException&) {
      ADD_FAILURE() << "numbered error instead of the stream error";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), u"Invalid stream position or count");
    }
    // Even a refused Load leaves the listing empty: the PlainFile added before it is gone.
    EXPECT_EQ(List.NumStoreFiles(), 0);
  }

  // The undamaged form still loads, and so does an empty listing.
  Good.SetPosition(0);
  TQRVStoreFilesList List;
  List.Load(Good);
  EXPECT_EQ(List.NumStoreFiles(), 1);
  // A stream with no bytes at all loads as a listing of zero files without raising an error.
  TQRVMemoryStream Empty(1);
  List.Load(Empty);
  EXPECT_EQ(List.NumStoreFiles(), 0);
}

// The smallest store: only what the base leaves abstract.
class NullStore : public TQRVStoreManager {
 public:
  // Ignores the pattern, clears the listing and adds a single plain file, so the test can tell
  // that RefreshFiles ran.
  void RefreshFiles(const std::u16string&) override {
    FilesList().Clear();
    FilesList().AddStoreFile(PlainFile());
  }
  int64_t BeginReadFile(const std::u16string&) override { return 0; }
  int32_t ReadFile(TQRVMemoryStream&, int32_t) override { return 0; }
  void CancelReadFile() override {}
  void EndReadFile() override {}
  void BeginWriteFile(const std::u16string&) override {}
  int32_t WriteFile(TQRVMemoryStream&, int32_t) override { return 0; }
  void CancelWriteFile() override {}
  void EndWriteFile() override {}
  void CopyFile(const std::u16string&, const std::u16string&) override {}
  void RenameFile(const std::u16string&, const std::u16string&) override {}
  void DeleteFile(const std::u16string&) override {}
};

// A new store is closed, has handle 0 and has an empty listing. RefreshFiles fills the listing
// only after Open.
TEST(StoreManagerTest, OpensClosesAndOwnsItsListing) {
  NullStore Store;
  EXPECT_FALSE(Store.Opened());
  EXPECT_EQ(Store.Handle(), 0);
  EXPECT_EQ(Store.FilesList().NumStoreFiles(), 0);
  Store.Open(ltShared);
  EXPECT_TRUE(Store.Opened());
  Store.RefreshFiles(u"*.*");
  EXPECT_EQ(Store.FilesList().NumStoreFiles(), 1);
  Store.Close(false);
  EXPECT_FALSE(Store.Opened());
}

}  // namespace
}  // namespace qrv
