/*
 * Holds the engine manager's settings and guards changes to them. A setter returns at once when
 * the value is unchanged; otherwise it calls CheckModify, which raises error 408 while the owning
 * engine manager is open, and only then stores the value. The signature and both passwords are
 * kept beside digests computed in the current character set, and changing the character set
 * recomputes all four. SignatureCharacterSet works out which set a digest was made in. Log
 * categories are bits of a 32-bit mask handled by two free functions.
 */
#include "engine/qrvsettings.h"

#include "engine/qrvenginemgr.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_env.h"

namespace qrv {

namespace {

constexpr std::u16string_view ModifyEngineOperation = u"MODIFY ENGINE";

// Equal ignoring letter case, trailing blanks included: equal lengths plus
// equality with trailing blanks ignored leave no room for a difference in
// the blanks, and case folding keeps every length.
bool SameNameIgnoringCase(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() && CompareTextNoCase(A, B) == 0;
}

}  // namespace

// Sets Category's bit in the mask. Only the low five bits of Category count, so category 33 sets
// the same bit as category 1 (value 2). The unsigned casts keep a shift into bit 31 from
// overflowing a signed value.
void IncludeLogCategory(int32_t& Categories, int32_t Category) {
  Categories = static_cast<int32_t>(static_cast<uint32_t>(Categories) | (1u << (static_cast<uint32_t>(Category) & 31u)));
}

// Tests the bit IncludeLogCategory sets, with the same wrap of Category modulo 32. For example,
// Categories 6 includes categories 1 and 2 but not 0.
bool LogCategoryIncluded(int32_t Categories, int32_t Category) {
  return (static_cast<uint32_t>(Categories) >> (static_cast<uint32_t>(Category) & 31u) & 1u) != 0;
}

// Without an engine manager the temporary path comes from the platform, and CheckNotOpen never
// raises, so every setting can be changed freely.
TQRVEngineManagerSettings::TQRVEngineManagerSettings(TQRVEngineManager* EngineManager)
    : FEngineManager(EngineManager) {
  FTempTablesPath = (EngineManager != nullptr) ? EngineManager->Environment()->TempDirectory()
                                               : platform::TempDirectoryPath();
  // Built-in texts start in the default character set (Unicode).
  ComputeAllDigests();
}

TQRVEngineManagerSettings::~TQRVEngineManagerSettings() = default;

void TQRVEngineManagerSettings::RaiseEngineOpenError(const std::u16string& Operation) {
  throw EQRVException(408, FormatMsg(Msg408CannotBeOpen, {u"Vantrel", u"engine", Operation}));
}

// Only an engine manager that is present and open blocks a change. Operation names the refused
// action in the message.
void TQRVEngineManagerSettings::CheckNotOpen(const std::u16string& Operation) {
  if (FEngineManager != nullptr && FEngineManager->Opened()) RaiseEngineOpenError(Operation);
}

void TQRVEngineManagerSettings::CheckModify() { CheckNotOpen(std::u16string(ModifyEngineOperation)); }

// Accepts a digest that matches either the configured signature or the built-in default, both
// computed in the current character set.
bool TQRVEngineManagerSettings::ValidateSignature(const TQRVDigest& DigestToValidate) const {
  return DigestToValidate.Compare(FSignatureDigest) || DigestToValidate.Compare(FDefaultSignatureDigest);
}

// A null or self source returns without the open check. Otherwise CheckModify runs once before any
// field is written, so an open engine leaves every setting untouched. FEngineManager is not
// copied. Digests are copied rather than recomputed, so they stay matched to the copied character
// set.
void TQRVEngineManagerSettings::Assign(const TQRVEngineManagerSettings* FromSettings) {
  if (FromSettings == nullptr || FromSettings == this) return;
  CheckModify();
  const TQRVEngineManagerSettings& S = *FromSettings;
  FCharacterSet = S.FCharacterSet;
  FStandardNullBehavior = S.FStandardNullBehavior;
  FLargeFileSupport = S.FLargeFileSupport;
  FExclusiveFileAccess = S.FExclusiveFileAccess;
  FSignature = S.FSignature;
  FSignatureDigest.Assign(S.FSignatureDigest);
  FDefaultSignatureDigest.Assign(S.FDefaultSignatureDigest);
  FEncryptionPassword = S.FEncryptionPassword;
  FEncryptionPasswordDigest.Assign(S.FEncryptionPasswordDigest);
  FCommsEncryptionPassword = S.FCommsEncryptionPassword;
  FCommsEncryptionPasswordDigest.Assign(S.FCommsEncryptionPasswordDigest);
  FConfigMemory = S.FConfigMemory;
  FConfigMemorySessionIsolation = S.FConfigMemorySessionIsolation;
  FConfigPath = S.FConfigPath;
  FConfigName = S.FConfigName;
  FConfigExtension = S.FConfigExtension;
  FLockExtension = S.FLockExtension;
  FLogExtension = S.FLogExtension;
  FMaximumLogFileSize = S.FMaximumLogFileSize;
  FLogCategories = S.FLogCategories;
  FCatalogName = S.FCatalogName;
  FCatalogExtension = S.FCatalogExtension;
  FRowExtension = S.FRowExtension;
  FIndexExtension = S.FIndexExtension;
  FBlobExtension = S.FBlobExtension;
  FPublishExtension = S.FPublishExtension;
  FCopyExtension = S.FCopyExtension;
  FBackupExtension = S.FBackupExtension;
  FUpdateExtension = S.FUpdateExtension;
  FTempTablesPath = S.FTempTablesPath;
  FShowPasswords = S.FShowPasswords;
  FShowCatalogInfo = S.FShowCatalogInfo;
  FCacheModuleDLLs = S.FCacheModuleDLLs;
}

// Returns the current set if the digest validates. Otherwise it recomputes both signatures in the
// other set, where 0 becomes 1 and 1 becomes 0, and returns that set on a match; -1 means neither
// set matches. Example: FCharacterSet is 1 and the digest was made from the signature's ANSI form,
// so the first check fails, Other is 0, the match succeeds and 0 is returned.
int32_t TQRVEngineManagerSettings::SignatureCharacterSet(const TQRVDigest& Digest) const {
  if (ValidateSignature(Digest)) return FCharacterSet;
  const int32_t Other = FCharacterSet == 0 ? 1 : 0;
  if (Digest.Compare(TextDigest(FSignature, Other)) || Digest.Compare(TextDigest(DefaultSignature, Other)))
    return Other;
  return -1;
}

// Set 0 hashes the ANSI conversion of Text; any other value hashes the UTF-16 text as it stands.
TQRVDigest TQRVEngineManagerSettings::TextDigest(std::u16string_view Text, int32_t CharacterSet) {
  TQRVDigest Digest;
  if (CharacterSet == 0)
    Digest.SetAsAnsiString(UnicodeToAnsiText(Text, 0));
  else
    Digest.SetAsString(Text);
  return Digest;
}

void TQRVEngineManagerSettings::ComputeDigest(TQRVDigest& Digest, std::u16string_view Text) const {
  Digest.Assign(TextDigest(Text, FCharacterSet));
}

// The default signature's digest is recomputed too, because it depends on the character set as
// much as the others do.
void TQRVEngineManagerSettings::ComputeAllDigests() {
  ComputeDigest(FDefaultSignatureDigest, DefaultSignature);
  ComputeDigest(FSignatureDigest, FSignature);
  ComputeDigest(FEncryptionPasswordDigest, FEncryptionPassword);
  ComputeDigest(FCommsEncryptionPasswordDigest, FCommsEncryptionPassword);
}

// Here, and in SetInt and SetExact, an unchanged value returns before the open check, so writing
// back the current value succeeds even while the engine is open.
void TQRVEngineManagerSettings::SetBool(bool& Field, bool Value) {
  if (Field == Value) return;
  CheckModify();
  Field = Value;
}

void TQRVEngineManagerSettings::SetInt(int32_t& Field, int32_t Value) {
  if (Field == Value) return;
  CheckModify();
  Field = Value;
}

void TQRVEngineManagerSettings::SetExact(std::u16string& Field, const std::u16string& Value) {
  if (Field == Value) return;
  CheckModify();
  Field = Value;
}

// Names and extensions of the engine's files were case-insensitive where
// they came from; here they become case-sensitive file names, yet a
// case-only change is still dropped, so that an application writing its
// own spelling of the defaults never trips the open check. Deliberate.
void TQRVEngineManagerSettings::SetNoCase(std::u16string& Field, const std::u16string& Value) {
  if (SameNameIgnoringCase(Field, Value)) return;
  CheckModify();
  Field = Value;
}

void TQRVEngineManagerSettings::SetCharacterSet(int32_t Value) {
  if (FCharacterSet == Value) return;
  // Only the two character sets exist; any other value would leave names,
  // files and digests in no defined form.
  if (Value != 0 && Value != 1)
    throw EQRVException(409, FormatMsg(Detail409InvalidCharacterSet, {IntToText(Value)}));
  CheckModify();
  FCharacterSet = Value;
  // Without recomputing, ValidateSignature and the password digests would still reflect the old
  // character set's form of the texts.
  ComputeAllDigests();
}

void TQRVEngineManagerSettings::SetStandardNullBehavior(bool Value) { SetBool(FStandardNullBehavior, Value); }
void TQRVEngineManagerSettings::SetLargeFileSupport(bool Value) { SetBool(FLargeFileSupport, Value); }
void TQRVEngineManagerSettings::SetExclusiveFileAccess(bool Value) { SetBool(FExclusiveFileAccess, Value); }

// The digest is recomputed even when SetExact returned early on an unchanged value; it then comes
// out the same.
void TQRVEngineManagerSettings::SetSignature(const std::u16string& Value) {
  SetExact(FSignature, Value);
  ComputeDigest(FSignatureDigest, FSignature);
}

void TQRVEngineManagerSettings::SetEncryptionPassword(const std::u16string& Value) {
  SetExact(FEncryptionPassword, Value);
  ComputeDigest(FEncryptionPasswordDigest, FEncryptionPassword);
}

void TQRVEngineManagerSettings::SetCommsEncryptionPassword(const std::u16string& Value) {
  SetExact(FCommsEncryptionPassword, Value);
  ComputeDigest(FCommsEncryptionPasswordDigest, FCommsEncryptionPassword);
}

void TQRVEngineManagerSettings::SetConfigMemory(bool Value) { SetBool(FConfigMemory, Value); }
void TQRVEngineManagerSettings::SetConfigMemorySessionIsolation(bool Value) {
  SetBool(FConfigMemorySessionIsolation, Value);
}

void TQRVEngineManagerSettings::SetConfigPath(const std::u16string& Value) { SetExact(FConfigPath, Value); }
void TQRVEngineManagerSettings::SetTempTablesPath(const std::u16string& Value) { SetExact(FTempTablesPath, Value); }

void TQRVEngineManagerSettings::SetConfigName(const std::u16string& Value) { SetNoCase(FConfigName, Value); }
void TQRVEngineManagerSettings::SetConfigExtension(const std::u16string& Value) { SetNoCase(FConfigExtension, Value); }
void TQRVEngineManagerSettings::SetLockExtension(const std::u16string& Value) { SetNoCase(FLockExtension, Value); }
void TQRVEngineManagerSettings::SetLogExtension(const std::u16string& Value) { SetNoCase(FLogExtension, Value); }
void TQRVEngineManagerSettings::SetCatalogName(const std::u16string& Value) { SetNoCase(FCatalogName, Value); }
void TQRVEngineManagerSettings::SetCatalogExtension(const std::u16string& Value) { SetNoCase(FCatalogExtension, Value); }
void TQRVEngineManagerSettings::SetRowExtension(const std::u16string& Value) { SetNoCase(FRowExtension, Value); }
void TQRVEngineManagerSettings::SetIndexExtension(const std::u16string& Value) { SetNoCase(FIndexExtension, Value); }
void TQRVEngineManagerSettings::SetBlobExtension(const std::u16string& Value) { SetNoCase(FBlobExtension, Value); }
void TQRVEngineManagerSettings::SetPublishExtension(const std::u16string& Value) { SetNoCase(FPublishExtension, Value); }
void TQRVEngineManagerSettings::SetCopyExtension(const std::u16string& Value) { SetNoCase(FCopyExtension, Value); }
void TQRVEngineManagerSettings::SetBackupExtension(const std::u16string& Value) { SetNoCase(FBackupExtension, Value); }
void TQRVEngineManagerSettings::SetUpdateExtension(const std::u16string& Value) { SetNoCase(FUpdateExtension, Value); }

// Values below MinimumLogFileSize are raised to it. The early return compares the raw value, so a
// too-small value reaches SetInt even when the field already holds the minimum, and SetInt then
// returns on equality.
void TQRVEngineManagerSettings::SetMaximumLogFileSize(int32_t Value) {
  if (FMaximumLogFileSize == Value) return;
  SetInt(FMaximumLogFileSize, Value < MinimumLogFileSize ? MinimumLogFileSize : Value);
}

void TQRVEngineManagerSettings::SetLogCategories(int32_t Value) { SetInt(FLogCategories, Value); }
void TQRVEngineManagerSettings::SetShowPasswords(bool Value) { SetBool(FShowPasswords, Value); }
void TQRVEngineManagerSettings::SetShowCatalogInfo(bool Value) { SetBool(FShowCatalogInfo, Value); }
void TQRVEngineManagerSettings::SetCacheModuleDLLs(bool Value) { SetBool(FCacheModuleDLLs, Value); }

}  // namespace qrv
