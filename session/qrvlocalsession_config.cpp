// The local session's configuration model: the built-in data types and
// collations, the handlers it installs, the host callback of external
// modules and the module locks.
#include <cstring>
#include <iterator>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatatype.h"
#include "catalog/qrvrecords.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvtype.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstmtvalue.h"
#include "storage/qrvevalservice.h"

namespace qrv {

namespace {

struct TBuiltInDataType {
  std::u16string_view Name;
  std::u16string_view Description;
  // Compared with the interval rule in the comment below, Day To Second adds day, hour, minute and
  // second: 128 + 64 + 32 + 16 = 240. Hour To MSecond adds hour through millisecond: 64 + 32 + 16
  // + 8 = 120.
  int32_t DataType;
  int32_t SubType;
};

// The sub-type of an interval is the sum of its field bits: year 4,
// month 2; day 128, hour 64, minute 32, second 16, millisecond 8.
constexpr TBuiltInDataType BuiltInDataTypes[] = {
    {u"Char", u"Fixed-length character type", 1, 130},
    {u"VarChar", u"Variable-length character type", 1, 0},
    {u"GUID", u"GUID type", 1, 140},
    {u"Byte", u"Fixed-length binary type", 2, 130},
    {u"VarByte", u"Variable-length binary type", 2, 0},
    {u"BLOB", u"Large variable-length binary object type", 3, 0},
    {u"CLOB", u"Large variable-length character object type", 3, 150},
    {u"Boolean", u"Boolean type", 4, 0},
    {u"SmallInt", u"Signed 16-bit integer type", 5, 0},
    {u"Integer", u"Signed 32-bit integer type", 6, 0},
    {u"BigInt", u"Signed 64-bit integer type", 7, 0},
    {u"Float", u"Double-precision floating point type", 8, 0},
    {u"Decimal", u"Fixed-point numeric type with a maximum scale of 4", 9, 0},
    {u"Date", u"Date type", 10, 0},
    {u"Time", u"Time type", 11, 0},
    {u"Timestamp", u"Date and time type", 12, 0},
    {u"Interval Year", u"Interval between two dates in years", 13, 4},
    {u"Interval Year To Month", u"Interval between two dates in years and months", 13, 6},
    {u"Interval Month", u"Interval between two dates in months", 13, 2},
    {u"Interval Day", u"Interval between two dates in days", 14, 128},
    {u"Interval Day To Hour", u"Interval between two dates in days and hours", 14, 192},
    {u"Interval Day To Minute", u"Interval between two dates in days, hours, and minutes", 14, 224},
    {u"Interval Day To Second", u"Interval between two dates in days, hours, minutes, and seconds", 14, 240},
    {u"Interval Day To MSecond",
     u"Interval between two dates in days, hours, minutes, seconds, and milliseconds", 14, 248},
    {u"Interval Hour", u"Interval between two dates and/or times in hours", 14, 64},
    {u"Interval Hour To Minute", u"Interval between two dates and/or times in hours and minutes", 14, 96},
    {u"Interval Hour To Second", u"Interval between two dates and/or times in hours, minutes, and seconds", 14,
     112},
    {u"Interval Hour To MSecond",
     u"Interval between two dates and/or times in hours, minutes, seconds, and milliseconds", 14, 120},
    {u"Interval Minute", u"Interval between two dates and/or times in minutes", 14, 32},
    {u"Interval Minute To Second", u"Interval between two dates and/or times in minutes and seconds", 14, 48},
    {u"Interval Minute To MSecond",
     u"Interval between two dates and/or times in minutes, seconds, and milliseconds", 14, 56},
    {u"Interval Second", u"Interval between two dates and/or times in seconds", 14, 16},
    {u"Interval Second To MSecond", u"Interval between two dates and/or times in seconds and milliseconds", 14,
     24},
    {u"Interval MSecond", u"Interval between two dates and/or times in milliseconds", 14, 8},
};
// The count is pinned to the table. CreateDataTypes numbers the types by their position, so
// adding, dropping or reordering a row changes the IDs of every type after it.
static_assert(std::size(BuiltInDataTypes) == 34);

}  // namespace

// Every configuration event is routed back to this manager through lambdas that capture this. They
// stay valid only while this manager is alive.
void TQRVLocalSessionManager::InstallConfigHandlers() {
  TQRVConfig& C = *FConfig;
  C.SetOnObjectRemoved([this](TQRVConfigObject& Object) { ConfigObjectRemoved(Object); });
  C.SetOnBeginReadCatalog([this](TQRVDatabaseContainer& Database) { BeginReadCatalog(Database); });
  C.SetOnEndReadCatalog([this](TQRVDatabaseContainer& Database) { EndReadCatalog(Database); });
  C.SetOnBeginUpdateCatalog([this](TQRVDatabaseContainer& Database) { BeginUpdateCatalog(Database); });
  C.SetOnCancelUpdateCatalog([this](TQRVDatabaseContainer& Database) { CancelUpdateCatalog(Database); });
  C.SetOnEndUpdateCatalog([this](TQRVDatabaseContainer& Database) { EndUpdateCatalog(Database); });
  // This lookup casts the signed collation ID to uint32_t before resolving the name. The
  // information variant below passes the ID on unchanged.
  C.SetOnGetCollationName(
      [this](int32_t Collation, std::u16string& Name) { Name = GetCollationName(static_cast<uint32_t>(Collation)); });
  C.SetOnGetInformationCollationName(
      [this](int32_t Collation, std::u16string& Name) { Name = GetInformationCollationName(Collation); });
  C.SetOnModuleLoad([this](TQRVModule& Module) { ModuleLoad(Module); });
  C.SetOnModuleLoadError([this](TQRVModule& Module, const std::exception& E) { ModuleLoadError(Module, E); });
  // The module argument is dropped. Data arrives as an integer and is turned back into a pointer.
  // For mcProgress, ModuleCallback reads that pointer as a number rather than dereferencing it.
  C.SetOnModuleCallback([this](TQRVModule&, int32_t CallbackID, intptr_t Data, int32_t* DataSize) {
    ModuleCallback(CallbackID, reinterpret_cast<void*>(Data), DataSize);
  });
  C.SetOnModuleUnload([this](TQRVModule& Module) { ModuleUnload(Module); });
}

// IDs start at 1 and follow the order of BuiltInDataTypes: Char gets 1 and Interval MSecond gets
// 34.
void TQRVLocalSessionManager::CreateDataTypes() {
  TQRVDataTypes& List = FConfig->DataTypes();
  int32_t ID = 0;
  for (const TBuiltInDataType& Def : BuiltInDataTypes) {
    std::unique_ptr<TQRVConfigObject> New = List.GetNewObject();
    // The cast assumes that each new object from the data-type list is a TQRVDataType.
    auto* Type = static_cast<TQRVDataType*>(New.get());
    Type->SetID(++ID);
    Type->SetName(Def.Name);
    Type->SetDescription(Def.Description);
    Type->SetDataType(Def.DataType);
    Type->SetSubType(Def.SubType);
    List.Add(std::move(New));
  }
  // The lists are never stored: filling them is no change to write.
  FConfig->SetModified(false);
}

// The binary collation is added first with ID 0. Each environment locale follows under its own ID.
// A name clash is resolved by skipping the later entry, so a locale can never displace the binary
// collation.
void TQRVLocalSessionManager::CreateCollations() {
  TQRVCollations& List = FConfig->Collations();
  auto AddCollation = [&List](uint32_t ID, std::u16string_view Name, std::u16string_view Description) {
    // Locales may share a short name with each other or with the binary
    // collation: the first keeps it.
    if (List.FindByName(Name, false) != nullptr) return;
    std::unique_ptr<TQRVConfigObject> New = List.GetNewObject();
    New->SetID(static_cast<int32_t>(ID));
    New->SetName(Name);
    New->SetDescription(Description);
    List.Add(std::move(New));
  };
  // Character set 0 names the binary collation ANSI. Any other character set names it UNI.
  if (FConfig->CharacterSet() == 0)
    AddCollation(0, u"ANSI", u"ANSI (Binary)");
  else
    AddCollation(0, u"UNI", u"Unicode (Binary)");
  // The order of Locales() decides which of two locales with the same short name is kept.
  for (const auto& Locale : EngineManager()->Environment()->Locales())
    AddCollation(Locale->ID(), Locale->ShortName(), Locale->Name());
  FConfig->SetModified(false);
}

// The engine's catalog version is stamped onto the configuration just before the configuration is
// written.
void TQRVLocalSessionManager::BeforeSaveConfiguration() { FConfig->SetVersion(EngineManager()->CatalogVersion()); }

// --- External modules ---

std::u16string TQRVLocalSessionManager::ModuleCallbackText(const void* Data) const {
  // A null pointer gives empty text for both character sets.
  if (Data == nullptr) return {};
  if (FConfig->CharacterSet() == 0) {
    const char* Bytes = static_cast<const char*>(Data);
    // With character set 0, the module passes a zero-terminated byte string. It is converted with
    // AnsiToUnicodeText.
    return AnsiToUnicodeText(std::string_view(Bytes, std::strlen(Bytes)), 0);
  }
  // UTF-16 as the module wrote it: read unit by unit up to the zero, with
  // no assumption about the pointer's alignment.
  const auto* Bytes = static_cast<const unsigned char*>(Data);
  std::u16string Text;
  for (size_t I = 0;; I += 2) {
    // The low byte comes first: bytes 0x41 0x00 give u'A'. Reading stops only at a zero unit, so
    // the module's buffer must end with two zero bytes.
    const char16_t C = static_cast<char16_t>(Bytes[I] | (Bytes[I + 1] << 8));
    if (C == 0) break;
    Text += C;
  }
  return Text;
}

// Unknown callback types are ignored. Data is either a buffer, text, or a plain number, depending
// on the type.
void TQRVLocalSessionManager::ModuleCallback(int32_t CallbackType, void* Data, int32_t* Size) {
  switch (CallbackType) {
    case mcConfigPath:
    // Both path requests use a two-call size protocol. With Data null, *Size receives the byte
    // count the path needs. The caller then passes a buffer whose *Size is at least that. Example:
    // a 10-character path in a 2-byte character set needs 20 bytes. No terminator is counted or
    // written.
    case mcTempTablesPath: {
      if (Size == nullptr) return;
      const std::u16string& Path =
          CallbackType == mcConfigPath ? FSettings->ConfigPath() : FSettings->TempTablesPath();
      const int32_t CharSize = CharacterSetCharSize(FConfig->CharacterSet());
      const int32_t Needed = static_cast<int32_t>(Path.size()) * CharSize;
      if (Data == nullptr) {
        *Size = Needed;
        return;
      }
      // A buffer smaller than Needed is left untouched, and *Size keeps the caller's value.
      if (*Size < Needed) return;
      // Character sizes other than 1 or 2 write nothing, although the size query still reports
      // Needed.
      if (CharSize == 1) {
        const std::string Bytes = UnicodeToAnsiText(Path, 0);
        // The copy stops at Needed bytes, the size the caller was told, even if the converted text
        // comes out longer.
        std::memcpy(Data, Bytes.data(), std::min<size_t>(Bytes.size(), static_cast<size_t>(Needed)));
      } else if (CharSize == 2) {
        // The path is written low byte first, one byte at a time: the mirror of the reader in
        // ModuleCallbackText.
        auto* Out = static_cast<unsigned char*>(Data);
        for (size_t I = 0; I < Path.size(); ++I) {
          Out[2 * I] = static_cast<unsigned char>(Path[I] & 0xFF);
          Out[2 * I + 1] = static_cast<unsigned char>(Path[I] >> 8);
        }
      }
      return;
    }
    case mcProgress: {
      // The data pointer carries the percentage itself.
      const auto Percent = static_cast<int32_t>(reinterpret_cast<intptr_t>(Data));
      // The answer from SetProgress goes back through Size: 1 lets the module go on, 0 asks it to
      // stop.
      const bool Continue = SetProgress(Percent);
      if (Size != nullptr) *Size = Continue ? 1 : 0;
      return;
    }
    case mcStatusMessage:
      // Status text from a module is always sent as user status.
      StatusMessage(ModuleCallbackText(Data), true);
      return;
    case mcLogMessage:
      LogMessage(ModuleCallbackText(Data));
      return;
    default:
      return;
  }
}

// Each loaded module takes a shared lock with no timeout. This is skipped when there is no lock
// manager or when the module already holds its exclusive lock.
void TQRVLocalSessionManager::ModuleLoad(TQRVModule& Module) {
  if (FLockManager == nullptr || (Module.LockState() & lsExclusiveLocked)) return;
  FLockManager->LockObject(&Module, ltShared, TQRVLockManager::NoLockTimeout);
}

void TQRVLocalSessionManager::ModuleUnload(TQRVModule& Module) {
  // A module freed while the session's own objects are torn down has no
  // lock file left to give its lock back to.
  if (FLockManager == nullptr || (Module.LockState() & lsExclusiveLocked)) return;
  // The skip condition matches ModuleLoad, so every shared lock taken there is released here.
  FLockManager->UnlockObject(&Module, ltShared);
}

void TQRVLocalSessionManager::ModuleLoadError(TQRVModule& Module, const std::exception& E) {
  try {
    // Any failure of the unload is swallowed so that the original load error is the one that gets
    // logged.
    ModuleUnload(Module);
  } catch (...) {
  }
  LogException(E, LocalModuleLoadErrorFunction);
}

// --- Evaluator ---

void TQRVLocalSessionManager::CreateEvaluator() {
  // The evaluator takes its character set and null behaviour from the session settings at the
  // moment it is created.
  auto Evaluator = std::make_unique<TQRVLocalExprEvaluator>(FSettings->CharacterSet(), FSettings->StandardNullBehavior());
  Evaluator->SetSessionManager(this);
  Evaluator->SetRoutineValueFactory(&CreateRoutineValue);
  FEvaluator = std::move(Evaluator);
  // The context must exist before SetContext below. Its progress, status and log events come back
  // to this manager through the Evaluator methods.
  FContext = std::make_unique<TQRVEvaluatorContext>();
  FContext->SetOnProgress([this](int32_t PercentDone, bool& Continue) { Continue = EvaluatorProgress(PercentDone); });
  FContext->SetOnStatusMessage(
      [this](const std::u16string& Msg, bool UserStatus) { EvaluatorStatusMessage(Msg, UserStatus); });
  FContext->SetOnLogMessage([this](const std::u16string& Msg) { EvaluatorLogMessage(Msg); });
  // LocalEvaluator's cast holds here because FEvaluator was set to a TQRVLocalExprEvaluator just
  // above.
  LocalEvaluator()->SetContext(FContext.get());
}

TQRVLocalExprEvaluator* TQRVLocalSessionManager::LocalEvaluator() const {
  // This returns null until CreateEvaluator has run. Otherwise it relies on FEvaluator holding a
  // TQRVLocalExprEvaluator.
  return static_cast<TQRVLocalExprEvaluator*>(FEvaluator.get());
}

bool TQRVLocalSessionManager::EvaluatorProgress(int32_t PercentDone) { return SetProgress(PercentDone); }

void TQRVLocalSessionManager::EvaluatorStatusMessage(const std::u16string& Msg, bool UserStatus) {
  StatusMessage(Msg, UserStatus);
}

void TQRVLocalSessionManager::EvaluatorLogMessage(const std::u16string& Msg) { LogMessage(Msg); }

}  // namespace qrv
