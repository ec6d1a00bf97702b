// Canonical dumps and hand-built trees for tests (see the header).
#include "sql/qrvexpr_testtree.h"

#include <iterator>
#include <map>
#include <string>

#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"

namespace qrv::test {

namespace {

// The names are indexed by TQRVTokenType value, so their order must match the enum. The assertion
// below checks only the count, not the order.
constexpr const char* TokenTypeNames[] = {
    "ttNONE", "ttARRAY", "ttARRAYREF", "ttARRAYELEMENTREF", "ttAUTHORIZATION", "ttBACKUP", "ttBINARY",
    "ttBLOCK", "ttBLOCKCLAUSE", "ttCLAUSE", "ttCOLLATION", "ttCOLLATIONREF", "ttCOLUMN", "ttCOLUMNREF",
    "ttCONST", "ttCONSTRAINT", "ttCONTROL", "ttCURSOR", "ttCURSORREF", "ttDATABASE", "ttDATATYPE",
    "ttDYNPARAM", "ttDYNPARAMREF", "ttDYNSTATEMENT", "ttEXTBINARY", "ttFILE", "ttFUNCREF", "ttFUNCTION",
    "ttINDEX", "ttJOB", "ttJOIN", "ttLINKEDCOLUMNREF", "ttMIGRATOR", "ttMODULE", "ttPARAM", "ttPARAMREF",
    "ttPRIVILEGE", "ttPROCEDURE", "ttPROCREF", "ttQUERY", "ttROLE", "ttROWCOLUMNREF", "ttROWVALUE",
    "ttROWVARIABLE", "ttSCRIPT", "ttSELECTCOLUMN", "ttSELECTCOLUMNREF", "ttSTATEMENT", "ttSTATEMENTREF",
    "ttSTORE", "ttTABLE", "ttTABLEREF", "ttTEXTFILTER", "ttTRIGGER", "ttUNARY", "ttUPDATES", "ttUSER",
    "ttVARIABLE", "ttVARIABLEREF", "ttVIEW", "ttWORDGEN",
};
// A type added to the enum without a name here fails this assertion at compile time.
static_assert(std::size(TokenTypeNames) == TokenTypeCount);

// The names are indexed by TQRVTokenOperator value in enum order. As with the types, only the
// count is checked.
constexpr const char* TokenOperatorNames[] = {
    "toNONE", "toADD", "toAND", "toDIV", "toEQ", "toGE", "toGT", "toLE", "toLT", "toMOD", "toMUL", "toNE",
    "toNEGATE", "toNOT", "toOR", "toSUB", "toSUBINTERVAL", "toABORTED", "toABS", "toACOS", "toASIN", "toATAN",
    "toATAN2", "toAVG", "toBOF", "toCARDINALITY", "toCASEOPTION", "toCASERESULT", "toCAST", "toCEILING",
    "toCOALESCE", "toCOLCOUNT", "toCOLNAME", "toCONCAT", "toCOS", "toCOT", "toCOUNT", "toCURCOMPUTER",
    "toCURDATABASE", "toCURDATE", "toCURGUID", "toCURTIME", "toCURTIMESTAMP", "toCURUSER", "toCURVERSION",
    "toDEGREES", "toEOF", "toERRORCODE", "toERRORMSG", "toEXISTS", "toEXP", "toEXTRACT", "toEXTRACTDAY",
    "toEXTRACTDAYOFWEEK", "toEXTRACTDAYOFYEAR", "toEXTRACTHOUR", "toEXTRACTMINUTE", "toEXTRACTMONTH",
    "toEXTRACTMSECOND", "toEXTRACTSECOND", "toEXTRACTWEEK", "toEXTRACTYEAR", "toFLOOR", "toICASE", "toIFNULL",
    "toIIF", "toINTRANS", "toLASTIDENTITY", "toLEFT", "toLENGTH", "toLIST", "toLOADINGUPDATES", "toLOG",
    "toLOG10", "toLOWER", "toMAX", "toMIN", "toNULLIF", "toOCCURS", "toOPERATION", "toPI", "toPOS", "toPOWER",
    "toQUOTEDSTR", "toRADIANS", "toRAND", "toREPEATSTR", "toREPLACE", "toRIGHT", "toROUND", "toROWCOUNT",
    "toROWSAFFECTED", "toRUNSUM", "toSENSITIVE", "toSIGN", "toSIN", "toSQRT", "toSTDDEV", "toSTMTRESULT",
    "toSUBSTRING", "toSUM", "toSUMSQUARE", "toTAN", "toTRIM", "toTRIMBOTH", "toTRIMLEADING", "toTRIMTRAILING",
    "toTRUNCATE", "toUDF", "toUPPER", "toBETWEEN", "toCONTAINS", "toCONTAINSANY", "toIN", "toISNOTNULL",
    "toISNULL", "toLIKE", "toNOTBETWEEN", "toNOTCONTAINS", "toNOTCONTAINSANY", "toNOTIN", "toNOTLIKE",
    "toALL", "toASC", "toCOLLATE", "toCORRELATED", "toCROSSJOIN", "toDERIVED", "toDESC", "toDISTINCT",
    "toEXCEPT", "toEXCEPTALL", "toINNERJOIN", "toINTERSECT", "toINTERSECTALL", "toJOINOPTIMIZECOSTS",
    "toLEFTOUTERJOIN", "toNOJOINOPTIMIZE", "toRANGE", "toRIGHTOUTERJOIN", "toUNION", "toUNIONALL",
    "toUNCORRELATED", "toAFTERALL", "toAFTERDELETE", "toAFTERINSERT", "toAFTERLOAD", "toAFTERUPDATE",
    "toBEFOREALL", "toBEFOREDELETE", "toBEFOREINSERT", "toBEFORELOAD", "toBEFOREUPDATE", "toCASCADE",
    "toCHECK", "toCOMPUTED", "toDEFAULT", "toDEFAULTIDENTITY", "toDROPDEFAULT", "toERRORALL", "toERRORDELETE",
    "toERRORINSERT", "toERRORLOAD", "toERRORUPDATE", "toFOREIGNKEY", "toGENERATED", "toIDENTITY",
    "toIFOPTION", "toIFRESULT", "toINPUT", "toINPUTOUTPUT", "toMOVECOLUMN", "toNAMED", "toOUTPUT",
    "toPRIMARYKEY", "toRESTARTIDENTITY", "toRESTRICT", "toRESULT", "toSETDESC", "toSETDEFAULT", "toSETNULL",
    "toUNIQUE", "toABORT", "toCALL", "toCASE", "toCLOSE", "toCOMMIT", "toDECLARE", "toDELETECURSOR",
    "toEXECUTE", "toEXECUTEIMMEDIATE", "toFETCH", "toFOR", "toIF", "toINSERTCURSOR", "toITERATE", "toLEAVE",
    "toLOOP", "toOPEN", "toPREPARE", "toRAISE", "toREFRESH", "toREPEAT", "toRETRY", "toRETURN", "toROLLBACK",
    "toSET", "toSETLOGMSG", "toSETPROGRESS", "toSETSTATUSMSG", "toSTARTTRANS", "toUNPREPARE",
    "toUPDATECURSOR", "toUSEDB", "toWHILE", "toALTER", "toBACKUPDB", "toBACKUPSSTORE", "toCOMPAREDB",
    "toCOPYFILE", "toCREATE", "toDELETE", "toDELETEFILE", "toDISABLE", "toDISCONNECTSESSION", "toDROP",
    "toEMPTYTABLE", "toENABLE", "toEXPORTTABLE", "toFILESSTORE", "toGRANT", "toGRANTPRIVILEGES",
    "toGRANTROLES", "toIMPORTTABLE", "toINFOCOLLATE", "toINSERT", "toLOADDBUPDATES", "toMIGRATEDB",
    "toOPTIMIZETABLE", "toPUBLISH", "toREMOVESESSION", "toRENAME", "toRENAMEFILE", "toREPAIRTABLE", "toRESET",
    "toRESTOREDB", "toREVOKE", "toREVOKEPRIVILEGES", "toREVOKEROLES", "toSAVEDBUPDATES", "toSELECT",
    "toSETDYN", "toSETMIGRATOR", "toUNPUBLISH", "toUPDATE", "toUPDATESSTORE", "toVERIFYTABLE",
};
static_assert(std::size(TokenOperatorNames) == TokenOperatorCount);

using TPaths = std::map<const TQRVExprToken*, std::string>;

// Each node reachable through left, right and argument links is mapped to its path from the root.
// The path starts with "@" and adds L, R or [i] per step, so the right child of the first argument
// is "@[0]R". try_emplace keeps the first path found, which for a node reached twice is the one
// met first in the left, right, arguments walk. Null nodes and nil arguments end the walk.
void CollectPaths(const TQRVExprToken* T, const std::string& Path, TPaths& Paths) {
  if (T == nullptr) return;
  Paths.try_emplace(T, Path);
  CollectPaths(T->LeftToken(), Path + "L", Paths);
  CollectPaths(T->RightToken(), Path + "R", Paths);
  for (int32_t I = 0; I < T->NumArguments(); ++I)
    CollectPaths(T->ArgumentTokens(I), Path + "[" + std::to_string(I) + "]", Paths);
}

// The text is converted to UTF-8 and wrapped in single quotes without doubling inner quotes. A
// constant 'x' with a trailing space therefore dumps as ''x' '.
std::string Quoted(const std::u16string& S) { return "'" + platform::Utf16ToUtf8(S) + "'"; }

// The dumper writes one line per node, indented two spaces per depth, with the node's place in its
// parent (L, R or [i]). The paths are gathered once in the constructor, before any line is
// written, so every link in the output resolves to a path in the tree.
class TDumper {
 public:
  TDumper(const TQRVExprToken* Root, bool WithPositions) : FWithPositions(WithPositions) {
    CollectPaths(Root, "@", FPaths);
  }

  // Children are visited in the same order as in CollectPaths: left, right, then arguments. A nil
  // argument still gets an "[i]=nil" line, so the number of places always shows.
  void Node(const TQRVExprToken* T, const TQRVExprToken* Parent, const std::string& Place, int Depth) {
    std::string Line(static_cast<size_t>(Depth) * 2, ' ');
    if (!Place.empty()) Line += Place + " ";
    Line += TokenTypeName(T->TokenType()) + " " + TokenOperatorName(T->TokenOperator());
    Fields(T, Line);
    // This flags a child whose UpperToken does not point back at the node it was reached from. The
    // root has no parent and is not checked.
    if (Parent != nullptr && T->UpperToken() != Parent) Line += " !UpperToken";
    FOut += Line + "\n";
    if (T->LeftToken() != nullptr) Node(T->LeftToken(), T, "L", Depth + 1);
    if (T->RightToken() != nullptr) Node(T->RightToken(), T, "R", Depth + 1);
    for (int32_t I = 0; I < T->NumArguments(); ++I) {
      std::string ArgPlace = "[" + std::to_string(I) + "]";
      if (const TQRVExprToken* Argument = T->ArgumentTokens(I))
        Node(Argument, T, ArgPlace, Depth + 1);
      else
        FOut += std::string(static_cast<size_t>(Depth + 1) * 2, ' ') + ArgPlace + "=nil\n";
    }
  }

  // Returns a copy of the accumulated text.
  std::string Text() const { return FOut; }

 private:
  // A link to a node not reached from the root prints "@outside", so the dump never carries
  // addresses.
  std::string Reference(const TQRVExprToken* T) const {
    auto Found = FPaths.find(T);
    return Found != FPaths.end() ? Found->second : "@outside";
  }

  // Fields that differ from a new node's, in declaration order.
  void Fields(const TQRVExprToken* T, std::string& Line) const {
    auto Text = [&Line](const char* Name, const std::u16string& Value) {
      if (!Value.empty()) Line += std::string(" ") + Name + "=" + Quoted(Value);
    };
    // Numbers are printed only when they differ from Default, which is 0 unless a caller passes
    // another.
    auto Number = [&Line](const char* Name, int64_t Value, int64_t Default = 0) {
      if (Value != Default) Line += std::string(" ") + Name + "=" + std::to_string(Value);
    };
    auto Flag = [&Line](const char* Name, bool Value) {
      if (Value) Line += std::string(" ") + Name;
    };
    auto Link = [&Line, this](const char* Name, const TQRVExprToken* Value) {
      if (Value != nullptr) Line += std::string(" ") + Name + "=" + Reference(Value);
    };
    Text("TokenConstant", T->TokenConstant());
    Number("TokenID", T->TokenID());
    Number("DataType", T->DataType());
    Number("SubType", T->SubType());
    Number("Length", T->Length());
    Number("Scale", T->Scale());
    Number("Collation", T->Collation());
    Number("PartialLength", T->PartialLength());
    Number("OptimizeType", T->OptimizeType());
    Number("LastOptimizeType", T->LastOptimizeType());
    Number("OptimizeCount", T->OptimizeCount());
    Number("OptimizeCost", T->OptimizeCost());
    Text("OptimizeName", T->OptimizeName());
    Text("OptimizeHintName", T->OptimizeHintName());
    Number("OptimizeNumber", T->OptimizeNumber());
    Number("Level", T->Level());
    Flag("Parentheses", T->Parentheses());
    // With WithPositions false, Line, Col and ExprPos are left out, so trees parsed from different
    // texts can compare equal, as the AS query test relies on.
    if (FWithPositions) {
      Number("Line", T->Line());
      Number("Col", T->Col());
      Number("ExprPos", T->ExprPos());
    }
    Flag("Breakpoint", T->Breakpoint());
    Text("DatabaseName", T->DatabaseName());
    Flag("DatabaseOpen", T->DatabaseOpen());
    Text("SourceName", T->SourceName());
    // The source and target links are printed as paths from CollectPaths, for example
    // SourceToken=@[2][0], and never as addresses.
    Link("SourceToken", T->SourceToken());
    Link("TargetToken", T->TargetToken());
    Text("Name", T->Name());
    Text("OriginName", T->OriginName());
    Number("ID", T->ID());
    Text("CorrelationName", T->CorrelationName());
    Text("CorrelationDescription", T->CorrelationDescription());
    // Position's default is -1, so position 0, the first table or join, is printed.
    Number("Position", T->Position(), -1);
    Flag("Hidden", T->Hidden());
  }

  bool FWithPositions;
  TPaths FPaths;
  std::string FOut;
};

// Each list entry, null included, is passed to AddArgument in order, so the list fixes both the
// number and the order of places.
TQRVExprToken* WithArguments(TQRVExprToken* T, std::initializer_list<TQRVExprToken*> Arguments) {
  for (TQRVExprToken* Argument : Arguments) T->AddArgument(Argument);
  return T;
}

// Builds a bare clause node, toNONE unless another operator is given.
TQRVExprToken* NewClause(TQRVTokenOperator Operator = toNONE) { return new TQRVExprToken(ttCLAUSE, Operator); }

}  // namespace

// A null root dumps as "nil\n". Otherwise the root line has no place prefix and depth 0.
std::string DumpTokenTree(const TQRVExprToken* Root, bool WithPositions) {
  if (Root == nullptr) return "nil\n";
  TDumper Dumper(Root, WithPositions);
  Dumper.Node(Root, nullptr, "", 0);
  return Dumper.Text();
}

// A value past the table prints as "tt?" followed by the number instead of reading outside the
// array.
std::string TokenTypeName(TQRVTokenType Type) {
  if (Type < TokenTypeCount) return TokenTypeNames[Type];
  return "tt?" + std::to_string(static_cast<int>(Type));
}

// The same bounds rule as for types, with a "to?" prefix.
std::string TokenOperatorName(TQRVTokenOperator Operator) {
  if (Operator < TokenOperatorCount) return TokenOperatorNames[Operator];
  return "to?" + std::to_string(static_cast<int>(Operator));
}

// ---------------------------------------------------------------------------
// Nodes

TQRVExprToken* NewNode(TQRVTokenType Type, TQRVTokenOperator Operator, std::initializer_list<TQRVExprToken*> Arguments) {
  return WithArguments(new TQRVExprToken(Type, Operator), Arguments);
}

// The source name is the source's correlation name, or its name when that is empty. A table Orders
// with alias o gives SourceName o.
TQRVExprToken* ColumnRef(std::u16string_view Name, TQRVExprToken* Source) {
  auto* T = new TQRVExprToken(ttCOLUMNREF, toNONE);
  T->SetName(Name);
  if (Source != nullptr) {
    T->SetSourceToken(Source);
    T->SetSourceName(Source->CorrelationName().empty() ? Source->Name() : Source->CorrelationName());
  }
  return T;
}

// Uses the DataType value that the parser's dumps show for integer literals such as '20', so
// hand-built and parsed trees compare equal.
TQRVExprToken* IntConst(int64_t Value) {
  auto* T = new TQRVExprToken(ttCONST, toNONE);
  T->SetDataType(6);
  T->SetTokenConstant(Int64ToText(Value));
  return T;
}

// Uses the DataType value the parser gives text literals. Length is left unset.
TQRVExprToken* TextConst(std::u16string_view Value) {
  auto* T = new TQRVExprToken(ttCONST, toNONE);
  T->SetDataType(1);
  T->SetTokenConstant(Value);
  return T;
}

// DataType is left unset, so the dump shows only TokenConstant='NULL'.
TQRVExprToken* NullConst() {
  auto* T = new TQRVExprToken(ttCONST, toNONE);
  T->SetTokenConstant(u"NULL");
  return T;
}

// The operands go in the left and right links, not in arguments.
TQRVExprToken* Binary(TQRVTokenOperator Operator, TQRVExprToken* Left, TQRVExprToken* Right) {
  auto* T = new TQRVExprToken(ttBINARY, Operator);
  T->SetLeftToken(Left);
  T->SetRightToken(Right);
  return T;
}

// The operand goes in the left link only.
TQRVExprToken* Unary(TQRVTokenOperator Operator, TQRVExprToken* Operand) {
  auto* T = new TQRVExprToken(ttUNARY, Operator);
  T->SetLeftToken(Operand);
  return T;
}

TQRVExprToken* ExtBinary(TQRVTokenOperator Operator, std::initializer_list<TQRVExprToken*> Arguments) {
  return NewNode(ttEXTBINARY, Operator, Arguments);
}

TQRVExprToken* FuncRef(TQRVTokenOperator Operator, std::initializer_list<TQRVExprToken*> Arguments) {
  return NewNode(ttFUNCREF, Operator, Arguments);
}

TQRVExprToken* RowValue(std::initializer_list<TQRVExprToken*> Items) { return NewNode(ttROWVALUE, toNONE, Items); }

// Returns T so the call can wrap a builder call inline.
TQRVExprToken* At(TQRVExprToken* T, int32_t Line, int32_t Col, int32_t ExprPos) {
  T->SetLine(Line);
  T->SetCol(Col);
  T->SetExprPos(ExprPos);
  return T;
}

// ---------------------------------------------------------------------------
// Queries

QueryBuilder::QueryBuilder() : FQuery(new TQRVExprToken(ttQUERY, toNONE)) {
  // The query is sized to its fixed places first, so the SetArgument calls below have room.
  // Parameters, set operation and select list start as clauses, the select list with toALL.
  TQRVExprToken* Q = FQuery.get();
  Q->SetNumArguments(QuerySlot::FixedCount);
  Q->SetArgument(QuerySlot::Parameters, NewClause());
  Q->SetArgument(QuerySlot::SetOperation, NewClause());
  Q->SetArgument(QuerySlot::SelectList, NewClause(toALL));
}

// The From clause is created on first use. Each table reference gets three places: a nil first
// place and two empty clauses, one of them the joins clause that Join appends to. Position is the
// table's index in From, so the first table gets 0.
TQRVExprToken* QueryBuilder::AddTable(std::u16string_view Name, std::u16string_view CorrelationName) {
  TQRVExprToken* Q = FQuery.get();
  if (Q->ArgumentTokens(QuerySlot::From) == nullptr) Q->SetArgument(QuerySlot::From, NewClause());
  auto* Table = NewNode(ttTABLEREF, toNONE, {nullptr, NewClause(), NewClause()});
  Table->SetName(Name);
  Table->SetCorrelationName(CorrelationName);
  TQRVExprToken* From = Q->ArgumentTokens(QuerySlot::From);
  Table->SetPosition(From->NumArguments());
  From->AddArgument(Table);
  return Table;
}

// The correlation name serves as both name and correlation name. The subquery goes in the
// DerivedQuery place of the node that AddTable created.
TQRVExprToken* QueryBuilder::AddDerivedTable(TQRVExprToken* SubQuery, std::u16string_view CorrelationName) {
  TQRVExprToken* Table = AddTable(CorrelationName, CorrelationName);
  Table->SetTokenOperator(toDERIVED);
  Table->SetParentheses(true);
  Table->SetArgument(TableRefSlot::DerivedQuery, SubQuery);
  return Table;
}

// The join is appended to Source's joins clause, which AddTable created. The ON condition, when
// given, is its only argument, and its position is its index among Source's joins.
TQRVExprToken* QueryBuilder::Join(TQRVExprToken* Source, TQRVTokenOperator Operator, TQRVExprToken* Target,
                                  TQRVExprToken* OnCondition) {
  auto* Join = new TQRVExprToken(ttJOIN, Operator);
  Join->SetTargetToken(Target);
  if (OnCondition != nullptr) Join->AddArgument(OnCondition);
  TQRVExprToken* Joins = Source->ArgumentTokens(TableRefSlot::Joins);
  Join->SetPosition(Joins->NumArguments());
  Joins->AddArgument(Join);
  return Join;
}

// The alias is stored as the column's correlation name. Columns are appended to the select list in
// call order.
TQRVExprToken* QueryBuilder::AddSelectColumn(TQRVExprToken* Expression, std::u16string_view Alias) {
  auto* Column = NewNode(ttSELECTCOLUMN, toNONE, {Expression});
  Column->SetCorrelationName(Alias);
  FQuery->ArgumentTokens(QuerySlot::SelectList)->AddArgument(Column);
  return Column;
}

// The condition is wrapped in a clause, while SetHaving stores its condition bare.
void QueryBuilder::SetWhere(TQRVExprToken* Condition) {
  FQuery->SetArgument(QuerySlot::Where, NewNode(ttCLAUSE, toNONE, {Condition}));
}

void QueryBuilder::SetHaving(TQRVExprToken* Condition) { FQuery->SetArgument(QuerySlot::Having, Condition); }

// Options are appended after the fixed places, in call order.
TQRVExprToken* QueryBuilder::AddOption(TQRVTokenOperator Operator) {
  TQRVExprToken* Option = NewClause(Operator);
  FQuery->AddArgument(Option);
  return Option;
}

// This changes the operator of the clause the constructor made rather than adding a node.
void QueryBuilder::SetSetOperation(TQRVTokenOperator Operator) {
  FQuery->ArgumentTokens(QuerySlot::SetOperation)->SetTokenOperator(Operator);
}

// Returns null while no table has been added, since From does not yet exist.
TQRVExprToken* QueryBuilder::Table(int32_t Index) const {
  const TQRVExprToken* From = FQuery->ArgumentTokens(QuerySlot::From);
  return From != nullptr ? From->ArgumentTokens(Index) : nullptr;
}

// The names are joined by commas without spaces, so Orders then Customers gives
// "Orders,Customers". With no From the result is empty.
std::u16string QueryBuilder::FromOrder() const {
  std::u16string Result;
  const TQRVExprToken* From = FQuery->ArgumentTokens(QuerySlot::From);
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
    if (I > 0) Result += u",";
    Result += From->ArgumentTokens(I)->Name();
  }
  return Result;
}

}  // namespace qrv::test
