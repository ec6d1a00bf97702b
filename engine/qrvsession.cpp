#include "engine/qrvsession.h"

#include <algorithm>
#include <vector>

#include "engine/qrvmanager.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

constexpr std::u16string_view StoreWord = u"store";

}  // namespace

// --- TQRVSessionProgress ---

uint32_t TQRVSessionProgress::GetTicks() { return FSessionManager->GetTicks(); }

uint32_t TQRVSessionProgress::GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) const {
  return FSessionManager->GetElapsedTime(StartTicks, EndTicks);
}

bool TQRVSessionProgress::DoProgress() { return FSessionManager->DoProgress(ProgressInfo()->PercentDone()); }

void TQRVSessionProgress::DoStatusMessage(const std::u16string& StatusMsg) {
  FSessionManager->DoStatusMessage(StatusMsg);
}

void TQRVSessionProgress::DoLogMessage(const std::u16string& LogMsg) { FSessionManager->DoLogMessage(LogMsg); }

// --- TQRVSessionManager ---

TQRVSessionManager::TQRVSessionManager()
    : FProgress(Create<TQRVSessionProgress>(this)),
      FUniqueID(NewGUIDText()),
      FDatabaseManagers(std::make_unique<TQRVHandleObjects>(MaximumDatabaseManagers, false)),
      FStoreManagers(std::make_unique<TQRVHandleObjects>(MaximumStoreManagers, false)),
      FCursors(std::make_unique<TQRVHandleObjects>(MaximumCursors, false)),
      FStatementManagers(std::make_unique<TQRVHandleObjects>(MaximumStatementManagers, false)),
      FProcedureManagers(std::make_unique<TQRVHandleObjects>(MaximumProcedureManagers, false)),
      FScriptManagers(std::make_unique<TQRVHandleObjects>(MaximumScriptManagers, false)) {}

TQRVSessionManager::~TQRVSessionManager() {
  // Explicitly, in the order that objects referring to others go first;
  // the tracker follows as the last member.
  FScriptManagers.reset();
  FProcedureManagers.reset();
  FStatementManagers.reset();
  FCursors.reset();
  FStoreManagers.reset();
  FDatabaseManagers.reset();
}

void TQRVSessionManager::SaveEvents() {
  FSavedEvents = std::move(FEvents);
  FEvents = TQRVSessionEvents{};
}

void TQRVSessionManager::RestoreEvents() {
  FEvents = std::move(FSavedEvents);
  FSavedEvents = TQRVSessionEvents{};
}

bool TQRVSessionManager::DoLogin(std::u16string& UserName, std::u16string& Password, bool& Continue) {
  bool Handled = false;
  if (FEvents.OnLogin) FEvents.OnLogin(Handled, UserName, Password, Continue);
  return Handled;
}

bool TQRVSessionManager::DoProgress(int32_t PercentDone) {
  bool Continue = true;
  if (FEvents.OnProgress) FEvents.OnProgress(PercentDone, Continue);
  return Continue;
}

void TQRVSessionManager::DoStatusMessage(const std::u16string& Msg) {
  if (FEvents.OnStatusMessage) FEvents.OnStatusMessage(Msg);
}

void TQRVSessionManager::DoLogMessage(const std::u16string& Msg) {
  if (FEvents.OnLogMessage) FEvents.OnLogMessage(Msg);
}

void TQRVSessionManager::RaiseStoreError(const std::u16string& StoreName, const std::u16string& Text) {
  throw EQRVException(1306, FormatMsg(Msg1306Store, {StoreWord, StoreName, Text}));
}

void TQRVSessionManager::RaiseStoreFileReadError(const std::u16string& StoreName, const std::u16string& FileName) {
  const std::u16string Text = FormatMsg(Detail1306FileRead, {FileName});
  RaiseStoreError(StoreName, Text);
  // An override that returns must not let the copy carry on as if it had succeeded.
  TQRVSessionManager::RaiseStoreError(StoreName, Text);
}

void TQRVSessionManager::RaiseStoreFileWriteError(const std::u16string& StoreName, const std::u16string& FileName) {
  const std::u16string Text = FormatMsg(Detail1306FileWrite, {FileName});
  RaiseStoreError(StoreName, Text);
  // An override that returns must not let the copy carry on as if it had succeeded.
  TQRVSessionManager::RaiseStoreError(StoreName, Text);
}

void TQRVSessionManager::RaiseStoreStreamReadError(const std::u16string& StoreName, const std::u16string& FileName) {
  const std::u16string Text = FormatMsg(Detail1306StreamRead, {FileName});
  RaiseStoreError(StoreName, Text);
  // An override that returns must not let the copy carry on as if it had succeeded.
  TQRVSessionManager::RaiseStoreError(StoreName, Text);
}

void TQRVSessionManager::RaiseStoreStreamWriteError(const std::u16string& StoreName,
                                                    const std::u16string& FileName) {
  const std::u16string Text = FormatMsg(Detail1306StreamWrite, {FileName});
  RaiseStoreError(StoreName, Text);
  // An override that returns must not let the copy carry on as if it had succeeded.
  TQRVSessionManager::RaiseStoreError(StoreName, Text);
}

void TQRVSessionManager::Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                              const std::u16string& SessionDescription) {
  FProcessName = SessionProcessName;
  FName = SessionName;
  FDescription = SessionDescription;
  FOpened = true;
}

void TQRVSessionManager::Close() { FOpened = false; }

void TQRVSessionManager::CloseDatabase(TQRVDatabaseManager*& DatabaseManagerToClose) {
  if (DatabaseManagerToClose != nullptr) DatabaseManagerToClose->Close(false);
}

void TQRVSessionManager::CloseStore(TQRVStoreManager*& StoreManagerToClose) {
  if (StoreManagerToClose != nullptr) StoreManagerToClose->Close(false);
}

void TQRVSessionManager::StartProgress() { FProgress->Start(); }

bool TQRVSessionManager::CheckProgressInterval(int32_t PercentDone) {
  FProgress->ProgressInfo()->SetPercentDone(PercentDone);
  return FProgress->CheckInterval();
}

bool TQRVSessionManager::CheckProgressInterval() { return FProgress->CheckInterval(); }

bool TQRVSessionManager::SetProgress(int32_t PercentDone) {
  FProgress->ProgressInfo()->SetPercentDone(PercentDone);
  return FProgress->UpdateProgress();
}

void TQRVSessionManager::EndProgress() { FProgress->Finish(); }

void TQRVSessionManager::StatusMessage(const std::u16string& Msg, bool UserStatus) {
  FProgress->Status(Msg, UserStatus);
}

void TQRVSessionManager::LogMessage(const std::u16string& Msg) { FProgress->Log(Msg); }

void TQRVSessionManager::DebugNotification(int32_t LineNumber, const Exception* E, bool PauseOnException) {
  // Parked on the stack rather than in the session's parking place: a
  // nested notification (or the server parking across a disconnect) would
  // otherwise overwrite the set parked here and the handlers would be lost.
  TQRVSessionEvents Parked = std::move(FEvents);
  FEvents = TQRVSessionEvents{};
  struct PutBack {
    TQRVSessionEvents& Target;
    TQRVSessionEvents& Parked;
    ~PutBack() { Target = std::move(Parked); }
  } Guard{FEvents, Parked};
  if (Parked.OnDebugNotification) {
    // A copy: the handler may replace the session's callbacks itself.
    const TQRVDebugNotificationEvent Handler = Parked.OnDebugNotification;
    Handler(LineNumber, E, PauseOnException);
  }
}

void TQRVSessionManager::DebugCompletion(bool Stopped) {
  if (FEvents.OnDebugCompletion) FEvents.OnDebugCompletion(Stopped);
}

void TQRVSessionManager::StoreCopyStatus(const std::u16string& StoreName, const std::u16string& FileName,
                                         bool Completed) {
  if (Completed)
    StatusMessage(FormatMsg(StatusStoreFileDone, {FileName, StoreWord, StoreName, u"copied"}), false);
  else
    StatusMessage(FormatMsg(StatusStoreFileNotComplete, {u"copy", FileName, StoreWord, StoreName}), false);
}

namespace {

int32_t PercentOf(int64_t Done, int64_t Size) {
  return Size > 0 ? static_cast<int32_t>(Done * 100 / Size) : 100;
}

int32_t NextChunk(int64_t Done, int64_t Size) {
  return static_cast<int32_t>(std::min<int64_t>(TQRVSessionManager::StoreCopyBufferSize, Size - Done));
}

// Clean-up on a failure path: a second failure must not replace the first.
template <class F>
void Quietly(F&& Action) {
  try {
    Action();
  } catch (...) {
  }
}

}  // namespace

// Both copies share their frame: open the store, announce, run the passes
// inside a progress run, then the closing status; on failure the store is
// closed, the copy reported as not complete and the failure goes on.
template <class Passes>
static void RunStoreCopy(TQRVSessionManager& Session, const std::u16string& StoreName,
                         const std::u16string& FileName, Passes&& RunPasses,
                         void (TQRVSessionManager::*Status)(const std::u16string&, const std::u16string&, bool)) {
  TQRVStoreManager* Store = Session.OpenStore(StoreName, ltShared, false);
  bool Completed = false;
  try {
    Session.StatusMessage(FormatMsg(StatusStoreFileAction, {u"Copying", FileName, StoreWord, StoreName}), false);
    Session.StartProgress();
    try {
      Completed = RunPasses(*Store);
    } catch (...) {
      Session.EndProgress();
      throw;
    }
    Session.EndProgress();
  } catch (...) {
    Quietly([&] { (Session.*Status)(StoreName, FileName, false); });
    Quietly([&] { Session.CloseStore(Store); });
    throw;
  }
  try {
    (Session.*Status)(StoreName, FileName, Completed);
  } catch (...) {
    Session.CloseStore(Store);
    throw;
  }
  Session.CloseStore(Store);
}

void TQRVSessionManager::SaveStoreFileToStream(const std::u16string& StoreName, const std::u16string& FileName,
                                               TQRVStream& DestStream) {
  RunStoreCopy(
      *this, StoreName, FileName,
      [&](TQRVStoreManager& Store) {
        TQRVMemoryStream Buffer(1);
        const int64_t Size = Store.BeginReadFile(FileName);
        int64_t Done = 0;
        bool Continue = true;
        try {
          while (Continue && Done < Size) {
            Buffer.SetSize(0);
            Buffer.SetPosition(0);
            const int32_t Count = NextChunk(Done, Size);
            const int32_t Read = Store.ReadFile(Buffer, Count);
            // The store gave nothing (or claims more than asked): the file
            // is shorter than announced or unreadable.
            if (Read <= 0 || Read > Count || Buffer.Size() < Read) RaiseStoreFileReadError(StoreName, FileName);
            Done += Read;
            Continue = CheckProgressInterval(PercentOf(Done, Size));
            if (DestStream.Write(Buffer.Memory(), Read) != Read) RaiseStoreStreamWriteError(StoreName, FileName);
          }
          Store.EndReadFile();
        } catch (...) {
          Quietly([&] { Store.CancelReadFile(); });
          throw;
        }
        return Continue;
      },
      &TQRVSessionManager::StoreCopyStatus);
}

void TQRVSessionManager::SaveStreamToStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                               TQRVStream& SourceStream) {
  RunStoreCopy(
      *this, StoreName, FileName,
      [&](TQRVStoreManager& Store) {
        TQRVMemoryStream Buffer(1);
        std::vector<uint8_t> Chunk;
        const int64_t Size = std::max<int64_t>(0, SourceStream.Size() - SourceStream.Position());
        int64_t Done = 0;
        bool Continue = true;
        Store.BeginWriteFile(FileName);
        try {
          while (Continue && Done < Size) {
            const int32_t Count = NextChunk(Done, Size);
            Chunk.resize(static_cast<size_t>(Count));
            const int32_t Read = SourceStream.Read(Chunk.data(), Count);
            if (Read <= 0 || Read > Count) RaiseStoreStreamReadError(StoreName, FileName);
            Buffer.SetSize(0);
            Buffer.SetPosition(0);
            Buffer.Write(Chunk.data(), Read);
            Buffer.SetPosition(0);
            Done += Read;
            Continue = CheckProgressInterval(PercentOf(Done, Size));
            if (Store.WriteFile(Buffer, Read) != Read) RaiseStoreFileWriteError(StoreName, FileName);
          }
          // A copy the user stopped is not the file: never keep a truncated
          // file under the final name.
          if (Continue)
            Store.EndWriteFile();
          else
            Store.CancelWriteFile();
        } catch (...) {
          Quietly([&] { Store.CancelWriteFile(); });
          throw;
        }
        return Continue;
      },
      &TQRVSessionManager::StoreCopyStatus);
}

}  // namespace qrv
