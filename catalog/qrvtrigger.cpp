#include "catalog/qrvtrigger.h"

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

// Load reads a routine version only from streams at least at this config version. For older
// streams the version set by the constructor is kept.
constexpr Currency Version204 = Currency::FromRaw(20400);
constexpr TQRVConfigObjectsClass TriggersClass{u"Triggers"};

// Uppercases only the ASCII letters a to z and leaves every other character as it is. For example,
// "Load Update" becomes "LOAD UPDATE".
std::u16string UpperText(std::u16string Text) {
  for (char16_t& C : Text)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - u'a' + u'A');
  return Text;
}

// The routine text from its second line on: the first line is the
// statement head the parser stored with it.
std::u16string RoutineFromSecondLine(const std::u16string& Text) {
  // Only a CR LF pair counts as the line break. Example: "head\r\nBEGIN\r\nEND" gives
  // "BEGIN\r\nEND". Text with no CR LF gives an empty routine.
  const size_t Break = Text.find(u"\r\n");
  if (Break == std::u16string::npos) return {};
  return Text.substr(Break + 2);
}

// Without trailing blanks and line breaks in any mix.
std::u16string Trimmed(std::u16string_view Text) {
  size_t End = Text.size();
  while (End > 0 && (Text[End - 1] == u' ' || Text[End - 1] == u'\r' || Text[End - 1] == u'\n')) --End;
  return std::u16string(Text.substr(0, End));
}

}  // namespace

// Returns mixed-case names; TriggerClause uppercases them for SQL. A value outside the three times
// gives an empty string.
std::u16string TriggerActionTimeName(int32_t ActionTime) {
  switch (ActionTime) {
    case tatBefore:
      return u"Before";
    case tatAfter:
      return u"After";
    case tatError:
      return u"Error";
    default:
      return {};
  }
}

// ttyAll gives "All". Any value not listed gives an empty string.
std::u16string TriggerActionTypeName(int32_t ActionType) {
  switch (ActionType) {
    case ttyInsert:
      return u"Insert";
    case ttyUpdate:
      return u"Update";
    case ttyDelete:
      return u"Delete";
    case ttyAll:
      return u"All";
    case ttyLoadUpdate:
      return u"Load Update";
    default:
      return {};
  }
}

// --- Condition and routine -------------------------------------------------------

TQRVTriggerExpr::TQRVTriggerExpr(TQRVTrigger* ParentTrigger) : TQRVCatalogExpr(ParentTrigger) {}

TQRVTrigger* TQRVTriggerExpr::Trigger() const { return static_cast<TQRVTrigger*>(Parent()); }

std::u16string TQRVTriggerExpr::GetTypeName() const { return ParentTypeName(u"check constraint expression"); }

// The condition must yield a boolean.
void TQRVTriggerExpr::Validate() { ValidateWith(ConfigValidater(), dtBoolean, 0); }

TQRVConfigObject* TQRVTriggerExpr::GetOwnerTable() { return Trigger()->Table(); }

std::u16string TQRVTriggerExpr::GetDefaultTableName(TQRVExprToken* /*Token*/) { return Trigger()->TableName(); }

void TQRVTriggerExpr::BindRowColumnRef(TQRVExprToken* Token) {
  // The condition binds its OLD and NEW column references against the row variables of the
  // routine's parsed tokens. If the routine has no tokens yet, no row variables are passed.
  const TQRVExprToken* Routine = Trigger()->Definition().Tokens();
  if (Token != nullptr)
    Trigger()->BindRowColumn(*Token, Routine != nullptr ? Routine->ArgumentTokens(RoutineSlot::RowVariables) : nullptr);
}

void TQRVTriggerExpr::ColumnFound(TQRVExprToken* Token) {
  if (Token != nullptr) Trigger()->RowColumnFound(*Token);
}

TQRVExprToken* TQRVTriggerExpr::Parse() {
  ResetCatalog();
  // The catalog is reset before parsing. An Error trigger's condition is parsed with its own
  // options.
  return ParseText(ConfigParser(),
                   Trigger()->ActionTime() == tatError ? ErrorTriggerConditionOptions : TriggerConditionOptions, false);
}

TQRVTriggerRoutine::TQRVTriggerRoutine(TQRVTrigger* ParentTrigger) : TQRVCatalogRoutine(ParentTrigger) {}

TQRVTrigger* TQRVTriggerRoutine::Trigger() const { return static_cast<TQRVTrigger*>(Parent()); }

std::u16string TQRVTriggerRoutine::GetTypeName() const { return ParentTypeName(u"trigger"); }

TQRVExprToken* TQRVTriggerRoutine::Parse() {
  TQRVTrigger* Owner = Trigger();
  const bool Error = Owner != nullptr && Owner->ActionTime() == tatError;
  // With no owning trigger the routine is parsed as a non-error routine at
  // ConvertDynamicBelowVersion. Otherwise it is parsed at the version recorded for the trigger's
  // routine.
  const Currency Version = Owner != nullptr ? Owner->RoutineVersion() : ConvertDynamicBelowVersion;
  return ParseRoutineText(&TQRVExprParser::ParseTriggerRoutine,
                          StoredRoutineOptions(Error ? ErrorTriggerRoutineOptions : TriggerRoutineOptions, Version));
}

TQRVConfigObject* TQRVTriggerRoutine::GetOwnerTable() { return Trigger()->Table(); }

std::u16string TQRVTriggerRoutine::GetDefaultTableName(TQRVExprToken* /*Token*/) { return Trigger()->TableName(); }

void TQRVTriggerRoutine::BindRowColumnRef(TQRVExprToken* Token) {
  const TQRVExprToken* Routine = Tokens();
  if (Token != nullptr)
    Trigger()->BindRowColumn(*Token, Routine != nullptr ? Routine->ArgumentTokens(RoutineSlot::RowVariables) : nullptr);
}

void TQRVTriggerRoutine::ColumnFound(TQRVExprToken* Token) {
  if (Token != nullptr) Trigger()->RowColumnFound(*Token);
}

void TQRVTriggerRoutine::FunctionFound(TQRVExprToken* Token) {
  if (Token != nullptr) Trigger()->CalledFunctionFound(*Token);
}

void TQRVTriggerRoutine::ProcedureFound(TQRVExprToken* Token) {
  if (Token != nullptr) Trigger()->CalledProcedureFound(*Token);
}

// The found callbacks add entries during compiling, possibly the same object more than once.
// Sorting and removing duplicates here leaves one entry for each referenced object.
void TQRVTriggerRoutine::AfterCompile() { Trigger()->SortReferences(); }
// Clearing here makes the next compile start from empty lists.
void TQRVTriggerRoutine::AfterDecompile() { Trigger()->ClearReferences(); }

// --- TQRVTrigger ---------------------------------------------------------------------

TQRVTrigger::TQRVTrigger(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVCatalogObject(OwnerConfig, OwnerCatalog) {
  FTriggerColumns = Create<TQRVTriggerColumns>(OwnerConfig, OwnerCatalog);
  // Each child list gets the trigger as its parent.
  FTriggerColumns->SetParent(this);
  FConditionExpr = std::make_unique<TQRVTriggerExpr>(this);
  FConditionExpr->SetCatalog(OwnerCatalog);
  FDefinition = std::make_unique<TQRVTriggerRoutine>(this);
  FDefinition->SetCatalog(OwnerCatalog);
  FReferencedOldRowColumns = Create<TQRVSelectedColumns>(OwnerConfig);
  FReferencedOldRowColumns->SetParent(this);
  FReferencedNewRowColumns = Create<TQRVSelectedColumns>(OwnerConfig);
  FReferencedNewRowColumns->SetParent(this);
  FReferencedFunctions = Create<TQRVSelectedFunctions>(OwnerConfig);
  FReferencedFunctions->SetParent(this);
  FReferencedProcedures = Create<TQRVSelectedProcedures>(OwnerConfig);
  FReferencedProcedures->SetParent(this);
  // With no config the routine version starts at CurrentConfigVersion.
  FRoutineVersion = OwnerConfig != nullptr ? OwnerConfig->Version() : CurrentConfigVersion;
}

TQRVTrigger::~TQRVTrigger() = default;

TQRVTriggerColumns& TQRVTrigger::TriggerColumns() const { return *FTriggerColumns; }
TQRVSelectedColumns& TQRVTrigger::ReferencedOldRowColumns() const { return *FReferencedOldRowColumns; }
TQRVSelectedColumns& TQRVTrigger::ReferencedNewRowColumns() const { return *FReferencedNewRowColumns; }
TQRVSelectedFunctions& TQRVTrigger::ReferencedFunctions() const { return *FReferencedFunctions; }
TQRVSelectedProcedures& TQRVTrigger::ReferencedProcedures() const { return *FReferencedProcedures; }

TQRVVirtualTable* TQRVTrigger::Table() const {
  // The table is the grandparent: the trigger sits in its triggers collection, which sits under
  // the table. Null when that object is not a virtual table.
  return Parent() != nullptr ? dynamic_cast<TQRVVirtualTable*>(Parent()->Parent()) : nullptr;
}

std::u16string TQRVTrigger::TableName() const {
  const TQRVVirtualTable* Owner = Table();
  return Owner != nullptr ? Owner->Name() : std::u16string();
}

void TQRVTrigger::SortReferences() {
  for (TQRVSelectedConfigObjects* List : {static_cast<TQRVSelectedConfigObjects*>(FReferencedOldRowColumns.get()),
                                          static_cast<TQRVSelectedConfigObjects*>(FReferencedNewRowColumns.get()),
                                          static_cast<TQRVSelectedConfigObjects*>(FReferencedFunctions.get()),
                                          static_cast<TQRVSelectedConfigObjects*>(FReferencedProcedures.get())}) {
    // The ID sort puts equal entries next to each other, which RemoveDuplicates needs, because it
    // only compares neighbours.
    List->SortByID();
    List->RemoveDuplicates();
  }
}

void TQRVTrigger::ClearReferences() {
  FReferencedOldRowColumns->Clear();
  FReferencedNewRowColumns->Clear();
  FReferencedFunctions->Clear();
  FReferencedProcedures->Clear();
}

void TQRVTrigger::BindRowColumn(TQRVExprToken& Token, const TQRVExprToken* Rows) const {
  // An Insert has no old row and a Delete has no new row. Update, All and Load Update have both.
  const bool HasOldRow = FActionType != ttyInsert;
  const bool HasNewRow = FActionType != ttyDelete;
  BindTriggerRowColumn(Token, Rows, HasOldRow, HasNewRow);
}

void TQRVTrigger::RowColumnFound(const TQRVExprToken& Token) {
  const TQRVExprToken* Row = Token.SourceToken();
  const TQRVVirtualTable* Owner = Table();
  // Only row-column references whose source is a row variable are recorded, and only when the
  // trigger belongs to a table.
  if (Token.TokenType() != ttROWCOLUMNREF || Row == nullptr || Row->TokenType() != ttROWVARIABLE || Owner == nullptr)
    return;
  TQRVColumns& Columns = Owner->Columns();
  // Position indexes the table's columns. A position out of range is ignored.
  if (Token.Position() < 0 || Token.Position() >= Columns.Count()) return;
  // The Old row variable fills the old-row list; any other row variable fills the new-row list.
  TQRVSelectedColumns& List =
      Row->TokenID() == RowVariable::Old ? *FReferencedOldRowColumns : *FReferencedNewRowColumns;
  List.Add(Columns.GetColumn(Token.Position()));
}

void TQRVTrigger::CalledFunctionFound(const TQRVExprToken& Token) {
  // Functions are looked up in the whole catalog. A function that is not found adds nothing.
  if (TQRVFunction* Function = FindCalledFunction(Catalog(), &Token)) FReferencedFunctions->Add(Function);
}

void TQRVTrigger::CalledProcedureFound(const TQRVExprToken& Token) {
  // Procedures are looked up by name in the catalog's default schema only.
  TQRVSchema* Schema = Catalog() != nullptr ? Catalog()->DefaultSchema() : nullptr;
  if (Schema == nullptr) return;
  if (TQRVConfigObject* Procedure = Schema->Procedures().FindByName(Token.Name(), false))
    FReferencedProcedures->Add(Procedure);
}

void TQRVTrigger::SetModified(bool Value) {
  TQRVCatalogObject::SetModified(Value);
  // Only setting the flag moves the routine version up to the config's current version. Clearing
  // it leaves the version as it is.
  if (Value && Config() != nullptr) FRoutineVersion = Config()->Version();
}

void TQRVTrigger::SetSystemObject(bool Value) {
  TQRVCatalogObject::SetSystemObject(Value);
  // Only the UPDATE OF column list gets the flag besides the trigger itself.
  FTriggerColumns->SetSystemObject(Value);
}

void TQRVTrigger::SetTemporary(bool Value) {
  TQRVCatalogObject::SetTemporary(Value);
  FTriggerColumns->SetTemporary(Value);
}

void TQRVTrigger::SetTemporaryForSession(bool Value) {
  TQRVCatalogObject::SetTemporaryForSession(Value);
  FTriggerColumns->SetTemporaryForSession(Value);
}

std::u16string TQRVTrigger::GetTypeName() const { return u"trigger"; }

TQRVConfigObject* TQRVTrigger::GetDependencyParentObject() {
  TQRVVirtualTable* Owner = Table();
  // Dependencies hang on the owning table, or on the trigger itself when it has no table.
  return Owner != nullptr ? static_cast<TQRVConfigObject*>(Owner) : this;
}

void TQRVTrigger::AddDependentTo(TQRVConfigObject& Object) {
  // Each of the five lists registers its members. The condition and the routine take part only
  // through the reference lists they filled.
  FTriggerColumns->AddDependentTo(Object);
  FReferencedOldRowColumns->AddDependentTo(Object);
  FReferencedNewRowColumns->AddDependentTo(Object);
  FReferencedFunctions->AddDependentTo(Object);
  FReferencedProcedures->AddDependentTo(Object);
}

void TQRVTrigger::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  FTriggerColumns->ChangeReferencedID(Object, NewID);
  FReferencedOldRowColumns->ChangeReferencedID(Object, NewID);
  FReferencedNewRowColumns->ChangeReferencedID(Object, NewID);
  FReferencedFunctions->ChangeReferencedID(Object, NewID);
  FReferencedProcedures->ChangeReferencedID(Object, NewID);
}

void TQRVTrigger::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  // The condition is renamed only when it has text; the routine always is. SetModified(true) also
  // moves the routine version up through the override.
  auto RenameIn = [&](TQRVTokenType SymbolType) {
    if (!FConditionExpr->Expression().empty())
      FConditionExpr->RenameSymbols(SymbolType, Object.Name(), NewName);
    FDefinition->RenameSymbols(SymbolType, Object.Name(), NewName);
    SetModified(true);
  };
  // A column is looked up by ID in either row list. The early return keeps columns away from the
  // function and procedure lists.
  if (dynamic_cast<TQRVColumn*>(&Object) != nullptr) {
    if (FReferencedOldRowColumns->FindByID(Object.ID(), false) != nullptr ||
        FReferencedNewRowColumns->FindByID(Object.ID(), false) != nullptr)
      RenameIn(ttROWCOLUMNREF);
    return;
  }
  // The result must be this very object, not merely another one with the same ID.
  if (FReferencedFunctions->FindByID(Object.ID(), false) == &Object)
    RenameIn(ttFUNCREF);
  else if (FReferencedProcedures->FindByID(Object.ID(), false) == &Object)
    RenameIn(ttPROCREF);
}

void TQRVTrigger::BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject,
                                char16_t /*StatementTerminator*/) {
  switch (AlterType) {
    case atCreate:
      // The text is stored in FAlterSQL and returned by GetAlterSQL.
      FAlterSQL = GetCreateSQL(false, false);
      break;
    case atDrop:
      FAlterSQL = GetDropSQL(false, false);
      break;
    case atAlter: {
      auto* Other = dynamic_cast<TQRVTrigger*>(OtherObject);
      // When no other trigger is given, or the other trigger matches this one with IDs ignored,
      // the text stays empty.
      if (Other == nullptr || Compare(*Other, false)) {
        FAlterSQL.clear();
        break;
      }
      // The clause is built from Other, the new definition, and without its description. The
      // description is added only when it differs.
      FAlterSQL = u"ALTER " + Other->TriggerClause(false);
      if (Description() != Other->Description())
        FAlterSQL += u"\r\nDESCRIPTION " + QuoteText(Other->Description(), u'\'');
      break;
    }
  }
}

int64_t TQRVTrigger::GetMemorySize() const {
  return TQRVCatalogObject::GetMemorySize() + 4 * static_cast<int64_t>(sizeof(int32_t)) +
         FConditionExpr->GetMemorySize() + FDefinition->GetMemorySize() +
         FReferencedOldRowColumns->GetMemorySize() + FReferencedNewRowColumns->GetMemorySize() +
         FReferencedFunctions->GetMemorySize() + FReferencedProcedures->GetMemorySize();
}

int32_t TQRVTrigger::GetMemoryCount() const {
  return TQRVCatalogObject::GetMemoryCount() + 2 + FReferencedOldRowColumns->GetMemoryCount() +
         FReferencedNewRowColumns->GetMemoryCount() + FReferencedFunctions->GetMemoryCount() +
         FReferencedProcedures->GetMemoryCount();
}

void TQRVTrigger::Reset() {
  // Besides the base, only the trigger columns are reset.
  TQRVCatalogObject::Reset();
  FTriggerColumns->Reset();
}

void TQRVTrigger::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVTrigger*>(&FromObject);
  // A source that is not a trigger copies only the base fields.
  if (From == nullptr) return;
  FActionTime = From->FActionTime;
  FActionType = From->FActionType;
  FTriggerColumns->Assign(*From->FTriggerColumns, CopyReferences);
  FConditionExpr->Assign(From->FConditionExpr.get(), CopyReferences);
  FDefinition->Assign(From->FDefinition.get(), CopyReferences);
  FReferencedOldRowColumns->Assign(*From->FReferencedOldRowColumns, CopyReferences);
  FReferencedNewRowColumns->Assign(*From->FReferencedNewRowColumns, CopyReferences);
  FReferencedFunctions->Assign(*From->FReferencedFunctions, CopyReferences);
  FReferencedProcedures->Assign(*From->FReferencedProcedures, CopyReferences);
  FRoutineVersion = From->FRoutineVersion;
}

bool TQRVTrigger::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TQRVTrigger*>(&ObjectToCompare);
  // The reference lists and the routine version are not compared.
  return Other != nullptr && TQRVCatalogObject::Compare(ObjectToCompare, CompareID) &&
         FActionTime == Other->FActionTime && FActionType == Other->FActionType &&
         FTriggerColumns->Compare(*Other->FTriggerColumns, CompareID) && FConditionExpr->Compare(Other->FConditionExpr.get()) && FDefinition->Compare(Other->FDefinition.get());
}

void TQRVTrigger::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  // Load reads these fields in this exact order, so the two must change together.
  TQRVCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FActionTime);
  Stream.WriteInteger(FActionType);
  // Only an Update trigger has an UPDATE OF list, whatever the list holds.
  if (FActionType == ttyUpdate) FTriggerColumns->Save(Stream, CRCOnly);
  FConditionExpr->Save(Stream);
  FDefinition->Save(Stream);
  Stream.WriteCurrency(FRoutineVersion);
}

void TQRVTrigger::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObject::Load(Stream);
  FActionTime = Stream.ReadInteger();
  FActionType = Stream.ReadInteger();
  if (FActionType == ttyUpdate)
    FTriggerColumns->Load(Stream);
  else
    FTriggerColumns->Clear();
  FConditionExpr->Load(Stream);
  FDefinition->Load(Stream);
  if (VersionAtLeast(Version204)) FRoutineVersion = Stream.ReadCurrency();
  // Enabled is not saved, so every loaded trigger starts enabled.
  FEnabled = true;
}

void TQRVTrigger::Validate() {
  TQRVCatalogObject::Validate();
  // Values outside the ranges tatBefore to tatError and ttyInsert to ttyLoadUpdate raise metadata
  // errors.
  if (FActionTime < tatBefore || FActionTime > tatError) InvalidActionTimeError();
  if (FActionType < ttyInsert || FActionType > ttyLoadUpdate) InvalidActionTypeError();
}

void TQRVTrigger::Compile() {
  // The routine is always compiled; the condition only when it has text.
  FDefinition->Compile();
  if (!FConditionExpr->Expression().empty()) FConditionExpr->Compile();
}

void TQRVTrigger::Decompile() {
  FDefinition->Decompile();
  FConditionExpr->Decompile();
}

std::u16string TQRVTrigger::TriggerClause(bool WithDescription) const {
  // Example: "TRIGGER \"T1\" BEFORE UPDATE OF cols ON \"Orders\"", then a WHEN line when there is
  // a condition, then the routine body.
  std::u16string Text = u"TRIGGER " + QuoteText(Name(), u'"') + u" " + UpperText(ActionTimeName()) + u" " +
                        UpperText(ActionTypeName());
  if (FActionType == ttyUpdate) {
    const std::u16string Columns = FTriggerColumns->GetCreateSQL(false, false);
    if (!Columns.empty()) Text += u" OF " + Columns;
  }
  Text += u" ON " + QuoteText(TableName(), u'"');
  if (!FConditionExpr->Expression().empty())
    Text += u"\r\nWHEN " + Trimmed(FConditionExpr->Expression());
  // The routine's first line holds the statement head and is dropped; the body follows on its own
  // line.
  Text += u"\r\n" + Trimmed(RoutineFromSecondLine(FDefinition->Expression()));
  if (WithDescription && !Description().empty())
    Text += u"\r\nDESCRIPTION " + QuoteText(Trimmed(Description()), u'\'');
  return Text;
}

std::u16string TQRVTrigger::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"CREATE " + TriggerClause(true);
}

std::u16string TQRVTrigger::GetAlterSQL() { return FAlterSQL; }

std::u16string TQRVTrigger::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  // Names the table with FROM, for example DROP TRIGGER "T1" FROM "Orders".
  return u"DROP TRIGGER " + QuoteText(Name(), u'"') + u" FROM " + QuoteText(TableName(), u'"');
}

// An override of RaiseMetadataError that returns must still stop the caller.
void TQRVTrigger::InvalidActionTimeError() const {
  RaiseMetadataError(Detail100InvalidTriggerActionTime, 0, 0);
  TQRVCatalogObject::RaiseMetadataError(Detail100InvalidTriggerActionTime, 0, 0);
}

void TQRVTrigger::InvalidActionTypeError() const {
  RaiseMetadataError(Detail100InvalidTriggerActionType, 0, 0);
  TQRVCatalogObject::RaiseMetadataError(Detail100InvalidTriggerActionType, 0, 0);
}

// --- Lists ------------------------------------------------------------------------------

void TQRVReferencedTriggers::SetModified(bool /*Value*/) {}
bool TQRVReferencedTriggers::DefaultOwnsObjects() const { return false; }
void TQRVReferencedTriggers::ObjectsChanged() {}

TQRVTriggers::TQRVTriggers(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVCatalogObjects(OwnerConfig, OwnerCatalog) {}

TQRVTriggers::~TQRVTriggers() = default;

const TQRVConfigObjectsClass& TQRVTriggers::ClassType() { return TriggersClass; }
const TQRVConfigObjectsClass& TQRVTriggers::GetClassType() const { return TriggersClass; }

// List order: Before, After, Error for Insert, Update, Delete, Load.
TQRVReferencedTriggers& TQRVTriggers::List(int32_t Index) {
  // Lists are created on first use and parented to this collection. Lists never used stay null.
  std::unique_ptr<TQRVReferencedTriggers>& Slot = FLists[Index];
  if (!Slot) {
    Slot = Create<TQRVReferencedTriggers>(Config(), Catalog());
    Slot->SetParent(this);
  }
  return *Slot;
}

TQRVReferencedTriggers& TQRVTriggers::BeforeInsertTriggers() { return List(0); }
TQRVReferencedTriggers& TQRVTriggers::AfterInsertTriggers() { return List(1); }
TQRVReferencedTriggers& TQRVTriggers::ErrorInsertTriggers() { return List(2); }
TQRVReferencedTriggers& TQRVTriggers::BeforeUpdateTriggers() { return List(3); }
TQRVReferencedTriggers& TQRVTriggers::AfterUpdateTriggers() { return List(4); }
TQRVReferencedTriggers& TQRVTriggers::ErrorUpdateTriggers() { return List(5); }
TQRVReferencedTriggers& TQRVTriggers::BeforeDeleteTriggers() { return List(6); }
TQRVReferencedTriggers& TQRVTriggers::AfterDeleteTriggers() { return List(7); }
TQRVReferencedTriggers& TQRVTriggers::ErrorDeleteTriggers() { return List(8); }
TQRVReferencedTriggers& TQRVTriggers::BeforeLoadTriggers() { return List(9); }
TQRVReferencedTriggers& TQRVTriggers::AfterLoadTriggers() { return List(10); }
TQRVReferencedTriggers& TQRVTriggers::ErrorLoadTriggers() { return List(11); }

TQRVReferencedTriggers* TQRVTriggers::EventTriggers(int32_t ActionTime, int32_t Event) {
  if (ActionTime < tatBefore || ActionTime > tatError) return nullptr;
  int32_t EventIndex = 0;
  switch (Event) {
    case ttyInsert:
      EventIndex = 0;
      break;
    case ttyUpdate:
      EventIndex = 1;
      break;
    case ttyDelete:
      EventIndex = 2;
      break;
    case ttyLoadUpdate:
      EventIndex = 3;
      break;
    default:
      return nullptr;
  }
  // Example: After Update is event index 1, which gives List(1*3 + 1) = List(4), the
  // AfterUpdateTriggers list. ttyAll returns null.
  return &List(EventIndex * 3 + (ActionTime - tatBefore));
}

void TQRVTriggers::SetupTriggerInformation() {
  for (auto& Slot : FLists)
    if (Slot) Slot->Clear();
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVTrigger* Trigger = GetTrigger(I);
    const int32_t Time = Trigger->ActionTime();
    // Triggers with an invalid time are left out, so EventTriggers in AddTo always finds a list.
    if (Time < tatBefore || Time > tatError) continue;
    auto AddTo = [&](int32_t Event) { EventTriggers(Time, Event)->Add(static_cast<TQRVConfigObject*>(Trigger)); };
    switch (Trigger->ActionType()) {
      case ttyInsert:
      case ttyUpdate:
      case ttyDelete:
        AddTo(Trigger->ActionType());
        break;
      // An All trigger goes into four lists, including the load list.
      case ttyAll:
        AddTo(ttyInsert);
        AddTo(ttyUpdate);
        AddTo(ttyDelete);
        AddTo(ttyLoadUpdate);
        break;
      case ttyLoadUpdate:
        AddTo(ttyLoadUpdate);
        break;
      default:
        break;
    }
  }
}

std::u16string TQRVTriggers::GetTypeName() const { return u"trigger"; }

int64_t TQRVTriggers::GetMemorySize() const {
  int64_t Size = TQRVCatalogObjects::GetMemorySize();
  // Only lists already created add to the size.
  for (const auto& Slot : FLists)
    if (Slot) Size += Slot->GetMemorySize();
  return Size;
}

std::unique_ptr<TQRVConfigObject> TQRVTriggers::CreateObject() {
  return std::make_unique<TQRVTrigger>(Config(), Catalog());
}

void TQRVTriggers::ObjectsChanged() {
  TQRVCatalogObjects::ObjectsChanged();
  // The twelve lists are rebuilt after every change to the collection.
  SetupTriggerInformation();
}

}  // namespace qrv
