// The canonical dump that parser and validator tests compare against.
#include <gtest/gtest.h>

#include "sql/qrvexpr.h"
#include "sql/qrvexpr_testtree.h"

namespace qrv {
namespace {

using namespace qrv::test;

TEST(TokenTreeDump, ShowsPlacesDifferingFieldsAndReferencesByPath) {
  QueryBuilder Q;
  TQRVExprToken* T = Q.AddTable(u"t", u"u");
  // The declaration is not hung into the query, so the parameter reference bound to it prints as
  // "@outside"; KeepOutside owns and frees it.
  TQRVExprToken* Outside = new TQRVExprToken(ttDYNPARAM, toINPUT);
  OwnedTokenTree KeepOutside(Outside);
  TQRVExprToken* Param = At(NewNode(ttDYNPARAMREF), 2, 14, 30);
  Param->SetSourceToken(Outside);
  TQRVExprToken* Column = At(ColumnRef(u"a", T), 2, 7, 23);
  Column->SetParentheses(true);
  Column->SetIgnoreCase(true);
  Q.SetWhere(Binary(toEQ, Column, Param));
  // The query is pinned at its fixed place count, so the dump runs to place [11] and every empty
  // place prints as "=nil".
  Q.Query()->SetNumArguments(QuerySlot::FixedCount);
  const char* Expected =
      "ttQUERY toNONE\n"
      "  [0] ttCLAUSE toNONE\n"
      "  [1] ttCLAUSE toNONE\n"
      "  [2] ttCLAUSE toALL\n"
      "  [3]=nil\n"
      "  [4]=nil\n"
      "  [5]=nil\n"
      "  [6] ttCLAUSE toNONE\n"
      "    [0] ttTABLEREF toNONE Name='t' CorrelationName='u' Position=0\n"
      "      [0]=nil\n"
      "      [1] ttCLAUSE toNONE\n"
      "      [2] ttCLAUSE toNONE\n"
      "  [7] ttCLAUSE toNONE\n"
      "    [0] ttBINARY toEQ\n"
      "      L ttCOLUMNREF toNONE Collation=1048576 Parentheses Line=2 Col=7 ExprPos=23 SourceName='u' "
      "SourceToken=@[6][0] Name='a'\n"
      "      R ttDYNPARAMREF toNONE Line=2 Col=14 ExprPos=30 SourceToken=@outside\n"
      "  [8]=nil\n"
      "  [9]=nil\n"
      "  [10]=nil\n"
      "  [11]=nil\n";
  // Collation comes from SetIgnoreCase, whose flag is a bit of Collation. SourceName is 'u' rather
  // than 't' because ColumnRef qualifies with the correlation name. The fields follow declaration
  // order, and the binding to the table shows as the path @[6][0].
  EXPECT_EQ(Expected, DumpTokenTree(Q.Query()));

  // Without positions grammar tables compare shapes only.
  std::string Shape = DumpTokenTree(Q.Query(), false);
  EXPECT_EQ(std::string::npos, Shape.find("Line="));
  EXPECT_NE(std::string::npos,
            Shape.find("L ttCOLUMNREF toNONE Collation=1048576 Parentheses SourceName='u' SourceToken=@[6][0] Name='a'\n"));
  // A nil root dumps as "nil" plus a newline, so an empty result can be compared as text too.
  EXPECT_EQ("nil\n", DumpTokenTree(nullptr));
  // The NULL literal differs from a new node only in TokenConstant; the Value it may hold is never
  // shown.
  EXPECT_EQ("ttCONST toNONE TokenConstant='NULL'\n", DumpTokenTree(OwnedTokenTree(NullConst()).get()));
}

}  // namespace
}  // namespace qrv
