// Queries: SELECT with its clauses and the short form TABLE name, read
// into a ttQUERY node of fixed places (QuerySlot) so that validation,
// joining, building and execution address every clause by position.
//
// Queries recurse (derived tables, sub-queries, the right operands of set
// operations), so each joins the nesting count of the expression grammar:
// a text nested past the limit fails with error 700 instead of running
// out of stack. Every partial tree hangs in an owning guard or in the
// tree already owned, so an error frees it on its way out.
#include <string_view>

#include "foundation/qrvcollate.h"
#include "foundation/qrverrormsgs.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

// Words that end a FROM item rather than name its alias.
constexpr std::u16string_view TableAliasStops[] = {
    u"SET",   u"LEFT",   u"RIGHT",          u"INNER",             u"JOIN",  u"ON",        u"WHERE",
    u"ORDER", u"GROUP",  u"HAVING",         u"RANGE",             u"NOJOINOPTIMIZE", u"JOINOPTIMIZECOSTS",
    u"UNION", u"INTERSECT", u"EXCEPT",      u"DESCRIPTION",       u"VERSION", u"ATTRIBUTES", u"WITH",
    u"WITHOUT"};

// Words that end a select item rather than name its alias.
constexpr std::u16string_view ColumnAliasStops[] = {u"INTO", u"FROM", u"UNION", u"INTERSECT", u"EXCEPT"};

bool SameName(std::u16string_view A, std::u16string_view B) { return CompareTextBinary(A, B, 0, true) == 0; }

}  // namespace

TQRVExprToken* TQRVExprParser::ParseQuery(TQRVParseOptions Options) {
  TQRVNestingScope Level(*this);
  const TQRVTokenMark At = MarkToken();
  const bool Select = IsWord(u"SELECT");
  if (!Select && !IsWord(u"TABLE")) RaiseExpectedWord(u"SELECT, TABLE");
  TQRVOwnedNode Query(NewToken(ttQUERY, toNONE));
  NextToken();
  Query->AddArgument(NewToken(ttCLAUSE, toNONE));
  Query->AddArgument(NewToken(ttCLAUSE, toNONE));
  if (Select)
    ParseSelectQuery(Query.get(), Options);
  else
    ParseTableQuery(Query.get(), Options);
  TQRVExprToken* Node = Query.release();
  return Checked(Node, HeightOf(Node), At);
}

void TQRVExprParser::ParseSelectQuery(TQRVExprToken* Query, TQRVParseOptions Options) {
  const TQRVParseOptions A = Without(Options, {poAllowAggregates});
  TQRVExprToken* List = NewToken(ttCLAUSE, toALL);
  Query->AddArgument(List);
  if (AcceptWord(u"DISTINCT"))
    List->SetTokenOperator(toDISTINCT);
  else
    AcceptWord(u"ALL");
  do {
    TQRVExprToken* Item = NewToken(ttSELECTCOLUMN, toNONE);
    List->AddArgument(Item);
    ParseSelectColumn(Item, A);
  } while (AcceptChar(u','));
  Query->AddArgument(nullptr);
  Query->AddArgument(nullptr);
  if (IsWord(u"INTO")) {
    if (!Options.Contains(poAllowInto)) RaiseInvalid(Reason700NoInto);
    NextToken();
    TQRVExprToken* Into = NewToken(ttCLAUSE, toNONE);
    Query->AddArgument(Into);
    do Into->AddArgument(ParsePrimary(TQRVParseOptions{poAllowParameters}));
    while (AcceptChar(u','));
  } else {
    Query->AddArgument(nullptr);
  }
  if (!IsWord(u"FROM")) {
    // A query without FROM takes no further clause but a set operation.
    for (int32_t Place = QuerySlot::From; Place < QuerySlot::NextQuery; ++Place) Query->AddArgument(nullptr);
    Query->AddArgument(ParseSetOperation(A));
    Query->AddArgument(nullptr);
    return;
  }
  TQRVExprToken* From = NewToken(ttCLAUSE, toNONE);
  Query->AddArgument(From);
  NextToken();
  ParseFromList(From, A);
  ParseQueryTail(Query, Options);
}

// Places WHERE to the hints, after the FROM list.
void TQRVExprParser::ParseQueryTail(TQRVExprToken* Query, TQRVParseOptions Options) {
  const TQRVParseOptions A = Without(Options, {poAllowAggregates});
  if (AcceptWord(u"WHERE")) {
    TQRVExprToken* Where = NewToken(ttCLAUSE, toNONE);
    Query->AddArgument(Where);
    Where->AddArgument(ParseWhereCondition(A));
  } else {
    Query->AddArgument(nullptr);
  }
  // GROUP BY and ORDER BY: BY is current; a clause of items.
  auto AddItems = [this, Query](bool Ordered) {
    NextToken();
    TQRVExprToken* Items = NewToken(ttCLAUSE, toNONE);
    Query->AddArgument(Items);
    do Items->AddArgument(Ordered ? ParseOrderItem() : ParseGroupItem());
    while (AcceptChar(u','));
  };
  if (AcceptWord(u"GROUP")) {
    CheckWord(u"BY");
    AddItems(false);
  } else {
    Query->AddArgument(nullptr);
  }
  Query->AddArgument(AcceptWord(u"HAVING") ? ParseHavingCondition(A) : nullptr);
  // The right operand of a set operation cannot take ORDER BY: an ORDER
  // BY after the last operand sorts the whole result and belongs here.
  Query->AddArgument(ParseSetOperation(With(A, {poNoOrderBy})));
  if (!Options.Contains(poNoOrderBy) && IsWord(u"ORDER")) {
    NextToken();
    CheckWord(u"BY");
    AddItems(true);
  } else {
    Query->AddArgument(nullptr);
  }
  if (IsWord(u"RANGE")) {
    if (Options.Contains(poNoRange)) RaiseInvalid(Reason700NoRange);
    NextToken();
    Query->AddArgument(ParseRange(With(A, {poAllowParameters})));
  }
  if (IsWord(u"NOJOINOPTIMIZE")) {
    Query->AddArgument(NewToken(ttCLAUSE, toNOJOINOPTIMIZE));
    NextToken();
  }
  if (IsWord(u"JOINOPTIMIZECOSTS")) {
    Query->AddArgument(NewToken(ttCLAUSE, toJOINOPTIMIZECOSTS));
    NextToken();
  }
}

// TABLE name: the tree of SELECT ALL * FROM name.
void TQRVExprParser::ParseTableQuery(TQRVExprToken* Query, TQRVParseOptions Options) {
  TQRVExprToken* List = NewToken(ttCLAUSE, toALL);
  Query->AddArgument(List);
  TQRVExprToken* Item = NewToken(ttSELECTCOLUMN, toNONE);
  List->AddArgument(Item);
  Item->SetTokenConstant(u"*");
  TQRVExprToken* All = NewToken(ttCOLUMNREF, toNONE);
  Item->AddArgument(All);
  All->SetName(u"*");
  All->AddArgument(nullptr);
  All->AddArgument(nullptr);
  for (int32_t Place = QuerySlot::Unused3; Place < QuerySlot::From; ++Place) Query->AddArgument(nullptr);
  TQRVExprToken* From = NewToken(ttCLAUSE, toNONE);
  Query->AddArgument(From);
  AddFromItem(From, Without(Options, {poAllowAggregates}));
  for (int32_t Place = QuerySlot::Where; Place < QuerySlot::FixedCount; ++Place) Query->AddArgument(nullptr);
}

void TQRVExprParser::ParseSelectColumn(TQRVExprToken* Item, TQRVParseOptions Options) {
  BeginLiteral();
  TQRVExprToken* Expression = ParseOr(
      Without(With(Options, {poAllowAggregates, poAllowAllColumns, poAllowQueryParameters}), {poAllowParameters}));
  Item->AddArgument(Expression);
  Item->SetTokenConstant(EndLiteral());
  if (Expression->TokenType() == ttCOLUMNREF && Expression->Name() == u"*") Item->SetTokenConstant(u"*");
  if (AcceptWord(u"AS")) {
    CheckNoWildcard(Expression);
    if (!IsName()) RaiseExpectedWord(u"column correlation name");
  } else {
    if (!IsName()) return;
    for (std::u16string_view Stop : ColumnAliasStops)
      if (IsWord(Stop)) return;
    // "*" takes no alias, written with AS or without.
    CheckNoWildcard(Expression);
  }
  Item->SetCorrelationName(TokenText());
  NextToken();
}

// --- FROM ---------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::AddFromItem(TQRVExprToken* From, TQRVParseOptions Options) {
  TQRVExprToken* Item = ParseFromItem(Options);
  From->AddArgument(Item);
  Item->AddArgument(NewToken(ttCLAUSE, toNONE));
  Item->AddArgument(NewToken(ttCLAUSE, toNONE));
  return Item;
}

// Items separated by commas, each followed by its joins. A join goes into
// the join list of the table before it, and an item after a comma is
// cross-joined to the first table of the group before it.
void TQRVExprParser::ParseFromList(TQRVExprToken* From, TQRVParseOptions Options) {
  TQRVExprToken* Previous = nullptr;
  for (;;) {
    TQRVExprToken* Item = AddFromItem(From, Options);
    if (Previous != nullptr) {
      TQRVExprToken* Cross = NewToken(ttJOIN, toCROSSJOIN);
      Previous->ArgumentTokens(TableRefSlot::Joins)->AddArgument(Cross);
      Cross->SetTargetToken(Item);
    }
    TQRVExprToken* Receiver = Item;
    for (;;) {
      TQRVTokenOperator Kind = toINNERJOIN;
      if (IsWord(u"LEFT") || IsWord(u"RIGHT")) {
        Kind = IsWord(u"LEFT") ? toLEFTOUTERJOIN : toRIGHTOUTERJOIN;
        NextToken();
        AcceptWord(u"OUTER");
        ExpectWord(u"JOIN");
      } else if (AcceptWord(u"INNER")) {
        ExpectWord(u"JOIN");
      } else if (IsWord(u"FULL")) {
        RaiseInvalid(Reason700NoFullJoin);
      } else if (!AcceptWord(u"JOIN")) {
        break;
      }
      TQRVExprToken* Join = NewToken(ttJOIN, Kind);
      Receiver->ArgumentTokens(TableRefSlot::Joins)->AddArgument(Join);
      Receiver = AddFromItem(From, Options);
      Join->SetTargetToken(Receiver);
      ExpectWord(u"ON");
      Join->AddArgument(ParseJoinCondition(Options));
    }
    if (!AcceptChar(u',')) return;
    Previous = Item;
  }
}

TQRVExprToken* TQRVExprParser::ParseFromItem(TQRVParseOptions Options) {
  if (!AcceptChar(u'(')) {
    TQRVOwnedNode Node(ParseQueryTableName(Options));
    Node->AddArgument(nullptr);
    ParseCorrelationName(Node.get(), false);
    return Node.release();
  }
  if (!IsWord(u"SELECT")) RaiseExpectedWord(u"SELECT");
  if (!Options.Contains(poAllowQueries)) RaiseInvalid(Reason700NoQueries);
  TQRVOwnedNode Node(NewToken(ttTABLEREF, toDERIVED));
  BeginLiteral();
  Node->AddArgument(ParseQuery(Without(Options, {poNoOrderBy, poAllowInto})));
  Node->SetTokenConstant(EndLiteral());
  Node->SetParentheses(true);
  ExpectChar(u')');
  ParseCorrelationName(Node.get(), true);
  Node->SetName(Node->CorrelationName());
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseQueryTableName(TQRVParseOptions Options) {
  return ParseQualifiedTableName(ttTABLEREF, Options, u"");
}

TQRVExprToken* TQRVExprParser::ParseQualifiedTableName(TQRVTokenType TokenType, TQRVParseOptions Options,
                                                       std::u16string_view InitialDatabase) {
  auto ReadName = [this](TQRVExprToken* Node) {
    if (!IsName()) RaiseExpectedWord(u"table name");
    Node->SetName(TokenText());
    NextToken();
  };
  if (!IsName()) RaiseExpectedWord(u"table name");
  TQRVOwnedNode Node(NewToken(TokenType, toNONE));
  Node->SetDatabaseName(InitialDatabase);
  ReadName(Node.get());
  if (!IsChar(u'.')) return Node.release();
  if (!Options.Contains(poAllowSchemaQualifier)) RaiseInvalid(Reason700NoSchemaQualifier);
  Node->SetSourceName(Node->Name());
  Node->SetName(u"");
  NextToken();
  ReadName(Node.get());
  if (IsChar(u'.')) {
    if (!Options.Contains(poAllowDatabaseQualifier)) RaiseInvalid(Reason700NoDatabaseQualifier);
    Node->SetDatabaseName(Node->SourceName());
    Node->SetSourceName(Node->Name());
    Node->SetName(u"");
    NextToken();
    ReadName(Node.get());
  } else if (!SameName(Node->SourceName(), u"Information") && !SameName(Node->SourceName(), u"Default")) {
    // One qualifier names a database, except the two schema names every
    // database has.
    Node->SetDatabaseName(Node->SourceName());
    Node->SetSourceName(u"");
  }
  return Node.release();
}

void TQRVExprParser::ParseCorrelationName(TQRVExprToken* Node, bool Required) {
  constexpr std::u16string_view Wanted = u"table or query correlation name";
  if (AcceptWord(u"AS")) {
    if (!IsName()) RaiseExpectedWord(Wanted);
  } else {
    bool Alias = IsName();
    for (std::u16string_view Stop : TableAliasStops) Alias = Alias && !IsWord(Stop);
    if (!Alias) {
      if (Required) RaiseExpectedWord(Wanted);
      return;
    }
  }
  Node->SetCorrelationName(TokenText());
  NextToken();
}

// --- GROUP BY, ORDER BY ----------------------------------------------------------------

// Items sort and group by what the rows hold: no aggregates, no
// parameters, and the collation is the item's own clause.
TQRVExprToken* TQRVExprParser::ParseGroupItem() { return ParseSortItem(false); }

TQRVExprToken* TQRVExprParser::ParseOrderItem() { return ParseSortItem(true); }

TQRVExprToken* TQRVExprParser::ParseSortItem(bool WithDirection) {
  TQRVOwnedNode Node(NewToken(ttSELECTCOLUMNREF, toNONE));
  Node->AddArgument(ParseOr(TQRVParseOptions{poAllowQueries, poAllowTableQualifier, poNoCollationRef}));
  ParseCollateAndDirection(Node.get(), WithDirection ? TQRVParseOptions{poAllowDirection} : TQRVParseOptions{});
  return Node.release();
}

// --- Set operations, RANGE ----------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseSetOperation(TQRVParseOptions Options) {
  TQRVTokenOperator Plain = toNONE;
  TQRVTokenOperator All = toNONE;
  if (IsWord(u"UNION")) {
    Plain = toUNION;
    All = toUNIONALL;
  } else if (IsWord(u"INTERSECT")) {
    Plain = toINTERSECT;
    All = toINTERSECTALL;
  } else if (IsWord(u"EXCEPT")) {
    Plain = toEXCEPT;
    All = toEXCEPTALL;
  } else {
    return nullptr;
  }
  NextToken();
  return ParseSetOperand(Options, AcceptWord(u"ALL") ? All : Plain);
}

// The operand's own place 10 is read by the same routine, so a chain of
// set operations nests to the right.
TQRVExprToken* TQRVExprParser::ParseSetOperand(TQRVParseOptions Options, TQRVTokenOperator SetOperator) {
  const bool Parenthesised = AcceptChar(u'(');
  BeginLiteral();
  TQRVOwnedNode Query(ParseQuery(Without(Options, {poAllowInto})));
  Query->SetTokenConstant(EndLiteral());
  if (Parenthesised) {
    Query->SetParentheses(true);
    ExpectChar(u')');
  }
  Query->ArgumentTokens(QuerySlot::SetOperation)->SetTokenOperator(SetOperator);
  return Query.release();
}

TQRVExprToken* TQRVExprParser::ParseRange(TQRVParseOptions Options) {
  TQRVOwnedNode Range(NewToken(ttCLAUSE, toRANGE));
  Range->AddArgument(ParsePrimary(Options));
  Range->AddArgument(AcceptWord(u"TO") ? ParsePrimary(Options) : nullptr);
  return Range.release();
}

}  // namespace qrv
