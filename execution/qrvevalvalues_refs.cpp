// References: declarations, array elements, columns, select columns and
// aggregates, resolved through the evaluator and its current context.
#include <memory>
#include <utility>

#include "engine/qrvcursorrow.h"
#include "engine/qrvrow.h"
#include "engine/qrvrow_computed.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvevalvalues.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvrowfile.h"

namespace qrv {

namespace {

// Item Index of Row, or the plain exception when the row has no such item.
TQRVValue* RowItem(TQRVRowValues* Row, int32_t Index, const TQRVExprToken& Token) {
  // A null Row and a row without the item end the same way, so callers get one message naming the
  // token in either case and never test the result for nil.
  TQRVValue* V = Row != nullptr ? Row->Items(Index) : nullptr;
  if (V == nullptr) throw Exception(u"The row has no column at position " + Int64ToText(Index) + u" for " + Token.Name());
  return V;
}

// Reads the result row from the evaluator's current context; a missing context and a context
// without a result row both raise, so every caller can dereference the row directly.
TQRVRowValues* ResultRow(TQRVLocalExprEvaluator& Evaluator, const TQRVExprToken& Token) {
  TQRVEvaluatorContext* Context = Evaluator.Context();
  TQRVRowValues* Row = Context != nullptr ? Context->ResultRowValues() : nullptr;
  if (Row == nullptr) throw Exception(u"There is no result row for " + Token.Name());
  return Row;
}

// The number of the result-row buffer Row belongs to: its row number in
// the result table, the table's row count plus 1 for a row not written
// yet, and 1 for rows outside a result table.
int32_t ResultRowNumber(TQRVRowValues& Row) {
  // Only a rowset row knows its place in a result table. Any other row, or a rowset row without an
  // attached row, counts as number 1. For example, with 7 rows written, an unwritten buffer gets 7
  // + 1 = 8, so its set stays apart from the sets of rows 1 to 7.
  auto* Rowset = dynamic_cast<TQRVRowsetRowValues*>(&Row);
  if (Rowset == nullptr || Rowset->Row() == nullptr) return 1;
  if (Rowset->Row()->Number() > 0) return Rowset->Row()->Number();
  return Rowset->Row()->RowsetManager()->RowCount() + 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Declarations

TQRVSourceReferenceValue::TQRVSourceReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token,
                                                   int32_t CharacterSetToUse)
    : TQRVReferenceValue(CharacterSetToUse), FEvaluator(Evaluator), FToken(Token) {}

// The declaration is read from the token on every call rather than stored in the reference.
TQRVExprToken& TQRVSourceReferenceValue::Source() const {
  if (FToken->SourceToken() == nullptr) throw Exception(u"The reference " + FToken->Name() + u" is not bound");
  return *FToken->SourceToken();
}

// The evaluator is asked for the declaration's value on every read, so the reference reaches
// whatever value the declaration holds at that moment.
TQRVValue* TQRVSourceReferenceValue::GetReferencedValue() { return FEvaluator->TokenValue(&Source()); }

// The target's raiser names the target; the value text is the one this
// reference was given.
void TQRVSourceReferenceValue::RaiseTruncationError(std::u16string_view ValueText, bool IncludeValue) {
  // When the reference reaches nothing, or reaches itself, the base class raises, which keeps this
  // from calling itself without end. Otherwise the target raises under its own name. For example,
  // a text too long for a variable, written through a reference, reports that variable.
  TQRVValue* Target = GetReferencedValue();
  if (Target == nullptr || Target == this) TQRVReferenceValue::RaiseTruncationError(ValueText, IncludeValue);
  Target->RaiseTruncationError(ValueText, IncludeValue);
  // Declared not to return; the virtual call does not carry that.
  __builtin_unreachable();
}

// Same routing as truncation: the target's raiser names the target unless the target is missing or
// is this reference.
void TQRVSourceReferenceValue::RaiseRangeError(std::u16string_view ValueText, bool IncludeValue) {
  TQRVValue* Target = GetReferencedValue();
  if (Target == nullptr || Target == this) TQRVReferenceValue::RaiseRangeError(ValueText, IncludeValue);
  Target->RaiseRangeError(ValueText, IncludeValue);
  // Declared not to return; the virtual call does not carry that.
  __builtin_unreachable();
}

// Same routing as truncation, for conversion errors.
void TQRVSourceReferenceValue::RaiseConversionError(std::u16string_view ValueText, bool IncludeValue) {
  TQRVValue* Target = GetReferencedValue();
  if (Target == nullptr || Target == this) TQRVReferenceValue::RaiseConversionError(ValueText, IncludeValue);
  Target->RaiseConversionError(ValueText, IncludeValue);
  // Declared not to return; the virtual call does not carry that.
  __builtin_unreachable();
}

TQRVRoutineParamReferenceValue::TQRVRoutineParamReferenceValue(TQRVLocalExprEvaluator* Evaluator,
                                                               TQRVExprToken* Token, int32_t CharacterSetToUse)
    : TQRVSourceReferenceValue(Evaluator, Token, CharacterSetToUse) {}

// A target that is not a parameter value, or no target at all, gives ptNone instead of raising.
int32_t TQRVRoutineParamReferenceValue::GetParamType() {
  auto* Param = dynamic_cast<TQRVParamValue*>(GetReferencedValue());
  return Param != nullptr ? Param->ParamType() : ptNone;
}

TQRVDynamicParamReferenceValue::TQRVDynamicParamReferenceValue(TQRVLocalExprEvaluator* Evaluator,
                                                               TQRVExprToken* Token, int32_t CharacterSetToUse)
    : TQRVSourceReferenceValue(Evaluator, Token, CharacterSetToUse) {}

int32_t TQRVDynamicParamReferenceValue::GetParamType() {
  auto* Param = dynamic_cast<TQRVParamValue*>(GetReferencedValue());
  return Param != nullptr ? Param->ParamType() : ptNone;
}

// Only data type, sub-type and scale are copied; the reference keeps its own collation and the
// rest of its typing.
void TQRVDynamicParamReferenceValue::UpdateTypeInformation() {
  TQRVValue* Param = GetReferencedValue();
  SetDataType(Param->DataType());
  SetSubType(Param->SubType());
  SetScale(Param->Scale());
}

TQRVVariableReferenceValue::TQRVVariableReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token,
                                                       int32_t CharacterSetToUse)
    : TQRVSourceReferenceValue(Evaluator, Token, CharacterSetToUse) {}

TQRVArrayValuesReferenceValue::TQRVArrayValuesReferenceValue(TQRVLocalExprEvaluator* Evaluator,
                                                             TQRVExprToken* Token, int32_t CharacterSetToUse)
    : TQRVSourceReferenceValue(Evaluator, Token, CharacterSetToUse) {}

// A missing target, or one that is not an array value, reports cardinality 0, the same as an array
// whose elements do not exist yet.
int32_t TQRVArrayValuesReferenceValue::GetCardinality() {
  auto* Array = dynamic_cast<TQRVArrayValuesValue*>(GetReferencedValue());
  return Array != nullptr ? Array->GetCardinality() : 0;
}

TQRVCursorReferenceValue::TQRVCursorReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token,
                                                   int32_t CharacterSetToUse)
    : TQRVSourceReferenceValue(Evaluator, Token, CharacterSetToUse) {}

TQRVStatementReferenceValue::TQRVStatementReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token,
                                                         int32_t CharacterSetToUse)
    : TQRVSourceReferenceValue(Evaluator, Token, CharacterSetToUse) {}

TQRVArrayElementReferenceValue::TQRVArrayElementReferenceValue(TQRVLocalExprEvaluator* Evaluator,
                                                               TQRVExprToken* Token, int32_t CharacterSetToUse)
    : TQRVSourceReferenceValue(Evaluator, Token, CharacterSetToUse) {
  // The token's first argument is the element clause, and that clause's first argument is the
  // index expression. If either is missing, FIndexToken stays nil and every access raises the
  // index error.
  TQRVExprToken* Element = Token->ArgumentTokens(0);
  FIndexToken = Element != nullptr ? Element->ArgumentTokens(0) : nullptr;
}

TQRVValue* TQRVArrayElementReferenceValue::GetReferencedValue() {
  auto* Array = dynamic_cast<TQRVArrayValuesValue*>(FEvaluator->TokenValue(&Source()));
  if (Array == nullptr) throw Exception(u"The reference " + FToken->Name() + u" is not bound to an array");
  // A reference without an index expression fails as index 0 would, and 0 is below every valid
  // index.
  if (FIndexToken == nullptr) Array->RaiseIndexError(0);
  // For example, with I = 3 the access goes to element 3, which is made if it does not exist yet.
  // With I NULL, GetValue gets 0 and raises.
  TQRVValue* Index = FEvaluator->EvaluateTokenValue(FIndexToken);
  // A NULL index names no element.
  return Array->GetValue(Index->Null() ? 0 : Index->AsLargeInt());
}

// ---------------------------------------------------------------------------
// Rows and columns

TQRVRowVariableValue::TQRVRowVariableValue(int32_t CharacterSetToUse, TQRVExprToken* Token)
    : TQRVReferenceValue(CharacterSetToUse), FToken(Token) {}

TQRVColumnReferenceValue::TQRVColumnReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token,
                                                   int32_t CharacterSetToUse)
    : TQRVSourceReferenceValue(Evaluator, Token, CharacterSetToUse) {}

// The sources are tried in order. A trigger row variable serves ttROWCOLUMNREF. The context's
// current row serves ttCOLUMNREF when one is present. Every other case, ttLINKEDCOLUMNREF
// included, uses the active row of the table reference's cursor.
TQRVValue* TQRVColumnReferenceValue::GetReferencedValue() {
  if (FToken->TokenType() == ttROWCOLUMNREF) {
    auto* Row = dynamic_cast<TQRVRowVariableValue*>(FEvaluator->TokenValue(&Source()));
    if (Row == nullptr) throw Exception(u"The reference " + FToken->Name() + u" is not bound to a row");
    // A row variable with no bound row raises the 1011 row error, which names the operation that
    // is running.
    if (Row->RowValues() == nullptr) RaiseRowNotAvailableError(FToken->SourceName());
    return RowItem(Row->RowValues(), FToken->Position(), *FToken);
  }
  // When a current row is present, a plain column reference reads from it by position and never
  // consults the cursor.
  if (FToken->TokenType() == ttCOLUMNREF) {
    TQRVEvaluatorContext* Context = FEvaluator->Context();
    if (Context != nullptr && Context->CurrentRowValues() != nullptr)
      return RowItem(Context->CurrentRowValues(), FToken->Position(), *FToken);
  }
  // Otherwise the row the table reference's cursor stands on.
  TQRVExprToken* Table = FToken->SourceToken();
  // Only a table reference can supply a cursor row; any other source, or none, is reported as not
  // available.
  if (Table == nullptr || Table->TokenType() != ttTABLEREF)
    TQRVLocalExprEvaluator::RaiseNotAvailable(Table != nullptr ? Table : FToken);
  TQRVValue* TableValue = FEvaluator->TokenValue(Table);
  // The cast is redone only when the token's value pointer changes, so an ordinary read costs one
  // pointer comparison.
  if (TableValue != FTableValue) {
    FTableCursor = dynamic_cast<TQRVCursorValue*>(TableValue);
    FTableValue = TableValue;
  }
  TQRVCursorValue* Cursor = FTableCursor;
  if (Cursor == nullptr) TQRVLocalExprEvaluator::RaiseNotAvailable(Table);
  // A cursor without an active row raises the closed-cursor error.
  if (Cursor->ActiveRow() == nullptr) Cursor->RaiseCursorError(Detail1000ClosedCursor);
  TQRVValue* Value = RowItem(&Cursor->ActiveRow()->Values(), FToken->Position(), *FToken);
  // Off its rows (the outer join found none) every column of the table is
  // NULL, a computed one too, whatever its expression gives over NULLs
  // (a COALESCE of a derived table's column).
  if (Cursor->OnRow() || dynamic_cast<TQRVComputedRowValue*>(Value) == nullptr) return Value;
  // The off-row value is made once, with the data type of the computed item first met, and is then
  // reused. It is set NULL again on every read.
  if (FOffRow == nullptr) {
    FOffRow = Create<TQRVContainedValue>(CharacterSet());
    FOffRow->SetDataType(Value->DataType());
  }
  FOffRow->SetNull(true);
  return FOffRow.get();
}

// The column's value is returned only when data type, sub-type, character set and code page all
// match this reference. A missing value, this reference itself, or any difference returns this
// reference, so reads go through its own conversion. For example, a column of another data type
// returns this reference.
TQRVValue& TQRVColumnReferenceValue::AssignSource() {
  TQRVValue* Value = GetReferencedValue();
  if (Value == nullptr || Value == this || Value->DataType() != DataType() || Value->SubType() != SubType() ||
      Value->CharacterSet() != CharacterSet() || Value->CodePage() != CodePage())
    return *this;
  return *Value;
}

// Operation stays "All" when there is no context or the context's operation is none of insert,
// update or delete. The 1011 message names "row", RowName and a detail carrying that operation.
void TQRVColumnReferenceValue::RaiseRowNotAvailableError(std::u16string_view RowName) {
  TQRVEvaluatorContext* Context = FEvaluator->Context();
  std::u16string_view Operation = u"All";
  if (Context != nullptr) {
    switch (Context->OperationType()) {
      case toInsertRow:
        Operation = u"INSERT";
        break;
      case toUpdateRow:
        Operation = u"UPDATE";
        break;
      case toDeleteRow:
        Operation = u"DELETE";
        break;
      default:
        break;
    }
  }
  throw EQRVException(1011, FormatMsg(Msg1011Value, {u"row", RowName,
                                                     FormatMsg(Detail1011RowValueReference, {Operation})}));
}

TQRVSelectColumnReferenceValue::TQRVSelectColumnReferenceValue(TQRVLocalExprEvaluator* Evaluator,
                                                               TQRVExprToken* Token, int32_t CharacterSetToUse)
    : TQRVSourceReferenceValue(Evaluator, Token, CharacterSetToUse) {}

// Source().Position() is the select item's position, so a reference to the second select item
// (Position 1) reads item 2 of the result row.
TQRVValue* TQRVSelectColumnReferenceValue::GetReferencedValue() {
  // Item 0 of a result row is its system column.
  return RowItem(ResultRow(*FEvaluator, *FToken), Source().Position() + 1, *FToken);
}

// ---------------------------------------------------------------------------
// Aggregates

TQRVAggregateFunctionReferenceValue::TQRVAggregateFunctionReferenceValue(TQRVLocalExprEvaluator* Evaluator,
                                                                         TQRVExprToken* Token,
                                                                         int32_t CharacterSetToUse)
    : TQRVSourceReferenceValue(Evaluator, Token, CharacterSetToUse),
      FScratch(std::make_unique<TQRVAggregateScratch>(Evaluator->CharacterSet())),
      FRowValues(std::make_unique<TQRVSparseBitmap>(false, true)) {}

TQRVAggregateFunctionReferenceValue::~TQRVAggregateFunctionReferenceValue() = default;

// The token's upper token is the select item that holds the aggregate. For example, an aggregate
// in the select item at Position 0 reads result-row item 1.
TQRVValue* TQRVAggregateFunctionReferenceValue::GetReferencedValue() {
  TQRVExprToken* SelectItem = FToken->UpperToken();
  if (SelectItem == nullptr) throw Exception(u"The aggregate " + FToken->Name() + u" is in no select item");
  return RowItem(ResultRow(*FEvaluator, *FToken), SelectItem->Position() + 1, *FToken);
}

// Sets are kept in a sparse bitmap keyed by result-row number. A stored set is returned as it is;
// otherwise a new set is made that shares this reference's scratch.
TQRVAggregateValues& TQRVAggregateFunctionReferenceValue::RowSet() {
  const int32_t Number = ResultRowNumber(*ResultRow(*FEvaluator, *FToken));
  TQRVSparseBitmapObject* Stored = nullptr;
  // Both the bit and a non-nil object are required, so a set bit without an object still gets a
  // fresh set.
  if (FRowValues->BitSet(Number, Stored) && Stored != nullptr) return static_cast<TQRVAggregateValues&>(*Stored);
  auto Set = std::make_unique<TQRVAggregateValues>(FEvaluator->CharacterSet(), FScratch.get());
  // Ownership passes to the bitmap only after SetBit returns, so if SetBit fails the unique_ptr
  // frees the new set.
  FRowValues->SetBit(Number, Set.get(), true);
  return *Set.release();
}

void TQRVAggregateFunctionReferenceValue::StartGroupIfNull() {
  // A NULL aggregate starts a group: what the row's set held belongs to
  // the group before (or to an earlier execution of the same query).
  if (!GetNull()) return;
  // Asking for RowSet here also makes the row's set when none exists yet. Only a non-empty set is
  // freed.
  TQRVAggregateValues& Set = RowSet();
  if (Set.NumValues() > 0) Set.FreeValues();
}

bool TQRVAggregateFunctionReferenceValue::AddValue(TQRVValue& Value, bool Distinct) {
  // Emptying first means the first value of each group meets an empty set, so DISTINCT compares
  // values only within one group. The result is the set's: true when no equal value was present.
  StartGroupIfNull();
  return RowSet().AddValue(Value, Distinct);
}

std::u16string TQRVAggregateFunctionReferenceValue::GetValuesAsString(std::u16string_view Delimiter) {
  // Unlike AddValue, this does not empty the set first, and a row without a set gets a new, empty
  // one.
  return RowSet().GetValuesAsString(Delimiter);
}

}  // namespace qrv
