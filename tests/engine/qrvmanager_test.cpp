/*
 * Tests the statement, procedure, script and database managers through small subclasses whose
 * overrides return fixed values. The database subclass puts each cursor and manager it makes into
 * its own handle tables. Each of those objects writes its kind into a shared TLog when destroyed,
 * so the tests can see what Close frees and in which order. Other tests check the starting want
 * flags, the parameter lists chosen by CreateParamValues, and the capacities of the handle tables.
 */
#include "engine/qrvmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvstring.h"

namespace qrv {
namespace {

// Every object records its kind in the shared log when it is freed.
using TLog = std::vector<std::string>;

class TLoggedCursor : public test::TTestCursor {
 public:
  TLoggedCursor(TLog& Log) : TTestCursor(u"c", csUnicode, false, false), FLog(Log) {}
  ~TLoggedCursor() override { FLog.push_back("cursor"); }

 private:
  // FLog is a reference, so the log must outlive every cursor that holds it.
  TLog& FLog;
};

class TScriptedStatement : public TQRVStatementManager {
 public:
  explicit TScriptedStatement(TLog* Log = nullptr) : FLog(Log) {}
  // The log pointer is optional; a statement made without one records nothing when freed.
  ~TScriptedStatement() override {
    if (FLog) FLog->push_back("statement");
  }
  int32_t ParamCreations = 0;
  // Counts its calls, so a test can show that creating a statement builds the parameter list
  // exactly once.
  std::unique_ptr<TQRVParamValues> CreateParamValues() override {
    ++ParamCreations;
    return Create<TQRVParamValues>(csUnicode);
  }
  bool GetLiveResult() override { return false; }
  std::u16string GetExecutionPlan() override { return u""; }
  int32_t GetAffectedRowCount() override { return 0; }
  uint32_t GetElapsedTime() override { return 0; }
  bool GetStmtResult() override { return false; }
  TQRVCursor* Execute() override { return nullptr; }

 private:
  TLog* FLog;
};

class TScriptedProcedure : public TQRVProcedureManager {
 public:
  explicit TScriptedProcedure(TLog* Log = nullptr) : FLog(Log) {}
  ~TScriptedProcedure() override {
    if (FLog) FLog->push_back("procedure");
  }
  // Referenced ANSI values, unlike the other managers, so the test can see this subclass's choice
  // reach ParamValues.
  std::unique_ptr<TQRVParamValues> CreateParamValues() override { return Create<TQRVReferencedParamValues>(csAnsi); }
  uint32_t GetElapsedTime() override { return 0; }
  TQRVCursor* Execute() override { return nullptr; }

 private:
  TLog* FLog;
};

class TScriptedScript : public TQRVScriptManager {
 public:
  explicit TScriptedScript(TLog* Log = nullptr) : FLog(Log) {}
  ~TScriptedScript() override {
    if (FLog) FLog->push_back("script");
  }
  std::unique_ptr<TQRVParamValues> CreateParamValues() override { return Create<TQRVParamValues>(csUnicode); }
  uint32_t GetElapsedTime() override { return 0; }
  TQRVCursor* Execute() override { return nullptr; }
  bool SetBreakpoint(int32_t) override { return true; }
  bool BreakpointSet(int32_t) override { return false; }
  bool RemoveBreakpoint(int32_t) override { return true; }
  void Debug() override {}
  TQRVCursor* GetDebugCursor() override { return nullptr; }
  void Pause() override {}
  void StepOver() override {}
  void StepInto() override {}
  void Resume() override {}
  void Stop() override {}
  void GetVariableNames(TQRVStringsList&) override {}
  // Echoes the requested name into otherwise default data.
  TQRVVariableData GetVariableData(std::u16string_view VariableName) override {
    TQRVVariableData Data;
    Data.Name = VariableName;
    return Data;
  }

 private:
  TLog* FLog;
};

// Opens tables and prepares statements into its own tables.
class TScriptedDatabase : public TQRVDatabaseManager {
 public:
  explicit TScriptedDatabase(TLog& Log) : FLog(Log) {}
  TQRVCursor* OpenTable(std::u16string_view, std::u16string_view, bool, bool) override {
    // Each cursor is added to Cursors() as it is made, so Close can find and free it. The table
    // assigns handles, 1 for the first.
    auto* Cursor = new TLoggedCursor(FLog);
    Cursors().AddObject(Cursor);
    return Cursor;
  }
  TQRVStatementManager* PrepareStatement(std::u16string_view) override {
    // The table is what later frees the statement, as Close shows, so release gives up the
    // unique_ptr's ownership.
    auto Statement = Create<TScriptedStatement>(&FLog);
    StatementManagers().AddObject(Statement.get());
    return Statement.release();
  }
  TQRVProcedureManager* PrepareProcedure(std::u16string_view) override {
    auto Procedure = Create<TScriptedProcedure>(&FLog);
    ProcedureManagers().AddObject(Procedure.get());
    return Procedure.release();
  }
  TQRVScriptManager* PrepareScript(std::u16string_view) override {
    auto Script = Create<TScriptedScript>(&FLog);
    ScriptManagers().AddObject(Script.get());
    return Script.release();
  }
  void StartTransaction(const std::vector<std::u16string>&, int32_t) override {}
  void Commit(bool, bool) override {}
  void Rollback() override {}

 private:
  TLog& FLog;
};

TEST(Managers, StartWithTheirWantFlagsAndParameterLists) {
  auto Statement = Create<TScriptedStatement>();
  // Creating a statement calls CreateParamValues once and leaves an empty list. WantLiveResult
  // starts true and the other flags false.
  EXPECT_EQ(Statement->ParamCreations, 1);
  EXPECT_EQ(Statement->ParamValues().Count(), 0);
  EXPECT_TRUE(Statement->WantLiveResult());
  EXPECT_FALSE(Statement->WantConstrained());
  EXPECT_FALSE(Statement->WantExecutionPlan());
  EXPECT_FALSE(Statement->WantProgress());
  EXPECT_FALSE(Statement->WantStatusMessages());
  EXPECT_FALSE(Statement->WantLogMessages());

  auto Procedure = Create<TScriptedProcedure>();
  EXPECT_FALSE(Procedure->ParamValues().OwnsValues());  // the subclass chose the kind
  EXPECT_FALSE(Procedure->WantProgress());
  EXPECT_FALSE(Procedure->WantStatusMessages());
  EXPECT_FALSE(Procedure->WantLogMessages());

  auto Script = Create<TScriptedScript>();
  EXPECT_FALSE(Script->WantProgress());
  EXPECT_FALSE(Script->WantStatusMessages());
  EXPECT_FALSE(Script->WantLogMessages());
  EXPECT_FALSE(Script->WantDebug());
  EXPECT_FALSE(Script->WantDebugExceptions());
  Script->SetWantDebug(true);
  EXPECT_TRUE(Script->WantDebug());
  EXPECT_EQ(Script->GetVariableData(u"x").Name, u"x");
}

TEST(Managers, DatabaseHandleTablesHaveTheirCapacities) {
  TLog Log;
  TScriptedDatabase Database(Log);
  struct Case {
    TQRVHandleObjects& Table;
    int32_t Capacity;
  };
  // Cursors take 4096 handles, statements and scripts 2048, and procedures 1024; none of the
  // tables holds lockable objects.
  for (const Case& C : {Case{Database.Cursors(), 4096}, Case{Database.StatementManagers(), 2048},
                        Case{Database.ProcedureManagers(), 1024}, Case{Database.ScriptManagers(), 2048}}) {
    EXPECT_EQ(C.Table.MaximumSize(), C.Capacity);
    EXPECT_FALSE(C.Table.LockableObjects());
  }
  EXPECT_EQ(Database.OpenTable(u"", u"t", false, false)->Handle(), 1);
}

TEST(Managers, CloseFreesEverythingTheDatabaseHolds) {
  TLog Log;
  TScriptedDatabase Database(Log);
  EXPECT_FALSE(Database.Opened());
  Database.Open(ltShared);
  EXPECT_TRUE(Database.Opened());
  Database.OpenTable(u"", u"a", false, false);
  Database.OpenTable(u"", u"b", true, false);
  Database.PrepareStatement(u"SELECT 1");
  Database.PrepareProcedure(u"p");
  Database.PrepareScript(u"BEGIN END");
  // Close frees scripts, then procedures, then statements, then both cursors, and empties every
  // table.
  Database.Close(false);
  EXPECT_FALSE(Database.Opened());
  EXPECT_EQ(Log, (TLog{"script", "procedure", "statement", "cursor", "cursor"}));
  EXPECT_FALSE(Database.Cursors().ObjectExists(1));
  EXPECT_FALSE(Database.Cursors().ObjectExists(2));
  EXPECT_FALSE(Database.StatementManagers().ObjectExists(1));

  // Reopened, what it then holds goes when it is destroyed.
  Database.Open(ltExclusive);
  Database.PrepareStatement(u"SELECT 2");
  Log.clear();
}

}  // namespace
}  // namespace qrv
