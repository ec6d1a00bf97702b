// The load generator's form: a log pane and the buttons Start and Cancel,
// with the table, database, session and engine components that a run
// goes through. Everything on it comes from the stored form description
// below, read when the form is created.
//
// Start runs rounds until Cancel, the end of the application or an
// error: each draws N in 0..9999, makes the URL "https://videos.example/v/N"
// and its SHA-1 key, finds the key in the table's primary key and updates
// that row (M3UFileID, UpdateDate) or appends a new one, then logs
// "<round> | ID: <id> | New: <n> | Edit: <e> | My Videoname N | <key>".
// The run happens on the application's thread; the window gets one pass
// over its messages per round, which is when Cancel can be clicked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/qrvhost_gui.h"

namespace qrv::host {
class TClassDescriptor;
}

namespace qrv {

class TQRVTable;
class TQRVDatabase;
class TQRVSession;
class TQRVEngine;

// The stored form description the form is created from. It keeps no
// design-time folders: the engine's configuration folder comes from
// BeforeStart, and its folder for temporary tables stays the
// environment's.
extern const std::u16string_view FBugMainFormText;

class TForm1 : public host::TForm {
 public:
  // Reads FBugMainFormText (in AfterConstruction, once the form is whole).
  explicit TForm1(host::TComponent* AOwner) : host::TForm(AOwner) {}

  // Components of the form, in declaration order; the form reader sets them.
  host::TButton* btnStart = nullptr;
  host::TMemo* memLog = nullptr;
  host::TButton* btnCancel = nullptr;
  TQRVTable* tblVideoList = nullptr;
  TQRVDatabase* Database = nullptr;
  TQRVSession* DBSession = nullptr;
  TQRVEngine* DBEngine = nullptr;

  // Start disabled, a run, Start enabled again (also when the run raised,
  // and what it raised passes on to the application's handler).
  void btnStartClick(host::TObject* Sender);
  // Sets the cancel flag, which is never reset: a later Start runs no round.
  void btnCancelClick(host::TObject* Sender);
  // The engine's configuration folder and the session's local one become
  // the folder of the program file.
  void DBEngineBeforeStart(host::TObject* Sender);
  // The application is terminating or Cancel was clicked.
  bool StopRequested();
  void RunGenerator();

  bool Cancelled() const { return FCancel; }
  // Rounds of the current (or last) run.
  int64_t Rounds() const { return FRounds; }
  // Where each log line is also written, with a line break (standard
  // output unless set; null writes nowhere).
  void SetLogOutput(std::FILE* Output) { FLogOutput = Output; }
  // Adds a line to the log pane and to the log output.
  void Log(const std::u16string& Line);

 protected:
  void AfterConstruction() override;

 private:
  bool FCancel = false;
  int64_t FRounds = 0;
  std::FILE* FLogOutput = stdout;
};

// The form class of TForm1 (its fields and event methods).
const host::TClassDescriptor& Form1Class();
// Registers the classes the form description names; repeated calls do
// nothing more.
void RegisterFormClasses();

// "/dir/prog" gives "/dir", "/prog" gives "/", "prog" gives "".
std::u16string ExtractFileDir(std::u16string_view FileName);

}  // namespace qrv
