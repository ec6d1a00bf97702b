/*
 * Wraps a server-side procedure object for the application's handler. The constructor keeps the
 * object and its name and loads its parameter values into a new host parameter list. The Send
 * methods pass straight through to the object, and CopyOutputParams writes the list's output
 * values back to it.
 */
#include "components/qrvcomps_serverproc.h"

#include "clientserver/qrvserver_procedure.h"
#include "components/qrvcomps_params.h"
#include "engine/qrvparam.h"

namespace qrv {

TQRVServerProcedure::TQRVServerProcedure(TQRVServerEngineManagerProcedure* ServerProcedure)
    : FProcedure(ServerProcedure), FName(ServerProcedure->Name()), FParams(std::make_unique<host::TParams>()) {
  // FParams is created in the initializer list before this body runs, so it already exists to be
  // filled.
  LoadParamsFromValues(*FParams, FProcedure->ParamValues());
}

TQRVServerProcedure::~TQRVServerProcedure() = default;

void TQRVServerProcedure::SendProgress(int32_t PercentDone, bool& Continue) {
  FProcedure->SendProgress(PercentDone, Continue);
}

void TQRVServerProcedure::SendStatusMessage(const std::u16string& StatusMsg) {
  FProcedure->SendStatusMessage(StatusMsg);
}

void TQRVServerProcedure::SendLogMessage(const std::u16string& LogMsg) { FProcedure->SendLogMessage(LogMsg); }

void TQRVServerProcedure::CopyOutputParams() { CopyOutputParamsToValues(*FParams, FProcedure->ParamValues()); }

}  // namespace qrv
