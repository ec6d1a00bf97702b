// A second process for the generator-round tests: a session of its own on
// the Vostrel database of a folder (catalog read from the files, large
// files, RowLockRetries 0), answering one line per command read from
// standard input:
//   open <folder>            ok | err <code> <message>   ("VideoList" shared)
//   count                    <RowCount>
//   find <N>                 <row number> | none          (the key of round N)
//   lock <N>                 ok | err <code> <message>    (lock the row of N, release it)
//   set <N> <m3u>            ok | err ...                 (lock, reread, M3UFileID, update, unlock)
//   rounds <seed> <count>    <inserts> <edits> <repeats>  (rounds over the key space;
//                                                          1004 and 1005 repeat the round)
//   close                    ok
// It exits at the end of its input.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "catalog/qrvtable.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"
#include "tests/helpers/qrvgenround.h"
#include "tests/helpers/qrvstoragedouble.h"

namespace {

using namespace qrv;

struct ChildSession {
  explicit ChildSession(const std::u16string& Folder) : F(Folder, test::StorageFixtureOptions{0, true, false}) {
    F.Session().SetRowLockRetries(0);
    F.Database().SetTableManagers(Create<TQRVTableManagers>(&F.Database()));
    Manager = static_cast<TQRVTableManager*>(F.Database().TableManagers()->Open(&F.VideoList(), ltShared));
    Rounds = std::make_unique<test::GenRoundTable>(*Manager);
  }
  ~ChildSession() {
    Rounds.reset();
    F.Database().FreeLists();
  }

  test::StorageFixture F;
  TQRVTableManager* Manager = nullptr;
  std::unique_ptr<test::GenRoundTable> Rounds;
};

std::string ErrorLine(const EQRVException& E) {
  return "err " + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
}

}  // namespace

int main() {
  std::unique_ptr<ChildSession> Session;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Command;
    In >> Command;
    std::string Reply;
    try {
      if (Command == "open") {
        std::string Folder;
        In >> Folder;
        Session = std::make_unique<ChildSession>(platform::Utf8ToUtf16(Folder));
        Reply = "ok";
      } else if (Command == "count") {
        Reply = std::to_string(Session->Manager->RowCount());
      } else if (Command == "find") {
        uint32_t N = 0;
        In >> N;
        int32_t Row = 0;
        Reply = Session->Rounds->Find(test::GenRoundKey(test::GenRoundUrl(N)), Row) ? std::to_string(Row) : "none";
      } else if (Command == "lock") {
        uint32_t N = 0;
        In >> N;
        int32_t Row = 0;
        if (!Session->Rounds->Find(test::GenRoundKey(test::GenRoundUrl(N)), Row)) {
          Reply = "none";
        } else {
          Session->Rounds->Lock(Row);
          Session->Rounds->UnlockQuietly(Row);
          Reply = "ok";
        }
      } else if (Command == "set") {
        uint32_t N = 0;
        int32_t M3U = 0;
        In >> N >> M3U;
        int32_t Row = 0;
        test::GenRoundTable& R = *Session->Rounds;
        if (!R.Find(test::GenRoundKey(test::GenRoundUrl(N)), Row)) {
          Reply = "none";
        } else {
          R.Lock(Row);
          try {
            R.Reread(Row);
            R.Edit(Row, M3U);
          } catch (...) {
            R.UnlockQuietly(Row);
            throw;
          }
          Session->Manager->Unlock(Row);
          Reply = "ok";
        }
      } else if (Command == "rounds") {
        uint32_t Seed = 0;
        int64_t Count = 0;
        In >> Seed >> Count;
        test::GenRoundDraws Draws(Seed);
        int64_t Inserts = 0, Edits = 0, Repeats = 0;
        for (int64_t I = 0; I < Count; ++I) {
          const uint32_t N = Draws.Next();
          for (;;) {
            try {
              test::GenRoundOutcome Out = Session->Rounds->Round(N);
              (Out.Inserted ? Inserts : Edits) += 1;
              break;
            } catch (const EQRVException& E) {
              if (E.ErrorCode() != 1004 && E.ErrorCode() != 1005) throw;
              ++Repeats;
            }
          }
        }
        Reply = std::to_string(Inserts) + " " + std::to_string(Edits) + " " + std::to_string(Repeats);
      } else if (Command == "close") {
        Session.reset();
        Reply = "ok";
      } else {
        Reply = "err 0 unknown command";
      }
    } catch (const EQRVException& E) {
      Reply = ErrorLine(E);
    } catch (const std::exception& E) {
      Reply = std::string("err 9999 ") + E.what();
    }
    std::cout << Reply << std::endl;
  }
  return 0;
}
