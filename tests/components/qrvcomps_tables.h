// The tables the table-component tests work on, built in a fresh folder
// by a local session through the database manager's create-table calls
// (the Vostrel fixture's builder first, then the tables beside it):
//
//   "VideoList"  the Vostrel table (primary key "PrimaryKey" on "VideoKey")
//   "VideoIdx"   shaped like VideoList, primary key "VideoIdxKey" on
//                "VideoKey", plain indexes "Name" on "Name", "Channel" on
//                "Channel", "ChannelName" on ("Channel", "Name" descending,
//                ignoring case), and the text index "Words" on "Url"
//   "Channels"   the master table: "Channel" VARCHAR(40) NOT NULL,
//                "Title" VARCHAR(40), primary key "ChannelKey" on "Channel"
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "tests/helpers/qrvvostrel.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::test {

inline TableSpec VideoIdxSpec() {
  TableSpec Spec;
  Spec.Name = u"VideoIdx";
  for (const VostrelColumnDef& Def : VostrelColumns) {
    ColumnSpec& C = Spec.AddColumn(std::u16string(Def.Name), Def.DataType, 0, Def.Length);
    C.Identity = Def.Identity;
    C.DefaultIdentity = Def.Identity;
    C.Required = Def.Required;
  }
  Spec.Key(ctPrimaryKey, u"VideoIdxKey", {u"VideoKey"});
  Spec.Index(u"Name", itIndex, {u"Name"});
  Spec.Index(u"Channel", itIndex, {u"Channel"});
  Spec.Index(u"ChannelName", itIndex, {u"Channel", u"Name"});
  Spec.Index(u"Words", itTextIndex, {u"Url"});
  return Spec;
}

inline TableSpec ChannelsSpec() {
  TableSpec Spec;
  Spec.Name = u"Channels";
  Spec.VarChar(u"Channel", 40).Required = true;
  Spec.VarChar(u"Title", 40);
  Spec.Key(ctPrimaryKey, u"ChannelKey", {u"Channel"});
  return Spec;
}

// Runs Body with a local session of an engine of its own over Folder,
// logged in as the administrator, and the Vostrel database's manager.
inline void WithVostrelManager(const std::u16string& Folder, int32_t CharacterSet,
                               const std::function<void(TQRVLocalDatabaseManager&)>& Body) {
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  Engine->Settings()->SetConfigPath(Folder);
  Engine->Settings()->SetCharacterSet(CharacterSet);
  auto* Session = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
  struct TFree {
    TQRVLocalSessionManager* S;
    TQRVEngineManager& E;
    ~TFree() {
      S->Free();
      try {
        E.Close();
      } catch (...) {
      }
    }
  } Free{Session, *Engine};
  Session->Open(u"tables:1", u"Tables", u"Table builder");
  Session->Login(std::u16string(VostrelUser), std::u16string(VostrelPassword));
  TQRVDatabaseManager* Opened = Session->OpenDatabase(std::u16string(VostrelDatabaseName), ltShared);
  Body(dynamic_cast<TQRVLocalDatabaseManager&>(*Opened));
  Session->CloseDatabase(Opened);
  Session->Logout();
  Session->Close();
}

// CREATE TABLE through the database manager: the table filled from Spec
// (indexes defined with it), then Adjust.
inline void CreateSpecTable(TQRVLocalDatabaseManager& Manager, const TableSpec& Spec,
                            const std::function<void(TQRVBaseTable&)>& Adjust = {}) {
  TQRVBaseTable* Table = Manager.BeginCreateTable(Spec.Name);
  try {
    detail::Fill(*Table, Spec);
    if (Adjust) {
      Adjust(*Table);
      Table->Validate();
    }
    Manager.EndCreateTable(Table);
  } catch (...) {
    Manager.CancelCreateTable(Table);
    throw;
  }
}

// Builds the Vostrel database with the three tables in Folder.
inline void BuildTableWorld(const std::u16string& Folder, int32_t CharacterSet = 0) {
  std::filesystem::create_directories(platform::Utf16ToUtf8(Folder));
  CreateVostrelFiles(Folder, CharacterSet);
  WithVostrelManager(Folder, CharacterSet, [](TQRVLocalDatabaseManager& Manager) {
    CreateSpecTable(Manager, VideoIdxSpec(), [](TQRVBaseTable& Table) {
      auto* Index = static_cast<TQRVIndex*>(Table.Indexes().FindByName(u"ChannelName", true));
      TQRVIndexColumn* Name = Index->IndexColumns().GetIndexColumn(1);
      Name->SetDescending(true);
      Name->SetCollation(static_cast<int32_t>(1033 | CollationCaseInsensitive));
    });
    CreateSpecTable(Manager, ChannelsSpec());
  });
}

}  // namespace qrv::test
