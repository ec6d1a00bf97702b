// A second process for the cursor tests: another session on the Vostrel
// database a test built, writing VideoList rows through the table manager
// and reading them through a local cursor. One reply line per command read
// from standard input:
//   open <folder>        ok | err <code> <message>
//   insert <key>         ok <row number> | err ...   (VideoKey <key>)
//   delete <row number>  ok | err ...
//   walk                 <row numbers a First/Next walk of a cursor visits,
//                        separated by blanks>
// It exits at the end of its input.
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "execution/qrvlocalcursor.h"
#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvtablemgr.h"
#include "tests/storage/qrvrowwrites_util.h"

using namespace qrv;
using namespace qrv::test;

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
        Manager = &OpenTable(*Fixture, Fixture->VideoList());
        Reply = "ok";
      } else if (Cmd == "insert") {
        std::string Key;
        In >> Key;
        Reply = "ok " + std::to_string(InsertVideoKey(*Manager, platform::Utf8ToUtf16(Key)).Number);
      } else if (Cmd == "delete") {
        int32_t Number = 0;
        In >> Number;
        StoredRow(*Manager, Number).Delete(*Manager);
        Reply = "ok";
      } else if (Cmd == "walk") {
        TQRVLocalCursor Cursor(&OpenTable(*Fixture, Fixture->VideoList()), u"Walk", true, false);
        for (Cursor.First(); !Cursor.EoF(); Cursor.Next()) {
          if (!Reply.empty()) Reply += ' ';
          Reply += std::to_string(Cursor.RowNumber());
        }
      } else {
        Reply = "err 0 unknown command";
      }
    } catch (const EQRVException& E) {
      Reply = "err " + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
    } catch (const std::exception& E) {
      Reply = std::string("err 0 ") + E.what();
    }
    std::cout << Reply << '\n' << std::flush;
  }
  if (Fixture) CloseTables(*Fixture);
  return 0;
}
