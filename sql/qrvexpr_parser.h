// The parser object of the SQL dialect: one per session manager, reused
// for every text it reads. It holds the scanner state, the token tests
// that every grammar routine reads tokens through, the error reporting,
// the capture of source text and the creation of tree nodes. The grammars
// (expressions, functions, queries, data types, statements, procedural
// code) are methods of this class, added beside the scanner.
//
// Scanning works in place on the attached compiled expression's UTF-16
// text; nothing is copied until a routine asks for a token's text.
// Positions, lines and columns are 1-based; CR, LF and CR LF each end a
// line. One parse runs at a time on one object.
//
// Token codes (Token()): 0 end of text, 1 identifier, 3 string literal,
// 4 quoted identifier, 5 character code (# and digits), 6 integer,
// 7 other number, 8 byte literal (X'..'); any other code is a single
// punctuation character and equals its code unit. Code 2 never occurs and
// no code is a keyword: grammar routines test words with IsWord.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sql/qrvexpr_enums.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_words.h"

namespace qrv {

class TQRVCompiledExpr;
class TQRVExprToken;
class TQRVExprParser;

inline constexpr uint16_t TokenEnd = 0;
inline constexpr uint16_t TokenName = 1;
inline constexpr uint16_t TokenString = 3;
inline constexpr uint16_t TokenQuotedName = 4;
inline constexpr uint16_t TokenCharCode = 5;
inline constexpr uint16_t TokenInteger = 6;
inline constexpr uint16_t TokenNumber = 7;
inline constexpr uint16_t TokenBytes = 8;

// Routines the parser dispatches to by operator. Function and statement
// routines read one construct with the caller's options and return its
// node (owned by the caller); control routines also take the label
// written in front of the statement. Definition routines read the body
// of CREATE or ALTER for one object kind into the statement node they are
// given (already carrying its operator and kind, and owned by the caller).
using TQRVParseRoutine = TQRVExprToken* (TQRVExprParser::*)(TQRVParseOptions Options);
using TQRVControlRoutine = TQRVExprToken* (TQRVExprParser::*)(TQRVParseOptions Options,
                                                             const std::u16string& LabelName);
using TQRVDefinitionRoutine = void (TQRVExprParser::*)(TQRVExprToken* Statement, TQRVParseOptions Options);

class TQRVExprParser {
 public:
  TQRVExprParser();
  ~TQRVExprParser();
  TQRVExprParser(const TQRVExprParser&) = delete;
  TQRVExprParser& operator=(const TQRVExprParser&) = delete;

  // Attaches the expression whose text is read (not owned; its text must
  // not change during the parse), resets the scanner and reads the first
  // token. Errors of the first token are raised from here.
  void Initialize(TQRVCompiledExpr* ExprToParse);
  TQRVCompiledExpr* Expr() const { return FExpr; }

  // --- Scanner -------------------------------------------------------------
  uint16_t NextToken();
  // One save area; saves do not nest.
  void SaveState();
  void RestoreState();
  void MarkTokenStart();
  void MarkControlLine() { FControlLine = FLine; }
  // Column of the current token's first character; at the end of text the
  // column of the last character.
  int32_t TokenColumn() const;

  uint16_t Token() const { return FToken; }
  int32_t Pos() const { return FPos; }
  int32_t TokenPos() const { return FTokenPos; }
  int32_t TokenLine() const { return FTokenLine; }
  int32_t TokenLinePos() const { return FTokenLinePos; }
  int32_t Line() const { return FLine; }
  int32_t LinePos() const { return FLinePos; }
  int32_t ControlLine() const { return FControlLine; }

  // --- Token text ----------------------------------------------------------
  // The current token as written (quotes and the X of a byte literal too).
  std::u16string RawTokenText() const;
  // Literals and quoted identifiers without their quotes (and without the
  // X), doubled quotes collapsed.
  std::u16string TokenText() const;

  // --- Token tests and consumption -----------------------------------------
  bool IsChar(char16_t Ch) const { return FToken == Ch; }
  bool IsName() const { return FToken == TokenName || FToken == TokenQuotedName; }
  bool IsString() const { return FToken == TokenString; }
  // An unquoted identifier equal to Word ignoring case; a quoted
  // identifier never is a word.
  bool IsWord(std::u16string_view Word) const;
  bool AcceptChar(char16_t Ch);
  bool AcceptWord(std::u16string_view Word);
  void CheckChar(char16_t Ch);
  void CheckWord(std::u16string_view Word);
  void ExpectChar(char16_t Ch);
  void ExpectWord(std::u16string_view Word);
  // Tests the token after the current one and leaves the scanner as it
  // was, also when reading that token raises.
  bool PeekChar(char16_t Ch);
  bool PeekWord(std::u16string_view Word);

  // --- Errors (all error 700 through the compiled expression) --------------
  [[noreturn]] void RaiseExpectedChar(char16_t Ch);
  [[noreturn]] void RaiseExpectedWord(std::u16string_view Wanted);
  [[noreturn]] void RaiseInvalid(std::u16string_view Reason);
  // Reported at the current token's own line and column.
  [[noreturn]] void RaiseError(const std::u16string& Message);
  [[noreturn]] void RaiseError(const std::u16string& Message, int32_t Line, int32_t Column);

  // --- Source-text capture -------------------------------------------------
  // Starts a capture at the current token; captures nest.
  void BeginLiteral();
  // The text from the capture's first token up to the current token, with
  // the blanks and comments in between; ends the innermost capture.
  std::u16string EndLiteral();
  int32_t LiteralDepth() const { return FLiteralStackIndex; }

  // --- Nodes ----------------------------------------------------------------
  // A new node at the current token (a control node at the control line);
  // the caller owns it.
  TQRVExprToken* NewToken(TQRVTokenType TokenType, TQRVTokenOperator TokenOperator);

  // --- Name lookups and dispatch --------------------------------------------
  TQRVTokenOperator LookupFunction() const;
  TQRVTokenOperator LookupStatement() const;
  TQRVTokenOperator LookupControl() const;
  // Call the routine registered for Operator; an operator without one
  // raises the plain exception (a fault of the grammar, not of the text).
  TQRVExprToken* CallFunctionRoutine(TQRVTokenOperator Operator, TQRVParseOptions Options);
  TQRVExprToken* CallStatementRoutine(TQRVTokenOperator Operator, TQRVParseOptions Options);
  TQRVExprToken* CallControlRoutine(TQRVTokenOperator Operator, TQRVParseOptions Options,
                                    const std::u16string& LabelName);
  // The body reader of CREATE and ALTER for Kind (1 to 16); a kind
  // without one raises the plain exception like an operator without one.
  void CallDefinitionRoutine(int32_t Kind, TQRVExprToken* Statement, TQRVParseOptions Options);

  // List := Item when List is empty, else List + ", " + Item.
  static void AppendListItem(std::u16string& List, std::u16string_view Item);

  // --- Expression grammar (qrvexpr_parser_expr.cpp) ---------------------------
  // Levels, lowest precedence first; each returns a tree the caller owns and
  // frees what it built when an error passes. A second or later operand is
  // read without poAllowAllColumns, so "*" stands only as a whole operand.

  // One whole expression: the text must end after it.
  TQRVExprToken* ParseExpr(TQRVParseOptions Options);
  TQRVExprToken* ParseOr(TQRVParseOptions Options);
  TQRVExprToken* ParseAnd(TQRVParseOptions Options);
  TQRVExprToken* ParseNot(TQRVParseOptions Options);
  // Comparisons and the predicates (BETWEEN, LIKE, IN, IS, CONTAINS), at
  // most one per operand.
  TQRVExprToken* ParsePredicate(TQRVParseOptions Options);
  TQRVExprToken* ParseAdditive(TQRVParseOptions Options);
  TQRVExprToken* ParseMultiplicative(TQRVParseOptions Options);
  // One sign; a minus folds into a number, interval or string constant.
  TQRVExprToken* ParseSigned(TQRVParseOptions Options);
  TQRVExprToken* ParsePrimary(TQRVParseOptions Options);
  // The conditions of ON, WHERE and HAVING.
  TQRVExprToken* ParseJoinCondition(TQRVParseOptions Options);
  TQRVExprToken* ParseWhereCondition(TQRVParseOptions Options);
  TQRVExprToken* ParseHavingCondition(TQRVParseOptions Options);
  // A column reference: places ColumnRefSlot (element, collation and, with
  // poAllowDirection, direction).
  TQRVExprToken* ParseColumnRef(TQRVParseOptions Options);
  // A user-defined function call when "(" follows the name, else a column.
  TQRVExprToken* ParseNameRef(TQRVParseOptions Options);
  TQRVExprToken* ParseProcRef(TQRVParseOptions Options);
  TQRVExprToken* ParseCollationRef();
  // Appends the collation place and, with poAllowDirection, the direction
  // place to Node (also used for index columns).
  void ParseCollateAndDirection(TQRVExprToken* Node, TQRVParseOptions Options);
  // A column reference "*" is refused where an operator follows it.
  void CheckNoWildcard(const TQRVExprToken* Node);

  // --- Data types (qrvexpr_parser_datatype.cpp) ------------------------------
  // Fills Node (a ttDATATYPE the caller owns) from the written type: places
  // DataTypeSlot. RequireLength refuses a variable-length character or
  // bytes type without "(n)"; Optional returns false, consuming nothing,
  // when no type word is current.
  bool ParseDataType(TQRVExprToken* Node, TQRVParseOptions Options, bool RequireLength, bool Optional);
  // An interval qualifier (YEAR TO MONTH, DAY TO SECOND, ...): sets Node's
  // DataType and SubType. Without a qualifier word: Required raises,
  // otherwise false and nothing consumed.
  bool ParseIntervalQualifier(TQRVExprToken* Node, bool Required);

  // --- Built-in functions (qrvexpr_parser_func.cpp) --------------------------
  // One routine per written form, each entered with the function's name
  // current; routines shared by several operators tell them apart by that
  // name. The node stands at the name and carries the preset result type.
  // Forms of fixed argument lists: NAME(arg {separator arg}).
  TQRVExprToken* ParseFixedFunction(TQRVParseOptions Options);
  // NAME [()]
  TQRVExprToken* ParseNoArgFunction(TQRVParseOptions Options);
  // CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP [([UTC])]
  TQRVExprToken* ParseCurrentDateTime(TQRVParseOptions Options);
  // AVG, RUNSUM, STDDEV, SUM ([DISTINCT] e); MAX, MIN (e)
  TQRVExprToken* ParseAggregate(TQRVParseOptions Options);
  TQRVExprToken* ParseCount(TQRVParseOptions Options);
  TQRVExprToken* ParseList(TQRVParseOptions Options);
  TQRVExprToken* ParseCast(TQRVParseOptions Options);
  TQRVExprToken* ParseCoalesce(TQRVParseOptions Options);
  TQRVExprToken* ParseInTransaction(TQRVParseOptions Options);
  TQRVExprToken* ParseExtract(TQRVParseOptions Options);
  TQRVExprToken* ParseCase(TQRVParseOptions Options);
  // TRIM(LEADING|TRAILING|BOTH char FROM text)
  TQRVExprToken* ParseTrim(TQRVParseOptions Options);
  // LTRIM, RTRIM, ALLTRIM(text): trims blanks
  TQRVExprToken* ParseBlankTrim(TQRVParseOptions Options);
  TQRVExprToken* ParseRand(TQRVParseOptions Options);
  // Appends the four format places (DATE FORMAT, TIME FORMAT with its AM
  // and PM literals, DECIMAL CHAR, BOOLEAN TRUE/FALSE LITERAL) to Node,
  // each nil when its clause is not written.
  void ParseFormatClauses(TQRVExprToken* Node);

  // --- Queries (qrvexpr_parser_query.cpp) -------------------------------------
  // A SELECT or TABLE query: places QuerySlot. Partial trees are freed
  // when an error passes.
  TQRVExprToken* ParseQuery(TQRVParseOptions Options);
  // Fills Item (a ttSELECTCOLUMN the caller owns): expression, source text
  // and alias.
  void ParseSelectColumn(TQRVExprToken* Item, TQRVParseOptions Options);
  // A table name or a derived table, with its correlation name; places
  // TableRefSlot up to DerivedQuery (the FROM list adds the other two).
  TQRVExprToken* ParseFromItem(TQRVParseOptions Options);
  // [database.][schema.]table
  TQRVExprToken* ParseQueryTableName(TQRVParseOptions Options);
  void ParseCorrelationName(TQRVExprToken* Node, bool Required);
  TQRVExprToken* ParseGroupItem();
  TQRVExprToken* ParseOrderItem();
  // UNION, INTERSECT or EXCEPT and its right operand, or nil when none is
  // current.
  TQRVExprToken* ParseSetOperation(TQRVParseOptions Options);
  TQRVExprToken* ParseSetOperand(TQRVParseOptions Options, TQRVTokenOperator SetOperator);
  TQRVExprToken* ParseRange(TQRVParseOptions Options);

  // --- Statements (qrvexpr_parser_stmt.cpp) -----------------------------------
  // One whole statement, the attached text to its end: the verb's reader,
  // then the terminator (the expression's LineTerm: required with
  // poRequireLineTerm, else taken when present). SELECT and TABLE give
  // ParseQuery's ttQUERY; every other statement a ttDYNSTATEMENT whose
  // places are named in qrvexpr_slots.h. Partial trees are freed when an
  // error passes.
  TQRVExprToken* ParseStatement(TQRVParseOptions Options);
  // The verb readers, each entered on its verb. CREATE and ALTER read the
  // object kind words and hand the node to the kind's definition routine.
  TQRVExprToken* ParseSelectStatement(TQRVParseOptions Options);
  TQRVExprToken* ParseCreate(TQRVParseOptions Options);
  TQRVExprToken* ParseAlter(TQRVParseOptions Options);
  TQRVExprToken* ParseDrop(TQRVParseOptions Options);
  TQRVExprToken* ParseRename(TQRVParseOptions Options);
  // True while the definition routine of CREATE TEMPORARY TABLE runs: its
  // table node takes TokenID 1.
  bool TemporaryTable() const { return FTemporaryTable; }

  // Object names: a node of the name's kind whose Name is the current
  // identifier (a quoted one unquoted), or the expected-word error naming
  // what was wanted ("database name", ...).
  TQRVExprToken* ParseBackupName();
  TQRVExprToken* ParseDatabaseName();
  TQRVExprToken* ParseUpdatesName();
  TQRVExprToken* ParseTextFilterName();
  TQRVExprToken* ParseWordGeneratorName();
  TQRVExprToken* ParseMigratorName();
  TQRVExprToken* ParseModuleName();
  TQRVExprToken* ParseJobName();
  TQRVExprToken* ParseStoreName();
  TQRVExprToken* ParseFileName();
  TQRVExprToken* ParseUserName();
  TQRVExprToken* ParseRoleName();
  // A user or a role (ttAUTHORIZATION).
  TQRVExprToken* ParseAuthorizationName();
  TQRVExprToken* ParseColumnName();
  TQRVExprToken* ParseConstraintName();
  TQRVExprToken* ParseViewName();
  TQRVExprToken* ParseProcedureName();
  TQRVExprToken* ParseFunctionName();
  TQRVExprToken* ParseIndexName();
  TQRVExprToken* ParseTriggerName();
  TQRVExprToken* ParseCursorName();
  TQRVExprToken* ParseParameterName();
  TQRVExprToken* ParseVariableName();
  // A prepared statement's name where it is defined (ttSTATEMENT) and
  // where it is used (ttSTATEMENTREF).
  TQRVExprToken* ParseStatementName();
  TQRVExprToken* ParseStatementRef();
  // [database.][schema.]table into a ttTABLE whose DatabaseName starts as
  // InitialDatabase. A second part needs poAllowSchemaQualifier, a third
  // poAllowDatabaseQualifier; of two parts the first is a schema only when
  // it is "Information" or "Default", any other names the database.
  // Definition statements pass their options without
  // poAllowSchemaQualifier, so that only a bare name is taken.
  TQRVExprToken* ParseTableName(TQRVParseOptions Options, std::u16string_view InitialDatabase);

  // --- Configuration objects and tables (qrvexpr_parser_config.cpp,
  //     qrvexpr_parser_table.cpp) ---------------------------------------------
  // The CREATE and ALTER bodies by kind, each entered on the object's name
  // and given the statement node (its operator tells the verb) whose
  // places are named in qrvexpr_slots.h. Databases, users, roles, jobs,
  // stores and modules read one form for both verbs; text filters, word
  // generators and migrators have a shorter ALTER form. Every part hangs
  // in the statement node as soon as it is read, so an error frees it.
  void ParseDatabaseDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseUserDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseRoleDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseModuleDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseTextFilterDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseWordGeneratorDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseMigratorDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseStoreDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  // The job's body is read with the job routine set (without its check
  // of the text's end), the set it is read again with on every run, and
  // kept as the job's definition text in the statement's TokenConstant.
  void ParseJobDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  // Day and month lists of a schedule: a clause of DayListSlot or
  // MonthListSlot places. ParseDay reads one day name: 1 (Mon) to 7 (Sun).
  TQRVExprToken* ParseDayList();
  TQRVExprToken* ParseMonthList();
  int32_t ParseDay();
  // One constant operand (a primary read with no options), and the same
  // after Word, or nil when Word is not current.
  TQRVExprToken* ParseConstantOperand();
  TQRVExprToken* ParseOptionalConstant(std::u16string_view Word);
  // A Boolean option constant: "TRUE" after TrueWord, "FALSE" after
  // FalseWord, nil when neither is current.
  TQRVExprToken* ParseBooleanOption(std::u16string_view TrueWord, std::u16string_view FalseWord);

  // TABLE: the table name (no schema; TokenID 1 after TEMPORARY) at place
  // 0, then the body of CREATE or ALTER.
  void ParseTableStatement(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseTableDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseTableAlterations(TQRVExprToken* Statement, TQRVParseOptions Options);
  // Appends the option places 4 to 16, each nil when not written. Options
  // out of their order are left unread.
  void ParseTableOptions(TQRVExprToken* Statement);
  // A column definition after its name into Column: places 0 to 5, and
  // with AlterTable (where AT also ends the constraints) 6 and 7 as nil.
  void ParseColumnDefinition(TQRVExprToken* Column, TQRVParseOptions Options, bool AlterTable);
  // [CONSTRAINT name] and the body: a ttCONSTRAINT with places 0 to 4.
  // Under poColumnsRequired a table constraint, else a column constraint
  // (REFERENCES allowed).
  TQRVExprToken* ParseConstraint(TQRVParseOptions Options);
  void ParseConstraintBody(TQRVExprToken* Constraint, TQRVParseOptions Options);
  // "(" columns ")": nil under poColumnsNotAllowed, and without
  // poColumnsRequired when "(" is not current.
  TQRVExprToken* ParseColumnList(TQRVParseOptions Options);
  // ON UPDATE and ON DELETE into places 3 and 4 of Constraint.
  void ParseReferentialActions(TQRVExprToken* Constraint);
  // One action: a toCASCADE, toSETNULL, toSETDEFAULT or toRESTRICT
  // clause, or nil for NO ACTION.
  TQRVExprToken* ParseReferentialAction();
  // The optional clauses, each nil when its keyword is not current.
  // ERROR CODE c MESSAGE c.
  TQRVExprToken* ParseErrorClause();
  TQRVExprToken* ParseConstraintDescription();
  TQRVExprToken* ParseCompression();
  // With RequireKeyword nil unless DEFAULT is current; without it the
  // expression is read at once.
  TQRVExprToken* ParseDefault(bool RequireKeyword);
  TQRVExprToken* ParseNotNull();
  // Entered on GENERATED and on COMPUTED.
  TQRVExprToken* ParseGenerated();
  TQRVExprToken* ParseComputed();
  TQRVExprToken* ParseColumnDescription();


  // --- DML, privileges, object definitions, maintenance and administration
  //     (qrvexpr_parser_dml.cpp, qrvexpr_parser_objdef.cpp,
  //     qrvexpr_parser_admin.cpp) ----------------------------------------------
  // Each verb reader is entered on its verb and returns the ttDYNSTATEMENT
  // whose places qrvexpr_slots.h names; each definition reader receives
  // the CREATE or ALTER node (operator and kind set) and appends its
  // places. Partial trees are freed when an error passes.

  // INSERT, UPDATE and DELETE wrap their operands in a query node laid
  // out like ParseQuery's (DmlQuerySlot), the target table in the FROM
  // place; DELETE FILE is read by DELETE.
  TQRVExprToken* ParseInsert(TQRVParseOptions Options);
  TQRVExprToken* ParseUpdate(TQRVParseOptions Options);
  TQRVExprToken* ParseDelete(TQRVParseOptions Options);
  // Privileges on one object, or roles, to (from) users and roles.
  TQRVExprToken* ParseGrant(TQRVParseOptions Options);
  TQRVExprToken* ParseRevoke(TQRVParseOptions Options);

  void ParseIndexDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseTextIndexDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseViewDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseTriggerDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseFunctionDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  void ParseProcedureDefinition(TQRVExprToken* Statement, TQRVParseOptions Options);
  // WHEN condition: a clause holding the condition, its source text as
  // TokenConstant; nil when WHEN is not current.
  TQRVExprToken* ParseWhenClause(TQRVParseOptions Options);

  TQRVExprToken* ParseBackup(TQRVParseOptions Options);
  TQRVExprToken* ParseRestore(TQRVParseOptions Options);
  TQRVExprToken* ParseSaveUpdates(TQRVParseOptions Options);
  TQRVExprToken* ParseLoadUpdates(TQRVParseOptions Options);
  TQRVExprToken* ParsePublish(TQRVParseOptions Options);
  TQRVExprToken* ParseUnpublish(TQRVParseOptions Options);
  TQRVExprToken* ParseCompare(TQRVParseOptions Options);
  TQRVExprToken* ParseMigrate(TQRVParseOptions Options);
  // SET BACKUPS, FILES or UPDATES STORE, SET MIGRATOR and SET INFORMATION
  // COLLATE: the statement forms of SET (the procedural SET is
  // ParseSet).
  TQRVExprToken* ParseSetStatement(TQRVParseOptions Options);
  TQRVExprToken* ParseImportTable(TQRVParseOptions Options);
  TQRVExprToken* ParseExportTable(TQRVParseOptions Options);
  TQRVExprToken* ParseEmptyTable(TQRVParseOptions Options);
  TQRVExprToken* ParseRepairTable(TQRVParseOptions Options);
  TQRVExprToken* ParseVerifyTable(TQRVParseOptions Options);
  TQRVExprToken* ParseOptimizeTable(TQRVParseOptions Options);
  TQRVExprToken* ParseEnable(TQRVParseOptions Options);
  TQRVExprToken* ParseDisable(TQRVParseOptions Options);
  TQRVExprToken* ParseDisconnectSession(TQRVParseOptions Options);
  TQRVExprToken* ParseRemoveSession(TQRVParseOptions Options);
  TQRVExprToken* ParseReset(TQRVParseOptions Options);
  TQRVExprToken* ParseCopyFile(TQRVParseOptions Options);

  // --- Blocks, control flow, cursors and routine bodies
  //     (qrvexpr_parser_block.cpp, qrvexpr_parser_cursor.cpp,
  //     qrvexpr_parser_routine.cpp) --------------------------------------------
  // Procedural trees are ttBLOCK and ttCONTROL nodes whose places are named
  // in qrvexpr_slots.h. A control node stands at its first word and carries
  // the line of that word, whatever it reads after it. Blocks and every
  // statement with a body open a nesting level, and every block and control
  // node has its height checked like an expression's, so deep procedural
  // text is refused with error 700 instead of exhausting the stack.

  // One control statement at the current word, LabelName being the label
  // written in front of it (empty when none): the control word's reader,
  // then, with poRequireLineTerm, the expression's LineTerm.
  TQRVExprToken* ParseControl(TQRVParseOptions Options, const std::u16string& LabelName);
  // With poRequireNamedBlock a BEGIN ... END block (toNAMED, Name =
  // LabelName), which ends with the LineTerm under poRequireLineTerm and
  // otherwise, under poCheckEndRoutine, at the end of the text. Without it
  // the unnamed statement list (toNONE) of an IF, CASE, LOOP, REPEAT or
  // WHILE, ended by its statement's closing word; LabelName then names the
  // list's first statement (a block or a loop). Places BlockSlot.
  TQRVExprToken* ParseBlock(TQRVParseOptions Options, const std::u16string& LabelName);
  // A routine body: ParseBlock with poRequireNamedBlock and no label. The
  // routine readers and the CREATE and ALTER readers of functions,
  // procedures, triggers and jobs read their bodies through it.
  TQRVExprToken* ParseBeginBlock(TQRVParseOptions Options);
  // "name:" in front of a statement, which must then start with BEGIN,
  // LOOP, REPEAT, WHILE or FOR: the label's text, or empty when the
  // current word starts a statement.
  std::u16string ParseLabel();

  // The control statements of blocks, each entered on its word.
  TQRVExprToken* ParseDeclare(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseSet(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseIf(TQRVParseOptions Options, const std::u16string& LabelName);
  // The CASE statement (toCASE); the CASE expression is ParseCase.
  TQRVExprToken* ParseCaseStatement(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseLoop(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseRepeat(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseWhile(TQRVParseOptions Options, const std::u16string& LabelName);
  // ITERATE and LEAVE, with their optional label.
  TQRVExprToken* ParseLoopJump(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseRaise(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseRetry(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseAbort(TQRVParseOptions Options, const std::u16string& LabelName);

  // Procedure calls, the current database, transactions, dynamic SQL and
  // cursors, each entered on its word.
  TQRVExprToken* ParseCall(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseUse(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseStartTransaction(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseCommit(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseRollback(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParsePrepare(TQRVParseOptions Options, const std::u16string& LabelName);
  // EXECUTE and EXECUTE IMMEDIATE.
  TQRVExprToken* ParseExecute(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseUnprepare(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseOpen(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseClose(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseRefresh(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseFetch(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseInsertCursor(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseUpdateCursor(TQRVParseOptions Options, const std::u16string& LabelName);
  TQRVExprToken* ParseDeleteCursor(TQRVParseOptions Options, const std::u16string& LabelName);

  // The readers of stored routines and submitted scripts, each entered on
  // its keyword (FUNCTION, PROCEDURE, SCRIPT, JOB, TRIGGER) and given its
  // caller's set (qrvexpr_options.h): a routine node whose places are
  // RoutineSlot. Under poCheckEndRoutine the text must end with the
  // routine.
  TQRVExprToken* ParseFunctionRoutine(TQRVParseOptions Options);
  TQRVExprToken* ParseProcedureRoutine(TQRVParseOptions Options);
  TQRVExprToken* ParseScriptRoutine(TQRVParseOptions Options);
  TQRVExprToken* ParseJobRoutine(TQRVParseOptions Options);
  TQRVExprToken* ParseTriggerRoutine(TQRVParseOptions Options);
  // Appends the six places of Routine (a ttFUNCTION, ttPROCEDURE,
  // ttSCRIPT, ttJOB or ttTRIGGER node without arguments, owned by the
  // caller) from what follows its name: the parameter list read with
  // ListOptions (a job or trigger reads none), the result or the trigger's
  // row variables, then EXTERNAL NAME module (functions and procedures) or
  // the body read with BodyOptions (a function's with poRequireReturn
  // added). Under poCheckEndRoutine in BodyOptions the text must end there.
  void ParseRoutineParts(TQRVExprToken* Routine, TQRVParseOptions ListOptions, TQRVParseOptions BodyOptions);
  // "(" parameters ")", or an empty clause without "(" or under
  // poNoParameters (nothing read then): a ttCLAUSE of ttPARAM nodes.
  TQRVExprToken* ParseParameterList(TQRVParseOptions Options);
  // [IN | OUT | INOUT] name type [DESCRIPTION c]: a ttPARAM (toINPUT,
  // toOUTPUT, toINPUTOUTPUT), places ParamSlot. OUT and INOUT need
  // poAllowOutParameters.
  TQRVExprToken* ParseParameter(TQRVParseOptions Options);
  // The data type written after RETURNS (which the caller has read): a
  // ttCLAUSE holding one ttPARAM toRESULT named "Result", ParamSlot::Type
  // its type.
  TQRVExprToken* ParseFunctionResult();
  // The clause of a trigger's two row variables (ttROWVARIABLE, TokenID
  // RowVariable::Old and RowVariable::New), at the current token.
  TQRVExprToken* NewRowVariableClause();

  // --- Nesting ----------------------------------------------------------------
  // Parenthesised operands, calls, CASE and sub-queries recurse; so do the
  // walks over the tree built. Both stop at this many levels with error 700
  // ("expression nested too deeply") instead of running out of stack.
  static constexpr int32_t MaxNestingDepth = 1000;
  // One more open level for a routine that recurses into the grammar
  // (a primary, a query); the scope raises at the current token when the
  // limit is passed and gives the level back however it ends.
  class TQRVNestingScope {
   public:
    explicit TQRVNestingScope(TQRVExprParser& Parser);
    ~TQRVNestingScope() { --FParser.FNesting; }
    TQRVNestingScope(const TQRVNestingScope&) = delete;
    TQRVNestingScope& operator=(const TQRVNestingScope&) = delete;

   private:
    TQRVExprParser& FParser;
  };
  int32_t NestingDepth() const { return FNesting; }

  // Process-wide dispatch tables, indexed by key - layout First. They are
  // built where they are defined (qrvexpr_words.cpp) from the entry lists
  // of the grammars (qrvexpr_entries_*.h); the layouts are in
  // qrvexpr_words.h.
  static const std::array<TQRVParseRoutine, 93> FFunctionsTable;
  static const std::array<TQRVParseRoutine, 42> FStatementsTable;
  static const std::array<TQRVControlRoutine, 33> FControlsTable;
  static const std::array<TQRVDefinitionRoutine, 16> FDefinitionsTable;

 private:
  char16_t CharAt(int32_t Position) const { return FText[Position - 1]; }
  bool AtEnd() const { return FPos > FTextLength; }
  void SkipChar();
  void SkipBlanks();
  void SkipBlanksAndComments();
  void SkipNumberTail(bool TakePoints);
  // The current token's text without copying: valid for identifiers and
  // punctuation, whose text is their raw text.
  std::u16string_view RawTokenView() const;
  TQRVTokenOperator LookupCurrent(std::span<const TQRVWordEntry> Table) const;

  // Where a token stood, to report an error there after reading on.
  struct TQRVTokenMark {
    int32_t Line;
    int32_t Column;
    int32_t Pos;
    int32_t End;
  };
  TQRVTokenMark MarkToken() const { return {FTokenLine, TokenColumn(), FTokenPos, FPos}; }
  // Tree height: the grammar levels record the height of the tree they
  // return; other trees are measured.
  int32_t HeightOf(const TQRVExprToken* Node) const;
  TQRVExprToken* Measured(TQRVExprToken* Node, int32_t Height);
  // Records Height for Node, refusing a tree taller than MaxNestingDepth
  // at the token of the construct that made it.
  TQRVExprToken* Checked(TQRVExprToken* Node, int32_t Height, const TQRVTokenMark& At);
  [[noreturn]] void RaiseTooDeep(const TQRVTokenMark& At);
  // The grammar of the predicate after its tested operand.
  enum TQRVChainLevel : uint8_t { ChainOr, ChainAnd, ChainAdditive, ChainMultiplicative };
  TQRVExprToken* ParseChain(TQRVExprToken* First, TQRVParseOptions Options, TQRVChainLevel Level);
  TQRVExprToken* ParseNotOperator(TQRVParseOptions Options);
  TQRVExprToken* ParseNegation(TQRVParseOptions Options);
  TQRVExprToken* ParseParenthesisedTail(TQRVExprToken* Inner, TQRVParseOptions Options);
  TQRVExprToken* ParsePredicateTail(TQRVExprToken* Operand, TQRVParseOptions Options);
  TQRVExprToken* ParseExtPredicate(TQRVExprToken* Left, TQRVParseOptions Options);
  TQRVExprToken* ParseWordPrimary(TQRVParseOptions Options);
  TQRVExprToken* ParseParenthesised(TQRVParseOptions Options);
  TQRVExprToken* ParseConstant();
  // Adds ParseOr arguments separated by "," up to ")" (also an empty list).
  void ParseArgumentList(TQRVExprToken* Node, TQRVParseOptions Options, int32_t& Height);
  // The "(n)" of a character or bytes type, or its default.
  void ParseTypeLength(TQRVExprToken* Node, bool RequireLength);
  void ParseTypeCollation(TQRVExprToken* Node);
  void ParseTypePrecision(TQRVExprToken* Node, bool EmptyPlaces);
  // The new function node at its name, the name consumed.
  TQRVExprToken* BeginFunction(TQRVTokenOperator Operator, int32_t DataType);
  // (Word | ,) between arguments; Word "," takes the comma only. False
  // when neither is current and Optional, else the error.
  bool ParseSeparator(std::u16string_view Word, bool Optional);
  TQRVExprToken* ParseObjectName(TQRVTokenType TokenType, std::u16string_view Wanted);
  // The name walk that table names in queries (ttTABLEREF) and in
  // statements (ttTABLE) share.
  TQRVExprToken* ParseQualifiedTableName(TQRVTokenType TokenType, TQRVParseOptions Options,
                                         std::u16string_view InitialDatabase);
  // The kind words after CREATE, ALTER, DROP or RENAME (Verb): the kind,
  // 0 for RENAME FILE.
  int32_t ParseObjectKind(TQRVTokenOperator Verb);
  TQRVExprToken* ParseDefinition(TQRVTokenOperator Verb, TQRVParseOptions Options);
  void ParseTableObject(TQRVExprToken* Node, int32_t Kind, std::u16string_view Word, TQRVParseOptions TableOptions);
  void ParseSelectQuery(TQRVExprToken* Query, TQRVParseOptions Options);
  void ParseTableQuery(TQRVExprToken* Query, TQRVParseOptions Options);
  void ParseQueryTail(TQRVExprToken* Query, TQRVParseOptions Options);
  void ParseFromList(TQRVExprToken* From, TQRVParseOptions Options);
  // A GROUP BY item, or with its direction an ORDER BY item.
  TQRVExprToken* ParseSortItem(bool WithDirection);
  // ParseFromItem, added to the FROM clause with its two clause places.
  TQRVExprToken* AddFromItem(TQRVExprToken* From, TQRVParseOptions Options);

  // Procedural code (qrvexpr_parser_block.cpp, qrvexpr_parser_cursor.cpp).
  // The terminator of statements inside blocks.
  char16_t LineTermChar() const;
  // The current token is one of Words (unquoted).
  bool AtWordOf(std::span<const std::u16string_view> Words) const;
  // Statements up to one of Stops, into Clause; FirstLabel names the
  // first statement when it carries no label of its own.
  void ParseStatementList(TQRVExprToken* Clause, TQRVParseOptions Options,
                          std::span<const std::u16string_view> Stops, std::u16string FirstLabel);
  // The label and unnamed statement list after THEN, ELSE, DO, LOOP or
  // REPEAT.
  TQRVExprToken* ParseBody(TQRVParseOptions Options);
  // END and Second, either missing reported as the whole Phrase.
  void ExpectClosing(std::u16string_view Second, std::u16string_view Phrase);
  // What may follow END LOOP, END REPEAT or END WHILE: the terminator, or
  // the loop's own label repeated.
  void ParseLoopEnd(const std::u16string& LabelName);
  // A column or table item of a cursor or transaction statement (an
  // additive expression); under poConvertDynamic a bare name becomes a
  // character constant of its text.
  TQRVExprToken* ParseDynamicName(TQRVParseOptions Options, bool ClearDatabase);
  // The USING clause of EXECUTE and OPEN, empty when USING is not written.
  TQRVExprToken* ParseUsingClause(TQRVParseOptions Options);
  // "(" columns ")" of FETCH and INSERT, one pair each, into Pairs.
  void ParsePairColumns(TQRVExprToken* Pairs, TQRVParseOptions Options);
  // Values (Targets: primaries, else expressions) separated by ",", as the
  // right sides of Pairs in order; pairs without a column are added for
  // the surplus.
  void ParsePairValues(TQRVExprToken* Pairs, TQRVParseOptions Options, bool Targets);
  // The routine keyword, the name (Reader; none for a script) and
  // ParseRoutineParts.
  TQRVExprToken* ParseRoutine(std::u16string_view Keyword, TQRVExprToken* (TQRVExprParser::*Reader)(),
                              TQRVParseOptions ListOptions, TQRVParseOptions BodyOptions);

  // DML, privileges, definitions and maintenance (qrvexpr_parser_dml.cpp,
  // qrvexpr_parser_objdef.cpp, qrvexpr_parser_admin.cpp).
  // A DML statement node (Verb, owned by the caller) holding its query
  // node with places 0 to 5: two empty clauses, then the two list
  // clauses of INSERT and UPDATE (nil for DELETE) and two nils.
  TQRVExprToken* NewDmlStatement(TQRVTokenOperator Verb);
  // The WHERE clause of UPDATE and DELETE at place 7, or nil.
  void ParseDmlWhere(TQRVExprToken* Query, TQRVParseOptions Options);
  // The routine node of CREATE or ALTER FUNCTION or PROCEDURE, its
  // definition text (Keyword) and the places after it.
  void ParseRoutineDefinition(TQRVExprToken* Statement, TQRVExprToken* Routine, std::u16string_view Keyword,
                              TQRVParseOptions BodyOptions);
  // The FROM clause at place 6 of Query holding the target table
  // reference, with its optional correlation name when Correlated.
  void ParseDmlTarget(TQRVExprToken* Query, TQRVParseOptions Options, bool Correlated);
  TQRVExprToken* ParsePrivilegeStatement(TQRVParseOptions Options, bool Grant);
  // The end of the innermost capture without the blanks before the
  // current token, for texts the catalog stores.
  std::u16string EndTrimmedLiteral();
  // Word Value, or nil when Word is not current.
  TQRVExprToken* ParseOptionalValue(std::u16string_view Word);
  // TABLES name {, name} as a clause of ttTABLE nodes of Database, or nil.
  TQRVExprToken* ParseTableList(std::u16string_view Database);
  // A flag constant ("TRUE", no type) at the current token.
  TQRVExprToken* NewFlag();
  // USING name = value {, name = value} into an assignment clause, empty
  // without USING.
  TQRVExprToken* ParseParameterAssignments();
  TQRVExprToken* ParseStoreTransfer(TQRVExprToken* Statement, std::u16string_view NameWord,
                                    TQRVExprToken* (TQRVExprParser::*NameReader)(), std::u16string_view StoreWord);
  bool ParseIncludeCatalog(TQRVExprToken* Statement, const TQRVExprToken* Tables);
  // Words read as one phrase when the first is current: a flag, or
  // AsClause an empty clause; else nil.
  TQRVExprToken* ParseFlagPhrase(std::initializer_list<std::u16string_view> Words, bool AsClause = false);
  TQRVExprToken* ParseTableTransfer(TQRVTokenOperator Verb, TQRVParseOptions Options);
  TQRVExprToken* ParseEnableDisable(TQRVTokenOperator Verb, TQRVParseOptions Options);
  TQRVExprToken* ParseSessionStatement(TQRVTokenOperator Verb);
  TQRVExprToken* ParseTableMaintenance(TQRVTokenOperator Verb, TQRVParseOptions Options);

  TQRVCompiledExpr* FExpr = nullptr;
  // Character classes of code units below 256 (letter, digit, blank).
  const uint8_t* FClasses = nullptr;
  // The attached text, read in place.
  const char16_t* FText = nullptr;
  int32_t FTextLength = 0;

  uint16_t FToken = TokenEnd;
  int32_t FPos = 1;
  int32_t FTokenPos = 1;
  int32_t FTokenLinePos = 1;
  int32_t FTokenLine = 1;
  int32_t FLiteralTokenPos = 1;
  int32_t FControlLine = 1;
  int32_t FLine = 1;
  int32_t FLinePos = 1;

  uint16_t FSaveToken = TokenEnd;
  int32_t FSavePos = 1;
  int32_t FSaveTokenPos = 1;
  int32_t FSaveTokenLinePos = 1;
  int32_t FSaveTokenLine = 1;
  int32_t FSaveLine = 1;
  int32_t FSaveLinePos = 1;

  // Saved starts of the enclosing captures.
  std::vector<int32_t> FLiteralStack;
  int32_t FLiteralStackIndex = 0;

  // Open nesting levels (primaries, queries).
  int32_t FNesting = 0;
  // The last tree a grammar level returned and its height.
  const TQRVExprToken* FMeasuredNode = nullptr;
  int32_t FMeasuredHeight = 0;
  // Every height a grammar level recorded in this parse, with the children
  // the node had then. Measuring a tree takes the height of such a node
  // from here instead of walking its subtree again, so that a function
  // nested in a function a thousand times over a long argument list is not
  // walked a thousand times; a node whose children changed since is
  // walked. Nodes are freed during a parse only when it fails, and the
  // next Initialize forgets them; the node's kind and position are kept as
  // well, so that a record can never pass for a later node at the same
  // address.
  struct TQRVRecordedHeight {
    int32_t Height = 0;
    int32_t ExprPos = 0;
    TQRVTokenType TokenType{};
    const TQRVExprToken* Left = nullptr;
    const TQRVExprToken* Right = nullptr;
    int32_t Arguments = 0;
  };
  std::unordered_map<const TQRVExprToken*, TQRVRecordedHeight> FRecordedHeights;
  bool FTemporaryTable = false;
};

// The definition text that the CREATE and ALTER readers keep for a
// function, procedure, job or trigger, and that its routine reader parses
// later: Keyword, a blank, Name as a quoted identifier (a double quote in
// it doubled, so that the reader gets the name back), then a blank before
// the parameter list of a function or procedure, or CR LF before the body
// of a job or trigger (LineBreak), then Span as written.
std::u16string RoutineDefinitionText(std::u16string_view Keyword, std::u16string_view Name, bool LineBreak,
                                     std::u16string_view Span);

}  // namespace qrv
