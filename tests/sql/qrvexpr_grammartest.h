// A short notation of parsed trees for the grammar tables, and the parse
// outcome in that notation.
//
//   OP(l, r)        ttBINARY / ttUNARY; ":dt[/sub]" after OP for a result
//                   type other than none and Boolean
//   OP[a, b]        ttEXTBINARY, ttCLAUSE (CLAUSE for toNONE), ROW for a
//                   ttROWVALUE
//   dt[/sub]:"text" ttCONST, "#n" after it for a Length
//   src.name        ttCOLUMNREF; its places in "[...]" when one is filled
//                   or there are not exactly two; "-" is an empty place
//   name(args)      user-defined function call
//   OP[:dt](args)   built-in function call (ttFUNCREF of any other operator)
//   const[a, b]     a constant that carries arguments (a TIME FORMAT value)
//   QUERY "text"    a query, by its own source text
//   TABLE d.s.n AS c[places]  ttTABLEREF (DERIVED for a derived table)
//   OP->name[on]    ttJOIN and the name of the table it joins
//   ITEM "text" AS c[expr]    ttSELECTCOLUMN; REF[places] ttSELECTCOLUMNREF
//   ?               dynamic parameter
//   (...)           a node written in parentheses
//
// A failed parse reads "message" line:column, the message being the inner
// reason of error 700.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"

namespace qrv::test {

inline std::string OperatorWord(TQRVTokenOperator Operator) { return TokenOperatorName(Operator).substr(2); }

inline std::string BriefTree(const TQRVExprToken* T) {
  if (T == nullptr) return "-";
  auto List = [](const TQRVExprToken* Node) {
    std::string Out;
    for (int32_t I = 0; I < Node->NumArguments(); ++I) Out += (I > 0 ? ", " : "") + BriefTree(Node->ArgumentTokens(I));
    return Out;
  };
  auto TypeText = [](const TQRVExprToken* Node) {
    std::string Out = std::to_string(Node->DataType());
    if (Node->SubType() != 0) Out += "/" + std::to_string(Node->SubType());
    return Out;
  };
  auto ResultType = [&TypeText](const TQRVExprToken* Node) {
    return Node->DataType() == 0 || Node->DataType() == 4 ? std::string() : ":" + TypeText(Node);
  };
  const std::string Name = platform::Utf16ToUtf8(T->Name());
  std::string S;
  switch (T->TokenType()) {
    case ttCONST:
      S = TypeText(T) + ":\"" + platform::Utf16ToUtf8(T->TokenConstant()) + "\"";
      if (T->Length() != 0) S += "#" + std::to_string(T->Length());
      if (T->NumArguments() > 0) S += "[" + List(T) + "]";
      break;
    case ttCOLUMNREF: {
      S = T->SourceName().empty() ? Name : platform::Utf16ToUtf8(T->SourceName()) + "." + Name;
      bool Filled = T->NumArguments() != 2;
      for (int32_t I = 0; I < T->NumArguments(); ++I) Filled = Filled || T->ArgumentTokens(I) != nullptr;
      if (Filled) S += "[" + List(T) + "]";
      break;
    }
    case ttBINARY:
      S = OperatorWord(T->TokenOperator()) + ResultType(T) + "(" + BriefTree(T->LeftToken()) + ", " +
          BriefTree(T->RightToken()) + ")";
      break;
    case ttUNARY:
      S = OperatorWord(T->TokenOperator()) + ResultType(T) + "(" + BriefTree(T->LeftToken()) + ")";
      break;
    case ttEXTBINARY:
      S = OperatorWord(T->TokenOperator()) + "[" + List(T) + "]";
      break;
    case ttCLAUSE:
      S = (T->TokenOperator() == toNONE ? std::string("CLAUSE") : OperatorWord(T->TokenOperator())) + "[" + List(T) +
          "]";
      break;
    case ttROWVALUE:
      S = "ROW[" + List(T) + "]";
      break;
    case ttFUNCREF:
      S = T->TokenOperator() == toUDF ? Name + "(" + List(T) + ")"
                                      : OperatorWord(T->TokenOperator()) + ResultType(T) + "(" + List(T) + ")";
      break;
    case ttTABLEREF: {
      S = T->TokenOperator() == toDERIVED ? "DERIVED " : "TABLE ";
      if (!T->DatabaseName().empty()) S += platform::Utf16ToUtf8(T->DatabaseName()) + ".";
      if (!T->SourceName().empty()) S += platform::Utf16ToUtf8(T->SourceName()) + ".";
      S += Name;
      if (!T->CorrelationName().empty()) S += " AS " + platform::Utf16ToUtf8(T->CorrelationName());
      S += "[" + List(T) + "]";
      break;
    }
    case ttJOIN:
      S = OperatorWord(T->TokenOperator()) + "->" +
          (T->TargetToken() == nullptr ? std::string("?") : platform::Utf16ToUtf8(T->TargetToken()->Name())) + "[" +
          List(T) + "]";
      break;
    case ttSELECTCOLUMN:
      S = "ITEM \"" + platform::Utf16ToUtf8(T->TokenConstant()) + "\"";
      if (!T->CorrelationName().empty()) S += " AS " + platform::Utf16ToUtf8(T->CorrelationName());
      S += "[" + List(T) + "]";
      break;
    case ttSELECTCOLUMNREF:
      S = "REF[" + List(T) + "]";
      break;
    case ttQUERY:
      S = "QUERY \"" + platform::Utf16ToUtf8(T->TokenConstant()) + "\"";
      break;
    case ttDYNPARAMREF:
      S = "?";
      break;
    case ttCOLLATIONREF:
      S = Name;
      break;
    case ttDATATYPE:
      S = TypeText(T) + "[" + List(T) + "]";
      if (T->Length() != 0) S += "#" + std::to_string(T->Length());
      break;
    default:
      S = TokenTypeName(T->TokenType()) + " " + Name;
      break;
  }
  return T->Parentheses() ? "(" + S + ")" : S;
}

// The inner reason of an error 700 message.
inline std::string InnerReason(const std::string& Message) {
  const size_t Column = Message.find(" and column ");
  const size_t Open = Column == std::string::npos ? std::string::npos : Message.find(" (", Column);
  if (Open == std::string::npos || Message.back() != ')') return Message;
  return Message.substr(Open + 2, Message.size() - Open - 3);
}

// Parses with Entry and gives the short notation, or the error.
inline std::string Brief(std::u16string_view Text, TQRVParseOptions Options, const ParseEntry& Entry,
                         TQRVCompiledExpr* Expr = nullptr) {
  std::string Tree;
  ParseOutcome Outcome = ParseText(
      Text, Options,
      [&](TQRVExprParser& Parser, TQRVParseOptions O) {
        TQRVExprToken* Root = Entry(Parser, O);
        Tree = BriefTree(Root);
        return Root;
      },
      false, Expr);
  if (Outcome.ErrorCode == 0) return Tree;
  EXPECT_EQ(Outcome.ErrorCode, 700);
  return "\"" + InnerReason(Outcome.ErrorMessage) + "\" " + std::to_string(Outcome.ErrorLine) + ":" +
         std::to_string(Outcome.ErrorColumn);
}

}  // namespace qrv::test
