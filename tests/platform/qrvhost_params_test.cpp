/*
 * Tests the host parameter list and its parameters: lookup by name without regard to case, index
 * and name errors with their messages, copying values by name, removal on Free, and the data type
 * a value gives an untyped parameter. Each test builds its own TParams and compares parameters by
 * address, so it checks identity and not just equal contents.
 */
#include "platform/qrvhost_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"

namespace qrv::host {
namespace {

TEST(HostParams, FindsByNameIgnoringCaseAndRefusesUnknownNames) {
  TParams Params;
  TParam* Id = Params.CreateParam(ftInteger, u"ID", ptInput);
  TParam* Name = Params.CreateParam(ftWideString, u"Name", ptOutput);
  Params.CreateParam(ftUnknown, u"name", ptInput);  // a name used twice: the first one is found
  ASSERT_EQ(Params.Count(), 3);
  // Items returns a reference, so the address proves it is the created parameter itself.
  EXPECT_EQ(&Params.Items(0), Id);
  EXPECT_EQ(Params.FindParam(u"id"), Id);
  EXPECT_EQ(Params.FindParam(u"NAME"), Name);
  EXPECT_EQ(&Params.ParamByName(u"Id"), Id);
  EXPECT_EQ(Params.FindParam(u"Missing"), nullptr);
  EXPECT_EQ(Id->Collection(), &Params);
  EXPECT_EQ(Name->ParamType(), ptOutput);
  EXPECT_EQ(Name->DataType(), ftWideString);
  // ParamByName raises with the name in the message, whereas FindParam answers nullptr.
  try {
    Params.ParamByName(u"Missing");
    FAIL() << "no exception";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Parameter 'Missing' not found");
  }
  // Both sides of the index range raise.
  EXPECT_THROW(Params.Items(3), EListError);
  EXPECT_THROW(Params.Items(-1), EListError);
}

// AssignValues matches names without regard to case. It copies value, data type, size and bound
// state, and keeps the target's own name and parameter type. Targets with no namesake (Other) are
// untouched, and sources with no target (Gone) are not added, so the count stays 4.
TEST(HostParams, AssignValuesCarriesValuesByNameAndLeavesTheOthers) {
  TParams Old;
  Old.CreateParam(ftInteger, u"id", ptInput)->SetValue(Variant::FromInteger(7));
  TParam* OldName = Old.CreateParam(ftFixedChar, u"NAME", ptInput);
  OldName->SetSize(40);
  OldName->SetValue(Variant::FromUnicodeString(u"first"));
  Old.CreateParam(ftString, u"name", ptInput)->SetValue(Variant::FromUnicodeString(u"second"));
  Old.CreateParam(ftString, u"Gone", ptInput)->SetValue(Variant::FromUnicodeString(u"x"));

  TParams New;
  TParam* Id = New.CreateParam(ftUnknown, u"ID", ptOutput);
  TParam* Other = New.CreateParam(ftBoolean, u"Other", ptInput);
  Other->SetValue(Variant::FromBoolean(true));
  TParam* Name1 = New.CreateParam(ftUnknown, u"Name", ptInput);
  TParam* Name2 = New.CreateParam(ftUnknown, u"name", ptInput);
  New.AssignValues(Old);

  EXPECT_EQ(Id->Value(), Variant::FromInteger(7));
  EXPECT_EQ(Id->DataType(), ftInteger);
  EXPECT_TRUE(Id->Bound());
  EXPECT_EQ(Id->ParamType(), ptOutput);  // the kind is the list's own
  EXPECT_EQ(Id->Name(), u"ID");
  EXPECT_EQ(Other->Value(), Variant::FromBoolean(true));
  EXPECT_EQ(Other->DataType(), ftBoolean);
  // Every namesake takes the first source parameter of its name.
  for (TParam* N : {Name1, Name2}) {
    EXPECT_EQ(N->Value(), Variant::FromUnicodeString(u"first"));
    EXPECT_EQ(N->DataType(), ftFixedChar);
    EXPECT_EQ(N->Size(), 40);
    EXPECT_TRUE(N->Bound());
  }
  EXPECT_EQ(New.Count(), 4);

  // An unbound source makes its namesake unbound again.
  TParams Unbound;
  // The unbound source still carries its data type, which Other adopts.
  Unbound.CreateParam(ftInteger, u"Other", ptInput);
  New.AssignValues(Unbound);
  EXPECT_FALSE(Other->Bound());
  EXPECT_TRUE(Other->IsNull());
  EXPECT_EQ(Other->DataType(), ftInteger);
}

TEST(HostParams, AFreedParamLeavesItsList) {
  TParams Params;
  TParam* A = Params.CreateParam(ftInteger, u"A", ptInput);
  TParam* B = Params.CreateParam(ftInteger, u"B", ptInput);
  A->Free();
  ASSERT_EQ(Params.Count(), 1);
  EXPECT_EQ(&Params.Items(0), B);
  EXPECT_EQ(Params.FindParam(u"A"), nullptr);

  // One standing alone is simply deleted; after Clear the list lets go.
  (new TParam())->Free();
  Params.Clear();
  EXPECT_EQ(Params.Count(), 0);
}

// ShortInt, Byte and SmallInt map to ftSmallint, and LongWord widens to ftLargeint. Null and Empty
// bind the parameter but leave ftUnknown. IsNull holds only for those two.
TEST(HostParams, ValueBindsAndTypesAnUntypedParameter) {
  struct Case {
    Variant Value;
    TFieldType Type;
  };
  const std::vector<Case> Cases = {
      {Variant::FromShortInt(-1), ftSmallint},     {Variant::FromByte(1), ftSmallint},
      {Variant::FromSmallInt(1), ftSmallint},      {Variant::FromWord(1), ftWord},
      {Variant::FromInteger(1), ftInteger},        {Variant::FromLongWord(1), ftLargeint},
      {Variant::FromInt64(1), ftLargeint},         {Variant::FromUInt64(1), ftLargeint},
      {Variant::FromSingle(1), ftFloat},           {Variant::FromDouble(1), ftFloat},
      {Variant::FromCurrency(10000), ftCurrency},  {Variant::FromDate(41187.5), ftDateTime},
      {Variant::FromBoolean(true), ftBoolean},     {Variant::FromUnicodeString(u"x"), ftWideString},
      {Variant::FromAnsiString("x"), ftString},    {Variant::FromBytes({1, 2}), ftVarBytes},
      {Variant::Null(), ftUnknown},                {Variant(), ftUnknown},
  };
  for (const Case& C : Cases) {
    TParam P;
    EXPECT_FALSE(P.Bound());
    EXPECT_TRUE(P.IsNull());
    P.SetValue(C.Value);
    EXPECT_TRUE(P.Bound());
    // The kind is streamed so a failing case can be told apart.
    EXPECT_EQ(P.DataType(), C.Type) << int(C.Value.Kind());
    EXPECT_EQ(P.IsNull(), C.Value.IsNullOrEmpty());
  }
  // A type set before stays.
  TParam Typed;
  Typed.SetDataType(ftBCD);
  Typed.SetValue(Variant::FromDouble(1.5));
  EXPECT_EQ(Typed.DataType(), ftBCD);
  // Clear makes the value Null but leaves the parameter bound.
  Typed.Clear();
  EXPECT_TRUE(Typed.IsNull());
  EXPECT_TRUE(Typed.Value().IsNull());
  EXPECT_TRUE(Typed.Bound());
}

// Assign replaces the whole list, so Stale is gone, and assigning the list to itself leaves it
// unchanged. Copies belong to Target. Day is unbound because it was never given a value.
TEST(HostParams, AssignCopiesEverything) {
  TParams Source;
  TParam* S = Source.CreateParam(ftBCD, u"Amount", ptInputOutput);
  S->SetSize(4);
  S->SetValue(Variant::FromCurrency(12345));
  Source.CreateParam(ftDate, u"Day", ptResult);
  TParams Target;
  Target.CreateParam(ftInteger, u"Stale", ptInput);
  Target.Assign(Source);
  Target.Assign(Target);
  ASSERT_EQ(Target.Count(), 2);
  const TParam& A = Target.Items(0);
  EXPECT_EQ(A.Name(), u"Amount");
  EXPECT_EQ(A.ParamType(), ptInputOutput);
  EXPECT_EQ(A.DataType(), ftBCD);
  EXPECT_EQ(A.Size(), 4);
  EXPECT_EQ(A.Value(), Variant::FromCurrency(12345));
  EXPECT_TRUE(A.Bound());
  EXPECT_EQ(A.Collection(), &Target);
  EXPECT_FALSE(Target.Items(1).Bound());
  EXPECT_EQ(Target.Items(1).ParamType(), ptResult);
}

}  // namespace
}  // namespace qrv::host
