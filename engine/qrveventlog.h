// The event log: one file per configuration, shared by every process that
// uses the configuration, holding fixed-size records written as a ring.
// Logins and logged errors append to it; the configuration's "LogEvents"
// table reads it back from the oldest event to the newest.
//
// File format (integers little-endian; R = 512 x the size of a character
// of the configuration's character set: 512 for ANSI, 1024 for Unicode):
//
//   offset             width  content
//   0                  4      int32 N: number (from 1) of the record the
//                             next event is written to; 1 for a new log
//   4 + (r - 1) x R    R      record r, r = 1, 2, ...
//
// A header is sound when N >= 1 and record N starts within the file
// (4 + (N - 1) x R <= file size, in 64-bit arithmetic). N may lie beyond
// this process's own size limit: another process may use a larger one.
// An empty file is a new log. A trailing partial record is ignored.
//
// Record (fields in this order, then zero filler up to R bytes):
//
//   field               width            limit
//   Category            4  int32         0 Information, 1 Warning, 2 Error
//   FunctionCode        4  int32
//   ErrorCode           4  int32         0 when none
//   Description         string           300 characters (see below)
//   DateTime            8  int64         engine timestamp, local time
//   Version             8  currency      ten-thousandths (2.23 = 22300)
//   Build               4  int32
//   ProductType         string           10 characters
//   UserName            string           30 characters
//   ProcessName         string           30 characters
//   ThreadID            4  int32
//   SessionID           4  int32
//   SessionName         string           30 characters
//   SessionDescription  string           60 characters
//   Address             string           16 characters
//   Encrypted           1  Boolean
//
// A string is an int32 count and the text in the configuration's
// character set: UTF-16LE with the count in characters, or Windows-1252
// with the count in bytes. Texts longer than their limit are cut before
// writing. A maximal Unicode event takes 1021 of its 1024 bytes, but a
// maximal ANSI one would take 545 of 512: an event that would not fit its
// record has its Description cut further until it does (267 characters
// when every other field is at its limit), so no record ever spills into
// the next. Readers check every field against the bytes left in its
// record.
//
// Ring: the next event goes to record N unless N x R + 4 exceeds the
// maximum file size; then the file is cut after record N - 1 (dropping
// records left from a larger earlier maximum) and the event goes to record
// 1. The log thus holds at most (MaximumFileSize - 4) / R records, and
// reading from record N to the end of the file, then from record 1 up to
// record N - 1, delivers them oldest first.
//
// Locks (the log object's ranges in the configuration lock file): an
// appender holds the log's transaction lock from reading the header until
// it has written it back, so processes append in turn; it takes the write
// lock only around the two writes, which waits for readers; readers hold a
// read lock between BeginRead and EndRead. Within a process each file
// operation holds the file stream's lock.
//
// A TQRVLogManager belongs to one session and its thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVFileManager;
class TQRVFileStream;
class TQRVLockManager;
class TQRVLog;
class TQRVLogManager;
class TQRVMemoryStream;

// Called with the log object after an append and whenever a re-read
// header shows that another process appended.
using TQRVLogNotifyEvent = std::function<void(TQRVLog*)>;

class TQRVLogEvent {
 public:
  // Limits of the string fields, in characters.
  static constexpr int32_t MaxDescriptionLength = 300;
  static constexpr int32_t MaxProductTypeLength = 10;
  static constexpr int32_t MaxUserNameLength = 30;
  static constexpr int32_t MaxProcessNameLength = 30;
  static constexpr int32_t MaxSessionNameLength = 30;
  static constexpr int32_t MaxSessionDescriptionLength = 60;
  static constexpr int32_t MaxAddressLength = 16;

  // LogManagerToUse (not owned) names the log in the errors of Load.
  explicit TQRVLogEvent(TQRVLogManager* LogManagerToUse);

  TQRVLogManager* LogManager() const { return FLogManager; }

  int32_t Category() const { return FCategory; }
  void SetCategory(int32_t Value) { FCategory = Value; }
  // "Information", "Warning", "Error"; empty for any other category.
  std::u16string CategoryName() const;
  int32_t FunctionCode() const { return FFunctionCode; }
  void SetFunctionCode(int32_t Value) { FFunctionCode = Value; }
  std::u16string FunctionName() const;
  int32_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(int32_t Value) { FErrorCode = Value; }
  const std::u16string& Description() const { return FDescription; }
  void SetDescription(std::u16string_view Value) { FDescription = Value; }
  int64_t DateTime() const { return FDateTime; }
  void SetDateTime(int64_t Value) { FDateTime = Value; }
  Currency Version() const { return FVersion; }
  void SetVersion(Currency Value) { FVersion = Value; }
  int32_t Build() const { return FBuild; }
  void SetBuild(int32_t Value) { FBuild = Value; }
  const std::u16string& ProductType() const { return FProductType; }
  void SetProductType(std::u16string_view Value) { FProductType = Value; }
  const std::u16string& UserName() const { return FUserName; }
  void SetUserName(std::u16string_view Value) { FUserName = Value; }
  const std::u16string& ProcessName() const { return FProcessName; }
  void SetProcessName(std::u16string_view Value) { FProcessName = Value; }
  int32_t ThreadID() const { return FThreadID; }
  void SetThreadID(int32_t Value) { FThreadID = Value; }
  int32_t SessionID() const { return FSessionID; }
  void SetSessionID(int32_t Value) { FSessionID = Value; }
  const std::u16string& SessionName() const { return FSessionName; }
  void SetSessionName(std::u16string_view Value) { FSessionName = Value; }
  const std::u16string& SessionDescription() const { return FSessionDescription; }
  void SetSessionDescription(std::u16string_view Value) { FSessionDescription = Value; }
  const std::u16string& Address() const { return FAddress; }
  void SetAddress(std::u16string_view Value) { FAddress = Value; }
  bool Encrypted() const { return FEncrypted; }
  void SetEncrypted(bool Value) { FEncrypted = Value; }

  // Copies every event field; the event stays bound to its own log.
  void Assign(const TQRVLogEvent& FromEvent);
  // True when every event field is equal, strings ignoring letter case.
  bool Compare(const TQRVLogEvent& EventToCompare) const;
  // The record form at the stream's position, filler included; the
  // position ends at start + R. R and the string form follow the stream's
  // character set (the log's own streams use the configuration's); a
  // stream of any other character set is refused with the stream error.
  void Save(TQRVMemoryStream& Stream) const;
  // Reads the record at the position and moves it to start + R. A field
  // that runs past the record's end (or the stream's) raises 601 naming
  // the log.
  void Load(TQRVMemoryStream& Stream);

 private:
  // Writes the fields with the Description shortened by DescriptionExcess
  // more bytes than its limit asks; DescriptionBytes receives the bytes of
  // its text as written.
  void WriteFields(TQRVMemoryStream& Stream, int32_t DescriptionExcess, int32_t& DescriptionBytes) const;

  TQRVLogManager* FLogManager = nullptr;
  int32_t FCategory = 0;
  int32_t FFunctionCode = 0;
  int32_t FErrorCode = 0;
  std::u16string FDescription;
  int64_t FDateTime = 0;
  Currency FVersion;
  int32_t FBuild = 0;
  std::u16string FProductType;
  std::u16string FUserName;
  std::u16string FProcessName;
  int32_t FThreadID = 0;
  int32_t FSessionID = 0;
  std::u16string FSessionName;
  std::u16string FSessionDescription;
  std::u16string FAddress;
  bool FEncrypted = false;
};

class TQRVLogManager {
 public:
  static constexpr int32_t HeaderSize = 4;
  // A record holds this many characters of the configuration's set.
  static constexpr int32_t RecordCharacters = 512;
  // The read buffer takes this many bytes less one record.
  static constexpr int32_t ReadBlockSize = 32768;

  // None of the three is owned. The record size comes from the log
  // object's configuration: a character set other than 0 or 1 (a log
  // object outside any configuration answers -1) raises 409 "The
  // character set %s is invalid".
  TQRVLogManager(TQRVLog* LogToManage, TQRVLockManager* LockManagerToUse, TQRVFileManager* FileManagerToUse);
  // Closes the file; errors of that close are swallowed (call Close
  // first to see them).
  virtual ~TQRVLogManager();
  TQRVLogManager(const TQRVLogManager&) = delete;
  TQRVLogManager& operator=(const TQRVLogManager&) = delete;

  TQRVLog* Log() const { return FLog; }
  TQRVLockManager* LockManager() const { return FLockManager; }
  TQRVFileManager* FileManager() const { return FFileManager; }
  int32_t CharacterSet() const { return FCharacterSet; }
  int32_t RecordSize() const { return FRecordSize; }
  const std::u16string& FileName() const { return FFileName; }
  // Ignored while open: the open file keeps its name.
  void SetFileName(const std::u16string& Value);
  std::u16string FullFileName() const { return GetFullFileName(); }
  // Bytes the header and records may fill before the log wraps (the
  // session sets it from the engine settings' MaximumLogFileSize).
  int32_t MaximumFileSize() const { return FMaximumFileSize; }
  void SetMaximumFileSize(int32_t Value) { FMaximumFileSize = Value; }
  bool Opened() const { return FOpened; }
  // The header's N as last read or written by this manager.
  int32_t NextEventNumber() const { return FNextEventNumber; }
  const TQRVLogNotifyEvent& LogEventsChanged() const { return FLogEventsChanged; }
  void SetLogEventsChanged(TQRVLogNotifyEvent Value) { FLogEventsChanged = std::move(Value); }

  // The base answers FileName; subclasses put the directory in front.
  virtual std::u16string GetFullFileName() const;
  // 101 "There was an error updating the %s %s (The file is read-only)"
  // with the log object's type word and name.
  [[noreturn]] virtual void RaiseReadOnlyError() const;
  // Opens the file shared for reading and writing (hidden files
  // included); one this process may only read makes the log object
  // read-only. A missing file is created.
  virtual void OpenFile();
  virtual void CloseFile();

  // Nothing when open already.
  void Open();
  void Close();
  // Closes and deletes the file.
  void Drop();

  // Re-reads the header; True (after calling LogEventsChanged) when
  // another process appended since this manager last looked. A damaged
  // header raises 601 (RaiseCorruptError with the header detail).
  bool CheckForChanges();
  // The reader's bracket. The outermost BeginRead takes the log's read
  // lock (when the log needs one) and re-reads the header, also for a
  // read-only log, which others may still append to; EndRead releases
  // the lock when the outermost bracket ends.
  void BeginRead();
  void EndRead();

  // Appends one event: read-only logs raise RaiseReadOnlyError and write
  // nothing. A damaged header restarts the ring at record 1, so that a
  // damaged log never blocks the logins that write to it. Every lock
  // this call takes is released again, also when it fails.
  void LogEvent(const TQRVLogEvent& Event);
  // The oldest event, then each following one; False when there is none
  // (more). Readers bracket them with BeginRead and EndRead.
  bool First(TQRVLogEvent& Event);
  bool Next(TQRVLogEvent& Event);

  // 601 "The %s %s is corrupt (%s)" with the log object's type word and
  // name and Detail.
  [[noreturn]] void RaiseCorruptError(std::u16string_view Detail) const;

 private:
  class TStreamLock;

  // Raises the plain exception when the file is not open.
  void CheckOpen() const;
  // 600 through the file manager: a read or write of the log file failed.
  [[noreturn]] void RaiseFileError(bool Writing) const;
  // Re-reads N when the file is not empty. A damaged header sets N to 1
  // when ForWrite, else raises 601.
  void ReadHeader(bool ForWrite);
  void WriteHeader();
  // Bytes of the read buffer: 31 Unicode or 63 ANSI records.
  int32_t ReadCapacity() const { return ReadBlockSize - FRecordSize; }
  bool ReadEventBlock();
  // Reads up to Count bytes from record Record into the read buffer and
  // returns the number of whole records read.
  int32_t ReadRecords(int32_t Record, int64_t Count);
  void WriteEventRecord();
  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();
  void NotifyChanged();

  int32_t FCharacterSet = 1;
  int32_t FRecordSize = 0;
  TQRVLog* FLog = nullptr;
  TQRVLockManager* FLockManager = nullptr;
  TQRVFileManager* FFileManager = nullptr;
  std::u16string FFileName;
  std::unique_ptr<TQRVFileStream> FFileStream;
  int32_t FMaximumFileSize = 0;
  int32_t FNextEventNumber = 1;
  int32_t FNextEventReadNumber = 1;
  bool FLoopedOnce = false;
  std::unique_ptr<TQRVMemoryStream> FHeaderStream;
  std::unique_ptr<TQRVMemoryStream> FReadStream;
  std::unique_ptr<TQRVMemoryStream> FWriteStream;
  bool FOpened = false;
  bool FUpdating = false;
  int32_t FReadLockCounter = 0;
  // The outermost BeginRead took the read lock (EndRead releases only
  // what it took).
  bool FReadLocked = false;
  TQRVLogNotifyEvent FLogEventsChanged;
};

}  // namespace qrv
