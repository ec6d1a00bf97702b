// A database and a table made in a real local session the way CREATE
// DATABASE and CREATE TABLE make them (each under its update), for tests
// and benchmarks that need the session's parser, validator and evaluator.
#pragma once

#include <memory>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "foundation/qrvlocktype.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::test {

// The database Name at Path, visible to every user, opened shared.
inline TQRVLocalDatabaseManager* AddLocalDatabase(TQRVLocalSessionManager& Session, const std::u16string& Name,
                                                  const std::u16string& Path) {
  Session.ConfigManager()->BeginUpdate();
  std::unique_ptr<TQRVConfigObject> New = Session.Config()->Databases().GetNewObject(Session.CurrentUser());
  auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
  Container->SetName(Name);
  Container->SetPath(Path);
  Container->GrantDefaultPrivileges();
  Session.Config()->Databases().Add(std::move(New));
  Session.ConfigManager()->EndUpdate();
  return dynamic_cast<TQRVLocalDatabaseManager*>(Session.OpenDatabase(Name, ltShared));
}

// The table of Spec in the default schema, owned by the session's user.
inline void CreateLocalTable(TQRVLocalDatabaseManager& Manager, TQRVLocalSessionManager& Session,
                             const TableSpec& Spec) {
  AddSpecTable(*Manager.Catalog(), *Manager.CatalogManager(), Session.CurrentUser(), Spec);
}

}  // namespace qrv::test
