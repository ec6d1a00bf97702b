// IMPORT TABLE and EXPORT TABLE of a local database: a table's cursor and
// a file of a local store joined through the cursor's import and export.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvprivileged.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtable.h"
#include "engine/qrvcursor.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalstore.h"
#include "session/qrvstatusmsg.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// The formatted operation text names the statement in the read-only check on import and in the
// privilege check on export, so a refusal says which table and statement it concerns.
constexpr std::u16string_view ImportTableOperation = u"IMPORT TABLE %s";
constexpr std::u16string_view ExportTableOperation = u"EXPORT TABLE %s";

// The local store of that name opened shared for the transfer, closed
// (not forced) when the transfer ends however it ends.
class TTransferStore {
 public:
  // The store is opened shared. When the manager it returns is not a local store manager, the
  // constructor closes it itself before raising the store error, because a destructor never runs
  // for an object whose constructor throws.
  TTransferStore(TQRVStorageSessionManager& Session, const std::u16string& StoreName) : FSession(Session) {
    FOpened = FSession.OpenStore(StoreName, ltShared, true);
    FStore = dynamic_cast<TQRVLocalStoreManager*>(FOpened);
    if (FStore == nullptr) {
      Close();
      FSession.RaiseStoreError(StoreName, std::u16string(Detail1306RemoteStoreLocal));
    }
  }
  ~TTransferStore() { Close(); }
  TTransferStore(const TTransferStore&) = delete;
  TTransferStore& operator=(const TTransferStore&) = delete;

  TQRVLocalStoreManager& Store() const { return *FStore; }

 private:
  // Any exception from CloseStore is swallowed, so Close can run from the destructor while another
  // exception unwinds. Clearing FOpened makes a second Close do nothing.
  void Close() {
    try {
      if (FOpened != nullptr) FSession.CloseStore(FOpened);
    } catch (...) {
    }
    FOpened = nullptr;
  }
  TQRVStorageSessionManager& FSession;
  TQRVStoreManager* FOpened = nullptr;
  TQRVLocalStoreManager* FStore = nullptr;
};

}  // namespace

void TQRVLocalDatabaseManager::ImportTable(
    std::u16string_view SchemaName, std::u16string_view TableName, const std::u16string& ImportFile,
    const std::u16string& StoreName, const std::vector<std::u16string>& ColumnsToImport, int32_t Format,
    int32_t Encoding, char16_t DelimiterChar, char16_t QuoteChar, std::u16string_view DateFormatStr,
    std::u16string_view TimeFormatStr, std::u16string_view AMStr, std::u16string_view PMStr, char16_t DecimalChar,
    std::u16string_view TrueStr, std::u16string_view FalseStr, bool UseHeaders, int32_t MaxRows) {
  TQRVStorageSessionManager& Session = *SessionManager();
  // The file name is checked before the store is opened, so a bad name leaves nothing to close.
  CheckStoreFileName(Session, StoreName, ImportFile);
  TTransferStore Transfer(Session, StoreName);
  TQRVLocalStoreManager& Store = Transfer.Store();
  // Reading begins before the table is opened. The outer catch cancels the read on every failure
  // from here on, including one from opening the table or from EndReadFile.
  Store.BeginReadFile(ImportFile);
  try {
    // Opened is declared inside the try, so the cursor is destroyed when that block ends. That
    // happens before Transfer closes the store when the function returns.
    std::unique_ptr<TQRVCursor> Opened(OpenQueryTable(SchemaName, TableName, false));
    auto& Cursor = dynamic_cast<TQRVLocalCursor&>(*Opened);
    TQRVVirtualTableManager& Manager = *Cursor.TableManager();
    Manager.CheckReadOnly(FormatMsg(ImportTableOperation, {TableName}));
    // Only a user other than the session's system user is refused a system object.
    if (Session.CurrentUser() != Session.SystemUser()) Manager.VirtualTable()->CheckSystemObject();
    TQRVConfigObject& Table = *Manager.VirtualTable();
    Session.StatusMessage(ImportStatusText(StatusPhaseStart, Table), false);
    // ImportFrom reports a stopped import by returning false rather than throwing. Completed stays
    // false if it throws.
    bool Completed = false;
    try {
      Completed = Cursor.ImportFrom(*Store.FileStream(), ColumnsToImport, Format, Encoding, DelimiterChar, QuoteChar,
                                    DateFormatStr, TimeFormatStr, AMStr, PMStr, DecimalChar, TrueStr, FalseStr,
                                    UseHeaders, MaxRows);
    } catch (...) {
      // The incomplete status is reported here, then the rethrow reaches the outer catch, which
      // cancels the read.
      Session.StatusMessage(ImportStatusText(StatusPhaseIncomplete, Table), false);
      throw;
    }
    // A stopped import cancels the read and returns normally, so the caller gets no exception.
    if (!Completed) {
      Store.CancelReadFile();
      Session.StatusMessage(ImportStatusText(StatusPhaseIncomplete, Table), false);
      return;
    }
    Store.EndReadFile();
    Session.StatusMessage(ImportStatusText(StatusPhaseDone, Table), false);
  } catch (...) {
    // The cancel is quiet so that the original exception is the one rethrown.
    try {
      Store.CancelReadFile();
    } catch (...) {
    }
    throw;
  }
}

void TQRVLocalDatabaseManager::ExportTable(
    std::u16string_view SchemaName, std::u16string_view TableName, const std::u16string& ExportFile,
    const std::u16string& StoreName, const std::vector<std::u16string>& ColumnsToExport, int32_t Format,
    int32_t Encoding, char16_t DelimiterChar, char16_t QuoteChar, std::u16string_view DateFormatStr,
    std::u16string_view TimeFormatStr, std::u16string_view AMStr, std::u16string_view PMStr, char16_t DecimalChar,
    std::u16string_view TrueStr, std::u16string_view FalseStr, bool IncludeHeaders, int32_t MaxRows) {
  TQRVStorageSessionManager& Session = *SessionManager();
  CheckStoreFileName(Session, StoreName, ExportFile);
  TTransferStore Transfer(Session, StoreName);
  TQRVLocalStoreManager& Store = Transfer.Store();
  // Writing replaces a file of the store: what COPY FILE asks of its
  // destination, and asked before anything is written.
  Session.CheckPrivilege(Store.Store(), PrivilegeCreate, FormatMsg(ExportTableOperation, {TableName}));
  // Export opens the table through OpenTable, not OpenQueryTable as import does.
  std::unique_ptr<TQRVCursor> Opened(OpenTable(SchemaName, TableName, true, false));
  auto& Cursor = dynamic_cast<TQRVLocalCursor&>(*Opened);
  TQRVConfigObject& Table = *Cursor.TableManager()->VirtualTable();
  // Writing begins only after the privilege check and the table open have succeeded, so a failure
  // in either starts no file.
  Store.BeginWriteFile(ExportFile);
  try {
    Session.StatusMessage(ExportStatusText(StatusPhaseStart, Table), false);
    bool Completed = false;
    try {
      Completed = Cursor.ExportTo(*Store.FileStream(), ColumnsToExport, Format, Encoding, DelimiterChar, QuoteChar,
                                  DateFormatStr, TimeFormatStr, AMStr, PMStr, DecimalChar, TrueStr, FalseStr,
                                  IncludeHeaders, MaxRows);
    } catch (...) {
      Session.StatusMessage(ExportStatusText(StatusPhaseIncomplete, Table), false);
      throw;
    }
    if (!Completed) {
      // A stopped export leaves no partial file behind.
      Store.CancelWriteFile();
      Session.StatusMessage(ExportStatusText(StatusPhaseIncomplete, Table), false);
      return;
    }
    // EndWriteFile runs only for a completed export. If it throws, the outer catch cancels the
    // write.
    Store.EndWriteFile();
    Session.StatusMessage(ExportStatusText(StatusPhaseDone, Table), false);
  } catch (...) {
    try {
      // The cancel is quiet so the exception that stopped the export is the one rethrown.
      Store.CancelWriteFile();
    } catch (...) {
    }
    throw;
  }
}

}  // namespace qrv
