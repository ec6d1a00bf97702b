/*
 * Keeps a growable UTF-16 buffer in which FMemory holds FCapacity units and FLength counts the
 * ones in use. Every edit changes size through SetLength, which calls SetCapacity and zero-fills
 * the units it newly exposes. Reads and writes outside 0..FLength-1 do nothing, and GetChar
 * returns zero for them.
 */
#include <algorithm>

#include "foundation/qrvcommon.h"
#include "foundation/qrvstring.h"

namespace qrv {

TQRVStringBuilder::TQRVStringBuilder(std::u16string_view Value) { Append(Value); }

void TQRVStringBuilder::SetCapacity(int32_t Value) {
  if (Value <= 0) {
    // A negative length would make every later access unsafe: both become 0.
    FMemory = std::vector<char16_t>();
    FCapacity = 0;
    FLength = 0;
    return;
  }
  // The step grows with the text so that long texts reallocate rarely.
  int32_t Step = std::max<int32_t>(32, FLength / 32);
  // The step comes from the length before the change: with FLength 100 the step is 32 and a
  // request of 101 rounds to 128; with FLength 3200 the step is 100 and 3201 becomes 3300.
  int64_t Rounded = (static_cast<int64_t>(Value) + Step - 1) / Step * Step;
  // Past INT32_MAX the exact request is kept, so the cast below cannot overflow.
  if (Rounded > INT32_MAX) Rounded = Value;
  int32_t NewCapacity = static_cast<int32_t>(Rounded);
  if (NewCapacity > FCapacity) {
    FMemory.resize(static_cast<size_t>(NewCapacity), u'\0');
    FCapacity = NewCapacity;
  } else if (NewCapacity < FCapacity && FShrinkAllowed) {
    FMemory.resize(static_cast<size_t>(NewCapacity));
    FMemory.shrink_to_fit();
    FCapacity = NewCapacity;
    if (Value < FLength) FLength = Value;
  }
}

void TQRVStringBuilder::SetLength(int32_t Value) {
  SetCapacity(Value);
  if (Value <= 0) return;
  if (Value > FLength) std::fill(FMemory.begin() + FLength, FMemory.begin() + Value, u'\0');
  FLength = Value;
}

void TQRVStringBuilder::Append(std::u16string_view Text) {
  if (Text.empty()) return;
  int32_t Old = FLength;
  SetLength(Old + static_cast<int32_t>(Text.size()));
  std::copy(Text.begin(), Text.end(), FMemory.begin() + Old);
}

void TQRVStringBuilder::Append(char16_t C) {
  int32_t Old = FLength;
  SetLength(Old + 1);
  FMemory[static_cast<size_t>(Old)] = C;
}

void TQRVStringBuilder::Insert(int32_t Position, std::u16string_view Text) {
  if (Text.empty()) return;
  Position = std::clamp(Position, 0, FLength);
  int32_t Old = FLength;
  int32_t N = static_cast<int32_t>(Text.size());
  SetLength(Old + N);
  // copy_backward shifts the tail right by N without overwriting it: inserting "XY" at 1 in "abc"
  // moves "bc" to 3..4, then the copy writes "aXYbc".
  std::copy_backward(FMemory.begin() + Position, FMemory.begin() + Old, FMemory.begin() + Old + N);
  std::copy(Text.begin(), Text.end(), FMemory.begin() + Position);
}

void TQRVStringBuilder::Insert(int32_t Position, char16_t C) { Insert(Position, std::u16string_view(&C, 1)); }

void TQRVStringBuilder::Remove(int32_t Position, int32_t Count) {
  if (Count <= 0 || Position < 0 || Position >= FLength) return;
  Count = std::min(Count, FLength - Position);
  std::copy(FMemory.begin() + Position + Count, FMemory.begin() + FLength, FMemory.begin() + Position);
  SetLength(FLength - Count);
}

char16_t TQRVStringBuilder::GetChar(int32_t Index) const {
  if (Index < 0 || Index >= FLength) return u'\0';
  return FMemory[static_cast<size_t>(Index)];
}

void TQRVStringBuilder::SetChar(int32_t Index, char16_t C) {
  if (Index < 0 || Index >= FLength) return;
  FMemory[static_cast<size_t>(Index)] = C;
}

}  // namespace qrv
