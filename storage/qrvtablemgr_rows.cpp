// Row access, index entries, column values, published-update logging and
// the row writes (insert, update, delete, empty) of the table manager.
//
// Every row write runs under the table's transaction lock and is undone
// whole when it fails after its first change: the file set keeps header
// fields and buffer before-images for the operation (TQRVTableFileUndo),
// so neither a half-written row nor the loss of what earlier operations
// left unflushed (exclusive use, a transaction) can reach the disk.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvcatalogobj.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvrow.h"
#include "engine/qrvsession.h"
#include "foundation/qrverror.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgr_rowutil.h"

namespace qrv {

using rowutil::ExclusivelyLocked;
using rowutil::InTransaction;

// --- Row access ---

std::unique_ptr<TQRVRowsetRow> TQRVTableManager::CreateNewRow() { return FRowsetManager->CreateNewRow(); }

// With a direction, the rowset manager is asked to read ahead up to its maximum number of
// read-ahead buffers; with RowDirectionNone it reads exactly one buffer.
TQRVRowsetRow* TQRVTableManager::GetRow(int32_t RowNumber, int32_t Direction) {
  const bool ReadAhead = Direction != RowDirectionNone;
  return FRowsetManager->GetRow(RowNumber, ReadAhead, Direction, ReadAhead ? FRowsetManager->MaxReadAheadBuffers() : 1);
}

void TQRVTableManager::PutRow(TQRVRowsetRow* Row) { FRowsetManager->PutRow(Row); }

bool TQRVTableManager::GotoRowNumber(int32_t RowNumber) {
  // Numbers outside 1..LastNumber are rejected before the navigator is touched, so zero, negative
  // and past-the-end numbers return false without any read.
  if (RowNumber < 1 || RowNumber > FRowsetManager->LastNumber()) return false;
  // Success also needs the navigator to end on RowNumber itself; a successful move that stops on
  // another row still returns false.
  return rowutil::RetryOnChanges([&](bool& FoundChanges) {
           return FRowsetNavigator->GotoNumber(RowNumber, ReadDirectionNone, FoundChanges);
         }) &&
         FRowsetNavigator->GetRowNumber() == RowNumber;
}

bool TQRVTableManager::ReadRowByNumber(int32_t RowNumber, TQRVRowsetRow& Row) {
  if (RowNumber < 1 || RowNumber > FRowsetManager->LastNumber()) return false;
  // The buffer is held only while its contents are copied into Row, so the caller keeps a copy and
  // no buffer. Unlike GotoRowNumber, this read is not repeated on changes, and any in-range number
  // returns true.
  TQRVBufferHold<TQRVRowsetRow> Hold(*FRowsetManager, FRowsetManager->GetRow(RowNumber, false, ReadDirectionNone, 1));
  Row.Assign(*Hold.Get());
  return true;
}

bool TQRVTableManager::FirstRowByIndex(TQRVRowsetRow& Row, int32_t IndexNumber) {
  TQRVIndexNavigator* Navigator = IndexNavigator(IndexNumber);
  // The first entry is searched again whenever changes are met, so a false result means the index
  // has no entry rather than that a change interrupted the read.
  if (!rowutil::RetryOnChanges([&](bool& FoundChanges) { return Navigator->First(FoundChanges); })) return false;
  ReadIndexRow(Row, IndexNumber);
  return true;
}

bool TQRVTableManager::NextRowByIndex(TQRVRowsetRow& Row, int32_t IndexNumber) {
  TQRVIndexNavigator* Navigator = IndexNavigator(IndexNumber);
  bool FoundChanges = false;
  // Here a change met on the way is not retried: it ends the walk with false, the same as reaching
  // the last entry.
  if (!Navigator->Next(FoundChanges) || FoundChanges) return false;
  ReadIndexRow(Row, IndexNumber);
  return true;
}

void TQRVTableManager::ReadIndexRow(TQRVRowsetRow& Row, int32_t IndexNumber) {
  // Reads the row this index's navigator currently stands on. The result is ignored, so a number
  // outside the row file leaves Row as it was.
  ReadRowByNumber(IndexNavigator(IndexNumber)->GetRowNumber(), Row);
}

bool TQRVTableManager::FindRowByKey(TQRVRowsetRow& Row, TQRVRowValues& RowValues, bool ReadRow, int32_t IndexNumber) {
  BuildKeyValues(RowValues, IndexNumber, false);
  TQRVIndexNavigator& Navigator = *IndexNavigator(IndexNumber);
  TQRVKeyValues& Key = *KeyValues(IndexNumber);
  // The entry and its row are read in one pass: a change met on the way
  // starts the search again, so the row is never newer than its entry.
  return rowutil::RetryOnChanges([&](bool& FoundChanges) {
    // Any Search result other than 0, or a change met during the search, counts as no match for
    // this pass.
    if (Navigator.Search(Key, 0, false, FoundChanges) != 0 || FoundChanges) return false;
    const int32_t Number = Navigator.GetRowNumber();
    // With ReadRow false, finding the entry is enough and Row is left untouched. An entry whose
    // number lies outside the row file also returns true without reading.
    if (!ReadRow || Number < 1 || Number > FRowsetManager->LastNumber()) return true;
    // This GetRow reports changes through FoundChanges; a null row makes the pass fail instead of
    // copying stale data.
    TQRVRowsetRow* Found = FRowsetManager->GetRow(Number, false, ReadDirectionNone, 1, FoundChanges);
    if (Found == nullptr) return false;
    TQRVBufferHold<TQRVRowsetRow> Hold(*FRowsetManager, Found);
    Row.Assign(*Found);
    return true;
  });
}

// --- Index entries ---

void TQRVTableManager::BuildKeyValues(TQRVRowValues& RowValues, int32_t IndexNumber, bool IncludeRowID) {
  TQRVIndexKeyValues* Key = KeyValues(IndexNumber);
  // Every index's key values are built here except a text index's, which ForEachWord fills word by
  // word.
  TQRVIndex* Index = Key->OwnerIndex();
  // A text index's key owns its one value and takes words, not columns.
  if (Index->IndexType() == itTextIndex) return;
  // The key borrows the row's value objects: emptied, never cleared.
  Key->DeleteAll();
  TQRVIndexColumns& IndexColumns = Index->IndexColumns();
  for (int32_t I = 0; I < IndexColumns.Count(); ++I)
    Key->Add(RowValues.Items(IndexColumns.GetIndexColumn(I)->SourceColumn()->Position()));
  const int32_t Type = Index->IndexType();
  // Only these three index types store a row ID in their entries. Inserts, deletes and verifies
  // pass IncludeRowID true; FindRowByKey passes false, so its search key always carries 0.
  const bool CarriesRowID = Type == itIndex || Type == itForeignKey || Type == itUnique;
  Key->SetRowID(IncludeRowID && CarriesRowID ? rowutil::RowIDOf(RowValues) : 0);
}

void TQRVTableManager::InsertIndexKey(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber) {
  BuildKeyValues(RowValues, IndexNumber, true);
  IndexNavigator(IndexNumber)->Insert(*KeyValues(IndexNumber), RowNumber);
}

void TQRVTableManager::DeleteIndexKey(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber) {
  BuildKeyValues(RowValues, IndexNumber, true);
  IndexNavigator(IndexNumber)->Delete(*KeyValues(IndexNumber), RowNumber);
}

void TQRVTableManager::UpdateIndexKey(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber) {
  // The index is touched only when a key column was both modified and differs from the stored
  // value. The old entry is removed using the stored values and the navigator's row number, so the
  // navigator must still stand on the unchanged stored row when this runs.
  if (!KeyChanged(RowValues, IndexNumber)) return;
  DeleteIndexKey(*FRowsetNavigator->RowValues(), FRowsetNavigator->GetRowNumber(), IndexNumber);
  InsertIndexKey(RowValues, RowNumber, IndexNumber);
}

namespace {

// Sets the text index's single key value to each word in turn, with the
// row's ID, and hands the key to Action.
template <class TAction>
void ForEachWord(TQRVIndexKeyValues& Key, TQRVWordList& Words, int32_t RowID, TAction&& Action) {
  // Key.Items(0) is overwritten for every word and the row ID is set again each time, so Action
  // always sees the current word paired with this row's ID. An empty word list calls Action zero
  // times.
  for (int32_t I = 0; I < Words.NumWords(); ++I) {
    Key.Items(0)->SetAsString(Words.Words(I).Value());
    Key.SetRowID(RowID);
    Action();
  }
}

}  // namespace

void TQRVTableManager::InsertTextIndexKeys(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber) {
  std::unique_ptr<TQRVWordList> Words = BuildWordList(RowValues, IndexNumber);
  TQRVIndexKeyValues& Key = *KeyValues(IndexNumber);
  TQRVIndexNavigator& Navigator = *IndexNavigator(IndexNumber);
  // Each word of the row's text becomes its own index entry pointing at RowNumber.
  ForEachWord(Key, *Words, rowutil::RowIDOf(RowValues), [&] { Navigator.Insert(Key, RowNumber); });
}

void TQRVTableManager::DeleteTextIndexKeys(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber) {
  std::unique_ptr<TQRVWordList> Words = BuildWordList(RowValues, IndexNumber);
  TQRVIndexKeyValues& Key = *KeyValues(IndexNumber);
  TQRVIndexNavigator& Navigator = *IndexNavigator(IndexNumber);
  // The words are rebuilt from the given values, so these must be the values the entries were
  // inserted with, or some entries will be missed.
  ForEachWord(Key, *Words, rowutil::RowIDOf(RowValues), [&] { Navigator.Delete(Key, RowNumber); });
}

void TQRVTableManager::UpdateTextIndexKeys(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber) {
  TQRVIndex* Index = KeyValues(IndexNumber)->OwnerIndex();
  // An index with no columns has no text to split into words, so there is nothing to update.
  if (Index->IndexColumns().Count() == 0) return;
  const int32_t TextPosition = Index->IndexColumns().GetIndexColumn(0)->SourceColumn()->Position();
  TQRVRowValue* Text = RowValues.RowValue(TextPosition);
  TQRVColumn* FilterColumn = Index->TextFilterTypeColumn();
  const bool FilterModified = FilterColumn != nullptr && RowValues.RowValue(FilterColumn->Position())->Modified();
  // The word lists are built only when the text column or the filter-type column changed;
  // otherwise every existing entry still matches.
  if (!Text->Modified() && !FilterModified) return;
  TQRVRowValues& Stored = *FRowsetNavigator->RowValues();
  const int32_t StoredNumber = FRowsetNavigator->GetRowNumber();
  std::unique_ptr<TQRVWordList> Old = BuildWordList(Stored, IndexNumber);
  std::unique_ptr<TQRVWordList> New = BuildWordList(RowValues, IndexNumber);
  // Only the words that differ are changed. Gone, built from Old against New, is deleted under the
  // stored row's ID and number; Came, built the other way, is inserted under the new ones. Words
  // in both lists keep their entries.
  std::unique_ptr<TQRVWordList> Gone = Old->Difference(*New);
  std::unique_ptr<TQRVWordList> Came = New->Difference(*Old);
  TQRVIndexKeyValues& Key = *KeyValues(IndexNumber);
  TQRVIndexNavigator& Navigator = *IndexNavigator(IndexNumber);
  ForEachWord(Key, *Gone, rowutil::RowIDOf(Stored), [&] { Navigator.Delete(Key, StoredNumber); });
  ForEachWord(Key, *Came, rowutil::RowIDOf(RowValues), [&] { Navigator.Insert(Key, RowNumber); });
}

std::unique_ptr<TQRVWordList> TQRVTableManager::BuildWordList(TQRVRowValues& RowValues, int32_t IndexNumber) {
  TQRVIndex* Index = KeyValues(IndexNumber)->OwnerIndex();
  std::u16string Text;
  if (Index->IndexColumns().Count() > 0) {
    TQRVValue* Value = RowValues.Items(Index->IndexColumns().GetIndexColumn(0)->SourceColumn()->Position());
    // A missing or null text value leaves the text empty.
    if (Value != nullptr && !Value->GetNull()) Text = Value->AsString();
  }
  if (TQRVColumn* FilterColumn = Index->TextFilterTypeColumn()) {
    TQRVValue* FilterType = RowValues.Items(FilterColumn->Position());
    std::u16string Filtered;
    // A null or missing filter-type value is passed as an empty string. FilterText writes its
    // result into Filtered, and that result replaces the raw text before words are split.
    Index->FilterText(FilterType != nullptr && !FilterType->GetNull() ? FilterType->AsString() : std::u16string(),
                      Text, Filtered);
    Text = std::move(Filtered);
  }
  return Index->BuildWordList(Text, false);
}

bool TQRVTableManager::VerifyIndexKey(TQRVRowValues& RowValues, int32_t ExistingNumber, int32_t IndexNumber) {
  BuildKeyValues(RowValues, IndexNumber, true);
  // The key is built with the row ID, exactly as InsertIndexKey would build it, so the key that is
  // checked is the one an insert would store.
  return IndexNavigator(IndexNumber)->Verify(*KeyValues(IndexNumber), ExistingNumber);
}

bool TQRVTableManager::VerifyTextIndexKeys(TQRVRowValues& RowValues, int32_t ExistingNumber, int32_t IndexNumber) {
  std::unique_ptr<TQRVWordList> Words = BuildWordList(RowValues, IndexNumber);
  TQRVIndexKeyValues& Key = *KeyValues(IndexNumber);
  TQRVIndexNavigator& Navigator = *IndexNavigator(IndexNumber);
  bool Result = true;
  ForEachWord(Key, *Words, rowutil::RowIDOf(RowValues), [&] {
    // When one word fails, Result stays false and the remaining words are no longer verified. An
    // empty word list verifies as true.
    if (Result && !Navigator.Verify(Key, ExistingNumber)) Result = false;
  });
  return Result;
}

// --- Key tests ---

bool TQRVTableManager::KeyAllNull(int32_t IndexNumber) {
  // Tests whatever the key holds now, so BuildKeyValues must have filled it first. A key with no
  // values counts as all null.
  TQRVIndexKeyValues& Key = *KeyValues(IndexNumber);
  for (int32_t I = 0; I < Key.Count(); ++I)
    if (!Key.Items(I)->GetNull()) return false;
  return true;
}

bool TQRVTableManager::KeyAnyNull(int32_t IndexNumber) {
  // A key with no values has no null, so this returns false.
  TQRVIndexKeyValues& Key = *KeyValues(IndexNumber);
  for (int32_t I = 0; I < Key.Count(); ++I)
    if (Key.Items(I)->GetNull()) return true;
  return false;
}

bool TQRVTableManager::KeyChanged(TQRVRowValues& RowValues, int32_t IndexNumber) {
  TQRVIndexKeyValues& Key = *KeyValues(IndexNumber);
  TQRVIndexColumns& IndexColumns = Key.OwnerIndex()->IndexColumns();
  TQRVRowValues& Stored = *FRowsetNavigator->RowValues();
  for (int32_t I = 0; I < IndexColumns.Count(); ++I) {
    const int32_t Position = IndexColumns.GetIndexColumn(I)->SourceColumn()->Position();
    TQRVRowValue* Value = RowValues.RowValue(Position);
    // Unmodified values are skipped without comparison. A modified value is compared using the key
    // column's collation, so a value set again to what is already stored counts as unchanged.
    if (!Value->Modified()) continue;
    if (Value->Compare(*Stored.Items(Position), 0, false, Key.GetColumnCollation(I)) != 0) return true;
  }
  return false;
}

bool TQRVTableManager::RowChanged(TQRVRowValues& RowValues) {
  TQRVRowValues& Stored = *FRowsetNavigator->RowValues();
  for (int32_t I = 0; I < RowValues.Count(); ++I) {
    TQRVRowValue* Value = RowValues.RowValue(I);
    // Missing entries and unmodified values are skipped, and each value is compared with its own
    // collation. UpdateRow uses this so that an update changing nothing logs no published update.
    if (Value == nullptr || !Value->Modified()) continue;
    if (Value->Compare(*Stored.Items(I), 0, false, Value->Collation()) != 0) return true;
  }
  return false;
}

// --- Column values ---

void TQRVTableManager::AssignIdentityValues(TQRVRowValues& RowValues) {
  TQRVColumns& Columns = FTable->Columns();
  // Identity values are not assigned while a cached table is loading its cache, so loaded rows
  // keep the values they arrive with.
  if (!Columns.HasIdentityColumns() || (FTable->Cached() && FTable->LoadingCache())) return;
  TQRVSelectedColumns& Identity = Columns.IdentityColumns();
  for (int32_t I = 0; I < Identity.Count(); ++I) {
    TQRVColumn* Column = Identity.GetColumn(I);
    TQRVValue* Value = RowValues.Items(Column->Position());
    // A column that is not a default identity is always assigned, even over a value the caller
    // gave. A default identity column is assigned only when null: given 7 it keeps 7, given null
    // it takes the next value.
    bool Assign = !Column->DefaultIdentity() || Value->GetNull();
    if (FTable->Maintenance()) Assign = Assign && rowutil::RebuildsNewColumn(*FTable, *Column);
    // Loaded updates find their rows again by primary key: a key column
    // given a new value would send the row's later updates and deletes to
    // no row or to another one.
    if (Assign && FTable->LoadingUpdates() && !Value->GetNull() && rowutil::InPrimaryKey(*FTable, *Column))
      Assign = false;
    // Each assignment draws the rowset manager's next value for that column's position.
    if (Assign) Value->SetAsInteger(FRowsetManager->GetLastValue(Column->Position()));
  }
}

void TQRVTableManager::GenerateColumnValues(TQRVRowValues& RowValues, bool AllColumns) {
  TQRVColumns& Columns = FTable->Columns();
  if (!Columns.HasGeneratedColumns()) return;
  // Each generated expression is evaluated within the row context Scope opens on RowValues.
  rowutil::TRowContextScope Scope(*this, RowValues);
  TQRVSelectedColumns& Generated = Columns.GeneratedColumns();
  for (int32_t I = 0; I < Generated.Count(); ++I) {
    TQRVColumn* Column = Generated.GetColumn(I);
    if (FTable->Maintenance() && !rowutil::RebuildsNewColumn(*FTable, *Column)) continue;
    TQRVRowValue* Value = RowValues.RowValue(Column->Position());
    // On update (AllColumns false), a column is recomputed only when it references functions or
    // its own value was modified; inserts recompute every column.
    if (!AllColumns && !Column->ReferencesFunctions() && !Value->Modified()) continue;
    Value->Assign(rowutil::EvaluateExpr(*this, Column->GenerateExpr()));
  }
}

void TQRVTableManager::ApplyDefaults(TQRVRowValues& RowValues) {
  TQRVColumns& Columns = FTable->Columns();
  // Cached tables take no defaults.
  if (!Columns.HasDefaultColumns() || FTable->Cached()) return;
  rowutil::TRowContextScope Scope(*this, RowValues);
  TQRVSelectedColumns& Defaulted = Columns.DefaultColumns();
  for (int32_t I = 0; I < Defaulted.Count(); ++I) {
    TQRVColumn* Column = Defaulted.GetColumn(I);
    if (FTable->Maintenance() && !rowutil::RebuildsNewColumn(*FTable, *Column)) continue;
    TQRVRowValue* Value = RowValues.RowValue(Column->Position());
    // Only null values receive a default, so a column the caller set keeps its value.
    if (!Value->GetNull()) continue;
    Value->Assign(rowutil::EvaluateExpr(*this, Column->DefaultExpr()));
  }
}

// --- Published updates ---

namespace {

void WriteColumnEntry(TQRVMemoryStream& S, TQRVColumn& Column, TQRVValue& Value) {
  // Each logged column carries its name, data type and subtype ahead of its saved value.
  S.WriteString(Column.Name());
  S.WriteInteger(Column.DataType());
  S.WriteInteger(Column.SubType());
  Value.Save(S);
}

}  // namespace

void TQRVTableManager::LogPublishedUpdate(int32_t RowNumber, TQRVRowValues& RowValues, int32_t Operation) {
  TQRVMemoryStream& S = *FLoggedRowStream;
  // The stream is emptied on every exit, including a throw. Errors raised while emptying it are
  // swallowed, so the first exception is the one that propagates.
  TQRVFinally Emptied([&S] {
    try {
      S.SetSize(0);
    } catch (...) {
    }
  });
  S.SetSize(0);
  S.SetPosition(0);
  const std::u16string& OwnID = FTable->PublishID();
  if (FTable->LoadingUpdates()) {
    TQRVStringsList& IDs = FTable->UpdatePublishIDs();
    // A loaded update records the publish IDs it has already carried, followed by this table's own
    // ID, so the count is their number plus one.
    S.WriteInteger(IDs.Count() + 1);
    for (int32_t I = 0; I < IDs.Count(); ++I) S.WriteString(IDs.Strings(I));
  } else {
    S.WriteInteger(1);
  }
  S.WriteString(OwnID);
  // Operation is 0 for insert, 1 for update and 2 for delete at the call sites here; it is written
  // as 1 to 3.
  S.WriteInteger(Operation + 1);
  const int64_t TimeStamp = EngineManager()->GetNextTimeStamp();
  S.WriteLargeInt(TimeStamp);
  FPublishedUpdatesManager->SetLastTimeStamp(TimeStamp);
  TQRVColumns& Columns = FTable->Columns();
  // Updates and deletes log the primary key read from the stored row by number, not from the
  // caller's values, so an update that changes key columns logs the old key. Inserts pass row
  // number 0 and read nothing.
  if (Operation != 0) {
    const int32_t KeyIndex = rowutil::PrimaryKeyIndexNumber(*FTable);
    TQRVBufferHold<TQRVRowsetRow> Hold(*FRowsetManager, FRowsetManager->GetRow(RowNumber, false, ReadDirectionNone, 1));
    FLoggedRow = Hold.Get();
    FLoggedRowValues->SetRow(FLoggedRow);
    // Unbind is declared after Hold and is destroyed before it, so FLoggedRowValues stops pointing
    // at the buffer before the buffer is released.
    TQRVFinally Unbind([this] {
      FLoggedRowValues->SetRow(nullptr);
      FLoggedRow = nullptr;
    });
    if (KeyIndex < 0) {
      // With no primary key, a key count of 0 is written and no key entries follow.
      S.WriteInteger(0);
    } else {
      TQRVIndexColumns& KeyColumns = KeyValues(KeyIndex)->OwnerIndex()->IndexColumns();
      S.WriteInteger(KeyColumns.Count());
      for (int32_t I = 0; I < KeyColumns.Count(); ++I) {
        TQRVColumn* Column = KeyColumns.GetIndexColumn(I)->SourceColumn();
        WriteColumnEntry(S, *Column, *FLoggedRowValues->Items(Column->Position()));
      }
    }
  }
  // Deletes log no column values.
  if (Operation != 2) {
    const int32_t CountPosition = S.Position();
    // A placeholder count is written here and patched once the loop ends. For example, with five
    // columns, two of them modified and a publish type other than 1, the count becomes 2.
    S.WriteInteger(0);
    int32_t Count = 0;
    const bool AllColumns = FTable->PublishType() == 1;
    for (int32_t I = 0; I < Columns.Count(); ++I) {
      TQRVColumn* Column = Columns.GetColumn(I);
      TQRVRowValue* Value = RowValues.RowValue(I);
      // Hidden columns are never logged. With publish type 1, every other column is written;
      // otherwise only modified values are written.
      if (Column->Hidden() || Value == nullptr || (!AllColumns && !Value->Modified())) continue;
      WriteColumnEntry(S, *Column, *Value);
      ++Count;
    }
    const int32_t End = S.Position();
    S.SetPosition(CountPosition);
    S.WriteInteger(Count);
    S.SetPosition(End);
  }
  // The stream is rewound so that it is written from its start.
  S.SetPosition(0);
  WritePublishedUpdatesStream(S, FTable->PublishCompression());
}

// --- Row writes ---

namespace {

// Each index of the table in index order: text indexes to Text, the
// others to Other, each with its index number.
template <class TText, class TOther>
void ForEachIndex(TQRVTableManager& Manager, TText&& Text, TOther&& Other) {
  TQRVIndexes& Indexes = *Manager.GetIndexes();
  for (int32_t I = 0; I < Indexes.Count(); ++I) {
    if (Indexes.GetIndex(I)->IndexType() == itTextIndex)
      Text(I);
    else
      Other(I);
  }
}

// A private result while it is built (its manager writes no
// before-images and leaves its writes cached): a temporary table held
// exclusively inside its batch, so the write locks of a row are its own
// and nothing is written until the batch ends. With no column to fill
// or check, no constraint, no large object and no log of published
// changes, its new row is the row file's and the indexes' insert alone.
bool AppendsPrivately(TQRVTableManager& Manager) {
  TQRVBaseTable& Table = *Manager.Table();
  // Every condition must hold; any one failing sends the insert down the full path with locks,
  // checks and undo.
  if (!Table.Temporary() || !InTransaction(Table) || !ExclusivelyLocked(Table) || Table.IsPublished() ||
      Manager.HasBlobColumns())
    return false;
  TQRVColumns& Columns = Table.Columns();
  return !Columns.HasIdentityColumns() && !Columns.HasGeneratedColumns() && !Columns.HasDefaultColumns() &&
         !Columns.HasRequiredColumns() && Table.Constraints().Count() == 0;
}

}  // namespace

void TQRVTableManager::InsertRow(TQRVRowValues& RowValues, int32_t& RowNumber, int32_t& RowVersion,
                                 int32_t& RowUpdateCounter, bool KeepExistingValues) {
  // The row and its keys.
  auto Place = [&] {
    // Insert sets RowNumber, RowVersion and RowUpdateCounter, and the index lambdas below use the
    // RowNumber it set.
    FRowsetNavigator->Insert(RowVersion, RowValues, RowUpdateCounter, RowNumber);
    ForEachIndex(
        *this, [&](int32_t I) { InsertTextIndexKeys(RowValues, RowNumber, I); },
        [&](int32_t I) { InsertIndexKey(RowValues, RowNumber, I); });
    RowValues.SetModified(false);
  };
  // The short path is taken only for new values, when row writes are not undone and flushes are
  // deferred, and only when AppendsPrivately holds.
  if (!KeepExistingValues && !FUndoRowWrites && FDeferFlushes && AppendsPrivately(*this)) {
    // The rest of the insert: its locks are the table's own, its checks and
    // its undo have nothing to do.
    RowVersion = FRowsetManager->GetLastVersion();
    RowValues.Items(0)->SetAsInteger(FRowsetManager->GetLastRowID());
    Place();
    return;
  }
  // The transaction lock is held until the function returns, including while the new row's
  // transaction lock is taken below.
  TQRVObjectLockGuard Transaction(*this, ltTransaction);
  StartWritingFiles();
  // Undo is opened after StartWritingFiles. Leaving before Commit undoes every change this insert
  // made to the file set.
  rowutil::TFileSetUndo Undo(*this);
  RowVersion = FRowsetManager->GetLastVersion();
  // Value 0 takes a fresh row ID unless the caller's existing values are kept.
  if (!KeepExistingValues) RowValues.Items(0)->SetAsInteger(FRowsetManager->GetLastRowID());
  AssignIdentityValues(RowValues);
  GenerateColumnValues(RowValues, true);
  ApplyDefaults(RowValues);
  // Constraints are checked after every computed value is filled in and before anything is
  // written.
  CheckConstraints(RowValues, RowNumber, toInsertRow, false);
  {
    rowutil::TConstraintKeysScope ParentKeys(*this);
    // The log is written before the row is placed; with operation 0 it reads no stored row.
    if (!KeepExistingValues && FTable->IsPublished()) LogPublishedUpdate(0, RowValues, 0);
    Place();
    rowutil::WriteChange(*this, Transaction);
    // Commit follows WriteChange, so a failure while writing the change is still undone.
    Undo.Commit();
    ParentKeys.Release();
  }
  // Per the lock code, locking with keep-transaction and then unlocking moves the lock into
  // FTransactionRowLocks, so the new row stays locked until the transaction ends.
  if (InTransaction(*FTable)) LockTransactionRow(RowNumber);
}

void TQRVTableManager::UpdateRow(TQRVRowValues& RowValues, int32_t RowNumber, int32_t RowVersion,
                                 int32_t& RowUpdateCounter) {
  TQRVObjectLockGuard Transaction(*this, ltTransaction);
  StartWritingFiles();
  // RowChanged, the index updates and the logging all read the stored values through
  // FRowsetNavigator, so it is placed on this row before any of them run.
  rowutil::PlaceOnStoredRow(*this, RowNumber, RowVersion);
  rowutil::TFileSetUndo Undo(*this);
  GenerateColumnValues(RowValues, false);
  CheckConstraints(RowValues, RowNumber, toUpdateRow, false);
  rowutil::TConstraintKeysScope ParentKeys(*this);
  if (FTable->IsPublished() && RowChanged(RowValues)) LogPublishedUpdate(RowNumber, RowValues, 1);
  // Index entries are changed before the navigator's Update, because UpdateIndexKey removes old
  // entries using the stored values that Update overwrites.
  ForEachIndex(
      *this, [&](int32_t I) { UpdateTextIndexKeys(RowValues, RowNumber, I); },
      [&](int32_t I) { UpdateIndexKey(RowValues, RowNumber, I); });
  FRowsetNavigator->Update(RowValues, RowNumber, RowUpdateCounter);
  RowValues.SetModified(false);
  rowutil::WriteChange(*this, Transaction);
  Undo.Commit();
  ParentKeys.Release();
}

void TQRVTableManager::DeleteRow(TQRVRowValues& RowValues, int32_t RowNumber, int32_t RowVersion,
                                 int32_t& RowUpdateCounter) {
  TQRVObjectLockGuard Transaction(*this, ltTransaction);
  StartWritingFiles();
  rowutil::PlaceOnStoredRow(*this, RowNumber, RowVersion);
  rowutil::TFileSetUndo Undo(*this);
  CheckConstraints(RowValues, RowNumber, toDeleteRow, false);
  rowutil::TConstraintKeysScope ParentKeys(*this);
  // Logging comes before the row and its entries go, while the stored key can still be read.
  if (FTable->IsPublished()) LogPublishedUpdate(RowNumber, RowValues, 2);
  // The entries go as they are stored, whatever the caller's values say.
  TQRVRowValues& Stored = *FRowsetNavigator->RowValues();
  ForEachIndex(
      *this, [&](int32_t I) { DeleteTextIndexKeys(Stored, RowNumber, I); },
      [&](int32_t I) { DeleteIndexKey(Stored, RowNumber, I); });
  FRowsetNavigator->Delete(RowValues, RowNumber, RowUpdateCounter);
  RowValues.SetModified(false);
  rowutil::WriteChange(*this, Transaction);
  Undo.Commit();
  ParentKeys.Release();
}

bool TQRVTableManager::Empty(bool IgnoreConstraints) {
  bool Result = TQRVVirtualTableManager::Empty(IgnoreConstraints);
  // Under the transaction lock nobody else writes between the check and
  // the emptying, and no other flush can repeat the update counter ours
  // will write.
  TQRVObjectLockGuard Transaction(*this, ltTransaction);
  StartWritingFiles();
  // Result is replaced by the constraint check; with IgnoreConstraints the base class result
  // decides.
  if (!IgnoreConstraints) Result = CheckAllRows(toDeleteRow, std::u16string(rowutil::CheckingConstraintsText),
                                                std::u16string(rowutil::EmptyErrorFormat));
  // A failed check returns before any undo is opened or any file is changed.
  if (!Result) return false;
  rowutil::TFileSetUndo Undo(*this);
  // No chain is left to free.
  ForgetReleasedBlobChains();
  // Each file of the set is emptied, and then every navigator is reset so that none keeps a
  // position in the emptied files.
  for (TQRVTableFileManager* File : FileSet()) File->Empty();
  FRowsetNavigator->InitializePosition();
  for (int32_t I = 0; I < IndexNavigatorCount(); ++I) IndexNavigator(I)->InitializePosition();
  rowutil::WriteChange(*this, Transaction);
  Undo.Commit();
  return true;
}

}  // namespace qrv
