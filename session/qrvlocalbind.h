// The thin subclasses that bind the generic configuration, lock-file and
// event-log managers and the engine settings to one local session.
//
// A session keeps three files per configuration: the configuration file
// (always encrypted), its lock file and its event log. Their plain names
// are ConfigName followed by the extension of each kind; the full name
// follows one rule, from the session's settings:
//
//   configuration on disk           ConfigPath + "/" (when missing) + name
//   in memory, session isolation    "<process>/<handle>/<session>/" + name
//   in memory, shared               name alone
//
// With isolation every session of a process has its own in-memory
// configuration, lock and log files; without it they share one set.
//
// The session's settings are a copy of the engine's that may change only
// while the session is closed (error 408).
#pragma once

#include <cstdint>
#include <string>

#include "catalog/qrvlockmgr.h"
#include "catalog/qrvobjfile.h"
#include "engine/qrveventlog.h"
#include "engine/qrvsettings.h"

namespace qrv {

class TQRVLocalSessionManager;
class TQRVFileManager;
class TQRVLockableConfigObject;
class TQRVLog;

// The full name of one of the session's configuration files by the rule
// above.
std::u16string LocalConfigFileName(TQRVLocalSessionManager& Session, const std::u16string& FileName);

// The disk file of the configuration the settings name (their folder,
// name and extension).
std::u16string ConfigFileName(const TQRVEngineManagerSettings& Settings);
// The character set that configuration file was written in, as its header
// shows under the settings' encryption password (a configuration file is
// always encrypted): 0 ANSI, 1 Unicode; -1 when there is no such file or
// neither set's key opens it.
int32_t StoredConfigCharacterSet(const TQRVEngineManagerSettings& Settings);

// The configuration lock file of one session; the session slot it takes
// is the session's own.
class TQRVConfigLockManager : public TQRVLockManager {
 public:
  TQRVConfigLockManager(TQRVLockableConfigObject* ConfigObjectToManage, TQRVFileManager* FileManagerToUse,
                        TQRVLocalSessionManager* SessionManagerToUse);
  // Releases the slot and the file; errors are swallowed.
  ~TQRVConfigLockManager() override;

  TQRVLocalSessionManager* SessionManager() const { return FSessionManager; }

  std::u16string GetFullFileName() const override;
  int32_t GetSessionLockSlot() const override { return FSessionLockSlot; }
  void SetSessionLockSlot(int32_t Value) override { FSessionLockSlot = Value; }

 private:
  TQRVLocalSessionManager* FSessionManager = nullptr;  // not owned
  int32_t FSessionLockSlot = 0;
};

// The configuration file of one session: always encrypted, signed and
// keyed from the session's settings.
class TQRVConfigManager : public TQRVConfigObjectManager {
 public:
  TQRVConfigManager(TQRVLockableConfigObject* ConfigObjectToManage, TQRVLockManager* LockManagerToUse,
                    TQRVFileManager* FileManagerToUse, TQRVLocalSessionManager* SessionManagerToUse);
  ~TQRVConfigManager() override;

  TQRVLocalSessionManager* SessionManager() const { return FSessionManager; }

  std::u16string GetFullFileName() const override;
  std::u16string GetFullBackupCopyFileName() const override;
  TQRVDigest GetSignatureDigest() override;
  bool ValidateSignature(const TQRVDigest& Digest) override;
  bool GetEncrypted() override { return true; }
  TQRVDigest GetEncryptionDigest() override;

 private:
  TQRVLocalSessionManager* FSessionManager = nullptr;  // not owned
};

// A read bracket on the configuration for the life of a scope; the read
// ends on every exit (a failing end is swallowed: it must not replace the
// failure that is leaving the scope).
class TQRVConfigReadScope {
 public:
  explicit TQRVConfigReadScope(TQRVConfigObjectManager& Manager) : FManager(Manager) { FManager.BeginRead(); }
  ~TQRVConfigReadScope() {
    try {
      FManager.EndRead();
    } catch (...) {
    }
  }
  TQRVConfigReadScope(const TQRVConfigReadScope&) = delete;
  TQRVConfigReadScope& operator=(const TQRVConfigReadScope&) = delete;

 private:
  TQRVConfigObjectManager& FManager;
};

// The event log of one session's configuration.
class TQRVLocalLogManager : public TQRVLogManager {
 public:
  TQRVLocalLogManager(TQRVLog* LogToManage, TQRVLockManager* LockManagerToUse, TQRVFileManager* FileManagerToUse,
                      TQRVLocalSessionManager* SessionManagerToUse);

  TQRVLocalSessionManager* SessionManager() const { return FSessionManager; }

  std::u16string GetFullFileName() const override;

 private:
  TQRVLocalSessionManager* FSessionManager = nullptr;  // not owned
};

// A session's own copy of the engine settings: frozen while the session
// is open.
class TQRVLocalSessionEngineManagerSettings : public TQRVEngineManagerSettings {
 public:
  TQRVLocalSessionEngineManagerSettings(TQRVEngineManager* EngineManagerToUse,
                                        TQRVLocalSessionManager* SessionManagerToUse);

  TQRVLocalSessionManager* SessionManager() const { return FSessionManager; }

  void CheckNotOpen(const std::u16string& Operation) override;

 private:
  TQRVLocalSessionManager* FSessionManager = nullptr;  // not owned
};

}  // namespace qrv
