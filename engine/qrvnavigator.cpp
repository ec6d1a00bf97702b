#include "engine/qrvnavigator.h"

namespace qrv {

bool TQRVNavigator::RowInRange(int32_t /*RowNumber*/, int32_t /*Direction*/, bool& PastEnd) {
  PastEnd = false;
  return true;
}

int32_t TQRVNavigator::GetReadAhead(int32_t /*StartingRowNumber*/, int32_t /*Direction*/,
                                    int32_t /*MaxReadAhead*/) {
  return 1;
}

bool TQRVNavigator::First(bool& /*FoundChanges*/) { return true; }
bool TQRVNavigator::Last(bool& /*FoundChanges*/) { return true; }

void TQRVNavigator::ValidatePosition(int32_t Direction, bool& FoundChanges) {
  if (FValidating) return;
  FValidating = true;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } Guard{FValidating};

  // Walks one way until a row is accepted (true), the range ends that way
  // or the end flag is reached (false); Changed reports a move that found
  // changes, after which nothing else may happen.
  auto Walk = [&](int32_t WalkDirection, bool& Changed) {
    const bool Forward = WalkDirection == ndForward;
    bool PastEnd = false;
    Changed = false;
    while (!(Forward ? FEOF : FBOF)) {
      if (RowInRange(GetRowNumber(), WalkDirection, PastEnd)) return true;
      if (PastEnd) return false;
      if (Forward)
        Next(FoundChanges);
      else
        Prior(FoundChanges);
      if (FoundChanges) {
        Changed = true;
        return false;
      }
    }
    return false;
  };

  if (GetRowCount() > 0) {
    bool Changed = false;
    if (Direction < ndBackward) {
      const bool SavedBOF = FBOF;
      if (Walk(ndForward, Changed)) {
        FBOF = SavedBOF;
        return;
      }
      if (Changed) return;
      if (Walk(ndBackward, Changed)) {
        FBOF = SavedBOF;
        FEOF = true;
        return;
      }
      if (Changed) return;
    } else {
      const bool SavedEOF = FEOF;
      if (Walk(ndBackward, Changed)) {
        FEOF = SavedEOF;
        return;
      }
      if (Changed) return;
      if (Walk(ndForward, Changed)) {
        FBOF = true;
        FEOF = SavedEOF;
        return;
      }
      if (Changed) return;
    }
  }
  InitializePosition();
  FBOF = true;
  FEOF = true;
}

}  // namespace qrv
