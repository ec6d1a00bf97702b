// The builder's queries and DML statements: SELECT with its clauses in a
// fixed order, FROM lists with their joins, the conditions that
// validation moved onto FROM items, and INSERT, UPDATE and DELETE.
#include <vector>

#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

using TConditionList = std::vector<const TQRVExprToken*>;

// Maps a set operation to its words, e.g. toUNIONALL gives "UNION ALL". Any other operator gives
// an empty view, which BuildQuery takes as "no set operation" and writes no word.
std::u16string_view SetOperationWords(TQRVTokenOperator Operator) {
  switch (Operator) {
    case toUNION: return u"UNION";
    case toUNIONALL: return u"UNION ALL";
    case toINTERSECT: return u"INTERSECT";
    case toINTERSECTALL: return u"INTERSECT ALL";
    case toEXCEPT: return u"EXCEPT";
    case toEXCEPTALL: return u"EXCEPT ALL";
    default: return {};
  }
}

// CROSS JOIN has no words here: BuildJoins skips cross joins before asking, and BuildFrom writes
// their targets in the comma list instead.
std::u16string_view JoinWords(TQRVTokenOperator Operator) {
  switch (Operator) {
    case toINNERJOIN: return u"INNER JOIN";
    case toLEFTOUTERJOIN: return u"LEFT OUTER JOIN";
    case toRIGHTOUTERJOIN: return u"RIGHT OUTER JOIN";
    default: return {};
  }
}

// Outer joins are the joins whose ON clause also takes the conditions stored on their target
// table.
bool IsOuterJoin(TQRVTokenOperator Operator) { return Operator == toLEFTOUTERJOIN || Operator == toRIGHTOUTERJOIN; }

// The target of an outer join keeps its conditions in that join's ON
// clause: in WHERE they would filter the joined rows instead of the rows
// joined.
bool IsOuterJoinTarget(const TQRVExprToken* Query, const TQRVExprToken* Table) {
  // BuildWhere skips the tables this accepts and BuildJoins adds their conditions to the ON clause
  // instead, so such a condition is written in ON and not in WHERE.
  return FindJoiningTableRef(Query, toLEFTOUTERJOIN, Table) != nullptr ||
         FindJoiningTableRef(Query, toRIGHTOUTERJOIN, Table) != nullptr;
}

// A nil clause adds nothing and nil arguments are skipped, so BuildConditions can use every entry
// without a nil check.
void AddArguments(const TQRVExprToken* Clause, TConditionList& List) {
  if (Clause == nullptr) return;
  for (int32_t I = 0; I < Clause->NumArguments(); ++I)
    if (const TQRVExprToken* Condition = Clause->ArgumentTokens(I)) List.push_back(Condition);
}

// Places of the DML query node that a SELECT uses otherwise: INSERT's
// column list, VALUES rows and source query, UPDATE's targets and values.
constexpr int32_t InsertColumns = 2;
constexpr int32_t InsertRows = 3;
constexpr int32_t InsertSource = 4;
// UPDATE reads places 2 and 3, which INSERT reads as its columns and rows; which meaning applies
// depends only on which Build operation reads the node.
constexpr int32_t UpdateTargets = 2;
constexpr int32_t UpdateValues = 3;

// The statement's query node, whether given the statement or the query.
const TQRVExprToken* DMLQuery(const TQRVExprToken* Token) {
  // The statement keeps its query node as its first argument; any other node, nil included, is
  // returned unchanged, so callers need only one nil check.
  if (Token != nullptr && Token->TokenType() == ttDYNSTATEMENT) return Token->ArgumentTokens(0);
  return Token;
}

const TQRVExprToken* DMLTarget(const TQRVExprToken* Query) {
  // The target is the first item of the FROM place; with no FROM place the result is nil.
  const TQRVExprToken* From = Query->ArgumentTokens(QuerySlot::From);
  return From != nullptr ? From->ArgumentTokens(0) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Queries

void TQRVExprBuilder::BuildQuery(const TQRVExprToken* Token, bool NoLineBreaks) {
  if (Token == nullptr) return;
  const TQRVExprToken* SetOperation = Token->ArgumentTokens(QuerySlot::SetOperation);
  if (SetOperation != nullptr && !SetOperationWords(SetOperation->TokenOperator()).empty()) {
    Append(SetOperationWords(SetOperation->TokenOperator()));
    Break();
  }
  if (Token->Parentheses()) Append(u'(');
  const bool OneLine =
      NoLineBreaks || Token->TokenOperator() == toCORRELATED || Token->TokenOperator() == toUNCORRELATED;
  const TScopedValue<bool> LineBreaks(FIncludeLineBreaks, FIncludeLineBreaks && !OneLine);

  const TQRVExprToken* List = Token->ArgumentTokens(QuerySlot::SelectList);
  // Without DISTINCT the text says ALL explicitly. With no select list it is just "SELECT ALL"
  // with no items.
  Append(List != nullptr && List->TokenOperator() == toDISTINCT ? u"SELECT DISTINCT" : u"SELECT ALL");
  bool FirstItem = true;
  for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I) {
    const TQRVExprToken* Item = List->ArgumentTokens(I);
    // FirstItem, not I, decides the comma, so a hidden item leaves no stray comma: items a,
    // hidden, b give "a," break "b".
    if (Item == nullptr || Item->Hidden()) continue;
    if (!FirstItem) Append(u',');
    FirstItem = false;
    Break();
    // The list holds column wrappers; the expression is in a slot and the alias is the wrapper's
    // CorrelationName.
    BuildExpr(Item->ArgumentTokens(SelectColumnSlot::Expression));
    if (!Item->CorrelationName().empty()) {
      Append(u" AS ");
      BuildName(Item->CorrelationName());
    }
  }

  // Writes "INTO x, y": a comma after each target but the last, and one blank before each target.
  if (const TQRVExprToken* Into = Token->ArgumentTokens(QuerySlot::Into)) {
    Break();
    Append(u"INTO");
    for (int32_t I = 0; I < Into->NumArguments(); ++I) {
      if (I > 0) Append(u',');
      Append(u' ');
      BuildExpr(Into->ArgumentTokens(I));
    }
  }
  // The clauses follow in this fixed order: FROM, WHERE, GROUP BY, HAVING, the chained
  // set-operation queries, ORDER BY, then the options. ORDER BY comes after the chain, so it ends
  // the whole text.
  BuildFrom(Token);
  BuildWhere(Token);
  const TQRVExprToken* GroupBy = Token->ArgumentTokens(QuerySlot::GroupBy);
  // A GROUP BY node with no items writes nothing, not an empty "GROUP BY".
  if (GroupBy != nullptr && GroupBy->NumArguments() > 0) {
    Break();
    Append(u"GROUP BY ");
    BuildSortItems(GroupBy);
  }
  if (const TQRVExprToken* Having = Token->ArgumentTokens(QuerySlot::Having)) {
    Break();
    Append(u"HAVING ");
    BuildExpr(Having);
  }
  if (const TQRVExprToken* Next = Token->ArgumentTokens(QuerySlot::NextQuery)) {
    Break();
    BuildQuery(Next, false);
  }
  const TQRVExprToken* OrderBy = Token->ArgumentTokens(QuerySlot::OrderBy);
  if (OrderBy != nullptr && OrderBy->NumArguments() > 0) {
    Break();
    Append(u"ORDER BY ");
    BuildSortItems(OrderBy);
  }
  // Every argument from FirstOption on is treated as an option; options that BuildQueryOption does
  // not know append nothing.
  for (int32_t I = QuerySlot::FirstOption; I < Token->NumArguments(); ++I) BuildQueryOption(Token->ArgumentTokens(I));
  if (Token->Parentheses()) Append(u')');
}

// Each known option starts on its own break. A RANGE without a To bound writes only its From
// bound.
void TQRVExprBuilder::BuildQueryOption(const TQRVExprToken* Option) {
  if (Option == nullptr) return;
  switch (Option->TokenOperator()) {
    case toJOINOPTIMIZECOSTS:
      Break();
      Append(u"JOINOPTIMIZECOSTS");
      return;
    case toNOJOINOPTIMIZE:
      Break();
      Append(u"NOJOINOPTIMIZE");
      return;
    case toRANGE:
      // The bounds are written whole: a bound in parentheses is an
      // expression, not a name.
      Break();
      Append(u"RANGE ");
      BuildExpr(Option->ArgumentTokens(RangeSlot::From));
      if (const TQRVExprToken* To = Option->ArgumentTokens(RangeSlot::To)) {
        Append(u" TO ");
        BuildExpr(To);
      }
      return;
    default:
      return;
  }
}

// COLLATE is written through BuildClauseContent. A missing Direction writes nothing, and any
// direction other than toDESC is written as ASC.
void TQRVExprBuilder::BuildSortItems(const TQRVExprToken* Items) {
  for (int32_t I = 0; I < Items->NumArguments(); ++I) {
    const TQRVExprToken* Item = Items->ArgumentTokens(I);
    if (I > 0) Append(u", ");
    if (Item == nullptr) continue;
    BuildExpr(Item->ArgumentTokens(SelectColumnRefSlot::Expression));
    if (const TQRVExprToken* Collate = Item->ArgumentTokens(SelectColumnRefSlot::Collate)) {
      Append(u" COLLATE ");
      BuildClauseContent(Collate);
    }
    if (const TQRVExprToken* Direction = Item->ArgumentTokens(SelectColumnRefSlot::Direction))
      Append(Direction->TokenOperator() == toDESC ? u" DESC" : u" ASC");
  }
}

// Each FROM item that no inner or outer join of this query targets stands
// in the comma list; the tables joined to it follow it.
void TQRVExprBuilder::BuildFrom(const TQRVExprToken* Query) {
  // Example: FROM items A, B and C, where A inner-joins B. A is written as " A", then " INNER JOIN
  // B ON ...", and JoinsWritten becomes set. B is joined, so it is not written. C gets "," and
  // then a break, because joins came before it.
  const TQRVExprToken* From = Query->ArgumentTokens(QuerySlot::From);
  if (From == nullptr) return;
  Break();
  Append(u"FROM");
  bool AnyWritten = false;
  bool JoinsWritten = false;
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    const TQRVExprToken* Table = From->ArgumentTokens(I);
    if (Table == nullptr) continue;
    const bool Joined = FindJoiningTableRef(Query, toINNERJOIN, Table) != nullptr ||
                        FindJoiningTableRef(Query, toLEFTOUTERJOIN, Table) != nullptr ||
                        FindJoiningTableRef(Query, toRIGHTOUTERJOIN, Table) != nullptr;
    // A table that a cross join targets is still written in the comma list, since cross joins have
    // no join words.
    const bool Written = !Joined || FindJoiningTableRef(Query, toCROSSJOIN, Table) != nullptr;
    if (Written) {
      // "," separates written items: an item that another one joins is
      // not written here, and must not leave a "," behind.
      if (AnyWritten) Append(u',');
      if (JoinsWritten)
        Break();
      else
        Append(u' ');
      BuildHead(Table);
      AnyWritten = true;
      JoinsWritten = false;
    }
    const TQRVExprToken* Joins = Table->ArgumentTokens(TableRefSlot::Joins);
    bool Any = false;
    for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
      const TQRVExprToken* Join = Joins->ArgumentTokens(J);
      // Only non-cross joins count, so a table with only cross joins writes no join text.
      Any = Any || (Join != nullptr && Join->TokenOperator() != toCROSSJOIN);
    }
    if (!Any) continue;
    // The joins of a table not written here still appear, on a new break after the text before
    // them.
    if (Written)
      Append(u' ');
    else
      Break();
    BuildJoins(Table);
    JoinsWritten = true;
  }
}

// The caller has already checked that the Joins node exists and holds a non-cross join. The ON
// conditions are the join's own arguments, plus, for an outer join, the conditions stored on its
// target.
void TQRVExprBuilder::BuildJoins(const TQRVExprToken* Table) {
  const TQRVExprToken* Joins = Table->ArgumentTokens(TableRefSlot::Joins);
  bool First = true;
  for (int32_t J = 0; J < Joins->NumArguments(); ++J) {
    const TQRVExprToken* Join = Joins->ArgumentTokens(J);
    if (Join == nullptr || Join->TokenOperator() == toCROSSJOIN) continue;
    if (!First) Break();
    First = false;
    Append(JoinWords(Join->TokenOperator()));
    Append(u' ');
    const TQRVExprToken* Target = Join->TargetToken();
    BuildHead(Target);
    Append(u" ON");
    TConditionList Conditions;
    AddArguments(Join, Conditions);
    if (IsOuterJoin(Join->TokenOperator()) && Target != nullptr)
      AddArguments(Target->ArgumentTokens(TableRefSlot::Conditions), Conditions);
    Append(u' ');
    BuildConditions(Conditions);
  }
}

// WHERE gathers the conditions that validation moved onto FROM items (not those of outer-join
// targets), then the WHERE place's own conditions, all joined by AND. If there are none, no WHERE
// is written.
void TQRVExprBuilder::BuildWhere(const TQRVExprToken* Query) {
  TConditionList Conditions;
  if (const TQRVExprToken* From = Query->ArgumentTokens(QuerySlot::From)) {
    for (int32_t I = 0; I < From->NumArguments(); ++I) {
      const TQRVExprToken* Table = From->ArgumentTokens(I);
      if (Table == nullptr || IsOuterJoinTarget(Query, Table)) continue;
      AddArguments(Table->ArgumentTokens(TableRefSlot::Conditions), Conditions);
    }
  }
  AddArguments(Query->ArgumentTokens(QuerySlot::Where), Conditions);
  if (Conditions.empty()) return;
  Break();
  Append(u"WHERE ");
  BuildConditions(Conditions);
}

// Example: [a = 1, b = 2 OR c = 3] gives "a = 1 AND (b = 2 OR c = 3)". A single OR is not
// enclosed. An OR marked Parentheses gets its parentheses from BuildExpr, so it is not enclosed
// twice.
void TQRVExprBuilder::BuildConditions(const std::vector<const TQRVExprToken*>& Conditions) {
  for (size_t I = 0; I < Conditions.size(); ++I) {
    const TQRVExprToken* Condition = Conditions[I];
    if (I > 0) Append(u" AND ");
    // An OR binds weaker than the AND that gathers it with the others.
    const bool Enclose = Conditions.size() > 1 && Condition->TokenType() == ttBINARY &&
                         Condition->TokenOperator() == toOR && !Condition->Parentheses();
    if (Enclose) Append(u'(');
    BuildExpr(Condition);
    if (Enclose) Append(u')');
  }
}

// ---------------------------------------------------------------------------
// Statements

void TQRVExprBuilder::BuildStatement(const TQRVExprToken* Token) {
  // A nil node appends nothing.
  if (Token == nullptr) return;
  if (Token->TokenType() != ttDYNSTATEMENT) {
    BuildExpr(Token);
    return;
  }
  switch (Token->TokenOperator()) {
    case toINSERT: BuildInsert(Token); return;
    case toUPDATE: BuildUpdate(Token); return;
    case toDELETE: BuildDelete(Token); return;
    default: return;
  }
}

// The column list is written only when it has columns. A source query is written in place of
// VALUES. Each VALUES row is written whole by BuildExpr, separated by ", ".
void TQRVExprBuilder::BuildInsert(const TQRVExprToken* Token) {
  const TQRVExprToken* Query = DMLQuery(Token);
  if (Query == nullptr) return;
  Break();
  Append(u"INSERT INTO ");
  BuildHead(DMLTarget(Query));
  // "()" does not read back: a list is written only when it has columns.
  const TQRVExprToken* Columns = Query->ArgumentTokens(InsertColumns);
  if (Columns != nullptr && Columns->NumArguments() > 0) {
    Break();
    Append(u'(');
    for (int32_t I = 0; I < Columns->NumArguments(); ++I) {
      if (I > 0) Append(u", ");
      BuildHead(Columns->ArgumentTokens(I));
    }
    Append(u')');
  }
  Break();
  // When a source query is present, the VALUES place is not read.
  if (const TQRVExprToken* Source = Query->ArgumentTokens(InsertSource)) {
    BuildQuery(Source, false);
    return;
  }
  Append(u"VALUES ");
  const TQRVExprToken* Rows = Query->ArgumentTokens(InsertRows);
  for (int32_t I = 0; Rows != nullptr && I < Rows->NumArguments(); ++I) {
    if (I > 0) Append(u", ");
    BuildExpr(Rows->ArgumentTokens(I));
  }
}

// Targets and values are paired by index. With no values node, each "target = " is followed by
// nothing, since BuildExpr of nil appends nothing.
void TQRVExprBuilder::BuildUpdate(const TQRVExprToken* Token) {
  const TQRVExprToken* Query = DMLQuery(Token);
  if (Query == nullptr) return;
  Break();
  Append(u"UPDATE ");
  BuildHead(DMLTarget(Query));
  Break();
  Append(u"SET ");
  const TQRVExprToken* Targets = Query->ArgumentTokens(UpdateTargets);
  const TQRVExprToken* Values = Query->ArgumentTokens(UpdateValues);
  for (int32_t I = 0; Targets != nullptr && I < Targets->NumArguments(); ++I) {
    if (I > 0) {
      Append(u',');
      Break();
    }
    // A target is a column or a row of columns: written whole, a row keeps
    // its parentheses and items.
    BuildExpr(Targets->ArgumentTokens(I));
    Append(u" = ");
    BuildExpr(Values != nullptr ? Values->ArgumentTokens(I) : nullptr);
  }
  // Validation moves the WHERE conditions to the target table: both
  // places are written, so a validated statement reads back the same.
  BuildWhere(Query);
}

void TQRVExprBuilder::BuildDelete(const TQRVExprToken* Token) {
  const TQRVExprToken* Query = DMLQuery(Token);
  if (Query == nullptr) return;
  Break();
  Append(u"DELETE FROM ");
  BuildHead(DMLTarget(Query));
  // As with UPDATE, both the target table's moved conditions and the WHERE place go into one WHERE
  // clause.
  BuildWhere(Query);
}

}  // namespace qrv
