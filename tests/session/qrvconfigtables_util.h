// What the tests of the Configuration tables share: sessions of the
// administration fixture, the rows of a Configuration table read through
// a cursor as maps of column name to text (NULL columns are absent), a
// user "Carol" who is no administrator, and a session subclass that picks
// the stores and migrator the tables list.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvuser.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "qrvlocaladmin_util.h"

namespace qrv::test {

using ConfigRow = std::map<std::u16string, std::u16string>;

// A session whose listing selections a test sets directly.
class SelectingSession : public TQRVLocalSessionManager {
 public:
  using TQRVLocalSessionManager::TQRVLocalSessionManager;
  void Select(const std::u16string& Backups, const std::u16string& Files, const std::u16string& Updates,
              const std::u16string& Migrator) {
    SetSelectedStores(Backups, Files, Updates, Migrator);
    if (ConfigDatabaseManager() != nullptr) ConfigurationChanged();
  }
};

class ConfigTablesTest : public AdminTest {
 protected:
  // A selecting session logged in as User.
  SelectingSession* Selecting(const std::u16string& User = u"Administrator",
                              const std::u16string& Password = u"KTVPrimary") {
    auto* S = CreateSessionManager<SelectingSession>(Engine.get(), false, true);
    S->Open(u"host:77", u"Sel" + std::u16string(1, char16_t(u'0' + ++FSelecting)), u"Selecting");
    S->Login(User, Password);
    return S;
  }

  // Every row of Configuration.<Table> as S reads it now.
  static std::vector<ConfigRow> ReadConfig(TQRVLocalSessionManager& S, const std::u16string& Table) {
    auto& Manager = dynamic_cast<TQRVLocalDatabaseManager&>(*S.ConfigDatabaseManager());
    std::unique_ptr<TQRVCursor> C(Manager.OpenTable(u"", Table, true, false));
    std::vector<ConfigRow> Rows;
    auto Row = C->CreateRow(false);
    TQRVColumns& Columns = C->Columns();
    for (C->First(); !C->EoF(); C->Next()) {
      C->LoadCurrentRow(*Row);
      ConfigRow Values;
      for (int32_t I = 1; I < Columns.Count(); ++I) {
        TQRVValue& Value = *Row->Values().Items(I);
        if (!Value.Null()) Values[Columns.Objects(I)->Name()] = Value.AsString();
      }
      Rows.push_back(std::move(Values));
    }
    return Rows;
  }
  // One column of every row, in row order ("<null>" for NULL).
  static std::vector<std::u16string> ConfigColumn(const std::vector<ConfigRow>& Rows, const std::u16string& Name) {
    std::vector<std::u16string> Result;
    for (const ConfigRow& Row : Rows) {
      auto It = Row.find(Name);
      Result.push_back(It == Row.end() ? u"<null>" : It->second);
    }
    return Result;
  }
  static std::u16string Cell(const ConfigRow& Row, const std::u16string& Name) {
    auto It = Row.find(Name);
    return It == Row.end() ? u"<null>" : It->second;
  }
  // The registered table of the session's Configuration database.
  static TQRVBaseTable& ConfigTable(TQRVLocalSessionManager& S, const std::u16string& Name) {
    auto& Manager = dynamic_cast<TQRVLocalDatabaseManager&>(*S.ConfigDatabaseManager());
    return *static_cast<TQRVBaseTable*>(Manager.Catalog()->DefaultSchema()->Tables().FindByName(Name, true));
  }

  // The user Carol with her password, holding Public as every user does.
  static TQRVUser* AddCarol(TQRVLocalSessionManager& Admin) {
    TQRVUser* Carol = AddUser(Admin, u"Carol", u"CarolPassword");
    Admin.ConfigManager()->BeginUpdate();
    Carol->GrantRole(Admin.CurrentUser(), Admin.Config()->PublicRole());
    Admin.ConfigManager()->EndUpdate();
    return Carol;
  }

 private:
  int32_t FSelecting = 0;
};

}  // namespace qrv::test
