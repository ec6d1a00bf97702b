// The request tests' raw client: a server with "Vostrel" and its table
// "VideoList", clients that connect with a chosen version and log in, body
// builders for the request forms, and readers of the reply blocks that use
// the engine's own loaders (rows are read over a local cursor on the same
// table, which has the server's columns).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvparam.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvlocktype.h"
#include "helpers/qrvlocaldbsession.h"
#include "qrvserver_fixture.h"
#include "session/qrvlocaldb.h"
#include "storage/qrvtablemgr.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::servertest {

using remotetest::TBodyBytes;

inline constexpr int64_t ClientVersion223 = 22300;

// The status block of a cursor reply.
struct TRawCursorStatus {
  int32_t ActiveIndex = 0;
  bool FiltersInEffect = false;
  double FilterExecutionTime = 0;
  bool RangeInEffect = false;
  int32_t RowCount = 0;
  int32_t TotalRowCount = 0;
};

inline TRawCursorStatus ReadCursorStatus(TQRVCommsMemoryStream& Body) {
  TRawCursorStatus S;
  S.ActiveIndex = Body.ReadBodyInteger();
  S.FiltersInEffect = Body.ReadBodyBoolean();
  S.FilterExecutionTime = Body.ReadBodyDouble();
  S.RangeInEffect = Body.ReadBodyBoolean();
  S.RowCount = Body.ReadBodyInteger();
  S.TotalRowCount = Body.ReadBodyInteger();
  return S;
}

// The rows block: flags, the records' bytes and the last record's offset.
struct TRawRows {
  bool BOF = false;
  bool EOF_ = false;
  int32_t RowsSize = 0;
  TQRVBytes Records;
  int32_t LastRowOffset = 0;
};

inline TRawRows ReadRowsBlock(TQRVCommsMemoryStream& Body) {
  TRawRows R;
  R.BOF = Body.ReadBodyBoolean();
  R.EOF_ = Body.ReadBodyBoolean();
  R.RowsSize = Body.ReadBodyInteger();
  R.Records = Body.ReadBodyBytes(R.RowsSize);
  R.LastRowOffset = Body.ReadBodyInteger();
  return R;
}

// A cursor reply's status and rows.
struct TRawCursorReply {
  TRawCursorStatus Status;
  TRawRows Rows;
};

class ServerRequestsTest : public ServerThreadTest {
 protected:
  void TearDown() override {
    if (FReaderCursor) FReaderCursor.reset();
    if (FReaderSession != nullptr) FReaderSession->Free();
    FReaderSession = nullptr;
    FReaderEngine.reset();
    ServerThreadTest::TearDown();
  }

  // A logged-in local session on the server's configuration and in its
  // character set, in an engine of its own that Engine keeps.
  TQRVLocalSessionManager* NewLocalSession(std::unique_ptr<TQRVEngineManager>& Engine,
                                           const std::u16string& ProcessName, const std::u16string& Name) {
    Engine = Create<TQRVEngineManager>();
    Engine->Settings()->SetConfigPath(Path("cfg"));
    Engine->Settings()->SetCharacterSet(Server->Settings()->CharacterSet());
    auto* S = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
    S->Open(ProcessName, Name, Name);
    S->Login(u"Administrator", u"KTVPrimary");
    return S;
  }

  // Runs Work in a logged-in session of an engine of its own on the
  // server's configuration (before the server starts).
  template <class F>
  void WithMakerSession(F&& Work) {
    std::unique_ptr<TQRVEngineManager> Maker;
    TQRVLocalSessionManager* S = NewLocalSession(Maker, u"host:77", u"Maker");
    try {
      Work(*S);
    } catch (...) {
      S->Free();
      throw;
    }
    S->Free();
  }

  // "Vostrel" with "VideoList" holding Keys.
  void MakeVostrel(const std::vector<std::u16string>& Keys) {
    WithMakerSession([&](TQRVLocalSessionManager& S) {
      S.ConfigManager()->BeginUpdate();
      std::unique_ptr<TQRVConfigObject> New = S.Config()->Databases().GetNewObject(S.CurrentUser());
      auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
      Container->SetName(u"Vostrel");
      Container->SetPath(u"Vostrel");
      Container->GrantDefaultPrivileges();
      S.Config()->Databases().Add(std::move(New));
      S.ConfigManager()->EndUpdate();
      auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(S.OpenDatabase(u"Vostrel", ltShared));
      test::AddVideoListLikeTable(*M, S.CurrentUser(), u"VideoList");
      {
        std::unique_ptr<TQRVCursor> Keep(M->OpenTable(u"", u"VideoList", false, false));
        auto* Table =
            static_cast<TQRVBaseTable*>(M->Catalog()->DefaultSchema()->Tables().FindByName(u"VideoList", true));
        auto* Manager = static_cast<TQRVTableManager*>(M->TableManagers()->Get(Table, false));
        for (const std::u16string& Key : Keys) test::InsertVideoKey(*Manager, Key);
      }
      TQRVDatabaseManager* D = M;
      S.CloseDatabase(D);
    });
  }

  // Jobs that run at server start, of the given categories by name.
  void MakeJobs(const std::vector<std::pair<std::u16string, std::u16string>>& NamesAndCategories) {
    WithMakerSession([&](TQRVLocalSessionManager& S) {
      S.ConfigManager()->BeginUpdate();
      for (const auto& [Name, Category] : NamesAndCategories) {
        auto New = S.Config()->Jobs().GetNewObject();
        auto* J = static_cast<TQRVJob*>(New.get());
        J->SetName(Name);
        J->SetRunCategory(Category);
        J->SetRunType(jrAtServerStart);
        J->SetStartDate(0);
        J->SetEndDate(3000000);
        J->SetStartTime(0);
        J->SetEndTime(86399000);
        J->SetLockSlot(S.Config()->GetNewJobLockSlot());
        J->Definition().SetExpression(u"BEGIN\r\nEND");
        S.Config()->Jobs().Add(std::move(New));
      }
      S.ConfigManager()->EndUpdate();
    });
  }
  // A local store Name of the server on cfg/<Folder>.
  void MakeServerStore(const std::u16string& Name, const std::u16string& Folder) {
    WithMakerSession([&](TQRVLocalSessionManager& S) {
      AddConfigStore(S, Name, 1, [&](TQRVStore& Store) { Store.SetPath(Folder); });
    });
  }

  // A raw client of the given version, connected and logged in.
  std::unique_ptr<TRawServerClient> Client(int64_t VersionRaw = ClientVersion223) {
    auto C = RawClient();
    C->SetVersion(VersionRaw);
    TRawReply Reply = C->Exchange(RequestConnect, ConnectBody(VersionRaw));
    EXPECT_EQ(Reply.Code, 0);
    EXPECT_EQ(C->Exchange(RequestLogin, LoginBody()).Code, 0);
    return C;
  }

  // 33 and the handle it returned (0 on failure).
  static int32_t OpenVostrel(TRawServerClient& C) {
    TRawReply R = C.Exchange(33, TBodyBytes().Str(u"Vostrel").Byte(ltShared).Bytes);
    EXPECT_EQ(R.Code, 0);
    return R.Code == 0 ? R.Body().ReadBodyInteger() : 0;
  }

  // 123 on VideoList: the cursor handle, the rest of the reply read.
  int32_t OpenVideoList(TRawServerClient& C, int32_t Database, bool ReadOnly = false) {
    TRawReply R = C.Exchange(123, TBodyBytes().Int(Database).Str(u"").Str(u"VideoList").Bool(ReadOnly).Bool(false).Bytes);
    EXPECT_EQ(R.Code, 0);
    if (R.Code != 0) return 0;
    const int32_t Handle = R.Body().ReadBodyInteger();
    if (C.Version() >= 10600) R.Body().ReadBodyBoolean();
    TQRVCursor& Reader = ReaderCursor();
    // The layout must load into a cursor's own lists.
    const Currency Version = Currency::FromRaw(C.Version());
    auto Columns = Create<TQRVColumns>(nullptr, nullptr);
    Columns->SetCatalogVersion(Version);
    Columns->Load(R.Body());
    EXPECT_EQ(Columns->Count(), Reader.Columns().Count());
    if (C.Version() >= 20300) {
      auto CursorColumns = Create<TQRVCursorColumns>(&Reader);
      CursorColumns->SetCatalogVersion(Version);
      CursorColumns->Load(R.Body());
    }
    auto Indexes = Create<TQRVCursorIndexes>(&Reader);
    Indexes->SetCatalogVersion(Version);
    Indexes->Load(R.Body());
    ReadCursorStatus(R.Body());
    EXPECT_TRUE(R.BodyConsumed());
    return Handle;
  }

  // A cursor request answered with status and rows.
  static TRawCursorReply CursorExchange(TRawServerClient& C, int32_t Code, const TBodyBytes& Body, int32_t* ReplyCode = nullptr,
                                        TRawReply* Keep = nullptr) {
    TRawReply R = C.Exchange(Code, Body.Bytes);
    if (ReplyCode != nullptr) *ReplyCode = R.Code;
    TRawCursorReply Out;
    EXPECT_EQ(R.Code, 0) << "request " << Code;
    if (R.Code != 0) return Out;
    Out.Status = ReadCursorStatus(R.Body());
    Out.Rows = ReadRowsBlock(R.Body());
    if (Keep != nullptr) *Keep = std::move(R);
    return Out;
  }

  // A local cursor on the same table: rows sent by the server load into
  // its rows, and rows to send are made with it.
  TQRVLocalCursor& ReaderCursor() {
    if (!FReaderCursor) {
      FReaderSession = NewLocalSession(FReaderEngine, u"host:78", u"Reader");
      TQRVDatabaseManager* D = FReaderSession->OpenDatabase(u"Vostrel", ltShared);
      FReaderCursor.reset(dynamic_cast<TQRVLocalCursor*>(D->OpenTable(u"", u"VideoList", true, false)));
    }
    return *FReaderCursor;
  }

  int32_t VideoKeyIndex() { return ReaderCursor().Columns().FindByName(u"VideoKey", true)->Position(); }

  // The VideoKey of each record of a rows block, in order.
  std::vector<std::u16string> RecordKeys(const TRawRows& Rows) {
    std::vector<std::u16string> Keys;
    TQRVMemoryStream S(1);
    if (!Rows.Records.empty()) S.Write(Rows.Records.data(), static_cast<int32_t>(Rows.Records.size()));
    S.SetPosition(0);
    std::unique_ptr<TQRVCursorRow> Row = ReaderCursor().CreateRow(false);
    while (S.Position() < S.Size()) {
      S.ReadInteger();
      Row->Load(S);
      Keys.push_back(Row->Values().Items(VideoKeyIndex())->AsString());
    }
    return Keys;
  }

  // A row of the reader cursor in the form "by version" of 2.23 clients.
  TBodyBytes RowBytes(TQRVCursorRow& Row, bool StreamModified, bool StreamBlobs) {
    TQRVMemoryStream S(1);
    Row.Save(S, StreamModified, StreamBlobs);
    TBodyBytes B;
    B.Bytes.assign(S.Memory(), S.Memory() + S.Size());
    return B;
  }

 private:
  std::unique_ptr<TQRVEngineManager> FReaderEngine;
  TQRVLocalSessionManager* FReaderSession = nullptr;
  std::unique_ptr<TQRVLocalCursor> FReaderCursor;
};

// The bytes of B followed by those of More.
inline TBodyBytes& Append(TBodyBytes& B, const TBodyBytes& More) {
  B.Bytes.insert(B.Bytes.end(), More.Bytes.begin(), More.Bytes.end());
  return B;
}

}  // namespace qrv::servertest
