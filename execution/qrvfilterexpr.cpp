#include "execution/qrvfilterexpr.h"

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvtable.h"
#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr_validate.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

TQRVFilterExpr::TQRVFilterExpr(TQRVExprFilter* OwnerFilter, TQRVCatalog* CatalogToUse)
    : TQRVCatalogExpr(nullptr), FFilter(OwnerFilter) {
  SetCatalog(CatalogToUse);
}

// The tree goes while this class's hooks still answer.
TQRVFilterExpr::~TQRVFilterExpr() { Clear(); }

TQRVQueryFilterExpr::~TQRVQueryFilterExpr() { Clear(); }

std::u16string TQRVFilterExpr::GetTypeName() const { return u"filter expression"; }

TQRVConfig* TQRVFilterExpr::SessionConfig() const {
  TQRVStorageSessionManager* Session = FFilter->Cursor()->TableManager()->SessionManager();
  return Session != nullptr ? Session->Config() : nullptr;
}

TQRVExprToken* TQRVFilterExpr::Parse() {
  TQRVConfig* Config = SessionConfig();
  return ParseText(Config != nullptr ? Config->Parser() : nullptr, {poAllowContains}, false);
}

void TQRVFilterExpr::Validate() {
  TQRVConfig* Config = SessionConfig();
  TQRVExprValidater* Validater = Config != nullptr ? Config->Validater() : nullptr;
  // A condition nobody checked must never reach the evaluator.
  if (Validater == nullptr) throw Exception(u"There is no validator for the filter expression");
  Validater->RunValidation(this, dtBoolean, 0, true);
}

std::u16string TQRVFilterExpr::GetDefaultTableName(TQRVExprToken* /*Token*/) { return GetScanTableName(); }

void TQRVFilterExpr::BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind) {
  if (Token == nullptr || Token->TokenType() != ttCOLUMNREF) {
    TQRVCatalogExpr::BindReference(Token, ReferenceKind);
    return;
  }
  TQRVColumn* Column = nullptr;
  try {
    Column = static_cast<TQRVColumn*>(FFilter->Cursor()->Columns().FindByName(Token->Name(), true));
  } catch (const EQRVException& E) {
    RaiseCompileError(E.ErrorMsg(), Token->Line(), Token->Col());
  }
  if (Column == nullptr)
    RaiseCompileError(FormatMsg(Msg401DoesNotExist, {u"column", Token->Name()}), Token->Line(), Token->Col());
  BindColumnToken(*Token, *Column);
}

int32_t TQRVFilterExpr::GetRowSize() { return FFilter->Cursor()->TableManager()->RowSize(); }

int32_t TQRVFilterExpr::GetRowCount() { return FFilter->Cursor()->TableManager()->RowCount(); }

std::u16string TQRVFilterExpr::GetScanTableName() { return FFilter->Cursor()->TableManager()->VirtualTable()->Name(); }

void TQRVFilterExpr::ExpressionChanged() { TQRVCompiledExpr::ExpressionChanged(); }

void TQRVFilterExpr::Optimize() {
  TQRVCatalogExpr::Optimize();
  FFilter->SetExprOptimizeType(Tokens() != nullptr ? Tokens()->OptimizeType() : 0);
}

}  // namespace qrv
