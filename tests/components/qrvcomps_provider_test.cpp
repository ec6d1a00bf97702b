// Provider support of the table component and the update object link.
#include <exception>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_query.h"
#include "foundation/qrverror.h"
#include "platform/qrvhost_dataset.h"
#include "platform/qrvhost_error.h"
#include "tests/components/qrvcomps_tablefixture.h"

namespace qrv::test {
namespace {

using host::TComponent;
using host::TComponentPtr;

// An update object that records what it is told.
class TRecordingUpdateObject : public TQRVDataSetUpdateObject {
 public:
  using TQRVDataSetUpdateObject::TQRVDataSetUpdateObject;
  host::TDataSet* GetDataSet() override { return FDataSet; }
  void SetDataSet(host::TDataSet* Value) override { FDataSet = Value; }
  void Apply(host::TUpdateKind) override {}

 private:
  host::TDataSet* FDataSet = nullptr;
};

class ProviderTest : public TableTest {
 protected:
  TQRVTable* Filled() {
    TQRVTable* T = OpenTable(u"VideoList");
    AppendVideo(*T, u"k1", u"n1", u"c1");
    AppendVideo(*T, u"k2", u"n2", u"c2");
    AppendVideo(*T, u"k3", u"n3", u"c1");
    return T;
  }
  std::u16string NameOf(TQRVTable& T, const std::u16string& Key) {
    T.Refresh();
    if (!T.Locate(u"VideoKey", Str(Key), {})) return u"<none>";
    return Text(T, u"Name");
  }
};

TEST_F(ProviderTest, FixedAnswers) {
  TQRVTable* T = Filled();
  EXPECT_TRUE(T->PSIsSQLSupported());
  EXPECT_FALSE(T->PSIsSQLBased());
  EXPECT_EQ(T->PSGetQuoteChar(), u"\"");
}

TEST_F(ProviderTest, ExecuteStatementReturnsTheRowsAffectedAndAQueryTheCallerOwns) {
  TQRVTable* T = Filled();
  EXPECT_EQ(T->PSExecuteStatement(u"UPDATE VideoList SET Name='x' WHERE Channel='c1'", nullptr), 2);
  EXPECT_EQ(NameOf(*T, u"k3"), u"x");

  host::TDataSet* Result = nullptr;
  EXPECT_EQ(T->PSExecuteStatement(u"UPDATE VideoList SET Name='y' WHERE VideoKey='k2'", nullptr, &Result), 1);
  ASSERT_NE(Result, nullptr);
  TComponentPtr<host::TDataSet> Owned(Result);
  EXPECT_NE(dynamic_cast<TQRVQuery*>(Result), nullptr);
  EXPECT_EQ(NameOf(*T, u"k2"), u"y");
  EXPECT_FALSE(T->DatabaseFlags().Contains(dbfProvider));

  // A failing statement hands back no half-made query.
  host::TDataSet* Failed = reinterpret_cast<host::TDataSet*>(&Result);
  EXPECT_THROW(T->PSExecuteStatement(u"UPDATE NoSuchTable SET Name='z'", nullptr, &Failed), EQRVError);
  EXPECT_EQ(Failed, nullptr);
  EXPECT_FALSE(T->DatabaseFlags().Contains(dbfProvider));
}

TEST_F(ProviderTest, TransactionsCommitOrRollBackAndInTransactionFollows) {
  TQRVTable* T = Filled();
  for (const bool Commit : {false, true}) {
    SCOPED_TRACE(Commit ? "commit" : "rollback");
    EXPECT_FALSE(T->PSInTransaction());
    T->PSStartTransaction();
    EXPECT_TRUE(T->PSInTransaction());
    EXPECT_TRUE(T->DatabaseFlags().Contains(dbfProvider));
    T->PSExecuteStatement(Commit ? u"UPDATE VideoList SET Name='kept' WHERE VideoKey='k1'"
                                 : u"UPDATE VideoList SET Name='gone' WHERE VideoKey='k1'",
                          nullptr);
    T->PSEndTransaction(Commit);
    EXPECT_FALSE(T->PSInTransaction());
    EXPECT_FALSE(T->DatabaseFlags().Contains(dbfProvider));
    EXPECT_EQ(NameOf(*T, u"k1"), Commit ? u"kept" : u"n1");
  }
}

TEST_F(ProviderTest, UpdateRecordAsksTheHandler) {
  TQRVTable* T = Filled();
  EXPECT_FALSE(T->PSUpdateRecord(host::ukModify, T));
  struct Case {
    host::TUpdateAction Action;
    bool Result;
  };
  for (const Case& C : {Case{host::uaApplied, true}, Case{host::uaSkip, false}, Case{host::uaFail, false}}) {
    host::TUpdateAction Seen = host::uaApplied;
    T->OnUpdateRecord = [&](host::TDataSet* Delta, host::TUpdateKind Kind, host::TUpdateAction& Action) {
      EXPECT_EQ(Delta, T);
      EXPECT_EQ(Kind, host::ukInsert);
      Seen = Action;
      Action = C.Action;
    };
    EXPECT_EQ(T->PSUpdateRecord(host::ukInsert, T), C.Result);
    EXPECT_EQ(Seen, host::uaFail);
  }
}

TEST_F(ProviderTest, UpdateExceptionsOfEngineErrorsCarryTheirCodes) {
  TQRVTable* T = Filled();
  auto First = T->PSGetUpdateException(std::make_exception_ptr(EQRVException(1305, u"first")), nullptr);
  auto Second = T->PSGetUpdateException(std::make_exception_ptr(EQRVException(100, u"second")), First);
  for (const auto& [E, Code, Prev] : {std::tuple{First, 1305, 0}, std::tuple{Second, 100, 1305}}) {
    try {
      std::rethrow_exception(E);
    } catch (const host::EUpdateError& U) {
      EXPECT_EQ(U.ErrorCode(), Code);
      EXPECT_EQ(U.PreviousError(), Prev);
      EXPECT_TRUE(U.OriginalException());
    } catch (...) {
      ADD_FAILURE() << "no update error";
    }
  }
  // Anything else is left as it is.
  auto Other = std::make_exception_ptr(std::runtime_error("other"));
  EXPECT_EQ(T->PSGetUpdateException(Other, nullptr), Other);
}

TEST_F(ProviderTest, AnUpdateObjectServesOneDatasetAndMayGoFirst) {
  TQRVTable* A = NewTable(u"VideoList");
  TQRVTable* B = NewTable(u"VideoList");
  auto* Object = TComponent::Create<TRecordingUpdateObject>(nullptr);
  A->SetUpdateObject(Object);
  EXPECT_EQ(Object->GetDataSet(), A);
  B->SetUpdateObject(Object);
  EXPECT_EQ(A->UpdateObject(), nullptr);
  EXPECT_EQ(B->UpdateObject(), Object);
  EXPECT_EQ(Object->GetDataSet(), B);
  B->SetUpdateObject(nullptr);
  EXPECT_EQ(Object->GetDataSet(), nullptr);

  // Freed before the dataset: the dataset lets go of it.
  A->SetUpdateObject(Object);
  Object->Free();
  EXPECT_EQ(A->UpdateObject(), nullptr);
}

}  // namespace
}  // namespace qrv::test
