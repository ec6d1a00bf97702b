// The one road of the database's and session's Execute and ExecuteScript:
// SQL text run through a query or script component the caller gives, or
// through a temporary one made and freed here.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "components/qrvcomps_query.h"
#include "components/qrvcomps_script.h"
#include "components/qrvcomps_session.h"
#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_params.h"
#include "platform/qrvhost_strings.h"

namespace qrv {

// Runs SQL through Given (or a temporary component with the message
// events) on DatabaseName of SessionName; Params are copied in and back.
// Returns the rows affected for a query, 0 for a script.
template <class T>
int32_t ExecuteThrough(T* Given, const std::u16string& SessionName, const std::u16string& DatabaseName,
                       const std::u16string& SQL, host::TParams* Params, const TQRVProgressNotifyEvent& OnProgress,
                       const TQRVMessageEvent& OnStatusMessage, const TQRVMessageEvent& OnLogMessage) {
  host::TComponentPtr<T> Temporary;
  T* Component = Given;
  if (Component == nullptr) {
    Temporary.reset(host::TComponent::Create<T>(nullptr));
    Component = Temporary.get();
    Component->OnProgress = OnProgress;
    Component->OnStatusMessage = OnStatusMessage;
    Component->OnLogMessage = OnLogMessage;
  }
  Component->Close();
  Component->SetSessionName(SessionName);
  Component->SetDatabaseName(DatabaseName);
  Component->SQL().SetText(SQL);
  if constexpr (std::is_same_v<T, TQRVQuery>) Component->SetRequestSensitive(true);
  if (Params != nullptr) Component->Params().Assign(*Params);
  if constexpr (std::is_same_v<T, TQRVQuery>)
    Component->ExecSQL();
  else
    Component->ExecScript();
  if (Params != nullptr) Params->Assign(Component->Params());
  if constexpr (std::is_same_v<T, TQRVQuery>)
    return Component->RowsAffected();
  else
    return 0;
}

}  // namespace qrv
