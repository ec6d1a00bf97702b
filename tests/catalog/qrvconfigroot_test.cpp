/*
 * Tests the configuration root TQRVConfig. The tests compare the byte-exact stream of a fresh
 * configuration in both character sets against fixtures and check which collections a stream
 * carries at each version. They also cover reloads that keep built-in objects and report removed
 * ones, the fixed IDs of the built-ins, unit sizes per character set, and the session-layer
 * pointers and callbacks. FreshFixtures reads expected bytes from a data file, and GatedStream
 * writes a hand-built stream for a chosen version. The first test runs under a pinned clock source
 * so saved bytes can be compared with fixed fixtures.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalog/privilege_test_util.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvrecords.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using test::AddDatabase;
using test::AddUser;
using test::ExpectEngineError;
using test::StreamBytes;

// Reads whitespace-separated pairs of a character set number and a hex string from
// config_fresh.txt, turning each two hex digits into one byte. A later line for the same character
// set replaces an earlier one, and a trailing odd digit is dropped because the loop needs two
// digits left.
std::map<int, std::vector<uint8_t>> FreshFixtures() {
  std::map<int, std::vector<uint8_t>> Out;
  std::ifstream In(::qrv::test::DataPath("config_fresh.txt"));
  int CharSet = 0;
  std::string Hex;
  while (In >> CharSet >> Hex) {
    std::vector<uint8_t> Bytes;
    for (size_t I = 0; I + 1 < Hex.size(); I += 2)
      Bytes.push_back(static_cast<uint8_t>(std::stoi(Hex.substr(I, 2), nullptr, 16)));
    Out[CharSet] = Bytes;
  }
  return Out;
}

TEST(ConfigRoot, FreshConfigurationStreamAndReload) {
  test::PinnedClock Clock;
  TQRVScopedClockSource Pin(&Clock);
  auto Fixtures = FreshFixtures();
  // The test needs exactly one fixture for each of character sets 0 and 1.
  ASSERT_EQ(Fixtures.size(), 2u);
  for (int32_t CharSet : {0, 1}) {
    TQRVConfig Config;
    Config.SetCharacterSet(CharSet);
    Config.SetVersion(CurrentConfigVersion);
    // A fresh configuration has LastID 34, the ID of the last built-in privilege.
    EXPECT_EQ(Config.LastID(), 34);
    TQRVMemoryStream Out(CharSet);
    Config.Save(Out, false);
    EXPECT_EQ(StreamBytes(Out), Fixtures[CharSet]) << "character set " << CharSet;
    EXPECT_EQ(Out.Size(), CharSet == 0 ? 152 : 199);
    // Saving does not mark the configuration modified.
    EXPECT_FALSE(Config.Modified());

    // Every built-in and the administrator object itself survive a reload.
    std::vector<const void*> Before = {Config.DefaultWordGenerator(), Config.SystemUser(),    Config.AdminRole(),
                                       Config.PublicRole(),           Config.AdminUser(),     Config.ConfigDatabase(),
                                       Config.CacheDatabase()};
    // The description change shows that the reload reads the administrator's fields back from the
    // stream, restoring "Administrator User", while keeping the same object.
    Config.AdminUser()->SetDescription(u"changed");
    Out.SetPosition(0);
    Config.Load(Out);
    std::vector<const void*> After = {Config.DefaultWordGenerator(), Config.SystemUser(),    Config.AdminRole(),
                                      Config.PublicRole(),           Config.AdminUser(),     Config.ConfigDatabase(),
                                      Config.CacheDatabase()};
    // The built-in objects have the same addresses after the reload, so Load updates them in place
    // rather than replacing them.
    EXPECT_EQ(Before, After);
    EXPECT_EQ(Config.AdminUser()->Description(), u"Administrator User");
    EXPECT_EQ(Config.AdminUser()->ID(), 7);
    EXPECT_TRUE(Config.IsAdministrator(Config.AdminUser()));
    EXPECT_EQ(Config.Users().Count(), 2);
    EXPECT_EQ(Config.Databases().Count(), 2);
    EXPECT_EQ(Config.ConfigDatabase()->Privileges().Count(), 9);
    // A reload of the configuration's own stream leaves it unmodified.
    EXPECT_FALSE(Config.Modified());
  }
}

// A configuration stream of a given version with members only where the
// version has their collections: one text filter and one word generator,
// then empty users, roles and databases.
std::unique_ptr<TQRVMemoryStream> GatedStream(int64_t Version, bool WithMigrators, bool WithStores,
                                              bool WithModules) {
  // The stream uses character set 1, matching the SetCharacterSet(1) done before each load.
  auto S = std::make_unique<TQRVMemoryStream>(1);
  S->WriteLargeInt(Version);
  // 60 is read back as LastID.
  S->WriteInteger(60);
  S->WriteInteger(1);  // text filters
  // One text filter record follows: ID 40, name Pdf, an empty description, two booleans, then two
  // strings, the second of which is read back as ModuleName.
  S->WriteInteger(40);
  S->WriteString(u"Pdf");
  S->WriteString(u"");
  S->WriteBoolean(false);
  S->WriteBoolean(false);
  S->WriteString(u"PDF");
  S->WriteString(u"PdfMod");
  S->WriteInteger(0);  // word generators
  // The optional counts are written only for versions that have that collection. A reader that
  // skips or over-reads at any gate ends up away from the 0x7A7A7A7A marker that the test reads
  // next.
  if (WithMigrators) S->WriteInteger(0);
  for (int I = 0; I < 4; ++I) S->WriteInteger(0);  // users, roles, databases, jobs
  if (WithStores) S->WriteInteger(0);
  if (WithModules) S->WriteInteger(0);
  S->WriteInteger(0x7A7A7A7A);  // what the next reader would see
  S->SetPosition(0);
  return S;
}

TEST(ConfigRoot, VersionGatesOfTheCollections) {
  struct Case {
    int64_t Version;
    bool Migrators, Stores, Modules;
  };
  // The cases sit on both sides of each gate: migrators are present from 10300, stores from 20000
  // and modules from 20400. 20500 is the newest version that loads.
  for (const Case& C : {Case{10200, false, false, false}, Case{10300, true, false, false},
                        Case{19900, true, false, false}, Case{20000, true, true, false}, Case{20300, true, true, false},
                        Case{20400, true, true, true}, Case{20500, true, true, true}}) {
    TQRVConfig Config;
    Config.SetCharacterSet(1);
    auto S = GatedStream(C.Version, C.Migrators, C.Stores, C.Modules);
    Config.Load(*S);
    EXPECT_EQ(S->ReadInteger(), 0x7A7A7A7A) << C.Version;
    // The version is kept as a raw Currency value, so the stored 20500 compares equal to
    // FromRaw(20500).
    EXPECT_EQ(Config.Version(), Currency::FromRaw(C.Version));
    EXPECT_EQ(Config.LastID(), 60);
    ASSERT_EQ(Config.TextFilters().Count(), 1);
    EXPECT_EQ(Config.TextFilters().GetTextFilter(0)->ModuleName(), u"PdfMod");
    EXPECT_EQ(Config.AdminUser(), nullptr) << "the stream holds no administrator";
    // The stream lists no users, yet one remains. The system user is a system object, so the merge
    // keeps it, while the administrator is gone.
    EXPECT_EQ(Config.Users().Count(), 1);
  }
  TQRVConfig Config;
  // 20501 is one past the newest accepted version. Load fails with a metadata error right after
  // reading the 8-byte version, before reading any count.
  auto Newer = GatedStream(20501, true, true, true);
  ExpectEngineError([&] { Config.Load(*Newer); }, 100,
                    u"There is an error in the metadata for the configuration  (The object has been updated by a "
                    u"newer version of the engine)");
  EXPECT_EQ(Newer->Position(), 8) << "nothing after the version is read";
}

TEST(ConfigRoot, ReloadReportsRemovedObjectsBeforeFreeingThem) {
  TQRVConfig Config;
  Config.SetCharacterSet(0);
  Config.SetVersion(CurrentConfigVersion);
  TQRVMemoryStream Saved(0);
  Config.Save(Saved, false);
  TQRVUser* Gone = AddUser(Config, u"Gone");
  std::vector<std::string> Removed;
  // The callback checks that Authorizations still lists the object while it is being reported, so
  // removal from that list happens only after the callback.
  Config.SetOnObjectRemoved([&](TQRVConfigObject& Object) {
    Removed.push_back(test::Utf8(Object.Name()));
    EXPECT_EQ(Config.Authorizations().FindByName(Object.Name(), false), &Object) << "still listed while it exists";
  });
  // The five authorizations are the four built-in users and roles plus Gone. The reload drops Gone
  // and leaves four.
  EXPECT_EQ(Config.Authorizations().Count(), 5);
  Saved.SetPosition(0);
  Config.Load(Saved);
  EXPECT_EQ(Removed, std::vector<std::string>{"Gone"});
  EXPECT_EQ(Config.Authorizations().FindByName(u"Gone", false), nullptr);
  EXPECT_EQ(Config.Authorizations().Count(), 4);
  (void)Gone;

  // A stream that dropped the administrator leaves no dangling pointer.
  TQRVMemoryStream NoAdmin(0);
  TQRVConfig Other;
  Other.SetVersion(CurrentConfigVersion);
  // The administrator is deleted by its Position so the saved stream lacks it. Loading that stream
  // into Config reports Administrator and clears the AdminUser pointer.
  Other.Users().Delete(Other.AdminUser()->Position());
  Other.Save(NoAdmin, false);
  NoAdmin.SetPosition(0);
  Config.Load(NoAdmin);
  EXPECT_EQ(Config.AdminUser(), nullptr);
  EXPECT_EQ(Removed.back(), "Administrator");
}

// Built-ins take IDs in creation order starting at 3. The administrator's role grant is 8, the
// configuration database 9, and the cache database 19 with privileges 20 through 34. This is why a
// fresh LastID is 34.
TEST(ConfigRoot, BuiltInsTakeTheirIDsInOrder) {
  TQRVConfig Config;
  struct Case {
    const TQRVConfigObject* Object;
    int32_t ID;
    const char16_t* Name;
    bool System;
  };
  for (const Case& C : {Case{Config.DefaultWordGenerator(), 3, u"Default", true},
                        Case{Config.SystemUser(), 4, u"System", true},
                        Case{Config.AdminRole(), 5, u"Administrators", true}, Case{Config.PublicRole(), 6, u"Public", true},
                        Case{Config.AdminUser(), 7, u"Administrator", false},
                        Case{Config.AdminUser()->UserRoles().GetUserRole(0), 8, u"Administrators", false},
                        Case{Config.ConfigDatabase(), 9, u"Configuration", true},
                        Case{Config.CacheDatabase(), 19, u"__Cursor__Cache", true}}) {
    EXPECT_EQ(C.Object->ID(), C.ID) << test::Utf8(C.Name);
    EXPECT_EQ(C.Object->Name(), C.Name);
    EXPECT_EQ(C.Object->SystemObject(), C.System) << test::Utf8(C.Name);
  }
  TQRVPrivileges& Cache = Config.CacheDatabase()->Privileges();
  EXPECT_EQ(Cache.GetPrivilege(0)->ID(), 20);
  EXPECT_EQ(Cache.GetPrivilege(Cache.Count() - 1)->ID(), 34);
  // The configuration database is read-only with session isolation, while the cache database can
  // be written.
  EXPECT_TRUE(Config.ConfigDatabase()->ReadOnly());
  EXPECT_TRUE(Config.ConfigDatabase()->SessionIsolation());
  EXPECT_FALSE(Config.CacheDatabase()->ReadOnly());
  EXPECT_EQ(Config.Users().Objects(0)->Parent(), &Config.Users());
  EXPECT_EQ(Config.Users().Parent(), &Config);
  EXPECT_EQ(Config.Stores().Parent(), &Config);

  // With no collation callback set the name is empty. Once set, DoGetInformationCollationName
  // returns whatever the callback writes.
  EXPECT_EQ(Config.DoGetInformationCollationName(1033), u"");
  Config.SetOnGetInformationCollationName([](int32_t Collation, std::u16string& Name) {
    Name = Collation == 1033 ? u"ANSI_English" : u"?";
  });
  EXPECT_EQ(Config.DoGetInformationCollationName(1033), u"ANSI_English");
  std::vector<std::string> Events;
  // Record builds a handler that prefixes the database name with the event kind. Only begin-read
  // and end-update handlers are set, so DoEndReadCatalog adds no event.
  auto Record = [&](const char* What) {
    return [&Events, What](TQRVDatabaseContainer& D) { Events.push_back(What + test::Utf8(D.Name())); };
  };
  Config.SetOnBeginReadCatalog(Record("begin read "));
  Config.SetOnEndUpdateCatalog(Record("end update "));
  Config.DoBeginReadCatalog(*Config.CacheDatabase());
  Config.DoEndReadCatalog(*Config.CacheDatabase());
  Config.DoEndUpdateCatalog(*Config.ConfigDatabase());
  EXPECT_EQ(Events, (std::vector<std::string>{"begin read __Cursor__Cache", "end update Configuration"}));
}

// For each size, character set 1 doubles the character set 0 value, and any other character set
// gives 0.
TEST(ConfigRoot, UnitSizesByCharacterSet) {
  struct Case {
    int32_t (*Fn)(int32_t);
    int32_t Ansi, Unicode;
  };
  for (const Case& C : {Case{GetMinIndexPageSize, 1024, 2048}, Case{GetDefaultIndexPageSize, 4096, 8192},
                        Case{GetMinBlobBlockSize, 64, 128}, Case{GetDefaultBlobBlockSize, 512, 1024},
                        Case{GetMinPublishBlockSize, 64, 128}, Case{GetDefaultPublishBlockSize, 512, 1024}}) {
    EXPECT_EQ(C.Fn(0), C.Ansi);
    EXPECT_EQ(C.Fn(1), C.Unicode);
    EXPECT_EQ(C.Fn(2), 0);
  }
}

TEST(ConfigRoot, SessionToolsComeFromTheSessionLayer) {
  // The configuration only points at the session's parser, validator and
  // builder: a fresh one has none, and freeing it leaves them alone (ASan
  // would report freeing the address below).
  int32_t NotAParser = 0;
  // NotAParser staying 0 after Config goes out of scope shows that nothing was written through the
  // pointer.
  auto* Parser = reinterpret_cast<TQRVExprParser*>(&NotAParser);  // never dereferenced
  {
    TQRVConfig Config;
    EXPECT_EQ(Config.Parser(), nullptr);
    EXPECT_EQ(Config.Validater(), nullptr);
    EXPECT_EQ(Config.Builder(), nullptr);
    Config.SetParser(Parser);
    EXPECT_EQ(Config.Parser(), Parser);

    // OnGetCollationName is empty until set, so it tests false. Once set, calling it runs the
    // stored callback.
    EXPECT_FALSE(Config.OnGetCollationName());
    Config.SetOnGetCollationName([](int32_t, std::u16string& Name) { Name = u"ANSI"; });
    std::u16string Name;
    Config.OnGetCollationName()(0, Name);
    EXPECT_EQ(Name, u"ANSI");
  }
  EXPECT_EQ(NotAParser, 0);
}

}  // namespace
}  // namespace qrv
