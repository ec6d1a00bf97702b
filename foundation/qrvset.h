// Sets of enumeration values. Enumerations are unscoped with explicit
// ordinals below N; a set is a bitset indexed by ordinal.
#pragma once

#include <bitset>
#include <cstddef>
#include <initializer_list>

namespace qrv {

template <typename E, size_t N = 320>
class Set {
 public:
  constexpr Set() = default;
  Set(std::initializer_list<E> Items) {
    for (E Item : Items) Include(Item);
  }

  bool Contains(E Item) const { return Index(Item) < N && FBits.test(Index(Item)); }
  Set& Include(E Item) {
    if (Index(Item) < N) FBits.set(Index(Item));
    return *this;
  }
  Set& Exclude(E Item) {
    if (Index(Item) < N) FBits.reset(Index(Item));
    return *this;
  }
  bool Empty() const { return FBits.none(); }
  size_t Count() const { return FBits.count(); }
  void Clear() { FBits.reset(); }

  friend Set operator+(Set A, const Set& B) { A.FBits |= B.FBits; return A; }
  friend Set operator-(Set A, const Set& B) { A.FBits &= ~B.FBits; return A; }
  friend Set operator*(Set A, const Set& B) { A.FBits &= B.FBits; return A; }
  Set& operator+=(const Set& B) { FBits |= B.FBits; return *this; }
  Set& operator-=(const Set& B) { FBits &= ~B.FBits; return *this; }
  Set& operator*=(const Set& B) { FBits &= B.FBits; return *this; }
  friend bool operator==(const Set& A, const Set& B) { return A.FBits == B.FBits; }
  // True when every member of this set is in B.
  bool SubsetOf(const Set& B) const { return (FBits & ~B.FBits).none(); }

 private:
  static size_t Index(E Item) { return static_cast<size_t>(Item); }
  std::bitset<N> FBits;
};

}  // namespace qrv
