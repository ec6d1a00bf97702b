// A second process for the cursor tests: another session on the Vostrel
// database a test built, writing VideoList rows through the table manager
// and reading and editing them through a local cursor of its own. One
// reply line per command read from standard input; engine errors answer
// "err <code> <message>":
//   open <folder>        ok                (the storage fixture's session)
//   insert <key>         ok <row number>   (VideoKey <key>, by the table
//                                           manager)
//   delete <row number>  ok
//   walk                 <row numbers a First/Next walk of a new cursor
//                        visits, separated by blanks>
// The commands below use one cursor of the helper, made on first use:
//   settings <retries> <wait> <optimistic 0|1> <detect 0|1>   ok
//   goto <row number>    ok <row number reached>
//   find <key>           ok 1 <row number> | ok 0   (a First/Next scan)
//   lock                 ok   (the current row read, then read locked, as
//                              an edit begins)
//   lockrow              ok   (an explicit lock of the current row)
//   set <name>           ok   (Name of the row being edited)
//   post                 ok 1 | ok 0
//   cancel               ok
//   read                 ok <Name of the current row, refreshed>
//   append <key>         ok <row number> <ID>  (a new row through the
//                                              cursor)
//   digest               <rows> <SHA-1 of "VideoKey|ID|M3UFileID\n" per
//                        row of a First/Next walk, in its order>
//   session <folder>     ok   (a local session of its own on the
//                              configuration in folder, logged in as the
//                              administrator, "VideoList" of "Vostrel"
//                              opened as the helper's cursor)
//   sleeps               <count> <each retry sleep since the last ask>
// Retry sleeps are recorded and return at once; random draws take the top
// of their range, so the back-off sleeps are exact. It exits at the end of
// its input.
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "catalog/qrvcolumn.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "engine/qrvsession.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvrandom.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvtablemgr.h"
#include "tests/helpers/qrvrecordingclock.h"
#include "tests/helpers/qrvtoprandom.h"
#include "tests/session/qrvgenloop_world.h"
#include "tests/storage/qrvrowwrites_util.h"

using namespace qrv;
using namespace qrv::test;

namespace {

// The helper's cursor and the row it edits.
struct CursorState {
  TQRVCursor* Cursor = nullptr;
  // The storage fixture's cursor is the helper's own; a session's belongs
  // to its database.
  std::unique_ptr<TQRVLocalCursor> Owned;
  std::unique_ptr<TQRVCursorRow> Row;

  int32_t Pos(const std::u16string& Name) const {
    return static_cast<TQRVColumn*>(Cursor->Columns().FindByName(Name, true))->Position();
  }
  std::u16string Text(TQRVCursorRow& R, const std::u16string& Name) const {
    return R.Values().Items(Pos(Name))->AsString();
  }
  std::unique_ptr<TQRVCursorRow> Current() const {
    auto R = Cursor->CreateRow(false);
    Cursor->GetCurrentRow(*R, false);
    return R;
  }
};

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  RecordingClock Clock;
  TQRVScopedClockSource ClockScope(&Clock);
  ScopedTopRandom Random;
  std::unique_ptr<StorageFixture> Fixture;
  TQRVTableManager* Manager = nullptr;
  CursorState S;
  std::unique_ptr<TQRVEngineManager> Engine;
  std::unique_ptr<GenLoopSession> Session;
  TQRVSessionManager* Settings = nullptr;
  const auto Need = [&] {
    if (S.Cursor != nullptr) return;
    if (!Fixture) throw std::logic_error("nothing open");
    S.Owned = std::make_unique<TQRVLocalCursor>(&OpenTable(*Fixture, Fixture->VideoList()), u"Helper", false, false);
    S.Owned->MapDefaultTableColumns();
    S.Cursor = S.Owned.get();
  };
  const auto CloseSession = [&] {
    S.Row.reset();
    S.Cursor = nullptr;
    Session.reset();
    if (Engine) Engine->Close();
    Engine.reset();
  };
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Cmd;
    In >> Cmd;
    std::string Reply;
    try {
      if (Cmd == "open") {
        std::string Folder;
        std::getline(In >> std::ws, Folder);
        StorageFixtureOptions Options;
        Options.Build = false;
        Fixture = std::make_unique<StorageFixture>(platform::Utf8ToUtf16(Folder), Options);
        Manager = &OpenTable(*Fixture, Fixture->VideoList());
        Settings = &Fixture->Session();
        Reply = "ok";
      } else if (Cmd == "session") {
        std::string Folder;
        std::getline(In >> std::ws, Folder);
        CloseSession();
        Engine = Create<TQRVEngineManager>();
        Engine->Settings()->SetConfigPath(platform::Utf8ToUtf16(Folder));
        Session = std::make_unique<GenLoopSession>(Engine.get(), u"Helper");
        S.Cursor = &Session->OpenTable();
        Settings = &Session->Session();
        Reply = "ok";
      } else if (Cmd == "insert") {
        std::string Key;
        In >> Key;
        Reply = "ok " + std::to_string(InsertVideoKey(*Manager, platform::Utf8ToUtf16(Key)).Number);
      } else if (Cmd == "delete") {
        int32_t Number = 0;
        In >> Number;
        StoredRow(*Manager, Number).Delete(*Manager);
        Reply = "ok";
      } else if (Cmd == "walk") {
        TQRVLocalCursor Cursor(&OpenTable(*Fixture, Fixture->VideoList()), u"Walk", true, false);
        for (Cursor.First(); !Cursor.EoF(); Cursor.Next()) {
          if (!Reply.empty()) Reply += ' ';
          Reply += std::to_string(Cursor.RowNumber());
        }
      } else if (Cmd == "settings") {
        int32_t Retries = 0, Wait = 0, Optimistic = 0, Detect = 0;
        In >> Retries >> Wait >> Optimistic >> Detect;
        if (Settings == nullptr) throw std::logic_error("nothing open");
        Settings->SetRowLockRetries(Retries);
        Settings->SetRowLockWait(Wait);
        Settings->SetRowLockProtocol(Optimistic != 0 ? rpOptimistic : rpPessimistic);
        Settings->SetDetectRowChanges(Detect != 0);
        Reply = "ok";
      } else if (Cmd == "goto") {
        int32_t Number = 0;
        In >> Number;
        Need();
        S.Cursor->SetRowNumber(Number);
        Reply = "ok " + std::to_string(S.Cursor->RowNumber());
      } else if (Cmd == "find") {
        std::string Key;
        In >> Key;
        Need();
        Reply = "ok 0";
        for (S.Cursor->First(); !S.Cursor->EoF(); S.Cursor->Next()) {
          auto R = S.Current();
          if (R->Status() == 0 && platform::Utf16ToUtf8(S.Text(*R, u"VideoKey")) == Key) {
            Reply = "ok 1 " + std::to_string(R->Number());
            break;
          }
        }
      } else if (Cmd == "lock") {
        Need();
        S.Row = S.Current();
        S.Cursor->GetCurrentRow(*S.Row, true);
        Reply = "ok";
      } else if (Cmd == "lockrow") {
        Need();
        auto R = S.Current();
        S.Cursor->LockRow(*R, 0, 0);
        Reply = "ok";
      } else if (Cmd == "set") {
        std::string Name;
        std::getline(In >> std::ws, Name);
        if (!S.Row) throw std::logic_error("no row being edited");
        S.Row->Values().Items(S.Pos(u"Name"))->SetAsString(platform::Utf8ToUtf16(Name));
        Reply = "ok";
      } else if (Cmd == "post") {
        if (!S.Row) throw std::logic_error("no row being edited");
        Reply = S.Cursor->Update(*S.Row) ? "ok 1" : "ok 0";
      } else if (Cmd == "cancel") {
        if (S.Row) S.Cursor->Cancel(*S.Row);
        S.Row.reset();
        Reply = "ok";
      } else if (Cmd == "read") {
        Need();
        S.Cursor->Refresh();
        auto R = S.Current();
        Reply = "ok " + platform::Utf16ToUtf8(S.Text(*R, u"Name"));
      } else if (Cmd == "append") {
        std::string Key;
        In >> Key;
        Need();
        auto R = S.Cursor->CreateRow(false);
        S.Cursor->InitializeRow(*R);
        R->Values().Items(S.Pos(u"VideoKey"))->SetAsString(platform::Utf8ToUtf16(Key));
        R->Values().Items(S.Pos(u"Name"))->SetAsString(u"Video " + platform::Utf8ToUtf16(Key));
        S.Cursor->Insert(*R);
        Reply = "ok " + std::to_string(R->Number()) + " " + platform::Utf16ToUtf8(S.Text(*R, u"ID"));
      } else if (Cmd == "digest") {
        Need();
        Reply = GenLoopWalkDigest(*S.Cursor);
      } else if (Cmd == "sleeps") {
        const std::vector<uint32_t> Sleeps = Clock.Sleeps();
        Clock.Clear();
        Reply = std::to_string(Sleeps.size());
        for (uint32_t Ms : Sleeps) Reply += " " + std::to_string(Ms);
      } else {
        Reply = "err 0 unknown command";
      }
    } catch (const EQRVException& E) {
      Reply = "err " + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
    } catch (const std::exception& E) {
      Reply = std::string("err 0 ") + E.what();
    }
    std::cout << Reply << '\n' << std::flush;
  }
  CloseSession();
  S.Owned.reset();
  if (Fixture) CloseTables(*Fixture);
  return 0;
}
