// Declarations, arrays, row value constructors and aggregate value sets.
#include "execution/qrvevalvalues.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/qrvvalueerror.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"

namespace qrv {

// Applies the token's data type, subtype, length, scale and collation to V before clearing it, so
// the value starts as a NULL of the declared type rather than an untyped one.
void TypeValueLikeToken(TQRVValue& V, const TQRVExprToken& T) {
  V.SetDataType(T.DataType());
  V.SetSubType(T.SubType());
  V.SetLength(T.Length());
  V.SetScale(T.Scale());
  V.SetCollation(T.Collation());
  V.Clear();
  V.SetNullFlag(true);
}

// Maps the token's parameter operator to a parameter kind; any other operator, including a token
// with no direction, gives ptNone.
int32_t ParamTypeOfToken(const TQRVExprToken& Token) {
  switch (Token.TokenOperator()) {
    case toINPUT:
      return ptInput;
    case toOUTPUT:
      return ptOutput;
    case toINPUTOUTPUT:
      return ptInputOutput;
    case toRESULT:
      return ptResult;
    default:
      return ptNone;
  }
}

// ---------------------------------------------------------------------------
// Parameters and variables

TQRVRoutineParamValue::TQRVRoutineParamValue(int32_t CharacterSetToUse, TQRVExprToken* Token)
    : TQRVParamValue(CharacterSetToUse), FToken(Token) {
  SetName(Token->Name());
  SetParamType(ParamTypeOfToken(*Token));
}

TQRVDynamicParamValue::TQRVDynamicParamValue(int32_t CharacterSetToUse, TQRVExprToken* Token)
    : TQRVParamValue(CharacterSetToUse), FToken(Token) {
  SetName(Token->Name());
  SetParamType(ParamTypeOfToken(*Token));
}

TQRVVariableValue::TQRVVariableValue(int32_t CharacterSetToUse, TQRVExprToken* Token)
    : TQRVContainedValue(CharacterSetToUse), FToken(Token) {}

// Each of the three raisers names the variable by its token's name; only the range error also
// passes the type's name, built from the value's current data type and subtype.
void TQRVVariableValue::RaiseTruncationError(std::u16string_view ValueText, bool IncludeValue) {
  RaiseNamedTruncationError(u"variable", FToken->Name(), ValueText, IncludeValue);
}

void TQRVVariableValue::RaiseRangeError(std::u16string_view ValueText, bool IncludeValue) {
  RaiseNamedRangeError(u"variable", FToken->Name(), ValueText, IncludeValue, GetDataTypeName(FDataType, FSubType));
}

void TQRVVariableValue::RaiseConversionError(std::u16string_view ValueText, bool IncludeValue) {
  RaiseNamedConversionError(u"variable", FToken->Name(), ValueText, IncludeValue);
}

// ---------------------------------------------------------------------------
// Arrays

TQRVArrayValues::TQRVArrayValues(int32_t CharacterSetToUse, int32_t MaximumCardinality, TQRVExprToken* Token)
    : FCharacterSet(CharacterSetToUse), FMaximumCardinality(std::max(MaximumCardinality, 0)), FToken(Token) {}

TQRVArrayValues::~TQRVArrayValues() = default;

// Every element is a variable value on the array's own token, typed like it and starting NULL, so
// conversion errors on an element name the array.
std::unique_ptr<TQRVValue> TQRVArrayValues::CreateValue() {
  std::unique_ptr<TQRVValue> V = Create<TQRVVariableValue>(FCharacterSet, FToken);
  TypeValueLikeToken(*V, *FToken);
  return V;
}

// Elements are made lazily on first access. A new element copies the fill value when Fill covered
// its index, else stays a typed NULL. For example, after Fill on a 10-element array, Element(3)
// holds the fill value and Element(11) starts NULL. No range check happens here: GetValue
// validates first.
TQRVValue* TQRVArrayValues::Element(int32_t Index) {
  if (auto It = FElements.find(Index); It != FElements.end()) return It->second.get();
  std::unique_ptr<TQRVValue> V = CreateValue();
  if (FFillValue != nullptr && Index <= FFillLimit) V->Assign(*FFillValue);
  TQRVValue* Result = V.get();
  FElements.emplace(Index, std::move(V));
  FHighestIndex = std::max(FHighestIndex, Index);
  return Result;
}

// An index exists when it was stored explicitly or lies inside the fill range 1..FFillLimit, even
// if Element never materialised it.
bool TQRVArrayValues::Exists(int32_t Index) const {
  return FElements.count(Index) != 0 || (FFillValue != nullptr && Index >= 1 && Index <= FFillLimit);
}

// For example, with fill limit 10 and a stored element 12 this gives 12. Without a fill value,
// only the highest stored index counts, so storing element 5 alone gives 5.
int32_t TQRVArrayValues::Cardinality() const {
  return std::max(FHighestIndex, FFillValue != nullptr ? FFillLimit : 0);
}

void TQRVArrayValues::Fill(TQRVValue& Value) {
  // Converted first, so a value the element type refuses changes nothing.
  std::unique_ptr<TQRVValue> NewFill = CreateValue();
  NewFill->Assign(Value);
  // After a fill, every earlier element is dropped and the whole declared range reads as the fill
  // value, materialised per index by Element.
  FElements.clear();
  FHighestIndex = 0;
  FFillValue = std::move(NewFill);
  FFillLimit = FMaximumCardinality;
}

void TQRVArrayValues::Clear() {
  FElements.clear();
  FHighestIndex = 0;
  FFillValue.reset();
  FFillLimit = 0;
}

void TQRVArrayValues::AssignFrom(TQRVArrayValues& From, const std::function<void(int64_t)>& RaiseIndex) {
  if (&From == this) return;
  // An element this array cannot hold is refused before anything changes.
  int64_t Beyond = 0;
  // Finds the lowest source index this array cannot hold. A fill running past the maximum reports
  // maximum+1. Otherwise the smallest stored index above the maximum is reported: with maximum 5
  // and source elements 7 and 9, RaiseIndex gets 7.
  if (From.FFillValue != nullptr && From.FFillLimit > FMaximumCardinality)
    Beyond = static_cast<int64_t>(FMaximumCardinality) + 1;
  for (const auto& [Index, Value] : From.FElements)
    if (Index > FMaximumCardinality && (Beyond == 0 || Index < Beyond)) Beyond = Index;
  if (Beyond != 0) RaiseIndex(Beyond);

  // Copies are built in locals and only moved in at the end, so an element that fails to convert
  // in Assign leaves this array as it was.
  std::unordered_map<int32_t, std::unique_ptr<TQRVValue>> Elements;
  int32_t Highest = 0;
  for (const auto& [Index, Value] : From.FElements) {
    std::unique_ptr<TQRVValue> V = CreateValue();
    V->Assign(*Value);
    Elements.emplace(Index, std::move(V));
    Highest = std::max(Highest, Index);
  }
  std::unique_ptr<TQRVValue> NewFill;
  if (From.FFillValue != nullptr) {
    NewFill = CreateValue();
    NewFill->Assign(*From.FFillValue);
  }
  FElements = std::move(Elements);
  FHighestIndex = Highest;
  FFillValue = std::move(NewFill);
  // The fill limit is taken only together with a fill value, keeping Exists and Cardinality from
  // counting a range no value backs.
  FFillLimit = FFillValue != nullptr ? From.FFillLimit : 0;
}

TQRVArrayValuesValue::TQRVArrayValuesValue(int32_t CharacterSetToUse, TQRVExprToken* Token)
    : TQRVContainedValue(CharacterSetToUse),
      FToken(Token),
      FArrayValues(std::make_unique<TQRVArrayValues>(CharacterSetToUse, DeclaredCardinality(*Token), Token)) {}

TQRVArrayValuesValue::~TQRVArrayValuesValue() = default;

// The size is read as a text constant from argument 2 of the token two levels up. A missing
// clause, non-numeric text, a negative value or a value above INT32_MAX all give 0. For example,
// "10" gives 10.
int32_t TQRVArrayValuesValue::DeclaredCardinality(const TQRVExprToken& Token) {
  const TQRVExprToken* Parent = Token.UpperToken();
  const TQRVExprToken* TypeClause = Parent != nullptr ? Parent->UpperToken() : nullptr;
  const TQRVExprToken* Size = TypeClause != nullptr ? TypeClause->ArgumentTokens(2) : nullptr;
  if (Size == nullptr) return 0;
  int64_t Value = 0;
  if (!TryTextToInt64(Size->TokenConstant(), Value) || Value < 0 || Value > INT32_MAX) return 0;
  return static_cast<int32_t>(Value);
}

// Another array value is copied element by element, with indexes it cannot hold raising error
// 1011. Any other value is broadcast by Fill: assigning 0 to a 10-element array makes all ten
// elements read 0.
void TQRVArrayValuesValue::Assign(TQRVValue& FromValue) {
  if (auto* Other = dynamic_cast<TQRVArrayValuesValue*>(&FromValue)) {
    FArrayValues->AssignFrom(*Other->FArrayValues, [this](int64_t Index) { RaiseIndexError(Index); });
    return;
  }
  FArrayValues->Fill(FromValue);
}

// An index ValidIndex refuses raises error 1011 here, so the narrowing cast below only sees
// accepted indexes.
TQRVValue* TQRVArrayValuesValue::GetValue(int64_t Index) {
  if (!FArrayValues->ValidIndex(Index)) RaiseIndexError(Index);
  return FArrayValues->Element(static_cast<int32_t>(Index));
}

void TQRVArrayValuesValue::RaiseIndexError(int64_t Index) {
  throw EQRVException(1011, FormatMsg(Msg1011Value, {u"array", FToken->Name(),
                                                     FormatMsg(Detail1011IndexOutOfRange, {Int64ToText(Index)})}));
}

// ---------------------------------------------------------------------------
// Row value constructors

TQRVRowValueValue::TQRVRowValueValue(int32_t CharacterSetToUse, TQRVExprToken* Token)
    : TQRVContainedValue(CharacterSetToUse), FToken(Token) {}

// Gives the value of argument token I, or nullptr when that token or its value is absent; every
// caller skips such items.
TQRVValue* TQRVRowValueValue::Item(int32_t I) const {
  TQRVExprToken* T = FToken->ArgumentTokens(I);
  return T != nullptr ? T->Value() : nullptr;
}

bool TQRVRowValueValue::GetAnyNull() {
  for (int32_t I = 0; I < FToken->NumArguments(); ++I)
    if (TQRVValue* V = Item(I); V != nullptr && V->Null()) return true;
  return false;
}

// Constant items are left untouched so literals written in the row constructor keep their values
// across clears.
void TQRVRowValueValue::Clear() {
  TQRVContainedValue::Clear();
  for (int32_t I = 0; I < FToken->NumArguments(); ++I) {
    TQRVExprToken* T = FToken->ArgumentTokens(I);
    if (T != nullptr && T->TokenType() != ttCONST && T->Value() != nullptr) T->Value()->Clear();
  }
}

// Items are paired by position up to the shorter row, so extra items on either side keep their
// values; a missing item on either side skips that pair.
void TQRVRowValueValue::Assign(TQRVValue& FromValue) {
  // A sub-query row cannot reach here: query tokens get no values before
  // query execution exists, and any other value is no row.
  auto* Other = dynamic_cast<TQRVRowValueValue*>(&FromValue);
  if (Other == nullptr || Other == this) return;
  const int32_t Count = std::min(FToken->NumArguments(), Other->FToken->NumArguments());
  for (int32_t I = 0; I < Count; ++I) {
    TQRVValue* Target = Item(I);
    TQRVValue* Source = Other->Item(I);
    if (Target != nullptr && Source != nullptr) Target->Assign(*Source);
  }
}

// Returns -1 for a non-row or an empty row. Otherwise items are compared in order with this
// token's partial length and collation, and the first non-zero result decides: (1,2) against (1,3)
// returns the comparison of 2 with 3. Rows equal over the shorter length compare 0.
int32_t TQRVRowValueValue::Compare(TQRVValue& ValueToCompare, int32_t /*PartialLength*/, bool CaseInsensitive,
                                   int32_t /*CompareCollation*/) {
  auto* Other = dynamic_cast<TQRVRowValueValue*>(&ValueToCompare);
  if (Other == nullptr || FToken->NumArguments() == 0) return -1;
  const int32_t Count = std::min(FToken->NumArguments(), Other->FToken->NumArguments());
  for (int32_t I = 0; I < Count; ++I) {
    TQRVValue* Mine = Item(I);
    TQRVValue* Theirs = Other->Item(I);
    if (Mine == nullptr || Theirs == nullptr) continue;
    if (int32_t C = Mine->Compare(*Theirs, FToken->PartialLength(), CaseInsensitive, FToken->Collation()); C != 0)
      return C;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Aggregate value sets

TQRVAggregateScratch::TQRVAggregateScratch(int32_t CharacterSetToUse)
    : Stream(std::make_unique<TQRVMemoryStream>(CharacterSetToUse)),
      Compared(Create<TQRVContainedValue>(CharacterSetToUse)),
      Read(Create<TQRVContainedValue>(CharacterSetToUse)) {}

TQRVAggregateScratch::~TQRVAggregateScratch() = default;

// A shared scratch may be passed in; without one, the set owns its own. Values and
// GetValuesAsString reuse Read, while comparisons use Compared, so Find during AddValue does not
// overwrite a value Values returned.
TQRVAggregateValues::TQRVAggregateValues(int32_t CharacterSetToUse, TQRVAggregateScratch* Scratch)
    : FCharacterSet(CharacterSetToUse), FScratch(Scratch) {
  if (FScratch == nullptr) {
    FOwnScratch = std::make_unique<TQRVAggregateScratch>(CharacterSetToUse);
    FScratch = FOwnScratch.get();
  }
}

TQRVAggregateValues::~TQRVAggregateValues() = default;

// Entries keep each value's saved form plus its type fields; loading retypes the target first so
// Load reads the form with the entry's type.
void TQRVAggregateValues::LoadEntry(const TEntry& Entry, TQRVContainedValue& Target) {
  // The values of one set share their type: the scratch value is retyped
  // only when an entry differs.
  if (Target.DataType() != Entry.DataType) Target.SetDataType(Entry.DataType);
  if (Target.SubType() != Entry.SubType) Target.SetSubType(Entry.SubType);
  if (Target.Length() != Entry.Length) Target.SetLength(Entry.Length);
  if (Target.Scale() != Entry.Scale) Target.SetScale(Entry.Scale);
  if (Target.Collation() != Entry.Collation) Target.SetCollation(Entry.Collation);
  // A memory stream reallocates on every change of size; the forms of one
  // set mostly share theirs, so the scratch stream is overwritten in place.
  TQRVMemoryStream& S = *FScratch->Stream;
  const auto Size = static_cast<int32_t>(Entry.Form.size());
  if (S.Size() != Size) S.SetSize(Size);
  S.SetPosition(0);
  S.Write(Entry.Form.data(), Size);
  S.SetPosition(0);
  Target.Load(S);
}

// Positive means Value sorts after the entry; the entry's collation is used, not the value's.
int32_t TQRVAggregateValues::CompareEntry(TQRVValue& Value, const TEntry& Entry) {
  LoadEntry(Entry, *FScratch->Compared);
  return Value.Compare(*FScratch->Compared, 0, false, Entry.Collation);
}

// Walks the blocks, subtracting sizes: with block sizes 3 and 4, index 5 is position 2 of the
// second block. The pointer returned stays valid only until the next read through the Read
// scratch.
TQRVValue* TQRVAggregateValues::Values(int32_t Index) {
  if (Index < 0) return nullptr;
  for (const TBlock& Block : FBlocks) {
    if (Index < static_cast<int32_t>(Block.size())) {
      LoadEntry(Block[static_cast<size_t>(Index)], *FScratch->Read);
      return FScratch->Read.get();
    }
    Index -= static_cast<int32_t>(Block.size());
  }
  return nullptr;
}

bool TQRVAggregateValues::Find(TQRVValue& Value, size_t& BlockIndex, size_t& Position) {
  // The first block whose last value does not compare lower, then the
  // first place in it that does not: where Value belongs.
  size_t Low = 0, High = FBlocks.size();
  while (Low < High) {
    size_t Mid = Low + (High - Low) / 2;
    if (CompareEntry(Value, FBlocks[Mid].back()) > 0)
      Low = Mid + 1;
    else
      High = Mid;
  }
  // When Value sorts after every block's last entry, or there are no blocks, its place is the end
  // of the last block.
  if (Low == FBlocks.size()) {
    BlockIndex = FBlocks.empty() ? 0 : FBlocks.size() - 1;
    Position = FBlocks.empty() ? 0 : FBlocks.back().size();
    return false;
  }
  BlockIndex = Low;
  const TBlock& Block = FBlocks[Low];
  size_t L = 0, H = Block.size();
  while (L < H) {
    size_t Mid = L + (H - L) / 2;
    if (CompareEntry(Value, Block[Mid]) > 0)
      L = Mid + 1;
    else
      H = Mid;
  }
  Position = L;
  // Position is the lower bound, so the entry there is the first not lower than Value; equality
  // there means the value is already held.
  return L < Block.size() && CompareEntry(Value, Block[L]) == 0;
}

// Keeps all entries sorted across blocks. A duplicate is refused when Distinct; otherwise it is
// inserted before the equal entries. Returns true only when no equal value was held before.
bool TQRVAggregateValues::AddValue(TQRVValue& Value, bool Distinct) {
  size_t BlockIndex = 0, Position = 0;
  const bool Found = Find(Value, BlockIndex, Position);
  if (Found && Distinct) return false;

  TEntry Entry;
  Entry.DataType = Value.DataType();
  Entry.SubType = Value.SubType();
  Entry.Length = Value.Length();
  Entry.Scale = Value.Scale();
  Entry.Collation = Value.Collation();
  TQRVMemoryStream& S = *FScratch->Stream;
  S.SetPosition(0);
  // The form is the bytes written from position 0, up to the position after Save, not the stream's
  // size, which may still hold longer bytes from an earlier use.
  Value.Save(S);
  Entry.Form.assign(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Position()));

  // Find answers block 0, position 0 for an empty set, so the first value needs this block to
  // exist.
  if (FBlocks.empty()) FBlocks.emplace_back();
  // Were the block 8 entries, Half is 4: a Position of 6 becomes 2 in the new upper block, while a
  // Position of 4 stays at the end of the lower half, which is the same place in order.
  if (static_cast<int32_t>(FBlocks[BlockIndex].size()) >= AggregateBlockSize) {
    // A full block splits in halves; the value goes to the half its place
    // is in.
    TBlock& Full = FBlocks[BlockIndex];
    const size_t Half = Full.size() / 2;
    TBlock Upper;
    Upper.reserve(AggregateBlockSize);
    std::move(Full.begin() + static_cast<ptrdiff_t>(Half), Full.end(), std::back_inserter(Upper));
    Full.resize(Half);
    FBlocks.insert(FBlocks.begin() + static_cast<ptrdiff_t>(BlockIndex) + 1, std::move(Upper));
    if (Position > Half) {
      ++BlockIndex;
      Position -= Half;
    }
  }
  TBlock& Block = FBlocks[BlockIndex];
  Block.insert(Block.begin() + static_cast<ptrdiff_t>(Position), std::move(Entry));
  // Duplicates kept by a non-distinct add are counted too.
  ++FNumValues;
  return !Found;
}

// Values come out in sorted order, each loaded through the Read scratch and turned to text, with
// the delimiter between them only.
std::u16string TQRVAggregateValues::GetValuesAsString(std::u16string_view Delimiter) {
  std::u16string Result;
  bool First = true;
  for (const TBlock& Block : FBlocks)
    for (const TEntry& Entry : Block) {
      if (!First) Result += Delimiter;
      First = false;
      LoadEntry(Entry, *FScratch->Read);
      Result += FScratch->Read->AsString();
    }
  return Result;
}

void TQRVAggregateValues::FreeValues() {
  // The blocks move into a local freed at return; clear then puts the moved-from vector in a known
  // empty state before the count is reset.
  std::vector<TBlock> Blocks = std::move(FBlocks);
  FBlocks.clear();
  FNumValues = 0;
}

}  // namespace qrv
