// The set-up of the load generator: creates database Vostrel with table
// VideoList in the configuration beside the program, leaving what exists;
// with --repair it repairs the table instead.
#include <string>
#include <vector>

#include "app/FBugMain.h"
#include "app/qrvapp_msgs.h"
#include "app/qrvapp_program.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvplatform_env.h"

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  qrv::TSetupOptions Options;
  std::u16string Error;
  const bool Parsed = qrv::ParseSetupArguments(Args, Options, Error);
  const std::u16string Usage = qrv::host::HostFormat(
      qrv::SSetupUsage, {u"vantrel_setup", qrv::ExtractFileDir(qrv::platform::ModuleFilePath())});
  const int Answer = qrv::AnswerCommandLine(u"vantrel_setup", Usage, Parsed, Error, Options);
  if (Answer >= 0) return Answer;
  return qrv::RunSetupProgram({}, Options.Repair);
}
