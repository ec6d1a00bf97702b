// A stand-in for the session's validator where catalog, view and result
// tests need a bound SELECT: it walks a parsed query the way query
// validation does and binds every name through the hooks of the compiled
// expression it is given, so the hooks under test do the real work.
//
// What it does, in the validator's order: FROM tables (a derived table's
// query first, then OpenQualifiedDatabase, BindReference as a table
// reference and TableFound); join conditions; the select list (a "*"
// through ExpandAllColumns, every other expression bound), then each
// select item named (its alias, a column's name, "COUNT of ALL" and the
// like, or "Expression", made unique with a counter) and typed from its
// expression; WHERE; GROUP BY and ORDER BY items turned into references
// to the select item they name (a hidden select item is added for one
// that is not selected); the next query of a set operation.
//
// Column references: BindRowColumnRef first (trigger rows), then the
// source table among the FROM tables of the enclosing queries (the
// qualifier against correlation and table names, an unqualified name
// through TableHasColumn), then BindReference, the COLLATE clause and
// ColumnFound. Types are kept simple: comparisons and predicates are
// Boolean, COUNT Integer, other aggregates and arithmetic the type of
// their first operand. Nothing is checked that the hooks do not check.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/qrvview.h"
#include "foundation/qrvcollate.h"
#include "sql/qrvexpr.h"

namespace qrv::test {

class TQueryBinder {
 public:
  explicit TQueryBinder(TQRVCompiledExpr& Expr) : FExpr(Expr) {}

  void BindQuery(TQRVExprToken* Query) {
    if (Query == nullptr || Query->TokenType() != ttQUERY) return;
    TQRVExprToken* From = Query->ArgumentTokens(QuerySlot::From);
    for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
      TQRVExprToken* Table = From->ArgumentTokens(I);
      Table->SetPosition(I);
      if (Table->TokenOperator() == toDERIVED) BindQuery(Table->ArgumentTokens(TableRefSlot::DerivedQuery));
      FExpr.OpenQualifiedDatabase(Table);
      FExpr.BindReference(Table, ttTABLEREF);
      FExpr.TableFound(Table);
    }
    for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
      const TQRVExprToken* Joins = From->ArgumentTokens(I)->ArgumentTokens(TableRefSlot::Joins);
      for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
        TQRVExprToken* Join = Joins->ArgumentTokens(J);
        for (int32_t C = 0; C < Join->NumArguments(); ++C) BindExpression(Join->ArgumentTokens(C));
      }
    }
    TQRVExprToken* List = Query->ArgumentTokens(QuerySlot::SelectList);
    for (int32_t P = 0; List != nullptr && P < List->NumArguments();) {
      TQRVExprToken* Item = List->ArgumentTokens(P);
      Item->SetPosition(P);
      TQRVExprToken* Expression = Item->ArgumentTokens(SelectColumnSlot::Expression);
      if (Expression != nullptr && Expression->TokenType() == ttCOLUMNREF && Expression->Name() == u"*") {
        TQRVExprToken* Source =
            Expression->SourceName().empty() ? nullptr : FindFromTable(Query, Expression->SourceName());
        FExpr.ExpandAllColumns(Query, Source, P, Item);
        continue;
      }
      BindExpression(Expression);
      ++P;
    }
    for (int32_t P = 0; List != nullptr && P < List->NumArguments(); ++P) NameAndType(List, P);
    if (TQRVExprToken* Where = Query->ArgumentTokens(QuerySlot::Where))
      BindExpression(Where->ArgumentTokens(WhereSlot::Condition));
    MatchItems(Query, Query->ArgumentTokens(QuerySlot::GroupBy));
    BindQuery(Query->ArgumentTokens(QuerySlot::NextQuery));
    MatchItems(Query, Query->ArgumentTokens(QuerySlot::OrderBy));
  }

  void BindExpression(TQRVExprToken* T) {
    if (T == nullptr) return;
    switch (T->TokenType()) {
      case ttCOLUMNREF:
        BindColumn(T);
        return;
      case ttQUERY:
        BindQuery(T);
        if (const TQRVExprToken* List = T->ArgumentTokens(QuerySlot::SelectList); List && List->NumArguments() > 0)
          T->AssignType(List->ArgumentTokens(0));
        return;
      case ttBINARY: {
        BindExpression(T->LeftToken());
        BindExpression(T->RightToken());
        const TQRVTokenOperator Op = T->TokenOperator();
        const bool Condition = Op == toAND || Op == toOR || Op == toEQ || Op == toNE || Op == toLT || Op == toLE ||
                               Op == toGT || Op == toGE;
        if (Condition)
          T->SetDataType(4);
        else if (T->LeftToken() != nullptr)
          T->AssignType(T->LeftToken());
        return;
      }
      case ttUNARY:
        BindExpression(T->LeftToken());
        if (T->TokenOperator() == toNOT)
          T->SetDataType(4);
        else if (T->LeftToken() != nullptr)
          T->AssignType(T->LeftToken());
        return;
      case ttEXTBINARY:
        for (int32_t I = 0; I < T->NumArguments(); ++I) BindExpression(T->ArgumentTokens(I));
        T->SetDataType(4);
        return;
      case ttFUNCREF: {
        for (int32_t I = 0; I < T->NumArguments(); ++I) BindExpression(T->ArgumentTokens(I));
        if (T->TokenOperator() == toUDF) {
          FExpr.OpenQualifiedDatabase(T);
          FExpr.BindReference(T, ttFUNCREF);
        } else if (T->TokenOperator() == toCOUNT) {
          T->SetDataType(6);
        } else if (T->DataType() == 0 && T->ArgumentTokens(0) != nullptr) {
          T->AssignType(T->ArgumentTokens(0));
        }
        FExpr.FunctionFound(T);
        return;
      }
      default:
        BindExpression(T->LeftToken());
        BindExpression(T->RightToken());
        for (int32_t I = 0; I < T->NumArguments(); ++I) BindExpression(T->ArgumentTokens(I));
        return;
    }
  }

 private:
  static TQRVExprToken* EnclosingQueryWithFrom(const TQRVExprToken* T) {
    for (TQRVExprToken* Q = FindEnclosingQuery(T); Q != nullptr; Q = FindEnclosingQuery(Q))
      if (Q->ArgumentTokens(QuerySlot::From) != nullptr) return Q;
    return nullptr;
  }

  // The FROM table a qualifier names: by correlation name (or by table
  // name where there is none), then by table name alone.
  static TQRVExprToken* FindFromTable(const TQRVExprToken* Query, std::u16string_view Qualifier) {
    const TQRVExprToken* From = Query != nullptr ? Query->ArgumentTokens(QuerySlot::From) : nullptr;
    for (int Pass = 0; Pass < 2; ++Pass) {
      for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
        TQRVExprToken* Table = From->ArgumentTokens(I);
        const std::u16string& Name =
            Pass == 0 && !Table->CorrelationName().empty() ? Table->CorrelationName() : Table->Name();
        if (TextEqualsNoCase(Name, Qualifier)) return Table;
      }
    }
    return nullptr;
  }

  void BindColumn(TQRVExprToken* T) {
    FExpr.BindRowColumnRef(T);
    if (T->TokenType() == ttROWCOLUMNREF) {
      FExpr.BindReference(T, ttROWCOLUMNREF);
      return;
    }
    if (T->Name() == u"*") return;  // COUNT(*)
    if (T->SourceToken() == nullptr) {
      for (TQRVExprToken* Q = EnclosingQueryWithFrom(T); Q != nullptr && T->SourceToken() == nullptr;
           Q = EnclosingQueryWithFrom(Q)) {
        if (!T->SourceName().empty()) {
          T->SetSourceToken(FindFromTable(Q, T->SourceName()));
          continue;
        }
        const TQRVExprToken* From = Q->ArgumentTokens(QuerySlot::From);
        for (int32_t I = 0; I < From->NumArguments() && T->SourceToken() == nullptr; ++I)
          if (FExpr.TableHasColumn(From->ArgumentTokens(I), T)) T->SetSourceToken(From->ArgumentTokens(I));
      }
    }
    FExpr.BindReference(T, ttCOLUMNREF);
    if (TQRVExprToken* Clause = T->ArgumentTokens(ColumnRefSlot::Collate)) {
      TQRVExprToken* Collation = Clause->ArgumentTokens(0);
      FExpr.BindReference(Collation, ttCOLLATIONREF);
      T->SetCollation(Collation->Collation());
    }
    FExpr.ColumnFound(T);
  }

  static std::u16string OutputName(const TQRVExprToken* Expression) {
    if (Expression == nullptr) return u"Expression";
    if (Expression->TokenType() == ttCOLUMNREF) return Expression->Name();
    if (Expression->TokenType() == ttFUNCREF) {
      std::u16string Prefix;
      switch (Expression->TokenOperator()) {
        case toAVG: Prefix = u"AVG of "; break;
        case toCOUNT: Prefix = u"COUNT of "; break;
        case toMAX: Prefix = u"MAX of "; break;
        case toMIN: Prefix = u"MIN of "; break;
        case toSUM: Prefix = u"SUM of "; break;
        default: return u"Expression";
      }
      const TQRVExprToken* Argument = Expression->ArgumentTokens(0);
      if (Argument != nullptr && Argument->TokenType() == ttCOLUMNREF)
        return Prefix + (Argument->Name() == u"*" ? std::u16string(u"ALL") : Argument->Name());
      return Prefix + u"Expression";
    }
    return u"Expression";
  }

  static void NameAndType(TQRVExprToken* List, int32_t P) {
    TQRVExprToken* Item = List->ArgumentTokens(P);
    const TQRVExprToken* Expression = Item->ArgumentTokens(SelectColumnSlot::Expression);
    const std::u16string First = Item->CorrelationName().empty() ? OutputName(Expression) : Item->CorrelationName();
    std::u16string Name = First;
    auto Taken = [&](const std::u16string& Candidate) {
      if (TextEqualsNoCase(Candidate, u"__RowID")) return true;
      for (int32_t I = 0; I < P; ++I)
        if (TextEqualsNoCase(List->ArgumentTokens(I)->CorrelationName(), Candidate)) return true;
      return false;
    };
    for (int32_t Counter = 1; Taken(Name); ++Counter) {
      const std::string Digits = std::to_string(Counter);
      Name = First + std::u16string(Digits.begin(), Digits.end());
    }
    Item->SetCorrelationName(Name);
    Item->SetPosition(P);
    if (Expression != nullptr) Item->AssignType(Expression);
  }

  // GROUP BY and ORDER BY items become references to select items.
  void MatchItems(TQRVExprToken* Query, TQRVExprToken* Clause) {
    TQRVExprToken* List = Query->ArgumentTokens(QuerySlot::SelectList);
    for (int32_t I = 0; Clause != nullptr && List != nullptr && I < Clause->NumArguments(); ++I) {
      TQRVExprToken* Item = Clause->ArgumentTokens(I);
      if (TQRVExprToken* Collate = Item->ArgumentTokens(SelectColumnRefSlot::Collate))
        FExpr.BindReference(Collate->ArgumentTokens(0), ttCOLLATIONREF);
      TQRVExprToken* Expression = Item->ArgumentTokens(SelectColumnRefSlot::Expression);
      TQRVExprToken* Selected = nullptr;
      if (Expression->TokenType() == ttCOLUMNREF && Expression->SourceName().empty()) {
        for (int32_t P = 0; P < List->NumArguments() && Selected == nullptr; ++P)
          if (TextEqualsNoCase(List->ArgumentTokens(P)->CorrelationName(), Expression->Name()))
            Selected = List->ArgumentTokens(P);
      }
      if (Selected == nullptr) {
        BindExpression(Expression);
        for (int32_t P = 0; P < List->NumArguments() && Selected == nullptr; ++P) {
          const TQRVExprToken* Candidate = List->ArgumentTokens(P)->ArgumentTokens(SelectColumnSlot::Expression);
          if (Candidate != nullptr && Candidate->TokenType() == ttCOLUMNREF &&
              Expression->TokenType() == ttCOLUMNREF && Candidate->SourceToken() == Expression->SourceToken() &&
              TextEqualsNoCase(Candidate->Name(), Expression->Name()))
            Selected = List->ArgumentTokens(P);
        }
      }
      if (Selected == nullptr) {
        Selected = new TQRVExprToken(ttSELECTCOLUMN, toNONE);
        Selected->AddArgument(CopyTokenTree(Expression));
        Selected->SetHidden(true);
        List->AddArgument(Selected);
        NameAndType(List, List->NumArguments() - 1);
      }
      // The item's expression turns into the reference in place.
      for (int32_t A = 0; A < Expression->NumArguments(); ++A) {
        TQRVExprToken* Part = Expression->ArgumentTokens(A);
        FreeTokenTree(Part);
        Expression->SetArgument(A, nullptr);
      }
      Expression->SetNumArguments(0);
      Expression->SetTokenType(ttSELECTCOLUMNREF);
      Expression->SetTokenOperator(toNONE);
      Expression->SetTokenConstant(u"");
      Expression->SetSourceName(u"");
      Expression->SetSourceToken(Selected);
      Expression->AssignType(Selected);
    }
  }

  TQRVCompiledExpr& FExpr;
};

// A catalog query whose validation is the binder above: compiling it
// leaves a bound tree (the catalog expression itself keeps none without
// the session's validator).
class TBoundQuery : public TQRVCatalogQuery {
 public:
  using TQRVCatalogQuery::TQRVCatalogQuery;
  void Validate() override {
    ResetCatalog();
    TQueryBinder(*this).BindQuery(Tokens());
  }
};

}  // namespace qrv::test
