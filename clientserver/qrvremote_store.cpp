/*
 * Client-side proxy for file operations in a remote store. Every request goes through a
 * TQRVRemoteRequestScope on the shared session manager: the body always starts with FServerHandle,
 * the arguments follow, Execute sends it, and any reply is read through ReadReply while the scope
 * is still alive. File transfers are split into separate begin, chunk, cancel and end round trips
 * on the same handle. Counts and sizes in replies are range-checked, and a bad one raises
 * EQRVCommsBodyException.
 */
#include <algorithm>

#include "clientserver/qrvremote.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

TQRVRemoteStoreManager::TQRVRemoteStoreManager(TQRVRemoteSessionManager* SessionManager, int32_t ServerHandle)
    : FSessionManager(SessionManager), FServerHandle(ServerHandle) {}

// Shared path for requests whose reply carries nothing to read. The handle is always written first
// and Writer appends the rest; a null Writer sends the handle alone.
void TQRVRemoteStoreManager::Call(int32_t Code, const std::function<void(TQRVCommsMemoryStream&)>& Writer) {
  TQRVRemoteRequestScope Scope(*FSessionManager, Code);
  Scope.Body().WriteInteger(FServerHandle);
  if (Writer) Writer(Scope.Body());
  Scope.Execute(IntToText(FServerHandle));
}

void TQRVRemoteStoreManager::RefreshFiles(const std::u16string& FilesToList) {
  // The list is cleared before the request, so a failed request leaves it empty rather than
  // holding the previous listing.
  FilesList().Clear();
  TQRVRemoteRequestScope Scope(*FSessionManager, 401);
  Scope.Body().WriteInteger(FServerHandle);
  Scope.Body().WriteString(FilesToList);
  Scope.Execute(IntToText(FServerHandle));
  // The listing is loaded only after Execute has returned without throwing.
  Scope.ReadReply([this](TQRVCommsMemoryStream& R) { FilesList().Load(R); });
}

int64_t TQRVRemoteStoreManager::BeginReadFile(const std::u16string& FileToRead) {
  TQRVRemoteRequestScope Scope(*FSessionManager, 402);
  Scope.Body().WriteInteger(FServerHandle);
  Scope.Body().WriteString(FileToRead);
  Scope.Execute(IntToText(FServerHandle));
  return Scope.ReadReply([](TQRVCommsMemoryStream& R) {
    const int64_t Size = R.ReadBodyLargeInt();
    // A negative size counts as a malformed body; a size of 0 is passed back to the caller as is.
    if (Size < 0) throw EQRVCommsBodyException();
    return Size;
  });
}

int32_t TQRVRemoteStoreManager::ReadFile(TQRVMemoryStream& DestStream, int32_t BytesToRead) {
  TQRVRemoteRequestScope Scope(*FSessionManager, 403);
  Scope.Body().WriteInteger(FServerHandle);
  Scope.Body().WriteInteger(BytesToRead);
  Scope.Execute(IntToText(FServerHandle));
  const TQRVBytes Bytes = Scope.ReadReply([BytesToRead](TQRVCommsMemoryStream& R) {
    // More than was asked for would overrun what the caller made room
    // for; fewer bytes than announced is a reply cut short.
    const int32_t Count = R.ReadBodyInteger();
    // The std::max stops a negative request from widening the limit: asking for -5 allows only a
    // count of 0, and asking for 4096 rejects a reply of 5000.
    if (Count < 0 || Count > std::max(BytesToRead, 0)) throw EQRVCommsBodyException();
    return R.ReadBodyBytes(Count);
  });
  // Received bytes are written at DestStream's current position. The return value is the count
  // actually received, which may be below BytesToRead.
  if (!Bytes.empty()) DestStream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  return static_cast<int32_t>(Bytes.size());
}

// Cancel and End send only the handle.
void TQRVRemoteStoreManager::CancelReadFile() { Call(404, nullptr); }

void TQRVRemoteStoreManager::EndReadFile() { Call(405, nullptr); }

void TQRVRemoteStoreManager::BeginWriteFile(const std::u16string& FileToWrite) {
  // Writer runs inside Call before it returns, so capturing the name by reference is enough.
  Call(406, [&](TQRVCommsMemoryStream& S) { S.WriteString(FileToWrite); });
}

int32_t TQRVRemoteStoreManager::WriteFile(TQRVMemoryStream& SourceStream, int32_t BytesToWrite) {
  // Never beyond the source's end: the count sent is the count of bytes
  // that follow it.
  const int64_t Left = std::max<int64_t>(SourceStream.Size() - SourceStream.Position(), 0);
  // With Size 10, Position 7 and BytesToWrite 8, Left is 3 and Count is 3; a negative BytesToWrite
  // sends 0.
  const int32_t Count = static_cast<int32_t>(std::clamp<int64_t>(BytesToWrite, 0, Left));
  TQRVRemoteRequestScope Scope(*FSessionManager, 407);
  Scope.Body().WriteInteger(FServerHandle);
  Scope.Body().WriteInteger(Count);
  if (Count > 0) {
    TQRVBytes Bytes(static_cast<size_t>(Count));
    // Reading advances SourceStream, so the next call continues where this one stopped.
    SourceStream.Read(Bytes.data(), Count);
    Scope.Body().Write(Bytes.data(), Count);
  }
  Scope.Execute(IntToText(FServerHandle));
  return Scope.ReadReply([Count](TQRVCommsMemoryStream& R) {
    const int32_t Written = R.ReadBodyInteger();
    // The server may report fewer bytes written than were sent, but never more.
    if (Written < 0 || Written > Count) throw EQRVCommsBodyException();
    return Written;
  });
}

void TQRVRemoteStoreManager::CancelWriteFile() { Call(408, nullptr); }

void TQRVRemoteStoreManager::EndWriteFile() { Call(409, nullptr); }

void TQRVRemoteStoreManager::CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) {
  // The source name goes first, then the new name.
  Call(410, [&](TQRVCommsMemoryStream& S) {
    S.WriteString(FileToCopy);
    S.WriteString(NewFileName);
  });
}

void TQRVRemoteStoreManager::RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) {
  Call(411, [&](TQRVCommsMemoryStream& S) {
    S.WriteString(FileToRename);
    S.WriteString(NewFileName);
  });
}

void TQRVRemoteStoreManager::DeleteFile(const std::u16string& FileToDelete) {
  Call(412, [&](TQRVCommsMemoryStream& S) { S.WriteString(FileToDelete); });
}

}  // namespace qrv
