// Stand-in for the host framework's component core: objects, components
// with owners and notifications, bit sets, streams, and the process-wide
// hooks through which components hand exceptions and login prompts to the
// application.
//
// Components are created through TComponent::Create, never with a bare
// new: a notification handler tests the class of the component it is told
// about, and C++ gives no virtual dispatch inside constructors, so a
// component joins its owner only once its most-derived constructor has
// finished. Teardown is the mirror image: Free() runs BeforeDestruction and
// every removal notification while the whole object still stands, and only
// then the destructors.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qrv::host {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TOperation : uint8_t { opInsert = 0, opRemove = 1 };

enum TComponentStateItem : uint8_t { csLoading = 0, csDesigning = 1, csDestroying = 2 };

class TComponentState {
 public:
  constexpr TComponentState() = default;
  constexpr TComponentState(std::initializer_list<TComponentStateItem> Items) {
    for (TComponentStateItem Item : Items) Include(Item);
  }
  constexpr bool Contains(TComponentStateItem Item) const { return (FBits & Bit(Item)) != 0; }
  constexpr void Include(TComponentStateItem Item) { FBits = static_cast<uint8_t>(FBits | Bit(Item)); }
  constexpr void Exclude(TComponentStateItem Item) { FBits = static_cast<uint8_t>(FBits & ~Bit(Item)); }
  constexpr bool Empty() const { return FBits == 0; }
  friend constexpr bool operator==(TComponentState A, TComponentState B) { return A.FBits == B.FBits; }

 private:
  static constexpr uint8_t Bit(TComponentStateItem Item) { return static_cast<uint8_t>(1u << Item); }
  uint8_t FBits = 0;
};

class TComponent : public TObject {
 public:
  // Owner is readable from here on, but the component joins the owner's
  // list only in AfterConstruction (see Create).
  explicit TComponent(TComponent* AOwner);
  // Only a safety net for components deleted without Free(): frees what
  // they still own and drops notification links, without notifying.
  ~TComponent() override;

  // Constructs T(AOwner, Args...), then runs its AfterConstruction, which
  // inserts it into the owner's list (notifying the owner and every
  // component the owner holds, with the complete object). The owner frees
  // it; without an owner the caller must Free() it (see TComponentPtr).
  template <class T, class... A>
  static T* Create(TComponent* AOwner, A&&... Args) {
    static_assert(std::is_base_of_v<TComponent, T>);
    T* Result = new T(AOwner, std::forward<A>(Args)...);
    Result->FinishCreate();
    return Result;
  }

  // Tears the component down: marks it and everything it owns as being
  // destroyed, runs BeforeDestruction, notifies the components that asked
  // for free notification, frees its own components last first, leaves
  // its owner (notifying the owner and its remaining components), and
  // deletes it. Teardown always completes; the first exception a handler
  // raised is re-raised afterwards. A second Free() during teardown does
  // nothing.
  void Free();

  TComponent* Owner() const { return FOwner; }
  const std::u16string& Name() const { return FName; }
  virtual void SetName(const std::u16string& Value);

  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t Index) const;

  TComponentState ComponentState() const { return FComponentState; }
  // Nothing in the program sets this (there is no designer); tests set it
  // to reach the design-time branches of components.
  void SetDesigning(bool Value);

  // Called once reading a stored form has ended, for the root and every
  // component read, in creation order. The base leaves the loading state.
  virtual void Loaded();
  // AComponent was inserted into or removed from this component's owner
  // (or this component itself), or a component this one is linked to by
  // FreeNotification is being freed.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  // AComponent is told (opRemove) when this component is freed, and this
  // one when AComponent is freed. Linking twice is linking once.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

 protected:
  // Overrides call the base first: it joins the owner.
  virtual void AfterConstruction();
  // Where subclasses close, disconnect or cancel while they are whole.
  virtual void BeforeDestruction() {}

 private:
  friend class TReader;

  void FinishCreate();
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void NotifyOwnerAndSiblings(TComponent* AComponent, TOperation Operation);
  void MarkDestroying();
  void SetLoading(bool Value);
  void DropFreeNotifications();
  // Set by the form reader around a factory call: the next component
  // constructed on this thread starts in csLoading.
  static bool& CreatingLoaded();

  TComponent* FOwner = nullptr;
  std::u16string FName;
  // Raw owning pointers: an owned component removes itself from this list
  // while it is being freed, also while the owner frees the list.
  std::vector<TComponent*> FComponents;
  // Not owned; each link is recorded on both sides.
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
  bool FFreeing = false;
};

struct TComponentFree {
  void operator()(TComponent* Component) const noexcept {
    try {
      if (Component != nullptr) Component->Free();
    } catch (...) {
    }
  }
};
// An ownerless component, freed with Free() when the pointer goes.
template <class T>
using TComponentPtr = std::unique_ptr<T, TComponentFree>;

// A growable set of numbered flags; numbers start at 0.
class TBits : public TObject {
 public:
  int32_t Size() const { return FSize; }
  // Bits from the old size on read False; a negative size raises EBitsError.
  void SetSize(int32_t Value);
  // An index outside 0..Size-1 raises EBitsError.
  bool Bits(int32_t Index) const;
  // A negative index raises EBitsError; setting one beyond Size grows the
  // set to Index + 1.
  void SetBits(int32_t Index, bool Value);
  // The lowest clear bit, Size when every bit is set.
  int32_t OpenBit() const;

 private:
  std::vector<uint64_t> FWords;
  int32_t FSize = 0;
};

enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// A stream the application owns and hands to components, which wrap it
// and never free it. Positions and sizes are 64-bit only.
class TStream : public TObject {
 public:
  // Both return the bytes transferred, which may be fewer than Count.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size();
  // A stream that cannot change its size leaves it.
  virtual void SetSize(int64_t NewSize);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Value) { Seek(Value, soBeginning); }
};

// The application's exception handler: components hand it the exceptions
// they must not let escape (a failing event handler, a failing load at
// design time). EAbort is never reported. Without a handler installed the
// message goes to standard error.
using TExceptionEvent = std::function<void(TObject* Sender, std::exception_ptr E)>;
void SetApplicationExceptionHandler(TExceptionEvent Handler);
void HandleApplicationException(TObject* Sender, std::exception_ptr E = std::current_exception());

// The application's login dialog: asks for user name and password (both
// given and written back) and answers whether to go on. None is installed
// by default.
using TLoginDialogHook = std::function<bool(std::u16string& UserName, std::u16string& Password)>;
void SetLoginDialogHook(TLoginDialogHook Hook);
TLoginDialogHook LoginDialogHook();

// Text equality ignoring case, as names of parameters, classes,
// properties and identifiers compare in the host framework.
bool SameText(std::u16string_view A, std::u16string_view B);

}  // namespace qrv::host
