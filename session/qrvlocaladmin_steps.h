// Running the steps of an administrative operation: clean-up that must
// not replace the failure being reported, and sequences whose every step
// runs with the first failure raised at the end.
#pragma once

#include <exception>

namespace qrv::adminsteps {

// A second failure while cleaning up must not replace the first.
template <class F>
void Quietly(F&& Action) {
  try {
    Action();
  } catch (...) {
  }
}

// Runs Action and keeps the first failure of a sequence of steps.
template <class F>
void KeepFirst(std::exception_ptr& Error, F&& Action) {
  try {
    Action();
  } catch (...) {
    if (!Error) Error = std::current_exception();
  }
}

}  // namespace qrv::adminsteps
