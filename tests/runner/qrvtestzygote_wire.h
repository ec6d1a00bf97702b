// What the test launcher and a test program's fork server say to each other
// over a Unix stream socket. Both ends are built from this tree together, so
// the format needs no version beyond a magic word that catches a stray peer.
//
// Launcher -> server: one Header (carrying the caller's stdin, stdout and
// stderr as SCM_RIGHTS), then Header::Bytes bytes of NUL-terminated
// strings: the working directory, then Args strings, then Env strings.
// Server -> launcher: a Reply of kind Started once the test's process exists,
// then one of kind Ended with its wait status. A launcher that sees the
// connection close before Started knows nothing ran and may run the test
// itself.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qrv::test::zygote {

inline constexpr std::uint32_t kMagic = 0x5A594754;  // "ZYGT"
inline constexpr int kPassedFds = 3;
// The option that turns a test program into a fork server:
// <program> --vantrel-zygote <socket path> <ready fd>
inline constexpr const char* kServeOption = "--vantrel-zygote";

struct Header {
  std::uint32_t Magic;
  std::uint32_t Umask;
  std::uint32_t Args;
  std::uint32_t Env;
  std::uint32_t Bytes;
  std::uint64_t IgnoredSignals;  // bit N-1: signal N, as a started process inherits them
  std::uint64_t BlockedSignals;
};

enum class ReplyKind : std::uint32_t { Started = 1, Ended = 2 };

struct Reply {
  ReplyKind Kind;
  std::int32_t Value;  // the test's pid, then its wait status
};

struct Request {
  mode_t Umask = 022;
  std::uint64_t IgnoredSignals = 0;
  std::uint64_t BlockedSignals = 0;
  std::string Cwd;
  std::vector<std::string> Args;
  std::vector<std::string> Env;
  int Fds[kPassedFds] = {-1, -1, -1};
};

inline bool WriteAll(int Fd, const void* Data, size_t Size) {
  const char* P = static_cast<const char*>(Data);
  while (Size > 0) {
    ssize_t N = ::send(Fd, P, Size, MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    P += N;
    Size -= static_cast<size_t>(N);
  }
  return true;
}

// False on end of stream or error before Size bytes arrived.
inline bool ReadAll(int Fd, void* Data, size_t Size) {
  char* P = static_cast<char*>(Data);
  while (Size > 0) {
    ssize_t N = ::read(Fd, P, Size);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    P += N;
    Size -= static_cast<size_t>(N);
  }
  return true;
}

// The message that carries a Header and, beside it, the passed descriptors.
struct HeaderMessage {
  explicit HeaderMessage(Header& H) : Io{&H, sizeof H} {
    Msg.msg_iov = &Io;
    Msg.msg_iovlen = 1;
    Msg.msg_control = Control;
    Msg.msg_controllen = sizeof Control;
  }
  HeaderMessage(const HeaderMessage&) = delete;
  HeaderMessage& operator=(const HeaderMessage&) = delete;
  iovec Io;
  alignas(cmsghdr) char Control[CMSG_SPACE(sizeof(int) * kPassedFds)] = {};
  msghdr Msg{};
};

inline bool SendRequest(int Sock, const Request& R) {
  std::string Body = R.Cwd;
  Body.push_back('\0');
  for (const auto& A : R.Args) Body.append(A).push_back('\0');
  for (const auto& E : R.Env) Body.append(E).push_back('\0');
  Header H{kMagic, static_cast<std::uint32_t>(R.Umask), static_cast<std::uint32_t>(R.Args.size()),
           static_cast<std::uint32_t>(R.Env.size()), static_cast<std::uint32_t>(Body.size()),
           R.IgnoredSignals, R.BlockedSignals};
  HeaderMessage M(H);
  msghdr& Msg = M.Msg;
  cmsghdr* C = CMSG_FIRSTHDR(&Msg);
  C->cmsg_level = SOL_SOCKET;
  C->cmsg_type = SCM_RIGHTS;
  C->cmsg_len = CMSG_LEN(sizeof(int) * kPassedFds);
  std::memcpy(CMSG_DATA(C), R.Fds, sizeof(int) * kPassedFds);
  ssize_t N;
  do {
    N = ::sendmsg(Sock, &Msg, MSG_NOSIGNAL);
  } while (N < 0 && errno == EINTR);
  if (N < 0) return false;
  const char* Rest = reinterpret_cast<const char*>(&H) + N;
  if (static_cast<size_t>(N) < sizeof H && !WriteAll(Sock, Rest, sizeof H - static_cast<size_t>(N)))
    return false;
  return WriteAll(Sock, Body.data(), Body.size());
}

// Takes ownership of the received descriptors in Out.Fds (closed again on
// failure).
inline bool ReceiveRequest(int Sock, Request& Out) {
  Header H{};
  HeaderMessage M(H);
  msghdr& Msg = M.Msg;
  ssize_t N;
  do {
    N = ::recvmsg(Sock, &Msg, MSG_CMSG_CLOEXEC);
  } while (N < 0 && errno == EINTR);
  if (N <= 0) return false;
  for (cmsghdr* C = CMSG_FIRSTHDR(&Msg); C != nullptr; C = CMSG_NXTHDR(&Msg, C)) {
    if (C->cmsg_level == SOL_SOCKET && C->cmsg_type == SCM_RIGHTS &&
        C->cmsg_len == CMSG_LEN(sizeof(int) * kPassedFds))
      std::memcpy(Out.Fds, CMSG_DATA(C), sizeof(int) * kPassedFds);
  }
  auto Fail = [&Out] {
    for (int& Fd : Out.Fds) {
      if (Fd >= 0) ::close(Fd);
      Fd = -1;
    }
    return false;
  };
  if ((Msg.msg_flags & MSG_CTRUNC) != 0 || Out.Fds[0] < 0) return Fail();
  if (static_cast<size_t>(N) < sizeof H &&
      !ReadAll(Sock, reinterpret_cast<char*>(&H) + N, sizeof H - static_cast<size_t>(N)))
    return Fail();
  // A request is a command line and an environment: far below this bound,
  // which keeps a confused peer from making the server allocate at will.
  if (H.Magic != kMagic || H.Bytes > (64u << 20)) return Fail();
  std::string Body(H.Bytes, '\0');
  if (!ReadAll(Sock, Body.data(), Body.size())) return Fail();
  std::vector<std::string> Strings;
  for (size_t Pos = 0; Pos < Body.size();) {
    size_t End = Body.find('\0', Pos);
    if (End == std::string::npos) return Fail();
    Strings.emplace_back(Body, Pos, End - Pos);
    Pos = End + 1;
  }
  if (Strings.size() != 1 + static_cast<size_t>(H.Args) + H.Env || H.Args == 0) return Fail();
  Out.Umask = static_cast<mode_t>(H.Umask);
  Out.IgnoredSignals = H.IgnoredSignals;
  Out.BlockedSignals = H.BlockedSignals;
  Out.Cwd = std::move(Strings[0]);
  Out.Args.assign(Strings.begin() + 1, Strings.begin() + 1 + H.Args);
  Out.Env.assign(Strings.begin() + 1 + H.Args, Strings.end());
  return true;
}

}  // namespace qrv::test::zygote
