// Light reading of SQL text outside the parser: the next word or the
// next token of a text. The scanner knows quotes and comments but no
// grammar, and never fails: an unclosed quoted run or comment simply runs
// to the end of the text.
//
// Blanks are the codes 0 to 32; "--" comments run to the line end, block
// comments from "/*" to the next "*/". A quoted run starts at a single or
// double quote and ends after the matching quote; a doubled quote
// continues it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrv {

// The next run of name characters from Pos (1-based; left after the last
// character consumed). Quoted runs, punctuation, parameters and the
// terminator ";" are skipped; empty at the end of the text.
std::u16string GetNextSQLWord(std::u16string_view Text, int32_t& Pos);
// The next token from Pos: a word, a quoted run with its quotes, or one
// other character; empty at the end of the text.
std::u16string GetNextSQLToken(std::u16string_view Text, int32_t& Pos);

}  // namespace qrv
