// Building token trees by hand and printing them canonically, for the tests
// of every stage that produces or rewrites trees (parser, validator,
// rewrites). A test compares DumpTokenTree of what the stage built with an
// expected text, or TokenTreesEqual with a tree built here.
//
// The dump has one node per line, indented two blanks per level:
//
//   ttQUERY toNONE
//     [0] ttCLAUSE toNONE
//     [3]=nil
//     [7] ttCLAUSE toNONE
//       [0] ttBINARY toEQ
//         L ttCOLUMNREF toNONE SourceName='t' SourceToken=@[6][0] Name='a'
//         R ttCONST toNONE TokenConstant='1' DataType=6
//
// A line is the place (none for the root, "L"/"R" for LeftToken and
// RightToken, "[i]" for an argument), the kind and the operator, then every
// field that differs from a new node's, in declaration order, as Name=value
// (texts in single quotes, Booleans as Name alone). SourceToken and
// TargetToken show the path of the node they point to from the root ("@" is
// the root itself, "@[6][0]" argument 0 of argument 6, "@L" the left child),
// or "@outside" for a node that is not in the dumped tree. An empty
// argument place is "[i]=nil". A child whose UpperToken is not the node it
// hangs from is marked " !UpperToken", so a broken parent link always shows.
// Value, FilterObject and AssignedToken are not shown.
//
// Without positions (WithPositions false) Line, Col and ExprPos are left
// out, so grammar tables can compare shapes without counting columns.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "sql/qrvexpr.h"

namespace qrv::test {

// Frees a whole tree when it goes out of scope.
struct TokenTreeDeleter {
  void operator()(TQRVExprToken* T) const { FreeTokenTree(T); }
};
using OwnedTokenTree = std::unique_ptr<TQRVExprToken, TokenTreeDeleter>;

std::string DumpTokenTree(const TQRVExprToken* Root, bool WithPositions = true);
// "ttCOLUMNREF", "toEQ"; "tt?"/"to?" with the number for a value outside
// the enumeration.
std::string TokenTypeName(TQRVTokenType Type);
std::string TokenOperatorName(TQRVTokenOperator Operator);

// --- Nodes -------------------------------------------------------------------
// Each returns a new node that the caller (usually the parent it is passed
// to) owns. Arguments may be nil.
TQRVExprToken* NewNode(TQRVTokenType Type, TQRVTokenOperator Operator = toNONE,
                       std::initializer_list<TQRVExprToken*> Arguments = {});
// A ttCOLUMNREF; given a Source (a ttTABLEREF) it is bound to it and
// qualified with the table's correlation name, or its name.
TQRVExprToken* ColumnRef(std::u16string_view Name, TQRVExprToken* Source = nullptr);
// ttCONST nodes: Integer (type 6), VarChar (type 1), and the NULL literal.
TQRVExprToken* IntConst(int64_t Value);
TQRVExprToken* TextConst(std::u16string_view Value);
TQRVExprToken* NullConst();
TQRVExprToken* Binary(TQRVTokenOperator Operator, TQRVExprToken* Left, TQRVExprToken* Right);
TQRVExprToken* Unary(TQRVTokenOperator Operator, TQRVExprToken* Operand);
TQRVExprToken* ExtBinary(TQRVTokenOperator Operator, std::initializer_list<TQRVExprToken*> Arguments);
TQRVExprToken* FuncRef(TQRVTokenOperator Operator, std::initializer_list<TQRVExprToken*> Arguments);
TQRVExprToken* RowValue(std::initializer_list<TQRVExprToken*> Items);
// Sets Line, Col and ExprPos and returns T.
TQRVExprToken* At(TQRVExprToken* T, int32_t Line, int32_t Col, int32_t ExprPos = 0);

// --- Queries -----------------------------------------------------------------
// Builds a ttQUERY in the parser's layout: the twelve fixed places, a
// select list (toALL), and a FROM list once a table is added.
class QueryBuilder {
 public:
  QueryBuilder();
  QueryBuilder(const QueryBuilder&) = delete;
  QueryBuilder& operator=(const QueryBuilder&) = delete;

  TQRVExprToken* Query() const { return FQuery.get(); }
  // Hands the query over (for nesting it into another tree).
  TQRVExprToken* Release() { return FQuery.release(); }
  OwnedTokenTree Take() { return std::move(FQuery); }

  // A FROM item with its (empty) condition and join clauses.
  TQRVExprToken* AddTable(std::u16string_view Name, std::u16string_view CorrelationName = u"");
  // A toDERIVED FROM item over SubQuery (taken over), named by its
  // correlation name.
  TQRVExprToken* AddDerivedTable(TQRVExprToken* SubQuery, std::u16string_view CorrelationName);
  // A ttJOIN of Operator in Source's join list, targeting Target, with the
  // ON condition (taken over; nil for none).
  TQRVExprToken* Join(TQRVExprToken* Source, TQRVTokenOperator Operator, TQRVExprToken* Target,
                      TQRVExprToken* OnCondition = nullptr);
  TQRVExprToken* AddSelectColumn(TQRVExprToken* Expression, std::u16string_view Alias = u"");
  // A WHERE clause around Condition, the HAVING place, and the optional
  // clauses (toRANGE, toNOJOINOPTIMIZE, toJOINOPTIMIZECOSTS).
  void SetWhere(TQRVExprToken* Condition);
  void SetHaving(TQRVExprToken* Condition);
  TQRVExprToken* AddOption(TQRVTokenOperator Operator);
  // Marks the query as the right operand of a set operation.
  void SetSetOperation(TQRVTokenOperator Operator);
  // The FROM item at Index.
  TQRVExprToken* Table(int32_t Index) const;
  // FROM item names in FROM order, joined by ",".
  std::u16string FromOrder() const;

 private:
  OwnedTokenTree FQuery;
};

}  // namespace qrv::test
