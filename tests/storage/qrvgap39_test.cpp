// Table manager: an open held up by a partner another session locks
// exclusively keeps the shared lock an earlier open took.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "catalog/qrvlockmgr.h"
#include "foundation/qrverror.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvrowwrites_util.h"

namespace qrv::test {
namespace {

class Gap39TableManagerTest : public TempDirTest {
 protected:
  static std::u16string LockFileOf(TableSession& S) { return S.F.Database().LockManager()->FullFileName(); }
  // A child table whose foreign key refers to VideoList's primary key.
  static TQRVBaseTable* CreateVideoChild(TableSession& S, const std::u16string& Name) {
    TableSpec C;
    C.Name = Name;
    C.Integer(u"K").Required = true;
    C.VarChar(u"VideoRef", 40);
    C.Key(ctPrimaryKey, Name + u"PK", {u"K"});
    C.ForeignKey(Name + u"FK", {u"VideoRef"}, &S.Table(), u"PrimaryKey");
    return CreateTable(S.F, C);
  }
  static void SetWritable(const std::u16string& File, bool Writable) {
    ASSERT_EQ(::chmod(platform::Utf16ToUtf8(File).c_str(), Writable ? 0644 : 0444), 0);
  }
};

TEST_F(Gap39TableManagerTest, PartnerOpenFailingOnAnExclusivelyLockedPartnerKeepsTheEarlierSharedByte) {
  TableSession A(Path("db"), BuildLargeFiles());
  const std::u16string LockFile = LockFileOf(A);
  TQRVBaseTable* First = CreateVideoChild(A, u"FirstChild");
  CreateVideoChild(A, u"SecondChild");
  ASSERT_NE(First, nullptr);

  // The first child's open takes VideoList as its partner: VideoList's
  // shared byte (table slot 1, session slot 1) is this session's now.
  TQRVTableManager& Child = OpenTable(A.F, *First);
  TQRVSchemaObjectManager* Video = A.Managers().Get(&A.Table(), false);
  ASSERT_NE(Video, nullptr);
  EXPECT_EQ(Video->UseCount(), 1);
  ASSERT_TRUE(BytesLocked(LockFile, 12289, 1)) << LockedRangesText(LockFile, 0, 1LL << 40);

  // Another session holds VideoList's other partner exclusively.
  TableSession B(Path("db"), JoinLargeFiles());
  TQRVBaseTable* Second = FindTable(B.F, u"SecondChild");
  ASSERT_NE(Second, nullptr);
  ASSERT_TRUE(B.F.Database().LockManager()->LockObject(Second, ltExclusive, TQRVLockManager::NoLockTimeout));

  // Opening VideoList itself fails while it opens its partners...
  EXPECT_THROW(A.Open(), EQRVException);
  // ...and leaves the earlier user's manager, count and shared byte alone.
  EXPECT_EQ(A.Managers().Get(&A.Table(), false), Video);
  EXPECT_TRUE(Video->Opened());
  EXPECT_EQ(Video->UseCount(), 1);
  EXPECT_TRUE(BytesLocked(LockFile, 12289, 1)) << LockedRangesText(LockFile, 0, 1LL << 40);
  EXPECT_EQ(Child.UseCount(), 1);

  // Once the other session lets go, the same open succeeds.
  B.F.Database().LockManager()->UnlockObject(Second, ltExclusive);
  TQRVTableManager* M = A.Open();
  EXPECT_EQ(M, Video);
  EXPECT_EQ(M->UseCount(), 2);
  A.Managers().CloseAll();
  EXPECT_EQ(LockedRangesText(LockFile, 8192, 1LL << 40), "");
}

}  // namespace
}  // namespace qrv::test
