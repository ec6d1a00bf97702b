// Every binary operator against one column of every type and qualifier
// class on each side, the assignment of every class to every target, and
// CAST of every class to every target. The expected answers are written
// here from the operand, result, assignment and CAST tables of the type
// rules as they are documented, class by class, not from the validator's
// sets: a cell is accepted with its result type and sub-type, or refused
// at the operand the tables name.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "qrvexpr_validate_typestest.h"

namespace qrv::test {
namespace {

// The representatives: columns of table "t" (qrvexpr_validate_typestest.h).
const std::vector<std::string> GridColumns = {"vc",  "ch",  "g",   "vb",   "fb",   "gb",    "cl",  "bl",  "b",
                                              "si",  "i",   "bi",  "f",    "d",    "dt",    "tm",  "ts",  "imo",
                                              "iyr", "iytm", "iday", "ihour", "idh", "ihm"};

using GridClass = std::set<std::string>;
// Column classes used both to compute expected answers and as accept sets. GridInts is a subset of
// GridNumeric, and GridSingleField takes the one-field columns from both interval families.
const GridClass GridChar = {"vc", "ch", "g"};
const GridClass GridBytes = {"vb", "fb", "gb"};
const GridClass GridInts = {"si", "i", "bi"};
const GridClass GridNumeric = {"si", "i", "bi", "f", "d"};
const GridClass GridYearMonth = {"imo", "iyr", "iytm"};
const GridClass GridDayTime = {"iday", "ihour", "idh", "ihm"};
// Single-field intervals are the only intervals that meet integers in comparisons, +, *, /, MOD,
// assignments and the integer CASTs.
const GridClass GridSingleField = {"imo", "iyr", "iday", "ihour"};

// Union of the given classes; for example GridJoin({GridChar, {"cl"}}) gives vc, ch, g and cl.
GridClass GridJoin(std::initializer_list<GridClass> Classes) {
  GridClass All;
  for (const GridClass& Class : Classes) All.insert(Class.begin(), Class.end());
  return All;
}

// The qualifier of each interval column.
int32_t GridQualifier(const std::string& Column) {
  // Qualifier bits for each interval column. A compound qualifier is the OR of its single ones:
  // iytm 6 = 2 | 4, idh 192 = 128 | 64. Non-interval columns get 0, so bit tests on them are
  // false.
  static const std::map<std::string, int32_t> Qualifiers = {{"imo", 2},    {"iyr", 4},     {"iytm", 6},
                                                            {"iday", 128}, {"ihour", 64}, {"idh", 192},
                                                            {"ihm", 96}};
  auto Found = Qualifiers.find(Column);
  return Found == Qualifiers.end() ? 0 : Found->second;
}

// The fields of a day-time sum: from the leading field of either operand
// down to the trailing field of either.
int32_t GridDayTimeSum(int32_t A, int32_t B) {
  // High scans down from 128 to the highest set bit, Low scans up from 8 to the lowest, and every
  // bit between them is set. For example, iday (128) with ihm (96) gives Bits 224, High 128, Low
  // 32 and Sum 224. Callers pass day-time qualifiers only, each of which has a bit in that range.
  const int32_t Bits = A | B;
  int32_t High = 128;
  while ((Bits & High) == 0) High >>= 1;
  int32_t Low = 8;
  while ((Bits & Low) == 0) Low <<= 1;
  int32_t Sum = 0;
  for (int32_t Field = Low; Field <= High; Field <<= 1) Sum |= Field;
  return Sum;
}

// As TypeTestText writes it: text, bytes and large objects always with
// their sub-type.
std::string GridType(int32_t DataType, int32_t SubType = 0) {
  // Types 1, 2 and 3 always print a sub-type: GridType(1) gives "1/0", GridType(8) gives "8" and
  // GridType(14, 128) gives "14/128".
  const bool Texts = DataType == 1 || DataType == 2 || DataType == 3;
  return SubType == 0 && !Texts ? std::to_string(DataType) : std::to_string(DataType) + "/" + std::to_string(SubType);
}

// The numeric result of +, - and * on two numeric columns.
std::string GridNumericSum(const std::string& L, const std::string& R) {
  // Checked in order f, then d, then bi: si + d gives "9", i + bi gives "7", and si + i falls
  // through to "6".
  if (L == "f" || R == "f") return "8";
  if (L == "d" || R == "d") return "9";
  if (L == "bi" || R == "bi") return "7";
  return "6";
}

// What the tables say about L op R: the result ("6", "14/128"), "left"
// when the left operand is refused, "right" when the right one is (also
// when the pair passes the operand sets but the result table has nothing).
std::string GridExpected(const std::string& Op, const std::string& L, const std::string& R) {
  // The branches follow the operator. Each L test covers a disjoint set of columns, so at most one
  // of them sets the answer.
  auto In = [](const std::string& Column, const GridClass& Class) { return Class.count(Column) != 0; };
  const int32_t Lq = GridQualifier(L);
  const int32_t Rq = GridQualifier(R);
  const bool LYm = In(L, GridYearMonth);
  const bool LDt = In(L, GridDayTime);
  const bool RYm = In(R, GridYearMonth);
  const bool RDt = In(R, GridDayTime);
  // Both sides must be b; any other left column is refused at the left.
  if (Op == "AND" || Op == "OR") {
    if (L != "b") return "left";
    return R == "b" ? "4" : "right";
  }
  // Equality and ordering share rules, except that b cannot be ordered and dt < ts is accepted
  // while dt = ts is not. Integers compare with b, with numerics and with single-field intervals.
  // Compound intervals compare only with themselves.
  if (Op == "=" || Op == "<") {
    const bool Ordering = Op == "<";
    if (Ordering && L == "b") return "left";
    bool Accepted = false;
    if (In(L, GridChar)) Accepted = In(R, GridChar) || R == "cl";
    if (In(L, GridBytes)) Accepted = In(R, GridBytes) || R == "bl";
    if (L == "cl") Accepted = In(R, GridChar) || R == "cl";
    if (L == "bl") Accepted = In(R, GridBytes) || R == "bl";
    if (L == "b") Accepted = R == "b" || In(R, GridInts);
    if (In(L, GridInts)) Accepted = R == "b" || In(R, GridNumeric) || In(R, GridSingleField);
    if (L == "f" || L == "d") Accepted = In(R, GridNumeric);
    if (L == "dt") Accepted = R == "dt" || (Ordering && R == "ts");
    if (L == "tm") Accepted = R == "tm";
    if (L == "ts") Accepted = R == "dt" || R == "ts";
    if (L == "imo" || L == "iyr" || L == "iday" || L == "ihour") Accepted = In(R, GridInts) || R == L;
    if (L == "iytm" || L == "idh" || L == "ihm") Accepted = R == L;
    return Accepted ? "4" : "right";
  }
  if (Op == "+") {
    if (L == "b") return "left";
    if (In(L, GridChar)) {
      // Two fixed-length texts keep sub-type 130 and any other text pair gives 0. Joining a text
      // with cl gives a large object with sub-type 150.
      if (In(R, GridChar)) return GridType(1, L == "ch" && R == "ch" ? 130 : 0);
      return R == "cl" ? "3/150" : "right";
    }
    if (In(L, GridBytes)) {
      if (In(R, GridBytes)) return GridType(2, L == "fb" && R == "fb" ? 130 : 0);
      return R == "bl" ? "3/0" : "right";
    }
    if (L == "cl") return In(R, GridChar) || R == "cl" ? "3/150" : "right";
    if (L == "bl") return In(R, GridBytes) || R == "bl" ? "3/0" : "right";
    if (In(L, GridNumeric)) {
      if (In(R, GridNumeric)) return GridNumericSum(L, R);
      // An integer plus a single-field interval takes the interval's type and qualifier, e.g. i +
      // iday gives "14/128".
      if (In(L, GridInts) && In(R, GridSingleField)) return GridType(RYm ? 13 : 14, Rq);
      return "right";
    }
    if (L == "dt") {
      if (RYm) return "10";
      if (RDt) return R == "iday" ? "10" : "12";
      return "right";
    }
    // Time plus a day-time interval only when the interval has no 128 bit: tm + ihour gives "11",
    // while tm + iday is refused.
    if (L == "tm") return RDt && (Rq & 128) == 0 ? "11" : "right";
    if (L == "ts") return RYm || RDt ? "12" : "right";
    // Year-month intervals add integers only when single-field, so iytm + i is refused. Two
    // year-month intervals OR their qualifiers: iyr + imo gives "13/6".
    if (LYm) {
      if (In(R, GridInts) && L != "iytm") return GridType(13, Lq);
      if (RYm) return GridType(13, Lq | Rq);
      if (R == "dt") return "10";
      if (R == "tm" || R == "ts") return "12";
      return "right";
    }
    if (LDt) {
      const bool Single = L == "iday" || L == "ihour";
      if (In(R, GridInts) && Single) return GridType(14, Lq);
      // Two day-time intervals span the union of their fields, e.g. iday + ihm gives "14/224".
      if (RDt) return GridType(14, GridDayTimeSum(Lq, Rq));
      if (R == "dt") return L == "iday" ? "10" : "12";
      if (R == "tm") return (Lq & 128) == 0 ? "11" : "right";
      if (R == "ts") return "12";
      return "right";
    }
  }
  if (Op == "-") {
    // Text, bytes, large objects and b cannot be subtracted from, so they are refused at the left.
    if (!In(L, GridNumeric) && L != "dt" && L != "tm" && L != "ts" && !LYm && !LDt) return "left";
    if (In(L, GridNumeric)) return In(R, GridNumeric) ? GridNumericSum(L, R) : "right";
    if (L == "dt") {
      // Subtracting two datetime values gives a day-time interval whose qualifier is fixed by the
      // operand types.
      if (R == "dt") return "14/128";
      if (RYm) return "10";
      if (RDt) return R == "iday" ? "10" : "12";
      return "right";
    }
    if (L == "tm") {
      if (R == "tm") return "14/120";
      return RDt && (Rq & 128) == 0 ? "11" : "right";
    }
    if (L == "ts") {
      if (R == "dt" || R == "ts") return "14/248";
      return RYm || RDt ? "12" : "right";
    }
    if (LYm) {
      if (In(R, GridInts) && L != "iytm") return GridType(13, Lq);
      return RYm ? GridType(13, Lq | Rq) : "right";
    }
    const bool Single = L == "iday" || L == "ihour";
    if (In(R, GridInts) && Single) return GridType(14, Lq);
    return RDt ? GridType(14, GridDayTimeSum(Lq, Rq)) : "right";
  }
  // *, / and MOD take numbers (MOD: integers) or single-field intervals.
  const bool LeftOk = Op == "MOD" ? In(L, GridInts) || In(L, GridSingleField)
                                  : In(L, GridNumeric) || In(L, GridSingleField);
  if (!LeftOk) return "left";
  // An interval on the left takes only integers on the right and keeps its qualifier, e.g. iday *
  // i gives "14/128" and imo MOD si gives "13/2".
  if (LYm || LDt) return In(R, GridInts) ? GridType(LYm ? 13 : 14, Lq) : "right";
  if (Op == "*") {
    if (In(R, GridNumeric)) return GridNumericSum(L, R);
    if (In(L, GridInts) && In(R, GridSingleField)) return GridType(RYm ? 13 : 14, Rq);
    return "right";
  }
  if (Op == "/") {
    if (!In(R, GridNumeric)) return "right";
    if (L == "d") return R == "f" ? "8" : "9";
    if (L == "f") return "8";
    // Dividing integers gives "8" unless d is involved; d / f also gives "8".
    return R == "d" ? "9" : "8";
  }
  // MOD
  if (!In(R, GridInts)) return "right";
  return L == "bi" || R == "bi" ? "7" : "6";
}

// Checks 9 operators across 24 by 24 columns, 5184 texts. A refused cell must start with "Expected
// " and end by naming the refused column in double quotes. An accepted cell is compared only up to
// the first space of the outcome.
TEST_F(TypeCheckTest, EveryBinaryOperatorOnEveryPairOfClasses) {
  const std::vector<std::string> Operators = {"AND", "OR", "=", "<", "+", "-", "*", "/", "MOD"};
  for (const std::string& Op : Operators) {
    for (const std::string& L : GridColumns) {
      for (const std::string& R : GridColumns) {
        const std::string Text = L + " " + Op + " " + R;
        const std::string Got = Outcome(platform::Utf8ToUtf16(Text));
        const std::string Expected = GridExpected(Op, L, R);
        if (Expected == "left" || Expected == "right") {
          const std::string& Refused = Expected == "left" ? L : R;
          const std::string Ending = " expression but instead found \"" + Refused + "\"";
          EXPECT_TRUE(Got.rfind("Expected ", 0) == 0 && Got.size() > Ending.size() &&
                      Got.compare(Got.size() - Ending.size(), Ending.size(), Ending) == 0)
              << Text << " -> " << Got << " (refused at the " << Expected << " operand expected)";
        } else {
          // Only the type and sub-type: lengths and collations have their
          // own cases.
          EXPECT_EQ(Got.substr(0, Got.find(' ')), Expected) << Text;
        }
      }
    }
  }
}

// --- Assignments ---------------------------------------------------------------

struct GridTarget {
  // Target label shown in failure messages.
  std::string Name;
  int32_t DataType;
  int32_t SubType;
  // The columns the assignment table accepts for this target.
  GridClass Accepted;
};

// Targets as type and sub-type pairs with the columns accepted for each. The last one has
// qualifier 0 and accepts no column.
std::vector<GridTarget> GridAssignmentTargets() {
  return {
      {"VarChar", 1, 0, GridJoin({GridChar, {"cl"}})},
      {"Char", 1, 130, GridJoin({GridChar, {"cl"}})},
      {"GUID", 1, 140, GridJoin({GridChar, {"cl"}})},
      {"VarByte", 2, 0, GridJoin({GridBytes, {"bl"}})},
      {"CLOB", 3, 150, GridJoin({GridChar, {"cl"}})},
      {"BLOB", 3, 0, GridJoin({GridBytes, {"bl"}})},
      {"Boolean", 4, 0, GridJoin({{"b"}, GridInts})},
      {"SmallInt", 5, 0, GridJoin({GridNumeric, GridSingleField})},
      {"BigInt", 7, 0, GridJoin({GridNumeric, GridSingleField})},
      {"Float", 8, 0, GridNumeric},
      {"Decimal", 9, 0, GridNumeric},
      {"Date", 10, 0, {"dt"}},
      {"Time", 11, 0, {"tm"}},
      {"Timestamp", 12, 0, {"dt", "ts"}},
      {"Month", 13, 2, GridJoin({GridInts, {"imo"}})},
      {"Year", 13, 4, GridJoin({GridInts, {"iyr"}})},
      {"Year To Month", 13, 6, GridYearMonth},
      {"Day", 14, 128, GridJoin({GridInts, {"iday"}})},
      {"Hour", 14, 64, GridJoin({GridInts, {"ihour"}})},
      {"Day To Hour", 14, 192, {"iday", "idh"}},
      {"Hour To Minute", 14, 96, {"ihour", "ihm"}},
      // A qualifier the engine does not know takes nothing.
      {"Interval without qualifier", 14, 0, {}},
  };
}

// The target is a bare constant node carrying only a type and sub-type. Each column is parsed and
// validated in the double so it carries its type. The validater is initialized before
// CheckAssignment, and the thrown message, if any, becomes the outcome.
TEST_F(TypeCheckTest, AssigningEveryClassToEveryTarget) {
  for (const GridTarget& Target : GridAssignmentTargets()) {
    OwnedTokenTree TargetNode(NewNode(ttCONST));
    TargetNode->SetDataType(Target.DataType);
    TargetNode->SetSubType(Target.SubType);
    for (const std::string& Column : GridColumns) {
      TQRVExprToken* Value = ParseCondition(platform::Utf8ToUtf16(Column));
      Expr.Borrow(Value);
      ASSERT_EQ(ValidationReason(Expr), "") << Column;
      Validater.Initialize(&Expr);
      std::string Got;
      try {
        Validater.CheckAssignment(Value, TargetNode.get());
      } catch (const EQRVException& E) {
        Got = Utf8(E.ErrorMsg());
      }
      // Unlock comes after the try block, so passing and throwing checks are both unlocked before
      // the next column.
      Validater.Unlock();
      if (Target.Accepted.count(Column) != 0)
        EXPECT_EQ(Got, "") << Column << " into " << Target.Name;
      else
        EXPECT_NE(Got.find(" expression but instead found \"" + Column + "\")"), std::string::npos)
            << Column << " into " << Target.Name << ": " << Got;
    }
  }
}

// --- CAST ---------------------------------------------------------------------------

TEST_F(TypeCheckTest, CastOfEveryClassToEveryTarget) {
  // g, gb, cl and bl are not in Texts, so they cast only to the VARCHAR, VARBYTE and BLOB targets,
  // which accept every column.
  const GridClass Texts = GridJoin({{"vc", "ch"}, {"vb", "fb"}});
  const GridClass Everything(GridColumns.begin(), GridColumns.end());
  struct CastTarget {
    std::string Written;
    std::string Type;
    GridClass Accepted;
  };
  const std::vector<CastTarget> Targets = {
      {"VARCHAR(10)", "1/0", Everything},
      {"VARBYTE(10)", "2/0", Everything},
      {"BLOB", "3/0", Everything},
      {"BOOLEAN", "4", GridJoin({Texts, {"b"}, GridNumeric})},
      {"FLOAT", "8", GridJoin({Texts, {"b"}, GridNumeric})},
      {"DECIMAL(19,2)", "9", GridJoin({Texts, {"b"}, GridNumeric})},
      {"SMALLINT", "5", GridJoin({Texts, {"b"}, GridNumeric, GridSingleField})},
      {"BIGINT", "7", GridJoin({Texts, {"b"}, GridNumeric, GridSingleField})},
      {"DATE", "10", GridJoin({Texts, {"dt", "ts"}})},
      {"TIME", "11", GridJoin({Texts, {"tm", "ts"}})},
      {"TIMESTAMP", "12", GridJoin({Texts, {"dt", "tm", "ts"}})},
      {"INTERVAL YEAR TO MONTH", "13/6", GridJoin({Texts, GridYearMonth})},
      {"INTERVAL MONTH", "13/2", GridJoin({Texts, GridInts, GridYearMonth})},
      {"INTERVAL DAY TO HOUR", "14/192", GridJoin({Texts, GridDayTime})},
      {"INTERVAL HOUR", "14/64", GridJoin({Texts, GridInts, GridDayTime})},
  };
  // A cast the target accepts is compared by its type and sub-type only; a refused one must name
  // the column in double quotes.
  for (const CastTarget& Target : Targets) {
    for (const std::string& Column : GridColumns) {
      const std::string Text = "CAST(" + Column + " AS " + Target.Written + ")";
      const std::string Got = Outcome(platform::Utf8ToUtf16(Text));
      if (Target.Accepted.count(Column) != 0)
        EXPECT_EQ(Got.substr(0, Got.find(' ')), Target.Type) << Text;
      else
        EXPECT_NE(Got.find(" expression but instead found \"" + Column + "\""), std::string::npos)
            << Text << " -> " << Got;
    }
  }
}

}  // namespace
}  // namespace qrv::test
