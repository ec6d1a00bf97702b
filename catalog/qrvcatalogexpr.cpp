#include "catalog/qrvcatalogexpr.h"

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfigobj.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"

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

std::u16string TQRVGeneratedColumnExpr::GetTypeName() const {
  return ParentTypeName(u"generated column expression");
}
void TQRVGeneratedColumnExpr::ColumnFound(TQRVExprToken* Token) { Column()->ColumnFound(Token); }
void TQRVGeneratedColumnExpr::FunctionFound(TQRVExprToken* Token) { Column()->FunctionFound(Token); }
void TQRVGeneratedColumnExpr::AfterCompile() { Column()->SortReferences(); }
void TQRVGeneratedColumnExpr::AfterDecompile() { Column()->ClearReferences(); }

std::u16string TQRVComputedColumnExpr::GetTypeName() const {
  return ParentTypeName(u"computed column expression");
}
void TQRVComputedColumnExpr::ColumnFound(TQRVExprToken* Token) { Column()->ColumnFound(Token); }
void TQRVComputedColumnExpr::FunctionFound(TQRVExprToken* Token) { Column()->FunctionFound(Token); }
void TQRVComputedColumnExpr::AfterCompile() { Column()->SortReferences(); }
void TQRVComputedColumnExpr::AfterDecompile() { Column()->ClearReferences(); }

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
