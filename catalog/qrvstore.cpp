/*
 * Describes a store as either a local path or a remote connection, with the settings needed to
 * reach it. It copies those settings from another store, writes them to a stream and reads them
 * back in the same order, and renders CREATE STORE and DROP STORE statements. The lock slot read
 * from the stream places the store's locks in a region starting at StoreLockBase. The collection
 * class creates stores, reports the collection's type name and caps its count at MaxStoreCount.
 */
#include "catalog/qrvstore.h"

#include <cstdint>

#include "catalog/qrvconfig.h"
#include "foundation/qrvcommon.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

constexpr int32_t StoreLockBase = 33562626;
constexpr int32_t DefaultPort = 12010;
constexpr int32_t DefaultCompression = 6;
constexpr int32_t DefaultTimeout = 180;
constexpr int32_t DefaultPingInterval = 60;

const TQRVConfigObjectsClass StoresClass{u"Stores"};
const TQRVConfigObjectsClass StorePrivilegesClass{u"StorePrivileges"};

}  // namespace

// Only the base object is set up here; Load or Assign are what fill the store's own fields.
TQRVStore::TQRVStore(TQRVConfig* OwnerConfig) : TQRVPrivilegedConfigObject(OwnerConfig) {}

// A newly owned store starts with the remote defaults: the loopback address, port 12010,
// compression 6, a 180 timeout, and ping on every 60. GetCreateSQL leaves out settings equal to
// these defaults.
TQRVStore::TQRVStore(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser)
    : TQRVPrivilegedConfigObject(OwnerConfig, OwnerUser),
      FAddress(u"127.0.0.1"),
      FPort(DefaultPort),
      FSignature(DefaultEngineSignature),
      FEncryptionPassword(DefaultEngineEncryptionPassword),
      FCompression(DefaultCompression),
      FTimeout(DefaultTimeout),
      FPing(true),
      FPingInterval(DefaultPingInterval) {}

// The comparison ignores case, so changing "Abc" to "ABC" keeps "Abc" and does not mark the store
// as modified.
void TQRVStore::SetText(std::u16string& Field, std::u16string_view Value) {
  if (TextEqualsNoCase(Field, Value)) return;
  Field = Value;
  SetModified(true);
}

void TQRVStore::SetPath(std::u16string_view Value) { SetField(FPath, Value); }

void TQRVStore::SetInMemory(bool Value) { SetField(FInMemory, Value); }

void TQRVStore::SetLockSlot(int32_t Value) { SetField(FLockSlot, Value); }

std::u16string TQRVStore::GetTypeName() const { return u"store"; }

int64_t TQRVStore::GetMemorySize() const {
  // Only the path is counted, at two bytes per UTF-16 unit: a 10-character path adds 20. The other
  // strings are not counted.
  return TQRVPrivilegedConfigObject::GetMemorySize() + static_cast<int64_t>(FPath.size()) * 2;
}

void TQRVStore::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVPrivilegedConfigObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVStore*>(&FromObject);
  // Copying from an object that is not a store copies only the base parts.
  if (From == nullptr) return;
  FStoreType = From->FStoreType;
  FPath = From->FPath;
  FInMemory = From->FInMemory;
  FAddress = From->FAddress;
  FHostName = From->FHostName;
  FPort = From->FPort;
  FService = From->FService;
  FSignature = From->FSignature;
  FEncrypted = From->FEncrypted;
  FEncryptionPassword = From->FEncryptionPassword;
  FCompression = From->FCompression;
  FTimeout = From->FTimeout;
  FPing = From->FPing;
  FPingInterval = From->FPingInterval;
  FUserName = From->FUserName;
  FPassword = From->FPassword;
  // FLockSlot is not among the copied fields.
  FRemoteStore = From->FRemoteStore;
}

// The order of these writes must match Load exactly, with the lock slot written last.
void TQRVStore::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVPrivilegedConfigObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FStoreType);
  Stream.WriteString(FPath);
  Stream.WriteBoolean(FInMemory);
  Stream.WriteString(FAddress);
  Stream.WriteString(FHostName);
  Stream.WriteInteger(FPort);
  Stream.WriteString(FService);
  Stream.WriteString(FSignature);
  Stream.WriteBoolean(FEncrypted);
  Stream.WriteString(FEncryptionPassword);
  Stream.WriteInteger(FCompression);
  Stream.WriteInteger(FTimeout);
  Stream.WriteBoolean(FPing);
  Stream.WriteInteger(FPingInterval);
  Stream.WriteString(FUserName);
  Stream.WriteString(FPassword);
  Stream.WriteString(FRemoteStore);
  Stream.WriteInteger(FLockSlot);
}

void TQRVStore::Load(TQRVMemoryStream& Stream) {
  TQRVPrivilegedConfigObject::Load(Stream);
  FStoreType = Stream.ReadInteger();
  Stream.ReadString(FPath);
  FInMemory = Stream.ReadBoolean();
  Stream.ReadString(FAddress);
  Stream.ReadString(FHostName);
  FPort = Stream.ReadInteger();
  Stream.ReadString(FService);
  Stream.ReadString(FSignature);
  FEncrypted = Stream.ReadBoolean();
  Stream.ReadString(FEncryptionPassword);
  FCompression = Stream.ReadInteger();
  FTimeout = Stream.ReadInteger();
  FPing = Stream.ReadBoolean();
  FPingInterval = Stream.ReadInteger();
  Stream.ReadString(FUserName);
  Stream.ReadString(FPassword);
  Stream.ReadString(FRemoteStore);
  int32_t Slot = Stream.ReadInteger();
  // The slot is checked against MaxStoreCount before it is assigned to FLockSlot.
  CheckLockSlot(Slot, MaxStoreCount);
  FLockSlot = Slot;
}

std::u16string TQRVStore::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  // Names are quoted with double quotes and literals with single quotes. Each further clause goes
  // on its own line after a CRLF.
  std::u16string Text = u"CREATE STORE " + QuoteText(Name(), u'"') + u" AS";
  auto Line = [&](std::u16string_view L) {
    Text += u"\r\n";
    Text += L;
  };
  // Type 1 writes a local path and type 2 the remote settings. Any other type gets only the header
  // plus the description and attributes.
  if (FStoreType == 1) {
    Line(u"LOCAL PATH " + QuoteText(FPath, u'\''));
  } else if (FStoreType == 2) {
    // A non-empty address wins over the host name, and a non-zero port wins over the service. For
    // example, port 0 with service "x" gives SERVICE 'x'.
    Line(!FAddress.empty() ? u"REMOTE ADDRESS " + QuoteText(FAddress, u'\'')
                           : u"REMOTE HOST " + QuoteText(FHostName, u'\''));
    Line(FPort != 0 ? u"PORT " + IntToText(FPort) : u"SERVICE " + QuoteText(FService, u'\''));
    Line(u"USER " + QuoteText(FUserName, u'"'));
    Line(u"PASSWORD " + QuoteText(FPassword, u'\''));
    Line(u"STORE " + QuoteText(FRemoteStore, u'"'));
    // The signature and the encryption password are written only when they are non-empty and
    // differ, ignoring case, from the engine defaults.
    if (!FSignature.empty() && !TextEqualsNoCase(FSignature, DefaultEngineSignature))
      Line(u"SIGNATURE " + QuoteText(FSignature, u'\''));
    if (FEncrypted) Line(u"ENCRYPTED");
    if (!FEncryptionPassword.empty() &&
        !TextEqualsNoCase(FEncryptionPassword, DefaultEngineEncryptionPassword))
      Line(u"ENCRYPTION PASSWORD " + QuoteText(FEncryptionPassword, u'\''));
    if (FCompression != DefaultCompression) Line(u"COMPRESSION " + IntToText(FCompression));
    if (FTimeout != DefaultTimeout) Line(u"TIMEOUT " + IntToText(FTimeout));
    // When ping is off, no PING line is written at all.
    if (FPing && FPingInterval != DefaultPingInterval) Line(u"PING " + IntToText(FPingInterval));
  }
  // Description and attributes are trimmed first, and each is left out when the result is empty.
  std::u16string Description = TrimSQLText(this->Description());
  if (!Description.empty()) Line(u"DESCRIPTION " + QuoteText(Description, u'\''));
  std::u16string AttributeText = TrimSQLText(Attributes());
  if (!AttributeText.empty()) Line(u"ATTRIBUTES " + QuoteText(AttributeText, u'\''));
  return Text;
}

std::u16string TQRVStore::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  // Both flags are ignored, so the statement is the same for every call.
  return u"DROP STORE " + QuoteText(Name(), u'"');
}

int32_t TQRVStore::GetLockOffset(TQRVLockType LockType) const {
  // The offset and range come from the slot's position among MaxStoreCount slots, counted from
  // StoreLockBase.
  return SlotLockOffset(LockType, FLockSlot, MaxStoreCount, StoreLockBase);
}

int32_t TQRVStore::GetLockRange(TQRVLockType LockType) const { return SlotLockRange(LockType, FLockSlot, MaxStoreCount); }

void TQRVStore::GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  // All privileges means select, create, alter and drop; the restricted set below is select only.
  GrantEach(EffectiveUser, GrantTo, {PrivilegeSelect, PrivilegeCreate, PrivilegeAlter, PrivilegeDrop});
}

void TQRVStore::GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  GrantEach(EffectiveUser, GrantTo, {PrivilegeSelect});
}

const TQRVConfigObjectsClass& TQRVStores::ClassType() { return StoresClass; }
const TQRVConfigObjectsClass& TQRVStores::GetClassType() const { return ClassType(); }
std::u16string TQRVStores::GetTypeName() const { return u"store"; }
int32_t TQRVStores::GetMaxCount() const { return MaxStoreCount; }
std::unique_ptr<TQRVConfigObject> TQRVStores::CreateObject() { return std::make_unique<TQRVStore>(Config()); }

std::unique_ptr<TQRVConfigObject> TQRVStores::CreateOwnedObject(TQRVUser* OwnerUser) {
  return std::make_unique<TQRVStore>(Config(), OwnerUser);
}

const TQRVConfigObjectsClass& TQRVStorePrivileges::ClassType() { return StorePrivilegesClass; }
const TQRVConfigObjectsClass& TQRVStorePrivileges::GetClassType() const { return ClassType(); }

}  // namespace qrv
