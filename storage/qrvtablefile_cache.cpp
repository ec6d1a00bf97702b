// The buffer cache of a table file: hash buckets over the buffer numbers,
// an LRU list, read-ahead misses and the sorted, coalesced write of
// modified buffers.
#include <algorithm>
#include <climits>

#include "catalog/qrvtable.h"
#include "foundation/qrvcommon.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrvtypefunc.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvtablefile_guard.h"

namespace qrv {

namespace {

// How often GetBufferOrRaise asks again for a buffer while other
// processes' changes keep arriving.
constexpr int32_t MaxChangedReads = 8;

}  // namespace

// --- LRU list and buckets ---

void TQRVTableFileManager::LinkFirst(TQRVTableFileBuffer* Buffer) {
  Buffer->SetPrevBuffer(nullptr);
  Buffer->SetNextBuffer(FFirstBuffer);
  if (FFirstBuffer != nullptr) FFirstBuffer->SetPrevBuffer(Buffer);
  FFirstBuffer = Buffer;
  if (FLastBuffer == nullptr) FLastBuffer = Buffer;
}

void TQRVTableFileManager::Unlink(TQRVTableFileBuffer* Buffer) {
  TQRVTableFileBuffer* Prev = Buffer->PrevBuffer();
  TQRVTableFileBuffer* Next = Buffer->NextBuffer();
  if (Prev != nullptr)
    Prev->SetNextBuffer(Next);
  else
    FFirstBuffer = Next;
  if (Next != nullptr)
    Next->SetPrevBuffer(Prev);
  else
    FLastBuffer = Prev;
  Buffer->SetPrevBuffer(nullptr);
  Buffer->SetNextBuffer(nullptr);
}

void TQRVTableFileManager::MoveFirst(TQRVTableFileBuffer* Buffer) {
  if (FFirstBuffer == Buffer) return;
  Unlink(Buffer);
  LinkFirst(Buffer);
}

void TQRVTableFileManager::InsertIntoBucket(TQRVTableFileBuffer* Buffer) {
  std::unique_ptr<TQRVTableFileBufferBucket>& Slot = FBufferBuckets[static_cast<size_t>(BucketOf(Buffer->Number()))];
  if (!Slot) Slot = std::make_unique<TQRVTableFileBufferBucket>(this);
  int32_t Index = 0;
  if (!Slot->FindBuffer(Buffer->Number(), Index)) Slot->InsertBuffer(Index, Buffer);
}

void TQRVTableFileManager::RemoveFromBucket(TQRVTableFileBuffer* Buffer, bool RaiseWhenAbsent) {
  TQRVTableFileBufferBucket* Bucket = Buffer->TableFileBufferBucket();
  int32_t Index = 0;
  if (Bucket == nullptr || !Bucket->FindBuffer(Buffer->Number(), Index) || Bucket->Buffers(Index) != Buffer) {
    if (RaiseWhenAbsent) RaiseBufferCorrupt(Detail601NotFoundEjection);
    return;
  }
  // An emptied bucket stays for the next buffer of its hash: a miss
  // evicts one buffer and caches another, and freeing and making buckets
  // for that cost two allocations each time.
  Bucket->DeleteBuffer(Index);
}

void TQRVTableFileManager::FreeBuffer(TQRVTableFileBuffer* Buffer) { delete Buffer; }

void TQRVTableFileManager::DropBuffer(TQRVTableFileBuffer* Buffer) {
  ++FContentVersion;
  RemoveFromBucket(Buffer, false);
  Unlink(Buffer);
  --FBufferCount;
  Buffer->SetWriteFlag(false);
  if (Buffer->UseCount() > 0) {
    // Its holder still works on it: it goes at the last release.
    Buffer->SetOrphaned(true);
    FOrphans.push_back(Buffer);
  } else if (FKeepSpares && static_cast<int64_t>(FSpareBuffers.size()) + FBufferCount < FBufferBucketCount) {
    FSpareBuffers.emplace_back(Buffer);
  } else {
    FreeBuffer(Buffer);
  }
}

void TQRVTableFileManager::FreeSpareBuffers() { FSpareBuffers.clear(); }

void TQRVTableFileManager::SetBucketCount(int32_t Value) {
  Value = std::max(Value, 2);
  if (Value == FBufferBucketCount) return;
  // Buffers already cached move to the buckets of the new count.
  TQRVTableFileBuffers Cached;
  for (TQRVTableFileBuffer* B = FFirstBuffer; B != nullptr; B = B->NextBuffer()) {
    RemoveFromBucket(B, false);
    Cached.push_back(B);
  }
  FBufferBucketCount = Value;
  if (FBufferBuckets.size() < static_cast<size_t>(Value)) FBufferBuckets.resize(static_cast<size_t>(Value));
  for (TQRVTableFileBuffer* B : Cached) InsertIntoBucket(B);
}

// --- Cache operations ---

void TQRVTableFileManager::InitializeCache() {
  ResetStatistics();
  const int32_t MaxBuffers = std::max(GetMaxBuffers(), 1);
  SetBucketCount(MaxBuffers + (MaxBuffers & 1));
}

void TQRVTableFileManager::ResetStatistics() {
  FHits = 0;
  FMisses = 0;
  FReads = 0;
  FBytesRead = 0;
  FWrites = 0;
  FBytesWritten = 0;
}

TQRVTableFileBuffer* TQRVTableFileManager::FindVictim() const {
  for (TQRVTableFileBuffer* B = FLastBuffer; B != nullptr; B = B->PrevBuffer())
    if (!B->Modified() && B->UseCount() == 0) return B;
  return nullptr;
}

TQRVTableFileBuffer* TQRVTableFileManager::NewBuffer(int32_t Number, bool ClearBytes) {
  if (FBufferCount >= FBufferBucketCount) {
    TQRVTableFileBuffer* Victim = nullptr;
    if (FWriteBehavior == wbWhenFull) {
      Victim = FindVictim();
      if (Victim == nullptr) {
        TQRVTableFileSet One;
        One.push_back(this);
        FlushFileSet(One, false, true);
        Victim = FindVictim();
      }
    } else if (MaxReadAheadBuffers() + FWriteBufferCount < FBufferCount) {
      Victim = FindVictim();
    }
    if (Victim != nullptr) {
      RemoveFromBucket(Victim, true);
      MoveFirst(Victim);
      if (ClearBytes)
        Victim->Initialize();
      else
        Victim->InitializeForRead();
      Victim->SetNumber(Number);
      return Victim;
    }
  }
  std::unique_ptr<TQRVTableFileBuffer> Created;
  // A spare is initialised as an evicted buffer is; one whose size the
  // file no longer has (its definition changed) is not reused.
  while (!Created && !FSpareBuffers.empty()) {
    Created = std::move(FSpareBuffers.back());
    FSpareBuffers.pop_back();
    if (Created->BufferStream().Size() != std::max(BufferStreamSize(), BufferSize())) Created.reset();
  }
  if (Created) {
    if (ClearBytes)
      Created->Initialize();
    else
      Created->InitializeForRead();
  } else {
    Created = CreateBuffer();
    Created->Initialize();
  }
  Created->SetNumber(Number);
  TQRVTableFileBuffer* Buffer = Created.release();
  LinkFirst(Buffer);
  ++FBufferCount;
  return Buffer;
}

TQRVTableFileBuffer* TQRVTableFileManager::CachedOrNewBuffer(int32_t Number, bool& Created) {
  Created = false;
  if (FBufferBucketCount <= 0) {
    if (TQRVTableFileBuffer* Cached = FindCachedBuffer(Number)) return Cached;
    Created = true;
    TQRVTableFileBuffer* Buffer = NewBuffer(Number, false);
    InsertIntoBucket(Buffer);
    return Buffer;
  }
  // One search of the number's bucket serves the look-up and the insert.
  std::unique_ptr<TQRVTableFileBufferBucket>& Slot = FBufferBuckets[static_cast<size_t>(BucketOf(Number))];
  int32_t Index = 0;
  if (Slot && Slot->FindBuffer(Number, Index)) return Slot->Buffers(Index);
  const int32_t Before = Slot ? Slot->BufferCount() : 0;
  TQRVTableFileBuffer* Buffer = NewBuffer(Number, false);
  Created = true;
  if (!Slot) Slot = std::make_unique<TQRVTableFileBufferBucket>(this);
  // The buffer evicted for it may have left this very bucket.
  if (Slot->BufferCount() != Before) Slot->FindBuffer(Number, Index);
  Slot->InsertBuffer(Index, Buffer);
  return Buffer;
}

TQRVTableFileBuffer* TQRVTableFileManager::GetBuffer(int32_t Number, bool ReadAhead, bool& FoundChanges,
                                                     int32_t ReadAheadCount, int32_t Direction, bool Appending,
                                                     TQRVTableFileBuffer* Cached) {
  FoundChanges = false;
  // Numbers come from disk (links, free lists, index pages): only those of
  // existing buffers are served, and the next one only to an append.
  if (Number < 1 || Number > FNextNumber || (Number == FNextNumber) != Appending)
    RaiseBufferCorrupt(Detail601InvalidNumber);
  OpenedStream();
  if (Appending) {
    RunFaultHook(*this, tfeAppend);
    CheckFileFull();
    ++FContentVersion;
    TQRVTableFileBuffer* Buffer = NewBuffer(Number);
    Buffer->IncUseCount();
    InsertIntoBucket(Buffer);
    AllocateNextNumber();
    ++FHits;
    return Buffer;
  }
  TQRVTableFileBuffer* Buffer = Cached != nullptr ? Cached : FindCachedBuffer(Number);
  if (Buffer != nullptr) {
    MoveFirst(Buffer);
    ++FHits;
  } else {
    if (FTableManager->CheckForChanges()) {
      FoundChanges = true;
      return nullptr;
    }
    RunFaultHook(*this, tfeMiss);
    int64_t Count = 1;
    if (ReadAhead && Direction == ReadDirectionForward)
      Count = std::min<int64_t>(ReadAheadCount, static_cast<int64_t>(FNextNumber) - Number);
    else if (ReadAhead && Direction == ReadDirectionBackward)
      Count = std::min<int64_t>(ReadAheadCount, Number);
    // At least the buffer asked for, and never more than one memory
    // stream can hold.
    Count = std::clamp<int64_t>(Count, 1, std::max<int64_t>(1, INT32_MAX / BufferSize()));
    bool Torn = false;
    Buffer = ReadBuffers(Number, static_cast<int32_t>(Count), Direction, Torn);
    if (Torn) {
      // The caller starts again; its next miss finds the writer's header.
      FoundChanges = true;
      return nullptr;
    }
  }
  if (Buffer == nullptr || Buffer->Number() != Number) RaiseBufferCorrupt(Detail601NotFoundRetrieval);
  Buffer->IncUseCount();
  Buffer->CheckLoad();
  if (FUndoDepth > 0) {
    try {
      RecordBeforeImage(Buffer);
    } catch (...) {
      ReleaseBuffer(Buffer);
      throw;
    }
  }
  return Buffer;
}

TQRVTableFileBuffer* TQRVTableFileManager::GetBufferOrRaise(int32_t Number, bool ReadAhead, int32_t ReadAheadCount,
                                                            int32_t Direction, bool Appending) {
  bool FoundChanges = false;
  TQRVTableFileBuffer* Buffer = GetBuffer(Number, ReadAhead, FoundChanges, ReadAheadCount, Direction, Appending);
  // A change reported here is not corruption: the caches have just been
  // refreshed (the Configuration and Information tables report changes
  // under any lock), so the buffer is asked for again. A reader without
  // a lock may meet another process's flush a few times over.
  for (int32_t Attempt = 1; Buffer == nullptr && FoundChanges && Attempt < MaxChangedReads; ++Attempt)
    Buffer = GetBuffer(Number, ReadAhead, FoundChanges, ReadAheadCount, Direction, Appending);
  if (Buffer == nullptr) RaiseBufferCorrupt(Detail601NotFoundRetrieval);
  return Buffer;
}

TQRVTableFileBuffer* TQRVTableFileManager::ReadBuffers(int32_t Number, int32_t Count, int32_t Direction, bool& Torn) {
  Torn = false;
  ++FMisses;
  const int32_t Size = BufferSize();
  const int32_t First = Direction == ReadDirectionBackward ? Number - Count + 1 : Number;
  FReadBufferStart = First;
  FReadBufferEnd = First + Count - 1;
  const int64_t FlagsBefore = FReadFlagsSet;
  TQRVFinally Clear([this, FlagsBefore] {
    // A buffer flushed during the distribution but never reached by it
    // must not skip its next refresh (only a flush sets the flag).
    if (FReadFlagsSet != FlagsBefore)
      for (int32_t N = FReadBufferStart; N != 0 && N <= FReadBufferEnd; ++N)
        if (TQRVTableFileBuffer* B = FindCachedBuffer(N)) B->SetReadFlag(false);
    FReadBufferStart = 0;
    FReadBufferEnd = 0;
  });
  const int32_t Requested = Count * Size;
  const int64_t Offset = static_cast<int64_t>(AvailableHeaderSize()) + static_cast<int64_t>(First - 1) * Size;
  TQRVFileStream& FS = OpenedStream();
  // One plain buffer (a miss of a lookup, the common case) is read into
  // its own bytes, without passing through the read stream. It joins the
  // cache only once the read is known good.
  const bool Direct = Count == 1 && !Table()->Encrypted();
  TQRVTableFileBuffer* DirectBuffer = nullptr;
  // A direct read that fails or is torn leaves no trace in the cache.
  TQRVFinally DiscardDirect([this, &DirectBuffer] {
    if (DirectBuffer == nullptr) return;
    ++FContentVersion;
    Unlink(DirectBuffer);
    --FBufferCount;
    FreeBuffer(DirectBuffer);
  });
  uint8_t* Target = nullptr;
  if (Direct) {
    DirectBuffer = NewBuffer(Number, false);
    Target = DirectBuffer->BufferStream().Memory();
  } else {
    // The stream keeps its largest size: every read overwrites what it
    // distributes, and clearing it each time would cost a fill per miss.
    if (FReadStream->Size() < Requested) FReadStream->SetSize(Requested);
    Target = FReadStream->Memory();
  }
  int32_t Got = 0;
  {
    TQRVStreamLockGuard Lock(FS);
    FS.Seek(Offset, orBeginning);
    Got = FS.Read(Target, Requested);
  }
  // Under an exclusive or transaction lock, buffers appended in the cache
  // may not be on disk yet, so a short read is fine as long as it brought
  // whole buffers; a failed read (-1) never is.
  const bool Exclusive = (Table()->LockState() & (lsExclusiveLocked | lsTransactionLocked)) != 0;
  const bool Short = Got < 0 || (Exclusive ? Got < Size : Got < Requested);
  // Without a lock another process may have flushed while the bytes were
  // read (or emptied the file under them): they count only when the
  // header has not moved since, and a read that fell short then is that
  // flush's doing, not damage.
  if (FTableManager->ReadsUnprotected() && !DiskHeaderStillKnown()) {
    Torn = true;
    return nullptr;
  }
  if (Short) {
    // The file's size only for the message: reading it is a system call.
    const int64_t FileSize = FS.Size();
    RaiseCorrupt(FormatMsg(Detail601ReadBuffers, {BufferName(), Int64ToText(FileSize), Int64ToText(Offset),
                                                   IntToText(Requested), IntToText(Got)}));
  }
  ++FReads;
  FBytesRead += Got;
  if (DirectBuffer != nullptr) {
    ++FContentVersion;
    InsertIntoBucket(DirectBuffer);
    TQRVTableFileBuffer* Result = DirectBuffer;
    DirectBuffer = nullptr;
    Result->BytesReplaced();
    return Result;
  }
  const int32_t Pieces = Got / Size;
  if (Table()->Encrypted()) {
    for (int32_t I = 0; I < Pieces; ++I) {
      FReadStream->SetPosition(I * Size);
      FReadStream->Decrypt(Size);
    }
  }
  TQRVTableFileBuffer* Last = nullptr;
  // Cached buffers may be refreshed below.
  ++FContentVersion;
  const uint8_t* PieceBytes = FReadStream->Memory();
  auto Distribute = [&](int32_t Piece, int32_t BufferNumber) {
    bool Created = false;
    TQRVTableFileBuffer* Buffer = CachedOrNewBuffer(BufferNumber, Created);
    if (Created) {
      // A buffer just taken for the number holds nothing to keep: its
      // bytes are the piece's, copied where they lie.
      Buffer->TakeBytes(PieceBytes + static_cast<size_t>(Piece) * static_cast<size_t>(Size));
    } else {
      FReadStream->SetPosition(Piece * Size);
      Buffer->Read(*FReadStream);
    }
    Last = Buffer;
  };
  // The buffer asked for is handled last, so it ends at the LRU head.
  if (Direction == ReadDirectionBackward) {
    for (int32_t I = 0; I < Pieces; ++I) Distribute(I, First + I);
  } else {
    for (int32_t I = Pieces - 1; I >= 0; --I) Distribute(I, Number + I);
  }
  return Last;
}

void TQRVTableFileManager::ReleaseBuffer(TQRVTableFileBuffer* Buffer) {
  if (Buffer == nullptr) return;
  Buffer->DecUseCount();
  if (Buffer->Modified()) ++FContentVersion;
  if (Buffer->Orphaned()) {
    if (Buffer->UseCount() > 0) return;
    auto It = std::find(FOrphans.begin(), FOrphans.end(), Buffer);
    if (It != FOrphans.end()) FOrphans.erase(It);
    FreeBuffer(Buffer);
    return;
  }
  if (!Buffer->Modified() || Buffer->WriteFlag()) return;
  Buffer->SetWriteFlag(true);
  ++FWriteBufferCount;
  if (FWriteBehavior != wbWhenFull) FBuffersToWrite.push_back(Buffer);
}

void TQRVTableFileManager::FlushBuffers() {
  TQRVStreamLockGuard Lock(OpenedStream());
  bool Written = false;
  TQRVFinally Abandon([this, &Written] {
    if (!Written) AbandonFlush();
  });
  PrepareRuns();
  WriteFlushRuns();
  Written = true;
  FinishRuns();
}

void TQRVTableFileManager::PrepareRuns() {
  FFlushRuns.clear();
  FFlushRunsWritten = 0;
  FFlushHeld = 0;
  FFlushCut = FEmptied;
  if (FWriteBufferCount != static_cast<int32_t>(FBuffersToWrite.size())) {
    // Counted but not queued (wbWhenFull, or a change of behaviour since):
    // the queue is every flagged buffer nobody holds; those held stay
    // counted, so that the next flush after their release writes them.
    FBuffersToWrite.clear();
    for (TQRVTableFileBuffer* B = FFirstBuffer; B != nullptr; B = B->NextBuffer()) {
      if (!B->WriteFlag()) continue;
      if (B->UseCount() == 0)
        FBuffersToWrite.push_back(B);
      else
        ++FFlushHeld;
    }
  }
  if (FBuffersToWrite.empty()) return;
  FMaxWriteBufferCount = std::max(FMaxWriteBufferCount, static_cast<int32_t>(FBuffersToWrite.size()));
  std::sort(FBuffersToWrite.begin(), FBuffersToWrite.end(),
            [](const TQRVTableFileBuffer* A, const TQRVTableFileBuffer* B) { return A->Number() < B->Number(); });
  for (const TQRVTableFileBuffer* B : FBuffersToWrite)
    if (B->UseCount() > 0) RaiseBufferCorrupt(Detail601FlushInUse);
  const int32_t Size = BufferSize();
  const int64_t Base = AvailableHeaderSize();
  const bool Encrypted = Table()->Encrypted();
  // The runs, and the bytes of those gathered before the first mark: the
  // stream is sized once, so that what is gathered stays where it is.
  const size_t Count = FBuffersToWrite.size();
  int64_t Gathered = 0;
  bool Gathering = true;
  for (size_t Start = 0; Start < Count;) {
    size_t End = Start + 1;
    int64_t Bytes = Size;
    while (End < Count && FBuffersToWrite[End]->Number() == FBuffersToWrite[End - 1]->Number() + 1 &&
           Bytes <= MaxWriteRunBytes) {
      ++End;
      Bytes += Size;
    }
    TFlushRun Run;
    Run.First = Start;
    Run.End = End;
    Run.Offset = Base + static_cast<int64_t>(FBuffersToWrite[Start]->Number() - 1) * Size;
    Run.Bytes = static_cast<int32_t>(Bytes);
    // A run of one plain buffer goes to the file from the buffer's own
    // bytes; longer or encrypted runs are gathered.
    const bool Direct = End - Start == 1 && !Encrypted;
    if (!Direct && Gathering && (Gathered == 0 || Gathered + Bytes <= MaxPreparedRunBytes)) {
      Run.Gathered = Gathered;
      Gathered += Bytes;
    } else if (!Direct) {
      Gathering = false;
    }
    FFlushRuns.push_back(Run);
    Start = End;
  }
  // Like the read stream, the run stream keeps its largest size.
  if (FWriteStream->Size() < Gathered) FWriteStream->SetSize(static_cast<int32_t>(Gathered));
  for (size_t R = 0; R < FFlushRuns.size(); ++R) {
    TFlushRun& Run = FFlushRuns[R];
    for (size_t I = Run.First; I < Run.End; ++I) {
      TQRVTableFileBuffer* B = FBuffersToWrite[I];
      if (FUndoDepth > 0) NoteUndoFlush(B);
      if (B->Number() >= FReadBufferStart && B->Number() <= FReadBufferEnd) {
        B->SetReadFlag(true);
        ++FReadFlagsSet;
      }
    }
    if (Run.End - Run.First == 1 && !Encrypted)
      Run.Source = FBuffersToWrite[Run.First]->SaveForWrite();
    else if (Run.Gathered >= 0)
      GatherRun(R, Run.Gathered);
  }
}

void TQRVTableFileManager::GatherRun(size_t Run, int64_t Offset) {
  TFlushRun& R = FFlushRuns[Run];
  const int32_t Size = BufferSize();
  if (FWriteStream->Size() < Offset + R.Bytes) FWriteStream->SetSize(static_cast<int32_t>(Offset + R.Bytes));
  FWriteStream->SetPosition(static_cast<int32_t>(Offset));
  for (size_t I = R.First; I < R.End; ++I) FBuffersToWrite[I]->Write(*FWriteStream);
  if (Table()->Encrypted()) {
    for (size_t I = 0; I < R.End - R.First; ++I) {
      FWriteStream->SetPosition(static_cast<int32_t>(Offset) + static_cast<int32_t>(I) * Size);
      FWriteStream->Encrypt(Size);
    }
  }
  R.Source = FWriteStream->Memory() + Offset;
}

void TQRVTableFileManager::WriteFlushRuns() {
  if (FFlushCut) {
    if (FUndoDepth > 0) FUndoFlushed = true;
    FFileStream->SetSize(AvailableHeaderSize());
    FFlushCut = false;
    FEmptied = false;
    if (FFlushRuns.empty()) ++FWrites;
  }
  for (; FFlushRunsWritten < FFlushRuns.size(); ++FFlushRunsWritten) {
    TFlushRun& Run = FFlushRuns[FFlushRunsWritten];
    // Past what was gathered before the marks: the runs before this one
    // are written, so their room is free again.
    if (Run.Source == nullptr) GatherRun(FFlushRunsWritten, 0);
    WriteAt(Run.Offset, Run.Source, Run.Bytes, false);
    ++FWrites;
    FBytesWritten += Run.Bytes;
  }
}

void TQRVTableFileManager::FinishRuns() {
  FBuffersToWrite.clear();
  FWriteBufferCount = FFlushHeld;
  FFlushRuns.clear();
  FFlushRunsWritten = 0;
}

void TQRVTableFileManager::AbandonFlush() noexcept {
  // Buffers whose bytes never reached the file are still to be written:
  // modified again (a caller that reloads drops them, the next release
  // queues them again).
  for (size_t R = FFlushRunsWritten; R < FFlushRuns.size(); ++R)
    for (size_t I = FFlushRuns[R].First; I < FFlushRuns[R].End; ++I) FBuffersToWrite[I]->SetModified(true);
  for (TQRVTableFileBuffer* B : FBuffersToWrite)
    if (B->Modified()) B->SetWriteFlag(false);
  FFlushCut = false;
  FinishRuns();
}

void TQRVTableFileManager::TrimCache(bool UseMaxWriteCount) {
  const int32_t Target = UseMaxWriteCount ? FMaxWriteBufferCount : FBufferBucketCount;
  TQRVTableFileBuffer* B = FLastBuffer;
  while (B != nullptr && FBufferCount > Target) {
    TQRVTableFileBuffer* Prev = B->PrevBuffer();
    if (!B->Modified() && B->UseCount() == 0) {
      RemoveFromBucket(B, true);
      Unlink(B);
      --FBufferCount;
      FreeBuffer(B);
    }
    B = Prev;
  }
}

void TQRVTableFileManager::Unqueue(TQRVTableFileBuffer* Buffer) {
  if (!Buffer->WriteFlag()) return;
  Buffer->SetWriteFlag(false);
  auto It = std::find(FBuffersToWrite.begin(), FBuffersToWrite.end(), Buffer);
  if (It != FBuffersToWrite.end()) FBuffersToWrite.erase(It);
  if (FWriteBufferCount > 0) --FWriteBufferCount;
}

void TQRVTableFileManager::Queue(TQRVTableFileBuffer* Buffer) {
  if (Buffer->WriteFlag()) return;
  Buffer->SetWriteFlag(true);
  ++FWriteBufferCount;
  if (FWriteBehavior != wbWhenFull) FBuffersToWrite.push_back(Buffer);
}

void TQRVTableFileManager::DiscardBuffers(bool ModifiedOnly) {
  TQRVTableFileBuffer* B = FFirstBuffer;
  while (B != nullptr) {
    TQRVTableFileBuffer* Next = B->NextBuffer();
    if (!ModifiedOnly || B->Modified()) DropBuffer(B);
    B = Next;
  }
  FBuffersToWrite.clear();
  FWriteBufferCount = 0;
}

}  // namespace qrv
