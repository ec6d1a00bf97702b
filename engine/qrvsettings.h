// Engine-wide settings: character set, NULL semantics, file-size and
// sharing options, the signature and the two encryption passwords with
// their MD5 digests, where the configuration lives and how its files are
// named, the event log's size and categories, the extension of every file
// kind, the folder of temporary tables and three display/caching switches.
//
// The engine manager owns one instance; the component layer copies its own
// properties into it before opening the engine. Local and remote session
// managers own a further instance each, filled by Assign from the engine's,
// whose subclass tests the session's open state instead of the engine's.
//
// Every setter compares first and does nothing for an unchanged value, so
// writing the same value to an open owner never fails; a real change while
// the owner is open raises 408 and changes nothing.
//
// Digests are taken over the text's bytes in the current character set:
// Windows-1252 bytes for 0 (ANSI), UTF-16LE bytes for 1 (Unicode). Readers
// of signed files and messages accept both the digest of Signature and that
// of the built-in default signature (ValidateSignature).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/qrvcommon.h"
#include "foundation/qrvdigest.h"

namespace qrv {

class TQRVEngineManager;

// Log categories as bit numbers of an integer set.
enum TQRVLogCategory : int32_t {
  lcInformation = 0,
  lcWarning = 1,
  lcError = 2,
};

// Sets bit Category (taken modulo 32) of Categories.
void IncludeLogCategory(int32_t& Categories, int32_t Category);
bool LogCategoryIncluded(int32_t Categories, int32_t Category);

class TQRVEngineManagerSettings {
 public:
  static constexpr std::u16string_view DefaultSignature = DefaultEngineSignature;
  static constexpr std::u16string_view DefaultEncryptionPassword = DefaultEngineEncryptionPassword;
  // The event log never wraps below this size.
  static constexpr int32_t MinimumLogFileSize = 262144;
  static constexpr int32_t DefaultMaximumLogFileSize = 1048576;
  static constexpr int32_t DefaultLogCategories = 7;

  // EngineManager (not owned, may be null) freezes the settings while it is
  // open.
  explicit TQRVEngineManagerSettings(TQRVEngineManager* EngineManager);
  virtual ~TQRVEngineManagerSettings();
  TQRVEngineManagerSettings(const TQRVEngineManagerSettings&) = delete;
  TQRVEngineManagerSettings& operator=(const TQRVEngineManagerSettings&) = delete;

  TQRVEngineManager* EngineManager() const { return FEngineManager; }

  // 408 "The Vantrel engine cannot be open when performing this operation
  // (<Operation>)".
  [[noreturn]] virtual void RaiseEngineOpenError(const std::u16string& Operation);
  // Raises the open error when the owner is open. Session-level settings
  // override only this.
  virtual void CheckNotOpen(const std::u16string& Operation);

  // True when the digest equals SignatureDigest or DefaultSignatureDigest.
  bool ValidateSignature(const TQRVDigest& DigestToValidate) const;
  // The character set a digest of the signature (or of the default one)
  // was taken in: this engine's when ValidateSignature accepts it, the
  // other set when it is the digest of the same text in that set, -1 when
  // it is neither. This is how a reader tells a peer or a file of the
  // other character set from a foreign one.
  int32_t SignatureCharacterSet(const TQRVDigest& Digest) const;
  // The digest of Text's bytes in CharacterSet (see above).
  static TQRVDigest TextDigest(std::u16string_view Text, int32_t CharacterSet);
  // Copies every setting and the four digests as they are (nothing is
  // recomputed). Null does nothing, also while open; otherwise refused
  // with 408 while the owner is open.
  void Assign(const TQRVEngineManagerSettings* FromSettings);

  // 0 ANSI or 1 Unicode; any other value raises 409 "The character set %s
  // is invalid". A change recomputes all four digests in the new set.
  int32_t CharacterSet() const { return FCharacterSet; }
  void SetCharacterSet(int32_t Value);
  bool StandardNullBehavior() const { return FStandardNullBehavior; }
  void SetStandardNullBehavior(bool Value);
  bool LargeFileSupport() const { return FLargeFileSupport; }
  void SetLargeFileSupport(bool Value);
  bool ExclusiveFileAccess() const { return FExclusiveFileAccess; }
  void SetExclusiveFileAccess(bool Value);

  // Texts with digests: compared exactly (a case-only change is a change);
  // the digest follows the text.
  const std::u16string& Signature() const { return FSignature; }
  void SetSignature(const std::u16string& Value);
  const TQRVDigest& SignatureDigest() const { return FSignatureDigest; }
  const TQRVDigest& DefaultSignatureDigest() const { return FDefaultSignatureDigest; }
  const std::u16string& EncryptionPassword() const { return FEncryptionPassword; }
  void SetEncryptionPassword(const std::u16string& Value);
  const TQRVDigest& EncryptionPasswordDigest() const { return FEncryptionPasswordDigest; }
  const std::u16string& CommsEncryptionPassword() const { return FCommsEncryptionPassword; }
  void SetCommsEncryptionPassword(const std::u16string& Value);
  const TQRVDigest& CommsEncryptionPasswordDigest() const { return FCommsEncryptionPasswordDigest; }

  bool ConfigMemory() const { return FConfigMemory; }
  void SetConfigMemory(bool Value);
  bool ConfigMemorySessionIsolation() const { return FConfigMemorySessionIsolation; }
  void SetConfigMemorySessionIsolation(bool Value);

  // Paths compare exactly: letter case counts in file names here.
  const std::u16string& ConfigPath() const { return FConfigPath; }
  void SetConfigPath(const std::u16string& Value);
  const std::u16string& TempTablesPath() const { return FTempTablesPath; }
  void SetTempTablesPath(const std::u16string& Value);

  // Names and extensions compare ignoring letter case (trailing blanks
  // count): a case-only change is dropped.
  const std::u16string& ConfigName() const { return FConfigName; }
  void SetConfigName(const std::u16string& Value);
  const std::u16string& ConfigExtension() const { return FConfigExtension; }
  void SetConfigExtension(const std::u16string& Value);
  const std::u16string& LockExtension() const { return FLockExtension; }
  void SetLockExtension(const std::u16string& Value);
  const std::u16string& LogExtension() const { return FLogExtension; }
  void SetLogExtension(const std::u16string& Value);
  const std::u16string& CatalogName() const { return FCatalogName; }
  void SetCatalogName(const std::u16string& Value);
  const std::u16string& CatalogExtension() const { return FCatalogExtension; }
  void SetCatalogExtension(const std::u16string& Value);
  const std::u16string& RowExtension() const { return FRowExtension; }
  void SetRowExtension(const std::u16string& Value);
  const std::u16string& IndexExtension() const { return FIndexExtension; }
  void SetIndexExtension(const std::u16string& Value);
  const std::u16string& BlobExtension() const { return FBlobExtension; }
  void SetBlobExtension(const std::u16string& Value);
  const std::u16string& PublishExtension() const { return FPublishExtension; }
  void SetPublishExtension(const std::u16string& Value);
  const std::u16string& CopyExtension() const { return FCopyExtension; }
  void SetCopyExtension(const std::u16string& Value);
  const std::u16string& BackupExtension() const { return FBackupExtension; }
  void SetBackupExtension(const std::u16string& Value);
  const std::u16string& UpdateExtension() const { return FUpdateExtension; }
  void SetUpdateExtension(const std::u16string& Value);

  // Values below MinimumLogFileSize are stored as MinimumLogFileSize.
  int32_t MaximumLogFileSize() const { return FMaximumLogFileSize; }
  void SetMaximumLogFileSize(int32_t Value);
  // Bit n set: category n (TQRVLogCategory) is written.
  int32_t LogCategories() const { return FLogCategories; }
  void SetLogCategories(int32_t Value);

  bool ShowPasswords() const { return FShowPasswords; }
  void SetShowPasswords(bool Value);
  bool ShowCatalogInfo() const { return FShowCatalogInfo; }
  void SetShowCatalogInfo(bool Value);
  bool CacheModuleDLLs() const { return FCacheModuleDLLs; }
  void SetCacheModuleDLLs(bool Value);

 private:
  // The change check every setter makes once it knows the value differs.
  void CheckModify();
  void ComputeDigest(TQRVDigest& Digest, std::u16string_view Text) const;
  void ComputeAllDigests();
  void SetBool(bool& Field, bool Value);
  void SetInt(int32_t& Field, int32_t Value);
  void SetExact(std::u16string& Field, const std::u16string& Value);
  void SetNoCase(std::u16string& Field, const std::u16string& Value);

  TQRVEngineManager* FEngineManager = nullptr;
  int32_t FCharacterSet = 1;
  bool FStandardNullBehavior = true;
  bool FLargeFileSupport = false;
  bool FExclusiveFileAccess = false;
  std::u16string FSignature{DefaultSignature};
  TQRVDigest FSignatureDigest;
  TQRVDigest FDefaultSignatureDigest;
  std::u16string FEncryptionPassword{DefaultEncryptionPassword};
  TQRVDigest FEncryptionPasswordDigest;
  std::u16string FCommsEncryptionPassword{DefaultEncryptionPassword};
  TQRVDigest FCommsEncryptionPasswordDigest;
  bool FConfigMemory = false;
  bool FConfigMemorySessionIsolation = false;
  std::u16string FConfigPath;
  std::u16string FConfigName = u"QRVConfig";
  std::u16string FConfigExtension = u".QRVCfg";
  std::u16string FLockExtension = u".QRVLck";
  std::u16string FLogExtension = u".QRVLog";
  int32_t FMaximumLogFileSize = DefaultMaximumLogFileSize;
  int32_t FLogCategories = DefaultLogCategories;
  std::u16string FCatalogName = u"QRVDatabase";
  std::u16string FCatalogExtension = u".QRVCat";
  std::u16string FRowExtension = u".QRVTbl";
  std::u16string FIndexExtension = u".QRVIdx";
  std::u16string FBlobExtension = u".QRVBlb";
  std::u16string FPublishExtension = u".QRVPbl";
  std::u16string FCopyExtension = u".Old";
  std::u16string FBackupExtension = u".QRVBkp";
  std::u16string FUpdateExtension = u".QRVUpd";
  std::u16string FTempTablesPath;
  bool FShowPasswords = true;
  bool FShowCatalogInfo = true;
  bool FCacheModuleDLLs = false;
};

}  // namespace qrv
