// Name binding: what every reference of a tree stands for. Variables,
// parameters, cursors and statements are found in the tree itself (the
// declarations of the enclosing blocks and routine); columns, tables,
// collations and routines through the hooks of the expression validated.
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_internal.h"
#include "sql/qrvexpr_validate.h"

namespace qrv {

namespace {

bool SameName(std::u16string_view A, std::u16string_view B) { return TextEqualsNoCase(A, B); }

bool IsColumnKind(TQRVTokenType Kind) { return Kind == ttCOLUMNREF || Kind == ttROWCOLUMNREF; }

bool IsSubscripted(const TQRVExprToken* Token) {
  return Token->ArgumentTokens(ColumnRefSlot::Element) != nullptr;
}

// Calls Visit for each declared name node of the blocks around From,
// innermost block first and in declaration order, until it answers true.
template <class TVisit>
TQRVExprToken* FindDeclared(const TQRVExprToken* From, const TVisit& Visit) {
  for (const TQRVExprToken* Block = FindEnclosingBlock(From); Block != nullptr;
       Block = FindEnclosingBlock(Block)) {
    const TQRVExprToken* Declarations = Block->ArgumentTokens(BlockSlot::Declarations);
    if (Declarations == nullptr) continue;
    for (int32_t D = 0; D < Declarations->NumArguments(); ++D) {
      const TQRVExprToken* Declare = Declarations->ArgumentTokens(D);
      const TQRVExprToken* Names = Declare != nullptr ? Declare->ArgumentTokens(DeclareSlot::Names) : nullptr;
      if (Names == nullptr) continue;
      for (int32_t N = 0; N < Names->NumArguments(); ++N)
        if (TQRVExprToken* Name = Names->ArgumentTokens(N); Name != nullptr && Visit(Name)) return Name;
    }
  }
  return nullptr;
}

// The query's set-operation clause carries an operator: it is the right
// operand of a UNION, INTERSECT or EXCEPT.
bool IsSetOperand(const TQRVExprToken* Query) {
  const TQRVExprToken* Clause = Query->ArgumentTokens(QuerySlot::SetOperation);
  return Clause != nullptr && Clause->TokenOperator() != toNONE;
}

bool IsCreateStatement(const TQRVExprToken* Token) {
  return Token != nullptr && Token->TokenType() == ttDYNSTATEMENT && Token->TokenOperator() == toCREATE;
}

// A column is never searched for beyond a set operand, a derived table or
// the query of a CREATE statement: those see only their own FROM tables.
bool IsScopeBoundary(const TQRVExprToken* Query) {
  const TQRVExprToken* Parent = Query->UpperToken();
  if (IsSetOperand(Query)) return true;
  if (Parent == nullptr) return false;
  if (Parent->TokenType() == ttTABLEREF && Parent->TokenOperator() == toDERIVED) return true;
  return IsCreateStatement(Parent) || IsCreateStatement(Parent->UpperToken());
}

}  // namespace

namespace exprdetail {

TQRVExprToken* MatchFromTable(TQRVCompiledExpr* Expr, const TQRVExprToken* Query, TQRVExprToken* Column,
                              bool SecondPass) {
  const TQRVExprToken* From = FromClause(Query);
  if (From == nullptr) return nullptr;
  const std::u16string& Qualifier = Column->SourceName();
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    TQRVExprToken* Table = From->ArgumentTokens(I);
    if (Table == nullptr) continue;
    bool Match;
    if (Qualifier.empty())
      Match = Expr->TableHasColumn(Table, Column);
    else if (SecondPass || Table->CorrelationName().empty())
      Match = SameName(Table->Name(), Qualifier);
    else
      Match = SameName(Table->CorrelationName(), Qualifier);
    if (Match) return Table;
  }
  return nullptr;
}

}  // namespace exprdetail

// ---------------------------------------------------------------------------
// Declarations

TQRVExprToken* TQRVExprValidater::FindVariable(const TQRVExprToken* Token, std::u16string_view Name,
                                               bool Subscripted) {
  // A subscript needs an array: a plain variable of the name is no match.
  return FindDeclared(Token, [&](const TQRVExprToken* Declared) {
    const TQRVTokenType Kind = Declared->TokenType();
    return (Kind == ttARRAY || (Kind == ttVARIABLE && !Subscripted)) && SameName(Declared->Name(), Name);
  });
}

TQRVExprToken* TQRVExprValidater::FindCursor(const TQRVExprToken* Token, std::u16string_view Name) {
  return FindDeclared(Token, [&](const TQRVExprToken* Declared) {
    return Declared->TokenType() == ttCURSOR && SameName(Declared->Name(), Name);
  });
}

TQRVExprToken* TQRVExprValidater::FindStatement(const TQRVExprToken* Token, std::u16string_view Name) {
  TQRVExprToken* Found = nullptr;
  FindDeclared(Token, [&](const TQRVExprToken* Declared) {
    TQRVExprToken* Statement = nullptr;
    if (Declared->TokenType() == ttSTATEMENT)
      Statement = const_cast<TQRVExprToken*>(Declared);
    else if (Declared->TokenType() == ttCURSOR)
      Statement = Declared->ArgumentTokens(CursorDeclSlot::Statement);
    if (Statement == nullptr || !SameName(Statement->Name(), Name)) return false;
    Found = Statement;
    return true;
  });
  return Found;
}

TQRVExprToken* TQRVExprValidater::FindRoutineParam(const TQRVExprToken* Token, std::u16string_view Name) {
  const TQRVExprToken* Routine = FindEnclosingRoutine(Token);
  const TQRVExprToken* Params = Routine != nullptr ? Routine->ArgumentTokens(RoutineSlot::Parameters) : nullptr;
  if (Params == nullptr) return nullptr;
  for (int32_t I = 0; I < Params->NumArguments(); ++I) {
    TQRVExprToken* Param = Params->ArgumentTokens(I);
    if (Param != nullptr && Param->TokenType() == ttPARAM && SameName(Param->Name(), Name)) return Param;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// References

bool TQRVExprValidater::BindToVariable(TQRVExprToken* Token) {
  const bool Subscripted = IsSubscripted(Token);
  TQRVExprToken* Declaration = FindVariable(Token, Token->Name(), Subscripted);
  if (Declaration == nullptr) return false;
  if (Declaration->TokenType() == ttVARIABLE)
    Token->SetTokenType(ttVARIABLEREF);
  else
    Token->SetTokenType(Subscripted ? ttARRAYELEMENTREF : ttARRAYREF);
  Token->SetSourceToken(Declaration);
  Token->AssignType(Declaration);
  if (Subscripted) {
    const TQRVExprToken* Element = Token->ArgumentTokens(ColumnRefSlot::Element);
    ValidateExpression(Element->ArgumentTokens(0));
  }
  return true;
}

bool TQRVExprValidater::BindToParameter(TQRVExprToken* Token) {
  if (IsSubscripted(Token)) return false;
  TQRVExprToken* Param = FindRoutineParam(Token, Token->Name());
  if (Param == nullptr) return false;
  Token->SetTokenType(ttPARAMREF);
  Token->SetSourceToken(Param);
  Token->AssignType(Param);
  return true;
}

void TQRVExprValidater::BindColumnRef(TQRVExprToken* Token) {
  const bool Qualified = !Token->SourceName().empty();
  if (Token->Name() == u"*") {
    // "table.*" only needs its table; a bare "*" is the select list's.
    if (Qualified) FindColumnSource(Token);
    return;
  }
  if (!Qualified && BindToVariable(Token)) {
    FinishReference(Token);
    return;
  }
  if (!Qualified && BindToParameter(Token)) {
    FinishReference(Token);
    return;
  }
  // Only an array element has a subscript: a column or a plain variable
  // would silently lose it.
  if (IsSubscripted(Token)) RaiseExpectedKinds(Token, {ttARRAYELEMENTREF});
  FExpr->BindRowColumnRef(Token);
  if (Token->TokenType() == ttROWCOLUMNREF && Token->SourceToken() == nullptr)
    RaiseInvalid(Token, Reason700NoRowIdentifier);
  if (Token->TokenType() == ttCOLUMNREF && Token->SourceToken() == nullptr) FindColumnSource(Token);
  BindColumnName(Token);
  FinishReference(Token);
}

bool TQRVExprValidater::FindColumnSource(TQRVExprToken* Column) {
  const bool Qualified = !Column->SourceName().empty();
  // A qualifier names a correlation name first and, when no query of the
  // search has one that matches, a table name.
  for (int32_t Pass = 0; Pass < (Qualified ? 2 : 1); ++Pass) {
    std::vector<TQRVExprToken*> Left;
    for (TQRVExprToken* Query = FindEnclosingQuery(Column); Query != nullptr; Query = FindEnclosingQuery(Query)) {
      if (TQRVExprToken* Table = exprdetail::MatchFromTable(FExpr, Query, Column, Pass == 1)) {
        Column->SetSourceToken(Table);
        for (TQRVExprToken* Inner : Left) Inner->SetTokenOperator(toCORRELATED);
        return true;
      }
      if (IsScopeBoundary(Query)) break;
      Left.push_back(Query);
    }
  }
  if (Qualified) RaiseExpectedKinds(Column, {ttCOLUMNREF});
  return false;
}

void TQRVExprValidater::BindColumnName(TQRVExprToken* Token) {
  if (Token->TokenType() == ttCOLUMNREF && Token->SourceToken() == nullptr && Token->SourceName().empty() &&
      FExpr->GetDefaultSourceName(Token).empty() && FExpr->GetDefaultTableName(Token).empty()) {
    Token->SetTokenType(ttNONE);
    if (FindEnclosingQuery(Token) != nullptr) RaiseExpectedKinds(Token, {ttCOLUMNREF});
    // Outside a query only a variable could have been meant.
    RaiseExpectedKinds(Token, {ttARRAYREF, ttARRAYELEMENTREF, ttVARIABLEREF});
  }
  FExpr->BindReference(Token, Token->TokenType());
}

void TQRVExprValidater::FinishReference(TQRVExprToken* Token) {
  BindCollation(Token);
  if (IsColumnKind(Token->TokenType())) FExpr->ColumnFound(Token);
  if (FTransformBooleans) TransformBoolean(Token);
}

void TQRVExprValidater::BindCollation(TQRVExprToken* Token) {
  const TQRVExprToken* Clause = Token->ArgumentTokens(ColumnRefSlot::Collate);
  TQRVExprToken* Collation = Clause != nullptr ? Clause->ArgumentTokens(0) : nullptr;
  if (Collation == nullptr || Collation->TokenType() != ttCOLLATIONREF) return;
  FExpr->BindReference(Collation, ttCOLLATIONREF);
  Token->SetCollation(Collation->Collation());
}

void TQRVExprValidater::BindVariableRef(TQRVExprToken* Token) {
  if (!BindToVariable(Token) && !BindToParameter(Token)) RaiseInvalid(Token, Reason700UnknownVariable);
  FinishReference(Token);
}

void TQRVExprValidater::BindParamRef(TQRVExprToken* Token) {
  if (!BindToParameter(Token)) RaiseInvalid(Token, Reason700UnknownParameter);
  FinishReference(Token);
}

void TQRVExprValidater::BindCursorRef(TQRVExprToken* Token) {
  TQRVExprToken* Cursor = FindCursor(Token, Token->Name());
  if (Cursor == nullptr) RaiseInvalid(Token, Reason700UnknownCursor);
  Token->SetSourceToken(Cursor);
}

void TQRVExprValidater::BindStatementRef(TQRVExprToken* Token) {
  TQRVExprToken* Statement = FindStatement(Token, Token->Name());
  if (Statement == nullptr) RaiseInvalid(Token, Reason700UnknownStatement);
  Token->SetSourceToken(Statement);
}

void TQRVExprValidater::BindDynParamRef(TQRVExprToken* Token) {
  // A copy of a validated expression (a hidden select column) is
  // validated again: its parameter is already declared.
  const TQRVExprToken* Bound = Token->SourceToken();
  if (Bound != nullptr && Bound->TokenType() == ttDYNPARAM) return;
  TQRVExprToken* Query = FindStatementQuery(Token);
  if (Query == nullptr) RaiseInvalid(Token, Reason700UnknownDynamicParameter);
  if (Query->NumArguments() <= QuerySlot::Parameters) Query->SetNumArguments(QuerySlot::Parameters + 1);
  TQRVExprToken* Clause = Query->ArgumentTokens(QuerySlot::Parameters);
  if (Clause == nullptr) {
    Clause = new TQRVExprToken(ttCLAUSE, toNONE);
    Query->SetArgument(QuerySlot::Parameters, Clause);
  }
  // Position is where the next declaration goes: query validation moves
  // it so that declarations follow the text's order.
  int32_t Position = Clause->Position();
  if (Position < 0) Position = 0;
  if (Position > Clause->NumArguments()) Position = Clause->NumArguments();
  auto* Param = new TQRVExprToken(ttDYNPARAM, FParamOperator);
  Param->SetName(u"Parameter" + IntToText(FParamNum));
  Param->AssignPos(Token);
  Clause->InsertArgument(Position, Param);
  Clause->SetPosition(Position + 1);
  ++FParamNum;
  Token->SetSourceToken(Param);
}

// ---------------------------------------------------------------------------
// Boolean leaves of conditions

void TQRVExprValidater::TransformBoolean(TQRVExprToken* Token) {
  if (Token == nullptr) return;
  const int32_t DataType = Token->DataType();
  if (DataType != dtBoolean && !TypeSets::Integers.Contains(DataType)) return;
  // Only a leaf that is itself a condition: not an operand of a
  // comparison, a function or a row.
  if (const TQRVExprToken* Parent = Token->UpperToken()) {
    const TQRVTokenOperator Operator = Parent->TokenOperator();
    if (Parent->TokenType() == ttROWVALUE) return;
    if (Operator != toNONE && Operator != toAND && Operator != toNOT && Operator != toOR) return;
  }
  // The leaf moves, with its sub-tree, into a copy that becomes the left
  // operand; the node itself turns into the comparison, so whatever
  // points at it (its parent's place, the expression's root) stays right.
  auto* Leaf = new TQRVExprToken();
  Leaf->Assign(Token, true);
  Leaf->SetParentheses(false);
  Token->SetLeftToken(nullptr);
  Token->SetRightToken(nullptr);
  for (int32_t I = 0; I < Token->NumArguments(); ++I) Token->SetArgument(I, nullptr);
  Token->SetNumArguments(0);
  auto* True = new TQRVExprToken(ttCONST, toNONE);
  True->SetDataType(dtBoolean);
  True->SetTokenConstant(u"TRUE");
  True->AssignPos(Token);
  Token->SetTokenType(ttBINARY);
  Token->SetTokenOperator(toEQ);
  Token->SetTokenID(0);
  Token->SetTokenConstant(u"");
  Token->SetName(u"");
  Token->SetSourceName(u"");
  Token->SetDatabaseName(u"");
  // The leaf took over what binding opened and points at.
  Token->SetDatabaseOpen(false);
  Token->SetSourceToken(nullptr);
  Token->SetDataType(dtBoolean);
  Token->SetLeftToken(Leaf);
  Token->SetRightToken(True);
}

}  // namespace qrv
