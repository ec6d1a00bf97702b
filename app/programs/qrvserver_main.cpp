// The database server program: the engine in the server role on one
// configuration, until SIGINT or SIGTERM.
#include <cstdio>
#include <string>
#include <vector>

#include "app/qrvapp_msgs.h"
#include "app/qrvapp_program.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvplatform_text.h"

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  qrv::TServerOptions Options;
  std::u16string Error;
  if (!qrv::ParseServerArguments(Args, Options, Error)) {
    const std::u16string Usage = qrv::host::HostFormat(qrv::SServerUsage, {u"vantrel_server"});
    std::fprintf(stderr, "%s\n%s\n", qrv::platform::Utf16ToUtf8(Error).c_str(),
                 qrv::platform::Utf16ToUtf8(Usage).c_str());
    return 2;
  }
  return qrv::RunServerProgram(Options);
}
