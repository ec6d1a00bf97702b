// Shared pieces of the remote session tests: an engine, a remote session
// pointed at a scripted peer, and the message of a raised engine error.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clientserver/qrvremote.h"
#include "engine/qrvenginemgr.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "helpers/qrvscriptedpeer.h"
#include "platform/qrvplatform_text.h"

namespace qrv::remotetest {

// "what()" of the exception Action raises, or "" when none; an abort is
// marked "abort: ".
template <class F>
std::string RemoteFailure(F&& Action) {
  try {
    Action();
  } catch (const EQRVAbortException& E) {
    return std::string("abort: ") + E.what();
  } catch (const Exception& E) {
    return E.what();
  }
  return {};
}

// Bytes of a little-endian body, built field by field in the test.
struct TBodyBytes {
  std::vector<uint8_t> Bytes;
  TBodyBytes& Int(int32_t V) {
    for (int I = 0; I < 4; ++I) Bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * I)));
    return *this;
  }
  TBodyBytes& Large(int64_t V) {
    for (int I = 0; I < 8; ++I) Bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(V) >> (8 * I)));
    return *this;
  }
  TBodyBytes& Bool(bool V) {
    Bytes.push_back(V ? 1 : 0);
    return *this;
  }
  TBodyBytes& Byte(uint8_t V) {
    Bytes.push_back(V);
    return *this;
  }
  // A Unicode string: character count, then UTF-16LE units.
  TBodyBytes& Str(const std::u16string& V) {
    Int(static_cast<int32_t>(V.size()));
    for (char16_t C : V) {
      Bytes.push_back(static_cast<uint8_t>(C & 0xFF));
      Bytes.push_back(static_cast<uint8_t>(C >> 8));
    }
    return *this;
  }
};

// An engine and one remote session aimed at a scripted peer, with short
// waits. The session is opened by the test.
struct TRemoteFixture {
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  test::TScriptedPeer Peer;
  TQRVRemoteSessionManager* Session = nullptr;

  TRemoteFixture() {
    Session = CreateSessionManager<TQRVRemoteSessionManager>(Engine.get(), false);
    Session->SetPort(Peer.Port());
    Session->SetTimeout(5);
    Session->SetConnectionTimeout(5);
  }
  ~TRemoteFixture() {
    if (Session != nullptr) Session->Free();
    Peer.Stop();
  }
  void OpenAndLogin() {
    Session->Open(u"host:1", u"Remote", u"A remote session");
    Session->Login(u"Admin", u"secret");
  }
};

}  // namespace qrv::remotetest
