// CREATE TABLE and ALTER TABLE: column definitions with their value
// rules, NOT NULL and column constraints; table constraints with their
// referential actions; the LIKE, AS and FROM UPDATES forms of CREATE; the
// column and constraint alterations of ALTER; the table options both end
// with.
//
// Every node has its places in full, nil where a clause is not written,
// so the executor reads each by its index (qrvexpr_slots.h). Each part
// hangs in its parent as soon as it is read, so an error frees it with
// the tree the caller owns. The source texts kept for defaults, generated
// and computed values and CHECK conditions are the statement's own text
// from the expression's first token up to the next token: a literal keeps
// its spelling, a byte string its X.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

// The words that start a table constraint where a column could stand.
constexpr std::array<std::u16string_view, 5> ConstraintWords{u"CONSTRAINT", u"PRIMARY", u"UNIQUE", u"FOREIGN",
                                                             u"CHECK"};

// The words after which a column's constraints end: the column's own
// description and every table option; ALTER TABLE adds AT.
constexpr std::array<std::u16string_view, 11> ConstraintStopWords{
    u"DESCRIPTION", u"VERSION", u"READONLY", u"READWRITE", u"ENCRYPTED", u"UNENCRYPTED",
    u"INDEX",       u"BLOB",    u"PUBLISH",  u"MAX",       u"ATTRIBUTES"};

// The INCLUDING options of LIKE, in their places.
constexpr std::array<std::u16string_view, LikeSlot::Count> LikeOptionWords{u"IDENTITY",    u"DEFAULTS", u"GENERATED",
                                                                           u"CONSTRAINTS", u"INDEXES",  u"TRIGGERS"};

// The MAX ... BUFFER SIZE members, in their places from MaxRowBufferSize.
constexpr std::array<std::u16string_view, 4> MaxBufferWords{u"ROW", u"INDEX", u"BLOB", u"PUBLISH"};

template <size_t N>
bool AtAnyWord(const TQRVExprParser& Parser, const std::array<std::u16string_view, N>& Words) {
  for (std::u16string_view Word : Words)
    if (Parser.IsWord(Word)) return true;
  return false;
}

// The index of the current word among the still-nil places of Node
// (First on, Words naming them), or the expected-word error listing them.
template <size_t N>
int32_t MissingMember(TQRVExprParser& Parser, const TQRVExprToken* Node, int32_t First,
                      const std::array<std::u16string_view, N>& Words) {
  std::u16string Missing;
  for (size_t I = 0; I < N; ++I) {
    if (Node->ArgumentTokens(First + static_cast<int32_t>(I)) != nullptr) continue;
    if (Parser.IsWord(Words[I])) return static_cast<int32_t>(I);
    TQRVExprParser::AppendListItem(Missing, Words[I]);
  }
  Parser.RaiseExpectedWord(Missing);
}

// Whether some place of Node from First on, Count of them, is still nil.
bool AnyNil(const TQRVExprToken* Node, int32_t First, int32_t Count) {
  for (int32_t I = First; I < First + Count; ++I)
    if (Node->ArgumentTokens(I) == nullptr) return true;
  return false;
}

void AddNils(TQRVExprToken* Node, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) Node->AddArgument(nullptr);
}

// A value-rule clause of Operator holding one expression read by Read,
// with the expression's source text.
template <class TRead>
TQRVExprToken* SourceRule(TQRVExprParser& Parser, TQRVTokenOperator Operator, TRead Read) {
  TQRVOwnedNode Rule(Parser.NewToken(ttCLAUSE, Operator));
  Parser.BeginLiteral();
  Rule->AddArgument(Read());
  Rule->SetTokenConstant(Parser.EndLiteral());
  return Rule.release();
}

// The clause of an identity, with its "(START WITH c [, INCREMENT BY c])"
// when written; both places always exist.
TQRVExprToken* IdentityRule(TQRVExprParser& Parser, TQRVTokenOperator Operator) {
  TQRVOwnedNode Rule(Parser.NewToken(ttCLAUSE, Operator));
  if (!Parser.AcceptChar(u'(')) {
    AddNils(Rule.get(), 2);
    return Rule.release();
  }
  Parser.ExpectWord(u"START");
  Parser.ExpectWord(u"WITH");
  Rule->AddArgument(Parser.ParseConstantOperand());
  if (Parser.AcceptChar(u',')) {
    Parser.ExpectWord(u"INCREMENT");
    Parser.ExpectWord(u"BY");
    Rule->AddArgument(Parser.ParseConstantOperand());
  } else {
    Rule->AddArgument(nullptr);
  }
  Parser.ExpectChar(u')');
  return Rule.release();
}

// ERROR CODE c MESSAGE c into Node's places ErrorClauseSlot; false, with
// nothing read, when ERROR is not current.
bool ParseErrorParts(TQRVExprParser& Parser, TQRVExprToken* Node) {
  if (!Parser.AcceptWord(u"ERROR")) return false;
  Parser.ExpectWord(u"CODE");
  Node->AddArgument(Parser.ParseConstantOperand());
  Parser.ExpectWord(u"MESSAGE");
  Node->AddArgument(Parser.ParseConstantOperand());
  return true;
}

// Table constraints: the caller's options with the column list required.
TQRVParseOptions TableConstraintOptions(TQRVParseOptions Options) { return With(Options, {poColumnsRequired}); }

// A table constraint's error clause and description, places 5 and 6.
void ParseConstraintTail(TQRVExprParser& Parser, TQRVExprToken* Constraint) {
  Constraint->AddArgument(Parser.ParseErrorClause());
  Constraint->AddArgument(Parser.ParseConstraintDescription());
}

// LIKE source [INCLUDING | EXCLUDING option]...
TQRVExprToken* ParseLikeTable(TQRVExprParser& Parser, TQRVParseOptions Options) {
  TQRVOwnedNode Source(Parser.ParseTableName(Options, u""));
  AddNils(Source.get(), LikeSlot::Count);
  while (AnyNil(Source.get(), 0, LikeSlot::Count) && (Parser.IsWord(u"INCLUDING") || Parser.IsWord(u"EXCLUDING"))) {
    const bool Including = Parser.IsWord(u"INCLUDING");
    Parser.NextToken();
    int32_t Index = -1;
    for (size_t I = 0; I < LikeOptionWords.size() && Index < 0; ++I)
      if (Parser.IsWord(LikeOptionWords[I])) Index = static_cast<int32_t>(I);
    // An option given twice is refused; excluding one already included
    // leaves it included.
    if (Index < 0 || (Including && Source->ArgumentTokens(Index) != nullptr))
      Index = MissingMember(Parser, Source.get(), 0, LikeOptionWords);
    if (Including) Source->SetArgument(Index, Parser.NewToken(ttCLAUSE, toNONE));
    Parser.NextToken();
  }
  return Source.release();
}

// One element of CREATE TABLE: a table constraint, LIKE, or a column.
TQRVExprToken* ParseTableElement(TQRVExprParser& Parser, TQRVParseOptions Options) {
  TQRVOwnedNode Entry(Parser.NewToken(ttCLAUSE, toADD));
  if (AtAnyWord(Parser, ConstraintWords)) {
    TQRVExprToken* Constraint = Parser.ParseConstraint(TableConstraintOptions(Options));
    Entry->AddArgument(Constraint);
    ParseConstraintTail(Parser, Constraint);
  } else if (Parser.AcceptWord(u"LIKE")) {
    Entry->AddArgument(ParseLikeTable(Parser, Options));
  } else {
    TQRVExprToken* Column = Parser.ParseColumnName();
    Entry->AddArgument(Column);
    Parser.ParseColumnDefinition(Column, Options, false);
  }
  return Entry.release();
}

// ALTER, RENAME or DROP of a constraint, entered on CONSTRAINT.
TQRVExprToken* ParseConstraintAlteration(TQRVExprParser& Parser, TQRVTokenOperator Verb, TQRVParseOptions Options) {
  Parser.ExpectWord(u"CONSTRAINT");
  TQRVOwnedNode Constraint(Parser.ParseConstraintName());
  if (Verb == toRENAME) {
    Parser.ExpectWord(u"TO");
    Constraint->AddArgument(Parser.ParseConstraintName());
  } else if (Verb == toALTER) {
    if (Parser.AcceptWord(u"AS")) {
      Parser.ParseConstraintBody(Constraint.get(), TableConstraintOptions(Options));
      ParseConstraintTail(Parser, Constraint.get());
    } else {
      // A new description alone: the one place every constraint keeps it.
      if (!Parser.IsWord(u"DESCRIPTION")) Parser.RaiseExpectedWord(u"AS, DESCRIPTION");
      Constraint->SetTokenOperator(toSETDESC);
      AddNils(Constraint.get(), ConstraintSlot::Description);
      Constraint->AddArgument(Parser.ParseConstraintDescription());
    }
  }
  return Constraint.release();
}

// ALTER column: AS and a full definition, or one change that fills only
// its own place.
void ParseColumnChange(TQRVExprParser& Parser, TQRVExprToken* Column, TQRVParseOptions Options) {
  if (Parser.AcceptWord(u"AS")) {
    Parser.ParseColumnDefinition(Column, Options, true);
    return;
  }
  TQRVTokenOperator Change = toNONE;
  int32_t Place = -1;
  if (Parser.AcceptWord(u"MOVE")) {
    Parser.ExpectWord(u"TO");
    Change = toMOVECOLUMN;
    Place = ColumnDefSlot::Position;
  } else if (Parser.AcceptWord(u"SET")) {
    Change = toSETDEFAULT;
    Place = ColumnDefSlot::ValueRule;
  } else if (Parser.AcceptWord(u"DROP")) {
    Parser.ExpectWord(u"DEFAULT");
    Change = toDROPDEFAULT;
  } else if (Parser.AcceptWord(u"DESCRIPTION")) {
    Change = toSETDESC;
    Place = ColumnDefSlot::Description;
  } else if (Parser.AcceptWord(u"RESTART")) {
    Parser.ExpectWord(u"WITH");
    Change = toRESTARTIDENTITY;
    Place = ColumnDefSlot::RestartWith;
  } else {
    Parser.RaiseExpectedWord(u"SET, DROP, MOVE, DESCRIPTION, RESTART");
  }
  Column->SetTokenOperator(Change);
  AddNils(Column, ColumnDefSlot::AlterCount);
  if (Place < 0) return;
  // SET takes the expression itself: DEFAULT is not part of this form.
  Column->SetArgument(Place, Change == toSETDEFAULT ? Parser.ParseDefault(false) : Parser.ParseConstantOperand());
}

// ADD, ALTER, RENAME or DROP of a column, entered after the verb.
TQRVExprToken* ParseColumnAlteration(TQRVExprParser& Parser, TQRVTokenOperator Verb, TQRVParseOptions Options) {
  Parser.AcceptWord(u"COLUMN");
  TQRVOwnedNode Column(Parser.ParseColumnName());
  switch (Verb) {
    case toADD:
      Parser.ParseColumnDefinition(Column.get(), Options, true);
      Column->SetArgument(ColumnDefSlot::Position, Parser.ParseOptionalConstant(u"AT"));
      break;
    case toALTER:
      ParseColumnChange(Parser, Column.get(), Options);
      break;
    case toRENAME:
      Parser.ExpectWord(u"TO");
      Column->AddArgument(Parser.ParseColumnName());
      break;
    default:  // toDROP
      break;
  }
  return Column.release();
}

// One alteration: the verb and what it works on.
TQRVExprToken* ParseAlteration(TQRVExprParser& Parser, TQRVParseOptions Options) {
  TQRVTokenOperator Verb = toDROP;
  if (Parser.IsWord(u"ADD"))
    Verb = toADD;
  else if (Parser.IsWord(u"ALTER"))
    Verb = toALTER;
  else if (Parser.IsWord(u"RENAME"))
    Verb = toRENAME;
  else if (!Parser.IsWord(u"DROP"))
    Parser.RaiseExpectedWord(u"ADD, ALTER, RENAME, DROP");
  TQRVOwnedNode Entry(Parser.NewToken(ttCLAUSE, Verb));
  Parser.NextToken();
  if (!AtAnyWord(Parser, ConstraintWords)) {
    Entry->AddArgument(ParseColumnAlteration(Parser, Verb, Options));
  } else if (Verb == toADD) {
    TQRVExprToken* Constraint = Parser.ParseConstraint(TableConstraintOptions(Options));
    Entry->AddArgument(Constraint);
    ParseConstraintTail(Parser, Constraint);
  } else {
    Entry->AddArgument(ParseConstraintAlteration(Parser, Verb, Options));
  }
  return Entry.release();
}

bool AtAlterationVerb(const TQRVExprParser& Parser) {
  return Parser.IsWord(u"ADD") || Parser.IsWord(u"ALTER") || Parser.IsWord(u"RENAME") || Parser.IsWord(u"DROP");
}

}  // namespace

// --- The statement ----------------------------------------------------------------------------------

void TQRVExprParser::ParseTableStatement(TQRVExprToken* Statement, TQRVParseOptions Options) {
  TQRVExprToken* Table = ParseTableName(Without(Options, {poAllowSchemaQualifier}), u"");
  Statement->AddArgument(Table);
  if (TemporaryTable()) Table->SetTokenID(1);
  if (Statement->TokenOperator() == toCREATE)
    ParseTableDefinition(Statement, Options);
  else
    ParseTableAlterations(Statement, Options);
}

void TQRVExprParser::ParseTableDefinition(TQRVExprToken* Statement, TQRVParseOptions Options) {
  AddNils(Statement, 2);
  TQRVExprToken* Elements = NewToken(ttCLAUSE, toNONE);
  Statement->AddArgument(Elements);
  if (IsWord(u"AS")) {
    TQRVExprToken* As = NewToken(ttCLAUSE, toNONE);
    Statement->SetArgument(TableDefSlot::AsQuery, As);
    NextToken();
    const bool Parenthesised = AcceptChar(u'(');
    TQRVExprToken* Query = ParseQuery(With(Without(Options, {poAllowInto}), {poNoOrderBy, poNoRange}));
    As->AddArgument(Query);
    if (Parenthesised) {
      Query->SetParentheses(true);
      ExpectChar(u')');
    }
    ExpectWord(u"WITH");
    if (AcceptWord(u"NO")) {
      ExpectWord(u"DATA");
      As->AddArgument(nullptr);
    } else {
      CheckWord(u"DATA");
      As->AddArgument(NewToken(ttCLAUSE, toNONE));
      NextToken();
    }
  } else if (IsWord(u"FROM")) {
    TQRVExprToken* From = NewToken(ttCLAUSE, toNONE);
    Statement->SetArgument(TableDefSlot::FromUpdates, From);
    NextToken();
    ExpectWord(u"UPDATES");
    From->AddArgument(ParseUpdatesName());
    ExpectWord(u"IN");
    ExpectWord(u"STORE");
    From->AddArgument(ParseStoreName());
  } else {
    ExpectChar(u'(');
    do Elements->AddArgument(ParseTableElement(*this, Options));
    while (AcceptChar(u','));
    ExpectChar(u')');
  }
  ParseTableOptions(Statement);
}

void TQRVExprParser::ParseTableAlterations(TQRVExprToken* Statement, TQRVParseOptions Options) {
  AddNils(Statement, 2);
  TQRVExprToken* Alterations = NewToken(ttCLAUSE, toNONE);
  Statement->AddArgument(Alterations);
  // No alteration at all is allowed (options only); after a comma one
  // must follow.
  if (AtAlterationVerb(*this)) {
    do Alterations->AddArgument(ParseAlteration(*this, Options));
    while (AcceptChar(u','));
  }
  ParseTableOptions(Statement);
}

void TQRVExprParser::ParseTableOptions(TQRVExprToken* Statement) {
  Statement->AddArgument(ParseOptionalConstant(u"DESCRIPTION"));
  Statement->AddArgument(ParseOptionalConstant(u"VERSION"));
  Statement->AddArgument(ParseBooleanOption(u"READONLY", u"READWRITE"));
  Statement->AddArgument(ParseBooleanOption(u"ENCRYPTED", u"UNENCRYPTED"));
  auto SizeOption = [this](std::u16string_view First, std::u16string_view Second) -> TQRVExprToken* {
    if (!AcceptWord(First)) return nullptr;
    ExpectWord(Second);
    ExpectWord(u"SIZE");
    return ParseConstantOperand();
  };
  Statement->AddArgument(SizeOption(u"INDEX", u"PAGE"));
  Statement->AddArgument(SizeOption(u"BLOB", u"BLOCK"));
  TQRVExprToken* PublishBlock = nullptr;
  TQRVExprToken* PublishCompression = nullptr;
  const int32_t PublishPlace = Statement->NumArguments();
  AddNils(Statement, 2);
  if (AcceptWord(u"PUBLISH")) {
    if (AcceptWord(u"BLOCK")) {
      ExpectWord(u"SIZE");
      PublishBlock = ParseConstantOperand();
      Statement->SetArgument(PublishPlace, PublishBlock);
      if (AcceptWord(u"PUBLISH")) {
        ExpectWord(u"COMPRESSION");
        PublishCompression = ParseConstantOperand();
      }
    } else {
      if (!IsWord(u"COMPRESSION")) RaiseExpectedWord(u"BLOCK, COMPRESSION");
      NextToken();
      PublishCompression = ParseConstantOperand();
    }
    Statement->SetArgument(PublishPlace + 1, PublishCompression);
  }
  // The MAX members in any order, each once.
  const int32_t MaxPlace = Statement->NumArguments();
  AddNils(Statement, static_cast<int32_t>(MaxBufferWords.size()));
  while (AnyNil(Statement, MaxPlace, static_cast<int32_t>(MaxBufferWords.size())) && AcceptWord(u"MAX")) {
    const int32_t Member = MissingMember(*this, Statement, MaxPlace, MaxBufferWords);
    NextToken();
    ExpectWord(u"BUFFER");
    ExpectWord(u"SIZE");
    Statement->SetArgument(MaxPlace + Member, ParseConstantOperand());
  }
  Statement->AddArgument(ParseOptionalConstant(u"ATTRIBUTES"));
}

// --- Columns --------------------------------------------------------------------------------------------

void TQRVExprParser::ParseColumnDefinition(TQRVExprToken* Column, TQRVParseOptions Options, bool AlterTable) {
  TQRVExprToken* Type = NewToken(ttDATATYPE, toNONE);
  Column->AddArgument(Type);
  // A column's character and byte types carry their length.
  ParseDataType(Type, Options, true, false);
  Column->AddArgument(ParseCompression());
  if (IsWord(u"GENERATED"))
    Column->AddArgument(ParseGenerated());
  else if (IsWord(u"COMPUTED"))
    Column->AddArgument(ParseComputed());
  else
    Column->AddArgument(ParseDefault(true));
  Column->AddArgument(ParseNotNull());
  auto AtStop = [&] {
    return FToken == TokenEnd || IsChar(u',') || IsChar(u')') || IsChar(LineTermChar()) ||
           AtAnyWord(*this, ConstraintStopWords) || (AlterTable && IsWord(u"AT"));
  };
  if (AtStop()) {
    Column->AddArgument(nullptr);
  } else {
    TQRVExprToken* Constraints = NewToken(ttCLAUSE, toNONE);
    Column->AddArgument(Constraints);
    const TQRVParseOptions ColumnOptions = With(Without(Options, {poColumnsRequired}), {poColumnsNotAllowed});
    do {
      TQRVExprToken* Constraint = ParseConstraint(ColumnOptions);
      Constraints->AddArgument(Constraint);
      Constraint->AddArgument(ParseErrorClause());
    } while (!AtStop());
  }
  Column->AddArgument(ParseColumnDescription());
  if (AlterTable) AddNils(Column, ColumnDefSlot::AlterCount - ColumnDefSlot::CreateCount);
}

TQRVExprToken* TQRVExprParser::ParseCompression() {
  if (!IsWord(u"COMPRESSION")) return nullptr;
  TQRVOwnedNode Clause(NewToken(ttCLAUSE, toNONE));
  NextToken();
  Clause->AddArgument(ParseConstantOperand());
  return Clause.release();
}

TQRVExprToken* TQRVExprParser::ParseDefault(bool RequireKeyword) {
  if (RequireKeyword && !AcceptWord(u"DEFAULT")) return nullptr;
  // Comparisons and Boolean operators stand only in parentheses here, so
  // that NOT NULL after the default is the column's.
  return SourceRule(*this, toDEFAULT, [this] { return ParseAdditive({}); });
}

TQRVExprToken* TQRVExprParser::ParseGenerated() {
  ExpectWord(u"GENERATED");
  if (AcceptWord(u"BY")) {
    ExpectWord(u"DEFAULT");
    ExpectWord(u"AS");
    ExpectWord(u"IDENTITY");
    return IdentityRule(*this, toDEFAULTIDENTITY);
  }
  if (!AcceptWord(u"ALWAYS")) RaiseExpectedWord(u"ALWAYS, BY");
  ExpectWord(u"AS");
  if (AcceptWord(u"IDENTITY")) return IdentityRule(*this, toIDENTITY);
  return SourceRule(*this, toGENERATED, [this] { return ParseOr({poCheckForNotNull}); });
}

TQRVExprToken* TQRVExprParser::ParseComputed() {
  ExpectWord(u"COMPUTED");
  ExpectWord(u"ALWAYS");
  ExpectWord(u"AS");
  return SourceRule(*this, toCOMPUTED, [this] { return ParseOr({poCheckForNotNull, poNoUDFs}); });
}

TQRVExprToken* TQRVExprParser::ParseNotNull() {
  if (!IsWord(u"NOT")) return nullptr;
  TQRVOwnedNode Clause(NewToken(ttCLAUSE, toNONE));
  NextToken();
  ExpectWord(u"NULL");
  // The clause holds the code and the message itself.
  if (!ParseErrorParts(*this, Clause.get())) AddNils(Clause.get(), 2);
  return Clause.release();
}

TQRVExprToken* TQRVExprParser::ParseErrorClause() {
  TQRVOwnedNode Clause(NewToken(ttCLAUSE, toNONE));
  if (!ParseErrorParts(*this, Clause.get())) return nullptr;
  return Clause.release();
}

TQRVExprToken* TQRVExprParser::ParseColumnDescription() { return ParseOptionalConstant(u"DESCRIPTION"); }

TQRVExprToken* TQRVExprParser::ParseConstraintDescription() { return ParseOptionalConstant(u"DESCRIPTION"); }

// --- Constraints ----------------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseConstraint(TQRVParseOptions Options) {
  TQRVOwnedNode Constraint;
  if (AcceptWord(u"CONSTRAINT"))
    Constraint.reset(ParseConstraintName());
  else
    Constraint.reset(NewToken(ttCONSTRAINT, toNONE));
  ParseConstraintBody(Constraint.get(), Options);
  return Constraint.release();
}

void TQRVExprParser::ParseConstraintBody(TQRVExprToken* Constraint, TQRVParseOptions Options) {
  // A foreign key names its table without schema, and always lists the
  // referenced columns.
  auto References = [&] {
    Constraint->AddArgument(ParseTableName(Without(Options, {poAllowSchemaQualifier}), u""));
    Constraint->AddArgument(ParseColumnList(With(Without(Options, {poColumnsNotAllowed}), {poColumnsRequired})));
    ParseReferentialActions(Constraint);
  };
  if (AcceptWord(u"PRIMARY")) {
    ExpectWord(u"KEY");
    Constraint->SetTokenOperator(toPRIMARYKEY);
    Constraint->AddArgument(ParseColumnList(Options));
    AddNils(Constraint, 4);
  } else if (AcceptWord(u"UNIQUE")) {
    Constraint->SetTokenOperator(toUNIQUE);
    Constraint->AddArgument(ParseColumnList(Options));
    AddNils(Constraint, 4);
  } else if (AcceptWord(u"FOREIGN")) {
    ExpectWord(u"KEY");
    Constraint->SetTokenOperator(toFOREIGNKEY);
    Constraint->AddArgument(ParseColumnList(Options));
    ExpectWord(u"REFERENCES");
    References();
  } else if (!Options.Contains(poColumnsRequired) && AcceptWord(u"REFERENCES")) {
    Constraint->SetTokenOperator(toFOREIGNKEY);
    Constraint->AddArgument(nullptr);
    References();
  } else if (AcceptWord(u"CHECK")) {
    Constraint->SetTokenOperator(toCHECK);
    BeginLiteral();
    Constraint->AddArgument(ParseOr({}));
    Constraint->SetTokenConstant(EndLiteral());
    AddNils(Constraint, 4);
  } else {
    RaiseExpectedWord(u"PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK");
  }
}

TQRVExprToken* TQRVExprParser::ParseColumnList(TQRVParseOptions Options) {
  if (Options.Contains(poColumnsNotAllowed)) return nullptr;
  if (!Options.Contains(poColumnsRequired) && !IsChar(u'(')) return nullptr;
  ExpectChar(u'(');
  TQRVOwnedNode List(NewToken(ttCLAUSE, toNONE));
  do List->AddArgument(ParseColumnName());
  while (AcceptChar(u','));
  ExpectChar(u')');
  return List.release();
}

void TQRVExprParser::ParseReferentialActions(TQRVExprToken* Constraint) {
  if (!AcceptWord(u"ON")) {
    AddNils(Constraint, 2);
    return;
  }
  if (AcceptWord(u"DELETE")) {
    // ON DELETE comes last: an ON UPDATE after it is not read.
    Constraint->AddArgument(nullptr);
    Constraint->AddArgument(ParseReferentialAction());
    return;
  }
  if (!AcceptWord(u"UPDATE")) RaiseExpectedWord(u"UPDATE, DELETE");
  Constraint->AddArgument(ParseReferentialAction());
  if (AcceptWord(u"ON")) {
    ExpectWord(u"DELETE");
    Constraint->AddArgument(ParseReferentialAction());
  } else {
    Constraint->AddArgument(nullptr);
  }
}

TQRVExprToken* TQRVExprParser::ParseReferentialAction() {
  TQRVTokenOperator Action = toNONE;
  TQRVOwnedNode Clause(NewToken(ttCLAUSE, toNONE));
  if (AcceptWord(u"CASCADE")) {
    Action = toCASCADE;
  } else if (AcceptWord(u"RESTRICT")) {
    Action = toRESTRICT;
  } else if (AcceptWord(u"SET")) {
    if (AcceptWord(u"NULL"))
      Action = toSETNULL;
    else if (AcceptWord(u"DEFAULT"))
      Action = toSETDEFAULT;
    else
      RaiseExpectedWord(u"NULL, DEFAULT");
  } else if (AcceptWord(u"NO")) {
    // NO ACTION is the same as no action written.
    ExpectWord(u"ACTION");
    return nullptr;
  } else {
    RaiseExpectedWord(u"CASCADE, SET, RESTRICT, NO");
  }
  Clause->SetTokenOperator(Action);
  return Clause.release();
}

}  // namespace qrv
