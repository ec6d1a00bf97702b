// Data-type codes, sub-types, interval qualifiers and character sets, and
// the rules that keep a type's attributes consistent.
//
// A type is described by six integers: DataType, SubType (for intervals
// the qualifier bits), Collation, Scale, Length (declared characters or
// bytes) and Size (physical bytes). Columns and typed values share the
// rules below; they differ only in the length prefix that variable-length
// character and bytes data carries: 2 bytes in the row form of catalog
// columns, 4 bytes in the value form of typed values.
//
// Callers skip a rule when the new value equals the current one, apply the
// rule, then size their storage from the returned Length and Size.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

// Character sets; the same codes select the form of strings in streams,
// values, rows and files.
inline constexpr int32_t csAnsi = 0;     // one byte a character (Windows-1252)
inline constexpr int32_t csUnicode = 1;  // UTF-16, two bytes a character

// Data-type codes (0 is no type).
inline constexpr int32_t dtNone = 0;
inline constexpr int32_t dtCharacter = 1;
inline constexpr int32_t dtBytes = 2;
inline constexpr int32_t dtLargeObject = 3;
inline constexpr int32_t dtBoolean = 4;
inline constexpr int32_t dtSmallInt = 5;
inline constexpr int32_t dtInteger = 6;
inline constexpr int32_t dtBigInt = 7;
inline constexpr int32_t dtFloat = 8;
inline constexpr int32_t dtDecimal = 9;
inline constexpr int32_t dtDate = 10;
inline constexpr int32_t dtTime = 11;
inline constexpr int32_t dtTimestamp = 12;
inline constexpr int32_t dtYearMonthInterval = 13;
inline constexpr int32_t dtDayTimeInterval = 14;

// Sub-types of character and bytes data, and of large objects.
inline constexpr int32_t subVariable = 0;  // VARCHAR, VARBYTE
inline constexpr int32_t subFixed = 130;   // CHAR, BYTE
inline constexpr int32_t subGUID = 140;    // 38 characters or 16 bytes
inline constexpr int32_t subBLOB = 0;
inline constexpr int32_t subCLOB = 150;

// Interval qualifier bits. A year-month qualifier is 2, 4 or 6; a day-time
// qualifier is a contiguous run of fields from a leading to a trailing one.
inline constexpr int32_t iqMonth = 2;
inline constexpr int32_t iqYear = 4;
inline constexpr int32_t iqMSecond = 8;
inline constexpr int32_t iqSecond = 16;
inline constexpr int32_t iqMinute = 32;
inline constexpr int32_t iqHour = 64;
inline constexpr int32_t iqDay = 128;

// Length of a GUID as braced text (characters) and as bytes.
inline constexpr int32_t GUIDTextLength = 38;
inline constexpr int32_t GUIDBytesLength = 16;

// Decimals have a fixed precision and at most four decimal places.
inline constexpr int32_t DecimalPrecision = 19;
inline constexpr int32_t MaxDecimalScale = 4;

// "ANSI", "Unicode", or "Unknown" for any other code.
std::u16string CharacterSetName(int32_t CharacterSet);
// 1, 2, or 0 for any other code.
int32_t CharacterSetCharSize(int32_t CharacterSet);

bool ValidYearMonthQualifier(int32_t Qualifier);
bool ValidDayTimeQualifier(int32_t Qualifier);

// Sets DataType to NewType and resets what the new type does not allow.
void SetTypeDataType(int32_t CharacterSet, int32_t NewType, int32_t& DataType, int32_t& SubType, int32_t& Length,
                     int32_t& Size, int32_t& Scale, int32_t& Collation);
// Stores NewSubType when the type allows it; a GUID also fixes Length and Size.
void SetTypeSubType(int32_t CharacterSet, int32_t DataType, int32_t NewSubType, int32_t& SubType, int32_t& Length,
                    int32_t& Size, int32_t& Scale, int32_t& Collation);
// Sets Length and the matching Size for character, bytes and large-object
// types; RowForm selects the 2-byte length prefix instead of the 4-byte one.
void SetTypeLength(int32_t CharacterSet, int32_t DataType, int32_t SubType, int32_t NewLength, int32_t& Length,
                   int32_t& Size, bool RowForm);
void SetTypeCollation(int32_t DataType, int32_t SubType, int32_t NewCollation, int32_t& Collation);
void SetTypeScale(int32_t DataType, int32_t SubType, int32_t NewScale, int32_t& Scale);

// Display name ("VarChar", "Interval Day To Second"); "Unknown" for a type
// or sub-type outside the table.
std::u16string GetDataTypeName(int32_t DataType, int32_t SubType);
// The type as written in SQL, upper-cased ("VARCHAR(40)", "DECIMAL(19,2)");
// empty for a type or sub-type outside the table.
std::u16string GetDataTypeSQL(int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale);
// Mixed-case qualifier text of an interval ("Hour To Second"); empty for
// any other type or an invalid qualifier.
std::u16string GetIntervalQualifierText(int32_t DataType, int32_t SubType);
// Bytes of a value's content without any length prefix; 0 for an unknown type.
int64_t GetDataTypeSize(int32_t CharacterSet, int32_t DataType, int32_t Length);

}  // namespace qrv
