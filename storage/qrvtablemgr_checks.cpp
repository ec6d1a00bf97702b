// Constraint checks of the table manager: NOT NULL columns, primary and
// unique keys, foreign keys in both directions, check constraints, the
// parent-row locks of a child write and the table-wide constraint pass.
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvrowlock.h"
#include "engine/qrvsession.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgr_rowutil.h"

namespace qrv {

using rowutil::ExclusivelyLocked;
using rowutil::InTransaction;

namespace {

int32_t IndexNumberOf(TQRVConstraint& Constraint) { return Constraint.EnforcingIndex()->Position(); }

// Whether the index entry of row RowNumber met by a key search stands for
// a live row that carries Key: an index under verification may hold
// entries of deleted rows, or stale ones of rows whose key is another.
bool RowCarriesKey(TQRVTableManager& Manager, int32_t RowNumber, TQRVKeyValues& Key, int32_t IndexNumber) {
  // Row numbers run from 1 to LastNumber, so an entry that points outside that range, as over a
  // damaged index, counts as carrying no key and is never read. With LastNumber 10, an entry for
  // row 12 gives false.
  TQRVRowsetManager& Rows = *Manager.GetRowsetManager();
  if (RowNumber < 1 || RowNumber > Rows.LastNumber()) return false;
  TQRVBufferHold<TQRVRowsetRow> Hold(Rows, Rows.GetRow(RowNumber, false, ReadDirectionNone, 1));
  // An entry left behind by a deleted row never stands for a live key.
  if (Hold->Status() == TQRVRowsetRow::rsDeleted) return false;
  std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(&Rows);
  Values->SetRow(Hold.Get());
  // Hold was declared first, so it is destroyed last. The values are therefore unbound before the
  // row buffer it holds goes.
  TQRVFinally Unbind([&Values] { Values->SetRow(nullptr); });
  // The index behind the key values of IndexNumber, so that the rebuilt key compares with that
  // index's collations and directions.
  TQRVIndex& Index = *Manager.KeyValues(IndexNumber)->OwnerIndex();
  // Compared as the index compares (its collations and directions), over
  // the row's own values, which the key only borrows.
  std::unique_ptr<TQRVIndexKeyValues> Stored =
      Create<TQRVIndexKeyValues>(Manager.GetIndexManager()->GetKeyCharacterSet(), Index);
  // Each index column is mapped to its source column's position in the row, so the stored key is
  // built in index column order and its parts line up with Key.
  TQRVIndexColumns& Columns = Index.IndexColumns();
  for (int32_t I = 0; I < Columns.Count(); ++I)
    Stored->Add(Values->Items(Columns.GetIndexColumn(I)->SourceColumn()->Position()));
  const bool Same = Stored->Compare(Key, 0, false) == 0;
  // Stored only borrows the row's values, so it is emptied while they are still bound.
  Stored->DeleteAll();
  return Same;
}

// The parent key a foreign key's lock held on row RowNumber of the
// parent, for a message; the row number when it cannot be read.
std::u16string ParentKeyText(TQRVTableManager& Parent, TQRVConstraint& ForeignKey, int32_t RowNumber) {
  // Any failure while reading the parent row or building its key ends in the catch below, so
  // building the message never throws past the caller.
  try {
    // The index of the parent's primary or unique key that the foreign key targets. Its key-value
    // slot is reused here and emptied again before return.
    const int32_t KeyIndex = IndexNumberOf(*ForeignKey.TargetTableConstraint());
    std::unique_ptr<TQRVRowsetRow> Row = Parent.CreateNewRow();
    TQRVTableReadScope Scope(Parent);
    // A row that can no longer be read, such as one deleted since it was locked, is named by its
    // number.
    if (!Parent.ReadRowByNumber(RowNumber, *Row)) return IntToText(RowNumber);
    std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(Parent.GetRowsetManager());
    Values->SetRow(Row.get());
    Parent.BuildKeyValues(*Values, KeyIndex, false);
    const std::u16string Text = KeyValuesToText(*Parent.KeyValues(KeyIndex));
    // The key must not go on borrowing values that are about to go.
    Parent.KeyValues(KeyIndex)->DeleteAll();
    Values->SetRow(nullptr);
    return Text;
  } catch (...) {
    return IntToText(RowNumber);
  }
}

}  // namespace

// --- Raisers ---

void TQRVTableManager::RaiseNotNull(TQRVColumn& Column) {
  // A column with its own error message raises that message and its own code instead of the
  // standard 1004 text.
  if (!Column.ErrorMessage().empty()) throw EQRVException(Column.ErrorCode(), Column.ErrorMessage());
  throw EQRVException(1004, FormatMsg(Msg1004NotNull, {Column.TypeName(), Column.Name(), FTable->TypeName(),
                                                       FTable->Name()}));
}

// Raised when a table that a constraint check must read is not open. The detail always names a
// constraint check.
void TQRVTableManager::RaiseNotOpen(TQRVBaseTable& OtherTable) {
  throw EQRVException(402, FormatMsg(Msg402MustBeOpen, {OtherTable.TypeName(), OtherTable.Name(),
                                                        std::u16string(Detail402CheckConstraint)}));
}

void TQRVTableManager::RaiseConstraintViolation(TQRVConstraint& Constraint, const std::u16string& Detail) {
  // As with NOT NULL, a constraint's own message and code replace the standard 1004 text.
  if (!Constraint.ErrorMessage().empty()) throw EQRVException(Constraint.ErrorCode(), Constraint.ErrorMessage());
  throw EQRVException(1004, FormatMsg(Msg1004Violated, {Constraint.ConstraintTypeName(), Constraint.Name(), FTable->TypeName(),
                                                        FTable->Name(), Detail}));
}

// Failing to lock a parent row always raises the standard 1005 text. A constraint's own message is
// not used here.
void TQRVTableManager::RaiseKeyLockError(TQRVConstraint& Constraint, const std::u16string& Detail) {
  throw EQRVException(1005, FormatMsg(Msg1005Violated, {Constraint.ConstraintTypeName(), Constraint.Name(), FTable->TypeName(),
                                                        FTable->Name(), Detail}));
}

// Failing to release parent-row locks always raises the standard 1006 text.
void TQRVTableManager::RaiseKeyUnlockError(TQRVConstraint& Constraint, const std::u16string& Detail) {
  throw EQRVException(1006, FormatMsg(Msg1006Violated, {Constraint.ConstraintTypeName(), Constraint.Name(), FTable->TypeName(),
                                                        FTable->Name(), Detail}));
}

// --- Key searches and parent-row locks ---

bool TQRVTableManager::KeyExists(TQRVKeyValues& KeyValues, int32_t IndexNumber, int32_t ExcludeRowNumber) {
  TQRVIndexNavigator& Navigator = *IndexNavigator(IndexNumber);
  // When the seek finds no matching entry, the key is absent.
  if (!rowutil::SeekKey(Navigator, KeyValues)) return false;
  // ExcludeRowNumber 0 is used for inserts, updates and parent lookups. There the first matching
  // entry counts, with no check of its row.
  if (ExcludeRowNumber == 0) return true;
  // A row checked in place (verify, repair) meets its own entry, entries
  // of rows a repair has just deleted in place and, over a damaged index,
  // stale entries: only a live row that carries the key counts, or a
  // stale entry would delete a valid row as a duplicate.
  for (;;) {
    // The loop walks forward over entries with an equal key. Example: key A has entries for row 5
    // (the row checked, excluded) and row 9 (deleted). Row 5 is skipped, row 9 fails
    // RowCarriesKey, and the next key B differs, so the result is false.
    const int32_t Found = Navigator.GetRowNumber();
    if (Found != ExcludeRowNumber && RowCarriesKey(*this, Found, KeyValues, IndexNumber)) return true;
    bool FoundChanges = false;
    // The walk ends as not found at the end of the index, or when the navigator reports changes.
    if (!Navigator.Next(FoundChanges) || FoundChanges) return false;
    if (Navigator.Key().Compare(KeyValues, 0, false) != 0) return false;
  }
}

bool TQRVTableManager::KeyValuesEqual(TQRVKeyValues& KeyValuesA, int32_t IndexNumberB) {
  // Compared the way the index compares, against the key values last built for index IndexNumberB.
  return KeyValuesA.Compare(*KeyValues(IndexNumberB), 0, false) == 0;
}

// Locks the parent row that IndexNavigator(IndexNumber) stands on. KeyExists must have positioned
// it on the matching entry just before.
bool TQRVTableManager::LockKeyRow(int32_t IndexNumber) {
  // Under a table-wide exclusive or transaction lock, no row lock is needed.
  if (FTable->LockState() & (lsExclusiveLocked | lsTransactionLocked)) return true;
  const int32_t RowNumber = IndexNavigator(IndexNumber)->GetRowNumber();
  // A row this manager already locks, or one the transaction already locks, is not recorded.
  // UnlockKeyRows therefore never releases a lock it did not take.
  if (FRowLocks->Find(RowNumber)) return true;
  if (InTransaction(*FTable) && FTransactionRowLocks->Find(RowNumber)) return true;
  // A failed lock returns false, and the caller raises 1005 naming the key.
  if (!LockRowNumber(this, RowNumber, true)) return false;
  // Recorded so that UnlockKeyRows releases exactly the rows locked for constraint checks.
  FConstraintRowLocks->Add(this, RowNumber, true);
  return true;
}

bool TQRVTableManager::UnlockKeyRows() {
  // No list means no constraint lock was ever taken.
  if (!FConstraintRowLocks) return true;
  // Under an exclusive table lock, the list is forgotten without releasing each row one by one.
  if (ExclusivelyLocked(*FTable)) {
    FConstraintRowLocks->RemoveAll();
    return true;
  }
  // The list is emptied on every exit, even if an unlock throws, so no row is released twice
  // later.
  TQRVFinally Forget([this] { FConstraintRowLocks->RemoveAll(); });
  bool Result = true;
  int32_t RowNumber = 0;
  // Every recorded row is tried, even after one fails. The result is false when any unlock failed.
  while (FConstraintRowLocks->FindNext(RowNumber))
    if (!UnlockRowNumber(RowNumber)) Result = false;
  return Result;
}

// Releases the parent-row locks that this table's foreign keys took. It releases every constraint
// lock of each parent's manager, not just those taken for this table.
void TQRVTableManager::UnlockConstraintKeys() {
  TQRVConstraints& Constraints = FTable->Constraints();
  for (int32_t I = 0; I < Constraints.Count(); ++I) {
    TQRVConstraint* Constraint = Constraints.GetConstraint(I);
    if (Constraint->ConstraintType() != ctForeignKey) continue;
    TQRVBaseTable* Parent = Constraint->PeekTargetTable();
    if (Parent == nullptr) continue;
    auto* Manager = static_cast<TQRVTableManager*>(DatabaseManager()->TableManagers()->Get(Parent, false));
    // A parent without an open manager holds no constraint locks to release.
    if (Manager == nullptr || !Manager->Opened()) continue;
    // The first locked row is noted before UnlockKeyRows empties the list, only to name a parent
    // key in the error. It stays 0 when nothing was locked.
    int32_t FirstRow = 0;
    if (Manager->ConstraintRowLocks() != nullptr) Manager->ConstraintRowLocks()->FindNext(FirstRow);
    if (!Manager->UnlockKeyRows())
      RaiseKeyUnlockError(*Constraint, FormatMsg(rowutil::KeyUnlockDetail,
                                                 {ParentKeyText(*Manager, *Constraint, FirstRow), Parent->TypeName(),
                                                  Parent->Name()}));
  }
}

TQRVTableManager* TQRVTableManager::GetTableManager(TQRVBaseTable& OtherTable) {
  // A self-reference uses this manager. Any other table's manager comes from the database manager.
  if (&OtherTable == FTable) return this;
  return static_cast<TQRVTableManager*>(DatabaseManager()->TableManagers()->Get(&OtherTable, true));
}

// --- The checks ---

namespace {

// The referenced-key check of a primary or unique key whose old values
// stand in the key values of index KeyIndex: no foreign key of another
// row may still refer to them. Self-references are left out when
// SkipSelfReferences (the rows go with the table).
void CheckReferencingRows(TQRVTableManager& Self, TQRVConstraint& Key, TQRVRowValues& RowValues, int32_t RowNumber,
                          TQRVTableOperation Operation, bool SkipSelfReferences) {
  TQRVSourceConstraints* Sources = Key.SourceConstraints();
  // When no foreign key refers to this key, nothing can be left dangling.
  if (Sources == nullptr || Sources->Count() == 0) return;
  TQRVBaseTable& Table = *Self.Table();
  // The caller must already have built the old key into this index's key-value slot. Foreign-key
  // builds go to other slots, so the old key stays intact.
  TQRVIndexKeyValues& OldKey = *Self.KeyValues(IndexNumberOf(Key));
  // The detail text is built only when a violation is raised.
  auto Detail = [&] {
    return FormatMsg(Detail1004ForeignKeysExist, {KeyValuesToText(OldKey), Table.TypeName(), Table.Name()});
  };
  for (int32_t I = 0; I < Sources->Count(); ++I) {
    TQRVSourceConstraint* Source = Sources->GetSourceConstraint(I);
    TQRVBaseTable* ChildTable = Source->SourceTable();
    TQRVConstraint* ForeignKey = Source->SourceTableConstraint();
    if (ChildTable == nullptr || ForeignKey == nullptr) continue;
    TQRVTableManager* Child = Self.GetTableManager(*ChildTable);
    const int32_t ForeignIndex = IndexNumberOf(*ForeignKey);
    // A self-referencing foreign key is searched in this table's own index. The row's own new
    // foreign key is built from RowValues.
    if (Child == &Self) {
      if (SkipSelfReferences) continue;
      Self.BuildKeyValues(RowValues, ForeignIndex, false);
      // On update, the row's own foreign key may still hold the old value. Example: id 5 with
      // parent id 5, updated to id 6, leaves the row pointing at the key that goes.
      if (Operation == toUpdateRow && Self.KeyValuesEqual(OldKey, ForeignIndex))
        Self.RaiseConstraintViolation(*ForeignKey, Detail());
      // Other rows still referring to the old key. The row itself is excluded, because it meets
      // its own entry.
      if (Self.KeyExists(OldKey, ForeignIndex, RowNumber)) Self.RaiseConstraintViolation(*ForeignKey, Detail());
      continue;
    }
    // A child table must be open for its references to be searched.
    if (!Child->Opened()) Self.RaiseNotOpen(*ChildTable);
    TQRVTableReadScope Scope(*Child);
    Child->CheckForChanges(false);
    // Every matching entry counts. The error is raised through the child so that it names the
    // child's table and foreign key.
    if (Child->KeyExists(OldKey, ForeignIndex, 0)) Child->RaiseConstraintViolation(*ForeignKey, Detail());
  }
}

}  // namespace

// NOT NULL columns are checked first, then each constraint in catalog order. The first failure
// throws. On success, parent-row locks taken by foreign keys stay held until UnlockConstraintKeys.
void TQRVTableManager::CheckConstraints(TQRVRowValues& RowValues, int32_t RowNumber, TQRVTableOperation Operation,
                                        bool DelayedCheck) {
  try {
    TQRVColumns& Columns = FTable->Columns();
    if (Columns.HasRequiredColumns()) {
      TQRVSelectedColumns& Required = Columns.RequiredColumns();
      for (int32_t I = 0; I < Required.Count(); ++I) {
        TQRVColumn* Column = Required.GetColumn(I);
        TQRVValue* Value = RowValues.Items(Column->Position());
        // A missing value counts as NULL.
        if (Value == nullptr || Value->GetNull()) RaiseNotNull(*Column);
      }
    }
    TQRVConstraints& Constraints = FTable->Constraints();
    for (int32_t I = 0; I < Constraints.Count(); ++I)
      CheckConstraint(*Constraints.GetConstraint(I), RowValues, RowNumber, Operation, DelayedCheck);
  } catch (...) {
    // On failure, the locks taken by foreign keys already passed in this call are released. An
    // error while unlocking is swallowed, so the original error is the one rethrown.
    try {
      UnlockConstraintKeys();
    } catch (...) {
    }
    throw;
  }
}

void TQRVTableManager::CheckConstraint(TQRVConstraint& Constraint, TQRVRowValues& RowValues, int32_t RowNumber,
                                       TQRVTableOperation Operation, bool DelayedCheck) {
  if (Constraint.Hidden()) return;
  const int32_t Type = Constraint.ConstraintType();
  if (Type == ctPrimaryKey || Type == ctUnique) {
    // The delayed pass rechecks foreign keys only.
    if (DelayedCheck) return;
    const int32_t Index = IndexNumberOf(Constraint);
    // On update, the key is searched only when its columns changed. A verify always searches, even
    // when the key is unchanged.
    const bool Changed = Operation == toUpdateRow && KeyChanged(RowValues, Index);
    if (Operation == toInsertRow || Operation == toVerifyRow || Changed) {
      BuildKeyValues(RowValues, Index, false);
      // A primary key with any NULL part is refused before the search.
      if (Type == ctPrimaryKey && KeyAnyNull(Index))
        RaiseConstraintViolation(Constraint, std::u16string(Detail1004NullInPrimaryKey));
      // Any number of rows may leave a unique key wholly NULL.
      if (!(Type == ctUnique && KeyAllNull(Index)) &&
          KeyExists(*KeyValues(Index), Index, Operation == toVerifyRow ? RowNumber : 0))
        RaiseConstraintViolation(Constraint, FormatMsg(Detail1004DuplicateKey, {KeyValuesToText(*KeyValues(Index))}));
    }
    if (Operation == toDeleteRow || Changed) {
      // The old key comes from the row the rowset navigator stands on. It goes into the same key
      // slot that CheckReferencingRows reads back.
      BuildKeyValues(*FRowsetNavigator->RowValues(), Index, false);
      CheckReferencingRows(*this, Constraint, RowValues, RowNumber, Operation, false);
    }
    return;
  }
  if (Type == ctForeignKey) {
    const int32_t Index = IndexNumberOf(Constraint);
    // A foreign key is checked only on insert, or on an update that changes its columns. Deletes
    // and verifies pass it.
    if (!(Operation == toInsertRow || (Operation == toUpdateRow && KeyChanged(RowValues, Index)))) return;
    TQRVBaseTable* Parent = Constraint.TargetTable();
    if (Parent == nullptr) return;
    // While the parent is under maintenance, the row passes for now. The table is flagged so that
    // a later delayed pass, with DelayedCheck set, checks it.
    if (Parent->Maintenance() && !DelayedCheck) {
      FTable->SetDelayedConstraintCheck(true);
      return;
    }
    BuildKeyValues(RowValues, Index, false);
    // A foreign key with any NULL part refers to nothing and is not searched.
    if (KeyAnyNull(Index)) return;
    TQRVTableManager* Manager = GetTableManager(*Parent);
    const int32_t ParentIndex = IndexNumberOf(*Constraint.TargetTableConstraint());
    TQRVIndexKeyValues& ChildKey = *KeyValues(Index);
    // The search must come before the lock, because LockKeyRow locks the row the search left the
    // navigator on.
    auto Check = [&](TQRVTableManager& M) {
      if (!M.KeyExists(ChildKey, ParentIndex, 0))
        RaiseConstraintViolation(Constraint, FormatMsg(Detail1004ForeignKeyUnmatched, {KeyValuesToText(ChildKey),
                                                                                       Parent->TypeName(),
                                                                                       Parent->Name()}));
      if (!M.LockKeyRow(ParentIndex))
        RaiseKeyLockError(Constraint, FormatMsg(Detail1005KeyLock, {KeyValuesToText(ChildKey), Parent->TypeName(),
                                                                    Parent->Name()}));
    };
    // A self-reference builds the parent key from the same row into its own slot. When the two are
    // equal, the row refers to itself and needs neither a search nor a lock. Example: inserting id
    // 5 with parent id 5.
    if (Manager == this) {
      // A row may refer to itself.
      BuildKeyValues(RowValues, ParentIndex, false);
      if (KeyValuesEqual(ChildKey, ParentIndex)) return;
      Check(*this);
      return;
    }
    // Another parent table must be open, and it is read under its own read scope with changes
    // picked up first.
    if (!Manager->Opened()) RaiseNotOpen(*Parent);
    TQRVTableReadScope Scope(*Manager);
    Manager->CheckForChanges(false);
    Check(*Manager);
    return;
  }
  if (Type == ctCheck) {
    if (DelayedCheck) return;
    // The scope makes RowValues the row that the check expression reads.
    rowutil::TRowContextScope Scope(*this, RowValues);
    TQRVValue& Result = rowutil::EvaluateExpr(*this, Constraint.CheckExpr());
    // A NULL result passes. Only an explicit false violates the constraint.
    if (!Result.GetNull() && !Result.AsBoolean())
      RaiseConstraintViolation(Constraint, std::u16string(Detail1004CheckFalse));
  }
}

// --- The table-wide pass ---

bool TQRVTableManager::CheckAllRows(TQRVTableOperation Operation, const std::u16string& StatusText,
                                    const std::u16string& ErrorFormat) {
  TQRVStorageSessionManager* Session = TQRVSchemaObjectManager::SessionManager();
  Session->AlterationStatusMessage(StatusPhaseStart, FTable, StatusText);
  Session->StartProgress();
  // Progress always ends, and an error there is swallowed so it cannot hide the pass's own error.
  TQRVFinally EndProgress([Session] {
    try {
      Session->EndProgress();
    } catch (...) {
    }
  });
  TQRVTableReadScope Scope(*this);
  CheckForChanges(false);
  std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(FRowsetManager.get());
  // A negative index means there is no primary key. Failures are then named by row number.
  const int32_t KeyIndex = rowutil::PrimaryKeyIndexNumber(*FTable);
  TQRVConstraints& Constraints = FTable->Constraints();
  bool Result = true;
  // The row count is fixed at the start, so rows added during the pass are not visited.
  const int32_t Last = FRowsetManager->LastNumber();
  for (int32_t Number = 1; Number <= Last && Result; ++Number) {
    TQRVBufferHold<TQRVRowsetRow> Hold(
        *FRowsetManager,
        FRowsetManager->GetRow(Number, true, ReadDirectionForward, FRowsetManager->MaxReadAheadBuffers()));
    if (Hold->Status() != TQRVRowsetRow::rsDeleted) {
      Values->SetRow(Hold.Get());
      TQRVFinally Unbind([&Values] { Values->SetRow(nullptr); });
      // Writes the failure into the session log as ErrorFormat with {row, message}. The row is
      // given by its primary key text when there is one. Its own errors are swallowed so the
      // original is rethrown.
      auto LogFailure = [&](const std::u16string& Message) {
        std::u16string RowText = IntToText(Number);
        try {
          if (KeyIndex >= 0) {
            BuildKeyValues(*Values, KeyIndex, false);
            RowText = KeyValuesToText(*KeyValues(KeyIndex));
          }
          SessionManager()->LogMessage(FormatMsg(ErrorFormat, {RowText, Message}));
        } catch (...) {
        }
      };
      try {
        // DelayedCheck set makes CheckConstraint skip key and check constraints and pass deletes.
        // For deletes, the referencing rows are therefore searched below.
        CheckConstraints(*Values, Number, Operation, true);
        // Rows that go must not leave other tables' foreign keys behind;
        // references from the table itself go with it.
        if (Operation == toDeleteRow) {
          for (int32_t I = 0; I < Constraints.Count(); ++I) {
            TQRVConstraint* Constraint = Constraints.GetConstraint(I);
            const int32_t Type = Constraint->ConstraintType();
            if (Constraint->Hidden() || (Type != ctPrimaryKey && Type != ctUnique)) continue;
            BuildKeyValues(*Values, IndexNumberOf(*Constraint), false);
            // Self-references are skipped, because those rows go with the table.
            CheckReferencingRows(*this, *Constraint, *Values, Number, Operation, true);
          }
        }
        // Parent-row locks are released after each row, so they do not pile up over the whole
        // table.
        UnlockConstraintKeys();
      } catch (const EQRVException& E) {
        // The first failing row is logged, and its error ends the pass.
        LogFailure(E.ErrorMsg());
        throw;
      } catch (const std::exception& E) {
        LogFailure(platform::Utf8ToUtf16(E.what()));
        throw;
      }
    }
    // Percent done, rounded. With row 1 of 3 it is 33. Last is at least 1 inside the loop. A false
    // from the progress check stops the pass, and it returns false.
    Result = SessionManager()->CheckProgressInterval(
        static_cast<int32_t>(std::lround(static_cast<double>(Number) * 100.0 / Last)));
  }
  return Result;
}

}  // namespace qrv
