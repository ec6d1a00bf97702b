/*
 * Tests table constraints on a TableFixture schema. The tests cover one primary key per table,
 * validation of types, referential actions and column kinds, foreign keys between session and
 * stored tables, and comparison. They also cover stream records across versions, SQL for create,
 * drop and alter, alter states, a column's dependents, and the back references a key keeps to the
 * foreign keys that target it. MakeTable builds tables with columns A, B and a CLOB, without the
 * hidden system key. Reload copies a constraint by saving its record and loading it into a blank
 * member of a table's constraints, checking that the whole record was consumed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog_test_util.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "index_test_util.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::NewConstraint;
using test::NewForeignKey;

class ConstraintDefinition : public test::TableFixture {
 protected:
  TQRVColumn* Column(TQRVBaseTable& Table, std::u16string_view Name) {
    // The result is cast without a check, and the tests only pass names that MakeTable created.
    return static_cast<TQRVColumn*>(Table.Columns().FindByName(Name, true));
  }

  // A table with A, B Integer and Notes CLOB, without the hidden key, so
  // that a declared primary key can join.
  TQRVBaseTable* MakeTable(TQRVConfigObjects& Collection, std::u16string_view Name) {
    TQRVBaseTable* Table = NewTable(Collection, Name, {u"A", u"B"});
    AddColumn(*Table, u"Notes", dtLargeObject, subCLOB, 0);
    Table->RemoveSystemConstraint(false);
    return Table;
  }
  TQRVBaseTable* MakeTable(std::u16string_view Name) { return MakeTable(*Schema.Tables, Name); }

  // A copy of Constraint through its record, read into a blank member of
  // Table's constraints.
  std::unique_ptr<TQRVConfigObject> Reload(TQRVConstraint& Constraint, TQRVBaseTable& Table) {
    TQRVMemoryStream Stream(csUnicode);
    Constraint.Save(Stream, false);
    Stream.SetPosition(0);
    std::unique_ptr<TQRVConfigObject> Copy = Table.Constraints().GetNewObject();
    Copy->Load(Stream);
    EXPECT_EQ(Stream.Position(), Stream.Size()) << "the whole record is read";
    return Copy;
  }
};

// The second primary key is refused with an error naming the first, so a table keeps one. A unique
// constraint named pk1 also clashes with PK1, because names compare without case. A unique
// constraint under a new name is accepted, giving two constraints.
TEST_F(ConstraintDefinition, ATableHasOnePrimaryKey) {
  TQRVBaseTable* T = MakeTable(u"T");
  NewConstraint(*T, u"PK1", ctPrimaryKey, {Column(*T, u"A")});
  ExpectEngineError([&] { NewConstraint(*T, u"PK2", ctPrimaryKey, {Column(*T, u"B")}); }, 400,
                    u"The constraint PK1 already exists in the table T");
  ExpectEngineError([&] { NewConstraint(*T, u"pk1", ctUnique, {Column(*T, u"B")}); }, 400,
                    u"The constraint PK1 already exists in the table T");
  NewConstraint(*T, u"U1", ctUnique, {Column(*T, u"B")});
  EXPECT_EQ(T->Constraints().Count(), 2);
}

TEST_F(ConstraintDefinition, ValidationErrors) {
  TQRVBaseTable* P = MakeTable(u"P");
  TQRVConstraint* Key = NewConstraint(*P, u"PK", ctPrimaryKey, {Column(*P, u"A")});
  TQRVBaseTable* T = MakeTable(u"T");
  const std::u16string InvalidType =
      u"There is an error in the metadata for the constraint C in the table T (The constraint type is invalid)";
  const std::u16string InvalidAction =
      u"There is an error in the metadata for the constraint F in the table T "
      u"(The constraint update or delete action is invalid or not supported)";
  struct Case {
    const char* What;
    std::function<void()> Call;
    std::u16string Msg;
  };
  // ForeignKey captures the two actions by value, so each stored Case later runs its own
  // combination against the same P and Key.
  auto ForeignKey = [&](int32_t Update, int32_t Delete) {
    return [=, this] { NewForeignKey(*T, u"F", {Column(*T, u"B")}, *P, *Key, {Column(*P, u"A")}, Update, Delete); };
  };
  // Types 0 and 5 are outside the accepted constraint types. Cascade, Set Null and Set Default are
  // refused on update and on delete, and a CLOB column cannot be part of a constraint.
  const Case Cases[] = {
      {"type 0", [&] { NewConstraint(*T, u"C", 0, {}); }, InvalidType},
      {"type 5", [&] { NewConstraint(*T, u"C", 5, {}); }, InvalidType},
      {"update cascade", ForeignKey(raCascade, raNoAction), InvalidAction},
      {"update set null", ForeignKey(raSetNull, raRestrict), InvalidAction},
      {"update set default", ForeignKey(raSetDefault, raNoAction), InvalidAction},
      {"delete cascade", ForeignKey(raNoAction, raCascade), InvalidAction},
      {"delete set null", ForeignKey(raRestrict, raSetNull), InvalidAction},
      {"delete set default", ForeignKey(raNoAction, raSetDefault), InvalidAction},
      {"unique on a CLOB", [&] { NewConstraint(*T, u"U", ctUnique, {Column(*T, u"Notes")}); },
       u"There is an error in the metadata for the constraint column Notes in the constraint U "
       u"(The BLOB column Notes cannot be used in a constraint)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // Each failure is a metadata error that leaves T with no constraints.
    ExpectEngineError(C.Call, 100, C.Msg);
    EXPECT_EQ(T->Constraints().Count(), 0);
  }
  // No Action and Restrict pass in every combination.
  int32_t N = 0;
  for (int32_t Update : {raNoAction, raRestrict}) {
    for (int32_t Delete : {raNoAction, raRestrict}) {
      // The names F1 to F4 come from the running counter N. Each new foreign key adds one back
      // reference to Key, giving 4 source constraints.
      NewForeignKey(*T, u"F" + std::u16string(1, char16_t(u'0' + ++N)), {Column(*T, u"B")}, *P, *Key,
                    {Column(*P, u"A")}, Update, Delete);
    }
  }
  EXPECT_EQ(T->Constraints().Count(), 4);
  EXPECT_EQ(Key->SourceConstraints()->Count(), 4);
  // A constraint's type cannot be altered, but checking the same type passes.
  ExpectEngineError([&] { Key->CheckConstraintTypeAlter(ctUnique); }, 100,
                    u"There is an error in the metadata for the constraint PK in the table P "
                    u"(You cannot alter the constraint type)");
  Key->CheckConstraintTypeAlter(ctPrimaryKey);
}

TEST_F(ConstraintDefinition, ForeignKeysStayAmongSessionTablesOrAmongStoredOnes) {
  TQRVBaseTable* P = MakeTable(u"P");
  TQRVConstraint* Key = NewConstraint(*P, u"PK", ctPrimaryKey, {Column(*P, u"A")});
  TQRVBaseTable* Session = MakeTable(*Schema.TemporaryTables, u"S");
  // A foreign key from the session table S to the stored table P is refused.
  ExpectEngineError(
      [&] { NewForeignKey(*Session, u"F", {Column(*Session, u"B")}, *P, *Key, {Column(*P, u"A")}); }, 100,
      u"There is an error in the metadata for the constraint F in the temporary table S "
      u"(Foreign keys cannot be established between temporary tables and non-temporary tables)");
  TQRVBaseTable* SessionP = MakeTable(*Schema.TemporaryTables, u"SP");
  TQRVConstraint* SessionKey = NewConstraint(*SessionP, u"PK", ctPrimaryKey, {Column(*SessionP, u"A")});
  // A foreign key between two session tables is accepted. After ResetDependencies its target table
  // and key are the session ones, SP and its PK, not the stored P.
  TQRVConstraint* Foreign =
      NewForeignKey(*Session, u"F", {Column(*Session, u"B")}, *SessionP, *SessionKey, {Column(*SessionP, u"A")});
  Foreign->ResetDependencies();
  EXPECT_EQ(Foreign->TargetTable(), SessionP) << "a session table's target is a session table";
  EXPECT_EQ(Foreign->TargetTableConstraint(), SessionKey);
}

TEST_F(ConstraintDefinition, CompareAndSame) {
  TQRVBaseTable* T = MakeTable(u"T");
  TQRVConstraint* U1 = NewConstraint(*T, u"U1", ctUnique, {Column(*T, u"A")});
  U1->SetErrorCode(1234);
  U1->SetErrorMessage(u"Duplicate key");
  auto Copy = Reload(*U1, *T);
  auto* U2 = static_cast<TQRVConstraint*>(Copy.get());
  U2->SetErrorMessage(u"DUPLICATE KEY");
  // Compare matches error messages without case but error codes exactly: 1234 against 1235 makes
  // the copies differ.
  EXPECT_TRUE(U1->Compare(*U2, true)) << "messages compare ignoring case";
  U2->SetErrorCode(1235);
  EXPECT_FALSE(U1->Compare(*U2, true));

  TQRVConstraint PK1(&Config, &Catalog), PK2(&Config, &Catalog), UK(&Config, &Catalog);
  PK1.SetName(u"PK1");
  PK1.SetConstraintType(ctPrimaryKey);
  PK2.SetName(u"PK2");
  PK2.SetConstraintType(ctPrimaryKey);
  UK.SetName(u"PK1");
  UK.SetConstraintType(ctUnique);
  // For primary keys, Same ignores names, since a table has only one. For unique constraints it
  // compares the names without case: PK1 and pk1 match, and Other does not.
  EXPECT_TRUE(PK1.Same(PK2)) << "two primary keys are the same whatever their names";
  EXPECT_FALSE(PK1.Same(UK));
  UK.SetConstraintType(ctUnique);
  TQRVConstraint UK2(&Config, &Catalog);
  UK2.SetName(u"pk1");
  UK2.SetConstraintType(ctUnique);
  EXPECT_TRUE(UK.Same(UK2));
  UK2.SetName(u"Other");
  EXPECT_FALSE(UK.Same(UK2));
}

TEST_F(ConstraintDefinition, RecordsRoundTripForEveryType) {
  TQRVBaseTable* P = MakeTable(u"P");
  TQRVConstraint* Key = NewConstraint(*P, u"PK", ctPrimaryKey, {Column(*P, u"A"), Column(*P, u"B")});
  TQRVBaseTable* T = MakeTable(u"T");
  TQRVConstraint* Unique = NewConstraint(*T, u"U", ctUnique, {Column(*T, u"A")});
  TQRVConstraint* Foreign =
      NewForeignKey(*T, u"F", {Column(*T, u"A"), Column(*T, u"B")}, *P, *Key, {Column(*P, u"A"), Column(*P, u"B")},
                    raRestrict, raNoAction);
  // The check constraint is built from a blank member and then added, because it has an expression
  // instead of columns.
  auto CheckObj = T->Constraints().GetNewObject();
  auto* Check = static_cast<TQRVConstraint*>(CheckObj.get());
  Check->SetName(u"C");
  Check->SetConstraintType(ctCheck);
  Check->CheckExpr()->SetExpression(u"A > 0");
  T->Constraints().Add(std::move(CheckObj));
  Foreign->SetErrorCode(1001);
  Foreign->SetErrorMessage(u"No parent");
  Foreign->SetDescription(u"Child rows");

  // Every type reloads into a constraint that Compare finds equal, keeping error code and message.
  for (TQRVConstraint* Original : {Key, Unique, Foreign, Check}) {
    SCOPED_TRACE(test::Utf8(Original->Name()));
    TQRVBaseTable& Owner = *Original->OwnerTable();
    auto Copy = Reload(*Original, Owner);
    auto* Loaded = static_cast<TQRVConstraint*>(Copy.get());
    EXPECT_TRUE(Loaded->Compare(*Original, true));
    EXPECT_EQ(Loaded->ErrorCode(), Original->ErrorCode());
    EXPECT_EQ(Loaded->ErrorMessage(), Original->ErrorMessage());
  }
  // A key's record carries its back references, so the copy still lists the one foreign key that
  // targets it, by that key's ID.
  auto KeyCopy = Reload(*Key, *P);
  EXPECT_EQ(static_cast<TQRVConstraint*>(KeyCopy.get())->SourceConstraints()->Count(), 1)
      << "a key's back references are part of its record";
  EXPECT_EQ(static_cast<TQRVConstraint*>(KeyCopy.get())->SourceConstraints()->GetSourceConstraint(0)
                ->SourceTableConstraintID(),
            Foreign->ID());

  // Loading a record of another type frees the parts of the old one.
  TQRVMemoryStream Stream(csUnicode);
  Check->Save(Stream, false);
  Stream.SetPosition(0);
  // The reload of Unique has constraint columns. Loading the check record into the same object
  // drops the columns and back references and creates the check expression.
  auto Reused = Reload(*Unique, *T);
  auto* Target = static_cast<TQRVConstraint*>(Reused.get());
  ASSERT_NE(Target->ConstraintColumns(), nullptr);
  Target->Load(Stream);
  EXPECT_EQ(Target->ConstraintType(), ctCheck);
  EXPECT_EQ(Target->ConstraintColumns(), nullptr);
  EXPECT_EQ(Target->SourceConstraints(), nullptr);
  ASSERT_NE(Target->CheckExpr(), nullptr);
  EXPECT_EQ(Target->CheckExpr()->Expression(), u"A > 0");
}

// At catalog version 20300 the record carries no error code or message. The load consumes exactly
// the hand-written bytes and resets the leftover error fields to 0 and empty.
TEST_F(ConstraintDefinition, CatalogsBefore204CarryNoErrorFields) {
  TQRVBaseTable* T = MakeTable(u"T");
  Catalog.SetVersion(Currency::FromRaw(20300));
  // A unique constraint on column A as a 2.03 engine wrote it.
  TQRVMemoryStream Stream(csUnicode);
  Stream.WriteInteger(40);  // ID
  Stream.WriteString(u"U");
  Stream.WriteString(u"");
  Stream.WriteBoolean(false);  // Hidden
  Stream.WriteBoolean(false);  // ReadOnly
  Stream.WriteInteger(ctUnique);
  // The constraint column record: its own ID 41, two booleans, then the ID of column A, which the
  // load resolves back to the column.
  Stream.WriteInteger(1);  // one constraint column
  Stream.WriteInteger(41);
  Stream.WriteBoolean(false);
  Stream.WriteBoolean(false);
  Stream.WriteInteger(Column(*T, u"A")->ID());
  Stream.WriteInteger(0);  // EnforcingIndexID
  Stream.WriteInteger(0);  // no source constraints
  int64_t Size = Stream.Size();
  Stream.SetPosition(0);
  auto Obj = T->Constraints().GetNewObject();
  auto* Unique = static_cast<TQRVConstraint*>(Obj.get());
  Unique->SetErrorCode(7);
  Unique->SetErrorMessage(u"left over");
  Unique->Load(Stream);
  EXPECT_EQ(Stream.Position(), Size);
  EXPECT_EQ(Unique->ErrorCode(), 0);
  EXPECT_EQ(Unique->ErrorMessage(), u"");
  EXPECT_EQ(Unique->ConstraintColumns()->GetConstraintColumn(0)->Column(), Column(*T, u"A"));

  // This engine writes the current version, error fields included.
  Catalog.SetVersion(CurrentConfigVersion);
  // At the current version Save adds a 4-byte error code and an empty message string. Out is
  // therefore the old size plus 4 plus the size of an empty string in this stream.
  TQRVMemoryStream Out(csUnicode);
  Unique->Save(Out, false);
  TQRVMemoryStream Empty(csUnicode);
  Empty.WriteString(u"");
  EXPECT_EQ(Out.Size(), Size + 4 + Empty.Size());
}

TEST_F(ConstraintDefinition, SQLText) {
  TQRVBaseTable* P = MakeTable(u"P");
  TQRVConstraint* Key = NewConstraint(*P, u"PK", ctPrimaryKey, {Column(*P, u"A"), Column(*P, u"B")});
  // Names are double-quoted and columns listed in key order.
  EXPECT_EQ(Key->GetCreateSQL(false, false), u"CONSTRAINT \"PK\" PRIMARY KEY (\"A\", \"B\")");
  EXPECT_EQ(Key->GetCreateSQL(true, true), u"") << "only foreign keys are dependent objects";
  EXPECT_EQ(Key->GetDropSQL(false, false), u"DROP CONSTRAINT \"PK\"");
  Key->SetErrorCode(1234);
  Key->SetErrorMessage(u"It's taken");
  Key->SetDescription(u"The key");
  // Error code, message and description follow on new lines, and a single quote inside the message
  // is doubled.
  EXPECT_EQ(Key->GetCreateSQL(false, false),
            u"CONSTRAINT \"PK\" PRIMARY KEY (\"A\", \"B\")\r\nERROR CODE 1234 MESSAGE 'It''s taken'"
            u"\r\nDESCRIPTION 'The key'");

  TQRVBaseTable* T = MakeTable(u"T");
  TQRVConstraint* Foreign =
      NewForeignKey(*T, u"FK", {Column(*T, u"A"), Column(*T, u"B")}, *P, *Key, {Column(*P, u"A"), Column(*P, u"B")},
                    raNoAction, raRestrict);
  const std::u16string Definition =
      u"FOREIGN KEY (\"A\", \"B\") REFERENCES \"P\" (\"A\", \"B\")\r\n   ON UPDATE NO ACTION ON DELETE RESTRICT";
  // Foreign keys give text only when asked. The first flag yields an inline CONSTRAINT clause and
  // the second an ADD CONSTRAINT clause. Drop SQL appears only with the second flag, the opposite
  // of the primary key.
  EXPECT_EQ(Foreign->GetCreateSQL(false, false), u"") << "foreign keys come inline only when asked";
  EXPECT_EQ(Foreign->GetCreateSQL(true, false), u"CONSTRAINT \"FK\" " + Definition);
  EXPECT_EQ(Foreign->GetCreateSQL(false, true), u"ADD CONSTRAINT \"FK\" " + Definition);
  EXPECT_EQ(Foreign->GetDropSQL(false, true), u"DROP CONSTRAINT \"FK\"");
  EXPECT_EQ(Foreign->GetDropSQL(false, false), u"");

  auto CheckObj = T->Constraints().GetNewObject();
  auto* Check = static_cast<TQRVConstraint*>(CheckObj.get());
  Check->SetName(u"Positive");
  Check->SetConstraintType(ctCheck);
  Check->CheckExpr()->SetExpression(u"A > 0");
  // A check constraint writes its expression after CHECK as stored.
  EXPECT_EQ(Check->GetCreateSQL(false, false), u"CONSTRAINT \"Positive\" CHECK A > 0");

  // Actions 0 to 4 name No Action, Cascade, Set Null, Set Default and Restrict. The out-of-range
  // values -1 and 5 give empty text.
  for (int32_t Action = -1; Action <= 5; ++Action) {
    const char16_t* Names[] = {u"", u"No Action", u"Cascade", u"Set Null", u"Set Default", u"Restrict", u""};
    EXPECT_EQ(TQRVConstraint::GetCreateActionName(Action), Names[Action + 1]) << Action;
  }
}

TEST_F(ConstraintDefinition, AlterSQLRenamesAPrimaryKey) {
  TQRVBaseTable* T = MakeTable(u"T");
  TQRVConstraint* Old = NewConstraint(*T, u"PK1", ctPrimaryKey, {Column(*T, u"A")});
  auto Copy = Reload(*Old, *T);
  auto* New = static_cast<TQRVConstraint*>(Copy.get());
  New->SetName(u"PK2");
  // BuildAlterSQL keeps its result for GetAlterSQL. A rename yields RENAME, then an ALTER under
  // the new name.
  Old->BuildAlterSQL(atAlter, New, u';');
  EXPECT_EQ(Old->GetAlterSQL(),
            u"RENAME CONSTRAINT \"PK1\" TO \"PK2\",\r\nALTER CONSTRAINT \"PK2\" AS PRIMARY KEY (\"A\")");
  New->SetName(u"PK1");
  New->SetDescription(u"Renumbered");
  // A description change alone still restates the definition, followed by the new description.
  Old->BuildAlterSQL(atAlter, New, u';');
  EXPECT_EQ(Old->GetAlterSQL(), u"ALTER CONSTRAINT \"PK1\" AS PRIMARY KEY (\"A\")\r\nDESCRIPTION 'Renumbered'");
  New->SetDescription(u"");
  Old->BuildAlterSQL(atAlter, New, u';');
  // When nothing differs the alter text is empty.
  EXPECT_EQ(Old->GetAlterSQL(), u"") << "nothing to alter";
  // Create and drop take no second object and give the ADD and DROP forms.
  Old->BuildAlterSQL(atCreate, nullptr, u';');
  EXPECT_EQ(Old->GetAlterSQL(), u"ADD CONSTRAINT \"PK1\" PRIMARY KEY (\"A\")");
  Old->BuildAlterSQL(atDrop, nullptr, u';');
  EXPECT_EQ(Old->GetAlterSQL(), u"DROP CONSTRAINT \"PK1\"");
}

TEST_F(ConstraintDefinition, AlterStates) {
  TQRVBaseTable* P = MakeTable(u"P");
  TQRVConstraint* Key = NewConstraint(*P, u"PK", ctPrimaryKey, {Column(*P, u"A")});
  TQRVConstraint* Other = NewConstraint(*P, u"U", ctUnique, {Column(*P, u"B")});
  TQRVBaseTable* T = MakeTable(u"T");
  TQRVConstraint* Foreign = NewForeignKey(*T, u"F", {Column(*T, u"A")}, *P, *Key, {Column(*P, u"A")});

  auto KeyCopy = Reload(*Key, *P);
  auto* NewKey = static_cast<TQRVConstraint*>(KeyCopy.get());
  // Even an unchanged reload reports asConstraintsAltered. Changing a key column adds the rebuild
  // states and asKeyConstraintAltered.
  EXPECT_TRUE(NewKey->GetAlterState(*Key) == TQRVAlterStates{asConstraintsAltered});
  EXPECT_TRUE(NewKey->Altered());
  NewKey->ConstraintColumns()->GetConstraintColumn(0)->SetColumn(Column(*P, u"B"));
  EXPECT_TRUE(NewKey->GetAlterState(*Key) ==
              (TQRVAlterStates{asConstraintsAltered, asRebuild, asRebuildIndexes, asKeyConstraintAltered}));

  auto ForeignCopy = Reload(*Foreign, *T);
  auto* NewForeign = static_cast<TQRVConstraint*>(ForeignCopy.get());
  // A changed delete action, or a different target key, marks only the key constraint as altered.
  // A changed foreign key column also forces a rebuild of the table and its indexes.
  NewForeign->SetDeleteAction(raRestrict);
  EXPECT_TRUE(NewForeign->GetAlterState(*Foreign) == (TQRVAlterStates{asConstraintsAltered, asKeyConstraintAltered}))
      << "only the action changed";
  NewForeign->SetDeleteAction(raNoAction);
  NewForeign->SetTargetTableConstraint(Other);
  EXPECT_TRUE(NewForeign->GetAlterState(*Foreign) == (TQRVAlterStates{asConstraintsAltered, asKeyConstraintAltered}));
  NewForeign->ConstraintColumns()->GetConstraintColumn(0)->SetColumn(Column(*T, u"B"));
  EXPECT_TRUE(NewForeign->GetAlterState(*Foreign) ==
              (TQRVAlterStates{asConstraintsAltered, asRebuild, asRebuildIndexes, asKeyConstraintAltered}));

  TQRVConstraint OldCheck(&Config, &Catalog), NewCheck(&Config, &Catalog);
  OldCheck.SetConstraintType(ctCheck);
  NewCheck.SetConstraintType(ctCheck);
  OldCheck.CheckExpr()->SetExpression(u"A > 0");
  // Check expressions compare without case and trailing spaces. Only a real change, 0 to 1, adds
  // asCheckConstraintAltered.
  NewCheck.CheckExpr()->SetExpression(u"a > 0 ");
  EXPECT_TRUE(NewCheck.GetAlterState(OldCheck) == TQRVAlterStates{asConstraintsAltered});
  NewCheck.CheckExpr()->SetExpression(u"A > 1");
  EXPECT_TRUE(NewCheck.GetAlterState(OldCheck) == (TQRVAlterStates{asConstraintsAltered, asCheckConstraintAltered}));
}

TEST_F(ConstraintDefinition, AColumnCollectsTheKeysAndIndexesOnIt) {
  TQRVBaseTable* T = MakeTable(u"T");
  TQRVColumn* A = Column(*T, u"A");
  TQRVIndex* ByA = test::NewIndex(*T, u"ByA", itIndex, {{A}});
  TQRVIndex* Enforcing = test::NewIndex(*T, u"UIndex", itUnique, {{A}});
  TQRVIndex* Hidden = test::NewIndex(*T, u"__OrderBy", itIndex, {{A}});
  Hidden->SetHidden(true);
  EXPECT_TRUE(Hidden->ResultSetIndex());
  EXPECT_FALSE(ByA->ResultSetIndex());
  TQRVConstraint* Unique = NewConstraint(*T, u"U", ctUnique, {A});
  Unique->SetEnforcingIndex(Enforcing);
  Enforcing->SetOwnerConstraint(Unique);
  TQRVConstraint* OnB = NewConstraint(*T, u"UB", ctUnique, {Column(*T, u"B")});

  // AddDependentTo collects into A's dependencies the indexes and constraints on A. It skips an
  // index owned by a constraint, since the constraint stands for it, and the hidden result-set
  // index __OrderBy. The constraint on B is not a dependent of A.
  T->Indexes().AddDependentTo(*A);
  T->Constraints().AddDependentTo(*A);
  TQRVSelectedConfigObjects& Dependents = A->Dependencies();
  EXPECT_NE(Dependents.FindByID(ByA->ID(), false), nullptr);
  EXPECT_NE(Dependents.FindByID(Unique->ID(), false), nullptr);
  EXPECT_EQ(Dependents.FindByID(Enforcing->ID(), false), nullptr) << "enforcing indexes go with their constraint";
  EXPECT_EQ(Dependents.FindByID(Hidden->ID(), false), nullptr);
  EXPECT_EQ(Dependents.FindByID(OnB->ID(), false), nullptr);

  // The enforcing index names its constraint, and the constraint its index.
  Enforcing->ResetDependencies();
  Unique->ResetDependencies();
  EXPECT_EQ(Enforcing->OwnerConstraint(), Unique);
  EXPECT_EQ(Unique->EnforcingIndex(), Enforcing);
  Enforcing->AddDependentTo(*Unique);
  Unique->AddDependentTo(*Enforcing);
  EXPECT_NE(Enforcing->Dependencies().FindByID(Unique->ID(), false), nullptr);
}

TEST_F(ConstraintDefinition, RemovingABackReferenceMatchesTheTableToo) {
  // Session tables number their tables and constraints locally: the two
  // foreign keys below share an ID.
  TQRVConfigObjects& Session = *Schema.TemporaryTables;
  TQRVBaseTable* P = MakeTable(Session, u"P");
  TQRVConstraint* Key = NewConstraint(*P, u"PK", ctPrimaryKey, {Column(*P, u"A")});
  TQRVBaseTable* S1 = MakeTable(Session, u"S1");
  TQRVBaseTable* S2 = MakeTable(Session, u"S2");
  TQRVConstraint* F1 = NewForeignKey(*S1, u"F", {Column(*S1, u"A")}, *P, *Key, {Column(*P, u"A")});
  TQRVConstraint* F2 = NewForeignKey(*S2, u"F", {Column(*S2, u"A")}, *P, *Key, {Column(*P, u"A")});
  // F1 and F2 share an ID, so RemoveSourceConstraint must match the source table as well. Removing
  // F2 leaves only the entry for S1.
  ASSERT_EQ(F1->ID(), F2->ID());
  Key->RemoveSourceConstraint(*F2);
  ASSERT_EQ(Key->SourceConstraints()->Count(), 1);
  EXPECT_EQ(Key->SourceConstraints()->GetSourceConstraint(0)->SourceTableID(), S1->ID());
  // A second removal of F2 finds nothing and fails, quoting F2's ID and the key's name.
  ExpectEngineError([&] { Key->RemoveSourceConstraint(*F2); }, 401,
                    u"The source constraint " + IntToText(F2->ID()) + u" does not exist in the constraint PK");
  Key->RemoveSourceConstraint(*F1);
  EXPECT_EQ(Key->SourceConstraints()->Count(), 0);
}

TEST_F(ConstraintDefinition, StaleBackReferencesVanishWithoutMarkingTheCatalog) {
  TQRVBaseTable* P = MakeTable(u"P");
  TQRVConstraint* Key = NewConstraint(*P, u"PK", ctPrimaryKey, {Column(*P, u"A")});
  TQRVConstraint* Other = NewConstraint(*P, u"U", ctUnique, {Column(*P, u"B")});
  TQRVBaseTable* Live = MakeTable(u"Live");
  TQRVBaseTable* Dropped = MakeTable(u"Dropped");
  TQRVBaseTable* Retargeted = MakeTable(u"Retargeted");
  TQRVBaseTable* Gone = MakeTable(u"Gone");
  NewForeignKey(*Live, u"F", {Column(*Live, u"A")}, *P, *Key, {Column(*P, u"A")});
  TQRVConstraint* DroppedKey = NewForeignKey(*Dropped, u"F", {Column(*Dropped, u"A")}, *P, *Key, {Column(*P, u"A")});
  TQRVConstraint* Moved = NewForeignKey(*Retargeted, u"F", {Column(*Retargeted, u"A")}, *P, *Key, {Column(*P, u"A")});
  NewForeignKey(*Gone, u"F", {Column(*Gone, u"A")}, *P, *Key, {Column(*P, u"A")});
  ASSERT_EQ(Key->SourceConstraints()->Count(), 4);

  // The foreign key dropped without its back reference, one now pointing
  // at another key, and a table removed from the schema.
  std::unique_ptr<TQRVConfigObject> DroppedObj = Dropped->Constraints().Remove(DroppedKey);
  Moved->SetTargetTableConstraint(Other);
  std::unique_ptr<TQRVConfigObject> GoneObj = Schema.Tables->Remove(Gone);

  for (bool ModifiedBefore : {false, true}) {
    Catalog.SetModified(ModifiedBefore);
    // Validate drops each stale back reference while leaving Catalog.Modified as it was, whether
    // it started false or true.
    Key->SourceConstraints()->Validate();
    EXPECT_EQ(Catalog.Modified(), ModifiedBefore) << "an earlier change keeps its mark";
  }
  // Only the reference from Live remains.
  ASSERT_EQ(Key->SourceConstraints()->Count(), 1);
  EXPECT_EQ(Key->SourceConstraints()->GetSourceConstraint(0)->SourceTableID(), Live->ID());
}

}  // namespace
}  // namespace qrv
