// The token node: enumerations, argument places, parent links, type
// setters, Assign, Compare and the memory size.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "sql/qrvcontained.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_testtree.h"

namespace qrv {
namespace {

using namespace qrv::test;

TEST(TokenEnumerations, GroupStartsAndCountsStandWhereTablesExpectThem) {
  struct Case {
    int Ordinal;
    TQRVTokenOperator Operator;
    const char* Name;
  };
  // The pairs pin where groups meet, for example toSUBINTERVAL at 16 directly followed by
  // toABORTED at 17. An operator added or moved inside a group shifts every later ordinal, and one
  // of these checks fails.
  const Case Cases[] = {
      {0, toNONE, "toNONE"},         {16, toSUBINTERVAL, "toSUBINTERVAL"}, {17, toABORTED, "toABORTED"},
      {108, toUDF, "toUDF"},         {109, toUPPER, "toUPPER"},           {110, toBETWEEN, "toBETWEEN"},
      {121, toNOTLIKE, "toNOTLIKE"}, {122, toALL, "toALL"},               {142, toUNCORRELATED, "toUNCORRELATED"},
      {143, toAFTERALL, "toAFTERALL"}, {181, toUNIQUE, "toUNIQUE"},       {182, toABORT, "toABORT"},
      {214, toWHILE, "toWHILE"},     {215, toALTER, "toALTER"},           {256, toVERIFYTABLE, "toVERIFYTABLE"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(C.Ordinal, static_cast<int>(C.Operator)) << C.Name;
    EXPECT_EQ(C.Name, TokenOperatorName(C.Operator));
  }
  // Each count is one past the last value: toVERIFYTABLE is 256 and the count is 257, ttWORDGEN is
  // 60 and the count is 61.
  EXPECT_EQ(257, TokenOperatorCount);
  EXPECT_EQ(61, TokenTypeCount);
  EXPECT_EQ(60, static_cast<int>(ttWORDGEN));
  EXPECT_EQ(39, static_cast<int>(ttQUERY));
  // The token type fits in one byte. The operator needs two because its values go past 255.
  EXPECT_EQ(1u, sizeof(TQRVTokenType));
  EXPECT_EQ(2u, sizeof(TQRVTokenOperator));
  // A value outside the enumeration prints as "to?" followed by its number.
  EXPECT_EQ("to?300", TokenOperatorName(static_cast<TQRVTokenOperator>(300)));
}

// Position starts at -1, not 0. The dump only shows fields that differ from a new node's, so a
// FROM item at place 0 still shows Position=0.
TEST(TokenNode, NewNodeHasDefaultsOnlyAndPositionMinusOne) {
  TQRVExprToken T;
  EXPECT_EQ(-1, T.Position());
  EXPECT_EQ(0, T.NumArguments());
  // No place storage exists until the first argument is added.
  EXPECT_EQ(0, T.ArgumentTokensCapacity());
  EXPECT_EQ(nullptr, T.Value());
  EXPECT_EQ("ttNONE toNONE\n", DumpTokenTree(&T));
}

TEST(TokenNode, SettersMakeTheNodeItsChildrensParent) {
  OwnedTokenTree Root(new TQRVExprToken(ttBINARY, toADD));
  auto* Left = new TQRVExprToken;
  auto* Right = new TQRVExprToken;
  Root->SetLeftToken(Left);
  Root->SetRightToken(Right);
  EXPECT_EQ(Root.get(), Left->UpperToken());
  EXPECT_EQ(Root.get(), Right->UpperToken());

  OwnedTokenTree Call(FuncRef(toCOALESCE, {}));
  auto* A = new TQRVExprToken;
  auto* B = new TQRVExprToken;
  auto* C = new TQRVExprToken;
  Call->AddArgument(A);
  // AddArgument(nullptr) reserves place 1 for SetArgument. InsertArgument at 0 then shifts A and B
  // right, which gives the order C, A, B.
  Call->AddArgument(nullptr);
  Call->SetArgument(1, B);
  Call->InsertArgument(0, C);
  ASSERT_EQ(3, Call->NumArguments());
  EXPECT_EQ(C, Call->ArgumentTokens(0));
  EXPECT_EQ(A, Call->ArgumentTokens(1));
  EXPECT_EQ(B, Call->ArgumentTokens(2));
  for (TQRVExprToken* T : {A, B, C}) EXPECT_EQ(Call.get(), T->UpperToken());
  // The dump reports any child whose parent link is wrong.
  EXPECT_EQ(std::string::npos, DumpTokenTree(Call.get()).find("!UpperToken"));
  // The parent link is broken by hand to prove the dump flags it.
  B->SetUpperToken(nullptr);
  EXPECT_NE(std::string::npos, DumpTokenTree(Call.get()).find("[2] ttNONE toNONE !UpperToken"));
}

TEST(TokenNode, ArgumentCapacityGrowsInStepsOfEightAndKeepsPlaces) {
  OwnedTokenTree T(new TQRVExprToken(ttFUNCREF, toCOALESCE));
  // Eight arguments fill the first block exactly; the ninth forces the next block.
  for (int I = 0; I < 8; ++I) T->AddArgument(IntConst(I));
  EXPECT_EQ(8, T->ArgumentTokensCapacity());
  T->AddArgument(IntConst(8));
  EXPECT_EQ(16, T->ArgumentTokensCapacity());
  EXPECT_EQ(9, T->NumArguments());
  for (int I = 0; I < 9; ++I) EXPECT_EQ(std::u16string(1, static_cast<char16_t>(u'0' + I)), T->ArgumentTokens(I)->TokenConstant());

  // A count set directly rounds the capacity up; new places are nil.
  T->SetNumArguments(17);
  // 17 rounds up to the next multiple of eight, which is 24.
  EXPECT_EQ(24, T->ArgumentTokensCapacity());
  for (int I = 9; I < 17; ++I) EXPECT_EQ(nullptr, T->ArgumentTokens(I));
  // Reading a place outside 0..count-1 gives nil. Writing one throws (see below).
  EXPECT_EQ(nullptr, T->ArgumentTokens(17));
  EXPECT_EQ(nullptr, T->ArgumentTokens(-1));
  T->SetNumArguments(9);
  // Shrinking the count keeps the capacity.
  EXPECT_EQ(24, T->ArgumentTokensCapacity());
}

TEST(TokenNode, DeleteArgumentKeepsTheRemovedNodeAlive) {
  OwnedTokenTree T(FuncRef(toCOALESCE, {IntConst(1), IntConst(2), IntConst(3)}));
  TQRVExprToken* Middle = T->ArgumentTokens(1);
  // DeleteArgument unlinks the node and shifts later places left, but does not free it. The caller
  // must take it over, as Removed does, or it is leaked.
  T->DeleteArgument(1);
  OwnedTokenTree Removed(Middle);  // the caller took it over
  EXPECT_EQ(2, T->NumArguments());
  EXPECT_EQ(u"3", T->ArgumentTokens(1)->TokenConstant());
  EXPECT_EQ(u"2", Removed->TokenConstant());

  TQRVExprToken* Last = T->ArgumentTokens(1);
  T->DeleteArgument(1);
  OwnedTokenTree RemovedLast(Last);
  EXPECT_EQ(1, T->NumArguments());
  // The freed place is nil again, also when the count grows back over it.
  T->SetNumArguments(3);
  // Place 1 held the node "3" before it was deleted. Growing the count back must not bring that
  // pointer back.
  EXPECT_EQ(nullptr, T->ArgumentTokens(1));
  EXPECT_EQ(u"3", RemovedLast->TokenConstant());
}

TEST(TokenNode, PlacesOutsideTheArgumentsAreRefused) {
  OwnedTokenTree T(FuncRef(toCOALESCE, {IntConst(1)}));
  auto* Stray = IntConst(2);
  OwnedTokenTree Keep(Stray);
  // Place 1 is past the end of a one-argument node. Each refused call leaves the count and the
  // stray node's parent untouched.
  EXPECT_THROW(T->SetArgument(1, Stray), Exception);
  EXPECT_THROW(T->InsertArgument(2, Stray), Exception);
  EXPECT_THROW(T->DeleteArgument(1), Exception);
  EXPECT_THROW(T->DeleteArgument(-1), Exception);
  EXPECT_THROW(T->SetNumArguments(-1), Exception);
  EXPECT_EQ(1, T->NumArguments());
  // Stray was never adopted, so Keep still frees it alone.
  EXPECT_EQ(nullptr, Stray->UpperToken());
}

TEST(TokenNode, TypeSettersKeepTheTypeConsistent) {
  TQRVExprToken T;
  // Type 1 allows a length; switching to type 6 (Integer) drops it to 0.
  T.SetDataType(1);
  T.SetLength(20);
  T.SetCollation(TokenIgnoreCaseBit | 1033);
  EXPECT_EQ(20, T.Length());
  // A new data type resets what it does not allow.
  T.SetDataType(6);
  EXPECT_EQ(0, T.Length());
  T.SetDataType(9);
  T.SetScale(2);
  EXPECT_EQ(2, T.Scale());
  // For type 9 a scale of 7 is not kept; whatever the rules leave is at most 4.
  T.SetScale(7);  // more places than a decimal has are refused by the type rules
  EXPECT_LE(T.Scale(), 4);

  TQRVExprToken Flags;
  Flags.SetIgnoreAccent(true);
  Flags.SetIgnoreWidth(true);
  // Each Ignore flag is its own bit of Collation. Setting or clearing one leaves the others as
  // they were.
  EXPECT_EQ(TokenIgnoreAccentBit | TokenIgnoreWidthBit, Flags.Collation());
  EXPECT_FALSE(Flags.IgnoreCase());
  EXPECT_FALSE(Flags.IgnoreKana());
  Flags.SetIgnoreAccent(false);
  Flags.SetIgnoreCase(true);
  Flags.SetIgnoreKana(true);
  EXPECT_EQ(TokenIgnoreCaseBit | TokenIgnoreKanaBit | TokenIgnoreWidthBit, Flags.Collation());
}

TEST(TokenNode, AssignTypeGivesVaryingParametersAnyLengthAndAdjustCharTypeVaries) {
  TQRVExprToken Column;
  Column.SetDataType(1);
  Column.SetLength(30);
  Column.SetCollation(1031);

  TQRVExprToken Param(ttDYNPARAM, toINPUT);
  // A dynamic parameter takes the column's type and collation but length 0, so it accepts any
  // length. A column reference (Other) keeps 30.
  Param.AssignType(&Column);
  EXPECT_EQ(1, Param.DataType());
  EXPECT_EQ(0, Param.Length());
  EXPECT_EQ(1031, Param.Collation());

  TQRVExprToken Other(ttCOLUMNREF, toNONE);
  Other.AssignType(&Column);
  EXPECT_EQ(30, Other.Length());

  Column.SetSubType(130);  // fixed CHAR
  // With the fixed subtype the parameter keeps length 30. AdjustCharType then turns it into the
  // varying subtype 0 without losing that length.
  Param.AssignType(&Column);
  EXPECT_EQ(30, Param.Length());
  Param.AdjustCharType();
  EXPECT_EQ(0, Param.SubType());
  EXPECT_EQ(30, Param.Length());
}

TEST(TokenNode, NullConstantIsTheUntypedNullLiteralOnly) {
  OwnedTokenTree Null(NullConst());
  EXPECT_TRUE(Null->NullConstant());
  // NullConstant matches the NULL literal in any case. A text constant 'NULL' and a column named
  // NULL are not the literal.
  Null->SetTokenConstant(u"null");
  EXPECT_TRUE(Null->NullConstant());
  OwnedTokenTree Text(TextConst(u"NULL"));
  EXPECT_FALSE(Text->NullConstant());
  OwnedTokenTree Column(ColumnRef(u"NULL"));
  EXPECT_FALSE(Column->NullConstant());
}

TEST(TokenNode, CompareIgnoresCaseOfNamesAndOfConstantsWhenAsked) {
  struct Case {
    const char* Name;
    TQRVExprToken* A;
    TQRVExprToken* B;
    bool WithConstant;
    bool WithoutConstant;
  };
  // Builds an unbound column reference with only its source name set, for comparing qualified
  // names.
  auto Named = [](std::u16string_view Name, std::u16string_view Source) {
    TQRVExprToken* T = ColumnRef(Name);
    T->SetSourceName(Source);
    return T;
  };
  // The first flag compares constants and the second ignores them. That is why 1 and 2 differ only
  // when constants count. Text '1' and integer 1 still differ without constants, because their
  // data types (1 and 6) differ.
  Case Cases[] = {
      {"text constants differing in case", TextConst(u"abc"), TextConst(u"ABC"), true, true},
      {"integer constants 1 and 2", IntConst(1), IntConst(2), false, true},
      {"constant with trailing blanks", TextConst(u"abc  "), TextConst(u"abc"), true, true},
      {"names ignoring case and trailing blanks", Named(u"Col ", u"t"), Named(u"COL", u"T  "), true, true},
      {"different names", Named(u"a", u"t"), Named(u"b", u"t"), false, false},
      {"different kinds", ColumnRef(u"a"), new TQRVExprToken(ttVARIABLEREF, toNONE), false, false},
      {"text and integer constant", TextConst(u"1"), IntConst(1), false, false},
  };
  for (Case& C : Cases) {
    // A and B take over the case's nodes, so each pair is freed at the end of its iteration.
    OwnedTokenTree A(C.A), B(C.B);
    EXPECT_EQ(C.WithConstant, A->Compare(B.get(), true)) << C.Name;
    EXPECT_EQ(C.WithoutConstant, A->Compare(B.get(), false)) << C.Name;
  }

  // Each compared field on its own makes a difference.
  using TSet = void (*)(TQRVExprToken&);
  // Each lambda changes one field of B only, so each case proves that field alone breaks equality
  // even with constants ignored.
  const TSet Changes[] = {
      [](TQRVExprToken& T) { T.SetTokenOperator(toNOT); },   [](TQRVExprToken& T) { T.SetTokenID(1); },
      [](TQRVExprToken& T) { T.SetDataType(7); },            [](TQRVExprToken& T) { T.SetCollation(1033); },
      [](TQRVExprToken& T) { T.SetPartialLength(2); },       [](TQRVExprToken& T) { T.SetDatabaseName(u"d"); },
      [](TQRVExprToken& T) { T.SetCorrelationName(u"c"); },
  };
  for (TSet Change : Changes) {
    TQRVExprToken A(ttCOLUMNREF, toNONE), B(ttCOLUMNREF, toNONE);
    Change(B);
    EXPECT_FALSE(A.Compare(&B, false));
  }
}

TEST(TokenNode, AssignCopiesFieldsAndSharesChildrenOnlyWithReferences) {
  OwnedTokenTree Source(Binary(toEQ, ColumnRef(u"a"), IntConst(1)));
  TQRVExprToken Outside(ttTABLEREF, toNONE);
  Source->SetSourceToken(&Outside);
  Source->SetName(u"n");
  Source->SetLine(3);
  Source->SetPosition(4);
  Source->SetHidden(true);
  // A value above 2^32 checks that OptimizeCost is copied at full 64-bit width.
  Source->SetOptimizeCost(int64_t{1} << 40);
  // Two nil places: Assign copies the count but not what the places hold.
  Source->SetNumArguments(2);

  TQRVExprToken Plain;
  Plain.Assign(Source.get(), false);
  EXPECT_EQ(nullptr, Plain.LeftToken());
  EXPECT_EQ(nullptr, Plain.RightToken());
  EXPECT_EQ(2, Plain.NumArguments());
  // AssignedToken records where a copy came from; tree copies rely on it to map originals to
  // copies.
  EXPECT_EQ(Source.get(), Plain.AssignedToken());
  EXPECT_EQ(&Outside, Plain.SourceToken());
  EXPECT_TRUE(Plain.Compare(Source.get(), true));
  // The first dump lines are equal, so every shown field of the node itself was copied; only links
  // to children differ.
  EXPECT_EQ(DumpTokenTree(&Plain).substr(0, DumpTokenTree(&Plain).find('\n')),
            DumpTokenTree(Source.get()).substr(0, DumpTokenTree(Source.get()).find('\n')));

  // With references the children are shared and name the new node as their
  // parent; the tree has one owner again once the copy lets go of them.
  TQRVExprToken Shared;
  // With references, both nodes point at the same children, and each child's UpperToken is moved
  // to the copy.
  Shared.Assign(Source.get(), true);
  EXPECT_EQ(Source->LeftToken(), Shared.LeftToken());
  EXPECT_EQ(&Shared, Source->LeftToken()->UpperToken());
  // Clearing both sides gives the children back to Source as their single owner before Shared is
  // destroyed.
  Shared.SetLeftToken(nullptr);
  Shared.SetRightToken(nullptr);
}

TEST(TokenNode, MemorySizeCountsTextsChildrenPlacesAndContainedValue) {
  TQRVExprToken Bare;
  // A bare node counts only its own object size.
  const int64_t Node = Bare.MemorySize();
  EXPECT_EQ(static_cast<int64_t>(sizeof(TQRVExprToken)), Node);

  OwnedTokenTree T(new TQRVExprToken);
  T->SetName(u"abc");
  T->SetCorrelationDescription(u"xy");
  // Text counts two bytes per char16_t: "abc" plus "xy" is 5 characters, 10 bytes.
  EXPECT_EQ(Node + 10, T->MemorySize());

  T->SetLeftToken(new TQRVExprToken);
  T->AddArgument(nullptr);
  T->AddArgument(IntConst(12));
  const int64_t Places = 8 * static_cast<int64_t>(sizeof(TQRVExprToken*));
  // The total is the texts (10), the left child (Node), eight pointer places (the capacity after
  // the first AddArgument, nil place included), and IntConst(12) as Node plus 4 bytes for its
  // two-character text.
  EXPECT_EQ(Node + 10 + Node + Places + (Node + 4), T->MemorySize());

  auto Value = Create<TQRVContainedValue>(csUnicode);
  Value->SetDataType(1);
  Value->SetAsString(u"a text long enough to need storage");
  TQRVContainedValue* Held = Value.get();
  // The value must report storage of its own, or the checks below could not tell counted from
  // uncounted.
  ASSERT_GT(Held->MemorySize(), 0);
  const int64_t Before = T->MemorySize();
  T->SetValue(std::move(Value));
  // A held value adds exactly its own MemorySize. ReleaseValue hands back the same object and
  // takes its size off again.
  EXPECT_EQ(Before + Held->MemorySize(), T->MemorySize());
  std::unique_ptr<TQRVValue> Back = T->ReleaseValue();
  EXPECT_EQ(Held, Back.get());
  EXPECT_EQ(Before, T->MemorySize());
}

}  // namespace
}  // namespace qrv
