/*
 * Runs the connect and disconnect sequence of a connection component and keeps the lists of
 * datasets and other clients registered with it. SetConnected fires BeforeConnect, the subclass's
 * DoConnect, the clients' change events and then AfterConnect. Disconnecting tells the clients
 * before DoDisconnect runs. While the component is being loaded the wanted value is only stored,
 * and Loaded applies it afterwards.
 */
#include "platform/qrvhost_connection.h"

#include <algorithm>

#include "platform/qrvhost_dataset.h"
#include "platform/qrvhost_error.h"

namespace qrv::host {

void TCustomConnection::Fire(const TNotifyEvent& Event) {
  // Once destruction has begun, Fire raises none of the Before/After events.
  if (Event && !ComponentState().Contains(csDestroying)) Event(this);
}

void TCustomConnection::SetConnected(bool Value) {
  if (ComponentState().Contains(csLoading)) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value) {
    Fire(BeforeConnect);
    DoConnect();
    SendConnectEvent(true);
    Fire(AfterConnect);
  } else {
    Fire(BeforeDisconnect);
    // Clients hear of a disconnect before DoDisconnect runs, and of a connect only after DoConnect
    // has succeeded.
    SendConnectEvent(false);
    DoDisconnect();
    Fire(AfterDisconnect);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (!FStreamedConnected) return;
  try {
    SetConnected(true);
  } catch (...) {
    // In the designer a failed connect goes to HandleApplicationException so that loading goes on;
    // otherwise it is rethrown.
    if (ComponentState().Contains(csDesigning))
      HandleApplicationException(this);
    else
      throw;
  }
}

void TCustomConnection::RegisterClient(TObject* Client, TConnectChangeEvent Event) {
  if (auto* DataSet = dynamic_cast<TDataSet*>(Client)) {
    // A dataset is listed once however often it registers, and its Event is not kept.
    if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end()) FDataSets.push_back(DataSet);
    return;
  }
  FClients.push_back({Client, std::move(Event)});
}

void TCustomConnection::UnRegisterClient(TObject* Client) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), Client), FDataSets.end());
  FClients.erase(std::remove_if(FClients.begin(), FClients.end(), [Client](const TClient& C) { return C.Client == Client; }),
                 FClients.end());
}

TDataSet* TCustomConnection::DataSets(int32_t Index) const {
  if (Index < 0 || Index >= DataSetCount()) throw EListError(HostFormat(SListIndexError, {HostIntToText(Index)}));
  return FDataSets[static_cast<size_t>(Index)];
}

void TCustomConnection::SendConnectEvent(bool Connecting) {
  // Handlers run over a copy, so one that registers or unregisters clients does not disturb this
  // loop; its change shows from the next call.
  std::vector<TClient> Clients = FClients;
  for (const TClient& C : Clients)
    if (C.Event) C.Event(this, Connecting);
}

}  // namespace qrv::host
