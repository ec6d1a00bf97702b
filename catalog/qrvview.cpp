/*
 * Implements views and the derived tables of queries, which share the TQRVView class, together
 * with a per-thread guard on view nesting and the view collections. Compiling a stored view binds
 * its TQRVViewDefinition; while it binds, TableFound and FunctionFound add what the query reads to
 * the view's reference lists, and AfterCompile then sorts those lists and rebuilds the view's
 * columns and indexes only when the bound query's shape no longer matches them. A derived table (a
 * temporary view) never binds its own tree and records no references, because the enclosing
 * statement owns that tree. The dependency callbacks compile the view before they consult the
 * reference lists. The collections check names against sibling collections of the schema, and
 * TQRVViews checks the schema's capacity before it adds anything.
 */
#include "catalog/qrvview.h"

#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"

namespace qrv {

namespace {

// One static descriptor for each collection type, which that type's ClassType and GetClassType
// both return.
const TQRVConfigObjectsClass ViewsClass{u"Views"};
const TQRVConfigObjectsClass TemporaryViewsClass{u"TemporaryViews"};
const TQRVConfigObjectsClass ViewColumnsClass{u"ViewColumns"};
const TQRVConfigObjectsClass ViewIndexesClass{u"ViewIndexes"};
const TQRVConfigObjectsClass ViewIndexColumnsClass{u"ViewIndexColumns"};
const TQRVConfigObjectsClass ViewPrivilegesClass{u"ViewPrivileges"};

// Identifiers in generated SQL are wrapped in double quotes.
std::u16string QuotedName(std::u16string_view Name) { return QuoteText(Name, u'"'); }
// Literal text such as DESCRIPTION and ATTRIBUTES is trimmed before it is wrapped in single
// quotes.
std::u16string QuotedText(std::u16string_view Text) { return QuoteText(TQRVConfigObject::TrimSQLText(Text), u'\''); }

// Views entered by the walks of this thread (see TQRVViewNestingScope).
thread_local int32_t ViewNestingLevel = 0;

// Restores the catalog's modified flag when a scope ends, however it ends.
class TModifiedRestore {
 public:
  // The flag is captured at construction, so anything the scope sets in between is undone.
  explicit TModifiedRestore(TQRVCatalog& Catalog) : FCatalog(Catalog), FWasModified(Catalog.Modified()) {}
  ~TModifiedRestore() { FCatalog.SetModified(FWasModified); }
  // Copying is refused because a copy would write the flag back a second time.
  TModifiedRestore(const TModifiedRestore&) = delete;
  TModifiedRestore& operator=(const TModifiedRestore&) = delete;

 private:
  TQRVCatalog& FCatalog;
  bool FWasModified;
};

}  // namespace

// ---------------------------------------------------------------------------
// View nesting

void RaiseViewNestingError(std::u16string_view ViewName) {
  // The detail text names the limit (MaxNestedViews) and is embedded in the view-level 902 message
  // together with the view's name.
  const std::u16string Inner = FormatMsg(Detail902NestedTooDeep, {IntToText(MaxNestedViews)});
  throw EQRVException(902, FormatMsg(Msg902View, {ViewName, Inner}));
}

// Gives back only the levels this scope entered, so scopes nested on the same thread unwind
// independently.
TQRVViewNestingScope::~TQRVViewNestingScope() { ViewNestingLevel -= FEntered; }

void TQRVViewNestingScope::Enter(const TQRVView& View) {
  // The check runs before the increment: at level 6 another Enter raises, so levels 1 to 6 are
  // allowed and a seventh is not.
  if (ViewNestingLevel >= MaxNestedViews) RaiseViewNestingError(View.Name());
  // The thread counter and this scope's own count rise together, so the destructor subtracts
  // exactly what was added; a raise leaves both unchanged.
  ++ViewNestingLevel;
  ++FEntered;
}

// ---------------------------------------------------------------------------
// TQRVCatalogQuery, TQRVViewDefinition

std::u16string TQRVCatalogQuery::GetTypeName() const { return u"query"; }

TQRVExprToken* TQRVCatalogQuery::Parse() {
  return ParseText(ConfigParser(), ViewQueryOptions, true);
}

TQRVViewDefinition::TQRVViewDefinition(TQRVView* ParentView) : TQRVCatalogQuery(ParentView), FView(ParentView) {}

std::u16string TQRVViewDefinition::GetTypeName() const { return ParentTypeName(u"view"); }

// A derived table's tree belongs to the statement that holds the
// sub-query.
bool TQRVViewDefinition::GetOwnsTokens() const { return FView == nullptr || !FView->Temporary(); }

// References are recorded only for stored views, and derived-table references inside the query are
// skipped, since they are not catalog objects.
void TQRVViewDefinition::TableFound(TQRVExprToken* Token) {
  if (Token == nullptr || FView == nullptr || FView->Temporary()) return;
  if (Token->TokenType() != ttTABLEREF || Token->TokenOperator() == toDERIVED) return;
  TQRVCatalog* Bound = Catalog();
  if (Bound == nullptr || Bound->DefaultSchema() == nullptr) return;
  // The name is resolved in the catalog's default schema; duplicates may be added here because
  // AfterCompile removes them.
  TQRVVirtualTable* Table = Bound->FindVirtualTable(*Bound->DefaultSchema(), Token->Name(), nullptr, true, false);
  FView->ReferencedTables().Add(Table);
}

void TQRVViewDefinition::FunctionFound(TQRVExprToken* Token) {
  // Only user-defined function calls are recorded; built-in functions have no catalog object to
  // depend on.
  if (Token == nullptr || FView == nullptr || FView->Temporary() || Token->TokenOperator() != toUDF) return;
  TQRVCatalog* Bound = Catalog();
  if (Bound == nullptr || Bound->DefaultSchema() == nullptr) return;
  FView->ReferencedFunctions().Add(Bound->DefaultSchema()->Functions().FindByName(Token->Name(), true));
}

// The lists feed the dependents caches of the objects they name, which
// follow the model generation.
void TQRVViewDefinition::AfterCompile() {
  if (FView == nullptr) return;
  // Advancing the generation invalidates the dependents caches that read these lists.
  if (FView->Config() != nullptr) FView->Config()->AdvanceModelGeneration();
  for (TQRVSelectedConfigObjects* List : {static_cast<TQRVSelectedConfigObjects*>(&FView->ReferencedTables()),
                                          static_cast<TQRVSelectedConfigObjects*>(&FView->ReferencedFunctions())}) {
    // Sorting by ID and then removing duplicates means a table read twice in one query is listed
    // once.
    List->SortByID();
    List->RemoveDuplicates();
  }
  const TQRVExprToken* Query = Tokens();
  TQRVCatalog* Bound = FView->Catalog();
  // Without a bound query tree or a catalog, the lists are the only result.
  if (Query == nullptr || Query->TokenType() != ttQUERY || Bound == nullptr) return;
  int32_t LiveIndex = -1;
  // LiveIndex is filled by the call but not used here.
  const bool Live = Bound->ReturnsLiveResult(*Query, LiveIndex);
  // When the shape still matches, the view keeps its existing columns and indexes, so an unchanged
  // view is left untouched on each read.
  if (!ShapeMatches(*Query, Live)) {
    // Compiling happens on every read of the catalog: a new shape alone
    // must not make the catalog file be written.
    TModifiedRestore Restore(*Bound);
    // Indexes are cleared before columns, so no index column is left pointing at a freed column.
    FView->Indexes().Clear();
    FView->Columns().Clear();
    if (Live)
      Bound->BuildLiveResultTable(*Query, *FView);
    else
      Bound->BuildResultTable(*Query, *FView, false, true);
    // Storing the live decision lets the next ShapeMatches compare against it.
    FView->SetUpdateable(Live);
  }
  int32_t Count = 0;
  // The count that the call returns is not used here.
  Bound->SetLiveOriginPositions(*FView, Count);
}

bool TQRVViewDefinition::ShapeMatches(const TQRVExprToken& Query, bool Live) const {
  // A switch between a live and a static result always forces a rebuild, whatever the columns say.
  if (Live != FView->Updateable()) return false;
  std::vector<const TQRVExprToken*> Items;
  if (const TQRVExprToken* List = Query.ArgumentTokens(QuerySlot::SelectList)) {
    for (int32_t I = 0; I < List->NumArguments(); ++I) {
      const TQRVExprToken* Item = List->ArgumentTokens(I);
      // Hidden select items are left out, just as hidden columns are below, so only visible
      // positions are paired.
      if (Item != nullptr && !Item->Hidden()) Items.push_back(Item);
    }
  }
  std::vector<TQRVColumn*> Columns;
  TQRVColumns& ViewColumns = FView->Columns();
  for (int32_t I = 0; I < ViewColumns.Count(); ++I)
    if (!ViewColumns.GetColumn(I)->Hidden()) Columns.push_back(ViewColumns.GetColumn(I));
  // A different number of visible items, for example 3 select items against 2 columns, means a
  // rebuild.
  if (Items.size() != Columns.size()) return false;
  for (size_t I = 0; I < Items.size(); ++I) {
    const TQRVExprToken& Item = *Items[I];
    const TQRVColumn& Column = *Columns[I];
    // Names compare without regard to case (column "Amount" matches alias "AMOUNT"); any
    // difference in type, subtype, length, scale or collation means a rebuild.
    if (!TextEqualsNoCase(Column.Name(), Item.CorrelationName()) || Column.DataType() != Item.DataType() ||
        Column.SubType() != Item.SubType() || Column.Length() != Item.Length() || Column.Scale() != Item.Scale() ||
        Column.Collation() != Item.Collation())
      return false;
  }
  return true;
}

void TQRVViewDefinition::AfterDecompile() {
  if (FView == nullptr) return;
  if (FView->Config() != nullptr) FView->Config()->AdvanceModelGeneration();
  // The lists describe only the bound tree, so they are emptied when that tree is dropped.
  FView->ReferencedTables().Clear();
  FView->ReferencedFunctions().Clear();
}

// ---------------------------------------------------------------------------
// TQRVView

TQRVView::TQRVView(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog)
    : TQRVVirtualTable(OwnerConfig, OwnerUser, OwnerCatalog) {
  // Both constructors build the same parts; only the owner user differs.
  InitParts();
}

TQRVView::TQRVView(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog) : TQRVVirtualTable(OwnerConfig, OwnerCatalog) {
  InitParts();
}

void TQRVView::InitParts() {
  // The definition binds against the view's own catalog.
  FDefinition = std::make_unique<TQRVViewDefinition>(this);
  FDefinition->SetCatalog(Catalog());
  // Both reference lists are parented to the view, so dependency walks from the lists reach it.
  FReferencedTables = Create<TQRVReferencedVirtualTables>(Config());
  FReferencedTables->SetParent(this);
  FReferencedFunctions = Create<TQRVSelectedFunctions>(Config());
  FReferencedFunctions->SetParent(this);
}

TQRVView::~TQRVView() {
  try {
    if (FDefinition && !Temporary()) FDefinition->Decompile();
  } catch (...) {
  }
  // The lists are released before the definition that filled them.
  FReferencedFunctions.reset();
  FReferencedTables.reset();
  FDefinition.reset();
}

void TQRVView::CreateResultTableIndexes(TQRVBaseTable& ResultTable) {
  TQRVIndexes& ViewIndexes = Indexes();
  for (int32_t I = 0; I < ViewIndexes.Count(); ++I) {
    TQRVIndex* ViewIndex = ViewIndexes.GetIndex(I);
    // Hidden view indexes are not copied.
    if (ViewIndex->Hidden()) continue;
    std::unique_ptr<TQRVConfigObject> Obj = ResultTable.Indexes().GetNewObject();
    auto* NewIndex = static_cast<TQRVIndex*>(Obj.get());
    NewIndex->SetName(ViewIndex->Name());
    TQRVIndexColumns& ViewColumns = ViewIndex->IndexColumns();
    for (int32_t J = 0; J < ViewColumns.Count(); ++J) {
      TQRVIndexColumn* ViewColumn = ViewColumns.GetIndexColumn(J);
      TQRVColumn* Source = ViewColumn->SourceColumn();
      // A key column is found by its source column's name, falling back to the index column's own
      // name when there is no source column.
      std::u16string SourceName = Source != nullptr ? Source->Name() : ViewColumn->Name();
      auto* ResultColumn = static_cast<TQRVColumn*>(ResultTable.Columns().FindByName(SourceName, true));
      std::unique_ptr<TQRVConfigObject> ColumnObj = NewIndex->IndexColumns().GetNewObject();
      auto* NewColumn = static_cast<TQRVIndexColumn*>(ColumnObj.get());
      NewColumn->SetSourceColumn(ResultColumn);
      // The collation is copied only when the view column overrides the default; otherwise the
      // result column's default applies.
      if (!ViewColumn->DefaultCollation()) NewColumn->SetCollation(ViewColumn->Collation());
      NewColumn->SetDescending(ViewColumn->Descending());
      NewIndex->IndexColumns().Add(std::move(ColumnObj));
    }
    // The page size is checked against the finished key before the index is handed to the result
    // table.
    EnsureIndexPageSize(ResultTable, *NewIndex);
    // The result table takes ownership only after every key column has been added.
    ResultTable.Indexes().Add(std::move(Obj));
  }
}

void TQRVView::UpdateableViewIndexError() const {
  throw EQRVException(902, FormatMsg(Msg902View, {Name(), Detail902IndexOnUpdateableView}));
}

void TQRVView::CheckIndexable() {
  if (FUpdateable) UpdateableViewIndexError();
}

std::u16string TQRVView::BuildViewSQL(bool IncludeExtras) const {
  // Lines are joined with CR LF, and the definition is trimmed.
  std::u16string Text = u"VIEW " + QuotedName(Name()) + u" AS\r\n" + TrimSQLText(FDefinition->Expression());
  if (!IncludeExtras) return Text;
  if (FWithCheck) Text += u"\r\nWITH CHECK OPTION";
  // A blank description or blank attributes produce no line at all, but VERSION is always written,
  // with two decimals.
  if (!TrimSQLText(Description()).empty()) Text += u"\r\nDESCRIPTION " + QuotedText(Description());
  Text += u"\r\nVERSION " + CurrencyToSQLText(UserVersion(), 2);
  if (!TrimSQLText(Attributes()).empty()) Text += u"\r\nATTRIBUTES " + QuotedText(Attributes());
  return Text;
}

std::u16string TQRVView::GetTypeName() const { return Temporary() ? u"derived table" : u"view"; }

void TQRVView::AddDependentTo(TQRVConfigObject& Object) {
  TQRVVirtualTable::AddDependentTo(Object);
  Compile();
  if (dynamic_cast<TQRVVirtualTable*>(&Object) != nullptr) {
    FReferencedTables->AddDependentTo(Object);
  } else if (dynamic_cast<TQRVFunction*>(&Object) != nullptr) {
    FReferencedFunctions->AddDependentTo(Object);
  }
}

void TQRVView::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  TQRVVirtualTable::ChangeReferencedID(Object, NewID);
  Compile();
  if (dynamic_cast<TQRVVirtualTable*>(&Object) != nullptr) {
    FReferencedTables->ChangeReferencedID(Object, NewID);
  } else if (dynamic_cast<TQRVFunction*>(&Object) != nullptr) {
    FReferencedFunctions->ChangeReferencedID(Object, NewID);
  }
}

void TQRVView::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  TQRVVirtualTable::RenameReference(Object, NewName);
  Compile();
  if (dynamic_cast<TQRVVirtualTable*>(&Object) != nullptr) {
    // A rename of something this view does not read leaves its text and its modified flag alone.
    if (FReferencedTables->FindByID(Object.ID(), false) == nullptr) return;
    // Object.Name() is used as the old name; the definition text is rewritten so that the saved
    // SQL follows the rename.
    FDefinition->RenameSymbols(ttTABLEREF, Object.Name(), NewName);
    // Marking the view modified makes the rewritten definition get saved.
    SetModified(true);
  } else if (dynamic_cast<TQRVFunction*>(&Object) != nullptr) {
    if (FReferencedFunctions->FindByID(Object.ID(), false) == nullptr) return;
    FDefinition->RenameSymbols(ttFUNCREF, Object.Name(), NewName);
    SetModified(true);
  }
}

void TQRVView::BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject, char16_t /*StatementTerminator*/) {
  switch (AlterType) {
    case atCreate: FAlterSQL = GetCreateSQL(false, false); return;
    case atDrop: FAlterSQL = GetDropSQL(false, false); return;
    case atAlter: break;
  }
  // A non-view, or a view equal to this one apart from its ID, yields no ALTER text.
  auto* Other = dynamic_cast<TQRVView*>(OtherObject);
  if (Other == nullptr || Compare(*Other, false)) {
    FAlterSQL.clear();
    return;
  }
  // The definition is always restated from Other; the extra lines follow only for settings that
  // differ.
  std::u16string Text = u"ALTER " + Other->BuildViewSQL(false);
  if (FWithCheck != Other->FWithCheck)
    Text += Other->FWithCheck ? u"\r\nWITH CHECK OPTION" : u"\r\nWITHOUT CHECK OPTION";
  // Descriptions compare untrimmed, so a change in trailing spaces alone still emits a DESCRIPTION
  // line.
  if (Description() != Other->Description()) Text += u"\r\nDESCRIPTION " + QuotedText(Other->Description());
  if (UserVersion() != Other->UserVersion())
    Text += u"\r\nVERSION " + CurrencyToSQLText(Other->UserVersion(), 2);
  if (Attributes() != Other->Attributes()) Text += u"\r\nATTRIBUTES " + QuotedText(Other->Attributes());
  FAlterSQL = std::move(Text);
}

// FAlterSQL counts 2 bytes per char16_t: 50 characters add 100.
int64_t TQRVView::GetMemorySize() const {
  return TQRVVirtualTable::GetMemorySize() + FDefinition->GetMemorySize() + FReferencedTables->MemorySize() +
         FReferencedFunctions->MemorySize() + static_cast<int64_t>(FAlterSQL.size()) * 2;
}

void TQRVView::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVVirtualTable::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVView*>(&FromObject);
  // A source that is not a view copies only the base table-or-view part.
  if (From == nullptr) return;
  FDefinition->Assign(From->FDefinition.get(), CopyReferences);
  FWithCheck = From->FWithCheck;
  FUpdateable = From->FUpdateable;
}

bool TQRVView::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVVirtualTable::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVView*>(&ObjectToCompare);
  // The definition, WithCheck and Updateable must all agree, on top of the base comparison.
  return Other != nullptr && FDefinition->Compare(Other->FDefinition.get()) && FWithCheck == Other->FWithCheck &&
         FUpdateable == Other->FUpdateable;
}

void TQRVView::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVVirtualTable::Save(Stream, CRCOnly);
  FDefinition->Save(Stream);
  Stream.WriteBoolean(FWithCheck);
  Stream.WriteBoolean(FUpdateable);
}

void TQRVView::Load(TQRVMemoryStream& Stream) {
  TQRVVirtualTable::Load(Stream);
  // These fields must be read in exactly the order Save writes them.
  FDefinition->Load(Stream);
  FWithCheck = Stream.ReadBoolean();
  FUpdateable = Stream.ReadBoolean();
}

void TQRVView::Validate() { TQRVVirtualTable::Validate(); }

void TQRVView::Compile() {
  // Derived tables only refresh their lists and shape from the tree that already exists.
  if (Temporary()) {
    // A derived table's tree already exists in the enclosing statement.
    FDefinition->AfterCompile();
    return;
  }
  // Binding the stored query calls TableFound, FunctionFound and then AfterCompile.
  FDefinition->Compile();
  FDefinition->Unlock();
}

void TQRVView::Decompile() {
  // A derived table never compiled its own tree, so there is nothing to undo.
  if (!Temporary()) FDefinition->Decompile();
}

std::u16string TQRVView::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  // The CREATE form includes the check option, description, version and attributes.
  return u"CREATE " + BuildViewSQL(true);
}

std::u16string TQRVView::GetAlterSQL() { return FAlterSQL; }

std::u16string TQRVView::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP VIEW " + QuotedName(Name());
}

void TQRVView::GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  // Seven privileges, against the four granted by the restricted form.
  GrantEach(EffectiveUser, GrantTo,
            {PrivilegeSelect, PrivilegeInsert, PrivilegeUpdate, PrivilegeDelete, PrivilegeCreate, PrivilegeAlter,
             PrivilegeDrop});
}

void TQRVView::GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  GrantEach(EffectiveUser, GrantTo, {PrivilegeSelect, PrivilegeInsert, PrivilegeUpdate, PrivilegeDelete});
}

// ---------------------------------------------------------------------------
// TQRVViews

const TQRVConfigObjectsClass& TQRVViews::ClassType() { return ViewsClass; }
const TQRVConfigObjectsClass& TQRVViews::GetClassType() const { return ClassType(); }
std::u16string TQRVViews::GetTypeName() const { return u"view"; }

// Objects made without an owner user; CreateOwnedObject passes one in.
std::unique_ptr<TQRVConfigObject> TQRVViews::CreateObject() { return std::make_unique<TQRVView>(Config(), Catalog()); }

std::unique_ptr<TQRVConfigObject> TQRVViews::CreateOwnedObject(TQRVUser* OwnerUser) {
  return std::make_unique<TQRVView>(Config(), OwnerUser, Catalog());
}

void TQRVViews::CheckDuplicate(const TQRVConfigObject& NewObject) const {
  // Views share the table name space: a view name is checked against its own members and then
  // against the schema's Tables.
  RunDuplicateCheckOnce(FCheckingDuplicates, [&] {
    TQRVPrivilegedCatalogObjects::CheckDuplicate(NewObject);
    if (TQRVSchema* Schema = OwnerSchema(*this)) Schema->Tables().CheckDuplicate(NewObject);
  });
}

TQRVConfigObject* TQRVViews::Add(std::unique_ptr<TQRVConfigObject>&& NewObject) {
  // The capacity check comes first, so a view the schema has no room for is refused before the
  // collection takes it.
  if (TQRVSchema* Schema = OwnerSchema(*this)) Schema->CheckVirtualTableCapacity();
  return TQRVPrivilegedCatalogObjects::Add(std::move(NewObject));
}

TQRVConfigObject* TQRVViews::Insert(int32_t InsertPos, std::unique_ptr<TQRVConfigObject>&& NewObject) {
  if (TQRVSchema* Schema = OwnerSchema(*this)) Schema->CheckVirtualTableCapacity();
  return TQRVPrivilegedCatalogObjects::Insert(InsertPos, std::move(NewObject));
}

void TQRVViews::ObjectsChanged() {
  // Any change to the set of views refreshes the schema's combined list of virtual tables.
  if (TQRVSchema* Schema = OwnerSchema(*this)) Schema->RefreshVirtualTables();
}

// ---------------------------------------------------------------------------
// TQRVTemporaryViews

const TQRVConfigObjectsClass& TQRVTemporaryViews::ClassType() { return TemporaryViewsClass; }
const TQRVConfigObjectsClass& TQRVTemporaryViews::GetClassType() const { return ClassType(); }
void TQRVTemporaryViews::SetModified(bool /*Value*/) {}
std::u16string TQRVTemporaryViews::GetTypeName() const { return u"derived table"; }

std::unique_ptr<TQRVConfigObject> TQRVTemporaryViews::CreateObject() {
  return std::make_unique<TQRVView>(Config(), Catalog());
}

std::unique_ptr<TQRVConfigObject> TQRVTemporaryViews::CreateOwnedObject(TQRVUser* OwnerUser) {
  return std::make_unique<TQRVView>(Config(), OwnerUser, Catalog());
}

void TQRVTemporaryViews::CheckDuplicate(const TQRVConfigObject& NewObject) const {
  // A derived table's name is checked against tables, temporary tables and views as well, so it
  // cannot shadow any of them.
  RunDuplicateCheckOnce(FCheckingDuplicates, [&] {
    TQRVPrivilegedCatalogObjects::CheckDuplicate(NewObject);
    if (TQRVSchema* Schema = OwnerSchema(*this)) {
      Schema->Tables().CheckDuplicate(NewObject);
      Schema->TemporaryTables().CheckDuplicate(NewObject);
      Schema->Views().CheckDuplicate(NewObject);
    }
  });
}

void TQRVTemporaryViews::RaiseAlreadyExistsError(const TQRVConfigObject& Object) const {
  // The message names the object's internal name rather than its plain name.
  throw EQRVException(400, FormatMsg(Msg400AlreadyExists, {u"derived table", Object.InternalName()}));
}

// ---------------------------------------------------------------------------
// Information-table names

const TQRVConfigObjectsClass& TQRVViewColumns::ClassType() { return ViewColumnsClass; }
const TQRVConfigObjectsClass& TQRVViewColumns::GetClassType() const { return ClassType(); }
const TQRVConfigObjectsClass& TQRVViewIndexes::ClassType() { return ViewIndexesClass; }
const TQRVConfigObjectsClass& TQRVViewIndexes::GetClassType() const { return ClassType(); }
const TQRVConfigObjectsClass& TQRVViewIndexColumns::ClassType() { return ViewIndexColumnsClass; }
const TQRVConfigObjectsClass& TQRVViewIndexColumns::GetClassType() const { return ClassType(); }
const TQRVConfigObjectsClass& TQRVViewPrivileges::ClassType() { return ViewPrivilegesClass; }
const TQRVConfigObjectsClass& TQRVViewPrivileges::GetClassType() const { return ClassType(); }

}  // namespace qrv
