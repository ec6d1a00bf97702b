// The host stream a dataset hands out for a BLOB or memo field. It reads
// and writes the large-object stream of the field's value in the cursor
// row of the record buffer that was active when it was made; changes stay
// in that row until the record is posted and go with a Cancel.
//
// The dataset keeps every stream it handed out and detaches them when it
// frees or re-creates the cursor rows they stand on (Close, an index
// switch, a change of cursor): a detached stream reads and writes nothing
// and its destruction does nothing, so an application may keep one past
// Close and free it later.
#pragma once

#include <cstdint>

#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_dataset.h"

namespace qrv::host {
class TBlobField;
}

namespace qrv {

class TQRVDataSet;
class TQRVRowValue;

class TQRVBlobStream : public host::TStream {
 public:
  // Raises the framework's "Field '%s' cannot be modified" for a writing
  // mode on a read-only field and "Dataset not in edit or insert mode"
  // outside edit, insert and set-key states (both unless the dataset reads
  // old or filter values or the field is already modified). bmWrite
  // empties the content and makes the value NULL.
  TQRVBlobStream(host::TBlobField& Field, host::TBlobStreamMode Mode);
  // Marks the field modified after a write (or any bmWrite stream), gives
  // back unchanged content and sends one field-change event after a
  // change; a failing event handler goes to the dataset's exception
  // handling.
  ~TQRVBlobStream() override;

  // Counts below 0 or above 2147483647 transfer nothing.
  int64_t Read(void* Buffer, int64_t Count) override;
  // A stream made with bmRead raises "Field '%s' cannot be modified".
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Origins other than beginning, current and end give 0 and do not move.
  int64_t Seek(int64_t Offset, host::TSeekOrigin Origin) override;
  int64_t Size() override;
  // The mode check of Write; a size below 0 or above 2147483647 leaves
  // the size as it is.
  void SetSize(int64_t NewSize) override;
  // Cuts the content at the current position (with the mode check).
  void Truncate();

  host::TBlobField* Field() const { return FField; }
  host::TBlobStreamMode CreateMode() const { return FCreateMode; }
  bool Modified() const { return FModified; }
  // False for an empty stream: no record when it was made, a failed load,
  // or detached by its dataset.
  bool Attached() const { return FRowValue != nullptr; }

 private:
  friend class TQRVDataSet;

  // The dataset lets go of the row the stream stands on.
  void Detach();
  void CheckWritable();

  host::TBlobField* FField = nullptr;
  TQRVDataSet* FDataSet = nullptr;
  host::TRecordBuffer FBuffer = nullptr;
  int32_t FFieldNo = 0;
  host::TBlobStreamMode FCreateMode = host::bmRead;
  bool FModified = false;
  // The field's value in the buffer's cursor row; owned by the row.
  TQRVRowValue* FRowValue = nullptr;
};

}  // namespace qrv
