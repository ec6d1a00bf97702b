// A second process for the table-file tests: it opens a table file of the
// tests' own kind on disk and changes it, answering one line per command
// read from standard input:
//   open <directory>        ok | err <message>   (creates the file when missing)
//   write <number> <stamp>  ok | err <message>   (buffer <number>, appended when it
//                                                 is the next one, gets <stamp> at
//                                                 byte 100; then a flush)
//   crash <number>          (changes buffer <number> and dies by SIGKILL right after
//                           the flush has stored the header with Writing = 1)
// It exits at the end of its input.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/qrvplatform_text.h"
#include "tests/storage/qrvtablefile_testowner.h"

namespace {

class CrashingFile : public qrv::test::TestFile {
 public:
  using TestFile::TestFile;
  bool CrashOnFlush = false;
  void FlushBuffers() override {
    if (CrashOnFlush) kill(getpid(), SIGKILL);
    TestFile::FlushBuffers();
  }
};

}  // namespace

int main() {
  using namespace qrv;
  std::ios::sync_with_stdio(false);
  std::unique_ptr<test::TestTableOwner> Owner;
  std::unique_ptr<CrashingFile> File;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Cmd;
    In >> Cmd;
    std::string Reply = "ok";
    try {
      if (Cmd == "open") {
        std::string Dir;
        std::getline(In >> std::ws, Dir);
        File.reset();
        Owner = std::make_unique<test::TestTableOwner>(platform::Utf8ToUtf16(Dir));
        File = std::make_unique<CrashingFile>(Owner.get());
        File->CreateAndOpen();
      } else if (Cmd == "write" || Cmd == "crash") {
        int32_t Number = 0;
        int32_t Stamp = 0;
        In >> Number >> Stamp;
        TQRVTableFileBuffer* B = File->GetBufferOrRaise(Number, false, 0, 0, Number == File->NextNumber());
        B->BufferStream().SetPosition(100);
        B->BufferStream().WriteInteger(Stamp);
        B->SetModified(true);
        File->ReleaseBuffer(B);
        File->CrashOnFlush = Cmd == "crash";
        File->FlushHeader(true);
      } else {
        Reply = "err unknown command";
      }
    } catch (const std::exception& E) {
      Reply = std::string("err ") + E.what();
    }
    std::cout << Reply << std::endl;
  }
  return 0;
}
