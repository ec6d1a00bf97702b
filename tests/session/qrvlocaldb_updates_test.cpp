// PUBLISH, UNPUBLISH, SAVE UPDATES and LOAD UPDATES through a local
// session: the published files and headers, the update file read field
// by field by the test's own reader, the round trip into a replica
// restored from a backup taken at publish time, the refusals, stops
// through progress, damaged update files, and the table manager's
// update streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvtrigger.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvhextest.h"
#include "helpers/qrvrunprogram.h"
#include "helpers/qrvsoak.h"
#include "helpers/qrvtestdata.h"
#include "helpers/qrvtesttext.h"
#include "platform/qrvplatform_text.h"
#include "qrvlocaladmin_util.h"
#include "qrvtransferbytes_util.h"
#include "session/qrvlocaldb.h"
#include "session/qrvstmtmgr.h"
#include "engine/qrvcursor.h"
#include "tests/execution/qrvquerymgr_testutil.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvpublishfile.h"

namespace qrv {
namespace local_updates_test {
namespace {

using Texts = std::vector<std::u16string>;

using UpdateBytesReader = test::TransferBytesReader;

// Inflates a whole zlib stream in 4 KB steps, appending whatever each step produced. The loop
// stops at the first code other than Z_OK. Only Z_STREAM_END counts as success, so a truncated or
// damaged stream throws instead of returning partial bytes. An empty input never reaches the end
// and throws too.
std::string Inflated(const std::string& Packed) {
  z_stream Z{};
  if (inflateInit(&Z) != Z_OK) throw std::runtime_error("inflateInit");
  std::string Out;
  // zlib's next_in is a non-const pointer, but inflate only reads through it, so casting away
  // const from Packed's buffer is enough here.
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed.data()));
  Z.avail_in = static_cast<uInt>(Packed.size());
  char Buffer[4096];
  int Code = Z_OK;
  while (Code == Z_OK) {
    Z.next_out = reinterpret_cast<Bytef*>(Buffer);
    Z.avail_out = sizeof(Buffer);
    Code = inflate(&Z, Z_NO_FLUSH);
    // Out grows by the part of Buffer that this step filled, which is 4096 minus what is left in
    // avail_out.
    Out.append(Buffer, sizeof(Buffer) - Z.avail_out);
  }
  // The inflate state is released before the status check, so the throw below does not leak it.
  inflateEnd(&Z);
  if (Code != Z_STREAM_END) throw std::runtime_error("bad zlib stream");
  return Out;
}

// One row of an update file's table list, as ReadEntries reads it: the table name and the byte
// range of that table's part of the file.
struct UpdateFileEntry {
  std::u16string Name;
  int64_t Offset = 0;
  int64_t Size = 0;
};

// An update file as tests/tools/read_update_file.py prints it: a reader
// that knows nothing of the engine but struct and zlib.
struct PythonDump {
  // One "table" line of the script's output: the name, the byte offset and size of its part of the
  // file, and how many entries that part holds.
  struct Table {
    std::string Name;
    int64_t Offset = 0;
    int64_t Size = 0;
    int32_t Entries = 0;
  };
  // One "entry" line. Operation is the same number the tests use for changes: 1 insert, 2 update,
  // 3 delete. Stamp is the entry's timestamp, and IDs is the publish ID text the script prints.
  struct Entry {
    std::string Table;
    int32_t Operation = 0;
    int64_t Stamp = 0;
    std::string IDs;
    std::string Hex;  // the entry, uncompressed
  };
  // The script's exit status and output. When the status is not 0 the other fields stay empty, so
  // callers check Run first.
  test::ProgramRun Run;
  std::map<std::string, std::string> Fields;  // the header's, by name
  std::vector<Table> Tables;
  std::vector<Entry> Entries;  // file order
  // The byte offset where the script found the file's data to end, or -1 when no "end" line came.
  int64_t End = -1;
};

// Runs the Python reader on File and sorts its keyed output lines into tables, entries, the end
// offset, and header fields. Any key other than table, entry or end is kept as a header field with
// the rest of its line.
PythonDump ReadWithPython(const std::string& File) {
  PythonDump Dump;
  Dump.Run = test::RunProgram({test::SystemPython(), test::DataPath("../tools/read_update_file.py"), File});
  // A failed run returns at once, with only Run filled in.
  if (Dump.Run.Status != 0) return Dump;
  const auto Line = [&](const std::string& Key, std::istringstream& Words, const std::string& Rest) {
    if (Key == "table") {
      PythonDump::Table T;
      Words >> T.Name >> T.Offset >> T.Size >> T.Entries;
      Dump.Tables.push_back(T);
    } else if (Key == "entry") {
      PythonDump::Entry E;
      int32_t Index = 0, Stored = 0;
      // The entry's index and its stored size are read only to move past them; neither is kept.
      Words >> E.Table >> Index >> E.Operation >> E.Stamp >> E.IDs >> Stored >> E.Hex;
      Dump.Entries.push_back(E);
    } else if (Key == "end") {
      Words >> Dump.End;
    } else {
      Dump.Fields[Key] = Rest;
    }
  };
  test::ForEachKeyedLine(Dump.Run.Output, Line);
  return Dump;
}

// A statement freed (not deleted) when it goes out of scope.
struct FreeStatement {
  // Used as a unique_ptr deleter, and so called from a destructor. Any exception from Free is
  // swallowed, because one escaping a destructor during unwinding would end the program.
  void operator()(TQRVLocalStatementManager* Stmt) const {
    try {
      Stmt->Free();
    } catch (...) {
    }
  }
};
using PreparedStatement = std::unique_ptr<TQRVLocalStatementManager, FreeStatement>;

// Fixture for all tests here. World, Publish, MakeReplica, Save and Load build the scenarios.
// Insert, Update and Delete change rows. Contents and LoggedEntries read back the state that the
// tests compare.
class LocalUpdatesTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // Fixes the clock, so every timestamp a save or a log writes follows from this value.
    // WithoutEntriesTheFileCarriesTheStartOfTheSave checks the time-of-day part, 12:34:56.789.
    Clock.Local = {2016, 1, 5, 1, 12, 34, 56, 789};
  }

  // A session with the store "S" (cfg/files) and the database "D"
  // (cfg/D) holding "T" (no BLOB columns) and "B" (a character BLOB
  // column "Notes"), neither published, each with Rows rows.
  TQRVLocalSessionManager* World(int32_t Rows) {
    // The store and the database are placed under the session's configuration folder, which is why
    // the tests read files at cfg/files and cfg/D.
    TQRVLocalSessionManager* S = Admin();
    S->SetProgressInterval(0);
    AddStore(*S, u"S", u"files");
    CreateDatabase(*S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    CloseTable(OpenTable(M, CreateTable(M, u"T")));
    // B is built by hand so that it can gain the Notes column. If anything throws before
    // EndCreateTable, the creation is cancelled and the exception passes on.
    TQRVBaseTable* B = M.BeginCreateTable(u"B");
    try {
      test::FillVideoList(*B);
      std::unique_ptr<TQRVConfigObject> Obj = B->Columns().GetNewObject();
      auto* Notes = static_cast<TQRVColumn*>(Obj.get());
      Notes->SetName(u"Notes");
      Notes->SetDataType(dtLargeObject);
      // Kept exactly as the column definition requires; nothing in this file reads the subtype
      // back.
      Notes->SetSubType(150);
      Notes->SetOldPosition(-1);
      B->Columns().Add(std::move(Obj));
      M.EndCreateTable(B);
    } catch (...) {
      M.CancelCreateTable(B);
      throw;
    }
    CloseTable(OpenTable(M, B));
    // Both tables get the same keys K0, K1, and so on. Only B's rows get notes, as NotesFor(I)
    // builds them.
    for (int32_t I = 0; I < Rows; ++I) {
      Insert(M, u"T", u"K" + IntToText(I), u"Video", {});
      Insert(M, u"B", u"K" + IntToText(I), u"Video", NotesFor(I));
    }
    Close(*S, M);
    // Statuses is emptied so that each test sees only the status texts of its own calls.
    Statuses.clear();
    return S;
  }
  // Deterministic notes of varying length: 300 + 41 * (I % 50) characters, so I = 0 gives 300, I =
  // 1 gives 341, and I = 50 starts over at 300. Letters cycle through a to z with step 7, offset
  // by I: for I = 0 the text starts "aho".
  static std::u16string NotesFor(int32_t I) {
    std::u16string Text;
    for (int32_t N = 0; N < 300 + 41 * (I % 50); ++N) Text += static_cast<char16_t>(u'a' + (N * 7 + I) % 26);
    return Text;
  }
  // CloseDatabase is given a named pointer of the base manager type, not the local manager itself.
  static void Close(TQRVLocalSessionManager& S, TQRVLocalDatabaseManager& M) {
    TQRVDatabaseManager* P = &M;
    S.CloseDatabase(P);
  }
  // Inserts one row, with VideoKey Key and Name Name, into Table. The table is opened and closed
  // around the insert, so callers hold nothing open in between.
  static void Insert(TQRVLocalDatabaseManager& M, const std::u16string& Table, const std::u16string& Key,
                     const std::u16string& Name, const std::u16string& Notes) {
    TQRVTableManager& T = OpenTable(M, FindTable(M, Table));
    std::unique_ptr<TQRVRowsetRow> Row = T.CreateNewRow();
    auto Values = Create<TQRVRowsetRowValues>(T.GetRowsetManager());
    Values->SetRow(Row.get());
    TQRVColumns& Columns = T.Table()->Columns();
    Values->Items(Columns.FindByName(u"VideoKey", true)->Position())->SetAsString(Key);
    Values->Items(Columns.FindByName(u"Name", true)->Position())->SetAsString(Name);
    // Notes is set only where the table has such a column, so for T the Notes argument is ignored.
    if (auto* Column = static_cast<TQRVColumn*>(Columns.FindByName(u"Notes", false)); Column != nullptr)
      Values->Items(Column->Position())->SetAsString(Notes);
    int32_t Number = 0, Version = 0, Counter = 0;
    // The row number, version and counter that the insert reports are not used.
    T.InsertRow(*Values, Number, Version, Counter, false);
    // Detaches the values from the row before the row's unique_ptr frees it.
    Values->SetRow(nullptr);
    CloseTable(T);
  }
  // The live row of Key: its number (0 when none), read into Row.
  static int32_t FindKey(TQRVTableManager& T, const std::u16string& Key, TQRVRowsetRow& Row) {
    TQRVTableReadScope Scope(T);
    // Refreshes the table's view before the walk, so that changes made through other opens of the
    // table are seen.
    T.CheckForChanges(false);
    auto Values = Create<TQRVRowsetRowValues>(T.GetRowsetManager());
    const int32_t KeyAt = T.Table()->Columns().FindByName(u"VideoKey", true)->Position();
    for (bool More = T.FirstRowByIndex(Row, 0); More; More = T.NextRowByIndex(Row, 0)) {
      Values->SetRow(&Row);
      const bool Match = Values->Items(KeyAt)->AsString() == Key;
      Values->SetRow(nullptr);
      if (Match) return T.IndexNavigator(0)->GetRowNumber();
    }
    return 0;
  }
  // Changes Name (and Notes when given) of the row of Key.
  static void Update(TQRVLocalDatabaseManager& M, const std::u16string& Table, const std::u16string& Key,
                     const std::u16string& Name, const std::u16string& Notes = {}) {
    // Throws when no live row has Key, so a test that expects a row to be there fails loudly
    // rather than silently changing nothing.
    TQRVTableManager& T = OpenTable(M, FindTable(M, Table));
    std::unique_ptr<TQRVRowsetRow> Row = T.CreateNewRow();
    const int32_t Number = FindKey(T, Key, *Row);
    if (Number == 0) throw Exception(u"No row to update");
    auto Values = Create<TQRVRowsetRowValues>(T.GetRowsetManager());
    Values->SetRow(Row.get());
    // The found row's values are marked unmodified before Name, and Notes when given, are set on
    // them.
    Values->SetModified(false);
    TQRVColumns& Columns = T.Table()->Columns();
    Values->Items(Columns.FindByName(u"Name", true)->Position())->SetAsString(Name);
    // An empty Notes leaves the column as it was, so this helper cannot store empty notes.
    if (!Notes.empty())
      Values->Items(Columns.FindByName(u"Notes", true)->Position())->SetAsString(Notes);
    int32_t Counter = Row->UpdateCounter();
    // The version and update counter read with the row are passed back with the change.
    T.UpdateRow(*Values, Number, Row->Version(), Counter);
    Values->SetRow(nullptr);
    CloseTable(T);
  }
  // Like Update, throws when Key has no live row. The row is removed through its row number.
  static void Delete(TQRVLocalDatabaseManager& M, const std::u16string& Table, const std::u16string& Key) {
    TQRVTableManager& T = OpenTable(M, FindTable(M, Table));
    std::unique_ptr<TQRVRowsetRow> Row = T.CreateNewRow();
    const int32_t Number = FindKey(T, Key, *Row);
    if (Number == 0) throw Exception(u"No row to delete");
    DeleteRowNumber(T, Number);
    CloseTable(T);
  }
  // Every live row as "key=name:notes;" in the walk of the primary key.
  static std::u16string Contents(TQRVLocalSessionManager& S, const std::u16string& Database,
                                 const std::u16string& Table) {
    // Opens and closes the database and the table itself, so it can be called between any two
    // steps of a test, on D or on the replica R alike.
    TQRVLocalDatabaseManager& M = OpenDatabase(S, Database);
    TQRVTableManager& T = OpenTable(M, FindTable(M, Table));
    std::u16string Result;
    {
      TQRVTableReadScope Scope(T);
      T.CheckForChanges(false);
      std::unique_ptr<TQRVRowsetRow> Row = T.CreateNewRow();
      auto Values = Create<TQRVRowsetRowValues>(T.GetRowsetManager());
      TQRVColumns& Columns = T.Table()->Columns();
      const int32_t Key = Columns.FindByName(u"VideoKey", true)->Position();
      const int32_t Name = Columns.FindByName(u"Name", true)->Position();
      auto* Notes = static_cast<TQRVColumn*>(Columns.FindByName(u"Notes", false));
      for (bool More = T.FirstRowByIndex(*Row, 0); More; More = T.NextRowByIndex(*Row, 0)) {
        Values->SetRow(Row.get());
        // Each row adds "key=name", plus ":notes" for B, and a ";". For example, World(1) gives
        // "K0=Video;" for T.
        Result += Values->Items(Key)->AsString() + u"=" + Values->Items(Name)->AsString();
        if (Notes != nullptr) Result += u":" + Values->Items(Notes->Position())->AsString();
        Result += u";";
        Values->SetRow(nullptr);
      }
    }
    CloseTable(T);
    Close(S, M);
    return Result;
  }
  // The table's logged entries, uncompressed, in log order.
  static std::vector<std::string> LoggedEntries(TQRVLocalSessionManager& S, const std::u16string& Database,
                                                const std::u16string& Table) {
    TQRVLocalDatabaseManager& M = OpenDatabase(S, Database);
    TQRVTableManager& T = OpenTable(M, FindTable(M, Table));
    std::vector<std::string> Result;
    // An unpublished table has no log and yields an empty list.
    if (T.Published()) {
      TQRVTableReadScope Scope(T);
      T.CheckForChanges(false);
      // Reading runs from block 1 up to the log's last number.
      const int32_t Last = T.GetPublishedUpdatesManager()->LastNumber();
      TQRVMemoryStream Entry(1);
      // The loop has no increment of its own. Block moves only through ReadPublishedUpdatesStream,
      // which leaves it past Last once the final entry has been read.
      for (int32_t Block = 1; Block <= Last;) {
        // The same memory stream is emptied and rewound for each entry, so each string holds
        // exactly one entry.
        Entry.SetSize(0);
        Entry.SetPosition(0);
        // The last argument asks for inflation when the table was published with compression, so
        // every returned entry is in its uncompressed form.
        T.ReadPublishedUpdatesStream(Block, Entry, T.Table()->PublishCompression() > 0);
        Result.emplace_back(reinterpret_cast<const char*>(Entry.Memory()), static_cast<size_t>(Entry.Size()));
      }
    }
    CloseTable(T);
    Close(S, M);
    return Result;
  }
  static void Publish(TQRVLocalSessionManager& S, const std::u16string& Database = u"D", const Texts& Tables = {},
                      int32_t PublishBy = 0) {
    // An empty Tables publishes every table of the database, as the tests that then read logs of
    // both T and B rely on. PublishBy is passed through unchanged.
    S.PublishDatabase(Database, Tables, PublishBy);
  }
  static void Save(TQRVLocalSessionManager& S, int32_t Level = 6, bool OnlyIfNotEmpty = false,
                   const Texts& Tables = {}) {
    // Always writes "Up" into store "S", with the description "Nightly" that the layout tests then
    // expect in the header.
    S.SaveDatabaseUpdates(u"D", u"Up", u"S", Tables, u"Nightly", Level, OnlyIfNotEmpty);
  }
  static void Load(TQRVLocalSessionManager& S, const std::u16string& Database = u"R", bool IgnoreMissing = false,
                   bool NoTriggers = false, const Texts& Tables = {}) {
    // Loads "Up" from store "S" into Database, which is the replica R unless told otherwise.
    S.LoadDatabaseUpdates(Database, u"Up", u"S", Tables, IgnoreMissing, NoTriggers);
  }
  // "R": D as its backup "Bk" holds it, with new publish IDs.
  static void MakeReplica(TQRVLocalSessionManager& S) {
    // The backup is taken once D is published, so R starts from D's rows at that moment and the
    // saved changes made afterwards can be applied on top of it.
    S.BackupDatabase(u"D", u"Bk", u"S", {}, u"", 0, true, false, false);
    CreateDatabase(S, u"R", u"R");
    // RestoreDatabase is called again with these same arguments by DamagedFilesFailWholeOrLoad, to
    // reset R between rounds.
    S.RestoreDatabase(u"R", u"Bk", u"S", {}, true, false, true);
  }
  std::string UpdateBytes() const { return ReadText("cfg/files/Up.QRVUpd"); }
  // Overwrites the update file in place with Bytes; used to hand damaged files to Load.
  void WriteUpdateBytes(const std::string& Bytes) const {
    std::ofstream(Native("cfg/files/Up.QRVUpd"), std::ios::binary | std::ios::trunc) << Bytes;
  }
  // World(3) published with its replica R; then in D the insert of "New"
  // and the update of K2 in T, saved.
  TQRVLocalSessionManager* SavedInsertAndUpdate() {
    // Three rows per table, with R restored right after publishing. After that, D gets one insert
    // and one update in T, and both are saved into Up, ready to load into R.
    TQRVLocalSessionManager* S = World(3);
    Publish(*S);
    MakeReplica(*S);
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    Insert(M, u"T", u"New", u"Added", {});
    Update(M, u"T", u"K2", u"Changed");
    Close(*S, M);
    Save(*S);
    return S;
  }
  // Prepares, runs and frees one statement of M.
  static void RunSql(TQRVLocalDatabaseManager& M, const std::u16string& Sql) {
    // The statement is owned by PreparedStatement, so Free still runs when Prepare or Execute
    // throws.
    const PreparedStatement Stmt(Create<TQRVLocalStatementManager>(&M).release());
    Stmt->Prepare(Sql);
    // A statement that is not a query returns nothing useful here, and whatever Execute returns is
    // deleted right away.
    delete Stmt->Execute();
  }
  // The rows of SELECT * minus the system column of Table, ordered by the
  // table's first column, as "a|b|...".
  static std::vector<std::string> CursorRowsOf(TQRVLocalDatabaseManager& M, const std::u16string& Table) {
    const PreparedStatement Stmt(Create<TQRVLocalStatementManager>(&M).release());
    // Only A and B are handled: any name other than "A" runs the query on B.
    Stmt->Prepare(Table == u"A" ? u"SELECT ID, VideoKey FROM A ORDER BY ID"
                                : u"SELECT VideoKey, Name FROM B ORDER BY VideoKey");
    std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
    return qmtest::CursorTextRows(*Cursor);
  }
  // Adds the trigger Name to Table of M, its body the statements given.
  static TQRVTrigger* AddTrigger(TQRVLocalDatabaseManager& M, const std::u16string& Table, const std::u16string& Name,
                                 int32_t Time, int32_t Type, const std::u16string& Body = u"") {
    TQRVBaseTable* T = FindTable(M, Table);
    // The trigger is added between BeginUpdate and EndUpdate of the catalog manager.
    M.CatalogManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> Obj = T->Triggers().GetNewObject();
    auto* Trigger = static_cast<TQRVTrigger*>(Obj.get());
    Trigger->SetName(Name);
    Trigger->SetActionTime(Time);
    Trigger->SetActionType(Type);
    // The definition text is built from Name and Body, wrapped in the TRIGGER ... BEGIN ... END
    // frame, with CRLF line ends.
    Trigger->Definition().SetExpression(u"TRIGGER \"" + Name + u"\"\r\nBEGIN\r\n" + Body + u"\r\nEND");
    T->Triggers().Add(std::move(Obj));
    M.CatalogManager()->EndUpdate();
    // Returns the trigger as found by name in the table's collection once it has been added there.
    return static_cast<TQRVTrigger*>(T->Triggers().FindByName(Name, true));
  }
  // The full message that a failed load of Database reports, with Detail in parentheses.
  static std::u16string LoadError(const std::u16string& Detail, const std::u16string& Database = u"R") {
    return u"Error loading the updates for the database " + Database + u" (" + Detail + u")";
  }
  // The table entries of an update file, after the common fields.
  static std::vector<UpdateFileEntry> ReadEntries(UpdateBytesReader& R) {
    // The count is followed by that many entries of name, offset and size; R is left just past the
    // last one.
    const int32_t Count = R.Int32();
    std::vector<UpdateFileEntry> Entries;
    for (int32_t I = 0; I < Count; ++I) {
      UpdateFileEntry E;
      E.Name = R.Text();
      E.Offset = R.Int64();
      E.Size = R.Int64();
      Entries.push_back(E);
    }
    return Entries;
  }
};

// ---------------------------------------------------------- publishing

TEST_F(LocalUpdatesTest, PublishCreatesTheLogAndRewritesEveryHeader) {
  TQRVLocalSessionManager* S = World(3);
  // The lower-case "b" still publishes B, so table names here are matched without regard to case.
  // PublishBy 1 then shows up as the table's PublishType.
  Publish(*S, u"D", {u"b"}, 1);
  EXPECT_EQ(Statuses, (Texts{u"Publishing the database D...", u"The database D was published successfully"}));
  ASSERT_TRUE(Exists("cfg/D/B.QRVPbl"));
  EXPECT_FALSE(Exists("cfg/D/T.QRVPbl"));
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  TQRVBaseTable* B = FindTable(M, u"B");
  EXPECT_TRUE(B->IsPublished());
  EXPECT_EQ(B->PublishType(), 1);
  const std::u16string FirstID = B->PublishID();
  // A publish ID has 38 characters, the same length as the braced ID that CraftedEntry writes.
  EXPECT_EQ(FirstID.size(), 38u);
  const uint32_t CheckSum = B->CheckSum();
  Close(*S, M);
  const std::string Log = ReadText("cfg/D/B.QRVPbl");
  // The common 54 bytes, LastTimeStamp 0 and two bytes of padding.
  UpdateBytesReader Header(Log);
  // The log begins with the same checksum that the table reports after publishing.
  EXPECT_EQ(Header.Unsigned(4), CheckSum);
  Header.Take(50);
  EXPECT_EQ(Header.Int64(), 0);
  // Publishing rewrites the header of every file of B, so all four start with the new checksum.
  for (const char* File : {"cfg/D/B.QRVTbl", "cfg/D/B.QRVIdx", "cfg/D/B.QRVBlb", "cfg/D/B.QRVPbl"}) {
    const std::string Bytes = ReadText(File);
    UpdateBytesReader R(Bytes);
    EXPECT_EQ(R.Unsigned(4), CheckSum) << File;
  }
  // Published again: nothing changes.
  const std::map<std::string, std::string> Before = Files("cfg/D");
  Publish(*S, u"D", {u"B"});
  EXPECT_TRUE(Files("cfg/D") == Before);
  TQRVLocalDatabaseManager& Again = OpenDatabase(*S, u"D");
  EXPECT_EQ(FindTable(Again, u"B")->PublishID(), FirstID);
  Close(*S, Again);
}

TEST_F(LocalUpdatesTest, UnpublishKeepsTheLogAsItsBackupCopy) {
  TQRVLocalSessionManager* S = World(2);
  Publish(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  Insert(M, u"T", u"New", u"Logged", {});
  Close(*S, M);
  // Taken after one logged insert, so the .Old copy can be compared with a log that is not empty.
  const std::string Log = ReadText("cfg/D/T.QRVPbl");
  Statuses.clear();
  // Only T is unpublished; B keeps its log.
  S->UnpublishDatabase(u"D", {u"T"});
  EXPECT_EQ(Statuses, (Texts{u"Unpublishing the database D...", u"The database D was unpublished successfully"}));
  EXPECT_FALSE(Exists("cfg/D/T.QRVPbl"));
  EXPECT_EQ(ReadText("cfg/D/T.QRVPbl.Old"), Log);
  EXPECT_TRUE(Exists("cfg/D/B.QRVPbl"));
  TQRVLocalDatabaseManager& After = OpenDatabase(*S, u"D");
  TQRVBaseTable* T = FindTable(After, u"T");
  EXPECT_FALSE(T->IsPublished());
  // After unpublishing, T's own files carry T's new checksum in their headers.
  const uint32_t CheckSum = T->CheckSum();
  Close(*S, After);
  for (const char* File : {"cfg/D/T.QRVTbl", "cfg/D/T.QRVIdx"}) {
    const std::string Bytes = ReadText(File);
    UpdateBytesReader R(Bytes);
    EXPECT_EQ(R.Unsigned(4), CheckSum) << File;
  }
  // The table opens and changes as an unpublished one.
  TQRVLocalDatabaseManager& Later = OpenDatabase(*S, u"D");
  // With the log gone, an insert must not bring it back.
  Insert(Later, u"T", u"Later", u"Unlogged", {});
  Close(*S, Later);
  EXPECT_FALSE(Exists("cfg/D/T.QRVPbl"));
}

TEST_F(LocalUpdatesTest, PublishRefusals) {
  TQRVLocalSessionManager* S = World(1);
  // A table this session is using.
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  // T stays open in this session while the publish is attempted.
  TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
  const EQRVException InUse = Raised([&] { Publish(*S, u"D", {u"T"}); });
  // An open table refuses the publish. No log is created, and the status list ends on the failure
  // text.
  EXPECT_EQ(InUse.ErrorCode(), 300);
  EXPECT_FALSE(Exists("cfg/D/T.QRVPbl"));
  EXPECT_EQ(Statuses.back(), u"The publish of the database D did not complete");
  // T is closed before the temporary table is made, so the refusal below can only come from the
  // table being temporary.
  CloseTable(T);
  // A session temporary table.
  TQRVBaseTable* Temporary = M.BeginCreateTemporaryTable(u"Tmp", true);
  try {
    test::FillVideoList(*Temporary);
    M.EndCreateTemporaryTable(Temporary);
  } catch (...) {
    M.CancelCreateTemporaryTable(Temporary);
    throw;
  }
  const EQRVException Refused = Raised([&] { Publish(*S, u"D", {u"Tmp"}); });
  // Temporary tables are refused with 1302 when publishing and 1303 when unpublishing.
  EXPECT_EQ(Refused.ErrorCode(), 1302);
  EXPECT_EQ(Refused.ErrorMsg(), u"Error publishing the database D (Cannot publish the temporary table Tmp)");
  const EQRVException NotUnpublished = Raised([&] { S->UnpublishDatabase(u"D", {u"Tmp"}); });
  EXPECT_EQ(NotUnpublished.ErrorCode(), 1303);
  Close(*S, M);
}

// ------------------------------------------------------------ the file

class LocalUpdatesLevelTest : public LocalUpdatesTest, public ::testing::WithParamInterface<int32_t> {};

// Runs once per compression level, 0 and 6. It reads the update file with the test's own reader
// and checks each header field and each entry against the logs.
TEST_P(LocalUpdatesLevelTest, LayoutReadFieldByFieldCarriesTheLoggedEntries) {
  const int32_t Level = GetParam();
  TQRVLocalSessionManager* S = World(0);
  Publish(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  // Four inserts into each table, then one update in B and one delete in T, give five logged
  // entries per table.
  for (int32_t I = 0; I < 4; ++I) {
    Insert(M, u"T", u"K" + IntToText(I), u"Video", {});
    Insert(M, u"B", u"K" + IntToText(I), u"Video", NotesFor(I));
  }
  Update(M, u"B", u"K1", u"Renamed", u"changed");
  Delete(M, u"T", u"K2");
  Close(*S, M);
  const std::vector<std::string> EntriesT = LoggedEntries(*S, u"D", u"T");
  const std::vector<std::string> EntriesB = LoggedEntries(*S, u"D", u"B");
  ASSERT_EQ(EntriesT.size(), 5u);
  ASSERT_EQ(EntriesB.size(), 5u);
  // The newest entry's timestamp (after the IDs and the operation): T's
  // delete was the last change.
  UpdateBytesReader Last(EntriesT.back());
  const int32_t IDs = Last.Int32();
  for (int32_t I = 0; I < IDs; ++I) Last.Text();
  Last.Int32();
  const int64_t LastStamp = Last.Int64();
  Statuses.clear();
  // Statuses was cleared just before, so the expected list holds only this save's texts.
  Save(*S, Level);
  EXPECT_EQ(Statuses, (Texts{u"Saving updates for the database D...", u"The database D was saved successfully"}));
  EXPECT_FALSE(Exists("cfg/files/Up.Tmp"));
  const std::string Bytes = UpdateBytes();
  UpdateBytesReader R(Bytes);
  // The first four bytes give the header's length without themselves, so the header ends at H + 4,
  // as checked after ReadEntries.
  const int32_t H = R.Int32();
  const TQRVBytes Signature = S->Settings()->SignatureDigest().AsBytes();
  EXPECT_EQ(R.Take(16), std::string(Signature.begin(), Signature.end()));
  EXPECT_EQ(R.Text(), u"Nightly");
  // Once as the database's name and once as its path; both are "D" for the database made by World.
  EXPECT_EQ(R.Text(), u"D");
  EXPECT_EQ(R.Text(), u"D");
  // The header's timestamp equals the newest logged entry's timestamp: here, T's delete.
  EXPECT_EQ(R.Int64(), LastStamp);
  EXPECT_EQ(R.Text(), u"Administrator");
  // The compression level recorded in the header is the one passed to Save.
  EXPECT_EQ(R.Int32(), Level);
  const std::vector<UpdateFileEntry> Entries = ReadEntries(R);
  EXPECT_EQ(R.Position(), static_cast<size_t>(H) + 4);
  ASSERT_EQ(Entries.size(), 2u);
  // Tables are listed T first, then B, and their parts follow in that order.
  EXPECT_EQ(Entries[0].Name, u"T");
  EXPECT_EQ(Entries[1].Name, u"B");
  const std::vector<std::string>* Expected[] = {&EntriesT, &EntriesB};
  // End tracks where the previous part stopped. The first part starts right after the header, and
  // each next part must start where the last one ended.
  int64_t End = static_cast<int64_t>(H) + 4;
  for (size_t I = 0; I < Entries.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Entries[I].Offset, End);
    UpdateBytesReader Part(Bytes, static_cast<size_t>(Entries[I].Offset));
    for (const std::string& Logged : *Expected[I]) {
      // Each stored entry has an int32 size prefix. At level 0 the bytes are the logged entry
      // itself; at level 6 they inflate to it.
      const std::string Stored = Part.Take(static_cast<size_t>(Part.Int32()));
      EXPECT_TRUE((Level > 0 ? Inflated(Stored) : Stored) == Logged);
    }
    EXPECT_EQ(static_cast<int64_t>(Part.Position()), Entries[I].Offset + Entries[I].Size);
    End = Entries[I].Offset + Entries[I].Size;
  }
  // The last part ends exactly at the end of the file: no trailing bytes are allowed.
  EXPECT_EQ(static_cast<size_t>(End), Bytes.size());
  // The logs let go of what the file holds.
  EXPECT_TRUE(LoggedEntries(*S, u"D", u"T").empty());
  EXPECT_TRUE(LoggedEntries(*S, u"D", u"B").empty());
}

// The same file through the Python reader: the header's fields, each
// table's part right after the header and the one before it, and every
// entry, inflated by Python's zlib, equal to what the table had logged.
TEST_P(LocalUpdatesLevelTest, APythonReaderFindsTheLoggedEntries) {
  const int32_t Level = GetParam();
  TQRVLocalSessionManager* S = World(2);
  Publish(*S);
  // Ten changes interleave T and B and cover all three operations. Operations 1, 2 and 3 here are
  // insert, update and delete, matching the numbers the reader prints.
  struct Change {
    const char16_t* Table;
    int32_t Operation;
    const char16_t* Key;
  };
  const std::vector<Change> Changes = {
      {u"T", 1, u"N0"}, {u"B", 1, u"N0"}, {u"T", 1, u"N1"}, {u"T", 2, u"K1"}, {u"B", 2, u"K0"},
      {u"B", 1, u"N1"}, {u"T", 3, u"N1"}, {u"B", 3, u"K1"}, {u"T", 1, u"N2"}, {u"B", 2, u"N0"},
  };
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  for (size_t I = 0; I < Changes.size(); ++I) {
    const Change& C = Changes[I];
    // Compared by content through a string_view: comparing the two char16_t pointers would test
    // addresses, not text.
    const bool Notes = C.Table == std::u16string_view(u"B");
    const std::u16string N = IntToText(static_cast<int32_t>(I));
    // Each row's name takes the change's index, and B rows get notes, so no two entries have the
    // same bytes.
    if (C.Operation == 1) Insert(M, C.Table, C.Key, u"Video" + N, Notes ? NotesFor(static_cast<int32_t>(I)) : u"");
    if (C.Operation == 2) Update(M, C.Table, C.Key, u"Changed" + N, Notes ? u"notes " + N : u"");
    if (C.Operation == 3) Delete(M, C.Table, C.Key);
  }
  // Each table's publish ID, as UTF-8, which is how the reader prints the IDs of every entry.
  const std::string IDs[2] = {test::Utf8(FindTable(M, u"T")->PublishID()), test::Utf8(FindTable(M, u"B")->PublishID())};
  Close(*S, M);
  const std::vector<std::string> Logged[2] = {LoggedEntries(*S, u"D", u"T"), LoggedEntries(*S, u"D", u"B")};
  Save(*S, Level);

  const std::string Bytes = UpdateBytes();
  const PythonDump Dump = ReadWithPython(Native("cfg/files/Up.QRVUpd"));
  // Exit status 127 is taken to mean python3 could not be run, and the test is skipped instead of
  // failing.
  if (Dump.Run.Status == 127) GTEST_SKIP() << "python3 is not on PATH: " << Dump.Run.Output;
  ASSERT_EQ(Dump.Run.Status, 0) << Dump.Run.Output;
  const TQRVBytes Signature = S->Settings()->SignatureDigest().AsBytes();
  // The header length and the timestamp come from the dump itself. The length is checked through
  // the table offsets below, and the timestamp against the newest entry.
  const std::map<std::string, std::string> Header = {
      {"header", Dump.Fields.at("header")},
      {"signature", test::ToHex(std::string(Signature.begin(), Signature.end()))},
      {"description", "Nightly"},
      {"database", "D"},
      {"path", "D"},
      {"timestamp", Dump.Fields.at("timestamp")},
      {"user", "Administrator"},
      {"compression", std::to_string(Level)},
      {"tables", "2"},
  };
  EXPECT_EQ(Dump.Fields, Header);
  ASSERT_EQ(Dump.Tables.size(), 2u);
  EXPECT_EQ(Dump.Tables[0].Name, "T");
  EXPECT_EQ(Dump.Tables[1].Name, "B");
  // As in the layout test, T's part starts right after the header, B's right after T's, and the
  // reader's end is the file's size.
  EXPECT_EQ(Dump.Tables[0].Offset, std::stoll(Dump.Fields.at("header")) + 4);
  EXPECT_EQ(Dump.Tables[1].Offset, Dump.Tables[0].Offset + Dump.Tables[0].Size);
  EXPECT_EQ(Dump.End, Dump.Tables[1].Offset + Dump.Tables[1].Size);
  EXPECT_EQ(Dump.End, static_cast<int64_t>(Bytes.size()));
  for (size_t T = 0; T < 2; ++T) {
    SCOPED_TRACE(Dump.Tables[T].Name);
    EXPECT_EQ(Dump.Tables[T].Entries, static_cast<int32_t>(Logged[T].size()));
    int64_t Plain = 0;
    // At level 0 a part's size is the sum of each entry's length plus its 4-byte size prefix.
    for (const std::string& Entry : Logged[T]) Plain += static_cast<int64_t>(Entry.size()) + 4;
    // Stored as logged at level 0.
    if (Level == 0) {
      EXPECT_EQ(Dump.Tables[T].Size, Plain);
    }
    std::vector<std::string> Read;
    for (const PythonDump::Entry& E : Dump.Entries)
      if (E.Table == Dump.Tables[T].Name) {
        Read.push_back(E.Hex);
        // Every entry carries its own table's single publish ID.
        EXPECT_EQ(E.IDs, IDs[T]);
      }
    ASSERT_EQ(Read.size(), Logged[T].size());
    // Entries match the log one by one, compared as hex because that is how the reader prints
    // them.
    for (size_t I = 0; I < Read.size(); ++I) EXPECT_TRUE(Read[I] == test::ToHex(Logged[T][I])) << "entry " << I;
  }
  // In timestamp order the entries are the changes as they were made; the
  // header carries the newest.
  std::vector<PythonDump::Entry> ByStamp = Dump.Entries;
  // A stable sort by timestamp. The strictly increasing check below shows that timestamps never
  // repeat, so this order is the order in which the changes were made.
  std::stable_sort(ByStamp.begin(), ByStamp.end(),
                   [](const PythonDump::Entry& A, const PythonDump::Entry& B) { return A.Stamp < B.Stamp; });
  ASSERT_EQ(ByStamp.size(), Changes.size());
  for (size_t I = 0; I < Changes.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(ByStamp[I].Table, test::Utf8(Changes[I].Table));
    EXPECT_EQ(ByStamp[I].Operation, Changes[I].Operation);
    if (I > 0) {
      EXPECT_LT(ByStamp[I - 1].Stamp, ByStamp[I].Stamp);
    }
  }
  // The header's timestamp is the newest entry's, here the last change, made to B.
  EXPECT_EQ(Dump.Fields.at("timestamp"), std::to_string(ByStamp.back().Stamp));
  // The reader does notice a file that falls short.
  std::ofstream(Native("cfg/files/Cut.QRVUpd"), std::ios::binary) << Bytes.substr(0, Bytes.size() - 1);
  const PythonDump Cut = ReadWithPython(Native("cfg/files/Cut.QRVUpd"));
  EXPECT_EQ(Cut.Run.Status, 1) << Cut.Run.Output;
  EXPECT_EQ(Cut.Run.Output.substr(0, 6), "error ") << Cut.Run.Output;
}

INSTANTIATE_TEST_SUITE_P(Levels, LocalUpdatesLevelTest, ::testing::Values(0, 6));

TEST_F(LocalUpdatesTest, WithoutEntriesTheFileCarriesTheStartOfTheSave) {
  TQRVLocalSessionManager* S = World(2);
  Publish(*S);
  // With OnlyIfNotEmpty and nothing logged since publishing, the save writes nothing, leaves no
  // temporary file, and still reports success.
  Save(*S, 0, true);
  EXPECT_FALSE(Exists("cfg/files/Up.QRVUpd"));
  EXPECT_FALSE(Exists("cfg/files/Up.Tmp"));
  EXPECT_EQ(Statuses.back(), u"The database D was saved successfully");
  // The same save without OnlyIfNotEmpty writes a file even when there are no entries.
  Save(*S, 0, false);
  const std::string Bytes = UpdateBytes();
  UpdateBytesReader R(Bytes);
  R.Int32();
  R.Take(16);
  for (int I = 0; I < 3; ++I) R.Text();
  // With no entries, the header's timestamp is the fixed clock: a day count times 86,400,000 ms,
  // plus 12:34:56.789, which is 45,296,789 ms.
  EXPECT_EQ(R.Int64(), 735964LL * 86400000 + ((12 * 60 + 34) * 60 + 56) * 1000LL + 789);
  R.Text();
  R.Int32();
  const std::vector<UpdateFileEntry> Entries = ReadEntries(R);
  ASSERT_EQ(Entries.size(), 2u);
  // Both tables are still listed, each with a part of size 0.
  for (const UpdateFileEntry& E : Entries) EXPECT_EQ(E.Size, 0);
}

// A save that finds nothing to carry succeeds without touching the store:
// an earlier file of the same name, perhaps not loaded anywhere yet, stays
// as it was.
TEST_F(LocalUpdatesTest, OnlyIfNotEmptyWithoutEntriesWritesNoFileAndSucceeds) {
  TQRVLocalSessionManager* S = World(1);
  Publish(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  Insert(M, u"T", u"New", u"Earlier", {});
  Close(*S, M);
  // This save empties T's log. The file it writes is kept as Earlier, so the skipped saves below
  // can be shown to leave it alone.
  Save(*S, 0);
  const std::string Earlier = UpdateBytes();
  TQRVLocalDatabaseManager& Again = OpenDatabase(*S, u"D");
  // T's log is now empty, so this OnlyIfNotEmpty save returns true without writing.
  EXPECT_TRUE(Again.SaveUpdates(u"Up", u"S", {}, u"Later", 6, true));
  // Entries of a table the save does not name do not count.
  Insert(Again, u"B", u"New", u"Unsaved", NotesFor(1));
  // B now has an entry, but the save names only T, so it still finds nothing, and B's entry stays
  // in its log.
  EXPECT_TRUE(Again.SaveUpdates(u"Up", u"S", {u"T"}, u"Later", 6, true));
  Close(*S, Again);
  EXPECT_EQ(UpdateBytes(), Earlier);
  EXPECT_FALSE(Exists("cfg/files/Up.Tmp"));
  EXPECT_TRUE(LoggedEntries(*S, u"D", u"T").empty());
  EXPECT_EQ(LoggedEntries(*S, u"D", u"B").size(), 1u);
}

TEST_F(LocalUpdatesTest, AStopThroughProgressLeavesNoFileAndKeepsTheLogs) {
  TQRVLocalSessionManager* S = World(0);
  Publish(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  for (int32_t I = 0; I < 6; ++I) Insert(M, u"B", u"K" + IntToText(I), u"Video", NotesFor(I));
  Close(*S, M);
  const std::vector<std::string> Logged = LoggedEntries(*S, u"D", u"B");
  int32_t Reports = 0;
  // Continue turns false at the third report, which asks the save to stop.
  S->SetOnProgress([&](int32_t, bool& Continue) { Continue = ++Reports < 3; });
  Statuses.clear();
  // The stopped save does not throw; it reports the failure through its status text instead.
  Save(*S);
  S->SetOnProgress(nullptr);
  // Every entry was still read.
  EXPECT_GE(Reports, 6);
  EXPECT_EQ(Statuses.back(), u"The updates save of the database D did not complete");
  // A stopped save leaves neither the final file nor the temporary one, and both logs keep every
  // entry.
  EXPECT_FALSE(Exists("cfg/files/Up.QRVUpd"));
  EXPECT_FALSE(Exists("cfg/files/Up.Tmp"));
  EXPECT_TRUE(LoggedEntries(*S, u"D", u"B") == Logged);
}

TEST_F(LocalUpdatesTest, AnUnpublishedTableCannotBeSaved) {
  TQRVLocalSessionManager* S = World(1);
  // Only B is published, so naming T makes the save fail with 1304 before any file is written.
  Publish(*S, u"D", {u"B"});
  const EQRVException E = Raised([&] { Save(*S, 0, false, {u"T"}); });
  EXPECT_EQ(E.ErrorCode(), 1304);
  EXPECT_EQ(E.ErrorMsg(), u"Error saving updates for the database D (The table T is not published)");
  EXPECT_FALSE(Exists("cfg/files/Up.Tmp"));
  EXPECT_FALSE(Exists("cfg/files/Up.QRVUpd"));
}

// ---------------------------------------------------------- round trip

class LocalUpdatesRoundTripTest : public LocalUpdatesTest,
                                  public ::testing::WithParamInterface<std::tuple<int32_t, int32_t>> {};

TEST_P(LocalUpdatesRoundTripTest, TheReplicaEndsEqualToTheSource) {
  // Each parameter pair gives its own seed: (0, 0) uses 9400 and (6, 1) uses 9461. A failure can
  // be replayed from the traced seed.
  const auto [Level, PublishBy] = GetParam();
  const uint32_t Seed = 9400u + static_cast<uint32_t>(Level * 10 + PublishBy);
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937 Random(Seed);
  TQRVLocalSessionManager* S = World(10);
  Publish(*S, u"D", {}, PublishBy);
  MakeReplica(*S);
  // The replica starts equal to D, so any difference after the load comes from the loaded file.
  ASSERT_EQ(Contents(*S, u"R", u"B"), Contents(*S, u"D", u"B"));
  const int32_t Changes = test::Soak() ? 2000 : 150;
  // The live keys of T and B, kept in step with D so that updates and deletes always name a row
  // that exists.
  std::vector<std::u16string> Live[2];
  for (int32_t I = 0; I < 10; ++I)
    for (auto& Keys : Live) Keys.push_back(u"K" + IntToText(I));
  const std::u16string Tables[2] = {u"T", u"B"};
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  int32_t Next = 10;
  for (int32_t I = 0; I < Changes; ++I) {
    // Each change picks a table at random. Draws 0 to 3 insert, 4 to 7 update, 8 and 9 delete. A
    // table with no live rows always gets an insert.
    const int32_t Which = static_cast<int32_t>(Random() % 2);
    std::vector<std::u16string>& Keys = Live[Which];
    const uint32_t Draw = Random() % 10;
    if (Keys.empty() || Draw < 4) {
      // New keys count up from K10, so they never clash with World's K0 to K9 or with each other.
      const std::u16string Key = u"K" + IntToText(Next);
      Insert(M, Tables[Which], Key, u"New" + IntToText(I), Which == 1 ? NotesFor(Next) : std::u16string());
      Keys.push_back(Key);
      ++Next;
    } else if (Draw < 8) {
      const std::u16string& Key = Keys[Random() % Keys.size()];
      Update(M, Tables[Which], Key, u"Changed" + IntToText(I), Which == 1 ? NotesFor(I + 3) : std::u16string());
    } else {
      const size_t At = Random() % Keys.size();
      Delete(M, Tables[Which], Keys[At]);
      // The deleted key leaves the list, so later draws cannot pick it.
      Keys.erase(Keys.begin() + static_cast<std::ptrdiff_t>(At));
    }
  }
  Close(*S, M);
  Save(*S, Level);
  Statuses.clear();
  Load(*S);
  EXPECT_EQ(Statuses, (Texts{u"Loading updates for the database R...", u"The database R was loaded successfully"}));
  // Both tables of R must end equal to D, rows and notes alike.
  for (const std::u16string& Table : Tables) EXPECT_EQ(Contents(*S, u"R", Table), Contents(*S, u"D", Table));
  // The replica logged each change again: the source's publish ID, then
  // its own.
  TQRVLocalDatabaseManager& Source = OpenDatabase(*S, u"D");
  const std::u16string SourceID = FindTable(Source, u"B")->PublishID();
  Close(*S, Source);
  TQRVLocalDatabaseManager& Replica = OpenDatabase(*S, u"R");
  const std::u16string ReplicaID = FindTable(Replica, u"B")->PublishID();
  Close(*S, Replica);
  ASSERT_NE(SourceID, ReplicaID);
  const std::vector<std::string> Relogged = LoggedEntries(*S, u"R", u"B");
  ASSERT_FALSE(Relogged.empty());
  // Every entry logged in R for a loaded change carries two IDs: the source's publish ID first,
  // then the replica's own.
  for (const std::string& Entry : Relogged) {
    UpdateBytesReader E(Entry);
    ASSERT_EQ(E.Int32(), 2);
    EXPECT_EQ(E.Text(), SourceID);
    EXPECT_EQ(E.Text(), ReplicaID);
  }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndKinds, LocalUpdatesRoundTripTest,
                         ::testing::Values(std::make_tuple(0, 0), std::make_tuple(6, 1)));

// The load follows the timestamps of the changes across tables, not the
// tables' order: a child table "A" whose rows reference rows of "B"
// inserted in the same save loads after them, so its foreign key holds.
TEST_F(LocalUpdatesTest, AForeignKeyChildLoadsAfterTheParentRowsItReferences) {
  TQRVLocalSessionManager* S = World(2);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  // A is created before publishing, so it is published with D and is present in R's backup.
  RunSql(M,
         u"CREATE TABLE A (ID INTEGER NOT NULL, VideoKey VARCHAR(40), PRIMARY KEY (ID), "
         u"FOREIGN KEY (VideoKey) REFERENCES B (VideoKey))");
  Close(*S, M);
  Publish(*S);
  MakeReplica(*S);
  TQRVLocalDatabaseManager& D = OpenDatabase(*S, u"D");
  for (int32_t I = 0; I < 4; ++I) {
    const std::u16string Key = u"P" + IntToText(I);
    Insert(D, u"B", Key, u"Parent", NotesFor(I));
    // Each child row references the parent inserted just before it, so the log order and the
    // foreign key agree.
    RunSql(D, u"INSERT INTO A (ID, VideoKey) VALUES (" + IntToText(I) + u", '" + Key + u"')");
  }
  // Moves A's row 0 onto K1, a parent that World created and that R already holds.
  RunSql(D, u"UPDATE A SET VideoKey = 'K1' WHERE ID = 0");
  // A's row 3 is deleted before its parent P3, so the key still holds in D at every step.
  RunSql(D, u"DELETE FROM A WHERE ID = 3");
  Delete(D, u"B", u"P3");
  Close(*S, D);
  Save(*S);
  Load(*S);
  for (const char16_t* Table : {u"A", u"B"}) {
    SCOPED_TRACE(test::Utf8(Table));
    TQRVLocalDatabaseManager& Source = OpenDatabase(*S, u"D");
    const std::vector<std::string> Expected = CursorRowsOf(Source, Table);
    Close(*S, Source);
    TQRVLocalDatabaseManager& Replica = OpenDatabase(*S, u"R");
    EXPECT_EQ(CursorRowsOf(Replica, Table), Expected);
    Close(*S, Replica);
  }
  // The replica enforces the key, so a child row ahead of its parent
  // would have failed the load.
  TQRVLocalDatabaseManager& Replica = OpenDatabase(*S, u"R");
  // An insert that references no parent fails on R, which shows that R enforces the foreign key.
  EXPECT_THROW(RunSql(Replica, u"INSERT INTO A (ID, VideoKey) VALUES (9, 'None')"), EQRVException);
  Close(*S, Replica);
}

TEST_F(LocalUpdatesTest, EntriesOfTheTargetItselfAddNothing) {
  TQRVLocalSessionManager* S = World(2);
  Publish(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  Insert(M, u"T", u"New", u"Once", {});
  Close(*S, M);
  Save(*S);
  const std::u16string Before = Contents(*S, u"D", u"T");
  // The source's own file back into the source.
  Load(*S, u"D");
  EXPECT_EQ(Contents(*S, u"D", u"T"), Before);
  EXPECT_TRUE(LoggedEntries(*S, u"D", u"T").empty());
}

TEST_F(LocalUpdatesTest, MissingRowsAndMetadata) {
  TQRVLocalSessionManager* S = World(6);
  Publish(*S);
  MakeReplica(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  Insert(M, u"T", u"New", u"Added", {});
  // Update and delete both target rows that the replica loses below: K5 and K4.
  Update(M, u"T", u"K5", u"Changed");
  Delete(M, u"T", u"K4");
  Close(*S, M);
  Save(*S);
  // The replica lost K4 and K5 since.
  TQRVLocalDatabaseManager& R = OpenDatabase(*S, u"R");
  Delete(R, u"T", u"K4");
  Delete(R, u"T", u"K5");
  Close(*S, R);
  const std::u16string Before = Contents(*S, u"R", u"T");
  // The update of K5 finds no row, so the whole load fails with 1305 and R stays as it was.
  const EQRVException E = Raised([&] { Load(*S); });
  EXPECT_EQ(E.ErrorCode(), 1305);
  EXPECT_EQ(E.ErrorMsg(), LoadError(u"No row found in the table T with the primary key values of K5"));
  EXPECT_EQ(Statuses.back(), u"The updates load of the database R did not complete");
  EXPECT_EQ(Contents(*S, u"R", u"T"), Before);
  // Skipped when asked: the insert arrives, the delete of the missing
  // row is skipped as well.
  Load(*S, u"R", true);
  EXPECT_NE(Contents(*S, u"R", u"T"), Before);
  EXPECT_NE(Contents(*S, u"R", u"T").find(u"New=Added;"), std::u16string::npos);
}

TEST_F(LocalUpdatesTest, NoTriggersGivesEveryTriggerItsStateBack) {
  TQRVLocalSessionManager* S = SavedInsertAndUpdate();
  TQRVLocalDatabaseManager& R = OpenDatabase(*S, u"R");
  // The load-update trigger starts disabled and the insert trigger enabled, so restoring each
  // state can be told apart from forcing them all on or off.
  TQRVTrigger* Loaded = AddTrigger(R, u"T", u"Loaded", tatAfter, ttyLoadUpdate);
  TQRVTrigger* Inserted = AddTrigger(R, u"T", u"Inserted", tatAfter, ttyInsert);
  Loaded->SetEnabled(false);
  // K2 gone: the load fails on its update.
  Delete(R, u"T", u"K2");
  // A load with triggers turned off fails after it started. Each trigger must still come back in
  // the state it had before the load.
  EXPECT_EQ(Raised([&] { Load(*S, u"R", false, true); }).ErrorCode(), 1305);
  EXPECT_FALSE(Loaded->Enabled());
  EXPECT_TRUE(Inserted->Enabled());
  // The same must hold for a load that succeeds.
  Load(*S, u"R", true, true);
  EXPECT_FALSE(Loaded->Enabled());
  EXPECT_TRUE(Inserted->Enabled());
  Close(*S, R);
  EXPECT_NE(Contents(*S, u"R", u"T").find(u"New=Added;"), std::u16string::npos);
}

// The LOAD UPDATE triggers of the replica's table fire for every entry
// the load applies, with the entry's values as the old row; DISABLE
// TRIGGERS silences them. A trigger that raises ends the load, its message
// inside the load error; an ERROR LOAD UPDATE trigger that runs absorbs a
// failing entry.
struct LoadTriggerCase {
  const char* Name;
  int32_t Time;
  const char16_t* Body;
  // True when K2 is removed from R before the load, so the update entry for K2 finds no row.
  bool DeleteK2;  // the update entry of K2 finds no row in R
  bool NoTriggers;
  const char16_t* Detail;  // nullptr: the load succeeds; else in its 1305 error
};

class LocalUpdatesTriggerTest : public LocalUpdatesTest, public ::testing::WithParamInterface<LoadTriggerCase> {};

// The trigger reads the entry's values through OldRow. It raises for the inserted "New" row or for
// K2's update, whichever case the test selects.
constexpr const char16_t* RaiseOnNewEntry =
    u"IF OldRow.VideoKey = 'New' THEN RAISE ERROR CODE 10020 MESSAGE 'insert entry seen'; END IF;";
constexpr const char16_t* RaiseOnK2Entry =
    u"IF OldRow.VideoKey = 'K2' THEN RAISE ERROR CODE 10021 MESSAGE 'update entry seen'; END IF;";

TEST_P(LocalUpdatesTriggerTest, LoadUpdateTriggersFireForEachEntry) {
  const LoadTriggerCase& C = GetParam();
  TQRVLocalSessionManager* S = SavedInsertAndUpdate();
  TQRVLocalDatabaseManager& R = OpenDatabase(*S, u"R");
  AddTrigger(R, u"T", u"OnLoad", C.Time, ttyLoadUpdate, C.Body);
  // The trigger is added before K2 is removed, so the removal itself is not a load and fires
  // nothing.
  if (C.DeleteK2) Delete(R, u"T", u"K2");
  Close(*S, R);
  if (C.Detail == nullptr) {
    Load(*S, u"R", false, C.NoTriggers);
    const std::u16string Rows = Contents(*S, u"R", u"T");
    EXPECT_NE(Rows.find(u"New=Added;"), std::u16string::npos) << test::Utf8(Rows);
    // K2 shows the changed name only when it still existed to be updated.
    EXPECT_EQ(Rows.find(u"K2=Changed;") != std::u16string::npos, !C.DeleteK2) << test::Utf8(Rows);
  } else {
    const EQRVException E = Raised([&] { Load(*S, u"R", false, C.NoTriggers); });
    EXPECT_EQ(E.ErrorCode(), 1305);
    // The trigger's own message, or the missing key, has to appear inside the load's 1305 error.
    EXPECT_NE(E.Message().find(C.Detail), std::u16string::npos) << test::Utf8(E.Message());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalUpdatesTriggerTest,
    ::testing::Values(LoadTriggerCase{"BeforeSeesTheInsertEntry", tatBefore, RaiseOnNewEntry, false, false, u"insert entry seen"},
                      LoadTriggerCase{"BeforeSeesTheUpdateEntry", tatBefore, RaiseOnK2Entry, false, false, u"update entry seen"},
                      LoadTriggerCase{"AfterSeesTheInsertEntry", tatAfter, RaiseOnNewEntry, false, false, u"insert entry seen"},
                      LoadTriggerCase{"DisabledTriggersDoNotFire", tatBefore, RaiseOnNewEntry, false, true, nullptr},
                      LoadTriggerCase{"AMissingRowFailsWithoutAnErrorTrigger", tatAfter, u"", true, false, u"K2"},
                      LoadTriggerCase{"AnErrorTriggerAbsorbsTheMissingRow", tatError, u"", true, false, nullptr}),
    [](const ::testing::TestParamInfo<LoadTriggerCase>& Info) { return std::string(Info.param.Name); });

TEST_F(LocalUpdatesTest, ALoadStoppedThroughProgressChangesNothing) {
  TQRVLocalSessionManager* S = World(2);
  Publish(*S);
  MakeReplica(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  // Five inserts give the load enough entries to report progress at least three times.
  for (int32_t I = 0; I < 5; ++I) Insert(M, u"T", u"N" + IntToText(I), u"Added", {});
  Close(*S, M);
  Save(*S);
  const std::u16string Before = Contents(*S, u"R", u"T");
  int32_t Reports = 0;
  // Stops at the third progress report, as in the save test.
  S->SetOnProgress([&](int32_t, bool& Continue) { Continue = ++Reports < 3; });
  Statuses.clear();
  Load(*S);
  S->SetOnProgress(nullptr);
  EXPECT_EQ(Statuses.back(), u"The updates load of the database R did not complete");
  // The stopped load leaves R exactly as it was, and the file stays usable: the next load applies
  // it fully.
  EXPECT_EQ(Contents(*S, u"R", u"T"), Before);
  Load(*S);
  EXPECT_EQ(Contents(*S, u"R", u"T"), Contents(*S, u"D", u"T"));
}

TEST_F(LocalUpdatesTest, DamagedFilesFailWholeOrLoad) {
  TQRVLocalSessionManager* S = World(3);
  Publish(*S);
  MakeReplica(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  for (int32_t I = 0; I < 4; ++I) Insert(M, u"B", u"N" + IntToText(I), u"Added", NotesFor(I));
  Update(M, u"B", u"K1", u"Changed", u"short");
  Delete(M, u"B", u"K2");
  Close(*S, M);
  Save(*S, 0);
  const std::string Good = UpdateBytes();
  UpdateBytesReader R(Good);
  // H, the header's length, lets the byte flips below skip the header and hit only the tables'
  // parts.
  const int32_t H = R.Int32();
  const uint32_t Seed = 94u;
  std::mt19937 Random(Seed);
  const std::u16string Before = Contents(*S, u"R", u"B");
  const int32_t Rounds = test::Soak() ? 400 : 25;
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    SCOPED_TRACE("seed " + std::to_string(Seed) + " round " + std::to_string(Round));
    std::string Bad = Good;
    // Every third round cuts the file to a random length below its full size, which may be 0
    // bytes. The other rounds flip one byte after the header.
    if (Round % 3 == 0) {
      Bad.resize(static_cast<size_t>(Random() % Good.size()));
    } else {
      // Past the header: the entries' bytes.
      const size_t At = static_cast<size_t>(H) + 4 + Random() % (Good.size() - static_cast<size_t>(H) - 4);
      // The XOR value is 1 to 255, never 0, so the chosen byte always changes.
      Bad[At] = static_cast<char>(Bad[At] ^ static_cast<char>(1 + Random() % 255));
    }
    WriteUpdateBytes(Bad);
    try {
      Load(*S);
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 1305) << platform::Utf16ToUtf8(E.ErrorMsg());
      EXPECT_EQ(Contents(*S, u"R", u"B"), Before);
      continue;
    }
    // Applied as it stands: the replica starts over for the next round.
    S->RestoreDatabase(u"R", u"Bk", u"S", {}, true, false, true);
  }
}

TEST_F(LocalUpdatesTest, AfterALoadLocalChangesComeLater) {
  TQRVLocalSessionManager* S = World(1);
  Publish(*S);
  MakeReplica(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  Insert(M, u"T", u"New", u"Added", {});
  Close(*S, M);
  Save(*S);
  const std::string Bytes = UpdateBytes();
  UpdateBytesReader R(Bytes);
  R.Int32();
  R.Take(16);
  // Skips the header's length, the 16-byte signature and three texts, which leaves the reader at
  // the file's timestamp.
  for (int I = 0; I < 3; ++I) R.Text();
  const int64_t FileStamp = R.Int64();
  // The replica's clock an hour behind the file.
  Clock.Local.Hour -= 1;
  Load(*S);
  TQRVLocalDatabaseManager& Replica = OpenDatabase(*S, u"R");
  Insert(Replica, u"T", u"Local", u"After", {});
  Close(*S, Replica);
  const std::vector<std::string> Logged = LoggedEntries(*S, u"R", u"T");
  // Two entries: the loaded insert logged again, then R's own local insert.
  ASSERT_EQ(Logged.size(), 2u);
  UpdateBytesReader E(Logged.back());
  const int32_t IDs = E.Int32();
  for (int32_t I = 0; I < IDs; ++I) E.Text();
  E.Int32();
  // R's local change is stamped after the file's timestamp, even with its clock behind.
  EXPECT_GT(E.Int64(), FileStamp);
}

TEST_F(LocalUpdatesTest, ListedAsRowsOfAnUpdatesTableInTimestampOrder) {
  TQRVLocalSessionManager* S = World(2);
  Publish(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  Insert(M, u"T", u"N1", u"First", {});
  Update(M, u"B", u"K1", u"Second", u"notes");
  Delete(M, u"T", u"K0");
  Close(*S, M);
  Save(*S);
  TQRVLocalDatabaseManager& L = OpenDatabase(*S, u"D");
  const std::u16string ID = FindTable(L, u"T")->PublishID();
  // A temporary table whose columns are those of an updates table, built the same way as Tmp in
  // PublishRefusals.
  TQRVBaseTable* Updates = L.BeginCreateTemporaryTable(u"Updates", true);
  try {
    L.Catalog()->BuildUpdatesTable(*Updates);
    L.EndCreateTemporaryTable(Updates);
  } catch (...) {
    L.CancelCreateTemporaryTable(Updates);
    throw;
  }
  // Instead of applying the file, this fills Updates with one row per entry.
  L.LoadUpdatesIntoTable(u"Up", u"S", {}, *Updates);
  TQRVTableManager& U = OpenTable(L, Updates);
  std::vector<std::u16string> Lines;
  {
    TQRVTableReadScope Scope(U);
    U.CheckForChanges(false);
    std::unique_ptr<TQRVRowsetRow> Row = U.CreateNewRow();
    auto Values = Create<TQRVRowsetRowValues>(U.GetRowsetManager());
    TQRVColumns& Columns = Updates->Columns();
    for (bool More = U.FirstRowByIndex(*Row, 0); More; More = U.NextRowByIndex(*Row, 0)) {
      Values->SetRow(Row.get());
      std::u16string Line;
      // Each row becomes five column texts joined by "|", with Manifest holding the publish ID,
      // KeyData the key values and RowData the changed values.
      for (const char16_t* Name : {u"TableName", u"UpdateType", u"Manifest", u"KeyData", u"RowData"})
        Line += Values->Items(Columns.FindByName(Name, true)->Position())->AsString() + u"|";
      Lines.push_back(Line);
      Values->SetRow(nullptr);
    }
  }
  CloseTable(U);
  Close(*S, L);
  ASSERT_EQ(Lines.size(), 3u);
  // B's publish ID, read in a separate open of D, because L was closed above.
  const std::u16string BID = [&] {
    TQRVLocalDatabaseManager& D = OpenDatabase(*S, u"D");
    std::u16string Result = FindTable(D, u"B")->PublishID();
    Close(*S, D);
    return Result;
  }();
  // The rows are in change order: T's insert, B's update, T's delete. Values appear as "Column:
  // value" lines ending in CRLF. An insert has no key data, and a delete has no row data.
  EXPECT_EQ(Lines[0], u"T|Insert|" + ID + u"\r\n||ID: 3\r\nName: First\r\nVideoKey: N1\r\n|");
  EXPECT_EQ(Lines[1], u"B|Update|" + BID + u"\r\n|VideoKey: K1\r\n|Name: Second\r\nNotes: notes\r\n|");
  EXPECT_EQ(Lines[2], u"T|Delete|" + ID + u"\r\n|VideoKey: K0\r\n||");
}

TEST_F(LocalUpdatesTest, EntryPointChecks) {
  TQRVLocalSessionManager* Setup = World(1);
  // The session from World is freed once the database exists, so each case below starts from a new
  // session.
  Setup->Free();
  struct Case {
    const char* Name;
    std::function<void(TQRVLocalSessionManager&)> Call;
    int32_t Code;
    std::u16string Message;
  };
  // The trailing space is part of the message: the operation in parentheses follows it.
  const std::u16string NotLoggedIn = u"A user must be logged in in order to perform this operation ";
  const std::u16string ReadOnly = u"The configuration QRVConfig is read-only and this operation cannot be performed ";
  const std::vector<Case> Cases = {
      {"publish", [](TQRVLocalSessionManager& S) { S.PublishDatabase(u"D", {}, 0); }, 500,
       NotLoggedIn + u"(PUBLISH DATABASE D)"},
      {"unpublish", [](TQRVLocalSessionManager& S) { S.UnpublishDatabase(u"D", {}); }, 500,
       NotLoggedIn + u"(UNPUBLISH DATABASE D)"},
      {"save", [](TQRVLocalSessionManager& S) { S.SaveDatabaseUpdates(u"D", u"Up", u"S", {}, u"", 0, false); },
       500, NotLoggedIn + u"(SAVE UPDATES TO DATABASE D)"},
      {"load", [](TQRVLocalSessionManager& S) { S.LoadDatabaseUpdates(u"D", u"Up", u"S", {}, false, false); }, 500,
       NotLoggedIn + u"(LOAD UPDATES FOR DATABASE D)"},
      {"publish read-only", [](TQRVLocalSessionManager& S) { S.PublishDatabase(u"D", {}, 0); }, 403,
       ReadOnly + u"(PUBLISH DATABASE D)"},
      {"unpublish read-only", [](TQRVLocalSessionManager& S) { S.UnpublishDatabase(u"D", {}); }, 403,
       ReadOnly + u"(UNPUBLISH DATABASE D)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // MakeReadOnly is never undone, so the two 403 cases are listed last, after the login cases,
    // which need a writable configuration.
    if (C.Code == 403) MakeReadOnly("cfg/QRVConfig.QRVCfg");
    TQRVLocalSessionManager* S = OpenSession();
    Record(*S);
    // Only the read-only cases log in, so the first four fail for lack of a login.
    if (C.Code == 403) S->Login(u"Administrator", u"KTVPrimary");
    Statuses.clear();
    const EQRVException E = Raised([&] { C.Call(*S); });
    EXPECT_EQ(E.ErrorCode(), C.Code);
    EXPECT_EQ(E.ErrorMsg(), C.Message);
    // Refusals at the entry point come before any status text.
    EXPECT_TRUE(Statuses.empty());
    S->Free();
  }
  // None of the refused calls created a log for T.
  EXPECT_FALSE(Exists("cfg/D/T.QRVPbl"));
  // The system database is refused after the first status text (the
  // configuration is still read-only: saving needs no writable one).
  TQRVLocalSessionManager* S = Admin();
  Statuses.clear();
  // The system database passes the entry checks, so its refusal, code 200, comes after the first
  // status text, unlike the refusals above.
  EXPECT_EQ(Raised([&] { S->SaveDatabaseUpdates(u"Configuration", u"Up", u"S", {}, u"", 0, false); }).ErrorCode(),
            200);
  EXPECT_EQ(Statuses, (Texts{u"Saving updates for the database Configuration...",
                             u"The updates save of the database Configuration did not complete"}));
}

// One entry as a table logs it: an ID, the operation, a timestamp and
// the sections Write writes.
std::string CraftedEntry(int32_t Operation, const std::function<void(TQRVMemoryStream&)>& Write) {
  // Writes the layout that LayoutReadFieldByFieldCarriesTheLoggedEntries reads: one ID, the
  // operation, and timestamp 1, followed by the sections that Write adds.
  TQRVMemoryStream E(1);
  E.WriteInteger(1);
  E.WriteString(u"{00000000-0000-0000-0000-000000000001}");
  E.WriteInteger(Operation);
  E.WriteLargeInt(1);
  Write(E);
  return std::string(reinterpret_cast<const char*>(E.Memory()), static_cast<size_t>(E.Size()));
}

// One character column value as an entry section: the name, the data type, an integer 0, false,
// and the text.
void CraftedText(TQRVMemoryStream& E, const std::u16string& Column, const std::u16string& Value) {
  E.WriteString(Column);
  E.WriteInteger(dtCharacter);
  E.WriteInteger(0);
  E.WriteBoolean(false);
  E.WriteString(Value);
}

// Feeds hand-made entries straight into R's table T through its stream loader. Each case must
// either apply or fail with the expected message and leave T as it was.
TEST_F(LocalUpdatesTest, EntriesAreReadWithinTheirBounds) {
  TQRVLocalSessionManager* S = World(2);
  Publish(*S);
  MakeReplica(*S);
  const std::u16string ReadError = LoadError(u"Error reading the table T from the update file");
  struct Case {
    const char* Name;
    std::string Entry;
    std::u16string Error;  // empty: applied
  };
  const std::vector<Case> Cases = {
      {"an unknown column is skipped",
       CraftedEntry(1,
                    [](TQRVMemoryStream& E) {
                      // A count of 3 values, with the unknown column "Bogus" in the middle. Its
                      // integer must be skipped so that the lower-case "name" after it is still
                      // read.
                      E.WriteInteger(3);
                      CraftedText(E, u"VideoKey", u"X1");
                      E.WriteString(u"Bogus");
                      E.WriteInteger(dtInteger);
                      E.WriteInteger(0);
                      E.WriteBoolean(false);
                      E.WriteInteger(5);
                      CraftedText(E, u"name", u"Crafted");
                    }),
       {}},
      {"another data type",
       CraftedEntry(1,
                    [](TQRVMemoryStream& E) {
                      E.WriteInteger(1);
                      E.WriteString(u"Name");
                      // Name is stored as a character column, so an integer value for it is
                      // refused as mismatched metadata.
                      E.WriteInteger(dtInteger);
                      E.WriteInteger(0);
                      E.WriteBoolean(false);
                      E.WriteInteger(5);
                    }),
       LoadError(u"Invalid or mismatched metadata for the column Name in the table T in the update file")},
      {"a skipped value of no data type",
       CraftedEntry(1,
                    [](TQRVMemoryStream& E) {
                      E.WriteInteger(1);
                      E.WriteString(u"Bogus");
                      // Type 99 is no data type the reader knows, so it cannot tell how long the
                      // value is and cannot skip it.
                      E.WriteInteger(99);
                      E.WriteInteger(0);
                      E.WriteBoolean(false);
                    }),
       ReadError},
      {"a count beyond the entry",
       CraftedEntry(1,
                    [](TQRVMemoryStream& E) {
                      // The entry claims 1000 values but holds one, so the reader runs past the
                      // entry's end.
                      E.WriteInteger(1000);
                      CraftedText(E, u"VideoKey", u"X2");
                    }),
       ReadError},
      {"a length beyond the entry",
       CraftedEntry(1,
                    [](TQRVMemoryStream& E) {
                      E.WriteInteger(1);
                      E.WriteString(u"VideoKey");
                      E.WriteInteger(dtCharacter);
                      E.WriteInteger(0);
                      E.WriteBoolean(false);
                      // A text length far beyond the few bytes that follow.
                      E.WriteInteger(100000);
                      E.WriteInteger(0);
                    }),
       ReadError},
      {"an empty entry", std::string(), ReadError},
      {"an update of a missing row",
       CraftedEntry(2,
                    [](TQRVMemoryStream& E) {
                      E.WriteInteger(1);
                      CraftedText(E, u"VideoKey", u"Gone");
                      // An update carries two sections, the key values and the new values. Its
                      // key, "Gone", names no row of T.
                      E.WriteInteger(1);
                      CraftedText(E, u"Name", u"Never");
                    }),
       LoadError(u"No row found in the table T with the primary key values of Gone")},
      {"a delete of a missing row is skipped",
       CraftedEntry(3,
                    [](TQRVMemoryStream& E) {
                      // A delete of a missing key succeeds without error, as opposed to the update
                      // above.
                      E.WriteInteger(1);
                      CraftedText(E, u"VideoKey", u"Gone");
                    }),
       {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::u16string Before = Contents(*S, u"R", u"T");
    TQRVMemoryStream Stream(1);
    // Each case is framed as the stream loader expects: the entry's size, then its bytes. The
    // empty case writes only a size of 0.
    Stream.WriteInteger(static_cast<int32_t>(C.Entry.size()));
    if (!C.Entry.empty()) Stream.Write(C.Entry.data(), static_cast<int32_t>(C.Entry.size()));
    Stream.SetPosition(0);
    TQRVLocalDatabaseManager& R = OpenDatabase(*S, u"R");
    TQRVTableManager& T = OpenTable(R, FindTable(R, u"T"));
    T.BeginLoadUpdates(false);
    std::u16string Error;
    try {
      // The total passed in is the stream's full size, which includes the 4-byte size prefix.
      T.LoadUpdatesFromStream(Stream, false, Stream.Size());
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 1305);
      Error = E.ErrorMsg();
    }
    // EndLoadUpdates runs on both paths, after success and after failure.
    T.EndLoadUpdates(false);
    CloseTable(T);
    Close(*S, R);
    EXPECT_EQ(Error, C.Error);
    if (!C.Error.empty()) {
      EXPECT_EQ(Contents(*S, u"R", u"T"), Before);
    }
  }
  // The case with the unknown column did insert its row, and the lower-case "name" found the Name
  // column.
  EXPECT_NE(Contents(*S, u"R", u"T").find(u"X1=Crafted;"), std::u16string::npos);
}

// ------------------------------------------------ another process dies

std::unique_ptr<test::ChildProcess> UpdatesHelper(const std::string& ConfigFolder) {
  // A separate process that opens the configuration folder and logs in as the administrator.
  // Commands and their replies go through Ask.
  auto Child = std::make_unique<test::ChildProcess>("qrvsession_child");
  EXPECT_EQ(Child->Ask("open " + ConfigFolder).substr(0, 2), "ok");
  EXPECT_EQ(Child->Ask("login Administrator KTVPrimary"), "ok");
  return Child;
}

TEST_F(LocalUpdatesTest, AKilledSaveLeavesEveryChangeInTheLog) {
  TQRVLocalSessionManager* S = World(0);
  Publish(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  for (int32_t I = 0; I < 8; ++I) Insert(M, u"B", u"K" + IntToText(I), u"Video", NotesFor(I));
  Close(*S, M);
  const std::vector<std::string> Logged = LoggedEntries(*S, u"D", u"B");
  // The last number of the command is where the helper process kills itself; its replies end with
  // "<helper gone>".
  for (const int32_t KillAt : {1, 5}) {
    SCOPED_TRACE(KillAt);
    auto Child = UpdatesHelper(Native("cfg"));
    EXPECT_EQ(Child->Ask("saveupdates D Up S " + std::to_string(KillAt)), "<helper gone>");
    Child.reset();
    EXPECT_FALSE(Exists("cfg/files/Up.QRVUpd"));
    // The log must be byte for byte what it was before the save.
    EXPECT_TRUE(LoggedEntries(*S, u"D", u"B") == Logged);
  }
  // A store that takes only part of the file.
  const std::string Header = [&] {
    Save(*S, 0);
    const std::string Bytes = UpdateBytes();
    std::filesystem::remove(Native("cfg/files/Up.QRVUpd"));
    return Bytes.substr(0, static_cast<size_t>(UpdateBytesReader(Bytes).Int32()) + 4);
  }();
  TQRVLocalDatabaseManager& Again = OpenDatabase(*S, u"D");
  // New inserts give B's log entries again, after the save above emptied it.
  for (int32_t I = 0; I < 8; ++I) Insert(Again, u"B", u"L" + IntToText(I), u"Video", NotesFor(I));
  Close(*S, Again);
  const std::vector<std::string> Kept = LoggedEntries(*S, u"D", u"B");
  auto Child = UpdatesHelper(Native("cfg"));
  // The store accepts only the header plus 100 bytes, so writing B's part fails with 1304 and the
  // log keeps every entry.
  EXPECT_EQ(Child->Ask("saveupdates D Up S 0 " + std::to_string(Header.size() + 100)),
            "err 1304 Error saving updates for the database D (Error writing the table B to the update file)");
  Child.reset();
  EXPECT_FALSE(Exists("cfg/files/Up.QRVUpd"));
  EXPECT_FALSE(Exists("cfg/files/Up.Tmp"));
  EXPECT_TRUE(LoggedEntries(*S, u"D", u"B") == Kept);
}

// A save killed at the rename that gives the update file its name: just
// before it the complete file is still "Up.Tmp", just after it the
// complete "Up.QRVUpd" is in place; either way the logs still hold every
// change, and a later save goes through.
TEST_F(LocalUpdatesTest, ASaveKilledAroundTheRenameLosesNoChange) {
  TQRVLocalSessionManager* S = World(2);
  Publish(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  for (int32_t I = 0; I < 3; ++I) {
    Insert(M, u"T", u"N" + IntToText(I), u"Video", {});
    Insert(M, u"B", u"N" + IntToText(I), u"Video", NotesFor(I));
  }
  Update(M, u"T", u"K1", u"Changed");
  Delete(M, u"B", u"K0");
  Close(*S, M);
  const std::map<std::string, std::vector<std::string>> Logged = {{"T", LoggedEntries(*S, u"D", u"T")},
                                                                   {"B", LoggedEntries(*S, u"D", u"B")}};
  // The entries of a whole update file, by table.
  auto Carried = [](const std::string& File) {
    const PythonDump Dump = ReadWithPython(File);
    EXPECT_EQ(Dump.Run.Status, 0) << Dump.Run.Output;
    std::map<std::string, std::vector<std::string>> Result;
    for (const PythonDump::Table& T : Dump.Tables) Result[T.Name];
    for (const PythonDump::Entry& E : Dump.Entries) Result[E.Table].push_back(E.Hex);
    return Result;
  };
  std::map<std::string, std::vector<std::string>> LoggedHex;
  for (const auto& [Table, Entries] : Logged)
    for (const std::string& E : Entries) LoggedHex[Table].push_back(test::ToHex(E));
  // Skipped when python3 cannot be run, checked before any kill is tried.
  if (test::RunProgram({test::SystemPython(), "-c", ""}).Status == 127) GTEST_SKIP() << "python3 is not on PATH";
  for (const char* Rename : {"before", "after"}) {
    SCOPED_TRACE(Rename);
    const bool Before = std::string(Rename) == "before";
    auto Child = UpdatesHelper(Native("cfg"));
    // The last word places the kill just before or just after the rename.
    EXPECT_EQ(Child->Ask(std::string("saveupdates D Up S 0 0 ") + Rename), "<helper gone>");
    Child.reset();
    // Before the rename only Up.Tmp exists; after it, only Up.QRVUpd.
    EXPECT_EQ(Exists("cfg/files/Up.QRVUpd"), !Before);
    EXPECT_EQ(Exists("cfg/files/Up.Tmp"), Before);
    // Whole, and with every change: the kill came at the rename itself.
    EXPECT_TRUE(Carried(Native(Before ? "cfg/files/Up.Tmp" : "cfg/files/Up.QRVUpd")) == LoggedHex);
    EXPECT_TRUE(LoggedEntries(*S, u"D", u"T") == Logged.at("T"));
    EXPECT_TRUE(LoggedEntries(*S, u"D", u"B") == Logged.at("B"));
  }
  // The leftovers do not stand in the way of the next save.
  Save(*S, 0);
  EXPECT_FALSE(Exists("cfg/files/Up.Tmp"));
  EXPECT_TRUE(Carried(Native("cfg/files/Up.QRVUpd")) == LoggedHex);
  EXPECT_TRUE(LoggedEntries(*S, u"D", u"T").empty());
  EXPECT_TRUE(LoggedEntries(*S, u"D", u"B").empty());
}

// The logs let go of their entries right after the rename: a file that
// only the system's cache held then could come back short after a power
// cut, with the entries gone from the logs.
TEST_F(LocalUpdatesTest, TheUpdateFileIsOnTheDiskBeforeItTakesItsName) {
  TQRVLocalSessionManager* S = World(1);
  Publish(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  Insert(M, u"T", u"New", u"Video", {});
  Close(*S, M);
  auto Child = UpdatesHelper(Native("cfg"));
  // The "sync" variant makes the helper report "ok synced" when the file is on disk before the
  // rename.
  EXPECT_EQ(Child->Ask("saveupdates D Up S 0 0 sync"), "ok synced");
  Child.reset();
  EXPECT_TRUE(Exists("cfg/files/Up.QRVUpd"));
  EXPECT_TRUE(LoggedEntries(*S, u"D", u"T").empty());
}

TEST_F(LocalUpdatesTest, AKilledLoadLeavesTheReplicaAsItWas) {
  TQRVLocalSessionManager* S = World(2);
  Publish(*S);
  MakeReplica(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  for (int32_t I = 0; I < 6; ++I) Insert(M, u"T", u"N" + IntToText(I), u"Added", {});
  Close(*S, M);
  Save(*S);
  const std::u16string Before = Contents(*S, u"R", u"T");
  auto Child = UpdatesHelper(Native("cfg"));
  // The helper is killed during the load, at the point that the argument 4 selects.
  EXPECT_EQ(Child->Ask("loadupdates R Up S 4"), "<helper gone>");
  Child.reset();
  // R is unchanged, and a later load of the same file still brings it equal to D.
  EXPECT_EQ(Contents(*S, u"R", u"T"), Before);
  Load(*S);
  EXPECT_EQ(Contents(*S, u"R", u"T"), Contents(*S, u"D", u"T"));
}

// -------------------------------------------------------------- streams

TEST_F(LocalUpdatesTest, StreamsCarryTheEntriesUncompressed) {
  TQRVLocalSessionManager* S = World(0);
  Publish(*S);
  MakeReplica(*S);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  TQRVMemoryStream Empty(1);
  {
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    // With nothing logged since publishing, the stream gets only its total, which is 0 in four
    // bytes.
    T.SaveUpdatesToStream(Empty, true);
    CloseTable(T);
  }
  EXPECT_EQ(Empty.Size(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Empty.Memory()), 4), std::string(4, '\0'));
  for (int32_t I = 0; I < 3; ++I) Insert(M, u"T", u"N" + IntToText(I), u"Streamed", {});
  Close(*S, M);
  const std::vector<std::string> Logged = LoggedEntries(*S, u"D", u"T");
  TQRVLocalDatabaseManager& Again = OpenDatabase(*S, u"D");
  TQRVMemoryStream Stream(1);
  {
    TQRVTableManager& T = OpenTable(Again, FindTable(Again, u"T"));
    T.SaveUpdatesToStream(Stream, true);
    CloseTable(T);
  }
  Close(*S, Again);
  const std::string Bytes(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
  UpdateBytesReader R(Bytes);
  int64_t Total = 0;
  // The stream starts with the total of the entry bytes that follow, which does not count its own
  // four bytes.
  const int32_t Written = R.Int32();
  for (const std::string& Entry : Logged) {
    const int32_t Size = R.Int32();
    EXPECT_TRUE(R.Take(static_cast<size_t>(Size)) == Entry);
    // Each entry counts its length plus its 4-byte size prefix. For three entries of lengths a, b
    // and c, Total is a + b + c + 12.
    Total += Size + 4;
  }
  EXPECT_EQ(Written, Total);
  EXPECT_EQ(R.Position(), Bytes.size());

  TQRVLocalDatabaseManager& Replica = OpenDatabase(*S, u"R");
  TQRVTableManager& T = OpenTable(Replica, FindTable(Replica, u"T"));
  // A first entry that overruns the stated total: nothing is applied.
  Stream.SetPosition(4);
  T.BeginLoadUpdates(false);
  // One byte short of the 4 + length that the first entry needs, so the first entry already
  // overruns the total.
  const int64_t Short = static_cast<int64_t>(Logged[0].size()) + 3;
  const EQRVException E = Raised([&] { T.LoadUpdatesFromStream(Stream, false, Short); });
  T.EndLoadUpdates(false);
  EXPECT_EQ(E.ErrorCode(), 1305);
  EXPECT_EQ(E.ErrorMsg(), LoadError(u"Error reading the table T from the update file"));
  // Applied whole.
  Stream.SetPosition(4);
  T.BeginLoadUpdates(false);
  // With the correct total, all three inserts are applied and R's T matches D's.
  T.LoadUpdatesFromStream(Stream, false, Total);
  T.EndLoadUpdates(false);
  CloseTable(T);
  Close(*S, Replica);
  EXPECT_EQ(Contents(*S, u"R", u"T"), Contents(*S, u"D", u"T"));
}

}  // namespace
}  // namespace local_updates_test
}  // namespace qrv
