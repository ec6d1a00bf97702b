/*
 * Builds and optimises the condition tree of a filter over the owning filter's cursor. Column
 * references bind to that cursor's columns. Parsing allows CONTAINS, and validation through the
 * session's validator demands a Boolean result. After the base optimiser runs, Optimize copies the
 * root's optimise type onto the filter. OptimizeCondition marks each condition an index can serve
 * with that index's number and name, or else with a hint naming the column. With cost optimisation
 * it evaluates the constant operands and asks the filter's navigator over that index for a row
 * count and its cost.
 */
#include "execution/qrvfilterexpr.h"

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "execution/qrvfilter.h"
#include "execution/qrvfilternav.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_validate.h"
#include "sql/qrvvalue.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

TQRVFilterExpr::TQRVFilterExpr(TQRVExprFilter* OwnerFilter, TQRVCatalog* CatalogToUse)
    : TQRVCatalogExpr(nullptr), FFilter(OwnerFilter) {
  SetCatalog(CatalogToUse);
}

// The tree goes while this class's hooks still answer.
TQRVFilterExpr::~TQRVFilterExpr() { Clear(); }

// Cleared here for the same reason as the base: this class's hooks must still answer while the
// tree goes.
TQRVQueryFilterExpr::~TQRVQueryFilterExpr() { Clear(); }

std::u16string TQRVFilterExpr::GetTypeName() const { return u"filter expression"; }

// Without a session manager there is no config, so Parse gets no parser and Validate raises.
TQRVConfig* TQRVFilterExpr::SessionConfig() const {
  TQRVStorageSessionManager* Session = FFilter->Cursor()->TableManager()->SessionManager();
  return Session != nullptr ? Session->Config() : nullptr;
}

TQRVExprToken* TQRVFilterExpr::Parse() {
  TQRVConfig* Config = SessionConfig();
  // poAllowContains lets the CONTAINS operators through, which OptimizeContains later serves from
  // a text index.
  return ParseText(Config != nullptr ? Config->Parser() : nullptr, {poAllowContains}, false);
}

void TQRVFilterExpr::Validate() {
  TQRVConfig* Config = SessionConfig();
  TQRVExprValidater* Validater = Config != nullptr ? Config->Validater() : nullptr;
  // A condition nobody checked must never reach the evaluator.
  if (Validater == nullptr) throw Exception(u"There is no validator for the filter expression");
  // The condition must validate as dtBoolean.
  Validater->RunValidation(this, dtBoolean, 0, true);
}

// An unqualified reference takes the name of the cursor's virtual table.
std::u16string TQRVFilterExpr::GetDefaultTableName(TQRVExprToken* /*Token*/) { return GetScanTableName(); }

// Only column references are resolved here, against the filter cursor's columns; every other
// reference goes to the catalog binding.
void TQRVFilterExpr::BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind) {
  if (Token == nullptr || Token->TokenType() != ttCOLUMNREF) {
    TQRVCatalogExpr::BindReference(Token, ReferenceKind);
    return;
  }
  TQRVColumn* Column = nullptr;
  try {
    Column = static_cast<TQRVColumn*>(FFilter->Cursor()->Columns().FindByName(Token->Name(), true));
  } catch (const EQRVException& E) {
    // A lookup failure becomes a compile error at the token's line and column, as does a name that
    // finds no column.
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
  // An empty tree leaves the filter at 0, foNone.
  FFilter->SetExprOptimizeType(Tokens() != nullptr ? Tokens()->OptimizeType() : 0);
}

namespace {

// The AND or OR whose operand Token is, nil at the root.
TQRVExprToken* EnclosingCondition(TQRVExprToken* Root, TQRVExprToken* Token) {
  // Only AND and OR nodes are descended. A token under any other operator is never found, and
  // neither is the root itself. In a AND (b OR c), c gives the OR and b the AND.
  if (Root == nullptr || Root == Token || Root->TokenType() != ttBINARY) return nullptr;
  if (Root->TokenOperator() != toAND && Root->TokenOperator() != toOR) return nullptr;
  if (Root->LeftToken() == Token || Root->RightToken() == Token) return Root;
  if (TQRVExprToken* Found = EnclosingCondition(Root->LeftToken(), Token)) return Found;
  return EnclosingCondition(Root->RightToken(), Token);
}

}  // namespace

// Stores Column's text, built on one line without indentation, as Token's hint name; the optimise
// type is left as it was.
void TQRVFilterExpr::SetHint(TQRVExprToken* Token, TQRVExprToken* Column) {
  TQRVExprBuilder Builder;
  Builder.SetIncludeLineBreaks(false);
  Builder.SetIndentationLevel(-1);
  Builder.BuildExpr(Column);
  Token->SetOptimizeHintName(Builder.ExpressionLiteral());
}

void TQRVFilterExpr::MarkIndexed(TQRVExprToken* Token, int32_t Number) {
  // 2 is foFull. The name takes the form scan table, a dot, then the index name, and any earlier
  // hint is cleared.
  Token->SetOptimizeType(2);
  Token->SetOptimizeNumber(Number);
  Token->SetOptimizeHintName(u"");
  Token->SetOptimizeName(GetScanTableName() + u"." +
                         FFilter->Cursor()->TableManager()->Indexes()->GetIndex(Number)->Name());
}

void TQRVFilterExpr::OptimizeCondition(TQRVExprToken* Token, bool CostOptimization) {
  if (Token == nullptr) return;
  TQRVEvaluatorService& Evaluator = FFilter->Evaluator();
  // The context has no current row, so only operands that read no row are evaluated here.
  TQRVEvaluatorContextScope Scope(Evaluator, FFilter->Context());
  Scope.Context().SetCurrentRowValues(nullptr);
  if (!FFilter->DependsOnRow(Token)) {
    // A constant false under an AND decides the AND: no index is needed
    // for it, and it costs nothing.
    if (FFilter->TokenTrue(Token)) return;
    TQRVExprToken* Enclosing = EnclosingCondition(Tokens(), Token);
    if (Enclosing == nullptr || Enclosing->TokenOperator() != toAND) return;
    Token->SetOptimizeType(0);
    Token->SetOptimizeNumber(-1);
    Token->SetOptimizeName(u"");
    Token->SetOptimizeHintName(u"");
    if (CostOptimization) {
      Token->SetOptimizeCount(0);
      Token->SetOptimizeCost(0);
    }
    return;
  }
  const int32_t Op = Token->TokenOperator();
  if (Token->TokenType() == ttBINARY) {
    // The column must be on the left: a = 5 is served, 5 = a is not.
    if (IsIndexedKind(Token) && IsColumnOrColumnRow(Token->LeftToken()) && !FFilter->DependsOnRow(Token->RightToken()))
      OptimizeIndexed(Token, Token->LeftToken(), CostOptimization);
    return;
  }
  if (Token->TokenType() != ttEXTBINARY || !IsColumnOrColumnRow(Token->ArgumentTokens(0))) return;
  // An index walk takes the other operands as constants.
  for (int32_t I = 1; I < Token->NumArguments(); ++I)
    if (FFilter->DependsOnRow(Token->ArgumentTokens(I))) return;
  switch (Op) {
    case toIN:
    case toNOTIN:
      // A subquery is tested row by row.
      if (Token->NumArguments() < 2 || Token->ArgumentTokens(1) == nullptr ||
          Token->ArgumentTokens(1)->TokenType() == ttQUERY)
        return;
      [[fallthrough]];
    case toBETWEEN:
    case toNOTBETWEEN:
    case toISNULL:
    case toISNOTNULL:
    case toLIKE:
    case toNOTLIKE:
      OptimizeIndexed(Token, Token->ArgumentTokens(0), CostOptimization);
      return;
    case toCONTAINS:
    case toCONTAINSANY:
    case toNOTCONTAINS:
    case toNOTCONTAINSANY:
      OptimizeContains(Token, CostOptimization);
      return;
    default:
      return;
  }
}

void TQRVFilterExpr::OptimizeIndexed(TQRVExprToken* Token, TQRVExprToken* Column, bool CostOptimization) {
  const int32_t Number = FFilter->GetIndexNumberForToken(Column);
  Token->SetOptimizeNumber(Number);
  const int32_t Op = Token->TokenOperator();
  const bool Like = Op == toLIKE || Op == toNOTLIKE;
  if (Like) {
    // TokenID and PartialLength are reset first, so a prefix seek chosen by an earlier
    // optimisation does not stay; TokenID goes back to 1 only when a prefix seek is chosen below.
    Token->SetTokenID(0);
    Token->SetPartialLength(0);
  }
  // Without an index only the hint is set; the optimise type stays as it was.
  if (Number < 0) {
    SetHint(Token, Column);
    return;
  }
  MarkIndexed(Token, Number);
  if (!CostOptimization) return;
  TQRVEvaluatorService& Evaluator = FFilter->Evaluator();
  // The constants are evaluated before counting, since the navigator counts against their current
  // values.
  if (Token->TokenType() == ttBINARY) {
    Evaluator.Evaluate(Token->RightToken());
  } else {
    for (int32_t I = 1; I < Token->NumArguments(); ++I)
      if (Token->ArgumentTokens(I) != nullptr) Evaluator.Evaluate(Token->ArgumentTokens(I));
  }
  TQRVFilterIndexNavigator& Navigator = FFilter->GetIndexNavigator(Number);
  int32_t Count = 0;
  if (Like) {
    // A seek serves only a literal prefix compared byte for byte: other
    // collations do not keep a prefix's keys together.
    if (Column->Collation() == 0 && LikePrefixPattern(Token)) {
      std::u16string Prefix;
      Navigator.SetLikePrefix(Token, Prefix);
      Token->SetTokenID(1);
      Count = Navigator.CountOptimized(Token);
    } else {
      Count = Navigator.CountUnoptimized(Token);
    }
  } else if (Op == toNOTIN) {
    Count = Navigator.CountUnoptimized(Token);
  } else {
    Count = Navigator.CountOptimized(Token);
  }
  Token->SetOptimizeCount(Count);
  // The cost comes from the index manager for that count, so two tokens with equal counts on the
  // same index cost the same.
  Token->SetOptimizeCost(Navigator.IndexManager()->GetCostForCount(Count));
}

void TQRVFilterExpr::OptimizeContains(TQRVExprToken* Token, bool CostOptimization) {
  TQRVExprToken* Column = Token->ArgumentTokens(0);
  const int32_t Number = FFilter->GetTextIndexNumberForToken(Column);
  Token->SetOptimizeNumber(Number);
  // TokenID is reset as for LIKE and set to 1 only when the word list can be sought.
  Token->SetTokenID(0);
  if (Number < 0) {
    SetHint(Token, Column);
    return;
  }
  MarkIndexed(Token, Number);
  if (!CostOptimization) return;
  TQRVExprToken* Search = Token->ArgumentTokens(1);
  FFilter->Evaluator().Evaluate(Search);
  // A missing or NULL search value is treated as empty text.
  const std::u16string Text =
      Search->Value() == nullptr || Search->Value()->Null() ? std::u16string() : Search->Value()->AsString();
  TQRVIndex& Index = *FFilter->Cursor()->TableManager()->Indexes()->GetIndex(Number);
  std::unique_ptr<TQRVWordList> Words = Index.BuildWordList(Text, true);
  TQRVFilterIndexNavigator& Navigator = FFilter->GetIndexNavigator(Number);
  int32_t Count = 0;
  if (!WordsNeedScan(*Words)) {
    Token->SetTokenID(1);
    Count = Navigator.CountOptimizedContains(Token, *Words);
  } else {
    Count = Navigator.CountUnoptimized(Token);
  }
  Token->SetOptimizeCount(Count);
  // Example: a NOT CONTAINS with count 50 and row size 200 costs the index cost plus 10000.
  int64_t Cost = Navigator.IndexManager()->GetCostForCount(Count);
  // The NOT forms read the rows left over.
  if (Token->TokenOperator() == toNOTCONTAINS || Token->TokenOperator() == toNOTCONTAINSANY)
    Cost += int64_t{GetRowSize()} * Count;
  Token->SetOptimizeCost(Cost);
}

}  // namespace qrv
