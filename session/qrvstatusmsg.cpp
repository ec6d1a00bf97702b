/*
 * Builds the English status texts that a session reports around long and administrative
 * operations. Each text comes from filling a fixed format's %s slots through FormatMsg, and the
 * phase picks the format: start, incomplete or done. The per-operation wrappers only choose a
 * TQRVStatusWords triple and pass it to one of three builders: ObjectStatusText for one object,
 * FileText for a file in a store, or GrantText for a grant or revoke on another object. A phase
 * other than the three known ones yields an empty string. StatementStatusText alone chooses among
 * plain, rows-and-time and time-only formats.
 */
#include "session/qrvstatusmsg.h"

#include "catalog/qrvconfigobj.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// The formats of one-object operations.
constexpr std::u16string_view ObjectStarting = u"%s the %s %s...";
constexpr std::u16string_view ObjectNotComplete = u"The %s of the %s %s did not complete";
constexpr std::u16string_view ObjectDone = u"The %s %s was %s successfully";
// Two objects: the operation's object, then the one it relates to.
constexpr std::u16string_view PairStarting = u"%s the %s %s to the %s %s...";
constexpr std::u16string_view PairNotComplete = u"The %s of the %s %s to the %s %s did not complete";
constexpr std::u16string_view PairDone = u"The %s %s was %s successfully to the %s %s";
constexpr std::u16string_view GrantStarting = u"%s the %s %s on the %s %s...";
constexpr std::u16string_view GrantNotComplete = u"The %s of the %s %s on the %s %s did not complete";
constexpr std::u16string_view GrantDone = u"The %s %s was %s successfully on the %s %s";
// Statement, procedure and script runs.
constexpr std::u16string_view RunStarting = u"Executing the %s...";
constexpr std::u16string_view RunNotComplete = u"The execution of the %s did not complete";
constexpr std::u16string_view RunNotCompleteRows =
    u"The execution of the %s did not complete, %s rows were affected in %s seconds";
constexpr std::u16string_view RunNotCompleteTime = u"The execution of the %s did not complete and was stopped at %s seconds";
constexpr std::u16string_view RunDone = u"The %s was executed successfully";
constexpr std::u16string_view RunDoneRows = u"The %s was executed successfully, %s rows were affected in %s seconds";
constexpr std::u16string_view RunDoneTime = u"The %s was executed successfully in %s seconds";

constexpr std::u16string_view PrivilegeWord = u"privilege";
constexpr std::u16string_view SettingWord = u"setting";

// The granted thing comes first and the object it is granted on comes last. For example, phase 2
// with StatusGrant, "privilege", "Select" and the table T gives "The privilege Select was granted
// successfully on the table T".
std::u16string GrantText(int32_t Phase, const TQRVStatusWords& Words, std::u16string_view TypeName,
                         std::u16string_view Name, const TQRVStatusObject& On) {
  // Each phase places the operation word at a different slot: the participle leads in phase 0, the
  // noun follows "The" in phase 1, and the past participle follows the granted name in phase 2.
  switch (Phase) {
    case StatusPhaseStart:
      return FormatMsg(GrantStarting, {Words.Participle, TypeName, Name, On.TypeName, On.Name});
    case StatusPhaseIncomplete:
      return FormatMsg(GrantNotComplete, {Words.Noun, TypeName, Name, On.TypeName, On.Name});
    case StatusPhaseDone:
      return FormatMsg(GrantDone, {TypeName, Name, Words.PastParticiple, On.TypeName, On.Name});
    default:
      return {};
  }
}

// The formats are the shared store-file messages; the arguments follow the same order as their
// slots.
std::u16string FileText(int32_t Phase, const TQRVStatusWords& Words, const TQRVStatusObject& Store,
                        std::u16string_view FileName) {
  switch (Phase) {
    case StatusPhaseStart:
      return FormatMsg(StatusStoreFileAction, {Words.Participle, FileName, Store.TypeName, Store.Name});
    case StatusPhaseIncomplete:
      return FormatMsg(StatusStoreFileNotComplete, {Words.Noun, FileName, Store.TypeName, Store.Name});
    case StatusPhaseDone:
      // In the done phase the past participle moves to the end, after the store's name, while the
      // other two phases lead with the operation word.
      return FormatMsg(StatusStoreFileDone, {FileName, Store.TypeName, Store.Name, Words.PastParticiple});
    default:
      return {};
  }
}

// Milliseconds become seconds as a double before formatting, so 1500 ms becomes 1.5, written with
// the decimal separator of the display settings.
std::u16string Seconds(int64_t ElapsedMS) {
  return FloatToTextByFormat(static_cast<double>(ElapsedMS) / 1000.0, DisplaySettings().FloatDecimalSeparator);
}

}  // namespace

// Copies the object's own type word and name, so the status object stays valid after the
// configuration object is gone.
TQRVStatusObject::TQRVStatusObject(const TQRVConfigObject& Object) : TypeName(Object.TypeName()), Name(Object.Name()) {}

std::u16string ObjectStatusText(int32_t Phase, const TQRVStatusWords& Words, const TQRVStatusObject& Object,
                                std::u16string_view Detail) {
  // Only the start phase reads Detail. The incomplete and done texts name the bare object, so a
  // caller may pass the same Detail in all three phases.
  switch (Phase) {
    case StatusPhaseStart: {
      std::u16string Name = Object.Name;
      // An empty Detail leaves the name alone. Otherwise, for example, Altering, table T and
      // "indexes" give "Altering the table T - indexes...".
      if (!Detail.empty()) {
        Name += u" - ";
        Name += Detail;
      }
      return FormatMsg(ObjectStarting, {Words.Participle, Object.TypeName, Name});
    }
    case StatusPhaseIncomplete:
      return FormatMsg(ObjectNotComplete, {Words.Noun, Object.TypeName, Object.Name});
    case StatusPhaseDone:
      return FormatMsg(ObjectDone, {Object.TypeName, Object.Name, Words.PastParticiple});
    default:
      return {};
  }
}

std::u16string CreationStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusCreation, Object);
}
std::u16string AlterationStatusText(int32_t Phase, const TQRVStatusObject& Object, std::u16string_view Detail) {
  return ObjectStatusText(Phase, StatusAlteration, Object, Detail);
}
std::u16string DropStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusDrop, Object);
}
std::u16string RenameStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusRename, Object);
}
std::u16string EmptyStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusEmpty, Object);
}
std::u16string VerificationStatusText(int32_t Phase, const TQRVStatusObject& Object, std::u16string_view Detail) {
  return ObjectStatusText(Phase, StatusVerification, Object, Detail);
}
std::u16string OptimizationStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusOptimization, Object);
}
std::u16string ImportStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusImport, Object);
}
std::u16string ExportStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusExport, Object);
}
std::u16string BackupStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusBackup, Object);
}
std::u16string RestoreStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusRestore, Object);
}
std::u16string MigrationStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusMigration, Object);
}
std::u16string PublishStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusPublish, Object);
}
std::u16string UnpublishStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusUnpublish, Object);
}
std::u16string SaveUpdatesStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusSaveUpdates, Object);
}
std::u16string LoadUpdatesStatusText(int32_t Phase, const TQRVStatusObject& Object) {
  return ObjectStatusText(Phase, StatusLoadUpdates, Object);
}

// The text depends only on the flag, so it carries no phase.
std::u16string GetFixedText(bool Fixed) { return Fixed ? u"Fixed" : u"Not Fixed"; }

std::u16string ComparisonStatusText(int32_t Phase, const TQRVStatusObject& Database,
                                    const TQRVStatusObject& TargetDatabase) {
  // Database fills the first object slots and TargetDatabase fills the slots after "to", in every
  // phase.
  const TQRVStatusWords& W = StatusComparison;
  switch (Phase) {
    case StatusPhaseStart:
      return FormatMsg(PairStarting,
                       {W.Participle, Database.TypeName, Database.Name, TargetDatabase.TypeName, TargetDatabase.Name});
    case StatusPhaseIncomplete:
      return FormatMsg(PairNotComplete,
                       {W.Noun, Database.TypeName, Database.Name, TargetDatabase.TypeName, TargetDatabase.Name});
    case StatusPhaseDone:
      return FormatMsg(PairDone, {Database.TypeName, Database.Name, W.PastParticiple, TargetDatabase.TypeName,
                                  TargetDatabase.Name});
    default:
      return {};
  }
}

std::u16string CopyFileStatusText(int32_t Phase, const TQRVStatusObject& Store, std::u16string_view FileName) {
  return FileText(Phase, StatusCopyFile, Store, FileName);
}
std::u16string RenameFileStatusText(int32_t Phase, const TQRVStatusObject& Store, std::u16string_view FileName) {
  return FileText(Phase, StatusRenameFile, Store, FileName);
}
std::u16string DeleteFileStatusText(int32_t Phase, const TQRVStatusObject& Store, std::u16string_view FileName) {
  return FileText(Phase, StatusDeleteFile, Store, FileName);
}

std::u16string GrantPrivilegeStatusText(int32_t Phase, const TQRVStatusObject& Object,
                                        std::u16string_view PrivilegeName) {
  return GrantText(Phase, StatusGrant, PrivilegeWord, PrivilegeName, Object);
}
std::u16string RevokePrivilegeStatusText(int32_t Phase, const TQRVStatusObject& Object,
                                         std::u16string_view PrivilegeName) {
  return GrantText(Phase, StatusRevoke, PrivilegeWord, PrivilegeName, Object);
}
// The role is the granted thing and the user is the object it is granted on. The result reads, for
// example, "Granting the role R on the user U...".
std::u16string GrantRoleStatusText(int32_t Phase, const TQRVStatusObject& User, const TQRVStatusObject& Role) {
  return GrantText(Phase, StatusGrant, Role.TypeName, Role.Name, User);
}
std::u16string RevokeRoleStatusText(int32_t Phase, const TQRVStatusObject& User, const TQRVStatusObject& Role) {
  return GrantText(Phase, StatusRevoke, Role.TypeName, Role.Name, User);
}

// The setting's name takes the type slot and the word "setting" takes the name slot. "backups
// store" therefore gives "The backups store setting was set successfully".
std::u16string SettingStatusText(std::u16string_view SettingName) {
  return FormatMsg(ObjectDone, {SettingName, SettingWord, u"set"});
}
// Reset, enable and disable reuse the phase-2 object format with a fixed verb, so each of them has
// a done text only.
std::u16string ResetStatusText(const TQRVStatusObject& Object) {
  return FormatMsg(ObjectDone, {Object.TypeName, Object.Name, u"reset"});
}
std::u16string EnableStatusText(const TQRVStatusObject& Object) {
  return FormatMsg(ObjectDone, {Object.TypeName, Object.Name, u"enabled"});
}
std::u16string DisableStatusText(const TQRVStatusObject& Object) {
  return FormatMsg(ObjectDone, {Object.TypeName, Object.Name, u"disabled"});
}

// RowsAffected and ElapsedMS are read only in phases 1 and 2, and only when ShowExecutionTime is
// true.
std::u16string StatementStatusText(int32_t Phase, std::u16string_view TypeName, int64_t RowsAffected,
                                   bool ShowRowsAffected, int64_t ElapsedMS, bool ShowExecutionTime) {
  // This flag is worked out before the switch so that phases 1 and 2 can share one branch that
  // picks the failed or the succeeded format.
  const bool Failed = Phase == StatusPhaseIncomplete;
  switch (Phase) {
    case StatusPhaseStart:
      return FormatMsg(RunStarting, {TypeName});
    case StatusPhaseIncomplete:
    case StatusPhaseDone:
      // Without timing, the row count is dropped even when ShowRowsAffected is true.
      if (!ShowExecutionTime) return FormatMsg(Failed ? RunNotComplete : RunDone, {TypeName});
      // For example, phase 2 with "statement", 3 rows and 1500 ms gives "The statement was
      // executed successfully, 3 rows were affected in 1.5 seconds".
      if (ShowRowsAffected)
        return FormatMsg(Failed ? RunNotCompleteRows : RunDoneRows,
                         {TypeName, Int64ToText(RowsAffected), Seconds(ElapsedMS)});
      // In phase 1 the time-only text reads "...did not complete and was stopped at 1.5 seconds".
      return FormatMsg(Failed ? RunNotCompleteTime : RunDoneTime, {TypeName, Seconds(ElapsedMS)});
    default:
      return {};
  }
}

}  // namespace qrv
