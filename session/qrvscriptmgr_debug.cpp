// The debugger's view of a script's tree: breakpoints found by line and the
// variables of the script's own declarations.
#include <mutex>

#include "execution/qrvevalvalues.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "session/qrvscriptmgr.h"
#include "session/qrvstmtmgr.h"
#include "session/qrvstmtvalue.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvvalue.h"

namespace qrv {

namespace {

// Breakpoint actions.
constexpr int32_t BreakpointSetAction = 0;
// Any action other than set or clear, the read action included, only reports the token's flag.
constexpr int32_t BreakpointClearAction = 1;
constexpr int32_t BreakpointReadAction = 2;

// Upper-case words, to match the SQL-style texts the debugger shows.
std::u16string BooleanWord(bool Value) { return Value ? u"TRUE" : u"FALSE"; }

// A value as the debugger shows it.
std::u16string ValueText(TQRVValue* Value) {
  // A missing value and an SQL NULL both show as NULL.
  if (Value == nullptr || Value->Null()) return u"NULL";
  return Value->AsString();
}

std::u16string TypeText(const TQRVExprToken& Token) {
  // The type is spelled as SQL from its data type, subtype, length and scale.
  return GetDataTypeSQL(Token.DataType(), Token.SubType(), Token.Length(), Token.Scale());
}

// Every CR LF of Text as one blank, so that a statement fits one line.
std::u16string OneLine(std::u16string Text) {
  // Only CR LF pairs are joined; a lone LF stays. For example "SELECT *\r\nFROM T" becomes "SELECT
  // * FROM T".
  for (size_t At = Text.find(u"\r\n"); At != std::u16string::npos; At = Text.find(u"\r\n", At + 1))
    Text.replace(At, 2, u" ");
  return Text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Breakpoints

bool TQRVLocalScriptManager::TestBreakpointLine(TQRVExprToken* Token, int32_t LineNumber, int32_t Action,
                                                bool& Result) {
  // Answering true stops every enclosing search at the first token on the line, whether or not its
  // flag changed.
  if (Token == nullptr || Token->Line() != LineNumber) return false;
  switch (Action) {
    case BreakpointSetAction:
      // Set and clear both report success once a token on the line is found.
      Token->SetBreakpoint(true);
      Result = true;
      break;
    case BreakpointClearAction:
      Token->SetBreakpoint(false);
      Result = true;
      break;
    default:
      // Reading reports the token's current flag without changing it.
      Result = Token->Breakpoint();
      break;
  }
  return true;
}

// Searches the block's statements first, then its return token, then its section. Nested blocks
// are searched in the same order, so the first token found on the line is the one acted on.
bool TQRVLocalScriptManager::FindBreakpointInBlock(TQRVExprToken* Block, int32_t LineNumber, int32_t Action,
                                                   bool& Result) {
  if (Block == nullptr) return false;
  // Null statements are skipped. Nested blocks recurse, and any other statement goes to the
  // statement search.
  const auto Search = [&](TQRVExprToken* Statement) {
    if (Statement == nullptr) return false;
    return Statement->TokenType() == ttBLOCK ? FindBreakpointInBlock(Statement, LineNumber, Action, Result)
                                             : FindBreakpointInStatement(Statement, LineNumber, Action, Result);
  };
  if (TQRVExprToken* List = Block->ArgumentTokens(BlockSlot::Statements))
    for (int32_t I = 0; I < List->NumArguments(); ++I)
      if (Search(List->ArgumentTokens(I))) return true;
  if (TestBreakpointLine(Block->ArgumentTokens(BlockSlot::Return), LineNumber, Action, Result)) return true;
  if (TQRVExprToken* Section = Block->ArgumentTokens(BlockSlot::Section))
    for (int32_t I = 0; I < Section->NumArguments(); ++I)
      if (Search(Section->ArgumentTokens(I))) return true;
  return false;
}

// Statement must not be null. Plain statements are tested by their own line, and control
// statements are tested through their conditions and bodies.
bool TQRVLocalScriptManager::FindBreakpointInStatement(TQRVExprToken* Statement, int32_t LineNumber,
                                                       int32_t Action, bool& Result) {
  if (Statement->TokenType() != ttCONTROL) return TestBreakpointLine(Statement, LineNumber, Action, Result);
  switch (Statement->TokenOperator()) {
    case toIF:
    case toCASE: {
      // The interpreter stops at a branch's condition, before it is
      // evaluated; the ELSE branch has none.
      TQRVExprToken* Conditions = Statement->ArgumentTokens(BranchSlot::Conditions);
      TQRVExprToken* Results = Statement->ArgumentTokens(BranchSlot::Results);
      // The count follows the result branches, since an ELSE branch has a result but no condition.
      const int32_t Count = Results != nullptr ? Results->NumArguments() : 0;
      for (int32_t I = 0; I < Count; ++I) {
        // A missing condition, as with ELSE, never matches a line, so only its branch body is
        // searched.
        TQRVExprToken* Condition = Conditions != nullptr ? Conditions->ArgumentTokens(I) : nullptr;
        if (TestBreakpointLine(Condition, LineNumber, Action, Result)) return true;
        if (FindBreakpointInBlock(Results->ArgumentTokens(I), LineNumber, Action, Result)) return true;
      }
      return false;
    }
    case toLOOP:
      return FindBreakpointInBlock(Statement->ArgumentTokens(LoopSlot::Body), LineNumber, Action, Result);
    case toREPEAT:
      // The body is searched before the UNTIL condition, in the order the loop runs them.
      return FindBreakpointInBlock(Statement->ArgumentTokens(RepeatSlot::Body), LineNumber, Action, Result) ||
             TestBreakpointLine(Statement->ArgumentTokens(RepeatSlot::Until), LineNumber, Action, Result);
    case toWHILE:
      return TestBreakpointLine(Statement->ArgumentTokens(WhileSlot::Condition), LineNumber, Action, Result) ||
             FindBreakpointInBlock(Statement->ArgumentTokens(WhileSlot::Body), LineNumber, Action, Result);
    case toFOR:
      // Neither a FOR statement nor its body ever runs a step to stop at.
      return false;
    default:
      return TestBreakpointLine(Statement, LineNumber, Action, Result);
  }
}

// Set, read and clear all go through here one at a time under the breakpoint mutex. The result is
// false when no token lies on the line.
bool TQRVLocalScriptManager::ApplyBreakpoint(int32_t LineNumber, int32_t Action) {
  std::lock_guard<std::mutex> Lock(FBreakpointMutex);
  bool Result = false;
  if (!FindBreakpointInBlock(Body(), LineNumber, Action, Result)) return false;
  return Result;
}

bool TQRVLocalScriptManager::SetBreakpoint(int32_t LineNumber) {
  return ApplyBreakpoint(LineNumber, BreakpointSetAction);
}

bool TQRVLocalScriptManager::BreakpointSet(int32_t LineNumber) {
  return ApplyBreakpoint(LineNumber, BreakpointReadAction);
}

bool TQRVLocalScriptManager::RemoveBreakpoint(int32_t LineNumber) {
  return ApplyBreakpoint(LineNumber, BreakpointClearAction);
}

// ---------------------------------------------------------------------------
// Variables

namespace {

// Calls Visit(Token, CursorStatement) for every declared name of the
// script's body in declaration order, a cursor's statement right after
// its cursor, until Visit answers true.
template <class F>
void ForEachDeclared(TQRVExprToken* Body, F&& Visit) {
  // Only the declarations of the outermost body are visited; nested blocks are not.
  TQRVExprToken* Declarations = Body != nullptr ? Body->ArgumentTokens(BlockSlot::Declarations) : nullptr;
  if (Declarations == nullptr) return;
  for (int32_t I = 0; I < Declarations->NumArguments(); ++I) {
    TQRVExprToken* Declare = Declarations->ArgumentTokens(I);
    TQRVExprToken* Names = Declare != nullptr ? Declare->ArgumentTokens(DeclareSlot::Names) : nullptr;
    if (Names == nullptr) continue;
    for (int32_t J = 0; J < Names->NumArguments(); ++J) {
      TQRVExprToken* Declared = Names->ArgumentTokens(J);
      if (Declared == nullptr) continue;
      if (Visit(Declared, false)) return;
      // A cursor's statement is visited as its own entry, with CursorStatement true.
      if (Declared->TokenType() == ttCURSOR)
        if (TQRVExprToken* Statement = Declared->ArgumentTokens(CursorDeclSlot::Statement))
          if (Visit(Statement, true)) return;
    }
  }
}

}  // namespace

// The list is cleared and then filled with every declared name, a cursor's statement name
// following its cursor.
void TQRVLocalScriptManager::GetVariableNames(TQRVStringsList& VariableNames) {
  CheckDebugging();
  VariableNames.Clear();
  ForEachDeclared(Body(), [&](TQRVExprToken* Declared, bool) {
    VariableNames.Add(Declared->Name());
    return false;
  });
}

// VariableType is -1 unless a case below sets it: 0 variable, 1 array, 2 row variable, 3 cursor, 4
// statement.
TQRVVariableData TQRVLocalScriptManager::VariableDataOf(TQRVExprToken* Declared, bool CursorStatement) {
  TQRVVariableData Data;
  Data.VariableType = -1;
  Data.Name = Declared->Name();
  Data.Line = Declared->Line();
  Data.Column = Declared->Col();
  TQRVValue* Value = Declared->Value();
  const auto StatementData = [&](TQRVStatementValue* Statement, bool JoinLines) {
    Data.VariableType = 4;
    TQRVLocalStatementManager* Manager = Statement != nullptr ? Statement->StatementManager() : nullptr;
    // A statement without a manager shows as not prepared, with no count.
    if (Manager == nullptr) {
      Data.Value = u"Not Prepared";
      return;
    }
    Data.Count = Manager->GetAffectedRowCount();
    const std::u16string& Text = Manager->Statement().Expression();
    // Only ttSTATEMENT joins its lines; a cursor's own statement keeps them.
    Data.Value = JoinLines ? OneLine(Text) : Text;
  };
  if (CursorStatement) {
    StatementData(dynamic_cast<TQRVStatementValue*>(Value), false);
    return Data;
  }
  switch (Declared->TokenType()) {
    case ttVARIABLE:
      Data.VariableType = 0;
      Data.DataType = TypeText(*Declared);
      Data.Value = ValueText(Value);
      break;
    case ttARRAY: {
      Data.VariableType = 1;
      Data.DataType = TypeText(*Declared);
      auto* Array = dynamic_cast<TQRVArrayValuesValue*>(Value);
      Data.Count = Array != nullptr ? Array->GetCardinality() : 0;
      std::u16string Text = u"[";
      // Elements are read from 1 up to the cardinality, and a missing one shows as NULL. A
      // cardinality of 3 with element 2 absent gives "[a, NULL, c]".
      for (int32_t I = 1; I <= Data.Count; ++I) {
        if (I > 1) Text += u", ";
        Text += Array->ArrayValues().Exists(I) ? ValueText(Array->ArrayValues().Element(I)) : u"NULL";
      }
      Data.Value = Text + u"]";
      break;
    }
    case ttROWVARIABLE:
      // A row variable gets only its type code, with no data type and no value.
      Data.VariableType = 2;
      break;
    case ttCURSOR: {
      Data.VariableType = 3;
      TQRVExprToken* StatementToken = Declared->ArgumentTokens(CursorDeclSlot::Statement);
      auto* Statement =
          StatementToken != nullptr ? dynamic_cast<TQRVStatementValue*>(StatementToken->Value()) : nullptr;
      TQRVLocalStatementManager* Manager = Statement != nullptr ? Statement->StatementManager() : nullptr;
      // The cursor shows as "Not Prepared" without a manager and as "Not Open" without a result
      // cursor. An open cursor gives its row count and, for example, "Sensitive=TRUE, BOF=FALSE,
      // EOF=FALSE".
      if (Manager == nullptr) {
        Data.Value = u"Not Prepared";
      } else if (TQRVLocalCursor* Cursor = Statement->ResultCursor(); Cursor == nullptr) {
        Data.Value = u"Not Open";
      } else {
        Data.Count = Cursor->RowCount();
        Data.Value = u"Sensitive=" + BooleanWord(Manager->GetLiveResult()) + u", BOF=" + BooleanWord(Cursor->BoF()) +
                     u", EOF=" + BooleanWord(Cursor->EoF());
      }
      break;
    }
    case ttSTATEMENT:
      StatementData(dynamic_cast<TQRVStatementValue*>(Value), true);
      break;
    default:
      Data.VariableType = -1;
      break;
  }
  return Data;
}

TQRVVariableData TQRVLocalScriptManager::GetVariableData(std::u16string_view VariableName) {
  TQRVVariableData Empty;
  Empty.VariableType = -1;
  // Outside a debug session the empty data, with type -1, is returned.
  if (!FDebugging.load() || FDebugThread == nullptr) return Empty;
  TQRVScriptDebugState& State = FDebugThread->State();
  // Held for the whole read: the values are the debug thread's, and only
  // while it waits at a statement do they stand still.
  std::lock_guard<std::mutex> Lock(State.Mutex);
  // A thread that is running rather than waiting gives the empty data too.
  if (!State.Waiting) return Empty;
  TQRVVariableData Result = Empty;
  ForEachDeclared(Body(), [&](TQRVExprToken* Declared, bool CursorStatement) {
    // Names are compared case-insensitively, and the first match in declaration order wins.
    if (!TextEqualsNoCase(Declared->Name(), VariableName)) return false;
    Result = VariableDataOf(Declared, CursorStatement);
    return true;
  });
  return Result;
}

}  // namespace qrv
