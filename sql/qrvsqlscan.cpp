/*
 * Scans SQL text for its next word, token or statement, swaps named parameters for "?", and names
 * a statement's type from its leading words. ScanSQLText runs one TSQLScanner pass from a 1-based
 * position and writes the position after the last consumed character back; the GetNext functions
 * and ReplaceSQLParams only choose a mode and terminator. ClassifySQLStatement calls
 * GetNextSQLWord repeatedly with one shared Pos, so each call resumes after the previous word, and
 * compares the words to its keyword tables ignoring case. The character class table is built once
 * and read by every scanner.
 */
#include "sql/qrvsqlscan.h"

#include <array>

#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"

namespace qrv {

// A function-local static, so the table is built once on first call; only code units 0 to 255 get
// classes, and one unit may carry several bits.
const uint8_t* SQLCharClasses() {
  static const std::array<uint8_t, 256> Table = [] {
    std::array<uint8_t, 256> Classes{};
    for (int32_t C = 0; C < 256; ++C) {
      const char16_t Ch = static_cast<char16_t>(C);
      if (IdentifierStartChars().CharInSet(Ch)) Classes[C] |= SQLCharLetter;
      if (DigitChars().CharInSet(Ch)) Classes[C] |= SQLCharDigit;
      if (WhitespaceChars().CharInSet(Ch)) Classes[C] |= SQLCharBlank;
    }
    return Classes;
  }();
  return Table.data();
}

namespace {

// One scan over the text. Characters are not copied one by one: outside
// the collecting modes (word and token) everything stepped over belongs
// to the output except a replaced parameter and the terminator that ends
// a statement, so the output is built from the spans between those; the
// collecting modes take the one item they return.
class TSQLScanner {
 public:
  // Pos is 1-based; 0 or below starts at the first character. FCopyFrom starts at FAt, so text
  // before the start never reaches the output.
  TSQLScanner(std::u16string_view Text, int32_t Pos, const TQRVSQLParamCallback& Callback, TQRVSQLScanMode Mode,
              char16_t Terminator, std::u16string& Out)
      : FText(Text),
        FLength(Text.size()),
        FAt(Pos < 1 ? 0 : static_cast<size_t>(Pos) - 1),
        FCopyFrom(FAt),
        FCallback(Callback),
        FMode(Mode),
        FTerminator(Terminator),
        FOut(Out) {}

  // The position after the last character consumed (1-based).
  int32_t Scan() {
    FOut.clear();
    // Only plain mode reserves, since its output is nearly all of the remaining text.
    if (FMode == smPlain && FAt < FLength) FOut.reserve(FLength - FAt);
    const bool Collecting = FMode == smWord || FMode == smToken;
    bool Terminated = false;
    while (FAt < FLength) {
      // Blanks and comments stepped over here are still copied by the next Flush in plain and
      // statement mode; only word and token mode drop them.
      SkipBlanksAndComments();
      if (FAt >= FLength) break;
      const size_t Start = FAt;
      const char16_t C = FText[FAt];
      // The whole quoted run is stepped over, so a terminator, ":" or comment marker inside quotes
      // is never acted on; in token mode the token keeps its quotes.
      if (C == u'\'' || C == u'"') {
        SkipQuoted();
        if (FMode == smToken) {
          FOut.assign(FText.substr(Start, FAt - Start));
          break;
        }
      } else if (C == u':') {
        // Only plain mode replaces: "a = :x" becomes "a = ?" with the callback given "x". In
        // statement mode the parameter stays in the copied text, and in word and token mode it is
        // stepped over and not returned; a ":" with no name after it stays in the copied text.
        if (ScanParameter() && !Collecting && FMode != smStatement) {
          // Copied as written, quotes included, unless it is replaced.
          Flush(Start);
          if (FCallback) FCallback(FName, SQLParamInput);
          FOut.push_back(u'?');
          FCopyFrom = FAt;
        }
      } else if (C == FTerminator) {
        // The statement excludes its terminator, and FCopyFrom moves past it so nothing after it
        // is appended; in other modes the terminator is stepped over like any character.
        if (FMode == smStatement) {
          Flush(FAt);
          ++FAt;
          FCopyFrom = FAt;
          Terminated = true;
          break;
        }
        ++FAt;
      } else if (!IsNameChar(C)) {
        ++FAt;
        if (FMode == smToken) {
          FOut.assign(1, C);
          break;
        }
      } else {
        while (FAt < FLength && IsNameChar(FText[FAt])) ++FAt;
        if (Collecting) {
          FOut.assign(FText.substr(Start, FAt - Start));
          break;
        }
      }
    }
    // Text after the last terminator is still returned as the final statement. The result is FAt +
    // 1: word mode on "SELECT x" from 1 stops at index 6 and returns 7, the position of the blank.
    if (!Collecting && !Terminated) Flush(FAt);
    return static_cast<int32_t>(FAt) + 1;
  }

 private:
  bool IsNameChar(char16_t C) const {
    // Code units at 256 or above are never name characters, so token mode returns each one alone.
    return C < 256 && (FClasses[C] & (SQLCharLetter | SQLCharDigit)) != 0;
  }

  // Appends the span since the last cut, then moves the cut; a span of zero length appends
  // nothing.
  void Flush(size_t Upto) {
    if (Upto > FCopyFrom) FOut.append(FText.substr(FCopyFrom, Upto - FCopyFrom));
    FCopyFrom = Upto;
  }

  void SkipBlanksAndComments() {
    for (;;) {
      while (FAt < FLength && FText[FAt] <= 32) ++FAt;
      // With fewer than two characters left no comment can start.
      if (FAt + 1 >= FLength) return;
      const char16_t C = FText[FAt];
      const char16_t Next = FText[FAt + 1];
      if (C == u'-' && Next == u'-') {
        // A line comment stops before the line break, which the next round skips as blank.
        FAt += 2;
        while (FAt < FLength && FText[FAt] != u'\r' && FText[FAt] != u'\n') ++FAt;
      } else if (C == u'/' && Next == u'*') {
        FAt += 2;
        while (FAt < FLength && !(FText[FAt] == u'*' && FAt + 1 < FLength && FText[FAt + 1] == u'/')) ++FAt;
        // An unclosed block comment runs to the end of the text.
        if (FAt < FLength) FAt += 2;
      } else {
        return;
      }
    }
  }

  // A doubled quote inside the string stands for one quote, so 'it''s' is stepped over as one
  // string; an unclosed string runs to the end.
  void SkipQuoted() {
    const char16_t Quote = FText[FAt];
    ++FAt;
    while (FAt < FLength) {
      if (FText[FAt++] != Quote) continue;
      if (FAt < FLength && FText[FAt] == Quote) {
        ++FAt;
        continue;
      }
      return;
    }
  }

  // Steps over ":" and the name after it into FName; false when the name
  // is empty.
  bool ScanParameter() {
    ++FAt;
    size_t NameStart = FAt;
    size_t NameEnd = FAt;
    if (FAt < FLength && FText[FAt] == u'"') {
      // A quoted name runs to the next double quote, with no doubling; an unclosed one runs to the
      // end.
      NameStart = ++FAt;
      while (FAt < FLength && FText[FAt] != u'"') ++FAt;
      NameEnd = FAt;
      if (FAt < FLength) ++FAt;
    } else {
      while (FAt < FLength && IsNameChar(FText[FAt])) ++FAt;
      NameEnd = FAt;
    }
    if (NameEnd == NameStart) return false;
    // Only plain mode hands the name to the callback, so the other modes skip the copy.
    if (FMode != smPlain) return true;
    FName.assign(FText.substr(NameStart, NameEnd - NameStart));
    return true;
  }

  const uint8_t* FClasses = SQLCharClasses();
  std::u16string_view FText;
  size_t FLength;
  size_t FAt;
  size_t FCopyFrom;
  // Held by reference: the scanner lives only for the ScanSQLText call that gets the callback.
  const TQRVSQLParamCallback& FCallback;
  TQRVSQLScanMode FMode;
  char16_t FTerminator;
  std::u16string& FOut;
  std::u16string FName;
};

// Compares ignoring case through the same binary collation call as the word tables' lookup.
bool SameWord(std::u16string_view Word, std::u16string_view Keyword) {
  return CompareTextBinary(Word, Keyword, 0, true) == 0;
}

// The statement types of one object's kind words after CREATE, DROP, ALTER
// and RENAME; stUnknown where the verb takes no such object.
struct TObjectTypes {
  std::u16string_view Word;
  TQRVSQLStatementType Create, Drop, Alter, Rename;
};
// Only the first word after the verb is matched, so CREATE TEMPORARY gives stCreateTable whatever
// follows; FILE is a kind for RENAME alone.
constexpr TObjectTypes ObjectTypes[] = {
    {u"DATABASE", stCreateDatabase, stDropDatabase, stAlterDatabase, stRenameDatabase},
    {u"USER", stCreateUser, stDropUser, stAlterUser, stRenameUser},
    {u"ROLE", stCreateRole, stDropRole, stAlterRole, stRenameRole},
    {u"JOB", stCreateJob, stDropJob, stAlterJob, stRenameJob},
    {u"STORE", stCreateStore, stDropStore, stAlterStore, stRenameStore},
    {u"MODULE", stCreateModule, stDropModule, stAlterModule, stRenameModule},
    {u"WORD", stCreateWordGenerator, stDropWordGenerator, stAlterWordGenerator, stRenameWordGenerator},
    {u"MIGRATOR", stCreateMigrator, stDropMigrator, stAlterMigrator, stRenameMigrator},
    {u"TABLE", stCreateTable, stDropTable, stAlterTable, stRenameTable},
    {u"TEMPORARY", stCreateTable, stUnknown, stUnknown, stUnknown},
    {u"VIEW", stCreateView, stDropView, stAlterView, stRenameView},
    {u"INDEX", stCreateIndex, stDropIndex, stAlterIndex, stRenameIndex},
    {u"TRIGGER", stCreateTrigger, stDropTrigger, stAlterTrigger, stRenameTrigger},
    {u"FUNCTION", stCreateFunction, stDropFunction, stAlterFunction, stRenameFunction},
    {u"PROCEDURE", stCreateProcedure, stDropProcedure, stAlterProcedure, stRenameProcedure},
    {u"FILE", stUnknown, stUnknown, stUnknown, stRenameFile},
};

// Statements known by their first word alone.
struct TWordType {
  std::u16string_view Word;
  TQRVSQLStatementType Type;
};
constexpr TWordType FirstWordTypes[] = {
    {u"SELECT", stSelect}, {u"INSERT", stInsert},   {u"UPDATE", stUpdate},
    {u"GRANT", stGrant},   {u"REVOKE", stRevoke},   {u"PUBLISH", stPublishDatabase},
    {u"UNPUBLISH", stUnpublishDatabase},
};

// Statements known by their first two words.
struct TPairType {
  std::u16string_view First;
  std::u16string_view Second;
  TQRVSQLStatementType Type;
};
// A first word listed with several second words, as SET is, gives stUnknown when none of them
// follows.
constexpr TPairType PairTypes[] = {
    {u"REPAIR", u"TABLE", stRepairTable},
    {u"VERIFY", u"TABLE", stVerifyTable},
    {u"OPTIMIZE", u"TABLE", stOptimizeTable},
    {u"EMPTY", u"TABLE", stEmptyTable},
    {u"EXPORT", u"TABLE", stExportTable},
    {u"IMPORT", u"TABLE", stImportTable},
    {u"SET", u"BACKUPS", stSetBackupsStore},
    {u"SET", u"UPDATES", stSetUpdatesStore},
    {u"SET", u"FILES", stSetFilesStore},
    {u"SET", u"INFORMATION", stSetInformationCollate},
    {u"BACKUP", u"DATABASE", stBackupDatabase},
    {u"RESTORE", u"DATABASE", stRestoreDatabase},
    {u"SAVE", u"UPDATES", stSaveDatabaseUpdates},
    {u"LOAD", u"UPDATES", stLoadDatabaseUpdates},
    {u"MIGRATE", u"DATABASE", stMigrateDatabase},
    {u"COMPARE", u"DATABASE", stCompareDatabase},
    {u"COPY", u"FILE", stCopyFile},
};

// CREATE, DROP, ALTER or RENAME and the words after it.
TQRVSQLStatementType ClassifyObjectStatement(std::u16string_view Verb, std::u16string_view Text, int32_t& Pos) {
  // RENAME is the case where all three flags are false; the caller passes only these four verbs.
  const bool Create = SameWord(Verb, u"CREATE");
  const bool Drop = SameWord(Verb, u"DROP");
  const bool Alter = SameWord(Verb, u"ALTER");
  const std::u16string Kind = GetNextSQLWord(Text, Pos);
  // DROP TEXT INDEX and RENAME TEXT INDEX give stUnknown, while TEXT FILTER has a type for every
  // verb.
  if (SameWord(Kind, u"TEXT")) {
    // TEXT INDEX is CREATE's and ALTER's only; an altered text index is an
    // index for whoever dispatches on the type.
    const std::u16string Third = GetNextSQLWord(Text, Pos);
    if (SameWord(Third, u"FILTER"))
      return Create ? stCreateTextFilter : Drop ? stDropTextFilter : Alter ? stAlterTextFilter : stRenameTextFilter;
    if (SameWord(Third, u"INDEX")) return Create ? stCreateTextIndex : Alter ? stAlterIndex : stUnknown;
    return stUnknown;
  }
  for (const TObjectTypes& Object : ObjectTypes) {
    if (!SameWord(Kind, Object.Word)) continue;
    return Create ? Object.Create : Drop ? Object.Drop : Alter ? Object.Alter : Object.Rename;
  }
  return stUnknown;
}

}  // namespace

void ScanSQLText(std::u16string_view Text, int32_t& Pos, const TQRVSQLParamCallback& ParamCallback,
                 TQRVSQLScanMode Mode, char16_t Terminator, std::u16string& Result) {
  // Pos is both the start and, on return, the 1-based position after the scan.
  Pos = TSQLScanner(Text, Pos, ParamCallback, Mode, Terminator, Result).Scan();
}

std::u16string GetNextSQLWord(std::u16string_view Text, int32_t& Pos) {
  std::u16string Result;
  ScanSQLText(Text, Pos, {}, smWord, u';', Result);
  return Result;
}

std::u16string GetNextSQLToken(std::u16string_view Text, int32_t& Pos) {
  std::u16string Result;
  ScanSQLText(Text, Pos, {}, smToken, u';', Result);
  return Result;
}

// Repeated calls walk the statements: on "A;B" from 1 the first gives "A" and Pos 3, the next
// gives "B" and Pos 4.
std::u16string GetNextSQLStatement(std::u16string_view Text, int32_t& Pos, char16_t Terminator) {
  std::u16string Result;
  ScanSQLText(Text, Pos, {}, smStatement, Terminator, Result);
  return Result;
}

std::u16string ReplaceSQLParams(std::u16string_view Text, const TQRVSQLParamCallback& ParamCallback) {
  std::u16string Result;
  int32_t Pos = 1;
  ScanSQLText(Text, Pos, ParamCallback, smPlain, u';', Result);
  return Result;
}

// Word mode skips leading blanks and comments, so a statement opened by a comment is still
// classified.
TQRVSQLStatementType ClassifySQLStatement(std::u16string_view Text) {
  int32_t Pos = 1;
  const std::u16string First = GetNextSQLWord(Text, Pos);
  if (First.empty()) return stUnknown;
  for (const TWordType& Entry : FirstWordTypes)
    if (SameWord(First, Entry.Word)) return Entry.Type;
  if (SameWord(First, u"CREATE") || SameWord(First, u"DROP") || SameWord(First, u"ALTER") ||
      SameWord(First, u"RENAME"))
    return ClassifyObjectStatement(First, Text, Pos);
  // Read for every verb reaching here; "DELETE FILE x" gives stDeleteFile, any other DELETE gives
  // stDelete.
  const std::u16string Second = GetNextSQLWord(Text, Pos);
  if (SameWord(First, u"DELETE")) return SameWord(Second, u"FILE") ? stDeleteFile : stDelete;
  for (const TPairType& Entry : PairTypes)
    if (SameWord(First, Entry.First) && SameWord(Second, Entry.Second)) return Entry.Type;
  const bool Disconnect = SameWord(First, u"DISCONNECT");
  // Only these two verbs need a third word: DISCONNECT SERVER SESSION and REMOVE SERVER SESSION.
  if ((Disconnect || SameWord(First, u"REMOVE")) && SameWord(Second, u"SERVER") &&
      SameWord(GetNextSQLWord(Text, Pos), u"SESSION"))
    return Disconnect ? stDisconnectServerSession : stRemoveServerSession;
  return stUnknown;
}

}  // namespace qrv
