// A database server in a process of its own: the engine component in the
// server role, on a loopback port the system picks.
//   qrvcomps_server <config path> <character set 0|1>
// Prints "port <n>" once listening (or "err <code> <message>" and ends),
// then answers one line per command read from standard input:
//   sessions          <server sessions> <of them connected>
//   sweep             ok (one dead-session sweep)
//   drop <handle>     ok | gone (the session's connection is cut)
//   quit              ok, then the process ends with status 0
// It also ends at the end of its input.
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "clientserver/qrvserver.h"
#include "components/qrvcomps_engine.h"
#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "qrvcommandloop.h"

using namespace qrv;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cout << "err 0 usage: qrvcomps_server <config path> <character set>" << std::endl;
    return 2;
  }
  TQRVComponentsScope Scope;
  TQRVEngineInstance& I = RequireEngineInstance();
  try {
    I.SetEngineType(etServer);
    I.SetConfigPath(platform::Utf8ToUtf16(argv[1]));
    I.SetCharacterSet(std::atoi(argv[2]));
    I.SetServerAddress(u"127.0.0.1");
    I.SetServerPort(0);
    I.SetActive(true);
  } catch (const EQRVException& E) {
    std::cout << "err " << E.ErrorCode() << " " << platform::Utf16ToUtf8(E.ErrorMsg()) << std::endl;
    return 1;
  }
  auto* Server = dynamic_cast<TQRVServerEngineManager*>(I.Handle());
  std::cout << "port " << Server->ListeningPort() << std::endl;
  test::RunCommandLoop([&](const std::string& Cmd, std::istringstream& In, std::string& Reply) {
    if (Cmd == "sessions") {
      Reply = std::to_string(I.GetServerSessionCount()) + " " + std::to_string(I.GetServerConnectedSessionCount());
    } else if (Cmd == "sweep") {
      Server->CheckDeadSessions();
    } else if (Cmd == "drop") {
      int32_t Handle = 0;
      In >> Handle;
      if (!I.DisconnectServerSession(Handle)) Reply = "gone";
    } else if (Cmd == "quit") {
      I.SetActive(false);
      std::cout << "ok" << std::endl;
      std::exit(0);
    } else {
      Reply = "err 0 unknown command " + Cmd;
    }
  });
  I.SetActive(false);
  return 0;
}
