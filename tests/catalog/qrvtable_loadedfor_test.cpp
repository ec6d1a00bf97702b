// The viewing-user check of system tables: rows filtered by one user's
// rights serve that user only.
#include <gtest/gtest.h>

#include <memory>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvuser.h"

namespace qrv {
namespace {

TEST(SystemTableViewer, LoadedRowsServeOnlyTheUserTheyWereFilledFor) {
  TQRVConfig Config;
  TQRVCatalog Catalog(&Config);
  TQRVBaseTable Table(&Config, &Catalog);
  auto NewViewer = [&](const char16_t* Name) {
    std::unique_ptr<TQRVConfigObject> Obj = Config.Users().GetNewObject();
    Obj->SetName(Name);
    return std::unique_ptr<TQRVUser>(static_cast<TQRVUser*>(Obj.release()));
  };
  const std::unique_ptr<TQRVUser> Alice = NewViewer(u"Alice");
  const std::unique_ptr<TQRVUser> AliceAgain = NewViewer(u"ALICE");
  const std::unique_ptr<TQRVUser> Bob = NewViewer(u"Bob");

  EXPECT_FALSE(Table.TableLoadedFor(Alice.get())) << "nothing loaded yet";
  EXPECT_FALSE(Table.TableLoadedFor(nullptr));
  Table.SetTableLoadedFor(Alice.get());
  EXPECT_TRUE(Table.TableLoaded());
  EXPECT_TRUE(Table.TableLoadedFor(Alice.get()));
  EXPECT_TRUE(Table.TableLoadedFor(AliceAgain.get())) << "user names ignore case";
  EXPECT_FALSE(Table.TableLoadedFor(Bob.get()));
  EXPECT_FALSE(Table.TableLoadedFor(Config.SystemUser()));
  EXPECT_FALSE(Table.TableLoadedFor(nullptr));
  // Marked for reload: nobody is served.
  Table.SetTableLoaded(false);
  EXPECT_FALSE(Table.TableLoadedFor(Alice.get()));
  // Filled while nobody was logged in: only for nobody.
  Table.SetTableLoadedFor(nullptr);
  EXPECT_TRUE(Table.TableLoadedFor(nullptr));
  EXPECT_FALSE(Table.TableLoadedFor(Alice.get()));
}

}  // namespace
}  // namespace qrv
