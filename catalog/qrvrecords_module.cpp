// External module libraries: loading and counting a module's library,
// its checks, the engine's callback, the entry points and the calls that
// wrap them. The library interface itself is described in
// catalog/qrvmodule_api.h.
#include <algorithm>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "catalog/qrvconfig.h"
#include "catalog/qrvrecords.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvpath.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvversion.h"
#include "platform/qrvplatform_library.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

namespace {

// Exported names by slot; the two forms of a text entry point share one.
constexpr const char* EntryPointNames[ModuleEntryPointCount] = {
    "ValidateQRVModule",
    "ValidateQRVModuleCharacterSet",
    "SetQRVModuleCallbackFunction",
    "OpenQRVModule",
    "CallQRVRoutine",
    "CallQRVRoutine",
    "GetQRVOutputParams",
    "CallQRVTextFilter",
    "CallQRVTextFilter",
    "GetQRVOutputText",
    "GetQRVOutputText",
    "CallQRVWordGenerator",
    "CallQRVWordGenerator",
    "GetQRVParams",
    "SetQRVParams",
    "GetQRVObjectNames",
    "GetQRVObjectNames",
    "GetQRVCreateObjectStatement",
    "GetQRVCreateObjectStatement",
    "GetQRVTableNames",
    "GetQRVTableNames",
    "GetQRVCreateTableStatement",
    "GetQRVCreateTableStatement",
    "GetQRVIndexNames",
    "GetQRVIndexNames",
    "GetQRVCreateIndexStatement",
    "GetQRVCreateIndexStatement",
    "GetQRVTriggerNames",
    "GetQRVTriggerNames",
    "GetQRVCreateTriggerStatement",
    "GetQRVCreateTriggerStatement",
    "GetQRVViewNames",
    "GetQRVViewNames",
    "GetQRVCreateViewStatement",
    "GetQRVCreateViewStatement",
    "GetQRVFunctionNames",
    "GetQRVFunctionNames",
    "GetQRVCreateFunctionStatement",
    "GetQRVCreateFunctionStatement",
    "GetQRVProcedureNames",
    "GetQRVProcedureNames",
    "GetQRVCreateProcedureStatement",
    "GetQRVCreateProcedureStatement",
    "GetQRVRowsToInsert",
    "GetQRVRowsToInsert",
    "GetQRVInsertStatement",
    "GetQRVInsertStatement",
    "GetQRVModuleErrorMsg",
    "GetQRVModuleErrorMsg",
    "CloseQRVModule",
};

// A slot whose exported name it shares with the next slot is the A form
// of a pair.
bool IsTextPair(int32_t EntryPoint) {
  // Compares a slot's exported name with the next slot's, so a pair is the first of two equal
  // neighbours: the first "CallQRVRoutine" slot matches the second and yields true, while the
  // second meets "GetQRVOutputParams" and yields false. The bound check keeps the last slot,
  // "CloseQRVModule", from reading past the array.
  return EntryPoint + 1 < ModuleEntryPointCount &&
         std::string_view(EntryPointNames[EntryPoint]) == EntryPointNames[EntryPoint + 1];
}

// The module type whose set-up resolves a slot; 0 for the slots every
// load resolves.
int32_t EntryPointType(int32_t EntryPoint) {
  // Each test is a range check on the slot constants, so every group's slots must stay contiguous
  // between the bounds named here. For example, epCallRoutineA lies after epOpen and at or before
  // epOutputParams, so it belongs to mtExternalRoutines; the error message pair and the close slot
  // fall in the shared group.
  if (EntryPoint <= epOpen || EntryPoint >= epErrorMsgA) return 0;
  if (EntryPoint <= epOutputParams) return mtExternalRoutines;
  if (EntryPoint <= epOutputTextU) return mtTextFilter;
  if (EntryPoint <= epCallWordGeneratorU) return mtWordGenerator;
  return mtMigrator;
}

// Live module objects by the Instance value their libraries were given;
// a library may call back with any value, and only these are answered.
std::mutex& LiveModulesMutex() {
  // A function-local static is built on its first call, and the language makes that first
  // construction thread-safe.
  static std::mutex M;
  return M;
}

// Holds the CallbackInstance() value of every TQRVModule between its constructor and its
// destructor; EngineModuleCallback reads it under LiveModulesMutex().
std::unordered_set<intptr_t>& LiveModules() {
  static std::unordered_set<intptr_t> Set;
  return Set;
}

// Returns 1 once a request has been passed on, even when the module has no configuration to take
// it. It returns 0 for an Instance not in the live set, for requests 1 to 3 without DataSize, and
// for any exception. The lock covers only the lookup, so DoModuleCallback runs without it and may
// itself create or destroy modules without blocking on this non-recursive mutex.
uint8_t EngineModuleCallback(intptr_t Instance, int32_t CallbackID, intptr_t Data, int32_t* DataSize) {
  try {
    {
      std::lock_guard<std::mutex> Guard(LiveModulesMutex());
      if (LiveModules().count(Instance) == 0) return 0;
    }
    // The path and progress requests answer through DataSize.
    if (CallbackID >= 1 && CallbackID <= 3 && DataSize == nullptr) return 0;
    // The cast treats a registered Instance as the module's address; the set check above is the
    // only thing that keeps other values from reaching it.
    auto* Module = reinterpret_cast<TQRVModule*>(Instance);
    if (TQRVConfig* Config = Module->Config()) Config->DoModuleCallback(*Module, CallbackID, Data, DataSize);
    return 1;
  } catch (...) {
    // Nothing may unwind into the library.
    return 0;
  }
}

// Text in and out of the library: the A form through a code page, the U
// form as it stands.
template <class TChar>
std::basic_string<TChar> ToLibrary(std::u16string_view Text, uint32_t CodePage) {
  // The branch is chosen at compile time: UTF-16 text passes through unchanged, and narrow text is
  // converted with the given code page.
  if constexpr (std::is_same_v<TChar, char16_t>) {
    (void)CodePage;
    return std::u16string(Text);
  } else {
    return UnicodeToAnsiText(Text, CodePage);
  }
}

template <class TChar>
std::u16string FromLibrary(const TChar* Text, int32_t Length, uint32_t CodePage) {
  // A zero or negative length gives empty text, so a negative count from the library never becomes
  // a huge size_t.
  if (Length <= 0) return {};
  if constexpr (std::is_same_v<TChar, char16_t>) {
    (void)CodePage;
    return std::u16string(Text, static_cast<size_t>(Length));
  } else {
    return AnsiToUnicodeText(std::string_view(Text, static_cast<size_t>(Length)), CodePage);
  }
}

template <class TChar>
constexpr int32_t FormOffset() {
  // Gives 0 for the A form and 1 for the U form; adding it to an epXxxA constant selects the
  // matching slot of the pair, so epCallRoutineA + 1 is the U slot.
  return std::is_same_v<TChar, char16_t> ? 1 : 0;
}

template <class TChar>
int32_t TextLength(const std::basic_string<TChar>& Text) {
  // Clamps to INT32_MAX so the cast to the library's int32_t length can never wrap to a negative
  // value.
  return static_cast<int32_t>(std::min<size_t>(Text.size(), INT32_MAX));
}

// Names, types, statements and messages pass through the process's ANSI
// code page; filtered texts and words through their collation's.
constexpr uint32_t NameCodePage = 0;

// The collation is mapped to a locale and the locale to its code page; the result only matters for
// the A form.
uint32_t TextCodePage(int32_t Collation) { return LocaleCodePage(CollationToLocale(static_cast<uint32_t>(Collation))); }

}  // namespace

const char* ModuleEntryPointName(int32_t EntryPoint) {
  // An out-of-range slot gets "" instead of an index past the table.
  return EntryPoint >= 0 && EntryPoint < ModuleEntryPointCount ? EntryPointNames[EntryPoint] : "";
}

// --- Life and names -------------------------------------------------------------

TQRVModule::TQRVModule(TQRVConfig* OwnerConfig) : TQRVLockableConfigObject(OwnerConfig) {
  // From here on, callbacks that carry this object's instance value are answered.
  std::lock_guard<std::mutex> Guard(LiveModulesMutex());
  LiveModules().insert(CallbackInstance());
}

// The object leaves the live set before the library is unloaded, so a callback made during
// unloading gets 0. A forced unload then runs if a library is open or a load span is still
// announced, and its exceptions are swallowed because a destructor must not throw.
TQRVModule::~TQRVModule() {
  {
    std::lock_guard<std::mutex> Guard(LiveModulesMutex());
    LiveModules().erase(CallbackInstance());
  }
  try {
    if (FModuleInstance != 0 || FLoadAnnounced) UnloadModule(true);
  } catch (...) {
  }
}

std::u16string TQRVModule::FullPath() const {
  // An absolute path, or any path when there is no configuration, is returned as it stands; a
  // relative path is joined to the configuration's path.
  if (!IsRelativePath(FPath) || Config() == nullptr) return FPath;
  return IncludeTrailingBackslash(Config()->Path()) + FPath;
}

std::u16string TQRVModule::ModuleTypeNameOf(int32_t TypeOfModule) {
  // An unknown type gives empty text; the result is used in error details such as
  // Detail202NotModuleType.
  switch (TypeOfModule) {
    case mtExternalRoutines: return u"External Routines";
    case mtTextFilter: return u"Text Filter";
    case mtWordGenerator: return u"Word Generator";
    case mtMigrator: return u"Migrator";
    default: return {};
  }
}

std::u16string TQRVModule::ModuleCharSetNameOf(int32_t CharacterSet) {
  // The values 0 and 1 match Unicode(), which picks the U form only for character set 1.
  switch (CharacterSet) {
    case 0: return u"ANSI";
    case 1: return u"Unicode";
    default: return {};
  }
}

TQRVModuleCallback TQRVModule::ModuleCallbackFunction() { return &EngineModuleCallback; }

// Any character set other than 1 selects the A form.
bool TQRVModule::Unicode() const { return GetConfigCharacterSet() == 1; }

template <class F>
decltype(auto) TQRVModule::ByTextForm(F&& Fn) {
  // Fn gets a null pointer of the chosen character type only so that a generic lambda can deduce
  // TChar. Because the return type is decltype(auto) and there are two returns, both
  // instantiations must return the same type.
  if (Unicode()) return Fn(static_cast<char16_t*>(nullptr));
  return Fn(static_cast<char*>(nullptr));
}

// --- Errors ---------------------------------------------------------------------

void TQRVModule::RaiseModuleError(std::u16string_view Detail) const {
  // The message has no form that names the configuration around the module.
  throw EQRVException(202, FormatMsg(Msg202Module, {GetTypeName(), Name(), Detail}));
}

// Each of these wrappers wraps its text in a detail format and always throws through
// RaiseModuleError as error 202.
void TQRVModule::RaiseLoadError(std::u16string_view OSError) const {
  RaiseModuleError(FormatMsg(Detail202LoadFailed, {OSError}));
}

void TQRVModule::RaiseCallError(std::u16string_view EntryPointName, std::u16string_view OSError) const {
  RaiseModuleError(FormatMsg(Detail202CallFailed, {EntryPointName, OSError}));
}

void TQRVModule::RaiseExecutionError(std::u16string_view Message) const {
  RaiseModuleError(FormatMsg(Detail202Execution, {Message}));
}

void TQRVModule::RaiseUnloadError(std::u16string_view Message) const {
  RaiseModuleError(FormatMsg(Detail202UnloadFailed, {Message}));
}

void TQRVModule::RaiseEntryPointError(int32_t Slot) const {
  const char* Name = ModuleEntryPointName(Slot);
  // The loader's text only where the loader failed: a library that
  // answered false leaves it empty.
  std::u16string OSError;
  // The symbol is looked up again only to capture the loader's error text; the address it returns
  // is discarded.
  if (FModuleInstance != 0 && EntryPoint(Slot) == nullptr) platform::LibrarySymbol(FModuleInstance, Name, OSError);
  RaiseCallError(platform::Utf8ToUtf16(Name), OSError);
}

void* TQRVModule::RequireEntryPoint(int32_t Slot) const {
  // Never returns null: a missing entry point throws instead.
  void* Address = EntryPoint(Slot);
  if (Address == nullptr) RaiseEntryPointError(Slot);
  return Address;
}

std::u16string TQRVModule::FetchErrorMessage(intptr_t ModuleHandle) {
  // The length is asked for first with a null buffer, then the buffer is filled. Failures here
  // raise RaiseEntryPointError and not RaiseFalseResult, because RaiseFalseResult calls this
  // method and would otherwise recurse.
  return ByTextForm([&]<class TChar>(TChar*) {
    const int32_t Slot = epErrorMsgA + FormOffset<TChar>();
    auto Fetch = reinterpret_cast<typename TQRVModuleTextForm<TChar>::TFetch>(RequireEntryPoint(Slot));
    int32_t Length = 0;
    if (!Fetch(ModuleHandle, nullptr, &Length)) RaiseEntryPointError(Slot);
    if (Length <= 0) return std::u16string();
    std::basic_string<TChar> Buffer(static_cast<size_t>(Length), TChar(0));
    int32_t Written = Length;
    if (!Fetch(ModuleHandle, Buffer.data(), &Written)) RaiseEntryPointError(Slot);
    // The count the library reports is clamped to the buffer: with Length 8, a Written of 12 reads
    // 8 characters and a Written of -1 reads none.
    return FromLibrary(Buffer.data(), std::clamp(Written, 0, Length), NameCodePage);
  });
}

void TQRVModule::RaiseFalseResult(intptr_t ModuleHandle, int32_t Slot) {
  // Handle 0 has no message to ask for; the call still failed.
  if (ModuleHandle == 0) RaiseEntryPointError(Slot);
  // Always throws. When fetching the message itself fails, the entry point error for the message
  // slot is thrown in its place.
  RaiseExecutionError(FetchErrorMessage(ModuleHandle));
}

// --- Loading and uses -----------------------------------------------------------

void TQRVModule::ClearEntryPoints() { FEntryPoints.fill(nullptr); }

// Every call adds a use, even when the library failed to open, so each call must be paired with
// one UnloadModule. A failed open is not thrown here: FModuleInstance stays 0 with the loader text
// in FLoadError, and LoadModule reports it.
void TQRVModule::AcquireLibrary() {
  // A span of uses starts: announced before anything is loaded, so that a
  // refusal (the module locked by another session) takes no use.
  if (FModuleInstanceCount == 0 && !FLoadAnnounced) {
    // If DoModuleLoad throws, as on a refusal, neither FLoadAnnounced nor the use count changes,
    // so the caller has nothing to release.
    if (Config() != nullptr) Config()->DoModuleLoad(*this);
    FLoadAnnounced = true;
  }
  if (FModuleInstance == 0) {
    try {
      const std::u16string File = FullPath();
      const std::string NativeFile = platform::Utf16ToUtf8(File);
      // The version and description are read from the file before the library is opened, on every
      // open.
      TQRVVersionInfo Version(NativeFile);
      FModuleVersion = AnsiToUnicodeText(Version.FileVersion(), 0);
      FModuleDescription = AnsiToUnicodeText(Version.FileDescription(), 0);
      FModuleInstance = platform::OpenLibrary(NativeFile, FLoadError);
      // Only the shared slots are resolved here; the slots of each module kind wait for LoadModule
      // with that kind.
      if (FModuleInstance != 0) ResolveEntryPoints(mtNone);
    } catch (const std::exception& E) {
      // Exceptions from reading or opening end up here; the handler's own exceptions are
      // swallowed, so the use below is still counted.
      ClearEntryPoints();
      // The handler ends the span: the session gives its lock back there.
      FLoadAnnounced = false;
      try {
        if (Config() != nullptr) Config()->DoModuleLoadError(*this, E);
      } catch (...) {
      }
    }
  }
  ++FModuleInstanceCount;
}

// The two slots of a pair share one exported name, so it is looked up once and stored in the A or
// the U slot according to the form; the partner keeps its old value, which is null after
// ClearEntryPoints. For example, with a Unicode configuration, epCallRoutineA stores into
// epCallRoutineA + 1 and the loop then skips that slot. Lookup errors are ignored: a missing
// symbol stays null, and RequireEntryPoint reports it when it is used.
void TQRVModule::ResolveEntryPoints(int32_t TypeOfModule) {
  const int32_t Form = Unicode() ? 1 : 0;
  for (int32_t Slot = 0; Slot < ModuleEntryPointCount; ++Slot) {
    if (EntryPointType(Slot) != TypeOfModule) continue;
    const bool Pair = IsTextPair(Slot);
    const int32_t Target = Pair ? Slot + Form : Slot;
    std::u16string Ignored;
    FEntryPoints[static_cast<size_t>(Target)] = platform::LibrarySymbol(FModuleInstance, EntryPointNames[Slot], Ignored);
    if (Pair) ++Slot;
  }
}

void TQRVModule::UnloadModule(bool Force) {
  // The count never goes below 0. A normal call only closes once the last use ends, while Force
  // closes whatever uses remain.
  if (FModuleInstanceCount > 0) --FModuleInstanceCount;
  if (!Force && FModuleInstanceCount > 0) return;
  // When the configuration caches module libraries, the library stays open after the last use,
  // with its setup and entry points kept.
  const bool KeepLoaded = !Force && Config() != nullptr && Config()->CacheModuleDLLs();
  bool FreeFailed = false;
  std::u16string FreeError;
  if (FModuleInstance != 0 && !KeepLoaded) {
    // Nothing may call into the library once it is gone.
    FModuleSetup = false;
    ClearEntryPoints();
    // The instance is cleared before CloseLibrary so the object reads as unloaded even if closing
    // fails.
    const intptr_t Library = FModuleInstance;
    FModuleInstance = 0;
    FreeFailed = !platform::CloseLibrary(Library, FreeError);
  }
  // Only a span that OnModuleLoad opened, and no load error closed, ends here.
  if (FLoadAnnounced) {
    FLoadAnnounced = false;
    // The span ends even when the library stays cached: the end of the span and the library's
    // lifetime are separate.
    if (Config() != nullptr) Config()->DoModuleUnload(*this);
  }
  // The close error is raised last, after the state has been reset and the unload announced, so a
  // failed close leaves no span open.
  if (FreeFailed) RaiseUnloadError(FreeError);
}

// Takes a use and, on the first load of a kind, validates type and character set, registers the
// callback and resolves that kind's entry points. FModuleSetup is set only after all of these
// succeed. With mtNone, only the use is taken and any load failure reported. On any failure the
// use is released, errors from that release are swallowed, and the first exception is rethrown.
void TQRVModule::LoadModule(int32_t TypeOfModule) {
  AcquireLibrary();
  try {
    if (!FModuleSetup) {
      // FLoadError holds the loader's text from the failed OpenLibrary in AcquireLibrary.
      if (FModuleInstance == 0) RaiseLoadError(FLoadError);
      if (TypeOfModule != mtNone) {
        ValidateModule(TypeOfModule);
        SetModuleCallbackFunction();
        ResolveEntryPoints(TypeOfModule);
        FModuleSetup = true;
      }
    } else if (TypeOfModule != mtNone) {
      ValidateModule(TypeOfModule);
      // A library may serve several kinds (a text filter and a word
      // generator, say): the kind that set it up resolved only its own
      // entry points, and calls of this kind would find none.
      ResolveEntryPoints(TypeOfModule);
    }
  } catch (...) {
    try {
      UnloadModule();
    } catch (...) {
    }
    throw;
  }
}

void TQRVModule::ValidateModule(int32_t TypeOfModule) {
  auto Validate = reinterpret_cast<TQRVModuleValidate>(EntryPoint(epValidate));
  // A library without the validate export counts as not being of the type.
  if (Validate == nullptr || !Validate(TypeOfModule))
    RaiseModuleError(FormatMsg(Detail202NotModuleType, {ModuleTypeNameOf(TypeOfModule)}));
  const int32_t CharacterSet = GetConfigCharacterSet();
  auto ValidateCharSet = reinterpret_cast<TQRVModuleValidateCharSet>(EntryPoint(epValidateCharSet));
  // The character set check is optional: with no export it passes, and only an export that answers
  // false is an error.
  if (ValidateCharSet != nullptr && !ValidateCharSet(CharacterSet))
    RaiseModuleError(FormatMsg(Detail202NotCharSet, {ModuleCharSetNameOf(CharacterSet)}));
}

void TQRVModule::SetModuleCallbackFunction() {
  auto SetCallback = reinterpret_cast<TQRVModuleSetCallback>(EntryPoint(epSetCallback));
  if (SetCallback == nullptr) return;
  // The value passed is the one registered in LiveModules(), so callbacks carrying it are
  // recognized. A library without this export gets no callback, and that is not an error.
  if (!SetCallback(CallbackInstance(), &EngineModuleCallback)) RaiseEntryPointError(epSetCallback);
}

intptr_t TQRVModule::OpenModule() {
  auto Open = reinterpret_cast<TQRVModuleOpen>(RequireEntryPoint(epOpen));
  intptr_t Handle = 0;
  // Handle 0 means "not open" to every user of a module: a library that
  // hands it out has opened nothing usable.
  if (!Open(&Handle) || Handle == 0) RaiseEntryPointError(epOpen);
  return Handle;
}

// The caller's handle is set to 0 before the library is called, so a failing or throwing close
// still leaves it 0 and a second CloseModule does nothing. Handle 0 is never passed to the
// library.
void TQRVModule::CloseModule(intptr_t& ModuleHandle) {
  if (ModuleHandle == 0) return;
  const intptr_t Handle = ModuleHandle;
  ModuleHandle = 0;
  auto Close = reinterpret_cast<TQRVModuleClose>(RequireEntryPoint(epClose));
  if (!Close(Handle)) RaiseEntryPointError(epClose);
}

// --- Probes ---------------------------------------------------------------------

int32_t TQRVModule::ModuleType() {
  // A probe: takes a use, asks the library, then releases the use. It gives mtNotLoaded if the
  // library did not open, and mtNone when there is no validate export or no type is accepted.
  AcquireLibrary();
  int32_t Result = mtNone;
  if (FModuleInstance == 0) {
    Result = mtNotLoaded;
  } else if (auto Validate = reinterpret_cast<TQRVModuleValidate>(EntryPoint(epValidate))) {
    // The types are tried in this order and the first accepted one wins: a library that accepts
    // both mtTextFilter and mtWordGenerator reports mtTextFilter.
    for (int32_t Type : {mtExternalRoutines, mtTextFilter, mtWordGenerator, mtMigrator}) {
      if (Validate(Type)) {
        Result = Type;
        break;
      }
    }
  }
  UnloadModule();
  return Result;
}

std::u16string TQRVModule::ModuleTypeName() { return ModuleTypeNameOf(ModuleType()); }

int32_t TQRVModule::ModuleCharSet() {
  // Gives -1 when the library did not open, has no character set export or accepts neither set.
  // ANSI is tried first, so a library that accepts both reports 0.
  AcquireLibrary();
  int32_t Result = -1;
  auto ValidateCharSet = reinterpret_cast<TQRVModuleValidateCharSet>(EntryPoint(epValidateCharSet));
  if (FModuleInstance != 0 && ValidateCharSet != nullptr) {
    if (ValidateCharSet(0))
      Result = 0;
    else if (ValidateCharSet(1))
      Result = 1;
  }
  UnloadModule();
  return Result;
}

std::u16string TQRVModule::ModuleCharSetName() { return ModuleCharSetNameOf(ModuleCharSet()); }

bool TQRVModule::ObjectMigratorModule() const {
  // Takes no use. It is true only while the library is open and the object-names export of the
  // current form has been resolved, which happens only after ResolveEntryPoints(mtMigrator), since
  // that slot lies in the migrator group.
  return FModuleInstance != 0 && EntryPoint(epGetObjectNamesA + (Unicode() ? 1 : 0)) != nullptr;
}

void TQRVModule::CheckModuleType(int32_t TypeOfModule) {
  // Goes through the ModuleType probe, so it opens and releases the library and raises the same
  // detail that ValidateModule would.
  if (ModuleType() != TypeOfModule)
    RaiseModuleError(FormatMsg(Detail202NotModuleType, {ModuleTypeNameOf(TypeOfModule)}));
}

void TQRVModule::CheckModuleCharSet(int32_t CharSetOfModule) {
  if (ModuleCharSet() != CharSetOfModule)
    RaiseModuleError(FormatMsg(Detail202NotCharSet, {ModuleCharSetNameOf(CharSetOfModule)}));
}

// --- Calls ----------------------------------------------------------------------

TQRVMemoryStream& TQRVModule::ParamsStream() {
  // Parameter data is in the configuration's character set.
  const int32_t CharacterSet = GetConfigCharacterSet();
  // The one stream is reused and only rebuilt when the character set changes. Each call empties
  // and rewinds it, so a second call discards whatever the first caller put in it.
  if (!FParamsStream || FParamsStream->CharacterSet() != CharacterSet)
    FParamsStream = std::make_unique<TQRVMemoryStream>(CharacterSet);
  FParamsStream->SetSize(0);
  FParamsStream->SetPosition(0);
  return *FParamsStream;
}

// Builds the entry point's signature from the types of Inputs, so the extra arguments sit between
// the handle and the buffer. The library is called twice, first with a null buffer for the length
// in characters, then to fill the buffer, and a false answer raises the library's own message
// through RaiseFalseResult.
template <class TChar, class... TInputs>
std::u16string TQRVModule::FetchText(intptr_t ModuleHandle, int32_t EntryPointA, uint32_t CodePage,
                                     TInputs... Inputs) {
  using TFetch = uint8_t (*)(intptr_t, TInputs..., TChar*, int32_t*);
  const int32_t Slot = EntryPointA + FormOffset<TChar>();
  auto Fetch = reinterpret_cast<TFetch>(RequireEntryPoint(Slot));
  int32_t Length = 0;
  if (!Fetch(ModuleHandle, Inputs..., nullptr, &Length)) RaiseFalseResult(ModuleHandle, Slot);
  if (Length <= 0) return {};
  std::basic_string<TChar> Buffer(static_cast<size_t>(Length), TChar(0));
  int32_t Written = Length;
  if (!Fetch(ModuleHandle, Inputs..., Buffer.data(), &Written)) RaiseFalseResult(ModuleHandle, Slot);
  return FromLibrary(Buffer.data(), std::clamp(Written, 0, Length), CodePage);
}

template <class... TArgs>
void TQRVModule::FetchNames(intptr_t ModuleHandle, int32_t EntryPointA, TQRVStringsList& Names, TArgs... Args) {
  Names.Clear();
  // The converted temporaries live until the end of the full expression, so their c_str() pointers
  // stay valid for the whole FetchText call. The text that comes back is split as comma text.
  std::u16string Text = ByTextForm([&]<class TChar>(TChar*) {
    return FetchText<TChar>(ModuleHandle, EntryPointA, NameCodePage, ToLibrary<TChar>(Args, NameCodePage).c_str()...);
  });
  Names.SetCommaText(Text);
}

template <class... TArgs>
void TQRVModule::FetchStatement(intptr_t ModuleHandle, int32_t EntryPointA, std::u16string& Statement,
                                TArgs... Args) {
  // The statement is only assigned after a successful fetch, so a throw leaves it empty.
  Statement.clear();
  Statement = ByTextForm([&]<class TChar>(TChar*) {
    return FetchText<TChar>(ModuleHandle, EntryPointA, NameCodePage, ToLibrary<TChar>(Args, NameCodePage).c_str()...);
  });
}

// Parameter entry points have no A and U forms, so Slot is used as given. Size is a byte count
// that sizes the stream. When it is zero, the values stay as they are, and OutputsOnly chooses
// which loader reads the bytes.
void TQRVModule::FetchParams(intptr_t ModuleHandle, int32_t Slot, bool OutputsOnly, TQRVModuleParams& ParamValues) {
  auto Fetch = reinterpret_cast<TQRVModuleGetParams>(RequireEntryPoint(Slot));
  int32_t Size = 0;
  if (!Fetch(ModuleHandle, nullptr, &Size)) RaiseFalseResult(ModuleHandle, Slot);
  // Nothing to fetch: the values stay as they are.
  if (Size <= 0) return;
  TQRVMemoryStream& Stream = ParamsStream();
  Stream.SetSize(Size);
  int32_t Written = Size;
  if (!Fetch(ModuleHandle, Stream.Memory(), &Written)) RaiseFalseResult(ModuleHandle, Slot);
  Stream.SetSize(std::clamp(Written, 0, Size));
  Stream.SetPosition(0);
  if (OutputsOnly)
    ParamValues.LoadModuleOutputParams(Stream);
  else
    ParamValues.LoadModuleParams(Stream);
}

// The parameters are written to the shared stream, and an empty stream is passed as null with size
// 0. After the call, FetchParams reuses that stream to read the output parameters back into
// ParamValues.
void TQRVModule::CallRoutine(intptr_t ModuleHandle, std::u16string_view RoutineName, TQRVModuleParams& ParamValues) {
  ByTextForm([&]<class TChar>(TChar*) {
    const int32_t Slot = epCallRoutineA + FormOffset<TChar>();
    auto Call = reinterpret_cast<typename TQRVModuleTextForm<TChar>::TCallRoutine>(RequireEntryPoint(Slot));
    TQRVMemoryStream& Stream = ParamsStream();
    ParamValues.SaveModuleParams(Stream);
    const std::basic_string<TChar> Name = ToLibrary<TChar>(RoutineName, NameCodePage);
    if (!Call(ModuleHandle, Name.c_str(), Stream.Size() > 0 ? Stream.Memory() : nullptr, Stream.Size()))
      RaiseFalseResult(ModuleHandle, Slot);
  });
  FetchParams(ModuleHandle, epOutputParams, true, ParamValues);
}

void TQRVModule::CallTextFilter(intptr_t ModuleHandle, int32_t Collation, std::u16string_view FilterType,
                                std::u16string_view TextToFilter) {
  FText.clear();
  // The filter type goes through the names' code page, and the text and the filtered result
  // through the collation's code page.
  const uint32_t CodePage = TextCodePage(Collation);
  FText = ByTextForm([&]<class TChar>(TChar*) {
    const int32_t Slot = epCallTextFilterA + FormOffset<TChar>();
    auto Call = reinterpret_cast<typename TQRVModuleTextForm<TChar>::TCallTextFilter>(RequireEntryPoint(Slot));
    const std::basic_string<TChar> Type = ToLibrary<TChar>(FilterType, NameCodePage);
    const std::basic_string<TChar> Data = ToLibrary<TChar>(TextToFilter, CodePage);
    if (!Call(ModuleHandle, Type.c_str(), Data.c_str(), TextLength(Data))) RaiseFalseResult(ModuleHandle, Slot);
    // The result is fetched from the output text pair of the same form, so FText changes only when
    // both calls succeed.
    return FetchText<TChar>(ModuleHandle, epOutputTextA, CodePage);
  });
}

// The word is written into a fixed buffer of ModuleWordBufferLength characters, and the length
// reported is clamped to it. Position is passed by address, so the library reads and updates it.
void TQRVModule::CallWordGenerator(intptr_t ModuleHandle, int32_t Collation, std::u16string_view Text,
                                   int32_t& Position, std::u16string& Word, bool SearchWords) {
  Word.clear();
  const uint32_t CodePage = TextCodePage(Collation);
  Word = ByTextForm([&]<class TChar>(TChar*) {
    const int32_t Slot = epCallWordGeneratorA + FormOffset<TChar>();
    auto Call = reinterpret_cast<typename TQRVModuleTextForm<TChar>::TCallWordGenerator>(RequireEntryPoint(Slot));
    const std::basic_string<TChar> Data = ToLibrary<TChar>(Text, CodePage);
    std::basic_string<TChar> Buffer(static_cast<size_t>(ModuleWordBufferLength), TChar(0));
    int32_t ResultLength = 0;
    if (!Call(ModuleHandle, Collation, Data.c_str(), TextLength(Data), Buffer.data(), ModuleWordBufferLength,
              &ResultLength, &Position, SearchWords ? 1 : 0))
      RaiseFalseResult(ModuleHandle, Slot);
    return FromLibrary(Buffer.data(), std::clamp(ResultLength, 0, ModuleWordBufferLength), CodePage);
  });
}

void TQRVModule::CallGetParams(intptr_t ModuleHandle, TQRVModuleParams& ParamValues) {
  FetchParams(ModuleHandle, epGetParams, false, ParamValues);
}

void TQRVModule::CallSetParams(intptr_t ModuleHandle, TQRVModuleParams& ParamValues) {
  auto Set = reinterpret_cast<TQRVModuleSetParams>(RequireEntryPoint(epSetParams));
  TQRVMemoryStream& Stream = ParamsStream();
  ParamValues.SaveModuleParams(Stream);
  // SetQRVParams has a single form; an empty stream is passed as null with size 0.
  if (!Set(ModuleHandle, Stream.Size() > 0 ? Stream.Memory() : nullptr, Stream.Size()))
    RaiseFalseResult(ModuleHandle, epSetParams);
}

void TQRVModule::CallGetObjectNames(intptr_t ModuleHandle, TQRVStringsList& ObjectNames) {
  FetchNames(ModuleHandle, epGetObjectNamesA, ObjectNames);
}

void TQRVModule::CallGetCreateObjectStatement(intptr_t ModuleHandle, std::u16string_view ObjectName,
                                              std::u16string_view ObjectType, bool PostCreate,
                                              std::u16string& CreateObjectStatement) {
  CreateObjectStatement.clear();
  // Name, type and PostCreate as a byte 1 or 0 become the middle arguments of FetchText's
  // signature, in the order the library takes them.
  CreateObjectStatement = ByTextForm([&]<class TChar>(TChar*) {
    const std::basic_string<TChar> Name = ToLibrary<TChar>(ObjectName, NameCodePage);
    const std::basic_string<TChar> Type = ToLibrary<TChar>(ObjectType, NameCodePage);
    return FetchText<TChar>(ModuleHandle, epGetCreateObjectA, NameCodePage, Name.c_str(), Type.c_str(),
                            static_cast<uint8_t>(PostCreate ? 1 : 0));
  });
}

void TQRVModule::CallGetTableNames(intptr_t ModuleHandle, TQRVStringsList& TableNames) {
  FetchNames(ModuleHandle, epGetTableNamesA, TableNames);
}

void TQRVModule::CallGetCreateTableStatement(intptr_t ModuleHandle, std::u16string_view TableName,
                                             std::u16string& CreateTableStatement) {
  // The string arguments are passed in the order given, such as the table name and then the index
  // name for indexes.
  FetchStatement(ModuleHandle, epGetCreateTableA, CreateTableStatement, TableName);
}

void TQRVModule::CallGetIndexNames(intptr_t ModuleHandle, std::u16string_view TableName,
                                   TQRVStringsList& IndexNames) {
  FetchNames(ModuleHandle, epGetIndexNamesA, IndexNames, TableName);
}

void TQRVModule::CallGetCreateIndexStatement(intptr_t ModuleHandle, std::u16string_view TableName,
                                             std::u16string_view IndexName, std::u16string& CreateIndexStatement) {
  FetchStatement(ModuleHandle, epGetCreateIndexA, CreateIndexStatement, TableName, IndexName);
}

void TQRVModule::CallGetTriggerNames(intptr_t ModuleHandle, std::u16string_view TableName,
                                     TQRVStringsList& TriggerNames) {
  FetchNames(ModuleHandle, epGetTriggerNamesA, TriggerNames, TableName);
}

void TQRVModule::CallGetCreateTriggerStatement(intptr_t ModuleHandle, std::u16string_view TableName,
                                               std::u16string_view TriggerName,
                                               std::u16string& CreateTriggerStatement) {
  FetchStatement(ModuleHandle, epGetCreateTriggerA, CreateTriggerStatement, TableName, TriggerName);
}

void TQRVModule::CallGetViewNames(intptr_t ModuleHandle, TQRVStringsList& ViewNames) {
  FetchNames(ModuleHandle, epGetViewNamesA, ViewNames);
}

void TQRVModule::CallGetCreateViewStatement(intptr_t ModuleHandle, std::u16string_view ViewName,
                                            std::u16string& CreateViewStatement) {
  FetchStatement(ModuleHandle, epGetCreateViewA, CreateViewStatement, ViewName);
}

void TQRVModule::CallGetFunctionNames(intptr_t ModuleHandle, TQRVStringsList& FunctionNames) {
  FetchNames(ModuleHandle, epGetFunctionNamesA, FunctionNames);
}

void TQRVModule::CallGetCreateFunctionStatement(intptr_t ModuleHandle, std::u16string_view FunctionName,
                                                std::u16string& CreateFunctionStatement) {
  FetchStatement(ModuleHandle, epGetCreateFunctionA, CreateFunctionStatement, FunctionName);
}

void TQRVModule::CallGetProcedureNames(intptr_t ModuleHandle, TQRVStringsList& ProcedureNames) {
  FetchNames(ModuleHandle, epGetProcedureNamesA, ProcedureNames);
}

void TQRVModule::CallGetCreateProcedureStatement(intptr_t ModuleHandle, std::u16string_view ProcedureName,
                                                 std::u16string& CreateProcedureStatement) {
  FetchStatement(ModuleHandle, epGetCreateProcedureA, CreateProcedureStatement, ProcedureName);
}

void TQRVModule::CallGetRowsToInsert(intptr_t ModuleHandle, std::u16string_view TableName, int32_t& RowsToInsert) {
  // The count is zeroed first and set only after a successful call; this entry point returns a
  // number, not text, so it needs just one call.
  RowsToInsert = 0;
  ByTextForm([&]<class TChar>(TChar*) {
    const int32_t Slot = epGetRowsToInsertA + FormOffset<TChar>();
    auto Call = reinterpret_cast<typename TQRVModuleTextForm<TChar>::TGetRowsToInsert>(RequireEntryPoint(Slot));
    const std::basic_string<TChar> Name = ToLibrary<TChar>(TableName, NameCodePage);
    int32_t Rows = 0;
    if (!Call(ModuleHandle, Name.c_str(), &Rows)) RaiseFalseResult(ModuleHandle, Slot);
    RowsToInsert = Rows;
  });
}

void TQRVModule::CallGetInsertStatement(intptr_t ModuleHandle, std::u16string_view TableName,
                                        std::u16string& InsertStatement) {
  // The insert statement for the table is fetched as text through the names' code page, like the
  // create statements.
  FetchStatement(ModuleHandle, epGetInsertA, InsertStatement, TableName);
}

}  // namespace qrv
