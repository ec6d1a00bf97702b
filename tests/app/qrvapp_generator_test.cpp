// Generator runs on the headless form: pinned draws, Cancel, a missing
// database, and thousands of rounds against a std::map model.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/FBugMain.h"
#include "app/MxIndyUtils.h"
#include "components/qrvcomps_table.h"
#include "foundation/qrvdatetime.h"
#include "platform/qrvhost_fields.h"
#include "qrvapp_fixture.h"

namespace qrv::test {
namespace {

constexpr const char* Key4711 = "380C9A77F8EBD0B3811A2E7AF5D0BA64C39DE4DF";

std::string KeyOf(uint32_t N) {
  return platform::Utf16ToUtf8(SHA1Hex(u"https://videos.example/v/" + platform::Utf8ToUtf16(std::to_string(N))));
}

std::string Line(int64_t Round, int64_t ID, int64_t New, int64_t Edit, uint32_t N) {
  return std::to_string(Round) + " | ID: " + std::to_string(ID) + " | New: " + std::to_string(New) +
         " | Edit: " + std::to_string(Edit) + " | My Videoname " + std::to_string(N) + " | " + KeyOf(N);
}

int64_t TimestampOf(const TQRVSystemTime& T) { return SystemTimeToTimestamp(T); }
int64_t TimestampOf(const host::TField* Field) { return DateTimeToTimestamp(Field->AsDateTime()); }

class GeneratorRunTest : public GeneratorFormTest {
 protected:
  // The table of a form opened for reading what the runs wrote.
  TQRVTable& OpenTable(TForm1& Form) {
    Form.tblVideoList->Open();
    return *Form.tblVideoList;
  }
  static std::string Text(TQRVTable& T, std::u16string_view Name) {
    return platform::Utf16ToUtf8(T.FieldByName(Name)->AsString());
  }
};

TEST_F(GeneratorRunTest, WithoutTheSetUpStartReportsTheMissingDatabase) {
  TForm1* Form = NewForm();
  ClickStart(*Form);
  EXPECT_EQ(Shown(), std::vector<std::string>{"Vantrel Error #401 The database Vostrel does not exist"});
  EXPECT_EQ(Form->memLog->Lines().Count(), 0);
  EXPECT_EQ(Form->Rounds(), 0);
  EXPECT_EQ(Draws.Draws(), 0);
  EXPECT_TRUE(Form->btnStart->Enabled());
  EXPECT_FALSE(Form->tblVideoList->Active());
}

TEST_F(GeneratorRunTest, PinnedDrawsLogAndWriteTheRows) {
  RunSetUp();
  const int64_t StampA = TimestampOf(Clock.Local);
  TForm1* Form = NewForm();
  Draws.Queue = {4711, 4711, 17};
  CancelAfter(*Form, 3);
  ClickStart(*Form);
  EXPECT_EQ(Shown(), std::vector<std::string>{});
  const std::vector<std::string> Expected = {
      std::string("1 | ID: 1 | New: 1 | Edit: 0 | My Videoname 4711 | ") + Key4711,
      std::string("2 | ID: 1 | New: 1 | Edit: 1 | My Videoname 4711 | ") + Key4711,
      Line(3, 2, 2, 1, 17),
      "--- Scan canceled ---",
  };
  EXPECT_EQ(LogLines(*Form), Expected);
  // One pause of 100 ms after each round, through the clock source.
  EXPECT_EQ(Clock.Sleeps, (std::vector<uint32_t>{100, 100, 100}));
  EXPECT_FALSE(Form->tblVideoList->Active());
  EXPECT_TRUE(Form->btnStart->Enabled());
  EXPECT_TRUE(Form->Cancelled());

  // The flag stays set: Start again opens and closes the table and logs
  // only the cancel line, without a draw.
  const int64_t DrawsBefore = Draws.Draws();
  ClickStart(*Form);
  EXPECT_EQ(Shown(), std::vector<std::string>{});
  ASSERT_EQ(Form->memLog->Lines().Count(), 5);
  EXPECT_EQ(Form->memLog->Lines().Strings(4), u"--- Scan canceled ---");
  EXPECT_EQ(Draws.Draws(), DrawsBefore);
  EXPECT_EQ(Form->Rounds(), 0);
  EXPECT_FALSE(Form->tblVideoList->Active());

  // The appended row holds the 17 values in field order.
  TQRVTable& T = OpenTable(*Form);
  EXPECT_EQ(T.RecordCount(), 2);
  ASSERT_TRUE(T.FindKey({host::Variant::FromUnicodeString(platform::Utf8ToUtf16(Key4711))}));
  ASSERT_GE(T.FieldCount(), 17);
  const std::pair<std::u16string_view, std::string> Texts[] = {
      {u"ID", "1"},
      {u"Channel", "CHANNEL"},
      {u"M3UFileID", "1"},
      {u"Name", "My Videoname 4711"},
      {u"Url", "https://videos.example/v/4711"},
      {u"Image", "https://videos.example/v/4711.jpg"},
      {u"UserName", "testuser"},
      {u"UserPath", "/testuser/"},
      {u"Studio", "Teststudio"},
      {u"StudioPath", "/teststudio/"},
      {u"Duration", "05:35"},
      {u"VideoKey", Key4711},
  };
  for (const auto& [Name, Value] : Texts) EXPECT_EQ(Text(T, Name), Value) << platform::Utf16ToUtf8(Name);
  EXPECT_EQ(T.FieldByName(u"Active")->Value(), host::Variant::FromBoolean(true));
  EXPECT_EQ(DateTimeToTime(T.FieldByName(u"DurationTime")->AsDateTime()), 335000);
  TQRVSystemTime Release{2012, 10, 0, 5, 15, 23, 45, 0};
  EXPECT_EQ(TimestampOf(T.FieldByName(u"ReleaseDate")), TimestampOf(Release));
  EXPECT_EQ(TimestampOf(T.FieldByName(u"CreateDate")), StampA);
  EXPECT_EQ(TimestampOf(T.FieldByName(u"UpdateDate")), StampA);
  T.Close();
  FreeForm(Form);

  // A later run finds 4711 again: an edit that writes M3UFileID 1 and its
  // own start time as UpdateDate; CreateDate stays.
  Clock.Local = TQRVSystemTime{2024, 3, 0, 15, 8, 0, 1, 5};
  const int64_t StampB = TimestampOf(Clock.Local);
  TForm1* Later = NewForm();
  Draws.Queue = {4711};
  CancelAfter(*Later, 1);
  ClickStart(*Later);
  EXPECT_EQ(LogLines(*Later),
            (std::vector<std::string>{std::string("1 | ID: 1 | New: 0 | Edit: 1 | My Videoname 4711 | ") + Key4711,
                                      "--- Scan canceled ---"}));
  TQRVTable& U = OpenTable(*Later);
  ASSERT_TRUE(U.FindKey({host::Variant::FromUnicodeString(platform::Utf8ToUtf16(Key4711))}));
  EXPECT_EQ(U.FieldByName(u"M3UFileID")->AsInteger(), 1);
  EXPECT_EQ(TimestampOf(U.FieldByName(u"CreateDate")), StampA);
  EXPECT_EQ(TimestampOf(U.FieldByName(u"UpdateDate")), StampB);
}

// A handler that closes and reopens the table makes its fields anew: the
// rounds after it write and log through the new ones.
TEST_F(GeneratorRunTest, RoundsAfterTheTableIsReopenedByAHandlerUseItsNewFields) {
  RunSetUp();
  TForm1* Form = NewForm();
  int Posts = 0;
  Form->tblVideoList->AfterPost = [&Posts](host::TDataSet* DataSet) {
    if (++Posts != 2) return;
    DataSet->Close();
    DataSet->Open();
  };
  Draws.Queue = {4711, 4711, 4711, 17};
  CancelAfter(*Form, 4);
  ClickStart(*Form);
  EXPECT_EQ(Shown(), std::vector<std::string>{});
  EXPECT_EQ(LogLines(*Form), (std::vector<std::string>{Line(1, 1, 1, 0, 4711), Line(2, 1, 1, 1, 4711),
                                                       Line(3, 1, 1, 2, 4711), Line(4, 2, 2, 2, 17),
                                                       "--- Scan canceled ---"}));
  Form->tblVideoList->AfterPost = nullptr;
  TQRVTable& T = OpenTable(*Form);
  EXPECT_EQ(T.RecordCount(), 2);
  ASSERT_TRUE(T.FindKey({host::Variant::FromUnicodeString(platform::Utf8ToUtf16(KeyOf(17)))}));
  EXPECT_EQ(Text(T, u"ID"), "2");
  EXPECT_EQ(Text(T, u"Url"), "https://videos.example/v/17");
}

// Closing the window, the application ending and a termination signal all
// stop a run once its round is done; the form outlives the click handler.
TEST_F(GeneratorRunTest, EndingTheApplicationEndsTheRunAfterItsRound) {
  RunSetUp();
  host::TApplication::HookTerminationSignals();
  struct Case {
    const char* Name;
    void (*Stop)(TForm1& Form);
  };
  const Case Cases[] = {
      {"window closed", [](TForm1& Form) { Form.Close(); }},
      {"application terminated", [](TForm1&) { host::Application().Terminate(); }},
      {"SIGTERM", [](TForm1&) { raise(SIGTERM); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TForm1* Form = NewForm();
    ASSERT_EQ(host::Application().MainForm(), Form);
    Draws.Queue = {1, 2, 3, 4};
    host::Application().OnIdle = [Form, &C] {
      if (Form->Rounds() == 2) C.Stop(*Form);
      // A stop that failed must not leave the run going.
      if (Form->Rounds() > 50) Form->btnCancel->Click();
    };
    ClickStart(*Form);
    EXPECT_TRUE(host::Application().Terminated());
    // No cancel line: the run stopped because the application ends.
    const std::vector<std::string> Lines = LogLines(*Form);
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].substr(0, 4), "1 | ");
    EXPECT_EQ(Lines[1].substr(0, 4), "2 | ");
    EXPECT_FALSE(Form->tblVideoList->Active());
    EXPECT_FALSE(Form->Cancelled());
    EXPECT_TRUE(Form->btnStart->Enabled());
    Draws.Queue.clear();
    // A fresh application for the next case.
    host::Application().OnIdle = nullptr;
    host::FreeApplication();
    RequireEngineInstance().Close();
    host::TApplication::ResetTerminationSignal();
    auto Backend = std::make_unique<host::THeadlessBackend>();
    Headless = Backend.get();
    Headless->SetWriteExceptions(false);
    host::Application().SetBackend(std::move(Backend));
    host::Application().SetExeName(Path("vantrel_generator"));
  }
}

// Runs of the generator against a model: one row per drawn N, IDs in the
// order of first append, CreateDate the appending run's start, UpdateDate
// the start of the last run that drew it.
TEST_F(GeneratorRunTest, ThousandsOfRoundsMatchAMapModel) {
  const uint32_t Seed = 20121005;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  Draws = QueuedDraws(Seed);
  std::mt19937 Mirror(Seed);
  struct Row {
    int64_t ID;
    int64_t Created;
    int64_t Updated;
  };
  std::map<uint32_t, Row> Model;
  int64_t NextID = 1;
  RunSetUp();
  const int64_t RoundsPerRun = 3000;
  const TQRVSystemTime Stamps[] = {{2024, 3, 0, 14, 9, 30, 15, 250}, {2024, 3, 0, 14, 10, 0, 0, 0}};
  for (const TQRVSystemTime& Stamp : Stamps) {
    Clock.Local = Stamp;
    const int64_t StampTs = TimestampOf(Stamp);
    TForm1* Form = NewForm();
    CancelAfter(*Form, RoundsPerRun);
    ClickStart(*Form);
    ASSERT_EQ(Shown(), std::vector<std::string>{});
    const std::vector<std::string> Lines = LogLines(*Form);
    ASSERT_EQ(Lines.size(), static_cast<size_t>(RoundsPerRun + 1));
    EXPECT_EQ(Lines.back(), "--- Scan canceled ---");
    int64_t New = 0, Edit = 0;
    for (int64_t Round = 1; Round <= RoundsPerRun; ++Round) {
      const uint32_t N = static_cast<uint32_t>(Mirror() % 10000);
      auto It = Model.find(N);
      if (It == Model.end()) {
        It = Model.emplace(N, Row{NextID++, StampTs, StampTs}).first;
        ++New;
      } else {
        It->second.Updated = StampTs;
        ++Edit;
      }
      ASSERT_EQ(Lines[static_cast<size_t>(Round - 1)], Line(Round, It->second.ID, New, Edit, N)) << "round " << Round;
    }
    FreeForm(Form);
  }
  // The table holds exactly the model's rows.
  TForm1* Reader = NewForm();
  TQRVTable& T = OpenTable(*Reader);
  EXPECT_EQ(T.RecordCount(), static_cast<int32_t>(Model.size()));
  int64_t Seen = 0;
  for (T.First(); !T.Eof(); T.Next()) {
    ++Seen;
    const std::string Name = Text(T, u"Name");
    const uint32_t N = static_cast<uint32_t>(std::stoul(Name.substr(std::string("My Videoname ").size())));
    auto It = Model.find(N);
    ASSERT_NE(It, Model.end()) << Name;
    EXPECT_EQ(T.FieldByName(u"ID")->AsLargeInt(), It->second.ID) << Name;
    EXPECT_EQ(Text(T, u"VideoKey"), KeyOf(N));
    EXPECT_EQ(T.FieldByName(u"M3UFileID")->AsInteger(), 1);
    EXPECT_EQ(TimestampOf(T.FieldByName(u"CreateDate")), It->second.Created) << Name;
    EXPECT_EQ(TimestampOf(T.FieldByName(u"UpdateDate")), It->second.Updated) << Name;
  }
  EXPECT_EQ(Seen, static_cast<int64_t>(Model.size()));
}

}  // namespace
}  // namespace qrv::test
