// Live query results: the result columns of a cursor on the query's one
// source, and the cursor's side of the link to its query.
#include <algorithm>
#include <cstdint>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvtable.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvviewmgr.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// Passed to BuildQualifiedName together with the table's schema name whenever a stored column's
// origin is set.
constexpr std::u16string_view QliveDefaultSchema = u"Default";

// An item whose value cannot be computed from the cursor's own row alone
// (a user-defined function, a sub-query, an outer query's column, or no
// column at all) is generated when the row is read instead.
bool QliveGeneratedItem(const TQRVExprToken* Expression) {
  // A constant item with no column reference also counts as generated, so it is evaluated per row
  // read rather than compiled into a computed column.
  return ContainsUDF(Expression) || ContainsOuterColumnRef(Expression) || ContainsQuery(Expression) ||
         !ContainsColumnRef(Expression);
}

// Yields null when there is no catalog or config; BuildLiveResultColumns then leaves computed
// items without a built literal.
TQRVExprBuilder* QliveBuilder(TQRVCatalog* Catalog) {
  TQRVConfig* Config = Catalog != nullptr ? Catalog->Config() : nullptr;
  return Config != nullptr ? Config->Builder() : nullptr;
}

}  // namespace

// Rebuilds the cursor's column list from the select list. An item that is a column reference at a
// valid position reuses the cursor's own column. Any other expression gets a new column with a
// negative ID, either generated per read or computed. Each visible item with a column then gets
// one cursor column pointing at it.
void TQRVQueryManager::BuildLiveResultColumns(TQRVLocalCursor& Cursor) {
  TQRVColumns& Columns = Cursor.Columns();
  TQRVExprBuilder* Builder = QliveBuilder(GetCatalog());
  Columns.SetBuilder(Builder);
  Cursor.CursorColumns().Clear();
  int32_t NextID = -1;
  // NextID ends one below the lowest existing ID, and at most -1. For example, IDs 1, 2 and -3
  // give min(-1, 0, 1, -4) = -4.
  for (int32_t I = 0; I < Columns.Count(); ++I) NextID = std::min(NextID, Columns.GetColumn(I)->ID() - 1);
  // The highest ID this query's own new columns take. RefreshLiveRow uses it to tell them apart
  // from generated columns a view beneath created, which have higher negative IDs.
  FLiveColumnIDs = NextID;
  TQRVExprToken* List = FTokens->ArgumentTokens(QuerySlot::SelectList);
  const TQRVExprToken* From = FTokens->ArgumentTokens(QuerySlot::From);
  const TQRVExprToken* First = From != nullptr && From->NumArguments() > 0 ? From->ArgumentTokens(0) : nullptr;
  TQRVVirtualTable* Table = Cursor.GetTable();
  // The database part only when the source lies in another database than
  // the query's.
  const bool OtherDatabase = FResultDatabaseBySession;
  for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I) {
    TQRVExprToken* Item = List->ArgumentTokens(I);
    if (Item == nullptr || Item->Hidden()) continue;
    TQRVExprToken* Expression = Item->ArgumentTokens(SelectColumnSlot::Expression);
    TQRVColumn* Column = nullptr;
    if (Expression != nullptr && Expression->TokenType() == ttCOLUMNREF && Expression->Position() >= 0 &&
        Expression->Position() < Columns.Count()) {
      Column = Columns.GetColumn(Expression->Position());
      // Only columns with positive IDs get a description and origin. Columns with IDs at or below
      // zero keep what they already have.
      if (Column->ID() > 0) {
        Column->SetDescription(Item->CorrelationDescription());
        const TQRVConfigObject* Schema = Table != nullptr ? Table->SchemaObject() : nullptr;
        const std::u16string SchemaName = Schema != nullptr ? Schema->Name() : std::u16string();
        const std::u16string DatabaseName =
            OtherDatabase && First != nullptr ? First->DatabaseName() : std::u16string();
        Column->SetOrigin(BuildQualifiedName(DatabaseName, SchemaName, Table != nullptr ? Table->Name() : u"",
                                             Column->Name(), QliveDefaultSchema));
        Column->SetOriginConstraintInfo(Table);
      }
    } else if (Expression != nullptr) {
      std::unique_ptr<TQRVConfigObject> Obj = Columns.GetNewObject();
      auto* New = static_cast<TQRVColumn*>(Obj.get());
      // Post-decrement, so the first new column takes the ID stored in FLiveColumnIDs and the next
      // one takes one less.
      const int32_t ID = NextID--;
      New->SetID(ID);
      // With ID -4 the name is "__Column" followed by the text of -4.
      New->SetName(u"__Column" + IntToText(ID));
      New->SetDataType(Item->DataType());
      New->SetSubType(Item->SubType());
      New->SetLength(Item->Length());
      New->SetScale(Item->Scale());
      New->SetCollation(Item->Collation());
      Column = static_cast<TQRVColumn*>(Columns.Add(std::move(Obj)));
      if (QliveGeneratedItem(Expression)) {
        Column->SetGenerated(true);
        // The column points into the query's token tree and is not made its owner.
        Column->GenerateExpr()->SetOwnsExprTokens(false);
        Column->GenerateExpr()->SetTokens(Expression);
        TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
        FEvaluator->Initialize(Expression);
      } else {
        // Column references must carry the cursor's column names before the builder turns the
        // expression into text. That text is stored on the item as its constant.
        RenameComputedColumnRefs(Cursor, Expression);
        if (Builder != nullptr) {
          Builder->ClearExpr();
          Builder->BuildExpr(Expression);
          Item->SetTokenConstant(Builder->ExpressionLiteral());
          Builder->ClearExpr();
        }
        Column->SetComputed(true);
        Column->ComputeExpr()->SetOwnsExprTokens(false);
        Column->ComputeExpr()->SetTokens(Expression);
      }
    }
    // Null when the item has no expression, or when it is a column reference whose position lies
    // outside the cursor's columns. Such items get no cursor column.
    if (Column == nullptr) continue;
    std::unique_ptr<TQRVConfigObject> CursorObj = Cursor.CursorColumns().GetNewObject();
    auto* CursorColumn = static_cast<TQRVCursorColumn*>(CursorObj.get());
    // The item's correlation name wins. Without one, the source column's name is used.
    CursorColumn->SetName(Item->CorrelationName().empty() ? Column->Name() : Item->CorrelationName());
    CursorColumn->SetSourceColumn(Column);
    Cursor.CursorColumns().Add(std::move(CursorObj));
  }
  Columns.Validate();
}

// Walks the left, right and argument tokens recursively. Each column reference at an in-range
// position is renamed to the cursor column at that position.
void TQRVQueryManager::RenameComputedColumnRefs(TQRVLocalCursor& Cursor, TQRVExprToken* Token) {
  if (Token == nullptr) return;
  TQRVColumns& Columns = Cursor.Columns();
  if (Token->TokenType() == ttCOLUMNREF && Token->Position() >= 0 && Token->Position() < Columns.Count())
    Token->SetName(Columns.GetColumn(Token->Position())->Name());
  RenameComputedColumnRefs(Cursor, Token->LeftToken());
  RenameComputedColumnRefs(Cursor, Token->RightToken());
  for (int32_t I = 0; I < Token->NumArguments(); ++I) RenameComputedColumnRefs(Cursor, Token->ArgumentTokens(I));
}

// ---------------------------------------------------------------------------
// The cursor's side

void TQRVLocalCursor::SetQueryManager(TQRVQueryManager* Manager) {
  // Relinking the same manager only refreshes its reference to this cursor. It is not forgotten
  // first.
  if (FQueryManager == Manager) {
    if (Manager != nullptr) Manager->SetResultCursorReference(this);
    return;
  }
  // The old manager drops this cursor before the new one is linked.
  if (FQueryManager != nullptr) FQueryManager->ForgetResultCursor(this);
  FQueryManager = Manager;
  if (Manager != nullptr) Manager->SetResultCursorReference(this);
}

void TQRVLocalCursor::RefreshLiveRow(TQRVCursorRow& Row) {
  if (FQueryManager == nullptr || !FQueryManager->LiveResult()) return;
  // Views beneath receive the row before this query's manager does.
  for (TQRVViewManager* Manager : FViewManagers) {
    auto* View = dynamic_cast<TQRVQueryManager*>(Manager->QueryManager());
    if (View != nullptr && View->LiveResult()) View->SetLiveSourceRow(Row);
  }
  // Rows numbered 0 get no generated columns computed.
  const bool Generate = Row.Number() != 0 && Columns().HasGeneratedColumns();
  // The columns a view beneath generates (a derived table's constant) are
  // part of the row the query's own table reference stands on, which the
  // query's generated columns read (a sub-query naming that column): the
  // view's come first, then that row, then the query's.
  const int32_t Own = FQueryManager->LiveColumnIDs();
  // The first pass covers IDs from -1 down to Own + 1, which are the view's columns. With Own at
  // -4 that is -1 to -3. The second pass, after the source row is set, covers -4 and below.
  if (Generate) ComputeGeneratedColumns(Row.Values(), -1, Own + 1);
  FQueryManager->SetLiveSourceRow(Row);
  if (Generate) ComputeGeneratedColumns(Row.Values(), Own, INT32_MIN);
}

// Evaluates each generated column whose negative ID lies within LowestID to HighestID, inclusive,
// with RowValues as the current row. A missing result sets the column to NULL.
void TQRVLocalCursor::ComputeGeneratedColumns(TQRVRowValues& RowValues, int32_t HighestID, int32_t LowestID) {
  TQRVEvaluatorService* Evaluator = FTableManager->Evaluator();
  if (Evaluator == nullptr) return;
  TQRVEvaluatorContextScope Scope(*Evaluator, FTableManager->Context());
  Scope.Context().SetCurrentRowValues(&RowValues);
  TQRVSelectedColumns& Generated = Columns().GeneratedColumns();
  for (int32_t I = 0; I < Generated.Count(); ++I) {
    TQRVColumn* Column = Generated.GetColumn(I);
    // Columns with non-negative IDs are never computed here, whatever the range.
    if (Column->ID() >= 0 || Column->ID() > HighestID || Column->ID() < LowestID || Column->GenerateExpr() == nullptr)
      continue;
    TQRVValue* Target = RowValues.Items(Column->Position());
    TQRVExprToken* Tokens = Column->GenerateExpr()->Tokens();
    if (Target == nullptr || Tokens == nullptr) continue;
    try {
      Evaluator->Evaluate(Tokens);
      // A value that is the target itself was evaluated in place and needs no copy.
      if (TQRVValue* Value = Tokens->Value(); Value != nullptr && Value != Target)
        Target->Assign(*Value);
      else if (Value == nullptr)
        Target->SetNull(true);
    } catch (const EQRVScalarQueryError&) {
      // EQRVScalarQueryError reaches the caller, while every other exception only sets the column
      // to NULL.
      throw;
    } catch (...) {
      // A value the expression cannot give leaves the column NULL rather
      // than making the row unreadable.
      Target->SetNull(true);
    }
  }
}

}  // namespace qrv
