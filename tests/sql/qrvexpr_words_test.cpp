// The vocabulary tables: every word is found whatever its case, maps to
// the operator its statement or routine reads, and words outside a table
// are not keywords of it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/qrvcollate.h"
#include "sql/qrvexpr_words.h"

namespace qrv {
namespace {

// "current_TIMESTAMP": lower case first, upper case from the middle on.
std::u16string MixedCase(std::u16string_view Word) {
  // Lowering the whole word first makes the first half lower case, whatever case the table stores
  // it in.
  std::u16string Mixed = LowerTextFixed(Word);
  // Upper-casing starts at size / 2, rounded down. For the 17 units of "current_timestamp", units
  // 8 to 16 change and "current_" stays lower.
  for (size_t I = Mixed.size() / 2; I < Mixed.size(); ++I) Mixed[I] = UpperCharFixed(Mixed[I]);
  return Mixed;
}

TEST(VocabularyTables, EveryWordIsFoundInAnyCase) {
  struct TableCase {
    const char* Name;
    std::span<const TQRVWordEntry> Words;
    size_t Count;
  };
  // The counts pin each table's size, so adding or dropping a word must change the count here as
  // well.
  const TableCase Tables[] = {
      {"function", FunctionWords(), 88}, {"statement", StatementWords(), 32}, {"control", ControlWords(), 27}};
  for (const TableCase& Table : Tables) {
    SCOPED_TRACE(Table.Name);
    EXPECT_EQ(Table.Words.size(), Table.Count);
    for (const TQRVWordEntry& Entry : Table.Words) {
      // Each UTF-16 unit is copied into a char to name the word in failure messages, which keeps
      // ASCII words readable.
      SCOPED_TRACE(std::string(Entry.Word.begin(), Entry.Word.end()));
      // Looking the word up as stored, in all lower case and in mixed case must give the same
      // operator. A word stored twice with different operators fails for at least one entry, since
      // one lookup gives one answer.
      EXPECT_EQ(LookupWord(Table.Words, Entry.Word), Entry.Operator);
      EXPECT_EQ(LookupWord(Table.Words, LowerTextFixed(Entry.Word)), Entry.Operator);
      EXPECT_EQ(LookupWord(Table.Words, MixedCase(Entry.Word)), Entry.Operator);
    }
  }
}

TEST(VocabularyTables, WordsMapToTheirOperatorsByTable) {
  struct LookupCase {
    TQRVTokenOperator (*Lookup)(std::u16string_view);
    std::u16string_view Word;
    TQRVTokenOperator Expected;
  };
  // The same word reads differently by table, as DELETE, REPEAT and SET show. Synonyms such as
  // substr and char_length map to one operator. A longer word, an unknown word and the empty word
  // give toNONE.
  const LookupCase Cases[] = {
      {LookupFunctionWord, u"Substring", toSUBSTRING},
      {LookupFunctionWord, u"substr", toSUBSTRING},
      {LookupFunctionWord, u"SUBSTRINGX", toNONE},
      {LookupFunctionWord, u"foo", toNONE},
      {LookupFunctionWord, u"", toNONE},
      {LookupFunctionWord, u"char_length", toLENGTH},
      {LookupFunctionWord, u"Character_Length", toLENGTH},
      {LookupFunctionWord, u"CASE", toICASE},
      {LookupFunctionWord, u"if", toIIF},
      {LookupFunctionWord, u"REPEAT", toREPEATSTR},
      {LookupFunctionWord, u"Trim", toTRIM},
      {LookupFunctionWord, u"Extract", toEXTRACT},
      {LookupStatementWord, u"TABLE", toSELECT},
      {LookupStatementWord, u"select", toSELECT},
      {LookupStatementWord, u"SET", toSETDYN},
      {LookupStatementWord, u"DELETE", toDELETE},
      {LookupStatementWord, u"begin", toNONE},
      {LookupControlWord, u"DELETE", toDELETECURSOR},
      {LookupControlWord, u"REPEAT", toREPEAT},
      {LookupControlWord, u"set", toSET},
      {LookupControlWord, u"Start", toSTARTTRANS},
      {LookupControlWord, u"FOR", toNONE},
      {LookupControlWord, u"RETURN", toNONE},
      {LookupControlWord, u"BEGIN", toNONE},
      {LookupControlWord, u"ELSE", toNONE},
  };
  for (const LookupCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Word.begin(), Case.Word.end()));
    // Each case carries its own lookup function, so one loop covers all three tables.
    EXPECT_EQ(Case.Lookup(Case.Word), Case.Expected);
  }
}

}  // namespace
}  // namespace qrv
