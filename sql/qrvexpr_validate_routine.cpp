// Routine validation: parameters, the body's blocks and declarations, and
// the checks of the control-statement table. The interpreter relies on
// what is bound here: every variable, parameter, cursor, statement and
// label reference points at its declaration, and a routine with a result
// cursor carries a reference to that cursor's statement.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_validate.h"

namespace qrv {

using namespace TypeSets;

namespace {

// A routine condition (checked through ValidateCondition, used by branches, WHILE and REPEAT
// UNTIL) must be boolean or one of the three integer types; anything else raises in CheckTypes.
inline constexpr TQRVTypeSetPair RoutineConditionTypes{{dtBoolean, dtSmallInt, dtInteger, dtBigInt}, {0}};
// SET MESSAGE takes a character or large-object value, and only of the listed subtypes.
inline constexpr TQRVTypeSetPair MessageTypes{{dtCharacter, dtLargeObject}, {subVariable, subFixed, subGUID, subCLOB}};

// Routine names, parameter and variable names and labels all compare without regard to case, so
// "Total" and "TOTAL" clash as duplicates and match as a label.
bool SameRoutineName(std::u16string_view A, std::u16string_view B) { return TextEqualsNoCase(A, B); }

// Returns null when the token is null or has no argument at Slot. Lookups can therefore be chained
// without checks: PlaceOf(PlaceOf(Body, BlockSlot::Return), ReturnSlot::Value) is null when the
// block has no RETURN.
TQRVExprToken* PlaceOf(const TQRVExprToken* Token, int32_t Slot) {
  return Token != nullptr && Slot < Token->NumArguments() ? Token->ArgumentTokens(Slot) : nullptr;
}

// A null clause counts as empty, so a loop over an absent list runs zero times.
int32_t PlaceCount(const TQRVExprToken* Clause) { return Clause != nullptr ? Clause->NumArguments() : 0; }

// The declared type goes to the node that carries it for binding.
void TakeDeclaredType(TQRVExprToken* Token, const TQRVExprToken* Type) {
  // Copies all five type attributes. Both callers run ValidateDataType on Type first, so the
  // resolved length, scale and collation are what the node receives.
  Token->SetDataType(Type->DataType());
  Token->SetSubType(Type->SubType());
  Token->SetLength(Type->Length());
  Token->SetScale(Type->Scale());
  Token->SetCollation(Type->Collation());
}

// A name among names declared before it in the same list.
bool NameAmong(const std::vector<std::u16string>& Names, std::u16string_view Name) {
  // Case-insensitive linear scan. Callers check a name before pushing it, so the vector holds only
  // earlier names, and a duplicate is reported at its second occurrence, never its first.
  for (const std::u16string& Earlier : Names)
    if (SameRoutineName(Earlier, Name)) return true;
  return false;
}

// Only LOOP, REPEAT and WHILE controls count as loops; a named block is not one, which is why
// ITERATE to it is refused.
bool IsLoop(const TQRVExprToken* Token) {
  if (Token == nullptr || Token->TokenType() != ttCONTROL) return false;
  const TQRVTokenOperator Operator = Token->TokenOperator();
  return Operator == toLOOP || Operator == toREPEAT || Operator == toWHILE;
}

// Starts at the token's parent and walks up. It returns the nearest trigger ancestor, or null when
// the token is not inside a trigger.
const TQRVExprToken* EnclosingTrigger(const TQRVExprToken* Token) {
  for (const TQRVExprToken* Up = Token != nullptr ? Token->UpperToken() : nullptr; Up != nullptr;
       Up = Up->UpperToken())
    if (Up->TokenType() == ttTRIGGER) return Up;
  return nullptr;
}

// Whether a trigger of this timing and event may write a column of the
// old (RowVariable::Old) or new row: the new row before the change is
// stored or when it failed, the old one only where a loaded update
// brings it.
bool RowIsWritable(TQRVTokenOperator Trigger, int32_t Row) {
  // Outside a trigger (toNONE) neither row is restricted.
  if (Trigger == toNONE) return true;
  if (Row == RowVariable::New) {
    switch (Trigger) {
      case toBEFOREALL:
      case toBEFOREINSERT:
      case toBEFORELOAD:
      case toBEFOREUPDATE:
      case toERRORALL:
      case toERRORINSERT:
      case toERRORLOAD:
      case toERRORUPDATE:
        return true;
      default:
        return false;
    }
  }
  // The old row is writable only for BEFORE LOAD and ERROR LOAD. For example, toBEFOREUPDATE with
  // the old row returns false.
  return Trigger == toBEFORELOAD || Trigger == toERRORLOAD;
}

// The declared size of the array a reference is bound to; -1 when it is
// not known as a constant.
int64_t DeclaredArraySize(const TQRVExprToken* ArrayRef) {
  // Walks from the bound name token up to its Names clause and then to the DECLARE node, so the
  // name must sit two levels below its declaration. A null source, a non-constant size or
  // unparseable text all give -1.
  const TQRVExprToken* Name = ArrayRef->SourceToken();
  const TQRVExprToken* Names = Name != nullptr ? Name->UpperToken() : nullptr;
  const TQRVExprToken* Declare = Names != nullptr ? Names->UpperToken() : nullptr;
  const TQRVExprToken* Size = PlaceOf(Declare, DeclareSlot::ArraySize);
  int64_t Value = -1;
  if (Size == nullptr || Size->TokenType() != ttCONST || !TryTextToInt64(Size->TokenConstant(), Value)) return -1;
  return Value;
}

// Frees a parameter node the catalog handed over, however the check that
// uses it ends.
struct TOwnedParam {
  // May be null (the recursive CALL case); the destructor then does nothing.
  TQRVExprToken* Token = nullptr;
  explicit TOwnedParam(TQRVExprToken* Owned) : Token(Owned) {}
  ~TOwnedParam() {
    if (Token != nullptr) FreeTokenTree(Token);
  }
  // Copying is deleted so the tree is freed exactly once.
  TOwnedParam(const TOwnedParam&) = delete;
  TOwnedParam& operator=(const TOwnedParam&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

// Complete like the statement table: only an operator outside the range
// is refused.
void TQRVExprValidater::ValidateControl(TQRVExprToken* Control) {
  // Contains is checked before Index because the index is only meaningful inside the layout's
  // range. A null table entry means the operator needs no check and is accepted unchanged.
  if (!ValidaterControlLayout.Contains(Control->TokenOperator())) RaiseNoValidaterCheck(Control);
  if (TQRVValidaterCheck Check = FControlsTable.Checks[ValidaterControlLayout.Index(Control->TokenOperator())])
    (this->*Check)(Control);
}

// ---------------------------------------------------------------------------
// Routines and blocks

void TQRVExprValidater::ValidateRoutine(TQRVExprToken* Routine) {
  // Each parameter is typed from its declared type, and parameter names must be unique within the
  // list.
  TQRVExprToken* Params = PlaceOf(Routine, RoutineSlot::Parameters);
  std::vector<std::u16string> Names;
  for (int32_t I = 0; I < PlaceCount(Params); ++I) {
    TQRVExprToken* Param = Params->ArgumentTokens(I);
    // Empty parameter places are skipped, both for typing and for the duplicate check.
    if (Param == nullptr) continue;
    if (TQRVExprToken* Type = PlaceOf(Param, ParamSlot::Type)) {
      ValidateDataType(Type);
      TakeDeclaredType(Param, Type);
    }
    // For parameters (A, b, a), the third raises DuplicateVariable naming "a".
    if (NameAmong(Names, Param->Name()))
      RaiseInvalid(Param, FormatMsg(Reason700DuplicateVariable, {Param->Name()}));
    Names.push_back(Param->Name());
  }
  // The Result place is a clause whose first argument is the result declaration. If either the
  // clause or that argument is missing, Result is null and no RETURN value is checked.
  TQRVExprToken* Result = PlaceOf(PlaceOf(Routine, RoutineSlot::Result), 0);
  if (Result != nullptr) {
    if (TQRVExprToken* Type = PlaceOf(Result, ParamSlot::Type)) {
      ValidateDataType(Type);
      TakeDeclaredType(Result, Type);
    }
  }
  // An external routine's body lives in its module.
  if (PlaceOf(Routine, RoutineSlot::Module) != nullptr) return;
  TQRVExprToken* Body = PlaceOf(Routine, RoutineSlot::Body);
  // Without a body there is nothing more to check, including the RETURN assignment.
  if (Body == nullptr) return;
  // ValidateDeclarations, reached from here, may also store a result-cursor reference into this
  // routine through FindEnclosingRoutine.
  ValidateBlock(Body);
  // Only the body's own RETURN is the routine's result; one in a nested
  // statement list is validated where it stands.
  if (Result == nullptr) return;
  // The body's RETURN value must be assignable to the result, which TakeDeclaredType gave the
  // declared type above.
  if (TQRVExprToken* Value = PlaceOf(PlaceOf(Body, BlockSlot::Return), ReturnSlot::Value))
    CheckAssignment(Value, Result);
}

// Null blocks are accepted, so callers pass optional bodies straight in. Declarations are handled
// before any statement, so the name tokens carry their declared types before statements of the
// block are validated; RETURN comes between the main statements and the Section list.
void TQRVExprValidater::ValidateBlock(TQRVExprToken* Block) {
  if (Block == nullptr) return;
  ValidateDeclarations(Block);
  ValidateBlockStatements(PlaceOf(Block, BlockSlot::Statements));
  if (TQRVExprToken* Return = PlaceOf(Block, BlockSlot::Return)) ValidateControl(Return);
  ValidateBlockStatements(PlaceOf(Block, BlockSlot::Section));
}

// Nested blocks recurse; every other statement goes through the control table; empty places are
// skipped.
void TQRVExprValidater::ValidateBlockStatements(TQRVExprToken* Clause) {
  for (int32_t I = 0; I < PlaceCount(Clause); ++I) {
    TQRVExprToken* Statement = Clause->ArgumentTokens(I);
    if (Statement == nullptr) continue;
    if (Statement->TokenType() == ttBLOCK)
      ValidateBlock(Statement);
    else
      ValidateControl(Statement);
  }
}

void TQRVExprValidater::ValidateDeclarations(TQRVExprToken* Block) {
  TQRVExprToken* Declarations = PlaceOf(Block, BlockSlot::Declarations);
  // Types first: a DEFAULT may name a variable declared after it.
  for (int32_t D = 0; D < PlaceCount(Declarations); ++D) {
    TQRVExprToken* Declare = Declarations->ArgumentTokens(D);
    TQRVExprToken* Type = PlaceOf(Declare, DeclareSlot::Type);
    // A declaration with no type place is left untyped here, but its names are still checked for
    // duplicates in the second pass.
    if (Type == nullptr) continue;
    ValidateDataType(Type);
    // The array size must be an integer constant; DeclaredArraySize later reads it back as
    // constant text.
    if (TQRVExprToken* Size = PlaceOf(Declare, DeclareSlot::ArraySize)) CheckConstant(Size, ckInteger);
    if (TQRVExprToken* Default = PlaceOf(Declare, DeclareSlot::Default)) ValidateExpression(Default);
    const TQRVExprToken* Names = PlaceOf(Declare, DeclareSlot::Names);
    for (int32_t N = 0; N < PlaceCount(Names); ++N)
      if (TQRVExprToken* Name = Names->ArgumentTokens(N)) TakeDeclaredType(Name, Type);
  }

  // Variables, cursors and statements are separate name spaces: a variable may share its name with
  // a cursor, and only a clash within one kind raises.
  std::vector<std::u16string> Variables;
  std::vector<std::u16string> Cursors;
  std::vector<std::u16string> Statements;
  // Set once a cursor with a RETURN place has been seen in this block; a second such cursor
  // raises.
  bool ResultCursor = false;
  for (int32_t D = 0; D < PlaceCount(Declarations); ++D) {
    const TQRVExprToken* Names = PlaceOf(Declarations->ArgumentTokens(D), DeclareSlot::Names);
    for (int32_t N = 0; N < PlaceCount(Names); ++N) {
      TQRVExprToken* Name = Names->ArgumentTokens(N);
      if (Name == nullptr) continue;
      switch (Name->TokenType()) {
        case ttVARIABLE:
        case ttARRAY:
          // A variable or array is refused when its name repeats an earlier variable of this
          // block, or when FindRoutineParam finds a parameter of that name for this block.
          if (NameAmong(Variables, Name->Name()) || FindRoutineParam(Block, Name->Name()) != nullptr)
            RaiseInvalid(Name, FormatMsg(Reason700DuplicateVariable, {Name->Name()}));
          Variables.push_back(Name->Name());
          break;
        case ttCURSOR: {
          if (NameAmong(Cursors, Name->Name()))
            RaiseInvalid(Name, FormatMsg(Reason700DuplicateCursor, {Name->Name()}));
          Cursors.push_back(Name->Name());
          // A non-null Return place marks the cursor as the one whose result the routine gives
          // back.
          const bool Returned = PlaceOf(Name, CursorDeclSlot::Return) != nullptr;
          if (Returned && ResultCursor)
            RaiseInvalid(Name, FormatMsg(Reason700DuplicateResultCursor, {Name->Name()}));
          // A cursor's statement name joins the same list as ttSTATEMENT declarations, so a
          // cursor's statement and a declared statement of the same name in one block clash.
          TQRVExprToken* Statement = PlaceOf(Name, CursorDeclSlot::Statement);
          if (Statement != nullptr) {
            if (NameAmong(Statements, Statement->Name()))
              RaiseInvalid(Statement, FormatMsg(Reason700DuplicateStatement, {Statement->Name()}));
            Statements.push_back(Statement->Name());
          }
          // Ordinary cursors need nothing further.
          if (!Returned) break;
          ResultCursor = true;
          // Only a function, procedure or script has a result to give;
          // elsewhere the block's own checks are all there is.
          TQRVExprToken* Routine = FindEnclosingRoutine(Block);
          if (Routine == nullptr) break;
          // Grows the routine's argument list so that the ResultCursor place exists before it is
          // read.
          if (Routine->NumArguments() <= RoutineSlot::ResultCursor)
            Routine->SetNumArguments(RoutineSlot::ResultCursor + 1);
          const TQRVExprToken* Existing = Routine->ArgumentTokens(RoutineSlot::ResultCursor);
          // A tree validated again finds its own reference there.
          if (Existing != nullptr && Existing->SourceToken() == Statement) break;
          // A different reference already stored means another block of the same routine declared
          // a result cursor.
          if (Existing != nullptr)
            RaiseInvalid(Name, FormatMsg(Reason700DuplicateResultCursor, {Name->Name()}));
          // The new reference carries the statement's name and points at the statement;
          // SetArgument stores it in the routine's ResultCursor place.
          auto* Ref = new TQRVExprToken(ttSTATEMENTREF, toNONE);
          // Statement may be null, which gives a reference with no name and a null source.
          if (Statement != nullptr) Ref->SetName(Statement->Name());
          Ref->SetSourceToken(Statement);
          Routine->SetArgument(RoutineSlot::ResultCursor, Ref);
          break;
        }
        case ttSTATEMENT:
          if (NameAmong(Statements, Name->Name()))
            RaiseInvalid(Name, FormatMsg(Reason700DuplicateStatement, {Name->Name()}));
          Statements.push_back(Name->Name());
          break;
        default:
          break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Shared steps

void TQRVExprValidater::ValidateCondition(TQRVExprToken* Condition) {
  // Validating first gives the expression its type, which CheckTypes then tests.
  ValidateExpression(Condition);
  CheckTypes(Condition, RoutineConditionTypes);
}

// The expression is validated before CheckText so its type is known.
void TQRVExprValidater::ValidateText(TQRVExprToken* Token) {
  ValidateExpression(Token);
  CheckText(Token);
}

void TQRVExprValidater::CheckAssignTarget(TQRVExprToken* Target, TQRVExprToken* Source) {
  // Only parameters, arrays, array elements, variables and row columns can be written.
  CheckKinds(Target, {ttPARAMREF, ttARRAYREF, ttARRAYELEMENTREF, ttVARIABLEREF, ttROWCOLUMNREF});
  if (Target->TokenType() == ttPARAMREF) {
    const TQRVExprToken* Param = Target->SourceToken();
    // A parameter reference without a source counts as INPUT, so writing to it is refused.
    const TQRVTokenOperator Direction = Param != nullptr ? Param->TokenOperator() : toINPUT;
    if (Direction != toOUTPUT && Direction != toINPUTOUTPUT) RaiseInvalid(Target, Reason700AssignToInput);
  }
  if (Target->TokenType() == ttROWCOLUMNREF) {
    const TQRVExprToken* Trigger = EnclosingTrigger(Target);
    const TQRVExprToken* Row = Target->SourceToken();
    // Outside a trigger Kind is toNONE and any row column is writable. A reference with no row
    // token always raises.
    const TQRVTokenOperator Kind = Trigger != nullptr ? Trigger->TokenOperator() : toNONE;
    if (Row == nullptr || !RowIsWritable(Kind, Row->TokenID())) RaiseInvalid(Target, Reason700AssignToRowColumn);
  }
  const bool TargetArray = Target->TokenType() == ttARRAYREF;
  const bool SourceArray = Source != nullptr && Source->TokenType() == ttARRAYREF;
  // Whole arrays assign only to whole arrays: array to scalar and scalar to array both raise. When
  // Source is null, the error is placed on the target.
  if (TargetArray != SourceArray) RaiseInvalid(Source != nullptr ? Source : Target, Reason700ArrayAssignment);
  if (TargetArray) {
    const int64_t TargetSize = DeclaredArraySize(Target);
    const int64_t SourceSize = DeclaredArraySize(Source);
    // Sizes are compared only when both are constants. A target of 5 with a source of 10 raises; a
    // target of 10 with a source of 5 passes.
    if (TargetSize >= 0 && SourceSize >= 0 && TargetSize < SourceSize)
      RaiseInvalid(Source, Reason700ArrayCardinality);
  }
}

// ---------------------------------------------------------------------------
// Control statements

void TQRVExprValidater::ValidateCall(TQRVExprToken* Control) {
  TQRVExprToken* Procedure = PlaceOf(Control, CallSlot::Procedure);
  // A CALL with no procedure place has nothing to check.
  if (Procedure == nullptr) return;
  // A routine calling itself is not in the catalog yet while it is being
  // defined: its own parameter list answers.
  TQRVExprToken* Routine = FindEnclosingRoutine(Control);
  // The match is by name only, compared without regard to case, against the nearest enclosing
  // routine.
  const bool Recursive = Routine != nullptr && SameRoutineName(Routine->Name(), Procedure->Name());
  if (!Recursive) {
    // The qualifying database is opened before binding, so the procedure reference resolves in the
    // catalog.
    FExpr->OpenQualifiedDatabase(Procedure);
    FExpr->BindReference(Procedure, ttPROCREF);
  }
  // All arguments are validated before any is matched to a parameter, so their types are known for
  // CheckAssignment.
  for (int32_t I = 0; I < Procedure->NumArguments(); ++I) ValidateExpression(Procedure->ArgumentTokens(I));
  const TQRVExprToken* OwnParams = Recursive ? PlaceOf(Routine, RoutineSlot::Parameters) : nullptr;
  for (int32_t I = 0; I < Procedure->NumArguments(); ++I) {
    TQRVExprToken* Argument = Procedure->ArgumentTokens(I);
    if (Argument == nullptr) continue;
    // For a non-recursive call the catalog hands over one parameter node per argument. TOwnedParam
    // frees it when the iteration ends, including when a raise leaves the loop.
    TOwnedParam Fetched(Recursive ? nullptr : FExpr->GetProcedureParam(Procedure->Name(), I));
    const TQRVExprToken* Param = Recursive ? PlaceOf(OwnParams, I) : Fetched.Token;
    // An argument past the last parameter raises ParamCount.
    if (Param == nullptr) RaiseInvalid(Argument, Reason700ParamCount);
    CheckAssignment(Argument, Param);
  }
  // Reached only after every present argument has been matched to a parameter.
  FExpr->ProcedureFound(Procedure);
}

void TQRVExprValidater::ValidateBranches(TQRVExprToken* Control) {
  // Each condition is checked with ValidateCondition; each result is validated as a block, and
  // empty result places pass because ValidateBlock accepts null.
  const TQRVExprToken* Conditions = PlaceOf(Control, BranchSlot::Conditions);
  const TQRVExprToken* Results = PlaceOf(Control, BranchSlot::Results);
  for (int32_t I = 0; I < PlaceCount(Conditions); ++I)
    if (TQRVExprToken* Condition = Conditions->ArgumentTokens(I)) ValidateCondition(Condition);
  for (int32_t I = 0; I < PlaceCount(Results); ++I) ValidateBlock(Results->ArgumentTokens(I));
}

void TQRVExprValidater::ValidateControlTarget(TQRVExprToken* Control) {
  // The statement's only operand sits in the first place.
  ValidateExpression(PlaceOf(Control, 0));
}

void TQRVExprValidater::ValidateExecute(TQRVExprToken* Control) {
  ValidateExpression(PlaceOf(Control, DynamicSlot::Target));
  const TQRVExprToken* Using = PlaceOf(Control, DynamicSlot::Using);
  // Each USING value is validated as an expression, with no type restriction.
  for (int32_t I = 0; I < PlaceCount(Using); ++I) ValidateExpression(Using->ArgumentTokens(I));
}

void TQRVExprValidater::ValidateExecuteImmediate(TQRVExprToken* Control) {
  // Unlike EXECUTE, the target of EXECUTE IMMEDIATE must be text.
  ValidateText(PlaceOf(Control, DynamicSlot::Target));
  const TQRVExprToken* Using = PlaceOf(Control, DynamicSlot::Using);
  for (int32_t I = 0; I < PlaceCount(Using); ++I) ValidateExpression(Using->ArgumentTokens(I));
}

void TQRVExprValidater::ValidatePrepare(TQRVExprToken* Control) {
  ValidateExpression(PlaceOf(Control, DynamicSlot::Target));
  // The statement text must be text; the target is only validated.
  ValidateText(PlaceOf(Control, DynamicSlot::Text));
}

void TQRVExprValidater::ValidateFetch(TQRVExprToken* Control) {
  const TQRVExprToken* Direction = PlaceOf(Control, FetchSlot::Direction);
  // Only ABSOLUTE and RELATIVE carry a row count, and it must be of an integer type.
  if (Direction != nullptr &&
      (Direction->TokenID() == FetchDirection::Absolute || Direction->TokenID() == FetchDirection::Relative)) {
    TQRVExprToken* Rows = PlaceOf(Direction, FetchDirectionSlot::Rows);
    ValidateExpression(Rows);
    CheckTypes(Rows, IntegerTypes);
  }
  ValidateExpression(PlaceOf(Control, FetchSlot::Cursor));
  const TQRVExprToken* Pairs = PlaceOf(Control, FetchSlot::Pairs);
  for (int32_t I = 0; I < PlaceCount(Pairs); ++I) {
    const TQRVExprToken* Pair = Pairs->ArgumentTokens(I);
    if (Pair == nullptr) continue;
    TQRVExprToken* Column = Pair->LeftToken();
    TQRVExprToken* Target = Pair->RightToken();
    // A column name, when present, must be text.
    if (Column != nullptr) ValidateText(Column);
    // A column without a target raises FetchTargetCount.
    if (Target == nullptr) RaiseInvalid(Column, Reason700FetchTargetCount);
    ValidateExpression(Target);
    // The target must be writable, and the array rule applies with the column as the source.
    CheckAssignTarget(Target, Column);
  }
}

// INSERT INTO and UPDATE of a cursor: each column name, when written, is
// a text; an INSERT column needs its value.
void TQRVExprValidater::ValidateCursorPairs(TQRVExprToken* Control, bool Insert) {
  ValidateExpression(PlaceOf(Control, CursorSlot::Cursor));
  const TQRVExprToken* Pairs = PlaceOf(Control, CursorSlot::Pairs);
  for (int32_t I = 0; I < PlaceCount(Pairs); ++I) {
    const TQRVExprToken* Pair = Pairs->ArgumentTokens(I);
    if (Pair == nullptr) continue;
    if (Pair->LeftToken() != nullptr) ValidateText(Pair->LeftToken());
    // For INSERT, a column without a value raises InsertValueCount; for UPDATE, a pair may lack a
    // right side.
    if (Insert && Pair->RightToken() == nullptr) RaiseInvalid(Pair->LeftToken(), Reason700InsertValueCount);
    ValidateExpression(Pair->RightToken());
  }
}

void TQRVExprValidater::ValidateInsertCursor(TQRVExprToken* Control) { ValidateCursorPairs(Control, true); }

void TQRVExprValidater::ValidateUpdateCursor(TQRVExprToken* Control) { ValidateCursorPairs(Control, false); }

// The message shows the label, or the statement's word when it has none.
void TQRVExprValidater::RaiseLabel(TQRVExprToken* Control, std::u16string_view Reason) {
  // Any operator other than ITERATE or LEAVE shows RETRY.
  std::u16string Shown = Control->TokenOperator() == toITERATE ? u"ITERATE"
                         : Control->TokenOperator() == toLEAVE ? u"LEAVE"
                                                              : u"RETRY";
  // A labelled statement shows its node text instead of the bare word.
  if (!Control->Name().empty()) Shown = NodeText(Control);
  RaiseAt(Control, FormatMsg(Detail700Invalid, {Shown, Reason}));
}

void TQRVExprValidater::ValidateLabelTarget(TQRVExprToken* Control) {
  const std::u16string& Label = Control->Name();
  TQRVExprToken* Target = nullptr;
  // RETRY walks to the outermost enclosing block and targets it; any label is not consulted.
  if (Control->TokenOperator() == toRETRY) {
    for (TQRVExprToken* Block = FindEnclosingBlock(Control); Block != nullptr; Block = FindEnclosingBlock(Block))
      Target = Block;
  } else {
    const bool Iterate = Control->TokenOperator() == toITERATE;
    // LEAVE and ITERATE stop at the first match while walking outward.
    for (TQRVExprToken* Block = FindEnclosingBlock(Control); Block != nullptr && Target == nullptr;
         Block = FindEnclosingBlock(Block)) {
      // A named block matches its own label, or any label when none is given. ITERATE may not
      // target it, because only loops repeat.
      if (Block->TokenOperator() == toNAMED && (Label.empty() || SameRoutineName(Block->Name(), Label))) {
        if (Iterate) RaiseLabel(Control, Reason700IterateNotLooping);
        Target = Block;
      } else if (TQRVExprToken* Loop = Block->UpperToken();
                 IsLoop(Loop) && (Label.empty() || SameRoutineName(Loop->Name(), Label))) {
        Target = Loop;
      }
    }
  }
  // With no target, an unlabelled statement raises OutsideOfBlock and a labelled one raises
  // UnknownLabel.
  if (Target == nullptr) RaiseLabel(Control, Label.empty() ? Reason700OutsideOfBlock : Reason700UnknownLabel);
  // The interpreter follows this source token to the block or loop it leaves, repeats or retries.
  Control->SetSourceToken(Target);
}

void TQRVExprValidater::ValidateLoop(TQRVExprToken* Control) { ValidateBlock(PlaceOf(Control, LoopSlot::Body)); }

void TQRVExprValidater::ValidateRepeat(TQRVExprToken* Control) {
  ValidateBlock(PlaceOf(Control, RepeatSlot::Body));
  ValidateCondition(PlaceOf(Control, RepeatSlot::Until));
}

void TQRVExprValidater::ValidateWhile(TQRVExprToken* Control) {
  ValidateCondition(PlaceOf(Control, WhileSlot::Condition));
  ValidateBlock(PlaceOf(Control, WhileSlot::Body));
}

void TQRVExprValidater::ValidateRaise(TQRVExprToken* Control) {
  TQRVExprToken* Code = PlaceOf(Control, RaiseSlot::Code);
  // A bare RAISE raises the current error again.
  if (Code == nullptr) return;
  ValidateExpression(Code);
  // The error code must be of an integer type. The message is optional text and is checked only
  // when a code is present.
  CheckTypes(Code, IntegerTypes);
  if (TQRVExprToken* Message = PlaceOf(Control, RaiseSlot::Message)) ValidateText(Message);
}

void TQRVExprValidater::ValidateSet(TQRVExprToken* Control) {
  // Every argument of SET is one assignment pair.
  for (int32_t I = 0; I < Control->NumArguments(); ++I) {
    const TQRVExprToken* Assignment = Control->ArgumentTokens(I);
    if (Assignment == nullptr) continue;
    TQRVExprToken* Target = Assignment->LeftToken();
    TQRVExprToken* Value = Assignment->RightToken();
    ValidateExpression(Target);
    ValidateExpression(Value);
    // Both sides must exist; the error is placed on whichever side is present.
    if (Target == nullptr || Value == nullptr) RaiseExpected(Target != nullptr ? Target : Value, ExpectedWord::Expression);
    // The value is typed against the target, and then the target must be writable.
    CheckAssignment(Value, Target);
    CheckAssignTarget(Target, Value);
  }
}

void TQRVExprValidater::ValidateSetMessage(TQRVExprToken* Control) {
  TQRVExprToken* Value = PlaceOf(Control, SetMessageSlot::Value);
  ValidateExpression(Value);
  CheckTypes(Value, MessageTypes);
}

void TQRVExprValidater::ValidateSetProgress(TQRVExprToken* Control) {
  // SET PROGRESS reads the same place as SET MESSAGE but requires a numeric value.
  TQRVExprToken* Value = PlaceOf(Control, SetMessageSlot::Value);
  ValidateExpression(Value);
  CheckTypes(Value, NumericTypes);
}

void TQRVExprValidater::ValidateStartTransaction(TQRVExprToken* Control) {
  const TQRVExprToken* Tables = PlaceOf(Control, StartTransactionSlot::Tables);
  // Each listed table name must be text.
  for (int32_t I = 0; I < PlaceCount(Tables); ++I) ValidateText(Tables->ArgumentTokens(I));
}

void TQRVExprValidater::ValidateUse(TQRVExprToken* Control) {
  // No check of its own: the database place goes straight to EnterDatabase.
  FExpr->EnterDatabase(PlaceOf(Control, UseSlot::Database));
}

}  // namespace qrv
