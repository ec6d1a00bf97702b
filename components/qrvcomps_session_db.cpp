// The session component's database half: the database components bound
// to it, temporary ones made on demand, and the session name handed to
// the databases and datasets of its owner.
#include <algorithm>

#include "components/qrvcomps_database.h"
#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_execute.h"
#include "components/qrvcomps_prepared.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvmanager.h"
#include "components/qrvcomps_session.h"
#include "components/qrvcomps_error.h"
#include "foundation/qrvcollate.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_strings.h"

namespace qrv {

// Does nothing when Database is already bound, so each component appears once. Capacity grows in
// steps of 8: with size 8 and capacity 8 it reserves (8+1+7)/8*8 = 16.
void TQRVSession::AddDatabase(TQRVDatabase* Database) {
  if (std::find(FDatabases.begin(), FDatabases.end(), Database) != FDatabases.end()) return;
  if (FDatabases.size() == FDatabases.capacity()) FDatabases.reserve((FDatabases.size() + 1 + 7) / 8 * 8);
  FDatabases.push_back(Database);
}

// Removes the single entry and keeps the order of the others; an unbound Database leaves the list
// unchanged.
void TQRVSession::RemoveDatabase(TQRVDatabase* Database) {
  auto It = std::find(FDatabases.begin(), FDatabases.end(), Database);
  if (It != FDatabases.end()) FDatabases.erase(It);
}

TQRVDatabase* TQRVSession::Databases(int32_t Index) const {
  if (Index < 0 || Index >= DatabaseCount())
    throw host::EListError(host::HostFormat(host::SListIndexError, {host::HostIntToText(Index)}));
  return FDatabases[static_cast<size_t>(Index)];
}

// Returns the first match in binding order, comparing names ignoring case, or null when none
// matches.
TQRVDatabase* TQRVSession::FindDatabase(const std::u16string& DatabaseName) const {
  for (TQRVDatabase* Database : FDatabases)
    if (TextEqualsNoCase(Database->DatabaseName(), DatabaseName)) return Database;
  return nullptr;
}

// EndUpdate runs on both the normal and the throwing path, so the list is never left inside an
// update. Duplicate names are kept as they are.
void TQRVSession::GetDatabaseNames(host::TStrings& List) const {
  List.BeginUpdate();
  try {
    List.Clear();
    for (TQRVDatabase* Database : FDatabases) List.Add(Database->DatabaseName());
    List.Sort();
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

// Created marks a component made here, so only that one is freed on failure; a found component is
// left as it was.
TQRVDatabase* TQRVSession::OpenDatabase(const std::u16string& DatabaseName) {
  SetConnected(true);
  TQRVDatabase* Database = FindDatabase(DatabaseName);
  bool Created = false;
  if (Database == nullptr) {
    Database = host::TComponent::Create<TQRVDatabase>(this);
    Created = true;
    try {
      Database->SetTemporary(true);
      Database->SetDatabaseName(DatabaseName);
      Database->SetDatabase(DatabaseName);
      Database->SetKeepConnection(FKeepConnections);
    } catch (...) {
      Database->Free();
      throw;
    }
  }
  try {
    // The count goes up only after a successful open. A failed open therefore leaves no reference
    // that CloseDatabase would have to drop.
    Database->Open();
  } catch (...) {
    if (Created) {
      try {
        // Errors from Free are swallowed so that the open error is the one that propagates.
        Database->Free();
      } catch (...) {
      }
    }
    throw;
  }
  ++Database->FRefCount;
  return Database;
}

void TQRVSession::CloseDatabase(TQRVDatabase* Database) {
  if (Database == nullptr) return;
  // The count never drops below 0, so an extra CloseDatabase call is harmless.
  if (Database->FRefCount > 0) --Database->FRefCount;
  // Nothing happens while references remain, under KeepConnection, or while the component's
  // FDisconnecting flag is set.
  if (Database->FRefCount != 0 || Database->KeepConnection() || Database->FDisconnecting) return;
  // A component the user placed is only closed. A temporary one is freed unless its FDestroying
  // flag is already set.
  if (!Database->Temporary())
    Database->Close();
  else if (!Database->FDestroying)
    Database->Free();
}

void TQRVSession::DropConnections() {
  // The loop walks backward, so an entry removed during Free does not shift the entries still to
  // be visited. The bounds check skips an index that the list has already shrunk past.
  for (size_t I = FDatabases.size(); I-- > 0;) {
    if (I >= FDatabases.size()) continue;
    TQRVDatabase* Database = FDatabases[I];
    if (Database->Temporary() && Database->FRefCount == 0) Database->Free();
  }
}

// ---------------------------------------------------------------------------
// Engine metadata lists and SQL on the configuration

namespace {

constexpr std::u16string_view ConfigurationDatabase = u"Configuration";

// Fills List, sorted, inside one update bracket.
template <class F>
void FillSorted(host::TStrings& List, F&& Fill) {
  List.BeginUpdate();
  try {
    List.Clear();
    Fill();
    List.Sort();
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

}  // namespace

// Connects first, then reads the configuration database directly through the session manager
// rather than through a database component.
void TQRVSession::GetDatabases(host::TStrings& List) {
  SetConnected(true);
  FillSorted(List, [&] {
    try {
      TQRVSessionManager* Session = FHandle;
      TQRVDatabaseManager* Database = Session->OpenDatabase(std::u16string(ConfigurationDatabase), ltShared);
      // The guard closes the engine database on every exit, including a throw, and swallows close
      // errors so that the first error wins.
      struct TClose {
        TQRVSessionManager* Session;
        TQRVDatabaseManager* Database;
        ~TClose() {
          try {
            Session->CloseDatabase(Database);
          } catch (...) {
          }
        }
      } Close{Session, Database};
      ForEachSecondColumn(*Database, u"SELECT * FROM Databases", [&](const std::u16string& Name) {
        List.Add(Name);
        return true;
      });
    } catch (...) {
      // Turns any error into the component error; FillSorted still ends the update bracket.
      RaiseComponentError();
    }
  });
}

void TQRVSession::GetObjectNames(const std::u16string& DatabaseName, std::u16string_view FirstQuery,
                                 std::u16string_view SecondQuery, host::TStrings& List) {
  FillSorted(List, [&] {
    // OpenDatabase counts this use once. The guard's CloseDatabase uncounts it, so a temporary
    // component made only for this listing is freed afterward unless KeepConnections gave it
    // KeepConnection.
    TQRVDatabase* Database = OpenDatabase(DatabaseName);
    struct TClose {
      TQRVSession* Session;
      TQRVDatabase* Database;
      ~TClose() {
        try {
          Session->CloseDatabase(Database);
        } catch (...) {
        }
      }
    } Close{this, Database};
    try {
      // The names from both queries go into one list, which FillSorted then sorts together.
      for (std::u16string_view Query : {FirstQuery, SecondQuery})
        ForEachSecondColumn(*Database->Handle(), Query, [&](const std::u16string& Name) {
          List.Add(Name);
          return true;
        });
    } catch (...) {
      RaiseComponentError();
    }
  });
}

void TQRVSession::GetTableNames(const std::u16string& DatabaseName, host::TStrings& List) {
  GetObjectNames(DatabaseName, u"SELECT * FROM Information.Tables", u"SELECT * FROM Information.Views", List);
}

void TQRVSession::GetStoredProcNames(const std::u16string& DatabaseName, host::TStrings& List) {
  GetObjectNames(DatabaseName, u"SELECT * FROM Information.Procedures", u"SELECT * FROM Information.Functions",
                 List);
}

// Connects first so that the session named FSessionName is open before the SQL runs against its
// "Configuration" database.
int32_t TQRVSession::Execute(const std::u16string& SQL, host::TParams* Params, TQRVQuery* Query) {
  SetConnected(true);
  return ExecuteThrough(Query, FSessionName, std::u16string(ConfigurationDatabase), SQL, Params, OnProgress,
                        OnStatusMessage, OnLogMessage);
}

void TQRVSession::ExecuteScript(const std::u16string& SQL, host::TParams* Params, TQRVScript* Script) {
  SetConnected(true);
  ExecuteThrough(Script, FSessionName, std::u16string(ConfigurationDatabase), SQL, Params, OnProgress,
                 OnStatusMessage, OnLogMessage);
}

// Only components of the same owner are touched. Because the comparison ignores case, a name that
// differs only in case is left as it is.
void TQRVSession::PushSessionName() {
  host::TComponent* Form = Owner();
  if (Form == nullptr) return;
  for (int32_t I = 0; I < Form->ComponentCount(); ++I) {
    host::TComponent* C = Form->Components(I);
    if (auto* DataSet = dynamic_cast<TQRVDBDataSet*>(C)) {
      if (!TextEqualsNoCase(DataSet->SessionName(), FSessionName)) DataSet->SetSessionName(FSessionName);
    } else if (auto* Database = dynamic_cast<TQRVDatabase*>(C)) {
      if (!TextEqualsNoCase(Database->SessionName(), FSessionName)) Database->SetSessionName(FSessionName);
    }
  }
}

void TQRVSession::Notification(host::TComponent* AComponent, host::TOperation Operation) {
  host::TComponent::Notification(AComponent, Operation);
  // The base notification runs first. The rest applies only to insertions while the session names
  // itself automatically.
  if (Operation != host::opInsert || !FAutoSessionName) return;
  // A dataset gets the name written straight into its field, not through SetSessionName, while a
  // database attaches to this session.
  if (auto* DataSet = dynamic_cast<TQRVDBDataSet*>(AComponent))
    DataSet->FSessionName = FSessionName;
  else if (auto* Database = dynamic_cast<TQRVDatabase*>(AComponent))
    Database->AttachSession(this);
}

}  // namespace qrv
