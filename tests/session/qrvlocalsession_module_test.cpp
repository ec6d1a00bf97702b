// External modules in a local session: a module in use holds the
// session's shared lock on it, exactly while its uses last (also when the
// library stays cached, and never after a failed load), and the session
// answers a library's requests for the configuration path.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvlockable.h"
#include "catalog/qrvrecords.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcreate.h"
#include "helpers/qrvtestmodules.h"
#include "qrvlocalsession_fixture.h"

namespace qrv::test {
namespace {

class LocalSessionModuleTest : public LocalSessionTest {
 protected:
  TQRVLocalSessionManager* Start(int32_t CharacterSet, bool CacheModules) {
    Engine->Settings()->SetCharacterSet(CharacterSet);
    Engine->Settings()->SetCacheModuleDLLs(CacheModules);
    return LoginSession();
  }
  // Whether the session holds its byte of the module's shared range.
  bool HeldShared(TQRVLocalSessionManager& S, TQRVModule& Module) {
    const int64_t Byte = Module.GetLockOffset(ltShared) + S.LockManager()->SessionLockSlot() - 1;
    return ByteLockedByOthers(Native("cfg/QRVConfig.QRVLck"), Byte);
  }
};

TEST_F(LocalSessionModuleTest, AModuleInUseIsHeldSharedAndAFailedLoadLetsGo) {
  TQRVLocalSessionManager* S = Start(1, false);
  TQRVModule* Routines = AddTestModule(*S->Config(), u"Routines", test::TestModulePath("routines_u"));
  Routines->LoadModule(100);
  EXPECT_TRUE(HeldShared(*S, *Routines));
  Routines->LoadModule(100);
  Routines->UnloadModule();
  EXPECT_TRUE(HeldShared(*S, *Routines)) << "one use remains";
  Routines->UnloadModule();
  EXPECT_FALSE(HeldShared(*S, *Routines));

  // An ANSI-only library in a Unicode configuration.
  TQRVModule* Ansi = AddTestModule(*S->Config(), u"AnsiFilter", test::TestModulePath("filter_ansi"));
  const EQRVException E = Raised([&] { Ansi->LoadModule(200); });
  EXPECT_EQ(E.ErrorCode(), 202);
  EXPECT_EQ(E.ErrorMsg(),
            u"An error occurred with the module AnsiFilter (The module is not compiled to use the Unicode character set)");
  EXPECT_EQ(Ansi->ModuleInstanceCount(), 0);
  EXPECT_FALSE(HeldShared(*S, *Ansi));
  EXPECT_FALSE(Ansi->LockState() & lsSharedLocked);

  // What does not load at all holds nothing either.
  TQRVModule* Missing = AddTestModule(*S->Config(), u"Missing", Native("missing.so"));
  EXPECT_EQ(Raised([&] { Missing->LoadModule(100); }).ErrorCode(), 202);
  EXPECT_FALSE(HeldShared(*S, *Missing));
  EXPECT_EQ(Missing->ModuleType(), 10);
  EXPECT_FALSE(HeldShared(*S, *Missing));
}

TEST_F(LocalSessionModuleTest, ACachedLibraryIsHeldSharedOnlyWhileInUse) {
  TestModuleLibrary Library(test::TestModulePath("routines_u"));
  TQRVLocalSessionManager* S = Start(1, true);
  TQRVModule* Routines = AddTestModule(*S->Config(), u"Routines", test::TestModulePath("routines_u"));
  for (int32_t Round = 0; Round < 2; ++Round) {
    Routines->LoadModule(100);
    EXPECT_TRUE(HeldShared(*S, *Routines)) << "round " << Round;
    EXPECT_TRUE(Routines->LockState() & lsSharedLocked) << "round " << Round;
    Routines->UnloadModule();
    EXPECT_FALSE(HeldShared(*S, *Routines)) << "round " << Round;
    EXPECT_NE(Routines->ModuleInstance(), 0) << "cached";
  }
  EXPECT_EQ(Library.Calls("SetQRVModuleCallbackFunction").size(), 1u);
  S->Config()->UnloadAllModules();
  EXPECT_EQ(Routines->ModuleInstance(), 0);
  EXPECT_FALSE(HeldShared(*S, *Routines));
}

TEST_F(LocalSessionModuleTest, ASessionClosesWithAModuleStillInUse) {
  TQRVLocalSessionManager* S = Start(1, true);
  TQRVModule* Routines = AddTestModule(*S->Config(), u"Routines", test::TestModulePath("routines_u"));
  Routines->LoadModule(100);
  intptr_t Handle = Routines->OpenModule();
  EXPECT_NE(Handle, 0);
  // The close frees the library and gives the module's lock back while
  // its lock file is still open.
  S->Close();
  EXPECT_EQ(S->Config(), nullptr);
}

// The session's close gives every filter's handle back, then every
// generator's, and only then frees the libraries: with the library cached,
// a close after the free could no longer reach the library at all.
TEST_F(LocalSessionModuleTest, ClosingTheSessionClosesFiltersThenGeneratorsThenFreesTheLibraries) {
  TestModuleLibrary Library(test::TestModulePath("filter_u"));
  TQRVLocalSessionManager* S = Start(1, true);
  TQRVConfig& Config = *S->Config();
  TQRVModule* Words = AddTestModule(Config, u"Words", test::TestModulePath("filter_u"));
  TQRVModule* Upper = AddTestModule(Config, u"Upper", test::TestModulePath("filter_u"));
  auto OwnedGenerator = std::make_unique<TQRVWordGenerator>(&Config);
  OwnedGenerator->SetName(u"Blanks");
  OwnedGenerator->SetModuleName(u"Words");
  auto* Generator = static_cast<TQRVWordGenerator*>(Config.WordGenerators().Add(std::move(OwnedGenerator)));
  auto OwnedFilter = std::make_unique<TQRVTextFilter>(&Config);
  OwnedFilter->SetName(u"Upper");
  OwnedFilter->SetFilterType(u"PDF");
  OwnedFilter->SetModuleName(u"Upper");
  auto* Filter = static_cast<TQRVTextFilter*>(Config.TextFilters().Add(std::move(OwnedFilter)));

  int32_t Position = 1;
  std::u16string Text;
  Generator->GetNextTextIndexWord(0, u"alpha beta", Position, Text, false);
  EXPECT_EQ(Text, u"alpha");
  Filter->FilterText(0, u"PDF", u"abc", Text);
  EXPECT_EQ(Text, u"ABC");
  EXPECT_EQ(Words->ModuleInstanceCount(), 1);
  EXPECT_EQ(Upper->ModuleInstanceCount(), 1);
  EXPECT_TRUE(HeldShared(*S, *Words));
  S->Close();
  EXPECT_EQ(Library.Calls("CloseQRVModule"), (std::vector<std::string>{"CloseQRVModule 8", "CloseQRVModule 7"}));
}

class LocalSessionModuleCallback : public LocalSessionModuleTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(LocalSessionModuleCallback, TheLibraryAsksForTheConfigurationPath) {
  const int32_t CharacterSet = GetParam();
  const std::string File = test::TestModulePath(CharacterSet == 1 ? "routines_u" : "routines_a");
  TestModuleLibrary Library(File);
  TQRVLocalSessionManager* S = Start(CharacterSet, false);
  const std::u16string ConfigPath = S->Settings()->ConfigPath();
  ASSERT_GT(ConfigPath.size(), 2u);
  TQRVModule* Routines = AddTestModule(*S->Config(), u"Routines", File);
  Routines->LoadModule(100);
  intptr_t Handle = Routines->OpenModule();

  // A routine of the library reads the path through the callback.
  auto Params = Create<TQRVParamValues>(CharacterSet);
  TQRVParamValue* Out = Params->CreateNew();
  Out->SetName(u"Path");
  Out->SetParamType(ptOutput);
  Out->SetDataType(1);
  Out->SetLength(255);
  Routines->CallRoutine(Handle, u"ConfigPath", *Params);
  EXPECT_EQ(Out->AsString(), ConfigPath);
  const int32_t CharSize = CharacterSet == 1 ? 2 : 1;
  EXPECT_EQ(Library.Calls("ConfigPath"),
            std::vector<std::string>{"ConfigPath size=" + std::to_string(ConfigPath.size() * CharSize) + " answers=11"});

  // Data 0 asks for the size; a buffer too small gets nothing and the
  // answer is still true; one that fits gets the path, no terminator.
  int32_t Size = 0;
  EXPECT_EQ(Library.CallBack(1, 0, &Size), 1);
  EXPECT_EQ(Size, static_cast<int32_t>(ConfigPath.size()) * CharSize);
  std::vector<uint8_t> Buffer(static_cast<size_t>(Size) + 4, 0xAA);
  int32_t Small = 4;
  EXPECT_EQ(Library.CallBack(1, reinterpret_cast<intptr_t>(Buffer.data()), &Small), 1);
  EXPECT_EQ(Buffer, std::vector<uint8_t>(Buffer.size(), 0xAA));
  int32_t Room = Size;
  EXPECT_EQ(Library.CallBack(1, reinterpret_cast<intptr_t>(Buffer.data()), &Room), 1);
  std::u16string Copied;
  for (int32_t I = 0; I < Size; I += CharSize)
    Copied += CharSize == 1 ? char16_t(Buffer[I]) : char16_t(Buffer[I] | (Buffer[I + 1] << 8));
  EXPECT_EQ(Copied, ConfigPath);
  EXPECT_EQ(Buffer[static_cast<size_t>(Size)], 0xAA) << "no terminator";
  // An ID the session does not serve is ignored and answered true.
  EXPECT_EQ(Library.CallBack(42, 0, &Size), 1);

  Routines->CloseModule(Handle);
  Routines->UnloadModule();
}

INSTANTIATE_TEST_SUITE_P(BothForms, LocalSessionModuleCallback, ::testing::Values(0, 1),
                         [](const auto& Info) { return Info.param == 1 ? std::string("U") : std::string("A"); });

}  // namespace
}  // namespace qrv::test
