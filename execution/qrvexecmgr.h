// TQRVExecutionManager: what every manager that runs one compiled DML or
// SELECT statement shares.
//
// It binds the statement's token tree to the session's evaluator under a
// context of its own (a copy of the session's, with the current database as
// both base and current one), counts the rows the last execution returned
// or changed and its elapsed time, and collects the execution plan: lines
// of human-readable text separated by CR LF, with no line break after the
// last one. The query manager (qrvquerymgr.h) and the INSERT, UPDATE and
// DELETE managers derive from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/qrvstring.h"

namespace qrv {

class TQRVCatalog;
class TQRVEvaluatorContext;
class TQRVExprToken;
class TQRVLocalExprEvaluator;

// A buffer cache's hits over all lookups for a plan: four decimals
// rounded to two, half away from zero, in the display format; "0" before
// the first lookup.
std::u16string PlanHitRatioText(int64_t Hits, int64_t Misses);

// The DML statement a plan describes.
enum class TQRVPlanStatementKind { Insert, Update, Delete };

class TQRVExecutionManager {
 public:
  // Neither is owned. The context is made here from the evaluator's
  // current one.
  TQRVExecutionManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse);
  virtual ~TQRVExecutionManager();
  TQRVExecutionManager(const TQRVExecutionManager&) = delete;
  TQRVExecutionManager& operator=(const TQRVExecutionManager&) = delete;

  // Appends one line: CR LF first unless the text is empty. With Wrap the
  // line is word-wrapped at 80 characters on blanks and commas. An empty
  // Value is an empty line, except as the very first line.
  virtual void AddPlanLine(std::u16string_view Value, bool Wrap);
  virtual void ClearPlan();
  virtual void Prepare() {}
  virtual void BindParams() {}
  // Clears the counters and binds the parameters (the subclass's
  // BindParams); answers False. The subclasses call it first.
  virtual bool Execute();

  // The catalog of the context's database; nil without one.
  TQRVCatalog* GetCatalog() const;
  std::u16string GetPlanText() const;
  void SetPlanText(std::u16string_view Value);

  TQRVLocalExprEvaluator* Evaluator() const { return FEvaluator; }
  TQRVEvaluatorContext& Context() const { return *FContext; }
  TQRVExprToken* Tokens() const { return FTokens; }
  int32_t AffectedRowCount() const { return FAffectedRowCount; }
  uint32_t ElapsedTime() const { return FElapsedTime; }

  // --- INSERT, UPDATE and DELETE plans (qrvexecmgr_plan.cpp) --------------
  // Clears the plan, then writes the banner, the note, the statement's SQL
  // text (the tokens given at Create) and the "Target Table" heading.
  void AddDMLPlanHead(TQRVPlanStatementKind Kind);
  // "Name: n rows" with the target as written in the statement and its
  // cursor's row count, then a blank line.
  void AddTargetTablePlanLine(std::u16string_view TableName, int64_t RowCount);
  // The closing lines from the affected row count and elapsed time;
  // Aborted when the progress callback stopped the execution.
  void AddDMLPlanClosing(TQRVPlanStatementKind Kind, bool Aborted);

 protected:
  // The banner of a statement's plan: "=" x 80, Title with the engine's
  // version and build, the note on generated SQL (followed by a blank
  // line for DML), "=" x 80 and a blank line.
  void AddPlanBanner(std::u16string_view Title, bool BlankAfterNote);
  // "=" x 80, "n row(s) <Verb> in s secs" (or the aborted form), "=" x 80
  // and a blank line.
  void AddPlanClosing(std::u16string_view Verb, bool Aborted);

  TQRVLocalExprEvaluator* FEvaluator = nullptr;  // not owned
  std::unique_ptr<TQRVEvaluatorContext> FContext;
  TQRVExprToken* FTokens = nullptr;  // not owned
  TQRVStringBuilder FExecutionPlanBuilder;
  int32_t FAffectedRowCount = 0;
  uint32_t FElapsedTime = 0;
};

}  // namespace qrv
