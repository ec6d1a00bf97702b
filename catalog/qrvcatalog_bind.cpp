// Name binding of the catalog root: what the catalog expressions ask when
// the validator meets a table, column, routine or collation name, and the
// temporary views that derived tables become.
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvdatatype.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvview.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"

namespace qrv {

namespace {

// The trigger rows: a column qualified by one belongs to the trigger's table.
constexpr std::u16string_view OldRowName = u"OldRow";
constexpr std::u16string_view NewRowName = u"NewRow";

// Frees a whole token tree through FreeTokenTree, so an item built in ExpandAllColumns or
// AddTableColumns is freed together with its arguments if binding throws before the list takes it
// over.
struct TTreeDeleter {
  void operator()(TQRVExprToken* T) const { FreeTokenTree(T); }
};
using TOwnedToken = std::unique_ptr<TQRVExprToken, TTreeDeleter>;

// Returns the view only when Table is an updateable view. A base table, any other non-view, or a
// view that is not updateable gives null, and that ends the walk in ResolveColumn.
TQRVView* UpdateableView(TQRVVirtualTable* Table) {
  auto* View = dynamic_cast<TQRVView*>(Table);
  return View != nullptr && View->Updateable() ? View : nullptr;
}

// The column a reference to Name in Table stands for. Through updateable
// views it is the base column, each view on the way compiled first so
// that its columns are current; compiling may rebuild a view's columns,
// so a column is looked up only once its view has compiled.
TQRVColumn* ResolveColumn(TQRVVirtualTable& Table, std::u16string_view Name, bool& ThroughView) {
  ThroughView = false;
  // The scope lasts for the whole walk, so every view passed on the way counts toward the same
  // nesting limit.
  TQRVViewNestingScope Nesting;
  TQRVVirtualTable* Current = &Table;
  TQRVCatalog* Catalog = Table.Catalog();
  // The name is copied because each view step replaces it with the origin column's name, which may
  // differ from the view column's name.
  std::u16string ColumnName(Name);
  for (;;) {
    TQRVView* View = UpdateableView(Current);
    // The walk ends at anything that is not an updateable view. There the name is looked up with
    // raising on, so a missing column raises here.
    if (View == nullptr) return static_cast<TQRVColumn*>(Current->Columns().FindByName(ColumnName, true));
    ThroughView = true;
    Nesting.Enter(*View);
    View->Compile();
    auto* Column = static_cast<TQRVColumn*>(View->Columns().FindByName(ColumnName, true));
    TQRVVirtualTable* Next = nullptr;
    // OriginStep gives the column one level down and the table that holds it. Example: view V's
    // column "Total" reads table T's column "Amount"; Origin is T.Amount and Next is T, so the
    // next pass searches T for "Amount".
    TQRVColumn* Origin = Column->OriginStep(Catalog, Next);
    // A computed column of a live view has no origin: it is its own base.
    if (Origin == nullptr || Next == nullptr) return Column;
    Current = Next;
    ColumnName = Origin->Name();
  }
}

// Binds a column reference to the column Name of Table.
void BindColumnToken(TQRVExprToken& Token, TQRVVirtualTable& Table, std::u16string_view Name) {
  // ThroughView is set once at least one updateable view was crossed. Only then does the token
  // record the base column's name as its origin name, which ColumnNameOf in the result code reads
  // back.
  bool ThroughView = false;
  TQRVColumn* Column = ResolveColumn(Table, Name, ThroughView);
  if (ThroughView) Token.SetOriginName(Column->Name());
  // A nonzero OriginPosition (set by SetLiveOriginPositions for computed columns of updateable
  // views) wins over Position. Example: a computed view column numbered 7 binds at 7, while a
  // plain base column binds at its own Position.
  Token.SetPosition(Column->OriginPosition() != 0 ? Column->OriginPosition() : Column->Position());
  Token.SetCorrelationDescription(Column->Description());
  CopyTypeFields(Token, *Column);
}

// The names of Table's visible columns, taken before any binding can
// compile (and so rebuild) a view's columns.
std::vector<std::u16string> VisibleColumnNames(TQRVVirtualTable& Table) {
  std::vector<std::u16string> Names;
  TQRVColumns& Columns = Table.Columns();
  for (int32_t I = 0; I < Columns.Count(); ++I)
    if (!Columns.GetColumn(I)->Hidden()) Names.push_back(Columns.GetColumn(I)->Name());
  return Names;
}

std::unique_ptr<TQRVExprToken> ParamToken(TQRVRoutine* Routine, int32_t Index) {
  // Gives null for a missing routine or an Index outside 0..Count-1. For example, Index 2 of a
  // routine with two parameters gives null.
  if (Routine == nullptr || Index < 0 || Index >= Routine->Params().Count()) return nullptr;
  TQRVRoutineParam* Param = Routine->Params().GetParam(Index);
  auto Token = std::make_unique<TQRVExprToken>();
  Token->SetPosition(Param->Position());
  CopyTypeFields(*Token, *Param);
  return Token;
}

}  // namespace

// ---------------------------------------------------------------------------
// Databases

TQRVCatalog* FindDatabaseCatalog(TQRVConfig* Config, std::u16string_view DatabaseName, bool Load) {
  // Without a configuration there are no databases, so this raises the same 401 a missing database
  // name would.
  if (Config == nullptr) throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"database", DatabaseName}));
  auto* Database = static_cast<TQRVDatabaseContainer*>(Config->Databases().FindByName(DatabaseName, true));
  if (Database->Catalog() == nullptr && Load) {
    // The session attaches the catalog when it reads it; the bracket is
    // closed at once, the catalog stays attached.
    Config->DoBeginReadCatalog(*Database);
    Config->DoEndReadCatalog(*Database);
  }
  // The catalog is still absent when Load is false or the read attached none. Raising here means
  // callers never receive null.
  if (Database->Catalog() == nullptr) Database->RaiseCatalogNotReadError();
  return Database->Catalog();
}

// ---------------------------------------------------------------------------
// Finding what a reference names

TQRVSchema* TQRVCatalog::FindSchema(const TQRVExprToken& Token, bool RaiseException) const {
  // An unqualified token needs no lookup, so RaiseException does not matter here.
  if (Token.SourceName().empty()) return FDefaultSchema;
  // A null user means the schema is found without a visibility check.
  return static_cast<TQRVSchema*>(FSchemas->FindByName(Token.SourceName(), nullptr, RaiseException));
}

TQRVVirtualTable* TQRVCatalog::FindReferenceTable(const TQRVExprToken& Token, TQRVUser* EffectiveUser,
                                                  TQRVConfigObject* CurrentTable,
                                                  std::u16string_view DefaultSchemaName,
                                                  std::u16string_view DefaultTableName, bool IncludeTemporary) {
  // A column reference bound to a FROM table carries that FROM token as its SourceToken. The table
  // is found from that token's own qualifier and name, and CurrentTable and the defaults are
  // ignored.
  if (const TQRVExprToken* Source = Token.SourceToken(); Source != nullptr && Token.TokenType() == ttCOLUMNREF) {
    TQRVSchema* Schema = FindSchema(*Source, true);
    return FindVirtualTable(*Schema, Source->Name(), EffectiveUser, true, IncludeTemporary);
  }
  if (Token.SourceName().empty()) {
    // A CurrentTable that is not a virtual table is passed over, and the lookup falls through to
    // the defaults.
    if (auto* Current = dynamic_cast<TQRVVirtualTable*>(CurrentTable)) return Current;
  }
  TQRVSchema* Schema = DefaultSchemaName.empty()
                           ? FDefaultSchema
                           : static_cast<TQRVSchema*>(FSchemas->TQRVConfigObjects::FindByName(DefaultSchemaName, true));
  std::u16string_view TableName = Token.SourceName();
  // Example: with DefaultTableName "Orders", both "NewRow.Amount" and a bare "Amount" (when there
  // is no CurrentTable) are looked up in Orders.
  if (TableName.empty() || TextEqualsNoCase(TableName, OldRowName) || TextEqualsNoCase(TableName, NewRowName))
    TableName = DefaultTableName;
  return FindVirtualTable(*Schema, TableName, EffectiveUser, true, IncludeTemporary);
}

// ---------------------------------------------------------------------------
// Binding

void TQRVCatalog::BindReference(TQRVExprToken& Token, TQRVTokenType TokenType, TQRVUser* EffectiveUser,
                                TQRVConfigObject* CurrentTable, std::u16string_view DefaultSchemaName,
                                std::u16string_view DefaultTableName) {
  switch (TokenType) {
    case ttCOLLATIONREF:
      // The collation's base name is resolved to its configuration ID. A catalog without a
      // configuration raises 401, as a missing collation does.
      BindCollationToken(Token, [this](const std::u16string& Base) {
        if (Config() == nullptr) throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"collation", Base}));
        return Config()->Collations().FindByName(Base, true)->ID();
      });
      return;
    case ttCOLUMNREF: {
      TQRVVirtualTable* Table =
          FindReferenceTable(Token, EffectiveUser, CurrentTable, DefaultSchemaName, DefaultTableName, true);
      BindColumnToken(Token, *Table, Token.Name());
      return;
    }
    case ttFUNCREF: {
      TQRVSchema* Schema = FindSchema(Token, true);
      // The lookup refuses functions EffectiveUser may not see. The token takes the function's
      // result type and its position.
      auto* Function = static_cast<TQRVFunction*>(Schema->Functions().FindByName(Token.Name(), EffectiveUser, true));
      CopyTypeFields(Token, Function->ResultParam());
      Token.SetPosition(Function->Position());
      return;
    }
    case ttPROCREF: {
      TQRVSchema* Schema = FindSchema(Token, true);
      // A procedure reference is only checked for existence and visibility; the token itself is
      // left unchanged.
      Schema->Procedures().FindByName(Token.Name(), EffectiveUser, true);
      return;
    }
    case ttROWCOLUMNREF: {
      auto* Current = dynamic_cast<TQRVVirtualTable*>(CurrentTable);
      // Temporary tables are searched only when the current table is session-temporary, or when
      // there is no current virtual table at all.
      const bool IncludeTemporary = Current != nullptr ? Current->TemporaryForSession() : true;
      TQRVVirtualTable* Table = FindReferenceTable(Token, EffectiveUser, CurrentTable, DefaultSchemaName,
                                                   DefaultTableName, IncludeTemporary);
      // A row column is looked up in the table's own columns, not through views, and the token
      // takes Position rather than OriginPosition.
      auto* Column = static_cast<TQRVColumn*>(Table->Columns().FindByName(Token.Name(), true));
      Token.SetPosition(Column->Position());
      CopyTypeFields(Token, *Column);
      return;
    }
    case ttTABLEREF: {
      TQRVSchema* Schema = FindSchema(Token, true);
      if (Token.TokenOperator() != toDERIVED) {
        FindVirtualTable(*Schema, Token.Name(), EffectiveUser, true, true);
        return;
      }
      // A nonzero ID means this derived table is already bound to a temporary view. Binding it
      // again creates no second view.
      if (Token.ID() != 0) return;
      TQRVTemporaryViews& Views = Schema->TemporaryViews();
      std::unique_ptr<TQRVConfigObject> Obj = Views.GetNewObject(EffectiveUser);
      auto* View = static_cast<TQRVView*>(Obj.get());
      // Temporary before the definition takes the tree: the tree stays the
      // statement's.
      View->SetTemporary(true);
      View->SetName(Views.GetUniqueName(Token.Name()));
      View->SetInternalName(Token.Name());
      View->GrantOwnerPrivileges();
      View->Definition().SetTokens(Token.ArgumentTokens(TableRefSlot::DerivedQuery));
      // The view compiles before Add. If compiling throws, Obj still owns the view and frees it,
      // and the schema's temporary views are untouched.
      View->Compile();
      Views.Add(std::move(Obj));
      // The old ID and name are kept so the catch block can restore them.
      const int32_t OldID = Token.ID();
      const std::u16string OldName = Token.Name();
      Token.SetID(View->ID());
      Token.SetName(View->Name());
      try {
        DoAddTemporaryView(*View);
      } catch (...) {
        // The token must not name a view that is gone, and no freed view
        // may stay among the temporary views.
        Token.SetID(OldID);
        Token.SetName(OldName);
        // Removed owns the view and frees it as the block unwinds, before the rethrow.
        std::unique_ptr<TQRVConfigObject> Removed = Views.Remove(View);
        throw;
      }
      return;
    }
    default:
      return;
  }
}

void TQRVCatalog::ReleaseDerivedTable(const TQRVExprToken& Token, TQRVUser* /*EffectiveUser*/) {
  // Only bound derived tables are released. An ID of 0 means the table was never bound, or its
  // binding was undone after a failed add.
  if (Token.TokenType() != ttTABLEREF || Token.TokenOperator() != toDERIVED || Token.ID() == 0) return;
  TQRVSchema* Schema = FindSchema(Token, true);
  // The lookup does not raise, so a view already removed is simply not found and nothing happens.
  if (auto* View = static_cast<TQRVView*>(Schema->TemporaryViews().FindByName(Token.Name(), false)))
    DoRemoveTemporaryView(*View);
}

void TQRVCatalog::DoAddTemporaryView(TQRVView& View) {
  if (FOnAddTemporaryView) FOnAddTemporaryView(&View);
}

void TQRVCatalog::DoRemoveTemporaryView(TQRVView& View) {
  if (FOnRemoveTemporaryView) {
    // The handler gets a local pointer, so clearing it does not affect the View reference.
    TQRVView* Handed = &View;
    FOnRemoveTemporaryView(Handed);
    return;
  }
  // A view whose parent is not a temporary-view list is left where it is.
  if (auto* Views = dynamic_cast<TQRVTemporaryViews*>(View.Parent())) Views->Remove(&View).reset();
}

std::unique_ptr<TQRVExprToken> TQRVCatalog::GetFunctionParam(std::u16string_view Name, int32_t Index) const {
  // Only the Default schema is searched, with no user check and no raising; any qualifier the
  // caller had is ignored.
  return ParamToken(static_cast<TQRVRoutine*>(FDefaultSchema->Functions().FindByName(Name, false)), Index);
}

std::unique_ptr<TQRVExprToken> TQRVCatalog::GetProcedureParam(std::u16string_view Name, int32_t Index) const {
  return ParamToken(static_cast<TQRVRoutine*>(FDefaultSchema->Procedures().FindByName(Name, false)), Index);
}

bool TQRVCatalog::TableHasColumn(const TQRVExprToken& TableToken, const TQRVExprToken& ColumnToken,
                                 TQRVUser* EffectiveUser) const {
  if (ColumnToken.TokenType() != ttCOLUMNREF) return false;
  // The validator asks table after table; an unknown schema or table is
  // just not the one that has the column.
  try {
    TQRVSchema* Schema = FindSchema(TableToken, false);
    if (Schema == nullptr) return false;
    // Neither find raises. The catch block covers exceptions raised by other steps, such as
    // compiling a view.
    TQRVVirtualTable* Table = FindVirtualTable(*Schema, TableToken.Name(), EffectiveUser, false, true);
    return Table != nullptr && Table->Columns().FindByName(ColumnToken.Name(), false) != nullptr;
  } catch (const EQRVException&) {
    return false;
  }
}

bool TQRVCatalog::IsTextIndexed(const TQRVExprToken& Token, TQRVUser* EffectiveUser,
                                std::u16string_view DefaultSchemaName, std::u16string_view DefaultTableName,
                                TQRVConfigObject* CurrentTable) {
  TQRVVirtualTable* Table =
      FindReferenceTable(Token, EffectiveUser, CurrentTable, DefaultSchemaName, DefaultTableName, true);
  // A view that is not updateable has no base columns to follow, so it has no text index.
  if (auto* View = dynamic_cast<TQRVView*>(Table); View != nullptr && !View->Updateable()) return false;
  bool ThroughView = false;
  TQRVColumn* Column = ResolveColumn(*Table, Token.Name(), ThroughView);
  // A column that does not end in a base table has no text index. An example is a computed column
  // of a live view, which is its own base.
  auto* Base = dynamic_cast<TQRVBaseTable*>(OwningTable(Column));
  if (Base == nullptr) return false;
  // The base column's name may differ from the view column's.
  TQRVExprToken Probe(ttCOLUMNREF, toNONE);
  Probe.SetName(Column->Name());
  Probe.SetCollation(Token.Collation());
  return Base->Indexes().GetTextIndexNumberForToken(Probe) != -1;
}

// ---------------------------------------------------------------------------
// Column lists

void TQRVCatalog::ExpandAllColumns(TQRVVirtualTable& Table, int32_t& Count, const TQRVExprToken& StarItem,
                                   TQRVExprToken& TableToken) {
  // The select list is StarItem's parent; a star without one has nowhere to insert columns.
  TQRVExprToken* List = StarItem.UpperToken();
  if (List == nullptr) return;
  const TQRVExprToken* StarExpression = StarItem.ArgumentTokens(SelectColumnSlot::Expression);
  // A correlation name wins: with "FROM Customers C" every expanded reference is qualified by C.
  const std::u16string SourceName =
      TableToken.CorrelationName().empty() ? TableToken.Name() : TableToken.CorrelationName();
  for (const std::u16string& Name : VisibleColumnNames(Table)) {
    TOwnedToken Item(new TQRVExprToken());
    Item->Assign(&StarItem, false);
    Item->SetPosition(Count);
    // If the star item has an expression, each new item gets a copy of that tree, renamed to the
    // column. Otherwise each item gets a bare column reference.
    TQRVExprToken* Expression =
        StarExpression != nullptr ? CopyTokenTree(StarExpression) : new TQRVExprToken(ttCOLUMNREF, toNONE);
    if (Item->NumArguments() == 0)
      Item->AddArgument(Expression);
    else
      Item->SetArgument(SelectColumnSlot::Expression, Expression);
    Expression->SetName(Name);
    Expression->SetSourceName(SourceName);
    Expression->SetSourceToken(&TableToken);
    // Binding happens before insertion, so if it throws, Item still owns the new token and frees
    // it.
    BindColumnToken(*Expression, Table, Name);
    List->InsertArgument(Count, Item.release());
    // Example: a star at index 2 of "A, B, *" over columns X and Y inserts X at 2 and Y at 3, and
    // Count ends at 4.
    ++Count;
  }
}

void TQRVCatalog::AddTableColumns(TQRVVirtualTable& Table, TQRVExprToken& TableToken, TQRVExprToken& TargetToken) {
  for (const std::u16string& Name : VisibleColumnNames(Table)) {
    TOwnedToken Reference(new TQRVExprToken(ttCOLUMNREF, toNONE));
    Reference->SetName(Name);
    Reference->SetSourceToken(&TableToken);
    // The two null arguments leave the reference's argument slots present but empty.
    Reference->AddArgument(nullptr);
    Reference->AddArgument(nullptr);
    BindColumnToken(*Reference, Table, Name);
    TargetToken.AddArgument(Reference.release());
  }
}

}  // namespace qrv
