/*
 * Implements the component core: owner lists with insert and remove notifications, two-sided
 * free-notification links, the Free() teardown, a word-packed bit set, the default stream size
 * query, and process-wide exception and login hooks that share one mutex. A component enters its
 * owner's list only through FinishCreate after construction. Free() notifies while the object is
 * whole, frees its children last first, leaves the owner and then deletes itself, so the
 * destructor only cleans up after a bare delete. Every notification round runs all handlers and
 * re-raises the first exception afterwards.
 */
#include "platform/qrvhost_classes.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <mutex>

#include "platform/qrvhost_error.h"
#include "platform/qrvplatform_locale.h"
#include "platform/qrvplatform_text.h"

namespace qrv::host {

namespace {

// Runs Step; keeps the first exception any step raised so that teardown
// goes on to the end.
template <class F>
void Guarded(std::exception_ptr& First, F&& Step) {
  try {
    Step();
  } catch (...) {
    if (!First) First = std::current_exception();
  }
}

// Removes only the first occurrence; an item that is not listed is ignored.
void Unlink(std::vector<TComponent*>& List, TComponent* Item) {
  auto It = std::find(List.begin(), List.end(), Item);
  if (It != List.end()) List.erase(It);
}

}  // namespace

// ---------------------------------------------------------------------------
// TComponent

bool& TComponent::CreatingLoaded() {
  // Per thread, so a reader on one thread cannot mark a component that another thread constructs.
  thread_local bool Value = false;
  return Value;
}

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  // The flag is consumed by the first base constructor to run, which belongs to the outermost
  // object, so subcomponents that its constructors create start without csLoading.
  if (CreatingLoaded()) {
    FComponentState.Include(csLoading);
    CreatingLoaded() = false;
  }
}

TComponent::~TComponent() {
  // Reached through Free() this finds nothing left to do.
  while (!FComponents.empty()) {
    TComponent* Last = FComponents.back();
    FComponents.pop_back();
    // Clearing the child's owner keeps its destructor from unlinking itself from the list being
    // drained here.
    Last->FOwner = nullptr;
    delete Last;
  }
  DropFreeNotifications();
  // Unlink rather than RemoveComponent, so a bare delete notifies no one.
  if (FOwner != nullptr) Unlink(FOwner->FComponents, this);
}

void TComponent::FinishCreate() {
  try {
    AfterConstruction();
  } catch (...) {
    // A failure while joining the owner frees the component; TComponentFree swallows any second
    // error, so the original exception propagates.
    TComponentFree()(this);
    throw;
  }
}

void TComponent::AfterConstruction() {
  if (FOwner != nullptr) FOwner->InsertComponent(this);
}

void TComponent::InsertComponent(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  // The new component is already in the list, so it is also told of its own insertion; on removal
  // it has been erased first and is not told.
  NotifyOwnerAndSiblings(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto It = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (It == FComponents.end()) return;
  FComponents.erase(It);
  NotifyOwnerAndSiblings(AComponent, opRemove);
}

void TComponent::NotifyOwnerAndSiblings(TComponent* AComponent, TOperation Operation) {
  // A handler may free components of this list; walk by index from the
  // end and re-check the bound on every step.
  std::exception_ptr First;
  Guarded(First, [&] { Notification(AComponent, Operation); });
  for (size_t I = FComponents.size(); I > 0; --I) {
    // Skips indices that a handler's freeing has pushed past the shrunken list.
    if (I > FComponents.size()) continue;
    TComponent* C = FComponents[I - 1];
    Guarded(First, [&] { C->Notification(AComponent, Operation); });
  }
  if (First) std::rethrow_exception(First);
}

void TComponent::MarkDestroying() {
  FComponentState.Include(csDestroying);
  // The whole owned tree is marked before any handler runs.
  for (TComponent* C : FComponents) C->MarkDestroying();
}

void TComponent::Free() {
  // Owned components are already marked while their owner is being freed;
  // only the component's own Free() running twice is refused.
  if (FFreeing) return;
  FFreeing = true;
  MarkDestroying();
  std::exception_ptr First;
  Guarded(First, [&] { BeforeDestruction(); });
  while (!FFreeNotifies.empty()) {
    TComponent* Other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // The link goes on both sides before the handler runs, so a handler calling
    // RemoveFreeNotification finds nothing left.
    Unlink(Other->FFreeNotifies, this);
    Guarded(First, [&] { Other->Notification(this, opRemove); });
  }
  while (!FComponents.empty()) {
    TComponent* Last = FComponents.back();
    // The child's Free() ends in RemoveComponent on this owner, which shrinks the list and keeps
    // the loop moving.
    Guarded(First, [&] { Last->Free(); });
    // Free() takes the component out of this list; a component whose own
    // Free() was already running elsewhere stays, so let go of it here.
    if (!FComponents.empty() && FComponents.back() == Last) {
      FComponents.pop_back();
      Last->FOwner = nullptr;
    }
  }
  if (FOwner != nullptr) {
    TComponent* Owner = FOwner;
    // Notifies the owner and its remaining components that this one has left.
    Guarded(First, [&] { Owner->RemoveComponent(this); });
    FOwner = nullptr;
  }
  // The destructor now finds empty lists and no owner; First is a local, so rethrowing afterwards
  // touches nothing of the freed object.
  delete this;
  if (First) std::rethrow_exception(First);
}

void TComponent::SetName(const std::u16string& Value) { FName = Value; }

TComponent* TComponent::Components(int32_t Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError(HostFormat(SListIndexError, {HostIntToText(Index)}));
  return FComponents[static_cast<size_t>(Index)];
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    FComponentState.Include(csDesigning);
  else
    FComponentState.Exclude(csDesigning);
}

void TComponent::SetLoading(bool Value) {
  if (Value)
    FComponentState.Include(csLoading);
  else
    FComponentState.Exclude(csLoading);
}

void TComponent::Loaded() { SetLoading(false); }

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::FreeNotification(TComponent* AComponent) {
  // The duplicate test looks at this side only, since every link is recorded on both sides
  // together.
  if (AComponent == nullptr || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) != FFreeNotifies.end()) return;
  FFreeNotifies.push_back(AComponent);
  AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  Unlink(FFreeNotifies, AComponent);
  Unlink(AComponent->FFreeNotifies, this);
}

void TComponent::DropFreeNotifications() {
  for (TComponent* Other : FFreeNotifies) Unlink(Other->FFreeNotifies, this);
  FFreeNotifies.clear();
}

// ---------------------------------------------------------------------------
// TBits

void TBits::SetSize(int32_t Value) {
  if (Value < 0) throw EBitsError(std::u16string(SBitsIndexError));
  if (Value == FSize) return;
  // Words round up: Value 65 needs 2 words.
  FWords.resize((static_cast<size_t>(Value) + 63) / 64, 0);
  // Bits past the new end are cleared, so that growing again reads False.
  if (Value % 64 != 0) FWords.back() &= (uint64_t{1} << (Value % 64)) - 1;
  FSize = Value;
}

bool TBits::Bits(int32_t Index) const {
  if (Index < 0 || Index >= FSize) throw EBitsError(std::u16string(SBitsIndexError));
  return (FWords[static_cast<size_t>(Index) / 64] >> (Index % 64)) & 1;
}

void TBits::SetBits(int32_t Index, bool Value) {
  // INT32_MAX is refused because growing to Index + 1 would overflow.
  if (Index < 0 || Index == INT32_MAX) throw EBitsError(std::u16string(SBitsIndexError));
  if (Index >= FSize) SetSize(Index + 1);
  uint64_t& Word = FWords[static_cast<size_t>(Index) / 64];
  uint64_t Mask = uint64_t{1} << (Index % 64);
  Word = Value ? (Word | Mask) : (Word & ~Mask);
}

int32_t TBits::OpenBit() const {
  for (size_t W = 0; W < FWords.size(); ++W) {
    if (FWords[W] == ~uint64_t{0}) continue;
    // countr_one is the position of the lowest clear bit; the min caps a full last partial word,
    // e.g. Size 3 with 0b111 gives 3.
    int32_t Index = static_cast<int32_t>(W * 64) + std::countr_one(FWords[W]);
    return std::min(Index, FSize);
  }
  // An empty set answers 0.
  return FSize;
}

// ---------------------------------------------------------------------------
// TStream

int64_t TStream::Size() {
  // Seeks to the end and returns to the saved position, so the reported size costs no change of
  // position.
  int64_t Saved = Seek(0, soCurrent);
  int64_t Result = Seek(0, soEnd);
  Seek(Saved, soBeginning);
  return Result;
}

void TStream::SetSize(int64_t) {}

// ---------------------------------------------------------------------------
// Application hooks

namespace {

std::mutex& HookMutex() {
  static std::mutex M;
  return M;
}
TExceptionEvent& ExceptionHandler() {
  static TExceptionEvent H;
  return H;
}
TLoginDialogHook& LoginHook() {
  static TLoginDialogHook H;
  return H;
}

void WriteExceptionToStdErr(std::exception_ptr E) {
  std::string Text;
  try {
    std::rethrow_exception(E);
  } catch (const Exception& Ex) {
    Text = platform::Utf16ToUtf8(Ex.Message());
  } catch (const std::exception& Ex) {
    Text = Ex.what();
  } catch (...) {
    Text = "Unknown exception";
  }
  std::fprintf(stderr, "%s\n", Text.c_str());
  std::fflush(stderr);
}

}  // namespace

void SetApplicationExceptionHandler(TExceptionEvent Handler) {
  std::lock_guard<std::mutex> Lock(HookMutex());
  ExceptionHandler() = std::move(Handler);
}

void HandleApplicationException(TObject* Sender, std::exception_ptr E) {
  if (!E) return;
  // EAbort is dropped silently; any other exception goes to the handler.
  try {
    std::rethrow_exception(E);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  // The handler is copied under the lock and called outside it, so a handler that installs another
  // handler does not deadlock on the non-recursive mutex.
  TExceptionEvent Handler;
  {
    std::lock_guard<std::mutex> Lock(HookMutex());
    Handler = ExceptionHandler();
  }
  if (Handler)
    Handler(Sender, E);
  else
    WriteExceptionToStdErr(E);
}

void SetLoginDialogHook(TLoginDialogHook Hook) {
  std::lock_guard<std::mutex> Lock(HookMutex());
  LoginHook() = std::move(Hook);
}

TLoginDialogHook LoginDialogHook() {
  std::lock_guard<std::mutex> Lock(HookMutex());
  return LoginHook();
}

bool SameText(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  // Names are nearly always plain ASCII: no collator needed for those.
  bool Ascii = true;
  for (size_t I = 0; I < A.size() && Ascii; ++I) {
    char16_t X = A[I], Y = B[I];
    // One non-ASCII unit sends the whole comparison to locale upper-casing, even after earlier
    // units matched.
    if (X >= 0x80 || Y >= 0x80) {
      Ascii = false;
      break;
    }
    // Subtracting 32 maps a..z onto A..Z.
    if (X >= u'a' && X <= u'z') X = static_cast<char16_t>(X - 32);
    if (Y >= u'a' && Y <= u'z') Y = static_cast<char16_t>(Y - 32);
    if (X != Y) return false;
  }
  if (Ascii) return true;
  // Both sides are upper-cased in copies, so the arguments stay unchanged.
  std::u16string UA(A), UB(B);
  platform::UpperLocaleChars(0, UA.data(), UA.size());
  platform::UpperLocaleChars(0, UB.data(), UB.size());
  return UA == UB;
}

}  // namespace qrv::host
