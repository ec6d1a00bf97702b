// The data-changing statements INSERT, UPDATE and DELETE (and DELETE
// FILE), and the privilege statements GRANT and REVOKE.
//
// INSERT, UPDATE and DELETE keep their operands in a query node laid out
// like a SELECT's, so that execution finds the target table in the FROM
// place and the condition in the WHERE place where every query keeps
// them. The statement node stands at the verb; every partial tree hangs in
// it or in an owning guard, so an error frees it on its way out.
#include <iterator>
#include <string_view>

#include "foundation/qrverrormsgs.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

constexpr std::u16string_view PrivilegeWords[] = {u"SELECT", u"INSERT",   u"UPDATE", u"DELETE",  u"CREATE", u"ALTER",
                                                  u"DROP",   u"MAINTAIN", u"BACKUP", u"RESTORE", u"EXECUTE"};
constexpr std::u16string_view PrivilegeList =
    u"SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, EXECUTE";
constexpr std::u16string_view PrivilegeObjectList = u"DATABASE, STORE, TABLE, VIEW, PROCEDURE, FUNCTION";

}  // namespace

// --- Shared -------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::NewDmlStatement(TQRVTokenOperator Verb) {
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, Verb));
  TQRVExprToken* Query = NewToken(ttQUERY, toNONE);
  Statement->AddArgument(Query);
  Query->AddArgument(NewToken(ttCLAUSE, toNONE));
  Query->AddArgument(NewToken(ttCLAUSE, toNONE));
  // INSERT's columns and values, UPDATE's targets and values; DELETE has
  // neither.
  const bool Lists = Verb != toDELETE;
  Query->AddArgument(Lists ? NewToken(ttCLAUSE, toNONE) : nullptr);
  Query->AddArgument(Lists ? NewToken(ttCLAUSE, toNONE) : nullptr);
  Query->AddArgument(nullptr);
  Query->AddArgument(nullptr);
  return Statement.release();
}

void TQRVExprParser::ParseDmlWhere(TQRVExprToken* Query, TQRVParseOptions Options) {
  if (!AcceptWord(u"WHERE")) {
    Query->AddArgument(nullptr);
    return;
  }
  TQRVExprToken* Where = NewToken(ttCLAUSE, toNONE);
  Query->AddArgument(Where);
  Where->AddArgument(ParseWhereCondition(Options));
}

void TQRVExprParser::ParseDmlTarget(TQRVExprToken* Query, TQRVParseOptions Options, bool Correlated) {
  TQRVExprToken* From = NewToken(ttCLAUSE, toNONE);
  Query->AddArgument(From);
  TQRVExprToken* Table = ParseQueryTableName(Options);
  From->AddArgument(Table);
  // The places every table reference of a query has: no derived query,
  // then the conditions and joins later stages attach.
  Table->AddArgument(nullptr);
  Table->AddArgument(NewToken(ttCLAUSE, toNONE));
  Table->AddArgument(NewToken(ttCLAUSE, toNONE));
  if (Correlated) ParseCorrelationName(Table, false);
}

// --- INSERT -------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseInsert(TQRVParseOptions Options) {
  TQRVOwnedNode Statement(NewDmlStatement(toINSERT));
  TQRVExprToken* Query = Statement->ArgumentTokens(0);
  TQRVExprToken* Columns = Query->ArgumentTokens(DmlQuerySlot::Columns);
  TQRVExprToken* Values = Query->ArgumentTokens(DmlQuerySlot::Values);
  NextToken();
  ExpectWord(u"INTO");
  ParseDmlTarget(Query, Options, false);
  // A parenthesis after the table opens the column list, even in front of
  // a query: a parenthesised source query is known only after the list.
  const bool ColumnList = AcceptChar(u'(');
  if (ColumnList) {
    do Columns->AddArgument(ParseColumnRef(TQRVParseOptions{poAllowTableQualifier}));
    while (AcceptChar(u','));
    ExpectChar(u')');
  }
  if (AcceptWord(u"VALUES")) {
    // A parenthesised item is always a row, also of one value.
    const TQRVParseOptions ItemOptions = With(Options, {poAllowParameters, poAllowRowValues, poForceRowValues});
    do Values->AddArgument(ParsePrimary(ItemOptions));
    while (AcceptChar(u','));
    return Statement.release();
  }
  const bool Parenthesised = ColumnList && IsChar(u'(');
  if (!Parenthesised && !IsWord(u"SELECT")) RaiseExpectedWord(u"VALUES, SELECT");
  if (!Options.Contains(poAllowQueries)) RaiseInvalid(Reason700NoQueries);
  if (Parenthesised) NextToken();
  TQRVExprToken* Source = ParseQuery(Without(Options, {poAllowInto}));
  Query->SetArgument(DmlQuerySlot::Source, Source);
  if (Parenthesised) {
    Source->SetParentheses(true);
    ExpectChar(u')');
  }
  return Statement.release();
}

// --- UPDATE -------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseUpdate(TQRVParseOptions Options) {
  TQRVOwnedNode Statement(NewDmlStatement(toUPDATE));
  TQRVExprToken* Query = Statement->ArgumentTokens(0);
  TQRVExprToken* Targets = Query->ArgumentTokens(DmlQuerySlot::Targets);
  TQRVExprToken* Values = Query->ArgumentTokens(DmlQuerySlot::Values);
  NextToken();
  ParseDmlTarget(Query, Options, true);
  ExpectWord(u"SET");
  const TQRVParseOptions TargetOptions{poAllowRowValues, poAllowTableQualifier};
  const TQRVParseOptions ValueOptions = With(Options, {poAllowRowValues, poAllowParameters});
  do {
    Targets->AddArgument(ParsePrimary(TargetOptions));
    ExpectChar(u'=');
    Values->AddArgument(ParseOr(ValueOptions));
  } while (AcceptChar(u','));
  ParseDmlWhere(Query, Options);
  return Statement.release();
}

// --- DELETE -------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseDelete(TQRVParseOptions Options) {
  TQRVOwnedNode Statement(NewDmlStatement(toDELETE));
  NextToken();
  if (AcceptWord(u"FILE")) {
    // DELETE FILE takes no query: its places are the file and its store.
    const TQRVOwnedNode Unused(Statement->ArgumentTokens(0));
    Statement->DeleteArgument(0);
    Statement->SetTokenOperator(toDELETEFILE);
    Statement->AddArgument(ParseFileName());
    ExpectWord(u"FROM");
    ExpectWord(u"STORE");
    Statement->AddArgument(ParseStoreName());
    return Statement.release();
  }
  if (!AcceptWord(u"FROM")) RaiseExpectedWord(u"FROM, FILE");
  TQRVExprToken* Query = Statement->ArgumentTokens(0);
  ParseDmlTarget(Query, Options, true);
  ParseDmlWhere(Query, Options);
  return Statement.release();
}

// --- GRANT, REVOKE ------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseGrant(TQRVParseOptions Options) { return ParsePrivilegeStatement(Options, true); }

TQRVExprToken* TQRVExprParser::ParseRevoke(TQRVParseOptions Options) { return ParsePrivilegeStatement(Options, false); }

TQRVExprToken* TQRVExprParser::ParsePrivilegeStatement(TQRVParseOptions Options, bool Grant) {
  const std::u16string_view Direction = Grant ? u"TO" : u"FROM";
  TQRVOwnedNode Statement(NewToken(ttDYNSTATEMENT, Grant ? toGRANTPRIVILEGES : toREVOKEPRIVILEGES));
  NextToken();
  // Any first word but ALL and the privilege words names a role.
  if (!IsWord(u"ALL") && !AtWordOf(PrivilegeWords)) {
    Statement->SetTokenOperator(Grant ? toGRANTROLES : toREVOKEROLES);
    TQRVExprToken* Roles = NewToken(ttCLAUSE, toNONE);
    Statement->AddArgument(Roles);
    do Roles->AddArgument(ParseRoleName());
    while (AcceptChar(u','));
    ExpectWord(Direction);
    TQRVExprToken* Users = NewToken(ttCLAUSE, toNONE);
    Statement->AddArgument(Users);
    do Users->AddArgument(ParseUserName());
    while (AcceptChar(u','));
    return Statement.release();
  }
  TQRVExprToken* Privileges = NewToken(ttCLAUSE, toNONE);
  Statement->AddArgument(Privileges);
  if (IsWord(u"ALL")) {
    TQRVExprToken* All = NewToken(ttPRIVILEGE, toNONE);
    Privileges->AddArgument(All);
    All->SetName(u"ALL");
    NextToken();
    ExpectWord(u"PRIVILEGES");
  } else {
    do {
      if (!AtWordOf(PrivilegeWords)) RaiseExpectedWord(PrivilegeList);
      TQRVExprToken* Privilege = NewToken(ttPRIVILEGE, toNONE);
      Privileges->AddArgument(Privilege);
      Privilege->SetName(TokenText());
      NextToken();
    } while (AcceptChar(u','));
  }
  ExpectWord(u"ON");
  if (AcceptWord(u"DATABASE"))
    Statement->AddArgument(ParseDatabaseName());
  else if (AcceptWord(u"STORE"))
    Statement->AddArgument(ParseStoreName());
  else if (AcceptWord(u"TABLE"))
    Statement->AddArgument(ParseTableName(Without(Options, {poAllowSchemaQualifier}), u""));
  else if (AcceptWord(u"VIEW"))
    Statement->AddArgument(ParseViewName());
  else if (AcceptWord(u"PROCEDURE"))
    Statement->AddArgument(ParseProcedureName());
  else if (AcceptWord(u"FUNCTION"))
    Statement->AddArgument(ParseFunctionName());
  else
    RaiseExpectedWord(PrivilegeObjectList);
  ExpectWord(Direction);
  TQRVExprToken* Grantees = NewToken(ttCLAUSE, toNONE);
  Statement->AddArgument(Grantees);
  do Grantees->AddArgument(ParseAuthorizationName());
  while (AcceptChar(u','));
  return Statement.release();
}

}  // namespace qrv
