// Two-phase creation. C++ does not dispatch virtual calls from a
// constructor, so classes whose base construction needs a part that a
// subclass supplies create through Create<T>(), which runs the
// constructor and then the virtual AfterConstruction().
#pragma once

#include <memory>
#include <utility>

namespace qrv {

template <class T, class... Args>
std::unique_ptr<T> Create(Args&&... A) {
  auto Obj = std::make_unique<T>(std::forward<Args>(A)...);
  Obj->AfterConstruction();
  return Obj;
}

}  // namespace qrv
