// The builder: writes token trees back as SQL text in one canonical form,
// and as the statement part of execution plans.
//
// The canonical form: names between double quotes (a double quote inside
// a name doubled), keywords in upper case, literals in their SQL forms
// (string quotes doubled), one blank around every binary operator, and
// the clauses of a query in a fixed order. Text the builder writes from a
// tree the parser made reads back as the same tree, apart from forms that
// mean the same (LTRIM(s) comes back as TRIM(LEADING ' ', s), a simple
// CASE as a searched one, EXTRACT(YEAR FROM d) as EXTRACT(YEAR, d)).
//
// Who uses it: compiled expressions of the catalog write their stored and
// displayed texts through their Build hook, the validator quotes the nodes
// its messages name, and query execution writes plans. One builder
// belongs to each session manager (and its configuration); it serves one
// caller at a time and takes no lock.
//
// Calling order of every client: set the five properties, call one Build
// operation, read ExpressionLiteral, call ClearExpr. Compiled expressions
// use IndentationLevel -1 and IncludeLineBreaks off, which writes every
// text on one line.
//
// A "break" below is CR LF when IncludeLineBreaks is on, else one blank;
// then, when IndentationLevel >= 0, IndentationLevel + 1 groups of three
// blanks. Sub-queries and derived tables are always written on one line.
//
// Plan mode (IncludePlan, qrvexpr_build_plan.cpp): conditions are laid out
// one per line, each optimised condition followed by how it runs (row or
// index scan, with counts and costs under IncludePlanCosts, and a hint
// for an index that would serve it), from the optimisation fields that
// TQRVCompiledExpr::Optimize stores on the nodes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"

namespace qrv {

class TQRVExprBuilder {
 public:
  TQRVExprBuilder() = default;
  virtual ~TQRVExprBuilder() = default;
  TQRVExprBuilder(const TQRVExprBuilder&) = delete;
  TQRVExprBuilder& operator=(const TQRVExprBuilder&) = delete;

  // --- Properties (kept between uses) ---------------------------------------
  // Write the values attached to dynamic parameters instead of "?" (a
  // parameter without a value stays "?"; a NULL value is written NULL).
  bool IncludeParameterValues() const { return FIncludeParameterValues; }
  void SetIncludeParameterValues(bool Value) { FIncludeParameterValues = Value; }
  // Plan layout and annotations of conditions.
  bool IncludePlan() const { return FIncludePlan; }
  void SetIncludePlan(bool Value) { FIncludePlan = Value; }
  // Counts and costs in the annotations.
  bool IncludePlanCosts() const { return FIncludePlanCosts; }
  void SetIncludePlanCosts(bool Value) { FIncludePlanCosts = Value; }
  // -1: no indentation; n >= 0: n + 1 groups of three blanks after each
  // line break.
  int32_t IndentationLevel() const { return FIndentationLevel; }
  void SetIndentationLevel(int32_t Value) { FIndentationLevel = Value; }
  // A break is CR LF (on) or one blank (off).
  bool IncludeLineBreaks() const { return FIncludeLineBreaks; }
  void SetIncludeLineBreaks(bool Value) { FIncludeLineBreaks = Value; }

  // --- Text -----------------------------------------------------------------
  // The text built since the last ClearExpr.
  std::u16string ExpressionLiteral() const { return FStringBuilder.ToString(); }
  void ClearExpr() { FStringBuilder.SetLength(0); }

  // --- Building (each appends to the text) ------------------------------------
  // Any node; nil appends nothing. A node written in parentheses in its
  // source (Parentheses) is enclosed in them again.
  void BuildExpr(const TQRVExprToken* Token);
  // A ttQUERY node: SELECT, its clauses in a fixed order, and the queries
  // of its set operation. NoLineBreaks writes it on one line whatever
  // IncludeLineBreaks says.
  void BuildQuery(const TQRVExprToken* Token, bool NoLineBreaks);
  // A ttDYNSTATEMENT of INSERT, UPDATE or DELETE goes to BuildInsert,
  // BuildUpdate or BuildDelete; one of any other statement appends
  // nothing; any other node goes to BuildExpr.
  void BuildStatement(const TQRVExprToken* Token);
  // The DML statements: the ttDYNSTATEMENT node (or its query node, which
  // holds the target in its FROM place and the condition in its WHERE
  // place). Each text starts with a break.
  void BuildInsert(const TQRVExprToken* Token);
  void BuildUpdate(const TQRVExprToken* Token);
  void BuildDelete(const TQRVExprToken* Token);

 private:
  // Sets a property for one scope and puts the old value back however the
  // scope ends.
  template <class V>
  class TScopedValue {
   public:
    TScopedValue(V& Field, V Value) : FField(Field), FSaved(Field) { Field = Value; }
    ~TScopedValue() { FField = FSaved; }
    TScopedValue(const TScopedValue&) = delete;
    TScopedValue& operator=(const TScopedValue&) = delete;

   private:
    V& FField;
    V FSaved;
  };

  void Append(std::u16string_view Text) { FStringBuilder.Append(Text); }
  void Append(char16_t C) { FStringBuilder.Append(C); }
  void Break();
  // The node's own word or name (qrvexpr_build.cpp): a reference's
  // qualified name, a constant's literal, an operator's or function's word.
  void BuildHead(const TQRVExprToken* Token);
  void BuildName(std::u16string_view Name);
  void BuildLiteral(std::u16string_view Text, int32_t DataType, int32_t SubType);
  // Without the plan layout: the node in its parentheses, if any.
  void BuildPlain(const TQRVExprToken* Token);
  void BuildBody(const TQRVExprToken* Token);
  void BuildBinary(const TQRVExprToken* Token);
  void BuildExtBinary(const TQRVExprToken* Token);
  void BuildFunction(const TQRVExprToken* Token);
  void BuildCast(const TQRVExprToken* Token);
  void BuildCastType(const TQRVExprToken* Type);
  void BuildCase(const TQRVExprToken* Token);
  void BuildSubQuery(const TQRVExprToken* Token);
  // What a clause place holds: the clause's first argument, or the node
  // itself where a later stage put it there without its clause.
  void BuildClauseContent(const TQRVExprToken* Clause);
  // Query parts (qrvexpr_build_query.cpp).
  void BuildFrom(const TQRVExprToken* Query);
  void BuildJoins(const TQRVExprToken* Table);
  void BuildWhere(const TQRVExprToken* Query);
  void BuildSortItems(const TQRVExprToken* Items);
  void BuildQueryOption(const TQRVExprToken* Option);
  // Conditions joined by AND: an OR among several is parenthesised, so
  // that the text keeps its meaning.
  void BuildConditions(const std::vector<const TQRVExprToken*>& Conditions);
  // Plan mode (qrvexpr_build_plan.cpp).
  static bool IsPlanCondition(const TQRVExprToken* Token);
  void BuildPlanCondition(const TQRVExprToken* Token);
  void BuildAnnotation(const TQRVExprToken* Token);
  void BuildHint(const TQRVExprToken* Token);

  TQRVStringBuilder FStringBuilder;
  bool FIncludeParameterValues = false;
  bool FIncludePlan = false;
  bool FIncludePlanCosts = false;
  int32_t FIndentationLevel = -1;
  bool FIncludeLineBreaks = false;
};

}  // namespace qrv
