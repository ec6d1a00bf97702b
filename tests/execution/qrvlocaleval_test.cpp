// The local evaluator's own state: contexts, the token value stack, the
// handler tables and the places that wait for later executors.
#include "execution/qrvlocaleval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "tests/execution/qrvlocaleval_testutil.h"

namespace qrv::localevaltest {
namespace {

// --- Contexts ---------------------------------------------------------------------

TEST(LocalEvalContexts, PushCopiesAndPopRestoresTheOuterContext) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  RowFixture Row(csUnicode, {{u"a", dtInteger, 0, 0}});
  EQRVException Outer(1011, u"outer");
  TQRVEvaluatorContext& S = F.SessionContext;
  S.SetAborted(true);
  S.SetCurException(&Outer);
  S.SetCurrentRowValues(Row.Row.get());
  S.SetOperationType(toUpdateRow);
  std::vector<std::u16string> Log;
  S.SetOnLogMessage([&](const std::u16string& Line) { Log.push_back(Line); });

  TQRVEvaluatorContext Template;
  Template.SetLoadingUpdates(true);
  Template.SetOnLogMessage([&](const std::u16string& Line) { Log.push_back(u"inner " + Line); });
  for (bool Raise : {false, true}) {
    try {
      TQRVEvaluatorContextScope Scope(E, Template);
      TQRVEvaluatorContext* Inner = E.Context();
      EXPECT_NE(Inner, &S);
      EXPECT_TRUE(Inner->LoadingUpdates());
      EXPECT_FALSE(Inner->Aborted());
      EXPECT_EQ(Inner->CurException(), nullptr);
      Inner->OnLogMessage()(u"line");
      // The inner code changes its own context, then fails.
      Inner->SetAborted(true);
      Inner->SetCurrentRowValues(nullptr);
      Inner->SetOperationType(toDeleteRow);
      EQRVException Caught(900, u"inner failure");
      E.SetCurrentException(&Caught);
      if (Raise) throw Caught;
    } catch (const EQRVException& Error) {
      EXPECT_EQ(Error.ErrorCode(), 900);
    }
    EXPECT_EQ(E.Context(), &S);
    EXPECT_TRUE(S.Aborted());
    EXPECT_EQ(S.CurException(), &Outer);
    EXPECT_EQ(S.CurrentRowValues(), Row.Row.get());
    EXPECT_EQ(S.OperationType(), toUpdateRow);
    EXPECT_FALSE(S.LoadingUpdates());
  }
  EXPECT_EQ(Log, (std::vector<std::u16string>{u"inner line", u"inner line"}));
}

TEST(LocalEvalContexts, NestedPushesAndTheHandleHandedOut) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  TQRVEvaluatorContext First;
  First.SetStatementResult(true);
  std::unique_ptr<TQRVEvaluatorContext> Outer = E.PushContext(First);
  TQRVEvaluatorContext* Level1 = E.Context();
  // The handle reads like the context it stands for.
  EXPECT_FALSE(Outer->StatementResult());
  Level1->SetAborted(true);
  TQRVEvaluatorContext Second;
  std::unique_ptr<TQRVEvaluatorContext> Middle = E.PushContext(Second);
  EXPECT_TRUE(Middle->Aborted());
  TQRVEvaluatorContext* Level2 = E.Context();
  EXPECT_NE(Level2, Level1);
  E.PopContext(std::move(Middle));
  EXPECT_EQ(E.Context(), Level1);
  EXPECT_TRUE(Level1->Aborted());
  // A pop of an outer push takes every context pushed inside it.
  E.PushContext(Second).reset();  // handle dropped: its context goes with the outer pop
  E.PopContext(std::move(Outer));
  EXPECT_EQ(E.Context(), &F.SessionContext);
  // Dropping a handle never frees the session's context.
  E.PushContext(First).reset();
  F.SessionContext.SetFoundErrors(true);
  EXPECT_TRUE(F.SessionContext.FoundErrors());
}

TEST(LocalEvalContexts, ScopesNestInsideAndAroundHandlePushes) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  TQRVEvaluatorContext A;
  A.SetStatementResult(true);
  TQRVEvaluatorContext B;
  B.SetOperationType(toDeleteRow);
  for (int Round = 0; Round < 3; ++Round) {  // later rounds reuse the contexts popped
    {
      TQRVEvaluatorContextScope Outer(E, A);
      TQRVEvaluatorContext* Level1 = E.Context();
      EXPECT_EQ(&Outer.Context(), Level1);
      EXPECT_TRUE(Level1->StatementResult());
      Level1->SetAborted(true);
      std::unique_ptr<TQRVEvaluatorContext> Handle = E.PushContext(B);
      // The handle reads like the scope's context with its change.
      EXPECT_TRUE(Handle->Aborted());
      EXPECT_TRUE(Handle->StatementResult());
      TQRVEvaluatorContext* Level2 = E.Context();
      {
        TQRVEvaluatorContextScope Inner(E, *Level2);
        EXPECT_NE(E.Context(), Level2);
        EXPECT_EQ(E.Context()->OperationType(), toDeleteRow);
        E.Context()->SetFoundErrors(true);
        {
          TQRVEvaluatorContextScope Innermost(E, A);
          EXPECT_FALSE(E.Context()->FoundErrors());
        }
        EXPECT_TRUE(E.Context()->FoundErrors());
      }
      EXPECT_EQ(E.Context(), Level2);
      EXPECT_FALSE(Level2->FoundErrors());
      E.PopContext(std::move(Handle));
      EXPECT_EQ(E.Context(), Level1);
      EXPECT_TRUE(Level1->Aborted());
      {
        // A scope around a handle pushed and never popped takes it too.
        TQRVEvaluatorContextScope Around(E, B);
        E.PushContext(A).reset();
        EXPECT_TRUE(E.Context()->StatementResult());
      }
      EXPECT_EQ(E.Context(), Level1);
    }
    EXPECT_EQ(E.Context(), &F.SessionContext);
    EXPECT_FALSE(F.SessionContext.Aborted());
    EXPECT_FALSE(F.SessionContext.StatementResult());
  }
}

TEST(LocalEvalContexts, CurrentExceptionIsTheContextsOwnCopy) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  OwnedTokenTree Code(Typed(test::FuncRef(toERRORCODE, {}), dtInteger));
  OwnedTokenTree Msg(Typed(test::FuncRef(toERRORMSG, {}), dtCharacter));
  auto Read = [&] {
    E.Evaluate(Code.get());
    E.Evaluate(Msg.get());
    return std::make_pair(Code->Value()->AsInteger(), Utf8(Msg->Value()->AsString()));
  };
  EXPECT_EQ(Read(), std::make_pair(0, std::string()));
  {
    TQRVEvaluatorContextScope Scope(E, F.SessionContext);
    try {
      throw EQRVException(1011, u"An error occurred with the variable V (The value abcd would result in truncation)");
    } catch (const EQRVException& Error) {
      E.SetCurrentException(&Error);
    }
    // The catch block is gone; the context still has the exception.
    EXPECT_EQ(Read(), std::make_pair(1011, std::string("An error occurred with the variable V (The value abcd "
                                                       "would result in truncation)")));
    EXPECT_EQ(std::string(E.Context()->CurException()->what()).rfind("Vantrel Error #1011", 0), 0u);
    E.SetCurrentException(nullptr);
    EXPECT_EQ(Read(), std::make_pair(0, std::string()));
  }
  EXPECT_EQ(F.SessionContext.CurException(), nullptr);
}

TEST(LocalEvalContexts, NotifyCallsTheCurrentContextsHook) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  OwnedTokenTree Statement(test::NewNode(ttCONTROL, toSET));
  std::vector<std::pair<TQRVExprToken*, const EQRVException*>> Calls;
  E.Notify(Statement.get(), nullptr);  // no hook: nothing
  F.SessionContext.SetOnNotification(
      [&](TQRVExprToken* T, const EQRVException* Error) { Calls.emplace_back(T, Error); });
  EQRVException Error(700, u"x");
  E.Notify(Statement.get(), nullptr);
  E.Notify(Statement.get(), &Error);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0], std::make_pair(Statement.get(), static_cast<const EQRVException*>(nullptr)));
  EXPECT_EQ(Calls[1].second, &Error);
  TQRVLocalExprEvaluator Bare(csUnicode, true);
  Bare.Notify(Statement.get(), nullptr);  // no context: nothing
}

TEST(LocalEvalContexts, RoutineBodiesStartWithTheFlagsClearedAndRunning) {
  EvaluatorFixture F;
  F.SessionContext.SetAborted(true);
  F.SessionContext.SetRetryAfterException(true);
  F.Evaluator.ExecuteRoutineBody(nullptr);
  EXPECT_FALSE(F.SessionContext.Aborted());
  EXPECT_FALSE(F.SessionContext.RetryAfterException());
  // An empty block runs; a stop state left by an earlier run is gone.
  F.SessionContext.SetEvaluationState(esStop);
  OwnedTokenTree Body(test::NewNode(ttBLOCK));
  F.Evaluator.ExecuteRoutineBody(Body.get());
  EXPECT_EQ(F.SessionContext.EvaluationState(), esRun);
  EXPECT_EQ(F.Evaluator.RoutineDepth(), 0);
}

// --- The token value stack -------------------------------------------------------------

TEST(LocalEvalValueStack, RecursionGetsFreshVariablesAndTheOuterOnesBack) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  OwnedTokenTree N(Declaration(ttVARIABLE, u"N", dtInteger));
  OwnedTokenTree Use(ReferenceTo(ttVARIABLEREF, N.get()));
  TQRVValue* UseValue = E.TokenValue(Use.get());
  // A recursion three deep: each level sets its own N, and after each
  // return the caller's N is what it was.
  std::function<void(int32_t)> Enter = [&](int32_t Level) {
    UseValue->SetAsInteger(Level * 10);
    if (Level < 3) {
      E.PushTokenValue(N.get());
      EXPECT_EQ(N->Value(), nullptr);
      EXPECT_TRUE(UseValue->Null());  // a fresh variable
      Enter(Level + 1);
      E.PopTokenValue(N.get());
    }
    EXPECT_EQ(UseValue->AsInteger(), Level * 10);
  };
  Enter(1);
  EXPECT_EQ(E.ValueStackCount(), 0);
  EXPECT_EQ(E.TokenValue(N.get())->AsInteger(), 10);
  // A pop with nothing parked leaves the token's value alone.
  TQRVValue* Before = N->Value();
  E.PopTokenValue(N.get());
  EXPECT_EQ(N->Value(), Before);
  EXPECT_EQ(Before->AsInteger(), 10);
  // A token without a value parks an empty place, so pops stay paired.
  OwnedTokenTree M(Declaration(ttVARIABLE, u"M", dtInteger));
  E.PushTokenValue(M.get());
  E.TokenValue(M.get())->SetAsInteger(5);
  E.PopTokenValue(M.get());
  EXPECT_EQ(M->Value(), nullptr);
  EXPECT_EQ(E.ValueStackCount(), 0);
  // Values still parked when the evaluator goes are freed with it.
  E.PushTokenValue(N.get());
}

// --- Handler tables and waiting places ------------------------------------------------------

TEST(LocalEvalTables, AllPlacesExistAndOnlyTheWaitingOnesAreEmpty) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  // The interpreter and the cursor executor fill every control place.
  int32_t Places = 0;
  for (int32_t Op = toABORT; Op <= toWHILE; ++Op, ++Places)
    EXPECT_NE(E.ControlHandler(static_cast<TQRVTokenOperator>(Op)), nullptr) << Op;
  EXPECT_EQ(Places, ControlTableCount);
  Places = 0;
  // The statement places are the administrative handlers' (the session
  // tests run them); the statements with their own managers stay empty.
  for (int32_t Op = toALTER; Op <= toVERIFYTABLE; ++Op, ++Places) {
    const bool OwnManager = Op == toDELETE || Op == toGRANT || Op == toINSERT || Op == toREVOKE || Op == toSELECT ||
                            Op == toSETDYN || Op == toUPDATE;
    EXPECT_EQ(E.StatementHandler(static_cast<TQRVTokenOperator>(Op)) == nullptr, OwnManager) << Op;
  }
  EXPECT_EQ(Places, StatementsTableCount);
  OwnedTokenTree Statement(test::NewNode(ttSTATEMENT, toSELECT));
  ExpectNotAvailable([&] { E.ExecuteStatement(Statement.get()); }, "ttSTATEMENT");
  ExpectNotAvailable([&] { E.ExecuteDDLStatement(dtCreate, 17, Statement.get()); }, "ttSTATEMENT");
  ExpectNotAvailable([&] { E.ExecuteDDLStatement(dtReset, 18, Statement.get()); }, "ttSTATEMENT");
}

TEST(LocalEvalTables, PlacesThatWaitRaiseNamingTheTokenType) {
  struct Case {
    const char* Name;
    std::function<TQRVExprToken*()> Build;
    bool AtInitialize;
    const char* TypeName;
  };
  auto QueryIn = [](TQRVTokenType UpperType) {
    TQRVExprToken* Query = test::QueryBuilder().Release();
    return test::NewNode(UpperType, toNONE, {Query});
  };
  auto Cursor = [] {
    TQRVExprToken* Decl = Declaration(ttCURSOR, u"C", dtNone);
    TQRVExprToken* Ref = ReferenceTo(ttCURSORREF, Decl);
    // The declaration hangs in the tree so that it is freed with it.
    return test::NewNode(ttCLAUSE, toNONE, {Typed(test::FuncRef(toBOF, {Ref}), dtBoolean), Decl});
  };
  const std::vector<Case> Cases = {
      {"a UDF at preparation", [] { return Typed(test::FuncRef(toUDF, {}), dtInteger); }, true, "ttFUNCREF"},
      {"a procedure call at preparation", [] { return test::NewNode(ttPROCREF); }, true, "ttPROCREF"},
      {"a statement", [] { return test::NewNode(ttSTATEMENT); }, false, "ttSTATEMENT"},
      {"a UDF", [] { return Typed(test::FuncRef(toUDF, {}), dtInteger); }, false, "ttFUNCREF"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EvaluatorFixture F;
    OwnedTokenTree Tree(C.Build());
    if (C.AtInitialize)
      ExpectNotAvailable([&] { F.Evaluator.Initialize(Tree.get()); }, C.TypeName);
    else
      ExpectNotAvailable([&] { F.Evaluator.Evaluate(Tree.get()); }, C.TypeName);
  }
  // Queries and table references run through the query manager and
  // cursor values now: without a database to run in they say so, and a
  // query is prepared when it is first evaluated.
  const std::vector<std::pair<const char*, std::function<TQRVExprToken*()>>> NeedADatabase = {
      {"a query", [] { return test::QueryBuilder().Release(); }},
      {"a table reference", [] { return test::NewNode(ttTABLEREF); }},
      {"EXISTS", [] { return Typed(test::FuncRef(toEXISTS, {test::QueryBuilder().Release()}), dtBoolean); }},
      {"IN over a query",
       [] { return evaltest::Predicate(toIN, {test::IntConst(1), test::QueryBuilder().Release()}); }},
  };
  for (const auto& [Name, Build] : NeedADatabase) {
    SCOPED_TRACE(Name);
    EvaluatorFixture G;
    OwnedTokenTree Tree(Build());
    try {
      G.Evaluator.Evaluate(Tree.get());
      ADD_FAILURE() << "no error, expected the missing database";
    } catch (const EQRVException& E) {
      ADD_FAILURE() << "engine error " << E.ErrorCode() << " " << test::Utf8(E.ErrorMsg());
    } catch (const Exception& E) {
      EXPECT_NE(std::string(E.what()).find("database"), std::string::npos) << E.what();
    }
  }
  {
    EvaluatorFixture G;
    OwnedTokenTree Query(QueryIn(ttCLAUSE));
    G.Evaluator.Initialize(Query.get());
  }
  // A derived table's query is prepared with its table reference, not on
  // its own.
  EvaluatorFixture F;
  OwnedTokenTree Derived(QueryIn(ttTABLEREF));
  F.Evaluator.Initialize(Derived.get());
  // Cursor and statement functions wait for cursor values.
  OwnedTokenTree Bof(Cursor());
  ExpectNotAvailable([&] { F.Evaluator.Evaluate(Bof->ArgumentTokens(0)); }, "ttCURSORREF");
  // Dynamic parameters get their values at preparation.
  OwnedTokenTree Dyn(Declaration(ttDYNPARAM, u"D", dtInteger));
  OwnedTokenTree DynRef(ReferenceTo(ttDYNPARAMREF, Dyn.get()));
  F.Evaluator.Initialize(DynRef.get());
  EXPECT_NE(dynamic_cast<TQRVDynamicParamReferenceValue*>(DynRef->Value()), nullptr);
}

}  // namespace
}  // namespace qrv::localevaltest
