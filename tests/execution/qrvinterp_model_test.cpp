// Model check of the interpreter's flow: random nested labelled LOOP,
// WHILE, REPEAT, IF and named blocks with counters, LEAVE and ITERATE to
// random enclosing labels and bounded passes, run by the engine and by a
// small reference interpreter here; the log lines (counter values along
// the way and at the end) must agree. The seed is printed on failure;
// VANTREL_SOAK=1 runs many more programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qrvtypefunc.h"
#include "tests/execution/qrvinterp_testutil.h"
#include "tests/helpers/qrvsoak.h"

namespace qrv::interptest {
namespace {

// Text declares v0, v1 and v2 by hand, so this count must match that DECLARE line.
constexpr int32_t ModelCounters = 3;

// Add also serves as "no jump pending" in Pending and as "not found" in FindKind.
enum class ModelKind { Add, Log, Leave, Iterate, If, Block, Loop, While, Repeat };

// Which fields matter depends on Kind: Body is used by If, Block and the loops, and Else only by
// If.
struct ModelNode {
  ModelKind Kind = ModelKind::Add;
  int32_t Var = 0;     // counter read or changed
  int32_t Amount = 0;  // Add: the increment; conditions: the bound
  int32_t Id = 0;      // label number of blocks and loops, target of LEAVE and ITERATE, log id
  int32_t Passes = 0;  // loops: the most passes
  std::vector<ModelNode> Body;
  std::vector<ModelNode> Else;
};

// A small deterministic generator (the test's own, so that a seed
// reproduces the same program everywhere).
class ModelRandom {
 public:
  // The seed goes through one generator step before the first draw; unsigned arithmetic wraps
  // modulo 2^64, so the sequence is the same on every platform.
  explicit ModelRandom(uint64_t Seed) : FState(Seed * 6364136223846793005ull + 1442695040888963407ull) {}
  // Advances the state and returns its high bits (from bit 33 up) modulo N, a value in [0, N); N
  // must be positive.
  int32_t Below(int32_t N) {
    FState = FState * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int32_t>((FState >> 33) % static_cast<uint64_t>(N));
  }

 private:
  uint64_t FState;
};

// A labelled statement enclosing the one being drawn; only scopes with IsLoop may be ITERATE
// targets.
struct ModelScope {
  int32_t Id;
  bool IsLoop;
};

class ModelProgram {
 public:
  // The tree is drawn once here; Text and Expected both read FRoot, so they describe the same
  // program.
  explicit ModelProgram(uint64_t Seed) : FRandom(Seed) { FRoot = List(0, {}); }

  std::u16string Text() const {
    std::u16string T = u"BEGIN DECLARE v0, v1, v2 INTEGER DEFAULT 0;";
    // One counter c<Id> is declared per label id, blocks included, although only loops use theirs.
    for (int32_t I = 0; I < FNextId; ++I) T += u" DECLARE c" + IntToText(I) + u" INTEGER DEFAULT 0;";
    // A no-op like the ones opening IF and block bodies, so the first statement after the
    // declarations is never a labelled one.
    T += u" SET v0 = v0;";
    T += ListText(FRoot);
    for (int32_t V = 0; V < ModelCounters; ++V)
      T += u" SET LOG MESSAGE TO 'end v" + IntToText(V) + u" ' || CAST(v" + IntToText(V) + u" AS VARCHAR(12));";
    return T + u" END";
  }

  // Resets all reference state first, so calling it again gives the same log. Every LEAVE and
  // ITERATE targets an enclosing label that consumes it, so the root's Pending needs no check.
  std::vector<std::u16string> Expected() {
    FVars.assign(ModelCounters, 0);
    FPass.assign(static_cast<size_t>(FNextId), 0);
    FLog.clear();
    RunList(FRoot);
    for (int32_t V = 0; V < ModelCounters; ++V)
      FLog.push_back(u"end v" + IntToText(V) + u" " + IntToText(FVars[static_cast<size_t>(V)]));
    return FLog;
  }

 private:
  // --- Generation ------------------------------------------------------------
  std::vector<ModelNode> List(int32_t Depth, const std::vector<ModelScope>& Scopes) {
    std::vector<ModelNode> Out;
    // Lists hold 1 to 4 statements, so no body is ever empty.
    const int32_t Count = 1 + FRandom.Below(4);
    for (int32_t I = 0; I < Count; ++I) Out.push_back(Statement(Depth, Scopes));
    return Out;
  }

  ModelNode Statement(int32_t Depth, const std::vector<ModelScope>& Scopes) {
    ModelNode N;
    // From depth 3 on only choices 0..4 remain (Add, Log, jumps), which bounds the nesting. Below
    // that: 0–1 Add, 2 Log, 3–4 jump, 5 If, 6 Block, 7 Loop, 8 While, 9 Repeat.
    const int32_t Choice = FRandom.Below(Depth >= 3 ? 5 : 10);
    N.Var = FRandom.Below(ModelCounters);
    // Drawn for every kind: 0..5 is the bound of the "v > Amount" tests, and Add overwrites it
    // with 1..3.
    N.Amount = FRandom.Below(6);
    switch (Choice) {
      case 0:
      case 1:
        N.Kind = ModelKind::Add;
        N.Amount = 1 + FRandom.Below(3);
        return N;
      case 2:
        N.Kind = ModelKind::Log;
        N.Id = FLogId++;
        return N;
      case 3:
      case 4: {
        // LEAVE to any enclosing label, ITERATE to an enclosing loop;
        // guarded by a counter test so that later statements still run.
        if (Scopes.empty()) return Statement(Depth, Scopes);
        std::vector<ModelScope> Loops;
        for (const ModelScope& S : Scopes)
          if (S.IsLoop) Loops.push_back(S);
        // When a loop encloses, ITERATE is chosen half the time; otherwise LEAVE, which may target
        // a loop or a block.
        const bool Iterate = !Loops.empty() && FRandom.Below(2) == 0;
        N.Kind = Iterate ? ModelKind::Iterate : ModelKind::Leave;
        N.Id = Iterate ? Loops[static_cast<size_t>(FRandom.Below(static_cast<int32_t>(Loops.size())))].Id
                       : Scopes[static_cast<size_t>(FRandom.Below(static_cast<int32_t>(Scopes.size())))].Id;
        return N;
      }
      case 5:
        N.Kind = ModelKind::If;
        // IF carries no label, so its bodies see the same scopes as the IF itself.
        N.Body = List(Depth + 1, Scopes);
        if (FRandom.Below(2) == 0) N.Else = List(Depth + 1, Scopes);
        return N;
      case 6: {
        N.Kind = ModelKind::Block;
        // Blocks and loops draw ids from one counter, so an id alone identifies its statement;
        // IsBlockId and FPass rely on that.
        N.Id = FNextId++;
        std::vector<ModelScope> Inner = Scopes;
        Inner.push_back({N.Id, false});
        N.Body = List(Depth + 1, Inner);
        return N;
      }
      default: {
        N.Kind = Choice == 7 ? ModelKind::Loop : Choice == 8 ? ModelKind::While : ModelKind::Repeat;
        N.Id = FNextId++;
        // Each loop makes 1 to 3 passes.
        N.Passes = 1 + FRandom.Below(3);
        std::vector<ModelScope> Inner = Scopes;
        Inner.push_back({N.Id, true});
        N.Body = List(Depth + 1, Inner);
        return N;
      }
    }
  }

  // --- Text ----------------------------------------------------------------------
  static std::u16string Var(int32_t V) { return u"v" + IntToText(V); }
  static std::u16string Counter(int32_t Id) { return u"c" + IntToText(Id); }
  // For example B2 for a block with Id 2, L5 for a loop with Id 5.
  static std::u16string Label(const ModelNode& N) {
    return (N.Kind == ModelKind::Block ? u"B" : u"L") + IntToText(N.Id);
  }

  std::u16string ListText(const std::vector<ModelNode>& Nodes) const {
    std::u16string T;
    for (const ModelNode& N : Nodes) T += NodeText(N);
    return T;
  }

  std::u16string NodeText(const ModelNode& N) const {
    // Var 1 with Amount 4 gives "v1 > 4"; Leave, Iterate and If all use this test.
    const std::u16string Cond = Var(N.Var) + u" > " + IntToText(N.Amount);
    switch (N.Kind) {
      case ModelKind::Add:
        return u" SET " + Var(N.Var) + u" = " + Var(N.Var) + u" + " + IntToText(N.Amount) + u";";
      case ModelKind::Log:
        return u" SET LOG MESSAGE TO 'm" + IntToText(N.Id) + u" ' || CAST(" + Var(N.Var) + u" AS VARCHAR(12));";
      case ModelKind::Leave:
      case ModelKind::Iterate:
        return u" IF " + Cond + u" THEN " + (N.Kind == ModelKind::Leave ? u"LEAVE " : u"ITERATE ") +
               (IsBlockId(N.Id) ? u"B" : u"L") + IntToText(N.Id) + u"; END IF;";
      case ModelKind::If: {
        // An unnamed body's first statement carries no label.
        std::u16string T = u" IF " + Cond + u" THEN SET v0 = v0;" + ListText(N.Body);
        if (!N.Else.empty()) T += u" ELSE SET v0 = v0;" + ListText(N.Else);
        return T + u" END IF;";
      }
      case ModelKind::Block:
        return u" " + Label(N) + u": BEGIN SET v0 = v0;" + ListText(N.Body) + u" END;";
      case ModelKind::Loop:
      case ModelKind::While:
      case ModelKind::Repeat: {
        const std::u16string C = Counter(N.Id);
        const std::u16string Bound = IntToText(N.Passes);
        // The counter is reset before the label, so each new entry into the loop, such as on an
        // outer loop's next pass, starts again from 0.
        std::u16string T = u" SET " + C + u" = 0; " + Label(N) + u": ";
        // The counter goes up first in every pass, so that ITERATE cannot
        // skip it; LOOP and REPEAT leave at their bound.
        const std::u16string Count = u" SET " + C + u" = " + C + u" + 1;";
        // With Passes 2, the third pass raises the counter to 3 and leaves before the body, so the
        // body runs twice.
        const std::u16string Guard = u" IF " + C + u" > " + Bound + u" THEN LEAVE " + Label(N) + u"; END IF;";
        if (N.Kind == ModelKind::Loop) return T + u"LOOP" + Count + Guard + ListText(N.Body) + u" END LOOP;";
        if (N.Kind == ModelKind::While)
          return T + u"WHILE " + C + u" < " + Bound + u" DO" + Count + ListText(N.Body) + u" END WHILE;";
        // ITERATE skips UNTIL, so REPEAT also needs the guard to stay bounded.
        return T + u"REPEAT" + Count + Guard + ListText(N.Body) + u" UNTIL " + C + u" >= " + Bound + u" END REPEAT;";
      }
    }
    return {};
  }

  bool IsBlockId(int32_t Id) const { return FindKind(FRoot, Id) == ModelKind::Block; }
  // Depth-first search for the labelled node with this Id; Add means none matched.
  static ModelKind FindKind(const std::vector<ModelNode>& Nodes, int32_t Id) {
    for (const ModelNode& N : Nodes) {
      const bool Labelled = N.Kind == ModelKind::Block || N.Kind == ModelKind::Loop || N.Kind == ModelKind::While ||
                            N.Kind == ModelKind::Repeat;
      if (Labelled && N.Id == Id) return N.Kind;
      ModelKind K = FindKind(N.Body, Id);
      if (K != ModelKind::Add) return K;
      K = FindKind(N.Else, Id);
      if (K != ModelKind::Add) return K;
    }
    return ModelKind::Add;
  }

  // --- Reference interpreter -------------------------------------------------
  struct Pending {
    // The LEAVE or ITERATE that is still travelling outward.
    ModelKind Kind = ModelKind::Add;  // Add: none
    int32_t Target = -1;
  };

  int32_t& V(int32_t I) { return FVars[static_cast<size_t>(I)]; }
  int32_t& C(int32_t Id) { return FPass[static_cast<size_t>(Id)]; }

  // The first pending jump skips the rest of the list and passes outward, as in the engine.
  Pending RunList(const std::vector<ModelNode>& Nodes) {
    for (const ModelNode& N : Nodes) {
      Pending P = RunNode(N);
      if (P.Kind != ModelKind::Add) return P;
    }
    return {};
  }

  Pending RunNode(const ModelNode& N) {
    switch (N.Kind) {
      case ModelKind::Add:
        V(N.Var) += N.Amount;
        return {};
      case ModelKind::Log:
        FLog.push_back(u"m" + IntToText(N.Id) + u" " + IntToText(V(N.Var)));
        return {};
      case ModelKind::Leave:
      case ModelKind::Iterate:
        if (V(N.Var) > N.Amount) return {N.Kind, N.Id};
        return {};
      case ModelKind::If:
        // With no ELSE, the empty list runs and returns no jump.
        return V(N.Var) > N.Amount ? RunList(N.Body) : RunList(N.Else);
      case ModelKind::Block: {
        Pending P = RunList(N.Body);
        // A block only takes a LEAVE aimed at itself; ITERATE targets are drawn only from loops.
        if (P.Kind == ModelKind::Leave && P.Target == N.Id) return {};
        return P;
      }
      default:
        break;
    }
    // Matches "SET c = 0" ahead of the label in Text.
    C(N.Id) = 0;
    for (;;) {
      if (N.Kind == ModelKind::While && !(C(N.Id) < N.Passes)) return {};
      ++C(N.Id);
      Pending P;
      // The guard is modelled as a LEAVE of this loop. With Passes 1, the second pass counts to 2
      // > 1 and ends the loop.
      if (N.Kind != ModelKind::While && C(N.Id) > N.Passes)
        P = {ModelKind::Leave, N.Id};
      else
        P = RunList(N.Body);
      if (P.Kind != ModelKind::Add) {
        if (P.Target != N.Id) return P;
        if (P.Kind == ModelKind::Leave) return {};
        continue;  // ITERATE: the next pass, without UNTIL
      }
      // REPEAT with Passes 2 ends after its second normal pass (2 >= 2).
      if (N.Kind == ModelKind::Repeat && C(N.Id) >= N.Passes) return {};
    }
  }

  ModelRandom FRandom;
  int32_t FNextId = 0;
  int32_t FLogId = 0;
  std::vector<ModelNode> FRoot;
  std::vector<int32_t> FVars;
  // Pass counters indexed by label id, sized in Expected to FNextId.
  std::vector<int32_t> FPass;
  std::vector<std::u16string> FLog;
};

TEST_F(InterpTest, RandomNestedFlowAgreesWithTheReference) {
  const int32_t Programs = test::SoakOr(120, 3000);
  for (int32_t Seed = 1; Seed <= Programs; ++Seed) {
    // Seeds start at 1, and ModelProgram(Seed) rebuilds the exact program printed on failure.
    ModelProgram Program(static_cast<uint64_t>(Seed));
    const std::u16string Text = Program.Text();
    const std::vector<std::u16string> Expected = Program.Expected();
    // The log callback appends across programs, so each run starts from an empty list.
    Logs.clear();
    RunScript(Text);
    ASSERT_EQ(Logs, Expected) << "seed " << Seed << "\n" << platform::Utf16ToUtf8(Text);
    // Jumps out of nested flow must leave no values behind on the evaluator's stack.
    ASSERT_EQ(Evaluator->ValueStackCount(), 0) << "seed " << Seed;
    // Each program's tree goes once it ran.
    Evaluator->Reset(Scripts.back()->Tokens());
    // Popping after Reset keeps TearDown from resetting this script a second time.
    Scripts.pop_back();
  }
}

}  // namespace
}  // namespace qrv::interptest
