// The validator's two message forms, "Expected %s but instead found %s"
// and "Invalid expression %s found, %s", and the lists they name.
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_validate.h"

namespace qrv {

namespace {

// The name of a kind in "Expected ... expression" lists; kinds that are
// never expected have none.
std::u16string_view TokenKindName(TQRVTokenType Kind) {
  switch (Kind) {
    case ttARRAYREF:
      return u"array variable name";
    case ttARRAYELEMENTREF:
      return u"array variable element name";
    case ttBINARY:
      return u"binary operator";
    case ttCOLUMNREF:
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF:
      return u"column name";
    case ttCONST:
      return u"constant value";
    case ttCURSORREF:
      return u"cursor name";
    case ttEXTBINARY:
      return u"extended binary operator";
    case ttFUNCREF:
      return u"function name";
    case ttPARAMREF:
      return u"parameter name";
    case ttQUERY:
      return u"query";
    case ttROWVALUE:
      return u"row value";
    case ttSTATEMENTREF:
      return u"statement name";
    case ttTABLEREF:
      return u"table name";
    case ttUNARY:
      return u"unary operator";
    case ttVARIABLEREF:
      return u"variable name";
    default:
      return {};
  }
}

}  // namespace

std::u16string TQRVExprValidater::TokenKindListText(std::span<const TQRVTokenType> Kinds) {
  std::vector<std::u16string> Items;
  for (TQRVTokenType Kind : Kinds) {
    const std::u16string_view Name = TokenKindName(Kind);
    if (Name.empty()) continue;
    // Three kinds share "column name"; a list never names it twice.
    bool Listed = false;
    for (const std::u16string& Item : Items) Listed = Listed || Item == Name;
    if (!Listed) Items.emplace_back(Name);
  }
  return FormatChoiceList(Items);
}

std::u16string TQRVExprValidater::NodeText(TQRVExprToken* Token) {
  return FExpr != nullptr ? FExpr->Build(Token, false, false, false) : std::u16string();
}

void TQRVExprValidater::RaiseAt(TQRVExprToken* Token, const std::u16string& Message) {
  // A binary or unary sub-tree is reported where its text starts.
  const TQRVExprToken* At = Token != nullptr ? FirstTokenByPosition(Token) : nullptr;
  const int32_t Line = At != nullptr ? At->Line() : 0;
  const int32_t Column = At != nullptr ? At->Col() : 0;
  if (FExpr != nullptr) FExpr->RaiseCompileError(Message, Line, Column);
  // An expression whose RaiseCompileError returns still must not let the
  // check pass.
  const std::u16string TypeName = FExpr != nullptr ? FExpr->TypeName() : std::u16string(u"expression");
  throw EQRVException(700, FormatMsg(Msg700SQLText, {TypeName, IntToText(Line), IntToText(Column), Message}), Line,
                      Column);
}

void TQRVExprValidater::RaiseExpected(TQRVExprToken* Token, std::u16string_view Expected) {
  RaiseAt(Token, FormatMsg(Detail700Expected, {Expected, NodeText(Token)}));
}

void TQRVExprValidater::RaiseExpectedTypes(TQRVExprToken* Token, const TQRVTypeSetPair& Types) {
  RaiseExpected(Token, TypeSetListText(Types) + u" expression");
}

void TQRVExprValidater::RaiseExpectedKinds(TQRVExprToken* Token, std::initializer_list<TQRVTokenType> Kinds) {
  RaiseExpected(Token, TokenKindListText(std::span<const TQRVTokenType>(Kinds.begin(), Kinds.size())) +
                           u" expression");
}

void TQRVExprValidater::RaiseInvalid(TQRVExprToken* Token, std::u16string_view Reason) {
  RaiseAt(Token, FormatMsg(Detail700Invalid, {NodeText(Token), Reason}));
}

void TQRVExprValidater::CheckTypes(TQRVExprToken* Token, const TQRVTypeSetPair& Types) {
  if (!Types.Accepts(Token)) RaiseExpectedTypes(Token, Types);
}

void TQRVExprValidater::CheckKinds(TQRVExprToken* Token, std::initializer_list<TQRVTokenType> Kinds) {
  if (Token != nullptr)
    for (TQRVTokenType Kind : Kinds)
      if (Token->TokenType() == Kind) return;
  RaiseExpectedKinds(Token, Kinds);
}

}  // namespace qrv
