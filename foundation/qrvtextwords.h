// The built-in word generator of text indexes: cuts a text into the words
// an index stores and a CONTAINS search looks for. Separators end a word,
// letters are kept, every other character (digits, code values above 255)
// is dropped without ending the word; short words and English stop words
// are skipped. In search mode a "*" stands inside or at the end of a word.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qrv {

inline constexpr int32_t MinTextIndexWordLength = 3;

// The 144 stop words, upper-case, in ascending order.
std::span<const std::u16string_view> TextIndexStopWords();

// Binary search of the stop words under the collation, as it stands (a
// case-sensitive collation finds only the upper-case spelling).
bool IsStopWord(uint32_t Collation, std::u16string_view Word);

// Word gets the next word of Text from the 1-based Position on, in the
// case it has in the text, and Position moves past the word and the
// separator that ended it. Word is empty when the text is exhausted.
// A word must have at least three letters, or span at least four
// characters of the text ("R2D2" gives "RD", "x1y" nothing). With
// AllowWildcards a "*" is part of the word, and such a word is returned
// whatever its length.
void ExtractNextWord(uint32_t Collation, std::u16string_view Text, int32_t& Position, std::u16string& Word,
                     bool AllowWildcards);

}  // namespace qrv
