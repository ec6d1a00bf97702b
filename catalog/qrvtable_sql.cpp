// The SQL a table renders: CREATE TABLE with its storage clauses, the
// ALTER TABLE statements for tables caught in mutual foreign keys, DROP
// TABLE, and the script that turns a table into a newer definition of
// itself, built from the difference of the two definitions' objects.
// Lines end with CR LF; names are double-quoted and texts single-quoted,
// an embedded quote doubled.
#include <memory>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtrigger.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// AppendStatementBreak writes this twice after a terminator, so statements in a script are
// separated by a blank line.
constexpr std::u16string_view LineBreak = u"\r\n";

std::u16string QuotedName(std::u16string_view Name) { return QuoteText(Name, u'"'); }
// The text is trimmed with TrimSQLText before quoting, so leading and trailing blanks never reach
// the script.
std::u16string QuotedText(std::u16string_view Text) { return QuoteText(TQRVConfigObject::TrimSQLText(Text), u'\''); }

// The storage clauses, in the order scripts write them.
struct TStorageClause {
  std::u16string_view Word;
  // A pointer to a const getter of TQRVBaseTable. GetCreateSQL and GetAttributeChangeSQL both walk
  // StorageClauses, so both write the clauses in the same order.
  int32_t (TQRVBaseTable::*Value)() const;
};
// Each word ends in a space so the value follows it directly; for example, an IndexPageSize of
// 8192 renders as "INDEX PAGE SIZE 8192".
constexpr TStorageClause StorageClauses[] = {
    {u"INDEX PAGE SIZE ", &TQRVBaseTable::IndexPageSize},
    {u"BLOB BLOCK SIZE ", &TQRVBaseTable::BlobBlockSize},
    {u"PUBLISH BLOCK SIZE ", &TQRVBaseTable::PublishBlockSize},
    {u"PUBLISH COMPRESSION ", &TQRVBaseTable::PublishCompression},
    {u"MAX ROW BUFFER SIZE ", &TQRVBaseTable::MaxRowBufferSize},
    {u"MAX INDEX BUFFER SIZE ", &TQRVBaseTable::MaxIndexBufferSize},
    {u"MAX BLOB BUFFER SIZE ", &TQRVBaseTable::MaxBlobBufferSize},
    {u"MAX PUBLISH BUFFER SIZE ", &TQRVBaseTable::MaxPublishBufferSize},
};

// UserVersion is written with two decimals through CurrencyToSQLText.
std::u16string VersionClause(const TQRVBaseTable& Table) {
  return u"VERSION " + CurrencyToSQLText(Table.UserVersion(), 2);
}
// One of the two words is always written, so a create script always states the mode explicitly.
std::u16string_view ReadOnlyClause(const TQRVBaseTable& Table) { return Table.ReadOnly() ? u"READONLY" : u"READWRITE"; }
std::u16string_view EncryptedClause(const TQRVBaseTable& Table) {
  return Table.Encrypted() ? u"ENCRYPTED" : u"UNENCRYPTED";
}

// Columns and constraints are clauses of one ALTER TABLE; indexes and
// triggers are statements of their own.
bool IsTableClause(const TQRVConfigObject* Object) {
  // Decided by the dynamic type alone, so indexes and triggers return false.
  return dynamic_cast<const TQRVColumn*>(Object) != nullptr || dynamic_cast<const TQRVConstraint*>(Object) != nullptr;
}

// Nothing is added to empty text, so the first statement gets no leading terminator. For example,
// with ';' the text "A" becomes "A;" followed by CR LF twice.
void AppendStatementBreak(std::u16string& Text, char16_t Terminator) {
  if (Text.empty()) return;
  Text += Terminator;
  Text += LineBreak;
  Text += LineBreak;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table's objects

void TQRVBaseTableObjects::CollectObjects() {
  // Without a table the selection stays empty.
  if (FTable == nullptr) return;
  // Hidden objects and the indexes that constraints enforce stay out.
  for (TQRVConfigObjects* List : {static_cast<TQRVConfigObjects*>(&FTable->Columns()),
                                  static_cast<TQRVConfigObjects*>(&FTable->Constraints()),
                                  static_cast<TQRVConfigObjects*>(&FTable->Indexes()),
                                  static_cast<TQRVConfigObjects*>(&FTable->Triggers())}) {
    // The lists are visited in the order columns, constraints, indexes, triggers, and each
    // object's AddToSelection decides whether it joins.
    for (int32_t I = 0; I < List->Count(); ++I) List->Objects(I)->AddToSelection(*this);
  }
}

// Returns a new, unowned object from the table's collection that matches the kind of Object. It
// returns null when there is no table or the kind is none of the four.
std::unique_ptr<TQRVConfigObject> TQRVBaseTableObjects::CreateObjectLike(const TQRVConfigObject& Object) {
  if (FTable == nullptr) return nullptr;
  if (dynamic_cast<const TQRVColumn*>(&Object) != nullptr) return FTable->Columns().GetNewObject();
  if (dynamic_cast<const TQRVConstraint*>(&Object) != nullptr) return FTable->Constraints().GetNewObject();
  if (dynamic_cast<const TQRVIndex*>(&Object) != nullptr) return FTable->Indexes().GetNewObject();
  if (dynamic_cast<const TQRVTrigger*>(&Object) != nullptr) return FTable->Triggers().GetNewObject();
  return nullptr;
}

TQRVBaseTableObjects& TQRVBaseTable::TableObjects() {
  // Created once, on first use, with this table as both owner and parent; later calls return the
  // same object.
  if (!FTableObjects) {
    FTableObjects = Create<TQRVBaseTableObjects>(Config(), this);
    FTableObjects->SetParent(this);
  }
  return *FTableObjects;
}

TQRVBaseTableDifference& TQRVBaseTable::TableDifference() {
  // Also created lazily; BuildAlterSQL reuses it and clears it after each use.
  if (!FTableDifference) FTableDifference = Create<TQRVBaseTableDifference>(Config());
  return *FTableDifference;
}

// ---------------------------------------------------------------------------
// Scripts

std::u16string TQRVBaseTable::GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) {
  std::u16string Text = u"CREATE TABLE " + QuotedName(Name());
  Text += LineBreak;
  Text += u"(";
  Text += LineBreak;
  Text += Columns().GetCreateSQL(true, false);
  // Only constraints follow the caller's flags; columns are always rendered with (true, false).
  const std::u16string ConstraintsText = Constraints().GetCreateSQL(IncludeDependentObjects, DependentObjectsOnly);
  // The comma is written only when constraint text follows, so the column list never ends with a
  // trailing comma.
  if (!ConstraintsText.empty()) {
    Text += u",";
    Text += LineBreak;
    Text += ConstraintsText;
  }
  Text += LineBreak;
  Text += u")";
  // DESCRIPTION appears only when the trimmed description is non-empty. VERSION, the mode words
  // and every storage clause are always written, even when a value is 0.
  if (!TrimSQLText(Description()).empty()) Text += std::u16string(LineBreak) + u"DESCRIPTION " + QuotedText(Description());
  Text += std::u16string(LineBreak) + VersionClause(*this);
  Text += std::u16string(LineBreak) + std::u16string(ReadOnlyClause(*this));
  Text += std::u16string(LineBreak) + std::u16string(EncryptedClause(*this));
  for (const TStorageClause& Clause : StorageClauses)
    Text += std::u16string(LineBreak) + std::u16string(Clause.Word) + IntToText((this->*Clause.Value)());
  if (!TrimSQLText(Attributes()).empty()) Text += std::u16string(LineBreak) + u"ATTRIBUTES " + QuotedText(Attributes());
  return Text;
}

std::u16string TQRVBaseTable::GetPostCreateSQL() {
  // Empty unless HasMutualDependencies. Otherwise the constraints are rendered with (true, true)
  // under a separate ALTER TABLE; GetPreDropSQL mirrors this with GetDropSQL.
  if (!HasMutualDependencies()) return {};
  return u"ALTER TABLE " + QuotedName(Name()) + std::u16string(LineBreak) + Constraints().GetCreateSQL(true, true);
}

std::u16string TQRVBaseTable::GetPreDropSQL() {
  if (!HasMutualDependencies()) return {};
  return u"ALTER TABLE " + QuotedName(Name()) + std::u16string(LineBreak) + Constraints().GetDropSQL(true, true);
}

// Returns the text of the last BuildAlterSQL call, and is empty before any call.
std::u16string TQRVBaseTable::GetAlterSQL() { return FAlterSQL; }

// Both flags are ignored, so the result is always a bare DROP TABLE.
std::u16string TQRVBaseTable::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP TABLE " + QuotedName(Name());
}

std::u16string TQRVBaseTable::GetAttributeChangeSQL(const TQRVBaseTable& Other) const {
  std::u16string Text;
  // Each clause is written with a leading line break, so the result can follow "ALTER TABLE name"
  // directly. For example, if only ReadOnly goes from true to false, the result is CR LF then
  // "READWRITE".
  auto Clause = [&Text](std::u16string_view Line) {
    Text += LineBreak;
    Text += Line;
  };
  // Descriptions and attributes compare exactly: a change of case is one.
  if (Description() != Other.Description()) Clause(u"DESCRIPTION " + QuotedText(Other.Description()));
  // Values are always taken from Other, the definition being moved to.
  if (UserVersion() != Other.UserVersion()) Clause(VersionClause(Other));
  if (ReadOnly() != Other.ReadOnly()) Clause(ReadOnlyClause(Other));
  if (Encrypted() != Other.Encrypted()) Clause(EncryptedClause(Other));
  for (const TStorageClause& StorageClause : StorageClauses) {
    const int32_t Value = (Other.*StorageClause.Value)();
    if ((this->*StorageClause.Value)() != Value) Clause(std::u16string(StorageClause.Word) + IntToText(Value));
  }
  if (Attributes() != Other.Attributes()) Clause(u"ATTRIBUTES " + QuotedText(Other.Attributes()));
  return Text;
}

void TQRVBaseTable::BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject,
                                  char16_t StatementTerminator) {
  switch (AlterType) {
    case atCreate: {
      // atCreate renders the table and then each index and trigger as separate statements, each
      // started by AppendStatementBreak.
      FAlterSQL = GetCreateSQL(true, false);
      TQRVIndexes& TableIndexes = Indexes();
      for (int32_t I = 0; I < TableIndexes.Count(); ++I) {
        // Key indexes come with their constraints and render nothing.
        const std::u16string IndexText = TableIndexes.GetIndex(I)->GetCreateSQL(false, false);
        if (IndexText.empty()) continue;
        AppendStatementBreak(FAlterSQL, StatementTerminator);
        FAlterSQL += IndexText;
      }
      TQRVTriggers& TableTriggers = Triggers();
      for (int32_t I = 0; I < TableTriggers.Count(); ++I) {
        AppendStatementBreak(FAlterSQL, StatementTerminator);
        FAlterSQL += TableTriggers.GetTrigger(I)->GetCreateSQL(false, false);
      }
      return;
    }
    case atDrop:
      // atDrop renders only DROP TABLE; dependent objects are not scripted.
      FAlterSQL = GetDropSQL(false, false);
      return;
    case atAlter:
      break;
  }
  // Cleared first, so a result from an earlier call does not survive when Other is not a table.
  FAlterSQL.clear();
  auto* Other = dynamic_cast<TQRVBaseTable*>(OtherObject);
  if (Other == nullptr) return;
  TQRVBaseTableDifference& Difference = TableDifference();
  // Compares this table's selection with that of the other definition.
  Difference.Build(TableObjects(), Other->TableObjects(), StatementTerminator);
  // True while the text ends inside an ALTER TABLE of this table.
  bool InTableStatement = false;
  for (int32_t I = 0; I < Difference.Count(); ++I) {
    TQRVConfigObject* Entry = Difference.GetConfigObject(I);
    const std::u16string EntryText = Entry->GetAlterSQL();
    if (EntryText.empty()) continue;
    // Consecutive column and constraint entries share one ALTER TABLE, joined by commas. For
    // example, the sequence column, constraint, index, column yields "ALTER TABLE" with two
    // clauses, a terminator, the index statement, a terminator, and then a second "ALTER TABLE".
    if (IsTableClause(Entry)) {
      if (InTableStatement) {
        FAlterSQL += u",";
      } else {
        AppendStatementBreak(FAlterSQL, StatementTerminator);
        FAlterSQL += u"ALTER TABLE " + QuotedName(Name());
        InTableStatement = true;
      }
      FAlterSQL += LineBreak;
    } else {
      AppendStatementBreak(FAlterSQL, StatementTerminator);
      // An index or trigger statement closes any open ALTER TABLE, so the next column or
      // constraint opens a new one.
      InTableStatement = false;
    }
    FAlterSQL += EntryText;
  }
  // The rendered text is all that is kept: the objects the difference
  // made for new entries go now, not with the other definition's lists.
  Difference.Clear();
  // Attribute clauses start with a line break, so they join an open ALTER TABLE without a comma;
  // otherwise they open a new ALTER TABLE of their own.
  const std::u16string Attributes = GetAttributeChangeSQL(*Other);
  if (!Attributes.empty()) {
    if (!InTableStatement) {
      AppendStatementBreak(FAlterSQL, StatementTerminator);
      FAlterSQL += u"ALTER TABLE " + QuotedName(Name());
    }
    FAlterSQL += Attributes;
  }
  // The final terminator is added only when there is text, so an unchanged table yields an empty
  // script.
  if (!FAlterSQL.empty()) FAlterSQL += StatementTerminator;
}

}  // namespace qrv
