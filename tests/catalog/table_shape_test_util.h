// The shape of an information table in one line: the columns after
// "__RowID" ("V40i" VARCHAR(40) ignoring case, "V60" one that keeps case,
// "M" a CLOB, "Mi" a CLOB ignoring case, "B" Boolean, "I" Integer, "BI"
// BigInt, "D2" Decimal scale 2, "DT" Date, "TM" Time, "TS" Timestamp),
// then the one-column indexes in brackets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "foundation/qrvcollate.h"
#include "platform/qrvplatform_text.h"

namespace qrv::test {

inline std::string ShapeTypeCode(TQRVColumn& Column) {
  const bool IgnoreCase = (static_cast<uint32_t>(Column.Collation()) & CollationCaseInsensitive) != 0;
  std::string Code;
  switch (Column.DataType()) {
    case 1:
      Code = "V" + std::to_string(Column.Length()) + (Column.SubType() == 0 ? "" : "?");
      break;
    case 3:
      Code = Column.SubType() == 150 ? "M" : "?";
      break;
    case 4:
      Code = "B";
      break;
    case 6:
      Code = "I";
      break;
    case 7:
      Code = "BI";
      break;
    case 9:
      Code = "D" + std::to_string(Column.Scale());
      break;
    case 10:
      Code = "DT";
      break;
    case 11:
      Code = "TM";
      break;
    case 12:
      Code = "TS";
      break;
    default:
      Code = "?" + std::to_string(Column.DataType());
  }
  return IgnoreCase ? Code + "i" : Code;
}

// The table's shape in the notation above, and whatever breaks the
// conventions (hidden key, index kinds, key columns).
inline std::string DescribeShape(TQRVBaseTable& Table, std::string& Faults) {
  std::string Text;
  TQRVColumns& Columns = Table.Columns();
  if (Columns.Count() == 0 || Columns.GetColumn(0)->Name() != u"__RowID" || Columns.GetColumn(0)->DataType() != 6)
    Faults += " no __RowID first;";
  for (int32_t I = 1; I < Columns.Count(); ++I) {
    if (I > 1) Text += ", ";
    Text += platform::Utf16ToUtf8(Columns.GetColumn(I)->Name()) + " " + ShapeTypeCode(*Columns.GetColumn(I));
  }
  Text += " [";
  bool First = true;
  for (int32_t I = 0; I < Table.Indexes().Count(); ++I) {
    TQRVIndex* Index = Table.Indexes().GetIndex(I);
    if (Index->Hidden()) continue;
    if (Index->IndexType() != itIndex || Index->IndexColumns().Count() != 1 ||
        Index->IndexColumns().GetIndexColumn(0)->SourceColumn()->Name() != Index->Name())
      Faults += " index " + platform::Utf16ToUtf8(Index->Name()) + " is not a plain index on its column;";
    if (!First) Text += " ";
    First = false;
    Text += platform::Utf16ToUtf8(Index->Name());
  }
  return Text + "]";
}

// A table built through dynamic creation from the shape of TableName has
// the columns and indexes Want describes, the common storage settings
// (BLOB block at MinimumBlobBlock), the hidden key on "__RowID" and
// Select for everyone.
inline void CheckShapeBuilds(TQRVConfig& Config, TQRVCatalog& Catalog, std::u16string_view TableName,
                             const std::string& Want, int32_t MinimumBlobBlock) {
  const TQRVConfigObjectsClass Class{TableName};
  TQRVBaseTable Table(&Config, &Catalog);
  Table.SetName(TableName);
  Table.SetTableLoadClass(&Class);
  Table.SetDynamicCreation(true);
  Table.CheckDynamicCreation();  // builds and validates
  ASSERT_TRUE(Table.DynamicallyCreated());
  std::string Faults;
  EXPECT_EQ(DescribeShape(Table, Faults), Want);
  EXPECT_EQ(Faults, "");
  EXPECT_EQ(Table.BlobBlockSize(), MinimumBlobBlock);
  EXPECT_EQ(Table.MaxRowBufferSize(), 4096);
  EXPECT_EQ(Table.MaxIndexBufferSize(), 8192);
  EXPECT_EQ(Table.MaxBlobBufferSize(), 4096);
  EXPECT_EQ(Table.RowsetRowSize() % 8, 0);
  EXPECT_GT(Table.RowsetRowSize(), 17);
  ASSERT_EQ(Table.Constraints().Count(), 1);
  EXPECT_EQ(Table.Constraints().GetConstraint(0)->Name(), u"__PrimaryKey");
  EXPECT_TRUE(Table.Indexes().GetIndex(0)->Hidden());
  EXPECT_EQ(Table.Indexes().GetIndex(0)->IndexType(), itPrimaryKey);
  EXPECT_TRUE(Table.CheckPrivilege(Config.AdminUser(), PrivilegeSelect));
}

}  // namespace qrv::test
