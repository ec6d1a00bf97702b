/*
 * Builds EQRVError from an engine exception or a bare message. It also maps whatever exception is
 * in flight onto the host framework's exceptions by rethrowing it and catching it by kind.
 */
#include "components/qrvcomps_error.h"

#include <string>

#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

EQRVError::EQRVError(const EQRVException& E)
    : host::EDatabaseError(E.Message()),
      FErrorCode(E.ErrorCode()),
      FErrorMsg(E.ErrorMsg()),
      FErrorLine(E.ErrorLine()),
      FErrorColumn(E.ErrorColumn()) {}

EQRVError::EQRVError(std::u16string Message) : host::EDatabaseError(Message), FErrorMsg(std::move(Message)) {}

// The catch clauses are tried top to bottom and the first match wins. An exception that matches
// none of them leaves the function as it was rethrown.
void RaiseComponentError(std::exception_ptr E) {
  try {
    std::rethrow_exception(E);
  } catch (const host::Exception&) {
    throw;
  } catch (const EQRVAbortException&) {
    host::Abort();
  } catch (const EQRVException& Error) {
    throw EQRVError(Error);
  } catch (const Exception& Error) {
    throw EQRVError(Error.Message());
  } catch (const std::exception& Error) {
    throw EQRVError(platform::Utf8ToUtf16(Error.what()));
  }
}

}  // namespace qrv
