// A session of a second process for the event-log tests. It opens the
// event log of a configuration directory and answers one line per command
// read from standard input:
//   open <charset> <max size> <dir>   ok | err <code> <message>
//   append <count> <tag>              ok | err <code> <message>
//       appends <count> events whose Description is "<tag> <i>" and whose
//       SessionID is i, for i = 1 .. count
//   count                             <number of events read back>
//   close                             ok
// Lock retries wait for real: the other process holds the log's locks
// for the time of real file writes. It exits at the end of its input.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/qrverror.h"
#include "foundation/qrvosfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "qrvcommandloop.h"
#include "qrvlogsession.h"

using namespace qrv;

int main() {
  std::ios::sync_with_stdio(false);
  TQRVOSFileManager Files;
  std::unique_ptr<test::LogSession> Session;
  test::RunCommandLoop([&](const std::string& Cmd, std::istringstream& In, std::string& Reply) {
    if (Cmd == "open") {
      int32_t CharacterSet = 1, MaximumSize = 0;
      std::string Dir;
      In >> CharacterSet >> MaximumSize;
      std::getline(In >> std::ws, Dir);
      Session = std::make_unique<test::LogSession>(Files, platform::Utf8ToUtf16(Dir), CharacterSet);
      Session->Manager.SetMaximumFileSize(MaximumSize);
      Session->Manager.Open();
    } else if (Cmd == "append" && Session) {
      int32_t Count = 0;
      std::string Tag;
      In >> Count >> Tag;
      TQRVLogEvent Event(&Session->Manager);
      for (int32_t I = 1; I <= Count; ++I) {
        Event.SetDescription(platform::Utf8ToUtf16(Tag + " " + std::to_string(I)));
        Event.SetSessionID(I);
        Session->Manager.LogEvent(Event);
      }
    } else if (Cmd == "count" && Session) {
      TQRVLogEvent Event(&Session->Manager);
      int32_t Count = 0;
      Session->Manager.BeginRead();
      for (bool Found = Session->Manager.First(Event); Found; Found = Session->Manager.Next(Event)) ++Count;
      Session->Manager.EndRead();
      Reply = std::to_string(Count);
    } else if (Cmd == "close") {
      Session.reset();
    } else {
      Reply = "err 0 unknown command";
    }
  });
  return 0;
}
