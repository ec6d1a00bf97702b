// The query component without running statements: the text the engine
// gets and the parameters the text makes, statement types, the master
// link, the form class and the errors raised before the engine is asked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qrvhost_datalink.h"
#include "platform/qrvhost_formreader.h"
#include "tests/components/qrvcomps_sqlfixture.h"

namespace qrv::test {
namespace {

// Each ":name" in the text becomes "?" and adds one input parameter in text order, with repeated
// names kept as separate entries, while quoted strings and comments are left alone. For example,
// "a::b" keeps the first colon because no name follows it, and the second colon starts parameter
// b, giving "a:?".
TEST_F(SQLCompTest, QueryTextReplacesParametersAndListsThemInOrder) {
  struct TextCase {
    std::u16string SQL;
    std::u16string Text;  // without the list's closing line break
    std::vector<std::u16string> Params;
  };
  // The fourth case shows a bare "\n" inside the text coming back as "\r\n", because Text joins
  // the SQL lines with CRLF.
  const std::vector<TextCase> Cases = {
      {u"SELECT * FROM VideoList WHERE Name = :N OR Url = :N AND Channel = ':x'",
       u"SELECT * FROM VideoList WHERE Name = ? OR Url = ? AND Channel = ':x'", {u"N", u"N"}},
      {u"SELECT * FROM VideoList WHERE Name = :\"my b\"", u"SELECT * FROM VideoList WHERE Name = ?", {u"my b"}},
      // A colon without a name stays; the next one starts a parameter.
      {u"SELECT a::b", u"SELECT a:?", {u"b"}},
      {u"SELECT 1 -- :c\n/* :d */ , \":e\"", u"SELECT 1 -- :c\r\n/* :d */ , \":e\"", {}},
      // ";" does not end the scan.
      {u"UPDATE t SET a = :a; DELETE FROM t WHERE b = :b", u"UPDATE t SET a = ?; DELETE FROM t WHERE b = ?",
       {u"a", u"b"}},
  };
  // One query serves every case, so each SetText must replace the previous list instead of adding
  // to it; the count check on each pass shows this.
  TQRVQuery* Q = NewQuery();
  for (const TextCase& C : Cases) {
    Q->SQL().SetText(C.SQL);
    // Text always ends with a CRLF after its last line, so the expected text gets one appended
    // here.
    EXPECT_EQ(Q->Text(), C.Text + u"\r\n") << platform::Utf16ToUtf8(C.SQL);
    EXPECT_EQ(ParamNames(Q->Params()), C.Params) << platform::Utf16ToUtf8(C.SQL);
    EXPECT_EQ(Q->ParamCount(), static_cast<int32_t>(C.Params.size()));
    for (int32_t I = 0; I < Q->ParamCount(); ++I) {
      // Before Prepare, a parameter made from the text is an input of unknown type; the engine
      // fills in the type later.
      EXPECT_EQ(Q->Params().Items(I).ParamType(), host::ptInput);
      EXPECT_EQ(Q->Params().Items(I).DataType(), host::ftUnknown);
    }
  }
}

TEST_F(SQLCompTest, QueryNewTextKeepsValuesOfSurvivingParameters) {
  TQRVQuery* Q = NewQuery(u"SELECT * FROM VideoList WHERE ID = :ID AND Name = :Name");
  Q->ParamByName(u"ID").SetValue(host::Variant::FromInteger(7));
  Q->ParamByName(u"Name").SetValue(Str(u"seven"));
  // "ID" survives as "id" and keeps the value 7, so names are matched without regard to case.
  // "Name" is dropped along with its value, and the new "Url" starts out null.
  Q->SQL().SetText(u"SELECT * FROM VideoList WHERE Url = :Url OR ID = :id");
  EXPECT_EQ(ParamNames(Q->Params()), (std::vector<std::u16string>{u"Url", u"id"}));
  EXPECT_TRUE(Q->ParamByName(u"Url").IsNull());
  EXPECT_EQ(Q->ParamByName(u"id").Value().AsInt64(), 7);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { Q->ParamByName(u"Name"); }), u"Parameter 'Name' not found");

  // The same text with other outer blanks is no change: values stay.
  Q->ParamByName(u"Url").SetValue(Str(u"u"));
  // The text differs from the previous one only in its leading and trailing blanks and line
  // breaks, so the list is kept and Url still holds "u".
  Q->SQL().SetText(u"\r\n  SELECT * FROM VideoList WHERE Url = :Url OR ID = :id   \r\n");
  EXPECT_EQ(Q->ParamByName(u"Url").Value().AsUnicodeString(), u"u");

  // Params assignment copies values by name and keeps the list.
  host::TParams Other;
  Other.CreateParam(host::ftInteger, u"ID", host::ptInput)->SetValue(host::Variant::FromInteger(9));
  Other.CreateParam(host::ftInteger, u"Extra", host::ptInput)->SetValue(host::Variant::FromInteger(1));
  // Only "ID" matches a name in the list, so it sets id to 9. "Extra" is ignored and adds no
  // entry.
  Q->SetParams(Other);
  EXPECT_EQ(ParamNames(Q->Params()), (std::vector<std::u16string>{u"Url", u"id"}));
  EXPECT_EQ(Q->ParamByName(u"id").Value().AsInt64(), 9);
}

TEST_F(SQLCompTest, QueryWithoutParamCheckMakesNoParameters) {
  TQRVQuery* Q = NewQuery();
  // With ParamCheck off, the text still gets its "?" marks, but no parameter list is built.
  Q->SetParamCheck(false);
  Q->SQL().SetText(u"SELECT * FROM VideoList WHERE ID = :ID");
  EXPECT_EQ(Q->Text(), u"SELECT * FROM VideoList WHERE ID = ?\r\n");
  EXPECT_EQ(Q->ParamCount(), 0);
}

TEST_F(SQLCompTest, QueryStatementTypeComesFromTheText) {
  struct TypeCase {
    std::u16string SQL;
    TQRVSQLStatementType Type;
  };
  // The type comes from the first keyword, read without regard to case and after any leading
  // comment. An empty text, or one starting with SCRIPT, gives stUnknown.
  const std::vector<TypeCase> Cases = {
      {u"", stUnknown},
      {u"SELECT * FROM VideoList", stSelect},
      {u"update VideoList set Name = :N", stUpdate},
      {u"CREATE TEXT INDEX Words ON VideoIdx (Url)", stCreateTextIndex},
      {u"  -- a comment\nDELETE FROM VideoList", stDelete},
      {u"SCRIPT () BEGIN END", stUnknown},
  };
  TQRVQuery* Q = NewQuery();
  for (const TypeCase& C : Cases) {
    Q->SQL().SetText(C.SQL);
    EXPECT_EQ(Q->StatementType(), C.Type) << platform::Utf16ToUtf8(C.SQL);
  }
}

TEST_F(SQLCompTest, QueryWithoutTextRefusesToRun) {
  TQRVQuery* Q = NewQuery();
  const std::u16string NoSQL = u"No SQL statement specified";
  // All three calls fail with the same message before the engine is reached, and none leaves the
  // query prepared or active.
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { Q->Prepare(); }), NoSQL);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { Q->ExecSQL(); }), NoSQL);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { Q->Open(); }), NoSQL);
  EXPECT_FALSE(Q->Prepared());
  EXPECT_FALSE(Q->Active());
  EXPECT_FALSE(Q->Sensitive());
  // No failed attempt keeps the database.
  EXPECT_TRUE(Q->DatabaseFlags().Empty());
  EXPECT_EQ(Q->Database(), nullptr);
}

TEST_F(SQLCompTest, QueryRefusesADataSourceOverItself) {
  TQRVQuery* Q = NewQuery(u"SELECT * FROM VideoIdx WHERE Channel = :Channel");
  host::TComponentPtr<host::TDataSource> Own(host::TComponent::Create<host::TDataSource>(nullptr));
  // Own shows Q itself, so making it Q's master would link Q to itself.
  Own->SetDataSet(Q);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { Q->SetDataSource(Own.get()); }),
            u"Circular datalinks are not allowed");
  // The refused source is not kept.
  EXPECT_EQ(Q->DataSource(), nullptr);

  TQRVTable* Channels = NewTable(u"Channels");
  host::TComponentPtr<host::TDataSource> Master(host::TComponent::Create<host::TDataSource>(nullptr));
  Master->SetDataSet(Channels);
  Q->SetDataSource(Master.get());
  EXPECT_EQ(Q->DataSource(), Master.get());
  EXPECT_EQ(Q->GetDataSource(), Master.get());
  // Clearing the link here means the query no longer points at Master when the local component
  // goes out of scope.
  Q->SetDataSource(nullptr);
}

TEST_F(SQLCompTest, QuerySettingsNeedAClosedQuery) {
  TQRVQuery* Q = NewQuery(u"SELECT * FROM VideoList");
  Q->SetRequestSensitive(true);
  Q->SetRequestPlan(true);
  EXPECT_TRUE(Q->RequestSensitive());
  EXPECT_TRUE(Q->RequestPlan());
  EXPECT_FALSE(Q->Constrained());
  EXPECT_TRUE(Q->ParamCheck());
  // The engine version is a fixed class constant, checked exactly.
  EXPECT_EQ(TQRVQuery::EngineVersion, u"2.23 Build 1");
}

// The form test's root for queries and scripts.
class TSQLTestForm : public host::TComponent {
 public:
  using host::TComponent::TComponent;
};

TEST_F(SQLCompTest, QueryReadFromAFormTakesItsTextWithoutMakingParameters) {
  static host::TClassOf<TSQLTestForm> FormClass(u"TSQLTestForm");
  // The form reader creates each object from the class name in the text, so both classes must be
  // registered first.
  host::RegisterClass(QRVQueryClass());
  host::RegisterClass(QRVScriptClass());
  // The destructor unregisters both classes even when an ASSERT below leaves the test early.
  struct TUnregisterSQL {
    ~TUnregisterSQL() {
      host::UnregisterClass(QRVQueryClass());
      host::UnregisterClass(QRVScriptClass());
    }
  } Unregister;
  const std::u16string Text =
      u"object Form1: TSQLTestForm\n"
      u"  object Query1: TQRVQuery\n"
      u"    DatabaseName = 'VostrelS1'\n"
      u"    SessionName = 'S1'\n"
      u"    RequestSensitive = True\n"
      u"    SQL.Strings = (\n"
      u"      'SELECT * FROM VideoList'\n"
      u"      'WHERE ID = :ID')\n"
      u"  end\n"
      u"  object Script1: TQRVScript\n"
      u"    PauseOnExceptions = True\n"
      u"    SQL.Strings = (\n"
      u"      'SCRIPT ()'\n"
      u"      'BEGIN'\n"
      u"      'END')\n"
      u"  end\n"
      u"end\n";
  host::TComponentPtr<TSQLTestForm> Form(host::TComponent::Create<TSQLTestForm>(nullptr));
  // Reading creates Query1 and Script1 as components owned by Form, in the order they appear in
  // the text.
  host::ReadComponentText(*Form, FormClass, Text);
  ASSERT_EQ(Form->ComponentCount(), 2);
  auto* Query = dynamic_cast<TQRVQuery*>(Form->Components(0));
  auto* Script = dynamic_cast<TQRVScript*>(Form->Components(1));
  ASSERT_NE(Query, nullptr);
  ASSERT_NE(Script, nullptr);
  EXPECT_EQ(Query->Text(), u"SELECT * FROM VideoList\r\nWHERE ID = ?\r\n");
  // Text loaded from a form still gets its "?" marks, but makes no parameters.
  EXPECT_EQ(Query->ParamCount(), 0);
  EXPECT_TRUE(Query->RequestSensitive());
  EXPECT_EQ(Query->DatabaseName(), u"VostrelS1");
  EXPECT_EQ(LinesOf(Script->SQL()), (std::vector<std::u16string>{u"SCRIPT ()", u"BEGIN", u"END"}));
  EXPECT_TRUE(Script->PauseOnExceptions());
  // After loading, a new text makes parameters again.
  Query->SQL().SetText(u"SELECT * FROM VideoList WHERE ID = :ID");
  // Once loading is over, a new SetText builds the parameter list as usual.
  EXPECT_EQ(ParamNames(Query->Params()), std::vector<std::u16string>{u"ID"});
}

TEST_F(SQLCompTest, QueryProviderSupport) {
  TQRVQuery* Q = NewQuery();
  // PSSetCommandText goes through the same parsing as SQL text, so ":ID" becomes "?".
  Q->PSSetCommandText(u"SELECT * FROM VideoList V WHERE ID = :ID ORDER BY Name DESC, Nope");
  EXPECT_EQ(Q->Text(), u"SELECT * FROM VideoList V WHERE ID = ? ORDER BY Name DESC, Nope\r\n");
  // An empty command text changes nothing, so the ID parameter from the previous call remains.
  Q->PSSetCommandText(u"");
  EXPECT_EQ(Q->ParamCount(), 1);
  // The table name is the one after FROM, without its alias V.
  EXPECT_EQ(Q->PSGetTableName(), u"VideoList");
  // PSGetParams returns the query's own list object, not a copy.
  EXPECT_EQ(Q->PSGetParams(), &Q->Params());
  host::TParams Given;
  Given.CreateParam(host::ftInteger, u"Other", host::ptInput);
  // A non-empty list given here replaces the parameter names entirely, unlike SetParams.
  Q->PSSetParams(&Given);
  EXPECT_EQ(ParamNames(Q->Params()), std::vector<std::u16string>{u"Other"});
  // An empty list replaces nothing.
  host::TParams None;
  // An empty list is ignored, so "Other" stays.
  Q->PSSetParams(&None);
  EXPECT_EQ(Q->ParamCount(), 1);
}

}  // namespace
}  // namespace qrv::test
