// A second process for the file-lock tests. It opens its own descriptors
// through the platform layer and answers one line per command read from
// standard input:
//   open shared|exclusive <path>     ok | err <errno>
//   create shared|exclusive <path>   ok | err <errno>
//   lock <offset> <length>           ok | refused | err <errno>
//   unlock <offset> <length>         ok | err <errno>
//   read <offset> <count>            ok <bytes as text> | err <errno>
//   write <offset> <text>            ok | err <errno>
//   truncate <size>                  ok | err <errno>
//   close                            ok
// It exits at the end of its input.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/qrvplatform_file.h"
#include "platform/qrvplatform_text.h"

using namespace qrv::platform;

int main() {
  std::ios::sync_with_stdio(false);
  FileHandle Handle = InvalidFileHandle;
  bool ReadOnly = false;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Cmd;
    In >> Cmd;
    std::string Reply;
    if (Cmd == "open" || Cmd == "create") {
      std::string Mode, Path;
      In >> Mode;
      std::getline(In >> std::ws, Path);
      OpenedFile F;
      const std::u16string P = Utf8ToUtf16(Path);
      int Rc = Cmd == "open" ? OpenExistingFile(P, Mode == "exclusive", F) : CreateOrReplaceFile(P, Mode == "exclusive", F);
      if (Rc == 0) {
        if (Handle != InvalidFileHandle) CloseFile(Handle);
        Handle = F.Handle;
        ReadOnly = F.ReadOnly;
        Reply = "ok";
      } else {
        Reply = "err " + std::to_string(Rc);
      }
    } else if (Cmd == "lock" || Cmd == "unlock") {
      long long Offset = 0, Length = 0;
      In >> Offset >> Length;
      int Rc = Cmd == "lock" ? LockRange(Handle, Offset, Length, ReadOnly) : UnlockRange(Handle, Offset, Length);
      Reply = Rc == 0 ? "ok" : Rc == EAGAIN ? "refused" : "err " + std::to_string(Rc);
    } else if (Cmd == "read") {
      long long Offset = 0, Count = 0;
      In >> Offset >> Count;
      std::string Buffer(static_cast<size_t>(Count > 0 ? Count : 0), '\0');
      int Error = 0;
      int64_t N = ReadAt(Handle, Offset, Buffer.data(), Count, Error);
      Reply = N < 0 ? "err " + std::to_string(Error) : "ok " + Buffer.substr(0, static_cast<size_t>(N));
    } else if (Cmd == "write") {
      long long Offset = 0;
      std::string Text;
      In >> Offset >> Text;
      int Error = 0;
      int64_t N = WriteAt(Handle, Offset, Text.data(), static_cast<int64_t>(Text.size()), Error);
      Reply = N < 0 ? "err " + std::to_string(Error) : "ok";
    } else if (Cmd == "truncate") {
      long long Size = 0;
      In >> Size;
      int Rc = SetHandleSize(Handle, Size);
      Reply = Rc == 0 ? "ok" : "err " + std::to_string(Rc);
    } else if (Cmd == "close") {
      if (Handle != InvalidFileHandle) CloseFile(Handle);
      Handle = InvalidFileHandle;
      Reply = "ok";
    } else {
      Reply = "err unknown command";
    }
    std::cout << Reply << std::endl;
  }
  if (Handle != InvalidFileHandle) CloseFile(Handle);
  return 0;
}
