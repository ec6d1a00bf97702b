// Filling the Configuration tables that do not come from the
// configuration's objects alone: the event log, the files of the
// selected stores, the jobs with their schedules and the server sessions.
#include <string>
#include <vector>

#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvuser.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrveventlog.h"
#include "engine/qrvsettings.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaldb_information.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvtablefile_guard.h"

namespace qrv {

// ------------------------------------------------------------ event log

void TQRVLocalSessionManager::LoadLogEventsTable(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(Config(), ConfigurationViewer());
  TQRVLocalLogManager& Log = *LogManager();
  // One event object is refilled by First and each Next, so every row is built from it before the
  // next fetch overwrites it.
  TQRVLogEvent Event(&Log);
  TQRVInformationRow Row(TableManager);
  // The read bracket opens before the first fetch; the EndRead guard closes it on every path,
  // including a throw from a row's Post.
  Log.BeginRead();
  TQRVFinally EndRead([&] { Log.EndRead(); });
  // Found turns false when the log has no further event; an empty log gives no rows.
  for (bool Found = Log.First(Event); Found; Found = Log.Next(Event)) {
    // Who did what is for administrators; anyone else reads his own
    // events, as the Users table shows him only himself.
    if (!Viewer.Administrator() &&
        (Viewer.User() == nullptr || !TextEqualsNoCase(Event.UserName(), Viewer.User()->Name())))
      continue;
    Row.Begin();
    Row.Text(u"Category", Event.CategoryName());
    Row.TextWhenSet(u"Function", Event.FunctionName());
    // ErrorCode is written only for error events; other categories leave the column out.
    if (Event.Category() == lcError) Row.Integer(u"ErrorCode", Event.ErrorCode());
    Row.TextWhenSet(u"Description", Event.Description());
    Row.TimeStamp(u"LogTimeStamp", Event.DateTime());
    Row.Version(u"Version", Event.Version());
    Row.Integer(u"Build", Event.Build());
    Row.TextWhenSet(u"ProductType", Event.ProductType());
    Row.TextWhenSet(u"User", Event.UserName());
    Row.TextWhenSet(u"Process", Event.ProcessName());
    Row.Integer(u"ThreadID", Event.ThreadID());
    Row.Integer(u"SessionID", Event.SessionID());
    Row.TextWhenSet(u"SessionName", Event.SessionName());
    Row.TextWhenSet(u"SessionDescription", Event.SessionDescription());
    Row.TextWhenSet(u"IPAddress", Event.Address());
    Row.Boolean(u"Encrypted", Event.Encrypted());
    Row.Post();
  }
}

// ------------------------------------------------------------ store files

namespace {

// The selected store opened shared for Read, its listing refreshed with
// Mask, closed again also on failure; nothing without a selection.
template <class F>
void WithSelectedStore(TQRVLocalSessionManager& Session, const std::u16string& StoreName, const std::u16string& Mask,
                       F&& Read) {
  // An empty store name means no store is selected: nothing is opened and the table stays empty.
  if (StoreName.empty()) return;
  TQRVStoreManager* Store = Session.OpenStore(StoreName, ltShared, false);
  // Set up only after OpenStore has returned, so a failed open closes nothing; a failure while
  // closing is swallowed so it cannot replace one thrown by RefreshFiles or Read.
  TQRVFinally Close([&] {
    try {
      Session.CloseStore(Store);
    } catch (...) {
    }
  });
  // The listing is refreshed with the mask before it is read, so only matching files reach Read,
  // e.g. mask *.ext for a transfer table.
  Store->RefreshFiles(Mask);
  TQRVStoreFilesList& Files = Store->FilesList();
  // Read runs once per listed file, in the listing's order.
  for (int32_t I = 0; I < Files.NumStoreFiles(); ++I) Read(*Files.StoreFiles(I));
}

// The listing keeps each table's name with a tab and its size; the
// tables show the names alone, one per line.
std::u16string StoreFileTableNames(const TQRVStoreFile& File) {
  std::u16string Names;
  for (const std::u16string& Entry : File.Tables()) {
    if (!Names.empty()) Names += u"\r\n";
    // find gives npos for an entry without a tab, and substr then keeps the whole entry; entries
    // Orders<tab>4096 and Items give Orders and Items on two lines joined by CR LF.
    Names += Entry.substr(0, Entry.find(u'\t'));
  }
  return Names;
}

std::u16string WithoutExtension(const std::u16string& Name, const std::u16string& Extension) {
  // Compared without case: Nightly.EXT with extension .ext gives Nightly. A name shorter than the
  // extension, or an empty extension, comes back unchanged.
  if (!Extension.empty() && Name.size() >= Extension.size() &&
      TextEqualsNoCase(std::u16string_view(Name).substr(Name.size() - Extension.size()), Extension))
    return Name.substr(0, Name.size() - Extension.size());
  return Name;
}

// The rows of Backups (with the catalog columns) and Updates: one per
// file of the selected store with the extension.
void LoadTransferFileRows(TQRVLocalSessionManager& Session, TQRVTableManager& TableManager,
                          const std::u16string& StoreName, const std::u16string& Extension, bool Backups) {
  TQRVInformationRow Row(TableManager);
  // The mask is a star before the extension, so .ext lists *.ext, and each row shows the file's
  // name with that extension cut off.
  WithSelectedStore(Session, StoreName, u"*" + Extension, [&](const TQRVStoreFile& File) {
    Row.Begin();
    Row.Text(u"Name", WithoutExtension(File.Name(), Extension));
    Row.TextWhenSet(u"Description", File.Description());
    Row.TextWhenSet(u"DatabaseName", File.DatabaseName());
    Row.TextWhenSet(u"DatabasePath", File.DatabasePath());
    // A zero creation stamp leaves CreatedOn out.
    if (File.CreatedOn() != 0) Row.TimeStamp(u"CreatedOn", File.CreatedOn());
    Row.TextWhenSet(u"CreatedBy", File.CreatedBy());
    Row.Integer(u"CompressionLevel", File.CompressionLevel());
    Row.BigInt(u"Size", File.Size());
    // Only the Backups table has the two catalog columns; Updates rows go straight on to
    // NumTables.
    if (Backups) {
      Row.Boolean(u"IncludesCatalog", File.IncludesCatalog());
      Row.Version(u"CatalogVersion", File.CatalogVersion());
    }
    Row.Integer(u"NumTables", File.NumTables());
    // NumTables is the count the file reports, while Tables holds the names alone, one per line.
    Row.TextWhenSet(u"Tables", StoreFileTableNames(File));
    Row.Post();
  });
}

}  // namespace

void TQRVLocalSessionManager::LoadBackupsTable(TQRVTableManager& TableManager) {
  // The store comes from the session's FBackupsStore selection; when that is empty the table gets
  // no rows.
  LoadTransferFileRows(*this, TableManager, FBackupsStore, Settings()->BackupExtension(), true);
}

void TQRVLocalSessionManager::LoadUpdatesTable(TQRVTableManager& TableManager) {
  // The same as Backups, with the updates store and extension and without the catalog columns.
  LoadTransferFileRows(*this, TableManager, FUpdatesStore, Settings()->UpdateExtension(), false);
}

void TQRVLocalSessionManager::LoadFilesTable(TQRVTableManager& TableManager) {
  TQRVInformationRow Row(TableManager);
  // Every file of the selected store whatever its extension, under its full name; zero stamps
  // leave CreatedOn or ModifiedOn out.
  WithSelectedStore(*this, FFilesStore, u"*.*", [&](const TQRVStoreFile& File) {
    Row.Begin();
    Row.Text(u"Name", File.Name());
    if (File.CreatedOn() != 0) Row.TimeStamp(u"CreatedOn", File.CreatedOn());
    if (File.ModifiedOn() != 0) Row.TimeStamp(u"ModifiedOn", File.ModifiedOn());
    Row.BigInt(u"Size", File.Size());
    Row.Post();
  });
}

// ------------------------------------------------------------ jobs

namespace {

std::u16string_view JobRunTypeName(int32_t RunType) {
  static constexpr std::u16string_view Names[] = {
      u"Once",   u"Daily",         u"Weekly",        u"Monthly",         u"Every X Days",
      u"Every X Weeks", u"Hourly", u"Every X Hours", u"Every X Minutes", u"At Server Start"};
  // A value outside 0 to 9, such as -1 or 10, gives an empty view; inside, 3 gives Monthly and 9
  // At Server Start.
  if (RunType < 0 || RunType >= static_cast<int32_t>(std::size(Names))) return {};
  return Names[RunType];
}

void SetJobSchedule(TQRVInformationRow& Row, const TQRVJob& Job) {
  Row.TextWhenSet(u"Type", JobRunTypeName(Job.RunType()));
  // The schedule columns depend on the run type; any type not named here adds nothing beyond Type.
  switch (Job.RunType()) {
    case jrDaily:
    case jrWeekly:
    case jrHourly:
      Row.TextWhenSet(u"Days", Job.DayNames());
      break;
    case jrMonthly:
      // A monthly job with a DayOfMonth shows it by name; with DayOfMonth 0 it shows DayNumber
      // instead, never both.
      if (Job.DayOfMonth() != 0)
        Row.TextWhenSet(u"DayOfMonth", Job.DayOfMonthName());
      else
        Row.Integer(u"DayNumber", Job.DayNumber());
      Row.TextWhenSet(u"Months", Job.MonthNames());
      break;
    case jrEveryDays:
      Row.Integer(u"Interval", Job.Interval());
      break;
    case jrEveryWeeks:
    case jrEveryHours:
    case jrEveryMinutes:
      Row.Integer(u"Interval", Job.Interval());
      Row.TextWhenSet(u"Days", Job.DayNames());
      break;
    default:
      break;
  }
}

}  // namespace

void TQRVLocalSessionManager::LoadJobsTable(TQRVTableManager& TableManager) {
  TQRVInformationViewer Viewer(Config(), ConfigurationViewer());
  // Jobs run as any user with the administrator's rights over them: only
  // administrators see them.
  if (!Viewer.Administrator()) return;
  TQRVJobs& Jobs = Config()->Jobs();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Jobs.Count(); ++I) {
    auto& Job = static_cast<TQRVJob&>(*Jobs.Objects(I));
    // Asked of the engine manager by job name for each job; the answer fills the Enabled column
    // and decides whether NextRun is shown.
    const bool Enabled = EngineManager()->JobEnabled(Job.Name());
    Row.Begin();
    Row.Text(u"Name", Job.Name());
    Row.TextWhenSet(u"Description", Job.Description());
    Row.TextWhenSet(u"Attributes", Job.Attributes());
    Row.Version(u"Version", Job.UserVersion());
    Row.TextWhenSet(u"Category", Job.RunCategory());
    Row.TextWhenSet(u"UserName", Job.RunUserName());
    Row.Date(u"StartDate", Job.StartDate());
    Row.Date(u"EndDate", Job.EndDate());
    SetJobSchedule(Row, Job);
    Row.Time(u"StartTime", Job.StartTime());
    Row.Time(u"EndTime", Job.EndTime());
    Row.TextWhenSet(u"Definition", Job.Definition().Expression());
    if (Job.LastRun() != 0) Row.TimeStamp(u"LastRun", Job.LastRun());
    // A disabled job gets no NextRun even when one is stored, and an enabled job with NextRun 0
    // gets none either.
    if (Enabled) {
      const int64_t NextRun = Job.NextRun();
      if (NextRun != 0) Row.TimeStamp(u"NextRun", NextRun);
    }
    Row.Boolean(u"Enabled", Enabled);
    Row.TextWhenSet(u"CreateSQL", Job.GetCreateSQL(true, false));
    Row.TextWhenSet(u"DropSQL", Job.GetDropSQL(true, false));
    Row.Post();
  }
}

// ------------------------------------------------------------ server sessions

void TQRVLocalSessionManager::LoadServerSessionsTable(TQRVTableManager& TableManager) {
  // Checked before the viewer is built, so a session that lists no server sessions returns an
  // empty table at once.
  if (!ListsServerSessions()) return;
  TQRVInformationViewer Viewer(Config(), ConfigurationViewer());
  // Who is connected from where is for administrators only, as the jobs
  // are.
  if (!Viewer.Administrator()) return;
  TQRVInformationRow Row(TableManager);
  int32_t Handle = 0;
  TQRVEngineSessionManager* Found = nullptr;
  // Read without taking the sessions' locks: a listing must not wait on,
  // or release, a lock a request holds.
  while (EngineManager()->NextSessionManager(Handle, Found, this->Handle(), false, 1, 0)) {
    auto* Session = dynamic_cast<TQRVLocalSessionManager*>(Found);
    // Session managers of other kinds give no row.
    if (Session == nullptr) continue;
    // The facts are held as one value per session, so the row's Created, Connected, Encrypted and
    // address columns come from the same reading.
    const TQRVServerSessionFacts Facts = Session->ServerSessionFacts();
    Row.Begin();
    Row.Integer(u"ID", Handle);
    Row.TextWhenSet(u"Name", Session->Name());
    Row.TextWhenSet(u"Description", Session->Description());
    if (Facts.Created != 0) Row.TimeStamp(u"Created", Facts.Created);
    if (Facts.LastConnected != 0) Row.TimeStamp(u"LastConnected", Facts.LastConnected);
    Row.Boolean(u"Connected", Facts.Connected);
    Row.Boolean(u"Encrypted", Facts.Encrypted);
    Row.TextWhenSet(u"IPAddress", Facts.Address);
    Row.TextWhenSet(u"User", Session->GetCurrentUserName());
    Row.TextWhenSet(u"Process", Session->ProcessName());
    Row.Post();
  }
}

}  // namespace qrv
