// Light reading of SQL text outside the parser: the next word or token of
// a text, the next statement of a script, a query's text with its named
// parameters replaced by "?", and the kind of statement a text holds. The
// scanner knows quotes, comments and parameters but no grammar, and never
// fails: an unclosed quoted run, comment or quoted parameter name simply
// runs to the end of the text.
//
// Blanks are the codes 0 to 32; "--" comments run to the line end, block
// comments from "/*" to the next "*/". A quoted run starts at a single or
// double quote and ends after the matching quote; a doubled quote
// continues it. A parameter is ":" followed by a run of name characters or
// by a name between double quotes (no doubling inside).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qrv {

// What one scan returns.
enum TQRVSQLScanMode : uint8_t {
  // The whole text from Pos, parameters replaced by "?".
  smPlain = 0,
  // The next run of name characters; quoted runs, punctuation, parameters
  // and terminators are stepped over.
  smWord = 1,
  // The next word, quoted run (with its quotes) or other character;
  // parameters and terminators are stepped over.
  smToken = 2,
  // The text up to the next terminator outside quotes and comments, which
  // is consumed but not returned; comments, blanks and parameters are kept
  // as written.
  smStatement = 3,
};

// Told of each parameter that plain mode replaces, in text order: its name
// (unquoted) and its type, always SQLParamInput. The caller's parameter
// list lives in the function object's capture.
inline constexpr int32_t SQLParamInput = 1;
using TQRVSQLParamCallback = std::function<void(const std::u16string& Name, int32_t ParamType)>;

// Scans Text from Pos (1-based; a Pos below 1 starts at 1) and leaves Pos
// after the last character consumed; Result receives the mode's output.
// Terminator ends a statement in statement mode and is stepped over in
// the others. Plain mode reserves the remaining text's length once.
void ScanSQLText(std::u16string_view Text, int32_t& Pos, const TQRVSQLParamCallback& ParamCallback,
                 TQRVSQLScanMode Mode, char16_t Terminator, std::u16string& Result);

// Empty at the end of the text.
std::u16string GetNextSQLWord(std::u16string_view Text, int32_t& Pos);
std::u16string GetNextSQLToken(std::u16string_view Text, int32_t& Pos);
// The pieces of a script, each with the terminator it consumed, give the
// script back character for character.
std::u16string GetNextSQLStatement(std::u16string_view Text, int32_t& Pos, char16_t Terminator);
// The text to prepare for a query with named parameters: every parameter
// replaced by "?" and reported to ParamCallback when one is given. A ":"
// without a name stays as written.
std::u16string ReplaceSQLParams(std::u16string_view Text, const TQRVSQLParamCallback& ParamCallback = {});

// The kind of statement a text holds, from its first words; the ordinals
// are published to applications and never change.
enum TQRVSQLStatementType : uint8_t {
  stUnknown = 0,
  stSelect = 1,
  stInsert = 2,
  stUpdate = 3,
  stDelete = 4,
  stCreateDatabase = 5,
  stCreateUser = 6,
  stCreateRole = 7,
  stCreateJob = 8,
  stCreateStore = 9,
  stCreateModule = 10,
  stCreateTextFilter = 11,
  stCreateWordGenerator = 12,
  stCreateMigrator = 13,
  stCreateTable = 14,
  stCreateView = 15,
  stCreateIndex = 16,
  stCreateTrigger = 17,
  stCreateTextIndex = 18,
  stCreateFunction = 19,
  stCreateProcedure = 20,
  stDropDatabase = 21,
  stDropUser = 22,
  stDropRole = 23,
  stDropJob = 24,
  stDropStore = 25,
  stDropModule = 26,
  stDropTextFilter = 27,
  stDropWordGenerator = 28,
  stDropMigrator = 29,
  stDropTable = 30,
  stDropView = 31,
  stDropIndex = 32,
  stDropTrigger = 33,
  stDropFunction = 34,
  stDropProcedure = 35,
  stAlterDatabase = 36,
  stAlterUser = 37,
  stAlterRole = 38,
  stAlterJob = 39,
  stAlterStore = 40,
  stAlterModule = 41,
  stAlterTextFilter = 42,
  stAlterWordGenerator = 43,
  stAlterMigrator = 44,
  stAlterTable = 45,
  stAlterView = 46,
  stAlterIndex = 47,
  stAlterTrigger = 48,
  stAlterFunction = 49,
  stAlterProcedure = 50,
  stRenameDatabase = 51,
  stRenameUser = 52,
  stRenameRole = 53,
  stRenameJob = 54,
  stRenameStore = 55,
  stRenameModule = 56,
  stRenameTextFilter = 57,
  stRenameWordGenerator = 58,
  stRenameMigrator = 59,
  stRenameTable = 60,
  stRenameView = 61,
  stRenameIndex = 62,
  stRenameTrigger = 63,
  stRenameFunction = 64,
  stRenameProcedure = 65,
  stGrant = 66,
  stRevoke = 67,
  stRepairTable = 68,
  stVerifyTable = 69,
  stOptimizeTable = 70,
  stEmptyTable = 71,
  stExportTable = 72,
  stImportTable = 73,
  stSetBackupsStore = 74,
  stBackupDatabase = 75,
  stRestoreDatabase = 76,
  stSetUpdatesStore = 77,
  stSaveDatabaseUpdates = 78,
  stLoadDatabaseUpdates = 79,
  stPublishDatabase = 80,
  stUnpublishDatabase = 81,
  stMigrateDatabase = 82,
  stDisconnectServerSession = 83,
  stRemoveServerSession = 84,
  stSetFilesStore = 85,
  stCopyFile = 86,
  stRenameFile = 87,
  stDeleteFile = 88,
  stSetInformationCollate = 89,
  stCompareDatabase = 90,
};
inline constexpr int32_t SQLStatementTypeCount = 91;

// Words compare ignoring case under the binary collation. An empty text,
// an unknown start, and the procedural starts (SCRIPT, CALL, which have no
// value of their own) give stUnknown.
TQRVSQLStatementType ClassifySQLStatement(std::u16string_view Text);

// The character classes of the code units below 256 that every reader of
// SQL text shares (the parser's scanner too): the engine's letters, its
// digits and its blanks. Code units of 256 and above are in no class.
enum : uint8_t { SQLCharLetter = 1, SQLCharDigit = 2, SQLCharBlank = 4 };
const uint8_t* SQLCharClasses();

}  // namespace qrv
