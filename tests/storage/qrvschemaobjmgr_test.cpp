// Schema object managers: opening and closing by use count under object
// locks, keeping tables open, the lists, and key texts.
#include <gtest/gtest.h>

#include "helpers/qrvstoragedouble.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {
namespace {

using test::StorageFixture;

class SchemaObjectManagerTest : public test::TempDirTest {};

TEST_F(SchemaObjectManagerTest, FixtureOpensVostrel) {
  StorageFixture F(Path("cfg"));
  EXPECT_EQ(F.VideoList().Name(), u"VideoList");
  EXPECT_EQ(F.Database().SessionManager(), &F.Session());
  EXPECT_EQ(F.Session().Evaluator(), &F.Evaluator());
}

}  // namespace
}  // namespace qrv
