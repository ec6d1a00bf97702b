// Type sets: their names in messages and the assignment rules.
#include "sql/qrvexpr_typeset.h"

#include <iterator>

#include "sql/qrvexpr.h"

namespace qrv {

namespace {

// One item of a type list: the data type and, where the item is one
// sub-type of it, that sub-type (-1: the item stands for the whole type).
struct TTypeListItem {
  int32_t DataType;
  int32_t SubType;
  std::u16string_view Text;
};

// The order in which accepted types are named.
constexpr TTypeListItem TypeListItems[] = {
    {dtNone, -1, u"NULL"},
    {dtCharacter, subFixed, u"Char"},
    {dtCharacter, subGUID, u"GUID"},
    {dtCharacter, subVariable, u"VarChar"},
    {dtBytes, subFixed, u"Byte"},
    {dtBytes, subGUID, u"GUID"},
    {dtBytes, subVariable, u"VarByte"},
    {dtLargeObject, subCLOB, u"CLOB"},
    {dtLargeObject, subBLOB, u"BLOB"},
    {dtBoolean, -1, u"Boolean"},
    {dtSmallInt, -1, u"SmallInt"},
    {dtInteger, -1, u"Integer"},
    {dtBigInt, -1, u"BigInt"},
    {dtFloat, -1, u"Float"},
    {dtDecimal, -1, u"Decimal"},
    {dtDate, -1, u"Date"},
    {dtTime, -1, u"Time"},
    {dtTimestamp, -1, u"Timestamp"},
    {dtYearMonthInterval, iqYear, u"Interval Year"},
    {dtYearMonthInterval, iqYear | iqMonth, u"Interval Year To Month"},
    {dtDayTimeInterval, 128, u"Interval Day"},
    {dtDayTimeInterval, 192, u"Interval Day To Hour"},
    {dtDayTimeInterval, 224, u"Interval Day To Minute"},
    {dtDayTimeInterval, 240, u"Interval Day To Second"},
    {dtDayTimeInterval, 248, u"Interval Day To MSecond"},
    {dtDayTimeInterval, 64, u"Interval Hour"},
    {dtDayTimeInterval, 96, u"Interval Hour To Minute"},
    {dtDayTimeInterval, 112, u"Interval Hour To Second"},
    {dtDayTimeInterval, 120, u"Interval Hour To MSecond"},
    {dtDayTimeInterval, 32, u"Interval Minute"},
    {dtDayTimeInterval, 48, u"Interval Minute To Second"},
    {dtDayTimeInterval, 56, u"Interval Minute To MSecond"},
    {dtDayTimeInterval, 16, u"Interval Second"},
    {dtDayTimeInterval, 24, u"Interval Second To MSecond"},
    {dtDayTimeInterval, 8, u"Interval MSecond"},
};

using namespace TypeSets;

constexpr TQRVTypeSet Null{dtNone};
constexpr TQRVTypeSet NoSubType{0};

constexpr TQRVTypeSetPair Nothing{};
// A CLOB value stored into a character or CLOB target must itself be a large object of sub-type
// CLOB; NULL is not among the Types here, unlike the other pairs.
constexpr TQRVTypeSetPair AnyClob{{dtLargeObject}, {subCLOB}};
constexpr TQRVTypeSetPair AnyBlob{{dtLargeObject}, {subBLOB}};
// Passes only a dtNone node of sub-type 0, which is the one outcome left when a value's data type
// cannot go into a CLOB or BLOB target.
constexpr TQRVTypeSetPair OnlyNull{Null, NoSubType};

// The accepted values of a day-time target whose qualifier has several
// fields: intervals whose qualifier starts with the same field.
constexpr TQRVTypeSetPair DayTimeStartingWith(int32_t Field) {
  // Holds code 0 from the start, like NoSubType, so the dtNone member of the returned Types can
  // pass with sub-type 0.
  TQRVTypeSet SubTypes{0};
  for (int32_t Qualifier : {8, 16, 24, 32, 48, 56, 64, 96, 112, 120, 128, 192, 224, 240, 248}) {
    // The leading field is the highest bit of the qualifier.
    int32_t Leading = 128;
    while ((Qualifier & Leading) == 0) Leading >>= 1;
    if (Leading == Field) SubTypes.Include(Qualifier);
  }
  // Integers are not in these Types: a multi-field day-time target takes only NULL or day-time
  // intervals with the same leading field.
  return {{dtNone, dtDayTimeInterval}, SubTypes};
}

}  // namespace

bool TQRVTypeSetPair::Accepts(const TQRVExprToken* Token) const {
  // Nil is tested first, so the token's DataType and SubType are read only for a real node.
  return Token != nullptr && Contains(Token->DataType(), Token->SubType());
}

std::u16string FormatChoiceList(const std::vector<std::u16string>& Items) {
  std::u16string Text;
  for (size_t I = 0; I < Items.size(); ++I) {
    // The separator goes before each item after the first, so an empty list yields an empty string
    // and a single item stands alone.
    if (I > 0) {
      if (I + 1 < Items.size())
        Text += u", ";
      else
        Text += Items.size() == 2 ? u" or " : u", or ";
    }
    Text += Items[I];
  }
  return Text;
}

std::u16string TypeSetListText(const TQRVTypeSetPair& Pair) { return TypeSetsListText({Pair}); }

std::u16string TypeSetsListText(std::initializer_list<TQRVTypeSetPair> Pairs) {
  std::vector<std::u16string> Items;
  // The outer loop runs over TypeListItems, so the message order comes from that table and not
  // from the order of Pairs.
  for (const TTypeListItem& Item : TypeListItems) {
    for (const TQRVTypeSetPair& Pair : Pairs) {
      if (!Pair.Types.Contains(Item.DataType)) continue;
      // An item with SubType -1 names the whole data type and is listed whatever sub-types the
      // pair holds.
      if (Item.SubType >= 0 && !Pair.SubTypes.Contains(Item.SubType)) continue;
      Items.emplace_back(Item.Text);
      // Stops at the first accepting pair, so each table item is named at most once however many
      // pairs accept it.
      break;
    }
  }
  return FormatChoiceList(Items);
}

TQRVTypeSetPair AssignmentTypes(int32_t TargetDataType, int32_t TargetSubType, int32_t ValueDataType) {
  // Only the value's data type matters here; its sub-type is checked later against the returned
  // pair.
  const bool LargeValue = ValueDataType == dtLargeObject;
  switch (TargetDataType) {
    case dtCharacter:
      return LargeValue ? AnyClob : TQRVTypeSetPair{{dtNone, dtCharacter}, TextSubTypes};
    case dtBytes:
      return LargeValue ? AnyBlob : TQRVTypeSetPair{{dtNone, dtBytes}, TextSubTypes};
    case dtLargeObject:
      if (TargetSubType == subCLOB) {
        if (LargeValue) return AnyClob;
        // A non-large character value into a CLOB target passes with any text sub-type; NULL falls
        // to OnlyNull instead.
        return ValueDataType == dtCharacter ? TQRVTypeSetPair{{dtCharacter}, TextSubTypes} : OnlyNull;
      }
      if (TargetSubType == subBLOB) {
        if (LargeValue) return AnyBlob;
        return ValueDataType == dtBytes ? TQRVTypeSetPair{{dtBytes}, TextSubTypes} : OnlyNull;
      }
      return Nothing;
    case dtBoolean:
      return {Null + TQRVTypeSet{dtBoolean} + Integers, NoSubType};
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      // Integer targets also take single-field intervals; the sub-type set adds those qualifiers
      // to 0, so numeric and NULL operands still pass.
      return {Null + Numeric + TQRVTypeSet{dtYearMonthInterval, dtDayTimeInterval},
              NoSubType + SingleFieldQualifiers};
    case dtFloat:
    case dtDecimal:
      return {Null + Numeric, NoSubType};
    case dtDate:
      return {{dtNone, dtDate}, NoSubType};
    case dtTime:
      return {{dtNone, dtTime}, NoSubType};
    case dtTimestamp:
      return {{dtNone, dtDate, dtTimestamp}, NoSubType};
    case dtYearMonthInterval:
      if (TargetSubType == iqMonth || TargetSubType == iqYear)
        return {Null + Integers + TQRVTypeSet{dtYearMonthInterval}, {0, TargetSubType}};
      if (TargetSubType == (iqYear | iqMonth)) return {{dtNone, dtYearMonthInterval}, NoSubType + YearMonthQualifiers};
      return Nothing;
    case dtDayTimeInterval:
      if (TQRVTypeSet{iqMSecond, iqSecond, iqMinute, iqHour, iqDay}.Contains(TargetSubType))
        return {Null + Integers + TQRVTypeSet{dtDayTimeInterval}, {0, TargetSubType}};
      // This target takes NULL or a day-time interval whose qualifier is iqSecond alone or the
      // target's own; integers are refused.
      if (TargetSubType == (iqSecond | iqMSecond)) return {{dtNone, dtDayTimeInterval}, {0, iqSecond, TargetSubType}};
      if (!DayTimeQualifiers.Contains(TargetSubType)) return Nothing;
      // The target's highest field is found by comparison, so each multi-field qualifier maps to
      // iqDay, iqHour or iqMinute for DayTimeStartingWith.
      return DayTimeStartingWith(TargetSubType >= iqDay      ? iqDay
                                 : TargetSubType >= iqHour   ? iqHour
                                                             : iqMinute);
    default:
      return Nothing;
  }
}

}  // namespace qrv
