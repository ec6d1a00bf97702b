// What the engine asks of the operating system about its surroundings:
// names, directories, ids, error texts and the kernel version. Texts come
// back as UTF-8 from the OS and are handed on as UTF-16.
#pragma once

#include <cstdint>
#include <string>

namespace qrv::platform {

std::u16string CurrentDirectoryPath();
// $TMPDIR or "/tmp/", always with a trailing "/".
std::u16string TempDirectoryPath();
// Per-user data ($XDG_DATA_HOME or ~/.local/share), machine-wide data
// ("/var/lib") and documents ($XDG_DOCUMENTS_DIR or the home directory).
std::u16string UserDataDirectoryPath();
std::u16string CommonDataDirectoryPath();
std::u16string DocumentsDirectoryPath();
// The running program's file.
std::u16string ModuleFilePath();
// The host name up to its first "." and at most 15 characters.
std::u16string HostComputerName();
// The effective user's login name; empty when it has none.
std::u16string LoginUserName();
uint32_t CurrentProcessId();
uint32_t CurrentThreadId();
// The calling thread's last OS error (errno).
int32_t LastOSError();
// The OS's text for an error code.
std::u16string OSErrorText(int32_t Code);
// The kernel release's major and minor numbers (0, 0 when unknown).
void KernelVersion(int32_t& Major, int32_t& Minor);

// A program that serves until it is told to stop blocks SIGINT and SIGTERM
// before it starts any thread (threads inherit the mask, so no thread is
// interrupted by them), then waits for one of them; the wait returns the
// signal's number.
void BlockTerminationSignals();
int32_t WaitForTerminationSignal();

}  // namespace qrv::platform
