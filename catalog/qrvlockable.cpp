/*
 * Gives configuration objects lock bookkeeping. A bitmask records which lock kinds are held, each
 * kind has its own retry count and wait, and byte offsets and ranges in a lock file come from root
 * or slot helpers. It also stores an attributes string for subclasses that opt in through
 * GetUseAttributes. The stream form carries attributes only in full records from version 2.04, and
 * lock failures raise errors 300 and 301 worded with LockTypeAccessWord. TQRVLog places its locks
 * with the root helpers.
 */
#include "catalog/qrvlockable.h"

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// Attributes entered the stream form with format version 2.04.
constexpr Currency AttributesVersion = Currency::FromRaw(20400);

// The state bit of a lock kind; 0 for ltNone and unknown values.
TQRVLockStates StateOf(TQRVLockType LockType) {
  // A kind outside ltShared..ltTransaction yields 0, so Lock and Unlock leave the state unchanged
  // for it.
  if (LockType < ltShared || LockType > ltTransaction) return 0;
  return static_cast<TQRVLockStates>(1u << (LockType - 1));
}

}  // namespace

std::u16string LockTypeAccessWord(TQRVLockType LockType) {
  switch (LockType) {
    case ltShared: return u"shared";
    case ltExclusive: return u"exclusive";
    case ltRead: return u"read";
    case ltWrite: return u"write";
    case ltTransaction: return u"transaction";
    default: return u"none";
  }
}

void TQRVLockableConfigObject::SetAttributes(std::u16string_view Value) { SetField(FAttributes, Value); }

void TQRVLockableConfigObject::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVConfigObject::Assign(FromObject, CopyReferences);
  // A source that is not lockable leaves the attributes as they were.
  if (const auto* From = dynamic_cast<const TQRVLockableConfigObject*>(&FromObject)) FAttributes = From->FAttributes;
}

bool TQRVLockableConfigObject::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVLockableConfigObject*>(&ObjectToCompare);
  // Attributes are compared ignoring case. A non-lockable other object passes on the base
  // comparison alone.
  return Other == nullptr || TextEqualsNoCase(FAttributes, Other->FAttributes);
}

void TQRVLockableConfigObject::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVConfigObject::Save(Stream, CRCOnly);
  // CRC-only records leave the attributes out, so an attribute change does not alter the CRC.
  if (GetUseAttributes() && !CRCOnly) Stream.WriteString(FAttributes);
}

void TQRVLockableConfigObject::Load(TQRVMemoryStream& Stream) {
  TQRVConfigObject::Load(Stream);
  // Older records, and classes that do not use attributes, end up with empty attributes rather
  // than a value left over from before.
  if (GetUseAttributes() && VersionAtLeast(AttributesVersion))
    Stream.ReadString(FAttributes);
  else
    FAttributes.clear();
}

bool TQRVLockableConfigObject::GetUseAttributes() const { return false; }
int32_t TQRVLockableConfigObject::GetLockOffset(TQRVLockType /*LockType*/) const { return 0; }
int32_t TQRVLockableConfigObject::GetLockRange(TQRVLockType /*LockType*/) const { return 0; }

// Shared and exclusive locks get 256 retries, read, write and transaction locks get 32768, and
// unknown kinds get 0.
int32_t TQRVLockableConfigObject::GetLockRetries(TQRVLockType LockType) const {
  switch (LockType) {
    case ltShared:
    case ltExclusive: return 256;
    case ltRead:
    case ltWrite:
    case ltTransaction: return 32768;
    default: return 0;
  }
}

int32_t TQRVLockableConfigObject::GetLockWaitTime(TQRVLockType LockType) const {
  // Every known lock kind waits 3, and unknown kinds wait 0.
  return StateOf(LockType) != 0 ? 3 : 0;
}

void TQRVLockableConfigObject::Lock(TQRVLockType LockType) { FLockState |= StateOf(LockType); }

void TQRVLockableConfigObject::Unlock(TQRVLockType LockType) {
  // Clearing one kind's bit leaves the bits of the other held kinds set.
  FLockState = static_cast<TQRVLockStates>(FLockState & ~StateOf(LockType));
}

void TQRVLockableConfigObject::LockError(TQRVLockType LockType) const {
  throw EQRVException(300, FormatObjectMsg(Msg300Lock, Msg300LockIn, Name(), {LockTypeAccessWord(LockType)}));
}

void TQRVLockableConfigObject::UnlockError(TQRVLockType LockType) const {
  throw EQRVException(301, FormatObjectMsg(Msg301Unlock, Msg301UnlockIn, Name(), {LockTypeAccessWord(LockType)}));
}

// Slot 0, the value before one is assigned, is out of range.
bool TQRVLockableConfigObject::LockSlotInRange(int32_t LockSlot, int32_t MaxSlot) {
  return LockSlot >= 1 && LockSlot <= MaxSlot;
}

void TQRVLockableConfigObject::CheckLockSlot(int32_t LockSlot, int32_t MaxSlot) const {
  if (!LockSlotInRange(LockSlot, MaxSlot))
    RaiseMetadataError(FormatMsg(Detail100InvalidLockSlot, {IntToText(LockSlot)}), 0, 0);
}

// The transaction lock is the single byte at Base, and read and write locks share the range after
// it. With Base 100, the transaction lock is byte 100 and read and write locks cover 101..4196.
// Shared and exclusive locks get 0 here.
int32_t TQRVLockableConfigObject::RootLockOffset(TQRVLockType LockType, int32_t Base) {
  switch (LockType) {
    case ltTransaction: return Base;
    case ltRead:
    case ltWrite: return Base + 1;
    default: return 0;
  }
}

int32_t TQRVLockableConfigObject::RootLockRange(TQRVLockType LockType) {
  switch (LockType) {
    case ltTransaction: return 1;
    case ltRead:
    case ltWrite: return 4096;
    default: return 0;
  }
}

namespace {

// Only shared and exclusive locks with a valid slot get a range of their own.
bool HasSlotRange(TQRVLockType LockType, int32_t LockSlot, int32_t MaxSlot) {
  return (LockType == ltShared || LockType == ltExclusive) &&
         TQRVLockableConfigObject::LockSlotInRange(LockSlot, MaxSlot);
}

constexpr int32_t SlotRange = 4096;

}  // namespace

int32_t TQRVLockableConfigObject::SlotLockOffset(TQRVLockType LockType, int32_t LockSlot, int32_t MaxSlot,
                                                 int32_t Base) {
  // With Base 1000, slot 3 starts at 1000 + 3 × 4096 = 13288.
  return HasSlotRange(LockType, LockSlot, MaxSlot) ? Base + LockSlot * SlotRange : 0;
}

int32_t TQRVLockableConfigObject::SlotLockRange(TQRVLockType LockType, int32_t LockSlot, int32_t MaxSlot) {
  return HasSlotRange(LockType, LockSlot, MaxSlot) ? SlotRange : 0;
}

void TQRVLockableConfigObject::IncTransactionLockCount() { ++FTransactionLockCount; }

void TQRVLockableConfigObject::DecTransactionLockCount() {
  // The count stops at zero, so an extra decrement cannot drive it negative.
  if (FTransactionLockCount > 0) --FTransactionLockCount;
}

// ---------------------------------------------------------------------------
// TQRVLog

int32_t TQRVLog::GetLockOffset(TQRVLockType LockType) const { return RootLockOffset(LockType, 8193); }

// The log has no slots, so its locks follow the root layout.
int32_t TQRVLog::GetLockRange(TQRVLockType LockType) const { return RootLockRange(LockType); }

}  // namespace qrv
