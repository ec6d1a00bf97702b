// The objects that put a module library to work: text filters, word
// generators and migrators. Each takes the module's use and handle on its
// first call and keeps them until it is closed or freed.
#include <exception>
#include <utility>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvrecords.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"

namespace qrv {

// --- TQRVModule: one user's span ---------------------------------------------

intptr_t TQRVModule::OpenUse(int32_t TypeOfModule) {
  LoadModule(TypeOfModule);
  try {
    return OpenModule();
  } catch (...) {
    try {
      UnloadModule();
    } catch (...) {
    }
    throw;
  }
}

void TQRVModule::CloseUse(intptr_t& ModuleHandle) {
  if (ModuleHandle == 0) return;
  std::exception_ptr Failure;
  try {
    CloseModule(ModuleHandle);
  } catch (...) {
    Failure = std::current_exception();
  }
  ModuleHandle = 0;
  try {
    UnloadModule();
  } catch (...) {
    if (!Failure) Failure = std::current_exception();
  }
  if (Failure) std::rethrow_exception(Failure);
}

// --- TQRVModuleUser -----------------------------------------------------------

TQRVModuleUser::~TQRVModuleUser() {
  try {
    CloseModule();
  } catch (...) {
  }
}

TQRVModule* TQRVModuleUser::Module() {
  // A reload of the configuration may have freed the module the cache
  // named: after any change it is looked up again.
  if (FModule != nullptr && !CacheCurrent(FModuleGeneration)) FModule = nullptr;
  if (FModule == nullptr) {
    if (Config() == nullptr) throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"module", FModuleName}));
    FModule = static_cast<TQRVModule*>(Config()->Modules().FindByName(FModuleName, true));
    FModuleGeneration = CurrentGeneration();
  }
  return FModule;
}

void TQRVModuleUser::SetModule(TQRVModule* Value) {
  FModule = Value;
  FModuleGeneration = CurrentGeneration();
  if (Value != nullptr && Value->Name() != FModuleName) {
    FModuleName = Value->Name();
    SetModified(true);
    // Marking the object modified moved the generation on.
    FModuleGeneration = CurrentGeneration();
  }
}

void TQRVModuleUser::ResetDependencies() {
  TQRVConfigObject::ResetDependencies();
  FModule = nullptr;
}

void TQRVModuleUser::OpenModule() {
  if (FModuleHandle != 0) return;
  FModuleHandle = Module()->OpenUse(UsedModuleType());
}

void TQRVModuleUser::CloseModule() {
  // Without a handle this object holds no use: releasing one here would
  // free the library under another user's open handle.
  if (FModuleHandle == 0) return;
  TQRVModule* Library = nullptr;
  try {
    Library = Module();
  } catch (...) {
    // The module is gone, and with it its library and the handle.
    FModuleHandle = 0;
    throw;
  }
  Library->CloseUse(FModuleHandle);
}

std::u16string TQRVModuleUser::QuotedModuleName() { return QuoteText(Module()->Name(), u'"'); }

// --- Text filters and word generators -----------------------------------------

void TQRVTextFilter::SetFilterType(std::u16string_view Value) {
  if (TextEqualsNoCase(FFilterType, Value)) return;
  FFilterType = Value;
  SetModified(true);
}

void TQRVTextFilter::FilterText(int32_t Collation, std::u16string_view FilterType, std::u16string_view TextToFilter,
                                std::u16string& FilteredText) {
  OpenModule();
  TQRVModule* Library = Module();
  Library->CallTextFilter(ModuleHandle(), Collation, FilterType, TextToFilter);
  FilteredText = Library->Text();
}

void TQRVWordGenerator::GetNextTextIndexWord(int32_t Collation, std::u16string_view Text, int32_t& Position,
                                             std::u16string& Word, bool SearchWords) {
  OpenModule();
  Module()->CallWordGenerator(ModuleHandle(), Collation, Text, Position, Word, SearchWords);
}

void TQRVWordGenerator::CollectDependents() {
  if (Config() != nullptr) Config()->Databases().AddDependentTo(*this);
}

void TQRVWordGenerator::RenameDependents(std::u16string_view NewName) {
  if (Config() != nullptr) Config()->Databases().RenameReference(*this, NewName);
}

void TQRVWordGenerator::DropDependents() {
  if (Config() != nullptr) Config()->Databases().DropReference(*this);
}

namespace {

// Every member is closed even when one fails; the first failure is
// raised afterwards.
void CloseMemberModules(const TQRVConfigObjects& Objects) {
  std::exception_ptr Failure;
  for (int32_t I = 0; I < Objects.Count(); ++I) {
    try {
      static_cast<TQRVModuleUser*>(Objects.Objects(I))->CloseModule();
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  }
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace

TQRVTextFilter* TQRVTextFilters::FindByType(std::u16string_view SearchType) const {
  for (int32_t I = 0; I < Count(); ++I)
    if (TextEqualsNoCase(GetTextFilter(I)->FilterType(), SearchType)) return GetTextFilter(I);
  return nullptr;
}

void TQRVTextFilters::CloseModules() { CloseMemberModules(*this); }
void TQRVWordGenerators::CloseModules() { CloseMemberModules(*this); }

// --- TQRVMigrator -------------------------------------------------------------

TQRVMigrator::TQRVMigrator(TQRVConfig* OwnerConfig) : TQRVModuleUser(OwnerConfig) {}

TQRVMigrator::~TQRVMigrator() {
  // The library goes before the list it might still be describing.
  try {
    CloseModule();
  } catch (...) {
  }
}

TQRVModuleParams& TQRVMigrator::ParamValues() {
  // Made on first use: a configuration read from a file takes its
  // character set after its members were built.
  if (!FParamValues) {
    TQRVConfig* Owner = Config();
    if (Owner == nullptr || !Owner->OnCreateModuleParams())
      Module()->RaiseModuleError(u"no parameter list for the migrator " + Name());
    FParamValues = Owner->OnCreateModuleParams()(Owner->CharacterSet());
  }
  return *FParamValues;
}

void TQRVMigrator::GetParams() {
  TQRVModuleParams& Params = ParamValues();
  // The library's declaration replaces whatever an earlier call left.
  Params.ClearModuleParams();
  Module()->CallGetParams(ModuleHandle(), Params);
}

void TQRVMigrator::SetParams() { Module()->CallSetParams(ModuleHandle(), ParamValues()); }

void TQRVMigrator::GetObjectNames(TQRVStringsList& ObjectNames) {
  ObjectNames.Clear();
  Module()->CallGetObjectNames(ModuleHandle(), ObjectNames);
}

void TQRVMigrator::GetCreateObjectStatement(std::u16string_view ObjectName, std::u16string_view ObjectType,
                                            bool PostCreate, std::u16string& CreateObjectStatement) {
  Module()->CallGetCreateObjectStatement(ModuleHandle(), ObjectName, ObjectType, PostCreate,
                                            CreateObjectStatement);
}

void TQRVMigrator::GetTableNames(TQRVStringsList& TableNames) {
  TableNames.Clear();
  Module()->CallGetTableNames(ModuleHandle(), TableNames);
}

void TQRVMigrator::GetCreateTableStatement(std::u16string_view TableName, std::u16string& CreateTableStatement) {
  Module()->CallGetCreateTableStatement(ModuleHandle(), TableName, CreateTableStatement);
}

void TQRVMigrator::GetIndexNames(std::u16string_view TableName, TQRVStringsList& IndexNames) {
  // Cleared like every other names list: a library that answers nothing
  // for this table must not hand back the previous table's names.
  IndexNames.Clear();
  Module()->CallGetIndexNames(ModuleHandle(), TableName, IndexNames);
}

void TQRVMigrator::GetCreateIndexStatement(std::u16string_view TableName, std::u16string_view IndexName,
                                           std::u16string& CreateIndexStatement) {
  Module()->CallGetCreateIndexStatement(ModuleHandle(), TableName, IndexName, CreateIndexStatement);
}

void TQRVMigrator::GetTriggerNames(std::u16string_view TableName, TQRVStringsList& TriggerNames) {
  TriggerNames.Clear();
  Module()->CallGetTriggerNames(ModuleHandle(), TableName, TriggerNames);
}

void TQRVMigrator::GetCreateTriggerStatement(std::u16string_view TableName, std::u16string_view TriggerName,
                                             std::u16string& CreateTriggerStatement) {
  Module()->CallGetCreateTriggerStatement(ModuleHandle(), TableName, TriggerName, CreateTriggerStatement);
}

void TQRVMigrator::GetViewNames(TQRVStringsList& ViewNames) {
  ViewNames.Clear();
  Module()->CallGetViewNames(ModuleHandle(), ViewNames);
}

void TQRVMigrator::GetCreateViewStatement(std::u16string_view ViewName, std::u16string& CreateViewStatement) {
  Module()->CallGetCreateViewStatement(ModuleHandle(), ViewName, CreateViewStatement);
}

void TQRVMigrator::GetFunctionNames(TQRVStringsList& FunctionNames) {
  FunctionNames.Clear();
  Module()->CallGetFunctionNames(ModuleHandle(), FunctionNames);
}

void TQRVMigrator::GetCreateFunctionStatement(std::u16string_view FunctionName,
                                              std::u16string& CreateFunctionStatement) {
  Module()->CallGetCreateFunctionStatement(ModuleHandle(), FunctionName, CreateFunctionStatement);
}

void TQRVMigrator::GetProcedureNames(TQRVStringsList& ProcedureNames) {
  ProcedureNames.Clear();
  Module()->CallGetProcedureNames(ModuleHandle(), ProcedureNames);
}

void TQRVMigrator::GetCreateProcedureStatement(std::u16string_view ProcedureName,
                                               std::u16string& CreateProcedureStatement) {
  Module()->CallGetCreateProcedureStatement(ModuleHandle(), ProcedureName, CreateProcedureStatement);
}

void TQRVMigrator::GetRowsToInsert(std::u16string_view TableName, int32_t& RowsToInsert) {
  Module()->CallGetRowsToInsert(ModuleHandle(), TableName, RowsToInsert);
}

void TQRVMigrator::GetInsertStatement(std::u16string_view TableName, std::u16string& InsertStatement) {
  Module()->CallGetInsertStatement(ModuleHandle(), TableName, InsertStatement);
}

}  // namespace qrv
