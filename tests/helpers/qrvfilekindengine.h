// Engines whose disk files are a helper program's own kind: for helpers
// whose files count their writes or die after a chosen one.
#pragma once

#include <memory>

#include "engine/qrvenginemgr.h"

namespace qrv::test {

// A file manager of the engine (TBase) whose files are TFile (made from
// their manager).
template <class TFile, class TBase>
class FileKindManager : public TBase {
 public:
  using TBase::TBase;
  std::unique_ptr<TQRVFile> CreateFileObject() override { return std::make_unique<TFile>(this); }
};

// An engine whose ordinary and large-file disk managers are
// TManager<the engine's manager>.
template <template <class> class TManager>
class FileKindEngine : public TQRVEngineManager {
 public:
  std::unique_ptr<TQRVOSFileManager> CreateOSFileManager() override {
    return std::make_unique<TManager<TQRVEngineOSFileManager>>(Environment(), this);
  }
  std::unique_ptr<TQRVOSFileManager> CreateLargeOSFileManager() override {
    return std::make_unique<TManager<TQRVEngineLargeOSFileManager>>(Environment(), this);
  }
};

}  // namespace qrv::test
