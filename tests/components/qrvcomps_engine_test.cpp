/*
 * Exercises the engine component and the instance it shares with every other engine component: its
 * defaults, how setters clamp and normalise, how a started engine refuses changes, how Open copies
 * settings into the engine manager, the start and stop events, how a failed start is rolled back,
 * and how server queries behave on a client. The ComponentsTest fixture supplies Instance() and
 * DefaultEngine(). The failure and instance-lifetime tests are plain TESTs because they build
 * their own TQRVComponentsScope. EventLog turns notifications into named entries, which lets two
 * tests compare the exact order in which events fire. The failure test swaps the engine manager
 * class before each scope is built and restores it once that scope has closed.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvdigest.h"
#include "foundation/qrverror.h"
#include "foundation/qrvenv.h"
#include "platform/qrvhost_formreader.h"
#include "tests/components/qrvcomps_fixture.h"

namespace qrv::test {
namespace {

using host::EDatabaseError;

// Each property of a fresh instance is checked through a name/actual/expected table, so a mismatch
// reports the property by name instead of a bare line. TempTablesPath has no fixed default: it is
// expected to follow the environment's temp directory.
TEST_F(ComponentsTest, InstanceStartsWithItsDefaults) {
  TQRVEngineInstance& I = Instance();
  struct Case {
    const char* Name;
    std::u16string Actual;
    std::u16string Expected;
  };
  // Every text default is read before any comparison runs, so all the getters see the same
  // untouched instance.
  const std::vector<Case> Texts = {
      {"Signature", I.Signature(), u"zrm_hallmarks"},
      {"EncryptionPassword", I.EncryptionPassword(), u"quorvantile"},
      {"ConfigPath", I.ConfigPath(), u""},
      {"ConfigName", I.ConfigName(), u"QRVConfig"},
      {"ConfigExtension", I.ConfigExtension(), u".QRVCfg"},
      {"LockExtension", I.LockExtension(), u".QRVLck"},
      {"LogExtension", I.LogExtension(), u".QRVLog"},
      {"CatalogName", I.CatalogName(), u"QRVDatabase"},
      {"CatalogExtension", I.CatalogExtension(), u".QRVCat"},
      {"BackupExtension", I.BackupExtension(), u".QRVBkp"},
      {"UpdateExtension", I.UpdateExtension(), u".QRVUpd"},
      {"TableExtension", I.TableExtension(), u".QRVTbl"},
      {"TableIndexExtension", I.TableIndexExtension(), u".QRVIdx"},
      {"TableBlobExtension", I.TableBlobExtension(), u".QRVBlb"},
      {"TablePublishExtension", I.TablePublishExtension(), u".QRVPbl"},
      {"TempTablesPath", I.TempTablesPath(), I.Handle()->Environment()->TempDirectory()},
      {"ServerName", I.ServerName(), u"QRVSrvr"},
      {"ServerDescription", I.ServerDescription(), u"Vantrel Server"},
      {"ServerAddress", I.ServerAddress(), u""},
      {"ServerEncryptionPassword", I.ServerEncryptionPassword(), u"quorvantile"},
      {"ServerJobCategory", I.ServerJobCategory(), u""},
      {"ServerAuthorizedAddresses", I.ServerAuthorizedAddresses().Text(), u"*\r\n"},
      {"ServerBlockedAddresses", I.ServerBlockedAddresses().Text(), u""},
  };
  for (const Case& C : Texts) EXPECT_EQ(C.Actual, C.Expected) << C.Name;
  // Numeric defaults are widened to int64_t so that booleans, enum values and counts fit one
  // table; for example, Active reads as 0 and StoreActive as 1.
  struct NumCase {
    const char* Name;
    int64_t Actual;
    int64_t Expected;
  };
  // LogCategories is a set, so LogCategoriesToBits turns it into a number before the compare.
  // SessionCount expects 1, which means a fresh instance already holds one session.
  const std::vector<NumCase> Numbers = {
      {"Active", I.Active(), 0},
      {"StoreActive", I.StoreActive(), 1},
      {"EngineType", I.EngineType(), etClient},
      {"UseLocalSessionEngineSettings", I.UseLocalSessionEngineSettings(), 0},
      {"LargeFileSupport", I.LargeFileSupport(), 0},
      {"ExclusiveFileAccess", I.ExclusiveFileAccess(), 0},
      {"CharacterSet", I.CharacterSet(), csUnicode},
      {"StandardNullBehavior", I.StandardNullBehavior(), 1},
      {"ConfigMemory", I.ConfigMemory(), 0},
      {"MaxLogFileSize", I.MaxLogFileSize(), 1048576},
      {"LogCategories", LogCategoriesToBits(I.LogCategories()), 7},
      {"ShowUserPasswords", I.ShowUserPasswords(), 1},
      {"ShowDatabaseCatalogInfo", I.ShowDatabaseCatalogInfo(), 1},
      {"CacheModules", I.CacheModules(), 0},
      {"ServerPort", I.ServerPort(), 12010},
      {"ServerThreadCacheSize", I.ServerThreadCacheSize(), 10},
      {"ServerEncryptedOnly", I.ServerEncryptedOnly(), 0},
      {"ServerSessionTimeout", I.ServerSessionTimeout(), 180},
      {"ServerDeadSessionInterval", I.ServerDeadSessionInterval(), 30},
      {"ServerDeadSessionExpiration", I.ServerDeadSessionExpiration(), 300},
      {"ServerMaxDeadSessions", I.ServerMaxDeadSessions(), 64},
      {"ServerRunJobs", I.ServerRunJobs(), 1},
      {"ServerTrace", I.ServerTrace(), 0},
      {"SessionCount", I.SessionCount(), 1},
  };
  for (const NumCase& C : Numbers) EXPECT_EQ(C.Actual, C.Expected) << C.Name;
  // EngineVersion is read from the class itself, with no instance involved.
  EXPECT_EQ(TQRVEngine::EngineVersion, u"2.23 Build 1");
}

// Each entry lists a setter, a getter, an input and the value expected back. Worked examples: a
// MaxLogFileSize of 1000 is raised to 262144, while 300000 passes unchanged; a session timeout of
// 10 becomes 60; a dead-session interval of 29 becomes 30; an expiration of 5 becomes 10; a count
// of -4 dead sessions becomes 1; a thread cache of 0 becomes 1.
TEST_F(ComponentsTest, SettersClampAndNormalise) {
  TQRVEngineInstance& I = Instance();
  ExpectClamps({
      {"MaxLogFileSize", [&](int32_t V) { I.SetMaxLogFileSize(V); }, [&] { return I.MaxLogFileSize(); }, 1000, 262144},
      {"MaxLogFileSize", [&](int32_t V) { I.SetMaxLogFileSize(V); }, [&] { return I.MaxLogFileSize(); }, 300000, 300000},
      {"ServerSessionTimeout", [&](int32_t V) { I.SetServerSessionTimeout(V); },
       [&] { return I.ServerSessionTimeout(); }, 10, 60},
      {"ServerDeadSessionInterval", [&](int32_t V) { I.SetServerDeadSessionInterval(V); },
       [&] { return I.ServerDeadSessionInterval(); }, 29, 30},
      {"ServerDeadSessionExpiration", [&](int32_t V) { I.SetServerDeadSessionExpiration(V); },
       [&] { return I.ServerDeadSessionExpiration(); }, 5, 10},
      {"ServerMaxDeadSessions", [&](int32_t V) { I.SetServerMaxDeadSessions(V); },
       [&] { return I.ServerMaxDeadSessions(); }, -4, 1},
      {"ServerThreadCacheSize", [&](int32_t V) { I.SetServerThreadCacheSize(V); },
       [&] { return I.ServerThreadCacheSize(); }, 0, 1},
  });

  // A missing leading dot is added, so "QRVx" is stored as ".QRVx". An empty text is ignored and
  // the previous extension stays. A text that already starts with a dot is stored as given.
  I.SetTableExtension(u"QRVx");
  EXPECT_EQ(I.TableExtension(), u".QRVx");
  I.SetTableExtension(u"");
  EXPECT_EQ(I.TableExtension(), u".QRVx");
  I.SetConfigExtension(u".Cfg");
  EXPECT_EQ(I.ConfigExtension(), u".Cfg");
}

// Once the engine is active, each setter throws SEngineStarted for a different value but accepts
// the current one, and the stored value stays unchanged either way.
TEST_F(ComponentsTest, StartedEngineRefusesChangesButNotTheSameValue) {
  TQRVEngineInstance& I = Instance();
  DefaultEngine()->SetActive(true);
  ASSERT_TRUE(I.Active());
  struct Case {
    const char* Name;
    std::function<void()> Change;
    std::function<void()> Same;
    std::function<bool()> Kept;
  };
  // The "same" values are compared after normalisation. For example, "QRVTbl" counts as equal to
  // the stored ".QRVTbl" once the dot is added, so it must not throw.
  const std::vector<Case> Cases = {
      {"Signature", [&] { I.SetSignature(u"other"); }, [&] { I.SetSignature(u"zrm_hallmarks"); },
       [&] { return I.Signature() == u"zrm_hallmarks"; }},
      {"MaxLogFileSize", [&] { I.SetMaxLogFileSize(5000000); }, [&] { I.SetMaxLogFileSize(1048576); },
       [&] { return I.MaxLogFileSize() == 1048576; }},
      // Clamped first: 1 becomes 60, which still differs from 180.
      {"ServerSessionTimeout", [&] { I.SetServerSessionTimeout(1); }, [&] { I.SetServerSessionTimeout(180); },
       [&] { return I.ServerSessionTimeout() == 180; }},
      {"TableExtension", [&] { I.SetTableExtension(u"x"); }, [&] { I.SetTableExtension(u"QRVTbl"); },
       [&] { return I.TableExtension() == u".QRVTbl"; }},
      {"EngineType", [&] { I.SetEngineType(etServer); }, [&] { I.SetEngineType(etClient); },
       [&] { return I.EngineType() == etClient; }},
      {"CharacterSet", [&] { I.SetCharacterSet(csAnsi); }, [&] { I.SetCharacterSet(csUnicode); },
       [&] { return I.CharacterSet() == csUnicode; }},
      {"ServerJobCategory", [&] { I.SetServerJobCategory(u"nightly"); }, [&] { I.SetServerJobCategory(u""); },
       [&] { return I.ServerJobCategory().empty(); }},
  };
  for (const Case& C : Cases) {
    // The refusal is matched by message text, not just by exception type, so the test also tells
    // SEngineStarted apart from other EDatabaseError messages.
    EXPECT_EQ(MessageOf<EDatabaseError>(C.Change), SEngineStarted) << C.Name;
    EXPECT_NO_THROW(C.Same()) << C.Name;
    EXPECT_TRUE(C.Kept()) << C.Name;
  }
  // The address lists refuse whatever they are given.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { I.SetServerAuthorizedAddresses(I.ServerAuthorizedAddresses()); }),
            SEngineStarted);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { I.SetServerBlockedAddresses(host::TStrings()); }), SEngineStarted);
  // Job categories compare ignoring case.
  DefaultEngine()->SetActive(false);
  // The category is set while the engine is stopped, so the restart below can test the
  // started-engine comparison against a known value.
  I.SetServerJobCategory(u"Nightly");
  DefaultEngine()->SetActive(true);
  // "NIGHTLY" counts as the same value as "Nightly", so no exception is raised, and the stored
  // spelling is left as it was.
  EXPECT_NO_THROW(I.SetServerJobCategory(u"NIGHTLY"));
  EXPECT_EQ(I.ServerJobCategory(), u"Nightly");
}

// Settings made on the instance reach the engine manager's settings object only when Open runs,
// which is why every setter is called before Open.
TEST_F(ComponentsTest, StartCopiesTheSettingsIntoTheEngineManager) {
  TQRVEngineInstance& I = Instance();
  I.SetCharacterSet(csAnsi);
  I.SetSignature(u"abc");
  I.SetEncryptionPassword(u"secret");
  I.SetServerEncryptionPassword(u"server secret");
  I.SetConfigPath(Path("config"));
  I.SetMaxLogFileSize(300000);
  I.SetLogCategories(TQRVLogCategories{lcError});
  I.SetTableExtension(u"Rows");
  I.SetTablePublishExtension(u"Pub");
  I.SetShowUserPasswords(false);
  I.SetCacheModules(true);
  I.Open();
  const TQRVEngineManagerSettings& S = *I.Handle()->Settings();
  EXPECT_EQ(S.CharacterSet(), csAnsi);
  // The manager keeps the signature only as a digest, so the test compares the digest's text form
  // against a fixed expected text.
  EXPECT_EQ(S.SignatureDigest().AsString(), u"900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(S.EncryptionPassword(), u"secret");
  // A client engine talks with its own encryption password.
  EXPECT_EQ(S.CommsEncryptionPassword(), u"secret");
  EXPECT_EQ(S.ConfigPath(), Path("config"));
  EXPECT_EQ(S.MaximumLogFileSize(), 300000);
  // The set holding only lcError arrives in the manager as the number 4.
  EXPECT_EQ(S.LogCategories(), 4);
  // The extensions arrive with their dot added, under different names: TableExtension becomes
  // RowExtension, and TablePublishExtension becomes PublishExtension.
  EXPECT_EQ(S.RowExtension(), u".Rows");
  EXPECT_EQ(S.PublishExtension(), u".Pub");
  EXPECT_FALSE(S.ShowPasswords());
  EXPECT_TRUE(S.CacheModuleDLLs());
}

// Records start and stop notifications with their senders.
struct EventLog {
  // Each entry is the event name, with "(other sender)" appended when the sender was not
  // DefaultEngine().
  std::vector<std::string> Entries;
  // The returned handler captures this, so the EventLog must outlive every engine event it was
  // installed on. Then runs only after the entry has been recorded, so a Then that throws still
  // leaves its entry in the log.
  host::TNotifyEvent Record(std::string Name, std::function<void()> Then = nullptr) {
    return [this, Name, Then](host::TObject* Sender) {
      Entries.push_back(Name + (Sender == DefaultEngine() ? "" : "(other sender)"));
      if (Then) Then();
    };
  }
  // Installs one recorder for each of the four start and stop events, replacing whatever handlers
  // the engine had.
  void Install(TQRVEngine& Engine) {
    Engine.SetBeforeStart(Record("BeforeStart"));
    Engine.SetAfterStart(Record("AfterStart"));
    Engine.SetBeforeStop(Record("BeforeStop"));
    Engine.SetAfterStop(Record("AfterStop"));
  }
};

TEST_F(ComponentsTest, StartAndStopRunTheirEventsWithTheEngineAsSender) {
  EventLog Log;
  Log.Install(*DefaultEngine());
  // A second Open on an opened engine, and a second Close on a closed one, fires no events; the
  // log therefore holds each event exactly once.
  DefaultEngine()->Open();
  DefaultEngine()->Open();
  EXPECT_TRUE(DefaultEngine()->Handle()->Opened());
  DefaultEngine()->Close();
  DefaultEngine()->Close();
  EXPECT_FALSE(DefaultEngine()->Handle()->Opened());
  EXPECT_EQ(Log.Entries, (std::vector<std::string>{"BeforeStart", "AfterStart", "BeforeStop", "AfterStop"}));
}

// An engine manager whose open fails with an engine error.
class TFailingEngineManager : public TQRVEngineManager {
 public:
  // Fails with engine error code 400, which the failure test expects to surface unchanged from
  // SetActive.
  void DoOpen() override { throw EQRVException(400, u"Cannot open the engine", 0, 0); }
};

std::unique_ptr<TQRVEngineManager> CreateFailingEngineManager() { return Create<TFailingEngineManager>(); }
// Wraps the factory so that SetEngineManagerClass can install it in place of the current class.
const TQRVEngineManagerClass FailingEngineManagerClass{&CreateFailingEngineManager};

// Worked outcomes: if BeforeStart throws, no stop events follow. If the manager's open throws,
// AfterStart is skipped but BeforeStop and AfterStop still run. If AfterStart throws, both stop
// events run and the error surfaces as an EQRVError carrying OtherErrorCode. In every case the
// engine ends inactive.
TEST(ComponentsStartFailure, FailedStartsLeaveTheEngineStopped) {
  struct Case {
    const char* Name;
    bool FailingManager;
    std::function<void(EventLog&, TQRVEngine&)> Setup;
    std::vector<std::string> Events;
    int32_t ErrorCode;  // -1: the handler's own exception, not EQRVError
  };
  const std::vector<Case> Cases = {
      {"BeforeStart raises",
       false,
       [](EventLog& Log, TQRVEngine& E) {
         E.SetBeforeStart(Log.Record("BeforeStart", [] { throw std::runtime_error("no start"); }));
       },
       {"BeforeStart"},
       -1},
      {"engine manager's open raises", true, [](EventLog&, TQRVEngine&) {}, {"BeforeStart", "BeforeStop", "AfterStop"},
       400},
      {"AfterStart raises",
       false,
       [](EventLog& Log, TQRVEngine& E) {
         E.SetAfterStart(Log.Record("AfterStart", [] { throw std::runtime_error("late"); }));
       },
       {"BeforeStart", "AfterStart", "BeforeStop", "AfterStop"},
       EQRVError::OtherErrorCode},
  };
  for (const Case& C : Cases) {
    // SetEngineManagerClass returns the class it replaced, which is restored once this case's
    // scope has closed, so later cases and tests see it again.
    const TQRVEngineManagerClass* Previous = SetEngineManagerClass(C.FailingManager ? &FailingEngineManagerClass : nullptr);
    {
      // The scope sits in an inner block so its components are destroyed before the manager class
      // is put back.
      TQRVComponentsScope Scope;
      EventLog Log;
      Log.Install(*DefaultEngine());
      C.Setup(Log, *DefaultEngine());
      // A negative code picks the path where the handler's own std::runtime_error passes through
      // unwrapped.
      if (C.ErrorCode < 0) {
        EXPECT_THROW(DefaultEngine()->SetActive(true), std::runtime_error) << C.Name;
      } else {
        // try/catch is used instead of EXPECT_THROW so that the caught error's code can be
        // inspected; ADD_FAILURE flags a start that succeeded.
        try {
          DefaultEngine()->SetActive(true);
          ADD_FAILURE() << C.Name << ": started";
        } catch (const EQRVError& E) {
          EXPECT_EQ(E.ErrorCode(), C.ErrorCode) << C.Name;
        }
      }
      EXPECT_FALSE(DefaultEngine()->Active()) << C.Name;
      EXPECT_EQ(Log.Entries, C.Events) << C.Name;
    }
    SetEngineManagerClass(Previous);
  }
}

TEST_F(ComponentsTest, AClientEngineIgnoresServerTrace) {
  ASSERT_EQ(Instance().EngineType(), etClient);
  // On a client engine the setter leaves ServerTrace false.
  Instance().SetServerTrace(true);
  EXPECT_FALSE(Instance().ServerTrace());
}

// Before Open, every server query throws SEngineNotStarted. After Open on a client, they give
// neutral answers: -1 for up time, 0 for the time and the counts, and false for session actions.
TEST_F(ComponentsTest, ServerQueriesNeedAStartedEngineAndAnswerNeutrallyOnAClient) {
  TQRVEngine& E = *DefaultEngine();
  const std::vector<std::function<void()>> Queries = {
      [&] { E.GetServerUTCDateTime(); },          [&] { E.GetServerUpTime(); },
      [&] { E.GetServerSessionCount(); },         [&] { E.GetServerConnectedSessionCount(); },
      [&] { E.DisconnectServerSession(1); },      [&] { E.RemoveServerSession(1); },
  };
  for (const auto& Query : Queries) EXPECT_EQ(MessageOf<EDatabaseError>(Query), SEngineNotStarted);
  E.Open();
  EXPECT_EQ(E.GetServerUpTime(), -1);
  EXPECT_EQ(E.GetServerUTCDateTime(), 0);
  EXPECT_EQ(E.GetServerSessionCount(), 0);
  EXPECT_EQ(E.GetServerConnectedSessionCount(), 0);
  EXPECT_FALSE(E.DisconnectServerSession(1));
  EXPECT_FALSE(E.RemoveServerSession(1));
  // GetTempTablesPath reports the environment's temp directory, matching the TempTablesPath
  // default.
  EXPECT_EQ(E.GetTempTablesPath(), E.Handle()->Environment()->TempDirectory());
}

// Both components return one instance. A change made through B shows through A, and freeing A
// leaves the instance alive for B. Freeing B, the last one, sets EngineInstance() back to null.
TEST(ComponentsInstance, EngineComponentsShareOneInstanceFreedWithTheLast) {
  ASSERT_EQ(EngineInstance(), nullptr);
  TQRVEngine* A = host::TComponent::Create<TQRVEngine>(nullptr);
  TQRVEngine* B = host::TComponent::Create<TQRVEngine>(nullptr);
  EXPECT_EQ(&A->Instance(), &B->Instance());
  B->SetActive(true);
  EXPECT_TRUE(A->Active());
  A->Free();
  ASSERT_NE(EngineInstance(), nullptr);
  EXPECT_TRUE(B->Active());
  B->Free();
  EXPECT_EQ(EngineInstance(), nullptr);
  // Nothing may be left over for the next instance.
  TQRVComponentsScope Scope;
  // A scope opened after the last component was freed starts from defaults: inactive, with one
  // session.
  EXPECT_FALSE(DefaultEngine()->Active());
  EXPECT_EQ(DefaultEngine()->SessionCount(), 1);
}

TEST_F(ComponentsTest, AComponentDroppedAtDesignTimeResetsTheSharedInstance) {
  Instance().SetSignature(u"changed");
  Instance().Open();
  // The form is marked as designing before the engine is created on it, so that the engine is
  // created at design time.
  host::TComponentPtr<host::TComponent> Form(host::TComponent::Create<host::TComponent>(nullptr));
  Form->SetDesigning(true);
  TQRVEngine* Dropped = host::TComponent::Create<TQRVEngine>(Form.get());
  // The dropped engine joins the existing instance, which is stopped and has its signature set
  // back to the default.
  EXPECT_EQ(&Dropped->Instance(), &Instance());
  EXPECT_FALSE(Instance().Active());
  EXPECT_EQ(Instance().Signature(), u"zrm_hallmarks");
  // With two engine components alive, a third leaves the settings alone.
  Instance().SetSignature(u"again");
  // This third component is created while DefaultEngine and Dropped are both alive.
  host::TComponent::Create<TQRVEngine>(Form.get());
  EXPECT_EQ(Instance().Signature(), u"again");
}

// A form class whose Engine1 field is registered with the reader, so that streaming "object
// Engine1" can assign the created engine to it.
class TEngineTestForm : public host::TComponent {
 public:
  using host::TComponent::TComponent;
  TQRVEngine* Engine1 = nullptr;
};

// The stored Active = True takes effect only after the whole form has been read. As a result, the
// Signature line that follows Active is still accepted, even though a started engine refuses
// signature changes.
TEST_F(ComponentsTest, StoredActiveStartsTheEngineOnlyOnceTheFormIsRead) {
  host::TClassOf<TEngineTestForm> FormClass(u"TEngineTestForm");
  FormClass.Field(u"Engine1", &TEngineTestForm::Engine1);
  // The engine class must be registered so the reader can create a TQRVEngine from its name in the
  // text.
  host::RegisterClass(QRVEngineClass());
  {
    host::TComponentPtr<TEngineTestForm> Form(host::TComponent::Create<TEngineTestForm>(nullptr));
    // Signature is refused by a started engine: it is set after Active.
    host::ReadComponentText(*Form, FormClass,
                            u"object Form1: TEngineTestForm\n"
                            u"  object Engine1: TQRVEngine\n"
                            u"    Active = True\n"
                            u"    Signature = 'read after Active'\n"
                            u"  end\n"
                            u"end\n");
    EXPECT_TRUE(Instance().Active());
    EXPECT_EQ(Instance().Signature(), u"read after Active");
    // A form that stores no Active leaves the running engine alone.
    host::TComponentPtr<TEngineTestForm> Other(host::TComponent::Create<TEngineTestForm>(nullptr));
    // The second form stores no Active, so reading it leaves the already running engine active.
    host::ReadComponentText(*Other, FormClass,
                            u"object Form1: TEngineTestForm\n  object Engine1: TQRVEngine\n  end\nend\n");
    EXPECT_TRUE(Instance().Active());
  }
  // Unregistering the class after the forms are gone does not stop the shared instance.
  host::UnregisterClass(QRVEngineClass());
  EXPECT_TRUE(Instance().Active());
}

}  // namespace
}  // namespace qrv::test
