// A local session's start-up and shut-down: the configuration, lock and
// log files and their names, session isolation in memory, the frozen
// settings, the built-in data types and collations, and the host
// callback of external modules.
#include <filesystem>

#include "catalog/qrvdatabase.h"
#include "catalog/qrvdatatype.h"
#include "catalog/qrvlockable.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvmemfilemgr.h"
#include "foundation/qrvtypefunc.h"
#include "foundation/qrvosfilemgr.h"
#include "helpers/qrvobjfilemgrs.h"
#include "qrvlocalsession_fixture.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

using LocalSessionOpenTest = LocalSessionTest;

TEST_F(LocalSessionOpenTest, OpenCreatesTheThreeFilesOnceAndCloseUndoesIt) {
  TQRVLocalSessionManager* S = NewSession();
  EXPECT_FALSE(S->Initialized());
  // Close on a session that was never opened is expected to do nothing: it must not throw, and
  // Initialized stays false.
  S->Close();  // closed: nothing
  S->Open(u"host:77", u"S1", u"First");
  ASSERT_TRUE(S->Opened());
  ASSERT_TRUE(S->Initialized());
  for (const char* Name : {"cfg/QRVConfig.QRVCfg", "cfg/QRVConfig.QRVLck", "cfg/QRVConfig.QRVLog"})
    EXPECT_TRUE(fs::exists(Native(Name))) << Name;

  // A second Open changes nothing: same objects, same slot.
  TQRVConfig* Config = S->Config();
  // The slot is counted from 1, so the session's own byte in the lock file is Slot - 1; with slot
  // 1 the probed byte is offset 0.
  const int32_t Slot = S->LockManager()->SessionLockSlot();
  // This second Open is ignored as a whole. The new host, name and description are dropped, which
  // is why Name still reads S1 below.
  S->Open(u"other", u"S2", u"Second");
  EXPECT_EQ(S->Config(), Config);
  EXPECT_EQ(S->LockManager()->SessionLockSlot(), Slot);
  EXPECT_EQ(S->Name(), u"S1");
  // ByteLockedByOthers probes from outside the session, so true means the open session still holds
  // its slot byte after the ignored second Open.
  EXPECT_TRUE(ByteLockedByOthers(Native("cfg/QRVConfig.QRVLck"), Slot - 1));

  S->Close();
  EXPECT_FALSE(S->Opened());
  EXPECT_FALSE(S->Initialized());
  EXPECT_EQ(S->Config(), nullptr);
  // After Close the same byte can be taken from outside again, so the slot has been given back
  // with the lock file.
  EXPECT_FALSE(ByteLockedByOthers(Native("cfg/QRVConfig.QRVLck"), Slot - 1));
  S->Close();
  EXPECT_FALSE(S->Opened());

  // The configuration file is encrypted: its header reads back only with
  // the engine's password digest, and no name is visible in it.
  const std::string Raw = ReadText("cfg/QRVConfig.QRVCfg");
  const std::u16string Admin = u"Administrator";
  // The user name is searched as its raw UTF-16 bytes, two per character in host byte order, so a
  // plain copy of it in the file would be found; npos shows none is there.
  EXPECT_EQ(Raw.find(std::string(reinterpret_cast<const char*>(Admin.data()), Admin.size() * 2)), std::string::npos);
  // A second reader is built by hand to read the file back with the engine's settings, which hold
  // the password.
  TQRVOSFileManager Files;
  TQRVConfig Reader;
  // The reader gets the same character set the engine wrote with.
  Reader.SetCharacterSet(Engine->Settings()->CharacterSet());
  // The lock manager is opened on the lock file before the configuration file manager that is
  // given it.
  SessionLockManager Locks(&Reader, &Files);
  Locks.SetFileName(Path("cfg/QRVConfig.QRVLck"));
  Locks.Open();
  ConfigFileManager File(&Reader, &Locks, &Files, Engine->Settings());
  // Initialize comes before the file name is set and the file is opened.
  File.Initialize();
  File.SetFileName(Path("cfg/QRVConfig.QRVCfg"));
  File.Open();
  EXPECT_TRUE(File.Encrypted());
  // Finding the Administrator user shows that the file decrypted with the engine's password.
  EXPECT_NE(Reader.Users().FindByName(u"Administrator", false), nullptr);
}

// A configuration file tells the set it was written in to a reader that
// knows the password, and to no other.
TEST_F(LocalSessionOpenTest, AConfigurationFileTellsItsCharacterSet) {
  // -1 means no readable configuration; at this point none has been written.
  EXPECT_EQ(StoredConfigCharacterSet(*Engine->Settings()), -1) << "no file yet";
  for (const int32_t Set : {0, 1}) {
    SCOPED_TRACE(Set);
    const std::string Folder = Set == 0 ? "ansi" : "unicode";
    fs::create_directory(Native(Folder));
    // A separate engine writes the file and is freed before anything reads it, so the reader sees
    // only what is on disk.
    auto Writer = Create<TQRVEngineManager>();
    Writer->Settings()->SetConfigPath(Path(Folder));
    Writer->Settings()->SetCharacterSet(Set);
    TQRVLocalSessionManager* S = CreateSessionManager<TQRVLocalSessionManager>(Writer.get(), false, true);
    S->Open(u"host:77", u"Writer", u"Writes the file");
    // The session is freed before its engine is reset.
    S->Free();
    Writer.reset();
    // Whatever the reader's own set.
    TQRVEngineManagerSettings Reader(nullptr);
    // 1 - Set flips the set, giving 1 for 0 and 0 for 1. The answer must therefore come from the
    // file, not from the reader's own setting.
    Reader.SetCharacterSet(1 - Set);
    Reader.SetConfigPath(Path(Folder));
    EXPECT_EQ(ConfigFileName(Reader), Path(Folder + "/QRVConfig.QRVCfg"));
    EXPECT_EQ(StoredConfigCharacterSet(Reader), Set);
    // With a different password the header no longer decrypts, and the answer drops to -1.
    Reader.SetEncryptionPassword(u"another password");
    EXPECT_EQ(StoredConfigCharacterSet(Reader), -1);
  }
  // Not a configuration: too short, or a header that decrypts to nothing.
  TQRVEngineManagerSettings Reader(nullptr);
  Reader.SetConfigPath(Path("cut"));
  fs::create_directory(Native("cut"));
  // The source is the Unicode file written in the loop's second round.
  const std::string Whole = ReadText("unicode/QRVConfig.QRVCfg");
  // Only its first 40 bytes are kept.
  WriteText("cut/QRVConfig.QRVCfg", Whole.substr(0, 40));
  EXPECT_EQ(StoredConfigCharacterSet(Reader), -1);
  // Same length as the real file but all 'x', so the length is right and only the content is
  // wrong.
  WriteText("cut/QRVConfig.QRVCfg", std::string(Whole.size(), 'x'));
  EXPECT_EQ(StoredConfigCharacterSet(Reader), -1);
}

TEST_F(LocalSessionOpenTest, AnEmptyConfigurationPathIsRefusedBeforeAnythingIsMade) {
  // An empty configuration path must fail with 409 before Open creates anything, leaving the
  // fixture's cfg folder empty.
  Engine->Settings()->SetConfigPath(u"");
  TQRVLocalSessionManager* S = NewSession();
  try {
    S->Open(u"host:77", u"S1", u"");
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 409);
    EXPECT_EQ(E.Message(), u"Vantrel Error #409 The configuration path is empty");
  }
  EXPECT_FALSE(S->Opened());
  EXPECT_FALSE(S->Initialized());
  EXPECT_TRUE(fs::is_empty(Native("cfg")));
  // In memory the path is not needed.
  S->Settings()->SetConfigMemory(true);
  // With the configuration in memory, the empty path no longer stops Open.
  S->Open(u"host:77", u"S1", u"");
  EXPECT_TRUE(S->Opened());
}

TEST_F(LocalSessionOpenTest, AFailingOpenClosesWhatItOpenedAndStaysClosed) {
  // A configuration file that is not one: the open fails after the lock
  // file took the session's slot.
  WriteText("cfg/QRVConfig.QRVCfg", "not a configuration at all, but long enough to be read as one........");
  TQRVLocalSessionManager* S = NewSession();
  EXPECT_THROW(S->Open(u"host:77", u"S1", u""), EQRVException);
  EXPECT_FALSE(S->Opened());
  EXPECT_FALSE(S->Initialized());
  // Byte 0 is slot 1's byte, by the Slot - 1 rule above. It is free again, so the failed Open
  // released the lock file it had taken.
  EXPECT_FALSE(ByteLockedByOthers(Native("cfg/QRVConfig.QRVLck"), 0));
}

TEST_F(LocalSessionOpenTest, FileNamesFollowWhereTheConfigurationLives) {
  TQRVLocalSessionManager* S = NewSession();
  S->Settings()->SetConfigPath(u"/t/c");
  // Given without a trailing separator, the path gets exactly one slash between folder and file
  // name.
  EXPECT_EQ(LocalConfigFileName(*S, u"QRVConfig.QRVCfg"), u"/t/c/QRVConfig.QRVCfg");
  S->Settings()->SetConfigPath(u"/t/c/");
  // With a trailing separator, no second slash is added.
  EXPECT_EQ(LocalConfigFileName(*S, u"QRVConfig.QRVCfg.Old"), u"/t/c/QRVConfig.QRVCfg.Old");

  S->Settings()->SetConfigPath(Path("cfg"));
  S->Open(u"host:77", u"S1", u"");
  EXPECT_EQ(S->ConfigManager()->FullFileName(), Path("cfg/QRVConfig.QRVCfg"));
  // The backup copy is the configuration's name with .Old appended.
  EXPECT_EQ(S->ConfigManager()->FullBackupCopyFileName(), Path("cfg/QRVConfig.QRVCfg.Old"));
  EXPECT_EQ(S->LockManager()->FullFileName(), Path("cfg/QRVConfig.QRVLck"));
  EXPECT_EQ(S->LogManager()->FullFileName(), Path("cfg/QRVConfig.QRVLog"));
  S->Close();

  S->Settings()->SetConfigMemory(true);
  S->Settings()->SetConfigMemorySessionIsolation(true);
  S->Open(u"host:77", u"S1", u"");
  // In isolated memory mode every file name is prefixed with host, session handle and session
  // name. With handle 5, the lock file would be host:77/5/S1/QRVConfig.QRVLck.
  const std::u16string Prefix = u"host:77/" + IntToText(S->Handle()) + u"/S1/";
  EXPECT_EQ(S->LockManager()->FullFileName(), Prefix + u"QRVConfig.QRVLck");
  EXPECT_EQ(S->ConfigManager()->FullFileName(), Prefix + u"QRVConfig.QRVCfg");
  S->Close();

  S->Settings()->SetConfigMemorySessionIsolation(false);
  S->Open(u"host:77", u"S1", u"");
  // Without isolation the name is the bare file name, the same for every session in memory.
  EXPECT_EQ(S->LogManager()->FullFileName(), u"QRVConfig.QRVLog");
}

TEST_F(LocalSessionOpenTest, IsolatedSessionsKeepTheirOwnConfigurationSharedOnesSeeEachOther) {
  // Each round A adds a user and B looks for it. Only shared sessions are expected to see it.
  for (const bool Isolated : {true, false}) {
    SCOPED_TRACE(Isolated ? "isolated" : "shared");
    Engine->Settings()->SetConfigMemory(true);
    Engine->Settings()->SetConfigMemorySessionIsolation(Isolated);
    TQRVLocalSessionManager* A = LoginSession(u"A");
    TQRVLocalSessionManager* B = LoginSession(u"B");
    AddUser(*A, u"Newcomer", u"pw");
    // B's lookup sits between BeginRead and EndRead on its own configuration manager.
    B->ConfigManager()->BeginRead();
    const bool Seen = B->Config()->Users().FindByName(u"Newcomer", false) != nullptr;
    B->ConfigManager()->EndRead();
    EXPECT_EQ(Seen, !Isolated);
    // The Configuration database's path keeps the sessions apart either way.
    const std::u16string PathA = A->Config()->ConfigDatabase()->Path();
    // The Configuration database's path carries the same host, handle and name prefix even when
    // files are shared, so it differs between A and B.
    EXPECT_EQ(PathA, u"host:77/" + IntToText(A->Handle()) + u"/A/Configuration");
    EXPECT_NE(PathA, B->Config()->ConfigDatabase()->Path());
    // Freeing a session takes it out of the engine's table first; its
    // private files still go with it.
    const std::u16string Files[] = {A->ConfigManager()->FullFileName(), A->LockManager()->FullFileName(),
                                    A->LogManager()->FullFileName()};
    A->Free();
    // After A is freed, its memory files remain only in shared mode, where B uses the same names.
    // Isolated files go with A.
    for (const std::u16string& Name : Files) EXPECT_EQ(Engine->MemoryFileManager()->FileExists(Name, true), !Isolated);
    B->Free();
  }
}

TEST_F(LocalSessionOpenTest, SettingsAreACopyFrozenWhileTheSessionIsOpen) {
  Engine->Settings()->SetMaximumLogFileSize(300000);
  TQRVLocalSessionManager* S = NewSession();
  // The session's settings are copied from the engine's when the session is created, so the
  // engine's 300000 shows here.
  EXPECT_EQ(S->Settings()->MaximumLogFileSize(), 300000);
  EXPECT_EQ(S->Settings()->ConfigPath(), Path("cfg"));
  S->Open(u"host:77", u"S1", u"");
  EXPECT_EQ(S->LogManager()->MaximumFileSize(), 300000);
  // Changing the configuration name while the session is open raises 408, and the old name is
  // kept.
  const EQRVException E = Raised([&] { S->Settings()->SetConfigName(u"Other"); });
  EXPECT_EQ(E.ErrorCode(), 408);
  EXPECT_EQ(E.ErrorMsg(), u"The Vantrel engine cannot be open when performing this operation (MODIFY ENGINE)");
  EXPECT_EQ(S->Settings()->ConfigName(), u"QRVConfig");
  // Setting the value it already has raises nothing.
  S->Settings()->SetConfigName(u"QRVConfig");  // unchanged: no error
  S->Close();
  // Once closed, the change is allowed. The next Open then creates cfg/Other.QRVCfg, and the
  // configuration takes that name.
  S->Settings()->SetConfigName(u"Other");
  S->Open(u"host:77", u"S1", u"");
  EXPECT_TRUE(fs::exists(Native("cfg/Other.QRVCfg")));
  EXPECT_EQ(S->Config()->Name(), u"Other");
}

TEST_F(LocalSessionOpenTest, BuiltInDataTypesInTheirOrder) {
  TQRVLocalSessionManager* S = OpenSession();
  const TQRVDataTypes& Types = S->Config()->DataTypes();
  // Exactly 34 built-in types, listed in a fixed order that the table below checks index by index.
  ASSERT_EQ(Types.Count(), 34);
  struct Row {
    const char16_t* Name;
    int32_t Type, SubType;
  };
  // Char and Byte share sub type 130, and their variable forms share 0. Each interval sub type is
  // the sum of its units' values: Day To Second 240 = 128 + 64 + 32 + 16, and Year To Month 6 = 4
  // + 2.
  const Row Expected[] = {{u"Char", 1, 130},
                          {u"VarChar", 1, 0},
                          {u"GUID", 1, 140},
                          {u"Byte", 2, 130},
                          {u"VarByte", 2, 0},
                          {u"BLOB", 3, 0},
                          {u"CLOB", 3, 150},
                          {u"Boolean", 4, 0},
                          {u"SmallInt", 5, 0},
                          {u"Integer", 6, 0},
                          {u"BigInt", 7, 0},
                          {u"Float", 8, 0},
                          {u"Decimal", 9, 0},
                          {u"Date", 10, 0},
                          {u"Time", 11, 0},
                          {u"Timestamp", 12, 0},
                          {u"Interval Year", 13, 4},
                          {u"Interval Year To Month", 13, 6},
                          {u"Interval Month", 13, 2},
                          {u"Interval Day", 14, 128},
                          {u"Interval Day To Hour", 14, 192},
                          {u"Interval Day To Minute", 14, 224},
                          {u"Interval Day To Second", 14, 240},
                          {u"Interval Day To MSecond", 14, 248},
                          {u"Interval Hour", 14, 64},
                          {u"Interval Hour To Minute", 14, 96},
                          {u"Interval Hour To Second", 14, 112},
                          {u"Interval Hour To MSecond", 14, 120},
                          {u"Interval Minute", 14, 32},
                          {u"Interval Minute To Second", 14, 48},
                          {u"Interval Minute To MSecond", 14, 56},
                          {u"Interval Second", 14, 16},
                          {u"Interval Second To MSecond", 14, 24},
                          {u"Interval MSecond", 14, 8}};
  for (int32_t I = 0; I < 34; ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Types.GetDataType(I)->Name(), Expected[I].Name);
    EXPECT_EQ(Types.GetDataType(I)->DataType(), Expected[I].Type);
    EXPECT_EQ(Types.GetDataType(I)->SubType(), Expected[I].SubType);
  }
  EXPECT_EQ(Types.GetDataType(0)->Description(), u"Fixed-length character type");
  EXPECT_EQ(Types.GetDataType(33)->Description(), u"Interval between two dates and/or times in milliseconds");
  // Building the built-in types does not mark the configuration as modified.
  EXPECT_FALSE(S->Config()->GetModified());
}

TEST_F(LocalSessionOpenTest, CollationsStartWithTheBinaryOneThenEveryLocaleOnce) {
  // Each round sets the character set and isolates the in-memory session, so each set builds a
  // fresh list.
  for (const int32_t CharacterSet : {1, 0}) {
    SCOPED_TRACE(CharacterSet);
    // Each character set gets a configuration of its own.
    Engine->Settings()->SetCharacterSet(CharacterSet);
    Engine->Settings()->SetConfigMemory(true);
    Engine->Settings()->SetConfigMemorySessionIsolation(true);
    TQRVLocalSessionManager* S = OpenSession();
    const TQRVCollations& List = S->Config()->Collations();
    ASSERT_GT(List.Count(), 1);
    // Entry 0 is always the binary collation of the configuration's set, with ID 0.
    EXPECT_EQ(List.GetCollation(0)->ID(), 0);
    EXPECT_EQ(List.GetCollation(0)->Name(), CharacterSet == 1 ? u"UNI" : u"ANSI");
    EXPECT_EQ(List.GetCollation(0)->Description(), CharacterSet == 1 ? u"Unicode (Binary)" : u"ANSI (Binary)");
    // Then the environment's locales in their order, a name never twice.
    std::vector<std::u16string> Names{List.GetCollation(0)->Name()};
    int32_t Next = 1;
    // After it come the environment's locales in their order. A locale is skipped when its short
    // name matches, ignoring case, one already listed, including the binary entry's name.
    for (const auto& Locale : Engine->Environment()->Locales()) {
      bool Duplicate = false;
      for (const auto& N : Names) Duplicate = Duplicate || TextEqualsNoCase(N, Locale->ShortName());
      if (Duplicate) continue;
      Names.push_back(Locale->ShortName());
      ASSERT_LT(Next, List.Count());
      // Each collation's ID is the locale's ID, and its description is the locale's full name.
      EXPECT_EQ(List.GetCollation(Next)->ID(), static_cast<int32_t>(Locale->ID()));
      EXPECT_EQ(List.GetCollation(Next)->Name(), Locale->ShortName());
      EXPECT_EQ(List.GetCollation(Next)->Description(), Locale->Name());
      ++Next;
    }
    // The count equals 1 plus the number of distinct locale names, so no extra entries exist.
    EXPECT_EQ(List.Count(), Next);
    S->Free();
  }
}

TEST_F(LocalSessionOpenTest, HostCallbackReportsAndCopiesTheConfigurationPath) {
  for (const int32_t CharacterSet : {0, 1}) {
    SCOPED_TRACE(CharacterSet);
    Engine->Settings()->SetCharacterSet(CharacterSet);
    const std::string Folder = "cfg" + std::to_string(CharacterSet);
    std::filesystem::create_directory(Native(Folder));
    Engine->Settings()->SetConfigPath(Path(Folder));
    TQRVLocalSessionManager* S = OpenSession();
    const std::u16string ConfigPath = Path(Folder);
    // Sizes are in bytes: one per character for ANSI, two for Unicode. A 20-character path reports
    // 20 or 40.
    const int32_t Expected = static_cast<int32_t>(ConfigPath.size()) * (CharacterSet == 0 ? 1 : 2);
    int32_t Size = -1;
    // A null buffer asks only for the size.
    S->ModuleCallback(mcConfigPath, nullptr, &Size);
    EXPECT_EQ(Size, Expected);

    std::vector<unsigned char> Buffer(Expected + 4, 0xEE);
    // One byte short: nothing copied, the size left alone.
    Size = Expected - 1;
    // With a buffer one byte short, nothing is copied and Size keeps the caller's value. The 0xEE
    // fill shows the buffer was not written.
    S->ModuleCallback(mcConfigPath, Buffer.data(), &Size);
    EXPECT_EQ(Size, Expected - 1);
    EXPECT_EQ(Buffer[0], 0xEE);
    // Enough: the path without a terminating zero.
    Size = Expected;
    // With exactly enough room, the path is copied without a terminating zero, so byte Expected
    // keeps its 0xEE fill.
    S->ModuleCallback(mcConfigPath, Buffer.data(), &Size);
    std::u16string Copied;
    for (int32_t I = 0; I < static_cast<int32_t>(ConfigPath.size()); ++I)
      Copied += CharacterSet == 0 ? static_cast<char16_t>(Buffer[I])
                                  : static_cast<char16_t>(Buffer[2 * I] | (Buffer[2 * I + 1] << 8));
    EXPECT_EQ(Copied, ConfigPath);
    EXPECT_EQ(Buffer[Expected], 0xEE);

    Size = -1;
    // The temporary tables path follows the same size rule.
    S->ModuleCallback(mcTempTablesPath, nullptr, &Size);
    EXPECT_EQ(Size, static_cast<int32_t>(S->Settings()->TempTablesPath().size()) * (CharacterSet == 0 ? 1 : 2));
    S->Free();
  }
}

TEST_F(LocalSessionOpenTest, HostCallbackReachesProgressStatusAndLogHandlers) {
  TQRVLocalSessionManager* S = OpenSession();
  bool Continue = true;
  std::vector<int32_t> Percents;
  std::vector<std::u16string> Status, Log;
  // The handler copies Continue into its out flag, so the test decides the answer each call
  // returns.
  S->SetOnProgress([&](int32_t Percent, bool& C) {
    Percents.push_back(Percent);
    C = Continue;
  });
  S->SetOnStatusMessage([&](const std::u16string& Text) { Status.push_back(Text); });
  S->SetOnLogMessage([&](const std::u16string& Text) { Log.push_back(Text); });

  S->StartProgress();
  int32_t Answer = -1;
  // The percentage travels in the data pointer itself, not in memory it points to.
  S->ModuleCallback(mcProgress, reinterpret_cast<void*>(intptr_t{40}), &Answer);
  // 1 means go on.
  EXPECT_EQ(Answer, 1);
  Continue = false;
  S->ModuleCallback(mcProgress, reinterpret_cast<void*>(intptr_t{60}), &Answer);
  // The answer turns to 0 once the handler clears its flag.
  EXPECT_EQ(Answer, 0);
  S->EndProgress();
  ASSERT_GE(Percents.size(), 3u);
  // Percents[0] is recorded before the module's reports, so those land at indexes 1 and 2.
  EXPECT_EQ(Percents[1], 40);
  EXPECT_EQ(Percents[2], 60);

  // Texts come zero-terminated in the configuration's character set
  // (Unicode here).
  const std::u16string Text = u"Filter halfway \u00e9";
  // An explicit zero is appended because the callback reads the text up to its terminator.
  std::u16string Terminated = Text + u'\0';
  S->ModuleCallback(mcStatusMessage, Terminated.data(), nullptr);
  S->ModuleCallback(mcLogMessage, Terminated.data(), nullptr);
  // ID 99 reaches no handler, so both lists hold only the one text.
  S->ModuleCallback(99, Terminated.data(), nullptr);  // unknown: ignored
  EXPECT_EQ(Status, std::vector<std::u16string>{Text});
  EXPECT_EQ(Log, std::vector<std::u16string>{Text});
}

}  // namespace
}  // namespace qrv::test
