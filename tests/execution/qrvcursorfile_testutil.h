// Support of the cursor stream and import/export tests: tables of any
// columns in a fresh Vostrel database of either character set, cursors
// over them as the cursor factory hands them out, rows written and read
// back as texts, and the known bytes of tests/data/import_export_known.txt
// (tests/data/gen_import_export.py).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/qrvcursorrow.h"
#include "execution/qrvimportexport.h"
#include "execution/qrvindexedcursor.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvstream.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvvalue.h"
#include "tests/helpers/qrvhexstream.h"
#include "tests/helpers/qrvhextest.h"
#include "tests/helpers/qrvtestdata.h"
#include "tests/helpers/qrvtempdir.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::test {

// A value of a test row: text for SetAsString, or NULL.
using Cell = std::optional<std::u16string>;
using TextRow = std::vector<Cell>;

inline std::string U8(std::u16string_view S) { return platform::Utf16ToUtf8(S); }

inline std::vector<uint8_t> Known(const std::string& Name, int32_t CharSet) {
  static const auto Records = ReadHexRecordMap(DataPath("import_export_known.txt"));
  const auto It = Records.find({Name, CharSet});
  EXPECT_NE(It, Records.end()) << Name << " " << CharSet;
  return It == Records.end() ? std::vector<uint8_t>() : FromHex(It->second);
}

// Shows rows in failure messages.
inline std::string Show(const std::vector<TextRow>& Rows) {
  std::string Out;
  for (const TextRow& Row : Rows) {
    Out += "\n  (";
    for (size_t I = 0; I < Row.size(); ++I) Out += (I ? ", " : "") + (Row[I] ? "'" + U8(*Row[I]) + "'" : "NULL");
    Out += ")";
  }
  return Out;
}

class CursorFileTest : public TempDirTest {
 public:
  void SetUp() override {
    TempDirTest::SetUp();
    Start(csUnicode);
  }
  void TearDown() override {
    Stop();
    TempDirTest::TearDown();
  }
  // A fresh database of CharacterSet (in a folder of its own).
  void Start(int32_t CharacterSet) {
    Stop();
    StorageFixtureOptions Options;
    Options.CharacterSet = CharacterSet;
    F = std::make_unique<StorageFixture>(Path("db" + std::to_string(++Databases)), Options);
  }
  void Stop() {
    Cursors.clear();
    if (F) CloseTables(*F);
    F.reset();
  }
  int32_t CharSet() const { return F->Session().CharacterSet(); }

  TQRVBaseTable* Table(const TableSpec& Spec) { return CreateTable(*F, Spec); }
  // A cursor as OpenCursor makes it: indexed on the primary key (or the
  // first index) when Indexed and the table has one, else in physical
  // order; the table's visible columns mapped.
  TQRVLocalCursor& Open(TQRVBaseTable* T, bool Indexed = false, bool ReadOnly = false,
                        const std::u16string& Name = u"T") {
    TQRVCursor* C = CreateLocalTableCursor(OpenTable(*F, *T), Name, ReadOnly, false, Indexed);
    Cursors.emplace_back(static_cast<TQRVLocalCursor*>(C));
    return *Cursors.back();
  }
  // Inserts rows through the cursor: cell I goes to visible column I.
  static void Add(TQRVLocalCursor& C, const std::vector<TextRow>& Rows) {
    auto Row = C.CreateRow(false);
    for (const TextRow& Cells : Rows) {
      C.InitializeRow(*Row);
      for (size_t I = 0; I < Cells.size(); ++I) {
        TQRVValue* V = Value(C, *Row, static_cast<int32_t>(I));
        if (Cells[I])
          V->SetAsString(*Cells[I]);
        else
          V->SetNull(true);
      }
      C.Insert(*Row);
    }
  }
  // The row value of visible column I.
  static TQRVValue* Value(TQRVCursor& C, TQRVCursorRow& Row, int32_t I) {
    return Row.Values().Items(C.CursorColumns().GetCursorColumn(I)->SourceColumn()->Position());
  }
  // The live rows the cursor shows, visible columns as texts.
  static std::vector<TextRow> Rows(TQRVLocalCursor& C) {
    std::vector<TextRow> Result;
    auto Row = C.CreateRow(true);
    for (C.First(); !C.EoF(); C.Next()) {
      C.GetCurrentRow(*Row, false);
      if (Row->Status() != 0) continue;
      TextRow Cells;
      for (int32_t I = 0; I < C.CursorColumns().Count(); ++I) {
        TQRVValue* V = Value(C, *Row, I);
        Cells.push_back(V->Null() ? Cell() : Cell(V->AsString()));
      }
      Result.push_back(std::move(Cells));
    }
    return Result;
  }

  // A file of the test's folder as a file stream.
  std::unique_ptr<TQRVFileStream> NewFile(const std::string& Name) {
    return F->Files()->CreateFile(Path(Name), false, false, false);
  }
  std::unique_ptr<TQRVFileStream> FileWith(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    WriteBytes(Name, Bytes);
    return F->Files()->OpenFile(Path(Name), false, true, false);
  }

  // The error an action raises; fails the test when it raises none.
  template <class Action>
  static EQRVException Failure(Action&& Do) {
    try {
      Do();
    } catch (const EQRVException& E) {
      return E;
    }
    ADD_FAILURE() << "no error";
    return EQRVException(0, u"");
  }

  std::unique_ptr<StorageFixture> F;
  std::vector<std::unique_ptr<TQRVLocalCursor>> Cursors;
  int32_t Databases = 0;
};

// Export and import with the defaults of the IMPORT and EXPORT
// statements, overridable one by one.
struct FileOptions {
  std::vector<std::u16string> Columns;
  int32_t Format = ifDelimited;
  int32_t Encoding = ieDefault;
  char16_t Delimiter = u',';
  char16_t Quote = u'"';
  std::u16string DateFormat = u"yyyy-mm-dd";
  std::u16string TimeFormat = u"hh:mm:ss.zzz";
  std::u16string AM = u"AM";
  std::u16string PM = u"PM";
  char16_t Decimal = u'.';
  std::u16string True = u"TRUE";
  std::u16string False = u"FALSE";
  bool Headers = true;
  int32_t MaxRows = -1;

  bool Export(TQRVLocalCursor& C, TQRVStream& S) const {
    return C.ExportTo(S, Columns, Format, Encoding, Delimiter, Quote, DateFormat, TimeFormat, AM, PM, Decimal, True,
                      False, Headers, MaxRows);
  }
  bool Import(TQRVLocalCursor& C, TQRVStream& S) const {
    return C.ImportFrom(S, Columns, Format, Encoding, Delimiter, Quote, DateFormat, TimeFormat, AM, PM, Decimal,
                        True, False, Headers, MaxRows);
  }
};

// Bytes of a text: Windows-1252 or UTF-16LE (without a mark).
inline std::vector<uint8_t> TextBytes(std::u16string_view Text, int32_t CharSet) {
  const std::string Bytes = CharSet == csUnicode ? Utf16ToLEBytes(Text) : platform::Utf16ToCodePage(Text, 0);
  return {Bytes.begin(), Bytes.end()};
}

}  // namespace qrv::test
