// The load generator's loop through a local session, shared by the
// generator-loop tests, their helper process and the benchmark: a
// configuration folder with the database "Vostrel" and its "VideoList",
// sessions logged in as the administrator that open the table as a
// cursor, and one round of the generator on such a cursor (find the key;
// found: read the row, read it locked, set M3UFileID and UpdateDate and
// post; else a new row of the generator's values, its ID left NULL).
#pragma once

#include <openssl/sha.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvlocktype.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "tests/helpers/qrvgenround.h"
#include "tests/helpers/qrvgenround_draws.h"
#include "tests/helpers/qrvlocaldbsession.h"

namespace qrv::test {

inline constexpr std::u16string_view GenLoopStamp = u"2026-12-12 12:00:00.000";

// A local session of Engine, logged in as the administrator, with
// "Vostrel" open and "VideoList" opened as a cursor.
class GenLoopSession {
 public:
  GenLoopSession(TQRVEngineManager* Engine, const std::u16string& Name)
      : FSession(CreateSessionManager<TQRVLocalSessionManager>(Engine, false, true)) {
    try {
      FSession->Open(u"host:77", Name, u"Session " + Name);
      FSession->Login(std::u16string(VostrelUser), std::u16string(VostrelPassword));
      FDatabase = FSession->OpenDatabase(std::u16string(VostrelDatabaseName), ltShared);
    } catch (...) {
      FSession->Free();
      throw;
    }
  }
  ~GenLoopSession() {
    FCursor = nullptr;
    try {
      FSession->Free();
    } catch (...) {
    }
  }
  GenLoopSession(const GenLoopSession&) = delete;
  GenLoopSession& operator=(const GenLoopSession&) = delete;

  TQRVLocalSessionManager& Session() const { return *FSession; }
  TQRVDatabaseManager& Database() const { return *FDatabase; }
  // A new cursor over "VideoList"; the database owns it.
  TQRVCursor& OpenTable(bool ReadOnly = false, bool Exclusive = false) {
    FCursor = FDatabase->OpenTable(u"", VostrelTableName, ReadOnly, Exclusive);
    return *FCursor;
  }
  TQRVCursor& Cursor() const { return *FCursor; }

 private:
  TQRVLocalSessionManager* FSession;
  TQRVDatabaseManager* FDatabase = nullptr;
  TQRVCursor* FCursor = nullptr;
};

// Creates "Vostrel" (Path "Vostrel" under the configuration folder) with
// "VideoList" through a session of Engine.
inline void CreateGenLoopDatabase(TQRVEngineManager* Engine) {
  auto* S = CreateSessionManager<TQRVLocalSessionManager>(Engine, false, true);
  struct Freeing {
    TQRVLocalSessionManager* S;
    ~Freeing() { S->Free(); }
  } Free{S};
  S->Open(u"host:77", u"Setup", u"Session Setup");
  S->Login(std::u16string(VostrelUser), std::u16string(VostrelPassword));
  S->ConfigManager()->BeginUpdate();
  std::unique_ptr<TQRVConfigObject> New = S->Config()->Databases().GetNewObject(S->CurrentUser());
  auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
  Container->SetName(VostrelDatabaseName);
  Container->SetPath(u"Vostrel");
  Container->GrantDefaultPrivileges();
  S->Config()->Databases().Add(std::move(New));
  S->ConfigManager()->EndUpdate();
  auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(S->OpenDatabase(std::u16string(VostrelDatabaseName), ltShared));
  if (M == nullptr) throw std::logic_error("not a local database");
  AddVideoListLikeTable(*M, S->CurrentUser(), std::u16string(VostrelTableName));
}

struct GenLoopOutcome {
  bool Inserted = false;
  int32_t ID = 0;
  std::string Name;
  std::string Key;
};

// One round of the generator on a cursor over "VideoList" (its active
// index the primary key on VideoKey).
class GenLoopRound : public GenRoundValues {
 public:
  explicit GenLoopRound(TQRVCursor& Cursor, std::u16string_view Stamp = GenLoopStamp)
      : FCursor(Cursor), FRow(Cursor.CreateRow(false)) {
    Bind(Cursor.Columns(), FRow->Values(), Stamp);
  }

  // The round for N; M3UFileID is what a found row gets (with an
  // UpdateDate that goes with it when Paired: FillPairedEdit).
  GenLoopOutcome Round(uint32_t N, int32_t M3UFileID, bool Paired = false) {
    GenLoopOutcome Out;
    const std::string Url = GenRoundUrl(N);
    Out.Key = GenRoundKey(Url);
    TQRVCursorRow& Row = *FRow;
    Value(VideoKey).SetAsAnsiString(Out.Key);
    FCursor.PopulateKey(Row, -1);
    if (FCursor.Find(Row.KeyValues(), false, false)) {
      FCursor.GetCurrentRow(Row, false);
      FCursor.GetCurrentRow(Row, true);
      try {
        if (Paired)
          FillPairedEdit(M3UFileID);
        else
          FillEdit(M3UFileID);
        FCursor.Update(Row);
      } catch (...) {
        try {
          FCursor.Cancel(Row);
        } catch (...) {
        }
        throw;
      }
    } else {
      FCursor.InitializeRow(Row);
      FillNewRow(N, Url, Out.Key);
      FCursor.Insert(Row);
      Out.Inserted = true;
    }
    Out.ID = Value(ID).AsInteger();
    Out.Name = Value(Name).AsAnsiString();
    return Out;
  }

  TQRVCursorRow& Row() { return *FRow; }

 private:
  TQRVCursor& FCursor;
  std::unique_ptr<TQRVCursorRow> FRow;
};

// What a walk in key order shows of a row.
struct GenLoopRow {
  int32_t ID = 0;
  int32_t M3UFileID = 0;
};

inline std::string GenLoopLine(const std::string& Key, int32_t ID, int32_t M3UFileID) {
  return Key + "|" + std::to_string(ID) + "|" + std::to_string(M3UFileID) + "\n";
}

// "<rows> <SHA-1 of Lines in hex>".
inline std::string GenLoopDigestOf(const std::string& Lines, size_t Rows) {
  unsigned char Bytes[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(Lines.data()), Lines.size(), Bytes);
  static const char Digits[] = "0123456789abcdef";
  std::string Text = std::to_string(Rows) + " ";
  for (unsigned char B : Bytes) {
    Text += Digits[B >> 4];
    Text += Digits[B & 15];
  }
  return Text;
}

// The digest of the rows in key order, one GenLoopLine each.
inline std::string GenLoopDigest(const std::map<std::string, GenLoopRow>& Rows) {
  std::string Lines;
  for (const auto& [Key, Row] : Rows) Lines += GenLoopLine(Key, Row.ID, Row.M3UFileID);
  return GenLoopDigestOf(Lines, Rows.size());
}

// Calls Visit(Key, ID, M3UFileID) for each live row of a First/Next walk
// of Cursor, in the order it visits them.
template <class TVisit>
void GenLoopVisit(TQRVCursor& Cursor, TVisit&& Visit) {
  auto Row = Cursor.CreateRow(false);
  const auto Pos = [&Cursor](std::u16string_view Name) {
    return static_cast<TQRVColumn*>(Cursor.Columns().FindByName(Name, true))->Position();
  };
  const int32_t KeyPos = Pos(u"VideoKey"), IDPos = Pos(u"ID"), M3UPos = Pos(u"M3UFileID");
  for (Cursor.First(); !Cursor.EoF(); Cursor.Next()) {
    Cursor.GetCurrentRow(*Row, false);
    if (Row->Status() != 0) continue;
    TQRVCursorRowValues& V = Row->Values();
    Visit(V.Items(KeyPos)->AsAnsiString(), V.Items(IDPos)->AsInteger(), V.Items(M3UPos)->AsInteger());
  }
}

// The digest of a walk in the order it visits the rows; equal to
// GenLoopDigest of the same rows only when the walk is in key order.
inline std::string GenLoopWalkDigest(TQRVCursor& Cursor) {
  std::string Lines;
  size_t Rows = 0;
  GenLoopVisit(Cursor, [&](const std::string& Key, int32_t ID, int32_t M3UFileID) {
    Lines += GenLoopLine(Key, ID, M3UFileID);
    ++Rows;
  });
  return GenLoopDigestOf(Lines, Rows);
}

// The rows of a walk; the keys in the order visited go to KeysInOrder,
// one a line.
inline std::map<std::string, GenLoopRow> GenLoopWalk(TQRVCursor& Cursor, std::string* KeysInOrder = nullptr) {
  std::map<std::string, GenLoopRow> Rows;
  GenLoopVisit(Cursor, [&](const std::string& Key, int32_t ID, int32_t M3UFileID) {
    if (KeysInOrder != nullptr) *KeysInOrder += Key + "\n";
    Rows[Key] = {ID, M3UFileID};
  });
  return Rows;
}

}  // namespace qrv::test
