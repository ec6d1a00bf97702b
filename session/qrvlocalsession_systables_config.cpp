// Filling the Configuration tables of users, roles, databases and stores
// with the grants on them: each lists what the reading user may see.
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocaldb_information.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvtablefile_guard.h"

namespace qrv {

namespace {

void SetConfigObjectScripts(TQRVInformationRow& Row, TQRVConfigObject& Object) {
  Row.TextWhenSet(u"CreateSQL", Object.GetCreateSQL(true, false));
  Row.TextWhenSet(u"DropSQL", Object.GetDropSQL(true, false));
}

void SetDescriptionAndAttributes(TQRVInformationRow& Row, TQRVLockableConfigObject& Object) {
  Row.TextWhenSet(u"Description", Object.Description());
  Row.TextWhenSet(u"Attributes", Object.Attributes());
}

// The session's own system databases are no database a user works with.
bool ListedDatabase(const TQRVDatabaseContainer& Database) {
  // Names are compared without case, so a database named configuration or __CURSOR__CACHE is left
  // out too.
  return !TextEqualsNoCase(Database.Name(), u"Configuration") &&
         !TextEqualsNoCase(Database.Name(), u"__Cursor__Cache");
}

// Administrators see every user; anyone else only himself.
bool ListedUser(const TQRVInformationViewer& Viewer, const TQRVUser& User) {
  // A viewer that is no administrator and has no user matches nobody, so the Users table is then
  // empty; the name test ignores case.
  if (Viewer.Administrator()) return true;
  return Viewer.User() != nullptr && TextEqualsNoCase(User.Name(), Viewer.User()->Name());
}

}  // namespace

void TQRVLocalSessionManager::LoadUsersTable(TQRVTableManager& TableManager) {
  // The viewer is built once per load and decides every row's visibility below.
  TQRVInformationViewer Viewer(Config(), ConfigurationViewer());
  // Read once before the loop, so every row of one load shows or leaves out the Password column
  // alike.
  const bool ShowPasswords = Settings()->ShowPasswords();
  TQRVUsers& Users = Config()->Users();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Users.Count(); ++I) {
    TQRVUser& User = *Users.GetUser(I);
    if (!ListedUser(Viewer, User)) continue;
    Row.Begin();
    Row.Text(u"Name", User.Name());
    if (ShowPasswords) Row.Text(u"Password", User.Password());
    // A stamp of 0 counts as never changed and leaves the column out rather than writing a zero
    // timestamp.
    if (User.PasswordChanged() != 0) Row.TimeStamp(u"PasswordLastChanged", User.PasswordChanged());
    SetDescriptionAndAttributes(Row, User);
    SetConfigObjectScripts(Row, User);
    Row.Post();
  }
}

// Administrators see every role; anyone else sees only the roles granted to his own user, and a
// viewer with no user sees none.
void TQRVLocalSessionManager::LoadRolesTable(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(Config(), ConfigurationViewer());
  TQRVRoles& Roles = Config()->Roles();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Roles.Count(); ++I) {
    TQRVRole& Role = *Roles.GetRole(I);
    // HasBeenGrantedRole is asked of the viewer's user, not of the role, so it decides whether a
    // role granted to someone else stays hidden.
    if (!Viewer.Administrator() && (Viewer.User() == nullptr || !Viewer.User()->HasBeenGrantedRole(&Role))) continue;
    Row.Begin();
    Row.Text(u"Name", Role.Name());
    SetDescriptionAndAttributes(Row, Role);
    SetConfigObjectScripts(Row, Role);
    Row.Post();
  }
}

// Grants are listed per user, so the Users table's visibility rule holds here: a non-administrator
// sees only the roles granted to himself.
void TQRVLocalSessionManager::LoadUserRolesTable(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(Config(), ConfigurationViewer());
  TQRVUsers& Users = Config()->Users();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Users.Count(); ++I) {
    TQRVUser& User = *Users.GetUser(I);
    if (!ListedUser(Viewer, User)) continue;
    TQRVUserRoles& Granted = User.UserRoles();
    for (int32_t R = 0; R < Granted.Count(); ++R) {
      TQRVUserRole& Grant = *Granted.GetUserRole(R);
      Row.Begin();
      // Name is the role and GrantedTo the owning user, so a role granted to three visible users
      // gives three rows with the same Name.
      Row.Text(u"Name", Grant.Role()->Name());
      Row.Text(u"GrantedTo", User.Name());
      Row.Text(u"GrantedBy", Grant.GrantedByName());
      // The grant is a configuration object of its own, so its scripts are its own GRANT and
      // REVOKE text, not the role's.
      SetConfigObjectScripts(Row, Grant);
      Row.Post();
    }
  }
}

void TQRVLocalSessionManager::LoadDatabasesTable(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(Config(), ConfigurationViewer());
  const bool ShowCatalogInfo = Settings()->ShowCatalogInfo();
  TQRVDatabaseContainers& Databases = Config()->Databases();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Databases.Count(); ++I) {
    auto& Database = static_cast<TQRVDatabaseContainer&>(*Databases.Objects(I));
    // The system databases and any the viewer may not see are both skipped; the Database
    // Privileges table applies the same two tests.
    if (!ListedDatabase(Database) || !Viewer.Sees(Database)) continue;
    Row.Begin();
    Row.Text(u"Name", Database.Name());
    SetDescriptionAndAttributes(Row, Database);
    // System databases leave the Path column out.
    if (!Database.SystemObject()) Row.TextWhenSet(u"Path", Database.Path());
    Row.Boolean(u"InMemory", Database.InMemory());
    Row.Boolean(u"EncryptedCatalog", Database.EncryptedCatalog());
    Row.TextWhenSet(u"DefaultCollation", GetCollationName(static_cast<uint32_t>(Database.DefaultCollation())));
    if (ShowCatalogInfo) {
      // Reading the figures must leave the session as it was: a manager
      // made only for them goes again, and a database that has no files
      // yet gets none.
      const bool HadManager = Database.ManagerHandle() != 0;
      // Declared before GetDatabaseManager, so a manager made here is removed even when getting it
      // or reading its figures throws.
      TQRVFinally Forget([&] {
        if (!HadManager) RemoveDatabaseManager(Database);
      });
      // A manager that is not a local database manager gives no catalog columns, but the Forget
      // guard still runs.
      auto* Manager = dynamic_cast<TQRVLocalDatabaseManager*>(GetDatabaseManager(Database));
      if (Manager != nullptr) {
        const Currency Version = Manager->GetCatalogVersion();
        // 0: nothing stored to read the figures from.
        if (Version.Value != 0) {
          // Character set 1 reads as Unicode; any other value is shown as ANSI.
          Row.Text(u"CatalogCharacterSet", Manager->GetCatalogCharacterSet() == 1 ? u"Unicode" : u"ANSI");
          Row.Version(u"CatalogVersion", Version);
        }
      }
    }
    SetConfigObjectScripts(Row, Database);
    Row.Post();
  }
}

void TQRVLocalSessionManager::LoadDatabasePrivilegesTable(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(Config(), ConfigurationViewer());
  TQRVDatabaseContainers& Databases = Config()->Databases();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Databases.Count(); ++I) {
    auto& Database = static_cast<TQRVDatabaseContainer&>(*Databases.Objects(I));
    if (!ListedDatabase(Database) || !Viewer.Sees(Database)) continue;
    // Each visible database's grants become rows keyed by its name; LoadInformationPrivileges is
    // handed the viewer as well, so which grants appear is its decision.
    LoadInformationPrivileges(Row, Viewer, Database.Name(), Database.Privileges());
  }
}

void TQRVLocalSessionManager::LoadStoresTable(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(Config(), ConfigurationViewer());
  TQRVStores& Stores = Config()->Stores();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Stores.Count(); ++I) {
    auto& Store = static_cast<TQRVStore&>(*Stores.Objects(I));
    // A store hidden from the viewer adds no row at all, whatever its type.
    if (!Viewer.Sees(Store)) continue;
    // A remote store's credentials (and its CREATE text, which spells them
    // out) reach the remote engine: only administrators see them. Public
    // holds Select on every store, so visibility alone would hand them to
    // every user.
    const bool Credentials = Viewer.Administrator();
    Row.Begin();
    Row.Text(u"Name", Store.Name());
    SetDescriptionAndAttributes(Row, Store);
    // Type 2 is the remote kind, the same test OpenStore uses to refuse remote stores when only
    // local ones are wanted.
    const bool Remote = Store.StoreType() == 2;
    if (Remote) {
      Row.Text(u"Type", u"Remote");
      // Connection columns such as host, port and user name go to every viewer who sees the store;
      // only Password, Signature and EncryptionPassword wait on Credentials.
      Row.TextWhenSet(u"Address", Store.Address());
      Row.TextWhenSet(u"Host", Store.HostName());
      Row.Integer(u"Port", Store.Port());
      Row.TextWhenSet(u"Service", Store.Service());
      Row.TextWhenSet(u"UserName", Store.UserName());
      if (Credentials) Row.TextWhenSet(u"Password", Store.Password());
      Row.TextWhenSet(u"RemoteStore", Store.RemoteStore());
      if (Credentials) Row.TextWhenSet(u"Signature", Store.Signature());
      Row.Boolean(u"Encrypted", Store.Encrypted());
      if (Credentials) Row.TextWhenSet(u"EncryptionPassword", Store.EncryptionPassword());
      Row.Integer(u"Compression", Store.Compression());
      Row.Integer(u"Timeout", Store.Timeout());
      Row.Boolean(u"Ping", Store.Ping());
      Row.Integer(u"PingInterval", Store.PingInterval());
    } else {
      Row.Text(u"Type", u"Local");
      // Local system stores leave Path out, as system databases do.
      if (!Store.SystemObject()) Row.TextWhenSet(u"Path", Store.Path());
    }
    // Without credentials a remote store gets DropSQL alone, since the CREATE text would spell the
    // credentials out; local stores, and remote ones for administrators, get both scripts.
    if (Remote && !Credentials)
      Row.TextWhenSet(u"DropSQL", Store.GetDropSQL(true, false));
    else
      SetConfigObjectScripts(Row, Store);
    Row.Post();
  }
}

void TQRVLocalSessionManager::LoadStorePrivilegesTable(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(Config(), ConfigurationViewer());
  TQRVStores& Stores = Config()->Stores();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Stores.Count(); ++I) {
    auto& Store = static_cast<TQRVStore&>(*Stores.Objects(I));
    if (!Viewer.Sees(Store)) continue;
    // Store grants are keyed by store name; the same Sees test as the Stores table keeps both
    // tables to one set of stores.
    LoadInformationPrivileges(Row, Viewer, Store.Name(), Store.Privileges());
  }
}

}  // namespace qrv
