/*
 * Builds the engine's exception messages. EQRVException puts the numbered-error prefix in front of
 * its message through WithPrefix. Both FormatMsg overloads share FormatWith, which walks the
 * format once and puts the arguments in place of "%s" or "%S" in order.
 */
#include "foundation/qrverror.h"

#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

Exception::Exception(std::u16string Message) { SetMessage(std::move(Message)); }

void Exception::SetMessage(std::u16string Message) {
  FMessage = std::move(Message);
  // FWhat is rebuilt with each message so that what() and Message() always agree.
  FWhat = platform::Utf16ToUtf8(FMessage);
}

namespace {

std::u16string WithPrefix(int32_t Code, const std::u16string& Msg) {
  // Codes outside 1 to 9999, 0 and negatives included, get no prefix; the prefix itself is built
  // with FormatMsg from MsgErrorPrefix.
  if (Code >= 1 && Code <= 9999) return FormatMsg(MsgErrorPrefix, {IntToText(Code)}) + Msg;
  return Msg;
}

template <class Get>
std::u16string FormatWith(std::u16string_view Format, size_t Count, Get Arg) {
  std::u16string Out;
  Out.reserve(Format.size() + 16 * Count);
  size_t I = 0;
  size_t Next = 0;
  while (I < Format.size()) {
    char16_t C = Format[I];
    // The I+1 check keeps a trailing "%" as written, and Next < Count keeps a placeholder that has
    // no argument left.
    if (C == u'%' && I + 1 < Format.size() && (Format[I + 1] == u's' || Format[I + 1] == u'S') &&
        Next < Count) {
      Out += Arg(Next++);
      I += 2;
    } else {
      Out += C;
      ++I;
    }
  }
  return Out;
}

}  // namespace

EQRVException::EQRVException(int32_t Code, std::u16string Msg, int32_t Line, int32_t Column)
    : Exception(WithPrefix(Code, Msg)),
      FErrorCode(Code),
      FErrorMsg(std::move(Msg)),
      FErrorLine(Line),
      FErrorColumn(Column) {}

std::u16string FormatMsg(std::u16string_view Format, std::span<const std::u16string> Args) {
  return FormatWith(Format, Args.size(), [&](size_t I) -> std::u16string_view { return Args[I]; });
}

std::u16string FormatMsg(std::u16string_view Format, std::initializer_list<std::u16string_view> Args) {
  return FormatWith(Format, Args.size(), [&](size_t I) { return Args.begin()[I]; });
}

}  // namespace qrv
