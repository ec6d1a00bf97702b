/*
 * Provides the parts of the cursor that do not depend on where the rows live. Construction either
 * builds fresh column lists or takes complete ones from Parts. Selecting an active index by name
 * resolves to a position for SetActiveIndex, which rebinds the bookmark columns. PopulateKey and
 * the column look-ups read the active index through ActiveIndexDef. ApplyRowFilter steps with
 * MoveNext/MovePrior until the handler accepts a row, sharing FFilterRow and the FBOF/FEOF flags
 * with the row source. Row-lock records are made lazily and only recorded here.
 */
#include "engine/qrvcursor.h"

#include <algorithm>
#include <utility>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvrowlock.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtype.h"

namespace qrv {

TQRVCursor::TQRVCursor(std::u16string_view CursorName, int32_t CharacterSetToUse, bool OpenReadOnly,
                       bool OpenExclusive)
    : TQRVCursor(CursorName, CharacterSetToUse, OpenReadOnly, OpenExclusive, nullptr) {}

TQRVCursor::TQRVCursor(std::u16string_view CursorName, int32_t CharacterSetToUse, bool OpenReadOnly,
                       bool OpenExclusive, TQRVCursorColumnParts* Parts)
    : FName(CursorName), FCharacterSet(CharacterSetToUse), FReadOnly(OpenReadOnly), FExclusive(OpenExclusive) {
  // Parts is taken only when all four lists are present; otherwise the cursor builds its own lists
  // and Parts is not touched.
  if (Parts != nullptr && Parts->Columns && Parts->CursorColumns && Parts->BookmarkColumns && Parts->Indexes) {
    ExchangeColumnParts(*Parts);
    FColumnPartsTaken = true;
  } else {
    MakeColumnLists();
  }
}

// Reached from the const RowLocks accessor through the mutable FRowLocks, only while no records
// exist yet.
TQRVRowLocks& TQRVCursor::MakeRowLocks() const {
  FRowLocks = std::make_unique<TQRVRowLocks>();
  return *FRowLocks;
}

// The bookmark flag and active index name are reset along with the lists, because a fresh index
// list has no active index.
void TQRVCursor::MakeColumnLists() {
  FColumns = Create<TQRVColumns>(nullptr, nullptr);
  FColumns->SetCatalogCharacterSet(FCharacterSet);
  FCursorColumns = Create<TQRVCursorColumns>(this);
  FBookmarkColumns = Create<TQRVBookmarkColumns>(FColumns.get());
  FIndexes = Create<TQRVCursorIndexes>(this);
  FBookmarkRowID = true;
  FActiveIndexName.clear();
  FColumnPartsTaken = false;
}

TQRVCursor::~TQRVCursor() = default;

TQRVCursorColumnParts::TQRVCursorColumnParts() = default;
TQRVCursorColumnParts::~TQRVCursorColumnParts() = default;
TQRVCursorColumnParts::TQRVCursorColumnParts(TQRVCursorColumnParts&&) noexcept = default;
TQRVCursorColumnParts& TQRVCursorColumnParts::operator=(TQRVCursorColumnParts&&) noexcept = default;

// After the swaps, the lists the cursor now holds name it as their cursor, and those handed back
// to Parts are detached, so neither side refers to a cursor that does not own them. The filter
// row's bookmark values are then rebuilt for the new bookmark columns.
void TQRVCursor::ExchangeColumnParts(TQRVCursorColumnParts& Parts) {
  std::swap(FColumns, Parts.Columns);
  std::swap(FCursorColumns, Parts.CursorColumns);
  std::swap(FBookmarkColumns, Parts.BookmarkColumns);
  std::swap(FIndexes, Parts.Indexes);
  std::swap(FBookmarkRowID, Parts.BookmarkRowID);
  std::swap(FActiveIndexName, Parts.ActiveIndexName);
  if (FCursorColumns) FCursorColumns->SetCursor(this);
  if (FIndexes) FIndexes->SetCursor(this);
  if (Parts.CursorColumns) Parts.CursorColumns->SetCursor(nullptr);
  if (Parts.Indexes) Parts.Indexes->SetCursor(nullptr);
  if (FFilterRow != nullptr && FBookmarkColumns) FFilterRow->ResetBookmarkValues();
}

// ---------------------------------------------------------------------------
// Active index

void TQRVCursor::SetActiveIndexName(std::u16string_view Value) {
  // An empty name always looks again: it asks for the default index.
  if (!Value.empty() && TextEqualsNoCase(Value, FActiveIndexName)) return;
  // Found stays null when an empty name finds neither a primary key nor a plain index; the active
  // index is then left as it was.
  TQRVIndex* Found = nullptr;
  if (!Value.empty()) {
    Found = static_cast<TQRVIndex*>(FIndexes->FindByName(Value, true));
  } else {
    int32_t Number = FIndexes->GetIndexNumberForType(itPrimaryKey);
    if (Number < 0) Number = FIndexes->GetIndexNumberForType(itIndex);
    if (Number >= 0) Found = FIndexes->GetIndex(Number);
  }
  if (Found != nullptr) SetActiveIndex(Found->Position());
}

// The range check is needed because GetActiveIndex answers -1 when no index is active.
TQRVIndex* TQRVCursor::ActiveIndexDef() {
  const int32_t Number = GetActiveIndex();
  return Number >= 0 && Number < FIndexes->Count() ? FIndexes->GetIndex(Number) : nullptr;
}

// The base keeps no index number; overrides supply it, so on the base alone ActiveIndexDef,
// PopulateKey and GetColumnsForIndex(-1) find no index.
int32_t TQRVCursor::GetActiveIndex() { return -1; }

void TQRVCursor::SetActiveIndex(int32_t Value) {
  // The current index and any value outside 0 .. Count - 1 are ignored silently.
  if (Value == GetActiveIndex() || Value < 0 || Value >= FIndexes->Count()) return;
  TQRVIndex* Index = FIndexes->GetIndex(Value);
  FBookmarkColumns->Assign(Index->IndexColumns(), false);
  FBookmarkRowID = Index->IndexType() != itPrimaryKey;
  FActiveIndexName = Index->Name();
  if (FFilterRow != nullptr) FFilterRow->ResetBookmarkValues();
}

// ---------------------------------------------------------------------------
// Errors and state

void TQRVCursor::RaiseReadOnlyError() {
  throw EQRVException(1000, FormatMsg(Msg1000Cursor, {FName, Detail1000ReadOnlyCursor}));
}

void TQRVCursor::RaiseFilterError(std::u16string_view Text) {
  throw EQRVException(1001, FormatMsg(Msg1001Filter, {Text}));
}

bool TQRVCursor::GetInternalBOF() { return FBOF; }
bool TQRVCursor::GetInternalEOF() { return FEOF; }

void TQRVCursor::CheckReadOnly() {
  if (FReadOnly) RaiseReadOnlyError();
}

void TQRVCursor::RefreshBOFEOF() {
  FBOF = GetInternalBOF();
  FEOF = GetInternalEOF();
}

// ---------------------------------------------------------------------------
// Row locks: the base keeps the records only

bool TQRVCursor::GetRowLocked() {
  // Row numbers of 0 or below count as unlocked, and RowLocksMade is checked first so that asking
  // does not create the records.
  const int32_t Number = GetRowNumber();
  return Number > 0 && RowLocksMade() && FRowLocks->Find(Number);
}

void TQRVCursor::LockRow(TQRVCursorRow& RowToLock, int32_t /*RetryCount*/, int32_t /*WaitTime*/) {
  // RowLocks() creates the records on the first lock; RetryCount and WaitTime play no part in the
  // base.
  RowLocks().Add(this, RowToLock.Number(), true);
}

void TQRVCursor::UnlockRow(TQRVCursorRow& RowToUnlock) {
  const int32_t Number = RowToUnlock.Number();
  // Only a number that is recorded is removed; unlocking an unrecorded row does nothing.
  if (Number > 0 && RowLocksMade() && FRowLocks->Find(Number)) FRowLocks->Remove(Number);
}

void TQRVCursor::UnlockAllRows() {
  if (RowLocksMade()) FRowLocks->RemoveAll();
}

// ---------------------------------------------------------------------------
// Rows and keys

std::unique_ptr<TQRVCursorRow> TQRVCursor::CreateRow(bool CreateComputedColumns) {
  return std::make_unique<TQRVCursorRow>(*this, CreateComputedColumns);
}

void TQRVCursor::InitializeRow(TQRVCursorRow& NewRow) { NewRow.Initialize(); }

// The row is read without locking it, then its header is reset to 0 so that Insert sees a new row.
// Items(0), when present, holds the row ID and is zeroed too. Every value is marked modified so
// that all of them are written.
void TQRVCursor::CloneCurrentRow(TQRVCursorRow& NewRow) {
  GetCurrentRow(NewRow, false);
  NewRow.SetNumber(0);
  NewRow.SetUpdateCounter(0);
  TQRVCursorRowValues& Values = NewRow.Values();
  if (TQRVValue* RowID = Values.Items(0)) RowID->SetAsInteger(0);
  Values.LoadBlobStreams();
  Values.SetModified(true);
}

// Example: for an active index over (A, B, C), ColumnCount -1 gives A, B, C; 2 gives A, B; 5
// clamps to 3; -4 clamps to 0 and leaves the key empty. Key columns without a source column are
// skipped, so the key can hold fewer than N values.
void TQRVCursor::PopulateKey(TQRVCursorRow& Row, int32_t ColumnCount) {
  TQRVCursorKeyValues& Key = Row.KeyValues();
  Key.DeleteAll();
  TQRVIndex* Active = ActiveIndexDef();
  if (Active == nullptr) return;
  int32_t N = Active->IndexColumns().Count();
  if (ColumnCount != -1) N = std::clamp(ColumnCount, 0, N);
  for (int32_t I = 0; I < N; ++I) {
    TQRVColumn* Column = Active->IndexColumns().GetIndexColumn(I)->SourceColumn();
    if (Column != nullptr) Key.Add(Row.Values().Items(Column->Position()));
  }
}

// ---------------------------------------------------------------------------
// Column and index look-ups

void TQRVCursor::MapDefaultTableColumns() {
  // Hidden columns get no visible column; each visible column copies its source's name,
  // description and read-only flag.
  for (int32_t I = 0; I < FColumns->Count(); ++I) {
    TQRVColumn* Column = FColumns->GetColumn(I);
    if (Column->Hidden()) continue;
    std::unique_ptr<TQRVConfigObject> Obj = FCursorColumns->GetNewObject();
    auto* CursorColumn = static_cast<TQRVCursorColumn*>(Obj.get());
    CursorColumn->SetSourceColumn(Column);
    CursorColumn->SetName(Column->Name());
    CursorColumn->SetDescription(Column->Description());
    CursorColumn->SetReadOnly(Column->ReadOnly());
    FCursorColumns->Add(std::move(Obj));
  }
}

void TQRVCursor::CompileComputedColumns(TQRVExprParser* Parser, TQRVExprValidater* Validater,
                                        TQRVExprBuilder* Builder) {
  FColumns->SetParser(Parser);
  FColumns->SetValidater(Validater);
  FColumns->SetBuilder(Builder);
  // Without a catalog only the computed columns get trees; the list's
  // compile also links each column to the computed columns that read it.
  if (FColumns->HasComputedColumns()) FColumns->Compile();
}

std::unique_ptr<TQRVMappedCursorColumns> TQRVCursor::NewMappedColumns() {
  return Create<TQRVMappedCursorColumns>(this);
}

std::unique_ptr<TQRVMappedCursorColumns> TQRVCursor::GetColumnsForNames(std::u16string_view ColumnNames) {
  std::vector<std::u16string> Names;
  size_t Start = 0;
  // The `<=` bound also handles the piece after the last ";". Start passing the size ends the
  // loop. Example: " A;B;;C" yields A, B, C, because leading blanks are dropped and empty pieces
  // are skipped.
  while (Start <= ColumnNames.size()) {
    size_t End = ColumnNames.find(u';', Start);
    if (End == std::u16string_view::npos) End = ColumnNames.size();
    std::u16string_view Piece = ColumnNames.substr(Start, End - Start);
    while (!Piece.empty() && Piece.front() == u' ') Piece.remove_prefix(1);
    if (!Piece.empty()) Names.emplace_back(Piece);
    Start = End + 1;
  }
  return GetColumnsForNames(Names);
}

std::unique_ptr<TQRVMappedCursorColumns> TQRVCursor::GetColumnsForNames(const std::vector<std::u16string>& ColumnNames) {
  std::unique_ptr<TQRVMappedCursorColumns> Result = NewMappedColumns();
  for (const std::u16string& Name : ColumnNames) Result->Add(FCursorColumns->FindByName(Name, true));
  return Result;
}

std::unique_ptr<TQRVMappedCursorColumns> TQRVCursor::GetColumnsForIndex(int32_t IndexNumber) {
  std::unique_ptr<TQRVMappedCursorColumns> Result = NewMappedColumns();
  // -1 resolves to the active index; an index number outside the list returns the empty mapping.
  if (IndexNumber == -1) IndexNumber = GetActiveIndex();
  if (IndexNumber < 0 || IndexNumber >= FIndexes->Count()) return Result;
  TQRVIndexColumns& Keys = FIndexes->GetIndex(IndexNumber)->IndexColumns();
  for (int32_t I = 0; I < Keys.Count(); ++I) {
    TQRVColumn* Column = Keys.GetIndexColumn(I)->SourceColumn();
    // Visible columns are found by the key column's source name, and key columns without a source
    // are skipped.
    if (Column != nullptr) Result->Add(FCursorColumns->FindByName(Column->Name(), true));
  }
  return Result;
}

std::unique_ptr<TQRVMappedCursorColumns> TQRVCursor::GetColumnsForActiveIndex() { return GetColumnsForIndex(-1); }

TQRVIndex* TQRVCursor::GetIndexForColumns(TQRVCursorColumns* ColumnsToMatch, bool CaseInsensitive) {
  // With Wanted 0 the inner loop does not run, so the first index that is not a text index
  // matches.
  const int32_t Wanted = ColumnsToMatch != nullptr ? ColumnsToMatch->Count() : 0;
  for (int32_t I = 0; I < FIndexes->Count(); ++I) {
    TQRVIndex* Index = FIndexes->GetIndex(I);
    if (Index->IndexType() == itTextIndex) continue;
    TQRVIndexColumns& Keys = Index->IndexColumns();
    if (Keys.Count() < Wanted) continue;
    bool Matches = true;
    for (int32_t J = 0; J < Wanted && Matches; ++J) {
      TQRVIndexColumn* Key = Keys.GetIndexColumn(J);
      TQRVColumn* Column = ColumnsToMatch->GetCursorColumn(J)->SourceColumn();
      // A key column matches by source column ID. For character columns, the collation's
      // case-insensitive bit must also equal CaseInsensitive, so a case-insensitive request skips
      // an index whose text column is case-sensitive.
      Matches = Column != nullptr && Key->SourceColumnID() == Column->ID() &&
                (Column->DataType() != dtCharacter ||
                 ((static_cast<uint32_t>(Key->Collation()) & CollationCaseInsensitive) != 0) == CaseInsensitive);
    }
    if (Matches) return Index;
  }
  return nullptr;
}

// Example: values ("Sm") over an index on a character Name give 2; (5, "Ab") over (Id integer,
// Name character) give 2; a last value over an integer column gives 0; more values than index
// columns give 0.
int32_t TQRVCursor::GetKeyPartialLength(TQRVValues& Values) {
  const int32_t Last = Values.Count() - 1;
  TQRVIndex* Active = ActiveIndexDef();
  if (Last < 0 || Active == nullptr || Last >= Active->IndexColumns().Count()) return 0;
  TQRVColumn* Column = Active->IndexColumns().GetIndexColumn(Last)->SourceColumn();
  TQRVValue* Value = Values.Items(Last);
  if (Column == nullptr || Column->DataType() != dtCharacter || Value == nullptr) return 0;
  return static_cast<int32_t>(Value->AsString().size());
}

// ---------------------------------------------------------------------------
// Client-side row filter

bool TQRVCursor::ApplyRowFilter(int32_t Direction) {
  // The flags are refreshed first so that the search starts from the row source's real position.
  // With no handler or no rows, the current row counts as accepted.
  RefreshBOFEOF();
  if (!FOnFilterRow || GetRowCount() < 1) return true;
  // Without a filter row of the user's, the handler reads one of the
  // cursor's own through FilterRow for the length of the search.
  std::unique_ptr<TQRVCursorRow> OwnRow;
  // Restore is declared after OwnRow and so is destroyed first. The caller's FFilterRow is
  // therefore put back on every exit, including an exception from the handler, before the cursor's
  // own row is freed.
  struct TRestore {
    TQRVCursorRow*& Field;
    TQRVCursorRow* Saved;
    ~TRestore() { Field = Saved; }
  } Restore{FFilterRow, FFilterRow};
  if (FFilterRow == nullptr) {
    OwnRow = CreateRow(false);
    FFilterRow = OwnRow.get();
  }
  TQRVCursorRow* Candidate = FFilterRow;
  bool Moved = false;
  // Each pass loads the candidate, asks the handler, and otherwise takes one unfiltered step and
  // refreshes the flags. Moved records whether any step was taken.
  auto Search = [&](bool Forward) {
    while (!(Forward ? FEOF : FBOF)) {
      LoadCurrentRow(*Candidate);
      bool Accept = true;
      FOnFilterRow(Accept);
      if (Accept) return true;
      if (Forward)
        MoveNext();
      else
        MovePrior();
      Moved = true;
      RefreshBOFEOF();
    }
    return false;
  };
  const bool Forward = Direction < 2;
  // True only when the row the search began on was accepted.
  if (Search(Forward)) return !Moved;
  // Turned back to the nearest row shown: it is the last (first) one, so
  // the cursor stands at that end, as Last (First) leaves it. Without the
  // flag a Next from the last row shown comes back to it for ever.
  if (Search(!Forward)) {
    if (Forward)
      FEOF = true;
    else
      FBOF = true;
  } else {
    // No row is shown at all: both ends, as for an empty row source.
    FBOF = true;
    FEOF = true;
  }
  return false;
}

bool TQRVCursor::CurrentRowMatches(TQRVColumns& ColumnsToMatch, TQRVValues& Values, bool CaseInsensitive,
                                   int32_t PartialLength) {
  // Both flags set means there is no current row to compare.
  if (FBOF && FEOF) return false;
  std::unique_ptr<TQRVCursorRow> Row = CreateRow(false);
  LoadCurrentRow(*Row);
  // The current row is loaded into a fresh row of this cursor, and a match is a comparison result
  // of 0 over ColumnsToMatch.
  return Row->Values().Compare(Values, PartialLength, CaseInsensitive, ColumnsToMatch) == 0;
}

}  // namespace qrv
