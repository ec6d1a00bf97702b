// The builder's expressions: node heads, literals, operators, predicates
// and function calls. Queries and DML statements are written in
// qrvexpr_build_query.cpp, the plan layout in qrvexpr_build_plan.cpp.
#include "sql/qrvexpr_build.h"

#include <array>

#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_internal.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvvalue.h"

namespace qrv {

namespace {

// Heads of the operators (toNONE to toSUBINTERVAL); NEGATE and NOT are the
// unary ones.
constexpr std::array<std::u16string_view, 17> OperatorWords{{
    u"",   u"+", u"AND", u"/", u"=",   u">=", u">",  u"<=", u"<",
    u"MOD", u"*", u"<>", u"-", u"NOT", u"OR", u"-", u"-",
}};

// Heads of the built-in functions (toABORTED to toUPPER): the operator's
// name, or the word the function is called by where the two differ. A
// user-defined function (toUDF) is written by its own name.
constexpr std::array<std::u16string_view, toUPPER - toABORTED + 1> FunctionWords{{
    u"ABORTED",      u"ABS",           u"ACOS",          u"ASIN",           u"ATAN",
    u"ATAN2",        u"AVG",           u"BOF",           u"CARDINALITY",    u"CASEOPTION",
    u"CASERESULT",   u"CAST",          u"CEILING",       u"COALESCE",       u"COLUMNCOUNT",
    u"COLUMNNAME",   u"CONCAT",        u"COS",           u"COT",            u"COUNT",
    u"CURRENT_COMPUTER", u"CURRENT_DATABASE", u"CURRENT_DATE", u"CURRENT_GUID", u"CURRENT_TIME",
    u"CURRENT_TIMESTAMP", u"CURRENT_USER", u"CURRENT_VERSION", u"DEGREES", u"EOF",
    u"ERRORCODE",    u"ERRORMSG",      u"EXISTS",        u"EXP",            u"EXTRACT",
    u"EXTRACT",      u"EXTRACT",       u"EXTRACT",       u"EXTRACT",        u"EXTRACT",
    u"EXTRACT",      u"EXTRACT",       u"EXTRACT",       u"EXTRACT",        u"EXTRACT",
    u"FLOOR",        u"CASE",          u"IFNULL",        u"IF",             u"INTRANSACTION",
    u"LASTIDENTITY", u"LEFT",          u"LENGTH",        u"LIST",           u"LOADINGUPDATES",
    u"LOG",          u"LOG10",         u"LOWER",         u"MAX",            u"MIN",
    u"NULLIF",       u"OCCURS",        u"OPERATION",     u"PI",             u"POS",
    u"POWER",        u"QUOTEDSTR",     u"RADIANS",       u"RAND",           u"REPEAT",
    u"REPLACE",      u"RIGHT",         u"ROUND",         u"ROWCOUNT",       u"ROWSAFFECTED",
    u"RUNSUM",       u"SENSITIVE",     u"SIGN",          u"SIN",            u"SQRT",
    u"STDDEV",       u"STMTRESULT",    u"SUBSTRING",     u"SUM",            u"SUMSQUARE",
    u"TAN",          u"TRIM",          u"TRIM",          u"TRIM",           u"TRIM",
    u"TRUNCATE",     u"",              u"UPPER",
}};
// These checks pin entries spread across the table to their operators, so an entry added or
// dropped anywhere before them shifts the later words and fails the build instead of writing the
// wrong function name.
static_assert(FunctionWords[toCOLCOUNT - toABORTED] == u"COLUMNCOUNT");
static_assert(FunctionWords[toCURVERSION - toABORTED] == u"CURRENT_VERSION");
static_assert(FunctionWords[toEXTRACTYEAR - toABORTED] == u"EXTRACT");
static_assert(FunctionWords[toFLOOR - toABORTED] == u"FLOOR");
static_assert(FunctionWords[toICASE - toABORTED] == u"CASE");
static_assert(FunctionWords[toREPEATSTR - toABORTED] == u"REPEAT");
static_assert(FunctionWords[toSUMSQUARE - toABORTED] == u"SUMSQUARE");
static_assert(FunctionWords[toTRIMTRAILING - toABORTED] == u"TRIM");
// The UDF entry stays empty because BuildHead writes a user-defined function by the token's own
// name and never reads this slot.
static_assert(FunctionWords[toUDF - toABORTED].empty());

// The field words of EXTRACT (toEXTRACTDAY to toEXTRACTYEAR).
constexpr std::array<std::u16string_view, toEXTRACTYEAR - toEXTRACTDAY + 1> ExtractWords{{
    u"DAY", u"DAYOFWEEK", u"DAYOFYEAR", u"HOUR", u"MINUTE", u"MONTH", u"MSECOND", u"SECOND", u"WEEK", u"YEAR",
}};

// Heads of the extended predicates (toBETWEEN to toNOTLIKE).
constexpr std::array<std::u16string_view, toNOTLIKE - toBETWEEN + 1> PredicateWords{{
    u"BETWEEN", u"CONTAINS", u"CONTAINS ANY", u"IN", u"IS NOT NULL", u"IS NULL", u"LIKE", u"NOT BETWEEN",
    u"DOES NOT CONTAIN", u"DOES NOT CONTAIN ANY", u"NOT IN", u"NOT LIKE",
}};

// The wildcard column stands bare: quoted, "*" would be a column's name.
bool IsWildcard(const TQRVExprToken* Token) {
  // Only a column reference named "*" counts; a table or other reference with that name still goes
  // through BuildName and is quoted.
  return Token->TokenType() == ttCOLUMNREF && Token->Name() == u"*";
}

}  // namespace

// ---------------------------------------------------------------------------
// Breaks and names

void TQRVExprBuilder::Break() {
  // A break is either a CRLF or a single space, followed by indentation in both cases.
  if (FIncludeLineBreaks)
    Append(u"\r\n");
  else
    Append(u' ');
  // The loop writes FIndentationLevel + 1 groups of three spaces: level 0 gives three spaces,
  // level 1 six, and level -1 (set for sub-queries) none.
  for (int32_t Group = 0; Group <= FIndentationLevel; ++Group) Append(u"   ");
}

// Quoted identifiers read a doubled quote of either kind as one, so both
// are doubled: every name reads back as the name it is.
void TQRVExprBuilder::BuildName(std::u16string_view Name) { Append(QuoteText(DoubleChar(u'\'', Name), u'"')); }

// Writes a constant's text in the form its type is read back in; Text is the already-converted
// value and is never parsed here.
void TQRVExprBuilder::BuildLiteral(std::u16string_view Text, int32_t DataType, int32_t SubType) {
  switch (DataType) {
    case dtCharacter:
      Append(QuoteText(Text, u'\''));
      return;
    // A CLOB is character data and is written as a quoted string; every other large object falls
    // through to the byte form.
    case dtLargeObject:
      if (SubType == subCLOB) {
        Append(QuoteText(Text, u'\''));
        return;
      }
      [[fallthrough]];
    // Byte values are written as X'...' with Text placed between the quotes unchanged, so Text is
    // expected to hold the byte digits already.
    case dtBytes:
      Append(u'X');
      Append(u'\'');
      Append(Text);
      Append(u'\'');
      return;
    case dtDate:
    case dtTime:
    case dtTimestamp:
      // Each date-time type gets its keyword prefix, e.g. a date constant becomes DATE '…'.
      Append(DataType == dtDate ? u"DATE " : DataType == dtTime ? u"TIME " : u"TIMESTAMP ");
      Append(QuoteText(Text, u'\''));
      return;
    case dtYearMonthInterval:
    // An interval is written as INTERVAL '…' followed by its upper-cased qualifier; if
    // GetIntervalQualifierText gives an empty text, no qualifier and no trailing space are
    // written.
    case dtDayTimeInterval: {
      Append(u"INTERVAL ");
      Append(QuoteText(Text, u'\''));
      const std::u16string Qualifier = GetIntervalQualifierText(DataType, SubType);
      if (!Qualifier.empty()) {
        Append(u' ');
        Append(UpperText(Qualifier));
      }
      return;
    }
    // Numbers, Booleans and NULL are written unquoted, exactly as their text stands.
    default:  // numbers, Booleans and NULL as written
      Append(Text);
      return;
  }
}

// A ttCLAUSE node is only a wrapper, so its first argument is written; any other node is written
// as it is, and a null clause writes nothing.
void TQRVExprBuilder::BuildClauseContent(const TQRVExprToken* Clause) {
  if (Clause == nullptr) return;
  BuildExpr(Clause->TokenType() == ttCLAUSE ? Clause->ArgumentTokens(0) : Clause);
}

// ---------------------------------------------------------------------------
// Heads

void TQRVExprBuilder::BuildHead(const TQRVExprToken* Token) {
  // Writes only a node's own head (name, literal, operator or function word); the operands of
  // operators and functions are written by BuildBody and the methods it calls.
  if (Token == nullptr) return;
  const TQRVTokenOperator Operator = Token->TokenOperator();
  switch (Token->TokenType()) {
    case ttCOLUMNREF:
    case ttTABLEREF:
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF:
    case ttNONE: {
      // A derived table has no name of its own, so its query is written in parentheses and the
      // correlation name follows below.
      if (Operator == toDERIVED) {
        // The parser requires a derived table's correlation name.
        Append(u'(');
        BuildSubQuery(Token->ArgumentTokens(TableRefSlot::DerivedQuery));
        Append(u')');
      } else {
        // The qualifiers that are set, then the name, even an empty one
        // (written "", as it was read).
        for (const std::u16string* Qualifier : {&Token->DatabaseName(), &Token->SourceName()}) {
          if (Qualifier->empty()) continue;
          BuildName(*Qualifier);
          Append(u'.');
        }
        if (IsWildcard(Token))
          Append(u'*');
        else
          BuildName(Token->Name());
      }
      // Only a table reference writes its correlation name with AS; on other reference kinds the
      // field is ignored here.
      if (Token->TokenType() == ttTABLEREF && !Token->CorrelationName().empty()) {
        Append(u" AS ");
        BuildName(Token->CorrelationName());
      }
      // The element index and the collation are read from the column-reference slots only for
      // ttCOLUMNREF, and each is written only when its slot is set.
      if (Token->TokenType() == ttCOLUMNREF) {
        if (const TQRVExprToken* Element = Token->ArgumentTokens(ColumnRefSlot::Element)) {
          Append(u" [");
          BuildClauseContent(Element);
          Append(u']');
        }
        if (const TQRVExprToken* Collate = Token->ArgumentTokens(ColumnRefSlot::Collate)) {
          Append(u" COLLATE ");
          BuildClauseContent(Collate);
        }
      }
      return;
    }
    // An array is written with its size, the number of its arguments: a three-argument array named
    // X gives "X [3]".
    case ttARRAY:
      Append(Token->Name());
      Append(u" [");
      Append(IntToText(Token->NumArguments()));
      Append(u']');
      return;
    // These names are written raw, unquoted; argument 0 is the element index (only for
    // ttARRAYELEMENTREF), and argument 1 is an optional collation for all four kinds.
    case ttARRAYREF:
    case ttPARAMREF:
    case ttVARIABLEREF:
    case ttARRAYELEMENTREF:
      Append(Token->Name());
      if (Token->TokenType() == ttARRAYELEMENTREF) {
        Append(u" [");
        BuildClauseContent(Token->ArgumentTokens(0));
        Append(u']');
      }
      if (const TQRVExprToken* Collate = Token->ArgumentTokens(1)) {
        Append(u" COLLATE ");
        BuildClauseContent(Collate);
      }
      return;
    // Parameters, variables, cursors, procedures and statements are written by their bare names,
    // with no quoting.
    case ttPARAM:
    case ttVARIABLE:
    case ttCURSOR:
    case ttCURSORREF:
    case ttPROCREF:
    case ttSTATEMENT:
    case ttSTATEMENTREF:
      Append(Token->Name());
      return;
    case ttCONST:
      // A constant's data type and sub-type choose the literal form in BuildLiteral.
      BuildLiteral(Token->TokenConstant(), Token->DataType(), Token->SubType());
      return;
    // A dynamic parameter is written as "?" unless parameter values are requested and a value is
    // bound; then the bound value is written as a literal of the token's type.
    case ttDYNPARAMREF: {
      TQRVValue* Value = Token->Value();
      if (!FIncludeParameterValues || Value == nullptr)
        Append(u'?');
      else if (Value->Null())
        // Written as a literal of the parameter's type, NULL would become
        // an empty text or fail to convert.
        Append(u"NULL");
      else
        BuildLiteral(Value->AsString(), Token->DataType(), Token->SubType());
      return;
    }
    // A data-type node already holds its SQL text in its constant.
    case ttDATATYPE:
      Append(Token->TokenConstant());
      return;
    // A select column is written by its correlation name, i.e. its alias.
    case ttSELECTCOLUMN:
      BuildName(Token->CorrelationName());
      return;
    // A reference to a select column writes the expression of the column it points to; if no
    // source is linked, its own expression slot is written instead.
    case ttSELECTCOLUMNREF: {
      const TQRVExprToken* Source = Token->SourceToken();
      BuildExpr(Source != nullptr ? Source->ArgumentTokens(SelectColumnSlot::Expression)
                                  : Token->ArgumentTokens(SelectColumnRefSlot::Expression));
      return;
    }
    // As a head, a query stands for its first select item: that item's constant text when it has
    // one, else its expression; an empty select list writes nothing.
    case ttQUERY: {
      const TQRVExprToken* List = Token->ArgumentTokens(QuerySlot::SelectList);
      const TQRVExprToken* Item = List != nullptr ? List->ArgumentTokens(0) : nullptr;
      if (Item == nullptr) return;
      if (!Item->TokenConstant().empty())
        Append(Item->TokenConstant());
      else
        BuildExpr(Item->ArgumentTokens(SelectColumnSlot::Expression));
      return;
    }
    case ttUNARY:
    case ttBINARY:
      // Operators outside the table write nothing; negation and SUBINTERVAL both share the word
      // "-".
      if (Operator < OperatorWords.size()) Append(OperatorWords[Operator]);
      return;
    case ttEXTBINARY:
      // Predicate words are indexed from toBETWEEN, and an operator outside that range writes
      // nothing.
      if (Operator >= toBETWEEN && Operator <= toNOTLIKE) Append(PredicateWords[Operator - toBETWEEN]);
      return;
    case ttFUNCREF:
      // Built-in functions are looked up by offset from toABORTED; an operator outside the range
      // and not toUDF writes nothing.
      if (Operator == toUDF)
        Append(Token->Name());
      else if (Operator >= toABORTED && Operator <= toUPPER)
        Append(FunctionWords[Operator - toABORTED]);
      return;
    default:
      // Any other node kind is written by its quoted name.
      BuildName(Token->Name());
      return;
  }
}

// ---------------------------------------------------------------------------
// Expressions

void TQRVExprBuilder::BuildExpr(const TQRVExprToken* Token) {
  // The entry point for every sub-expression: a null token writes nothing, and with plan output
  // on, plan conditions take their own layout.
  if (Token == nullptr) return;
  if (FIncludePlan && IsPlanCondition(Token))
    BuildPlanCondition(Token);
  else
    BuildPlain(Token);
}

// Wraps the body in parentheses when the token was read inside them, apart from the two kinds that
// place their own.
void TQRVExprBuilder::BuildPlain(const TQRVExprToken* Token) {
  // A query writes its own parentheses; the qualifier of a date-time
  // difference stands outside the parentheses of the difference.
  const bool Enclosed = Token->Parentheses() && Token->TokenType() != ttQUERY &&
                        !(Token->TokenType() == ttBINARY && Token->TokenOperator() == toSUBINTERVAL);
  if (Enclosed) Append(u'(');
  BuildBody(Token);
  if (Enclosed) Append(u')');
}

// Chooses how operands surround the head; kinds with no operands go straight to BuildHead.
void TQRVExprBuilder::BuildBody(const TQRVExprToken* Token) {
  switch (Token->TokenType()) {
    case ttBINARY:
      BuildBinary(Token);
      return;
    case ttEXTBINARY:
      BuildExtBinary(Token);
      return;
    case ttFUNCREF:
      BuildFunction(Token);
      return;
    case ttQUERY:
      BuildSubQuery(Token);
      return;
    // A row value writes its elements comma-separated in parentheses, e.g. (1, 2), even when the
    // token itself was not parenthesized.
    case ttROWVALUE:
      Append(u'(');
      for (int32_t I = 0; I < Token->NumArguments(); ++I) {
        if (I > 0) Append(u", ");
        BuildExpr(Token->ArgumentTokens(I));
      }
      Append(u')');
      return;
    // A unary operator is written head first with a space, e.g. "NOT x" or "- x".
    case ttUNARY:
      BuildHead(Token);
      Append(u' ');
      BuildExpr(Token->LeftToken());
      return;
    default:
      BuildHead(Token);
      return;
  }
}

// Infix form "left op right". For SUBINTERVAL the difference gets its own parentheses, which
// BuildPlain left out, followed by the qualifier: a minus b gives "(a - b) <qualifier>".
void TQRVExprBuilder::BuildBinary(const TQRVExprToken* Token) {
  const bool Interval = Token->TokenOperator() == toSUBINTERVAL;
  if (Interval) Append(u'(');
  BuildExpr(Token->LeftToken());
  Append(u' ');
  BuildHead(Token);
  Append(u' ');
  BuildExpr(Token->RightToken());
  if (Interval) {
    Append(u") ");
    Append(GetIntervalQualifierText(Token->DataType(), Token->SubType()));
  }
}

// The tested value comes first, then the predicate word, then the operands that its kind takes
// from argument 1 on.
void TQRVExprBuilder::BuildExtBinary(const TQRVExprToken* Token) {
  const int32_t Count = Token->NumArguments();
  BuildExpr(Token->ArgumentTokens(ExtPredicateSlot::Tested));
  Append(u' ');
  BuildHead(Token);
  switch (Token->TokenOperator()) {
    // Argument 1 follows the word, and each later argument is joined with AND: three arguments
    // give "x BETWEEN a AND b".
    case toBETWEEN:
    case toNOTBETWEEN:
      Append(u' ');
      BuildExpr(Token->ArgumentTokens(1));
      for (int32_t I = 2; I < Count; ++I) {
        Append(u" AND ");
        BuildExpr(Token->ArgumentTokens(I));
      }
      return;
    // The list runs from argument 1 to the end: "x IN (a, b)"; with no list arguments it is
    // written as "x IN ()".
    case toIN:
    case toNOTIN:
      Append(u" (");
      for (int32_t I = 1; I < Count; ++I) {
        if (I > 1) Append(u", ");
        BuildExpr(Token->ArgumentTokens(I));
      }
      Append(u')');
      return;
    // IS NULL and IS NOT NULL take no operand after their word.
    case toISNULL:
    case toISNOTNULL:
      return;
    // The pattern is argument 1; an ESCAPE clause is written only when argument 2 is set.
    case toLIKE:
    case toNOTLIKE:
      Append(u' ');
      BuildExpr(Token->ArgumentTokens(1));
      if (const TQRVExprToken* Escape = Token->ArgumentTokens(2)) {
        Append(u" ESCAPE ");
        BuildExpr(Escape);
      }
      return;
    // CONTAINS and the other remaining predicates take a single operand, argument 1.
    default:
      Append(u' ');
      BuildExpr(Token->ArgumentTokens(1));
      return;
  }
}

// Writes a function's head and then its arguments in the form the operator needs; CASE is written
// on its own because it has no parenthesized argument list.
void TQRVExprBuilder::BuildFunction(const TQRVExprToken* Token) {
  const TQRVTokenOperator Operator = Token->TokenOperator();
  if (Operator == toICASE) {
    BuildCase(Token);
    return;
  }
  BuildHead(Token);
  // INTRANSACTION takes no "()" when it has no argument.
  if (Operator == toINTRANS && Token->NumArguments() == 0) return;
  // EXISTS gets a space before its sub-query's parenthesis: "EXISTS (…)".
  if (Operator == toEXISTS) Append(u' ');
  Append(u'(');
  if (exprdetail::IsAggregate(Operator)) {
    // Bit 0 of the token's ID marks DISTINCT and bit 1 ORDERED, so an ID of 3 writes "DISTINCT
    // ORDERED " before the operand.
    if ((Token->TokenID() & 1) != 0) Append(u"DISTINCT ");
    if ((Token->TokenID() & 2) != 0) Append(u"ORDERED ");
    BuildExpr(Token->ArgumentTokens(0));
    // Only LIST writes a second argument (its separator); validation adds
    // references to other aggregates that are not part of the text.
    if (Operator == toLIST && Token->ArgumentTokens(ListSlot::Separator) != nullptr) {
      Append(u", ");
      BuildExpr(Token->ArgumentTokens(ListSlot::Separator));
    }
  } else if (Operator == toCAST) {
    BuildCast(Token);
  } else if (Operator >= toEXTRACTDAY && Operator <= toEXTRACTYEAR) {
    // EXTRACT writes its field word and a comma before the value, e.g. "EXTRACT(YEAR, x)".
    Append(ExtractWords[Operator - toEXTRACTDAY]);
    Append(u", ");
    BuildExpr(Token->ArgumentTokens(0));
  } else if (Operator == toTRIMBOTH || Operator == toTRIMLEADING || Operator == toTRIMTRAILING) {
    // TRIM writes its mode word, then the character to trim and the text: "TRIM(BOTH c, t)".
    Append(Operator == toTRIMBOTH ? u"BOTH " : Operator == toTRIMLEADING ? u"LEADING " : u"TRAILING ");
    BuildExpr(Token->ArgumentTokens(TrimSlot::Character));
    Append(u", ");
    BuildExpr(Token->ArgumentTokens(TrimSlot::Text));
  } else if ((Operator == toCURDATE || Operator == toCURTIME || Operator == toCURTIMESTAMP) &&
             Token->NumArguments() > 0 && Token->ArgumentTokens(0) != nullptr &&
             Token->ArgumentTokens(0)->TokenType() == ttCONST) {
    // The UTC option is a word, not a string: CURRENT_DATE('UTC') would
    // not read back.
    Append(Token->ArgumentTokens(0)->TokenConstant());
  } else {
    // Any other function writes all its arguments comma-separated; one with none gives "()".
    for (int32_t I = 0; I < Token->NumArguments(); ++I) {
      if (I > 0) Append(u", ");
      BuildExpr(Token->ArgumentTokens(I));
    }
  }
  Append(u')');
}

// Writes the operand and the target type, then each optional format clause that is set, in the
// fixed order date, time (with its AM/PM literals), decimal character and Boolean literals.
void TQRVExprBuilder::BuildCast(const TQRVExprToken* Token) {
  BuildExpr(Token->ArgumentTokens(CastSlot::Operand));
  Append(u", ");
  BuildCastType(Token->ArgumentTokens(CastSlot::Type));
  if (const TQRVExprToken* Date = Token->ArgumentTokens(CastSlot::DateFormat)) {
    Append(u" DATE FORMAT ");
    BuildExpr(Date);
  }
  if (const TQRVExprToken* Time = Token->ArgumentTokens(CastSlot::TimeFormat)) {
    Append(u" TIME FORMAT ");
    BuildExpr(Time);
    // The AM and PM literals are the value's last two places: a constant
    // has no others, a column reference keeps its own two before them.
    const int32_t Count = Time->NumArguments();
    // For example, a constant with 2 arguments gives AM = argument 0 and PM = argument 1, and a
    // column reference with 4 gives arguments 2 and 3; with fewer, no AM/PM clause is written.
    const bool Literals = (Time->TokenType() == ttCONST && Count >= 2) ||
                          (Time->TokenType() == ttCOLUMNREF && Count >= 4);
    const TQRVExprToken* AM = Literals ? Time->ArgumentTokens(Count - 2) : nullptr;
    const TQRVExprToken* PM = Literals ? Time->ArgumentTokens(Count - 1) : nullptr;
    // PM is written whenever AM is, since both come from the same condition.
    if (AM != nullptr) {
      Append(u" AM LITERAL ");
      BuildExpr(AM);
      Append(u" PM LITERAL ");
      BuildExpr(PM);
    }
  }
  if (const TQRVExprToken* Decimal = Token->ArgumentTokens(CastSlot::DecimalChar)) {
    Append(u" DECIMAL CHAR ");
    BuildExpr(Decimal);
  }
  if (const TQRVExprToken* Boolean = Token->ArgumentTokens(CastSlot::BooleanClause)) {
    Append(u" BOOLEAN TRUE LITERAL ");
    BuildExpr(Boolean->ArgumentTokens(BooleanClauseSlot::TrueLiteral));
    Append(u" FALSE LITERAL ");
    BuildExpr(Boolean->ArgumentTokens(BooleanClauseSlot::FalseLiteral));
  }
}

// A null type writes nothing; otherwise the written form depends on whether validation has filled
// in the length or scale yet.
void TQRVExprBuilder::BuildCastType(const TQRVExprToken* Type) {
  if (Type == nullptr) return;
  const int32_t DataType = Type->DataType();
  const int32_t SubType = Type->SubType();
  // GUIDs are character or byte types with a fixed size, so they never take the written length.
  const bool Sized = (DataType == dtCharacter || DataType == dtBytes) && SubType != subGUID;
  // Validation sets Length and Scale from the written arguments; until
  // then (the validator's messages quote such nodes) the arguments stand.
  if (Sized && Type->Length() == 0 && Type->ArgumentTokens(DataTypeSlot::Length) != nullptr) {
    // The type name is written upper-case, followed by the written length expression rather than
    // the stored Length.
    Append(UpperText(GetDataTypeName(DataType, SubType)));
    // CHAR and BYTE without "(n)" carry their implied length 1: written
    // bare, they read back as they were read.
    if (Type->Parentheses()) {
      Append(u'(');
      BuildExpr(Type->ArgumentTokens(DataTypeSlot::Length));
      Append(u')');
    }
  } else if (DataType == dtDecimal && Type->Scale() == 0 && Type->ArgumentTokens(DataTypeSlot::Scale) != nullptr) {
    // An unvalidated decimal writes the DecimalPrecision constant with the written scale
    // expression, e.g. "DECIMAL(p,2)" for a written scale of 2.
    Append(u"DECIMAL(");
    Append(IntToText(DecimalPrecision));
    Append(u',');
    BuildExpr(Type->ArgumentTokens(DataTypeSlot::Scale));
    Append(u')');
  } else {
    // Once validated, the whole type text, length and scale included, comes from GetDataTypeSQL.
    Append(GetDataTypeSQL(DataType, SubType, Type->Length(), Type->Scale()));
  }
  // Only character and CLOB types write a collation; for any other type the collation slot is
  // ignored.
  const bool Collated = DataType == dtCharacter || (DataType == dtLargeObject && SubType == subCLOB);
  if (const TQRVExprToken* Collation = Collated ? Type->ArgumentTokens(DataTypeSlot::Collation) : nullptr) {
    Append(u" COLLATE ");
    BuildHead(Collation);
  }
}

// A simple CASE comes out as the searched CASE the parser made of it.
void TQRVExprBuilder::BuildCase(const TQRVExprToken* Token) {
  // Conditions and results are parallel lists matched by index; a constant condition with the
  // toDEFAULT operator marks the ELSE branch.
  const TQRVExprToken* Conditions = Token->ArgumentTokens(CaseSlot::Conditions);
  const TQRVExprToken* Results = Token->ArgumentTokens(CaseSlot::Results);
  Append(u"CASE ");
  // Each branch starts after a break, so with line breaks on every WHEN or ELSE is on its own
  // indented line.
  Break();
  const int32_t Count = Conditions != nullptr ? Conditions->NumArguments() : 0;
  for (int32_t I = 0; I < Count; ++I) {
    const TQRVExprToken* Condition = Conditions->ArgumentTokens(I);
    if (Condition != nullptr && Condition->TokenType() == ttCONST && Condition->TokenOperator() == toDEFAULT) {
      Append(u"ELSE");
    } else {
      Append(u"WHEN ");
      BuildExpr(Condition);
      Append(u" THEN");
    }
    Append(u' ');
    // A missing results list or result writes nothing after THEN or ELSE, because BuildExpr
    // ignores null.
    BuildExpr(Results != nullptr ? Results->ArgumentTokens(I) : nullptr);
    Break();
  }
  Append(u"END");
}

// Sub-queries are written on one line; the builder's properties are what
// they were afterwards, so the rest of the statement keeps its layout.
void TQRVExprBuilder::BuildSubQuery(const TQRVExprToken* Token) {
  // Indentation is -1 for the whole sub-query, so each Break inside writes no indentation groups,
  // and the scoped value restores the outer level when the method returns.
  const TScopedValue<int32_t> Indentation(FIndentationLevel, -1);
  BuildQuery(Token, true);
}

}  // namespace qrv
