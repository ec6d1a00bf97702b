// Compiled SQL owned by a configuration or catalog object: statements,
// routine bodies, the bodies of jobs and scripts. Each knows its owning
// object (messages name it, a changed text marks it modified), the
// catalog its names bind against, and the user whose privileges govern
// that binding.
//
// The compile error of a body names the owner by its type word: a faulty
// job body reports "An error was found in the Nightly job at line ...",
// a faulty default "... in the Price column default expression at ...".
//
// Column expressions belong to a column. With a catalog they bind names
// like any catalog expression; a column list without a catalog (a result
// set's or cursor's columns) binds only the names of sibling columns and
// uses the parser, validator and builder its owner gave the list.
#pragma once

#include <functional>
#include <string>

#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"

namespace qrv {

class TQRVCatalog;
class TQRVColumn;
class TQRVColumns;
class TQRVConfig;
class TQRVConfigObject;
class TQRVExprBuilder;
class TQRVExprParser;
class TQRVExprValidater;
class TQRVUser;

// A column reference bound to Column: its position (in the row of the
// column's origin where it has one), type, length, scale and collation.
void BindColumnToken(TQRVExprToken& Token, const TQRVColumn& Column);

// A COLLATE name bound: the id that FindBase answers for the name without
// its "_CI", "_AI", "_KI" and "_WI" suffixes (raising for an unknown one),
// and the suffixes' flags.
void BindCollationToken(TQRVExprToken& Token, const std::function<int32_t(const std::u16string& Base)>& FindBase);

// A column of a trigger's statement or body becomes a row column. An
// "OldRow" or "NewRow" qualifier (any case) binds it to that row variable
// of Rows (the trigger's ttCLAUSE: old row first, new row second) when the
// trigger has that row; any other qualifier, or a row the trigger does not
// have, leaves it without a source.
void BindTriggerRowColumn(TQRVExprToken& Token, const TQRVExprToken* Rows, bool HasOldRow, bool HasNewRow);

// Binding hooks: each finds the catalog a reference resolves in
// (GetReferenceCatalog) and asks it. Where noted, an engine error of the
// lookup becomes the compile error (700) at the token's line and column,
// with the lookup's message as its reason.
class TQRVCatalogExpr : public TQRVCompiledExpr {
 public:
  explicit TQRVCatalogExpr(TQRVConfigObject* ParentObject) : FParent(ParentObject) {}
  // Releases the derived tables of an owned tree while this class's hooks
  // still answer.
  ~TQRVCatalogExpr() override;

  TQRVConfigObject* Parent() const { return FParent; }
  // The catalog names bind against now. The first one set is remembered
  // as the catalog the expression belongs to.
  TQRVCatalog* Catalog() const { return FCatalog; }
  void SetCatalog(TQRVCatalog* Value);
  TQRVCatalog* OriginalCatalog() const { return FOriginalCatalog; }
  // Back to the expression's own catalog after a database switch.
  void ResetCatalog() { FCatalog = FOriginalCatalog; }
  // Null: no privilege filtering.
  TQRVUser* EffectiveUser() const { return FEffectiveUser; }
  void SetEffectiveUser(TQRVUser* Value) { FEffectiveUser = Value; }
  // The table or view whose columns unqualified names refer to; none here.
  virtual TQRVConfigObject* GetOwnerTable();
  // Where Token resolves: the database it names, else the one its source
  // table names, else the current catalog's database (also for a token
  // with a source table), else the default database of its query, else
  // the current catalog. Error 401 for an unknown database, 100 for one
  // whose catalog is not read. Nil without a catalog.
  TQRVCatalog* GetReferenceCatalog(TQRVExprToken* Token);

  std::u16string GetTypeName() const override;
  // One expression that may name schemas and tables.
  TQRVExprToken* Parse() override;
  // The configuration's validator binds and checks the tree, from the
  // expression's own catalog; a failed validation releases what it had
  // opened before its error leaves, and binding is back in the own
  // catalog. Without a validator nothing can bind the tree, and an
  // unbound tree must never reach an evaluator or a result shape: the
  // expression then keeps none.
  void Validate() override;
  // Closes what validation opened (qualified databases, USE statements)
  // and goes back to the expression's own catalog.
  void Unlock() override;
  // USE: switch to the database the token names (begin-read only when
  // its catalog is not the current one); nil goes back.
  void EnterDatabase(TQRVExprToken* Token) override;
  void LeaveDatabase(TQRVExprToken* Token) override;
  // Takes the star item out of its select list and puts one item per
  // visible column of its table (of every FROM table for a bare star) in
  // its place; the star item is freed however that ends.
  void ExpandAllColumns(TQRVExprToken* Query, TQRVExprToken* TableRef, int32_t& Position,
                        TQRVExprToken* SelectColumn) override;
  void AddTableColumns(TQRVExprToken* Table, TQRVExprToken* List) override;
  // A database qualifier: begin-read every time, and end-read for each
  // begin.
  void OpenQualifiedDatabase(TQRVExprToken* Token) override;
  void CloseQualifiedDatabase(TQRVExprToken* Token) override;
  TQRVExprToken* GetFunctionParam(std::u16string_view FunctionName, int32_t ParamNumber) override;
  TQRVExprToken* GetProcedureParam(std::u16string_view ProcedureName, int32_t ParamNumber) override;
  bool TableHasColumn(TQRVExprToken* TableToken, TQRVExprToken* ColumnToken) override;
  void BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind) override;
  void ReleaseDerivedTable(TQRVExprToken* Token) override;
  bool IsTextIndexed(TQRVExprToken* Token) override;
  // Drops the tree, then marks the owning object modified.
  void ExpressionChanged() override;
  // Token (the whole tree when nil) as one line of SQL, or of plan text,
  // written by the configuration's builder; empty without one.
  std::u16string Build(TQRVExprToken* Token, bool Plan, bool PlanCosts, bool ShowParameterValues) override;

 protected:
  // "<parent name> <Word>", the form owned bodies use in messages.
  std::u16string ParentTypeName(std::u16string_view Word) const;
  // The configuration whose parser, validator and builder the expression
  // uses: its owner's, else its catalog's.
  TQRVConfig* ExprConfig() const;
  // The configuration's parser and builder; nil without one.
  TQRVExprParser* ConfigParser() const;
  TQRVExprValidater* ConfigValidater() const;
  TQRVExprBuilder* ConfigBuilder() const;
  // The whole text read by Parser as one expression, or as one query with
  // AsQuery; nil without a parser. Syntax errors are compile errors.
  TQRVExprToken* ParseText(TQRVExprParser* Parser, TQRVParseOptions Options, bool AsQuery);
  // The whole text read by the configuration's parser with one of its
  // routine readers; nil without a parser.
  TQRVExprToken* ParseRoutineText(TQRVExprToken* (TQRVExprParser::*Reader)(TQRVParseOptions),
                                  TQRVParseOptions Options);
  // Validates with Validater (nil: the tree is dropped) against the given
  // required type (0: none). The catalog is reset first; a failure closes
  // what validation opened, resets it again and empties the owner's
  // reference lists (AfterDecompile) before the error leaves.
  void ValidateWith(TQRVExprValidater* Validater, int32_t RequiredDataType, int32_t RequiredSubType);
  // Token (the tree when nil) written by Builder on one line, as a
  // statement with AsStatement; the builder is left empty. Empty without
  // a builder.
  std::u16string BuildText(TQRVExprBuilder* Builder, TQRVExprToken* Token, bool Plan, bool PlanCosts,
                           bool ShowParameterValues, bool AsStatement);
  // Runs Lookup; an engine error from it becomes the compile error at
  // Token.
  template <class F>
  void AtToken(const TQRVExprToken& Token, F&& Lookup);
  // EnterDatabase and LeaveDatabase.
  void SwitchDatabase(TQRVExprToken* Token, bool Entering);

 private:
  TQRVConfigObject* FParent = nullptr;
  TQRVCatalog* FCatalog = nullptr;
  TQRVCatalog* FOriginalCatalog = nullptr;
  TQRVUser* FEffectiveUser = nullptr;
};

class TQRVCatalogStatement : public TQRVCatalogExpr {
 public:
  using TQRVCatalogExpr::TQRVCatalogExpr;
  std::u16string GetTypeName() const override;
  // One statement that may hold queries and name schemas and tables.
  TQRVExprToken* Parse() override;
  // Inside CREATE or ALTER TRIGGER: the table the trigger is on.
  std::u16string GetDefaultTableName(TQRVExprToken* Token) override;
  // Inside CREATE or ALTER TRIGGER every column becomes a row column, and
  // "OldRow" / "NewRow" bind to the row variables the trigger kind has;
  // any other statement leaves the token as it is.
  void BindRowColumnRef(TQRVExprToken* Token) override;
  // As the expression's, written as a statement.
  std::u16string Build(TQRVExprToken* Token, bool Plan, bool PlanCosts, bool ShowParameterValues) override;
};

class TQRVCatalogRoutine : public TQRVCatalogStatement {
 public:
  using TQRVCatalogStatement::TQRVCatalogStatement;
  std::u16string GetTypeName() const override;
  // A stored function's body is read as a function routine (no result
  // cursors); any other as a procedure routine. Bodies a routine stored
  // before version 2.04 name their cursor and transaction columns by bare
  // words, which are read as texts.
  TQRVExprToken* Parse() override;
  // Puts NewName in place of the name in the routine header ("PROCEDURE
  // name ..."), double-quoted when the old name was (a quote inside it
  // doubled); what stands before the keyword stays. The text changes
  // through SetExpression, so the tree goes and the owner is marked
  // modified. A text without a name after its first token stays.
  void Rename(std::u16string_view NewName);
};

// What a stored procedure or function keeps about the routines its body
// calls. The routine definition implements it; the body forwards its
// compile hooks to its Parent through it (a parent that does not
// implement it keeps no references).
class TQRVRoutineReferences {
 public:
  // A called function (only toUDF tokens name a stored one).
  virtual void FunctionFound(TQRVExprToken* Token) = 0;
  virtual void ProcedureFound(TQRVExprToken* Token) = 0;
  // After a successful compile: both lists sorted by ID, duplicates gone.
  virtual void SortReferences() = 0;
  // After the tree is dropped: both lists emptied.
  virtual void ClearReferences() = 0;

 protected:
  ~TQRVRoutineReferences() = default;
};

// Bodies of stored procedures and functions.
class TQRVUserRoutine : public TQRVCatalogRoutine {
 public:
  using TQRVCatalogRoutine::TQRVCatalogRoutine;

  void FunctionFound(TQRVExprToken* Token) override;
  void ProcedureFound(TQRVExprToken* Token) override;
  void AfterCompile() override;
  void AfterDecompile() override;

 private:
  TQRVRoutineReferences* Owner() const;
};

class TQRVProcedureRoutine : public TQRVUserRoutine {
 public:
  using TQRVUserRoutine::TQRVUserRoutine;
  // "<procedure name> procedure".
  std::u16string GetTypeName() const override;
};

class TQRVFunctionRoutine : public TQRVUserRoutine {
 public:
  using TQRVUserRoutine::TQRVUserRoutine;
  // "<function name> function".
  std::u16string GetTypeName() const override;
};

// Bodies of jobs and scripts.
class TQRVConfigRoutine : public TQRVCatalogRoutine {
 public:
  using TQRVCatalogRoutine::TQRVCatalogRoutine;
  // A job routine: no parameters, USE and qualified names allowed; a
  // job's body stored before version 2.04 is converted as a routine's.
  TQRVExprToken* Parse() override;
};

class TQRVJobRoutine : public TQRVConfigRoutine {
 public:
  using TQRVConfigRoutine::TQRVConfigRoutine;
  // "<job name> job".
  std::u16string GetTypeName() const override;
};

class TQRVScriptRoutine : public TQRVConfigRoutine {
 public:
  using TQRVConfigRoutine::TQRVConfigRoutine;
  std::u16string GetTypeName() const override;
  // A script's text starts with SCRIPT, which the job grammar refuses:
  // it is read as a script routine, with the set every script uses.
  TQRVExprToken* Parse() override;
};

// The generation, computation or default expression of a column. Its
// Parent is the column; the column's Parent is its column list, whose
// Parent is the table (or the cursor), whose collection's Parent is the
// schema.
class TQRVColumnExpr : public TQRVCatalogExpr {
 public:
  explicit TQRVColumnExpr(TQRVColumn* ParentColumn);

  TQRVColumn* Column() const;
  // Whether the expression frees its tree (true after construction).
  bool OwnsExprTokens() const { return FOwnsExprTokens; }
  void SetOwnsExprTokens(bool Value) { FOwnsExprTokens = Value; }

  // "<column name> column expression".
  std::u16string GetTypeName() const override;
  bool GetOwnsTokens() const override;
  // One expression without user-defined functions, read by the
  // configuration's parser, or without a catalog by the column list's.
  TQRVExprToken* Parse() override;
  // The configuration's validator, or without a catalog the column
  // list's, with the column's type required; without one the expression
  // keeps no tree. A failure is released like any catalog expression's:
  // a database left open would keep its catalog read for good.
  void Validate() override;
  // The configuration's builder, or without a catalog the column list's
  // (empty when the list has none).
  std::u16string Build(TQRVExprToken* Token, bool Plan, bool PlanCosts, bool ShowParameterValues) override;
  // The schema and table that own the column ("Default" and empty for a
  // list without a catalog).
  std::u16string GetDefaultSourceName(TQRVExprToken* Token) override;
  std::u16string GetDefaultTableName(TQRVExprToken* Token) override;
  // Without a catalog only a column reference is bound, to the sibling
  // column of its name: error 700 at the token when there is none.
  void BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind) override;
  bool AllowTableQualifier() override;
  // The column's table (the list's owner without a catalog).
  TQRVConfigObject* GetOwnerTable() override;
  // What the tree refers to goes to the column's generation and
  // computation lists (the default kind keeps lists of its own).
  void ColumnFound(TQRVExprToken* Token) override;
  void FunctionFound(TQRVExprToken* Token) override;
  void AfterCompile() override;
  void AfterDecompile() override;

 protected:
  // The column list the column belongs to; null outside one.
  TQRVColumns* ColumnList() const;
  // Without a catalog a COLLATE name binds as a configuration would bind
  // it (the list's binary collation or a locale's short name); an unknown
  // one is error 700 at the token.
  void BindLooseCollation(TQRVExprToken& Token);
  // With a catalog: the expression binds against it.
  bool HasCatalog() const { return Catalog() != nullptr; }

 private:
  bool FOwnsExprTokens = true;
};

// GENERATED ALWAYS AS (expression): computed on write and stored.
class TQRVGeneratedColumnExpr : public TQRVColumnExpr {
 public:
  using TQRVColumnExpr::TQRVColumnExpr;
  // "<column name> generated column expression".
  std::u16string GetTypeName() const override;
  // User-defined functions allowed; nil without a catalog.
  TQRVExprToken* Parse() override;
};

// COMPUTED ALWAYS AS (expression): computed on read, no room in the row.
class TQRVComputedColumnExpr : public TQRVColumnExpr {
 public:
  using TQRVColumnExpr::TQRVColumnExpr;
  // "<column name> computed column expression".
  std::u16string GetTypeName() const override;
};

// DEFAULT expression; without a catalog it has no tree.
class TQRVDefaultColumnExpr : public TQRVColumnExpr {
 public:
  using TQRVColumnExpr::TQRVColumnExpr;
  // "<column name> column default expression".
  std::u16string GetTypeName() const override;
  TQRVExprToken* Parse() override;
  void ColumnFound(TQRVExprToken* Token) override;
  void FunctionFound(TQRVExprToken* Token) override;
  void AfterCompile() override;
  void AfterDecompile() override;
};

}  // namespace qrv
