// A second process for the table-file tests: it opens a table file of the
// tests' own kind on disk and changes it, answering one line per command
// read from standard input:
//   open <directory>        ok | err <message>   (creates the file when missing)
//   write <number> <stamp>  ok | err <message>   (buffer <number>, appended when it
//                                                 is the next one, gets <stamp> at
//                                                 byte 100; then a flush)
//   crash <number>          (changes buffer <number> and dies by SIGKILL right after
//                           the flush has stored the header's Writing byte as 1)
// It exits at the end of its input.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/qrvenginemgr.h"
#include "foundation/qrvosfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "tests/storage/qrvtablefile_testowner.h"

namespace {

using namespace qrv;

// Armed, a disk file dies by SIGKILL right after a write that stores the
// header's Writing byte as 1.
bool CrashOnMark = false;

class CrashingFile : public TQRVOSFile {
 public:
  using TQRVOSFile::TQRVOSFile;
  using TQRVOSFile::Write;
  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override {
    FPos = TQRVOSFile::Seek(Offset, Origin);
    return FPos;
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    const int32_t Result = TQRVOSFile::Write(Buffer, Count);
    const int64_t At = 53 - FPos;
    if (CrashOnMark && At >= 0 && At < Count && static_cast<const uint8_t*>(Buffer)[At] == 1) kill(getpid(), SIGKILL);
    if (Result > 0) FPos += Result;
    return Result;
  }

 private:
  int64_t FPos = 0;
};

class CrashingFileManager : public TQRVEngineOSFileManager {
 public:
  using TQRVEngineOSFileManager::TQRVEngineOSFileManager;
  std::unique_ptr<TQRVFile> CreateFileObject() override { return std::make_unique<CrashingFile>(this); }
};

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::unique_ptr<test::TestTableOwner> Owner;
  std::unique_ptr<CrashingFileManager> Files;
  std::unique_ptr<test::TestFile> File;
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
        TQRVEngineManager* Engine = Owner->Engine.Engine.get();
        Files = std::make_unique<CrashingFileManager>(Engine->Environment(), Engine);
        Owner->Files = Files.get();
        File = std::make_unique<test::TestFile>(Owner.get());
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
        CrashOnMark = Cmd == "crash";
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
