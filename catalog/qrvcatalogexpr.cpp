/*
 * Ties SQL text held in a configuration (expressions, statements, routine bodies, column
 * expressions) to the configuration's shared parser, validater and builder, and answers the
 * name-binding calls those tools make back into the expression. TQRVCatalogExpr carries the common
 * path: Parse picks a parser and options, ValidateWith runs validation and puts binding state back
 * when it fails, and BuildText turns tokens back into one line of text. Subclasses change only the
 * parse options, where the tools come from, or which owner hears of found references. FCatalog is
 * the catalog names bind in; database switches move it, ResetCatalog is called around each pass,
 * and FOriginalCatalog keeps the first catalog ever set. Column expressions without a catalog use
 * their column list's tools and bind column names among sibling columns.
 */
#include "catalog/qrvcatalogexpr.h"

#include <algorithm>
#include <memory>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconfigobj.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvexpr_validate.h"
#include "sql/qrvsqlscan.h"

namespace qrv {

namespace {

// Deleter for a token tree, so a tree held by TOwnedToken is freed by FreeTokenTree when a later
// step throws before ownership is handed on.
struct TTreeDeleter {
  void operator()(TQRVExprToken* T) const { FreeTokenTree(T); }
};
using TOwnedToken = std::unique_ptr<TQRVExprToken, TTreeDeleter>;

// A CREATE or ALTER TRIGGER statement: the trigger kind in the root's
// TokenID; its first argument is the trigger name (operator: the trigger
// kind, second argument: the old and new row variables), its third the
// table.
bool IsTriggerDefinition(const TQRVExprToken* Root) {
  return Root != nullptr && Root->TokenType() == ttDYNSTATEMENT &&
         (Root->TokenOperator() == toCREATE || Root->TokenOperator() == toALTER) &&
         Root->TokenID() == ObjectKind::Trigger;
}

// A missing configuration is reported as error 401, the same does-not-exist message a caller gets
// for the database name, so callers see one error form either way.
TQRVDatabaseContainer* FindDatabase(TQRVConfig* Config, std::u16string_view Name) {
  if (Config == nullptr) throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"database", Name}));
  return static_cast<TQRVDatabaseContainer*>(Config->Databases().FindByName(Name, true));
}

// The catalog a catalog's own database has attached (itself, unless a
// session swapped it).
TQRVCatalog* OwnDatabaseCatalog(TQRVCatalog* Catalog) {
  TQRVDatabaseContainer* Database = Catalog->Database();
  // Falls back to Catalog itself when it has no database or its database has no catalog attached.
  return Database != nullptr && Database->Catalog() != nullptr ? Database->Catalog() : Catalog;
}

}  // namespace

// Clear may throw, and an exception leaving a destructor would end the program, so it is swallowed
// here.
TQRVCatalogExpr::~TQRVCatalogExpr() {
  try {
    Clear();
  } catch (...) {
  }
}

// FOriginalCatalog records the first non-null catalog set and is never moved after that; later
// database switches change only FCatalog, so ExprConfig keeps reading the first catalog's
// configuration.
void TQRVCatalogExpr::SetCatalog(TQRVCatalog* Value) {
  FCatalog = Value;
  if (FOriginalCatalog == nullptr) FOriginalCatalog = Value;
}

TQRVConfigObject* TQRVCatalogExpr::GetOwnerTable() { return nullptr; }

std::u16string TQRVCatalogExpr::GetTypeName() const { return u"expression"; }

// Order of preference: the parent object's configuration, then the original catalog's, then the
// current one's. With none, every Config* accessor below yields null, which parse, validate and
// build treat as having no tool.
TQRVConfig* TQRVCatalogExpr::ExprConfig() const {
  if (FParent != nullptr && FParent->Config() != nullptr) return FParent->Config();
  if (FOriginalCatalog != nullptr) return FOriginalCatalog->Config();
  return FCatalog != nullptr ? FCatalog->Config() : nullptr;
}

TQRVExprParser* TQRVCatalogExpr::ConfigParser() const {
  TQRVConfig* Config = ExprConfig();
  return Config != nullptr ? Config->Parser() : nullptr;
}

TQRVExprValidater* TQRVCatalogExpr::ConfigValidater() const {
  TQRVConfig* Config = ExprConfig();
  return Config != nullptr ? Config->Validater() : nullptr;
}

TQRVExprBuilder* TQRVCatalogExpr::ConfigBuilder() const {
  TQRVConfig* Config = ExprConfig();
  return Config != nullptr ? Config->Builder() : nullptr;
}

// A null builder yields an empty string. A null Token builds the whole expression from Tokens();
// AsStatement picks BuildStatement over BuildExpr.
std::u16string TQRVCatalogExpr::BuildText(TQRVExprBuilder* Builder, TQRVExprToken* Token, bool Plan, bool PlanCosts,
                                          bool ShowParameterValues, bool AsStatement) {
  if (Builder == nullptr) return {};
  // The builder is shared: it is left empty however the build ends.
  struct TClear {
    TQRVExprBuilder& B;
    // The guard is destroyed after the return value is built from ExpressionLiteral(), so the text
    // is taken before the builder is cleared, and it is cleared too when a build throws.
    ~TClear() { B.ClearExpr(); }
  } Clear{*Builder};
  // Indentation -1 and no line breaks give the text on a single line.
  Builder->SetIndentationLevel(-1);
  Builder->SetIncludeLineBreaks(false);
  Builder->SetIncludePlan(Plan);
  Builder->SetIncludePlanCosts(PlanCosts);
  Builder->SetIncludeParameterValues(ShowParameterValues);
  const TQRVExprToken* What = Token != nullptr ? Token : Tokens();
  if (AsStatement)
    Builder->BuildStatement(What);
  else
    Builder->BuildExpr(What);
  return Builder->ExpressionLiteral();
}

std::u16string TQRVCatalogExpr::Build(TQRVExprToken* Token, bool Plan, bool PlanCosts, bool ShowParameterValues) {
  return BuildText(ConfigBuilder(), Token, Plan, PlanCosts, ShowParameterValues, false);
}

// Initialize(this) comes before every parse, since the parser is the one the whole configuration
// shares. A null parser yields no tree.
TQRVExprToken* TQRVCatalogExpr::ParseText(TQRVExprParser* Parser, TQRVParseOptions Options, bool AsQuery) {
  if (Parser == nullptr) return nullptr;
  Parser->Initialize(this);
  if (!AsQuery) return Parser->ParseExpr(Options);
  // The query tree is owned until the end-of-query check passes, so text left over after the query
  // frees the tree before the error leaves; expression parsing makes no such check here.
  TOwnedToken Root(Parser->ParseQuery(Options));
  if (Parser->Token() != TokenEnd) Parser->RaiseExpectedWord(u"end of query");
  return Root.release();
}

// Reader is a member pointer naming which routine form to read (function, procedure, job or
// script); the options carry the version-dependent rules.
TQRVExprToken* TQRVCatalogExpr::ParseRoutineText(TQRVExprToken* (TQRVExprParser::*Reader)(TQRVParseOptions),
                                                 TQRVParseOptions Options) {
  TQRVExprParser* Parser = ConfigParser();
  if (Parser == nullptr) return nullptr;
  Parser->Initialize(this);
  // Every routine set holds poCheckEndRoutine: the reader refuses text
  // after the routine itself.
  return (Parser->*Reader)(Options);
}

// RequiredDataType and RequiredSubType go to the validater as given; Validate passes 0 for both.
// With no validater the expression is cleared and left without tokens.
void TQRVCatalogExpr::ValidateWith(TQRVExprValidater* Validater, int32_t RequiredDataType,
                                   int32_t RequiredSubType) {
  ResetCatalog();
  if (Validater == nullptr) {
    Clear();
    return;
  }
  try {
    Validater->RunValidation(this, RequiredDataType, RequiredSubType);
  } catch (...) {
    // A USE that validation entered leaves binding in that database.
    ResetCatalog();
    // The owner heard of the names bound before the failure; the tree
    // goes uncompiled, so no decompile would ever take them back, and a
    // later text would inherit them as dependencies.
    try {
      AfterDecompile();
    } catch (...) {
      // The validation's error is the one the caller must see.
    }
    throw;
  }
}

// Turns a failed lookup into a compile error placed at the token's line and column. Abort
// exceptions are caught first and pass through unplaced. If RaiseCompileError returns, the
// original error is rethrown, so a failed lookup always leaves by an exception.
template <class F>
void TQRVCatalogExpr::AtToken(const TQRVExprToken& Token, F&& Lookup) {
  try {
    Lookup();
  } catch (const EQRVAbortException&) {
    throw;
  } catch (const EQRVException& E) {
    RaiseCompileError(E.ErrorMsg(), Token.Line(), Token.Col());
    throw;
  } catch (const Exception& E) {
    RaiseCompileError(E.Message(), Token.Line(), Token.Col());
    throw;
  }
}

// Picks the catalog a token binds in: the token's own database qualifier, else its source token's
// qualifier (an unqualified source stays in the own database), else the default database name,
// else the catalog's own database. For db2.T.C that is db2's catalog. No current catalog gives
// null, which callers take as nothing to bind.
TQRVCatalog* TQRVCatalogExpr::GetReferenceCatalog(TQRVExprToken* Token) {
  if (FCatalog == nullptr) return nullptr;
  TQRVConfig* Config = FCatalog->Config();
  if (Token != nullptr) {
    if (!Token->DatabaseName().empty()) return FindDatabaseCatalog(Config, Token->DatabaseName(), false);
    if (const TQRVExprToken* Source = Token->SourceToken()) {
      if (!Source->DatabaseName().empty()) return FindDatabaseCatalog(Config, Source->DatabaseName(), false);
      return OwnDatabaseCatalog(FCatalog);
    }
    const std::u16string Default = GetDefaultDatabaseName(Token);
    if (!Default.empty()) return FindDatabaseCatalog(Config, Default, false);
  }
  return OwnDatabaseCatalog(FCatalog);
}

// Binding restarts from ResetCatalog before each parse; plain expressions may name schemas and
// tables as qualifiers.
TQRVExprToken* TQRVCatalogExpr::Parse() {
  ResetCatalog();
  return ParseText(ConfigParser(), {poAllowSchemaQualifier, poAllowTableQualifier}, false);
}

// No required result type: 0 for both data type and subtype.
void TQRVCatalogExpr::Validate() { ValidateWith(ConfigValidater(), 0, 0); }

// The guard resets the catalog even when RunUnlock throws, so a database the unlock walk moved
// into does not stay current.
void TQRVCatalogExpr::Unlock() {
  ResetCatalog();
  TQRVExprValidater* Validater = ConfigValidater();
  if (Validater == nullptr) return;
  // Leaving a USE database switches binding to it once more.
  struct TReset {
    TQRVCatalogExpr& Expr;
    ~TReset() { Expr.ResetCatalog(); }
  } Reset{*this};
  Validater->RunUnlock(this);
}

void TQRVCatalogExpr::EnterDatabase(TQRVExprToken* Token) { SwitchDatabase(Token, true); }
void TQRVCatalogExpr::LeaveDatabase(TQRVExprToken* Token) { SwitchDatabase(Token, false); }

// A null token only resets the catalog. Lookup errors come out as compile errors at the token
// through AtToken.
void TQRVCatalogExpr::SwitchDatabase(TQRVExprToken* Token, bool Entering) {
  if (Token == nullptr) {
    ResetCatalog();
    return;
  }
  AtToken(*Token, [&] {
    TQRVConfig* Config = ExprConfig();
    TQRVDatabaseContainer* Database = FindDatabase(Config, Token->Name());
    // Entering reads a catalog that is not the current one; leaving ends
    // only a read that entering began.
    const bool Other = Database->Catalog() != FCatalog;
    if (Entering && Other) Config->DoBeginReadCatalog(*Database);
    if (!Entering && Other && Token->DatabaseOpen()) Config->DoEndReadCatalog(*Database);
    // Binding goes on in that catalog: it must be there.
    if (Entering && Database->Catalog() == nullptr) Database->RaiseCatalogNotReadError();
    // Binding moves only when the database has a catalog; SetCatalog leaves FOriginalCatalog as it
    // was.
    if (Database->Catalog() != nullptr) SetCatalog(Database->Catalog());
    // The DatabaseOpen flag records the switch's direction, and leaving checks it before ending a
    // read.
    Token->SetDatabaseOpen(Entering);
  });
}

void TQRVCatalogExpr::ExpandAllColumns(TQRVExprToken* Query, TQRVExprToken* TableRef, int32_t& Position,
                                       TQRVExprToken* SelectColumn) {
  // Only a star item of a select list is replaced: one outside it is not
  // this hook's to free.
  TQRVExprToken* List = SelectColumn != nullptr ? SelectColumn->UpperToken() : nullptr;
  if (List == nullptr) return;
  // Position is a hint; when the list item there is not the star, a linear search finds it, and a
  // star not in the list leaves everything unchanged. For a hint of 3 with the star at index 1, At
  // and Position become 1.
  int32_t At = Position;
  if (List->ArgumentTokens(At) != SelectColumn) {
    for (At = 0; At < List->NumArguments() && List->ArgumentTokens(At) != SelectColumn; ++At) {
    }
    if (At == List->NumArguments()) return;
  }
  List->DeleteArgument(At);
  Position = At;
  // Out of the list the star item is ours: freed once, whatever the
  // lookups below raise (the items inserted so far stay).
  TOwnedToken Star(SelectColumn);
  auto Expand = [&](TQRVExprToken& Table) {
    TQRVCatalog* Catalog = GetReferenceCatalog(&Table);
    if (Catalog == nullptr) return;
    TQRVSchema* Schema = Catalog->FindSchema(Table, true);
    // Both lookups pass the effective user, so tables that user cannot see are not expanded.
    TQRVVirtualTable* Found = Catalog->FindVirtualTable(*Schema, Table.Name(), FEffectiveUser, true, true);
    Catalog->ExpandAllColumns(*Found, Position, *Star, Table);
  };
  // A named table reference (as in T.*) expands that table only; otherwise each FROM entry is
  // expanded in order, skipping null entries.
  if (TableRef != nullptr) {
    Expand(*TableRef);
    return;
  }
  const TQRVExprToken* From = Query != nullptr ? Query->ArgumentTokens(QuerySlot::From) : nullptr;
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I)
    if (TQRVExprToken* Table = From->ArgumentTokens(I)) Expand(*Table);
}

// Null arguments or no reference catalog make this a no-op.
void TQRVCatalogExpr::AddTableColumns(TQRVExprToken* Table, TQRVExprToken* List) {
  if (Table == nullptr || List == nullptr) return;
  TQRVCatalog* Catalog = GetReferenceCatalog(Table);
  if (Catalog == nullptr) return;
  TQRVSchema* Schema = Catalog->FindSchema(*Table, true);
  TQRVVirtualTable* Found = Catalog->FindVirtualTable(*Schema, Table->Name(), FEffectiveUser, true, true);
  Catalog->AddTableColumns(*Found, *Table, *List);
}

// Unqualified tokens are ignored. A qualified one starts a read of its database's catalog and is
// marked open.
void TQRVCatalogExpr::OpenQualifiedDatabase(TQRVExprToken* Token) {
  if (Token == nullptr || Token->DatabaseName().empty()) return;
  TQRVConfig* Config = ExprConfig();
  TQRVDatabaseContainer* Database = FindDatabase(Config, Token->DatabaseName());
  Config->DoBeginReadCatalog(*Database);
  Token->SetDatabaseOpen(true);
}

void TQRVCatalogExpr::CloseQualifiedDatabase(TQRVExprToken* Token) {
  if (Token == nullptr || Token->DatabaseName().empty()) return;
  TQRVConfig* Config = ExprConfig();
  TQRVDatabaseContainer* Database = FindDatabase(Config, Token->DatabaseName());
  // The read is ended only for a token marked open, so closing a token never opened ends no read;
  // the flag is cleared either way.
  if (Token->DatabaseOpen()) Config->DoEndReadCatalog(*Database);
  Token->SetDatabaseOpen(false);
}

TQRVExprToken* TQRVCatalogExpr::GetFunctionParam(std::u16string_view FunctionName, int32_t ParamNumber) {
  // The catalog's owning pointer is released: the caller takes the returned token tree. No catalog
  // yields null.
  return FCatalog != nullptr ? FCatalog->GetFunctionParam(FunctionName, ParamNumber).release() : nullptr;
}

TQRVExprToken* TQRVCatalogExpr::GetProcedureParam(std::u16string_view ProcedureName, int32_t ParamNumber) {
  return FCatalog != nullptr ? FCatalog->GetProcedureParam(ProcedureName, ParamNumber).release() : nullptr;
}

// Null tokens or no reference catalog answer false.
bool TQRVCatalogExpr::TableHasColumn(TQRVExprToken* TableToken, TQRVExprToken* ColumnToken) {
  if (TableToken == nullptr || ColumnToken == nullptr) return false;
  TQRVCatalog* Catalog = GetReferenceCatalog(TableToken);
  return Catalog != nullptr && Catalog->TableHasColumn(*TableToken, *ColumnToken, FEffectiveUser);
}

// The owner table and the default source and table names let the catalog resolve names the text
// leaves unqualified.
void TQRVCatalogExpr::BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind) {
  if (Token == nullptr) return;
  AtToken(*Token, [&] {
    TQRVCatalog* Catalog = GetReferenceCatalog(Token);
    if (Catalog == nullptr) return;
    Catalog->BindReference(*Token, ReferenceKind, FEffectiveUser, GetOwnerTable(), GetDefaultSourceName(Token),
                           GetDefaultTableName(Token));
  });
}

// Only derived-table references are released, and only while a catalog is set.
void TQRVCatalogExpr::ReleaseDerivedTable(TQRVExprToken* Token) {
  if (Token == nullptr || Token->TokenType() != ttTABLEREF || Token->TokenOperator() != toDERIVED ||
      FCatalog == nullptr)
    return;
  AtToken(*Token, [&] {
    if (TQRVCatalog* Catalog = GetReferenceCatalog(Token)) Catalog->ReleaseDerivedTable(*Token, FEffectiveUser);
  });
}

// False unless a reference catalog answers; a failing lookup surfaces as a compile error at the
// token.
bool TQRVCatalogExpr::IsTextIndexed(TQRVExprToken* Token) {
  if (Token == nullptr) return false;
  bool Indexed = false;
  AtToken(*Token, [&] {
    if (TQRVCatalog* Catalog = GetReferenceCatalog(Token))
      Indexed = Catalog->IsTextIndexed(*Token, FEffectiveUser, GetDefaultSourceName(Token),
                                       GetDefaultTableName(Token), GetOwnerTable());
  });
  return Indexed;
}

void TQRVCatalogExpr::ExpressionChanged() {
  TQRVCompiledExpr::ExpressionChanged();
  // Also marks the owning configuration object modified, so its change is noticed along with the
  // text's.
  if (FParent != nullptr) FParent->SetModified(true);
}

// Prefixes the parent's name: parent Orders and word procedure give "Orders procedure"; with no
// parent the text starts with a blank.
std::u16string TQRVCatalogExpr::ParentTypeName(std::u16string_view Word) const {
  std::u16string Text = FParent != nullptr ? FParent->Name() : std::u16string();
  Text += u' ';
  Text += Word;
  return Text;
}

std::u16string TQRVCatalogStatement::GetTypeName() const { return u"statement"; }

// Statements use CatalogStatementOptions and make no end-of-text check here.
TQRVExprToken* TQRVCatalogStatement::Parse() {
  TQRVExprParser* Parser = ConfigParser();
  if (Parser == nullptr) return nullptr;
  Parser->Initialize(this);
  return Parser->ParseStatement(CatalogStatementOptions);
}

std::u16string TQRVCatalogStatement::Build(TQRVExprToken* Token, bool Plan, bool PlanCosts,
                                           bool ShowParameterValues) {
  // AsStatement true: the builder renders the tree as a whole statement.
  return BuildText(ConfigBuilder(), Token, Plan, PlanCosts, ShowParameterValues, true);
}

// The stored routine's version picks the parse options through StoredRoutineOptions. A function
// parent uses the function reader; any other parent, or none, uses the procedure reader.
TQRVExprToken* TQRVCatalogRoutine::Parse() {
  auto* Routine = dynamic_cast<TQRVRoutine*>(Parent());
  // A free body (no stored routine) is current text.
  const Currency Version = Routine != nullptr ? Routine->RoutineVersion() : ConvertDynamicBelowVersion;
  if (dynamic_cast<TQRVFunction*>(Parent()) != nullptr)
    return ParseRoutineText(&TQRVExprParser::ParseFunctionRoutine,
                            StoredRoutineOptions(FunctionRoutineOptions, Version));
  return ParseRoutineText(&TQRVExprParser::ParseProcedureRoutine,
                          StoredRoutineOptions(ProcedureRoutineOptions, Version));
}

// Same version rule as catalog routines, read from the job when the parent is one.
TQRVExprToken* TQRVConfigRoutine::Parse() {
  auto* Job = dynamic_cast<TQRVJob*>(Parent());
  const Currency Version = Job != nullptr ? Job->RoutineVersion() : ConvertDynamicBelowVersion;
  return ParseRoutineText(&TQRVExprParser::ParseJobRoutine, StoredRoutineOptions(JobRoutineOptions, Version));
}

TQRVExprToken* TQRVScriptRoutine::Parse() {
  return ParseRoutineText(&TQRVExprParser::ParseScriptRoutine, ScriptRoutineOptions);
}

// Inside a trigger definition, unqualified names default to the trigger's table (argument 2);
// otherwise the base rule applies.
std::u16string TQRVCatalogStatement::GetDefaultTableName(TQRVExprToken* Token) {
  const TQRVExprToken* Root = Tokens();
  if (IsTriggerDefinition(Root)) {
    const TQRVExprToken* Table = Root->ArgumentTokens(2);
    return Table != nullptr ? Table->Name() : std::u16string();
  }
  return TQRVCatalogExpr::GetDefaultTableName(Token);
}

// The type becomes a row column reference even without row variables. A source of OldRow or
// NewRow, matched ignoring case, links to that row variable only when the trigger kind provides
// it, so NewRow.X in a delete trigger keeps no source token.
void BindTriggerRowColumn(TQRVExprToken& Token, const TQRVExprToken* Rows, bool HasOldRow, bool HasNewRow) {
  Token.SetTokenType(ttROWCOLUMNREF);
  if (Rows == nullptr) return;
  if (HasOldRow && TextEqualsNoCase(Token.SourceName(), u"OldRow"))
    Token.SetSourceToken(Rows->ArgumentTokens(RowVariable::Old));
  else if (HasNewRow && TextEqualsNoCase(Token.SourceName(), u"NewRow"))
    Token.SetSourceToken(Rows->ArgumentTokens(RowVariable::New));
}

void TQRVCatalogStatement::BindRowColumnRef(TQRVExprToken* Token) {
  const TQRVExprToken* Root = Tokens();
  if (Token == nullptr || !IsTriggerDefinition(Root)) return;
  const TQRVExprToken* Trigger = Root->ArgumentTokens(0);
  bool HasOldRow = false;
  bool HasNewRow = false;
  // Insert kinds give only the new row, delete kinds only the old, and update, all and load kinds
  // both; any other kind gives neither.
  switch (Trigger != nullptr ? Trigger->TokenOperator() : toNONE) {
    case toAFTERINSERT:
    case toBEFOREINSERT:
    case toERRORINSERT:
      HasNewRow = true;
      break;
    case toAFTERDELETE:
    case toBEFOREDELETE:
    case toERRORDELETE:
      HasOldRow = true;
      break;
    case toAFTERUPDATE:
    case toBEFOREUPDATE:
    case toERRORUPDATE:
    case toAFTERALL:
    case toBEFOREALL:
    case toERRORALL:
    case toAFTERLOAD:
    case toBEFORELOAD:
    case toERRORLOAD:
      HasOldRow = HasNewRow = true;
      break;
    default:
      break;
  }
  BindTriggerRowColumn(*Token, Trigger != nullptr ? Trigger->ArgumentTokens(RoutineSlot::RowVariables) : nullptr,
                       HasOldRow, HasNewRow);
}

std::u16string TQRVCatalogRoutine::GetTypeName() const { return u"routine"; }

// Replaces the second SQL token (the name) of the header with NewName. A missing keyword or name
// leaves the text unchanged.
void TQRVCatalogRoutine::Rename(std::u16string_view NewName) {
  const std::u16string Text = Expression();
  int32_t Pos = 1;
  const std::u16string Keyword = GetNextSQLToken(Text, Pos);
  // Comments and blanks before the keyword stay where they are.
  const size_t KeywordStart = static_cast<size_t>(Pos - 1) - Keyword.size();
  const std::u16string OldName = GetNextSQLToken(Text, Pos);
  if (Keyword.empty() || OldName.empty()) return;
  std::u16string_view Rest(Text);
  Rest.remove_prefix(std::min(Rest.size(), static_cast<size_t>(Pos - 1)));
  // One blank separates the name from what follows, whatever was there.
  while (!Rest.empty() && Rest.front() <= u' ') Rest.remove_prefix(1);
  // A double-quoted old name keeps the new one quoted: KW "Old" (x) renamed to A"B reads KW "A""B"
  // (x); an unquoted one is written as given.
  const bool Quoted = OldName.size() >= 2 && OldName.front() == u'"' && OldName.back() == u'"';
  // A quote inside the new name is doubled, so the header still reads as
  // one name.
  std::u16string Renamed = Text.substr(0, KeywordStart) + Keyword + u" ";
  Renamed += Quoted ? QuoteText(NewName, u'"') : std::u16string(NewName);
  if (!Rest.empty()) {
    Renamed += u' ';
    Renamed += Rest;
  }
  SetExpression(Renamed);
}
std::u16string TQRVJobRoutine::GetTypeName() const { return ParentTypeName(u"job"); }
std::u16string TQRVScriptRoutine::GetTypeName() const { return u"script"; }

// ---------------------------------------------------------------------------
// Bodies of stored procedures and functions

TQRVRoutineReferences* TQRVUserRoutine::Owner() const { return dynamic_cast<TQRVRoutineReferences*>(Parent()); }

// These hooks forward to the parent only when it keeps routine references; other parents ignore
// them.
void TQRVUserRoutine::FunctionFound(TQRVExprToken* Token) {
  if (TQRVRoutineReferences* Routine = Owner()) Routine->FunctionFound(Token);
}

void TQRVUserRoutine::ProcedureFound(TQRVExprToken* Token) {
  if (TQRVRoutineReferences* Routine = Owner()) Routine->ProcedureFound(Token);
}

void TQRVUserRoutine::AfterCompile() {
  if (TQRVRoutineReferences* Routine = Owner()) Routine->SortReferences();
}

// ValidateWith also calls this when validation fails, so references recorded before the failure
// are cleared.
void TQRVUserRoutine::AfterDecompile() {
  if (TQRVRoutineReferences* Routine = Owner()) Routine->ClearReferences();
}

std::u16string TQRVProcedureRoutine::GetTypeName() const { return ParentTypeName(u"procedure"); }
std::u16string TQRVFunctionRoutine::GetTypeName() const { return ParentTypeName(u"function"); }

// ---------------------------------------------------------------------------
// Column expressions

TQRVColumnExpr::TQRVColumnExpr(TQRVColumn* ParentColumn) : TQRVCatalogExpr(ParentColumn) {}

// The constructor passes a TQRVColumn as parent, which this static cast relies on.
TQRVColumn* TQRVColumnExpr::Column() const { return static_cast<TQRVColumn*>(Parent()); }

TQRVColumns* TQRVColumnExpr::ColumnList() const { return Column() != nullptr ? Column()->Columns() : nullptr; }

std::u16string TQRVColumnExpr::GetTypeName() const { return ParentTypeName(u"column expression"); }

bool TQRVColumnExpr::GetOwnsTokens() const { return FOwnsExprTokens; }

// Without a catalog the column list's own parser is used, and poNoUDFs keeps user functions out;
// no list means no parser and so no tree.
TQRVExprToken* TQRVColumnExpr::Parse() {
  TQRVExprParser* Parser = HasCatalog() ? ConfigParser() : (ColumnList() != nullptr ? ColumnList()->Parser() : nullptr);
  return ParseText(Parser, {poNoUDFs}, false);
}

// The column's data type and subtype are the required result, so the expression is validated
// against the column it belongs to.
void TQRVColumnExpr::Validate() {
  TQRVExprValidater* Validater =
      HasCatalog() ? ConfigValidater() : (ColumnList() != nullptr ? ColumnList()->Validater() : nullptr);
  const TQRVColumn* Owner = Column();
  ValidateWith(Validater, Owner != nullptr ? Owner->DataType() : 0, Owner != nullptr ? Owner->SubType() : 0);
}

std::u16string TQRVColumnExpr::Build(TQRVExprToken* Token, bool Plan, bool PlanCosts, bool ShowParameterValues) {
  TQRVExprBuilder* Builder =
      HasCatalog() ? ConfigBuilder() : (ColumnList() != nullptr ? ColumnList()->Builder() : nullptr);
  return BuildText(Builder, Token, Plan, PlanCosts, ShowParameterValues, false);
}

namespace {

// Column -> column list -> table -> table collection -> schema.
TQRVConfigObject* ColumnTable(const TQRVColumns* List) { return List != nullptr ? List->Parent() : nullptr; }

// Two steps up from a table: its collection, then the schema.
TQRVConfigObject* TableSchema(const TQRVConfigObject* Table) {
  TQRVConfigObject* Tables = Table != nullptr ? Table->Parent() : nullptr;
  return Tables != nullptr ? Tables->Parent() : nullptr;
}

}  // namespace

// Without a catalog unqualified names take the source name Default; with one, the owning schema's
// name, empty when the chain breaks.
std::u16string TQRVColumnExpr::GetDefaultSourceName(TQRVExprToken* /*Token*/) {
  if (!HasCatalog()) return u"Default";
  TQRVConfigObject* Schema = TableSchema(ColumnTable(ColumnList()));
  return Schema != nullptr ? Schema->Name() : std::u16string();
}

std::u16string TQRVColumnExpr::GetDefaultTableName(TQRVExprToken* /*Token*/) {
  if (!HasCatalog()) return {};
  TQRVConfigObject* Table = ColumnTable(ColumnList());
  return Table != nullptr ? Table->Name() : std::u16string();
}

// Without a catalog only collation names and column names are bound, the latter among the sibling
// columns of the same list.
void TQRVColumnExpr::BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind) {
  if (HasCatalog()) {
    TQRVCatalogExpr::BindReference(Token, ReferenceKind);
    return;
  }
  if (Token != nullptr && Token->TokenType() == ttCOLLATIONREF) {
    BindLooseCollation(*Token);
    return;
  }
  if (Token == nullptr || Token->TokenType() != ttCOLUMNREF) return;
  TQRVColumns* List = ColumnList();
  TQRVColumn* Sibling = nullptr;
  try {
    if (List == nullptr) throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"column", Token->Name()}));
    Sibling = static_cast<TQRVColumn*>(List->FindByName(Token->Name(), true));
  } catch (const EQRVException& E) {
    RaiseCompileError(E.ErrorMsg(), Token->Line(), Token->Col());
  }
  BindColumnToken(*Token, *Sibling);
}

void TQRVColumnExpr::BindLooseCollation(TQRVExprToken& Token) {
  // The names a configuration lists: the binary collation of the
  // character set, then the locales by their short names.
  const int32_t CharacterSet = ColumnList() != nullptr ? ColumnList()->CatalogCharacterSet() : csAnsi;
  try {
    BindCollationToken(Token, [CharacterSet](const std::u16string& Base) {
      uint32_t LocaleID = 0;
      if (!FindCollationLocale(Base, CharacterSet, LocaleID))
        throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"collation", Base}));
      return static_cast<int32_t>(LocaleID);
    });
  } catch (const EQRVException& E) {
    RaiseCompileError(E.ErrorMsg(), Token.Line(), Token.Col());
  }
}

// The suffixes are parsed off the name; the base name is turned into a collation number by
// FindBase, and each parsed flag is stored on the token.
void BindCollationToken(TQRVExprToken& Token, const std::function<int32_t(const std::u16string& Base)>& FindBase) {
  bool CaseInsensitive = false, AccentInsensitive = false, KanaInsensitive = false, WidthInsensitive = false;
  const std::u16string Base =
      ParseCollationSuffixes(Token.Name(), CaseInsensitive, AccentInsensitive, KanaInsensitive, WidthInsensitive);
  Token.SetCollation(FindBase(Base));
  Token.SetIgnoreCase(CaseInsensitive);
  Token.SetIgnoreAccent(AccentInsensitive);
  Token.SetIgnoreKana(KanaInsensitive);
  Token.SetIgnoreWidth(WidthInsensitive);
}

void BindColumnToken(TQRVExprToken& Token, const TQRVColumn& Column) {
  // A nonzero origin position wins over the column's own position.
  Token.SetPosition(Column.OriginPosition() != 0 ? Column.OriginPosition() : Column.Position());
  Token.SetDataType(Column.DataType());
  Token.SetSubType(Column.SubType());
  Token.SetLength(Column.Length());
  Token.SetScale(Column.Scale());
  Token.SetCollation(Column.Collation());
}

// Without a catalog a table qualifier is always allowed.
bool TQRVColumnExpr::AllowTableQualifier() { return HasCatalog() ? TQRVCatalogExpr::AllowTableQualifier() : true; }

TQRVConfigObject* TQRVColumnExpr::GetOwnerTable() { return ColumnTable(ColumnList()); }

// These forward to the owning column, so Column() must be set whenever binding or compiling runs.
void TQRVColumnExpr::ColumnFound(TQRVExprToken* Token) { Column()->ColumnFound(Token); }
void TQRVColumnExpr::FunctionFound(TQRVExprToken* Token) { Column()->FunctionFound(Token); }
void TQRVColumnExpr::AfterCompile() { Column()->SortReferences(); }
void TQRVColumnExpr::AfterDecompile() { Column()->ClearReferences(); }

std::u16string TQRVGeneratedColumnExpr::GetTypeName() const {
  return ParentTypeName(u"generated column expression");
}

// No catalog means no tree at all.
TQRVExprToken* TQRVGeneratedColumnExpr::Parse() {
  // A generated value is stored: its functions must be the catalog's.
  return HasCatalog() ? ParseText(ConfigParser(), {}, false) : nullptr;
}

std::u16string TQRVComputedColumnExpr::GetTypeName() const {
  return ParentTypeName(u"computed column expression");
}

std::u16string TQRVDefaultColumnExpr::GetTypeName() const { return ParentTypeName(u"column default expression"); }

TQRVExprToken* TQRVDefaultColumnExpr::Parse() {
  // A result set's defaults are never evaluated: nothing to bind.
  if (!HasCatalog()) return nullptr;
  return ParseText(ConfigParser(), {}, false);
}

// Default-expression references are kept apart from the column expression's own references,
// through the Default* calls of the column.
void TQRVDefaultColumnExpr::ColumnFound(TQRVExprToken* Token) { Column()->DefaultColumnFound(Token); }
void TQRVDefaultColumnExpr::FunctionFound(TQRVExprToken* Token) { Column()->DefaultFunctionFound(Token); }
void TQRVDefaultColumnExpr::AfterCompile() { Column()->SortDefaultReferences(); }
void TQRVDefaultColumnExpr::AfterDecompile() { Column()->ClearDefaultReferences(); }

}  // namespace qrv
