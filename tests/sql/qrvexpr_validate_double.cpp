// The validator's test double and the procedural tree builders (see the
// header).
#include "qrvexpr_validate_double.h"

#include <utility>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvexpr_parser.h"

namespace qrv::test {

namespace {

// Names are compared without regard to case through TextEqualsNoCase. Every catalog lookup,
// row-name match and node search in this file goes through it, so "main", "Main" and "MAIN" all
// name the same object.
bool DoubleSameName(std::u16string_view A, std::u16string_view B) { return TextEqualsNoCase(A, B); }

// Linear scan that returns a pointer into Items for the first element whose Name matches, or null.
// The pointer stays valid only while the vector does not reallocate, so adding more tables or
// routines to the same database can leave an earlier result dangling.
template <class T>
const T* DoubleFindNamed(const std::vector<T>& Items, std::u16string_view Name) {
  for (const T& Item : Items)
    if (DoubleSameName(Item.Name, Name)) return &Item;
  return nullptr;
}

// The upper-cased name is the key for FOpens and FCloses, so opens of "sales" and "SALES" add to
// one counter.
std::u16string DoubleUpper(std::u16string_view Name) { return UpperText(Name); }

// Builds a new ttPARAM token from a catalog parameter on every call. A catalog Length of zero
// leaves the token's length unset, while scale, type and subtype are always copied.
TQRVExprToken* DoubleParamToken(const FakeParam& Param) {
  auto* Token = new TQRVExprToken(ttPARAM, Param.Direction);
  Token->SetName(Param.Name);
  Token->SetDataType(Param.DataType);
  Token->SetSubType(Param.SubType);
  if (Param.Length != 0) Token->SetLength(Param.Length);
  Token->SetScale(Param.Scale);
  return Token;
}

}  // namespace

// ---------------------------------------------------------------------------
// The catalog

const FakeColumn* FakeTable::Find(std::u16string_view Column) const { return DoubleFindNamed(Columns, Column); }

// An empty name means the default database: the front of the list, created as "Main" when the
// catalog has none yet. An unknown name appends a new empty database instead of failing. The
// returned reference can be invalidated by a later push_back onto Databases.
FakeDatabase& FakeCatalog::Database(std::u16string_view Name) {
  if (Name.empty()) {
    if (Databases.empty()) Databases.push_back(FakeDatabase{u"Main", {}, {}, {}});
    return Databases.front();
  }
  for (FakeDatabase& Database : Databases)
    if (DoubleSameName(Database.Name, Name)) return Database;
  Databases.push_back(FakeDatabase{std::u16string(Name), {}, {}, {}});
  return Databases.back();
}

// Because Database() creates missing databases, naming a new database here creates it before the
// table is added.
FakeTable& FakeCatalog::AddTable(std::u16string_view Name, std::initializer_list<FakeColumn> Columns,
                                 std::u16string_view DatabaseName) {
  FakeDatabase& Database = this->Database(DatabaseName);
  Database.Tables.push_back({std::u16string(Name), Columns});
  return Database.Tables.back();
}

FakeRoutine& FakeCatalog::AddFunction(std::u16string_view Name, std::initializer_list<FakeParam> Params,
                                      FakeParam Result, std::u16string_view DatabaseName) {
  FakeDatabase& Database = this->Database(DatabaseName);
  Database.Functions.push_back({std::u16string(Name), Params, std::move(Result)});
  return Database.Functions.back();
}

FakeRoutine& FakeCatalog::AddProcedure(std::u16string_view Name, std::initializer_list<FakeParam> Params,
                                       std::u16string_view DatabaseName) {
  FakeDatabase& Database = this->Database(DatabaseName);
  Database.Procedures.push_back({std::u16string(Name), Params});
  return Database.Procedures.back();
}

// Unlike Database(), lookups never create anything. An empty name gives the first database, or
// null when the catalog is empty.
const FakeDatabase* FakeCatalog::FindDatabase(std::u16string_view DatabaseName) const {
  if (DatabaseName.empty()) return Databases.empty() ? nullptr : &Databases.front();
  return DoubleFindNamed(Databases, DatabaseName);
}

// Null when either the database or the table is missing; FindFunction and FindProcedure below
// follow the same chain.
const FakeTable* FakeCatalog::FindTable(std::u16string_view DatabaseName, std::u16string_view Table) const {
  const FakeDatabase* Database = FindDatabase(DatabaseName);
  return Database != nullptr ? DoubleFindNamed(Database->Tables, Table) : nullptr;
}

const FakeRoutine* FakeCatalog::FindFunction(std::u16string_view DatabaseName, std::u16string_view Name) const {
  const FakeDatabase* Database = FindDatabase(DatabaseName);
  return Database != nullptr ? DoubleFindNamed(Database->Functions, Name) : nullptr;
}

const FakeRoutine* FakeCatalog::FindProcedure(std::u16string_view DatabaseName, std::u16string_view Name) const {
  const FakeDatabase* Database = FindDatabase(DatabaseName);
  return Database != nullptr ? DoubleFindNamed(Database->Procedures, Name) : nullptr;
}

// Returns the ID of the first collation whose name matches without regard to case, or nullopt.
std::optional<int32_t> FakeCatalog::FindCollation(std::u16string_view Name) const {
  for (const auto& [Known, ID] : Collations)
    if (DoubleSameName(Known, Name)) return ID;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The expression

ValidaterDouble::ValidaterDouble(const FakeCatalog& Catalog, TQRVExprValidater& Validater)
    : FCatalog(Catalog),
      FValidater(Validater),
      FEntry(&TQRVExprParser::ParseStatement),
      FOptions(SessionStatementOptions),
      FOldRow(NewNode(ttROWVARIABLE)),
      FNewRow(NewNode(ttROWVARIABLE)) {
  // The qualifier option is added on top of the session statement options. SetParseEntry replaces
  // the whole option set, so callers must include it again if they need it.
  FOptions.Include(poAllowDatabaseQualifier);
  // The old and new row variables take their names from the catalog so that BindRowColumnRef can
  // match source names against them. Only FNewRow is given token ID 1, which tells the two apart.
  FOldRow->SetName(Catalog.OldRowName);
  FNewRow->SetName(Catalog.NewRowName);
  FNewRow->SetTokenID(1);
}

ValidaterDouble::~ValidaterDouble() {
  // The hooks Clear calls are this class's only while it exists.
  try {
    // A destructor is noexcept by default, so an exception from Clear escaping here would
    // terminate the test run; it is swallowed instead.
    Clear();
  } catch (...) {
  }
}

// Entry and options are replaced together, so the options set by the constructor do not survive
// this call.
void ValidaterDouble::SetParseEntry(ParseEntry Entry, TQRVParseOptions Options) {
  FEntry = std::move(Entry);
  FOptions = Options;
}

// Clear runs after SetExpression so that any tree held from earlier is dropped before the parse.
// The new tree goes to the returned OwnedTokenTree and is not kept by this object.
OwnedTokenTree ValidaterDouble::ParseOwned(std::u16string_view Text) {
  SetExpression(Text);
  Clear();
  return OwnedTokenTree(Parse());
}

// Adopt and Borrow differ only in the flag passed to SetTokensField. Both clear the previous tree
// first.
void ValidaterDouble::Adopt(TQRVExprToken* Root) {
  Clear();
  SetTokensField(Root, true);
}

void ValidaterDouble::Borrow(TQRVExprToken* Node) {
  Clear();
  SetTokensField(Node, false);
}

// Returns zero for a database that was never opened. The lookup is not case-sensitive because the
// keys are upper-cased.
int32_t ValidaterDouble::Opens(std::u16string_view DatabaseName) const {
  auto It = FOpens.find(DoubleUpper(DatabaseName));
  return It != FOpens.end() ? It->second : 0;
}

int32_t ValidaterDouble::Closes(std::u16string_view DatabaseName) const {
  auto It = FCloses.find(DoubleUpper(DatabaseName));
  return It != FCloses.end() ? It->second : 0;
}

// Arms failure injection: the K-th matching Hook call throws. An empty Hook name makes every hook
// count, and K equal to 0 disarms it.
void ValidaterDouble::RaiseAtCall(std::string Hook, int32_t K) {
  FFailHook = std::move(Hook);
  FFailAfter = K;
}

// Each call, including the one that throws, is first appended to FCalls as "Name" or "Name
// TokenName". Example: after RaiseAtCall("BindReference", 2), the first BindReference call lowers
// FFailAfter from 2 to 1 and returns. The second call lowers it to 0 and throws
// DoubleHookErrorCode. Calls to other hooks return before the decrement, and once FFailAfter
// reaches 0 nothing more is thrown.
void ValidaterDouble::Hook(const char* Name, const TQRVExprToken* Token) {
  std::string Line = Name;
  if (Token != nullptr && !Token->Name().empty()) Line += " " + platform::Utf16ToUtf8(Token->Name());
  FCalls.push_back(Line);
  if (FFailAfter == 0 || (!FFailHook.empty() && FFailHook != Name)) return;
  if (--FFailAfter > 0) return;
  throw EQRVException(DoubleHookErrorCode, u"The hook failed on purpose");
}

void ValidaterDouble::RaiseMissing(TQRVExprToken* Token, std::u16string_view Kind, std::u16string_view Name) {
  // The throw that follows makes sure control never returns to the caller, which BindReference
  // relies on before it dereferences Column, ID and Routine.
  RaiseCompileError(FormatMsg(Msg401DoesNotExist, {Kind, Name}), Token->Line(), Token->Col());
  throw EQRVException(700, u"unreachable");
}

// A catalog Length of zero leaves the token's length unchanged, while the collation is always
// overwritten.
void ValidaterDouble::TypeFromColumn(TQRVExprToken* Token, const FakeColumn& Column) {
  Token->SetDataType(Column.DataType);
  Token->SetSubType(Column.SubType);
  if (Column.Length != 0) Token->SetLength(Column.Length);
  Token->SetScale(Column.Scale);
  Token->SetCollation(Column.Collation);
}

// Resolution order: a row column reference uses the trigger table in the default database. Next
// comes a ttTABLEREF source token's own database and name. Otherwise the default table name is
// used, and that path records a GetDefaultTableName call in FCalls.
const FakeTable* ValidaterDouble::ColumnTable(TQRVExprToken* Column) {
  if (Column->TokenType() == ttROWCOLUMNREF) return FCatalog.FindTable(u"", FCatalog.TriggerTable);
  if (const TQRVExprToken* Source = Column->SourceToken(); Source != nullptr && Source->TokenType() == ttTABLEREF)
    return FCatalog.FindTable(Source->DatabaseName(), Source->Name());
  return FCatalog.FindTable(u"", GetDefaultTableName(Column));
}

// ---------------------------------------------------------------------------
// Hooks

TQRVExprToken* ValidaterDouble::Parse() {
  // With no entry set, Parse returns null without constructing a parser.
  if (!FEntry) return nullptr;
  TQRVExprParser Parser;
  Parser.Initialize(this);
  return FEntry(Parser, FOptions);
}

void ValidaterDouble::Validate() {
  Hook("Validate", nullptr);
  // Exceptions from the validator, including injected hook failures, propagate to the caller;
  // ValidationReason catches them.
  FValidater.RunValidation(this, FRequiredDataType, FRequiredSubType, FTransformBooleans);
}

void ValidaterDouble::Unlock() {
  Hook("Unlock", nullptr);
  FValidater.RunUnlock(this);
}

std::u16string ValidaterDouble::GetDefaultSourceName(TQRVExprToken* Token) {
  Hook("GetDefaultSourceName", Token);
  // When set, the override replaces the base class's answer; otherwise the base implementation
  // decides. GetDefaultTableName below works the same way.
  return DefaultSourceName ? *DefaultSourceName : TQRVCompiledExpr::GetDefaultSourceName(Token);
}

std::u16string ValidaterDouble::GetDefaultTableName(TQRVExprToken* Token) {
  Hook("GetDefaultTableName", Token);
  return DefaultTableName ? *DefaultTableName : TQRVCompiledExpr::GetDefaultTableName(Token);
}

void ValidaterDouble::EnterDatabase(TQRVExprToken* Token) { Hook("EnterDatabase", Token); }

void ValidaterDouble::LeaveDatabase(TQRVExprToken* Token) { Hook("LeaveDatabase", Token); }

void ValidaterDouble::ExpandAllColumns(TQRVExprToken* Query, TQRVExprToken* TableRef, int32_t& Position,
                                       TQRVExprToken* SelectColumn) {
  Hook("ExpandAllColumns", TableRef);
  TQRVExprToken* List = Query->ArgumentTokens(QuerySlot::SelectList);
  // Nothing is done unless the slot at Position still holds this exact SelectColumn, which guards
  // against a list the validator has already rewritten.
  if (List == nullptr || List->ArgumentTokens(Position) != SelectColumn) return;
  List->DeleteArgument(Position);
  // The star item is freed after it is removed, so the caller must not touch SelectColumn after
  // this hook returns.
  FreeTokenTree(SelectColumn);
  // A null TableRef expands every FROM item in order; FromItem stops at the first null slot.
  std::vector<TQRVExprToken*> Tables;
  if (TableRef != nullptr)
    Tables.push_back(TableRef);
  else
    for (int32_t I = 0; TQRVExprToken* Table = FromItem(Query, I); ++I) Tables.push_back(Table);
  for (TQRVExprToken* Table : Tables) {
    const FakeTable* Found = FCatalog.FindTable(Table->DatabaseName(), Table->Name());
    // Tables not in the catalog contribute no columns rather than raising an error.
    if (Found == nullptr) continue;
    for (const FakeColumn& Column : Found->Columns) {
      if (Column.Hidden) continue;
      TQRVExprToken* Ref = ColumnRef(Column.Name, Table);
      TypeFromColumn(Ref, Column);
      TQRVExprToken* Item = NewNode(ttSELECTCOLUMN, toNONE, {Ref});
      Item->SetTokenConstant(Column.Name);
      // Position advances past each inserted item so that the caller continues after the
      // expansion. Example: list [a, *, b] with Position 1 and a table whose visible columns are x
      // and y becomes [a, x, y, b], with Position 3.
      List->InsertArgument(Position++, Item);
    }
  }
}

// Appends one typed ttCOLUMNREF per visible column, each pointing back at Table as its source. An
// unknown table adds nothing.
void ValidaterDouble::AddTableColumns(TQRVExprToken* Table, TQRVExprToken* List) {
  Hook("AddTableColumns", Table);
  const FakeTable* Found = FCatalog.FindTable(Table->DatabaseName(), Table->Name());
  if (Found == nullptr) return;
  for (const FakeColumn& Column : Found->Columns) {
    if (Column.Hidden) continue;
    TQRVExprToken* Ref = NewNode(ttCOLUMNREF);
    Ref->SetName(Column.Name);
    Ref->SetSourceToken(Table);
    TypeFromColumn(Ref, Column);
    List->AddArgument(Ref);
  }
}

void ValidaterDouble::OpenQualifiedDatabase(TQRVExprToken* Token) {
  Hook("OpenQualifiedDatabase", Token);
  // Only qualified tokens are counted, and the token is marked open so that the close can be
  // matched against it.
  if (Token->DatabaseName().empty()) return;
  ++FOpens[DoubleUpper(Token->DatabaseName())];
  Token->SetDatabaseOpen(true);
}

void ValidaterDouble::CloseQualifiedDatabase(TQRVExprToken* Token) {
  Hook("CloseQualifiedDatabase", Token);
  if (Token->DatabaseName().empty()) return;
  // A close counts only when the token is marked open, and the flag is then reset. Example: open
  // then two closes on "db" gives Opens 1 and Closes 1; a close without an open gives 0.
  if (Token->DatabaseOpen()) ++FCloses[DoubleUpper(Token->DatabaseName())];
  Token->SetDatabaseOpen(false);
}

TQRVExprToken* ValidaterDouble::GetFunctionParam(std::u16string_view FunctionName, int32_t ParamNumber) {
  Hook("GetFunctionParam", nullptr);
  // Parameters are looked up in the default database only. A negative or out-of-range ParamNumber,
  // or an unknown routine, returns null; GetProcedureParam below does the same for procedures.
  const FakeRoutine* Function = FCatalog.FindFunction(u"", FunctionName);
  if (Function == nullptr || ParamNumber < 0 || ParamNumber >= static_cast<int32_t>(Function->Params.size()))
    return nullptr;
  return DoubleParamToken(Function->Params[ParamNumber]);
}

TQRVExprToken* ValidaterDouble::GetProcedureParam(std::u16string_view ProcedureName, int32_t ParamNumber) {
  Hook("GetProcedureParam", nullptr);
  const FakeRoutine* Procedure = FCatalog.FindProcedure(u"", ProcedureName);
  if (Procedure == nullptr || ParamNumber < 0 || ParamNumber >= static_cast<int32_t>(Procedure->Params.size()))
    return nullptr;
  return DoubleParamToken(Procedure->Params[ParamNumber]);
}

bool ValidaterDouble::TableHasColumn(TQRVExprToken* TableToken, TQRVExprToken* ColumnToken) {
  Hook("TableHasColumn", TableToken);
  const FakeTable* Table = FCatalog.FindTable(TableToken->DatabaseName(), TableToken->Name());
  // False when the table itself is not in the catalog, as well as when the column is absent.
  return Table != nullptr && Table->Find(ColumnToken->Name()) != nullptr;
}

void ValidaterDouble::BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind) {
  Hook("BindReference", Token);
  // The test callback runs before any catalog check, so it sees every bind, including ones that
  // then raise.
  if (OnBindReference) OnBindReference(Token, ReferenceKind);
  switch (ReferenceKind) {
    case ttTABLEREF: {
      // Derived tables have no catalog entry, so they are not looked up.
      if (Token->TokenOperator() == toDERIVED) return;
      if (FCatalog.FindTable(Token->DatabaseName(), Token->Name()) == nullptr)
        RaiseMissing(Token, u"table", Token->Name());
      return;
    }
    case ttCOLUMNREF:
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF: {
      const FakeTable* Table = ColumnTable(Token);
      const FakeColumn* Column = Table != nullptr ? Table->Find(Token->Name()) : nullptr;
      if (Column == nullptr) RaiseMissing(Token, u"column", Token->Name());
      TypeFromColumn(Token, *Column);
      // Position is the column's index in the table's full Columns vector, hidden columns
      // included. Example: with columns id (hidden) and name, binding name sets position 1.
      Token->SetPosition(static_cast<int32_t>(Column - Table->Columns.data()));
      return;
    }
    case ttCOLLATIONREF: {
      std::optional<int32_t> ID = FCatalog.FindCollation(Token->Name());
      if (!ID) RaiseMissing(Token, u"collation", Token->Name());
      Token->SetCollation(*ID);
      return;
    }
    case ttFUNCREF:
    case ttPROCREF: {
      const bool IsFunction = ReferenceKind == ttFUNCREF;
      const FakeRoutine* Routine = IsFunction ? FCatalog.FindFunction(Token->DatabaseName(), Token->Name())
                                              : FCatalog.FindProcedure(Token->DatabaseName(), Token->Name());
      if (Routine == nullptr) RaiseMissing(Token, IsFunction ? u"function" : u"procedure", Token->Name());
      // Functions take only the data type and subtype of their result; procedures get no type at
      // all.
      if (IsFunction) {
        Token->SetDataType(Routine->Result.DataType);
        Token->SetSubType(Routine->Result.SubType);
      }
      return;
    }
    default:
      return;
  }
}

bool ValidaterDouble::IsTextIndexed(TQRVExprToken* Token) {
  Hook("IsTextIndexed", Token);
  const FakeTable* Table = ColumnTable(Token);
  const FakeColumn* Column = Table != nullptr ? Table->Find(Token->Name()) : nullptr;
  // False when the table or the column cannot be resolved, rather than raising an error.
  return Column != nullptr && Column->TextIndexed;
}

void ValidaterDouble::BindRowColumnRef(TQRVExprToken* Token) {
  Hook("BindRowColumnRef", Token);
  // Without a trigger table the base class decides.
  if (FCatalog.TriggerTable.empty()) {
    TQRVCompiledExpr::BindRowColumnRef(Token);
    return;
  }
  // The retyped token later makes ColumnTable resolve against the trigger table. A source name
  // that matches neither row name keeps its existing source token.
  Token->SetTokenType(ttROWCOLUMNREF);
  if (DoubleSameName(Token->SourceName(), FCatalog.OldRowName))
    Token->SetSourceToken(FOldRow.get());
  else if (DoubleSameName(Token->SourceName(), FCatalog.NewRowName))
    Token->SetSourceToken(FNewRow.get());
}

void ValidaterDouble::TableFound(TQRVExprToken* Token) {
  Hook("TableFound", Token);
  // Names are recorded in call order with duplicates kept; the three hooks below do the same for
  // columns, functions and procedures.
  FTablesFound.push_back(Token->Name());
}

void ValidaterDouble::ColumnFound(TQRVExprToken* Token) {
  Hook("ColumnFound", Token);
  FColumnsFound.push_back(Token->Name());
}

void ValidaterDouble::FunctionFound(TQRVExprToken* Token) {
  Hook("FunctionFound", Token);
  FFunctionsFound.push_back(Token->Name());
}

void ValidaterDouble::ProcedureFound(TQRVExprToken* Token) {
  Hook("ProcedureFound", Token);
  FProceduresFound.push_back(Token->Name());
}

std::u16string ValidaterDouble::Build(TQRVExprToken* Token, bool Plan, bool PlanCosts, bool ShowParameterValues) {
  FBuilder.SetIncludePlan(Plan);
  FBuilder.SetIncludePlanCosts(PlanCosts);
  FBuilder.SetIncludeParameterValues(ShowParameterValues);
  // Every setting is reapplied on each call. Indentation -1 together with no line breaks gives
  // single-line text, and ClearExpr after reading makes sure the next build starts empty.
  FBuilder.SetIndentationLevel(-1);
  FBuilder.SetIncludeLineBreaks(false);
  if (Token != nullptr && Token->TokenType() == ttDYNSTATEMENT)
    FBuilder.BuildStatement(Token);
  else
    FBuilder.BuildExpr(Token);
  std::u16string Text = FBuilder.ExpressionLiteral();
  FBuilder.ClearExpr();
  return Text;
}

// ---------------------------------------------------------------------------
// Procedural trees

TQRVExprToken* ParamNode(std::u16string_view Name, int32_t DataType, TQRVTokenOperator Direction) {
  // The parameter carries its type twice: on a ttDATATYPE child in argument 0 and on itself.
  // Argument 1 is left empty.
  TQRVExprToken* Type = NewNode(ttDATATYPE);
  Type->SetDataType(DataType);
  TQRVExprToken* Param = NewNode(ttPARAM, Direction, {Type, nullptr});
  Param->SetName(Name);
  Param->SetDataType(DataType);
  return Param;
}

TQRVExprToken* RoutineNode(TQRVTokenType Kind, std::u16string_view Name, std::initializer_list<TQRVExprToken*> Params,
                           TQRVExprToken* Body) {
  // The parameter clause sits in argument 0 and the body in argument 5, with arguments 1 to 4 left
  // null.
  TQRVExprToken* Routine =
      NewNode(Kind, toNONE, {NewNode(ttCLAUSE, toNONE, Params), nullptr, nullptr, nullptr, nullptr, Body});
  Routine->SetName(Name);
  return Routine;
}

TQRVExprToken* BlockNode(std::initializer_list<TQRVExprToken*> Declarations,
                         std::initializer_list<TQRVExprToken*> Statements, TQRVTokenOperator Kind,
                         std::u16string_view Label) {
  // Declarations go in argument 0 and statements in argument 1, with two empty slots after them.
  // The label becomes the block's name.
  TQRVExprToken* Block = NewNode(ttBLOCK, Kind,
                                 {NewNode(ttBLOCKCLAUSE, toNONE, Declarations),
                                  NewNode(ttBLOCKCLAUSE, toNONE, Statements), nullptr, nullptr});
  Block->SetName(Label);
  return Block;
}

TQRVExprToken* DeclareVariables(std::initializer_list<std::u16string_view> Names, int32_t DataType, bool Array) {
  TQRVExprToken* List = NewNode(ttCLAUSE);
  for (std::u16string_view Name : Names) {
    TQRVExprToken* Variable = NewNode(Array ? ttARRAY : ttVARIABLE);
    Variable->SetName(Name);
    Variable->SetDataType(DataType);
    List->AddArgument(Variable);
  }
  TQRVExprToken* Type = NewNode(ttDATATYPE);
  Type->SetDataType(DataType);
  // All names share a single ttDATATYPE node. Array declarations carry IntConst(10) as the third
  // argument, while scalars leave it null.
  return NewNode(ttCONTROL, toDECLARE, {List, Type, Array ? IntConst(10) : nullptr, nullptr});
}

TQRVExprToken* DeclareCursor(std::u16string_view Name, std::u16string_view Statement) {
  TQRVExprToken* For = NewNode(ttSTATEMENT);
  For->SetName(Statement);
  // The cursor's statement child sits in argument 1, argument 0 is empty, and the cursor is given
  // token ID 1.
  TQRVExprToken* Cursor = NewNode(ttCURSOR, toNONE, {nullptr, For});
  Cursor->SetName(Name);
  Cursor->SetTokenID(1);
  return NewNode(ttCONTROL, toDECLARE, {NewNode(ttCLAUSE, toNONE, {Cursor})});
}

TQRVExprToken* DeclareStatements(std::initializer_list<std::u16string_view> Names) {
  TQRVExprToken* List = NewNode(ttCLAUSE);
  for (std::u16string_view Name : Names) {
    TQRVExprToken* Statement = NewNode(ttSTATEMENT);
    Statement->SetName(Name);
    List->AddArgument(Statement);
  }
  return NewNode(ttCONTROL, toDECLARE, {List});
}

TQRVExprToken* ControlNode(TQRVTokenOperator Operator, std::initializer_list<TQRVExprToken*> Arguments) {
  return NewNode(ttCONTROL, Operator, Arguments);
}

TQRVExprToken* RefNode(TQRVTokenType Kind, std::u16string_view Name) {
  TQRVExprToken* Ref = NewNode(Kind, toNONE, {nullptr, nullptr});
  Ref->SetName(Name);
  return Ref;
}

// ---------------------------------------------------------------------------
// Places of parsed queries

TQRVExprToken* WhereCondition(const TQRVExprToken* Query) {
  // Each step is null-safe, so a missing query, WHERE clause or condition gives null;
  // SelectExpression and FromItem below follow the same pattern.
  const TQRVExprToken* Where = Query != nullptr ? Query->ArgumentTokens(QuerySlot::Where) : nullptr;
  return Where != nullptr ? Where->ArgumentTokens(WhereSlot::Condition) : nullptr;
}

TQRVExprToken* SelectExpression(const TQRVExprToken* Query, int32_t Index) {
  const TQRVExprToken* List = Query != nullptr ? Query->ArgumentTokens(QuerySlot::SelectList) : nullptr;
  const TQRVExprToken* Item = List != nullptr ? List->ArgumentTokens(Index) : nullptr;
  return Item != nullptr ? Item->ArgumentTokens(SelectColumnSlot::Expression) : nullptr;
}

TQRVExprToken* FromItem(const TQRVExprToken* Query, int32_t Index) {
  const TQRVExprToken* From = Query != nullptr ? Query->ArgumentTokens(QuerySlot::From) : nullptr;
  return From != nullptr ? From->ArgumentTokens(Index) : nullptr;
}

namespace {

void DoubleCollectNodes(TQRVExprToken* T, TQRVTokenType Kind, std::u16string_view Name, bool FirstOnly,
                  std::vector<TQRVExprToken*>& Found) {
  // Once FirstOnly has found a match, the rest of the walk returns at once.
  if (T == nullptr || (FirstOnly && !Found.empty())) return;
  // The walk is pre-order: the node itself, then left, then right, then arguments in order. An
  // empty Name matches any name.
  if (T->TokenType() == Kind && (Name.empty() || DoubleSameName(T->Name(), Name))) Found.push_back(T);
  DoubleCollectNodes(T->LeftToken(), Kind, Name, FirstOnly, Found);
  DoubleCollectNodes(T->RightToken(), Kind, Name, FirstOnly, Found);
  for (int32_t I = 0; I < T->NumArguments(); ++I) DoubleCollectNodes(T->ArgumentTokens(I), Kind, Name, FirstOnly, Found);
}

}  // namespace

TQRVExprToken* FindNode(TQRVExprToken* Root, TQRVTokenType Kind, std::u16string_view Name) {
  std::vector<TQRVExprToken*> Found;
  DoubleCollectNodes(Root, Kind, Name, true, Found);
  return Found.empty() ? nullptr : Found.front();
}

std::vector<TQRVExprToken*> FindNodes(TQRVExprToken* Root, TQRVTokenType Kind) {
  std::vector<TQRVExprToken*> Found;
  DoubleCollectNodes(Root, Kind, u"", false, Found);
  return Found;
}

// Returns an empty string when validation succeeds, and only EQRVException is caught.
std::string ValidationReason(ValidaterDouble& Expr) {
  try {
    Expr.Validate();
  } catch (const EQRVException& E) {
    const std::string Msg = platform::Utf16ToUtf8(E.ErrorMsg());
    // Codes other than 700 are reported as "error N: message".
    if (E.ErrorCode() != 700) return "error " + std::to_string(E.ErrorCode()) + ": " + Msg;
    const size_t Open = Msg.find(" (");
    // For code 700 the text after the first " (" is kept, minus the final character. Example: for
    // "abc (xyz)", Open is 3, giving substr(5, 3), which is "xyz". Without " (" the whole message
    // is returned.
    return Open == std::string::npos ? Msg : Msg.substr(Open + 2, Msg.size() - Open - 3);
  }
  return "";
}

std::string ParsedValidationReason(ValidaterDouble& Expr, std::u16string_view Text) {
  // Parsing sits outside the try in ValidationReason, so parse errors propagate to the test.
  // Releasing the tree into Adopt hands it to Expr, so it is not freed twice.
  OwnedTokenTree Tree = Expr.ParseOwned(Text);
  Expr.Adopt(Tree.release());
  return ValidationReason(Expr);
}

}  // namespace qrv::test
