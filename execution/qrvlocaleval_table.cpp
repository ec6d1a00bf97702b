// The local evaluator's table definitions: CREATE TABLE elements and
// ALTER TABLE actions applied to a new table or to the working copy of an
// altered one, with the names unnamed constraints get and the alter
// states that tell ending the alteration what to rebuild.
#include <memory>
#include <string>
#include <utility>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatatype.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvobjfile.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvvalue.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

namespace {

// Prefixes for the names that unnamed constraints get. Column constraints append the column name,
// so an unnamed UNIQUE on column Email becomes UniqueKey_Email. Table constraints ask the
// constraint list for a unique name built on the prefix. An unnamed primary key takes the fixed
// name PrimaryKey on either path.
constexpr std::u16string_view CheckPrefix = u"Check_";
constexpr std::u16string_view UniqueKeyPrefix = u"UniqueKey_";
constexpr std::u16string_view ForeignKeyPrefix = u"ForeignKey_";
constexpr std::u16string_view PrimaryKeyName = u"PrimaryKey";

// Shorthand for the evaluator's StatementSlot, used for every clause read in this file; callers
// test the result for null to tell whether a clause was written.
TQRVExprToken* TableSlot(const TQRVExprToken* T, int32_t Slot) { return TQRVLocalExprEvaluator::StatementSlot(T, Slot); }

// Reads the table's current alter state, adds each listed state and writes the set back. States
// already recorded by earlier actions of the same statement are kept, so each action only adds
// what it needs.
void AddStates(TQRVBaseTable& Table, std::initializer_list<TQRVAlterState> States) {
  TQRVAlterStates State = Table.AlterState();
  for (TQRVAlterState S : States) State.Include(S);
  Table.SetAlterState(State);
}

// Overload for a ready-made set, such as the difference GetAlterState reports between an old and a
// new column or constraint; the sum merges it with what the table already holds.
void AddStates(TQRVBaseTable& Table, const TQRVAlterStates& States) { Table.SetAlterState(Table.AlterState() + States); }

// Any operator other than the four constraint kinds throws, so a stray token in a constraint list
// fails the whole definition.
int32_t ConstraintTypeOf(const TQRVExprToken& ConstraintToken) {
  switch (ConstraintToken.TokenOperator()) {
    case toPRIMARYKEY: return ctPrimaryKey;
    case toFOREIGNKEY: return ctForeignKey;
    case toUNIQUE: return ctUnique;
    case toCHECK: return ctCheck;
    default: throw Exception(u"The constraint token has no constraint type");
  }
}

// Type of the enforcing index built for a key constraint; unique and any other constraint type
// fall to itUnique.
int32_t IndexTypeOf(int32_t ConstraintType) {
  switch (ConstraintType) {
    case ctPrimaryKey: return itPrimaryKey;
    case ctForeignKey: return itForeignKey;
    default: return itUnique;
  }
}

// A missing clause and an unrecognized operator both give raNoAction.
int32_t ReferentialAction(const TQRVExprToken* Clause) {
  if (Clause == nullptr) return raNoAction;
  switch (Clause->TokenOperator()) {
    case toCASCADE: return raCascade;
    case toSETNULL: return raSetNull;
    case toSETDEFAULT: return raSetDefault;
    case toRESTRICT: return raRestrict;
    default: return raNoAction;
  }
}

// The table's own hidden primary key is told apart from a declared one by being hidden and named
// SystemPrimaryKeyName, case ignored; ALTER and DROP of it raise the system-object error.
bool IsSystemPrimaryKey(const TQRVConstraint& Constraint) {
  return Constraint.Hidden() && TextEqualsNoCase(Constraint.Name(), SystemPrimaryKeyName);
}

// Null constraint lists and null entries are skipped, so a column with no inline constraints gives
// false.
bool HasColumnPrimaryKey(const TQRVExprToken* ColumnToken) {
  const TQRVExprToken* Constraints = TableSlot(ColumnToken, ColumnDefSlot::Constraints);
  for (int32_t I = 0; Constraints != nullptr && I < Constraints->NumArguments(); ++I) {
    const TQRVExprToken* C = Constraints->ArgumentTokens(I);
    if (C != nullptr && C->TokenOperator() == toPRIMARYKEY) return true;
  }
  return false;
}

// Closes a database opened for reading another database's table, also
// when the read fails.
class TQRVLikeSourceDatabase {
 public:
  // Opens the named database under a shared lock, then starts a catalog read. If the opened
  // manager is not a storage database or has no catalog manager, whatever was opened is closed
  // before the throw, because the destructor does not run when a constructor throws.
  TQRVLikeSourceDatabase(TQRVStorageSessionManager& Session, const std::u16string& Name) : FSession(Session) {
    FManager = FSession.OpenDatabase(Name, ltShared);
    FDatabase = dynamic_cast<TQRVStorageDatabaseManager*>(FManager);
    if (FDatabase == nullptr || FDatabase->CatalogManager() == nullptr) {
      Close();
      throw Exception(u"The database " + Name + u" has no catalog");
    }
    FDatabase->CatalogManager()->BeginRead();
    FReading = true;
  }
  // Errors from closing are swallowed so a destructor run during unwinding from another exception
  // cannot end the program.
  ~TQRVLikeSourceDatabase() {
    try {
      Close();
    } catch (...) {
    }
  }
  // Copying is removed because two copies would end the same read and close the same database
  // twice.
  TQRVLikeSourceDatabase(const TQRVLikeSourceDatabase&) = delete;
  TQRVLikeSourceDatabase& operator=(const TQRVLikeSourceDatabase&) = delete;
  // The returned catalog belongs to the opened database and is only usable while this object
  // lives.
  TQRVCatalog* Catalog() const { return FDatabase->Catalog(); }

 private:
  // The read is ended before the database is closed, and both flags are cleared, so a second call
  // does nothing. When construction fails, FReading is still false, so only the close runs.
  void Close() {
    if (FReading) {
      FReading = false;
      FDatabase->CatalogManager()->EndRead();
    }
    if (FManager != nullptr) FSession.CloseDatabase(FManager);
    FManager = nullptr;
  }

  // Held by reference: the session must outlive this object.
  TQRVStorageSessionManager& FSession;
  // FManager is what the session opened and what gets closed; FDatabase is the same object viewed
  // as a storage database, used only for catalog access.
  TQRVDatabaseManager* FManager = nullptr;
  TQRVStorageDatabaseManager* FDatabase = nullptr;
  bool FReading = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Table clauses and entries

void TQRVLocalExprEvaluator::FillTableClauses(TQRVBaseTable& Table, TQRVExprToken* Statement) {
  // Description, version and attributes go through the shared helper. Each option below is set
  // only when its clause was written, so an omitted clause keeps the table's current value, which
  // matters when the table is the working copy of an altered one.
  FillCommonClauses(Table, Statement, TableDefSlot::Description, TableDefSlot::Version, TableDefSlot::Attributes);
  if (TQRVExprToken* T = TableSlot(Statement, TableDefSlot::ReadOnly)) Table.SetReadOnly(ClauseBoolean(T));
  if (TQRVExprToken* T = TableSlot(Statement, TableDefSlot::Encrypted)) Table.SetEncrypted(ClauseBoolean(T));
  if (TQRVExprToken* T = TableSlot(Statement, TableDefSlot::IndexPageSize)) Table.SetIndexPageSize(ClauseInteger(T));
  if (TQRVExprToken* T = TableSlot(Statement, TableDefSlot::BlobBlockSize)) Table.SetBlobBlockSize(ClauseInteger(T));
  if (TQRVExprToken* T = TableSlot(Statement, TableDefSlot::PublishBlockSize))
    Table.SetPublishBlockSize(ClauseInteger(T));
  if (TQRVExprToken* T = TableSlot(Statement, TableDefSlot::PublishCompression))
    Table.SetPublishCompression(ClauseInteger(T));
  if (TQRVExprToken* T = TableSlot(Statement, TableDefSlot::MaxRowBufferSize))
    Table.SetMaxRowBufferSize(ClauseInteger(T));
  if (TQRVExprToken* T = TableSlot(Statement, TableDefSlot::MaxIndexBufferSize))
    Table.SetMaxIndexBufferSize(ClauseInteger(T));
  if (TQRVExprToken* T = TableSlot(Statement, TableDefSlot::MaxBlobBufferSize))
    Table.SetMaxBlobBufferSize(ClauseInteger(T));
  if (TQRVExprToken* T = TableSlot(Statement, TableDefSlot::MaxPublishBufferSize))
    Table.SetMaxPublishBufferSize(ClauseInteger(T));
}

// An entry with no object, or with an operator other than ADD, ALTER, RENAME or DROP, changes
// nothing. Altering reaches only the ADD paths, where it decides between building indexes now and
// recording alter states.
void TQRVLocalExprEvaluator::FillTableEntry(TQRVBaseTable& Table, TQRVExprToken* Entry, bool Altering) {
  TQRVExprToken* Object = TableSlot(Entry, TableEntrySlot::Object);
  if (Object == nullptr) return;
  const bool IsColumn = Object->TokenType() == ttCOLUMN;
  const bool IsConstraint = Object->TokenType() == ttCONSTRAINT;
  switch (Entry->TokenOperator()) {
    case toADD:
      if (IsColumn)
        AddColumn(Table, Object, Altering);
      else if (IsConstraint)
        AddTableConstraint(Table, Object, Altering);
      else if (Object->TokenType() == ttTABLE)
        CopyLikeTable(Table, Object);
      return;
    case toALTER:
      if (IsColumn) {
        auto* Column = static_cast<TQRVColumn*>(Table.Columns().FindByName(Object->Name(), true));
        // System columns are refused before any change is made.
        Column->CheckSystemObject();
        // A column token with no setting operator carries a whole new definition. SET or DROP
        // DEFAULT, MOVE, RESTART IDENTITY and SET DESCRIPTION go to AlterColumnSetting instead.
        if (Object->TokenOperator() == toNONE)
          AlterColumn(Table, *Column, Object);
        else
          AlterColumnSetting(Table, *Column, Object);
      } else if (IsConstraint) {
        auto* Constraint = static_cast<TQRVConstraint*>(Table.Constraints().FindByName(Object->Name(), true));
        // The hidden primary key is rejected explicitly before the general system-object check.
        // SET DESCRIPTION touches only the description; any other ALTER CONSTRAINT rebuilds the
        // definition.
        if (IsSystemPrimaryKey(*Constraint)) Constraint->RaiseSystemObjectError();
        Constraint->CheckSystemObject();
        if (Object->TokenOperator() == toSETDESC) {
          if (TQRVExprToken* Description = TableSlot(Object, ConstraintSlot::Description))
            Constraint->SetDescription(ClauseText(Description));
        } else {
          AlterTableConstraint(Table, *Constraint, Object);
        }
      }
      return;
    case toRENAME: {
      // Columns and constraints both read the new name from the column-definition slot; a missing
      // one throws before anything is looked up.
      TQRVExprToken* NewName = TableSlot(Object, ColumnDefSlot::NewName);
      if (NewName == nullptr) throw Exception(u"The rename has no new name");
      if (IsColumn) {
        auto* Column = static_cast<TQRVColumn*>(Table.Columns().FindByName(Object->Name(), true));
        RenameColumn(Table, *Column, NewName->Name());
      } else if (IsConstraint) {
        auto* Constraint = static_cast<TQRVConstraint*>(Table.Constraints().FindByName(Object->Name(), true));
        RenameTableConstraint(Table, *Constraint, NewName->Name());
      }
      return;
    }
    case toDROP:
      // The checks that can refuse a drop run inside DropColumn and DropTableConstraint.
      if (IsColumn)
        DropColumn(Table, *static_cast<TQRVColumn*>(Table.Columns().FindByName(Object->Name(), true)));
      else if (IsConstraint)
        DropTableConstraint(Table,
                            *static_cast<TQRVConstraint*>(Table.Constraints().FindByName(Object->Name(), true)));
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Columns

void TQRVLocalExprEvaluator::FillColumnDefinition(TQRVColumn& Column, TQRVExprToken* ColumnToken) {
  // Type attributes are copied straight from the token, which AddColumn and AlterColumn first type
  // through PrepareColumnType. Rule flags are only ever set here, never cleared, so both callers
  // fill a fresh column object.
  Column.SetName(ColumnToken->Name());
  Column.SetDataType(ColumnToken->DataType());
  Column.SetSubType(ColumnToken->SubType());
  Column.SetLength(ColumnToken->Length());
  Column.SetScale(ColumnToken->Scale());
  Column.SetCollation(ColumnToken->Collation());
  // The compression level is the first argument of the compression clause.
  if (TQRVExprToken* Compression = TableSlot(TableSlot(ColumnToken, ColumnDefSlot::Compression), 0))
    Column.SetBlobCompression(ClauseInteger(Compression));
  if (TQRVExprToken* Rule = TableSlot(ColumnToken, ColumnDefSlot::ValueRule)) {
    // The rule's expression is stored as source text; nothing is compiled here.
    const std::u16string Text = SourceText(Rule->TokenConstant());
    switch (Rule->TokenOperator()) {
      // Computed, plain identity and generated columns are marked read-only. A DEFAULT IDENTITY
      // column is flagged as such instead and stays writable.
      case toCOMPUTED:
        Column.SetComputed(true);
        Column.ComputeExpr()->SetExpression(Text);
        Column.SetReadOnly(true);
        break;
      case toDEFAULT:
        Column.SetDefaulted(true);
        Column.DefaultExpr()->SetExpression(Text);
        break;
      case toIDENTITY:
      case toDEFAULTIDENTITY:
        Column.SetIdentity(true);
        if (Rule->TokenOperator() == toDEFAULTIDENTITY)
          Column.SetDefaultIdentity(true);
        else
          Column.SetReadOnly(true);
        // Seed and increment are set only when written, so otherwise the column object's own
        // values stay.
        if (TQRVExprToken* Start = TableSlot(Rule, ValueRuleSlot::Start)) Column.SetSeedValue(ClauseInteger(Start));
        if (TQRVExprToken* Step = TableSlot(Rule, ValueRuleSlot::Increment))
          Column.SetIncrementValue(ClauseInteger(Step));
        break;
      case toGENERATED:
        Column.SetGenerated(true);
        Column.GenerateExpr()->SetExpression(Text);
        Column.SetReadOnly(true);
        break;
      default:
        break;
    }
  }
  // NOT NULL marks the column required, with its own optional error code and message.
  if (TQRVExprToken* NotNull = TableSlot(ColumnToken, ColumnDefSlot::NotNull)) {
    Column.SetRequired(true);
    if (TQRVExprToken* Code = TableSlot(NotNull, ErrorClauseSlot::Code)) Column.SetErrorCode(ClauseInteger(Code));
    if (TQRVExprToken* Message = TableSlot(NotNull, ErrorClauseSlot::Message))
      Column.SetErrorMessage(ClauseText(Message));
  }
  if (TQRVExprToken* Description = TableSlot(ColumnToken, ColumnDefSlot::Description))
    Column.SetDescription(ClauseText(Description));
}

namespace {

// A collated type's COLLATE clause resolved, and the column token typed
// like its type token.
void PrepareColumnType(TQRVLocalExprEvaluator& Evaluator, TQRVExprToken* ColumnToken) {
  // A column token without a type slot is left as it is.
  TQRVExprToken* Type = TableSlot(ColumnToken, ColumnDefSlot::Type);
  if (Type == nullptr) return;
  // Only CHARACTER and CLOB types resolve a COLLATE clause; on other types the clause is ignored.
  const bool Collated = Type->DataType() == dtCharacter || (Type->DataType() == dtLargeObject && Type->SubType() == subCLOB);
  if (Collated && TableSlot(Type, DataTypeSlot::Collation) != nullptr) Evaluator.ResolveCollation(Type);
  // The column token takes the type token's type, which FillColumnDefinition then reads through
  // DataType, Length, Scale and Collation.
  ColumnToken->AssignType(Type);
}

}  // namespace

TQRVColumn* TQRVLocalExprEvaluator::AddColumn(TQRVBaseTable& Table, TQRVExprToken* ColumnToken, bool Altering) {
  PrepareColumnType(*this, ColumnToken);
  // The column is filled before it enters the list, so a fill that throws leaves the list
  // unchanged.
  std::unique_ptr<TQRVConfigObject> Created = Table.Columns().GetNewObject();
  auto* Column = static_cast<TQRVColumn*>(Created.get());
  FillColumnDefinition(*Column, ColumnToken);
  // -1 marks the column as having no old place in the table, unlike an altered column, which keeps
  // its old position.
  Column->SetOldPosition(-1);
  if (TQRVExprToken* At = TableSlot(ColumnToken, ColumnDefSlot::Position)) {
    // Position 0 is the system column: the first place a column can take
    // is 1, the last the number of columns.
    int32_t Position = ClauseInteger(At);
    // Worked example: with the system column and three user columns, Count is 4. AT 0 becomes 1,
    // and AT 9 becomes 4, the end of the list.
    if (Position < 1) Position = 1;
    if (Position > Table.Columns().Count()) Position = Table.Columns().Count();
    Table.Columns().Insert(Position, std::move(Created));
  } else {
    Table.Columns().Add(std::move(Created));
  }
  // A new column changes the row layout, so the rows are flagged for rebuild.
  AddStates(Table, {asRebuild, asRebuildRows, asColumnsAltered, asColumnAdded});
  // Inline constraints are added only after the column is in the list, so their column entries
  // point at a listed column.
  AddColumnConstraints(Table, *Column, Altering, ColumnToken);
  return Column;
}

// Builds a fresh column from the token with the old ID and position, then copies it onto the
// existing object, so pointers to that object held by constraints and indexes stay valid.
void TQRVLocalExprEvaluator::AlterColumn(TQRVBaseTable& Table, TQRVColumn& Column, TQRVExprToken* ColumnToken) {
  PrepareColumnType(*this, ColumnToken);
  std::unique_ptr<TQRVConfigObject> Created = Table.Columns().GetNewObject();
  auto* NewColumn = static_cast<TQRVColumn*>(Created.get());
  NewColumn->SetID(Column.ID());
  NewColumn->SetPosition(Column.Position());
  FillColumnDefinition(*NewColumn, ColumnToken);
  // The difference is taken before Assign, while the old definition is still intact.
  AddStates(Table, NewColumn->GetAlterState(Column));
  // The position is read from the new object before Assign and set back after it, so the copy does
  // not change it.
  const int32_t OldPosition = NewColumn->OldPosition();
  Column.Assign(*NewColumn, false);
  Column.SetOldPosition(OldPosition);
  // A declared primary key replaces the hidden one, as an added one does:
  // a table takes only one primary key.
  if (HasColumnPrimaryKey(ColumnToken) && Table.RemoveSystemConstraint(false))
    AddStates(Table, {asKeyConstraintDropped});
  // Passing false makes each inline key constraint get its enforcing index at once, along with the
  // rebuild states AddConstraintIndex sets. The hidden key was already removed just above, with
  // its dropped state recorded.
  AddColumnConstraints(Table, Column, false, ColumnToken);
}

void TQRVLocalExprEvaluator::AlterColumnSetting(TQRVBaseTable& Table, TQRVColumn& Column,
                                                TQRVExprToken* ColumnToken) {
  switch (ColumnToken->TokenOperator()) {
    // Only the flag is cleared; the default expression text stays on the column.
    case toDROPDEFAULT:
      Column.SetDefaulted(false);
      return;
    case toSETDEFAULT: {
      // SET DEFAULT without an expression does nothing.
      TQRVExprToken* Rule = TableSlot(ColumnToken, ColumnDefSlot::ValueRule);
      if (Rule == nullptr) return;
      Column.SetDefaulted(true);
      Column.DefaultExpr()->SetExpression(SourceText(Rule->TokenConstant()));
      return;
    }
    case toMOVECOLUMN: {
      TQRVExprToken* To = TableSlot(ColumnToken, ColumnDefSlot::Position);
      if (To == nullptr) return;
      TQRVColumns& Columns = Table.Columns();
      // The system column keeps place 0; past the end means last.
      int32_t Position = ClauseInteger(To);
      if (Position < 1) Position = 1;
      if (Position > Columns.Count()) Position = Columns.Count();
      const int32_t Current = Column.Position();
      if (Position == Current) return;
      // The column is removed before it is reinserted, so when it moves later every place after it
      // has shifted down by one. The column lands just before the one that held Position. With
      // [S,A,B,C,D], moving B to 4 gives [S,A,C,B,D], and moving it to 5 puts B last.
      const int32_t Target = Position < Current ? Position : Position - 1;
      // Delete hands back ownership of the column, so it must be inserted again on both the
      // success path and the failure path.
      std::unique_ptr<TQRVConfigObject> Taken = Columns.Delete(Current);
      try {
        Columns.Insert(Target, std::move(Taken));
      } catch (...) {
        // The column is never lost: back to its own place.
        if (Taken != nullptr) Columns.Insert(Current, std::move(Taken));
        throw;
      }
      // The definition is unchanged, but the column order is part of the row layout, so the rows
      // are rebuilt.
      AddStates(Table, {asRebuild, asRebuildRows, asColumnsAltered});
      return;
    }
    // Only the seed, when WITH is given, and the restart flag change; no row rebuild is requested.
    case toRESTARTIDENTITY:
      if (TQRVExprToken* With = TableSlot(ColumnToken, ColumnDefSlot::RestartWith))
        Column.SetSeedValue(ClauseInteger(With));
      Column.SetAlterRestartIdentity(true);
      AddStates(Table, {asIdentityColumnsAltered});
      return;
    case toSETDESC:
      if (TQRVExprToken* Description = TableSlot(ColumnToken, ColumnDefSlot::Description))
        Column.SetDescription(ClauseText(Description));
      return;
    default:
      return;
  }
}

void TQRVLocalExprEvaluator::RenameColumn(TQRVBaseTable& Table, TQRVColumn& Column, std::u16string_view NewName) {
  // Both checks, system column and name clash, run before anything is changed.
  Column.CheckSystemObject();
  Table.Columns().CheckRename(Column, NewName);
  // The parts that read the column find it through their compiled
  // expressions; a working copy is not compiled until asked.
  Table.Compile();
  // Dependent expressions are rewritten while the column still carries its old name, before the
  // rename below.
  Column.AlterDependencies(NewName);
  Column.SetName(NewName);
  AddStates(Table, {asColumnsAltered, asColumnAltered});
}

void TQRVLocalExprEvaluator::DropColumn(TQRVBaseTable& Table, TQRVColumn& Column) {
  Column.CheckSystemObject();
  // Raises if anything depends on the column, before it is removed; the passed word names the
  // refused action.
  Column.CheckDependencies(u"dropped");
  Table.Columns().Remove(&Column);
  AddStates(Table, {asRebuild, asRebuildRows, asColumnsAltered, asColumnDropped});
}

// ---------------------------------------------------------------------------
// Constraints

void TQRVLocalExprEvaluator::FillConstraintColumns(TQRVBaseTable& Table, TQRVConstraint& Constraint,
                                                   TQRVExprToken* Columns) {
  // Each named column is resolved in the table and added in written order. A constraint without a
  // column list, or a null list, is left unchanged, and null entries are skipped.
  TQRVConstraintColumns* Own = Constraint.ConstraintColumns();
  if (Own == nullptr || Columns == nullptr) return;
  for (int32_t I = 0; I < Columns->NumArguments(); ++I) {
    TQRVExprToken* C = Columns->ArgumentTokens(I);
    if (C == nullptr) continue;
    auto* Column = static_cast<TQRVColumn*>(Table.Columns().FindByName(C->Name(), true));
    std::unique_ptr<TQRVConfigObject> Entry = Own->GetNewObject();
    static_cast<TQRVConstraintColumn*>(Entry.get())->SetColumn(Column);
    Own->Add(std::move(Entry));
  }
}

void TQRVLocalExprEvaluator::FillConstraintError(TQRVConstraint& Constraint, TQRVExprToken* ConstraintToken) {
  // Code and message are both optional; each is set only when written.
  TQRVExprToken* Error = TableSlot(ConstraintToken, ConstraintSlot::Error);
  if (TQRVExprToken* Code = TableSlot(Error, ErrorClauseSlot::Code)) Constraint.SetErrorCode(ClauseInteger(Code));
  if (TQRVExprToken* Message = TableSlot(Error, ErrorClauseSlot::Message))
    Constraint.SetErrorMessage(ClauseText(Message));
}

// The index is filled from the constraint's columns and listed in the table before the constraint
// is pointed at it.
void TQRVLocalExprEvaluator::AddConstraintIndex(TQRVBaseTable& Table, TQRVConstraint& Constraint) {
  std::unique_ptr<TQRVConfigObject> Created = Table.Indexes().GetNewObject();
  auto* Index = static_cast<TQRVIndex*>(Created.get());
  FillConstraintIndex(Table, Constraint, *Index);
  Table.Indexes().Add(std::move(Created));
  // Adding the index marks the table for an index rebuild.
  Constraint.SetEnforcingIndex(Index);
  AddStates(Table, {asRebuild, asRebuildIndexes});
}

void TQRVLocalExprEvaluator::AddColumnConstraints(TQRVBaseTable& Table, TQRVColumn& Column, bool Altering,
                                                  TQRVExprToken* ColumnToken) {
  // Each inline constraint becomes its own table constraint tied to this column. Unnamed ones take
  // the column-based names from the prefixes, so an unnamed CHECK on Qty is named Check_Qty.
  TQRVExprToken* Constraints = TableSlot(ColumnToken, ColumnDefSlot::Constraints);
  for (int32_t I = 0; Constraints != nullptr && I < Constraints->NumArguments(); ++I) {
    TQRVExprToken* Token = Constraints->ArgumentTokens(I);
    if (Token == nullptr) continue;
    const int32_t Type = ConstraintTypeOf(*Token);
    std::u16string Name = Token->Name();
    // Names written in the statement are used as given.
    if (Name.empty()) {
      switch (Type) {
        case ctCheck: Name = std::u16string(CheckPrefix) + Column.Name(); break;
        case ctPrimaryKey: Name = PrimaryKeyName; break;
        case ctUnique: Name = std::u16string(UniqueKeyPrefix) + Column.Name(); break;
        default: Name = std::u16string(ForeignKeyPrefix) + Column.Name(); break;
      }
    }
    std::unique_ptr<TQRVConfigObject> Created = Table.Constraints().GetNewObject();
    auto* Constraint = static_cast<TQRVConstraint*>(Created.get());
    Constraint->SetConstraintType(Type);
    Constraint->SetName(Name);
    FillConstraintError(*Constraint, Token);
    // A check constraint has no columns and no index; it is listed, flagged, and the loop moves
    // on.
    if (Type == ctCheck) {
      Constraint->CheckExpr()->SetExpression(SourceText(Token->TokenConstant()));
      Table.Constraints().Add(std::move(Created));
      AddStates(Table, {asConstraintsAltered, asCheckConstraintAdded});
      continue;
    }
    // A key constraint made inline covers this column alone.
    std::unique_ptr<TQRVConfigObject> Entry = Constraint->ConstraintColumns()->GetNewObject();
    static_cast<TQRVConstraintColumn*>(Entry.get())->SetColumn(&Column);
    Constraint->ConstraintColumns()->Add(std::move(Entry));
    // A declared primary key takes the place of the hidden one: the list
    // holds one primary key only.
    if (Type == ctPrimaryKey && Table.RemoveSystemConstraint(Altering) && Altering)
      AddStates(Table, {asKeyConstraintDropped});
    Table.Constraints().Add(std::move(Created));
    AddStates(Table, {asConstraintsAltered, asKeyConstraintAdded});
    // When the table is being created, each key gets its index now. When altering, only the
    // key-added state is recorded, together with the rebuild states AddColumn sets.
    if (!Altering) AddConstraintIndex(Table, *Constraint);
    // The foreign key target is resolved after the constraint is listed.
    if (Type == ctForeignKey) FillForeignKeyTarget(Table, *Constraint, Token);
  }
}

void TQRVLocalExprEvaluator::FillTableConstraint(TQRVBaseTable& Table, TQRVConstraint& Constraint,
                                                 TQRVExprToken* ConstraintToken) {
  // Unnamed check, foreign and unique constraints get a name from GetUniqueName on the prefix, so
  // each differs from those already in the table; an unnamed primary key is always PrimaryKey.
  const int32_t Type = ConstraintTypeOf(*ConstraintToken);
  Constraint.SetConstraintType(Type);
  std::u16string Name = ConstraintToken->Name();
  // The name is chosen before this constraint is listed, so GetUniqueName compares against the
  // existing constraints only.
  if (Name.empty()) {
    switch (Type) {
      case ctCheck: Name = Table.Constraints().GetUniqueName(CheckPrefix); break;
      case ctForeignKey: Name = Table.Constraints().GetUniqueName(ForeignKeyPrefix); break;
      case ctUnique: Name = Table.Constraints().GetUniqueName(UniqueKeyPrefix); break;
      default: Name = PrimaryKeyName; break;
    }
  }
  Constraint.SetName(Name);
  if (Type == ctCheck)
    Constraint.CheckExpr()->SetExpression(SourceText(ConstraintToken->TokenConstant()));
  else
    FillConstraintColumns(Table, Constraint, TableSlot(ConstraintToken, ConstraintSlot::Columns));
  FillConstraintError(Constraint, ConstraintToken);
  if (TQRVExprToken* Description = TableSlot(ConstraintToken, ConstraintSlot::Description))
    Constraint.SetDescription(ClauseText(Description));
}

void TQRVLocalExprEvaluator::FillConstraintIndex(TQRVBaseTable& Table, TQRVConstraint& Constraint, TQRVIndex& Index) {
  // The index takes the constraint's name, or a unique name derived from it when an index already
  // uses that name.
  const std::u16string Name = Constraint.Name();
  Index.SetName(Table.Indexes().FindByName(Name, false) != nullptr ? Table.Indexes().GetUniqueName(Name) : Name);
  Index.SetIndexType(IndexTypeOf(Constraint.ConstraintType()));
  Index.SetOwnerConstraint(&Constraint);
  // The columns are cleared and refilled from the constraint, so filling the same index again does
  // not duplicate them.
  Index.IndexColumns().Clear();
  TQRVConstraintColumns* Columns = Constraint.ConstraintColumns();
  for (int32_t I = 0; Columns != nullptr && I < Columns->Count(); ++I) {
    std::unique_ptr<TQRVConfigObject> Entry = Index.IndexColumns().GetNewObject();
    static_cast<TQRVIndexColumn*>(Entry.get())->SetSourceColumn(Columns->GetConstraintColumn(I)->Column());
    Index.IndexColumns().Add(std::move(Entry));
  }
}

void TQRVLocalExprEvaluator::FillForeignKeyTarget(TQRVBaseTable& Table, TQRVConstraint& Constraint,
                                                  TQRVExprToken* ConstraintToken) {
  TQRVExprToken* RefTable = TableSlot(ConstraintToken, ConstraintSlot::RefTable);
  if (RefTable == nullptr) throw Exception(u"The foreign key names no table");
  // A REFERENCES naming the table itself, case ignored, resolves to the table being defined. Any
  // other name is looked up in the default schema as the session's current user, or with no user
  // when there is no session.
  TQRVBaseTable* Target = &Table;
  if (!TextEqualsNoCase(RefTable->Name(), Table.Name())) {
    TQRVCatalog* Catalog = Table.Catalog();
    if (Catalog == nullptr || Catalog->DefaultSchema() == nullptr) throw Exception(u"The table has no catalog");
    TQRVStorageSessionManager* Session = CurrentSession();
    TQRVUser* User = Session != nullptr ? Session->CurrentUser() : nullptr;
    Target = Catalog->FindTable(*Catalog->DefaultSchema(), RefTable->Name(), User, true, true);
  }
  // The target is flagged as having a constraint altered, also when it is the table itself.
  Target->SetAlteringConstraint(true);
  Constraint.SetTargetTable(Target);
  TQRVTargetTableColumns& TargetColumns = *Constraint.TargetTableColumns();
  // Cleared so that AlterTableConstraint, refilling an existing constraint, starts from an empty
  // list.
  TargetColumns.Clear();
  auto AddTarget = [&](TQRVColumn* Column) {
    std::unique_ptr<TQRVConfigObject> Entry = TargetColumns.GetNewObject();
    static_cast<TQRVTargetTableColumn*>(Entry.get())->SetTargetColumn(Column);
    TargetColumns.Add(std::move(Entry));
  };
  if (TQRVExprToken* RefColumns = TableSlot(ConstraintToken, ConstraintSlot::RefColumns))
    for (int32_t I = 0; I < RefColumns->NumArguments(); ++I)
      if (TQRVExprToken* C = RefColumns->ArgumentTokens(I))
        AddTarget(static_cast<TQRVColumn*>(Target->Columns().FindByName(C->Name(), true)));
  // The target's constraint for exactly these columns becomes the referenced key. This constraint
  // is recorded as one of that key's sources, which is what AlterTableConstraint and
  // DropTableConstraint undo.
  TQRVConstraint* Key = Target->GetConstraintForColumns(TargetColumns);
  Constraint.SetTargetTableConstraint(Key);
  Key->AddSourceConstraint(&Table, Constraint);
  // Update and delete actions are set only when their clauses are written.
  if (TQRVExprToken* OnUpdate = TableSlot(ConstraintToken, ConstraintSlot::OnUpdate))
    Constraint.SetUpdateAction(ReferentialAction(OnUpdate));
  if (TQRVExprToken* OnDelete = TableSlot(ConstraintToken, ConstraintSlot::OnDelete))
    Constraint.SetDeleteAction(ReferentialAction(OnDelete));
}

TQRVConstraint* TQRVLocalExprEvaluator::AddTableConstraint(TQRVBaseTable& Table, TQRVExprToken* ConstraintToken,
                                                           bool Altering) {
  // The constraint is fully filled before it is listed, so its generated name and columns are
  // settled first.
  std::unique_ptr<TQRVConfigObject> Created = Table.Constraints().GetNewObject();
  auto* Constraint = static_cast<TQRVConstraint*>(Created.get());
  FillTableConstraint(Table, *Constraint, ConstraintToken);
  const int32_t Type = Constraint->ConstraintType();
  // The hidden key goes before the declared one is added, keeping a single primary key; the
  // dropped state is recorded only when altering.
  if (Type == ctPrimaryKey && Table.RemoveSystemConstraint(Altering) && Altering)
    AddStates(Table, {asKeyConstraintDropped});
  Table.Constraints().Add(std::move(Created));
  // Creating a table records no states for a check constraint.
  if (Type == ctCheck) {
    if (Altering) AddStates(Table, {asConstraintsAltered, asCheckConstraintAdded});
    return Constraint;
  }
  // When altering, a key constraint only records states and leaves its index for the end of the
  // alteration. When creating, the index is built here.
  if (Altering)
    AddStates(Table, {asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintAdded});
  else
    AddConstraintIndex(Table, *Constraint);
  // Resolved last, once the constraint is listed.
  if (Type == ctForeignKey) FillForeignKeyTarget(Table, *Constraint, ConstraintToken);
  return Constraint;
}

void TQRVLocalExprEvaluator::AlterTableConstraint(TQRVBaseTable& Table, TQRVConstraint& Constraint,
                                                  TQRVExprToken* ConstraintToken) {
  // A change of constraint type is refused before anything else. As in AlterColumn, a fresh
  // constraint with the old ID and position is filled and then copied onto the existing object.
  Constraint.CheckConstraintTypeAlter(ConstraintTypeOf(*ConstraintToken));
  std::unique_ptr<TQRVConfigObject> Created = Table.Constraints().GetNewObject();
  auto* NewConstraint = static_cast<TQRVConstraint*>(Created.get());
  NewConstraint->SetID(Constraint.ID());
  NewConstraint->SetPosition(Constraint.Position());
  const bool ForeignKey = Constraint.ConstraintType() == ctForeignKey;
  // The kind is taken from the old constraint. Its old link is undone first: the old target is
  // flagged, and the old key forgets this source, so the link made at the end is the only one. The
  // key is followed only when its ID is not 0.
  if (ForeignKey) {
    if (TQRVBaseTable* OldTarget = Constraint.PeekTargetTable()) OldTarget->SetAlteringConstraint(true);
    if (Constraint.TargetTableConstraintID() != 0)
      if (TQRVConstraint* OldKey = Constraint.TargetTableConstraint()) OldKey->RemoveSourceConstraint(Constraint);
  }
  FillTableConstraint(Table, *NewConstraint, ConstraintToken);
  // The foreign keys that point at a key keep pointing at it.
  if (Constraint.SourceConstraints() != nullptr && NewConstraint->SourceConstraints() != nullptr)
    NewConstraint->SourceConstraints()->Assign(*Constraint.SourceConstraints(), true);
  // The difference is taken before Assign, while both definitions are intact.
  AddStates(Table, NewConstraint->GetAlterState(Constraint));
  Constraint.Assign(*NewConstraint, false);
  // The target is resolved on the existing object, after Assign, so the key records the constraint
  // that stays in the list. The temporary one, still owned by Created, is destroyed on return.
  if (ForeignKey) FillForeignKeyTarget(Table, Constraint, ConstraintToken);
}

void TQRVLocalExprEvaluator::RenameTableConstraint(TQRVBaseTable& Table, TQRVConstraint& Constraint,
                                                   std::u16string_view NewName) {
  // The name clash is checked first, then dependents are rewritten while the old name still
  // stands.
  Table.Constraints().CheckRename(Constraint, NewName);
  Constraint.AlterDependencies(NewName);
  Constraint.SetName(NewName);
  // asCheckConstraintAltered is recorded whatever the constraint's type.
  AddStates(Table, {asConstraintsAltered, asCheckConstraintAltered});
}

void TQRVLocalExprEvaluator::DropTableConstraint(TQRVBaseTable& Table, TQRVConstraint& Constraint) {
  // The hidden primary key cannot be dropped, and dependents stop the drop before any state is
  // recorded.
  if (IsSystemPrimaryKey(Constraint)) Constraint.RaiseSystemObjectError();
  Constraint.CheckDependencies(u"dropped");
  const int32_t Type = Constraint.ConstraintType();
  // Dropping a check needs no index work; dropping any key constraint rebuilds the indexes.
  if (Type == ctCheck)
    AddStates(Table, {asConstraintsAltered, asCheckConstraintDropped});
  else
    AddStates(Table, {asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintDropped});
  // A dropped foreign key is removed from its key's sources and its target is flagged, before the
  // constraint itself leaves the list.
  if (Type == ctForeignKey) {
    if (TQRVBaseTable* Target = Constraint.PeekTargetTable()) Target->SetAlteringConstraint(true);
    if (Constraint.TargetTableConstraintID() != 0)
      if (TQRVConstraint* Key = Constraint.TargetTableConstraint()) Key->RemoveSourceConstraint(Constraint);
  }
  Table.Constraints().Remove(&Constraint);
  // Dropping a declared primary key brings back the hidden one, so the table keeps a primary key;
  // the key-added state records that.
  if (Type == ctPrimaryKey) {
    AddStates(Table, {asKeyConstraintAdded});
    Table.CreateSystemConstraint(true);
  }
}

// ---------------------------------------------------------------------------
// LIKE

void TQRVLocalExprEvaluator::CopyLikeTable(TQRVBaseTable& Table, TQRVExprToken* LikeToken) {
  // The other database, when one is named, is held in Other until the function returns, because
  // Catalog and Source point into it and are used throughout the copy.
  std::unique_ptr<TQRVLikeSourceDatabase> Other;
  TQRVCatalog* Catalog = Table.Catalog();
  TQRVStorageSessionManager* Session = CurrentSession();
  // An empty database name means the table's own catalog. A named database needs a session to open
  // it.
  if (!LikeToken->DatabaseName().empty()) {
    if (Session == nullptr) throw Exception(u"LIKE needs a session to open the database");
    Other = std::make_unique<TQRVLikeSourceDatabase>(*Session, LikeToken->DatabaseName());
    Catalog = Other->Catalog();
  }
  if (Catalog == nullptr) throw Exception(u"The table has no catalog");
  TQRVSchema* Schema = Catalog->DefaultSchema();
  // The schema is the named source schema when one is given, otherwise the catalog's default
  // schema.
  if (!LikeToken->SourceName().empty())
    Schema = static_cast<TQRVSchema*>(Catalog->Schemas().FindByName(LikeToken->SourceName(), true));
  if (Schema == nullptr) throw Exception(u"The catalog has no default schema");
  TQRVUser* User = Session != nullptr ? Session->CurrentUser() : nullptr;
  TQRVBaseTable* Source = Catalog->FindTable(*Schema, LikeToken->Name(), User, true, true);
  // Each INCLUDING option counts as given when its slot is present.
  const bool Identity = TableSlot(LikeToken, LikeSlot::Identity) != nullptr;
  const bool Defaults = TableSlot(LikeToken, LikeSlot::Defaults) != nullptr;
  const bool Generated = TableSlot(LikeToken, LikeSlot::Generated) != nullptr;
  for (int32_t I = 0; I < Source->Columns().Count(); ++I) {
    TQRVColumn* From = Source->Columns().GetColumn(I);
    // Hidden columns of the source are never copied.
    if (From->Hidden()) continue;
    std::unique_ptr<TQRVConfigObject> Created = Table.Columns().GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Created.get());
    // The whole definition is copied, then the ID is cleared and -1 marks the column as new to
    // this table.
    Column->Assign(*From, false);
    Column->SetID(0);
    Column->SetOldPosition(-1);
    // An identity column copied without INCLUDING IDENTITY becomes an ordinary column with seed 0
    // and increment 1. At most one of the three branches runs for each column, so a column caught
    // by an earlier one is not checked by the later ones.
    if (Column->Identity() && !Identity) {
      Column->SetIdentity(false);
      Column->SetDefaultIdentity(false);
      Column->SetSeedValue(0);
      Column->SetIncrementValue(1);
    } else if (Column->Defaulted() && !Defaults) {
      Column->SetDefaulted(false);
    } else if (Column->Generated() && !Generated) {
      Column->SetGenerated(false);
    }
    // Copied columns are appended in source order after the existing ones. Only columns are
    // copied, and no alter states are recorded here.
    Table.Columns().Add(std::move(Created));
  }
}

}  // namespace qrv
