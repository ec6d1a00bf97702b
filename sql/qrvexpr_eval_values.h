// The evaluator's own value classes: the result of a CAST with a length,
// and the result of an IN predicate over constants and dynamic parameters,
// which keeps the list items' values sorted for a halving search.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/qrvcontained.h"
#include "sql/qrvvalues.h"

namespace qrv {

class TQRVExprToken;

// Holds text and bytes to the token's declared length, so CAST(x AS
// VARCHAR(3)) keeps three characters.
class TQRVCastContainedValue : public TQRVContainedValue {
 public:
  using TQRVContainedValue::TQRVContainedValue;
  bool UsesDefinedLength() override { return true; }
};

// A list of values that belong to tokens: it never frees them.
class TQRVInValues : public TQRVValues {
 public:
  using TQRVValues::TQRVValues;
  bool DefaultOwnsValues() override { return false; }
};

// The Boolean result of an IN predicate together with the collected values
// of its list items. The list refers to the items' own values, which live
// as long as the tree's values do (until the evaluator's Reset).
class TQRVInContainedValue : public TQRVContainedValue {
 public:
  // A list with room for every item of Token (its arguments after the
  // first).
  TQRVInContainedValue(int32_t CharacterSetToUse, TQRVExprToken* Token);
  void AfterConstruction() override;

  int32_t NumValues() const;
  // Appends the value itself, not a copy.
  void AddValue(TQRVValue* ValueToAdd);
  // Ascending under the collation of the IN token's first argument.
  void SortValues();
  // Halving search of Value in the sorted list under that collation.
  bool FindValue(TQRVValue& Value);

 private:
  int32_t ListCollation() const;

  TQRVExprToken* FToken = nullptr;  // the IN token; not owned
  std::unique_ptr<TQRVInValues> FValues;
};

}  // namespace qrv
