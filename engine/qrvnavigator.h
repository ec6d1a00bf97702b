// The abstract row navigator: it walks the rows of one access path (a row
// file in row-number order, or an index in key order) and keeps the
// BOF/EOF state. The storage engine's rowset and index navigators and the
// query cursors' navigators implement it.
//
// Every movement reports through FoundChanges whether it found the
// underlying data changed by another session; the caller then
// re-synchronises and tries again.
#pragma once

#include <cstdint>

namespace qrv {

class TQRVValues;

// Directions of RowInRange, GetReadAhead and ValidatePosition.
inline constexpr int32_t ndForward = 1;
inline constexpr int32_t ndBackward = 2;

class TQRVNavigator {
 public:
  TQRVNavigator() = default;
  virtual ~TQRVNavigator() = default;
  TQRVNavigator(const TQRVNavigator&) = delete;
  TQRVNavigator& operator=(const TQRVNavigator&) = delete;

  int32_t RowCount() { return GetRowCount(); }
  int32_t RowNumber() { return GetRowNumber(); }
  bool BoF() const { return FBOF; }
  bool EoF() const { return FEOF; }
  void SetBOF(bool Value) { FBOF = Value; }
  void SetEOF(bool Value) { FEOF = Value; }

  // Rows reachable through this navigator.
  virtual int32_t GetRowCount() = 0;
  // Clears the current position.
  virtual void InitializePosition() = 0;
  // Whether the row may be shown. PastEnd is set when the row lies beyond
  // the end of a range in Direction, so that searching further that way
  // is pointless. Every row is acceptable here.
  virtual bool RowInRange(int32_t RowNumber, int32_t Direction, bool& PastEnd);
  virtual int32_t GetRowNumber() = 0;
  // How many rows may be read ahead from StartingRowNumber; 1 here.
  virtual int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead);
  // Positions on the entry for SearchValues, or where it would stand; 0
  // when that entry matches them exactly.
  virtual int32_t Search(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                         bool& FoundChanges) = 0;
  virtual bool GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) = 0;
  virtual void GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) = 0;
  // True with nothing moved here.
  virtual bool First(bool& FoundChanges);
  virtual bool Next(bool& FoundChanges) = 0;
  virtual bool Prior(bool& FoundChanges) = 0;
  // True with nothing moved here.
  virtual bool Last(bool& FoundChanges);
  // After the current row became unacceptable (deleted, outside a range
  // or a filter): moves to the nearest acceptable row in Direction, then
  // the other way. A row found the other way becomes current while the
  // flag of the direction first searched stays set. With no acceptable
  // row the position is cleared and both flags are set. Returns at once
  // when a move reports FoundChanges, and when called again from inside
  // itself.
  virtual void ValidatePosition(int32_t Direction, bool& FoundChanges);

 private:
  bool FBOF = false;
  bool FEOF = false;
  bool FValidating = false;
};

}  // namespace qrv
