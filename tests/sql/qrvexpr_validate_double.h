// The validator's test double: a compiled expression whose hooks answer
// from a small declarative catalog, so that every validator test (names,
// types, functions, queries, statements, routines) runs without the
// catalog model or a session.
//
// The catalog (FakeCatalog) holds databases with tables of typed, collated,
// hidden and text-indexed columns, functions and procedures with typed
// parameters, collations by name, and optionally the table of a trigger,
// whose columns then are the old and new row columns. The first database
// is the session's own: names without a database qualifier bind there.
//
// ValidaterDouble follows the calling protocol (its Validate and Unlock
// hooks go through TQRVExprValidater::RunValidation and RunUnlock with the
// required type and Boolean transformation set on it), writes node texts
// for messages with the builder, records every hook call, counts the
// opens and closes of each database, and can raise at its k-th call of a
// hook. Trees come from its parser entry (SetExpression and Compile), or
// are handed to it: Adopt takes a whole tree over, Borrow validates one
// node of a tree the test keeps (its queries, blocks and routine above it
// still count).
//
//   FakeCatalog Catalog;
//   Catalog.AddTable(u"t", {{u"a", dtInteger}, {u"b", dtBoolean}});
//   TQRVExprValidater Validater(false);
//   ValidaterDouble Expr(Catalog, Validater);
//   OwnedTokenTree Query = Expr.ParseOwned(u"SELECT a FROM t WHERE b");
//   Expr.Borrow(WhereCondition(Query.get()));
//   Expr.Validate();
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvtype.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_validate.h"

namespace qrv::test {

struct FakeColumn {
  std::u16string Name;
  int32_t DataType = dtInteger;
  int32_t SubType = 0;
  int32_t Length = 0;
  int32_t Scale = 0;
  int32_t Collation = 0;
  // Left out of "*" and of INSERT's implicit column list.
  bool Hidden = false;
  bool TextIndexed = false;
};

struct FakeTable {
  std::u16string Name;
  std::vector<FakeColumn> Columns;
  // Nil when the table has no such column (names ignore case).
  const FakeColumn* Find(std::u16string_view Column) const;
};

struct FakeParam {
  std::u16string Name;
  int32_t DataType = dtInteger;
  int32_t SubType = 0;
  int32_t Length = 0;
  int32_t Scale = 0;
  TQRVTokenOperator Direction = toINPUT;
};

struct FakeRoutine {
  std::u16string Name;
  std::vector<FakeParam> Params;
  // Functions: the returned type.
  FakeParam Result{u"Result", dtNone};
};

struct FakeDatabase {
  std::u16string Name;
  std::vector<FakeTable> Tables;
  std::vector<FakeRoutine> Functions;
  std::vector<FakeRoutine> Procedures;
};

struct FakeCatalog {
  // The first database is the session's; AddTable and the other adders
  // create it ("Main") when there is none.
  std::vector<FakeDatabase> Databases;
  std::vector<std::pair<std::u16string, int32_t>> Collations{{u"ANSI", 0}, {u"DEU_CI", 1031 | (1 << 20)}};
  // When set, every column reference of a validated tree is a column of
  // this table's old or new row (qualified with OldRowName or NewRowName).
  std::u16string TriggerTable;
  std::u16string OldRowName = u"OldRow";
  std::u16string NewRowName = u"NewRow";

  // The database of that name, created when missing; empty: the first.
  FakeDatabase& Database(std::u16string_view Name = u"");
  FakeTable& AddTable(std::u16string_view Name, std::initializer_list<FakeColumn> Columns,
                      std::u16string_view DatabaseName = u"");
  FakeRoutine& AddFunction(std::u16string_view Name, std::initializer_list<FakeParam> Params, FakeParam Result,
                           std::u16string_view DatabaseName = u"");
  FakeRoutine& AddProcedure(std::u16string_view Name, std::initializer_list<FakeParam> Params,
                            std::u16string_view DatabaseName = u"");

  // Empty DatabaseName: the first database. Nil when missing.
  const FakeDatabase* FindDatabase(std::u16string_view DatabaseName) const;
  const FakeTable* FindTable(std::u16string_view DatabaseName, std::u16string_view Table) const;
  const FakeRoutine* FindFunction(std::u16string_view DatabaseName, std::u16string_view Name) const;
  const FakeRoutine* FindProcedure(std::u16string_view DatabaseName, std::u16string_view Name) const;
  std::optional<int32_t> FindCollation(std::u16string_view Name) const;
};

// The hook failure ValidaterDouble raises when told to.
inline constexpr int32_t DoubleHookErrorCode = 9001;

class ValidaterDouble : public TQRVCompiledExpr {
 public:
  ValidaterDouble(const FakeCatalog& Catalog, TQRVExprValidater& Validater);
  ~ValidaterDouble() override;

  TQRVExprValidater& Validater() const { return FValidater; }

  // --- What the protocol hands the validator --------------------------------
  void SetRequiredType(int32_t DataType, int32_t SubType = 0) {
    FRequiredDataType = DataType;
    FRequiredSubType = SubType;
  }
  void SetTransformBooleans(bool Value) { FTransformBooleans = Value; }
  // The kind of text compile errors name ("expression" after creation).
  void SetTypeName(std::u16string_view Value) { FTypeName = Value; }
  std::u16string GetTypeName() const override { return FTypeName; }

  // --- Trees -----------------------------------------------------------------
  // Parse reads the text with this entry and these options (after
  // creation: ParseStatement with the session's statement options plus
  // database qualifiers).
  void SetParseEntry(ParseEntry Entry, TQRVParseOptions Options);
  // Parses Text with the entry; the caller owns the tree. The double holds
  // no tree afterwards.
  OwnedTokenTree ParseOwned(std::u16string_view Text);
  // Holds Root (taken over) or Node (not owned) as the tree to validate.
  void Adopt(TQRVExprToken* Root);
  void Borrow(TQRVExprToken* Node);

  // --- Recording -------------------------------------------------------------
  // One line per hook call: the hook's name, then for most hooks the
  // node's name ("BindReference b", "CloseQualifiedDatabase db1").
  const std::vector<std::string>& Calls() const { return FCalls; }
  void ClearCalls() { FCalls.clear(); }
  // Opens and closes of qualified databases, by database name in upper
  // case.
  int32_t Opens(std::u16string_view DatabaseName) const;
  int32_t Closes(std::u16string_view DatabaseName) const;
  // Names of the nodes the notifications named, in order.
  const std::vector<std::u16string>& ColumnsFound() const { return FColumnsFound; }
  const std::vector<std::u16string>& TablesFound() const { return FTablesFound; }
  const std::vector<std::u16string>& FunctionsFound() const { return FFunctionsFound; }
  const std::vector<std::u16string>& ProceduresFound() const { return FProceduresFound; }

  // --- Steering --------------------------------------------------------------
  // The K-th call (from 1, counted from now) of the hook named Hook (any
  // hook when empty) raises error DoubleHookErrorCode before doing its
  // work.
  void RaiseAtCall(std::string Hook, int32_t K);
  // Runs at the start of every BindReference (a nested validation, say).
  std::function<void(TQRVExprToken*, TQRVTokenType)> OnBindReference;
  // When set, these answer for the default names instead of the base
  // (the first FROM table of the enclosing query).
  std::optional<std::u16string> DefaultSourceName;
  std::optional<std::u16string> DefaultTableName;

  // The old and new row variables of the trigger (ttROWVARIABLE, TokenID
  // 0 and 1) that row column references point to.
  TQRVExprToken* OldRow() const { return FOldRow.get(); }
  TQRVExprToken* NewRow() const { return FNewRow.get(); }

  // --- Hooks -----------------------------------------------------------------
  TQRVExprToken* Parse() override;
  void Validate() override;
  void Unlock() override;
  std::u16string GetDefaultSourceName(TQRVExprToken* Token) override;
  std::u16string GetDefaultTableName(TQRVExprToken* Token) override;
  void EnterDatabase(TQRVExprToken* Token) override;
  void LeaveDatabase(TQRVExprToken* Token) override;
  void ExpandAllColumns(TQRVExprToken* Query, TQRVExprToken* TableRef, int32_t& Position,
                        TQRVExprToken* SelectColumn) override;
  void AddTableColumns(TQRVExprToken* Table, TQRVExprToken* List) override;
  void OpenQualifiedDatabase(TQRVExprToken* Token) override;
  void CloseQualifiedDatabase(TQRVExprToken* Token) override;
  TQRVExprToken* GetFunctionParam(std::u16string_view FunctionName, int32_t ParamNumber) override;
  TQRVExprToken* GetProcedureParam(std::u16string_view ProcedureName, int32_t ParamNumber) override;
  bool TableHasColumn(TQRVExprToken* TableToken, TQRVExprToken* ColumnToken) override;
  void BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind) override;
  bool IsTextIndexed(TQRVExprToken* Token) override;
  void BindRowColumnRef(TQRVExprToken* Token) override;
  void TableFound(TQRVExprToken* Token) override;
  void ColumnFound(TQRVExprToken* Token) override;
  void FunctionFound(TQRVExprToken* Token) override;
  void ProcedureFound(TQRVExprToken* Token) override;
  std::u16string Build(TQRVExprToken* Token, bool Plan, bool PlanCosts, bool ShowParameterValues) override;

 private:
  // Records the call and raises when it is the one RaiseAtCall named.
  void Hook(const char* Name, const TQRVExprToken* Token);
  // Error 700 at the token, as the catalog reports a missing object.
  [[noreturn]] void RaiseMissing(TQRVExprToken* Token, std::u16string_view Kind, std::u16string_view Name);
  // The table a column reference belongs to: its source table's, else
  // the default table's.
  const FakeTable* ColumnTable(TQRVExprToken* Column);
  static void TypeFromColumn(TQRVExprToken* Token, const FakeColumn& Column);

  const FakeCatalog& FCatalog;
  TQRVExprValidater& FValidater;
  TQRVExprBuilder FBuilder;
  ParseEntry FEntry;
  TQRVParseOptions FOptions;
  std::u16string FTypeName = u"expression";
  int32_t FRequiredDataType = 0;
  int32_t FRequiredSubType = 0;
  bool FTransformBooleans = false;
  std::vector<std::string> FCalls;
  std::map<std::u16string, int32_t> FOpens;
  std::map<std::u16string, int32_t> FCloses;
  std::vector<std::u16string> FColumnsFound;
  std::vector<std::u16string> FTablesFound;
  std::vector<std::u16string> FFunctionsFound;
  std::vector<std::u16string> FProceduresFound;
  std::string FFailHook;
  int32_t FFailAfter = 0;  // calls of the hook still to go; 0: none fails
  OwnedTokenTree FOldRow;
  OwnedTokenTree FNewRow;
};

// Validates the double's tree: empty when it passed, else the detail of
// error 700 (the text in its final parentheses); any other engine error
// as "error <code>: <message>".
std::string ValidationReason(ValidaterDouble& Expr);

// Parses Text with the double's entry, hands the tree to it and validates
// it, answering as ValidationReason.
std::string ParsedValidationReason(ValidaterDouble& Expr, std::u16string_view Text);

// --- Procedural trees by hand --------------------------------------------------
// In the parser's layout (places of qrvexpr_slots.h), for tests that need
// blocks and routines. Each returns a new node the caller (usually the
// parent it is passed to) owns.

// A ttPARAM with its ttDATATYPE place, typed.
TQRVExprToken* ParamNode(std::u16string_view Name, int32_t DataType, TQRVTokenOperator Direction = toINPUT);
// A routine node (ttFUNCTION, ttPROCEDURE, ttSCRIPT, ttJOB, ttTRIGGER) with
// its six places: parameters, then nil places, then the body.
TQRVExprToken* RoutineNode(TQRVTokenType Kind, std::u16string_view Name, std::initializer_list<TQRVExprToken*> Params,
                           TQRVExprToken* Body);
// A ttBLOCK (toNAMED with its label, or toNONE) with its declaration and
// statement clauses and nil RETURN and handler places.
TQRVExprToken* BlockNode(std::initializer_list<TQRVExprToken*> Declarations,
                         std::initializer_list<TQRVExprToken*> Statements, TQRVTokenOperator Kind = toNAMED,
                         std::u16string_view Label = u"");
// DECLARE of variables (or, with Array, arrays of size 10), typed.
TQRVExprToken* DeclareVariables(std::initializer_list<std::u16string_view> Names, int32_t DataType,
                                bool Array = false);
// DECLARE name CURSOR FOR statement.
TQRVExprToken* DeclareCursor(std::u16string_view Name, std::u16string_view Statement);
// DECLARE names STATEMENT.
TQRVExprToken* DeclareStatements(std::initializer_list<std::u16string_view> Names);
// A ttCONTROL of the operator with the arguments given.
TQRVExprToken* ControlNode(TQRVTokenOperator Operator, std::initializer_list<TQRVExprToken*> Arguments);
// A reference node of any kind by name (ttCURSORREF, ttVARIABLEREF, ...)
// with the element and collation places of a column reference.
TQRVExprToken* RefNode(TQRVTokenType Kind, std::u16string_view Name);

// --- Places of parsed queries ------------------------------------------------
// The WHERE condition, the expression of select column Index, the FROM
// item Index; nil when absent.
TQRVExprToken* WhereCondition(const TQRVExprToken* Query);
TQRVExprToken* SelectExpression(const TQRVExprToken* Query, int32_t Index);
TQRVExprToken* FromItem(const TQRVExprToken* Query, int32_t Index);
// The first node of the kind named Name in tree order (left, right, then
// arguments), or of the kind alone when Name is empty.
TQRVExprToken* FindNode(TQRVExprToken* Root, TQRVTokenType Kind, std::u16string_view Name = u"");
// Every node of the kind in tree order.
std::vector<TQRVExprToken*> FindNodes(TQRVExprToken* Root, TQRVTokenType Kind);

}  // namespace qrv::test
