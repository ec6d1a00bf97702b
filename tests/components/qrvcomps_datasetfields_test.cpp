// Field definitions of the dataset over a table of every engine type, and
// values of every type written and read back through the fields.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_error.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "foundation/qrvtype.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_fields.h"
#include "platform/qrvhost_variant.h"
#include "sql/qrvexpr.h"
#include "tests/components/qrvcomps_dbfixture.h"

namespace qrv::test {
namespace {

// One row of the type table: the column's engine data type, sub-type, length and scale, whether it
// is an identity column, then the field type the dataset must report under an ANSI and under a
// Unicode session, and the expected definition size. Table order is column order, so an entry's
// index plus one is the field number checked below.
struct TypeCase {
  std::u16string_view Name;
  int32_t DataType;
  int32_t SubType;
  int32_t Length;
  int32_t Scale;
  bool Identity;
  host::TFieldType Ansi;
  host::TFieldType Unicode;
  int32_t Size;
};

// One column of each engine type 1..14 and each sub-type the mapping
// refines; "K" is the primary key.
const std::vector<TypeCase>& TypeCases() {
  using namespace host;
  // Static, so the returned reference stays valid for the whole run and every caller sees one
  // list. Size is the declared length for text and byte columns and zero for most others.
  static const std::vector<TypeCase> Cases = {
      {u"K", dtInteger, 0, 0, 0, false, ftInteger, ftInteger, 0},
      {u"VarText", dtCharacter, subVariable, 10, 0, false, ftString, ftWideString, 10},
      {u"FixedText", dtCharacter, subFixed, 10, 0, false, ftFixedChar, ftFixedWideChar, 10},
      {u"GuidText", dtCharacter, subGUID, GUIDTextLength, 0, false, ftGuid, ftWideString, GUIDTextLength},
      {u"VarBytes", dtBytes, subVariable, 8, 0, false, ftVarBytes, ftVarBytes, 8},
      {u"FixedBytes", dtBytes, subFixed, 8, 0, false, ftBytes, ftBytes, 8},
      // A bytes GUID shows as its braced text.
      {u"GuidBytes", dtBytes, subGUID, GUIDBytesLength, 0, false, ftGuid, ftGuid, GUIDTextLength},
      {u"Blob", dtLargeObject, subBLOB, 0, 0, false, ftBlob, ftBlob, 0},
      {u"Clob", dtLargeObject, subCLOB, 0, 0, false, ftMemo, ftWideMemo, 0},
      {u"Flag", dtBoolean, 0, 0, 0, false, ftBoolean, ftBoolean, 0},
      {u"Small", dtSmallInt, 0, 0, 0, false, ftSmallint, ftSmallint, 0},
      {u"Auto", dtInteger, 0, 0, 0, true, ftAutoInc, ftAutoInc, 0},
      {u"Big", dtBigInt, 0, 0, 0, false, ftLargeint, ftLargeint, 0},
      {u"Real", dtFloat, 0, 0, 0, false, ftFloat, ftFloat, 0},
      {u"Money", dtDecimal, 0, 0, 4, false, ftBCD, ftBCD, 4},
      {u"Day", dtDate, 0, 0, 0, false, ftDate, ftDate, 0},
      {u"Clock", dtTime, 0, 0, 0, false, ftTime, ftTime, 0},
      {u"Stamp", dtTimestamp, 0, 0, 0, false, ftDateTime, ftDateTime, 0},
      {u"YearMonth", dtYearMonthInterval, iqYear | iqMonth, 0, 0, false, ftInteger, ftInteger, 0},
      {u"Years", dtYearMonthInterval, iqYear, 0, 0, false, ftInteger, ftInteger, 0},
      {u"Months", dtYearMonthInterval, iqMonth, 0, 0, false, ftInteger, ftInteger, 0},
      {u"DayToMs", dtDayTimeInterval, 248, 0, 0, false, ftLargeint, ftLargeint, 0},
      {u"Seconds", dtDayTimeInterval, iqSecond, 0, 0, false, ftLargeint, ftLargeint, 0},
      {u"HourMinute", dtDayTimeInterval, iqHour | iqMinute, 0, 0, false, ftLargeint, ftLargeint, 0},
  };
  return Cases;
}

// Table Name with one column per case, primary key on "K"; the column
// named Computed (if any) is computed ("K * 2"; it parses, and keeps no
// tree while nothing binds catalog expressions).
void AddTypedTable(TQRVLocalDatabaseManager& Manager, TQRVUser* User, std::u16string_view Name,
                   const std::vector<TypeCase>& Cases, std::u16string_view Computed = {}) {
  TQRVCatalogManager& CM = *Manager.CatalogManager();
  // The whole table is built inside one catalog update. The catch below cancels it and rethrows on
  // any exception, so a failing column or check leaves no half-made table in the catalog.
  CM.BeginUpdate();
  try {
    TQRVCatalog& Catalog = *Manager.Catalog();
    TQRVSchema& Schema = *Catalog.DefaultSchema();
    // Obj owns the new table until it is moved into the schema's list near the end; Table stays a
    // raw view into that same object after the move.
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Tables().GetNewObject(User);
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(std::u16string(Name));
    Table->SetInternalName(std::u16string(Name));
    Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
    Table->GrantDefaultPrivileges();
    // System columns come before the case columns, yet the field-definition count below equals the
    // case count, so they never appear as dataset fields.
    Table->CreateSystemColumns();
    for (const TypeCase& C : Cases) {
      std::unique_ptr<TQRVConfigObject> ColumnObj = Table->Columns().GetNewObject();
      auto* Column = static_cast<TQRVColumn*>(ColumnObj.get());
      Column->SetName(C.Name);
      Column->SetDataType(C.DataType);
      Column->SetSubType(C.SubType);
      // Length and scale are set only when positive, so a zero in a case leaves the column's own
      // default in place.
      if (C.Length > 0) Column->SetLength(C.Length);
      if (C.Scale > 0) Column->SetScale(C.Scale);
      // Both identity flags are set; the case "Auto" expects ftAutoInc for this, where the plain
      // integer "K" gets ftInteger.
      if (C.Identity) {
        Column->SetIdentity(true);
        Column->SetDefaultIdentity(true);
      }
      // K is required at the column level, though every field definition below reports Required
      // false.
      if (C.Name == u"K") Column->SetRequired(true);
      // An empty Computed means no computed column; otherwise the match is by exact name.
      if (!Computed.empty() && C.Name == Computed) {
        Column->SetComputed(true);
        Column->ComputeExpr()->SetExpression(u"K * 2");
      }
      // Descriptions read "About <name>", which the display-label check later reads back, e.g.
      // "About Money".
      Column->SetDescription(std::u16string(u"About ") + std::u16string(C.Name));
      Column->SetOldPosition(-1);
      Table->Columns().Add(std::move(ColumnObj));
    }
    // The system constraint is dropped before "PK" is added, so the table ends with the one named
    // primary key.
    Table->RemoveSystemConstraint(false);
    std::unique_ptr<TQRVConfigObject> KeyObj = Table->Constraints().GetNewObject();
    auto* Key = static_cast<TQRVConstraint*>(KeyObj.get());
    Key->SetName(u"PK");
    Key->SetConstraintType(ctPrimaryKey);
    // The same column pointer feeds both the constraint column and the index column, tying key and
    // index to one column.
    auto* KeyColumn = static_cast<TQRVColumn*>(Table->Columns().FindByName(u"K", true));
    std::unique_ptr<TQRVConfigObject> KeyColumnObj = Key->ConstraintColumns()->GetNewObject();
    static_cast<TQRVConstraintColumn*>(KeyColumnObj.get())->SetColumn(KeyColumn);
    Key->ConstraintColumns()->Add(std::move(KeyColumnObj));
    Table->Constraints().Add(std::move(KeyObj));
    std::unique_ptr<TQRVConfigObject> IndexObj = Table->Indexes().GetNewObject();
    auto* Index = static_cast<TQRVIndex*>(IndexObj.get());
    Index->SetName(u"PK");
    Index->SetIndexType(itPrimaryKey);
    // Constraint and index point at each other: the index names its owner here, and the constraint
    // names the index as its enforcer once the index is in the table's list.
    Index->SetOwnerConstraint(Key);
    std::unique_ptr<TQRVConfigObject> IndexColumnObj = Index->IndexColumns().GetNewObject();
    static_cast<TQRVIndexColumn*>(IndexColumnObj.get())->SetSourceColumn(KeyColumn);
    Index->IndexColumns().Add(std::move(IndexColumnObj));
    Table->Indexes().Add(std::move(IndexObj));
    Key->SetEnforcingIndex(Index);
    Table->Compile();
    Table->Decompile();
    Table->CheckForPrimaryKeyConstraint();
    Table->Validate();
    Schema.Tables().Add(std::move(Obj));
    // The checksum is set only after the table is in the schema; EndUpdate then commits.
    Table->SetCheckSum();
    CM.EndUpdate();
  } catch (...) {
    CM.CancelUpdate();
    throw;
  }
}

// Table "AllTypes" with the columns of TypeCases.
void AddAllTypes(TQRVLocalDatabaseManager& Manager, TQRVUser* User) {
  AddTypedTable(Manager, User, u"AllTypes", TypeCases());
}

using DataSetFieldsTest = DatabaseTest;

TEST_F(DataSetFieldsTest, FieldDefinitionsOfEveryEngineType) {
  // Each pass builds the database again with the character set chosen by Unicode; the TearDown and
  // SetUp at the end of the loop body reset the fixture for the second pass.
  for (bool Unicode : {false, true}) {
    SCOPED_TRACE(Unicode ? "Unicode" : "ANSI");
    // AddAllTypes runs as the extra step after VideoList is made, inside the database that
    // MakeVostrel opens and closes again.
    MakeVostrel(Unicode, {}, AddAllTypes);
    TTestTable* T = NewTable();
    T->TableName = u"AllTypes";
    // The definitions come from an information-only open.
    T->FieldDefs().Update();
    // After Update the dataset is still closed, with no cursor and no flags set, so reading the
    // definitions kept nothing open.
    EXPECT_FALSE(T->Active());
    EXPECT_EQ(T->Handle(), nullptr);
    EXPECT_TRUE(T->DatabaseFlags().Empty());
    const std::vector<TypeCase>& Cases = TypeCases();
    // The count equals the case count exactly, so no system column shows up as a definition.
    ASSERT_EQ(T->FieldDefs().Count(), static_cast<int32_t>(Cases.size()));
    for (size_t I = 0; I < Cases.size(); ++I) {
      const TypeCase& C = Cases[I];
      const host::TFieldDef& Def = T->FieldDefs().Items(static_cast<int32_t>(I));
      EXPECT_EQ(Def.Name(), C.Name);
      // For example, VarText is ftString under ANSI and ftWideString under Unicode, while GuidText
      // is ftGuid only under ANSI.
      EXPECT_EQ(Def.DataType(), Unicode ? C.Unicode : C.Ansi) << std::string(C.Name.begin(), C.Name.end());
      // GuidBytes reports GUIDTextLength although its column length is GUIDBytesLength; Money
      // reports 4, its scale.
      EXPECT_EQ(Def.Size(), C.Size) << std::string(C.Name.begin(), C.Name.end());
      EXPECT_EQ(Def.FieldNo(), static_cast<int32_t>(I) + 1);
      EXPECT_FALSE(Def.Required());
      EXPECT_FALSE(Def.InternalCalcField());
    }

    // Auto display labels are switched on before Open so the labels come from the column
    // descriptions.
    T->SetAutoDisplayLabels(true);
    T->Open();
    EXPECT_EQ(T->FieldByName(u"Money")->DisplayLabel(), u"About Money");
    // The lower-case name still finds YearMonth, so these lookups ignore case. iqYear|iqMonth
    // gives 3, iqYear alone 1, iqMonth alone 2, and a day-time column 0.
    EXPECT_EQ(T->GetYearMonthIntervalTypeForField(u"yearmonth"), 3);
    EXPECT_EQ(T->GetYearMonthIntervalTypeForField(u"Years"), 1);
    EXPECT_EQ(T->GetYearMonthIntervalTypeForField(u"Months"), 2);
    EXPECT_EQ(T->GetYearMonthIntervalTypeForField(u"DayToMs"), 0);
    // Sub-type 248 gives kind 9, the pair {248, 9} in the next table. A non-interval column or an
    // unknown name gives 0.
    EXPECT_EQ(T->GetDayTimeIntervalTypeForField(u"DayToMs"), 9);
    EXPECT_EQ(T->GetDayTimeIntervalTypeForField(u"Seconds"), 4);
    EXPECT_EQ(T->GetDayTimeIntervalTypeForField(u"HourMinute"), 10);
    EXPECT_EQ(T->GetDayTimeIntervalTypeForField(u"Big"), 0);
    EXPECT_EQ(T->GetDayTimeIntervalTypeForField(u"Nope"), 0);
    // Character and CLOB columns share one non-empty collation; a numeric column or a missing name
    // gives an empty string.
    EXPECT_NE(T->GetCollationForField(u"VarText"), u"");
    EXPECT_EQ(T->GetCollationForField(u"VarText"), T->GetCollationForField(u"Clob"));
    EXPECT_EQ(T->GetCollationForField(u"Small"), u"");
    EXPECT_EQ(T->GetCollationForField(u"Nope"), u"");
    // The dataset is closed before TearDown frees the fixture's components.
    T->Close();
    TearDown();
    SetUp();
  }
}

// The day-time kinds of every sub-type the engine has.
TEST(DataSetIntervalKinds, DayTimeSubTypesToKinds) {
  // Mirrors the dataset's table from the other side: each kind's bits as
  // the literal routines define them.
  const std::vector<std::pair<int32_t, int32_t>> Expected = {
      {8, 5},    {16, 4},   {24, 15},  {32, 3},   {48, 13},  {56, 14},  {64, 2}, {96, 10},
      {112, 11}, {120, 12}, {128, 1},  {192, 6},  {224, 7},  {240, 8},  {248, 9}};
  // Checks the mapping the other way round: each kind number must give back its sub-type bits,
  // e.g. kind 9 gives 248 and kind 4 gives 16.
  for (const auto& [Bits, Kind] : Expected) {
    // The kind numbers are the literal routines' qualifier types.
    EXPECT_EQ(DayTimeIntervalTypeBits(static_cast<TQRVDayTimeIntervalType>(Kind)), Bits) << Kind;
  }
}

TEST_F(DataSetFieldsTest, ValuesOfEveryTypeThroughTheFields) {
  for (bool Unicode : {false, true}) {
    SCOPED_TRACE(Unicode ? "Unicode" : "ANSI");
    MakeVostrel(Unicode, {}, AddAllTypes);
    {
      // The row is written below the dataset layer: the database is reopened through the session
      // manager, and a row with only K = 1 is inserted through the table manager.
      auto* L = dynamic_cast<TQRVLocalSessionManager*>(DefaultSession()->Handle());
      auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(L->OpenDatabase(u"Vostrel", ltShared));
      // Keep holds the table open while its manager is fetched and written; it is reset before
      // CloseDatabase.
      std::unique_ptr<TQRVCursor> Keep(M->OpenTable(u"", u"AllTypes", false, false));
      auto* Table = static_cast<TQRVBaseTable*>(M->Catalog()->DefaultSchema()->Tables().FindByName(u"AllTypes", true));
      auto* Manager = static_cast<TQRVTableManager*>(M->TableManagers()->Get(Table, false));
      RowBuffer Row(*Manager);
      // Only K is set, so every other column starts NULL, which the VarText check after Open
      // relies on.
      Row[ColumnPosition(*Manager, u"K")].SetAsInteger(1);
      InsertValues(*Manager, *Row);
      Keep.reset();
      TQRVDatabaseManager* D = M;
      L->CloseDatabase(D);
    }
    TTestTable* T = NewTable();
    T->TableName = u"AllTypes";
    T->Open();
    ASSERT_EQ(T->RecordCount(), 1);
    // This read comes before any write, so it shows the NULL left by the raw insert.
    EXPECT_TRUE(T->FieldByName(u"VarText")->IsNull());
    struct Value {
      std::u16string_view Field;
      std::u16string_view Text;
      std::u16string_view Read;
    };
    // Text is written and Read is expected back. They differ only where the field reshapes the
    // value: FixedText pads "xyz" with seven spaces to length 10, and GuidBytes returns its hex
    // digits upper-cased.
    const std::vector<Value> Values = {
        {u"VarText", u"abc\u00e9", u"abc\u00e9"},
        {u"FixedText", u"xyz", u"xyz       "},  // padded to its length
        {u"GuidText", u"{01234567-89AB-CDEF-0123-456789ABCDEF}", u"{01234567-89AB-CDEF-0123-456789ABCDEF}"},
        {u"GuidBytes", u"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", u"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"},
        {u"Flag", u"True", u"True"},
        {u"Small", u"-12345", u"-12345"},
        {u"Auto", u"77", u"77"},
        {u"Big", u"1099511627776", u"1099511627776"},
        {u"Real", u"1.5", u"1.5"},
        {u"Money", u"12.3456", u"12.3456"},
        {u"Day", u"2012-10-05", u"2012-10-05"},
        {u"Clock", u"15:23:45", u"15:23:45"},
        {u"Clock", u"00:00:00.250", u"00:00:00.250"},
        {u"Clock", u"23:59:59.999", u"23:59:59.999"},
        {u"Stamp", u"2012-10-05 15:23:45", u"2012-10-05 15:23:45"},
        {u"YearMonth", u"14", u"14"},
        {u"DayToMs", u"90061001", u"90061001"},
    };
    // Every write and read below goes through the dsNewValue state's buffer; Saved is restored
    // before Close.
    host::TDataSetState Saved = T->SetTempState(host::dsNewValue);
    for (const Value& V : Values) {
      host::TField* F = T->FieldByName(V.Field);
      F->SetAsString(V.Text);
      // Each value is checked right after its own write, so the three Clock entries each test one
      // value; Clock keeps milliseconds such as .250 and .999.
      EXPECT_EQ(F->AsString(), V.Read) << std::string(V.Field.begin(), V.Field.end());
    }
    // The GUID's sixteen bytes are stored in the order of its text (RFC
    // 4122's DNS name space); a text that is no GUID is refused and leaves
    // them.
    host::TField* Guid = T->FieldByName(u"GuidBytes");
    // FieldNo is one-based and cursor columns are zero-based. The cursor column leads to its
    // source column, whose Position indexes the stored values of the active buffer's row.
    TQRVColumn* GuidColumn = T->Handle()->CursorColumns().GetCursorColumn(Guid->FieldNo() - 1)->SourceColumn();
    TQRVValue* Stored = T->BufferCursorRow(T->ActiveBuffer())->Values().Items(GuidColumn->Position());
    const TQRVBytes Dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                           0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    EXPECT_EQ(Stored->AsBytes(), Dns);
    try {
      // Only the last character differs from the stored GUID, and it is no hex digit.
      Guid->SetAsString(u"{6BA7B810-9DAD-11D1-80B4-00C04FD430CX}");
      ADD_FAILURE() << "a text that is no GUID was taken";
    } catch (const EQRVError& E) {
      // The refusal is engine error 1011, not a database error of the host layer.
      EXPECT_EQ(E.ErrorCode(), 1011);
    }
    // The refused write changes neither the stored bytes nor the text read through the field.
    EXPECT_EQ(Stored->AsBytes(), Dns);
    EXPECT_EQ(Guid->AsString(), u"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}");
    // Bytes as written, zero bytes included: a fixed column is padded with
    // zeros to its length, a variable one keeps the length written.
    struct BytesValue {
      std::u16string_view Field;
      std::vector<uint8_t> Written;
      std::vector<uint8_t> Read;
    };
    const std::vector<BytesValue> BytesValues = {
        {u"VarBytes", {0x00, 0xFF, 0x7F, 0x80}, {0x00, 0xFF, 0x7F, 0x80}},
        {u"VarBytes", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"VarBytes", {}, {}},
        {u"FixedBytes", {0xAB, 0x00, 0xCD}, {0xAB, 0x00, 0xCD, 0, 0, 0, 0, 0}},
        {u"FixedBytes", {8, 7, 6, 5, 4, 3, 2, 1}, {8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const BytesValue& V : BytesValues) {
      SCOPED_TRACE(std::string(V.Field.begin(), V.Field.end()) + " of " + std::to_string(V.Written.size()));
      host::TField* F = T->FieldByName(V.Field);
      // Bytes go in as a variant, so zero bytes and 0x80 to 0xFF pass unchanged. Three bytes into
      // FixedBytes come back as those three plus five zeros, eight in all.
      F->SetValue(host::Variant::FromBytes(V.Written));
      // Even the empty array leaves the field non-NULL.
      ASSERT_FALSE(F->IsNull());
      EXPECT_EQ(F->Value().AsBytes(), V.Read);
    }
    // More bytes than the column holds are refused and leave the value.
    try {
      // Nine bytes into the eight-byte VarBytes raise a database error that names the field and
      // the limit.
      T->FieldByName(u"VarBytes")->SetValue(host::Variant::FromBytes(std::vector<uint8_t>(9, 1)));
      ADD_FAILURE() << "nine bytes were taken";
    } catch (const host::EDatabaseError& E) {
      EXPECT_EQ(E.Message(), u"Value too long for field 'VarBytes' (at most 8)");
    }
    // The value left is the empty array from the last VarBytes case, not NULL.
    EXPECT_EQ(T->FieldByName(u"VarBytes")->Value().AsBytes(), std::vector<uint8_t>{});
    // Writing NULL clears.
    for (std::u16string_view Name : {u"Small", u"Clock", u"VarBytes", u"FixedBytes", u"GuidBytes"}) {
      // Clear gives NULL for every field type listed, including the GUID bytes written above.
      T->FieldByName(Name)->Clear();
      EXPECT_TRUE(T->FieldByName(Name)->IsNull()) << std::string(Name.begin(), Name.end());
    }
    T->RestoreState(Saved);
    T->Close();
    TearDown();
    SetUp();
  }
}

// A computed column is no stored value of the table: its definition is an
// internal calculated one, the others stay data fields.
TEST_F(DataSetFieldsTest, ComputedColumnIsInternalCalculated) {
  using namespace host;
  // Twice is declared as a plain integer; AddTypedTable makes it computed by matching its name.
  static const std::vector<TypeCase> Cases = {
      {u"K", dtInteger, 0, 0, 0, false, ftInteger, ftInteger, 0},
      {u"Twice", dtInteger, 0, 0, 0, false, ftInteger, ftInteger, 0},
      {u"Name", dtCharacter, subVariable, 10, 0, false, ftString, ftWideString, 10},
  };
  // Only ANSI here, so the Ansi column of the cases is the expected type.
  MakeVostrel(false, {}, [](TQRVLocalDatabaseManager& Manager, TQRVUser* User) {
    AddTypedTable(Manager, User, u"WithComputed", Cases, u"Twice");
  });
  TTestTable* T = NewTable();
  T->TableName = u"WithComputed";
  T->FieldDefs().Update();
  ASSERT_EQ(T->FieldDefs().Count(), 3);
  for (int32_t I = 0; I < 3; ++I) {
    const TFieldDef& Def = T->FieldDefs().Items(I);
    SCOPED_TRACE(std::string(Def.Name().begin(), Def.Name().end()));
    // Only Twice is internal calculated; it still reports ftInteger, and field numbers run 1 to 3
    // in column order.
    EXPECT_EQ(Def.InternalCalcField(), Def.Name() == u"Twice");
    EXPECT_EQ(Def.DataType(), Cases[static_cast<size_t>(I)].Ansi);
    EXPECT_EQ(Def.FieldNo(), I + 1);
  }
}

}  // namespace
}  // namespace qrv::test
