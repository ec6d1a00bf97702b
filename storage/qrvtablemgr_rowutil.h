// Small pieces the table manager's row writes, row locks, constraint
// checks and verification share (storage/qrvtablemgr_rows.cpp, _locks.cpp,
// _checks.cpp, _verify.cpp):
// undo and parent-key scopes, the evaluation of a column expression with
// a current row, exact key searches and the table's primary-key index.
// Internal to those sources.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogobj.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvtable.h"
#include "engine/qrvrow.h"
#include "engine/qrvsession.h"
#include "foundation/qrverror.h"
#include "foundation/qrvlocktype.h"
#include "sql/qrvexpr.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvtablemgr.h"

namespace qrv::rowutil {

// The status line and the log line of Empty's constraint pass.
inline constexpr std::u16string_view CheckingConstraintsText = u"Checking constraints";
inline constexpr std::u16string_view EmptyErrorFormat =
    u"The empty could not complete due to an error with the row %s (%s)";
// The detail of 1006 when the parent rows of a child write cannot be
// released: the rows' numbers, the parent table's type name and name.
inline constexpr std::u16string_view KeyUnlockDetail = u"Cannot unlock a primary or unique key %s in the %s %s";

// How often a read that met changes by another process is started again
// before the change counts as corruption.
inline constexpr int32_t MaxChangeRetries = 8;

inline bool ExclusivelyLocked(const TQRVBaseTable& Table) { return (Table.LockState() & lsExclusiveLocked) != 0; }
inline bool InTransaction(const TQRVBaseTable& Table) { return (Table.ObjectState() & osInTransaction) != 0; }

// Undo of one row operation over the manager's whole file set; the
// large-object chains the operation released stay in use when it is
// undone. A flush of the operation that failed (a full disk, a file-size
// limit) left part of it on disk under a Writing mark: what the undo puts
// back is written at once, while the operation's locks still stand, so
// that the files are whole again and nobody is asked for a repair.
class TFileSetUndo {
 public:
  explicit TFileSetUndo(TQRVTableManager& Manager)
      : FManager(Manager), FReleasedChains(Manager.ReleasedBlobChainCount()) {
    if (!Manager.UndoRowWrites()) return;
    for (TQRVTableFileManager* File : Manager.FileSet()) FUndo.Add(File);
  }
  ~TFileSetUndo() {
    if (FCommitted) return;
    FManager.ForgetReleasedBlobChains(FReleasedChains);
    if (FUndo.Rollback()) FManager.RewriteAfterUndo();
  }
  TFileSetUndo(const TFileSetUndo&) = delete;
  TFileSetUndo& operator=(const TFileSetUndo&) = delete;
  void Commit() {
    FUndo.Commit();
    FCommitted = true;
  }

 private:
  TQRVTableManager& FManager;
  size_t FReleasedChains;
  bool FCommitted = false;
  TQRVTableFileUndo FUndo;
};

// The parent rows a child write locked: released when the scope ends
// (errors swallowed while another error passes), or by Release, which
// reports a failed release.
class TConstraintKeysScope {
 public:
  explicit TConstraintKeysScope(TQRVTableManager& Manager) : FManager(&Manager) {}
  ~TConstraintKeysScope() {
    if (FManager == nullptr) return;
    try {
      FManager->UnlockConstraintKeys();
    } catch (...) {
    }
  }
  TConstraintKeysScope(const TConstraintKeysScope&) = delete;
  TConstraintKeysScope& operator=(const TConstraintKeysScope&) = delete;
  void Release() {
    TQRVTableManager* Manager = FManager;
    FManager = nullptr;
    Manager->UnlockConstraintKeys();
  }

 private:
  TQRVTableManager* FManager;
};

// Runs Read (which gets a FoundChanges flag) again while it reports
// changes by another process: the caches are fresh by then.
template <class TRead>
bool RetryOnChanges(TRead&& Read) {
  for (int32_t Attempt = 0; Attempt < MaxChangeRetries; ++Attempt) {
    bool FoundChanges = false;
    const bool Result = Read(FoundChanges);
    if (!FoundChanges) return Result;
  }
  return false;
}

// Places Navigator on the first entry equal to Key; False when none.
inline bool SeekKey(TQRVIndexNavigator& Navigator, TQRVKeyValues& Key) {
  return RetryOnChanges([&](bool& FoundChanges) { return Navigator.Search(Key, 0, false, FoundChanges) == 0; });
}

// The row's "__RowID" (its first value); 0 while NULL.
inline int32_t RowIDOf(TQRVRowValues& RowValues) {
  TQRVValue* Value = RowValues.Items(0);
  return Value == nullptr || Value->GetNull() ? 0 : Value->AsInteger();
}

// In maintenance only new columns of a rebuild get values.
inline bool RebuildsNewColumn(const TQRVBaseTable& Table, const TQRVColumn& Column) {
  return Table.AlterState().Contains(asRebuildRows) && Column.OldPosition() == -1;
}

// Position of the primary-key index (declared or hidden), -1 when none.
inline int32_t PrimaryKeyIndexNumber(TQRVBaseTable& Table) {
  TQRVIndexes& Indexes = Table.Indexes();
  for (int32_t I = 0; I < Indexes.Count(); ++I)
    if (Indexes.GetIndex(I)->IndexType() == itPrimaryKey) return I;
  return -1;
}

// Whether Column is one of the primary key's columns.
inline bool InPrimaryKey(TQRVBaseTable& Table, TQRVColumn& Column) {
  const int32_t Index = PrimaryKeyIndexNumber(Table);
  if (Index < 0) return false;
  TQRVIndexColumns& Columns = Table.Indexes().GetIndex(Index)->IndexColumns();
  for (int32_t I = 0; I < Columns.Count(); ++I)
    if (Columns.GetIndexColumn(I)->SourceColumn() == &Column) return true;
  return false;
}

// A new evaluator context over the manager's own, with RowValues as the
// current row of its table, for the life of the scope.
class TRowContextScope {
 public:
  TRowContextScope(TQRVTableManager& Manager, TQRVRowValues& RowValues)
      : FScope(*Manager.Evaluator(), Template(Manager, RowValues)) {}

 private:
  static TQRVEvaluatorContext Template(TQRVTableManager& Manager, TQRVRowValues& RowValues) {
    TQRVEvaluatorContext Result;
    Result.Assign(Manager.Context());
    Result.SetCurrentTable(Manager.VirtualTable());
    Result.SetCurrentRowValues(&RowValues);
    return Result;
  }
  TQRVEvaluatorContextScope FScope;
};

// Evaluates a compiled column or check expression in the current context
// and answers the result value (owned by the expression's root token).
inline TQRVValue& EvaluateExpr(TQRVTableManager& Manager, TQRVCompiledExpr* Expr) {
  TQRVExprToken* Tokens = Expr != nullptr ? Expr->Tokens() : nullptr;
  if (Tokens == nullptr) throw EQRVException(700, u"The expression cannot be evaluated", 1, 1);
  Manager.Evaluator()->Evaluate(Tokens);
  if (Tokens->Value() == nullptr) throw EQRVException(700, u"The expression cannot be evaluated", 1, 1);
  return *Tokens->Value();
}

// The row file's navigator on the stored row RowNumber; a row deleted (or
// its number reused, when the caller knows the version) is 1007.
inline void PlaceOnStoredRow(TQRVTableManager& Manager, int32_t RowNumber, int32_t RowVersion) {
  if (!Manager.GotoRowNumber(RowNumber)) Manager.RaiseRowDeleted();
  const TQRVRowsetRow* Row = Manager.RowsetNavigator()->Row();
  if (Row->Status() == TQRVRowsetRow::rsDeleted || (RowVersion != 0 && Row->Version() != RowVersion))
    Manager.RaiseRowDeleted();
}

// After a row change: under the write lock, unless the table is held
// exclusively, the manager's Write with the session's FlushWrites. The
// write lock goes with the operation's transaction lock, in one request
// where the two ranges allow it.
inline void WriteChange(TQRVTableManager& Manager, TQRVObjectLockGuard& Transaction) {
  Transaction.TakeAlong(ltWrite);
  if (!ExclusivelyLocked(*Manager.Table())) Manager.Write(Manager.SessionManager()->FlushWrites());
}

}  // namespace qrv::rowutil
