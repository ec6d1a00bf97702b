// A reference to a callable for the length of one call: the body a row
// operation or a cursor step runs inside its checks and retries. Unlike
// std::function it owns nothing and never allocates, so handing a lambda
// with several captures down the hot path costs two pointers. It must not
// outlive the callable it refers to: take it as a parameter, never keep it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace qrv {

template <typename Signature>
class TQRVFunctionRef;

template <typename Result, typename... Args>
class TQRVFunctionRef<Result(Args...)> {
 public:
  template <typename Callable,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, TQRVFunctionRef> &&
                                        std::is_invocable_r_v<Result, Callable&, Args...>>>
  TQRVFunctionRef(Callable&& Target)  // NOLINT: converts like std::function does
      : FTarget(const_cast<void*>(static_cast<const void*>(std::addressof(Target)))),
        FCall([](void* Object, Args... Arguments) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(Object))(std::forward<Args>(Arguments)...);
        }) {}

  Result operator()(Args... Arguments) const { return FCall(FTarget, std::forward<Args>(Arguments)...); }

 private:
  void* FTarget;
  Result (*FCall)(void*, Args...);
};

}  // namespace qrv
