/*
 * Describes stored procedures and functions in the catalog: their parameters, their result, and
 * either a SQL body or an external module that supplies the code. A routine is filled from a
 * parsed token tree by BuildParams, BuildResultParam and BuildModule, and while its body is
 * compiled FunctionFound and ProcedureFound record the routines it calls. From this state it
 * renders CREATE, ALTER and DROP text, saves and loads itself in a fixed field order, and opens
 * and closes a handle on its module. Procedures and functions differ only in keyword and
 * definition type. Their collections check names against each other and refresh the schema's
 * routine list on change.
 */
#include "catalog/qrvroutine.h"

#include <exception>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvview.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvsqlscan.h"

namespace qrv {

namespace {

// Each ClassType method at the end of the file returns one of these descriptors, so every
// collection of a kind reports the same object.
const TQRVConfigObjectsClass ProcedureParamsClass{u"ProcedureParams"};
const TQRVConfigObjectsClass FunctionParamsClass{u"FunctionParams"};
const TQRVConfigObjectsClass ProceduresClass{u"Procedures"};
const TQRVConfigObjectsClass FunctionsClass{u"Functions"};
const TQRVConfigObjectsClass ProcedurePrivilegesClass{u"ProcedurePrivileges"};
const TQRVConfigObjectsClass FunctionPrivilegesClass{u"FunctionPrivileges"};

// Load reads the routine version from a stream only when VersionAtLeast accepts this value;
// otherwise the version set by InitParts stays.
constexpr Currency RoutineVersionFrom = Currency::FromRaw(20400);
// These two values go with FLockSlot into SlotLockOffset and SlotLockRange, and Load checks each
// slot it reads against MaxRoutineLockSlot.
constexpr int32_t RoutineLockBase = 33566721;
constexpr int32_t MaxRoutineLockSlot = 4096;
// GetCreateSQL compares a parameter's data type and subtype with these three constants to decide
// whether it writes a COLLATE clause.
constexpr int32_t dtCharacterType = 1;
constexpr int32_t dtLargeObjectType = 3;
constexpr int32_t stCharacterLargeObject = 150;

// The argument at Index, or null when the node has fewer.
TQRVExprToken* Arg(const TQRVExprToken* Token, int32_t Index) {
  // Returning null on a missing node lets calls chain: Arg(Arg(Tokens, 2), 0) is null when the
  // outer node is absent, with no checks needed in between.
  if (Token == nullptr || Index >= Token->NumArguments()) return nullptr;
  return Token->ArgumentTokens(Index);
}

// Identifiers are quoted with double quotes and literal text with single quotes, for example a
// name and a description in the same clause.
std::u16string QuotedName(std::u16string_view Name) { return QuoteText(Name, u'"'); }
std::u16string QuotedText(std::u16string_view Text) { return QuoteText(Text, u'\''); }



}  // namespace

// ---------------------------------------------------------------------------
// TQRVRoutineParam

void TQRVRoutineParam::SetDataType(int32_t Value) {
  // Each setter returns early when the value is unchanged, so a no-op never marks the object
  // modified. Otherwise the new value and the current type fields go to the SetType helper, which
  // receives all of them.
  if (Value == FDataType) return;
  SetTypeDataType(ConfigCharacterSet(), Value, FDataType, FSubType, FLength, FSize, FScale, FCollation);
  SetModified(true);
}

void TQRVRoutineParam::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  SetTypeSubType(ConfigCharacterSet(), FDataType, Value, FSubType, FLength, FSize, FScale, FCollation);
  SetModified(true);
}

// FSize goes to the length helper along with FLength, so a length change can reach the stored size
// as well.
void TQRVRoutineParam::SetLength(int32_t Value) {
  if (Value == FLength) return;
  SetTypeLength(ConfigCharacterSet(), FDataType, FSubType, Value, FLength, FSize, false);
  SetModified(true);
}

void TQRVRoutineParam::SetScale(int32_t Value) {
  if (Value == FScale) return;
  SetTypeScale(FDataType, FSubType, Value, FScale);
  SetModified(true);
}

void TQRVRoutineParam::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  SetTypeCollation(FDataType, FSubType, Value, FCollation);
  SetModified(true);
}

std::u16string TQRVRoutineParam::DataTypeName() const { return GetDataTypeName(FDataType, FSubType); }

std::u16string TQRVRoutineParam::GetTypeName() const { return u"routine parameter"; }

// Type fields are copied only when the source is also a routine parameter. Any other object
// contributes only what the base Assign copies.
void TQRVRoutineParam::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVRoutineParam*>(&FromObject)) {
    FParamType = From->FParamType;
    FDataType = From->FDataType;
    FSubType = From->FSubType;
    FLength = From->FLength;
    FSize = From->FSize;
    FScale = From->FScale;
    FCollation = From->FCollation;
  }
}

// Two parameters match only when their base data and all seven type fields agree, FSize included.
bool TQRVRoutineParam::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVRoutineParam*>(&ObjectToCompare);
  return Other != nullptr && FParamType == Other->FParamType && FDataType == Other->FDataType &&
         FSubType == Other->FSubType && FLength == Other->FLength && FSize == Other->FSize &&
         FScale == Other->FScale && FCollation == Other->FCollation;
}

// Save writes the seven integers in a fixed order and Load reads them back in that same order. A
// new field must go into the same place in both methods, or every later value in the stream is
// read from the wrong position.
void TQRVRoutineParam::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVCatalogObject::Save(Stream, CRCOnly);
  for (int32_t Field : {FParamType, FDataType, FSubType, FLength, FSize, FScale, FCollation})
    Stream.WriteInteger(Field);
}

void TQRVRoutineParam::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObject::Load(Stream);
  for (int32_t* Field : {&FParamType, &FDataType, &FSubType, &FLength, &FSize, &FScale, &FCollation})
    *Field = Stream.ReadInteger();
}

// Example: an input parameter Qty gives IN "Qty" and the type text, while a result gives RETURNS
// and the type with no name. A kind that matches no case gets no keyword and starts with the
// quoted name. Only character types and character large objects get COLLATE; the collation name
// comes from the configuration, or is empty when there is none. A trimmed empty description adds
// nothing.
std::u16string TQRVRoutineParam::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  std::u16string Keyword;
  switch (FParamType) {
    case rpInput: Keyword = u"IN"; break;
    case rpOutput: Keyword = u"OUT"; break;
    case rpInputOutput: Keyword = u"INOUT"; break;
    case rpResult: Keyword = u"RETURNS"; break;
    default: break;
  }
  const std::u16string TypeText = GetDataTypeSQL(FDataType, FSubType, FLength, FScale);
  std::u16string Text;
  if (FParamType == rpResult) {
    Text = Keyword + u" " + TypeText;
  } else {
    if (!Keyword.empty()) Text = Keyword + u" ";
    Text += QuotedName(Name()) + u" " + TypeText;
  }
  if (FDataType == dtCharacterType || (FDataType == dtLargeObjectType && FSubType == stCharacterLargeObject)) {
    std::u16string CollationName = Config() != nullptr ? Config()->DoGetInformationCollationName(FCollation) : u"";
    Text += u" COLLATE " + QuotedName(CollationName);
  }
  std::u16string DescriptionText = TrimSQLText(Description());
  if (!DescriptionText.empty()) Text += u" DESCRIPTION " + QuotedText(DescriptionText);
  return Text;
}

// ---------------------------------------------------------------------------
// TQRVRoutineParams

std::u16string TQRVRoutineParams::GetTypeName() const { return u"routine parameter"; }

// Each new parameter is bound to this collection's configuration and catalog.
std::unique_ptr<TQRVConfigObject> TQRVRoutineParams::CreateObject() {
  return std::make_unique<TQRVRoutineParam>(Config(), Catalog());
}

// GetCreateSQL of the collection joins the parameters with this text, and BuildRoutineSQL places
// the result inside the routine's parentheses.
std::u16string TQRVRoutineParams::GetCreateSQLSeparator() const { return u", "; }

const TQRVConfigObjectsClass& TQRVProcedureParams::ClassType() { return ProcedureParamsClass; }
const TQRVConfigObjectsClass& TQRVProcedureParams::GetClassType() const { return ClassType(); }
const TQRVConfigObjectsClass& TQRVFunctionParams::ClassType() { return FunctionParamsClass; }
const TQRVConfigObjectsClass& TQRVFunctionParams::GetClassType() const { return ClassType(); }

// ---------------------------------------------------------------------------
// TQRVRoutine

TQRVRoutine::TQRVRoutine(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog)
    : TQRVPrivilegedSchemaObject(OwnerConfig, OwnerUser, OwnerCatalog) {
  InitParts();
}

TQRVRoutine::TQRVRoutine(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVPrivilegedSchemaObject(OwnerConfig, OwnerCatalog) {
  InitParts();
}

// Both constructors share this setup. Every part gets this routine as its parent, and the routine
// version starts as the catalog's current version.
void TQRVRoutine::InitParts() {
  FParams = Create<TQRVRoutineParams>(Config(), Catalog());
  FParams->SetParent(this);
  FResultParam = std::make_unique<TQRVRoutineParam>(Config(), Catalog());
  FResultParam->SetParent(this);
  FReferencedFunctions = Create<TQRVSelectedFunctions>(Config());
  FReferencedFunctions->SetParent(this);
  FReferencedProcedures = Create<TQRVSelectedProcedures>(Config());
  FReferencedProcedures->SetParent(this);
  FRoutineVersion = catalogobj::CatalogVersion(Catalog());
}

// Called from the procedure and function constructors rather than from InitParts: CreateDefinition
// is virtual, and inside the base constructor the call would not reach the subclass.
void TQRVRoutine::InitDefinition() {
  FDefinition = CreateDefinition();
  FDefinition->SetCatalog(Catalog());
}

TQRVRoutine::~TQRVRoutine() {
  try {
    CloseModule();
  } catch (...) {
  }
  // The body's tree refers to other routines: drop it while they exist.
  try {
    if (FDefinition) FDefinition->Decompile();
  } catch (...) {
  }
  // The parts are freed in an explicit order that ends with the definition, which was made with a
  // pointer to this routine.
  FReferencedProcedures.reset();
  FReferencedFunctions.reset();
  FResultParam.reset();
  FParams.reset();
  FDefinition.reset();
}

// Clearing the cached module makes the next Module() call look it up by the new name. The
// comparison here is case-sensitive, while RenameReference and Compare match module names without
// regard to case.
void TQRVRoutine::SetModuleName(std::u16string_view Value) {
  if (FModuleName == Value) return;
  FModuleName = Value;
  FModule = nullptr;
  SetModified(true);
}

// Unlike the module users' lookup, this one returns null when there is no configuration.
// OpenModule, CloseModule and CallExternalRoutine each check for that null.
TQRVModule* TQRVRoutine::Module() {
  // A reload of the configuration may have freed the module the cache
  // named: after any change it is looked up again.
  if (FModule != nullptr && !CacheCurrent(FModuleGeneration)) FModule = nullptr;
  if (FModule == nullptr && Config() != nullptr) {
    FModule = static_cast<TQRVModule*>(Config()->Modules().FindByName(FModuleName, true));
    FModuleGeneration = CurrentGeneration();
  }
  return FModule;
}

// The generation is read after SetModified, so a generation change caused by the rename does not
// make the fresh cache look stale at once.
void TQRVRoutine::SetModule(TQRVModule* Value) {
  FModule = Value;
  std::u16string NewName = Value != nullptr ? Value->Name() : std::u16string();
  if (NewName != FModuleName) {
    FModuleName = std::move(NewName);
    SetModified(true);
  }
  FModuleGeneration = CurrentGeneration();
}

// Input-output parameters count on both sides: for IN, OUT and INOUT this returns 2 and
// NumOutputParams also returns 2. The result parameter is kept outside FParams and is never
// counted.
int32_t TQRVRoutine::NumInputParams() const {
  int32_t N = 0;
  for (int32_t I = 0; I < FParams->Count(); ++I) {
    int32_t Kind = FParams->GetParam(I)->ParamType();
    if (Kind == rpInput || Kind == rpInputOutput) ++N;
  }
  return N;
}

int32_t TQRVRoutine::NumOutputParams() const {
  int32_t N = 0;
  for (int32_t I = 0; I < FParams->Count(); ++I) {
    int32_t Kind = FParams->GetParam(I)->ParamType();
    if (Kind == rpOutput || Kind == rpInputOutput) ++N;
  }
  return N;
}

namespace {

// The data type is set first, because each later setter passes FDataType to its helper.
void TakeType(TQRVRoutineParam& Param, const TQRVExprToken& Token) {
  Param.SetDataType(Token.DataType());
  Param.SetSubType(Token.SubType());
  Param.SetLength(Token.Length());
  Param.SetScale(Token.Scale());
  Param.SetCollation(Token.Collation());
}

}  // namespace

// Parameters are rebuilt from scratch. Argument 0 of the tree lists the parameter tokens, and a
// missing list leaves the routine with none. A token whose operator matches no case keeps the
// parameter's default kind. A token's argument 1, when present, supplies its description.
void TQRVRoutine::BuildParams(TQRVExprToken* Tokens) {
  FParams->Clear();
  TQRVExprToken* List = Arg(Tokens, 0);
  if (List == nullptr) return;
  for (int32_t I = 0; I < List->NumArguments(); ++I) {
    TQRVExprToken* Token = List->ArgumentTokens(I);
    if (Token == nullptr) continue;
    auto Param = std::make_unique<TQRVRoutineParam>(Config(), Catalog());
    switch (Token->TokenOperator()) {
      case toINPUT: Param->SetParamType(rpInput); break;
      case toINPUTOUTPUT: Param->SetParamType(rpInputOutput); break;
      case toOUTPUT: Param->SetParamType(rpOutput); break;
      default: break;
    }
    Param->SetName(Token->Name());
    TakeType(*Param, *Token);
    if (TQRVExprToken* DescriptionToken = Arg(Token, 1)) Param->SetDescription(DescriptionToken->TokenConstant());
    FParams->Add(std::move(Param));
  }
}

// Argument 2 is the RETURNS clause, and its argument 0 is the type. With no clause the result is
// reset to rpNone and zero type fields, so BuildRoutineSQL leaves out its RETURNS line. A clause
// with no type token keeps the earlier type fields.
void TQRVRoutine::BuildResultParam(TQRVExprToken* Tokens) {
  TQRVRoutineParam& Result = *FResultParam;
  TQRVExprToken* Returns = Arg(Tokens, 2);
  TQRVExprToken* TypeToken = Arg(Returns, 0);
  if (Returns != nullptr) {
    Result.SetParamType(rpResult);
    Result.SetName(u"Result");
    if (TypeToken != nullptr) TakeType(Result, *TypeToken);
    return;
  }
  Result.SetParamType(rpNone);
  Result.SetName(u"");
  Result.SetDataType(0);
  Result.SetSubType(0);
  Result.SetLength(0);
  Result.SetScale(0);
  Result.SetCollation(0);
}

// Argument 4 names the external module; without it the routine runs a SQL body. With no
// configuration the routine is still marked external but no module is bound. After binding,
// CheckModuleType is run against the external-routines module type.
void TQRVRoutine::BuildModule(TQRVExprToken* Tokens) {
  TQRVExprToken* External = Arg(Tokens, 4);
  if (External == nullptr) {
    SetImplementationType(riSQL);
    return;
  }
  SetImplementationType(riExternal);
  if (Config() == nullptr) return;
  auto* Found = static_cast<TQRVModule*>(Config()->Modules().FindByName(External->Name(), true));
  SetModule(Found);
  Found->CheckModuleType(mtExternalRoutines);
}

// Only external routines hold a handle. A second call while a handle is held does nothing, and
// without a module no handle is opened and FModuleHandle stays 0.
void TQRVRoutine::OpenModule() {
  if (FImplementationType != riExternal || FModuleHandle != 0) return;
  TQRVModule* Library = Module();
  if (Library == nullptr) return;
  FModuleHandle = Library->OpenUse(mtExternalRoutines);
}

// This mirrors OpenModule: a SQL routine, or one with no handle, has nothing to release. When the
// module can no longer be found, the handle is dropped without calling CloseUse.
void TQRVRoutine::CloseModule() {
  if (FImplementationType != riExternal || FModuleHandle == 0) return;
  TQRVModule* Library = nullptr;
  try {
    Library = Module();
  } catch (...) {
    // The module is gone: so is anything its handle stood for.
    FModuleHandle = 0;
    throw;
  }
  if (Library == nullptr) {
    FModuleHandle = 0;
    return;
  }
  Library->CloseUse(FModuleHandle);
}

// This method opens nothing itself: it passes on the handle that OpenModule stored. It raises
// error 401 with the module's name when the module cannot be found.
void TQRVRoutine::CallExternalRoutine(TQRVModuleParams& ParamValues) {
  TQRVModule* Library = Module();
  if (Library == nullptr) throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"module", FModuleName}));
  Library->CallRoutine(FModuleHandle, Name(), ParamValues);
}

TQRVSchema* TQRVRoutine::DefaultSchema() const { return Catalog() != nullptr ? Catalog()->DefaultSchema() : nullptr; }

// Only user-defined function tokens count, and they are looked up in the default schema. A
// function calling itself is not added to its own list. Each call for the same function adds it
// again; SortReferences removes the repeats.
void TQRVRoutine::FunctionFound(TQRVExprToken* Token) {
  if (Token == nullptr || Token->TokenOperator() != toUDF) return;
  TQRVSchema* Schema = DefaultSchema();
  if (Schema == nullptr) return;
  TQRVConfigObject* Found = Schema->Functions().FindByName(Token->Name(), true);
  if (Found != this) FReferencedFunctions->Add(Found);
}

// Any token is looked up here by name among the default schema's procedures, and self-calls are
// skipped as in FunctionFound.
void TQRVRoutine::ProcedureFound(TQRVExprToken* Token) {
  if (Token == nullptr) return;
  TQRVSchema* Schema = DefaultSchema();
  if (Schema == nullptr) return;
  TQRVConfigObject* Found = Schema->Procedures().FindByName(Token->Name(), true);
  if (Found != this) FReferencedProcedures->Add(Found);
}

// The lists feed the dependents caches of the routines they name, which
// follow the model generation.
void TQRVRoutine::SortReferences() {
  // The generation moves on before the lists change. Sorting by ID puts equal entries next to each
  // other, so RemoveDuplicates can drop them: IDs 7, 3, 7 become 3, 7.
  if (Config() != nullptr) Config()->AdvanceModelGeneration();
  FReferencedFunctions->SortByID();
  FReferencedFunctions->RemoveDuplicates();
  FReferencedProcedures->SortByID();
  FReferencedProcedures->RemoveDuplicates();
}

void TQRVRoutine::ClearReferences() {
  if (Config() != nullptr) Config()->AdvanceModelGeneration();
  FReferencedFunctions->Clear();
  FReferencedProcedures->Clear();
}

// Everything before the first word that equals BEGIN in any case is cut off, and with no such word
// the whole trimmed text is returned. For "AS BEGIN END" with Pos left at 9 after BEGIN, the cut
// is substr(9 - 1 - 5) = substr(3), which starts at BEGIN.
std::u16string TQRVRoutine::GetBodySQL() const {
  std::u16string Text = TrimSQLText(FDefinition->Expression());
  int32_t Pos = 1;
  for (;;) {
    std::u16string Word = GetNextSQLWord(Text, Pos);
    if (Word.empty()) return Text;
    if (TextEqualsNoCase(Word, u"BEGIN")) return Text.substr(static_cast<size_t>(Pos - 1) - Word.size());
  }
}

namespace {

std::u16string VersionText(Currency Version) { return CurrencyToSQLText(Version, 2); }

}  // namespace

// The result is the keyword, the quoted name with its parameters in parentheses, an optional
// RETURNS line, and then either EXTERNAL NAME or the body from BEGIN. With extras, VERSION is
// always added, while DESCRIPTION and ATTRIBUTES appear only when they are non-empty after
// trimming. BuildAlterSQL passes false and adds its own extras.
std::u16string TQRVRoutine::BuildRoutineSQL(bool IncludeExtras) const {
  std::u16string Text = RoutineKeyword() + u" " + QuotedName(Name()) + u" (" + FParams->GetCreateSQL(false, false) + u")";
  if (FResultParam->ParamType() != rpNone) Text += u"\r\n" + FResultParam->GetCreateSQL(false, false);
  if (FImplementationType == riExternal) {
    Text += u"\r\nEXTERNAL NAME " + QuotedName(FModuleName);
  } else {
    Text += u"\r\n" + GetBodySQL();
  }
  if (IncludeExtras) {
    std::u16string DescriptionText = TrimSQLText(Description());
    if (!DescriptionText.empty()) Text += u"\r\nDESCRIPTION " + QuotedText(DescriptionText);
    Text += u"\r\nVERSION " + VersionText(UserVersion());
    std::u16string AttributeText = TrimSQLText(Attributes());
    if (!AttributeText.empty()) Text += u"\r\nATTRIBUTES " + QuotedText(AttributeText);
  }
  return Text;
}

// Only a true value stamps the routine version with the catalog's current version; clearing the
// flag keeps the old stamp.
void TQRVRoutine::SetModified(bool Value) {
  TQRVPrivilegedSchemaObject::SetModified(Value);
  if (Value) FRoutineVersion = catalogobj::CatalogVersion(Catalog());
}

// The flag is passed on to the parameters and the result parameter, so they always match the
// routine.
void TQRVRoutine::SetSystemObject(bool Value) {
  TQRVPrivilegedSchemaObject::SetSystemObject(Value);
  FParams->SetSystemObject(Value);
  FResultParam->SetSystemObject(Value);
}

void TQRVRoutine::SetTemporary(bool Value) {
  TQRVPrivilegedSchemaObject::SetTemporary(Value);
  FParams->SetTemporary(Value);
  FResultParam->SetTemporary(Value);
}

void TQRVRoutine::SetTemporaryForSession(bool Value) {
  TQRVPrivilegedSchemaObject::SetTemporaryForSession(Value);
  FParams->SetTemporaryForSession(Value);
  FResultParam->SetTemporaryForSession(Value);
}

std::u16string TQRVRoutine::GetTypeName() const { return u"routine"; }

void TQRVRoutine::ResetDependencies() {
  TQRVPrivilegedSchemaObject::ResetDependencies();
  FModule = nullptr;
}

// The default schema's virtual tables and routines are each asked to add dependents for this
// routine. With no schema, nothing is collected.
void TQRVRoutine::CollectDependents() {
  TQRVSchema* Schema = DefaultSchema();
  if (Schema == nullptr) return;
  Schema->VirtualTables().AddDependentTo(*this);
  Schema->Routines().AddDependentTo(*this);
}

void TQRVRoutine::RenameDependents(std::u16string_view NewName) {
  TQRVSchema* Schema = DefaultSchema();
  if (Schema == nullptr) return;
  Schema->VirtualTables().RenameReference(*this, NewName);
  Schema->Routines().RenameReference(*this, NewName);
}

// When the object is a routine, it is passed on to both referenced lists. When it is a module,
// this routine registers as its dependent only if it is external and names that module, ignoring
// case.
void TQRVRoutine::AddDependentTo(TQRVConfigObject& Object) {
  TQRVPrivilegedSchemaObject::AddDependentTo(Object);
  if (dynamic_cast<TQRVRoutine*>(&Object) != nullptr) {
    FReferencedFunctions->AddDependentTo(Object);
    FReferencedProcedures->AddDependentTo(Object);
  } else if (auto* Module = dynamic_cast<TQRVModule*>(&Object)) {
    if (FImplementationType == riExternal && TextEqualsNoCase(Module->Name(), FModuleName)) {
      Module->Dependencies().Add(this);
    }
  }
}

// The old name is read from the object itself, so this must run while the object still has its old
// name. Self-references are included, so calls a routine makes to itself are renamed in its body
// too. A module rename also clears the cached module pointer.
void TQRVRoutine::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  TQRVPrivilegedSchemaObject::RenameReference(Object, NewName);
  if (auto* Function = dynamic_cast<TQRVFunction*>(&Object)) {
    if (Function == this || FReferencedFunctions->FindByID(Function->ID(), false) != nullptr) {
      FDefinition->RenameSymbols(ttFUNCREF, Function->Name(), NewName);
      SetModified(true);
    }
  } else if (auto* Procedure = dynamic_cast<TQRVProcedure*>(&Object)) {
    if (Procedure == this || FReferencedProcedures->FindByID(Procedure->ID(), false) != nullptr) {
      FDefinition->RenameSymbols(ttPROCREF, Procedure->Name(), NewName);
      SetModified(true);
    }
  } else if (auto* Module = dynamic_cast<TQRVModule*>(&Object)) {
    if (TextEqualsNoCase(Module->Name(), FModuleName)) {
      FModuleName = NewName;
      FModule = nullptr;
      SetModified(true);
    }
  }
}

// For an alter, no SQL is produced when the other object is not a routine or compares equal with
// IDs ignored. Otherwise the statement is built from the other routine, which is the target, and
// description, version and attributes are added only when they differ.
void TQRVRoutine::BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject,
                                char16_t /*StatementTerminator*/) {
  switch (AlterType) {
    case atCreate: FAlterSQL = GetCreateSQL(false, false); return;
    case atDrop: FAlterSQL = GetDropSQL(false, false); return;
    case atAlter: break;
  }
  auto* Other = dynamic_cast<TQRVRoutine*>(OtherObject);
  if (Other == nullptr || Compare(*Other, false)) {
    FAlterSQL.clear();
    return;
  }
  std::u16string Text = u"ALTER " + Other->BuildRoutineSQL(false);
  if (Description() != Other->Description())
    Text += u"\r\nDESCRIPTION " + QuotedText(TrimSQLText(Other->Description()));
  if (UserVersion() != Other->UserVersion()) Text += u"\r\nVERSION " + VersionText(Other->UserVersion());
  if (Attributes() != Other->Attributes())
    Text += u"\r\nATTRIBUTES " + QuotedText(TrimSQLText(Other->Attributes()));
  FAlterSQL = std::move(Text);
}

// Module name characters are char16_t, so each counts as 2 bytes: "ABC" adds 6.
int64_t TQRVRoutine::GetMemorySize() const {
  return TQRVPrivilegedSchemaObject::GetMemorySize() + FDefinition->GetMemorySize() +
         static_cast<int64_t>(FModuleName.size()) * 2 + FParams->MemorySize() + FResultParam->MemorySize() +
         FReferencedFunctions->MemorySize() + FReferencedProcedures->MemorySize();
}

// Of the parts, only the parameter list adds to the count.
int32_t TQRVRoutine::GetMemoryCount() const {
  return TQRVPrivilegedSchemaObject::GetMemoryCount() + FParams->MemoryCount();
}

// The cached module is cleared so that the next Module() call looks it up by the copied name.
void TQRVRoutine::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVPrivilegedSchemaObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVRoutine*>(&FromObject);
  if (From == nullptr) return;
  FImplementationType = From->FImplementationType;
  FSecurityType = From->FSecurityType;
  FDefinition->Assign(From->FDefinition.get(), CopyReferences);
  FModuleName = From->FModuleName;
  FModule = nullptr;
  FParams->Assign(*From->FParams, CopyReferences);
  FResultParam->Assign(*From->FResultParam, CopyReferences);
  FRoutineVersion = From->FRoutineVersion;
}

// An external routine matches on its module name, ignoring case. A SQL routine matches on its body
// from BEGIN, also ignoring case, so text before BEGIN makes no difference.
bool TQRVRoutine::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVPrivilegedSchemaObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVRoutine*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (FImplementationType != Other->FImplementationType || FSecurityType != Other->FSecurityType) return false;
  if (!FParams->Compare(*Other->FParams, CompareID) || !FResultParam->Compare(*Other->FResultParam, CompareID))
    return false;
  if (FImplementationType == riExternal) return TextEqualsNoCase(FModuleName, Other->FModuleName);
  return TextEqualsNoCase(GetBodySQL(), Other->GetBodySQL());
}

// The order must match Load exactly. FLockSlot is written last.
void TQRVRoutine::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVPrivilegedSchemaObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FImplementationType);
  Stream.WriteInteger(FSecurityType);
  FDefinition->Save(Stream);
  Stream.WriteString(FModuleName);
  FParams->Save(Stream, CRCOnly);
  FResultParam->Save(Stream, CRCOnly);
  Stream.WriteCurrency(FRoutineVersion);
  Stream.WriteInteger(FLockSlot);
}

void TQRVRoutine::Load(TQRVMemoryStream& Stream) {
  TQRVPrivilegedSchemaObject::Load(Stream);
  FImplementationType = Stream.ReadInteger();
  FSecurityType = Stream.ReadInteger();
  FDefinition->Load(Stream);
  Stream.ReadString(FModuleName);
  FModule = nullptr;
  FParams->Load(Stream);
  FResultParam->Load(Stream);
  // Streams older than RoutineVersionFrom carry no routine version, so reading one here would
  // shift every later field.
  if (VersionAtLeast(RoutineVersionFrom)) FRoutineVersion = Stream.ReadCurrency();
  FLockSlot = Stream.ReadInteger();
  // A slot outside the table's range would lock another object's bytes.
  CheckLockSlot(FLockSlot, MaxRoutineLockSlot);
}

void TQRVRoutine::Validate() { TQRVPrivilegedSchemaObject::Validate(); }

// Both calls go straight to the definition made by InitDefinition.
void TQRVRoutine::Compile() { FDefinition->Compile(); }
void TQRVRoutine::Decompile() { FDefinition->Decompile(); }

std::u16string TQRVRoutine::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"CREATE " + BuildRoutineSQL(true);
}

std::u16string TQRVRoutine::GetAlterSQL() { return FAlterSQL; }

std::u16string TQRVRoutine::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP " + RoutineKeyword() + u" " + QuotedName(Name());
}

// The offset and range are derived from FLockSlot, which Load has checked against
// MaxRoutineLockSlot.
int32_t TQRVRoutine::GetLockOffset(TQRVLockType LockType) const {
  return SlotLockOffset(LockType, FLockSlot, MaxRoutineLockSlot, RoutineLockBase);
}

int32_t TQRVRoutine::GetLockRange(TQRVLockType LockType) const {
  return SlotLockRange(LockType, FLockSlot, MaxRoutineLockSlot);
}

// Routines have only the execute privilege, so the full grant and the restricted grant are the
// same.
void TQRVRoutine::GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  GrantEach(EffectiveUser, GrantTo, {PrivilegeExecute});
}

void TQRVRoutine::GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  GrantEach(EffectiveUser, GrantTo, {PrivilegeExecute});
}

// ---------------------------------------------------------------------------
// TQRVProcedure, TQRVFunction

TQRVProcedure::TQRVProcedure(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog)
    : TQRVRoutine(OwnerConfig, OwnerUser, OwnerCatalog) {
  InitDefinition();
}

TQRVProcedure::TQRVProcedure(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVRoutine(OwnerConfig, OwnerCatalog) {
  InitDefinition();
}

std::u16string TQRVProcedure::RoutineKeyword() const { return u"PROCEDURE"; }
// The definition is built with a pointer to this procedure as its owner.
std::unique_ptr<TQRVUserRoutine> TQRVProcedure::CreateDefinition() {
  return std::make_unique<TQRVProcedureRoutine>(this);
}
std::u16string TQRVProcedure::GetTypeName() const { return u"procedure"; }

TQRVFunction::TQRVFunction(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog)
    : TQRVRoutine(OwnerConfig, OwnerUser, OwnerCatalog) {
  InitDefinition();
}

TQRVFunction::TQRVFunction(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVRoutine(OwnerConfig, OwnerCatalog) {
  InitDefinition();
}

std::u16string TQRVFunction::RoutineKeyword() const { return u"FUNCTION"; }
std::unique_ptr<TQRVUserRoutine> TQRVFunction::CreateDefinition() {
  return std::make_unique<TQRVFunctionRoutine>(this);
}
std::u16string TQRVFunction::GetTypeName() const { return u"function"; }

// The position that binding left in the token is used only when it is in range and the function
// there has the token's name. For example, a position naming F for a token named G falls through
// to a lookup by G.
TQRVFunction* FindCalledFunction(const TQRVCatalog* Catalog, const TQRVExprToken* Token) {
  if (Token == nullptr || Token->TokenOperator() != toUDF || Catalog == nullptr) return nullptr;
  TQRVSchema* Schema = Catalog->DefaultSchema();
  if (Schema == nullptr) return nullptr;
  TQRVFunctions& Functions = Schema->Functions();
  // Binding leaves the function's position in the token; a token whose
  // position names another function is looked up by its name.
  if (Token->Position() >= 0 && Token->Position() < Functions.Count()) {
    TQRVFunction* AtPosition = Functions.GetFunction(Token->Position());
    if (TextEqualsNoCase(AtPosition->Name(), Token->Name())) return AtPosition;
  }
  return static_cast<TQRVFunction*>(Functions.FindByName(Token->Name(), false));
}

// ---------------------------------------------------------------------------
// Collections

const TQRVConfigObjectsClass& TQRVProcedures::ClassType() { return ProceduresClass; }
const TQRVConfigObjectsClass& TQRVProcedures::GetClassType() const { return ClassType(); }
std::u16string TQRVProcedures::GetTypeName() const { return u"procedure"; }

std::unique_ptr<TQRVConfigObject> TQRVProcedures::CreateObject() {
  return std::make_unique<TQRVProcedure>(Config(), Catalog());
}

std::unique_ptr<TQRVConfigObject> TQRVProcedures::CreateOwnedObject(TQRVUser* OwnerUser) {
  return std::make_unique<TQRVProcedure>(Config(), OwnerUser, Catalog());
}

// Procedures and functions share one set of names, so a new procedure is also checked against the
// schema's functions. Each list's check calls the other's, and the flag-guarded run keeps the two
// from calling each other without end.
void TQRVProcedures::CheckDuplicate(const TQRVConfigObject& NewObject) const {
  RunDuplicateCheckOnce(FCheckingDuplicates, [&] {
    TQRVPrivilegedCatalogObjects::CheckDuplicate(NewObject);
    if (TQRVSchema* Schema = OwnerSchema(*this)) Schema->Functions().CheckDuplicate(NewObject);
  });
}

// Any change to the procedures rebuilds the schema's combined routine list.
void TQRVProcedures::ObjectsChanged() {
  if (TQRVSchema* Schema = OwnerSchema(*this)) Schema->RefreshRoutines();
}

const TQRVConfigObjectsClass& TQRVFunctions::ClassType() { return FunctionsClass; }
const TQRVConfigObjectsClass& TQRVFunctions::GetClassType() const { return ClassType(); }
std::u16string TQRVFunctions::GetTypeName() const { return u"function"; }

std::unique_ptr<TQRVConfigObject> TQRVFunctions::CreateObject() {
  return std::make_unique<TQRVFunction>(Config(), Catalog());
}

std::unique_ptr<TQRVConfigObject> TQRVFunctions::CreateOwnedObject(TQRVUser* OwnerUser) {
  return std::make_unique<TQRVFunction>(Config(), OwnerUser, Catalog());
}

void TQRVFunctions::CheckDuplicate(const TQRVConfigObject& NewObject) const {
  RunDuplicateCheckOnce(FCheckingDuplicates, [&] {
    TQRVPrivilegedCatalogObjects::CheckDuplicate(NewObject);
    if (TQRVSchema* Schema = OwnerSchema(*this)) Schema->Procedures().CheckDuplicate(NewObject);
  });
}

void TQRVFunctions::ObjectsChanged() {
  if (TQRVSchema* Schema = OwnerSchema(*this)) Schema->RefreshRoutines();
}

std::u16string TQRVRoutines::GetTypeName() const { return u"routine"; }
// This list holds routines owned by other collections and reports that it does not own them; its
// size is capped at MaxSchemaRoutineCount.
bool TQRVRoutines::DefaultOwnsObjects() const { return false; }
int32_t TQRVRoutines::GetMaxCount() const { return MaxSchemaRoutineCount; }

// As with the other collections, each privilege list type returns one fixed descriptor.
const TQRVConfigObjectsClass& TQRVProcedurePrivileges::ClassType() { return ProcedurePrivilegesClass; }
const TQRVConfigObjectsClass& TQRVProcedurePrivileges::GetClassType() const { return ClassType(); }
const TQRVConfigObjectsClass& TQRVFunctionPrivileges::ClassType() { return FunctionPrivilegesClass; }
const TQRVConfigObjectsClass& TQRVFunctionPrivileges::GetClassType() const { return ClassType(); }

}  // namespace qrv
