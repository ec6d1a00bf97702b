// The fixture of the query validation tests: tables t, u and v with
// overlapping column names in the validator double, a parse-and-validate
// step that keeps the tree, and readers of what validation made of it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <algorithm>
#include <string_view>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_testtree.h"
#include "qrvexpr_validate_double.h"
#include "sql/qrvexpr_validate.h"

namespace qrv::test {

class QueryValidationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Catalog.AddTable(u"t", {{u"a", dtInteger},
                            {u"b", dtInteger},
                            {u"c", dtCharacter, 0, 10},
                            {u"big", dtCharacter, 0, 2000},
                            {u"bin", dtBytes, 0, 2000},
                            {u"blob", dtLargeObject}});
    Catalog.AddTable(u"u", {{u"a", dtInteger}, {u"b", dtInteger}, {u"c", dtInteger}});
    Catalog.AddTable(u"v", {{u"a", dtInteger}, {u"c", dtInteger}});
  }

  // Parses and validates Text; the double keeps the tree. Empty when it
  // passed, else the reason of error 700.
  std::string Check(std::u16string_view Text) {
    OwnedTokenTree Tree;
    try {
      Tree = Expr.ParseOwned(Text);
    } catch (const EQRVException& E) {
      return "parse: " + platform::Utf16ToUtf8(E.ErrorMsg());
    }
    if (!Tree) return "no tree";
    Expr.Adopt(Tree.release());
    return Reason();
  }
  // Validates the double's tree (ValidationReason); a plain exception (a
  // node the validator has no check for) given as "unchecked".
  std::string Reason() {
    try {
      return ValidationReason(Expr);
    } catch (const Exception& E) {
      return "unchecked: " + platform::Utf16ToUtf8(E.Message());
    }
  }
  TQRVExprToken* Root() const { return Expr.Tokens(); }

  // The select column at Index (hidden ones included), or nil.
  static TQRVExprToken* SelectColumn(const TQRVExprToken* Query, int32_t Index) {
    const TQRVExprToken* List = Query->ArgumentTokens(QuerySlot::SelectList);
    return List != nullptr ? List->ArgumentTokens(Index) : nullptr;
  }
  static std::vector<std::string> SelectNames(const TQRVExprToken* Query) {
    std::vector<std::string> Names;
    const TQRVExprToken* List = Query->ArgumentTokens(QuerySlot::SelectList);
    for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I)
      if (const TQRVExprToken* Column = List->ArgumentTokens(I); Column != nullptr && !Column->Hidden())
        Names.push_back(platform::Utf16ToUtf8(Column->CorrelationName()));
    return Names;
  }
  // The node as the builder writes it, on one line; Text without the
  // quotes around names.
  std::string BuiltText(TQRVExprToken* Node) { return platform::Utf16ToUtf8(Expr.Build(Node, false, false, false)); }
  std::string Text(TQRVExprToken* Node) {
    std::string Result = BuiltText(Node);
    std::erase(Result, '"');
    return Result;
  }
  // Every argument of a condition list (a table's, a join's, WHERE's) as
  // text.
  std::vector<std::string> Conditions(const TQRVExprToken* Owner) {
    std::vector<std::string> Texts;
    if (Owner == nullptr) return Texts;
    const TQRVExprToken* List =
        Owner->TokenType() == ttTABLEREF ? Owner->ArgumentTokens(TableRefSlot::Conditions) : Owner;
    for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I)
      if (TQRVExprToken* Condition = List->ArgumentTokens(I)) Texts.push_back(Text(Condition));
    return Texts;
  }
  // The tree without positions, without the source texts of select items
  // and sub-queries (a rebuilt text writes them anew) and without empty places at the end
  // of argument lists (a column the catalog inserts for "*" has none).
  static std::string Dump(const TQRVExprToken* Root) {
    OwnedTokenTree Copy(CopyTokenTree(Root));
    std::vector<TQRVExprToken*> Nodes{Copy.get()};
    for (size_t I = 0; I < Nodes.size(); ++I) {
      TQRVExprToken* Node = Nodes[I];
      if (Node->TokenType() == ttSELECTCOLUMN || Node->TokenType() == ttQUERY) Node->SetTokenConstant(u"");
      while (Node->NumArguments() > 0 && Node->ArgumentTokens(Node->NumArguments() - 1) == nullptr)
        Node->SetNumArguments(Node->NumArguments() - 1);
      for (TQRVExprToken* Child : {Node->LeftToken(), Node->RightToken()})
        if (Child != nullptr) Nodes.push_back(Child);
      for (int32_t A = 0; A < Node->NumArguments(); ++A)
        if (TQRVExprToken* Child = Node->ArgumentTokens(A)) Nodes.push_back(Child);
    }
    return DumpTokenTree(Copy.get(), false);
  }

  FakeCatalog Catalog;
  TQRVExprValidater Validater{true};
  ValidaterDouble Expr{Catalog, Validater};
};

}  // namespace qrv::test
