// IMPORT TABLE and EXPORT TABLE of a local database: rows through a file
// of a local store, the status lines, read-only tables left untouched, a
// stopped export that leaves no file, file names that would leave the
// store's folder, and the privilege that writing a store file needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvuser.h"
#include "execution/qrvimportexport.h"
#include "session/qrvlocalstore.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::qmtest {
namespace {

class TableTransferTest : public QueryManagerTest {
 protected:
  void SetUp() override {
    QueryManagerTest::SetUp();
    CreateTable(u"T");
    InsertNumbered(u"T", 3);
    FilesStore = AddConfigStore(*S, u"Files", 1, [](TQRVStore& Store) { Store.SetPath(u"files"); });
    std::filesystem::create_directories(Native("cfg/files"));
    S->SetOnStatusMessage([this](const std::u16string& Msg) { Lines.push_back(Msg); });
  }

  // The statements' defaults: delimited, detected encoding, headers.
  void Import(TQRVLocalDatabaseManager& Database, const std::u16string& Table, const std::u16string& File) {
    Database.ImportTable(u"", Table, File, u"Files", {}, ifDelimited, ieAnsi, u',', u'"', u"yyyy-mm-dd",
                         u"hh:mm:ss.zzz", u"AM", u"PM", u'.', u"TRUE", u"FALSE", true, -1);
  }
  void Export(TQRVLocalDatabaseManager& Database, const std::u16string& Table, const std::u16string& File) {
    Database.ExportTable(u"", Table, File, u"Files", {u"ID", u"Name"}, ifDelimited, ieAnsi, u',', u'"',
                         u"yyyy-mm-dd", u"hh:mm:ss.zzz", u"AM", u"PM", u'.', u"TRUE", u"FALSE", true, -1);
  }
  std::vector<std::u16string> Ids() {
    std::unique_ptr<TQRVCursor> Cursor(M->OpenQueryTable(u"", u"T", true));
    return ColumnTexts(*Cursor, u"ID");
  }
  bool StoreFileExists(const std::string& Name) const {
    return std::filesystem::exists(Native("cfg/files/" + Name));
  }

  TQRVStore* FilesStore = nullptr;
  std::vector<std::u16string> Lines;
};

TEST_F(TableTransferTest, ExportThenImportRoundTripsTheRows) {
  Export(*M, u"T", u"t.txt");
  EXPECT_EQ(ReadText("cfg/files/t.txt"), "\"ID\",\"Name\"\r\n1,\"N1\"\r\n2,\"N2\"\r\n3,\"N3\"\r\n");
  EXPECT_EQ(Lines, (std::vector<std::u16string>{u"Exporting the table T...", u"The table T was exported successfully"}));
  Lines.clear();
  WriteText("cfg/files/more.txt", "\"ID\",\"Name\"\r\n7,\"N7\"\r\n8,\"N8\"\r\n");
  Import(*M, u"T", u"more.txt");
  EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"1", u"2", u"3", u"7", u"8"}));
  EXPECT_EQ(Lines, (std::vector<std::u16string>{u"Importing the table T...", u"The table T was imported successfully"}));
  // The imported file is only read.
  EXPECT_EQ(ReadText("cfg/files/more.txt"), "\"ID\",\"Name\"\r\n7,\"N7\"\r\n8,\"N8\"\r\n");
}

TEST_F(TableTransferTest, ReadOnlyTableRefusesTheImportAndKeepsTheFile) {
  WriteText("cfg/files/more.txt", "\"ID\",\"Name\"\r\n7,\"N7\"\r\n");
  M->CatalogManager()->BeginUpdate();
  static_cast<TQRVBaseTable*>(M->Catalog()->DefaultSchema()->Tables().FindByName(u"T", true))->SetReadOnly(true);
  M->CatalogManager()->EndUpdate();
  const EQRVException E = Raised([&] { Import(*M, u"T", u"more.txt"); });
  EXPECT_EQ(E.ErrorCode(), 403);
  EXPECT_NE(E.ErrorMsg().find(u"(IMPORT TABLE T)"), std::u16string::npos) << platform::Utf16ToUtf8(E.ErrorMsg());
  EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"1", u"2", u"3"}));
  EXPECT_EQ(ReadText("cfg/files/more.txt"), "\"ID\",\"Name\"\r\n7,\"N7\"\r\n");
}

TEST_F(TableTransferTest, StoppedExportLeavesNoFile) {
  S->SetProgressInterval(0);
  S->SetOnProgress([](int32_t, bool& Continue) { Continue = false; });
  Export(*M, u"T", u"t.txt");
  EXPECT_FALSE(StoreFileExists("t.txt"));
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.back(), u"The export of the table T did not complete");
  // A failed export (a column the table lacks) leaves none either.
  const EQRVException E = Raised([&] {
    M->ExportTable(u"", u"T", u"u.txt", u"Files", {u"Nope"}, ifDelimited, ieAnsi, u',', u'"', u"yyyy-mm-dd",
                   u"hh:mm:ss.zzz", u"AM", u"PM", u'.', u"TRUE", u"FALSE", true, -1);
  });
  EXPECT_NE(E.ErrorCode(), 0);
  EXPECT_FALSE(StoreFileExists("u.txt"));
}

TEST_F(TableTransferTest, FileNamesOutsideTheStoreAreRefusedFirst) {
  WriteText("cfg/files/keep.txt", "1\r\n");
  for (const std::u16string Name : {u"../QRVConfig.QRVCfg", u"a/b", u"a\\b", u"", u".", u".."}) {
    const std::string Shown = platform::Utf16ToUtf8(Name);
    const EQRVException In = Raised([&] { Import(*M, u"T", Name); });
    EXPECT_EQ(In.ErrorCode(), 1306) << Shown;
    EXPECT_EQ(In.ErrorMsg(), u"Error with the store Files (Invalid file name " + Name + u")") << Shown;
    const EQRVException Out = Raised([&] { Export(*M, u"T", Name); });
    EXPECT_EQ(Out.ErrorCode(), 1306) << Shown;
    EXPECT_EQ(Out.ErrorMsg(), In.ErrorMsg()) << Shown;
  }
  EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"1", u"2", u"3"}));
  EXPECT_TRUE(Lines.empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Native("cfg/files")), {}), 1);
}

TEST_F(TableTransferTest, ExportNeedsTheCreatePrivilegeOnTheStore) {
  TQRVUser* Bob = AddUser(*S, u"Bob", u"pw");
  S->ConfigManager()->BeginUpdate();
  Bob->GrantRole(S->CurrentUser(), S->Config()->PublicRole());
  FilesStore->RevokeAllPrivileges(S->Config()->PublicRole());
  FilesStore->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
  S->ConfigManager()->EndUpdate();
  WriteText("cfg/files/t.txt", "old");
  TQRVLocalSessionManager* BobSession = OpenSession(u"S2");
  OtherSessions.push_back(BobSession);
  BobSession->Login(u"Bob", u"pw");
  TQRVLocalDatabaseManager* Theirs = OpenQ(*BobSession);
  ASSERT_NE(Theirs, nullptr);
  for (const std::u16string Name : {u"t.txt", u"new.txt"}) {
    const EQRVException E = Raised([&] { Export(*Theirs, u"T", Name); });
    EXPECT_EQ(E.ErrorCode(), 503);
    EXPECT_EQ(E.ErrorMsg(),
              u"The current user does not have the proper privileges to perform this operation (EXPORT TABLE T)");
  }
  EXPECT_EQ(ReadText("cfg/files/t.txt"), "old");
  EXPECT_FALSE(StoreFileExists("new.txt"));
}

}  // namespace
}  // namespace qrv::qmtest
