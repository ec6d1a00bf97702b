/*
 * Tests the cursor base class's own routines against the in-memory TTestCursor from the test
 * helper. Most tests build a cursor with MakeCursor, add indexes and rows through the helper's
 * AddIndex and AddRow, and then call a base routine: index selection, bookmark and key setup,
 * column lookup by names, index matching, key partial length, row filtering, row matching, row
 * cloning, read-only and filter errors, and row locks. Navigation runs on the helper's Rows, Pos
 * and end flags, so a test moves the cursor with SetPos before each check. Errors are checked with
 * ExpectEngineError against a number and a message.
 */
#include "engine/qrvcursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "cursor_test_util.h"
#include "engine/qrvrowlock.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "sql/qrvcontained.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::TTestCursor;

// The case-insensitive collation as an int32_t, the form that AddIndex collation lists take and
// that Collation() returns.
constexpr int32_t CI = static_cast<int32_t>(CollationCaseInsensitive);

// Columns ID INTEGER, a VARCHAR(10), b INTEGER (all visible) in a
// Unicode cursor.
std::unique_ptr<TTestCursor> MakeCursor(bool ReadOnly = false) {
  auto Cursor = std::make_unique<TTestCursor>(u"orders", csUnicode, ReadOnly, false);
  Cursor->AddColumns({{u"ID", dtInteger, 0, 0}, {u"a", dtCharacter, subVariable, 10}, {u"b", dtInteger, 0, 0}});
  // This maps the visible table columns to cursor columns, which the name lookups and value lists
  // below read.
  Cursor->MapDefaultTableColumns();
  return Cursor;
}

// Collects the names in list order, so a whole list can be compared in one expectation.
std::vector<std::u16string> Names(TQRVCursorColumns& Columns) {
  std::vector<std::u16string> Result;
  for (int32_t I = 0; I < Columns.Count(); ++I) Result.push_back(Columns.Objects(I)->Name());
  return Result;
}

TEST(Cursor, CreationSetsUpItsCollections) {
  // The third and fourth arguments are ReadOnly and Exclusive, as the checks below show.
  TTestCursor Cursor(u"orders", csUnicode, true, true);
  EXPECT_EQ(Cursor.Name(), u"orders");
  EXPECT_EQ(Cursor.CharacterSet(), csUnicode);
  EXPECT_TRUE(Cursor.ReadOnly());
  EXPECT_TRUE(Cursor.Exclusive());
  EXPECT_EQ(Cursor.RowsToRead(), 1);
  // The qualified call reaches the base getter rather than the helper's override, so this checks
  // the base's own starting value.
  EXPECT_EQ(Cursor.TQRVCursor::GetActiveIndex(), -1);
  EXPECT_EQ(Cursor.Columns().CatalogCharacterSet(), csUnicode);
  EXPECT_EQ(Cursor.Indexes().Columns(), &Cursor.Columns());
  EXPECT_EQ(Cursor.BookmarkColumns().Columns(), &Cursor.Columns());
  EXPECT_EQ(Cursor.RowLocks().Count(), 0);
}

TEST(Cursor, MapDefaultTableColumnsSkipsHiddenColumns) {
  TTestCursor Cursor(u"t", csAnsi, false, false);
  Cursor.AddColumns({{u"ID", dtInteger, 0, 0}, {u"Secret", dtInteger, 0, 0}, {u"Name", dtCharacter, subFixed, 4}});
  // Column 1 is hidden and so gets no cursor column; column 2 carries a description and a
  // read-only flag that should pass through.
  Cursor.Columns().GetColumn(1)->SetHidden(true);
  Cursor.Columns().GetColumn(2)->SetDescription(u"the name");
  Cursor.Columns().GetColumn(2)->SetReadOnly(true);
  Cursor.MapDefaultTableColumns();
  EXPECT_EQ(Names(Cursor.CursorColumns()), (std::vector<std::u16string>{u"ID", u"Name"}));
  // Cursor column 1 maps to table column 2 because the hidden column was skipped.
  TQRVCursorColumn& Name = *Cursor.CursorColumns().GetCursorColumn(1);
  EXPECT_EQ(Name.SourceColumn(), Cursor.Columns().GetColumn(2));
  EXPECT_EQ(Name.Description(), u"the name");
  EXPECT_TRUE(Name.ReadOnly());
}

TEST(Cursor, ActiveIndexNameSelectsByNameOrTheDefaultIndex) {
  struct Case {
    const char* Name;
    std::vector<int32_t> Types;  // indexes ix0, ix1, … of these kinds over column a
    const char16_t* Set;
    int32_t Active;
  };
  // An empty name prefers the primary key, then the first itIndex, while text and unique indexes
  // are passed over. The last case shows that capitals and a trailing space still select ix1.
  const Case Cases[] = {
      {"empty: the primary key", {itIndex, itPrimaryKey}, u"", 1},
      {"empty: else the first plain index", {itTextIndex, itUnique, itIndex}, u"", 2},
      {"empty: else nothing", {itTextIndex, itUnique}, u"", -1},
      {"by name, ignoring case", {itIndex, itUnique}, u"IX1 ", 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Cursor = MakeCursor();
    for (size_t I = 0; I < C.Types.size(); ++I)
      Cursor->AddIndex(u"ix" + std::u16string(1, static_cast<char16_t>(u'0' + I)), C.Types[I], {1});
    Cursor->SetActiveIndexName(C.Set);
    EXPECT_EQ(Cursor->ActiveIndex(), C.Active);
    EXPECT_EQ(Cursor->ActiveIndexName(),
              C.Active < 0 ? u"" : u"ix" + std::u16string(1, static_cast<char16_t>(u'0' + C.Active)));
  }

  auto Cursor = MakeCursor();
  Cursor->AddIndex(u"ix", itIndex, {1});
  // An unknown name raises error 401.
  ExpectEngineError([&] { Cursor->SetActiveIndexName(u"nope"); }, 401, u"The index nope does not exist");
  Cursor->SetActiveIndexName(u"ix");
  const int32_t Calls = Cursor->SetActiveCalls;
  // The same index named in different case makes no further SetActiveIndex call.
  Cursor->SetActiveIndexName(u"IX");
  EXPECT_EQ(Cursor->SetActiveCalls, Calls);
  EXPECT_EQ(Cursor->ActiveIndexName(), u"ix");
}

TEST(Cursor, ANewActiveIndexBecomesTheBookmark) {
  auto Cursor = MakeCursor();
  // Index ab keys a then b, with only a given the CI collation.
  Cursor->AddIndex(u"ab", itIndex, {1, 2}, {CI});
  Cursor->AddIndex(u"pk", itPrimaryKey, {0});
  // The filter row's bookmark values are rebuilt whenever the active index changes.
  auto FilterRow = Cursor->CreateRow(false);
  Cursor->SetFilterRow(FilterRow.get());

  Cursor->SetActiveIndex(0);
  // Bookmark columns copy the index's key columns and collations; a non-primary index also sets
  // BookmarkRowID.
  ASSERT_EQ(Cursor->BookmarkColumns().Count(), 2);
  EXPECT_EQ(Cursor->BookmarkColumns().GetBookmarkColumn(0)->SourceColumn(), Cursor->Columns().GetColumn(1));
  EXPECT_EQ(Cursor->BookmarkColumns().GetBookmarkColumn(0)->Collation(), CI);
  EXPECT_EQ(Cursor->BookmarkColumns().GetBookmarkColumn(1)->SourceColumn(), Cursor->Columns().GetColumn(2));
  EXPECT_TRUE(Cursor->BookmarkRowID());
  ASSERT_EQ(FilterRow->BookmarkValues().Count(), 2);
  // Bookmark values are the filter row's own value objects, compared by pointer.
  EXPECT_EQ(FilterRow->BookmarkValues().Items(1), FilterRow->Values().Items(2));

  Cursor->SetActiveIndex(1);
  ASSERT_EQ(Cursor->BookmarkColumns().Count(), 1);
  EXPECT_FALSE(Cursor->BookmarkRowID());
  EXPECT_EQ(Cursor->ActiveIndexName(), u"pk");
  EXPECT_EQ(FilterRow->BookmarkValues().Items(0), FilterRow->Values().Items(0));

  // Out of range: nothing changes.
  for (int32_t Value : {-1, 2}) {
    // With two indexes, -1 and 2 are out of range and leave the active index, the bookmark and the
    // name as they were.
    Cursor->SetActiveIndex(Value);
    EXPECT_EQ(Cursor->ActiveIndex(), 1);
    EXPECT_EQ(Cursor->BookmarkColumns().Count(), 1);
    EXPECT_EQ(Cursor->ActiveIndexName(), u"pk");
  }
}

TEST(Cursor, PopulateKeyRefersToTheRowsOwnValues) {
  auto Cursor = MakeCursor();
  auto Row = Cursor->CreateRow(false);
  Cursor->PopulateKey(*Row, -1);
  // With no active index the key stays empty whatever count is asked for.
  EXPECT_EQ(Row->KeyValues().Count(), 0);  // no active index

  // The key order b then a comes from positions {2, 1}.
  Cursor->AddIndex(u"ab", itIndex, {2, 1});
  Cursor->SetActiveIndex(0);
  struct Case {
    int32_t ColumnCount;
    int32_t Expected;
  };
  // A count of 0 gives no key values, 1 gives one, 5 is clamped to the key's two columns, and -1
  // takes the whole key.
  for (const Case& C : {Case{0, 0}, Case{1, 1}, Case{5, 2}, Case{-1, 2}}) {
    Cursor->PopulateKey(*Row, C.ColumnCount);
    ASSERT_EQ(Row->KeyValues().Count(), C.Expected);
  }
  EXPECT_EQ(Row->KeyValues().Items(0), Row->Values().Items(2));
  EXPECT_EQ(Row->KeyValues().Items(1), Row->Values().Items(1));
  // Writing through a key value changes the row, proving the key shares the row's value objects.
  Row->KeyValues().Items(0)->SetAsInteger(9);
  EXPECT_EQ(Row->Values().Items(2)->AsInteger(), 9);
}

TEST(Cursor, GetColumnsForNamesSplitsAtSemicolons) {
  auto Cursor = MakeCursor();
  // The spaces around names, capital letters and a trailing semicolon all give the same two
  // columns.
  for (const char16_t* Text : {u"a; b", u"a ;b", u"A;B", u"a;b;"}) {
    SCOPED_TRACE(testing::Message() << test::Utf8(Text));
    auto Columns = Cursor->GetColumnsForNames(Text);
    EXPECT_EQ(Names(*Columns), (std::vector<std::u16string>{u"a", u"b"}));
    // The returned list does not own its columns; they stay in the cursor.
    EXPECT_FALSE(Columns->OwnsObjects());
  }
  // The vector overload keeps the order given, not the table order.
  EXPECT_EQ(Names(*Cursor->GetColumnsForNames(std::vector<std::u16string>{u"b", u"ID"})),
            (std::vector<std::u16string>{u"b", u"ID"}));
  // The partial list goes with the error; the sanitizer build sees a leak.
  ExpectEngineError([&] { Cursor->GetColumnsForNames(u"a;c;b"); }, 401, u"The column c does not exist");
}

TEST(Cursor, GetColumnsForIndexNamesTheKeyColumns) {
  auto Cursor = MakeCursor();
  // With no active index the list is empty.
  EXPECT_EQ(Cursor->GetColumnsForActiveIndex()->Count(), 0);
  Cursor->AddIndex(u"ba", itIndex, {2, 1});
  Cursor->AddIndex(u"pk", itPrimaryKey, {0});
  Cursor->SetActiveIndex(1);
  EXPECT_EQ(Names(*Cursor->GetColumnsForIndex(0)), (std::vector<std::u16string>{u"b", u"a"}));
  EXPECT_EQ(Names(*Cursor->GetColumnsForActiveIndex()), (std::vector<std::u16string>{u"ID"}));
  // Index 2 does not exist, which yields an empty list and no error.
  EXPECT_EQ(Cursor->GetColumnsForIndex(2)->Count(), 0);

  // A key column without a visible column of its name.
  TTestCursor Hidden(u"h", csAnsi, false, false);
  Hidden.AddColumns({{u"ID", dtInteger, 0, 0}, {u"x", dtInteger, 0, 0}});
  Hidden.Columns().GetColumn(1)->SetHidden(true);
  Hidden.MapDefaultTableColumns();
  Hidden.AddIndex(u"ix", itIndex, {1});
  // The key column is looked up by name among the cursor columns, where the hidden x is absent, so
  // error 401 names it.
  ExpectEngineError([&] { Hidden.GetColumnsForIndex(0); }, 401, u"The column x does not exist");
}

TEST(Cursor, GetIndexForColumnsMatchesLeadingKeysAndCase) {
  auto Cursor = MakeCursor();
  TQRVIndex* Text = Cursor->AddIndex(u"tx", itTextIndex, {1});
  TQRVIndex* Exact = Cursor->AddIndex(u"ab", itIndex, {1, 2});
  TQRVIndex* Folded = Cursor->AddIndex(u"abci", itIndex, {1, 2}, {CI});
  TQRVIndex* ByB = Cursor->AddIndex(u"b", itUnique, {2});
  (void)Text;
  struct Case {
    const char16_t* Columns;
    bool CaseInsensitive;
    TQRVIndex* Expected;
  };
  // A case-insensitive search picks Folded even though only its first key has CI. The list "b;a"
  // has no index that leads with b then a, and ID has no index. An empty list, like a null pointer
  // below, yields Exact.
  const Case Cases[] = {
      {u"a", false, Exact}, {u"a", true, Folded},  {u"a;b", true, Folded}, {u"b", true, ByB},
      {u"b;a", false, nullptr}, {u"ID", false, nullptr}, {u"", false, Exact},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(test::Utf8(C.Columns));
    auto Columns = Cursor->GetColumnsForNames(C.Columns);
    EXPECT_EQ(Cursor->GetIndexForColumns(Columns.get(), C.CaseInsensitive), C.Expected);
  }
  EXPECT_EQ(Cursor->GetIndexForColumns(nullptr, false), Exact);
}

TEST(Cursor, GetKeyPartialLengthOfATextKey) {
  auto Cursor = MakeCursor();
  auto Values = Create<TQRVContainedCursorColumnValues>(Cursor->CursorColumns());
  Values->Items(1)->SetAsString(u"abcd");
  Values->Items(2)->SetAsInteger(12345);
  // With no active index the result is 0.
  EXPECT_EQ(Cursor->GetKeyPartialLength(*Values), 0);  // no active index
  Cursor->AddIndex(u"x", itIndex, {0, 1, 2});
  Cursor->SetActiveIndex(0);
  auto Key = Create<TQRVValues>(csUnicode);
  // An empty key value list gives 0.
  EXPECT_EQ(Cursor->GetKeyPartialLength(*Key), 0);
  Key->Add(Values->Items(0));
  Key->Add(Values->Items(1));
  // When the last key value is the string "abcd", its length 4 becomes the partial length.
  EXPECT_EQ(Cursor->GetKeyPartialLength(*Key), 4);
  Key->Add(Values->Items(2));
  EXPECT_EQ(Cursor->GetKeyPartialLength(*Key), 0);  // an INTEGER last
  // Key holds items that belong to Values, and it is emptied before the two are destroyed.
  Key->DeleteAll();
}

TEST(Cursor, ApplyRowFilterSearchesFromTheCurrentRow) {
  auto Cursor = MakeCursor();
  // Rows with IDs 1 to 5, each numbered by its position.
  for (int32_t ID = 1; ID <= 5; ++ID) Cursor->AddRow(ID, ID * 10);
  auto FilterRow = Cursor->CreateRow(false);
  Cursor->SetFilterRow(FilterRow.get());
  // With no handler set, every row is accepted.
  EXPECT_TRUE(Cursor->ApplyRowFilter(1));  // no handler
  // The handler reads the ID from the filter row, which ApplyRowFilter fills from the current row
  // before each call.
  Cursor->SetOnFilterRow([&](bool& Accept) { Accept = FilterRow->Values().Items(0)->AsInteger() % 2 == 0; });
  struct Case {
    const char* Name;
    int32_t StartID;
    int32_t Direction;
    bool Result;
    int32_t EndID;
  };
  // A result is true only when the starting row is accepted in place. Direction 2 runs backward,
  // while 1 and 0 run forward. For example, from row 5 going forward the next move hits the end,
  // the search turns back, and it stops on row 4.
  const Case Cases[] = {
      {"even row forward stays", 2, 1, true, 2},   {"odd row forward moves on", 3, 1, false, 4},
      {"direction 0 is forward", 1, 0, false, 2},  {"odd row backward moves back", 3, 2, false, 2},
      {"past the last even row turns back", 5, 1, false, 4},
      {"before the first even row turns forward", 1, 2, false, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Cursor->SetPos(C.StartID - 1);
    EXPECT_EQ(Cursor->ApplyRowFilter(C.Direction), C.Result);
    EXPECT_EQ(Cursor->RowNumber(), C.EndID);
  }
  // Turning back leaves the cursor at the end it reached: a Next from the
  // last row shown ends, it does not come back to that row.
  Cursor->SetPos(4);
  // From row 5 going forward the search stops on row 4 with EoF still set.
  EXPECT_FALSE(Cursor->ApplyRowFilter(1));
  EXPECT_EQ(Cursor->RowNumber(), 4);
  EXPECT_TRUE(Cursor->EoF());
  Cursor->SetPos(0);
  // From row 1 going backward the search stops on row 2 with BoF set.
  EXPECT_FALSE(Cursor->ApplyRowFilter(2));
  EXPECT_EQ(Cursor->RowNumber(), 2);
  EXPECT_TRUE(Cursor->BoF());

  // Nothing accepted: it stands at the far end with the flag set.
  Cursor->SetOnFilterRow([](bool& Accept) { Accept = false; });
  Cursor->SetPos(2);
  EXPECT_FALSE(Cursor->ApplyRowFilter(1));
  EXPECT_TRUE(Cursor->BoF());
  EXPECT_TRUE(Cursor->EoF());
  // After the forward search finds nothing and turns back, it ends on row 1.
  EXPECT_EQ(Cursor->RowNumber(), 1);

  // Without a filter row the handler reads one the cursor lends it.
  Cursor->SetFilterRow(nullptr);
  // A raw pointer is captured so the handler can read the filter row that the cursor lends only
  // while the handler runs.
  TQRVCursor* Raw = Cursor.get();
  Cursor->SetOnFilterRow([Raw](bool& Accept) { Accept = Raw->FilterRow()->Values().Items(0)->AsInteger() == 3; });
  Cursor->SetPos(0);
  EXPECT_FALSE(Cursor->ApplyRowFilter(1));
  // Rows 1 and 2 are rejected, and the search stops on row 3.
  EXPECT_EQ(Cursor->RowNumber(), 3);
  // The lent filter row is withdrawn once the call returns.
  EXPECT_EQ(Cursor->FilterRow(), nullptr);
}

TEST(Cursor, CurrentRowMatchesComparesTheGivenColumns) {
  auto Cursor = MakeCursor();
  Cursor->AddRow(1, 10);
  Cursor->AddRow(2, 20);
  Cursor->SetPos(1);
  auto Mapped = Cursor->GetColumnsForNames(u"b;ID");
  auto Columns = Create<TQRVMappedColumns>(nullptr, nullptr);
  Columns->Assign(*Mapped, false);
  auto Values = Create<TQRVContainedCursorColumnValues>(*Mapped);
  // The values follow the order b then ID and match row 2, where the cursor stands.
  Values->Items(0)->SetAsInteger(20);
  Values->Items(1)->SetAsInteger(2);
  EXPECT_TRUE(Cursor->CurrentRowMatches(*Columns, *Values, false, 0));
  Values->Items(1)->SetAsInteger(1);
  EXPECT_FALSE(Cursor->CurrentRowMatches(*Columns, *Values, false, 0));
  Cursor->InternalBOF = Cursor->InternalEOF = true;
  // RefreshBOFEOF carries the internal flags to the public state. With both ends set there is no
  // current row, so matching values still give false.
  Cursor->RefreshBOFEOF();
  Values->Items(1)->SetAsInteger(2);
  EXPECT_FALSE(Cursor->CurrentRowMatches(*Columns, *Values, false, 0));
}

TEST(Cursor, CloneCurrentRowMakesARowToInsert) {
  auto Cursor = MakeCursor();
  Cursor->AddRow(7, 70);
  Cursor->Rows[0]->SetUpdateCounter(3);
  Cursor->SetPos(0);
  auto Row = Cursor->CreateRow(false);
  // The clone keeps the column values except ID, which is zeroed, along with the row number and
  // update counter (3 becomes 0). Every value is marked modified.
  Cursor->CloneCurrentRow(*Row);
  EXPECT_EQ(Row->Number(), 0);
  EXPECT_EQ(Row->UpdateCounter(), 0);
  EXPECT_EQ(Row->Values().Items(0)->AsInteger(), 0);
  EXPECT_EQ(Row->Values().Items(2)->AsInteger(), 70);
  for (int32_t I = 0; I < Row->Values().Count(); ++I) EXPECT_TRUE(Row->Values().RowValue(I)->Modified()) << I;
}

TEST(Cursor, ReadOnlyAndFilterErrors) {
  auto Cursor = MakeCursor(true);
  auto Row = Cursor->CreateRow(false);
  // Insert on a read-only cursor goes through CheckReadOnly and raises error 1000 naming the
  // cursor.
  ExpectEngineError([&] { Cursor->Insert(*Row); }, 1000,
                    u"An error occurred with the cursor orders (An attempt was made to update a read-only cursor)");
  // RaiseFilterError wraps its text in error 1001.
  ExpectEngineError([&] { Cursor->RaiseFilterError(u"Filter not found"); }, 1001,
                    u"A filter error occurred (Filter not found)");
  EXPECT_TRUE(MakeCursor(false)->Insert(*Row));
}

TEST(Cursor, RowLockBookkeeping) {
  auto Cursor = MakeCursor();
  for (int32_t ID = 1; ID <= 3; ++ID) Cursor->AddRow(ID, 0);
  Cursor->SetPos(1);
  EXPECT_FALSE(Cursor->RowLocked());
  // Locks rows 2 and 3. RowLocked looks only at the current row, row 2.
  Cursor->LockRow(*Cursor->Rows[1], 1, 0);
  Cursor->LockRow(*Cursor->Rows[2], 1, 0);
  EXPECT_TRUE(Cursor->RowLocked());
  TQRVRowLock* Lock = nullptr;
  // Locks are found by row number, and AddRow numbered Rows[1] as 2.
  ASSERT_TRUE(Cursor->RowLocks().Find(2, Lock));
  EXPECT_EQ(Lock->Owner(), Cursor.get());
  EXPECT_TRUE(Lock->KeepTransaction());
  Cursor->UnlockRow(*Cursor->Rows[1]);
  EXPECT_FALSE(Cursor->RowLocked());
  Cursor->UnlockRow(*Cursor->Rows[1]);  // not locked: nothing
  Cursor->SetPos(2);
  // Row 3 still holds its lock after row 2's was released.
  EXPECT_TRUE(Cursor->RowLocked());
  Cursor->UnlockAllRows();
  EXPECT_FALSE(Cursor->RowLocked());
  EXPECT_EQ(Cursor->RowLocks().Count(), 0);
}

}  // namespace
}  // namespace qrv
