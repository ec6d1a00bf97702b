// The set-up of the load generator: creates database Vostrel with table
// VideoList in the configuration beside the program, leaving what exists;
// with --repair it repairs the table instead.
#include <cstdio>
#include <string_view>

#include "app/qrvapp_msgs.h"
#include "app/qrvapp_program.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvplatform_text.h"

int main(int argc, char** argv) {
  const bool Repair = argc == 2 && std::string_view(argv[1]) == "--repair";
  if (argc > 1 && !Repair) {
    const std::u16string Usage = qrv::host::HostFormat(qrv::SSetupUsage, {u"vantrel_setup"});
    std::fprintf(stderr, "%s\n", qrv::platform::Utf16ToUtf8(Usage).c_str());
    return 2;
  }
  return qrv::RunSetupProgram({}, Repair);
}
