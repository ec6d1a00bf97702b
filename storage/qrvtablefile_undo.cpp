// Undo of one operation over a table file: header fields and buffer
// before-images kept from StartUndo, put back by RollbackUndo (see the
// file comment of storage/qrvtablefile.h).
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "foundation/qrvfilemgr.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvtablefile_guard.h"

namespace qrv {

namespace {

// Image buffers kept for the next operation at most; the rest are freed.
constexpr size_t MaxPooledImages = 64;
// A row write keeps a handful of images: up to this many are found by a
// scan, which costs no allocation; more go into the index.
constexpr size_t ScannedUndoImages = 16;

// The image of buffer Number among an operation's images, or null.
template <class TImages, class TIndex>
auto* FindUndoImage(TImages& Images, TIndex& Index, int32_t Number) {
  using TImage = typename TImages::value_type;
  if (Images.size() <= ScannedUndoImages) {
    for (TImage& Entry : Images)
      if (Entry.Number == Number) return &Entry;
    return static_cast<TImage*>(nullptr);
  }
  auto It = Index.find(Number);
  return It != Index.end() ? &Images[It->second] : static_cast<TImage*>(nullptr);
}

template <class TImages, class TIndex, class TImage>
void AddUndoImage(TImages& Images, TIndex& Index, TImage&& Entry) {
  Images.push_back(std::forward<TImage>(Entry));
  const size_t Count = Images.size();
  if (Count <= ScannedUndoImages) return;
  if (Count == ScannedUndoImages + 1) {
    for (size_t I = 0; I < Count; ++I) Index.emplace(Images[I].Number, I);
  } else {
    Index.emplace(Images.back().Number, Count - 1);
  }
}

TQRVTableFileManager::TFaultHook& FaultHookSlot() {
  static TQRVTableFileManager::TFaultHook Hook;
  return Hook;
}

}  // namespace

void TQRVTableFileManager::SetFaultHook(TFaultHook Hook) { FaultHookSlot() = std::move(Hook); }

void TQRVTableFileManager::RunFaultHook(TQRVTableFileManager& File, TQRVTableFileEvent Event) {
  TFaultHook& Hook = FaultHookSlot();
  if (Hook) Hook(File, Event);
}

void TQRVTableFileManager::StartUndo() {
  if (FUndoDepth++ > 0) return;
  // The header fields as the kind saves them, in a copy of their own: the
  // header stream is only scratch space between reads and writes.
  TQRVMemoryStream& HS = *FHeaderStream;
  const int32_t Size = ActualHeaderSize();
  HS.SetSize(Size);
  std::memset(HS.Memory(), 0, static_cast<size_t>(Size));
  HS.SetPosition(0);
  FSavingUndoCopy = true;
  TQRVFinally Done([this] { FSavingUndoCopy = false; });
  SaveHeaderFields(false);
  FUndoHeader.assign(HS.Memory(), HS.Memory() + Size);
  FUndoNextNumber = FNextNumber;
  FUndoModified = FModified;
  FUndoEmptied = FEmptied;
  FUndoFlushed = false;
  FUndoMaxFlushed = 0;
}

void TQRVTableFileManager::RecordBeforeImage(TQRVTableFileBuffer* Buffer) {
  const int32_t Number = Buffer->Number();
  // An appended buffer simply goes on a rollback.
  if (Number >= FUndoNextNumber || FindUndoImage(FUndoImages, FUndoIndex, Number) != nullptr) return;
  std::unique_ptr<TQRVTableFileBuffer> Image;
  if (!FUndoPool.empty()) {
    Image = std::move(FUndoPool.back());
    FUndoPool.pop_back();
  } else {
    Image = CreateBuffer();
  }
  const bool Modified = Buffer->Modified();
  Image->Assign(*Buffer);
  // A kind keeps header fields beside the bytes until Save writes them;
  // written into the image's bytes and parsed back, the image is whole,
  // as if read from disk.
  TQRVMemoryStream& S = Image->BufferStream();
  S.SetPosition(0);
  Buffer->Save(S);
  Buffer->SetModified(Modified);
  Image->SetNumber(Number);
  Image->SetLoadFlag(false);
  Image->CheckLoad();
  Image->SetModified(false);
  TUndoImage Entry;
  Entry.Number = Number;
  Entry.Image = std::move(Image);
  Entry.Modified = Modified;
  AddUndoImage(FUndoImages, FUndoIndex, std::move(Entry));
}

void TQRVTableFileManager::KeepModifiedForUndo() {
  // Modified buffers of earlier operations that this one did not fetch
  // exist nowhere else: an Empty keeps the objects themselves.
  TQRVTableFileBuffer* B = FFirstBuffer;
  while (B != nullptr) {
    TQRVTableFileBuffer* Next = B->NextBuffer();
    const int32_t Number = B->Number();
    if (B->Modified() && B->UseCount() == 0 && Number < FUndoNextNumber &&
        FindUndoImage(FUndoImages, FUndoIndex, Number) == nullptr) {
      Unqueue(B);
      RemoveFromBucket(B, false);
      Unlink(B);
      --FBufferCount;
      TUndoImage Entry;
      Entry.Number = Number;
      Entry.Image.reset(B);
      Entry.Modified = true;
      AddUndoImage(FUndoImages, FUndoIndex, std::move(Entry));
    }
    B = Next;
  }
}

void TQRVTableFileManager::NoteUndoFlush(TQRVTableFileBuffer* Buffer) {
  FUndoFlushed = true;
  FUndoMaxFlushed = std::max(FUndoMaxFlushed, Buffer->Number());
  if (auto* Entry = FindUndoImage(FUndoImages, FUndoIndex, Buffer->Number())) Entry->Flushed = true;
}

void TQRVTableFileManager::CommitUndo() {
  if (FUndoDepth == 0) return;
  if (--FUndoDepth > 0) return;
  EndUndo();
}

bool TQRVTableFileManager::RollbackUndo() {
  if (FUndoDepth == 0) return false;
  // An inner operation's failure passes to the outermost, which puts
  // everything back.
  if (--FUndoDepth > 0) return false;
  const bool Flushed = FUndoFlushed;
  try {
    PutBackUndo();
  } catch (...) {
  }
  EndUndo();
  return Flushed;
}

void TQRVTableFileManager::EndUndo() {
  for (TUndoImage& Entry : FUndoImages) {
    if (!Entry.Image || FUndoPool.size() >= MaxPooledImages) continue;
    TQRVTableFileBuffer* Image = Entry.Image.get();
    // Only images that never were a cached buffer are clean enough to
    // serve again.
    if (Image->UseCount() != 0 || Image->WriteFlag() || Image->TableFileBufferBucket() != nullptr ||
        Image->Orphaned())
      continue;
    Image->SetReadFlag(false);
    Image->SetModified(false);
    FUndoPool.push_back(std::move(Entry.Image));
  }
  FUndoImages.clear();
  FUndoIndex.clear();
  FUndoHeader.clear();
  FUndoFlushed = false;
  FUndoMaxFlushed = 0;
}

void TQRVTableFileManager::PutBackUndo() {
  ++FContentVersion;
  // Appended buffers go.
  TQRVTableFileBuffer* B = FFirstBuffer;
  while (B != nullptr) {
    TQRVTableFileBuffer* Next = B->NextBuffer();
    if (B->Number() >= FUndoNextNumber) {
      Unqueue(B);
      DropBuffer(B);
    }
    B = Next;
  }
  // The header fields; the update counter and the Writing flag follow the
  // disk, which a flush meanwhile may have moved.
  const int32_t Counter = FUpdateCounter;
  const bool Writing = FWriting;
  if (!FUndoHeader.empty()) {
    TQRVMemoryStream& HS = *FHeaderStream;
    HS.SetSize(static_cast<int32_t>(FUndoHeader.size()));
    std::memcpy(HS.Memory(), FUndoHeader.data(), FUndoHeader.size());
    HS.SetPosition(0);
    LoadHeaderFields();
  }
  FUpdateCounter = Counter;
  FWriting = Writing;
  FEmptied = FUndoEmptied;
  FModified = FUndoModified || FUndoFlushed;
  // The buffers fetched: each image takes its buffer's place.
  for (TUndoImage& Entry : FUndoImages) {
    if (Entry.Number >= FUndoNextNumber || !Entry.Image) continue;
    const bool Modified = Entry.Modified || Entry.Flushed;
    TQRVTableFileBuffer* Cached = FindCachedBuffer(Entry.Number);
    if (Cached == nullptr && !Modified) continue;
    if (Cached != nullptr) {
      Unqueue(Cached);
      DropBuffer(Cached);
    }
    TQRVTableFileBuffer* Image = Entry.Image.release();
    Image->SetReadFlag(false);
    Image->SetWriteFlag(false);
    Image->SetModified(Modified);
    LinkFirst(Image);
    InsertIntoBucket(Image);
    ++FBufferCount;
    if (Modified) Queue(Image);
  }
  // Buffers appended and flushed meanwhile lie beyond the restored end.
  if (FUndoMaxFlushed >= FUndoNextNumber && FFileStream) {
    TQRVFileStream& FS = *FFileStream;
    TQRVStreamLockGuard Lock(FS);
    FS.SetSize(static_cast<int64_t>(AvailableHeaderSize()) + static_cast<int64_t>(FUndoNextNumber - 1) * BufferSize());
  }
}

// --- TQRVTableFileUndo ---

TQRVTableFileUndo::~TQRVTableFileUndo() { Rollback(); }

void TQRVTableFileUndo::Add(TQRVTableFileManager* File) {
  if (File == nullptr) return;
  if (FCount == FFiles.size()) throw std::logic_error("a table file undo holds at most four files");
  File->StartUndo();
  FFiles[FCount++] = File;
}

void TQRVTableFileUndo::Commit() {
  for (size_t I = 0; I < FCount; ++I) FFiles[I]->CommitUndo();
  FCount = 0;
}

bool TQRVTableFileUndo::Rollback() {
  bool Flushed = false;
  for (size_t I = 0; I < FCount; ++I) Flushed = FFiles[I]->RollbackUndo() || Flushed;
  FCount = 0;
  return Flushed;
}

}  // namespace qrv
