// The local evaluator: construction, contexts, the token value stack, the
// value factory, preparation and the handler tables.
#include "execution/qrvlocaleval.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/qrvcursorrow.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvevalvalues.h"
#include "execution/qrvlocalcursor.h"
#include "engine/qrvparam.h"
#include "execution/qrvqueryvalue.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvcontained.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvvalues.h"

namespace qrv {

namespace {

// Indexed by token type, so that RaiseNotAvailable can name the kind of token it refuses. The
// order must follow the token type numbering, because a name is picked by position alone.
constexpr const char16_t* TokenTypeNames[] = {
    u"ttNONE", u"ttARRAY", u"ttARRAYREF", u"ttARRAYELEMENTREF", u"ttAUTHORIZATION", u"ttBACKUP", u"ttBINARY",
    u"ttBLOCK", u"ttBLOCKCLAUSE", u"ttCLAUSE", u"ttCOLLATION", u"ttCOLLATIONREF", u"ttCOLUMN", u"ttCOLUMNREF",
    u"ttCONST", u"ttCONSTRAINT", u"ttCONTROL", u"ttCURSOR", u"ttCURSORREF", u"ttDATABASE", u"ttDATATYPE",
    u"ttDYNPARAM", u"ttDYNPARAMREF", u"ttDYNSTATEMENT", u"ttEXTBINARY", u"ttFILE", u"ttFUNCREF", u"ttFUNCTION",
    u"ttINDEX", u"ttJOB", u"ttJOIN", u"ttLINKEDCOLUMNREF", u"ttMIGRATOR", u"ttMODULE", u"ttPARAM", u"ttPARAMREF",
    u"ttPRIVILEGE", u"ttPROCEDURE", u"ttPROCREF", u"ttQUERY", u"ttROLE", u"ttROWCOLUMNREF", u"ttROWVALUE",
    u"ttROWVARIABLE", u"ttSCRIPT", u"ttSELECTCOLUMN", u"ttSELECTCOLUMNREF", u"ttSTATEMENT", u"ttSTATEMENTREF",
    u"ttSTORE", u"ttTABLE", u"ttTABLEREF", u"ttTEXTFILTER", u"ttTRIGGER", u"ttUNARY", u"ttUPDATES", u"ttUSER",
    u"ttVARIABLE", u"ttVARIABLEREF", u"ttVIEW", u"ttWORDGEN",
};
// A token type added without a name here fails to compile. Only the count is checked, not the
// order.
static_assert(std::size(TokenTypeNames) == TokenTypeCount);

// Interpreter table ranges follow the operator groups.
static_assert(toWHILE - toABORT + 1 == ControlTableCount);
// ControlHandler and StatementHandler find a handler by its distance from toABORT or toALTER.
// These asserts keep each table exactly as long as its operator span, so an operator added inside
// a group forces the table to grow with it.
static_assert(toVERIFYTABLE - toALTER + 1 == StatementsTableCount);

// The operators for which AttachTokenValue gives a ttFUNCREF token an aggregate function reference
// value, ahead of the user-defined-function and base-class cases.
bool IsAggregate(TQRVTokenOperator Operator) {
  switch (Operator) {
    case toAVG:
    case toCOUNT:
    case toLIST:
    case toMAX:
    case toMIN:
    case toSTDDEV:
    case toSUM:
    case toSUMSQUARE:
      return true;
    default:
      return false;
  }
}

// A reference's own type fields: data type, sub-type and scale (and the
// length for the conversions that read it) from TypeSource, the collation
// from CollationSource.
void TypeReference(TQRVValue& V, int32_t DataType, int32_t SubType, int32_t Scale, int32_t Collation) {
  V.SetDataType(DataType);
  V.SetSubType(SubType);
  V.SetScale(Scale);
  V.SetCollation(Collation);
}

// The type fields come from the token, but the collation is passed separately. This lets
// AttachTokenValue give cursor and statement references their source's collation while other
// references keep their own.
void TypeReferenceLikeToken(TQRVValue& V, const TQRVExprToken& TypeSource, int32_t Collation) {
  TypeReference(V, TypeSource.DataType(), TypeSource.SubType(), TypeSource.Scale(), Collation);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TQRVLocalExprEvaluator::TQRVLocalExprEvaluator(int32_t CharacterSetToUse, bool UseStandardNullBehavior)
    : TQRVExprEvaluator(CharacterSetToUse, UseStandardNullBehavior), FValueStack(Create<TQRVValues>(CharacterSetToUse)) {
  // The three handler tables are filled here, before any evaluation. ExecuteControl,
  // ExecuteStatement and ExecuteDDLStatement only look handlers up and raise where a slot is
  // empty.
  RegisterControlHandlers();
  RegisterCursorHandlers();
  RegisterStatementHandlers();
}

TQRVLocalExprEvaluator::~TQRVLocalExprEvaluator() {
  FValueStack.reset();
  FCurrentExceptions.clear();
  FPushedContexts.clear();
}

// A null token is reported as type 0. A type past the name table is shown as "tt" followed by its
// number, so type 70 gives "tt70".
void TQRVLocalExprEvaluator::RaiseNotAvailable(const TQRVExprToken* T) {
  const uint32_t Type = T != nullptr ? T->TokenType() : 0;
  std::u16string Name = Type < std::size(TokenTypeNames) ? TokenTypeNames[Type] : u"tt" + IntToText(Type);
  throw Exception(u"The evaluation of " + Name + u" tokens is not available");
}

// ---------------------------------------------------------------------------
// Contexts

TQRVEvaluatorContext& TQRVLocalExprEvaluator::CurrentContext() {
  // Raises instead of returning null, so callers such as SetCurrentException can rely on having a
  // context.
  if (FContext == nullptr) throw Exception(u"The evaluator has no context");
  return *FContext;
}

// Only the pointer changes. The evaluator does not take ownership of Value, and the pushed list is
// left alone, so a later pop still restores the context recorded when that push was made.
void TQRVLocalExprEvaluator::SetContext(TQRVEvaluatorContext* Value) {
  if (Value == FContext) return;
  FContext = Value;
}

namespace {

// Enough for the pushes nested in one another at a time.
constexpr size_t MaxSpareContexts = 16;

}  // namespace

// Spares are reused newest first. With none left, a fresh default context is allocated.
std::unique_ptr<TQRVEvaluatorContext> TQRVLocalExprEvaluator::TakeSpareContext() {
  if (FSpareContexts.empty()) return std::make_unique<TQRVEvaluatorContext>();
  std::unique_ptr<TQRVEvaluatorContext> Spare = std::move(FSpareContexts.back());
  FSpareContexts.pop_back();
  return Spare;
}

// A null context is ignored. Once 16 spares are kept, any further context is simply destroyed when
// the unique_ptr goes out of scope.
void TQRVLocalExprEvaluator::KeepSpareContext(std::unique_ptr<TQRVEvaluatorContext> Context) {
  if (Context != nullptr && FSpareContexts.size() < MaxSpareContexts) FSpareContexts.push_back(std::move(Context));
}

// Makes a copy of ContextToAssign current and hands back a handle that must later go to
// PopContext. The pushed copy stays owned by FPushedContexts; the handle is another spare, filled
// with the context that was current before the push.
std::unique_ptr<TQRVEvaluatorContext> TQRVLocalExprEvaluator::PushContext(
    const TQRVEvaluatorContext& ContextToAssign) {
  // Every field is copied over a spare's: nothing of its last use stays.
  std::unique_ptr<TQRVEvaluatorContext> Pushed = TakeSpareContext();
  Pushed->Assign(ContextToAssign);
  std::unique_ptr<TQRVEvaluatorContext> Snapshot = TakeSpareContext();
  // With no current context the snapshot is reset to defaults. The handle is still non-null, so
  // PopContext can still find its entry.
  if (FContext != nullptr)
    Snapshot->Assign(*FContext);
  else
    *Snapshot = TQRVEvaluatorContext();
  // The entry keeps the raw pointer to restore on pop, and the snapshot's address, which
  // identifies this entry when the handle comes back.
  FPushedContexts.push_back(TPushedContext{std::move(Pushed), FContext, Snapshot.get()});
  // FContext points at a heap object owned through a unique_ptr. It therefore stays valid when the
  // vector grows, until the entry itself is popped.
  FContext = FPushedContexts.back().Pushed.get();
  // The caller owns the snapshot from here on. The entry holds only its address, used for
  // matching.
  return Snapshot;
}

void TQRVLocalExprEvaluator::PopContext(std::unique_ptr<TQRVEvaluatorContext> Previous) {
  // Searched from the newest entry, since pops usually undo the latest push.
  auto Entry = std::find_if(FPushedContexts.rbegin(), FPushedContexts.rend(),
                            [&](const TPushedContext& P) { return P.Snapshot == Previous.get(); });
  if (Entry == FPushedContexts.rend()) {
    // Not a handle of ours: the caller hands over a context of its own.
    if (Previous == nullptr) return;
    // The caller's context becomes current and is owned by the list like any push. Its restore
    // pointer is whatever was current, and it has no snapshot for later matching.
    FPushedContexts.push_back(TPushedContext{std::move(Previous), FContext, nullptr});
    FContext = FPushedContexts.back().Pushed.get();
    return;
  }
  // A reverse iterator's distance to rend counts the entries up to and including the match. Minus
  // one turns that into a forward index: with three entries and the newest matching, the distance
  // is 3 and the index is 2.
  PopPushedFrom(static_cast<size_t>(std::distance(Entry, FPushedContexts.rend())) - 1);
  // The pop restores the pointer recorded at push time, not the snapshot's contents. The snapshot
  // only served as an identity and now returns to the pool.
  KeepSpareContext(std::move(Previous));
}

// Pops entry Index together with every newer entry. The current context goes back to the one
// recorded in entry Index.
void TQRVLocalExprEvaluator::PopPushedFrom(size_t Index) {
  // The push's context goes, and with it any pushed inside it and never
  // popped.
  TQRVEvaluatorContext* Restore = FPushedContexts[Index].Previous;
  // Exception copies keyed to the contexts about to be pooled are dropped first. A reused spare at
  // the same address would otherwise match an old entry in FCurrentExceptions.
  if (!FCurrentExceptions.empty())
    for (size_t I = Index; I < FPushedContexts.size(); ++I) {
      TQRVEvaluatorContext* Freed = FPushedContexts[I].Pushed.get();
      std::erase_if(FCurrentExceptions, [&](const TCurrentException& C) { return C.Context == Freed; });
    }
  // FContext is restored before the owned contexts are moved out, so it never points at a context
  // already handed to the pool.
  FContext = Restore;
  // Moving each owned context to the pool leaves null pointers behind in the vector; the erase
  // that follows removes those entries.
  for (size_t I = Index; I < FPushedContexts.size(); ++I) KeepSpareContext(std::move(FPushedContexts[I].Pushed));
  FPushedContexts.erase(FPushedContexts.begin() + static_cast<ptrdiff_t>(Index), FPushedContexts.end());
}

// Pushes like PushContext but makes no snapshot. Previous is set to null, which tells
// PopScopeContext to find the entry by the returned pointer instead.
TQRVEvaluatorContext* TQRVLocalExprEvaluator::PushScopeContext(const TQRVEvaluatorContext& ContextToAssign,
                                                               std::unique_ptr<TQRVEvaluatorContext>& Previous) {
  Previous.reset();
  std::unique_ptr<TQRVEvaluatorContext> Pushed = TakeSpareContext();
  Pushed->Assign(ContextToAssign);
  FPushedContexts.push_back(TPushedContext{std::move(Pushed), FContext, nullptr});
  FContext = FPushedContexts.back().Pushed.get();
  return FContext;
}

void TQRVLocalExprEvaluator::PopScopeContext(TQRVEvaluatorContext* Pushed,
                                             std::unique_ptr<TQRVEvaluatorContext> Previous) {
  // A non-null Previous is a PushContext handle, so it goes through the handle search.
  if (Previous != nullptr) {
    PopContext(std::move(Previous));
    return;
  }
  // Innermost first: a scope's pop is nearly always of the last entry.
  for (size_t I = FPushedContexts.size(); I-- > 0;)
    if (FPushedContexts[I].Pushed.get() == Pushed) {
      PopPushedFrom(I);
      return;
    }
}

void TQRVLocalExprEvaluator::Notify(TQRVExprToken* Token, const EQRVException* E) {
  // Without a context or without a handler the notification is silently dropped.
  if (FContext != nullptr && FContext->OnNotification()) FContext->OnNotification()(Token, E);
}

// The context keeps a pointer to a copy of E, not to E itself. The copy is owned in
// FCurrentExceptions, one per context, and passing null clears both the context's pointer and its
// entry.
void TQRVLocalExprEvaluator::SetCurrentException(const EQRVException* E) {
  TQRVEvaluatorContext& Context = CurrentContext();
  std::unique_ptr<EQRVException> Copy = E != nullptr ? std::make_unique<EQRVException>(*E) : nullptr;
  // The context gets the raw pointer before ownership moves. Moving a unique_ptr keeps the
  // pointee's address, so the pointer stays valid.
  Context.SetCurException(Copy.get());
  auto Slot = std::find_if(FCurrentExceptions.begin(), FCurrentExceptions.end(),
                           [&](const TCurrentException& C) { return C.Context == &Context; });
  if (Copy == nullptr) {
    if (Slot != FCurrentExceptions.end()) FCurrentExceptions.erase(Slot);
  } else if (Slot != FCurrentExceptions.end()) {
    // The context already points at the new copy, so replacing the slot frees only the old copy it
    // no longer refers to.
    Slot->Copy = std::move(Copy);
  } else {
    FCurrentExceptions.push_back(TCurrentException{&Context, std::move(Copy)});
  }
}

// ---------------------------------------------------------------------------
// Evaluation and the value stack

void TQRVLocalExprEvaluator::Initialize(TQRVExprToken* Tokens) {
  // A USE met while preparing (InitializeToken) makes its database current
  // so that the tokens after it prepare there; it holds the database only
  // for the preparation, else the use would outlive the context it was
  // made in (routine managers prepare under a context of their own).
  TQRVStorageDatabaseManager* Before = FContext != nullptr ? FContext->CurrentDatabaseManager() : nullptr;
  const auto Restore = [&] {
    // A restore is made only when preparation left a different database manager current, as a USE
    // met in InitializeToken does.
    if (FContext != nullptr && FContext->CurrentDatabaseManager() != Before) FContext->RestoreDatabaseManager();
  };
  try {
    TQRVExprEvaluator::Initialize(Tokens);
  } catch (...) {
    // Errors from the restore are swallowed so that the preparation's own exception is the one
    // rethrown.
    try {
      Restore();
    } catch (...) {
    }
    throw;
  }
  Restore();
}

void TQRVLocalExprEvaluator::Reset(TQRVExprToken* Tokens) { TQRVExprEvaluator::Reset(Tokens); }

void TQRVLocalExprEvaluator::Evaluate(TQRVExprToken* Tokens) { TQRVExprEvaluator::Evaluate(Tokens); }

void TQRVLocalExprEvaluator::PushTokenValue(TQRVExprToken* Token) {
  // The token gives up its value and is left with none, so nested evaluation builds a fresh one.
  // PopTokenValue hands the saved value back in last-in, first-out order.
  std::unique_ptr<TQRVValue> Saved = Token->ReleaseValue();
  // A token without a value parks an empty place, so that every pop still
  // meets the push it belongs to.
  FValueStack->Add(Saved.release());
}

void TQRVLocalExprEvaluator::PopTokenValue(TQRVExprToken* Token) {
  const int32_t Count = FValueStack->Count();
  // An empty stack pops nothing and leaves the token's current value in place.
  if (Count == 0) return;
  TQRVValue* Top = FValueStack->Items(Count - 1);
  FValueStack->Delete(Count - 1);
  Token->SetValue(std::unique_ptr<TQRVValue>(Top));
}

int32_t TQRVLocalExprEvaluator::ValueStackCount() const { return FValueStack->Count(); }

TQRVRowValues* TQRVLocalExprEvaluator::BindRowVariable(TQRVExprToken* RowVariable, TQRVRowValues* Values) {
  // Raises unless the token's value, created on demand, is a row variable. The old binding is
  // returned so that the caller can restore it afterwards.
  auto* Row = dynamic_cast<TQRVRowVariableValue*>(TokenValue(RowVariable));
  if (Row == nullptr) throw Exception(u"The token is no row variable");
  TQRVRowValues* Before = Row->RowValues();
  Row->SetRowValues(Values);
  return Before;
}

TQRVValue* TQRVLocalExprEvaluator::TokenValue(TQRVExprToken* T) {
  // Creates the token's value if it has none, without evaluating the token; EvaluateTokenValue
  // below evaluates first.
  AttachTokenValue(T);
  return T->Value();
}

TQRVValue* TQRVLocalExprEvaluator::EvaluateTokenValue(TQRVExprToken* T) {
  EvaluateToken(T);
  return T->Value();
}

void TQRVLocalExprEvaluator::EvaluateArguments(TQRVExprToken* T) {
  // Empty argument slots are skipped, not raised.
  for (int32_t I = 0; I < T->NumArguments(); ++I)
    if (TQRVExprToken* A = T->ArgumentTokens(I)) EvaluateToken(A);
}

// ---------------------------------------------------------------------------
// The value factory

void TQRVLocalExprEvaluator::AttachTokenValue(TQRVExprToken* T) {
  // A value is attached only once, so calling this again, at preparation or on every read, keeps
  // the same value object.
  if (T->Value() != nullptr) return;
  const int32_t CS = CharacterSet();
  std::unique_ptr<TQRVValue> V;
  switch (T->TokenType()) {
    // Declared containers, such as arrays, variables, parameters and row values, get their whole
    // type from the token through TypeValueLikeToken.
    case ttARRAY:
      V = Create<TQRVArrayValuesValue>(CS, T);
      TypeValueLikeToken(*V, *T);
      break;
    case ttVARIABLE:
      V = Create<TQRVVariableValue>(CS, T);
      TypeValueLikeToken(*V, *T);
      break;
    case ttPARAM:
      V = Create<TQRVRoutineParamValue>(CS, T);
      TypeValueLikeToken(*V, *T);
      break;
    case ttDYNPARAM:
      V = Create<TQRVDynamicParamValue>(CS, T);
      TypeValueLikeToken(*V, *T);
      break;
    case ttROWVALUE:
      V = Create<TQRVRowValueValue>(CS, T);
      TypeValueLikeToken(*V, *T);
      break;
    case ttROWVARIABLE:
      V = std::make_unique<TQRVRowVariableValue>(CS, T);
      TypeReferenceLikeToken(*V, *T, T->Collation());
      break;
    // Parameter references are typed from the value they reach, not from a source token, while
    // keeping the token's own collation.
    case ttPARAMREF:
    case ttDYNPARAMREF: {
      std::unique_ptr<TQRVSourceReferenceValue> R;
      if (T->TokenType() == ttPARAMREF)
        R = std::make_unique<TQRVRoutineParamReferenceValue>(this, T, CS);
      else
        R = std::make_unique<TQRVDynamicParamReferenceValue>(this, T, CS);
      // The referenced value is dereferenced at once, so the reference must already resolve when
      // the value is attached.
      TQRVValue* Source = R->GetReferencedValue();
      TypeReference(*R, Source->DataType(), Source->SubType(), Source->Scale(), T->Collation());
      V = std::move(R);
      break;
    }
    case ttVARIABLEREF:
    case ttARRAYREF:
    case ttARRAYELEMENTREF:
    case ttCURSORREF:
    case ttSTATEMENTREF: {
      std::unique_ptr<TQRVSourceReferenceValue> R;
      switch (T->TokenType()) {
        case ttVARIABLEREF:
          R = std::make_unique<TQRVVariableReferenceValue>(this, T, CS);
          break;
        case ttARRAYREF:
          R = std::make_unique<TQRVArrayValuesReferenceValue>(this, T, CS);
          break;
        case ttARRAYELEMENTREF:
          R = std::make_unique<TQRVArrayElementReferenceValue>(this, T, CS);
          break;
        case ttCURSORREF:
          R = std::make_unique<TQRVCursorReferenceValue>(this, T, CS);
          break;
        default:
          R = std::make_unique<TQRVStatementReferenceValue>(this, T, CS);
          break;
      }
      TQRVExprToken* Source = T->SourceToken();
      // References typed from a source token raise here when that token has not been bound.
      if (Source == nullptr) throw Exception(u"The reference " + T->Name() + u" is not bound");
      // Cursor and statement references take their source's collation; the other references in
      // this group keep their own.
      const bool OwnCollation = T->TokenType() != ttCURSORREF && T->TokenType() != ttSTATEMENTREF;
      TypeReferenceLikeToken(*R, *Source, OwnCollation ? T->Collation() : Source->Collation());
      V = std::move(R);
      break;
    }
    case ttCOLUMNREF:
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF:
      V = std::make_unique<TQRVColumnReferenceValue>(this, T, CS);
      TypeReferenceLikeToken(*V, *T, T->Collation());
      break;
    case ttSELECTCOLUMNREF:
      V = std::make_unique<TQRVSelectColumnReferenceValue>(this, T, CS);
      TypeReferenceLikeToken(*V, *T, T->Collation());
      break;
    case ttFUNCREF:
      // Aggregates are checked before user-defined functions; any other function reference gets
      // its value from the base evaluator.
      if (IsAggregate(T->TokenOperator())) {
        V = std::make_unique<TQRVAggregateFunctionReferenceValue>(this, T, CS);
        TypeReferenceLikeToken(*V, *T, T->Collation());
        break;
      }
      if (T->TokenOperator() == toUDF) {
        V = RoutineValue(T);
        break;
      }
      // Returns at once, because the base class attaches the value itself; the SetValue at the end
      // is not reached.
      return TQRVExprEvaluator::AttachTokenValue(T);
    case ttTABLEREF:
      // A derived table is bound to a temporary view of its query, so its
      // cursor opens that view like any other.
      V = std::make_unique<TQRVCursorValue>(this, CS, T);
      break;
    case ttQUERY: {
      // A derived table is read through its table reference's cursor.
      if (T->UpperToken() != nullptr && T->UpperToken()->TokenType() == ttTABLEREF) RaiseNotAvailable(T);
      const TQRVExprToken* SetOperation = T->ArgumentTokens(QuerySlot::SetOperation);
      // A query whose set-operation slot holds an operator other than toNONE gets a query manager
      // value; a plain query gets a query value.
      if (SetOperation != nullptr && SetOperation->TokenOperator() != toNONE)
        V = std::make_unique<TQRVQueryManagerValue>(this, T, CS);
      else
        V = std::make_unique<TQRVQueryValue>(this, T, CS);
      TypeReferenceLikeToken(*V, *T, T->Collation());
      break;
    }
    // Both kinds come from the routine value factory, which raises when it is absent or gives
    // nothing.
    case ttPROCREF:
    case ttSTATEMENT:
      V = RoutineValue(T);
      break;
    default:
      return TQRVExprEvaluator::AttachTokenValue(T);
  }
  T->SetValue(std::move(V));
}

// The work done once when tokens are prepared. Token kinds not listed here need nothing at
// preparation.
void TQRVLocalExprEvaluator::InitializeToken(TQRVExprToken* T) {
  switch (T->TokenType()) {
    case ttCONTROL:
      // USE runs once at preparation so that later names bind in its
      // database.
      if (T->TokenOperator() == toUSEDB) UseDatabase(T);
      return;
    case ttDYNPARAMREF:
      // Attached now, so that the type is taken from the referenced parameter while preparing.
      AttachTokenValue(T);
      return;
    case ttFUNCREF:
      if (T->TokenOperator() != toUDF) return;
      // Only user-defined function calls fall through; other function references need no
      // preparation.
      [[fallthrough]];
    case ttPROCREF:
      // The routine is opened once, when the call is prepared.
      RoutineCallValue(T).PrepareCall();
      return;
    case ttQUERY: {
      // A derived table's query is skipped, since attaching its value would raise (see
      // AttachTokenValue); its table reference's cursor reads it.
      if (T->UpperToken() != nullptr && T->UpperToken()->TokenType() == ttTABLEREF) return;
      // Prepared once: an enclosing query initialising its clauses again
      // keeps the sub-query's manager and result.
      if (T->Value() != nullptr) return;
      AttachTokenValue(T);
      // Only query manager values are prepared here; a plain query value is left as attached.
      if (auto* Query = dynamic_cast<TQRVQueryManagerValue*>(T->Value())) Query->Prepare();
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Tokens whose values the query managers and the session supply

void TQRVLocalExprEvaluator::EvaluateQuery(TQRVExprToken* T) {
  // Only a query manager value can be executed this way; anything else raises.
  auto* Query = dynamic_cast<TQRVQueryManagerValue*>(TokenValue(T));
  if (Query == nullptr) RaiseNotAvailable(T);
  Query->Execute();
}

void TQRVLocalExprEvaluator::EvaluateTableRef(TQRVExprToken* T) {
  auto* Cursor = dynamic_cast<TQRVCursorValue*>(TokenValue(T));
  if (Cursor == nullptr) RaiseNotAvailable(T);
  Cursor->Open();
}

void TQRVLocalExprEvaluator::EvaluateUDF(TQRVExprToken* T) {
  // The arguments are computed before the call gives the routine's
  // parameters fresh values: an argument reading the caller's own
  // parameter (a recursive call's N - 1) must see the caller's value.
  EvaluateArguments(T);
  RoutineCallValue(T).ExecuteCall(T);
}

std::unique_ptr<TQRVValue> TQRVLocalExprEvaluator::RoutineValue(TQRVExprToken* T) {
  // A missing factory and a factory that gives nothing are treated alike: both raise.
  std::unique_ptr<TQRVValue> V = FRoutineValueFactory ? FRoutineValueFactory(*this, T) : nullptr;
  if (V == nullptr) RaiseNotAvailable(T);
  return V;
}

TQRVRoutineCallValue& TQRVLocalExprEvaluator::RoutineCallValue(TQRVExprToken* T) {
  auto* Call = dynamic_cast<TQRVRoutineCallValue*>(TokenValue(T));
  if (Call == nullptr) RaiseNotAvailable(T);
  return *Call;
}

// Parameters past the given arguments become NULL whatever their mode. Given arguments are copied
// only into input and in-out parameters: with 3 parameters and 2 arguments, the third is set to
// NULL.
void TQRVLocalExprEvaluator::AssignInputParams(TQRVParamValues& Params, TQRVExprToken* ArgsToken) {
  const int32_t Given = ArgsToken != nullptr ? ArgsToken->NumArguments() : 0;
  for (int32_t I = 0; I < Params.Count(); ++I) {
    TQRVParamValue* Param = Params.ParamValue(I);
    if (I >= Given) {
      Param->SetNull(true);
      continue;
    }
    if (Param->ParamType() != ptInput && Param->ParamType() != ptInputOutput) continue;
    // Computed by the caller already (see EvaluateUDF).
    TQRVValue* Argument = TokenValue(ArgsToken->ArgumentTokens(I));
    // A parameter with no data type yet takes its whole type from the argument before receiving
    // its value.
    if (Param->DataType() == 0) TypeValueLike(*Param, *Argument);
    Param->Assign(*Argument);
  }
}

void TQRVLocalExprEvaluator::AssignOutputParams(TQRVParamValues& Params, TQRVExprToken* ArgsToken) {
  const int32_t Given = ArgsToken != nullptr ? ArgsToken->NumArguments() : 0;
  // Only positions that have an argument are written back. Output, in-out and result parameters go
  // to the argument tokens' values, and an untyped target is typed like the parameter first.
  for (int32_t I = 0; I < Params.Count() && I < Given; ++I) {
    TQRVParamValue* Param = Params.ParamValue(I);
    const int32_t Mode = Param->ParamType();
    if (Mode != ptOutput && Mode != ptInputOutput && Mode != ptResult) continue;
    TQRVValue* Target = TokenValue(ArgsToken->ArgumentTokens(I));
    if (Target->DataType() == 0) TypeValueLike(*Target, *Param);
    Target->Assign(*Param);
  }
}

void TQRVLocalExprEvaluator::TypeValueLike(TQRVValue& Target, TQRVValue& Source) {
  Target.SetDataType(Source.DataType());
  Target.SetSubType(Source.SubType());
  // A VARCHAR's Length is what it holds now; the declared one is what the
  // other side may write back, else 'abc' in a VARCHAR(8) argument would
  // make its INOUT parameter refuse anything longer than three characters.
  auto* Contained = dynamic_cast<TQRVContainedValue*>(&Source);
  // A source with no declared length, or one that is not a contained value, passes its current
  // Length.
  Target.SetLength(Contained != nullptr && Contained->DefinedLength() != 0 ? Contained->DefinedLength()
                                                                           : Source.Length());
  Target.SetScale(Source.Scale());
  Target.SetCollation(Source.Collation());
}

void TQRVLocalExprEvaluator::EvaluateInQuery(TQRVExprToken* ValueToken, int32_t PartialLength,
                                             TQRVExprToken* QueryToken, TQRVExprToken* InToken) {
  auto* Query = QueryToken != nullptr ? dynamic_cast<TQRVQueryValue*>(QueryToken->Value()) : nullptr;
  if (Query == nullptr) RaiseNotAvailable(QueryToken != nullptr ? QueryToken : InToken);
  Query->BuildSubQueryColumns();
  TQRVLocalCursor* Cursor = Query->ResultCursor();
  TQRVMappedCursorColumns* Columns = Query->SubQueryColumns();
  TQRVValues* Values = Query->SubQueryValues();
  // Without a result cursor, mapped columns or search values, IN gives FALSE and no search is
  // made.
  if (Cursor == nullptr || Columns == nullptr || Values == nullptr || Values->Count() == 0) {
    InToken->Value()->SetAsBoolean(false);
    return;
  }
  // The operand is searched as a value of the sub-query's column: one that
  // column cannot hold as it is (2.5 in an INTEGER, a longer text) is no
  // value of the sub-query, though its converted form may be.
  bool Exact = true;
  auto Take = [&](int32_t Index, TQRVValue& From) {
    // AssignExact stands on the left of &&, so every operand is still assigned after an inexact
    // one; Exact only records that one failed.
    Exact = AssignExact(*Values->Items(Index), From, ValueToken->Collation()) && Exact;
  };
  std::unique_ptr<TQRVMappedCursorColumns> FirstOnly;
  TQRVMappedCursorColumns* Search = Columns;
  if (ValueToken->TokenType() == ttROWVALUE) {
    for (int32_t I = 0; I < ValueToken->NumArguments() && I < Values->Count(); ++I)
      Take(I, *ValueToken->ArgumentTokens(I)->Value());
  } else {
    Take(0, *ValueToken->Value());
    // One value is searched by the first column alone.
    if (Columns->Count() > 1) {
      // A one-column search list is built from the first mapped column's name.
      FirstOnly = Cursor->GetColumnsForNames(std::u16string(Columns->GetCursorColumn(0)->Name()));
      Search = FirstOnly.get();
    }
  }
  // The && stops early, so Locate runs only when every operand fit its column exactly.
  InToken->Value()->SetAsBoolean(Exact && Cursor->Locate(*Search, *Values, PartialLength, ValueToken->IgnoreCase()));
}

void TQRVLocalExprEvaluator::EvaluateExists(TQRVExprToken* QueryToken, TQRVExprToken* ExistsToken) {
  auto* Query = QueryToken != nullptr ? dynamic_cast<TQRVQueryValue*>(QueryToken->Value()) : nullptr;
  if (Query == nullptr) RaiseNotAvailable(QueryToken != nullptr ? QueryToken : ExistsToken);
  TQRVLocalCursor* Cursor = Query->ResultCursor();
  // EXISTS is TRUE only when a result cursor exists and has at least one row.
  ExistsToken->Value()->SetAsBoolean(Cursor != nullptr && Cursor->RowCount() > 0);
}

void TQRVLocalExprEvaluator::EvaluateCursorFunction(TQRVExprToken* T) { EvaluateRoutineCursorFunction(T); }

void TQRVLocalExprEvaluator::EvaluateStatementFunction(TQRVExprToken* T) { EvaluateRoutineStatementFunction(T); }

// ---------------------------------------------------------------------------
// Handler tables

TQRVLocalExprEvaluator::TQRVControlEvaluator TQRVLocalExprEvaluator::ControlHandler(
    TQRVTokenOperator Operator) const {
  // The subtraction is unsigned, so an operator below toABORT wraps to a huge index and fails the
  // same bound check. One comparison therefore guards both ends of the table.
  const uint32_t Index = static_cast<uint32_t>(Operator - toABORT);
  return Index < FControlTable.size() ? FControlTable[Index] : nullptr;
}

TQRVLocalExprEvaluator::TQRVStatementEvaluator TQRVLocalExprEvaluator::StatementHandler(
    TQRVTokenOperator Operator) const {
  const uint32_t Index = static_cast<uint32_t>(Operator - toALTER);
  return Index < FStatementsTable.size() ? FStatementsTable[Index] : nullptr;
}

TQRVLocalExprEvaluator::TQRVDDLStatementEvaluator TQRVLocalExprEvaluator::DDLStatementHandler(
    TQRVDDLTable Table, int32_t ObjectKind) const {
  if (Table >= DDLTableCount) return nullptr;
  // Object kinds count from 1, and kind 0 wraps to a huge index, which yields no handler.
  const uint32_t Index = static_cast<uint32_t>(ObjectKind - 1);
  return Index < FDDLStatementsTables[Table].size() ? FDDLStatementsTables[Table][Index] : nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ExecuteControl(TQRVExprToken* T) {
  TQRVControlEvaluator Handler = ControlHandler(T->TokenOperator());
  if (Handler == nullptr) RaiseNotAvailable(T);
  // The handler is a member-function pointer called on this evaluator; its result is the token
  // this function returns.
  return (this->*Handler)(T);
}

int32_t TQRVLocalExprEvaluator::ExecuteStatement(TQRVExprToken* T) {
  TQRVStatementEvaluator Handler = StatementHandler(T->TokenOperator());
  if (Handler == nullptr) RaiseNotAvailable(T);
  (this->*Handler)(T);
  // The statement handler returns nothing, so 0 is given back for every statement run.
  return 0;
}

void TQRVLocalExprEvaluator::ExecuteDDLStatement(TQRVDDLTable Table, int32_t ObjectKind, TQRVExprToken* T) {
  TQRVDDLStatementEvaluator Handler = DDLStatementHandler(Table, ObjectKind);
  // An empty slot for this table and object kind is reported under the token's type name.
  if (Handler == nullptr) RaiseNotAvailable(T);
  (this->*Handler)(T);
}

}  // namespace qrv
