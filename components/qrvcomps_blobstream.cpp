/*
 * Hands out host streams over a BLOB field's large-object content and tracks them for the dataset.
 * The constructor checks the dataset state, loads the content of the field's row value and
 * registers the stream in the dataset's FBlobStreams. Each read, write, seek and resize then goes
 * through CallEngine on that content, but only while FRowValue is set. DetachBlobStreams clears a
 * stream's pointers when its cursor row goes away; after that every operation returns 0 or does
 * nothing. On destruction a stream marks the field modified, unloads content that did not change
 * and sends one field-change event.
 */
#include "components/qrvcomps_blobstream.h"

#include <cstdint>
#include <string>
#include <vector>

#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_enginecall.h"
#include "components/qrvcomps_error.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvrow.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_fields.h"

namespace qrv {

namespace {

// The large-object stream holds at most this many bytes, and a count the
// caller gives beyond it (or below 0) is no count at all.
constexpr int64_t MaxBlobCount = INT32_MAX;

// The range check also keeps the later casts to int32_t exact: a Count of 2147483648 is refused
// here and never wraps to a negative size.
bool CountInRange(int64_t Count) { return Count >= 0 && Count <= MaxBlobCount; }

}  // namespace

// ---------------------------------------------------------------------------
// TQRVBlobStream

TQRVBlobStream::TQRVBlobStream(host::TBlobField& Field, host::TBlobStreamMode Mode)
    : FField(&Field),
      FDataSet(dynamic_cast<TQRVDataSet*>(Field.DataSet())),
      FFieldNo(Field.FieldNo()),
      FCreateMode(Mode) {
  // The rest of the constructor dereferences FDataSet, so a field whose dataset is not a
  // TQRVDataSet has to be refused here.
  if (FDataSet == nullptr) host::DatabaseError(host::HostFormat(host::SFieldNoDataSet, {Field.DisplayName()}));
  FBuffer = FDataSet->GetActiveRecBuf();
  const host::TDataSetState State = FDataSet->State();
  // The writing checks are skipped in read mode, while old or filter values are read, and when the
  // field is already modified.
  if (State != host::dsFilter && State != host::dsOldValue && !Field.Modified() && Mode != host::bmRead) {
    if (Field.ReadOnly()) host::DatabaseError(host::HostFormat(host::SFieldReadOnly, {Field.DisplayName()}));
    if (State != host::dsEdit && State != host::dsInsert && State != host::dsSetKey)
      host::DatabaseError(std::u16string(host::SNotEditing));
  }
  // With no active record buffer, FRowValue stays null and the stream stays unattached, so every
  // operation gives 0.
  if (FBuffer != nullptr) {
    try {
      TQRVValue* Value = FDataSet->FieldValue(FFieldNo, FBuffer);
      if (Value != nullptr && Value->IsRowValue()) {
        FRowValue = static_cast<TQRVRowValue*>(Value);
        FRowValue->LoadBlobStream();
        TQRVMemoryStream* Content = FRowValue->BlobStream();
        Content->SetPosition(0);
        // bmWrite sets FModified without any Write, so the destructor still marks the field and
        // sends the change event for the emptied, NULL value.
        if (Mode == host::bmWrite) {
          Content->Truncate();
          FRowValue->SetNull(true);
          FModified = true;
        }
      }
    } catch (const EQRVAbortException&) {
      FRowValue = nullptr;
      FModified = false;
    } catch (...) {
      FRowValue = nullptr;
      FModified = false;
      RaiseComponentError();
    }
  }
  // Registered last: a constructor that raises leaves nothing behind.
  FDataSet->FBlobStreams.push_back(this);
}

TQRVBlobStream::~TQRVBlobStream() {
  if (FDataSet == nullptr) return;
  // The stream is removed from the list before the FRowValue check, so an unattached stream does
  // not stay listed either.
  std::erase(FDataSet->FBlobStreams, this);
  if (FRowValue == nullptr) return;
  try {
    // SetModified comes first, so that the Modified test below counts this stream's own change and
    // keeps its content loaded.
    if (FModified || FCreateMode == host::bmWrite) FField->SetModified(true);
    const host::TDataSetState State = FDataSet->State();
    // Nothing changed: the loaded content goes back, and the next reader
    // loads what is stored.
    if (State == host::dsFilter || State == host::dsOldValue || !FField->Modified()) FRowValue->UnloadBlobStream();
  } catch (...) {
  }
  FRowValue = nullptr;
  // A failing change handler goes to InternalHandleException, and any failure there is swallowed,
  // so nothing escapes the destructor.
  if (!FModified) return;
  try {
    FDataSet->DataEvent(host::deFieldChange, FField);
  } catch (...) {
    try {
      FDataSet->InternalHandleException();
    } catch (...) {
    }
  }
}

// With FDataSet null the destructor returns at once; DetachBlobStreams drops the stream from the
// list itself.
void TQRVBlobStream::Detach() {
  FRowValue = nullptr;
  FBuffer = nullptr;
  FDataSet = nullptr;
  FField = nullptr;
}

void TQRVBlobStream::CheckWritable() {
  if (FCreateMode == host::bmRead)
    host::DatabaseError(host::HostFormat(host::SFieldReadOnly, {FField->DisplayName()}));
}

int64_t TQRVBlobStream::Read(void* Buffer, int64_t Count) {
  // For example, a Count of -1 or a null Buffer returns 0 without calling the engine.
  if (FRowValue == nullptr || Buffer == nullptr || !CountInRange(Count)) return 0;
  return CallEngine([&] { return FRowValue->BlobStream()->Read(Buffer, static_cast<int32_t>(Count)); });
}

int64_t TQRVBlobStream::Write(const void* Buffer, int64_t Count) {
  if (FRowValue == nullptr) return 0;
  CheckWritable();
  // A null Buffer with a Count of 0 still reaches the engine, and it marks the stream modified.
  if (!CountInRange(Count) || (Buffer == nullptr && Count > 0)) return 0;
  const int32_t Written =
      CallEngine([&] { return FRowValue->BlobStream()->Write(Buffer, static_cast<int32_t>(Count)); });
  FModified = true;
  return Written;
}

int64_t TQRVBlobStream::Seek(int64_t Offset, host::TSeekOrigin Origin) {
  if (FRowValue == nullptr) return 0;
  TQRVStreamOrigin EngineOrigin = orBeginning;
  switch (Origin) {
    case host::soBeginning: EngineOrigin = orBeginning; break;
    case host::soCurrent: EngineOrigin = orCurrent; break;
    case host::soEnd: EngineOrigin = orEnd; break;
    default: return 0;
  }
  return CallEngine([&] { return FRowValue->BlobStream()->Seek(Offset, EngineOrigin); });
}

int64_t TQRVBlobStream::Size() {
  if (FRowValue == nullptr) return 0;
  return CallEngine([&] { return FRowValue->BlobStream()->Size(); });
}

void TQRVBlobStream::SetSize(int64_t NewSize) {
  if (FRowValue == nullptr) return;
  // Resizing changes the content as a write does, so a stream made for
  // reading must not do it either.
  CheckWritable();
  if (!CountInRange(NewSize)) return;
  CallEngine([&] { static_cast<TQRVStream&>(*FRowValue->BlobStream()).SetSize(NewSize); });
  FModified = true;
}

void TQRVBlobStream::Truncate() {
  if (FRowValue == nullptr) return;
  CheckWritable();
  CallEngine([&] {
    TQRVMemoryStream& Content = *FRowValue->BlobStream();
    // Cuts at the current position: a 25-byte content read up to position 10 ends up 10 bytes
    // long.
    static_cast<TQRVStream&>(Content).SetSize(Content.Position());
  });
  FModified = true;
}

// ---------------------------------------------------------------------------
// The dataset's side

std::unique_ptr<host::TStream> TQRVDataSet::CreateBlobStream(host::TField* Field, host::TBlobStreamMode Mode) {
  if (Mode != host::bmRead) {
    const host::TDataSetState S = State();
    // The writing states are dsEdit through dsNewValue in enum order, plus dsInternalCalc; the
    // stream's constructor applies its own, narrower check afterwards.
    if (!((S >= host::dsEdit && S <= host::dsNewValue) || S == host::dsInternalCalc))
      host::DatabaseError(std::u16string(host::SNotEditing));
  }
  if (Field == nullptr) host::DatabaseError(host::HostFormat(host::SFieldNotFound, {u""}));
  // A field that belongs to another dataset is reported as not found, like a null field.
  if (Field->DataSet() != this) host::DatabaseError(host::HostFormat(host::SFieldNotFound, {Field->DisplayName()}));
  auto* Blob = dynamic_cast<host::TBlobField*>(Field);
  if (Blob == nullptr) host::DatabaseError(host::HostFormat(host::SFieldTypeMismatch, {Field->DisplayName()}));
  return std::make_unique<TQRVBlobStream>(*Blob, Mode);
}

void TQRVDataSet::CloseBlob(host::TField* Field) {
  // Unloading makes the next reader load the stored content. Null fields, fields of another
  // dataset and non-BLOB fields are ignored.
  if (Field == nullptr || Field->DataSet() != this || !Field->IsBlob()) return;
  host::TRecordBuffer Buffer = GetActiveRecBuf();
  if (Buffer == nullptr) return;
  CallEngine([&] {
    TQRVValue* Value = FieldValue(Field->FieldNo(), Buffer);
    if (Value != nullptr && Value->IsRowValue()) static_cast<TQRVRowValue*>(Value)->UnloadBlobStream();
  });
}

void TQRVDataSet::DetachBlobStreams(const TQRVCursorRow* Row) {
  // A detached stream leaves the list: it no longer knows its dataset, so
  // its destructor does not look for it.
  std::vector<TQRVBlobStream*> Kept;
  for (TQRVBlobStream* Stream : FBlobStreams) {
    // A null Row detaches every stream; otherwise only the streams whose row value lies in that
    // row's values are detached.
    const bool OnRow = Row == nullptr ||
                       (Stream->FRowValue != nullptr && Stream->FRowValue->RowValues() == &Row->Values());
    if (OnRow)
      Stream->Detach();
    else
      Kept.push_back(Stream);
  }
  FBlobStreams = std::move(Kept);
}

void TQRVDataSet::ClearBlobFieldsModified() {
  // Every post runs this: only the BLOB types pay for the class check.
  for (int32_t I = 0; I < FieldCount(); ++I) {
    host::TField* Field = Fields().Fields(I);
    if (!Field->IsBlob()) continue;
    if (auto* Blob = dynamic_cast<host::TBlobField*>(Field)) Blob->SetModified(false);
  }
}

}  // namespace qrv
