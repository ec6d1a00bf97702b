// One session's view of a configuration's event log, shared by the
// event-log tests and their helper program: the configuration object that
// owns the lock file, the log object (whose configuration character set a
// real configuration would answer), the session's lock manager and the
// log manager, all on files in one directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalog/qrvlockable.h"
#include "engine/qrveventlog.h"
#include "qrvlocksession.h"

namespace qrv::test {

class TestLog : public TQRVLog {
 public:
  explicit TestLog(int32_t CharacterSet) : TQRVLog(nullptr), FCharacterSet(CharacterSet) { SetName(u"Events"); }
  int32_t GetConfigCharacterSet() const override { return FCharacterSet; }

 private:
  int32_t FCharacterSet;
};

class LogSession {
 public:
  // Dir ends without "/". The lock file is opened at once; the log
  // manager is left closed.
  LogSession(TQRVFileManager& Files, const std::u16string& Dir, int32_t CharacterSet)
      : Log(CharacterSet), Locks(&Config, &Files), Manager(&Log, &Locks, &Files) {
    Config.SetName(u"Configuration");
    Locks.SetFileName(Dir + u"/QRVConfig.QRVLck");
    Locks.Open();
    Manager.SetFileName(Dir + u"/QRVConfig.QRVLog");
  }

  TQRVLockableConfigObject Config{nullptr};
  TestLog Log;
  SessionLockManager Locks;
  TQRVLogManager Manager;
};

}  // namespace qrv::test
