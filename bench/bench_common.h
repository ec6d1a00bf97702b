// What the engine benchmarks share: a local session on a fresh folder,
// the column and primary-key set-up of a table being created, SQLite's
// side of a SELECT (its row count, and the timed loop), and seconds taken.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocalsession.h"

namespace qrv::bench {

inline double SecondsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// An engine whose configuration lives in Dir/cfg, and a session on it,
// which the caller opens and logs in as the administrator.
struct BenchSession {
  std::unique_ptr<TQRVEngineManager> Engine;
  TQRVLocalSessionManager* Session = nullptr;
};

inline BenchSession CreateBenchSession(const std::filesystem::path& Dir) {
  std::filesystem::create_directories(Dir / "cfg");
  BenchSession Result;
  Result.Engine = Create<TQRVEngineManager>();
  Result.Engine->Settings()->SetConfigPath(platform::Utf8ToUtf16((Dir / "cfg").string()));
  Result.Session = CreateSessionManager<TQRVLocalSessionManager>(Result.Engine.get(), false, true);
  return Result;
}

inline void LoginBenchSession(TQRVLocalSessionManager& Session, const char16_t* Description) {
  Session.Open(u"bench:1", u"Bench", Description);
  Session.Login(u"Administrator", u"KTVPrimary");
}

inline void AddColumn(TQRVBaseTable& Table, const std::u16string& Name, int32_t DataType, int32_t Length) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Columns().GetNewObject();
  auto* Column = static_cast<TQRVColumn*>(Obj.get());
  Column->SetName(Name);
  Column->SetDataType(DataType);
  Column->SetSubType(0);
  Column->SetLength(Length);
  Column->SetOldPosition(-1);
  Table.Columns().Add(std::move(Obj));
}

// A primary key "PK" on one column, with its enforcing index, then the
// table compiled and validated as EndCreateTable expects it.
inline void AddPrimaryKeyAndValidate(TQRVBaseTable& T, const char16_t* ColumnName) {
  T.RemoveSystemConstraint(false);
  auto* KeyColumnObj = static_cast<TQRVColumn*>(T.Columns().FindByName(ColumnName, true));
  std::unique_ptr<TQRVConfigObject> KeyObj = T.Constraints().GetNewObject();
  auto* Key = static_cast<TQRVConstraint*>(KeyObj.get());
  Key->SetName(u"PK");
  Key->SetConstraintType(ctPrimaryKey);
  std::unique_ptr<TQRVConfigObject> KeyColumn = Key->ConstraintColumns()->GetNewObject();
  static_cast<TQRVConstraintColumn*>(KeyColumn.get())->SetColumn(KeyColumnObj);
  Key->ConstraintColumns()->Add(std::move(KeyColumn));
  T.Constraints().Add(std::move(KeyObj));
  std::unique_ptr<TQRVConfigObject> IndexObj = T.Indexes().GetNewObject();
  auto* Index = static_cast<TQRVIndex*>(IndexObj.get());
  Index->SetName(u"PK");
  Index->SetIndexType(itPrimaryKey);
  Index->SetOwnerConstraint(Key);
  std::unique_ptr<TQRVConfigObject> IndexColumn = Index->IndexColumns().GetNewObject();
  static_cast<TQRVIndexColumn*>(IndexColumn.get())->SetSourceColumn(KeyColumnObj);
  Index->IndexColumns().Add(std::move(IndexColumn));
  T.Indexes().Add(std::move(IndexObj));
  Key->SetEnforcingIndex(Index);
  T.Compile();
  T.Decompile();
  T.CheckForPrimaryKeyConstraint();
  T.Validate();
}

inline int64_t SQLiteCountRows(sqlite3* Db, const std::string& Text) {
  sqlite3_stmt* Select = nullptr;
  sqlite3_prepare_v2(Db, Text.c_str(), -1, &Select, nullptr);
  int64_t Count = 0;
  while (sqlite3_step(Select) == SQLITE_ROW) ++Count;
  sqlite3_finalize(Select);
  return Count;
}

// SQLite's side of a SELECT benchmark: the statement prepared once and
// stepped to its end in each iteration.
inline void RunSQLiteSelect(benchmark::State& State, sqlite3* Db, const std::string& Text) {
  sqlite3_stmt* Select = nullptr;
  sqlite3_prepare_v2(Db, Text.c_str(), -1, &Select, nullptr);
  int64_t Rows = 0;
  for (auto _ : State) {
    Rows = 0;
    while (sqlite3_step(Select) == SQLITE_ROW) ++Rows;
    sqlite3_reset(Select);
  }
  sqlite3_finalize(Select);
  State.counters["rows"] = static_cast<double>(Rows);
}

}  // namespace qrv::bench
