// What the administration tests share: a local session with its status
// texts and log lines recorded, databases and tables made through the
// administration calls, and the files of a folder with their bytes.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "helpers/qrvvostrel.h"
#include "qrvlocalsession_fixture.h"
#include "session/qrvlocaldb.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv::test {

class AdminTest : public LocalSessionTest {
 protected:
  // A logged-in session whose status texts and log lines are recorded.
  TQRVLocalSessionManager* Admin(const std::u16string& User = u"Administrator",
                                 const std::u16string& Password = u"KTVPrimary") {
    TQRVLocalSessionManager* S = OpenSession(u"S" + std::u16string(1, char16_t(u'0' + ++FSessions)));
    Record(*S);
    S->Login(User, Password);
    return S;
  }
  void Record(TQRVLocalSessionManager& S) {
    S.SetOnStatusMessage([this](const std::u16string& Msg) { Statuses.push_back(Msg); });
    S.SetOnLogMessage([this](const std::u16string& Msg) { LogLines.push_back(Msg); });
  }

  // A store of the configuration; Path relative to the configuration's
  // folder unless it starts with "/".
  static TQRVStore* AddStore(TQRVLocalSessionManager& S, const std::u16string& Name, const std::u16string& StorePath,
                             int32_t StoreType = 1) {
    return AddConfigStore(S, Name, StoreType, [&](TQRVStore& Store) { Store.SetPath(StorePath); });
  }
  // CREATE DATABASE Name with Path (relative to the configuration).
  static TQRVDatabaseContainer* CreateDatabase(TQRVLocalSessionManager& S, const std::u16string& Name,
                                               const std::u16string& DatabasePath) {
    TQRVDatabaseContainer* D = S.BeginCreateDatabase(Name);
    try {
      D->SetPath(DatabasePath);
      S.EndCreateDatabase(D);
    } catch (...) {
      S.CancelCreateDatabase(D);
      throw;
    }
    return D;
  }
  static TQRVLocalDatabaseManager& OpenDatabase(TQRVLocalSessionManager& S, const std::u16string& Name) {
    return dynamic_cast<TQRVLocalDatabaseManager&>(*S.OpenDatabase(Name, ltShared));
  }
  // CREATE TABLE Name shaped like "VideoList".
  static TQRVBaseTable* CreateTable(TQRVLocalDatabaseManager& M, const std::u16string& Name,
                                    bool Encrypted = false) {
    TQRVBaseTable* T = M.BeginCreateTable(Name);
    try {
      FillVideoList(*T);
      T->SetEncrypted(Encrypted);
      M.EndCreateTable(T);
    } catch (...) {
      M.CancelCreateTable(T);
      throw;
    }
    return T;
  }
  static TQRVBaseTable* FindTable(TQRVLocalDatabaseManager& M, const std::u16string& Name) {
    TQRVCatalog& C = *M.Catalog();
    return C.FindTable(*C.DefaultSchema(), Name, nullptr, false, true);
  }
  // The table's manager opened (files made when missing) and closed.
  static TQRVTableManager& OpenTable(TQRVLocalDatabaseManager& M, TQRVBaseTable* Table) {
    return *static_cast<TQRVTableManager*>(M.TableManagers()->Open(Table, ltShared));
  }
  static void CloseTable(TQRVTableManager& Manager) { Manager.Close(false, true, true); }
  static int32_t Rows(TQRVTableManager& Manager) {
    TQRVTableReadScope Scope(Manager);
    Manager.CheckForChanges(false);
    return Manager.GetRowCount();
  }

  // Deletes the live row Number of the table through its manager.
  static void DeleteRowNumber(TQRVTableManager& T, int32_t Number) {
    std::unique_ptr<TQRVRowsetRow> Row = T.CreateNewRow();
    auto Values = Create<TQRVRowsetRowValues>(T.GetRowsetManager());
    {
      TQRVTableReadScope Scope(T);
      T.CheckForChanges(false);
      if (!T.ReadRowByNumber(Number, *Row)) throw Exception(u"No live row to delete");
    }
    Values->SetRow(Row.get());
    int32_t Counter = 0;
    T.DeleteRow(*Values, Number, Row->Version(), Counter);
    Values->SetRow(nullptr);
  }
  // Row Number of a VideoList table takes another row's key, behind the
  // index's back: a table that verifies with findings.
  static void ForceVideoKey(TQRVLocalDatabaseManager& M, const std::u16string& TableName, int32_t Number,
                            const std::u16string& NewKey) {
    TQRVTableManager& T = OpenTable(M, FindTable(M, TableName));
    TQRVRowsetManager& Rows = *T.GetRowsetManager();
    {
      TQRVBufferHold<TQRVRowsetRow> Row(Rows, Rows.GetRow(Number, false, ReadDirectionNone, 1));
      auto Values = Create<TQRVRowsetRowValues>(&Rows);
      Values->SetRow(Row.Get());
      Values->Items(T.Table()->Columns().FindByName(u"VideoKey", true)->Position())->SetAsString(NewKey);
      Values->SetRow(nullptr);
      Row->SetModified(true);
    }
    T.MarkFilesModified();
    T.Flush();
    CloseTable(T);
  }
  // A store Name in folder StorePath with its default privileges.
  static TQRVStore* AddAdminStore(TQRVLocalSessionManager& S, const std::u16string& Name,
                                  const std::u16string& StorePath) {
    S.ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = S.Config()->Stores().CreateOwnedObject(S.CurrentUser());
    auto* Store = static_cast<TQRVStore*>(New.get());
    Store->SetName(Name);
    Store->SetPath(StorePath);
    Store->SetLockSlot(S.Config()->GetNewStoreLockSlot());
    Store->GrantDefaultPrivileges();
    S.Config()->Stores().Add(std::move(New));
    S.ConfigManager()->EndUpdate();
    return Store;
  }
  // Grants (or revokes) Number on table T of database Name to the user or
  // role Grantee, in the catalog, the database closed again.
  static void ChangeTableGrant(TQRVLocalSessionManager& S, const std::u16string& Name,
                               const std::u16string& Grantee, int32_t Number, bool Granting = true) {
    TQRVLocalDatabaseManager& M = OpenDatabase(S, Name);
    M.CatalogManager()->BeginUpdate();
    TQRVBaseTable* T = FindTable(M, u"T");
    auto* To = static_cast<TQRVAuthorization*>(S.Config()->Authorizations().FindByName(Grantee, true));
    if (Granting)
      T->GrantPrivilege(S.CurrentUser(), To, Number);
    else
      T->RevokePrivilege(To, Number);
    M.CatalogManager()->EndUpdate();
    TQRVDatabaseManager* Closing = &M;
    S.CloseDatabase(Closing);
  }

  // Every file under Folder (relative names) with its bytes.
  std::map<std::string, std::string> Files(const std::string& Folder) const {
    std::map<std::string, std::string> Result;
    const std::filesystem::path Root(Native(Folder));
    if (!std::filesystem::exists(Root)) return Result;
    for (const auto& E : std::filesystem::recursive_directory_iterator(Root))
      if (E.is_regular_file())
        Result[std::filesystem::relative(E.path(), Root).string()] =
            ReadText(Folder + "/" + std::filesystem::relative(E.path(), Root).string());
    return Result;
  }
  static std::vector<std::string> Names(const std::map<std::string, std::string>& Listing) {
    std::vector<std::string> Result;
    for (const auto& [Name, Bytes] : Listing) Result.push_back(Name);
    return Result;
  }
  void MakeReadOnly(const std::string& Name) const { ::chmod(Native(Name).c_str(), 0444); }
  bool Exists(const std::string& Name) const { return std::filesystem::exists(Native(Name)); }

  std::vector<std::u16string> Statuses;
  std::vector<std::u16string> LogLines;

 private:
  int32_t FSessions = 0;
};

// CREATE INDEX Name ON Table (Column): Begin, the index filled, End; a
// failure cancels the creation.
inline TQRVIndex* NewIndex(TQRVLocalDatabaseManager& M, const std::u16string& Table, const std::u16string& Name,
                           const std::u16string& Column = u"Name") {
  TQRVVirtualTable* Owner = nullptr;
  TQRVIndex* Index = M.BeginCreateIndex(Table, Owner, Name);
  try {
    Index->SetIndexType(itIndex);
    std::unique_ptr<TQRVConfigObject> Key = Index->IndexColumns().GetNewObject();
    static_cast<TQRVIndexColumn*>(Key.get())
        ->SetSourceColumn(static_cast<TQRVColumn*>(Owner->Columns().FindByName(Column, true)));
    Index->IndexColumns().Add(std::move(Key));
    M.EndCreateIndex(Owner, Index);
  } catch (...) {
    M.CancelCreateIndex(Owner, Index);
    throw;
  }
  return Index;
}

}  // namespace qrv::test
