// The local evaluator's expression hooks: aggregates, text-index tests,
// and the environment, transaction, trigger-state and exception functions.
#include <cmath>
#include <memory>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvuser.h"
#include "engine/qrvenginemgr.h"
#include "execution/qrvevalvalues.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval_arith.h"
#include "sql/qrvexpr_eval_operand.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

using evaloperand::RaiseResultRange;

// Quantifiers an aggregate token's TokenID carries.
constexpr int32_t QuantifierDistinct = 1;
// EvaluateList is the only method that tests the ordered quantifiers. The other aggregates compare
// TokenID only with QuantifierDistinct, so a DISTINCT ORDERED token keeps repeats there.
constexpr int32_t QuantifierOrdered = 2;
constexpr int32_t QuantifierDistinctOrdered = 3;

// The version CURRENT_VERSION answers, as a Decimal.
constexpr int64_t EngineVersionRaw = 22300;

// COUNT(*) reaches the evaluator as a column reference named "*". Such a count, like one with no
// argument, counts every row, even one whose columns are all NULL.
bool IsCountStar(const TQRVExprToken* A) {
  return A != nullptr && A->TokenType() == ttCOLUMNREF && A->Name() == u"*";
}

// The exact value of an integer or interval aggregate, NULL reading as 0.
TQRVInt128 WholeOrZero(TQRVValue& V) { return V.Null() ? 0 : V.AsLargeInt(); }

}  // namespace

// An explicitly set FSessionManager wins. Otherwise the session comes from the context's current
// database manager. With neither, nullptr is returned, and callers read that as no session and no
// user.
TQRVStorageSessionManager* TQRVLocalExprEvaluator::CurrentSession() {
  if (FSessionManager != nullptr) return FSessionManager;
  TQRVStorageDatabaseManager* Database = FContext != nullptr ? FContext->CurrentDatabaseManager() : nullptr;
  return Database != nullptr ? Database->SessionManager() : nullptr;
}

// The running total of an aggregate lives in its token's value. A token whose value is not an
// aggregate reference value cannot be accumulated, so it raises instead of returning a dummy.
TQRVAggregateFunctionReferenceValue& TQRVLocalExprEvaluator::AggregateValue(TQRVExprToken* T) {
  auto* V = dynamic_cast<TQRVAggregateFunctionReferenceValue*>(TokenValue(T));
  if (V == nullptr) throw Exception(u"The aggregate has no aggregate value");
  return *V;
}

// ---------------------------------------------------------------------------
// Aggregates

void TQRVLocalExprEvaluator::EvaluateCount(TQRVExprToken* T) {
  // This is called once per row. The accumulator starts NULL and the first counted row sets it to
  // 1. Example with DISTINCT over 5, NULL, 5: the first 5 is added to the set (1), the NULL leaves
  // it, and the second 5 is refused by AddValue, so the count stays 1.
  TQRVAggregateFunctionReferenceValue& Count = AggregateValue(T);
  TQRVExprToken* A = T->ArgumentTokens(0);
  if (A == nullptr || IsCountStar(A)) {
    Count.SetAsLargeInt(Count.Null() ? 1 : Count.AsLargeInt() + 1);
    return;
  }
  TQRVValue* V = EvaluateTokenValue(A);
  if (V->Null()) {
    // Counting only NULLs gives 0, not NULL.
    if (Count.Null()) {
      if (T->TokenID() == QuantifierDistinct) Count.StartGroupIfNull();
      Count.SetAsLargeInt(0);
    }
    return;
  }
  // AddValue with True answers False for a value already in the distinct set, and such a repeat is
  // not counted.
  if (T->TokenID() == QuantifierDistinct && !Count.AddValue(*V, true)) return;
  Count.SetAsLargeInt(Count.Null() ? 1 : Count.AsLargeInt() + 1);
}

// Returns nullptr when the row must not contribute: there is no argument, the argument is NULL, or
// it is a DISTINCT repeat. Otherwise it returns the evaluated value, which for DISTINCT is already
// in the set, so callers must not add it again.
TQRVValue* TQRVLocalExprEvaluator::AggregateArgument(TQRVExprToken* T, TQRVAggregateFunctionReferenceValue& Aggregate) {
  TQRVExprToken* A = T->ArgumentTokens(0);
  if (A == nullptr) return nullptr;
  TQRVValue* V = EvaluateTokenValue(A);
  if (V->Null()) return nullptr;
  if (T->TokenID() == QuantifierDistinct && !Aggregate.AddValue(*V, true)) return nullptr;
  return V;
}

// Sign is 1 for MAX and -1 for MIN. The value replaces the accumulator only when Compare times
// Sign is positive, so ties keep the earlier value. Example for MIN: the accumulator holds 7 and
// the value is 3, so Compare is negative, times -1 positive, and 3 is stored. The comparison uses
// the argument's collation.
void TQRVLocalExprEvaluator::EvaluateExtreme(TQRVExprToken* T, int32_t Sign) {
  TQRVAggregateFunctionReferenceValue& Aggregate = AggregateValue(T);
  TQRVValue* V = AggregateArgument(T, Aggregate);
  if (V == nullptr) return;
  TQRVExprToken* A = T->ArgumentTokens(0);
  if (Aggregate.Null() || V->Compare(Aggregate, 0, false, A->Collation()) * Sign > 0) Aggregate.Assign(*V);
}

void TQRVLocalExprEvaluator::EvaluateMax(TQRVExprToken* T) { EvaluateExtreme(T, 1); }

void TQRVLocalExprEvaluator::EvaluateMin(TQRVExprToken* T) { EvaluateExtreme(T, -1); }

void TQRVLocalExprEvaluator::EvaluateSum(TQRVExprToken* T) {
  TQRVAggregateFunctionReferenceValue& Sum = AggregateValue(T);
  TQRVValue* V = AggregateArgument(T, Sum);
  if (V == nullptr) return;
  // Totals are exact: one that the aggregate's type cannot hold is the
  // range error, never a wrapped number.
  switch (T->DataType()) {
    case dtSmallInt:
    case dtInteger:
    case dtBigInt: {
      // The addition is done in 128 bits so it cannot wrap itself. The total is then checked
      // against the width of the aggregate's own type. Example: a SMALLINT sum of 32000 plus 1000
      // gives 33000, which is above INT16_MAX (32767), so the range error carries the text
      // "33000".
      const TQRVInt128 Total = WholeOrZero(Sum) + TQRVInt128(V->AsLargeInt());
      const bool Fits = T->DataType() == dtBigInt  ? FitsInt64(Total)
                        : T->DataType() == dtInteger ? FitsInt32(Total)
                                                     : Total >= INT16_MIN && Total <= INT16_MAX;
      if (!Fits) RaiseResultRange(T, Int128ToText(Total));
      Sum.SetAsLargeInt(static_cast<int64_t>(Total));
      return;
    }
    case dtFloat: {
      // A double sum that overflows becomes infinite, and that is reported as a range error
      // instead of being stored.
      const double Total = (Sum.Null() ? 0.0 : Sum.AsDouble()) + V->AsDouble();
      if (!std::isfinite(Total)) Sum.RaiseRangeError(u"", false);
      Sum.SetAsDouble(Total);
      return;
    }
    case dtDecimal: {
      // Decimal totals add the raw scaled integers of the two Currency values. The total must
      // still fit the 64-bit raw form.
      const TQRVInt128 Total =
          TQRVInt128(Sum.Null() ? 0 : Sum.AsCurrency().Value) + TQRVInt128(V->AsCurrency().Value);
      if (!FitsInt64(Total)) RaiseResultRange(T, DecimalRawToText(Total));
      Sum.SetAsCurrency(Currency::FromRaw(static_cast<int64_t>(Total)));
      return;
    }
    case dtYearMonthInterval:
      // Interval totals are not stored in Sum here. The unwrapped 128-bit month or millisecond
      // total is handed to evaloperand together with T.
      evaloperand::WriteMonths(
          T, TQRVInt128(Sum.Null() ? 0 : Sum.AsYearMonthInterval()) + TQRVInt128(V->AsYearMonthInterval()));
      return;
    case dtDayTimeInterval:
      evaloperand::WriteMilliseconds(
          T, TQRVInt128(Sum.Null() ? 0 : Sum.AsDayTimeInterval()) + TQRVInt128(V->AsDayTimeInterval()));
      return;
    // For any other type the row is ignored and the accumulator keeps what it had.
    default:
      return;
  }
}

// The argument's type chooses how it is squared, while the total is always kept as a double,
// whatever the aggregate's type.
void TQRVLocalExprEvaluator::EvaluateSumSquare(TQRVExprToken* T) {
  TQRVAggregateFunctionReferenceValue& SumSquare = AggregateValue(T);
  TQRVValue* V = AggregateArgument(T, SumSquare);
  if (V == nullptr) return;
  TQRVExprToken* A = T->ArgumentTokens(0);
  double Square = 0;
  switch (A->DataType()) {
    case dtSmallInt:
    case dtInteger:
    case dtBigInt: {
      // Squared in 128 bits: in the argument's own width SMALLINT 182 and
      // INTEGER 46341 would already overflow.
      const TQRVInt128 Whole = V->AsLargeInt();
      // The square of even a BIGINT fits 128 bits, because 2^126 is less than 2^127. Only the cast
      // to double can round it.
      Square = static_cast<double>(Whole * Whole);
      break;
    }
    case dtFloat:
    case dtDecimal: {
      // DECIMAL is squared through AsDouble, so its exactness is not kept.
      const double D = V->AsDouble();
      Square = D * D;
      break;
    }
    default:
      return;
  }
  const double Total = (SumSquare.Null() ? 0.0 : SumSquare.AsDouble()) + Square;
  if (!std::isfinite(Total)) SumSquare.RaiseRangeError(u"", false);
  SumSquare.SetAsDouble(Total);
}

void TQRVLocalExprEvaluator::EvaluateList(TQRVExprToken* T) {
  TQRVAggregateFunctionReferenceValue& List = AggregateValue(T);
  TQRVExprToken* A = T->ArgumentTokens(ListSlot::Value);
  if (A == nullptr) return;
  TQRVValue* V = EvaluateTokenValue(A);
  if (V->Null()) return;
  // The separator defaults to a comma when there is no separator argument. When there is one, it
  // is evaluated again for every row.
  std::u16string Delimiter = u",";
  if (TQRVExprToken* D = T->ArgumentTokens(ListSlot::Separator)) Delimiter = EvaluateTokenValue(D)->AsString();
  const int32_t Quantifier = T->TokenID();
  if (Quantifier == QuantifierOrdered || Quantifier == QuantifierDistinctOrdered) {
    // Refreshed whenever a value went in: an ORDERED duplicate is
    // inserted although the set answers False for it.
    const bool Added = List.AddValue(*V, Quantifier == QuantifierDistinctOrdered);
    // The ordered forms rebuild the whole string from all the values held, through
    // GetValuesAsString. For DISTINCT ORDERED a refused repeat leaves the string untouched.
    if (Added || Quantifier == QuantifierOrdered) List.SetAsString(List.GetValuesAsString(Delimiter));
    return;
  }
  // The other forms append in arrival order. Example with DISTINCT and ",": the values a, b, a
  // give "a", then "a,b", and the second a is refused.
  if (Quantifier == QuantifierDistinct && !List.AddValue(*V, true)) return;
  if (List.Null())
    List.SetAsString(V->AsString());
  else
    List.SetAsString(List.AsString() + Delimiter + V->AsString());
}

// ---------------------------------------------------------------------------
// Text-index tests

void TQRVLocalExprEvaluator::EvaluateContains(TQRVExprToken* ValueToken, TQRVExprToken* SearchToken,
                                              TQRVExprToken* Token) {
  // Contains asks that every search word match the column.
  EvaluateTextSearch(ValueToken, SearchToken, Token, false);
}

void TQRVLocalExprEvaluator::EvaluateContainsAny(TQRVExprToken* ValueToken, TQRVExprToken* SearchToken,
                                                 TQRVExprToken* Token) {
  // ContainsAny asks for at least one matching search word.
  EvaluateTextSearch(ValueToken, SearchToken, Token, true);
}

void TQRVLocalExprEvaluator::EvaluateTextSearch(TQRVExprToken* ValueToken, TQRVExprToken* SearchToken,
                                                TQRVExprToken* Token, bool AnyWord) {
  // False is written first, so each early return below answers False. That covers a missing token,
  // a column that is not in a base table, an unknown column, no text index, and a search text
  // without words.
  Token->Value()->SetAsBoolean(false);
  if (ValueToken == nullptr || SearchToken == nullptr) return;
  // A view's column has no text index of its own; only a base table's
  // column is searched.
  auto* Table = dynamic_cast<TQRVBaseTable*>(FindTokenTable(ValueToken));
  if (Table == nullptr) return;
  if (Table->Columns().FindByName(ValueToken->Name(), false) == nullptr) return;
  // A negative number means no text index covers the column.
  const int32_t IndexNumber = Table->Indexes().GetTextIndexNumberForToken(*ValueToken);
  if (IndexNumber < 0) return;
  TQRVIndex* Index = Table->Indexes().GetIndex(IndexNumber);

  TQRVValue* Search = EvaluateTokenValue(SearchToken);
  std::unique_ptr<TQRVWordList> SearchWords =
      Index->BuildWordList(Search->Null() ? std::u16string() : Search->AsString(), true);
  if (SearchWords->NumWords() == 0) return;
  TQRVValue* Column = EvaluateTokenValue(ValueToken);
  // A NULL column has no words.
  std::unique_ptr<TQRVWordList> ColumnWords =
      Index->BuildWordList(Column->Null() ? std::u16string() : Column->AsString(), false);

  // When any search word holds a wildcard, every search word is matched as a LIKE pattern with '*'
  // against each column word in turn. Otherwise trailing '*' characters are stripped, and the
  // stripped length goes as Search's second argument. Example: "data**" searches "data" with 4,
  // while a plain word searches with 0.
  const bool Wildcards = SearchWords->ContainsWildcardWords();
  const uint32_t Collation = Index->WordCollation();
  auto Matches = [&](const std::u16string& Word) {
    if (Wildcards) {
      for (int32_t I = 0; I < ColumnWords->NumWords(); ++I)
        if (MatchLikePattern(Collation, ColumnWords->Words(I).Value(), Word, u'*', 0, 0)) return true;
      return false;
    }
    size_t Length = Word.size();
    while (Length > 0 && Word[Length - 1] == u'*') --Length;
    if (Length == Word.size()) return ColumnWords->Search(Word, 0);
    return ColumnWords->Search(Word.substr(0, Length), static_cast<int32_t>(Length));
  };

  // The result starts as True for all words and False for any word, so the loop stops at the first
  // word that decides it. Example for ContainsAny over x and y where only y matches: x goes on and
  // y ends with True.
  bool Result = !AnyWord;
  for (int32_t I = 0; I < SearchWords->NumWords(); ++I) {
    const bool Match = Matches(SearchWords->Words(I).Value());
    if (AnyWord && Match) {
      Result = true;
      break;
    }
    if (!AnyWord && !Match) {
      Result = false;
      break;
    }
  }
  Token->Value()->SetAsBoolean(Result);
}

// A column without a source token belongs to the context's current table. Otherwise the source
// names the table, in the source's schema or else the catalog's default schema, and it is looked
// up for the current user. It raises when the table cannot be resolved: no source with no current
// table, no database or catalog, or no schema.
TQRVVirtualTable* TQRVLocalExprEvaluator::FindTokenTable(TQRVExprToken* Token) {
  TQRVEvaluatorContext& Context = CurrentContext();
  TQRVExprToken* Source = Token->SourceToken();
  if (Source == nullptr && Context.CurrentTable() != nullptr) return Context.CurrentTable();
  TQRVStorageDatabaseManager* Database = Context.CurrentDatabaseManager();
  if (Source == nullptr || Database == nullptr || Database->Catalog() == nullptr)
    throw Exception(u"The table of the column " + Token->Name() + u" is not known");
  TQRVCatalog& Catalog = *Database->Catalog();
  TQRVStorageSessionManager* Session = CurrentSession();
  TQRVUser* User = Session != nullptr ? Session->CurrentUser() : nullptr;
  TQRVSchema* Schema = Catalog.DefaultSchema();
  if (!Source->SourceName().empty())
    Schema = static_cast<TQRVSchema*>(Catalog.Schemas().FindByName(Source->SourceName(), true));
  if (Schema == nullptr) throw Exception(u"The catalog has no default schema");
  return Catalog.FindVirtualTable(*Schema, Source->Name(), User, true, true);
}

// ---------------------------------------------------------------------------
// Environment and state

void TQRVLocalExprEvaluator::EvaluateErrorFunction(TQRVExprToken* T) {
  // The values come from the context's current exception. With none, the code is 0 and the message
  // an empty string, not NULL. Every operator other than toERRORCODE gets the message.
  const EQRVException* E = FContext != nullptr ? FContext->CurException() : nullptr;
  if (T->TokenOperator() == toERRORCODE)
    T->Value()->SetAsInteger(E != nullptr ? E->ErrorCode() : 0);
  else
    // The bare message, as the event log carries it.
    T->Value()->SetAsString(E != nullptr ? E->ErrorMsg() : std::u16string());
}

void TQRVLocalExprEvaluator::EvaluateAborted(TQRVExprToken* T) {
  // With no context this answers False.
  T->Value()->SetAsBoolean(FContext != nullptr && FContext->Aborted());
}

void TQRVLocalExprEvaluator::EvaluateLoadingUpdates(TQRVExprToken* T) {
  // With no context this answers False.
  T->Value()->SetAsBoolean(FContext != nullptr && FContext->LoadingUpdates());
}

void TQRVLocalExprEvaluator::EvaluateCardinality(TQRVExprToken* T) {
  TQRVExprToken* A = T->ArgumentTokens(0);
  int32_t Cardinality = 0;
  if (A != nullptr) {
    TQRVValue* V = EvaluateTokenValue(A);
    // Both an array reference value and an array value give their cardinality. A missing argument
    // or any other value gives 0.
    if (auto* Reference = dynamic_cast<TQRVArrayValuesReferenceValue*>(V))
      Cardinality = Reference->GetCardinality();
    else if (auto* Array = dynamic_cast<TQRVArrayValuesValue*>(V))
      Cardinality = Array->GetCardinality();
  }
  T->Value()->SetAsInteger(Cardinality);
}

void TQRVLocalExprEvaluator::EvaluateCurrentComputer(TQRVExprToken* T) {
  TQRVStorageSessionManager* Session = CurrentSession();
  // Without a session or engine manager the computer name is NULL.
  if (Session == nullptr || Session->EngineManager() == nullptr) {
    T->Value()->SetNull(true);
    return;
  }
  T->Value()->SetAsString(Session->EngineManager()->Environment()->ComputerName());
}

void TQRVLocalExprEvaluator::EvaluateCurrentDatabase(TQRVExprToken* T) {
  TQRVStorageDatabaseManager* Database = FContext != nullptr ? FContext->CurrentDatabaseManager() : nullptr;
  // Without a current database the name is NULL.
  if (Database == nullptr || Database->Database() == nullptr) {
    T->Value()->SetNull(true);
    return;
  }
  T->Value()->SetAsString(Database->Database()->Name());
}

void TQRVLocalExprEvaluator::EvaluateCurrentUser(TQRVExprToken* T) {
  TQRVStorageSessionManager* Session = CurrentSession();
  // Without a session the user name is NULL.
  if (Session == nullptr) {
    T->Value()->SetNull(true);
    return;
  }
  T->Value()->SetAsString(Session->CurrentUserName());
}

void TQRVLocalExprEvaluator::EvaluateCurrentVersion(TQRVExprToken* T) {
  // The answer is a constant and does not depend on the context. It is the Decimal whose raw
  // scaled form is EngineVersionRaw.
  T->Value()->SetAsCurrency(Currency::FromRaw(EngineVersionRaw));
}

namespace {

// The base table Name of the database's default schema that User sees, or
// nil; never raises for a missing table.
TQRVBaseTable* FindDefaultSchemaTable(TQRVStorageDatabaseManager* Database, TQRVUser* User,
                                      const std::u16string& Name) {
  TQRVCatalog* Catalog = Database != nullptr ? Database->Catalog() : nullptr;
  if (Catalog == nullptr || Catalog->DefaultSchema() == nullptr) return nullptr;
  return Catalog->FindTable(*Catalog->DefaultSchema(), Name, User, false, true);
}

}  // namespace

void TQRVLocalExprEvaluator::EvaluateInTransaction(TQRVExprToken* T) {
  TQRVStorageDatabaseManager* Database = FContext != nullptr ? FContext->CurrentDatabaseManager() : nullptr;
  bool InTransaction = false;
  // With a table name, the osInTransaction bit of that default-schema table is tested, and a NULL
  // or unknown name gives False. Without an argument, the bit is read from the current database.
  if (TQRVExprToken* A = T->ArgumentTokens(0)) {
    TQRVValue* Name = EvaluateTokenValue(A);
    TQRVStorageSessionManager* Session = CurrentSession();
    TQRVBaseTable* Table = Name->Null() ? nullptr
                                        : FindDefaultSchemaTable(Database, Session != nullptr ? Session->CurrentUser() : nullptr,
                                                                 Name->AsString());
    InTransaction = Table != nullptr && (Table->ObjectState() & osInTransaction) != 0;
  } else if (Database != nullptr && Database->Database() != nullptr) {
    InTransaction = (Database->Database()->ObjectState() & osInTransaction) != 0;
  }
  T->Value()->SetAsBoolean(InTransaction);
}

void TQRVLocalExprEvaluator::EvaluateLastIdentity(TQRVExprToken* T) {
  // All arguments are evaluated first, so their results are read through Value() below. The result
  // is preset to 0 for every early return: missing or NULL arguments, an unknown table or column,
  // or a column that is not an identity column.
  EvaluateArguments(T);
  T->Value()->SetAsLargeInt(0);
  TQRVExprToken* TableName = T->ArgumentTokens(0);
  TQRVExprToken* ColumnName = T->ArgumentTokens(1);
  if (TableName == nullptr || ColumnName == nullptr || TableName->Value()->Null() || ColumnName->Value()->Null())
    return;
  TQRVStorageDatabaseManager* Database = FContext != nullptr ? FContext->CurrentDatabaseManager() : nullptr;
  TQRVStorageSessionManager* Session = CurrentSession();
  TQRVBaseTable* Table = FindDefaultSchemaTable(Database, Session != nullptr ? Session->CurrentUser() : nullptr,
                                                TableName->Value()->AsString());
  if (Table == nullptr) return;
  auto* Column = static_cast<TQRVColumn*>(Table->Columns().FindByName(ColumnName->Value()->AsString(), false));
  if (Column == nullptr || !Column->Identity()) return;
  // Database cannot be null here, because FindDefaultSchemaTable returns nullptr whenever it has
  // no database.
  T->Value()->SetAsLargeInt(LastIdentityValue(*Database, *Table, *Column));
}

int64_t TQRVLocalExprEvaluator::LastIdentityValue(TQRVStorageDatabaseManager& Database, TQRVBaseTable& Table,
                                                  TQRVColumn& Column) {
  // The counter lives in the row file's header, which the table's manager
  // holds; a table nobody uses is opened for the read and closed again.
  TQRVSchemaObjectManagers* Managers = Database.TableManagers();
  if (Managers == nullptr) return 0;
  // An existing manager is looked up first. One that is missing or not yet opened is opened with a
  // shared lock.
  TQRVSchemaObjectManager* Manager = Managers->Get(&Table, false);
  TQRVSchemaObjectManager* OpenedHere = nullptr;
  if (Manager == nullptr || !Manager->Opened()) Manager = OpenedHere = Managers->Open(&Table, ltShared);
  // The guard closes only a manager opened in this method. It runs after LastValue has been read,
  // on return or on unwinding. Errors from Close are swallowed so none can leave the destructor.
  struct TCloseGuard {
    TQRVSchemaObjectManager* Manager;
    ~TCloseGuard() {
      if (Manager == nullptr) return;
      try {
        Manager->Close(false, true, true);
      } catch (...) {
      }
    }
  } Guard{OpenedHere};
  auto* TableManager = dynamic_cast<TQRVVirtualTableManager*>(Manager);
  // A manager that is not a virtual table manager, or that has no rowset manager, answers 0. The
  // counter is picked by the column's position.
  TQRVRowsetManager* Rows = TableManager != nullptr ? TableManager->GetRowsetManager() : nullptr;
  return Rows != nullptr ? Rows->LastValue(Column.Position()) : 0;
}

void TQRVLocalExprEvaluator::EvaluateOperation(TQRVExprToken* T) {
  // Outside a row operation there is no operation to name: NULL, not
  // what an earlier evaluation left.
  const TQRVEvaluatorContext* Context = FContext;
  if (Context == nullptr || Context->CurrentTable() == nullptr) {
    T->Value()->SetNull(true);
    return;
  }
  // Only the three row operations have a name. Any other operation type answers NULL.
  switch (Context->OperationType()) {
    case toInsertRow:
      T->Value()->SetAsString(u"Insert");
      return;
    case toUpdateRow:
      T->Value()->SetAsString(u"Update");
      return;
    case toDeleteRow:
      T->Value()->SetAsString(u"Delete");
      return;
    default:
      T->Value()->SetNull(true);
      return;
  }
}

}  // namespace qrv
