/*
 * The database container, a privileged configuration object that holds a database's path,
 * in-memory flag, encrypted-catalog flag, session cap and default collation, and writes them to
 * its stream record in that order with version gates on read. Lock, transaction-lock and
 * transaction calls reach the base object and then the Default schema of the attached catalog, and
 * are undone in reverse order. Renames and drops of configuration objects are carried into the
 * Default schema's tables, views, procedures and functions inside the configuration's catalog
 * update bracket. Dependency collection runs inside a read bracket. The collection caps the count
 * of databases and creates containers with or without an owning user.
 */
#include "catalog/qrvdatabase.h"

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvview.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

// EncryptedCatalog is in records written after 1.06, DefaultCollation
// from 2.04 on.
constexpr Currency EncryptedCatalogAfter = Currency::FromRaw(10600);
constexpr Currency DefaultCollationVersion = Currency::FromRaw(20400);
// The cap that GetMaxCount reports for the database collection.
constexpr int32_t MaxDatabaseCount = 4096;

const TQRVConfigObjectsClass DatabasesClass{u"Databases"};
const TQRVConfigObjectsClass DatabasePrivilegesClass{u"DatabasePrivileges"};

}  // namespace

TQRVDatabaseContainer::TQRVDatabaseContainer(TQRVConfig* OwnerConfig) : TQRVPrivilegedConfigObject(OwnerConfig) {}

// Only this constructor sets the session cap to 4096; the other leaves the member's own initial
// value, which Load later overwrites from the record.
TQRVDatabaseContainer::TQRVDatabaseContainer(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser)
    : TQRVPrivilegedConfigObject(OwnerConfig, OwnerUser), FMaxSessionCount(4096) {}

void TQRVDatabaseContainer::SetPath(std::u16string_view Value) { SetField(FPath, Value); }

void TQRVDatabaseContainer::SetInMemory(bool Value) { SetField(FInMemory, Value); }

// UpdateCatalog calls this when a catalog is attached but has no Default schema, so the catalog
// change cannot proceed.
void TQRVDatabaseContainer::RaiseCatalogNotReadError() const {
  RaiseMetadataError(u"The catalog was not read properly", 0, 0);
  // An override that returns must still stop the caller.
  TQRVConfigObject::RaiseMetadataError(u"The catalog was not read properly", 0, 0);
}

std::u16string TQRVDatabaseContainer::GetTypeName() const { return u"database"; }

TQRVSchema* TQRVDatabaseContainer::DefaultSchema() const {
  return FCatalog != nullptr ? FCatalog->DefaultSchema() : nullptr;
}

namespace {

// The collections of the Default schema whose members may name a
// configuration object, in the order they are asked.
template <class F>
void ForCatalogObjects(TQRVSchema& Schema, F&& Fn) {
  Fn(static_cast<TQRVConfigObjects&>(Schema.Tables()));
  Fn(static_cast<TQRVConfigObjects&>(Schema.Views()));
  Fn(static_cast<TQRVConfigObjects&>(Schema.Procedures()));
  Fn(static_cast<TQRVConfigObjects&>(Schema.Functions()));
}

}  // namespace

void TQRVDatabaseContainer::AddDependentTo(TQRVConfigObject& Object) {
  TQRVPrivilegedConfigObject::AddDependentTo(Object);
  if (Config() == nullptr) return;
  TQRVCatalogForwardingScope Forwarding(Config());
  // The read bracket begins before the guard exists, so a failed begin is never matched by an end.
  Config()->DoBeginReadCatalog(*this);
  // The guard ends the read bracket on every exit after the begin, including the early return and
  // exceptions from the collections. A failure while ending is swallowed so that a destructor
  // never throws during unwinding.
  struct TEndRead {
    TQRVDatabaseContainer& Database;
    ~TEndRead() {
      try {
        Database.Config()->DoEndReadCatalog(Database);
      } catch (...) {
      }
    }
  } EndRead{*this};
  // A database whose catalog no session has brought in (a model without
  // the session layer, the built-in databases) has nothing inside that
  // could name the object.
  TQRVSchema* Schema = DefaultSchema();
  if (Schema == nullptr) return;
  ForCatalogObjects(*Schema, [&](TQRVConfigObjects& C) { C.AddDependentTo(Object); });
}

namespace {

// Runs Change on the attached catalog inside the configuration's update
// bracket. A database whose catalog the bracket left detached holds
// nothing (it was never created) and is passed over. Any other failure
// cancels that catalog's update and propagates: a drop or rename of a user
// that could not reach every catalog must fail, or a later user of the
// name would inherit what the catalog still names.
template <class F>
void UpdateCatalog(TQRVDatabaseContainer& Database, F&& Change) {
  TQRVConfig* Config = Database.Config();
  if (Config == nullptr) return;
  TQRVCatalogForwardingScope Forwarding(Config);
  Config->DoBeginUpdateCatalog(Database);
  // This becomes true once the end bracket is called; from then on a failure must not also trigger
  // a cancel.
  bool Ending = false;
  try {
    TQRVCatalog* Catalog = Database.Catalog();
    if (Catalog != nullptr) {
      if (Catalog->DefaultSchema() == nullptr) Database.RaiseCatalogNotReadError();
      // Not every entry marks its catalog when it changes (a grant entry
      // marks the configuration it resolves names in), but every change
      // moves the model generation: that is what says the file is due.
      const uint64_t Generation = Config->ModelGeneration();
      Change(*Catalog->DefaultSchema());
      // Example: the generation is 7 before the change and 8 after, so the catalog is marked
      // modified. When the generation is unchanged, the catalog's flag is left as it was.
      if (Config->ModelGeneration() != Generation) Catalog->SetModified(true);
    }
    // The end bracket cancels its own update when the write fails.
    Ending = true;
    Config->DoEndUpdateCatalog(Database);
  } catch (...) {
    // A cancel runs only for failures before the end bracket. A failure of the cancel itself is
    // swallowed so that the original exception is the one rethrown.
    if (!Ending) {
      try {
        Config->DoCancelUpdateCatalog(Database);
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace

void TQRVDatabaseContainer::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  // The base object updates its own references first, then every attached catalog is updated. A
  // failure in a catalog propagates to the caller after the base has already changed.
  TQRVPrivilegedConfigObject::RenameReference(Object, NewName);
  UpdateCatalog(*this, [&](TQRVSchema& Schema) {
    ForCatalogObjects(Schema, [&](TQRVConfigObjects& C) { C.RenameReference(Object, NewName); });
  });
}

void TQRVDatabaseContainer::DropReference(TQRVConfigObject& Object) {
  // Same order as the rename: own references first, then the Default schema's collections inside
  // the update bracket.
  TQRVPrivilegedConfigObject::DropReference(Object);
  UpdateCatalog(*this, [&](TQRVSchema& Schema) {
    ForCatalogObjects(Schema, [&](TQRVConfigObjects& C) { C.DropReference(Object); });
  });
}

void TQRVDatabaseContainer::Lock(TQRVLockType LockType) {
  // The database is locked before its schema and, in Unlock, released after it, so the outer lock
  // covers the whole time the inner one is held.
  TQRVPrivilegedConfigObject::Lock(LockType);
  if (TQRVSchema* Schema = DefaultSchema()) Schema->Lock(LockType);
}

void TQRVDatabaseContainer::Unlock(TQRVLockType LockType) {
  if (TQRVSchema* Schema = DefaultSchema()) Schema->Unlock(LockType);
  TQRVPrivilegedConfigObject::Unlock(LockType);
}

void TQRVDatabaseContainer::IncTransactionLockCount() {
  // The count rises on the database first and falls on it last, mirroring Lock and Unlock.
  TQRVPrivilegedConfigObject::IncTransactionLockCount();
  if (TQRVSchema* Schema = DefaultSchema()) Schema->IncTransactionLockCount();
}

void TQRVDatabaseContainer::DecTransactionLockCount() {
  if (TQRVSchema* Schema = DefaultSchema()) Schema->DecTransactionLockCount();
  TQRVPrivilegedConfigObject::DecTransactionLockCount();
}

void TQRVDatabaseContainer::StartTransaction() {
  // The transaction starts on the database before the schema and ends on the schema first.
  TQRVPrivilegedConfigObject::StartTransaction();
  if (TQRVSchema* Schema = DefaultSchema()) Schema->StartTransaction();
}

void TQRVDatabaseContainer::EndTransaction() {
  if (TQRVSchema* Schema = DefaultSchema()) Schema->EndTransaction();
  TQRVPrivilegedConfigObject::EndTransaction();
}
std::u16string TQRVDatabaseContainer::GetParentName() const { return {}; }
std::u16string TQRVDatabaseContainer::GetParentTypeName() const { return {}; }

int64_t TQRVDatabaseContainer::GetMemorySize() const {
  // The path is counted at two bytes per UTF-16 code unit. Other fields are left to the base size.
  return TQRVPrivilegedConfigObject::GetMemorySize() + static_cast<int64_t>(FPath.size()) * 2;
}

void TQRVDatabaseContainer::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVPrivilegedConfigObject::Assign(FromObject, CopyReferences);
  // When the source is not a database container, only the base fields are copied.
  if (const auto* From = dynamic_cast<const TQRVDatabaseContainer*>(&FromObject)) {
    FPath = From->FPath;
    FInMemory = From->FInMemory;
    FEncryptedCatalog = From->FEncryptedCatalog;
    FMaxSessionCount = From->FMaxSessionCount;
    FDefaultCollation = From->FDefaultCollation;
  }
}

// The field order must match Load. Save writes every field unconditionally, so a record always
// carries the current layout.
void TQRVDatabaseContainer::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVPrivilegedConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(FPath);
  Stream.WriteBoolean(FInMemory);
  Stream.WriteBoolean(FEncryptedCatalog);
  Stream.WriteInteger(FMaxSessionCount);
  Stream.WriteInteger(FDefaultCollation);
}

void TQRVDatabaseContainer::Load(TQRVMemoryStream& Stream) {
  TQRVPrivilegedConfigObject::Load(Stream);
  Stream.ReadString(FPath);
  FInMemory = Stream.ReadBoolean();
  // The test is strictly after 1.06, so a record of exactly 1.06 has no flag and reads as
  // unencrypted.
  FEncryptedCatalog = VersionAbove(EncryptedCatalogAfter) ? Stream.ReadBoolean() : false;
  FMaxSessionCount = Stream.ReadInteger();
  // The collation is read from 2.04 on inclusive; older records default to 0.
  FDefaultCollation = VersionAtLeast(DefaultCollationVersion) ? Stream.ReadInteger() : 0;
}

std::u16string TQRVDatabaseContainer::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  // Lines are separated by CRLF, the name is quoted with double quotes, and the path with single
  // quotes. Example: an in-memory database named Sales with no description or attributes gives
  // CREATE DATABASE "Sales", then IN MEMORY, then UNENCRYPTED CATALOG on separate lines.
  std::u16string Text = u"CREATE DATABASE " + QuoteText(Name(), u'"') + u"\r\n";
  Text += FInMemory ? std::u16string(u"IN MEMORY") : u"PATH " + QuoteText(FPath, u'\'');
  Text += FEncryptedCatalog ? u"\r\nENCRYPTED CATALOG" : u"\r\nUNENCRYPTED CATALOG";
  std::u16string Description = TrimSQLText(this->Description());
  if (!Description.empty()) Text += u"\r\nDESCRIPTION " + QuoteText(Description, u'\'');
  std::u16string AttributeText = TrimSQLText(Attributes());
  if (!AttributeText.empty()) Text += u"\r\nATTRIBUTES " + QuoteText(AttributeText, u'\'');
  return Text;
}

std::u16string TQRVDatabaseContainer::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP DATABASE " + QuoteText(Name(), u'"');
}

// The ranges are contiguous: shared and exclusive span 4096 to 8191, transaction spans 16789505 to
// 16793600, and read and write start right after, at 16793601. Any other type gets offset 0 with
// range 0.
int32_t TQRVDatabaseContainer::GetLockOffset(TQRVLockType LockType) const {
  switch (LockType) {
    case ltShared:
    case ltExclusive: return 4096;
    case ltRead:
    case ltWrite: return 16793601;
    case ltTransaction: return 16789505;
    default: return 0;
  }
}

int32_t TQRVDatabaseContainer::GetLockRange(TQRVLockType LockType) const {
  switch (LockType) {
    case ltShared:
    case ltExclusive:
    case ltTransaction: return 4096;
    case ltRead:
    case ltWrite: return 16777216;
    default: return 0;
  }
}

void TQRVDatabaseContainer::GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  // The full grant is all seven database privileges; the restricted one below grants Select alone.
  GrantEach(EffectiveUser, GrantTo, {PrivilegeSelect, PrivilegeCreate, PrivilegeAlter, PrivilegeDrop,
                                     PrivilegeMaintain, PrivilegeBackup, PrivilegeRestore});
}

void TQRVDatabaseContainer::GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  GrantEach(EffectiveUser, GrantTo, {PrivilegeSelect});
}

const TQRVConfigObjectsClass& TQRVDatabaseContainers::ClassType() { return DatabasesClass; }
const TQRVConfigObjectsClass& TQRVDatabaseContainers::GetClassType() const { return ClassType(); }
std::u16string TQRVDatabaseContainers::GetTypeName() const { return u"database"; }
std::u16string TQRVDatabaseContainers::GetParentName() const { return {}; }
std::u16string TQRVDatabaseContainers::GetParentTypeName() const { return {}; }
int32_t TQRVDatabaseContainers::GetMaxCount() const { return MaxDatabaseCount; }

std::unique_ptr<TQRVConfigObject> TQRVDatabaseContainers::CreateObject() {
  // No owner is passed here; CreateOwnedObject below passes one, which also sets the session cap.
  return std::make_unique<TQRVDatabaseContainer>(Config());
}

std::unique_ptr<TQRVConfigObject> TQRVDatabaseContainers::CreateOwnedObject(TQRVUser* OwnerUser) {
  return std::make_unique<TQRVDatabaseContainer>(Config(), OwnerUser);
}

const TQRVConfigObjectsClass& TQRVDatabasePrivileges::ClassType() { return DatabasePrivilegesClass; }
const TQRVConfigObjectsClass& TQRVDatabasePrivileges::GetClassType() const { return ClassType(); }

}  // namespace qrv
