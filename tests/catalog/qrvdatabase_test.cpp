/*
 * Tests how database and store catalog records behave: their default values, the CREATE and DROP
 * SQL built from their settings, and how their setters mark the config as modified. It also checks
 * that a record survives a save-and-load round trip and that older config versions load with fewer
 * fields. Each test builds its own TQRVConfig, so no state is shared between tests. The local
 * RoundTrip goes beyond the shared helper and also compares grants and owner name. Errors are
 * checked with ExpectEngineError, by their code and full message text.
 */
#include "catalog/qrvdatabase.h"

#include <gtest/gtest.h>

#include "catalog/privilege_test_util.h"
#include "catalog/qrvstore.h"

namespace qrv {
namespace {

using test::AddDatabase;
using test::AddStore;
using test::AddUser;
using test::ExpectEngineError;
using test::GrantsOf;

// The shared round trip, plus the grants and the owner.
template <class T>
void RoundTrip(TQRVConfig& Config, T& Object, T& Into) {
  test::RoundTrip(Config, Object, Into);
  EXPECT_EQ(GrantsOf(Into), GrantsOf(Object));
  EXPECT_EQ(Into.OwnerName(), Object.OwnerName());
}

TEST(Databases, RecordSettersAndSQL) {
  TQRVConfig Config;
  Config.SetVersion(CurrentConfigVersion);
  TQRVUser* U = AddUser(Config, u"U");
  // A database added through AddDatabase starts with 4096 sessions and collation 0, while a bare
  // TQRVDatabaseContainer (see Mem below) starts at 0.
  TQRVDatabaseContainer* D = AddDatabase(Config, u"Sales", U);
  EXPECT_EQ(D->MaxSessionCount(), 4096);
  EXPECT_EQ(D->DefaultCollation(), 0);
  // The apostrophe is doubled in the quoted PATH literal of the expected SQL: It's becomes It''s.
  D->SetPath(u"C:\\Data\\It's");
  D->SetEncryptedCatalog(true);
  D->SetDefaultCollation(1033);
  D->SetMaxSessionCount(7);
  D->SetAttributes(u"a=1");
  // Lines join with CRLF, and collation 1033 and session count 7 produce no line of their own even
  // though they were set.
  EXPECT_EQ(D->GetCreateSQL(false, false),
            u"CREATE DATABASE \"Sales\"\r\nPATH 'C:\\Data\\It''s'\r\nENCRYPTED CATALOG\r\nATTRIBUTES 'a=1'");
  // The flag is cleared first so that only the next setter can raise it; a setter that saw no
  // change would leave it false.
  Config.SetModified(false);
  D->SetPath(u"c:\\data\\it's");
  EXPECT_TRUE(Config.Modified()) << "paths compare with letter case";
  // The loaded copy is checked on fields the shared round trip does not compare, so a field
  // dropped by Save or Load shows up here.
  TQRVDatabaseContainer Loaded(&Config);
  RoundTrip(Config, *D, Loaded);
  EXPECT_EQ(Loaded.Path(), D->Path());
  EXPECT_EQ(Loaded.DefaultCollation(), 1033);
  EXPECT_EQ(Loaded.MaxSessionCount(), 7);
  EXPECT_TRUE(Loaded.EncryptedCatalog());

  TQRVDatabaseContainer Mem(&Config);
  Mem.SetName(u"D");
  Mem.SetInMemory(true);
  // With IN MEMORY set, the path is left out of the SQL, and a false encrypted flag is written as
  // an explicit UNENCRYPTED CATALOG line.
  Mem.SetPath(u"C:\\Ignored");
  EXPECT_EQ(Mem.GetCreateSQL(false, false), u"CREATE DATABASE \"D\"\r\nIN MEMORY\r\nUNENCRYPTED CATALOG");
  EXPECT_EQ(Mem.GetDropSQL(false, false), u"DROP DATABASE \"D\"");
  EXPECT_EQ(Mem.MaxSessionCount(), 0) << "a bare definition takes its values from the stream";
  EXPECT_EQ(Mem.ParentName(), u"");
  // Engine error code 100 is the metadata error; the message names the database and the reason in
  // parentheses.
  ExpectEngineError([&] { Mem.RaiseCatalogNotReadError(); }, 100,
                    u"There is an error in the metadata for the database D (The catalog was not read properly)");
  EXPECT_EQ(Config.Databases().GetTableName(), u"Databases");
  EXPECT_EQ(TQRVDatabasePrivileges::ClassType().GetTableName(), u"DatabasePrivileges");
}

TEST(Databases, VersionGatedFields) {
  TQRVConfig Config;
  struct Case {
    int64_t Version;
    bool Encrypted, Collation;
  };
  for (const Case& C : {Case{10600, false, false}, Case{10700, true, false}, Case{20300, true, false},
                        Case{20400, true, true}}) {
    // Each case streams a record exactly as that config version lays it out and checks that Load
    // reads the fields that version has.
    Config.SetVersion(Currency::FromRaw(C.Version));
    TQRVMemoryStream S(1);
    S.WriteInteger(50);
    S.WriteString(u"D");
    S.WriteString(u"");
    S.WriteBoolean(false);
    S.WriteBoolean(false);
    // The attributes string and the default collation both first appear at version 20400, so 20300
    // reads neither.
    if (C.Version >= 20400) S.WriteString(u"");  // attributes
    // From version 20000 the owner is stored by name, before that by integer ID: versions 10600
    // and 10700 write an ID here.
    if (C.Version >= 20000)
      S.WriteString(u"System");  // owner by name
    else
      S.WriteInteger(4);  // owner by ID
    S.WriteInteger(0);                           // grants
    S.WriteString(u"P");
    S.WriteBoolean(false);
    // The encrypted-catalog flag exists from version 10700, so 10600 must read it as false without
    // consuming a byte.
    if (C.Encrypted) S.WriteBoolean(true);
    S.WriteInteger(9);
    if (C.Collation) S.WriteInteger(1031);
    // A marker is written after the record; reading it back right after Load proves that Load
    // stopped exactly at the record's end for that version.
    S.WriteInteger(0x5A5A5A5A);
    S.SetPosition(0);
    TQRVDatabaseContainer D(&Config);
    D.Load(S);
    EXPECT_EQ(S.ReadInteger(), 0x5A5A5A5A) << C.Version;
    EXPECT_EQ(D.EncryptedCatalog(), C.Encrypted);
    EXPECT_EQ(D.MaxSessionCount(), 9);
    EXPECT_EQ(D.DefaultCollation(), C.Collation ? 1031 : 0);
  }
}

TEST(Stores, OwnedDefaultsRecordAndSecrets) {
  TQRVConfig Config;
  Config.SetVersion(CurrentConfigVersion);
  TQRVUser* U = AddUser(Config, u"U");
  // AddStore fills in the working defaults checked below, whereas a bare TQRVStore keeps empty or
  // zero values and ping off.
  TQRVStore* S = AddStore(Config, u"Remote", U);
  EXPECT_EQ(S->Address(), u"127.0.0.1");
  EXPECT_EQ(S->Port(), 12010);
  EXPECT_EQ(S->Signature(), u"zrm_hallmarks");
  EXPECT_EQ(S->EncryptionPassword(), u"quorvantile");
  EXPECT_EQ(S->Compression(), 6);
  EXPECT_EQ(S->Timeout(), 180);
  EXPECT_TRUE(S->Ping());
  EXPECT_EQ(S->PingInterval(), 60);
  EXPECT_EQ(S->LockSlot(), 1);
  TQRVStore Bare(&Config);
  EXPECT_EQ(Bare.Address(), u"");
  EXPECT_EQ(Bare.Port(), 0);
  EXPECT_FALSE(Bare.Ping());

  S->SetStoreType(2);
  S->SetUserName(u"Ann");
  S->SetPassword(u"secret");
  S->SetRemoteStore(u"Far");
  // Store type 2 renders a REMOTE definition; ping, timeout, compression 6 and the lock slot at
  // their defaults add no lines.
  EXPECT_EQ(S->GetCreateSQL(false, false),
            u"CREATE STORE \"Remote\" AS\r\nREMOTE ADDRESS '127.0.0.1'\r\nPORT 12010\r\nUSER \"Ann\"\r\n"
            u"PASSWORD 'secret'\r\nSTORE \"Far\"");
  // Secrets compare exactly; names ignore letter case.
  Config.SetModified(false);
  // Only the letter case differs, so the stored name stays Ann and the config is not marked
  // modified.
  S->SetUserName(u"ANN");
  EXPECT_EQ(S->UserName(), u"Ann");
  EXPECT_FALSE(Config.Modified());
  // Password, signature and encryption password compare case by case, so each of these case-only
  // changes is stored and marks the config.
  S->SetPassword(u"Secret");
  S->SetSignature(u"ZRM_hallmarks");
  S->SetEncryptionPassword(u"Quorvantile");
  EXPECT_EQ(S->Password(), u"Secret");
  EXPECT_EQ(S->Signature(), u"ZRM_hallmarks");
  EXPECT_EQ(S->EncryptionPassword(), u"Quorvantile");
  EXPECT_TRUE(Config.Modified());
  S->SetPing(false);
  S->SetPingInterval(30);
  S->SetCompression(9);
  // With port 0 the SERVICE line takes the place of PORT, and compression 9 now differs from the
  // default 6 and appears; ping settings never render.
  S->SetPort(0);
  S->SetService(u"qrv");
  EXPECT_EQ(S->GetCreateSQL(false, false),
            u"CREATE STORE \"Remote\" AS\r\nREMOTE ADDRESS '127.0.0.1'\r\nSERVICE 'qrv'\r\nUSER \"Ann\"\r\n"
            u"PASSWORD 'Secret'\r\nSTORE \"Far\"\r\nCOMPRESSION 9");
  // Store type 1 renders only LOCAL PATH, and every remote setting is left out even though it is
  // still stored.
  S->SetStoreType(1);
  S->SetPath(u"D:\\B");
  EXPECT_EQ(S->GetCreateSQL(false, false), u"CREATE STORE \"Remote\" AS\r\nLOCAL PATH 'D:\\B'");
  EXPECT_EQ(S->GetDropSQL(false, false), u"DROP STORE \"Remote\"");

  TQRVStore Loaded(&Config);
  RoundTrip(Config, *S, Loaded);
  EXPECT_EQ(Loaded.Password(), u"Secret");
  EXPECT_EQ(Loaded.Service(), u"qrv");
  EXPECT_EQ(Loaded.PingInterval(), 30);
  EXPECT_EQ(Loaded.LockSlot(), 1);
  EXPECT_EQ(Loaded.GetLockOffset(ltShared), 33562626 + 4096);

  // A slot outside 1..4096 is refused rather than locking someone else's bytes.
  S->SetLockSlot(0);
  // Save writes slot 0 without complaint; the check on the slot is made when the record is loaded.
  TQRVMemoryStream Bad(1);
  S->Save(Bad, false);
  Bad.SetPosition(0);
  TQRVStore Refused(&Config);
  ExpectEngineError([&] { Refused.Load(Bad); }, 100,
                    u"There is an error in the metadata for the store Remote (The lock slot 0 is invalid)");
}

}  // namespace
}  // namespace qrv
