// Damaged row, BLOB and published-updates files: whatever the bytes on
// disk, opening, reading every row with its large object, walking the
// published log, verifying and inserting either work or raise an engine
// error; none of them crashes, hangs or reads outside its buffers.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "helpers/qrvdamage.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowfile.h"
#include "storage/rowfile_test_util.h"

namespace qrv {
namespace {

using test::DamageBytes;
using test::TRowTable;
using test::TRowTableSetup;

TRowTableSetup DamageTable(int32_t CharacterSet = csAnsi) {
  TRowTableSetup Setup;
  Setup.CharacterSet = CharacterSet;
  Setup.Columns = {test::IntegerColumn(u"Qty", false, 0, 1), test::VarCharColumn(u"Name", 10),
                   test::BlobColumn(u"Doc")};
  // Small blocks: most values take a chain of several.
  Setup.BlobBlockSize = 128;
  Setup.PublishBlockSize = 128;
  return Setup;
}

std::string Pattern(size_t Size, int Salt) {
  std::string S(Size, '\0');
  for (size_t I = 0; I < Size; ++I) S[I] = static_cast<char>((I * 13 + static_cast<size_t>(Salt)) % 251);
  return S;
}

// Twelve rows with values of 0 to 1,100 bytes, rows 3 and 7 deleted (a
// free list of two), and three entries in the published log.
void Populate(TRowTable& T) {
  T.Create();
  for (int I = 1; I <= 12; ++I)
    T.Insert(I * 10, u"N" + std::u16string(1, static_cast<char16_t>(u'a' + I)), Pattern(static_cast<size_t>(I * 100 - 100), I));
  T.Delete(3);
  T.Delete(7);
  for (int I = 0; I < 3; ++I) {
    TQRVMemoryStream Entry(csAnsi);
    const std::string Bytes = Pattern(static_cast<size_t>(50 + 200 * I), I);
    Entry.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    T.Published().WriteStream(Entry);
  }
  T.Flush();
}

void CloseAll(TRowTable& T) {
  for (TQRVTableFileManager* F : T.Files()) {
    try {
      F->Close();
    } catch (const EQRVException&) {
    }
  }
}

struct TFileImages {
  std::vector<std::u16string> Names;
  std::vector<DamageBytes> Bytes;
};

TFileImages Snapshot(TRowTable& T) {
  TFileImages Images;
  for (TQRVTableFileManager* F : T.Files()) {
    Images.Names.push_back(F->FullFileName());
    Images.Bytes.push_back(T.FileBytes(*F));
  }
  return Images;
}

void Restore(TRowTable& T, const TFileImages& Images) {
  for (size_t I = 0; I < Images.Names.size(); ++I) test::WriteWholeFile(*T.Owner->Files, Images.Names[I], Images.Bytes[I]);
}

// Everything a reader of these files does, each step on its own: an
// engine error ends that step only. Anything else fails the test.
void Exercise(TRowTable& T) {
  auto& Step = test::DamagedStep;
  bool Opened = true;
  for (TQRVTableFileManager* F : T.Files()) Opened = Step([&] { F->Open(); }) && Opened;
  if (!Opened) {
    CloseAll(T);
    return;
  }
  const int32_t Last = T.Rows().LastNumber();
  for (int32_t N = 1; N <= std::min(Last, 64); ++N) Step([&] { T.ReadRow(N); });
  // The log walk must move on with every entry.
  int32_t Block = 1;
  for (int32_t Guard = 0; Block <= T.Published().LastNumber(); ++Guard) {
    ASSERT_LT(Guard, 10000) << "the published log walk does not end";
    const int32_t Before = Block;
    TQRVMemoryStream Entry(csAnsi);
    if (!Step([&] { T.Published().ReadStream(Block, Entry); })) break;
    ASSERT_GT(Block, Before) << "the published log walk stands still";
  }
  for (TQRVTableFileManager* F : T.Files()) {
    bool Found = false;
    Step([&] { F->Verify(Found, false); });
  }
  Step([&] { T.Insert(99, u"New", Pattern(300, 9)); });
  Step([&] { T.Flush(); });
  CloseAll(T);
}

class RobustRowFilesTest : public test::TempDirTest {};

// Row file header fields (common header: UpdateCounter at 41,
// NextFreeNumber 45, NextNumber 49, Writing 53) set out of range, and cuts
// of the file. Steps in turn: open, read every row the header counts (at
// most 20), two inserts; the
// first refusal is the answer ("" when all worked).
TEST_F(RobustRowFilesTest, DamagedRowFileHeaderFieldsAreRefusedWithTheirCodes) {
  const std::u16string Corrupt = u"The table T is corrupt (";
  struct TCase {
    const char* Name;
    std::function<void(DamageBytes&, int32_t Available, int32_t RowSize)> Damage;
    const char* Step;
    int32_t Code;
    std::u16string Message;
  };
  const std::vector<TCase> Cases = {
      {"next number 0", [](DamageBytes& B, int32_t, int32_t) { test::PutLE32(B, 49, 0); }, "insert", 601,
       Corrupt + u"Invalid row number specified for retrieval from cache)"},
      {"next number negative", [](DamageBytes& B, int32_t, int32_t) { test::PutLE32(B, 49, -5); }, "insert", 601,
       Corrupt + u"Invalid row number specified for retrieval from cache)"},
      {"next number past the end", [](DamageBytes& B, int32_t, int32_t) { test::PutLE32(B, 49, 15); }, "read", 601,
       Corrupt + u"Error reading rows into cache - Size: 17056 Offset: 17056 Requested: 56 Actual: 0)"},
      {"next number at the maximum", [](DamageBytes& B, int32_t, int32_t) { test::PutLE32(B, 49, INT32_MAX); },
       "read", 601, u""},
      {"free list head is a live row", [](DamageBytes& B, int32_t, int32_t) { test::PutLE32(B, 45, 1); }, "insert",
       601, Corrupt + u"Invalid next free row pointer (1))"},
      {"free list head negative", [](DamageBytes& B, int32_t, int32_t) { test::PutLE32(B, 45, -1); }, "insert", 601,
       Corrupt + u"Invalid row number specified for retrieval from cache)"},
      {"free list head past the end", [](DamageBytes& B, int32_t, int32_t) { test::PutLE32(B, 45, INT32_MAX); },
       "insert", 601, Corrupt + u"Invalid row number specified for retrieval from cache)"},
      {"free list looping onto its head",
       [](DamageBytes& B, int32_t Available, int32_t RowSize) {
         // Row 7 heads the list; its link points at itself.
         test::PutLE32(B, static_cast<size_t>(Available + 6 * RowSize), 7);
       },
       "insert", 601, Corrupt + u"Invalid next free row pointer (7))"},
      {"write interrupted", [](DamageBytes& B, int32_t, int32_t) { B[53] = 1; }, "open", 100,
       u"There is an error in the metadata for the table T (A write operation did not complete and a repair is "
       u"required: run REPAIR TABLE \"T\")"},
      {"structure checksum", [](DamageBytes& B, int32_t, int32_t) { B[0] ^= 0x5A; }, "open", 100,
       u"There is an error in the metadata for the table T (The internal structure does not match the structure in "
       u"the catalog)"},
      {"signature", [](DamageBytes& B, int32_t, int32_t) { B[4] ^= 0x01; }, "open", 100,
       u"There is an error in the metadata for the table T (The signature does not match the default or current "
       u"engine signature)"},
      {"character set", [](DamageBytes& B, int32_t, int32_t) { test::PutLE32(B, 20, 7); }, "open", 100,
       u"There is an error in the metadata for the table T (The character set does not match the character set in "
       u"use by the engine)"},
      {"cut inside the header", [](DamageBytes& B, int32_t, int32_t) { B.resize(40); }, "open", 601,
       Corrupt + u"Error reading header from disk)"},
      {"cut inside row 5",
       [](DamageBytes& B, int32_t Available, int32_t RowSize) {
         B.resize(static_cast<size_t>(Available + 4 * RowSize + RowSize / 2));
       },
       "read", 601, u""},
  };
  TRowTable T(DamageTable(), Native("files"));
  Populate(T);
  CloseAll(T);
  const TFileImages Clean = Snapshot(T);
  const int32_t Available = T.Rows().AvailableHeaderSize();
  const int32_t RowSize = T.Rows().BufferSize();
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Restore(T, Clean);
    DamageBytes Bytes = Clean.Bytes[0];
    C.Damage(Bytes, Available, RowSize);
    test::WriteWholeFile(*T.Owner->Files, Clean.Names[0], Bytes);
    std::string Step = "open";
    try {
      T.Open();
      Step = "read";
      for (int32_t N = 1; N <= std::min(T.Rows().LastNumber(), 20); ++N) T.ReadRow(N);
      Step = "insert";
      T.Insert(1, u"a");
      T.Insert(2, u"b");
      ADD_FAILURE() << "all steps worked";
    } catch (const EQRVException& E) {
      EXPECT_EQ(Step, C.Step);
      EXPECT_EQ(E.ErrorCode(), C.Code) << test::Utf8(E.ErrorMsg());
      if (!C.Message.empty()) {
        EXPECT_EQ(test::Utf8(E.ErrorMsg()), test::Utf8(C.Message));
      }
    }
    CloseAll(T);
  }
}

// Verification walks every buffer the header counts; a damaged count
// reports or refuses, and never sizes the walk's bookkeeping.
TEST_F(RobustRowFilesTest, VerifyingDamagedCountsAllocatesNothingFromThem) {
  TRowTable T(DamageTable(), Native("files"));
  Populate(T);
  CloseAll(T);
  const TFileImages Clean = Snapshot(T);
  for (size_t Which = 0; Which < Clean.Names.size(); ++Which) {
    for (const int32_t NextNumber : {-2, -100000, INT32_MIN + 1, INT32_MAX}) {
      SCOPED_TRACE("file " + std::to_string(Which) + " next number " + std::to_string(NextNumber));
      Restore(T, Clean);
      DamageBytes Bytes = Clean.Bytes[Which];
      test::PutLE32(Bytes, 49, NextNumber);
      test::WriteWholeFile(*T.Owner->Files, Clean.Names[Which], Bytes);
      T.Open();
      TQRVTableFileManager& File = *T.Files()[Which];
      bool Found = false;
      try {
        File.VerifyBuffers(Found, false);
      } catch (const EQRVException& E) {
        EXPECT_EQ(E.ErrorCode(), 601) << test::Utf8(E.ErrorMsg());
        Found = true;
      }
      EXPECT_TRUE(Found || NextNumber < 0) << "a count past the file went unnoticed";
      bool StructureFound = false;
      EXPECT_TRUE(File.VerifyStructure(StructureFound, false));
      EXPECT_TRUE(StructureFound);
      CloseAll(T);
    }
  }
}

// The published log is read entry after entry from block 1 on; a chain
// that links back into an earlier entry must not send the reader round the
// same entries for ever.
TEST_F(RobustRowFilesTest, APublishedLogChainLinkedBackwardsEndsTheWalk) {
  TRowTable T(DamageTable(), Native("files"));
  Populate(T);
  CloseAll(T);
  const TFileImages Clean = Snapshot(T);
  DamageBytes Bytes = Clean.Bytes[2];
  // Entries of 50, 250 and 450 bytes in 128-byte blocks; block 7, in the
  // last entry's chain, continues in block 3 of the middle one.
  const int32_t Available = T.Published().AvailableHeaderSize();
  const int32_t BlockSize = T.Published().BufferSize();
  test::PutLE32(Bytes, static_cast<size_t>(Available + 6 * BlockSize), 3);
  test::WriteWholeFile(*T.Owner->Files, Clean.Names[2], Bytes);
  T.Open();
  int32_t Block = 1;
  int32_t Entries = 0;
  try {
    while (Block <= T.Published().LastNumber()) {
      ASSERT_LT(++Entries, 10) << "the walk does not end";
      TQRVMemoryStream Entry(csAnsi);
      T.Published().ReadStream(Block, Entry);
    }
    ADD_FAILURE() << "the damaged chain was read";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 601);
    EXPECT_EQ(test::Utf8(E.ErrorMsg()), "The table T is corrupt (Invalid next published updates log block pointer (3))");
  }
  EXPECT_EQ(Entries, 3);
  CloseAll(T);
}

// Rows of both character sets: text columns are read in the set's units.
TEST_F(RobustRowFilesTest, RandomDamageIsReadOrRefusedWithAnEngineError) {
  for (const int32_t CharacterSet : {csAnsi, csUnicode}) {
    const uint32_t Seed = 20261213u + static_cast<uint32_t>(CharacterSet);
    TRowTable T(DamageTable(CharacterSet), Native("files" + std::to_string(CharacterSet)));
    Populate(T);
    CloseAll(T);
    const TFileImages Clean = Snapshot(T);
    std::mt19937 Rng(Seed);
    const int32_t Rounds = test::DamageRounds(300, 20000);
    for (int32_t Round = 0; Round < Rounds; ++Round) {
      const size_t Which = Rng() % Clean.Bytes.size();
      TQRVTableFileManager& File = *T.Files()[Which];
      DamageBytes Bytes = Clean.Bytes[Which];
      const std::string What = test::DamageOnce(Bytes, Rng, static_cast<size_t>(File.ActualHeaderSize()),
                                                static_cast<size_t>(File.AvailableHeaderSize()),
                                                static_cast<size_t>(File.BufferSize()));
      SCOPED_TRACE("character set " + std::to_string(CharacterSet) + " seed " + std::to_string(Seed) + " round " +
                   std::to_string(Round) + " file " + std::to_string(Which) + ": " + What);
      Restore(T, Clean);
      test::WriteWholeFile(*T.Owner->Files, Clean.Names[Which], Bytes);
      Exercise(T);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace qrv
