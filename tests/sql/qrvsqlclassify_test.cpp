// The statement classifier: every statement type from a text of its kind,
// whatever the case the words are written in, and the starts that name no
// type.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/qrvcollate.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvsqlscan.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;

// A statement text paired with the type ClassifySQLStatement must return for it. The per-type
// table and the edge-case list share this shape. Text points at a string literal, so the arrays
// own no strings.
struct TClassifyCase {
  const char16_t* Text;
  TQRVSQLStatementType Expected;
};

// One text per type, in the order of the types.
const TClassifyCase TypeCases[] = {
    {u"CALL p", stUnknown},
    {u"SELECT * FROM t", stSelect},
    {u"INSERT INTO t VALUES (1)", stInsert},
    {u"UPDATE t SET a = 1", stUpdate},
    {u"DELETE FROM t", stDelete},
    {u"CREATE DATABASE d PATH 'x'", stCreateDatabase},
    {u"CREATE USER u PASSWORD 'p'", stCreateUser},
    {u"CREATE ROLE r", stCreateRole},
    {u"CREATE JOB j RUN AS u", stCreateJob},
    {u"CREATE STORE s AS LOCAL PATH 'x'", stCreateStore},
    {u"CREATE MODULE m PATH 'x'", stCreateModule},
    {u"CREATE TEXT FILTER f TYPE 'x' MODULE m", stCreateTextFilter},
    {u"CREATE WORD GENERATOR g MODULE m", stCreateWordGenerator},
    {u"CREATE MIGRATOR m MODULE m", stCreateMigrator},
    {u"CREATE TABLE t (a INTEGER)", stCreateTable},
    {u"CREATE VIEW v AS SELECT 1", stCreateView},
    {u"CREATE INDEX i ON t (a)", stCreateIndex},
    {u"CREATE TRIGGER tr BEFORE INSERT ON t BEGIN END", stCreateTrigger},
    {u"CREATE TEXT INDEX i ON t (a)", stCreateTextIndex},
    {u"CREATE FUNCTION f () RETURNS INTEGER BEGIN END", stCreateFunction},
    {u"CREATE PROCEDURE p () BEGIN END", stCreateProcedure},
    {u"DROP DATABASE d", stDropDatabase},
    {u"DROP USER u", stDropUser},
    {u"DROP ROLE r", stDropRole},
    {u"DROP JOB j", stDropJob},
    {u"DROP STORE s", stDropStore},
    {u"DROP MODULE m", stDropModule},
    {u"DROP TEXT FILTER f", stDropTextFilter},
    {u"DROP WORD GENERATOR g", stDropWordGenerator},
    {u"DROP MIGRATOR m", stDropMigrator},
    {u"DROP TABLE t", stDropTable},
    {u"DROP VIEW v", stDropView},
    {u"DROP INDEX i FROM t", stDropIndex},
    {u"DROP TRIGGER tr FROM t", stDropTrigger},
    {u"DROP FUNCTION f", stDropFunction},
    {u"DROP PROCEDURE p", stDropProcedure},
    {u"ALTER DATABASE d PATH 'y'", stAlterDatabase},
    {u"ALTER USER u PASSWORD 'q'", stAlterUser},
    {u"ALTER ROLE r", stAlterRole},
    {u"ALTER JOB j", stAlterJob},
    {u"ALTER STORE s AS LOCAL PATH 'y'", stAlterStore},
    {u"ALTER MODULE m PATH 'y'", stAlterModule},
    {u"ALTER TEXT FILTER f", stAlterTextFilter},
    {u"ALTER WORD GENERATOR g", stAlterWordGenerator},
    {u"ALTER MIGRATOR m", stAlterMigrator},
    {u"ALTER TABLE t ADD b INTEGER", stAlterTable},
    {u"ALTER VIEW v AS SELECT 2", stAlterView},
    {u"ALTER INDEX i ON t (b)", stAlterIndex},
    {u"ALTER TRIGGER tr AFTER INSERT ON t BEGIN END", stAlterTrigger},
    {u"ALTER FUNCTION f () RETURNS INTEGER BEGIN END", stAlterFunction},
    {u"ALTER PROCEDURE p () BEGIN END", stAlterProcedure},
    {u"RENAME DATABASE d TO e", stRenameDatabase},
    {u"RENAME USER u TO v", stRenameUser},
    {u"RENAME ROLE r TO s", stRenameRole},
    {u"rename job j1 to j2", stRenameJob},
    {u"RENAME STORE s TO t", stRenameStore},
    {u"RENAME MODULE m TO n", stRenameModule},
    {u"RENAME TEXT FILTER f TO g", stRenameTextFilter},
    {u"RENAME WORD GENERATOR g TO h", stRenameWordGenerator},
    {u"RENAME MIGRATOR m TO n", stRenameMigrator},
    {u"RENAME TABLE t TO u", stRenameTable},
    {u"RENAME VIEW v TO w", stRenameView},
    {u"RENAME INDEX i ON t TO j", stRenameIndex},
    {u"RENAME TRIGGER tr ON t TO ts", stRenameTrigger},
    {u"RENAME FUNCTION f TO g", stRenameFunction},
    {u"RENAME PROCEDURE p TO q", stRenameProcedure},
    {u"GRANT SELECT ON TABLE t TO u", stGrant},
    {u"REVOKE SELECT ON TABLE t FROM u", stRevoke},
    {u"REPAIR TABLE t", stRepairTable},
    {u"VERIFY TABLE t", stVerifyTable},
    {u"OPTIMIZE TABLE t", stOptimizeTable},
    {u"EMPTY TABLE t", stEmptyTable},
    {u"EXPORT TABLE t TO 'f'", stExportTable},
    {u"IMPORT TABLE t FROM 'f'", stImportTable},
    {u"SET BACKUPS STORE TO s", stSetBackupsStore},
    {u"BACKUP DATABASE d AS b TO STORE s", stBackupDatabase},
    {u"RESTORE DATABASE d FROM b IN STORE s", stRestoreDatabase},
    {u"SET UPDATES STORE TO s", stSetUpdatesStore},
    {u"SAVE UPDATES FOR DATABASE d AS u TO STORE s", stSaveDatabaseUpdates},
    {u"LOAD UPDATES FOR DATABASE d FROM u IN STORE s", stLoadDatabaseUpdates},
    {u"PUBLISH DATABASE d", stPublishDatabase},
    {u"UNPUBLISH DATABASE d", stUnpublishDatabase},
    {u"MIGRATE DATABASE d FROM 'x' USING m", stMigrateDatabase},
    {u"DISCONNECT SERVER SESSION 1", stDisconnectServerSession},
    {u"REMOVE SERVER SESSION 1", stRemoveServerSession},
    {u"SET FILES STORE TO s", stSetFilesStore},
    {u"COPY FILE f IN STORE s TO g", stCopyFile},
    {u"RENAME FILE f IN STORE s TO g", stRenameFile},
    {u"DELETE FILE f FROM STORE s", stDeleteFile},
    {u"SET INFORMATION COLLATE TO 'ANSI'", stSetInformationCollate},
    {u"COMPARE DATABASE d WITH e", stCompareDatabase},
};

// "dRoP tAbLe": every other letter upper case.
std::u16string MixedCaseText(std::u16string_view Text) {
  // Lowering first makes the result depend only on position. Every even index, blanks included, is
  // then raised, so "drop table" becomes "DrOp tAbLe": index 4 is the blank and index 5 keeps its
  // lower t.
  std::u16string Mixed = LowerTextFixed(Text);
  for (size_t I = 0; I < Mixed.size(); I += 2) Mixed[I] = UpperCharFixed(Mixed[I]);
  return Mixed;
}

// Runs each row three times, fully upper, fully lower and mixed, and expects the same type each
// time, so the classifier must match its keywords without regard to case. The rows also show that
// every type can be reached from some text.
TEST(SQLClassify, EveryTypeIsReachedInAnyCase) {
  // Ties the table to the type count at compile time, so a type added without a row stops the
  // build. Together with the distinct count checked below, this makes each type appear exactly
  // once.
  static_assert(std::size(TypeCases) == SQLStatementTypeCount);
  std::set<int32_t> Reached;
  for (const TClassifyCase& C : TypeCases) {
    const std::u16string Upper = UpperTextFixed(C.Text);
    for (const std::u16string& Text : {Upper, LowerTextFixed(C.Text), MixedCaseText(C.Text)}) {
      // Streaming the UTF-8 form of the text shows which of the three forms failed.
      EXPECT_EQ(ClassifySQLStatement(Text), C.Expected) << Utf16ToUtf8(Text);
    }
    // Collected in a set, so a type listed on two rows counts once.
    Reached.insert(C.Expected);
  }
  // The row count already equals SQLStatementTypeCount, so a distinct count equal to it means no
  // type is listed twice. A duplicate would leave some type unreached and shrink this set.
  EXPECT_EQ(Reached.size(), static_cast<size_t>(SQLStatementTypeCount));
}

// Checks how the first words are found and which incomplete or unlisted starts fall back to
// stUnknown. Line and block comments, blanks and an opening parenthesis are skipped, and so is a
// single-quoted run, but a double-quoted "SELECT" is not taken as the keyword. A word must match
// whole, so "SELECTX" is unknown. A text ending early can still decide: "DELETE" alone is stDelete
// and "PUBLISH" alone is stPublishDatabase, while "CREATE TEXT" or "DROP TEXT" alone is unknown.
TEST(SQLClassify, StartsAndDecidedCases) {
  // The second word decides among similar forms. "CREATE TEMPORARY TABLE" still counts as a table,
  // "CREATE UNIQUE INDEX" does not count as an index, and "ALTER TEXT INDEX" falls to stAlterIndex
  // while its DROP and RENAME forms stay unknown.
  const TClassifyCase Cases[] = {
      // Comments, blanks and punctuation before the first word.
      {u"-- SELECT\r\nDELETE FROM t", stDelete},
      {u"/* DROP */ (SELECT 1)", stSelect},
      {u"DELETE FILE x", stDeleteFile},
      {u"DELETE", stDelete},
      {u"CREATE UNIQUE INDEX i ON t (a)", stUnknown},
      {u"CREATE TEMPORARY TABLE t (a INTEGER)", stCreateTable},
      {u"CREATE TEXT", stUnknown},
      // A text index is dropped and renamed through the INDEX forms.
      {u"DROP TEXT INDEX i", stUnknown},
      {u"RENAME TEXT INDEX i ON t TO j", stUnknown},
      {u"ALTER TEXT INDEX i ON t (a)", stAlterIndex},
      {u"ALTER TEXT FILTER f", stAlterTextFilter},
      {u"DROP TEXT", stUnknown},
      {u"DROP FILE f", stUnknown},
      {u"CREATE FILE f", stUnknown},
      // The procedural starts have no type of their own.
      {u"CALL p", stUnknown},
      {u"SCRIPT BEGIN END", stUnknown},
      {u"", stUnknown},
      {u"   -- only a comment", stUnknown},
      {u"BEGIN END", stUnknown},
      {u"SET x = 1", stUnknown},
      {u"REPAIR t", stUnknown},
      {u"DISCONNECT SERVER", stUnknown},
      {u"REMOVE SERVER x", stUnknown},
      {u"\"SELECT\" a", stUnknown},
      {u"'SELECT' INSERT", stInsert},
      {u"SELECTX", stUnknown},
      {u"PUBLISH", stPublishDatabase},
  };
  // Each text is classified once, as written, unlike the type table, which runs every row in three
  // cases.
  for (const TClassifyCase& C : Cases) EXPECT_EQ(ClassifySQLStatement(C.Text), C.Expected) << Utf16ToUtf8(C.Text);
}

}  // namespace
}  // namespace qrv
