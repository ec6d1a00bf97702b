// CREATE and ALTER of the objects the engine's configuration keeps rather
// than a database catalog: databases, users, roles, modules, text filters,
// word generators, migrators, stores and jobs with their schedules.
//
// The readers fill the statement node place by place, an absent option
// being a nil place, so the executor reads every option at a fixed index.
// Each part hangs in the statement node as soon as it is read, so an
// error frees the partial tree with the node its caller owns. Defaults
// for absent options are the executor's business, not the parser's.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

constexpr std::array<std::u16string_view, DayListSlot::Count> DayNames{u"Mon", u"Tue", u"Wed", u"Thu",
                                                                       u"Fri", u"Sat", u"Sun"};
constexpr std::array<std::u16string_view, MonthListSlot::Count> MonthNames{
    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// The ordinal words of MONTHLY ON, by their constant's text "1" to "5".
constexpr std::array<std::u16string_view, 5> OrdinalWords{u"FIRST", u"SECOND", u"THIRD", u"FOURTH", u"LAST"};

// The index of the current word among Names, or -1.
template <size_t N>
int32_t WordIndex(const TQRVExprParser& Parser, const std::array<std::u16string_view, N>& Names) {
  for (size_t I = 0; I < N; ++I)
    if (Parser.IsWord(Names[I])) return static_cast<int32_t>(I);
  return -1;
}

// A day or month list: every item must be a name of Names not listed
// before. A wrong later item gets the same reason as a wrong first one.
template <size_t N>
TQRVExprToken* ParseNameList(TQRVExprParser& Parser, const std::array<std::u16string_view, N>& Names,
                             std::u16string_view Missing, std::u16string_view Duplicate) {
  TQRVOwnedNode List(Parser.NewToken(ttCLAUSE, toNONE));
  for (size_t I = 0; I < N; ++I) List->AddArgument(nullptr);
  do {
    const int32_t Index = WordIndex(Parser, Names);
    if (Index < 0) Parser.RaiseInvalid(Missing);
    if (List->ArgumentTokens(Index) != nullptr) Parser.RaiseInvalid(Duplicate);
    List->SetArgument(Index, TextConstant(Parser, dtCharacter, Names[static_cast<size_t>(Index)]));
    Parser.NextToken();
  } while (Parser.AcceptChar(u','));
  return List.release();
}

// An integer constant of Value at the current token.
TQRVExprToken* IntegerConstant(TQRVExprParser& Parser, std::u16string_view Value) {
  return TextConstant(Parser, dtInteger, Value);
}

}  // namespace

// --- Shared operands -------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseConstantOperand() { return ParsePrimary({}); }

TQRVExprToken* TQRVExprParser::ParseOptionalConstant(std::u16string_view Word) {
  if (!AcceptWord(Word)) return nullptr;
  return ParseConstantOperand();
}

TQRVExprToken* TQRVExprParser::ParseBooleanOption(std::u16string_view TrueWord, std::u16string_view FalseWord) {
  const bool On = IsWord(TrueWord);
  if (!On && !IsWord(FalseWord)) return nullptr;
  // Held while the next token is read, which may fail.
  TQRVOwnedNode Option(TextConstant(*this, dtBoolean, On ? u"TRUE" : u"FALSE"));
  NextToken();
  return Option.release();
}

// --- Databases, users, roles -------------------------------------------------------------------

void TQRVExprParser::ParseDatabaseDefinition(TQRVExprToken* Statement, TQRVParseOptions) {
  Statement->AddArgument(ParseDatabaseName());
  if (AcceptWord(u"PATH")) {
    Statement->AddArgument(ParseConstantOperand());
  } else {
    ExpectWord(u"IN");
    ExpectWord(u"MEMORY");
    Statement->AddArgument(nullptr);
  }
  TQRVExprToken* Catalog = ParseBooleanOption(u"ENCRYPTED", u"UNENCRYPTED");
  Statement->AddArgument(Catalog);
  if (Catalog != nullptr) ExpectWord(u"CATALOG");
  Statement->AddArgument(ParseOptionalConstant(u"DESCRIPTION"));
  Statement->AddArgument(ParseOptionalConstant(u"ATTRIBUTES"));
}

void TQRVExprParser::ParseUserDefinition(TQRVExprToken* Statement, TQRVParseOptions) {
  Statement->AddArgument(ParseUserName());
  ExpectWord(u"PASSWORD");
  Statement->AddArgument(ParseConstantOperand());
  Statement->AddArgument(ParseOptionalConstant(u"DESCRIPTION"));
  Statement->AddArgument(ParseOptionalConstant(u"ATTRIBUTES"));
}

void TQRVExprParser::ParseRoleDefinition(TQRVExprToken* Statement, TQRVParseOptions) {
  Statement->AddArgument(ParseRoleName());
  Statement->AddArgument(ParseOptionalConstant(u"DESCRIPTION"));
  Statement->AddArgument(ParseOptionalConstant(u"ATTRIBUTES"));
}

// --- Modules and the objects they provide ------------------------------------------------------

void TQRVExprParser::ParseModuleDefinition(TQRVExprToken* Statement, TQRVParseOptions) {
  Statement->AddArgument(ParseModuleName());
  ExpectWord(u"PATH");
  Statement->AddArgument(ParseConstantOperand());
  Statement->AddArgument(ParseOptionalConstant(u"DESCRIPTION"));
}

void TQRVExprParser::ParseTextFilterDefinition(TQRVExprToken* Statement, TQRVParseOptions) {
  Statement->AddArgument(ParseTextFilterName());
  if (Statement->TokenOperator() == toCREATE) {
    ExpectWord(u"TYPE");
    Statement->AddArgument(ParseConstantOperand());
    ExpectWord(u"MODULE");
    Statement->AddArgument(ParseModuleName());
  } else {
    // The type and the module of a text filter are fixed once created.
    Statement->AddArgument(nullptr);
    Statement->AddArgument(nullptr);
  }
  Statement->AddArgument(ParseOptionalConstant(u"DESCRIPTION"));
}

namespace {

// Word generators and migrators: the name, the module on CREATE (nil on
// ALTER), the description.
void ParseModuleObject(TQRVExprParser& Parser, TQRVExprToken* Statement, TQRVExprToken* Name) {
  Statement->AddArgument(Name);
  if (Statement->TokenOperator() == toCREATE) {
    Parser.ExpectWord(u"MODULE");
    Statement->AddArgument(Parser.ParseModuleName());
  } else {
    Statement->AddArgument(nullptr);
  }
  Statement->AddArgument(Parser.ParseOptionalConstant(u"DESCRIPTION"));
}

}  // namespace

void TQRVExprParser::ParseWordGeneratorDefinition(TQRVExprToken* Statement, TQRVParseOptions) {
  ParseModuleObject(*this, Statement, ParseWordGeneratorName());
}

void TQRVExprParser::ParseMigratorDefinition(TQRVExprToken* Statement, TQRVParseOptions) {
  ParseModuleObject(*this, Statement, ParseMigratorName());
}

// --- Stores ---------------------------------------------------------------------------------------

namespace {

// One of two words each followed by a constant, filling one of two places
// of Statement and leaving the other nil; neither word is Choices' error.
void ParseEitherConstant(TQRVExprParser& Parser, TQRVExprToken* Statement, std::u16string_view First,
                         std::u16string_view Second, std::u16string_view Choices) {
  const bool IsFirst = Parser.IsWord(First);
  if (!IsFirst && !Parser.IsWord(Second)) Parser.RaiseExpectedWord(Choices);
  Parser.NextToken();
  TQRVExprToken* Value = Parser.ParseConstantOperand();
  Statement->AddArgument(IsFirst ? Value : nullptr);
  Statement->AddArgument(IsFirst ? nullptr : Value);
}

}  // namespace

void TQRVExprParser::ParseStoreDefinition(TQRVExprToken* Statement, TQRVParseOptions) {
  Statement->AddArgument(ParseStoreName());
  ExpectWord(u"AS");
  if (AcceptWord(u"LOCAL")) {
    ExpectWord(u"PATH");
    Statement->AddArgument(ParseConstantOperand());
    // A local store has nothing of a remote one.
    for (int32_t Place = StoreDefSlot::Address; Place <= StoreDefSlot::Ping; ++Place) Statement->AddArgument(nullptr);
  } else {
    if (!AcceptWord(u"REMOTE")) RaiseExpectedWord(u"LOCAL, REMOTE");
    Statement->AddArgument(nullptr);
    ParseEitherConstant(*this, Statement, u"ADDRESS", u"HOST", u"ADDRESS, HOST");
    ParseEitherConstant(*this, Statement, u"PORT", u"SERVICE", u"PORT, SERVICE");
    ExpectWord(u"USER");
    Statement->AddArgument(ParseUserName());
    ExpectWord(u"PASSWORD");
    Statement->AddArgument(ParseConstantOperand());
    ExpectWord(u"STORE");
    Statement->AddArgument(ParseStoreName());
    Statement->AddArgument(ParseOptionalConstant(u"SIGNATURE"));
    bool PasswordGiven = false;
    if (IsWord(u"ENCRYPTED")) {
      Statement->AddArgument(NewToken(ttCLAUSE, toNONE));
      NextToken();
      if (AcceptWord(u"WITH")) {
        ExpectWord(u"PASSWORD");
        Statement->AddArgument(ParseConstantOperand());
        PasswordGiven = true;
      }
    } else {
      Statement->AddArgument(nullptr);
    }
    // A second password clause is left unread: the statement must end
    // there, instead of one password silently replacing the other.
    if (!PasswordGiven) {
      if (AcceptWord(u"ENCRYPTION")) {
        ExpectWord(u"PASSWORD");
        Statement->AddArgument(ParseConstantOperand());
      } else {
        Statement->AddArgument(nullptr);
      }
    }
    Statement->AddArgument(ParseOptionalConstant(u"COMPRESSION"));
    Statement->AddArgument(ParseOptionalConstant(u"TIMEOUT"));
    Statement->AddArgument(ParseOptionalConstant(u"PING"));
  }
  Statement->AddArgument(ParseOptionalConstant(u"DESCRIPTION"));
  Statement->AddArgument(ParseOptionalConstant(u"ATTRIBUTES"));
}

// --- Jobs -------------------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseDayList() {
  return ParseNameList(*this, DayNames, Reason700NoDay, Reason700DuplicateDay);
}

TQRVExprToken* TQRVExprParser::ParseMonthList() {
  return ParseNameList(*this, MonthNames, Reason700NoMonth, Reason700DuplicateMonth);
}

int32_t TQRVExprParser::ParseDay() {
  const int32_t Index = WordIndex(*this, DayNames);
  if (Index < 0) RaiseInvalid(Reason700DayRequired);
  NextToken();
  return Index + 1;
}

namespace {

// The schedule's places 4 to 9, read into locals first because the words
// fill them out of their order.
struct TJobSchedule {
  TQRVOwnedNode Schedule;
  TQRVOwnedNode Every;
  TQRVOwnedNode Days;
  TQRVOwnedNode DayOfMonth;
  TQRVOwnedNode Ordinal;
  TQRVOwnedNode Months;
};

void SetRunType(TJobSchedule& S, int32_t RunType) { S.Schedule->SetTokenID(RunType); }

// [ON day-list]
void ParseOptionalDays(TQRVExprParser& Parser, TJobSchedule& S) {
  if (Parser.AcceptWord(u"ON")) S.Days.reset(Parser.ParseDayList());
}

void ParseMonthly(TQRVExprParser& Parser, TJobSchedule& S) {
  Parser.ExpectWord(u"ON");
  if (Parser.AcceptWord(u"DAY")) {
    S.DayOfMonth.reset(Parser.ParseConstantOperand());
  } else {
    // The ordinal constant stands at its word, or at the day without one.
    const int32_t Ordinal = WordIndex(Parser, OrdinalWords);
    const std::u16string OrdinalText =
        Ordinal < 0 ? std::u16string() : std::u16string(1, static_cast<char16_t>(u'1' + Ordinal));
    S.Ordinal.reset(IntegerConstant(Parser, OrdinalText));
    if (Ordinal >= 0) Parser.NextToken();
    TQRVExprToken* Day = IntegerConstant(Parser, u"");
    S.Ordinal->AddArgument(Day);
    Day->SetTokenConstant(std::u16string(1, static_cast<char16_t>(u'0' + Parser.ParseDay())));
  }
  Parser.ExpectWord(u"OF");
  S.Months.reset(Parser.ParseMonthList());
}

void ParseEvery(TQRVExprParser& Parser, TJobSchedule& S) {
  S.Every.reset(Parser.ParseConstantOperand());
  if (Parser.AcceptWord(u"MINUTES")) {
    SetRunType(S, JobRunType::EveryMinutes);
    ParseOptionalDays(Parser, S);
  } else if (Parser.AcceptWord(u"HOURS")) {
    SetRunType(S, JobRunType::EveryHours);
    ParseOptionalDays(Parser, S);
  } else if (Parser.AcceptWord(u"DAYS")) {
    SetRunType(S, JobRunType::EveryDays);
  } else if (Parser.AcceptWord(u"WEEKS")) {
    SetRunType(S, JobRunType::EveryWeeks);
    Parser.ExpectWord(u"ON");
    S.Days.reset(Parser.ParseDayList());
  } else {
    // The list names the usual units; minutes and hours are accepted too.
    Parser.RaiseExpectedWord(u"DAYS, WEEKS");
  }
}

void ParseSchedule(TQRVExprParser& Parser, TJobSchedule& S) {
  S.Schedule.reset(Parser.NewToken(ttCLAUSE, toNONE));
  if (Parser.AcceptWord(u"ONCE")) {
    SetRunType(S, JobRunType::Once);
  } else if (Parser.AcceptWord(u"HOURLY")) {
    SetRunType(S, JobRunType::Hourly);
    ParseOptionalDays(Parser, S);
  } else if (Parser.AcceptWord(u"DAILY")) {
    SetRunType(S, JobRunType::Daily);
    ParseOptionalDays(Parser, S);
  } else if (Parser.AcceptWord(u"WEEKLY")) {
    SetRunType(S, JobRunType::Weekly);
    Parser.ExpectWord(u"ON");
    S.Days.reset(Parser.ParseDayList());
  } else if (Parser.AcceptWord(u"MONTHLY")) {
    SetRunType(S, JobRunType::Monthly);
    ParseMonthly(Parser, S);
  } else if (Parser.AcceptWord(u"EVERY")) {
    ParseEvery(Parser, S);
  } else if (Parser.AcceptWord(u"AT")) {
    SetRunType(S, JobRunType::AtServerStart);
    Parser.ExpectWord(u"SERVER");
    Parser.ExpectWord(u"START");
  } else {
    Parser.RaiseExpectedWord(u"ONCE, HOURLY, DAILY, WEEKLY, MONTHLY, EVERY, AT SERVER START");
  }
}

}  // namespace

void TQRVExprParser::ParseJobDefinition(TQRVExprToken* Statement, TQRVParseOptions) {
  TQRVExprToken* Routine = ParseJobName();
  Statement->AddArgument(Routine);
  ExpectWord(u"RUN");
  ExpectWord(u"AS");
  Statement->AddArgument(ParseUserName());
  ExpectWord(u"FROM");
  Statement->AddArgument(ParseConstantOperand());
  ExpectWord(u"TO");
  Statement->AddArgument(ParseConstantOperand());
  {
    TJobSchedule S;
    ParseSchedule(*this, S);
    Statement->AddArgument(S.Schedule.release());
    Statement->AddArgument(S.Every.release());
    Statement->AddArgument(S.Days.release());
    Statement->AddArgument(S.DayOfMonth.release());
    Statement->AddArgument(S.Ordinal.release());
    Statement->AddArgument(S.Months.release());
  }
  ExpectWord(u"BETWEEN");
  Statement->AddArgument(ParseConstantOperand());
  ExpectWord(u"AND");
  Statement->AddArgument(ParseConstantOperand());
  Statement->AddArgument(ParseOptionalConstant(u"CATEGORY"));
  // Every run reads the kept text again with the job routine set; reading
  // the body with that same set here refuses at CREATE what would fail on
  // every run. The text goes on after the body, so its end is not checked.
  const TQRVParseOptions BodyOptions = Without(JobRoutineOptions, {poCheckEndRoutine});
  BeginLiteral();
  ParseRoutineParts(Routine, BodyOptions, BodyOptions);
  Statement->SetTokenConstant(RoutineDefinitionText(u"JOB", Routine->Name(), true, EndLiteral()));
  Statement->AddArgument(ParseOptionalConstant(u"DESCRIPTION"));
  Statement->AddArgument(ParseOptionalConstant(u"VERSION"));
  Statement->AddArgument(ParseOptionalConstant(u"ATTRIBUTES"));
}

}  // namespace qrv
