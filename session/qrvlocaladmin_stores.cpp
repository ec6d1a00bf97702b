// Store and store-file administration of the local session: CREATE,
// ALTER, DROP and RENAME STORE, COPY, RENAME and DELETE FILE, and the
// store the Files table lists.
//
// A store addresses its files as its folder plus a bare name, so every
// file name a statement hands in is checked after the privilege check and
// before any file is touched: anything but a bare name could reach the
// configuration or a database beside the store. Dropping a store deletes
// its folder, which is refused while that folder is the configuration's
// or a database's own.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "catalog/qrvconfig.h"
#include "catalog/qrvlockmgr.h"
#include "catalog/qrvstore.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "session/qrvlocalstore.h"
#include "session/qrvstatusmsg.h"
#include "session/qrvsysdb.h"

namespace qrv {

namespace {

using adminsteps::Quietly;

// Each operation text is filled in by FormatMsg, one argument per %s in order, and is passed to
// the privilege and status checks as the description of the statement. For example, RENAME FILE
// takes the file, the store and the new file name.
constexpr std::u16string_view CreateStoreOperation = u"CREATE STORE %s";
constexpr std::u16string_view AlterStoreOperation = u"ALTER STORE %s";
constexpr std::u16string_view DropStoreOperation = u"DROP STORE %s";
constexpr std::u16string_view RenameStoreOperation = u"RENAME STORE %s TO %s";
constexpr std::u16string_view CopyFileOperation = u"COPY FILE %s TO %s";
constexpr std::u16string_view RenameFileOperation = u"RENAME FILE %s IN STORE %s TO %s";
constexpr std::u16string_view DeleteFileOperation = u"DELETE FILE %s";
// Raised by DropStore when deleting the contents of a store would also delete the configuration or
// a database kept in the same folder.
constexpr std::u16string_view StoreHoldsEngineFiles = u"The store folder holds the configuration or a database";

// Privilege numbers checked per file operation: a copy needs the create privilege on the store
// that receives the file, a rename needs alter, and a delete needs drop.
constexpr int32_t PrivilegeCreateFile = 4;
constexpr int32_t PrivilegeAlterFile = 5;
constexpr int32_t PrivilegeDropFile = 6;

// Finish step for EndCreateStore: a store needs no further work once it has been added to the
// collection.
void NoStoreStep(TQRVConfigObject&) {}

}  // namespace

// --------------------------------------------------------------- stores

TQRVStore* TQRVLocalSessionManager::BeginCreateStore(const std::u16string& NewStoreName) {
  // Prepare runs on the new object before it joins the collection, so owner, lock slot and default
  // privileges are all set by the time EndCreateStore adds it.
  return static_cast<TQRVStore*>(
      BeginCreateAuthorization(FConfig->Stores(), NewStoreName, CreateStoreOperation, [this](TQRVConfigObject& New) {
        auto& Store = static_cast<TQRVStore&>(New);
        Store.SetOwner(FCurrentUser);
        Store.SetLockSlot(FConfig->GetNewStoreLockSlot());
        Store.GrantDefaultPrivileges();
      }));
}

void TQRVLocalSessionManager::EndCreateStore(TQRVStore* NewStore) {
  EndCreateAuthorization(FConfig->Stores(), NewStore, NoStoreStep);
}

void TQRVLocalSessionManager::CancelCreateStore(TQRVStore* NewStore) { CancelCreateAuthorization(NewStore); }

TQRVStore* TQRVLocalSessionManager::BeginAlterStore(const std::u16string& ExistingStoreName) {
  return static_cast<TQRVStore*>(
      BeginAlterConfigObject(FConfig->Stores(), ExistingStoreName, AlterStoreOperation, true));
}

void TQRVLocalSessionManager::EndAlterStore(TQRVStore* ExistingStore) { EndAlterConfigObject(ExistingStore); }

void TQRVLocalSessionManager::CancelAlterStore(TQRVStore* ExistingStore) { CancelAlterConfigObject(ExistingStore); }

// The step runs inside DropConfigObject, so a raise here refuses the drop. Non-system users cannot
// drop system stores.
void TQRVLocalSessionManager::DropStore(const std::u16string& StoreName, bool KeepContents) {
  DropConfigObject(FConfig->Stores(), StoreName, DropStoreOperation, [&](TQRVConfigObject& Object) {
    auto& Store = static_cast<TQRVStore&>(Object);
    if (!IsSystemUser()) Store.CheckSystemObject();
    auto* Manager = dynamic_cast<TQRVLocalStoreManager*>(GetStoreManager(Store));
    // Only a local store manager owns a folder; for any other manager the step ends here and Drop
    // is never called.
    if (Manager == nullptr) return;
    // Deleting "every file of the folder" there would take the
    // configuration or a database with it.
    if (!KeepContents && Store.StoreType() == 1 && Manager->FolderHoldsEngineFiles(Manager->GetStorePath()))
      RaiseLocalStoreError(Store, std::u16string(StoreHoldsEngineFiles));
    // Reached only after the folder guard, so contents are deleted only when no configuration or
    // database files share the folder.
    Manager->Drop(KeepContents);
  });
}

void TQRVLocalSessionManager::RenameStore(const std::u16string& ExistingStoreName,
                                          const std::u16string& NewStoreName) {
  RenameConfigObject(FConfig->Stores(), ExistingStoreName, NewStoreName, RenameStoreOperation,
                     [&](TQRVConfigObject& Store) {
                       if (!IsSystemUser()) Store.CheckSystemObject();
                       // CheckRename comes before SetName, so a refused name leaves the store
                       // untouched. The internal name follows the visible one.
                       FConfig->Stores().CheckRename(Store, NewStoreName);
                       Store.SetName(NewStoreName);
                       Store.SetInternalName(NewStoreName);
                     });
}

// ----------------------------------------------------------- store files

template <class F>
void TQRVLocalSessionManager::WithStore(const std::u16string& StoreName, F&& Action) {
  // The store is opened with a shared lock and closed on every path. On failure the close runs
  // quietly, so a close error cannot replace the error that Action raised.
  TQRVStoreManager* Manager = OpenStore(StoreName, ltShared, false);
  try {
    auto* Store = static_cast<TQRVStore*>(FConfig->Stores().FindByName(StoreName, true));
    Action(*Manager, *Store);
  } catch (...) {
    Quietly([&] { CloseStore(Manager); });
    throw;
  }
  CloseStore(Manager);
}

namespace {

// 1306 for a name that is not a bare file name of the store.
void CheckFileOfStore(TQRVLocalSessionManager& Session, const TQRVStore& Store, const std::u16string& FileName) {
  // The only gate on file names: every operation below calls it after its privilege check and
  // before the store manager touches a file.
  if (!IsStoreFileName(FileName)) Session.RaiseLocalStoreError(Store, FormatMsg(Detail1306InvalidFileName, {FileName}));
}

}  // namespace

void TQRVLocalSessionManager::CopyStoreFile(const std::u16string& SourceStoreName,
                                            const std::u16string& SourceFileName, const std::u16string& DestFileName,
                                            const std::u16string& DestStoreName) {
  const std::u16string Text = FormatMsg(CopyFileOperation, {SourceFileName, DestFileName});
  WithStore(SourceStoreName, [&](TQRVStoreManager& Source, TQRVStore& SourceStore) {
    // An empty destination, or one that matches the source store ignoring case, means a copy
    // within one store.
    if (DestStoreName.empty() || TextEqualsNoCase(DestStoreName, SourceStoreName)) {
      // The store manager's copy reports its own progress texts.
      CheckPrivilege(&SourceStore, PrivilegeCreateFile, Text);
      CheckFileOfStore(*this, SourceStore, SourceFileName);
      CheckFileOfStore(*this, SourceStore, DestFileName);
      Source.CopyFile(SourceFileName, DestFileName);
      return;
    }
    // The destination store is opened while the source stays open, and the two are closed in
    // reverse order. Only the destination's create privilege is checked.
    WithStore(DestStoreName, [&](TQRVStoreManager& Dest, TQRVStore& DestStore) {
      CheckPrivilege(&DestStore, PrivilegeCreateFile, Text);
      CheckFileOfStore(*this, SourceStore, SourceFileName);
      CheckFileOfStore(*this, DestStore, DestFileName);
      const TQRVStatusObject Named(SourceStore);
      StatusMessage(CopyFileStatusText(StatusPhaseStart, Named, SourceFileName), false);
      bool Continue = true;
      bool Started = false;
      try {
        StartProgress();
        Started = true;
        TQRVMemoryStream Chunk(GetCharacterSet());
        // With a size of 0 the loop never runs, so the percentage below never divides by zero and
        // an empty file is created.
        const int64_t Size = Source.BeginReadFile(SourceFileName);
        try {
          Dest.BeginWriteFile(DestFileName);
          try {
            int64_t Copied = 0;
            while (Continue && Copied < Size) {
              Chunk.SetSize(0);
              Chunk.SetPosition(0);
              const int32_t Read = Source.ReadFile(Chunk, TQRVLocalStoreManager::CopyBufferSize);
              // A read of 0 or fewer bytes raises before Copied grows, so a source shorter than
              // its reported size cannot loop forever.
              if (Read <= 0) RaiseLocalStoreFileReadError(SourceStore, SourceFileName);
              Copied += Read;
              // Percent done in 64-bit arithmetic: 250 of 1000 bytes gives 25. A false result
              // stops the loop after this chunk has been written.
              Continue = CheckProgressInterval(static_cast<int32_t>(Copied * 100 / Size));
              // Rewind so that WriteFile takes the chunk from its first byte.
              Chunk.SetPosition(0);
              if (Dest.WriteFile(Chunk, Read) != Read) RaiseLocalStoreFileWriteError(DestStore, DestFileName);
            }
            // A stopped copy cancels the write instead of ending it, leaving no partial
            // destination file behind as finished.
            if (Continue)
              Dest.EndWriteFile();
            else
              Dest.CancelWriteFile();
          } catch (...) {
            // The write is cancelled first; the rethrow then reaches the outer handler, which
            // cancels the read.
            Quietly([&] { Dest.CancelWriteFile(); });
            throw;
          }
          // The read is ended only after the destination has been finished or cancelled, including
          // when the copy was stopped.
          Source.EndReadFile();
        } catch (...) {
          Quietly([&] { Source.CancelReadFile(); });
          throw;
        }
        // Cleared before EndProgress, so if EndProgress raises, the handler does not end the
        // progress a second time.
        Started = false;
        EndProgress();
      } catch (...) {
        if (Started) Quietly([&] { EndProgress(); });
        // Any failure reports the copy as incomplete before the error propagates.
        Quietly([&] { StatusMessage(CopyFileStatusText(StatusPhaseIncomplete, Named, SourceFileName), false); });
        throw;
      }
      // Done only when the copy ran to the end; a stopped copy reports incomplete.
      StatusMessage(CopyFileStatusText(Continue ? StatusPhaseDone : StatusPhaseIncomplete, Named, SourceFileName),
                    false);
    });
  });
}

// Both the old and the new name must be bare names of the store before the rename is attempted.
void TQRVLocalSessionManager::RenameStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                              const std::u16string& NewFileName) {
  WithStore(StoreName, [&](TQRVStoreManager& Manager, TQRVStore& Store) {
    CheckPrivilege(&Store, PrivilegeAlterFile, FormatMsg(RenameFileOperation, {FileName, StoreName, NewFileName}));
    CheckFileOfStore(*this, Store, FileName);
    CheckFileOfStore(*this, Store, NewFileName);
    const TQRVStatusObject Named(Store);
    StatusMessage(RenameFileStatusText(StatusPhaseStart, Named, FileName), false);
    try {
      Manager.RenameFile(FileName, NewFileName);
    } catch (...) {
      // Reports the rename as incomplete; a failing status message cannot hide the rename's own
      // error.
      Quietly([&] { StatusMessage(RenameFileStatusText(StatusPhaseIncomplete, Named, FileName), false); });
      throw;
    }
    StatusMessage(RenameFileStatusText(StatusPhaseDone, Named, FileName), false);
  });
}

// The delete is reported as started, then as done, or as incomplete if the store manager raises.
void TQRVLocalSessionManager::DeleteStoreFile(const std::u16string& StoreName, const std::u16string& FileName) {
  WithStore(StoreName, [&](TQRVStoreManager& Manager, TQRVStore& Store) {
    CheckPrivilege(&Store, PrivilegeDropFile, FormatMsg(DeleteFileOperation, {FileName}));
    CheckFileOfStore(*this, Store, FileName);
    const TQRVStatusObject Named(Store);
    StatusMessage(DeleteFileStatusText(StatusPhaseStart, Named, FileName), false);
    try {
      Manager.DeleteFile(FileName);
    } catch (...) {
      Quietly([&] { StatusMessage(DeleteFileStatusText(StatusPhaseIncomplete, Named, FileName), false); });
      throw;
    }
    StatusMessage(DeleteFileStatusText(StatusPhaseDone, Named, FileName), false);
  });
}

// Hands the name, the field it sets and the table class to SelectStore, which does the selecting.
void TQRVLocalSessionManager::SetFilesStore(const std::u16string& StoreName) {
  SelectStore(StoreName, FFilesStore, u"files store", StoreFilesClass());
}

}  // namespace qrv
