// The load generator program: a window with Start and Cancel whose runs
// write keyed inserts and updates into table VideoList of database
// Vostrel. Without a display, or with --headless, it runs headless.
#include <string>
#include <vector>

#include "app/qrvapp_msgs.h"
#include "app/qrvapp_program.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_gui.h"

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  qrv::TGeneratorOptions Options;
  std::u16string Error;
  const bool Parsed = qrv::ParseGeneratorArguments(Args, Options, Error);
  const std::u16string Usage = qrv::host::HostFormat(qrv::SGenUsage, {u"vantrel_generator"});
  const int Answer = qrv::AnswerCommandLine(u"vantrel_generator", Usage, Parsed, Error, Options);
  if (Answer >= 0) return Answer;
#ifdef VANTREL_HAVE_FLTK
  return qrv::RunGeneratorProgram(Options, &qrv::host::CreateFltkBackend);
#else
  return qrv::RunGeneratorProgram(Options, nullptr);
#endif
}
