// The components tests' second process. Helper programs of tests/helpers
// link only the engine library, so the helper that drives the components
// is this test program itself, started again (never forked) through
// tests/helpers/qrvchildprocess.h with VANTREL_COMPS_CHILD in its
// environment. In that mode it answers one command per input line before
// any test runs, and ends at the end of its input.
//
// Commands (one reply line each; "ok", "1"/"0", a value, or
// "err <code> <message>" with code 0 for a framework error):
//   open <folder> <table>   session, database and table open over folder
//   find <key>              FindKey on the active index
//   lock | unlock | unlockall | locked
//   edit | post | cancel
//   set <field> <text>      the field's text value
//   get <field>             the field's text value, "<null>" when NULL
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "components/qrvcomps_database.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_session.h"
#include "components/qrvcomps_table.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvplatform_text.h"
#include "tests/components/qrvcomps_tablefixture.h"
#include "helpers/qrvtesttext.h"

namespace qrv::test {
namespace {

// The descriptor replies go to; the test framework's own report lines are
// sent elsewhere so that they never mix with replies.
int GReplyFD = -1;

__attribute__((constructor)) void DivertFrameworkOutput() {
  if (std::getenv(CompsChildVariable) == nullptr) return;
  std::fflush(stdout);
  GReplyFD = dup(1);
  FILE* Null = std::fopen("/dev/null", "w");
  if (Null != nullptr) dup2(fileno(Null), 1);
}

void Reply(const std::string& Line) {
  std::string Text = Line + "\n";
  const char* P = Text.data();
  size_t Left = Text.size();
  while (Left > 0) {
    ssize_t N = write(GReplyFD, P, Left);
    if (N <= 0) return;
    P += N;
    Left -= static_cast<size_t>(N);
  }
}

using ::qrv::test::Utf8;
std::u16string Utf16(const std::string& S) { return platform::Utf8ToUtf16(S); }

class ChildWorld {
 public:
  ~ChildWorld() { Close(); }

  std::string Run(const std::string& Line) {
    std::istringstream In(Line);
    std::string Command;
    In >> Command;
    try {
      if (Command == "open") {
        std::string Folder, Table;
        In >> Folder >> Table;
        Open(Folder, Table);
        return "ok";
      }
      if (FTable == nullptr) return "err 0 not open";
      if (Command == "find") {
        std::string Key;
        In >> Key;
        return FTable->FindKey({host::Variant::FromUnicodeString(Utf16(Key))}) ? "1" : "0";
      }
      // The commands that only act on the table.
      const std::map<std::string, void (TQRVTable::*)()> Actions = {
          {"lock", &TQRVTable::LockCurrentRecord}, {"unlock", &TQRVTable::UnlockCurrentRecord},
          {"unlockall", &TQRVTable::UnlockAllRecords}, {"edit", &TQRVTable::Edit},
          {"post", &TQRVTable::Post}, {"cancel", &TQRVTable::Cancel}};
      if (auto Action = Actions.find(Command); Action != Actions.end()) {
        (FTable->*Action->second)();
        return "ok";
      }
      if (Command == "locked") return FTable->RecordIsLocked() ? "1" : "0";
      if (Command == "set") {
        std::string Field, Text;
        In >> Field;
        std::getline(In >> std::ws, Text);
        FTable->FieldByName(Utf16(Field))->SetAsString(Utf16(Text));
        return "ok";
      }
      if (Command == "get") {
        std::string Field;
        In >> Field;
        host::TField* F = FTable->FieldByName(Utf16(Field));
        return F->IsNull() ? "<null>" : Utf8(F->AsString());
      }
      return "err 0 unknown command";
    } catch (const EQRVError& E) {
      return "err " + std::to_string(E.ErrorCode()) + " " + Utf8(E.Message());
    } catch (const host::Exception& E) {
      return "err 0 " + Utf8(E.Message());
    } catch (const std::exception& E) {
      return std::string("err 0 ") + E.what();
    }
  }

  void Close() {
    FTable = nullptr;
    FWorld.Clear();
    FScope.reset();
  }

 private:
  void Open(const std::string& Folder, const std::string& TableName) {
    Close();
    FScope = std::make_unique<TQRVComponentsScope>();
    DefaultEngine()->Instance().SetConfigPath(Utf16(Folder));
    DefaultEngine()->Instance().SetCharacterSet(csAnsi);
    OpenCompsWorld(FWorld, u"C1");
    FTable = FWorld.NewTable(Utf16(TableName));
    FTable->Open();
  }

  std::unique_ptr<TQRVComponentsScope> FScope;
  CompsWorld FWorld;
  TQRVTable* FTable = nullptr;
};

class ChildEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (GReplyFD < 0) return;
    {
      ChildWorld World;
      std::string Line;
      while (std::getline(std::cin, Line)) Reply(World.Run(Line));
    }
    std::_Exit(0);
  }
};

[[maybe_unused]] ::testing::Environment* const GChildEnvironment =
    ::testing::AddGlobalTestEnvironment(new ChildEnvironment);

}  // namespace
}  // namespace qrv::test
