// The host framework's exceptions. Host stand-ins raise these, never the
// engine's qrv::Exception: like the real frameworks they know nothing of
// the engine that runs on top of them. The component layer adds its own
// classes (dataset errors and the like) beside these.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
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

// ---------------------------------------------------------------------------
// Messages of the host framework: those its stand-ins raise, and the
// dataset messages that the components raise as the framework's errors.

inline constexpr std::u16string_view SListIndexError = u"List index out of bounds (%s)";
inline constexpr std::u16string_view SOperationAborted = u"Operation aborted";
inline constexpr std::u16string_view SAbstractError = u"Abstract Error";
inline constexpr std::u16string_view SBitsIndexError = u"Bits index out of range";
inline constexpr std::u16string_view SParamNotFound = u"Parameter '%s' not found";
inline constexpr std::u16string_view SNotEditing = u"Dataset not in edit or insert mode";
inline constexpr std::u16string_view SFieldReadOnly = u"Field '%s' cannot be modified";
inline constexpr std::u16string_view SCircularDataLink = u"Circular datalinks are not allowed";
inline constexpr std::u16string_view SNoIndexActive = u"No index currently active";
inline constexpr std::u16string_view SFieldIndexError = u"Field index out of range";
inline constexpr std::u16string_view SIndexFieldMissing = u"Cannot access index field '%s'";
inline constexpr std::u16string_view SDataSetClosed = u"Cannot perform this operation on a closed dataset";
inline constexpr std::u16string_view SDataSetOpen = u"Cannot perform this operation on an open dataset";
inline constexpr std::u16string_view SDataSetReadOnly = u"Cannot modify a read-only dataset";
inline constexpr std::u16string_view SDataSetEmpty = u"Cannot perform this operation on an empty dataset";
inline constexpr std::u16string_view SRecordNotFound = u"Record not found";
inline constexpr std::u16string_view SFieldNotFound = u"Field '%s' not found";
inline constexpr std::u16string_view SFieldRequired = u"Field '%s' must have a value";
inline constexpr std::u16string_view SFieldTypeMismatch = u"Type mismatch for field '%s'";
inline constexpr std::u16string_view SFieldAccessError = u"Cannot access field '%s' as type %s";
inline constexpr std::u16string_view SFieldValueTooLong = u"Value too long for field '%s' (at most %s)";
inline constexpr std::u16string_view SFieldRangeError = u"%s is not a valid value for field '%s'";
inline constexpr std::u16string_view SFieldNoDataSet = u"Field '%s' has no dataset";
inline constexpr std::u16string_view SIndexNotFound = u"Index '%s' not found";
inline constexpr std::u16string_view SNoIndexForFields = u"No index for fields '%s'";
// Text that does not convert (EConvertError).
inline constexpr std::u16string_view SInvalidInteger = u"'%s' is not a valid integer value";
inline constexpr std::u16string_view SInvalidFloat = u"'%s' is not a valid floating point value";
inline constexpr std::u16string_view SInvalidBoolean = u"'%s' is not a valid boolean value";
inline constexpr std::u16string_view SInvalidDate = u"'%s' is not a valid date";
inline constexpr std::u16string_view SInvalidTime = u"'%s' is not a valid time";
inline constexpr std::u16string_view SInvalidDateTime = u"'%s' is not a valid date and time";

// Form reader: the reason, then the line number and the line's text.
inline constexpr std::u16string_view SReadErrorAt = u"%s (line %s: %s)";
inline constexpr std::u16string_view SReadSyntaxError = u"Syntax error";
inline constexpr std::u16string_view SReadUnterminatedString = u"Unterminated string";
inline constexpr std::u16string_view SReadInvalidCharCode = u"Invalid character code";
inline constexpr std::u16string_view SReadObjectExpected = u"'object' expected";
inline constexpr std::u16string_view SReadEndExpected = u"'end' expected";
inline constexpr std::u16string_view SReadNestedTooDeeply = u"Objects nested too deeply";
inline constexpr std::u16string_view SReadClassMismatch = u"The form is of class %s, not of the root's class";
inline constexpr std::u16string_view SReadClassNotFound = u"Class %s not found";
inline constexpr std::u16string_view SReadFieldClassMismatch = u"Field %s cannot hold a component of class %s";
inline constexpr std::u16string_view SReadUnknownProperty = u"Property %s does not exist";
inline constexpr std::u16string_view SReadInvalidValue = u"Invalid property value";
inline constexpr std::u16string_view SReadUnknownIdent = u"Unknown identifier %s";
inline constexpr std::u16string_view SReadUnknownMethod = u"Method %s not found";
inline constexpr std::u16string_view SReadUnknownComponent = u"Component %s not found";

// Fills each "%s" with the next argument; nothing else is a specifier.
// Host code cannot use the engine's FormatMsg.
inline std::u16string HostFormat(std::u16string_view Format, std::initializer_list<std::u16string_view> Args) {
  std::u16string Result;
  auto Arg = Args.begin();
  for (size_t I = 0; I < Format.size(); ++I) {
    if (Format[I] == u'%' && I + 1 < Format.size() && Format[I + 1] == u's' && Arg != Args.end()) {
      Result += *Arg++;
      ++I;
    } else {
      Result += Format[I];
    }
  }
  return Result;
}

// ---------------------------------------------------------------------------
// Exceptions of the host framework's component and dataset layers.

// The silent abort: unwinds an operation; the application's exception
// handler never reports it.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};
[[noreturn]] inline void Abort() { throw EAbort(std::u16string(SOperationAborted)); }

// A dataset error; the message is exactly the one given.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};
[[noreturn]] inline void DatabaseError(std::u16string Message) { throw EDatabaseError(std::move(Message)); }

// A failed conversion of text to a value.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A call of a method that the class leaves to its descendants.
class EAbstractError : public Exception {
 public:
  using Exception::Exception;
};
[[noreturn]] inline void AbstractError() { throw EAbstractError(std::u16string(SAbstractError)); }

// The failure of one cached or provider update: the error code of the
// failing operation, that of the update error before it (0 without one),
// and the exception it stands for.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(std::u16string Message, int32_t ErrorCode, int32_t PreviousError, std::exception_ptr OriginalException)
      : EDatabaseError(std::move(Message)),
        FErrorCode(ErrorCode),
        FPreviousError(PreviousError),
        FOriginalException(std::move(OriginalException)) {}
  int32_t ErrorCode() const noexcept { return FErrorCode; }
  int32_t PreviousError() const noexcept { return FPreviousError; }
  const std::exception_ptr& OriginalException() const noexcept { return FOriginalException; }

 private:
  int32_t FErrorCode = 0;
  int32_t FPreviousError = 0;
  std::exception_ptr FOriginalException;
};

// An index outside a bit set.
class EBitsError : public Exception {
 public:
  using Exception::Exception;
};

// A form description that cannot be read; Line is 1-based, LineText the
// line as written (trimmed).
class EReadError : public Exception {
 public:
  EReadError(std::u16string Message, int32_t Line, std::u16string LineText)
      : Exception(std::move(Message)), FLine(Line), FLineText(std::move(LineText)) {}
  int32_t Line() const noexcept { return FLine; }
  const std::u16string& LineText() const noexcept { return FLineText; }

 private:
  int32_t FLine = 0;
  std::u16string FLineText;
};

}  // namespace qrv::host
