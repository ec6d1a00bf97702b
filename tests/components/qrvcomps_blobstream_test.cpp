// BLOB and memo fields read and written through the datasets' BLOB
// streams, over a table with an integer key, a BLOB and a CLOB column, in
// an ANSI and a Unicode database.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_blobstream.h"
#include "engine/qrvrow.h"
#include "platform/qrvhost_datalink.h"
#include "tests/components/qrvcomps_tablefixture.h"

namespace qrv::test {
namespace {


// "Blobs": "ID" INTEGER (primary key "BlobsKey"), "Data" BLOB, "Notes"
// CLOB, and a second index "ByID" on the key to switch to.
TableSpec BlobTableSpec() {
  TableSpec Spec;
  Spec.Name = u"Blobs";
  Spec.Integer(u"ID").Required = true;
  Spec.AddColumn(u"Data", dtLargeObject, subBLOB, 0);
  Spec.AddColumn(u"Notes", dtLargeObject, subCLOB, 0);
  Spec.Key(ctPrimaryKey, u"BlobsKey", {u"ID"});
  Spec.Index(u"ByID", itIndex, {u"ID"});
  return Spec;
}

// A table that tells whether the value of a field in the active record
// holds its large object loaded.
class TBlobProbeTable : public TQRVTable {
 public:
  using TQRVTable::TQRVTable;
  using TQRVTable::RecreateCursorRows;
  bool ContentLoaded(host::TField& Field) {
    auto* Value = dynamic_cast<TQRVStaticRowValue*>(FieldValue(Field.FieldNo(), GetActiveRecBuf()));
    return Value != nullptr && Value->BlobStreamLoaded();
  }
};

// Everything from the stream's position to its end.
std::string BlobReadRest(host::TStream& Stream) {
  std::string Result;
  char Chunk[1000];
  for (;;) {
    const int64_t Got = Stream.Read(Chunk, sizeof(Chunk));
    if (Got <= 0) return Result;
    Result.append(Chunk, static_cast<size_t>(Got));
  }
}

// Count bytes of a pattern with no short period.
std::string BlobPattern(size_t Count) {
  std::string Result(Count, '\0');
  for (size_t I = 0; I < Count; ++I) Result[I] = static_cast<char>((I * 131 + I / 251) & 0xFF);
  return Result;
}

class BlobStreamTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    const TQRVCharacterSet Set = UnicodeFixture() ? csUnicode : csAnsi;
    CreateVostrelFolder(Path("db"), Set);
    Instance().SetConfigPath(Path("db"));
    Instance().SetCharacterSet(Set);
    OpenCompsWorld(FWorld, u"S1", [Set](TQRVSession& S) { S.SetCharacterSet(Set); });
    CreateSpecTable(dynamic_cast<TQRVLocalDatabaseManager&>(*FWorld.Database->Handle()), BlobTableSpec());
  }
  void TearDown() override {
    FWorld.Clear();
    ComponentsTest::TearDown();
  }
  virtual bool UnicodeFixture() const { return false; }

  // With Persistent, the fields are made before the table opens and stay
  // when it closes.
  TBlobProbeTable* OpenBlobs(bool Persistent = false) {
    auto* Table = host::TComponent::Create<TBlobProbeTable>(nullptr);
    FWorld.Tables.emplace_back(Table);
    Table->SetSessionName(FWorld.Session->SessionName());
    Table->SetDatabaseName(FWorld.Database->DatabaseName());
    Table->SetTableName(u"Blobs");
    if (Persistent) {
      Table->FieldDefs().Update();
      for (int32_t I = 0; I < Table->FieldDefs().Count(); ++I) Table->FieldDefs().Items(I).CreateField(Table);
    }
    Table->Open();
    return Table;
  }
  // Blobs with rows 1 ("abc", "first") and 2 (both NULL), written when
  // the table is still empty, standing on row 1.
  TBlobProbeTable* FilledBlobs() {
    TBlobProbeTable* T = OpenBlobs();
    if (!T->IsEmpty()) {
      EXPECT_TRUE(T->FindKey({host::Variant::FromInteger(1)}));
      return T;
    }
    T->AppendRecord({host::Variant::FromInteger(1), host::Variant::FromBytes({'a', 'b', 'c'}),
                     host::Variant::FromUnicodeString(u"first")});
    T->AppendRecord({host::Variant::FromInteger(2), host::Variant::Null(), host::Variant::Null()});
    EXPECT_TRUE(T->FindKey({host::Variant::FromInteger(1)}));
    return T;
  }
  static host::TBlobField& Data(TQRVTable& T) { return dynamic_cast<host::TBlobField&>(*T.FieldByName(u"Data")); }
  static host::TBlobField& Notes(TQRVTable& T) { return dynamic_cast<host::TBlobField&>(*T.FieldByName(u"Notes")); }
  static std::string StoredBytes(TQRVTable& T) {
    std::unique_ptr<host::TStream> S = T.CreateBlobStream(&Data(T), host::bmRead);
    return BlobReadRest(*S);
  }

  CompsWorld FWorld;
};

class BlobStreamCharsetTest : public BlobStreamTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool UnicodeFixture() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(BothCharacterSets, BlobStreamCharsetTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) { return Info.param ? "Unicode" : "Ansi"; });

// ---------------------------------------------------------------------------
// Modes and states

TEST_F(BlobStreamTest, WritingModesNeedAnEditingStateAndAWritableField) {
  TBlobProbeTable* T = FilledBlobs();
  host::TBlobField& Field = Data(*T);
  Field.SetDisplayLabel(u"Picture");
  const std::u16string NotEditing = u"Dataset not in edit or insert mode";
  const std::u16string ReadOnly = u"Field 'Picture' cannot be modified";

  // Browse state: reading works, writing is refused by the dataset.
  for (auto Mode : {host::bmWrite, host::bmReadWrite}) {
    EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { T->CreateBlobStream(&Field, Mode); }), NotEditing) << int(Mode);
    EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { TQRVBlobStream S(Field, Mode); }), NotEditing) << int(Mode);
  }
  EXPECT_EQ(StoredBytes(*T), "abc");

  // A read-only field: in browse state the dataset's edit-mode error comes
  // first, in edit state the field's.
  Field.SetReadOnly(true);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { T->CreateBlobStream(&Field, host::bmWrite); }), NotEditing);
  T->Edit();
  for (auto Mode : {host::bmWrite, host::bmReadWrite})
    EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { T->CreateBlobStream(&Field, Mode); }), ReadOnly) << int(Mode);
  EXPECT_EQ(StoredBytes(*T), "abc");
  Field.SetReadOnly(false);

  // A stream made for reading changes nothing, whatever the state.
  std::unique_ptr<host::TStream> Reader = T->CreateBlobStream(&Field, host::bmRead);
  auto* Blob = dynamic_cast<TQRVBlobStream*>(Reader.get());
  ASSERT_NE(Blob, nullptr);
  const char More[] = "xyz";
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { Reader->Write(More, 3); }), ReadOnly);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { Reader->SetSize(1); }), ReadOnly);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { Blob->Truncate(); }), ReadOnly);
  EXPECT_EQ(BlobReadRest(*Reader), "abc");
  Reader.reset();
  EXPECT_FALSE(Field.Modified());
  T->Post();
  EXPECT_EQ(StoredBytes(*T), "abc");
}

TEST_F(BlobStreamTest, OnlyBlobFieldsOfTheDatasetGetAStream) {
  TBlobProbeTable* T = FilledBlobs();
  TBlobProbeTable* Other = OpenBlobs();
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { T->CreateBlobStream(T->FieldByName(u"ID"), host::bmRead); }),
            u"Type mismatch for field 'ID'");
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { T->CreateBlobStream(&Data(*Other), host::bmRead); }),
            u"Field 'Data' not found");
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { T->CreateBlobStream(nullptr, host::bmRead); }),
            u"Field '' not found");
}

TEST_F(BlobStreamTest, AWriteStreamStartsEmptyAndNull) {
  TBlobProbeTable* T = FilledBlobs();
  host::TBlobField& Field = Data(*T);
  T->Edit();
  std::unique_ptr<host::TStream> Writer = T->CreateBlobStream(&Field, host::bmWrite);
  EXPECT_TRUE(Field.IsNull());
  EXPECT_EQ(Writer->Size(), 0);
  // An empty write still gives the field a value: an empty one.
  EXPECT_EQ(Writer->Write("", 0), 0);
  EXPECT_FALSE(Field.IsNull());
  EXPECT_EQ(Writer->Write("de", 2), 2);
  Writer.reset();
  EXPECT_TRUE(Field.Modified());
  T->Post();
  EXPECT_EQ(StoredBytes(*T), "de");

  // Clear is a write stream made and freed: NULL once posted.
  T->Edit();
  Field.Clear();
  EXPECT_TRUE(Field.IsNull());
  T->Post();
  EXPECT_TRUE(Field.IsNull());
}

TEST_F(BlobStreamTest, AStreamWithoutARecordIsEmpty) {
  TBlobProbeTable* T = OpenBlobs();
  ASSERT_TRUE(T->IsEmpty());
  std::unique_ptr<host::TStream> Reader = T->CreateBlobStream(&Data(*T), host::bmRead);
  auto* Blob = dynamic_cast<TQRVBlobStream*>(Reader.get());
  ASSERT_NE(Blob, nullptr);
  EXPECT_FALSE(Blob->Attached());
  char Buffer[4] = {};
  EXPECT_EQ(Reader->Read(Buffer, 4), 0);
  EXPECT_EQ(Reader->Write(Buffer, 4), 0);
  EXPECT_EQ(Reader->Seek(2, host::soBeginning), 0);
  EXPECT_EQ(Reader->Size(), 0);
  EXPECT_EQ(Data(*T).AsString(), u"");
  EXPECT_TRUE(Data(*T).IsNull());
}

// ---------------------------------------------------------------------------
// Round trips

TEST_P(BlobStreamCharsetTest, BytesWrittenInPiecesArePostedOrCancelled) {
  TBlobProbeTable* T = FilledBlobs();
  const std::string Content = BlobPattern(100000);
  T->Edit();
  {
    std::unique_ptr<host::TStream> Writer = T->CreateBlobStream(&Data(*T), host::bmWrite);
    size_t Done = 0;
    for (size_t Piece : {30000u, 30000u, 40000u}) {
      ASSERT_EQ(Writer->Write(Content.data() + Done, static_cast<int64_t>(Piece)), static_cast<int64_t>(Piece));
      Done += Piece;
    }
    EXPECT_EQ(Writer->Size(), 100000);
  }
  T->Post();
  EXPECT_FALSE(Data(*T).Modified());

  TBlobProbeTable* Fresh = OpenBlobs();
  ASSERT_TRUE(Fresh->FindKey({host::Variant::FromInteger(1)}));
  EXPECT_TRUE(StoredBytes(*Fresh) == Content);

  // A cancelled edit leaves what is stored, here and for a new cursor.
  T->Edit();
  {
    std::unique_ptr<host::TStream> Writer = T->CreateBlobStream(&Data(*T), host::bmWrite);
    Writer->Write("gone", 4);
  }
  T->Cancel();
  EXPECT_FALSE(Data(*T).Modified());
  EXPECT_TRUE(StoredBytes(*T) == Content);
  TBlobProbeTable* Later = OpenBlobs();
  ASSERT_TRUE(Later->FindKey({host::Variant::FromInteger(1)}));
  EXPECT_TRUE(StoredBytes(*Later) == Content);
}

TEST_P(BlobStreamCharsetTest, MemoTextRoundTripsThroughAsString) {
  TBlobProbeTable* T = FilledBlobs();
  // Windows-1252 holds every character of the ANSI text; the Unicode one
  // needs UTF-16 (a surrogate pair among them).
  const std::u16string Text = GetParam() ? u"Grüße \u20AC \u6F22\u5B57 \U0001F600" : u"Grüße \u20AC \u00E6\u00F8";
  EXPECT_EQ(Notes(*T).DataType(), GetParam() ? host::ftWideMemo : host::ftMemo);
  T->Edit();
  Notes(*T).SetAsString(Text);
  T->Post();
  EXPECT_EQ(Notes(*T).AsString(), Text);

  TBlobProbeTable* Fresh = OpenBlobs();
  ASSERT_TRUE(Fresh->FindKey({host::Variant::FromInteger(1)}));
  EXPECT_EQ(Notes(*Fresh).AsString(), Text);
  // The stored bytes, as Python encodes the text: 'cp1252' and
  // 'utf-16-le'.
  const std::string Encoded = GetParam() ? "47007200fc00df0065002000ac202000226f575b20003dd800de" : "4772fcdf65208020e6f8";
  std::unique_ptr<host::TStream> Reader = Fresh->CreateBlobStream(&Notes(*Fresh), host::bmRead);
  std::string Hex;
  for (unsigned char C : BlobReadRest(*Reader)) {
    static constexpr char Digits[] = "0123456789abcdef";
    Hex += Digits[C >> 4];
    Hex += Digits[C & 15];
  }
  EXPECT_EQ(Hex, Encoded);
  Reader.reset();
  ASSERT_TRUE(Fresh->FindKey({host::Variant::FromInteger(2)}));
  EXPECT_TRUE(Notes(*Fresh).IsNull());
}

TEST_P(BlobStreamCharsetTest, ReadWriteAppendsAfterASeekToTheEnd) {
  TBlobProbeTable* T = FilledBlobs();
  T->Edit();
  {
    std::unique_ptr<host::TStream> Stream = T->CreateBlobStream(&Data(*T), host::bmReadWrite);
    // The content stays: the stream starts at its beginning.
    EXPECT_EQ(Stream->Position(), 0);
    EXPECT_EQ(Stream->Seek(0, host::soEnd), 3);
    EXPECT_EQ(Stream->Write("def", 3), 3);
  }
  T->Post();
  EXPECT_EQ(StoredBytes(*T), "abcdef");
}

// ---------------------------------------------------------------------------
// Positions and sizes

TEST_F(BlobStreamTest, SeekTruncateAndSizes) {
  TBlobProbeTable* T = FilledBlobs();
  T->Edit();
  std::unique_ptr<host::TStream> Stream = T->CreateBlobStream(&Data(*T), host::bmWrite);
  auto& Blob = dynamic_cast<TQRVBlobStream&>(*Stream);
  ASSERT_EQ(Stream->Write("0123456789abcdefghij", 20), 20);

  struct SeekCase {
    int64_t Offset;
    int Origin;
    int64_t Result;
  };
  const SeekCase Cases[] = {
      {3, host::soBeginning, 3}, {2, host::soCurrent, 5},  {-1, host::soEnd, 19},
      {0, host::soCurrent, 19},  {-4, host::soCurrent, 15},
      // Any other origin answers 0 and stays where it was.
      {4, 3, 0},                 {4, 255, 0},              {0, host::soCurrent, 15},
  };
  for (const SeekCase& C : Cases)
    EXPECT_EQ(Stream->Seek(C.Offset, static_cast<host::TSeekOrigin>(C.Origin)), C.Result)
        << C.Offset << " from " << C.Origin;

  // Caller counts outside 0..2147483647 transfer nothing; such a size
  // leaves the size.
  char Buffer[8] = {};
  for (int64_t Count : {int64_t{-1}, int64_t{INT32_MAX} + 1, INT64_MIN}) {
    EXPECT_EQ(Stream->Read(Buffer, Count), 0) << Count;
    EXPECT_EQ(Stream->Write(Buffer, Count), 0) << Count;
    Stream->SetSize(Count);
    EXPECT_EQ(Stream->Size(), 20) << Count;
    EXPECT_EQ(Stream->Position(), 15) << Count;
  }

  // A position before the start reads nothing; writing or cutting there
  // is refused, as is a position the content can never reach.
  const std::pair<int32_t, std::u16string> BadPosition{EQRVError::OtherErrorCode, u"Invalid stream position or count"};
  EXPECT_EQ(Stream->Seek(-5, host::soBeginning), -5);
  EXPECT_EQ(Stream->Read(Buffer, 4), 0);
  EXPECT_EQ(QRVErrorOf([&] { Stream->Write("z", 1); }), BadPosition);
  EXPECT_EQ(QRVErrorOf([&] { Blob.Truncate(); }), BadPosition);
  EXPECT_EQ(QRVErrorOf([&] { Stream->Seek(INT64_MAX, host::soBeginning); }), BadPosition);
  EXPECT_EQ(Stream->Size(), 20);

  Stream->SetSize(25);
  EXPECT_EQ(Stream->Size(), 25);
  Stream->SetSize(20);
  Stream->Seek(10, host::soBeginning);
  Blob.Truncate();
  EXPECT_EQ(Stream->Size(), 10);
  EXPECT_FALSE(Data(*T).Modified());
  Stream.reset();
  EXPECT_TRUE(Data(*T).Modified());
  T->Post();
  EXPECT_EQ(StoredBytes(*T), "0123456789");
}

// ---------------------------------------------------------------------------
// Freeing a stream

TEST_F(BlobStreamTest, FreeingAChangedStreamSendsOneFieldChange) {
  TBlobProbeTable* T = FilledBlobs();
  host::TComponentPtr<host::TDataSource> Source(host::TComponent::Create<host::TDataSource>(nullptr));
  Source->SetDataSet(T);
  int32_t DataChanges = 0;
  Source->OnDataChange = [&](host::TObject*, host::TField* Field) {
    if (Field == &Data(*T)) ++DataChanges;
  };

  T->Edit();
  {
    std::unique_ptr<host::TStream> Writer = T->CreateBlobStream(&Data(*T), host::bmReadWrite);
    for (int I = 0; I < 3; ++I) Writer->Write("x", 1);
    EXPECT_EQ(DataChanges, 0);
  }
  EXPECT_EQ(DataChanges, 1);
  EXPECT_TRUE(T->Modified());
  // Reading changes nothing and tells nobody.
  T->CreateBlobStream(&Data(*T), host::bmRead).reset();
  EXPECT_EQ(DataChanges, 1);

  // A failing handler goes to the application's exception handler; the
  // stream is freed all the same.
  std::vector<std::string> Handled;
  host::SetApplicationExceptionHandler([&](host::TObject*, std::exception_ptr E) {
    try {
      std::rethrow_exception(E);
    } catch (const std::exception& Error) {
      Handled.push_back(Error.what());
    }
  });
  struct TRestoreHandler {
    ~TRestoreHandler() { host::SetApplicationExceptionHandler({}); }
  } Restore;
  Source->OnDataChange = [](host::TObject*, host::TField*) { throw std::runtime_error("handler failed"); };
  {
    std::unique_ptr<host::TStream> Writer = T->CreateBlobStream(&Data(*T), host::bmWrite);
    Writer->Write("y", 1);
  }
  ASSERT_EQ(Handled.size(), 1u);
  EXPECT_EQ(Handled[0], "handler failed");
  Source->OnDataChange = nullptr;
  T->Post();
  EXPECT_EQ(StoredBytes(*T), "y");
}

TEST_F(BlobStreamTest, UnchangedContentIsGivenBack) {
  TBlobProbeTable* T = FilledBlobs();
  host::TBlobField& Field = Data(*T);
  {
    std::unique_ptr<host::TStream> Reader = T->CreateBlobStream(&Field, host::bmRead);
    EXPECT_TRUE(T->ContentLoaded(Field));
    EXPECT_EQ(BlobReadRest(*Reader), "abc");
  }
  EXPECT_FALSE(T->ContentLoaded(Field));

  // CloseBlob unloads the content of the active record.
  std::unique_ptr<host::TStream> Reader = T->CreateBlobStream(&Field, host::bmRead);
  EXPECT_TRUE(T->ContentLoaded(Field));
  T->CloseBlob(&Field);
  EXPECT_FALSE(T->ContentLoaded(Field));
  Reader.reset();

  // Changed content stays until the record is posted.
  T->Edit();
  T->CreateBlobStream(&Field, host::bmWrite)->Write("new", 3);
  T->CreateBlobStream(&Field, host::bmRead).reset();
  T->CloseBlob(&Field);
  EXPECT_TRUE(T->ContentLoaded(Field));
  EXPECT_EQ(Field.AsString(), u"new");
  T->Post();
  EXPECT_EQ(StoredBytes(*T), "new");
}

// ---------------------------------------------------------------------------
// What the dataset mends

// The field's Modified flag lets a stream skip its editing checks, so it
// must not outlive the edit: once posted, cancelled or reopened, a write
// stream in browse state is refused again, even made directly.
TEST_F(BlobStreamTest, AnEndedEditLeavesNoFieldModified) {
  FilledBlobs();
  TBlobProbeTable* T = OpenBlobs(true);
  ASSERT_TRUE(T->FindKey({host::Variant::FromInteger(1)}));
  const std::u16string NotEditing = u"Dataset not in edit or insert mode";
  struct EndCase {
    const char* Name;
    std::function<void()> End;
  };
  const EndCase Cases[] = {
      {"Post", [&] { T->Post(); }},
      {"Cancel", [&] { T->Cancel(); }},
      {"Close and open", [&] {
         T->Close();
         Data(*T).SetModified(true);
         T->Open();
         ASSERT_TRUE(T->FindKey({host::Variant::FromInteger(1)}));
       }},
  };
  for (const EndCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    T->Edit();
    T->CreateBlobStream(&Data(*T), host::bmWrite)->Write("m", 1);
    EXPECT_TRUE(Data(*T).Modified());
    C.End();
    EXPECT_FALSE(Data(*T).Modified());
    EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { TQRVBlobStream S(Data(*T), host::bmWrite); }), NotEditing);
    EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { T->CreateBlobStream(&Data(*T), host::bmWrite); }), NotEditing);
  }
  EXPECT_EQ(StoredBytes(*T), "m");

  // A key edit, posted or cancelled.
  for (bool Commit : {true, false}) {
    T->SetKey();
    Data(*T).SetAsString(u"key");
    EXPECT_TRUE(Data(*T).Modified());
    if (Commit)
      T->Post();
    else
      T->Cancel();
    EXPECT_FALSE(Data(*T).Modified()) << Commit;
    EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { TQRVBlobStream S(Data(*T), host::bmWrite); }), NotEditing);
  }
  EXPECT_EQ(StoredBytes(*T), "m");
}

// Streams the application keeps past the rows they stand on read and write
// nothing, and freeing them later touches no freed row.
TEST_F(BlobStreamTest, StreamsKeptPastTheirRowsAreDetached) {
  struct DetachCase {
    const char* Name;
    std::function<void(TBlobProbeTable&)> Drop;
  };
  const DetachCase Cases[] = {
      {"Close", [](TBlobProbeTable& T) { T.Close(); }},
      {"Index switch", [](TBlobProbeTable& T) {
         T.Cancel();
         T.SetIndexName(u"ByID");
       }},
      // What a change of cursor (cached updates) does.
      {"Rows re-created", [](TBlobProbeTable& T) {
         T.Cancel();
         T.RecreateCursorRows();
       }},
  };
  for (const DetachCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBlobProbeTable* T = FilledBlobs();
    std::unique_ptr<host::TStream> Reader = T->CreateBlobStream(&Data(*T), host::bmRead);
    T->Edit();
    std::unique_ptr<host::TStream> Writer = T->CreateBlobStream(&Notes(*T), host::bmWrite);
    Writer->Write("w", 1);
    EXPECT_EQ(T->BlobStreamCount(), 2);
    C.Drop(*T);
    EXPECT_EQ(T->BlobStreamCount(), 0);
    char Buffer[4] = {};
    EXPECT_EQ(Reader->Read(Buffer, 4), 0);
    EXPECT_EQ(Writer->Write("z", 1), 0);
    EXPECT_EQ(Writer->Seek(0, host::soEnd), 0);
    Writer->SetSize(10);
    EXPECT_EQ(Writer->Size(), 0);
    Reader.reset();
    Writer.reset();
    T->Close();
  }

  // A dataset freed before its streams.
  TBlobProbeTable* T = FilledBlobs();
  std::unique_ptr<host::TStream> Reader = T->CreateBlobStream(&Data(*T), host::bmRead);
  FWorld.Tables.clear();
  char Buffer[4] = {};
  EXPECT_EQ(Reader->Read(Buffer, 4), 0);
}

}  // namespace
}  // namespace qrv::test
