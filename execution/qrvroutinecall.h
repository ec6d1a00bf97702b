// What the evaluator asks of the value behind a routine call.
//
// A CALL's procedure reference (ttPROCREF) and a stored function's
// reference (ttFUNCREF toUDF) hold a value that prepares the routine once
// and runs it per call. Running routines needs the database's procedure
// managers, which live in the session layer above; the session installs
// the factory that makes these values (and the values of STATEMENT
// variables) on its evaluator, and the evaluator calls them through this
// interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sql/qrvcontained.h"

namespace qrv {

class TQRVExprToken;
class TQRVLocalExprEvaluator;
class TQRVValue;

class TQRVRoutineCallValue : public TQRVContainedValue {
 public:
  using TQRVContainedValue::TQRVContainedValue;
  // Opens the routine the token names; called when the token is
  // initialised.
  virtual void PrepareCall() = 0;
  // Runs it with the arguments of ParamsToken (the call's argument
  // clause, or the function reference itself); a function's result
  // becomes this value.
  virtual void ExecuteCall(TQRVExprToken* ParamsToken) = 0;
};

// The value for a ttSTATEMENT, ttPROCREF or toUDF token; nil leaves the
// token to the evaluator.
using TQRVRoutineValueFactory =
    std::function<std::unique_ptr<TQRVValue>(TQRVLocalExprEvaluator& Evaluator, TQRVExprToken* Token)>;

}  // namespace qrv
