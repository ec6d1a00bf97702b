// BACKUP DATABASE and RESTORE DATABASE of one table of about 200 MB at
// compression levels 0 and 6, through a local session on a fresh
// database; beside them, in the same run and over the same bytes, a
// plain copy of the table's files and zlib at level 6 in 64 KB pieces
// (what the backup's compressed pieces cost at the least). The figures
// are seconds and the ratios to the copy and to zlib.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace {

using namespace qrv;

// The fill loop stops at the first size check that reaches this many bytes, so the table can end
// up to 1,000 rows past it.
constexpr int64_t BackupBenchTableBytes = 200LL * 1024 * 1024;

// RunBackupBench fills this. Any step not reached before a caught exception keeps 0, and a
// non-empty Error makes the benchmark skip instead of reporting.
struct BackupBenchTimes {
  double Backup0 = 0, Backup6 = 0, Restore0 = 0, Restore6 = 0, Copy = 0, Zlib6 = 0;
  int64_t TableBytes = 0;
  std::string Error;
};

// T(K integer primary key, V character 500) filled with text that
// compresses about as well as ordinary row data, until its files pass
// BackupBenchTableBytes.
void FillBackupBenchTable(TQRVLocalDatabaseManager& M) {
  TQRVBaseTable* T = M.BeginCreateTable(u"T");
  T->CreateSystemColumns();
  bench::AddColumn(*T, u"K", dtInteger, 0);
  bench::AddColumn(*T, u"V", dtCharacter, 500);
  bench::AddPrimaryKeyAndValidate(*T, u"K");
  M.EndCreateTable(T);
  // T is opened exclusively, so every insert goes through this one manager until Close and
  // CloseAll at the end.
  auto* Manager = static_cast<TQRVTableManager*>(M.TableManagers()->Open(T, ltExclusive));
  std::unique_ptr<TQRVRowsetRow> Row = Manager->CreateNewRow();
  // Values is bound to Row, and it is detached again before the manager closes.
  auto Values = Create<TQRVRowsetRowValues>(Manager->GetRowsetManager());
  Values->SetRow(Row.get());
  // The fixed seed writes the same text on every run, so compression levels see the same bytes.
  std::mt19937 Rng(200);
  static const char16_t* const Words[] = {u"stream ", u"channel ", u"studio ", u"release ", u"video ",
                                          u"duration ", u"archive ", u"2016-01-01 ", u"user ", u"path "};
  for (int32_t I = 0;; ++I) {
    // The size is checked only every 1,000 rows, after a flush, so GetFilesSize counts what was
    // written. At I = 0 the empty table is checked first.
    if (I % 1000 == 0) {
      Manager->FlushFileSet(false);
      if (Manager->GetFilesSize(false) >= BackupBenchTableBytes) break;
    }
    std::u16string Text;
    while (Text.size() < 400) Text += Words[Rng() % 10];
    Values->Clear();
    // K takes the loop counter, so keys are unique and ascending.
    Values->Items(1)->SetAsInteger(I);
    Values->Items(2)->SetAsString(Text);
    int32_t Number = 0, Version = 0, Counter = 0;
    Manager->InsertRow(*Values, Number, Version, Counter, false);
  }
  Values->SetRow(nullptr);
  Manager->Close(false, true, true);
  M.TableManagers()->CloseAll();
}

BackupBenchTimes RunBackupBench(const std::filesystem::path& Dir) {
  BackupBenchTimes Times;
  bench::BenchSession B = bench::CreateBenchSession(Dir);
  TQRVLocalSessionManager* S = B.Session;
  try {
    bench::LoginBenchSession(*S, u"");
    {
      // This creates store S on the relative path "files". The BackupDatabase and RestoreDatabase
      // calls below name it as their target, and the Begin/EndUpdate pair brackets the
      // configuration change.
      TQRVConfig& Cfg = *S->Config();
      S->ConfigManager()->BeginUpdate();
      std::unique_ptr<TQRVConfigObject> New = Cfg.Stores().CreateOwnedObject(S->CurrentUser());
      auto* Store = static_cast<TQRVStore*>(New.get());
      Store->SetName(u"S");
      Store->SetPath(u"files");
      Store->SetStoreType(1);
      Store->SetLockSlot(Cfg.GetNewStoreLockSlot());
      Store->GrantDefaultPrivileges();
      Cfg.Stores().Add(std::move(New));
      S->ConfigManager()->EndUpdate();
    }
    TQRVDatabaseContainer* D = S->BeginCreateDatabase(u"D");
    D->SetPath(u"D");
    S->EndCreateDatabase(D);
    TQRVDatabaseManager* Opened = S->OpenDatabase(u"D", ltShared);
    FillBackupBenchTable(dynamic_cast<TQRVLocalDatabaseManager&>(*Opened));
    // The filled database is closed before any of the timed steps start.
    S->CloseDatabase(Opened);

    // The database path "D" is relative, so its files sit under the configuration folder that
    // CreateBenchSession sets.
    const std::filesystem::path Folder = Dir / "cfg" / "D";
    std::vector<std::filesystem::path> TableFiles;
    // Only T's table and index files count. TableBytes and both baselines use exactly these two
    // files.
    for (const char* Extension : {".QRVTbl", ".QRVIdx"}) TableFiles.push_back(Folder / (std::string("T") + Extension));
    for (const auto& File : TableFiles) Times.TableBytes += static_cast<int64_t>(std::filesystem::file_size(File));

    auto Time = [](auto&& Action) {
      const std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
      Action();
      return bench::SecondsSince(Start);
    };
    // The calls differ only in label and level, 0 then 6. The restores that follow read the
    // backups L0 and L6 made here.
    Times.Backup0 = Time([&] { S->BackupDatabase(u"D", u"L0", u"S", {}, u"", 0, true, false, true); });
    Times.Backup6 = Time([&] { S->BackupDatabase(u"D", u"L6", u"S", {}, u"", 6, true, false, true); });
    Times.Restore0 = Time([&] { S->RestoreDatabase(u"D", u"L0", u"S", {}, false, false, false); });
    Times.Restore6 = Time([&] { S->RestoreDatabase(u"D", u"L6", u"S", {}, false, false, false); });
    std::filesystem::create_directories(Dir / "copy");
    // overwrite_existing lets the copy replace a file left in the copy folder instead of failing.
    Times.Copy = Time([&] {
      for (const auto& File : TableFiles)
        std::filesystem::copy_file(File, Dir / "copy" / File.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    });
    // Each 64 KB piece is compressed on its own. For example, a 150,000-byte file gives pieces of
    // 65,536, 65,536 and 18,928 bytes. The gcount test handles the short last read, on which read
    // reports failure.
    Times.Zlib6 = Time([&] {
      std::vector<char> Piece(65536);
      // compressBound gives the worst-case size for one full piece, so compress2 always has room.
      std::vector<Bytef> Packed(compressBound(65536));
      std::ofstream Out(Dir / "copy" / "zlib6", std::ios::binary);
      for (const auto& File : TableFiles) {
        std::ifstream In(File, std::ios::binary);
        while (In.read(Piece.data(), static_cast<std::streamsize>(Piece.size())) || In.gcount() > 0) {
          // Length is reset for every piece, because compress2 overwrites it with the packed size.
          uLongf Length = Packed.size();
          compress2(Packed.data(), &Length, reinterpret_cast<const Bytef*>(Piece.data()),
                    static_cast<uLong>(In.gcount()), 6);
          Out.write(reinterpret_cast<const char*>(Packed.data()), static_cast<std::streamsize>(Length));
        }
      }
    });
  } catch (const std::exception& E) {
    Times.Error = E.what();
  }
  // The session is freed whether or not a step threw.
  S->Free();
  return Times;
}

void BM_BackupAndRestore(benchmark::State& State) {
  for (auto _ : State) {
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("vantrel_bench_backup_" + std::to_string(::getpid()));
    // Removing before and after means each run starts on a fresh folder and leaves nothing behind.
    std::filesystem::remove_all(Dir);
    const BackupBenchTimes Times = RunBackupBench(Dir);
    std::filesystem::remove_all(Dir);
    if (!Times.Error.empty()) {
      State.SkipWithError(Times.Error.c_str());
      return;
    }
    State.counters["table_mb"] = static_cast<double>(Times.TableBytes) / (1024.0 * 1024.0);
    State.counters["backup_l0_s"] = Times.Backup0;
    State.counters["backup_l6_s"] = Times.Backup6;
    State.counters["restore_l0_s"] = Times.Restore0;
    State.counters["restore_l6_s"] = Times.Restore6;
    State.counters["file_copy_s"] = Times.Copy;
    State.counters["zlib6_s"] = Times.Zlib6;
    State.counters["backup_l0_to_copy"] = Times.Backup0 / Times.Copy;
    State.counters["backup_l6_to_zlib6"] = Times.Backup6 / Times.Zlib6;
  }
}

// One iteration is enough, since a single run takes seconds.
BENCHMARK(BM_BackupAndRestore)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
