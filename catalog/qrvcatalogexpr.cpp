#include "catalog/qrvcatalogexpr.h"

#include <algorithm>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfigobj.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "sql/qrvsqlscan.h"

namespace qrv {

void TQRVCatalogExpr::SetCatalog(TQRVCatalog* Value) {
  FCatalog = Value;
  if (FOriginalCatalog == nullptr) FOriginalCatalog = Value;
}

TQRVConfigObject* TQRVCatalogExpr::GetOwnerTable() { return nullptr; }

std::u16string TQRVCatalogExpr::GetTypeName() const { return u"expression"; }

void TQRVCatalogExpr::ExpressionChanged() {
  TQRVCompiledExpr::ExpressionChanged();
  if (FParent != nullptr) FParent->SetModified(true);
}

std::u16string TQRVCatalogExpr::ParentTypeName(std::u16string_view Word) const {
  std::u16string Text = FParent != nullptr ? FParent->Name() : std::u16string();
  Text += u' ';
  Text += Word;
  return Text;
}

std::u16string TQRVCatalogStatement::GetTypeName() const { return u"statement"; }
std::u16string TQRVCatalogRoutine::GetTypeName() const { return u"routine"; }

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

void TQRVUserRoutine::FunctionFound(TQRVExprToken* Token) {
  if (TQRVRoutineReferences* Routine = Owner()) Routine->FunctionFound(Token);
}

void TQRVUserRoutine::ProcedureFound(TQRVExprToken* Token) {
  if (TQRVRoutineReferences* Routine = Owner()) Routine->ProcedureFound(Token);
}

void TQRVUserRoutine::AfterCompile() {
  if (TQRVRoutineReferences* Routine = Owner()) Routine->SortReferences();
}

void TQRVUserRoutine::AfterDecompile() {
  if (TQRVRoutineReferences* Routine = Owner()) Routine->ClearReferences();
}

std::u16string TQRVProcedureRoutine::GetTypeName() const { return ParentTypeName(u"procedure"); }
std::u16string TQRVFunctionRoutine::GetTypeName() const { return ParentTypeName(u"function"); }

// ---------------------------------------------------------------------------
// Column expressions

TQRVColumnExpr::TQRVColumnExpr(TQRVColumn* ParentColumn) : TQRVCatalogExpr(ParentColumn) {}

TQRVColumn* TQRVColumnExpr::Column() const { return static_cast<TQRVColumn*>(Parent()); }

TQRVColumns* TQRVColumnExpr::ColumnList() const { return Column() != nullptr ? Column()->Columns() : nullptr; }

std::u16string TQRVColumnExpr::GetTypeName() const { return ParentTypeName(u"column expression"); }

bool TQRVColumnExpr::GetOwnsTokens() const { return FOwnsExprTokens; }

namespace {

// Column -> column list -> table -> table collection -> schema.
TQRVConfigObject* ColumnTable(const TQRVColumns* List) { return List != nullptr ? List->Parent() : nullptr; }

TQRVConfigObject* TableSchema(const TQRVConfigObject* Table) {
  TQRVConfigObject* Tables = Table != nullptr ? Table->Parent() : nullptr;
  return Tables != nullptr ? Tables->Parent() : nullptr;
}

}  // namespace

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

void TQRVColumnExpr::BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind) {
  if (HasCatalog()) {
    TQRVCatalogExpr::BindReference(Token, ReferenceKind);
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
  Token->SetPosition(Sibling->OriginPosition() != 0 ? Sibling->OriginPosition() : Sibling->Position());
  Token->SetDataType(Sibling->DataType());
  Token->SetSubType(Sibling->SubType());
  Token->SetLength(Sibling->Length());
  Token->SetScale(Sibling->Scale());
  Token->SetCollation(Sibling->Collation());
}

bool TQRVColumnExpr::AllowTableQualifier() { return HasCatalog() ? TQRVCatalogExpr::AllowTableQualifier() : true; }

TQRVConfigObject* TQRVColumnExpr::GetOwnerTable() { return ColumnTable(ColumnList()); }

void TQRVColumnExpr::ColumnFound(TQRVExprToken* Token) { Column()->ColumnFound(Token); }
void TQRVColumnExpr::FunctionFound(TQRVExprToken* Token) { Column()->FunctionFound(Token); }
void TQRVColumnExpr::AfterCompile() { Column()->SortReferences(); }
void TQRVColumnExpr::AfterDecompile() { Column()->ClearReferences(); }

std::u16string TQRVGeneratedColumnExpr::GetTypeName() const {
  return ParentTypeName(u"generated column expression");
}

std::u16string TQRVComputedColumnExpr::GetTypeName() const {
  return ParentTypeName(u"computed column expression");
}

std::u16string TQRVDefaultColumnExpr::GetTypeName() const { return ParentTypeName(u"column default expression"); }

TQRVExprToken* TQRVDefaultColumnExpr::Parse() {
  // A result set's defaults are never evaluated: nothing to bind.
  if (!HasCatalog()) return nullptr;
  return TQRVColumnExpr::Parse();
}

void TQRVDefaultColumnExpr::ColumnFound(TQRVExprToken* Token) { Column()->DefaultColumnFound(Token); }
void TQRVDefaultColumnExpr::FunctionFound(TQRVExprToken* Token) { Column()->DefaultFunctionFound(Token); }
void TQRVDefaultColumnExpr::AfterCompile() { Column()->SortDefaultReferences(); }
void TQRVDefaultColumnExpr::AfterDecompile() { Column()->ClearDefaultReferences(); }

}  // namespace qrv
