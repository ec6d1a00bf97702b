// What the application's OnServerProcedure handler gets for a client's
// user-defined request: its name and parameters as host parameters, and
// the means to send the client progress, status and log messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_params.h"

namespace qrv {

class TQRVServerEngineManagerProcedure;

class TQRVServerProcedure : public host::TObject {
 public:
  // Name and Params from the server's object (not owned).
  explicit TQRVServerProcedure(TQRVServerEngineManagerProcedure* ServerProcedure);
  ~TQRVServerProcedure() override;

  const std::u16string& Name() const { return FName; }
  host::TParams& Params() const { return *FParams; }

  // Continue: the client's answer.
  void SendProgress(int32_t PercentDone, bool& Continue);
  void SendStatusMessage(const std::u16string& StatusMsg);
  void SendLogMessage(const std::u16string& LogMsg);
  // Params' output values back into the server's parameter values.
  void CopyOutputParams();

 private:
  TQRVServerEngineManagerProcedure* FProcedure = nullptr;
  std::u16string FName;
  std::unique_ptr<host::TParams> FParams;
};

}  // namespace qrv
