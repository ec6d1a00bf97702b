// The command loop of the helper programs: one command per line on
// standard input, one reply line on standard output. A handler gets the
// command word and the rest of the line and sets the reply ("ok" unless it
// says otherwise); an engine error answers "err <code> <message>", any
// other failure "err 0 <what>".
#pragma once

#include <exception>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"

namespace qrv::test {

template <class Handler>
void RunCommandLoop(Handler&& Handle) {
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Cmd;
    In >> Cmd;
    std::string Reply = "ok";
    try {
      Handle(Cmd, In, Reply);
    } catch (const EQRVException& E) {
      Reply = "err " + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
    } catch (const std::exception& E) {
      Reply = std::string("err 0 ") + E.what();
    }
    std::cout << Reply << std::endl;
  }
}

}  // namespace qrv::test
