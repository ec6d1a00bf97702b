// A catalog stamped with the current format version and helpers that put
// tables, views and routines into its Default schema.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvcatalog.h"
#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvview.h"
#include "foundation/qrvstream.h"

namespace qrv::test {

// Each test gets a fresh Config and Catalog, and the helpers add objects straight into the Default
// schema through its collections.
class CatalogRootFixture : public ::testing::Test {
 protected:
  CatalogRootFixture() {
    Catalog.SetVersion(CurrentConfigVersion);
    // Cleared last, so a test that checks Modified sees only its own changes.
    Catalog.SetModified(false);
  }

  TQRVSchema& Default() { return *Catalog.DefaultSchema(); }

  // The cast trusts the caller: Obj must come from GetNewObject of this same collection and be of
  // type T.
  template <class T>
  static T* AddNamed(TQRVConfigObjects& Collection, std::unique_ptr<TQRVConfigObject> Obj) {
    return static_cast<T*>(Collection.Add(std::move(Obj)));
  }

  // LockSlot 0 draws the catalog's next table lock slot; any other value is used as given, so
  // tests can set slots by hand.
  TQRVBaseTable* AddTable(std::u16string_view Name, int32_t LockSlot = 0) {
    std::unique_ptr<TQRVConfigObject> Obj = Default().Tables().GetNewObject();
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(Name);
    // System columns are created before the table joins the collection, so it is added already
    // complete.
    Table->CreateSystemColumns();
    Table->SetLockSlot(LockSlot != 0 ? LockSlot : Catalog.GetNewVirtualTableLockSlot());
    return AddNamed<TQRVBaseTable>(Default().Tables(), std::move(Obj));
  }

  // The default query is only set as expression text here; this helper does not bind it.
  TQRVView* AddView(std::u16string_view Name, int32_t LockSlot = 0,
                    std::u16string_view Query = u"SELECT * FROM \"Orders\"") {
    std::unique_ptr<TQRVConfigObject> Obj = Default().Views().GetNewObject();
    auto* View = static_cast<TQRVView*>(Obj.get());
    View->SetName(Name);
    View->Definition().SetExpression(Query);
    View->SetLockSlot(LockSlot != 0 ? LockSlot : Catalog.GetNewVirtualTableLockSlot());
    return AddNamed<TQRVView>(Default().Views(), std::move(Obj));
  }

  template <class TRoutine>
  TRoutine* AddRoutine(TQRVConfigObjects& Collection, std::u16string_view Name, std::u16string_view Text,
                       int32_t LockSlot) {
    std::unique_ptr<TQRVConfigObject> Obj = Collection.GetNewObject();
    auto* Routine = static_cast<TRoutine*>(Obj.get());
    Routine->SetName(Name);
    Routine->Definition().SetExpression(Text);
    // Routines draw from the catalog's routine slot counter, not the one that AddTable and AddView
    // use.
    Routine->SetLockSlot(LockSlot != 0 ? LockSlot : Catalog.GetNewRoutineLockSlot());
    return AddNamed<TRoutine>(Collection, std::move(Obj));
  }

  TQRVProcedure* AddProcedure(std::u16string_view Name, int32_t LockSlot = 0,
                              std::u16string_view Text = u"PROCEDURE P() BEGIN END") {
    return AddRoutine<TQRVProcedure>(Default().Procedures(), Name, Text, LockSlot);
  }

  TQRVFunction* AddFunction(std::u16string_view Name, int32_t LockSlot = 0,
                            std::u16string_view Text = u"FUNCTION F() RETURNS INTEGER BEGIN RETURN 1; END") {
    return AddRoutine<TQRVFunction>(Default().Functions(), Name, Text, LockSlot);
  }

  // The catalog's stream, rewound.
  std::unique_ptr<TQRVMemoryStream> SaveCatalog(TQRVCatalog& From) {
    // Stream text uses the configuration's character set, so the saved catalog matches what Config
    // would read back.
    auto Stream = std::make_unique<TQRVMemoryStream>(Config.CharacterSet());
    // Capacity grows in block steps: a catalog of thousands of tables needs
    // large ones, as the catalog file's own body stream has.
    Stream->SetBlockSize(64 * 1024);
    From.Save(*Stream, false);
    // Rewound so the caller can load or inspect it from the first byte.
    Stream->SetPosition(0);
    return Stream;
  }

  // Declared before Catalog, so Config is built first and is still alive when Catalog, which holds
  // its address, is destroyed.
  TQRVConfig Config;
  TQRVCatalog Catalog{&Config};
};

}  // namespace qrv::test
