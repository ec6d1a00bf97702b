// Routine managers of external routines: opening a routine opens its
// module, closing closes it, and a module that fails to close or unload
// is written to the event log without failing the close.
#include <gtest/gtest.h>

#include <memory>

#include "catalog/qrvroutine.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "helpers/qrvtempdir.h"
#include "helpers/qrvtestmodules.h"
#include "qrvtablemgr_test_util.h"
#include "storage/qrvviewmgr.h"

namespace qrv {
namespace {

// An external procedure whose header needs no parser.
class ExternalProcedure : public TQRVProcedure {
 public:
  using TQRVProcedure::TQRVProcedure;
  int32_t Compiles = 0;
  void Compile() override { ++Compiles; }
  void Decompile() override {}
};

class RoutineModuleTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    S = std::make_unique<test::TableSession>(Path("db"));
    Config = &S->F.Vostrel().Config();
    File = test::TestModulePath(Config->CharacterSet() == 1 ? "routines_u" : "routines_a");
    Library = std::make_unique<test::TestModuleLibrary>(File);
    Tools = test::AddTestModule(*Config, u"Tools", File);
    Procedure = std::make_unique<ExternalProcedure>(Config, &S->F.Database().Vostrel().Catalog());
    Procedure->SetName(u"Echo");
    Procedure->SetImplementationType(riExternal);
    Procedure->SetModuleName(u"Tools");
    Routines = Create<TQRVRoutineManagers>(&S->F.Database());
  }
  void TearDown() override {
    Routines.reset();
    Procedure.reset();
    Library.reset();
    S.reset();
    test::TempDirTest::TearDown();
  }

  std::unique_ptr<test::TableSession> S;
  TQRVConfig* Config = nullptr;
  std::string File;
  std::unique_ptr<test::TestModuleLibrary> Library;
  TQRVModule* Tools = nullptr;
  std::unique_ptr<ExternalProcedure> Procedure;
  std::unique_ptr<TQRVRoutineManagers> Routines;
};

TEST_F(RoutineModuleTest, OpeningTheRoutineOpensItsModuleAndClosingClosesIt) {
  TQRVSchemaObjectManager* M = Routines->Open(Procedure.get(), ltNone);
  EXPECT_EQ(Procedure->Compiles, 1);
  EXPECT_EQ(Procedure->ModuleHandle(), 7);
  EXPECT_EQ(Tools->ModuleInstanceCount(), 1);
  M->Close(false, true, true);
  EXPECT_FALSE(M->Opened());
  EXPECT_EQ(Procedure->ModuleHandle(), 0);
  EXPECT_EQ(Tools->ModuleInstanceCount(), 0);
  EXPECT_EQ(Tools->ModuleInstance(), 0);
  EXPECT_EQ(Library->Calls("CloseQRVModule 7").size(), 1u);
  EXPECT_TRUE(S->F.Session().Events.empty());
}

TEST_F(RoutineModuleTest, AFailedOpenLeavesTheRoutineClosedAndTheModuleUnloaded) {
  Library->Fail("OpenQRVModule");
  EXPECT_THROW(Routines->Open(Procedure.get(), ltNone), EQRVException);
  EXPECT_EQ(Procedure->ModuleHandle(), 0);
  EXPECT_EQ(Tools->ModuleInstanceCount(), 0);
  EXPECT_EQ(Tools->ModuleInstance(), 0);
}

TEST_F(RoutineModuleTest, ACloseWhoseModuleFailsToUnloadIsLoggedAndCompletes) {
  TQRVSchemaObjectManager* M = Routines->Open(Procedure.get(), ltNone);
  Config->SetOnModuleUnload([](TQRVModule&) { throw EQRVException(301, u"Cannot unlock the module Tools"); });
  M->Close(false, true, true);
  Config->SetOnModuleUnload(nullptr);
  EXPECT_FALSE(M->Opened());
  EXPECT_EQ(Procedure->ModuleHandle(), 0);
  EXPECT_EQ(Tools->ModuleInstanceCount(), 0);
  ASSERT_EQ(S->F.Session().Events.size(), 1u);
  EXPECT_EQ(S->F.Session().Events[0].Category, lcError);
  EXPECT_EQ(S->F.Session().Events[0].FunctionCode, 0);
  EXPECT_EQ(S->F.Session().Events[0].ErrorCode, 301);

  // A library that refuses the close: logged as well, and the use is
  // still given back.
  M = Routines->Open(Procedure.get(), ltNone);
  Library->Fail("CloseQRVModule");
  M->Close(false, true, true);
  EXPECT_FALSE(M->Opened());
  EXPECT_EQ(Tools->ModuleInstanceCount(), 0);
  ASSERT_EQ(S->F.Session().Events.size(), 2u);
  EXPECT_EQ(S->F.Session().Events[1].ErrorCode, 202);
  EXPECT_EQ(S->F.Session().Events[1].Description,
            u"An error occurred with the module Tools (An error occurred with the module call CloseQRVModule "
            u"(OS Error: ))");
}

}  // namespace
}  // namespace qrv
