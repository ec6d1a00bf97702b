// The database server program: the engine in the server role on one
// configuration, until SIGINT or SIGTERM.
#include <string>
#include <vector>

#include "app/qrvapp_msgs.h"
#include "app/qrvapp_program.h"
#include "platform/qrvhost_error.h"

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  qrv::TServerOptions Options;
  std::u16string Error;
  const bool Parsed = qrv::ParseServerArguments(Args, Options, Error);
  const std::u16string Usage = qrv::host::HostFormat(qrv::SServerUsage, {u"vantrel_server"});
  const int Answer = qrv::AnswerCommandLine(u"vantrel_server", Usage, Parsed, Error, Options);
  if (Answer >= 0) return Answer;
  return qrv::RunServerProgram(Options);
}
