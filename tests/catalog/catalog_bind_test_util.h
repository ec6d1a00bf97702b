// A catalog for the binding, result-table and view tests: the Default
// schema holds
//   T (A Integer, B Integer, C VarChar(20) ignoring case; indexes "ByB"
//      on B, the text index "Words" on C and "PK_T", the primary key on
//      A, in that order)
//   U (D Integer; no key and no index)
// the configuration knows the collations "ANSI" (0) and "DEU" (1031) and
// two databases: "Main" (this catalog) and "Other" (a catalog holding
// W (X Integer primary key, Y Integer)); begin- and end-read events are
// counted per database. Queries are parsed with a real parser and bound by
// the test binder (tests/helpers/qrvquerybinder.h).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/catalog_root_test_util.h"
#include "catalog/table_test_util.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvdatatype.h"
#include "catalog/qrvindex.h"
#include "foundation/qrvcollate.h"
#include "helpers/qrvquerybinder.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"

namespace qrv::test {

class BindingFixture : public CatalogRootFixture {
 protected:
  BindingFixture() {
    Config.SetParser(&Parser);
    AddCollation(0, u"ANSI");
    AddCollation(1031, u"DEU");
    Main = AddDatabase(u"Main", &Catalog);
    Other = AddDatabase(u"Other", &OtherCatalog);
    OtherCatalog.SetVersion(CurrentConfigVersion);
    Config.SetOnBeginReadCatalog([this](TQRVDatabaseContainer& D) { ++Begins[Utf8(D.Name())]; });
    Config.SetOnEndReadCatalog([this](TQRVDatabaseContainer& D) { ++Ends[Utf8(D.Name())]; });

    T = AddTable(u"T");
    A = AddColumn(*T, u"A", 6);
    B = AddColumn(*T, u"B", 6);
    C = AddColumn(*T, u"C", 1, 20);
    C->SetIgnoreCase(true);
    ByB = TableBuilder::AddIndex(*T, u"ByB", *B);
    Words = TableBuilder::AddIndex(*T, u"Words", *C, itTextIndex);
    AddKey(*T, ctPrimaryKey, u"PK_T", A);
    U = AddTable(u"U");
    AddColumn(*U, u"D", 6);

    W = AddTableTo(OtherCatalog, u"W");
    AddColumn(*W, u"X", 6);
    AddColumn(*W, u"Y", 6);
    AddKey(*W, ctPrimaryKey, u"PK_W", static_cast<TQRVColumn*>(W->Columns().FindByName(u"X", true)));
    Catalog.SetModified(false);
  }

  ~BindingFixture() override {
    Main->SetCatalog(nullptr);
    Other->SetCatalog(nullptr);
  }

  void AddCollation(int32_t ID, std::u16string_view Name) {
    std::unique_ptr<TQRVConfigObject> Obj = Config.Collations().GetNewObject();
    Obj->SetID(ID);
    Obj->SetName(Name);
    Config.Collations().Add(std::move(Obj));
  }

  TQRVDatabaseContainer* AddDatabase(std::u16string_view Name, TQRVCatalog* Attached) {
    std::unique_ptr<TQRVConfigObject> Obj = Config.Databases().GetNewObject();
    Obj->SetName(Name);
    auto* Database = static_cast<TQRVDatabaseContainer*>(Config.Databases().Add(std::move(Obj)));
    Database->SetCatalog(Attached);
    return Database;
  }

  static TQRVBaseTable* AddTableTo(TQRVCatalog& Where, std::u16string_view Name) {
    TQRVSchema& Schema = *Where.DefaultSchema();
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Tables().GetNewObject();
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(Name);
    Table->CreateSystemColumns();
    Table->SetLockSlot(Where.GetNewVirtualTableLockSlot());
    return static_cast<TQRVBaseTable*>(Schema.Tables().Add(std::move(Obj)));
  }

  static TQRVColumn* AddColumn(TQRVVirtualTable& Table, const char16_t* Name, int32_t DataType,
                               int32_t Length = 0) {
    return test::AddColumn(Table.Columns(), {Name, DataType, 0, Length});
  }

  // A primary-key (1) or unique (3) constraint on one column with its
  // enforcing index.
  static TQRVConstraint* AddKey(TQRVBaseTable& Table, int32_t Type, std::u16string_view Name, TQRVColumn* Column) {
    std::unique_ptr<TQRVConfigObject> Obj = Table.Constraints().GetNewObject();
    auto* Key = static_cast<TQRVConstraint*>(Obj.get());
    Key->SetName(Name);
    Key->SetConstraintType(Type);
    std::unique_ptr<TQRVConfigObject> Part = Key->ConstraintColumns()->GetNewObject();
    static_cast<TQRVConstraintColumn*>(Part.get())->SetColumn(Column);
    Key->ConstraintColumns()->Add(std::move(Part));
    Table.Constraints().Add(std::move(Obj));
    TQRVIndex* Index = TableBuilder::AddIndex(Table, Name, *Column, Type == ctPrimaryKey ? itPrimaryKey : itUnique);
    Index->SetOwnerConstraint(Key);
    Key->SetEnforcingIndex(Index);
    return Key;
  }

  // Text parsed as a query and bound in this catalog.
  std::unique_ptr<TBoundQuery> Bind(std::u16string_view Text) {
    auto Query = std::make_unique<TBoundQuery>(nullptr);
    Query->SetCatalog(&Catalog);
    Query->SetExpression(Text);
    Query->Compile();
    return Query;
  }

  // A stored view whose definition is Text, bound, after its after-compile
  // step (the catalog's own compile keeps no tree without a validator).
  TQRVView* AddCompiledView(std::u16string_view Name, std::u16string_view Text) {
    TQRVView* View = AddView(Name, 0, Text);
    std::unique_ptr<TBoundQuery> Bound = Bind(Text);
    View->Definition().Assign(Bound.get(), true);
    View->Definition().AfterCompile();
    return View;
  }

  // The select item at Index of a bound query.
  static TQRVExprToken* SelectItem(const TQRVCompiledExpr& Query, int32_t Index) {
    return Query.Tokens()->ArgumentTokens(QuerySlot::SelectList)->ArgumentTokens(Index);
  }
  static TQRVExprToken* SelectExpression(const TQRVCompiledExpr& Query, int32_t Index) {
    return SelectItem(Query, Index)->ArgumentTokens(SelectColumnSlot::Expression);
  }
  static TQRVExprToken* FromTable(const TQRVCompiledExpr& Query, int32_t Index) {
    return Query.Tokens()->ArgumentTokens(QuerySlot::From)->ArgumentTokens(Index);
  }

  // Names of a table's columns and indexes in one line: "__RowID A B"
  // and "__OrderBy(A) ByB(B desc)"; hidden ones marked with "~".
  static std::string ColumnNames(TQRVVirtualTable& Table) {
    std::string Text;
    for (int32_t I = 0; I < Table.Columns().Count(); ++I) {
      TQRVColumn* Column = Table.Columns().GetColumn(I);
      if (!Text.empty()) Text += " ";
      Text += (Column->Hidden() ? "~" : "") + Utf8(Column->Name());
    }
    return Text;
  }
  static std::string IndexNames(TQRVVirtualTable& Table) {
    std::string Text;
    for (int32_t I = 0; I < Table.Indexes().Count(); ++I) {
      TQRVIndex* Index = Table.Indexes().GetIndex(I);
      if (!Text.empty()) Text += " ";
      Text += (Index->Hidden() ? "~" : "") + Utf8(Index->Name()) + "(";
      for (int32_t K = 0; K < Index->IndexColumns().Count(); ++K) {
        TQRVIndexColumn* Key = Index->IndexColumns().GetIndexColumn(K);
        if (K > 0) Text += " ";
        Text += Utf8(Key->PeekSourceColumn() != nullptr ? Key->PeekSourceColumn()->Name() : u"?");
        if (Key->Descending()) Text += " desc";
      }
      Text += ")";
    }
    return Text;
  }

  TQRVExprParser Parser;
  TQRVCatalog OtherCatalog{&Config};
  TQRVDatabaseContainer* Main = nullptr;
  TQRVDatabaseContainer* Other = nullptr;
  std::map<std::string, int32_t> Begins;
  std::map<std::string, int32_t> Ends;
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* U = nullptr;
  TQRVBaseTable* W = nullptr;
  TQRVColumn* A = nullptr;
  TQRVColumn* B = nullptr;
  TQRVColumn* C = nullptr;
  TQRVIndex* ByB = nullptr;
  TQRVIndex* Words = nullptr;
};

}  // namespace qrv::test
