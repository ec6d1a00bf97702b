// Damaged cursor streams and import files: mutated copies of good ones
// either load (whole rows only) or are refused with a numbered error; no
// crash, hang or half-loaded stream. Seeded; VANTREL_SOAK=1 runs longer.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/execution/qrvcursorfile_testutil.h"
#include "tests/helpers/qrvsoak.h"

namespace qrv::test {
namespace {

// Src and Dst share this shape: an integer, a string of up to 20 characters, a date, a boolean and
// a character large object, so damage can land in the encoding of each kind of field.
TableSpec RobustCursorFileSpec(const std::u16string& Name) {
  TableSpec Spec;
  Spec.Name = Name;
  Spec.Integer(u"ID");
  Spec.VarChar(u"Name", 20);
  Spec.AddColumn(u"Born", dtDate, 0, 0);
  Spec.AddColumn(u"Ok", dtBoolean, 0, 0);
  Spec.AddColumn(u"Note", dtLargeObject, subCLOB, 0);
  return Spec;
}

// The second row is NULL in every column but ID; the others hold quotes, a line break and markup
// characters, which both the saved stream and the exported files have to carry intact.
const std::vector<TextRow> RobustCursorFileRows = {
    {u"1", u"a\"b", u"2024-02-29", u"TRUE", u"x&y <z>"},
    {u"2", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {u"3", u"line\r\nbreak", u"1999-12-31", u"FALSE", u"'q'"},
};

// Flips, cuts, drops or inserts a few bytes.
std::vector<uint8_t> MutateCursorFileBytes(std::vector<uint8_t> Bytes, std::mt19937& Random) {
  // One to four edits per copy; each position is drawn against the current size, so after a cut
  // (resize to At, e.g. 100 bytes cut at 40 leaves 40) later edits fall inside the shorter copy,
  // and the loop stops once nothing is left.
  const int32_t Edits = 1 + static_cast<int32_t>(Random() % 4);
  for (int32_t E = 0; E < Edits && !Bytes.empty(); ++E) {
    const size_t At = Random() % Bytes.size();
    switch (Random() % 4) {
      case 0: Bytes[At] = static_cast<uint8_t>(Random()); break;
      case 1: Bytes.resize(At); break;
      case 2: Bytes.erase(Bytes.begin() + static_cast<std::ptrdiff_t>(At)); break;
      default: Bytes.insert(Bytes.begin() + static_cast<std::ptrdiff_t>(At), static_cast<uint8_t>(Random())); break;
    }
  }
  return Bytes;
}

class RobustCursorFileTest : public CursorFileTest {};

TEST_F(RobustCursorFileTest, DamagedStreamsLoadWholeRowsOrNothing) {
  TQRVLocalCursor& Source = Open(Table(RobustCursorFileSpec(u"Src")));
  Add(Source, RobustCursorFileRows);
  TQRVMemoryStream Good(-1);
  Source.SaveToStream(Good, false);
  const std::vector<uint8_t> Bytes = StreamBytes(Good);
  TQRVLocalCursor& Target = Open(Table(RobustCursorFileSpec(u"Dst")));
  const uint32_t Seed = 20240229;
  // A fixed seed makes every round repeatable; the failure messages name the seed and round.
  std::mt19937 Random(Seed);
  const int32_t Rounds = SoakOr(300, 20000);
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    const std::vector<uint8_t> Damaged = MutateCursorFileBytes(Bytes, Random);
    try {
      TQRVMemoryStream S(-1);
      LoadBytes(S, Damaged);
      Target.LoadFromStream(S, 0);
    } catch (const EQRVException& E) {
      // A refusal must carry one of these three codes and leave Dst with no rows; any row left
      // behind means the load stopped halfway.
      ASSERT_TRUE(E.ErrorCode() == 1003 || E.ErrorCode() == 401 || E.ErrorCode() == 1011)
          << "seed " << Seed << " round " << Round << ": " << E.what();
      ASSERT_TRUE(Rows(Target).empty()) << "seed " << Seed << " round " << Round;
    }
    // Emptied after every round, loaded or refused, so the next round's empty check only sees what
    // that round wrote.
    Target.Empty(false);
  }
}

TEST_F(RobustCursorFileTest, DamagedFilesImportOrAreRefused) {
  TQRVLocalCursor& Source = Open(Table(RobustCursorFileSpec(u"Src")));
  Add(Source, RobustCursorFileRows);
  TQRVLocalCursor& Target = Open(Table(RobustCursorFileSpec(u"Dst")));
  const uint32_t Seed = 20240301;
  // One generator serves all four format and encoding pairs, so a round's damage depends on every
  // round before it, including earlier pairs.
  std::mt19937 Random(Seed);
  const int32_t Rounds = SoakOr(60, 4000);
  for (int32_t Format : {ifDelimited, ifTagged})
    for (int32_t Encoding : {ieAnsi, ieUnicode}) {
      FileOptions Options;
      Options.Format = Format;
      Options.Encoding = Encoding;
      TQRVMemoryStream Good(-1);
      ASSERT_TRUE(Options.Export(Source, Good));
      const std::vector<uint8_t> Bytes = StreamBytes(Good);
      // The import is not told the encoding the file was written in.
      Options.Encoding = ieDefault;
      for (int32_t Round = 0; Round < Rounds; ++Round) {
        const std::vector<uint8_t> Damaged = MutateCursorFileBytes(Bytes, Random);
        try {
          TQRVMemoryStream S(-1);
          LoadBytes(S, Damaged);
          Options.Import(Target, S);
        } catch (const EQRVException& E) {
          // Every refused import must carry this one code, whatever the format.
          ASSERT_EQ(E.ErrorCode(), 904) << "seed " << Seed << " format " << Format << " round " << Round << ": "
                                        << E.what();
          ASSERT_TRUE(Rows(Target).empty()) << "seed " << Seed << " round " << Round;
        }
        Target.Empty(false);
      }
    }
}

}  // namespace
}  // namespace qrv::test
