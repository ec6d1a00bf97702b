// Concrete configuration and catalog file managers for the tests, named and
// answering their slots as the session layer's will: the configuration
// file is always encrypted, a catalog file as its database says; digests
// come from engine settings; the format version is stamped before every
// write. Also a test root with a record of a chosen size, so file-level
// behaviour is tested without depending on any catalog content, and the
// few pieces one catalog-file session needs (shared by the catalog tests
// and the second-process helper).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvobjfile.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcommon.h"
#include "foundation/qrvstream.h"
#include "qrvlocksession.h"

namespace qrv::test {

// The session's settings stamp this version before a root is written.
inline void StampCurrentVersion(TQRVLockableConfigObject& Object) {
  if (auto* Config = dynamic_cast<TQRVConfig*>(&Object)) Config->SetVersion(CurrentConfigVersion);
  if (auto* Catalog = dynamic_cast<TQRVCatalog*>(&Object)) Catalog->SetVersion(CurrentConfigVersion);
}

// Slots answered from engine settings.
class SettingsObjectManager : public TQRVConfigObjectManager {
 public:
  SettingsObjectManager(TQRVLockableConfigObject* Root, TQRVLockManager* Locks, TQRVFileManager* Files,
                        const TQRVEngineManagerSettings* Settings)
      : TQRVConfigObjectManager(Root, Locks, Files), FSettings(Settings) {
    SetOnSaveConfigObject([](TQRVConfigObjectManager&, TQRVLockableConfigObject& Object) { StampCurrentVersion(Object); });
  }
  ~SettingsObjectManager() override {
    try {
      Close();
    } catch (...) {
    }
  }
  TQRVDigest GetSignatureDigest() override { return FSettings->SignatureDigest(); }
  bool ValidateSignature(const TQRVDigest& Digest) override { return FSettings->ValidateSignature(Digest); }
  TQRVDigest GetEncryptionDigest() override { return FSettings->EncryptionPasswordDigest(); }

 private:
  const TQRVEngineManagerSettings* FSettings;
};

// The configuration file: always encrypted.
class ConfigFileManager : public SettingsObjectManager {
 public:
  using SettingsObjectManager::SettingsObjectManager;
  bool GetEncrypted() override { return true; }
};

// A catalog file: encrypted as its database says.
class CatalogFileManager : public SettingsObjectManager {
 public:
  CatalogFileManager(TQRVCatalog* Catalog, TQRVLockManager* Locks, TQRVFileManager* Files,
                     const TQRVEngineManagerSettings* Settings)
      : SettingsObjectManager(Catalog, Locks, Files, Settings), FCatalog(Catalog) {}
  bool GetEncrypted() override { return FCatalog->Database() != nullptr && FCatalog->Database()->EncryptedCatalog(); }

 private:
  TQRVCatalog* FCatalog;
};

// A catalog whose whole record is a length byte and that many payload
// bytes: a record of exactly the size a test wants. Like every root, its
// Save leaves it unmodified.
class RecordCatalog : public TQRVCatalog {
 public:
  using TQRVCatalog::TQRVCatalog;

  const TQRVBytes& Payload() const { return FPayload; }
  // At most 255 bytes; marks the catalog modified when it differs.
  void SetPayload(const TQRVBytes& Value) {
    if (Value == FPayload) return;
    FPayload = Value;
    SetModified(true);
  }
  void Save(TQRVMemoryStream& Stream, bool) override {
    Stream.WriteByte(static_cast<uint8_t>(FPayload.size()));
    if (!FPayload.empty()) Stream.WriteFixedBytes(FPayload, static_cast<int32_t>(FPayload.size()));
    SetModified(false);
  }
  void Load(TQRVMemoryStream& Stream) override {
    const uint8_t N = Stream.ReadByte();
    Stream.ReadFixedBytes(FPayload, N);
    ++Loads;
    SetModified(false);
  }

  int32_t Loads = 0;

 private:
  TQRVBytes FPayload;
};

// A database "Vostrel" with its record catalog, lock manager and catalog
// file manager over Folder/QRVDatabase.QRVCat (backup copy ".Old").
struct RecordCatalogSession {
  RecordCatalogSession(TQRVFileManager* Files, const std::u16string& Folder, int32_t CharacterSet, bool Encrypted)
      : Settings(nullptr) {
    Settings.SetCharacterSet(CharacterSet);
    Config.SetCharacterSet(CharacterSet);
    Database = std::make_unique<TQRVDatabaseContainer>(&Config);
    Database->SetName(u"Vostrel");
    Database->SetEncryptedCatalog(Encrypted);
    Catalog = std::make_unique<RecordCatalog>(&Config);
    Catalog->SetParent(Database.get());
    Catalog->SetName(u"Vostrel");
    Database->SetCatalog(Catalog.get());
    Locks = std::make_unique<SessionLockManager>(Database.get(), Files);
    Locks->SetFileName(Folder + u"/QRVDatabase.QRVLck");
    Manager = std::make_unique<CatalogFileManager>(Catalog.get(), Locks.get(), Files, &Settings);
    Manager->SetFileName(Folder + u"/QRVDatabase.QRVCat");
    Manager->SetBackupCopyFileName(Folder + u"/QRVDatabase.QRVCat.Old");
    Manager->Initialize();
  }
  ~RecordCatalogSession() {
    Manager.reset();
    Locks.reset();
    if (Database) Database->SetCatalog(nullptr);
    Catalog.reset();
  }
  // Opens the lock file (taking a session slot), then the catalog file.
  void Open() {
    Locks->Open();
    Manager->Open();
  }

  TQRVEngineManagerSettings Settings;
  TQRVConfig Config;
  std::unique_ptr<TQRVDatabaseContainer> Database;
  std::unique_ptr<RecordCatalog> Catalog;
  std::unique_ptr<SessionLockManager> Locks;
  std::unique_ptr<CatalogFileManager> Manager;
};

}  // namespace qrv::test
