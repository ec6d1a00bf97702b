/*
 * Keeps a column type's attributes consistent: data type, subtype, length, physical size, scale
 * and collation. Each SetType* setter changes one attribute through references and resets or
 * recomputes only the attributes that it touches. SetTypeLength works out Size from the subtype it
 * is given, and SetTypeSubType recomputes Size only for GUID. Interval subtypes are bit sets of
 * qualifier fields; a day-time set must be one contiguous run of bits. The remaining functions
 * turn a type into a display name, SQL text or a byte size.
 */
#include "foundation/qrvtype.h"

#include <bit>

#include "foundation/qrvcollate.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// Anything outside this mask makes a day-time qualifier invalid.
constexpr int32_t DayTimeBits = iqDay | iqHour | iqMinute | iqSecond | iqMSecond;

// Fixed physical size of the types that have one, 0 otherwise.
int32_t FixedSize(int32_t DataType) {
  // Strings and large objects have no fixed size and return 0; GetDataTypeSize handles them
  // separately.
  switch (DataType) {
    case dtBoolean: return 1;
    case dtSmallInt: return 2;
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval: return 4;
    case dtBigInt:
    case dtFloat:
    case dtDecimal:
    case dtTimestamp:
    case dtDayTimeInterval: return 8;
    default: return 0;
  }
}

// The only subtypes allowed for dtCharacter and dtBytes.
bool StringSubType(int32_t SubType) { return SubType == subVariable || SubType == subFixed || SubType == subGUID; }

bool LargeObjectSubType(int32_t SubType) { return SubType == subBLOB || SubType == subCLOB; }

const char16_t* DayTimeFieldName(int32_t Bit) {
  switch (Bit) {
    case iqDay: return u"Day";
    case iqHour: return u"Hour";
    case iqMinute: return u"Minute";
    case iqSecond: return u"Second";
    // Callers pass only a single bit taken from a valid qualifier, so any other value ends up
    // here.
    default: return u"MSecond";
  }
}

// "Name(n)", or the bare name when no length is given.
std::u16string WithLength(std::u16string Name, int32_t Length) {
  // A Length of 0 means no length was given.
  if (Length == 0) return Name;
  return Name + u"(" + IntToText(Length) + u")";
}

}  // namespace

std::u16string CharacterSetName(int32_t CharacterSet) {
  switch (CharacterSet) {
    case csAnsi: return u"ANSI";
    case csUnicode: return u"Unicode";
    default: return u"Unknown";
  }
}

// An unknown character set gives 0, so any character size computed from it is 0.
int32_t CharacterSetCharSize(int32_t CharacterSet) {
  switch (CharacterSet) {
    case csAnsi: return 1;
    case csUnicode: return 2;
    default: return 0;
  }
}

bool ValidYearMonthQualifier(int32_t Qualifier) {
  return Qualifier == iqMonth || Qualifier == iqYear || Qualifier == (iqYear | iqMonth);
}

bool ValidDayTimeQualifier(int32_t Qualifier) {
  // For example, the bit set 0b01110 shifts to 0b111 and 0b111 & 0b1000 is 0, so it is valid. The
  // set 0b1010 shifts to 0b101 and 0b101 & 0b110 leaves 0b100, so it is rejected.
  if (Qualifier == 0 || (Qualifier & ~DayTimeBits) != 0) return false;
  // Contiguous: shifted down to its lowest field, the set is 2^k - 1.
  const uint32_t Run = static_cast<uint32_t>(Qualifier) >> std::countr_zero(static_cast<uint32_t>(Qualifier));
  return (Run & (Run + 1)) == 0;
}

void SetTypeDataType(int32_t CharacterSet, int32_t NewType, int32_t& DataType, int32_t& SubType, int32_t& Length,
                     int32_t& Size, int32_t& Scale, int32_t& Collation) {
  (void)CharacterSet;
  DataType = NewType;
  switch (NewType) {
    case dtCharacter:
      // A valid string subtype survives a switch between dtCharacter and dtBytes. Length and Size
      // are left as they were, and SetTypeLength recomputes Size.
      if (!StringSubType(SubType)) SubType = subVariable;
      Scale = 0;
      break;
    case dtBytes:
      if (!StringSubType(SubType)) SubType = subVariable;
      Scale = 0;
      Collation = 0;
      break;
    case dtLargeObject:
      // A CLOB stays a CLOB and keeps its collation; anything else becomes a BLOB.
      if (SubType != subCLOB) {
        SubType = subBLOB;
        Collation = 0;
      }
      Length = 0;
      Size = 0;
      Scale = 0;
      break;
    case dtYearMonthInterval:
    case dtDayTimeInterval: {
      const bool Valid = NewType == dtYearMonthInterval ? ValidYearMonthQualifier(SubType)
                                                        : ValidDayTimeQualifier(SubType);
      // A subtype valid only for the other interval kind fails this check and is cleared.
      if (!Valid) SubType = 0;
      Length = 0;
      Size = FixedSize(NewType);
      Scale = 0;
      Collation = 0;
      break;
    }
    default:
      // A NewType outside this range, and not handled above, changes only DataType.
      if (NewType >= dtBoolean && NewType <= dtTimestamp) {
        SubType = 0;
        Length = 0;
        Scale = 0;
        Collation = 0;
        Size = FixedSize(NewType);
      }
      break;
  }
}

void SetTypeSubType(int32_t CharacterSet, int32_t DataType, int32_t NewSubType, int32_t& SubType, int32_t& Length,
                    int32_t& Size, int32_t& Scale, int32_t& Collation) {
  (void)Scale;
  switch (DataType) {
    case dtCharacter:
      // An invalid new subtype is ignored and every attribute stays as it was; the same holds for
      // the large-object and interval cases below.
      if (!StringSubType(NewSubType)) return;
      SubType = NewSubType;
      // Only GUID sets Length and Size here; the other string subtypes keep the old values.
      if (NewSubType == subGUID) {
        Length = GUIDTextLength;
        Size = GUIDTextLength * CharacterSetCharSize(CharacterSet);
      }
      break;
    case dtBytes:
      if (!StringSubType(NewSubType)) return;
      SubType = NewSubType;
      if (NewSubType == subGUID) {
        Length = GUIDBytesLength;
        Size = GUIDBytesLength;
      }
      break;
    case dtLargeObject:
      if (!LargeObjectSubType(NewSubType)) return;
      SubType = NewSubType;
      // Switching to CLOB keeps whatever collation was already there, which may be 0.
      if (NewSubType == subBLOB) Collation = 0;
      break;
    case dtYearMonthInterval:
      if (ValidYearMonthQualifier(NewSubType)) SubType = NewSubType;
      break;
    case dtDayTimeInterval:
      if (ValidDayTimeQualifier(NewSubType)) SubType = NewSubType;
      break;
    default:
      SubType = 0;
      break;
  }
}

void SetTypeLength(int32_t CharacterSet, int32_t DataType, int32_t SubType, int32_t NewLength, int32_t& Length,
                   int32_t& Size, bool RowForm) {
  // Only variable-length strings carry a length prefix. For example, a Unicode VarChar(10) is
  // 10*2+2 = 22 bytes in row form and 24 otherwise, while an ANSI Char(10) is 10.
  const int32_t Prefix = SubType == subVariable ? (RowForm ? 2 : 4) : 0;
  if (DataType == dtCharacter) {
    Length = NewLength;
    Size = Length * CharacterSetCharSize(CharacterSet) + Prefix;
  } else if (DataType == dtBytes) {
    Length = NewLength;
    Size = Length + Prefix;
  } else if (DataType == dtLargeObject) {
    Length = NewLength;
    // A Unicode CLOB of length 100 gets Size 200; a BLOB gets Size equal to its Length.
    Size = SubType == subCLOB ? Length * CharacterSetCharSize(CharacterSet) : Length;
  } else {
    // For any other type Size is left untouched.
    Length = 0;
  }
}

void SetTypeCollation(int32_t DataType, int32_t SubType, int32_t NewCollation, int32_t& Collation) {
  // Only character strings and CLOBs keep a collation.
  const bool Collated = DataType == dtCharacter || (DataType == dtLargeObject && SubType == subCLOB);
  Collation = Collated ? NewCollation : 0;
}

void SetTypeScale(int32_t DataType, int32_t SubType, int32_t NewScale, int32_t& Scale) {
  (void)SubType;
  // For dtDecimal, a scale outside 0..MaxDecimalScale is ignored and the old scale stays.
  if (DataType != dtDecimal)
    Scale = 0;
  else if (NewScale >= 0 && NewScale <= MaxDecimalScale)
    Scale = NewScale;
}

std::u16string GetIntervalQualifierText(int32_t DataType, int32_t SubType) {
  if (DataType == dtYearMonthInterval) {
    switch (SubType) {
      case iqMonth: return u"Month";
      case iqYear: return u"Year";
      case iqYear | iqMonth: return u"Year To Month";
      default: return {};
    }
  }
  if (DataType != dtDayTimeInterval || !ValidDayTimeQualifier(SubType)) return {};
  const auto Q = static_cast<uint32_t>(SubType);
  // bit_floor gives the highest set bit, which names the leading field. Q & (0 - Q) gives the
  // lowest set bit, which names the trailing field. For example, 0b0110 gives 0b0100 and 0b0010.
  const int32_t Leading = static_cast<int32_t>(std::bit_floor(Q));
  const int32_t Trailing = static_cast<int32_t>(Q & (0u - Q));
  std::u16string Text = DayTimeFieldName(Leading);
  // A single-field qualifier has Leading equal to Trailing and is named alone.
  if (Trailing != Leading) Text += std::u16string(u" To ") + DayTimeFieldName(Trailing);
  return Text;
}

std::u16string GetDataTypeName(int32_t DataType, int32_t SubType) {
  switch (DataType) {
    case dtCharacter:
    case dtBytes: {
      const bool Chars = DataType == dtCharacter;
      switch (SubType) {
        case subVariable: return Chars ? u"VarChar" : u"VarByte";
        case subFixed: return Chars ? u"Char" : u"Byte";
        case subGUID: return u"GUID";
        default: return u"Unknown";
      }
    }
    case dtLargeObject:
      switch (SubType) {
        case subBLOB: return u"BLOB";
        case subCLOB: return u"CLOB";
        default: return u"Unknown";
      }
    case dtBoolean: return u"Boolean";
    case dtSmallInt: return u"SmallInt";
    case dtInteger: return u"Integer";
    case dtBigInt: return u"BigInt";
    case dtFloat: return u"Float";
    case dtDecimal: return u"Decimal";
    case dtDate: return u"Date";
    case dtTime: return u"Time";
    case dtTimestamp: return u"Timestamp";
    case dtYearMonthInterval:
    case dtDayTimeInterval: {
      std::u16string Qualifier = GetIntervalQualifierText(DataType, SubType);
      if (Qualifier.empty()) return u"Unknown";
      return u"Interval " + Qualifier;
    }
    default: return u"Unknown";
  }
}

std::u16string GetDataTypeSQL(int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale) {
  std::u16string Text;
  switch (DataType) {
    case dtCharacter:
    case dtBytes:
      // GUID ignores Length. A string with an invalid subtype leaves Text empty.
      if (SubType == subGUID)
        Text = u"GUID";
      else if (StringSubType(SubType))
        Text = WithLength(GetDataTypeName(DataType, SubType), Length);
      break;
    case dtDecimal:
      Text = u"Decimal";
      // The precision is shown only with a nonzero scale: scale 2 gives "DECIMAL(" followed by
      // DecimalPrecision, then ",2)".
      if (Scale != 0) Text += u"(" + IntToText(DecimalPrecision) + u"," + IntToText(Scale) + u")";
      break;
    default: {
      std::u16string Name = GetDataTypeName(DataType, SubType);
      // Unknown types give an empty string, not "UNKNOWN".
      if (Name != u"Unknown") Text = std::move(Name);
      break;
    }
  }
  // Upper-cased, so "VarChar(20)" becomes "VARCHAR(20)" and "Interval Year To Month" becomes
  // "INTERVAL YEAR TO MONTH".
  return UpperText(Text);
}

int64_t GetDataTypeSize(int32_t CharacterSet, int32_t DataType, int32_t Length) {
  switch (DataType) {
    // Multiplied in 64 bits, so a large Length times the character width cannot overflow int32_t.
    case dtCharacter: return static_cast<int64_t>(Length) * CharacterSetCharSize(CharacterSet);
    case dtBytes:
    // Bytes and large objects return Length as it is, whatever the subtype, with no length prefix.
    case dtLargeObject: return Length;
    default: return FixedSize(DataType);
  }
}

}  // namespace qrv
