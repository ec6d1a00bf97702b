// Computed columns of a server's table read through a remote cursor: the
// client compiles their expressions and evaluates them over the rows the
// server sends, and must show what a local cursor on the same table shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/qrvcursorrow.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvtesttext.h"
#include "qrvremote_managers_fixture.h"

namespace qrv::servertest {
namespace {

// One row as text: ID, then each computed column ("NULL" for a null).
using ComputedRows = std::vector<std::vector<std::string>>;

const std::vector<std::u16string> ComputedNames = {u"Total", u"Label", u"Size"};

// What SQLite answers for the same rows and expressions
// (price*qty, upper(name)||' x'||cast(qty as text), the same CASE).
const ComputedRows OrdersAsMade = {{"1", "6", "APPLE x4", "some"},
                                   {"2", "3", "PEAR x12", "bulk"},
                                   {"3", "NULL", "NULL", "unknown"},
                                   {"4", "NULL", "NULL", "none"}};
// ... and after "UPDATE t SET qty = 20 WHERE id = 1".
const ComputedRows OrdersAfterEdit = {{"1", "30", "APPLE x20", "bulk"},
                                      {"2", "3", "PEAR x12", "bulk"},
                                      {"3", "NULL", "NULL", "unknown"},
                                      {"4", "NULL", "NULL", "none"}};

class RemoteComputedTest : public RemoteManagersTest {
 protected:
  void TearDown() override {
    FResults.clear();
    FLocalCursor.reset();
    if (FLocalSession != nullptr) FLocalSession->Free();
    FLocalSession = nullptr;
    FLocalEngine.reset();
    FLocalDatabase = nullptr;
    RemoteManagersTest::TearDown();
  }

  // "Vostrel" with Orders: an arithmetic over two columns, a text
  // expression and a CASE, over rows with and without nulls; served.
  void StartWithOrders() {
    ServeVostrelAfter(
        {u"CREATE TABLE Orders (ID INTEGER NOT NULL, Name VARCHAR(20), Price DECIMAL(10,2), Qty INTEGER, "
         u"Total DECIMAL(12,2) COMPUTED ALWAYS AS Price * Qty, "
         u"Label VARCHAR(40) COMPUTED ALWAYS AS UPPER(Name) || ' x' || CAST(Qty AS VARCHAR(10)), "
         u"Size VARCHAR(10) COMPUTED ALWAYS AS CASE WHEN Qty IS NULL THEN 'unknown' WHEN Qty >= 10 THEN 'bulk' "
         u"WHEN Qty > 0 THEN 'some' ELSE 'none' END, "
         u"PRIMARY KEY (ID))",
         u"INSERT INTO Orders (ID, Name, Price, Qty) VALUES (1, 'apple', 1.50, 4), (2, 'Pear', 0.25, 12), "
         u"(3, 'fig', 2.00, NULL), (4, NULL, NULL, 0)"});
  }

  // "Vostrel" in a local session of an engine of its own on the server's
  // configuration.
  TQRVDatabaseManager& LocalVostrel() {
    if (FLocalDatabase == nullptr) {
      FLocalSession = NewLocalSession(FLocalEngine, u"host:79", u"Local");
      FLocalDatabase = FLocalSession->OpenDatabase(u"Vostrel", ltShared);
    }
    return *FLocalDatabase;
  }
  // A read-only cursor on Orders there.
  TQRVCursor& LocalOrders() {
    if (!FLocalCursor) FLocalCursor.reset(LocalVostrel().OpenTable(u"", u"Orders", true, false));
    return *FLocalCursor;
  }

  // The value of the visible column Name in Row as text.
  static std::string Text(TQRVCursor& C, TQRVCursorRow& Row, const std::u16string& Name) {
    auto* Column = static_cast<TQRVCursorColumn*>(C.CursorColumns().FindByName(Name, true));
    TQRVValue* V = Row.Values().Items(Column->SourceColumn()->Position());
    if (V->Null()) return "NULL";
    std::string S = test::Utf8(V->AsString());
    // Decimals as numbers: the scale is the column's, not the value's.
    if (V->DataType() == dtDecimal && S.find('.') != std::string::npos) {
      while (S.back() == '0') S.pop_back();
      if (S.back() == '.') S.pop_back();
    }
    return S;
  }

  static std::vector<std::string> RowText(TQRVCursor& C, TQRVCursorRow& Row,
                                          const std::vector<std::u16string>& Names = ComputedNames) {
    std::vector<std::string> Out = {Text(C, Row, u"ID")};
    for (const std::u16string& Name : Names) Out.push_back(Text(C, Row, Name));
    return Out;
  }

  // Every row of C, read one by one, as text in ID order.
  static ComputedRows AllRows(TQRVCursor& C, const std::vector<std::u16string>& Names = ComputedNames) {
    ComputedRows Rows;
    std::unique_ptr<TQRVCursorRow> Row = C.CreateRow(true);
    for (C.First(); !C.EoF(); C.Next()) {
      C.GetCurrentRow(*Row, false);
      Rows.push_back(RowText(C, *Row, Names));
    }
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  std::unique_ptr<TQRVEngineManager> FLocalEngine;
  TQRVLocalSessionManager* FLocalSession = nullptr;
  TQRVDatabaseManager* FLocalDatabase = nullptr;  // the session's
  std::unique_ptr<TQRVCursor> FLocalCursor;
  std::vector<std::unique_ptr<TQRVCursor>> FResults;
};

TEST_F(RemoteComputedTest, RemoteAndLocalCursorsShowTheSameComputedValuesRowByRow) {
  StartWithOrders();
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVCursor> Remote(OpenVostrelRemotely(R)->OpenTable(u"", u"Orders", false, false));
  ASSERT_NE(Remote, nullptr);
  for (const std::u16string& Name : ComputedNames) {
    SCOPED_TRACE(test::Utf8(Name));
    auto* Column = static_cast<TQRVColumn*>(Remote->Columns().FindByName(Name, true));
    ASSERT_TRUE(Column->Computed());
    EXPECT_NE(Column->ComputeExpr()->Tokens(), nullptr);
  }
  EXPECT_EQ(AllRows(LocalOrders()), OrdersAsMade);
  EXPECT_EQ(AllRows(*Remote), OrdersAsMade);
  // One row at a time too: every step answered from a rows block of one.
  Remote->SetRowsToRead(1);
  EXPECT_EQ(AllRows(*Remote), OrdersAsMade);
}

TEST_F(RemoteComputedTest, AnEditThroughTheRemoteCursorIsComputedOnTheClientAndStoredForBoth) {
  StartWithOrders();
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVCursor> Remote(OpenVostrelRemotely(R)->OpenTable(u"", u"Orders", false, false));
  ASSERT_NE(Remote, nullptr);
  Remote->First();
  std::unique_ptr<TQRVCursorRow> Row = Remote->CreateRow(true);
  Remote->GetCurrentRow(*Row, true);
  Row->Values().Items(Remote->Columns().FindByName(u"Qty", true)->Position())->SetAsInteger(20);
  // Before the post nothing has reached the server: the client computes.
  EXPECT_EQ(RowText(*Remote, *Row), OrdersAfterEdit[0]);
  TakeSent();
  EXPECT_TRUE(Remote->Update(*Row));
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{236}));
  EXPECT_EQ(RowText(*Remote, *Row), OrdersAfterEdit[0]);
  EXPECT_EQ(AllRows(*Remote), OrdersAfterEdit);
  EXPECT_EQ(AllRows(LocalOrders()), OrdersAfterEdit);
}

// A query's live result computes its expression columns over the rows of
// its table: a remote one on the client, from the texts the server sends.
TEST_F(RemoteComputedTest, ALiveQueryResultComputesItsExpressionsRemotelyAsLocally) {
  StartWithOrders();
  const std::u16string Query =
      u"SELECT ID, Price * Qty AS Cost, UPPER(Name) || '!' AS Shout, "
      u"CASE WHEN Qty > 5 THEN 'many' ELSE 'few' END AS Many FROM Orders";
  const std::vector<std::u16string> Names = {u"Cost", u"Shout", u"Many"};
  // SQLite's answers to the same query.
  const ComputedRows Expected = {{"1", "6", "APPLE!", "few"},
                                 {"2", "3", "PEAR!", "many"},
                                 {"3", "NULL", "FIG!", "few"},
                                 {"4", "NULL", "NULL", "few"}};
  TQRVDatabaseManager* Remote = OpenVostrelRemotely(NewRemote());
  for (TQRVDatabaseManager* D : {&LocalVostrel(), Remote}) {
    TQRVStatementManager* Statement = D->PrepareStatement(Query);
    FResults.emplace_back(Statement->Execute());
    ASSERT_NE(FResults.back(), nullptr);
    EXPECT_TRUE(Statement->LiveResult());
    EXPECT_EQ(AllRows(*FResults.back(), Names), Expected);
  }
}

// The copy that cached updates edit on the client computes as well, and
// what it recorded reaches the server's rows.
TEST_F(RemoteComputedTest, TheCopyOfCachedUpdatesComputesAndItsEditReachesTheServer) {
  StartWithOrders();
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVCursor> Remote(OpenVostrelRemotely(R)->OpenTable(u"", u"Orders", false, false));
  ASSERT_NE(Remote, nullptr);
  TQRVCursor* Copy = Remote->StartCachedUpdates();
  EXPECT_EQ(AllRows(*Copy), OrdersAsMade);
  std::unique_ptr<TQRVCursorRow> Row = Copy->CreateRow(true);
  // A dataset's edit: read, then lock.
  Copy->First();
  Copy->GetCurrentRow(*Row, false);
  Copy->GetCurrentRow(*Row, true);
  Row->Values().Items(Copy->Columns().FindByName(u"Qty", true)->Position())->SetAsInteger(20);
  EXPECT_EQ(RowText(*Copy, *Row), OrdersAfterEdit[0]);
  ASSERT_TRUE(Copy->Update(*Row));
  Remote->ApplyCachedUpdates(false);
  EXPECT_EQ(AllRows(*Remote), OrdersAfterEdit);
  EXPECT_EQ(AllRows(LocalOrders()), OrdersAfterEdit);
}

// Each kind of expression a computed column may hold, compiled on the
// client without the server's catalog: references to other computed
// columns, built-in functions of every form, predicates, and a COLLATE
// clause, which must bind to the same locale as on the server.
TEST_F(RemoteComputedTest, EveryKindOfExpressionComputesRemotelyAsLocally) {
  ServeVostrelAfter(
      {u"CREATE TABLE Kinds (ID INTEGER NOT NULL, Name VARCHAR(20), D DATE, Qty INTEGER, "
       u"Next INTEGER COMPUTED ALWAYS AS Qty + 1, "
       u"Twice INTEGER COMPUTED ALWAYS AS Next * 2, "
       u"Year INTEGER COMPUTED ALWAYS AS EXTRACT(YEAR FROM D), "
       u"Part VARCHAR(20) COMPUTED ALWAYS AS SUBSTRING(TRIM(BOTH ' ' FROM Name) FROM 2 FOR 3), "
       u"Known INTEGER COMPUTED ALWAYS AS COALESCE(Qty, -1), "
       u"Big VARCHAR(5) COMPUTED ALWAYS AS IF(Qty > 2, 'big', 'small'), "
       u"Starts BOOLEAN COMPUTED ALWAYS AS Name LIKE 'a%', "
       u"Odd BOOLEAN COMPUTED ALWAYS AS Qty IN (1, 3, 5), "
       u"Same BOOLEAN COMPUTED ALWAYS AS Name COLLATE DEU_CI = ' APPLE ', "
       u"PRIMARY KEY (ID))",
       u"INSERT INTO Kinds (ID, Name, D, Qty) VALUES (1, ' apple ', DATE '2024-03-05', 3), (2, NULL, NULL, NULL)"});
  const std::vector<std::u16string> Names = {u"Next",  u"Twice",  u"Year", u"Part", u"Known",
                                             u"Big",   u"Starts", u"Odd",  u"Same"};
  // SQLite's answers (strftime for EXTRACT, iif for IF, COLLATE NOCASE for
  // the case-insensitive German collation).
  const ComputedRows Expected = {{"1", "4", "8", "2024", "ppl", "3", "big", "FALSE", "TRUE", "TRUE"},
                                 {"2", "NULL", "NULL", "NULL", "NULL", "-1", "small", "NULL", "NULL", "NULL"}};
  FResults.emplace_back(LocalVostrel().OpenTable(u"", u"Kinds", true, false));
  FResults.emplace_back(OpenVostrelRemotely(NewRemote())->OpenTable(u"", u"Kinds", true, false));
  for (std::unique_ptr<TQRVCursor>& C : FResults) EXPECT_EQ(AllRows(*C, Names), Expected);
}

}  // namespace
}  // namespace qrv::servertest
