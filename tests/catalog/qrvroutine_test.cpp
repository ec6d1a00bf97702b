/*
 * Tests procedures and functions in the catalog, built on CatalogRootFixture's Config, Catalog,
 * Default schema and its AddFunction and AddProcedure helpers. The tests cover counting
 * parameters, building parameters, result and module from a parsed header's token tree, lock
 * offsets and ranges, grants, loading an old record layout, comparing bodies, generating CREATE,
 * DROP and ALTER text, recording called routines, renaming, tracking the version, and opening and
 * closing an external module. The fixture's helpers set routines up directly, so each test can
 * reach the state it checks without running SQL.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_root_test_util.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvuser.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvtestmodules.h"
#include "sql/qrvexpr.h"

namespace qrv {
namespace {

using test::CatalogRootFixture;
using test::ExpectEngineError;

// Helpers that fill in routines and token trees by hand, so no parser is needed for each case.
class Routines : public CatalogRootFixture {
 protected:
  // Takes a fresh object from the routine's parameter list and fills it while the unique_ptr still
  // owns it. Add then takes ownership, and the pointer Add returns is the stored parameter. Length
  // defaults to 0 for types the tests give no length.
  static TQRVRoutineParam* AddParam(TQRVRoutine& Routine, std::u16string_view Name, int32_t Kind, int32_t DataType,
                                    int32_t Length = 0) {
    std::unique_ptr<TQRVConfigObject> Obj = Routine.Params().GetNewObject();
    auto* Param = static_cast<TQRVRoutineParam*>(Obj.get());
    Param->SetName(Name);
    Param->SetParamType(Kind);
    Param->SetDataType(DataType);
    Param->SetLength(Length);
    return static_cast<TQRVRoutineParam*>(Routine.Params().Add(std::move(Obj)));
  }

  // The result lives in ResultParam and not in Params(), so it never counts toward the parameter
  // counts or Params().Count().
  static void SetResult(TQRVRoutine& Routine, int32_t DataType) {
    Routine.ResultParam().SetParamType(rpResult);
    Routine.ResultParam().SetName(u"Result");
    Routine.ResultParam().SetDataType(DataType);
  }

  // A node the test frees with FreeTokenTree.
  static TQRVExprToken* Node(TQRVTokenType Type, TQRVTokenOperator Operator, std::u16string_view Name = {},
                             int32_t DataType = 0, int32_t Length = 0) {
    // Allocated raw; a node belongs to whichever parent AddArgument puts it under, and only the
    // root is freed with FreeTokenTree.
    auto* Token = new TQRVExprToken(Type, Operator);
    Token->SetName(Name);
    Token->SetDataType(DataType);
    Token->SetLength(Length);
    return Token;
  }
};

// A and C take input and B and C give output, so inout C counts on both sides: 2 inputs, 2 outputs
// and 3 parameters, while the result set by SetResult counts nowhere.
TEST_F(Routines, ParameterCountsSeeInoutOnBothSidesAndNeverTheResult) {
  TQRVFunction* F = AddFunction(u"F");
  AddParam(*F, u"A", rpInput, 6);
  AddParam(*F, u"B", rpOutput, 6);
  AddParam(*F, u"C", rpInputOutput, 6);
  SetResult(*F, 6);
  EXPECT_EQ(F->NumInputParams(), 2);
  EXPECT_EQ(F->NumOutputParams(), 2);
  EXPECT_EQ(F->Params().Count(), 3);
}

TEST_F(Routines, HeaderTokensBuildParametersResultAndModule) {
  TQRVProcedure* P = AddProcedure(u"P");
  // The build methods read the header by argument position. Argument 0 is the parameter list, 1 is
  // left empty here, 2 is the RETURNS clause holding a datatype node, and 4 (used further down)
  // names an external module.
  TQRVExprToken* Header = Node(ttDYNSTATEMENT, toCREATE);
  TQRVExprToken* List = Node(ttCLAUSE, toNONE);
  List->AddArgument(Node(ttPARAM, toINPUT, u"A", 6));
  TQRVExprToken* Out = Node(ttPARAM, toOUTPUT, u"B", 1, 20);
  // B's argument 0 stays empty; argument 1 is the constant whose text becomes the description
  // checked later.
  Out->AddArgument(nullptr);
  TQRVExprToken* Description = Node(ttCONST, toNONE);
  Description->SetTokenConstant(u"The name");
  Out->AddArgument(Description);
  List->AddArgument(Out);
  List->AddArgument(Node(ttPARAM, toINPUTOUTPUT, u"C", 9));
  // A parameter token with no direction operator gives a parameter of kind rpNone, as the expected
  // D shows.
  List->AddArgument(Node(ttPARAM, toNONE, u"D", 6));
  Header->AddArgument(List);
  Header->AddArgument(nullptr);
  TQRVExprToken* Returns = Node(ttCLAUSE, toNONE);
  Returns->AddArgument(Node(ttDATATYPE, toNONE, {}, 7));
  Header->AddArgument(Returns);

  P->BuildParams(Header);
  P->BuildResultParam(Header);
  // With no external-name clause in the header, BuildModule leaves the routine implemented in SQL
  // (riSQL).
  P->BuildModule(Header);
  // ASSERT rather than EXPECT, so the loop below never indexes past a short list.
  ASSERT_EQ(P->Params().Count(), 4);
  struct TExpected {
    const char16_t* Name;
    int32_t Kind, DataType, Length;
  };
  const TExpected Expected[] = {{u"A", rpInput, 6, 0}, {u"B", rpOutput, 1, 20}, {u"C", rpInputOutput, 9, 0},
                                {u"D", rpNone, 6, 0}};
  for (int32_t I = 0; I < 4; ++I) {
    TQRVRoutineParam* Param = P->Params().GetParam(I);
    EXPECT_EQ(Param->Name(), Expected[I].Name);
    EXPECT_EQ(Param->ParamType(), Expected[I].Kind) << I;
    EXPECT_EQ(Param->DataType(), Expected[I].DataType) << I;
    EXPECT_EQ(Param->Length(), Expected[I].Length) << I;
  }
  EXPECT_EQ(P->Params().GetParam(1)->Description(), u"The name");
  EXPECT_EQ(P->ResultParam().ParamType(), rpResult);
  EXPECT_EQ(P->ResultParam().Name(), u"Result");
  EXPECT_EQ(P->ResultParam().DataType(), 7);
  EXPECT_EQ(P->ImplementationType(), riSQL);

  // Without RETURNS the result is cleared; a rebuild replaces the list.
  FreeTokenTree(Header);
  // An ALTER header whose only argument, the parameter list, is empty. The rebuild replaces the
  // old four parameters with none, and the missing RETURNS resets the result to kind rpNone with
  // an empty name and type 0.
  Header = Node(ttDYNSTATEMENT, toALTER);
  Header->AddArgument(nullptr);
  P->BuildParams(Header);
  P->BuildResultParam(Header);
  EXPECT_EQ(P->Params().Count(), 0);
  EXPECT_EQ(P->ResultParam().ParamType(), rpNone);
  EXPECT_EQ(P->ResultParam().Name(), u"");
  EXPECT_EQ(P->ResultParam().DataType(), 0);

  // EXTERNAL NAME names a configuration module.
  for (int32_t I = 0; I < 4; ++I) Header->AddArgument(nullptr);
  // The four nulls added above give the header five arguments, so index 4 exists for SetArgument.
  Header->SetArgument(4, Node(ttCLAUSE, toNONE, u"Tools"));
  // The module is looked up by the clause node's name; the configuration has no modules yet, so
  // error 401.
  ExpectEngineError([&] { P->BuildModule(Header); }, 401, u"The module Tools does not exist");
  // The module must be a library of external routines.
  TQRVModule* Other = test::AddTestModule(Config, u"TOOLS", test::TestModulePath("filter_u"));
  ExpectEngineError([&] { P->BuildModule(Header); }, 202,
                    u"An error occurred with the module TOOLS (The module is not a External Routines module)");
  // Pointing the same module object at the routines library is enough for BuildModule to accept
  // it.
  Other->SetPath(platform::Utf8ToUtf16(test::TestModulePath("routines_u")));
  P->BuildModule(Header);
  EXPECT_EQ(P->ImplementationType(), riExternal);
  EXPECT_EQ(P->ModuleName(), u"TOOLS");
  EXPECT_EQ(P->Module(), Config.Modules().GetModule(0));
  FreeTokenTree(Header);
}

TEST_F(Routines, LockRangeFollowsTheSlotForSharedAndExclusiveLocksOnly) {
  TQRVProcedure* P = AddProcedure(u"P", 1);
  EXPECT_EQ(P->GetLockOffset(ltShared), 33570817);
  EXPECT_EQ(P->GetLockRange(ltShared), 4096);
  EXPECT_EQ(P->GetLockOffset(ltExclusive), 33570817);
  for (TQRVLockType Kind : {ltRead, ltWrite, ltTransaction, ltNone}) {
    EXPECT_EQ(P->GetLockOffset(Kind), 0) << Kind;
    EXPECT_EQ(P->GetLockRange(Kind), 0) << Kind;
  }
  // SetLockSlot takes 4096 in memory; only loading checks the slot's bounds (see the 4097 case
  // below).
  P->SetLockSlot(4096);
  EXPECT_EQ(P->GetLockOffset(ltShared), 33566721 + 4096 * 4096);
}

// Whether all or restricted privileges are granted, each grant adds one execute privilege: the
// public role first, then the admin role.
TEST_F(Routines, BothGrantSetsAreExecuteOnly) {
  TQRVFunction* F = AddFunction(u"F");
  F->GrantAllPrivileges(Config.SystemUser(), Config.PublicRole());
  F->GrantRestrictedPrivileges(Config.SystemUser(), Config.AdminRole());
  ASSERT_EQ(F->Privileges().Count(), 2);
  EXPECT_EQ(F->Privileges().GetPrivilege(0)->Number(), PrivilegeExecute);
  EXPECT_EQ(F->Privileges().GetPrivilege(1)->Number(), PrivilegeExecute);
  EXPECT_EQ(F->TypeName(), u"function");
  EXPECT_EQ(AddProcedure(u"P")->TypeName(), u"procedure");
}

TEST_F(Routines, ARecordOfVersion203HasNoRoutineVersionAndKeepsTheConstructionOne) {
  // Raw 20300 stands for 2.03, just as raw 12500 prints as VERSION 1.25 further down.
  Catalog.SetVersion(Currency::FromRaw(20300));
  // The 2.03 record: base, owner name and privileges (no attributes and
  // no user version yet), then the routine's fields without its version.
  TQRVMemoryStream Stream(0);
  Stream.WriteInteger(1);
  // ID 40 and name Old come first; the owner name System and a privilege count of 0 follow the two
  // booleans.
  Stream.WriteInteger(40);
  Stream.WriteString(u"Old");
  Stream.WriteString(u"");
  Stream.WriteBoolean(false);
  Stream.WriteBoolean(false);
  Stream.WriteString(u"System");
  Stream.WriteInteger(0);
  // Then come the routine's fields: the implementation, security type 2, the definition text and
  // an empty module name, with no routine version among them.
  Stream.WriteInteger(riSQL);
  Stream.WriteInteger(2);
  Stream.WriteString(u"PROCEDURE Old() BEGIN END");
  Stream.WriteString(u"");
  Stream.WriteInteger(0);
  Stream.WriteInteger(0);
  Stream.WriteString(u"");
  Stream.WriteString(u"");
  Stream.WriteBoolean(false);
  Stream.WriteBoolean(false);
  for (int32_t I = 0; I < 7; ++I) Stream.WriteInteger(0);
  // The last integer becomes the lock slot, 7.
  Stream.WriteInteger(7);
  Stream.SetPosition(0);

  // The check at the end, that the position equals the size, shows the loader read every field and
  // nothing past the body.
  Default().Procedures().Load(Stream);
  ASSERT_EQ(Default().Procedures().Count(), 1);
  TQRVProcedure* P = Default().Procedures().GetProcedure(0);
  EXPECT_EQ(P->ID(), 40);
  EXPECT_EQ(P->Name(), u"Old");
  EXPECT_EQ(P->SecurityType(), 2);
  EXPECT_EQ(P->Definition().Expression(), u"PROCEDURE Old() BEGIN END");
  EXPECT_EQ(P->LockSlot(), 7);
  // With no version in the record, the routine keeps the one it took from the catalog's 2.03 when
  // it was constructed.
  EXPECT_EQ(P->RoutineVersion(), Currency::FromRaw(20300));
  EXPECT_EQ(Stream.Position(), Stream.Size());
}

TEST_F(Routines, ALoadedLockSlotOutsideTheTableIsAMetadataError) {
  TQRVProcedure* P = AddProcedure(u"P", 1);
  // Slot 4097 is stored as is and saved; only the other catalog's Load refuses it, as metadata
  // error 100 naming the procedure and its schema.
  P->SetLockSlot(4097);
  auto Stream = SaveCatalog(Catalog);
  TQRVCatalog Other(&Config);
  ExpectEngineError([&] { Other.Load(*Stream); }, 100,
                    u"There is an error in the metadata for the procedure P in the schema Default (The lock slot "
                    u"4097 is invalid)");
}

// Compare ignores case in the name (B is renamed a) and compares bodies from their first BEGIN,
// ignoring case and trailing spaces and line breaks. Only RETURN 1 against RETURN 2 makes them
// differ.
TEST_F(Routines, BodiesCompareFromTheirFirstBeginIgnoringCase) {
  TQRVFunction* A = AddFunction(u"A", 1, u"FUNCTION A() RETURNS INTEGER BEGIN RETURN 1; END");
  TQRVFunction* B = AddFunction(u"B", 2, u"function b ( ) returns integer\r\nbegin return 1; end  \r\n");
  B->SetName(u"a");
  EXPECT_TRUE(A->Compare(*B, false));
  B->Definition().SetExpression(u"FUNCTION A() RETURNS INTEGER BEGIN RETURN 2; END");
  EXPECT_FALSE(A->Compare(*B, false));

  struct TCase {
    const char16_t* Text;
    const char16_t* Body;
  };
  // The first BEGIN counts only outside comments and string literals and as a whole word, so
  // BEGINNER is skipped. Text with no BEGIN comes back whole, with its trailing whitespace
  // trimmed.
  for (const TCase& C : {TCase{u"PROCEDURE P() BEGIN END", u"BEGIN END"},
                         TCase{u"PROCEDURE P() /* BEGIN */ -- BEGIN\r\n 'BEGIN' begin END\r\n", u"begin END"},
                         TCase{u"no body at all\r\n\r\n  ", u"no body at all"},
                         TCase{u"PROCEDURE BEGINNER() Begin x END", u"Begin x END"}}) {
    A->Definition().SetExpression(C.Text);
    EXPECT_EQ(A->GetBodySQL(), C.Body);
  }

  // External routines compare by module name.
  A->SetImplementationType(riExternal);
  B->SetImplementationType(riExternal);
  B->Definition().SetExpression(A->Definition().Expression());
  A->SetModuleName(u"Tools");
  B->SetModuleName(u"TOOLS");
  EXPECT_TRUE(A->Compare(*B, false));
  B->SetModuleName(u"Other");
  EXPECT_FALSE(A->Compare(*B, false));
}

TEST_F(Routines, CreateDropAndAlterTexts) {
  // Supplies ANSI wherever the create text needs a collation name for a character parameter.
  Config.SetOnGetInformationCollationName([](int32_t, std::u16string& Name) { Name = u"ANSI"; });
  TQRVFunction* F = AddFunction(u"Twice", 0,
                                u"FUNCTION \"Twice\" (IN \"A\" INTEGER) RETURNS INTEGER\r\nBEGIN\r\n  RETURN A * 2;\r\n"
                                u"END\r\n  ");
  AddParam(*F, u"A", rpInput, 6);
  SetResult(*F, 6);
  // The header is split so RETURNS starts its own line, and the trailing spaces after END are
  // dropped. With no user version set, VERSION 1.00 is written.
  EXPECT_EQ(F->GetCreateSQL(false, false),
            u"CREATE FUNCTION \"Twice\" (IN \"A\" INTEGER)\r\nRETURNS INTEGER\r\nBEGIN\r\n  RETURN A * 2;\r\nEND"
            u"\r\nVERSION 1.00");
  EXPECT_EQ(F->GetDropSQL(false, false), u"DROP FUNCTION \"Twice\"");
  TQRVProcedure* P = AddProcedure(u"P", 0, u"PROCEDURE P(OUT S VARCHAR(20)) BEGIN END");
  // The definition declares only S, yet N appears in the create text below, so the parameter list
  // is generated from Params() while only the body comes from the text.
  TQRVRoutineParam* S = AddParam(*P, u"S", rpOutput, 1, 20);
  // The trailing spaces are trimmed and the quote doubled in the output: 'It''s'.
  S->SetDescription(u"It's  ");
  TQRVRoutineParam* N = AddParam(*P, u"N", rpInputOutput, 9);
  // Type 9 with scale 2 is written as DECIMAL(19,2).
  N->SetScale(2);
  P->SetDescription(u"Loads");
  P->SetAttributes(u"a=1");
  P->SetUserVersion(Currency::FromRaw(12500));
  // After the body come DESCRIPTION, VERSION 1.25 (raw 12500) and ATTRIBUTES, in that order.
  EXPECT_EQ(P->GetCreateSQL(false, false),
            u"CREATE PROCEDURE \"P\" (OUT \"S\" VARCHAR(20) COLLATE \"ANSI\" DESCRIPTION 'It''s', INOUT \"N\" "
            u"DECIMAL(19,2))\r\nBEGIN END\r\nDESCRIPTION 'Loads'\r\nVERSION 1.25\r\nATTRIBUTES 'a=1'");
  EXPECT_EQ(P->GetDropSQL(false, false), u"DROP PROCEDURE \"P\"");

  // External routines name their module instead of a body.
  P->SetImplementationType(riExternal);
  P->SetModuleName(u"Tools");
  // Without CREATE, and with EXTERNAL NAME in place of the body; description, version and
  // attributes are not part of this text.
  EXPECT_EQ(P->BuildRoutineSQL(false),
            u"PROCEDURE \"P\" (OUT \"S\" VARCHAR(20) COLLATE \"ANSI\" DESCRIPTION 'It''s', INOUT \"N\" "
            u"DECIMAL(19,2))\r\nEXTERNAL NAME \"Tools\"");

  // An alteration names only what differs, from the other routine.
  auto Copy = Default().Functions().GetNewObject();
  // Assign makes G match F, so the first alteration below finds nothing to change and its text is
  // empty.
  auto* G = static_cast<TQRVFunction*>(Copy.get());
  G->Assign(*F, false);
  F->BuildAlterSQL(atAlter, G, u';');
  EXPECT_EQ(F->GetAlterSQL(), u"");
  G->SetDescription(u"Doubles");
  G->SetUserVersion(Currency::FromRaw(20000));
  // The alteration keeps F's header and body and adds only the clauses where G differs: its
  // description and VERSION 2.00.
  F->BuildAlterSQL(atAlter, G, u';');
  EXPECT_EQ(F->GetAlterSQL(),
            u"ALTER FUNCTION \"Twice\" (IN \"A\" INTEGER)\r\nRETURNS INTEGER\r\nBEGIN\r\n  RETURN A * 2;\r\nEND\r\n"
            u"DESCRIPTION 'Doubles'\r\nVERSION 2.00");
  // Drop and create ignore the other routine; the create alteration is exactly GetCreateSQL's
  // text.
  F->BuildAlterSQL(atDrop, nullptr, u';');
  EXPECT_EQ(F->GetAlterSQL(), u"DROP FUNCTION \"Twice\"");
  F->BuildAlterSQL(atCreate, nullptr, u';');
  EXPECT_EQ(F->GetAlterSQL(), F->GetCreateSQL(false, false));
}

// Function tokens marked toUDF resolve by name, ignoring case (TWICE, half). The unmarked built-in
// token is skipped and Half, found twice, is kept once. The list reads Twice then Half even though
// Half was found first. A procedure's call to itself is never recorded, and an unknown function
// fails at once with 401.
TEST_F(Routines, TheBodyRecordsCalledRoutinesButNeverItself) {
  TQRVFunction* Twice = AddFunction(u"Twice");
  TQRVFunction* Half = AddFunction(u"Half");
  TQRVProcedure* Purge = AddProcedure(u"Purge");
  TQRVProcedure* Caller = AddProcedure(u"Caller");
  TQRVExprToken CallTwice(ttFUNCTION, toUDF);
  CallTwice.SetName(u"TWICE");
  TQRVExprToken CallHalf(ttFUNCTION, toUDF);
  CallHalf.SetName(u"half");
  TQRVExprToken BuiltIn(ttFUNCTION, toNONE);
  BuiltIn.SetName(u"Twice");
  TQRVExprToken CallPurge(ttPROCREF, toNONE);
  CallPurge.SetName(u"Purge");
  TQRVExprToken CallSelf(ttPROCREF, toNONE);
  CallSelf.SetName(u"Caller");
  TQRVExprToken Missing(ttFUNCTION, toUDF);
  Missing.SetName(u"Nothing");

  // The body passes its hooks on to the routine.
  TQRVUserRoutine& Body = Caller->Definition();
  for (TQRVExprToken* T : {&CallHalf, &CallTwice, &BuiltIn, &CallHalf}) Body.FunctionFound(T);
  Body.ProcedureFound(&CallPurge);
  Body.ProcedureFound(&CallSelf);
  ExpectEngineError([&] { Body.FunctionFound(&Missing); }, 401,
                    u"The function Nothing does not exist in the schema Default");
  Body.AfterCompile();
  ASSERT_EQ(Caller->ReferencedFunctions().Count(), 2);
  EXPECT_EQ(Caller->ReferencedFunctions().GetFunction(0), Twice);
  EXPECT_EQ(Caller->ReferencedFunctions().GetFunction(1), Half);
  ASSERT_EQ(Caller->ReferencedProcedures().Count(), 1);
  EXPECT_EQ(Caller->ReferencedProcedures().GetConfigObject(0), Purge);

  // Dropping a called function is refused while the caller refers to it.
  ExpectEngineError([&] { Twice->CheckDependencies(u"dropped"); }, 201,
                    u"The function Twice in the schema Default cannot be dropped because it is still referenced by "
                    u"the procedure Caller in the schema Default");
  // With the references gone, dropping Twice no longer throws.
  Body.AfterDecompile();
  EXPECT_EQ(Caller->ReferencedFunctions().Count(), 0);
  EXPECT_EQ(Caller->ReferencedProcedures().Count(), 0);
  Twice->CheckDependencies(u"dropped");
}

// A quoted name stays quoted, with its inner quotes doubled, and a bare one stays bare. Whitespace
// between the keyword and the name shrinks to one space, a space is put before the parenthesis,
// and text before the keyword is kept.
TEST_F(Routines, RenameRewritesTheHeaderNameAndKeepsItsQuoting) {
  struct TCase {
    const char16_t* Text;
    const char16_t* NewName;
    const char16_t* Renamed;
  };
  const TCase Cases[] = {
      {u"PROCEDURE \"Old\" (IN \"A\" INTEGER)\r\nBEGIN\r\nEND", u"New",
       u"PROCEDURE \"New\" (IN \"A\" INTEGER)\r\nBEGIN\r\nEND"},
      {u"procedure Old(A INTEGER) BEGIN END", u"New", u"procedure New (A INTEGER) BEGIN END"},
      {u"/* kept out */ PROCEDURE   Old\r\n  BEGIN END", u"Newer", u"/* kept out */ PROCEDURE Newer BEGIN END"},
      {u"PROCEDURE \"Say \"\"Hi\"\"\" () BEGIN END", u"Say \"Bye\"",
       u"PROCEDURE \"Say \"\"Bye\"\"\" () BEGIN END"},
      {u"PROCEDURE Old", u"New", u"PROCEDURE New"},
  };
  TQRVProcedure* P = AddProcedure(u"Old");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(&C - Cases);
    P->Definition().SetExpression(C.Text);
    // Cleared first, so the check afterwards shows Rename itself marked the catalog modified.
    Catalog.SetModified(false);
    P->Definition().Rename(C.NewName);
    EXPECT_EQ(P->Definition().Expression(), C.Renamed);
    EXPECT_TRUE(Catalog.Modified()) << "the text change marks the routine";
  }
  // A text without a name after its keyword stays as it is.
  for (const char16_t* Text : {u"", u"  PROCEDURE  ", u"-- only a comment"}) {
    P->Definition().SetExpression(Text);
    P->Definition().Rename(u"New");
    EXPECT_EQ(P->Definition().Expression(), Text);
  }
}

// The routine takes the catalog's version when it is created and again on a later change such as
// SetSecurityType.
TEST_F(Routines, RoutineVersionFollowsTheCatalogOnEveryChange) {
  Catalog.SetVersion(Currency::FromRaw(20400));
  TQRVProcedure* P = AddProcedure(u"P");
  EXPECT_EQ(P->RoutineVersion(), Currency::FromRaw(20400));
  Catalog.SetVersion(CurrentConfigVersion);
  P->SetSecurityType(1);
  EXPECT_EQ(P->RoutineVersion(), CurrentConfigVersion);
}

TEST_F(Routines, AnExternalRoutineOpensCallsAndClosesItsModule) {
  Config.SetCharacterSet(1);
  test::TestModuleLibrary Library(test::TestModulePath("routines_u"));
  TQRVModule* Tools = test::AddTestModule(Config, u"Tools", test::TestModulePath("routines_u"));
  TQRVProcedure* Echo = AddProcedure(u"Echo");
  Echo->SetImplementationType(riExternal);
  Echo->SetModuleName(u"TOOLS");
  TQRVProcedure* Plain = AddProcedure(u"Plain");
  // For an SQL routine OpenModule does nothing: no handle and no module use.
  Plain->OpenModule();
  EXPECT_EQ(Plain->ModuleHandle(), 0) << "an SQL routine has no module";
  EXPECT_EQ(Tools->ModuleInstanceCount(), 0);

  Echo->OpenModule();
  // The library's handle, 7, is the one the call and the close below pass back to it.
  EXPECT_EQ(Echo->ModuleHandle(), 7);
  EXPECT_EQ(Tools->ModuleInstanceCount(), 1);
  // A second open on an already open routine reuses the handle, so the module's instance count
  // stays 1.
  Echo->OpenModule();
  EXPECT_EQ(Tools->ModuleInstanceCount(), 1) << "open once";
  // Input X carries 3; output Y is expected to come back as 3 from the library's Echo routine.
  auto Params = Create<TQRVParamValues>(1);
  TQRVParamValue* In = Params->CreateNew();
  In->SetName(u"X");
  In->SetParamType(ptInput);
  In->SetDataType(6);
  In->SetAsInteger(3);
  TQRVParamValue* Out = Params->CreateNew();
  Out->SetName(u"Y");
  Out->SetParamType(ptOutput);
  Out->SetDataType(6);
  Echo->CallExternalRoutine(*Params);
  EXPECT_EQ(Out->AsInteger(), 3);
  // The routine's own name, Echo, is passed, not the module's name.
  EXPECT_EQ(Library.Calls("CallQRVRoutine 7 Echo").size(), 1u) << "called by its own name";
  // Closing gives the use back: the handle, the instance count and the module instance all return
  // to 0, after exactly one CloseQRVModule call.
  Echo->CloseModule();
  EXPECT_EQ(Echo->ModuleHandle(), 0);
  EXPECT_EQ(Tools->ModuleInstanceCount(), 0);
  EXPECT_EQ(Tools->ModuleInstance(), 0);
  EXPECT_EQ(Library.Calls("CloseQRVModule 7").size(), 1u);

  // A failed open leaves the routine closed and the module unloaded.
  Library.Fail("OpenQRVModule");
  ExpectEngineError([&] { Echo->OpenModule(); }, 202,
                    u"An error occurred with the module Tools (An error occurred with the module call OpenQRVModule "
                    u"(OS Error: ))");
  EXPECT_EQ(Echo->ModuleHandle(), 0);
  EXPECT_EQ(Tools->ModuleInstanceCount(), 0);
  EXPECT_EQ(Tools->ModuleInstance(), 0);

  // A close that fails still gives the use back and clears the handle.
  Library.Reset();
  Echo->OpenModule();
  Library.Fail("CloseQRVModule");
  EXPECT_THROW(Echo->CloseModule(), EQRVException);
  EXPECT_EQ(Echo->ModuleHandle(), 0);
  EXPECT_EQ(Tools->ModuleInstanceCount(), 0);
}

// The routine keeps the module it found. A reload of the module list frees that object, so
// Module() has to look the name up again, ignoring case, and reach the new module with its
// routines_a path.
TEST_F(Routines, TheModuleIsLookedUpAgainAfterAReloadFreedIt) {
  TQRVProcedure* P = AddProcedure(u"P");
  P->SetImplementationType(riExternal);
  P->SetModuleName(u"Tools");
  test::AddTestModule(Config, u"Tools", test::TestModulePath("routines_u"));
  ASSERT_NE(P->Module(), nullptr);
  // Another process dropped the module and made a new one of that name:
  // the reload frees the object the routine had found.
  TQRVMemoryStream Empty(0);
  // One zero integer is an empty module list.
  Empty.WriteInteger(0);
  Empty.SetPosition(0);
  Config.Modules().Load(Empty);
  TQRVModule* Again = test::AddTestModule(Config, u"TOOLS", test::TestModulePath("routines_a"));
  EXPECT_EQ(P->Module(), Again);
  EXPECT_EQ(P->Module()->Path(), platform::Utf8ToUtf16(test::TestModulePath("routines_a")));
}

}  // namespace
}  // namespace qrv
