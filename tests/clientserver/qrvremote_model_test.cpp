// The remote cursor against its model: a local indexed cursor over a copy
// of the same table takes the same random steps, and after every step the
// two agree on the boundaries, the row and the row count.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "helpers/qrvsoak.h"
#include "qrvremote_managers_fixture.h"

namespace qrv::servertest {
namespace {

class RemoteModelTest : public RemoteManagersTest {
 protected:
  void TearDown() override {
    FLocal.reset();
    if (FLocalSession != nullptr) FLocalSession->Free();
    FLocalSession = nullptr;
    FLocalEngine.reset();
    RemoteManagersTest::TearDown();
  }

  // VideoList and its copy VideoCopy with Keys, then the server.
  void StartWithCopy(const std::vector<std::u16string>& Keys) {
    MakeVostrel(Keys);
    WithMakerSession([&](TQRVLocalSessionManager& S) {
      auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(S.OpenDatabase(u"Vostrel", ltShared));
      test::AddVideoListLikeTable(*M, S.CurrentUser(), u"VideoCopy");
      {
        std::unique_ptr<TQRVCursor> Keep(M->OpenTable(u"", u"VideoCopy", false, false));
        auto* Table =
            static_cast<TQRVBaseTable*>(M->Catalog()->DefaultSchema()->Tables().FindByName(u"VideoCopy", true));
        auto* Manager = static_cast<TQRVTableManager*>(M->TableManagers()->Get(Table, false));
        for (const std::u16string& Key : Keys) test::InsertVideoKey(*Manager, Key);
      }
      TQRVDatabaseManager* D = M;
      S.CloseDatabase(D);
    });
    StartServer();
  }

  // The copy through a local session of an engine of its own.
  TQRVCursor& LocalCopy() {
    FLocalSession = NewLocalSession(FLocalEngine, u"host:79", u"Model");
    TQRVDatabaseManager* D = FLocalSession->OpenDatabase(u"Vostrel", ltShared);
    FLocal.reset(D->OpenTable(u"", u"VideoCopy", false, false));
    return *FLocal;
  }

 private:
  std::unique_ptr<TQRVEngineManager> FLocalEngine;
  TQRVLocalSessionManager* FLocalSession = nullptr;
  std::unique_ptr<TQRVCursor> FLocal;
};

std::u16string ModelText(TQRVValue* V) { return V == nullptr || V->Null() ? u"<null>" : V->AsString(); }

// The row as text, column by column.
std::u16string ModelRow(TQRVCursor& C) {
  std::unique_ptr<TQRVCursorRow> Row = C.CreateRow(false);
  C.GetCurrentRow(*Row, false);
  std::u16string Out;
  for (int32_t I = 0; I < C.Columns().Count(); ++I) Out += ModelText(Row->Values().Items(I)) + u"|";
  return Out;
}

std::u16string ModelKey(char16_t Prefix, int32_t N) {
  std::u16string K(1, Prefix);
  if (N < 10) K += u'0';
  for (char C : std::to_string(N)) K += static_cast<char16_t>(C);
  return K;
}

TEST_F(RemoteModelTest, ARemoteAndALocalCursorTakeTheSameRandomStepsAlike) {
  std::vector<std::u16string> Keys;
  for (int32_t I = 0; I < 40; I += 2) Keys.push_back(ModelKey(u'K', I));
  StartWithCopy(Keys);
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVRemoteCursor> Remote(OpenVideoListRemotely(*OpenVostrelRemotely(R)));
  TQRVCursor& Local = LocalCopy();
  ASSERT_EQ(Remote->ActiveIndex(), Local.ActiveIndex());
  TQRVCursor* Both[] = {Remote.get(), &Local};

  std::set<std::u16string> Present(Keys.begin(), Keys.end());
  const uint32_t Seed = 20261214;
  std::mt19937 Random(Seed);
  auto Draw = [&](int32_t Bound) { return static_cast<int32_t>(Random() % static_cast<uint32_t>(Bound)); };
  const int32_t Steps = test::SoakOr(400, 20000);
  const int32_t NameAt = Local.Columns().FindByName(u"Name", true)->Position();
  const int32_t KeyAt = Local.Columns().FindByName(u"VideoKey", true)->Position();
  int32_t Fresh = 0;

  for (int32_t Step = 0; Step < Steps; ++Step) {
    const int32_t Kind = Draw(13);
    SCOPED_TRACE("seed " + std::to_string(Seed) + " step " + std::to_string(Step) + " kind " + std::to_string(Kind));
    // A key anywhere among the table's, present or not.
    const std::u16string Key = ModelKey(u'K', Draw(44));
    const std::u16string EndKey = ModelKey(u'K', 10 + Draw(30));
    std::vector<int32_t> Results;
    // A step from no current row (after an exact search that missed) has
    // no position to tell the server: not drawn.
    if ((Kind == 2 || Kind == 3) && Local.BoF() && Local.EoF() && Local.RowCount() > 0) continue;
    for (TQRVCursor* C : Both) {
      auto Values = Create<TQRVContainedCursorKeyValues>(*C);
      Values->Items(0)->SetAsString(Key);
      int32_t Result = -1;
      try {
      switch (Kind) {
        case 0: C->First(); break;
        case 1: C->Last(); break;
        case 2: C->Next(); break;
        case 3: C->Prior(); break;
        case 4: Result = C->Find(*Values, false, false); break;
        case 5: Result = C->Find(*Values, true, false); break;
        case 6: {
          auto End = Create<TQRVContainedCursorKeyValues>(*C);
          End->Items(0)->SetAsString(EndKey);
          C->SetRange(*Values, *End);
          break;
        }
        case 7: C->CancelRange(); break;
        case 8: {
          auto Columns = C->GetColumnsForNames(u"Name");
          auto Names = Create<TQRVContainedCursorColumnValues>(*Columns);
          Names->Items(0)->SetAsString(u"Video " + Key);
          Result = C->Locate(*Columns, *Names, 0, false);
          break;
        }
        case 9: {
          std::unique_ptr<TQRVCursorRow> Row = C->CreateRow(false);
          C->InitializeRow(*Row);
          Row->Values().Items(KeyAt)->SetAsString(ModelKey(u'M', Fresh));
          Row->Values().Items(NameAt)->SetAsString(u"Inserted");
          Result = C->Insert(*Row);
          break;
        }
        case 10:
        case 11: {
          // Only a visible row is changed: at a boundary of an empty set
          // the server's cursor keeps a row that is no longer there.
          if ((C->BoF() && C->EoF()) || C->RowCount() == 0) break;
          std::unique_ptr<TQRVCursorRow> Row = C->CreateRow(false);
          C->GetCurrentRow(*Row, false);
          C->GetCurrentRow(*Row, true);
          if (Kind == 10) {
            Row->Values().Items(NameAt)->SetAsString(u"Updated " + std::u16string(1, u'a' + Step % 26));
            Result = C->Update(*Row);
          } else {
            Present.erase(Row->Values().Items(KeyAt)->AsString());
            Result = C->Delete(*Row);
          }
          break;
        }
        default:
          break;
      }
      } catch (const EQRVException& E) {
        // Both must refuse alike.
        Result = 100000 + E.ErrorCode();
      } catch (const std::exception& E) {
        FAIL() << (C == &Local ? "local" : "remote") << " raised " << E.what() << " at seed " << Seed << " step "
               << Step << " kind " << Kind << " remote row " << Remote->RowNumber() << " cached "
               << Remote->CachedRowsSize() << " bof " << Remote->BoF() << " eof " << Remote->EoF() << " local row "
               << Local.RowNumber() << " count " << Local.RowCount();
      }
      Results.push_back(Result);
    }
    if (Kind == 9) Present.insert(ModelKey(u'M', Fresh++));
    // What the local cursor's dataset would change between steps.
    if (Kind == 12) Remote->SetRowsToRead(1 + Draw(20));

    ASSERT_EQ(Results[0], Results[1]) << "seed " << Seed << " step " << Step;
    ASSERT_EQ(Remote->BoF(), Local.BoF());
    ASSERT_EQ(Remote->EoF(), Local.EoF());
    ASSERT_EQ(Remote->RowCount(), Local.RowCount());
    if (!(Local.BoF() && Local.EoF())) {
      ASSERT_EQ(ModelRow(*Remote), ModelRow(Local));
    }
  }
}

}  // namespace
}  // namespace qrv::servertest
