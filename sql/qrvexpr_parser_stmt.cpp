// Statements: the entry that reads one whole statement and dispatches on
// its verb, the object-kind words of CREATE, ALTER, DROP and RENAME, the
// readers of DROP and RENAME, and the readers of object and table names
// that every statement grammar shares.
//
// The node of a statement that names an object kind is made after the
// kind words, at the object's name, so that its position points at what
// the statement is about. Every partial tree hangs in an owning guard or
// in the node already owned, so an error frees it on its way out.
#include <iterator>
#include <string_view>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

// Used only as the error text when no statement verb is found; which verbs are accepted is decided
// by LookupStatement and CallStatementRoutine.
constexpr std::u16string_view StatementVerbList =
    u"SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, COMPARE, SET BACKUPS, "
    u"MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, PUBLISH, UNPUBLISH, SAVE, LOAD, "
    u"SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";

// Error text ParseObjectKind reports when the word after CREATE is no kind it accepts; TEMPORARY
// TABLE appears only here because only CREATE reads TEMPORARY.
constexpr std::u16string_view CreateKindList =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, MIGRATOR, JOB, TABLE, TEMPORARY TABLE, VIEW, "
    u"INDEX, TEXT INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE";
// Error text for ALTER; it names TEXT INDEX, which only CREATE and ALTER accept.
constexpr std::u16string_view AlterKindList =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, MIGRATOR, JOB, TABLE, VIEW, INDEX, TEXT INDEX, "
    u"TRIGGER, FUNCTION, PROCEDURE, STORE";
// Error text for DROP, and the default for any verb other than CREATE, ALTER and RENAME.
constexpr std::u16string_view DropKindList =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, FUNCTION, "
    u"PROCEDURE, STORE";
// Error text for RENAME, the only verb whose kinds include FILE.
constexpr std::u16string_view RenameKindList =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, FUNCTION, "
    u"PROCEDURE, STORE, FILE";

// The kind words that stand alone; TEXT, WORD, TEMPORARY and FILE take a
// second word and are read apart.
struct TKindWord {
  // Matched with AcceptWord, so a hit also consumes the word.
  std::u16string_view Word;
  // The ObjectKind value that ParseObjectKind returns for the word.
  int32_t Kind;
};
// Tried in order before the two-word forms; the first accepted word wins and is returned at once.
constexpr TKindWord SingleKindWords[] = {
    {u"DATABASE", ObjectKind::Database}, {u"USER", ObjectKind::User},
    {u"ROLE", ObjectKind::Role},         {u"MODULE", ObjectKind::Module},
    {u"MIGRATOR", ObjectKind::Migrator}, {u"JOB", ObjectKind::Job},
    {u"TABLE", ObjectKind::Table},       {u"VIEW", ObjectKind::View},
    {u"INDEX", ObjectKind::Index},       {u"TRIGGER", ObjectKind::Trigger},
    {u"FUNCTION", ObjectKind::Function}, {u"PROCEDURE", ObjectKind::Procedure},
    {u"STORE", ObjectKind::Store},
};

// The reader of each kind's plain name, by kind; the table kind (whose
// name may be qualified) has none.
using TNameReader = TQRVExprToken* (TQRVExprParser::*)();
// Looked up by ObjectKind value alone, so the order of entries must follow the ObjectKind
// numbering; a null entry makes NameReaderOf throw for that kind.
constexpr TNameReader KindNameReaders[] = {
    nullptr,
    &TQRVExprParser::ParseDatabaseName,
    &TQRVExprParser::ParseFunctionName,
    &TQRVExprParser::ParseIndexName,
    &TQRVExprParser::ParseJobName,
    &TQRVExprParser::ParseStoreName,
    &TQRVExprParser::ParseMigratorName,
    &TQRVExprParser::ParseProcedureName,
    &TQRVExprParser::ParseRoleName,
    nullptr,
    &TQRVExprParser::ParseTextFilterName,
    &TQRVExprParser::ParseIndexName,
    &TQRVExprParser::ParseTriggerName,
    &TQRVExprParser::ParseUserName,
    &TQRVExprParser::ParseViewName,
    &TQRVExprParser::ParseWordGeneratorName,
    &TQRVExprParser::ParseModuleName,
};
// Fails the build if the table length drifts from ObjectKind::Module + 1.
static_assert(std::size(KindNameReaders) == ObjectKind::Module + 1);

// Bounds-checks Kind and refuses null entries with a plain Exception instead of a syntax error.
// Kind 0, which ParseObjectKind returns for RENAME FILE, would throw here, so ParseRename handles
// 0 before its default case.
TNameReader NameReaderOf(int32_t Kind) {
  if (Kind < 0 || Kind >= static_cast<int32_t>(std::size(KindNameReaders)) || KindNameReaders[Kind] == nullptr)
    throw Exception(u"The statement has no name reader for its object kind");
  return KindNameReaders[Kind];
}

}  // namespace

// --- Entry ----------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseStatement(TQRVParseOptions Options) {
  // A quoted identifier is never a verb, as it is never a keyword.
  const TQRVTokenOperator Verb = FToken == TokenName ? LookupStatement() : toNONE;
  // Only an unquoted name is looked up, so both a quoted identifier and an unknown word end here
  // with the verb list.
  if (Verb == toNONE) RaiseExpectedWord(StatementVerbList);
  // Held by the guard so that a failing terminator or end check below frees the whole statement
  // tree.
  TQRVOwnedNode Statement(CallStatementRoutine(Verb, Options));
  // The terminator comes from FExpr when there is one, otherwise ';'.
  const char16_t LineTerm = FExpr != nullptr ? FExpr->LineTerm() : u';';
  // With poRequireLineTerm the terminator must be present; without it, it is optional.
  if (Options.Contains(poRequireLineTerm))
    ExpectChar(LineTerm);
  else
    AcceptChar(LineTerm);
  // Nothing may follow the statement and its terminator, so "SELECT 1; SELECT 2" fails at the
  // second SELECT.
  if (FToken != TokenEnd) RaiseExpectedWord(u"end of expression");
  return Statement.release();
}

TQRVExprToken* TQRVExprParser::ParseSelectStatement(TQRVParseOptions Options) {
  // Options pass to ParseQuery unchanged, so flags such as poAllowInto reach the top query.
  if (!Options.Contains(poAllowQueries)) RaiseInvalid(Reason700NoQueries);
  return ParseQuery(Options);
}

// --- Object kinds ------------------------------------------------------------------------

int32_t TQRVExprParser::ParseObjectKind(TQRVTokenOperator Verb) {
  // Only CREATE and ALTER accept TEXT INDEX; after TEXT, other verbs accept FILTER alone.
  const bool Defining = Verb == toCREATE || Verb == toALTER;
  // DROP, and any verb not named below, keep the drop list.
  std::u16string_view Expected = DropKindList;
  if (Verb == toCREATE)
    Expected = CreateKindList;
  else if (Verb == toALTER)
    Expected = AlterKindList;
  else if (Verb == toRENAME)
    Expected = RenameKindList;
  for (const TKindWord& Entry : SingleKindWords) {
    if (AcceptWord(Entry.Word)) return Entry.Kind;
  }
  // For DROP and RENAME, "TEXT INDEX" fails at ExpectWord(FILTER); those verbs use the INDEX
  // forms.
  if (AcceptWord(u"TEXT")) {
    // Text indexes are dropped and renamed through the INDEX forms.
    if (Defining && AcceptWord(u"INDEX")) return ObjectKind::TextIndex;
    // A defining verb gets an error naming both words; other verbs get ExpectWord's own error.
    if (Defining && !IsWord(u"FILTER")) RaiseExpectedWord(u"INDEX, FILTER");
    ExpectWord(u"FILTER");
    return ObjectKind::TextFilter;
  }
  if (AcceptWord(u"WORD")) {
    ExpectWord(u"GENERATOR");
    return ObjectKind::WordGenerator;
  }
  // Only CREATE reads TEMPORARY. The flag it sets is cleared again by ParseDefinition's scope.
  if (Verb == toCREATE && AcceptWord(u"TEMPORARY")) {
    ExpectWord(u"TABLE");
    FTemporaryTable = true;
    return ObjectKind::Table;
  }
  // Kind 0 marks RENAME FILE; ParseRename turns it into toRENAMEFILE.
  if (Verb == toRENAME && AcceptWord(u"FILE")) return 0;
  RaiseExpectedWord(Expected);
}

// --- CREATE, ALTER -------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseCreate(TQRVParseOptions Options) { return ParseDefinition(toCREATE, Options); }

TQRVExprToken* TQRVExprParser::ParseAlter(TQRVParseOptions Options) { return ParseDefinition(toALTER, Options); }

// NextToken first skips the CREATE or ALTER verb, so ParseObjectKind starts at the kind words.
TQRVExprToken* TQRVExprParser::ParseDefinition(TQRVTokenOperator Verb, TQRVParseOptions Options) {
  NextToken();
  // The flag lives only while this statement's body is read, however the
  // body reader ends.
  struct TTemporaryScope {
    bool& Flag;
    // The destructor resets the flag both on return and when an error unwinds the stack, so the
    // next statement never inherits TEMPORARY.
    ~TTemporaryScope() { Flag = false; }
  } Temporary{FTemporaryTable};
  // Starts false so that only this statement's own TEMPORARY word can set it.
  FTemporaryTable = false;
  const int32_t Kind = ParseObjectKind(Verb);
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, Verb));
  // The token ID carries the object kind; CallDefinitionRoutine fills in the arguments for that
  // kind.
  Statement->SetTokenID(Kind);
  CallDefinitionRoutine(Kind, Statement.get(), Options);
  return Statement.release();
}

// --- DROP ------------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseDrop(TQRVParseOptions Options) {
  NextToken();
  const int32_t Kind = ParseObjectKind(toDROP);
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, toDROP));
  Statement->SetTokenID(Kind);
  TQRVExprToken* Node = Statement.get();
  // Tables of definition statements take no schema part.
  const TQRVParseOptions TableOptions = Without(Options, {poAllowSchemaQualifier});
  // Argument layout by kind: a table gives [table]; an index gives [name, table]; a trigger gives
  // [name, nil, table]; any other kind gives [name], and a database or store also gets place 1.
  switch (Kind) {
    case ObjectKind::Table:
      Node->AddArgument(ParseTableName(TableOptions, u""));
      break;
    case ObjectKind::Index:
    case ObjectKind::Trigger:
      ParseTableObject(Node, Kind, u"FROM", TableOptions);
      break;
    default:
      Node->AddArgument((this->*NameReaderOf(Kind))());
      // Only a database or a store takes the KEEP CONTENTS clause; every other kind stops after
      // its name.
      if (Kind != ObjectKind::Database && Kind != ObjectKind::Store) break;
      // An empty clause in place 1 marks KEEP CONTENTS, and nil means the clause was absent.
      if (IsWord(u"KEEP")) {
        Node->AddArgument(NewToken(ttCLAUSE, toNONE));
        NextToken();
        ExpectWord(u"CONTENTS");
      } else {
        Node->AddArgument(nullptr);
      }
      break;
  }
  return Statement.release();
}

// An index or a trigger, Word and the table it belongs to. A trigger
// keeps place 1 nil: its definition has the OF column list there.
void TQRVExprParser::ParseTableObject(TQRVExprToken* Node, int32_t Kind, std::u16string_view Word,
                                      TQRVParseOptions TableOptions) {
  // For an index the table goes in place 1; for a trigger the nil pushes it to place 2.
  Node->AddArgument((this->*NameReaderOf(Kind))());
  if (Kind == ObjectKind::Trigger) Node->AddArgument(nullptr);
  // DROP passes FROM and RENAME passes ON.
  ExpectWord(Word);
  Node->AddArgument(ParseTableName(TableOptions, u""));
}

// --- RENAME ------------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseRename(TQRVParseOptions Options) {
  NextToken();
  const int32_t Kind = ParseObjectKind(toRENAME);
  // The statement node's operator and token ID are both set from Kind, with 0 standing for the
  // file form.
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, Kind == 0 ? toRENAMEFILE : toRENAME));
  Statement->SetTokenID(Kind);
  TQRVExprToken* Node = Statement.get();
  const TQRVParseOptions TableOptions = Without(Options, {poAllowSchemaQualifier});
  switch (Kind) {
    // RENAME FILE a IN STORE s TO b gives [a, s, b].
    case 0:
      Node->AddArgument(ParseFileName());
      ExpectWord(u"IN");
      ExpectWord(u"STORE");
      Node->AddArgument(ParseStoreName());
      ExpectWord(u"TO");
      Node->AddArgument(ParseFileName());
      break;
    // Both the old and the new table name are read without a schema part.
    case ObjectKind::Table:
      Node->AddArgument(ParseTableName(TableOptions, u""));
      ExpectWord(u"TO");
      Node->AddArgument(ParseTableName(TableOptions, u""));
      break;
    // Gives [name, table, new name] for an index and [name, nil, table, new name] for a trigger;
    // the new name is read by the same kind reader.
    case ObjectKind::Index:
    case ObjectKind::Trigger:
      ParseTableObject(Node, Kind, u"ON", TableOptions);
      ExpectWord(u"TO");
      Node->AddArgument((this->*NameReaderOf(Kind))());
      break;
    default: {
      // Old name TO new name, both read by the kind's reader.
      const TNameReader Reader = NameReaderOf(Kind);
      Node->AddArgument((this->*Reader)());
      ExpectWord(u"TO");
      Node->AddArgument((this->*Reader)());
      break;
    }
  }
  return Statement.release();
}

// --- Names -------------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseObjectName(TQRVTokenType TokenType, std::u16string_view Wanted) {
  // The name is checked before any node is made, so a failure here allocates nothing.
  if (!IsName()) RaiseExpectedWord(Wanted);
  TQRVOwnedNode Node(NewToken(TokenType, toNONE));
  Node->SetName(TokenText());
  NextToken();
  return Node.release();
}

// Each reader differs only in the node type and the wording of its error. ParseStatementName and
// ParseStatementRef share wording but make different node types, and ParseCursorName makes a
// ttCURSORREF.
TQRVExprToken* TQRVExprParser::ParseBackupName() { return ParseObjectName(ttBACKUP, u"backup name"); }
TQRVExprToken* TQRVExprParser::ParseDatabaseName() { return ParseObjectName(ttDATABASE, u"database name"); }
TQRVExprToken* TQRVExprParser::ParseUpdatesName() { return ParseObjectName(ttUPDATES, u"updates name"); }
TQRVExprToken* TQRVExprParser::ParseTextFilterName() { return ParseObjectName(ttTEXTFILTER, u"text filter name"); }
TQRVExprToken* TQRVExprParser::ParseWordGeneratorName() {
  return ParseObjectName(ttWORDGEN, u"word generator name");
}
TQRVExprToken* TQRVExprParser::ParseMigratorName() { return ParseObjectName(ttMIGRATOR, u"migrator name"); }
TQRVExprToken* TQRVExprParser::ParseModuleName() { return ParseObjectName(ttMODULE, u"module name"); }
TQRVExprToken* TQRVExprParser::ParseJobName() { return ParseObjectName(ttJOB, u"job name"); }
TQRVExprToken* TQRVExprParser::ParseStoreName() { return ParseObjectName(ttSTORE, u"store name"); }
TQRVExprToken* TQRVExprParser::ParseFileName() { return ParseObjectName(ttFILE, u"file name"); }
TQRVExprToken* TQRVExprParser::ParseUserName() { return ParseObjectName(ttUSER, u"user name"); }
TQRVExprToken* TQRVExprParser::ParseRoleName() { return ParseObjectName(ttROLE, u"role name"); }
TQRVExprToken* TQRVExprParser::ParseAuthorizationName() {
  return ParseObjectName(ttAUTHORIZATION, u"user or role name");
}
TQRVExprToken* TQRVExprParser::ParseColumnName() { return ParseObjectName(ttCOLUMN, u"column name"); }
TQRVExprToken* TQRVExprParser::ParseConstraintName() { return ParseObjectName(ttCONSTRAINT, u"constraint name"); }
TQRVExprToken* TQRVExprParser::ParseViewName() { return ParseObjectName(ttVIEW, u"view name"); }
TQRVExprToken* TQRVExprParser::ParseProcedureName() { return ParseObjectName(ttPROCEDURE, u"procedure name"); }
TQRVExprToken* TQRVExprParser::ParseFunctionName() { return ParseObjectName(ttFUNCTION, u"function name"); }
TQRVExprToken* TQRVExprParser::ParseIndexName() { return ParseObjectName(ttINDEX, u"index name"); }
TQRVExprToken* TQRVExprParser::ParseTriggerName() { return ParseObjectName(ttTRIGGER, u"trigger name"); }
TQRVExprToken* TQRVExprParser::ParseCursorName() { return ParseObjectName(ttCURSORREF, u"cursor name"); }
TQRVExprToken* TQRVExprParser::ParseParameterName() { return ParseObjectName(ttPARAM, u"parameter name"); }
TQRVExprToken* TQRVExprParser::ParseVariableName() { return ParseObjectName(ttVARIABLE, u"variable name"); }
TQRVExprToken* TQRVExprParser::ParseStatementName() { return ParseObjectName(ttSTATEMENT, u"statement name"); }
TQRVExprToken* TQRVExprParser::ParseStatementRef() { return ParseObjectName(ttSTATEMENTREF, u"statement name"); }

// Makes a ttTABLE node, where FROM items use ttTABLEREF; both share the qualifier rules of
// ParseQualifiedTableName. Callers in this file pass an empty InitialDatabase.
TQRVExprToken* TQRVExprParser::ParseTableName(TQRVParseOptions Options, std::u16string_view InitialDatabase) {
  return ParseQualifiedTableName(ttTABLE, Options, InitialDatabase);
}

}  // namespace qrv
