// The validator: binds every name of a parsed tree, types its nodes,
// rewrites what execution needs rewritten and rejects what is wrong with
// error 700. One belongs to each session manager (and to each
// configuration model); it serves one validation at a time on its
// session's thread, plus the validations a hook starts from inside one.
//
// It never reads the catalog: every question about tables, columns,
// routines, collations and databases goes to the hooks of the compiled
// expression being validated (sql/qrvexpr.h), so catalog objects, cursor
// filters and test doubles are validated alike.
//
// Calling protocol (RunValidation does exactly this):
//   Initialize(Expr); SetRequiredDataType/SubType; SetTransformBooleans;
//   Validate();
//   on failure: Initialize(Expr); Unlock(); re-raise the failure.
// Initialize saves the whole state of the validation under way and the
// Validate or Unlock that follows puts it back when it ends, also when it
// raises: a validation that a hook starts from inside another one (a view
// column compiling its view) leaves the outer one as it was, whatever its
// depth.
//
// The work is spread over units by part, all members of this class:
//   qrvexpr_validate.cpp        protocol, root dispatch, the check tables
//                               and the walk of ValidateExpression
//   qrvexpr_validate_msgs.cpp   the two message forms and their lists
//   qrvexpr_validate_bind.cpp   name binding of every kind of reference
//   qrvexpr_validate_types.cpp  type rules of operators, predicates, CAST,
//                               declared types and assignments
//   qrvexpr_validate_func*.cpp  checks and result types of function calls
//   qrvexpr_validate_pending.cpp  routines of parts still to come
// Check routines are registered by operator (functions, statements,
// control statements) or by token kind (the expression walk) in the
// qrvexpr_validate_entries_*.h lists, which qrvexpr_validate.cpp joins
// into the tables when the program is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sql/qrvexpr.h"
#include "sql/qrvexpr_typerules.h"
#include "sql/qrvexpr_typeset.h"
#include "sql/qrvexpr_words.h"

namespace qrv {

class TQRVExprValidater;

// A check routine: a member of the validator taking the node it checks.
using TQRVValidaterCheck = void (TQRVExprValidater::*)(TQRVExprToken* Token);
using TQRVValidaterEntry = TQRVRoutineEntry<TQRVValidaterCheck>;

// What one place of a check table holds.
enum TQRVCheckPlace : uint8_t {
  // No routine yet: a node that reaches the place raises the plain
  // exception naming its operator, never passes unchecked.
  cpToCome = 0,
  // Accepted without a check.
  cpUnchecked = 1,
  // The place's routine runs.
  cpChecked = 2,
};

template <size_t N>
struct TQRVCheckTable {
  std::array<TQRVValidaterCheck, N> Checks{};
  std::array<TQRVCheckPlace, N> Places{};
};

// The validator's tables span the same operator ranges as the parser's
// routine tables, but have no empty places: an operator the parser sets
// on nodes itself (toUDF, the EXTRACT forms, ...) still needs its check.
inline constexpr TQRVRoutineLayout ValidaterFunctionLayout{FunctionRoutineLayout.First, FunctionRoutineLayout.Count,
                                                           {}};
inline constexpr TQRVRoutineLayout ValidaterStatementLayout{StatementRoutineLayout.First,
                                                            StatementRoutineLayout.Count, {}};
inline constexpr TQRVRoutineLayout ValidaterControlLayout{ControlRoutineLayout.First, ControlRoutineLayout.Count, {}};
// The expression walk, by token kind.
inline constexpr TQRVRoutineLayout ValidaterNodeLayout{ttNONE, TokenTypeCount, {}};

// Builds a check table when the program is compiled: each entry's key
// gets its routine, each key of Unchecked is accepted without one, and
// every other place is still to come. A key outside the layout, given
// twice, or both checked and unchecked stops the build.
template <size_t N>
consteval TQRVCheckTable<N> MakeCheckTable(const TQRVRoutineLayout& Layout,
                                           std::span<const TQRVValidaterEntry> Checks,
                                           std::span<const TQRVTokenOperator> Unchecked) {
  TQRVCheckTable<N> Table;
  Table.Checks = MakeRoutineTable<TQRVValidaterCheck, N>(Layout, Checks);
  for (const TQRVValidaterEntry& Entry : Checks) Table.Places[Layout.Index(Entry.Key)] = cpChecked;
  for (TQRVTokenOperator Key : Unchecked) {
    if (!Layout.Contains(Key)) throw "unchecked key outside its table";
    if (Table.Places[Layout.Index(Key)] != cpToCome) throw "key both checked and unchecked, or given twice";
    Table.Places[Layout.Index(Key)] = cpUnchecked;
  }
  return Table;
}

// True when no place is still to come: whoever fills a table
// asserts this once its list and the unchecked operators are complete.
template <size_t N>
consteval bool CheckTableComplete(const TQRVCheckTable<N>& Table) {
  for (TQRVCheckPlace Place : Table.Places)
    if (Place == cpToCome) return false;
  return true;
}

// Validation errors name what was expected with one of these fixed
// words, or with a list of types or token kinds.
namespace ExpectedWord {
inline constexpr std::u16string_view TableName = u"table name";
inline constexpr std::u16string_view ColumnExpression = u"column expression";
inline constexpr std::u16string_view RowValue = u"row value";
inline constexpr std::u16string_view Expression = u"expression";
}  // namespace ExpectedWord

class TQRVExprValidater {
 public:
  // UseStandardNullBehavior decides how a NULL literal takes part in
  // operator type checks.
  explicit TQRVExprValidater(bool UseStandardNullBehavior);
  virtual ~TQRVExprValidater();
  TQRVExprValidater(const TQRVExprValidater&) = delete;
  TQRVExprValidater& operator=(const TQRVExprValidater&) = delete;

  bool StandardNullBehavior() const { return FStandardNullBehavior; }

  // --- Protocol --------------------------------------------------------------
  // Saves the state of the validation under way (if any), then starts
  // one of ExprToValidate: no required type, Boolean leaves untouched,
  // implicit dynamic parameters are inputs numbered from 1.
  void Initialize(TQRVCompiledExpr* ExprToValidate);
  // Validates the expression's tree (see the root dispatch in
  // qrvexpr_validate.cpp), then puts back the state Initialize saved, also
  // when it raises. An empty tree is valid.
  void Validate();
  // Closes again every database that validation opened for a qualified
  // name (every node it marked DatabaseOpen) and leaves every database a
  // USE statement entered. A failing close does not stop the others; the
  // first failure is raised once all ran. Then, like Validate, puts back
  // the saved state. An empty tree does nothing.
  void Unlock();

  // Set by the caller between Initialize and Validate: the type the whole
  // expression must be assignable to (0: none), and whether Boolean leaves
  // of conditions become explicit comparisons (cursor filters).
  int32_t RequiredDataType() const { return FRequiredDataType; }
  void SetRequiredDataType(int32_t Value) { FRequiredDataType = Value; }
  int32_t RequiredSubType() const { return FRequiredSubType; }
  void SetRequiredSubType(int32_t Value) { FRequiredSubType = Value; }
  bool TransformBooleans() const { return FTransformBooleans; }
  void SetTransformBooleans(bool Value) { FTransformBooleans = Value; }

  // The calling protocol in one place, for compiled expressions'
  // Validate and Unlock hooks: a failed validation is unlocked and its
  // error raised (an error of that Unlock gives way to it).
  void RunValidation(TQRVCompiledExpr* Expr, int32_t RequiredDataType = 0, int32_t RequiredSubType = 0,
                     bool TransformBooleans = false);
  void RunUnlock(TQRVCompiledExpr* Expr);

  // Forwards to the hook of the expression being validated.
  virtual bool IsTextIndexed(TQRVExprToken* Token);

  // --- State of the validation under way ------------------------------------
  // Nil between validations.
  TQRVCompiledExpr* Expr() const { return FExpr; }
  // Direction of the dynamic parameters declared implicitly: toINPUT,
  // toOUTPUT while INTO targets are checked, toINPUTOUTPUT while INSERT
  // values are.
  TQRVTokenOperator ParamOperator() const { return FParamOperator; }
  void SetParamOperator(TQRVTokenOperator Value) { FParamOperator = Value; }
  // Number of the next implicit dynamic parameter ("Parameter<n>").
  int32_t ParamNum() const { return FParamNum; }
  // How many validations are under way (nested ones included).
  int32_t Depth() const { return static_cast<int32_t>(FSaved.size()); }

  // --- Dispatch --------------------------------------------------------------
  // Validates a node and its sub-tree in place through the node table (by
  // token kind). Nil does nothing.
  void ValidateExpression(TQRVExprToken* Token);
  // The statement, control-statement and function tables: the operator's
  // routine runs; an unchecked operator passes; an operator still to come,
  // or outside the table's range, raises the plain exception.
  void ValidateStatement(TQRVExprToken* Statement);
  void ValidateControl(TQRVExprToken* Control);
  // Its check, then FunctionFound.
  void ValidateFunction(TQRVExprToken* Function);
  // A query met as an operand: validated with the Boolean transformation
  // off inside it; a scalar sub-query is then transformed like any other
  // Boolean leaf.
  void ValidateSubQuery(TQRVExprToken* Query);
  // Both operands of a ttBINARY or ttUNARY node; every argument of a
  // ttEXTBINARY or ttROWVALUE node.
  void ValidateOperands(TQRVExprToken* Token);
  void ValidateArguments(TQRVExprToken* Token);
  // The whole query (qrvexpr_validate_query*.cpp) and a routine root
  // (qrvexpr_validate_routine*.cpp).
  void ValidateQuery(TQRVExprToken* Query);
  void ValidateRoutine(TQRVExprToken* Routine);
  // The root must be assignable to the required type, if one is set.
  void CheckRequiredType(TQRVExprToken* Root);

  // --- Type rules (qrvexpr_validate_types.cpp) -------------------------------
  // The walk's routines of operators, predicates, constants and rows: they
  // validate the operands, check their types and type the node.
  void ValidateBinary(TQRVExprToken* Token);
  void ValidateUnary(TQRVExprToken* Token);
  void ValidateExtBinary(TQRVExprToken* Token);
  void ValidateRowValue(TQRVExprToken* Token);
  // A Date, Time, Timestamp or interval literal must read as one.
  void ValidateConstant(TQRVExprToken* Token);
  // The check routine of CAST (toCAST).
  void ValidateCast(TQRVExprToken* Function);
  // The operands of a binary operator (rows member by member where the
  // operator compares): NULL literals, dynamic parameters, the operand
  // sets. With Result, the node gets the operator's result type; a pair
  // that passes but has no result type is refused at the right operand.
  void CheckBinaryOperands(TQRVTokenOperator Operator, TQRVExprToken* Left, TQRVExprToken* Right,
                           TQRVExprToken* Result = nullptr);
  // A value stored into a typed target (rows member by member); a
  // dynamic parameter takes the target's type.
  void CheckAssignment(TQRVExprToken* Value, const TQRVExprToken* Target);
  // A declared type (ttDATATYPE): its code, length, scale and collation.
  void ValidateDataType(TQRVExprToken* DataType);
  // The node's type, sub-type, collation, length and scale as the
  // operator gives them for these operands (Type from BinaryResultType).
  static void SetBinaryResult(TQRVExprToken* Token, TQRVTokenOperator Operator, const TQRVExprToken* Left,
                              const TQRVExprToken* Right, TQRVTypeCode Type);
  // Shared by the function checks: an operand that may be neither a row
  // value nor an array reference; a character or CLOB operand.
  void CheckPlainOperand(TQRVExprToken* Token);
  void CheckNotArray(TQRVExprToken* Token);
  void CheckText(TQRVExprToken* Token);

  // --- Function checks (qrvexpr_validate_func*.cpp) --------------------------
  // One routine per function or family, registered by operator in
  // qrvexpr_validate_entries_func.h. Each validates the arguments it
  // reads, types dynamic parameters among them, checks their types and
  // gives the call its type, length, scale and collation.
  // Numbers and aggregates (qrvexpr_validate_func.cpp).
  void CheckAbs(TQRVExprToken* Function);
  void CheckFloatFunction(TQRVExprToken* Function);
  void CheckWholeFunction(TQRVExprToken* Function);
  void CheckRound(TQRVExprToken* Function);
  void CheckPi(TQRVExprToken* Function);
  void CheckRand(TQRVExprToken* Function);
  void CheckAvg(TQRVExprToken* Function);
  void CheckSum(TQRVExprToken* Function);
  void CheckSumSquare(TQRVExprToken* Function);
  void CheckStdDev(TQRVExprToken* Function);
  void CheckCount(TQRVExprToken* Function);
  void CheckMinMax(TQRVExprToken* Function);
  void CheckList(TQRVExprToken* Function);
  void CheckExtract(TQRVExprToken* Function);
  // Text (qrvexpr_validate_func_text.cpp).
  void CheckCaseChange(TQRVExprToken* Function);
  void CheckLeftRight(TQRVExprToken* Function);
  void CheckSubstring(TQRVExprToken* Function);
  void CheckConcat(TQRVExprToken* Function);
  void CheckTrim(TQRVExprToken* Function);
  void CheckReplace(TQRVExprToken* Function);
  void CheckTextSearch(TQRVExprToken* Function);
  void CheckLength(TQRVExprToken* Function);
  void CheckQuotedStr(TQRVExprToken* Function);
  void CheckInTransaction(TQRVExprToken* Function);
  // Conditions, references and user-defined functions
  // (qrvexpr_validate_func_cond.cpp).
  void CheckSessionFlag(TQRVExprToken* Function);
  void CheckCardinality(TQRVExprToken* Function);
  void CheckCursorFunction(TQRVExprToken* Function);
  void CheckStatementFunction(TQRVExprToken* Function);
  void CheckExists(TQRVExprToken* Function);
  void CheckIif(TQRVExprToken* Function);
  void CheckIfNull(TQRVExprToken* Function);
  void CheckNullIf(TQRVExprToken* Function);
  void CheckCoalesce(TQRVExprToken* Function);
  void CheckCase(TQRVExprToken* Function);
  void CheckCaseOption(TQRVExprToken* Function);
  void CheckCaseResult(TQRVExprToken* Function);
  void CheckUserFunction(TQRVExprToken* Function);
  // Argument Index of a call, validated; it may be neither a row value
  // nor an array reference. A missing argument is refused at the call.
  TQRVExprToken* FunctionArgument(TQRVExprToken* Function, int32_t Index);
  // ... and, when it is a dynamic parameter no context has typed yet, of
  // ParamType first (dtNone: left untyped); then it must be in Types.
  TQRVExprToken* CheckArgument(TQRVExprToken* Function, int32_t Index, int32_t ParamType,
                               const TQRVTypeSetPair& Types);
  // ... a text argument (character or CLOB); a parameter becomes VarChar
  // when InferVarChar.
  TQRVExprToken* CheckTextArgument(TQRVExprToken* Function, int32_t Index, bool InferVarChar = true);
  // The one type of the results from argument First on (CASE results,
  // COALESCE, IFNULL, IIF, NULLIF): the first that is neither NULL nor a
  // dynamic parameter gives it, every argument must be assignable to it,
  // and wider arguments widen it.
  void SetCommonResultType(TQRVExprToken* Function, int32_t First);
  // Functions whose Boolean or integer result becomes "call = TRUE" as a
  // condition of a filter.
  static bool TransformsBooleanResult(TQRVTokenOperator Operator);
  // A dynamic parameter whose type no context has fixed yet.
  static bool IsUntypedParam(const TQRVExprToken* Token);
  // The parameter's declaration takes From's type, the reference the
  // declaration's (varying text and bytes with length 0).
  static void InferParamType(TQRVExprToken* Param, const TQRVExprToken* From);
  // The members of a row operand: a row value's, or the visible select
  // columns of a sub-query with more than one; empty for any other node.
  static std::vector<TQRVExprToken*> RowMembers(TQRVExprToken* Token);

  // --- Name binding (qrvexpr_validate_bind.cpp) ------------------------------
  // A bare or dotted name (ttCOLUMNREF): a variable or parameter of the
  // enclosing routine, a column of a trigger row, or a column of a table
  // of the enclosing queries (or of the expression's default table).
  void BindColumnRef(TQRVExprToken* Token);
  // ttVARIABLEREF, ttARRAYREF, ttARRAYELEMENTREF: a variable of the
  // enclosing blocks, else a parameter of the enclosing routine.
  void BindVariableRef(TQRVExprToken* Token);
  void BindParamRef(TQRVExprToken* Token);
  // A "?": declares the statement's next dynamic parameter.
  void BindDynParamRef(TQRVExprToken* Token);
  void BindCursorRef(TQRVExprToken* Token);
  void BindStatementRef(TQRVExprToken* Token);
  // The source table of a column reference among the FROM tables of its
  // queries, outwards; marks the queries left on the way correlated. An
  // unqualified name that no table has is left for the default names;
  // a qualified one raises.
  bool FindColumnSource(TQRVExprToken* Column);
  // The COLLATE clause in a reference's collation place, if any: binds the
  // collation and gives the reference its id.
  void BindCollation(TQRVExprToken* Token);
  // A Boolean or integer leaf of a condition becomes "leaf = TRUE" in
  // place (the node itself turns into the comparison).
  void TransformBoolean(TQRVExprToken* Token);

  // Declarations visible from Token: the innermost enclosing block first,
  // within a block in declaration order. Nil when there is none.
  static TQRVExprToken* FindVariable(const TQRVExprToken* Token, std::u16string_view Name, bool Subscripted);
  static TQRVExprToken* FindCursor(const TQRVExprToken* Token, std::u16string_view Name);
  // A statement of a cursor declaration or a declared statement.
  static TQRVExprToken* FindStatement(const TQRVExprToken* Token, std::u16string_view Name);
  // A parameter of the enclosing function, procedure or script.
  static TQRVExprToken* FindRoutineParam(const TQRVExprToken* Token, std::u16string_view Name);

  // --- Messages (qrvexpr_validate_msgs.cpp) ----------------------------------
  // Each raises error 700 through the expression's RaiseCompileError at
  // the line and column of the node's first leaf by position, quoting the
  // node as the expression's Build writes it.
  // "Expected <Expected> but instead found <node>".
  [[noreturn]] void RaiseExpected(TQRVExprToken* Token, std::u16string_view Expected);
  // ... with the accepted types followed by " expression".
  [[noreturn]] void RaiseExpectedTypes(TQRVExprToken* Token, const TQRVTypeSetPair& Types);
  // ... with the kinds' names followed by " expression".
  [[noreturn]] void RaiseExpectedKinds(TQRVExprToken* Token, std::initializer_list<TQRVTokenType> Kinds);
  // "Invalid expression <node> found, <Reason>".
  [[noreturn]] void RaiseInvalid(TQRVExprToken* Token, std::u16string_view Reason);
  // Raise unless the node passes.
  void CheckTypes(TQRVExprToken* Token, const TQRVTypeSetPair& Types);
  void CheckKinds(TQRVExprToken* Token, std::initializer_list<TQRVTokenType> Kinds);
  // The node as SQL text, through the expression's Build.
  std::u16string NodeText(TQRVExprToken* Token);
  // The names of the kinds in the order given, joined as a list; kinds
  // without a name add nothing, and a name already listed is not repeated.
  static std::u16string TokenKindListText(std::span<const TQRVTokenType> Kinds);

  // The process-wide tables, built when the program is compiled from the
  // entry lists (qrvexpr_validate_entries_*.h).
  static const TQRVCheckTable<93> FFunctionsTable;
  static const TQRVCheckTable<42> FStatementsTable;
  static const TQRVCheckTable<33> FControlsTable;
  // By token kind; a kind without a routine needs nothing.
  static const std::array<TQRVValidaterCheck, TokenTypeCount> FNodesTable;

 private:
  // What Initialize saves and the following Validate or Unlock restores.
  struct TState {
    TQRVCompiledExpr* Expr = nullptr;
    int32_t RequiredDataType = 0;
    int32_t RequiredSubType = 0;
    bool TransformBooleans = false;
    TQRVTokenOperator ParamOperator = toINPUT;
    int32_t ParamNum = 1;
  };
  class TRestoreState;

  TState CurrentState() const;
  void RestoreState() noexcept;
  // The routine of a check table for Token's operator; nil for an
  // unchecked one. Raises the plain exception for a place still to come
  // or an operator outside the table.
  template <size_t N>
  static TQRVValidaterCheck CheckFor(const TQRVCheckTable<N>& Table, const TQRVRoutineLayout& Layout,
                                     const TQRVExprToken* Token);
  // Steps of the type rules.
  void ValidateMembership(TQRVExprToken* Token);
  void ValidateLike(TQRVExprToken* Token);
  void ValidateContains(TQRVExprToken* Token);
  void CheckRowOperands(TQRVTokenOperator Operator, TQRVExprToken* Left, TQRVExprToken* Right,
                        const std::vector<TQRVExprToken*>& LeftMembers, const std::vector<TQRVExprToken*>& RightMembers);
  int32_t TypeArgument(TQRVExprToken* Argument, int32_t Low, int32_t High, std::u16string_view Reason);
  void CheckFormatLiteral(TQRVExprToken* Literal);
  // Steps of BindColumnRef.
  bool BindToVariable(TQRVExprToken* Token);
  bool BindToParameter(TQRVExprToken* Token);
  void BindColumnName(TQRVExprToken* Token);
  void FinishReference(TQRVExprToken* Token);
  void UnlockNode(TQRVExprToken* Token, std::exception_ptr& FirstError);
  [[noreturn]] void RaiseAt(TQRVExprToken* Token, const std::u16string& Message);

  // The validation under way (nil between validations).
  TQRVCompiledExpr* FExpr = nullptr;
  bool FStandardNullBehavior = false;
  int32_t FRequiredDataType = 0;
  int32_t FRequiredSubType = 0;
  bool FTransformBooleans = false;
  TQRVTokenOperator FParamOperator = toINPUT;
  int32_t FParamNum = 1;
  // One entry per Initialize whose Validate or Unlock has not ended.
  std::vector<TState> FSaved;
};

// A node reached a check that is not there yet (or an operator outside
// its table): the plain exception naming the node's operator and kind.
[[noreturn]] void RaiseNoValidaterCheck(const TQRVExprToken* Token);

}  // namespace qrv
