// Expressions and compiled expressions: the tree holder, the compile state
// machine, compile errors, text comparison, symbol renaming and the
// normalisation of cursor filters.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_internal.h"

namespace qrv {

namespace {

// Owns a tree for the length of a scope.
struct TreeGuard {
  TQRVExprToken* Root = nullptr;
  ~TreeGuard() { FreeTokenTree(Root); }
};

// ---------------------------------------------------------------------------
// Text comparison

// The form of a text for comparison: trailing blanks, then trailing CR LF
// pairs removed; blanks before those pairs do not count either, as in every
// case-insensitive comparison of the engine.
std::u16string NormalizedText(std::u16string_view S) {
  return TrimRightChar(TrimRightText(TrimRightChar(S, u' '), u"\r\n"), u' ');
}

// The lexer's letters: the identifier start characters ("_" included).
bool IsLetter(char16_t C) { return IdentifierStartChars().CharInSet(C); }
bool IsDigit(char16_t C) { return DigitChars().CharInSet(C); }
bool IsLineEnd(char16_t C) { return C == u'\n' || C == u'\r'; }

// The position after the quoted text that starts at From: the closing
// Quote, a doubled Quote standing for one inside. A quoted identifier also
// ends at a line end, where the lexer stops it.
size_t SkipQuoted(std::u16string_view S, size_t From, char16_t Quote, bool StopAtLineEnd) {
  size_t I = From + 1;
  while (I < S.size() && !(StopAtLineEnd && IsLineEnd(S[I]))) {
    if (S[I] != Quote) {
      ++I;
    } else if (I + 1 < S.size() && S[I + 1] == Quote) {
      I += 2;
    } else {
      return I + 1;
    }
  }
  return I;
}

// The half-open ranges of the single-quoted string literals of S, found the
// way the lexer reads the text: quotes inside comments, quoted identifiers
// and byte literals start no literal, and a doubled quote stays inside.
std::vector<std::pair<size_t, size_t>> StringLiteralRanges(std::u16string_view S) {
  std::vector<std::pair<size_t, size_t>> Ranges;
  size_t N = S.size();
  size_t I = 0;
  auto At = [&S, N](size_t Pos) -> char16_t { return Pos < N ? S[Pos] : u'\0'; };
  while (I < N) {
    char16_t C = S[I];
    if (C == u'-' && At(I + 1) == u'-') {
      while (I < N && !IsLineEnd(S[I])) ++I;
    } else if (C == u'/' && At(I + 1) == u'*') {
      size_t End = S.find(u"*/", I + 2);
      I = End == std::u16string_view::npos ? N : End + 2;
    } else if ((C == u'X' || C == u'x') && At(I + 1) == u'\'') {
      // A byte literal ends at the next quote; it has no escape.
      size_t End = S.find(u'\'', I + 2);
      I = End == std::u16string_view::npos ? N : End + 1;
    } else if (IsLetter(C)) {
      while (I < N && (IsLetter(S[I]) || IsDigit(S[I]))) ++I;
    } else if (IsDigit(C) || (C == u'.' && IsDigit(At(I + 1)))) {
      ++I;
      while (I < N) {
        char16_t D = S[I];
        bool Sign = (D == u'+' || D == u'-') && (S[I - 1] == u'E' || S[I - 1] == u'e');
        if (!IsDigit(D) && D != u'.' && D != u'E' && D != u'e' && !Sign) break;
        ++I;
      }
    } else if (C == u'\'') {
      size_t Start = I;
      I = SkipQuoted(S, I, u'\'', false);
      Ranges.emplace_back(Start, I);
    } else if (C == u'"') {
      I = SkipQuoted(S, I, u'"', true);
    } else {
      ++I;
    }
  }
  return Ranges;
}

// Equal ignoring letter case, except inside string literals, where
// 'a' and 'A' are different data.
bool SQLTextsEqual(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  auto SameIgnoringCase = [&A, &B](size_t From, size_t To) {
    return From >= To || CompareBufferBinary(A.data() + From, static_cast<int32_t>(To - From), B.data() + From,
                                             static_cast<int32_t>(To - From), true) == 0;
  };
  size_t Done = 0;
  for (const auto& [Start, End] : StringLiteralRanges(A)) {
    if (!SameIgnoringCase(Done, Start)) return false;
    if (A.substr(Start, End - Start) != B.substr(Start, End - Start)) return false;
    Done = End;
  }
  return SameIgnoringCase(Done, A.size());
}

// ---------------------------------------------------------------------------
// Tree walks

template <class TVisit>
void VisitBottomUp(TQRVExprToken* T, const TVisit& Visit) {
  if (T == nullptr) return;
  VisitBottomUp(T->LeftToken(), Visit);
  VisitBottomUp(T->RightToken(), Visit);
  for (int32_t I = 0; I < T->NumArguments(); ++I) VisitBottomUp(T->ArgumentTokens(I), Visit);
  Visit(T);
}

// The name as the text spells it: [database.][source.]name.
std::u16string QualifiedSpelling(const TQRVExprToken* T, std::u16string_view Name) {
  std::u16string Result(Name);
  if (!T->SourceName().empty()) Result = T->SourceName() + u"." + Result;
  if (!T->DatabaseName().empty()) Result = T->DatabaseName() + u"." + Result;
  return Result;
}

struct TRenameEdit {
  std::u16string Old;
  std::u16string New;
};

void NormalizeCondition(TQRVExprToken* T, bool CaseInsensitiveMatch, bool NoPartialMatch) {
  if (T == nullptr) return;
  switch (T->TokenType()) {
    case ttBINARY: {
      bool Comparison = exprdetail::IsComparison(T->TokenOperator());
      bool LeftColumns = ContainsColumnRef(T->LeftToken());
      bool RightColumns = ContainsColumnRef(T->RightToken());
      if (Comparison && LeftColumns != RightColumns) {
        if (RightColumns) MirrorComparison(T);
        TQRVExprToken* Left = T->LeftToken();
        TQRVExprToken* Right = T->RightToken();
        if (Right == nullptr || Right->TokenType() != ttCONST || Right->DataType() != 1 ||
            (T->TokenOperator() != toEQ && T->TokenOperator() != toNE))
          return;
        if (!Left->IgnoreCase()) Left->SetIgnoreCase(CaseInsensitiveMatch);
        if (T->PartialLength() != 0 || NoPartialMatch || !IsPrefixPattern(Right->TokenConstant(), u'*', 0)) return;
        std::u16string Prefix = Right->TokenConstant();
        int32_t Remaining = TrimPatternWildcards(Prefix, u'*', 0);
        if (Remaining > 0) {
          T->SetPartialLength(Remaining);
          Right->SetTokenConstant(Prefix);
          return;
        }
        // Only wildcards: any value matches, NULL does not.
        T->SetTokenType(ttEXTBINARY);
        T->SetTokenOperator(toISNOTNULL);
        T->SetLeftToken(nullptr);
        T->SetRightToken(nullptr);
        T->AddArgument(Left);
        T->AddArgument(Right);
        Right->SetDataType(0);
        Right->SetTokenConstant(u"NULL");
        return;
      }
      NormalizeCondition(T->LeftToken(), CaseInsensitiveMatch, NoPartialMatch);
      NormalizeCondition(T->RightToken(), CaseInsensitiveMatch, NoPartialMatch);
      return;
    }
    case ttEXTBINARY:
      if (TQRVExprToken* First = T->ArgumentTokens(0); First != nullptr && !First->IgnoreCase())
        First->SetIgnoreCase(CaseInsensitiveMatch);
      [[fallthrough]];
    case ttFUNCREF:
    case ttROWVALUE:
      for (int32_t I = 0; I < T->NumArguments(); ++I)
        NormalizeCondition(T->ArgumentTokens(I), CaseInsensitiveMatch, NoPartialMatch);
      return;
    case ttUNARY:
      NormalizeCondition(T->LeftToken(), CaseInsensitiveMatch, NoPartialMatch);
      return;
    default:
      return;
  }
}

void LinkColumns(TQRVExprToken* T, const TQRVExprToken* Target) {
  if (T == nullptr) return;
  if (T->TokenType() == ttCOLUMNREF) {
    if (T->SourceToken() != nullptr && Target != nullptr && T->SourceToken() != Target)
      T->SetTokenType(ttLINKEDCOLUMNREF);
  } else if (T->TokenType() == ttLINKEDCOLUMNREF) {
    if (Target == nullptr || T->SourceToken() == nullptr || T->SourceToken() == Target)
      T->SetTokenType(ttCOLUMNREF);
  }
  switch (T->TokenType()) {
    case ttBINARY:
      LinkColumns(T->LeftToken(), Target);
      LinkColumns(T->RightToken(), Target);
      break;
    case ttUNARY:
      LinkColumns(T->LeftToken(), Target);
      break;
    case ttEXTBINARY:
    case ttFUNCREF:
    case ttROWVALUE:
      for (int32_t I = 0; I < T->NumArguments(); ++I) LinkColumns(T->ArgumentTokens(I), Target);
      break;
    default:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TQRVExpr

TQRVExpr::~TQRVExpr() {
  try {
    TQRVExpr::Clear();
  } catch (...) {
  }
}

std::u16string TQRVExpr::GetTypeName() const { return u"expression"; }

bool TQRVExpr::GetOwnsTokens() const { return true; }

void TQRVExpr::RaiseCompileError(std::u16string_view, int32_t, int32_t) {}

void TQRVExpr::SetTokens(TQRVExprToken* Root) {
  // Copied before the old tree goes, so that Root may be part of it.
  bool Owns = GetOwnsTokens();
  TQRVExprToken* NewTree = Owns ? CopyTokenTree(Root) : Root;
  try {
    Clear();
  } catch (...) {
    if (Owns) FreeTokenTree(NewTree);
    throw;
  }
  SetTokensField(NewTree, Owns);
}

int64_t TQRVExpr::GetMemorySize() const {
  int64_t Result = sizeof(TQRVExpr);
  if (FTokens != nullptr && FTokensOwned) Result += FTokens->MemorySize();
  return Result;
}

void TQRVExpr::Clear() {
  // Ownership is the one recorded when the tree came, so that the
  // destructor, which cannot ask a descendant, frees exactly what is owned.
  if (FTokensOwned) FreeTokenTree(FTokens);
  FTokens = nullptr;
  FTokensOwned = false;
}

void TQRVExpr::Assign(const TQRVExpr* From, bool CopyReferences) {
  if (CopyReferences && From != this) SetTokens(From->Tokens());
}

bool TQRVExpr::Compare(const TQRVExpr* Other) const {
  return TokenTreesEqual(FTokens, Other != nullptr ? Other->Tokens() : nullptr);
}

void TQRVExpr::Save(TQRVMemoryStream&) {}

void TQRVExpr::Load(TQRVMemoryStream&) {}

// ---------------------------------------------------------------------------
// TQRVCompiledExpr: state

TQRVCompiledExpr::~TQRVCompiledExpr() {
  try {
    TQRVCompiledExpr::Clear();
  } catch (...) {
  }
}

void TQRVCompiledExpr::SetExpression(std::u16string_view Value) {
  if (Value == FExpression) return;
  FExpression = Value;
  FExpressionLength = static_cast<int32_t>(FExpression.size());
  ExpressionChanged();
}

void TQRVCompiledExpr::SetCompiled(bool Value) {
  // A hook that compiles or decompiles the expression it is called for
  // (Validate, AfterCompile) must not start a second round.
  if (FCompiling) return;
  FCompiling = true;
  struct Reset {
    bool& Flag;
    ~Reset() { Flag = false; }
  } ResetCompiling{FCompiling};

  if (Value == FCompiled) return;
  Clear();
  if (Value) {
    TQRVExprToken* Root = Parse();
    SetTokensField(Root, true);
    if (Root != nullptr) {
      try {
        Validate();
        AfterCompile();
      } catch (...) {
        Clear();
        throw;
      }
    }
  } else {
    try {
      AfterDecompile();
    } catch (...) {
      // The tree is gone whatever the hook did.
      FCompiled = false;
      throw;
    }
  }
  FCompiled = Value;
}

void TQRVCompiledExpr::Clear() {
  if (Tokens() != nullptr && TokensOwned())
    VisitBottomUp(Tokens(), [this](TQRVExprToken* T) { ReleaseDerivedTable(T); });
  TQRVExpr::Clear();
}

void TQRVCompiledExpr::SetTokens(TQRVExprToken* Root) {
  // Read before the base may free the tree Root belongs to.
  std::u16string Text =
      Root != nullptr && Root->UpperToken() != nullptr ? Root->UpperToken()->TokenConstant() : std::u16string();
  TQRVExpr::SetTokens(Root);
  FExpression = std::move(Text);
  FExpressionLength = static_cast<int32_t>(FExpression.size());
  FCompiled = Root != nullptr;
}

int64_t TQRVCompiledExpr::GetMemorySize() const {
  return TQRVExpr::GetMemorySize() + static_cast<int64_t>(sizeof(TQRVCompiledExpr) - sizeof(TQRVExpr)) +
         static_cast<int64_t>(FExpression.size()) * 2;
}

void TQRVCompiledExpr::Assign(const TQRVExpr* From, bool CopyReferences) {
  if (From == this) return;
  TQRVExpr::Assign(From, CopyReferences);
  auto* FromCompiled = dynamic_cast<const TQRVCompiledExpr*>(From);
  if (FromCompiled == nullptr) return;
  // A tree kept from the old text would describe the wrong text.
  if (!CopyReferences) Clear();
  FCompiled = CopyReferences && FromCompiled->FCompiled;
  FExpression = FromCompiled->FExpression;
  FExpressionLength = FromCompiled->FExpressionLength;
}

bool TQRVCompiledExpr::Compare(const TQRVExpr* Other) const {
  auto* OtherCompiled = dynamic_cast<const TQRVCompiledExpr*>(Other);
  if (OtherCompiled == nullptr) return false;
  return SQLTextsEqual(NormalizedText(FExpression), NormalizedText(OtherCompiled->FExpression));
}

void TQRVCompiledExpr::Save(TQRVMemoryStream& Stream) { Stream.WriteString(FExpression); }

void TQRVCompiledExpr::Load(TQRVMemoryStream& Stream) {
  std::u16string Text;
  Stream.ReadString(Text);
  if (Text == FExpression) return;
  FExpression = std::move(Text);
  FExpressionLength = static_cast<int32_t>(FExpression.size());
  Decompile();
}

void TQRVCompiledExpr::RaiseCompileError(std::u16string_view Msg, int32_t Line, int32_t Column) {
  int32_t ReportLine = FStartLine != 0 ? FStartLine : Line;
  int32_t ReportColumn = FStartColumn != 0 ? FStartColumn : Column;
  throw EQRVException(
      700, FormatMsg(Msg700SQLText, {TypeName(), IntToText(ReportLine), IntToText(ReportColumn), Msg}),
      ReportLine, ReportColumn);
}

std::u16string TQRVCompiledExpr::Plan() { return Build(Tokens(), true, FCostOptimization, true); }

// ---------------------------------------------------------------------------
// Rewriting

void TQRVCompiledExpr::RenameSymbols(TQRVTokenType SymbolType, std::u16string_view OldName,
                                     std::u16string_view NewName) {
  // The compiled tree when there is one; otherwise a parse of our own,
  // without validation: the renamed object does not have its new name yet.
  TreeGuard Parsed;
  TQRVExprToken* Tree = Tokens();
  if (!FCompiled) Tree = Parsed.Root = Parse();
  if (Tree == nullptr) return;

  // One edit per text position: the validator's hidden copies of a node
  // share its position.
  std::map<int32_t, TRenameEdit> Edits;
  VisitBottomUp(Tree, [&](TQRVExprToken* T) {
    if (T->TokenType() != SymbolType || !TextEqualsNoCase(T->Name(), OldName)) return;
    Edits.try_emplace(T->ExprPos(), TRenameEdit{QualifiedSpelling(T, OldName), QualifiedSpelling(T, NewName)});
  });

  // From the end, so that earlier positions stay valid. An edit whose text
  // is not spelt as expected (quoted, with blanks around the dot) or that
  // overlaps one already made is left alone rather than corrupting the text.
  std::u16string Text = FExpression;
  bool Changed = false;
  int64_t Limit = static_cast<int64_t>(Text.size()) + 1;
  for (auto It = Edits.rbegin(); It != Edits.rend(); ++It) {
    int64_t Pos = It->first;
    const TRenameEdit& Edit = It->second;
    int64_t End = Pos + static_cast<int64_t>(Edit.Old.size());
    if (Pos < 1 || End > Limit) continue;
    if (!TextEqualsNoCase(std::u16string_view(Text).substr(static_cast<size_t>(Pos - 1), Edit.Old.size()), Edit.Old))
      continue;
    Text = ReplaceAt(Text, Edit.Old, static_cast<int32_t>(Pos), Edit.New);
    Limit = Pos;
    Changed = true;
  }
  if (!Changed) return;
  FExpression = std::move(Text);
  FExpressionLength = static_cast<int32_t>(FExpression.size());
  // The tree's positions describe the old text: rebuild it on next use.
  Decompile();
}

void TQRVCompiledExpr::Normalize(bool CaseInsensitiveMatch, bool NoPartialMatch) {
  if (!FCompiled || Tokens() == nullptr) return;
  NormalizeCondition(Tokens(), CaseInsensitiveMatch, NoPartialMatch);
  SetTokensField(PushDownNot(Tokens(), false), TokensOwned());
}

void TQRVCompiledExpr::SetupLinkedColumns(TQRVExprToken* TargetTableToken) {
  if (!FCompiled) return;
  LinkColumns(Tokens(), TargetTableToken);
}

// ---------------------------------------------------------------------------
// Hooks: what a descendant does not override

TQRVExprToken* TQRVCompiledExpr::Parse() { return nullptr; }

void TQRVCompiledExpr::Validate() {}

std::u16string TQRVCompiledExpr::GetDefaultDatabaseName(TQRVExprToken* Token) {
  if (Token == nullptr || Token->TokenType() != ttCOLUMNREF) return {};
  const TQRVExprToken* First = exprdetail::FirstFromItem(FindEnclosingQuery(Token));
  return First != nullptr ? First->DatabaseName() : std::u16string();
}

std::u16string TQRVCompiledExpr::GetDefaultSourceName(TQRVExprToken* Token) {
  const TQRVExprToken* First = exprdetail::FirstFromItem(FindEnclosingQuery(Token));
  return First != nullptr ? First->SourceName() : std::u16string();
}

std::u16string TQRVCompiledExpr::GetDefaultTableName(TQRVExprToken* Token) {
  const TQRVExprToken* First = exprdetail::FirstFromItem(FindEnclosingQuery(Token));
  return First != nullptr ? First->Name() : std::u16string();
}

void TQRVCompiledExpr::EnterDatabase(TQRVExprToken*) {}
void TQRVCompiledExpr::LeaveDatabase(TQRVExprToken*) {}
void TQRVCompiledExpr::ExpandAllColumns(TQRVExprToken*, TQRVExprToken*, int32_t&, TQRVExprToken*) {}
void TQRVCompiledExpr::AddTableColumns(TQRVExprToken*, TQRVExprToken*) {}
void TQRVCompiledExpr::OpenQualifiedDatabase(TQRVExprToken*) {}
void TQRVCompiledExpr::CloseQualifiedDatabase(TQRVExprToken*) {}
TQRVExprToken* TQRVCompiledExpr::GetFunctionParam(std::u16string_view, int32_t) { return nullptr; }
TQRVExprToken* TQRVCompiledExpr::GetProcedureParam(std::u16string_view, int32_t) { return nullptr; }
bool TQRVCompiledExpr::TableHasColumn(TQRVExprToken*, TQRVExprToken*) { return false; }
void TQRVCompiledExpr::BindReference(TQRVExprToken*, TQRVTokenType) {}
void TQRVCompiledExpr::ReleaseDerivedTable(TQRVExprToken*) {}
bool TQRVCompiledExpr::IsTextIndexed(TQRVExprToken*) { return false; }

void TQRVCompiledExpr::BindRowColumnRef(TQRVExprToken* Token) {
  if (Token != nullptr) Token->SetTokenOperator(toNONE);
}

void TQRVCompiledExpr::TableFound(TQRVExprToken*) {}
void TQRVCompiledExpr::ColumnFound(TQRVExprToken*) {}
void TQRVCompiledExpr::FunctionFound(TQRVExprToken*) {}
void TQRVCompiledExpr::ProcedureFound(TQRVExprToken*) {}
int32_t TQRVCompiledExpr::GetRowSize() { return 0; }
int32_t TQRVCompiledExpr::GetRowCount() { return 0; }
std::u16string TQRVCompiledExpr::GetScanTableName() { return {}; }

void TQRVCompiledExpr::OptimizeCondition(TQRVExprToken* Token, bool) {
  if (Token == nullptr) return;
  Token->SetOptimizeType(0);
  Token->SetOptimizeCount(0);
  Token->SetOptimizeCost(0);
  Token->SetOptimizeName(u"");
  Token->SetOptimizeHintName(u"");
}

void TQRVCompiledExpr::ExpressionChanged() { Decompile(); }
void TQRVCompiledExpr::AfterCompile() {}
void TQRVCompiledExpr::AfterDecompile() {}
bool TQRVCompiledExpr::AllowTableQualifier() { return false; }
std::u16string TQRVCompiledExpr::Build(TQRVExprToken*, bool, bool, bool) { return {}; }
void TQRVCompiledExpr::Unlock() {}

}  // namespace qrv
