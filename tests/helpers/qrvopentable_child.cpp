// A local session of a second process for the OpenTable tests. It answers
// one line per command read from standard input:
//   open <config folder>                      ok | err <code> <message>
//     (a session logged in as the administrator, "Vostrel" opened shared)
//   table <name> <read-only 0|1> <exclusive 0|1>
//                                             ok <rows> | err <code> <message>
//     (OpenTable; the cursor stays open, its row count answered)
//   free                                      ok (every cursor freed)
// Retry sleeps return at once. It exits at the end of its input.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/qrvcursor.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvmanager.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "qrvcommandloop.h"
#include "qrvrecordingclock.h"
#include "session/qrvlocalsession.h"

using namespace qrv;

int main() {
  std::ios::sync_with_stdio(false);
  test::RecordingClock Clock;
  TQRVScopedClockSource ClockScope(&Clock);
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  TQRVLocalSessionManager* Session = nullptr;
  TQRVDatabaseManager* Database = nullptr;
  std::vector<TQRVCursor*> Cursors;
  test::RunCommandLoop([&](const std::string& Cmd, std::istringstream& In, std::string& Reply) {
    if (Cmd == "open") {
      std::string Folder;
      In >> Folder;
      Engine->Settings()->SetConfigPath(platform::Utf8ToUtf16(Folder));
      Session = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
      Session->Open(u"host:79", u"Helper", u"Session Helper");
      Session->Login(u"Administrator", u"KTVPrimary");
      Database = Session->OpenDatabase(u"Vostrel", ltShared);
    } else if (Database == nullptr) {
      Reply = "not open";
    } else if (Cmd == "table") {
      std::string Name;
      int32_t ReadOnly = 0, Exclusive = 0;
      In >> Name >> ReadOnly >> Exclusive;
      TQRVCursor* Cursor = Database->OpenTable(u"", platform::Utf8ToUtf16(Name), ReadOnly != 0, Exclusive != 0);
      Cursors.push_back(Cursor);
      Reply = "ok " + std::to_string(Cursor->RowCount());
    } else if (Cmd == "free") {
      for (TQRVCursor* Cursor : Cursors) delete Cursor;
      Cursors.clear();
    } else {
      Reply = "unknown command";
    }
  });
  for (TQRVCursor* Cursor : Cursors) delete Cursor;
  if (Session != nullptr) Session->Free();
  return 0;
}
