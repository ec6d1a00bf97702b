// Canned results over a source the test walks itself: the result table
// (internal, temporary, flagged, its buffer maxima, encrypted with its
// source, gone with its files after the manager), reuse over unchanged
// sources and rebuilding after another session's change, ranged results
// continued where they stopped, progress that stops a build, cursors
// freed with the manager, and the rebuild policy a query's parameters
// decide.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalog/qrvtable.h"
#include "foundation/qrvtypefunc.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::qmtest {
namespace {

class CannedQueryTest : public QueryManagerTest {
 protected:
  // Executes with a cursor (read-only, indexed on the result order); the
  // test owns nothing: the manager frees the cursor.
  static TQRVLocalCursor* Run(TQRVQueryManager& Query, bool& FoundChanges, bool Indexed = true) {
    TQRVLocalCursor* Cursor = nullptr;
    EXPECT_TRUE(Query.Execute(true, u"R", true, Indexed, Cursor, FoundChanges, false));
    return Cursor;
  }
  // Sets the query's dynamic parameter Index (in the order written) to
  // Value.
  void SetParam(TQRVQueryManager& Query, int32_t Index, int32_t Value) {
    TQRVExprToken* Params = Query.Tokens()->ArgumentTokens(QuerySlot::Parameters);
    ASSERT_TRUE(Params != nullptr && Index < Params->NumArguments());
    TQRVEvaluatorContextScope Own(*Evaluator, Query.Context());
    Evaluator->TokenValue(Params->ArgumentTokens(Index))->SetAsInteger(Value);
  }
  static std::vector<std::u16string> Sorted(std::vector<std::u16string> Texts) {
    std::sort(Texts.begin(), Texts.end());
    return Texts;
  }
  // The result table's own update counter (not the sources' the manager
  // answers with).
  static int32_t OwnCounter(TQRVQueryManager& Query) {
    auto* Table = dynamic_cast<TQRVTableManager*>(Query.ResultTableManager());
    return Table->TQRVTableManager::GetUpdateCounter();
  }
};

TEST_F(CannedQueryTest, ResultTableIsAnInternalTemporaryResultSetRemovedWithItsFiles) {
  for (const bool Encrypted : {false, true}) {
    SCOPED_TRACE(Encrypted ? "encrypted source" : "clear source");
    const std::u16string Name = Encrypted ? u"TE" : u"TC";
    CreateTable(Name, false, Encrypted);
    InsertRows(Name, {{1, 1, u"Cid", 5}, {2, 1, u"Ada", 7}, {3, 2, u"Bob", -1}});
    auto* Query = NewQuery<PositionedQueryManager>(u"SELECT Name FROM " + Name + u" ORDER BY Name");
    Query->Prepare();
    bool FoundChanges = false;
    TQRVLocalCursor* Cursor = Run(*Query, FoundChanges);
    ASSERT_NE(Cursor, nullptr);
    EXPECT_TRUE(FoundChanges);
    EXPECT_FALSE(Query->LiveResult());
    EXPECT_EQ(ColumnTexts(*Cursor, u"Name"), (std::vector<std::u16string>{u"Ada", u"Bob", u"Cid"}));
    TQRVBaseTable* Result = Query->ResultTable();
    ASSERT_NE(Result, nullptr);
    EXPECT_TRUE(Result->Temporary());
    EXPECT_FALSE(Result->TemporaryForSession());
    EXPECT_TRUE(Result->ResultSet());
    EXPECT_EQ(Result->Name(), Result->InternalName());
    EXPECT_EQ(Result->MaxRowBufferSize(), 1048576);
    EXPECT_EQ(Result->MaxIndexBufferSize(), 2097152);
    EXPECT_EQ(Result->MaxBlobBufferSize(), 2097152);
    EXPECT_EQ(Result->Encrypted(), Encrypted);
    EXPECT_TRUE(Query->EncryptedResult() == Encrypted);
    // Read-only: 1000 on any change.
    std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(false);
    Cursor->InitializeRow(*Row);
    const EQRVException E = Raised([&] { Cursor->Insert(*Row); });
    EXPECT_EQ(E.ErrorCode(), 1000) << test::Utf8(E.ErrorMsg());
    // The result's files exist while the manager does, and go with it.
    const std::u16string InternalName = Result->InternalName();
    TQRVSchema* Schema = M->Catalog()->DefaultSchema();
    ASSERT_NE(Schema->TemporaryTables().FindByName(InternalName, false), nullptr);
    FreeQuery(Query);
    EXPECT_EQ(Schema->TemporaryTables().FindByName(InternalName, false), nullptr);
    const std::u16string Temp = S->Settings()->TempTablesPath();
    bool Left = false;
    for (const auto& Entry : std::filesystem::directory_iterator(platform::Utf16ToUtf8(Temp)))
      if (Entry.path().filename().string().find(platform::Utf16ToUtf8(InternalName)) != std::string::npos) Left = true;
    EXPECT_FALSE(Left);
  }
}

// The bytes of every file in Dir whose name holds Part.
std::string FilesHolding(const std::u16string& Dir, const std::u16string& Part, int32_t& Files) {
  std::string Bytes;
  Files = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(platform::Utf16ToUtf8(Dir))) {
    if (Entry.path().filename().string().find(platform::Utf16ToUtf8(Part)) == std::string::npos) continue;
    std::ifstream In(Entry.path(), std::ios::binary);
    Bytes.append(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    ++Files;
  }
  return Bytes;
}

// Whether Text appears in Bytes as one-byte or as UTF-16LE characters.
bool HoldsText(const std::string& Bytes, const std::string& Text) {
  std::string Wide;
  for (const char C : Text) Wide += {C, '\0'};
  return Bytes.find(Text) != std::string::npos || Bytes.find(Wide) != std::string::npos;
}

// The result rows of an encrypted source reach the temporary files only
// encrypted. Rows that fit the result table's cache stay there while the
// result is read, so the result is flushed before its files are scanned;
// the clear source shows that the scan finds rows that are there.
TEST_F(CannedQueryTest, AnEncryptedSourcesResultRowsAreNeverOnDiskInClear) {
  for (const bool Encrypted : {false, true}) {
    SCOPED_TRACE(Encrypted ? "encrypted source" : "clear source");
    const std::u16string Name = Encrypted ? u"WE" : u"WC";
    CreateTable(Name, false, Encrypted);
    std::vector<QmRow> Rows;
    for (int32_t I = 1; I <= 800; ++I) Rows.push_back({I, I % 3, u"Secret" + IntToText(1000 + I), I});
    InsertRows(Name, Rows);
    auto* Query = NewQuery<PositionedQueryManager>(u"SELECT ID, CAST(Name AS VARCHAR(2000)) AS Wide FROM " + Name +
                                                   u" ORDER BY Name");
    Query->Prepare();
    bool FoundChanges = false;
    TQRVLocalCursor* Cursor = Run(*Query, FoundChanges);
    ASSERT_NE(Cursor, nullptr);
    EXPECT_FALSE(Query->LiveResult());
    EXPECT_EQ(Cursor->RowCount(), 800);
    TQRVBaseTable* Result = Query->ResultTable();
    ASSERT_NE(Result, nullptr);
    Query->ResultTableManager()->AsTableManager()->Flush();
    int32_t Files = 0;
    const std::string Bytes = FilesHolding(S->Settings()->TempTablesPath(), Result->InternalName(), Files);
    EXPECT_GT(Files, 0);
    for (const int32_t I : {1, 400, 800})
      EXPECT_EQ(HoldsText(Bytes, "Secret" + std::to_string(1000 + I)), !Encrypted) << "row " << I;
    FreeQuery(Query);
  }
}

TEST_F(CannedQueryTest, UnchangedSourcesReuseTheResultAndAnotherSessionsInsertRebuildsIt) {
  CreateTable(u"T");
  InsertRows(u"T", {{1, 1, u"Cid", 5}, {2, 1, u"Ada", 7}});
  auto* Query = NewQuery<PositionedQueryManager>(u"SELECT Name FROM T ORDER BY Name");
  Query->Prepare();
  bool FoundChanges = false;
  TQRVLocalCursor* First = Run(*Query, FoundChanges);
  EXPECT_TRUE(FoundChanges);
  const int32_t Counter = OwnCounter(*Query);
  const int32_t Steps = Query->Steps;
  TQRVLocalCursor* Second = Run(*Query, FoundChanges);
  EXPECT_FALSE(FoundChanges);
  EXPECT_EQ(Query->Steps, Steps);
  EXPECT_EQ(OwnCounter(*Query), Counter);
  EXPECT_EQ(ColumnTexts(*Second, u"Name"), (std::vector<std::u16string>{u"Ada", u"Cid"}));
  EXPECT_EQ(ColumnTexts(*First, u"Name"), (std::vector<std::u16string>{u"Ada", u"Cid"}));

  // Another session of this process inserts a row.
  TQRVLocalSessionManager* Other = LoginSession(u"S2");
  OtherSessions.push_back(Other);
  InsertRows(*OpenQ(*Other), u"T", {{3, 2, u"Bea", 1}});
  TQRVLocalCursor* Third = Run(*Query, FoundChanges);
  EXPECT_TRUE(FoundChanges);
  EXPECT_EQ(ColumnTexts(*Third, u"Name"), (std::vector<std::u16string>{u"Ada", u"Bea", u"Cid"}));
}

TEST_F(CannedQueryTest, RangedPlainResultIsContinuedWhereItStoppedAndNeverWrittenTwice) {
  CreateTable(u"T");
  InsertNumbered(u"T", 100);
  auto* Query = NewQuery<PositionedQueryManager>(u"SELECT ID, Name FROM T RANGE 1 TO ?");
  Query->Prepare();
  EXPECT_FALSE(Query->AlwaysExecute() || Query->AlwaysExecuteOnce() || Query->AlwaysExecuteCursor());
  std::vector<std::u16string> Unranged;
  for (int32_t I = 1; I <= 100; ++I) Unranged.push_back(IntToText(I));
  struct Step {
    int32_t N;
    bool Built;
    int32_t ResultRows;
    int32_t CursorRows;
  };
  const Step Steps[] = {{10, true, 10, 10}, {20, true, 20, 20}, {5, false, 20, 5}, {20, false, 20, 20}};
  for (const Step& St : Steps) {
    SCOPED_TRACE("n = " + std::to_string(St.N));
    SetParam(*Query, 0, St.N);
    bool FoundChanges = false;
    TQRVLocalCursor* Cursor = Run(*Query, FoundChanges);
    EXPECT_EQ(FoundChanges, St.Built);
    EXPECT_EQ(Query->ResultTableManager()->RowCount(), St.ResultRows);
    EXPECT_EQ(Cursor->RowCount(), St.CursorRows);
    EXPECT_EQ(Query->AffectedRowCount(), St.CursorRows);
    // As a set, the first rows the unranged walk yields.
    std::vector<std::u16string> Expected(Unranged.begin(), Unranged.begin() + St.CursorRows);
    EXPECT_EQ(Sorted(ColumnTexts(*Cursor, u"ID")), Sorted(Expected));
  }
  // The walk went on from the row that stopped the first generation: 11
  // rows for the first (the eleventh stopped it), 10 more for the second.
  EXPECT_EQ(Query->Steps, 21);
}

TEST_F(CannedQueryTest, ARangeBeyondTheRowsAddsNothingWhenWidened) {
  CreateTable(u"T");
  InsertNumbered(u"T", 7);
  auto* Query = NewQuery<PositionedQueryManager>(u"SELECT ID FROM T RANGE 1 TO ?");
  Query->Prepare();
  for (const int32_t N : {10, 20}) {
    SetParam(*Query, 0, N);
    bool FoundChanges = false;
    TQRVLocalCursor* Cursor = Run(*Query, FoundChanges);
    EXPECT_EQ(Query->ResultTableManager()->RowCount(), 7) << N;
    EXPECT_EQ(Sorted(ColumnTexts(*Cursor, u"ID")),
              Sorted({u"1", u"2", u"3", u"4", u"5", u"6", u"7"}))
        << N;
  }
  EXPECT_EQ(Query->Steps, 7);
}

TEST_F(CannedQueryTest, StoppedBuildIsNotCompleteAndIsBuiltAgainInFull) {
  CreateTable(u"T");
  InsertNumbered(u"T", 30);
  auto* Query = NewQuery<PositionedQueryManager>(u"SELECT ID FROM T ORDER BY ID");
  Query->Prepare();
  std::vector<int32_t> Percents;
  int32_t Calls = 0;
  S->SetWantProgress(true);
  S->SetProgressInterval(0);
  S->SetOnProgress([&](int32_t Percent, bool& Continue) {
    Percents.push_back(Percent);
    if (++Calls == 5) Continue = false;
  });
  TQRVLocalCursor* Cursor = nullptr;
  bool FoundChanges = false;
  EXPECT_FALSE(Query->Execute(true, u"R", true, true, Cursor, FoundChanges, true));
  EXPECT_FALSE(Query->ResultCreated());
  EXPECT_LT(Query->ResultTableManager()->RowCount(), 30);
  S->SetOnProgress({});
  // A sub-query or view asks without a cursor: the partial rows are not
  // taken for a result.
  TQRVLocalCursor* None = nullptr;
  EXPECT_TRUE(Query->Execute(false, u"", true, false, None, FoundChanges, false));
  EXPECT_TRUE(FoundChanges);
  EXPECT_TRUE(Query->ResultCreated());
  EXPECT_EQ(Query->ResultTableManager()->RowCount(), 30);
  for (const int32_t Percent : Percents) EXPECT_TRUE(Percent >= 0 && Percent <= 100) << Percent;
}

TEST_F(CannedQueryTest, AnEmptyDriverReportsNoProgressShare) {
  CreateTable(u"T");
  InsertNumbered(u"T", 3);
  auto* Query = NewQuery<PositionedQueryManager>(u"SELECT ID FROM T ORDER BY ID");
  Query->Prepare();
  Query->DriverRowCount = 0;
  std::vector<int32_t> Percents;
  S->SetWantProgress(true);
  S->SetProgressInterval(0);
  S->SetOnProgress([&](int32_t Percent, bool&) { Percents.push_back(Percent); });
  TQRVLocalCursor* Cursor = nullptr;
  bool FoundChanges = false;
  EXPECT_TRUE(Query->Execute(true, u"R", true, true, Cursor, FoundChanges, true));
  EXPECT_EQ(Cursor->RowCount(), 3);
  // One report per source row, then the end of the operation (100).
  ASSERT_GE(Percents.size(), 3u);
  for (size_t I = 0; I + 1 < Percents.size(); ++I) EXPECT_EQ(Percents[I], 0) << I;
}

TEST_F(CannedQueryTest, TheManagerFreesEveryCursorItOpened) {
  CreateTable(u"T");
  InsertNumbered(u"T", 4);
  auto* Query = NewQuery<PositionedQueryManager>(u"SELECT ID FROM T ORDER BY ID");
  Query->Prepare();
  bool FoundChanges = false;
  TQRVLocalCursor* First = Run(*Query, FoundChanges);
  TQRVLocalCursor* Second = Run(*Query, FoundChanges);
  ASSERT_NE(First, Second);
  EXPECT_EQ(Query->ResultCursorReference(), Second);
  const int32_t FirstHandle = First->Handle();
  const int32_t SecondHandle = Second->Handle();
  EXPECT_EQ(M->Cursors().FindObject(FirstHandle), First);
  // A cursor the client frees itself is forgotten by the manager.
  TQRVLocalCursor* Third = Run(*Query, FoundChanges);
  delete Third;
  FreeQuery(Query);
  EXPECT_EQ(M->Cursors().FindObject(FirstHandle), nullptr);
  EXPECT_EQ(M->Cursors().FindObject(SecondHandle), nullptr);
}

TEST_F(CannedQueryTest, ParametersDecideTheRebuildPolicy) {
  CreateTable(u"T");
  struct Case {
    const char16_t* Sql;
    bool Always;
    bool Once;
    bool Cursor;
  };
  const Case Cases[] = {
      // A parameter only a select-list sub-query reads still feeds every
      // result row.
      {u"SELECT Name, (SELECT MAX(Price) FROM T AS U WHERE U.Price < ?) AS Best FROM T ORDER BY Name", false,
       false, true},
      {u"SELECT Name FROM T WHERE Price > ?", false, false, true},
      // One in an ON condition feeds every result row just as well.
      {u"SELECT T.Name FROM T INNER JOIN T AS U ON U.ID = T.ID + ? ORDER BY T.Name", false, false, true},
      {u"SELECT Name FROM T ORDER BY Name", false, false, false},
      {u"SELECT ID FROM T RANGE 1 TO ?", false, false, false},
      {u"SELECT 1 AS One", true, false, false},
  };
  for (const Case& C : Cases) {
    TQRVQueryManager* Query = NewQuery(C.Sql);
    EXPECT_EQ(Query->AlwaysExecute(), C.Always) << test::Utf8(C.Sql);
    EXPECT_EQ(Query->AlwaysExecuteOnce(), C.Once) << test::Utf8(C.Sql);
    EXPECT_EQ(Query->AlwaysExecuteCursor(), C.Cursor) << test::Utf8(C.Sql);
  }
}

}  // namespace
}  // namespace qrv::qmtest
