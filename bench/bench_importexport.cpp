// Export and import of 100,000 rows in both file formats through an
// indexed cursor of a fresh database (ANSI, files on disk), and
// SQLite beside them inserting the same values through one prepared
// INSERT in one transaction. Each figure is rows per second.
//
// Table: (ID INTEGER primary key, Name VARCHAR(30), Born DATE, Amount
// FLOAT, Ok BOOLEAN); row n is (n, "Name n", 2000-01-01 + n mod 10000
// days, n / 4, n odd).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "execution/qrvimportexport.h"
#include "execution/qrvindexedcursor.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvgenround_sqlite.h"
#include "platform/qrvplatform_text.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace {

using namespace qrv;

// Every figure counts this many rows per iteration, and the generated rows run from 1 to RowCount,
// so an import of them leaves exactly this many rows in the table.
constexpr int32_t RowCount = 100000;

// One generated row in plain C++ types, used both for the delimited text and for SQLite's bound
// values so that both sides store the same data; Born already holds the date as text.
struct TBenchRow {
  int32_t ID = 0;
  std::string Name;
  std::string Born;
  double Amount = 0;
  bool Ok = false;
};

// Builds row N the same way on every call: N = 7 gives ID 7, Name "Name 7", Born 2000-01-01 plus 7
// days, Amount 1.75 and Ok true.
TBenchRow MakeRow(int32_t N) {
  // The first day's number is parsed once, on the first call, through the lambda-initialised
  // static.
  static const int32_t FirstDay = [] {
    int32_t Day = 0;
    TryTextToDate(u"2000-01-01", Day);
    return Day;
  }();
  TBenchRow Row;
  Row.ID = N;
  Row.Name = "Name " + std::to_string(N);
  // N mod 10000 keeps every date within 10,000 days of the first one, so N = 10000 falls back onto
  // the first day itself.
  Row.Born = platform::Utf16ToUtf8(DateToText(FirstDay + N % 10000));
  Row.Amount = N / 4.0;
  Row.Ok = N % 2 == 1;
  return Row;
}

// The rows as a delimited file with a header line, the way the import
// statement's defaults read it.
std::string DelimitedRows() {
  // The header names the columns in table order, and every line ends in CR LF.
  std::string Text = "ID,Name,Born,Amount,Ok\r\n";
  for (int32_t N = 1; N <= RowCount; ++N) {
    const TBenchRow Row = MakeRow(N);
    // Name is quoted, Amount is written with '.' as separator, and Ok is written as TRUE or FALSE,
    // the same true and false texts that Import passes.
    Text += std::to_string(Row.ID) + ",\"" + Row.Name + "\"," + Row.Born + "," +
            platform::Utf16ToUtf8(FloatToExactText(Row.Amount, u'.')) + "," + (Row.Ok ? "TRUE" : "FALSE") + "\r\n";
  }
  return Text;
}

// One database with the table and an indexed cursor on it.
class TBenchTable {
 public:
  // The fixture lives at "vantrel" inside Dir; the table is created from the spec and an indexed
  // cursor is opened on it, which FCursor then owns.
  explicit TBenchTable(const std::filesystem::path& Dir)
      : FDir(Dir), FFixture(platform::Utf8ToUtf16((Dir / "vantrel").string())) {
    test::TableSpec Spec;
    Spec.Name = u"Bench";
    Spec.Integer(u"ID").Required = true;
    Spec.VarChar(u"Name", 30);
    Spec.AddColumn(u"Born", dtDate, 0, 0);
    Spec.AddColumn(u"Amount", dtFloat, 0, 0);
    Spec.AddColumn(u"Ok", dtBoolean, 0, 0);
    Spec.Key(ctPrimaryKey, u"BenchPK", {u"ID"});
    TQRVBaseTable* Table = test::CreateTable(FFixture, Spec);
    FCursor.reset(static_cast<TQRVLocalCursor*>(
        CreateLocalTableCursor(test::OpenTable(FFixture, *Table), u"Bench", false, false, true)));
  }
  ~TBenchTable() {
    // The cursor is released before the fixture closes its tables, because it was opened on one of
    // them.
    FCursor.reset();
    test::CloseTables(FFixture);
  }

  TQRVLocalCursor& Cursor() { return *FCursor; }
  std::unique_ptr<TQRVFileStream> NewFile(const std::string& Name) {
    return FFixture.Files()->CreateFile(platform::Utf8ToUtf16((FDir / Name).string()), false, false, false);
  }
  // Writes the rows through the cursor into a newly created file, using ANSI text, comma, double
  // quote and the same date, time, decimal and boolean texts as Import, and returns the cursor's
  // result.
  bool Export(const std::string& FileName, int32_t Format) {
    auto File = NewFile(FileName);
    return FCursor->ExportTo(*File, {}, Format, ieAnsi, u',', u'"', u"yyyy-mm-dd", u"hh:mm:ss.zzz", u"AM", u"PM",
                             u'.', u"TRUE", u"FALSE", true, -1);
  }
  // Opens the existing file and reads it into the table with the same delimiters and formats as
  // Export, so a file that Export wrote reads back.
  bool Import(const std::string& FileName, int32_t Format) {
    auto File = FFixture.Files()->OpenFile(platform::Utf8ToUtf16((FDir / FileName).string()), false, true, false);
    return FCursor->ImportFrom(*File, {}, Format, ieDefault, u',', u'"', u"yyyy-mm-dd", u"hh:mm:ss.zzz", u"AM",
                               u"PM", u'.', u"TRUE", u"FALSE", true, -1);
  }
  // Fills the table from the generated rows.
  void Fill() {
    // The whole text is built in memory and then written in one call.
    const std::string Text = DelimitedRows();
    std::FILE* Out = std::fopen((FDir / "rows.txt").string().c_str(), "wb");
    std::fwrite(Text.data(), 1, Text.size(), Out);
    std::fclose(Out);
    Import("rows.txt", ifDelimited);
  }

 private:
  std::filesystem::path FDir;
  test::StorageFixture FFixture;
  std::unique_ptr<TQRVLocalCursor> FCursor;
};

void SetRowsPerSecond(benchmark::State& State) {
  // kIsIterationInvariantRate multiplies RowCount by the number of iterations and divides by the
  // elapsed time, which gives rows per second.
  State.counters["rows/s"] = benchmark::Counter(RowCount, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Export(benchmark::State& State) {
  const int32_t Format = static_cast<int32_t>(State.range(0));
  test::GenRoundTempDir Dir("vantrel_bench_export_");
  TBenchTable Table(Dir.Path);
  // The table is filled once, outside the timed loop, and each iteration then only exports,
  // overwriting out.txt.
  Table.Fill();
  for (auto _ : State)
    if (!Table.Export("out.txt", Format)) State.SkipWithError("export stopped");
  SetRowsPerSecond(State);
}

void BM_Import(benchmark::State& State) {
  const int32_t Format = static_cast<int32_t>(State.range(0));
  test::GenRoundTempDir Dir("vantrel_bench_import_");
  TBenchTable Table(Dir.Path);
  Table.Fill();
  Table.Export("in.txt", Format);
  for (auto _ : State) {
    State.PauseTiming();
    // Emptying the table is left out of the timing; without it, each import would meet IDs that
    // are already in the primary key.
    Table.Cursor().Empty(false);
    State.ResumeTiming();
    if (!Table.Import("in.txt", Format)) State.SkipWithError("import stopped");
  }
  // After the last iteration the table must again hold exactly RowCount rows.
  if (Table.Cursor().RowCount() != RowCount) State.SkipWithError("rows missing after the import");
  SetRowsPerSecond(State);
}

void BM_SQLiteInsert(benchmark::State& State) {
  test::GenRoundTempDir Dir("vantrel_bench_sqlite_insert_");
  std::vector<TBenchRow> Rows;
  // All rows are built up front, so only binding and stepping are timed.
  for (int32_t N = 1; N <= RowCount; ++N) Rows.push_back(MakeRow(N));
  int32_t Run = 0;
  for (auto _ : State) {
    State.PauseTiming();
    sqlite3* Db = nullptr;
    sqlite3_stmt* Insert = nullptr;
    // Each iteration opens a new file numbered by Run, so no insert ever meets rows from an
    // earlier iteration; opening and preparing stay untimed.
    sqlite3_open((Dir.Path / ("insert" + std::to_string(++Run) + ".db")).string().c_str(), &Db);
    sqlite3_exec(Db,
                 "CREATE TABLE Bench (ID INTEGER PRIMARY KEY, Name VARCHAR(30), Born DATE, Amount FLOAT, "
                 "Ok BOOLEAN)",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(Db, "INSERT INTO Bench VALUES (?, ?, ?, ?, ?)", -1, &Insert, nullptr);
    State.ResumeTiming();
    // One transaction wraps all the inserts, and its commit is timed.
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    for (const TBenchRow& Row : Rows) {
      sqlite3_bind_int(Insert, 1, Row.ID);
      // SQLITE_STATIC is valid here because Rows outlives every step that reads these bindings.
      sqlite3_bind_text(Insert, 2, Row.Name.data(), static_cast<int>(Row.Name.size()), SQLITE_STATIC);
      sqlite3_bind_text(Insert, 3, Row.Born.data(), static_cast<int>(Row.Born.size()), SQLITE_STATIC);
      sqlite3_bind_double(Insert, 4, Row.Amount);
      sqlite3_bind_int(Insert, 5, Row.Ok ? 1 : 0);
      if (sqlite3_step(Insert) != SQLITE_DONE) State.SkipWithError(sqlite3_errmsg(Db));
      // The reset lets the same prepared statement run again with the next row's bindings.
      sqlite3_reset(Insert);
    }
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    State.PauseTiming();
    sqlite3_finalize(Insert);
    sqlite3_close(Db);
    State.ResumeTiming();
  }
  SetRowsPerSecond(State);
}

// Each benchmark is registered once per file format, with ArgName labelling the argument, and runs
// three iterations.
BENCHMARK(BM_Export)->ArgName("tagged")->Arg(ifDelimited)->Arg(ifTagged)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->ArgName("tagged")->Arg(ifDelimited)->Arg(ifTagged)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteInsert)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
