// A second process for the row-write tests: another session on the
// Vostrel database a test built. One reply line per command read from
// standard input:
//   open <folder>            ok | err <code> <message>
//   table <name>             ok | err ...   (opens it shared; later
//                                           commands act on it)
//   insert <key>             ok <row number> | err ...  (VideoList: a row
//                                           with VideoKey <key>; other
//                                           tables: column 1 := <key>)
//   changes                  1 | 0          (CheckForChanges of the table)
//   rowcount                 <live rows, as this session's cache sees them>
//   read <row number>        live | deleted | none
// It exits at the end of its input.
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvtablemgr.h"
#include "tests/storage/qrvrowwrites_util.h"

using namespace qrv;
using namespace qrv::test;

namespace {

std::string ErrorReply(const EQRVException& E) {
  return "err " + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::unique_ptr<StorageFixture> Fixture;
  TQRVTableManager* Manager = nullptr;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Cmd;
    In >> Cmd;
    std::string Reply;
    try {
      if (Cmd == "open") {
        std::string Folder;
        std::getline(In >> std::ws, Folder);
        StorageFixtureOptions Options;
        Options.Build = false;
        Fixture = std::make_unique<StorageFixture>(platform::Utf8ToUtf16(Folder), Options);
        InstallTableManagers(*Fixture);
        Reply = "ok";
      } else if (Cmd == "table") {
        std::string Name;
        In >> Name;
        TQRVBaseTable* Table = FindTable(*Fixture, platform::Utf8ToUtf16(Name));
        Manager = &OpenTable(*Fixture, *Table);
        Reply = "ok";
      } else if (Cmd == "insert") {
        std::string Key;
        In >> Key;
        RowBuffer Row(*Manager);
        const bool VideoList = Manager->Table()->Name() == u"VideoList";
        if (VideoList)
          Row->Items(Row->Count() - 1)->SetAsString(platform::Utf8ToUtf16(Key));
        else
          Row[1].SetAsInteger(std::stoi(Key));
        WrittenRow Written;
        Manager->InsertRow(*Row, Written.Number, Written.Version, Written.UpdateCounter, false);
        Reply = "ok " + std::to_string(Written.Number);
      } else if (Cmd == "changes") {
        TQRVTableReadScope Scope(*Manager);
        Reply = Manager->CheckForChanges(false) ? "1" : "0";
      } else if (Cmd == "rowcount") {
        Reply = std::to_string(Manager->RowCount());
      } else if (Cmd == "read") {
        int32_t Number = 0;
        In >> Number;
        TQRVTableReadScope Scope(*Manager);
        Manager->CheckForChanges(false);
        std::unique_ptr<TQRVRowsetRow> Row = Manager->CreateNewRow();
        if (!Manager->ReadRowByNumber(Number, *Row))
          Reply = "none";
        else
          Reply = Row->Status() == TQRVRowsetRow::rsDeleted ? "deleted" : "live";
      } else {
        Reply = "err 0 unknown command";
      }
    } catch (const EQRVException& E) {
      Reply = ErrorReply(E);
    } catch (const std::exception& E) {
      Reply = std::string("err 0 ") + E.what();
    }
    std::cout << Reply << std::endl;
  }
  Manager = nullptr;
  Fixture.reset();
  return 0;
}
