#include "catalog/qrvcatalogexpr.h"

#include "catalog/qrvconfigobj.h"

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

}  // namespace qrv
