/*
 * Checks the data-type helpers of qrvtype.h against tables of expected results. It covers names
 * and SQL texts, interval qualifier texts, and the length and byte size a type and character set
 * give. It also covers how setting the type, sub-type, collation or scale resets or keeps the
 * other attributes. The Set functions write every attribute through references, so each case
 * starts from a full record and compares every field afterwards, which catches a helper that
 * changes a field it should leave alone.
 */
#include "foundation/qrvtype.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qrv {
namespace {

// The SQL text shows a length in parentheses only when it is not 0. A Decimal shows the fixed
// precision 19 with its scale only when the scale is not 0, so scale 2 gives "DECIMAL(19,2)".
TEST(DataTypeTest, NamesAndSQLTexts) {
  struct Case {
    int32_t DataType, SubType, Length, Scale;
    std::u16string Name, SQL;
  };
  // Sub-types a type does not list, such as 7 for VarChar or 8 for type 13, give "Unknown" and an
  // empty SQL text, as do the type codes 0, 15 and -1.
  const std::vector<Case> Cases = {
      {1, 0, 40, 0, u"VarChar", u"VARCHAR(40)"},
      {1, 0, 0, 0, u"VarChar", u"VARCHAR"},
      {1, 130, 10, 0, u"Char", u"CHAR(10)"},
      {1, 130, 0, 0, u"Char", u"CHAR"},
      {1, 140, 38, 0, u"GUID", u"GUID"},
      {1, 7, 10, 0, u"Unknown", u""},
      {2, 0, 16, 0, u"VarByte", u"VARBYTE(16)"},
      {2, 0, 0, 0, u"VarByte", u"VARBYTE"},
      {2, 130, 8, 0, u"Byte", u"BYTE(8)"},
      {2, 130, 0, 0, u"Byte", u"BYTE"},
      {2, 140, 16, 0, u"GUID", u"GUID"},
      {2, 150, 0, 0, u"Unknown", u""},
      {3, 0, 0, 0, u"BLOB", u"BLOB"},
      {3, 150, 0, 0, u"CLOB", u"CLOB"},
      {3, 130, 0, 0, u"Unknown", u""},
      {4, 0, 0, 0, u"Boolean", u"BOOLEAN"},
      {5, 0, 0, 0, u"SmallInt", u"SMALLINT"},
      {6, 0, 0, 0, u"Integer", u"INTEGER"},
      {7, 0, 0, 0, u"BigInt", u"BIGINT"},
      {8, 0, 0, 0, u"Float", u"FLOAT"},
      {9, 0, 0, 0, u"Decimal", u"DECIMAL"},
      {9, 0, 0, 2, u"Decimal", u"DECIMAL(19,2)"},
      {9, 0, 0, 4, u"Decimal", u"DECIMAL(19,4)"},
      {10, 0, 0, 0, u"Date", u"DATE"},
      {11, 0, 0, 0, u"Time", u"TIME"},
      {12, 0, 0, 0, u"Timestamp", u"TIMESTAMP"},
      {13, 2, 0, 0, u"Interval Month", u"INTERVAL MONTH"},
      {13, 4, 0, 0, u"Interval Year", u"INTERVAL YEAR"},
      {13, 6, 0, 0, u"Interval Year To Month", u"INTERVAL YEAR TO MONTH"},
      {13, 0, 0, 0, u"Unknown", u""},
      {13, 8, 0, 0, u"Unknown", u""},
      {14, 248, 0, 0, u"Interval Day To MSecond", u"INTERVAL DAY TO MSECOND"},
      {14, 16, 0, 0, u"Interval Second", u"INTERVAL SECOND"},
      {14, 96, 0, 0, u"Interval Hour To Minute", u"INTERVAL HOUR TO MINUTE"},
      {14, 40, 0, 0, u"Unknown", u""},
      {14, 0, 0, 0, u"Unknown", u""},
      {14, 6, 0, 0, u"Unknown", u""},
      {0, 0, 0, 0, u"Unknown", u""},
      {15, 0, 0, 0, u"Unknown", u""},
      {-1, 0, 0, 0, u"Unknown", u""},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(GetDataTypeName(C.DataType, C.SubType), C.Name) << C.DataType << "/" << C.SubType;
    EXPECT_EQ(GetDataTypeSQL(C.DataType, C.SubType, C.Length, C.Scale), C.SQL) << C.DataType << "/" << C.SubType;
  }
}

// Day-time qualifiers are bit sets in which 8, 16, 32, 64 and 128 stand for MSecond, Second,
// Minute, Hour and Day, and only runs of adjacent bits are valid, so 24 = 16|8 reads "Second To
// MSecond"; year-month uses 2 and 4 the same way.
TEST(DataTypeTest, IntervalQualifierTexts) {
  const std::map<int32_t, std::u16string> DayTime = {
      {8, u"MSecond"},          {16, u"Second"},          {24, u"Second To MSecond"},
      {32, u"Minute"},          {48, u"Minute To Second"}, {56, u"Minute To MSecond"},
      {64, u"Hour"},            {96, u"Hour To Minute"},  {112, u"Hour To Second"},
      {120, u"Hour To MSecond"}, {128, u"Day"},            {192, u"Day To Hour"},
      {224, u"Day To Minute"},  {240, u"Day To Second"},  {248, u"Day To MSecond"},
  };
  const std::map<int32_t, std::u16string> YearMonth = {{2, u"Month"}, {4, u"Year"}, {6, u"Year To Month"}};
  // Every other value, e.g. 40 (Minute and MSecond without Second), is invalid.
  for (int32_t Q = -2; Q <= 520; ++Q) {
    // Q runs from -2 to 520, so negatives and values with bits above Day, such as 256 or 264, must
    // also give an empty text.
    auto D = DayTime.find(Q);
    EXPECT_EQ(GetIntervalQualifierText(14, Q), D == DayTime.end() ? u"" : D->second) << Q;
    auto Y = YearMonth.find(Q);
    EXPECT_EQ(GetIntervalQualifierText(13, Q), Y == YearMonth.end() ? u"" : Y->second) << Q;
  }
  // Only types 13 and 14 have qualifiers, so even 8, valid for day-time, gives nothing under type
  // 12.
  EXPECT_EQ(GetIntervalQualifierText(12, 8), u"");
  EXPECT_EQ(GetIntervalQualifierText(1, 2), u"");
}

// In these cases VarChar and VarByte add 2 bytes to the data in row form and 4 as a separate
// value: Unicode VarChar(10) is 10*2+2 = 22 and 24, ANSI 12 and 14, and even length 0 gives 2 and
// 4. Char, GUID and CLOB scale with the character size, while Bytes and BLOB do not.
TEST(DataTypeTest, LengthGivesRowAndValueSizes) {
  struct Case {
    int32_t CharacterSet, DataType, SubType, Length;
    int32_t RowSize, ValueSize;
  };
  const std::vector<Case> Cases = {
      {csAnsi, 1, 0, 10, 12, 14},     {csUnicode, 1, 0, 10, 22, 24},  {csAnsi, 1, 130, 10, 10, 10},
      {csUnicode, 1, 130, 10, 20, 20}, {csUnicode, 1, 140, 38, 76, 76}, {csAnsi, 2, 0, 10, 12, 14},
      {csUnicode, 2, 0, 10, 12, 14},  {csUnicode, 2, 130, 10, 10, 10}, {csAnsi, 3, 0, 100, 100, 100},
      {csUnicode, 3, 150, 100, 200, 200}, {csAnsi, 3, 150, 100, 100, 100}, {csAnsi, 1, 0, 0, 2, 4},
  };
  for (const auto& C : Cases) {
    for (bool RowForm : {true, false}) {
      // Both outputs start at -7 so a call that leaves either one unwritten fails.
      int32_t Length = -7, Size = -7;
      SetTypeLength(C.CharacterSet, C.DataType, C.SubType, C.Length, Length, Size, RowForm);
      EXPECT_EQ(Length, C.Length);
      EXPECT_EQ(Size, RowForm ? C.RowSize : C.ValueSize)
          << C.CharacterSet << " " << C.DataType << "/" << C.SubType << " row " << RowForm;
    }
    // GetDataTypeSize scales only type 1 by the character size, so a Unicode CLOB of 100 is 200
    // bytes through SetTypeLength but 100 here.
    EXPECT_EQ(GetDataTypeSize(C.CharacterSet, C.DataType, C.Length),
              C.DataType == 1 ? C.Length * CharacterSetCharSize(C.CharacterSet) : C.Length);
  }
  // A type without a length drops it and keeps its size.
  int32_t Length = 5, Size = 4;
  // Integer has no length: the 40 is dropped, Length becomes 0, and the Size of 4 already held is
  // not recomputed.
  SetTypeLength(csUnicode, 6, 0, 40, Length, Size, true);
  EXPECT_EQ(Length, 0);
  EXPECT_EQ(Size, 4);
}

TEST(DataTypeTest, FixedSizes) {
  // DataType -> size, through SetTypeDataType and GetDataTypeSize alike.
  const std::map<int32_t, int32_t> Sizes = {{4, 1},  {5, 2},  {6, 4},  {7, 8},  {8, 8},  {9, 8},
                                            {10, 4}, {11, 4}, {12, 8}, {13, 4}, {14, 8}};
  for (const auto& [Type, Expected] : Sizes) {
    // Every attribute starts non-zero so the test sees each fixed type clear sub-type, length,
    // scale and collation and replace the old Size of 80 with its own width.
    int32_t DataType = 1, SubType = 130, Length = 40, Size = 80, Scale = 3, Collation = 1033;
    SetTypeDataType(csUnicode, Type, DataType, SubType, Length, Size, Scale, Collation);
    EXPECT_EQ(DataType, Type);
    EXPECT_EQ(SubType, 0) << Type;
    EXPECT_EQ(Length, 0) << Type;
    EXPECT_EQ(Size, Expected) << Type;
    EXPECT_EQ(Scale, 0) << Type;
    EXPECT_EQ(Collation, 0) << Type;
    EXPECT_EQ(GetDataTypeSize(csUnicode, Type, 40), Expected) << Type;
  }
  EXPECT_EQ(GetDataTypeSize(csUnicode, 0, 40), 0);
  EXPECT_EQ(GetDataTypeSize(csUnicode, 15, 40), 0);
  // The size is computed beyond 32 bits: 0x7FFFFFFF Unicode characters are 2147483647*2 =
  // 4294967294 = 0xFFFFFFFE bytes, too large for int32_t.
  EXPECT_EQ(GetDataTypeSize(csUnicode, 1, 0x7FFFFFFF), 0xFFFFFFFEll);
  // Character set 7 yields 0 bytes for 10 characters, matching the zero character size
  // CharacterSets expects for unknown sets.
  EXPECT_EQ(GetDataTypeSize(7, 1, 10), 0);
}

// Holds the six attributes the Set functions write, so one EXPECT_EQ compares a whole record
// through the defaulted field-by-field operator==.
struct Attrs {
  int32_t DataType, SubType, Length, Size, Scale, Collation;
  bool operator==(const Attrs&) const = default;
};

// Prints a record in field order so a failed comparison shows both records.
std::ostream& operator<<(std::ostream& Os, const Attrs& A) {
  return Os << "{" << A.DataType << "," << A.SubType << "," << A.Length << "," << A.Size << "," << A.Scale << ","
            << A.Collation << "}";
}

TEST(DataTypeTest, ChangingTheTypeResetsWhatItDoesNotAllow) {
  struct Case {
    Attrs Before;
    int32_t NewType;
    Attrs After;
  };
  const std::vector<Case> Cases = {
      // VarChar(40) -> Integer, and back: length and size stay until a length is set.
      {{1, 0, 40, 82, 0, 1033}, 6, {6, 0, 0, 4, 0, 0}},
      {{6, 0, 0, 4, 0, 0}, 1, {1, 0, 0, 4, 0, 0}},
      // Character keeps its fixed and GUID sub-types, collation, length and size.
      {{1, 130, 10, 20, 2, 1033}, 1, {1, 130, 10, 20, 0, 1033}},
      {{2, 140, 16, 16, 0, 0}, 1, {1, 140, 16, 16, 0, 0}},
      {{3, 150, 0, 0, 0, 1033}, 1, {1, 0, 0, 0, 0, 1033}},
      // Bytes drops the collation.
      {{1, 130, 10, 20, 0, 1033}, 2, {2, 130, 10, 20, 0, 0}},
      {{13, 6, 0, 4, 0, 0}, 2, {2, 0, 0, 4, 0, 0}},
      // Large objects keep a CLOB's collation and clear length and size.
      {{3, 150, 10, 20, 0, 1033}, 3, {3, 150, 0, 0, 0, 1033}},
      {{1, 130, 10, 20, 0, 1033}, 3, {3, 0, 0, 0, 0, 0}},
      // Intervals keep a valid qualifier of their own family only.
      {{14, 248, 0, 8, 0, 0}, 13, {13, 0, 0, 4, 0, 0}},
      {{13, 6, 0, 4, 0, 0}, 13, {13, 6, 0, 4, 0, 0}},
      {{13, 2, 0, 4, 0, 0}, 14, {14, 0, 0, 8, 0, 0}},
      {{14, 112, 0, 8, 0, 0}, 14, {14, 112, 0, 8, 0, 0}},
      {{1, 130, 10, 20, 0, 1033}, 14, {14, 0, 0, 8, 0, 0}},
      // Decimal takes its fixed size and drops the scale like every fixed type.
      {{9, 0, 0, 8, 2, 0}, 9, {9, 0, 0, 8, 0, 0}},
      // An unknown code changes nothing else.
      {{1, 130, 10, 20, 2, 1033}, 0, {0, 130, 10, 20, 2, 1033}},
      {{1, 130, 10, 20, 2, 1033}, 99, {99, 130, 10, 20, 2, 1033}},
  };
  // Each case works on a copy, so Before stays intact for the failure message.
  for (const auto& C : Cases) {
    Attrs A = C.Before;
    SetTypeDataType(csUnicode, C.NewType, A.DataType, A.SubType, A.Length, A.Size, A.Scale, A.Collation);
    EXPECT_EQ(A, C.After) << "from " << C.Before << " to " << C.NewType;
  }
}

// The character set matters because a GUID sub-type fixes the length at 38 characters, which is 76
// bytes in Unicode and 38 in ANSI, while a GUID of bytes is 16 long. A type without sub-types
// clears a stray sub-type 7 but keeps Decimal's scale of 2.
TEST(DataTypeTest, ChangingTheSubType) {
  struct Case {
    int32_t CharacterSet;
    Attrs Before;
    int32_t NewSubType;
    Attrs After;
  };
  const std::vector<Case> Cases = {
      {csUnicode, {1, 0, 10, 22, 0, 1033}, 140, {1, 140, 38, 76, 0, 1033}},
      {csAnsi, {1, 0, 10, 12, 0, 1033}, 140, {1, 140, 38, 38, 0, 1033}},
      {csUnicode, {2, 0, 10, 12, 0, 0}, 140, {2, 140, 16, 16, 0, 0}},
      // Fixed and variable only change the sub-type; the caller resizes.
      {csUnicode, {1, 0, 10, 22, 0, 1033}, 130, {1, 130, 10, 22, 0, 1033}},
      {csUnicode, {2, 130, 10, 10, 0, 0}, 0, {2, 0, 10, 10, 0, 0}},
      // Sub-types the type does not have leave it unchanged.
      {csUnicode, {1, 0, 10, 22, 0, 1033}, 150, {1, 0, 10, 22, 0, 1033}},
      {csUnicode, {2, 130, 10, 10, 0, 0}, 5, {2, 130, 10, 10, 0, 0}},
      {csUnicode, {3, 0, 0, 0, 0, 0}, 130, {3, 0, 0, 0, 0, 0}},
      // BLOB clears the collation; CLOB keeps it.
      {csUnicode, {3, 150, 0, 0, 0, 1033}, 0, {3, 0, 0, 0, 0, 0}},
      {csUnicode, {3, 150, 0, 0, 0, 1033}, 150, {3, 150, 0, 0, 0, 1033}},
      {csUnicode, {3, 0, 0, 0, 0, 0}, 150, {3, 150, 0, 0, 0, 0}},
      // Intervals take valid qualifiers only.
      {csUnicode, {13, 2, 0, 4, 0, 0}, 6, {13, 6, 0, 4, 0, 0}},
      {csUnicode, {13, 2, 0, 4, 0, 0}, 8, {13, 2, 0, 4, 0, 0}},
      {csUnicode, {14, 8, 0, 8, 0, 0}, 240, {14, 240, 0, 8, 0, 0}},
      {csUnicode, {14, 8, 0, 8, 0, 0}, 40, {14, 8, 0, 8, 0, 0}},
      // Every other type has no sub-type.
      {csUnicode, {6, 0, 0, 4, 0, 0}, 130, {6, 0, 0, 4, 0, 0}},
      {csUnicode, {9, 7, 0, 8, 2, 0}, 130, {9, 0, 0, 8, 2, 0}},
  };
  for (const auto& C : Cases) {
    Attrs A = C.Before;
    SetTypeSubType(C.CharacterSet, A.DataType, C.NewSubType, A.SubType, A.Length, A.Size, A.Scale, A.Collation);
    EXPECT_EQ(A, C.After) << "from " << C.Before << " to sub-type " << C.NewSubType;
  }
}

// Collation survives only on character types and CLOB; BLOB, Bytes, Integer and code 0 overwrite
// the starting 77 with 0 whatever collation is passed.
TEST(DataTypeTest, CollationAndScale) {
  struct CollationCase {
    int32_t DataType, SubType, NewCollation, Expected;
  };
  const CollationCase Collations[] = {
      {1, 0, 1033, 1033}, {1, 130, 0x101409, 0x101409}, {1, 140, 1033, 1033}, {3, 150, 1033, 1033},
      {3, 0, 1033, 0},    {2, 0, 1033, 0},              {6, 0, 1033, 0},      {0, 0, 1033, 0},
  };
  for (const auto& C : Collations) {
    int32_t Collation = 77;
    SetTypeCollation(C.DataType, C.SubType, C.NewCollation, Collation);
    EXPECT_EQ(Collation, C.Expected) << C.DataType << "/" << C.SubType;
  }

  struct ScaleCase {
    int32_t DataType, NewScale, Expected;
  };
  // Of the tested values Decimal accepts 0, 2 and 4; 5 and -1 leave the previous 3 in place, and
  // every other type gets 0.
  const ScaleCase Scales[] = {
      {9, 0, 0}, {9, 2, 2}, {9, 4, 4}, {9, 5, 3}, {9, -1, 3}, {8, 2, 0}, {1, 2, 0}, {6, 0, 0},
  };
  for (const auto& C : Scales) {
    int32_t Scale = 3;
    SetTypeScale(C.DataType, 0, C.NewScale, Scale);
    EXPECT_EQ(Scale, C.Expected) << C.DataType << " scale " << C.NewScale;
  }
}

// Character set 0 is ANSI with one-byte characters and 1 is Unicode with two; 2 and -1 are Unknown
// with size 0.
TEST(DataTypeTest, CharacterSets) {
  struct Case {
    int32_t CharacterSet;
    std::u16string Name;
    int32_t CharSize;
  };
  const Case Cases[] = {{0, u"ANSI", 1}, {1, u"Unicode", 2}, {2, u"Unknown", 0}, {-1, u"Unknown", 0}};
  for (const auto& C : Cases) {
    EXPECT_EQ(CharacterSetName(C.CharacterSet), C.Name);
    EXPECT_EQ(CharacterSetCharSize(C.CharacterSet), C.CharSize);
  }
}

}  // namespace
}  // namespace qrv
