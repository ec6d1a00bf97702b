/*
 * Builds the full file names of a local session's configuration, lock and event-log files, and
 * supplies the session-bound managers with the session's signature and encryption digests.
 * LocalConfigFileName is the one naming rule: each manager's GetFullFileName passes its plain name
 * through it, so all three files of a configuration land in the same folder or in-memory prefix.
 * StoredConfigCharacterSet reads the configuration file's header straight from disk, with no
 * manager opened, to learn which character set it was written in.
 */
#include "session/qrvlocalbind.h"

#include "catalog/qrvconfig.h"
#include "foundation/qrvpath.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_file.h"
#include "session/qrvlocalsession.h"

namespace qrv {

std::u16string ConfigFileName(const TQRVEngineManagerSettings& Settings) {
  // The folder, name and extension all come from the settings given, not from a session, so this
  // works before any session exists.
  return JoinPath(Settings.ConfigPath(), Settings.ConfigName() + Settings.ConfigExtension());
}

int32_t StoredConfigCharacterSet(const TQRVEngineManagerSettings& Settings) {
  platform::OpenedFile File;
  if (platform::OpenExistingFile(ConfigFileName(Settings), false, File) != 0) return -1;
  // The buffer starts zeroed, but a short read is rejected below anyway, so StoredCharacterSet
  // never sees a partly filled header.
  uint8_t Header[TQRVConfigObjectManager::HeaderSizeBytes] = {};
  int Error = 0;
  const int64_t Read = platform::ReadAt(File.Handle, 0, Header, sizeof(Header), Error);
  // The handle is closed before the read length is checked, so every path past a successful open
  // releases the file.
  platform::CloseFile(File.Handle);
  if (Read != static_cast<int64_t>(sizeof(Header))) return -1;
  const std::u16string& Password = Settings.EncryptionPassword();
  // Both digests of the same password, indexes 0 and 1, are handed over, and the header decides
  // which one opens it; the result is then passed through unchanged.
  return TQRVConfigObjectManager::StoredCharacterSet(Header, true, TQRVEngineManagerSettings::TextDigest(Password, 0),
                                                     TQRVEngineManagerSettings::TextDigest(Password, 1));
}

// Picks the naming branch from the session's settings. With files on disk the name is joined to a
// folder; in memory it is either prefixed per session or used as it stands.
std::u16string LocalConfigFileName(TQRVLocalSessionManager& Session, const std::u16string& FileName) {
  const TQRVEngineManagerSettings& Settings = *Session.Settings();
  if (!Settings.ConfigMemory()) {
    // The configuration's path is the settings' ConfigPath (set at
    // initialisation); read it from the model like every other reader.
    return JoinPath(Session.Config() != nullptr ? Session.Config()->Path() : Settings.ConfigPath(), FileName);
  }
  if (Settings.ConfigMemorySessionIsolation()) {
    // A non-empty prefix wins and is joined with no separator added, so any separator has to be
    // part of the prefix.
    if (!Session.SessionPathPrefix().empty()) return Session.SessionPathPrefix() + FileName;
    // Example: process "app", handle 3, session "S1" and file "x.cfg" give "app/3/S1/x.cfg", so
    // two sessions of one process never share a name.
    return Session.ProcessName() + u'/' + IntToText(Session.Handle()) + u'/' + Session.Name() + u'/' + FileName;
  }
  // Shared in-memory files: every session that reaches this branch resolves the same plain name to
  // the same file.
  return FileName;
}

// --- TQRVConfigLockManager ---

TQRVConfigLockManager::TQRVConfigLockManager(TQRVLockableConfigObject* ConfigObjectToManage,
                                             TQRVFileManager* FileManagerToUse,
                                             TQRVLocalSessionManager* SessionManagerToUse)
    : TQRVLockManager(ConfigObjectToManage, FileManagerToUse), FSessionManager(SessionManagerToUse) {}

// Close runs inside a try because an exception escaping a destructor would end the program; any
// failure is dropped.
TQRVConfigLockManager::~TQRVConfigLockManager() {
  try {
    Close();
  } catch (...) {
  }
}

std::u16string TQRVConfigLockManager::GetFullFileName() const {
  return LocalConfigFileName(*FSessionManager, FileName());
}

// --- TQRVConfigManager ---

TQRVConfigManager::TQRVConfigManager(TQRVLockableConfigObject* ConfigObjectToManage,
                                     TQRVLockManager* LockManagerToUse, TQRVFileManager* FileManagerToUse,
                                     TQRVLocalSessionManager* SessionManagerToUse)
    : TQRVConfigObjectManager(ConfigObjectToManage, LockManagerToUse, FileManagerToUse),
      FSessionManager(SessionManagerToUse) {}

// Swallows errors from Close for the same reason as the lock manager's destructor.
TQRVConfigManager::~TQRVConfigManager() {
  try {
    Close();
  } catch (...) {
  }
}

std::u16string TQRVConfigManager::GetFullFileName() const {
  return LocalConfigFileName(*FSessionManager, FileName());
}

// The backup copy follows the same naming rule as the configuration file, so in memory it sits
// beside it under the same prefix.
std::u16string TQRVConfigManager::GetFullBackupCopyFileName() const {
  return LocalConfigFileName(*FSessionManager, BackupCopyFileName());
}

// The signature and encryption digests come from the session's own settings copy, so they follow
// any change made there while the session is closed.
TQRVDigest TQRVConfigManager::GetSignatureDigest() { return FSessionManager->Settings()->SignatureDigest(); }

bool TQRVConfigManager::ValidateSignature(const TQRVDigest& Digest) {
  return FSessionManager->Settings()->ValidateSignature(Digest);
}

TQRVDigest TQRVConfigManager::GetEncryptionDigest() {
  return FSessionManager->Settings()->EncryptionPasswordDigest();
}

// --- TQRVLocalLogManager ---

TQRVLocalLogManager::TQRVLocalLogManager(TQRVLog* LogToManage, TQRVLockManager* LockManagerToUse,
                                         TQRVFileManager* FileManagerToUse,
                                         TQRVLocalSessionManager* SessionManagerToUse)
    : TQRVLogManager(LogToManage, LockManagerToUse, FileManagerToUse), FSessionManager(SessionManagerToUse) {}

std::u16string TQRVLocalLogManager::GetFullFileName() const {
  return LocalConfigFileName(*FSessionManager, FileName());
}

// --- TQRVLocalSessionEngineManagerSettings ---

TQRVLocalSessionEngineManagerSettings::TQRVLocalSessionEngineManagerSettings(
    TQRVEngineManager* EngineManagerToUse, TQRVLocalSessionManager* SessionManagerToUse)
    : TQRVEngineManagerSettings(EngineManagerToUse), FSessionManager(SessionManagerToUse) {}

// With no session manager bound the check never raises, so such settings can be changed at any
// time.
void TQRVLocalSessionEngineManagerSettings::CheckNotOpen(const std::u16string& Operation) {
  // The session's own open state counts, not the engine's: a session's
  // settings change only while it is closed, whatever the engine does.
  if (FSessionManager != nullptr && FSessionManager->Opened()) RaiseEngineOpenError(Operation);
}

}  // namespace qrv
