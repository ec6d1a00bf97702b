// The row file of a table: its rows in fixed-size numbered row buffers.
//
// Header (after the 54 common bytes of every table file; little-endian):
//
//   offset  width          field
//   54      4              RowCount: live rows
//   58      4              LastRowID: highest row ID handed out
//   62      4              LastVersion: highest row version handed out
//   66      1              Status: 0 in a new file, carried across ALTER
//   67      8              Updated: local engine timestamp of the last header write
//   75      4 x columns    LastValues: per column the last identity value
//                          handed out (other columns keep their seed)
//
// The header is 75 + 4 x columns rounded up to 8 bytes; it must fit the
// header area (1024 bytes for system tables, so at most 237 columns there).
//
// Row buffer n at AvailableHeaderSize + (n - 1) x RowsetRowSize:
//
//   offset  width  field
//   0       4      NextNumber: free-list link of a deleted row, 0 otherwise
//   4       1      Status: 0 live, 1 deleted (on the free list); 4 only in
//                  memory, a deleted row taken off the free list for reuse
//   5       4      Version: given at insert, kept by updates; the row's
//                  large-object chains carry the same version
//   9       4      UpdateCounter: +1 on every insert, update and delete
//   13      4      InternalCounter: kept for the cursor layer
//   17      1 + 4  the hidden "__RowID" column: has-value byte, row ID
//   22      ...    the other stored columns (engine/qrvrow.h)
//
// Deleted rows form a LIFO free list through NextNumber from the header's
// NextFreeNumber; a new row takes the head, together with the large-object
// chains still recorded in it.
//
// Row locks. The lock of row n is one byte at MaximumLockedFileSize + n of
// the file's manager. That limit depends on the large-file setting of the
// process, so on the ordinary disk manager a row lock also takes the byte
// the large-file manager uses (128,000,000,000 + n): processes that differ
// in the setting still exclude each other there, and the large-file
// manager, which the program runs on, takes one byte per row lock. Both
// bytes or neither are held.
//
// Counters that wrap (row IDs, versions, update counters, identity values)
// never leave the 32-bit range: where the next value would, it is the
// increment itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/qrvnavigator.h"
#include "engine/qrvrow.h"
#include "storage/qrvtablefile.h"

namespace qrv {

class TQRVExprToken;
class TQRVMemoryStream;
class TQRVRowsetManager;
class TQRVSessionManager;
class TQRVValue;
class TQRVValues;

// Holds one buffer of a table file for a scope: released (queued for
// writing when modified) when the scope ends, also on error.
template <class TBuffer>
class TQRVBufferHold {
 public:
  TQRVBufferHold(TQRVTableFileManager& Manager, TBuffer* Buffer) : FManager(Manager), FBuffer(Buffer) {}
  ~TQRVBufferHold() {
    try {
      FManager.ReleaseBuffer(FBuffer);
    } catch (...) {
    }
  }
  TQRVBufferHold(const TQRVBufferHold&) = delete;
  TQRVBufferHold& operator=(const TQRVBufferHold&) = delete;

  TBuffer* Get() const { return FBuffer; }
  TBuffer* operator->() const { return FBuffer; }
  // Hands the buffer to the caller, who releases it.
  TBuffer* Take() {
    TBuffer* B = FBuffer;
    FBuffer = nullptr;
    return B;
  }
  // Releases the held buffer now and holds Buffer instead.
  void Reset(TBuffer* Buffer) {
    TBuffer* Old = FBuffer;
    FBuffer = Buffer;
    FManager.ReleaseBuffer(Old);
  }

 private:
  TQRVTableFileManager& FManager;
  TBuffer* FBuffer;
};

// A verify pass's status line and progress run on the table's session; the
// run ends with the scope.
class TQRVVerifyProgress {
 public:
  TQRVVerifyProgress(TQRVTableFileManager& Manager, std::u16string_view StatusText);
  // With the pass's finding flag and repair switch, for Log.
  TQRVVerifyProgress(TQRVTableFileManager& Manager, std::u16string_view StatusText, bool& FoundErrors,
                     bool RepairErrors);
  ~TQRVVerifyProgress();
  TQRVVerifyProgress(const TQRVVerifyProgress&) = delete;
  TQRVVerifyProgress& operator=(const TQRVVerifyProgress&) = delete;
  // Reports Number of Last done; False when the user cancelled.
  bool Step(int32_t Number, int32_t Last);
  // One finding: FoundErrors set, the line logged through the file.
  void Log(std::u16string_view Format, std::initializer_list<std::u16string_view> Args);

 private:
  TQRVTableFileManager* FManager = nullptr;
  TQRVSessionManager* FSession = nullptr;
  bool* FFoundErrors = nullptr;
  bool FRepairErrors = false;
};

// Stores Value into Field of Owner (a buffer or a file header) and marks
// Owner modified, only when the value changes.
template <class TOwner, class TField>
void SetModifiedField(TOwner& Owner, TField& Field, TField Value) {
  if (Field == Value) return;
  Field = Value;
  Owner.SetModified(true);
}

// The next value of a counter that wraps: Increment itself when Current +
// Increment would leave the 32-bit range, else the sum.
int32_t NextWrappedValue(int32_t Current, int32_t Increment);

// What the row, large-object and published-updates files ask of the table
// that owns them beyond the table-file owner: the table manager implements
// it (with compression of large objects and the evaluator), tests with
// small stand-ins.
class TQRVRowsetOwner {
 public:
  virtual ~TQRVRowsetOwner() = default;

  // 1007 "The row has been deleted since last cached for the table T".
  [[noreturn]] virtual void RaiseRowDeleted() = 0;
  // Fills Stream with the large object of the row version RowVersion that
  // starts at BlockNumber, decompressing it when Decompress.
  virtual void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& Stream,
                              bool Decompress) = 0;
  // Stores Stream as the large object of RowVersion from BlockNumber on
  // (compressed at level BlobCompression when above 0); BlockNumber gets
  // the chain's first block, CompressedSize the stored size.
  virtual void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TQRVMemoryStream& Stream,
                               int32_t BlobCompression, int32_t& CompressedSize) = 0;
  // The chain that starts at BlockNumber is named by no row once the row
  // being written now is on disk: it may be freed after that write.
  virtual void ReleaseBlobChain(int32_t BlockNumber) = 0;
  // Evaluates a computed column's Tokens with Row as the current row and
  // stores the result into ResultValue.
  virtual void EvaluateComputedColumn(TQRVRowValues& Row, TQRVExprToken* Tokens, TQRVValue& ResultValue) = 0;
};

// One row buffer. Final: a row is told from other buffers by its type
// alone, on every copy a navigator takes.
class TQRVRowsetRow final : public TQRVTableFileBuffer {
 public:
  static constexpr int32_t RowHeaderSize = 17;
  static constexpr uint8_t rsLive = 0;
  static constexpr uint8_t rsDeleted = 1;
  static constexpr uint8_t rsReused = 4;

  explicit TQRVRowsetRow(TQRVRowsetManager* Owner);

  TQRVRowsetManager* RowsetManager() const { return FRowsetManager; }
  // The "__RowID" value at offset 18; writing stores has-value byte 1 and
  // the ID and marks the row modified.
  int32_t RowID() const;
  void SetRowID(int32_t Value);
  uint8_t Status() const { return FStatus; }
  void SetStatus(uint8_t Value);
  int32_t Version() const { return FVersion; }
  void SetVersion(int32_t Value);
  int32_t UpdateCounter() const { return FUpdateCounter; }
  void SetUpdateCounter(int32_t Value);
  int32_t InternalCounter() const { return FInternalCounter; }
  void SetInternalCounter(int32_t Value);
  void IncVersion() { SetVersion(NextWrappedValue(FVersion, 1)); }
  void IncUpdateCounter() { SetUpdateCounter(NextWrappedValue(FUpdateCounter, 1)); }

  int32_t GetHeaderSize() const override { return RowHeaderSize; }
  void Assign(const TQRVTableFileBuffer& FromBuffer) override;
  bool Compare(const TQRVTableFileBuffer& BufferToCompare) const override;
  void Save(TQRVMemoryStream& Stream) override;
  void Load(TQRVMemoryStream& Stream) override;
  // A deleted row (Status 1) comes back as 4, anything else as 0.
  void Initialize() override;
  // The header fields of Initialize (and NextNumber 0) for a row taken off
  // the free list or appended, marked modified; the row's bytes, with the
  // large-object chains a new row takes over, and the buffer's cache
  // flags stay as they are.
  void PrepareForReuse();

 private:
  void ResetFields();

  TQRVRowsetManager* FRowsetManager = nullptr;
  uint8_t FStatus = rsLive;
  int32_t FVersion = 0;
  int32_t FUpdateCounter = 0;
  int32_t FInternalCounter = 0;
};

// A table's column values read and written in place in a row buffer; large
// objects and computed columns go to the table through TQRVRowsetOwner.
// Create through Create<T>().
class TQRVRowsetRowValues : public TQRVRowValues {
 public:
  explicit TQRVRowsetRowValues(TQRVRowsetManager* Manager);

  TQRVRowsetRow* Row() const { return FRow; }
  // Binds the values to Value's buffer (nullptr: to none).
  void SetRow(TQRVRowsetRow* Value);

  void ReadBlobStream(int32_t BlockNumber, TQRVMemoryStream& Stream, bool Compressed) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, int32_t& Size, int32_t BlobCompression,
                       TQRVMemoryStream& Stream) override;
  void EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVValue& ResultValue) override;

 private:
  TQRVRowsetManager* FManager = nullptr;
  TQRVRowsetRow* FRow = nullptr;
};

class TQRVRowsetManager : public TQRVTableFileManager {
 public:
  // Hooks is the owner's row side (not owned), usually the same object.
  TQRVRowsetManager(TQRVTableFileOwner* Owner, TQRVRowsetOwner* Hooks);
  ~TQRVRowsetManager() override;

  TQRVRowsetOwner* Hooks() const { return FHooks; }
  // Columns of the table (the hidden row ID column first).
  TQRVColumns* Columns() const;
  int32_t ColumnCount() const;

  int32_t RowCount() const { return FRowCount; }
  void SetRowCount(int32_t Value);
  void IncRowCount() { SetRowCount(FRowCount + 1); }
  void DecRowCount() { SetRowCount(FRowCount - 1); }
  int32_t LastRowID() const { return FLastRowID; }
  void SetLastRowID(int32_t Value);
  int32_t LastVersion() const { return FLastVersion; }
  void SetLastVersion(int32_t Value);
  uint8_t Status() const { return FStatus; }
  void SetStatus(uint8_t Value);
  int64_t Updated() const { return FUpdated; }
  // Last identity value of the column at Index (its seed for the others).
  int32_t LastValue(int32_t Index) const;
  void SetLastValue(int32_t Index, int32_t Value);
  // Advance the counter and answer the new value; the header is marked
  // modified by the change of row count or row that always goes with them.
  int32_t GetLastRowID();
  int32_t GetLastVersion();
  // Advances the identity counter of the column at Index by its increment.
  int32_t GetLastValue(int32_t Index);
  // Each identity column's counter rises to its value in Values when that
  // is higher.
  void UpdateIdentityLastValues(TQRVRowValues& Values);

  // Row locks (see the file comment). False when another holder has the
  // row (then nothing is held), for a row number below 1 and while the
  // file is closed.
  bool LockRow(int32_t RowNumber);
  bool UnlockRow(int32_t RowNumber);
  // The lock bytes of row RowNumber: the first always, the second (0 when
  // none) only on disk.
  void RowLockOffsets(int32_t RowNumber, int64_t& Primary, int64_t& Secondary) const;

  // A row buffer outside the cache, with a buffer stream of its own.
  std::unique_ptr<TQRVRowsetRow> CreateNewRow();
  // The cached row, held until PutRow. The first form never answers nil.
  TQRVRowsetRow* GetRow(int32_t RowNumber, bool ReadAhead, int32_t Direction, int32_t ReadAheadRows);
  TQRVRowsetRow* GetRow(int32_t RowNumber, bool ReadAhead, int32_t Direction, int32_t ReadAheadRows,
                        bool& FoundChanges, TQRVTableFileBuffer* Cached = nullptr);
  // The head of the free list (Status 4), or a new row at the end
  // (Status 0), held. A head that is not a deleted row: 601 "Invalid next
  // free row pointer (n)" with nothing changed.
  TQRVRowsetRow* GetNextFreeRow();
  void SetNextFreeRow(TQRVRowsetRow& FreeRow);
  void PutRow(TQRVRowsetRow* Row) { ReleaseBuffer(Row); }

  std::u16string GetDefaultFileExtension() override;
  void CheckFileFull() override;
  int32_t GetAvailableHeaderSize() override;
  int32_t GetActualHeaderSize() override;
  void InitializeHeader() override;
  void LoadHeaderFields() override;
  void SaveHeaderFields(bool IncrementUpdateCounter) override;
  void CopyHeaderFrom(TQRVTableFileManager& OldManager) override;
  std::u16string GetBufferName() override;
  std::unique_ptr<TQRVTableFileBuffer> CreateBuffer() override;
  int32_t GetMaxBuffers() override;
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override;
  bool VerifyBuffers(bool& FoundErrors, bool RepairErrors) override;
  // Keeps LastVersion, so row versions keep rising across an emptying.
  void Empty() override;
  // A header that outgrows its area (more than 237 columns in a system
  // table) is refused with 405 before anything is written.
  void CreateAndOpen() override;
  void Open() override;

 private:
  void CheckColumnCount();

  TQRVRowsetOwner* FHooks = nullptr;
  int32_t FRowCount = 0;
  int32_t FLastRowID = 0;
  int32_t FLastVersion = 0;
  uint8_t FStatus = 0;
  int64_t FUpdated = 0;
  std::vector<int32_t> FLastValues;
};

// Walks a row file in row-number order and inserts, updates and deletes
// row buffers for the table manager. Deleted rows are not skipped by the
// moves (callers validate the position); Search skips them.
class TQRVRowsetNavigator : public TQRVNavigator {
 public:
  explicit TQRVRowsetNavigator(TQRVRowsetManager* Owner);
  ~TQRVRowsetNavigator() override;

  TQRVRowsetManager* RowsetManager() const { return FRowsetManager; }
  // The current row: a private copy that outlives the cached buffer.
  TQRVRowsetRow* Row() const { return FRow.get(); }
  TQRVRowsetRowValues* RowValues() const { return FRowValues.get(); }
  // Makes Value the current row (nil: none); a copy is taken only when
  // Value's number, version or update counter differ from the current row.
  void SetRow(TQRVRowsetRow* Value);
  // A copy of the current row as it stands now, bound to values of its
  // own, which no move changes until the next call: a step that may have
  // to start over from its row keeps that row for a copy of its bytes and
  // builds its key only when it does start over.
  TQRVRowsetRowValues& KeepRow();

  int32_t GetRowCount() override;
  void InitializePosition() override;
  int32_t GetRowNumber() override;
  int32_t Search(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                 bool& FoundChanges) override;
  bool GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) override;
  void GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) override;
  bool First(bool& FoundChanges) override;
  bool Next(bool& FoundChanges) override;
  bool Prior(bool& FoundChanges) override;
  bool Last(bool& FoundChanges) override;

  // Writes NewValues (its "__RowID" already set) as a new row of version
  // NewVersion into the head of the free list or a new row at the end.
  // Its large objects get chains of their own; those of a deleted row it
  // takes the place of are released to the owner (ReleaseBlobChain).
  void Insert(int32_t NewVersion, TQRVRowValues& NewValues, int32_t& NewUpdateCounter, int32_t& NewNumber);
  // A row whose Status is 1 (deleted): 1007, nothing changed. A large
  // object written gets a new chain and the one it replaces is released
  // to the owner; one not written keeps the stored row's reference.
  void Update(TQRVRowValues& ExistingValues, int32_t ExistingNumber, int32_t& ExistingUpdateCounter);
  void Delete(TQRVRowValues& ExistingValues, int32_t ExistingNumber, int32_t& ExistingUpdateCounter);

 private:
  // Reads RowNumber and makes it current; False when FoundChanges.
  // Cached: as GetBuffer's.
  bool MoveTo(int32_t RowNumber, bool ReadAhead, int32_t Direction, int32_t ReadAheadRows, bool& FoundChanges,
              TQRVTableFileBuffer* Cached = nullptr);
  void ClearPosition();
  // An empty file: position cleared, both end flags set, True.
  bool NoRows();
  // MoveTo (read ahead when ReadAheadRows > 1), then StopAt; False when
  // FoundChanges.
  bool MoveAndValidate(int32_t RowNumber, int32_t Direction, int32_t ReadAheadRows, bool AtStart, bool AtEnd,
                       int32_t ValidateDirection, bool& FoundChanges, TQRVTableFileBuffer* Cached = nullptr);
  // Sets the end flags, then validates the position toward
  // ValidateDirection (none: not at all).
  void StopAt(bool AtStart, bool AtEnd, int32_t ValidateDirection, bool& FoundChanges);
  // Every chain the row bound to FUpdateRowValues names, to the owner's
  // ReleaseBlobChain.
  void ReleaseStoredChains();

  TQRVRowsetManager* FRowsetManager = nullptr;
  std::unique_ptr<TQRVRowsetRow> FRow;
  std::unique_ptr<TQRVRowsetRowValues> FRowValues;
  TQRVRowsetRow* FSearchRow = nullptr;
  std::unique_ptr<TQRVRowsetRowValues> FSearchRowValues;
  TQRVRowsetRow* FUpdateRow = nullptr;
  std::unique_ptr<TQRVRowsetRowValues> FUpdateRowValues;
  // KeepRow's copy, made at its first call.
  std::unique_ptr<TQRVRowsetRow> FKeptRow;
  std::unique_ptr<TQRVRowsetRowValues> FKeptRowValues;
};

}  // namespace qrv
