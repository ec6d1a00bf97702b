// The condition of an expression filter: parsed with CONTAINS allowed,
// validated as a Boolean over the cursor's columns (each bare column name
// binds to the cursor column of that name) and optimised for the
// cursor's table. The parser and validator are the session's.
#pragma once

#include <string>

#include "catalog/qrvcatalogexpr.h"

namespace qrv {

class TQRVCatalog;
class TQRVConfig;
class TQRVExprFilter;

class TQRVFilterExpr : public TQRVCatalogExpr {
 public:
  TQRVFilterExpr(TQRVExprFilter* OwnerFilter, TQRVCatalog* CatalogToUse);
  ~TQRVFilterExpr() override;

  TQRVExprFilter* Filter() const { return FFilter; }

  // "filter expression".
  std::u16string GetTypeName() const override;
  TQRVExprToken* Parse() override;
  // Boolean required, Boolean leaves turned into comparisons.
  void Validate() override;
  // The cursor's table or view.
  std::u16string GetDefaultTableName(TQRVExprToken* Token) override;
  // A column name binds to the cursor's column of that name; any other
  // reference as in the catalog.
  void BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind) override;
  int32_t GetRowSize() override;
  int32_t GetRowCount() override;
  std::u16string GetScanTableName() override;
  // A changed text drops the tree; no catalog object is touched.
  void ExpressionChanged() override;
  // Then the filter takes the root condition's optimise type.
  void Optimize() override;
  // Whether an index of the cursor produces the condition's rows, and
  // with CostOptimization at what estimated count and cost.
  void OptimizeCondition(TQRVExprToken* Token, bool CostOptimization) override;

 private:
  TQRVConfig* SessionConfig() const;
  // A comparison, BETWEEN, IN, IS [NOT] NULL or LIKE on Column.
  void OptimizeIndexed(TQRVExprToken* Token, TQRVExprToken* Column, bool CostOptimization);
  void OptimizeContains(TQRVExprToken* Token, bool CostOptimization);
  // Type 2 on index Number, named table.index.
  void MarkIndexed(TQRVExprToken* Token, int32_t Number);
  void SetHint(TQRVExprToken* Token, TQRVExprToken* Column);

  TQRVExprFilter* FFilter = nullptr;
};

// The condition of a query filter. Its tree belongs to the query that
// made it unless the filter was told to take a copy.
class TQRVQueryFilterExpr : public TQRVFilterExpr {
 public:
  using TQRVFilterExpr::TQRVFilterExpr;
  ~TQRVQueryFilterExpr() override;

  bool CopyTokens() const { return FCopyTokens; }
  void SetCopyTokens(bool Value) { FCopyTokens = Value; }
  bool GetOwnsTokens() const override { return FCopyTokens; }

 private:
  bool FCopyTokens = false;
};

}  // namespace qrv
