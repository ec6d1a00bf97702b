// The components unit over a real local session in a fresh folder, with
// the database "Vostrel" and its table "VideoList" made through the
// session's own managers, and a small dataset that opens a table of the
// database it is bound to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "components/qrvcomps_database.h"
#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvcursor.h"
#include "engine/qrvmanager.h"
#include "execution/qrvindexedcursor.h"
#include "foundation/qrverror.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"
#include "tests/components/qrvcomps_fixture.h"
#include "tests/helpers/qrvlocaldbsession.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::test {

// A dataset over one table of its database: what the table component
// does, reduced to opening the cursor.
class TTestTable : public TQRVDBDataSet {
 public:
  using TQRVDBDataSet::TQRVDBDataSet;

  std::u16string TableName = u"VideoList";
  // When set, makes the dataset's cursor from the one the table opened
  // (which it keeps open, and frees after the dataset's cursor).
  std::function<TQRVCursor*(TQRVCursor& Opened)> MakeCursor;
  // CreateHandle answers null.
  bool NoCursor = false;

  using TQRVDataSet::BookmarkOffset;
  using TQRVDataSet::BookmarkValues1;
  using TQRVDataSet::DecodeBookmark;
  using TQRVDataSet::BufferCursorRow;
  using TQRVDataSet::CursorRow;
  using TQRVDataSet::GetRecord;
  using TQRVDataSet::RecordInfoOffset;
  using TQRVDBDataSet::SetDBFlag;
  using host::TDataSet::ActiveBuffer;
  using host::TDataSet::RestoreState;
  using host::TDataSet::SetTempState;
  using host::TDataSet::TempBuffer;
  host::TRecordBuffer NewBuffer() { return AllocRecordBuffer(); }
  void DisposeBuffer(host::TRecordBuffer& Buffer) { FreeRecordBuffer(Buffer); }

 protected:
  TQRVCursor* CreateHandle() override {
    if (TQRVCursor* Existing = TQRVDBDataSet::CreateHandle()) return Existing;
    if (NoCursor || DBHandle() == nullptr) return nullptr;
    try {
      TQRVCursor* Opened = DBHandle()->OpenTable(u"", TableName, false, false);
      if (!MakeCursor) return Opened;
      FOpened.reset(Opened);
      return MakeCursor(*Opened);
    } catch (...) {
      RaiseComponentError();
    }
  }
  void CloseCursor() override {
    TQRVDBDataSet::CloseCursor();
    FOpened.reset();
  }

 private:
  std::unique_ptr<TQRVCursor> FOpened;
};

// An indexed cursor over the table manager of another cursor whose Next
// raises engine error 100 from its FailFrom-th call on.
class TFailingCursor : public TQRVIndexedLocalCursor {
 public:
  TFailingCursor(TQRVCursor& Opened, int32_t FailFrom)
      : TQRVIndexedLocalCursor(static_cast<TQRVLocalCursor&>(Opened).TableManager(), Opened.Name(), false, false),
        FFailFrom(FailFrom) {
    // The cursor that opened the table closes it.
    DetachTableManager();
    MapDefaultTableColumns();
    SetActiveIndexName(u"");
  }
  void Next() override {
    if (++FNexts >= FFailFrom) throw EQRVException(100, u"The row could not be read");
    TQRVIndexedLocalCursor::Next();
  }

 private:
  int32_t FFailFrom = 0;
  int32_t FNexts = 0;
};

class DatabaseTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    Instance().SetConfigPath(Path(""));
  }
  void TearDown() override {
    FDataSets.clear();
    FDatabases.clear();
    SessionTest::TearDown();
  }

  // Sessions log in as the administrator.
  static void Admin(TQRVSession& S) {
    S.SetLoginUser(u"Administrator");
    S.SetLoginPassword(u"KTVPrimary");
  }
  // Makes "Vostrel" with "VideoList" (ANSI unless Unicode) through the
  // default session, which stays connected, and writes Keys into it.
  using TExtraTables = std::function<void(TQRVLocalDatabaseManager& Manager, TQRVUser* User)>;
  void MakeVostrel(bool Unicode = false, const std::vector<std::u16string>& Keys = {},
                   const TExtraTables& Extra = nullptr) {
    Instance().SetCharacterSet(Unicode ? csUnicode : csAnsi);
    TQRVSession& S = *DefaultSession();
    S.SetCharacterSet(Unicode ? csUnicode : csAnsi);
    Admin(S);
    auto* L = dynamic_cast<TQRVLocalSessionManager*>(S.Handle());
    ASSERT_NE(L, nullptr);
    L->ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = L->Config()->Databases().GetNewObject(L->CurrentUser());
    auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
    Container->SetName(u"Vostrel");
    Container->SetPath(u"Vostrel");
    Container->GrantDefaultPrivileges();
    L->Config()->Databases().Add(std::move(New));
    L->ConfigManager()->EndUpdate();
    TQRVDatabaseManager* D = L->OpenDatabase(u"Vostrel", ltShared);
    auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(D);
    AddVideoListLikeTable(*M, L->CurrentUser(), u"VideoList");
    if (Extra) Extra(*M, L->CurrentUser());
    if (!Keys.empty()) {
      std::unique_ptr<TQRVCursor> Keep(M->OpenTable(u"", u"VideoList", false, false));
      auto* Table = static_cast<TQRVBaseTable*>(M->Catalog()->DefaultSchema()->Tables().FindByName(u"VideoList", true));
      auto* Manager = static_cast<TQRVTableManager*>(M->TableManagers()->Get(Table, false));
      for (const std::u16string& Key : Keys) InsertVideoKey(*Manager, Key);
    }
    L->CloseDatabase(D);
  }
  // Keys "K01".."Knn".
  static std::vector<std::u16string> Keys(int32_t Count) {
    std::vector<std::u16string> Result;
    for (int32_t I = 1; I <= Count; ++I) {
      std::u16string K = u"K";
      K += static_cast<char16_t>(u'0' + I / 10);
      K += static_cast<char16_t>(u'0' + I % 10);
      Result.push_back(K);
    }
    return Result;
  }
  // A database component of Session (the default one when null) named
  // "Vostrel", or as given.
  TQRVDatabase* NewDatabase(TQRVSession* Session = nullptr, const std::u16string& Name = u"Vostrel") {
    auto* D = host::TComponent::Create<TQRVDatabase>(Session);
    if (Session == nullptr) FDatabases.emplace_back(D);
    D->SetDatabaseName(Name);
    D->SetDatabase(u"Vostrel");
    return D;
  }
  // Frees a component NewDatabase made without a session.
  void FreeDatabase(TQRVDatabase* D) {
    std::erase_if(FDatabases, [D](const auto& P) { return P.get() == D; });
  }
  TTestTable* NewTable(const std::u16string& DatabaseName = u"Vostrel") {
    auto* T = host::TComponent::Create<TTestTable>(nullptr);
    FDataSets.emplace_back(T);
    T->SetDatabaseName(DatabaseName);
    return T;
  }
  // The VideoKey values of the dataset from its current record on.
  static std::vector<std::u16string> Walk(TQRVDataSet& D, bool Forward) {
    std::vector<std::u16string> Result;
    while (Forward ? !D.Eof() : !D.Bof()) {
      Result.push_back(D.FieldByName(u"VideoKey")->AsString());
      if (Forward)
        D.Next();
      else
        D.Prior();
    }
    return Result;
  }

 private:
  std::vector<host::TComponentPtr<TQRVDatabase>> FDatabases;
  std::vector<host::TComponentPtr<TTestTable>> FDataSets;
};

}  // namespace qrv::test
