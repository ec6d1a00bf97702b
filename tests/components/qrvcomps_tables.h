// The tables the table-component tests work on: the Vostrel fixture's
// files in a fresh folder, then, through the test's own database
// component, the tables beside VideoList made with the database manager's
// create-table calls (indexes defined with the table):
//
//   "VideoList"  the Vostrel table (primary key "PrimaryKey" on "VideoKey")
//   "VideoIdx"   shaped like VideoList, primary key "VideoIdxKey" on
//                "VideoKey", plain indexes "Name" on "Name", "Channel" on
//                "Channel", "ChannelName" on ("Channel", "Name" descending,
//                ignoring case), and the text index "Words" on "Url"
//   "Channels"   the master table: "Channel" VARCHAR(40) NOT NULL,
//                "Title" VARCHAR(40), primary key "ChannelKey" on "Channel"
//
// and, made only by the tests that ask for it (ShowsSpec):
//
//   "Shows"      "ShowID" INTEGER NOT NULL, "Code" VARCHAR(10), "Title"
//                VARCHAR(40), "Season" INTEGER, "Summary" VARCHAR(200);
//                primary key "ShowKey" on "ShowID", unique key "CodeKey"
//                on "Code", index "SeasonTitle" on ("Season", "Title"
//                descending, ignoring case), text index "Words" on
//                "Summary"
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/qrvmanager.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "tests/helpers/qrvvostrel.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::test {

inline TableSpec VideoIdxSpec() {
  TableSpec Spec;
  Spec.Name = u"VideoIdx";
  for (const VostrelColumnDef& Def : VostrelColumns) {
    TableColumnSpec& C = Spec.AddColumn(std::u16string(Def.Name), Def.DataType, 0, Def.Length);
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

inline TableSpec ShowsSpec() {
  TableSpec Spec;
  Spec.Name = u"Shows";
  Spec.Integer(u"ShowID").Required = true;
  Spec.VarChar(u"Code", 10);
  Spec.VarChar(u"Title", 40);
  Spec.Integer(u"Season");
  Spec.VarChar(u"Summary", 200);
  Spec.Key(ctPrimaryKey, u"ShowKey", {u"ShowID"});
  Spec.Key(ctUnique, u"CodeKey", {u"Code"});
  IndexSpec& SeasonTitle = Spec.Index(u"SeasonTitle", itIndex, {u"Season", u"Title"});
  SeasonTitle.Descending = {false, true};
  SeasonTitle.Collations = {-1, static_cast<int32_t>(1033 | CollationCaseInsensitive)};
  Spec.Index(u"Words", itTextIndex, {u"Summary"});
  return Spec;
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

// The tables beside VideoList, created through an open Vostrel database's
// manager (a database component's handle, say).
inline void CreateTestTables(TQRVDatabaseManager& Database) {
  auto& Manager = dynamic_cast<TQRVLocalDatabaseManager&>(Database);
  CreateSpecTable(Manager, VideoIdxSpec(), [](TQRVBaseTable& Table) {
    auto* Index = static_cast<TQRVIndex*>(Table.Indexes().FindByName(u"ChannelName", true));
    TQRVIndexColumn* Name = Index->IndexColumns().GetIndexColumn(1);
    Name->SetDescending(true);
    Name->SetCollation(static_cast<int32_t>(1033 | CollationCaseInsensitive));
  });
  CreateSpecTable(Manager, ChannelsSpec());
}

// The Vostrel fixture's files in Folder (made when missing).
inline void CreateVostrelFolder(const std::u16string& Folder, int32_t CharacterSet = 0) {
  std::filesystem::create_directories(platform::Utf16ToUtf8(Folder));
  CreateVostrelFiles(Folder, CharacterSet);
}

}  // namespace qrv::test
