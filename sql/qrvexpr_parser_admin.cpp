// The maintenance and administration statements: backup, restore,
// published updates, publishing, comparison and migration of databases,
// the store and migrator settings of a session, import and export, table
// repair, verification, optimisation and emptying, triggers and jobs
// switched on and off, server sessions and store files.
//
// Each reader follows one fixed syntax line: a fixed word is expected once
// the statement has reached it, optional parts come in their order, and
// an absent option is a nil place, so execution reads every operand by
// position and applies the defaults itself. The statement node stands at
// the verb and holds every part as soon as it is read.
#include <initializer_list>
#include <string_view>

#include "foundation/qrverrormsgs.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

// --- Shared -------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseTableList(std::u16string_view Database) {
  // Returns nil when the next word is not TABLES. Once TABLES is seen, at least one table name
  // must follow, and further names are separated by commas. Each name is read against the given
  // database, so the tables belong to it.
  if (!IsWord(u"TABLES")) return nullptr;
  // The clause sits in an owning guard, so if a table name fails to parse, the clause and the
  // names already added are freed.
  TQRVOwnedNode Tables(NewToken(ttCLAUSE, toNONE));
  NextToken();
  do Tables->AddArgument(ParseTableName({}, Database));
  while (AcceptChar(u','));
  return Tables.release();
}

// An option that was written becomes this TRUE constant, and an option that was not written stays
// a nil place. Execution can therefore test a place for presence alone.
TQRVExprToken* TQRVExprParser::NewFlag() {
  TQRVExprToken* Flag = NewToken(ttCONST, toNONE);
  Flag->SetTokenConstant(u"TRUE");
  return Flag;
}

// Unlike most optional parts, this clause is returned even when USING is absent, as an empty
// clause. Each assignment is a clause whose left side is the parameter name and whose right side
// is a primary expression.
TQRVExprToken* TQRVExprParser::ParseParameterAssignments() {
  TQRVOwnedNode Assignments(NewToken(ttCLAUSE, toNONE));
  if (!AcceptWord(u"USING")) return Assignments.release();
  do {
    TQRVExprToken* Assignment = NewToken(ttCLAUSE, toNONE);
    // The assignment is attached before its parts are read, so the owning guard frees it if the
    // name, the '=' or the value fails.
    Assignments->AddArgument(Assignment);
    Assignment->SetLeftToken(ParseParameterName());
    ExpectChar(u'=');
    Assignment->SetRightToken(ParsePrimary({}));
  } while (AcceptChar(u','));
  return Assignments.release();
}

// --- Backup, restore and published updates ------------------------------------------------------

// db NameWord name StoreWord STORE store [TABLES list]: the first four
// places of BACKUP, RESTORE, SAVE UPDATES and LOAD UPDATES; the database
// word is current. The table list, or nil.
TQRVExprToken* TQRVExprParser::ParseStoreTransfer(TQRVExprToken* Statement, std::u16string_view NameWord,
                                                  TQRVExprToken* (TQRVExprParser::*NameReader)(),
                                                  std::u16string_view StoreWord) {
  // Fills four places in order: database, name, store, table list. For example, "DATABASE Main AS
  // Nightly TO STORE Backups TABLES Orders, Items" gives Main, Nightly, Backups and a clause
  // holding Orders and Items.
  ExpectWord(u"DATABASE");
  TQRVExprToken* Database = ParseDatabaseName();
  Statement->AddArgument(Database);
  ExpectWord(NameWord);
  // Calls the name reader through the member pointer. BACKUP and RESTORE pass ParseBackupName, and
  // the two update statements pass ParseUpdatesName.
  Statement->AddArgument((this->*NameReader)());
  ExpectWord(StoreWord);
  ExpectWord(u"STORE");
  Statement->AddArgument(ParseStoreName());
  // The table list is returned as well as stored, because callers need it for the CATALOG ONLY
  // check.
  TQRVExprToken* Tables = ParseTableList(Database->Name());
  Statement->AddArgument(Tables);
  return Tables;
}

// INCLUDE CATALOG [ONLY]: two flag places, both nil without INCLUDE. ONLY
// is refused with a table list: a backup of the catalog alone has no
// tables to name. True when INCLUDE CATALOG was written.
bool TQRVExprParser::ParseIncludeCatalog(TQRVExprToken* Statement, const TQRVExprToken* Tables) {
  // Both places are always added, filled or nil, so the places that follow keep their positions
  // whether or not INCLUDE was written.
  if (!IsWord(u"INCLUDE")) {
    Statement->AddArgument(nullptr);
    Statement->AddArgument(nullptr);
    return false;
  }
  // The first flag is added while the current word is still INCLUDE, and only then is the word
  // consumed.
  Statement->AddArgument(NewFlag());
  NextToken();
  ExpectWord(u"CATALOG");
  if (IsWord(u"ONLY")) {
    // For example, "TABLES Orders INCLUDE CATALOG ONLY" is refused here, while "INCLUDE CATALOG
    // ONLY" without TABLES is accepted.
    if (Tables != nullptr) RaiseInvalid(Reason700OnlyWithoutTables);
    Statement->AddArgument(NewFlag());
    NextToken();
  } else {
    Statement->AddArgument(nullptr);
  }
  return true;
}

// Only the first word decides whether the phrase is present. After it, every remaining word is
// required, so "IF NOT FULL" fails at FULL. Words must not be empty, because its first element is
// read without a check. AsClause returns an empty clause instead of the TRUE constant.
TQRVExprToken* TQRVExprParser::ParseFlagPhrase(std::initializer_list<std::u16string_view> Words, bool AsClause) {
  auto Word = Words.begin();
  if (!IsWord(*Word)) return nullptr;
  // The guard frees the flag if one of the remaining words is missing.
  TQRVOwnedNode Flag(AsClause ? NewToken(ttCLAUSE, toNONE) : NewFlag());
  NextToken();
  for (++Word; Word != Words.end(); ++Word) ExpectWord(*Word);
  return Flag.release();
}

// BACKUP fills nine places: the four store-transfer places, then description, compression,
// include-catalog, catalog-only, and exclude-published-updates.
TQRVExprToken* TQRVExprParser::ParseBackup(TQRVParseOptions /*Options*/) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toBACKUPDB));
  NextToken();
  const TQRVExprToken* Tables = ParseStoreTransfer(Statement.get(), u"AS", &TQRVExprParser::ParseBackupName, u"TO");
  Statement->AddArgument(ParseOptionalValue(u"DESCRIPTION"));
  Statement->AddArgument(ParseOptionalValue(u"COMPRESSION"));
  ParseIncludeCatalog(Statement.get(), Tables);
  Statement->AddArgument(ParseFlagPhrase({u"EXCLUDE", u"PUBLISHED", u"UPDATES"}));
  return Statement.release();
}

// RESTORE fills seven places: the four store-transfer places, the two catalog flags, and the reset
// flag.
TQRVExprToken* TQRVExprParser::ParseRestore(TQRVParseOptions /*Options*/) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toRESTOREDB));
  NextToken();
  const TQRVExprToken* Tables = ParseStoreTransfer(Statement.get(), u"FROM", &TQRVExprParser::ParseBackupName, u"IN");
  // Published tables are reset only with the catalog restored.
  const bool Catalog = ParseIncludeCatalog(Statement.get(), Tables);
  // Without INCLUDE CATALOG the reset place is nil, and the words RESET PUBLISHED TABLES are not
  // read here at all.
  Statement->AddArgument(Catalog ? ParseFlagPhrase({u"RESET", u"PUBLISHED", u"TABLES"}) : nullptr);
  return Statement.release();
}

// SAVE UPDATES fills seven places: the four store-transfer places, description, compression, and
// the IF NOT EMPTY clause or nil.
TQRVExprToken* TQRVExprParser::ParseSaveUpdates(TQRVParseOptions /*Options*/) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toSAVEDBUPDATES));
  NextToken();
  ExpectWord(u"UPDATES");
  ExpectWord(u"FOR");
  ParseStoreTransfer(Statement.get(), u"AS", &TQRVExprParser::ParseUpdatesName, u"TO");
  Statement->AddArgument(ParseOptionalValue(u"DESCRIPTION"));
  Statement->AddArgument(ParseOptionalValue(u"COMPRESSION"));
  Statement->AddArgument(ParseFlagPhrase({u"IF", u"NOT", u"EMPTY"}, true));
  return Statement.release();
}

// LOAD UPDATES fills six places: the four store-transfer places and two phrase clauses, each nil
// when not written.
TQRVExprToken* TQRVExprParser::ParseLoadUpdates(TQRVParseOptions /*Options*/) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toLOADDBUPDATES));
  NextToken();
  ExpectWord(u"UPDATES");
  ExpectWord(u"FOR");
  ParseStoreTransfer(Statement.get(), u"FROM", &TQRVExprParser::ParseUpdatesName, u"IN");
  Statement->AddArgument(ParseFlagPhrase({u"IGNORE", u"MISSING", u"UPDATES"}, true));
  Statement->AddArgument(ParseFlagPhrase({u"DISABLE", u"TRIGGERS"}, true));
  return Statement.release();
}

// --- Publishing, comparison and migration ------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParsePublish(TQRVParseOptions /*Options*/) {
  // PUBLISH fills three places: the database, the table list or nil, and a BY clause whose TokenID
  // holds the column or row choice, or nil.
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toPUBLISH));
  NextToken();
  ExpectWord(u"DATABASE");
  TQRVExprToken* Database = ParseDatabaseName();
  Statement->AddArgument(Database);
  Statement->AddArgument(ParseTableList(Database->Name()));
  if (IsWord(u"BY")) {
    TQRVExprToken* By = NewToken(ttCLAUSE, toNONE);
    Statement->AddArgument(By);
    NextToken();
    // After BY, one of COLUMN or ROW is required. Any other word raises an error that names both.
    if (AcceptWord(u"COLUMN"))
      By->SetTokenID(PublishBy::Column);
    else if (AcceptWord(u"ROW"))
      By->SetTokenID(PublishBy::Row);
    else
      RaiseExpectedWord(u"COLUMN, ROW");
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement.release();
}

// UNPUBLISH fills two places: the database and the table list or nil.
TQRVExprToken* TQRVExprParser::ParseUnpublish(TQRVParseOptions /*Options*/) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toUNPUBLISH));
  NextToken();
  ExpectWord(u"DATABASE");
  TQRVExprToken* Database = ParseDatabaseName();
  Statement->AddArgument(Database);
  Statement->AddArgument(ParseTableList(Database->Name()));
  return Statement.release();
}

// Fills three places: the source database, the database it is compared to, and the statement term
// character or nil.
TQRVExprToken* TQRVExprParser::ParseCompare(TQRVParseOptions /*Options*/) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toCOMPAREDB));
  NextToken();
  ExpectWord(u"DATABASE");
  Statement->AddArgument(ParseDatabaseName());
  ExpectWord(u"TO");
  Statement->AddArgument(ParseDatabaseName());
  if (IsWord(u"STATEMENT")) {
    NextToken();
    ExpectWord(u"TERM");
    ExpectWord(u"CHAR");
    Statement->AddArgument(ParsePrimary({}));
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement.release();
}

// Fills three places: the migrator name, the assignment clause (never nil), and the data place.
TQRVExprToken* TQRVExprParser::ParseMigrate(TQRVParseOptions /*Options*/) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toMIGRATEDB));
  NextToken();
  ExpectWord(u"DATABASE");
  ExpectWord(u"FROM");
  Statement->AddArgument(ParseMigratorName());
  Statement->AddArgument(ParseParameterAssignments());
  if (IsWord(u"WITH")) {
    // WITH DATA keeps this empty clause. WITH NO DATA drops it, and the guard frees it. Since an
    // absent WITH also gives nil, execution sees WITH NO DATA and no WITH alike.
    TQRVOwnedNode Data(NewToken(ttCLAUSE, toNONE));
    NextToken();
    const bool NoData = AcceptWord(u"NO");
    ExpectWord(u"DATA");
    Statement->AddArgument(NoData ? nullptr : Data.release());
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement.release();
}

// --- Session settings ------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseSetStatement(TQRVParseOptions /*Options*/) {
  // The operator starts as the general SET and is replaced by the form found below. Each form
  // returns as soon as its parts are read.
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toSETDYN));
  NextToken();
  struct TStoreSetting {
    std::u16string_view Word;
    TQRVTokenOperator Operator;
  };
  // The first word that matches chooses the operator of the store setting. Each store form takes
  // exactly one place, the store name.
  constexpr TStoreSetting StoreSettings[] = {
      {u"BACKUPS", toBACKUPSSTORE}, {u"FILES", toFILESSTORE}, {u"UPDATES", toUPDATESSTORE}};
  for (const TStoreSetting& Setting : StoreSettings) {
    if (!AcceptWord(Setting.Word)) continue;
    Statement->SetTokenOperator(Setting.Operator);
    ExpectWord(u"STORE");
    ExpectWord(u"TO");
    Statement->AddArgument(ParseStoreName());
    return Statement.release();
  }
  // SET MIGRATOR fills two places: the name and the assignment clause, which may be empty.
  if (AcceptWord(u"MIGRATOR")) {
    Statement->SetTokenOperator(toSETMIGRATOR);
    ExpectWord(u"TO");
    Statement->AddArgument(ParseMigratorName());
    Statement->AddArgument(ParseParameterAssignments());
    return Statement.release();
  }
  if (AcceptWord(u"INFORMATION")) {
    Statement->SetTokenOperator(toINFOCOLLATE);
    ExpectWord(u"COLLATE");
    ExpectWord(u"TO");
    // No name sets the information collation back to the default.
    Statement->AddArgument(IsName() ? ParseCollationRef() : nullptr);
    return Statement.release();
  }
  // This line is reached only when no form above matched, and there is no return after it.
  RaiseExpectedWord(u"BACKUPS, FILES, UPDATES");
}

// --- Import and export -------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseImportTable(TQRVParseOptions Options) {
  // IMPORT and EXPORT share one reader. They differ only in FROM or TO before the file, and in USE
  // or INCLUDE before HEADERS.
  return ParseTableTransfer(toIMPORTTABLE, Options);
}

TQRVExprToken* TQRVExprParser::ParseExportTable(TQRVParseOptions Options) {
  return ParseTableTransfer(toEXPORTTABLE, Options);
}

// The format lives in the statement's TokenID, not in a place. The places are: table, file, store,
// columns or nil, encoding, delimiter or nil, quote or nil, those added by ParseFormatClauses,
// headers or nil, and max rows or nil.
TQRVExprToken* TQRVExprParser::ParseTableTransfer(TQRVTokenOperator Verb, TQRVParseOptions Options) {
  const bool Import = Verb == toIMPORTTABLE;
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, Verb));
  // Delimited is set before FORMAT is read, so it is the format whenever FORMAT is absent.
  Statement->SetTokenID(ImportFormat::Delimited);
  NextToken();
  ExpectWord(u"TABLE");
  // The empty database string leaves the table name unqualified by any database.
  Statement->AddArgument(ParseTableName(Options, u""));
  ExpectWord(Import ? u"FROM" : u"TO");
  Statement->AddArgument(ParseFileName());
  ExpectWord(u"IN");
  ExpectWord(u"STORE");
  Statement->AddArgument(ParseStoreName());
  if (IsChar(u'(')) {
    TQRVExprToken* Columns = NewToken(ttCLAUSE, toNONE);
    Statement->AddArgument(Columns);
    NextToken();
    // An opening parenthesis requires at least one column name, with further names separated by
    // commas.
    do Columns->AddArgument(ParseColumnName());
    while (AcceptChar(u','));
    ExpectChar(u')');
  } else {
    Statement->AddArgument(nullptr);
  }
  if (AcceptWord(u"FORMAT")) {
    if (AcceptWord(u"XML"))
      Statement->SetTokenID(ImportFormat::Xml);
    else if (!AcceptWord(u"DELIMITED"))
      RaiseExpectedWord(u"DELIMITED, XML");
  }
  // The encoding place is never nil. Its TokenID stays Auto unless ENCODING names ANSI or UNICODE,
  // so "ENCODING AUTO" gives the same tree as no ENCODING.
  TQRVExprToken* Encoding = NewToken(ttCLAUSE, toNONE);
  Statement->AddArgument(Encoding);
  Encoding->SetTokenID(TextEncoding::Auto);
  if (AcceptWord(u"ENCODING")) {
    if (AcceptWord(u"ANSI"))
      Encoding->SetTokenID(TextEncoding::Ansi);
    else if (AcceptWord(u"UNICODE"))
      Encoding->SetTokenID(TextEncoding::Unicode);
    else if (!AcceptWord(u"AUTO"))
      RaiseExpectedWord(u"AUTO, ANSI, UNICODE");
  }
  // An XML file has no delimiter: the word is left to fail where the
  // statement goes on.
  if (Statement->TokenID() == ImportFormat::Delimited && IsWord(u"DELIMITER")) {
    NextToken();
    ExpectWord(u"CHAR");
    Statement->AddArgument(ParsePrimary({}));
  } else {
    Statement->AddArgument(nullptr);
  }
  if (IsWord(u"QUOTE")) {
    NextToken();
    ExpectWord(u"CHAR");
    Statement->AddArgument(ParsePrimary({}));
  } else {
    Statement->AddArgument(nullptr);
  }
  // Whatever places ParseFormatClauses adds sit between the quote place and the headers place, so
  // positional reads depend on this call order.
  ParseFormatClauses(Statement.get());
  Statement->AddArgument(ParseFlagPhrase({Import ? u"USE" : u"INCLUDE", u"HEADERS"}, true));
  if (IsWord(u"MAX")) {
    NextToken();
    ExpectWord(u"ROWS");
    // MAX ROWS is read by ParseSigned, which reads a signed number.
    Statement->AddArgument(ParseSigned({}));
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement.release();
}

// --- Tables --------------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseEmptyTable(TQRVParseOptions Options) {
  // The four maintenance verbs share one reader and differ only in the places read after the
  // table.
  return ParseTableMaintenance(toEMPTYTABLE, Options);
}
TQRVExprToken* TQRVExprParser::ParseRepairTable(TQRVParseOptions Options) {
  return ParseTableMaintenance(toREPAIRTABLE, Options);
}
TQRVExprToken* TQRVExprParser::ParseVerifyTable(TQRVParseOptions Options) {
  return ParseTableMaintenance(toVERIFYTABLE, Options);
}
TQRVExprToken* TQRVExprParser::ParseOptimizeTable(TQRVParseOptions Options) {
  return ParseTableMaintenance(toOPTIMIZETABLE, Options);
}

// poAllowSchemaQualifier is removed from the caller's options, so a schema-qualified table name is
// not allowed here.
TQRVExprToken* TQRVExprParser::ParseTableMaintenance(TQRVTokenOperator Verb, TQRVParseOptions Options) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, Verb));
  NextToken();
  ExpectWord(u"TABLE");
  Statement->AddArgument(ParseTableName(Without(Options, {poAllowSchemaQualifier}), u""));
  // Places after the table: EMPTY takes one, IGNORE CONSTRAINTS; REPAIR takes two, STRUCTURE ONLY
  // and STATISTICS; VERIFY takes one, STRUCTURE ONLY. Each is nil when not written.
  switch (Verb) {
    case toEMPTYTABLE:
      Statement->AddArgument(ParseFlagPhrase({u"IGNORE", u"CONSTRAINTS"}, true));
      break;
    case toREPAIRTABLE:
      Statement->AddArgument(ParseFlagPhrase({u"STRUCTURE", u"ONLY"}, true));
      Statement->AddArgument(ParseFlagPhrase({u"STATISTICS"}, true));
      break;
    case toVERIFYTABLE:
      Statement->AddArgument(ParseFlagPhrase({u"STRUCTURE", u"ONLY"}, true));
      break;
    // Of the four wrappers, only OPTIMIZE reaches this case. It takes one place: the index named
    // after USING, or nil.
    default:
      Statement->AddArgument(AcceptWord(u"USING") ? ParseIndexName() : nullptr);
      break;
  }
  return Statement.release();
}

// --- Triggers and jobs -----------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseEnable(TQRVParseOptions Options) { return ParseEnableDisable(toENABLE, Options); }

// ENABLE and DISABLE share one reader, and the verb is kept as the operator.
TQRVExprToken* TQRVExprParser::ParseDisable(TQRVParseOptions Options) { return ParseEnableDisable(toDISABLE, Options); }

// TokenID records whether triggers or jobs are meant. The trigger form fills three places: the
// trigger name (nil for TRIGGERS, meaning all), a nil place, and the table after ON. The job form
// fills one place: the job name, or nil for JOBS.
TQRVExprToken* TQRVExprParser::ParseEnableDisable(TQRVTokenOperator Verb, TQRVParseOptions Options) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, Verb));
  NextToken();
  const bool OneTrigger = IsWord(u"TRIGGER");
  if (OneTrigger || IsWord(u"TRIGGERS")) {
    Statement->SetTokenID(ObjectKind::Trigger);
    NextToken();
    Statement->AddArgument(OneTrigger ? ParseTriggerName() : nullptr);
    // This place is always nil here, which keeps the table in the third place.
    Statement->AddArgument(nullptr);
    ExpectWord(u"ON");
    Statement->AddArgument(ParseTableName(Without(Options, {poAllowSchemaQualifier}), u""));
    return Statement.release();
  }
  const bool OneJob = IsWord(u"JOB");
  if (OneJob || IsWord(u"JOBS")) {
    Statement->SetTokenID(ObjectKind::Job);
    NextToken();
    Statement->AddArgument(OneJob ? ParseJobName() : nullptr);
    return Statement.release();
  }
  RaiseExpectedWord(u"TRIGGER, TRIGGERS, JOB, JOBS");
}

// --- Server sessions and store files ------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseDisconnectSession(TQRVParseOptions /*Options*/) {
  // DISCONNECT and REMOVE share one reader, differing only in the operator.
  return ParseSessionStatement(toDISCONNECTSESSION);
}

TQRVExprToken* TQRVExprParser::ParseRemoveSession(TQRVParseOptions /*Options*/) {
  return ParseSessionStatement(toREMOVESESSION);
}

// After SERVER SESSION, one place is filled: the session, read as a primary expression.
TQRVExprToken* TQRVExprParser::ParseSessionStatement(TQRVTokenOperator Verb) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, Verb));
  NextToken();
  ExpectWord(u"SERVER");
  ExpectWord(u"SESSION");
  Statement->AddArgument(ParsePrimary({}));
  return Statement.release();
}

// TokenID tells the two forms apart. SERVER SESSION STATISTICS is followed by a primary
// expression, and JOB is followed by a job name; each form fills one place.
TQRVExprToken* TQRVExprParser::ParseReset(TQRVParseOptions /*Options*/) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toRESET));
  NextToken();
  if (AcceptWord(u"SERVER")) {
    Statement->SetTokenID(ObjectKind::ServerSessionStatistics);
    ExpectWord(u"SESSION");
    ExpectWord(u"STATISTICS");
    Statement->AddArgument(ParsePrimary({}));
    return Statement.release();
  }
  if (!AcceptWord(u"JOB")) RaiseExpectedWord(u"SERVER SESSION STATISTICS, JOB");
  Statement->SetTokenID(ObjectKind::Job);
  Statement->AddArgument(ParseJobName());
  return Statement.release();
}

// COPY FILE fills four places: the source file, its store, the target file, and the target store
// or nil when the second IN STORE is left out.
TQRVExprToken* TQRVExprParser::ParseCopyFile(TQRVParseOptions /*Options*/) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toCOPYFILE));
  NextToken();
  ExpectWord(u"FILE");
  Statement->AddArgument(ParseFileName());
  ExpectWord(u"IN");
  ExpectWord(u"STORE");
  Statement->AddArgument(ParseStoreName());
  ExpectWord(u"TO");
  Statement->AddArgument(ParseFileName());
  if (IsWord(u"IN")) {
    NextToken();
    ExpectWord(u"STORE");
    Statement->AddArgument(ParseStoreName());
  } else {
    Statement->AddArgument(nullptr);
  }
  return Statement.release();
}

}  // namespace qrv
