// Written data types (CAST, column definitions, routine parameters and
// results, DECLARE) and the interval qualifier that INTERVAL types,
// INTERVAL literals and date-time differences share.
#include <array>
#include <string_view>

#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

struct TIntervalField {
  std::u16string_view Word;
  int32_t DataType;
  int32_t Bit;
  // The fields a qualifier led by this one may end with, as the list that
  // names them in errors; empty where TO cannot follow.
  std::u16string_view Later;
};

// Leading to trailing, so a qualifier's sub-type is the sum of the bits
// from its leading field down to its trailing one.
constexpr std::array<TIntervalField, 7> IntervalFields{{
    {u"YEAR", dtYearMonthInterval, iqYear, u"MONTH"},
    {u"MONTH", dtYearMonthInterval, iqMonth, u""},
    {u"DAY", dtDayTimeInterval, iqDay, u"HOUR, MINUTE, SECOND, MSECOND"},
    {u"HOUR", dtDayTimeInterval, iqHour, u"MINUTE, SECOND, MSECOND"},
    {u"MINUTE", dtDayTimeInterval, iqMinute, u"SECOND, MSECOND"},
    {u"SECOND", dtDayTimeInterval, iqSecond, u"MSECOND"},
    {u"MSECOND", dtDayTimeInterval, iqMSecond, u""},
}};

}  // namespace

bool TQRVExprParser::ParseIntervalQualifier(TQRVExprToken* Node, bool Required) {
  size_t Lead = 0;
  while (Lead < IntervalFields.size() && !IsWord(IntervalFields[Lead].Word)) ++Lead;
  if (Lead == IntervalFields.size()) {
    if (Required) RaiseExpectedWord(u"YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND");
    return false;
  }
  NextToken();
  const TIntervalField& Field = IntervalFields[Lead];
  int32_t Bits = Field.Bit;
  // MONTH TO ... and MSECOND TO ... leave the TO to the caller.
  if (!Field.Later.empty() && AcceptWord(u"TO")) {
    size_t Trail = Lead + 1;
    while (Trail < IntervalFields.size() && IntervalFields[Trail].DataType == Field.DataType &&
           !IsWord(IntervalFields[Trail].Word))
      ++Trail;
    if (Trail == IntervalFields.size() || IntervalFields[Trail].DataType != Field.DataType)
      RaiseExpectedWord(Field.Later);
    NextToken();
    for (size_t I = Lead + 1; I <= Trail; ++I) Bits += IntervalFields[I].Bit;
  }
  Node->SetDataType(Field.DataType);
  Node->SetSubType(Bits);
  return true;
}

// "(n)", else the length 1 of a fixed type, else (unless required) an
// empty place.
void TQRVExprParser::ParseTypeLength(TQRVExprToken* Node, bool RequireLength) {
  if (AcceptChar(u'(')) {
    Node->SetParentheses(true);
    Node->AddArgument(ParsePrimary({}));
    ExpectChar(u')');
  } else if (Node->SubType() == subFixed) {
    TQRVExprToken* One = NewToken(ttCONST, toNONE);
    Node->AddArgument(One);
    One->SetDataType(dtInteger);
    One->SetTokenConstant(u"1");
  } else {
    if (RequireLength) ExpectChar(u'(');
    Node->AddArgument(nullptr);
  }
}

void TQRVExprParser::ParseTypeCollation(TQRVExprToken* Node) {
  Node->AddArgument(AcceptWord(u"COLLATE") ? ParseCollationRef() : nullptr);
}

// "(p)" or "(p, s)"; without them two empty places, or none.
void TQRVExprParser::ParseTypePrecision(TQRVExprToken* Node, bool EmptyPlaces) {
  if (AcceptChar(u'(')) {
    Node->SetParentheses(true);
    Node->AddArgument(ParsePrimary({}));
    if (!IsChar(u')')) {
      ExpectChar(u',');
      Node->AddArgument(ParsePrimary({}));
    }
    ExpectChar(u')');
  } else if (EmptyPlaces) {
    Node->AddArgument(nullptr);
    Node->AddArgument(nullptr);
  }
}

bool TQRVExprParser::ParseDataType(TQRVExprToken* Node, TQRVParseOptions Options, bool RequireLength,
                                   bool Optional) {
  // The primaries inside a type (lengths, precisions) take no options.
  (void)Options;
  const std::u16string Written = TokenText();
  auto Type = [&](int32_t DataType, int32_t SubType = 0) {
    Node->SetTokenConstant(Written);
    Node->SetDataType(DataType);
    Node->SetSubType(SubType);
  };
  if (AcceptWord(u"BOOLEAN") || AcceptWord(u"BOOL")) {
    Type(dtBoolean);
  } else if (AcceptWord(u"SMALLINT")) {
    Type(dtSmallInt);
  } else if (AcceptWord(u"INTEGER") || AcceptWord(u"INT")) {
    Type(dtInteger);
  } else if (AcceptWord(u"BIGINT")) {
    Type(dtBigInt);
  } else if (AcceptWord(u"DECIMAL") || AcceptWord(u"NUMERIC")) {
    Type(dtDecimal);
    ParseTypePrecision(Node, true);
  } else if (AcceptWord(u"FLOAT")) {
    Type(dtFloat);
    ParseTypePrecision(Node, false);
  } else if (AcceptWord(u"DOUBLE")) {
    ExpectWord(u"PRECISION");
    Type(dtFloat);
  } else if (AcceptWord(u"CHARACTER") || AcceptWord(u"CHAR") || AcceptWord(u"VARCHAR")) {
    const bool Varchar = Written.size() == 7;  // VARCHAR in any case
    if (!Varchar && Written.size() == 9 && AcceptWord(u"LARGE")) {
      ExpectWord(u"OBJECT");
      Type(dtLargeObject, subCLOB);
      Node->AddArgument(nullptr);
    } else {
      Type(dtCharacter, Varchar || AcceptWord(u"VARYING") ? subVariable : subFixed);
      ParseTypeLength(Node, RequireLength);
    }
    ParseTypeCollation(Node);
  } else if (AcceptWord(u"CLOB")) {
    Type(dtLargeObject, subCLOB);
    Node->AddArgument(nullptr);
    ParseTypeCollation(Node);
  } else if (AcceptWord(u"GUID")) {
    Type(dtCharacter, subGUID);
    Node->AddArgument(nullptr);
    ParseTypeCollation(Node);
  } else if (AcceptWord(u"BYTE") || AcceptWord(u"VARBYTE")) {
    const bool Varbyte = Written.size() == 7;  // VARBYTE in any case
    Type(dtBytes, Varbyte || AcceptWord(u"VARYING") ? subVariable : subFixed);
    ParseTypeLength(Node, RequireLength);
  } else if (AcceptWord(u"BINARY")) {
    ExpectWord(u"LARGE");
    ExpectWord(u"OBJECT");
    Type(dtLargeObject, subBLOB);
  } else if (AcceptWord(u"BLOB")) {
    Type(dtLargeObject, subBLOB);
  } else if (AcceptWord(u"DATE")) {
    Type(dtDate);
  } else if (AcceptWord(u"TIME")) {
    Type(dtTime);
  } else if (AcceptWord(u"TIMESTAMP")) {
    Type(dtTimestamp);
  } else if (AcceptWord(u"INTERVAL")) {
    Node->SetTokenConstant(Written);
    ParseIntervalQualifier(Node, true);
  } else {
    if (Optional) return false;
    RaiseExpectedWord(u"data type");
  }
  return true;
}

}  // namespace qrv
