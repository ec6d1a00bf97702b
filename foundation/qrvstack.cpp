#include "foundation/qrvstack.h"

#include "foundation/qrvsection.h"
#include "foundation/qrvthread.h"

namespace qrv {

TQRVThreadStack::TQRVThreadStack()
    : FSection(std::make_unique<TQRVCriticalSection>()), FStack(std::make_unique<TQRVObjectStack<TQRVThread>>()) {}

TQRVThreadStack::~TQRVThreadStack() {
  try {
    Clear();
  } catch (...) {
  }
  // Whatever a failed Clear left is freed with the stack.
}

void TQRVThreadStack::Push(std::unique_ptr<TQRVThread> Value) {
  TQRVCriticalSectionLock Lock(*FSection);
  FStack->Push(std::move(Value));
}

std::unique_ptr<TQRVThread> TQRVThreadStack::Pop() {
  TQRVCriticalSectionLock Lock(*FSection);
  return FStack->Pop();
}

int32_t TQRVThreadStack::Count() {
  TQRVCriticalSectionLock Lock(*FSection);
  return FStack->Count();
}

void TQRVThreadStack::Clear() {
  TQRVCriticalSectionLock Lock(*FSection);
  while (FStack->Count() > 0) {
    std::unique_ptr<TQRVThread> Thread = FStack->Pop();
    if (!Thread) continue;
    Thread->SetFreeOnTerminate(false);
    Thread->Terminate();
    // The thread is freed on leaving this scope, also when the wait fails.
    Thread->WaitFor();
  }
}

}  // namespace qrv
