// The user-defined request's object: what the server's application sees
// of a client's call by name. One per connection thread, reused by every
// such request; its progress, status and log messages go to the calling
// client as callbacks while the application's handler runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qrv {

class TQRVParamValues;
class TQRVServerThread;

class TQRVServerEngineManagerProcedure {
 public:
  // The values in the engine's character set.
  explicit TQRVServerEngineManagerProcedure(TQRVServerThread* Thread);
  ~TQRVServerEngineManagerProcedure();
  TQRVServerEngineManagerProcedure(const TQRVServerEngineManagerProcedure&) = delete;
  TQRVServerEngineManagerProcedure& operator=(const TQRVServerEngineManagerProcedure&) = delete;

  TQRVServerThread* Thread() const { return FThread; }
  const std::u16string& Name() const { return FName; }
  TQRVParamValues& ParamValues() const { return *FParamValues; }

  // A new call: the name, and no parameter values.
  void Initialize(const std::u16string& NameOfProcedure);
  // Continue: the client's answer (False once the client has gone).
  void SendProgress(int32_t PercentDone, bool& Continue);
  void SendStatusMessage(const std::u16string& StatusMsg);
  void SendLogMessage(const std::u16string& LogMsg);

 private:
  TQRVServerThread* FThread = nullptr;  // not owned
  std::u16string FName;
  std::unique_ptr<TQRVParamValues> FParamValues;
};

}  // namespace qrv
