// The load generator program: a window with Start and Cancel whose runs
// write keyed inserts and updates into table VideoList of database
// Vostrel. Without a display, or with --headless, it runs headless.
#include <cstdio>
#include <string>
#include <vector>

#include "app/qrvapp_msgs.h"
#include "app/qrvapp_program.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_gui.h"
#include "platform/qrvplatform_text.h"

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  qrv::TGeneratorOptions Options;
  std::u16string Error;
  if (!qrv::ParseGeneratorArguments(Args, Options, Error)) {
    const std::u16string Usage = qrv::host::HostFormat(qrv::SGenUsage, {u"vantrel_generator"});
    std::fprintf(stderr, "%s\n%s\n", qrv::platform::Utf16ToUtf8(Error).c_str(),
                 qrv::platform::Utf16ToUtf8(Usage).c_str());
    return 2;
  }
#ifdef VANTREL_HAVE_FLTK
  return qrv::RunGeneratorProgram(Options, &qrv::host::CreateFltkBackend);
#else
  return qrv::RunGeneratorProgram(Options, nullptr);
#endif
}
