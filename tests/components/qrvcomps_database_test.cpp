// Database components: connecting through their session, names, the
// session's temporary components, transactions and form reading.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_database.h"
#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_session.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvhost_strings.h"
#include "tests/components/qrvcomps_dbfixture.h"

namespace qrv::test {
namespace {

using host::EDatabaseError;

// The refusal text shared by setters that would change the name or the session of an open
// database.
constexpr std::u16string_view OpenDatabaseRefused = u"Cannot perform this operation on an open database";

TEST_F(DatabaseTest, ConnectingOpensTheDatabaseThroughItsSession) {
  MakeVostrel();
  // Closing the default session first shows that D->Open connects it again.
  DefaultSession()->Close();
  TQRVDatabase* D = NewDatabase();
  EXPECT_EQ(D->Session(), DefaultSession());
  EXPECT_EQ(D->SessionName(), u"Default");
  EXPECT_TRUE(D->KeepConnection());
  // The lookup with VOSTREL finds D, so database names match without regard to case.
  EXPECT_EQ(DefaultSession()->FindDatabase(u"VOSTREL"), D);
  D->Open();
  ASSERT_TRUE(D->Connected());
  EXPECT_NE(D->Handle(), nullptr);
  // The session connected on the way.
  EXPECT_TRUE(DefaultSession()->Connected());

  // Names and the session stay while open; the same value passes.
  const std::vector<std::function<void()>> Changes = {
      [&] { D->SetDatabaseName(u"Other"); },
      [&] { D->SetDatabase(u"Other"); },
      [&] { D->SetSessionName(u"Other"); },
  };
  // Each change is refused with the same message; the index in the failure output tells which
  // setter broke.
  for (size_t I = 0; I < Changes.size(); ++I) EXPECT_EQ(MessageOf<EDatabaseError>(Changes[I]), OpenDatabaseRefused) << I;
  // The same name in another case passes, because the comparison ignores case and so it is not a
  // change.
  D->SetDatabaseName(u"vostrel");
  D->SetDatabase(u"VOSTREL");
  D->Close();
  EXPECT_FALSE(D->Connected());
  EXPECT_EQ(D->Handle(), nullptr);

  // An empty SessionName means the default session.
  D->SetSessionName(u"");
  D->Open();
  EXPECT_EQ(D->Session(), DefaultSession());
  D->Close();
}

// Open checks in order: a database name is required, then the session name must resolve, then the
// engine must know the database.
TEST_F(DatabaseTest, ConnectRefusals) {
  MakeVostrel();
  // A nullptr session and an empty name make the component that the first check refuses.
  TQRVDatabase* D = NewDatabase(nullptr, u"");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { D->Open(); }), u"Database name is missing");
  D->SetDatabaseName(u"Vostrel");
  D->SetSessionName(u"Nope");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { D->Open(); }), u"Session name 'Nope' is not valid");
  EXPECT_FALSE(D->Connected());
  // An engine database that does not exist: the engine's error.
  D->SetSessionName(u"");
  D->SetDatabase(u"Nope");
  try {
    D->Open();
    ADD_FAILURE() << "opened a database that does not exist";
  } catch (const EQRVError& E) {
    // The engine's failure arrives as EQRVError carrying the engine's error code, not as
    // EDatabaseError.
    EXPECT_EQ(E.ErrorCode(), 401);
  }
  EXPECT_FALSE(D->Connected());
}

TEST_F(DatabaseTest, DatabaseNamesAreUniqueInTheirSession) {
  MakeVostrel();
  TQRVDatabase* A = NewDatabase();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { NewDatabase(nullptr, u"vostrel"); }),
            u"Database name 'vostrel' already exists");
  // Another session may use the name.
  TQRVSession* Other = NewSession(u"Other");
  // The same name is allowed in another session, because uniqueness is checked per session.
  TQRVDatabase* B = NewDatabase(Other, u"vostrel");
  EXPECT_EQ(B->Session(), Other);
  EXPECT_EQ(Other->DatabaseCount(), 1);

  // A temporary component nobody uses gives way; one in use does not.
  FreeDatabase(A);
  TQRVSession& S = *DefaultSession();
  TQRVDatabase* Temporary = S.OpenDatabase(u"Vostrel");
  EXPECT_TRUE(Temporary->Temporary());
  // While Temporary is referenced, its name still counts as taken.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { NewDatabase(nullptr, u"VOSTREL"); }),
            u"Database name 'VOSTREL' already exists");
  // After the last CloseDatabase, the count is 0; with KeepConnections the component stays
  // registered.
  S.CloseDatabase(Temporary);
  EXPECT_EQ(Temporary->RefCount(), 0);
  const int32_t Before = S.DatabaseCount();
  // The placed component takes the idle temporary's place: the session's count is unchanged, and
  // the lookup now finds the placed one.
  TQRVDatabase* Placed = NewDatabase(nullptr, u"VOSTREL");
  EXPECT_EQ(S.DatabaseCount(), Before);
  EXPECT_EQ(S.FindDatabase(u"vostrel"), Placed);
  EXPECT_FALSE(Placed->Temporary());
}

// Freeing a session detaches its databases: each closes, its SessionName is cleared, and it moves
// to the default session.
TEST_F(DatabaseTest, RemovingItsSessionBindsTheDefaultSession) {
  MakeVostrel();
  TQRVSession* Other = NewSession(u"Other");
  Admin(*Other);
  TQRVDatabase* D = NewDatabase();
  // The lowercase other binds D to Other, ignoring case, and removes it from the default session's
  // list.
  D->SetSessionName(u"other");
  EXPECT_EQ(D->Session(), Other);
  EXPECT_EQ(DefaultSession()->FindDatabase(u"Vostrel"), nullptr);
  D->Open();
  EXPECT_TRUE(Other->Connected());
  FreeSession(Other);
  EXPECT_FALSE(D->Connected());
  EXPECT_EQ(D->SessionName(), u"");
  EXPECT_EQ(D->Session(), DefaultSession());
  EXPECT_EQ(DefaultSession()->FindDatabase(u"Vostrel"), D);
}

// OpenDatabase hands out one temporary component per name and counts references. CloseDatabase
// decrements the count, and what happens at 0 depends on KeepConnections.
TEST_F(DatabaseTest, TheSessionCountsItsTemporaryDatabases) {
  MakeVostrel();
  TQRVSession& S = *DefaultSession();
  const int32_t Before = S.DatabaseCount();
  TQRVDatabase* D = S.OpenDatabase(u"Vostrel");
  // A second open with a differently cased name returns the same component and raises RefCount to
  // 2.
  EXPECT_EQ(S.OpenDatabase(u"VOSTREL"), D);
  EXPECT_EQ(D->RefCount(), 2);
  EXPECT_TRUE(D->Temporary());
  EXPECT_EQ(D->DatabaseName(), u"Vostrel");
  EXPECT_EQ(D->Database(), u"Vostrel");
  EXPECT_TRUE(D->KeepConnection());
  EXPECT_EQ(D->Owner(), &S);
  // With KeepConnections the component stays open at count 0 ...
  S.CloseDatabase(D);
  S.CloseDatabase(D);
  EXPECT_EQ(D->RefCount(), 0);
  EXPECT_TRUE(D->Connected());
  // The idle temporary still counts in DatabaseCount, giving Before plus one.
  EXPECT_EQ(S.DatabaseCount(), Before + 1);
  // ... until DropConnections.
  S.DropConnections();
  EXPECT_EQ(S.DatabaseCount(), Before);
  EXPECT_EQ(S.FindDatabase(u"Vostrel"), nullptr);

  // Without KeepConnection the last close frees it at once.
  S.SetKeepConnections(false);
  // With KeepConnections off, the new temporary's KeepConnection is false, so its last
  // CloseDatabase frees it.
  D = S.OpenDatabase(u"Vostrel");
  EXPECT_FALSE(D->KeepConnection());
  S.CloseDatabase(D);
  EXPECT_EQ(S.FindDatabase(u"Vostrel"), nullptr);

  // A placed component is closed, not freed.
  TQRVDatabase* Placed = NewDatabase();
  Placed->SetKeepConnection(false);
  // OpenDatabase returns the placed component of that name instead of creating a temporary.
  EXPECT_EQ(S.OpenDatabase(u"Vostrel"), Placed);
  EXPECT_FALSE(Placed->Temporary());
  // Closing a placed component disconnects it but leaves it registered.
  S.CloseDatabase(Placed);
  EXPECT_FALSE(Placed->Connected());
  EXPECT_EQ(S.FindDatabase(u"Vostrel"), Placed);

  // An engine database that does not exist leaves no component behind.
  const int32_t Count = S.DatabaseCount();
  try {
    S.OpenDatabase(u"Nope");
    ADD_FAILURE() << "opened a database that does not exist";
  } catch (const EQRVError& E) {
    EXPECT_EQ(E.ErrorCode(), 401);
  }
  EXPECT_EQ(S.DatabaseCount(), Count);
  host::TStrings Names;
  S.GetDatabaseNames(Names);
  // Only Vostrel remains; Text ends every name, including the last, with CRLF.
  EXPECT_EQ(Names.Text(), u"Vostrel\r\n");
}

// Session Close frees temporaries, including idle ones kept open, but only disconnects placed
// components.
TEST_F(DatabaseTest, DisconnectFreesTemporariesAndClosesTheOthers) {
  MakeVostrel();
  TQRVSession& S = *DefaultSession();
  TQRVDatabase* Placed = NewDatabase(nullptr, u"Placed");
  Placed->Open();
  TQRVDatabase* Temporary = S.OpenDatabase(u"Vostrel");
  S.CloseDatabase(Temporary);
  ASSERT_TRUE(Temporary->Connected());
  S.Close();
  EXPECT_EQ(S.FindDatabase(u"Vostrel"), nullptr);
  EXPECT_FALSE(Placed->Connected());
  EXPECT_EQ(S.FindDatabase(u"Placed"), Placed);
}

// Transaction calls need an open database and a matching state: Commit and Rollback need an active
// transaction, and StartTransaction needs none.
TEST_F(DatabaseTest, Transactions) {
  MakeVostrel();
  TQRVDatabase* D = NewDatabase();
  const std::u16string Closed = u"Cannot perform this operation on a closed database";
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { D->StartTransaction(std::vector<std::u16string>{}, -1); }), Closed);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { D->Commit(false); }), Closed);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { D->Rollback(); }), Closed);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { D->TableInTransaction(u"VideoList"); }), Closed);
  D->Open();
  EXPECT_FALSE(D->TableInTransaction(u"VideoList"));
  const std::u16string NoTransaction = u"Database 'Vostrel' has no active transaction";
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { D->Commit(false); }), NoTransaction);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { D->Rollback(); }), NoTransaction);

  // The list names the tables in the transaction; TableInTransaction compares names ignoring case.
  D->StartTransaction(std::vector<std::u16string>{u"VideoList"}, -1);
  EXPECT_TRUE(D->InTransaction());
  EXPECT_TRUE(D->TableInTransaction(u"videolist"));
  EXPECT_FALSE(D->TableInTransaction(u"Other"));
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { D->StartTransaction(std::vector<std::u16string>{u"VideoList"}, -1); }),
            u"Database 'Vostrel' already has an active transaction");
  D->Commit(true);
  EXPECT_FALSE(D->InTransaction());

  // The array-of-constants form: texts of either kind, nothing else.
  D->StartTransaction(std::vector<host::Variant>{host::Variant::FromAnsiString("VideoList")}, -1);
  EXPECT_TRUE(D->TableInTransaction(u"VIDEOLIST"));
  D->Rollback();
  EXPECT_FALSE(D->InTransaction());
  EXPECT_EQ(MessageOf<EDatabaseError>([&] {
              D->StartTransaction(
                  std::vector<host::Variant>{host::Variant::FromUnicodeString(u"VideoList"), host::Variant::FromInteger(1)},
                  -1);
            }),
            u"Invalid table name passed to StartTransaction in position 1");
  // A refused start leaves no transaction behind.
  EXPECT_FALSE(D->InTransaction());

  // A disconnect ends what the component knows of the transaction.
  D->StartTransaction(std::vector<std::u16string>{u"VideoList"}, -1);
  // Closing the database, or later its session, clears the component's InTransaction; reopening
  // does not restore it.
  D->Close();
  EXPECT_FALSE(D->InTransaction());
  D->Open();
  EXPECT_FALSE(D->InTransaction());
  D->StartTransaction(std::vector<std::u16string>{u"VideoList"}, -1);
  DefaultSession()->Close();
  EXPECT_FALSE(D->InTransaction());
  EXPECT_FALSE(D->Connected());
}

// The form test's root: a form class with no fields of its own.
class TTestForm : public host::TComponent {
 public:
  using host::TComponent::TComponent;
};

// Reading a form text with an auto-named session renames the session and rewrites its database's
// and dataset's SessionName to match.
TEST_F(DatabaseTest, AnAutomaticallyNamedSessionNamesItsFormsDatabasesAndDataSets) {
  MakeVostrel();
  static host::TClassOf<TTestForm> FormClass(u"TTestForm");
  // TTestTable is described as a subclass of the dataset class, so the reader can create it and
  // set its dataset properties.
  static host::TClassOf<TTestTable> TableClass(u"TTestTable", &QRVDBDataSetClass());
  const host::TClassDescriptor* Classes[] = {&QRVSessionClass(), &QRVDatabaseClass(), &TableClass};
  // The reader finds components by class name, so these three classes must be registered.
  // TUnregister undoes this on every exit, including a failed ASSERT.
  for (const host::TClassDescriptor* C : Classes) host::RegisterClass(*C);
  struct TUnregister {
    const host::TClassDescriptor* const* List;
    ~TUnregister() {
      // The bound 3 is the number of entries in Classes.
      for (int I = 0; I < 3; ++I) host::UnregisterClass(*List[I]);
    }
  } Unregister{Classes};
  // The text refers to DBSession_4, but after reading all three components hold DBSession_1, so
  // references to the stored name follow the generated one.
  const std::u16string Text =
      u"object Form1: TTestForm\n"
      u"  object DBSession: TQRVSession\n"
      u"    AutoSessionName = True\n"
      u"  end\n"
      u"  object Database1: TQRVDatabase\n"
      u"    DatabaseName = 'Vostrel'\n"
      u"    Database = 'Vostrel'\n"
      u"    SessionName = 'DBSession_4'\n"
      u"  end\n"
      u"  object Table1: TTestTable\n"
      u"    DatabaseName = 'Vostrel'\n"
      u"    SessionName = 'DBSession_4'\n"
      u"  end\n"
      u"end\n";
  host::TComponentPtr<TTestForm> Form(host::TComponent::Create<TTestForm>(nullptr));
  host::ReadComponentText(*Form, FormClass, Text);
  // Searches the form's owned components by Name and returns nullptr when none matches, which the
  // ASSERTs below catch.
  auto Find = [&Form](std::u16string_view Name) -> host::TComponent* {
    for (int32_t I = 0; I < Form->ComponentCount(); ++I)
      if (Form->Components(I)->Name() == Name) return Form->Components(I);
    return nullptr;
  };
  auto* Session = dynamic_cast<TQRVSession*>(Find(u"DBSession"));
  auto* Database = dynamic_cast<TQRVDatabase*>(Find(u"Database1"));
  auto* Table = dynamic_cast<TTestTable*>(Find(u"Table1"));
  ASSERT_NE(Session, nullptr);
  ASSERT_NE(Database, nullptr);
  ASSERT_NE(Table, nullptr);
  EXPECT_EQ(Session->SessionName(), u"DBSession_1");
  EXPECT_EQ(Database->SessionName(), u"DBSession_1");
  EXPECT_EQ(Table->SessionName(), u"DBSession_1");
  EXPECT_EQ(Database->Session(), Session);
  // Reading the form connects neither the session nor the database.
  EXPECT_FALSE(Database->Connected());
  EXPECT_FALSE(Session->Connected());
  EXPECT_EQ(Session->FindDatabase(u"Vostrel"), Database);
}

}  // namespace
}  // namespace qrv::test
