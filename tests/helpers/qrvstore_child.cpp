// A local session of a second process for the store tests. It answers one
// line per command read from standard input:
//   open <dir>                ok | err <code> <message>   (session, logged in
//                                                          as Administrator)
//   openstore <store>         ok | err ...   (OpenStore, shared)
//   closestore                ok | err ...
//   copy <from> <to> <kill> <limit>
//                             ok | err ...   (CopyFile in the open store,
//                                            every progress check reported;
//                                            kill > 0: the process dies by
//                                            SIGKILL at that report; limit
//                                            > 0: files may grow to that
//                                            many bytes during the copy)
//   close                     ok
// It exits at the end of its input.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvcreate.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocalsession.h"
#include "tests/helpers/qrvcommandloop.h"
#include "tests/helpers/qrvfilesizelimit.h"

using namespace qrv;

int main() {
  std::ios::sync_with_stdio(false);
  std::unique_ptr<TQRVEngineManager> Engine;
  TQRVLocalSessionManager* Session = nullptr;
  TQRVStoreManager* Store = nullptr;
  test::RunCommandLoop([&](const std::string& Cmd, std::istringstream& In, std::string& Reply) {
    if (Cmd == "open") {
      std::string Dir;
      std::getline(In >> std::ws, Dir);
      Engine = Create<TQRVEngineManager>();
      Engine->Settings()->SetConfigPath(platform::Utf8ToUtf16(Dir));
      Session = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
      Session->Open(u"child:" + platform::Utf8ToUtf16(std::to_string(getpid())), u"Child", u"");
      Session->Login(u"Administrator", u"KTVPrimary");
    } else if (Cmd == "openstore" && Session != nullptr) {
      std::string Name;
      In >> Name;
      Store = Session->OpenStore(platform::Utf8ToUtf16(Name), ltShared, false);
    } else if (Cmd == "closestore" && Session != nullptr) {
      Session->CloseStore(Store);
    } else if (Cmd == "copy" && Store != nullptr) {
      std::string From, To;
      int Kill = 0;
      long long Limit = 0;
      In >> From >> To >> Kill >> Limit;
      int Reports = 0;
      Session->SetProgressInterval(0);
      Session->SetOnProgress([&](int32_t, bool&) {
        if (Kill > 0 && ++Reports == Kill) ::raise(SIGKILL);
      });
      test::TFileSizeLimit Guard(static_cast<rlim_t>(Limit));
      Store->CopyFile(platform::Utf8ToUtf16(From), platform::Utf8ToUtf16(To));
    } else if (Cmd == "close") {
      if (Session != nullptr) Session->Free();
      Session = nullptr;
      Store = nullptr;
      Engine.reset();
    } else {
      Reply = "err 0 unknown command " + Cmd;
    }
  });
  if (Session != nullptr) Session->Free();
  return 0;
}
