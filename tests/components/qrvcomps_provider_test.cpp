// Provider support of the datasets and the table component, and the
// update object link.
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_query.h"
#include "foundation/qrverror.h"
#include "platform/qrvhost_dataset.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_params.h"
#include "tests/components/qrvcomps_tablefixture.h"

namespace qrv::test {
namespace {

using host::dsBrowse;
using host::TComponent;
using host::TComponentPtr;
using host::Variant;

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
  // Only k1 and k3 are on channel c1, so two rows are affected.
  EXPECT_EQ(T->PSExecuteStatement(u"UPDATE VideoList SET Name='x' WHERE Channel='c1'", nullptr), 2);
  EXPECT_EQ(NameOf(*T, u"k3"), u"x");

  host::TDataSet* Result = nullptr;
  EXPECT_EQ(T->PSExecuteStatement(u"UPDATE VideoList SET Name='y' WHERE VideoKey='k2'", nullptr, &Result), 1);
  ASSERT_NE(Result, nullptr);
  // The caller owns the returned query; the smart pointer frees it when the test ends.
  TComponentPtr<host::TDataSet> Owned(Result);
  EXPECT_NE(dynamic_cast<TQRVQuery*>(Result), nullptr);
  EXPECT_EQ(NameOf(*T, u"k2"), u"y");
  // The provider flag is not set by a statement run outside a provider transaction, unlike after
  // PSStartTransaction.
  EXPECT_FALSE(T->DatabaseFlags().Contains(dbfProvider));

  // A failing statement hands back no half-made query.
  host::TDataSet* Failed = reinterpret_cast<host::TDataSet*>(&Result);
  EXPECT_THROW(T->PSExecuteStatement(u"UPDATE NoSuchTable SET Name='z'", nullptr, &Failed), EQRVError);
  EXPECT_EQ(Failed, nullptr);
  EXPECT_FALSE(T->DatabaseFlags().Contains(dbfProvider));
}

TEST_F(ProviderTest, TransactionsCommitOrRollBackAndInTransactionFollows) {
  TQRVTable* T = Filled();
  // Rollback runs first, so k1 still reads n1 before the commit pass writes "kept".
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
  // With no handler installed, the record is reported as not updated.
  EXPECT_FALSE(T->PSUpdateRecord(host::ukModify, T));
  struct Case {
    host::TUpdateAction Action;
    bool Result;
  };
  for (const Case& C : {Case{host::uaApplied, true}, Case{host::uaSkip, false}, Case{host::uaFail, false}}) {
    // Seen records the action the handler is handed, which is uaFail each time; only uaApplied
    // makes PSUpdateRecord return true.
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
  // Chaining Second onto First makes Second's PreviousError 1305, while First, with no previous
  // error, reports 0.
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
  // An exception that is not an engine error comes back as the same exception_ptr.
  EXPECT_EQ(T->PSGetUpdateException(Other, nullptr), Other);
}

TEST_F(ProviderTest, AnUpdateObjectServesOneDatasetAndMayGoFirst) {
  TQRVTable* A = NewTable(u"VideoList");
  TQRVTable* B = NewTable(u"VideoList");
  auto* Object = TComponent::Create<TRecordingUpdateObject>(nullptr);
  A->SetUpdateObject(Object);
  EXPECT_EQ(Object->GetDataSet(), A);
  // Giving the object to B detaches it from A, so each object serves one dataset at a time.
  B->SetUpdateObject(Object);
  EXPECT_EQ(A->UpdateObject(), nullptr);
  EXPECT_EQ(B->UpdateObject(), Object);
  EXPECT_EQ(Object->GetDataSet(), B);
  B->SetUpdateObject(nullptr);
  EXPECT_EQ(Object->GetDataSet(), nullptr);

  // Freed before the dataset: the dataset lets go of it.
  A->SetUpdateObject(Object);
  // Freeing the object clears the dataset's reference to it.
  Object->Free();
  EXPECT_EQ(A->UpdateObject(), nullptr);
}

// ---------------------------------------------------------------------------
// The table's own answers, over Shows (primary key, unique key, an index
// with a descending case-insensitive column, a text index) and VideoIdx
// (keyed only by its primary key).

class TableProviderTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // Creates the Shows table in the local database before each test.
    CreateSpecTable(dynamic_cast<TQRVLocalDatabaseManager&>(*FWorld.Database->Handle()), ShowsSpec());
  }
  // Shows with five rows over three seasons, titles of mixed case.
  TQRVTable* FilledShows() {
    // Five rows: seasons 1, 1, 2, 2 and 3, with titles alternating between capitalised and lower
    // case.
    TQRVTable* T = OpenTable(u"Shows");
    struct Row {
      int32_t ID;
      const char16_t* Code;
      const char16_t* Title;
      int32_t Season;
    };
    for (const Row& R : {Row{1, u"a1", u"Alpha", 1}, Row{2, u"b2", u"bravo", 1}, Row{3, u"c3", u"Charlie", 2},
                         Row{4, u"d4", u"delta", 2}, Row{5, u"e5", u"Echo", 3}}) {
      T->Append();
      T->FieldByName(u"ShowID")->SetAsInteger(R.ID);
      T->FieldByName(u"Code")->SetAsString(R.Code);
      T->FieldByName(u"Title")->SetAsString(R.Title);
      T->FieldByName(u"Season")->SetAsInteger(R.Season);
      T->Post();
    }
    return T;
  }
  // A closed table over TableName; with Names, persistent fields of those
  // names only.
  TQRVTable* TableWithFields(const std::u16string& TableName, const std::vector<const char16_t*>& Names) {
    TQRVTable* T = NewTable(TableName);
    if (Names.empty()) return T;
    T->FieldDefs().Update();
    // Only the listed fields become persistent fields, so index and key lookups that need another
    // field find it missing.
    for (const char16_t* Name : Names) T->FieldDefs().Find(Name).CreateField(T);
    return T;
  }
  // The ShowIDs the table shows, in its order.
  static std::vector<int32_t> ShownIDs(TQRVTable& T) {
    std::vector<int32_t> Result;
    // Starts from First and leaves the cursor at Eof.
    T.First();
    while (!T.Eof()) {
      Result.push_back(T.FieldByName(u"ShowID")->AsInteger());
      T.Next();
    }
    return Result;
  }
};

TEST_F(TableProviderTest, TableNameAndCommandText) {
  TQRVTable* T = NewTable(u"Shows");
  EXPECT_EQ(T->PSGetTableName(), u"Shows");
  // An empty text leaves TableName unchanged; a qualified name is taken as given.
  T->PSSetCommandText(u"");
  EXPECT_EQ(T->TableName(), u"Shows");
  T->PSSetCommandText(u"Default.VideoIdx");
  EXPECT_EQ(T->TableName(), u"Default.VideoIdx");
  EXPECT_EQ(T->PSGetTableName(), u"Default.VideoIdx");
  // Like TableName itself, the text of an open table stays.
  T->Open();
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { T->PSSetCommandText(u"Shows"); }),
            u"Cannot perform this operation on an open dataset");
  EXPECT_EQ(T->PSGetTableName(), u"Default.VideoIdx");
}

TEST_F(TableProviderTest, KeyFieldsAreThoseOfTheFirstUniqueDefinitionWithExistingFields) {
  struct Case {
    const char* What;
    std::function<TQRVTable*()> Table;
    std::u16string Keys;
  };
  const Case Cases[] = {
      {"unique key", [&] { return OpenTable(u"Shows"); }, u"Code"},
      // The primary key's definition carries ixPrimary only.
      {"primary key only", [&] { return OpenTable(u"VideoIdx"); }, u""},
      {"no field for the unique key",
       [&] {
         // Code is not among the fields, so the unique key CodeKey is passed over.
         TQRVTable* T = TableWithFields(u"Shows", {u"ShowID", u"Title"});
         T->Open();
         return T;
       },
       u""},
      {"closed, without fields", [&] { return NewTable(u"Shows"); }, u""},
      // The definitions cannot be read: no error reaches the provider.
      {"no table name", [&] { return NewTable(u""); }, u""},
      {"no such table", [&] { return NewTable(u"Nowhere"); }, u""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(C.Table()->PSGetKeyFields(), C.Keys);
  }
}

TEST_F(TableProviderTest, DefaultOrderFollowsTheIndexThenThePrimaryThenTheUniqueDefinition) {
  struct Case {
    const char* What;
    std::u16string TableName;
    std::vector<const char16_t*> Fields;  // persistent fields; none: the default ones
    std::u16string IndexName, IndexFieldNames;
    const char16_t* Order;  // nullptr: none
  };
  // "leading index field": IndexFieldNames set to Season picks SeasonTitle, whose first field is
  // Season. When the primary key's field is missing the choice falls to CodeKey, and with neither
  // key's fields present there is no order.
  const Case Cases[] = {
      {"index name", u"Shows", {}, u"SeasonTitle", u"", u"SeasonTitle"},
      {"index field names", u"Shows", {}, u"", u"Code", u"CodeKey"},
      {"leading index field", u"Shows", {}, u"", u"Season", u"SeasonTitle"},
      {"no index chosen", u"Shows", {}, u"", u"", u"ShowKey"},
      {"the index's fields missing", u"Shows", {u"ShowID", u"Title"}, u"SeasonTitle", u"", u"ShowKey"},
      {"the primary key's fields missing", u"Shows", {u"Code", u"Title"}, u"", u"", u"CodeKey"},
      {"no key's fields", u"Shows", {u"Title", u"Season"}, u"", u"", nullptr},
      {"primary key only", u"VideoIdx", {}, u"", u"", u"VideoIdxKey"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TQRVTable* T = TableWithFields(C.TableName, C.Fields);
    T->SetIndexName(C.IndexName);
    if (!C.IndexFieldNames.empty()) T->SetIndexFieldNames(C.IndexFieldNames);
    T->Open();
    std::unique_ptr<host::TIndexDef> Order = T->PSGetDefaultOrder();
    if (C.Order == nullptr) {
      EXPECT_EQ(Order, nullptr);
    } else {
      ASSERT_NE(Order, nullptr);
      EXPECT_EQ(Order->Name(), C.Order);
    }
  }

  // Each call hands out a copy of its own, whole.
  TQRVTable* T = NewTable(u"Shows");
  T->SetIndexName(u"SeasonTitle");
  T->Open();
  std::unique_ptr<host::TIndexDef> First = T->PSGetDefaultOrder();
  std::unique_ptr<host::TIndexDef> Second = T->PSGetDefaultOrder();
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Second, nullptr);
  EXPECT_NE(First.get(), Second.get());
  EXPECT_EQ(First->Collection(), nullptr);
  EXPECT_EQ(First->Fields(), u"Season;Title");
  EXPECT_EQ(First->DescFields(), u"Title");
  EXPECT_EQ(First->CaseInsFields(), u"Title");
  First->SetFields(u"Changed");
  EXPECT_EQ(T->IndexDefs().Find(u"SeasonTitle").Fields(), u"Season;Title");
}

TEST_F(TableProviderTest, IndexDefsOfTheAskedKindsLeaveTheTextIndexOut) {
  TQRVTable* T = NewTable(u"Shows");
  struct Case {
    host::TIndexOptions Types;
    std::vector<std::u16string> Names;
  };
  // An empty set of kinds asks for all kinds, yet the text index is still left out; the table is
  // never opened.
  const Case Cases[] = {
      {{}, {u"ShowKey", u"CodeKey", u"SeasonTitle"}},
      {{host::ixPrimary}, {u"ShowKey"}},
      {{host::ixUnique}, {u"CodeKey"}},
      {{host::ixPrimary, host::ixUnique}, {u"ShowKey", u"CodeKey"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Types.Bits());
    std::unique_ptr<host::TIndexDefs> Defs = T->PSGetIndexDefs(C.Types);
    ASSERT_NE(Defs, nullptr);
    EXPECT_NE(Defs.get(), &T->IndexDefs());
    std::vector<std::u16string> Names;
    for (int32_t I = 0; I < Defs->Count(); ++I) Names.push_back(Defs->Items(I).Name());
    EXPECT_EQ(Names, C.Names);
  }
  std::unique_ptr<host::TIndexDefs> All = T->PSGetIndexDefs({});
  const host::TIndexDef& SeasonTitle = All->Find(u"SeasonTitle");
  EXPECT_EQ(SeasonTitle.Fields(), u"Season;Title");
  EXPECT_EQ(SeasonTitle.DescFields(), u"Title");
  EXPECT_EQ(SeasonTitle.CaseInsFields(), u"Title");
  EXPECT_TRUE(SeasonTitle.Options().Empty());
  EXPECT_EQ(All->Find(u"ShowKey").Options(), host::TIndexOptions{host::ixPrimary});
  EXPECT_EQ(All->Find(u"CodeKey").Options(), host::TIndexOptions{host::ixUnique});
  EXPECT_FALSE(T->Active());
}

TEST_F(TableProviderTest, ParamsSetARangeOverTheActiveIndexAndNoParamsCancelIt) {
  // The rows are written through one table and closed, so T starts as a second, closed table over
  // the same data.
  FilledShows()->Close();
  TQRVTable* T = NewTable(u"Shows");
  host::TParams Params;
  // An unnamed parameter goes into the index field of its position; the
  // closed table opens.
  Params.CreateParam(host::ftInteger, u"", host::ptInput)->SetValue(Variant::FromInteger(2));
  T->PSSetParams(&Params);
  EXPECT_TRUE(T->Active());
  EXPECT_TRUE(T->Ranged());
  EXPECT_EQ(ShownIDs(*T), (std::vector<int32_t>{2}));

  // A named one goes into its field: with the index on Season and Title,
  // the titles of season 2, descending.
  T->SetIndexName(u"SeasonTitle");
  Params.Clear();
  Params.CreateParam(host::ftInteger, u"Season", host::ptInput)->SetValue(Variant::FromInteger(2));
  T->PSSetParams(&Params);
  // Season 2 holds Charlie (3) and delta (4); Title is descending and ignores case, so delta comes
  // first.
  EXPECT_EQ(ShownIDs(*T), (std::vector<int32_t>{4, 3}));
  // Both, the title ignoring case.
  Params.CreateParam(host::ftString, u"", host::ptInput)->SetValue(Str(u"CHARLIE"));
  T->PSSetParams(&Params);
  EXPECT_EQ(ShownIDs(*T), (std::vector<int32_t>{3}));
  EXPECT_EQ(T->State(), dsBrowse);

  // Without parameters the range goes.
  Params.Clear();
  T->PSSetParams(&Params);
  EXPECT_FALSE(T->Ranged());
  EXPECT_EQ(ShownIDs(*T).size(), 5u);
  // A range set directly is cancelled by a null parameter list just as it is by an empty one.
  T->SetRange({Variant::FromInteger(1)}, {Variant::FromInteger(1)});
  T->PSSetParams(nullptr);
  EXPECT_FALSE(T->Ranged());
  EXPECT_EQ(ShownIDs(*T).size(), 5u);
  // A closed table stays closed.
  T->Close();
  T->PSSetParams(nullptr);
  EXPECT_FALSE(T->Active());
}

TEST_F(TableProviderTest, AParameterWithoutAFieldLeavesTheRangeAsItWas) {
  FilledShows();
  TQRVTable* T = OpenTable(u"Shows");
  host::TParams Params;
  // The primary index has one field, so two unnamed parameters reach past its fields in the second
  // case.
  Params.CreateParam(host::ftInteger, u"", host::ptInput)->SetValue(Variant::FromInteger(5));
  T->PSSetParams(&Params);
  ASSERT_EQ(ShownIDs(*T), (std::vector<int32_t>{5}));
  struct Case {
    const char* What;
    std::u16string Name;
    int32_t Count;
    std::u16string Message;
  };
  const Case Cases[] = {
      {"no such field", u"Nope", 1, u"Field 'Nope' not found"},
      {"beyond the index's fields", u"", 2, u"Field index out of range"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Params.Clear();
    for (int32_t I = 0; I < C.Count; ++I)
      Params.CreateParam(host::ftInteger, C.Name, host::ptInput)->SetValue(Variant::FromInteger(1));
    // A failing parameter raises an error but leaves the state at browse and the range on row 5.
    EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { T->PSSetParams(&Params); }), C.Message);
    EXPECT_EQ(T->State(), dsBrowse);
    EXPECT_EQ(ShownIDs(*T), (std::vector<int32_t>{5}));
    // The key left behind is the range's own: applying it changes nothing.
    T->EditRangeStart();
    EXPECT_EQ(T->FieldByName(u"ShowID")->AsInteger(), 5);
    T->Cancel();
  }
}

}  // namespace
}  // namespace qrv::test
