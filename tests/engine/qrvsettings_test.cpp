// Engine settings: defaults, digests against Python's hashlib, the setter
// rules and the open check.
#include <gtest/gtest.h>

#include <string>

#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvdigest.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvfilemgr_testutil.h"
#include "helpers/qrvhextest.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using test::ErrorOf;

// The message that goes with code 408 for any change refused while the engine is open.
const std::u16string OpenError =
    u"The Vantrel engine cannot be open when performing this operation (MODIFY ENGINE)";

// Python's digest of Text in CharSet, as upper-case hex.
std::string Known(const std::string& Text, int32_t CharSet) {
  // Digests of texts in a character set, as Python computed them.
  static const auto Table = test::ReadHexRecordMap(::qrv::test::DataPath("engine_digests.txt"));
  // The table is keyed by the pair of text and character set.
  auto It = Table.find({Text, CharSet});
  EXPECT_NE(It, Table.end()) << Text << " " << CharSet;
  // A missing entry also returns an empty string, so any comparison made with it fails as well.
  return It == Table.end() ? std::string() : It->second;
}

// The digest a reader would take of Text in CharSet; checked against
// Python's before use.
TQRVDigest DigestOf(const std::string& Text, int32_t CharSet) {
  TQRVDigest D;
  const std::u16string Wide = platform::Utf8ToUtf16(Text);
  // Character set 0 hashes the text's ANSI bytes; any other set hashes the UTF-16 text.
  if (CharSet == 0)
    D.SetAsAnsiString(UnicodeToAnsiText(Wide, 0));
  else
    D.SetAsString(Wide);
  // Each digest built here is first checked against the table, so a wrong reference digest cannot
  // pass unnoticed.
  EXPECT_EQ(platform::Utf16ToUtf8(D.AsString()), Known(Text, CharSet));
  return D;
}

std::string Hex(const TQRVDigest& D) { return platform::Utf16ToUtf8(D.AsString()); }

// S refers to the settings owned by Engine, so Engine->Open() and Close() decide which setters are
// refused.
class SettingsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  TQRVEngineManagerSettings& S = *Engine->Settings();
};

TEST_F(SettingsTest, Defaults) {
  EXPECT_EQ(S.EngineManager(), Engine.get());
  EXPECT_EQ(S.CharacterSet(), 1);
  EXPECT_TRUE(S.StandardNullBehavior());
  EXPECT_FALSE(S.LargeFileSupport());
  EXPECT_FALSE(S.ExclusiveFileAccess());
  EXPECT_EQ(S.Signature(), u"zrm_hallmarks");
  EXPECT_EQ(S.EncryptionPassword(), u"quorvantile");
  EXPECT_EQ(S.CommsEncryptionPassword(), u"quorvantile");
  EXPECT_FALSE(S.ConfigMemory());
  EXPECT_FALSE(S.ConfigMemorySessionIsolation());
  EXPECT_EQ(S.ConfigPath(), u"");
  // Each pair is a getter's result and its expected default. The temp-tables path defaults to the
  // environment's temp directory.
  const std::pair<std::u16string, std::u16string> Names[] = {
      {S.ConfigName(), u"QRVConfig"},       {S.ConfigExtension(), u".QRVCfg"}, {S.LockExtension(), u".QRVLck"},
      {S.LogExtension(), u".QRVLog"},       {S.CatalogName(), u"QRVDatabase"}, {S.CatalogExtension(), u".QRVCat"},
      {S.RowExtension(), u".QRVTbl"},       {S.IndexExtension(), u".QRVIdx"},  {S.BlobExtension(), u".QRVBlb"},
      {S.PublishExtension(), u".QRVPbl"},   {S.CopyExtension(), u".Old"},      {S.BackupExtension(), u".QRVBkp"},
      {S.UpdateExtension(), u".QRVUpd"},    {S.TempTablesPath(), Engine->Environment()->TempDirectory()}};
  for (const auto& [Got, Want] : Names) EXPECT_EQ(platform::Utf16ToUtf8(Got), platform::Utf16ToUtf8(Want));
  EXPECT_EQ(S.MaximumLogFileSize(), 1048576);
  // 7 has the three lowest category bits set.
  EXPECT_EQ(S.LogCategories(), 7);
  EXPECT_TRUE(S.ShowPasswords());
  EXPECT_TRUE(S.ShowCatalogInfo());
  EXPECT_FALSE(S.CacheModuleDLLs());
}

TEST_F(SettingsTest, DefaultDigestsMatchPython) {
  // The default signature digest is a fixed value for character set 1.
  EXPECT_EQ(Hex(S.DefaultSignatureDigest()), "C29EF696BDC739AF153016DB0D9F0BFD");
  EXPECT_EQ(Hex(S.SignatureDigest()), Known("zrm_hallmarks", 1));
  EXPECT_EQ(Hex(S.EncryptionPasswordDigest()), Known("quorvantile", 1));
  EXPECT_EQ(Hex(S.CommsEncryptionPasswordDigest()), Known("quorvantile", 1));
  EXPECT_TRUE(S.ValidateSignature(DigestOf("zrm_hallmarks", 1)));
  // The same text in the other character set, or in other letter case, is
  // another signature.
  EXPECT_FALSE(S.ValidateSignature(DigestOf("zrm_hallmarks", 0)));
  EXPECT_FALSE(S.ValidateSignature(DigestOf("ZRM_HALLMARKS", 1)));
}

// After SetSignature both the new signature and the default one validate, while an unrelated text
// does not.
TEST_F(SettingsTest, NewSignatureValidatesAlongsideTheDefault) {
  S.SetSignature(u"Other_Signature");
  EXPECT_EQ(Hex(S.SignatureDigest()), Known("Other_Signature", 1));
  EXPECT_TRUE(S.ValidateSignature(DigestOf("Other_Signature", 1)));
  EXPECT_TRUE(S.ValidateSignature(DigestOf("zrm_hallmarks", 1)));
  EXPECT_FALSE(S.ValidateSignature(DigestOf("quorvantile", 1)));
  // A case-only change is a change: the digest follows.
  S.SetSignature(u"ZRM_HALLMARKS");
  EXPECT_EQ(S.Signature(), u"ZRM_HALLMARKS");
  EXPECT_EQ(Hex(S.SignatureDigest()), Known("ZRM_HALLMARKS", 1));
  // The two password digests follow their own texts, apart from the signature and from each other.
  S.SetEncryptionPassword(u"Other_Signature");
  S.SetCommsEncryptionPassword(u"zrm_hallmarks");
  EXPECT_EQ(Hex(S.EncryptionPasswordDigest()), Known("Other_Signature", 1));
  EXPECT_EQ(Hex(S.CommsEncryptionPasswordDigest()), Known("zrm_hallmarks", 1));
}

// SetCharacterSet recomputes every digest, the default one included, from the stored texts in the
// new set.
TEST_F(SettingsTest, CharacterSetSwitchesAllDigests) {
  S.SetSignature(u"Other_Signature");
  S.SetCharacterSet(0);
  EXPECT_EQ(Hex(S.DefaultSignatureDigest()), "6603953BC2D98846164CA6FEC7A91296");
  EXPECT_EQ(Hex(S.SignatureDigest()), Known("Other_Signature", 0));
  EXPECT_EQ(Hex(S.EncryptionPasswordDigest()), Known("quorvantile", 0));
  EXPECT_EQ(Hex(S.CommsEncryptionPasswordDigest()), Known("quorvantile", 0));
  // Texts set now are hashed as ANSI bytes.
  S.SetEncryptionPassword(u"zrm_hallmarks");
  EXPECT_EQ(Hex(S.EncryptionPasswordDigest()), Known("zrm_hallmarks", 0));
  S.SetCharacterSet(1);
  EXPECT_EQ(Hex(S.DefaultSignatureDigest()), "C29EF696BDC739AF153016DB0D9F0BFD");
  EXPECT_EQ(Hex(S.SignatureDigest()), Known("Other_Signature", 1));
  // The password set under set 0 is hashed again in set 1 from its text, so digests come from the
  // text, not from the earlier digest.
  EXPECT_EQ(Hex(S.EncryptionPasswordDigest()), Known("zrm_hallmarks", 1));
}

TEST_F(SettingsTest, InvalidCharacterSetIsRefused) {
  // Only 0 and 1 are accepted in these tests. Each other value fails with 409 and a message naming
  // it.
  for (int32_t Bad : {2, -1, 1252}) {
    const auto [Code, Msg] = ErrorOf([&] { S.SetCharacterSet(Bad); });
    EXPECT_EQ(Code, 409);
    EXPECT_EQ(Msg, u"The character set " + platform::Utf8ToUtf16(std::to_string(Bad)) + u" is invalid");
  }
  // A refused value leaves both the setting and the digests as they were.
  EXPECT_EQ(S.CharacterSet(), 1);
  EXPECT_EQ(Hex(S.DefaultSignatureDigest()), "C29EF696BDC739AF153016DB0D9F0BFD");
  // Validity is checked before the open state; an unchanged value passes.
  Engine->Open();
  // While open, an invalid value still reports 409, a valid new value reports 408, and the current
  // value passes with no error.
  EXPECT_EQ(ErrorOf([&] { S.SetCharacterSet(5); }).first, 409);
  EXPECT_EQ(ErrorOf([&] { S.SetCharacterSet(0); }).first, 408);
  S.SetCharacterSet(1);
}

TEST_F(SettingsTest, MaximumLogFileSizeHasAFloor) {
  // The floor is 262144. Anything below it, negative values included, is raised to it; values at
  // or above it are kept.
  const std::pair<int32_t, int32_t> Cases[] = {{1000, 262144}, {-5, 262144}, {262144, 262144}, {262145, 262145},
                                               {5000000, 5000000}};
  for (const auto& [Set, Stored] : Cases) {
    S.SetMaximumLogFileSize(Set);
    EXPECT_EQ(S.MaximumLogFileSize(), Stored) << Set;
  }
}

TEST_F(SettingsTest, NamesIgnoreCaseAndPathsDoNot) {
  // A case-only change of a name or extension is dropped, also while open.
  Engine->Open();
  // A case-only change counts as no change, so it raises no 408 while open.
  S.SetConfigName(u"qrvconfig");
  S.SetRowExtension(u".qrvtbl");
  EXPECT_EQ(S.ConfigName(), u"QRVConfig");
  EXPECT_EQ(S.RowExtension(), u".QRVTbl");
  // Trailing blanks are part of a name.
  EXPECT_EQ(ErrorOf([&] { S.SetConfigName(u"QRVConfig "); }), std::make_pair(408, OpenError));
  Engine->Close();

  S.SetConfigName(u"QRVConfig ");
  EXPECT_EQ(S.ConfigName(), u"QRVConfig ");
  // Paths are file names on this system: letter case counts.
  S.SetConfigPath(u"/data/cfg");
  S.SetConfigPath(u"/DATA/cfg");
  EXPECT_EQ(S.ConfigPath(), u"/DATA/cfg");
  S.SetTempTablesPath(u"/Tmp/");
  EXPECT_EQ(S.TempTablesPath(), u"/Tmp/");
}

TEST_F(SettingsTest, ChangesWhileOpenAreRefused) {
  Engine->Open();
  // Each setter is given a value different from its current one and run while the engine is open.
  const std::function<void()> Changes[] = {
      [&] { S.SetSignature(u"Zrm_hallmarks"); },
      [&] { S.SetEncryptionPassword(u"x"); },
      [&] { S.SetCommsEncryptionPassword(u"x"); },
      [&] { S.SetStandardNullBehavior(false); },
      [&] { S.SetLargeFileSupport(true); },
      [&] { S.SetExclusiveFileAccess(true); },
      [&] { S.SetConfigMemory(true); },
      [&] { S.SetConfigMemorySessionIsolation(true); },
      [&] { S.SetConfigPath(u"/x"); },
      [&] { S.SetTempTablesPath(u"/x/"); },
      [&] { S.SetConfigExtension(u".cfg"); },
      [&] { S.SetLockExtension(u".lck"); },
      [&] { S.SetLogExtension(u".log"); },
      [&] { S.SetCatalogName(u"Cat"); },
      [&] { S.SetCatalogExtension(u".cat"); },
      [&] { S.SetIndexExtension(u".idx"); },
      [&] { S.SetBlobExtension(u".blb"); },
      [&] { S.SetPublishExtension(u".pbl"); },
      [&] { S.SetCopyExtension(u".bak"); },
      [&] { S.SetBackupExtension(u".bkp"); },
      [&] { S.SetUpdateExtension(u".upd"); },
      [&] { S.SetMaximumLogFileSize(300000); },
      [&] { S.SetLogCategories(1); },
      [&] { S.SetShowPasswords(false); },
      [&] { S.SetShowCatalogInfo(false); },
      [&] { S.SetCacheModuleDLLs(true); },
  };
  // The index is printed so a failing entry can be found.
  for (size_t I = 0; I < std::size(Changes); ++I) EXPECT_EQ(ErrorOf(Changes[I]), std::make_pair(408, OpenError)) << I;
  // Nothing changed, the signature's digest included.
  EXPECT_EQ(S.Signature(), u"zrm_hallmarks");
  EXPECT_EQ(Hex(S.SignatureDigest()), "C29EF696BDC739AF153016DB0D9F0BFD");
  EXPECT_EQ(S.MaximumLogFileSize(), 1048576);
  EXPECT_TRUE(S.ShowPasswords());
  // Unchanged values pass.
  S.SetSignature(u"zrm_hallmarks");
  S.SetMaximumLogFileSize(1048576);
  S.SetShowPasswords(true);
  Engine->Close();
  // A case-only change of the signature is a change: refused while open, accepted once closed.
  S.SetSignature(u"Zrm_hallmarks");
  EXPECT_EQ(S.Signature(), u"Zrm_hallmarks");
}

TEST_F(SettingsTest, AssignCopiesEverythingAsItIs) {
  TQRVEngineManagerSettings From(nullptr);
  From.SetCharacterSet(0);
  From.SetSignature(u"Other_Signature");
  From.SetConfigPath(u"/cfg");
  From.SetConfigName(u"Cfg");
  From.SetMaximumLogFileSize(400000);
  From.SetLogCategories(4);
  From.SetUpdateExtension(u".upd");
  From.SetCacheModuleDLLs(true);

  Engine->Open();
  // Assign counts as a change, so it is refused while open and copies nothing.
  EXPECT_EQ(ErrorOf([&] { S.Assign(&From); }), std::make_pair(408, OpenError));
  EXPECT_EQ(S.Signature(), u"zrm_hallmarks");
  // A null source is a no-op and raises no error, even while open.
  S.Assign(nullptr);  // nothing, also while open
  Engine->Close();

  S.Assign(&From);
  EXPECT_EQ(S.CharacterSet(), 0);
  EXPECT_EQ(S.Signature(), u"Other_Signature");
  // The character set is copied, and both the signature digest and the default digest are in set
  // 0.
  EXPECT_EQ(Hex(S.SignatureDigest()), Known("Other_Signature", 0));
  EXPECT_EQ(Hex(S.DefaultSignatureDigest()), Known("zrm_hallmarks", 0));
  EXPECT_EQ(S.ConfigPath(), u"/cfg");
  EXPECT_EQ(S.ConfigName(), u"Cfg");
  EXPECT_EQ(S.MaximumLogFileSize(), 400000);
  EXPECT_EQ(S.LogCategories(), 4);
  EXPECT_EQ(S.UpdateExtension(), u".upd");
  EXPECT_TRUE(S.CacheModuleDLLs());
  // Assign keeps the target's own engine manager, not From's null one.
  EXPECT_EQ(S.EngineManager(), Engine.get());
}

// Log categories are bits of an int32, and category n sets bit n mod 32. The first two categories
// together give 5.
TEST(LogCategoryTest, BitsOfAnIntegerSet) {
  int32_t Set = 0;
  IncludeLogCategory(Set, lcInformation);
  IncludeLogCategory(Set, lcError);
  EXPECT_EQ(Set, 5);
  EXPECT_TRUE(LogCategoryIncluded(Set, lcError));
  EXPECT_FALSE(LogCategoryIncluded(Set, lcWarning));
  // 33 mod 32 is 1, so bit 1 is added: 5 | 2 = 7.
  IncludeLogCategory(Set, 33);  // modulo 32
  EXPECT_EQ(Set, 7);
  IncludeLogCategory(Set, 31);
  EXPECT_TRUE(LogCategoryIncluded(Set, 31));
  // Bit 31 is the sign bit, so the set becomes negative.
  EXPECT_LT(Set, 0);
}

}  // namespace
}  // namespace qrv
