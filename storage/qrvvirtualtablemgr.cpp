/*
 * Sets up the parts of table and view management that need no trigger firing or row writes. The
 * constructor makes the managed table or view the current table of the manager's context, and
 * OpenCursor hands cursor creation to the database manager. InitializeTriggers compiles and
 * prepares each trigger's condition and body through PrepareExpression, and ResetTriggers releases
 * them. The row-error raisers put the object's type name and name into their messages.
 * ApplyDefaults and Empty are defaults that do nothing.
 */
#include "storage/qrvvirtualtablemgr.h"

#include "catalog/qrvtable.h"
#include "catalog/qrvtrigger.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "sql/qrvexpr.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

TQRVVirtualTableManager::TQRVVirtualTableManager(TQRVStorageDatabaseManager* OwnerDatabaseManager,
                                                 TQRVVirtualTable* VirtualTableToManage)
    : TQRVSchemaObjectManager(OwnerDatabaseManager, VirtualTableToManage), FVirtualTable(VirtualTableToManage) {
  Context().SetCurrentTable(FVirtualTable);
}

TQRVVirtualTableManager::~TQRVVirtualTableManager() = default;

TQRVCursor* TQRVVirtualTableManager::OpenCursor(std::u16string_view CursorName, bool OpenReadOnly,
                                                bool OpenExclusive, bool Indexed) {
  // A read-only table forces a read-only cursor even when the caller asked for a writable one.
  return DatabaseManager()->CreateTableCursor(*this, CursorName, OpenReadOnly || FVirtualTable->ReadOnly(),
                                              OpenExclusive, Indexed);
}

bool TQRVVirtualTableManager::HasTriggers() const { return FVirtualTable->Triggers().Count() > 0; }

bool TQRVVirtualTableManager::TriggersActive() const { return HasTriggers() && !FVirtualTable->Maintenance(); }

void TQRVVirtualTableManager::PrepareExpression(TQRVCompiledExpr& Expr) {
  // The compiled expression raises 700 naming itself; the throw after it
  // only keeps a plain expression from passing as prepared.
  auto Refuse = [&Expr]() {
    Expr.RaiseCompileError(Detail700CannotEvaluate, 1, 1);
    throw EQRVException(700, std::u16string(Detail700CannotEvaluate), 1, 1);
  };
  Expr.Compile();
  // A text that compiles to no tree is refused here, so it cannot pass as prepared.
  if (Expr.Tokens() == nullptr) Refuse();
  try {
    Evaluator()->Initialize(Expr.Tokens());
  } catch (...) {
    Refuse();
  }
}

void TQRVVirtualTableManager::ResetExpression(TQRVCompiledExpr& Expr) {
  // Expressions that never compiled to a tree, such as an empty condition, have nothing to
  // release.
  if (Expr.Tokens() != nullptr) Evaluator()->Reset(Expr.Tokens());
}

void TQRVVirtualTableManager::InitializeTriggers() {
  // Same test as InitializeTriggers, so a table with no triggers or under maintenance is skipped
  // by both.
  if (!TriggersActive()) return;
  TQRVEvaluatorContext Template;
  Template.Assign(Context());
  // Triggers are prepared without a current row; the scope installs this template for the loop and
  // restores the previous context when it ends.
  Template.SetCurrentRowValues(nullptr);
  TQRVEvaluatorContextScope Scope(*Evaluator(), Template);
  TQRVTriggers& Triggers = FVirtualTable->Triggers();
  for (int32_t I = 0; I < Triggers.Count(); ++I) {
    TQRVTrigger* Trigger = Triggers.GetTrigger(I);
    // An empty condition text is not compiled, so ResetTriggers later finds no tree for it and
    // skips it.
    if (!Trigger->ConditionExpr().Expression().empty()) PrepareExpression(Trigger->ConditionExpr());
    PrepareExpression(Trigger->Definition());
  }
}

void TQRVVirtualTableManager::ResetTriggers() {
  if (!TriggersActive()) return;
  TQRVTriggers& Triggers = FVirtualTable->Triggers();
  for (int32_t I = 0; I < Triggers.Count(); ++I) {
    TQRVTrigger* Trigger = Triggers.GetTrigger(I);
    ResetExpression(Trigger->ConditionExpr());
    ResetExpression(Trigger->Definition());
  }
}

namespace {

[[noreturn]] void RaiseTableError(int32_t Code, std::u16string_view Format, const TQRVVirtualTable& Table) {
  throw EQRVException(Code, FormatMsg(Format, {Table.TypeName(), Table.Name()}));
}

}  // namespace

void TQRVVirtualTableManager::RaiseRowLockError() { RaiseTableError(1005, Msg1005RowLock, *FVirtualTable); }
void TQRVVirtualTableManager::RaiseRowUnlockError() { RaiseTableError(1006, Msg1006RowUnlock, *FVirtualTable); }
void TQRVVirtualTableManager::RaiseRowDeleted() { RaiseTableError(1007, Msg1007RowDeleted, *FVirtualTable); }
void TQRVVirtualTableManager::RaiseRowModified() { RaiseTableError(1008, Msg1008RowModified, *FVirtualTable); }
void TQRVVirtualTableManager::RaiseRowNotVisible() { RaiseTableError(1010, Msg1010RowNotVisible, *FVirtualTable); }

void TQRVVirtualTableManager::RaiseReadOnly(std::u16string_view Operation) {
  throw EQRVException(403, FormatMsg(Msg403ReadOnly, {FVirtualTable->TypeName(), FVirtualTable->Name(), Operation}));
}

void TQRVVirtualTableManager::CheckReadOnly(std::u16string_view Operation) {
  // System objects are exempt, so a read-only system table still accepts writes.
  if (FVirtualTable->ReadOnly() && !FVirtualTable->SystemObject()) RaiseReadOnly(Operation);
}

void TQRVVirtualTableManager::ApplyDefaults(TQRVRowValues&) {}

// Returns true because there are no rows to remove at this level.
bool TQRVVirtualTableManager::Empty(bool) { return true; }

}  // namespace qrv
