#include "platform/qrvplatform_fileview.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace qrv::platform {

namespace {

// The range a copy of this thread is touching. Plain data without a
// constructor, so that the signal handler may read and write it.
struct TViewGuard {
  volatile uintptr_t Begin;
  volatile uintptr_t End;
  volatile sig_atomic_t Faulted;
};

thread_local TViewGuard Guard;

struct sigaction PreviousBusAction;
uintptr_t PageSize = 4096;
std::once_flag HandlerInstalled;

// A fault inside the copy of this thread: the page no longer has file
// bytes behind it. Private zeros take its place, so that the copy runs to
// its end, and the copy is marked failed. Any other fault goes to the
// handler that was there before us, or ends the process as it would have.
void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  const uintptr_t Address = reinterpret_cast<uintptr_t>(Info->si_addr);
  if (Guard.End != 0 && Address >= Guard.Begin && Address < Guard.End) {
    const uintptr_t Page = Address & ~(PageSize - 1);
    // The raw call: no library wrapper or interceptor runs in the handler.
    const long Result = ::syscall(SYS_mmap, Page, PageSize, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (Result != -1) {
      Guard.Faulted = 1;
      return;
    }
  }
  if (PreviousBusAction.sa_flags & SA_SIGINFO) {
    if (PreviousBusAction.sa_sigaction != nullptr) {
      PreviousBusAction.sa_sigaction(Signal, Info, Context);
      return;
    }
  } else if (PreviousBusAction.sa_handler != SIG_DFL && PreviousBusAction.sa_handler != SIG_IGN) {
    PreviousBusAction.sa_handler(Signal);
    return;
  }
  // The default action: returning repeats the access, which then ends the
  // process with the signal as if nobody had been listening.
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  ::sigaction(SIGBUS, &Default, nullptr);
}

void InstallHandler() {
  const long Size = ::sysconf(_SC_PAGESIZE);
  if (Size > 0) PageSize = static_cast<uintptr_t>(Size);
  struct sigaction Action {};
  Action.sa_sigaction = OnBusError;
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&Action.sa_mask);
  ::sigaction(SIGBUS, &Action, &PreviousBusAction);
}

bool InView(const FileView& View, int64_t Offset, int64_t Count) {
  return View.Base != nullptr && !View.Broken && Offset >= 0 && Count >= 0 && Offset <= View.Length &&
         Count <= View.Length - Offset;
}

// One guarded copy; True when no page of the view's range faulted.
bool GuardedCopy(void* Target, const void* Source, int64_t Count, const uint8_t* ViewBytes) {
  if (Count == 0) return true;
  Guard.Faulted = 0;
  Guard.Begin = reinterpret_cast<uintptr_t>(ViewBytes);
  Guard.End = reinterpret_cast<uintptr_t>(ViewBytes) + static_cast<uintptr_t>(Count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(Target, Source, static_cast<size_t>(Count));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Guard.End = 0;
  Guard.Begin = 0;
  return Guard.Faulted == 0;
}

// One guarded comparison of view bytes; Faulted tells apart a fault from
// a difference.
bool GuardedEqual(const uint8_t* ViewBytes, const void* Expected, int64_t Count, bool& Faulted) {
  Faulted = false;
  if (Count == 0) return true;
  Guard.Faulted = 0;
  Guard.Begin = reinterpret_cast<uintptr_t>(ViewBytes);
  Guard.End = reinterpret_cast<uintptr_t>(ViewBytes) + static_cast<uintptr_t>(Count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const bool Same = std::memcmp(ViewBytes, Expected, static_cast<size_t>(Count)) == 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Guard.End = 0;
  Guard.Begin = 0;
  Faulted = Guard.Faulted != 0;
  return Same;
}

}  // namespace

int MapFileView(FileHandle Handle, int64_t Length, bool Writable, FileView& View) {
  View = FileView{};
  if (Length <= 0) return EINVAL;
  std::call_once(HandlerInstalled, InstallHandler);
  const int64_t Rounded = (Length + static_cast<int64_t>(PageSize) - 1) & ~static_cast<int64_t>(PageSize - 1);
  void* Base = ::mmap(nullptr, static_cast<size_t>(Rounded), PROT_READ | (Writable ? PROT_WRITE : 0), MAP_SHARED,
                      Handle, 0);
  if (Base == MAP_FAILED) return errno;
  View.Base = static_cast<uint8_t*>(Base);
  View.Length = Rounded;
  View.Writable = Writable;
  return 0;
}

int UnmapFileView(FileView& View) {
  if (View.Base == nullptr) return 0;
  const int Rc = ::munmap(View.Base, static_cast<size_t>(View.Length)) == 0 ? 0 : errno;
  View = FileView{};
  return Rc;
}

bool ReadFromView(FileView& View, int64_t Offset, void* Buffer, int64_t Count) {
  if (!InView(View, Offset, Count)) return false;
  // Readers without a lock check a header after reading buffers, as a
  // sequence lock does: no later read may be served before this copy.
  struct FenceAfter {
    ~FenceAfter() { std::atomic_thread_fence(std::memory_order_acquire); }
  } Fence;
  if (GuardedCopy(Buffer, View.Base + Offset, Count, View.Base + Offset)) return true;
  View.Broken = true;
  return false;
}

bool ViewBytesEqual(FileView& View, int64_t Offset, const void* Expected, int64_t Count) {
  if (!InView(View, Offset, Count)) return false;
  struct FenceAfter {
    ~FenceAfter() { std::atomic_thread_fence(std::memory_order_acquire); }
  } Fence;
  bool Faulted = false;
  const bool Same = GuardedEqual(View.Base + Offset, Expected, Count, Faulted);
  if (!Faulted) return Same;
  View.Broken = true;
  return false;
}

bool WriteToView(FileView& View, int64_t Offset, const void* Buffer, int64_t Count) {
  if (!View.Writable || !InView(View, Offset, Count)) return false;
  // The writer's side of those checks: what it wrote before (a header
  // marked as being written) is seen before these bytes.
  std::atomic_thread_fence(std::memory_order_release);
  if (GuardedCopy(View.Base + Offset, Buffer, Count, View.Base + Offset)) return true;
  View.Broken = true;
  return false;
}

}  // namespace qrv::platform
