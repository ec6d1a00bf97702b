// Statement validation: the checks of the statement table. The statement
// executors read option values as constants without looking at them again,
// so every option place that takes a value must hold a constant of the
// type its executor reads; INSERT, UPDATE and DELETE get their target
// table bound and their values typed against its columns; definitions
// have their routines, queries and conditions validated.
#include <cstdint>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_validate.h"

namespace qrv {

using namespace TypeSets;

namespace {

// The smallest code a user-defined error may carry: lower codes are the
// engine's own.
constexpr int64_t MinUserErrorCode = 10000;

// Types used by ckDate and ckTime in CheckConstant.
inline constexpr TQRVTypeSetPair DateTypes{{dtDate}, {0}};
inline constexpr TQRVTypeSetPair TimeTypes{{dtTime}, {0}};
inline constexpr TQRVTypeSetPair ConditionTypes{{dtBoolean, dtSmallInt, dtInteger, dtBigInt}, {0}};

// Returns null when the token is null or has no argument at Slot, so chained lookups need no
// checks.
TQRVExprToken* SlotOf(const TQRVExprToken* Token, int32_t Slot) {
  return Token != nullptr && Slot < Token->NumArguments() ? Token->ArgumentTokens(Slot) : nullptr;
}

// A null clause counts as empty.
int32_t CountOf(const TQRVExprToken* Clause) { return Clause != nullptr ? Clause->NumArguments() : 0; }

// Restores a field of the validator however the step that changed it ends.
template <class T>
class TRestoreField {
 public:
  // Saves the old value and sets the new one. The destructor restores the old value, so a raise
  // inside the step leaves the field as it was; copying is deleted so the restore happens once.
  TRestoreField(T& Field, T Value) : FField(Field), FSaved(Field) { Field = Value; }
  ~TRestoreField() { FField = FSaved; }
  TRestoreField(const TRestoreField&) = delete;
  TRestoreField& operator=(const TRestoreField&) = delete;

 private:
  T& FField;
  T FSaved;
};

// The visible select columns of a query (hidden ones are ORDER BY and
// GROUP BY helpers the result never shows).
std::vector<TQRVExprToken*> VisibleSelectColumns(const TQRVExprToken* Query) {
  // Keeps select order and skips hidden columns. For example, a select list of A and B plus a
  // hidden ORDER BY helper gives two columns.
  std::vector<TQRVExprToken*> Columns;
  const TQRVExprToken* List = SlotOf(Query, QuerySlot::SelectList);
  for (int32_t I = 0; I < CountOf(List); ++I)
    if (TQRVExprToken* Column = List->ArgumentTokens(I); Column != nullptr && !Column->Hidden())
      Columns.push_back(Column);
  return Columns;
}

// True when the sub-tree holds a sub-query that refers to an outer query.
bool HasCorrelatedQuery(const TQRVExprToken* Token) {
  // Matches anywhere in the subtree, the root included.
  return AnyTokenInTree(Token, [](const TQRVExprToken* T) {
    return T->TokenType() == ttQUERY && T->TokenOperator() == toCORRELATED;
  });
}

// A WHERE condition of a one-table statement moves to the table's
// condition list unless a correlated sub-query keeps it where it is; of
// an AND, each side is examined on its own.
void DistributeToTarget(TQRVExprToken* Condition, TQRVExprToken* Conditions, std::vector<TQRVExprToken*>& Kept) {
  // Without a correlated sub-query, a node of one of the listed kinds moves to Conditions and any
  // other kind is kept. With one, only an AND is split; anything else is kept whole.
  if (!HasCorrelatedQuery(Condition)) {
    const TQRVTokenType Kind = Condition->TokenType();
    if (Kind == ttBINARY || Kind == ttEXTBINARY || Kind == ttFUNCREF || Kind == ttROWVALUE ||
        Kind == ttCONST || Kind == ttUNARY) {
      Conditions->AddArgument(Condition);
      return;
    }
  } else if (Condition->TokenType() == ttBINARY && Condition->TokenOperator() == toAND) {
    TQRVExprToken* Left = Condition->LeftToken();
    TQRVExprToken* Right = Condition->RightToken();
    std::vector<TQRVExprToken*> LeftKept;
    std::vector<TQRVExprToken*> RightKept;
    // Each side is distributed on its own; a side that moved leaves its Kept list empty.
    DistributeToTarget(Left, Conditions, LeftKept);
    DistributeToTarget(Right, Conditions, RightKept);
    // When part of each side stays, the AND itself is kept.
    if (!LeftKept.empty() && !RightKept.empty()) {
      Kept.push_back(Condition);
      return;
    }
    // The AND node goes; the side that stays takes its place.
    Condition->SetLeftToken(nullptr);
    Condition->SetRightToken(nullptr);
    FreeTokenTree(Condition);
    if (!LeftKept.empty()) Kept.push_back(Left);
    if (!RightKept.empty()) Kept.push_back(Right);
    return;
  }
  Kept.push_back(Condition);
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

// The table has a routine or an unchecked mark at every place (the build
// asserts it), so only an operator outside its range is refused.
void TQRVExprValidater::ValidateStatement(TQRVExprToken* Statement) {
  // Contains is checked before Index because the index is only meaningful within the layout's
  // range. A null entry means the statement needs no check.
  if (!ValidaterStatementLayout.Contains(Statement->TokenOperator())) RaiseNoValidaterCheck(Statement);
  if (TQRVValidaterCheck Check = FStatementsTable.Checks[ValidaterStatementLayout.Index(Statement->TokenOperator())])
    (this->*Check)(Statement);
}

// ---------------------------------------------------------------------------
// Constants

void TQRVExprValidater::CheckConstant(TQRVExprToken* Token, TConstantKind Kind) {
  // Only a constant node passes CheckKinds. It is then validated so that its type is set, and
  // finally tested against the set for Kind.
  CheckKinds(Token, {ttCONST});
  ValidateExpression(Token);
  switch (Kind) {
    case ckText:
      CheckText(Token);
      return;
    case ckInteger:
      CheckTypes(Token, IntegerTypes);
      return;
    case ckNumeric:
      CheckTypes(Token, NumericTypes);
      return;
    case ckDate:
      CheckTypes(Token, DateTypes);
      return;
    case ckTime:
      CheckTypes(Token, TimeTypes);
      return;
  }
}

void TQRVExprValidater::OptionalConstant(TQRVExprToken* Statement, int32_t Slot, TConstantKind Kind) {
  // An absent option place is simply not checked.
  if (TQRVExprToken* Token = SlotOf(Statement, Slot)) CheckConstant(Token, Kind);
}

void TQRVExprValidater::OptionalCharacter(TQRVExprToken* Statement, int32_t Slot, std::u16string_view Reason) {
  TQRVExprToken* Token = SlotOf(Statement, Slot);
  if (Token == nullptr) return;
  CheckConstant(Token, ckText);
  // The option must be non-empty text. An empty delimiter, for example, raises with the Reason the
  // caller gives.
  if (Token->TokenConstant().empty()) RaiseInvalid(Token, Reason);
}

void TQRVExprValidater::CheckErrorClause(TQRVExprToken* Clause) {
  TQRVExprToken* Code = SlotOf(Clause, ErrorClauseSlot::Code);
  // A NOT NULL without ERROR CODE keeps two nil places.
  if (Code == nullptr) return;
  // The code must be an integer constant of at least 10000. A code of 9999, or text that does not
  // parse, raises with the message showing 10000.
  CheckConstant(Code, ckInteger);
  int64_t Value = 0;
  if (!TryTextToInt64(Code->TokenConstant(), Value) || Value < MinUserErrorCode)
    RaiseInvalid(Code, FormatMsg(Reason700ErrorCodeTooSmall, {IntToText(MinUserErrorCode)}));
  // The message is optional but must be text when given.
  OptionalConstant(Clause, ErrorClauseSlot::Message, ckText);
}

// ---------------------------------------------------------------------------
// CREATE and ALTER

void TQRVExprValidater::ValidateDefinition(TQRVExprToken* Statement) {
  // Used only for text filters, whose type is checked on CREATE alone.
  const bool Create = Statement->TokenOperator() == toCREATE;
  // TokenID selects the object kind; kinds not listed pass with no check.
  switch (Statement->TokenID()) {
    case ObjectKind::Database:
      OptionalConstant(Statement, DatabaseDefSlot::Path, ckText);
      OptionalConstant(Statement, DatabaseDefSlot::Description, ckText);
      OptionalConstant(Statement, DatabaseDefSlot::Attributes, ckText);
      return;
    case ObjectKind::Function:
    case ObjectKind::Procedure:
      // Function and procedure bodies go through the full routine validation.
      if (TQRVExprToken* Routine = SlotOf(Statement, RoutineDefSlot::Routine)) ValidateRoutine(Routine);
      OptionalConstant(Statement, RoutineDefSlot::Description, ckText);
      OptionalConstant(Statement, RoutineDefSlot::Version, ckNumeric);
      OptionalConstant(Statement, RoutineDefSlot::Attributes, ckText);
      return;
    case ObjectKind::Index:
      OptionalConstant(Statement, IndexDefSlot::Description, ckText);
      return;
    case ObjectKind::Job:
      ValidateJobDefinition(Statement);
      return;
    case ObjectKind::Store:
      // Every store option is text.
      for (int32_t Slot : {StoreDefSlot::Path, StoreDefSlot::Address, StoreDefSlot::Host, StoreDefSlot::Service,
                           StoreDefSlot::Password, StoreDefSlot::Signature, StoreDefSlot::EncryptionPassword,
                           StoreDefSlot::Description, StoreDefSlot::Attributes})
        OptionalConstant(Statement, Slot, ckText);
      return;
    case ObjectKind::Migrator:
    case ObjectKind::WordGenerator:
      OptionalConstant(Statement, ModuleObjectDefSlot::Description, ckText);
      return;
    case ObjectKind::Role:
      OptionalConstant(Statement, RoleDefSlot::Description, ckText);
      OptionalConstant(Statement, RoleDefSlot::Attributes, ckText);
      return;
    case ObjectKind::Table:
      ValidateTableDefinition(Statement);
      return;
    case ObjectKind::TextFilter:
      if (Create) OptionalConstant(Statement, TextFilterDefSlot::Type, ckText);
      OptionalConstant(Statement, TextFilterDefSlot::Description, ckText);
      return;
    case ObjectKind::TextIndex:
      OptionalConstant(Statement, IndexDefSlot::Description, ckText);
      OptionalConstant(Statement, IndexDefSlot::WordLength, ckInteger);
      return;
    case ObjectKind::Trigger:
      if (TQRVExprToken* When = SlotOf(Statement, TriggerDefSlot::When)) {
        // The WHEN condition must be boolean or of an integer type.
        if (TQRVExprToken* Condition = SlotOf(When, WhenSlot::Condition)) ValidateCondition(Condition);
      }
      if (TQRVExprToken* Routine = SlotOf(Statement, TriggerDefSlot::Routine)) ValidateRoutine(Routine);
      OptionalConstant(Statement, TriggerDefSlot::Description, ckText);
      return;
    case ObjectKind::User:
      OptionalConstant(Statement, UserDefSlot::Password, ckText);
      OptionalConstant(Statement, UserDefSlot::Description, ckText);
      OptionalConstant(Statement, UserDefSlot::Attributes, ckText);
      return;
    case ObjectKind::View:
      // A view's query is validated as a whole.
      if (TQRVExprToken* Query = SlotOf(Statement, ViewDefSlot::Query)) ValidateQuery(Query);
      OptionalConstant(Statement, ViewDefSlot::Description, ckText);
      OptionalConstant(Statement, ViewDefSlot::Version, ckNumeric);
      OptionalConstant(Statement, ViewDefSlot::Attributes, ckText);
      return;
    case ObjectKind::Module:
      OptionalConstant(Statement, ModuleDefSlot::Path, ckText);
      OptionalConstant(Statement, ModuleDefSlot::Description, ckText);
      return;
    default:
      return;
  }
}

void TQRVExprValidater::ValidateJobDefinition(TQRVExprToken* Statement) {
  if (TQRVExprToken* Routine = SlotOf(Statement, JobDefSlot::Routine)) ValidateRoutine(Routine);
  OptionalConstant(Statement, JobDefSlot::FromDate, ckDate);
  OptionalConstant(Statement, JobDefSlot::ToDate, ckDate);
  const TQRVExprToken* Schedule = SlotOf(Statement, JobDefSlot::Schedule);
  // A missing schedule gives -1, which matches no case, so neither DayOfMonth nor Every is
  // checked.
  switch (Schedule != nullptr ? Schedule->TokenID() : -1) {
    case JobRunType::Monthly:
      // The day number; a MONTHLY on a named day has its ordinal instead.
      OptionalConstant(Statement, JobDefSlot::DayOfMonth, ckInteger);
      break;
    case JobRunType::EveryDays:
    case JobRunType::EveryWeeks:
    case JobRunType::EveryHours:
    case JobRunType::EveryMinutes:
      // The interval count for the EVERY schedules must be an integer.
      OptionalConstant(Statement, JobDefSlot::Every, ckInteger);
      break;
    default:
      break;
  }
  OptionalConstant(Statement, JobDefSlot::StartTime, ckTime);
  OptionalConstant(Statement, JobDefSlot::EndTime, ckTime);
  OptionalConstant(Statement, JobDefSlot::Category, ckText);
  OptionalConstant(Statement, JobDefSlot::Description, ckText);
  OptionalConstant(Statement, JobDefSlot::Version, ckNumeric);
  OptionalConstant(Statement, JobDefSlot::Attributes, ckText);
}

void TQRVExprValidater::ValidateTableDefinition(TQRVExprToken* Statement) {
  TQRVExprToken* Entries = SlotOf(Statement, TableDefSlot::Entries);
  // For CREATE TABLE AS only the query and the column count are checked; the return skips the
  // description and storage options below.
  if (TQRVExprToken* As = SlotOf(Statement, TableDefSlot::AsQuery)) {
    TQRVExprToken* Query = SlotOf(As, AsQuerySlot::Query);
    if (Query == nullptr) return;
    ValidateQuery(Query);
    // Columns listed with the query name its columns one by one.
    int32_t Listed = 0;
    for (int32_t I = 0; I < CountOf(Entries); ++I) {
      const TQRVExprToken* Object = SlotOf(Entries->ArgumentTokens(I), TableEntrySlot::Object);
      if (Object != nullptr && Object->TokenType() == ttCOLUMN) ++Listed;
    }
    // Only column entries count. Three listed columns against three visible select columns pass,
    // two against three raise, and no listed columns accept any count.
    if (Listed > 0 && Listed != static_cast<int32_t>(VisibleSelectColumns(Query).size()))
      RaiseInvalid(Query, Reason700QueryColumnCount);
    return;
  }
  for (int32_t I = 0; I < CountOf(Entries); ++I) {
    TQRVExprToken* Entry = Entries->ArgumentTokens(I);
    TQRVExprToken* Object = SlotOf(Entry, TableEntrySlot::Object);
    if (Object == nullptr) continue;
    const TQRVTokenOperator Verb = Entry->TokenOperator();
    const TQRVTokenOperator Change = Object->TokenOperator();
    // ADD, or an ALTER that carries no change operator, supplies a full definition.
    const bool FullDefinition = Verb == toADD || (Verb == toALTER && Change == toNONE);
    if (Object->TokenType() == ttCOLUMN) {
      if (FullDefinition) {
        ValidateColumnDefinition(Object);
      } else if (Verb == toALTER) {
        // MOVE COLUMN requires an integer position, RESTART IDENTITY takes an optional integer
        // WITH value, and SET DESCRIPTION requires text.
        if (Change == toMOVECOLUMN) CheckConstant(SlotOf(Object, ColumnDefSlot::Position), ckInteger);
        if (Change == toRESTARTIDENTITY) OptionalConstant(Object, ColumnDefSlot::RestartWith, ckInteger);
        if (Change == toSETDESC) CheckConstant(SlotOf(Object, ColumnDefSlot::Description), ckText);
      }
    } else if (Object->TokenType() == ttCONSTRAINT) {
      if (FullDefinition)
        ValidateConstraintDefinition(Object);
      else if (Verb == toALTER && Change == toSETDESC)
        CheckConstant(SlotOf(Object, ConstraintSlot::Description), ckText);
    }
  }
  OptionalConstant(Statement, TableDefSlot::Description, ckText);
  OptionalConstant(Statement, TableDefSlot::Version, ckNumeric);
  // Every place from IndexPageSize through MaxPublishBufferSize is an integer option, so these
  // TableDefSlot values must stay contiguous.
  for (int32_t Slot = TableDefSlot::IndexPageSize; Slot <= TableDefSlot::MaxPublishBufferSize; ++Slot)
    OptionalConstant(Statement, Slot, ckInteger);
  OptionalConstant(Statement, TableDefSlot::Attributes, ckText);
}

void TQRVExprValidater::ValidateColumnDefinition(TQRVExprToken* Column) {
  if (TQRVExprToken* Type = SlotOf(Column, ColumnDefSlot::Type)) {
    ValidateDataType(Type);
    // The column takes its validated type's five attributes, so CheckTypes below sees the declared
    // type.
    Column->SetDataType(Type->DataType());
    Column->SetSubType(Type->SubType());
    Column->SetLength(Type->Length());
    Column->SetScale(Type->Scale());
    Column->SetCollation(Type->Collation());
  }
  if (TQRVExprToken* Compression = SlotOf(Column, ColumnDefSlot::Compression))
    CheckConstant(SlotOf(Compression, 0), ckInteger);
  if (TQRVExprToken* Rule = SlotOf(Column, ColumnDefSlot::ValueRule);
      Rule != nullptr && (Rule->TokenOperator() == toIDENTITY || Rule->TokenOperator() == toDEFAULTIDENTITY)) {
    // The identity counts in the column's own type.
    CheckTypes(Column, IntegerTypes);
    OptionalConstant(Rule, ValueRuleSlot::Start, ckInteger);
    OptionalConstant(Rule, ValueRuleSlot::Increment, ckInteger);
  }
  // The NOT NULL error clause follows the same code rule as constraints.
  if (TQRVExprToken* NotNull = SlotOf(Column, ColumnDefSlot::NotNull)) CheckErrorClause(NotNull);
  // A column constraint's error clause is held to the same rule as a
  // table constraint's: it raises the same errors.
  const TQRVExprToken* Constraints = SlotOf(Column, ColumnDefSlot::Constraints);
  for (int32_t I = 0; I < CountOf(Constraints); ++I)
    if (TQRVExprToken* Constraint = Constraints->ArgumentTokens(I))
      if (TQRVExprToken* Error = SlotOf(Constraint, ConstraintSlot::Error)) CheckErrorClause(Error);
  OptionalConstant(Column, ColumnDefSlot::Description, ckText);
  // The column position must be an integer.
  OptionalConstant(Column, ColumnDefSlot::Position, ckInteger);
}

void TQRVExprValidater::ValidateConstraintDefinition(TQRVExprToken* Constraint) {
  // A table constraint's error code must be at least 10000, like a column's.
  if (TQRVExprToken* Error = SlotOf(Constraint, ConstraintSlot::Error)) CheckErrorClause(Error);
  OptionalConstant(Constraint, ConstraintSlot::Description, ckText);
}

// ---------------------------------------------------------------------------
// INSERT, UPDATE and DELETE

TQRVExprToken* TQRVExprValidater::BindDmlTarget(TQRVExprToken* Query) {
  // Dynamic parameters are declared from the clause's start.
  if (TQRVExprToken* Params = SlotOf(Query, QuerySlot::Parameters); Params != nullptr && Params->Position() == -1)
    Params->SetPosition(0);
  // The target is the first FROM entry; without one, a table name is reported as expected.
  TQRVExprToken* Target = SlotOf(SlotOf(Query, QuerySlot::From), 0);
  if (Target == nullptr) RaiseExpected(Query, ExpectedWord::TableName);
  // The database is opened before binding so that a qualified table name resolves.
  FExpr->OpenQualifiedDatabase(Target);
  FExpr->BindReference(Target, ttTABLEREF);
  return Target;
}

void TQRVExprValidater::ValidateInsert(TQRVExprToken* Statement) {
  TQRVExprToken* Query = SlotOf(Statement, 0);
  // The statement's query sits in the first place; without one there is nothing to check.
  if (Query == nullptr) return;
  TQRVExprToken* Target = BindDmlTarget(Query);
  TQRVExprToken* Columns = SlotOf(Query, DmlQuerySlot::Columns);
  // Without a column list an empty clause is created and stored, so the code below and later
  // readers always find a Columns clause.
  if (Columns == nullptr) {
    Columns = new TQRVExprToken(ttCLAUSE, toNONE);
    Query->SetArgument(DmlQuerySlot::Columns, Columns);
  }
  // An empty list is filled with all the table's columns; otherwise each listed column is
  // validated.
  if (Columns->NumArguments() == 0)
    FExpr->AddTableColumns(Target, Columns);
  else
    for (int32_t I = 0; I < Columns->NumArguments(); ++I) ValidateExpression(Columns->ArgumentTokens(I));
  // Counted after the fill, so a statement without a column list is held to the table's full
  // column count.
  const int32_t ColumnCount = Columns->NumArguments();

  if (TQRVExprToken* Source = SlotOf(Query, DmlQuerySlot::Source)) {
    ValidateQuery(Source);
    const std::vector<TQRVExprToken*> Selected = VisibleSelectColumns(Source);
    // The select must give exactly as many visible columns as there are target columns.
    if (static_cast<int32_t>(Selected.size()) != ColumnCount)
      RaiseInvalid(Source, Reason700InsertValueCount);
    for (int32_t I = 0; I < ColumnCount; ++I)
      if (TQRVExprToken* Value = SlotOf(Selected[I], SelectColumnSlot::Expression))
        CheckAssignment(Value, Columns->ArgumentTokens(I));
    return;
  }
  TQRVExprToken* Rows = SlotOf(Query, DmlQuerySlot::Values);
  // A "?" among the values both receives the value and reports it back.
  TRestoreField<TQRVTokenOperator> Direction(FParamOperator, toINPUTOUTPUT);
  for (int32_t R = 0; R < CountOf(Rows); ++R) {
    TQRVExprToken* Row = Rows->ArgumentTokens(R);
    // Each row must be a row value.
    if (Row == nullptr || Row->TokenType() != ttROWVALUE) RaiseExpected(Row, ExpectedWord::RowValue);
    ValidateExpression(Row);
    // The row length must match; three columns with a two-value row raise InsertValueCount.
    if (Row->NumArguments() != ColumnCount) RaiseInvalid(Row, Reason700InsertValueCount);
    for (int32_t I = 0; I < ColumnCount; ++I) {
      TQRVExprToken* Value = Row->ArgumentTokens(I);
      // An empty place inside a row raises the same error.
      if (Value == nullptr) RaiseInvalid(Row, Reason700InsertValueCount);
      CheckAssignment(Value, Columns->ArgumentTokens(I));
    }
  }
}

void TQRVExprValidater::ValidateUpdate(TQRVExprToken* Statement) {
  TQRVExprToken* Query = SlotOf(Statement, 0);
  if (Query == nullptr) return;
  TQRVExprToken* Target = BindDmlTarget(Query);
  // Targets and Values are matched by index.
  TQRVExprToken* Targets = SlotOf(Query, DmlQuerySlot::Targets);
  TQRVExprToken* Values = SlotOf(Query, DmlQuerySlot::Values);
  for (int32_t I = 0; I < CountOf(Targets); ++I) {
    TQRVExprToken* Column = Targets->ArgumentTokens(I);
    if (Column == nullptr) continue;
    ValidateExpression(Column);
    // In a row-value target, each member must be a column reference.
    if (Column->TokenType() == ttROWVALUE) {
      for (int32_t M = 0; M < Column->NumArguments(); ++M) CheckKinds(Column->ArgumentTokens(M), {ttCOLUMNREF});
    } else {
      CheckKinds(Column, {ttCOLUMNREF});
    }
  }
  for (int32_t I = 0; I < CountOf(Values); ++I) {
    TQRVExprToken* Value = Values->ArgumentTokens(I);
    if (Value == nullptr) continue;
    ValidateExpression(Value);
    // The parser pairs every value with a target; a tree without the pair
    // has nothing to store it in.
    const TQRVExprToken* Column = SlotOf(Targets, I);
    if (Column == nullptr) RaiseExpectedKinds(Value, {ttCOLUMNREF});
    // The value must be assignable to its paired column.
    CheckAssignment(Value, Column);
  }
  ValidateDmlWhere(Query, Target);
}

void TQRVExprValidater::ValidateDelete(TQRVExprToken* Statement) {
  TQRVExprToken* Query = SlotOf(Statement, 0);
  if (Query == nullptr) return;
  // The target is bound first, so the WHERE clause can move conditions onto it.
  ValidateDmlWhere(Query, BindDmlTarget(Query));
}

void TQRVExprValidater::ValidateDmlWhere(TQRVExprToken* Query, TQRVExprToken* Target) {
  TQRVExprToken* Where = SlotOf(Query, QuerySlot::Where);
  if (Where == nullptr) return;
  {
    // FTransformBooleans is on only while the WHERE conditions are validated, and is restored at
    // the end of this block.
    TRestoreField<bool> Transform(FTransformBooleans, true);
    for (int32_t I = 0; I < Where->NumArguments(); ++I) {
      TQRVExprToken* Condition = Where->ArgumentTokens(I);
      if (Condition == nullptr) continue;
      ValidateExpression(Condition);
      // Rewrites change nodes in place: the clause still holds the root.
      Condition = Where->ArgumentTokens(I);
      CheckTypes(Condition, BooleanTypes);
      // The place is cleared first and then takes the root PushDownNot returns, which may differ
      // from Condition.
      Where->SetArgument(I, nullptr);
      Where->SetArgument(I, PushDownNot(Condition, false));
    }
  }
  // Without a condition list on the target table reference, the WHERE clause stays as it is.
  TQRVExprToken* Conditions = SlotOf(Target, TableRefSlot::Conditions);
  if (Conditions == nullptr) return;
  std::vector<TQRVExprToken*> Kept;
  // The clause is drained from the front: each condition is taken out, with its place nulled
  // before removal, and is then moved to the table or kept.
  while (Where->NumArguments() > 0) {
    TQRVExprToken* Condition = Where->ArgumentTokens(0);
    Where->SetArgument(0, nullptr);
    Where->DeleteArgument(0);
    if (Condition != nullptr) DistributeToTarget(Condition, Conditions, Kept);
  }
  // Kept conditions return to the clause in the order they were found.
  for (TQRVExprToken* Condition : Kept) Where->AddArgument(Condition);
  // For example, a one-table WHERE A = 1 moves entirely to the target, and the emptied clause is
  // removed and freed.
  if (Where->NumArguments() == 0) {
    Query->SetArgument(QuerySlot::Where, nullptr);
    FreeTokenTree(Where);
  }
}

// ---------------------------------------------------------------------------
// Maintenance and administration

void TQRVExprValidater::ValidateImportExport(TQRVExprToken* Statement) {
  OptionalCharacter(Statement, ImportExportSlot::Delimiter, Reason700EmptyDelimiterChar);
  OptionalCharacter(Statement, ImportExportSlot::Quote, Reason700EmptyQuoteChar);
  OptionalConstant(Statement, ImportExportSlot::DateFormat, ckText);
  // The time format itself must be text, and so must its optional AM and PM strings.
  if (TQRVExprToken* TimeFormat = SlotOf(Statement, ImportExportSlot::TimeFormat)) {
    CheckConstant(TimeFormat, ckText);
    OptionalConstant(TimeFormat, TimeFormatSlot::AM, ckText);
    OptionalConstant(TimeFormat, TimeFormatSlot::PM, ckText);
  }
  OptionalCharacter(Statement, ImportExportSlot::DecimalChar, Reason700EmptyDecimalChar);
  if (TQRVExprToken* Booleans = SlotOf(Statement, ImportExportSlot::BooleanClause)) {
    OptionalConstant(Booleans, BooleanClauseSlot::TrueLiteral, ckText);
    OptionalConstant(Booleans, BooleanClauseSlot::FalseLiteral, ckText);
  }
  if (TQRVExprToken* MaxRows = SlotOf(Statement, ImportExportSlot::MaxRows)) {
    // The parser folds the sign into a number; what it leaves negated
    // (a negated negative number) is still a constant.
    const bool Negated = MaxRows->TokenType() == ttUNARY && MaxRows->TokenOperator() == toNEGATE;
    // The operand is checked as a constant; the negation node is then validated so that it gets
    // its type too.
    CheckConstant(Negated ? MaxRows->LeftToken() : MaxRows, ckInteger);
    if (Negated) ValidateExpression(MaxRows);
  }
}

void TQRVExprValidater::ValidateArchiveOptions(TQRVExprToken* Statement) {
  // The assertion lets BACKUP and UPDATES share this check through BackupSlot positions.
  static_assert(BackupSlot::Description == UpdatesSlot::Description &&
                BackupSlot::Compression == UpdatesSlot::Compression);
  OptionalConstant(Statement, BackupSlot::Description, ckText);
  OptionalConstant(Statement, BackupSlot::Compression, ckInteger);
}

void TQRVExprValidater::ValidateCompare(TQRVExprToken* Statement) {
  // The statement terminator, when given, must be non-empty text.
  OptionalCharacter(Statement, CompareSlot::StatementTerm, Reason700EmptyStatementTermChar);
}

void TQRVExprValidater::ValidateMigrate(TQRVExprToken* Statement) {
  const TQRVExprToken* Parameters = SlotOf(Statement, MigrateSlot::Parameters);
  for (int32_t I = 0; I < CountOf(Parameters); ++I) {
    const TQRVExprToken* Assignment = Parameters->ArgumentTokens(I);
    if (Assignment == nullptr) continue;
    TQRVExprToken* Value = Assignment->RightToken();
    // Only the values are checked, and each must be a constant; the parameter names are not
    // checked here.
    CheckKinds(Value, {ttCONST});
    ValidateExpression(Value);
  }
}

// Only RESET of server session statistics takes a session number, which must be an integer
// constant; other RESET kinds pass unchecked.
void TQRVExprValidater::ValidateReset(TQRVExprToken* Statement) {
  // RESET JOB names a job and takes nothing else.
  if (Statement->TokenID() == ObjectKind::ServerSessionStatistics)
    CheckConstant(SlotOf(Statement, SessionSlot::Session), ckInteger);
}

void TQRVExprValidater::ValidateSessionNumber(TQRVExprToken* Statement) {
  // The session number is required and must be an integer constant.
  CheckConstant(SlotOf(Statement, SessionSlot::Session), ckInteger);
}

}  // namespace qrv
