// The engine's exceptions and its one message formatter.
//
// qrv::Exception is the plain exception (container misuse, platform
// failures). EQRVException carries a numbered engine error: its Message
// is "Vantrel Error #<code> " followed by the bare message for codes 1 to
// 9999, and the bare message alone for any other code. Wrappers that add
// context nest the caught ErrorMsg() and keep its ErrorCode().
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

class Exception : public std::exception {
 public:
  explicit Exception(std::u16string Message);
  const std::u16string& Message() const noexcept { return FMessage; }
  // The message in UTF-8.
  const char* what() const noexcept override { return FWhat.c_str(); }

 protected:
  void SetMessage(std::u16string Message);

 private:
  std::u16string FMessage;
  std::string FWhat;
};

class EQRVException : public Exception {
 public:
  EQRVException(int32_t Code, std::u16string Msg, int32_t Line = 0, int32_t Column = 0);
  int32_t ErrorCode() const noexcept { return FErrorCode; }
  const std::u16string& ErrorMsg() const noexcept { return FErrorMsg; }
  int32_t ErrorLine() const noexcept { return FErrorLine; }
  int32_t ErrorColumn() const noexcept { return FErrorColumn; }

 private:
  int32_t FErrorCode = 0;
  std::u16string FErrorMsg;
  int32_t FErrorLine = 0;
  int32_t FErrorColumn = 0;
};

// The silent abort: unwinds an operation without reporting an error.
class EQRVAbortException : public Exception {
 public:
  explicit EQRVAbortException(std::u16string Msg) : Exception(std::move(Msg)) {}
};

// Failure of a text conversion routine.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Fills each "%s" or "%S" with the next argument in turn. Nothing else is
// a specifier and there is no escape: "%d", "%%" and a trailing "%" stay
// as written. Inserted text is never rescanned; extra arguments are
// ignored; a placeholder with no argument left stays as written.
std::u16string FormatMsg(std::u16string_view Format, std::span<const std::u16string> Args);
std::u16string FormatMsg(std::u16string_view Format, std::initializer_list<std::u16string_view> Args);

}  // namespace qrv
