// What the Information-schema tests share: an administrator's session
// with the database "Info" open, a user "Bob" who may open it, and the
// rows of an Information table read through a cursor as maps of column
// name to text (NULL columns are absent).
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvprivileged.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvuser.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "qrvlocaladmin_util.h"

namespace qrv::test {

using InformationRow = std::map<std::u16string, std::u16string>;

class InformationTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    S = Admin();
    CreateDatabase(*S, u"Info", u"info");
    M = &OpenDatabase(*S, u"Info");
  }
  void TearDown() override {
    Cursors.clear();
    AdminTest::TearDown();
  }

  // Every row of Information.<Table> as M's session reads it now.
  std::vector<InformationRow> Read(TQRVLocalDatabaseManager& Manager, const std::u16string& Table) {
    std::unique_ptr<TQRVCursor> C(Manager.OpenTable(u"Information", Table, true, false));
    std::vector<InformationRow> Rows;
    auto Row = C->CreateRow(false);
    TQRVColumns& Columns = C->Columns();
    for (C->First(); !C->EoF(); C->Next()) {
      C->LoadCurrentRow(*Row);
      InformationRow Values;
      for (int32_t I = 1; I < Columns.Count(); ++I) {
        TQRVValue& Value = *Row->Values().Items(I);
        if (!Value.Null()) Values[Columns.Objects(I)->Name()] = Value.AsString();
      }
      Rows.push_back(std::move(Values));
    }
    return Rows;
  }
  std::vector<InformationRow> Read(const std::u16string& Table) { return Read(*M, Table); }
  // One column of every row, in row order.
  static std::vector<std::u16string> Column(const std::vector<InformationRow>& Rows, const std::u16string& Name) {
    std::vector<std::u16string> Result;
    for (const InformationRow& Row : Rows) {
      auto It = Row.find(Name);
      Result.push_back(It == Row.end() ? u"<null>" : It->second);
    }
    return Result;
  }
  // The rows whose column Name holds Value.
  static std::vector<InformationRow> Where(const std::vector<InformationRow>& Rows, const std::u16string& Name,
                                           const std::u16string& Value) {
    std::vector<InformationRow> Result;
    for (const InformationRow& Row : Rows) {
      auto It = Row.find(Name);
      if (It != Row.end() && It->second == Value) Result.push_back(Row);
    }
    return Result;
  }
  TQRVBaseTable* InformationTable(TQRVLocalDatabaseManager& Manager, const std::u16string& Name) {
    return static_cast<TQRVBaseTable*>(Manager.Catalog()->InformationSchema()->Tables().FindByName(Name, true));
  }

  // The user Bob, holding the Public role as every user does, who may
  // open "Info" and nothing else yet.
  TQRVUser* AddBob() {
    TQRVUser* Bob = AddUser(*S, u"Bob", u"BobPassword");
    S->ConfigManager()->BeginUpdate();
    Bob->GrantRole(S->CurrentUser(), S->Config()->PublicRole());
    static_cast<TQRVDatabaseContainer*>(S->Config()->Databases().FindByName(u"Info", true))
        ->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
    S->ConfigManager()->EndUpdate();
    return Bob;
  }
  // Grants Privilege on Object (an object of M's catalog) to GrantTo.
  void Grant(TQRVPrivilegedConfigObject& Object, TQRVAuthorization* GrantTo, int32_t Privilege) {
    M->CatalogManager()->BeginUpdate();
    Object.GrantPrivilege(S->CurrentUser(), GrantTo, Privilege);
    M->CatalogManager()->EndUpdate();
  }

  // Takes back what every object grants the Public role, so that only
  // explicit grants make it visible.
  void Seal(std::initializer_list<TQRVPrivilegedConfigObject*> Objects) {
    M->CatalogManager()->BeginUpdate();
    for (TQRVPrivilegedConfigObject* Object : Objects) Object->RevokeAllPrivileges(S->Config()->PublicRole());
    M->CatalogManager()->EndUpdate();
  }

  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager* M = nullptr;
  std::vector<std::unique_ptr<TQRVCursor>> Cursors;
};

}  // namespace qrv::test
