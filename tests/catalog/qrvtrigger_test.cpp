/*
 * Tests trigger metadata on a table. It covers how triggers are sorted into per-event lists by
 * action time and type, and which times and types Add accepts. It also checks how save, load, copy
 * and compare treat the Enabled flag, how the record layout depends on the catalog version, and
 * the CREATE, DROP and ALTER texts. Every trigger is made through AddTrigger, which fills a
 * minimal definition and adds the trigger to the fixture table's collection, so each call also
 * passes that collection's validation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_test_util.h"
#include "catalog/qrvtrigger.h"
#include "foundation/qrvstream.h"
#include "table_test_util.h"

namespace qrv {
namespace {

using test::ExpectEngineError;

// Fixture holding one stored table with columns A and B that every trigger attaches to.
class Triggers : public test::TableFixture {
 protected:
  // Initialised when the fixture is constructed, so the table exists before any test body runs.
  TQRVBaseTable* Table = NewTable(*Schema.Tables, u"VideoList", {u"A", u"B"});

  // Builds a trigger with the given time and type and a placeholder CRLF definition; Add checks
  // the time and type and throws for bad ones, as InvalidTimesAndTypesAreRefusedOnAdd shows.
  TQRVTrigger* AddTrigger(std::u16string_view Name, int32_t Time, int32_t Type) {
    std::unique_ptr<TQRVConfigObject> Obj = Table->Triggers().GetNewObject();
    auto* Trigger = static_cast<TQRVTrigger*>(Obj.get());
    Trigger->SetName(Name);
    Trigger->SetActionTime(Time);
    Trigger->SetActionType(Type);
    Trigger->Definition().SetExpression(u"CREATE TRIGGER head\r\nBEGIN\r\nEND");
    return static_cast<TQRVTrigger*>(Table->Triggers().Add(std::move(Obj)));
  }

  // Lists trigger names in list order, so one comparison checks membership and order.
  static std::vector<std::u16string> Names(TQRVReferencedTriggers& List) {
    std::vector<std::u16string> Result;
    for (int32_t I = 0; I < List.Count(); ++I) Result.push_back(List.GetTrigger(I)->Name());
    return Result;
  }
  using Names_t = std::vector<std::u16string>;
};

// ttyAll lands in every Before list and ttyLoadUpdate only in the load list. So Before Update gets
// BA then BU, and Before Load gets BA then BL.
TEST_F(Triggers, PerEventListsFollowTimeAndTypeAndEveryChange) {
  AddTrigger(u"BA", tatBefore, ttyAll);
  AddTrigger(u"BL", tatBefore, ttyLoadUpdate);
  AddTrigger(u"BU", tatBefore, ttyUpdate);
  AddTrigger(u"AI", tatAfter, ttyInsert);
  AddTrigger(u"ED", tatError, ttyDelete);
  TQRVTriggers& T = Table->Triggers();
  EXPECT_EQ(Names(T.BeforeInsertTriggers()), (Names_t{u"BA"}));
  EXPECT_EQ(Names(T.BeforeUpdateTriggers()), (Names_t{u"BA", u"BU"}));
  EXPECT_EQ(Names(T.BeforeDeleteTriggers()), (Names_t{u"BA"}));
  EXPECT_EQ(Names(T.BeforeLoadTriggers()), (Names_t{u"BA", u"BL"}));
  EXPECT_EQ(Names(T.AfterInsertTriggers()), (Names_t{u"AI"}));
  EXPECT_EQ(Names(T.ErrorDeleteTriggers()), (Names_t{u"ED"}));
  // No trigger is After Load or Error Insert, so those lists are empty.
  EXPECT_EQ(T.AfterLoadTriggers().Count(), 0);
  EXPECT_EQ(T.ErrorInsertTriggers().Count(), 0);

  // Deleting rebuilds the lists; a disabled trigger stays listed.
  T.Delete(0);
  // With BA gone, its entries leave both lists at once.
  EXPECT_EQ(Names(T.BeforeUpdateTriggers()), (Names_t{u"BU"}));
  EXPECT_EQ(Names(T.BeforeLoadTriggers()), (Names_t{u"BL"}));
  // After the delete, index 0 is BL, the trigger checked below.
  T.GetTrigger(0)->SetEnabled(false);
  T.SetupTriggerInformation();
  EXPECT_EQ(Names(T.BeforeLoadTriggers()), (Names_t{u"BL"}));
}

// Times 0 and 4 and types 0 and 6 sit just outside the ranges whose names are checked below. Each
// is refused with error 100, and the message names the trigger and the table.
TEST_F(Triggers, InvalidTimesAndTypesAreRefusedOnAdd) {
  struct Case {
    int32_t Time;
    int32_t Type;
    const char16_t* Detail;
  };
  const Case Cases[] = {
      {0, ttyInsert, u"The trigger action time is invalid"},
      {4, ttyInsert, u"The trigger action time is invalid"},
      {tatBefore, 6, u"The trigger action type is invalid"},
      {tatBefore, 0, u"The trigger action type is invalid"},
  };
  for (const Case& C : Cases) {
    ExpectEngineError([&] { AddTrigger(u"T", C.Time, C.Type); }, 100,
                      std::u16string(u"There is an error in the metadata for the trigger T in the table VideoList (") +
                          C.Detail + u")");
  }
  // None of the refused triggers was added.
  EXPECT_EQ(Table->Triggers().Count(), 0);
  // Types 1 to 5 all have names, while time 4 has an empty name, matching its refusal above.
  for (int32_t I = 1; I <= 5; ++I)
    EXPECT_FALSE(TriggerActionTypeName(I).empty());
  EXPECT_EQ(TriggerActionTypeName(5), u"Load Update");
  EXPECT_EQ(TriggerActionTimeName(3), u"Error");
  EXPECT_EQ(TriggerActionTimeName(4), u"");
}

// Save skips Enabled, Assign leaves the copy enabled, Compare ignores the flag, and Load always
// sets it true. SaveEnabled and RestoreEnabled keep one saved value to put back.
TEST_F(Triggers, EnabledIsNeitherStoredNorCopiedNorComparedAndALoadEnables) {
  TQRVTrigger* Trigger = AddTrigger(u"T", tatAfter, ttyDelete);
  Trigger->SetEnabled(false);
  TQRVMemoryStream Stream(0);
  // Saved while disabled; the load below still comes back enabled.
  Trigger->Save(Stream, false);

  TQRVTrigger Copy(&Config, &Catalog);
  Copy.Assign(*Trigger, false);
  EXPECT_TRUE(Copy.Enabled());
  EXPECT_TRUE(Copy.Compare(*Trigger, true));

  Stream.SetPosition(0);
  Trigger->Load(Stream);
  EXPECT_TRUE(Trigger->Enabled()) << "every load enables";

  // SaveEnabled remembers false, so RestoreEnabled undoes the later SetEnabled(true).
  Trigger->SetEnabled(false);
  Trigger->SaveEnabled();
  Trigger->SetEnabled(true);
  Trigger->RestoreEnabled();
  EXPECT_FALSE(Trigger->Enabled());
}

// Load picks its layout from the catalog's version, not from the stream: the same bytes read under
// version 20300 stop before the routine version.
TEST_F(Triggers, RecordReadsTheRoutineVersionFrom204On) {
  TQRVTrigger* Trigger = AddTrigger(u"T", tatBefore, ttyDelete);
  Trigger->ConditionExpr().SetExpression(u"OLDROW.A > 1");
  Trigger->SetRoutineVersion(Currency::FromRaw(20400));
  TQRVMemoryStream Stream(0);
  Trigger->Save(Stream, false);
  // Size of the current-format record, used to check how far each Load reads.
  const int64_t Size = Stream.Size();

  TQRVTrigger Loaded(&Config, &Catalog);
  Stream.SetPosition(0);
  Loaded.Load(Stream);
  // Load consumes exactly the bytes Save wrote.
  EXPECT_EQ(Stream.Position(), Size);
  EXPECT_EQ(Loaded.RoutineVersion(), Currency::FromRaw(20400));
  EXPECT_EQ(Loaded.ConditionExpr().Expression(), u"OLDROW.A > 1");
  EXPECT_EQ(Loaded.ActionTime(), tatBefore);
  EXPECT_EQ(Loaded.ActionType(), ttyDelete);
  EXPECT_TRUE(Loaded.Compare(*Trigger, true));

  // A 2.03 catalog has no routine version: the record ends 8 bytes early
  // and the version set at creation stays.
  Catalog.SetVersion(Currency::FromRaw(20300));
  // Old is constructed after the version change, and Load must leave the routine version it got at
  // construction.
  TQRVTrigger Old(&Config, &Catalog);
  const Currency Created = Old.RoutineVersion();
  Stream.SetPosition(0);
  Old.Load(Stream);
  EXPECT_EQ(Stream.Position(), Size - 8);
  EXPECT_EQ(Old.RoutineVersion(), Created);
}

// GetCreateSQL puts a WHEN line, made from the condition with trailing blanks and CRLF trimmed,
// after the definition's first line. It then appends DESCRIPTION with the quote doubled.
TEST_F(Triggers, SQLTextsOfCreateDropAndAlter) {
  TQRVTrigger* Trigger = AddTrigger(u"T", tatBefore, ttyInsert);
  Trigger->ConditionExpr().SetExpression(u"NEWROW.\"A\" > 0  \r\n");
  Trigger->Definition().SetExpression(u"CREATE TRIGGER \"T\" BEFORE INSERT ON \"VideoList\"\r\nBEGIN\r\nEND\r\n");
  Trigger->SetDescription(u"Bob's");
  EXPECT_EQ(Trigger->GetCreateSQL(false, false),
            u"CREATE TRIGGER \"T\" BEFORE INSERT ON \"VideoList\"\r\nWHEN NEWROW.\"A\" > 0\r\nBEGIN\r\nEND\r\n"
            u"DESCRIPTION 'Bob''s'");
  EXPECT_EQ(Trigger->GetDropSQL(false, false), u"DROP TRIGGER \"T\" FROM \"VideoList\"");

  // The header line comes from the trigger's time, type and table; the definition adds only what
  // follows its first line break, and this one has none.
  TQRVTrigger* Load = AddTrigger(u"Q", tatError, ttyLoadUpdate);
  Load->Definition().SetExpression(u"no line break");
  EXPECT_EQ(Load->GetCreateSQL(false, false), u"CREATE TRIGGER \"Q\" ERROR LOAD UPDATE ON \"VideoList\"\r\n");

  // Differing only in the description: the full clause, then the line.
  TQRVBaseTable Twin(&Config, &Catalog);
  // A second table of the same name, not in the schema, holds the comparison trigger so both texts
  // name VideoList.
  Twin.SetName(u"VideoList");
  auto Made = std::make_unique<TQRVTrigger>(&Config, &Catalog);
  // Assign copies everything the comparison sees, so only the description differs after the next
  // line.
  Made->Assign(*Trigger, false);
  TQRVTrigger* Other = Twin.Triggers().Add(std::move(Made));
  Other->SetDescription(u"new");
  // BuildAlterSQL compares against Other and stores the script that GetAlterSQL returns; the ALTER
  // text carries Other's description.
  Trigger->BuildAlterSQL(atAlter, Other, u';');
  EXPECT_EQ(Trigger->GetAlterSQL(),
            u"ALTER TRIGGER \"T\" BEFORE INSERT ON \"VideoList\"\r\nWHEN NEWROW.\"A\" > 0\r\nBEGIN\r\nEND\r\n"
            u"DESCRIPTION 'new'");
  Other->SetDescription(u"Bob's");
  Trigger->BuildAlterSQL(atAlter, Other, u';');
  EXPECT_EQ(Trigger->GetAlterSQL(), u"") << "equal definitions need no script";
  // With atDrop no other trigger is needed, and the script equals GetDropSQL's text.
  Trigger->BuildAlterSQL(atDrop, nullptr, u';');
  EXPECT_EQ(Trigger->GetAlterSQL(), u"DROP TRIGGER \"T\" FROM \"VideoList\"");
}

}  // namespace
}  // namespace qrv
