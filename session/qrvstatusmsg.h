// The status texts of a local session: what long and administrative
// operations tell the application before they start (phase 0), after they
// failed or were stopped (phase 1) and after they succeeded (phase 2).
//
// These routines only build the texts; the session sends them through its
// StatusMessage (UserStatus False). An object is named by its own
// lower-case type word and its name ("the user Bob", "the table T"), so
// every routine takes a TQRVStatusObject, which a configuration or catalog
// object converts to, or which is made from the two texts directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The phases: StatusPhaseStart, StatusPhaseIncomplete, StatusPhaseDone.
#include "storage/qrvstorageservices.h"

namespace qrv {

class TQRVConfigObject;

// The three words of one kind of operation: "Creating", "creation",
// "created".
struct TQRVStatusWords {
  std::u16string_view Participle;
  std::u16string_view Noun;
  std::u16string_view PastParticiple;
};

inline constexpr TQRVStatusWords StatusCreation{u"Creating", u"creation", u"created"};
inline constexpr TQRVStatusWords StatusAlteration{u"Altering", u"alteration", u"altered"};
inline constexpr TQRVStatusWords StatusDrop{u"Dropping", u"drop", u"dropped"};
inline constexpr TQRVStatusWords StatusRename{u"Renaming", u"rename", u"renamed"};
inline constexpr TQRVStatusWords StatusEmpty{u"Emptying", u"empty", u"emptied"};
inline constexpr TQRVStatusWords StatusVerification{u"Verifying", u"verify", u"verified"};
inline constexpr TQRVStatusWords StatusOptimization{u"Optimizing", u"optimization", u"optimized"};
inline constexpr TQRVStatusWords StatusImport{u"Importing", u"import", u"imported"};
inline constexpr TQRVStatusWords StatusExport{u"Exporting", u"export", u"exported"};
inline constexpr TQRVStatusWords StatusBackup{u"Backing up", u"back up", u"backed up"};
inline constexpr TQRVStatusWords StatusRestore{u"Restoring", u"restore", u"restored"};
inline constexpr TQRVStatusWords StatusMigration{u"Migrating", u"migrate", u"migrated"};
inline constexpr TQRVStatusWords StatusPublish{u"Publishing", u"publish", u"published"};
inline constexpr TQRVStatusWords StatusUnpublish{u"Unpublishing", u"unpublish", u"unpublished"};
inline constexpr TQRVStatusWords StatusSaveUpdates{u"Saving updates for", u"updates save", u"saved"};
inline constexpr TQRVStatusWords StatusLoadUpdates{u"Loading updates for", u"updates load", u"loaded"};
inline constexpr TQRVStatusWords StatusComparison{u"Comparing", u"comparison", u"compared"};
inline constexpr TQRVStatusWords StatusCopyFile{u"Copying", u"copy", u"copied"};
inline constexpr TQRVStatusWords StatusRenameFile{u"Renaming", u"rename", u"renamed"};
inline constexpr TQRVStatusWords StatusDeleteFile{u"Deleting", u"deletion", u"deleted"};
inline constexpr TQRVStatusWords StatusGrant{u"Granting", u"grant", u"granted"};
inline constexpr TQRVStatusWords StatusRevoke{u"Revoking", u"revoke", u"revoked"};

// An object as a status text names it.
struct TQRVStatusObject {
  TQRVStatusObject(std::u16string_view ObjectTypeName, std::u16string_view ObjectName)
      : TypeName(ObjectTypeName), Name(ObjectName) {}
  // The object's type word and name.
  TQRVStatusObject(const TQRVConfigObject& Object);  // NOLINT: converts on purpose

  std::u16string TypeName;
  std::u16string Name;
};

// Phase 0 "<Participle> the <type> <name>..." (with " - <Detail>" after
// the name when Detail is given), 1 "The <Noun> of the <type> <name> did
// not complete", 2 "The <type> <name> was <PastParticiple> successfully";
// the detail only ever shows in phase 0. Any other phase gives "".
std::u16string ObjectStatusText(int32_t Phase, const TQRVStatusWords& Words, const TQRVStatusObject& Object,
                                std::u16string_view Detail = {});

std::u16string CreationStatusText(int32_t Phase, const TQRVStatusObject& Object);
// Detail: the step of the ALTER, shown in phase 0 only.
std::u16string AlterationStatusText(int32_t Phase, const TQRVStatusObject& Object, std::u16string_view Detail = {});
std::u16string DropStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string RenameStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string EmptyStatusText(int32_t Phase, const TQRVStatusObject& Object);
// Detail: the part being verified, shown in phase 0 only.
std::u16string VerificationStatusText(int32_t Phase, const TQRVStatusObject& Object,
                                      std::u16string_view Detail = {});
std::u16string OptimizationStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string ImportStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string ExportStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string BackupStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string RestoreStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string MigrationStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string PublishStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string UnpublishStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string SaveUpdatesStatusText(int32_t Phase, const TQRVStatusObject& Object);
std::u16string LoadUpdatesStatusText(int32_t Phase, const TQRVStatusObject& Object);

// "Fixed" or "Not Fixed", for the verify and repair log lines.
std::u16string GetFixedText(bool Fixed);

// "Comparing the database A to the database B...", "The comparison of
// ... did not complete", "The database A was compared successfully to the
// database B".
std::u16string ComparisonStatusText(int32_t Phase, const TQRVStatusObject& Database,
                                    const TQRVStatusObject& TargetDatabase);

// "Copying the file F in the store S...", "The copy of the file F in the
// store S did not complete", "The file F in the store S was copied
// successfully"; the same with rename and deletion.
std::u16string CopyFileStatusText(int32_t Phase, const TQRVStatusObject& Store, std::u16string_view FileName);
std::u16string RenameFileStatusText(int32_t Phase, const TQRVStatusObject& Store, std::u16string_view FileName);
std::u16string DeleteFileStatusText(int32_t Phase, const TQRVStatusObject& Store, std::u16string_view FileName);

// "Granting the privilege Select on the table T...", "The grant of the
// privilege Select on the table T did not complete", "The privilege Select
// was granted successfully on the table T"; revoking the same way.
std::u16string GrantPrivilegeStatusText(int32_t Phase, const TQRVStatusObject& Object,
                                        std::u16string_view PrivilegeName);
std::u16string RevokePrivilegeStatusText(int32_t Phase, const TQRVStatusObject& Object,
                                         std::u16string_view PrivilegeName);
// The same three forms with the role first and the user second.
std::u16string GrantRoleStatusText(int32_t Phase, const TQRVStatusObject& User, const TQRVStatusObject& Role);
std::u16string RevokeRoleStatusText(int32_t Phase, const TQRVStatusObject& User, const TQRVStatusObject& Role);

// One-shot texts: "The backups store setting was set successfully", "The
// <type> <name> was reset / enabled / disabled successfully".
std::u16string SettingStatusText(std::u16string_view SettingName);
std::u16string ResetStatusText(const TQRVStatusObject& Object);
std::u16string EnableStatusText(const TQRVStatusObject& Object);
std::u16string DisableStatusText(const TQRVStatusObject& Object);

// A run of a statement, procedure or script (TypeName: "statement", ...):
// phase 0 "Executing the statement..."; phases 1 and 2 without timing
// plain, with timing and a row count "..., 3 rows were affected in 1.5
// seconds", with timing alone "... in 1.5 seconds" (phase 1: "... and was
// stopped at 1.5 seconds"). The seconds are ElapsedMS / 1000 in the
// display format of the process (its decimal separator).
std::u16string StatementStatusText(int32_t Phase, std::u16string_view TypeName, int64_t RowsAffected,
                                   bool ShowRowsAffected, int64_t ElapsedMS, bool ShowExecutionTime);

}  // namespace qrv
