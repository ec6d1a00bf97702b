/*
 * Exercises the host component layer: owner lists and the insert and remove notifications they
 * send, the teardown order on Free, free-notification links, the TBits set used for session
 * numbers, a memory stream, the global exception and login hooks, the exception types with
 * HostFormat, and SameText. TProbe writes every notification and teardown step into the shared
 * GLog, tagged with its own name and the other component's name and dynamic Kind. Each test can
 * therefore compare the exact call sequence. HostComponentTest clears GLog before each test.
 * HostHookTest uninstalls both hooks afterwards, so no handler outlives the locals it captured.
 */
#include "platform/qrvhost_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/qrvhost_error.h"
#include "platform/qrvplatform_text.h"
#include "tests/platform/qrvhost_memstream.h"
#include "helpers/qrvtesttext.h"

namespace qrv::host {
namespace {

// Shared by every TProbe and by the TProbe destructor. Only HostComponentTest clears it, so tests
// outside that fixture must not read it.
std::vector<std::string> GLog;

using ::qrv::test::Utf8;

// Records what it is told. Its class name is part of every record, so a
// test sees which class a notified component had at that moment.
class TProbe : public TComponent {
 public:
  explicit TProbe(TComponent* AOwner) : TComponent(AOwner) {}
  ~TProbe() override { GLog.push_back("destroy " + Utf8(Name())); }
  virtual std::string Kind() const { return "TProbe"; }

  // Appends the record first, then acts on it. Because of this order, a refused insert still
  // appears in the log before the exception leaves. The other component shows as "?" when it is
  // not a TProbe.
  void Notification(TComponent* AComponent, TOperation Operation) override {
    auto* P = dynamic_cast<TProbe*>(AComponent);
    GLog.push_back(Utf8(Name()) + (Operation == opInsert ? " insert " : " remove ") +
                   (P != nullptr ? Utf8(P->Name()) + ":" + P->Kind() : "?"));
    if (Operation == opRemove && AComponent == Ref) Ref = nullptr;
    if (Operation == opRemove && AComponent == FreeOnRemoveOf && Victim != nullptr) {
      // Victim is cleared before Free runs, so a second matching remove notification arriving
      // during that Free cannot free the same component twice.
      TComponent* V = Victim;
      Victim = nullptr;
      V->Free();
    }
    // Throwing from an opInsert notification is how a test makes the owner refuse a new component.
    if (Operation == opInsert && ThrowOnInsert) throw EDatabaseError(u"refused");
  }

  TComponent* Ref = nullptr;            // cleared when Ref is removed
  TComponent* FreeOnRemoveOf = nullptr; // frees Victim when this one goes
  TComponent* Victim = nullptr;
  bool ThrowOnInsert = false;
  bool ThrowBeforeDestruction = false;

 protected:
  // Logs " destroying" only when csDestroying is already set. Every expected teardown log shows it
  // set before any notification goes out.
  void BeforeDestruction() override {
    GLog.push_back("before " + Utf8(Name()) + (ComponentState().Contains(csDestroying) ? " destroying" : ""));
    if (ThrowBeforeDestruction) throw EDatabaseError(u"cannot close");
  }
};

class TSpecialProbe : public TProbe {
 public:
  explicit TSpecialProbe(TComponent* AOwner) : TProbe(AOwner) {}
  std::string Kind() const override { return "TSpecialProbe"; }
};

template <class T = TProbe>
T* Make(TComponent* Owner, const char16_t* Name) {
  // The component is created and inserted before SetName runs. Any notification sent during Create
  // therefore sees an empty name.
  T* C = TComponent::Create<T>(Owner);
  C->SetName(Name);
  return C;
}

class HostComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { GLog.clear(); }
};

TEST_F(HostComponentTest, InsertTellsOwnerAndEveryHeldComponentTheNewClass) {
  TComponentPtr<TProbe> Owner(Make(nullptr, u"Owner"));
  Make(Owner.get(), u"A");
  GLog.clear();
  // The name is still empty when the insert is told: it is set afterwards.
  TSpecialProbe* B = TComponent::Create<TSpecialProbe>(Owner.get());
  // The owner is told first, then B itself, which logs under its still-empty name, then sibling A.
  // Every record already reports TSpecialProbe, so the dynamic type is complete when insert
  // notifications run.
  EXPECT_EQ(GLog, (std::vector<std::string>{"Owner insert :TSpecialProbe", " insert :TSpecialProbe",
                                            "A insert :TSpecialProbe"}));
  EXPECT_EQ(B->Owner(), Owner.get());
  ASSERT_EQ(Owner->ComponentCount(), 2);
  EXPECT_EQ(Owner->Components(1), B);
  // Components accepts only 0..ComponentCount()-1 and throws EListError on either side.
  EXPECT_THROW(Owner->Components(2), EListError);
  EXPECT_THROW(Owner->Components(-1), EListError);
}

TEST_F(HostComponentTest, FreeTellsOwnerSiblingsAndSubscribersBeforeAnyDestructor) {
  TComponentPtr<TProbe> Owner(Make(nullptr, u"Owner"));
  TProbe* A = Make(Owner.get(), u"A");
  TProbe* B = Make<TSpecialProbe>(Owner.get(), u"B");
  TComponentPtr<TProbe> Watcher(Make(nullptr, u"Watcher"));
  Watcher->Ref = B;
  A->Ref = B;
  B->FreeNotification(Watcher.get());
  GLog.clear();

  // Expected order: B's BeforeDestruction, then the free-notification subscriber, then the owner,
  // then the remaining sibling, and only then B's destructor. Every remove record still reads
  // TSpecialProbe, so the object is whole while it is announced.
  B->Free();
  EXPECT_EQ(GLog, (std::vector<std::string>{"before B destroying", "Watcher remove B:TSpecialProbe",
                                            "Owner remove B:TSpecialProbe", "A remove B:TSpecialProbe",
                                            "destroy B"}));
  // Each probe clears Ref on opRemove. Neither the subscriber nor the sibling keeps a dangling
  // pointer to B.
  EXPECT_EQ(Watcher->Ref, nullptr);
  EXPECT_EQ(A->Ref, nullptr);
  ASSERT_EQ(Owner->ComponentCount(), 1);
  EXPECT_EQ(Owner->Components(0), A);
}

TEST_F(HostComponentTest, FreeingTheOwnerFreesItsComponentsLastFirst) {
  TProbe* Owner = Make(nullptr, u"Owner");
  for (const char16_t* N : {u"A", u"B", u"C"}) Make(Owner, N);
  GLog.clear();
  // After Owner's own BeforeDestruction, its components go last-first. Each removal is told to the
  // owner and to the siblings still held: C tells B and A, B tells only A, and A tells nobody.
  // Owner's destructor comes last.
  Owner->Free();
  EXPECT_EQ(GLog, (std::vector<std::string>{
                      "before Owner destroying",
                      "before C destroying", "Owner remove C:TProbe", "B remove C:TProbe", "A remove C:TProbe",
                      "destroy C",
                      "before B destroying", "Owner remove B:TProbe", "A remove B:TProbe", "destroy B",
                      "before A destroying", "Owner remove A:TProbe", "destroy A",
                      "destroy Owner"}));
}

TEST_F(HostComponentTest, FreeNotificationLinksBothWaysAndCanBeRemoved) {
  TComponentPtr<TProbe> A(Make(nullptr, u"A"));
  TProbe* B = Make(nullptr, u"B");
  TProbe* C = Make(nullptr, u"C");
  // A repeated FreeNotification adds no second link; the later log shows a single "A remove B".
  // RemoveFreeNotification then drops C, so freeing C tells A nothing.
  A->FreeNotification(B);
  A->FreeNotification(B);  // once is enough
  A->FreeNotification(C);
  A->RemoveFreeNotification(C);
  GLog.clear();
  // B asked about A, and A hears of B as well: neither keeps a stale link.
  B->Free();
  C->Free();
  EXPECT_EQ(GLog, (std::vector<std::string>{"before B destroying", "A remove B:TProbe", "destroy B",
                                            "before C destroying", "destroy C"}));
  GLog.clear();
  // A's teardown tells nobody. B's link went with B, and C's link was removed beforehand.
  A.reset();
  EXPECT_EQ(GLog, (std::vector<std::string>{"before A destroying", "destroy A"}));
}

TEST_F(HostComponentTest, AHandlerMayFreeAnotherComponentWhileTheOwnerIsTold) {
  TComponentPtr<TProbe> Owner(Make(nullptr, u"Owner"));
  TProbe* A = Make(Owner.get(), u"A");
  Make(Owner.get(), u"B");
  TProbe* C = Make(Owner.get(), u"C");
  TProbe* D = Make(Owner.get(), u"D");
  // Told of D's removal, C frees A, which the walk over the siblings has
  // not reached yet.
  C->FreeOnRemoveOf = D;
  C->Victim = A;
  D->Free();
  // D was freed directly and A was freed from C's handler in the middle of the owner's walk. The
  // owner keeps B then C in their original order, so both removals left the list.
  ASSERT_EQ(Owner->ComponentCount(), 2);
  EXPECT_EQ(Utf8(Owner->Components(0)->Name()), "B");
  EXPECT_EQ(Owner->Components(1), C);
}

TEST_F(HostComponentTest, TeardownCompletesWhenAHandlerRaises) {
  TProbe* Owner = Make(nullptr, u"Owner");
  Make(Owner, u"A")->ThrowBeforeDestruction = true;
  Make(Owner, u"B");
  Owner->ThrowBeforeDestruction = true;
  GLog.clear();
  try {
    // Both Owner's and A's BeforeDestruction throw, yet Free still runs the destructors. The
    // caller sees an EDatabaseError carrying the handler's text.
    Owner->Free();
    FAIL() << "no exception";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"cannot close");
  }
  // The last record being Owner's destructor shows the teardown ran to the end after the raise.
  EXPECT_EQ(GLog.back(), "destroy Owner");
  EXPECT_NE(std::find(GLog.begin(), GLog.end(), "destroy A"), GLog.end());
}

TEST_F(HostComponentTest, AComponentRefusedOnInsertIsFreedAgain) {
  TComponentPtr<TProbe> Owner(Make(nullptr, u"Owner"));
  Make(Owner.get(), u"A")->ThrowOnInsert = true;
  GLog.clear();
  // A throws when told of the insert. Create passes the EDatabaseError on and takes the new
  // component back out, so the count stays 1. It then destroys the component, whose empty name
  // gives the "destroy " record.
  EXPECT_THROW(TComponent::Create<TSpecialProbe>(Owner.get()), EDatabaseError);
  EXPECT_EQ(Owner->ComponentCount(), 1);
  EXPECT_EQ(GLog.back(), "destroy ");
}

TEST_F(HostComponentTest, StateFlags) {
  TComponentPtr<TProbe> C(Make(nullptr, u"C"));
  EXPECT_TRUE(C->ComponentState().Empty());
  C->SetDesigning(true);
  // SetDesigning toggles csDesigning alone and leaves no other flag behind.
  EXPECT_EQ(C->ComponentState(), (TComponentState{csDesigning}));
  C->SetDesigning(false);
  EXPECT_TRUE(C->ComponentState().Empty());
}

TEST(HostBits, SessionNumbersAreTakenLowestFirstAndReused) {
  TBits Bits;
  // OpenBit only finds the lowest clear bit and does not claim it, so Take sets it as well. With
  // 0, 1 and 2 taken and 1 cleared, the next take is 1 and the one after is 3. Size becomes 4.
  auto Take = [&] {
    int32_t N = Bits.OpenBit();
    Bits.SetBits(N, true);
    return N;
  };
  EXPECT_EQ(Take(), 0);
  EXPECT_EQ(Take(), 1);
  EXPECT_EQ(Take(), 2);
  Bits.SetBits(1, false);
  EXPECT_EQ(Take(), 1);
  EXPECT_EQ(Take(), 3);
  EXPECT_EQ(Bits.Size(), 4);
}

TEST(HostBits, GrowsOnSetAndChecksIndexes) {
  TBits Bits;
  // On an empty set there is no clear bit below the size, so OpenBit returns Size(), which is 0.
  EXPECT_EQ(Bits.OpenBit(), 0);  // empty: the size
  Bits.SetBits(64, true);        // across a word boundary
  EXPECT_EQ(Bits.Size(), 65);
  EXPECT_TRUE(Bits.Bits(64));
  EXPECT_FALSE(Bits.Bits(63));
  // Bits 0..63 are still clear, so the lowest open bit is 0. Once all 64 are set, all 65 bits are
  // set and OpenBit returns the size, 65.
  EXPECT_EQ(Bits.OpenBit(), 0);
  for (int32_t I = 0; I < 64; ++I) Bits.SetBits(I, true);
  EXPECT_EQ(Bits.OpenBit(), 65);  // all set: the size

  // Shrinking forgets the bits past the end; growing again reads False.
  Bits.SetSize(10);
  Bits.SetSize(70);
  EXPECT_FALSE(Bits.Bits(64));
  // Bit 9 survives the shrink to 10. Bits 10..69 read false after regrowing, so OpenBit is 10.
  EXPECT_TRUE(Bits.Bits(9));
  EXPECT_FALSE(Bits.Bits(10));
  EXPECT_EQ(Bits.OpenBit(), 10);

  // Valid indexes are 0..Size()-1, so 70, equal to the size, is rejected just like -1 and 1000.
  // SetBits also rejects a negative index rather than growing.
  for (int32_t Bad : {-1, 70, 1000}) EXPECT_THROW(Bits.Bits(Bad), EBitsError) << Bad;
  EXPECT_THROW(Bits.SetBits(-1, true), EBitsError);
  try {
    Bits.SetSize(-5);
    FAIL() << "no exception";
  } catch (const EBitsError& E) {
    EXPECT_EQ(E.Message(), u"Bits index out of range");
  }
  // The rejected SetSize(-5) leaves the size at 70.
  EXPECT_EQ(Bits.Size(), 70);
}

TEST(HostStream, PositionAndSizeGoThroughSeek) {
  test::TTestMemoryStream S;
  const char Data[] = "0123456789";
  EXPECT_EQ(S.Write(Data, 10), 10);
  EXPECT_EQ(S.Position(), 10);
  // Seek returns the new position, counted from the end here: 10 - 4 = 6.
  EXPECT_EQ(S.Seek(-4, soEnd), 6);
  EXPECT_EQ(S.Size(), 10);  // and the position is kept
  EXPECT_EQ(S.Position(), 6);
  char Buf[8] = {};
  // Only the 4 bytes between position 6 and the end are read, although 8 were asked for.
  EXPECT_EQ(S.Read(Buf, 8), 4);
  EXPECT_EQ(std::string(Buf, 4), "6789");
  S.SetPosition(2);
  // soCurrent is relative to the position just set: 2 + 3 = 5.
  EXPECT_EQ(S.Seek(3, soCurrent), 5);
  S.SetSize(3);
  EXPECT_EQ(S.Size(), 3);
}

class HostHookTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetApplicationExceptionHandler(nullptr);
    SetLoginDialogHook(nullptr);
  }
};

TEST_F(HostHookTest, ExceptionHandlerReceivesWhatIsHandedToItButNoAbort) {
  std::vector<std::pair<TObject*, std::u16string>> Seen;
  // The handler rethrows the exception_ptr to inspect it. Only Exception-derived objects are
  // recorded; anything else escapes the handler.
  SetApplicationExceptionHandler([&](TObject* Sender, std::exception_ptr E) {
    try {
      std::rethrow_exception(E);
    } catch (const Exception& Ex) {
      Seen.emplace_back(Sender, Ex.Message());
    }
  });
  TBits Sender;
  HandleApplicationException(&Sender, std::make_exception_ptr(EDatabaseError(u"Session name is missing")));
  HandleApplicationException(&Sender, std::make_exception_ptr(EAbort(u"Operation aborted")));
  try {
    Abort();
  } catch (...) {
    HandleApplicationException(nullptr);
  }
  // Neither the EAbort handed over explicitly nor the one raised by Abort() reaches the handler,
  // so only the database error is recorded, together with its sender.
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0].first, &Sender);
  EXPECT_EQ(Seen[0].second, u"Session name is missing");
}

TEST_F(HostHookTest, WithoutAHandlerTheMessageGoesToStandardError) {
  ::testing::internal::CaptureStderr();
  HandleApplicationException(nullptr, std::make_exception_ptr(EConvertError(u"Invalid SQL-formatted boolean string")));
  HandleApplicationException(nullptr, std::make_exception_ptr(EAbort(u"Operation aborted")));
  HandleApplicationException(nullptr, std::make_exception_ptr(std::runtime_error("plain")));
  // Without a handler each message goes to stderr on its own line. EAbort prints nothing, and a
  // std::exception's what() is printed as well.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid SQL-formatted boolean string\nplain\n");
}

TEST_F(HostHookTest, LoginDialogHookIsNoneUntilInstalled) {
  // The hook is an empty callable until one is set. The installed hook edits User and Password
  // through their references and reports success by returning true.
  EXPECT_FALSE(LoginDialogHook());
  SetLoginDialogHook([](std::u16string& User, std::u16string& Password) {
    User += u"!";
    Password = u"secret";
    return true;
  });
  std::u16string User = u"Administrator", Password;
  TLoginDialogHook Hook = LoginDialogHook();
  ASSERT_TRUE(Hook);
  EXPECT_TRUE(Hook(User, Password));
  EXPECT_EQ(User, u"Administrator!");
  EXPECT_EQ(Password, u"secret");
}

TEST(HostExceptions, CarryExactlyWhatTheyAreGiven) {
  // A dataset error is the bare message: no component name in front.
  try {
    DatabaseError(u"Session name 'x' is not valid");
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Session name 'x' is not valid");
    // what() carries the same message as Message(), narrowed to a char string.
    EXPECT_STREQ(E.what(), "Session name 'x' is not valid");
  }
  try {
    Abort();
  } catch (const EAbort& E) {
    EXPECT_EQ(E.Message(), u"Operation aborted");
  }
  try {
    AbstractError();
  } catch (const EAbstractError& E) {
    EXPECT_EQ(E.Message(), u"Abstract Error");
  }
  auto Original = std::make_exception_ptr(EConvertError(u"bad"));
  try {
    // EUpdateError is caught as EDatabaseError, so it derives from it. It keeps the codes and the
    // original exception_ptr exactly as given.
    throw EUpdateError(u"Key violation", 1005, 1004, Original);
  } catch (const EDatabaseError& E) {
    auto& U = dynamic_cast<const EUpdateError&>(E);
    EXPECT_EQ(U.Message(), u"Key violation");
    EXPECT_EQ(U.ErrorCode(), 1005);
    EXPECT_EQ(U.PreviousError(), 1004);
    EXPECT_EQ(U.OriginalException(), Original);
  }
  // Each %s takes the next argument in order. %d and a lone % are left as written, and a %s with
  // no argument left also stays literal.
  EXPECT_EQ(HostFormat(u"%s and %s, %d %", {u"a", u"b"}), u"a and b, %d %");
  EXPECT_EQ(HostFormat(u"%s %s", {u"only"}), u"only %s");
}

TEST(HostSameText, IgnoresCase) {
  struct Case {
    std::u16string A, B;
    bool Same;
  };
  // Only equal-length strings compare equal. Non-ASCII letters such as Ä fold to lower case. "["
  // and "{" differ by the same 0x20 as an ASCII case pair, but they are not letters and stay
  // different.
  for (const Case& C : std::vector<Case>{{u"DBSession", u"dbsession", true},
                                         {u"Größe", u"GRÖSSE", false},  // lengths differ: not folded
                                         {u"Ärger", u"äRGER", true},
                                         {u"ab", u"abc", false},
                                         {u"a_1", u"A_1", true},
                                         {u"a[", u"a{", false}})
    EXPECT_EQ(SameText(C.A, C.B), C.Same) << Utf8(C.A) << " / " << Utf8(C.B);
}

}  // namespace
}  // namespace qrv::host
