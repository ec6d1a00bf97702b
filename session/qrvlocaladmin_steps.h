// Running the steps of an administrative operation: clean-up that must
// not replace the failure being reported, and sequences whose every step
// runs with the first failure raised at the end.
#pragma once

#include <cstdint>
#include <exception>

#include "catalog/qrvlockmgr.h"
#include "catalog/qrvprivileged.h"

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

// Holds an object's exclusive lock for one step (waiting as the lock
// manager does); given back on every path.
class ExclusiveStep {
 public:
  ExclusiveStep(TQRVLockManager& Locks, TQRVConfigObject& Object)
      : FLocks(Locks), FObject(static_cast<TQRVLockableConfigObject*>(&Object)) {
    FLocked = FLocks.LockObject(FObject, ltExclusive, TQRVLockManager::NoLockTimeout);
  }
  ~ExclusiveStep() {
    if (FLocked) Quietly([&] { FLocks.UnlockObject(FObject, ltExclusive); });
  }
  ExclusiveStep(const ExclusiveStep&) = delete;
  ExclusiveStep& operator=(const ExclusiveStep&) = delete;

 private:
  TQRVLockManager& FLocks;
  TQRVLockableConfigObject* FObject;
  bool FLocked = false;
};

// The change of one GRANT or REVOKE: All grants each privilege of the
// object's kind with Grantor recorded, and takes each of them back (no
// entry carries All itself).
inline void ChangeGrant(TQRVPrivilegedConfigObject& Object, TQRVUser* Grantor, TQRVAuthorization* Grantee,
                        int32_t Privilege, bool Granting) {
  if (Granting) {
    if (Privilege == PrivilegeAll)
      Object.GrantAllPrivileges(Grantor, Grantee);
    else
      Object.GrantPrivilege(Grantor, Grantee, Privilege);
  } else if (Privilege == PrivilegeAll) {
    Object.RevokeAllPrivileges(Grantee);
  } else {
    Object.RevokePrivilege(Grantee, Privilege);
  }
}

}  // namespace qrv::adminsteps
