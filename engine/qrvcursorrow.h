// What a cursor describes and moves its rows with: its visible columns,
// its indexes, the bookmark columns of its active index, the cursor row
// with its stream form, the row values that send large-object and
// computed-column work back to the cursor, and the key and bookmark
// value lists.
//
// Cursor column record (after the base record of catalog/qrvconfigobj.h):
//
//   width  content
//   4      int32 ID of the source column in the cursor's Columns
//
// Mapped cursor column list (a selection of the cursor's columns):
//
//   width  content
//   4      int32 count n
//   4 * n  int32 position of each column in the cursor's CursorColumns
//
// Cursor row (little-endian):
//
//   width     content
//   4         int32 Number (0: not stored yet)
//   1         byte Status
//   4         int32 Version
//   4         int32 UpdateCounter
//   4         int32 InternalCounter
//   R - 17    the row buffer beyond its 17-byte header (R: the columns'
//             RowsetRowSize)
//   n         with modified flags: one byte per column, 0 or 1
//   4 + ...   with large objects: int32 count, then per entry int32
//             column position, int32 byte count c, c bytes; only the
//             large-object columns whose value is modified travel
//
// These forms cross the network: every count and position read back is
// checked against the columns and the bytes there, and a bad one raises
// error 1003 "The stream data is truncated or invalid".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "engine/qrvrow.h"
#include "foundation/qrvstream.h"
#include "sql/qrvvalues.h"

namespace qrv {

class TQRVCursor;
class TQRVCursorRow;
class TQRVIndex;

// One visible column of a cursor, bound by ID to a column of the cursor's
// Columns.
class TQRVCursorColumn : public TQRVCatalogObject {
 public:
  using TQRVCatalogObject::TQRVCatalogObject;

  int32_t SourceColumnID() const { return FSourceColumnID; }
  // Resolved on first use from the owning cursor's Columns (error 401
  // when the ID is not there); nil outside a cursor's column list.
  TQRVColumn* SourceColumn();
  // Caches Value and takes its ID.
  void SetSourceColumn(TQRVColumn* Value);
  // The cursor of the column list this column is in.
  TQRVCursor* Cursor() const;

  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  // False as well when the source column IDs differ.
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;

 private:
  int32_t FSourceColumnID = 0;
  TQRVColumn* FSourceColumn = nullptr;  // cache, not owned
};

// The visible columns of a cursor. Create through Create<T>().
class TQRVCursorColumns : public TQRVCatalogObjects {
 public:
  // In the cursor's character set.
  explicit TQRVCursorColumns(TQRVCursor* OwnerCursor);

  TQRVCursor* Cursor() const { return FCursor; }
  // A cursor that takes the list over from another (ExchangeColumnParts).
  void SetCursor(TQRVCursor* Value) { FCursor = Value; }
  // The caller keeps Index below Count.
  TQRVCursorColumn* GetCursorColumn(int32_t Index) const { return static_cast<TQRVCursorColumn*>(Objects(Index)); }

  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;

 private:
  TQRVCursor* FCursor = nullptr;
};

// A selection of a cursor's columns, owned by its CursorColumns; travels
// as the positions of its members. Create through Create<T>().
class TQRVMappedCursorColumns : public TQRVCursorColumns {
 public:
  using TQRVCursorColumns::TQRVCursorColumns;

  bool DefaultOwnsObjects() const override { return false; }
  // The count and each member's position; CRCOnly makes no difference.
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  // Replaces the members by the cursor columns at the positions read.
  void Load(TQRVMemoryStream& Stream) override;
};

// A selection of columns owned by another column list. Create through
// Create<T>().
class TQRVMappedColumns : public TQRVColumns {
 public:
  using TQRVColumns::TQRVColumns;

  bool DefaultOwnsObjects() const override { return false; }
  // From mapped cursor columns: their source columns in order. From
  // anything else: the column list's copy.
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
};

// A cursor's indexes; their key columns resolve in the cursor's Columns.
// Create through Create<T>().
class TQRVCursorIndexes : public TQRVIndexes {
 public:
  // In the cursor's character set.
  explicit TQRVCursorIndexes(TQRVCursor* OwnerCursor);

  TQRVCursor* Cursor() const { return FCursor; }
  void SetCursor(TQRVCursor* Value) { FCursor = Value; }
  TQRVColumns* GetColumns() const override;

 private:
  TQRVCursor* FCursor = nullptr;
};

// A key column of the active index as the cursor's bookmarks use it.
class TQRVBookmarkColumn : public TQRVIndexColumn {
 public:
  using TQRVIndexColumn::TQRVIndexColumn;

  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  // From an index column the resolved source column comes along.
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  // Resolved on first use by ID in the owning list's Columns (error 401
  // when absent).
  TQRVColumn* GetSourceColumn() override;

 private:
  TQRVColumn* FBookmarkSourceColumn = nullptr;  // cache, not owned
};

// The columns that identify a row in the active index. Create through
// Create<T>().
class TQRVBookmarkColumns : public TQRVIndexColumns {
 public:
  explicit TQRVBookmarkColumns(TQRVColumns* ColumnsToUse);

  // The cursor's columns, not owned.
  TQRVColumns* Columns() const { return FColumns; }
  TQRVBookmarkColumn* GetBookmarkColumn(int32_t Index) const {
    return static_cast<TQRVBookmarkColumn*>(Objects(Index));
  }

  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;

 private:
  TQRVColumns* FColumns = nullptr;
};

// The values of a cursor row: large objects and computed columns go to
// the cursor. Create through Create<T>().
class TQRVCursorRowValues : public TQRVRowValues {
 public:
  // In the cursor's character set, over the row's buffer.
  TQRVCursorRowValues(TQRVCursorRow& OwnerRow, TQRVColumns* ColumnsToUse, bool CreateComputed);

  TQRVCursorRow* CursorRow() const { return FCursorRow; }

  // The cursor's ReadBlobStream with the row's Version.
  void ReadBlobStream(int32_t BlockNumber, TQRVMemoryStream& Stream, bool Compressed) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, int32_t& Size, int32_t BlobCompression,
                       TQRVMemoryStream& Stream) override;
  void EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVValue& ResultValue) override;

 private:
  TQRVCursorRow* FCursorRow = nullptr;
};

// Search values for a list of cursor columns: one contained value of each
// source column's type. Create through Create<T>().
class TQRVContainedCursorColumnValues : public TQRVValues {
 public:
  explicit TQRVContainedCursorColumnValues(TQRVCursorColumns& OwnerCursorColumns);

  TQRVCursorColumns* CursorColumns() const { return FCursorColumns; }

  void AfterConstruction() override;
  TQRVValue* CreateValue(int32_t Index) override;

 private:
  TQRVCursorColumns* FCursorColumns = nullptr;
};

// The key of a cursor row in the active index: references to the row's
// own values. Create through Create<T>().
class TQRVCursorKeyValues : public TQRVKeyValues {
 public:
  explicit TQRVCursorKeyValues(TQRVCursorRow& OwnerRow);

  TQRVCursorRow* CursorRow() const { return FCursorRow; }

  // Of the active index's key column Index; 0 and False without one.
  int32_t GetColumnCollation(int32_t Index) override;
  bool GetColumnDescending(int32_t Index) override;
  // The row's first value (its row ID) under a plain, foreign-key or
  // unique index; 0 under a primary key, a text index or none.
  int32_t GetRowID() override;
  void SetRowID(int32_t Value) override;

 private:
  TQRVCursorRow* FCursorRow = nullptr;
};

class TQRVBookmarkValues : public TQRVCursorKeyValues {
 public:
  using TQRVCursorKeyValues::TQRVCursorKeyValues;
};

// A stand-alone key of the cursor's active index, owning its values.
// Create through Create<T>(); without an active index it has no values.
class TQRVContainedCursorKeyValues : public TQRVKeyValues {
 public:
  explicit TQRVContainedCursorKeyValues(TQRVCursor& OwnerCursor);

  TQRVCursor* Cursor() const { return FCursor; }

  void AfterConstruction() override;
  bool DefaultOwnsValues() override { return true; }
  TQRVValue* CreateValue(int32_t Index) override;
  int32_t GetColumnCollation(int32_t Index) override;
  bool GetColumnDescending(int32_t Index) override;
  int32_t GetRowID() override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }

 private:
  TQRVCursor* FCursor = nullptr;
  int32_t FRowID = 0;
};

class TQRVContainedBookmarkValues : public TQRVContainedCursorKeyValues {
 public:
  using TQRVContainedCursorKeyValues::TQRVContainedCursorKeyValues;
};

// One row moving between a cursor and its user.
class TQRVCursorRow {
 public:
  // A zeroed buffer of the cursor's row size, its values (computed
  // columns computed when CreateComputedColumns), the bookmark values and
  // empty key values.
  TQRVCursorRow(TQRVCursor& Owner, bool CreateComputedColumns);
  virtual ~TQRVCursorRow();
  TQRVCursorRow(const TQRVCursorRow&) = delete;
  TQRVCursorRow& operator=(const TQRVCursorRow&) = delete;

  TQRVCursor* Cursor() const { return FCursor; }
  TQRVMemoryStream& BufferStream() const { return FBufferStream; }
  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t Value) { FNumber = Value; }
  uint8_t Status() const { return FStatus; }
  void SetStatus(uint8_t Value) { FStatus = Value; }
  int32_t Version() const { return FVersion; }
  void SetVersion(int32_t Value) { FVersion = Value; }
  int32_t UpdateCounter() const { return FUpdateCounter; }
  void SetUpdateCounter(int32_t Value) { FUpdateCounter = Value; }
  int32_t InternalCounter() const { return FInternalCounter; }
  void SetInternalCounter(int32_t Value) { FInternalCounter = Value; }
  TQRVCursorRowValues& Values() const { return FValues; }
  TQRVBookmarkValues& BookmarkValues() const { return FBookmarkValues; }
  TQRVCursorKeyValues& KeyValues() const { return FKeyValues; }

  // Empties the bookmark values (freeing nothing) and refers them to the
  // row's values of the cursor's bookmark columns, in order.
  void ResetBookmarkValues();
  // The five header fields, then the values (buffer content, not the
  // large objects).
  virtual void Assign(TQRVCursorRow& FromRow);
  // Equal header fields and values comparing equal (case-sensitive).
  bool Compare(TQRVCursorRow& RowToCompare);
  // Every column NULL.
  void Initialize();
  // The form without modified flags and large objects.
  virtual void Save(TQRVMemoryStream& Stream);
  virtual void Load(TQRVMemoryStream& Stream);
  virtual void Save(TQRVMemoryStream& Stream, bool StreamModified, bool StreamBlobs);
  virtual void Load(TQRVMemoryStream& Stream, bool StreamModified, bool StreamBlobs);

 private:
  void LoadBlobEntries(TQRVMemoryStream& Stream);

  TQRVCursor* FCursor = nullptr;
  // Held in the row: one allocation less for every row a cursor hands out.
  mutable TQRVMemoryStream FBufferStream;
  int32_t FNumber = 0;
  uint8_t FStatus = 0;
  int32_t FVersion = 0;
  int32_t FUpdateCounter = 0;
  int32_t FInternalCounter = 0;
  // Completed (AfterConstruction) in the constructor.
  mutable TQRVCursorRowValues FValues;
  mutable TQRVBookmarkValues FBookmarkValues;
  mutable TQRVCursorKeyValues FKeyValues;
};

}  // namespace qrv
