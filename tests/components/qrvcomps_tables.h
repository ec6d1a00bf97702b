// The tables the table-component tests work on, built in a fresh folder
// through the catalog model the way CREATE TABLE builds them:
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
#include <memory>
#include <string>

#include "engine/qrvenginemgr.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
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

// Adds a table under one catalog update of Db, owned by User.
inline void AddSpecTable(VostrelDatabase& Db, TQRVUser* User, const TableSpec& Spec,
                         const std::function<void(TQRVBaseTable&)>& Adjust = {}) {
  TQRVCatalog& Catalog = Db.Catalog();
  Db.Manager().BeginUpdate();
  try {
    TQRVSchema& Schema = *Catalog.DefaultSchema();
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Tables().GetNewObject(User);
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(Spec.Name);
    Table->SetInternalName(Spec.Name);
    Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
    Table->GrantDefaultPrivileges();
    Schema.Tables().Add(std::move(Obj));
    detail::Fill(*Table, Spec);
    if (Adjust) {
      Adjust(*Table);
      Table->Validate();
    }
    Table->SetCheckSum();
    Db.Manager().EndUpdate();
  } catch (...) {
    Db.Manager().CancelUpdate();
    throw;
  }
}

// Builds the Vostrel database with the three tables in Folder.
inline void BuildTableWorld(const std::u16string& Folder, int32_t CharacterSet = 0) {
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  TQRVFileManager* Files = Engine->OSFileManager();
  if (!Files->PathExists(Folder)) Files->CreatePath(Folder);
  {
    std::unique_ptr<VostrelSession> Session = BuildVostrel(Files, Folder, CharacterSet);
    VostrelDatabase& Db = Session->OpenDatabase(VostrelDatabaseName);
    AddSpecTable(Db, Session->CurrentUser(), VideoIdxSpec(), [](TQRVBaseTable& Table) {
      auto* Index = static_cast<TQRVIndex*>(Table.Indexes().FindByName(u"ChannelName", true));
      TQRVIndexColumn* Name = Index->IndexColumns().GetIndexColumn(1);
      Name->SetDescending(true);
      Name->SetCollation(static_cast<int32_t>(1033 | CollationCaseInsensitive));
    });
    AddSpecTable(Db, Session->CurrentUser(), ChannelsSpec());
  }
  try {
    Engine->Close();
  } catch (...) {
  }
}

}  // namespace qrv::test
