// The token tree that every SQL text becomes, the routines that copy,
// compare and rewrite it, the query and join routines, and the compiled
// expression that joins a tree to its source text.
//
// Ownership. A node owns its LeftToken, RightToken, its non-nil argument
// places and its Value. These are raw owning pointers on purpose: the
// validator moves nodes between places and, for a while, lets two nodes
// share children (Assign with CopyReferences), which a unique_ptr cannot
// express. Whoever takes a node out of a place takes over its ownership;
// a whole tree is freed with FreeTokenTree. SourceToken, TargetToken,
// UpperToken, AssignedToken and FilterObject never own.
//
// The parser (sql/qrvexpr_parser*), validator, builder and evaluator join
// this unit; the catalog and the sessions are reached only through the
// hooks of TQRVCompiledExpr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/qrvexpr_enums.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

class TQRVMemoryStream;
class TQRVValue;
class TQRVExprToken;

// The argument list of a node. Entries are owned by the node (nil entries
// hold the place of an absent clause).
using TQRVExprTokens = std::vector<TQRVExprToken*>;

// Collation flag bits kept in a node's Collation.
inline constexpr int32_t TokenIgnoreCaseBit = 1 << 20;
inline constexpr int32_t TokenIgnoreAccentBit = 1 << 21;
inline constexpr int32_t TokenIgnoreKanaBit = 1 << 22;
inline constexpr int32_t TokenIgnoreWidthBit = 1 << 23;

// Argument arrays grow in steps of this many places and never shrink.
inline constexpr int32_t TokenArgumentsStep = 8;

// ---------------------------------------------------------------------------
// The node

class TQRVExprToken {
 public:
  // Every field zero, nil or empty; Position -1.
  TQRVExprToken();
  TQRVExprToken(TQRVTokenType TokenType, TQRVTokenOperator TokenOperator);
  // Frees the Value only; children are freed by FreeTokenTree.
  virtual ~TQRVExprToken();
  TQRVExprToken(const TQRVExprToken&) = delete;
  TQRVExprToken& operator=(const TQRVExprToken&) = delete;

  // Size of the node and everything it owns, in bytes.
  int64_t MemorySize() const { return GetMemorySize(); }
  virtual int64_t GetMemorySize() const;

  // Copies every field but Value, AssignedToken and the children, then
  // NumArguments. With CopyReferences this node takes the source's own
  // children and arguments (which then name this node as their parent, so
  // the two nodes share them until one lets go); without it every child
  // and argument place is nil. Last, AssignedToken := From.
  virtual void Assign(const TQRVExprToken* From, bool CopyReferences);
  // Kind, operator, TokenID, the type fields and PartialLength equal;
  // DatabaseName, SourceName, CorrelationName and Name equal ignoring case
  // and trailing blanks; for a ttCONST with IncludeConstant also the
  // TokenConstant texts that way. Children are not compared.
  virtual bool Compare(const TQRVExprToken* Other, bool IncludeConstant) const;

  // Copies DataType, SubType, Length, Scale and Collation; a ttDYNPARAM
  // given a variable-length character or bytes type gets Length 0.
  void AssignType(const TQRVExprToken* From);
  // A fixed CHAR or GUID character node becomes variable-length.
  void AdjustCharType();
  // Copies Line, Col and ExprPos.
  void AssignPos(const TQRVExprToken* From);

  // --- Arguments ---------------------------------------------------------
  int32_t NumArguments() const { return FNumArguments; }
  // Places gained by growing the capacity are nil; places within the old
  // capacity keep what they held (also places beyond a lowered count).
  void SetNumArguments(int32_t Value);
  int32_t ArgumentTokensCapacity() const { return FArgumentTokensCapacity; }
  // The node at Index, nil for an empty place or an index outside
  // 0 .. NumArguments - 1.
  TQRVExprToken* ArgumentTokens(int32_t Index) const;
  // Appends (Value may be nil) and makes this node Value's parent.
  void AddArgument(TQRVExprToken* Value);
  // Inserts at InsertPos (0 .. NumArguments), moving later places up.
  void InsertArgument(int32_t InsertPos, TQRVExprToken* Value);
  // Moves later places down and drops the count by one; the removed node
  // is neither freed nor unlinked (the caller takes it over).
  void DeleteArgument(int32_t DeletePos);
  // Stores Value at SetPos (0 .. NumArguments - 1) and makes this node its
  // parent. Whatever was there is not freed.
  void SetArgument(int32_t SetPos, TQRVExprToken* Value);

  // --- Children ----------------------------------------------------------
  // The setters make this node the child's parent; a replaced child is not
  // freed.
  TQRVExprToken* LeftToken() const { return FLeftToken; }
  void SetLeftToken(TQRVExprToken* Value);
  TQRVExprToken* RightToken() const { return FRightToken; }
  void SetRightToken(TQRVExprToken* Value);
  TQRVExprToken* UpperToken() const { return FUpperToken; }
  void SetUpperToken(TQRVExprToken* Value) { FUpperToken = Value; }

  // --- Kind --------------------------------------------------------------
  const std::u16string& TokenConstant() const { return FTokenConstant; }
  void SetTokenConstant(std::u16string_view Value) { FTokenConstant = Value; }
  TQRVTokenType TokenType() const { return FTokenType; }
  void SetTokenType(TQRVTokenType Value) { FTokenType = Value; }
  TQRVTokenOperator TokenOperator() const { return FTokenOperator; }
  void SetTokenOperator(TQRVTokenOperator Value) { FTokenOperator = Value; }
  int32_t TokenID() const { return FTokenID; }
  void SetTokenID(int32_t Value) { FTokenID = Value; }
  // A ttCONST of data type 0 whose text is "NULL" in any case.
  bool NullConstant() const;

  // --- Result type -------------------------------------------------------
  // The setters keep the type consistent the way a column's type is kept
  // (computed for UTF-16): a new DataType resets sub-type, length, scale
  // and collation to what the type allows.
  int32_t DataType() const { return FDataType; }
  void SetDataType(int32_t Value);
  int32_t SubType() const { return FSubType; }
  void SetSubType(int32_t Value);
  int32_t Length() const { return FLength; }
  void SetLength(int32_t Value);
  int32_t Scale() const { return FScale; }
  void SetScale(int32_t Value);
  int32_t Collation() const { return FCollation; }
  void SetCollation(int32_t Value) { FCollation = Value; }
  // Each reads or sets exactly one flag bit of Collation.
  bool IgnoreCase() const { return (FCollation & TokenIgnoreCaseBit) != 0; }
  void SetIgnoreCase(bool Value) { SetCollationBit(TokenIgnoreCaseBit, Value); }
  bool IgnoreAccent() const { return (FCollation & TokenIgnoreAccentBit) != 0; }
  void SetIgnoreAccent(bool Value) { SetCollationBit(TokenIgnoreAccentBit, Value); }
  bool IgnoreKana() const { return (FCollation & TokenIgnoreKanaBit) != 0; }
  void SetIgnoreKana(bool Value) { SetCollationBit(TokenIgnoreKanaBit, Value); }
  bool IgnoreWidth() const { return (FCollation & TokenIgnoreWidthBit) != 0; }
  void SetIgnoreWidth(bool Value) { SetCollationBit(TokenIgnoreWidthBit, Value); }
  // For a comparison: how many leading characters take part (0 = all).
  int32_t PartialLength() const { return FPartialLength; }
  void SetPartialLength(int32_t Value) { FPartialLength = Value; }

  // --- Condition optimisation results --------------------------------------
  // OptimizeType: 0 evaluated row by row, 1 partly and 2 fully served by an
  // index.
  int32_t OptimizeType() const { return FOptimizeType; }
  void SetOptimizeType(int32_t Value) { FOptimizeType = Value; }
  int32_t LastOptimizeType() const { return FLastOptimizeType; }
  void SetLastOptimizeType(int32_t Value) { FLastOptimizeType = Value; }
  int32_t OptimizeCount() const { return FOptimizeCount; }
  void SetOptimizeCount(int32_t Value) { FOptimizeCount = Value; }
  int64_t OptimizeCost() const { return FOptimizeCost; }
  void SetOptimizeCost(int64_t Value) { FOptimizeCost = Value; }
  const std::u16string& OptimizeName() const { return FOptimizeName; }
  void SetOptimizeName(std::u16string_view Value) { FOptimizeName = Value; }
  const std::u16string& OptimizeHintName() const { return FOptimizeHintName; }
  void SetOptimizeHintName(std::u16string_view Value) { FOptimizeHintName = Value; }
  int32_t OptimizeNumber() const { return FOptimizeNumber; }
  void SetOptimizeNumber(int32_t Value) { FOptimizeNumber = Value; }
  int32_t Level() const { return FLevel; }
  void SetLevel(int32_t Value) { FLevel = Value; }

  // --- Source position -----------------------------------------------------
  bool Parentheses() const { return FParentheses; }
  void SetParentheses(bool Value) { FParentheses = Value; }
  int32_t Line() const { return FLine; }
  void SetLine(int32_t Value) { FLine = Value; }
  int32_t Col() const { return FCol; }
  void SetCol(int32_t Value) { FCol = Value; }
  // 1-based character position of the node in its expression text.
  int32_t ExprPos() const { return FExprPos; }
  void SetExprPos(int32_t Value) { FExprPos = Value; }
  bool Breakpoint() const { return FBreakpoint; }
  void SetBreakpoint(bool Value) { FBreakpoint = Value; }

  // --- Names and bindings ------------------------------------------------
  const std::u16string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(std::u16string_view Value) { FDatabaseName = Value; }
  bool DatabaseOpen() const { return FDatabaseOpen; }
  void SetDatabaseOpen(bool Value) { FDatabaseOpen = Value; }
  const std::u16string& SourceName() const { return FSourceName; }
  void SetSourceName(std::u16string_view Value) { FSourceName = Value; }
  // What a reference is bound to (a column reference's table reference, a
  // parameter reference's declaration, ...); not owned.
  TQRVExprToken* SourceToken() const { return FSourceToken; }
  void SetSourceToken(TQRVExprToken* Value) { FSourceToken = Value; }
  // A join's joined table reference; not owned.
  TQRVExprToken* TargetToken() const { return FTargetToken; }
  void SetTargetToken(TQRVExprToken* Value) { FTargetToken = Value; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string_view Value) { FName = Value; }
  const std::u16string& OriginName() const { return FOriginName; }
  void SetOriginName(std::u16string_view Value) { FOriginName = Value; }
  int32_t ID() const { return FID; }
  void SetID(int32_t Value) { FID = Value; }
  const std::u16string& CorrelationName() const { return FCorrelationName; }
  void SetCorrelationName(std::u16string_view Value) { FCorrelationName = Value; }
  const std::u16string& CorrelationDescription() const { return FCorrelationDescription; }
  void SetCorrelationDescription(std::u16string_view Value) { FCorrelationDescription = Value; }
  // Index in the list the node belongs to (FROM list, join list, column
  // position); -1 after creation.
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Value) { FPosition = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }

  // --- Attached objects ----------------------------------------------------
  // The value an evaluator attached; owned.
  TQRVValue* Value() const { return FValue.get(); }
  // Frees the current value and keeps the given one.
  void SetValue(std::unique_ptr<TQRVValue> Value);
  // Hands the value over to the caller; the node keeps none.
  std::unique_ptr<TQRVValue> ReleaseValue();
  // An object of the filter layer of query execution; not owned.
  void* FilterObject() const { return FFilterObject; }
  void SetFilterObject(void* Value) { FFilterObject = Value; }
  // The node this one was last copied from by Assign; not owned.
  TQRVExprToken* AssignedToken() const { return FAssignedToken; }
  void SetAssignedToken(TQRVExprToken* Value) { FAssignedToken = Value; }

 private:
  void SetCollationBit(int32_t Bit, bool Value) { FCollation = Value ? (FCollation | Bit) : (FCollation & ~Bit); }
  void GrowArguments(int32_t Count);
  void CheckArgumentIndex(int32_t Index, int32_t Limit) const;

  std::u16string FTokenConstant;
  TQRVTokenType FTokenType = ttNONE;
  TQRVTokenOperator FTokenOperator = toNONE;
  int32_t FTokenID = 0;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
  int32_t FPartialLength = 0;
  int32_t FOptimizeType = 0;
  int32_t FLastOptimizeType = 0;
  int32_t FOptimizeCount = 0;
  int64_t FOptimizeCost = 0;
  std::u16string FOptimizeName;
  std::u16string FOptimizeHintName;
  int32_t FOptimizeNumber = 0;
  int32_t FLevel = 0;
  bool FParentheses = false;
  int32_t FLine = 0;
  int32_t FCol = 0;
  int32_t FExprPos = 0;
  bool FBreakpoint = false;
  std::u16string FDatabaseName;
  bool FDatabaseOpen = false;
  std::u16string FSourceName;
  TQRVExprToken* FSourceToken = nullptr;  // not owned
  TQRVExprToken* FTargetToken = nullptr;  // not owned
  std::u16string FName;
  std::u16string FOriginName;
  int32_t FID = 0;
  std::u16string FCorrelationName;
  std::u16string FCorrelationDescription;
  int32_t FPosition = -1;
  bool FHidden = false;
  TQRVExprToken* FUpperToken = nullptr;  // the parent; not owned
  TQRVExprToken* FLeftToken = nullptr;   // owned (see the ownership note above)
  TQRVExprToken* FRightToken = nullptr;  // owned
  int32_t FNumArguments = 0;
  int32_t FArgumentTokensCapacity = 0;
  TQRVExprTokens FArgumentTokens;  // FArgumentTokensCapacity places; non-nil entries owned
  std::unique_ptr<TQRVValue> FValue;
  void* FFilterObject = nullptr;           // not owned
  TQRVExprToken* FAssignedToken = nullptr;  // not owned
};

// ---------------------------------------------------------------------------
// Tree routines

// A deep copy; nil gives nil. The copy's root has no parent, so the copy
// never reaches into the tree it came from. References (SourceToken,
// TargetToken) to nodes inside the copied subtree point to their copies;
// references to nodes outside it keep pointing where they did.
TQRVExprToken* CopyTokenTree(const TQRVExprToken* Root);
// Frees the whole subtree (children and non-nil arguments) and sets Root
// to nil; nil does nothing.
void FreeTokenTree(TQRVExprToken*& Root);
// Same shape, and every pair of nodes equal by Compare with IncludeConstant.
bool TokenTreesEqual(const TQRVExprToken* A, const TQRVExprToken* B);
// Whether Test holds for some node of the whole tree at T (nil: false):
// every node, queries, their clauses and derived tables included, a node
// before its LeftToken, RightToken and arguments, in that order. Stops at
// the first node it holds for; a Test that always answers false visits
// them all. TToken is TQRVExprToken or const TQRVExprToken.
template <class TToken, class TTest>
bool AnyTokenInTree(TToken* T, const TTest& Test) {
  if (T == nullptr) return false;
  if (Test(T)) return true;
  if (AnyTokenInTree<TToken>(T->LeftToken(), Test) || AnyTokenInTree<TToken>(T->RightToken(), Test)) return true;
  for (int32_t I = 0; I < T->NumArguments(); ++I)
    if (AnyTokenInTree<TToken>(T->ArgumentTokens(I), Test)) return true;
  return false;
}

// toEQ, toNE, toLT, toLE, toGT, toGE.
bool IsComparisonOperator(TQRVTokenOperator Operator);
// toGE <-> toLE, toGT <-> toLT; anything else unchanged.
void MirrorComparisonOperator(TQRVExprToken* T);
// Exchanges LeftToken and RightToken.
void SwapOperands(TQRVExprToken* T);
// 5 < x becomes x > 5.
void MirrorComparison(TQRVExprToken* T);
// Mirrors every comparison met through ttBINARY and ttUNARY nodes, without
// looking below a comparison.
void MirrorComparisons(TQRVExprToken* T);
// toAND <-> toOR, toEQ <-> toNE, toGE <-> toLT, toGT <-> toLE.
void NegateOperator(TQRVExprToken* T);
// Each extended predicate <-> its NOT form.
void NegateExtOperator(TQRVExprToken* T);
// Exchanges two nodes between their parents' LeftToken/RightToken places
// (a node that is not its parent's LeftToken is taken as its RightToken).
// Nothing happens when either has no parent.
void SwapTokens(TQRVExprToken* A, TQRVExprToken* B);
// Removes NOT from a Boolean condition tree (De Morgan, negated
// comparisons and predicates) and returns the subtree's new root, which
// the caller stores where T was. Freed NOT nodes are gone afterwards. A
// node that cannot take a negation itself (a function call, a constant)
// keeps a NOT above it (a new ttUNARY toNOT of type Boolean).
TQRVExprToken* PushDownNot(TQRVExprToken* T, bool Negate);

// The Contains walks look into ttBINARY and ttUNARY operands and the
// arguments of ttEXTBINARY, ttFUNCREF and ttROWVALUE nodes only (never
// into queries), except ContainsInputParamRef. Nil gives false.
bool ContainsColumnRef(const TQRVExprToken* T);
bool ContainsSelectColumnRef(const TQRVExprToken* T);
bool ContainsQuery(const TQRVExprToken* T);
bool ContainsCorrelatedQuery(const TQRVExprToken* T);
bool ContainsUDF(const TQRVExprToken* T);
// toAVG, toCOUNT, toLIST, toMAX, toMIN, toRUNSUM, toSTDDEV, toSUM,
// toSUMSQUARE calls.
bool ContainsAggregate(const TQRVExprToken* T);
// A column reference whose enclosing query has a FROM list and whose
// SourceToken is not the first item of that list.
bool ContainsOuterColumnRef(const TQRVExprToken* T);
// A ttDYNPARAMREF bound to an input (or input-output) parameter; inside a
// query it looks at derived tables, table conditions, WHERE and HAVING.
bool ContainsInputParamRef(const TQRVExprToken* T);
// A sub-query among T's operands names (anywhere inside it) a column of the
// table reference TableRef: an outer reference that reads that table's
// current row.
bool QueryRefersToTable(const TQRVExprToken* T, const TQRVExprToken* TableRef);
// A ttCOLUMNREF, or a ttROWVALUE of ttCOLUMNREF items only (also empty).
bool IsColumnOrColumnRow(const TQRVExprToken* T);
// The first ttCOLUMNREF in tree order that stands after After in the text
// (greater Line, or the same Line and greater Col); After nil: the first.
TQRVExprToken* NextColumnRef(TQRVExprToken* T, const TQRVExprToken* After);
// Through ttBINARY and ttUNARY nodes, the leaf that stands first in the
// text (the left one wins only when strictly earlier).
TQRVExprToken* FirstTokenByPosition(TQRVExprToken* T);
// True when the tree combines columns of two different table references
// of T's enclosing query other than through a comparison.
bool HasMultiTableExpression(const TQRVExprToken* T);

// ---------------------------------------------------------------------------
// Query and join routines (the places are those of qrvexpr_slots.h)

// Nearest ancestor (T itself not included) of the kind named; nil when
// none or when T is nil.
TQRVExprToken* FindEnclosingQuery(const TQRVExprToken* T);
// ... whose set-operation clause has toNONE.
TQRVExprToken* FindEnclosingPrimaryQuery(const TQRVExprToken* T);
// The query of the statement T belongs to: climbs out of set operands,
// derived tables and marked sub-queries; nil when T is in no query.
TQRVExprToken* FindStatementQuery(const TQRVExprToken* T);
// ttFUNCTION, ttPROCEDURE or ttSCRIPT.
TQRVExprToken* FindEnclosingRoutine(const TQRVExprToken* T);
TQRVExprToken* FindEnclosingBlock(const TQRVExprToken* T);
// The optional place (from QuerySlot::FirstOption on) with the operator
// given (toRANGE, toNOJOINOPTIMIZE, toJOINOPTIMIZECOSTS), or nil.
TQRVExprToken* FindQueryOption(const TQRVExprToken* Q, TQRVTokenOperator Operator);

bool QueryHasMultipleTables(const TQRVExprToken* Q);
bool QueryHasConditions(const TQRVExprToken* Q);
bool QueryHasNoJoinOptimizeHint(const TQRVExprToken* Q);
bool QueryHasJoinOptimizeCostsHint(const TQRVExprToken* Q);
// Position of each FROM item := its index; WithJoins: also each join's
// index in its join list.
void NumberTableRefs(TQRVExprToken* Q, bool WithJoins);
// The first FROM item whose join list holds a join of Operator to Target.
TQRVExprToken* FindJoiningTableRef(const TQRVExprToken* Q, TQRVTokenOperator Operator,
                                   const TQRVExprToken* Target);
bool IsInnerJoinTarget(const TQRVExprToken* Q, const TQRVExprToken* Target);
// Up the chain of inner joins from Target: is a table on it the target of
// a join of Operator?
bool IsJoinTargetInInnerJoinChain(const TQRVExprToken* Q, TQRVTokenOperator Operator,
                                  const TQRVExprToken* Target);
// Some join other than Join targets Target.
bool IsTargetOfOtherJoin(const TQRVExprToken* Q, const TQRVExprToken* Join, const TQRVExprToken* Target);
// Does the condition name a column of TableRef (also inside a sub-query)?
bool ConditionRefersToTable(const TQRVExprToken* C, const TQRVExprToken* TableRef);
bool JoinRefersToTable(const TQRVExprToken* Join, const TQRVExprToken* TableRef);
// Where Join goes in TableRef's join list: after the last join whose
// target it refers to, and an inner join before the outer joins.
int32_t FindJoinInsertPosition(const TQRVExprToken* TableRef, const TQRVExprToken* Join);
// Insert: B moves to the place just before A; otherwise A and B exchange
// places. Then the FROM items are renumbered.
void MoveTableRef(TQRVExprToken* Q, TQRVExprToken* A, TQRVExprToken* B, bool Insert);
// Makes the table that joins Target (by Operator, else by a cross join)
// the joined one: a right outer join becomes a left outer join, the ON
// conditions are mirrored and the FROM order follows. False when no such
// join exists.
bool ReverseJoin(TQRVExprToken* Q, TQRVTokenOperator Operator, TQRVExprToken* Target, bool KeepPosition);
// No FROM item after Source other than Join's target is named by Join's
// conditions.
bool JoinConditionInScope(const TQRVExprToken* Q, const TQRVExprToken* Source, const TQRVExprToken* Join);
bool JoinConditionsInScope(const TQRVExprToken* Q);

// ---------------------------------------------------------------------------
// Expressions

// Holds one token tree. Virtual calls do not reach a descendant during
// construction and destruction: a descendant whose Clear (or
// ReleaseDerivedTable) must run calls Clear() in its own destructor.
class TQRVExpr {
 public:
  TQRVExpr() = default;
  virtual ~TQRVExpr();
  TQRVExpr(const TQRVExpr&) = delete;
  TQRVExpr& operator=(const TQRVExpr&) = delete;

  TQRVExprToken* Tokens() const { return FTokens; }
  std::u16string TypeName() const { return GetTypeName(); }
  bool OwnsTokens() const { return GetOwnsTokens(); }
  int64_t MemorySize() const { return GetMemorySize(); }

  // "expression"; the kind of text named in compile errors.
  virtual std::u16string GetTypeName() const;
  virtual bool GetOwnsTokens() const;
  // Nothing here; a compiled expression raises error 700.
  virtual void RaiseCompileError(std::u16string_view Msg, int32_t Line, int32_t Column);
  // Replaces the tree by a deep copy of Root when owning, else by Root
  // itself (Root may be part of the tree it replaces).
  virtual void SetTokens(TQRVExprToken* Root);
  virtual int64_t GetMemorySize() const;
  // Frees the tree when owning, else forgets it.
  virtual void Clear();
  // With CopyReferences: SetTokens(From's tree); otherwise nothing.
  virtual void Assign(const TQRVExpr* From, bool CopyReferences);
  // TokenTreesEqual of the two trees.
  virtual bool Compare(const TQRVExpr* Other) const;
  // Strings live in the engine's memory streams, in the stream's character
  // set.
  virtual void Save(TQRVMemoryStream& Stream);
  virtual void Load(TQRVMemoryStream& Stream);

 protected:
  // For descendants that replace the tree in place (Normalize); the old
  // tree is not freed and the recorded ownership stays.
  void SetTokensField(TQRVExprToken* Root) { FTokens = Root; }
  // The same, recording whether the expression owns the new tree.
  void SetTokensField(TQRVExprToken* Root, bool Owned) {
    FTokens = Root;
    FTokensOwned = Owned;
  }
  // Whether the tree held now is owned (decided when it came, so that
  // teardown frees exactly what is owned).
  bool TokensOwned() const { return FTokensOwned; }

 private:
  TQRVExprToken* FTokens = nullptr;  // owned when FTokensOwned
  bool FTokensOwned = false;
};

// An expression with its SQL source text: parses and validates on first
// use through hooks that descendants implement, and keeps the tree until
// the text changes.
class TQRVCompiledExpr : public TQRVExpr {
 public:
  TQRVCompiledExpr() = default;
  ~TQRVCompiledExpr() override;

  const std::u16string& Expression() const { return FExpression; }
  // A text that differs (case-sensitively) is stored and
  // ExpressionChanged runs, which drops the tree.
  void SetExpression(std::u16string_view Value);
  int32_t ExpressionLength() const { return FExpressionLength; }

  bool Compiled() const { return FCompiled; }
  // Parse and Validate (true) or drop the tree (false). A call made while
  // such a change is under way does nothing. A failing Parse, Validate or
  // AfterCompile leaves the expression cleared and uncompiled.
  void SetCompiled(bool Value);
  void Compile() { SetCompiled(true); }
  void Decompile() { SetCompiled(false); }

  bool CostOptimization() const { return FCostOptimization; }
  void SetCostOptimization(bool Value) { FCostOptimization = Value; }
  // The statement terminator the parser expects.
  char16_t LineTerm() const { return FLineTerm; }
  void SetLineTerm(char16_t Value) { FLineTerm = Value; }
  // When not 0, compile errors report this line (column) instead of their
  // own: texts cut out of a larger text report where they stand in it.
  int32_t StartLine() const { return FStartLine; }
  void SetStartLine(int32_t Value) { FStartLine = Value; }
  int32_t StartColumn() const { return FStartColumn; }
  void SetStartColumn(int32_t Value) { FStartColumn = Value; }

  // The execution-plan text of the tree.
  std::u16string Plan();

  // Renames every node of SymbolType named OldName (ignoring case) in the
  // text, qualified as it is written, and drops the tree so that the next
  // use parses the new text. Uses the compiled tree when there is one and
  // otherwise parses without validating (renames run before the renamed
  // object takes its new name).
  void RenameSymbols(TQRVTokenType SymbolType, std::u16string_view OldName, std::u16string_view NewName);
  // Prepares a compiled cursor filter: columns go to the left of their
  // comparisons, text equality follows CaseInsensitiveMatch, "abc*" becomes
  // a partial match unless NoPartialMatch, and NOT is pushed down.
  void Normalize(bool CaseInsensitiveMatch, bool NoPartialMatch);
  // Marks column references bound to a table other than TargetTableToken
  // as linked columns, and turns them back when they belong to it.
  void SetupLinkedColumns(TQRVExprToken* TargetTableToken);

  // Error 700 at Line/Column, or at StartLine/StartColumn where those are
  // set; Msg is the inner reason.
  void RaiseCompileError(std::u16string_view Msg, int32_t Line, int32_t Column) override;
  // Keeps the tree, takes its text from the root's parent's TokenConstant
  // and counts as compiled; no parse takes place.
  void SetTokens(TQRVExprToken* Root) override;
  int64_t GetMemorySize() const override;
  // Releases each node's derived-table binding (bottom-up), then frees.
  void Clear() override;
  void Assign(const TQRVExpr* From, bool CopyReferences) override;
  // The texts, without trailing blanks and CR LF pairs, ignoring case
  // outside string literals; trees are not compared.
  bool Compare(const TQRVExpr* Other) const override;
  // The stream form is the text alone.
  void Save(TQRVMemoryStream& Stream) override;
  void Load(TQRVMemoryStream& Stream) override;

  // --- Hooks ---------------------------------------------------------------
  // Descendants implement these for their kind of text and for where its
  // names live; the validator relies on the answers documented here.

  // A new tree for Expression (the caller owns it), or nil; syntax errors
  // go through RaiseCompileError.
  virtual TQRVExprToken* Parse();
  // Runs the validator over Tokens.
  virtual void Validate();
  // What an unqualified reference binds to. The base answers from the first
  // FROM item of Token's enclosing query (database name only for a
  // ttCOLUMNREF).
  virtual std::u16string GetDefaultDatabaseName(TQRVExprToken* Token);
  virtual std::u16string GetDefaultSourceName(TQRVExprToken* Token);
  virtual std::u16string GetDefaultTableName(TQRVExprToken* Token);
  // Switch binding to the database Token names (nil: the session's) and
  // back.
  virtual void EnterDatabase(TQRVExprToken* Token);
  virtual void LeaveDatabase(TQRVExprToken* Token);
  // Replaces the "*" select column at Position of Query's select list by
  // one select column per visible column of TableRef (of every FROM item
  // when nil) and advances Position past them.
  virtual void ExpandAllColumns(TQRVExprToken* Query, TQRVExprToken* TableRef, int32_t& Position,
                                TQRVExprToken* SelectColumn);
  // Appends one column reference per visible column of Table to List.
  virtual void AddTableColumns(TQRVExprToken* Table, TQRVExprToken* List);
  // Open (close) the database of a reference's DatabaseName and set (clear)
  // its DatabaseOpen.
  virtual void OpenQualifiedDatabase(TQRVExprToken* Token);
  virtual void CloseQualifiedDatabase(TQRVExprToken* Token);
  // A new node typed like the given (0-based) parameter of the routine, or
  // nil when it has fewer; the caller owns it.
  virtual TQRVExprToken* GetFunctionParam(std::u16string_view FunctionName, int32_t ParamNumber);
  virtual TQRVExprToken* GetProcedureParam(std::u16string_view ProcedureName, int32_t ParamNumber);
  virtual bool TableHasColumn(TQRVExprToken* TableToken, TQRVExprToken* ColumnToken);
  // Binds a reference of the given kind and gives it its type and position.
  virtual void BindReference(TQRVExprToken* Token, TQRVTokenType ReferenceKind);
  // Releases what binding created for a derived table.
  virtual void ReleaseDerivedTable(TQRVExprToken* Token);
  // Does the column have a text index of a matching collation?
  virtual bool IsTextIndexed(TQRVExprToken* Token);
  // Resolves OLDROW/NEWROW columns of trigger contexts; the base sets the
  // operator to toNONE.
  virtual void BindRowColumnRef(TQRVExprToken* Token);
  // Notifications after a reference was bound (dependencies).
  virtual void TableFound(TQRVExprToken* Token);
  virtual void ColumnFound(TQRVExprToken* Token);
  virtual void FunctionFound(TQRVExprToken* Token);
  virtual void ProcedureFound(TQRVExprToken* Token);
  // The table being filtered.
  virtual int32_t GetRowSize();
  virtual int32_t GetRowCount();
  virtual std::u16string GetScanTableName();
  // Decides how one condition is executed; the base: row by row, no names.
  virtual void OptimizeCondition(TQRVExprToken* Token, bool CostOptimization);
  // The text changed; the base drops the tree.
  virtual void ExpressionChanged();
  virtual void AfterCompile();
  virtual void AfterDecompile();
  // May a column be table-qualified even where the parse options forbid it?
  virtual bool AllowTableQualifier();
  // Token as SQL text or, with Plan, as execution-plan text.
  virtual std::u16string Build(TQRVExprToken* Token, bool Plan, bool PlanCosts, bool ShowParameterValues);
  // Optimises a compiled filter condition for its table.
  virtual void Optimize();
  // Releases what validation locked.
  virtual void Unlock();

 private:
  std::u16string FExpression;
  int32_t FExpressionLength = 0;
  bool FCompiled = false;
  bool FCompiling = false;  // re-entry guard of SetCompiled
  bool FCostOptimization = false;
  char16_t FLineTerm = u';';
  int32_t FStartLine = 0;
  int32_t FStartColumn = 0;
};

}  // namespace qrv
