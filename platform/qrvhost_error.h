// The host framework's exceptions. Host stand-ins raise these, never the
// engine's qrv::Exception: like the real frameworks they know nothing of
// the engine that runs on top of them. The component layer adds its own
// classes (dataset errors and the like) beside these.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "platform/qrvplatform_text.h"

namespace qrv::host {

class Exception : public std::exception {
 public:
  explicit Exception(std::u16string Message)
      : FMessage(std::move(Message)), FWhat(platform::Utf16ToUtf8(FMessage)) {}
  const std::u16string& Message() const noexcept { return FMessage; }
  // The message in UTF-8.
  const char* what() const noexcept override { return FWhat.c_str(); }

 private:
  std::u16string FMessage;
  std::string FWhat;
};

// A variant read as a kind it cannot be converted to.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

// Misuse of a host list (an index outside the list).
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// Decimal text of an integer for host messages, which cannot use the
// engine's literal routines.
inline std::u16string HostIntToText(int64_t Value) {
  std::string S = std::to_string(Value);
  return std::u16string(S.begin(), S.end());
}

}  // namespace qrv::host
