/*
 * Builds the generator's main form from its stored form description and runs the insert-or-update
 * loop against the video table. AfterConstruction registers the classes the description names, and
 * the form reader then creates the components and binds their fields and event handlers through
 * Form1Class. Start disables itself and calls RunGenerator, which opens the table, repeats rounds
 * until StopRequested, and closes the table on every way out. Cancel and application termination
 * are noticed only between rounds, when the loop lets the window process its messages. Each
 * round's outcome goes to the log pane and to the log stream.
 */
#include "app/FBugMain.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/MxIndyUtils.h"
#include "app/qrvapp_msgs.h"
#include "components/qrvcomps_database.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_session.h"
#include "components/qrvcomps_table.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvrandom.h"
#include "platform/qrvhost_fields.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvhost_variant.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

// The reader resolves each object's class through the registered classes, and each component and
// handler name through Form1Class. Renaming a component or an OnClick/BeforeStart handler here
// therefore needs the same name there. The engine's BeforeStart handler sets its configuration
// folder at run time.
const std::u16string_view FBugMainFormText = uR"(object Form1: TForm1
  Left = 385
  Top = 125
  Caption = 'kavri Videolist Generator'
  ClientHeight = 630
  ClientWidth = 1018
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Segoe UI'
  ShowHint = True
  PixelsPerInch = 96
  object btnStart: TButton
    Left = 920
    Top = 8
    Width = 89
    Height = 25
    Anchors = [akTop, akRight]
    Caption = 'Start'
    TabOrder = 0
    OnClick = btnStartClick
  end
  object memLog: TMemo
    Left = 8
    Top = 8
    Width = 906
    Height = 614
    Anchors = [akLeft, akTop, akRight, akBottom]
    HideSelection = False
    ReadOnly = True
    ScrollBars = ssBoth
    TabOrder = 2
    WordWrap = False
  end
  object btnCancel: TButton
    Left = 920
    Top = 39
    Width = 90
    Height = 25
    Anchors = [akTop, akRight]
    Caption = 'Cancel'
    TabOrder = 1
    OnClick = btnCancelClick
  end
  object tblVideoList: TQRVTable
    DatabaseName = 'Vostrel'
    SessionName = 'DBSession_4'
    TableName = 'VideoList'
  end
  object Database: TQRVDatabase
    DatabaseName = 'Vostrel'
    Database = 'Vostrel'
    SessionName = 'DBSession_4'
  end
  object DBSession: TQRVSession
    AutoSessionName = True
    LoginUser = 'Administrator'
    LoginPassword = 'KTVPrimary'
    CharacterSet = csAnsi
    LocalSignature = 'zrm_hallmarks'
    LocalEncryptionPassword = 'quorvantile'
    LocalLargeFileSupport = True
    LocalConfigName = 'QRVConfig'
    LocalConfigExtension = '.QRVCfg'
    LocalLockExtension = '.QRVLck'
    LocalLogExtension = '.QRVLog'
    LocalLogCategories = [lcInformation, lcWarning, lcError]
    LocalCatalogName = 'QRVDatabase'
    LocalCatalogExtension = '.QRVCat'
    LocalBackupExtension = '.QRVBkp'
    LocalUpdateExtension = '.QRVUpd'
    LocalTableExtension = '.QRVTbl'
    LocalTableIndexExtension = '.QRVIdx'
    LocalTableBlobExtension = '.QRVBlb'
    LocalTablePublishExtension = '.QRVPbl'
    LocalCacheModules = False
    RemoteSignature = 'zrm_hallmarks'
    RemoteEncryption = True
    RemoteAddress = '127.0.0.1'
    RemotePort = 211
  end
  object DBEngine: TQRVEngine
    Active = True
    Signature = 'zrm_hallmarks'
    EncryptionPassword = 'quorvantile'
    LargeFileSupport = True
    CharacterSet = csAnsi
    ConfigName = 'QRVConfig'
    ConfigExtension = '.QRVCfg'
    LockExtension = '.QRVLck'
    LogExtension = '.QRVLog'
    LogCategories = [lcInformation, lcWarning, lcError]
    CatalogName = 'QRVDatabase'
    CatalogExtension = '.QRVCat'
    BackupExtension = '.QRVBkp'
    UpdateExtension = '.QRVUpd'
    TableExtension = '.QRVTbl'
    TableIndexExtension = '.QRVIdx'
    TableBlobExtension = '.QRVBlb'
    TablePublishExtension = '.QRVPbl'
    CacheModules = False
    ServerName = 'QRVSrvr'
    ServerDescription = 'Vantrel Server'
    ServerEncryptionPassword = 'quorvantile'
    ServerAuthorizedAddresses.Strings = (
      '*')
    BeforeStart = DBEngineBeforeStart
  end
end
)";

namespace {

// The fixed values of a new row after its name, URL, image and M3U entry.
constexpr std::u16string_view GenChannel = u"CHANNEL";
constexpr std::u16string_view GenUserName = u"testuser";
constexpr std::u16string_view GenUserPath = u"/testuser/";
constexpr std::u16string_view GenStudio = u"Teststudio";
constexpr std::u16string_view GenStudioPath = u"/teststudio/";
constexpr std::u16string_view GenDuration = u"05:35";
// 00:05:35.000 as a time of day.
constexpr TDateTime GenDurationTime = 335.0 / 86400.0;

// Builds one fixed moment from calendar fields by way of a timestamp. RunGenerator calls it once
// per run and writes the result into every new row.
TDateTime GenReleaseDate() {
  platform::SystemTime T;
  T.Year = 2012;
  T.Month = 10;
  T.Day = 5;
  T.Hour = 15;
  T.Minute = 23;
  T.Second = 45;
  return TimestampToDateTime(SystemTimeToTimestamp(T));
}

// Appends Value's decimal digits to Out.
void AppendDecimal(std::u16string& Out, int64_t Value) {
  // 24 places always suffice: the lowest int64 needs 19 digits plus its sign.
  char16_t Digits[24];
  char16_t* End = Digits + sizeof(Digits) / sizeof(Digits[0]);
  char16_t* P = End;
  // Through the unsigned magnitude, so that the lowest value has one too.
  uint64_t Magnitude = Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  // Digits are written backwards from the end, and the do-while emits at least one, so zero gives
  // "0". For -42 the digits '2' and '4' are written, then '-', and the span P..End reads "-42".
  do {
    *--P = static_cast<char16_t>(u'0' + Magnitude % 10);
    Magnitude /= 10;
  } while (Magnitude != 0);
  if (Value < 0) *--P = u'-';
  Out.append(P, static_cast<size_t>(End - P));
}

}  // namespace

// Order matters. The base class finishes first, the classes must be registered before the reader
// looks up the class names in the text, and only then are the components created and stored in the
// fields.
void TForm1::AfterConstruction() {
  host::TForm::AfterConstruction();
  RegisterFormClasses();
  host::ReadComponentText(*this, Form1Class(), FBugMainFormText);
}

// Start is enabled again on the normal path and on the raising path. The exception itself is
// rethrown unchanged to the caller.
void TForm1::btnStartClick(host::TObject* /*Sender*/) {
  btnStart->SetEnabled(false);
  try {
    RunGenerator();
  } catch (...) {
    btnStart->SetEnabled(true);
    throw;
  }
  btnStart->SetEnabled(true);
}

// Only StopRequested reads this flag, and nothing here clears it.
void TForm1::btnCancelClick(host::TObject* /*Sender*/) { FCancel = true; }

// Folder is the directory part of the program path. With a program name that has no '/', it is
// empty, and both the engine and the session get an empty path.
void TForm1::DBEngineBeforeStart(host::TObject* /*Sender*/) {
  const std::u16string Folder = ExtractFileDir(host::Application().ExeName());
  DBEngine->Instance().SetConfigPath(Folder);
  DBSession->SetLocalConfigPath(Folder);
}

// Checked at the head of each round, so a flag set during a round ends the run after that round.
bool TForm1::StopRequested() { return host::Application().Terminated() || FCancel; }

// The memo always gets the line. The stream copy is converted to UTF-8 with a newline, and it is
// skipped when the stream is null.
void TForm1::Log(const std::u16string& Line) {
  memLog->Lines().Add(Line);
  if (FLogOutput == nullptr) return;
  const std::string Text = platform::Utf16ToUtf8(Line) + "\n";
  std::fwrite(Text.data(), 1, Text.size(), FLogOutput);
  // Another program may follow the log as it grows.
  std::fflush(FLogOutput);
}

// Open happens outside the try block, so a failing Open leaves nothing to close. Once the table is
// open, Finish closes it on both the normal and the raising path. When Cancel ended the run,
// Finish also logs the cancel line.
void TForm1::RunGenerator() {
  tblVideoList->Open();
  const auto Finish = [this] {
    tblVideoList->Close();
    if (FCancel) Log(std::u16string(SGenScanCanceled));
  };
  try {
    // The seed is the current timestamp in the upper bits, XOR-ed with the tick count, so two runs
    // started at the same timestamp still get different seeds.
    SeedThreadRandom((static_cast<uint64_t>(CurrentTimestamp(false)) << 32) ^ TickCount32());
    // The count restarts at zero for each run. The --rounds idle check compares against this
    // value.
    FRounds = 0;
    int64_t NewCount = 0;
    int64_t EditCount = 0;
    int32_t M3U = 0;
    // Taken once, so every row created or edited in this run carries the same creation and update
    // time.
    const TDateTime Stamp = TimestampToDateTime(CurrentTimestamp(false));
    const TDateTime ReleaseDate = GenReleaseDate();
    // Texts, the key list and the new row are built in place each round.
    std::u16string Url, Name, Line;
    using host::Variant;
    // One key value, matching a one-field key, is reassigned each round before FindKey.
    std::vector<Variant> KeyValues(1);
    // The slots follow the field order AppendRecord expects. Slot 0 stays null, slots 2–5 and 16
    // are refilled each round, and the rest keep their run-wide values; Stamp fills both 14 and
    // 15.
    std::vector<Variant> NewRow{
        Variant::Null(),
        Variant::FromUnicodeString(std::u16string(GenChannel)),
        Variant(),  // M3UFileID
        Variant(),  // Name
        Variant(),  // URL
        Variant(),  // Image
        Variant::FromUnicodeString(std::u16string(GenUserName)),
        Variant::FromUnicodeString(std::u16string(GenUserPath)),
        Variant::FromUnicodeString(std::u16string(GenStudio)),
        Variant::FromUnicodeString(std::u16string(GenStudioPath)),
        Variant::FromBoolean(true),
        Variant::FromUnicodeString(std::u16string(GenDuration)),
        Variant::FromDate(GenDurationTime),
        Variant::FromDate(ReleaseDate),
        Variant::FromDate(Stamp),
        Variant::FromDate(Stamp),
        Variant(),  // VideoKey
    };
    // A field found once is taken again while it still stands at its
    // place in the table's field list under its name: an event handler
    // that closes and reopens the table makes new fields, found anew.
    struct TKeptField {
      host::TField* Field = nullptr;
      int32_t Index = -1;
    };
    TKeptField IDField, M3UField, UpdateDateField;
    // The cached field is reused when its index is in range, the table still holds the same object
    // at that index, and its name still matches. Otherwise the field is looked up by name and its
    // new index is recorded. A failed FieldByName leaves the result to that call.
    const auto Field = [this](TKeptField& Kept, std::u16string_view FieldName) {
      host::TFields& Fields = tblVideoList->Fields();
      if (Kept.Index < 0 || Kept.Index >= Fields.Count() || Fields.Fields(Kept.Index) != Kept.Field ||
          Kept.Field->FieldName().size() != FieldName.size() ||
          std::memcmp(Kept.Field->FieldName().data(), FieldName.data(), FieldName.size() * sizeof(char16_t)) != 0) {
        Kept.Field = tblVideoList->FieldByName(FieldName);
        Kept.Index = Fields.IndexOf(Kept.Field);
      }
      return Kept.Field;
    };
    while (!StopRequested()) {
      // N is drawn anew each round, so the same N, and with it the same URL and key, can recur
      // within a run.
      const uint32_t N = RandomBelow(10000);
      Url.assign(SGenUrlPrefix);
      AppendDecimal(Url, N);
      // The key is the SHA-1 hex of the URL. The same N always yields the same key, so a repeated
      // draw finds the row an earlier round appended.
      KeyValues[0] = Variant::FromUnicodeString(SHA1Hex(Url));
      const std::u16string& Key = KeyValues[0].AsUnicodeString();
      Name.assign(SGenNamePrefix);
      AppendDecimal(Name, N);
      // M3U starts at 0, so the first round raises it to 1. Nothing else in the loop changes it,
      // so every later round writes 1.
      if (M3U % 1000 == 0) ++M3U;
      // A hit makes the found row current and edits just M3UFileID and UpdateDate. A miss appends
      // a complete row instead.
      if (tblVideoList->FindKey(KeyValues)) {
        tblVideoList->Edit();
        Field(M3UField, u"M3UFileID")->SetAsInteger(M3U);
        Field(UpdateDateField, u"UpdateDate")->SetAsDateTime(Stamp);
        tblVideoList->Post();
        ++EditCount;
      } else {
        // Only the drawn values change from one new row to the next.
        NewRow[2] = Variant::FromInteger(M3U);
        NewRow[3] = Variant::FromUnicodeString(Name);
        NewRow[4] = Variant::FromUnicodeString(Url);
        NewRow[5] = Variant::FromUnicodeString(Url + u".jpg");
        // The appended VideoKey is the very value searched for, so a later round drawing this N
        // takes the edit branch.
        NewRow[16] = KeyValues[0];
        tblVideoList->AppendRecord(NewRow);
        ++NewCount;
      }
      // Counted after the write succeeds. A round that raises is neither counted nor logged.
      ++FRounds;
      Line.clear();
      AppendDecimal(Line, FRounds);
      Line += u" | ID: ";
      // ID is read from the record current after the write: the edited row after Post, the
      // appended row after AppendRecord.
      Line += Field(IDField, u"ID")->AsString();
      Line += u" | New: ";
      AppendDecimal(Line, NewCount);
      Line += u" | Edit: ";
      AppendDecimal(Line, EditCount);
      Line += u" | ";
      Line += Name;
      Line += u" | ";
      Line += Key;
      Log(Line);
      // This is the only point in a round where the window handles input. A Cancel click or
      // application termination lands here and is seen at the loop head.
      host::Application().ProcessMessages();
      SleepMS(GenRoundPauseMS);
    }
  } catch (...) {
    // The round's error is the one reported; closing after it must not
    // replace it.
    try {
      // Close errors are swallowed here so the rethrow below passes on the round's own exception.
      Finish();
    } catch (...) {
    }
    throw;
  }
  Finish();
}

// Splits only at the last '/'. For example, "/dir/" gives "/dir" and "a/b/c" gives "a/b". A
// backslash is treated as an ordinary character.
std::u16string ExtractFileDir(std::u16string_view FileName) {
  const size_t Slash = FileName.rfind(u'/');
  if (Slash == std::u16string_view::npos) return {};
  if (Slash == 0) return u"/";
  return std::u16string(FileName.substr(0, Slash));
}

// Both statics are built on the first call only, and later calls return the same descriptor. The
// registered names must equal those in the form description, since the reader binds by them.
const host::TClassDescriptor& Form1Class() {
  static host::TClassOf<TForm1> C(u"TForm1", &host::FormClass());
  static const bool Described = [] {
    C.Field(u"btnStart", &TForm1::btnStart)
        .Field(u"memLog", &TForm1::memLog)
        .Field(u"btnCancel", &TForm1::btnCancel)
        .Field(u"tblVideoList", &TForm1::tblVideoList)
        .Field(u"Database", &TForm1::Database)
        .Field(u"DBSession", &TForm1::DBSession)
        .Field(u"DBEngine", &TForm1::DBEngine)
        .Method<host::TNotifyEvent>(u"btnStartClick", &TForm1::btnStartClick)
        .Method<host::TNotifyEvent>(u"btnCancelClick", &TForm1::btnCancelClick)
        .Method<host::TNotifyEvent>(u"DBEngineBeforeStart", &TForm1::DBEngineBeforeStart);
    return true;
  }();
  (void)Described;
  return C;
}

namespace {

// The session's form class with the local and remote settings a form may
// store on top of the component layer's own class.
const host::TClassDescriptor& GeneratorSessionClass() {
  // Built with QRVSessionClass() as its parent descriptor, and described once like Form1Class.
  static host::TClassOf<TQRVSession> C(u"TQRVSession", &QRVSessionClass());
  static const bool Described = [] {
    using S = TQRVSession;
    // Each entry names a property the stored form may set and the setter that receives its value.
    // The Set entry lists the accepted category names and passes the value read to
    // BitsToLogCategories.
    C.String(u"LocalSignature", &S::SetLocalSignature)
        .String(u"LocalEncryptionPassword", &S::SetLocalEncryptionPassword)
        .Boolean(u"LocalLargeFileSupport", &S::SetLocalLargeFileSupport)
        .Boolean(u"LocalStandardNullBehavior", &S::SetLocalStandardNullBehavior)
        .Boolean(u"LocalConfigMemory", &S::SetLocalConfigMemory)
        .String(u"LocalConfigName", &S::SetLocalConfigName)
        .String(u"LocalConfigExtension", &S::SetLocalConfigExtension)
        .String(u"LocalLockExtension", &S::SetLocalLockExtension)
        .String(u"LocalLogExtension", &S::SetLocalLogExtension)
        .Integer(u"LocalMaxLogFileSize", &S::SetLocalMaxLogFileSize)
        .Set(u"LocalLogCategories", {u"lcInformation", u"lcWarning", u"lcError"},
             [](S& Session, uint64_t V) { Session.SetLocalLogCategories(BitsToLogCategories(static_cast<int32_t>(V))); })
        .String(u"LocalCatalogName", &S::SetLocalCatalogName)
        .String(u"LocalCatalogExtension", &S::SetLocalCatalogExtension)
        .String(u"LocalBackupExtension", &S::SetLocalBackupExtension)
        .String(u"LocalUpdateExtension", &S::SetLocalUpdateExtension)
        .String(u"LocalTableExtension", &S::SetLocalTableExtension)
        .String(u"LocalTableIndexExtension", &S::SetLocalTableIndexExtension)
        .String(u"LocalTableBlobExtension", &S::SetLocalTableBlobExtension)
        .String(u"LocalTablePublishExtension", &S::SetLocalTablePublishExtension)
        .String(u"LocalTempTablesPath", &S::SetLocalTempTablesPath)
        .Boolean(u"LocalShowUserPasswords", &S::SetLocalShowUserPasswords)
        .Boolean(u"LocalShowDatabaseCatalogInfo", &S::SetLocalShowDatabaseCatalogInfo)
        .Boolean(u"LocalCacheModules", &S::SetLocalCacheModules)
        .Integer(u"RemoteCompression", &S::SetRemoteCompression)
        .String(u"RemoteSignature", &S::SetRemoteSignature)
        .String(u"RemoteEncryptionPassword", &S::SetRemoteEncryptionPassword)
        .Boolean(u"RemoteEncryption", &S::SetRemoteEncryption)
        .String(u"RemoteHost", &S::SetRemoteHost)
        .String(u"RemoteService", &S::SetRemoteService);
    return true;
  }();
  (void)Described;
  return C;
}

}  // namespace

// The static makes the body run only on the first call. The session descriptor registered is
// GeneratorSessionClass, so the session's Local and Remote properties in the form text can be
// read.
void RegisterFormClasses() {
  static const bool Registered = [] {
    host::RegisterClass(host::FormClass());
    host::RegisterClass(host::ButtonClass());
    host::RegisterClass(host::MemoClass());
    host::RegisterClass(QRVEngineClass());
    // Registered under "TQRVSession" in place of the component layer's
    // class, whose properties it extends.
    host::RegisterClass(GeneratorSessionClass());
    host::RegisterClass(QRVDatabaseClass());
    host::RegisterClass(QRVTableClass());
    return true;
  }();
  (void)Registered;
}

}  // namespace qrv
