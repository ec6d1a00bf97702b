/*
 * Cuts text into the words a text index stores and drops stop words. OrderFor sorts the stop-word
 * list once per collation into a permutation, kept in a mutex-guarded map and remembered per
 * thread as the last one used. IsStopWord binary-searches the list through that permutation.
 * ExtractNextWord sorts characters into separators, letters and dropped characters, and throws
 * away candidates that are too short or are stop words. It keeps trying until a word survives or
 * the text runs out.
 */
#include "foundation/qrvtextwords.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <numeric>
#include <unordered_map>

#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

// StopWordOrder holds indexes as uint8_t, so this list can grow to at most 256 entries without
// changing that type.
constexpr std::array<std::u16string_view, 144> StopWords = {
    u"ABOUT",     u"ABOVE",      u"AFAIK",     u"ALL",         u"ALONG",      u"ALSO",      u"ALTHOUGH",
    u"AND",       u"ARE",        u"ARENT",     u"BECAUSE",     u"BEEN",       u"BTW",       u"BUT",
    u"CAN",       u"CANNOT",     u"CANT",      u"COULD",       u"COULDNT",    u"DID",       u"DIDNT",
    u"DOES",      u"DOESNT",     u"DUH",       u"EITHER",      u"ETC",        u"EVEN",      u"EVER",
    u"FOR",       u"FROM",       u"FURTHERMORE", u"FYI",       u"GET",        u"GETS",      u"GOT",
    u"GOTTEN",    u"HAD",        u"HADNT",     u"HARDLY",      u"HAS",        u"HASNT",     u"HAVING",
    u"HENCE",     u"HER",        u"HERE",      u"HEREBY",      u"HEREIN",     u"HEREOF",    u"HEREON",
    u"HERETO",    u"HEREWITH",   u"HERS",      u"HIM",         u"HIS",        u"HOW",       u"HOWEVER",
    u"IMHO",      u"IMO",        u"INTO",      u"ISNT",        u"ITS",        u"LOL",       u"MINE",
    u"NOR",       u"NOT",        u"ONTO",      u"OTHER",       u"OTOH",       u"OUR",       u"OURS",
    u"OUT",       u"OVER",       u"REALLY",    u"ROTFL",       u"SAID",       u"SAME",      u"SHE",
    u"SHOULD",    u"SHOULDNT",   u"SINCE",     u"SOMEWHAT",    u"SUCH",       u"THAN",      u"THAT",
    u"THATLL",    u"THATS",      u"THE",       u"THEIR",       u"THEIRS",     u"THEM",      u"THEN",
    u"THERE",     u"THEREBY",    u"THEREFORE", u"THEREFROM",   u"THEREIN",    u"THEREOF",   u"THEREON",
    u"THERETO",   u"THEREWITH",  u"THESE",     u"THEY",        u"THEYLL",     u"THEYRE",    u"THIS",
    u"THOSE",     u"THROUGH",    u"THROUGHOUT", u"THUS",       u"TIA",        u"TOO",       u"UNDER",
    u"UNTIL",     u"UNTO",       u"UPON",      u"VERY",        u"WAS",        u"WASNT",     u"WERE",
    u"WERENT",    u"WHAT",       u"WHEN",      u"WHERE",       u"WHEREBY",    u"WHEREIN",   u"WHETHER",
    u"WHICH",     u"WHILE",      u"WHO",       u"WHOM",        u"WHOS",       u"WHOSE",     u"WHY",
    u"WITH",      u"WITHIN",     u"WITHOUT",   u"WONT",        u"WOULD",      u"WOULDNT",   u"YOU",
    u"YOULL",     u"YOUR",       u"YOURE",     u"YOURS"};

// Indexes into StopWords in ascending order under one collation. Most
// collations keep the list's own order, but some sort a letter or a pair
// of letters elsewhere (Lithuanian "Y" next to "I", traditional Spanish
// "LL" after "L"), and the binary search needs the collation's order.
using StopWordOrder = std::array<uint8_t, StopWords.size()>;

// Builds the permutation at most once per collation: iota lays out 0..143, then a stable sort by
// collated comparison.
const StopWordOrder& OrderFor(uint32_t Collation) {
  // Each thread keeps the order it used last: a text is cut under one
  // collation, so the shared table is rarely consulted.
  thread_local uint32_t LastCollation = 0;
  // Last may be read without the lock because each order lives in its own heap block that is never
  // erased. A rehash of the map moves the unique_ptr but not the array it points to.
  thread_local const StopWordOrder* Last = nullptr;
  // Last starts null, so the 0 in LastCollation cannot give a false hit for collation 0.
  if (Last != nullptr && LastCollation == Collation) return *Last;
  static std::mutex Lock;
  static std::unordered_map<uint32_t, std::unique_ptr<const StopWordOrder>> Orders;
  std::lock_guard<std::mutex> Guard(Lock);
  // operator[] inserts an empty slot the first time a collation is asked for, which the check
  // below fills.
  std::unique_ptr<const StopWordOrder>& Slot = Orders[Collation];
  if (!Slot) {
    auto Order = std::make_unique<StopWordOrder>();
    std::iota(Order->begin(), Order->end(), uint8_t{0});
    // Stable, so words the collation finds equal keep their list order and the permutation is the
    // same on every build.
    std::stable_sort(Order->begin(), Order->end(), [Collation](uint8_t A, uint8_t B) {
      return CompareTextCollated(Collation, StopWords[A], StopWords[B]) < 0;
    });
    Slot = std::move(Order);
  }
  LastCollation = Collation;
  Last = Slot.get();
  return *Last;
}

}  // namespace

// The list in its own order, not in any collation's order.
std::span<const std::u16string_view> TextIndexStopWords() { return StopWords; }

bool IsStopWord(uint32_t Collation, std::u16string_view Word) {
  const StopWordOrder& Order = OrderFor(Collation);
  // Searches positions in Order rather than in StopWords itself; Mid is at most 143, so Lo + Hi
  // cannot overflow.
  int32_t Lo = 0, Hi = static_cast<int32_t>(StopWords.size()) - 1;
  while (Lo <= Hi) {
    const int32_t Mid = (Lo + Hi) / 2;
    // The stop word is the left operand: a negative result means it sorts before Word, so the
    // search moves right.
    const int32_t C = CompareTextCollated(Collation, StopWords[Order[Mid]], Word);
    if (C == 0) return true;
    if (C < 0)
      Lo = Mid + 1;
    else
      Hi = Mid - 1;
  }
  return false;
}

void ExtractNextWord(uint32_t Collation, std::u16string_view Text, int32_t& Position, std::u16string& Word,
                     bool AllowWildcards) {
  // Cleared first, so a Position already past the end returns an empty Word.
  Word.clear();
  if (Position < 1) Position = 1;
  const int32_t Length = static_cast<int32_t>(Text.size());
  // The word is built in place; a discarded candidate leaves it empty.
  while (Word.empty() && Position <= Length) {
    bool Wildcard = false;
    int32_t Spanned = 0;  // characters of the word in the text, dropped ones included
    while (Position <= Length) {
      const char16_t C = Text[Position - 1];
      // Advanced before the character is classified, so after a break Position already points past
      // the separator.
      ++Position;
      if (AllowWildcards && C == u'*') {
        Word += C;
        Wildcard = true;
      } else if (SeparatorChars().CharInSet(C)) {
        break;
      } else if (LetterChars().CharInSet(C)) {
        Word += C;
      }
      // Dropped characters and "*" count toward Spanned; the separator that ends the word does
      // not.
      ++Spanned;
    }
    // A wildcard word skips both the length rule and the stop-word check.
    if (Wildcard) return;
    // For example, "ab12" gives "ab" with Spanned 4 > 3 and is kept, while a plain "ab" spans only
    // 2 and is dropped.
    const bool LongEnough = static_cast<int32_t>(Word.size()) >= MinTextIndexWordLength ||
                            Spanned > MinTextIndexWordLength;
    if (Word.empty() || !LongEnough || IsStopWord(Collation, Word)) Word.clear();
  }
}

}  // namespace qrv
