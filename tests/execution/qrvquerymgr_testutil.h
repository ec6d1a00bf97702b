// What the query-manager tests share: a logged-in local session with the
// database "Q" open and made current for the session's evaluator, tables
// made with the database manager's create-table calls and filled through
// their table managers, SELECTs compiled by the session's parser and
// validator, and a query manager whose source rows the test positions
// itself (a cursor on one table walked in physical order).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvview.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvtesttext.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "sql/qrvexpr_options.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvtablemgr.h"
#include "tests/components/qrvcomps_tables.h"
#include "tests/session/qrvlocalsession_fixture.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::qmtest {

// One row of the test tables: ID, Grp, Name, Price; a negative Grp or
// Price, or an empty Name, is NULL.
struct QmRow {
  int32_t ID;
  int32_t Grp;
  std::u16string Name;
  int32_t Price;
};

// T's shape: ID INTEGER (primary key "TKey"), Grp INTEGER (index "GrpIdx"
// when GrpIndexed), Name VARCHAR(20), Price INTEGER.
inline test::TableSpec QmTableSpec(const std::u16string& Name, bool GrpIndexed, bool Encrypted) {
  test::TableSpec Spec;
  Spec.Name = Name;
  Spec.Integer(u"ID").Required = true;
  Spec.Integer(u"Grp");
  Spec.VarChar(u"Name", 20);
  Spec.Integer(u"Price");
  Spec.Key(ctPrimaryKey, Name + u"Key", {u"ID"});
  if (GrpIndexed) Spec.Index(Name + u"GrpIdx", itIndex, {u"Grp"});
  Spec.Encrypted = Encrypted;
  return Spec;
}

// A SELECT as a session prepares it: dynamic parameters and INTO allowed.
class QmSessionQuery : public TQRVCatalogQuery {
 public:
  using TQRVCatalogQuery::TQRVCatalogQuery;
  TQRVExprToken* Parse() override { return ParseText(ConfigParser(), SessionStatementOptions, true); }
};

class QueryManagerTest : public test::LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    S = LoginSession();
    AddDatabase(*S, u"Q");
    M = OpenQ(*S);
    Evaluator = dynamic_cast<TQRVLocalExprEvaluator*>(S->Evaluator());
    ASSERT_NE(Evaluator, nullptr);
    TQRVEvaluatorContext Context;
    Context.Assign(*Evaluator->Context());
    Context.SetDatabaseManager(M);
    Scope = std::make_unique<TQRVEvaluatorContextScope>(*Evaluator, Context);
  }
  void TearDown() override {
    Queries.clear();
    // The values go before their tree: a cursor value closing walks the
    // FROM clause it belongs to.
    for (const std::unique_ptr<QmSessionQuery>& Query : Compiled) Evaluator->Reset(Query->Tokens());
    Compiled.clear();
    Scope.reset();
    for (TQRVLocalSessionManager* Other : OtherSessions) Other->Free();
    S->Free();
    LocalSessionTest::TearDown();
  }

  static void AddDatabase(TQRVLocalSessionManager& Session, const std::u16string& Name) {
    Session.ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = Session.Config()->Databases().GetNewObject(Session.CurrentUser());
    auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
    Container->SetName(Name);
    Container->SetPath(Name);
    Container->GrantDefaultPrivileges();
    Session.Config()->Databases().Add(std::move(New));
    Session.ConfigManager()->EndUpdate();
  }
  static TQRVLocalDatabaseManager* OpenQ(TQRVLocalSessionManager& Session) {
    return dynamic_cast<TQRVLocalDatabaseManager*>(Session.OpenDatabase(u"Q", ltShared));
  }

  void CreateTable(const std::u16string& Name, bool GrpIndexed = false, bool Encrypted = false) {
    test::CreateSpecTable(*M, QmTableSpec(Name, GrpIndexed, Encrypted));
  }
  // Rows through the table's manager (opened and closed again), in M or
  // in another session's database manager.
  static void InsertRows(TQRVLocalDatabaseManager& Database, const std::u16string& Table,
                         const std::vector<QmRow>& Rows) {
    auto* Manager = dynamic_cast<TQRVTableManager*>(Database.OpenVirtualTableManager(u"", Table, false));
    ASSERT_NE(Manager, nullptr);
    for (const QmRow& R : Rows) {
      test::RowBuffer Row(*Manager);
      Row[test::ColumnPosition(*Manager, u"ID")].SetAsInteger(R.ID);
      if (R.Grp >= 0) Row[test::ColumnPosition(*Manager, u"Grp")].SetAsInteger(R.Grp);
      if (!R.Name.empty()) Row[test::ColumnPosition(*Manager, u"Name")].SetAsString(R.Name);
      if (R.Price >= 0) Row[test::ColumnPosition(*Manager, u"Price")].SetAsInteger(R.Price);
      test::InsertValues(*Manager, *Row);
    }
    Manager->Close(false, true, true);
  }
  void InsertRows(const std::u16string& Table, const std::vector<QmRow>& Rows) { InsertRows(*M, Table, Rows); }
  // Rows 1..Count: Grp ID mod 3, Name "N<ID>", Price ID * 10.
  void InsertNumbered(const std::u16string& Table, int32_t Count, int32_t FirstID = 1) {
    std::vector<QmRow> Rows;
    for (int32_t I = FirstID; I < FirstID + Count; ++I) Rows.push_back({I, I % 3, u"N" + IntToText(I), I * 10});
    InsertRows(Table, Rows);
  }

  // The SELECT bound by the session's validator; the test keeps it.
  TQRVExprToken* Compile(const std::u16string& Text) {
    auto Query = std::make_unique<QmSessionQuery>(nullptr);
    Query->SetCatalog(M->Catalog());
    Query->SetExpression(Text);
    Query->Compile();
    TQRVExprToken* Tokens = Query->Tokens();
    Compiled.push_back(std::move(Query));
    return Tokens;
  }
  // A query manager over Text, kept until the test ends (or freed by it).
  template <class TManager = TQRVQueryManager>
  TManager* NewQuery(const std::u16string& Text) {
    TQRVExprToken* Tokens = Compile(Text);
    auto Made = std::make_unique<TManager>(Evaluator, Tokens);
    TManager* Raw = Made.get();
    Queries.push_back(std::move(Made));
    return Raw;
  }
  void FreeQuery(TQRVQueryManager* Query) {
    std::erase_if(Queries, [Query](const std::unique_ptr<TQRVQueryManager>& Q) { return Q.get() == Query; });
  }

  // Column Name of every row of Cursor from the first, as text ("" for
  // NULL).
  static std::vector<std::u16string> ColumnTexts(TQRVCursor& Cursor, const std::u16string& Name) {
    std::vector<std::u16string> Texts;
    std::unique_ptr<TQRVCursorRow> Row = Cursor.CreateRow(true);
    TQRVCursorColumn* Column = static_cast<TQRVCursorColumn*>(Cursor.CursorColumns().FindByName(Name, true));
    const int32_t Position = Column->SourceColumn()->Position();
    for (Cursor.First(); !Cursor.EoF(); Cursor.Next()) {
      Cursor.LoadCurrentRow(*Row);
      TQRVValue* Value = Row->Values().Items(Position);
      Texts.push_back(Value->Null() ? std::u16string() : Value->AsString());
    }
    return Texts;
  }

  TQRVTableManager* TableManagerOf(const std::u16string& Name) {
    auto* Table = static_cast<TQRVBaseTable*>(M->Catalog()->DefaultSchema()->Tables().FindByName(Name, true));
    return static_cast<TQRVTableManager*>(M->TableManagers()->Get(Table, false));
  }

  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager* M = nullptr;
  TQRVLocalExprEvaluator* Evaluator = nullptr;
  std::unique_ptr<TQRVEvaluatorContextScope> Scope;
  std::vector<TQRVLocalSessionManager*> OtherSessions;
  std::vector<std::unique_ptr<QmSessionQuery>> Compiled;
  std::vector<std::unique_ptr<TQRVQueryManager>> Queries;
};

// A query manager whose one source the test walks: a plain cursor on the
// first FROM table, each row made the evaluator's current row so that the
// select list reads it. Steps counts the rows handed out.
class PositionedQueryManager : public TQRVQueryManager {
 public:
  using TQRVQueryManager::TQRVQueryManager;
  ~PositionedQueryManager() override { Close(); }

  // Opens the source cursor and lists the table as referenced.
  void Prepare() override {
    const TQRVExprToken* From = Tokens()->ArgumentTokens(QuerySlot::From);
    const std::u16string Name = From->ArgumentTokens(0)->Name();
    auto* Database = dynamic_cast<TQRVLocalDatabaseManager*>(Context().DatabaseManager());
    Source.reset(dynamic_cast<TQRVLocalCursor*>(Database->OpenTable(u"", Name, true, false)));
    Row = Source->CreateRow(false);
    AddReferencedTableManager(this, dynamic_cast<TQRVTableManager*>(Source->TableManager()));
    StoreSourceUpdateCounter();
  }
  void Close() {
    Row.reset();
    Source.reset();
  }
  // Scripted driver row count (-1: the cursor's).
  int32_t DriverRowCount = -1;
  int32_t Steps = 0;

 protected:
  bool SourceFirstRow(bool, bool&) override {
    Source->First();
    return Load();
  }
  bool SourceNextRow(bool, bool&) override {
    Source->Next();
    return Load();
  }
  int32_t SourceDriverRowNumber() override { return Source->RowNumber(); }
  int32_t SourceDriverRowCount() override { return DriverRowCount >= 0 ? DriverRowCount : Source->RowCount(); }

 private:
  bool Load() {
    if (Source->EoF()) return false;
    Source->LoadCurrentRow(*Row);
    // Also in the template, so that a continued generation (a new copy of
    // it) reads the row the last one stopped on.
    FContext->SetCurrentRowValues(&Row->Values());
    FEvaluator->Context()->SetCurrentRowValues(&Row->Values());
    ++Steps;
    return true;
  }

  std::unique_ptr<TQRVLocalCursor> Source;
  std::unique_ptr<TQRVCursorRow> Row;
};

// Every row of the cursor, its visible columns joined by "|" (NULL for
// NULL).
inline std::vector<std::string> CursorTextRows(TQRVCursor& Cursor) {
  std::vector<std::string> Rows;
  std::unique_ptr<TQRVCursorRow> Row = Cursor.CreateRow(true);
  TQRVCursorColumns& Columns = Cursor.CursorColumns();
  for (Cursor.First(); !Cursor.EoF(); Cursor.Next()) {
    Cursor.LoadCurrentRow(*Row);
    std::string Text;
    for (int32_t I = 0; I < Columns.Count(); ++I) {
      TQRVValue* Value = Row->Values().Items(Columns.GetCursorColumn(I)->SourceColumn()->Position());
      if (I > 0) Text += '|';
      Text += Value->Null() ? std::string("NULL") : test::Utf8(Value->AsString());
    }
    Rows.push_back(Text);
  }
  return Rows;
}

}  // namespace qrv::qmtest
