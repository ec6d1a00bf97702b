// The exception every component raises in place of an engine exception,
// and the one routine that converts at every component entry point.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/qrvhost_error.h"

namespace qrv {

class EQRVException;

// An engine error as the host framework sees it: a dataset error that keeps
// the engine's code, bare message, line and column. Message is the engine
// exception's full message ("Vantrel Error #501 ...").
class EQRVError : public host::EDatabaseError {
 public:
  // Code 9999 for anything that is not an engine error.
  static constexpr int32_t OtherErrorCode = 9999;

  explicit EQRVError(const EQRVException& E);
  // A non-engine exception: code 9999, ErrorMsg = Message, no position.
  explicit EQRVError(std::u16string Message);

  int32_t ErrorCode() const noexcept { return FErrorCode; }
  const std::u16string& ErrorMsg() const noexcept { return FErrorMsg; }
  int32_t ErrorLine() const noexcept { return FErrorLine; }
  int32_t ErrorColumn() const noexcept { return FErrorColumn; }

 private:
  int32_t FErrorCode = OtherErrorCode;
  std::u16string FErrorMsg;
  int32_t FErrorLine = 0;
  int32_t FErrorColumn = 0;
};

// Re-raises E as a component error: an engine error becomes EQRVError with
// its code and position, the engine's abort the host's silent abort, any
// other std::exception EQRVError 9999 with its text. Host exceptions
// (EQRVError among them) pass unchanged, so an error converted further in
// keeps its code at the next entry point. Call it from a catch (...).
[[noreturn]] void RaiseComponentError(std::exception_ptr E = std::current_exception());

}  // namespace qrv
