// Helpers of the index and constraint tests: key columns and indexes set
// up the way DDL execution builds them, hand-made search tokens, and a
// table's constraint list where the table definition does not give one.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "sql/qrvexpr.h"
#include "table_test_util.h"

namespace qrv::test {

struct KeySpec {
  TQRVColumn* Column;
  bool Descending = false;
};

// A new index of Table with its key columns, typed before the keys join
// so that they take the kind's collation; not yet added.
inline std::unique_ptr<TQRVConfigObject> MakeIndex(TQRVVirtualTable& Table, std::u16string_view Name,
                                                   int32_t IndexType, std::initializer_list<KeySpec> Keys) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Indexes().GetNewObject();
  auto* Index = static_cast<TQRVIndex*>(Obj.get());
  Index->SetName(Name);
  Index->SetIndexType(IndexType);
  for (const KeySpec& Key : Keys) {
    std::unique_ptr<TQRVConfigObject> KeyObj = Index->IndexColumns().GetNewObject();
    auto* Column = static_cast<TQRVIndexColumn*>(KeyObj.get());
    Column->SetSourceColumn(Key.Column);
    Column->SetDescending(Key.Descending);
    Index->IndexColumns().Add(std::move(KeyObj));
  }
  return Obj;
}

// The same, added to the table's indexes (so validated).
inline TQRVIndex* NewIndex(TQRVVirtualTable& Table, std::u16string_view Name, int32_t IndexType,
                           std::initializer_list<KeySpec> Keys) {
  return static_cast<TQRVIndex*>(Table.Indexes().Add(MakeIndex(Table, Name, IndexType, Keys)));
}

// A new constraint of Table with its key columns; not yet added.
inline std::unique_ptr<TQRVConfigObject> MakeConstraint(TQRVBaseTable& Table, std::u16string_view Name,
                                                        int32_t ConstraintType,
                                                        std::initializer_list<TQRVColumn*> Columns) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Constraints().GetNewObject();
  auto* Constraint = static_cast<TQRVConstraint*>(Obj.get());
  Constraint->SetName(Name);
  Constraint->SetConstraintType(ConstraintType);
  for (TQRVColumn* Column : Columns) {
    std::unique_ptr<TQRVConfigObject> Part = Constraint->ConstraintColumns()->GetNewObject();
    static_cast<TQRVConstraintColumn*>(Part.get())->SetColumn(Column);
    Constraint->ConstraintColumns()->Add(std::move(Part));
  }
  return Obj;
}

inline TQRVConstraint* NewConstraint(TQRVBaseTable& Table, std::u16string_view Name, int32_t ConstraintType,
                                     std::initializer_list<TQRVColumn*> Columns) {
  return static_cast<TQRVConstraint*>(Table.Constraints().Add(MakeConstraint(Table, Name, ConstraintType, Columns)));
}

// A foreign key of Table on Columns referencing Key (of Target) on
// TargetColumns, registered with the key the way DDL execution does.
inline TQRVConstraint* NewForeignKey(TQRVBaseTable& Table, std::u16string_view Name,
                                     std::initializer_list<TQRVColumn*> Columns, TQRVBaseTable& Target,
                                     TQRVConstraint& Key, std::initializer_list<TQRVColumn*> TargetColumns,
                                     int32_t UpdateAction = raNoAction, int32_t DeleteAction = raNoAction) {
  std::unique_ptr<TQRVConfigObject> Obj = MakeConstraint(Table, Name, ctForeignKey, Columns);
  auto* Foreign = static_cast<TQRVConstraint*>(Obj.get());
  Foreign->SetTargetTable(&Target);
  Foreign->SetTargetTableConstraint(&Key);
  for (TQRVColumn* Column : TargetColumns) {
    std::unique_ptr<TQRVConfigObject> Part = Foreign->TargetTableColumns()->GetNewObject();
    static_cast<TQRVTargetTableColumn*>(Part.get())->SetTargetColumn(Column);
    Foreign->TargetTableColumns()->Add(std::move(Part));
  }
  Foreign->SetUpdateAction(UpdateAction);
  Foreign->SetDeleteAction(DeleteAction);
  Table.Constraints().Add(std::move(Obj));
  Key.AddSourceConstraint(&Table, *Foreign);
  return Foreign;
}

// Frees a hand-made token tree.
struct TokenDeleter {
  void operator()(TQRVExprToken* Token) const { FreeTokenTree(Token); }
};
using TokenPtr = std::unique_ptr<TQRVExprToken, TokenDeleter>;

inline TokenPtr ColumnToken(std::u16string_view Name, int32_t Collation = 0, std::u16string_view OriginName = u"") {
  TokenPtr Token(new TQRVExprToken(ttCOLUMNREF, toNONE));
  Token->SetName(Name);
  Token->SetOriginName(OriginName);
  Token->SetCollation(Collation);
  return Token;
}

inline TokenPtr RowValueToken(std::initializer_list<std::u16string_view> Names, int32_t Collation = 0) {
  TokenPtr Token(new TQRVExprToken(ttROWVALUE, toNONE));
  for (std::u16string_view Name : Names) Token->AddArgument(ColumnToken(Name, Collation).release());
  return Token;
}

}  // namespace qrv::test
