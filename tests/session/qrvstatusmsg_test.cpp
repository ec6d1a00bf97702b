// The status texts of administration and statement runs, one table of
// (built text, expected text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvstatusmsg.h"

namespace qrv {
namespace {

// One row of the table: the text a formatter built when the array was initialised, and the text it
// must equal.
struct StatusCase {
  // Held by value, as each formatter hands back its text; Expected only views its literal, which
  // lives for the whole program.
  std::u16string Built;
  std::u16string_view Expected;
};

// The first argument of each formatter picks the phrasing: 0 gives the progress form ending in
// "...", 1 the "did not complete" form and 2 the "successfully" form, while the last case shows
// that 3 gives an empty text.
TEST(StatusTexts, EveryFormatter) {
  // Each status object pairs a kind word with a name, and the formatters write it as "the <kind>
  // <name>", e.g. "the user Bob".
  const TQRVStatusObject Bob(u"user", u"Bob");
  const TQRVStatusObject T(u"table", u"T");
  const TQRVStatusObject D(u"database", u"D");
  const TQRVStatusObject A(u"database", u"A");
  const TQRVStatusObject B(u"database", u"B");
  // Stores carry a file name as a further argument, placed as "the file f.bin in the store S".
  const TQRVStatusObject S(u"store", u"S");
  const TQRVStatusObject R(u"role", u"R");
  // For StatementStatusText the arguments after the kind word are the row count, whether it is
  // shown, the milliseconds, and whether rows and time are shown at all; 1500 ms reads "1.5
  // seconds" and 250 reads "0.25". With the rows hidden and stage 1, the time reads "was stopped
  // at". With the last flag false, both the rows and the time are dropped.
  const StatusCase Cases[] = {
      {CreationStatusText(0, Bob), u"Creating the user Bob..."},
      {CreationStatusText(1, Bob), u"The creation of the user Bob did not complete"},
      {CreationStatusText(2, Bob), u"The user Bob was created successfully"},
      {AlterationStatusText(0, T, u"Indexes"), u"Altering the table T - Indexes..."},
      {AlterationStatusText(1, T, u"Indexes"), u"The alteration of the table T did not complete"},
      {AlterationStatusText(2, T, u"Indexes"), u"The table T was altered successfully"},
      {AlterationStatusText(0, T), u"Altering the table T..."},
      {DropStatusText(2, T), u"The table T was dropped successfully"},
      {RenameStatusText(1, T), u"The rename of the table T did not complete"},
      {EmptyStatusText(2, T), u"The table T was emptied successfully"},
      {VerificationStatusText(0, T, u"Rows"), u"Verifying the table T - Rows..."},
      {VerificationStatusText(1, T, u"Rows"), u"The verify of the table T did not complete"},
      {OptimizationStatusText(2, T), u"The table T was optimized successfully"},
      {ImportStatusText(0, T), u"Importing the table T..."},
      {ExportStatusText(1, T), u"The export of the table T did not complete"},
      {BackupStatusText(0, D), u"Backing up the database D..."},
      {BackupStatusText(1, D), u"The back up of the database D did not complete"},
      {BackupStatusText(2, D), u"The database D was backed up successfully"},
      {RestoreStatusText(2, D), u"The database D was restored successfully"},
      {MigrationStatusText(1, D), u"The migrate of the database D did not complete"},
      {PublishStatusText(2, T), u"The table T was published successfully"},
      {UnpublishStatusText(0, T), u"Unpublishing the table T..."},
      {SaveUpdatesStatusText(0, D), u"Saving updates for the database D..."},
      {SaveUpdatesStatusText(1, D), u"The updates save of the database D did not complete"},
      {LoadUpdatesStatusText(2, D), u"The database D was loaded successfully"},
      {ComparisonStatusText(0, A, B), u"Comparing the database A to the database B..."},
      {ComparisonStatusText(1, A, B), u"The comparison of the database A to the database B did not complete"},
      {ComparisonStatusText(2, A, B), u"The database A was compared successfully to the database B"},
      {CopyFileStatusText(0, S, u"f.bin"), u"Copying the file f.bin in the store S..."},
      {CopyFileStatusText(1, S, u"f.bin"), u"The copy of the file f.bin in the store S did not complete"},
      {RenameFileStatusText(2, S, u"f.bin"), u"The file f.bin in the store S was renamed successfully"},
      {DeleteFileStatusText(1, S, u"f.bin"), u"The deletion of the file f.bin in the store S did not complete"},
      {GrantPrivilegeStatusText(0, T, u"Select"), u"Granting the privilege Select on the table T..."},
      {GrantPrivilegeStatusText(1, T, u"Select"),
       u"The grant of the privilege Select on the table T did not complete"},
      {GrantPrivilegeStatusText(2, T, u"Select"), u"The privilege Select was granted successfully on the table T"},
      {RevokePrivilegeStatusText(2, T, u"Select"), u"The privilege Select was revoked successfully on the table T"},
      {GrantRoleStatusText(0, Bob, R), u"Granting the role R on the user Bob..."},
      {RevokeRoleStatusText(2, Bob, R), u"The role R was revoked successfully on the user Bob"},
      {SettingStatusText(u"backups store"), u"The backups store setting was set successfully"},
      {ResetStatusText(T), u"The table T was reset successfully"},
      {EnableStatusText(T), u"The table T was enabled successfully"},
      {DisableStatusText(T), u"The table T was disabled successfully"},
      {GetFixedText(true), u"Fixed"},
      {GetFixedText(false), u"Not Fixed"},
      {StatementStatusText(0, u"statement", 0, false, 0, false), u"Executing the statement..."},
      {StatementStatusText(2, u"statement", 3, true, 1500, true),
       u"The statement was executed successfully, 3 rows were affected in 1.5 seconds"},
      {StatementStatusText(1, u"statement", 0, false, 1500, true),
       u"The execution of the statement did not complete and was stopped at 1.5 seconds"},
      {StatementStatusText(1, u"procedure", 7, true, 250, true),
       u"The execution of the procedure did not complete, 7 rows were affected in 0.25 seconds"},
      {StatementStatusText(2, u"script", 0, false, 2000, true), u"The script was executed successfully in 2 seconds"},
      {StatementStatusText(2, u"statement", 3, true, 1500, false), u"The statement was executed successfully"},
      {StatementStatusText(1, u"statement", 3, true, 1500, false), u"The execution of the statement did not complete"},
      {CreationStatusText(3, Bob), u""},
  };
  // Both sides are compared as UTF-8 so that a failing case prints as readable text; Expected is
  // first copied into an owned string for the conversion.
  for (const StatusCase& C : Cases)
    EXPECT_EQ(platform::Utf16ToUtf8(C.Built), platform::Utf16ToUtf8(std::u16string(C.Expected)));
}

// A catalog object can stand in for a status object and names itself, and the display settings
// decide the decimal mark of the seconds.
TEST(StatusTexts, ObjectsNameThemselvesAndSecondsFollowTheDisplaySeparator) {
  TQRVConfig Config;
  // The container is built on a bare configuration; only its name matters to the formatter.
  TQRVDatabaseContainer Database(&Config);
  Database.SetName(u"Vostrel");
  // The container gives the kind word "database" and the name set on it.
  EXPECT_EQ(CreationStatusText(2, Database), u"The database Vostrel was created successfully");
  // The settings hold until Comma leaves scope at the end of the test. Both characters are commas,
  // so whichever of them is the decimal mark, 1500 ms must read "1,5".
  TQRVScopedDisplaySettings Comma({u',', u','});
  EXPECT_EQ(StatementStatusText(2, u"statement", 3, true, 1500, true),
            u"The statement was executed successfully, 3 rows were affected in 1,5 seconds");
}

}  // namespace
}  // namespace qrv
