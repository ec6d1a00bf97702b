// The dialect's vocabulary: the sorted word tables that say which words
// start a built-in function call, a statement or a procedural control
// statement, with the operator each word stands for, the layout of the
// parser's routine tables that dispatch on those operators, and the
// compile-time builders that the parser's and the validator's routine
// tables share.
//
// Keywords are not reserved by the scanner; a grammar routine looks the
// current word up here and decides. Lookups ignore case through the fixed
// upper-case table of the binary collation, the order the tables are
// sorted in, so CHARACTER_LENGTH sorts before CHAR_LENGTH ("A" < "_").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>

#include "sql/qrvexpr_enums.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

struct TQRVWordEntry {
  std::u16string_view Word;
  TQRVTokenOperator Operator;
};

// Ascending after upper-casing, no duplicates; process-wide constants.
std::span<const TQRVWordEntry> FunctionWords();   // 88 words
std::span<const TQRVWordEntry> StatementWords();  // 32 verbs
std::span<const TQRVWordEntry> ControlWords();    // 27 words

// Binary search of a sorted word table ignoring case (and trailing
// blanks); toNONE for a word that is not in it.
TQRVTokenOperator LookupWord(std::span<const TQRVWordEntry> Table, std::u16string_view Word);
inline TQRVTokenOperator LookupFunctionWord(std::u16string_view Word) {
  return LookupWord(FunctionWords(), Word);
}
inline TQRVTokenOperator LookupStatementWord(std::u16string_view Word) {
  return LookupWord(StatementWords(), Word);
}
inline TQRVTokenOperator LookupControlWord(std::u16string_view Word) {
  return LookupWord(ControlWords(), Word);
}

// A routine table holds one place per key of a contiguous range (an
// operator, or an object kind for the definition readers), indexed by
// key - First. The empty places are operators that no word reaches: the
// grammar sets them on nodes itself.
struct TQRVRoutineLayout {
  int32_t First;
  int32_t Count;
  std::span<const TQRVTokenOperator> EmptyPlaces;

  constexpr bool Contains(int32_t Operator) const { return Operator >= First && Operator < First + Count; }
  constexpr int32_t Index(int32_t Operator) const { return Operator - First; }
  constexpr bool IsEmptyPlace(int32_t Operator) const {
    for (TQRVTokenOperator Empty : EmptyPlaces)
      if (Empty == Operator) return true;
    return false;
  }
};

// One place of a routine table: the operator (or object kind, or token
// kind) and the routine. The parser and the validator build their tables
// from lists of these.
template <class R>
struct TQRVRoutineEntry {
  int32_t Key;
  R Routine;
};

// Builds a routine table from (key, routine) entries at compile time. A
// key outside the table, in one of its empty places, or given twice stops
// the build. (Places are tracked apart from the routines: member-function
// pointers cannot be compared in a constant expression.)
template <class R, size_t N>
consteval std::array<R, N> MakeRoutineTable(const TQRVRoutineLayout& Layout,
                                            std::span<const TQRVRoutineEntry<R>> Entries) {
  std::array<R, N> Table{};
  std::array<bool, N> Given{};
  if (Layout.Count != static_cast<int32_t>(N)) throw "routine table size differs from its layout";
  for (const TQRVRoutineEntry<R>& Entry : Entries) {
    if (!Layout.Contains(Entry.Key)) throw "routine key outside its table";
    if (Layout.IsEmptyPlace(Entry.Key)) throw "routine given for an empty place";
    if (Given[Layout.Index(Entry.Key)]) throw "routine given twice";
    Given[Layout.Index(Entry.Key)] = true;
    Table[Layout.Index(Entry.Key)] = Entry.Routine;
  }
  return Table;
}

template <class R, size_t N>
consteval std::array<R, N> MakeRoutineTable(const TQRVRoutineLayout& Layout,
                                            std::initializer_list<TQRVRoutineEntry<R>> Entries) {
  return MakeRoutineTable<R, N>(Layout, std::span<const TQRVRoutineEntry<R>>(Entries.begin(), Entries.size()));
}

// True when the entries give a routine for every place of the layout but
// its empty ones.
template <class R>
consteval bool CoversLayout(const TQRVRoutineLayout& Layout, std::span<const TQRVRoutineEntry<R>> Entries) {
  for (int32_t Key = Layout.First; Key < Layout.First + Layout.Count; ++Key) {
    bool Given = false;
    for (const TQRVRoutineEntry<R>& Entry : Entries) Given = Given || Entry.Key == Key;
    if (Given == Layout.IsEmptyPlace(Key)) return false;
  }
  return true;
}

// The entry lists of several grammar units as one, so that each unit
// keeps its registrations in a file of its own.
template <class R, size_t... N>
consteval std::array<TQRVRoutineEntry<R>, (N + ... + 0)> JoinEntries(
    const std::array<TQRVRoutineEntry<R>, N>&... Parts) {
  std::array<TQRVRoutineEntry<R>, (N + ... + 0)> All{};
  size_t At = 0;
  (
      [&] {
        for (const TQRVRoutineEntry<R>& Entry : Parts) All[At++] = Entry;
      }(),
      ...);
  return All;
}

inline constexpr TQRVTokenOperator FunctionEmptyPlaces[] = {
    toCASEOPTION,       toCASERESULT,   toEXTRACTDAY,     toEXTRACTDAYOFWEEK, toEXTRACTDAYOFYEAR,
    toEXTRACTHOUR,      toEXTRACTMINUTE, toEXTRACTMONTH,  toEXTRACTMSECOND,   toEXTRACTSECOND,
    toEXTRACTWEEK,      toEXTRACTYEAR,  toSUMSQUARE,      toUDF};
inline constexpr TQRVTokenOperator StatementEmptyPlaces[] = {
    toBACKUPSSTORE, toDELETEFILE,       toFILESSTORE,  toGRANTPRIVILEGES, toGRANTROLES,  toINFOCOLLATE,
    toRENAMEFILE,   toREVOKEPRIVILEGES, toREVOKEROLES, toSETMIGRATOR,     toUPDATESSTORE};
inline constexpr TQRVTokenOperator ControlEmptyPlaces[] = {
    toEXECUTEIMMEDIATE, toFOR, toRETURN, toSETLOGMSG, toSETPROGRESS, toSETSTATUSMSG};

inline constexpr TQRVRoutineLayout FunctionRoutineLayout{toABORTED, 93, FunctionEmptyPlaces};
inline constexpr TQRVRoutineLayout StatementRoutineLayout{toALTER, 42, StatementEmptyPlaces};
inline constexpr TQRVRoutineLayout ControlRoutineLayout{toABORT, 33, ControlEmptyPlaces};
// The body readers of CREATE and ALTER, by object kind 1 to 16 (kind 17
// is RESET's alone and has no definition).
inline constexpr TQRVRoutineLayout DefinitionRoutineLayout{ObjectKind::Database, 16, {}};

static_assert(FunctionRoutineLayout.First + FunctionRoutineLayout.Count == toUPPER + 1);
static_assert(StatementRoutineLayout.First + StatementRoutineLayout.Count == toVERIFYTABLE + 1);
static_assert(ControlRoutineLayout.First + ControlRoutineLayout.Count == toWHILE + 1);
static_assert(DefinitionRoutineLayout.First + DefinitionRoutineLayout.Count == ObjectKind::Module + 1);
static_assert(std::size(FunctionEmptyPlaces) == 14 && std::size(StatementEmptyPlaces) == 11 &&
              std::size(ControlEmptyPlaces) == 6);

}  // namespace qrv
