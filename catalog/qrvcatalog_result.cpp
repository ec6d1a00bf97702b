// What the catalog root tells query execution about a bound SELECT (live,
// grouped, distinct, single-row, answerable from an index) and the shapes
// of result tables with their hidden GROUP BY, ORDER BY and DISTINCT
// indexes. The places of a query node are those of sql/qrvexpr_slots.h;
// GROUP BY and ORDER BY items refer to the select item they name through
// a ttSELECTCOLUMNREF (argument 0) whose SourceToken is that item.
#include <algorithm>
#include <memory>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtable_info.h"
#include "catalog/qrvview.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"

namespace qrv {

namespace {

constexpr std::u16string_view DefaultSchemaName = u"Default";
constexpr std::u16string_view GroupByIndexName = u"__GroupBy";
constexpr std::u16string_view OrderByIndexName = u"__OrderBy";
constexpr std::u16string_view DistinctIndexName = u"__Distinct";
// Key columns of the hidden indexes.
constexpr int32_t MaxGroupOrderColumns = 256;
constexpr int32_t MaxDistinctColumns = 128;

// An absent clause counts as zero items, so loops over it do nothing.
int32_t ItemCount(const TQRVExprToken* Clause) { return Clause != nullptr ? Clause->NumArguments() : 0; }

const TQRVExprToken* SelectList(const TQRVExprToken& Query) { return Query.ArgumentTokens(QuerySlot::SelectList); }
const TQRVExprToken* FromClause(const TQRVExprToken& Query) { return Query.ArgumentTokens(QuerySlot::From); }
const TQRVExprToken* FirstFromTable(const TQRVExprToken& Query) {
  const TQRVExprToken* From = FromClause(Query);
  return From != nullptr ? From->ArgumentTokens(0) : nullptr;
}
const TQRVExprToken* ItemExpression(const TQRVExprToken* Item) {
  return Item != nullptr ? Item->ArgumentTokens(SelectColumnSlot::Expression) : nullptr;
}

// Gives the operator of the query's set-operation clause, or toNONE when there is no such clause
// or no query.
TQRVTokenOperator SetOperationOf(const TQRVExprToken* Query) {
  const TQRVExprToken* Clause = Query != nullptr ? Query->ArgumentTokens(QuerySlot::SetOperation) : nullptr;
  return Clause != nullptr ? Clause->TokenOperator() : toNONE;
}

bool IsSetOperation(TQRVTokenOperator Op) {
  return Op == toUNION || Op == toUNIONALL || Op == toEXCEPT || Op == toEXCEPTALL || Op == toINTERSECT ||
         Op == toINTERSECTALL;
}
bool IsDistinctSetOperation(TQRVTokenOperator Op) { return Op == toUNION || Op == toEXCEPT || Op == toINTERSECT; }
// The set operations whose result is kept in a "__Distinct" index: all
// but UNION ALL.
bool IsIndexedSetOperation(TQRVTokenOperator Op) { return IsSetOperation(Op) && Op != toUNIONALL; }

// Only the query and its immediate NextQuery are tested, not queries further along the chain.
bool QueryOrMergedSetOperation(const TQRVExprToken& Query, bool (*Test)(TQRVTokenOperator)) {
  return Test(SetOperationOf(&Query)) || Test(SetOperationOf(Query.ArgumentTokens(QuerySlot::NextQuery)));
}

bool WhereHasCorrelatedQuery(const TQRVExprToken& Query) {
  const TQRVExprToken* Where = Query.ArgumentTokens(QuerySlot::Where);
  return Where != nullptr && ContainsCorrelatedQuery(Where->ArgumentTokens(WhereSlot::Condition));
}

// The name a column reference has in its table: bound through a view, the
// base column's.
const std::u16string& ColumnNameOf(const TQRVExprToken& Reference) {
  // Example: a reference bound through a view column "Total" whose base column is "Amount" gives
  // "Amount".
  return Reference.OriginName().empty() ? Reference.Name() : Reference.OriginName();
}

// The select item a GROUP BY or ORDER BY item refers to; nil when none.
const TQRVExprToken* ReferredSelectItem(const TQRVExprToken& Item) {
  const TQRVExprToken* Expression = Item.ArgumentTokens(SelectColumnRefSlot::Expression);
  if (Expression == nullptr || Expression->TokenType() != ttSELECTCOLUMNREF) return nullptr;
  return Expression->SourceToken();
}

// The column reference a list item stands for: a select item's own
// expression, or that of the select item an ORDER BY item refers to.
const TQRVExprToken* ItemColumnReference(const TQRVExprToken* Item) {
  if (Item == nullptr) return nullptr;
  const TQRVExprToken* Expression = ItemExpression(Item);
  // For an ORDER BY item, the column reference is the referred select item's expression. A select
  // item uses its own expression. Anything other than a column reference gives null.
  if (Item->TokenType() == ttSELECTCOLUMNREF) {
    if (const TQRVExprToken* Selected = ReferredSelectItem(*Item)) Expression = ItemExpression(Selected);
  }
  return Expression != nullptr && Expression->TokenType() == ttCOLUMNREF ? Expression : nullptr;
}

// A clause of a list item: an ORDER BY or GROUP BY item's own at
// ItemSlot, or for a select item the one at ReferenceSlot of its column
// reference; nil without one.
const TQRVExprToken* ItemClause(const TQRVExprToken* Item, int32_t ItemSlot, int32_t ReferenceSlot) {
  if (Item == nullptr) return nullptr;
  // ORDER BY and GROUP BY items carry their own COLLATE and direction. A select item (as in a
  // DISTINCT list) takes them from its column reference's slots instead.
  if (Item->TokenType() == ttSELECTCOLUMNREF) return Item->ArgumentTokens(ItemSlot);
  const TQRVExprToken* Reference = ItemExpression(Item);
  return Reference != nullptr && Reference->TokenType() == ttCOLUMNREF ? Reference->ArgumentTokens(ReferenceSlot)
                                                                        : nullptr;
}

// The collation reference of a list item's COLLATE; nil without one.
const TQRVExprToken* ItemCollation(const TQRVExprToken* Item) {
  const TQRVExprToken* Clause = ItemClause(Item, SelectColumnRefSlot::Collate, ColumnRefSlot::Collate);
  return Clause != nullptr ? Clause->ArgumentTokens(0) : nullptr;
}

bool ItemDescending(const TQRVExprToken* Item) {
  const TQRVExprToken* Clause = ItemClause(Item, SelectColumnRefSlot::Direction, ColumnRefSlot::Direction);
  // With no direction clause the key is ascending.
  return Clause != nullptr && Clause->TokenOperator() == toDESC;
}

TQRVColumn* AddResultColumn(TQRVVirtualTable& Table, std::unique_ptr<TQRVConfigObject> Obj) {
  return static_cast<TQRVColumn*>(Table.Columns().Add(std::move(Obj)));
}

// A result column named and typed after a select item.
std::unique_ptr<TQRVConfigObject> NewItemColumn(TQRVVirtualTable& Table, const TQRVExprToken& Item) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Columns().GetNewObject();
  auto* Column = static_cast<TQRVColumn*>(Obj.get());
  Column->SetName(Item.CorrelationName());
  CopyTypeFields(*Column, Item);
  Column->SetHidden(Item.Hidden());
  return Obj;
}

void AddIndexColumn(TQRVIndex& Index, TQRVColumn* Source, const TQRVExprToken* Collation, bool Descending) {
  std::unique_ptr<TQRVConfigObject> Obj = Index.IndexColumns().GetNewObject();
  auto* Key = static_cast<TQRVIndexColumn*>(Obj.get());
  Key->SetSourceColumn(Source);
  if (Collation != nullptr) Key->SetCollation(Collation->Collation());
  Key->SetDescending(Descending);
  Index.IndexColumns().Add(std::move(Obj));
}

// A hidden ordinary index Fill gives its key columns; with OnlyWithColumns
// an index that got none is dropped.
template <class TFill>
void AddResultIndex(TQRVVirtualTable& Table, std::u16string_view Name, bool OnlyWithColumns, TFill&& Fill) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Indexes().GetNewObject();
  auto* Index = static_cast<TQRVIndex*>(Obj.get());
  Index->SetName(Name);
  Index->SetIndexType(itIndex);
  Index->SetHidden(true);
  Fill(*Index);
  // An index that got no key columns is freed here when OnlyWithColumns is set. An example is a
  // DISTINCT list whose items are all hidden. GROUP BY and ORDER BY indexes are added even when
  // empty.
  if (OnlyWithColumns && Index->IndexColumns().Count() == 0) return;
  // The index page size is fitted only for base tables.
  if (auto* Base = dynamic_cast<TQRVBaseTable*>(&Table)) EnsureIndexPageSize(*Base, *Index);
  Table.Indexes().Add(std::move(Obj));
}

// The shape of a published-updates result.
constexpr TQRVShapeColumn UpdatesColumns[] = {
    {u"TableName", 1, 0, 40, 0, true}, {u"UpdateType", 1, 0, 15, 0, true}, {u"UpdateTimeStamp", 12, 0, 0, 0, false},
    {u"Manifest", 3, 150, 0, 0, true}, {u"KeyData", 3, 150, 0, 0, true},  {u"RowData", 3, 150, 0, 0, true},
};
constexpr TQRVShapeIndex UpdatesIndexes[] = {
    {u"TableName", u"TableName"}, {u"UpdateType", u"UpdateType"}, {u"UpdateTimeStamp", u"UpdateTimeStamp"}};
constexpr TQRVTableShape UpdatesShape{u"", UpdatesColumns, UpdatesIndexes};

}  // namespace

// ---------------------------------------------------------------------------
// The source of a live result

TQRVVirtualTable* TQRVCatalog::FindLiveSourceTable(const TQRVExprToken& QueryToken, bool ResolveViews) {
  // The scope spans the whole loop, so every view followed counts toward the nesting limit (error
  // 902).
  TQRVViewNestingScope Nesting;
  TQRVCatalog* Catalog = this;
  const TQRVExprToken* Query = &QueryToken;
  for (;;) {
    const TQRVExprToken* First = FirstFromTable(*Query);
    if (First == nullptr) return nullptr;
    // A database qualifier on the FROM table switches the search to that database's catalog,
    // loading it when it is not attached yet.
    if (!First->DatabaseName().empty()) Catalog = FindDatabaseCatalog(Catalog->Config(), First->DatabaseName(), true);
    TQRVSchema* Schema = Catalog->FindSchema(*First, true);
    // No user is passed, so the table is found without a visibility check.
    TQRVVirtualTable* Table = Catalog->FindVirtualTable(*Schema, First->Name(), nullptr, true, true);
    auto* View = dynamic_cast<TQRVView*>(Table);
    if (!ResolveViews || View == nullptr) return Table;
    View->Compile();
    // A view whose query is not there to read is as far as the walk goes.
    if (!View->Updateable() || View->Definition().Tokens() == nullptr) return Table;
    Nesting.Enter(*View);
    Query = View->Definition().Tokens();
    // Names in the view's query are resolved in the view's own catalog when it has one.
    if (View->Catalog() != nullptr) Catalog = View->Catalog();
  }
}

// ---------------------------------------------------------------------------
// Query properties

bool TQRVCatalog::ReturnsNoTableResult(const TQRVExprToken& QueryToken) const {
  return FromClause(QueryToken) == nullptr;
}

bool TQRVCatalog::ReturnsParamsResult(const TQRVExprToken& QueryToken) const {
  return QueryToken.ArgumentTokens(QuerySlot::Into) != nullptr;
}

bool TQRVCatalog::ReturnsGroupedResult(const TQRVExprToken& QueryToken) const {
  return QueryToken.ArgumentTokens(QuerySlot::GroupBy) != nullptr;
}

bool TQRVCatalog::ReturnsOrderedResult(const TQRVExprToken& QueryToken) const {
  return QueryToken.ArgumentTokens(QuerySlot::OrderBy) != nullptr;
}

bool TQRVCatalog::ReturnsMergedResult(const TQRVExprToken& QueryToken) const {
  return QueryToken.ArgumentTokens(QuerySlot::NextQuery) != nullptr;
}

bool TQRVCatalog::ReturnsMergedInputResult(const TQRVExprToken& QueryToken) const {
  return IsSetOperation(SetOperationOf(&QueryToken));
}

bool TQRVCatalog::ReturnsDistinctResult(const TQRVExprToken& QueryToken) const {
  const TQRVExprToken* List = SelectList(QueryToken);
  // The result is distinct for a DISTINCT select list, or for UNION, EXCEPT or INTERSECT without
  // ALL in this query or the next one.
  return (List != nullptr && List->TokenOperator() == toDISTINCT) ||
         QueryOrMergedSetOperation(QueryToken, IsDistinctSetOperation);
}

// The result is one row when at least one item holds an aggregate and no other item refers to a
// column. Examples: "SELECT COUNT(*), 1" is true, "SELECT COUNT(*), Name" is false, and "SELECT 1"
// or an empty list is false.
bool TQRVCatalog::ReturnsSingleRowResult(const TQRVExprToken& QueryToken) const {
  const TQRVExprToken* List = SelectList(QueryToken);
  bool Aggregates = false;
  for (int32_t I = 0; I < ItemCount(List); ++I) {
    const TQRVExprToken* Expression = ItemExpression(List->ArgumentTokens(I));
    if (ContainsAggregate(Expression))
      Aggregates = true;
    else if (ContainsColumnRef(Expression))
      return false;
  }
  return Aggregates;
}

bool TQRVCatalog::ReturnsRangedResult(const TQRVExprToken& QueryToken) const {
  return FindQueryOption(&QueryToken, toRANGE) != nullptr;
}

bool TQRVCatalog::ReturnsFunctionResult(const TQRVExprToken& QueryToken) {
  const TQRVExprToken* List = SelectList(QueryToken);
  // The query needs exactly one select item and exactly one FROM table.
  if (ItemCount(List) != 1 || ItemCount(FromClause(QueryToken)) != 1) return false;
  const TQRVExprToken* Function = ItemExpression(List->ArgumentTokens(0));
  if (Function == nullptr || Function->TokenType() != ttFUNCREF) return false;
  const TQRVExprToken* Argument = Function->ArgumentTokens(0);
  if (Argument == nullptr || Argument->TokenType() != ttCOLUMNREF || WhereHasCorrelatedQuery(QueryToken)) return false;
  const bool Star = Argument->Name() == u"*";
  // COUNT qualifies only over "*". MIN or MAX qualifies only over a named column that an index of
  // the source table (followed through views) covers. Examples: MAX(ID) with an index on ID is
  // true; COUNT(ID) is false.
  if (Function->TokenOperator() == toCOUNT) return Star;
  if ((Function->TokenOperator() != toMIN && Function->TokenOperator() != toMAX) || Star) return false;
  TQRVVirtualTable* Source = FindLiveSourceTable(QueryToken, true);
  return Source != nullptr && Source->Indexes().GetIndexNumberForToken(*Argument) != -1;
}

bool TQRVCatalog::IndexMatchesColumns(const TQRVExprToken& /*QueryToken*/, TQRVColumns& Columns,
                                      const TQRVExprToken* ListToken, TQRVIndex& Index) {
  TQRVIndexColumns& Keys = Index.IndexColumns();
  for (int32_t I = 0; I < ItemCount(ListToken); ++I) {
    const TQRVExprToken* Item = ListToken->ArgumentTokens(I);
    const TQRVExprToken* Reference = ItemColumnReference(Item);
    if (Reference == nullptr || I >= Keys.Count()) return false;
    TQRVIndexColumn* Key = Keys.GetIndexColumn(I);
    const std::u16string& Name = ColumnNameOf(*Reference);
    TQRVColumn* Source = Key->PeekSourceColumn();
    if (Source == nullptr || !TextEqualsNoCase(Source->Name(), Name)) return false;
    if (const TQRVExprToken* Collation = ItemCollation(Item)) {
      if (Key->Collation() != Collation->Collation()) return false;
    } else {
      // Without COLLATE, the key must carry the table column's own collation. A name not found in
      // Columns fails the match.
      auto* TableColumn = static_cast<TQRVColumn*>(Columns.FindByName(Name, false));
      if (TableColumn == nullptr || Key->Collation() != TableColumn->Collation()) return false;
    }
    if (Key->Descending() != ItemDescending(Item)) return false;
  }
  return true;
}

bool TQRVCatalog::ReturnsLiveResult(const TQRVExprToken& QueryToken, int32_t& LiveIndex) {
  LiveIndex = -1;
  TQRVVirtualTable* Table = FindLiveSourceTable(QueryToken, true);
  if (Table == nullptr) return false;
  // Set operations, more than one FROM table, GROUP BY and a merged next query each rule out a
  // live result.
  if (SetOperationOf(&QueryToken) != toNONE || ItemCount(FromClause(QueryToken)) != 1 ||
      ReturnsGroupedResult(QueryToken) || ReturnsMergedResult(QueryToken))
    return false;
  const TQRVExprToken* List = SelectList(QueryToken);
  // An IN sub-query is searched by its first column.
  const TQRVExprToken* Upper = QueryToken.UpperToken();
  // An IN or NOT IN sub-query is searched by its first column, so that item must be a plain column
  // reference.
  if ((QueryToken.TokenOperator() == toCORRELATED || QueryToken.TokenOperator() == toUNCORRELATED) &&
      Upper != nullptr && (Upper->TokenOperator() == toIN || Upper->TokenOperator() == toNOTIN)) {
    const TQRVExprToken* First = ItemExpression(List != nullptr ? List->ArgumentTokens(0) : nullptr);
    if (First == nullptr || First->TokenType() != ttCOLUMNREF) return false;
  }
  TQRVIndexes& Indexes = Table->Indexes();
  const bool Distinct = List != nullptr && List->TokenOperator() == toDISTINCT;
  // With DISTINCT, a live result needs a primary key with exactly as many key columns as there are
  // select items, matching them in order. LiveIndex becomes that index's number.
  if (Distinct) {
    for (int32_t I = 0; I < Indexes.Count() && LiveIndex < 0; ++I) {
      TQRVIndex* Index = Indexes.GetIndex(I);
      if (Index->IndexType() == itPrimaryKey && Index->IndexColumns().Count() == ItemCount(List) &&
          IndexMatchesColumns(QueryToken, Table->Columns(), List, *Index))
        LiveIndex = I;
    }
    if (LiveIndex < 0) return false;
  }
  for (int32_t I = 0; I < ItemCount(List); ++I) {
    const TQRVExprToken* Expression = ItemExpression(List->ArgumentTokens(I));
    // An aggregate or an outer column reference in any select item rules out a live result.
    if (ContainsAggregate(Expression) || ContainsOuterColumnRef(Expression)) {
      LiveIndex = -1;
      return false;
    }
  }
  if (WhereHasCorrelatedQuery(QueryToken)) {
    LiveIndex = -1;
    return false;
  }
  // ORDER BY replaces any DISTINCT choice with the first non-text index that matches the ORDER BY
  // list. With no match there is no live result, even if DISTINCT had found a key.
  if (const TQRVExprToken* OrderBy = QueryToken.ArgumentTokens(QuerySlot::OrderBy)) {
    LiveIndex = -1;
    for (int32_t I = 0; I < Indexes.Count() && LiveIndex < 0; ++I) {
      TQRVIndex* Index = Indexes.GetIndex(I);
      if (Index->IndexType() != itTextIndex && IndexMatchesColumns(QueryToken, Table->Columns(), OrderBy, *Index))
        LiveIndex = I;
    }
    return LiveIndex >= 0;
  }
  // Without DISTINCT, the live index is the primary key, or 0 when there is none (a -1 from the
  // search becomes 0). With DISTINCT, the key found above stays.
  if (!Distinct) LiveIndex = std::max(Indexes.GetIndexNumberForType(itPrimaryKey), 0);
  return true;
}

// ---------------------------------------------------------------------------
// Result tables

void TQRVCatalog::BuildResultIndex(TQRVColumns& ColumnsToUse, TQRVIndex& IndexToUse, int32_t MaxColumns,
                                   const TQRVExprToken* TokensToUse) {
  // Result column 0 is the system column "__RowID", so a select item maps to column I + 1. An
  // ORDER BY or GROUP BY item maps to its referred select item's Position() + 1, and an item that
  // refers to nothing is skipped. Example: an ORDER BY item referring to the select item at
  // Position 2 keys result column 3.
  for (int32_t I = 0; I < ItemCount(TokensToUse) && I < MaxColumns; ++I) {
    const TQRVExprToken* Item = TokensToUse->ArgumentTokens(I);
    if (Item == nullptr || Item->Hidden()) continue;
    int32_t ResultColumn = -1;
    if (Item->TokenType() == ttSELECTCOLUMN) {
      ResultColumn = I + 1;
    } else if (const TQRVExprToken* Selected = ReferredSelectItem(*Item)) {
      ResultColumn = Selected->Position() + 1;
    }
    // An item that maps outside the result's columns is skipped.
    if (ResultColumn < 1 || ResultColumn >= ColumnsToUse.Count()) continue;
    AddIndexColumn(IndexToUse, ColumnsToUse.GetColumn(ResultColumn), ItemCollation(Item), ItemDescending(Item));
  }
}

void TQRVCatalog::BuildDefaultResultIndex(const TQRVExprToken& QueryToken, TQRVColumns& ColumnsToUse,
                                          const TQRVExprToken* TokensToUse, TQRVIndex& IndexToUse) {
  TQRVVirtualTable* Source = FindLiveSourceTable(QueryToken, true);
  const TQRVExprToken* First = FirstFromTable(QueryToken);
  if (Source != nullptr && First != nullptr) {
    TQRVIndexes& Indexes = Source->Indexes();
    int32_t KeyNumber = Indexes.GetIndexNumberForType(itPrimaryKey);
    // The source's primary key is used, else its first index; a source with no indexes gives no
    // key.
    if (KeyNumber < 0 && Indexes.Count() > 0) KeyNumber = 0;
    TQRVIndex* Key = KeyNumber >= 0 ? Indexes.GetIndex(KeyNumber) : nullptr;
    for (int32_t I = 0; Key != nullptr && I < ItemCount(TokensToUse); ++I) {
      const TQRVExprToken* Item = TokensToUse->ArgumentTokens(I);
      const TQRVExprToken* Reference = ItemExpression(Item);
      // Only visible column references bound to the first FROM table count, and only when their
      // result column exists.
      if (Item == nullptr || Item->Hidden() || Reference == nullptr || Reference->TokenType() != ttCOLUMNREF ||
          Reference->SourceToken() != First || I + 1 >= ColumnsToUse.Count())
        continue;
      TQRVIndexColumns& KeyColumns = Key->IndexColumns();
      for (int32_t K = 0; K < KeyColumns.Count(); ++K) {
        TQRVColumn* KeySource = KeyColumns.GetIndexColumn(K)->PeekSourceColumn();
        if (KeySource == nullptr || !TextEqualsNoCase(KeySource->Name(), ColumnNameOf(*Reference))) continue;
        // Keys follow select-list order, not key order, and take the key column's direction.
        // Example: with key (ID descending) and "SELECT Name, ID", result column 2 is keyed
        // descending.
        AddIndexColumn(IndexToUse, ColumnsToUse.GetColumn(I + 1), nullptr, KeyColumns.GetIndexColumn(K)->Descending());
        break;
      }
    }
  }
  // When nothing matched, the order falls back to column 0 ("__RowID"), ascending.
  if (IndexToUse.IndexColumns().Count() == 0 && ColumnsToUse.Count() > 0)
    AddIndexColumn(IndexToUse, ColumnsToUse.GetColumn(0), nullptr, false);
}

void TQRVCatalog::BuildResultTable(const TQRVExprToken& QueryToken, TQRVVirtualTable& TableToUse,
                                   bool IncludePrimaryKey, bool IncludeColumnOrigins) {
  TableToUse.CreateSystemColumns();
  const TQRVExprToken* List = SelectList(QueryToken);
  for (int32_t I = 0; I < ItemCount(List); ++I) {
    const TQRVExprToken& Item = *List->ArgumentTokens(I);
    std::unique_ptr<TQRVConfigObject> Obj = NewItemColumn(TableToUse, Item);
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    const TQRVExprToken* Reference = ItemExpression(&Item);
    const bool IsReference = Reference != nullptr && Reference->TokenType() == ttCOLUMNREF;
    if (IsReference) Column->SetDescription(Reference->CorrelationDescription());
    // The origin is taken from the reference's own FROM table, else from the first FROM table.
    const TQRVExprToken* Source = IsReference && Reference->SourceToken() != nullptr ? Reference->SourceToken()
                                                                                      : FirstFromTable(QueryToken);
    const bool WithOrigin = IncludeColumnOrigins && IsReference && Source != nullptr;
    if (WithOrigin)
      Column->SetOrigin(BuildQualifiedName(Source->DatabaseName(), Source->SourceName(), Source->Name(),
                                           Reference->Name(), DefaultSchemaName));
    AddResultColumn(TableToUse, std::move(Obj));
    // The origin constraint info is set only after Add, once the column belongs to the table.
    if (WithOrigin) Column->SetOriginConstraintInfo(&TableToUse);
  }
  TQRVColumns& Columns = TableToUse.Columns();
  const TQRVExprToken* GroupBy = QueryToken.ArgumentTokens(QuerySlot::GroupBy);
  const TQRVExprToken* OrderBy = QueryToken.ArgumentTokens(QuerySlot::OrderBy);
  const bool SetIndexed = QueryOrMergedSetOperation(QueryToken, IsIndexedSetOperation);
  auto FromList = [&](int32_t MaxColumns, const TQRVExprToken* Tokens) {
    return [&, MaxColumns, Tokens](TQRVIndex& Index) { BuildResultIndex(Columns, Index, MaxColumns, Tokens); };
  };
  // With GROUP BY, a DISTINCT select list alone adds no "__Distinct" index; only a set operation
  // does. Without GROUP BY there is always an "__OrderBy" index, built from ORDER BY or from the
  // default order.
  if (GroupBy != nullptr) {
    AddResultIndex(TableToUse, GroupByIndexName, false, FromList(MaxGroupOrderColumns, GroupBy));
    if (OrderBy != nullptr)
      AddResultIndex(TableToUse, OrderByIndexName, false, FromList(MaxGroupOrderColumns, OrderBy));
    if (SetIndexed) AddResultIndex(TableToUse, DistinctIndexName, true, FromList(MaxDistinctColumns, List));
  } else {
    if ((List != nullptr && List->TokenOperator() == toDISTINCT) || SetIndexed)
      AddResultIndex(TableToUse, DistinctIndexName, true, FromList(MaxDistinctColumns, List));
    if (OrderBy != nullptr) {
      AddResultIndex(TableToUse, OrderByIndexName, false, FromList(MaxGroupOrderColumns, OrderBy));
    } else {
      AddResultIndex(TableToUse, OrderByIndexName, false, [&](TQRVIndex& Index) {
        BuildDefaultResultIndex(QueryToken, Columns, List, Index);
      });
    }
  }
  // The primary-key constraint is checked only for base tables, and only when asked.
  if (auto* Base = dynamic_cast<TQRVBaseTable*>(&TableToUse); Base != nullptr && IncludePrimaryKey)
    Base->CheckForPrimaryKeyConstraint();
  // The table is validated last, once every column and index is in place.
  TableToUse.Validate();
}

void TQRVCatalog::BuildLiveResultTable(const TQRVExprToken& QueryToken, TQRVVirtualTable& TableToUse) {
  TableToUse.CreateSystemColumns();
  // Views are not followed, so the columns come from the FROM table or view as named.
  TQRVVirtualTable* Source = FindLiveSourceTable(QueryToken, false);
  const TQRVExprToken* First = FirstFromTable(QueryToken);
  const TQRVExprToken* List = SelectList(QueryToken);
  for (int32_t I = 0; I < ItemCount(List); ++I) {
    const TQRVExprToken& Item = *List->ArgumentTokens(I);
    const TQRVExprToken* Reference = ItemExpression(&Item);
    std::unique_ptr<TQRVConfigObject> Obj = NewItemColumn(TableToUse, Item);
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    // Computed items, or any item when there is no source, keep the select item's own type.
    if (Reference == nullptr || Reference->TokenType() != ttCOLUMNREF || Source == nullptr) {
      AddResultColumn(TableToUse, std::move(Obj));
      continue;
    }
    auto* SourceColumn = static_cast<TQRVColumn*>(Source->Columns().FindByName(Reference->Name(), true));
    // A select item over a hidden source column adds no result column, and Obj is freed.
    if (SourceColumn->Hidden()) continue;
    Column->SetDescription(SourceColumn->Description());
    CopyTypeFields(*Column, *SourceColumn);
    // A source in another database is named with it, so that the origin
    // leads there and not to a table of the same name here.
    const TQRVConfigObject* Schema = Source->SchemaObject();
    Column->SetOrigin(BuildQualifiedName(First != nullptr ? First->DatabaseName() : u"",
                                         Schema != nullptr ? Schema->Name() : u"", Source->Name(),
                                         SourceColumn->Name(), DefaultSchemaName));
    AddResultColumn(TableToUse, std::move(Obj));
    // As in BuildResultTable, the origin constraint info waits until the column is in the table.
    Column->SetOriginConstraintInfo(&TableToUse);
  }
  TableToUse.Validate();
}

void TQRVCatalog::BuildUpdatesTable(TQRVBaseTable& TableToUse) {
  TableToUse.CreateSystemColumns();
  // The system columns and system constraint come before the shape's columns and indexes.
  TableToUse.CreateSystemConstraint(false);
  AddShapeColumnsAndIndexes(UpdatesShape, TableToUse);
}

void TQRVCatalog::SetLiveOriginPositions(TQRVView& View, int32_t& Count) {
  const TQRVExprToken* Query = View.Definition().Tokens();
  // Only updateable views with query tokens are numbered; anything else leaves Count unchanged.
  if (!View.Updateable() || Query == nullptr) return;
  TQRVCatalog* Catalog = View.Catalog() != nullptr ? View.Catalog() : this;
  TQRVVirtualTable* Source = Catalog->FindLiveSourceTable(*Query, false);
  if (Source == nullptr) return;
  auto* SourceView = dynamic_cast<TQRVView*>(Source);
  // The source view compiles before Updateable and its columns are read, so both are current.
  if (SourceView != nullptr) SourceView->Compile();
  if (SourceView != nullptr && SourceView->Updateable()) {
    TQRVViewNestingScope Nesting;
    Nesting.Enter(*SourceView);
    (SourceView->Catalog() != nullptr ? SourceView->Catalog() : Catalog)->SetLiveOriginPositions(*SourceView, Count);
  } else {
    // At the bottom of the chain, Count is replaced by the non-view source's column count, system
    // columns included.
    Count = Source->Columns().Count();
  }
  const TQRVExprToken* List = SelectList(*Query);
  TQRVColumns& Columns = View.Columns();
  for (int32_t I = 0; I < ItemCount(List); ++I) {
    const TQRVExprToken* Item = List->ArgumentTokens(I);
    const TQRVExprToken* Expression = ItemExpression(Item);
    if (Item == nullptr || Item->Hidden() || (Expression != nullptr && Expression->TokenType() == ttCOLUMNREF))
      continue;
    // Example: a source with 5 columns and a view selecting "A, B, A+B, A*2" gives view column 3
    // origin position 5 and column 4 origin position 6, leaving Count at 7 for a view above.
    // Hidden items and column references are skipped and not counted.
    if (I + 1 < Columns.Count()) Columns.GetColumn(I + 1)->SetOriginPosition(Count);
    ++Count;
  }
}

}  // namespace qrv
