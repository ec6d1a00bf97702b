#include "sql/qrvsqlscan.h"

#include "foundation/qrvstring.h"

namespace qrv {

namespace {

enum TScanMode { smWord, smToken };

bool IsBlank(char16_t C) { return C <= 32; }

class TSQLScanner {
 public:
  TSQLScanner(std::u16string_view Text, int32_t& Pos) : FText(Text), FPos(Pos) {
    if (FPos < 1) FPos = 1;
  }

  std::u16string Scan(TScanMode Mode) {
    std::u16string Result;
    while (!AtEnd()) {
      SkipBlanksAndComments();
      if (AtEnd()) break;
      char16_t C = Current();
      if (C == u'\'' || C == u'"') {
        ScanQuoted(Mode == smToken ? &Result : nullptr);
        if (Mode == smToken) break;
        continue;
      }
      if (C == u':') {
        // A parameter name is not a word of the statement.
        Step();
        if (!AtEnd() && Current() == u'"') {
          Step();
          while (!AtEnd() && Current() != u'"') Step();
          if (!AtEnd()) Step();
        } else {
          while (!AtEnd() && IsIdentChar(Current())) Step();
        }
        continue;
      }
      if (!IsIdentChar(C)) {
        Step();
        if (Mode == smToken && C != u';') {
          Result.push_back(C);
          break;
        }
        continue;
      }
      while (!AtEnd() && IsIdentChar(Current())) {
        Result.push_back(Current());
        Step();
      }
      break;
    }
    return Result;
  }

 private:
  bool AtEnd() const { return FPos > static_cast<int32_t>(FText.size()); }
  char16_t Current() const { return FText[static_cast<size_t>(FPos - 1)]; }
  char16_t Next() const {
    return FPos < static_cast<int32_t>(FText.size()) ? FText[static_cast<size_t>(FPos)] : u'\0';
  }
  void Step() { ++FPos; }

  void SkipBlanksAndComments() {
    while (!AtEnd()) {
      char16_t C = Current();
      if (IsBlank(C)) {
        Step();
      } else if (C == u'-' && Next() == u'-') {
        while (!AtEnd() && Current() != u'\r' && Current() != u'\n') Step();
      } else if (C == u'/' && Next() == u'*') {
        Step();
        Step();
        while (!AtEnd() && !(Current() == u'*' && Next() == u'/')) Step();
        if (!AtEnd()) {
          Step();
          Step();
        }
      } else {
        return;
      }
    }
  }

  void ScanQuoted(std::u16string* Out) {
    const char16_t Quote = Current();
    auto Take = [&] {
      if (Out != nullptr) Out->push_back(Current());
      Step();
    };
    Take();
    while (!AtEnd()) {
      if (Current() == Quote) {
        Take();
        if (!AtEnd() && Current() == Quote) {
          Take();
          continue;
        }
        return;
      }
      Take();
    }
  }

  std::u16string_view FText;
  int32_t& FPos;
};

}  // namespace

std::u16string GetNextSQLWord(std::u16string_view Text, int32_t& Pos) { return TSQLScanner(Text, Pos).Scan(smWord); }

std::u16string GetNextSQLToken(std::u16string_view Text, int32_t& Pos) {
  return TSQLScanner(Text, Pos).Scan(smToken);
}

}  // namespace qrv
