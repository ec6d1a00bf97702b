// External modules against the test libraries: the type and character-set
// probes, loading with its checks and errors, where a relative path is
// looked for, uses and the library cache with the configuration's events,
// the engine's callback, the module limit and the module's dependents.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog_root_test_util.h"
#include "catalog/catalog_test_util.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvrecords.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "helpers/qrvtempdir.h"
#include "helpers/qrvtestmodules.h"

namespace qrv {
namespace {

using test::AddTestModule;
using test::ExpectEngineError;
using test::Raised;
using test::TestModuleLibrary;
using test::Utf8;

// Every test runs in Unicode with the temporary folder as the configuration path. Load, unload and
// load-error events are recorded in Events in order, each under the module's name.
class ModuleTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Config.SetCharacterSet(1);
    // Relative module paths are resolved against this folder.
    Config.SetPath(platform::Utf8ToUtf16(FDir));
    Config.SetOnModuleLoad([this](TQRVModule& M) { Events.push_back("load " + Utf8(M.Name())); });
    Config.SetOnModuleUnload([this](TQRVModule& M) { Events.push_back("unload " + Utf8(M.Name())); });
    Config.SetOnModuleLoadError([this](TQRVModule& M, const std::exception&) {
      Events.push_back("load error " + Utf8(M.Name()));
    });
  }

  TQRVModule* Add(const std::u16string& Name, const std::string& File) { return AddTestModule(Config, Name, File); }

  // Declared before the configuration, whose modules report to it while
  // they are freed.
  std::vector<std::string> Events;
  TQRVConfig Config;
};

using ModuleEvents = std::vector<std::string>;

// notes.so exists but is no library, and missing.so does not exist; both probe as type 10 with
// character set -1 and no names.
TEST_F(ModuleTest, ProbesAnswerTypeAndCharacterSetAndGiveTheirUseBack) {
  WriteText("notes.so", "not a library\n");
  struct Case {
    std::string File;
    int32_t Type;
    std::u16string TypeName;
    int32_t CharSet;
    std::u16string CharSetName;
  };
  const Case Cases[] = {
      {Native("notes.so"), 10, u"", -1, u""},
      {Native("missing.so"), 10, u"", -1, u""},
      {test::TestModulePath("novalidate"), 0, u"", -1, u""},
      {test::TestModulePath("routines_u"), 100, u"External Routines", 1, u"Unicode"},
      {test::TestModulePath("routines_a"), 100, u"External Routines", -1, u""},
      // Accepts 200 and 300: the first accepted type answers.
      {test::TestModulePath("filter_u"), 200, u"Text Filter", 0, u"ANSI"},
      {test::TestModulePath("filter_ansi"), 200, u"Text Filter", 0, u"ANSI"},
      {test::TestModulePath("migrator_obj_u"), 400, u"Migrator", 1, u"Unicode"},
  };
  // Each probe runs on a fresh M. The library must be freed again afterwards with no use left, and
  // Delete(0) removes M so that the next case adds it anew.
  for (const Case& C : Cases) {
    Events.clear();
    TQRVModule* M = Add(u"M", C.File);
    EXPECT_EQ(M->ModuleType(), C.Type) << C.File;
    EXPECT_EQ(M->ModuleTypeName(), C.TypeName) << C.File;
    EXPECT_EQ(M->ModuleCharSet(), C.CharSet) << C.File;
    EXPECT_EQ(M->ModuleCharSetName(), C.CharSetName) << C.File;
    EXPECT_EQ(M->ModuleInstanceCount(), 0);
    EXPECT_EQ(M->ModuleInstance(), 0) << "freed after the probe";
    EXPECT_FALSE(M->ModuleSetup());
    // Four probes, each a span of its own.
    EXPECT_EQ(Events, (ModuleEvents{"load M", "unload M", "load M", "unload M", "load M", "unload M", "load M",
                               "unload M"}))
        << C.File;
    Config.Modules().Delete(0);
  }
  // The name lookups need no module. An unknown type such as 10 and the character set -1 both name
  // nothing.
  EXPECT_EQ(TQRVModule::ModuleTypeNameOf(300), u"Word Generator");
  EXPECT_EQ(TQRVModule::ModuleTypeNameOf(10), u"");
  EXPECT_EQ(TQRVModule::ModuleCharSetNameOf(-1), u"");

  TQRVModule* Filter = Add(u"F", test::TestModulePath("filter_u"));
  EXPECT_NO_THROW(Filter->CheckModuleType(200));
  // A failed check raises 202 naming the module and the type or character set that was asked for.
  ExpectEngineError([&] { Filter->CheckModuleType(300); }, 202,
                    u"An error occurred with the module F (The module is not a Word Generator module)");
  ExpectEngineError([&] { Filter->CheckModuleCharSet(1); }, 202,
                    u"An error occurred with the module F (The module is not compiled to use the Unicode character set)");
  EXPECT_NO_THROW(Filter->CheckModuleCharSet(0));
}

TEST_F(ModuleTest, LoadingChecksTypeAndCharacterSetAndGivesAFailedUseBack) {
  WriteText("notes.so", "not a library\n");
  struct Case {
    int32_t CharacterSet;
    std::string File;
    int32_t Type;
    std::u16string Detail;  // empty: loads
  };
  const Case Cases[] = {
      {1, test::TestModulePath("filter_ansi"), 200, u"The module is not compiled to use the Unicode character set"},
      {0, test::TestModulePath("filter_ansi"), 200, u""},
      {1, test::TestModulePath("routines_u"), 200, u"The module is not a Text Filter module"},
      {0, test::TestModulePath("routines_u"), 100, u"The module is not compiled to use the ANSI character set"},
      // Without a character-set check a library loads under both.
      {0, test::TestModulePath("routines_a"), 100, u""},
      {1, test::TestModulePath("routines_a"), 100, u""},
      {1, test::TestModulePath("novalidate"), 100, u"The module is not a External Routines module"},
      // Type 0 only loads.
      {1, test::TestModulePath("novalidate"), 0, u""},
  };
  // routines_a has no character-set check and loads under both sets. novalidate fails the check
  // for type 100, yet loads for type 0, which sets nothing up.
  for (const Case& C : Cases) {
    Config.SetCharacterSet(C.CharacterSet);
    Events.clear();
    TQRVModule* M = Add(u"M", C.File);
    // Raised gives back the exception the call raised; an ErrorCode of 0 below means the load
    // raised nothing.
    const EQRVException E = Raised([&] { M->LoadModule(C.Type); });
    if (C.Detail.empty()) {
      EXPECT_EQ(E.ErrorCode(), 0) << C.File << " " << Utf8(E.ErrorMsg());
      EXPECT_EQ(M->ModuleInstanceCount(), 1);
      EXPECT_NE(M->ModuleInstance(), 0);
      // Only a load for a non-zero type leaves the module set up.
      EXPECT_EQ(M->ModuleSetup(), C.Type != 0);
      M->UnloadModule();
    } else {
      EXPECT_EQ(E.ErrorCode(), 202) << C.File;
      EXPECT_EQ(E.ErrorMsg(), u"An error occurred with the module M (" + C.Detail + u")") << C.File;
      EXPECT_EQ(M->ModuleInstanceCount(), 0) << "the use goes back";
    }
    EXPECT_EQ(M->ModuleInstance(), 0) << C.File;
    // Whether the load succeeds or fails, each case opens exactly one span and ends it.
    EXPECT_EQ(Events, (ModuleEvents{"load M", "unload M"})) << C.File;
    Config.Modules().Delete(0);
  }

  // What does not load names the loader's text.
  for (const std::string& File : {Native("notes.so"), Native("missing.so")}) {
    // A failed load's message starts with the fixed text, contains the file's path and closes with
    // the two brackets of the nested message.
    Events.clear();
    TQRVModule* M = Add(u"M", File);
    const EQRVException E = Raised([&] { M->LoadModule(200); });
    const std::string Text = Utf8(E.ErrorMsg());
    EXPECT_EQ(E.ErrorCode(), 202);
    EXPECT_EQ(Text.rfind("An error occurred with the module M (The module could not be loaded (OS Error: ", 0), 0u)
        << Text;
    EXPECT_NE(Text.find(File), std::string::npos) << Text;
    EXPECT_EQ(Text.substr(Text.size() - 2), "))");
    EXPECT_EQ(M->ModuleInstanceCount(), 0);
    // The span the load opened ends with the failed load.
    EXPECT_EQ(Events, (ModuleEvents{"load M", "unload M"}));
    Config.Modules().Delete(0);
  }
}

TEST_F(ModuleTest, ARelativePathIsLookedForInTheConfigurationFolder) {
  std::filesystem::create_directories(Native("mods"));
  std::filesystem::copy_file(test::TestModulePath("filter_u"), Native("mods/f.so"));
  // The relative path resolves to the same full path whether or not the folder ends with a
  // separator.
  for (const std::string& Folder : {FDir, FDir + "/"}) {
    Config.SetPath(platform::Utf8ToUtf16(Folder));
    TQRVModule* M = Add(u"M", "mods/f.so");
    EXPECT_EQ(M->FullPath(), Path("mods/f.so"));
    M->LoadModule(200);
    EXPECT_NE(M->ModuleInstance(), 0);
    M->UnloadModule();
    Config.Modules().Delete(0);
  }
  // An absolute path is used as it stands, wherever the configuration is.
  Config.SetPath(u"/nowhere");
  TQRVModule* M = Add(u"M", Native("mods/f.so"));
  EXPECT_EQ(M->FullPath(), Path("mods/f.so"));
  EXPECT_EQ(M->ModuleType(), 200);
  // Relative to another folder the file is not there.
  M->SetPath(u"mods/f.so");
  // Only the module's own path changed. Under /nowhere the file is absent, so the probe answers
  // type 10.
  EXPECT_EQ(M->FullPath(), u"/nowhere/mods/f.so");
  EXPECT_EQ(M->ModuleType(), 10);
}

// Uncached, two loads are two uses, and the library stays until the last use is gone. It is then
// freed and no longer set up. The callback was handed over once, and both uses formed a single
// event span.
TEST_F(ModuleTest, UsesHoldTheLibraryAndTheCacheKeepsItSetUp) {
  TestModuleLibrary Library(test::TestModulePath("routines_u"));
  TQRVModule* M = Add(u"R", test::TestModulePath("routines_u"));
  M->LoadModule(100);
  M->LoadModule(100);
  EXPECT_EQ(M->ModuleInstanceCount(), 2);
  M->UnloadModule();
  EXPECT_NE(M->ModuleInstance(), 0) << "one use remains";
  M->UnloadModule();
  EXPECT_EQ(M->ModuleInstance(), 0);
  EXPECT_FALSE(M->ModuleSetup());
  EXPECT_EQ(Library.Calls("SetQRVModuleCallbackFunction").size(), 1u);
  EXPECT_EQ(Events, (ModuleEvents{"load R", "unload R"}));

  // Cached: the library stays loaded and set up between uses.
  Config.SetCacheModuleDLLs(true);
  // Reset clears the log, so the counts below cover only the cached loads.
  Library.Reset();
  Events.clear();
  M->LoadModule(100);
  M->UnloadModule();
  EXPECT_NE(M->ModuleInstance(), 0);
  EXPECT_TRUE(M->ModuleSetup());
  M->LoadModule(100);
  M->UnloadModule();
  EXPECT_EQ(Library.Calls("SetQRVModuleCallbackFunction").size(), 1u) << "set up once";
  EXPECT_EQ(Library.Calls("ValidateQRVModule 100").size(), 2u) << "validated at every load";
  // Every span of uses is announced and ended once, also while the
  // library stays loaded between them.
  EXPECT_EQ(Events, (ModuleEvents{"load R", "unload R", "load R", "unload R"}));

  Events.clear();
  // Frees the cached library. With no use left no span is open, so no event is sent.
  Config.UnloadAllModules();
  EXPECT_EQ(M->ModuleInstance(), 0);
  EXPECT_FALSE(M->ModuleSetup());
  EXPECT_EQ(M->ModuleInstanceCount(), 0);
  EXPECT_EQ(Events, ModuleEvents{}) << "no span was open";
}

// Releasing without a use does nothing, with or without the argument true. Only a real load
// attempt, even a failing one, opens and ends a span.
TEST_F(ModuleTest, ReleasingWhatNeverLoadedFreesNothingAndAnnouncesNothing) {
  TQRVModule* M = Add(u"M", Native("missing.so"));
  EXPECT_NO_THROW(M->UnloadModule());
  EXPECT_NO_THROW(M->UnloadModule(true));
  EXPECT_EQ(Events, ModuleEvents{});
  EXPECT_EQ(Raised([&] { M->LoadModule(100); }).ErrorCode(), 202);
  EXPECT_NO_THROW(M->UnloadModule());
  EXPECT_EQ(M->ModuleInstanceCount(), 0);
  EXPECT_EQ(Events, (ModuleEvents{"load M", "unload M"}));
}

TEST_F(ModuleTest, ARefusedSpanTakesNoUse) {
  // The session cannot take the module's lock (another session is
  // dropping it): the load fails with that error and leaves nothing held.
  TQRVModule* M = Add(u"R", test::TestModulePath("routines_u"));
  // The load handler raising stops the load before a use is taken; its own code and text reach the
  // caller unchanged.
  Config.SetOnModuleLoad([](TQRVModule&) { throw EQRVException(300, u"Cannot lock the module R for shared access"); });
  ExpectEngineError([&] { M->LoadModule(100); }, 300, u"Cannot lock the module R for shared access");
  EXPECT_EQ(M->ModuleInstanceCount(), 0);
  EXPECT_EQ(M->ModuleInstance(), 0);
  EXPECT_EQ(Events, ModuleEvents{}) << "no span to end";
}

TEST_F(ModuleTest, AFreedLibraryIsNeverCalledAgain) {
  TestModuleLibrary Library(test::TestModulePath("routines_u"));
  TQRVModule* M = Add(u"R", test::TestModulePath("routines_u"));
  M->LoadModule(100);
  intptr_t Handle = M->OpenModule();
  EXPECT_EQ(Handle, 7);
  // The session closes while the handle is still open.
  Config.UnloadAllModules();
  EXPECT_EQ(M->ModuleInstance(), 0);
  EXPECT_EQ(Events, (ModuleEvents{"load R", "unload R"}));
  auto Params = Create<TQRVParamValues>(1);
  // After UnloadAllModules has freed the library, calls on the old handle raise the call error
  // without reaching the library, as the empty logs show, and CloseModule still sets the handle to
  // 0.
  ExpectEngineError([&] { M->CallRoutine(Handle, u"Echo", *Params); }, 202,
                    u"An error occurred with the module R (An error occurred with the module call CallQRVRoutine "
                    u"(OS Error: ))");
  ExpectEngineError([&] { M->CloseModule(Handle); }, 202,
                    u"An error occurred with the module R (An error occurred with the module call CloseQRVModule "
                    u"(OS Error: ))");
  EXPECT_EQ(Handle, 0);
  EXPECT_EQ(Library.Calls("CallQRVRoutine").size(), 0u);
  EXPECT_EQ(Library.Calls("CloseQRVModule").size(), 0u);
}

TEST_F(ModuleTest, AnOpenWithoutAUsableHandleFails) {
  TestModuleLibrary Library(test::TestModulePath("routines_u"));
  TQRVModule* M = Add(u"R", test::TestModulePath("routines_u"));
  M->LoadModule(100);
  const std::u16string OpenError =
      u"An error occurred with the module R (An error occurred with the module call OpenQRVModule (OS Error: ))";
  // A handle of 0 from the library fails the open just as a false answer does, with the same
  // message.
  Library.SetNextHandle(0);
  ExpectEngineError([&] { M->OpenModule(); }, 202, OpenError);
  Library.SetNextHandle(9);
  Library.Fail("OpenQRVModule");
  ExpectEngineError([&] { M->OpenModule(); }, 202, OpenError);
  Library.Reset();
  const intptr_t Handle = M->OpenModule();
  EXPECT_EQ(Handle, 7);
  // CloseModule takes the handle by reference and zeroes it even when the close fails.
  intptr_t Closing = Handle;
  Library.Fail("CloseQRVModule");
  ExpectEngineError([&] { M->CloseModule(Closing); }, 202,
                    u"An error occurred with the module R (An error occurred with the module call CloseQRVModule "
                    u"(OS Error: ))");
  EXPECT_EQ(Closing, 0) << "cleared whatever the close did";
  // Closing handle 0 skips the library, so the log holds only the one failed close.
  intptr_t None = 0;
  M->CloseModule(None);
  EXPECT_EQ(Library.Calls("CloseQRVModule").size(), 1u);
  M->UnloadModule();
}

// Handing over the callback is part of setting up: its refusal fails the load and leaves no use
// and no set-up.
TEST_F(ModuleTest, ACallbackRefusalFailsTheSetUp) {
  TestModuleLibrary Library(test::TestModulePath("routines_u"));
  TQRVModule* M = Add(u"R", test::TestModulePath("routines_u"));
  Library.Fail("SetQRVModuleCallbackFunction");
  ExpectEngineError([&] { M->LoadModule(100); }, 202,
                    u"An error occurred with the module R (An error occurred with the module call "
                    u"SetQRVModuleCallbackFunction (OS Error: ))");
  EXPECT_EQ(M->ModuleInstanceCount(), 0);
  EXPECT_FALSE(M->ModuleSetup());
}

TEST_F(ModuleTest, TheCallbackReachesTheConfigurationOnlyForALiveModule) {
  TestModuleLibrary Library(test::TestModulePath("routines_u"));
  TQRVModule* M = Add(u"R", test::TestModulePath("routines_u"));
  struct Call {
    std::string Module;
    int32_t ID;
    intptr_t Data;
    int32_t* Size;
  };
  std::vector<Call> Calls;
  bool RaiseInHandler = false;
  // The handler logs each call, raises when asked to, and otherwise writes 30 into Size when it
  // gets one.
  Config.SetOnModuleCallback([&](TQRVModule& Module, int32_t ID, intptr_t Data, int32_t* Size) {
    Calls.push_back({Utf8(Module.Name()), ID, Data, Size});
    if (RaiseInHandler) throw EQRVException(1, u"refused");
    if (Size != nullptr) *Size = 30;
  });
  M->LoadModule(100);
  // CallbackInstance is the value the library passes back to identify this module.
  EXPECT_EQ(Library.CallbackInstance(), M->CallbackInstance()) << "the library identifies the module";

  int32_t Size = 0;
  EXPECT_EQ(Library.CallBack(1, 0, &Size), 1);
  EXPECT_EQ(Size, 30);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Module, "R");
  // An ID the engine does not serve still reaches the handler and answers true.
  EXPECT_EQ(Library.CallBack(77, 5, nullptr), 1);
  EXPECT_EQ(Calls.back().ID, 77);
  // The path and progress requests need their DataSize.
  for (int32_t ID : {1, 2, 3}) EXPECT_EQ(Library.CallBack(ID, 0, nullptr), 0) << ID;
  // IDs 1 to 3 without a Size answer false without reaching the handler, so the log still holds
  // only two calls.
  EXPECT_EQ(Calls.size(), 2u);
  RaiseInHandler = true;
  EXPECT_EQ(Library.CallBack(4, 0, &Size), 0) << "a raising handler answers false";
  RaiseInHandler = false;

  // An Instance that is no live module is answered false, and nothing it
  // points at is touched.
  const TQRVModuleCallback Callback = TQRVModule::ModuleCallbackFunction();
  // The static callback checks Instance against the live modules first. An offset value or 0
  // answers false and leaves Untouched at 4.
  int32_t Untouched = 4;
  EXPECT_EQ(Callback(M->CallbackInstance() + 8, 1, 0, &Untouched), 0);
  EXPECT_EQ(Callback(0, 1, 0, &Untouched), 0);
  EXPECT_EQ(Untouched, 4);
  const size_t Before = Calls.size();
  M->UnloadModule();
  const intptr_t Gone = M->CallbackInstance();
  Config.Modules().Delete(0);
  // Once M is deleted, its old instance value is refused the same way and the handler is not
  // called.
  EXPECT_EQ(Callback(Gone, 1, 0, &Untouched), 0) << "a freed module";
  EXPECT_EQ(Calls.size(), Before);
}

// Fills every slot up to MaxModuleCount and gives each module the lock slot of its position. One
// more module raises 405, naming the limit of 1024.
TEST_F(ModuleTest, TheModuleLimitAndTheLockRangeOfASlot) {
  for (int32_t I = 1; I <= MaxModuleCount; ++I) {
    std::unique_ptr<TQRVConfigObject> New = Config.Modules().GetNewObject();
    New->SetName(u"M" + platform::Utf8ToUtf16(std::to_string(I)));
    static_cast<TQRVModule*>(New.get())->SetLockSlot(I);
    ASSERT_NE(Config.Modules().Add(std::move(New)), nullptr);
  }
  std::unique_ptr<TQRVConfigObject> New = Config.Modules().GetNewObject();
  New->SetName(u"Extra");
  ExpectEngineError([&] { Config.Modules().Add(std::move(New)); }, 405,
                    u"The maximum number of modules has been reached (1024)");
  // For slot 1 the shared and exclusive locks start at the same offset, the shared range is 4096,
  // and a read lock has no range.
  auto* First = Config.Modules().GetModule(0);
  EXPECT_EQ(First->GetLockOffset(ltShared), 4096 + 50339842);
  EXPECT_EQ(First->GetLockRange(ltShared), 4096);
  EXPECT_EQ(First->GetLockOffset(ltExclusive), 4096 + 50339842);
  EXPECT_EQ(First->GetLockRange(ltRead), 0);
}

// Text filters, word generators, migrators and the external routines of
// every database name their module.
class ModuleDependents : public test::CatalogRootFixture {};

// The users name the module as TOOLS or tools and still count as dependents of Tools, so module
// names match without regard to case.
TEST_F(ModuleDependents, EveryKindOfUserIsADependentAndFollowsARename) {
  auto Owned = std::make_unique<TQRVModule>(&Config);
  Owned->SetName(u"Tools");
  TQRVModule* M = Config.Modules().Add(std::move(Owned));
  // AddNamed returns the object typed as it was created. decltype names that pointer type at
  // compile time, and Add's result is cast back to it.
  auto AddNamed = [&](TQRVConfigObjects& Collection, auto Object, const char16_t* Name) {
    Object->SetName(Name);
    Object->SetModuleName(u"TOOLS");
    return static_cast<decltype(Object.get())>(Collection.Add(std::move(Object)));
  };
  TQRVTextFilter* Filter = AddNamed(Config.TextFilters(), std::make_unique<TQRVTextFilter>(&Config), u"Pdf");
  TQRVWordGenerator* Generator =
      AddNamed(Config.WordGenerators(), std::make_unique<TQRVWordGenerator>(&Config), u"Words");
  TQRVMigrator* Migrator = AddNamed(Config.Migrators(), std::make_unique<TQRVMigrator>(&Config), u"FromOld");
  TQRVProcedure* External = AddProcedure(u"Ext");
  External->SetImplementationType(riExternal);
  External->SetModuleName(u"tools");
  auto OwnedDatabase = std::make_unique<TQRVDatabaseContainer>(&Config, Config.SystemUser());
  OwnedDatabase->SetName(u"Sales");
  TQRVDatabaseContainer* Database = Config.Databases().Add(std::move(OwnedDatabase));
  // Attaches the fixture's catalog to the database before the dependencies are gathered; the test
  // detaches it again at its end.
  Database->SetCatalog(&Catalog);

  M->UpdateDependencies();
  std::vector<TQRVConfigObject*> Dependents;
  for (int32_t I = 0; I < M->Dependencies().Count(); ++I) Dependents.push_back(M->Dependencies().GetConfigObject(I));
  EXPECT_EQ(Dependents.size(), 4u);
  for (TQRVConfigObject* Expected : std::initializer_list<TQRVConfigObject*>{Filter, Generator, Migrator, External})
    EXPECT_NE(std::find(Dependents.begin(), Dependents.end(), Expected), Dependents.end()) << Utf8(Expected->Name());
  // While dependents remain, the drop check raises 201 with a message that starts by naming the
  // module.
  const EQRVException Drop = Raised([&] { M->CheckDependencies(u"dropped"); });
  EXPECT_EQ(Drop.ErrorCode(), 201);
  EXPECT_EQ(Utf8(Drop.ErrorMsg()).rfind("The module Tools cannot be dropped because it is still referenced by the ", 0),
            0u)
      << Utf8(Drop.ErrorMsg());

  // Renaming passes the new name to every dependent, whatever case the dependent used for the old
  // one.
  M->AlterDependencies(u"Kit");
  EXPECT_EQ(Filter->ModuleName(), u"Kit");
  EXPECT_EQ(Generator->ModuleName(), u"Kit");
  EXPECT_EQ(Migrator->ModuleName(), u"Kit");
  EXPECT_EQ(External->ModuleName(), u"Kit");
  Database->SetCatalog(nullptr);
}

}  // namespace
}  // namespace qrv
