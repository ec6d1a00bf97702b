// A downcast for the hot paths: an object of exactly the class asked for,
// as it nearly always is there, is told by its type alone, without the
// search of the class tree a failing or cross-branch dynamic_cast makes.
#pragma once

#include <typeinfo>

namespace qrv {

template <class T, class U>
T* ExactOrDynamicCast(U* P) {
  if (P == nullptr) return nullptr;
  if (typeid(*P) == typeid(T)) return static_cast<T*>(P);
  return dynamic_cast<T*>(P);
}

}  // namespace qrv
