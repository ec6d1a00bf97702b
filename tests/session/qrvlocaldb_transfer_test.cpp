// IMPORT TABLE and EXPORT TABLE of a local database: rows through a file
// of a local store, the status lines, read-only tables left untouched, a
// stopped export that leaves no file, file names that would leave the
// store's folder, and the privilege that writing a store file needs; the
// IMPORT TABLE and EXPORT TABLE statements with their defaults.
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

// The fixture starts with table T holding 3 numbered rows, and a store named Files whose path
// "files" is the cfg/files folder created here; every status message is collected in Lines.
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
    // The export names ID and Name explicitly and writes a header line, so the file starts with
    // "ID","Name".
    Database.ExportTable(u"", Table, File, u"Files", {u"ID", u"Name"}, ifDelimited, ieAnsi, u',', u'"',
                         u"yyyy-mm-dd", u"hh:mm:ss.zzz", u"AM", u"PM", u'.', u"TRUE", u"FALSE", true, -1);
  }
  // The ID column of T as text, in the order the cursor returns the rows.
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
  // Numbers are written unquoted, text is written quoted, and every line ends with CRLF.
  EXPECT_EQ(ReadText("cfg/files/t.txt"), "\"ID\",\"Name\"\r\n1,\"N1\"\r\n2,\"N2\"\r\n3,\"N3\"\r\n");
  // Each transfer reports one line when it starts and one when it succeeds.
  EXPECT_EQ(Lines, (std::vector<std::u16string>{u"Exporting the table T...", u"The table T was exported successfully"}));
  Lines.clear();
  WriteText("cfg/files/more.txt", "\"ID\",\"Name\"\r\n7,\"N7\"\r\n8,\"N8\"\r\n");
  Import(*M, u"T", u"more.txt");
  // Imported rows are added after the existing ones, as IDs 7 and 8.
  EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"1", u"2", u"3", u"7", u"8"}));
  EXPECT_EQ(Lines, (std::vector<std::u16string>{u"Importing the table T...", u"The table T was imported successfully"}));
  // The imported file is only read.
  EXPECT_EQ(ReadText("cfg/files/more.txt"), "\"ID\",\"Name\"\r\n7,\"N7\"\r\n8,\"N8\"\r\n");
}

TEST_F(TableTransferTest, ReadOnlyTableRefusesTheImportAndKeepsTheFile) {
  WriteText("cfg/files/more.txt", "\"ID\",\"Name\"\r\n7,\"N7\"\r\n");
  // The read-only flag is changed inside a catalog update.
  M->CatalogManager()->BeginUpdate();
  static_cast<TQRVBaseTable*>(M->Catalog()->DefaultSchema()->Tables().FindByName(u"T", true))->SetReadOnly(true);
  M->CatalogManager()->EndUpdate();
  // The import is refused with 403, the message names IMPORT TABLE T, and both the rows and the
  // source file stay unchanged.
  const EQRVException E = Raised([&] { Import(*M, u"T", u"more.txt"); });
  EXPECT_EQ(E.ErrorCode(), 403);
  EXPECT_NE(E.ErrorMsg().find(u"(IMPORT TABLE T)"), std::u16string::npos) << platform::Utf16ToUtf8(E.ErrorMsg());
  EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"1", u"2", u"3"}));
  EXPECT_EQ(ReadText("cfg/files/more.txt"), "\"ID\",\"Name\"\r\n7,\"N7\"\r\n");
}

TEST_F(TableTransferTest, StoppedExportLeavesNoFile) {
  // With a progress interval of 0 and a callback that clears Continue, the export stops at its
  // first progress report.
  S->SetProgressInterval(0);
  S->SetOnProgress([](int32_t, bool& Continue) { Continue = false; });
  Export(*M, u"T", u"t.txt");
  EXPECT_FALSE(StoreFileExists("t.txt"));
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.back(), u"The export of the table T did not complete");
  // A failed export (a column the table lacks) leaves none either.
  const EQRVException E = Raised([&] {
    // Nope is not a column of T.
    M->ExportTable(u"", u"T", u"u.txt", u"Files", {u"Nope"}, ifDelimited, ieAnsi, u',', u'"', u"yyyy-mm-dd",
                   u"hh:mm:ss.zzz", u"AM", u"PM", u'.', u"TRUE", u"FALSE", true, -1);
  });
  EXPECT_NE(E.ErrorCode(), 0);
  EXPECT_FALSE(StoreFileExists("u.txt"));
}

TEST_F(TableTransferTest, FileNamesOutsideTheStoreAreRefusedFirst) {
  WriteText("cfg/files/keep.txt", "1\r\n");
  // Each name is copied because the loop variable is a const value: the path-leaving names, an
  // empty name, "." and "..".
  for (const std::u16string Name : {u"../QRVConfig.QRVCfg", u"a/b", u"a\\b", u"", u".", u".."}) {
    const std::string Shown = platform::Utf16ToUtf8(Name);
    const EQRVException In = Raised([&] { Import(*M, u"T", Name); });
    EXPECT_EQ(In.ErrorCode(), 1306) << Shown;
    // Import and export are refused with the same 1306 message, which names the store and the
    // file.
    EXPECT_EQ(In.ErrorMsg(), u"Error with the store Files (Invalid file name " + Name + u")") << Shown;
    const EQRVException Out = Raised([&] { Export(*M, u"T", Name); });
    EXPECT_EQ(Out.ErrorCode(), 1306) << Shown;
    EXPECT_EQ(Out.ErrorMsg(), In.ErrorMsg()) << Shown;
  }
  // The refusal comes before any work: no rows are added, no status line is sent, and keep.txt is
  // still the only file in the folder.
  EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"1", u"2", u"3"}));
  EXPECT_TRUE(Lines.empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Native("cfg/files")), {}), 1);
}

TEST_F(TableTransferTest, ExportNeedsTheCreatePrivilegeOnTheStore) {
  // Bob gets the public role, the public role loses every privilege on Files, and Bob then gets
  // only Select on it.
  TQRVUser* Bob = AddUser(*S, u"Bob", u"pw");
  S->ConfigManager()->BeginUpdate();
  Bob->GrantRole(S->CurrentUser(), S->Config()->PublicRole());
  FilesStore->RevokeAllPrivileges(S->Config()->PublicRole());
  FilesStore->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
  S->ConfigManager()->EndUpdate();
  // t.txt already exists, so the loop tests both overwriting a file and creating a new one.
  WriteText("cfg/files/t.txt", "old");
  TQRVLocalSessionManager* BobSession = OpenSession(u"S2");
  OtherSessions.push_back(BobSession);
  BobSession->Login(u"Bob", u"pw");
  TQRVLocalDatabaseManager* Theirs = OpenQ(*BobSession);
  ASSERT_NE(Theirs, nullptr);
  for (const std::u16string Name : {u"t.txt", u"new.txt"}) {
    const EQRVException E = Raised([&] { Export(*Theirs, u"T", Name); });
    // Both exports are refused with 503 and the EXPORT TABLE operation in the message, and t.txt
    // keeps its old content.
    EXPECT_EQ(E.ErrorCode(), 503);
    EXPECT_EQ(E.ErrorMsg(),
              u"The current user does not have the proper privileges to perform this operation (EXPORT TABLE T)");
  }
  EXPECT_EQ(ReadText("cfg/files/t.txt"), "old");
  EXPECT_FALSE(StoreFileExists("new.txt"));
}

// What an export in the session's character set (Unicode) writes for an
// ASCII text: UTF-16LE after its byte-order mark.
std::string TransferUtf16Text(const std::string& Text) {
  // Example: "1\r\n" becomes FF FE 31 00 0D 00 0A 00; the result is only correct for ASCII input.
  std::string Bytes = "\xFF\xFE";
  for (const char C : Text) {
    Bytes += C;
    Bytes += '\0';
  }
  return Bytes;
}

// The statements pass what a direct call with their documented defaults
// passes: the files written are byte for byte the same.
TEST_F(TableTransferTest, ExportStatementPassesTheDefaults) {
  M->ExecuteStatement(u"CREATE TABLE D (ID INTEGER, Day DATE, At TIME, Flag BOOLEAN, Amount FLOAT, Name VARCHAR(10))");
  M->ExecuteStatement(u"INSERT INTO D VALUES (1, DATE '2024-03-05', TIME '13:04:05.006', TRUE, 1.5, 'a,\"b')");
  M->ExecuteStatement(u"INSERT INTO D VALUES (2, NULL, TIME '01:02:03', FALSE, -2.25, NULL)");
  M->ExecuteStatement(u"EXPORT TABLE D TO \"stmt.txt\" IN STORE Files");
  // The direct call uses encoding -1, an empty column list and no headers, which is what the
  // statement without clauses should produce.
  M->ExportTable(u"", u"D", u"call.txt", u"Files", {}, ifDelimited, -1, u',', u'"', u"yyyy-mm-dd", u"hh:mm:ss.zzz",
                 u"AM", u"PM", u'.', u"TRUE", u"FALSE", false, -1);
  const std::string Written = ReadText("cfg/files/stmt.txt");
  EXPECT_EQ(Written, ReadText("cfg/files/call.txt"));
  // NULL fields are left empty, times get .000 milliseconds, and the embedded quote in a,"b is
  // doubled inside the quoted field.
  EXPECT_EQ(Written, TransferUtf16Text("1,2024-03-05,13:04:05.006,TRUE,1.5,\"a,\"\"b\"\r\n"
                                        "2,,01:02:03.000,FALSE,-2.25,\r\n"));

  // Every clause given: each reaches the call in its place.
  M->ExecuteStatement(
      u"EXPORT TABLE D TO \"stmt2.txt\" IN STORE Files (Name, Day, At, Flag, Amount) ENCODING UNICODE "
      u"DELIMITER CHAR ';' QUOTE CHAR '''' DATE FORMAT 'dd/mm/yyyy' TIME FORMAT 'hh.mm' AM LITERAL 'am' "
      u"PM LITERAL 'pm' DECIMAL CHAR ',' BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N' INCLUDE HEADERS MAX ROWS 1");
  M->ExportTable(u"", u"D", u"call2.txt", u"Files", {u"Name", u"Day", u"At", u"Flag", u"Amount"}, ifDelimited,
                 ieUnicode, u';', u'\'', u"dd/mm/yyyy", u"hh.mm", u"am", u"pm", u',', u"Y", u"N", true, 1);
  EXPECT_EQ(ReadText("cfg/files/stmt2.txt"), ReadText("cfg/files/call2.txt"));
  // The clauses change the output, so a statement that ignored them would not pass.
  EXPECT_NE(ReadText("cfg/files/stmt2.txt"), Written);

  // FORMAT XML maps to ifTagged.
  M->ExecuteStatement(u"EXPORT TABLE D TO \"stmt3.xml\" IN STORE Files FORMAT XML");
  M->ExportTable(u"", u"D", u"call3.xml", u"Files", {}, ifTagged, -1, u',', u'"', u"yyyy-mm-dd", u"hh:mm:ss.zzz", u"AM",
                 u"PM", u'.', u"TRUE", u"FALSE", false, -1);
  EXPECT_EQ(ReadText("cfg/files/stmt3.xml"), ReadText("cfg/files/call3.xml"));
}

TEST_F(TableTransferTest, ImportStatementReadsWithTheDefaults) {
  // Without USE HEADERS the first line is data.
  WriteText("cfg/files/in.txt", "7,\"N7\"\r\n8,\"N,8\"\r\n");
  // Both lines of the file become rows, and the quoted "N,8" keeps its comma.
  M->ExecuteStatement(u"IMPORT TABLE T FROM \"in.txt\" IN STORE Files (ID, Name)");
  EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"1", u"2", u"3", u"7", u"8"}));
  std::unique_ptr<TQRVCursor> Cursor(M->OpenQueryTable(u"", u"T", true));
  EXPECT_EQ(ColumnTexts(*Cursor, u"Name"), (std::vector<std::u16string>{u"N1", u"N2", u"N3", u"N7", u"N,8"}));
  Cursor.reset();
  // The clauses: a header naming the columns, another delimiter, one row.
  WriteText("cfg/files/in2.txt", "Name;ID\r\n'x';9\r\n'y';10\r\n");
  // The header reorders the columns to Name then ID, and MAX ROWS 1 adds only the row with ID 9.
  M->ExecuteStatement(
      u"IMPORT TABLE T FROM \"in2.txt\" IN STORE Files DELIMITER CHAR ';' QUOTE CHAR '''' USE HEADERS MAX ROWS 1");
  EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"1", u"2", u"3", u"7", u"8", u"9"}));
  // A failure is logged under the statement's code and raised unchanged.
  const EQRVException E = Raised([&] { M->ExecuteStatement(u"IMPORT TABLE T FROM \"in.txt\" IN STORE Files"); });
  EXPECT_NE(E.ErrorCode(), 0);
  bool LoggedAsImport = false;
  for (const test::LoggedEvent& Event : Events(*S))
    LoggedAsImport = LoggedAsImport || (Event.FunctionCode == 126 && Event.ErrorCode == E.ErrorCode());
  EXPECT_TRUE(LoggedAsImport);
}

TEST_F(TableTransferTest, StatementsRefuseBadFileNamesAndReadOnlyTables) {
  const EQRVException Name =
      Raised([&] { M->ExecuteStatement(u"EXPORT TABLE T TO \"../QRVConfig.QRVCfg\" IN STORE Files"); });
  // The statement form refuses the file name with the same 1306 message that the direct call
  // gives.
  EXPECT_EQ(Name.ErrorCode(), 1306);
  EXPECT_EQ(Name.ErrorMsg(), u"Error with the store Files (Invalid file name ../QRVConfig.QRVCfg)");
  WriteText("cfg/files/more.txt", "7,\"N7\"\r\n");
  M->CatalogManager()->BeginUpdate();
  static_cast<TQRVBaseTable*>(M->Catalog()->DefaultSchema()->Tables().FindByName(u"T", true))->SetReadOnly(true);
  M->CatalogManager()->EndUpdate();
  const EQRVException ReadOnly =
      Raised([&] { M->ExecuteStatement(u"IMPORT TABLE T FROM \"more.txt\" IN STORE Files (ID, Name)"); });
  // The statement form of a read-only import is refused with 403, and the rows and the file stay
  // unchanged.
  EXPECT_EQ(ReadOnly.ErrorCode(), 403);
  EXPECT_NE(ReadOnly.ErrorMsg().find(u"(IMPORT TABLE T)"), std::u16string::npos);
  EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"1", u"2", u"3"}));
  EXPECT_EQ(ReadText("cfg/files/more.txt"), "7,\"N7\"\r\n");
}

// A table of another database: that database serves the statement only;
// the one current before is current again, also after a failure.
TEST_F(TableTransferTest, DatabaseQualifiedTableSwitchesForTheStatementOnly) {
  AddDatabase(*S, u"D2");
  // D2 is opened here so its use count can be compared before and after the qualified statements.
  auto* D2 = dynamic_cast<TQRVLocalDatabaseManager*>(S->OpenDatabase(u"D2", ltShared));
  ASSERT_NE(D2, nullptr);
  D2->ExecuteStatement(u"CREATE TABLE Other (ID INTEGER, Label VARCHAR(10))");
  D2->ExecuteStatement(u"INSERT INTO Other VALUES (5, 'five')");
  const int32_t Uses = D2->UseCount();
  // The export is served by D2 without changing its use count, and is written in UTF-16 without
  // headers.
  M->ExecuteStatement(u"EXPORT TABLE D2.Other TO \"other.txt\" IN STORE Files");
  EXPECT_EQ(ReadText("cfg/files/other.txt"), TransferUtf16Text("5,\"five\"\r\n"));
  EXPECT_EQ(D2->UseCount(), Uses);
  // A missing table in D2 fails and also leaves D2's use count where it was.
  const EQRVException Missing =
      Raised([&] { M->ExecuteStatement(u"IMPORT TABLE D2.Nowhere FROM \"other.txt\" IN STORE Files"); });
  EXPECT_NE(Missing.ErrorCode(), 0);
  EXPECT_EQ(D2->UseCount(), Uses);
  // Q's own table is found unqualified again.
  M->ExecuteStatement(u"EXPORT TABLE T TO \"t.txt\" IN STORE Files (ID)");
  // Only the ID column is exported, one value per line.
  EXPECT_EQ(ReadText("cfg/files/t.txt"), TransferUtf16Text("1\r\n2\r\n3\r\n"));
  // D2 was opened above and is closed here.
  D2->Close(false);
}

}  // namespace
}  // namespace qrv::qmtest
