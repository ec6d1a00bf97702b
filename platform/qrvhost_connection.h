// Stand-in for the host dataset framework's connection component: the
// base of components that connect to a data source (the engine's database
// component). It keeps Connected, runs the subclass's DoConnect and
// DoDisconnect between the Before/After events, and holds the list of
// datasets and other clients registered with it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/qrvhost_classes.h"

namespace qrv::host {

class TDataSet;

// Told when the connection connects (True) or disconnects (False).
using TConnectChangeEvent = std::function<void(TObject* Sender, bool Connecting)>;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* AOwner) : TComponent(AOwner) {}

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bool Connected() { return GetConnected(); }
  // While a form is being read the value is kept and applied in Loaded.
  // Otherwise nothing happens unless the value changes.
  void SetConnected(bool Value);

  // Datasets join the dataset list; other clients may give an event that
  // is told of connects and disconnects.
  virtual void RegisterClient(TObject* Client, TConnectChangeEvent Event = nullptr);
  virtual void UnRegisterClient(TObject* Client);
  TDataSet* DataSets(int32_t Index) const;
  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

  void Loaded() override;

 protected:
  virtual bool GetConnected() { return false; }
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  // Tells the registered clients' events.
  void SendConnectEvent(bool Connecting);
  bool StreamedConnected() const { return FStreamedConnected; }

 private:
  struct TClient {
    TObject* Client = nullptr;
    TConnectChangeEvent Event;
  };
  void Fire(const TNotifyEvent& Event);

  std::vector<TDataSet*> FDataSets;
  std::vector<TClient> FClients;
  bool FStreamedConnected = false;
};

}  // namespace qrv::host
