// The configuration's definition of one store: a named place (a folder,
// an area in memory, or a store on another server) for backups, update
// files and other files copied in and out.
//
// Stream record, after the privileged record (the same in CRC-only
// records): StoreType (int32), Path, InMemory, Address, HostName, Port
// (int32), Service, Signature, Encrypted, EncryptionPassword,
// Compression (int32), Timeout (int32), Ping, PingInterval (int32),
// UserName, Password, RemoteStore, LockSlot (int32).
//
// Lock ranges: shared and exclusive locks take 4096 bytes from
// 33562626 + LockSlot x 4096; every other kind has none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvprivileged.h"

namespace qrv {

inline constexpr int32_t MaxStoreCount = 4096;

class TQRVStore : public TQRVPrivilegedConfigObject {
 public:
  // A bare store owned by the System user, every field empty, for loading.
  explicit TQRVStore(TQRVConfig* OwnerConfig);
  // A new store owned by OwnerUser with the remote-traffic defaults.
  TQRVStore(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser);

  // 1 local, 2 remote.
  int32_t StoreType() const { return FStoreType; }
  void SetStoreType(int32_t Value) { SetField(FStoreType, Value); }
  // Folder of a local store; compared exactly.
  const std::u16string& Path() const { return FPath; }
  void SetPath(std::u16string_view Value);
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value);
  bool SessionIsolation() const { return FSessionIsolation; }
  void SetSessionIsolation(bool Value) { FSessionIsolation = Value; }
  // Names compare ignoring letter case.
  const std::u16string& Address() const { return FAddress; }
  void SetAddress(std::u16string_view Value) { SetText(FAddress, Value); }
  const std::u16string& HostName() const { return FHostName; }
  void SetHostName(std::u16string_view Value) { SetText(FHostName, Value); }
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value) { SetField(FPort, Value); }
  const std::u16string& Service() const { return FService; }
  void SetService(std::u16string_view Value) { SetText(FService, Value); }
  // Secrets compare exactly: logins and digests are case-sensitive.
  const std::u16string& Signature() const { return FSignature; }
  void SetSignature(std::u16string_view Value) { SetField(FSignature, Value); }
  bool Encrypted() const { return FEncrypted; }
  void SetEncrypted(bool Value) { SetField(FEncrypted, Value); }
  const std::u16string& EncryptionPassword() const { return FEncryptionPassword; }
  void SetEncryptionPassword(std::u16string_view Value) { SetField(FEncryptionPassword, Value); }
  int32_t Compression() const { return FCompression; }
  void SetCompression(int32_t Value) { SetField(FCompression, Value); }
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t Value) { SetField(FTimeout, Value); }
  bool Ping() const { return FPing; }
  void SetPing(bool Value) { SetField(FPing, Value); }
  int32_t PingInterval() const { return FPingInterval; }
  void SetPingInterval(int32_t Value) { SetField(FPingInterval, Value); }
  const std::u16string& UserName() const { return FUserName; }
  void SetUserName(std::u16string_view Value) { SetText(FUserName, Value); }
  const std::u16string& Password() const { return FPassword; }
  void SetPassword(std::u16string_view Value) { SetField(FPassword, Value); }
  const std::u16string& RemoteStore() const { return FRemoteStore; }
  void SetRemoteStore(std::u16string_view Value) { SetText(FRemoteStore, Value); }
  // The store's slot among the configuration's stores; selects its range.
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value);

  std::u16string GetTypeName() const override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;
  // Select, Create, Alter, Drop.
  void GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) override;
  void GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) override;

 private:
  // Stores Value unless it equals the field ignoring letter case.
  void SetText(std::u16string& Field, std::u16string_view Value);
  int32_t FStoreType = 0;
  std::u16string FPath;
  bool FInMemory = false;
  bool FSessionIsolation = false;
  std::u16string FAddress;
  std::u16string FHostName;
  int32_t FPort = 0;
  std::u16string FService;
  std::u16string FSignature;
  bool FEncrypted = false;
  std::u16string FEncryptionPassword;
  int32_t FCompression = 0;
  int32_t FTimeout = 0;
  bool FPing = false;
  int32_t FPingInterval = 0;
  std::u16string FUserName;
  std::u16string FPassword;
  std::u16string FRemoteStore;
  int32_t FLockSlot = 0;
};

class TQRVStores : public TQRVPrivilegedConfigObjects {
 public:
  using TQRVPrivilegedConfigObjects::TQRVPrivilegedConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  int32_t GetMaxCount() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  std::unique_ptr<TQRVConfigObject> CreateOwnedObject(TQRVUser* OwnerUser) override;
  TQRVStore* GetStore(int32_t Index) const { return static_cast<TQRVStore*>(Objects(Index)); }
};

// Names the information table of store grants.
class TQRVStorePrivileges : public TQRVPrivileges {
 public:
  using TQRVPrivileges::TQRVPrivileges;
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

}  // namespace qrv
