// A stand-in for the server's engine in tests of what a local session
// shows of server sessions: an engine that answers as the server's engine
// manager does, and local sessions that count as its server sessions
// (with fixed connection facts) without a network behind them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/qrvenginemgr.h"
#include "session/qrvlocalsession.h"

namespace qrv::test {

class ServerEngineDouble : public TQRVEngineManager {
 public:
  bool IsServerEngineManager() const override { return true; }
};

class ServerSessionDouble : public TQRVLocalSessionManager {
 public:
  using TQRVLocalSessionManager::TQRVLocalSessionManager;

  bool IsServerSession() const override { return true; }
  TQRVServerSessionFacts ServerSessionFacts() const override { return Facts; }

  TQRVServerSessionFacts Facts;
};

}  // namespace qrv::test
