// A session of a second process for the catalog-file tests. It keeps the
// record catalog of the database "Vostrel" (tests/helpers/qrvobjfilemgrs.h)
// in <folder>/QRVDatabase.QRVCat under <folder>/QRVDatabase.QRVLck and
// answers one line per command read from standard input:
//   open <folder> <charset> <encrypted 0|1>   ok | err <code> <message>
//   beginread | endread | beginupdate | endupdate | cancelupdate
//                                              ok | err <code> <message>
//   set <text>                                 ok   (payload, in an update)
//   get                                        <payload text>
//   loads                                      <number of loads of the root>
//   counter                                    <update counter held>
//   readonly                                   1 | 0
//   sleeps                                     <retry sleeps since the last ask>
// Retry sleeps return at once. It exits at the end of its input.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/qrverror.h"
#include "foundation/qrvosfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "qrvcommandloop.h"
#include "qrvobjfilemgrs.h"
#include "qrvrecordingclock.h"

using namespace qrv;

int main() {
  std::ios::sync_with_stdio(false);
  test::RecordingClock Clock;
  TQRVScopedClockSource ClockScope(&Clock);
  TQRVOSFileManager Files;
  std::unique_ptr<test::RecordCatalogSession> Session;
  test::RunCommandLoop([&](const std::string& Cmd, std::istringstream& In, std::string& Reply) {
    if (Cmd == "open") {
      std::string Folder;
      int32_t CharSet = 0, Encrypted = 0;
      In >> Folder >> CharSet >> Encrypted;
      if (!Session)
        Session = std::make_unique<test::RecordCatalogSession>(&Files, platform::Utf8ToUtf16(Folder), CharSet,
                                                               Encrypted != 0);
      Session->Open();
    } else if (!Session) {
      Reply = "not open";
    } else if (Cmd == "beginread") {
      Session->Manager->BeginRead();
    } else if (Cmd == "endread") {
      Session->Manager->EndRead();
    } else if (Cmd == "beginupdate") {
      Session->Manager->BeginUpdate();
    } else if (Cmd == "endupdate") {
      Session->Manager->EndUpdate();
    } else if (Cmd == "cancelupdate") {
      Session->Manager->CancelUpdate();
    } else if (Cmd == "set") {
      std::string Text;
      In >> Text;
      Session->Catalog->SetPayload(TQRVBytes(Text.begin(), Text.end()));
    } else if (Cmd == "get") {
      const TQRVBytes& P = Session->Catalog->Payload();
      Reply = std::string(P.begin(), P.end());
    } else if (Cmd == "loads") {
      Reply = std::to_string(Session->Catalog->Loads);
    } else if (Cmd == "counter") {
      Reply = std::to_string(Session->Manager->UpdateCounter());
    } else if (Cmd == "readonly") {
      Reply = Session->Catalog->ReadOnly() ? "1" : "0";
    } else if (Cmd == "sleeps") {
      Reply = std::to_string(Clock.Count());
      Clock.Clear();
    } else {
      Reply = "unknown command";
    }
  });
  return 0;
}
