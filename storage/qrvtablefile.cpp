#include "storage/qrvtablefile.h"
#include "storage/qrvheaderblock.h"
#include "storage/qrvtablefile_guard.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "catalog/qrvdatabase.h"
#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcommon.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrvpath.h"
#include "foundation/qrvsection.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

constexpr std::u16string_view MsgTableFileCreated =
    u"The table file %s was not present on disk and was automatically created";
constexpr std::u16string_view MsgVerifyError = u"Verification error for the %s %s file %s (%s) - %s";
constexpr std::u16string_view MsgVerifyIndexError = u"Verification error for the %s %s in the %s %s file %s (%s) - %s";
constexpr std::u16string_view VerifyWriteInterrupted = u"Write interrupted";
constexpr std::u16string_view VerifyTotalCount = u"Invalid total %s count (%s)";
constexpr std::u16string_view VerifyBoundary = u"Invalid %s boundary detected";
// The type word of the 405 raised for a header that outgrows its area.
constexpr std::u16string_view HeaderByteWord = u"header byte";
// Offsets of UpdateCounter and Writing in the common header, the cipher's
// block size and the start of the block that holds Writing.
constexpr int32_t UpdateCounterOffset = 41;
constexpr int32_t WritingOffset = 53;
constexpr int32_t EncryptionBlock = 8;
constexpr int32_t WritingBlock = WritingOffset / EncryptionBlock * EncryptionBlock;
// How often an unprotected reader reads a header again while another
// process is writing the file, before it takes the Writing mark as left
// behind by a writer that never finished.
constexpr int32_t UnprotectedHeaderAttempts = 16;
constexpr uint32_t UnprotectedHeaderWait = 10;

bool TemporaryKind(const TQRVBaseTable& Table) { return Table.Temporary() || Table.TemporaryForSession(); }

}  // namespace

// --- TQRVTableFileOwner ---

void TQRVTableFileOwner::RaiseMetadataError(const std::u16string& Detail) {
  TQRVBaseTable* T = Table();
  throw EQRVException(100, FormatMsg(Msg100Metadata, {T->TypeName(), T->Name(), Detail}));
}

void TQRVTableFileOwner::RaiseRepairRequiredError() {
  // Every process on the table stops at this error until someone repairs
  // it: the detail says how.
  RaiseMetadataError(
      FormatMsg(Detail100RepairTableRequired, {std::u16string(Detail100RepairRequired), QuoteText(Table()->Name(), u'"')}));
  // An override that returns must not let the caller go on.
  throw EQRVException(100, std::u16string(Detail100RepairRequired));
}

std::u16string TQRVTableFileOwner::GetFixedText(bool Repaired) { return Repaired ? u"Fixed" : u"Not Fixed"; }

// --- TQRVTableFileBuffer ---

TQRVTableFileBuffer::TQRVTableFileBuffer(TQRVTableFileManager* Owner)
    : FTableFileManager(Owner), FBufferStream(std::make_unique<TQRVMemoryStream>(Owner->BufferCharacterSet())) {
  FBufferStream->SetSize(std::max(Owner->BufferStreamSize(), Owner->BufferSize()));
}

TQRVTableFileBuffer::~TQRVTableFileBuffer() = default;

void TQRVTableFileBuffer::SetNextNumber(int32_t Value) {
  if (Value == FNextNumber) return;
  FNextNumber = Value;
  FModified = true;
}

void TQRVTableFileBuffer::ReadBuffer(TQRVStream& Stream) {
  const int32_t Size = FTableFileManager->BufferSize();
  const int32_t Got = Stream.Read(FBufferStream->Memory(), Size);
  // A piece always lies whole in the read stream; anything missing reads
  // as zeros rather than as the bytes of the buffer's previous life.
  if (Got < Size) std::memset(FBufferStream->Memory() + std::max(Got, 0), 0, static_cast<size_t>(Size - std::max(Got, 0)));
}

void TQRVTableFileBuffer::WriteBuffer(TQRVStream& Stream) {
  Stream.Write(FBufferStream->Memory(), FTableFileManager->BufferSize());
}

void TQRVTableFileBuffer::Assign(const TQRVTableFileBuffer& FromBuffer) {
  FModified = FromBuffer.FModified;
  FNumber = FromBuffer.FNumber;
  FNextNumber = FromBuffer.FNextNumber;
  const int32_t Count = std::min(FBufferStream->Size(), FromBuffer.FBufferStream->Size());
  std::memcpy(FBufferStream->Memory(), FromBuffer.FBufferStream->Memory(), static_cast<size_t>(Count));
}

bool TQRVTableFileBuffer::Compare(const TQRVTableFileBuffer& BufferToCompare) const {
  return FNumber == BufferToCompare.FNumber && FNextNumber == BufferToCompare.FNextNumber;
}

void TQRVTableFileBuffer::Read(TQRVMemoryStream& Stream) {
  if (FUseCount > 0 || FModified || FReadFlag) {
    Stream.SetPosition(Stream.Position() + FTableFileManager->BufferSize());
    FReadFlag = false;
    return;
  }
  ReadBuffer(Stream);
  BytesReplaced();
}

void TQRVTableFileBuffer::TakeBytes(const uint8_t* Bytes) {
  std::memcpy(FBufferStream->Memory(), Bytes, static_cast<size_t>(FTableFileManager->BufferSize()));
  BytesReplaced();
}

void TQRVTableFileBuffer::BytesReplaced() {
  FBufferStream->SetPosition(0);
  FLoadFlag = false;
}

void TQRVTableFileBuffer::Write(TQRVMemoryStream& Stream) {
  FBufferStream->SetPosition(0);
  Save(*FBufferStream);
  WriteBuffer(Stream);
  FWriteFlag = false;
}

const uint8_t* TQRVTableFileBuffer::SaveForWrite() {
  FBufferStream->SetPosition(0);
  Save(*FBufferStream);
  FWriteFlag = false;
  return FBufferStream->Memory();
}

void TQRVTableFileBuffer::Save(TQRVMemoryStream& Stream) {
  Stream.WriteInteger(FNextNumber);
  FModified = false;
}

void TQRVTableFileBuffer::Load(TQRVMemoryStream& Stream) {
  FNextNumber = Stream.ReadInteger();
  FModified = false;
}

void TQRVTableFileBuffer::Initialize() {
  FNextNumber = 0;
  FReadFlag = false;
  FWriteFlag = false;
  FModified = false;
  FLoadFlag = true;
  // A reused buffer must not carry its previous number's bytes into a new
  // one that is appended.
  if (!FKeepBytes) std::memset(FBufferStream->Memory(), 0, static_cast<size_t>(FBufferStream->Size()));
}

void TQRVTableFileBuffer::InitializeForRead() {
  FKeepBytes = true;
  try {
    Initialize();
  } catch (...) {
    FKeepBytes = false;
    throw;
  }
  FKeepBytes = false;
}

void TQRVTableFileBuffer::CheckLoad() {
  if (FLoadFlag) return;
  FBufferStream->SetPosition(0);
  Load(*FBufferStream);
  FLoadFlag = true;
}

// --- TQRVTableFileBufferBucket ---

bool TQRVTableFileBufferBucket::FindBuffer(int32_t BufferNum, int32_t& BufferIndex) const {
  auto It = std::lower_bound(FNumbers.begin(), FNumbers.end(), BufferNum);
  BufferIndex = static_cast<int32_t>(It - FNumbers.begin());
  return It != FNumbers.end() && *It == BufferNum;
}

void TQRVTableFileBufferBucket::InsertBuffer(int32_t InsertPos, TQRVTableFileBuffer* Value) {
  if (FBuffers.size() == FBuffers.capacity()) {
    FBuffers.reserve((FBuffers.size() + 8) & ~size_t{7});
    FNumbers.reserve(FBuffers.capacity());
  }
  FNumbers.insert(FNumbers.begin() + InsertPos, Value->Number());
  FBuffers.insert(FBuffers.begin() + InsertPos, Value);
  Value->SetTableFileBufferBucket(this);
}

void TQRVTableFileBufferBucket::DeleteBuffer(int32_t DeletePos) {
  FBuffers[static_cast<size_t>(DeletePos)]->SetTableFileBufferBucket(nullptr);
  FBuffers.erase(FBuffers.begin() + DeletePos);
  FNumbers.erase(FNumbers.begin() + DeletePos);
}

// --- TQRVTableFileManager: owner, names and paths ---

TQRVTableFileManager::TQRVTableFileManager(TQRVTableFileOwner* Owner)
    : FTableManager(Owner),
      FReadStream(std::make_unique<TQRVMemoryStream>(-1)),
      FWriteStream(std::make_unique<TQRVMemoryStream>(-1)) {
  FCharacterSet = Owner->EngineSettings()->CharacterSet();
  FHeaderStream = std::make_unique<TQRVMemoryStream>(FCharacterSet);
  const TQRVBaseTable* T = Table();
  FFileName = T->InternalName().empty() ? T->Name() : T->InternalName();
}

TQRVTableFileManager::~TQRVTableFileManager() {
  // No flush here: the kind's sizes are gone by now (a kind calls Close in
  // its own destructor).
  try {
    CloseStream();
  } catch (...) {
  }
  try {
    DiscardBuffers(false);
  } catch (...) {
  }
  FreeSpareBuffers();
  // Buffers still held by someone who never released them.
  for (TQRVTableFileBuffer* B : FOrphans) delete B;
  FOrphans.clear();
}

TQRVEngineManager* TQRVTableFileManager::EngineManager() const { return FTableManager->EngineManager(); }
TQRVSessionManager* TQRVTableFileManager::SessionManager() const { return FTableManager->SessionManager(); }
TQRVBaseTable* TQRVTableFileManager::Table() const { return FTableManager->Table(); }
TQRVFileManager* TQRVTableFileManager::FileManager() const { return FTableManager->FileManager(); }
TQRVEngineManagerSettings* TQRVTableFileManager::EngineSettings() const { return FTableManager->EngineSettings(); }

void TQRVTableFileManager::SetFileExtension(const std::u16string& Value) {
  if (FFileStream || Value == FFileExtension) return;
  FFileName = ReplaceFileExtension(FFileName, FFileExtension, Value);
  FFileExtension = Value;
}

bool TQRVTableFileManager::FileExists() {
  if (Table()->Temporary()) return false;
  return FileManager()->FileExists(FullFileName());
}

std::u16string TQRVTableFileManager::Path() {
  const TQRVBaseTable* T = Table();
  TQRVSessionManager* S = SessionManager();
  const TQRVDatabaseContainer* D = FTableManager->Database();
  const bool VirtualOnly = FileManager()->VirtualOnly();
  const std::u16string DatabaseName = D != nullptr ? D->Name() : std::u16string();
  auto Part = [](const std::u16string& Value) { return IncludeTrailingBackslash(Value); };
  auto SessionParts = [&] { return Part(S->ProcessName()) + Part(IntToText(S->Handle())) + Part(S->Name()); };
  if (FTableManager->InformationSchema()) return SessionParts() + Part(DatabaseName) + Part(u"Information");
  if (T->Temporary() || (T->TemporaryForSession() && (T->TemporaryMaintenance() || !T->Maintenance()))) {
    if (VirtualOnly) return Part(S->ProcessName()) + Part(DatabaseName) + Part(u"Temporary");
    return Part(EngineSettings()->TempTablesPath());
  }
  if (!VirtualOnly) return Part(FTableManager->DatabasePath());
  if (D != nullptr && D->SessionIsolation()) return SessionParts() + Part(DatabaseName);
  return Part(DatabaseName);
}

std::u16string TQRVTableFileManager::FullBackupCopyFileName() {
  return FullFileName() + EngineSettings()->CopyExtension();
}

int32_t TQRVTableFileManager::BucketOf(int32_t Number) const {
  if (FBufferBucketCount <= 0) return 0;
  return static_cast<int32_t>(HashInteger(static_cast<uint32_t>(Number)) % static_cast<uint32_t>(FBufferBucketCount));
}

TQRVTableFileBuffer* TQRVTableFileManager::FindCachedBuffer(int32_t Number) const {
  if (FBufferBucketCount <= 0) return nullptr;
  const TQRVTableFileBufferBucket* Bucket = FBufferBuckets[static_cast<size_t>(BucketOf(Number))].get();
  if (Bucket == nullptr) return nullptr;
  int32_t Index = 0;
  return Bucket->FindBuffer(Number, Index) ? Bucket->Buffers(Index) : nullptr;
}

void TQRVTableFileManager::SetNextFreeNumber(int32_t Value) {
  if (Value == NextFreeNumber()) return;
  FNextFreeNumber = Value;
  FModified = true;
}

// --- Header ---

TQRVFileStream& TQRVTableFileManager::OpenedStream() {
  if (!FFileStream) RaiseCorrupt(std::u16string(Detail601FileNotOpen));
  return *FFileStream;
}

void TQRVTableFileManager::RaiseCorrupt(const std::u16string& Detail) {
  const TQRVBaseTable* T = Table();
  throw EQRVException(601, FormatMsg(Msg601Corrupt, {T->TypeName(), T->Name(), Detail}));
}

void TQRVTableFileManager::RaiseWriteFailure(const std::u16string& Detail) {
  const int32_t Error = FFileStream ? FFileStream->LastWriteError() : 0;
  if (Error != 0) FileManager()->RaiseWriteError(FullFileName(), SystemErrorMessage(Error));
  RaiseCorrupt(Detail);
  throw EQRVException(601, Detail);
}

void TQRVTableFileManager::RaiseBufferCorrupt(std::u16string_view DetailFormat) {
  const std::u16string Detail = FormatMsg(DetailFormat, {BufferName()});
  RaiseCorrupt(Detail);
  throw EQRVException(601, Detail);
}

void TQRVTableFileManager::CheckHeaderSize() {
  if (ActualHeaderSize() <= AvailableHeaderSize()) return;
  throw EQRVException(405, FormatMsg(Msg405MaximumReached, {std::u16string(HeaderByteWord), FullFileName()}));
}

void TQRVTableFileManager::CheckFileFull() {
  const int64_t Needed = static_cast<int64_t>(AvailableHeaderSize()) + static_cast<int64_t>(FNextNumber) * BufferSize();
  if (Needed <= FileManager()->MaximumFileSize()) return;
  const TQRVBaseTable* T = Table();
  throw EQRVException(407, FormatMsg(Msg407Full, {T->TypeName(), T->Name(), FullFileName()}));
}

void TQRVTableFileManager::ReadHeaderBytes() {
  TQRVFileStream& FS = OpenedStream();
  const int32_t Size = ActualHeaderSize();
  FDiskHeader.clear();
  {
    TQRVStreamLockGuard Lock(FS);
    FS.Seek(0, orBeginning);
    FHeaderStream->SetSize(Size);
    FHeaderStream->SetPosition(0);
    if (FS.Read(FHeaderStream->Memory(), Size) < Size) RaiseCorrupt(std::u16string(Detail601HeaderRead));
  }
  FPeekBuffer.assign(FHeaderStream->Memory(), FHeaderStream->Memory() + Size);
  if (Table()->Encrypted()) {
    FHeaderStream->SetPosition(0);
    FHeaderStream->Decrypt(Size);
  }
  KnowDiskHeader(FPeekBuffer.data(), Size, Size > WritingOffset && FHeaderStream->Memory()[WritingOffset] == 0);
  FHeaderStream->SetPosition(0);
}

void TQRVTableFileManager::KnowDiskHeader(const uint8_t* Raw, int32_t Size, bool Clean) {
  FDiskHeader.assign(Raw, Raw + Size);
  FDiskHeaderClean = Clean;
}

bool TQRVTableFileManager::HeaderUnchangedOnDisk() {
  if (!FDiskHeaderClean || FDiskHeader.empty() || !FFileStream) return false;
  // Compared where it lies: this check runs several times per operation.
  return FFileStream->SameAsShared(0, FDiskHeader.data(), static_cast<int32_t>(FDiskHeader.size()));
}

bool TQRVTableFileManager::DiskHeaderStillKnown() {
  if (!FDiskHeaderClean || FDiskHeader.empty()) return false;
  if (HeaderUnchangedOnDisk()) return true;
  // Without a view the header is read once more the ordinary way.
  TQRVFileStream& FS = OpenedStream();
  const auto Size = static_cast<int32_t>(FDiskHeader.size());
  FPeekBuffer.resize(FDiskHeader.size());
  TQRVStreamLockGuard Lock(FS);
  FS.Seek(0, orBeginning);
  return FS.Read(FPeekBuffer.data(), Size) == Size &&
         std::memcmp(FPeekBuffer.data(), FDiskHeader.data(), FDiskHeader.size()) == 0;
}

void TQRVTableFileManager::ReadHeader(bool Validate) {
  ReadHeaderBytes();
  TakeHeaderBytes(Validate);
}

void TQRVTableFileManager::TakeHeaderBytes(bool Validate) {
  ++FContentVersion;
  FHeaderStream->SetPosition(0);
  LoadHeaderFields();
  FModified = false;
  if (Validate) ValidateHeader();
  if (!(Table()->ObjectState() & osInRepair) && FWriting) FTableManager->RaiseRepairRequiredError();
}

void TQRVTableFileManager::LoadHeaderFields() {
  TQRVMemoryStream& HS = *FHeaderStream;
  FCheckSum = HS.ReadLongWord();
  FSignatureDigest.Load(HS);
  FCharacterSet = HS.ReadInteger();
  FEncrypted = HS.ReadBoolean();
  FPasswordDigest.Load(HS);
  FUpdateCounter = HS.ReadInteger();
  FNextFreeNumber = HS.ReadInteger();
  FNextNumber = HS.ReadInteger();
  FWriting = HS.ReadBoolean();
}

void TQRVTableFileManager::SaveHeaderFields(bool IncrementUpdateCounter) {
  if (IncrementUpdateCounter) BumpUpdateCounter();
  TQRVMemoryStream& HS = *FHeaderStream;
  TQRVHeaderBlock Block(HS);
  Block.UInt32(FCheckSum);
  Block.Bytes(FSignatureDigest.Data(), TQRVDigest::Size);
  Block.Int32(FCharacterSet);
  Block.Byte(FEncrypted ? 1 : 0);
  Block.Bytes(FPasswordDigest.Data(), TQRVDigest::Size);
  Block.Int32(FUpdateCounter);
  Block.Int32(FNextFreeNumber);
  Block.Int32(FNextNumber);
  Block.Byte(FWriting ? 1 : 0);
  Block.Flush();
}

void TQRVTableFileManager::ValidateHeader() {
  const TQRVBaseTable* T = Table();
  const TQRVEngineManagerSettings* Settings = EngineSettings();
  auto Fail = [this](std::u16string_view Detail) { FTableManager->RaiseMetadataError(std::u16string(Detail)); };
  if (T->Encrypted() && !FEncrypted) Fail(Detail100EncryptionStatus);
  if (T->Encrypted() && !FPasswordDigest.Compare(Settings->EncryptionPasswordDigest())) Fail(Detail100EncryptionPassword);
  if (FCharacterSet != Settings->CharacterSet()) Fail(Detail100CharacterSet);
  if (!Settings->ValidateSignature(FSignatureDigest)) Fail(Detail100Signature);
  if (!(T->ObjectState() & osUpdatingCheckSum) && FCheckSum != T->CheckSum()) Fail(Detail100InternalStructure);
}

void TQRVTableFileManager::InitializeHeader() {
  SetFileExtension(GetDefaultFileExtension());
  const TQRVBaseTable* T = Table();
  const TQRVEngineManagerSettings* Settings = EngineSettings();
  FCheckSum = T->CheckSum();
  FSignatureDigest.Assign(Settings->SignatureDigest());
  FEncrypted = T->Encrypted();
  FPasswordDigest.Assign(Settings->EncryptionPasswordDigest());
  if (FEncrypted) {
    FHeaderStream->InitEncryption(FPasswordDigest);
    FReadStream->InitEncryption(FPasswordDigest);
    FWriteStream->InitEncryption(FPasswordDigest);
  }
  FNextNumber = 1;
  FNextFreeNumber = 0;
  FEmptied = false;
  ResetWriteBehavior();
  InitializeCache();
}

void TQRVTableFileManager::BuildHeader(bool Writing) {
  const int32_t Size = ActualHeaderSize();
  FWriting = Writing;
  FHeaderStream->SetSize(Size);
  std::memset(FHeaderStream->Memory(), 0, static_cast<size_t>(Size));
  FHeaderStream->SetPosition(0);
  SaveHeaderFields(Writing);
  if (Table()->Encrypted()) {
    // The plain bytes stay in the peek buffer (the Writing byte for the
    // known disk header, the closing header of a flush).
    FPeekBuffer.assign(FHeaderStream->Memory(), FHeaderStream->Memory() + Size);
    FHeaderStream->SetPosition(0);
    FHeaderStream->Encrypt(Size);
  }
}

int32_t TQRVTableFileManager::WriteHeader(bool Writing) {
  CheckHeaderSize();
  // The disk header may differ from the one an undo puts back.
  if (FUndoDepth > 0) FUndoFlushed = true;
  TQRVFileStream& FS = OpenedStream();
  const int32_t Size = ActualHeaderSize();
  BuildHeader(Writing);
  FDiskHeader.clear();
  TQRVStreamLockGuard Lock(FS);
  FS.Seek(0, orBeginning);
  const int32_t Written = FS.Write(FHeaderStream->Memory(), Size);
  if (Written == Size) KnowDiskHeader(FHeaderStream->Memory(), Size, !Writing);
  return Written;
}

void TQRVTableFileManager::BumpUpdateCounter() {
  if (!FModified && FWriteBufferCount == 0) return;
  FUpdateCounter = FUpdateCounter == INT32_MAX ? 1 : FUpdateCounter + 1;
}

void TQRVTableFileManager::AllocateNextNumber() {
  ++FNextNumber;
  FModified = true;
}

// --- Flushes ---

void TQRVTableFileManager::FlushHeader(bool FlushToOS) {
  if (!FlushPending()) return;
  OpenedStream();
  TQRVTableFileSet One;
  One.push_back(this);
  FlushFileSet(One, FlushToOS, false);
}

void TQRVTableFileManager::FlushFiles(const TQRVTableFileSet& Files, bool FlushToOS,
                                      const TQRVTableFileManager* Ahead) {
  FlushFileSet(Files, FlushToOS, false, Ahead);
}

void TQRVTableFileManager::FlushFileSet(const TQRVTableFileSet& Files, bool FlushToOS, bool KeepWriting,
                                        const TQRVTableFileManager* Ahead) {
  TQRVTableFileSet Pending;
  for (TQRVTableFileManager* File : Files)
    if (File == Ahead && File->Opened() && File->FlushPending()) Pending.push_back(File);
  for (TQRVTableFileManager* File : Files)
    if (File != Ahead && File->Opened() && File->FlushPending()) Pending.push_back(File);
  if (Pending.empty()) return;
  // A temporary file is seen by nobody else and never repaired: its
  // buffers go out without the marks.
  const bool Marked = !TemporaryKind(*Pending[0]->Table());
  const bool Sync = FlushToOS && Marked;
  // Every file's stream stays locked from the first step to the last, so
  // that no write waits for another stream of this process.
  TQRVStreamLocks Locks;
  for (TQRVTableFileManager* File : Pending) Locks.Add(*File->FFileStream);
  bool Written = false;
  TQRVFinally Abandon([&] {
    if (!Written)
      for (TQRVTableFileManager* File : Pending) File->AbandonFlush();
  });
  for (TQRVTableFileManager* File : Pending) File->BeginFlush(Marked);
  auto SyncAll = [&] {
    if (Sync)
      for (TQRVTableFileManager* File : Pending) File->FFileStream->Flush();
  };
  // From here to the last closing mark nothing but the writes (and with
  // FlushToOS the syncs that order them on disk).
  if (Marked) {
    for (TQRVTableFileManager* File : Pending) File->WriteOpeningMark();
    SyncAll();
  }
  for (TQRVTableFileManager* File : Pending) {
    File->WriteFlushRuns();
    if (File == Ahead && Sync) File->FFileStream->Flush();
  }
  const bool Close = !(KeepWriting && Marked);
  if (Close) {
    SyncAll();
    for (TQRVTableFileManager* File : Pending) File->WriteClosingMark();
    SyncAll();
  }
  Written = true;
  for (TQRVTableFileManager* File : Pending) File->EndFlush(Close);
}

void TQRVTableFileManager::BeginFlush(bool Marked) {
  CheckHeaderSize();
  // The disk header may differ from the one an undo puts back, and is
  // unknown until the flush has written it.
  if (FUndoDepth > 0) FUndoFlushed = true;
  FDiskHeader.clear();
  FFlushMarked = Marked;
  FFlushEncrypted = Table()->Encrypted();
  PrepareRuns();
  BuildHeader(Marked);
  FClosingWhole = true;
  if (Marked && FFlushEncrypted) {
    // The closing header: the same plain bytes with Writing = 0, chained
    // anew. Every block before the one that holds the Writing byte stays
    // as it is, so the closing write can leave them out.
    const int32_t Size = FHeaderStream->Size();
    uint8_t* Memory = FHeaderStream->Memory();
    FClosingHeader.assign(Memory, Memory + Size);
    std::memcpy(Memory, FPeekBuffer.data(), static_cast<size_t>(Size));
    Memory[WritingOffset] = 0;
    FHeaderStream->SetPosition(0);
    FHeaderStream->Encrypt(Size);
    std::swap_ranges(Memory, Memory + Size, FClosingHeader.begin());
    FClosingWhole = std::memcmp(Memory, FClosingHeader.data(), WritingBlock) != 0;
  }
}

void TQRVTableFileManager::WriteAt(int64_t Offset, const uint8_t* Bytes, int32_t Count, bool Header) {
  TQRVFileStream& FS = *FFileStream;
  FS.Seek(Offset, orBeginning);
  if (FS.Write(Bytes, Count) == Count) return;
  RaiseWriteFailure(Header ? std::u16string(Detail601HeaderFlush) : FormatMsg(Detail601FlushBuffers, {BufferName()}));
}

void TQRVTableFileManager::WriteOpeningMark() {
  // A plain header's mark goes alone first: however the new header's
  // bytes then reach the file, it stays marked meanwhile.
  static constexpr uint8_t Mark = 1;
  if (!FFlushEncrypted) WriteAt(WritingOffset, &Mark, 1, true);
  WriteAt(0, FHeaderStream->Memory(), FHeaderStream->Size(), true);
}

void TQRVTableFileManager::WriteClosingMark() {
  const int32_t Size = FHeaderStream->Size();
  if (!FFlushMarked) {
    WriteAt(0, FHeaderStream->Memory(), Size, true);
    return;
  }
  static constexpr uint8_t Clear = 0;
  if (!FFlushEncrypted) {
    WriteAt(WritingOffset, &Clear, 1, true);
    return;
  }
  const uint8_t* Closing = FClosingHeader.data();
  if (FClosingWhole) {
    WriteAt(0, Closing, Size, true);
    return;
  }
  // The blocks after the Writing byte's first, then its block: until that
  // last one lands, the byte still decrypts as 1.
  const int32_t Rest = WritingBlock + EncryptionBlock;
  if (Size > Rest) WriteAt(Rest, Closing + Rest, Size - Rest, true);
  WriteAt(WritingBlock, Closing + WritingBlock, EncryptionBlock, true);
}

void TQRVTableFileManager::EndFlush(bool Closed) {
  FinishRuns();
  const int32_t Size = FHeaderStream->Size();
  uint8_t* Header = FHeaderStream->Memory();
  if (!Closed) {
    // Left marked until the next flush that closes.
    KnowDiskHeader(Header, Size, false);
    FModified = true;
    return;
  }
  FWriting = false;
  if (FFlushEncrypted && FFlushMarked) {
    KnowDiskHeader(FClosingHeader.data(), Size, true);
  } else {
    if (!FFlushEncrypted) Header[WritingOffset] = 0;
    KnowDiskHeader(Header, Size, true);
  }
  FModified = false;
}

void TQRVTableFileManager::ReloadHeader() {
  ReadHeader(false);
  DiscardBuffers(true);
  FEmptied = false;
}

// --- Verification ---

void TQRVTableFileManager::LogVerifyError(const std::u16string& Message, const std::u16string& IndexTypeName,
                                          const std::u16string& IndexName, bool RepairErrors) {
  try {
    const TQRVBaseTable* T = Table();
    const std::u16string Fixed = FTableManager->GetFixedText(RepairErrors);
    std::u16string Line;
    if (IndexTypeName.empty() && IndexName.empty())
      Line = FormatMsg(MsgVerifyError, {T->Name(), T->TypeName(), FullFileName(), Message, Fixed});
    else
      Line = FormatMsg(MsgVerifyIndexError,
                       {IndexTypeName, IndexName, T->Name(), T->TypeName(), FullFileName(), Message, Fixed});
    SessionManager()->LogMessage(Line);
  } catch (...) {
  }
}

bool TQRVTableFileManager::VerifyStructure(bool& FoundErrors, bool RepairErrors) {
  FoundErrors = false;
  TQRVFileStream& FS = OpenedStream();
  TQRVStreamLockGuard Lock(FS);
  const std::u16string Name = BufferName();
  auto Found = [&](const std::u16string& Message) {
    FoundErrors = true;
    LogVerifyError(Message, RepairErrors);
    if (RepairErrors) FModified = true;
  };
  if (FWriting) {
    Found(std::u16string(VerifyWriteInterrupted));
    if (RepairErrors) FWriting = false;
  }
  const int64_t Available = AvailableHeaderSize();
  const int64_t Size = FS.Size();
  const int64_t BufSize = BufferSize();
  auto CheckFreeList = [&] {
    if (FNextFreeNumber >= 0 && FNextFreeNumber <= FNextNumber - 1) return;
    Found(FormatMsg(Detail601FreeListPointer, {Name, IntToText(FNextFreeNumber)}));
    if (RepairErrors) FNextFreeNumber = 0;
  };
  if (Size <= Available) {
    if (FNextNumber != 1) {
      Found(FormatMsg(VerifyTotalCount, {Name, Int64ToText(static_cast<int64_t>(FNextNumber) - 1)}));
      if (RepairErrors) FNextNumber = 1;
    }
    if (FNextFreeNumber != 0) {
      Found(FormatMsg(Detail601FreeListPointer, {Name, IntToText(FNextFreeNumber)}));
      if (RepairErrors) FNextFreeNumber = 0;
    }
    return true;
  }
  int64_t Count = (Size - Available) / BufSize;
  if ((Size - Available) % BufSize != 0) {
    Found(FormatMsg(VerifyBoundary, {Name}));
    if (RepairErrors) FS.SetSize(Available + Count * BufSize);
  }
  Count = std::min<int64_t>(Count, INT32_MAX - 1);
  if (Count + 1 != FNextNumber) {
    Found(FormatMsg(VerifyTotalCount, {Name, Int64ToText(static_cast<int64_t>(FNextNumber) - 1)}));
    if (RepairErrors) FNextNumber = static_cast<int32_t>(Count + 1);
  }
  CheckFreeList();
  return true;
}

bool TQRVTableFileManager::VerifyBuffers(bool& FoundErrors, bool RepairErrors) {
  (void)RepairErrors;
  FoundErrors = false;
  return true;
}

bool TQRVTableFileManager::Verify(bool& FoundErrors, bool RepairErrors) {
  bool StructureErrors = false;
  bool BufferErrors = false;
  bool Result = VerifyStructure(StructureErrors, RepairErrors);
  // Buffers the header counts but the file lacks cannot be read: unless a
  // repair has just cut the count to the file, the buffer check would
  // fail on the very damage the structure check reported.
  if (Result && StoredBufferCount() >= LastNumber()) Result = VerifyBuffers(BufferErrors, RepairErrors);
  FoundErrors = StructureErrors || BufferErrors;
  return Result;
}

// --- Lifecycle ---

void TQRVTableFileManager::CloseStream() {
  FDiskHeader.clear();
  if (!FFileStream) return;
  std::unique_ptr<TQRVFileStream> Stream = std::move(FFileStream);
  Stream->Release();
}

void TQRVTableFileManager::CreateAndOpen() {
  if (FFileStream) return;
  SetFileExtension(GetDefaultFileExtension());
  CheckHeaderSize();
  const TQRVBaseTable* T = Table();
  TQRVFileManager* Files = FileManager();
  const std::u16string Name = FullFileName();
  if (!T->Temporary() && Files->FileExists(Name)) {
    Open();
    return;
  }
  const bool Temporary = TemporaryKind(*T);
  FFileStream = Files->CreateFile(Name, Temporary, T->Temporary(), false);
  FFileStream->UseSharedView();
  try {
    if (!Files->VirtualOnly() && !Temporary && !T->SuppressCreateWarning())
      FTableManager->LogEvent(TableFileEventWarning, TableFileCreatedEvent, FormatMsg(MsgTableFileCreated, {Name}));
    InitializeHeader();
    FModified = true;
    FlushHeader(!Temporary);
  } catch (...) {
    try {
      CloseStream();
    } catch (...) {
    }
    throw;
  }
}

void TQRVTableFileManager::Open() {
  if (FFileStream) return;
  SetFileExtension(GetDefaultFileExtension());
  CheckHeaderSize();
  TQRVBaseTable* T = Table();
  FFileStream = FileManager()->OpenFile(FullFileName(), false, T->ReadOnly(), false);
  FFileStream->UseSharedView();
  try {
    if (!T->ReadOnly() && FFileStream->ReadOnly()) T->SetReadOnly(true);
    InitializeHeader();
    ReadHeader(true);
  } catch (...) {
    try {
      CloseStream();
    } catch (...) {
    }
    throw;
  }
}

void TQRVTableFileManager::Reopen() {
  CheckForChanges();
  ResetWriteBehavior();
}

bool TQRVTableFileManager::CheckForChanges() {
  if (HeaderUnchangedOnDisk()) return false;
  // Whoever wrote the header may have grown or cut the file: its size is
  // read again with the header (which a file cut shorter than it then
  // fails to provide).
  OpenedStream().Size();
  ReadHeaderBytes();
  if (FTableManager->ReadsUnprotected()) {
    // No lock keeps writers out: a header marked as being written, or one
    // that changes while it is read, belongs to a flush under way, which
    // is waited for. A mark that stays is reported as left behind.
    for (uint32_t Attempt = 0; Attempt < UnprotectedHeaderAttempts && !DiskHeaderStillKnown(); ++Attempt) {
      SleepMS(static_cast<int32_t>(BackoffWaitTime(Attempt, UnprotectedHeaderWait)));
      ReadHeaderBytes();
    }
  }
  // A mark not of this file's own (a forced flush leaves one until the
  // next) is a write that never ended, whatever the counter says: a
  // process killed between storing the mark and the rest of the header
  // leaves the old counter under it.
  if (FHeaderStream->Memory()[WritingOffset] != 0 && !FWriting && !(Table()->ObjectState() & osInRepair))
    FTableManager->RaiseRepairRequiredError();
  // Only the counter is compared first: while nobody else wrote, the
  // header in memory may hold changes of our own not yet flushed
  // (appended buffers, free list), which a reload would throw away.
  FHeaderStream->SetPosition(UpdateCounterOffset);
  const int32_t DiskCounter = FHeaderStream->ReadInteger();
  if (DiskCounter == FUpdateCounter) return false;
  // The bytes just read, not a fresh read: an unprotected reader has made
  // sure of these, and another read could meet the next flush.
  TakeHeaderBytes(false);
  DiscardBuffers(false);
  return true;
}

void TQRVTableFileManager::Close() {
  if (FFileStream) {
    TQRVFinally CloseIt([this] {
      try {
        CloseStream();
      } catch (...) {
      }
    });
    if (FWriteBehavior == wbWhenFull) FlushHeader(false);
  }
  DiscardBuffers(false);
  FreeSpareBuffers();
}

void TQRVTableFileManager::StartWriting() {
  if (FWriteBehavior == wbNormal) CheckForChanges();
}

void TQRVTableFileManager::StartTransaction(bool KeepFile) {
  if (FWriteBehavior == wbNever) return;
  // A rollback reads the files back, which must hold the state the
  // transaction starts from; one that will never be rolled back (KeepFile)
  // leaves them as they are.
  if (FWriteBehavior == wbWhenFull) {
    if (!KeepFile) FlushHeader(false);
  } else {
    CheckForChanges();
  }
  FWriteBehavior = wbNever;
}

void TQRVTableFileManager::Commit(bool FlushAfterCommit, bool AdjustBuffersAfterCommit) {
  FlushHeader(FlushAfterCommit);
  if (AdjustBuffersAfterCommit) TrimCache(false);
  ResetWriteBehavior();
}

void TQRVTableFileManager::Rollback() {
  ReadHeader(false);
  DiscardBuffers(true);
  // An Empty inside the transaction is rolled back too: the next flush
  // must not cut the file.
  FEmptied = false;
  ResetWriteBehavior();
}

void TQRVTableFileManager::Empty() {
  ++FContentVersion;
  const TQRVWriteBehavior Saved = FWriteBehavior;
  TQRVFinally Restore([this, Saved] { FWriteBehavior = Saved; });
  if (FUndoDepth > 0) KeepModifiedForUndo();
  {
    TQRVFlagGuard Spares(FKeepSpares);
    DiscardBuffers(false);
  }
  InitializeHeader();
  FEmptied = true;
  FModified = true;
}

void TQRVTableFileManager::ResetWriteBehavior() {
  FWriteBehavior = (Table()->LockState() & lsExclusiveLocked) ? wbWhenFull : wbNormal;
}

}  // namespace qrv
