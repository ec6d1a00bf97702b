// A trigger's stored WHEN condition is read back with the set CREATE
// TRIGGER read it with: an ERROR trigger's may test the error it runs for,
// any other trigger's may not.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/qrvtrigger.h"
#include "catalog_bind_test_util.h"
#include "catalog_test_util.h"
#include "sql/qrvexpr.h"

namespace qrv {
namespace {

class TriggerConditionSet : public test::BindingFixture {
 protected:
  TQRVTrigger* AddConditionTrigger(std::u16string_view Name, int32_t Time, std::u16string_view Condition) {
    std::unique_ptr<TQRVConfigObject> Obj = T->Triggers().GetNewObject();
    auto* Trigger = static_cast<TQRVTrigger*>(Obj.get());
    Trigger->SetName(Name);
    Trigger->SetActionTime(Time);
    Trigger->SetActionType(ttyInsert);
    Trigger->ConditionExpr().SetExpression(Condition);
    return static_cast<TQRVTrigger*>(T->Triggers().Add(std::move(Obj)));
  }
};

TEST_F(TriggerConditionSet, OnlyErrorTriggersTestTheError) {
  TQRVTrigger* OnError = AddConditionTrigger(u"OnError", tatError, u"ERRORCODE = 1");
  TQRVExprToken* Root = OnError->ConditionExpr().Parse();
  ASSERT_NE(Root, nullptr);
  FreeTokenTree(Root);

  TQRVTrigger* After = AddConditionTrigger(u"After", tatAfter, u"ERRORCODE = 1");
  test::ExpectEngineError(
      [&] {
        TQRVExprToken* Parsed = After->ConditionExpr().Parse();
        FreeTokenTree(Parsed);
      },
      700,
      u"An error was found in the After check constraint expression at line 1 and column 1 (Invalid expression "
      u"ERRORCODE found, exception handling statements and functions not allowed)");
}

}  // namespace
}  // namespace qrv
