// Compiled SQL owned by a configuration or catalog object: statements,
// routine bodies, the bodies of jobs and scripts. Each knows its owning
// object (messages name it, a changed text marks it modified), the
// catalog its names bind against, and the user whose privileges govern
// that binding.
//
// The compile error of a body names the owner by its type word: a faulty
// job body reports "An error was found in the Nightly job at line ...".
#pragma once

#include <string>

#include "sql/qrvexpr.h"

namespace qrv {

class TQRVCatalog;
class TQRVConfigObject;
class TQRVUser;

class TQRVCatalogExpr : public TQRVCompiledExpr {
 public:
  explicit TQRVCatalogExpr(TQRVConfigObject* ParentObject) : FParent(ParentObject) {}

  TQRVConfigObject* Parent() const { return FParent; }
  // The catalog names bind against now. The first one set is remembered
  // as the catalog the expression belongs to.
  TQRVCatalog* Catalog() const { return FCatalog; }
  void SetCatalog(TQRVCatalog* Value);
  TQRVCatalog* OriginalCatalog() const { return FOriginalCatalog; }
  // Back to the expression's own catalog after a database switch.
  void ResetCatalog() { FCatalog = FOriginalCatalog; }
  // Null: no privilege filtering.
  TQRVUser* EffectiveUser() const { return FEffectiveUser; }
  void SetEffectiveUser(TQRVUser* Value) { FEffectiveUser = Value; }
  // The table or view whose columns unqualified names refer to; none here.
  virtual TQRVConfigObject* GetOwnerTable();

  std::u16string GetTypeName() const override;
  // Drops the tree, then marks the owning object modified.
  void ExpressionChanged() override;

 protected:
  // "<parent name> <Word>", the form owned bodies use in messages.
  std::u16string ParentTypeName(std::u16string_view Word) const;

 private:
  TQRVConfigObject* FParent = nullptr;
  TQRVCatalog* FCatalog = nullptr;
  TQRVCatalog* FOriginalCatalog = nullptr;
  TQRVUser* FEffectiveUser = nullptr;
};

class TQRVCatalogStatement : public TQRVCatalogExpr {
 public:
  using TQRVCatalogExpr::TQRVCatalogExpr;
  std::u16string GetTypeName() const override;
};

class TQRVCatalogRoutine : public TQRVCatalogStatement {
 public:
  using TQRVCatalogStatement::TQRVCatalogStatement;
  std::u16string GetTypeName() const override;
};

// Bodies of jobs and scripts.
class TQRVConfigRoutine : public TQRVCatalogRoutine {
 public:
  using TQRVCatalogRoutine::TQRVCatalogRoutine;
};

class TQRVJobRoutine : public TQRVConfigRoutine {
 public:
  using TQRVConfigRoutine::TQRVConfigRoutine;
  // "<job name> job".
  std::u16string GetTypeName() const override;
};

class TQRVScriptRoutine : public TQRVConfigRoutine {
 public:
  using TQRVConfigRoutine::TQRVConfigRoutine;
  std::u16string GetTypeName() const override;
};

}  // namespace qrv
