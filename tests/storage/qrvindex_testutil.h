// Shared by the index page and index file tests: a column list with
// indexes over it, an index manager that takes its table facts from them,
// and small helpers to fill and read pages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "sql/qrvcontained.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexpage.h"
#include "storage/qrvtablefile_testowner.h"
#include "helpers/qrvhextest.h"

namespace qrv::test {

// An index list over a column list of the test's own.
class TTestIndexes : public TQRVIndexes {
 public:
  TTestIndexes(TQRVColumns& Columns) : TQRVIndexes(nullptr, nullptr), FColumns(&Columns) {
    SetCatalogCharacterSet(Columns.CatalogCharacterSet());
  }
  TQRVColumns* GetColumns() const override { return FColumns; }

 private:
  TQRVColumns* FColumns;
};

// Table facts from the test: the indexes, the page size, the character
// set, the system flag; progress answers from a counter.
class TTestIndexManager : public TQRVIndexManager {
 public:
  TTestIndexManager(TQRVTableFileOwner* Owner, TQRVIndexes& Indexes, int32_t PageSize, int32_t CharSet)
      : TQRVIndexManager(Owner), FIndexes(&Indexes), FPageSize(PageSize), FCharSet(CharSet) {}

  TQRVIndexes* GetIndexes() override { return FIndexes; }
  int32_t GetIndexPageSize() override { return FPageSize; }
  int32_t GetMaxIndexBufferSize() override { return 65536; }
  bool GetSystemTable() override { return SystemTable; }
  int32_t GetKeyCharacterSet() override { return FCharSet; }

  void SetPageSize(int32_t Value) { FPageSize = Value; }

  bool SystemTable = false;

 private:
  TQRVIndexes* FIndexes;
  int32_t FPageSize;
  int32_t FCharSet;
};

// Columns (IDs 1, 2, …) and indexes over them.
class TIndexSchema {
 public:
  TIndexSchema(int32_t CharSet, std::initializer_list<ColumnSpec> Specs) : CharSet(CharSet) {
    Columns = Create<TQRVColumns>(nullptr, nullptr);
    Columns->SetCatalogCharacterSet(CharSet);
    for (const ColumnSpec& Spec : Specs) {
      TQRVColumn* Column = AddColumn(*Columns, Spec);
      Column->SetID(Columns->Count());
    }
    Columns->Validate();
    Indexes = Create<TTestIndexes>(*Columns);
  }

  // An index over the columns at Positions; Descending per position.
  TQRVIndex* AddIndex(std::u16string_view Name, int32_t IndexType, std::initializer_list<int32_t> Positions,
                      std::initializer_list<int32_t> Collations = {}, std::initializer_list<bool> Descending = {}) {
    std::unique_ptr<TQRVConfigObject> Obj = Indexes->GetNewObject();
    auto* Index = static_cast<TQRVIndex*>(Obj.get());
    Index->SetName(Name);
    Index->SetIndexType(IndexType);
    Indexes->Add(std::move(Obj));
    auto Collation = Collations.begin();
    auto Desc = Descending.begin();
    for (int32_t Position : Positions) {
      std::unique_ptr<TQRVConfigObject> KeyObj = Index->IndexColumns().GetNewObject();
      auto* Key = static_cast<TQRVIndexColumn*>(KeyObj.get());
      Index->IndexColumns().Add(std::move(KeyObj));
      Key->SetSourceColumn(Columns->GetColumn(Position));
      if (Collation != Collations.end()) Key->SetCollation(*Collation++);
      if (Desc != Descending.end()) Key->SetDescending(*Desc++);
    }
    Index->Validate();
    return Index;
  }

  int32_t CharSet;
  std::unique_ptr<TQRVColumns> Columns;
  std::unique_ptr<TTestIndexes> Indexes;
};

// Search or insert values of an index, filled from integers (NULL for
// NullValue) or texts.
inline constexpr int64_t NullValue = INT64_MIN;

inline std::unique_ptr<TQRVContainedIndexKeyValues> KeyOf(TQRVIndex& Index, int32_t CharSet,
                                                          std::initializer_list<int64_t> Values, int32_t RowID = 0) {
  auto Key = Create<TQRVContainedIndexKeyValues>(CharSet, Index);
  int32_t I = 0;
  for (int64_t V : Values) {
    TQRVValue* Item = Key->Items(I++);
    if (V == NullValue)
      Item->SetNull(true);
    else
      Item->SetAsLargeInt(V);
  }
  Key->SetCount(I);
  Key->SetRowID(RowID);
  return Key;
}

inline std::unique_ptr<TQRVContainedIndexKeyValues> TextKeyOf(TQRVIndex& Index, int32_t CharSet,
                                                              std::u16string_view Text, int32_t RowID = 0) {
  auto Key = Create<TQRVContainedIndexKeyValues>(CharSet, Index);
  Key->Items(0)->SetAsString(Text);
  Key->SetCount(1);
  Key->SetRowID(RowID);
  return Key;
}

// The used bytes of a page.
inline std::string PageHex(TQRVIndexPage& Page) {
  TQRVMemoryStream& S = Page.BufferStream();
  S.SetPosition(0);
  Page.Save(S);
  return ToHex(S.Memory(), static_cast<size_t>(Page.TotalPageSize()));
}

}  // namespace qrv::test
