// The values the local evaluator gives tokens that name something:
// parameters, variables, arrays, trigger rows, row value constructors,
// column and select-column references, aggregates, and the sorted value
// sets behind DISTINCT and ORDERED aggregates.
//
// Two families, as everywhere in the engine: contained values own their
// datum (parameters, variables, arrays, row values) and reference values
// store nothing and forward every read and write to the value they name at
// that moment, asked afresh each time, so a reference never holds on to a
// value that a reset or a value-stack swap has since replaced.
//
// Every value keeps the token it was made for (never owned); references
// also keep the evaluator (never owned), through which they reach the
// declaration's value, the current row and the result row of the
// evaluation context. The token's SourceToken is the declaration the
// reference was bound to.
//
// Errors are 1011 "An error occurred with the %s %s (%s)" naming the
// array, variable or row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/qrvparam.h"
#include "foundation/qrvbitmap.h"
#include "sql/qrvcontained.h"
#include "sql/qrvvalues.h"

namespace qrv {

class TQRVCursorValue;
class TQRVExprToken;
class TQRVLocalExprEvaluator;
class TQRVMemoryStream;
class TQRVRowValues;

// Gives V the type of T (data type, sub-type, length, scale, collation),
// then the type's empty content, NULL: how a declaration's value starts.
void TypeValueLikeToken(TQRVValue& V, const TQRVExprToken& T);

// The parameter type a routine or dynamic parameter declaration's operator
// stands for: toINPUT 1, toOUTPUT 2, toINPUTOUTPUT 3, toRESULT 4, anything
// else 0.
int32_t ParamTypeOfToken(const TQRVExprToken& Token);

// ---------------------------------------------------------------------------
// Declarations: parameters and variables

// A parameter declared by a routine (ttPARAM) or by a dynamic statement
// (ttDYNPARAM), named and typed by its token.
class TQRVRoutineParamValue : public TQRVParamValue {
 public:
  TQRVRoutineParamValue(int32_t CharacterSetToUse, TQRVExprToken* Token);
  TQRVExprToken* Token() const { return FToken; }

 private:
  TQRVExprToken* FToken = nullptr;  // not owned
};

class TQRVDynamicParamValue : public TQRVParamValue {
 public:
  TQRVDynamicParamValue(int32_t CharacterSetToUse, TQRVExprToken* Token);
  TQRVExprToken* Token() const { return FToken; }

 private:
  TQRVExprToken* FToken = nullptr;  // not owned
};

// A declared variable (ttVARIABLE), and each element of an array variable
// (then Token is the array's declaration). Holds texts to the declared
// length; errors name the variable.
class TQRVVariableValue : public TQRVContainedValue {
 public:
  TQRVVariableValue(int32_t CharacterSetToUse, TQRVExprToken* Token);
  TQRVExprToken* Token() const { return FToken; }

  bool UsesDefinedLength() override { return true; }
  [[noreturn]] void RaiseTruncationError(std::u16string_view ValueText, bool IncludeValue) override;
  [[noreturn]] void RaiseRangeError(std::u16string_view ValueText, bool IncludeValue) override;
  [[noreturn]] void RaiseConversionError(std::u16string_view ValueText, bool IncludeValue) override;

 private:
  TQRVExprToken* FToken = nullptr;  // not owned
};

// ---------------------------------------------------------------------------
// Arrays

// The elements of an array variable, indexed 1 .. MaximumCardinality. No
// element exists before it is first read or written, and no slot is
// reserved for the declared size: an ARRAY[2000000000] costs nothing until
// used. Assigning one value to the whole array is kept as a fill value
// from which each element is made when first touched, so that too costs
// one value, not one per element. A maximum cardinality below 1 makes
// every index invalid.
class TQRVArrayValues {
 public:
  TQRVArrayValues(int32_t CharacterSetToUse, int32_t MaximumCardinality, TQRVExprToken* Token);
  ~TQRVArrayValues();
  TQRVArrayValues(const TQRVArrayValues&) = delete;
  TQRVArrayValues& operator=(const TQRVArrayValues&) = delete;

  int32_t CharacterSet() const { return FCharacterSet; }
  int32_t MaximumCardinality() const { return FMaximumCardinality; }
  TQRVExprToken* Token() const { return FToken; }
  bool ValidIndex(int64_t Index) const { return Index >= 1 && Index <= FMaximumCardinality; }

  // The element at a valid Index, made when it does not exist yet.
  TQRVValue* Element(int32_t Index);
  // Whether the element exists (or would come from the fill value); makes
  // nothing.
  bool Exists(int32_t Index) const;
  // The highest index whose element exists, 0 when none does.
  int32_t Cardinality() const;
  // Every element becomes Value (converted to the element type, which may
  // raise before anything changed).
  void Fill(TQRVValue& Value);
  // Drops every element and the fill value.
  void Clear();
  // This array holds what From holds: the same elements at the same
  // indexes (an index beyond this array's maximum is refused before
  // anything changed, through RaiseIndex).
  void AssignFrom(TQRVArrayValues& From, const std::function<void(int64_t)>& RaiseIndex);

  // A new, empty element of the array's element type.
  std::unique_ptr<TQRVValue> CreateValue();

 private:
  int32_t FCharacterSet = 0;
  int32_t FMaximumCardinality = 0;
  TQRVExprToken* FToken = nullptr;  // not owned
  std::unordered_map<int32_t, std::unique_ptr<TQRVValue>> FElements;
  int32_t FHighestIndex = 0;
  // When set, every index up to FFillLimit without an element of its own
  // reads as a copy of this value (made on first touch).
  std::unique_ptr<TQRVValue> FFillValue;
  int32_t FFillLimit = 0;
};

// A declared array variable (ttARRAY). The value itself is the array's
// element type; reading or writing it as a scalar has no meaning, its
// elements are reached through GetValue.
class TQRVArrayValuesValue : public TQRVContainedValue {
 public:
  TQRVArrayValuesValue(int32_t CharacterSetToUse, TQRVExprToken* Token);
  ~TQRVArrayValuesValue() override;

  TQRVExprToken* Token() const { return FToken; }
  TQRVArrayValues& ArrayValues() { return *FArrayValues; }
  bool UsesDefinedLength() override { return true; }

  // From another array: a copy of its elements. From any other value:
  // every element, 1 to the maximum cardinality, becomes that value.
  void Assign(TQRVValue& FromValue) override;
  // The element at a 1-based Index, made when it does not exist yet; any
  // other index raises the index error.
  TQRVValue* GetValue(int64_t Index);
  int32_t GetCardinality() const { return FArrayValues->Cardinality(); }
  [[noreturn]] void RaiseIndexError(int64_t Index);

  // The maximum cardinality a declaration gives: the integer value of the
  // third argument of the token's grandparent (the ARRAY type clause); 0
  // when there is none or it is not a whole number of Integer range.
  static int32_t DeclaredCardinality(const TQRVExprToken& Token);

 private:
  TQRVExprToken* FToken = nullptr;  // not owned
  std::unique_ptr<TQRVArrayValues> FArrayValues;
};

// ---------------------------------------------------------------------------
// References to declarations

// The common part of the references that stand for their source token's
// value: the declaration's value, attached through the evaluator when it
// has none yet.
class TQRVSourceReferenceValue : public TQRVReferenceValue {
 public:
  TQRVSourceReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token, int32_t CharacterSetToUse);
  TQRVLocalExprEvaluator* Evaluator() const { return FEvaluator; }
  TQRVExprToken* Token() const { return FToken; }
  TQRVValue* GetReferencedValue() override;
  // Errors are the referenced value's, so that a write through a
  // reference names the variable or parameter it reaches.
  [[noreturn]] void RaiseTruncationError(std::u16string_view ValueText, bool IncludeValue) override;
  [[noreturn]] void RaiseRangeError(std::u16string_view ValueText, bool IncludeValue) override;
  [[noreturn]] void RaiseConversionError(std::u16string_view ValueText, bool IncludeValue) override;

 protected:
  // The declaration this reference is bound to; the plain exception when
  // the token is unbound.
  TQRVExprToken& Source() const;

  TQRVLocalExprEvaluator* FEvaluator = nullptr;  // not owned
  TQRVExprToken* FToken = nullptr;               // not owned
};

// Uses of routine and dynamic parameters (ttPARAMREF, ttDYNPARAMREF):
// typed like the parameter's value, collated like the use.
class TQRVRoutineParamReferenceValue : public TQRVSourceReferenceValue {
 public:
  TQRVRoutineParamReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token, int32_t CharacterSetToUse);
  // The referenced parameter's ParamType.
  int32_t GetParamType();
};

class TQRVDynamicParamReferenceValue : public TQRVSourceReferenceValue {
 public:
  TQRVDynamicParamReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token, int32_t CharacterSetToUse);
  int32_t GetParamType();
  // Takes data type, sub-type and scale from the parameter's value again
  // (once the statement has fixed its parameter types).
  void UpdateTypeInformation();
};

// Uses of a variable, a whole array, a cursor and a statement
// (ttVARIABLEREF, ttARRAYREF, ttCURSORREF, ttSTATEMENTREF): typed like the
// declaration; the collation is the use's own for variables and arrays and
// the declaration's for cursors and statements.
class TQRVVariableReferenceValue : public TQRVSourceReferenceValue {
 public:
  TQRVVariableReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token, int32_t CharacterSetToUse);
};

class TQRVArrayValuesReferenceValue : public TQRVSourceReferenceValue {
 public:
  TQRVArrayValuesReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token, int32_t CharacterSetToUse);
  // The referenced array's cardinality.
  int32_t GetCardinality();
};

class TQRVCursorReferenceValue : public TQRVSourceReferenceValue {
 public:
  TQRVCursorReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token, int32_t CharacterSetToUse);
};

class TQRVStatementReferenceValue : public TQRVSourceReferenceValue {
 public:
  TQRVStatementReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token, int32_t CharacterSetToUse);
};

// A use of one array element (ttARRAYELEMENTREF): each access evaluates the
// index expression and goes to that element of the source array.
class TQRVArrayElementReferenceValue : public TQRVSourceReferenceValue {
 public:
  TQRVArrayElementReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token, int32_t CharacterSetToUse);
  TQRVExprToken* IndexToken() const { return FIndexToken; }
  TQRVValue* GetReferencedValue() override;

 private:
  TQRVExprToken* FIndexToken = nullptr;  // not owned
};

// ---------------------------------------------------------------------------
// Rows

// OLDROW or NEWROW of a trigger (ttROWVARIABLE). It is used only through
// its columns; the row it stands for is bound by the trigger's execution
// (nil: no such row in this operation).
class TQRVRowVariableValue : public TQRVReferenceValue {
 public:
  TQRVRowVariableValue(int32_t CharacterSetToUse, TQRVExprToken* Token);
  TQRVExprToken* Token() const { return FToken; }
  TQRVRowValues* RowValues() const { return FRowValues; }
  void SetRowValues(TQRVRowValues* Value) { FRowValues = Value; }
  // Nil: a row variable has no value of its own.
  TQRVValue* GetReferencedValue() override { return nullptr; }

 private:
  TQRVExprToken* FToken = nullptr;          // not owned
  TQRVRowValues* FRowValues = nullptr;      // not owned
};

// A row value constructor (ttROWVALUE) whose items are the token's
// arguments' values.
class TQRVRowValueValue : public TQRVContainedValue {
 public:
  TQRVRowValueValue(int32_t CharacterSetToUse, TQRVExprToken* Token);
  TQRVExprToken* Token() const { return FToken; }

  // True when any item's value is NULL.
  bool GetAnyNull() override;
  // Clears every item that is not a constant.
  void Clear() override;
  // From another row value: item by item over this row's items. Other
  // sources (sub-query rows come with query execution) change nothing.
  void Assign(TQRVValue& FromValue) override;
  // Against another row value, item by item with the token's partial
  // length and collation and the given case flag; the first non-zero
  // result, 0 when all are equal. Any other value, or a row without
  // items: -1.
  int32_t Compare(TQRVValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                  int32_t CompareCollation) override;

 private:
  // Item I's value, nil for an empty place or an item without one.
  TQRVValue* Item(int32_t I) const;

  TQRVExprToken* FToken = nullptr;  // not owned
};

// A column reference (ttCOLUMNREF, ttLINKEDCOLUMNREF, ttROWCOLUMNREF).
class TQRVColumnReferenceValue : public TQRVSourceReferenceValue {
 public:
  TQRVColumnReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token, int32_t CharacterSetToUse);
  TQRVValue* GetReferencedValue() override;
  // The column's value where it is of this reference's type, encoding
  // and code page (a select list's items and a lookup's key read it once
  // a row instead of once for each read).
  TQRVValue& AssignSource() override;
  // The row variable RowName has no row in the running operation.
  [[noreturn]] void RaiseRowNotAvailableError(std::u16string_view RowName);

 private:
  // What a computed column reads while its table stands on no row (the
  // NULL row of an outer join): made on first use.
  std::unique_ptr<TQRVContainedValue> FOffRow;
  // The table reference's value as last met, and it as a cursor value:
  // every read of the column goes through it, so it is cast once. A table
  // reference's value is always a cursor value; the pointer only changes
  // when a recursion parks the token's value.
  TQRVValue* FTableValue = nullptr;
  TQRVCursorValue* FTableCursor = nullptr;
};

// A select-list column used in GROUP BY, ORDER BY or HAVING
// (ttSELECTCOLUMNREF): item Position + 1 of the result row being built.
class TQRVSelectColumnReferenceValue : public TQRVSourceReferenceValue {
 public:
  TQRVSelectColumnReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token, int32_t CharacterSetToUse);
  TQRVValue* GetReferencedValue() override;
};

// ---------------------------------------------------------------------------
// Aggregates

// The sorted set of one aggregate's values for one result row, in the
// order of TQRVValue::Compare (partial length 0, the stored value's
// collation, case-sensitive).
//
// Each value is kept as its type and its stream form (a null byte, then
// the content), not as a value object of its own: a value object carries
// a memory stream, and every memory stream its own cipher state, some
// kilobytes each, which a set of a million values cannot afford. A value
// is loaded into a scratch value of the set when it is compared or read.
// The set is kept in blocks of at most AggregateBlockSize values with a
// halving search over the blocks and within one, so an insertion costs a
// logarithmic search and a short move instead of moving half the set.
// The scratch objects through which a set compares and reads its values;
// one serves every set of an aggregate (one set per result row).
struct TQRVAggregateScratch {
  explicit TQRVAggregateScratch(int32_t CharacterSetToUse);
  ~TQRVAggregateScratch();
  std::unique_ptr<TQRVMemoryStream> Stream;
  std::unique_ptr<TQRVContainedValue> Compared;
  std::unique_ptr<TQRVContainedValue> Read;
};

class TQRVAggregateValues : public TQRVSparseBitmapObject {
 public:
  static constexpr int32_t AggregateBlockSize = 512;

  // Scratch is shared and not owned (it must outlive the set); without
  // one the set makes its own.
  explicit TQRVAggregateValues(int32_t CharacterSetToUse, TQRVAggregateScratch* Scratch = nullptr);
  ~TQRVAggregateValues() override;
  TQRVAggregateValues(const TQRVAggregateValues&) = delete;
  TQRVAggregateValues& operator=(const TQRVAggregateValues&) = delete;

  int32_t CharacterSet() const { return FCharacterSet; }
  int32_t NumValues() const { return FNumValues; }
  // The value at a 0-based position in set order, loaded into a scratch
  // value of the set that stays valid until the next call on the set; nil
  // outside the set.
  TQRVValue* Values(int32_t Index);

  // Adds a copy of Value (with Value's data type, sub-type, length, scale
  // and collation) at its sorted place, unless Distinct and an equal value
  // is present. True when no equal value was in the set before, False
  // when one was (also when a duplicate was added because Distinct is
  // False).
  bool AddValue(TQRVValue& Value, bool Distinct);
  // The texts of the values in set order, joined by Delimiter.
  std::u16string GetValuesAsString(std::u16string_view Delimiter);
  // Frees every value; the set is empty afterwards even when freeing
  // fails.
  void FreeValues();

 private:
  struct TEntry {
    int32_t DataType = 0;
    int32_t SubType = 0;
    int32_t Length = 0;
    int32_t Scale = 0;
    int32_t Collation = 0;
    std::string Form;  // the stream form
  };
  using TBlock = std::vector<TEntry>;
  // Whether an equal value is present, and the block and the place in it
  // where Value belongs (before the first value that does not compare
  // lower).
  bool Find(TQRVValue& Value, size_t& BlockIndex, size_t& Position);
  // Value against the stored entry.
  int32_t CompareEntry(TQRVValue& Value, const TEntry& Entry);
  // The entry loaded into Target (retyped when its type differs).
  void LoadEntry(const TEntry& Entry, TQRVContainedValue& Target);

  int32_t FCharacterSet = 0;
  std::vector<TBlock> FBlocks;
  int32_t FNumValues = 0;
  std::unique_ptr<TQRVAggregateScratch> FOwnScratch;
  TQRVAggregateScratch* FScratch = nullptr;  // FOwnScratch or shared
};

// An aggregate call (AVG, COUNT, LIST, MAX, MIN, STDDEV, SUM, SUMSQUARE):
// it stands for the result row's column of that aggregate (item Position +
// 1 of the result row, Position being the select item's), and keeps one
// value set per result row for DISTINCT and ORDERED.
class TQRVAggregateFunctionReferenceValue : public TQRVSourceReferenceValue {
 public:
  TQRVAggregateFunctionReferenceValue(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Token,
                                      int32_t CharacterSetToUse);
  ~TQRVAggregateFunctionReferenceValue() override;

  TQRVValue* GetReferencedValue() override;
  // Adds Value to the current result row's set; when the aggregate is
  // NULL (a group starts) and the set is not empty, the set is emptied
  // first.
  bool AddValue(TQRVValue& Value, bool Distinct);
  // Empties the current result row's set when the aggregate is NULL: an
  // aggregate that leaves NULL without adding a value (COUNT of a NULL
  // becomes 0) calls it first, or the group's first value would meet the
  // set of the group before.
  void StartGroupIfNull();
  // The current result row's set in order, joined by Delimiter.
  std::u16string GetValuesAsString(std::u16string_view Delimiter);

 private:
  // The set of the current result row, made on first use.
  TQRVAggregateValues& RowSet();

  // Declared first: the sets share it and go before it.
  std::unique_ptr<TQRVAggregateScratch> FScratch;
  std::unique_ptr<TQRVSparseBitmap> FRowValues;  // owns the stored sets
};

}  // namespace qrv
